#pragma once
// The rider physics: seven states, each with up to six handlers in tables
// indexed by state, run once a tick for every active rider; the contact
// model; and the geometry the state handlers share.
#include <cstddef>
#include <cstdint>

#include "Qge/QgeMods/qmath.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqcollide.h"

struct RiderRec;

enum PhysState : uint8_t {
    kPhysRoll     = 0,
    kPhysAir      = 1,
    kPhysScripted = 2,
    kPhysGrindIn  = 3,
    kPhysGrind    = 4,
    kPhysStallIn  = 5,
    kPhysStall    = 6,
    kPhysNone     = 255,
};

// What the bike touches: a face for 0, 4-8, 10, 11, 13, 14; an edge for 1-3
// and 9; a prop for 12.
enum PhysContactKind : uint8_t {
    kPhysContactFace       = 0,
    kPhysContactPipeLip    = 1,
    kPhysContactLedgeLip   = 2,
    kPhysContactVertPipe   = 3,
    kPhysContactRampFirst  = 4,
    kPhysContactRampLast   = 8,
    kPhysContactGrindEdge  = 9,
    kPhysContactStallLevel = 10,
    kPhysContactStallTilt  = 11,
    kPhysContactProp       = 12,
    kPhysContactWater      = 13,
    kPhysContactDeepWater  = 14,
};

// Face tag classes (bits 12-15 of a face tag); 0 and 11-15 are plain terrain.
enum : uint32_t {
    kPhysTagPipeFirst = 1,
    kPhysTagPipeLast  = 3,
    kPhysTagRampFirst = 4,
    kPhysTagRampLast  = 8,
    kPhysTagProp      = 9,
    kPhysTagLaunch    = 10,
};

// Surface materials, the low four bits of a surface word.
enum : uint32_t {
    kPhysMaterialMask  = 0x0F,
    kPhysMaterialWater = 6,
    kPhysMaterialRumble = 11,
};

// Rider flag bits the physics owns or reads.
enum : uint32_t {
    kPhysFlagStance        = 1u << 3,
    kPhysFlagTrickHeld     = 1u << 8,
    kPhysFlagTurnTwo       = 1u << 11,
    kPhysFlagTurnEuler     = 1u << 12,
    kPhysFlagQuarterLaunch = 1u << 13,
    kPhysFlagPipeLip       = 1u << 14,
    kPhysFlagAirMark       = 1u << 15,
    kPhysFlagHardLanding   = 1u << 16,
    kPhysFlagGrindAsk      = 1u << 17,
    kPhysFlagBackwards     = 1u << 18,
    kPhysFlagGrindSide     = 1u << 19,
    kPhysFlagLift          = 3u << 20,
    kPhysFlagLevelGround   = 1u << 22,
    kPhysFlagHardImpact    = 1u << 23,
    kPhysFlagBackTakeoff   = 1u << 28,
};

// Bail reasons the physics writes on entering the scripted state.
enum : uint8_t {
    kPhysBailWall      = 0,
    kPhysBailBody      = 1,
    kPhysBailHard      = 2,
    kPhysBailSideways  = 4,
    kPhysBailSteep     = 5,
    kPhysBailTrick     = 7,
    kPhysBailTrickLate = 8,
    kPhysBailWater     = 9,
    kPhysBailSplash    = 10,
};

// A private copy of whichever record is the contact.
union PhysContactRecord {
    QBspFace face;
    QBspEdge edge;
    QBspProp prop;
};
union PhysContactRef {
    QBspFace* face;
    QBspEdge* edge;
    QBspProp* prop;
    void*     any;
};
static_assert(sizeof(PhysContactRef) == sizeof(void*));

struct PhysContactSnapshot {
    uint8_t           kind;
    PhysContactRef    contact;  // its own copy, or null
    PhysContactRecord copy;
};

struct PhysWheel {
    QVec3    hub;  // bike frame, from the hip centre
    float    radius;
    QVec3    velocity;
    float    speed;
    QVec3    rolling, normal, side;  // the ground frame
    uint8_t  contactState;           // 0 rolling, 1 skidding, 2 off the ground
    int16_t  spinAngle;
    int16_t  spinRate;               // per tick
    float    compression;
    float    suspensionVelocity;
    uint32_t material;
    uint8_t  impact;  // bit 0: hit a wall this tick
};

