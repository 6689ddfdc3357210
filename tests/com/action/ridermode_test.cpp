#include "com/action/ridermode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/prop.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/qoverrag.h"
#include "com/qge/vsl/vslsound.h"
#include "support/colworld.h"
#include "support/debugprint.h"
#include "support/qtwengine.h"

using namespace physride;

namespace {
const uint8_t kMotionBytes[4] = {};
QVec3         gEnteredAirWith;
uint8_t       enterAirStub(RiderRec* r, uint8_t, uint8_t now)
{
    gEnteredAirWith = r->velocity;
    return now;
}

class RiderMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startFloorLevel(engine));
        for (uint32_t i = 1; i <= kRiderMotionMax; i++)
            gPhysMotionsGroup[i] = kMotionBytes;
        gPhysMotionCount = kRiderMotionMax;
        savedEnterAir    = gPhysStateEnter.slot[kPhysAir];
        gPhysStateEnter.slot[kPhysAir] = enterAirStub;
    }
    void TearDown() override
    {
        gPhysStateEnter.slot[kPhysAir] = savedEnterAir;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    // A rider still in roll mode on the floor, or in the air.
    RiderRec* rider(uint8_t mode, float speed = 0.0f) { return modeRider(mode, speed); }
    void input(RiderRec* r, uint32_t held, float x = 0.0f, float y = 0.0f) { holdInput(r, held, x, y); }
    std::vector<uint8_t> buffer(const RiderRec* r) { return {r->directions, r->directions + r->directionCount}; }
    QtwTestEngine    engine;
    DebugPrintCapture print;
    PhysTransitionFn savedEnterAir = nullptr;
};

TEST(RiderCodes, EveryDirectionBitPatternHasItsCode)
{
    const uint8_t expect[16] = {0, 3, 4, 0, 1, 5, 7, 0, 2, 6, 8, 0, 0, 0, 0, 0};
    RiderRec      r          = {};
    for (uint32_t bits = 0; bits < 16; bits++) {
        r.held = bits;
        EXPECT_EQ(riderStickDirection(&r), expect[bits]) << bits;
        // the stick gives the same codes
        r.held      = 0;
        r.stickA[0] = (bits & 4) && (bits & 8) ? 0.0f : (bits & 4) ? -0.6f : (bits & 8) ? 0.6f : 0.0f;
        r.stickA[1] = (bits & 1) && (bits & 2) ? 0.0f : (bits & 1) ? -0.6f : (bits & 2) ? 0.6f : 0.0f;
        if (((bits & 3) != 3) && ((bits & 12) != 12)) {
            EXPECT_EQ(riderStickDirection(&r), expect[bits]) << "stick " << bits;
        }
        r.stickA[0] = r.stickA[1] = 0.0f;
    }
}

// Left, up, up with right (a diagonal), down, left, right: the diagonal
// replaces the up, and the fifth code drops the oldest.
TEST_F(RiderMode, TheDirectionBufferAppendsReplacesAndDropsTheOldest)
{
    RiderRec* r = rider(kRiderModeAir);
    const struct {
        uint32_t             held;
        float                x;
        std::vector<uint8_t> expect;
    } ticks[] = {
        {0, -1.0f, {1}}, {0, 0, {1}},    {0x1, 0, {1, 3}},          {0x9, 0, {1, 6}},       {0, 0, {1, 6}},
        {0x2, 0, {1, 6, 4}}, {0, 0, {1, 6, 4}}, {0, -0.9f, {1, 6, 4, 1}}, {0, 0, {1, 6, 4, 1}}, {0x8, 0, {6, 4, 1, 2}},
    };
    int n = 0;
    for (const auto& t : ticks) {
        input(r, t.held, t.x);
        riderUpdateAll();
        EXPECT_EQ(buffer(r), t.expect) << "tick " << n++;
        r->physState = kPhysAir;
    }
}

TEST_F(RiderMode, ARiderMoreThanAHundredOutsideTheWorldRespawns)
{
    // the floor ends 500 inside the world: a tagged respawn face at its middle
    // takes riders the ground search cannot place
    ColTagPool pool;
    ColTagFace up{{{-10, 0, -10}, {10, 0, -10}, {-10, 0, 10}}};
    up.tag = pool.tag(4001, 0);
    colTagInfoLoad(pool, {up});
    const QrollerBounds b = *qrollerGetWorldBounds();
    struct Case {
        int   axis;
        float at;
        bool  respawns;
    };
    const Case cases[] = {
        {0, b.max.x + 101, true}, {0, b.max.x + 99, false}, {0, b.min.x - 101, true}, {0, b.min.x - 99, false},
        {2, b.max.z + 101, true}, {2, b.max.z + 99, false}, {2, b.min.z - 101, true}, {2, b.min.z - 99, false},
        {1, b.max.y + 101, true}, {1, b.max.y + 99, false}, {1, b.min.y - 500, false},  // no limit above
    };
    for (const Case& c : cases) {
        RiderRec* r = rider(kRiderModeAir);
        QVec3     p = {100, -100, 100};
        (c.axis == 0 ? p.x : c.axis == 1 ? p.y : p.z) = c.at;
        r->position = p;
        riderUpdateAll();
        const bool respawned = r->position.y == 0.0f && std::fabs(r->position.x) < 2500 && std::fabs(r->position.z) < 2500;
        EXPECT_EQ(respawned, c.respawns) << "axis " << c.axis << " at " << c.at;
        if (c.respawns) {
            EXPECT_EQ(r->physState, kPhysRoll);
            EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeRoll);
        }
    }
}

TEST_F(RiderMode, ATrickButtonBeforeAnyDirectionWaitsSevenTicks)
{
    // the first button (bit 5) waits for the first button's trick, the
    // second (bit 6) for its own
    struct Button {
        uint32_t pad, wait;
        uint8_t  sub;
    };
    for (const Button& b : {Button{0x20, kRiderFlagWaitA, 1}, Button{0x40, kRiderFlagWaitB, 2}})
        for (int arrive : {3, 0}) {
            RiderRec* r = rider(kRiderModeAir);
            input(r, b.pad);
            riderUpdateAll();
            EXPECT_TRUE(r->flags & b.wait);
            int tick = 1;
            for (; tick < 10 && (r->flags & b.wait); tick++) {
                input(r, 0, tick == arrive ? -1.0f : 0.0f);
                riderUpdateAll();
            }
            if (arrive) {
                EXPECT_EQ(tick - 1, arrive);
                EXPECT_EQ(riderGetStateLevel(r, 1), b.sub) << "the code started the trick";
                if (b.sub == 1)
                    EXPECT_EQ(r->trickKind, gRiderTrickComboGroup.firstSingle[1]);
                else
                    EXPECT_EQ(r->limbTrick, int8_t(gRiderTrickComboGroup.secondSingle[1]));
            } else {
                EXPECT_EQ(tick - 1, 7) << "the wait ends after 7 ticks";
                EXPECT_EQ(riderGetStateLevel(r, 1), 0);
            }
        }
}

