// What is drawn and heard of the physics each tick: the rider and bike
// actors placed from the physics result, hands and feet aimed, the rolling
// and grinding loop sounds; HUD element 15; the physics debug drawing.
#include <cmath>
#include <cstdint>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/fx.h"
#include "com/action/overlay.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqactor.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/qoverii.h"
#include "com/qge/vsl/qoverlimb.h"

// 0xFFFF stands for no text element; physHudTextSet and physHudTextShow both test for it before
// they touch the overlay.
uint16_t gPhysHudText = 0xFFFF;
uint32_t gPhysHudDraws;
// Nonzero draws the wheel vectors, the contact and the edge list. The marker ring in drawRider
// does not depend on it.
int32_t  gPhysDebugDraw;
uint32_t gPhysDebugTextureGroup;

namespace {
// Actor parts.
enum : uint32_t {
    kLeftUpArm = 3, kLeftHand = 5, kRightUpArm = 6, kRightHand = 8, kLeftUpLeg = 9, kLeftFoot = 11,
    kRightUpLeg = 12, kRightFoot = 14,
};
enum : uint32_t { kBars = 1, kBackWheel = 5, kFrontWheel = 6, kLeftGrip = 7, kRightGrip = 8, kSeatGrip = 9 };
// Angles here run 65536 to the turn, so -2730 tilts the bars by about 15 degrees.
constexpr int32_t  kBarTilt     = -2730;
constexpr uint32_t kRollCode    = 0x100;
constexpr uint32_t kFlightCode  = 0x103;
constexpr uint32_t kGrindCode   = 512;
// Indexed by material minus one. No entry is 3, so a roll code, 0x100 with one of these in the low
// byte, cannot be mistaken for kFlightCode, 0x103.
const uint8_t      kSurfaceCode[10] = {7, 2, 7, 5, 4, 6, 0, 0, 0, 1};

// World position of a point given in the part's own space. With no actor it yields the zero
// vector, so callers need no check of their own.
QVec3 partAt(QActor* actor, uint32_t part, const QVec3& offset)
{
    QVec3 out = {0.0f, 0.0f, 0.0f};
    if (actor)
        qactorGetPartPosition(actor, part, &offset, &out);
    return out;
}

// The limb's bend: its root part's own x axis.
QVec3 bendOf(QActor* rider, uint32_t root)
{
    // Subtracting the part's origin cancels its position and leaves the pure direction of its x
    // axis.
    return physSub(partAt(rider, root, {1.0f, 0.0f, 0.0f}), partAt(rider, root, {0.0f, 0.0f, 0.0f}));
}

// Records one limb's target and bend in r->limbs and moves nothing yet; qoverSolveLimbs does that
// later. The bend is read from the rider's present pose, so the rider must be posed first.
void aim(RiderRec* r, uint32_t limb, uint32_t root, const QVec3& target)
{
    const QVec3 bend = bendOf(r->riderActor, root);
    qoverSetLimbTargets(&r->limbs, &target, &bend, limb);
}

// Bike joint 1: the bars turned about the vertical, then tilted.
void setBars(RiderRec* r, int32_t turn)
{
    if (!r->bikeActor)
        return;
    // With no turn the tilt is the whole joint angle. Otherwise turn and tilt are composed as
    // matrices and the joint angles are taken from the result relative to the identity.
    int16_t angles[3] = {int16_t(kBarTilt), 0, 0};
    if (turn != 0) {
        QMatrix id, m;
        qmatrixIdentity(&id);
        qmatrixRotateY(&m, &id, turn);
        qmatrixRotateX(&m, &m, kBarTilt);
        physRelativeAngles(&id, &m, 1, angles);
    }
    qactorSetJointAngles(r->bikeActor, kBars, angles);
}

// The root offset is stored with the opposite y sign to the one the frame transforms need here.
QVec3 rootTranslation(const RiderRec* r) { return {r->rootOffset.x, -r->rootOffset.y, r->rootOffset.z}; }

void placeRider(RiderRec* r)
{
    if (!r->riderActor)
        return;
    // The offset is split: x and z go into the position, y goes in separately as the actor's
    // height. Adding y to the position as well would count it twice.
    const QVec3 at = {r->position.x + r->riderOffset.x, r->position.y, r->position.z + r->riderOffset.z};
    qactorSetPos(r->riderActor, &at);
    qactorSetHeight(r->riderActor, r->riderOffset.y);
}

void placeBike(RiderRec* r)
{
    if (!r->bikeActor)
        return;
    // The hip centre already holds the full vertical position, so the bike's own height is
    // cleared.
    qactorSetPos(r->bikeActor, &r->hipCentre);
    qactorSetHeight(r->bikeActor, 0.0f);
}

// Loop volume is three times the speed with a ceiling of 127: speed 20 gives 60, speed 50 would
// give 150 and is held at 127.
int32_t loopLevel(const RiderRec* r)
{
    const int32_t l = physTrunc(r->speed * 3.0f);
    return l > 127 ? 127 : l;
}

// Works on a copy, so the nose angle shows in the drawing without building up in r->orientation.
QMatrix drawnFrame(const RiderRec* r)
{
    QMatrix m = r->orientation;
    physTurnFrame(&m, 2, r->noseAngle);
    return m;
}

// Materials outside 1 to 10, after masking, fall back to code 0.
uint32_t surfaceCode(uint32_t material)
{
    const uint32_t m = material & kPhysMaterialMask;
    return m >= 1 && m <= 10 ? kSurfaceCode[m - 1] : 0;
}

// The trick pose's mask applied to hands, feet and bars, in the drawn frame.
void applyTrickPose(RiderRec* r, const QMatrix& drawn)
{
    if (r->limbTrick < 0 || r->limbTrick >= kPhysTrickPoses)
        return;
    const uint32_t mask  = gPhysTrickPoseMasks[r->limbTrick];
    const float    blend = r->limbBlend;
    QActor*        rider = r->riderActor;
    QActor*        bike  = r->bikeActor;
    const QVec3    zero  = {0.0f, 0.0f, 0.0f};
    // Target for a hand or foot pushed away from where it is now. The offset is scaled by the
    // blend and turned into the drawn frame, so blend 0 leaves the limb in place and blend 1 gives
    // the full reach.
    auto           out   = [&](uint32_t part, QVec3 offset) {
        return physAdd(partAt(rider, part, zero), physTransform(drawn, physScale(offset, blend)));
    };
    // Stays false when the mask set no limb target, as with bars turned by bits 9 or 10 alone; the
    // solve is then skipped.
    bool any = false;
    auto set = [&](uint32_t limb, uint32_t root, const QVec3& target) {
        aim(r, limb, root, target);
        any = true;
    };
    if (mask & (1u << 0))
        set(kQoverLeftArm, kLeftUpArm, out(kLeftHand, {-60.0f, 30.0f, 60.0f}));
    if (mask & (1u << 1))
        set(kQoverRightArm, kRightUpArm, out(kRightHand, {-60.0f, 30.0f, -60.0f}));
    if (mask & (1u << 2))
        set(kQoverLeftLeg, kLeftUpLeg, out(kLeftFoot, {-20.0f, 0.0f, 40.0f}));
    if (mask & (1u << 3))
        set(kQoverRightLeg, kRightUpLeg, out(kRightFoot, {-20.0f, 0.0f, -40.0f}));
    // Bits 6 to 8 turn the bars by up to a third of a turn, 21845 of 65536, backwards for bit 7.
    // The bars are set before the grips are read so that the hands can follow them. The right hand
    // goes along for all three bits, the left one not for bit 8 alone.
    if (mask & (7u << 6)) {
        const int32_t turn = physTrunc(((mask & (1u << 7)) ? -21845.0f : 21845.0f) * blend);
        setBars(r, turn);
        set(kQoverRightArm, kRightUpArm, partAt(bike, kRightGrip, zero));
        if (mask & (3u << 6))
            set(kQoverLeftArm, kLeftUpArm, partAt(bike, kLeftGrip, zero));
    }
    // Bits 9 and 10 spin the bars steadily, 0.065 of a turn per count of levelTicks[1], bit 10 in
    // the opposite sense. Ten counts make 0.65 of a turn. No hand is aimed here.
    if ((mask & (3u << 9)) && blend > 0.0f) {
        const float k = (mask & (1u << 10)) ? -0.065f : 0.065f;
        setBars(r, physTrunc(float(int16_t(r->levelTicks[1])) * k * 65536.0f));
    }
    const QVec3 seat = partAt(bike, kSeatGrip, zero);
    // Bit 11 draws the left hand and bit 12 the right one towards the seat, in a straight line
    // from its present place: blend 0.5 puts the target halfway.
    for (int i = 0; i < 2; i++)
        if (mask & (1u << (11 + i))) {
            const QVec3 hand = partAt(rider, i ? kRightHand : kLeftHand, zero);
            set(i ? kQoverRightArm : kQoverLeftArm, i ? kRightUpArm : kLeftUpArm,
                physAddScaled(hand, physSub(seat, hand), blend));
        }
    // Bits 13 and 14 cross the arms: the left hand takes the right grip and the right hand the
    // left.
    if (mask & (1u << 13))
        set(kQoverLeftArm, kLeftUpArm, partAt(bike, kRightGrip, zero));
    if (mask & (1u << 14))
        set(kQoverRightArm, kRightUpArm, partAt(bike, kLeftGrip, zero));
    // Hands go to the front wheel and feet to the back wheel, set off sideways along the wheel
    // part's z axis so that the two sides do not share one point.
    if (mask & (1u << 15))
        set(kQoverLeftArm, kLeftUpArm, partAt(bike, kFrontWheel, {0.0f, 0.0f, -10.0f}));
    if (mask & (1u << 16))
        set(kQoverRightArm, kRightUpArm, partAt(bike, kFrontWheel, {0.0f, 0.0f, 10.0f}));
    if (mask & (1u << 17))
        set(kQoverLeftLeg, kLeftUpLeg, partAt(bike, kBackWheel, {0.0f, 0.0f, 15.0f}));
    if (mask & (1u << 18))
        set(kQoverRightLeg, kRightUpLeg, partAt(bike, kBackWheel, {0.0f, 0.0f, -15.0f}));
    if (any && rider)
        qoverSolveLimbs(rider, &r->limbs);
}
}  // namespace

