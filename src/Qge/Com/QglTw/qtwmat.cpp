#include "Qge/Com/QglTw/qtwmat.h"

#include <cstdint>

#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qtwmatInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qtwmatShutdown()
{
    gStarted = 0;
    return 1;
}