TEST_F(RiderMode, LandingOnTwoDownCodesWithTheStickDownOnLevelGroundIsAManual)
{
    for (bool level : {true, false}) {
        RiderRec* r = rider(kRiderModeAir);
        r->directions[0] = r->directions[1] = 4;
        r->directionCount = 2;
        r->wheels[kRiderFront].contactState = kPhysWheelOff;
        input(r, 0, 0.0f, 1.0f);
        r->prevStickA[1] = 1.0f;
        r->physState     = kPhysRoll;
        if (level)
            r->flags |= kPhysFlagLevelGround;
        riderUpdateAll();
        if (level) {
            EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeManual);
            EXPECT_TRUE(r->flags & (1u << 20)) << "the front wheel up";
            EXPECT_TRUE(r->flags & (1u << 7));
            EXPECT_EQ(r->trickKind, 44);
        } else {
            EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeLanding);
        }
    }
}

// 25 ticks of crouch hop by 25 x (stat 0 x 21 - 15) / 25 + 15 in single precision.
TEST_F(RiderMode, ACrouchOfTwentyFiveTicksHopsByTheJumpFormula)
{
    RiderRec* r                 = rider(kRiderModeRoll, 1.0f);
    r->stats[kRiderStatJump]    = 0.97f;
    for (int t = 0; t < 30; t++) {
        input(r, 0x80);  // jump held
        riderUpdateAll();
        ASSERT_EQ(riderGetStateLevel(r, 0), kRiderModeRoll);
        ASSERT_EQ(riderGetStateLevel(r, 1), 3) << "crouched";
    }
    const float before = r->velocity.y;
    input(r, 0);
    riderUpdateAll();
    volatile float s    = 0.97f;
    const float    size = 25.0f * (s * 21.0f - 15.0f) / 25.0f + 15.0f;
    EXPECT_EQ(gEnteredAirWith.y, before - size);
    EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
    EXPECT_EQ(r->physState, kPhysAir);
}

TEST_F(RiderMode, SteeringStepsAtRestAndAtSpeedWithinTheirLimits)
{
    RiderRec* r = rider(kRiderModeRoll);
    r->stickA[0] = 0.5f;
    std::vector<int16_t> rest;
    for (int i = 0; i < 5; i++) {
        steerYaw(r);
        rest.push_back(r->spin[1]);
    }
    EXPECT_EQ(rest, (std::vector<int16_t>{273, 546, 819, 1092, 1092})) << "3 degrees a tick up to 6";
    r->speed   = 10.0f;
    r->spin[1] = 0;
    steerYaw(r);
    EXPECT_EQ(r->spin[1], 546) << "15 x 0.5 x 0.4 degrees";
    r->stickA[0] = 0.0f;
    std::vector<int16_t> free;
    for (int i = 0; i < 6; i++) {
        steerYaw(r);
        free.push_back(r->spin[1]);
    }
    EXPECT_EQ(free, (std::vector<int16_t>{354, 230, 149, 96, 0, 0}));
}

TEST_F(RiderMode, WaterHidesTheRiderSixtyTicksThenRespawns)
{
    static QActor riderActor, bikeActor;
    RiderRec*     r = rider(kRiderModeBail);
    r->riderActor   = &riderActor;
    r->bikeActor    = &bikeActor;
    riderActor.flags = bikeActor.flags = kQactorVisible;
    r->physState   = kPhysScripted;
    r->contactKind = kPhysContactWater;
    int hidden = 0, tick = 0;
    for (; tick < 100 && riderGetStateLevel(r, 0) == kRiderModeBail; tick++) {
        riderUpdateAll();
        if (!(riderActor.flags & kQactorVisible)) {
            hidden++;
            EXPECT_FALSE(bikeActor.flags & kQactorVisible);
        }
    }
    EXPECT_EQ(hidden, 61) << "hidden from the splash through 60 ticks";
    EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeRoll);
    EXPECT_TRUE(riderActor.flags & kQactorVisible);
    EXPECT_EQ(r->physState, kPhysRoll);
}

// A bail respawns alike whether or not a grind came before it: the grind's
// mark ends with the grind.
TEST_F(RiderMode, AStuckBailRespawnsAfterSixteenSlowTicks)
{
    static QBspEdge edge;
    edge.end[0] = 100;
    for (bool grind : {false, true})
        for (float speed : {0.0f, 5.0f}) {
            RiderRec* r = rider(kRiderModeBail, speed);
            if (grind) {
                r = rider(kRiderModeRoll, 5.0f);
                r->stepsLeft    = 4;
                r->physState    = kPhysGrindIn;
                r->contact.edge = &edge;
                r->contactKind  = kPhysContactGrindEdge;
                riderUpdateAll();
                ASSERT_EQ(riderGetStateLevel(r, 0), kRiderModeGrind);
            }
            r->physState = kPhysScripted;
            int tick     = 0;
            for (; tick < 400 && riderGetStateLevel(r, 0) != kRiderModeRoll; tick++) {
                r->speed = speed;
                riderUpdateAll();
            }
            EXPECT_EQ(tick, speed == 0.0f ? 18 : 153) << speed << " grind " << grind;
            EXPECT_EQ(r->physState, kPhysRoll);
        }
}
}  // namespace

namespace {
// Impacts on the rider rig: water under the first point sets the contact by
// its depth bits; a hard hit on a sounding point starts the voice cooldown;
// impact points are added every time.
TEST_F(RiderMode, RiderRigImpactsSetWaterTheVoiceCooldownAndPoints)
{
    static QoverRig rig;
    RiderRec*       r = rider(kRiderModeBail);
    r->riderRig       = &rig;
    struct Case {
        uint32_t point, tag;
        float    v;
        uint8_t  contact, cooldown;
        int32_t  points;
    };
    const Case cases[] = {
        {0, 6, 2.0f, kPhysContactWater, 0, 0},               // 2 x 0.67 / 12 truncates to 0
        {0, 6 | (2u << 19), 30.0f, kPhysContactDeepWater, 0, 1},
        {1, 0, 12.0f, 0, 45, 0},                              // intensity 1 reaches the point's minimum
        {5, 0, 12.0f, 0, 0, 0},                               // intensity 1 is below point 5's 2
        {13, 0, 60.0f, 0, 45, 10},
        {3, 0, 0.0f, 0, 0, 0},                                // no impact: ignored
    };
    for (const Case& c : cases) {
        r->contactKind     = 0;
        r->impactCooldown  = 0;
        r->impactPoints    = 0;
        QoverRigHit hit    = {};
        hit.kind           = 1;
        hit.material       = &c.tag;
        riderCollide(&rig, c.point, c.v, &hit);
        EXPECT_EQ(r->contactKind, c.contact) << c.point << " " << c.v;
        EXPECT_EQ(r->impactCooldown, c.cooldown) << c.point << " " << c.v;
        EXPECT_EQ(r->impactPoints, c.points) << c.point << " " << c.v;
    }
}
}  // namespace

