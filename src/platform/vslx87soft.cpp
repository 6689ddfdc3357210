/*
 * Does x87 80-bit arithmetic in integer code, so results follow the precision and rounding of the
 * control word. x87Unpack sorts a register into a class and spreads a finite value over a sign, an
 * exponent and a 128-bit significand. The operation works on that form, and roundTo cuts the
 * result down once, for a register through x87Pack or for a float or double through storeBits. The
 * scaled, rotation and matrix functions chain these steps and read the control word once at their
 * start, rounding after each step because the order of roundings shapes the last bit.
 */
#include "platform/vslx87soft.h"

#include <cstring>

#include "platform/vslx87wide.h"

using x87w::clz64;

namespace {

// The register format stores its leading 1 explicitly in bit 63; the bit below it marks a NaN as
// quiet.
constexpr uint64_t kTop   = 1ull << 63;
constexpr uint64_t kQuiet = 1ull << 62;
constexpr int      kBias  = 16383;

// rc is the control word's rounding field: 0 nearest, 1 down, 2 up, 3 towards zero. Nearest counts
// as true here because an overflow in that mode ends at infinity.
bool towardInfinity(int rc, int sign) { return rc == 0 || (rc == 1 && sign) || (rc == 2 && !sign); }

// Rounds v to prec bits for a format with the given bias and largest normal
// biased exponent. Returns the biased exponent (0 for denormals and zeros,
// maxBiased + 1 for an overflow to infinity) and the significand top-aligned.
int roundTo(const X87Wide& v, bool sticky, int prec, int rc, int bias, int maxBiased, uint64_t* sigOut)
{
    uint64_t hi = v.hi, lo = v.lo;
    if ((hi | lo) == 0 && !sticky) {
        *sigOut = 0;
        return 0;
    }
    int e = v.exponent + bias;
    // Too small for a normal number: shift right until the exponent fits, keeping lost bits in
    // sticky. A biased exponent of -2 shifts by 3. The ranges are split because shifting a 64-bit
    // value by 64 or more is undefined in C++.
    if (e < 1) {
        int shift = 1 - e;
        if (shift >= 128) {
            sticky = sticky || hi || lo;
            hi = lo = 0;
        } else if (shift >= 64) {
            sticky = sticky || lo || (shift > 64 && (hi << (128 - shift)));
            lo = shift == 64 ? hi : hi >> (shift - 64);
            hi = 0;
        } else {
            sticky = sticky || (lo << (64 - shift));
            lo = (lo >> shift) | (hi << (64 - shift));
            hi >>= shift;
        }
        e = 0;
    }
    uint64_t keep;
    bool     roundBit, rest;
    // With 64 bits kept, the round bit is the top of lo. With 53, sh is 11, so bit 10 of hi is the
    // round bit and everything lower goes into rest.
    if (prec == 64) {
        keep     = hi;
        roundBit = lo >> 63;
        rest     = (lo << 1) || sticky;
    } else {
        int sh   = 64 - prec;
        keep     = hi >> sh;
        roundBit = (hi >> (sh - 1)) & 1;
        rest     = (hi & ((1ull << (sh - 1)) - 1)) || lo || sticky;
    }
    bool inexact = roundBit || rest;
    // Nearest rounds up above the half, and on an exact half when the kept value is odd. The
    // directed modes round up on any lost bit if their direction points away from zero for this
    // sign.
    bool up      = rc == 0 ? roundBit && (rest || (keep & 1)) : inexact && rc != 3 && towardInfinity(rc, v.sign);
    if (up) {
        ++keep;
        // All ones rounded up carry out of the top: 53 ones become 2^53, which is stored as 2^52
        // with the exponent raised by one.
        if (prec == 64 ? keep == 0 : (keep >> prec) != 0) {
            keep = 1ull << (prec - 1);
            ++e;
        }
    }
    uint64_t sig = keep << (64 - prec);
    // A denormal that rounds up into the top bit has become the smallest normal number.
    if (e == 0 && (sig & kTop)) e = 1;
    // Overflow gives infinity, or the largest finite value when the rounding direction points back
    // towards zero.
    if (e > maxBiased) {
        if (towardInfinity(rc, v.sign)) {
            *sigOut = kTop;
            return maxBiased + 1;
        }
        *sigOut = prec == 64 ? ~0ull : ((1ull << prec) - 1) << (64 - prec);
        return maxBiased;
    }
    *sigOut = sig;
    return e;
}

void setReg(X87Reg* out, int sign, int biasedExp, uint64_t sig)
{
    // The significand arrives by value, so out may be the register it was read from. The clearing
    // zeroes any bytes outside the two fields.
    std::memset(out, 0, sizeof *out);
    out->significand = sig;
    out->signExp     = (uint16_t)((sign ? 0x8000 : 0) | biasedExp);
}

// Loads of the memory formats: exact, denormals normalised, signalling NaNs
// made quiet. An arithmetic instruction's memory operand is converted without
// that: a signalling NaN there still loses the NaN choice to a quiet one.
enum NanLoad { kLoadQuiets, kOperandKeeps };

void loadBits(X87Reg* out, int sign, uint32_t biasedExp, uint64_t frac, int fracBits, int bias, NanLoad nan)
{
    uint32_t maxExp = (1u << (bias == 1023 ? 11 : 8)) - 1;
    if (biasedExp == maxExp) {
        if (frac == 0) return setReg(out, sign, 0x7FFF, kTop);
        return setReg(out, sign, 0x7FFF, kTop | (nan == kLoadQuiets ? kQuiet : 0) | (frac << (63 - fracBits)));
    }
    if (biasedExp == 0) {
        if (frac == 0) return setReg(out, sign, 0, 0);
        // A denormal is worth frac x 2^-(bias + fracBits - 1). The smallest float, frac 1, has lz
        // 63 and gets exponent 16383 + 63 - 149 - 63 = 16234, which is 2^-149.
        int lz = clz64(frac);
        return setReg(out, sign, kBias + 63 - (bias + fracBits - 1) - lz, frac << lz);
    }
    setReg(out, sign, biasedExp - bias + kBias, kTop | (frac << (63 - fracBits)));
}

void loadFloat(X87Reg* out, float value, NanLoad nan = kLoadQuiets)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    loadBits(out, bits >> 31, (bits >> 23) & 0xFF, bits & 0x7FFFFF, 23, 127, nan);
}

