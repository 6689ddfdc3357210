// The world's stream chunks: world 11, plane sector 10, atomic sector 9. A read
// world is one block: its record, then every sector and array in reading order.
#include <cstring>

#include "tessel/core/twerror.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/geometry/tpmesh.h"
#include "tessel/im/twim2d.h"
#include "tessel/world/tpworld.h"

namespace {
constexpr uint32_t kWorldChunk  = 11;
constexpr uint32_t kPlaneChunk  = 10;
constexpr uint32_t kSectorChunk = 9;
// The sizes follow the fields: a world struct is 13 four-byte values, a plane struct six, and a
// sector head eleven, of which readSector uses the first ten (bytes 0 to 39).
constexpr uint32_t kWorldStruct = 52;
constexpr uint32_t kPlaneStruct = 24;
constexpr uint32_t kSectorHead  = 44;
constexpr size_t   kCarveAlign  = 8;  // pointers and floats in the block stay aligned

void malformed() { _twErrorRecord(kTwIdCore, kTwErrBadValue); }

// Rounds up to a multiple of 4: 6 gives 8, and 8 stays 8. Collision trees are budgeted and carved
// by this size, so gather and readSector must both use it.
uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

// What the world struct promised: the sectors read may not take more.
struct Reader {
    TwStream* s;
    // One allocation handed out front to back; used is the end of the last piece carved.
    uint8_t*  block;
    size_t    used, size;
    uint32_t  flags;
    // These start as the world's totals and are counted down by take, so they hold what is left,
    // not what was read.
    uint32_t  planes, sectors, vertices, polygons, collision;
    // Set once the material list is read, which must come before the sectors: readSector checks
    // polygons against it.
    int32_t   materials;

