/*
 * Checks the arithmetic behind interpolated draws: blending numbers and rotations, measuring
 * angles and distances, deciding when a change is too abrupt to blend, sorting moves and turns
 * into histogram buckets, and placing particles. Results that must be handed through untouched are
 * compared byte by byte, blended ones by value or within a tolerance. Most tests run a table of
 * cases that sit on a limit and just to either side of it. The tests share no state, so they can
 * run in any order.
 */
#include "pacing/hfinterp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pacing/hfcapture.h"

namespace {
uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// n counts bytes, not elements. Unlike ==, this tells -0 from +0.
bool sameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// A quarter turn about y is about 90 degrees; the rotation of `degrees` about y.
QQuat aboutY(double degrees)
{
    // Dividing by 360 rather than 180 gives the half angle a quaternion needs: 90 degrees becomes
    // pi/4, so y and w are both about 0.7071.
    const double h = degrees * 3.14159265358979323846 / 360.0;
    return QQuat{0.0f, float(std::sin(h)), 0.0f, float(std::cos(h))};
}

TEST(HfInterp, SnapNames)
{
    const char* const names[] = {"none", "jump", "turn", "cut", "new", "global"};
    for (int code = 0; code < 6; code++)
        EXPECT_STREQ(hfSnapName(code), names[code]);
    // 6 and -1 lie just outside the codes on either side; both must give the placeholder instead
    // of reading past the names.
    EXPECT_STREQ(hfSnapName(6), "?");
    EXPECT_STREQ(hfSnapName(-1), "?");
}

// In double, stored as floats: these inputs give other bits when the
// arithmetic is done in float.
TEST(HfInterp, LerpInDoubleAndExactAtTheEnds)
{
    const float  a[3]  = {0.1f, 1e8f, -3.3f};
    // Floats near 1e8 are 8 apart, so the second pair are neighbours: at alpha 0.3 the exact
    // 100000002.4 rounds back to the first value.
    const float  b[3]  = {0.7f, 1e8f + 8.0f, 7.9f};
    const double alpha = 0.3;
    float        out[3];
    hfLerpN(out, a, b, 3, alpha);
    bool floatDiffers = false;
    for (int i = 0; i < 3; i++) {
        const float want = float(double(a[i]) + (double(b[i]) - double(a[i])) * alpha);
        EXPECT_EQ(bitsOf(out[i]), bitsOf(want)) << i;
        const float inFloat = a[i] + (b[i] - a[i]) * float(alpha);
        floatDiffers        = floatDiffers || bitsOf(inFloat) != bitsOf(want);
    }
    EXPECT_TRUE(floatDiffers) << "the inputs must tell double from float";

    for (double end : {0.0, -0.5}) {
        hfLerpN(out, a, b, 3, end);
        EXPECT_TRUE(sameBits(out, a, sizeof a));
    }
    // Past 1 the result stays at b; nothing is extrapolated.
    for (double end : {1.0, 1.05, 7.0}) {
        hfLerpN(out, a, b, 3, end);
        EXPECT_TRUE(sameBits(out, b, sizeof b)) << end;
    }
    // at the ends themselves the formula would give other bits: -0 turns +0,
    // and 1 + (1e30 - 1) is 1e30 in double
    const float negZero[1] = {-0.0f}, one[1] = {1.0f}, huge[1] = {1e30f};
    hfLerpN(out, negZero, one, 1, 0.0);
    EXPECT_TRUE(std::signbit(out[0])) << "alpha 0 is the first value";
    // With 1e30 first, 1 - 1e30 rounds to -1e30 and the formula would end at 0, so a result of 1
    // shows that b itself was returned.
    hfLerpN(out, huge, one, 1, 1.0);
    EXPECT_EQ(out[0], 1.0f) << "alpha 1 is the second value";
    for (double near : {0.05, 0.95}) {  // just inside the ends
        hfLerpN(out, a, b, 3, near);
        EXPECT_EQ(out[2], float(double(a[2]) + (double(b[2]) - double(a[2])) * near)) << near;
    }
}

TEST(HfInterp, NlerpTakesTheShortWay)
{
    const QQuat a = aboutY(0), b = aboutY(40);
    const QQuat negated{-b.x, -b.y, -b.z, -b.w};
    QQuat       out;
    // The dot of a and the negated b is about -0.94. Blended without the flip, the midpoint would
    // lie 160 degrees from a instead of 20.
    hfNlerp(&out, &a, &negated, 0.5);
    const QQuat half = aboutY(20);
    EXPECT_NEAR(out.y, half.y, 1e-7);
    EXPECT_NEAR(out.w, half.w, 1e-7) << "a negative dot flips b, not the result";
    EXPECT_NEAR(hfQuatAngle(&out, &a), 20.0, 1e-4);
    // The dot is about 0.044. Flipping here by mistake would give 92.5 degrees, not 87.5.
    const QQuat wide = aboutY(175);  // a small positive dot: not flipped
    hfNlerp(&out, &a, &wide, 0.5);
    EXPECT_NEAR(hfQuatAngle(&out, &a), 87.5, 1e-3);

    hfNlerp(&out, &a, &negated, 0.0);
    EXPECT_TRUE(sameBits(&out, &a, sizeof a));
    const QQuat x180{1, 0, 0, 0};  // a dot of exactly 0: b is kept as it is
    hfNlerp(&out, &a, &x180, 0.5);
    // Either sign of b would give the same 90 degrees, so only the sign of x shows that b was not
    // flipped.
    EXPECT_GT(out.x, 0.0f);
    EXPECT_NEAR(hfQuatAngle(&out, &a), 90.0, 1e-4);
    const QQuat doubled{0, 0, 0, 2};
    hfNlerp(&out, &doubled, &b, 0.0);
    EXPECT_TRUE(sameBits(&out, &doubled, sizeof out)) << "the start is a as given, not normalised";
    // The flip applies only between the ends: at alpha 1 the signs of b come back as they were
    // passed.
    hfNlerp(&out, &a, &negated, 1.0);
    EXPECT_TRUE(sameBits(&out, &negated, sizeof out)) << "the end is b as given";
    hfNlerp(&out, &a, &negated, 1.05);
    EXPECT_TRUE(sameBits(&out, &negated, sizeof out)) << "past the end too";
    hfNlerp(&out, &a, &negated, 0.05);
    // A normalised blend does not turn evenly: 5% of 40 degrees is 2, but this gives about 1.97.
    EXPECT_NEAR(hfQuatAngle(&out, &a), 2.0, 0.5) << "just inside the start";

    const QQuat zero{0, 0, 0, 0}, tiny{1e-13f, 0, 0, 0};
    // The blend is only 5e-14 long, too short to normalise, and dividing by a zero length would
    // give NaN.
    hfNlerp(&out, &zero, &tiny, 0.5);
    EXPECT_TRUE(sameBits(&out, &tiny, sizeof out)) << "no length: b";
}

TEST(HfInterp, Angles)
{
    const QQuat id = aboutY(0), q = aboutY(90), zero{0, 0, 0, 0};
    const QQuat twice{2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w}, negated{-q.x, -q.y, -q.z, -q.w};
    EXPECT_NEAR(hfQuatAngle(&id, &q), 90.0, 1e-4);
    EXPECT_NEAR(hfQuatAngle(&twice, &q), 0.0, 1e-3) << "lengths do not count";
    // q and -q are the same rotation, so the sign of the dot must be ignored; otherwise this would
    // read 360.
    EXPECT_NEAR(hfQuatAngle(&negated, &q), 0.0, 1e-3);
    // one rotation, the second 1.48 times the first: their cosine rounds to just past 1
    const QQuat a{-0x1.f406bep-4f, 0x1.141e82p-6f, 0x1.1d2010p-1f, 0x1.570e16p-5f};
    const QQuat b{-0x1.72cdd0p-3f, 0x1.9985d4p-6f, 0x1.a6e148p-1f, 0x1.fccc40p-5f};
    // acos of anything above 1 is NaN, which would fail every later comparison with a limit.
    EXPECT_EQ(hfQuatAngle(&a, &b), 0.0) << "a cosine past 1 counts as 1";
    const QQuat x180{1, 0, 0, 0};
    EXPECT_DOUBLE_EQ(hfQuatAngle(&id, &x180), 180.0) << "a half turn, in degrees";
    // A quaternion without length has no direction; it counts as the largest possible angle,
    // whichever argument it is.
    EXPECT_EQ(hfQuatAngle(&zero, &q), 180.0);
    EXPECT_EQ(hfQuatAngle(&q, &zero), 180.0);
    const QVec3 p{1, 2, 3}, r{4, 6, 3};
    EXPECT_EQ(hfDistance(&p, &r), 5.0);
}

TEST(HfInterp, SnapRules)
{
    const QVec3 o{0, 0, 0}, still{0, 0, 0}, moving{0, 0, 1};
    struct Case { float move; double turn; bool camera; QVec3 eye; int32_t snap; };
    // Objects snap above 500 units or 90 degrees, cameras above 256 or 60; a move of exactly 500
    // or 256 is still blended. A camera whose eye vector is zero also cuts from a move of 0.001
    // on, but the jump rule wins: 300 with a still eye is a jump.
    const Case cases[] = {
        {501, 0, false, still, kHfSnapJump},
        {500, 0, false, still, kHfSnapNone},
        {0, 91, false, still, kHfSnapTurn},
        {0, 89, false, still, kHfSnapNone},
        {300, 0, true, moving, kHfSnapJump},
        {256, 0, true, moving, kHfSnapNone},
        {0, 61, true, moving, kHfSnapTurn},
        {0, 59, true, moving, kHfSnapNone},
        {0.001f, 0, true, still, kHfSnapCut},  // the chase camera cut: zero eye velocity
        {0.0009f, 0, true, still, kHfSnapNone},
        {100, 0, true, still, kHfSnapCut},
        {0.001f, 0, true, moving, kHfSnapNone},
        {300, 0, true, still, kHfSnapJump},
        // just past each limit
        {500.05f, 0, false, still, kHfSnapJump},
        {0, 90.05, false, still, kHfSnapTurn},
        {256.05f, 0, true, moving, kHfSnapJump},
        {0, 60.05, true, moving, kHfSnapTurn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.move << " " << c.turn << (c.camera ? " camera" : " object"));
        const QVec3 p{c.move, 0, 0};
        const QQuat r0 = aboutY(0), r1 = aboutY(c.turn);
        EXPECT_EQ(c.camera ? hfSnapCamera(&o, &p, &r0, &r1, &c.eye) : hfSnapObject(&o, &p, &r0, &r1), c.snap);
    }

    struct Fov { float before[2], after[2]; int32_t snap; };
    // x and y are judged separately, and either one snaps when its ratio leaves the range 1/1.5 to
    // 1.5, ends included. A zero or negative value on either side snaps as well.
    const Fov fovs[] = {
        {{1, 0.75f}, {2, 1.5f}, 1},       // x2 in one tick
        {{1, 0.75f}, {1.2f, 0.9f}, 0},    // x1.2 is interpolated
        {{1, 0.75f}, {1.5f, 1.125f}, 0},
        {{1, 0.75f}, {0.5f, 0.375f}, 1},
        {{1, 0.75f}, {1.55f, 0.75f}, 1},         // just past 1.5
        {{1, 0.75f}, {1, 0.75f * 1.55f}, 1},
        {{1.55f, 0.75f}, {1, 0.75f}, 1},         // and just past its inverse
        {{1, 0.75f}, {2.0f / 3.0f, 0.75f}, 0},
        {{3, 0.75f}, {2, 0.75f}, 0},             // 2 / 3 is 1 / 1.5 to the last bit
        {{0.05f, 0.04f}, {0.06f, 0.04f}, 0},    // small but positive
        {{1, 0.75f}, {1, 2}, 1},          // y alone
        {{0, 0.75f}, {1, 0.75f}, 1},
        {{1, 0.75f}, {-1, 0.75f}, 1},
    };
    for (const Fov& f : fovs)
        EXPECT_EQ(hfSnapFov(f.before, f.after), f.snap) << f.after[0] << " " << f.after[1];

    const uint64_t step = 34000000;
    EXPECT_EQ(hfSnapLate(2 * step, step), 0);
    EXPECT_EQ(hfSnapLate(2 * step + 1, step), 1) << "a capture more than two steps late is global";
}

TEST(HfInterp, Histograms)
{
    struct Move { double d; int bucket; };
    // Bucket 0 holds everything below 0.0625 and each later one doubles the bound, so 1.0 falls in
    // bucket 5. The last is open-ended and also takes NaN.
    const Move moves[] = {{0, 0}, {0.0624, 0}, {0.0625, 1}, {0.1249, 1}, {0.125, 2}, {1.0, 5},
                          {4095, 16}, {4096, 17}, {1e9, 17}, {NAN, 17}};
    for (const Move& m : moves) {
        uint32_t h[kHfMoveBuckets] = {};
        countMove(h, m.d);
        EXPECT_EQ(h[m.bucket], 1u) << m.d;
    }
    // every bucket's lower edge: 2^(k-5) opens bucket k, the value just under it is in k - 1
    for (int k = 1; k <= 17; k++) {
        const double edge = std::ldexp(1.0, k - 5);
        uint32_t     h[kHfMoveBuckets] = {};
        countMove(h, edge);
        // The nearest double below the edge must fall one bucket lower, so each edge belongs to
        // the bucket it opens.
        countMove(h, std::nextafter(edge, 0.0));
        EXPECT_EQ(h[k], 1u) << edge;
        EXPECT_EQ(h[k - 1], 1u) << edge;
    }
    struct Turn { double degrees; int bucket; };
    const Turn turns[] = {{0, 0}, {180, 9}};
    for (const Turn& t : turns) {
        uint32_t h[kHfTurnBuckets] = {};
        countTurn(h, t.degrees);
        EXPECT_EQ(h[t.bucket], 1u) << t.degrees;
    }
    // Nine edges make ten buckets: 45 opens bucket 7, while 44.99 still counts in bucket 6.
    const double turnEdges[] = {1, 2, 5, 10, 20, 30, 45, 60, 90};
    for (int k = 0; k < 9; k++) {
        uint32_t h[kHfTurnBuckets] = {};
        countTurn(h, turnEdges[k]);
        countTurn(h, turnEdges[k] - 0.01);
        EXPECT_EQ(h[k + 1], 1u) << turnEdges[k];
        EXPECT_EQ(h[k], 1u) << turnEdges[k];
    }
}

TEST(HfInterp, ParticlesLiveOnPastTheDrawnMoment)
{
    struct Case { uint32_t birth, lifetime, now, want; uint32_t faded; };
    const Case cases[] = {
        {1000, 100, 1090, 100, 0},    // 10 ms left
        {1000, 100, 1092, 100, 0},    // 8 ms left
        {1000, 100, 1093, 101, 1},    // 7 ms: alive 8 ms past now
        {1000, 100, 1200, 208, 1},    // already over
        {0xFFFFFFF0u, 20, 2, 26, 1},  // across the wrap of the clock
    };
    for (const Case& c : cases) {
        uint32_t faded = 0;
        // The result is the larger of the lifetime and the age plus 8. At 1093 the age is 93,
        // giving 101; across the wrap, 2 - 0xFFFFFFF0 is 18 in unsigned arithmetic, giving 26.
        // faded is 1 only when the life was extended.
        EXPECT_EQ(hfParticleLife(c.birth, c.lifetime, c.now, 8, &faded), c.want) << c.now;
        EXPECT_EQ(faded, c.faded) << c.now;
    }
}

TEST(HfInterp, ParticlePositions)
{
    HfParticleEntry prev{}, e{};
    prev.position = {0, 0, 0};
    prev.previous = {-2, 0, 0};
    prev.size     = 1;
    e.position    = {4, 0, 0};
    e.previous    = {1, 0, 0};
    e.size        = 3;
    QVec3 p, q;
    float size;
    struct Case { uint32_t flags; bool withPrevious; double alpha; float x, previousX, size; };
    // With a previous capture, position runs 0 to 4 and previous runs -2 to 1, so halfway gives 2
    // and -0.5. Without one, position runs from the entry's own previous, 1 to 4, giving 2.5, and
    // the size stays 3.
    const Case cases[] = {
        {1, true, 0.5, 2, -0.5f, 2},    // moving: all six from the previous capture
        {1, false, 0.5, 2.5f, 1, 3},    // just spawned: from its own previous position
        {0, true, 0.5, 4, 1, 2},        // resting: only the size
        {1, true, 1.0, 4, 1, 3},
    };
    for (const Case& c : cases) {
        e.flags = c.flags;
        hfParticleAt(&e, c.withPrevious ? &prev : nullptr, c.alpha, &p, &q, &size);
        // Exact comparison works because all these values are whole numbers or halves, which
        // floats hold exactly.
        EXPECT_EQ(p.x, c.x) << c.flags << c.withPrevious;
        EXPECT_EQ(q.x, c.previousX) << c.flags << c.withPrevious;
        EXPECT_EQ(size, c.size) << c.flags << c.withPrevious;
    }
}
}  // namespace
