#pragma once
// The rider record: the whole state of one rider and his bike during a
// level, two of them, rebuilt at every level start.
#include <cstddef>
#include <cstdint>

#include "com/action/phys.h"
#include "com/qge/qactor.h"
#include "com/qge/qmotion.h"
#include "com/qge/vsl/qoverlimb.h"
#include "com/qge/vsl/qoverrig.h"

constexpr int kRiderStats     = 7;
constexpr int kRiderComboMax  = 7;
constexpr int kRiderAreas     = 16;

enum RiderMode : uint8_t {
    kRiderModeRoll    = 0,
    kRiderModeAir     = 1,
    kRiderModeGrind   = 2,
    kRiderModeLip     = 3,
    kRiderModeManual  = 4,
    kRiderModeLanding = 5,
    kRiderModeBail    = 6,
};

// Stats: products of the rider's base values and the bike's factors.
enum : int {
    kRiderStatJump, kRiderStatSteer, kRiderStatAirSpin, kRiderStatSpeed,
    kRiderStatCrash, kRiderStatGrind, kRiderStatTrickSpeed,
};

// Rider flag bits read here (the physics' own in phys.h).
enum : uint32_t {
    kRiderFlagActive    = 1u << 0,
    kRiderFlagOnEdge    = 1u << 1,  // a grind or lip stall under way; the bail waits for its end
    kRiderFlagMarker    = 1u << 2,
    kRiderFlagLatched   = 1u << 4,
    kRiderFlagWaitA     = 1u << 5,
    kRiderFlagWaitB     = 1u << 6,
    kRiderFlagMotionEnd = 1u << 9,
    kRiderFlagLimbTrick = 1u << 10,
    kRiderFlagSpin      = 1u << 11,
    kRiderFlagWheelUp   = 3u << 20,
    kRiderFlagLimp      = 1u << 24,
    kRiderFlagLeftLip   = 1u << 27,
};

// Motion flag bits.
enum : uint32_t {
    kRiderMotionRestart   = 1u << 1,
    kRiderMotionClearRoot = 1u << 2,
    kRiderMotionMirror    = 1u << 3,
    kRiderMotionUpdating  = 1u << 7,
    kRiderMotionSuspended = 1u << 8,
    kRiderMotionBlend     = 1u << 9,
};

struct ComboEntry {
    uint8_t  flags;
    uint8_t  trick;
    uint8_t  modifier;
    uint8_t  repeats;
    uint8_t  halfTurns;
    uint8_t  flips;
    uint16_t holdTicks;
    uint16_t age;
    uint16_t score;
    float    length;
};
static_assert(sizeof(ComboEntry) == 16);
static_assert(offsetof(ComboEntry, holdTicks) == 6 && offsetof(ComboEntry, age) == 8);
static_assert(offsetof(ComboEntry, score) == 10 && offsetof(ComboEntry, length) == 12);

struct AreaStats {
    uint16_t tricks, modifiers, modifiedTricks, grinds, stalls, manuals, falls;
};
static_assert(sizeof(AreaStats) == 14);

struct JudgeRun {
    uint32_t score;
    uint8_t  judges[5];
    uint8_t  average;
    uint8_t  spare[2];
};
static_assert(sizeof(JudgeRun) == 12);

struct RiderRec {
    // identity: the level roller keeps a copy of these four bytes
    int16_t  rider;
    uint8_t  look;
    uint8_t  config;  // control configuration 0-2

    uint8_t  directionCount;  // 0-4, oldest first
    uint8_t  directions[4];

    // input of the tick; sticks are multiples of 1/127
    uint32_t held;
    uint32_t changed;
    float    stickA[2], stickB[2];
    float    prevStickA[2], prevStickB[2];

    uint32_t flags;
    uint8_t  player;
    uint8_t  stateLevels[4];
    uint16_t levelTicks[4];

    // trick working fields
    uint8_t  trickKind;   // 255 none
    int8_t   limbTrick;   // -1 none
    uint8_t  trickStep;
    uint8_t  impactCooldown;
    uint8_t  hudValue;  // the HUD's value holder shows it
    uint8_t  bailReason;
    uint8_t  propHitCooldown;  // ticks left before a vehicle sounds again
    int32_t  airSpinTotal;
    int32_t  trickRotation;

