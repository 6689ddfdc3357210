/*
 * Does 3D math on vectors, matrices and quaternions, with angles as 16-bit fractions of a turn
 * (0x4000 is a quarter) looked up in tables. qmathInitTables, called directly or through
 * qmathInitialize, has to fill gQmathTables before any trigonometric or rotation call. Public
 * functions with rounding-sensitive arithmetic open an FpScope and hand over to a static body; the
 * bodies call one another without opening a scope and count on the caller's. Matrices act on row
 * vectors, with the position in row 3. How sums are grouped and where values drop to float decides
 * the last bits of the results.
 */
#include "Qge/QgeMods/qmath.h"

#include <cmath>
#include <cstring>

#include "Qge/qgeassert.h"

QmathTables gQmathTables;

// The x87's stores of an out-of-range or unordered value give the "integer
// indefinite", the most negative integer of the width. No rounding mode
// matters to a truncation.
int32_t qmathTrunc32(double v)
{
    // The low bound is one below INT32_MIN because -2147483648.5 still truncates to INT32_MIN. The
    // test is negated so that a NaN, which fails both comparisons, also returns here.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Each public entry runs its body (a function the optimiser may not see into,
// so no arithmetic moves across the mode switch) under round-to-nearest with
// 64-bit x87 precision, then gives the caller's modes back.
#define QM_BODY __attribute__((noipa)) static

namespace {
// Read only by the assert in qmathInitialize; no lookup checks it before using the tables.
uint32_t gStarted;

constexpr float kK = kQmathRadiansToAngle;
constexpr float kC = kQmathAngleToRadians;
constexpr float kTanSmall = 1e-5f;
constexpr float kTanHuge  = 99999.99f;

// The caller's control words as found on entry; changed tells fpLeave whether anything has to be
// put back.
struct FpModes {
    uint32_t mxcsr;
    uint16_t x87;
    bool     changed;
};

__attribute__((noipa)) void fpEnter(FpModes* m)
{
    __asm__ volatile("fnstcw %0" : "=m"(m->x87));
    __asm__ volatile("stmxcsr %0" : "=m"(m->mxcsr));
    // In the x87 word, 0x0F00 covers precision and rounding, and 0x0300 is 64-bit precision with
    // round-to-nearest. In MXCSR, 0xE040 covers flush-to-zero, rounding and denormals-are-zero,
    // all wanted clear. When both already fit, neither register is written.
    m->changed = (m->x87 & 0x0F00) != 0x0300 || (m->mxcsr & 0xE040) != 0;
    if (!m->changed) return;
    uint16_t cw = static_cast<uint16_t>((m->x87 & ~0x0F00) | 0x0300);
    uint32_t cs = m->mxcsr & ~0xE040u;
    __asm__ volatile("fldcw %0" : : "m"(cw) : "memory");
    __asm__ volatile("ldmxcsr %0" : : "m"(cs) : "memory");
}

__attribute__((noipa)) void fpLeave(const FpModes* m)
{
    if (!m->changed) return;
    __asm__ volatile("fldcw %0" : : "m"(m->x87) : "memory");
    __asm__ volatile("ldmxcsr %0" : : "m"(m->mxcsr) : "memory");
}

// Construct it before the first arithmetic of a public entry; the destructor then restores the
// modes on every return. Copying is deleted because a copy would restore them a second time.
struct FpScope {
    FpModes m;
    FpScope() { fpEnter(&m); }
    ~FpScope() { fpLeave(&m); }
    FpScope(const FpScope&) = delete;
    FpScope& operator=(const FpScope&) = delete;
};

int64_t truncI64(double v)
{
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Masking wraps any angle, negative or beyond a turn, and each entry covers eight units: -8
// becomes 0xFFF8 and then entry 8191.
inline int   sinIndex(int32_t a) { return (a & 0xFFFF) >> 3; }
inline float sinEntry(int32_t a) { return gQmathTables.sine[sinIndex(a)]; }
// Reaches as far as sine[2048 + 8191], so the sine table has to run a quarter turn past the full
// one.
inline float cosEntry(int32_t a) { return gQmathTables.cosine[sinIndex(a)]; }

// x clamped to [-1, 1] (a NaN to -1), then trunc(x * 4096) as an offset from the middle.
int arcIndex(float x)
{
    if (x >= 1.0f)
        x = 1.0f;
    else if (!(x > -1.0f))
        x = -1.0f;
    // 0.5 gives 2048, and the limits give -4096 and 4096, the two ends of an arc table around its
    // middle.
    return qmathTrunc32(static_cast<double>(x) * 4096.0);
}

inline int16_t lowBits16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Computes in long double, then points cosine and the two middles into the arrays of t itself. A
// copied table would therefore still point into the one it was copied from.
QM_BODY void buildTables(QmathTables* t)
{
    const long double c = kC;
    const long double k = kK;
    for (int i = 0; i < kQmathSinEntries; ++i) {
        // The angle wraps to signed 16 bits: entry 4096 is 32768, taken as -32768, and entries
        // from 8192 on repeat the turn from 0.
        int16_t n = static_cast<int16_t>(static_cast<uint16_t>(i * 8));
        t->sine[i] = static_cast<float>(sinl(n * c));
    }
    // 2048 entries of eight units are a quarter turn, and sin(a + quarter) is cos(a).
    t->cosine = &t->sine[2048];

    const long double halfPi = 1.57079632679489661923132169163975144L;
    // The ends, x = -1 and x = 1, are set directly; the loop fills what lies between.
    t->arcsine[0]    = lowBits16(truncI64(static_cast<double>(-halfPi * k)));
    t->arcsine[8192] = lowBits16(truncI64(static_cast<double>(halfPi * k)));
    for (int i = 1; i < 8192; ++i) {
        long double x = static_cast<long double>(i - 4096) / 4096.0L;
        // asin(x) as atan2(x, sqrt(1 - x*x)); the factored form avoids the cancellation that 1 -
        // x*x has near the ends.
        long double a = atan2l(x, sqrtl((1.0L + x) * (1.0L - x)));
        t->arcsine[i] = lowBits16(truncI64(static_cast<double>(a * k)));
    }
    t->arcsineMiddle = &t->arcsine[4096];

    for (int i = 0; i < kQmathArcEntries; ++i) {
        long double x = static_cast<long double>(i - 4096) / 4096.0L;
        t->arctangent[i] = lowBits16(truncI64(static_cast<double>(atanl(x) * k)));
    }
    t->arctangentMiddle = &t->arctangent[4096];
}

// Where the cosine is all but zero the result is kTanHuge, positive at 0x4000 and 0xC000 alike.
QM_BODY double tanBody(int32_t a)
{
    double co = cosEntry(a);
    if (std::fabs(co) < static_cast<double>(kTanSmall)) return static_cast<double>(kTanHuge);
    return static_cast<double>(sinEntry(a)) / co;
}

// Divides the smaller magnitude by the larger, so the ratio stays in 0..1 and the table index in
// 0..4096, then rebuilds the quadrant from the signs. The result isn't wrapped: y = 0, x = -1
// gives -0x8000, and y = 1, x = -1 gives about -0xA000, the same direction as 0x6000. The bodies
// that call this cut it to 16 bits.
QM_BODY int32_t atan2Body(float y, float x)
{
    const int16_t* T = gQmathTables.arctangentMiddle;
    float  A = std::fabs(y);
    float  B = std::fabs(x);
    double r;
    int32_t theta;
    if (A > B) {
        r     = static_cast<double>(B) / static_cast<double>(A);
        // Nearer the y axis the table yields the complement, so it is taken from a quarter turn: y
        // = 1, x = 0 gives 0x4000 - T[0] = 0x4000.
        theta = std::isnan(r) ? 0xC000 - T[0] : 0x4000 - T[qmathTrunc32(r * 4096.0)];
    } else {
        r     = static_cast<double>(A) / static_cast<double>(B);
        // Both arguments zero makes 0/0, a NaN, which has no table index; T[0] is 0, so the answer
        // is then 0xC000.
        theta = std::isnan(r) ? 0xC000 - T[0] : T[qmathTrunc32(r * 4096.0)];
    }
    if (x < 0.0f) theta += 0x8000;
    // A negative zero counts as positive, as -0.0f < 0.0f is false.
    bool yPos = !(y < 0.0f);
    bool xPos = !(x < 0.0f);
    return yPos == xPos ? theta : -theta;
}

// One axis of a rotation: u' = u*c - v*s, v' = v*c + u*s, in extended precision.
inline void rotatePairX87(float* u, float* v, float c, float s)
{
    // Both inputs are read before either output is stored; otherwise the turned *u would feed into
    // *v.
    long double lu = *u, lv = *v;
    *u = static_cast<float>(lu * c - lv * s);
    *v = static_cast<float>(lv * c + lu * s);
}

// The same in double, for the matrix rows.
inline void rotatePairDouble(float* u, float* v, double c, double s)
{
    double du = *u, dv = *v;
    *u = static_cast<float>(du * c - dv * s);
    *v = static_cast<float>(dv * c + du * s);
}

// Only whether sign is above zero counts: it selects adding or subtracting and scales nothing.
QM_BODY void vecAdd(QVec3* d, const QVec3* a, const QVec3* b, float sign)
{
    if (sign > 0.0f) {
        d->x = a->x + b->x;
        d->y = a->y + b->y;
        d->z = a->z + b->z;
    } else {
        d->x = a->x - b->x;
        d->y = a->y - b->y;
        d->z = a->z - b->z;
    }
}

QM_BODY void vecScaleXYZ(QVec3* d, const QVec3* v, float sx, float sy, float sz)
{
    d->x = v->x * sx;
    d->y = v->y * sy;
    d->z = v->z * sz;
}

QM_BODY void vecAddScalar(QVec3* d, const QVec3* v, float s, bool subtract)
{
    if (subtract) {
        d->x = v->x - s;
        d->y = v->y - s;
        d->z = v->z - s;
    } else {
        d->x = v->x + s;
        d->y = v->y + s;
        d->z = v->z + s;
    }
}

QM_BODY double vecLengthSq(const QVec3* v)
{
    double x = v->x, y = v->y, z = v->z;
    return z * z + (x * x + y * y);
}

QM_BODY double vecLength(const QVec3* v)
{
    double x = v->x, y = v->y, z = v->z;
    return std::sqrt(z * z + (x * x + y * y));
}

// Scales to length 0.9999, not 1, and returns the length v had: (3, 0, 4) becomes about (0.59994,
// 0, 0.79992) and gives 5. That length must not be zero, since k divides by it.
QM_BODY double vecNormalizeScaled(QVec3* d, const QVec3* v)
{
    double x = v->x, y = v->y, z = v->z;
    double len = std::sqrt(z * z + (x * x + y * y));
    double k   = static_cast<double>(0.9999f) / len;
    d->x = static_cast<float>(x * k);
    d->y = static_cast<float>(y * k);
    d->z = static_cast<float>(z * k);
    return len;
}

QM_BODY double vecDot(const QVec3* a, const QVec3* b)
{
    double ax = a->x, ay = a->y, az = a->z, bx = b->x, by = b->y, bz = b->z;
    return ax * bx + (ay * by + az * bz);
}

// All inputs are loaded first, so d may be a or b.
QM_BODY void vecCross(QVec3* d, const QVec3* a, const QVec3* b)
{
    double ax = a->x, ay = a->y, az = a->z, bx = b->x, by = b->y, bz = b->z;
    d->x = static_cast<float>(ay * bz - az * by);
    d->y = static_cast<float>(az * bx - ax * bz);
    d->z = static_cast<float>(ax * by - ay * bx);
}

// Crosses the edges p1 - p0 and p2 - p1, which gives a normal whose length is twice the triangle's
// area: (0,0,0), (1,0,0), (1,1,0) gives (0,0,1). The differences marked float are rounded before
// the products; widening them would alter the low bits.
QM_BODY void vecCross3(QVec3* d, const QVec3* p0, const QVec3* p1, const QVec3* p2)
{
    double Ax = static_cast<double>(p1->x) - p0->x;
    double Ay = p1->y - p0->y;  // float
    double Az = static_cast<double>(p1->z) - p0->z;
    double Bx = p2->x - p1->x;  // float
    double By = p2->y - p1->y;  // float
    double Bz = static_cast<double>(p2->z) - p1->z;
    d->x = static_cast<float>(Ay * Bz - Az * By);
    d->y = static_cast<float>(Az * Bx - Ax * Bz);
    d->z = static_cast<float>(Ax * By - Ay * Bx);
}

// t isn't clamped: 0 gives a, 1 gives b up to rounding, and 2 runs as far again past b.
QM_BODY void vecLerp(QVec3* d, const QVec3* a, const QVec3* b, float t)
{
    double dt = t;
    double ax = a->x, ay = a->y, az = a->z;
    d->x = static_cast<float>(ax + dt * (static_cast<double>(b->x) - ax));
    d->y = static_cast<float>(ay + dt * (static_cast<double>(b->y) - ay));
    d->z = static_cast<float>(az + dt * (static_cast<double>(b->z) - az));
}

// Writes just the two components that turn. The one along the axis keeps what d held, so it
// matches v only if d is v or already had that value. A quarter turn about axis 2 takes (1, 0, 0)
// to about (0, 1, 0).
QM_BODY void vecRotate(QVec3* d, const QVec3* v, int32_t a, int axis)
{
    float c = cosEntry(a), s = sinEntry(a);
    float x = v->x, y = v->y, z = v->z;
    switch (axis) {
    case 0: rotatePairX87(&y, &z, c, s); d->y = y; d->z = z; break;
    case 1: rotatePairX87(&x, &z, c, s); d->x = x; d->z = z; break;
    default: rotatePairX87(&x, &y, c, s); d->x = x; d->y = y; break;
    }
}

// Turns about X, then Y, then Z in one pass, each step using the results of the one before. Of the
// values in between, x2 alone is rounded to float; y1, z1 and z2 stay double.
QM_BODY void vecRotateEuler(QVec3* d, const QVec3* v, const QAngle* angles)
{
    double cx = cosEntry(angles[0]), sx = sinEntry(angles[0]);
    double cy = cosEntry(angles[1]), sy = sinEntry(angles[1]);
    double cz = cosEntry(angles[2]), sz = sinEntry(angles[2]);
    double x = v->x, y = v->y, z = v->z;
    double y1 = y * cx - z * sx;
    double z1 = z * cx + y * sx;
    float  x2 = static_cast<float>(x * cy - z1 * sy);
    double z2 = z1 * cy + x * sy;
    double x3 = x2 * cz - y1 * sz;
    double y3 = y1 * cz + x2 * sz;
    d->x = static_cast<float>(x3);
    d->y = static_cast<float>(y3);
    d->z = static_cast<float>(z2);
}

void copyRows(QMatrix* d, const QMatrix* s, int rows)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < 3; ++j) d->m[i][j] = s->m[i][j];
}

// Adds v to the position as it stands, not turned by the basis. The copy leaves out row 3 because
// that row is computed in full below.
QM_BODY void matTranslate(QMatrix* d, const QMatrix* s, const QVec3* v)
{
    if (d != s) copyRows(d, s, 3);
    d->m[3][0] = s->m[3][0] + v->x;
    d->m[3][1] = s->m[3][1] + v->y;
    d->m[3][2] = s->m[3][2] + v->z;
}

// Touches the diagonal alone, which equals scaling the axes as long as the other basis elements
// are zero.
QM_BODY void matScaleDiagonal(QMatrix* d, const QMatrix* s, const QVec3* v)
{
    if (d != s) copyRows(d, s, 4);
    d->m[0][0] = s->m[0][0] * v->x;
    d->m[1][1] = s->m[1][1] * v->y;
    d->m[2][2] = s->m[2][2] * v->z;
}

// Turns the columns of every row, row 3 included, so the rotation comes after s and swings the
// position around the origin. The loop works on d in place, which holds s by then.
QM_BODY void matRotate(QMatrix* d, const QMatrix* s, int32_t a, int axis)
{
    if (d != s) copyRows(d, s, 4);
    double c = cosEntry(a), sn = sinEntry(a);
    for (int i = 0; i < 4; ++i) {
        float* r = d->m[i];
        switch (axis) {
        case 0: rotatePairDouble(&r[1], &r[2], c, sn); break;
        case 1: rotatePairDouble(&r[0], &r[2], c, -sn); break;  // the opposite sense to the vector's
        default: rotatePairDouble(&r[0], &r[1], c, sn); break;
        }
    }
}

// Multiplies b's rows by a, so a point goes through b first and then a; row 3 sends b's position
// through a and adds a's own. The local copies let d be a or b. The groupings of the sum differ by
// row only in rounding, so merging them would change low bits.
QM_BODY void matMul(QMatrix* d, const QMatrix* a, const QMatrix* b)
{
    QMatrix A = *a, B = *b;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            double p0 = static_cast<double>(B.m[i][0]) * A.m[0][j];
            double p1 = static_cast<double>(B.m[i][1]) * A.m[1][j];
            double p2 = static_cast<double>(B.m[i][2]) * A.m[2][j];
            double v;
            if (i == 2)
                v = (p0 + p2) + p1;
            else if (i == 3)
                v = static_cast<double>(A.m[3][j]) + ((p2 + p1) + p0);
            else
                v = (p2 + p1) + p0;
            d->m[i][j] = static_cast<float>(v);
        }
    }
}