namespace {
// Pad buttons of configuration 0's bindings.
constexpr uint32_t kPadUp = 0x1, kPadGrind = 0x10, kPadFirst = 0x20, kPadSecond = 0x40, kPadJump = 0x80,
                   kPadRight = 0x200;
constexpr uint32_t kPadLimp = 0x40, kPadHold = 0x10;
constexpr float    kDegree = 182.04445f;

// One tick of the mode machine alone: no direction buffering and no motion
// play, so that a test says when the current motion has finished.
void modeTick(RiderRec* r, bool motionEnded = false)
{
    r->flags = motionEnded ? r->flags | kRiderFlagMotionEnd : r->flags & ~kRiderFlagMotionEnd;
    r->flags &= ~((1u << 7) | kPhysFlagGrindAsk);
    r->drive = r->brake = 0.0f;
    while (!gRiderModeStep[r->stateLevels[0]](r)) {
    }
    r->levelTicks[0]++;
}

void buffered(RiderRec* r, std::initializer_list<uint8_t> codes)
{
    r->flags |= kRiderFlagLatched;
    r->directionCount = 0;
    for (uint8_t c : codes)
        r->directions[r->directionCount++] = c;
}

TEST_F(RiderMode, PedallingStartsDrivesBelowTheTopSpeedAndRestartsOnlyOnEntry)
{
    RiderRec* r = rider(kRiderModeRoll);
    input(r, kPadUp);  // the pedal action held
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 1), 1);
    EXPECT_TRUE(r->flags & (1u << 3));
    EXPECT_EQ(r->motion, 8);
    EXPECT_EQ(r->motionSpeed, 1.0f);
    EXPECT_EQ(r->drive, 3.0f) << "stat 3 x 3";
    r->motionFlags &= ~kRiderMotionRestart;
    const struct {
        float speed, motionSpeed, drive;
    } ticks[] = {{30.0f, 1.5f, 3.0f}, {42.9f, 42.9f * 0.05f, 3.0f}, {43.0f, 43.0f * 0.05f, 0.0f}};
    for (const auto& t : ticks) {
        r->speed = t.speed;
        input(r, kPadUp);
        modeTick(r);
        EXPECT_EQ(r->motionSpeed, t.motionSpeed) << t.speed;
        EXPECT_EQ(r->drive, t.drive) << t.speed;
        EXPECT_FALSE(r->motionFlags & kRiderMotionRestart) << "the cycle plays on";
    }
}

// At the end of a pedal cycle: on while the pedal is held, or in
// configurations 0 and 1 while bit 3 is set, the ground not level and
// stat 3 x 43 - 2.4 above the speed.
TEST_F(RiderMode, APedalCycleEndsOrContinuesByTheRules)
{
    const struct {
        uint8_t config;
        bool    held, pedalBit, levelGround;
        float   speed;
        bool    continues;
    } cases[] = {
        {0, false, true, false, 10.0f, true},   {1, false, true, false, 10.0f, true},
        {2, false, true, false, 10.0f, false},  {0, false, false, false, 10.0f, false},
        {0, false, true, true, 10.0f, false},   {0, false, true, false, 40.5f, true},
        {0, false, true, false, 40.7f, false},  {2, true, false, false, 50.0f, true},
    };
    for (const auto& c : cases) {
        RiderRec* r = rider(kRiderModeRoll, c.speed);
        r->config   = c.config;
        riderSetStateLevel(r, 1, 1);
        r->motion        = 8;
        r->levelTicks[1] = 5;
        if (c.pedalBit)
            r->flags |= 1u << 3;
        if (c.levelGround)
            r->flags |= kPhysFlagLevelGround;
        input(r, c.held ? kPadUp : 0);
        modeTick(r, true);
        EXPECT_EQ(riderGetStateLevel(r, 1), c.continues ? 1 : 0) << int(c.config) << " " << c.speed;
        if (c.continues) {
            EXPECT_TRUE(r->motionFlags & kRiderMotionRestart) << "the next cycle";
        }
        EXPECT_EQ(bool(r->flags & (1u << 3)), c.pedalBit) << "the cycle's end leaves bit 3 as it was";
    }
}

// A cycle that ends at top speed without the pedal held coasts, but bit 3
// stays: once the bike is slower than stat 3 x 43 - 2.4 the coast pedals again.
TEST_F(RiderMode, PedallingResumesInTheCoastOnceTheBikeSlowsBelowTopSpeed)
{
    RiderRec* r = rider(kRiderModeRoll, 10.0f);
    input(r, kPadUp);
    modeTick(r);
    ASSERT_EQ(riderGetStateLevel(r, 1), 1);
    r->speed = 41.0f;
    input(r, 0);
    modeTick(r, true);
    EXPECT_EQ(riderGetStateLevel(r, 1), 0) << "at 41 the cycle's end coasts";
    EXPECT_TRUE(r->flags & (1u << 3));
    r->speed = 40.7f;
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 1), 0) << "40.7 is not below 43 - 2.4";
    EXPECT_EQ(r->drive, 0.0f);
    r->speed = 40.5f;
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 1), 1) << "pedalling again";
    EXPECT_EQ(r->motion, 8);
    EXPECT_EQ(r->drive, 3.0f);
}

TEST_F(RiderMode, BrakingPlaysItsTwoMotionsAndEndsWhenTheStickReturns)
{
    RiderRec* r = rider(kRiderModeRoll, 10.0f);
    input(r, 0, 0.0f, 1.0f);
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 1), 2);
    EXPECT_EQ(r->motion, 10);
    EXPECT_EQ(r->brake, 0.1f);
    r->motionFlags &= ~kRiderMotionRestart;
    modeTick(r);
    EXPECT_EQ(r->motion, 10);
    EXPECT_FALSE(r->motionFlags & kRiderMotionRestart);
    modeTick(r, true);
    EXPECT_EQ(r->motion, 11) << "after the first motion";
    EXPECT_EQ(r->brake, 0.1f);
    input(r, 0, 0.0f, 0.5f);
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 1), 0);
    EXPECT_EQ(r->brake, 0.0f);

    // standing still, the stick down does not brake: the coast holds the bike
    RiderRec* s = rider(kRiderModeRoll, 0.0f);
    input(s, 0, 0.0f, 1.0f);
    modeTick(s);
    EXPECT_EQ(riderGetStateLevel(s, 1), 0);
    EXPECT_EQ(s->brake, 1.0f);
    EXPECT_EQ(s->motion, 2);
}

