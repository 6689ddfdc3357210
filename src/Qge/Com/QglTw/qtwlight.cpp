#include "Qge/Com/QglTw/qtwlight.h"

#include <cstdint>

#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qtwLightSystemInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qtwLightShutdown()
{
    gStarted = 0;
    return 1;
}
