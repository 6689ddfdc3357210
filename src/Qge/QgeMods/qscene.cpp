#include "Qge/QgeMods/qscene.h"

#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qsceneInitialize(const char*)
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qsceneShutdown()
{
    gStarted = 0;
    return 1;
}
