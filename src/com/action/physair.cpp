// The air state: take-off, flight with its automatic turns, landing and the
// body's collisions.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "com/action/contrler.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "com/action/prop.h"

// Gives the edge's plane turned to face the point: when the signed distance is negative, normal
// and distance are both negated, so the distance comes out at zero or more. A point at -40 yields
// the flipped normal and 40. The distance is taken from the point's truncated coordinates, so it
// can differ slightly from the exact one.
void physPipePlane(const QBspEdge* edge, const QVec3* point, QVec3* normal, float* distance)
{
    const PhysPlane plane = {edge->side, edge->planeDist};
    float           d     = physPlaneDistance(point, &plane);
    QVec3           n     = edge->side;
    if (d < 0.0f) {
        n = physScale(n, -1.0f);
        d = -d;
    }
    *normal   = n;
    *distance = d;
}

// Fits the bike to the pipe's plane. Unless forced, nothing happens when the up row is
// gPhysPipeAngleLimit or more away from the plane's normal, which keeps a bike flying at another
// angle from being pulled round.
void physAlignToQuarterPipe(RiderRec* r, const QBspEdge* edge, int32_t forced)
{
    QVec3 n;
    float d;
    physPipePlane(edge, &r->position, &n, &d);
    if (!forced && physAngle(physRow(r->orientation, 1), n) >= gPhysPipeAngleLimit)
        return;
    // While a second turn is running the frame is left to it; the position and velocity
    // corrections below still apply. Otherwise up is eased towards the normal and the other two
    // rows are rebuilt around the unchanged forward row.
    if (!(r->flags & kPhysFlagTurnTwo)) {
        const QVec3 forward = physRow(r->orientation, 0);
        QVec3       up      = physRow(r->orientation, 1);
        up                  = physAddScaled(up, physSub(n, up), gPhysUpBlend);
        const QVec3 side    = physUnitOr(physCross(up, forward), physRow(r->orientation, 2));
        physSetRow(&r->orientation, 1, physCross(forward, side));
        physSetRow(&r->orientation, 2, side);
    }
    // Keeps the rider at least 120 units off the plane: at a distance of 90 he is moved 30 along
    // the normal. Removing the velocity's normal part then stops him from drifting into or away
    // from the pipe.
    if (d < 120.0f)
        r->position = physAddScaled(r->position, n, 120.0f - d);
    r->velocity = physAddScaled(r->velocity, n, -physDot(r->velocity, n));
}

namespace {
constexpr int32_t kPipeTilt      = 10012;
constexpr int32_t kDropInYaw     = 10922;
constexpr int32_t kDropInPitch   = 9102;
constexpr int32_t kLipCapBand    = 5460;
constexpr int32_t kPipeSoundUp   = 10923;
constexpr int32_t kPipeSoundFwd  = 8191;
constexpr int32_t kLevelLimit    = 9102;
constexpr int32_t kFloorLike     = 10922;
constexpr int32_t kWallPlane     = 5460;
constexpr float   kTiny          = 0.0001f;
constexpr float   kProbeFloor    = 15535.0f;

bool pipeKind(uint32_t kind) { return kind >= kPhysContactPipeLip && kind <= kPhysContactVertPipe; }

// Stores the contact with its own copy of the record. The pointer ends up aimed inside the
// snapshot itself, so a snapshot copied by plain assignment would still point into the one it came
// from.
void takeSnapshot(PhysContactSnapshot* to, const RiderRec* r)
{
    std::memset(static_cast<void*>(to), 0, sizeof *to);
    to->kind    = r->contactKind;
    to->contact = r->contact;
    physContactSnapshotFix(to);
}

// Horizontal take-off speed cap by contact kind. Kinds outside 4 to 8, pipe kinds and props among
// them, share the group default.
float capOf(uint8_t kind)
{
    switch (kind) {
    case 4: return 11.0f;
    case 5: return 15.0f;
    case 6: return 21.0f;
    case 7: return 23.0f;
    case 8: return 35.0f;
    default: return gPhysAirSpeedCapGroup;
    }
}

// Plans an even turn from the present frame to the target, which physOrientAir plays back one step
// at a time relative to turnStart. kPhysFlagTurnEuler must be clear for that playback, and it is
// not cleared here, so callers have to see to it.
void planTurn(RiderRec* r, const QMatrix& target)
{
    r->turnStart = r->orientation;
    physRelativeAngles(&r->orientation, &target, gPhysAirTurnSteps, r->turnStep);
    r->stepsLeft = int16_t(gPhysAirTurnSteps);
}

// The frame with world up and the bike's heading.
QMatrix uprightFrame(const RiderRec* r)
{
    const QVec3 forward = physRow(r->orientation, 0);
    // A bike pointing straight up or down has a forward row parallel to gPhysDown and the cross
    // product vanishes, so the present side row is handed over as the fallback.
    const QVec3 side    = physUnitOr(physCross(gPhysDown, forward), physRow(r->orientation, 2));
    QMatrix     m;
    physSetFrame(&m, physCross(side, gPhysDown), gPhysDown, side);
    return m;
}

// Gives the surface part of the landing sound's code; the caller adds 0x100 to it. Materials not
// listed share code 0.
uint32_t landingCode(uint32_t material)
{
    switch (material) {
    case 1:
    case 3: return 7;
    case 2: return 2;
    case 4: return 5;
    case 5:
    case 9: return 4;
    default: return 0;
    }
}

// Tells terrain faces that stand for a prop, marked in the tag's bits above the low twelve, from
// ordinary ground. Callers report such a hit and then fly on through it.
bool propFace(const QCollideResult& hit)
{
    return (hit.kind & kQcollideLevel) && hit.face && (hit.face->tag >> 12) == kPhysTagProp;
}

QBspProp* propOf(const QCollideResult& hit) { return (hit.kind & kQcollideProp) ? hit.prop : nullptr; }

// Water under the body probe: terrain only.
bool waterHit(const QCollideResult& hit)
{
    return (hit.kind & kQcollideLevel) && hit.material && (*hit.material & kPhysMaterialMask) == kPhysMaterialWater;
}

// Callers return straight after this, so no landing or movement code runs on the state that
// entering the water has set.
void splash(RiderRec* r)
{
    physEnterWater(r, kPhysBailSplash, kPhysContactWater);
    contrlerRumble(r->player, 1, 255);
}

// The quarter-pipe face's tagged edge as the contact, else the face as plain ground.
void takePipeEdge(RiderRec* r, QBspFace* face, const char* who)
{
    // The tag's low twelve bits are the edge id and the bits above them the contact kind: 0x2005
    // means kind 2, edge 5.
    const uint32_t id = face->tag & 0x0FFF;
    if (QBspEdge* edge = physFindNearestTaggedEdge(id, &r->position)) {
        r->contactKind  = uint8_t(face->tag >> 12);
        r->contact.edge = edge;
    } else {
        gQdebugPrint("%s: quarterpipe face with no assigned edge, ID=%d\n", who, int(id));
        r->contactKind  = kPhysContactFace;
        r->contact.face = face;
    }
    // The edge found lives in storage that the next look-up overwrites, so the record has to be
    // copied into the rider before another search is made.
    physContactCopy(r);
}
}  // namespace

