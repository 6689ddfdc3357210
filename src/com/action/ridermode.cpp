/*
 * Runs the riders' behaviour for one tick: riderReadPads copies the pads into the records, then
 * riderUpdateAll buffers directions, runs the step of the current mode and plays the chosen
 * motion. A step that returns 0 has changed the mode, and the new mode's step follows in the same
 * tick; any other result ends the loop. Most steps look at physState first and then use levels 1
 * and 2 to pick a phase. They leave drive, brake and spin in the record. Impacts come in
 * separately through riderCollide, which can mark the water contact that the bail step acts on.
 */
#include "com/action/ridermode.h"

#include <cmath>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/phys.h"
#include "com/action/prop.h"
#include "com/action/rider.h"
#include "com/action/fx.h"
#include "com/action/game.h"
#include "com/qge/LmIF/lmifqactor.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/qoverrag.h"
#include "com/qge/vsl/vslsound.h"

// Multiplied by the speed stat, this is the speed at which pedalling and crouching stop adding
// drive.
const float   gRiderHopSpeed         = 43.0f;
const float   gRiderHopMargin        = 2.4f;
const float   gRiderHopBoost         = 3.0f;
const float   gRiderJumpPower        = 21.0f;
const float   gRiderJumpBase         = 15.0f;
const int32_t gRiderJumpFrames       = 25;
// The brake strength while the stick is pulled back, whether the bike rolls forwards or backwards.
const float   gRiderLandGrip         = 0.1f;
const float   gRiderSteerBase        = 15.0f;
const float   gRiderSteerFalloff     = 0.15f;
const float   gRiderAirTurnNudge     = 0.2f;
const float   gRiderAirTurnStart     = 8.0f;
const float   gRiderAirTurnMax       = 12.0f;
// Not given: the rolling steer's damping, so that a free air turn settles
// as a rolling one does.
const float   gRiderAirYawDamp       = 0.35f;
const float   gRiderBikeSpinStep     = 3.0f;
const float   gRiderBikeSpinMaxGroup[3] = {3.0f, 6.0f, 12.0f};
const float   gRiderTrickSteer       = 1.5f;

const RiderTrickTables gRiderTrickComboGroup = {
#include "com/action/ridertricks.inc"
};

// Indexed by motion id. riderMotion refuses id 0, so entry 0 is not reachable through it.
QMotion  gPhysMotionsGroup[kRiderMotionMax + 1];
uint32_t gPhysMotionCount;

// Indexed by state level 0, in the order of RiderMode. A step returns 0 only after changing the
// mode; returning 0 without a change would make riderUpdateAll call it again and again.
RiderStepFn gRiderModeStep[7] = {riderStepRoll,   riderStepAir,   riderStepGrind, riderStepLip,
                                 riderStepManual, riderStepMode5, riderStepBail};

