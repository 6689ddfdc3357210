#include "Qge/Pc/qinput.h"

#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
}  // namespace

int qinputCreate()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qinputDestroy()
{
    gStarted = 0;
    return 1;
}