// Copies s first so that d may be s, and leaves row 3 of d alone.
void transpose3(QMatrix* d, const QMatrix* s)
{
    QMatrix t = *s;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d->m[i][j] = t.m[j][i];
}

QM_BODY void matTransform(QVec3* d, const QMatrix* m, const QVec3* p, bool point)
{
    double x = p->x, y = p->y, z = p->z;
    // Results are collected here first so that d may be p.
    float  out[3];
    for (int j = 0; j < 3; ++j) {
        double v = x * m->m[0][j] + (z * m->m[2][j] + y * m->m[1][j]);
        if (point) v = static_cast<double>(m->m[3][j]) + v;
        out[j] = static_cast<float>(v);
    }
    d->x = out[0];
    d->y = out[1];
    d->z = out[2];
}

// The transpose is the inverse only of an orthonormal basis, so s must not carry a scale. The
// position is negated and saved before d is written, which allows d to be s, then turned by the
// new basis as a vector because row 3 isn't ready yet. An unrotated matrix at (1, 2, 3) gives
// position (-1, -2, -3).
QM_BODY void matInvertRigid(QMatrix* d, const QMatrix* s)
{
    QVec3 neg = { -s->m[3][0], -s->m[3][1], -s->m[3][2] };
    transpose3(d, s);
    QVec3 pos;
    matTransform(&pos, d, &neg, false);
    d->m[3][0] = pos.x;
    d->m[3][1] = pos.y;
    d->m[3][2] = pos.z;
}

