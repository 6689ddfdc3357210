/*
 * Checks a software x87 (the vslX87Soft calls) against answers taken from the processor (the
 * x87Oracle calls). Seeded generators produce operands, underCw puts a control word in force
 * around the software call, and the oracle takes the same word as an argument. Basic arithmetic,
 * loads and stores must agree in every bit, while results built on trigonometric functions may
 * differ by one unit in the last place. Differences gather in reports that are printed once the
 * loops end, and an expectation on the collected failures then decides the test. The choice of pi
 * for argument reduction is state shared between calls, so a test that sets it to 1 has to put it
 * back to 0.
 */
#include "platform/vslx87soft.h"

#include <gtest/gtest.h>

#include "support/bits.h"
#include "support/splitmix.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <quadmath.h>
#include <string>
#include <vector>

#include "support/x87oracle.h"

namespace {

// Significand widths for the control word. Together with the four rounding modes they give the
// twelve control words that most loops below run through.
const int kPrecisions[] = { 24, 53, 64 };

// Builds a register from its raw parts: bit 15 of signExp is the sign, the low 15 bits are the
// exponent biased by 0x3FFF, and bit 63 of the significand is the explicit integer bit. So
// reg(0x3FFF, 1ull << 63) is 1.0 and reg(0xBFFF, 1ull << 63) is -1.0.
X87Reg reg(uint16_t signExp, uint64_t significand)
{
    X87Reg r;
    std::memset(&r, 0, sizeof r);
    r.significand = significand;
    r.signExp     = signExp;
    return r;
}

// Compares patterns, not values: +0 and -0 differ, and a NaN equals itself only with the same sign
// and payload.
bool same(const X87Reg& a, const X87Reg& b) { return a.significand == b.significand && a.signExp == b.signExp; }

std::string hex(const X87Reg& r)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%016llx", r.signExp, (unsigned long long)r.significand);
    return text;
}