enum : uint8_t { kPhysWheelRolling = 0, kPhysWheelSkidding = 1, kPhysWheelOff = 2 };

// Tuning, shared by the state handlers.
extern const float  gPhysRollFriction[5];
extern const float  gPhysAirDrag;
extern const float  gPhysRollYawDamp;
extern const float  gPhysGrindYawDamp;
extern const float  gPhysGravity;
extern const float  gPhysRestSpeed;
extern const float  gPhysLeanSpeedMax;
extern const float  gPhysBailImpact;
extern const float  gPhysLandCrashSpeed;
extern const float  gPhysWheelSideSlip;
extern const float  gPhysRollSpinSpeed;
extern const float  gPhysAirSpeedCapGroup;
extern const float  gPhysPipeLaunchScale;
extern const float  gPhysGrindMinSpeed;
extern const float  gPhysAirProbe[3];
extern const int16_t gPhysWallAngle;
extern const int16_t gPhysSlopeAngle;
extern const int16_t gPhysMaxSlope;
extern const int16_t gPhysRailAngleLimitGroup;
extern const int16_t gPhysPipeAngleLimit;
extern const int16_t gPhysPipeTiltLimit;
extern const int32_t gPhysGrindInSteps;
extern const int32_t gPhysStallInSteps;
extern const int32_t gPhysAirTurnSteps;
extern const float  gPhysGrindInRadiusGroup;
extern const float  gPhysEdgeSearchRadius;
extern const float  gPhysGrindBalance;
extern const float  gPhysSuspGravityScale;
extern const float  gPhysRollSteer;
extern const float  gPhysUpBlend;
extern const float  gPhysLeanMax;
extern const float  gPhysLeanRange;
extern const QVec3  gPhysDown;

// Handlers by state. Exit's result is ignored; enter's is the state stored.
using PhysTransitionFn = uint8_t (*)(RiderRec* rider, uint8_t old, uint8_t now);
using PhysStepFn       = void (*)(RiderRec* rider);
constexpr int kPhysStateSlots = 8;
template <typename Fn>
struct PhysStateTable {
    Fn slot[kPhysStateSlots];  // empty slots do nothing
};
extern PhysStateTable<PhysTransitionFn> gPhysStateExit;
extern PhysStateTable<PhysTransitionFn> gPhysStateEnter;
extern PhysStateTable<PhysStepFn>       gPhysStateOrient;
extern PhysStateTable<PhysStepFn>       gPhysStateVelocity;
extern PhysStateTable<PhysStepFn>       gPhysStateMove;
extern PhysStateTable<PhysStepFn>       gPhysStateSyncGroup;

// The trick poses' masks by limb trick (the rider's trick pose).
constexpr int kPhysTrickPoses = 38;
extern const uint32_t gPhysTrickPoseMasks[kPhysTrickPoses];

// What lies under a point: the first surface of a vertical ray through the
// whole world, when it faces up.
struct PhysProbe {
    QVec3     point;
    QVec3     normal;
    float     planeDist;
    QBspFace  face;
    uint32_t  material;  // the surface word
    QBspProp* prop;
    uint32_t  flags;     // bit 0: a prop
};
enum : uint32_t { kPhysRespawnNoSearch = 1u << 0, kPhysRespawnHeight = 1u << 1 };

// The edges of the last grind-in search, for the debug drawing; null at the
// start of every tick.
extern QBspEdge** gPhysDebugEdges;

int32_t physUpdateRiders();  // the rider slots visited
uint8_t physSetState(RiderRec* rider, uint8_t state);
uint8_t physGetState(const RiderRec* rider);
float   physAddVelocity(RiderRec* rider, const QVec3* push);
void    physNop();

void physContactCopy(RiderRec* rider);
void physContactSnapshotFix(PhysContactSnapshot* snapshot);
int  physTakeContact(RiderRec* rider, const QCollideResult* hit);