// Sets up the flight according to the state being left and what lies under the hips. It may ask
// for a grind instead, in which case the state reached that way is returned rather than the one
// passed in.
uint8_t physEnterAir(RiderRec* r, uint8_t old, uint8_t now)
{
    // Both snapshots are taken before the hip probe below can replace the contact and before
    // riderOffset is added to the position. The landing record starts out equal to the take-off
    // one and is overwritten by physExitAir.
    r->takeoffPosition = r->position;
    takeSnapshot(&r->takeoff, r);
    r->airExitPosition = r->position;
    takeSnapshot(&r->landing, r);
    r->flags &= ~kPhysFlagQuarterLaunch;

    // what lies under the hips
    const QVec3 up    = physRow(r->orientation, 1);
    // The ray starts 100 units along the bike's up row and runs 10000 towards larger y, which is
    // downwards here.
    const QVec3 start = physAddScaled(r->position, up, 100.0f);
    const QVec3 below = {start.x, start.y + 10000.0f, start.z};
    // Sums up the ground below: -1 for nothing usable, -2 for a prop, 0 for plain ground, 1 to 3
    // for a pipe whose edge was found, and 4 or more for other tag classes. A pipe face without an
    // edge counts as 0.
    int32_t     f     = -1;
    QBspEdge    candidate{};
    bool        haveCandidate = false;
    QCollideResult hit;
    if (qcollideRay(&start, &below, &hit)) {
        r->height = hit.point.y - start.y;
        if ((hit.kind & kQcollideLevel) && hit.face) {
            const uint32_t tag = hit.face->tag;
            const uint32_t cls = tag >> 12;
            if (tag < 0x1000) {
                f = 0;
            } else if (tag >= 0x4000) {
                f = int32_t(cls);
            } else if (QBspEdge* edge = physFindNearestTaggedEdge(tag & 0x0FFF, &r->position)) {
                f             = int32_t(cls);
                // Copied by value because the pointer leads to the look-up's shared storage, which
                // a later search would overwrite.
                candidate     = *edge;
                haveCandidate = true;
            } else {
                gQdebugPrint("vslphysStateInitAir: quarterpipe face with no assigned edge, ID=%d\n", int(tag & 0x0FFF));
                f = 0;
            }
        } else if (hit.prop) {
            // A prop under the hips becomes the contact at once, and the tests below see it: it
            // counts as steep when leaving a stall and takes the default speed cap when leaving a
            // roll.
            r->contactKind  = kPhysContactProp;
            r->contact.prop = hit.prop;
            physContactCopy(r);
            f = -2;
        }
    } else {
        gQdebugPrint("vslphysStateInitAir: no valid terrain found under rider's hips (pos X: %d, Z: %d)\n",
                     int(physTrunc(start.x)), int(physTrunc(start.z)));
    }
    const bool pipeF = f >= 1 && f <= 3;

    // From here the position itself includes the rider's offset. The offset is zeroed with it,
    // since later code adds the two together and would otherwise count it twice.
    r->position    = physAdd(r->position, r->riderOffset);
    r->riderOffset = {0.0f, 0.0f, 0.0f};
    // Leftover spin and turn steps from an earlier flight must go before any new turn is planned;
    // clearing kPhysFlagTurnEuler also makes planTurn's steps play back in the turnStart frame.
    r->spin[0] = r->spin[1] = r->spin[2] = 0;
    r->noseAngle = 0;
    r->turnStep[0] = r->turnStep[1] = r->turnStep[2] = 0;
    r->stepsLeft = 0;
    r->flags &= ~kPhysFlagTurnEuler;

    const QVec3 forward = physRow(r->orientation, 0), side = physRow(r->orientation, 2);
    if (old == kPhysGrind || old == kPhysStall) {
        r->flags &= ~kPhysFlagBackTakeoff;
        const float lift = r->wheels[kRiderFront].radius;
        // Smaller y is higher, so this lifts the rider and the hips by one front wheel radius,
        // clear of the edge or prop just left.
        r->position.y -= lift;
        r->hipCentre.y -= lift;
        const bool steep = r->contactKind == kPhysContactStallTilt || r->contactKind == kPhysContactProp;
        // Leaving a stall takes one of two pushes. The ordinary one adds 5 along the heading to
        // the present velocity; the steep one replaces the velocity with 5 forward and 15 along
        // the up row.
        if (old == kPhysStall && !steep) {
            r->velocity = physAddScaled(r->velocity, forward, 5.0f);
        } else if (old == kPhysStall) {
            r->velocity = physAddScaled(physScale(forward, 5.0f), up, 15.0f);
            QMatrix target = uprightFrame(r);
            // Starts from the upright frame, yaws it towards the side chosen by the tilt of the
            // side row, then pitches it. The yaw comes first, so the pitch acts on the frame
            // already turned.
            physTurnFrame(&target, 1, side.y >= 0.0f ? -kDropInYaw : kDropInYaw);
            physTurnFrame(&target, 2, -kDropInPitch);
            planTurn(r, target);
        }
        const bool acrossTrick = r->trickKind >= 39 && r->trickKind <= 41;
        // Over a pipe, the bike turns by its whole lean from upright in six steps: a lean of 6000
        // gives 1000 a step. Steep stalls are left out because they have planned their own turn
        // above, and trick kinds 39 to 41 skip it when leaving a stall.
        if (pipeF && (old == kPhysGrind || (old == kPhysStall && !steep && !acrossTrick))) {
            r->turnStart = r->orientation;
            int32_t yaw  = int32_t(qmathAcos(-up.y)) / 6;
            if (side.y > 0.0f)
                yaw = -yaw;
            r->turnStep[0] = 0;
            r->turnStep[1] = int16_t(yaw);
            r->turnStep[2] = 0;
            r->stepsLeft   = 6;
        }
        if (old == kPhysGrind && r->contactKind == kPhysContactGrindEdge && r->contact.edge &&
            physEdgeType(r->contact.edge) == 1)
            physSound(r, 3001, &r->position, 0x207, 127);
        return now;
    }

    if (old == kPhysRoll) {
        // Rolling against the heading marks a backwards take-off. The flag is written both ways so
        // that a value from the last jump cannot linger.
        if (physDot(r->velocity, forward) < 0.0f)
            r->flags |= kPhysFlagBackTakeoff;
        else
            r->flags &= ~kPhysFlagBackTakeoff;

        if (!pipeKind(r->contactKind)) {
            // The pipe edge below is offered as the contact before the grind is requested.
            // Pointing at the local candidate is fine because physContactCopy moves the record
            // into the rider before the function ends.
            if (pipeF && (r->flags & kPhysFlagGrindAsk) && haveCandidate) {
                r->contactKind  = uint8_t(f);
                r->contact.edge = &candidate;
                physContactCopy(r);
                const uint8_t got = physSetState(r, kPhysGrind);
                // The mask ignores bit 1, so a state that differs from kPhysGrind just in that bit
                // is accepted too. With any other answer the take-off carries on below.
                if ((got & 0xFD) == kPhysGrind)
                    return got;
            }
            const float   cap = capOf(r->contactKind);
            // The cap applies while the up row's angle from vertical is within 5460 of 8192, that
            // is from 2732 to 13652. It is lowest at 8192 itself: kind 8 then allows 35, so a
            // horizontal speed of 70 is halved. Vertical speed is untouched.
            const int32_t o   = std::abs(int32_t(qmathAcos(-up.y)) - 8192);
            if (o <= kLipCapBand) {
                const float h     = std::sqrt(r->velocity.x * r->velocity.x + r->velocity.z * r->velocity.z);
                const float limit = cap * (1.0f + float(qmathSin(o)));
                if (h > limit) {
                    const float k = limit / h;
                    r->velocity.x *= k;
                    r->velocity.z *= k;
                }
            }
            // Over a pipe no levelling turn is planned, which leaves the bike's lean for the pipe
            // code to deal with.
            if (!pipeF)
                planTurn(r, uprightFrame(r));
        } else {
            const QBspEdge* edge = r->contact.edge;
            QVec3           n;
            float           d;
            physPipePlane(edge, &r->position, &n, &d);
            QVec3 q;
            physClosestPointOnEdge(&r->position, edge, &q);
            const float lip     = q.y;
            bool        handled = false;
            // A launch needs the rider to be rising, which is negative y, with the side row close
            // enough to level. Failing either, the take-off goes to the levelling branch at the
            // end.
            if (r->velocity.y < 0.0f && int32_t(int16_t(qmathAsin(std::fabs(side.y)))) < gPhysPipeTiltLimit) {
                bool launch;
                // With y downwards this means less than 200 below the lip: for a lip at 1000 the
                // position must be under 1200. The plane must also be nearer than 300.
                if (r->contactKind == kPhysContactLedgeLip)
                    launch = d < 300.0f && r->position.y - (lip - 50.0f) < 250.0f;
                else
                    launch = physAngle(up, n) < kPipeTilt;
                if (launch) {
                    if (r->flags & kPhysFlagGrindAsk) {
                        const uint8_t got = physSetState(r, kPhysGrind);
                        if ((got & 0xFD) == kPhysGrind)
                            return got;
                    }
                    handled = true;
                    if (r->contactKind == kPhysContactLedgeLip) {
                        QVec3 out;
                        launchFromLip(r, &n, d, lip + 50.0f, &out);
                    } else {
                        if (r->flags & kPhysFlagPipeLip) {
                            // Looks for something solid just above the lip with a ray from 50
                            // units in front of the plane to 50 behind it. A hit, or a next
                            // position still 150 or more below the edge, clears the flag, and the
                            // rider is launched up the pipe instead of drifting over it.
                            QVec3 from = physAddScaled(q, n, 50.0f);
                            from.y     = lip - 50.0f;
                            const QVec3    to = physAddScaled(from, n, -100.0f);
                            QCollideResult probe;
                            if (qcollideRay(&from, &to, &probe) || r->velocity.y + r->position.y - q.y >= 150.0f)
                                r->flags &= ~kPhysFlagPipeLip;
                        }
                        if (r->flags & kPhysFlagPipeLip) {
                            driftOffPipe(r, edge, &n);
                            planTurn(r, uprightFrame(r));
                        } else {
                            launchFromPipe(r, &n);
                        }
                    }
                }
            }
            if (!handled) {
                // Take-offs from a pipe that did not qualify for a launch just level out. The flag
                // stays set for later steps, where it stops physTakeContact from aligning the bike
                // to the pipe.
                r->flags |= kPhysFlagPipeLip;
                planTurn(r, uprightFrame(r));
            }
        }

        // The rows are read again because launchFromPipe may have realigned the bike since they
        // were first taken.
        const QVec3 u = physRow(r->orientation, 1), fw = physRow(r->orientation, 0);
        if (pipeKind(r->contactKind) && int32_t(qmathAcos(-u.y)) >= kPipeSoundUp &&
            int32_t(qmathAcos(std::fabs(fw.y))) < kPipeSoundFwd)
            physSound(r, 3001, &r->position, 0x102, 127);
    }
    return now;
}

