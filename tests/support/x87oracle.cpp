/*
 * Runs real x87 instructions through inline assembly to give reference results. Functions that
 * take a control word install it through X87CwScope, which puts the old one back on return.
 * Operands and results pass through memory: an X87Reg result keeps the full register format, while
 * a float or double result is rounded by the final store. The longer formulas stay on the register
 * stack from start to end, so their intermediate values are never narrowed to float or double in
 * memory.
 */
#include "support/x87oracle.h"

#include <cstring>

// Every block leaves the x87 stack as it found it (empty), as the ABI wants.

uint16_t x87OracleCw(int prec, int rc)
{
    // The precision field sits at bit 8 and the rounding field at bit 10. Prec 53 with rc 0 gives
    // 0x027F, and with rc 3 gives 0x0E7F. Any prec other than 24 or 53 selects 64 bits.
    int pc = prec == 24 ? 0 : prec == 53 ? 2 : 3;
    return (uint16_t)(0x007F | (pc << 8) | ((rc & 3) << 10));
}

X87CwScope::X87CwScope(uint16_t cw)
{
    __asm__ volatile("fnstcw %0" : "=m"(old_));
    // The flags are cleared before the load because a flag left by earlier work would trap once
    // the new word unmasked it.
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw));
}

// Flags raised inside the scope are cleared too, so the caller cannot inspect them afterwards.
X87CwScope::~X87CwScope() { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(old_)); }

namespace {
// fstpt writes ten bytes, so the struct is zeroed first to give any padding after them a fixed
// value.
X87Reg cleared()
{
    X87Reg r;
    std::memset(&r, 0, sizeof r);
    return r;
}
}  // namespace

// Op 0 adds, 1 subtracts and 2 multiplies; any other value takes the square root of a and ignores
// b. b is loaded first so that a ends up on top and the subtraction gives a - b. The result waits
// in a local, so out may point to an operand.
void x87OracleArith(X87Reg* out, int op, const X87Reg* a, const X87Reg* b, uint16_t cw)
{
    X87CwScope scope(cw);
    X87Reg     r = cleared();
    switch (op) {
    case 0:
        __asm__ volatile("fldt %2\n\tfldt %1\n\tfadd %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)"
                         : "=m"(r) : "m"(*a), "m"(*b));
        break;
    case 1:
        __asm__ volatile("fldt %2\n\tfldt %1\n\tfsub %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)"
                         : "=m"(r) : "m"(*a), "m"(*b));
        break;
    case 2:
        __asm__ volatile("fldt %2\n\tfldt %1\n\tfmul %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)"
                         : "=m"(r) : "m"(*a), "m"(*b));
        break;
    default: __asm__ volatile("fldt %1\n\tfsqrt\n\tfstpt %0" : "=m"(r) : "m"(*a)); break;
    }
    *out = r;
}

// Needs no control word: a double fits the register format exactly, so neither the load nor the
// store rounds.
void x87OracleLoadDouble(X87Reg* out, double value)
{
    X87Reg r = cleared();
    __asm__ volatile("fldl %1\n\tfstpt %0" : "=m"(r) : "m"(value));
    *out = r;
}

// The store rounds to the width of a double whatever the precision field says; the rounding field
// of cw picks the direction.
double x87OracleStoreDouble(const X87Reg* reg, uint16_t cw)
{
    X87CwScope scope(cw);
    double     d;
    __asm__ volatile("fldt %1\n\tfstpl %0" : "=m"(d) : "m"(*reg));
    return d;
}

float x87OracleStoreFloat(const X87Reg* reg, uint16_t cw)
{
    X87CwScope scope(cw);
    float      f;
    __asm__ volatile("fldt %1\n\tfstps %0" : "=m"(f) : "m"(*reg));
    return f;
}

// FSIN leaves its operand in place when the magnitude is 2^63 or more, so out then receives x
// itself. FCOS below does the same.
void x87OracleFsin(X87Reg* out, const X87Reg* x, uint16_t cw)
{
    X87CwScope scope(cw);
    X87Reg     r = cleared();
    __asm__ volatile("fldt %1\n\tfsin\n\tfstpt %0" : "=m"(r) : "m"(*x));
    *out = r;
}

void x87OracleFcos(X87Reg* out, const X87Reg* x, uint16_t cw)
{
    X87CwScope scope(cw);
    X87Reg     r = cleared();
    __asm__ volatile("fldt %1\n\tfcos\n\tfstpt %0" : "=m"(r) : "m"(*x));
    *out = r;
}

void x87OracleFptan(X87Reg* out, const X87Reg* x, uint16_t cw)
{
    X87CwScope scope(cw);
    X87Reg     r = cleared();
    // out of range FPTAN pushes nothing, and the store then reads an empty register
    __asm__ volatile("fldt %1\n\tfptan\n\tfstp %%st(0)\n\tfstpt %0" : "=m"(r) : "m"(*x));
    *out = r;
}

// y goes in first and x on top, because FPATAN takes the angle of st(1) over st(0) and uses both
// signs to find the quadrant.
void x87OracleFpatan(X87Reg* out, const X87Reg* y, const X87Reg* x, uint16_t cw)
{
    X87CwScope scope(cw);
    X87Reg     r = cleared();
    __asm__ volatile("fldt %1\n\tfldt %2\n\tfpatan\n\tfstpt %0" : "=m"(r) : "m"(*y), "m"(*x));
    *out = r;
}

float x87OracleSinScaled(int n, float s, uint16_t cw)
{
    X87CwScope scope(cw);
    float      f;
    __asm__ volatile("fildl %1\n\tfmuls %2\n\tfsin\n\tfstps %0" : "=m"(f) : "m"(n), "m"(s));
    return f;
}

