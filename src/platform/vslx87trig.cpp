// FSIN, FCOS, FPTAN and FPATAN of the soft-float unit: the x87's argument
// reduction and series evaluated with 128-bit significands, rounded once.
#include "platform/vslx87soft.h"
#include "platform/vslx87wide.h"

using namespace x87w;

namespace {

// Zero makes reduce() work with the 66-bit pi, non-zero with the 128-bit one. It is one plain
// global for the whole process, unlike the per-thread control word, and x87Fpatan does not read
// it.
int gPrecisePi;

constexpr X87Wide kOne{ 1ull << 63, 0, 0, 0 };
constexpr X87Wide kPi{ 0xC90FDAA22168C234ull, 0xC4C6628B80DC1CD1ull, 1, 0 };
constexpr X87Wide kHalfPi{ kPi.hi, kPi.lo, 0, 0 };
constexpr X87Wide kQuarterPi{ kPi.hi, kPi.lo, -1, 0 };
constexpr X87Wide kThreeQuarterPi = add(kHalfPi, kQuarterPi);
constexpr X87Wide kAtanSplit{ 0xD400000000000000ull, 0, -2, 0 };  // 0.4140625, just below tan 22.5°

struct Series {
    X87Wide sinC[18];   // 1/3!, 1/5!, ... 1/37!
    X87Wide cosC[18];   // 1/2!, 1/4!, ... 1/36!
    X87Wide atanC[54];  // 1/1, 1/3, ... 1/107
};

// Each factorial term comes from the one before, divided by i(i - 1): 1/3! is 1/(3·2), then 1/5!
// is that over 5·4 = 20. The signs are left out because the evaluators subtract at every step.
constexpr Series makeSeries()
{
    Series  s{};
    X87Wide c = kOne;
    for (int k = 0; k < 18; ++k) {
        uint64_t i = 2 * k + 3;
        c          = div(c, fromInt(i * (i - 1)));
        s.sinC[k]  = c;
    }
    c = kOne;
    for (int k = 0; k < 18; ++k) {
        uint64_t i = 2 * k + 2;
        c          = div(c, fromInt(i * (i - 1)));
        s.cosC[k]  = c;
    }
    for (int k = 0; k < 54; ++k) s.atanC[k] = div(kOne, fromInt(2 * k + 1));
    return s;
}

constexpr Series kSeries = makeSeries();

// pi/2 in 256-bit fixed point with 128 fraction bits.
constexpr U256 halfPiFixed(bool precise)
{
    if (precise)  // 0xC90FDAA22168C234C4C6628B80DC1CD1 x 2^-127
        return shl256(U256{ { kPi.lo, kPi.hi, 0, 0 } }, 1);
    // 0x3243F6A8885A308D3 x 2^-65
    return shl256(U256{ { 0x243F6A8885A308D3ull, 0x3, 0, 0 } }, 63);
}

// |x| >= 0.5 and < 2^63: r = |x| - q·pi/2 in [-pi/4, pi/4] by long division.
X87Wide reduce(const X87Wide& x, uint64_t* quadrant)
{
    const U256 half = halfPiFixed(gPrecisePi != 0);
    // x = hi x 2^(exponent - 63); exponent in [-1, 62]
    U256     rem = shl256(U256{ { x.hi, 0, 0, 0 } }, x.exponent + 65);
    uint64_t q   = 0;
    // Shift-and-subtract division, one quotient bit a round from bit 63 down. Both numbers have
    // 128 fraction bits, so what is left is exact for the chosen pi.
    for (int i = 63; i >= 0; --i) {
        U256 step = shl256(half, i);
        if (ge256(rem, step)) {
            rem = sub256(rem, step);
            q |= 1ull << i;
        }
    }
    int sign = 0;
    // A remainder of at least pi/4 counts as the next quadrant with a negative r. For x = 3, q is
    // 1 with 1.429 left, which becomes q = 2 and r = -0.1416.
    if (ge256(shl256(rem, 1), half)) {
        ++q;
        rem  = sub256(half, rem);
        sign = 1;
    }
    *quadrant = q & 3;
    int lz    = clz256(rem);
    if (lz == 256) return X87Wide{ 0, 0, 0, sign };
    rem = shl256(rem, lz);
    // value = rem x 2^-128 with its top bit at 255 - lz
    return X87Wide{ rem.w[3], rem.w[2], 127 - lz, sign };
}

// sin r = r + (-r³·tail), the sum exact until its single rounding; a tail more
// than 120 binary orders down only sets r's sticky bit, whichever way it points,
// so a 128-bit r that ends exactly half-way rounds away from zero.
X87Wide sinWide(const X87Wide& r, const X87Wide& r2, bool* sticky)
{
    X87Wide t = kSeries.sinC[17];
    // Horner's rule from the smallest coefficient up; subtracting at each level gives the
    // alternating signs, so t ends as 1/3! - r²/5! + r⁴/7! and so on.
    for (int k = 16; k >= 0; --k) t = sub(kSeries.sinC[k], mul(r2, t));
    X87Wide p = mul(mul(r, r2), t);
    if (!isZero(p) && r.exponent - p.exponent > 120) {
        *sticky = true;
        return r;
    }
    return add(r, neg(p), sticky);
}

X87Wide cosWide(const X87Wide& r2, bool* sticky)
{
    X87Wide t = kSeries.cosC[17];
    for (int k = 16; k >= 0; --k) t = sub(kSeries.cosC[k], mul(r2, t));
    return add(kOne, neg(mul(r2, t)), sticky);
}

X87Wide atanSeries(const X87Wide& u)
{
    X87Wide u2 = mul(u, u);
    X87Wide s  = kSeries.atanC[53];
    // The caller keeps |u| below about 0.4144, where the first term left out, u^108/109, is far
    // under 2^-128.
    for (int k = 52; k >= 0; --k) s = sub(kSeries.atanC[k], mul(u2, s));
    return mul(u, s);
}

enum TrigKind { kSin, kCos, kTan };

void trig(X87Reg* out, const X87Reg* xr, TrigKind kind)
{
    X87Wide  x;
    X87Class c = x87Unpack(xr, &x);
    if (c == kX87Bad || c == kX87Inf) return x87Indefinite(out);
    if (c == kX87Nan) return x87Quiet(out, xr);
    if (c == kX87Zero) {
        if (kind == kCos) return x87Pack(out, kOne, false, 64, 0);
        *out = *xr;
        return;
    }
    if (x.exponent >= 63) {  // the x87 leaves such operands for the caller to reduce
        if (kind == kTan) return x87Indefinite(out);
        *out = *xr;
        return;
    }
    int      xSign = x.sign;
    uint64_t q     = 0;
    X87Wide  r     = x;
    r.sign         = 0;
    // Below 0.5 the operand is already inside pi/4, and reduce() expects an exponent of -1 or
    // more.
    if (x.exponent >= -1) r = reduce(r, &q);
    X87Wide r2     = mul(r, r);
    bool    sticky = false;
    X87Wide v;
    if (kind == kTan) {
        bool    unused;
        X87Wide s = sinWide(r, r2, &unused), co = cosWide(r2, &unused);
        // Tangent repeats every pi, so only the low quadrant bit counts: a quarter turn gives -cos
        // r / sin r.
        v         = (q & 1) ? neg(div(co, s, &sticky)) : div(s, co, &sticky);
        v.sign ^= xSign;
    } else if (kind == kSin) {
        v = (q & 1) ? cosWide(r2, &sticky) : sinWide(r, r2, &sticky);
        // Quadrants 2 and 3 negate the sine and so does a negative x; when both hold they cancel.
        // With x = 3, sin(-0.1416) = -0.1411 is flipped to 0.1411.
        if ((int)((q >> 1) & 1) != xSign) v.sign ^= 1;
    } else {
        v = (q & 1) ? sinWide(r, r2, &sticky) : cosWide(r2, &sticky);
        // cos(r + pi/2) is -sin r and cos(r + pi) is -cos r. The sign of x is ignored because
        // cosine is even.
        if (q == 1 || q == 2) v.sign ^= 1;
    }
    x87Pack(out, v, sticky, 64, 0);
}

void packConst(X87Reg* out, const X87Wide& v, int sign)
{
    X87Wide s = v;
    s.sign    = sign;
    x87Pack(out, s, false, 64, 0);
}

}  // namespace

