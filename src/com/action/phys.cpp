/*
 * Moves each active rider one tick forward by running the orient, velocity, move and sync handlers
 * that its state selects from the tables. Each stage reads the state afresh, so a change made
 * during the move already decides which sync runs. physSetState makes the changes, calling the old
 * state's exit and the new state's enter. The rider record carries everything from stage to stage,
 * which makes the order of the stages part of the behaviour.
 */
#include "com/action/phys.h"

#include <cmath>

#include "com/action/comdata.h"
#include "com/action/rider.h"

const float   gPhysRollFriction[5]    = {0.0015f, 0.0085f, 0.0015f, 0.019f, 0.0018f};
const float   gPhysAirDrag            = 0.001f;
const float   gPhysRollYawDamp        = 0.35f;
const float   gPhysGrindYawDamp       = 0.35f;
const float   gPhysGravity            = 1.58f;
const float   gPhysRestSpeed          = 0.5f;
const float   gPhysLeanSpeedMax       = 60.0f;
const float   gPhysBailImpact         = 60.0f;
const float   gPhysLandCrashSpeed     = 85.0f;
const float   gPhysWheelSideSlip      = 35.0f;
const float   gPhysRollSpinSpeed      = 12.0f;
const float   gPhysAirSpeedCapGroup   = 16.0f;
const float   gPhysPipeLaunchScale    = 0.85f;
const float   gPhysGrindMinSpeed      = 6.0f;
const float   gPhysAirProbe[3]        = {50.0f, 40.0f, 40.0f};
const int16_t gPhysWallAngle          = 14199;
const int16_t gPhysSlopeAngle         = 9102;
const int16_t gPhysMaxSlope           = 14199;
const int16_t gPhysRailAngleLimitGroup = 8192;
const int16_t gPhysPipeAngleLimit     = 9102;
const int16_t gPhysPipeTiltLimit      = 10012;
const int32_t gPhysGrindInSteps       = 12;
const int32_t gPhysStallInSteps       = 24;
const int32_t gPhysAirTurnSteps       = 15;
const float   gPhysGrindInRadiusGroup = 150.0f;
const float   gPhysEdgeSearchRadius   = 30.0f;
const float   gPhysGrindBalance       = 0.1f;
const float   gPhysSuspGravityScale   = 30.0f;
const float   gPhysRollSteer          = 0.3f;
const float   gPhysUpBlend            = 0.15f;
const float   gPhysLeanMax            = 45.0f;
const float   gPhysLeanRange          = 75.0f;
const QVec3   gPhysDown               = {0.0f, -1.0f, 0.0f};

// Slots follow the PhysState values 0 to 6, with the eighth empty, so a new state needs its entry
// at the same index in all six tables. Leaving a grind-in or stall-in uses the air exit.
PhysStateTable<PhysTransitionFn> gPhysStateExit = {{nullptr, physExitAir, physExitScripted, physExitAir, physExitGrind,
                                                    physExitAir, nullptr, nullptr}};
// An enter handler returns the state to store, which need not be the one asked for.
PhysStateTable<PhysTransitionFn> gPhysStateEnter = {{physEnterRoll, physEnterAir, physEnterScripted, physEnterGrindIn,
                                                     physEnterGrind, physEnterGrindIn, physEnterStall, nullptr}};
PhysStateTable<PhysStepFn>       gPhysStateOrient = {{physOrientRoll, physOrientAir, nullptr, physOrientToContact,
                                                      physOrientGrind, physOrientToContact, physOrientGrind, nullptr}};
PhysStateTable<PhysStepFn>       gPhysStateVelocity = {{nullptr, physVelocityAir, nullptr, physVelocityGrindIn,
                                                        physVelocityGrind, physVelocityGrindIn, nullptr, nullptr}};
// A stall has neither a velocity nor a move handler, so these stages leave the rider alone; it
// shares its orient and sync with the grind.
PhysStateTable<PhysStepFn>       gPhysStateMove = {{vslphysUpdatePositionRoll, vslphysUpdatePositionAir, physMoveScripted,
                                                    physMoveGrindIn, physMoveGrind, physMoveGrindIn, nullptr, nullptr}};
PhysStateTable<PhysStepFn>       gPhysStateSyncGroup = {{physSyncRoll, vslphysUpdatePose, nullptr, vslphysUpdatePose,
                                                         physSyncGrind, vslphysUpdatePose, physSyncGrind, nullptr}};

QBspEdge** gPhysDebugEdges;

