/*
 * Creates, shares, locks, reads and writes reference-counted geometries: vertex arrays, triangles
 * with material indices, and one or more morph targets. TpGeometryStreamRead checks the announced
 * counts, has TpGeometryCreate allocate the arrays, fills them, takes one material reference per
 * triangle and ends in TpGeometryUnlock, which builds the mesh the triangles are drawn from.
 * TpGeometryLock drops that mesh when polygons are to change, and TpGeometryDestroy undoes
 * everything once the last reference goes. The geometries live in a free list held in the engine
 * globals, so the module must be opened before the entry points work, and plugin data must be
 * registered before that. The writer, the size functions and the reader share one struct layout
 * and have to change together.
 */
#include "tessel/geometry/tpgeometry.h"

#include <cstring>

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/geometry/tpmesh.h"

// Plugin data lies behind the TpGeometry fields; _tpGeometryOpen takes the free list's entry size
// from here, so the size must be settled by then.
TwPluginRegistry tpGeometryRegistry = twPluginRegistryFor(sizeof(TpGeometry));

namespace {
constexpr int32_t  kPerBlock  = 20;
// Seven 32-bit words: format, triangle count, vertex count, morph target count and the three
// surface floats.
constexpr uint32_t kHeadBytes = 28;
constexpr int32_t  kTooManyVertices = 6;
constexpr int32_t  kBadIndex = 2;

int32_t gOffset = -1;
int32_t gOpenCount;

// Returns a reference so that open and close can assign the slot. It resolves through gOffset and
// so means nothing before _tpGeometryOpen has set it.
TwFreeList*& geometryFreeList() { return *TW_ENGINE_GLOBAL(TwFreeList*, gOffset); }

void record(int32_t code) { _twErrorRecord(kTwIdWorld, code); }

// Every entry: the module must be open and the argument there.
bool refused(const void* p)
{
    // The module test comes first: a null argument while the module is closed is recorded as not
    // open, not as a missing argument.
    if (gOpenCount <= 0) {
        record(kTwErrNotOpen);
        return true;
    }
    if (!p) {
        record(kTwErrMissingArg);
        return true;
    }
    return false;
}

// Guards each lookup in the material array made here; -1 (no material) fails it just like an index
// past the end.
bool hasMaterial(const TpGeometry* g, int32_t index) { return index >= 0 && index < g->matList.numMaterials; }

// Used when creation fails. It releases no material references, because a new geometry's triangles
// all carry -1, and it skips the normals, which share the block of the positions.
void freeArrays(TpGeometry* g)
{
    if (g->preLitLum) twFree(g->preLitLum);
    if (g->texCoords) twFree(g->texCoords);
    if (g->triangles) twFree(g->triangles);
    for (int32_t i = 0; i < g->numMorphTargets; ++i)
        if (g->morphTarget[i].verts) twFree(g->morphTarget[i].verts);
    if (g->morphTarget) twFree(g->morphTarget);
    g->preLitLum = nullptr;
    g->texCoords = nullptr;
    g->triangles = nullptr;
    g->morphTarget = nullptr;
    g->numMorphTargets = 0;
}

// A target's position block, with room for its normals when the geometry has
// them; zeroed, so that what a stream leaves out reads as defined.
bool allocateTargetArrays(TpGeometry* g, TpMorphTarget& mt)
{
    const bool   normals = g->flags & kTpGeometryNormals;
    const size_t bytes   = sizeof(TwV3d) * size_t(g->numVertices) * (normals ? 2 : 1);
    mt.verts             = static_cast<TwV3d*>(twMalloc(bytes));
    if (!mt.verts) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return false;
    }
    std::memset(mt.verts, 0, bytes);
    if (normals) mt.normals = mt.verts + g->numVertices;
    return true;
}