// Recovers the angles that matRotate would apply to an identity in the order X, Y, Z. g is the
// length of row 0 within the XY plane, the cosine of the Y angle; as it can't be negative, Y stays
// within a quarter turn of zero.
QM_BODY void matToEuler(QAngle* angles, const QMatrix* m)
{
    double m00 = m->m[0][0], m01 = m->m[0][1];
    double g   = std::sqrt(m01 * m01 + m00 * m00);
    float  gf  = static_cast<float>(g);
    if (g > static_cast<double>(0.001f)) {
        angles[0] = static_cast<QAngle>(atan2Body(m->m[1][2], m->m[2][2]));
        angles[1] = static_cast<QAngle>(atan2Body(-m->m[0][2], gf));
        angles[2] = static_cast<QAngle>(atan2Body(m->m[0][1], m->m[0][0]));
    } else {
        // Y is at a quarter turn here, where X and Z turn about the same line, so Z is set to 0
        // and X takes the whole of it.
        angles[0] = static_cast<QAngle>(atan2Body(-m->m[2][1], m->m[1][1]));
        angles[1] = static_cast<QAngle>(atan2Body(-m->m[0][2], gf));
        angles[2] = 0;
    }
}

// Results wait in locals so that d may be a or b.
QM_BODY void quatMul(QQuat* d, const QQuat* a, const QQuat* b)
{
    double ax = a->x, ay = a->y, az = a->z, aw = a->w;
    double bx = b->x, by = b->y, bz = b->z, bw = b->w;
    float x = static_cast<float>(-az * by + (ay * bz + (aw * bx + ax * bw)));
    float y = static_cast<float>(az * bx + (ay * bw + (-ax * bz + aw * by)));
    float z = static_cast<float>(az * bw + ((ax * by + aw * bz) - ay * bx));
    float w = static_cast<float>(-az * bz + ((-ax * bx + aw * bw) - ay * by));
    d->x = x;
    d->y = y;
    d->z = z;
    d->w = w;
}

