// Putting a rider back on the course, and the scripted state in which the
// rigs play bails.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "com/qge/LmIF/lmifqcollide.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/qoverrag.h"
#include "com/qge/vsl/vslsound.h"
#include "platform/vsltrap.h"

// physLoopSound calls through this pointer without a null check, so it must hold a playable
// function at all times.
int (*gPhysSoundPlayAt)(int type, intptr_t a, int32_t b, int32_t c, int32_t e) = vslSoundPlayAt;

namespace {
// The spiral in physFindRespawnFace: probe 0 falls at the point itself, probe 1 lies 100 units
// out, and each later one is 1.1 times farther and a sixth of a turn on. The last of the 24 lands
// about 814 units away.
constexpr int      kProbes       = 24;
constexpr int32_t  kProbeTurn    = 10922;  // 60 degrees
constexpr int32_t  kLevelLimit   = 5461;   // 30 degrees
constexpr uint8_t  kFaceNoRespawn = 0x10;
constexpr uint32_t kRespawnTagLo = 4001, kRespawnTagHi = 4004;

// One shared slot: the next successful search overwrites it, so a caller that needs the face for
// longer must copy it, as physRespawn does.
QBspFace gFound;  // the face handed out

// The top four bits of a tag are its class. Class 0 and classes 4 to 8 pass, so 0x0FFF and 0x8FFF
// are accepted while 0x1000 and 0x9000 are refused.
bool respawnTag(uint16_t tag) { return tag < 0x1000 || (tag >= 0x4000 && tag <= 0x8FFF); }

bool acceptProbe(const QVec3& point, const QVec3& probe, uint32_t flags, const PhysProbe& hit)
{
    // physProbeGround sets bit 0 when the ray met a prop, and a prop is no ground to respawn on.
    if (hit.flags & 1)
        return false;
    if (flags & kPhysRespawnHeight) {
        // y grows downward, so ground from 200 units above the point to just under 400 below it
        // passes. The negated form also refuses a NaN height.
        const float dy = hit.point.y - point.y;
        if (!(dy >= -200.0f && dy < 400.0f))
            return false;
    }
    if (physAngle(hit.normal, gPhysDown) >= kLevelLimit)
        return false;
    if ((hit.face.flags & kFaceNoRespawn) || !respawnTag(hit.face.tag))
        return false;
    if ((hit.material & kPhysMaterialMask) == kPhysMaterialWater)
        return false;
    // Tested last, after the cheap checks on the hit itself: one face in the answer is enough to
    // refuse the probe.
    const QBspNearQuery* steep = qbspFindFaceNear(&probe, 50.0f, 0.5f);
    return !(steep && steep->faces && steep->faces[0].face);
}

int64_t wholeSquared(float a, float b)
{
    // Fractions are dropped before the subtraction, so 3.9 and 1.2 give 2 and a result of 4. A
    // difference of 50000 squares to 2500000000, which would not fit a signed 32-bit integer.
    const int64_t d = int64_t(int32_t(a)) - int64_t(int32_t(b));
    return d * d;
}
}  // namespace

// Casts a ray down the whole height of the world at the point's x and z, starting and ending one
// unit inside the bounds; the point's own y plays no part. Returns 1 with out filled when the hit
// faces upward. Otherwise it returns 0 and leaves out untouched, so callers must test the result
// first.
int32_t physProbeGround(const QVec3* point, PhysProbe* out)
{
    const QrollerBounds* b    = qrollerGetWorldBounds();
    const QVec3          from = {point->x, b->min.y + 1.0f, point->z};
    const QVec3          to   = {point->x, b->max.y - 1.0f, point->z};
    QCollideResult       hit;
    if (!qcollideRay(&from, &to, &hit) || !(hit.normal.y < 0.0f))
        return 0;
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->point     = hit.point;
    out->normal    = hit.normal;
    out->planeDist = hit.planeDist;
    out->face      = hit.embedded;
    out->material  = physSurfaceWord(&hit);
    out->prop      = hit.prop;
    out->flags     = hit.prop ? 1u : 0u;
    return 1;
}