void vslX87SoftSetReductionPi(int mode) { gPrecisePi = mode; }

void vslX87SoftFsinReg(X87Reg* out, const X87Reg* x) { trig(out, x, kSin); }
void vslX87SoftFcosReg(X87Reg* out, const X87Reg* x) { trig(out, x, kCos); }
void vslX87SoftFptanReg(X87Reg* out, const X87Reg* x) { trig(out, x, kTan); }
void vslX87SoftFpatanReg(X87Reg* out, const X87Reg* y, const X87Reg* x) { x87Fpatan(out, y, x); }

void x87Fpatan(X87Reg* out, const X87Reg* yr, const X87Reg* xr)
{
    X87Wide  y, x;
    X87Class cy = x87Unpack(yr, &y), cx = x87Unpack(xr, &x);
    if (cy == kX87Bad || cx == kX87Bad) return x87Indefinite(out);
    if (cy == kX87Nan || cx == kX87Nan) return x87PickNan(out, yr, xr);
    int ys = y.sign;
    // A zero y is tested before a zero x, so 0/0 gives 0 or pi by the sign of x, even when x is a
    // signed zero.
    if (cy == kX87Zero) {
        if (!x.sign) return packConst(out, X87Wide{ 0, 0, 0, 0 }, ys);
        return packConst(out, kPi, ys);
    }
    if (cx == kX87Zero) return packConst(out, kHalfPi, ys);
    if (cy == kX87Inf && cx == kX87Inf) return packConst(out, x.sign ? kThreeQuarterPi : kQuarterPi, ys);
    if (cy == kX87Inf) return packConst(out, kHalfPi, ys);
    if (cx == kX87Inf) return packConst(out, x.sign ? kPi : X87Wide{ 0, 0, 0, 0 }, ys);
    X87Wide ay = y, ax = x;
    ay.sign = ax.sign = 0;
    bool    steep     = magLess(ax, ay);
    X87Wide t         = steep ? div(ax, ay) : div(ay, ax);
    X87Wide a;
    // From the split up, atan t = pi/4 + atan((t - 1)/(t + 1)) brings the series argument back
    // into range. For y = 1, x = -2: t = 0.5, the argument is -1/3 and a = 0.4636.
    if (magLess(t, kAtanSplit)) a = atanSeries(t);
    else a = add(kQuarterPi, atanSeries(div(sub(t, kOne), add(t, kOne))));
    bool sticky = false;
    // Undo the swap first, then mirror for a negative x; both work on magnitudes, and y's sign
    // goes on last. The example ends as pi - 0.4636 = 2.678.
    if (steep) a = add(kHalfPi, neg(a), &sticky);
    if (x.sign) a = add(kPi, neg(a), &sticky);
    a.sign = ys;
    x87Pack(out, a, sticky, 64, 0);
}
