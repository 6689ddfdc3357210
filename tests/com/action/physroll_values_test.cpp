// The roll state's values read at their edges: angles just inside and just
// outside each limit, speeds either side of each threshold, the codes of each
// surface. Angles go through the arc cosine table, so a case aims at the
// middle of the table bin that gives the angle wanted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/prop.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/vslsound.h"
#include "support/debugprint.h"

using namespace physride;

namespace {

// A bank along x rising towards +z from the line y = 0, z = z0, its normal
// at the cosine c from the side axis (+z) and facing the bike.
std::vector<ColTri> bankAt(float z0, float c, float x0 = -2500, float x1 = 2500)
{
    const float s = std::sqrt(1.0f - c * c);
    const QVec3 up = {0, -c * 400, s * 400};  // along the bank
    const QVec3 a = {x0, 0, z0}, b = {x1, 0, z0};
    const QVec3 d = physAdd(a, up), e = physAdd(b, up);
    return {{{a, b, d}, 0}, {{b, e, d}, 0}};
}

class RollValues : public HearingTest {
protected:
    void TearDown() override
    {
        gSelLevelSetting = 0;
        HearingTest::TearDown();
    }
};

// Ground must lie more than 30 degrees from the side axis: a bank whose
// normal is 5462 from it carries a standing bike, one at 5457 lets both
// wheels drop (the reach probe turns it down as well).
TEST_F(RollValues, GroundCarriesTheWheelsFromThirtyDegreesOffTheSideAxis)
{
    // the bank of each angle under its own half of the world, standing 10
    // above the line it rises from under the hubs (z = 0)
    const int32_t       angles[2] = {5457, 5462};
    std::vector<ColTri> level;
    for (int i = 0; i < 2; i++) {
        const float c = cosineOf(angles[i]);
        ASSERT_FALSE(std::isnan(c)) << angles[i];
        append(level, bankAt(-10.0f * std::sqrt(1.0f - c * c) / c, c, i ? 500.0f : -2500.0f, i ? 2500.0f : -500.0f));
    }
    start(level);
    for (int i = 0; i < 2; i++) {
        RiderRec* r = placeBike(i ? 1500.0f : -1500.0f, -10, 0);
        physUpdateRiders();
        const bool carried = angles[i] == 5462;
        for (const PhysWheel& w : r->wheels)
            EXPECT_EQ(w.contactState == kPhysWheelRolling, carried) << angles[i];
        EXPECT_EQ(r->physState, carried ? kPhysRoll : kPhysAir) << angles[i];
    }
}

// The leading wheel's side probes take a hit within 30 degrees of the side
// axis for a wall, even where it is far less steep than the wall angle.
TEST_F(RollValues, ASideProbeMeetsAWallWithinThirtyDegreesOfTheSideAxis)
{
    const int32_t       angles[2] = {5457, 5462};
    std::vector<ColTri> level     = floorAt(0, -2500, 2500, -2500, 20);
    for (int i = 0; i < 2; i++)
        append(level, bankAt(20, cosineOf(angles[i]), i ? 500.0f : -2500.0f, i ? 2500.0f : -500.0f));
    start(level);
    for (int i = 0; i < 2; i++) {
        RiderRec* r = placeBike(i ? 1500.0f : -1500.0f, 0, 10);
        for (PhysWheel& w : r->wheels)
            w.velocity = {10, 0, 3};  // drifting towards the bank
        physUpdateRiders();
        EXPECT_EQ(r->wheels[kRiderFront].impact, i == 0 ? 1 : 0) << angles[i];
        EXPECT_EQ(r->wheels[kRiderBack].impact, 0) << "only the leading wheel probes";
        EXPECT_EQ(r->physState, kPhysRoll);
    }
    // running along it, or drifting ever so slightly away, the wall is no hit:
    // only a wheel approaching it meets it
    for (float drift : {0.0f, -0.05f}) {
        RiderRec* r = placeBike(-1500, 0, 10);
        for (PhysWheel& w : r->wheels)
            w.velocity = {10, 0, drift};
        physUpdateRiders();
        EXPECT_EQ(r->wheels[kRiderFront].impact, 0) << drift;
    }
}

// With one wheel down the level-ground bit says whether its ground is within
// 50 degrees (9101) of level.
TEST_F(RollValues, OneWheelDownIsOnLevelGroundWithinFiftyDegrees)
{
    // the normal's angle from up is the bank's; it lies 90 - that from the
    // side axis. Each bank lies under the back wheel only.
    const int32_t       angles[2] = {9098, 9101};
    float               c[2];
    std::vector<ColTri> level;
    for (int i = 0; i < 2; i++) {
        const float u = cosineOf(angles[i]);
        ASSERT_FALSE(std::isnan(u));
        c[i] = std::sqrt(1.0f - u * u);
        append(level, bankAt(-10.0f * u / c[i], c[i], i ? 500.0f : -2500.0f, i ? 1500.0f : -1500.0f));
    }
    start(level);
    for (int i = 0; i < 2; i++) {
        RiderRec* r = placeBike(i ? 1500.0f : -1500.0f, -10, 0);
        physUpdateRiders();
        ASSERT_EQ(r->wheels[kRiderBack].contactState, kPhysWheelRolling) << angles[i];
        ASSERT_EQ(r->wheels[kRiderFront].contactState, kPhysWheelOff) << angles[i];
        ASSERT_EQ(int32_t(qmathAcos(-r->wheels[kRiderBack].normal.y)), angles[i]);
        EXPECT_EQ(bool(r->flags & kPhysFlagLevelGround), i == 0) << angles[i];
    }
}

// A frame rolled about forward (up at the angle from vertical) and turned so
// that its side axis rises sideY; forward, up, side as the rows.
QMatrix bankedFrame(float upCos, float sideY)
{
    const float sz = std::sqrt(1.0f - sideY * sideY);
    const QVec3 side = {0, sideY, sz};
    const float uz   = sideY * upCos / sz;  // square to the side axis
    const QVec3 up   = {std::sqrt(1.0f - upCos * upCos - uz * uz), -upCos, uz};
    QMatrix     m;
    qmatrixIdentity(&m);
    physSetFrame(&m, physCross(side, up), up, side);
    return m;
}

// On a bank the bike steers downhill by trunc(side.y x 0.3 x (50 - speed) x
// -182.044) a tick: only with its side within 60 degrees of vertical, above
// 0.1 and below 50, and while it gains or loses more than sqrt(0.1) a tick.
TEST_F(RollValues, ABankSteersByItsSideBetweenTheSpeedsAndAccelerations)
{
    start(floorAt(0));
    struct Case {
        int32_t sideAngle;
        float   speed, accel;
        bool    steers;
    };
    const float a0 = 0.31622f, a1 = 0.31624f;  // squared: just under and just over 0.1
    const float a  = 0x1.43d136p-2f;            // squared: 0.1 itself
    const Case  cases[] = {
        {10919, 20, 1, true},     {10922, 20, 1, false},   // the side's angle from vertical
        {0, 0.1f, 1, false},      {0, 0.10001f, 1, true},    {0, 49.5f, 1, true},    {0, 50.05f, 1, false},
        {0, 20, a0, false},       {0, 20, a, false},         {0, 20, a1, true},  // (0: a side rising 0.6)
    };
    for (const Case& c : cases) {
        const float sideY = c.sideAngle ? cosineOf(c.sideAngle) : 0.6f;
        ASSERT_FALSE(std::isnan(sideY)) << c.sideAngle;
        RiderRec*   r     = placeBike(0, 0, c.speed);
        r->orientation    = bankedFrame(std::cos(40.0f * 3.14159265f / 180.0f), sideY);
        r->actorFrame     = r->orientation;
        r->acceleration   = {c.accel, 0, 0};
        r->spin[1]        = 100;
        const std::string what = std::to_string(c.sideAngle) + " " + std::to_string(c.speed) + " " + std::to_string(c.accel);
        physOrientRoll(r);
        const int32_t turn = int32_t(sideY * 0.3f * (50.0f - c.speed) * -182.044f);
        ASSERT_NE(turn, 0) << what;
        EXPECT_EQ(r->spin[1], c.steers ? int16_t(100 + turn) : 100) << what;
    }
    // the steer at every speed from 0.5 to 49.5 on both banks
    for (float sideY : {0.6f, -0.83f}) {
        for (float speed = 0.5f; speed < 50.0f; speed += 0.25f) {
            RiderRec* r     = placeBike(0, 0, speed);
            r->orientation  = bankedFrame(0.5f, sideY);
            r->acceleration = {0, 1, 0};
            physOrientRoll(r);
            EXPECT_EQ(r->spin[1], int16_t(int32_t(sideY * 0.3f * (50.0f - speed) * -182.044f))) << sideY << " " << speed;
        }
    }
}

// Riding (motion 2) the yaw spin loses 0.35 of itself a tick and stops once
// it is smaller than 91 either way.
TEST_F(RollValues, TheYawSpinStopsUnderNinetyOne)
{
    start(floorAt(0));
    struct Case {
        int16_t before, after;
    };
    for (const Case& c : {Case{140, 91}, Case{139, 0}, Case{-140, -91}, Case{-139, 0}, Case{1000, 650}}) {
        RiderRec* r = placeBike(0, 0, 0);
        r->motion   = 2;
        r->spin[1]  = c.before;
        physOrientRoll(r);
        EXPECT_EQ(r->spin[1], c.after) << c.before;
    }
}

// A lifted wheel's velocity turns by 0.15 of the yaw spin, at most 910
// either way: spins whose share is 910 or more all turn it alike. (The sine
// table has an entry every 8, 904 to 911 in one.)
TEST_F(RollValues, ALiftedWheelTurnsByTheYawAtMostNineHundredTen)
{
    start(floorAt(0));
    auto sideways = [&](int16_t yawSpin) {
        RiderRec* r = placeBike(0, 0, 10);
        physTurnFrame(&r->orientation, 2, 5000);
        r->actorFrame = r->orientation;
        r->hipCentre.y -= kRadius + hub(r, kRiderBack).y;
        r->position                         = r->hipCentre;
        r->wheels[kRiderFront].contactState = kPhysWheelOff;
        r->flags |= 1u << 20;
        r->spin[1] = yawSpin;
        physUpdateRiders();
        EXPECT_EQ(r->wheels[kRiderFront].contactState, kPhysWheelOff);
        return r->velocity.z;
    };
    for (int sign : {1, -1}) {
        // 0.15 x: 903, 910, 912 and 1350
        const float under = sideways(int16_t(sign * 6020)), at = sideways(int16_t(sign * 6067));
        EXPECT_NE(under, at) << sign;
        EXPECT_EQ(sideways(int16_t(sign * 6080)), at) << sign;
        EXPECT_EQ(sideways(int16_t(sign * 9000)), at) << sign;
    }
}

// A wall's sound is 3004 with the surface's code and a volume of twice the
// impact speed up to 127, from an impact faster than 10.
TEST_F(RollValues, AWallSoundsItsSurfacesCodeFromTenAtTwiceTheImpact)
{
    std::vector<ColTri> level = floorAt(0);
    append(level, wallAt(85));
    start(level);
    float k;  // the impact speed a unit of wheel speed gives
    {
        const QVec3    from = {80, -24, 0}, to = {95, -24, 0};
        QCollideResult hit;
        ASSERT_EQ(qcollideRay(&from, &to, &hit), 1);
        k = -hit.normal.x;
    }
    const uint32_t codes[] = {256, 263, 258, 263, 256};  // by the surface's low four bits
    for (uint32_t m = 0; m < 5; m++) {
        surface(m | 0x10);
        gPlayed.clear();
        RiderRec* r = placeBike(0, 0, 20);
        physUpdateRiders();
        ASSERT_EQ(heard(3004), 1u) << m;
        EXPECT_EQ(last(3004).code, codes[m]) << m;
        EXPECT_EQ(last(3004).volume, int32_t(2.0f * 20.0f * k)) << m;
        EXPECT_TRUE(r->flags & kPhysFlagHardImpact);
    }
    surface(1);
    struct Case {
        float   speed, crash;
        int32_t volume;  // -1: no sound
    };
    const Case cases[] = {{speedAtMost(10, k), 1, -1}, {speedOver(10, k), 1, 20}, {speedOver(63.4f, k), 2, 126}, {speedOver(63.5f, k), 2, 127},
                          {speedOver(70, k), 2, 127}};
    for (const Case& c : cases) {
        gPlayed.clear();
        RiderRec* r               = placeBike(0, 0, c.speed);
        r->player                 = 2;
        r->stats[kRiderStatCrash] = c.crash;
        physUpdateRiders();
        ASSERT_EQ(r->physState, kPhysRoll) << c.speed;
        EXPECT_EQ(r->wheels[kRiderFront].impact, 1) << c.speed;
        EXPECT_EQ(bool(r->flags & kPhysFlagHardImpact), c.volume >= 0) << c.speed;
        ASSERT_EQ(heard(3004), c.volume >= 0 ? 1u : 0u) << c.speed;
        if (c.volume >= 0) {
            EXPECT_EQ(last(3004).code, 0x20000000u | 263) << "the player in the top four bits";
            EXPECT_EQ(last(3004).volume, c.volume) << c.speed;
        }
    }
}
}  // namespace

