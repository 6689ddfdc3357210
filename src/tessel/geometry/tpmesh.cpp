/*
 * Regroups loose triangles into one index list per material, and writes and reads the result as a
 * chunk body. A build mesh collects triangles; _tpMeshGenerate sorts them by material, packs them
 * into a single block of header, mesh records and indices, and frees the build mesh. The chunk
 * reader fills a block of the same layout, and the geometry callbacks tie it to a geometry. Both
 * ways number the header from a serial counter in the engine's globals, so _tpMeshOpen has to run
 * first. Meshes borrow their materials, so those must outlive the header.
 */
#include "tessel/geometry/tpmesh.h"

#include "platform/vslcrtsort.h"
#include "platform/vsltrap.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/raster/twtexture.h"

TpMeshHeader tpMeshEmptyHeader;

namespace {
constexpr uint32_t kHeadBytes = 12;  // flags, mesh count, total indices

// Stays -1 until _tpMeshOpen stores the module's place in the engine globals; generating and
// reading test for a negative value before they touch the serial counter.
int32_t gOffset = -1;
int32_t gOpenCount;
int32_t gStripMode;  // which strip builder would run; neither is carried

int16_t& serialCounter() { return *TW_ENGINE_GLOBAL(int16_t, gOffset); }

void noMemory() { _twErrorRecord(kTwIdCore, kTwErrNoMemory); }

// Instances are checked against the serial: 0 stays the empty header's, so a
// counter that wrapped never hands it out.
uint16_t takeSerial()
{
    // The cast turns the signed counter into serials 1 to 65535; the value after 65535 comes out
    // as 0 and is thrown away, so 1 follows.
    uint16_t serial = uint16_t(serialCounter()++);
    if (serial == 0) serial = uint16_t(serialCounter()++);
    return serial;
}
void malformed() { _twErrorRecord(kTwIdCore, kTwErrBadValue); }

// Raster format bits 0xF00 of 1555, 4444 and 8888.
bool tpRasterFormatHasAlpha(const TwRaster* raster)
{
    const uint32_t format = (uint32_t(raster->format) << 8) & 0xF00;
    return format == 0x100 || format == 0x300 || format == 0x500;
}

bool materialHasAlpha(const TpMaterial* m)
{
    return m->texture && m->texture->raster && tpRasterFormatHasAlpha(m->texture->raster);
}

// The material's place in its free list stands in for its address, so that the
// order does not depend on where the heap put the list's blocks.
uint64_t materialPlace(const TpMaterial* m) { return m ? uint64_t(m->sortKey) + 1 : 0; }

// Orders by alpha first and by place second, so opaque materials come ahead of those with alpha
// and triangles of one material end up side by side, which the mesh count in tpMeshGenerateTriList
// needs. An opaque material at place 9 against an alpha one at place 4 gives keys 1 and 2, so -1:
// the opaque one goes first although its place is later.
int tpMeshCompareMaterials(const void* a, const void* b)
{
    const TpMaterial* ma = (*static_cast<TpBuildMeshTriangle* const*>(a))->material;
    const TpMaterial* mb = (*static_cast<TpBuildMeshTriangle* const*>(b))->material;
    if (ma == mb) return 0;
    int keyA = materialPlace(ma) > materialPlace(mb) ? 1 : 0;
    int keyB = materialPlace(ma) <= materialPlace(mb) ? 1 : 0;
    if (ma) {
        if (materialHasAlpha(ma)) keyA += 2;
        // The texture may have put in the 2 already, so this is an OR; adding again would rank a
        // material with both kinds of alpha above one with a single kind.
        if (ma->color.alpha != 0xFF) keyA |= 2;
    }
    if (mb) {
        if (materialHasAlpha(mb)) keyB += 2;
        if (mb->color.alpha != 0xFF) keyB |= 2;
    }
    return keyA - keyB;
}

// Passes of triangles that share no vertex within a pass. Each pass walks
// only the triangles still waiting, and unmarks only what it marked.
void tpMeshSeparateTriangles(TpMesh* mesh)
{
    const uint32_t n = mesh->numIndices;
    if (n < 3) return;
    const uint32_t triangles = n / 3;
    uint16_t*      copy      = static_cast<uint16_t*>(twMalloc(sizeof(uint16_t) * n));
    uint8_t*       marks     = static_cast<uint8_t*>(twCalloc(65536 / 8, 1));
    uint32_t*      waiting   = static_cast<uint32_t*>(twMalloc(sizeof(uint32_t) * triangles));
    // Without scratch memory the mesh keeps the order it had, which is still a valid index list.
    if (!copy || !marks || !waiting) {
        if (copy) twFree(copy);
        if (marks) twFree(marks);
        if (waiting) twFree(waiting);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) copy[i] = mesh->indices[i];
    for (uint32_t t = 0; t < triangles; ++t) waiting[t] = t;
    auto marked = [&](uint16_t v) { return (marks[v >> 3] >> (v & 7)) & 1; };
    auto flip   = [&](uint16_t v) { marks[v >> 3] ^= uint8_t(1u << (v & 7)); };
    uint32_t left = triangles, out = 0;
    // Triangles 012, 213 and 456 come out as 012 and 456 in the first pass and 213 in the second.
    // The marks are clear when a pass starts, so its first waiting triangle is always taken and
    // the loop must end.
    while (left) {
        const uint32_t passStart = out;
        uint32_t       kept      = 0;
        for (uint32_t w = 0; w < left; ++w) {
            const uint16_t* v = copy + 3 * waiting[w];
            if (marked(v[0]) || marked(v[1]) || marked(v[2])) {
                waiting[kept++] = waiting[w];
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                // flip toggles, so without this test a triangle that names a vertex twice, such as
                // 5 5 6, would clear its own mark.
                if (!marked(v[k])) flip(v[k]);
                mesh->indices[out++] = v[k];
            }
        }
        for (uint32_t i = passStart; i < out; ++i)
            if (marked(mesh->indices[i])) flip(mesh->indices[i]);
        left = kept;
    }
    twFree(copy);
    twFree(marks);
    twFree(waiting);
}

// Needs at least one triangle, since sorted[0] starts the first mesh; _tpMeshGenerate deals with
// the empty case. The build mesh is only read, so after a failure the caller still has it whole.
TpMeshHeader* tpMeshGenerateTriList(TpBuildMesh* bm)
{
    const uint32_t n = bm->numTriangles;
    TpBuildMeshTriangle** sorted = static_cast<TpBuildMeshTriangle**>(twMalloc(sizeof(TpBuildMeshTriangle*) * n));
    if (!sorted) {
        noMemory();
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i) sorted[i] = &bm->meshTriangles[i];
    crtQsort(sorted, n, sizeof(TpBuildMeshTriangle*), tpMeshCompareMaterials);

    // After the sort a new mesh begins wherever the material changes. The count must be known
    // before the allocation, because the indices lie behind the last mesh record.
    uint32_t numMeshes = 1;
    for (uint32_t i = 1; i < n; ++i)
        if (sorted[i]->material != sorted[i - 1]->material) numMeshes++;
    if (numMeshes > 0xFFFF) {  // the head counts meshes in 16 bits
        twFree(sorted);
        malformed();
        return nullptr;
    }
    // With 8-byte pointers a mesh record takes 24 bytes, so three triangles in two materials need
    // 16 + 48 + 18 = 82 bytes.
    const size_t size = sizeof(TpMeshHeader) + sizeof(TpMesh) * numMeshes + sizeof(uint16_t) * 3 * size_t(n);
    TpMeshHeader* h = static_cast<TpMeshHeader*>(twMalloc(size));
    if (!h) {
        twFree(sorted);
        noMemory();
        return nullptr;
    }
    h->flags              = 0;
    h->numMeshes          = 1;
    h->serialNum          = takeSerial();
    h->totalIndicesInMesh = 3 * n;
    h->firstMeshOffset    = 0;
    TpMesh*   meshes  = tpMeshHeaderMeshes(h);
    // Uses the counted numMeshes: h->numMeshes is still 1 here and would put the indices on top of
    // the second record.
    uint16_t* indices = reinterpret_cast<uint16_t*>(meshes + numMeshes);
    TpMesh*   mesh    = meshes;
    *mesh = {indices, 0, sorted[0]->material};
    for (uint32_t i = 0; i < n; ++i) {
        if (sorted[i]->material != mesh->material) {
            TpMesh* next = mesh + 1;
            *next = {mesh->indices + mesh->numIndices, 0, sorted[i]->material};
            mesh = next;
            h->numMeshes++;
        }
        for (int k = 0; k < 3; ++k) mesh->indices[mesh->numIndices++] = sorted[i]->vertIndex[k];
    }
    for (uint32_t m = 0; m < h->numMeshes; ++m) tpMeshSeparateTriangles(&meshes[m]);
    twFree(sorted);
    return h;
}

[[noreturn]] void tpMeshGenerateStrips()
{
    if (gStripMode == 2) vslOrigTrap_004c7560();
    vslOrigTrap_004c6490();
    __builtin_unreachable();
}

// The geometry's vertex count and material list must be in place before this runs, since the
// indices are checked against the first and the materials are looked up in the second.
TwStream* readGeometryMesh(TwStream* s, int32_t, void* object, int32_t, int32_t)
{
    TpGeometry*   g = static_cast<TpGeometry*>(object);
    TpMeshHeader* h = _tpMeshRead(s, g, &g->matList);
    if (!h) return nullptr;
    // indices name vertices the geometry has
    for (uint32_t i = 0; i < h->totalIndicesInMesh; ++i) {
        const uint16_t* all = reinterpret_cast<const uint16_t*>(tpMeshHeaderMeshes(h) + h->numMeshes);
        if (all[i] >= g->numVertices) {
            _tpMeshHeaderDestroy(h);
            malformed();
            return nullptr;
        }
    }
    // The old mesh goes only after the new one has passed its checks, so a failed read leaves the
    // geometry's mesh as it was.
    if (g->mesh) _tpMeshHeaderDestroy(g->mesh);
    g->mesh = h;
    return s;
}

// Reads straight through g->mesh, so the geometry must have one; sizeGeometryMesh answers 0 for a
// geometry without.
TwStream* writeGeometryMesh(TwStream* s, int32_t, const void* object, int32_t, int32_t)
{
    const TpGeometry* g = static_cast<const TpGeometry*>(object);
    return _tpMeshWrite(g->mesh, g, s, &g->matList) ? s : nullptr;
}

int32_t sizeGeometryMesh(const void* object, int32_t, int32_t)
{
    const TpGeometry* g = static_cast<const TpGeometry*>(object);
    return g->mesh ? _tpMeshSize(g->mesh) : 0;
}
}  // namespace

