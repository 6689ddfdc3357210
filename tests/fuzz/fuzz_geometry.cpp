// Random bytes into the geometry chunk (15) reader; what it reads must write back.
#include "fuzzgeom.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmesh.h"

namespace {
bool writeGeometry(const void* o, TwStream* s)
{
    return TpGeometryStreamWrite(static_cast<const TpGeometry*>(o), s) != nullptr;
}
int32_t destroyGeometry(TpGeometry* g) { return TpGeometryDestroy(g); }

// Strips asked for end the program by design: the tri-strip bit of the first
// struct chunk's format is cleared, so the rest of the geometry is still read.
// Vertex counts are held below 4096: every morph target is allocated for all
// vertices whether or not the input carries them, and large counts only slow
// the run down.
void tameHeader(std::string& in)
{
    size_t at = 12;  // past the geometry chunk's header
    while (at + 12 <= in.size()) {
        uint32_t type, size;
        std::memcpy(&type, in.data() + at, 4);
        std::memcpy(&size, in.data() + at + 4, 4);
        if (type == 1) {
            if (at + 12 < in.size()) in[at + 12] = char(in[at + 12] & ~kTpGeometryTriStrip);
            if (at + 24 <= in.size()) {
                in[at + 21] = char(in[at + 21] & 0x0F);
                in[at + 22] = 0;
                in[at + 23] = 0;
            }
            return;
        }
        if (size > in.size() - at - 12) return;
        at += 12 + size;
    }
}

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
    tameHeader(in);
    TpGeometry* g = fuzzgeom::readFrom<TpGeometry>(in, 15, TpGeometryStreamRead);
    if (g) {
        checkMesh(g);
        fuzzgeom::roundTrip(g, 15, TpGeometryStreamRead, writeGeometry, destroyGeometry);
        TpGeometryDestroy(g);
    }
    fuzzgeom::clearError();
    return 0;
}
