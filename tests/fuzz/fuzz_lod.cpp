// Random bytes as an atomic's level-of-detail chunk (0x112): what is read
// renders at every level, clones, writes back in the size it reports and
// goes again without a trace.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzztame.h"
#include "support/animengine.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tplodatomic.h"

namespace {
TpAtomic* noDraw(TpAtomic* a) { return a; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeDevice* device;
    static TwFrame*    place;
    if (!device) {
        device = new FakeDevice;
        if (!animEngineStart(*device)) std::abort();
        place = TwFrameCreate();
    }
    if (size > (1u << 16)) return 0;
    std::string body(reinterpret_cast<const char*>(data), size);
    tame(body, 0, body.size(), 0);
    ChunkAtomic a;
    a.geometry.vertices  = 3;
    a.geometry.triangles = {{0, 1, 2, -1}};
    a.geometry.morphTargets = {ChunkMorphTarget{{0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}}};
    a.plugins            = {{0x112, body}};
    TwFrameList frames   = {&place, 1};
    fuzzCatching([&] {
        if (TpAtomic* atomic = clumpReadAtomic(ChunkWriter().atomic(a).data(), &frames)) {
            TpLodAtomicData* d = tpLodAtomicData(atomic);
            if (!d) std::abort();
            d->savedRender = noDraw;
            for (int32_t level : {-1, 0, 3, 9}) {
                d->current = level;
                tpLodAtomicRender(atomic);
            }
            TpAtomic* copy = TpAtomicClone(atomic);
            if (!copy) std::abort();
            const std::string back = animWriteAtomicExtension(copy);
            uint32_t          n    = 0;
            if (back.size() >= 24) std::memcpy(&n, back.data() + 16, 4);
            if (back.size() < 24 || n != back.size() - 24) std::abort();
            TpAtomicDestroy(atomic);
            TpAtomicDestroy(copy);
        }
    });
    TwError e;
    TwErrorGet(&e);
    return 0;
}