namespace {
// Angles count 65536 to the full turn, so this is the units per degree. The slope limit of 9102 is
// 50 degrees.
constexpr float   kDeg        = 182.04445f;
constexpr int32_t kSlopeLimit = 9102;
constexpr uint8_t kNone       = 255;

// Actions of the bindings.
enum : uint32_t {
    kActPedalStart = 0, kActPedal = 1, kActFirstTrick = 3, kActSecondTrick = 4, kActJumpButton = 5, kActJump = 6,
    kActGrind = 7, kActLip = 8, kActUp = 9, kActTurnLeft = 10, kActTurnRight = 11, kActBail = 16, kActBailToo = 17,
    kActLimp = 18, kActHold = 19,
};
enum : uint32_t { kPressed = 0, kHeld = 1, kReleased = 2 };

// These bits share the record's flag word with those of rider.h and of the physics, so a new one
// must be free in all three.
constexpr uint32_t kFlagPedal     = 1u << 3;
constexpr uint32_t kFlagOneTick   = 1u << 7;
constexpr uint32_t kFlagHeldTrick = 1u << 8;
constexpr uint32_t kFlagHolding   = 1u << 26;

// Motions by id.
enum : uint16_t {
    kMotStand = 2, kMotCoast = 5, kMotPedal = 8, kMotBrake = 10, kMotBraked = 11, kMotCrouch = 13,
    kMotCrouched = 14, kMotHop = 15, kMotBackwards = 17, kMotTurnRound = 18, kMotManual = 19,
    kMotManualHop = 20, kMotManualEnd = 21, kMotHardLanding = 22, kMotAir = 23, kMotAirIdle = 24,
};

// Indexed by direction code. Left and right share 41, the two upward diagonals 39 and the two
// downward ones 40; no direction gives 36.
const uint8_t kStallKinds[kRiderCodes] = {36, 41, 41, 37, 38, 39, 39, 40, 40};
// Rig points that sound on impact, their body part and the intensity the voice needs.
struct ImpactPoint {
    uint8_t point, part, voice;
};
// A point that is missing here makes no impact sound, though riderCollide still rumbles and scores
// for it.
const ImpactPoint kImpactPoints[] = {{1, 1, 1}, {2, 1, 1}, {5, 0, 2}, {6, 0, 2}, {11, 0, 2}, {12, 2, 2}, {13, 3, 1}};

// Rebuilds a pad state from the record, so every action test works on the quantised input stored
// for the tick and not on the live pad.
ContrlerState padOf(const RiderRec* r)
{
    ContrlerState s;
    s.held        = r->held;
    s.changed     = r->changed;
    s.sticks[0]   = r->stickA[0];
    s.sticks[1]   = r->stickA[1];
    s.sticks[2]   = r->stickB[0];
    s.sticks[3]   = r->stickB[1];
    s.previous[0] = r->prevStickA[0];
    s.previous[1] = r->prevStickA[1];
    s.previous[2] = r->prevStickB[0];
    s.previous[3] = r->prevStickB[1];
    return s;
}

bool act(const RiderRec* r, uint32_t action, uint32_t status)
{
    // A configuration number outside the bindings falls back to configuration 0.
    const ContrlerState s = padOf(r);
    return contrlerAction(r->config < kContrlerConfigs ? r->config : 0, &s, action, status) != 0;
}

int32_t trunc32(float v)
{
    // Out-of-range values and NaN give 0, because converting them to an integer would be
    // undefined.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return int32_t(v);
}

// Limits to the same size both ways. The limit itself must fit 16 bits, or the final cast would
// change the value.
int16_t clampAngle(int32_t v, int32_t limit)
{
    if (v > limit)
        v = limit;
    if (v < -limit)
        v = -limit;
    return int16_t(v);
}

uint8_t level(const RiderRec* r, uint32_t l) { return r->stateLevels[l]; }
void    setLevel(RiderRec* r, uint32_t l, uint8_t v) { riderSetStateLevel(r, l, v); }

// The 0 is handed on as the step's own result and makes riderUpdateAll run the new mode in this
// tick.
int32_t toMode(RiderRec* r, uint8_t mode)
{
    riderSetStateLevel(r, 0, mode);
    return 0;
}

int32_t toModeWithMotion(RiderRec* r, uint8_t mode, uint16_t motion)
{
    riderSetStateLevel(r, 0, mode);
    riderSetMotion(r, motion, 1);
    return 0;
}

// stepMotion sets this flag at the end of a tick, so it speaks of the previous tick. A sub-step
// that has just set a motion should not read it as news of that motion.
bool motionDone(const RiderRec* r) { return r->flags & kRiderFlagMotionEnd; }

// The slope of the bike: the angle between its up row and world up.
int32_t slope(const RiderRec* r)
{
    // World up is negative y, so the sign is turned: an upright bike gives 1 and an angle of 0,
    // one on its side gives a quarter turn.
    const float upY = -r->orientation.m[1][1];
    return int32_t(qmathAcos(upY));
}

// The last code of the buffer, else the held direction.
uint8_t lastCode(const RiderRec* r)
{
    // A code outside the tables becomes 0, so callers can use the result as an index unchecked.
    const uint8_t c = r->directionCount ? r->directions[r->directionCount - 1] : riderStickDirection(r);
    return c < kRiderCodes ? c : 0;
}

// Counts back from the newest code, which is 0. The caller must make sure that the buffer holds
// more than fromEnd codes.
uint8_t codeAt(const RiderRec* r, int fromEnd)
{
    const uint8_t c = r->directions[r->directionCount - 1 - fromEnd];
    return c < kRiderCodes ? c : 0;
}

uint8_t directionBits(float x, float y)
{
    uint8_t b = 0;
    if (y < -0.5f)
        b |= 1;
    if (y > 0.5f)
        b |= 2;
    if (x < -0.5f)
        b |= 4;
    if (x > 0.5f)
        b |= 8;
    return b;
}

// Must agree with the table in rider.cpp, since codes from both end up in the same buffer.
const uint8_t kCodeOfBits[16] = {0, 3, 4, 0, 1, 5, 7, 0, 2, 6, 8, 0, 0, 0, 0, 0};

void bufferDirections(RiderRec* r)
{
    if (!(r->flags & kRiderFlagLatched))
        return;
    const uint8_t stick = directionBits(r->stickA[0], r->stickA[1]);
    const uint8_t prev  = directionBits(r->prevStickA[0], r->prevStickA[1]);
    const uint8_t held  = uint8_t((r->held & 0xF) | stick);
    // Fresh are the directions that went down this tick and are still held. Releasing one adds
    // nothing, so easing a diagonal back to left does not enter left again.
    const uint8_t fresh = uint8_t(((r->changed & 0xF) | (stick & ~prev)) & held);
    const uint8_t code  = kCodeOfBits[held];
    if (fresh && code) {
        // With nothing held from before, this is a new input and is appended; a full buffer first
        // drops its oldest code.
        if (fresh == held) {
            if (r->directionCount >= 4) {
                for (int i = 0; i < 3; i++)
                    r->directions[i] = r->directions[i + 1];
                r->directionCount = 3;
            }
            r->directions[r->directionCount++] = code;
        } else if (r->directionCount == 0) {
            r->directions[0]  = code;
            r->directionCount = 1;
        } else {
            // A direction that joins one already held refines the last code instead of adding one:
            // left gives 1, and up pressed while left stays down turns that 1 into 5.
            r->directions[r->directionCount - 1] = code;
        }
    }
    if (r->directionCount > 4)
        QGE_FAIL("direction buffer out of range (post)\n");
}

// Only the downward side of y is tested, as larger y is lower, so height has no limit. Without
// loaded bounds the rider counts as inside.
bool outOfWorld(const RiderRec* r)
{
    const QrollerBounds* b = qrollerGetWorldBounds();
    if (!b)
        return false;
    const QVec3& p = r->position;
    return p.y > b->max.y + 100.0f || p.x < b->min.x - 100.0f || p.x > b->max.x + 100.0f ||
           p.z < b->min.z - 100.0f || p.z > b->max.z + 100.0f;
}

void stepMotion(RiderRec* r)
{
    // A suspended motion keeps its pose and also its end flag, so a sub-step waiting for the end
    // goes on waiting.
    if (r->motionFlags & kRiderMotionSuspended)
        return;
    QActor* actor = r->riderActor;
    r->motionFlags |= kRiderMotionUpdating;
    // Displacement is summed from the start of a motion, so a restart has to begin again from
    // zero.
    if (r->motionFlags & kRiderMotionRestart)
        r->rootOffset.x = r->rootOffset.z = 0.0f;
    QMotionStep* sample = nullptr;
    const QMotion m     = riderMotion(r->motion);
    if (actor && m) {
        if (r->motionFlags & kRiderMotionBlend) {
            const uint32_t flags[2] = {r->motionFlags, uint32_t(uint16_t(r->blendFlags))};
            const QMotion  m2       = riderMotion(r->motion2);
            if (m2)
                if (QMotionStep** both = qactorBlendMotions(actor, m, m2, flags, r->blendWeight))
                    sample = both[0];
        } else {
            sample = qactorPlayMotion(actor, m, r->motionSpeed, r->motionFlags);
        }
    }
    r->motionSample = sample;
    if (sample) {
        // Height is absolute and replaced each tick, whereas x and z are steps that add up.
        r->rootOffset.y = -qactorGetHeight(actor);
        r->rootOffset.x += sample->displacement.x;
        r->rootOffset.z += sample->displacement.z;
        // The restart request is dropped only once a sample was obtained. Bit 2 of the blend flags
        // is the same request for the second motion.
        r->motionFlags &= ~kRiderMotionRestart;
        r->blendFlags = int16_t(r->blendFlags & ~2);
        if (r->bikeActor)
            qactorCopySecondaryJoints(actor, r->bikeActor);
        r->flags &= ~kRiderFlagMotionEnd;
    } else {
        // A missing actor, an unknown motion id and a motion that has run out all come here, so
        // each counts as a finished motion and the sub-steps move on.
        r->flags |= kRiderFlagMotionEnd;
    }
    r->motionFlags &= ~kRiderMotionUpdating;
    if (actor) {
        qactorSyncPose(actor);
        if (actor->modelObj)
            qtwmatUpdate(actor->modelObj);
    }
}

void hopUp(RiderRec* r, int32_t ticks, const QVec3& along)
{
    // The push grows linearly with the ticks held, up to 25. With a jump stat of 1, no ticks give
    // 15, ten give 10 * 6 / 25 + 15 = 17.4 and 25 or more give 21.
    const int32_t n    = ticks < gRiderJumpFrames ? ticks : gRiderJumpFrames;
    const float   size = float(n) * (r->stats[kRiderStatJump] * gRiderJumpPower - gRiderJumpBase) / float(gRiderJumpFrames) +
                       gRiderJumpBase;
    const QVec3 push = physScale(along, size);
    physAddVelocity(r, &push);
}

const QVec3 kUp = {0.0f, -1.0f, 0.0f};

// Releasing the jump: the hop, into the air.
int32_t hop(RiderRec* r)
{
    // The crouch time sits in the level 1 counter and must be used before the mode change below
    // clears it.
    hopUp(r, r->levelTicks[1], kUp);
    const bool lip = r->contactKind == kPhysContactPipeLip || r->contactKind == kPhysContactVertPipe;
    // bit 6 is also the second button's wait: the hop sets it as the original did
    if (lip && r->stickA[1] < -0.5f && std::fabs(r->stickA[0]) <= 0.25f)
        r->flags |= kRiderFlagWaitB;
    // Has to come before the mode change: entering the air opens the direction buffer, which
    // clears bit 6 again, so the physics can see that bit only during this call.
    physSetState(r, kPhysAir);
    return toModeWithMotion(r, kRiderModeAir, kMotHop);
}

void crouchDrive(RiderRec* r, float factor)
{
    if (slope(r) < kSlopeLimit && r->speed < r->stats[kRiderStatSpeed] * gRiderHopSpeed)
        r->drive = r->stats[kRiderStatSpeed] * factor;
}

// Lets configurations 0 and 1 go on pedalling without the button. It stops 2.4 short of the
// drive's limit, so with a speed stat of 1 the pedals rest from 40.6 and not 43.
bool keepPedalling(const RiderRec* r)
{
    return r->config <= 1 && (r->flags & kFlagPedal) && !(r->flags & kPhysFlagLevelGround) &&
           r->stats[kRiderStatSpeed] * gRiderHopSpeed - gRiderHopMargin > r->speed;
}

// Negating the forward and side rows is a half-turn about the up row and keeps both frames
// right-handed or left-handed as they were. Spin about the up axis is the same seen from either
// end, so spin[1] stays.
void reverseBike(RiderRec* r)
{
    r->flags |= kFlagOneTick;
    for (QMatrix* m : {&r->orientation, &r->actorFrame})
        for (int row : {0, 2})
            for (int c = 0; c < 3; c++)
                m->m[row][c] = -m->m[row][c];
    r->spin[0] = int16_t(-r->spin[0]);
    r->spin[2] = int16_t(-r->spin[2]);
}

// Roll sub-steps: non-zero ends the tick's sub-steps.
int32_t rollCoast(RiderRec* r)
{
    // Grinding, crouching and braking need forward motion. Crouching is tested first, so it wins
    // when the stick is pulled back as well.
    if (r->speed > 0.0f) {
        if (r->contactKind >= kPhysContactPipeLip && r->contactKind <= kPhysContactVertPipe && act(r, kActGrind, kHeld))
            physSetState(r, kPhysGrind);
        if (act(r, kActJump, kHeld)) {
            setLevel(r, 1, 3);
            return 0;
        }
        if (r->stickA[1] > 0.95f && slope(r) < kSlopeLimit) {
            setLevel(r, 1, 2);
            return 0;
        }
    }
    const bool flat = slope(r) < kSlopeLimit;
    // Three ways lead to pedalling: the button held on ground under the slope limit, the automatic
    // pedalling while moving, or a fresh press at standstill, which works on a slope too.
    if ((flat && act(r, kActPedal, kHeld)) || (r->speed > 0.0f && keepPedalling(r)) ||
        (r->speed <= 0.0f && act(r, kActPedalStart, kPressed))) {
        r->flags |= kFlagPedal;
        setLevel(r, 1, 1);
        return 0;
    }
    const bool     still = r->speed <= 0.0f;
    const uint16_t idle  = still && flat ? kMotStand : kMotCoast;
    if (r->motion != idle)
        riderSetMotion(r, idle, 1);
    if (still) {
        r->brake         = 1.0f;
        // Counts standing ticks without sideways stick; the slightest steer starts it again. The
        // marker goes up on tick 901.
        r->levelTicks[1] = r->stickA[0] == 0.0f ? uint16_t(r->levelTicks[1] + 1) : 0;
        if (r->levelTicks[1] > 900)
            r->flags |= kRiderFlagMarker;
    }
    return 1;
}

int32_t rollPedal(RiderRec* r)
{
    // The tests run from strongest to weakest: a steep slope ends pedalling, then a crouch and
    // then a brake take over. Each returns 0, so the replacement runs in this same tick.
    if (slope(r) >= kSlopeLimit) {
        setLevel(r, 1, 0);
        return 0;
    }
    if (act(r, kActJump, kHeld)) {
        setLevel(r, 1, 3);
        return 0;
    }
    if (r->stickA[1] > 0.95f) {
        setLevel(r, 1, 2);
        return 0;
    }
    if (r->motion != kMotPedal || r->levelTicks[1] == 0)
        riderSetMotion(r, kMotPedal, 1);
    // Stops at the top instead of wrapping, because a count of 0 means that the motion has yet to
    // be started.
    if (r->levelTicks[1] < 0xFFFF)
        r->levelTicks[1]++;
    // The pedals keep pace with the bike but do not go below normal speed: 30 gives 1.5, and
    // anything up to 20 gives 1.
    r->motionSpeed = r->speed * 0.05f > 1.0f ? r->speed * 0.05f : 1.0f;
    if (motionDone(r)) {
        if (act(r, kActPedal, kHeld) || keepPedalling(r))
            riderSetMotion(r, kMotPedal, 1);
        else {
            // bit 3 stays: the coast pedals on again once the bike slows
            setLevel(r, 1, 0);
            return 0;
        }
    }
    if (r->speed < r->stats[kRiderStatSpeed] * gRiderHopSpeed)
        r->drive = r->stats[kRiderStatSpeed] * gRiderHopBoost;
    return 1;
}

int32_t rollBrake(RiderRec* r)
{
    if (r->stickA[1] <= 0.95f || slope(r) >= kSlopeLimit) {
        setLevel(r, 1, 0);
        return 0;
    }
    // The first tick starts the braking motion; once that has run out, the braked pose takes its
    // place and stays.
    if (r->levelTicks[1] == 0)
        riderSetMotion(r, kMotBrake, 1);
    else if (r->motion == kMotBrake && motionDone(r))
        riderSetMotion(r, kMotBraked, 1);
    if (r->levelTicks[1] < 0xFFFF)
        r->levelTicks[1]++;
    r->brake = gRiderLandGrip;
    return 1;
}

int32_t rollCrouch(RiderRec* r)
{
    // Testing for not held as well as for the release means that a missed release tick still ends
    // the crouch with a hop.
    if (act(r, kActJump, kReleased) || !act(r, kActJump, kHeld))
        return hop(r);
    if (r->levelTicks[1] == 0)
        riderSetMotion(r, kMotCrouch, 1);
    else if (r->motion == kMotCrouch && motionDone(r))
        riderSetMotion(r, kMotCrouched, 1);
    crouchDrive(r, 1.5f);
    // This count is the charge that hop turns into upward speed, so it runs on while the button is
    // down; hopUp applies the limit.
    r->levelTicks[1]++;
    return 1;
}

int32_t rollBackwards(RiderRec* r)
{
    // Level 2 splits rolling backwards in three: 0 is plain rolling, 1 the crouch before a hop, 2
    // the turn-round.
    const bool turning = level(r, 2) == 2;
    // A turn-round in progress is allowed to finish even if the backwards flag has dropped.
    if (!(r->flags & kPhysFlagBackwards) && !turning) {
        setLevel(r, 1, 0);
        return 0;
    }
    r->brake = r->stickA[1] > 0.95f && slope(r) < kSlopeLimit ? gRiderLandGrip : 0.01f;
    if (turning) {
        // The motion shows the half-turn and the frames still point the old way, so the bike is
        // reversed at the moment the motion ends.
        if (motionDone(r)) {
            r->flags &= ~kPhysFlagBackwards;
            reverseBike(r);
            setLevel(r, 1, 0);
            return 0;
        }
        return 1;
    }
    if (level(r, 2) == 1) {
        if (!act(r, kActJump, kHeld))
            return hop(r);
        if (r->motion == kMotCrouch && motionDone(r))
            riderSetMotion(r, kMotCrouched, 1);
        r->levelTicks[1]++;
        return 1;
    }
    if (r->motion != kMotBackwards)
        riderSetMotion(r, kMotBackwards, 1);
    if (act(r, kActUp, kPressed)) {
        setLevel(r, 2, 2);
        riderSetMotion(r, kMotTurnRound, 1);
        return 1;
    }
    if (act(r, kActJump, kHeld)) {
        // Setting level 2 leaves the level 1 counter alone, so the hop's charge has to be zeroed
        // by hand.
        r->levelTicks[1] = 0;
        setLevel(r, 2, 1);
        riderSetMotion(r, kMotCrouch, 1);
    }
    return 1;
}

int32_t rollDone(RiderRec*) { return 1; }

using SubFn = int32_t (*)(RiderRec*);
// Indexed by level 1; the numbers passed to setLevel in the roll sub-steps are places in this
// table.
const SubFn kRollSubs[6] = {rollCoast, rollPedal, rollBrake, rollCrouch, rollBackwards, rollDone};

// The table's length bounds both the index and the repeats. Six roll sub-steps allow at most seven
// runs a tick, so two that keep handing over to each other cannot hang the loop.
template <size_t N>
void runSubs(RiderRec* r, const SubFn (&subs)[N], uint8_t mode)
{
    // a sub-step that changes level 1 runs the next at once, as many as there are
    for (size_t guard = 0; guard <= N && level(r, 0) == mode; guard++) {
        const uint8_t l1 = level(r, 1);
        if (l1 >= N || subs[l1](r))
            return;
    }
}

// Air sub-steps.
void startTrickMotion(RiderRec* r, uint16_t id)
{
    riderSetMotion(r, id, 1);
    r->motionSpeed = r->stats[kRiderStatTrickSpeed];
}

int32_t airIdle(RiderRec* r)
{
    // Level 2 at 0 marks the entry, where all fields of the last trick are cleared. The motion id
    // is kept, so a hop or an edge exit plays to its end before the air idle takes over.
    if (level(r, 2) == 0) {
        r->airSpinTotal = 0;
        r->trickStep    = 0;
        r->motionFlags |= kRiderMotionRestart;
        r->trickKind = kNone;
        r->limbTrick = -1;
        r->flags &= ~kRiderFlagSpin;
        r->turnStep2[1] = 0;
        setLevel(r, 2, 1);
        return 1;
    }
    if (motionDone(r))
        riderSetMotion(r, kMotAirIdle, 1);
    return 1;
}

// Back to the air idle from its entry. A trick that ends in the air sets no
// mark: it stays the combo's entry until a button opens the next.
void airIdleAgain(RiderRec* r)
{
    // Writing level 1 zeroes level 2, which sends airIdle through its entry branch at once.
    setLevel(r, 1, 0);
    airIdle(r);
}

uint8_t firstButtonKind(RiderRec* r, uint8_t* limb)
{
    const RiderTrickTables& t = gRiderTrickComboGroup;
    *limb                     = kNone;
    // The signatures belong to the rider saved in the player's profile; the remainder keeps the
    // index within the twelve rows.
    const int rider = vslSaveProfiles[r->player & 1].rider % 12;
    for (const RiderSignature& s : t.signatures[rider]) {
        if (s.length == 0 || s.length > 3 || s.length > r->directionCount)
            continue;
        bool same = true;
        // Compares with the newest codes, oldest first. With 3, 4, 1 in the buffer, a signature of
        // 4, 1 matches from the second entry on. The first match in table order wins.
        for (int i = 0; i < s.length; i++)
            if (s.codes[i] != r->directions[r->directionCount - s.length + i])
                same = false;
        if (same && s.kind < kRiderTrickKinds) {
            *limb = s.limb;
            return s.kind;
        }
    }
    // Without a signature the last two codes choose the trick, older one first, and failing that a
    // single code or the held direction.
    if (r->directionCount >= 2)
        return t.firstPair[codeAt(r, 1)][codeAt(r, 0)];
    return t.firstSingle[lastCode(r)];
}

uint8_t secondButtonKind(const RiderRec* r)
{
    const RiderTrickTables& t = gRiderTrickComboGroup;
    if (r->directionCount >= 2)
        return t.secondPair[codeAt(r, 1)][codeAt(r, 0)];
    // Unlike the first button, an empty buffer does not fall back to the held direction; it uses
    // code 0.
    return t.secondSingle[r->directionCount ? codeAt(r, 0) : 0];
}

int32_t spinLimitDeg(uint8_t spinClass)
{
    // Indexed by spin class, in degrees. Classes 4 and 5 are the ones that airFirstTrick turns the
    // other way and more slowly.
    static const int32_t kLimits[6] = {0, 300, 660, 1020, 330, 690};
    return spinClass < 6 ? kLimits[spinClass] : 0;
}

// The pipe launch's half-turn counted as the previous trick's rotation ends.
void endContinuation(RiderRec* r)
{
    // Clearing the flag along with the steps left stops the launch's turn, so it cannot add to the
    // new trick's own.
    r->flags &= ~kPhysFlagTurnEuler;
    r->turnStep[0] = r->turnStep[1] = r->turnStep[2] = 0;
    r->stepsLeft = 0;
}

void noTrick(RiderRec* r)
{
    // Emptying the buffer too means that codes which led to no trick cannot join the next attempt.
    riderSetMotion(r, kMotAirIdle, 1);
    riderLatchDirection(r, 1);
    setLevel(r, 1, 0);
}

// A limb trick from the combination table for the second button's code.
void addLimbTrick(RiderRec* r)
{
    const uint8_t k = secondButtonKind(r);
    if (r->trickKind >= kRiderTrickKinds || k >= kRiderLimbKinds)
        return;
    // The row is the trick under way and the column the second button's result; 255 marks a pair
    // that has no combination.
    const uint8_t limb = gRiderTrickComboGroup.combination[r->trickKind][k];
    if (limb == kNone)
        return;
    r->limbTrick = int8_t(limb);
    r->limbBlend = 0.0f;
    r->flags |= kRiderFlagLimbTrick;
}

// A trick's phases at level 2: its start and hold motions, in which landing
// is a crash and the hold is counted, then its end motion, in which the next
// trick may start.
constexpr uint8_t kTrickUnder = 2, kTrickEnding = 3;

int32_t airFirstTrick(RiderRec* r)
{
    const RiderTrickTables& t = gRiderTrickComboGroup;
    // The flag is set only as a trick starts, so letting go ends the hold for good; pressing again
    // in mid-trick does not bring it back.
    if (!act(r, kActFirstTrick, kHeld))
        r->flags &= ~kFlagHeldTrick;
    if (level(r, 2) == 0) {
        uint8_t       limb;
        const uint8_t kind = firstButtonKind(r, &limb);
        // A kind without a loaded motion is refused here, as its trick would otherwise run through
        // its phases with nothing to show.
        if (kind >= kRiderTrickKinds || riderMotion(t.trickMotion[kind]) == nullptr) {
            noTrick(r);
            return 1;
        }
        r->trickKind = kind;
        setLevel(r, 2, kTrickUnder);  // first: setting a level puts the motion speed back to 1
        const uint8_t flags = t.trickFlags[kind];
        startTrickMotion(r, t.trickMotion[kind]);
        r->turnStart = r->orientation;
        if (flags & kRiderTrickSpinMask) {
            // the physics turns the bike by the second turn step in this frame while bit 11 is set
            r->flags |= kRiderFlagSpin;
            if (r->flags & kPhysFlagTurnEuler)
                endContinuation(r);
            r->turnFrame2   = r->orientation;
            r->turnStep2[0] = r->turnStep2[1] = r->turnStep2[2] = 0;
        }
        if ((flags & kRiderTrickHolds) && act(r, kActFirstTrick, kHeld))
            r->flags |= kFlagHeldTrick;
        else
            r->flags &= ~kFlagHeldTrick;
        riderLatchDirection(r, 1);
        r->motionSpeed = r->stats[kRiderStatTrickSpeed];
        if (limb != kNone) {
            r->limbTrick = int8_t(limb);
            r->limbBlend = 0.0f;
            r->flags |= kRiderFlagLimbTrick;
        }
        return 1;
    }
    // Brings the limb trick in over about five ticks instead of snapping the limbs into place.
    if (r->limbTrick >= 0 && r->limbBlend < 1.0f)
        r->limbBlend = r->limbBlend + 0.2f > 1.0f ? 1.0f : r->limbBlend + 0.2f;
    const uint8_t kind  = r->trickKind < kRiderTrickKinds ? r->trickKind : 0;
    const uint8_t flags = t.trickFlags[kind];
    const uint8_t spin  = flags & kRiderTrickSpinMask;
    // the spin stops the tick after its total is reached, so the physics turns the bike by all of it
    if (spin && (r->flags & kRiderFlagSpin) && std::abs(r->trickRotation) >= trunc32(float(spinLimitDeg(spin)) * kDeg)) {
        // Dropping the flag ends the rotation and leaves the motion playing, so a trick can finish
        // its animation after the turn is complete.
        r->flags &= ~kRiderFlagSpin;
        r->turnStep2[1] = 0;
    } else if (spin && (r->flags & kRiderFlagSpin)) {
        const bool  back = spin >= 4;
        const float k    = back ? 0.75f : 1.0f;
        const float step = r->stats[kRiderStatAirSpin] * gRiderBikeSpinStep * k * kDeg * (back ? -1.0f : 1.0f);
        const float max  = r->stats[kRiderStatAirSpin] * gRiderBikeSpinMaxGroup[2] * k * kDeg;
        // With a spin stat of 1, class 1 builds up as 546, 1092, 1638 and then 2184 a tick. Its
        // 300 degrees are 54613 units, passed on the 27th turning tick at 55692, and the 28th
        // stops it.
        const int32_t rate = clampAngle(int32_t(r->turnStep2[1]) + trunc32(step), trunc32(max));
        r->turnStep2[1]    = int16_t(rate);
        r->trickRotation += rate;
    }
    if ((act(r, kActSecondTrick, kPressed) && r->directionCount) || ((r->flags & kRiderFlagWaitB) && r->directionCount)) {
        r->flags &= ~kRiderFlagWaitB;
        addLimbTrick(r);
    } else if (act(r, kActSecondTrick, kPressed)) {
        // No direction yet, so the button waits. The level 3 counter restarts here and airTricks
        // ends the wait when it runs out.
        r->flags |= kRiderFlagWaitB;
        r->levelTicks[3] = 0;
    }
    const uint16_t base = t.trickMotion[kind];
    if (level(r, 2) == kTrickUnder && motionDone(r)) {
        // A trick owns three motions in a row: start, hold and end. The hold is started again
        // whenever it runs out while the button stays down; letting go leads to the end motion.
        if (r->flags & kFlagHeldTrick) {
            riderSetMotion(r, uint16_t(base + 1), 1);
        } else {
            riderSetMotion(r, uint16_t(base + 2), 1);
            setLevel(r, 2, kTrickEnding);
        }
    } else if (level(r, 2) == kTrickEnding && motionDone(r)) {
        airIdleAgain(r);
    }
    return 1;
}

int32_t airSecondTrick(RiderRec* r)
{
    const RiderTrickTables& t = gRiderTrickComboGroup;
    if (!act(r, kActSecondTrick, kHeld))
        r->flags &= ~kFlagHeldTrick;
    if (level(r, 2) == 0) {
        const uint8_t kind = secondButtonKind(r);
        if (kind >= kRiderLimbKinds || !riderMotion(28u + kind)) {
            noTrick(r);
            return 1;
        }
        r->limbTrick = int8_t(kind);
        setLevel(r, 2, kTrickUnder);
        startTrickMotion(r, uint16_t(28 + kind));
        r->trickStep = 0;
        if (act(r, kActSecondTrick, kHeld))
            r->flags |= kFlagHeldTrick;
        riderLatchDirection(r, 1);
        return 1;
    }
    const uint16_t base  = uint16_t(28 + (r->limbTrick >= 0 ? r->limbTrick : 0));
    const bool     holds = t.trickFlags[uint8_t(r->limbTrick) % kRiderTrickKinds] & kRiderTrickHolds;
    if (level(r, 2) == kTrickUnder && motionDone(r)) {
        if (r->flags & kFlagHeldTrick) {
            riderSetMotion(r, uint16_t(base + 1), 1);
            // Counts the finished rounds of a trick that can be held and stops at 255, where the
            // byte would wrap.
            if (holds && r->trickStep < 255)
                r->trickStep++;
        } else {
            riderSetMotion(r, uint16_t(base + 2), 1);
            setLevel(r, 2, kTrickEnding);
        }
    } else if (level(r, 2) == kTrickEnding && motionDone(r)) {
        // Level 1 goes back to idle without running airIdle now; its entry branch clears the trick
        // fields on the next tick.
        riderSetMotion(r, kMotAir, 1);
        setLevel(r, 1, 0);
    }
    return 1;
}

const SubFn kAirSubs[3] = {airIdle, airFirstTrick, airSecondTrick};

int handsHolding(QoverRig* rig)
{
    if (!rig)
        return 0;
    // The query takes no rig and answers for the selected one, so the selection must come first.
    qoverRigSelect(rig);
    return qoverRigHandsHolding();
}

// Tricks start on the buttons; a button with an empty buffer waits for a code.
void airTricks(RiderRec* r)
{
    constexpr uint32_t kWaits = kRiderFlagWaitA | kRiderFlagWaitB;
    const uint8_t      l1 = level(r, 1), l2 = level(r, 2);
    // A new trick may start from idle or during the end phase of another, where level 2 is 3.
    // During the start and hold phases the buttons are left to the trick's own sub-step.
    if (l1 == 0 || ((l1 == 1 || l1 == 2) && l2 > 2)) {
        const bool first = act(r, kActFirstTrick, kPressed), second = act(r, kActSecondTrick, kPressed);
        if (first || second) {
            if (r->directionCount) {
                // Clears the old trick and marks a new combo entry, but leaves the direction
                // buffer alone, as the new sub-step still has to read it.
                airSubRestart(r);
                setLevel(r, 1, first ? 1 : 2);
            } else {
                r->flags |= first ? kRiderFlagWaitA : kRiderFlagWaitB;
                r->levelTicks[3] = 0;
            }
            return;
        }
        // a code arriving while a button waits starts its trick
        if ((r->flags & kWaits) && r->directionCount) {
            // If both buttons wait, the first one gets the trick.
            const uint8_t sub = (r->flags & kRiderFlagWaitA) ? 1 : 2;
            r->flags &= ~kWaits;
            airSubRestart(r);
            setLevel(r, 1, sub);
            return;
        }
    }
    // seven ticks without a code end any wait, one for a limb trick during a trick too
    if ((r->flags & kWaits) && !r->directionCount && ++r->levelTicks[3] >= 7)
        r->flags &= ~kWaits;
}
}  // namespace