// The array grows by doubling (its room is the count rounded up to a power of
// two), so that a reader adding targets one by one does not copy them each time.
bool geometryAddMorphTarget(TpGeometry* g, bool withArrays = true)
{
    const int32_t n = g->numMorphTargets;
    // True for 0 and the powers of two, just when the room is used up: n = 0 makes room for 1, n =
    // 4 for 8, and n = 5, 6 and 7 then fit without a call. If growing fails, the old array stays
    // in place.
    if ((n & (n - 1)) == 0) {
        void* grown = twRealloc(g->morphTarget, sizeof(TpMorphTarget) * size_t(n ? 2 * n : 1));
        if (!grown) {
            _twErrorRecord(kTwIdCore, kTwErrNoMemory);
            return false;
        }
        g->morphTarget = static_cast<TpMorphTarget*>(grown);
    }
    TpMorphTarget& mt = g->morphTarget[n];
    mt = {g, {{0.0f, 0.0f, 0.0f}, 0.0f}, nullptr, nullptr};
    if (withArrays && g->numVertices && !allocateTargetArrays(g, mt)) return false;
    // Counted only once complete: a target whose arrays could not be allocated stays outside the
    // count, and the next call would fill the same slot.
    g->numMorphTargets++;
    g->changeCounter++;
    return true;
}

// Bytes of the struct chunk, which must equal what TpGeometryStreamWrite puts out. Four vertices,
// two triangles, prelit and textured, with one target holding positions only: 28 + 16 + 32 + 16 +
// 24 + 48 = 164.
int32_t structSize(const TpGeometry* g)
{
    const int32_t v = g->numVertices;
    int32_t size = int32_t(kHeadBytes);
    if (v) {
        if (g->flags & kTpGeometryPrelit) size += 4 * v;
        if (g->flags & kTpGeometryTextured) size += 8 * v;
        size += 8 * g->numTriangles;
    }
    for (int32_t i = 0; i < g->numMorphTargets; ++i) {
        // Four sphere floats and two words telling whether positions and normals follow.
        size += 24;
        if (g->morphTarget[i].verts) size += 12 * v;
        if (g->morphTarget[i].normals) size += 12 * v;
    }
    return size;
}

// Zero bytes succeed without touching the stream, and a count beyond 32 bits is refused instead of
// being cut down by the cast.
bool readExact(TwStream* s, void* into, uint64_t bytes)
{
    return bytes == 0 || (bytes <= 0xFFFFFFFFu && TwStreamRead(s, into, uint32_t(bytes)) == bytes);
}

