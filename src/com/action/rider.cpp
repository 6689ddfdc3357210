/*
 * Owns the two player records: builds one for a chosen rider and bike, puts it back to its
 * starting state and changes its mode. riderCreate has to run before riderReset, because it zeroes
 * the record and then makes the actors, rigs and stats that the reset reuses. Behaviour hangs on
 * four nested state levels; riderSetStateLevel writes one, clears the deeper ones and, through
 * riderLatchDirection, opens or closes the direction buffer. Rig impacts are traced to their
 * record by riderOfRig and turned into points by riderAddScore.
 */
#include "com/action/rider.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/action/ridermode.h"
#include "com/action/camera.h"
#include "com/qge/LmIF/lmifqactorleast.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/qoverrag.h"

RiderRec gPlayerRecsGroup[2];

// Rows follow the rider index and columns the kRiderStat order. The extern declaration in the
// header gives this const table external linkage, so that header must stay included above.
const float gRiderStatTable[12][kRiderStats] = {
#include "com/action/riderstats.inc"
};

namespace {
constexpr int   kRiders        = 12;
constexpr int   kBikes         = 5;
constexpr int   kSpecialBike   = 4;
constexpr uint32_t kSpecialModel = 48;

const float kBikeFactor[kBikes]      = {1.0f, 1.025f, 1.05f, 1.075f, 1.1f};
const float kBikeTrickFactor[kBikes] = {1.015f, 1.03f, 1.045f, 1.06f, 1.075f};

// Indexed by rig point; riderAddScore gives a point past the end 0, the same as entry 14.
const float kPointFactor[15] = {0.67f, 0.375f, 0.375f, 0.5f, 0.5f, 0.44f, 0.44f, 0.5f,
                                0.5f,  0.56f,  0.56f,  0.5f, 0.5f, 2.0f,  0.0f};
constexpr uint32_t kHeadPoint = 13;

// Direction code by the four direction bits (1 up, 2 down, 4 left, 8 right).
const uint8_t kDirectionCode[16] = {0, 3, 4, 0, 1, 5, 7, 0, 2, 6, 8, 0, 0, 0, 0, 0};

const QVec3 kFrontHub = {55.253f, -5.596f, 0.0f};
const QVec3 kBackHub  = {-36.52f, -5.596f, 0.0f};
constexpr float kWheelRadius = 24.645f;

// Options byte 2 of the saved options.
enum : uint8_t { kOptBouncy = 0x04, kOptSoftSuspension = 0x10, kOptRelaxed = 0x80 };

uint8_t optionsByte2() { return uint8_t(vslSaveOptions.flags >> 16); }

void checkLevel(uint32_t level)
{
    if (level > 3)
        QGE_FAIL("stateLevel out of range.");
}

// Each base value is multiplied by the bike's factor and capped at 1, or at 2 for trick speed. A
// base of 0.98 on bike 2 gives 1.029 and is stored as 1; on bike 4 it gives 1.078 and stays,
// because that bike is exempt from the cap.
void fillStats(RiderRec* r, int32_t rider, int32_t bike)
{
    const float* base = gRiderStatTable[rider];
    for (int i = 0; i < kRiderStats; i++) {
        const bool trick = i == kRiderStatTrickSpeed;
        float      s     = base[i] * (trick ? kBikeTrickFactor[bike] : kBikeFactor[bike]);
        const float cap  = trick ? 2.0f : 1.0f;
        if (bike != kSpecialBike && s > cap)
            s = cap;
        r->stats[i] = s;
    }
}

// Relies on riderCreate having zeroed the record, since the suspension range, spring and damping
// are written only when the option is on.
void fillBike(RiderRec* r)
{
    r->loadHeight            = 50.0f;
    r->suspensionMass        = 5.0f;
    r->suspensionRateDivisor = 0.2f;
    r->wheels[kRiderFront].hub    = kFrontHub;
    r->wheels[kRiderBack].hub     = kBackHub;
    r->wheels[kRiderFront].radius = r->wheels[kRiderBack].radius = kWheelRadius;
    // without the soft suspension all five stay 0, which pins it
    if ((optionsByte2() & kOptSoftSuspension) && gPlayerCount >= 1) {
        r->suspensionMin = -15.0f;
        r->suspensionMax = 25.0f;
        r->spring        = 0.3f;
        r->damping[0] = r->damping[1] = 0.1f;
    }
}

int32_t truncPoints(float v)
{
    // Converting a float outside the int32 range is undefined in C++, so such a value gives 0
    // points; NaN fails both comparisons and lands here too.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return int32_t(v);
}
}  // namespace

