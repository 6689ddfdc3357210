// Random bytes into the material chunk (7) reader; what it reads must write back.
#include "fuzzgeom.h"
#include "tessel/geometry/tpmaterial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzgeom::start();
    if (size > (1u << 20)) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    TpMaterial* m = fuzzgeom::readFrom<TpMaterial>(in, 7, TpMaterialStreamRead);
    if (m) {
        fuzzgeom::roundTrip(
            m, 7, TpMaterialStreamRead,
            [](const void* o, TwStream* s) { return TpMaterialStreamWrite(static_cast<const TpMaterial*>(o), s) != nullptr; },
            TpMaterialDestroy);
        TpMaterialDestroy(m);
    }
    fuzzgeom::clearError();
    return 0;
}
