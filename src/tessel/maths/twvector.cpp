/*
 * Transforms arrays of points and directions by a matrix, and finds lengths and unit vectors with
 * table-driven square roots. Opening the module builds both tables and restores the default
 * transform routines. The root functions index the tables directly, so a non-zero input needs the
 * module open. The public transforms forward to replaceable routines, while the length and
 * normalise functions hand the bits of a squared length to the lookups.
 */
#include "tessel/maths/twvector.h"

#include <bit>
#include <cmath>

#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/maths/twmatrix.h"

namespace {
constexpr int kTableSize = 4096;

uint32_t*          gSqrtTable;
uint32_t*          gInvSqrtTable;
TwV3dTransformFunc gPointsFunc = twV3dTransformPointsDefault;
TwV3dTransformFunc gVectorsFunc = twV3dTransformVectorsDefault;

// Adding 2048 rounds to the nearest entry before the shift drops the low 12 bits.
inline uint32_t tableIndex(uint32_t bits) { return ((bits + 2048u) >> 12) & 0xFFFu; }

// x runs over [1, 2) for the upper half of the table and [2, 4) for the lower,
// the index being the lowest exponent bit and the top mantissa bits.
void fillTables() {
    for (int i = 0; i < kTableSize; ++i) {
        bool     upper = i >= 2048;
        uint32_t xbits = upper ? 0x3F800000u + uint32_t(i - 2048) * 4096u : 0x40000000u + uint32_t(i) * 4096u;
        double   x = std::bit_cast<float>(xbits);
        uint32_t root = std::bit_cast<uint32_t>(float(std::sqrt(x)));
        uint32_t inv = std::bit_cast<uint32_t>(float(1.0 / std::sqrt(x)));
        // Entries hold the root minus the exponent part that the lookup adds back, so these
        // constants and the lookup functions must change together.
        gSqrtTable[i] = root - (upper ? 0x1FC00000u : 0x20000000u);
        gInvSqrtTable[i] = inv - (upper ? 0x20000000u : 0x1FC00000u);
    }
}

inline float squaredLength(const TwV3d* v) {
    return float(double(v->x) * v->x + double(v->y) * v->y + double(v->z) * v->z);
}
}  // namespace

float _twFastSqrt(uint32_t bits) {
    if (bits == 0) return 0.0f;
    // For 4.0, bits 0x40800000, the halved exponent part is 0x20400000 and entry 2048 holds
    // 0x1FC00000; their sum 0x40000000 is 2.0. The sign bit of the input must be clear.
    return std::bit_cast<float>((((bits + 2048u) >> 1) & 0x3FC00000u) + gSqrtTable[tableIndex(bits)]);
}

float _twFastInvSqrt(uint32_t bits) {
    // Zero gives 0 and not infinity, so _twV3dNormalize turns a zero vector into a zero vector.
    if (bits == 0) return 0.0f;
    // The subtraction negates the exponent before it is halved: 4.0 gives 0x1F800000 plus an equal
    // table entry, which is 0x3F000000, or 0.5.
    return std::bit_cast<float>((((0x7FFFF7FFu - bits) >> 1) & 0x3FC00000u) + gInvSqrtTable[tableIndex(bits)]);
}

const uint32_t* twV3dSqrtTable() { return gSqrtTable; }
const uint32_t* twV3dInvSqrtTable() { return gInvSqrtTable; }

float TwV3dLength(const TwV3d* v) { return _twFastSqrt(std::bit_cast<uint32_t>(squaredLength(v))); }

float TwV3dNormalize(TwV3d* out, const TwV3d* in) {
    float sq = squaredLength(in);
    if (sq == 0.0f || std::isnan(sq)) {
        _twErrorRecord(kTwIdCore, kTwErrZeroVector);
        *out = {0.0f, 0.0f, 0.0f};
        return 0.0f;
    }
    uint32_t bits = std::bit_cast<uint32_t>(sq);
    float    inv = _twFastInvSqrt(bits);
    *out = {in->x * inv, in->y * inv, in->z * inv};
    // Works from the saved bits, since out may be in and then no longer holds the original vector.
    return _twFastSqrt(bits);
}

float _twV3dNormalize(TwV3d* out, const TwV3d* in) {
    float inv = _twFastInvSqrt(std::bit_cast<uint32_t>(squaredLength(in)));
    *out = {in->x * inv, in->y * inv, in->z * inv};
    return inv;
}

TwV3d* twV3dTransformPointsDefault(TwV3d* out, const TwV3d* in, int32_t count, const TwMatrix* m) {
    for (int32_t i = 0; i < count; ++i) {
        TwV3d p = in[i];  // out may be in
        out[i].x = float(double(p.x) * m->right.x + double(p.y) * m->up.x + double(p.z) * m->at.x + m->pos.x);
        out[i].y = float(double(p.x) * m->right.y + double(p.y) * m->up.y + double(p.z) * m->at.y + m->pos.y);
        out[i].z = float(double(p.x) * m->right.z + double(p.y) * m->up.z + double(p.z) * m->at.z + m->pos.z);
    }
    return out;
}

TwV3d* twV3dTransformVectorsDefault(TwV3d* out, const TwV3d* in, int32_t count, const TwMatrix* m) {
    for (int32_t i = 0; i < count; ++i) {
        TwV3d v = in[i];
        // pos is left out, so directions turn and scale but do not move.
        out[i].x = float(double(v.x) * m->right.x + double(v.y) * m->up.x + double(v.z) * m->at.x);
        out[i].y = float(double(v.x) * m->right.y + double(v.y) * m->up.y + double(v.z) * m->at.y);
        out[i].z = float(double(v.x) * m->right.z + double(v.y) * m->up.z + double(v.z) * m->at.z);
    }
    return out;
}

TwV3d* TwV3dTransformPoints(TwV3d* out, const TwV3d* in, int32_t count, const TwMatrix* m) {
    return gPointsFunc(out, in, count, m);
}
TwV3d* TwV3dTransformVectors(TwV3d* out, const TwV3d* in, int32_t count, const TwMatrix* m) {
    return gVectorsFunc(out, in, count, m);
}

void twV3dSetTransformFuncs(TwV3dTransformFunc points, TwV3dTransformFunc vectors) {
    // Each argument is defaulted on its own, so one null restores just that routine.
    gPointsFunc = points ? points : twV3dTransformPointsDefault;
    gVectorsFunc = vectors ? vectors : twV3dTransformVectorsDefault;
}

int32_t _twVectorPluginAttach() { return TwEngineRegisterPlugin(0, 0x401, _twVectorOpen, _twVectorClose); }

void* _twVectorOpen(void* instance, int32_t, int32_t) {
    twV3dSetTransformFuncs(nullptr, nullptr);
    gSqrtTable = static_cast<uint32_t*>(twMalloc(kTableSize * sizeof(uint32_t)));
    gInvSqrtTable = static_cast<uint32_t*>(twMalloc(kTableSize * sizeof(uint32_t)));
    // Both tables or neither: if one allocation fails, the other is given back too and the open
    // reports failure with null.
    if (!gSqrtTable || !gInvSqrtTable) {
        twFree(gSqrtTable);
        twFree(gInvSqrtTable);
        gSqrtTable = gInvSqrtTable = nullptr;
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    fillTables();
    return instance;
}

void* _twVectorClose(void* instance, int32_t, int32_t) {
    twFree(gSqrtTable);
    twFree(gInvSqrtTable);
    gSqrtTable = gInvSqrtTable = nullptr;
    return instance;
}
