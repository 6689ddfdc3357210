// Random bytes into the material list chunk (8) reader; what it reads must write back.
#include "fuzzgeom.h"
#include "tessel/geometry/tpmaterial.h"

namespace {
TpMaterialList gList, gAgain;

TpMaterialList* readList(TwStream* s) { return _tpMaterialListStreamRead(s, &gList); }
TpMaterialList* readAgain(TwStream* s) { return _tpMaterialListStreamRead(s, &gAgain); }
bool writeList(const void* o, TwStream* s)
{
    return _tpMaterialListStreamWrite(static_cast<const TpMaterialList*>(o), s) != nullptr;
}
void destroyList(TpMaterialList* l) { _tpMaterialListDeinitialize(l); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzgeom::start();
    if (size > (1u << 20)) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    TpMaterialList* l = fuzzgeom::readFrom<TpMaterialList>(in, 8, readList);
    if (l) {
        // every entry holds a material with at least the list's reference
        for (int32_t i = 0; i < l->numMaterials; ++i)
            if (!l->materials[i] || l->materials[i]->refCount < 1) std::abort();
        fuzzgeom::roundTrip(l, 8, readAgain, writeList, destroyList);
        _tpMaterialListDeinitialize(l);
    }
    fuzzgeom::clearError();
    return 0;
}