// Copying the bytes reinterprets the pattern without a numeric conversion, so NaN payloads,
// denormals and the sign of zero can be chosen exactly.
double doubleOf(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

float floatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Distance in units of the last place between two values of one format
// (ordinal of sign and magnitude); NaNs count as equal only to the same NaN.
__int128 ordinal(const X87Reg& r)
{
    int      e   = r.signExp & 0x7FFF;
    // One exponent step spans 2^63 significands, so the integer bit is taken off when e is nonzero
    // to make neighbours consecutive: the largest denormal gives 2^63 - 1 and the smallest normal
    // (e = 1, significand 2^63) gives 2^63. The formula presumes that the integer bit is set
    // whenever e is nonzero.
    __int128 mag = (__int128)e * ((__int128)1 << 63) + (e ? r.significand - (1ull << 63) : r.significand);
    // Both zeros map to 0, so their distance is 0 although same() tells them apart.
    return (r.signExp & 0x8000) ? -mag : mag;
}

// The shift drops the integer bit, so an infinity, whose significand is that bit alone, is not
// taken for a NaN.
bool isNan(const X87Reg& r) { return (r.signExp & 0x7FFF) == 0x7FFF && (r.significand << 1) != 0; }

// Two different NaNs, or a NaN against a number, get 1e30. Real distances stay below 2^79, about
// 6e23, so such a mismatch exceeds any tolerance used here.
long double ulps(const X87Reg& a, const X87Reg& b)
{
    if (isNan(a) || isNan(b)) return same(a, b) ? 0 : 1e30L;
    __int128 d = ordinal(a) - ordinal(b);
    return (long double)(d < 0 ? -d : d);
}

long double ulps(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return bitsOf(a) == bitsOf(b) ? 0 : 1e30L;
    // Turns sign and magnitude into a number line on which adjacent doubles are 1 apart, also
    // across zero: the smallest negative denormal becomes -1. Working in long double avoids the
    // overflow that subtracting two int64_t of opposite sign could cause.
    auto ord = [](double d) {
        int64_t i = (int64_t)bitsOf(d);
        return i < 0 ? -(long double)(i & INT64_MAX) : (long double)i;
    };
    return fabsl(ord(a) - ord(b));
}

// Floats need an overload of their own: widened to double, two adjacent normal floats would be
// 2^29 units apart instead of one.
long double ulps(float a, float b)
{
    if (std::isnan(a) || std::isnan(b)) return bitsOf(a) == bitsOf(b) ? 0 : 1e30L;
    auto ord = [](float f) {
        int32_t i = (int32_t)bitsOf(f);
        return i < 0 ? -(long double)(i & INT32_MAX) : (long double)i;
    };
    return fabsl(ord(a) - ord(b));
}

// fixed seeds give the same operands on every run and every library
using Rng = SplitMix;

// Significands that stress rounding: random, runs of ones or zeros at the rounding points.
uint64_t significand(Rng& g)
{
    uint64_t m = g.next();
    switch (g.below(4)) {
    // Cases 0 and 1 set or clear a run of 0 to 63 low bits. The shifts rely on below(64) staying
    // under 64, as a shift by 64 would be undefined.
    case 0: m |= (1ull << g.below(64)) - 1; break;
    case 1: m &= ~((1ull << g.below(64)) - 1); break;
    // Keeps the top 24 bits and fixes the 40 below them. With only bit 39 set the value is an
    // exact tie at 24-bit precision; with all 40 bits set it lies just under the next 24-bit
    // value.
    case 2: m = (m & 0xFFFFFF0000000000ull) | (g.below(2) ? 0x000000FFFFFFFFFFull : 0x0000008000000000ull); break;
    default: break;
    }
    // The result always carries the integer bit; callers that want a denormal or an unnormal shift
    // it out afterwards.
    return m | (1ull << 63);
}

// Draws one class of operand out of twelve cases, so that rare encodings turn up as often as they
// are needed: zeros, infinities, NaNs, denormals and patterns with a wrong integer bit would
// hardly appear among plain random bits.
X87Reg operand(Rng& g)
{
    uint16_t sign = g.below(2) ? 0x8000 : 0;
    switch (g.below(12)) {
    case 0:
    case 1:
    case 2: return reg(sign | (uint16_t)(0x3FFF - 70 + g.below(140)), significand(g));  // ordinary
    case 3: return reg(sign | (uint16_t)(1 + g.below(0x7FFE)), significand(g));          // anywhere
    // Exponent 0 with the integer bit shifted down by 1 to 63 places. As that bit is set before
    // the shift, at least one bit is left and the result is never zero.
    case 4: return reg(sign, significand(g) >> (1 + g.below(63)));                       // denormal
    case 5: return reg(sign | (uint16_t)(0x7FFE - g.below(70)), significand(g));         // huge
    case 6: return reg(sign | (uint16_t)(1 + g.below(70)), significand(g));              // tiny
    case 7: return reg(sign, 0);
    case 8: return reg(sign | 0x7FFF, 1ull << 63);
    case 9: {  // quiet or signalling NaN
        uint64_t m = (g.next() >> 1) | (1ull << 63);
        // Bit 62 is the quiet bit, so clearing it makes the NaN signalling. If no other fraction
        // bit was set, the pattern would now be an infinity, which the next line prevents by
        // setting bit 0.
        if (g.below(2)) m &= ~(1ull << 62);
        if ((m << 1) == 0) m |= 1;
        return reg(sign | 0x7FFF, m);
    }
    case 10: return reg(sign, significand(g));  // pseudo-denormal
    // The shift clears the integer bit while the exponent is kept nonzero; with exponent 0 this
    // would be an ordinary denormal instead.
    default: return reg(sign | (uint16_t)(g.below(2) ? 0x7FFF : 1 + g.below(0x7FFE)), significand(g) >> 1);  // unnormal
    }
}

// A second operand often close to the first, for cancellation and carries.
X87Reg partner(Rng& g, const X87Reg& a)
{
    // Two times in three, and whenever a is an infinity, a NaN or another pattern with the top
    // exponent, the second operand is drawn independently.
    if (g.below(3) != 0 || (a.signExp & 0x7FFF) == 0x7FFF) return operand(g);
    X87Reg b = a;
    if (g.below(2)) b.signExp ^= 0x8000;
    // Moves the exponent by -1 to +2. A result outside 1 to 0x7FFE is not written back, so b then
    // keeps the exponent of a.
    int shift = (int)g.below(4) - 1;
    int e     = (b.signExp & 0x7FFF) + shift;
    if (e >= 1 && e <= 0x7FFE) b.signExp = (uint16_t)((b.signExp & 0x8000) | e);
    // A shift by s leaves the top s bits equal to those of a, so subtracting the two cancels a
    // varying number of leading bits. With s = 63 at most the last bit changes.
    b.significand ^= g.next() >> g.below(64);
    // The exclusive-or may have cleared the integer bit, which a normal number must have.
    if (e != 0) b.significand |= 1ull << 63;
    return b;
}

// The scope object lives until f has returned, so the whole body of f runs under cw. Store results
// inside f or return them; work done after the call is outside the scope.
template <class F>
auto underCw(uint16_t cw, F f)
{
    X87CwScope scope(cw);
    return f();
}

// Collects differences so that each is listed with its operands, not just counted.
struct Report {
    std::vector<std::string> lines;
    void add(const std::string& line) { lines.push_back(line); }
    void print(const char* title) const
    {
        for (const std::string& l : lines) std::printf("%s: %s\n", title, l.c_str());
    }
};

// The index is the op number that both arithmetic calls take, so the order here has to follow
// their numbering.
const char* kOpNames[] = { "add", "sub", "mul", "sqrt" };

// Runs 6000 pairs through twelve control words and four operations, 288,000 comparisons in all,
// and expects identical bits in each.
TEST(VslX87Soft, ArithmeticMatchesProcessorBitForBit)
{
    Rng    g{ 0x5EED0001 };
    Report bad;
    for (int i = 0; i < 6000; ++i) {
        X87Reg a = operand(g), b = partner(g, a);
        // Done after b was drawn, so b keeps the sign it derived from the original a. The other
        // operations see the changed a as well.
        if (i % 4 == 0) a.signExp &= 0x7FFF;  // square roots mostly of positive numbers
        for (int prec : kPrecisions)
            for (int rc = 0; rc < 4; ++rc)
                for (int op = 0; op < 4; ++op) {
                    uint16_t cw = x87OracleCw(prec, rc);
                    X87Reg   soft, cpu;
                    underCw(cw, [&] { vslX87SoftArith(&soft, op, &a, &b); return 0; });
                    x87OracleArith(&cpu, op, &a, &b, cw);
                    if (!same(soft, cpu))
                        bad.add(std::string(kOpNames[op]) + " p" + std::to_string(prec) + " rc" +
                                std::to_string(rc) + " a=" + hex(a) + " b=" + hex(b) + " soft=" + hex(soft) +
                                " cpu=" + hex(cpu));
                }
    }
    bad.print("arith");
    // One expectation after the loops lets every difference be collected and printed first,
    // instead of one failure message for each.
    EXPECT_TRUE(bad.lines.empty()) << bad.lines.size() << " differences";
}

// Which NaN survives: the quiet one, then the larger significand, then the positive one.
TEST(VslX87Soft, NanChoiceMatchesProcessor)
{
    // The quiet patterns have bit 62 set and the signalling ones have it clear; each Big variant
    // has the larger significand of its kind.
    const uint64_t kQ = 0xC000000000000001ull, kQBig = 0xC000000000000002ull, kS = 0x8000000000000001ull,
                   kSBig = 0xA000000000000000ull;
    // Several pairs appear in both orders, since the choice must depend on the two NaNs and not on
    // which operand comes first. The last three set a NaN against an infinity, a finite number and
    // a zero.
    const X87Reg kPairs[][2] = {
        { reg(0x7FFF, kQ), reg(0xFFFF, kQ) },    { reg(0xFFFF, kQ), reg(0x7FFF, kQ) },
        { reg(0xFFFF, kQ), reg(0xFFFF, kQ) },    { reg(0x7FFF, kQ), reg(0xFFFF, kQBig) },
        { reg(0xFFFF, kQBig), reg(0x7FFF, kQ) }, { reg(0x7FFF, kS), reg(0xFFFF, kQ) },
        { reg(0xFFFF, kQ), reg(0x7FFF, kSBig) }, { reg(0x7FFF, kS), reg(0xFFFF, kSBig) },
        { reg(0xFFFF, kS), reg(0x7FFF, kS) },    { reg(0x7FFF, kS), reg(0xFFFF, 1ull << 63) },
        { reg(0x3FFF, 1ull << 63), reg(0xFFFF, kS) }, { reg(0x0000, 0), reg(0x7FFF, kQ) },
    };
    for (const auto& p : kPairs)
        for (int op = 0; op < 3; ++op) {
            X87Reg soft, cpu;
            // Each pair holds a NaN, so the result is a NaN and there is nothing to round; the
            // software call therefore needs no control word scope.
            vslX87SoftArith(&soft, op, &p[0], &p[1]);
            x87OracleArith(&cpu, op, &p[0], &p[1], x87OracleCw(64, 0));
            EXPECT_TRUE(same(soft, cpu)) << kOpNames[op] << " " << hex(p[0]) << " " << hex(p[1]) << ": " << hex(soft)
                                         << ", cpu " << hex(cpu);
            // FPATAN also takes two operands and has to make the same choice between NaNs. Its
            // arguments go in the order y, x.
            vslX87SoftFpatanReg(&soft, &p[0], &p[1]);
            x87OracleFpatan(&cpu, &p[0], &p[1], x87OracleCw(64, 0));
            EXPECT_TRUE(same(soft, cpu)) << "fpatan " << hex(p[0]) << " " << hex(p[1]) << ": " << hex(soft)
                                         << ", cpu " << hex(cpu);
        }
}

TEST(VslX87Soft, LoadsAndStoresMatchProcessorBitForBit)
{
    Rng    g{ 0x5EED0002 };
    Report bad;
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = g.next();
        switch (g.below(4)) {
        // Clearing the exponent field leaves sign and fraction; the next case sets the whole field
        // instead. Plain random bits would hit either extreme about once in 2000 draws.
        case 0: bits &= 0x800FFFFFFFFFFFFFull; break;  // denormals and zeros
        case 1: bits |= 0x7FF0000000000000ull; break;  // infinities and NaNs
        default: break;
        }
        X87Reg soft, cpu;
        // Widening a double to the extended format is exact, so neither side needs a control word
        // here.
        vslX87SoftLoadDouble(&soft, doubleOf(bits));
        x87OracleLoadDouble(&cpu, doubleOf(bits));
        if (!same(soft, cpu)) bad.add("load " + std::to_string(bits) + " soft=" + hex(soft) + " cpu=" + hex(cpu));

        X87Reg r = operand(g);
        // Puts the exponent between -1082 and -963 for double, or -186 and -67 for float. Both
        // ranges begin below the smallest denormal (2^-1074 and 2^-149), so stores that round to a
        // denormal, to zero or up from nothing are all reached.
        if (g.below(3) == 0)  // near the double and float ranges, where stores round and underflow
            r.signExp = (uint16_t)((r.signExp & 0x8000) | ((g.below(2) ? 0x3FFF - 1022 : 0x3FFF - 126) -
                                   60 + g.below(120)));
        // Exponents 1021 to 1024 surround the top of the double range: 1024 overflows, and 1023
        // can still do so when the significand rounds up. It runs after the step above and
        // overrides it.
        if (g.below(3) == 0) r.signExp = (uint16_t)((r.signExp & 0x8000) | (0x3FFF + 1023 - 2 + g.below(4)));
        // Makes operands with an ordinary exponent normal, including the unnormals operand() can
        // return. Exponents 0 and 0x7FFF keep the significand that was drawn.
        if ((r.signExp & 0x7FFF) != 0 && (r.signExp & 0x7FFF) != 0x7FFF) r.significand |= 1ull << 63;
        for (int prec : kPrecisions)
            for (int rc = 0; rc < 4; ++rc) {
                uint16_t cw = x87OracleCw(prec, rc);
                double   sd = underCw(cw, [&] { return vslX87SoftStoreDouble(&r); });
                float    sf = underCw(cw, [&] { return vslX87SoftStoreFloat(&r); });
                double   cd = x87OracleStoreDouble(&r, cw);
                float    cf = x87OracleStoreFloat(&r, cw);
                // Comparing bits rather than values lets NaNs be compared at all and catches a
                // zero of the wrong sign.
                if (bitsOf(sd) != bitsOf(cd) || bitsOf(sf) != bitsOf(cf))
                    bad.add("store rc" + std::to_string(rc) + " " + hex(r));
            }
    }
    bad.print("load/store");
    EXPECT_TRUE(bad.lines.empty()) << bad.lines.size() << " differences";
}

