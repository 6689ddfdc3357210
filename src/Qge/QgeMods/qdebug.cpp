/*
 * Starts the debug print layer and keeps its indent level within 0 to 32.
 */
#include "Qge/QgeMods/qdebug.h"

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"

int32_t gQdebugIndentLevel;

namespace {
uint32_t gCreated;

int32_t clampIndent(int64_t level) { return level < 0 ? 0 : level > 32 ? 32 : int32_t(level); }
}  // namespace

int qdebugCreate()
{
    QGE_ASSERT(!gCreated, "Already initialized");
    if (!qtwDbgInitialize())
        return 0;
    gCreated = 1;
    return 1;
}

void qdebugSetIndent(int32_t level) { gQdebugIndentLevel = clampIndent(level); }

// The sum is taken in 64 bits, so a large delta clamps instead of overflowing.
void qdebugIndent(int32_t delta) { gQdebugIndentLevel = clampIndent(int64_t(gQdebugIndentLevel) + delta); }