RiderRec* riderCreate(int32_t player, int32_t rider, int32_t look, int32_t bike)
{
    if (player < 0 || player > 1 || rider < 0 || rider >= kRiders || bike < 0 || bike >= kBikes) {
        gQdebugPrint("RIDER: player %ld cannot ride rider %ld on bike %ld\n", long(player), long(rider), long(bike));
        return nullptr;
    }
    // nothing of an earlier level may reach the snapshots or the hash
    RiderRec* r = &gPlayerRecsGroup[player];
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->player    = uint8_t(player);
    r->config    = vslSaveProfiles[player].config;
    r->rider     = int16_t(rider);
    r->look      = uint8_t(look);
    // Bikes 0 to 3 have one model per rider, so rider 11 on bike 3 gives 47; bike 4 uses the one
    // number just past them for all riders.
    r->bikeModel = bike == kSpecialBike ? kSpecialModel : uint32_t(rider * 4 + bike);
    r->physState = kPhysNone;

    r->riderActor = qrollerCreatePlayerActor(r);
    if (!r->riderActor) {
        gQdebugPrint("Failed to create rider actor for rider %ld (lookNum %ld)\n", long(player), long(look));
        return nullptr;
    }
    r->bikeActor = qrollerCreateBikeActor(&r->bikeModel);
    if (!r->bikeActor) {
        gQdebugPrint("Failed to create bike actor for rider %ld (bikeLookNum %ld)\n", long(player), long(bike));
        return nullptr;
    }
    if (PlayerDefRec* def = qrollerGetRecord(player))
        def->bike = uint8_t(bike);

    const bool players = gPlayerCount >= 1;
    r->riderRig = qoverRigCreateRider(r->riderActor, (optionsByte2() & kOptBouncy) && players);
    qoverRigSetHitCallback(r->riderRig, riderCollide);
    if ((optionsByte2() & kOptRelaxed) && players)
        qoverRigRequestRelaxed(r->riderRig);
    else
        qoverRigClearRelaxed(r->riderRig);
    r->bikeRig = qoverRigCreateTriangle();
    // Bike impacts only make a sound, while the rider's rig, hooked to riderCollide above, also
    // scores and reports water.
    qoverRigSetHitCallback(r->bikeRig, guiPlayVelocitySound);

    fillStats(r, rider, bike);
    fillBike(r);

    // the limb lengths come from this player's part tables
    qoverLimbsBegin(r->riderActor, &r->limbs);
    // The selected player decides whose part tables are measured, so the viewed player is
    // remembered here and selected again afterwards.
    const uint8_t viewed = comdataGetViewPlayer();
    cameraSelectPlayer(player);
    qoverLimbsInit(r->riderActor, &r->limbs);
    cameraSelectPlayer(viewed);
    qoverSetLimbBlend(&r->limbs, 1.0f, 0.0f);
    return r;
}

void riderReset(int32_t player, int32_t shown)
{
    QGE_ASSERT(player >= 0 && player <= 1, "player number out of range");
    RiderRec* r = &gPlayerRecsGroup[player];
    QAngle    angles[3];
    QMatrix   identity;
    qrollerGetPlayerStartPos(0, &r->position, angles);
    qmatrixIdentity(&identity);
    qmatrixRotateEuler(&r->orientation, &identity, angles);

    if (QoverRig* rig = r->riderRig) {
        qoverRigEndLimp(rig);
        qoverRigEndStiff(rig);
        qoverRigClearPitch(rig);
        qoverRigClearYaw(rig);
        qoverRigReleaseHands(rig);
    }
    r->motionFlags = kRiderMotionUpdating;
    r->held = r->changed = 0;
    r->stickA[0] = r->stickA[1] = r->stickB[0] = r->stickB[1] = 0.0f;
    r->prevStickA[0] = r->prevStickA[1] = r->prevStickB[0] = r->prevStickB[1] = 0.0f;
    std::memset(r->directions, 0, sizeof r->directions);
    r->directionCount = 0;
    // No motion has been sampled since the reset, so the rider counts as between motions until
    // stepMotion plays one.
    r->flags |= kRiderFlagMotionEnd;
    riderSetStateLevel(r, 0, kRiderModeRoll);

    // The physics state of the last run is dropped before the respawn, so the respawn does not
    // start from a grind or a fall.
    r->physState = kPhysNone;
    physRespawn(r);
    r->impactCooldown = 0;
    r->motionSpeed    = 1.0f;

    // riderUpdateAll skips a record without this flag, so a rider that is not shown is not stepped
    // either.
    if (shown)
        r->flags |= kRiderFlagActive;
    else
        r->flags &= ~kRiderFlagActive;
    QActor* const actors[2] = {r->riderActor, r->bikeActor};
    for (QActor* a : actors)
        if (a) {
            if (shown)
                qactorShow(a);
            else
                qactorHide(a);
        }
    if (r->riderActor)
        qoverLimbsBegin(r->riderActor, &r->limbs);
}

uint8_t riderGetStateLevel(const RiderRec* rider, uint32_t level)
{
    checkLevel(level);
    return rider->stateLevels[level];
}