int8_t riderQuantise(float v)
{
    const float q = v * 127.0f;
    // the pads stay within [-1, 1]; anything else must not reach the conversion
    if (!(q > -127.0f))
        return -127;
    if (!(q < 127.0f))
        return 127;
    // Truncates toward zero, so 0.5 becomes 63 and reads back as about 0.496. A test for more than
    // 0.5 therefore needs at least 64 steps.
    return int8_t(q);
}

namespace {
float quantised(float v) { return float(riderQuantise(v)) / 127.0f; }
}  // namespace

void riderReadPads()
{
    // Pads are looked up through the player's profile, so player and pad numbers may differ. The
    // previous sticks get the same rounding, which keeps the comparison between two ticks exact.
    for (int32_t p = 0; p < gPlayerCount && p < 2; p++) {
        const ContrlerState& s = contrlerGet(vslSaveProfiles[p].padIndex)->state;
        RiderRec*            r = &gPlayerRecsGroup[p];
        r->held                = s.held;
        r->changed             = s.changed;
        r->stickA[0]           = quantised(s.sticks[0]);
        r->stickA[1]           = quantised(s.sticks[1]);
        r->stickB[0]           = quantised(s.sticks[2]);
        r->stickB[1]           = quantised(s.sticks[3]);
        r->prevStickA[0]       = quantised(s.previous[0]);
        r->prevStickA[1]       = quantised(s.previous[1]);
        r->prevStickB[0]       = quantised(s.previous[2]);
        r->prevStickB[1]       = quantised(s.previous[3]);
    }
}

