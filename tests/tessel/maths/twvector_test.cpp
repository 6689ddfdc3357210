/*
 * Checks the vector, transform and bounding-box maths down to exact float bits. The root tables
 * come first, then the fast roots at the same sample points, then length and normalise, whose
 * results are compared with those roots. Vector tests run on a started engine, while the box test
 * needs none. Transforms go through replaceable slots, so the test that swaps one also restores
 * it. The last test starts the engine with an allocator that refuses one table.
 */
#include "tessel/maths/twvector.h"

#include <gtest/gtest.h>

#include "support/bits.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "tessel/maths/twbbox.h"
#include "support/fakedevice.h"
#include "tessel/core/twerror.h"
#include "tessel/maths/twmatrix.h"

namespace {
class TwVector : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fakeEngineStart(device_)); }
    FakeDevice device_;
};


TwError takeError() {
    TwError e;
    TwErrorGet(&e);
    return e;
}

TEST_F(TwVector, TablesHoldTheirExactPatterns) {
    const uint32_t* root = twV3dSqrtTable();
    const uint32_t* inv = twV3dInvSqrtTable();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(inv, nullptr);
    struct Entry { int index; uint32_t root, inv; };
    const Entry kEntries[] = {
        {0, 0x1FB504F3u, 0x1F7504F3u},     // x = 2: sqrt 2, 1/sqrt 2
        {2048, 0x1FC00000u, 0x1F800000u},  // x = 1
        {1024, 0x1FDDB3D7u, 0x1F53CD3Au},  // x = 3
        {3072, 0x1FDCC471u, 0x1F5105ECu},  // x = 1.5
    };
    for (const Entry& e : kEntries) {
        EXPECT_EQ(root[e.index], e.root) << e.index;
        EXPECT_EQ(inv[e.index], e.inv) << e.index;
    }
    // Every entry: the sample point's correctly rounded root, less the exponent bias.
    for (int i = 0; i < 4096; ++i) {
        // Entries 0 to 2047 sample [2, 4) and entries 2048 to 4095 sample [1, 2), 4096 and 2048
        // patterns being step and count for one exponent. Index 3072 gives 0x3F800000 + 1024 *
        // 4096 = 0x3FC00000, which is 1.5.
        bool     upper = i >= 2048;
        uint32_t xb = upper ? 0x3F800000u + uint32_t(i - 2048) * 4096u : 0x40000000u + uint32_t(i) * 4096u;
        float    x = std::bit_cast<float>(xb);
        // The bias left out depends on the half: root[2048] is 0x1FC00000, and adding 0x1FC00000
        // gives 0x3F800000, the bits of 1. The inverse table swaps the two biases.
        ASSERT_EQ(root[i] + (upper ? 0x1FC00000u : 0x20000000u), bitsOf(std::sqrt(x))) << i;
        ASSERT_EQ(inv[i] + (upper ? 0x20000000u : 0x1FC00000u), bitsOf(float(1.0 / std::sqrt(double(x))))) << i;
    }
}

TEST_F(TwVector, FastRootsAreExactAtSamplePointsOfEveryExponent) {
    EXPECT_EQ(_twFastSqrt(bitsOf(4.0f)), 2.0f);
    EXPECT_EQ(bitsOf(_twFastSqrt(bitsOf(2.0f))), bitsOf(std::sqrt(2.0f)));
    EXPECT_EQ(_twFastInvSqrt(bitsOf(4.0f)), 0.5f);
    EXPECT_EQ(_twFastSqrt(0), 0.0f);
    EXPECT_EQ(_twFastInvSqrt(0), 0.0f);
    // These are even powers of two, so x keeps an even exponent and y = 2x an odd one, which tries
    // both table halves at each scale. The mantissa is unchanged, so the values remain sample
    // points.
    const float kScales[] = {1.0f / 1024.0f, 1.0f / 16.0f, 1.0f, 4.0f, 65536.0f};
    for (float scale : kScales) {
        for (uint32_t k = 0; k < 2048; k += 7) {
            float x = std::bit_cast<float>(0x3F800000u + k * 4096u) * scale;  // [1, 2) and [4, 8)...
            float y = x * 2.0f;                                                  // [2, 4)...
            for (float v : {x, y}) {
                ASSERT_EQ(bitsOf(_twFastSqrt(bitsOf(v))), bitsOf(std::sqrt(v))) << v;
                ASSERT_EQ(bitsOf(_twFastInvSqrt(bitsOf(v))), bitsOf(float(1.0 / std::sqrt(double(v))))) << v;
            }
        }
    }
}

