// Random bytes read as a world file through a file stream, as the engine
// loads its level's world: no chunk limit around the world, only the file's
// end. Whatever loads must read the same through memory.
#include <cstdlib>
#include <string>

#include "fuzzworld.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/world/tppvs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeDevice* device;
    if (!device) {
        device = new FakeDevice;
        if (!worldEngineStartWith(*device, TpPVSPluginAttach)) std::abort();
    }
    if (size > (1u << 20)) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    fuzzWorldTame(in);
    if (TpWorld* w = worldReadFile(in)) {
        const std::string once = worldWrite(w);
        TpWorld*          back = worldRead(once);
        if (once.empty() || !back || TpPVSQuery(back) != TpPVSQuery(w) || worldWrite(back) != once) std::abort();
        vslTpWorldDestroy(back);
        vslTpWorldDestroy(w);
    }
    TwError e;
    TwErrorGet(&e);
    return 0;
}
