/*
 * Checks matrix products, scaling, translation, rotation, transformation and inversion, along with
 * the flags and change counters that go with them. Values are often compared bit for bit, because
 * the order of additions and the precision of intermediate results are part of what is tested.
 * Expected values come from separate evaluations: plain double arithmetic, the processor's own x87
 * instructions, or helpers that can also compute a neighbouring variant. Where such a variant is
 * used, a second check confirms that it gives a different answer, so that the case really tells
 * the two apart.
 */
#include "tessel/maths/twmatrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "platform/vslx87soft.h"
#include "support/bits.h"
#include "support/fakedevice.h"
#include "tessel/core/twerror.h"
#include "tessel/maths/twvector.h"

namespace {
class TwMatrixTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fakeEngineStart(device_)); }
    FakeDevice device_;
};

TwError takeError() {
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Neither orthogonal nor of unit length, and with no flags set, so neither the identity copy nor
// the orthonormal shortcut applies and the general arithmetic runs. The seed gives different
// operands of the same kind.
TwMatrix general(float seed) {
    TwMatrix m = {};
    m.right = {1.0f + seed, 0.5f, -0.25f};
    m.up = {0.125f, 2.0f - seed, 0.75f};
    m.at = {-0.5f, 0.3f, 1.5f + seed};
    m.pos = {3.0f, -4.0f, 5.5f};
    m.flags = 0;
    return m;
}

// A tolerance of 0 asks for exact values and is used where the arithmetic has no rounding.
// Rotations and inverses use the default.
void expectNear(const TwV3d& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

uint16_t controlWord() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
// The word sets the precision and rounding of x87 arithmetic for the whole thread, so a caller
// saves the old word first and puts it back before running anything else.
void loadControlWord(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

// The processor's own x87, step by step: x·r + (y·u + z·a), with + p after the
// first product for the position row.
float x87Element(float x, float r, float y, float u, float z, float a, const float* p, uint16_t cw) {
    float    out;
    uint16_t saved = controlWord();
    loadControlWord(cw);
    if (p) {
        // After the loads, z·a is on top of the stack, y·u below it and x·r + p at the bottom. The
        // first faddp joins the upper two and the second adds the bottom one, so p is rounded into
        // x·r before the other products arrive. Three stack registers are used and all are popped
        // again.
        __asm__ volatile(
            "flds %1\n\tfmuls %2\n\tfadds %7\n\t"
            "flds %3\n\tfmuls %4\n\tflds %5\n\tfmuls %6\n\tfaddp\n\t"
            "faddp\n\tfstps %0"
            : "=m"(out)
            : "m"(x), "m"(r), "m"(y), "m"(u), "m"(z), "m"(a), "m"(*p)
            : "st", "st(1)", "st(2)");
    } else {
        __asm__ volatile(
            "flds %1\n\tfmuls %2\n\t"
            "flds %3\n\tfmuls %4\n\tflds %5\n\tfmuls %6\n\tfaddp\n\t"
            "faddp\n\tfstps %0"
            : "=m"(out)
            : "m"(x), "m"(r), "m"(y), "m"(u), "m"(z), "m"(a)
            : "st", "st(1)", "st(2)");
    }
    loadControlWord(saved);
    return out;
}

TEST_F(TwMatrixTest, CreateGivesAFlaggedIdentity) {
    TwMatrix* m = TwMatrixCreate();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, 0x20003u);
    EXPECT_EQ(m->counter, 0);
    expectNear(m->right, 1, 0, 0, 0);
    expectNear(m->up, 0, 1, 0, 0);
    expectNear(m->at, 0, 0, 1, 0);
    expectNear(m->pos, 0, 0, 0, 0);
    // TwMatrixUpdate is for a caller who has edited the elements: it can't know what they hold
    // now, so it clears identity and orthonormal flags alike and bumps the counter.
    TwMatrixUpdate(m);
    EXPECT_EQ(m->flags, 0u);
    EXPECT_EQ(m->counter, 1);
    EXPECT_EQ(TwMatrixDestroy(m), 1);
}

TEST_F(TwMatrixTest, MultiplyCopiesAcrossIdentityAndTracksOrthonormality) {
    TwMatrix id = {};
    id.right = {1, 0, 0};
    id.up = {0, 1, 0};
    id.at = {0, 0, 1};
    id.flags = 0x20003;
    TwMatrix b = general(0.0f);
    b.flags = 0x40;  // a foreign bit, carried by the copy
    b.counter = 7;
    TwMatrix d = {};
    // With an identity operand the other matrix is copied whole, flags and counter included, and
    // then counted as changed: 7 becomes 8. An ordinary product, tested below, bumps the
    // destination's own counter.
    TwMatrixMultiply(&d, &id, &b);
    EXPECT_EQ(d.flags, 0x40u);
    EXPECT_EQ(d.counter, 8);
    EXPECT_EQ(std::memcmp(&d.right, &b.right, 12), 0);
    EXPECT_EQ(std::memcmp(&d.pos, &b.pos, 12), 0);
    TwMatrixMultiply(&d, &b, &id);
    EXPECT_EQ(d.flags, 0x40u);

    struct Case { uint32_t a, b, d, want; };
    const Case kCases[] = {
        {0x3, 0x3, 0x20003, 0x3},  // both orthonormal: d keeps its bits, loses identity
        {0x3, 0x3, 0x0, 0x0},      // bits are kept, never set
        {0x3, 0x0, 0x3, 0x0},
        {0x0, 0x3, 0x3, 0x0},
        {0x1, 0x2, 0x3, 0x3},      // either bit counts
    };
    for (const Case& c : kCases) {
        TwMatrix a = general(0.1f), bb = general(0.2f), dd = {};
        a.flags = c.a;
        bb.flags = c.b;
        dd.flags = c.d;
        TwMatrixMultiply(&dd, &a, &bb);
        EXPECT_EQ(dd.flags, c.want) << c.a << " " << c.b << " " << c.d;
        EXPECT_EQ(dd.counter, 1);
    }
}

TEST_F(TwMatrixTest, DefaultProductIsTheDoubleEvaluation) {
    TwMatrix a = general(0.1f), b = general(0.37f), d = {};
    twMatrixMultiplyDefault(&d, &a, &b);
    const TwV3d* ar[4] = {&a.right, &a.up, &a.at, &a.pos};
    const TwV3d* dr[4] = {&d.right, &d.up, &d.at, &d.pos};
    for (int r = 0; r < 4; ++r) {
        const float* in = &ar[r]->x;
        const float* out = &dr[r]->x;
        for (int c = 0; c < 3; ++c) {
            // The second and third products are summed before the first is added, and the position
            // comes last. Everything stays in double until the one rounding to float; another
            // grouping could change the final bit.
            double v = double(in[0]) * (&b.right.x)[c] + (double(in[1]) * (&b.up.x)[c] + double(in[2]) * (&b.at.x)[c]);
            if (r == 3) v = (&b.pos.x)[c] + v;
            EXPECT_EQ(std::bit_cast<uint32_t>(out[c]), std::bit_cast<uint32_t>(float(v))) << r << c;
        }
    }
    // One component each where the grouping, the precision or the place of pos shows.
    const float kUlp12 = 1.0f + 0x1p-12f;
    struct Case { TwV3d row; float right, up, at, pos; bool isPos; float want; };
    // First row: -2^60 + 1 rounds back to -2^60 in double, so adding 2^60 gives 0, where summing
    // from the left would give 1. In the other two the square of 1 + 2^-12 lies exactly halfway
    // between two floats, and the extra 2^-40 tips it upward only if it is added before rounding
    // to float.
    const Case kCases[] = {
        {{1.0f, 1.0f, 1.0f}, 0x1p60f, -0x1p60f, 1.0f, 0.0f, false, 0.0f},
        {{kUlp12, 1.0f, 0.0f}, kUlp12, 0x1p-40f, 0.0f, 0.0f, false, 1.0f + 0x1p-11f + 0x1p-23f},
        {{kUlp12, 0.0f, 0.0f}, kUlp12, 0.0f, 0.0f, 0x1p-40f, true, 1.0f + 0x1p-11f + 0x1p-23f},
    };
    for (const Case& c : kCases) {
        TwMatrix ca = general(0.2f), cb = general(0.5f), cd = {};
        (c.isPos ? ca.pos : ca.right) = c.row;
        cb.right.x = c.right;
        cb.up.x = c.up;
        cb.at.x = c.at;
        cb.pos.x = c.pos;
        twMatrixMultiplyDefault(&cd, &ca, &cb);
        EXPECT_EQ(bitsOf(c.isPos ? cd.pos.x : cd.right.x), bitsOf(c.want)) << c.want;
    }

    // In place: d may be either operand.
    TwMatrix a2 = a;
    // The first operand is overwritten while its rows are still being read, so the result must
    // match the one computed into a separate matrix.
    twMatrixMultiplyDefault(&a2, &a2, &b);
    EXPECT_EQ(std::memcmp(&a2.right, &d.right, 12), 0);
    EXPECT_EQ(std::memcmp(&a2.pos, &d.pos, 12), 0);
}

TEST_F(TwMatrixTest, X87ProductAgreesWithTheSoftUnitAndTheProcessor) {
    const uint16_t kCameraCw = 0x047F;  // 24-bit significand, rounding toward negative infinity
    // The second word selects 64-bit significands with rounding to nearest, the third the same
    // precision with rounding toward zero. Together they show that the routine obeys the word in
    // force and sets none itself.
    const uint16_t kWords[] = {kCameraCw, 0x037F, 0x0F7F};
    // The fixed seed makes each run use the same 200 pairs, so a failing trial can be repeated.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    int differsFromDefault = 0;
    for (int trial = 0; trial < 200; ++trial) {
        TwMatrix a = {}, b = {};
        for (TwMatrix* m : {&a, &b}) {
            for (TwV3d* v : {&m->right, &m->up, &m->at, &m->pos}) *v = {dist(rng), dist(rng), dist(rng)};
        }
        for (uint16_t cw : kWords) {
            TwMatrix d = {}, def = {}, soft = {};
            uint16_t saved = controlWord();
            loadControlWord(cw);
            twMatrixMultiplyX87(&d, &a, &b);
            // Called while the tested word is still loaded, so that both products are computed
            // under the same setting. The saved word returns before any comparison is made.
            vslX87SoftMatrixMultiply(&soft.right.x, &a.right.x, &b.right.x);
            loadControlWord(saved);
            for (TwV3d TwMatrix::*row : {&TwMatrix::right, &TwMatrix::up, &TwMatrix::at, &TwMatrix::pos}) {
                ASSERT_EQ(std::memcmp(&(d.*row), &(soft.*row), sizeof(TwV3d)), 0) << "cw " << cw << " trial " << trial;
            }
            twMatrixMultiplyDefault(&def, &a, &b);
            const TwV3d* ar[4] = {&a.right, &a.up, &a.at, &a.pos};
            const TwV3d* dr[4] = {&d.right, &d.up, &d.at, &d.pos};
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 3; ++c) {
                    float want = x87Element(ar[r]->x, (&b.right.x)[c], ar[r]->y, (&b.up.x)[c], ar[r]->z,
                                            (&b.at.x)[c], r == 3 ? &(&b.pos.x)[c] : nullptr, cw);
                    ASSERT_EQ(std::bit_cast<uint32_t>((&dr[r]->x)[c]), std::bit_cast<uint32_t>(want))
                        << "cw " << cw << " trial " << trial << " row " << r << " col " << c;
                }
            }
            // Counts only the camera word, and only the first row. If the count stayed at zero,
            // the inputs would be too tame to tell the x87 routine from the default one.
            if (cw == kCameraCw && std::memcmp(&d.right, &def.right, 12) != 0) ++differsFromDefault;
        }
    }
    EXPECT_GT(differsFromDefault, 0);  // rounding down must show
    EXPECT_EQ(controlWord(), 0x037F);
}