// Reads the per-vertex data, the triangles and the morph targets.
bool readArrays(TwStream* s, TpGeometry* g, uint32_t format, int32_t numMorph)
{
    const uint32_t v = uint32_t(g->numVertices);
    if (v) {
        if ((format & kTpGeometryPrelit) && !readExact(s, g->preLitLum, 4ull * v)) return false;
        if ((format & kTpGeometryTextured) && !readExact(s, g->texCoords, 8ull * v)) return false;
        for (int32_t t = 0; t < g->numTriangles; ++t) {
            uint8_t rec[8];
            if (TwStreamRead(s, rec, 8) != 8) return false;
            // Each word packs two 16-bit halves: 0x00050006 and 0x0007FFFF give vertices 5, 6, 7
            // and material -1. The material index can't be checked yet, since the list comes
            // later; referenceMaterials does that.
            const uint32_t w0 = tpchunk::u32(rec), w1 = tpchunk::u32(rec + 4);
            TpTriangle& tri = g->triangles[t];
            tri.vertIndex[0] = uint16_t(w0 >> 16);
            tri.vertIndex[1] = uint16_t(w0);
            tri.vertIndex[2] = uint16_t(w1 >> 16);
            tri.matIndex     = int16_t(uint16_t(w1));
            // the renderer indexes the vertex arrays with these unchecked
            if (tri.vertIndex[0] >= v || tri.vertIndex[1] >= v || tri.vertIndex[2] >= v) {
                tri.matIndex = -1;
                _twErrorRecord(kTwIdCore, kTwErrBadValue);
                return false;
            }
        }
    }
    // a target gets arrays only when the stream holds what it announces for
    // them; one announcing nothing keeps none and reads as target 0
    for (int32_t i = 0; i < numMorph; ++i) {
        uint8_t rec[24];
        if (TwStreamRead(s, rec, 24) != 24) return false;
        // Creation already made target 0, so only the later ones are added, without arrays until
        // their two presence words are known.
        if (i > 0 && !geometryAddMorphTarget(g, false)) return false;
        // Taken after the add, which may have moved the array.
        TpMorphTarget& mt = g->morphTarget[i];
        const TwSphere sphere = {{tpchunk::f32(rec), tpchunk::f32(rec + 4), tpchunk::f32(rec + 8)},
                                 tpchunk::f32(rec + 12)};
        TpMorphTargetSetBoundingSphere(&mt, &sphere);
        // In a geometry without vertices the presence words are ignored, as there is nothing to
        // read for them.
        const bool positions = tpchunk::u32(rec + 16) && v, normals = tpchunk::u32(rec + 20) && v;
        // normals without flag 0x10 have nowhere to go
        if (normals && !(g->flags & kTpGeometryNormals)) {
            _twErrorRecord(kTwIdCore, kTwErrBadValue);
            return false;
        }
        // Tested before allocating, in 64 bits: a target of 1000 vertices with positions and
        // normals needs 24000 bytes still in the stream.
        if (12ull * v * (uint32_t(positions) + uint32_t(normals)) > tpchunk::remaining(s)) {
            _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
            return false;
        }
        if ((positions || normals) && !mt.verts && !allocateTargetArrays(g, mt)) return false;
        if (positions && !readExact(s, mt.verts, 12ull * v)) return false;
        // A target with normals alone has a block whose position half is still zero; it takes
        // target 0's positions, which were read first. Target 0 itself keeps its zeros when it
        // announces none.
        if (!positions && mt.verts && i > 0) std::memcpy(mt.verts, g->morphTarget[0].verts, 12ull * v);
        if (normals && !readExact(s, mt.normals, 12ull * v)) return false;
    }
    return true;
}

// Every triangle material index is -1 or names an entry of the list; each
// naming one then takes its reference.
bool referenceMaterials(TpGeometry* g)
{
    bool ok = true;
    for (int32_t t = 0; t < g->numTriangles; ++t)
        if (g->triangles[t].matIndex != -1 && !hasMaterial(g, g->triangles[t].matIndex)) ok = false;
    if (!ok) {
        // nothing was referenced yet: destroying must not release anything
        for (int32_t t = 0; t < g->numTriangles; ++t) g->triangles[t].matIndex = -1;
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return false;
    }
    for (int32_t t = 0; t < g->numTriangles; ++t)
        if (g->triangles[t].matIndex != -1) TpMaterialAddRef(g->matList.materials[g->triangles[t].matIndex]);
    return true;
}

bool readMaterialList(TwStream* s, TpGeometry* g)
{
    uint32_t size = 0;
    if (!tpchunk::find(s, tpchunk::kMatList, &size)) return false;
    tpchunk::Body body(s, size);
    const bool ok = _tpMaterialListStreamRead(s, &g->matList) != nullptr;
    // The body is closed first so that this also happens when the list could not be read.
    return body.close() && ok;
}

bool writeZeros(TwStream* s, uint32_t bytes)
{
    static const uint8_t kZeros[256] = {};
    // Goes out in pieces of at most 256 bytes: 600 become 256, 256 and 88.
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t take = bytes - done < sizeof(kZeros) ? bytes - done : uint32_t(sizeof(kZeros));
        if (!TwStreamWrite(s, kZeros, take)) return false;
        done += take;
    }
    return true;
}

void destroyCB(void* entry, void*) { TpGeometryDestroy(static_cast<TpGeometry*>(entry)); }
}  // namespace