// Any id outside the loaded range gives null, which stepMotion treats as a motion that has ended.
QMotion riderMotion(uint32_t id) { return id >= 1 && id <= gPhysMotionCount && id <= kRiderMotionMax ? gPhysMotionsGroup[id] : nullptr; }

// Only notes the choice; stepMotion plays it at the end of the tick, so the last call in a tick
// wins.
void riderSetMotion(RiderRec* r, uint16_t id, int32_t restart)
{
    r->motion = id;
    if (restart)
        r->motionFlags |= kRiderMotionRestart;
}

int32_t riderUpdateAll()
{
    // At least one record is looked at even when the player count is 0; the active flag then
    // decides.
    const int32_t n = gPlayerCount > 1 ? 2 : 1;
    for (int32_t i = 0; i < n; i++) {
        RiderRec* r = &gPlayerRecsGroup[i];
        if (!(r->flags & kRiderFlagActive))
            continue;
        bufferDirections(r);
        if (outOfWorld(r)) {
            physRespawn(r);
            riderSetStateLevel(r, 0, kRiderModeRoll);
        }
        // These marks last from one update to the next, so they are cleared before the steps can
        // set them again.
        r->flags &= ~(kFlagOneTick | kPhysFlagGrindAsk);
        // Drive and brake are built anew each tick; a sub-step that wants them must set them each
        // time it runs.
        r->drive = r->brake = 0.0f;
        for (;;) {
            const uint8_t mode = r->stateLevels[0];
            RiderStepFn   step = mode < 7 ? gRiderModeStep[mode] : nullptr;
            if (!step)
                QGE_FAIL("Invalid main update proc. (NULL)");
            if (step(r))
                break;
        }
        r->levelTicks[0]++;
        // Comes after the mode steps, so a motion chosen in this tick is sampled in this tick, and
        // its end flag is ready for the next.
        stepMotion(r);
        if (r->impactCooldown > 0)
            r->impactCooldown--;
    }
    return n;
}

