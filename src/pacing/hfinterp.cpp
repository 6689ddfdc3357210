/*
 * Blends two poses into one between them and decides when blending must be skipped. Alpha runs
 * from 0, the first input, to 1, the second. The object and camera snap rules measure the change
 * with hfDistance and hfQuatAngle against kHfLimits, and a non-zero result means do not
 * interpolate. No state is kept here; histograms and the fade counter belong to the caller.
 */
#include "pacing/hfinterp.h"

#include <cmath>

namespace {
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

const char* const kSnapNames[] = {"none", "jump", "turn", "cut", "new", "global"};
const double      kTurnBounds[kHfTurnBuckets - 1] = {1, 2, 5, 10, 20, 30, 45, 60, 90};
}  // namespace

const char* hfSnapName(int32_t code)
{
    return code >= 0 && code < int32_t(sizeof kSnapNames / sizeof kSnapNames[0]) ? kSnapNames[code] : "?";
}

void hfLerpN(float* out, const float* a, const float* b, int n, double alpha)
{
    // At or past either end the input is copied unchanged, so alpha never extrapolates and the
    // ends carry no rounding.
    for (int i = 0; i < n; i++) {
        if (alpha <= 0.0)
            out[i] = a[i];
        else if (alpha >= 1.0)
            out[i] = b[i];
        else
            out[i] = float(double(a[i]) + (double(b[i]) - double(a[i])) * alpha);
    }
}

void hfLerp3(QVec3* out, const QVec3* a, const QVec3* b, double alpha) { hfLerpN(&out->x, &a->x, &b->x, 3, alpha); }

void hfNlerp(QQuat* out, const QQuat* a, const QQuat* b, double alpha)
{
    if (alpha <= 0.0) {
        *out = *a;
        return;
    }
    if (alpha >= 1.0) {
        *out = *b;
        return;
    }
    const double qa[4] = {a->x, a->y, a->z, a->w};
    double       qb[4] = {b->x, b->y, b->z, b->w};
    const double dot   = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    double       r[4], len2 = 0.0;
    for (int i = 0; i < 4; i++) {
        // q and -q are the same rotation, so b is negated on a negative dot product to blend along
        // the shorter arc.
        if (dot < 0.0)
            qb[i] = -qb[i];
        r[i] = (1.0 - alpha) * qa[i] + alpha * qb[i];
        len2 += r[i] * r[i];
    }
    const double len = std::sqrt(len2);
    if (len <= 1e-12) {
        *out = *b;
        return;
    }
    *out = QQuat{float(r[0] / len), float(r[1] / len), float(r[2] / len), float(r[3] / len)};
}

double hfDistance(const QVec3* a, const QVec3* b)
{
    const double dx = double(b->x) - double(a->x), dy = double(b->y) - double(a->y), dz = double(b->z) - double(a->z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double hfQuatAngle(const QQuat* a, const QQuat* b)
{
    const double la = double(a->x) * a->x + double(a->y) * a->y + double(a->z) * a->z + double(a->w) * a->w;
    const double lb = double(b->x) * b->x + double(b->y) * b->y + double(b->z) * b->z + double(b->w) * b->w;
    if (la == 0.0 || lb == 0.0)
        return 180.0;
    const double dot = double(a->x) * b->x + double(a->y) * b->y + double(a->z) * b->z + double(a->w) * b->w;
    // The absolute value puts q and -q zero degrees apart; the clamp below stops rounding above 1
    // from making acos return NaN.
    const double c   = std::fabs(dot) / std::sqrt(la * lb);
    return 2.0 * std::acos(c < 1.0 ? c : 1.0) * kDegrees;
}

int32_t hfSnapObject(const QVec3* previous, const QVec3* position, const QQuat* previousRotation,
                     const QQuat* rotation)
{
    if (hfDistance(previous, position) > kHfLimits[0])
        return kHfSnapJump;
    if (hfQuatAngle(previousRotation, rotation) > kHfLimits[1])
        return kHfSnapTurn;
    return kHfSnapNone;
}

// The first matching rule wins, so a cut is reported only for moves from 0.001 to 256; the lower
// bound keeps a resting camera from counting as one.
int32_t hfSnapCamera(const QVec3* previous, const QVec3* position, const QQuat* previousRotation,
                     const QQuat* rotation, const QVec3* eye)
{
    const double d = hfDistance(previous, position);
    if (d > kHfLimits[2])
        return kHfSnapJump;
    if (hfQuatAngle(previousRotation, rotation) > kHfLimits[3])
        return kHfSnapTurn;
    // the chase camera zeroes its eye velocity when it cuts
    if (eye->x == 0.0f && eye->y == 0.0f && eye->z == 0.0f && d >= kHfLimits[4])
        return kHfSnapCut;
    return kHfSnapNone;
}

int32_t hfSnapFov(const float* previous, const float* window)
{
    for (int i = 0; i < 2; i++) {
        if (!(previous[i] > 0.0f && window[i] > 0.0f))
            return 1;
        const double ratio = double(window[i]) / double(previous[i]);
        // Growing and shrinking are treated alike, from about 0.667 to 1.5. The negated test makes
        // NaN a snap too.
        if (!(ratio >= 1.0 / kHfLimits[5] && ratio <= kHfLimits[5]))
            return 1;
    }
    return 0;
}

int32_t hfSnapLate(uint64_t since, uint64_t step) { return since > 2 * step ? 1 : 0; }

void countMove(uint32_t* histogram, double d)
{
    int k = 0;
    // Bucket k holds moves below 2^(k-4): 3 is not below 2 but is below 4, so it lands in bucket
    // 6. The last takes 4096 and up.
    while (k < kHfMoveBuckets - 1 && !(d < std::ldexp(1.0, k - 4)))
        k++;
    histogram[k]++;
}

void countTurn(uint32_t* histogram, double degrees)
{
    int k = 0;
    while (k < kHfTurnBuckets - 1 && !(degrees < kTurnBounds[k]))
        k++;
    histogram[k]++;
}

uint32_t hfParticleLife(uint32_t birth, uint32_t lifetime, uint32_t now, uint32_t margin, uint32_t* faded)
{
    // The signed difference copes with clock wrap. Birth 1000, lifetime 500, now 1480 and margin
    // 50 leave 20 ms, so the result is 530 and the end moves to 1530.
    if (int32_t(birth + lifetime - now) >= int32_t(margin))
        return lifetime;
    ++*faded;
    return now + margin - birth;
}