// Replaces the velocity with an arc that carries the rider through the lip's plane and comes back
// to its starting height after T steps, leaving drag aside. Meanwhile the bike pitches over to the
// mirror image of its climb.
void launchFromLip(RiderRec* r, const QVec3* n, float d, float h, QVec3* out)
{
    // Raises a rider who is lower than h, since larger y is lower, and leaves a higher one alone.
    // The next lines then move him out sideways towards 120 units from the plane.
    if (h < r->position.y)
        r->position.y = h;
    r->position.x += n->x * (120.0f - d);
    r->position.z += n->z * (120.0f - d);
    r->hipCentre = r->position;
    *out         = physUnit({-n->x, -3.0f, -n->z});
    // Flight time up and back under gravity. A scaled speed of -30 with gravity 2 gives T = 30,
    // and the vertical speed set below is again -30. The minimum of 15 also keeps the later
    // division by T - 3 at 12 or more.
    int32_t T    = physTrunc(r->velocity.y * gPhysPipeLaunchScale * -2.0f / gPhysGravity);
    if (T < 15)
        T = 15;
    // Horizontal speed that covers the old plane distance plus 150 in T steps: 90 + 150 over 15
    // steps is 16 a step.
    const float c = (d + 150.0f) / float(T);
    r->velocity   = {-n->x * c, -0.5f * gPhysGravity * float(T), -n->z * c};
    r->speed      = physLength(r->velocity);
    r->turnStart  = r->orientation;
    const QVec3 f = physRow(r->orientation, 0);
    // The turn is the angle between the heading and the same heading with y reversed, spread over
    // T - 3 steps so that it ends three steps before the arc does.
    int32_t     a = int32_t(qmathAcos(physDot(f, {f.x, -f.y, f.z}))) / (T - 3);
    if (physDot(r->velocity, f) >= 0.0f)
        a = -a;
    r->turnStep[0] = 0;
    r->turnStep[1] = 0;
    r->turnStep[2] = int16_t(a);
    r->stepsLeft   = int16_t(T - 3);
}