TEST_F(TwMatrixTest, MultiplySlotSwitchesToTheX87Routine) {
    EXPECT_EQ(twMatrixGetMultiplyFunc(), &twMatrixMultiplyDefault);
    twMatrixSetMultiplyFunc(twMatrixMultiplyX87);
    EXPECT_EQ(twMatrixGetMultiplyFunc(), &twMatrixMultiplyX87);
    TwMatrix a = general(0.1f), b = general(0.2f), d = {}, want = {};
    // The special word makes the two routines liable to differ, so equal bits indicate that
    // TwMatrixMultiply really went through the slot. Both operands have no flags, which rules out
    // the identity copy.
    uint16_t saved = controlWord();
    loadControlWord(0x047F);
    TwMatrixMultiply(&d, &a, &b);
    twMatrixMultiplyX87(&want, &a, &b);
    loadControlWord(saved);
    EXPECT_EQ(std::memcmp(&d.right, &want.right, 12), 0);
    EXPECT_EQ(std::memcmp(&d.pos, &want.pos, 12), 0);
    // Null puts the default routine back rather than leaving the slot empty.
    twMatrixSetMultiplyFunc(nullptr);
    EXPECT_EQ(twMatrixGetMultiplyFunc(), &twMatrixMultiplyDefault);
}