TpBuildMesh* TpBuildMeshCreate(uint32_t capacity)
{
    TpBuildMesh* bm = static_cast<TpBuildMesh*>(twMalloc(sizeof(TpBuildMesh)));
    if (!bm) {
        noMemory();
        return nullptr;
    }
    bm->triangleBufferSize = capacity;
    bm->numTriangles       = 0;
    bm->meshTriangles      = nullptr;
    if (capacity) {
        bm->meshTriangles = static_cast<TpBuildMeshTriangle*>(twMalloc(sizeof(TpBuildMeshTriangle) * capacity));
        if (!bm->meshTriangles) {
            twFree(bm);
            noMemory();
            return nullptr;
        }
    }
    return bm;
}

TpBuildMesh* _tpBuildMeshAddTriangle(TpBuildMesh* bm, TpMaterial* material, int32_t first, int32_t second,
                                     int32_t third)
{
    if (bm->numTriangles >= bm->triangleBufferSize) {
        // Grows by a single triangle, so a capacity that fits from the start saves a reallocation
        // per triangle. The result is stored only once it is known to be good, so on failure the
        // build mesh keeps its old array pointer and size.
        const uint32_t size  = bm->triangleBufferSize + 1;
        void*          grown = twRealloc(bm->meshTriangles, sizeof(TpBuildMeshTriangle) * size);
        if (!grown) {
            noMemory();
            return nullptr;
        }
        bm->meshTriangles      = static_cast<TpBuildMeshTriangle*>(grown);
        bm->triangleBufferSize = size;
    }
    TpBuildMeshTriangle& t = bm->meshTriangles[bm->numTriangles++];
    t.vertIndex[0] = uint16_t(first);
    t.vertIndex[1] = uint16_t(second);
    t.vertIndex[2] = uint16_t(third);
    t.material     = material;
    return bm;
}