// The result has one reference, one morph target with zeroed positions, and triangles of vertices
// 0, 0, 0 without material. Colours and texture coordinates are left unset for the caller to fill.
TpGeometry* TpGeometryCreate(int32_t numVertices, int32_t numTriangles, uint32_t format)
{
    if (gOpenCount <= 0) {
        record(kTwErrNotOpen);
        return nullptr;
    }
    if (numVertices < 0 || numTriangles < 0) {
        record(kTwErrBadValue);
        return nullptr;
    }
    // Triangles hold 16-bit vertex indices, so 65535 vertices is the most accepted.
    if (numVertices >= 65536) {
        record(kTooManyVertices);
        return nullptr;
    }
    TpGeometry* g = static_cast<TpGeometry*>(TwFreeListAlloc(geometryFreeList()));
    if (!g) return nullptr;
    _tpMaterialListInitialize(&g->matList);
    // The pointers and the target count are set before the first allocation, because freeArrays
    // looks at them on the failing path.
    g->triangles       = nullptr;
    g->preLitLum       = nullptr;
    g->texCoords       = nullptr;
    g->morphTarget     = nullptr;
    g->mesh            = nullptr;
    g->numMorphTargets = 0;
    g->lockFlags       = 0;
    g->lockSerial      = 0;
    g->lockSeen        = 0;
    g->refCount        = 1;
    g->type            = kTpObjGeometry;
    g->subType         = 0;
    g->privateFlags    = 0;
    // Only the low byte of the format is kept. Flags and vertex count must be in place before the
    // morph target is added below, since its block is sized from them.
    g->flags           = uint8_t(format);
    g->changeCounter   = 1;
    g->numVertices     = numVertices;
    g->numTriangles    = numTriangles;

    bool ok = true;
    if (numVertices) {
        if (format & kTpGeometryPrelit) {
            g->preLitLum = static_cast<TwRGBA*>(twMalloc(sizeof(TwRGBA) * size_t(numVertices)));
            ok = ok && g->preLitLum;
        }
        if (format & kTpGeometryTextured) {
            g->texCoords = static_cast<TwTexCoords*>(twMalloc(sizeof(TwTexCoords) * size_t(numVertices)));
            ok = ok && g->texCoords;
        }
    }
    if (ok && numTriangles) {
        g->triangles = static_cast<TpTriangle*>(twMalloc(sizeof(TpTriangle) * size_t(numTriangles)));
        ok = g->triangles != nullptr;
        for (int32_t t = 0; ok && t < numTriangles; ++t) g->triangles[t] = {{0, 0, 0}, -1};
    }
    // Reported before the target is added, because geometryAddMorphTarget records its own failure;
    // this way one shortage is not recorded twice.
    if (!ok) _twErrorRecord(kTwIdCore, kTwErrNoMemory);
    ok = ok && geometryAddMorphTarget(g);
    g->surfaceProps = {1.0f, 1.0f, 1.0f};
    // Plugins are initialised last, when the arrays and target 0 exist.
    if (!ok || !_twPluginRegistryInitObject(&tpGeometryRegistry, g)) {
        freeArrays(g);
        TwFreeListFree(geometryFreeList(), g);
        return nullptr;
    }
    return g;
}