// An extended value from a long double (the same bytes on this ABI).
X87Reg fromLong(long double v)
{
    X87Reg r;
    std::memset(&r, 0, sizeof r);
    // Ten bytes are the whole value, eight of significand followed by two of sign and exponent;
    // the remainder of a long double is padding. This depends on X87Reg having its fields in that
    // order.
    std::memcpy(&r, &v, 10);
    return r;
}

typedef void (*TrigSoft)(X87Reg*, const X87Reg*);
typedef void (*TrigCpu)(X87Reg*, const X87Reg*, uint16_t);
// Pairs a software function with its processor counterpart. A row added to the table below goes
// through both the reduction test and the random test.
struct TrigFn {
    const char* name;
    TrigSoft    soft;
    TrigCpu     cpu;
};
const TrigFn kTrig[] = {
    { "fsin", vslX87SoftFsinReg, x87OracleFsin },
    { "fcos", vslX87SoftFcosReg, x87OracleFcos },
    { "fptan", vslX87SoftFptanReg, x87OracleFptan },
};

// Keeps what is worth reading apart from what fails: listed is printed, while only bad decides the
// test. An answer more than one unit off goes into both, and a single unit under directed rounding
// is merely counted.
struct TrigTally {
    Report listed, bad;
    int    directed = 0;
    void   print(const char* title) const
    {
        listed.print(title);
        std::printf("%s: %d more answers one unit away under directed rounding\n", title, directed);
    }
};

