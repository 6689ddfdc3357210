#pragma once
// Internals shared by the soft-float unit's two modules (arithmetic and
// transcendentals); nothing outside them includes this.
#include <cstdint>

#include "platform/vslx87soft.h"

// value = (hi:lo) x 2^(exponent - 127), normalised with bit 63 of hi set; zero when hi and lo are.
struct X87Wide {
    uint64_t hi, lo;
    int32_t  exponent;
    int32_t  sign;
};

enum X87Class { kX87Zero, kX87Finite, kX87Inf, kX87Nan, kX87Bad };

X87Class x87Unpack(const X87Reg* r, X87Wide* w);  // denormals normalised; sign set for every class
// One rounding to prec bits under rc, extended exponent range, denormals and overflow handled.
// A zero v (no sticky) gives a zero of v's sign.
void     x87Pack(X87Reg* out, const X87Wide& v, bool sticky, int prec, int rc);
void     x87Indefinite(X87Reg* out);
void     x87Quiet(X87Reg* out, const X87Reg* nan);
void     x87PickNan(X87Reg* out, const X87Reg* a, const X87Reg* b);  // at least one is a NaN
void     x87Control(int* prec, int* rc);                              // from this thread's FNSTCW
void     x87Arith(X87Reg* out, int op, const X87Reg* a, const X87Reg* b, int prec, int rc);
void     x87Fpatan(X87Reg* out, const X87Reg* y, const X87Reg* x);

namespace x87w {

using u128 = unsigned __int128;

constexpr int clz64(uint64_t v) { return v ? __builtin_clzll(v) : 64; }

constexpr bool isZero(const X87Wide& a) { return (a.hi | a.lo) == 0; }

constexpr X87Wide fromInt(uint64_t v)
{
    int lz = clz64(v);
    return X87Wide{ v << lz, 0, 63 - lz, 0 };
}

constexpr X87Wide neg(X87Wide a)
{
    a.sign ^= 1;
    return a;
}

// |a| < |b|
constexpr bool magLess(const X87Wide& a, const X87Wide& b)
{
    if (isZero(a)) return !isZero(b);
    if (isZero(b)) return false;
    if (a.exponent != b.exponent) return a.exponent < b.exponent;
    if (a.hi != b.hi) return a.hi < b.hi;
    return a.lo < b.lo;
}

// 256-bit helpers, w[3] most significant.
struct U256 { uint64_t w[4]; };

constexpr U256 shr256(U256 v, int n, bool* sticky)
{
    if (n <= 0) return v;
    if (n >= 256) {
        *sticky = *sticky || (v.w[0] | v.w[1] | v.w[2] | v.w[3]);
        return U256{ { 0, 0, 0, 0 } };
    }
    int limbs = n / 64, bits = n % 64;
    for (int i = 0; i < limbs; ++i) *sticky = *sticky || v.w[i];
    if (bits && (v.w[limbs] << (64 - bits))) *sticky = true;
    U256 r{ { 0, 0, 0, 0 } };
    for (int i = 0; i + limbs < 4; ++i) {
        uint64_t lo = v.w[i + limbs], hi = i + limbs + 1 < 4 ? v.w[i + limbs + 1] : 0;
        r.w[i] = bits ? (lo >> bits) | (hi << (64 - bits)) : lo;
    }
    return r;
}

constexpr U256 shl256(U256 v, int n)
{
    if (n <= 0) return v;
    int limbs = n / 64, bits = n % 64;
    U256 r{ { 0, 0, 0, 0 } };
    for (int i = 3; i - limbs >= 0; --i) {
        uint64_t hi = v.w[i - limbs], lo = i - limbs - 1 >= 0 ? v.w[i - limbs - 1] : 0;
        r.w[i] = bits ? (hi << bits) | (lo >> (64 - bits)) : hi;
    }
    return r;
}

constexpr int clz256(const U256& v)
{
    for (int i = 3; i >= 0; --i)
        if (v.w[i]) return (3 - i) * 64 + clz64(v.w[i]);
    return 256;
}

constexpr bool ge256(const U256& a, const U256& b)
{
    for (int i = 3; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] > b.w[i];
    return true;
}

constexpr U256 add256(const U256& a, const U256& b)
{
    U256 r{ { 0, 0, 0, 0 } };
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        u128 s = (u128)a.w[i] + b.w[i] + carry;
        r.w[i] = (uint64_t)s;
        carry = (uint64_t)(s >> 64);
    }
    return r;
}

