#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "support/colworld.h"
#include "support/debugprint.h"
#include "tessel/raster/twraster.h"

using namespace physride;

namespace {
class PhysRoll : public RideTest {};

// A bike on the floor at height 0 pitched about its side axis (positive: the
// nose up), the wheel that stays down resting on the floor, the other lifted
// by its lift flag (a manual or a nose wheelie).
RiderRec* wheelie(int lifted, int32_t pitch, float speed)
{
    RiderRec* r = placeBike(0, 0, speed);
    physTurnFrame(&r->orientation, 2, pitch);
    r->actorFrame = r->orientation;
    r->hipCentre.y -= kRadius + hub(r, 1 - lifted).y;
    r->position                    = r->hipCentre;
    r->wheels[lifted].contactState = kPhysWheelOff;
    r->flags |= lifted == kRiderFront ? 1u << 20 : 1u << 21;
    return r;
}

TEST_F(PhysRoll, CoastingOnTheFlatLosesTheSurfacesFrictionEachTick)
{
    start(floorAt(0));
    RiderRec* r = placeBike(0, 0, 20);
    physUpdateRiders();  // lifts the wheels onto the floor
    ASSERT_EQ(r->physState, kPhysRoll);
    for (const PhysWheel& w : r->wheels) {
        EXPECT_EQ(w.contactState, kPhysWheelRolling);
        EXPECT_NEAR(hub(r, &w - r->wheels).y, -kRadius, 1e-4);
    }
    // (the world's normals are a few parts in 1e5 off unit length)
    EXPECT_NEAR(r->speed, 20.0f * (1.0f - 0.0015f), 2e-3);
    for (int tick = 0; tick < 3; tick++) {
        const float before = r->speed;
        const float x      = r->position.x;
        physUpdateRiders();
        EXPECT_NEAR(r->speed / before, 1.0f - 0.0015f, 1e-4) << tick;
        EXPECT_NEAR(r->position.x - x, before, 1e-3) << "the bike moves by last tick's velocity";
    }
    EXPECT_FALSE(r->flags & kPhysFlagBackwards);
    EXPECT_FALSE(r->flags & kPhysFlagLevelGround) << "both wheels down: no level bit";
    // one turn of the wheel per 2 pi x 25 units
    EXPECT_EQ(r->wheels[0].spinRate, int16_t(int32_t(r->wheels[0].speed * 0.00636620307341218f * 65536.0f)));
}

TEST_F(PhysRoll, ABikeSlowerThanTheStopThresholdStopsDead)
{
    start(floorAt(0));
    struct Case {
        float brake, speed;
        bool  stops;
    };
    // the threshold is brake x 30 + 0.5; on the ground the brake also takes
    // its share of the rolling speed first
    const Case cases[] = {{0.0f, 0.5f, true}, {0.0f, 0.51f, false}, {0.5f, 31.0f, true}, {0.5f, 31.1f, false}};
    for (const Case& c : cases) {
        RiderRec* r = placeBike(0, 0, c.speed);
        r->brake    = c.brake;
        physUpdateRiders();
        EXPECT_EQ(r->speed == 0.0f, c.stops) << c.brake << " " << c.speed << " -> " << r->speed;
        EXPECT_EQ(r->velocity.x == 0.0f, c.stops);
    }
    // braking fully in the air (no ground within reach): 30.5
    for (const Case& c : {Case{1.0f, 30.0f, true}, Case{1.0f, 31.0f, false}}) {
        RiderRec* r = placeBike(0, -500, c.speed);
        r->brake    = c.brake;
        physUpdateRiders();
        EXPECT_EQ(r->speed == 0.0f, c.stops) << c.speed << " -> " << r->speed;
        EXPECT_EQ(r->physState, kPhysAir) << "both wheels off the ground";
    }
}

TEST_F(PhysRoll, AWallHitAtTheCrashSpeedCrashesAndJustBelowBouncesBack)
{
    std::vector<ColTri> level = floorAt(0);
    append(level, wallAt(100));
    start(level);
    // the impact speed is -(velocity . normal): the slowest wheel speed that
    // meets the crash tolerance x 60 exactly, and the float below it
    float crashAt;
    {
        const QVec3    from = {90, -24, 0}, to = {110, -24, 0};
        QCollideResult hit;
        ASSERT_EQ(qcollideRay(&from, &to, &hit), 1);
        const float k = -hit.normal.x;
        crashAt       = 60.0f / k;
        while (crashAt * k < 60.0f)
            crashAt = std::nextafter(crashAt, 100.0f);
        while (std::nextafter(crashAt, 0.0f) * k >= 60.0f)
            crashAt = std::nextafter(crashAt, 0.0f);
    }
    RiderRec* r = placeBike(0, 0, crashAt);
    physUpdateRiders();
    EXPECT_EQ(r->physState, kPhysScripted);
    EXPECT_EQ(r->bailReason, kPhysBailWall);
    EXPECT_EQ(r->impactPoints, 3) << "trunc(60 x 0.67 / 12)";
    EXPECT_TRUE(r->flags & kPhysFlagHardImpact);
    EXPECT_EQ(r->wheels[kRiderFront].impact, 1);

    // a tougher rider survives the same hit; just below, the bike bounces back
    for (float crash : {1.0f, 1.01f}) {
        r = placeBike(0, 0, crash == 1.0f ? std::nextafter(crashAt, 0.0f) : crashAt);
        r->stats[kRiderStatCrash] = crash;
        physUpdateRiders();
        EXPECT_EQ(r->physState, kPhysRoll);
        EXPECT_LT(r->velocity.x, 0.0f) << "head-on: reversed";
        EXPECT_NEAR(r->wheels[kRiderBack].velocity.x, -15.0f * (1 - 0.0015f), 0.05f);
        EXPECT_TRUE(r->flags & kPhysFlagBackwards);
        EXPECT_EQ(r->impactPoints, 0);
    }
}

TEST_F(PhysRoll, AGlancingWallHitTurnsTheWheelAlongTheWall)
{
    std::vector<ColTri> level = floorAt(0);
    // a wall along the bike's path at z = 60, the bike heading into it at 30 degrees
    level.push_back({{{-300, 10, 60}, {300, 10, 60}, {-300, -300, 60}}, 0});
    level.push_back({{{300, 10, 60}, {300, -300, 60}, {-300, -300, 60}}, 0});
    start(level);
    RiderRec* r = placeBike(0, 0, 20, 40);
    for (PhysWheel& w : r->wheels)
        w.velocity = {17.320508f, 0, 10};
    physUpdateRiders();
    EXPECT_EQ(r->physState, kPhysRoll);
    EXPECT_EQ(r->wheels[kRiderFront].impact, 1);
    EXPECT_GT(r->velocity.x, 0.0f);
    EXPECT_LT(r->speed, 20.0f);
}

TEST_F(PhysRoll, LaunchPadsThrowTheBikeAlongTheirNormalByTheirId)
{
    // pad 20 where z < 0, pad 0 where z > 0
    std::vector<ColTri> level = floorAt(0, -2500, 2500, -2500, -10);
    append(level, floorAt(0, -2500, 2500, 10, 2500));
    ColTagPool              pool;
    std::vector<ColTagFace> tagged;
    for (size_t i = 0; i < level.size(); i++) {
        ColTagFace f{{level[i].v[0], level[i].v[1], level[i].v[2]}};
        f.tag = pool.tag(i < 2 ? 0xA014 : 0xA000, 0);
        tagged.push_back(f);
    }
    start(level, tagged, pool);
    for (uint16_t id : {uint16_t(20), uint16_t(0)}) {
        RiderRec* r = placeBike(0, 0, 10, id ? -1000.0f : 1000.0f);
        physUpdateRiders();
        EXPECT_EQ(r->physState, kPhysAir) << id;
        EXPECT_EQ(r->contactKind, kPhysContactFace);
        EXPECT_EQ(r->contactCopy.face.tag, 0xA000 | id);
        EXPECT_NEAR(-r->velocity.y, float(id), 5e-3) << "the speed along the pad's normal is its id";
        EXPECT_NEAR(r->velocity.x, 10.0f, 1e-4);
    }
}

TEST_F(PhysRoll, RampsAndQuarterPipeFacesBecomeTheContactByTheirClass)
{
    // strips along x at z = 200 k: ramps of class 4-8, a quarter-pipe face
    // whose id names an edge, one whose id names none
    const uint16_t      tags[] = {0x4001, 0x5001, 0x6001, 0x7001, 0x8001, 0x1005, 0x1009};
    std::vector<ColTri> level;
    ColTagPool          pool;
    std::vector<ColTagFace> tagged;
    for (int k = 0; k < 7; k++) {
        const std::vector<ColTri> strip = floorAt(0, -2500, 2500, 200.0f * k - 50, 200.0f * k + 50);
        for (const ColTri& t : strip) {
            ColTagFace f{{t.v[0], t.v[1], t.v[2]}};
            f.tag = pool.tag(tags[k], 0, k >= 5);  // a quarter-pipe class needs the second word
            tagged.push_back(f);
        }
        append(level, strip);
    }
    // the lip edge of id 5, beside the quarter-pipe strip
    ColTagFace lip{{{-300, 0, 1080}, {300, 0, 1080}, {0, 0, 1090}}};
    lip.edge[0] = pool.edge(5, 1);
    tagged.push_back(lip);
    start(level, tagged, pool);
    for (int k = 0; k < 7; k++) {
        DebugPrintCapture print;
        RiderRec*         r = placeBike(0, 0, 10, 200.0f * k);
        physUpdateRiders();
        ASSERT_EQ(r->physState, kPhysRoll) << k;
        if (k < 5) {
            EXPECT_EQ(r->contactKind, 4 + k);
            EXPECT_EQ(r->contactCopy.face.tag, tags[k]);
        } else if (k == 5) {
            EXPECT_EQ(r->contactKind, kPhysContactPipeLip);
            EXPECT_EQ(r->contactCopy.edge.start[2], 1080);
        } else {
            EXPECT_EQ(r->contactKind, kPhysContactFace);
            EXPECT_TRUE(print.has("vslphysUpdatePositionRoll: quarterpipe face with no assigned edge, ID=9\n"))
                << print.text();
        }
    }
}

TEST_F(PhysRoll, WaterUnderAWheelIsAFallByItsDepthAndDepthTwoIsNothing)
{
    start(floorAt(0));
    struct Case {
        uint32_t depth;
        uint8_t  state, kind;
    };
    const Case cases[] = {{0, kPhysScripted, kPhysContactWater},
                          {1, kPhysScripted, kPhysContactDeepWater},
                          {2, kPhysRoll, kPhysContactFace},
                          {3, kPhysScripted, kPhysContactWater}};
    for (const Case& c : cases) {
        surface(kPhysMaterialWater | (c.depth << 19));
        RiderRec* r = placeBike(0, 0, 10);
        physUpdateRiders();
        EXPECT_EQ(r->physState, c.state) << c.depth;
        EXPECT_EQ(r->contactKind, c.kind) << c.depth;
        if (c.state == kPhysScripted) {
            EXPECT_EQ(r->bailReason, kPhysBailWater);
        }
    }
}

TEST_F(PhysRoll, SparksDrawOneRandomPerAttemptByTheBackWheelsSpeed)
{
    start(floorAt(0));
    for (uint32_t material : {5u, 9u, 10u, 0u}) {
        surface(material);
        RiderRec* r = placeBike(0, 0, 40);
        gQmathTables.random = 12345;
        uint32_t expect     = 12345;
        // the front wheel draws nothing; the back wheel trunc(40 x 0.15) = 6;
        // then the rolling sound's event draws one
        for (int i = 0; i < (material ? 7 : 1); i++) {
            gQmathTables.random = expect;
            expect              = qmathRandom();
        }
        gQmathTables.random = 12345;
        physUpdateRiders();
        EXPECT_EQ(gQmathTables.random, expect) << material;
        EXPECT_EQ(r->wheels[kRiderBack].material, material);
    }
}

TEST_F(PhysRoll, OneWheelOffTheGroundRollsOnAndBothOffTakeOff)
{
    // the floor ends under the front wheel's next position
    start(floorAt(0, -2500, 70));
    RiderRec* r = placeBike(0, 0, 20);
    physUpdateRiders();
    EXPECT_EQ(r->physState, kPhysRoll);
    EXPECT_EQ(r->wheels[kRiderFront].contactState, kPhysWheelOff);
    EXPECT_EQ(r->wheels[kRiderBack].contactState, kPhysWheelRolling);
    EXPECT_TRUE(r->flags & kPhysFlagLevelGround) << "one wheel on level ground";
    int ticks = 0;
    while (r->physState == kPhysRoll && ticks < 20) {
        physUpdateRiders();
        ticks++;
    }
    EXPECT_EQ(r->physState, kPhysAir);
    EXPECT_EQ(r->wheels[kRiderBack].contactState, kPhysWheelOff);
}

// A wheel on the ground last tick reaches down past its radius by thirty
// ticks of gravity: a step down 47.8 below the front wheel still carries it,
// one of 48 does not (the hub sits half a unit above its radius). The two
// steps lie side by side in one world.
TEST_F(PhysRoll, AGroundedWheelReachesDownByThirtyTicksOfGravity)
{
    std::vector<ColTri> tris = floorAt(0, -2500, 70);
    for (const ColTri& t : floorAt(47.8f, 70, 2500, -2500, -500))
        tris.push_back(t);
    for (const ColTri& t : floorAt(48.0f, 70, 2500, 500, 2500))
        tris.push_back(t);
    start(tris);
    for (const auto& [z, carried] : {std::pair{-1000.0f, true}, std::pair{1000.0f, false}}) {
        RiderRec* r = placeBike(0, 0, 20, z);
        ASSERT_LT(hub(r, kRiderFront).x, 70.0f);
        physUpdateRiders();
        EXPECT_EQ(r->wheels[kRiderFront].contactState, carried ? kPhysWheelRolling : kPhysWheelOff) << z;
        EXPECT_EQ(r->wheels[kRiderBack].contactState, kPhysWheelRolling) << z;
    }
}

TEST_F(PhysRoll, APinnedSuspensionKeepsTheHubsAtTheirRadius)
{
    start(floorAt(0));
    RiderRec* r = placeBike(0, 0, 25);
    for (int tick = 0; tick < 10; tick++) {
        physUpdateRiders();
        for (int wi = 0; wi < 2; wi++) {
            EXPECT_EQ(r->wheels[wi].compression, 0.0f);
            EXPECT_NEAR(hub(r, wi).y, -kRadius, 1e-3) << tick;
        }
    }
}

TEST_F(PhysRoll, RollingDownASlopeGainsGravityAlongIt)
{
    // 30 degrees down toward +x: y grows with x
    const float k = std::tan(30.0f * 3.14159265f / 180.0f);
    start({{{{-2500, -2500 * k, -500}, {2500, 2500 * k, -500}, {-2500, -2500 * k, 500}}, 0},
           {{{2500, 2500 * k, -500}, {2500, 2500 * k, 500}, {-2500, -2500 * k, 500}}, 0}});
    RiderRec* r = placeBike(0, 0, 10);
    // settle onto the slope
    for (int tick = 0; tick < 20; tick++)
        physUpdateRiders();
    ASSERT_EQ(r->physState, kPhysRoll);
    const QVec3 forward = physRow(r->orientation, 0);
    EXPECT_NEAR(std::asin(forward.y), 30.0f * 3.14159265f / 180.0f, 0.02f);
    const float before = r->speed;
    physUpdateRiders();
    // speed = (sin 30 x gravity + speed) x (1 - friction)
    EXPECT_NEAR(r->speed, (0.5f * gPhysGravity + before) * (1 - 0.0015f), 0.05f);
    EXPECT_FALSE(r->flags & kPhysFlagLevelGround);
}

TEST_F(PhysRoll, TheSameRideTwiceGivesTheSameRecordsEveryTick)
{
    std::vector<ColTri> level = floorAt(0);
    append(level, wallAt(900));
    start(level);
    std::vector<RiderRec> first;
    for (int run = 0; run < 2; run++) {
        RiderRec* r = placeBike(0, 0, 15);
        r->spin[1]  = 300;
        r->motion   = 2;
        r->drive    = 0.4f;
        for (int tick = 0; tick < 90; tick++) {
            physUpdateRiders();
            if (run == 0)
                first.push_back(*r);
            else
                ASSERT_EQ(std::memcmp(&first[tick], r, sizeof *r), 0) << "tick " << tick;
        }
    }
}

TEST_F(PhysRoll, EnteringRollFromAGrindTakesTheOrientationAndClearsTheSpins)
{
    start(floorAt(0));
    RiderRec* r  = placeBike(0, 0, 0);
    r->physState = kPhysGrind;
    physSetRow(&r->orientation, 0, {-1, 0, 0});
    r->velocity = {5, 0, 0};
    r->spin[0] = 1, r->spin[1] = 2, r->spin[2] = 3;
    r->height  = 40;
    EXPECT_EQ(physSetState(r, kPhysRoll), kPhysRoll);
    EXPECT_EQ(r->actorFrame.m[0][0], -1.0f);
    EXPECT_TRUE(r->flags & kPhysFlagBackwards);
    EXPECT_EQ(r->spin[0] | r->spin[1] | r->spin[2], 0);
    EXPECT_EQ(r->height, 0.0f);
}

TEST_F(PhysRoll, ABankedTurnSteersDownhillWhileRiding)
{
    start(floorAt(0));
    RiderRec* r = placeBike(0, 0, 20);
    // banked 40 degrees about forward
    physTurnFrame(&r->orientation, 0, 7282);
    r->acceleration = {1, 0, 0};
    physOrientRoll(r);
    const float sy = r->orientation.m[2][1];
    EXPECT_EQ(r->spin[1], int16_t(int32_t(sy * 0.3f * 30.0f * -182.044f)));
    // not riding motion 2: no turn, no decay
    EXPECT_NE(r->spin[1], 0);
    const int16_t before = r->spin[1];
    r->motion            = 2;
    r->acceleration      = {};
    physOrientRoll(r);
    EXPECT_EQ(r->spin[1], int16_t(int32_t(float(before) - 0.35f * float(before))));
}

TEST_F(PhysRoll, ALiftedWheelIsHeldByTheBalanceAndItsAngleFeedsTheGauge)
{
    start(floorAt(0));
    struct Case {
        int     lifted;
        int32_t pitch;
        int16_t pitchSpin, yawSpin;
    };
    const Case cases[] = {
        {kRiderFront, 2000, 0, 0},    {kRiderFront, 8192, 0, 0},      // under and over the balance's cap
        {kRiderFront, 5000, 300, 0},  {kRiderFront, 5000, -300, 4000}, // the rider's pitch and yaw
        {kRiderFront, 5000, 0, 9000},                                   // the yaw's turn capped
        {kRiderBack, -2000, 0, 0},    {kRiderBack, -8192, 0, 0},      // flat: the back wheel's angle scaled to 0
        {kRiderBack, -5000, 300, 0},  // (a yaw would steer the front wheel on the ground)
    };
    for (const Case& c : cases) {
        RiderRec* r = wheelie(c.lifted, c.pitch, 5);
        r->spin[2]  = c.pitchSpin;
        r->spin[1]  = c.yawSpin;
        const QMatrix F = r->actorFrame;
        const float   wheelbase = r->wheels[kRiderFront].hub.x - r->wheels[kRiderBack].hub.x;
        physUpdateRiders();
        const std::string what = "lifted " + std::to_string(c.lifted) + " pitch " + std::to_string(c.pitch) + " spins " +
                                 std::to_string(c.pitchSpin) + "," + std::to_string(c.yawSpin);
        ASSERT_EQ(r->physState, kPhysRoll) << what;
        ASSERT_EQ(r->wheels[c.lifted].contactState, kPhysWheelOff) << what;
        ASSERT_EQ(r->wheels[1 - c.lifted].contactState, kPhysWheelRolling) << what;

        // the grounded wheel's frame is level (forward +x, its up row along
        // the down axis): the balance angle starts from 0 whatever the pitch
        const QVec3 fwd = {1, 0, 0};
        int32_t     n   = c.lifted == kRiderFront ? 4551 : 7281;
        n               = n < 10922 ? n : 10922;
        if (c.lifted == kRiderBack)
            n = int32_t(float(n) * -fwd.y);  // its pitch matches the back wheel's on the flat
        const int32_t off     = n - int32_t(qmathAcos(physDot(fwd, physRow(F, 0))));
        const float   balance = float(off) * 0.0054931640625f * -0.0222222f;
        EXPECT_EQ(r->balance, balance < -1.0f ? -1.0f : balance > 1.0f ? 1.0f : balance) << what;

        // the lifted wheel's velocity from the balance: the bike's velocity is
        // the mean of the two wheels' (the rigid step keeps their sum)
        QVec3 v = {5, 0, 0};
        v.x += float(qmathSin(off)) * wheelbase * -0.075f;
        v.x += float(qmathSin(c.lifted == kRiderBack ? -c.pitchSpin : c.pitchSpin)) * wheelbase;
        int32_t yaw = int32_t(float(c.yawSpin) * 0.15f);
        yaw         = c.lifted == kRiderFront ? -yaw : yaw;
        yaw         = yaw < -910 ? -910 : yaw > 910 ? 910 : yaw;
        QVec3 local = {physDot(v, physRow(F, 0)), physDot(v, physRow(F, 1)), physDot(v, physRow(F, 2))};
        qvec3RotateY(&local, &local, yaw);
        v = physAdd(physAdd(physScale(physRow(F, 0), local.x), physScale(physRow(F, 1), local.y)),
                    physScale(physRow(F, 2), local.z));
        v.y += gPhysGravity;
        const QVec3 ground = {5.0f * (1.0f - 0.0015f), 0, 0};
        const QVec3 lifted = physSub(physScale(r->velocity, 2.0f), ground);
        EXPECT_NEAR(lifted.x, v.x, 2e-3) << what;
        EXPECT_NEAR(lifted.y, v.y, 2e-3) << what;
        EXPECT_NEAR(lifted.z, v.z, 2e-3) << what;
    }
}

TEST_F(PhysRoll, OnASlopeTheBalanceAngleOfTheUphillWheelScalesByTheSlope)
{
    // a ridge along z at x = 0, 15 degrees each way: riding +x, uphill then downhill
    const float k = std::tan(15.0f * 3.14159265f / 180.0f);
    start({{{{-2500, 2500 * k, -500}, {0, 0, -500}, {-2500, 2500 * k, 500}}, 0},
           {{{0, 0, -500}, {0, 0, 500}, {-2500, 2500 * k, 500}}, 0},
           {{{0, 0, -500}, {2500, 2500 * k, -500}, {0, 0, 500}}, 0},
           {{{2500, 2500 * k, -500}, {2500, 2500 * k, 500}, {0, 0, 500}}, 0}});
    struct Case {
        float   x;
        int     lifted;
        int32_t pitch;
    };
    for (const Case& c : {Case{-1500, kRiderFront, 3000}, Case{-1500, kRiderBack, -3000}, Case{900, kRiderFront, 3000},
                          Case{900, kRiderBack, -3000}}) {
        RiderRec* r = placeBike(c.x, std::fabs(c.x) * k, 25);
        for (int tick = 0; tick < 15; tick++)
            physUpdateRiders();
        ASSERT_EQ(r->physState, kPhysRoll);
        ASSERT_NEAR(std::fabs(physRow(r->orientation, 0).y), std::sin(15.0f * 3.14159265f / 180.0f), 0.02f);
        // pitched about the hub that stays down, the other wheel lifted
        const int   ground = 1 - c.lifted;
        const QVec3 pivot  = hub(r, ground);
        physTurnFrame(&r->orientation, 2, c.pitch);
        r->actorFrame = r->orientation;
        r->hipCentre  = physAdd(r->hipCentre, physSub(pivot, hub(r, ground)));
        r->position   = r->hipCentre;
        r->wheels[c.lifted].contactState = kPhysWheelOff;
        r->flags |= c.lifted == kRiderFront ? 1u << 20 : 1u << 21;
        const QMatrix F    = r->actorFrame;
        const QVec3   back = r->wheels[kRiderBack].rolling;
        physUpdateRiders();
        ASSERT_EQ(r->wheels[c.lifted].contactState, kPhysWheelOff) << c.x << " " << c.lifted;
        // the grounded wheel's forward: the back wheel's as the tick found it,
        // the front wheel's as the tick left it
        const QVec3 fwd = c.lifted == kRiderFront ? back : r->wheels[kRiderFront].rolling;
        // the ground frame's up is square to the slope: its tilt is the slope's
        int32_t n = int32_t(qmathAcos(std::sqrt(1.0f - fwd.y * fwd.y))) + (c.lifted == kRiderFront ? 4551 : 7281);
        n         = n < 10922 ? n : 10922;
        const bool uphill = fwd.y < 0.0f;
        ASSERT_EQ(uphill, c.x < 0);
        if (uphill == (c.lifted == kRiderFront))
            n = int32_t(float(n) * -fwd.y);
        const int32_t off     = n - int32_t(qmathAcos(physDot(fwd, physRow(F, 0))));
        const float   balance = float(off) * 0.0054931640625f * -0.0222222f;
        EXPECT_NEAR(r->balance, balance < -1.0f ? -1.0f : balance > 1.0f ? 1.0f : balance, 3e-4) << c.x << " " << c.lifted;
    }
}

// A slope the wheel is not moving into is steep when 78 degrees or more from
// up; that limit holds for the wheel whose index (0 front, 1 back) differs
// from (velocity . forward >= 0): the front wheel rolling forward or at rest,
// the back wheel rolling backward. The other wheel takes any slope within 50
// degrees of the direction.
TEST_F(PhysRoll, ASteepSlopeHoldsTheWheelWhoseIndexDiffersFromItsHeading)
{
    start(floorAt(0));
    const struct {
        int   wheel;
        float speed, degrees;
        bool  carries;
    } cases[] = {
        {kRiderFront, 10, 80, false}, {kRiderBack, 10, 80, true},  {kRiderFront, -10, 80, true},
        {kRiderBack, -10, 80, false}, {kRiderFront, 0, 80, false}, {kRiderBack, 0, 80, true},
        {kRiderFront, 10, 77, true},  {kRiderBack, -10, 77, true},
    };
    for (const auto& c : cases) {
        RiderRec* r = placeBike(0, 0, c.speed);
        // leaning the way the wheel rolls, so the wheel is not moving into it
        const float    a    = c.degrees * 3.14159265f / 180.0f;
        const float    lean = c.speed < 0 ? -1.0f : 1.0f;
        QCollideResult hit  = {};
        hit.normal          = {lean * std::sin(a), -std::cos(a), 0.0f};
        ASSERT_GE(physDot(r->wheels[c.wheel].velocity, hit.normal), 0.0f);
        const QVec3 along = hit.normal;
        EXPECT_EQ(rollAcceptSlope(r, &hit, c.wheel, &along), c.carries ? 1 : 0)
            << "wheel " << c.wheel << " speed " << c.speed << " at " << c.degrees;
    }
    // one the wheel moves into carries it, however steep
    RiderRec*      r   = placeBike(0, 0, 10);
    QCollideResult hit = {};
    hit.normal         = {-std::sin(1.5f), -std::cos(1.5f), 0.0f};
    EXPECT_EQ(rollAcceptSlope(r, &hit, kRiderFront, &hit.normal), 1);
}
}  // namespace