// One evaluation under every control word. The unit rounds these results to
// nearest whatever the control word says, so its answer must not move; the
// processor rounds them by the control word, a unit away at most. Differences
// under rounding to nearest are listed one by one, directed ones counted.
template <class Soft, class Cpu>
void compareUnderAll(const std::string& what, Soft soft, Cpu cpu, TrigTally* t)
{
    // The reference is the software's own answer at 64 bits and rounding to nearest. Each later
    // answer is held against it as well as against the processor, so a dependence on the control
    // word fails even where the processor happens to agree.
    X87Reg ref = underCw(x87OracleCw(64, 0), soft);
    for (int prec : kPrecisions)
        for (int rc = 0; rc < 4; ++rc) {
            uint16_t    cw  = x87OracleCw(prec, rc);
            X87Reg      s   = underCw(cw, soft), c = cpu(cw);
            std::string tag = what + " p" + std::to_string(prec) + " rc" + std::to_string(rc);
            if (!same(s, ref)) t->bad.add(tag + " moved with the control word: " + hex(s) + " vs " + hex(ref));
            if (same(s, c)) continue;
            long double d    = ulps(s, c);
            std::string line = tag + " soft=" + hex(s) + " cpu=" + hex(c) + " ulps=" + std::to_string((double)d);
            // NaN mismatches arrive here with a distance of 1e30 and so count as failures too.
            if (d > 1) t->bad.add(line);
            if (d > 1 || rc == 0) t->listed.add(line);
            else ++t->directed;
        }
}

// Adapts the pair to the two callables compareUnderAll expects: the software one takes no argument
// because the control word is already in force, the processor one receives it. Capturing by
// reference is enough, as both are used only before the call returns.
void compareTrig(const TrigFn& f, const X87Reg& x, TrigTally* t)
{
    compareUnderAll(std::string(f.name) + " x=" + hex(x),
                    [&] {
                        X87Reg r;
                        f.soft(&r, &x);
                        return r;
                    },
                    [&](uint16_t cw) {
                        X87Reg r;
                        f.cpu(&r, &x, cw);
                        return r;
                    },
                    t);
}

void comparePatan(const X87Reg& y, const X87Reg& x, TrigTally* t)
{
    compareUnderAll("fpatan y=" + hex(y) + " x=" + hex(x),
                    [&] {
                        X87Reg r;
                        vslX87SoftFpatanReg(&r, &y, &x);
                        return r;
                    },
                    [&](uint16_t cw) {
                        X87Reg r;
                        x87OracleFpatan(&r, &y, &x, cw);
                        return r;
                    },
                    t);
}

// Arguments where the reduction with the x87's own pi decides the answer:
// multiples of pi/2 up to 2^62 and their neighbours, and large powers of two.
std::vector<X87Reg> reductionCases()
{
    std::vector<X87Reg> xs;
    const long double   halfPi = 1.57079632679489661923132169163975144L;
    Rng                 g{ 0x5EED0003 };
    for (int k = 0; k < 63; ++k) {
        // Gives a random integer from 2^k up to 2^(k+1) - 1 by keeping the top k bits of the draw,
        // for example 1024 to 2047 for k = 10. For k = 0 the shift would be 64, which is
        // undefined, so it is capped at 63 and m becomes 1 or 2.
        long double m = ldexpl(1.0L, k) + (long double)(g.next() >> (64 - k > 63 ? 63 : 64 - k));
        for (long double mult : { ldexpl(1.0L, k), m, (long double)(k + 1), (long double)(3 * k + 1) }) {
            X87Reg c = fromLong(mult * halfPi);
            for (int d = -2; d <= 2; ++d) {
                X87Reg n = c;
                // The casts make a negative d wrap, so that adding it steps the significand down.
                // Setting the integer bit afterwards keeps a carry or borrow across bit 63 from
                // leaving an unnormal.
                n.significand += (uint64_t)(int64_t)d;
                n.significand |= 1ull << 63;
                xs.push_back(n);
                // Flips the sign only after the first push, so each neighbour is tested with both
                // signs.
                n.signExp ^= 0x8000;
                xs.push_back(n);
            }
        }
        // The two ends of one binade: 2^k and the largest value below 2^(k+1).
        xs.push_back(reg((uint16_t)(0x3FFF + k), 1ull << 63));
        xs.push_back(reg((uint16_t)(0x3FFF + k), ~0ull));
    }
    xs.push_back(reg(0x3FFF + 63, 1ull << 63));  // 2^63: left for the caller
    xs.push_back(fromLong((long double)M_PI));
    return xs;
}

