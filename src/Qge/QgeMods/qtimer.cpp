#include "Qge/QgeMods/qtimer.h"

#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qtimerInitialize(int32_t)
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qtimerShutdown()
{
    gStarted = 0;
    return 1;
}