namespace {
// A slope rising towards +x at the angle (degrees), from z0 to z1, in two
// halves either side of x = 0.
std::vector<ColTri> slope(float degrees, float z0, float z1)
{
    const float         k = std::tan(degrees * 3.14159265f / 180.0f);
    std::vector<ColTri> tris;
    for (float x0 : {-2500.0f, 0.0f}) {
        const float x1 = x0 + 2500;
        tris.push_back({{{x0, -x0 * k, z0}, {x1, -x1 * k, z0}, {x0, -x0 * k, z1}}, 0});
        tris.push_back({{{x1, -x1 * k, z0}, {x1, -x1 * k, z1}, {x0, -x0 * k, z1}}, 0});
    }
    return tris;
}

// A bike riding up the slope of slope() at the speed, pitched with it, its
// wheels resting on it.
RiderRec* upSlope(float degrees, float x, float z, float speed)
{
    const float k = std::tan(degrees * 3.14159265f / 180.0f);
    RiderRec*   r = placeBike(x, x * -k, speed, z);
    physTurnFrame(&r->orientation, 2, int32_t(degrees * 182.044444f));
    r->actorFrame   = r->orientation;
    const QVec3 n   = physUnit({-k, -1, 0});
    const QVec3 h   = hub(r, kRiderFront);
    const float d   = physDot(n, h);  // the plane passes the origin
    r->hipCentre    = physAddScaled(r->hipCentre, n, kRadius - 0.5f - d);
    r->position     = r->hipCentre;
    const QVec3 fwd = physRow(r->orientation, 0);
    r->velocity     = physScale(fwd, speed);
    for (PhysWheel& w : r->wheels) {
        w.velocity = r->velocity;
        w.rolling  = fwd;
        w.normal   = n;
    }
    return r;
}

// The balance angle of a lifted back wheel uphill: the slope's own tilt plus
// 7281, at most 10922, not scaled by the slope (the back wheel's pitch is the
// other way); the gauge is (that - the bike's pitch) in degrees over -45,
// held within -1 and 1.
TEST_F(RollValues, ABackWheelLiftedUphillBalancesAtTheSlopePlusFortyDegreesUpToSixty)
{
    std::vector<ColTri> level = slope(15, -600, -100);
    append(level, slope(25, 100, 600));
    start(level);
    struct Case {
        float   degrees;
        int32_t pitch;
    };
    for (const Case& c : {Case{15, -3000}, Case{25, -3000}, Case{25, -2300}}) {
        RiderRec* r = upSlope(c.degrees, -1500, c.degrees < 20 ? -350.0f : 350.0f, 25);
        for (int tick = 0; tick < 5; tick++)
            physUpdateRiders();
        ASSERT_EQ(r->physState, kPhysRoll) << c.degrees;
        const QVec3 pivot = hub(r, kRiderFront);
        physTurnFrame(&r->orientation, 2, c.pitch);
        r->actorFrame = r->orientation;
        r->hipCentre  = physAdd(r->hipCentre, physSub(pivot, hub(r, kRiderFront)));
        r->position   = r->hipCentre;
        r->wheels[kRiderBack].contactState = kPhysWheelOff;
        r->flags |= 1u << 21;
        const QMatrix F = r->actorFrame;
        physUpdateRiders();
        ASSERT_EQ(r->wheels[kRiderBack].contactState, kPhysWheelOff) << c.degrees;
        // the front wheel's ground frame as the tick left it, rebuilt about world up
        const QVec3 fwd = r->wheels[kRiderFront].rolling;
        ASSERT_LT(fwd.y, 0.0f) << "uphill";
        const QVec3 side = physUnit(physCross({0, -1, 0}, fwd));
        const QVec3 up   = physCross(fwd, side);
        int32_t     n    = int32_t(qmathAcos(-up.y)) + 7281;
        if (c.degrees > 20) {
            ASSERT_GT(n, 10922);
        }
        n                 = n < 10922 ? n : 10922;
        const int32_t off = n - int32_t(qmathAcos(physDot(fwd, physRow(F, 0))));
        float         gauge = float(off) * (1.0f / 182.044444f) / -45.0f;
        if (c.pitch == -2300) {
            ASSERT_LT(gauge, -1.0f);
            ASSERT_GT(gauge, -1.1f);
            gauge = -1.0f;
        }
        EXPECT_NEAR(r->balance, gauge, 3e-5) << c.degrees << " " << c.pitch;
    }
}

// A front wheel lifted on the flat: its balance angle is 4551; pitched up
// past that by more than 45 degrees the gauge holds at 1. The lifted wheel
// keeps its drift along the bike's side.
TEST_F(RollValues, AFrontWheelLiftedFarPastItsBalanceHoldsTheGaugeAtOne)
{
    start(floorAt(0));
    struct Case {
        int32_t pitch;
        float   drift;
        float   gauge;
    };
    for (const Case& c : {Case{12000, 0, (4551 - 12000) / 182.044444f / -45.0f}, Case{13000, 0, 1}, Case{14000, 0, 1},
                          Case{5000, 2, (4551 - 5000) / 182.044444f / -45.0f}}) {
        RiderRec* r = placeBike(0, 0, 5);
        physTurnFrame(&r->orientation, 2, c.pitch);
        r->actorFrame = r->orientation;
        r->hipCentre.y -= kRadius + hub(r, kRiderBack).y;
        r->position                         = r->hipCentre;
        r->wheels[kRiderFront].contactState = kPhysWheelOff;
        r->wheels[kRiderFront].velocity.z   = c.drift;
        r->flags |= 1u << 20;
        physUpdateRiders();
        ASSERT_EQ(r->wheels[kRiderFront].contactState, kPhysWheelOff) << c.pitch;
        EXPECT_NEAR(r->balance, c.gauge, 1e-3) << c.pitch;
        // the grounded back wheel rolls straight: the bike's drift is half the lifted wheel's
        EXPECT_NEAR(r->velocity.z, c.drift / 2, 1e-3) << c.pitch;
    }
}
}  // namespace

