#pragma once
// The interpolation maths and the rules that say when an entry must not be
// interpolated (a snap). Arithmetic in double, results stored as floats.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

enum : int32_t { kHfSnapNone, kHfSnapJump, kHfSnapTurn, kHfSnapCut, kHfSnapNew, kHfSnapGlobal };

// Object jump distance (also the particles'), object and part turn (degrees),
// camera jump, camera turn (degrees), smallest camera cut move, largest
// interpolated view-window ratio.
constexpr double kHfLimits[6] = {500.0, 90.0, 256.0, 60.0, 0.001, 1.5};

constexpr int kHfMoveBuckets = 18;
constexpr int kHfTurnBuckets = 10;

const char* hfSnapName(int32_t code);

void   hfLerpN(float* out, const float* a, const float* b, int n, double alpha);
void   hfLerp3(QVec3* out, const QVec3* a, const QVec3* b, double alpha);
void   hfNlerp(QQuat* out, const QQuat* a, const QQuat* b, double alpha);
double hfDistance(const QVec3* a, const QVec3* b);
double hfQuatAngle(const QQuat* a, const QQuat* b);  // degrees; 180 when either has no length

int32_t hfSnapObject(const QVec3* previous, const QVec3* position, const QQuat* previousRotation,
                     const QQuat* rotation);
int32_t hfSnapCamera(const QVec3* previous, const QVec3* position, const QQuat* previousRotation,
                     const QQuat* rotation, const QVec3* eyeVelocity);
int32_t hfSnapFov(const float* previousWindow, const float* window);
int32_t hfSnapLate(uint64_t sinceCaptureNs, uint64_t stepNs);

void countMove(uint32_t* histogram, double distance);  // kHfMoveBuckets counters
void countTurn(uint32_t* histogram, double degrees);   // kHfTurnBuckets counters

// Lifetime that keeps a particle alive margin ms past now, so it is drawn
// nearly faded instead of vanishing between ticks; faded is raised when so.
uint32_t hfParticleLife(uint32_t birth, uint32_t lifetime, uint32_t now, uint32_t margin, uint32_t* faded);
