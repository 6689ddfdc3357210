/*
 * Checks a math library bit for bit, since callers depend on where each operation rounds and not
 * just on results that are close. Sines and arc functions are compared with quad-precision
 * references and fixed values. Vector, matrix and quaternion operations are run on random inputs
 * next to a formula written out in the stated precision, and next to a second one that must differ
 * somewhere, which proves the inputs can tell the two apart. A further test repeats a mixed run
 * under other floating-point modes and expects the same bits.
 */
#include "Qge/QgeMods/qmath.h"

#include <gtest/gtest.h>

#include "support/bits.h"
#include <quadmath.h>

#include <cmath>
#include <cstring>
#include <random>

#include "driver/drvfpu.h"

namespace {

// The code's own constants, which ConstantsAreTheFloatRoundings checks.
const float kC = kQmathAngleToRadians;
// A full turn is 65536 angle units, so 0x4000 is a quarter turn, and cutting an angle to 16 bits
// only drops whole turns.
const float kK = kQmathRadiansToAngle;


// The used words of two matrices (the fourth word of each row is not maths data).
bool sameUsed(const QMatrix& a, const QMatrix& b)
{
    // Compares bits and not values, so 0 and -0 count as different and a NaN equals itself.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (bitsOf(a.m[i][j]) != bitsOf(b.m[i][j])) return false;
    return true;
}

class QmathTest : public ::testing::Test {
protected:
    // Fills the tables that the functions read. A second call in one process ends it with code 3,
    // as GuardedQuaternionFaults checks, so each test of this fixture needs a process of its own.
    void SetUp() override { qmathInitialize(); }
};

// A camera's update runs with the x87 at single precision rounding down and
// the SSE unit rounding down too.
struct CameraModes {
    // The modes found on entry, put back by the destructor. Keep the object in the smallest scope
    // that needs it, as plain arithmetic inside that scope rounds down too.
    DrvFpuState saved;
    CameraModes()
    {
        saved = drvFpuSave();
        // In the x87 control word bits 8 and 9 set the precision, 00 being single, and bits 10 and
        // 11 the rounding, 01 being down. The mask clears both fields before 0x0400 sets the
        // rounding.
        drvFpuSetX87(static_cast<uint16_t>((saved.x87 & ~0x0F00) | 0x0400));
        // MXCSR keeps its rounding mode in bits 13 and 14, and 01 there, 0x2000, is down.
        drvFpuSetMxcsr((saved.mxcsr & ~0x6000u) | 0x2000u);
    }
    ~CameraModes() { drvFpuRestore(saved); }
};

TEST_F(QmathTest, ConstantsAreTheFloatRoundings)
{
    // In long double the quotient is rounded to float from a much finer value; a float or double
    // pi could land on the neighbouring float.
    const long double pi = 3.14159265358979323846264338327950288L;
    EXPECT_EQ(bitsOf(kQmathAngleToRadians), bitsOf(static_cast<float>(2 * pi / 65536)));
    EXPECT_EQ(bitsOf(kQmathRadiansToAngle), bitsOf(static_cast<float>(65536 / (2 * pi))));
    // The product is not exactly 1, so a half angle of 2 truncates by the constants' bits.
    EXPECT_LT(static_cast<double>(kQmathAngleToRadians) * static_cast<double>(kQmathRadiansToAngle), 1.0);
}

// With the x axis nearly gone (g <= 0.001) the x angle is atan2(-m21, m11).
TEST_F(QmathTest, EulerAnglesOfADegenerateMatrix)
{
    QMatrix m = {};
    m.m[0][2] = -1.0f;
    m.m[1][1] = 0.6f;
    m.m[2][1] = 0.8f;
    // Starts at 1 so that the zero expected in the third angle must have been written.
    QAngle e[3] = { 1, 1, 1 };
    qmatrixToEuler(e, &m);
    EXPECT_EQ(e[0], static_cast<QAngle>(qmathAtan2(-0.8f, 0.6f)));
    // Makes sure that the sign matters for these values, as otherwise the line above would pass
    // with m21 taken unnegated.
    EXPECT_NE(e[0], static_cast<QAngle>(qmathAtan2(0.8f, 0.6f)));
    EXPECT_EQ(e[1], static_cast<QAngle>(qmathAtan2(1.0f, 0.0f)));
    EXPECT_EQ(e[2], 0);

    // the threshold: g = sqrt(m01^2 + m00^2) above the float 0.001, in double
    for (const float m00 : {0.001f, 0.0010005f}) {
        QMatrix t = {};
        t.m[0][0] = m00;
        t.m[1][1] = 0.6f, t.m[2][1] = 0.8f;  // read when g is not above it
        t.m[1][2] = 0.6f, t.m[2][2] = 0.8f;  // read when it is
        qmatrixToEuler(e, &t);
        // 0.001f is about 0.001000000047, a little more than the double 0.001. That it counts as
        // not above shows that the bound is the float value; squaring it and taking the root in
        // double gives it back exactly.
        const bool above = m00 != 0.001f;
        EXPECT_EQ(e[0], static_cast<QAngle>(above ? qmathAtan2(0.6f, 0.8f) : qmathAtan2(-0.8f, 0.6f))) << m00;
    }
}

TEST_F(QmathTest, GoldenTableEntries)
{
    const QmathTables& t = gQmathTables;
    struct Entry { const int16_t* table; int index; uint16_t want; };
    // Arc tables are indexed by 4096 + 4096x, so entry 0 is for -1 and 8192 for 1. Values are
    // truncated toward zero: the quarter turn comes out as 0x3FFF, not 0x4000, and 1/4096 is about
    // 2.55 units and is stored as 2.
    const Entry entries[] = {
        { t.arcsine, 0, 0xC001 },   { t.arcsine, 4095, 0xFFFE }, { t.arcsine, 4096, 0 },
        { t.arcsine, 4097, 2 },     { t.arcsine, 8192, 0x3FFF }, { t.arctangent, 0, 0xE001 },
        { t.arctangent, 4096, 0 },  { t.arctangent, 8192, 0x1FFF },
    };
    for (const Entry& e : entries)
        EXPECT_EQ(static_cast<uint16_t>(e.table[e.index]), e.want) << e.index;
    // Sine entries are 8 units apart, so 2048 of them are a quarter turn, and the cosine is the
    // same table read from there on.
    EXPECT_EQ(t.cosine, &t.sine[2048]);
    EXPECT_EQ(t.arcsineMiddle, &t.arcsine[4096]);
    EXPECT_EQ(t.arctangentMiddle, &t.arctangent[4096]);
    // A turn takes 8192 entries. Those after it repeat the start, which lets a cosine index run
    // past the end of the turn without wrapping.
    for (int k = 8192; k < kQmathSinEntries; ++k) ASSERT_EQ(bitsOf(t.sine[k]), bitsOf(t.sine[k - 8192])) << k;
    EXPECT_EQ(t.sine[2048], 1.0f);
    // The angle is the 16-bit -32768, and 32768 times the float constant is slightly more than pi,
    // which leaves a small positive sine.
    EXPECT_GT(t.sine[4096], 8.7e-8f);  // sin(-32768 c), not 0
    EXPECT_LT(t.sine[4096], 8.8e-8f);
}

// Quad-precision references: the correctly rounded sine of n*c, and the
// arcsine and arctangent times K rounded to double and truncated.
TEST_F(QmathTest, TablesMatchQuadPrecisionReferences)
{
    const __float128 c = kC, k = kK;
    for (int i = 0; i < kQmathSinEntries; ++i) {
        // The table's angles are signed: entry 4096 stands for -32768 and not 32768, and from
        // entry 8192 on the cut to 16 bits starts the turn again.
        int16_t n = static_cast<int16_t>(static_cast<uint16_t>(i * 8));
        float   want = static_cast<float>(sinq(n * c));
        ASSERT_EQ(bitsOf(gQmathTables.sine[i]), bitsOf(want)) << i;
    }
    for (int i = 0; i < kQmathArcEntries; ++i) {
        __float128 x = static_cast<__float128>(i - 4096) / 4096;
        // The steps matter for the last unit: the quad product is rounded to double first, and the
        // conversion to an integer then drops the fraction toward zero.
        auto asinRef = static_cast<int64_t>(static_cast<double>(asinq(x) * k));
        auto atanRef = static_cast<int64_t>(static_cast<double>(atanq(x) * k));
        ASSERT_EQ(gQmathTables.arcsine[i], static_cast<int16_t>(asinRef)) << i;
        ASSERT_EQ(gQmathTables.arctangent[i], static_cast<int16_t>(atanRef)) << i;
    }
}

TEST_F(QmathTest, ScalarGoldenValues)
{
    EXPECT_EQ(qmathSin(0x4000), 1.0);
    EXPECT_EQ(qmathCos(0), 1.0);
    // 0x8000 / 8 = 4096, the entry that is close to zero but not zero.
    EXPECT_EQ(qmathSin(0x8000), static_cast<double>(gQmathTables.sine[4096]));
    // The low three bits of an angle are dropped, so 0 to 7 share an entry.
    EXPECT_EQ(qmathSin(7), qmathSin(0));
    // Angles beyond 16 bits wrap: 0x12345 is one whole turn and 0x2345.
    EXPECT_EQ(qmathSin(0x12345), qmathSin(0x2345));
    // Through the cosine offset this is entry 2048 + 2048, the same small value, and not an exact
    // 0.
    EXPECT_EQ(qmathCos(0x4000), static_cast<double>(gQmathTables.sine[4096]));
    // Where the cosine is that small, the tangent is a fixed large number and not the quotient.
    EXPECT_EQ(qmathTan(0x4000), 99999.9921875);
    EXPECT_EQ(qmathTan(0xC000), 99999.9921875);  // positive whatever the sign
    EXPECT_EQ(qmathTan(0x2000), static_cast<double>(gQmathTables.sine[1024]) / gQmathTables.sine[3072]);

    struct ArcCase { float x; QAngle asin, acos; };
    // The arccosine is 0x3FFF less the arcsine: for -1 that is 0x3FFF + 0x3FFF = 0x7FFE, for
    // -1/4096 it is 0x3FFF + 2 = 0x4001. Arguments beyond 1 or -1 are clamped, and NaN comes out
    // like -1. 0.49999 * 4096 is 2047.96 and reads entry 2047, so the index is truncated and not
    // rounded.
    const ArcCase arcs[] = {
        { 2.0f, 0x3FFF, 0 },  { 1.0f, 0x3FFF, 0 },       { -1.0f, 0xC001, 0x7FFE },
        { -5.0f, 0xC001, 0x7FFE }, { 0.0f, 0, 0x3FFF },  { NAN, 0xC001, 0x7FFE },
        { -1.0f / 4096, 0xFFFE, 0x4001 },
        { 0.49999f, static_cast<QAngle>(gQmathTables.arcsine[4096 + 2047]), 0 },
    };
    for (const ArcCase& c : arcs) {
        EXPECT_EQ(qmathAsin(c.x), c.asin) << c.x;
        // A 0 in the table means that the arccosine is not checked in this row, which also skips
        // the rows where 0 is the true answer. The check after the loop covers x = 1.
        if (c.acos) {
            EXPECT_EQ(qmathAcos(c.x), c.acos) << c.x;
        }
    }
    EXPECT_EQ(qmathAcos(1.0f), 0);
}

TEST_F(QmathTest, Atan2InEveryQuadrant)
{
    struct Case { float y, x; int32_t want; };
    // Results are not folded into 16 bits: for (1, -1) it is -(0x1FFF + 0x8000), which modulo
    // 65536 is 0x6001, about 135 degrees. When y is the larger, the table is read with x / y and
    // the result taken from 0x4000, so (2, 1) uses entry 4096 + 0.5 * 4096. A zero vector, two
    // infinities and NaN all give 0xC000.
    const Case cases[] = {
        { 1, 0, 0x4000 },     { 0, -1, -0x8000 },   { 0, 0, 0xC000 },    { -1, 1, -0x1FFF },
        { 1, 1, 0x1FFF },     { 1, -1, -(0x1FFF + 0x8000) }, { -1, -1, 0x1FFF + 0x8000 },
        { 0, 1, 0 },          { -0.0f, 1, 0 },      { 2, 1, 0x4000 - gQmathTables.arctangent[4096 + 2048] },
        { INFINITY, INFINITY, 0xC000 }, { NAN, 1, 0xC000 },
    };
    for (const Case& c : cases) EXPECT_EQ(qmathAtan2(c.y, c.x), c.want) << c.y << "," << c.x;

    // Every direction lands within a few units of the true angle.
    for (int deg = 0; deg < 360; deg += 7) {
        double r = deg * 3.14159265358979323846 / 180;
        float  y = static_cast<float>(std::sin(r)), x = static_cast<float>(std::cos(r));
        // The mask brings both angles into one turn, as the function may answer with negative
        // values or ones above 0x7FFF.
        int    want = static_cast<int>(std::lround(deg * 65536.0 / 360)) & 0xFFFF;
        int    got  = qmathAtan2(y, x) & 0xFFFF;
        // Takes the difference the short way round: 1 against 0xFFFF gives 2, and 0xFFFF against 0
        // gives -1 after the correction below. Without it, directions near 0 degrees could seem a
        // whole turn off.
        int    diff = (got - want) & 0xFFFF;
        if (diff > 0x8000) diff -= 0x10000;
        // One step of the arctangent table is worth at most about 2.5 units, 10430 / 4096, and its
        // entries are truncated, which a bound of 4 leaves room for.
        EXPECT_LE(std::abs(diff), 4) << deg;
    }
}

TEST(Qmath, RandomSequenceFromProcessStart)
{
    // Uses no fixture because it checks the state a process starts with. Any earlier call of
    // qmathRandom in the same process would shift the sequence.
    EXPECT_EQ(gQmathTables.random, 0u);
    EXPECT_EQ(qmathRandom(), 0x43218765u);
    EXPECT_EQ(qmathRandom(), 0xFA543E18u);
    // The state is simply the last number returned.
    EXPECT_EQ(gQmathTables.random, 0xFA543E18u);
}

// Random floats over a wide range of magnitudes, so products and sums round.
float someFloat(std::mt19937& g)
{
    // Magnitudes reach from far below 1 up to 128. Operands of unlike size make sums lose low
    // bits, which is what shows a wrong precision or order.
    std::uniform_real_distribution<float> mant(-2.0f, 2.0f);
    std::uniform_int_distribution<int>    ex(-6, 6);
    return std::ldexp(mant(g), ex(g));
}

// Makes an angle out of an input float, so that a case needs nothing but its float array. The
// shift and the cut to 16 bits keep the upper mantissa bits, which spread over the whole turn, and
// drop sign and exponent.
QAngle angleOf(float f) { return static_cast<QAngle>(bitsOf(f) >> 7); }
// Rounding to float loses nothing, as the values come from a table of floats.
float  sinE(int32_t a) { return static_cast<float>(qmathSin(a)); }
float  cosE(int32_t a) { return static_cast<float>(qmathCos(a)); }

// The quaternion's matrix as stated; `t8` gives T8 from A and x' as the
// library does (0), in float (1) or unrounded in double (2).
void quatMatrixStated(const float* in, float* out, int t8)
{
    double x = in[0], y = in[1], z = in[2], w = in[3];
    // The length is summed in double from left to right and rounded to float once; both the
    // normalising and s below divide by this float.
    float  Lf = static_cast<float>(std::sqrt(((x * x + y * y) + z * z) + w * w));
    // x and z stay in double after the division while y and w are rounded to float. This
    // unevenness is part of what is checked, so do not make the four alike.
    double xd = x / Lf, zd = z / Lf;
    float  yf = in[1] / Lf, wf = in[3] / Lf;
    // s comes from the length before normalising. For a quaternion of length 1 it is 2; for { 2,
    // 0, 0, 0 } it is 1, so T8 is 1 and m11 is 0, which the Quaternions test expects.
    double s = 2.0 / Lf, sz = s * zd;
    float  A = static_cast<float>(s * xd), B = static_cast<float>(s * yf);
    float  BY = B * yf;
    double T8 = t8 == 0 ? static_cast<float>(A * xd) : t8 == 1 ? A * static_cast<float>(xd) : A * xd;
    float  T7 = static_cast<float>(wf * sz), T10 = static_cast<float>(B * xd);
    double ZZ = sz * zd;
    out[0] = static_cast<float>(1.0 - (ZZ + T8));                      // m11
    // In the library's variant T8 and BY are added in float. Only the unrounded variant sums in
    // double, since a T8 cut to float would be the same as the case it must differ from.
    out[1] = t8 == 2 ? static_cast<float>(1.0 - (T8 + BY)) : 1.0f - (static_cast<float>(T8) + BY);  // m22
    out[2] = T7 + T10;                                                  // m01
}

// The quaternion of Euler angles as stated; `hxInFloat` halves x as y and z are halved.
void quatFromEulerStated(const float* in, float* out, bool hxInFloat)
{
    // The angle is taken as signed, so 0xC000 is -16384 and its half about -0x2000, not 0x6000.
    // The half goes to radians and back and is truncated, so rounding the radians to float, as the
    // next lambda does, can change the last unit.
    auto halfD = [](QAngle a) { return static_cast<int32_t>(static_cast<int16_t>(a) * static_cast<double>(kC) * 0.5 * static_cast<double>(kK)); };
    auto halfF = [](QAngle a) {
        float h = static_cast<float>(static_cast<int16_t>(a) * static_cast<double>(kC) * 0.5);
        return static_cast<int32_t>(static_cast<double>(h) * static_cast<double>(kK));
    };
    int32_t hx = hxInFloat ? halfF(angleOf(in[0])) : halfD(angleOf(in[0]));
    int32_t hy = halfF(angleOf(in[1])), hz = halfF(angleOf(in[2]));
    float cx = cosE(hx), sx = sinE(hx), cy = cosE(hy), sy = sinE(hy), cz = cosE(hz), sz = sinE(hz);
    // These three are rounded to float, while sx * sz below stays in double. The outputs are the
    // quaternion's x, y and w.
    float P = cz * sx, Q = cx * sz, R = cx * cz;
    double sxsz = static_cast<double>(sx) * sz;
    out[0] = static_cast<float>(static_cast<double>(P) * cy - static_cast<double>(sy) * Q);
    out[1] = static_cast<float>(sxsz * cy + static_cast<double>(sy) * R);
    out[2] = static_cast<float>(sxsz * sy + static_cast<double>(cy) * R);
}

// The three-axis vector rotation as stated; `xStepRounded` rounds the X step's
// results to float before the next steps.
void rotateEulerStated(const float* in, float* out, bool xStepRounded)
{
    const QAngle a[3] = { angleOf(in[3]), angleOf(in[4]), angleOf(in[5]) };
    double cx = cosE(a[0]), sx = sinE(a[0]), cy = cosE(a[1]), sy = sinE(a[1]), cz = cosE(a[2]), sz = sinE(a[2]);
    double x = in[0], y = in[1], z = in[2];
    double y1 = y * cx - z * sx, z1 = z * cx + y * sx;
    // The y and z of the first step feed both later steps, so rounding them here shows in all
    // three outputs.
    if (xStepRounded) y1 = static_cast<float>(y1), z1 = static_cast<float>(z1);
    // x is rounded to float before the turn about z uses it, whereas z stays in double until it is
    // stored.
    float  x2 = static_cast<float>(x * cy - z1 * sy);
    double z2 = z1 * cy + x * sy;
    out[0] = static_cast<float>(x2 * cz - y1 * sz);
    out[1] = static_cast<float>(y1 * cz + x2 * sz);
    out[2] = static_cast<float>(z2);
}

// One row of a matrix rotation: (u, v) -> (u·c - v·s, v·c + u·s), in double or in float.
template <typename T> void rotatePair(float u, float v, int32_t a, float sense, float* out)
{
    // sense is -1 to turn the other way, which only flips the sine. T is the precision of the
    // products and sums; the results are rounded to float in either case.
    T c = cosE(a), s = sense * sinE(a);
    out[0] = static_cast<float>(T(u) * c - T(v) * s);
    out[1] = static_cast<float>(T(v) * c + T(u) * s);
}

// A matrix rotated about `axis`: rows 0 and 3, the two coordinates the axis moves.
template <int axis> void matRotateOurs(const float* in, float* out)
{
    // The input is a matrix in the first 16 floats and the angle's source after it. The rotation
    // is done in place.
    QMatrix m;
    std::memcpy(&m, in, sizeof m);
    const int32_t a = angleOf(in[16]);
    if (axis == 0) qmatrixRotateX(&m, &m, a);
    if (axis == 1) qmatrixRotateY(&m, &m, a);
    if (axis == 2) qmatrixRotateZ(&m, &m, a);
    // The two coordinates that change: y and z about x, x and z about y, x and y about z.
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    out[0] = m.m[0][u];
    out[1] = m.m[0][v];
    // Row 3 is the position, and it is turned along with the axes.
    out[2] = m.m[3][u];
}
template <int axis, typename T> void matRotateIn(const float* in, float* out)
{
    const int32_t a = angleOf(in[16]);
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    float r0[2], r3[2];
    // about y the sense is the opposite of the vector's: x' = x·c + z·s
    const float sense = axis == 1 ? -1.0f : 1.0f;
    rotatePair<T>(in[u], in[v], a, sense, r0);
    rotatePair<T>(in[12 + u], in[12 + v], a, sense, r3);
    out[0] = r0[0];
    out[1] = r0[1];
    out[2] = r3[0];
}

// Each operation against its formula in the stated precision; a wrong
// precision or sum order would differ on some of these inputs, which the
// alternative formula shows.
struct PrecisionCase {
    // One row of the table. Each function gets the same 32 random floats, takes as many as it
    // needs and writes three results: the library's, those of the formula it must equal bit for
    // bit, and those of a nearby formula it must not always equal.
    const char* name;
    void (*ours)(const float* in, float* out);
    void (*stated)(const float* in, float* out);
    void (*other)(const float* in, float* out);
    // The quaternion matrix cases set 2, since their third output, m01, does not contain T8 and
    // comes out the same in both formulas.
    int telling = 3;  // the leading components the precisions must tell apart
};

// The parentheses and casts in these formulas are what is being checked. Floating-point sums
// depend on their order, so regrouping terms or dropping a cast changes the expected bits even
// where the algebra is the same.
const PrecisionCase kPrecisionCases[] = {
    { "Quaternion matrix, T8 from float A and double x'",
      [](const float* in, float* out) {
          QQuat   q = { in[0], in[1], in[2], in[3] };
          QMatrix m;
          qquatToMatrix(&m, &q);
          out[0] = m.m[1][1]; out[1] = m.m[2][2]; out[2] = m.m[0][1];
      },
      [](const float* in, float* out) { quatMatrixStated(in, out, 0); },
      [](const float* in, float* out) { quatMatrixStated(in, out, 1); }, 2 },
    { "Quaternion matrix, T8 rounded to float",
      [](const float* in, float* out) {
          QQuat   q = { in[0], in[1], in[2], in[3] };
          QMatrix m;
          qquatToMatrix(&m, &q);
          out[0] = m.m[1][1]; out[1] = m.m[2][2]; out[2] = m.m[0][1];
      },
      [](const float* in, float* out) { quatMatrixStated(in, out, 0); },
      [](const float* in, float* out) { quatMatrixStated(in, out, 2); }, 2 },
    { "Quaternion of Euler angles, hx halved in double",
      [](const float* in, float* out) {
          const QAngle a[3] = { angleOf(in[0]), angleOf(in[1]), angleOf(in[2]) };
          QQuat        q;
          qquatFromEuler(&q, a, 0);
          // z is left out, so this case checks x, y and w only.
          out[0] = q.x; out[1] = q.y; out[2] = q.w;
      },
      [](const float* in, float* out) { quatFromEulerStated(in, out, false); },
      [](const float* in, float* out) { quatFromEulerStated(in, out, true); } },
    { "Vector rotation about three axes, the X step kept in double",
      [](const float* in, float* out) {
          const QAngle a[3] = { angleOf(in[3]), angleOf(in[4]), angleOf(in[5]) };
          QVec3        v    = { in[0], in[1], in[2] };
          qvec3RotateEuler(&v, &v, a);
          out[0] = v.x; out[1] = v.y; out[2] = v.z;
      },
      [](const float* in, float* out) { rotateEulerStated(in, out, false); },
      [](const float* in, float* out) { rotateEulerStated(in, out, true); } },
    { "Matrix rotation about x in double", matRotateOurs<0>, matRotateIn<0, double>, matRotateIn<0, float> },
    { "Matrix rotation about y in double", matRotateOurs<1>, matRotateIn<1, double>, matRotateIn<1, float> },
    { "Matrix rotation about z in double", matRotateOurs<2>, matRotateIn<2, double>, matRotateIn<2, float> },
    { "TransformPoint double, z before y",
      [](const float* in, float* out) {
          QMatrix m;
          // The point is in the first three floats and the matrix in the sixteen after them, 19 in
          // all.
          std::memcpy(&m, in + 3, sizeof m);
          QVec3 p = { in[0], in[1], in[2] }, d;
          qmatrixTransformPoint(&d, &m, &p);
          out[0] = d.x; out[1] = d.y; out[2] = d.z;
      },
      [](const float* in, float* out) {
          const float* m = in + 3;
          // Each coordinate adds the z and y terms first, then the x term, then the position, all
          // in double with one rounding at the end.
          for (int j = 0; j < 3; ++j)
              out[j] = static_cast<float>(static_cast<double>(m[12 + j]) +
                                          (static_cast<double>(in[0]) * m[j] +
                                           (static_cast<double>(in[2]) * m[8 + j] + static_cast<double>(in[1]) * m[4 + j])));
      },
      [](const float* in, float* out) {
          const float* m = in + 3;
          for (int j = 0; j < 3; ++j)
              out[j] = m[12 + j] + (in[0] * m[j] + (in[1] * m[4 + j] + in[2] * m[8 + j]));
      } },
    { "Cross3 mixed float and double differences",
      [](const float* in, float* out) {
          QVec3 p0 = { in[0], in[1], in[2] }, p1 = { in[3], in[4], in[5] }, p2 = { in[6], in[7], in[8] }, d;
          qvec3Cross3(&d, &p0, &p1, &p2);
          out[0] = d.x; out[1] = d.y; out[2] = d.z;
      },
      [](const float* in, float* out) {
          // A is p1 - p0 and B is p2 - p1. Their x, y and z differences are not rounded alike: Ax,
          // Az and Bz stay in double, the other three are floats.
          double Ax = static_cast<double>(in[3]) - in[0], Az = static_cast<double>(in[5]) - in[2];
          double Bz = static_cast<double>(in[8]) - in[5];
          float  Ay = in[4] - in[1], Bx = in[6] - in[3], By = in[7] - in[4];
          out[0] = static_cast<float>(Ay * Bz - Az * By);
          out[1] = static_cast<float>(Az * Bx - Ax * Bz);
          // Ay and Bx are both floats, so without the cast their product would be rounded to float
          // before the subtraction.
          out[2] = static_cast<float>(Ax * By - static_cast<double>(Ay) * Bx);
      },
      [](const float* in, float* out) {
          double Ax = static_cast<double>(in[3]) - in[0], Ay = static_cast<double>(in[4]) - in[1];
          double Az = static_cast<double>(in[5]) - in[2], Bx = static_cast<double>(in[6]) - in[3];
          double By = static_cast<double>(in[7]) - in[4], Bz = static_cast<double>(in[8]) - in[5];
          out[0] = static_cast<float>(Ay * Bz - Az * By);
          out[1] = static_cast<float>(Az * Bx - Ax * Bz);
          out[2] = static_cast<float>(Ax * By - Ay * Bx);
      } },
    { "Matrix product, row 2 summed p0 + p2 first",
      [](const float* in, float* out) {
          QMatrix a, b, d;
          std::memcpy(&a, in, sizeof a);
          std::memcpy(&b, in + 16, sizeof b);
          qmatrixMul(&d, &a, &b);
          // Row 2 is the row that is summed in this order.
          for (int j = 0; j < 3; ++j) out[j] = d.m[2][j];
      },
      [](const float* in, float* out) {
          const float *a = in, *b = in + 16;
          for (int j = 0; j < 3; ++j) {
              // Row 2 of the product takes b's row 2 as weights for a's rows. The middle term is
              // added last, so the order is not that of the indexes.
              double p0 = static_cast<double>(b[8]) * a[j], p1 = static_cast<double>(b[9]) * a[4 + j];
              double p2 = static_cast<double>(b[10]) * a[8 + j];
              out[j] = static_cast<float>((p0 + p2) + p1);
          }
      },
      [](const float* in, float* out) {
          const float *a = in, *b = in + 16;
          for (int j = 0; j < 3; ++j) {
              float p0 = b[8] * a[j], p1 = b[9] * a[4 + j], p2 = b[10] * a[8 + j];
              out[j] = (p2 + p1) + p0;
          }
      } },
    { "Quaternion product, double sums innermost first",
      [](const float* in, float* out) {
          QQuat a = { in[0], in[1], in[2], in[3] }, b = { in[4], in[5], in[6], in[7] }, d;
          qquatMul(&d, &a, &b);
          out[0] = d.x; out[1] = d.y; out[2] = d.z;
      },
      [](const float* in, float* out) {
          double ax = in[0], ay = in[1], az = in[2], aw = in[3], bx = in[4], by = in[5], bz = in[6], bw = in[7];
          // The innermost parentheses are added first, and each component has its own order. The
          // fourth component is not compared here.
          out[0] = static_cast<float>(-az * by + (ay * bz + (aw * bx + ax * bw)));
          out[1] = static_cast<float>(az * bx + (ay * bw + (-ax * bz + aw * by)));
          out[2] = static_cast<float>(az * bw + ((ax * by + aw * bz) - ay * bx));
      },
      [](const float* in, float* out) {
          float ax = in[0], ay = in[1], az = in[2], aw = in[3], bx = in[4], by = in[5], bz = in[6], bw = in[7];
          out[0] = aw * bx + ax * bw + ay * bz - az * by;
          out[1] = aw * by - ax * bz + ay * bw + az * bx;
          out[2] = aw * bz + ax * by - ay * bx + az * bw;
      } },
};

TEST_F(QmathTest, EachOperationInItsStatedPrecision)
{
    for (const PrecisionCase& c : kPrecisionCases) {
        // Seeded anew for each case, so that a case gets the same inputs whatever rows stand
        // before it in the table.
        std::mt19937 g(1234);
        int          differing[3] = {};
        for (int n = 0; n < 2000; ++n) {
            float in[32], ours[3], stated[3], other[3];
            // Fills all 32 floats, as many as the largest case needs for its two matrices.
            for (float& f : in) f = someFloat(g);
            c.ours(in, ours);
            c.stated(in, stated);
            c.other(in, other);
            for (int j = 0; j < 3; ++j) {
                ASSERT_EQ(bitsOf(ours[j]), bitsOf(stated[j])) << c.name << " input " << n << " component " << j;
                // Counts where the two formulas part. If they agreed on all 2000 inputs, matching
                // the stated one would prove nothing about precision.
                differing[j] += bitsOf(stated[j]) != bitsOf(other[j]);
            }
        }
        for (int j = 0; j < c.telling; ++j)
            EXPECT_GT(differing[j], 0) << c.name << " component " << j << ": the inputs do not tell the precisions apart";
    }
}

// Rotations round once from extended precision: on these inputs the exact
// y*cos - z*sin, rounded first to double, lands on a float tie and rounds the
// other way.
TEST_F(QmathTest, RotationsRoundOnceFromExtended)
{
    struct Case { int32_t angle; float y, z, want; };
    const Case cases[] = {
        { 0x7FF8, 0x1.1e54e4p+0f, 0x1.f9a008p+0f, -0x1.1eb822p+0f },
        { 0x4030, 0x1.cb1856p+0f, 0x1.f9d064p+0f, -0x1.fbebdep+0f },
    };
    for (const Case& c : cases) {
        // A float times one of these sines or cosines is exact in double, so the trouble is in the
        // subtraction: it is rounded to double, then again to float, and the first rounding can
        // create a tie that was not there.
        double co = qmathCos(c.angle), si = qmathSin(c.angle);
        float  viaDouble = static_cast<float>(c.y * co - c.z * si);
        // Confirms that the input is one where rounding twice goes wrong.
        EXPECT_NE(bitsOf(viaDouble), bitsOf(c.want));

        QVec3 v = { 0, c.y, c.z }, d;
        qvec3RotateX(&d, &v, c.angle);
        EXPECT_EQ(bitsOf(d.y), bitsOf(c.want)) << c.angle;
        // The same pair is put into the coordinates that each axis moves, so all three rotations
        // have to give the one expected number.
        QVec3 w = { c.y, 0, c.z };  // about y: x' = x*cos - z*sin
        qvec3RotateY(&d, &w, c.angle);
        EXPECT_EQ(bitsOf(d.x), bitsOf(c.want)) << c.angle;
        QVec3 u = { c.y, c.z, 0 };
        {
            // Here the function has to reach its extended precision although the caller has the
            // x87 at single precision and rounding down.
            CameraModes cam;
            qvec3RotateZ(&d, &u, c.angle);
        }
        EXPECT_EQ(bitsOf(d.x), bitsOf(c.want)) << c.angle;
    }
}

// A mixed run of operations over inputs drawn beforehand, its bits collected.
struct MixedInput { float f[7]; uint32_t a[3]; };

void drawMixed(MixedInput* in, int count)
{
    // Drawing is kept apart from the run because someFloat itself does arithmetic. Drawn under the
    // camera's modes, the inputs would differ and the comparison would be lost.
    std::mt19937 g(99);
    for (int i = 0; i < count; ++i) {
        for (float& f : in[i].f) f = someFloat(g);
        for (uint32_t& a : in[i].a) a = g();
    }
}

void runMixed(const MixedInput* in, uint32_t* out, int* n)
{
    *n = 0;
    auto put = [&](float f) { out[(*n)++] = bitsOf(f); };
    // A double is stored as two words, the low half first, so that all its 64 bits are compared.
    auto putd = [&](double d) { uint64_t b = bitsOf(d); out[(*n)++] = static_cast<uint32_t>(b); out[(*n)++] = static_cast<uint32_t>(b >> 32); };
    for (int i = 0; i < 50; ++i) {
        // The caller must supply at least 50 inputs, the number drawMixed is asked for.
        const float* f = in[i].f;
        QVec3 a = { f[0], f[1], f[2] }, b = { f[3], f[4], f[5] }, d;
        QAngle ang[3] = { static_cast<QAngle>(in[i].a[0]), static_cast<QAngle>(in[i].a[1]), static_cast<QAngle>(in[i].a[2]) };
        qvec3Add(&d, &a, &b); put(d.x); put(d.y);
        qvec3Scale(&d, &a, b.z); put(d.z);
        qvec3Lerp(&d, &a, &b, f[6]); put(d.x);
        qvec3RotateZ(&d, &a, ang[0]); put(d.x); put(d.y);
        qvec3RotateEuler(&d, &a, ang); put(d.x); put(d.y); put(d.z);
        putd(qvec3Dot(&a, &b));
        putd(qvec3NormalizeScaled(&d, &a)); put(d.x);
        QMatrix m, m2;
        qmatrixIdentity(&m);
        // Rotating, translating and multiplying run one on another's result, so a difference in
        // one bit tends to travel into later words.
        qmatrixRotateEuler(&m, &m, ang);
        qmatrixTranslate(&m, &m, &a);
        qmatrixMul(&m2, &m, &m);
        for (int r = 0; r < 4; ++r) put(m2.m[r][0]);
        qmatrixInvertRigid(&m2, &m); put(m2.m[3][1]);
        qmatrixTransformPoint(&d, &m, &b); put(d.z);
        QQuat q, q2 = { a.x, a.y, a.z, b.x };
        qquatFromEuler(&q, ang, 0); put(q.x); put(q.w);
        qquatMul(&q, &q, &q2); put(q.y);
        qquatToMatrix(&m, &q); put(m.m[0][0]); put(m.m[1][2]);
        QAngle e[3];
        // Two 16-bit angles share a word; the third is not recorded.
        qmatrixToEuler(e, &m); out[(*n)++] = e[0] | (e[1] << 16);
        putd(qmathTan(ang[1]));
        out[(*n)++] = static_cast<uint32_t>(qmathAtan2(a.x, b.y));
    }
}

TEST_F(QmathTest, SameBitsInsideACameraUpdate)
{
    static MixedInput input[50];
    // A run writes 29 words for each input, 1450 for all 50, which fits these arrays. They must
    // grow if more is recorded than 80 words an input.
    static uint32_t   outside[4000], inside[4000];
    int               nOut, nIn;
    drawMixed(input, 50);
    runMixed(input, outside, &nOut);
    DrvFpuState before;
    {
        CameraModes cam;
        // Taken after the modes are set, so that it is the caller's state the functions must give
        // back.
        before = drvFpuSave();
        runMixed(input, inside, &nIn);
        DrvFpuState after = drvFpuSave();
        EXPECT_EQ(after.x87, before.x87) << "the caller's x87 control word comes back";
        // The mask leaves out the lowest six bits, the exception flags, which ordinary arithmetic
        // sets and which therefore may differ.
        EXPECT_EQ(after.mxcsr & 0xFFC0u, before.mxcsr & 0xFFC0u) << "and its SSE rounding";
    }
    // The counts come first, as comparing words makes sense only if both runs recorded the same
    // sequence.
    ASSERT_EQ(nOut, nIn);
    for (int i = 0; i < nOut; ++i) ASSERT_EQ(outside[i], inside[i]) << i;

    // The camera modes do change plain arithmetic, so the comparison means something.
    volatile float x = 1.0f, y = 3.0f;
    // One third lies between two floats and nearest is the upper one; rounding down gives the
    // lower, so the two differ in the last bit.
    float plain = x / y, rounded;
    {
        CameraModes cam;
        rounded = x / y;
    }
    EXPECT_NE(bitsOf(plain), bitsOf(rounded));
}

TEST_F(QmathTest, VectorBasics)
{
    QVec3 v = { 3, -4, 0 }, d;
    EXPECT_EQ(qvec3LengthSq(&v), 25.0);
    EXPECT_EQ(qvec3Length(&v), 5.0);
    EXPECT_EQ(qvec3NormalizeScaled(&d, &v), 5.0);
    // The result has length 0.9999 and not 1. The factor 0.9999 / 5 is formed first and then
    // multiplied by each component, while the returned value is the full length.
    EXPECT_EQ(d.x, static_cast<float>(3.0 * (static_cast<double>(0.9999f) / 5.0)));
    QVec3 z = { 0, 0, -0.0f };
    qvec3Negate(&d, &z);
    // Negating flips the sign bit, so 0 becomes -0 and -0 becomes 0. Subtracting from zero would
    // give 0 for the first.
    EXPECT_EQ(bitsOf(d.x), 0x80000000u);
    EXPECT_EQ(bitsOf(d.z), 0u);
    QVec3 nan = { NAN, 1, 2 };
    qvec3Negate(&d, &nan);
    // A NaN too has only its sign bit changed.
    EXPECT_EQ(bitsOf(d.x), bitsOf(static_cast<float>(NAN)) ^ 0x80000000u);

    QVec3 x = { 1, 0, 0 }, y = { 0, 1, 0 };
    qvec3Cross(&d, &x, &y);
    EXPECT_EQ(d.z, 1.0f);
    // The edges are p1 - p0 = (1, 0, 0) and p2 - p1 = (0, 1, 0), whose cross product points along
    // z.
    QVec3 p0 = { 0, 0, 0 }, p1 = { 1, 0, 0 }, p2 = { 1, 1, 0 };
    qvec3Cross3(&d, &p0, &p1, &p2);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.z, 1.0f);