int32_t TpBuildMeshDestroy(TpBuildMesh* bm)
{
    if (bm->meshTriangles) twFree(bm->meshTriangles);
    twFree(bm);
    return 1;
}

TpMeshHeader* _tpMeshGenerate(TpBuildMesh* bm, uint32_t stripFlag)
{
    if (!bm) return nullptr;
    // Comes before the strip and open checks, so an empty build yields the shared header even when
    // strips are asked for or the module is not open.
    if (bm->numTriangles == 0) {
        TpBuildMeshDestroy(bm);
        return &tpMeshEmptyHeader;
    }
    if (stripFlag & kTpMeshTriStrip) tpMeshGenerateStrips();
    if (gOffset < 0) {
        _twErrorRecord(kTwIdCore, kTwErrNotOpen);
        return nullptr;
    }
    TpMeshHeader* h = tpMeshGenerateTriList(bm);
    if (h) TpBuildMeshDestroy(bm);
    return h;
}

int32_t _tpMeshHeaderDestroy(TpMeshHeader* header)
{
    // by address: a header read from a stream can have an all-zero head too
    if (header && header != &tpMeshEmptyHeader) twFree(header);
    return 1;
}

// Goes through the meshes in record order and stops at the first callback that returns null; the
// header comes back either way.
TpMeshHeader* _tpMeshHeaderForAllMeshes(TpMeshHeader* header,
                                        TpMesh* (*fn)(TpMesh* mesh, TpMeshHeader* header, void* data), void* data)
{
    TpMesh* meshes = tpMeshHeaderMeshes(header);
    for (uint32_t i = 0; i < header->numMeshes; ++i)
        if (!fn(&meshes[i], header, data)) break;
    return header;
}