TEST_F(TwMatrixTest, ScaleAndTranslateCombineAndFlag) {
    TwMatrix base = general(0.0f);
    base.flags = 0x20003;
    const TwV3d s = {2.0f, 3.0f, 4.0f};
    const TwV3d t = {1.0f, 2.0f, 3.0f};
    for (int combine = 0; combine < 3; ++combine) {
        TwMatrix m = base;
        ASSERT_EQ(TwMatrixScale(&m, &s, combine), &m);
        // Scaling clears all three bits in each combine mode, since scaled rows no longer have
        // unit length. Translation leaves the rows alone and therefore keeps 0x3.
        EXPECT_EQ(m.flags, 0u) << combine;
        EXPECT_EQ(m.counter, 1);
        m = base;
        m.flags = 0x3;
        ASSERT_EQ(TwMatrixTranslate(&m, &t, combine), &m);
        EXPECT_EQ(m.flags, 0x3u) << combine;
    }
    TwMatrix m = base;
    TwMatrixScale(&m, &s, twCombineReplace);
    expectNear(m.right, 2, 0, 0, 0);
    expectNear(m.at, 0, 0, 4, 0);
    expectNear(m.pos, 0, 0, 0, 0);
    m = base;
    TwMatrixScale(&m, &s, twCombinePreConcat);
    // Scaling first multiplies whole rows: up is (0.125, 2, 0.75) times 3, and the position stays
    // put.
    expectNear(m.up, 0.375f, 6.0f, 2.25f, 0);
    expectNear(m.pos, 3.0f, -4.0f, 5.5f, 0);
    m = base;
    TwMatrixScale(&m, &s, twCombinePostConcat);
    // Scaling afterwards multiplies columns instead: up becomes (0.125·2, 2·3, 0.75·4), and the
    // position is scaled along with it.
    expectNear(m.up, 0.25f, 6.0f, 3.0f, 0);
    expectNear(m.pos, 6.0f, -12.0f, 22.0f, 0);

    m = base;
    TwMatrixTranslate(&m, &t, twCombinePreConcat);  // pos + t.x·right + t.y·up + t.z·at
    // The offset is measured along the matrix's own rows, so x is 3 + 1·1 + 2·0.125 + 3·(-0.5) =
    // 2.75. Post-concatenation below simply adds it to the position.
    expectNear(m.pos, 3.0f + 1.0f + 0.25f - 1.5f, -4.0f + 0.5f + 4.0f + 0.9f, 5.5f - 0.25f + 1.5f + 4.5f);
    m = base;
    TwMatrixTranslate(&m, &t, twCombinePostConcat);
    expectNear(m.pos, 4.0f, -2.0f, 8.5f, 0);
    m = base;
    m.flags = 0;
    TwMatrixTranslate(&m, &t, twCombineReplace);
    expectNear(m.right, 1, 0, 0, 0);
    expectNear(m.pos, 1, 2, 3, 0);
    // Replacing sets the orthonormal bits even though the matrix had none, because its rows are
    // now exact unit axes.
    EXPECT_EQ(m.flags, 0x3u);
}

