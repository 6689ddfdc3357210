// The roll state's values read at their edges: angles just inside and just
// outside each limit, speeds either side of each threshold, the codes of each
// surface. Angles go through the arc cosine table, so a case aims at the
// middle of the table bin that gives the angle wanted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "com/qge/vsl/vslsound.h"

using namespace physride;

namespace {
struct Heard {
    int      type;
    uint32_t code;
    int32_t  volume;
};
std::vector<Heard> gHeard;
int hear(int type, intptr_t, int32_t b, int32_t c, int32_t)
{
    gHeard.push_back({type, uint32_t(b), c});
    return 0;
}

// The cosine in the middle of the table bin whose arc cosine is the angle
// (NaN when no bin gives it).
float cosineOf(int32_t angle)
{
    for (int i = 0; i < 4096; i++) {
        const float x = (float(i) + 0.5f) / 4096.0f;
        if (int32_t(qmathAcos(x)) == angle)
            return x;
    }
    return NAN;
}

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

class RollValues : public RideTest {
protected:
    void SetUp() override
    {
        gPhysSoundPlayAt = hear;
        gHeard.clear();
        qmathInitTables();
    }
    void TearDown() override
    {
        gPhysSoundPlayAt = vslSoundPlayAt;
        RideTest::TearDown();
    }
    static size_t heard(int type)
    {
        size_t n = 0;
        for (const Heard& h : gHeard)
            n += h.type == type;
        return n;
    }
    static Heard last(int type)
    {
        Heard found{};
        for (const Heard& h : gHeard)
            if (h.type == type)
                found = h;
        return found;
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
    const Case  cases[] = {
        {10919, 20, 1, true},     {10922, 20, 1, false},   // the side's angle from vertical
        {9000, 0.1f, 1, false},   {9000, 0.10001f, 1, true}, {9000, 49.5f, 1, true}, {9000, 50.5f, 1, false},
        {9000, 20, a0, false},    {9000, 20, a1, true},
    };
    for (const Case& c : cases) {
        const float sideY = cosineOf(c.sideAngle);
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
    auto over = [&](float impact) {
        float s = impact / k;
        while (s * k <= impact)
            s = std::nextafter(s, 1000.0f);
        return s;
    };
    auto atMost = [&](float impact) {
        float s = impact / k;
        while (s * k > impact)
            s = std::nextafter(s, 0.0f);
        return s;
    };
    const uint32_t codes[] = {256, 263, 258, 263, 256};  // by the surface's low four bits
    for (uint32_t m = 0; m < 5; m++) {
        surface(m | 0x10);
        gHeard.clear();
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
    const Case cases[] = {{atMost(10), 1, -1}, {over(10), 1, 20}, {over(63.4f), 2, 126}, {over(63.5f), 2, 127},
                          {over(70), 2, 127}};
    for (const Case& c : cases) {
        gHeard.clear();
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