int32_t _tpMeshSize(const TpMeshHeader* header)
{
    // Indices take 16 bits in memory but 32 in the stream, hence the 4. Two meshes with nine
    // indices in all make 12 + 16 + 36 = 64 bytes, which has to match what _tpMeshWrite puts out.
    return int32_t(kHeadBytes + 8 * uint32_t(header->numMeshes) + 4 * header->totalIndicesInMesh);
}

TpMeshHeader* _tpMeshRead(TwStream* s, const void*, const TpMaterialList* list)
{
    uint8_t head[kHeadBytes];
    if (TwStreamRead(s, head, kHeadBytes) != kHeadBytes) return nullptr;
    const uint32_t flags     = tpchunk::u32(head);
    const uint32_t numMeshes = tpchunk::u32(head + 4);
    // These counts size the allocation, so they are tested first, and in 64 bits: a total of
    // 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
    const uint32_t total     = tpchunk::u32(head + 8);
    // counts must fit the head's fields and the bytes the chunk has left
    if (numMeshes > 0xFFFF || 8 * uint64_t(numMeshes) + 4 * uint64_t(total) > tpchunk::remaining(s)) {
        malformed();
        return nullptr;
    }
    if (gOffset < 0) {
        _twErrorRecord(kTwIdCore, kTwErrNotOpen);
        return nullptr;
    }
    TpMeshHeader* h = static_cast<TpMeshHeader*>(
        twMalloc(sizeof(TpMeshHeader) + sizeof(TpMesh) * numMeshes + sizeof(uint16_t) * size_t(total)));
    if (!h) {
        noMemory();
        return nullptr;
    }
    h->flags              = flags;
    h->numMeshes          = uint16_t(numMeshes);
    h->serialNum          = takeSerial();
    h->totalIndicesInMesh = total;
    h->firstMeshOffset    = 0;
    TpMesh*   meshes  = tpMeshHeaderMeshes(h);
    uint16_t* indices = reinterpret_cast<uint16_t*>(meshes + numMeshes);
    uint32_t  used    = 0;
    bool      ok      = true;
    for (uint32_t m = 0; ok && m < numMeshes; ++m) {
        uint8_t rec[8];
        if (TwStreamRead(s, rec, 8) != 8) {
            ok = false;
            break;
        }
        const uint32_t count = tpchunk::u32(rec);
        // used never exceeds total, so the subtraction below cannot wrap. Comparing the index
        // unsigned also turns away values that would be negative as int32_t.
        const uint32_t index = tpchunk::u32(rec + 4);
        // a mesh without material is written as index 0; with no list it stays without
        if (count > total - used || (list->numMaterials && index >= uint32_t(list->numMaterials))) {
            ok = false;
            break;
        }
        TpMaterial* material = list->numMaterials ? _tpMaterialListGetMaterial(list, int32_t(index)) : nullptr;
        meshes[m] = {indices + used, count, material};
        for (uint32_t done = 0; ok && done < count;) {
            uint8_t        buf[256];
            // Indices come in blocks of up to 64, which is what buf holds; 150 of them are read as
            // 64, 64 and 22.
            const uint32_t left = count - done;
            const uint32_t take = left < 64 ? left : 64;
            if (TwStreamRead(s, buf, take * 4) != take * 4) {
                ok = false;
                break;
            }
            for (uint32_t k = 0; k < take; ++k) {
                const uint32_t v = tpchunk::u32(buf + 4 * k);
                if (v > 0xFFFF) ok = false;
                indices[used + done + k] = uint16_t(v);
            }
            done += take;
        }
        used += count;
    }
    // The meshes must use up the index array exactly, or its tail would stay uninitialised.
    if (ok && used == total) return h;
    malformed();  // kept behind an end-of-stream error already pending
    twFree(h);
    return nullptr;
}