namespace {
// Off the ground a wheel's spin rate keeps 0.99 of itself a tick.
TEST_F(RollValues, AWheelOffTheGroundKeepsNinetyNinePercentOfItsSpin)
{
    start(floorAt(0, -2500, 10));  // nothing under the front wheel
    struct Case {
        int16_t before, after;
    };
    for (const Case& c : {Case{1000, 990}, Case{150, 148}, Case{-150, -148}, Case{100, 99}}) {
        RiderRec* r                     = placeBike(0, 0, 0);
        r->wheels[kRiderFront].spinRate = c.before;
        physUpdateRiders();
        ASSERT_EQ(r->wheels[kRiderFront].contactState, kPhysWheelOff);
        EXPECT_EQ(r->wheels[kRiderFront].spinRate, c.after) << c.before;
    }
}

// Rolling friction by every surface's low four bits: 0.0018 on 5, 6 (water
// too shallow to fall into), 10 and 11, 0.0015 on the others.
TEST_F(RollValues, EverySurfaceRollsWithItsFrictionSlot)
{
    start(floorAt(0));
    for (uint32_t m = 0; m < 16; m++) {
        surface(m == 6 ? 6 | 2u << 19 : m);
        RiderRec* r = placeBike(0, 0, 20);
        physUpdateRiders();  // onto the floor
        ASSERT_EQ(r->physState, kPhysRoll) << m;
        const float before = r->speed;
        physUpdateRiders();
        const bool rough = m == 5 || m == 6 || m == 10 || m == 11;
        EXPECT_NEAR(r->speed / before, 1.0f - (rough ? 0.0018f : 0.0015f), 1e-4) << m;
    }
}

// A hard wall hit writes the grind-side bit: stance xor (the wall's normal
// along the bike's side axis >= 0) xor 1.
TEST_F(RollValues, AHardWallHitSetsTheGrindSideByTheStanceAndTheWallsSide)
{
    std::vector<ColTri> level = floorAt(0, -2500, 2500, -2500, 60);
    append(level, wallAt(1085));  // met head-on: n.side = 0
    // along the path at z = 60, met at an angle: n.side < 0
    level.push_back({{{-300, 10, 60}, {300, 10, 60}, {-300, -300, 60}}, 0});
    level.push_back({{{300, 10, 60}, {300, -300, 60}, {-300, -300, 60}}, 0});
    start(level);
    struct Case {
        bool headOn, stance, side;
    };
    for (const Case& c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true},
                          Case{false, true, false}}) {
        RiderRec* r = c.headOn ? placeBike(1000, 0, 20) : placeBike(0, 0, 20, 40);
        for (PhysWheel& w : r->wheels)
            w.velocity = {17.320508f, 0, c.headOn ? 0.0f : 12.0f};
        if (c.stance)
            r->flags |= kPhysFlagStance;
        if (!c.side)
            r->flags |= kPhysFlagGrindSide;  // cleared by the hit
        physUpdateRiders();
        ASSERT_EQ(r->wheels[kRiderFront].impact, 1) << c.headOn << " " << c.stance;
        ASSERT_TRUE(r->flags & kPhysFlagHardImpact);
        EXPECT_EQ(bool(r->flags & kPhysFlagGrindSide), c.side) << c.headOn << " " << c.stance;
    }
}
}  // namespace