TEST_F(TwMatrixTest, UnknownCombineIsRefused) {
    TwMatrix m = general(0.0f), before = m, t = general(0.5f);
    const TwV3d v = {1, 1, 1};
    EXPECT_EQ(TwMatrixScale(&m, &v, 3), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000006u));
    EXPECT_EQ(TwMatrixTranslate(&m, &v, -1), nullptr);
    EXPECT_EQ(TwMatrixRotate(&m, &v, 10.0f, 3), nullptr);
    EXPECT_EQ(TwMatrixTransform(&m, &t, 7), nullptr);
    TwError e = takeError();
    EXPECT_EQ(e.pluginId, 0);
    EXPECT_EQ(e.errorCode, int32_t(0x80000006u));
    // Compares the whole structure, so a refused call may touch neither the elements nor the flags
    // nor the counter.
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

// The axis is normalised from its squared length in double: this one's float sum
// would take the neighbouring sample of the inverse root.
TEST_F(TwMatrixTest, RotateNormalisesTheAxisFromADoubleSquaredLength) {
    const TwV3d axis = {std::bit_cast<float>(0x3F69F804u), std::bit_cast<float>(0x3BCE1D9Au), 0.0f};
    TwMatrix m = {};
    TwMatrixRotate(&m, &axis, 180.0f, twCombineReplace);
    // Rebuilds right.x for a half turn, where 1 - cos is 2, from a given bit pattern of the
    // squared length. The two patterns tried below are adjacent floats, and the last check
    // confirms that they lead to different results.
    auto rightX = [&](uint32_t squared) {
        const float x = axis.x * _twFastInvSqrt(squared);
        return float(1.0 - (1.0 - double(x) * x) * 2.0);  // 1 - cos of a half turn
    };
    EXPECT_EQ(bitsOf(m.right.x), bitsOf(rightX(0x3F55D7FFu)));
    EXPECT_NE(bitsOf(rightX(0x3F55D7FFu)), bitsOf(rightX(0x3F55D800u)));
}

