// Random bytes as a frame's animation chunk (0x108) in an animated clump: what
// is read builds its animations, clones, writes back in the size it reports,
// and goes again without a trace.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/animengine.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "tessel/anim/tpanim.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpclump.h"

namespace {
uint32_t word(const std::string& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

int32_t countAnimations(const TpClump* c)
{
    int32_t                n = 0;
    const TpAnimClumpExt* e = tpAnimClumpExt(c);
    for (const TpAnimAnimation* h : {e->stopped, e->playing})
        for (const TpAnimAnimation* a = h->next; a; a = a->next) ++n;
    if (n != e->numAnimations) std::abort();
    return n;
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
    const std::string body(reinterpret_cast<const char*>(data), size);
    ChunkAnimFrame    arm;
    arm.hasData      = true;
    arm.translations = {{"walk", 1, {0, 0, 0, 1, 1, 1}, {{0, 1, 2.0f}}, {}}};
    ChunkClump c;
    c.frames  = {{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, -1, 0, {{0x108, body}}},
                 {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 0, 0, {{0x108, chunkAnimFrameBody(arm)}}}};
    c.plugins = {{0x108, ChunkWriter().u32(1).data()}};
    if (TpClump* clump = clumpRead(ChunkWriter().clump(c).data())) {
        TwFrame*          root = TpClumpGetFrame(clump);
        const std::string back = animWriteFrameExtension(root);
        // the plugin header's size, from the size callback, must be what was written
        if (back.size() < 24 || word(back, 16) != back.size() - 24) std::abort();
        TpClump* copy = TpClumpClone(clump);
        if (!copy || countAnimations(copy) != countAnimations(clump)) std::abort();
        TpClumpDestroy(copy);
        TpClumpDestroy(clump);
    }
    TwError e;
    TwErrorGet(&e);
    return 0;
}