uint32_t gPhysPipeDrifts;

// Sends the rider over the top of the pipe instead of up its face, for take-offs with
// kPhysFlagPipeLip still set.
void driftOffPipe(RiderRec* r, const QBspEdge* edge, const QVec3* n)
{
    gPhysPipeDrifts++;
    // Makes sure the rider crosses the plane against its normal at 10 or more: a normal speed of 4
    // has 14 taken off, while -20 is kept. The rise is likewise brought to at least 25 upwards.
    const float k = physDot(r->velocity, *n);
    if (k > -10.0f)
        r->velocity = physAddScaled(r->velocity, *n, -(k + 10.0f));
    if (r->velocity.y > -25.0f)
        r->velocity.y = -25.0f;
    r->speed = physLength(r->velocity);
    QVec3 q;
    physClosestPointOnEdge(&r->position, edge, &q);
    const QVec3 out = physAddScaled(q, *n, 120.0f);
    // A rider lower than the lip is put level with it, 120 units out from the nearest edge point;
    // one already above keeps his place.
    if (r->position.y > out.y) {
        r->position  = out;
        r->hipCentre = out;
    }
}

// Launches up the pipe's face and plans a turn that brings the bike round for the way down.
// Alignment comes first because the angle test and the turn both read the frame it leaves.
void launchFromPipe(RiderRec* r, const QVec3* n)
{
    physAlignToQuarterPipe(r, r->contact.edge, 1);
    // On a vertical pipe the horizontal speed is dropped, so the rider goes straight up and comes
    // back to the same face.
    if (r->contactKind == kPhysContactVertPipe)
        r->velocity.x = r->velocity.z = 0.0f;
    const QVec3 up = physRow(r->orientation, 1), forward = physRow(r->orientation, 0);
    if (physAngle(up, *n) < gPhysPipeAngleLimit && physDot(r->velocity, forward) >= 0.0f) {
        const int32_t T = physTrunc(r->velocity.y * -2.0f / gPhysGravity);
        // Short hops get no turn. The limit also keeps T - 7 at 9 or more: a rise of 40 under
        // gravity 2 gives T = 40 and a turn of 33 steps, finished seven steps before the rider is
        // back at take-off height.
        if (T >= 16) {
            r->turnStart         = r->orientation;
            const QVec3   mirror = physAddScaled(forward, *n, -2.0f * physDot(forward, *n));
            int32_t       yaw    = physAngle(forward, mirror) / (T - 7);
            if (physRow(r->orientation, 2).y > 0.0f)
                yaw = -yaw;
            r->turnStep[0] = 0;
            r->turnStep[1] = int16_t(yaw);
            r->turnStep[2] = 0;
            r->stepsLeft   = int16_t(T - 7);
            // These steps turn the bike about its present frame instead of the frame at take-off,
            // so physOrientAir has to choose the other playback.
            r->flags |= kPhysFlagTurnEuler;
        }
    }
    // Lets physTakeContact keep aligning the bike to the pipe for as long as the probe below finds
    // a lip or vertical pipe.
    r->flags |= kPhysFlagQuarterLaunch;
}