TEST(VslX87Soft, PartCasesMatchTheProcessor)
{
    X87CwScope nearest(x87OracleCw(53, 0));
    // FSIN of 2^63 leaves it; of pi as a double the 66-bit reduction gives the x87's tiny value
    EXPECT_EQ(vslX87SoftFsin(0x1p63), 0x1p63);
    double sinPi = vslX87SoftFsin(M_PI), cpuSinPi;
    {
        X87Reg x = fromLong((long double)M_PI), r;
        x87OracleFsin(&r, &x, x87OracleCw(53, 0));
        // The processor's extended result is rounded to double by a store under the same control
        // word, which makes it comparable with the software call that returns a double.
        cpuSinPi = x87OracleStoreDouble(&r, x87OracleCw(53, 0));
    }
    EXPECT_EQ(bitsOf(sinPi), bitsOf(cpuSinPi));
    // This tolerance admits the result of either pi; the comparison of bits after the switch is
    // what tells them apart.
    EXPECT_NEAR(sinPi, 1.2246e-16, 1e-20);
    // The setting persists across calls until it is changed. It has to return to 0 before anything
    // else is compared with the processor, whose reduction uses its own shorter pi.
    vslX87SoftSetReductionPi(1);
    double precise = vslX87SoftFsin(M_PI);
    vslX87SoftSetReductionPi(0);
    EXPECT_NE(bitsOf(precise), bitsOf(sinPi));
    EXPECT_LE(ulps(precise, 1.2246467991473532e-16), 1);  // pi - double(pi), nearly exact
    EXPECT_EQ(bitsOf(vslX87SoftFsin(M_PI)), bitsOf(sinPi));  // the switch stays as last set

    EXPECT_EQ(bitsOf(vslX87SoftFcos(0.0)), bitsOf(1.0));
    EXPECT_EQ(bitsOf(vslX87SoftFcos(-0.0)), bitsOf(1.0));
    EXPECT_TRUE(std::isnan(vslX87SoftFcos(INFINITY)));

    struct PatanCase { X87Reg y, x; uint16_t signExp; uint64_t significand; };
    const PatanCase kPatan[] = {
        { reg(0, 0), reg(0xBFFF, 1ull << 63), 0x4000, 0xC90FDAA22168C235ull },       // +0, -1: +pi
        { reg(0x8000, 0), reg(0x8000, 0), 0xC000, 0xC90FDAA22168C235ull },           // -0, -0: -pi
        { reg(0x8000, 0), reg(0, 0), 0x8000, 0 },                                    // -0, +0: -0
        { reg(0x3FFF, 1ull << 63), reg(0, 0), 0x3FFF, 0xC90FDAA22168C235ull },       // 1, 0: pi/2
        { reg(0x7FFF, 1ull << 63), reg(0xFFFF, 1ull << 63), 0x4000, 0x96CBE3F9990E91A8ull },  // 3pi/4
    };
    // The answer is checked against the table and against the processor separately, so a failure
    // shows whether the software or the expected value disagrees with the hardware.
    for (const PatanCase& c : kPatan) {
        X87Reg soft, cpu;
        vslX87SoftFpatanReg(&soft, &c.y, &c.x);
        x87OracleFpatan(&cpu, &c.y, &c.x, x87OracleCw(64, 0));
        EXPECT_TRUE(same(soft, reg(c.signExp, c.significand))) << hex(c.y) << " " << hex(c.x) << " " << hex(soft);
        EXPECT_TRUE(same(soft, cpu)) << hex(c.y) << " " << hex(c.x) << " cpu " << hex(cpu);
    }

    X87Reg one = reg(0x3FFF, 1ull << 63), minusOne = reg(0xBFFF, 1ull << 63), sum;
    // An exact cancellation gives +0 in three modes and -0 when rounding down, which is rc 1.
    for (int rc = 0; rc < 4; ++rc) {
        underCw(x87OracleCw(64, rc), [&] { vslX87SoftArith(&sum, 0, &one, &minusOne); return 0; });
        EXPECT_TRUE(same(sum, reg(rc == 1 ? 0x8000 : 0, 0))) << rc;
    }

    // The largest finite extended value is far beyond the double range. Rounding to nearest (0)
    // and up (2) turns it into infinity, while down (1) and toward zero (3) stop at the largest
    // double.
    X87Reg largest = reg(0x7FFE, ~0ull);
    for (int rc = 0; rc < 4; ++rc) {
        uint16_t cw = x87OracleCw(64, rc);
        double   d  = underCw(cw, [&] { return vslX87SoftStoreDouble(&largest); });
        EXPECT_EQ(bitsOf(d), bitsOf(x87OracleStoreDouble(&largest, cw)));
        EXPECT_EQ(bitsOf(d), rc == 0 || rc == 2 ? bitsOf((double)INFINITY) : bitsOf(0x1.fffffffffffffp1023)) << rc;
    }
}

TEST(VslX87Soft, ReductionArgumentsWithinOneUnitOfProcessor)
{
    TrigTally t;
    for (const X87Reg& x : reductionCases())
        for (const TrigFn& f : kTrig) compareTrig(f, x, &t);
    t.print("reduction");
    EXPECT_TRUE(t.bad.lines.empty()) << t.bad.lines.size() << " differences beyond one unit";
}

TEST(VslX87Soft, TrigWithinOneUnitOfProcessor)
{
    Rng       g{ 0x5EED0004 };
    TrigTally t;
    auto      ranged = [&](int lo, int span) {
        return reg((uint16_t)((g.below(2) ? 0x8000 : 0) | (0x3FFF + lo + (int)g.below(span))), significand(g));
    };
    for (int i = 0; i < 3000; ++i) {
        // Seven draws in eight have exponents from -40 to 62, which keeps them below 2^63, where
        // the processor stops reducing. The eighth brings in the special encodings.
        X87Reg x = g.below(8) ? ranged(-40, 103) : operand(g);
        for (const TrigFn& f : kTrig) compareTrig(f, x, &t);
    }
    for (int i = 0; i < 3000; ++i) {
        X87Reg y = g.below(8) ? ranged(-40, 80) : operand(g);
        X87Reg x = g.below(8) ? ranged(-40, 80) : partner(g, y);
        comparePatan(y, x, &t);
    }
    t.print("trig");
    EXPECT_TRUE(t.bad.lines.empty()) << t.bad.lines.size() << " differences beyond one unit";
}

// Operands where the processor's own answer is a unit off the correctly rounded
// one; the expected values were computed independently at 400 bits.
TEST(VslX87Soft, TrigRoundsCorrectlyWhereTheProcessorSlips)
{
    // y is used by FPATAN alone; the other rows leave it zeroed.
    struct Case {
        const char* fn;
        X87Reg      y, x, want;
    };
    // These values belong to the x87's own pi, so the switch must be at 0: the sine of 128 ends in
    // 9D65 here but in 9D68 in the table for the 128-bit pi.
    const Case kCases[] = {
        { "fsin", {}, reg(0x4006, 0x8000000000000000ull), reg(0x3FFE, 0xB895ED69C9A39D65ull) },
        { "fsin", {}, reg(0x400B, 0x8000000000000000ull), reg(0xBFFE, 0x983A75119B106AC0ull) },
        { "fsin", {}, reg(0x4021, 0xFFFFFFFFFFFFFFFFull), reg(0xBFFE, 0xA4F9632C390A012Bull) },
        { "fcos", {}, reg(0x400B, 0xFFFFFFFFFFFFFFFFull), reg(0x3FFD, 0x95EA1E875964562Full) },
        { "fptan", {}, reg(0x4000, 0x8000000000000000ull), reg(0xC000, 0x8BD7B1704A87C1DAull) },
        { "fptan", {}, reg(0xC00C, 0x91E98961F8CECE2Full), reg(0xC031, 0x97BB2C3890D74C56ull) },  // near 2^14·pi/2
        { "fpatan", reg(0xBFD9, 0xBF03F3AC7E892589ull), reg(0x3FDE, 0xCDCB89A503000000ull),
          reg(0xBFF9, 0xED8C55D61A07C641ull) },
        { "fpatan", reg(0xBFEE, 0x9F7510DB79EFFFFFull), reg(0xC01B, 0xC067218000000000ull),
          reg(0xC000, 0xC90FDAA2216719E1ull) },
        { "fpatan", reg(0x401F, 0x8DC9A7FFFFFFFFFFull), reg(0xBFE9, 0x9A73F59531CFFFFFull),
          reg(0x3FFF, 0xC90FDAA22168C463ull) },
    };
    for (const Case& c : kCases) {
        X87Reg got;
        std::string fn = c.fn;
        if (fn == "fsin") vslX87SoftFsinReg(&got, &c.x);
        if (fn == "fcos") vslX87SoftFcosReg(&got, &c.x);
        if (fn == "fptan") vslX87SoftFptanReg(&got, &c.x);
        if (fn == "fpatan") vslX87SoftFpatanReg(&got, &c.y, &c.x);
        EXPECT_TRUE(same(got, c.want)) << fn << " " << hex(c.x) << ": " << hex(got) << ", want " << hex(c.want);
    }
}