// Standing still, the idle motion is 2 on ground under 50 degrees and 5 on
// steeper ground; either plays on once started.
TEST_F(RiderMode, TheIdleMotionStartsOnceOnFlatAndOnSteepGround)
{
    for (float degrees : {10.0f, 60.0f}) {
        RiderRec*   r = rider(kRiderModeRoll, 0.0f);
        const float a = degrees * 3.14159265f / 180.0f;
        r->orientation.m[1][0] = std::sin(a);
        r->orientation.m[1][1] = -std::cos(a);
        r->motion              = 0;
        input(r, 0);
        modeTick(r);
        EXPECT_EQ(r->motion, degrees < 50.0f ? 2 : 5) << degrees;
        EXPECT_TRUE(r->motionFlags & kRiderMotionRestart) << degrees;
        for (int t = 0; t < 3; t++) {
            r->motionFlags &= ~kRiderMotionRestart;
            modeTick(r);
            EXPECT_FALSE(r->motionFlags & kRiderMotionRestart) << degrees << " tick " << t;
        }
    }
}

// Riding backwards: motion 17 and a light brake; up starts the turn-round,
// whose end reverses the bike, or, taking off in the middle of it, reverses
// it into the air.
TEST_F(RiderMode, TheTurnRoundReversesTheBikeWhenItsMotionEndsOrOnTakeOff)
{
    for (bool takeOff : {false, true}) {
        RiderRec* r = rider(kRiderModeRoll, 5.0f);
        r->flags |= kPhysFlagBackwards;
        r->spin[0] = 100;
        r->spin[2] = 50;
        modeTick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), 4);
        EXPECT_EQ(r->motion, 17);
        EXPECT_EQ(r->brake, 0.01f);
        input(r, 0, 0.0f, 1.0f);
        modeTick(r);
        EXPECT_EQ(r->brake, 0.1f);
        input(r, kPadUp);
        modeTick(r);
        EXPECT_EQ(r->motion, 18);
        for (int t = 0; t < 3; t++) {
            // the brake holds while turning: the stick down brakes harder
            input(r, 0, 0.0f, t == 1 ? 1.0f : 0.0f);
            modeTick(r);
            ASSERT_EQ(riderGetStateLevel(r, 2), 2) << "still turning " << t;
            EXPECT_EQ(r->brake, t == 1 ? 0.1f : 0.01f) << t;
        }
        EXPECT_EQ(r->orientation.m[0][0], 1.0f);
        if (takeOff) {
            r->physState = kPhysAir;
            modeTick(r);
            EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
            EXPECT_EQ(r->motion, 23);
        } else {
            modeTick(r, true);
            EXPECT_EQ(riderGetStateLevel(r, 1), 0);
            EXPECT_FALSE(r->flags & kPhysFlagBackwards);
        }
        EXPECT_TRUE(r->flags & (1u << 7)) << takeOff;
        for (const QMatrix* m : {&r->orientation, &r->actorFrame}) {
            EXPECT_EQ(m->m[0][0], -1.0f) << "forward reversed";
            EXPECT_EQ(m->m[2][2], -1.0f) << "side reversed";
            EXPECT_EQ(m->m[1][1], -1.0f) << "up kept";
        }
        EXPECT_EQ(r->spin[0], -100);
        EXPECT_EQ(r->spin[2], -50);
    }
}

// Riding backwards, the jump held crouches with motions 13 then 14, braking
// as the sub-step always does, and its release hops into the air.
TEST_F(RiderMode, RidingBackwardsCrouchesWithTheCrouchMotionsAndBrakes)
{
    RiderRec* r = rider(kRiderModeRoll, 5.0f);
    r->flags |= kPhysFlagBackwards;
    modeTick(r);
    ASSERT_EQ(riderGetStateLevel(r, 1), 4);
    ASSERT_EQ(r->motion, 17);
    input(r, kPadJump);
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 2), 1) << "crouched";
    EXPECT_EQ(r->motion, 13);
    EXPECT_TRUE(r->motionFlags & kRiderMotionRestart);
    EXPECT_EQ(r->brake, 0.01f);
    r->motionFlags &= ~kRiderMotionRestart;
    input(r, kPadJump, 0.0f, 1.0f);
    modeTick(r);
    EXPECT_EQ(r->motion, 13);
    EXPECT_FALSE(r->motionFlags & kRiderMotionRestart) << "plays on";
    EXPECT_EQ(r->brake, 0.1f);
    input(r, kPadJump);
    modeTick(r, true);
    EXPECT_EQ(r->motion, 14) << "after the first motion";
    EXPECT_EQ(r->brake, 0.01f);
    EXPECT_EQ(r->drive, 0.0f);
    input(r, 0);
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
    EXPECT_EQ(r->motion, 15);
}

// A grind from the glide in: its kind from the buffer, the glide motion, the
// wait for the physics, the grind motion, the balance by the edge's sense,
// and the pop-off by the jump held and let go.
TEST_F(RiderMode, AGrindRunsItsPhasesAndPopsOffIntoTheAir)
{
    static QBspEdge edge;
    edge.start[0] = 0;
    edge.end[0]   = -100;  // against the bike's forward
    RiderRec* r   = rider(kRiderModeRoll, 5.0f);
    buffered(r, {2});
    r->stepsLeft    = 4;
    r->physState    = kPhysGrindIn;
    r->contact.edge = &edge;
    r->contactKind  = kPhysContactGrindEdge;
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeGrind);
    EXPECT_EQ(riderGetStateLevel(r, 2), 1);
    EXPECT_EQ(r->trickKind, 29);
    EXPECT_EQ(r->motion, 29 * 3 + 106);
    EXPECT_EQ(r->motionSpeed, 2.0f) << "8 / steps left";
    EXPECT_TRUE((r->flags & kRiderFlagOnEdge) && (r->flags & 0x80));
    EXPECT_FALSE(r->flags & kRiderFlagLatched);
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 2), 1) << "waits for the grind";
    r->physState = kPhysGrind;
    modeTick(r);
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 2), 3);
    EXPECT_EQ(r->motion, 29 * 3 + 107);
    EXPECT_EQ(r->motion2, r->motion);
    EXPECT_EQ(r->blendWeight, 1.0f);
    r->trickRotation = 0;
    input(r, 0, 0.5f);
    modeTick(r);
    EXPECT_EQ(r->trickRotation, -int32_t(0.5f * 1.5f * kDegree)) << "the stick steers against the edge's sense";
    for (int t = 0; t < 3; t++) {
        input(r, kPadJump, 0.5f);
        modeTick(r);
        ASSERT_EQ(riderGetStateLevel(r, 0), kRiderModeGrind);
    }
    EXPECT_EQ(riderGetStateLevel(r, 2), 4);
    const float before = r->velocity.y;
    input(r, 0);
    modeTick(r);
    volatile float jump = 1.0f;
    EXPECT_EQ(gEnteredAirWith.y, before - (2.0f * (jump * 21.0f - 15.0f) / 25.0f + 15.0f)) << "two held ticks";
    EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
    EXPECT_EQ(r->motion, 29 * 3 + 108);
    EXPECT_TRUE(r->flags & kRiderFlagLeftLip);
    EXPECT_FALSE(r->flags & kRiderFlagOnEdge) << "the grind's mark ends with it";
}