TEST_F(TwVector, IndexRoundsToTheNearestSample) {
    // Below half a step rounds down, half a step and above rounds up; the top of
    // [1, 2) rounds into the [2, 4) half with the exponent carried.
    EXPECT_EQ(_twFastSqrt(0x3F800000u + 2047u), 1.0f);
    EXPECT_EQ(bitsOf(_twFastSqrt(0x3F800000u + 2048u)), bitsOf(std::sqrt(std::bit_cast<float>(0x3F801000u))));
    EXPECT_EQ(bitsOf(_twFastSqrt(0x3FFFFFFFu)), bitsOf(std::sqrt(2.0f)));
    // just below that half step: the last sample of [1, 2), with no carry into the exponent
    const double last = std::bit_cast<float>(0x3FFFF000u);
    EXPECT_EQ(bitsOf(_twFastSqrt(0x3FFFF7FFu)), bitsOf(float(std::sqrt(last))));
    EXPECT_EQ(bitsOf(_twFastInvSqrt(0x3FFFF7FFu)), bitsOf(float(1.0 / std::sqrt(last))));
}

TEST_F(TwVector, LengthAndNormalize) {
    TwV3d v = {3.0f, 4.0f, 0.0f};
    EXPECT_EQ(TwV3dLength(&v), 5.0f);
    // a squared length whose double sum and float sum fall on two sides of a sample
    const TwV3d edge = {std::bit_cast<float>(0x3F69F804u), std::bit_cast<float>(0x3BCE1D9Au), 0.0f};
    // In units of 2^-24 the squares are about 14013799.56 and 663.81. Their double sum,
    // 14014463.37, rounds to 0x3F55D7FF; squares rounded to float first add up to 14014463.81,
    // which rounds to 0x3F55D800 and so to the next sample.
    EXPECT_EQ(bitsOf(TwV3dLength(&edge)), bitsOf(_twFastSqrt(0x3F55D7FFu)));
    EXPECT_NE(bitsOf(_twFastSqrt(0x3F55D7FFu)), bitsOf(_twFastSqrt(0x3F55D800u)));
    TwV3d n;
    EXPECT_EQ(TwV3dNormalize(&n, &v), 5.0f);
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000000u));

    EXPECT_EQ(_twV3dNormalize(&n, &v), 0.2f);  // 1/5 is a sample point's inverse
    TwV3d in = v;
    TwV3dNormalize(&in, &in);  // in place
    EXPECT_FLOAT_EQ(in.x, 0.6f);
}

TEST_F(TwVector, NormalizingNothingRecordsError16) {
    // NaN has to fail like a zero length, though a plain comparison with zero would let it
    // through. The output starts at 9 to prove that it is overwritten.
    const TwV3d kBad[] = {{0.0f, 0.0f, 0.0f}, {NAN, 1.0f, 0.0f}};
    for (const TwV3d& v : kBad) {
        TwV3d out = {9.0f, 9.0f, 9.0f};
        EXPECT_EQ(TwV3dNormalize(&out, &v), 0.0f);
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_EQ(out.y, 0.0f);
        EXPECT_EQ(out.z, 0.0f);
        TwError e = takeError();
        EXPECT_EQ(e.pluginId, 1);
        EXPECT_EQ(e.errorCode, 16);
    }
    TwV3d zero = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(TwV3dLength(&zero), 0.0f);
}

// Shows that the slot was used by writing the count it received to out[0].x. It touches no other
// element, so a count larger than the array does no harm.
TwV3d* countingPoints(TwV3d* out, const TwV3d*, int32_t count, const TwMatrix*) {
    out[0].x = float(count);
    return out;
}

TEST_F(TwVector, TransformsArraysInPlaceThroughTheSlots) {
    TwMatrix m = {};
    m.right = {0.0f, 1.0f, 0.0f};
    m.up = {-1.0f, 0.0f, 0.0f};
    m.at = {0.0f, 0.0f, 2.0f};
    m.pos = {10.0f, 20.0f, 30.0f};
    TwV3d pts[2] = {{1.0f, 2.0f, 3.0f}, {0.5f, 0.0f, -1.0f}};
    TwV3dTransformPoints(pts, pts, 2, &m);
    // Here x is 1 * 0 + 2 * -1 + 3 * 0 + 10 = 8. Output and input are the same array, so a point's
    // three inputs must be read before its x is written.
    EXPECT_EQ(pts[0].x, 8.0f);
    EXPECT_EQ(pts[0].y, 21.0f);
    EXPECT_EQ(pts[0].z, 36.0f);
    EXPECT_EQ(pts[1].x, 10.0f);
    EXPECT_EQ(pts[1].y, 20.5f);
    EXPECT_EQ(pts[1].z, 28.0f);
    TwV3d vec = {1.0f, 2.0f, 3.0f};
    TwV3dTransformVectors(&vec, &vec, 1, &m);
    EXPECT_EQ(vec.x, -2.0f);
    EXPECT_EQ(vec.y, 1.0f);
    EXPECT_EQ(vec.z, 6.0f);
    TwV3d untouched = {7.0f, 7.0f, 7.0f};
    TwV3dTransformPoints(&untouched, &untouched, 0, &m);
    TwV3dTransformVectors(&untouched, &untouched, -3, &m);
    EXPECT_EQ(untouched.x, 7.0f);

    twV3dSetTransformFuncs(countingPoints, nullptr);
    TwV3d out[1] = {};
    TwV3dTransformPoints(out, pts, 5, &m);
    EXPECT_EQ(out[0].x, 5.0f);
    // Null selects the built-in function again. countingPoints would now write 1, while pts[0],
    // already moved to (8, 21, 36), gives x = 10 - 21 = -11.
    twV3dSetTransformFuncs(nullptr, nullptr);
    TwV3dTransformPoints(out, pts, 1, &m);
    EXPECT_NE(out[0].x, 1.0f);
}

