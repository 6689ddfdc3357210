// Thresholds of the physics read at their edges: a value just either side of
// each, so that a nudged constant changes what a case gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "com/qge/vsl/vslsound.h"

using namespace physride;

namespace {

class PhysEdges : public HearingTest {
protected:
    RiderRec* flying(float y, QVec3 velocity)
    {
        RiderRec* r  = placeBike(0, y - 0.5f, 0);
        r->physState = kPhysAir;
        r->velocity  = velocity;
        for (PhysWheel& w : r->wheels)
            w.contactState = kPhysWheelOff;
        return r;
    }
};

// A landing is hard from a speed into the ground of 20: the flag the landing
// mode picks its motion by.
TEST_F(PhysEdges, ALandingIsHardFromTwentyIntoTheGround)
{
    start(floorAt(0));
    struct Case {
        float into;  // the landing tick's speed along the ground's normal
        bool  hard;
    };
    for (const Case& c : {Case{19.6f, false}, Case{20.4f, true}, Case{25.0f, true}, Case{29.5f, true}}) {
        // the tick's gravity and drag come before the move that lands
        RiderRec* r = flying(-3, {0, c.into / 0.999f - gPhysGravity, 0});
        int       n = 0;
        while (r->physState == kPhysAir && n++ < 5)
            physUpdateRiders();
        ASSERT_EQ(n, 1) << c.into;
        ASSERT_EQ(r->physState, kPhysRoll) << c.into;
        EXPECT_EQ(bool(r->flags & kPhysFlagHardLanding), c.hard) << c.into;
    }
}

// Entering a stall sounds the stall trick's level (its high byte picks the
// sound), 512 for any other trick.
TEST_F(PhysEdges, AStallSoundsItsTricksLevel)
{
    start(floorAt(0));
    struct Case {
        uint8_t  trick;
        uint32_t level;
    };
    const Case cases[] = {{36, 512},  {37, 768},  {38, 768}, {39, 1280}, {40, 1280},
                          {41, 512},  {42, 1024}, {43, 1280}, {44, 512}, {255, 512}};
    for (const Case& c : cases) {
        RiderRec* r    = placeBike(0, 0, 0);
        r->trickKind   = c.trick;
        r->contactKind = kPhysContactFace;
        r->snapPoint   = {10, -20, 30};
        gPlayed.clear();
        physEnterStall(r, kPhysRoll, kPhysStall);
        ASSERT_EQ(gPlayed.size(), 1u) << int(c.trick);
        EXPECT_EQ(gPlayed[0].type, 3002);
        EXPECT_EQ(gPlayed[0].code, c.level) << int(c.trick);
        EXPECT_EQ(gPlayed[0].volume, 127);
    }
}

// A square 2 half wide about (cx, cz) falling by `degrees` along x, its faces
// looking up.
std::vector<ColTri> slopeAt(float degrees, float cx, float cz, float half)
{
    const float a = half * std::tan(degrees * float(M_PI) / 180.0f);  // y grows down
    return {{{{cx - half, -a, cz - half}, {cx + half, a, cz - half}, {cx - half, -a, cz + half}}, 0},
            {{{cx + half, a, cz - half}, {cx + half, a, cz + half}, {cx - half, -a, cz + half}}, 0}};
}

// Respawn takes ground under a probe up to 30 degrees from level; steeper
// ground sends it along the spiral to the next probe (100 out at 60 degrees).
TEST_F(PhysEdges, RespawnGroundIsAtMostThirtyDegreesFromLevel)
{
    const float         degrees[] = {28.0f, 32.0f}, cx[] = {-1500.0f, 1500.0f};
    std::vector<ColTri> level;
    for (int i = 0; i < 2; i++) {
        append(level, slopeAt(degrees[i], cx[i], 0, 20));
        append(level, floorAt(0, cx[i] + 30, cx[i] + 70, 66, 106));
    }
    start(level);
    for (int i = 0; i < 2; i++) {
        const QVec3     at = {cx[i], -150, 0};
        const QBspFace* f  = physFindRespawnFace(&at, 0);
        ASSERT_NE(f, nullptr) << degrees[i];
        QVec3 c;
        qbspFaceCentroid(f, &c);
        EXPECT_EQ(c.x > cx[i] + 30 && c.z > 66, degrees[i] > 30) << degrees[i] << ": " << c.x << " " << c.z;
    }
}
// Coasting loses its surface's friction each tick (the world's normals are a
// few parts in 1e5 off unit length): 0.0015 on most, 0.0018 on
// the rough ones (materials 5, 6, 10 and 11; 6 is water, a fall).
TEST_F(PhysEdges, CoastingLosesItsSurfacesFriction)
{
    start(floorAt(0));
    struct Case {
        uint32_t material;
        float    friction;
    };
    for (const Case& c : {Case{0, 0.0015f}, Case{1, 0.0015f}, Case{2, 0.0015f}, Case{3, 0.0015f}, Case{5, 0.0018f},
                          Case{10, 0.0018f}, Case{11, 0.0018f}}) {
        surface(c.material);
        RiderRec* r = placeBike(0, 0, 20);
        physUpdateRiders();  // onto the floor
        ASSERT_EQ(r->physState, kPhysRoll) << c.material;
        for (int tick = 0; tick < 2; tick++) {
            const float before = r->speed;
            physUpdateRiders();
            EXPECT_NEAR(r->speed / before, 1.0f - c.friction, 1e-4) << c.material;
        }
    }
}
// A landing wheel sliding sideways at 35 or more throws the rider off.
TEST_F(PhysEdges, ALandingSlidingSidewaysFromThirtyFiveIsABail)
{
    start(floorAt(0));
    for (float side : {34.5f, 35.5f}) {
        RiderRec* r = flying(-3, {0, 8, side / 0.999f});
        int       n = 0;
        while (r->physState == kPhysAir && n++ < 5)
            physUpdateRiders();
        ASSERT_EQ(n, 1) << side;
        if (side < 35.0f) {
            EXPECT_EQ(r->physState, kPhysRoll) << side;
        } else {
            EXPECT_EQ(r->physState, kPhysScripted) << side;
            EXPECT_EQ(r->bailReason, kPhysBailSideways) << side;
        }
    }
}
// A rising take-off from a pipe's lip launches off the pipe only while the
// bike's side row tilts less than 55 degrees from level.
TEST_F(PhysEdges, APipeLaunchesABikeTiltedUnderFiftyFiveDegrees)
{
    start(floorAt(2000));
    QBspEdge pipe{};
    pipe.start[0] = -100, pipe.start[1] = -300, pipe.start[2] = 100;
    pipe.end[0] = 100, pipe.end[1] = -300, pipe.end[2] = 100;
    pipe.direction = {1, 0, 0};
    pipe.side      = {0, 0, 1};
    pipe.planeDist = -100;
    pipe.edgeFlags = 1;
    for (float degrees : {53.0f, 57.0f}) {
        RiderRec* r = placeBike(0, -300, 0);
        // climbing the pipe face, up toward -z, turned about the up row
        const float a = degrees * float(M_PI) / 180.0f;
        physSetFrame(&r->orientation, {-std::sin(a), -std::cos(a), 0}, {0, 0, -1}, {-std::cos(a), std::sin(a), 0});
        r->actorFrame   = r->orientation;
        r->contactKind  = kPhysContactPipeLip;
        r->contact.edge = &pipe;
        physContactCopy(r);
        r->velocity = {0, -20, 0};
        physSetState(r, kPhysAir);
        EXPECT_EQ(bool(r->flags & kPhysFlagQuarterLaunch), degrees < 55.0f) << degrees;
    }
}
}  // namespace