void loadDouble(X87Reg* out, double value, NanLoad nan = kLoadQuiets)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    loadBits(out, (int)(bits >> 63), (bits >> 52) & 0x7FF, bits & ((1ull << 52) - 1), 52, 1023, nan);
}

void loadInt(X87Reg* out, int n)
{
    if (n == 0) return setReg(out, 0, 0, 0);
    // Widened before negating, so the most negative int keeps its magnitude of 2^31. Each int fits
    // the significand exactly: 5 has lz 61 and exponent 16383 + 2.
    uint64_t mag = n < 0 ? 0 - (uint64_t)(int64_t)n : (uint64_t)n;
    int      lz  = clz64(mag);
    setReg(out, n < 0, kBias + 63 - lz, mag << lz);
}

// Stores to a format of fracBits fraction bits; returns its bit pattern.
uint64_t storeBits(const X87Reg* reg, int rc, int fracBits, int bias)
{
    const int      expBits = bias == 1023 ? 11 : 8;
    const uint64_t maxExp  = (1ull << expBits) - 1;
    const int      signPos = fracBits + expBits;
    X87Wide        w;
    X87Class       c    = x87Unpack(reg, &w);
    uint64_t       sign = (uint64_t)w.sign << signPos;
    switch (c) {
    case kX87Bad: return (1ull << signPos) | (maxExp << fracBits) | (1ull << (fracBits - 1));
    case kX87Zero: return sign;
    case kX87Inf: return sign | (maxExp << fracBits);
    // Keeps the sign and the upper payload bits and sets the quiet bit, so a payload cut to zero
    // can't turn into infinity.
    case kX87Nan:
        return sign | (maxExp << fracBits) | (1ull << (fracBits - 1)) |
               ((reg->significand << 1) >> (64 - fracBits));
    case kX87Finite: break;
    }
    uint64_t sig;
    // One bit more than the fraction, for the leading 1 the format leaves out. On overflow to
    // infinity e comes back as maxExp with just the top bit set, so the line below needs no
    // special case.
    int      e = roundTo(w, false, fracBits + 1, rc, bias, (int)maxExp - 1, &sig);
    return sign | ((uint64_t)e << fracBits) | ((sig << 1) >> (64 - fracBits));
}