void steerYaw(RiderRec* r)
{
    const float x = r->stickA[0];
    int32_t     y = r->spin[1];
    // With the stick centred the yaw decays, and anything under half a degree becomes 0 so that it
    // does not creep on.
    if (x == 0.0f) {
        y = trunc32(float(y) - gPhysRollYawDamp * float(y));
        if (y > -91 && y < 91)
            y = 0;
        r->spin[1] = int16_t(y);
        return;
    }
    const float s1 = r->stats[kRiderStatSteer];
    int32_t     limit;
    if (r->speed > 0.0f) {
        // Steering weakens with speed. With a steer stat of 1 and a speed of 20 the factor is 1 /
        // 4, so full stick may turn at most 3.75 degrees, 682 units, a tick; the floor of 0.05
        // keeps some steering at high speed.
        float o = s1 / (r->speed * gRiderSteerFalloff + 1.0f);
        if (o < 0.05f)
            o = 0.05f;
        limit = trunc32(gRiderSteerBase * std::fabs(x) * o * kDeg);
        y += trunc32(gPhysLeanRange * o * x * s1 * kDeg);
    } else {
        // A standing bike has a fixed limit of 6 degrees a tick and no loss with speed.
        limit = 1092;
        y += trunc32(s1 * 3.0f * x * kDeg);
    }
    r->spin[1] = clampAngle(y, limit);
}