// A stall: its kind from the stall table, phase 4 after four ticks, the
// balance by the stick's x or (kinds 39-41) y, and the physics taking it off.
TEST_F(RiderMode, AStallCountsFourTicksBalancesByItsAxisAndLeavesWithThePhysics)
{
    for (uint8_t code : {4, 5}) {
        const uint8_t kind = code == 4 ? 38 : 39;
        RiderRec*     r    = rider(kRiderModeRoll);
        buffered(r, {code});
        r->physState = kPhysStall;
        modeTick(r);
        EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeLip);
        EXPECT_EQ(r->trickKind, kind);
        EXPECT_TRUE(r->flags & (1u << 8));
        EXPECT_EQ(riderGetStateLevel(r, 2), 3);
        EXPECT_EQ(r->motion, kind * 3 + 107);
        int phase4 = 0;
        r->trickRotation = 0;
        for (int t = 1; t <= 6; t++) {
            input(r, kPadJump, 0.5f, -0.5f);  // the lip button held
            modeTick(r);
            if (!phase4 && riderGetStateLevel(r, 2) == 4)
                phase4 = t;
        }
        EXPECT_EQ(phase4, 4);
        const int32_t step = int32_t((kind == 38 ? 0.5f : -0.5f) * 1.5f * kDegree);
        EXPECT_EQ(r->trickRotation, 6 * step) << int(kind);
        r->physState = kPhysAir;
        modeTick(r);
        EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
        EXPECT_EQ(r->motion, kind * 3 + 108);
        EXPECT_TRUE(r->flags & kRiderFlagLeftLip);
    }
}

// The lip button (the jump button in every configuration) held keeps a stall
// up; letting it go pops off into the air.
TEST_F(RiderMode, ReleasingTheLipButtonEndsAStallInEveryConfiguration)
{
    for (uint8_t config : {0, 1, 2}) {
        RiderRec* r = rider(kRiderModeRoll);
        r->config    = config;
        buffered(r, {4});
        r->physState = kPhysStall;
        for (int t = 0; t < 10; t++) {
            input(r, kPadJump);
            modeTick(r);
            ASSERT_EQ(riderGetStateLevel(r, 0), kRiderModeLip) << int(config) << " tick " << t;
        }
        EXPECT_EQ(riderGetStateLevel(r, 2), 4);
        input(r, 0);
        modeTick(r);
        EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeAir) << int(config);
        EXPECT_EQ(r->physState, kPhysAir) << int(config);
        EXPECT_EQ(r->motion, 38 * 3 + 108) << int(config);
        EXPECT_FALSE(r->flags & kRiderFlagOnEdge) << int(config);
    }
}

// The first trick button: a rider's signature whose codes end the buffer,
// else the pair table, else the single-code table.
TEST_F(RiderMode, TheFirstTrickButtonTakesSignaturesThenPairsThenSingleCodes)
{
    const RiderTrickTables& t = gRiderTrickComboGroup;
    const struct {
        uint8_t                        rider;
        std::initializer_list<uint8_t> codes;
        uint8_t                        kind, limb;
    } cases[] = {
        {0, {1, 2, 3}, t.signatures[0][0].kind, t.signatures[0][0].limb},
        {0, {4, 1, 2, 3}, t.signatures[0][0].kind, t.signatures[0][0].limb},
        {0, {3, 4, 1}, t.signatures[0][1].kind, t.signatures[0][1].limb},
        {5, {4, 6}, t.signatures[5][1].kind, t.signatures[5][1].limb},
        {1, {4, 1}, t.firstPair[4][1], 255},
        {0, {2, 3}, t.firstPair[2][3], 255},
        {0, {3}, t.firstSingle[3], 255},
    };
    const uint8_t savedRider = vslSaveProfiles[0].rider;
    for (const auto& c : cases) {
        RiderRec* r = rider(kRiderModeAir);
        vslSaveProfiles[0].rider   = c.rider;
        r->stats[kRiderStatTrickSpeed] = 0.9f;
        buffered(r, c.codes);
        input(r, kPadFirst);
        modeTick(r);
        const int n = int(c.codes.size());
        EXPECT_EQ(riderGetStateLevel(r, 1), 1) << int(c.rider) << " " << n;
        EXPECT_EQ(r->trickKind, c.kind) << int(c.rider) << " " << n;
        EXPECT_EQ(r->limbTrick, c.limb == 255 ? -1 : int8_t(c.limb)) << int(c.rider) << " " << n;
        EXPECT_EQ(bool(r->flags & kRiderFlagLimbTrick), c.limb != 255);
        EXPECT_EQ(r->motion, t.trickMotion[c.kind]);
        EXPECT_EQ(r->motionSpeed, 0.9f);
        EXPECT_EQ(r->directionCount, 0) << "latched again";
    }
    // the pair table and the signatures give other kinds for these buffers
    EXPECT_NE(t.signatures[0][0].kind, t.firstPair[2][3]);
    EXPECT_NE(t.signatures[0][1].kind, t.firstPair[4][1]);

    // a trick whose motion is not loaded starts none
    RiderRec* r = rider(kRiderModeAir);
    vslSaveProfiles[0].rider = 0;
    buffered(r, {3});
    gPhysMotionCount = t.trickMotion[t.firstSingle[3]] - 1;
    input(r, kPadFirst);
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 1), 0);
    EXPECT_EQ(r->motion, 24);
    vslSaveProfiles[0].rider = savedRider;
}