double storeDouble(const X87Reg* reg, int rc)
{
    uint64_t bits = storeBits(reg, rc, 52, 1023);
    double   d;
    std::memcpy(&d, &bits, 8);
    return d;
}

float storeFloat(const X87Reg* reg, int rc)
{
    uint32_t bits = (uint32_t)storeBits(reg, rc, 23, 127);
    float    f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// 64-bit square root of a 128-bit integer, remainder in *rem.
uint64_t isqrt128(x87w::u128 m, x87w::u128* rem)
{
    x87w::u128 r = 0, root = 0;
    // Each round brings down two bits of m and settles one bit of the root, as in long division.
    // For 10, binary 10 10, the last two rounds leave root 3 and remainder 1.
    for (int i = 0; i < 64; ++i) {
        r = (r << 2) | (uint64_t)(m >> 126);
        m <<= 2;
        root <<= 1;
        x87w::u128 trial = (root << 1) | 1;
        if (r >= trial) {
            r -= trial;
            root |= 1;
        }
    }
    *rem = r;
    return (uint64_t)root;
}

void arithSqrt(X87Reg* out, const X87Reg* a, int prec, int rc)
{
    X87Wide  w;
    X87Class c = x87Unpack(a, &w);
    if (c == kX87Bad) return x87Indefinite(out);
    if (c == kX87Nan) return x87Quiet(out, a);
    // Tested before the sign, so the root of -0 is -0, while other negative values, infinity
    // included, give the indefinite NaN.
    if (c == kX87Zero) return setReg(out, w.sign, 0, 0);
    if (w.sign) return x87Indefinite(out);
    if (c == kX87Inf) return setReg(out, 0, 0x7FFF, kTop);
    // value = hi x 2^(exponent - 63); shift so the power of two under the root is even
    x87w::u128 m;
    int        e;
    // Both branches put the root's leading 1 in bit 63. For 1.0 the exponent is 0: m is 2^126, the
    // root 2^63 and e is -63 + 63 = 0. For 2.0 the exponent is 1: m is 2^127 and e is again 0.
    if (w.exponent & 1) {
        m = (x87w::u128)w.hi << 64;
        e = (w.exponent - 127) / 2 + 63;
    } else {
        m = (x87w::u128)w.hi << 63;
        e = (w.exponent - 126) / 2 + 63;
    }
    x87w::u128 rem;
    uint64_t   root = isqrt128(m, &rem);
    // the root is never exactly half-way, so rem > root says it lies above
    X87Wide r{ root, rem > root ? kTop : 0, e, 0 };
    x87Pack(out, r, rem != 0, prec, rc);
}

}  // namespace

// The sign is filled in for each class, the exponent and significand just for finite values, where
// hi has its top bit set and the value is hi x 2^(exponent - 63).
X87Class x87Unpack(const X87Reg* r, X87Wide* w)
{
    int      e = r->signExp & 0x7FFF;
    uint64_t m = r->significand;
    w->sign    = r->signExp >> 15;
    w->hi = w->lo = 0;
    w->exponent   = 0;
    if (e == 0x7FFF) {
        if (!(m & kTop)) return kX87Bad;
        return (m << 1) == 0 ? kX87Inf : kX87Nan;
    }
    if (e != 0 && !(m & kTop)) return kX87Bad;  // unnormal: the processor rejects these
    if (m == 0) return kX87Zero;
    // Exponent field 0 has the same scale as 1; it marks a denormal, which the shift below
    // normalises.
    if (e == 0) e = 1;
    int lz      = clz64(m);
    w->hi       = m << lz;
    w->exponent = e - kBias - lz;
    return kX87Finite;
}

void x87Pack(X87Reg* out, const X87Wide& v, bool sticky, int prec, int rc)
{
    uint64_t sig;
    int      e = roundTo(v, sticky, prec, rc, kBias, 0x7FFE, &sig);
    setReg(out, v.sign, e, sig);
}

void x87Indefinite(X87Reg* out) { setReg(out, 1, 0x7FFF, kTop | kQuiet); }