// Rescales q in place and returns its former length: (0, 0, 0, 2) becomes (0, 0, 0, 1) and gives
// 2.
QM_BODY float quatNormalize(QQuat* q)
{
    double x = q->x, y = q->y, z = q->z, w = q->w;
    double L = std::sqrt(w * w + (z * z + (x * x + y * y)));
    if (L <= static_cast<double>(1e-5f)) QGE_FAIL("Division by 0");
    float Lf = static_cast<float>(L);
    q->x = static_cast<float>(x / Lf);
    q->z = static_cast<float>(z / Lf);
    q->y = q->y / Lf;
    q->w = q->w / Lf;
    return Lf;
}

// Normalises q in place as well, which is why q isn't const, and writes the three basis rows but
// not row 3. A half turn about Z, q = (0, 0, 1, 0), has ZZ = 2, so m[0][0] and m[1][1] are -1 and
// m[2][2] is 1.
QM_BODY void quatToMatrix(QMatrix* m, QQuat* q)
{
    double x = q->x, y = q->y, z = q->z, w = q->w;
    double L = std::sqrt(((x * x + y * y) + z * z) + w * w);
    if (L <= static_cast<double>(1e-5f)) QGE_FAIL("Division by 0");
    float  Lf = static_cast<float>(L);
    double xd = x / Lf;
    double zd = z / Lf;
    float  yf = q->y / Lf;
    float  wf = q->w / Lf;
    q->x = static_cast<float>(xd);
    q->y = yf;
    q->z = static_cast<float>(zd);
    q->w = wf;
    double s  = L > 0.0 ? 2.0 / Lf : 0.0;
    double sz = s * zd;

    // A, B and sz are twice x, y and z, and the products below are the doubled terms of the
    // matrix, such as T10 = 2xy and T7 = 2zw.
    float  A   = static_cast<float>(s * xd);
    float  B   = static_cast<float>(s * yf);
    float  AW  = A * wf;
    float  BW  = wf * B;
    float  BY  = B * yf;
    float  T7  = static_cast<float>(wf * sz);
    float  T8  = static_cast<float>(A * xd);
    float  T10 = static_cast<float>(B * xd);
    float  T1  = static_cast<float>(xd * sz);
    float  T6  = static_cast<float>(yf * sz);
    double ZZ  = sz * zd;

    m->m[0][0] = static_cast<float>(1.0 - (ZZ + BY));
    m->m[0][1] = T7 + T10;
    m->m[0][2] = T1 - BW;
    m->m[1][0] = T10 - T7;
    m->m[1][1] = static_cast<float>(1.0 - (ZZ + T8));
    m->m[1][2] = AW + T6;
    m->m[2][0] = BW + T1;
    m->m[2][1] = T6 - AW;
    m->m[2][2] = 1.0f - (T8 + BY);
}

