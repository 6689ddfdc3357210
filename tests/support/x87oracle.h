#pragma once
// The processor's own x87 running the instructions the soft-float unit models,
// each under a given control word (the previous one is restored afterwards).
#include <cstdint>

#include "platform/vslx87soft.h"

uint16_t x87OracleCw(int prec, int rc);  // prec 24, 53 or 64; rc in the x87 encoding; all exceptions masked

// Sets a control word for the life of the object.
class X87CwScope {
public:
    explicit X87CwScope(uint16_t cw);
    ~X87CwScope();

private:
    uint16_t old_;
};

void   x87OracleArith(X87Reg* out, int op, const X87Reg* a, const X87Reg* b, uint16_t cw);
void   x87OracleLoadDouble(X87Reg* out, double value);
double x87OracleStoreDouble(const X87Reg* reg, uint16_t cw);
float  x87OracleStoreFloat(const X87Reg* reg, uint16_t cw);
void   x87OracleFsin(X87Reg* out, const X87Reg* x, uint16_t cw);
void   x87OracleFcos(X87Reg* out, const X87Reg* x, uint16_t cw);
void   x87OracleFptan(X87Reg* out, const X87Reg* x, uint16_t cw);  // the tangent, 1.0 popped
void   x87OracleFpatan(X87Reg* out, const X87Reg* y, const X87Reg* x, uint16_t cw);

float  x87OracleSinScaled(int n, float s, uint16_t cw);
double x87OracleCosScaled(int n, double s, uint16_t cw);
double x87OracleAsinScaled(int n, double s, float k, uint16_t cw);
float  x87OracleAngleOfCosine(double c, uint16_t cw);
double x87OracleAtanScaled(int n, double s, float k, uint16_t cw);
float  x87OracleTanFloat(float x, uint16_t cw);
double x87OracleHalfPiScaled(int negative, float x, uint16_t cw);
void   x87OracleRotate(float* xOut, float* yOut, float c, float s, const float* x, const float* y, uint16_t cw);
void   x87OracleMatrixMultiply(float* out, const float* a, const float* b, uint16_t cw);