TEST_F(TwMatrixTest, RotateBuildsTheAxisAngleMatrix) {
    TwMatrix* m = TwMatrixCreate();
    // The length of 2 checks that the axis is normalised: a quarter turn about z must still give
    // unit rows.
    const TwV3d z2 = {0.0f, 0.0f, 2.0f};
    ASSERT_EQ(TwMatrixRotate(m, &z2, 90.0f, twCombineReplace), m);
    expectNear(m->right, 0, 1, 0);
    expectNear(m->up, -1, 0, 0);
    expectNear(m->at, 0, 0, 1);
    EXPECT_EQ(m->flags, 0x3u);
    EXPECT_EQ(m->counter, 1);

    // Post-concatenating a translation then pre-concatenating a rotation.
    TwMatrix t = *m;
    const TwV3d move = {5.0f, 0.0f, 0.0f};
    TwMatrixTranslate(&t, &move, twCombinePostConcat);
    // The translated matrix has its position at (5, 0, 0); turning everything back by 90 degrees
    // brings the rows to the axes and carries the position to (0, -5, 0).
    TwMatrixRotate(&t, &z2, -90.0f, twCombinePostConcat);  // then rotated back
    expectNear(t.right, 1, 0, 0);
    expectNear(t.pos, 0, -5, 0, 1e-4f);
    EXPECT_EQ(t.flags, 0x3u);

    TwMatrix g = general(0.0f);
    const TwV3d x = {1.0f, 0.0f, 0.0f};
    TwMatrixRotate(&g, &x, 90.0f, twCombinePreConcat);  // R x M: right stays, up becomes at
    expectNear(g.right, 1.0f, 0.5f, -0.25f);
    expectNear(g.up, -0.5f, 0.3f, 1.5f);
    EXPECT_EQ(g.flags, 0u);
    TwMatrixDestroy(m);
}

TEST_F(TwMatrixTest, TransformCopiesOrConcatenates) {
    TwMatrix t = general(0.2f);
    t.flags = 0x3;
    TwMatrix m = general(0.0f);
    m.counter = 4;
    TwMatrixTransform(&m, &t, twCombineReplace);
    EXPECT_EQ(std::memcmp(&m.right, &t.right, 12), 0);
    EXPECT_EQ(m.flags, 0x3u);
    // The destination counts its own changes, 4 to 5, while the elements and flags are taken from
    // the source.
    EXPECT_EQ(m.counter, 5);

    TwMatrix a = general(0.0f), b = general(0.4f), want = {};
    a.flags = b.flags = 0x3;
    // Pre-concatenation puts the new transform on the left of the product, post-concatenation on
    // the right, hence the swapped operands in the two expected results.
    twMatrixMultiplyDefault(&want, &b, &a);
    TwMatrix pre = a;
    TwMatrixTransform(&pre, &b, twCombinePreConcat);
    EXPECT_EQ(std::memcmp(&pre.right, &want.right, 12), 0);
    EXPECT_EQ(std::memcmp(&pre.pos, &want.pos, 12), 0);
    // Both operands carry 0x3, yet the result has no flags: a product keeps bits that its
    // destination already had and never adds any, as the multiply test shows.
    EXPECT_EQ(pre.flags, 0u);
    twMatrixMultiplyDefault(&want, &a, &b);
    TwMatrix post = a;
    TwMatrixTransform(&post, &b, twCombinePostConcat);
    EXPECT_EQ(std::memcmp(&post.at, &want.at, 12), 0);

    TwMatrix id = {};
    id.right = {1, 0, 0};
    id.up = {0, 1, 0};
    id.at = {0, 0, 1};
    id.flags = 0x20003;
    TwMatrix kept = a;
    TwMatrixTransform(&kept, &id, twCombinePostConcat);
    EXPECT_EQ(std::memcmp(&kept.right, &a.right, 12), 0);
    EXPECT_EQ(std::memcmp(&kept.at, &a.at, 24), 0);
}