void x87Quiet(X87Reg* out, const X87Reg* nan)
{
    setReg(out, nan->signExp >> 15, 0x7FFF, nan->significand | kQuiet);
}

// At least one operand must be a NaN. A single NaN wins; of two, a quiet one beats a signalling
// one, then the larger significand wins, then the positive sign. The winner is made quiet.
void x87PickNan(X87Reg* out, const X87Reg* a, const X87Reg* b)
{
    X87Wide w;
    bool    aNan = x87Unpack(a, &w) == kX87Nan, bNan = x87Unpack(b, &w) == kX87Nan;
    if (!bNan) return x87Quiet(out, a);
    if (!aNan) return x87Quiet(out, b);
    bool aQuiet = a->significand & kQuiet, bQuiet = b->significand & kQuiet;
    if (aQuiet != bQuiet) return x87Quiet(out, aQuiet ? a : b);
    uint64_t am = a->significand | kQuiet, bm = b->significand | kQuiet;
    if (am != bm) return x87Quiet(out, am > bm ? a : b);
    if ((a->signExp ^ b->signExp) & 0x8000) return x87Quiet(out, (a->signExp & 0x8000) ? b : a);
    x87Quiet(out, b);
}

// Precision field 0 means 24 bits, 2 means 53, and other values are taken as 64. The rounding
// field is passed on unchanged as rc.
void x87Control(int* prec, int* rc)
{
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    int pc = (cw >> 8) & 3;
    *prec  = pc == 0 ? 24 : pc == 2 ? 53 : 64;
    *rc    = (cw >> 10) & 3;
}

void x87Arith(X87Reg* out, int op, const X87Reg* a, const X87Reg* b, int prec, int rc)
{
    // Ops 0, 1 and 2 add, subtract and multiply. Other values take the square root of a and leave
    // b unread, so b may be null.
    if (op < 0 || op > 2) return arithSqrt(out, a, prec, rc);
    X87Wide  wa, wb;
    X87Class ca = x87Unpack(a, &wa), cb = x87Unpack(b, &wb);
    if (ca == kX87Bad || cb == kX87Bad) return x87Indefinite(out);
    if (ca == kX87Nan || cb == kX87Nan) return x87PickNan(out, a, b);
    // Subtraction is addition with b's sign flipped. This comes after the NaN cases, so a NaN
    // keeps its own sign.
    if (op == 1) wb.sign ^= 1;
    if (op == 2) {
        int sign = wa.sign ^ wb.sign;
        if ((ca == kX87Inf && cb == kX87Zero) || (ca == kX87Zero && cb == kX87Inf)) return x87Indefinite(out);
        if (ca == kX87Inf || cb == kX87Inf) return setReg(out, sign, 0x7FFF, kTop);
        if (ca == kX87Zero || cb == kX87Zero) return setReg(out, sign, 0, 0);
        // Two significands with the top bit set multiply to at least 2^126, so one shift at most
        // normalises the product. For 1 x 1, p is 2^126, lz is 1 and the exponent 0 + 0 + 1 - 1 =
        // 0. The 128 bits hold the product exactly, hence no sticky.
        x87w::u128 p  = (x87w::u128)wa.hi * wb.hi;
        int        lz = (uint64_t)(p >> 127) ? 0 : 1;
        p <<= lz;
        X87Wide r{ (uint64_t)(p >> 64), (uint64_t)p, wa.exponent + wb.exponent + 1 - lz, sign };
        return x87Pack(out, r, false, prec, rc);
    }
    if (ca == kX87Inf && cb == kX87Inf && wa.sign != wb.sign) return x87Indefinite(out);
    if (ca == kX87Inf) return setReg(out, wa.sign, 0x7FFF, kTop);
    if (cb == kX87Inf) return setReg(out, wb.sign, 0x7FFF, kTop);
    // Zeros of unlike sign add up to +0, or to -0 when rounding down; the exact cancellation below
    // follows the same rule.
    if (ca == kX87Zero && cb == kX87Zero) return setReg(out, wa.sign == wb.sign ? wa.sign : rc == 1, 0, 0);
    bool    sticky;
    X87Wide s = x87w::add(wa, wb, &sticky);
    if (x87w::isZero(s) && !sticky) return setReg(out, rc == 1, 0, 0);
    x87Pack(out, s, sticky, prec, rc);
}