// A copy in a static record, valid until the next search.
QBspEdge* physFindNearestTaggedEdge(uint32_t edgeId, const QVec3* point);
void      physClosestPointOnSegment(const int16_t* start, const int16_t* end, const int16_t* point, QVec3* out);
void      physClosestPointOnEdge(const QVec3* point, const QBspEdge* edge, QVec3* out);
// As the collision records keep planes: d = -(normal . vertex 0).
struct PhysPlane {
    QVec3 normal;
    float dist;
};
float     physPlaneDistance(const QVec3* point, const PhysPlane* plane);
int       physEdgeEqual(const QBspEdge* a, const QBspEdge* b);
void      physRelativeAngles(const QMatrix* a, const QMatrix* b, int32_t divisor, int16_t* out);
void      rotateInFrame(RiderRec* rider, const QMatrix* frame, const int16_t* euler);
void      physOrientToContact(RiderRec* rider);

// Vector helpers in single precision, in the order the handlers spell out.
float physDot(const QVec3& a, const QVec3& b);
QVec3 physCross(const QVec3& a, const QVec3& b);
QVec3 physUnit(const QVec3& v);  // zero stays zero
QVec3 physUnitOr(const QVec3& v, const QVec3& previous);  // a zero vector keeps the previous value
QVec3 physAdd(const QVec3& a, const QVec3& b);
QVec3 physSub(const QVec3& a, const QVec3& b);
QVec3 physScale(const QVec3& v, float k);
QVec3 physAddScaled(const QVec3& a, const QVec3& v, float k);  // a + v k
QVec3 physMean(const QVec3& a, const QVec3& b);
float physLength(const QVec3& v);

// Frames: rows forward, up, side.
QVec3 physRow(const QMatrix& m, int i);
void  physSetRow(QMatrix* m, int i, const QVec3& v);
void  physSetFrame(QMatrix* m, const QVec3& forward, const QVec3& up, const QVec3& side);
QVec3 physTransform(const QMatrix& m, const QVec3& v);  // M x v, the engine's point transform
// The frame turned about one of its own rows (0 forward, 1 up, 2 side), or by
// an Euler triple in its own axes.
void  physTurnFrame(QMatrix* m, int axis, int32_t angle);
void  physTurnEuler(QMatrix* m, const int16_t* euler);
// A vector turned about a unit axis, in the sense of the engine's rotations.
QVec3 physTurnVector(const QVec3& v, const QVec3& axis, int32_t angle);
int32_t physAngle(const QVec3& a, const QVec3& b);      // acos(a . b)
int32_t physAxisAngle(const QVec3& a, const QVec3& b);  // acos(|a . b|)
int32_t physTrunc(float v);                             // toward zero; out of range gives INT32_MIN

// The sound of a physics event: the player index rides in the code's top bits.
void physSound(const RiderRec* rider, int type, const QVec3* at, uint32_t code, int32_t volume);
[[noreturn]] void physFatal(const char* message);
void physFrameCheck(const QVec3& v, const char* what);  // fatal when v is all zeros
uint32_t physEdgeType(const QBspEdge* edge);            // the low byte of its flags
// A wheel's spin rate for a speed, negative when moving against its rolling direction.
int16_t physWheelSpin(float speed, const QVec3& rolling, const QVec3& velocity);
// The suspension moved by its velocity and held within the bike's limits.
void physClampSuspension(const RiderRec* rider, PhysWheel* wheel);
// A collision result's surface word: the material value of a level hit, the
// shape's surface byte of a prop hit.
uint32_t physSurfaceWord(const QCollideResult* hit);
// propTouch for the prop's game prop; a prop without one is an obstacle (1).
int32_t  physTouchProp(const RiderRec* rider, const QBspProp* prop);
// The fall into water of both states.
void     physEnterWater(RiderRec* rider, uint8_t bail, uint8_t kind);
// Crash: scripted state, the bail reason, the impact points, the struck prop signalled.
void     physCrash(RiderRec* rider, uint8_t bail, float impact, QBspProp* prop);

// Roll (the roll state's handlers and their steps).
void    vslphysUpdatePositionRoll(RiderRec* rider);
int     rollContact(RiderRec* rider, const QCollideResult* hit, QVec3* hubs, int wheel, float correction);
int     rollAcceptSlope(const RiderRec* rider, const QCollideResult* hit, int wheel, const QVec3* direction);
void    rollLaunch(RiderRec* rider, const QCollideResult* hit);
void    physOrientRoll(RiderRec* rider);
uint8_t physEnterRoll(RiderRec* rider, uint8_t old, uint8_t now);

