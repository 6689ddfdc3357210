#include "Qge/QgeMods/qfile.h"

#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qfileInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qfileShutdown()
{
    gStarted = 0;
    return 1;
}