namespace {
// A bike riding up a 20 degree slope into an upright wall: its up leans back
// so far that the wall is less than 78 degrees from it; an upright face is a
// wall all the same unless its tag is 0x1000 or more (class 1 and up).
TEST_F(RollValues, AnUprightFaceIsAWallUnlessItIsTagged)
{
    const float         k     = std::tan(20.0f * 3.14159265f / 180.0f);
    std::vector<ColTri> level = slope(20, -400, 400);
    // the walls at x = -1400: z < 0 of the last plain tag (0x0FFF), z > 0 of
    // the first of class 1 (0x1000)
    std::vector<ColTri> walls;
    for (int side = 0; side < 2; side++) {
        const float z0 = side ? 0.0f : -300.0f, z1 = side ? 300.0f : 0.0f, y = 1400 * k;
        walls.push_back({{{-1400, y + 30, z0}, {-1400, y - 300, z0}, {-1400, y + 30, z1}}, 0});
        walls.push_back({{{-1400, y - 300, z0}, {-1400, y - 300, z1}, {-1400, y + 30, z1}}, 0});
    }
    append(level, walls);
    ColTagPool              pool;
    std::vector<ColTagFace> tagged;
    for (size_t i = 0; i < 4; i++) {
        ColTagFace f{{walls[i].v[0], walls[i].v[1], walls[i].v[2]}};
        f.tag = pool.tag(i < 2 ? 0x0FFF : 0x1000, 0, 1);  // (a second word: it keeps its class)
        tagged.push_back(f);
    }
    start(level, tagged, pool);
    for (float z : {-150.0f, 150.0f}) {
        RiderRec* r = upSlope(20, -1480, z, 20);
        ASSERT_GT(int32_t(qmathAcos(physDot({-1, 0, 0}, physRow(r->actorFrame, 1)))), 0);
        ASSERT_LT(int32_t(qmathAcos(physDot({-1, 0, 0}, physRow(r->actorFrame, 1)))), 14199);
        physUpdateRiders();
        EXPECT_EQ(r->wheels[kRiderFront].impact, z < 0 ? 1 : 0) << z;
    }
}

// A level face of the prop class (9) met by a wheel breaks its breakable
// when met faster than 0.0001, and is never an impact.
TEST_F(RollValues, APropFaceBreaksWhenMetFasterThanATenThousandth)
{
    std::vector<ColTri> level = floorAt(0);
    const std::vector<ColTri> wall = wallAt(75);
    append(level, wall);
    ColTagPool              pool;
    const std::vector<ColTagFace> tagged = tagAll(wall, pool.tag(0x9010, 0));
    start(level, tagged, pool);
    gSelLevelSetting = 11;
    std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
    for (uint16_t tag : {uint16_t(0x9010), uint16_t(0x9011)}) {
        QBspShape info{};
        info.tag = tag;
        const uint32_t none[7] = {};
        colPropPlace(colPropDef(none, nullptr, 0), {10, -20, 30}, &info, sizeof info);
    }
    propInit();
    ASSERT_NE(gPropRecordsGroup.breakables[0].instance, nullptr);
    for (float speed : {0.00005f, 0.00015f}) {
        gPlayed.clear();
        RiderRec* r = placeBike(0, 0, speed);
        physUpdateRiders();
        EXPECT_EQ(r->wheels[kRiderFront].impact, 0) << speed;
        EXPECT_EQ(heard(4002), speed > 0.0001f ? 1u : 0u) << speed;
    }
}

// A prop met by a side probe (the bike lying over at 65 degrees, a prop's
// flat underside above its front hub) is a wall of the prop's surface: 263
// for 1, 258 for 2, else 256 (3 too, unlike the level's surfaces).
TEST_F(RollValues, APropAsAWallSoundsItsShapesSurface)
{
    start(floorAt(0, 2000, 2500, 2000, 2500));  // the level far away
    std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
    const uint32_t codes[] = {256, 263, 258, 256, 256};
    for (uint8_t m = 0; m < 5; m++) {
        RiderRec* r = placeBike(float(m) * 400 - 1000, -500, 0);
        physTurnFrame(&r->orientation, 0, 11833);  // 65 degrees over
        r->actorFrame       = r->orientation;
        const QVec3 side    = physRow(r->actorFrame, 2);
        const QVec3 up      = physScale(side, side.y < 0 ? 1.0f : -1.0f);
        const QVec3 at      = physAddScaled(hub(r, kRiderFront), up, 25.0f);
        QBspShape   shape{}, info{};
        shape.surface          = m;
        const uint32_t none[7] = {};
        colPropPlace(colPropDef(none, &shape, sizeof shape), at, &info, sizeof info, 60);
        for (PhysWheel& w : r->wheels) {
            w.velocity     = {2, -15, 0};  // rising into it
            w.contactState = kPhysWheelOff;
        }
        gPlayed.clear();
        physUpdateRiders();
        EXPECT_EQ(r->wheels[kRiderFront].impact, 1) << int(m);
        ASSERT_EQ(heard(3004), 1u) << int(m);
        EXPECT_EQ(last(3004).code, codes[m]) << int(m);
    }
}
}  // namespace