void physVelocityAir(RiderRec* r)
{
    r->acceleration = {0.0f, gPhysGravity, 0.0f};
    r->velocity.y += gPhysGravity;
    // The speed is measured after gravity but before drag, so it is slightly above the length of
    // the stored velocity: with a drag of 0.01, a speed of 100 goes with a velocity of length 99.
    r->speed    = physLength(r->velocity);
    r->velocity = physScale(r->velocity, 1.0f - gPhysAirDrag);
}

// Applies the rider's spin, then one planned step, then the second turn, in that order. Rotations
// do not commute, so changing the order would change the resulting attitude.
void physOrientAir(RiderRec* r)
{
    physTurnEuler(&r->orientation, r->spin);
    if (r->stepsLeft != 0) {
        if (r->flags & kPhysFlagTurnEuler)
            physTurnEuler(&r->orientation, r->turnStep);
        else
            rotateInFrame(r, &r->turnStart, r->turnStep);
        r->stepsLeft--;
    }
    if (r->flags & kPhysFlagTurnTwo)
        rotateInFrame(r, &r->turnFrame2, r->turnStep2);
    const QVec3 forward = physRow(r->orientation, 0);
    const QVec3 up      = physUnitOr(physRow(r->orientation, 1), physRow(r->orientation, 1));
    const QVec3 side    = physUnitOr(physCross(up, forward), physRow(r->orientation, 2));
    // Squares the frame up after the rotations so that rounding errors cannot build up. The up row
    // keeps its direction and forward is rebuilt from side and up.
    physSetFrame(&r->orientation, physCross(side, up), up, side);
    r->actorFrame = r->orientation;
}