// Puts both hands on the grips, 22 units along each grip's y axis. Call it between qoverLimbsBegin
// and qoverSolveLimbs, after the bars have been set.
void physUpdateLimbTargets(RiderRec* r)
{
    aim(r, kQoverLeftArm, kLeftUpArm, partAt(r->bikeActor, kLeftGrip, {0.0f, 22.0f, 0.0f}));
    aim(r, kQoverRightArm, kRightUpArm, partAt(r->bikeActor, kRightGrip, {0.0f, 22.0f, 0.0f}));
}

// On the ground the hip centre leads and the rider's position follows it. riderOffset becomes the
// negated root translation, which keeps the relation physPoseActorsGrind uses: position plus
// riderOffset plus root equals hipCentre.
void physPoseActorsRoll(RiderRec* r)
{
    const QVec3 root = rootTranslation(r);
    if (r->riderActor && r->bikeActor)
        qactorCopyRootAngles(r->bikeActor, r->riderActor);
    r->orientation = r->actorFrame;
    int32_t     bars = 0;
    const float yaw  = float(r->spin[1]);
    // Bars turn with the yaw spin and straighten as speed grows: a spin of 1000 at half of
    // gPhysRollSpinSpeed gives 500, at the full value 0. The result is held to a quarter turn
    // either way. Standing still leaves them straight.
    if (r->spin[1] != 0 && r->speed > 0.0f && r->speed <= gPhysRollSpinSpeed) {
        const float b = yaw * (gPhysRollSpinSpeed - r->speed) / gPhysRollSpinSpeed;
        bars          = physTrunc(b < -16384.0f ? -16384.0f : b > 16384.0f ? 16384.0f : b);
    }
    if (r->riderActor)
        qactorFaceMatrix(r->riderActor, &r->actorFrame);
    if (r->bikeActor)
        qactorFaceMatrix(r->bikeActor, &r->actorFrame);
    r->position    = r->hipCentre;
    r->riderOffset = physScale(physTransform(r->actorFrame, root), -1.0f);
    placeBike(r);
    placeRider(r);
    setBars(r, bars);
    // The arms need solving only when the bars have left their straight position. Actors and bars
    // must be set by now, because the grip positions are the targets.
    if (bars != 0 && r->riderActor) {
        qoverLimbsBegin(r->riderActor, &r->limbs);
        physUpdateLimbTargets(r);
        qoverSolveLimbs(r->riderActor, &r->limbs);
    }
}

