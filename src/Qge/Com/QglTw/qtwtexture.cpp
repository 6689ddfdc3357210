#include "Qge/Com/QglTw/qtwtexture.h"

#include <cstdint>

#include "tessel/raster/twtexture.h"
#include "Qge/Com/QglTw/qtwplugslot.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
int32_t  gOffset = -1;
}  // namespace

int qtwTextureSystemInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qtwTextureSystemShutdown()
{
    gStarted = 0;
    return 1;
}

int qtwMatRegisterPlugin()
{
    gOffset = TwTextureRegisterPlugin(8, 0xFF01, qtwPlugSlotClear, qtwPlugSlotKeep, nullptr);
    return gOffset != -1;
}

namespace {
uint32_t gMipmapping;
}  // namespace

void qtwTextureSetMipmapping(uint32_t on)
{
    gMipmapping = on;
    TwTextureSetMipmapping(int32_t(on));
    TwTextureSetFindCallBack(on);
}
uint32_t qtwTextureGetMipmapping() { return gMipmapping; }
