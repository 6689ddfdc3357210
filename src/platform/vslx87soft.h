#pragma once
#include <cstddef>
#include <cstdint>

// One x87 register value in the processor's own 80-bit layout, padded to 16 bytes
// (the same bytes a long double holds on this ABI).
struct X87Reg {
    uint64_t significand;  // explicit integer bit in bit 63
    uint16_t signExp;      // sign in bit 15, biased exponent below (0x7FFF = infinity or NaN)
    uint8_t  pad[6];
};
static_assert(sizeof(X87Reg) == 16);
static_assert(offsetof(X87Reg, signExp) == 8);

// Entries that take plain numbers (and the arithmetic and the stores) read the
// calling thread's x87 control word for precision and rounding.
void   vslX87SoftSetReductionPi(int mode);  // 0: the x87's 66-bit pi; else a 128-bit pi
void   vslX87SoftLoadDouble(X87Reg* out, double value);
double vslX87SoftStoreDouble(const X87Reg* reg);
float  vslX87SoftStoreFloat(const X87Reg* reg);
void   vslX87SoftArith(X87Reg* out, int op, const X87Reg* a, const X87Reg* b);  // 0 +, 1 -, 2 *, else sqrt a
void   vslX87SoftFsinReg(X87Reg* out, const X87Reg* x);
void   vslX87SoftFcosReg(X87Reg* out, const X87Reg* x);
void   vslX87SoftFptanReg(X87Reg* out, const X87Reg* x);  // the tangent FPTAN leaves in ST(1)
void   vslX87SoftFpatanReg(X87Reg* out, const X87Reg* y, const X87Reg* x);
double vslX87SoftFsin(double x);
double vslX87SoftFcos(double x);
float  vslX87SoftSinScaled(int n, float s);
double vslX87SoftCosScaled(int n, double s);
double vslX87SoftAsinScaled(int n, double s, float k);
float  vslX87SoftAngleOfCosine(double c);
double vslX87SoftAtanScaled(int n, double s, float k);
float  vslX87SoftTanFloat(float x);
double vslX87SoftHalfPiScaled(int negative, float x);
void   vslX87SoftRotate(float* xOut, float* yOut, float c, float s, const float* x, const float* y);
// Matrices of four rows (right, up, at, position) of three floats and a pad word;
// the pads of out are left as they are.
void   vslX87SoftMatrixMultiply(float* out, const float* a, const float* b);
