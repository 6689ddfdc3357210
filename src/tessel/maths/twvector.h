#pragma once
#include <cstdint>

struct TwV2d { float x, y; };
struct TwV3d { float x, y, z; };
static_assert(sizeof(TwV3d) == 12);

struct TwMatrix;
typedef TwV3d* (*TwV3dTransformFunc)(TwV3d* out, const TwV3d* in, int32_t count, const TwMatrix* matrix);

TwV3d* TwV3dTransformPoints(TwV3d* out, const TwV3d* in, int32_t count, const TwMatrix* matrix);
TwV3d* TwV3dTransformVectors(TwV3d* out, const TwV3d* in, int32_t count, const TwMatrix* matrix);
TwV3d* twV3dTransformPointsDefault(TwV3d* out, const TwV3d* in, int32_t count, const TwMatrix* matrix);
TwV3d* twV3dTransformVectorsDefault(TwV3d* out, const TwV3d* in, int32_t count, const TwMatrix* matrix);
void   twV3dSetTransformFuncs(TwV3dTransformFunc points, TwV3dTransformFunc vectors);  // null = default

float TwV3dLength(const TwV3d* v);
float TwV3dNormalize(TwV3d* out, const TwV3d* in);   // the length
float _twV3dNormalize(TwV3d* out, const TwV3d* in);  // the inverse length, unchecked
float _twFastSqrt(uint32_t bits);                    // bits of an f32
float _twFastInvSqrt(uint32_t bits);
const uint32_t* twV3dSqrtTable();     // 4096 entries, null while the module is closed
const uint32_t* twV3dInvSqrtTable();

// Module 0x401, opened by the engine.
void* _twVectorOpen(void* instance, int32_t offset, int32_t size);
void* _twVectorClose(void* instance, int32_t offset, int32_t size);
