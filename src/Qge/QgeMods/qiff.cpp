#include "Qge/QgeMods/qiff.h"

#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qiffInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qiffShutdown()
{
    gStarted = 0;
    return 1;
}