void vslX87SoftLoadDouble(X87Reg* out, double value) { loadDouble(out, value); }

double vslX87SoftStoreDouble(const X87Reg* reg)
{
    // A store uses the rounding mode alone; the target format sets the precision.
    int prec, rc;
    x87Control(&prec, &rc);
    return storeDouble(reg, rc);
}

float vslX87SoftStoreFloat(const X87Reg* reg)
{
    int prec, rc;
    x87Control(&prec, &rc);
    return storeFloat(reg, rc);
}

void vslX87SoftArith(X87Reg* out, int op, const X87Reg* a, const X87Reg* b)
{
    int prec, rc;
    x87Control(&prec, &rc);
    x87Arith(out, op, a, b, prec, rc);
}

// The short sequences, each step as the x87 runs it under the control word.

namespace {

// Holds the control word's settings, so the arithmetic steps and stores of a sequence agree.
struct Ctl {
    int prec, rc;
    Ctl() { x87Control(&prec, &rc); }
};

X87Reg one()
{
    X87Reg r;
    setReg(&r, 0, kBias, kTop);
    return r;
}

// √((1 + x)·(1 − x))
X87Reg rootOneMinusSquare(const X87Reg& x, const Ctl& c)
{
    // The sum, difference, product and root are each rounded, so rewriting this as 1 - x·x could
    // change the last bits. With x beyond ±1 the product is negative and the root becomes the
    // indefinite NaN.
    X87Reg o = one(), p, m, q;
    x87Arith(&p, 0, &o, &x, c.prec, c.rc);
    x87Arith(&m, 1, &o, &x, c.prec, c.rc);
    x87Arith(&q, 2, &p, &m, c.prec, c.rc);
    x87Arith(&q, 3, &q, nullptr, c.prec, c.rc);
    return q;
}

}  // namespace

double vslX87SoftFsin(double x)
{
    X87Reg r;
    loadDouble(&r, x);
    vslX87SoftFsinReg(&r, &r);
    return vslX87SoftStoreDouble(&r);
}

double vslX87SoftFcos(double x)
{
    X87Reg r;
    loadDouble(&r, x);
    vslX87SoftFcosReg(&r, &r);
    return vslX87SoftStoreDouble(&r);
}

float vslX87SoftSinScaled(int n, float s)
{
    Ctl    c;
    X87Reg a, b;
    loadInt(&a, n);
    // Loaded as an arithmetic operand, so a signalling NaN stays signalling until x87Arith picks
    // the result.
    loadFloat(&b, s, kOperandKeeps);
    x87Arith(&a, 2, &a, &b, c.prec, c.rc);
    vslX87SoftFsinReg(&a, &a);
    return storeFloat(&a, c.rc);
}

double vslX87SoftCosScaled(int n, double s)
{
    Ctl    c;
    X87Reg a, b;
    loadInt(&a, n);
    loadDouble(&b, s, kOperandKeeps);
    x87Arith(&a, 2, &a, &b, c.prec, c.rc);
    vslX87SoftFcosReg(&a, &a);
    return storeDouble(&a, c.rc);
}

double vslX87SoftAsinScaled(int n, double s, float k)
{
    Ctl    c;
    X87Reg x, b, a;
    loadInt(&x, n);
    loadDouble(&b, s, kOperandKeeps);
    x87Arith(&x, 2, &x, &b, c.prec, c.rc);
    X87Reg q = rootOneMinusSquare(x, c);
    // The arctangent of x over the root is the arcsine of x. vslX87SoftAngleOfCosine swaps the two
    // arguments and so gets the arccosine.
    x87Fpatan(&a, &x, &q);
    loadFloat(&b, k, kOperandKeeps);
    x87Arith(&a, 2, &a, &b, c.prec, c.rc);
    return storeDouble(&a, c.rc);
}

float vslX87SoftAngleOfCosine(double cosine)
{
    Ctl    c;
    X87Reg x, a;
    loadDouble(&x, cosine);
    X87Reg q = rootOneMinusSquare(x, c);
    x87Fpatan(&a, &q, &x);
    return storeFloat(&a, c.rc);
}

