/*
 * Fills the debug primitive slots with functions that record their arguments in a fixed array
 * instead of drawing. Each recorder claims an entry through next, and the calls can be read back
 * by index until qtwDbgPrimReset sets the count to zero.
 */
#include "Qge/Com/QglTw/qtwdebugprim.h"

#include <cstring>

namespace {
QtwDbgPrimCall gCalls[kQtwDbgPrimRecords];
int32_t        gCount;

QtwDbgPrimCall* next(int32_t kind)
{
    QtwDbgPrimCall* c = gCount < kQtwDbgPrimRecords ? &gCalls[gCount] : nullptr;
    // Counts calls that found no room too: after 70 calls the count is 70, but only entries 0 to
    // 63 can be read.
    ++gCount;
    if (c) {
        std::memset(c, 0, sizeof *c);
        c->kind = kind;
    }
    return c;
}

void recordLine(const QVec3* a, const QVec3* b, uint32_t colourA, uint32_t colourB, uint32_t word, uint32_t flags)
{
    if (QtwDbgPrimCall* c = next(0)) {
        c->p[0] = *a, c->p[1] = *b;
        c->colour[0] = colourA, c->colour[1] = colourB;
        c->word = word, c->flags = flags;
        c->count = 2;
    }
}

void recordTriangle(const QVec3* a, const QVec3* b, const QVec3* t, uint32_t colour, uint32_t word)
{
    if (QtwDbgPrimCall* c = next(1)) {
        c->p[0] = *a, c->p[1] = *b, c->p[2] = *t;
        c->colour[0] = colour;
        c->word = word;
        c->count = 3;
    }
}

void recordStrip(const QVec3* vertices, int32_t count, uint32_t colour, const QMatrix* m, uint32_t word)
{
    if (QtwDbgPrimCall* c = next(2)) {
        // Only the first vertex is kept, so the strip must have at least one.
        c->p[0] = vertices[0];
        c->count = count;
        c->colour[0] = colour;
        c->word = word;
        c->m = *m;
    }
}
}  // namespace

QtwDbgPrimSlots gQtwDbgPrim = { recordLine, recordTriangle, recordStrip };

int32_t               qtwDbgPrimCallCount() { return gCount; }
const QtwDbgPrimCall* qtwDbgPrimCall(int32_t i) { return i >= 0 && i < gCount && i < kQtwDbgPrimRecords ? &gCalls[i] : nullptr; }
void                  qtwDbgPrimReset() { gCount = 0; }