    // Single-axis rotations leave their own axis unwritten.
    QVec3 w = { 1, 2, 3 };
    // The nines stand for whatever the caller had there. Code that rotates out of place has to
    // fill in the axis coordinate itself.
    d = { 9, 9, 9 };
    qvec3RotateX(&d, &w, 0x4000);
    EXPECT_EQ(d.x, 9.0f);
    // A quarter turn about x gives y' = 2 * 0 - 3 * 1 = -3 and z' = 3 * 0 + 2 * 1 = 2. The check
    // has a tolerance because the table's cosine there is about 8.7e-8 and not 0.
    EXPECT_NEAR(d.y, -3.0f, 1e-6f);
    EXPECT_NEAR(d.z, 2.0f, 1e-6f);
    d = { 9, 9, 9 };
    qvec3RotateY(&d, &w, 0x4000);
    EXPECT_EQ(d.y, 9.0f);
    EXPECT_NEAR(d.x, -3.0f, 1e-6f);
    d = { 9, 9, 9 };
    qvec3RotateZ(&d, &w, 0x4000);
    EXPECT_EQ(d.z, 9.0f);
    EXPECT_NEAR(d.x, -2.0f, 1e-6f);
}

TEST_F(QmathTest, MatrixProductOrderAndRigidInverse)
{
    QMatrix a, b, d, inv, id;
    std::memset(&a, 0x7F, sizeof a);  // fourth words must stay as they are
    qmatrixIdentity(&a);
    // The middle angle is below a quarter turn, 0x4000. Beyond it the same rotation would also be
    // described by other angles, and those might come back at the end of the test.
    const QAngle ang[3] = { 0x1234, 0x3456, 0xA0A0 };
    qmatrixRotateEuler(&a, &a, ang);
    QVec3 t = { 5, -6, 7 };
    // a is now a rotation and a position without scale, which is what the rigid inverse below
    // relies on; b gets a scale and is not inverted.
    qmatrixTranslate(&a, &a, &t);
    qmatrixIdentity(&b);
    qmatrixRotateX(&b, &b, 0x0800);
    QVec3 s = { 2, 3, 4 };
    qmatrixScaleDiagonal(&b, &b, &s);
    qmatrixTranslate(&b, &b, &s);

    qmatrixIdentity(&id);
    qmatrixMul(&d, &a, &id);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(d.m[i][j], a.m[i][j]);
    // The fourth words still hold the fill pattern after four operations in place.
    EXPECT_EQ(bitsOf(a.m[0][3]), 0x7F7F7F7Fu);

    QVec3 p = { 1.5f, -2.5f, 0.25f }, viaB, viaBA, viaD;
    // The product applies b first and then a: moving a point by b and then by a must agree with
    // moving it by d. A tolerance is needed as the two ways round at different places.
    qmatrixMul(&d, &a, &b);
    qmatrixTransformPoint(&viaB, &b, &p);
    qmatrixTransformPoint(&viaBA, &a, &viaB);
    qmatrixTransformPoint(&viaD, &d, &p);
    EXPECT_NEAR(viaD.x, viaBA.x, 1e-4f);
    EXPECT_NEAR(viaD.y, viaBA.y, 1e-4f);
    EXPECT_NEAR(viaD.z, viaBA.z, 1e-4f);
    QMatrix d2 = a;
    // Writing over an operand must give the same bits as a separate target, so the inputs are not
    // read after they are overwritten.
    qmatrixMul(&d2, &d2, &b);  // d may be a
    EXPECT_TRUE(sameUsed(d2, d));

    qmatrixInvertRigid(&inv, &a);
    // Inverse times matrix must be the identity including a zero position, so the inverse has to
    // turn the position as well as negate it.
    qmatrixMul(&d, &inv, &a);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(d.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
    // The same rule for the inverse: source and target may be one matrix.
    QMatrix self = a;
    qmatrixInvertRigid(&self, &self);
    EXPECT_TRUE(sameUsed(self, inv));

    // The matrix's Euler angles come back from the rotation.
    QAngle e[3];
    qmatrixToEuler(e, &a);
    for (int i = 0; i < 3; ++i) {
        // The cast to signed 16 bits takes the difference the short way round, so angles on either
        // side of 0 still compare as close.
        int diff = static_cast<int16_t>(static_cast<QAngle>(e[i] - ang[i]));
        EXPECT_LE(std::abs(diff), 8) << i;
    }
}

// Out of place, each matrix function writes what it names and nothing else:
// not the fourth words, not the position where it says so, not past its matrix.
TEST_F(QmathTest, MatrixFunctionsWriteOnlyTheirWords)
{
    QMatrix s;
    // Sixteen different values that a float holds exactly, so a word copied from the wrong place
    // is noticed.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) s.m[i][j] = 0.5f + 1.25f * static_cast<float>(4 * i + j);
    const QVec3  v        = { 0.75f, -2.5f, 3.0f };
    const uint32_t kUnset = 0x7F7F7F7Fu;
    auto fresh = [](QMatrix* m) { std::memset(m, 0x7F, sizeof *m); };
    // run calls the library, want builds the expected matrix. Both begin with the fill pattern, so
    // a word that want does not write is one that the library must not write either.
    struct Case {
        const char* name;
        void (*run)(QMatrix* d, const QMatrix* s, const QVec3* v);
        void (*want)(QMatrix* w, const QMatrix* s, const QVec3* v);  // on an unset matrix
    };
    auto rows = [](QMatrix* w, const QMatrix* s, int n) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 3; ++j) w->m[i][j] = s->m[i][j];
    };
    // Static so that the lambdas below can use it without capturing it; one that captures could
    // not become a plain function pointer.
    static decltype(rows) sRows = rows;
    // Copy basis takes the three axis rows, copy rotation also the position. For the rotations the
    // expected side uses the library's own in-place version, so these rows check copying and
    // extent, not the angles' values.
    const Case cases[] = {
        {"copy basis", [](QMatrix* d, const QMatrix* a, const QVec3*) { qmatrixCopyBasis(d, a); },
         [](QMatrix* w, const QMatrix* a, const QVec3*) { sRows(w, a, 3); }},
        {"copy rotation", [](QMatrix* d, const QMatrix* a, const QVec3*) { qmatrixCopyRotation(d, a); },
         [](QMatrix* w, const QMatrix* a, const QVec3*) { sRows(w, a, 4); }},
        {"translate", [](QMatrix* d, const QMatrix* a, const QVec3* t) { qmatrixTranslate(d, a, t); },
         [](QMatrix* w, const QMatrix* a, const QVec3* t) {
             sRows(w, a, 3);
             w->m[3][0] = a->m[3][0] + t->x;
             w->m[3][1] = a->m[3][1] + t->y;
             w->m[3][2] = a->m[3][2] + t->z;
         }},
        {"scale diagonal", [](QMatrix* d, const QMatrix* a, const QVec3* t) { qmatrixScaleDiagonal(d, a, t); },
         [](QMatrix* w, const QMatrix* a, const QVec3* t) {
             sRows(w, a, 4);
             w->m[0][0] = a->m[0][0] * t->x;
             w->m[1][1] = a->m[1][1] * t->y;
             w->m[2][2] = a->m[2][2] * t->z;
         }},
        {"transpose", [](QMatrix* d, const QMatrix* a, const QVec3*) { qmatrixTranspose(d, a); },
         [](QMatrix* w, const QMatrix* a, const QVec3*) {
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 3; ++j) w->m[i][j] = a->m[j][i];
         }},
        // a rotation out of place is the copy, then the same rotation in place
        {"rotate x", [](QMatrix* d, const QMatrix* a, const QVec3*) { qmatrixRotateX(d, a, 0x1357); },
         [](QMatrix* w, const QMatrix* a, const QVec3*) { sRows(w, a, 4), qmatrixRotateX(w, w, 0x1357); }},
        {"rotate y", [](QMatrix* d, const QMatrix* a, const QVec3*) { qmatrixRotateY(d, a, 0x1357); },
         [](QMatrix* w, const QMatrix* a, const QVec3*) { sRows(w, a, 4), qmatrixRotateY(w, w, 0x1357); }},
        {"rotate z", [](QMatrix* d, const QMatrix* a, const QVec3*) { qmatrixRotateZ(d, a, 0x1357); },
         [](QMatrix* w, const QMatrix* a, const QVec3*) { sRows(w, a, 4), qmatrixRotateZ(w, w, 0x1357); }},
    };
    for (const Case& c : cases) {
        // The second matrix is a guard right behind the target: a write past the end would change
        // its pattern.
        QMatrix d[2], want;
        fresh(&d[0]), fresh(&d[1]), fresh(&want);
        c.run(&d[0], &s, &v);
        c.want(&want, &s, &v);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(bitsOf(d[0].m[i][j]), bitsOf(want.m[i][j])) << c.name << " " << i << j;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(bitsOf(d[1].m[i][j]), kUnset) << c.name << ": past the matrix";
    }
    // a product writes three words a row
    QMatrix d;
    fresh(&d);
    qmatrixMul(&d, &s, &s);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(d.m[i][3]), kUnset) << i;

    // a quaternion's matrix: a rotation in the axes, the position and fourth words left
    QQuat q = { 0.5f, -0.5f, 0.5f, 0.5f };  // of length 1: its matrix is a rotation
    fresh(&d);
    qquatToMatrix(&d, &q);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Dot products of the rows: 1 for a row with itself and 0 for two different rows mean
            // that the axes are perpendicular and of length 1.
            const double dot = double(d.m[i][0]) * d.m[j][0] + double(d.m[i][1]) * d.m[j][1] + double(d.m[i][2]) * d.m[j][2];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6) << i << j;
        }
        EXPECT_EQ(bitsOf(d.m[i][3]), kUnset);
    }
    for (int j = 0; j < 4; ++j) EXPECT_EQ(bitsOf(d.m[3][j]), kUnset) << j;
}