// Gives up one reference. It returns 1 both when others remain and when the geometry is freed; 0
// means the call was refused.
int32_t TpGeometryDestroy(TpGeometry* g)
{
    if (refused(g)) return 0;
    if (--g->refCount != 0) return 1;
    // Locking everything includes the polygon bit, which destroys the mesh.
    TpGeometryLock(g, kTpGeometryLockAll);
    // Runs while the arrays and materials are still there for the plugins' destructors.
    _twPluginRegistryDeInitObject(&tpGeometryRegistry, g);
    if (g->preLitLum) twFree(g->preLitLum);
    if (g->texCoords) twFree(g->texCoords);
    g->preLitLum = nullptr;
    g->texCoords = nullptr;
    while (g->numMorphTargets > 0) {
        TpMorphTarget& mt = g->morphTarget[g->numMorphTargets - 1];
        if (mt.verts) twFree(mt.verts);  // the normals share the block
        g->numMorphTargets--;
        g->changeCounter++;
    }
    if (g->morphTarget) twFree(g->morphTarget);
    g->morphTarget = nullptr;
    // Gives back what referenceMaterials took, one release per triangle: ten triangles with
    // material 2 release it ten times. This must come before the list is torn down, as the
    // materials are found through it.
    for (int32_t t = 0; t < g->numTriangles; ++t) {
        if (!hasMaterial(g, g->triangles[t].matIndex)) continue;
        TpMaterialDestroy(g->matList.materials[g->triangles[t].matIndex]);
        g->triangles[t].matIndex = -1;
    }
    if (g->triangles) twFree(g->triangles);
    g->triangles = nullptr;
    _tpMaterialListDeinitialize(&g->matList);
    TwFreeListFree(geometryFreeList(), g);
    return 1;
}

TpGeometry* TpGeometryAddRef(TpGeometry* g)
{
    if (refused(g)) return nullptr;
    g->refCount++;
    return g;
}

TpGeometry* TpGeometryLock(TpGeometry* g, int32_t lockMode)
{
    if (refused(g)) return nullptr;
    // Modes add up over successive locks; neither this function nor TpGeometryUnlock clears them.
    g->lockFlags |= uint16_t(lockMode);
    g->lockSerial++;
    // No instance has taken in the new serial yet, so the count of those that have starts over.
    g->lockSeen = 0;
    g->changeCounter++;
    // Other lock modes keep the mesh, so the matching unlock has nothing to rebuild.
    if ((lockMode & kTpGeometryLockPolygons) && g->mesh) {
        _tpMeshHeaderDestroy(g->mesh);
        g->mesh = nullptr;
    }
    return g;
}

// Builds the mesh if there is none and leaves the lock flags alone. After a failure the geometry
// still has no mesh, so a further call tries again.
TpGeometry* TpGeometryUnlock(TpGeometry* g)
{
    if (refused(g)) return nullptr;
    if (g->mesh) return g;
    TpBuildMesh* bm = TpBuildMeshCreate(uint32_t(g->numTriangles));
    if (!bm) return nullptr;
    for (int32_t t = 0; t < g->numTriangles; ++t) {
        const TpTriangle& tri = g->triangles[t];
        // a triangle of vertices the geometry lacks (one of a geometry without
        // vertices) gives the renderer nothing it could draw
        if (tri.vertIndex[0] >= g->numVertices || tri.vertIndex[1] >= g->numVertices ||
            tri.vertIndex[2] >= g->numVertices)
            continue;
        // A triangle whose index is -1 or outside the list is kept and goes in with a null
        // material.
        TpMaterial* m = hasMaterial(g, tri.matIndex) ? g->matList.materials[tri.matIndex] : nullptr;
        if (!_tpBuildMeshAddTriangle(bm, m, tri.vertIndex[0], tri.vertIndex[1], tri.vertIndex[2])) {
            TpBuildMeshDestroy(bm);
            return nullptr;
        }
    }
    TpMeshHeader* h = _tpMeshGenerate(bm, g->flags & kTpGeometryTriStrip);
    if (!h) {
        TpBuildMeshDestroy(bm);
        return nullptr;
    }
    g->mesh = h;
    return g;
}

uint8_t TpGeometryGetFlags(const TpGeometry* g) { return refused(g) ? 0 : g->flags; }

// Changes the bits only: no array is allocated or freed, so a flag may be set while its array
// pointer is null. Code using the arrays must test the pointers.
TpGeometry* TpGeometrySetFlags(TpGeometry* g, uint32_t flags)
{
    if (refused(g)) return nullptr;
    g->flags = uint8_t(flags);
    g->changeCounter++;
    return g;
}

