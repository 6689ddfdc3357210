// Random bytes into the world chunk (11) reader: what it reads must walk,
// write and read back to the same bytes, and go again without a trace.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzworld.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/world/tpworld.h"

namespace {
TpWorldSector* check(TpWorldSector* s, void* world)
{
    if (!s->mesh || tpWorldSectorGetWorld(s) != world) std::abort();
    for (uint32_t i = 0; i < s->numPolygons; ++i)
        for (uint8_t v : s->polygons[i].vertIndex)
            if (v >= s->numVertices) std::abort();
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeDevice* device;
    if (!device) {
        device = new FakeDevice;
        if (!worldEngineStart(*device)) std::abort();
    }
    if (size > (1u << 20)) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    fuzzWorldTame(in);
    if (TpWorld* w = worldRead(in)) {
        TpWorldForAllWorldSectors(w, check, w);
        const std::string once = worldWrite(w);
        if (once.empty()) std::abort();
        TpWorld* back = worldRead(once);
        if (!back || worldWrite(back) != once) std::abort();
        vslTpWorldDestroy(back);
        vslTpWorldDestroy(w);
    }
    TwError e;
    TwErrorGet(&e);
    return 0;
}
