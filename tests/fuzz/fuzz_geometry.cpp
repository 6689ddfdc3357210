// Random bytes into the geometry chunk (15) reader, made fit to read as the
// clump targets make theirs; what it reads must write back.
#include "fuzzgeom.h"
#include "fuzztame.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmesh.h"

namespace {
bool writeGeometry(const void* o, TwStream* s)
{
    return TpGeometryStreamWrite(static_cast<const TpGeometry*>(o), s) != nullptr;
}
int32_t destroyGeometry(TpGeometry* g) { return TpGeometryDestroy(g); }

// What the renderer relies on: mesh indices name vertices the geometry has.
void checkMesh(const TpGeometry* g)
{
    const TpMeshHeader* h = g->mesh;
    if (!h) std::abort();
    const TpMesh* m = tpMeshHeaderMeshes(h);
    uint32_t total = 0;
    for (uint32_t i = 0; i < h->numMeshes; ++i) {
        total += m[i].numIndices;
        for (uint32_t k = 0; k < m[i].numIndices; ++k)
            if (m[i].indices[k] >= g->numVertices) std::abort();
    }
    if (total != h->totalIndicesInMesh) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzgeom::start();
    if (size > (1u << 20)) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    tame(in, 0, in.size(), 0);
    fuzzCatching([&] {
        TpGeometry* g = fuzzgeom::readFrom<TpGeometry>(in, 15, TpGeometryStreamRead);
        if (g) {
            checkMesh(g);
            fuzzgeom::roundTrip(g, 15, TpGeometryStreamRead, writeGeometry, destroyGeometry);
            TpGeometryDestroy(g);
        }
    });
    fuzzgeom::clearError();
    return 0;
}
