#pragma once
#include <cstdint>

// The engine's 16-bit angle: 65536 = one full turn.
using QAngle = uint16_t;

struct QVec3 {
    float x, y, z;
};
// Four rows of four floats (x axis, y axis, z axis, position), of which the
// first three words of each row are used; the fourth is never written here.
// Points are row vectors: p' = x*row0 + y*row1 + z*row2 + position.
struct QMatrix {
    float m[4][4];
};
struct QQuat {
    float x, y, z, w;
};
static_assert(sizeof(QVec3) == 12);
static_assert(sizeof(QMatrix) == 64);
static_assert(sizeof(QQuat) == 16);

// The turn-to-radian factors the tables and the half angles are built with,
// each the float rounding of its exact value.
constexpr float kQmathRadiansToAngle = 10430.3779296875f;      // 65536 / 2pi
constexpr float kQmathAngleToRadians = 9.58738019107841e-05f;  // 2pi / 65536

constexpr int kQmathSinEntries  = 10240;  // 8192 a turn plus a quarter turn for the cosine
constexpr int kQmathArcEntries  = 8193;   // x = -1 .. +1 in steps of 1/4096

struct QmathTables {
    float    sine[kQmathSinEntries];
    float*   cosine;  // &sine[2048]
    int16_t  arcsine[kQmathArcEntries];
    int16_t* arcsineMiddle;  // &arcsine[4096], x = 0
    int16_t  arctangent[kQmathArcEntries];
    int16_t* arctangentMiddle;
    uint32_t random;
};
extern QmathTables gQmathTables;

// Every result is bit-exact whatever the caller's x87 control word and SSE
// rounding mode: each entry computes under the default modes and restores the
// caller's afterwards.
int qmathInitialize();
int qmathShutdown();
void qmathInitTables();

double   qmathSin(int32_t a);
double   qmathCos(int32_t a);
double   qmathTan(int32_t a);
QAngle   qmathAsin(float x);
QAngle   qmathAcos(float x);
int32_t  qmathAtan2(float y, float x);  // low 16 bits are the angle
uint32_t qmathRandom();
int32_t  qmathTrunc32(double v);  // toward zero; out of range or NaN gives INT32_MIN, as the x87 stores it

void   qvec3Zero(QVec3* v);
void   qvec3Add(QVec3* d, const QVec3* a, const QVec3* b);
void   qvec3Sub(QVec3* d, const QVec3* a, const QVec3* b);
void   qvec3Scale(QVec3* d, const QVec3* v, float s);
void   qvec3ScaleXYZ(QVec3* d, const QVec3* v, float sx, float sy, float sz);
void   qvec3AddScalar(QVec3* d, const QVec3* v, float s);
void   qvec3SubScalar(QVec3* d, const QVec3* v, float s);
void   qvec3Negate(QVec3* d, const QVec3* v);
double qvec3LengthSq(const QVec3* v);
double qvec3Length(const QVec3* v);
double qvec3NormalizeScaled(QVec3* d, const QVec3* v);  // scales to 0.9999; returns the length
double qvec3Dot(const QVec3* a, const QVec3* b);
void   qvec3Cross(QVec3* d, const QVec3* a, const QVec3* b);
void   qvec3Cross3(QVec3* d, const QVec3* p0, const QVec3* p1, const QVec3* p2);
void   qvec3Lerp(QVec3* d, const QVec3* a, const QVec3* b, float t);
void   qvec3RotateX(QVec3* d, const QVec3* v, int32_t a);
void   qvec3RotateY(QVec3* d, const QVec3* v, int32_t a);
void   qvec3RotateZ(QVec3* d, const QVec3* v, int32_t a);
void   qvec3RotateEuler(QVec3* d, const QVec3* v, const QAngle* angles);

void qmatrixIdentity(QMatrix* m);
void qmatrixZeroPos(QMatrix* m);
void qmatrixCopyBasis(QMatrix* d, const QMatrix* s);
void qmatrixCopyRotation(QMatrix* d, const QMatrix* s);
void qmatrixTranslate(QMatrix* d, const QMatrix* s, const QVec3* v);
void qmatrixScaleDiagonal(QMatrix* d, const QMatrix* s, const QVec3* v);
void qmatrixRotateX(QMatrix* d, const QMatrix* s, int32_t a);
void qmatrixRotateY(QMatrix* d, const QMatrix* s, int32_t a);
void qmatrixRotateZ(QMatrix* d, const QMatrix* s, int32_t a);
void qmatrixRotateEuler(QMatrix* d, const QMatrix* s, const QAngle* angles);
void qmatrixMul(QMatrix* d, const QMatrix* a, const QMatrix* b);  // by b, then by a
void qmatrixTranspose(QMatrix* d, const QMatrix* s);
void qmatrixInvertRigid(QMatrix* d, const QMatrix* s);
void qmatrixTransformPoint(QVec3* d, const QMatrix* m, const QVec3* p);
void qmatrixTransformVector(QVec3* d, const QMatrix* m, const QVec3* v);
void qmatrixToEuler(QAngle* angles, const QMatrix* m);

void    qquatIdentity(QQuat* q);
void    qquatMul(QQuat* d, const QQuat* a, const QQuat* b);
float   qquatNormalize(QQuat* q);
void    qquatToMatrix(QMatrix* m, QQuat* q);  // normalises q in place
void    qquatFromEuler(QQuat* q, const QAngle* angles, int mode);
void    qquatToEuler(QAngle* angles, QQuat* q, int mode);
void    qquatFromMatrix(QQuat* q, const QMatrix* m);
int32_t qquatToAxisAngle(QVec3* axis, const QQuat* q);
void    qquatToScaledAxis(QVec3* v, const QQuat* q);