// Tries the spiral of ground probes first and takes the first one accepted, then falls back on the
// faces tagged for respawning, where the nearest in x and z wins. kPhysRespawnNoSearch goes
// straight to the tagged faces. The result points at gFound, or is null when neither way finds a
// face.
QBspFace* physFindRespawnFace(const QVec3* point, uint32_t flags)
{
    if (!(flags & kPhysRespawnNoSearch)) {
        float   radius = 0.0f;
        int32_t angle  = 0;
        for (int i = 0; i < kProbes; i++) {
            const QVec3 out = {radius, 0.0f, 0.0f};
            QVec3       turned = out;  // the turn leaves y as it finds it
            qvec3RotateY(&turned, &out, angle);
            const QVec3 probe = physAdd(*point, turned);
            PhysProbe   hit;
            if (physProbeGround(&probe, &hit) && acceptProbe(*point, probe, flags, hit)) {
                gFound = hit.face;
                return &gFound;
            }
            // Radii run 0, 100, 110, 121 while the angle gains 60 degrees each time, so successive
            // probes look in different directions as they move out.
            radius = i == 0 ? 100.0f : radius * 1.1f;
            angle += kProbeTurn;
        }
        gQdebugPrint("warning: no respawn faces found by distance check\n");
    }
    // The list ends with a null pointer, so an empty one has null in its first entry.
    QBspFace** tagged = qbspFindTaggedFaces(kRespawnTagLo, kRespawnTagHi);
    if (!tagged[0]) {
        gQdebugPrint("warning: no tagged respawn faces found in level\n");
        return nullptr;
    }
    const QBspFace* best = nullptr;
    int64_t         near = INT64_MAX;
    for (QBspFace** f = tagged; *f; f++) {
        // Faces with normal.y at or above zero are walls or undersides and cannot be stood on.
        if (!((*f)->normal.y < 0.0f))
            continue;
        QVec3 c;
        qbspFaceCentroid(*f, &c);
        const int64_t d = wholeSquared(c.x, point->x) + wholeSquared(c.z, point->z);
        // Equal distances keep the earlier face.
        if (!best || d < near) {
            best = *f;
            near = d;
        }
    }
    if (!best)
        return nullptr;
    gFound = *best;
    return &gFound;
}

// Clears the rider's motion, finds a face near the old position and stands the bike on its
// centroid. The search has to run before position is overwritten, because the old position is
// where it starts.
void physRespawn(RiderRec* r)
{
    const QVec3 zero = {0.0f, 0.0f, 0.0f};
    r->riderOffset   = zero;
    r->rootOffset    = zero;
    r->velocity      = zero;
    r->acceleration  = zero;
    r->speed         = 0.0f;
    r->spin[0] = r->spin[1] = r->spin[2] = 0;
    r->noseAngle = 0;
    r->trickStep = 0;
    r->drive     = 0.0f;
    r->brake     = 0.0f;
    for (PhysWheel& w : r->wheels) {
        w.velocity     = zero;
        w.speed        = 0.0f;
        w.contactState = kPhysWheelRolling;
        w.spinAngle    = 0;
        w.spinRate     = 0;
    }

    const QBspFace* face = physFindRespawnFace(&r->position, 0);
    if (!face)
        vslFatalError("couldn't find respawn face", "physics", 447, 0);
    r->contactKind      = kPhysContactFace;
    // The rider keeps its own copy, so the contact stays valid when a later search reuses gFound.
    r->contactCopy.face = *face;
    r->contact.face     = &r->contactCopy.face;
    qbspFaceCentroid(face, &r->position);

    const QVec3 n       = face->normal;
    QVec3       forward = physRow(r->orientation, 0);
    // A forward axis within about 8 degrees of the normal would give a cross product near zero, so
    // the old up axis stands in for it.
    if (std::fabs(physDot(forward, n)) > 0.99f)
        forward = physRow(r->orientation, 1);
    const QVec3 side = physUnitOr(physCross(n, forward), physRow(r->orientation, 2));
    // Crossing again makes forward lie in the face, and the frame's three axes are then
    // perpendicular with the normal as up.
    forward          = physCross(side, n);
    physSetFrame(&r->orientation, forward, n, side);
    if (r->riderActor)
        qactorFaceMatrix(r->riderActor, &r->orientation);

    // The mean wheel radius lifts the hip centre off the surface along its normal.
    const float lift = (r->wheels[kRiderFront].radius + r->wheels[kRiderBack].radius) * 0.5f;
    r->hipCentre     = physAddScaled(r->position, n, lift);
    r->actorFrame    = r->orientation;
    r->physState     = kPhysRoll;
}

int32_t physWheelPitch(const RiderRec* r)
{
    const int32_t p = physTrunc(float(r->wheels[kRiderBack].spinRate) * 423.3333f);
    return p < 0 ? 0 : p > 127 ? 127 : p;
}

