// Random bytes as a geometry's skin chunk (0x10E) in a clump with bones: what
// is read sets up, follows a moved bone inside the vertex array, writes back
// in the size it reports, and goes again without a trace.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/animengine.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "support/geomengine.h"
#include "tessel/anim/tpskin.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"

namespace {
ChunkFrame frame(float x, int32_t parent, int32_t userValue)
{
    return {{1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0}, parent, 0, {{0x108, ChunkWriter().u32(uint32_t(userValue)).u32(0).data()}}};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeDevice* device;
    if (!device) {
        device = new FakeDevice;
        if (!animEngineStart(*device)) std::abort();
    }
    if (size > (1u << 16)) return 0;
    ChunkClump c;
    c.frames = {frame(0, -1, 0), frame(1, 0, 1), frame(2, 1, 2), frame(3, 0, -1)};
    ChunkAtomic a;
    a.geometry.format    = 0x10;
    a.geometry.vertices  = 6;
    a.geometry.triangles = {{0, 1, 2, -1}};
    ChunkMorphTarget mt;
    for (int i = 0; i < 18; ++i) mt.positions.push_back(float(i));
    mt.normals = mt.positions;
    a.geometry.morphTargets = {mt};
    a.geometry.plugins      = {{0x10E, std::string(reinterpret_cast<const char*>(data), size)}};
    c.atomics               = {a};
    if (TpClump* clump = clumpRead(ChunkWriter().clump(c).data())) {
        TpAtomic* atomic = TW_LLLINK_DATA(twLinkListFirst(&clump->atomicList), TpAtomic, inClumpLink);
        const std::string back = geomWriteGeometry(atomic->geometry);
        if (back.empty() || !TpSkinClumpSetup(clump)) std::abort();
        TwV3d up = {0, 1, 0};
        TwFrameTranslate(TpClumpGetFrame(clump)->child, &up, twCombinePostConcat);
        if (!TpSkinClumpUpdate(clump)) std::abort();
        TpClump* copy = TpClumpClone(clump);
        if (!copy) std::abort();
        TpClumpDestroy(copy);
        TpClumpDestroy(clump);
    }
    TwError e;
    TwErrorGet(&e);
    return 0;
}