// With the 128-bit pi the reduction gives the true sine and cosine where the
// x87's own pi is visibly off (values computed independently at 400 bits).
TEST(VslX87Soft, PrecisePiGivesTrueValues)
{
    struct Case {
        X87Reg x, sin, cos, tan;
    };
    const Case kCases[] = {
        { reg(0x4012, 0xF424000000000000ull), reg(0xBFFD, 0xB332592B46C33A4Dull), reg(0x3FFE, 0xEFCEFCC836996357ull),
          reg(0xBFFD, 0xBF4BB455B9A60084ull) },  // 1e6
        { reg(0x4006, 0x8000000000000000ull), reg(0x3FFE, 0xB895ED69C9A39D68ull), reg(0xBFFE, 0xB1619EDEAEA15180ull),
          reg(0xBFFF, 0x8532DE6737A45E07ull) },  // 128
    };
    vslX87SoftSetReductionPi(1);
    for (const Case& c : kCases) {
        X87Reg s, co, t;
        vslX87SoftFsinReg(&s, &c.x);
        vslX87SoftFcosReg(&co, &c.x);
        vslX87SoftFptanReg(&t, &c.x);
        EXPECT_TRUE(same(s, c.sin)) << hex(c.x) << " sin " << hex(s);
        EXPECT_TRUE(same(co, c.cos)) << hex(c.x) << " cos " << hex(co);
        EXPECT_TRUE(same(t, c.tan)) << hex(c.x) << " tan " << hex(t);
    }
    X87Reg s;
    // Reached even after a failed EXPECT, which does not leave the function, so the setting does
    // not carry over into later tests.
    vslX87SoftSetReductionPi(0);
    vslX87SoftFsinReg(&s, &kCases[1].x);
    EXPECT_TRUE(same(s, reg(0x3FFE, 0xB895ED69C9A39D65ull))) << hex(s);  // the x87's pi, three units lower
}

// Just below pi/2 and pi the 128-bit reduction leaves an r of 65 bits whose last
// one lies half-way between two 64-bit values; the sine's tail, some 126 binary
// orders further down, only sets r's sticky bit, so the tie rounds away from zero
// (the exact sum r - r^3/6 would round toward it).
TEST(VslX87Soft, TailFarBelowTheReducedArgumentOnlySetsItsStickyBit)
{
    // the reduction's pi/2, 0xC90FDAA22168C234C4C6628B80DC1CD1 x 2^-127, in two exact halves
    const __float128 halfPiHi = ldexpq((__float128)0xC90FDAA22168C234ull, -63);
    // A __float128 has 113 significant bits and cannot hold the 128-bit constant in one piece, but
    // each 64-bit half fits exactly.
    const __float128 halfPiLo = ldexpq((__float128)0xC4C6628B80DC1CD1ull, -127);
    struct Case {
        const char* fn;
        X87Reg      x;
        int         q;  // multiple of pi/2 nearest x
    };
    const Case kCases[] = {
        { "fcos", reg(0x3FFF, 0xC90FDAA22168C233ull), 1 },  // cos x = -sin r
        { "fsin", reg(0x4000, 0xC90FDAA22168C233ull), 2 },  // sin x = -sin r
    };
    vslX87SoftSetReductionPi(1);
    for (const Case& c : kCases) {
        const __float128 x = ldexpq((__float128)c.x.significand, (c.x.signExp & 0x7FFF) - 0x3FFF - 63);
        // The order matters: x and the high half nearly cancel, leaving one unit, and the low half
        // then fits beside it in 65 bits. Adding the halves first would need 128 bits and would
        // round. x lies just below the multiple, so r is negative and both functions return its
        // positive magnitude.
        const __float128 r = fabsq(x - c.q * halfPiHi - c.q * halfPiLo);  // every step exact
        int              e = 0;
        // frexpq returns a fraction from 0.5 up to 1, so scaling by 2^65 makes r a 65-bit integer.
        // An odd one lies exactly between two 64-bit significands.
        const __float128 scaled = ldexpq(frexpq(r, &e), 65);
        ASSERT_EQ(fmodq(scaled, 2), 1) << c.fn << ": r is a tie at 64 bits";
        const uint64_t down = (uint64_t)((scaled - 1) / 2);
        // The lower neighbour here is 0xE2633145C06E0E68, which is even, so a plain tie to even
        // would stop there; only the sticky bit from the tail leads to ...E69. The exponent is e -
        // 1 because frexpq's fraction begins at 0.5 and the register's at 1.
        const X87Reg   want = reg((uint16_t)(0x3FFF + e - 1), down + 1);
        X87Reg         got;
        if (std::string(c.fn) == "fcos") vslX87SoftFcosReg(&got, &c.x);
        else vslX87SoftFsinReg(&got, &c.x);
        EXPECT_TRUE(same(got, want)) << c.fn << " " << hex(c.x) << ": " << hex(got) << ", want " << hex(want);
    }
    vslX87SoftSetReductionPi(0);
}