// Poses the actors, then picks the rolling sound. The front wheel's surface wins if that wheel
// touches, then the back wheel's. Material 2 under the front wheel gives 0x102, and 0x10102 when
// state level 1 is 1.
void physSyncRoll(RiderRec* r)
{
    physPoseActorsRoll(r);
    const PhysWheel& front = r->wheels[kRiderFront];
    const PhysWheel& back  = r->wheels[kRiderBack];
    uint32_t         code  = front.contactState != kPhysWheelOff ? surfaceCode(front.material)
                             : back.contactState != kPhysWheelOff ? surfaceCode(back.material)
                                                                  : 0;
    int32_t pitch = physWheelPitch(r);
    if (riderGetStateLevel(r, 0) == kRiderModeRoll) {
        const uint8_t sub = riderGetStateLevel(r, 1);
        if (sub == 2)
            code += 0x1000000;
        else if (sub == 1)
            code += 0x10000;
        else if (sub == 4)
            pitch = 110;
    }
    physLoopSound(r, code | kRollCode, loopLevel(r), pitch);
}

// Shared by grinding and flight. Callers must first face the rider and set riderOffset: the bike
// gets its rotation from the rider here, and both places are built from that offset. Here the
// position leads and hipCentre is worked out from it, the reverse of rolling.
void physPoseActorsGrind(RiderRec* r)
{
    if (r->riderActor && r->bikeActor) {
        qactorCopyRootAngles(r->bikeActor, r->riderActor);
        qactorCopyRotation(r->bikeActor, r->riderActor);
    }
    r->actorFrame      = r->orientation;
    // The root translation is turned with the nose angle included, so the bike's place swings with
    // the drawn tilt.
    const QMatrix m    = drawnFrame(r);
    const QVec3   root = physTransform(m, rootTranslation(r));
    placeRider(r);
    r->hipCentre = physAdd(physAdd(r->position, r->riderOffset), root);
    placeBike(r);
}