namespace {
// A bike in the air in the roll state (no ground in reach), facing +x at the speed.
RiderRec* floating(float speed, float x = 0)
{
    RiderRec* r = placeBike(x, -500, speed);
    for (PhysWheel& w : r->wheels)
        w.contactState = kPhysWheelOff;
    return r;
}

// An upright wall through the point whose normal (facing the bike) is
// turned the angle (degrees) from -x towards -z, from y0 up to y1.
std::vector<ColTri> slantedWall(QVec3 at, float degrees, float y0, float y1)
{
    const float a = degrees * 3.14159265f / 180.0f;
    const QVec3 t = {std::sin(a) * 300, 0, -std::cos(a) * 300};  // along the wall
    const QVec3 A = {at.x - t.x, y0, at.z - t.z}, B = {at.x + t.x, y0, at.z + t.z};
    const QVec3 C = {A.x, y1, A.z}, D = {B.x, y1, B.z};
    return {{{A, B, C}, 0}, {{B, D, C}, 0}};
}

// Off the ground nothing rewrites a wheel's velocity after a wall hit, so the
// bike's velocity is the mean of the two as the hit left them (plus gravity):
// a glancing hit adds 1.25 x the impact along the normal to the leading wheel
// and scales both by 1 - 0.67 cos(the angle between forward and the normal);
// head-on, both are multiplied by -0.25.
TEST_F(RollValues, AWallHitInTheAirLeavesTheWheelsVelocitiesAsThePartsSay)
{
    const QVec3         front     = {55.253f, -500 - kRadius + 0.5f, 0};  // the front hub
    std::vector<ColTri> level     = slantedWall(physAdd(front, {20, 0, 0}), 60, -400, -700);
    const QVec3         farFront  = physAdd(front, {2000, 0, 0});
    append(level, slantedWall(physAdd(farFront, {20, 0, 0}), 0, -400, -700));
    start(level);
    auto normalAt = [](QVec3 from, QVec3 to) {
        QCollideResult hit;
        EXPECT_EQ(qcollideRay(&from, &to, &hit), 1);
        return hit.normal;
    };
    const float g = 1.58f;
    {
        const QVec3 n = normalAt(front, physAdd(front, {60, 0, 0}));
        RiderRec*   r = floating(20);
        physUpdateRiders();
        ASSERT_EQ(r->wheels[kRiderFront].impact, 1);
        const QVec3 v     = {20, 0, 0};
        const float hit   = -physDot(v, n);
        const float angle = float(qmathCos(qmathAcos(std::fabs(n.x))));
        ASSERT_GT(int32_t(qmathAcos(std::fabs(n.x))), 2729) << "glancing";
        const float k = 1.0f - 0.67f * angle;
        const QVec3 f = physScale(physAddScaled(v, n, 1.25f * hit), k), b = physScale(v, k);
        const QVec3 mean = physScale(physAdd(f, b), 0.5f);
        EXPECT_NEAR(r->velocity.x, mean.x, 2e-4);
        EXPECT_NEAR(r->velocity.y, mean.y + g, 2e-4);
        EXPECT_NEAR(r->velocity.z, mean.z, 2e-4);
    }
    {
        RiderRec* r = floating(20, 2000);
        physUpdateRiders();
        ASSERT_EQ(r->wheels[kRiderFront].impact, 1);
        EXPECT_NEAR(r->velocity.x, -0.25f * 20, 2e-4) << "head-on";
        EXPECT_NEAR(r->velocity.y, g, 2e-4);
        EXPECT_TRUE(r->flags & kPhysFlagBackwards);
    }
}

// The leading wheel is the front one while the wheels move forward at all,
// however slowly, or square to forward (velocity . forward >= 0).
TEST_F(RollValues, AtACreepTheFrontWheelStillLeads)
{
    std::vector<ColTri> level = floorAt(0, -2500, 2500, -2500, 30);
    append(level, wallAt(55.253f + kRadius - 2));
    append(level, bankAt(30, 0.99f, 1000, 2500));  // beside the bike at x = 1500
    start(level);
    RiderRec* r = placeBike(0, 0, 0.05f);
    physUpdateRiders();
    EXPECT_EQ(r->wheels[kRiderFront].impact, 1);

    r = placeBike(1500, 0, 0);
    for (PhysWheel& w : r->wheels)
        w.velocity = {0, 0, 10};  // sliding sideways into the bank beside it
    physUpdateRiders();
    EXPECT_EQ(r->wheels[kRiderFront].impact, 1);
    EXPECT_EQ(r->wheels[kRiderBack].impact, 0);
}

// Off the ground the suspension springs back: its velocity becomes (velocity
// + spring x (maximum - compression) / 0.2) x (1 - damping[that sum >= 0]).
TEST_F(RollValues, AWheelOffTheGroundSpringsBackDampedBySign)
{
    start(floorAt(0, 2000, 2500, 2000, 2500));
    struct Case {
        float spring, velocity;
    };
    for (const Case& c : {Case{0, 0.05f}, Case{0, -0.05f}, Case{0, 0}, Case{0.5f, -3}, Case{0.05f, -3}}) {
        RiderRec* r       = floating(0);
        r->suspensionMin  = -10;
        r->suspensionMax  = 10;
        r->spring         = c.spring;
        r->damping[0]     = 0.25f;
        r->damping[1]     = 0.5f;
        PhysWheel& w      = r->wheels[kRiderFront];
        w.compression     = 2;
        w.suspensionVelocity = c.velocity;
        physUpdateRiders();
        const float compression = 2 + c.velocity;  // (within the limits)
        const float sum         = c.velocity + c.spring * (10 - compression) / 0.2f;
        EXPECT_EQ(w.compression, compression) << c.spring << " " << c.velocity;
        EXPECT_EQ(w.suspensionVelocity, sum * (1.0f - (sum >= 0 ? 0.5f : 0.25f))) << c.spring << " " << c.velocity;
    }
}

// The frame's obstacle probe runs 20 above the hubs: an overhang whose
// underside is just lower than that halfway between them crashes the bike,
// one just higher lets it through.
TEST_F(RollValues, AnOverhangLowerThanTwentyAboveTheHubsCrashesTheBike)
{
    std::vector<ColTri> level = floorAt(0);
    const float         mid   = (55.253f - 36.52f) / 2;
    for (float z : {-500.0f, 500.0f}) {
        const float under = -kRadius - (z < 0 ? 19.97f : 20.03f);
        level.push_back({{{mid, under, z - 100}, {mid, under - 100, z - 100}, {mid, under, z + 100}}, 0});
        level.push_back({{{mid, under - 100, z - 100}, {mid, under - 100, z + 100}, {mid, under, z + 100}}, 0});
    }
    start(level);
    for (float z : {-500.0f, 500.0f}) {
        RiderRec* r = placeBike(0, 0, 0, z);
        physUpdateRiders();
        EXPECT_EQ(r->physState, z < 0 ? kPhysScripted : kPhysRoll) << z;
        EXPECT_EQ(r->bailReason, z < 0 ? 5 : 0);
    }
}

// On the ground the bike leans into a turn: its new up turned about forward
// by -min(1, yaw x 4.5 / trunc(75 x 182.044) x (speed - 12) / (60 - 12)) x 45
// x 182.044, then blended 0.15 of the way in and squared up. (Near full
// lean at 59 the lean's share moves a whole sine-table step with the speed
// at which it is full.)
TEST_F(RollValues, TurningAboveTwelveLeansTheBikeIntoTheTurn)
{
    start(floorAt(0));
    struct Case {
        int16_t yaw;
        float   speed;
    };
    for (const Case& c : {Case{1000, 30}, Case{-1000, 20}, Case{2900, 59}, Case{3300, 59}, Case{6000, 59}, Case{400, 12.5f},
                          Case{2000, 12}}) {
        RiderRec* r = placeBike(0, 0, c.speed);
        r->spin[1]  = c.yaw;
        const QVec3 up = physRow(r->actorFrame, 1);
        physUpdateRiders();
        ASSERT_EQ(r->physState, kPhysRoll);
        const QVec3 nf    = physRow(r->actorFrame, 0);
        QVec3       newUp = physMean(r->wheels[0].normal, r->wheels[1].normal);
        if (c.speed > 12) {
            float lean = float(c.yaw) * 4.5f / float(int32_t(75.0f * 182.044f)) * (c.speed - 12.0f) / 48.0f;
            lean       = lean < 1.0f ? lean : 1.0f;
            newUp      = physTurnVector(newUp, nf, int32_t(-lean * 45.0f * 182.044f));
        }
        const QVec3 u    = physAddScaled(up, physSub(newUp, up), 0.15f);
        const QVec3 side = physUnit(physCross(u, nf));
        const QVec3 want = physUnit(physCross(nf, side));
        const QVec3 got  = physRow(r->actorFrame, 1);
        EXPECT_NEAR(got.x, want.x, 2e-5) << c.yaw << " " << c.speed;
        EXPECT_NEAR(got.y, want.y, 2e-5) << c.yaw << " " << c.speed;
        EXPECT_NEAR(got.z, want.z, 2e-5) << c.yaw << " " << c.speed;
    }
}
}  // namespace