// Magnitudes run from 2^minExp up to, but not including, 2^(minExp + span): (-3, 3) gives 0.125 to
// just under 1. The biased exponent must stay within 1 to 254, which keeps zeros, denormals,
// infinities and NaNs out.
float randomFloat(Rng& g, int minExp, int span)
{
    uint32_t bits = (g.below(2) ? 0x80000000u : 0) | ((uint32_t)(127 + minExp + (int)g.below(span)) << 23) |
                    (uint32_t)(g.next() & 0x7FFFFF);
    return floatOf(bits);
}

double randomDouble(Rng& g, int minExp, int span)
{
    uint64_t bits = (g.below(2) ? 1ull << 63 : 0) | ((uint64_t)(1023 + minExp + (int)g.below(span)) << 52) |
                    (g.next() & ((1ull << 52) - 1));
    return doubleOf(bits);
}

// Any difference in bits is listed, but only one above maxUlps is a failure. T also selects the
// ulps overload, so the distance is counted in units of the result's own format.
template <class T>
void note(Report* listed, Report* bad, const std::string& what, T soft, T cpu, long double maxUlps)
{
    if (bitsOf(soft) == bitsOf(cpu)) return;
    char text[160];
    std::snprintf(text, sizeof text, " soft=%a cpu=%a ulps=%g", (double)soft, (double)cpu, (double)ulps(soft, cpu));
    listed->add(what + text);
    if (ulps(soft, cpu) > maxUlps) bad->add(what + text);
}

TEST(VslX87Soft, SequencesMatchProcessor)
{
    Rng    g{ 0x5EED0005 };
    Report listed, bad;
    char   what[160];
    for (int i = 0; i < 400; ++i) {
        int    n  = (int)(g.next() % 200001) - 100000;
        float  fs = randomFloat(g, -20, 24);
        double ds = randomDouble(g, -20, 24), small = randomDouble(g, -30, 30) / 1000;
        if (std::fabs(small) > 0.001) small = 1 / (small * 1e6);  // |n·small| stays below 1
        float  k  = randomFloat(g, -4, 12);
        double c  = randomDouble(g, -30, 30);
        if (std::fabs(c) > 1) c = 1 / c;
        float x = randomFloat(g, -30, 60), y = randomFloat(g, -30, 60), co = randomFloat(g, -3, 3),
              si = randomFloat(g, -3, 3);
        float a[16], b[16];
        for (int j = 0; j < 16; ++j) {
            a[j] = randomFloat(g, -10, 20);
            b[j] = randomFloat(g, -10, 20);
        }
        for (int prec : kPrecisions)
            for (int rc = 0; rc < 4; ++rc) {
                uint16_t cw = x87OracleCw(prec, rc);
                std::snprintf(what, sizeof what, "p%d rc%d n=%d fs=%a ds=%a small=%a k=%a c=%a x=%a", prec, rc, n,
                              (double)fs, ds, small, (double)k, c, (double)x);
                std::string w = what;
                X87Reg      arg, cpuSin, cpuCos;
                // The product is rounded to double before it is loaded, just as it is when passed
                // to vslX87SoftFsin and vslX87SoftFcos below; otherwise the two sides would start
                // from different arguments.
                x87OracleLoadDouble(&arg, ds * n);
                x87OracleFsin(&cpuSin, &arg, cw);
                x87OracleFcos(&cpuCos, &arg, cw);
                note(&listed, &bad, "sin " + w, underCw(cw, [&] { return vslX87SoftSinScaled(n, fs); }),
                     x87OracleSinScaled(n, fs, cw), 1);
                note(&listed, &bad, "cos " + w, underCw(cw, [&] { return vslX87SoftCosScaled(n, ds); }),
                     x87OracleCosScaled(n, ds, cw), 1);
                // n % 1000 is at most 999 in size and small is below 1/1000, so their product
                // stays inside the domain of the arcsine.
                note(&listed, &bad, "asin " + w, underCw(cw, [&] { return vslX87SoftAsinScaled(n % 1000, small, k); }),
                     x87OracleAsinScaled(n % 1000, small, k, cw), 1);
                note(&listed, &bad, "acos " + w, underCw(cw, [&] { return vslX87SoftAngleOfCosine(c); }),
                     x87OracleAngleOfCosine(c, cw), 1);
                note(&listed, &bad, "atan " + w, underCw(cw, [&] { return vslX87SoftAtanScaled(n, ds, k); }),
                     x87OracleAtanScaled(n, ds, k, cw), 1);
                note(&listed, &bad, "fsin " + w, underCw(cw, [&] { return vslX87SoftFsin(ds * n); }),
                     x87OracleStoreDouble(&cpuSin, cw), 1);
                note(&listed, &bad, "fcos " + w, underCw(cw, [&] { return vslX87SoftFcos(ds * n); }),
                     x87OracleStoreDouble(&cpuCos, cw), 1);
                note(&listed, &bad, "tan " + w, underCw(cw, [&] { return vslX87SoftTanFloat(x); }),
                     x87OracleTanFloat(x, cw), 1);
                // From here on the tolerance is 0: these sequences use only multiplication and
                // addition, which must match exactly, whereas those above go through a
                // transcendental function and are allowed one unit.
                for (int neg = 0; neg < 2; ++neg)
                    note(&listed, &bad, "halfpi " + w, underCw(cw, [&] { return vslX87SoftHalfPiScaled(neg, x); }),
                         x87OracleHalfPiScaled(neg, x, cw), 0);
                float su, sv, cu, cv;
                underCw(cw, [&] { vslX87SoftRotate(&su, &sv, co, si, &x, &y); return 0; });
                x87OracleRotate(&cu, &cv, co, si, &x, &y, cw);
                note(&listed, &bad, "rotate x " + w, su, cu, 0);
                note(&listed, &bad, "rotate y " + w, sv, cv, 0);
                float sm[16], cm[16];
                // Both results start from the same contents, so an element that a multiply leaves
                // unwritten does not show up as a difference.
                std::memcpy(sm, a, sizeof sm);
                std::memcpy(cm, a, sizeof cm);
                underCw(cw, [&] { vslX87SoftMatrixMultiply(sm, a, b); return 0; });
                x87OracleMatrixMultiply(cm, a, b, cw);
                for (int j = 0; j < 16; ++j) note(&listed, &bad, "matrix " + std::to_string(j) + " " + w, sm[j], cm[j], 0);
            }
    }
    listed.print("sequence");
    EXPECT_TRUE(bad.lines.empty()) << bad.lines.size() << " differences beyond the tolerance";
}