TEST_F(QmathTest, Quaternions)
{
    // Length 2 along x: normalised in place, and s = 2 / 2 = 1 halves the terms.
    QQuat   q = { 2, 0, 0, 0 };
    QMatrix m;
    qquatToMatrix(&m, &q);
    // The caller's quaternion is changed by the conversion, so pass a copy where the original is
    // still needed.
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[1][1], 0.0f);
    EXPECT_EQ(m.m[2][2], 0.0f);

    QQuat n = { 0, 3, 0, 4 };
    EXPECT_EQ(qquatNormalize(&n), 5.0f);
    EXPECT_EQ(n.y, 0.6f);
    EXPECT_EQ(n.w, 0.8f);

    const QAngle zero[3] = { 0, 0, 0 };
    qquatFromEuler(&q, zero, 0);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 1.0f);

    const QAngle ang[3] = { 0x0C00, 0xF400, 0x2100 };
    QAngle       back[3];
    qquatFromEuler(&q, ang, 0);
    QQuat copy = q;
    qquatToEuler(back, &copy, 0);
    for (int i = 0; i < 3; ++i) {
        int diff = static_cast<int16_t>(static_cast<QAngle>(back[i] - ang[i]));
        // Three low bits of a half angle are lost in the sine table, which is up to 14 units in
        // the full angle, and truncation adds a little.
        EXPECT_LE(std::abs(diff), 24) << i;  // half angles step by 8
    }
    QMatrix rm;
    qmatrixIdentity(&rm);
    qmatrixRotateEuler(&rm, &rm, ang);
    QQuat fm;
    qquatFromMatrix(&fm, &rm);
    QQuat viaAngles;
    qmatrixToEuler(back, &rm);
    qquatFromEuler(&viaAngles, back, 0);
    // Converting a matrix goes by way of its Euler angles, so the result equals that detour bit
    // for bit and has the same steps.
    EXPECT_EQ(0, std::memcmp(&fm, &viaAngles, sizeof fm));

    // A quarter turn about z.
    QQuat qz = { 0, 0, static_cast<float>(std::sqrt(0.5)), static_cast<float>(std::sqrt(0.5)) };
    QVec3 axis;
    int32_t turn = qquatToAxisAngle(&axis, &qz);
    EXPECT_EQ(axis.z, 1.0f);
    EXPECT_NEAR(turn, 0x4000, 4);
    // degrees of the half angle, times 2, in angle steps: twice the half angle exactly
    const double zlen = qvec3Length(reinterpret_cast<const QVec3*>(&qz));
    EXPECT_EQ(turn, 2 * static_cast<int16_t>(static_cast<QAngle>(qmathAtan2(static_cast<float>(zlen), qz.w))));
    QQuat none = { 0, 0, 0, 1 };
    // Without a rotation there is no axis to divide out, so the angle is 0 and the x axis is given
    // in its place.
    EXPECT_EQ(qquatToAxisAngle(&axis, &none), 0);
    EXPECT_EQ(axis.x, 1.0f);
    // 5e-5 is not below the float 1e-5: still an axis
    const QQuat slight = { 0, 5e-5f, 0, 1 };
    qquatToAxisAngle(&axis, &slight);
    EXPECT_EQ(axis.y, 1.0f);
    EXPECT_EQ(axis.x, 0.0f);

    QVec3 sa;
    qquatToScaledAxis(&sa, &qz);
    // The half angle is 45 degrees, and 45 / 180 is the 0.25; the 0.9999 comes from the scaled
    // normalising.
    EXPECT_NEAR(sa.z, 0.9999f * 0.25f, 1e-3f);  // an eighth of a turn's half angle, in half turns
    // the axis scaled by the angle of w, in half turns (1/180 of its degrees)
    const QQuat w8 = { 0, 0.6f, 0, 0.8f };
    qquatToScaledAxis(&sa, &w8);
    // A half turn is 32768 units, so the division turns the arccosine's units into half turns.
    const double halfTurns = static_cast<int16_t>(static_cast<QAngle>(qmathAcos(0.8f))) / 32768.0;
    EXPECT_NEAR(sa.y, 0.9999 * halfTurns, 2e-7);
    EXPECT_EQ(sa.x, 0.0f);
}