void airTurnFree(RiderRec* r)
{
    const float   x     = r->stickA[0];
    const int32_t limit = trunc32(r->stats[kRiderStatAirSpin] * gRiderAirTurnMax * kDeg);
    int32_t       y     = r->spin[1];
    if (x != 0.0f) {
        // Turning on in the same direction grows by a quarter each tick: 36, 45, 56, up to the
        // limit. A change of direction starts again from the nudge of 0.2 degrees and does not
        // unwind the old turn first.
        if ((y > 0) == (x > 0.0f) && y != 0)
            y = clampAngle(trunc32(float(y) * 1.25f), limit);
        else
            y = trunc32(gRiderAirTurnNudge * kDeg * (x > 0.0f ? 1.0f : -1.0f));
    } else {
        y = trunc32(float(y) - gRiderAirYawDamp * float(y));
        if (y > -91 && y < 91)
            y = 0;
    }
    r->spin[1] = int16_t(y);
}

// riderStepAir calls this with exactly one turn button held, so not left means right. It starts at
// 8 degrees instead of a nudge: 1456, 1820, then 2184 as the limit with a spin stat of 1.
void airTurnHeld(RiderRec* r)
{
    const bool    left  = act(r, kActTurnLeft, kHeld);
    const int32_t limit = trunc32(r->stats[kRiderStatAirSpin] * gRiderAirTurnMax * kDeg);
    int32_t       y     = r->spin[1];
    if (y != 0 && (y < 0) == left)
        y = clampAngle(trunc32(float(y) * 1.25f), limit);
    else
        y = trunc32(gRiderAirTurnStart * kDeg * (left ? -1.0f : 1.0f));
    r->spin[1] = int16_t(y);
}

// A trick button's restart: the mark opens the combo's next entry.
void airSubRestart(RiderRec* r)
{
    r->flags |= kFlagOneTick;
    airIdleAgain(r);
}

int32_t riderStepRoll(RiderRec* r)
{
    switch (r->physState) {
    case kPhysAir:
        // The ground went away during a turn-round; the half-turn is completed now, since its
        // sub-step will not run again to do it.
        if (level(r, 1) == 4 && level(r, 2) == 2)
            reverseBike(r);
        return toModeWithMotion(r, kRiderModeAir, kMotAir);
    case kPhysScripted:
        return toMode(r, kRiderModeBail);
    case kPhysGrindIn:
        return toMode(r, kRiderModeGrind);
    case kPhysGrind:
        toMode(r, kRiderModeGrind);
        // The physics is on the edge already, so the approach phases are skipped. Those would have
        // picked the trick, which is why it is set here.
        setLevel(r, 2, 2);
        r->trickKind = riderGetTrickA(r);
        return 0;
    case kPhysStall:
        toMode(r, kRiderModeLip);
        setLevel(r, 2, 2);
        r->trickKind = riderGetTrickB(r);
        r->flags |= kFlagHeldTrick;
        return 0;
    default:
        break;
    }
    // once: setting the level again would clear the turn-round under way
    if ((r->flags & kPhysFlagBackwards) && level(r, 1) != 4)
        setLevel(r, 1, 4);
    steerYaw(r);
    if (act(r, kActGrind, kHeld))
        r->flags |= kPhysFlagGrindAsk;
    runSubs(r, kRollSubs, kRiderModeRoll);
    // A hop has moved the rider to the air mode by now; the 0 lets the air step run in the same
    // tick.
    return level(r, 0) == kRiderModeRoll;
}

int32_t riderStepAir(RiderRec* r)
{
    switch (r->physState) {
    case kPhysGrindIn:
        return toMode(r, kRiderModeGrind);
    case kPhysScripted:
        gameScoreJump(r->player, 0);
        return toMode(r, kRiderModeBail);
    case kPhysRoll: {
        gameScoreJump(r->player, 1);
        const uint8_t n = r->directionCount;
        if ((r->flags & kPhysFlagLevelGround) && n >= 2) {
            const uint8_t a = r->directions[n - 2], b = r->directions[n - 1];
            // Landing in a manual takes the same vertical direction twice in the buffer and the
            // stick still held that way. Down sets bit 20 and up bit 21, which the manual step
            // reads to tell the wheels apart.
            const uint32_t wheel = a == 4 && b == 4 && r->stickA[1] > 0.5f   ? 1u << 20
                                   : a == 3 && b == 3 && r->stickA[1] < -0.5f ? 1u << 21
                                                                              : 0;
            if (wheel) {
                r->flags |= wheel;
                riderSetStateLevel(r, 0, kRiderModeManual);
                r->flags |= kFlagOneTick;
                return 0;
            }
        }
        return toMode(r, kRiderModeLanding);
    }
    case kPhysAir:
        break;
    default:
        return 1;
    }
    if (act(r, kActBail, kPressed) || act(r, kActBailToo, kPressed)) {
        // The physics is told first; left in the air state, it would not agree with the bail mode
        // that follows.
        physSetState(r, kPhysScripted);
        r->bailReason = 11;
        return toMode(r, kRiderModeBail);
    }
    // 1: the turn
    const bool left = act(r, kActTurnLeft, kHeld), right = act(r, kActTurnRight, kHeld);
    // Both turn buttons together cancel out and leave the turn to the stick.
    if (left == right)
        airTurnFree(r);
    else
        airTurnHeld(r);
    // a pipe launch's half-turn counts instead while it turns at least as fast
    int32_t yaw = r->spin[1];
    if (r->flags & kPhysFlagTurnEuler) {
        // The launch's turn counts toward the spin total while it is at least as fast as the
        // rider's own; a faster yaw from the rider ends it.
        const int32_t turning = r->stepsLeft != 0 ? r->turnStep[1] : 0;
        if (std::abs(turning) >= std::abs(yaw))
            yaw = turning;
        else
            endContinuation(r);
    }
    r->airSpinTotal += yaw;
    // 2: the nose
    int32_t nose = r->noseAngle / 2;
    // The angle halves each tick and drops to 0 under half a degree, so the nose levels itself.
    // Against that, the steps below settle: holding down from level flight goes 728, 1092, 1274
    // and ends near 1455, about 8 degrees.
    if (nose > -91 && nose < 91)
        nose = 0;
    const uint8_t n = r->directionCount;
    if (n >= 2 && std::fabs(r->stickA[1]) > 0.5f) {
        const uint8_t a = r->directions[n - 2], b = r->directions[n - 1];
        if (a == 3 && b == 3 && r->stickA[1] < -0.5f)
            nose = nose - 455 < -6371 ? -6371 : nose - 455;
        else if (a == 4 && b == 4 && r->stickA[1] > 0.5f)
            nose = nose + 728 > 6371 ? 6371 : nose + 728;
    }
    r->noseAngle = int16_t(nose);
    // 3: tricks and the asks for a grind or a stall
    airTricks(r);
    // Level 2 is still 0 on the first tick in the air and on the tick a trick starts, so no grind
    // can begin there.
    if (act(r, kActGrind, kHeld) && level(r, 2) != 0) {
        // The physics answers with the state it really took, which may be a stall instead of the
        // grind asked for.
        const uint8_t got = physSetState(r, kPhysGrindIn);
        if (got == kPhysStallIn) {
            toMode(r, kRiderModeLip);
            r->trickKind = riderGetTrickB(r);
            return 0;
        }
        if (got == kPhysGrindIn)
            return toMode(r, kRiderModeGrind);
    }
    if (act(r, kActLip, kPressed)) {
        const uint8_t kind = riderGetTrickKind(r);
        if (kind != kNone) {
            if (physSetState(r, kPhysStallIn) == kPhysStallIn) {
                toMode(r, kRiderModeLip);
                // Must be set here, as the lip's entry phase does not choose a trick the way the
                // grind's does.
                r->trickKind = kind;
                return 0;
            }
            // The physics refused the stall, so the buffer is emptied.
            riderLatchDirection(r, 1);
        }
    }
    runSubs(r, kAirSubs, kRiderModeAir);
    return level(r, 0) == kRiderModeAir;
}

