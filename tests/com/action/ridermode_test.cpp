#include "com/action/ridermode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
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
        ASSERT_TRUE(colWorldStart(engine, floorAt(0), kHalf));
        colRecordListsCreate();
        qmathInitTables();
        comdataInit();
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
    RiderRec* rider(uint8_t mode, float speed = 0.0f)
    {
        RiderRec* r = placeBike(0, 0, speed);
        r->limbTrick = -1;
        riderSetStateLevel(r, 0, mode);
        r->physState = mode == kRiderModeAir ? kPhysAir : kPhysRoll;
        return r;
    }
    void input(RiderRec* r, uint32_t held, float x = 0.0f, float y = 0.0f)
    {
        r->prevStickA[0] = r->stickA[0];
        r->prevStickA[1] = r->stickA[1];
        r->changed       = r->held ^ held;
        r->held          = held;
        r->stickA[0]     = x;
        r->stickA[1]     = y;
    }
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

TEST_F(RiderMode, ATrickButtonBeforeAnyDirectionWaitsSevenTicks)
{
    for (int arrive : {3, 0}) {
        RiderRec* r = rider(kRiderModeAir);
        input(r, 0x20);  // the first trick button
        riderUpdateAll();
        EXPECT_TRUE(r->flags & kRiderFlagWaitA);
        int tick = 1;
        for (; tick < 10 && (r->flags & kRiderFlagWaitA); tick++) {
            input(r, 0, tick == arrive ? -1.0f : 0.0f);
            riderUpdateAll();
        }
        if (arrive) {
            EXPECT_EQ(tick - 1, arrive);
            EXPECT_EQ(riderGetStateLevel(r, 1), 1) << "the code started the trick";
            EXPECT_EQ(r->trickKind, gRiderTrickComboGroup.firstSingle[1]);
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

TEST_F(RiderMode, AStuckBailRespawnsAfterSixteenSlowTicks)
{
    for (float speed : {0.0f, 5.0f}) {
        RiderRec* r  = rider(kRiderModeBail, speed);
        r->physState = kPhysScripted;
        int tick     = 0;
        for (; tick < 400 && riderGetStateLevel(r, 0) == kRiderModeBail; tick++) {
            r->speed = speed;
            riderUpdateAll();
        }
        EXPECT_EQ(tick, speed == 0.0f ? 18 : 153) << speed;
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