void physSyncGrind(RiderRec* r)
{
    r->wheels[kRiderBack].spinRate = 0;
    if (r->trickKind == 43)
        r->wheels[kRiderFront].spinRate = 0;
    if (r->riderActor)
        qactorFaceMatrix(r->riderActor, &r->orientation);
    r->riderOffset = physTransform(r->orientation, r->rootOffset);
    physPoseActorsGrind(r);
    uint32_t code = 0;
    // Rumble and particles belong to a grind; any other state that gets here just plays code 512.
    if (r->physState == kPhysGrind) {
        if (r->speed > 3.0f)
            contrlerRumble(r->player, 0, 1);
        const QBspEdge* edge = r->contact.edge;
        const uint32_t  type = edge ? physEdgeType(edge) : 0;
        // Particle count follows speed: 50 gives 2, and below 20 there are none. Edges of type 2
        // throw no particles.
        if (type != 2)
            for (int32_t n = physTrunc(r->speed * 0.05f); n > 0; n--) {
                // Scatters the particle 0 to 15 units from the rider's position in a random
                // horizontal direction.
                const QVec3 offset = {float(qmathRandom() & 15), 0.0f, 0.0f};
                QVec3       turned = offset;  // the turn leaves y as it finds it
                qvec3RotateY(&turned, &offset, int32_t(qmathRandom() & 0xFFFF));
                const QVec3 at = physAdd(r->position, turned);
                fxSpawn(&at, r->riderActor);
            }
        code = type == 2 ? 2 : type == 1 ? 7 : 0;
    }
    physLoopSound(r, code + kGrindCode, loopLevel(r), physWheelPitch(r));
}

// The pose in the air. While entering a grind or stall it uses the same rider offset as
// physSyncGrind, so the rider does not jump when the grind begins; otherwise the offset is zero.
void vslphysUpdatePose(RiderRec* r)
{
    const QMatrix m = drawnFrame(r);
    if (r->riderActor)
        qactorFaceMatrix(r->riderActor, &m);
    if (r->physState == kPhysGrindIn || r->physState == kPhysStallIn)
        r->riderOffset = physTransform(r->orientation, r->rootOffset);
    else
        r->riderOffset = {0.0f, 0.0f, 0.0f};
    physPoseActorsGrind(r);
    // The trick pose comes after both actors are placed, since it reads hand, foot, grip and wheel
    // positions from them.
    if ((r->flags & kRiderFlagLimbTrick) && r->riderActor) {
        qoverLimbsBegin(r->riderActor, &r->limbs);
        applyTrickPose(r, m);
    }
    physLoopSound(r, kFlightCode, loopLevel(r), physWheelPitch(r));
}

void physHudTextSet(int32_t on)
{
    if (!on) {
        if (gPhysHudText != 0xFFFF)
            qoverRemove(gPhysHudText);
        gPhysHudText = 0xFFFF;
        return;
    }
    const QoverFont* font = ovlHudFont();
    // Without a font no element is made and the stored id stays as it was.
    if (!font)
        return;
    const char* text = ovlHudString(4282);
    // Half the text's width is taken off to centre it on x 528: a width of 100 starts at 478.
    gPhysHudText = qoverAddText(0, font, text, 528 - qoverTextWidth(text, font) / 2, 60, 0xC09020, 0);
    qoverShow(gPhysHudText, 1);
}

void physTick() { gPhysHudDraws++; }

// Shows or hides the element without removing it, so its id stays valid.
void physHudTextShow(int32_t shown)
{
    if (gPhysHudText != 0xFFFF)
        qoverShow(gPhysHudText, shown);
}

