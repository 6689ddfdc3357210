// Random bytes into the clump chunk (16) reader with its atomics (20): what it
// reads must be one whole model that clones and goes again without a trace.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/clumpengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"

namespace {
uint32_t word(const std::string& in, size_t at)
{
    uint32_t v;
    std::memcpy(&v, in.data() + at, 4);
    return v;
}

// Geometries asking for strips end the program by design, and large vertex
// counts only slow the run down: every geometry struct inside the clump gets
// its tri-strip bit cleared and its vertex count held below 4096.
void tame(std::string& in, size_t at, size_t end, uint32_t parent)
{
    bool first = true;
    while (at + 12 <= end) {
        const uint32_t type = word(in, at), size = word(in, at + 4);
        const size_t   body = at + 12;
        if (size > end - body) return;
        if (type == 1 && parent == 15 && first && size >= 12) {
            in[body] = char(in[body] & ~kTpGeometryTriStrip);
            in[body + 9] = char(in[body + 9] & 0x0F);
            in[body + 10] = in[body + 11] = 0;
        }
        if (type == 16 || type == 20 || type == 15) tame(in, body, body + size, type);
        first = first && type != 1;
        at = body + size;
    }
}

bool inHierarchy(TwFrame* f, TwFrame* root)
{
    return f && f->root == root;
}

TpAtomic* check(TpAtomic* a, void* root)
{
    if (!a->geometry || !inHierarchy(TpAtomicGetFrame(a), static_cast<TwFrame*>(root))) std::abort();
    TpAtomicGetWorldBoundingSphere(a);
    return a;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeDevice* device;
    if (!device) {
        device = new FakeDevice;
        if (!clumpEngineStart(*device)) std::abort();
    }
    if (size > (1u << 20)) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    tame(in, 0, in.size(), 0);
    if (TpClump* c = clumpRead(in)) {
        TwFrame* root = TpClumpGetFrame(c);
        TpClumpForAllAtomics(c, check, root);
        TpClump* copy = TpClumpClone(c);
        if (!copy && TpClumpGetNumAtomics(c) > 0) std::abort();
        if (copy) {
            if (TpClumpGetNumAtomics(copy) != TpClumpGetNumAtomics(c)) std::abort();
            TpClumpForAllAtomics(copy, check, TpClumpGetFrame(copy));
            TpClumpDestroy(copy);
        }
        TpClumpDestroy(c);
    }
    TwError e;
    TwErrorGet(&e);
    return 0;
}