    // Returns the next aligned piece, or null with used unchanged when it does not fit. With used
    // at 20, a request for 12 bytes starts at 24 and leaves used at 36.
    void* carve(size_t bytes)
    {
        const size_t at = (used + kCarveAlign - 1) & ~(kCarveAlign - 1);
        // Comparing with size - at, instead of adding bytes to at, keeps a huge request from
        // wrapping round; the first test keeps that subtraction from going below zero.
        if (at > size || bytes > size - at) return nullptr;
        used = at + bytes;
        return block + at;
    }
    // A refused count leaves the budget as it was. With 100 vertices promised, a sector of 60
    // leaves 40, and a following sector of 50 is refused.
    bool take(uint32_t& budget, uint32_t n)
    {
        if (n > budget) return false;
        budget -= n;
        return true;
    }
};

bool readArray(Reader& r, void** out, size_t bytes)
{
    void* p = r.carve(bytes);
    if (!p) {
        malformed();
        return false;
    }
    *out = p;
    // The pointer is already set when the read comes up short, but it points into the block, so
    // the caller has nothing to free.
    return TwStreamRead(r.s, p, uint32_t(bytes)) == bytes;
}

bool readSubtree(Reader& r, bool atomic, int32_t depth, void** out);

// A failed read leaves what it made linked into the tree, for the caller to
// undo with releasePartial.
void releasePartial(void* node)
{
    // Null is normal here: a plane whose read stopped early has one or both subtrees still unset.
    if (!node) return;
    if (tpSectorIsAtomic(node)) {
        TpWorldSector* s = static_cast<TpWorldSector*>(node);
        if (s->mesh) _tpMeshHeaderDestroy(s->mesh);
        s->mesh = nullptr;
        // A sector is linked only after its plugin init succeeded, so this undoes exactly one
        // init. The record itself belongs to the block and is not freed here.
        _twPluginRegistryDeInitObject(&tpWorldSectorRegistry, s);
        return;
    }
    releasePartial(static_cast<TpBspNode*>(node)->leftSubTree);
    releasePartial(static_cast<TpBspNode*>(node)->rightSubTree);
}

// Reads in the order writeSector writes: head, vertex arrays, polygons, collision tree, then
// plugin data after the struct. The out pointer is set between plugin init and plugin data, so an
// earlier failure leaves the caller's slot null and a later one leaves the sector where
// releasePartial finds it.
TpWorldSector* readSector(Reader& r, void** out)
{
    uint32_t size = 0;
    if (!tpchunk::find(r.s, tpchunk::kStruct, &size) || size < kSectorHead) return nullptr;
    tpchunk::Body body(r.s, size);
    uint8_t       head[kSectorHead];
    if (TwStreamRead(r.s, head, kSectorHead) != kSectorHead) {
        body.close();
        return nullptr;
    }
    // Kept at 32 bits until checked, because the record holds 16: a count of 65536 cast first
    // would pass as 0.
    const uint32_t base = tpchunk::u32(head), numPolygons = tpchunk::u32(head + 4), numVertices = tpchunk::u32(head + 8);
    // counts the records hold, inside the totals the block was sized by
    const bool fits = base <= 0xFFFF && numPolygons <= 0xFFFF && numVertices <= 0xFFFF && r.take(r.sectors, 1) &&
                      r.take(r.vertices, numVertices) && r.take(r.polygons, numPolygons);
    // The registry's size is carved, not sizeof, so that the data plugins attach to a sector has
    // room behind the record.
    TpWorldSector* s = fits ? static_cast<TpWorldSector*>(r.carve(size_t(tpWorldSectorRegistry.sizeOfStruct))) : nullptr;
    if (!s) {
        malformed();
        body.close();
        return nullptr;
    }
    std::memset(s, 0, sizeof(TpWorldSector));
    s->type              = kTpSectorAtomic;
    s->matListWindowBase = uint16_t(base);
    s->numPolygons       = uint16_t(numPolygons);
    s->numVertices       = uint16_t(numVertices);
    std::memcpy(&s->boundingBox.inf, head + 12, 12);
    std::memcpy(&s->boundingBox.sup, head + 24, 12);
    twLinkListInit(&s->collAtomicsInWorldSector);
    twLinkListInit(&s->noCollAtomicsInWorldSector);
    twLinkListInit(&s->lightsInWorldSector);

    const size_t v  = numVertices;
    bool         ok = true;
    if (v) {
        ok = readArray(r, reinterpret_cast<void**>(&s->vertices), 12 * v);
        // Nothing in the sector says which optional arrays follow; the world's flags decide, in
        // this fixed order. sectorDataSize and writeSector must test the same flags.
        if (ok && (r.flags & kTpWorldNormals)) ok = readArray(r, reinterpret_cast<void**>(&s->normals), 4 * v);
        if (ok && (r.flags & kTpWorldPrelit)) ok = readArray(r, reinterpret_cast<void**>(&s->preLitLum), 4 * v);
        if (ok && (r.flags & kTpWorldTextured)) ok = readArray(r, reinterpret_cast<void**>(&s->texCoords), 8 * v);
    }
    if (ok && numPolygons) ok = readArray(r, reinterpret_cast<void**>(&s->polygons), 4 * size_t(numPolygons));
    // polygons name vertices and materials the world has
    for (uint32_t i = 0; ok && i < numPolygons; ++i) {
        const TpWorldPolygon& p = s->polygons[i];
        // matIndex counts from the sector's window base: base 10 with matIndex 3 needs at least 14
        // materials. In a sector without vertices any index fails, so polygons there are refused.
        if (p.vertIndex[0] >= v || p.vertIndex[1] >= v || p.vertIndex[2] >= v ||
            int32_t(base + p.matIndex) >= r.materials) {
            malformed();
            ok = false;
        }
    }
    if (ok && tpchunk::u32(head + 36)) {
        uint8_t tree[kTpCollisionStreamBytes];
        // The stream holds the full fixed-size form, but only its used front is kept: a tree that
        // is a single leaf measures 6 bytes and carves 8. A short read becomes size -1 and fails
        // the same test as a bad tree.
        ok = TwStreamRead(r.s, tree, sizeof(tree)) == sizeof(tree);
        const int32_t treeSize = ok ? tpCollisionTreeSize(tree) : -1;
        ok = treeSize > 0 && r.take(r.collision, round4(uint32_t(treeSize)));
        if (ok) {
            s->collisionTree = static_cast<uint8_t*>(r.carve(round4(uint32_t(treeSize))));
            ok               = s->collisionTree != nullptr;
            if (ok) std::memcpy(s->collisionTree, tree, size_t(treeSize));
        }
        if (!ok) malformed();
    }
    // close stands first so that it runs after a failure too.
    ok = body.close() && ok;
    if (!ok) {
        s->type = kTpSectorPlaceholder;  // nothing of it to undo
        return nullptr;
    }
    if (!_twPluginRegistryInitObject(&tpWorldSectorRegistry, s)) {
        s->type = kTpSectorPlaceholder;
        return nullptr;
    }
    *out = s;
    return _twPluginRegistryReadDataChunks(&tpWorldSectorRegistry, r.s, s) ? s : nullptr;
}

// Links the node through out before reading its children, so that when a subtree fails,
// releasePartial can still reach the sectors already read below it.
TpBspNode* readPlane(Reader& r, int32_t depth, void** out)
{
    uint8_t  rec[kPlaneStruct];
    uint32_t size = 0;
    if (!tpchunk::find(r.s, tpchunk::kStruct, &size) || !tpchunk::readRecord(r.s, size, rec, kPlaneStruct))
        return nullptr;
    const int32_t axis = int32_t(tpchunk::u32(rec));
    if (axis != 0 && axis != 4 && axis != 8) {  // walks index a vector with it
        malformed();
        return nullptr;
    }
    TpBspNode* n = r.take(r.planes, 1) ? static_cast<TpBspNode*>(r.carve(sizeof(TpBspNode))) : nullptr;
    if (!n) {
        malformed();
        return nullptr;
    }
    n->type  = axis;
    n->value = tpchunk::f32(rec + 4);
    if (r.flags & kTpWorldStreamOverlaps) {
        n->leftValue  = tpchunk::f32(rec + 16);
        n->rightValue = tpchunk::f32(rec + 20);
    } else {
        // Without the overlaps flag the last two values of the struct are ignored and both sides
        // meet at the plane: a value of 5 gives 5 for left and right.
        n->leftValue = n->rightValue = n->value;
    }
    // Cleared before the node is linked, since releasePartial relies on null to stop.
    n->leftSubTree  = nullptr;
    n->rightSubTree = nullptr;
    *out            = n;
    // Left comes before right, as writePlane stores them, and a failed left subtree ends the read
    // without trying the right.
    return readSubtree(r, tpchunk::u32(rec + 8) != 0, depth + 1, &n->leftSubTree) &&
                   readSubtree(r, tpchunk::u32(rec + 12) != 0, depth + 1, &n->rightSubTree)
               ? n
               : nullptr;
}

// Subtrees deeper than the walks' stack of pending sectors are refused.
bool readSubtree(Reader& r, bool atomic, int32_t depth, void** out)
{
    // Only planes are tested: a sector may sit at depth kTpBspStackDepth, but a plane must lie
    // above it. This also bounds the recursion between here and readPlane.
    if (!atomic && depth >= kTpBspStackDepth) {
        malformed();
        return false;
    }
    if (!tpchunk::find(r.s, atomic ? kSectorChunk : kPlaneChunk, nullptr)) return false;
    return atomic ? readSector(r, out) != nullptr : readPlane(r, depth, out) != nullptr;
}

// Sizes.

uint32_t sectorDataSize(const TpWorldSector* s, uint32_t flags)
{
    const uint32_t v = s->numVertices;
    // Must equal what writeSector puts in the struct chunk. Three vertices with normals only, one
    // polygon and no tree make 44 + 36 + 12 + 4 = 96.
    return kSectorHead + 12 * v + ((flags & kTpWorldNormals) ? 4 * v : 0) + ((flags & kTpWorldPrelit) ? 4 * v : 0) +
           ((flags & kTpWorldTextured) ? 8 * v : 0) + 4 * uint32_t(s->numPolygons) +
           (s->collisionTree ? kTpCollisionStreamBytes : 0);
}

uint32_t sectorStreamSize(const TpWorldSector* s, uint32_t flags)
{
    // The 24 covers two 12-byte chunk headers, one for the struct and one for the plugin data. The
    // sector's own header is counted by its parent.
    return sectorDataSize(s, flags) + uint32_t(_twPluginRegistryGetSize(&tpWorldSectorRegistry, s)) + 24;
}

uint32_t nodeStreamSize(const void* node, uint32_t flags, int32_t depth)
{
    if (tpSectorIsAtomic(node)) return sectorStreamSize(static_cast<const TpWorldSector*>(node), flags);
    if (depth >= kTpBspStackDepth) return 0;
    const TpBspNode* n = static_cast<const TpBspNode*>(node);
    // The 60 is the plane's 24-byte struct and its 12-byte header, plus a 12-byte header for each
    // of the two children.
    return nodeStreamSize(n->leftSubTree, flags, depth + 1) + nodeStreamSize(n->rightSubTree, flags, depth + 1) + 60;
}

struct Totals {
    uint32_t polygons = 0, vertices = 0, planes = 0, sectors = 0, collision = 0;
};

// Adds to t without clearing it, so the caller passes a fresh Totals. The tree must be complete,
// as null subtrees are not expected here.
void gather(const void* node, Totals& t)
{
    if (tpSectorIsAtomic(node)) {
        const TpWorldSector* s = static_cast<const TpWorldSector*>(node);
        t.sectors++;
        t.polygons += s->numPolygons;
        t.vertices += s->numVertices;
        // Uses the rounded size because readSector takes that from the budget: two 6-byte trees
        // need 16, and a total of 12 would refuse the second.
        if (s->collisionTree) t.collision += round4(uint32_t(tpCollisionTreeSize(s->collisionTree)));
        return;
    }
    const TpBspNode* n = static_cast<const TpBspNode*>(node);
    t.planes++;
    gather(n->leftSubTree, t);
    gather(n->rightSubTree, t);
}

// Writing.

bool writeNode(const void* node, uint32_t flags, TwStream* s);

bool writeSector(const TpWorldSector* sec, uint32_t flags, TwStream* s)
{
    // Zeroed because the last four bytes are written to the stream but given no value below.
    uint8_t head[kSectorHead] = {};
    tpchunk::putU32(head, sec->matListWindowBase);
    tpchunk::putU32(head + 4, sec->numPolygons);
    tpchunk::putU32(head + 8, sec->numVertices);
    std::memcpy(head + 12, &sec->boundingBox.inf, 12);
    std::memcpy(head + 24, &sec->boundingBox.sup, 12);
    tpchunk::putU32(head + 36, sec->collisionTree ? 1 : 0);
    // Headers carry sizes and nothing is patched afterwards, so both sizes are worked out before
    // any data goes out.
    if (!_twStreamWriteVersionedChunkHeader(s, kSectorChunk, sectorStreamSize(sec, flags), kTwLibraryVersion) ||
        !_twStreamWriteVersionedChunkHeader(s, tpchunk::kStruct, sectorDataSize(sec, flags), kTwLibraryVersion) ||
        !TwStreamWrite(s, head, kSectorHead))
        return false;
    const uint32_t v = sec->numVertices;
    if (v) {
        if (!TwStreamWrite(s, sec->vertices, 12 * v)) return false;
        if ((flags & kTpWorldNormals) && !TwStreamWrite(s, sec->normals, 4 * v)) return false;
        if ((flags & kTpWorldPrelit) && !TwStreamWrite(s, sec->preLitLum, 4 * v)) return false;
        if ((flags & kTpWorldTextured) && !TwStreamWrite(s, sec->texCoords, 8 * v)) return false;
    }
    if (sec->numPolygons && !TwStreamWrite(s, sec->polygons, 4 * uint32_t(sec->numPolygons))) return false;
    if (sec->collisionTree) {
        // The kept tree may be shorter than the stream form, so it is copied by its measured size
        // and the rest goes out as zeros.
        uint8_t tree[kTpCollisionStreamBytes] = {};
        std::memcpy(tree, sec->collisionTree, size_t(tpCollisionTreeSize(sec->collisionTree)));
        if (!TwStreamWrite(s, tree, sizeof(tree))) return false;
    }
    return _twPluginRegistryWriteDataChunks(&tpWorldSectorRegistry, s, sec) != nullptr;
}

bool writePlane(const TpBspNode* n, uint32_t flags, TwStream* s)
{
    uint8_t rec[kPlaneStruct];
    tpchunk::putU32(rec, uint32_t(n->type));
    std::memcpy(rec + 4, &n->value, 4);
    // The parent records each child's kind because readSubtree has to know which chunk to look for
    // before reading it.
    tpchunk::putU32(rec + 8, tpSectorIsAtomic(n->leftSubTree) ? 1 : 0);
    tpchunk::putU32(rec + 12, tpSectorIsAtomic(n->rightSubTree) ? 1 : 0);
    std::memcpy(rec + 16, &n->leftValue, 4);
    std::memcpy(rec + 20, &n->rightValue, 4);
    return _twStreamWriteVersionedChunkHeader(s, kPlaneChunk, nodeStreamSize(n, flags, 0), kTwLibraryVersion) &&
           _twStreamWriteVersionedChunkHeader(s, tpchunk::kStruct, kPlaneStruct, kTwLibraryVersion) &&
           TwStreamWrite(s, rec, kPlaneStruct) && writeNode(n->leftSubTree, flags, s) &&
           writeNode(n->rightSubTree, flags, s);
}

bool writeNode(const void* node, uint32_t flags, TwStream* s)
{
    return tpSectorIsAtomic(node) ? writeSector(static_cast<const TpWorldSector*>(node), flags, s)
                                  : writePlane(static_cast<const TpBspNode*>(node), flags, s);
}
}  // namespace