TEST_F(TwMatrixTest, InvertsEachKind) {
    // Orthonormal: rotation and translation.
    TwMatrix r = {};
    const TwV3d axis = {1.0f, 1.0f, 0.0f}, move = {1.0f, -2.0f, 3.0f};
    TwMatrixRotate(&r, &axis, 30.0f, twCombineReplace);
    r.flags = 0x3;
    TwMatrixTranslate(&r, &move, twCombinePostConcat);
    TwMatrix inv = {}, back = {};
    // The destination starts with a foreign bit and a stale identity bit. The orthonormal inverse
    // keeps the former, drops the latter and adds 0x3, which makes 0x43.
    inv.flags = 0x40 | 0x20000;
    ASSERT_EQ(TwMatrixInvert(&inv, &r), &inv);
    EXPECT_EQ(inv.flags, 0x43u);
    twMatrixMultiplyDefault(&back, &r, &inv);
    expectNear(back.right, 1, 0, 0);
    expectNear(back.up, 0, 1, 0);
    expectNear(back.pos, 0, 0, 0);

    // General, in place.
    TwMatrix g = general(0.3f), orig = g;
    // Source and destination are the same matrix, so the original is kept apart in order to
    // multiply it by the result and get back to identity.
    ASSERT_EQ(TwMatrixInvert(&g, &g), &g);
    twMatrixMultiplyDefault(&back, &orig, &g);
    expectNear(back.right, 1, 0, 0);
    expectNear(back.up, 0, 1, 0);
    expectNear(back.at, 0, 0, 1);
    expectNear(back.pos, 0, 0, 0, 1e-4f);
    EXPECT_EQ(g.counter, 1);

    // One orthonormal bit is not both: a mirror is inverted in general, scaled by
    // its negative determinant, keeping its flags but the identity one.
    TwMatrix mirror = {}, mi = {};
    mirror.right = {-2.0f, 0.0f, 0.0f};
    mirror.up = {0.0f, 1.0f, 0.0f};
    mirror.at = {0.0f, 0.0f, 1.0f};
    mirror.pos = {4.0f, 0.0f, 0.0f};
    mirror.flags = 0x1;
    ASSERT_EQ(TwMatrixInvert(&mi, &mirror), &mi);
    // Simply transposing would leave -2 here. The general path divides by the determinant -2,
    // giving -0.5, and the position becomes -(4 · -0.5) = 2.
    EXPECT_EQ(mi.right.x, -0.5f);
    EXPECT_EQ(mi.pos.x, 2.0f);
    EXPECT_EQ(mi.flags, 0x1u);

    // Identity: a copy.
    TwMatrix* id = TwMatrixCreate();
    TwMatrix d = general(0.0f);
    TwMatrixInvert(&d, id);
    EXPECT_EQ(d.flags, 0x20003u);
    expectNear(d.right, 1, 0, 0, 0);
    TwMatrixDestroy(id);
}

TEST_F(TwMatrixTest, SingularMatrixKeepsItsUnscaledAdjugate) {
    TwMatrix s = general(0.0f);
    // Making one row twice another gives a determinant of exactly 0, because these values and
    // their products have no rounding in float.
    s.at = {2.0f * s.right.x, 2.0f * s.right.y, 2.0f * s.right.z};
    s.flags = 0x40;
    const TwV3d &r = s.right, &u = s.up, &a = s.at;
    // The cross products u × a, a × r and r × u form the columns of the adjugate, so each row here
    // gathers one component from all three. Since a is twice r, the middle product vanishes, but
    // ir.x is -1.75.
    const TwV3d ir = {u.y * a.z - u.z * a.y, a.y * r.z - a.z * r.y, r.y * u.z - r.z * u.y};
    const TwV3d iu = {u.z * a.x - u.x * a.z, a.z * r.x - a.x * r.z, r.z * u.x - r.x * u.z};
    const TwV3d ia = {u.x * a.y - u.y * a.x, a.x * r.y - a.y * r.x, r.x * u.y - r.y * u.x};
    const TwV3d& p = s.pos;
    const TwV3d ip = {-(p.x * ir.x + p.y * iu.x + p.z * ia.x), -(p.x * ir.y + p.y * iu.y + p.z * ia.y),
                      -(p.x * ir.z + p.y * iu.z + p.z * ia.z)};
    ASSERT_NE(ir.x, 0.0f);  // an adjugate with something in it

    // Filled with unrelated values so that an inverse which left the destination untouched could
    // not pass.
    TwMatrix d = general(0.5f);
    takeError();
    EXPECT_EQ(TwMatrixInvert(&d, &s), &d);
    EXPECT_EQ(std::memcmp(&d.right, &ir, 12), 0);
    EXPECT_EQ(std::memcmp(&d.up, &iu, 12), 0);
    EXPECT_EQ(std::memcmp(&d.at, &ia, 12), 0);
    EXPECT_EQ(std::memcmp(&d.pos, &ip, 12), 0);
    EXPECT_EQ(d.flags, 0x40u);
    EXPECT_EQ(d.counter, 1);
    // A singular source isn't reported: the call returns the destination and records no error, so
    // a caller who cares has to check the determinant first.
    EXPECT_EQ(takeError().errorCode, kTwErrNone);
}