// Spin classes 1-5: the rate grows by 3 degrees a tick (x 0.75 and the other
// way for 4 and 5) up to 12 (x 0.75), the total stops it at 300, 660, 1020,
// 330 or 690 degrees, and the physics turns the bike by exactly the total.
TEST_F(RiderMode, SpinTricksTurnTheBikeByTheirWholeRotation)
{
    const struct {
        uint8_t code;
        int32_t degrees;
        float   k;
    } classes[] = {{2, 300, 1.0f}, {3, 660, 1.0f}, {4, 1020, 1.0f}, {5, 330, -0.75f}, {6, 690, -0.75f}};
    for (const auto& c : classes) {
        const uint8_t kind = gRiderTrickComboGroup.firstPair[1][c.code];
        ASSERT_LT(kind, kRiderTrickKinds);
        ASSERT_EQ(gRiderTrickComboGroup.trickFlags[kind] & 7, c.code - 1) << int(kind);
        RiderRec* r = rider(kRiderModeAir);
        vslSaveProfiles[0].rider = 0;
        // a pipe launch's half-turn still running: the spin ends it
        r->flags |= kPhysFlagTurnEuler;
        r->turnStep[1] = 500;
        r->stepsLeft   = 5;
        buffered(r, {1, c.code});
        input(r, kPadFirst);
        modeTick(r);
        ASSERT_EQ(r->trickKind, kind);
        const int32_t airSpin = r->airSpinTotal;
        EXPECT_TRUE(r->flags & kRiderFlagSpin);
        EXPECT_FALSE(r->flags & kPhysFlagTurnEuler);
        EXPECT_EQ(r->turnStep[1], 0);
        EXPECT_EQ(r->stepsLeft, 0);
        std::vector<int32_t> rates;
        for (int t = 0; t < 200 && (r->flags & kRiderFlagSpin); t++) {
            input(r, 0);
            modeTick(r);
            physOrientAir(r);
            if (r->flags & kRiderFlagSpin)
                rates.push_back(r->turnStep2[1]);
        }
        ASSERT_FALSE(r->flags & kRiderFlagSpin) << c.degrees;
        ASSERT_GE(rates.size(), 5u);
        const int32_t step = int32_t(3.0f * c.k * kDegree), max = int32_t(12.0f * std::fabs(c.k) * kDegree);
        EXPECT_EQ(rates[0], step) << c.degrees;
        EXPECT_EQ(rates[1], 2 * step) << c.degrees;
        EXPECT_EQ(std::abs(rates.back()), max) << c.degrees;
        const int32_t limit = int32_t(float(c.degrees) * kDegree);
        EXPECT_GE(std::abs(r->trickRotation), limit) << c.degrees;
        EXPECT_LT(std::abs(r->trickRotation) - max, limit) << c.degrees;
        // the bike turned about its up axis by the total (to the engine's angle
        // tables' grain), and stayed a frame; one rate less would be 9 degrees off
        const double turned = double(r->trickRotation) * 2.0 * 3.14159265358979 / 65536.0;
        EXPECT_NEAR(r->orientation.m[0][0], std::cos(turned), 0.02) << c.degrees;
        EXPECT_NEAR(r->orientation.m[1][1], -1.0f, 1e-3) << c.degrees;
        EXPECT_EQ(r->airSpinTotal, airSpin) << "the air turn is apart from the trick";
    }
}

// During a trick the second button with codes buffered, or a code arriving
// while it waits, adds the combination table's limb trick.
TEST_F(RiderMode, TheSecondButtonDuringATrickAddsTheCombinationsLimbTrick)
{
    const RiderTrickTables& t     = gRiderTrickComboGroup;
    const uint8_t           kind  = t.firstSingle[3];
    const uint8_t           found = t.combination[kind][t.secondSingle[7]];
    ASSERT_NE(found, 255);
    ASSERT_EQ(t.combination[kind][t.secondSingle[4]], 255);
    const struct {
        uint8_t code;
        bool    waits;
        int8_t  limb;
    } cases[] = {{7, false, int8_t(found)}, {7, true, int8_t(found)}, {4, false, -1}};
    for (const auto& c : cases) {
        RiderRec* r = rider(kRiderModeAir);
        vslSaveProfiles[0].rider = 0;
        buffered(r, {3});
        input(r, kPadFirst);
        modeTick(r);
        ASSERT_EQ(r->trickKind, kind);
        if (c.waits) {
            input(r, kPadSecond);
            modeTick(r);
            EXPECT_TRUE(r->flags & kRiderFlagWaitB);
            buffered(r, {c.code});
            input(r, kPadSecond);
        } else {
            buffered(r, {c.code});
            input(r, kPadSecond);
        }
        modeTick(r);
        EXPECT_EQ(r->limbTrick, c.limb) << int(c.code) << c.waits;
        EXPECT_EQ(bool(r->flags & kRiderFlagLimbTrick), c.limb >= 0);
        EXPECT_EQ(riderGetStateLevel(r, 1), 1) << "the trick goes on";
        if (c.limb >= 0) {
            input(r, 0);
            std::vector<float> blend;
            for (int i = 0; i < 6; i++) {
                modeTick(r);
                blend.push_back(r->limbBlend);
            }
            EXPECT_EQ(blend, (std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f}));
        }
    }
}

// The second button pressed with an empty buffer during a trick waits for
// its limb trick's code as any wait does: seven ticks, no longer.
TEST_F(RiderMode, ASecondButtonWaitDuringATrickEndsAfterSevenTicks)
{
    const RiderTrickTables& t     = gRiderTrickComboGroup;
    const uint8_t           found = t.combination[t.firstSingle[3]][t.secondSingle[7]];
    ASSERT_NE(found, 255);
    for (int arrive : {7, 8}) {
        RiderRec* r = rider(kRiderModeAir);
        vslSaveProfiles[0].rider = 0;
        buffered(r, {3});
        input(r, kPadFirst);
        modeTick(r);
        input(r, kPadSecond);
        modeTick(r);
        ASSERT_TRUE(r->flags & kRiderFlagWaitB);
        for (int tick = 1; tick < arrive; tick++) {
            input(r, 0);
            modeTick(r);
            ASSERT_EQ(riderGetStateLevel(r, 2), 2) << "the trick under way";
        }
        EXPECT_EQ(bool(r->flags & kRiderFlagWaitB), arrive <= 7) << arrive;
        buffered(r, {7});
        modeTick(r);
        EXPECT_EQ(r->limbTrick, arrive <= 7 ? int8_t(found) : -1) << "a code on tick " << arrive;
    }
}

// The second button's own trick: start motion 28 + kind, the hold motion
// looping while held (counted for kinds that hold), the end motion, then 23.
TEST_F(RiderMode, TheSecondButtonsTrickHoldsLoopsAndEnds)
{
    const RiderTrickTables& t = gRiderTrickComboGroup;
    for (uint8_t code : {3, 2}) {
        const uint8_t kind  = t.secondSingle[code];
        const bool    holds = t.trickFlags[kind] & 8;
        RiderRec*     r     = rider(kRiderModeAir);
        r->stats[kRiderStatTrickSpeed] = 0.9f;
        buffered(r, {code});
        input(r, kPadSecond);
        modeTick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), 2);
        EXPECT_EQ(r->limbTrick, int8_t(kind));
        EXPECT_EQ(r->motion, 28 + kind);
        EXPECT_EQ(r->motionSpeed, 0.9f);
        EXPECT_EQ(r->directionCount, 0);
        for (int loop = 1; loop <= 2; loop++) {
            modeTick(r, true);
            EXPECT_EQ(r->motion, 28 + kind + 1);
            EXPECT_EQ(r->trickStep, holds ? loop : 0) << int(kind);
        }
        input(r, 0);
        modeTick(r, true);
        EXPECT_EQ(r->motion, 28 + kind + 2);
        EXPECT_EQ(riderGetStateLevel(r, 1), 2);
        modeTick(r, true);
        EXPECT_EQ(r->motion, 23);
        EXPECT_EQ(riderGetStateLevel(r, 1), 0);
    }
    ASSERT_TRUE(t.trickFlags[t.secondSingle[3]] & 8);
    ASSERT_FALSE(t.trickFlags[t.secondSingle[2]] & 8);
}