// -1 tells a refused call from a geometry that has none.
int32_t TpGeometryGetNumVertices(const TpGeometry* g) { return refused(g) ? -1 : g->numVertices; }
int32_t TpGeometryGetNumTriangles(const TpGeometry* g) { return refused(g) ? -1 : g->numTriangles; }
int32_t TpGeometryGetNumMaterials(const TpGeometry* g) { return refused(g) ? -1 : g->matList.numMaterials; }
TpTriangle* TpGeometryGetTriangles(const TpGeometry* g) { return refused(g) ? nullptr : g->triangles; }
TwTexCoords* TpGeometryGetTexCoords(const TpGeometry* g) { return refused(g) ? nullptr : g->texCoords; }

TpMaterial* TpGeometryGetMaterial(const TpGeometry* g, int32_t index)
{
    if (refused(g)) return nullptr;
    if (!hasMaterial(g, index)) {
        record(kBadIndex);
        return nullptr;
    }
    return g->matList.materials[index];
}

// An index out of range gives null without recording an error, unlike TpGeometryGetMaterial. The
// pointer leads into the geometry's own array and ends with it.
TpMorphTarget* TpGeometryGetMorphTarget(const TpGeometry* g, int32_t index)
{
    if (refused(g)) return nullptr;
    return index >= 0 && index < g->numMorphTargets ? &g->morphTarget[index] : nullptr;
}

TwV3d* TpMorphTargetGetVertices(const TpMorphTarget* mt) { return refused(mt) ? nullptr : mt->verts; }
TwV3d* TpMorphTargetGetVertexNormals(const TpMorphTarget* mt) { return refused(mt) ? nullptr : mt->normals; }

// Copies the sphere and leaves the geometry's change counter and lock serial as they are.
TpMorphTarget* TpMorphTargetSetBoundingSphere(TpMorphTarget* mt, const TwSphere* sphere)
{
    if (refused(mt) || refused(sphere)) return nullptr;
    mt->boundingSphere = *sphere;
    return mt;
}