// Writing a level zeroes the deeper levels and the tick counters from that level down; shallower
// ones stay. The motion speed also returns to 1, so a caller that wants another speed must set it
// after this call.
uint8_t riderSetStateLevel(RiderRec* r, uint32_t level, uint8_t value)
{
    checkLevel(level);
    r->stateLevels[level] = value;
    for (uint32_t l = level; l < 4; l++) {
        if (l > level)
            r->stateLevels[l] = 0;
        r->levelTicks[l] = 0;
    }
    r->motionSpeed = 1.0f;
    r->motionFlags &= ~kRiderMotionSuspended;
    if (level == 0) {
        // the grind's mark ends with the grind, however it ends
        if (value != kRiderModeGrind && value != kRiderModeLip)
            r->flags &= ~kRiderFlagOnEdge;
        if (value == kRiderModeAir) {
            riderLatchDirection(r, 1);
            r->flags &= ~kRiderFlagWheelUp;
        } else if (value == kRiderModeRoll || value == kRiderModeManual || value == kRiderModeBail) {
            // These three modes end any trick, so its fields go back to none and the buffer
            // closes. The wheel-up bits are left alone because the air step sets them just before
            // it enters the manual.
            r->motionFlags &= ~(kRiderMotionMirror | kRiderMotionSuspended);
            riderLatchDirection(r, 0);
            r->trickKind    = 255;
            r->limbTrick    = -1;
            r->airSpinTotal = 0;
            r->trickStep    = 0;
            r->flags &= ~(kRiderFlagSpin | kRiderFlagLeftLip);
            r->motion2 = 4;
        }
    }
    // A change at level 2 or 3 happens within a trick and keeps its rotation. Entering the landing
    // mode keeps it as well, until the next change at level 0 or 1.
    if (level <= 1 && !(level == 0 && value == kRiderModeLanding)) {
        r->trickRotation = 0;
        r->flags &= ~(kRiderFlagMarker | kRiderFlagLimbTrick);
    }
    return value;
}

// Empties the buffer and drops both button waits; a non-zero argument then leaves it open for new
// codes.
void riderLatchDirection(RiderRec* r, int32_t on)
{
    const bool wasLatched = r->flags & kRiderFlagLatched;
    std::memset(r->directions, 0, sizeof r->directions);
    r->directionCount = 0;
    r->flags &= ~(kRiderFlagLatched | kRiderFlagWaitA | kRiderFlagWaitB);
    if (!on)
        return;
    r->flags |= kRiderFlagLatched;
    // Only a newly opened buffer is seeded with the held direction. If it was open already, as
    // after a trick's start, a stick still held must not count as a second input.
    if (wasLatched)
        return;
    if (const uint8_t code = riderStickDirection(r)) {
        r->directions[0]  = code;
        r->directionCount = 1;
    }
}

// Merges the four direction buttons with the stick, so button right plus stick up gives bits 9 and
// code 6. Opposite directions together give 0.
uint8_t riderStickDirection(const RiderRec* r)
{
    uint32_t bits = r->held & 0xF;
    if (r->stickA[1] < -0.5f)
        bits |= 1;
    if (r->stickA[1] > 0.5f)
        bits |= 2;
    if (r->stickA[0] < -0.5f)
        bits |= 4;
    if (r->stickA[0] > 0.5f)
        bits |= 8;
    return kDirectionCode[bits];
}

void riderAddScore(RiderRec* r, uint32_t point, float impact)
{
    // World up is negative y, so a positive value here means upside down. A head hit of 30 then
    // scores 30 * 2 * 6 / 12 = 30 when fully inverted, 5 when upright and 2 when limp.
    const float up = r->orientation.m[1][1];
    float       factor;
    if (r->flags & kRiderFlagLimp)
        factor = 0.5f;
    else if (point == kHeadPoint && up > 0.0f)
        factor = 1.0f + 5.0f * up;
    else
        factor = 1.0f;
    const float pointFactor = point < 15 ? kPointFactor[point] : 0.0f;
    r->impactPoints += truncPoints(impact * pointFactor * factor / 12.0f);
}

RiderRec* riderOfRig(const QoverRig* rig)
{
    // The null test matters: a record not yet built has a null rig and would otherwise match a
    // null argument.
    for (RiderRec& r : gPlayerRecsGroup)
        if (rig && r.riderRig == rig)
            return &r;
    return nullptr;
}

// The actors the application poses each action frame.
void riderCurrentActors(QActor** rider, QActor** bike)
{
    *rider = *bike = nullptr;
    if (gCurrentPlayer < 0 || gCurrentPlayer > 1)
        return;
    *rider = gPlayerRecsGroup[gCurrentPlayer].riderActor;
    *bike  = gPlayerRecsGroup[gCurrentPlayer].bikeActor;
}

void riderNop0() {}
void riderNop1() {}
void riderNop2() {}
