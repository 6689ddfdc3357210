#include "Qge/Com/QglTw/qtwmodel.h"

#include <cstdint>

#include "Qge/Com/QglTw/qtwtwleast.h"
#include "Qge/Com/QglTw/qtwplugslot.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
int32_t  gOffset = -1;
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
    gOffset = TpClumpRegisterPlugin(8, 0xFF02, qtwPlugSlotClear, qtwPlugSlotKeep, nullptr);
    return gOffset != -1;
}

void* qtwMdlGetModel(const TpClump* clump)
{
    if (gOffset <= 0 || !clump)
        return nullptr;
    return *reinterpret_cast<void* const*>(reinterpret_cast<const char*>(clump) + gOffset);
}

void qtwMdlSetModel(TpClump* clump, void* model)
{
    if (gOffset > 0 && clump)
        *reinterpret_cast<void**>(reinterpret_cast<char*>(clump) + gOffset) = model;
}
