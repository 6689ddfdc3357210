#include "Qge/QgeMods/qprofile.h"

#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qprofileInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qprofileShutdown()
{
    gStarted = 0;
    return 1;
}