// Half of a signed angle, as the quaternion of Euler angles takes it.
int32_t halfAngleDouble(QAngle a)
{
    // The angle is taken as signed, so 0xC000 is -16384 and halves to about -8192, not to 24576.
    return qmathTrunc32(static_cast<int16_t>(a) * static_cast<double>(kC) * 0.5 * static_cast<double>(kK));
}
int32_t halfAngleFloat(QAngle a)
{
    // Rounding the radians to float first can move the value across a whole unit, so the truncated
    // result may differ from halfAngleDouble's.
    float h = static_cast<float>(static_cast<int16_t>(a) * static_cast<double>(kC) * 0.5);
    return qmathTrunc32(static_cast<double>(h) * static_cast<double>(kK));
}

// Combines the sines and cosines of the half angles for a turn about X, then Y, then Z, the order
// that matToEuler recovers. The halves go through the sine table, so they are resolved to eight
// units.
QM_BODY void quatFromEuler(QQuat* q, const QAngle* angles)
{
    int32_t hx = halfAngleDouble(angles[0]);
    int32_t hy = halfAngleFloat(angles[1]);
    int32_t hz = halfAngleFloat(angles[2]);
    float cx = cosEntry(hx), sx = sinEntry(hx);
    float cy = cosEntry(hy), sy = sinEntry(hy);
    float cz = cosEntry(hz), sz = sinEntry(hz);
    float P = cz * sx, Q = cx * sz, R = cx * cz;
    double sxsz = static_cast<double>(sx) * sz;
    q->x = static_cast<float>(static_cast<double>(P) * cy - static_cast<double>(sy) * Q);
    q->y = static_cast<float>(sxsz * cy + static_cast<double>(sy) * R);
    q->z = static_cast<float>(static_cast<double>(Q) * cy - static_cast<double>(sy) * P);
    q->w = static_cast<float>(sxsz * sy + static_cast<double>(cy) * R);
}