// A signalling NaN read as an instruction's memory operand keeps its signalling
// bit into the NaN choice, so a quiet NaN already on the stack wins over it.
TEST(VslX87Soft, SequenceNanChoiceMatchesTheMemoryOperandForm)
{
    uint16_t   cw = x87OracleCw(64, 0);
    X87CwScope nearest(cw);
    const uint32_t kFloats[] = { 0x3F800000u, 0x7FC00001u, 0x7FA00000u, 0x7F800001u, 0xFFC00000u, 0xFFA00000u,
                                 0x7FFFFFFFu, 0x7F800000u };
    float       su, sv, cu, cv;
    const float one = 1.0f, quietY = floatOf(0x7FC00001u);
    // Only s and y are NaNs here. Had s been made quiet on reading, it would be 0x7FE00000, whose
    // larger significand would beat y's 0x7FC00001; the expected result therefore shows that s was
    // still signalling when the two met.
    vslX87SoftRotate(&su, &sv, 1.0f, floatOf(0x7FA00000u), &one, &quietY);
    EXPECT_EQ(bitsOf(su), 0x7FC00001u) << "the quiet y wins over the signalling s";
    int         mismatches = 0;
    std::string first;
    for (uint32_t c : kFloats)
        for (uint32_t sn : kFloats)
            for (uint32_t x : kFloats)
                for (uint32_t y : kFloats) {
                    const float fx = floatOf(x), fy = floatOf(y);
                    vslX87SoftRotate(&su, &sv, floatOf(c), floatOf(sn), &fx, &fy);
                    x87OracleRotate(&cu, &cv, floatOf(c), floatOf(sn), &fx, &fy, cw);
                    if (bitsOf(su) == bitsOf(cu) && bitsOf(sv) == bitsOf(cv)) continue;
                    // Keeps only the first of up to 4096 mismatches, as a single wrong rule would
                    // repeat in a great many combinations.
                    if (mismatches++ == 0) {
                        char text[160];
                        std::snprintf(text, sizeof text, "c %08x s %08x x %08x y %08x: %08x,%08x, processor %08x,%08x",
                                      c, sn, x, y, bitsOf(su), bitsOf(sv), bitsOf(cu), bitsOf(cv));
                        first = text;
                    }
                }
    EXPECT_EQ(mismatches, 0) << "rotations unlike the processor's, first " << first;

    for (uint32_t p : kFloats)
        for (uint32_t q : kFloats) {
            float a[16] = { 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0 }, b[16];
            // Copied before a receives its NaN, so b contains just the ones placed in it below.
            std::memcpy(b, a, sizeof b);
            a[4] = floatOf(p);  // up.x meets every element of b's right row
            b[1] = floatOf(q);
            b[13] = floatOf(p ^ 0x80000000u);  // a position element added to a product
            float sm[16] = {}, cm[16] = {};
            vslX87SoftMatrixMultiply(sm, a, b);
            x87OracleMatrixMultiply(cm, a, b, cw);
            // The fourth element of each row, 3, 7, 11 and 15, is left out of the comparison.
            for (int j : { 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14 })
                EXPECT_EQ(bitsOf(sm[j]), bitsOf(cm[j])) << std::hex << "matrix " << p << " " << q << " element " << j;
        }

    // The first value is the finite 2^-10, so NaNs in k are also met alone; the others are one
    // quiet and three signalling NaNs.
    const uint64_t kDoubles[] = { 0x3F50000000000000ull, 0x7FF8000000000001ull, 0x7FF4000000000000ull,
                                  0xFFF4000000000000ull, 0x7FF0000000000001ull };
    for (uint64_t sd : kDoubles)
        for (uint32_t k : kFloats) {
            EXPECT_EQ(bitsOf(vslX87SoftAsinScaled(3, doubleOf(sd), floatOf(k))),
                      bitsOf(x87OracleAsinScaled(3, doubleOf(sd), floatOf(k), cw)))
                << std::hex << "asin s " << sd << " k " << k;
            EXPECT_EQ(bitsOf(vslX87SoftAtanScaled(3, doubleOf(sd), floatOf(k))),
                      bitsOf(x87OracleAtanScaled(3, doubleOf(sd), floatOf(k), cw)))
                << std::hex << "atan s " << sd << " k " << k;
        }
}

TEST(VslX87Soft, SequenceSpecialValues)
{
    X87CwScope nearest(x87OracleCw(64, 0));
    uint16_t   cw = x87OracleCw(64, 0);
    // beyond 2^63 FPTAN gives up and the store sees the real indefinite
    EXPECT_EQ(bitsOf(vslX87SoftTanFloat(0x1p70f)), 0xFFC00000u);
    EXPECT_EQ(bitsOf(x87OracleTanFloat(0x1p70f, cw)), 0xFFC00000u);
    for (float v : { INFINITY, -INFINITY, NAN, 0.0f, -0.0f, 0x1p-140f })
        EXPECT_EQ(bitsOf(vslX87SoftTanFloat(v)), bitsOf(x87OracleTanFloat(v, cw))) << v;
    // 2.0 lies outside the domain of an arccosine, so this also compares the bits of the NaN that
    // results.
    for (double c : { 1.0, -1.0, 0.0, 2.0, (double)NAN })
        EXPECT_EQ(bitsOf(vslX87SoftAngleOfCosine(c)), bitsOf(x87OracleAngleOfCosine(c, cw))) << c;
    EXPECT_EQ(bitsOf(vslX87SoftAngleOfCosine(-1.0)), bitsOf((float)M_PI));
    // the result may be the operand itself
    float v[16] = { 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0 }, id[16] = { 1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 0, 0, 0, 7 };
    // The identity has 7 in its fourth column while the expected result still has 0 there, so that
    // column must not reach the product.
    vslX87SoftMatrixMultiply(v, v, id);
    const float want[16] = { 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0 };
    EXPECT_EQ(std::memcmp(v, want, sizeof v), 0);
    float x = 1, y = 0;
    // The new y comes entirely from the old x: if x were overwritten with 0 before y was computed,
    // y would be 0 instead of 1.
    vslX87SoftRotate(&x, &y, 0, 1, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
}

}  // namespace
