#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

// The primitive slots the debug shapes draw through. Until the immediate
// primitives exist, these record what they are given.
struct QtwDbgPrimSlots {
    void (*line)(const QVec3* a, const QVec3* b, uint32_t colourA, uint32_t colourB, uint32_t word, uint32_t flags);
    void (*triangle)(const QVec3* a, const QVec3* b, const QVec3* c, uint32_t colour, uint32_t word);
    void (*strip)(const QVec3* vertices, int32_t count, uint32_t colour, const QMatrix* m, uint32_t word);
};
extern QtwDbgPrimSlots gQtwDbgPrim;

struct QtwDbgPrimCall {
    int32_t  kind;  // 0 line, 1 triangle, 2 strip
    QVec3    p[3];
    int32_t  count;
    uint32_t colour[2];
    uint32_t word, flags;
    QMatrix  m;
};
constexpr int kQtwDbgPrimRecords = 64;
// The calls recorded since the last reset, the first kQtwDbgPrimRecords kept.
int32_t               qtwDbgPrimCallCount();
const QtwDbgPrimCall* qtwDbgPrimCall(int32_t i);
void                  qtwDbgPrimReset();