namespace {
// The balance: the stick (its y for kinds 39-41) steers the trick rotation
// by the sign of the contact direction along the bike.
void edgeBalance(RiderRec* r)
{
    const float v    = r->trickKind >= 39 && r->trickKind <= 41 ? r->stickA[1] : r->stickA[0];
    QVec3       dir  = {0, 0, 0};
    // The edge pointer is followed only for a contact that has one of these kinds; otherwise the
    // direction stays zero, and the sign below comes out positive.
    if (r->contact.any && (r->contactKind == kPhysContactGrindEdge || (r->contactKind >= 1 && r->contactKind <= 3))) {
        const QBspEdge* e = r->contact.edge;
        dir               = {float(e->end[0] - e->start[0]), float(e->end[1] - e->start[1]), float(e->end[2] - e->start[2])};
    }
    // The stick keeps its sense for the rider whichever way the edge runs. Full stick adds 273
    // units, 1.5 degrees, a tick.
    const float sign = physDot(dir, physRow(r->orientation, 0)) < 0.0f ? -1.0f : 1.0f;
    r->trickRotation += trunc32(v * gRiderTrickSteer * kDeg * sign);
}

uint16_t edgeMotion(const RiderRec* r, int n)
{
    // Each kind has three motions in a row: n is 106 for getting on, 107 for staying and 108 for
    // leaving. Kind 27 thus uses 187 to 189.
    return uint16_t((r->trickKind < kRiderTrickKinds ? r->trickKind : 0) * 3 + n);
}

int32_t popOff(RiderRec* r)
{
    // Pushes along the bike's own up row, not world up, so a tilted bike leaves the edge at its
    // tilt. The charge is read before the mode change clears it.
    hopUp(r, r->levelTicks[2], physRow(r->orientation, 1));
    physSetState(r, kPhysAir);
    const uint16_t m = edgeMotion(r, 108);
    toModeWithMotion(r, kRiderModeAir, m);
    r->flags |= kRiderFlagLeftLip;
    return 0;
}

int32_t edgeSub(RiderRec* r, bool lip)
{
    // Level 2 runs 0 for the entry, 1 for the approach, 2 for the arrival, 3 for riding the edge
    // and 4 for a jump being prepared.
    switch (level(r, 2)) {
    case 0:
        if (!lip)
            r->trickKind = riderGetTrickA(r);
        r->flags |= kRiderFlagOnEdge | kFlagOneTick;
        riderSetMotion(r, edgeMotion(r, 106), 1);
        setLevel(r, 2, 1);
        // Fits the motion to the approach: 16 steps left play it at 0.5 and 4 at 2. It follows
        // setLevel, which would put the speed back to 1.
        r->motionSpeed = r->stepsLeft > 0 ? 8.0f / float(r->stepsLeft) : 1.0f;
        riderLatchDirection(r, 0);
        return 1;
    case 1:
        if (r->physState == kPhysGrind || r->physState == kPhysStall)
            setLevel(r, 2, 2);
        return 1;
    case 2:
        riderSetMotion(r, edgeMotion(r, 107), 1);
        r->motion2     = r->motion;
        r->blendWeight = 1.0f;
        gameScoreJump(r->player, 1);
        setLevel(r, 2, 3);
        return 1;
    default:
        break;
    }
    if (lip) {
        // A stall lasts at least four ticks before it can end. Entering phase 4 zeroes the counter
        // and nothing raises it afterwards, so the push off a lip is the base one of 15.
        if (level(r, 2) == 3 && ++r->levelTicks[2] >= 4)
            setLevel(r, 2, 4);
        // the lip's "held" binding always holds; its button's own held test is
        // the jump button's, the same in every configuration
        if (level(r, 2) == 4 && !act(r, kActJumpButton, kHeld))
            return popOff(r);
    } else {
        if (level(r, 2) == 3 && act(r, kActJump, kHeld))
            setLevel(r, 2, 4);
        else if (level(r, 2) == 4) {
            if (!act(r, kActJump, kHeld))
                return popOff(r);
            // On a grind the jump does charge: the ticks held here go to popOff.
            r->levelTicks[2]++;
        }
    }
    edgeBalance(r);
    return 1;
}

int32_t stepEdge(RiderRec* r, bool lip)
{
    switch (r->physState) {
    case kPhysScripted:
        return toMode(r, kRiderModeBail);
    case kPhysAir:
        // The physics left the edge by itself, so the exit motion plays without a push.
        toModeWithMotion(r, kRiderModeAir, edgeMotion(r, 108));
        r->flags |= kRiderFlagLeftLip;
        return 0;
    case kPhysRoll:
        return toMode(r, kRiderModeRoll);
    default:
        break;
    }
    const uint8_t mode = level(r, 0);
    // edgeSub returns 0 only through popOff, which leaves the mode, so this loop cannot run on.
    while (level(r, 0) == mode)
        if (edgeSub(r, lip))
            break;
    return level(r, 0) == mode;
}
}  // namespace

int32_t riderStepGrind(RiderRec* r) { return stepEdge(r, false); }
int32_t riderStepLip(RiderRec* r) { return stepEdge(r, true); }

int32_t riderStepManual(RiderRec* r)
{
    if (r->physState == kPhysScripted)
        return toMode(r, kRiderModeBail);
    if (r->physState == kPhysAir) {
        toModeWithMotion(r, kRiderModeAir, kMotManualEnd);
        r->flags |= kRiderFlagLeftLip;
        return 0;
    }
    if (!(r->flags & kPhysFlagLevelGround))
        return toMode(r, kRiderModeRoll);
    steerYaw(r);
    const bool front = r->flags & (1u << 20);
    const uint8_t l2 = level(r, 2);
    // The stick tips the bike by up to 2.5 degrees while it balances; once a jump is being
    // prepared the angle is frozen.
    if (l2 <= 1)
        r->noseAngle = int16_t(trunc32(r->stickA[1] * 2.5f * kDeg));
    const PhysWheel& w = r->wheels[front ? kRiderFront : kRiderBack];  // the lifted one coming down
    // The raised wheel touching the ground ends the manual. Phase 3 then waits for the closing
    // motion, and excluding it here keeps that motion from restarting each tick.
    if (l2 != 3 && w.contactState != kPhysWheelOff && w.compression < 1.0f) {
        riderSetMotion(r, kMotManualEnd, 1);
        r->flags &= ~kRiderFlagWheelUp;
        setLevel(r, 2, 3);
        return 1;
    }
    if (l2 == 3) {
        if (motionDone(r))
            return toMode(r, kRiderModeRoll);
        return 1;
    }
    if (l2 == 0) {
        riderSetMotion(r, r->motion == kMotHop ? kMotManualHop : kMotManual, 1);
        setLevel(r, 2, 1);
    }
    r->trickKind = front ? 44 : 45;
    // In this mode the field counts ticks and not an angle.
    r->trickRotation++;
    r->brake = 0.002f;
    // Letting go of the jump hops along world up, with the charge gathered in the level 2 counter.
    if (level(r, 2) == 2 && !act(r, kActJump, kHeld)) {
        hopUp(r, r->levelTicks[2], kUp);
        physSetState(r, kPhysAir);
        toModeWithMotion(r, kRiderModeAir, kMotHop);
        return 0;
    }
    if (level(r, 2) == 1 && act(r, kActJump, kHeld))
        setLevel(r, 2, 2);
    else if (level(r, 2) == 2)
        r->levelTicks[2]++;
    return 1;
}

int32_t riderStepMode5(RiderRec* r)
{
    if (r->physState == kPhysScripted)
        return toMode(r, kRiderModeBail);
    if (r->physState == kPhysAir)
        return toModeWithMotion(r, kRiderModeAir, kMotAir);
    steerYaw(r);
    // The first tick picks the motion, the next seven are counted, and the one after goes back to
    // rolling in the same tick.
    if (level(r, 1) == 0) {
        riderSetMotion(r, (r->flags & kPhysFlagHardLanding) ? kMotHardLanding : kMotCoast, 1);
        setLevel(r, 1, 1);
        return 1;
    }
    if (r->levelTicks[1] >= 7)
        return toMode(r, kRiderModeRoll);
    r->levelTicks[1]++;
    return 1;
}

