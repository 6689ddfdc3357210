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
