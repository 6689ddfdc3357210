/*
 * Starts the engine with its model and animation plugins on a fake device, and returns the
 * extension chunks the library writes for frames and atomics.
 */
#include "support/animengine.h"

#include "support/clumpengine.h"
#include "support/geomengine.h"
#include "tessel/anim/tpanim.h"
#include "tessel/anim/tpskin.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tplodatomic.h"
#include "tessel/maths/twframe.h"

namespace {
// The write callback receives just the object and the stream, so written leaves the registry here
// before each geomWritten call.
const TwPluginRegistry* gRegistry;

bool writeExtension(const void* object, TwStream* s)
{
    return _twPluginRegistryWriteDataChunks(gRegistry, s, object) != nullptr;
}

std::string written(const TwPluginRegistry* reg, const void* object)
{
    gRegistry = reg;
    return geomWritten(writeExtension, object);
}
}  // namespace

// Order matters: plugins attach between init and open, and the first failure stops the chain and
// returns false.
bool animEngineStart(FakeDevice& device)
{
    fakeDeviceInstall(&device);
    static int windowHandle;
    void*      params = &windowHandle;
    return TwEngineInit(nullptr, 0) && clumpEngineAttach() && TpAnimPluginAttach() && TpBonePluginAttach() && TpLODAtomicPluginAttach() && TwEngineOpen(&params) &&
           TwEngineStart();
}

std::string animWriteFrameExtension(const TwFrame* frame) { return written(&twFrameRegistry, frame); }
std::string animWriteAtomicExtension(const TpAtomic* atomic) { return written(&tpAtomicRegistry, atomic); }