namespace {
// A wheel slower than the stop speed stops: its velocity and speed, and the
// bike's, become exactly 0, and a stopped bike is not going backwards.
TEST_F(RollValues, AStoppedWheelAndBikeAreExactlyStill)
{
    start(floorAt(0));
    for (bool air : {false, true}) {
        RiderRec* r = air ? floating(20) : placeBike(0, 0, 0.3f);
        r->brake    = air ? 1.0f : 0.0f;  // in the air gravity alone passes 0.5
        r->velocity = {0.3f, 0.2f, 0.1f};
        physUpdateRiders();
        for (const PhysWheel& w : r->wheels) {
            EXPECT_EQ(w.velocity.x, 0.0f) << air;
            EXPECT_EQ(w.velocity.y, 0.0f) << air;
            EXPECT_EQ(w.velocity.z, 0.0f) << air;
            EXPECT_EQ(w.speed, 0.0f) << air;
        }
        EXPECT_EQ(r->velocity.x, 0.0f) << air;
        EXPECT_EQ(r->velocity.y, 0.0f) << air;
        EXPECT_EQ(r->velocity.z, 0.0f) << air;
        EXPECT_EQ(r->speed, 0.0f) << air;
        EXPECT_FALSE(r->flags & kPhysFlagBackwards) << air;
        EXPECT_EQ(r->acceleration.y, -0.2f) << "the change from the old velocity";
    }
}

// A wheel meeting the ground takes its suspension's velocity from the load
// the bike's acceleration moves onto it: b = (radius + compression + load
// height) x (acceleration . forward, negated for the front) / wheelbase, then
// 1 above 0.5, 0 below -0.5, b + 0.5 between; velocity = (1 - damping[sum >=
// 0]) x sum, sum = velocity + (gravity x up.y x b x mass + spring x (maximum -
// compression)) / (mass x 0.5).
TEST_F(RollValues, TheGroundLoadsTheSuspensionByTheBikesAcceleration)
{
    start(floorAt(0));
    struct Case {
        int   wheel;
        float accel, spring, velocity;
    };
    const Case cases[] = {
        {kRiderBack, 0.9f, 0.2f, 0},   {kRiderBack, 0.4f, 0.2f, 0},  {kRiderBack, -0.4f, 0.2f, 0},
        {kRiderBack, 0.642f, 0.2f, 0}, {kRiderBack, -0.642f, 0.2f, 0},  // b just past +-0.5
        {kRiderBack, -0.9f, 0.2f, 0},  {kRiderFront, 0.4f, 0.2f, 0}, {kRiderFront, -0.9f, 0.2f, 0},
        {kRiderBack, 0.0f, 0.0f, 3.0f}, {kRiderBack, 0.0f, 0.0f, 0.0f}, {kRiderBack, 0.0f, 0.0f, 1.63f},  // sum 0.05
    };
    for (const Case& c : cases) {
        RiderRec* r      = placeBike(0, 0, 10);
        r->suspensionMin = -10;
        r->suspensionMax = 10;
        r->spring        = c.spring;
        r->damping[0]    = 0.25f;
        r->damping[1]    = 0.5f;
        r->acceleration  = {c.accel, 0, 0};
        PhysWheel& w         = r->wheels[c.wheel];
        w.compression        = 4;
        w.suspensionVelocity = c.velocity;
        QCollideResult hit{};
        hit.normal = {0, -1, 0};
        hit.point  = hub(r, c.wheel);
        QVec3 hubs[2] = {hub(r, 0), hub(r, 1)};
        {
            DebugPrintCapture quiet;  // the front wheel finds no terrain in this hit
            ASSERT_EQ(rollContact(r, &hit, hubs, c.wheel, 0), 0);
        }
        float b = (kRadius + 4 + 50) * (c.wheel == kRiderFront ? -c.accel : c.accel) / (55.253f - -36.52f);
        b       = b > 0.5f ? 1.0f : b < -0.5f ? 0.0f : b + 0.5f;
        const float sum = c.velocity + (1.58f * -1.0f * b * 5.0f + c.spring * (10 - 4)) / (5.0f * 0.5f);
        EXPECT_NEAR(w.suspensionVelocity, (1.0f - (sum >= 0 ? 0.5f : 0.25f)) * sum, 1e-5)
            << c.wheel << " " << c.accel << " " << c.spring;
    }
}
}  // namespace