// Air (take-off, flight, landing).
// The pipe plane of an edge: its side vector and plane distance, turned so
// that the point lies on its positive side.
void    physPipePlane(const QBspEdge* edge, const QVec3* point, QVec3* normal, float* distance);
void    physAlignToQuarterPipe(RiderRec* rider, const QBspEdge* edge, int32_t forced);
uint8_t physEnterAir(RiderRec* rider, uint8_t old, uint8_t now);
uint8_t physExitAir(RiderRec* rider, uint8_t old, uint8_t now);
void    physVelocityAir(RiderRec* rider);
void    physOrientAir(RiderRec* rider);
void    vslphysUpdatePositionAir(RiderRec* rider);
void    launchFromLip(RiderRec* rider, const QVec3* normal, float distance, float lipHeight, QVec3* out);
void    driftOffPipe(RiderRec* rider, const QBspEdge* edge, const QVec3* normal);
// Drifts off a pipe so far: what a run's log tells (the ride never reads it).
extern uint32_t gPhysPipeDrifts;
void    launchFromPipe(RiderRec* rider, const QVec3* normal);

// Respawn and the scripted state.
void      physRespawn(RiderRec* rider);
QBspFace* physFindRespawnFace(const QVec3* point, uint32_t flags);  // a copy in a static record, or null
int32_t   physProbeGround(const QVec3* point, PhysProbe* out);
uint8_t   physEnterScripted(RiderRec* rider, uint8_t old, uint8_t now);
void      physMoveScripted(RiderRec* rider);
uint8_t   physExitScripted(RiderRec* rider, uint8_t old, uint8_t now);
// The sound front's event entry as gameplay sends to it: the shell, the physics, the rigs' impacts,
// the props and the camera.
extern int (*gPhysSoundPlayAt)(int type, intptr_t a, int32_t b, int32_t c, int32_t e);
// The rider loop sound (4000) at the hip centre: the loop word, its level and pitch.
void      physLoopSound(const RiderRec* rider, uint32_t code, int32_t level, int32_t pitch);
int32_t   physWheelPitch(const RiderRec* rider);  // from the back wheel's spin rate, 0-127

// Poses and syncs: the actors placed, the limbs aimed, the loop sound kept.
void physSyncRoll(RiderRec* rider);
void physSyncGrind(RiderRec* rider);
void vslphysUpdatePose(RiderRec* rider);
void physPoseActorsRoll(RiderRec* rider);
void physPoseActorsGrind(RiderRec* rider);
void physUpdateLimbTargets(RiderRec* rider);
// HUD element 15's callbacks.
extern uint16_t gPhysHudText;  // 0xFFFF none
extern uint32_t gPhysHudDraws;
void physHudTextSet(int32_t on);
void physTick();
void physHudTextShow(int32_t shown);
// Debug drawing, off unless switched on.
extern int32_t  gPhysDebugDraw;
extern uint32_t gPhysDebugTextureGroup;  // the marker ring's material handle
void physRegisterDebugDraw();
void physDebugDraw();

// Grinds and stalls.
uint8_t   physEnterGrindIn(RiderRec* rider, uint8_t old, uint8_t now);
void      physVelocityGrindIn(RiderRec* rider);
void      physMoveGrindIn(RiderRec* rider);
uint8_t   physEnterGrind(RiderRec* rider, uint8_t old, uint8_t now);
void      physSnapToEdge(RiderRec* rider, const QBspEdge* edge);
void      physVelocityGrind(RiderRec* rider);
void      physOrientGrind(RiderRec* rider);
void      physMoveGrind(RiderRec* rider);
uint8_t   physEnterStall(RiderRec* rider, uint8_t old, uint8_t now);
uint8_t   physExitGrind(RiderRec* rider, uint8_t old, uint8_t now);
// A copy in a static record, valid until the next search; out is its closest point.
QBspEdge* physFindNearestEdge(RiderRec* rider, const QVec3* point, float radius, QVec3* out);
