#include "Qge/Com/QglTw/qtwmodel.h"

#include <cstdint>

#include "Qge/Com/QglTw/qtwtwleast.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
int32_t  gOffset = -1;

void* clearPlugin(void* object, int32_t offset, int32_t)
{
    if (offset > 0)
        *reinterpret_cast<void**>(static_cast<char*>(object) + offset) = nullptr;
    return object;
}

void* keepPlugin(void* object, int32_t, int32_t) { return object; }
}  // namespace

int qtwModelSystemInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qtwModelSystemShutdown()
{
    gStarted = 0;
    return 1;
}

int qtwMdlRegisterPlugin()
{
    gOffset = TpClumpRegisterPlugin(8, 0xFF02, clearPlugin, keepPlugin, nullptr);
    return gOffset != -1;
}
