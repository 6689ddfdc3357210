// Random bytes into a world chunk (11) with PVS chunks: whatever PVS data
// loads must fit its sizes, pick rows inside the sector blocks for any view
// position, filter, and write and read back to the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzworld.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/world/tppvs.h"

namespace {
TpWorldSector* drawNothing(TpWorldSector* s) { return s; }

struct Check {
    const TpPVSWorldData* rec;
    int32_t               index;
};

TpWorldSector* checkSector(TpWorldSector* s, void* data)
{
    Check*         c     = static_cast<Check*>(data);
    const uint8_t* block = tpPVSSectorBlock(s);
    if (!c->rec->visibility) return s;  // blocks no world chunk gathered wait for the destructor
    if (block != c->rec->visibility + size_t(c->index) * size_t(c->rec->sectorDataSize)) std::abort();
    uint32_t index;
    std::memcpy(&index, block, 4);
    if (index >= uint32_t(c->rec->sectorCount)) std::abort();
    ++c->index;
    return s;
}

// Corner and middle points of the sector's box, and one past it.
TpWorldSector* viewFromSector(TpWorldSector* s, void* world)
{
    TpWorld*              w   = static_cast<TpWorld*>(world);
    const TpPVSWorldData* rec = tpPVSWorldData(w);
    const TwBBox&         b   = s->boundingBox;
    const TwV3d           points[] = {b.inf, b.sup,
                                      {(b.inf.x + b.sup.x) / 2, (b.inf.y + b.sup.y) / 2, (b.inf.z + b.sup.z) / 2},
                                      {b.sup.x + 1, b.inf.y, b.sup.z}};
    for (const TwV3d& p : points) {
        TpPVSSetViewPosition(w, &p);
        if (rec->viewRow) {
            const uint8_t* first = rec->visibility + 4;
            const size_t   span  = size_t(rec->sectorCount) * size_t(rec->sectorDataSize);
            if (rec->viewRow < first || rec->viewRow + rec->bytesPerRow > rec->visibility + span) std::abort();
        }
        TwEngineInstance->curWorld = w;
        TpWorldForAllWorldSectors(
            w, [](TpWorldSector* sec, void*) -> TpWorldSector* { return pvsRenderSector(sec), sec; }, nullptr);
        TwEngineInstance->curWorld = nullptr;
    }
    return s;
}
}  // namespace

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
    if (TpWorld* w = worldRead(in)) {
        Check c = {tpPVSWorldData(w), 0};
        TpWorldForAllWorldSectors(w, checkSector, &c);
        TpWorldSetRenderCallBack(w, drawNothing);
        TpPVSHook(w);
        TpWorldForAllWorldSectors(w, viewFromSector, w);
        int32_t considered = 0, visible = 0;
        TpPVSStatisticsGet(w, &considered, &visible);
        if (visible > considered) std::abort();
        TpPVSUnhook(w);
        if (w->renderCallBack != drawNothing) std::abort();
        const std::string once = worldWrite(w);
        if (once.empty()) std::abort();
        TpWorld* back = worldRead(once);
        if (!back || TpPVSQuery(back) != TpPVSQuery(w) || worldWrite(back) != once) std::abort();
        vslTpWorldDestroy(back);
        vslTpWorldDestroy(w);
    }
    TwError e;
    TwErrorGet(&e);
    return 0;
}