// Each helper evaluates one element the way the library states it and the way
// a neighbouring precision would; the cases are chosen so the two differ.
enum class Eval { Float, Double, Extended, LeftToRight };

// Products and sums are all carried in T, with a single rounding to float at the end, so only the
// intermediate precision differs between instances.
template <typename T> float dot3(const float* a, const float* b) { return float(T(a[0]) * b[0] + T(a[1]) * b[1] + T(a[2]) * b[2]); }
// Only the float and double cases are told apart here. Any other value, LeftToRight included, is
// evaluated in long double.
float dotIn(Eval e, const float* a, const float* b) {
    switch (e) {
    case Eval::Float: return dot3<float>(a, b);
    case Eval::Double: return dot3<double>(a, b);
    default: return dot3<long double>(a, b);
    }
}

// The three products are summed from the right and the position is added last. The LeftToRight
// case below starts from the position instead, also in double, which isolates the effect of the
// grouping.
template <typename T> float preTranslate(float pos, const float t[3], float r, float u, float a) {
    return float(pos + (T(t[0]) * r + (T(t[1]) * u + T(t[2]) * a)));
}
float preTranslateIn(Eval e, float pos, const float t[3], float r, float u, float a) {
    switch (e) {
    case Eval::Float: return preTranslate<float>(pos, t, r, u, a);
    case Eval::Double: return preTranslate<double>(pos, t, r, u, a);
    case Eval::LeftToRight: return float(((double(pos) + double(t[0]) * r) + double(t[1]) * u) + double(t[2]) * a);
    default: return preTranslate<long double>(pos, t, r, u, a);
    }
}

// 2^-24 is half the gap between 1 and the next float, so 1 + 2^-24 is a tie that rounds down to 1,
// and any further bit that survives rounds it up.
constexpr float k24 = 0x1p-24f, k48 = 0x1p-48f, k60 = 0x1p-60f;

TEST_F(TwMatrixTest, PreConcatenatedTranslateIsEvaluatedInDouble) {
    struct Case { float pos, t[3], r, u, a; Eval other; };
    // First row: double still holds 2^-48 and rounds up to 1 + 2^-23, while float loses it and
    // gives 1. In the second, 2^-60 is too small for double beside 1 but not for the 64-bit
    // significand, so only the extended result rounds up.
    const Case kCases[] = {
        {1.0f, {1.0f, 1.0f, 0.0f}, k24, k48, 0.0f, Eval::Float},
        {1.0f, {1.0f, 1.0f, 1.0f}, k24, k60, 0.0f, Eval::Extended},
        {3.0f, {0.7f, -1.3f, 2.9f}, 0.1f, 0.37f, -0.91f, Eval::Float},
        {1.0f, {-1.0f, 1.0f, 0.0f}, 1.0f, k60, 0.0f, Eval::LeftToRight},  // the position is added last
        {1.0f, {1.0f, 1.0f, 0.0f}, 0x1p60f, -0x1p60f, 0.0f, Eval::LeftToRight},  // and the rows are summed first
    };
    for (const Case& c : kCases) {
        TwMatrix m = general(0.0f);
        for (int k = 0; k < 3; ++k) {  // every component alike
            (&m.right.x)[k] = c.r;
            (&m.up.x)[k] = c.u;
            (&m.at.x)[k] = c.a;
            (&m.pos.x)[k] = c.pos;
        }
        const TwV3d t = {c.t[0], c.t[1], c.t[2]};
        TwMatrixTranslate(&m, &t, twCombinePreConcat);
        float want = preTranslateIn(Eval::Double, c.pos, c.t, c.r, c.u, c.a);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(bitsOf((&m.pos.x)[k]), bitsOf(want)) << c.pos << " " << k;
        // Guards the case itself: if the neighbouring evaluation gave the same bits, the
        // comparison above would prove nothing about precision or order.
        EXPECT_NE(bitsOf(want), bitsOf(preTranslateIn(c.other, c.pos, c.t, c.r, c.u, c.a))) << c.pos;
    }
}