// Either button's trick is under way (level 2 = 2) through its start and
// hold motions, where no other trick starts; only its end motion (3) lets
// the next one in, by either button: the press restarts the air sub-step
// (the mark of a new trick, the air spin total and the trick step counter
// back to 0) and starts its trick.
TEST_F(RiderMode, ATrickIsUnderWayUntilItsEndMotionThenTakesTheNext)
{
    const RiderTrickTables& t = gRiderTrickComboGroup;
    for (uint8_t level1 : {1, 2})
        for (uint8_t next : {1, 2}) {
            const uint32_t button = level1 == 1 ? kPadFirst : kPadSecond;
            RiderRec*      r      = rider(kRiderModeAir);
            vslSaveProfiles[0].rider = 0;
            buffered(r, {uint8_t(level1 == 1 ? 1 : 3)});  // kinds that hold
            input(r, button);
            modeTick(r);
            ASSERT_EQ(riderGetStateLevel(r, 1), level1);
            ASSERT_TRUE(level1 == 2 || (t.trickFlags[r->trickKind] & 8));
            EXPECT_EQ(riderGetStateLevel(r, 2), 2) << int(level1);
            const uint16_t start = r->motion;
            // held: the hold motion loops, still under way; a press of the
            // other button with a code buffered starts nothing new
            for (int loop = 0; loop < 2; loop++) {
                input(r, button);
                modeTick(r, true);
                EXPECT_EQ(riderGetStateLevel(r, 2), 2) << int(level1);
            }
            EXPECT_EQ(r->motion, start + 1) << int(level1);
            buffered(r, {4});
            input(r, level1 == 1 ? kPadSecond : kPadFirst);
            modeTick(r);
            EXPECT_EQ(riderGetStateLevel(r, 1), level1);
            EXPECT_EQ(riderGetStateLevel(r, 2), 2);
            EXPECT_FALSE(r->flags & (1u << 7));
            input(r, 0);
            modeTick(r, true);
            EXPECT_EQ(r->motion, start + 2) << int(level1);
            EXPECT_EQ(riderGetStateLevel(r, 2), 3) << int(level1);
            // in the end motion either button starts its trick at once
            r->airSpinTotal = 5000;
            r->trickStep    = 3;
            buffered(r, {3});
            input(r, next == 1 ? kPadFirst : kPadSecond);
            modeTick(r);
            const std::string at = std::to_string(level1) + " then " + std::to_string(next);
            EXPECT_EQ(riderGetStateLevel(r, 1), next) << at;
            EXPECT_EQ(riderGetStateLevel(r, 2), 2) << at;
            EXPECT_TRUE(r->flags & (1u << 7)) << at << ": a new trick";
            EXPECT_EQ(r->airSpinTotal, 0) << at;
            EXPECT_EQ(r->trickStep, 0) << at;
            if (next == 1) {
                EXPECT_EQ(r->trickKind, t.firstSingle[3]) << at;
            } else {
                EXPECT_EQ(r->limbTrick, int8_t(t.secondSingle[3])) << at;
                EXPECT_EQ(r->motion, 28 + t.secondSingle[3]) << at;
            }
        }
}

namespace {
void quietHud(int32_t, const void*) {}
void quietHudGet(int32_t, void*) {}
int  quietSound(int, intptr_t, int32_t, int32_t, int32_t) { return 0; }
}  // namespace

// A first-button trick (trick 0: no spin, no hold) whose end motion finishes
// before the landing is one combo entry: its base and 25 for each tick of
// its start motion. The same trick pressed again in its end motion is the
// next entry, with ticks of its own.
TEST_F(RiderMode, EachTrickOfAJumpIsOneComboEntryWithItsTicksUnderWay)
{
    gGameHudSet = quietHud;
    gGameHudGet = quietHudGet;
    gGameSound  = quietSound;
    gGameMode   = 1;
    const uint8_t savedAction = gActionMode;
    gActionMode               = 0;  // playing, not viewing a replay
    ASSERT_EQ(gRiderTrickComboGroup.firstSingle[3], 0);
    ASSERT_EQ(gRiderTrickComboGroup.trickFlags[0] & 0x0F, 0);
    for (bool chained : {false, true}) {
        RiderRec* r = rider(kRiderModeAir);
        vslSaveProfiles[0].rider = 0;
        const auto tick = [&](uint32_t held, bool ended) {
            input(r, held);
            modeTick(r, ended);
            gameUpdateCombo(0);
        };
        const auto trick = [&](int startTicks) {
            buffered(r, {3});
            tick(kPadFirst, false);
            for (int i = 1; i < startTicks; i++)
                tick(0, false);
            tick(0, true);  // the end motion
            EXPECT_EQ(riderGetStateLevel(r, 2), 3);
        };
        trick(10);
        if (chained)
            trick(4);
        tick(0, false);
        tick(0, true);  // over, still in the air
        EXPECT_EQ(riderGetStateLevel(r, 1), 0);
        for (int i = 0; i < 3; i++)
            tick(0, false);
        ASSERT_EQ(r->comboCount, chained ? 2 : 1) << "one entry a trick";
        EXPECT_EQ(r->comboEntries[0].trick, 0);
        EXPECT_EQ(r->comboEntries[0].holdTicks, 10);
        if (chained) {
            EXPECT_EQ(r->comboEntries[1].trick, 0);
            EXPECT_EQ(r->comboEntries[1].holdTicks, 4);
        }
        // landed: banked after the countdown
        riderSetStateLevel(r, 0, kRiderModeRoll);
        r->physState = kPhysRoll;
        for (int i = 0; i < 31 && r->comboState; i++)
            gameUpdateCombo(0);
        EXPECT_EQ(r->comboState, 0);
        EXPECT_EQ(r->runStats.tricks, chained ? 2u : 1u);
        // the same trick twice counts once for the multiplier
        EXPECT_EQ(r->runScore, 1000u + 25u * 10u + (chained ? 1000u + 25u * 4u : 0u));
    }
    gGameHudSet = ovlSetElementA;
    gGameHudGet = ovlSetElementB;
    gGameSound  = vslSoundPlayAt;
    gGameMode   = 0;
    gActionMode = savedAction;
}