// The length of the vector part and w give the half angle by their ratio, so q needn't be of unit
// length. With w negative the result passes a half turn: a length equal to -w has a half angle of
// about 0x6000 and returns about 49152.
QM_BODY int32_t quatToAxisAngle(QVec3* axis, const QQuat* q)
{
    QVec3  v   = { q->x, q->y, q->z };
    double len = vecLength(&v);
    if (len < static_cast<double>(1e-5f)) {
        *axis = QVec3{ 1.0f, 0.0f, 0.0f };
        return 0;
    }
    float lf = static_cast<float>(len);
    axis->x = v.x / lf;
    axis->y = v.y / lf;
    axis->z = v.z / lf;
    int16_t a = static_cast<int16_t>(atan2Body(lf, q->w));
    // The two conversion factors multiply to just over 1, so truncation keeps the full 2a instead
    // of dropping a unit.
    return qmathTrunc32(static_cast<double>(a) * 0.0054931640625 * 2.0 * 182.04444885253906);
}

// Gives the axis scaled by the turn as a fraction of a full one: w = 0 makes the half angle
// 0x3FFF, and s is 89.9945 / 180, about 0.5. It reads w directly as a cosine, so q has to be of
// unit length, with a nonzero vector part to normalise.
QM_BODY void quatToScaledAxis(QVec3* v, const QQuat* q)
{
    QAngle a = static_cast<QAngle>(0x3FFF - gQmathTables.arcsineMiddle[arcIndex(q->w)]);
    QVec3  u = { q->x, q->y, q->z };
    vecNormalizeScaled(&u, &u);
    float s = static_cast<float>(static_cast<int16_t>(a) * 0.0054931640625 * 0.0055555556900799274);
    // A negative half angle has a negative sine, so the flip brings s back above zero.
    if (static_cast<double>(sinEntry(a)) < 0.0) s = -s;
    v->x = u.x * s;
    v->y = u.y * s;
    v->z = u.z * s;
}
}  // namespace

int qmathInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    qmathInitTables();
    return 1;
}

// Leaves the tables in place; clearing the flag just lets qmathInitialize run again.
int qmathShutdown()
{
    gStarted = 0;
    return 1;
}

void qmathInitTables()
{
    FpScope fp;
    buildTables(&gQmathTables);
}

// A plain table load, with no arithmetic for the floating-point modes to affect.
double qmathSin(int32_t a) { return sinEntry(a); }
double qmathCos(int32_t a) { return cosEntry(a); }

double qmathTan(int32_t a)
{
    FpScope fp;
    return tanBody(a);
}

// x * 4096 is exact, so these need no mode switch.
QAngle qmathAsin(float x)
{
    return static_cast<QAngle>(gQmathTables.arcsineMiddle[arcIndex(x)]);
}

// Counts down from 0x3FFF, so x = 0 gives 0x3FFF, one unit short of a quarter turn.
QAngle qmathAcos(float x)
{
    return static_cast<QAngle>(0x3FFF - gQmathTables.arcsineMiddle[arcIndex(x)]);
}

int32_t qmathAtan2(float y, float x)
{
    FpScope fp;
    return atan2Body(y, x);
}

// Advances the shared state by one step and returns all of it, so equal states give equal
// sequences; from 0 the next value is 0x43218765. buildTables doesn't touch the state.
uint32_t qmathRandom()
{
    auto rol = [](uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
    uint32_t s = gQmathTables.random;
    s = rol((rol(s, 4) + rol(s, 16)) ^ 0x87654321u, 16);
    gQmathTables.random = s;
    return s;
}

void qvec3Zero(QVec3* v) { *v = QVec3{ 0.0f, 0.0f, 0.0f }; }

void qvec3Add(QVec3* d, const QVec3* a, const QVec3* b)
{
    FpScope fp;
    vecAdd(d, a, b, 1.0f);
}

void qvec3Sub(QVec3* d, const QVec3* a, const QVec3* b)
{
    FpScope fp;
    vecAdd(d, a, b, -1.0f);
}

void qvec3Scale(QVec3* d, const QVec3* v, float s)
{
    FpScope fp;
    vecScaleXYZ(d, v, s, s, s);
}

void qvec3ScaleXYZ(QVec3* d, const QVec3* v, float sx, float sy, float sz)
{
    FpScope fp;
    vecScaleXYZ(d, v, sx, sy, sz);
}

void qvec3AddScalar(QVec3* d, const QVec3* v, float s)
{
    FpScope fp;
    vecAddScalar(d, v, s, false);
}

void qvec3SubScalar(QVec3* d, const QVec3* v, float s)
{
    FpScope fp;
    vecAddScalar(d, v, s, true);
}

// Flips the sign bit instead of subtracting, so 0 becomes -0 and no FpScope is needed.
void qvec3Negate(QVec3* d, const QVec3* v)
{
    auto flip = [](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        bits ^= 0x80000000u;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    d->x = flip(v->x);
    d->y = flip(v->y);
    d->z = flip(v->z);
}

double qvec3LengthSq(const QVec3* v)
{
    FpScope fp;
    return vecLengthSq(v);
}

double qvec3Length(const QVec3* v)
{
    FpScope fp;
    return vecLength(v);
}

double qvec3NormalizeScaled(QVec3* d, const QVec3* v)
{
    FpScope fp;
    return vecNormalizeScaled(d, v);
}

double qvec3Dot(const QVec3* a, const QVec3* b)
{
    FpScope fp;
    return vecDot(a, b);
}

void qvec3Cross(QVec3* d, const QVec3* a, const QVec3* b)
{
    FpScope fp;
    vecCross(d, a, b);
}

void qvec3Cross3(QVec3* d, const QVec3* p0, const QVec3* p1, const QVec3* p2)
{
    FpScope fp;
    vecCross3(d, p0, p1, p2);
}

void qvec3Lerp(QVec3* d, const QVec3* a, const QVec3* b, float t)
{
    FpScope fp;
    vecLerp(d, a, b, t);
}

void qvec3RotateX(QVec3* d, const QVec3* v, int32_t a)
{
    FpScope fp;
    vecRotate(d, v, a, 0);
}

void qvec3RotateY(QVec3* d, const QVec3* v, int32_t a)
{
    FpScope fp;
    vecRotate(d, v, a, 1);
}

void qvec3RotateZ(QVec3* d, const QVec3* v, int32_t a)
{
    FpScope fp;
    vecRotate(d, v, a, 2);
}

// The Y turn runs opposite to that of qmatrixRotateEuler, so the same angles give different
// results there unless the sine of the Y angle is zero.
void qvec3RotateEuler(QVec3* d, const QVec3* v, const QAngle* angles)
{
    FpScope fp;
    vecRotateEuler(d, v, angles);
}

void qmatrixIdentity(QMatrix* m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m->m[i][j] = i == j ? 1.0f : 0.0f;
}

void qmatrixZeroPos(QMatrix* m) { m->m[3][0] = m->m[3][1] = m->m[3][2] = 0.0f; }
void qmatrixCopyBasis(QMatrix* d, const QMatrix* s) { copyRows(d, s, 3); }
// Takes all four rows, so the position is copied along with the rotation.
void qmatrixCopyRotation(QMatrix* d, const QMatrix* s) { copyRows(d, s, 4); }

void qmatrixTranslate(QMatrix* d, const QMatrix* s, const QVec3* v)
{
    FpScope fp;
    matTranslate(d, s, v);
}

void qmatrixScaleDiagonal(QMatrix* d, const QMatrix* s, const QVec3* v)
{
    FpScope fp;
    matScaleDiagonal(d, s, v);
}

void qmatrixRotateX(QMatrix* d, const QMatrix* s, int32_t a)
{
    FpScope fp;
    matRotate(d, s, a, 0);
}

void qmatrixRotateY(QMatrix* d, const QMatrix* s, int32_t a)
{
    FpScope fp;
    matRotate(d, s, a, 1);
}

void qmatrixRotateZ(QMatrix* d, const QMatrix* s, int32_t a)
{
    FpScope fp;
    matRotate(d, s, a, 2);
}

// The first turn moves s into d and the other two work on d in place. Rotations don't commute, so
// the order X, Y, Z has to stay for matToEuler to recover the angles.
void qmatrixRotateEuler(QMatrix* d, const QMatrix* s, const QAngle* angles)
{
    FpScope fp;
    matRotate(d, s, angles[0], 0);
    matRotate(d, d, angles[1], 1);
    matRotate(d, d, angles[2], 2);
}

void qmatrixMul(QMatrix* d, const QMatrix* a, const QMatrix* b)
{
    FpScope fp;
    matMul(d, a, b);
}

void qmatrixTranspose(QMatrix* d, const QMatrix* s) { transpose3(d, s); }

void qmatrixInvertRigid(QMatrix* d, const QMatrix* s)
{
    FpScope fp;
    matInvertRigid(d, s);
}

void qmatrixTransformPoint(QVec3* d, const QMatrix* m, const QVec3* p)
{
    FpScope fp;
    matTransform(d, m, p, true);
}

void qmatrixTransformVector(QVec3* d, const QMatrix* m, const QVec3* v)
{
    FpScope fp;
    matTransform(d, m, v, false);
}

void qmatrixToEuler(QAngle* angles, const QMatrix* m)
{
    FpScope fp;
    matToEuler(angles, m);
}

void qquatIdentity(QQuat* q) { *q = QQuat{ 0.0f, 0.0f, 0.0f, 1.0f }; }

void qquatMul(QQuat* d, const QQuat* a, const QQuat* b)
{
    FpScope fp;
    quatMul(d, a, b);
}

float qquatNormalize(QQuat* q)
{
    FpScope fp;
    return quatNormalize(q);
}

void qquatToMatrix(QMatrix* m, QQuat* q)
{
    FpScope fp;
    quatToMatrix(m, q);
}

void qquatFromEuler(QQuat* q, const QAngle* angles, int mode)
{
    if (mode != 0) QGE_FAIL("Not coded");
    FpScope fp;
    quatFromEuler(q, angles);
}

// Goes through a matrix, and quatToMatrix leaves q normalised as a side effect. The matrix is
// cleared first because quatToMatrix doesn't write row 3.
void qquatToEuler(QAngle* angles, QQuat* q, int mode)
{
    if (mode != 0) QGE_FAIL("Not coded");
    FpScope fp;
    QMatrix m;
    std::memset(&m, 0, sizeof m);
    quatToMatrix(&m, q);
    matToEuler(angles, &m);
}

// Passes through 16-bit Euler angles, so the result has no finer resolution than they and the sine
// table allow.
void qquatFromMatrix(QQuat* q, const QMatrix* m)
{
    FpScope fp;
    QAngle angles[3];
    matToEuler(angles, m);
    quatFromEuler(q, angles);
}

int32_t qquatToAxisAngle(QVec3* axis, const QQuat* q)
{
    FpScope fp;
    return quatToAxisAngle(axis, q);
}

void qquatToScaledAxis(QVec3* v, const QQuat* q)
{
    FpScope fp;
    quatToScaledAxis(v, q);
}