// The serial is not written, since _tpMeshRead takes a new one. A failed write returns null at
// once, with the earlier parts already sent to the stream.
const TpMeshHeader* _tpMeshWrite(const TpMeshHeader* header, const void*, TwStream* s, const TpMaterialList* list)
{
    const int32_t head[3] = {int32_t(header->flags), int32_t(header->numMeshes), int32_t(header->totalIndicesInMesh)};
    if (!TwStreamWriteInt32(s, head, sizeof(head))) return nullptr;
    const TpMesh* meshes = tpMeshHeaderMeshes(header);
    for (uint32_t m = 0; m < header->numMeshes; ++m) {
        const int32_t index = _tpMaterialListFindMaterialIndex(list, meshes[m].material);
        const int32_t rec[2] = {int32_t(meshes[m].numIndices), index < 0 ? 0 : index};
        if (!TwStreamWriteInt32(s, rec, sizeof(rec))) return nullptr;
        uint32_t done = 0;
        while (done < meshes[m].numIndices) {
            int32_t        wide[64];
            const uint32_t left = meshes[m].numIndices - done;
            const uint32_t take = left < 64 ? left : 64;
            for (uint32_t k = 0; k < take; ++k) wide[k] = meshes[m].indices[done + k];
            if (!TwStreamWriteInt32(s, wide, take * 4)) return nullptr;
            done += take;
        }
    }
    return header;
}

// The plugin is registered before stream callbacks are tied to its id. It needs no data of its
// own, because the mesh hangs on the geometry's mesh field.
int32_t _tpMeshGeometryPluginAttach()
{
    if (TpGeometryRegisterPlugin(0, kTpMeshPluginId, nullptr, nullptr, nullptr) < 0) return -1;
    return TpGeometryRegisterPluginStream(kTpMeshPluginId, readGeometryMesh, writeGeometryMesh, sizeGeometryMesh);
}

void* _tpMeshOpen(void* instance, int32_t offset, int32_t)
{
    // The offset has to be stored first, because serialCounter() finds the counter through it.
    gOffset         = offset;
    serialCounter() = 1;
    gOpenCount++;
    return instance;
}

void* _tpMeshClose(void* instance, int32_t, int32_t)
{
    gOpenCount--;
    return instance;
}

int32_t _tpMeshPluginAttach() { return TwEngineRegisterPlugin(8, 0x502, _tpMeshOpen, _tpMeshClose); }