double x87OracleCosScaled(int n, double s, uint16_t cw)
{
    X87CwScope scope(cw);
    double     d;
    __asm__ volatile("fildl %1\n\tfmull %2\n\tfcos\n\tfstpl %0" : "=m"(d) : "m"(n), "m"(s));
    return d;
}

// With v = n * s, this gets the arcsine as the angle of v over sqrt((1 + v) * (1 - v)), then
// scales it by k. For v = 0.5 the product is 0.75, the root about 0.866 and the angle about
// 0.5236.
double x87OracleAsinScaled(int n, double s, float k, uint16_t cw)
{
    X87CwScope scope(cw);
    double     d;
    __asm__ volatile(
        "fildl %1\n\tfmull %2\n\t"
        "fld1\n\tfadd %%st(1), %%st\n\t"
        "fld1\n\tfsub %%st(2), %%st\n\t"
        "fmulp\n\tfsqrt\n\t"
        "fpatan\n\tfmuls %3\n\tfstpl %0"
        : "=m"(d) : "m"(n), "m"(s), "m"(k));
    return d;
}

// Forms the same root as the arcsine, but fxch swaps the two operands, so the angle is that of the
// root over c. For c = 0.5 this gives about 1.0472.
float x87OracleAngleOfCosine(double c, uint16_t cw)
{
    X87CwScope scope(cw);
    float      f;
    __asm__ volatile(
        "fldl %1\n\t"
        "fld1\n\tfadd %%st(1), %%st\n\t"
        "fld1\n\tfsub %%st(2), %%st\n\t"
        "fmulp\n\tfsqrt\n\t"
        "fxch\n\tfpatan\n\tfstps %0"
        : "=m"(f) : "m"(c));
    return f;
}

double x87OracleAtanScaled(int n, double s, float k, uint16_t cw)
{
    X87CwScope scope(cw);
    double     d;
    __asm__ volatile("fildl %1\n\tfmull %2\n\tfld1\n\tfpatan\n\tfmuls %3\n\tfstpl %0"
                     : "=m"(d) : "m"(n), "m"(s), "m"(k));
    return d;
}

float x87OracleTanFloat(float x, uint16_t cw)
{
    X87CwScope scope(cw);
    float      f;
    __asm__ volatile("flds %1\n\tfptan\n\tfstp %%st(0)\n\tfstps %0" : "=m"(f) : "m"(x));
    return f;
}

double x87OracleHalfPiScaled(int negative, float x, uint16_t cw)
{
    X87Reg h = cleared();
    // With exponent field 0x3FFF the value is the significand divided by 2^63, about 1.5708;
    // 0xBFFF is the same exponent with the sign bit set. fldt loads it without rounding.
    h.significand = 0xC90FDAA22168C235ull;
    h.signExp     = (uint16_t)(negative ? 0xBFFF : 0x3FFF);
    X87CwScope scope(cw);
    double     d;
    __asm__ volatile("fldt %1\n\tfmuls %2\n\tfstpl %0" : "=m"(d) : "m"(h), "m"(x));
    return d;
}

// Computes x * c - y * s and x * s + y * c, so c = 0 and s = 1 turn (1, 0) into (0, 1). Both
// results are held in locals until the end, which lets the outputs overwrite the inputs.
void x87OracleRotate(float* xOut, float* yOut, float c, float s, const float* x, const float* y, uint16_t cw)
{
    X87CwScope scope(cw);
    float      u, v;
    __asm__ volatile(
        "flds %3\n\tfmuls %5\n\t"
        "flds %2\n\tfmuls %4\n\t"
        "fsub %%st(1), %%st\n\tfstps %0\n\tfstp %%st(0)\n\t"
        "flds %2\n\tfmuls %5\n\t"
        "flds %3\n\tfmuls %4\n\t"
        "faddp\n\tfstps %1"
        : "=m"(u), "=m"(v) : "m"(*x), "m"(*y), "m"(c), "m"(s));
    *xOut = u;
    *yOut = v;
}

// Multiplies matrices of four rows, four floats apart, using three columns; the fourth float of
// each output row is left untouched. Row 3 also adds row 3 of b. The separate result array allows
// out to be a or b.
void x87OracleMatrixMultiply(float* out, const float* a, const float* b, uint16_t cw)
{
    X87CwScope scope(cw);
    float      result[12];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            float f;
            // The order of the additions affects rounding: the second and third products are
            // summed first, then added to the first, which in row 3 already includes the
            // translation.
            if (i == 3)
                __asm__ volatile("flds %1\n\tfmuls %4\n\tfadds %7\n\t"
                                 "flds %2\n\tfmuls %5\n\tflds %3\n\tfmuls %6\n\t"
                                 "faddp\n\tfaddp\n\tfstps %0"
                                 : "=m"(f)
                                 : "m"(a[i * 4]), "m"(a[i * 4 + 1]), "m"(a[i * 4 + 2]), "m"(b[j]),
                                   "m"(b[4 + j]), "m"(b[8 + j]), "m"(b[12 + j]));
            else
                __asm__ volatile("flds %1\n\tfmuls %4\n\t"
                                 "flds %2\n\tfmuls %5\n\tflds %3\n\tfmuls %6\n\t"
                                 "faddp\n\tfaddp\n\tfstps %0"
                                 : "=m"(f)
                                 : "m"(a[i * 4]), "m"(a[i * 4 + 1]), "m"(a[i * 4 + 2]), "m"(b[j]),
                                   "m"(b[4 + j]), "m"(b[8 + j]));
            result[i * 3 + j] = f;
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) out[i * 4 + j] = result[i * 3 + j];
}