// Reads the struct, then the material list, then the plugin chunks. Returns a geometry with one
// reference and its mesh built, or null with everything allocated on the way released.
TpGeometry* TpGeometryStreamRead(TwStream* s)
{
    if (gOpenCount <= 0) {
        record(kTwErrNotOpen);
        return nullptr;
    }
    uint32_t size = 0;
    if (!tpchunk::find(s, tpchunk::kStruct, &size)) return nullptr;
    uint8_t head[kHeadBytes];
    if (size < kHeadBytes) {
        _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
        return nullptr;
    }
    if (TwStreamRead(s, head, kHeadBytes) != kHeadBytes) return nullptr;
    const uint32_t format       = tpchunk::u32(head);
    const int32_t  counted      = int32_t(tpchunk::u32(head + 4));
    const int32_t  numVertices  = int32_t(tpchunk::u32(head + 8));
    const int32_t  numMorph     = int32_t(tpchunk::u32(head + 12));
    // without vertices the stream stores no triangles (the writer writes none),
    // and a count alone names nothing: such a geometry is read without them
    const int32_t numTriangles = numVertices == 0 && counted > 0 ? 0 : counted;
    // the counts must fit the struct, and the stream must still hold what
    // they ask for, before anything is allocated for them: a struct may claim
    // more than its file has
    if (numTriangles >= 0 && numVertices >= 0) {
        // Summed in 64 bits so that large counts can't wrap. 100 vertices, 50 triangles, textured,
        // one target: 28 + 24 + 800 + 400 + 1200 = 2452 bytes.
        uint64_t need = kHeadBytes + 24 * uint64_t(numMorph < 0 ? 0 : numMorph);
        if (numVertices) {
            if (format & kTpGeometryPrelit) need += 4ull * uint32_t(numVertices);
            if (format & kTpGeometryTextured) need += 8ull * uint32_t(numVertices);
            need += 8ull * uint32_t(numTriangles);
            // target 0 is given positions whatever it announces (more vertices
            // than 65535 are refused by creation)
            if (numVertices < 65536) need += 12ull * uint32_t(numVertices);
        }
        // At least one target is required because creation makes target 0 in any case. The head
        // has already been read, so the stream need only hold the rest.
        if (numMorph < 1 || need > size || !_twStreamHolds(s, need - kHeadBytes)) {
            _twErrorRecord(kTwIdCore, kTwErrBadValue);
            return nullptr;
        }
    }
    TpGeometry* g = TpGeometryCreate(numVertices, numTriangles, format & 0xFF);
    if (!g) return nullptr;
    g->surfaceProps = {tpchunk::f32(head + 16), tpchunk::f32(head + 20), tpchunk::f32(head + 24)};
    bool ok = true;
    {
        tpchunk::Body body(s, size - kHeadBytes);
        ok = readArrays(s, g, format, numMorph);
        // Closed before the result is looked at, and before the material list is searched for in
        // the stream.
        ok = body.close() && ok;
    }
    // The order matters: indices can be checked only against a list that has been read, and the
    // mesh is built from materials already referenced.
    ok = ok && readMaterialList(s, g) && referenceMaterials(g);
    ok = ok && _twPluginRegistryReadDataChunks(&tpGeometryRegistry, s, g) && TpGeometryUnlock(g);
    if (!ok) {
        TpGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

// The payload size TpGeometryStreamWrite announces in the chunk header, before anything is
// written; a change to what is written must be made here or in structSize too.
int32_t TpGeometryStreamGetSize(const TpGeometry* g)
{
    if (refused(g)) return 0;
    return structSize(g) + _tpMaterialListStreamGetSize(&g->matList) + _twPluginRegistryGetSize(&tpGeometryRegistry, g) +
           36;
}

// Writes the chunk header as well, while the reader expects the caller to have found it. When a
// write fails, what went out before it stays in the stream.
const TpGeometry* TpGeometryStreamWrite(const TpGeometry* g, TwStream* s)
{
    if (refused(g)) return nullptr;
    const int32_t size = structSize(g);
    uint8_t head[kHeadBytes];
    tpchunk::putU32(head, g->flags);
    tpchunk::putU32(head + 4, uint32_t(g->numTriangles));
    tpchunk::putU32(head + 8, uint32_t(g->numVertices));
    tpchunk::putU32(head + 12, uint32_t(g->numMorphTargets));
    std::memcpy(head + 16, &g->surfaceProps, 12);
    if (!_twStreamWriteVersionedChunkHeader(s, tpchunk::kGeometry, uint32_t(TpGeometryStreamGetSize(g)),
                                            kTwLibraryVersion) ||
        !_twStreamWriteVersionedChunkHeader(s, tpchunk::kStruct, uint32_t(size), kTwLibraryVersion) ||
        !TwStreamWrite(s, head, kHeadBytes))
        return nullptr;
    const uint32_t v = uint32_t(g->numVertices);
    // Without vertices no triangle records follow, though the head still gives their count; the
    // reader then takes that count as 0.
    if (v) {
        // flags set after creation announce arrays that were never made: zeros keep the struct readable
        if (g->flags & kTpGeometryPrelit) {
            if (g->preLitLum ? !TwStreamWrite(s, g->preLitLum, 4 * v) : !writeZeros(s, 4 * v)) return nullptr;
        }
        if (g->flags & kTpGeometryTextured) {
            if (g->texCoords ? !TwStreamWriteReal(s, &g->texCoords[0].u, 8 * v) : !writeZeros(s, 8 * v)) return nullptr;
        }
        for (int32_t t = 0; t < g->numTriangles; ++t) {
            const TpTriangle& tri = g->triangles[t];
            // The reverse of the unpacking in readArrays. The cast to uint16_t keeps a material
            // index of -1 as 0xFFFF in the low half, where sign extension would overwrite the
            // vertex index above it.
            const int32_t words[2] = {int32_t(uint32_t(tri.vertIndex[0]) << 16 | tri.vertIndex[1]),
                                      int32_t(uint32_t(tri.vertIndex[2]) << 16 | uint16_t(tri.matIndex))};
            if (!TwStreamWriteInt32(s, words, 8)) return nullptr;
        }
    }
    for (int32_t i = 0; i < g->numMorphTargets; ++i) {
        const TpMorphTarget& mt = g->morphTarget[i];
        const TwSphere&      sp = mt.boundingSphere;
        const float          sphere[4] = {sp.center.x, sp.center.y, sp.center.z, sp.radius};
        // Taken from the pointers, not the flags, so that the words agree with the data written
        // below and with structSize.
        const int32_t        has[2]    = {mt.verts ? 1 : 0, mt.normals ? 1 : 0};
        if (!TwStreamWriteReal(s, sphere, 16) || !TwStreamWriteInt32(s, has, 8)) return nullptr;
        if (v && mt.verts && !TwStreamWriteReal(s, &mt.verts[0].x, 12 * v)) return nullptr;
        if (v && mt.normals && !TwStreamWriteReal(s, &mt.normals[0].x, 12 * v)) return nullptr;
    }
    if (!_tpMaterialListStreamWrite(&g->matList, s)) return nullptr;
    if (!_twPluginRegistryWriteDataChunks(&tpGeometryRegistry, s, g)) return nullptr;
    return g;
}

int32_t TpGeometryRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                                 TwPluginObjectDestructor dtor, TwPluginObjectCopy copy)
{
    // Entries of an open free list already have their size, so a plugin can't be given room any
    // more.
    if (gOpenCount > 0) {
        record(kTwErrPluginLate);
        return -1;
    }
    if (size < 0) {
        record(kTwErrBadValue);
        return -1;
    }
    return _twPluginRegistryAddPlugin(&tpGeometryRegistry, size, pluginId, ctor, dtor, copy);
}

int32_t _tpRegisterPluginStreamComplete(TwPluginRegistry* registry, int32_t pluginId, TwPluginDataChunkRead readCB,
                                        TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB)
{
    if (!readCB || !writeCB || !getSizeCB) {
        record(kTwErrMissingArg);
        return -1;
    }
    return _twPluginRegistryAddPluginStream(registry, pluginId, readCB, writeCB, getSizeCB);
}

// Has no open test, unlike TpGeometryRegisterPlugin.
int32_t TpGeometryRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB,
                                       TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB)
{
    return _tpRegisterPluginStreamComplete(&tpGeometryRegistry, pluginId, readCB, writeCB, getSizeCB);
}

void* _tpGeometryOpen(void* instance, int32_t offset, int32_t)
{
    // Must come before the first use of geometryFreeList, which finds its slot by this offset.
    gOffset = offset;
    TwFreeList* list = TwFreeListCreate(tpGeometryRegistry.sizeOfStruct, kPerBlock, 0);
    // The open count is not raised on this path, so the entry points go on refusing calls.
    if (!list) return nullptr;
    geometryFreeList() = list;
    gOpenCount++;
    return instance;
}

void* _tpGeometryClose(void* instance, int32_t, int32_t)
{
    if (geometryFreeList()) {
        // Needs the open count still above zero, since TpGeometryDestroy refuses to work in a
        // closed module; that is why the count drops only at the end.
        TwFreeListForAllUsed(geometryFreeList(), destroyCB, nullptr);
        TwFreeListDestroy(geometryFreeList());
    }
    geometryFreeList() = nullptr;
    gOpenCount--;
    return instance;
}

// The 8 bytes asked for hold one pointer, the free list.
int32_t _tpGeometryPluginAttach() { return TwEngineRegisterPlugin(8, 0x503, _tpGeometryOpen, _tpGeometryClose); }