double vslX87SoftAtanScaled(int n, double s, float k)
{
    Ctl    c;
    X87Reg y, b, a, o = one();
    loadInt(&y, n);
    loadDouble(&b, s, kOperandKeeps);
    x87Arith(&y, 2, &y, &b, c.prec, c.rc);
    x87Fpatan(&a, &y, &o);
    loadFloat(&b, k, kOperandKeeps);
    x87Arith(&a, 2, &a, &b, c.prec, c.rc);
    return storeDouble(&a, c.rc);
}

float vslX87SoftTanFloat(float x)
{
    Ctl    c;
    X87Reg r;
    loadFloat(&r, x);
    vslX87SoftFptanReg(&r, &r);
    return storeFloat(&r, c.rc);
}

double vslX87SoftHalfPiScaled(int negative, float x)
{
    Ctl    c;
    X87Reg h, b;
    // Any nonzero negative flips the sign; the magnitude stays the same.
    setReg(&h, negative != 0, kBias, 0xC90FDAA22168C235ull);
    loadFloat(&b, x, kOperandKeeps);
    x87Arith(&h, 2, &h, &b, c.prec, c.rc);
    return storeDouble(&h, c.rc);
}

void vslX87SoftRotate(float* xOut, float* yOut, float c, float s, const float* x, const float* y)
{
    // Computes x·c - y·s and x·s + y·c. With c 0 and s 1 the point (1, 0) becomes (0, 1). Both
    // results are finished before either is written, so the outputs may be the inputs.
    Ctl    ctl;
    X87Reg rx, ry, rc, rs, p, q, u, v;
    loadFloat(&rx, *x);
    loadFloat(&ry, *y);
    loadFloat(&rc, c, kOperandKeeps);
    loadFloat(&rs, s, kOperandKeeps);
    x87Arith(&p, 2, &rx, &rc, ctl.prec, ctl.rc);
    x87Arith(&q, 2, &ry, &rs, ctl.prec, ctl.rc);
    x87Arith(&u, 1, &p, &q, ctl.prec, ctl.rc);
    x87Arith(&p, 2, &rx, &rs, ctl.prec, ctl.rc);
    x87Arith(&q, 2, &ry, &rc, ctl.prec, ctl.rc);
    x87Arith(&v, 0, &p, &q, ctl.prec, ctl.rc);
    *xOut = storeFloat(&u, ctl.rc);
    *yOut = storeFloat(&v, ctl.rc);
}

void vslX87SoftMatrixMultiply(float* out, const float* a, const float* b)
{
    Ctl   c;
    // Collects the whole product first, so out may be the same matrix as a or b.
    float result[4][3];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            X87Reg x, y, t0, t1, t2;
            loadFloat(&x, a[i * 4 + 0]);
            loadFloat(&y, b[0 * 4 + j], kOperandKeeps);
            x87Arith(&t0, 2, &x, &y, c.prec, c.rc);
            // The last row also adds b's last row, as if a's fourth column were 0, 0, 0, 1. It
            // joins the first product before the other two are added, an order that affects
            // rounding.
            if (i == 3) {
                loadFloat(&y, b[3 * 4 + j], kOperandKeeps);
                x87Arith(&t0, 0, &t0, &y, c.prec, c.rc);
            }
            loadFloat(&x, a[i * 4 + 1]);
            loadFloat(&y, b[1 * 4 + j], kOperandKeeps);
            x87Arith(&t1, 2, &x, &y, c.prec, c.rc);
            loadFloat(&x, a[i * 4 + 2]);
            loadFloat(&y, b[2 * 4 + j], kOperandKeeps);
            x87Arith(&t2, 2, &x, &y, c.prec, c.rc);
            // The second and third products are summed first and then added to the first; the
            // element is cut to float just once, at the store.
            x87Arith(&t1, 0, &t1, &t2, c.prec, c.rc);
            x87Arith(&t0, 0, &t0, &t1, c.prec, c.rc);
            result[i][j] = storeFloat(&t0, c.rc);
        }
    }
    // Rows are four floats apart, but three columns are written; out's fourth column keeps what it
    // held.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) out[i * 4 + j] = result[i][j];
}
