#include "Qge/QgeMods/qobj.h"

#include "Qge/QgeMods/qanim.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qobjInitialize(int32_t)
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return qanimInitialize();  // the model kind reads animation chunks
}

int qobjShutdown()
{
    gStarted = 0;
    return 1;
}
