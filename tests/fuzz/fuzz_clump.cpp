// Random bytes into the clump chunk (16) reader with its atomics (20): what it
// reads must be one whole model that clones and goes again without a trace.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzztame.h"
#include "support/clumpengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"

namespace {
// Reads each input as a clump after tame has adjusted a copy of it, then checks that every atomic
// has a geometry and a frame under the clump's own root. The clump is cloned and the clone put
// through the same check before both are destroyed. A broken expectation aborts, while input that
// yields no clump is simply passed over.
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
    fuzzCatching([&] {
        if (TpClump* c = clumpRead(in)) {
            TwFrame* root = TpClumpGetFrame(c);
            TpClumpForAllAtomics(c, check, root);
            TpClump* copy = TpClumpClone(c);
            // A missing clone is accepted only for a clump without atomics.
            if (!copy && TpClumpGetNumAtomics(c) > 0) std::abort();
            if (copy) {
                if (TpClumpGetNumAtomics(copy) != TpClumpGetNumAtomics(c)) std::abort();
                // Checked against the clone's own root, so an atomic still attached to the
                // original's frames would abort.
                TpClumpForAllAtomics(copy, check, TpClumpGetFrame(copy));
                TpClumpDestroy(copy);
            }
            TpClumpDestroy(c);
        }
    });
    TwError e;
    TwErrorGet(&e);
    return 0;
}