void physRegisterDebugDraw() { qrollerAddDrawCallback(physDebugDraw); }

namespace {
// the polygon writer takes only world-space points: without the flag it ends the program
constexpr uint32_t kWorldPoly = 8;
uint32_t gRingFrame;

LmifPoint3D point3(const QVec3& v, uint32_t colour) { return {v.x, v.y, v.z, colour}; }

void line(const QVec3& a, const QVec3& b, uint32_t colour)
{
    const LmifPoint3D p0 = point3(a, colour), p1 = point3(b, colour);
    lmifDrawLine3D(0, &p0, &p1);
}

void drawEdge(const QBspEdge* e, uint32_t colour)
{
    line({float(e->start[0]), float(e->start[1]), float(e->start[2])},
         {float(e->end[0]), float(e->end[1]), float(e->end[2])}, colour);
}

// Two independent drawings: the physics lines under gPhysDebugDraw, and the marker ring for a
// rider whose marker flag is set.
void drawRider(const RiderRec* r)
{
    if (gPhysDebugDraw) {
        for (const PhysWheel& w : r->wheels) {
            // Wheel hubs are stored relative to the hip centre in the actor's frame.
            const QVec3 hub = physAdd(physTransform(r->actorFrame, w.hub), r->hipCentre);
            // A wheel off the ground gets one line, a radius long, down the rider's own up axis. A
            // touching wheel gets its rolling, normal and side directions, each drawn 30 times its
            // length.
            if (w.contactState == kPhysWheelOff) {
                line(hub, physAddScaled(hub, physRow(r->orientation, 1), -w.radius), 0x0000FF);
            } else {
                line(hub, physAddScaled(hub, w.rolling, 30.0f), 0x00FF00);
                line(hub, physAddScaled(hub, w.normal, 30.0f), 0xFF0000);
                line(hub, physAddScaled(hub, w.side, 30.0f), 0xFFFF00);
            }
        }
        const uint8_t k = r->contactKind;
        // contactKind decides which contact pointer may be read: an edge for 1, 2, 3 and 9, a face
        // for 10 and 11. Reading the other one would treat the object as the wrong type.
        if (r->contact.any && (k == 1 || k == 2 || k == 3 || k == 9)) {
            drawEdge(r->contact.edge, 0x00FFFF);
        } else if (r->contact.any && (k == 10 || k == 11)) {
            const QBspFace* f = r->contact.face;
            LmifPoint3D     p[4];
            // A flagged face is drawn with four points, the fourth being the first again through
            // the modulo.
            const int       n = (f->flags & 1) ? 4 : 3;
            for (int i = 0; i < n; i++)
                p[i] = {f->vertex[i % 3][0], f->vertex[i % 3][1], f->vertex[i % 3][2], 0xFF00FF};
            lmifDrawPoly3D(kWorldPoly, n, p, 0);
        }
        // The list ends at a null entry, and the list pointer itself may be null.
        for (QBspEdge** e = gPhysDebugEdges; e && *e; e++)
            drawEdge(*e, 0x808080);
    }
    if (r->flags & kRiderFlagMarker) {
        for (int i = 0; i < 6; i++) {
            // Six quads a seventh of a turn apart (9362 of 65536), so the ring has one gap. It
            // advances 512 per drawn frame, a full turn in 128. The sum is unsigned so that it
            // wraps without overflow.
            const int32_t a     = int32_t(gRingFrame * 512 + uint32_t(i) * 9362);
            // Fades along the ring from 255 down to 55, so it stays within the lowest colour byte.
            const uint32_t fade = uint32_t(255 - i * 40);
            const QVec3   out   = {60.0f, 0.0f, 0.0f};
            QVec3         c     = out;  // the turn leaves y as it finds it
            qvec3RotateY(&c, &out, a);
            c = physAdd(r->position, c);
            const LmifPoint3D q[4] = {{c.x - 10, c.y - 10, c.z, fade}, {c.x + 10, c.y - 10, c.z, fade},
                                      {c.x + 10, c.y + 10, c.z, fade}, {c.x - 10, c.y + 10, c.z, fade}};
            lmifDrawPoly3D(kWorldPoly, 4, q, gPhysDebugTextureGroup);
        }
    }
}
}  // namespace

void physDebugDraw()
{
    gRingFrame++;
    // The second record is looked at only in a two-player game; inactive riders are skipped.
    const int32_t n = gPlayerCount == 2 ? 2 : 1;
    for (int32_t i = 0; i < n; i++)
        if (gPlayerRecsGroup[i].flags & kRiderFlagActive)
            drawRider(&gPlayerRecsGroup[i]);
}