// Points are in.x·right + in.y·up + in.z·at + pos in double, rounded once: each
// case gives other bits when evaluated in f32 or in extended precision.
TEST_F(TwVector, PointsAndVectorsAreEvaluatedInDouble) {
    struct Case { TwV3d in; float r, u, a, pos; float want, other; };
    // k24 is half the gap between 1 and oneUp, so 1 + k24 is a tie that rounds to the even side,
    // 1. A second k24 reaches oneUp only if the first was kept. k60 is too small for a double near
    // 1, so the tie stands.
    const float k24 = 0x1p-24f, k60 = 0x1p-60f, one = 1.0f, oneUp = 1.0f + 0x1p-23f;
    const Case kCases[] = {
        {{1.0f, 1.0f, 0.0f}, 1.0f, k24, 0.0f, k24, oneUp, one},   // f32 loses both halves
        {{1.0f, 1.0f, 1.0f}, 1.0f, k24, k60, 0.0f, one, oneUp},   // extended keeps the tie breaker
        {{1.0f, 1.0f, 1.0f}, 1.0f, k24, k24, 0.0f, oneUp, one},   // vectors: f32 loses both halves
    };
    for (const Case& c : kCases) {
        TwMatrix m = {};
        m.right = {c.r, 0.0f, 0.0f};
        m.up = {c.u, 1.0f, 0.0f};
        m.at = {c.a, 0.0f, 1.0f};
        m.pos = {c.pos, 0.0f, 0.0f};
        TwV3d out = {};
        TwV3dTransformPoints(&out, &c.in, 1, &m);
        EXPECT_EQ(bitsOf(out.x), bitsOf(c.want)) << c.r << " " << c.u << " " << c.a;
        EXPECT_NE(bitsOf(out.x), bitsOf(c.other));
        // Vectors leave out pos, so the first case, whose second half comes from pos, would round
        // to 1 there.
        if (c.pos == 0.0f) {
            TwV3dTransformVectors(&out, &c.in, 1, &m);
            EXPECT_EQ(bitsOf(out.x), bitsOf(c.want));
        }
    }
}

TEST(TwBBox, SpansItsPoints) {
    const TwV3d pts[] = {{1.0f, -2.0f, 3.0f}, {-4.0f, 5.0f, 0.0f}, {2.0f, 0.0f, -6.0f}};
    TwBBox box;
    TwBBoxCalculate(&box, pts, 3);
    EXPECT_EQ(box.inf.x, -4.0f);
    EXPECT_EQ(box.inf.y, -2.0f);
    EXPECT_EQ(box.inf.z, -6.0f);
    EXPECT_EQ(box.sup.x, 2.0f);
    EXPECT_EQ(box.sup.y, 5.0f);
    EXPECT_EQ(box.sup.z, 3.0f);
    twBBoxInitialize(&box, &pts[0]);
    EXPECT_EQ(box.inf.x, 1.0f);
    EXPECT_EQ(box.sup.x, 1.0f);
    // Initialising dropped the old bounds and set both corners to pts[0]. Adding a point only
    // widens the box, so sup.z stays 3.
    twBBoxAddPoint(&box, &pts[2]);
    EXPECT_EQ(box.sup.x, 2.0f);
    EXPECT_EQ(box.inf.z, -6.0f);
    EXPECT_EQ(box.sup.z, 3.0f);
}
}  // namespace

namespace {
int gTableAllocs;
// Fails the second request of exactly 4096 * 4 = 16384 bytes. The size is tested first, so other
// allocations leave the count alone.
void* refuseSecondTable(size_t size) {
    if (size == 4096 * sizeof(uint32_t) && ++gTableAllocs == 2) return nullptr;
    return std::malloc(size);
}

TEST(TwVectorOpen, AFailedTableAllocationFailsTheEngineStart) {
    FakeDevice device;
    fakeDeviceInstall(&device);
    TwMemoryFunctions mem = {refuseSecondTable, std::free, std::realloc, std::calloc};
    ASSERT_TRUE(TwEngineInit(&mem, 0));
    static int window;
    void*      params = &window;
    ASSERT_TRUE(TwEngineOpen(&params));
    EXPECT_FALSE(TwEngineStart());
    TwError e;
    TwErrorGet(&e);
    EXPECT_EQ(e.errorCode, int32_t(0x80000002u));
    // One table was granted before the refusal, and the failed start must still leave the root
    // table unset.
    EXPECT_EQ(twV3dSqrtTable(), nullptr);
}
}  // namespace
