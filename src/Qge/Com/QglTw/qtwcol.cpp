#include "Qge/Com/QglTw/qtwcol.h"

#include <cstdint>

#include "Qge/QgeMods/qtaginf.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
uint32_t gTagInfo;
}  // namespace

int qtwColSystemInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qtwColSystemShutdown()
{
    gStarted = 0;
    return 1;
}

int qtwcolEnableIfTagInfo()
{
    if (!qtaginfInitialize())
        return 0;
    gTagInfo = 1;
    return 1;
}