// Moves the flight on by one step. The wheels are tested first, and a single wheel down is enough
// to land or crash; with both still in the air, the body is tested against walls and floor, the
// rider is moved and the ground below is looked up again.
void vslphysUpdatePositionAir(RiderRec* r)
{
    QMatrix M = r->orientation;
    physTurnFrame(&M, 2, r->noseAngle);
    const QVec3 upM = physRow(M, 1), fwdM = physRow(M, 0);
    int         airborne = 0;
    bool        landed[2] = {false, false};
    QVec3       hubs[2], before[2];
    float       impact = 0.0f;
    QBspProp*   struck = nullptr;

    for (int wi = kRiderFront; wi <= kRiderBack; wi++) {
        PhysWheel& w = r->wheels[wi];
        w.velocity   = r->velocity;
        hubs[wi]     = physAdd(physTransform(M, w.hub), r->hipCentre);
        before[wi]   = hubs[wi];
        // Has to come before the ray, whose reach depends on the wheel's compression.
        physClampSuspension(r, &w);

        // The ray runs from the hub to where the tyre's bottom will be after this step, so ground
        // crossed within the step is not skipped at high speed.
        const QVec3    to = physAddScaled(physAdd(hubs[wi], w.velocity), upM, -(w.radius + w.compression));
        QCollideResult hit;
        bool           lands = qcollideRay(&hubs[wi], &to, &hit) && hit.normal.y != 0.0f &&
                     physAngle(upM, hit.normal) < gPhysMaxSlope;
        const uint32_t cls = (hit.kind & kQcollideLevel) && hit.face ? hit.face->tag >> 12 : 0;
        float          k   = 0.0f;
        if (lands) {
            // Closing speed along the surface normal, with the suspension's own movement counted
            // in. Negative means approaching; a wheel moving away from the surface does not land.
            k     = physDot(physAddScaled(w.velocity, upM, -w.suspensionVelocity), hit.normal);
            lands = k < 0.0f;
        }
        if (lands) {
            if (propFace(hit)) {
                propHitFace(r->player, hit.face);
                lands = false;
            } else if ((hit.kind & kQcollideLevel) && hit.face && cls == kPhysTagLaunch) {
                // A launch face swaps the speed along its normal for the tag's low twelve bits:
                // 0x028 throws the rider off at 40. The step ends here without moving him or
                // testing the other wheel.
                r->velocity = physAddScaled(r->velocity, hit.normal, -physDot(r->velocity, hit.normal));
                r->velocity = physAddScaled(r->velocity, hit.normal, float(hit.face->tag & 0x0FFF));
                r->speed    = physLength(r->velocity);
                physSound(r, 3001, &r->position, 0x109, 127);
                return;
            } else if (propOf(hit) && physTouchProp(r, hit.prop) == 0) {
                lands = false;
            }
        }
        if (lands) {
            // The front wheel sets the contact first. The back wheel, handled second, later
            // replaces it when it lands on a pipe face or a prop, and leaves it alone on plain
            // ground.
            if (wi == kRiderFront)
                physTakeContact(r, &hit);
            // a prop's surface is its shape's, as under a rolling wheel
            const uint32_t material = physSurfaceWord(&hit) & kPhysMaterialMask;
            if (material == kPhysMaterialWater) {
                splash(r);
                return;
            }
            const uint32_t code = landingCode(material);
            if (k < -10.0f) {
                // Loudness is twice the closing speed, limited to 127: a closing speed of 30 plays
                // at 60. Touches of 10 or less make no sound.
                const int32_t loud = physTrunc(-2.0f * k);
                physSound(r, 3002, &hit.point, code | 0x100, loud < 127 ? loud : 127);
            }
            if (-k >= r->stats[kRiderStatCrash] * gPhysLandCrashSpeed) {
                physCrash(r, kPhysBailHard, -k, propOf(hit));
                return;
            }
            if (k < -20.0f)
                r->flags |= kPhysFlagHardLanding;
            else
                r->flags &= ~kPhysFlagHardLanding;
            // Compression is what remains of the hub's height above the hit once the radius is
            // taken off, held within the suspension's range: a hub 50 up with a radius of 35 gives
            // 15.
            float c = -physDot(physSub(hit.point, hubs[wi]), upM) - w.radius;
            c       = c < r->suspensionMin ? r->suspensionMin : c > r->suspensionMax ? r->suspensionMax : c;
            w.compression    = c;
            const float half = r->suspensionMass * 0.5f;
            // Each wheel bears half the mass. The impact and the spring's push are added to the
            // suspension's speed, and the damping factor is then picked by the sign of the result.
            const float sum  = w.suspensionVelocity +
                              (physDot(hit.normal, upM) * -k * half + r->spring * (r->suspensionMax - w.compression)) / half;
            w.suspensionVelocity = (1.0f - r->damping[sum >= 0.0f]) * sum;
            hubs[wi]             = physAddScaled(hit.point, upM, w.radius + w.compression);
            w.normal             = hit.normal;
            w.side               = physUnitOr(physCross(w.normal, fwdM), w.side);
            w.rolling            = physCross(w.side, w.normal);
            // Must be tested while the wheel still has its incoming velocity; the projection onto
            // the rolling direction below removes the sideways part.
            if (std::fabs(physDot(w.side, w.velocity)) >= gPhysWheelSideSlip) {
                physCrash(r, kPhysBailSideways, -k, propOf(hit));
                return;
            }
            w.contactState = kPhysWheelRolling;
            w.velocity     = physScale(w.rolling, physDot(w.velocity, w.rolling));
            w.speed        = physLength(w.velocity);
            w.spinRate     = physWheelSpin(w.speed, w.rolling, w.velocity);
            if (wi == kRiderBack) {
                if ((hit.kind & kQcollideLevel) && hit.face && cls >= kPhysTagPipeFirst && cls <= kPhysTagPipeLast) {
                    takePipeEdge(r, hit.face, "vslphysUpdatePositionAir");
                } else if (propOf(hit)) {
                    r->contactKind  = kPhysContactProp;
                    r->contact.prop = hit.prop;
                    physContactCopy(r);
                }
            }
            landed[wi] = true;
            // Keeps the harder of the two impacts and the prop belonging to it, for the crashes
            // that are decided after both wheels are done.
            if (-k > impact) {
                impact = -k;
                struck = propOf(hit);
            }
            continue;
        }
        hubs[wi]             = physAdd(hubs[wi], w.velocity);
        w.contactState       = kPhysWheelOff;
        const float sum      = w.suspensionVelocity + r->spring * (r->suspensionMax - w.compression) / r->suspensionRateDivisor;
        w.suspensionVelocity = (1.0f - r->damping[sum >= 0.0f]) * sum;
        // A free wheel loses about one percent of its spin per step. Truncation rounds towards
        // zero, so 50 becomes 49 and 1 becomes 0, which lets the wheel come to rest.
        w.spinRate           = int16_t(physTrunc(float(w.spinRate) * 0.99f));
        airborne++;
    }

    if (airborne < 2) {
        const uint8_t l1 = r->stateLevels[1], l2 = r->stateLevels[2];
        // Touching down in the middle of a trick is a crash. At level 1 a trick that has landing
        // bits is let off; at level 2 it is not.
        if (r->stateLevels[0] == kRiderModeAir &&
            ((l1 == 2 && l2 <= 2) || (l1 == 1 && l2 <= 2 && riderTrickLandingBits(r->trickKind) == 0))) {
            const bool late = r->trickStep > 1 || (l2 == 2 && (r->flags & kPhysFlagTrickHeld));
            physCrash(r, late ? kPhysBailTrickLate : kPhysBailTrick, impact, struck);
            return;
        }
        PhysWheel&  front = r->wheels[kRiderFront];
        PhysWheel&  back  = r->wheels[kRiderBack];
        const QVec3 span  = physSub(hubs[0], hubs[1]);
        physFrameCheck(span, "all components of X orientation are zero");
        const QVec3 nf = physUnit(span);
        QVec3       newUp;
        if (landed[0] && landed[1]) {
            newUp = physMean(front.normal, back.normal);
        } else {
            newUp = landed[0] ? front.normal : back.normal;
            if (physAngle(newUp, gPhysDown) < kLevelLimit)
                r->flags |= kPhysFlagLevelGround;
        }
        // Up is eased towards the ground's normal and then squared against the line through the
        // two hubs, so the bike's length keeps running exactly from wheel to wheel.
        QVec3 u    = physAddScaled(upM, physSub(newUp, upM), gPhysUpBlend);
        QVec3 side = physCross(u, nf);
        physFrameCheck(side, "all components of Z orientation are zero");
        side = physUnit(side);
        u    = physCross(nf, side);
        physFrameCheck(u, "all components of Y orientation are zero");
        u = physUnit(u);
        if (physAngle(u, upM) >= gPhysMaxSlope) {
            physCrash(r, kPhysBailSteep, impact, struck);
            return;
        }
        physSetFrame(&r->actorFrame, nf, u, side);
        r->orientation = r->actorFrame;
        const QMatrix& F = r->actorFrame;
        // The hips are worked back from each hub through the new frame and averaged, which shares
        // any disagreement between the two wheels equally.
        r->hipCentre     = physMean(physSub(hubs[0], physTransform(F, front.hub)), physSub(hubs[1], physTransform(F, back.hub)));
        r->position      = r->hipCentre;
        for (int wi = kRiderFront; wi <= kRiderBack; wi++) {
            PhysWheel& w = r->wheels[wi];
            // Wheel velocity becomes the distance the hub really moved in this step. For a wheel
            // still in the air the part along its last known normal is removed, so that it does
            // not add to the landing's vertical speed.
            w.velocity   = physSub(hubs[wi], before[wi]);
            if (!landed[wi])
                w.velocity = physAddScaled(w.velocity, w.normal, -physDot(w.velocity, w.normal));
        }
        const QVec3 old = r->velocity;
        r->velocity     = physMean(front.velocity, back.velocity);
        r->speed        = physLength(r->velocity);
        r->acceleration = physSub(r->velocity, old);
        if (physDot(r->velocity, nf) < 0.0f)
            r->flags |= kPhysFlagBackwards;
        else
            r->flags &= ~kPhysFlagBackwards;
        // The state change comes last because physExitAir derives the position and rider offset
        // from the hipCentre and actorFrame set above.
        physSetState(r, kPhysRoll);
        return;
    }

    // both wheels in the air: the rider's body
    const QVec3 root = physAdd(r->position, r->riderOffset);
    // The body rays start at the rider's root, slid along the bike's heading until level with the
    // hips.
    const QVec3 J    = physAddScaled(root, fwdM, physDot(physSub(r->hipCentre, root), fwdM));
    QCollideResult body;
    bool           struckBody = false;
    for (int i = 0; i < 8 && !struckBody; i++) {
        // The index picks a corner of the box: bit 1 negates x, values of 4 and up negate y, bit 0
        // negates z. Corner 5 is therefore +x, -y, -z.
        const QVec3 corner = {(i & 2) ? -gPhysAirProbe[0] : gPhysAirProbe[0], i >= 4 ? -gPhysAirProbe[1] : gPhysAirProbe[1],
                              (i & 1) ? -gPhysAirProbe[2] : gPhysAirProbe[2]};
        QVec3 c;
        qmatrixTransformVector(&c, &M, &corner);
        // Corners on the trailing side are skipped because the rider is moving away from whatever
        // they might meet. Written as a negated test, it skips a NaN as well.
        if (!(physDot(c, r->velocity) >= 0.0f))
            continue;
        const QVec3 to = physAdd(physAdd(J, c), r->velocity);
        if (!qcollideRay(&J, &to, &body))
            continue;
        const float approach = physDot(r->velocity, body.normal);
        if (!(approach < 0.0f))
            continue;
        if (propFace(body)) {
            if (approach < -kTiny)
                propHitFace(r->player, body.face);
            continue;
        }
        if (waterHit(body)) {
            splash(r);
            return;
        }
        if (propOf(body) && physTouchProp(r, body.prop) == 0)
            continue;
        struckBody = true;
    }
    if (struckBody) {
        const float   v        = -physDot(r->velocity, body.normal);
        const bool    floorish = physAngle(body.normal, gPhysDown) < kFloorLike;
        if (v >= r->stats[kRiderStatCrash] * gPhysBailImpact) {
            physCrash(r, floorish ? kPhysBailHard : kPhysBailBody, v, propOf(body));
            return;
        }
        // The body meeting floor-like ground is a crash at any speed, so what follows deals with
        // walls alone.
        if (floorish) {
            physCrash(r, kPhysBailSteep, v, propOf(body));
            return;
        }
        // off a wall: pushed clear and turned away
        const float off = physDot(body.normal, J) + body.planeDist;
        // Brings the body's reference point to 10 units from the wall: at 4 units off, both
        // position and hips shift by 6 along the normal.
        if (off < 10.0f) {
            r->position  = physAddScaled(r->position, body.normal, 10.0f - off);
            r->hipCentre = physAddScaled(r->hipCentre, body.normal, 10.0f - off);
        }
        const float approach = physDot(r->velocity, body.normal);
        if (approach < -kTiny)
            r->velocity = physAddScaled(r->velocity, body.normal, 1.25f * -approach);
        const QVec3 forward = physRow(r->orientation, 0);
        // A bike nearly parallel to the wall keeps its heading. Otherwise a turn is planned whose
        // heading points away: a forward component of 0.8 along the normal becomes -0.2.
        if (int32_t(int16_t(qmathAsin(std::fabs(physDot(forward, body.normal))))) > kWallPlane) {
            const QVec3 reflected = physAddScaled(forward, body.normal, -1.25f * physDot(forward, body.normal));
            const QVec3 up        = r->stepsLeft != 0 && !(r->flags & kPhysFlagTurnEuler) ? gPhysDown
                                                                                           : physRow(r->orientation, 1);
            const QVec3 side      = physUnitOr(physCross(up, reflected), physRow(r->orientation, 2));
            const QVec3 fw        = physUnitOr(physCross(side, up), forward);
            QMatrix     target;
            physSetFrame(&target, fw, physCross(fw, side), side);
            planTurn(r, target);
            // The new steps are relative to turnStart, so an Euler turn left from a pipe launch
            // must not claim them.
            r->flags &= ~kPhysFlagTurnEuler;
        }
    }
    // The wall response comes before the move, so the corrected velocity is what carries the
    // rider; position and hips shift together to keep their spacing.
    r->position  = physAdd(r->position, r->velocity);
    r->hipCentre = physAdd(r->hipCentre, r->velocity);

    const QVec3    from = physAdd(r->position, r->riderOffset);
    const QVec3    down = {from.x, kProbeFloor, from.z};
    QCollideResult ground;
    // Refreshes the contact and the height above ground each step, so a landing on plain ground by
    // the back wheel alone keeps the contact found here.
    if (qcollideRay(&from, &down, &ground) && physTakeContact(r, &ground)) {
        r->height = ground.point.y - from.y;
    } else {
        gQdebugPrint("vslphysUpdatePositionAir: no valid terrain found under rider's hips (pos X: %d, Z: %d)\n",
                     int(physTrunc(from.x)), int(physTrunc(from.z)));
        r->flags &= ~kPhysFlagPipeLip;
    }
}

// Hands the position over to the next state. States other than roll and scripted keep position and
// offset as the flight left them.
uint8_t physExitAir(RiderRec* r, uint8_t, uint8_t now)
{
    r->flags &= ~kPhysFlagAirMark;
    if (now == kPhysRoll) {
        QVec3 root = {0.0f, 0.0f, 0.0f};
        if (r->riderActor)
            if (const QActorRootPose* pose = qactorGetRootPose(r->riderActor))
                root = pose->translation;
        // The offset is the root pose turned into the bike's frame and negated. Without an actor
        // or a pose the root stays zero, and so does the offset.
        r->riderOffset = physScale(physTransform(r->actorFrame, root), -1.0f);
        r->position    = r->hipCentre;
    } else if (now == kPhysScripted) {
        if (r->riderActor)
            qactorSetHeight(r->riderActor, 0.0f);
        r->riderOffset = {0.0f, 0.0f, 0.0f};
    }
    // Taken after the position has been settled, replacing the take-off values that physEnterAir
    // put here.
    r->airExitPosition = r->position;
    takeSnapshot(&r->landing, r);
    return now;
}
