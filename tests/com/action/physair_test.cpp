/*
 * Runs a bike through ticks of the real handlers and checks flight, landing, crash and take-off.
 * The descent tests use flying(), which puts the record straight into the air state, while the
 * take-off tests call physSetState so that the enter handler runs. A level has to be started
 * before the bike is placed; after that physUpdateRiders is called until something changes, and
 * the outcome is read from physState, bailReason, the contact kind and the snapshots. Y grows
 * downward, so falling is a positive y speed and a floor at 2000 lies far below.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "support/colworld.h"
#include "support/debugprint.h"
#include "tessel/raster/twraster.h"

using namespace physride;

namespace {
class PhysAir : public RideTest {
protected:
    // A bike in flight whose wheels' lowest points are at height y.
    RiderRec* flying(float y, QVec3 velocity)
    {
        // Half a unit higher than asked, so the wheels begin clear of a surface at y.
        RiderRec* r  = placeBike(0, y - 0.5f, 0);
        // Written directly, so no enter handler runs and the velocity given here is not changed by
        // a take-off.
        r->physState = kPhysAir;
        r->velocity  = velocity;
        for (PhysWheel& w : r->wheels)
            w.contactState = kPhysWheelOff;
        return r;
    }
    // Returns the ticks run. A result equal to most does not tell whether the bike came down, as
    // the last tick may have done it, so callers ask for less or check the state.
    int ticksUntilNotAir(RiderRec* r, int most)
    {
        int n = 0;
        while (r->physState == kPhysAir && n < most) {
            physUpdateRiders();
            n++;
        }
        return n;
    }
};

TEST_F(PhysAir, FlightAddsGravityThenTakesTheDrag)
{
    start(floorAt(2000));
    RiderRec* r = flying(-500, {3.0f, -7.25f, 0.5f});
    QVec3     v = r->velocity;
    for (int tick = 0; tick < 5; tick++) {
        const QVec3 p = r->position;
        physUpdateRiders();
        // In the first tick -7.25 + 1.58 = -5.67, and the drag makes it -5.66433. The speed is
        // taken from the first value, the move from the second.
        v.y += 1.58f;
        const float speed = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
        v                 = {v.x * 0.999f, v.y * 0.999f, v.z * 0.999f};
        ASSERT_EQ(r->physState, kPhysAir);
        EXPECT_EQ(r->velocity.y, v.y) << tick;
        EXPECT_EQ(r->velocity.x, v.x) << tick;
        EXPECT_EQ(r->speed, speed) << "taken before the drag";
        EXPECT_EQ(r->acceleration.y, 1.58f);
        EXPECT_EQ(r->position.y, p.y + v.y) << "moves by the new velocity";
    }
}

TEST_F(PhysAir, ALevelLandingRollsOnAndAHardOneCrashes)
{
    start(floorAt(0));
    RiderRec* r = flying(-3, {10, 2, 0});
    EXPECT_LT(ticksUntilNotAir(r, 10), 10);
    EXPECT_EQ(r->physState, kPhysRoll);
    EXPECT_EQ(r->contactKind, kPhysContactFace);
    for (const PhysWheel& w : r->wheels)
        EXPECT_EQ(w.contactState, kPhysWheelRolling);
    EXPECT_NEAR(r->orientation.m[1][1], -1.0f, 1e-4);
    EXPECT_FALSE(r->flags & kPhysFlagHardLanding);

    // -k at the crash speed x the crash tolerance
    for (float crash : {1.0f, 0.5f}) {
        // The fall reaches 46.5 in the first tick and about 48 in the second, which closes the gap
        // of 60. Both runs hit equally hard, so only the tolerance decides between rolling on and
        // crashing.
        r                         = flying(-60, {0, 45, 0});
        r->stats[kRiderStatCrash] = crash;
        ticksUntilNotAir(r, 10);
        EXPECT_EQ(r->physState, crash == 1.0f ? kPhysRoll : kPhysScripted) << crash;
        if (crash == 1.0f) {
            EXPECT_TRUE(r->flags & kPhysFlagHardLanding);
        } else {
            EXPECT_EQ(r->bailReason, kPhysBailHard);
            EXPECT_GT(r->impactPoints, 0);
        }
    }
}

TEST_F(PhysAir, ALandingAtTheSteepestSlopeCrashesAndJustUnderItLands)
{
    start(floorAt(0));
    struct Case {
        int32_t pitch;
        bool    lands;
    };
    // About 77.5 and 78.6 degrees, on either side of gPhysMaxSlope. The ASSERT on fromUp checks
    // this against the constant itself, so a changed limit fails there and not as a puzzling
    // landing.
    for (const Case& c : {Case{14100, true}, Case{14300, false}}) {
        RiderRec* r = flying(-200, {0, 3, 0});
        physTurnFrame(&r->orientation, 2, -c.pitch);
        r->actorFrame = r->orientation;
        ASSERT_GT(hub(r, kRiderFront).y, r->hipCentre.y) << "nose down";
        const int32_t fromUp = qmathAcos(physDot(physRow(r->orientation, 1), gPhysDown));
        ASSERT_EQ(fromUp >= gPhysMaxSlope, !c.lands) << fromUp;
        // the front wheel's lowest point just above the floor
        const float lowest = hub(r, kRiderFront).y + kRadius * physRow(r->orientation, 1).y * -1.0f;
        // With lowest at -190 the hip centre moves down by 186, which leaves that point at -4,
        // four units above the floor. position is then set to match.
        r->hipCentre.y -= lowest + 4.0f;
        r->position = r->hipCentre;
        ticksUntilNotAir(r, 30);
        if (c.lands) {
            EXPECT_EQ(r->physState, kPhysRoll) << c.pitch;
        } else {
            EXPECT_EQ(r->physState, kPhysScripted) << c.pitch;
            EXPECT_EQ(r->bailReason, kPhysBailSteep) << c.pitch;
        }
    }
}

TEST_F(PhysAir, LandingWhileATrickRunsCrashesUpToItsSecondLevel)
{
    start(floorAt(0));
    // kRiderTrickKinds stands for "not found", which the ASSERTs catch. The loop keeps the last
    // kind without landing bits as free and the last with some as bound, so no trick number is
    // fixed here.
    uint8_t free = kRiderTrickKinds, bound = kRiderTrickKinds;
    for (uint8_t kind = 0; kind < kRiderTrickKinds; kind++)
        (riderTrickLandingBits(kind) == 0 ? free : bound) = kind;
    ASSERT_LT(free, kRiderTrickKinds);
    ASSERT_LT(bound, kRiderTrickKinds);
    struct Case {
        uint8_t  l1, l2, kind, step;
        uint32_t flags;
        int      bail;  // -1: rolls on
    };
    // With the first level at 2, a second level up to 2 crashes and 3 rolls on. With the first at
    // 1 only the free kind crashes, and at 3 the bike rolls on. A held trick or step 2 changes the
    // reason to the late one.
    const Case cases[] = {
        {2, 2, bound, 0, 0, kPhysBailTrick},
        {2, 2, bound, 0, kPhysFlagTrickHeld, kPhysBailTrickLate},
        {2, 1, bound, 2, 0, kPhysBailTrickLate},
        {2, 1, bound, 1, 0, kPhysBailTrick},
        {2, 3, bound, 0, 0, -1},
        {1, 2, free, 0, 0, kPhysBailTrick},
        {1, 2, bound, 0, 0, -1},
        {1, 3, free, 0, 0, -1},
        {3, 1, free, 0, 0, -1},
    };
    for (const Case& c : cases) {
        RiderRec* r      = flying(-3, {10, 2, 0});
        r->stateLevels[0] = kRiderModeAir;
        r->stateLevels[1] = c.l1;
        r->stateLevels[2] = c.l2;
        r->trickKind      = c.kind;
        r->trickStep      = c.step;
        r->flags |= c.flags;
        ticksUntilNotAir(r, 10);
        const std::string what = "levels " + std::to_string(c.l1) + "," + std::to_string(c.l2) + " kind " +
                                 std::to_string(c.kind) + " step " + std::to_string(c.step);
        if (c.bail < 0) {
            EXPECT_EQ(int(r->physState), kPhysRoll) << what;
        } else {
            EXPECT_EQ(int(r->physState), kPhysScripted) << what;
            EXPECT_EQ(int(r->bailReason), c.bail) << what;
        }
    }
}

TEST_F(PhysAir, ALaunchPadInFlightThrowsTheBikeAgainWithoutLanding)
{
    const std::vector<ColTri> level = floorAt(0);
    ColTagPool                pool;
    // 0xA014 is class 0xA with id 0x014 = 20. The pad sets 20 units a tick along its normal, so
    // the 8 downward is dropped, not subtracted.
    const std::vector<ColTagFace> tagged = tagAll(level, pool.tag(0xA014, 0));
    start(level, tagged, pool);
    RiderRec* r = flying(-3, {5, 8, 0});
    physUpdateRiders();
    EXPECT_EQ(r->physState, kPhysAir);
    EXPECT_NEAR(r->velocity.y, -20.0f, 5e-3) << "only the id along the pad's normal";
    EXPECT_EQ(r->wheels[kRiderBack].contactState, kPhysWheelOff) << "the wheel loop stopped";
}

TEST_F(PhysAir, ComingDownInWaterIsABail)
{
    start(floorAt(0));
    surface(kPhysMaterialWater);
    RiderRec* r = flying(-3, {5, 8, 0});
    ticksUntilNotAir(r, 5);
    EXPECT_EQ(r->physState, kPhysScripted);
    EXPECT_EQ(r->bailReason, kPhysBailSplash);
    EXPECT_EQ(r->contactKind, kPhysContactWater);
}

// A prop's surface is byte 2 of its shape: material 6 is water there too.
TEST_F(PhysAir, ComingDownOnAWaterPropIsABailAndOnAnyOtherPropALanding)
{
    start(floorAt(2000));  // the ground far below the props
    const uint32_t size[7] = {};
    for (const uint8_t material : {uint8_t(kPhysMaterialWater), uint8_t(1)}) {
        QBspShape shape{};
        shape.surface   = material;
        // The second prop stands 1000 units along z from the first, so the bike, moved to the same
        // z below, meets only the prop under test.
        const QVec3 at  = {0.0f, 0.0f, material == 1 ? 1000.0f : 0.0f};
        ColProp     top = colPropPlace(colPropDef(size, &shape, sizeof shape), at, &shape, sizeof shape, 200, true);
        ASSERT_NE(top.clump, nullptr);
        RiderRec* r = flying(-3, {5, 8, 0});
        r->hipCentre.z = r->position.z = at.z;
        ticksUntilNotAir(r, 5);
        if (material == 1) {
            EXPECT_EQ(r->physState, kPhysRoll);
            EXPECT_EQ(r->contactKind, kPhysContactProp);
        } else {
            EXPECT_EQ(r->physState, kPhysScripted);
            EXPECT_EQ(r->bailReason, kPhysBailSplash);
            EXPECT_EQ(r->contactKind, kPhysContactWater);
        }
    }
}

TEST_F(PhysAir, TheBodyHittingAWallCrashesHardAndGlancesOffSoftly)
{
    std::vector<ColTri> level = floorAt(2000);
    append(level, wallAt(200, 10, -1000));
    start(level);
    // 60 x the crash tolerance into the wall: reason 1 (a steep surface)
    RiderRec* r = flying(-500, {80, 0, 0});
    ticksUntilNotAir(r, 5);
    EXPECT_EQ(r->physState, kPhysScripted);
    EXPECT_EQ(r->bailReason, kPhysBailBody);

    // softly, heading 45 degrees into it: pushed off, bounced, and a turn planned away from it
    r = flying(-500, {21, 0, 21});
    physTurnFrame(&r->orientation, 1, 8192);
    r->actorFrame = r->orientation;
    // Stops in the tick that turns the x speed round, while stepsLeft still shows the turn just
    // planned. The limit of 8 ends the loop if no bounce comes.
    for (int tick = 0; tick < 8 && r->velocity.x > 0; tick++)
        physUpdateRiders();
    EXPECT_EQ(r->physState, kPhysAir);
    EXPECT_LT(r->velocity.x, 0.0f) << "1.25 x the approach off the wall";
    EXPECT_GT(r->stepsLeft, 0);
    EXPECT_LT(r->position.x, 200.0f);
}

TEST_F(PhysAir, ALipTakeOffFliesAtLeastFifteenTicks)
{
    start(floorAt(2000));
    RiderRec* r = placeBike(0, 0, 0, 200);
    // a ledge lip along x at height -200, z = 300
    QBspEdge lip{};
    lip.start[0] = -100, lip.start[1] = -200, lip.start[2] = 300;
    lip.end[0] = 100, lip.end[1] = -200, lip.end[2] = 300;
    lip.length    = 200;
    lip.direction = {1, 0, 0};
    lip.side      = {0, 0, 1};
    lip.planeDist = -300;
    lip.edgeFlags = 1;
    r->contactKind  = kPhysContactLedgeLip;
    r->contact.edge = &lip;
    // Moves the lip into the record's own copy, so the contact no longer depends on the local
    // edge.
    physContactCopy(r);
    r->velocity = {0, -2, 0};
    ASSERT_EQ(physSetState(r, kPhysAir), kPhysAir);
    // 11.85 upward is the speed that gravity of 1.58 turns round and brings back in 15 ticks. The
    // bike's own 2 would last under 3 ticks, so it is replaced.
    EXPECT_EQ(r->velocity.y, -0.5f * 1.58f * 15.0f);
    // The bike is 100 short of the lip's plane, so it needs (100 + 150) / 15 = 16.67 a tick.
    EXPECT_NEAR(r->velocity.z, 250.0f / 15.0f, 1e-4) << "over the lip by d + 150";
    EXPECT_EQ(r->stepsLeft, 12);
    EXPECT_EQ(r->position.y, -150.0f);
    // Gravity is added before each move, so without drag the bike would be back at its launch
    // height after tick 14. The margin of 1 keeps that tick from ending the loop; tick 15 carries
    // the bike about 12 units lower.
    const float start = r->position.y;
    int         ticks = 0;
    do {
        physUpdateRiders();
        ticks++;
    } while (r->position.y <= start + 1.0f && ticks < 100);
    EXPECT_GE(ticks, 15) << "back below the launch height only after the fifteenth tick";
    EXPECT_EQ(r->takeoff.kind, kPhysContactLedgeLip);
    EXPECT_EQ(r->takeoff.contact.edge, &r->takeoff.copy.edge) << "the snapshot holds its own copy";
    EXPECT_EQ(r->takeoff.copy.edge.start[2], 300);
}

TEST_F(PhysAir, APipeTakeOffWithLessThanSixteenTicksGetsNoHalfTurn)
{
    start(floorAt(2000));
    QBspEdge pipe{};
    pipe.start[0] = -100, pipe.start[1] = -300, pipe.start[2] = 100;
    pipe.end[0] = 100, pipe.end[1] = -300, pipe.end[2] = 100;
    pipe.direction = {1, 0, 0};
    pipe.side      = {0, 0, 1};
    pipe.planeDist = -100;
    pipe.edgeFlags = 1;
    for (float vy : {-20.0f, -12.0f}) {
        RiderRec* r = placeBike(0, -300, 0);
        // climbing the pipe face: nose up, up toward -z
        physSetFrame(&r->orientation, {0, -1, 0}, {0, 0, -1}, {-1, 0, 0});
        r->actorFrame   = r->orientation;
        r->contactKind  = kPhysContactPipeLip;
        r->contact.edge = &pipe;
        physContactCopy(r);
        r->velocity = {0, vy, 0};
        physSetState(r, kPhysAir);
        // -20 gives 25 ticks and a turn spread over 25 - 7 = 18 of them. -12 gives 15, one short
        // of what a half turn needs.
        const int32_t T = int32_t(vy * -2.0f / 1.58f);
        EXPECT_EQ(r->stepsLeft != 0 && (r->flags & kPhysFlagTurnEuler), T >= 16) << vy;
        if (T >= 16) {
            EXPECT_EQ(r->stepsLeft, T - 7);
        }
        EXPECT_TRUE(r->flags & kPhysFlagQuarterLaunch);
        EXPECT_GE(r->position.z, -20.0f + 0.0f) << "held at least 120 off the pipe plane";
    }
}

TEST_F(PhysAir, ARampTakeOffCapsTheHorizontalSpeedByTheRampsClass)
{
    start(floorAt(0));
    const float caps[] = {16.0f, 16.0f, 16.0f, 16.0f, 11.0f, 15.0f, 21.0f, 23.0f, 35.0f};
    for (uint8_t kind : {uint8_t(0), uint8_t(4), uint8_t(5), uint8_t(6), uint8_t(7), uint8_t(8)}) {
        for (int32_t pitch : {8192, 2000}) {
            RiderRec* r = placeBike(0, 0, 0);
            physTurnFrame(&r->orientation, 2, pitch);  // nose up
            r->contactKind = kind;
            // 40 and 30 make a level speed of 50, above the largest cap of 35, so the cap shows
            // for each kind tried.
            r->velocity    = {40, -30, 30};
            physSetState(r, kPhysAir);
            // How far the pitch is from 45 degrees. A pitch of 8192 gives about 0 and so the bare
            // cap; 2000 gives about 6192, outside the 5460 (30 degrees) within which the cap
            // applies.
            const int32_t o = std::abs(int32_t(qmathAcos(-r->orientation.m[1][1])) - 8192);
            const float   h = std::sqrt(r->velocity.x * r->velocity.x + r->velocity.z * r->velocity.z);
            if (o <= 5460) {
                EXPECT_NEAR(h, caps[kind] * (1.0f + float(qmathSin(o))), 1e-4) << int(kind);
            } else {
                EXPECT_EQ(h, 50.0f) << "pitched under 15 degrees: no cap";
            }
            EXPECT_EQ(r->velocity.y, -30.0f);
        }
    }
}

TEST_F(PhysAir, TakingOffBackwardsMarksItAndTheTurnRightsTheBike)
{
    start(floorAt(0));
    RiderRec* r = placeBike(0, 0, -10);
    physTurnFrame(&r->orientation, 0, 2000);  // leaning
    physSetState(r, kPhysAir);
    EXPECT_TRUE(r->flags & kPhysFlagBackTakeoff);
    EXPECT_EQ(r->stepsLeft, 15);
    QMatrix start = r->orientation;
    // Calls the orient handler alone, so neither gravity nor contact disturbs the turn while its
    // fifteen steps run down.
    for (int i = 0; i < 15; i++)
        physOrientAir(r);
    EXPECT_EQ(r->stepsLeft, 0);
    EXPECT_NEAR(r->orientation.m[1][1], -1.0f, 1e-3) << "upright after the turn";
    EXPECT_NE(std::memcmp(&start, &r->orientation, sizeof start), 0);

    // leaving a grind clears it
    r->physState = kPhysGrind;
    r->contactKind = kPhysContactFace;
    physSetState(r, kPhysAir);
    EXPECT_FALSE(r->flags & kPhysFlagBackTakeoff);
}

TEST_F(PhysAir, LeavingTheAirRecordsWhereAndOnWhat)
{
    start(floorAt(0));
    RiderRec* r    = flying(-3, {10, 2, 0});
    // Nonzero beforehand, so that the reset on landing can be seen.
    r->riderOffset = {1, 2, 3};
    ticksUntilNotAir(r, 10);
    ASSERT_EQ(r->physState, kPhysRoll);
    EXPECT_EQ(r->airExitPosition.x, r->position.x);
    EXPECT_EQ(r->position.x, r->hipCentre.x);
    EXPECT_EQ(r->landing.kind, kPhysContactFace);
    EXPECT_EQ(r->landing.contact.face, &r->landing.copy.face);
    EXPECT_EQ(r->riderOffset.x, 0.0f) << "no rider actor: no root offset";
}

TEST_F(PhysAir, TheSameFlightTwiceGivesTheSameRecordsEveryTick)
{
    std::vector<ColTri> level = floorAt(0);
    append(level, wallAt(700));
    start(level);
    // The records are compared byte for byte, pointers included. That needs both runs to use the
    // same record in memory, so that a contact pointer to the record's own copy has the same value
    // each time.
    std::vector<RiderRec> first;
    for (int run = 0; run < 2; run++) {
        RiderRec* r = placeBike(0, 0, 18);
        r->velocity = {18, -15, 2};
        physSetState(r, kPhysAir);
        // Set after the state change, so the enter handler cannot alter it.
        r->spin[1] = 500;
        for (int tick = 0; tick < 80; tick++) {
            physUpdateRiders();
            if (run == 0)
                first.push_back(*r);
            else
                ASSERT_EQ(std::memcmp(&first[tick], r, sizeof *r), 0) << "tick " << tick;
        }
    }
}
}  // namespace
