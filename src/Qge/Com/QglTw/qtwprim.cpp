#include "Qge/Com/QglTw/qtwprim.h"

#include <cstdint>

#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qtwPrimSystemInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qtwPrimSystemShutdown()
{
    gStarted = 0;
    return 1;
}

// Until the immediate primitives draw through the graphics library, nothing is drawn.
int qtwprimDrawLines(uint32_t, const QtwPrimLine*, int32_t, const QMatrix*) { return 0; }
int qtwprimDrawTriangles(uint32_t, const QtwPrimTriangle*, int32_t, const QMatrix*) { return 0; }
int qtwprimDrawQuads(uint32_t, const QtwPrimQuad*, int32_t, const QMatrix*) { return 0; }