namespace {
constexpr uint32_t kJointHead      = 2;
constexpr uint32_t kJointBackWheel = 5;
constexpr uint32_t kJointFrontWheel = 6;
constexpr uint8_t  kOptHeadSpin    = 0x08;  // byte 2 of the saved options

template <typename Fn>
Fn handler(const PhysStateTable<Fn>& table, uint8_t state)
{
    // kPhysNone is 255 and lies outside the table, so this test turns it into no handler.
    return state < kPhysStateSlots ? table.slot[state] : nullptr;
}

void runStep(const PhysStateTable<PhysStepFn>& table, RiderRec* r)
{
    if (PhysStepFn fn = handler(table, r->physState))
        fn(r);
}

// The three angles are read first and written back together, so the joint keeps the other two.
void setFirstAngle(QActor* actor, uint32_t joint, uint32_t index, int16_t angle)
{
    int16_t a[3];
    qactorGetJointAngles(actor, joint, a);
    a[index] = angle;
    qactorSetJointAngles(actor, joint, a);
}

void stepRider(RiderRec* r)
{
    if (r->riderActor)
        qactorSetFlag2(r->riderActor);
    if (r->bikeActor)
        qactorClearFlag2(r->bikeActor);

    runStep(gPhysStateOrient, r);
    runStep(gPhysStateVelocity, r);

    // The sum is taken unsigned and cut back to 16 bits, so the angle wraps round: 32767 plus 1
    // becomes -32768.
    for (PhysWheel& w : r->wheels)
        w.spinAngle = int16_t(uint16_t(w.spinAngle) + uint16_t(w.spinRate));
    // These two flags describe a single tick. They are cleared just before the move, so the orient
    // and velocity handlers above still see the previous tick's values.
    r->flags &= ~(kPhysFlagLevelGround | kPhysFlagHardImpact);

    // a crash in the move starts the scripted motion without a one-tick gap
    const uint8_t before = r->physState;
    runStep(gPhysStateMove, r);
    // Only a change into the scripted state gets the extra move; a rider already in it has just
    // been moved.
    if (r->physState == kPhysScripted && before != kPhysScripted)
        if (PhysStepFn move = gPhysStateMove.slot[kPhysScripted])
            move(r);

    runStep(gPhysStateSyncGroup, r);

    if (r->bikeActor) {
        setFirstAngle(r->bikeActor, kJointBackWheel, 0, r->wheels[kRiderBack].spinAngle);
        setFirstAngle(r->bikeActor, kJointFrontWheel, 0, r->wheels[kRiderFront].spinAngle);
    }
    // The shift brings byte 2 down, so the option is bit 19 of the whole word. The head then turns
    // by the front wheel's angle.
    if (((vslSaveOptions.flags >> 16) & kOptHeadSpin) && gPlayerCount != 0 && r->riderActor)
        setFirstAngle(r->riderActor, kJointHead, 1, r->wheels[kRiderFront].spinAngle);
}
}  // namespace

// Returns the number of slots visited, including inactive riders; any player count other than 2
// visits one slot.
int32_t physUpdateRiders()
{
    gPhysDebugEdges = nullptr;
    const int32_t n = gPlayerCount == 2 ? 2 : 1;
    for (int32_t i = 0; i < n; i++)
        if (gPlayerRecsGroup[i].flags & kRiderFlagActive)
            stepRider(&gPlayerRecsGroup[i]);
    return n;
}

// Asking for the current state runs no handler. Otherwise exit runs while physState still holds
// the old value, and so does enter, whose result is stored last. A state set inside either handler
// is therefore overwritten. From air to roll, physExitAir runs, then physEnterRoll.
uint8_t physSetState(RiderRec* r, uint8_t state)
{
    const uint8_t old = r->physState;
    if (state == old)
        return old;
    // before the first state, the scripted state's exit stands in
    if (PhysTransitionFn exit = handler(gPhysStateExit, old == kPhysNone ? uint8_t(kPhysScripted) : old))
        exit(r, old, state);
    PhysTransitionFn enter = handler(gPhysStateEnter, state);
    r->physState           = enter ? enter(r, old, state) : state;
    return r->physState;
}

uint8_t physGetState(const RiderRec* r) { return r->physState; }

// Speed is kept as the length of velocity, so both change together: a velocity of 3, 4, 0 after
// the push gives a speed of 5.
float physAddVelocity(RiderRec* r, const QVec3* push)
{
    r->velocity.x += push->x;
    r->velocity.y += push->y;
    r->velocity.z += push->z;
    r->speed = std::sqrt(physDot(r->velocity, r->velocity));
    return r->speed;
}

void physNop() {}