namespace {
std::vector<FxDustParams> gDust;
void* dustMade(void*, void* record)
{
    gDust.push_back(*static_cast<const FxDustParams*>(record));
    return nullptr;
}

// A seed whose first draws pass the test.
template <typename Test>
uint32_t seedWhere(int draws, Test test)
{
    for (uint32_t seed = 1;; seed++) {
        gQmathTables.random = seed;
        std::vector<uint32_t> d;
        for (int i = 0; i < draws; i++)
            d.push_back(qmathRandom());
        if (test(d))
            return seed;
    }
}

// On materials 5, 9 and 10 the back wheel makes trunc(speed x 0.15) draws;
// each whose low four bits are 0 throws sparks at the contact, 16 away
// (bit 4 set) or not, in the direction of its top sixteen bits.
TEST_F(RollValues, SparksAreThrownByTheLowBitsOfEachDraw)
{
    start(floorAt(0));
    surface(5);
    qstrNameTablesInit();
    qstrNameTable2Add(dustMade, "dust");
    QObj node;
    std::memset(&node, 0, sizeof node);
    gFxWorldObject = &node;
    auto ride = [&](uint32_t seed, float speed) {
        gDust.clear();
        placeBike(0, 0, speed);
        gQmathTables.random = seed;
        physUpdateRiders();
        return gDust;
    };
    auto low4 = [](uint32_t d) { return (d & 0x0F) == 0; };
    // one thrower in six draws (speed 40), first with bit 4 clear, then set
    // (and bit 5 clear), then a draw whose low three bits alone are 0
    std::vector<uint32_t> d;
    auto only = [&](uint32_t want) {
        return [&, want](const std::vector<uint32_t>& v) {
            for (size_t i = 1; i < v.size(); i++)
                if ((v[i] & 0x07) == 0)
                    return false;
            d = v;
            return (v[0] & 0x3F) == want;
        };
    };
    const uint32_t plain = seedWhere(6, only(0x00));
    const uint32_t far   = seedWhere(6, only(0x10));
    const uint32_t d0    = d[0];
    const uint32_t none  = seedWhere(6, only(0x08));
    const std::vector<FxDustParams> at = ride(plain, 40), away = ride(far, 40), nothing = ride(none, 40);
    ASSERT_EQ(at.size(), 1u);
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(nothing.size(), 0u);
    // thrown with 0.75 of the wheel's velocity (the dust taking half of that)
    EXPECT_EQ(at[0].velocity[0], 40 * 0.75f * 0.5f);
    EXPECT_EQ(at[0].velocity[1], 0.0f);
    EXPECT_EQ(at[0].velocity[2], 0.0f);
    const int32_t a = int32_t(d0 >> 16);
    EXPECT_NEAR(away[0].offset[0] - at[0].offset[0], float(qmathCos(a)) * 16, 1e-3);
    EXPECT_NEAR(away[0].offset[1] - at[0].offset[1], 0, 1e-3);
    EXPECT_NEAR(away[0].offset[2] - at[0].offset[2], float(qmathSin(a)) * 16, 1e-3);
    // the count of draws by the speed: trunc(6.6 x 0.15) = 0, trunc(50 x 0.15) = 7
    for (float speed : {6.6f, 50.0f}) {
        const int n    = int(speed * 0.15f);
        const uint32_t seed = seedWhere(n + 1, [&](const std::vector<uint32_t>& v) {
            for (int i = 0; i < n; i++)
                if (low4(v[i]))
                    return false;
            return low4(v[n]) && (v[n] & 0x10) == 0;
        });
        EXPECT_EQ(ride(seed, speed).size(), 0u) << speed << ": the next draw would throw";
    }
    gFxWorldObject = nullptr;
    qstrNameTablesShutdown();
}

// The front wheel's ground frame is turned about its normal by the yaw spin.
TEST_F(RollValues, TheFrontWheelsGroundFrameIsSteeredByTheYaw)
{
    start(floorAt(0));
    RiderRec* r = placeBike(0, 0, 10);
    r->spin[1]  = 2000;
    QCollideResult hit{};
    hit.normal    = {0, -1, 0};
    hit.point     = hub(r, kRiderFront);
    QVec3 hubs[2] = {hub(r, 0), hub(r, 1)};
    DebugPrintCapture quiet;
    ASSERT_EQ(rollContact(r, &hit, hubs, kRiderFront, 0), 0);
    const PhysWheel& w = r->wheels[kRiderFront];
    QMatrix          g;
    physSetFrame(&g, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
    physTurnFrame(&g, 1, 2000);
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR((&w.rolling.x)[c], g.m[0][c], 1e-6) << c;
        EXPECT_NEAR((&w.normal.x)[c], g.m[1][c], 1e-6) << c;
        EXPECT_NEAR((&w.side.x)[c], g.m[2][c], 1e-6) << c;
    }
    EXPECT_GT(std::fabs(w.rolling.z), 0.1f) << "turned";
}
}  // namespace

namespace {
// The front wheel takes a face for the contact only where its normal's |y|
// is above 0.1 (not a near-upright face); a quarter-pipe face's edge is
// looked up by the tag's low twelve bits.
TEST_F(RollValues, TheFrontWheelTakesItsContactFromGroundSteeperThanTheLimit)
{
    start(floorAt(0));
    struct Case {
        uint16_t    tag;
        float       ny;
        uint8_t     kind;  // 99: unchanged
        const char* log;
    };
    const Case cases[] = {
        {0x4005, -0.11f, 4, nullptr},
        {0x4005, -0.09f, 99, nullptr},
        {0x4005, 0.11f, 4, nullptr},
        {0x1801, -1.0f, 0, "vslphysUpdatePositionRoll: quarterpipe face with no assigned edge, ID=2049\n"},
        {0x3005, -1.0f, 0, "vslphysUpdatePositionRoll: quarterpipe face with no assigned edge, ID=5\n"},
    };
    for (const Case& c : cases) {
        RiderRec* r   = placeBike(0, 0, 10);
        r->contactKind = 99;
        QBspFace face{};
        face.tag = c.tag;
        QCollideResult hit{};
        hit.kind      = kQcollideLevel;
        hit.face      = &face;
        hit.normal    = physUnit({std::sqrt(1 - c.ny * c.ny), c.ny, 0});
        hit.point     = hub(r, kRiderFront);
        QVec3 hubs[2] = {hub(r, 0), hub(r, 1)};
        DebugPrintCapture print;
        ASSERT_EQ(rollContact(r, &hit, hubs, kRiderFront, 0), 0);
        EXPECT_EQ(r->contactKind, c.kind) << std::hex << c.tag << " " << c.ny;
        EXPECT_TRUE(!c.log || print.has(c.log)) << print.text();
    }
}
}  // namespace

namespace {
// Rolling onto a quarter-pipe face whose edge is found, faster than 15 and
// square to it, plays the approach: 3003, code 0x102, at full volume. The
// lowest quarter-pipe tag, 0x1000, names edge 0 and sounds alike.
TEST_F(RollValues, RollingOntoAQuarterPipeFasterThanFifteenSoundsTheApproach)
{
    // a strip of each id, its lip beside it, the second a thousand along z
    const uint16_t          ids[2] = {5, 0};
    std::vector<ColTri>     level;
    ColTagPool              pool;
    std::vector<ColTagFace> tagged;
    for (int i = 0; i < 2; i++) {
        const float z = 1000.0f * float(i);
        for (const ColTri& t : floorAt(0, -2500, 2500, z - 50, z + 50)) {
            level.push_back(t);
            ColTagFace f{{t.v[0], t.v[1], t.v[2]}};
            f.tag = pool.tag(uint16_t(0x1000 | ids[i]), 0, 1);
            tagged.push_back(f);
        }
        ColTagFace lip{{{-300, 0, z + 80}, {300, 0, z + 80}, {0, 0, z + 90}}};
        lip.edge[0] = pool.edge(ids[i], 1);
        tagged.push_back(lip);
    }
    start(level, tagged, pool);
    for (int i = 0; i < 2; i++) {
        for (float speed : {15.0f, 15.01f}) {
            gPlayed.clear();
            RiderRec* r = placeBike(0, 0, speed, 1000.0f * float(i));
            r->player   = 1;
            physUpdateRiders();
            ASSERT_EQ(r->contactKind, kPhysContactPipeLip) << ids[i] << " " << speed;
            ASSERT_EQ(heard(3003), speed > 15 ? 1u : 0u) << ids[i] << " " << speed;
            if (speed > 15) {
                EXPECT_EQ(last(3003).code, 0x10000102u) << ids[i];
                EXPECT_EQ(last(3003).volume, 127) << ids[i];
            }
        }
    }
}

// From a standstill the drive pushes the bike the way it faces.
TEST_F(RollValues, DrivingFromAStandstillGoesForward)
{
    start(floorAt(0));
    RiderRec* r = placeBike(0, 0, 0);
    r->drive    = 5;
    physUpdateRiders();
    EXPECT_GT(r->velocity.x, 2.0f);
    EXPECT_FALSE(r->flags & kPhysFlagBackwards);
}
}  // namespace