// Measures the used front of a tree whose node i has children 2i and 2i + 1, starting at node 1.
// The top bit of a node's first byte marks it as having children. A root with two leaves reaches
// node 3, so the size is 3 * 3 + 3 = 12. Only reached nodes are touched, so it works on a trimmed
// copy as well as on the full form. Returns -1 for a tree that leaves the form.
int32_t tpCollisionTreeSize(const uint8_t* tree)
{
    // node i lives at bytes 3i..3i+2 of the 384-byte stream form
    constexpr int32_t kMaxNode = kTpCollisionStreamBytes / 3 - 1;
    int32_t           stack[16];
    int32_t           top = 0, largest = 1, node = 1;
    for (;;) {
        // Tested before the node's byte is read; the last node allowed is 127, at bytes 381 to
        // 383.
        if (node > kMaxNode) return -1;
        if (node > largest) largest = node;
        if (tree[3 * node] & 0x80) {
            if (top >= 16) return -1;
            // The right child waits here while the walk goes down the left.
            stack[top++] = 2 * node + 1;
            node         = 2 * node;
            continue;
        }
        if (top == 0) break;
        node = stack[--top];
    }
    return 3 * largest + 3;
}

// The world chunk's own header must already be consumed, as the read begins by looking for the
// struct inside it. The result is one block owned by the returned world; on failure everything
// made so far is undone and null is returned.
TpWorld* TpWorldStreamRead(TwStream* stream)
{
    if (tpWorldModuleCount <= 0) {
        _twErrorRecord(kTwIdCore, kTwErrNotOpen);
        return nullptr;
    }
    if (!stream) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    uint8_t  rec[kWorldStruct];
    uint32_t size = 0;
    if (!tpchunk::find(stream, tpchunk::kStruct, &size) || !tpchunk::readRecord(stream, size, rec, kWorldStruct))
        return nullptr;
    Reader r    = {};
    r.s         = stream;
    r.polygons  = tpchunk::u32(rec + 28);
    r.vertices  = tpchunk::u32(rec + 32);
    r.planes    = tpchunk::u32(rec + 36);
    r.sectors   = tpchunk::u32(rec + 40);
    r.collision = tpchunk::u32(rec + 44);
    r.flags     = tpchunk::u32(rec + 48);
    const uint64_t perVertex = 12 + ((r.flags & kTpWorldNormals) ? 4 : 0) + ((r.flags & kTpWorldPrelit) ? 4 : 0) +
                               ((r.flags & kTpWorldTextured) ? 8 : 0);
    // every carve can lose up to an alignment step: a sector carves at most 7 times
    const uint64_t carves = 1 + uint64_t(r.planes) + 7 * uint64_t(r.sectors);
    // Summed in 64 bits because the counts come straight from the stream: 0x20000000 vertices at
    // 28 bytes each would already overflow 32 bits.
    const uint64_t block  = uint64_t(tpWorldRegistry.sizeOfStruct) + sizeof(TpBspNode) * uint64_t(r.planes) +
                           uint64_t(tpWorldSectorRegistry.sizeOfStruct) * r.sectors + perVertex * r.vertices +
                           4 * uint64_t(r.polygons) + r.collision + kCarveAlign * carves;
    // the stream must hold the arrays and a chunk header per sector it announces
    const uint64_t streamBytes = perVertex * r.vertices + 4 * uint64_t(r.polygons) + r.collision +
                                 12 * (uint64_t(r.planes) + r.sectors);
    // Checked before allocating, so a short stream announcing huge counts is refused without
    // asking for the memory.
    if (block > 0x7FFFFFFF || streamBytes > tpchunk::remaining(stream)) {
        malformed();
        return nullptr;
    }
    r.size  = size_t(block);
    // The zero fill matters: rootSector has to be null if the read fails before any sector is
    // linked.
    r.block = static_cast<uint8_t*>(twCalloc(1, r.size));
    if (!r.block) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    // The first carve starts at offset 0 and its size is part of the total, so it succeeds and w
    // is the start of the block.
    TpWorld* w = static_cast<TpWorld*>(r.carve(size_t(tpWorldRegistry.sizeOfStruct)));
    w->object.type         = kTwObjWorld;
    w->object.privateFlags = kTpWorldOneBlock;
    tpWorldListAdd(w, r.size);
    // Only the low eight bits are kept; the reader goes on using the full r.flags, which also says
    // whether planes carry overlaps.
    w->object.flags  = uint8_t(r.flags);
    w->changeCounter = 0;
    w->kind          = 2;
    std::memcpy(&w->surfaceProps, rec + 16, 12);
    // The stream holds the negated origin: 5 is read as -5, and TpWorldStreamWrite negates it back
    // to 5.
    w->worldOrigin = {-tpchunk::f32(rec + 4), -tpchunk::f32(rec + 8), -tpchunk::f32(rec + 12)};
    _tpMaterialListInitialize(&w->matList);
    twLinkListInit(&w->clumpList);
    twLinkListInit(&w->lightList);
    twLinkListInit(&w->directionalLightList);
    w->currentClumpLink = twLinkListTerminator(&w->clumpList);

    bool ok = tpchunk::find(stream, tpchunk::kMatList, nullptr) && _tpMaterialListStreamRead(stream, &w->matList);
    r.materials = w->matList.numMaterials;
    if (ok) ok = readSubtree(r, tpchunk::u32(rec) != 0, 0, &w->rootSector);
    if (ok) {
        twWorldCalcBBox(w, &w->boundingBox);
        w->renderCallBack = tpWorldDefaultRender;
        for (int32_t i = 0; i < w->matList.numMaterials; ++i) {
            TpMaterial* m = _tpMaterialListGetMaterial(&w->matList, i);
            if (m && m->texture) TpMaterialSetTexture(m, m->texture);
        }
        ok = _twPluginRegistryInitObject(&tpWorldRegistry, w) != nullptr;
        if (ok && !_twPluginRegistryReadDataChunks(&tpWorldRegistry, stream, w)) {
            // Undone here because the common failure path below cannot tell whether the world's
            // plugin init ran.
            _twPluginRegistryDeInitObject(&tpWorldRegistry, w);
            ok = false;
        }
    }
    if (!ok) {
        // the sectors read so far give back what their plugins hold
        releasePartial(w->rootSector);
        // The block goes last: the sectors, the list entry and the material list all still use
        // memory inside it.
        tpWorldListRemove(w);
        _tpMaterialListDeinitialize(&w->matList);
        twFree(r.block);
        return nullptr;
    }
    // From here the world is complete, so a failure goes through the normal destroy instead of the
    // partial undo above.
    if (!_tpWorldGenerateSectorMeshes(w)) {
        vslTpWorldDestroy(w);
        return nullptr;
    }
    // Im2D takes the memory a frame of these sectors draws through now, not in that frame.
    Totals t;
    gather(w->rootSector, t);
    twD3DIm2DReserve(t.vertices, t.polygons);
    return w;
}