TEST_F(QmathTest, GuardedQuaternionFaults)
{
    // A length of 1e-7 is below the guard's 1e-5, and the program ends before dividing by it.
    QQuat tiny = { 1e-7f, 0, 0, 0 };
    EXPECT_EXIT(qquatNormalize(&tiny), ::testing::ExitedWithCode(3), "Division by 0");
    QMatrix m;
    EXPECT_EXIT(qquatToMatrix(&m, &tiny), ::testing::ExitedWithCode(3), "Division by 0");
    // a length of 5e-5 is above the guard's float 1e-5
    QQuat small = { 5e-5f, 0, 0, 0 };
    // With a single component, squaring and taking the root gives the length back exactly, so
    // equality can be asked for.
    EXPECT_EQ(qquatNormalize(&small), 5e-5f);
    EXPECT_EQ(small.x, 1.0f);
    small = { 0, 0, 5e-5f, 0 };
    qquatToMatrix(&m, &small);
    EXPECT_EQ(small.z, 1.0f);
    QQuat        q;
    const QAngle a[3] = { 0, 0, 0 };
    // The last argument has to be 0 both here and in qquatToEuler; other values end the program.
    EXPECT_EXIT(qquatFromEuler(&q, a, 1), ::testing::ExitedWithCode(3), "Not coded");
    QAngle e[3];
    EXPECT_EXIT(qquatToEuler(e, &q, 2), ::testing::ExitedWithCode(3), "Not coded");
    EXPECT_EXIT(qmathInitialize(), ::testing::ExitedWithCode(3), "Already initialized");
}

}  // namespace