    // scoring
    int32_t    impactPoints;
    uint32_t   runScore;
    uint32_t   gameTotal;
    uint32_t   comboScore;
    uint32_t   roundTally;
    ComboEntry comboEntries[kRiderComboMax];
    uint8_t    comboState;
    uint8_t    comboCount;
    uint8_t    comboCountdown;
    uint8_t    trickRepeats[47][10];
    AreaStats  areaStats[kRiderAreas];
    AreaStats  runStats;
    float      lipValue;
    float      skidDistance;
    uint32_t   hintMask;
    uint32_t   unlockFlags;
    JudgeRun   judgeRuns[2];

    // physics
    uint8_t             physState;
    uint8_t             contactKind;
    int16_t             stepsLeft;
    QMatrix             orientation;  // rows forward, up, side
    QVec3               position;
    QVec3               riderOffset;
    float               height;
    float               balance;
    QVec3               velocity;
    QVec3               acceleration;
    QVec3               transitionStep;
    int16_t             spin[3];
    int16_t             noseAngle;
    float               speed;
    PhysContactRef      contact;
    PhysContactRecord   contactCopy;
    QVec3               snapPoint;
    QMatrix             targetOrientation;
    float               stats[kRiderStats];
    QMatrix             turnStart;
    int16_t             turnStep[3];
    QMatrix             turnFrame2;
    int16_t             turnStep2[3];
    PhysContactSnapshot takeoff;
    QVec3               takeoffPosition;
    PhysContactSnapshot landing;
    QVec3               airExitPosition;

    // actors and motions
    QActor*      riderActor;
    QoverRig*    riderRig;
    uint16_t     motion;
    QMotionStep* motionSample;  // null when the player gave none
    uint32_t     motionFlags;
    float        motionSpeed;
    uint16_t     motion2;
    QMotionStep* motionSample2;
    int16_t      blendFlags;
    float        blendWeight;
    float        limbBlend;
    QVec3        rootOffset;  // bike frame
    uint32_t     bikeModel;

    // bike and wheels
    QVec3     hipCentre;
    QMatrix   actorFrame;
    float     drive;
    float     brake;
    float     loadHeight;
    float     suspensionMass;
    float     suspensionRateDivisor;
    float     suspensionMin, suspensionMax;
    float     spring;
    float     damping[2];  // compressing, extending
    PhysWheel wheels[2];   // front, back

    QActor*    bikeActor;
    QoverRig*  bikeRig;
    QoverLimbs limbs;
};

static_assert(sizeof(RiderRec::trickRepeats) == 470);
static_assert(sizeof(RiderRec::areaStats) == 16 * 14);

// A replay snapshot holds the record beside the rider's actor, pose and rig
// images and 24 bytes of bike and pad fields, in 12,856 bytes.
constexpr size_t kRiderSnapshotBytes = 12856;
static_assert(sizeof(RiderRec) + sizeof(QActor) + sizeof(QActorPose) + sizeof(QoverRig) + 24 <= kRiderSnapshotBytes);

enum : int { kRiderFront = 0, kRiderBack = 1 };

extern RiderRec gPlayerRecsGroup[2];

// The stat bases, one row of seven per rider.
extern const float gRiderStatTable[12][kRiderStats];

RiderRec* riderCreate(int32_t player, int32_t rider, int32_t look, int32_t bike);  // null on failure
void      riderReset(int32_t player, int32_t shown);
uint8_t   riderGetStateLevel(const RiderRec* rider, uint32_t level);
uint8_t   riderSetStateLevel(RiderRec* rider, uint32_t level, uint8_t value);
void      riderLatchDirection(RiderRec* rider, int32_t on);
uint8_t   riderStickDirection(const RiderRec* rider);
void      riderAddScore(RiderRec* rider, uint32_t point, float impact);
RiderRec* riderOfRig(const QoverRig* rig);  // null when no rider has it
void      riderNop0();
void      riderNop1();
void      riderNop2();