int32_t TpWorldStreamGetSize(const TpWorld* w)
{
    if (!tpWorldCallable(w)) return 0;
    // The 100 is the 52-byte struct and four 12-byte headers: struct, material list, root node and
    // plugin data. The world chunk's own header is left out.
    return _tpMaterialListStreamGetSize(&w->matList) + int32_t(nodeStreamSize(w->rootSector, w->object.flags, 0)) +
           _twPluginRegistryGetSize(&tpWorldRegistry, w) + 100;
}

const TpWorld* TpWorldStreamWrite(const TpWorld* w, TwStream* s)
{
    if (!tpWorldCallable(w)) return nullptr;
    Totals t;
    // Counted up front because the struct precedes the sectors, and a reader sizes its block and
    // budgets from these totals.
    gather(w->rootSector, t);
    // writePlane stores leftValue and rightValue for every plane, so the flag that makes readPlane
    // use them is added.
    const uint32_t flags = uint32_t(w->object.flags) + kTpWorldStreamOverlaps;
    uint8_t        rec[kWorldStruct];
    tpchunk::putU32(rec, tpSectorIsAtomic(w->rootSector) ? 1 : 0);
    const float origin[3] = {-w->worldOrigin.x, -w->worldOrigin.y, -w->worldOrigin.z};
    std::memcpy(rec + 4, origin, 12);
    std::memcpy(rec + 16, &w->surfaceProps, 12);
    tpchunk::putU32(rec + 28, t.polygons);
    tpchunk::putU32(rec + 32, t.vertices);
    tpchunk::putU32(rec + 36, t.planes);
    tpchunk::putU32(rec + 40, t.sectors);
    tpchunk::putU32(rec + 44, t.collision);
    tpchunk::putU32(rec + 48, flags);
    // The pieces go out in reading order and stop at the first failure, which leaves what was
    // already written in the stream.
    const bool ok =
        _twStreamWriteVersionedChunkHeader(s, kWorldChunk, uint32_t(TpWorldStreamGetSize(w)), kTwLibraryVersion) &&
        _twStreamWriteVersionedChunkHeader(s, tpchunk::kStruct, kWorldStruct, kTwLibraryVersion) &&
        TwStreamWrite(s, rec, kWorldStruct) && _tpMaterialListStreamWrite(&w->matList, s) &&
        writeNode(w->rootSector, flags, s) && _twPluginRegistryWriteDataChunks(&tpWorldRegistry, s, w);
    return ok ? w : nullptr;
}
