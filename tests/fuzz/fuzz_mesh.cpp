// Random bytes into the mesh chunk (0x50E) body reader, against a list of three
// materials; what it reads must write back.
#include "fuzzgeom.h"
#include "support/chunkwriter.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/geometry/tpmesh.h"

namespace {
TpMaterialList gList;

TpMeshHeader* readMesh(TwStream* s) { return _tpMeshRead(s, nullptr, &gList); }
bool writeMesh(const void* o, TwStream* s)
{
    // written as a whole chunk, so that it reads back the way it came in
    const TpMeshHeader* h = static_cast<const TpMeshHeader*>(o);
    return _twStreamWriteVersionedChunkHeader(s, 0x50E, uint32_t(_tpMeshSize(h)), kTwLibraryVersion) &&
           _tpMeshWrite(h, nullptr, s, &gList);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzgeom::start();
    if (!gList.numMaterials) {
        for (int i = 0; i < 3; ++i) {
            ChunkMaterial c;
            c.rgba[3] = uint8_t(0x40 * i + 0x7F);
            TpMaterial* m = geomReadMaterial(c);
            _tpMaterialListAppendMaterial(&gList, m);
            TpMaterialDestroy(m);
        }
    }
    if (size > (1u << 20)) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    TpMeshHeader* h = fuzzgeom::readFrom<TpMeshHeader>(in, 0x50E, readMesh);
    if (h) {
        uint32_t total = 0;
        for (uint32_t i = 0; i < h->numMeshes; ++i) total += tpMeshHeaderMeshes(h)[i].numIndices;
        if (total != h->totalIndicesInMesh) std::abort();
        fuzzgeom::roundTrip(h, 0x50E, readMesh, writeMesh, _tpMeshHeaderDestroy);
        _tpMeshHeaderDestroy(h);
    }
    fuzzgeom::clearError();
    return 0;
}
