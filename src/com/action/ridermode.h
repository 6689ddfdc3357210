#pragma once
// The rider logic: each player's pad input into the rider record, and the
// mode machine that turns it into what the rider does: pedal, brake, hop,
// turn round, grind, stall, manual, spin and trick in the air, land and bail.
#include <cstdint>

#include "com/qge/qmotion.h"
#include "com/qge/vsl/qoverrig.h"

struct RiderRec;

constexpr int kRiderTrickKinds   = 47;
constexpr int kRiderLimbKinds    = 38;  // the second button's kinds, one combination column each
constexpr int kRiderCodes        = 9;   // direction codes 0 (none) to 8
constexpr int kRiderSignatures   = 4;
constexpr int kRiderMotionMax    = 238;

// Trick flag byte.
enum : uint8_t {
    kRiderTrickSpinMask = 0x07,  // spin class 1-5
    kRiderTrickHolds    = 0x08,  // holds while its button is held
};

#pragma pack(push, 1)
struct RiderSignature {
    uint8_t length;  // 0: an empty slot
    uint8_t codes[3];
    uint8_t kind;
    uint8_t limb;    // 255 none
};
#pragma pack(pop)
static_assert(sizeof(RiderSignature) * kRiderSignatures == 24);

// The trick set's tables (255 = none). Direction-code tables are indexed by
// the code itself, 0-8.
struct RiderTrickTables {
    uint8_t        firstSingle[kRiderCodes];
    uint8_t        firstPair[kRiderCodes][kRiderCodes];  // previous code, last code
    uint8_t        secondSingle[kRiderCodes];
    uint8_t        secondPair[kRiderCodes][kRiderCodes];
    uint8_t        trickFlags[kRiderTrickKinds];
    uint16_t       trickMotion[kRiderTrickKinds];  // start; hold + 1, end + 2
    uint8_t        combination[kRiderTrickKinds][kRiderLimbKinds];
    RiderSignature signatures[12][kRiderSignatures];
};
extern const RiderTrickTables gRiderTrickComboGroup;

// The level's motions by id (1-238; 0 none), filled from motion bank 0.
extern QMotion  gPhysMotionsGroup[kRiderMotionMax + 1];
extern uint32_t gPhysMotionCount;

using RiderStepFn = int32_t (*)(RiderRec* rider);  // 0 when the mode changed
extern RiderStepFn gRiderModeStep[7];

extern const float   gRiderHopSpeed;
extern const float   gRiderHopMargin;
extern const float   gRiderHopBoost;
extern const float   gRiderJumpPower;
extern const float   gRiderJumpBase;
extern const int32_t gRiderJumpFrames;
extern const float   gRiderLandGrip;
extern const float   gRiderSteerBase;
extern const float   gRiderSteerFalloff;
extern const float   gRiderAirTurnNudge;
extern const float   gRiderAirTurnStart;
extern const float   gRiderAirTurnMax;
extern const float   gRiderAirYawDamp;
extern const float   gRiderBikeSpinStep;
extern const float   gRiderBikeSpinMaxGroup[3];
extern const float   gRiderTrickSteer;

// A stick value as the records and the replays keep it: trunc(v x 127).
int8_t riderQuantise(float v);

void    riderReadPads();
int32_t riderUpdateAll();  // the riders stepped, at least 1
// Motion ids past the loaded motions give none.
QMotion riderMotion(uint32_t id);
void    riderSetMotion(RiderRec* rider, uint16_t id, int32_t restart);

void    steerYaw(RiderRec* rider);
void    airTurnHeld(RiderRec* rider);
void    airTurnFree(RiderRec* rider);
void    airSubRestart(RiderRec* rider);

int32_t riderStepRoll(RiderRec* rider);
int32_t riderStepAir(RiderRec* rider);
int32_t riderStepGrind(RiderRec* rider);
int32_t riderStepLip(RiderRec* rider);
int32_t riderStepManual(RiderRec* rider);
int32_t riderStepMode5(RiderRec* rider);
int32_t riderStepBail(RiderRec* rider);

// Trick kinds by the last buffered direction code, else the held direction:
// grind kinds 27-35, stall kinds, lip kinds 42 and 43 (255 none).
uint8_t riderGetTrickA(const RiderRec* rider);
uint8_t riderGetTrickB(const RiderRec* rider);
uint8_t riderGetTrickKind(const RiderRec* rider);
// The landing bits of a trick kind (the low three of its flag byte).
uint8_t riderTrickLandingBits(uint8_t kind);

void riderCollide(QoverRig* rig, uint32_t point, float impact, QoverRigHit* hit);
void guiPlayVelocitySound(QoverRig* rig, uint32_t point, float impact, QoverRigHit* hit);
