/*
 * Declares a 64-byte row-vector matrix, the flag bits that record what is known of its rows, and
 * the operations that keep the two in step. Products and inverses take their shortcuts from those
 * flags. The product routine can be swapped at run time, and the two supplied ones differ in
 * arithmetic precision and order of addition.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "tessel/maths/twvector.h"

// Row vectors: a point p maps to p.x·right + p.y·up + p.z·at + pos.
struct TwMatrix {
    TwV3d    right;
    // The fourth word of each row holds no matrix element: flags and the counter use two of them,
    // and padding keeps the rows 16 bytes apart.
    uint32_t flags;
    TwV3d    up;
    uint8_t  counter;
    uint8_t  pad0[3];
    TwV3d    at;
    uint32_t pad1;
    TwV3d    pos;
    uint32_t pad2;
};
static_assert(sizeof(TwMatrix) == 64);
static_assert(offsetof(TwMatrix, flags) == 12);
static_assert(offsetof(TwMatrix, up) == 16);
static_assert(offsetof(TwMatrix, counter) == 28);
static_assert(offsetof(TwMatrix, at) == 32);
static_assert(offsetof(TwMatrix, pos) == 48);

constexpr uint32_t kTwMatrixOrthonormal = 0x3;
constexpr uint32_t kTwMatrixIdentity = 0x20000;
// The two masks above combined; clearing it says that nothing is known about the rows.
constexpr uint32_t kTwMatrixTypeMask = 0x20003;

// Pre-concat applies the new operation before the matrix, post-concat after it.
enum TwCombineOp : int32_t { twCombineReplace = 0, twCombinePreConcat = 1, twCombinePostConcat = 2 };

// A routine must allow d to be a or b. The supplied ones write rows and leave flags and counter to
// the caller.
typedef void (*TwMatrixMultiplyFunc)(TwMatrix* d, const TwMatrix* a, const TwMatrix* b);

TwMatrix* TwMatrixCreate();
int32_t   TwMatrixDestroy(TwMatrix* m);
TwMatrix* TwMatrixUpdate(TwMatrix* m);
TwMatrix* TwMatrixMultiply(TwMatrix* d, const TwMatrix* a, const TwMatrix* b);
TwMatrix* TwMatrixScale(TwMatrix* m, const TwV3d* scale, int32_t combine);
TwMatrix* TwMatrixTranslate(TwMatrix* m, const TwV3d* translation, int32_t combine);
TwMatrix* TwMatrixRotate(TwMatrix* m, const TwV3d* axis, float degrees, int32_t combine);
TwMatrix* TwMatrixTransform(TwMatrix* m, const TwMatrix* t, int32_t combine);
TwMatrix* TwMatrixInvert(TwMatrix* d, const TwMatrix* m);
TwMatrix* TwMatrixInvertOrthonormal(TwMatrix* d, const TwMatrix* m);
TwMatrix* TwMatrixInvertGeneral(TwMatrix* d, const TwMatrix* m);  // null for a singular matrix
void      TwMatrixRotateOneMinusCosineSine();                       // never called: traps

float twMatrixDeterminant(const TwMatrix* m);
float twMatrixNormalError(const TwMatrix* m);
float twMatrixOrthogonalError(const TwMatrix* m);

// The two product routines; the device installs the x87 one at every camera begin.
void                 twMatrixMultiplyDefault(TwMatrix* d, const TwMatrix* a, const TwMatrix* b);
void                 twMatrixMultiplyX87(TwMatrix* d, const TwMatrix* a, const TwMatrix* b);
void                 twMatrixSetMultiplyFunc(TwMatrixMultiplyFunc func);  // null = default
TwMatrixMultiplyFunc twMatrixGetMultiplyFunc();

// Module 0x402, opened by the engine.
void* _twMatrixOpen(void* instance, int32_t offset, int32_t size);
void* _twMatrixClose(void* instance, int32_t offset, int32_t size);