constexpr U256 sub256(const U256& a, const U256& b, uint64_t borrowIn = 0)
{
    U256 r{ { 0, 0, 0, 0 } };
    uint64_t borrow = borrowIn;
    for (int i = 0; i < 4; ++i) {
        u128 d = (u128)a.w[i] - b.w[i] - borrow;
        r.w[i] = (uint64_t)d;
        borrow = (uint64_t)(d >> 64) ? 1 : 0;
    }
    return r;
}

// The exact sum with everything below 128 bits folded into *sticky.
constexpr X87Wide add(const X87Wide& a0, const X87Wide& b0, bool* sticky)
{
    *sticky = false;
    if (isZero(a0)) return b0;
    if (isZero(b0)) return a0;
    const X87Wide* a = &a0;
    const X87Wide* b = &b0;
    if (magLess(*a, *b)) {
        a = &b0;
        b = &a0;
    }
    // both placed one bit below the top, leaving room for a carry
    U256 A{ { 0, a->lo << 63, (a->hi << 63) | (a->lo >> 1), a->hi >> 1 } };
    U256 B{ { 0, b->lo << 63, (b->hi << 63) | (b->lo >> 1), b->hi >> 1 } };
    bool lost = false;
    B = shr256(B, a->exponent - b->exponent, &lost);
    U256 S = a->sign == b->sign ? add256(A, B) : sub256(A, B, lost ? 1 : 0);
    int lz = clz256(S);
    if (lz == 256) return X87Wide{ 0, 0, 0, a->sign };
    S = shl256(S, lz);
    *sticky = lost || S.w[1] || S.w[0];
    return X87Wide{ S.w[3], S.w[2], a->exponent + 1 - lz, a->sign };
}

constexpr X87Wide add(const X87Wide& a, const X87Wide& b)
{
    bool sticky = false;
    return add(a, b, &sticky);
}

constexpr X87Wide sub(const X87Wide& a, const X87Wide& b) { return add(a, neg(b)); }

// Product truncated to 128 bits.
constexpr X87Wide mul(const X87Wide& a, const X87Wide& b)
{
    int sign = a.sign ^ b.sign;
    if (isZero(a) || isZero(b)) return X87Wide{ 0, 0, 0, sign };
    u128 ll = (u128)a.lo * b.lo, lh = (u128)a.lo * b.hi, hl = (u128)a.hi * b.lo, hh = (u128)a.hi * b.hi;
    U256 p{ { (uint64_t)ll, (uint64_t)(ll >> 64), (uint64_t)hh, (uint64_t)(hh >> 64) } };
    p = add256(p, U256{ { 0, (uint64_t)lh, (uint64_t)(lh >> 64), 0 } });
    p = add256(p, U256{ { 0, (uint64_t)hl, (uint64_t)(hl >> 64), 0 } });
    int lz = clz256(p);
    p = shl256(p, lz);
    return X87Wide{ p.w[3], p.w[2], a.exponent + b.exponent + 1 - lz, sign };
}

// Quotient truncated to 128 bits; *sticky when the remainder is not zero.
constexpr X87Wide div(const X87Wide& a, const X87Wide& b, bool* sticky)
{
    int sign = a.sign ^ b.sign;
    *sticky = false;
    if (isZero(a)) return X87Wide{ 0, 0, 0, sign };
    u128 n = ((u128)a.hi << 64) | a.lo, d = ((u128)b.hi << 64) | b.lo;
    int  e = a.exponent - b.exponent;
    bool top = false;
    if (n < d) {
        --e;
        top = (uint64_t)(n >> 127);
        n <<= 1;
    }
    u128 q = 0;
    for (int i = 0; i < 128; ++i) {
        q <<= 1;
        if (top || n >= d) {
            n -= d;
            q |= 1;
        }
        top = (uint64_t)(n >> 127);
        n <<= 1;
    }
    *sticky = n != 0 || top;
    return X87Wide{ (uint64_t)(q >> 64), (uint64_t)q, e, sign };
}

constexpr X87Wide div(const X87Wide& a, const X87Wide& b)
{
    bool sticky = false;
    return div(a, b, &sticky);
}

}  // namespace x87w