namespace {
std::vector<FxPosterParams> gSkids;
void* skidMade(void*, void* record)
{
    gSkids.push_back(*static_cast<const FxPosterParams*>(record));
    return nullptr;
}

// The back wheel skids while the rider's stack reads roll mode, level 2:
// no spin, contact state 1, and faster than 5 a skid mark on materials 0,
// 1, 2 and 4 or a dust puff on 5, 9 and 10 (within 31 of the contact, at a
// quarter of the wheel's velocity), the skid distance growing by the speed.
TEST_F(RollValues, ASkiddingBackWheelMarksTheGroundByItsSurface)
{
    start(floorAt(0));
    qstrNameTablesInit();
    qstrNameTable2Add(dustMade, "dust");
    qstrNameTable2Add(skidMade, "skid");
    QObj node;
    std::memset(&node, 0, sizeof node);
    gFxWorldObject = &node;
    // the sparks' draw (one at speed 10) throws nothing
    auto noSpark = [](const std::vector<uint32_t>& v) { return (v[0] & 0x0F) != 0; };
    auto skid    = [&](uint32_t word, float speed, uint8_t mode, uint8_t level, uint32_t seed) {
        surface(word);
        gDust.clear();
        gSkids.clear();
        RiderRec* r       = placeBike(0, 0, speed);
        r->stateLevels[0] = mode;
        r->stateLevels[1] = level;
        r->wheels[kRiderBack].spinRate = 500;
        gQmathTables.random            = seed;
        physUpdateRiders();
        return r;
    };
    const uint32_t seed = seedWhere(2, noSpark);
    for (uint32_t m = 0; m < 16; m++) {
        RiderRec*  r       = skid(m == 6 ? 6 | 2u << 19 : m, 10, 0, 2, seed);
        const bool marks   = m == 0 || m == 1 || m == 2 || m == 4;
        const bool dusty   = m == 5 || m == 9 || m == 10;
        const PhysWheel& w = r->wheels[kRiderBack];
        EXPECT_EQ(w.contactState, kPhysWheelSkidding) << m;
        EXPECT_EQ(w.spinRate, 0) << m;
        EXPECT_EQ(gSkids.size(), marks ? 1u : 0u) << m;
        EXPECT_EQ(gDust.size(), dusty ? 1u : 0u) << m;
        EXPECT_NEAR(r->skidDistance, 10.0f, 1e-3) << m;
    }
    struct Case {
        float   speed;
        uint8_t mode, level;
        bool    skids, marks;
    };
    for (const Case& c : {Case{5.05f, 0, 2, true, true}, Case{5, 0, 2, true, false}, Case{4.95f, 0, 2, true, false},
                          Case{10, 0, 3, false, false},
                          Case{10, 0, 1, false, false}, Case{10, 1, 2, false, false}}) {
        RiderRec* r = skid(0, c.speed, c.mode, c.level, seed);
        EXPECT_EQ(r->wheels[kRiderBack].contactState, c.skids ? kPhysWheelSkidding : kPhysWheelRolling) << c.speed;
        EXPECT_EQ(gSkids.size(), c.marks ? 1u : 0u) << c.speed << " " << int(c.level);
        EXPECT_NEAR(r->skidDistance, c.marks ? c.speed : 0.0f, 1e-3) << c.speed;
    }
    // the puff's offset: the draw's low five bits, in the direction of its top sixteen
    uint32_t d1 = 0;
    const uint32_t atContact = seedWhere(2, [](const std::vector<uint32_t>& v) { return (v[0] & 0x0F) && !(v[1] & 0x1F); });
    const uint32_t away      = seedWhere(2, [&](const std::vector<uint32_t>& v) {
        d1 = v[1];
        return (v[0] & 0x0F) && (v[1] & 0x1F) == 0x1F;
    });
    skid(5, 10, 0, 2, atContact);
    ASSERT_EQ(gDust.size(), 1u);
    const FxDustParams ref = gDust[0];
    skid(5, 10, 0, 2, away);
    ASSERT_EQ(gDust.size(), 1u);
    const int32_t a = int32_t(d1 >> 16);
    EXPECT_NEAR(gDust[0].offset[0] - ref.offset[0], float(qmathCos(a)) * 31, 1e-3);
    EXPECT_NEAR(gDust[0].offset[2] - ref.offset[2], float(qmathSin(a)) * 31, 1e-3);
    EXPECT_NEAR(ref.velocity[0], 10 * 0.5f * 0.5f, 1e-3);
    gFxWorldObject = nullptr;
    qstrNameTablesShutdown();
}

// Slope acceptance's rules that do not turn on which wheel trails: a normal
// within 30 degrees (5462) of the side axis is refused, an approached one
// accepted; otherwise less than 50 degrees from the direction given.
TEST_F(RollValues, SlopeAcceptanceBySideApproachAndDirection)
{
    start(floorAt(0));
    RiderRec*   r  = placeBike(0, 0, 0);
    const QVec3 up = {0, -1, 0};
    auto accept = [&](QVec3 n, QVec3 v) {
        r->wheels[kRiderFront].velocity = v;
        QCollideResult hit{};
        hit.normal = n;
        return rollAcceptSlope(r, &hit, kRiderFront, &up);
    };
    auto bank = [](int32_t fromSide) {
        const float c = cosineOf(fromSide);
        return QVec3{0, -std::sqrt(1 - c * c), -c};
    };
    auto pitched = [](float degrees) {
        const float a = degrees * 3.14159265f / 180.0f;
        return QVec3{-std::sin(a), -std::cos(a), 0};
    };
    EXPECT_EQ(accept(bank(5457), {0, 0, 5}), 0) << "near the side axis, even approached";
    EXPECT_EQ(accept(bank(5462), {0, 0, 5}), 1);
    const QVec3 n60 = pitched(60);
    EXPECT_EQ(accept(n60, physScale(n60, -0.05f)), 1) << "approached";
    EXPECT_EQ(accept(n60, physScale(n60, 0.05f)), 0) << "receding, 60 degrees from up";
    EXPECT_EQ(accept(pitched(45), physScale(pitched(45), 0.05f)), 1);
    EXPECT_EQ(accept(pitched(55), physScale(pitched(55), 0.05f)), 0);
}
}  // namespace

namespace {
// A launch pad's id is its tag's low twelve bits; the take-off sounds 3001,
// code 0x109, at full volume.
TEST_F(RollValues, ALaunchPadThrowsByAllTwelveBitsOfItsIdAndSoundsTheLaunch)
{
    std::vector<ColTri>     level = floorAt(0);
    ColTagPool              pool;
    const std::vector<ColTagFace> tagged = tagAll(level, pool.tag(0xA801, 0));
    start(level, tagged, pool);
    RiderRec* r = placeBike(0, 0, 10);
    r->player   = 3;
    physUpdateRiders();
    EXPECT_EQ(r->physState, kPhysAir);
    EXPECT_NEAR(-r->velocity.y, 2049.0f, 0.2f);
    ASSERT_EQ(heard(3001), 1u);
    EXPECT_EQ(last(3001).code, 0x30000109u);
    EXPECT_EQ(last(3001).volume, 127);
}
}  // namespace