int32_t riderStepBail(RiderRec* r)
{
    QoverRig* rig = r->riderRig;
    // Level 1 is the phase: 0 lets go of the bike, 1 falls, 2 holds on, 3 waits to respawn, 4
    // splashes and 5 stays hidden after the splash.
    switch (level(r, 1)) {
    case 0:
        if (rig)
            qoverRigReleaseHands(rig);
        // limp and holding on belong to one bail
        r->flags &= ~(kRiderFlagLimp | kFlagHolding);
        setLevel(r, 1, 1);
        return 1;
    case 1:
    case 2: {
        if (rig) {
            // The requests are withdrawn each tick, so limpness, pitch and yaw last only while the
            // input below renews them.
            qoverRigEndLimp(rig);
            qoverRigEndStiff(rig);
            qoverRigClearPitch(rig);
            qoverRigClearYaw(rig);
        }
        if (r->contactKind == kPhysContactWater) {
            setLevel(r, 1, 4);
            return 1;
        }
        if (level(r, 1) == 1) {
            if (r->height > 100.0f) {
                // Limp and holding on exclude each other. Once the limp flag is set it stays for
                // the whole bail, blocks the hold and halves the impact points.
                if (act(r, kActLimp, kHeld) && !(r->flags & kFlagHolding)) {
                    if (rig)
                        qoverRigGoLimp(rig);
                    r->flags |= kRiderFlagLimp;
                }
                if (rig && std::fabs(r->stickA[1]) > 0.5f)
                    qoverRigRequestPitch(rig, r->riderActor, int16_t(trunc32(r->stickA[1] * -10.0f * kDeg)));
                if (rig && r->stickA[0] != 0.0f)
                    qoverRigRequestYaw(rig, r->riderActor, int16_t(trunc32(r->stickA[0] * 10.0f * kDeg)));
            }
            if (!(r->flags & kRiderFlagLimp)) {
                if (act(r, kActHold, kHeld)) {
                    if (rig)
                        qoverRigEase(rig);
                    r->flags |= kFlagHolding;
                    if (handsHolding(rig)) {
                        // The total time in level 0 runs on, so a grip stretches the whole bail
                        // from 151 to 301 ticks instead of starting it afresh.
                        setLevel(r, 1, 2);
                        return 1;
                    }
                } else if (r->flags & kFlagHolding) {
                    if (rig)
                        qoverRigReleaseHands(rig);
                    r->flags &= ~kFlagHolding;
                }
            }
        } else if (!(act(r, kActHold, kHeld) && handsHolding(rig))) {
            if (rig)
                qoverRigReleaseHands(rig);
            setLevel(r, 1, 1);
            // Losing the grip does start the time again, which gives the new fall its full 151
            // ticks.
            r->levelTicks[0] = 0;
            return 1;
        }
        // the slow ticks ride in the level-2 counter
        r->levelTicks[2] = r->speed < 3.0f ? uint16_t(r->levelTicks[2] + 1) : 0;
        // The bail ends on time or once the speed has stayed under 3 for 16 ticks in a row; one
        // faster tick resets that count.
        const uint16_t limit = level(r, 1) == 2 ? 301 : 151;
        if (r->levelTicks[0] >= limit || r->levelTicks[2] >= 16)
            setLevel(r, 1, 3);
        return 1;
    }
    case 3:
        // The respawn is held back while either mark is still set.
        if (r->flags & (kRiderFlagOnEdge | kRiderFlagMarker))
            return 1;
        if (rig) {
            qoverRigClearPitch(rig);
            qoverRigClearYaw(rig);
        }
        r->motionFlags |= kRiderMotionUpdating;
        physRespawn(r);
        return toMode(r, kRiderModeRoll);
    case 4: {
        fxWaterSplash(nullptr, &r->position);
        QVec3 at = r->position;
        // a level sound played once, as the props' breaking one
        gPhysSoundPlayAt(4002, reinterpret_cast<intptr_t>(&at), 3, 0, 127);
        for (QActor* a : {r->riderActor, r->bikeActor})
            if (a)
                qactorHide(a);
        setLevel(r, 1, 5);
        return 1;
    }
    case 5:
        // Rider and bike stay hidden while 60 ticks are counted, then are shown and respawned.
        // Setting phase 5 had zeroed this counter.
        if (r->levelTicks[1] < 60) {
            r->levelTicks[1]++;
            return 1;
        }
        for (QActor* a : {r->riderActor, r->bikeActor})
            if (a)
                qactorShow(a);
        physRespawn(r);
        return toMode(r, kRiderModeRoll);
    default:
        return 1;
    }
}

// Grind kinds are 27 to 35, one for each direction code. Stalls begin at 36, and the lip button's
// own two are 42 and 43.
uint8_t riderGetTrickA(const RiderRec* r) { return uint8_t(27 + lastCode(r)); }
uint8_t riderGetTrickB(const RiderRec* r) { return kStallKinds[lastCode(r)]; }

uint8_t riderGetTrickKind(const RiderRec* r)
{
    const uint8_t code = lastCode(r);
    // Only plain left or right names a trick; anything else gives 255, and riderStepAir then
    // leaves the lip request alone.
    return code == 1 ? 42 : code == 2 ? 43 : kNone;
}

uint8_t riderTrickLandingBits(uint8_t kind)
{
    return kind < kRiderTrickKinds ? gRiderTrickComboGroup.trickFlags[kind] & kRiderTrickSpinMask : 0;
}

void riderCollide(QoverRig* rig, uint32_t point, float v, QoverRigHit* hit)
{
    if (v <= 0.0f)
        return;
    RiderRec* r = riderOfRig(rig);
    if (!r)
        QGE_FAIL("Couldn't associate rider with dynamic collision structure");
    uint32_t material = 0;
    uint32_t tag      = 0;
    // the sparks fly with the point, and with the prop it struck
    QVec3 velocity = point < rig->pointCount && point < kQoverRigPoints ? rig->points[point].vel : QVec3{0, 0, 0};
    // Only a hit on the world has a tag, with the material in its low part; a prop's material
    // comes from its shape. The tag stays 0 for props, so the depth test below treats them as
    // plain.
    if (hit && hit->kind == 1 && hit->material) {
        tag      = *hit->material;
        material = tag & kPhysMaterialMask;
    } else if (hit && hit->kind == 2 && hit->prop) {
        if (const QBspShape* shape = qbspGetShape(hit->prop->treeIndex))
            material = shape->surface & kPhysMaterialMask;
        if (const PropRecord* moving = static_cast<const PropRecord*>(hit->prop->gameProp))
            velocity = physAdd(velocity, moving->velocity);
    }
    const bool sparks = material == 5 || material == 9 || material == 10;
    // Only point 0 reports water. The bail step compares with the plain water kind, so a deep
    // contact does not start its splash.
    if (material == kPhysMaterialWater && point == 0)
        r->contactKind = ((tag >> 19) & 3) == 2 ? kPhysContactDeepWater : kPhysContactWater;
    QVec3 at = hit ? hit->contact : r->position;
    if (v > 5.0f) {
        const int intensity = v < 10.0f ? 0 : v < 25.0f ? 1 : v < 50.0f ? 2 : 3;
        for (const ImpactPoint& p : kImpactPoints) {
            if (p.point != point)
                continue;
            QVec3 where = at;
            gPhysSoundPlayAt(3005, reinterpret_cast<intptr_t>(&where), p.part, intensity, 0);
            // The second sound needs the point's own minimum intensity and is then silent for 45
            // updates, however many points hit meanwhile.
            if (r->impactCooldown == 0 && intensity >= p.voice) {
                where = at;
                gPhysSoundPlayAt(3006, reinterpret_cast<intptr_t>(&where), p.part, intensity, 0);
                r->impactCooldown = 45;
            }
        }
        // Reaches full strength near 32: an impact of 30 gives 240, one of 32 is cut to 255.
        const float strength = v * 8.0f;
        contrlerRumble(r->player, 0, strength > 255.0f ? 255 : trunc32(strength));
        if (v > 20.0f && sparks)
            fxImpactSparks(&at, &velocity);
        if (v > 30.0f)
            fxBurst();
    }
    // Scoring lies outside the threshold above, so impacts of 5 or less still count, though
    // truncation often leaves them at 0.
    riderAddScore(r, point, v);
}

void guiPlayVelocitySound(QoverRig*, uint32_t point, float v, QoverRigHit* hit)
{
    // Written as not greater, so that NaN is turned away too.
    if (point != 0 || !(v > 10.0f) || !hit)
        return;
    QVec3         at     = hit->contact;
    // An impact of 15 gives a volume of 90; from about 21.2 on it stays at 127.
    const float   volume = v * 6.0f;
    gPhysSoundPlayAt(3004, reinterpret_cast<intptr_t>(&at), 0, volume > 127.0f ? 127 : trunc32(volume), 0);
}