// The air spin total adds the air turn's step; while a pipe launch's
// half-turn runs (flag bit 12) it adds that turn's step instead as long as
// it is at least as large, and a larger air turn ends it.
TEST_F(RiderMode, APipeHalfTurnCountsInTheAirSpinUntilTheAirTurnOutgrowsIt)
{
    const int32_t start = int32_t(8.0f * kDegree);
    const struct {
        int16_t  turn;
        int16_t  stepsLeft;
        uint32_t held;
        int32_t  added;
        bool     continues;
    } cases[] = {
        {1000, 10, 0, 1000, true}, {1000, 10, kPadRight, start, false}, {-2000, 10, kPadRight, -2000, true},
        {1000, 0, 0, 0, true},  // its steps are over: nothing turns
    };
    for (const auto& c : cases) {
        RiderRec* r = rider(kRiderModeAir);
        r->flags |= kPhysFlagTurnEuler;
        r->turnStep[1]  = c.turn;
        r->stepsLeft    = c.stepsLeft;
        modeTick(r);
        r->airSpinTotal = 0;
        input(r, c.held);
        modeTick(r);
        EXPECT_EQ(r->airSpinTotal, c.added) << c.turn << " " << c.held;
        EXPECT_EQ(bool(r->flags & kPhysFlagTurnEuler), c.continues) << c.turn << " " << c.held;
        if (!c.continues) {
            EXPECT_EQ(r->turnStep[1], 0);
            EXPECT_EQ(r->stepsLeft, 0);
        }
    }
}

// In the air over a bail: the stick asks the rig for pitch and yaw, the limp
// button lets it go limp, the hold button eases it and hangs on while the
// hands hold.
TEST_F(RiderMode, ABailInTheAirRequestsPitchYawLimpAndHolding)
{
    static QoverRig rig;
    const auto bail = [&](float height) {
        RiderRec* r  = rider(kRiderModeBail, 10.0f);
        r->riderRig  = &rig;
        r->physState = kPhysScripted;
        r->height    = height;
        gQoverHandsHolding[0] = gQoverHandsEased[0] = gQoverLimp[0] = 0;
        modeTick(r);  // the hands let go
        EXPECT_EQ(riderGetStateLevel(r, 1), 1);
        return r;
    };
    const struct {
        float   height, x, y;
        bool    pitch, yaw;
    } sticks[] = {
        {200, 0.3f, 0.8f, true, true}, {200, 0.0f, 0.4f, false, false}, {200, -0.2f, -0.6f, true, true},
        {50, 0.3f, 0.8f, false, false}, {200, 0.0f, 0.5f, false, false}, {200, 0.0f, -0.5f, false, false},
    };
    for (const auto& s : sticks) {
        RiderRec* r = bail(s.height);
        input(r, 0, s.x, s.y);
        modeTick(r);
        EXPECT_EQ(gQoverPitchOn[0], s.pitch) << s.height << " " << s.y;
        EXPECT_EQ(gQoverYawOn[0], s.yaw) << s.height << " " << s.x;
        if (s.pitch) {
            EXPECT_EQ(gQoverPitch[0], int16_t(s.y * -10.0f * kDegree));
        }
        if (s.yaw) {
            EXPECT_EQ(gQoverYaw[0], int16_t(s.x * 10.0f * kDegree));
        }
    }

    RiderRec* r = bail(200);
    input(r, kPadLimp);
    modeTick(r);
    EXPECT_TRUE(r->flags & kRiderFlagLimp);
    EXPECT_EQ(gQoverLimp[0], 1);
    input(r, kPadHold);
    modeTick(r);
    EXPECT_EQ(gQoverHandsEased[0], 0) << "a limp rider does not hold on";

    r = bail(200);
    input(r, kPadHold);
    modeTick(r);
    EXPECT_EQ(gQoverHandsEased[0], 1);
    EXPECT_TRUE(r->flags & (1u << 26));
    EXPECT_EQ(riderGetStateLevel(r, 1), 1);
    gQoverHandsHolding[0] = 1;
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 1), 2) << "hanging";
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 1), 2);
    r->levelTicks[0] = 40;
    input(r, 0);
    modeTick(r);
    EXPECT_EQ(riderGetStateLevel(r, 1), 1);
    EXPECT_EQ(gQoverHandsHolding[0], 0) << "let go";
    EXPECT_EQ(r->levelTicks[0], 1) << "the mode's ticks restart";
    input(r, kPadLimp);
    modeTick(r);  // this tick lets go of holding on
    modeTick(r);
    EXPECT_TRUE(r->flags & kRiderFlagLimp);
    riderSetStateLevel(r, 0, kRiderModeBail);
    modeTick(r);
    EXPECT_FALSE(r->flags & kRiderFlagLimp) << "a new bail starts stiff";
}
}  // namespace

namespace {
std::vector<FxDustParams> gDust;
void* recordDust(void*, void* params)
{
    gDust.push_back(*static_cast<const FxDustParams*>(params));
    return nullptr;
}

// A hard hit on a prop of a sparking material: the sparks (a dust puff at
// half their velocity) fly with the struck rig point, and with the prop when
// it moves.
TEST_F(RiderMode, SparksOfAPropHitFlyWithThePointAndTheProp)
{
    static QoverRig rig;
    rig.pointCount     = 14;
    rig.points[5].vel  = {2.0f, -4.0f, 6.0f};
    RiderRec* r        = rider(kRiderModeBail);
    r->riderRig        = &rig;
    QBspShape shape    = {};
    shape.surface      = 5;
    const uint32_t words[7] = {};
    QpropDef* def = colPropDef(words, &shape, sizeof shape);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(qbspGetShape(0)->surface, 5);
    qstrNameTablesShutdown();
    qstrNameTablesInit();
    qstrNameTable2Add(recordDust, "dust");
    QObj world = {};
    QObj* const savedWorld = gFxWorldObject;
    gFxWorldObject = &world;
    PropRecord moving = {};
    moving.velocity   = {10.0f, 0.0f, -2.0f};
    for (PropRecord* game : {static_cast<PropRecord*>(nullptr), &moving}) {
        gDust.clear();
        QBspProp prop  = {};
        prop.treeIndex = 0;
        prop.gameProp  = game;
        QoverRigHit hit = {};
        hit.kind        = 2;
        hit.prop        = &prop;
        hit.contact     = {0.0f, -50.0f, 0.0f};
        riderCollide(&rig, 5, 25.0f, &hit);
        ASSERT_EQ(gDust.size(), 1u);
        const float k = game ? 1.0f : 0.0f;
        EXPECT_EQ(gDust[0].velocity[0], (2.0f + 10.0f * k) * 0.5f);
        EXPECT_EQ(gDust[0].velocity[1], -2.0f);
        EXPECT_EQ(gDust[0].velocity[2], (6.0f - 2.0f * k) * 0.5f);
    }
    gDust.clear();
    QoverRigHit soft = {};
    soft.kind        = 2;
    QBspProp prop    = {};
    soft.prop        = &prop;
    riderCollide(&rig, 5, 20.0f, &soft);
    EXPECT_TRUE(gDust.empty()) << "no sparks at 20";
    gFxWorldObject = savedWorld;
    qstrNameTablesShutdown();
}
}  // namespace