TEST_F(TwMatrixTest, OrthonormalInversePositionIsEvaluatedInDouble) {
    struct Case { float p[3], row[3]; Eval other; };
    const Case kCases[] = {
        {{1.0f, 1.0f, 1.0f}, {1.0f, k24, k24}, Eval::Float},
        {{1.0f, k24, k60}, {1.0f, 1.0f, 1.0f}, Eval::Extended},
    };
    for (const Case& c : kCases) {
        TwMatrix m = {};
        m.right = {c.row[0], c.row[1], c.row[2]};
        m.up = {0.0f, 1.0f, 0.0f};
        m.at = {0.0f, 0.0f, 1.0f};
        m.pos = {c.p[0], c.p[1], c.p[2]};
        // The flags alone select the orthonormal path, where the new position is minus the old one
        // dotted with each row. The first row needn't have unit length for that, which leaves its
        // small elements free to expose the precision.
        m.flags = 0x3;
        TwMatrix d = {};
        TwMatrixInvert(&d, &m);
        float want = -dotIn(Eval::Double, c.p, c.row);
        EXPECT_EQ(bitsOf(d.pos.x), bitsOf(want));
        EXPECT_NE(bitsOf(want), bitsOf(-dotIn(c.other, c.p, c.row)));
    }
}

// The rotation as stated, with the sine kept either rounded to f32 or in double.
TwMatrix rotation(const TwV3d& axis, float degrees, bool sineInDouble) {
    // Summed in double and rounded once to float, because the inverse root takes the bit pattern
    // of a float.
    float sq = float(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    float inv = _twFastInvSqrt(bitsOf(sq));
    // Each product is rounded to float before it is widened, so the double arithmetic below starts
    // from single-precision axis components.
    double x = axis.x * inv, y = axis.y * inv, z = axis.z * inv;
    long double radians = (long double)degrees * 0.017453292f, sine, cosine;
    // The angle, sine and cosine stay in extended precision. Only 1 - cosine is rounded to double,
    // after the subtraction, which preserves digits for small angles.
    __asm__("fsin" : "=t"(sine) : "0"(radians));
    __asm__("fcos" : "=t"(cosine) : "0"(radians));
    double c = double(1.0L - cosine);
    double s = sineInDouble ? double(sine) : double(float(sine));
    TwMatrix r = {};
    r.right = {float(1.0 - (1.0 - x * x) * c), float(x * y * c + z * s), float(x * z * c - y * s)};
    r.up = {float(x * y * c - z * s), float(1.0 - (1.0 - y * y) * c), float(y * z * c + x * s)};
    r.at = {float(x * z * c + y * s), float(y * z * c - x * s), float(1.0 - (1.0 - z * z) * c)};
    return r;
}

TEST_F(TwMatrixTest, RotateRoundsItsSineToSinglePrecision) {
    const TwV3d axis = {1.0f, 2.0f, 3.0f};
    int differs = 0;
    // Steps of 7 degrees give 52 angles of both signs, with three rows compared for each. A good
    // share of them must tell the two sine roundings apart, hence the count checked at the end.
    for (int deg = -180; deg <= 180; deg += 7) {
        TwMatrix m = {};
        TwMatrixRotate(&m, &axis, float(deg), twCombineReplace);
        TwMatrix want = rotation(axis, float(deg), false), other = rotation(axis, float(deg), true);
        for (TwV3d TwMatrix::*row : {&TwMatrix::right, &TwMatrix::up, &TwMatrix::at}) {
            ASSERT_EQ(std::memcmp(&(m.*row), &(want.*row), 12), 0) << deg;
            if (std::memcmp(&(want.*row), &(other.*row), 12) != 0) ++differs;
        }
    }
    EXPECT_GT(differs, 5);
}

TEST_F(TwMatrixTest, ErrorMeasures) {
    TwMatrix m = general(0.0f);
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 0.98f};
    EXPECT_FLOAT_EQ(twMatrixDeterminant(&m), 0.98f);
    // The normal error sums, over the rows, the square of squared length minus 1. Only at differs:
    // 0.9604 - 1 = -0.0396, which squared is about 0.0016.
    EXPECT_NEAR(twMatrixNormalError(&m), (0.98f * 0.98f - 1) * (0.98f * 0.98f - 1), 1e-7f);
    EXPECT_EQ(twMatrixOrthogonalError(&m), 0.0f);
    // Now right · up is 1, giving an orthogonal error of 1. The squared length of up is 2, which
    // adds another 1 to the normal error.
    m.up = {1, 1, 0};
    EXPECT_FLOAT_EQ(twMatrixOrthogonalError(&m), 1.0f);
    EXPECT_FLOAT_EQ(twMatrixNormalError(&m), 1.0f + (0.98f * 0.98f - 1) * (0.98f * 0.98f - 1));
}

TEST_F(TwMatrixTest, RotateOneMinusCosineSineTraps) {
    // The call ends the process, so it runs in a child process that must exit with code 3 after
    // printing the trap message.
    EXPECT_EXIT(TwMatrixRotateOneMinusCosineSine(), ::testing::ExitedWithCode(3), "TRAP: ");
}
}  // namespace