// The player number goes into the top four bits of the code, so code itself must stay below 1 <<
// 28: player 1 with 0x103 sends 0x10000103.
void physLoopSound(const RiderRec* r, uint32_t code, int32_t level, int32_t pitch)
{
    QVec3 at = r->hipCentre;  // the sound front keeps no pointer past the call
    gPhysSoundPlayAt(4000, reinterpret_cast<intptr_t>(&at), int32_t(code | uint32_t(r->player) << 28), level, pitch);
}

uint8_t physEnterScripted(RiderRec* r, uint8_t, uint8_t now)
{
    // An upward kick, since y grows downward. It comes before the two starts because both rigs are
    // given this velocity.
    r->velocity.y -= 5.0f;
    if (r->riderRig && r->riderActor)
        qoverStartRiderMotion(r->riderRig, r->riderActor, &r->orientation, &r->velocity);
    if (r->bikeRig && r->bikeActor) {
        const QAngle spin[3] = {0, 0, 0};
        qoverStartBikeMotion(r->bikeRig, r->bikeActor, &r->actorFrame, &r->velocity, spin);
    }
    r->height    = 0.0f;
    r->trickStep = 0;
    return now;
}

uint8_t physExitScripted(RiderRec*, uint8_t, uint8_t now) { return now; }

namespace {
// The scripted motion's joint angles, from the sampler's slot 2, into the
// pose: every joint the motion has.
void copyMotionJoints(QActor* actor)
{
    QActorPoseRec&       to   = actor->pose->rec[0];
    const QActorPoseRec& from = actor->pose->rec[3];
    // Bounded by the pose array as well as by the motion's own count; joints past either keep the
    // angles they had.
    for (int j = 0; j < kQactorJoints && j < from.jointCount; j++)
        std::memcpy(to.joints[j], from.joints[j], sizeof to.joints[j]);
}

void sampleScripted(RiderRec* r)
{
    if (!r->riderActor || !r->riderActor->pose)
        return;
    if (r->motion > gPhysMotionCount || r->motion > kRiderMotionMax) {
        gQdebugPrint("physMoveScripted: motion %d past the level's %d motions\n", int(r->motion), int(gPhysMotionCount));
        // Clearing the sample keeps one from an earlier motion from being taken for the current
        // one.
        r->motionSample = nullptr;
        return;
    }
    float scale[kQactorJoints];
    r->motionSample = qactorSampleScaled(r->riderActor, gPhysMotionsGroup[r->motion], r->motionFlags, scale);
    copyMotionJoints(r->riderActor);
}
}  // namespace

// Steps the rigs and reads the rider's and the bike's placement back from them, so in this state
// the rigs lead and the record follows. In water the rider's part is skipped, while the bike still
// moves.
void physMoveScripted(RiderRec* r)
{
    for (PhysWheel& w : r->wheels)
        w.spinRate = int16_t(physTrunc(float(w.spinRate) * 0.99f));
    if (r->contactKind != kPhysContactWater) {
        if (r->riderRig && r->riderActor)
            qoverStepRiderMotion(r->riderRig, r->riderActor);
        sampleScripted(r);
        if (r->riderRig && r->riderActor) {
            const QoverRigPoint& chest = r->riderRig->points[0];
            for (int i = 0; i < 3; i++)
                physSetRow(&r->orientation, i, physRow(chest.frame, i));
            // The place is held in position, so the frame's fourth row stays zero.
            physSetRow(&r->orientation, 3, {0.0f, 0.0f, 0.0f});
            r->position = r->riderRig->origin;
            // Velocity comes from the chest point but position from the rig's origin.
            r->velocity = chest.vel;
            r->speed    = physLength(r->velocity);
        }
        r->riderOffset = {0.0f, 0.0f, 0.0f};
    }
    if (r->bikeRig && r->bikeActor) {
        qoverStepBikeMotion(r->bikeRig, r->bikeActor);
        r->hipCentre = r->bikeRig->origin;
        for (int i = 0; i < 3; i++)
            physSetRow(&r->actorFrame, i, physRow(r->bikeRig->points[0].frame, i));
        physSetRow(&r->actorFrame, 3, {0.0f, 0.0f, 0.0f});
    }
    // Played after the bike's step so that it sounds from the new hip centre, at a pitch that
    // follows the back wheel's decaying spin.
    physLoopSound(r, 0x103, 0, physWheelPitch(r));
}
