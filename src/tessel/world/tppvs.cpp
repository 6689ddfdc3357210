/*
 * Keeps one visibility record per world and one block per sector, and uses them to skip sectors
 * that the current view cell cannot see. A block holds the sector's own index and then one bit row
 * per cell. Blocks come either from TpPVSCreate or from streams, where each sector's chunk is
 * parked on a shared pending list until the world's chunk checks them and copies them into one
 * allocation. TpPVSSetViewPosition picks a row by walking the sector's collision tree, and
 * pvsRenderSector, once hooked, tests each sector's bit in that row. TpPVSPluginAttach must run
 * first, because it sets the offsets through which the records and blocks are reached.
 */
#include "tessel/world/tppvs.h"

#include <bit>
#include <cstring>

#include "platform/vsltrap.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"
#include "tessel/world/tpcollision.h"

namespace {
// Five 32-bit fields, in the order pvsWorldChunkRead and pvsWorldChunkWrite share.
constexpr int32_t  kWorldChunkBytes = 20;
// 1 << 30 is the largest power of two an int32_t holds, so cellsPerSector stays positive.
constexpr int32_t  kMaxCellLevels   = 30;
constexpr int32_t  kSampleSize      = 128;

// Byte offsets of this plugin's pointer inside a world and a sector; negative until attached,
// which tpPVSWorldData and tpPVSSectorBlock treat as having no data.
int32_t gWorldOffset  = -1;
int32_t gSectorOffset = -1;

// A sector's block as its chunk gave it, waiting for the world's chunk to
// gather it into the world's block; the head keeps its length.
struct PendingHead {
    PendingHead* next;
    uint32_t     length;
    uint32_t     pad;
};
// The block starts right after the head in the same allocation, so h + 1 is its address and
// freeing the head frees both.
static_assert(sizeof(PendingHead) == 16);
// One list for all worlds. An entry stays until releaseSectorBlock is called for the sector that
// points to it.
PendingHead* gPending;

// Does not check the offset; code outside the plugin callbacks goes through tpPVSWorldData, which
// does.
TpPVSWorldData* worldRecord(const void* world)
{
    TpPVSWorldData* rec;
    std::memcpy(&rec, static_cast<const char*>(world) + gWorldOffset, sizeof(rec));
    return rec;
}
void setWorldRecord(void* world, TpPVSWorldData* rec)
{
    std::memcpy(static_cast<char*>(world) + gWorldOffset, &rec, sizeof(rec));
}
uint8_t* sectorBlock(const void* sector)
{
    uint8_t* block;
    std::memcpy(&block, static_cast<const char*>(sector) + gSectorOffset, sizeof(block));
    return block;
}
void setSectorBlock(void* sector, uint8_t* block)
{
    std::memcpy(static_cast<char*>(sector) + gSectorOffset, &block, sizeof(block));
}

// Tells who owns a block: found here, it is the sector's own allocation; otherwise it is a slice
// of the world's visibility block. Only addresses are compared, so the block itself is never read.
PendingHead* pendingOf(const uint8_t* block)
{
    for (PendingHead* h = gPending; h; h = h->next)
        if (reinterpret_cast<const uint8_t*>(h + 1) == block) return h;
    return nullptr;
}

// Clears a sector's pointer, freeing the block when it is the sector's own.
void releaseSectorBlock(TpWorldSector* sector)
{
    uint8_t* block = sectorBlock(sector);
    if (PendingHead* h = block ? pendingOf(block) : nullptr) {
        // Walks the links rather than the entries, so the first entry is unlinked the same way as
        // a later one.
        for (PendingHead** at = &gPending; *at; at = &(*at)->next)
            if (*at == h) {
                *at = h->next;
                break;
            }
        twFree(h);
    }
    setSectorBlock(sector, nullptr);
}

// Clears each pointer after freeing it, so calling this again does nothing.
void freeWork(TpPVSWorldData* rec)
{
    for (void*& w : rec->work) {
        if (w) twFree(w);
        w = nullptr;
    }
}

// Passes the callable's address through the untyped data argument. The callable is taken by value,
// but its reference captures still update the caller's variables.
template <typename Fn>
void forSectors(TpWorld* world, Fn fn)
{
    TpWorldForAllWorldSectors(
        world,
        [](TpWorldSector* s, void* data) -> TpWorldSector* {
            (*static_cast<Fn*>(data))(s);
            return s;
        },
        &fn);
}

// Size of one sector block: 4 bytes of index, the rows rounded up to a multiple of 4, and 4 spare
// bytes. With 2 bytes per row and 3 levels, 16 + 11 = 27 is cut to 24. The 64-bit type keeps the
// shift from overflowing before callers compare the result with their limit.
uint64_t rowsBytes(uint64_t bytesPerRow, int32_t cellLevels) { return ((bytesPerRow << cellLevels) + 11) & ~uint64_t(3); }

// The row a point selects within a sector: down the collision tree at most
// cell-levels steps, a leaf standing for all the cells below it.
const uint8_t* pvsCellRow(const TpPVSWorldData* rec, const TpWorldSector* sector, const TwV3d* point)
{
    const uint8_t* block = sectorBlock(sector);
    if (!block) return nullptr;
    const uint8_t* rows = block + 4;
    // Without polygons or a tree there is nothing to descend, so the first row serves the whole
    // sector.
    if (!sector->numPolygons || !sector->collisionTree) return rows;
    // Nodes are numbered as a heap: the root is 1 and the children of e are 2e and 2e + 1. After
    // cellLevels steps e lies between cellsPerSector and 2 * cellsPerSector - 1, so subtracting
    // cellsPerSector gives the row number.
    int32_t e = 1;
    for (int32_t level = 0; level < rec->cellLevels; ++level) {
        const uint8_t* node  = sector->collisionTree + 3 * e;
        const int32_t  axis  = (node[0] >> 5) & 3;
        // A node splits when its top bit is set; bits 5 and 6 give the axis, so 0xA0 is a split on
        // y. Axis 3 or a vertex index beyond the sector's vertices counts as a leaf, which keeps
        // the next lines from reading outside the vector and the vertex array.
        const bool     inner = (node[0] & 0x80) && axis < 3 && node[1] < sector->numVertices;
        if (!inner) break;
        const float d = (&point->x)[axis] - (&sector->vertices[node[1]].x)[axis];
        // Tests the sign bit: a point exactly on the plane gives +0 and takes the upper child, 2e
        // + 1.
        e             = 2 * e + (std::bit_cast<int32_t>(d) >= 0 ? 1 : 0);
    }
    while (e < rec->cellsPerSector) e *= 2;
    // A walk that ended early has been moved to the first cell below its leaf. With 3 levels, a
    // leaf at e = 3 becomes 6, then 12, and selects row 12 - 8 = 4.
    return rows + size_t(e - rec->cellsPerSector) * size_t(rec->bytesPerRow);
}

// Records the sector and its row for the filter. A sector without a block leaves the earlier
// viewRow in place.
TpWorldSector* pvsViewSector(TpIntersection* is, TpWorldSector* sector, void* data)
{
    TpPVSWorldData* rec = static_cast<TpPVSWorldData*>(data);
    rec->viewSector     = sector;
    if (const uint8_t* row = pvsCellRow(rec, sector, &is->t.point)) rec->viewRow = row;
    return nullptr;
}

// Plugin callbacks.

void* pvsWorldConstruct(void* world, int32_t, int32_t)
{
    TpPVSWorldData* rec = static_cast<TpPVSWorldData*>(twMalloc(sizeof(TpPVSWorldData)));
    if (rec) std::memset(rec, 0, sizeof(*rec));
    setWorldRecord(world, rec);
    return rec ? world : nullptr;
}

// Puts the saved render callback back before the record holding it is freed.
void* pvsWorldDestruct(void* world, int32_t, int32_t)
{
    TpPVSWorldData* rec = worldRecord(world);
    if (!rec) return world;
    if (rec->hooked) static_cast<TpWorld*>(world)->renderCallBack = rec->savedRender;
    if (rec->visibility) twFree(rec->visibility);
    if (rec->rowBuffer) twFree(rec->rowBuffer);
    freeWork(rec);
    twFree(rec);
    setWorldRecord(world, nullptr);
    return world;
}

void* pvsSectorConstruct(void* sector, int32_t, int32_t)
{
    setSectorBlock(sector, nullptr);
    return sector;
}

void* pvsSectorDestruct(void* sector, int32_t, int32_t)
{
    releaseSectorBlock(static_cast<TpWorldSector*>(sector));
    return sector;
}

// Parks the sector's block on the pending list, since its length and index can be checked only
// once the world's chunk has given the sizes. Any earlier block is released first, so a failed
// read leaves the sector with a null pointer.
TwStream* pvsSectorChunkRead(TwStream* s, int32_t length, void* object, int32_t, int32_t)
{
    TpWorldSector* sector = static_cast<TpWorldSector*>(object);
    releaseSectorBlock(sector);
    if (length < 4) return s;  // no room for a sector index: no block
    // Checked before allocating, so a length larger than the stream cannot ask for that much
    // memory.
    if (uint64_t(length) > tpchunk::remaining(s)) {
        _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
        return nullptr;
    }
    PendingHead* h = static_cast<PendingHead*>(twMalloc(sizeof(PendingHead) + size_t(length)));
    if (!h) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    uint8_t* block = reinterpret_cast<uint8_t*>(h + 1);
    if (TwStreamRead(s, block, uint32_t(length)) != uint32_t(length)) {
        twFree(h);
        return nullptr;
    }
    h->length = uint32_t(length);
    // Listed only after a full read; until then the failure path can free the head without
    // unlinking it.
    h->next   = gPending;
    gPending  = h;
    setSectorBlock(sector, block);
    return s;
}

// The blocks the sectors read agree with the world's chunk: each as long as
// the chunk says, naming a sector the rows have a bit for.
bool blocksAgree(TpWorld* world, const TpPVSWorldData* rec)
{
    // The walk visits every sector even after a mismatch, so ok is carried along and, once false,
    // stays false. A block longer than sectorDataSize passes, and the copy later drops its tail.
    bool ok = true;
    forSectors(world, [&](TpWorldSector* s) {
        const uint8_t*     block = sectorBlock(s);
        const PendingHead* h     = block ? pendingOf(block) : nullptr;
        ok = ok && h && h->length >= uint32_t(rec->sectorDataSize) && tpchunk::u32(block) < uint32_t(rec->sectorCount);
    });
    return ok;
}

// Expects the sectors' chunks to have been read already: each sector must have a pending block, or
// the data is dropped. Dropping it still returns the stream, while a short read or failed
// allocation returns null.
TwStream* pvsWorldChunkRead(TwStream* s, int32_t, void* object, int32_t, int32_t)
{
    TpWorld*        world = static_cast<TpWorld*>(object);
    TpPVSWorldData* rec   = worldRecord(world);
    if (!rec) return nullptr;
    if (rec->visibility) TpPVSUnload(world);  // a second chunk starts over
    rec->largestVertices = 0;
    freeWork(rec);
    uint8_t head[kWorldChunkBytes];
    if (TwStreamRead(s, head, kWorldChunkBytes) != uint32_t(kWorldChunkBytes)) return nullptr;
    rec->sectorCount    = int32_t(tpchunk::u32(head));
    rec->bytesPerRow    = int32_t(tpchunk::u32(head + 4));
    rec->sectorDataSize = int32_t(tpchunk::u32(head + 8));
    rec->cellLevels     = int32_t(tpchunk::u32(head + 12));
    rec->cellsPerSector = int32_t(tpchunk::u32(head + 16));

    // data that does not fit its own sizes is dropped, and the world loads without PVS
    const int32_t sectors = tpPVSCountSectors(world);
    // The order of the tests matters: cellLevels is known to be within range before it is used as
    // a shift. For 10 sectors bytesPerRow must be (10 + 7) / 8 = 2. The last test keeps the total
    // allocation within a signed 32-bit size.
    const bool    shape   = rec->sectorCount == sectors && sectors > 0 && rec->bytesPerRow == (sectors + 7) / 8 &&
                       rec->cellLevels >= 0 && rec->cellLevels <= kMaxCellLevels &&
                       rec->cellsPerSector == 1 << rec->cellLevels && rec->sectorDataSize > 0 &&
                       rowsBytes(uint64_t(rec->bytesPerRow), rec->cellLevels) == uint64_t(rec->sectorDataSize) &&
                       uint64_t(rec->sectorDataSize) * uint64_t(sectors) <= 0x7FFFFFFF;
    if (!shape || !blocksAgree(world, rec)) {
        TpPVSUnload(world);
        return s;
    }
    rec->visibility = static_cast<uint8_t*>(twMalloc(size_t(rec->sectorDataSize) * size_t(sectors)));
    if (!rec->visibility) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        TpPVSUnload(world);
        return nullptr;
    }
    rec->cursor = rec->visibility;
    forSectors(world, [&](TpWorldSector* sector) {  // pvsSectorLoad
        if (sector->numVertices > rec->largestVertices) rec->largestVertices = sector->numVertices;
        // The copy must come before the release, which frees the source and clears the pointer
        // that is then set to the slice.
        std::memcpy(rec->cursor, sectorBlock(sector), size_t(rec->sectorDataSize));
        releaseSectorBlock(sector);
        setSectorBlock(sector, rec->cursor);
        rec->cursor += rec->sectorDataSize;
    });
    return s;
}

TwStream* pvsWorldChunkWrite(TwStream* s, int32_t, const void* object, int32_t, int32_t)
{
    const TpPVSWorldData* rec = worldRecord(object);
    uint8_t               head[kWorldChunkBytes];
    tpchunk::putU32(head, uint32_t(rec->sectorCount));
    tpchunk::putU32(head + 4, uint32_t(rec->bytesPerRow));
    tpchunk::putU32(head + 8, uint32_t(rec->sectorDataSize));
    tpchunk::putU32(head + 12, uint32_t(rec->cellLevels));
    tpchunk::putU32(head + 16, uint32_t(rec->cellsPerSector));
    return TwStreamWrite(s, head, kWorldChunkBytes) ? s : nullptr;
}

// Size 0 stands for no data; visibility decides, because the size fields keep their values after
// TpPVSUnload.
int32_t pvsWorldChunkSize(const void* object, int32_t, int32_t)
{
    const TpPVSWorldData* rec = worldRecord(object);
    return rec && rec->visibility ? kWorldChunkBytes : 0;
}

const TpPVSWorldData* ownerRecord(const TpWorldSector* sector)
{
    const TpWorld* world = tpWorldSectorGetWorld(sector);
    return world ? worldRecord(world) : nullptr;
}

TwStream* pvsSectorChunkWrite(TwStream* s, int32_t length, const void* object, int32_t, int32_t)
{
    const uint8_t* block = sectorBlock(object);
    return block && TwStreamWrite(s, block, uint32_t(length)) ? s : nullptr;
}

// Gives the full block, index and spare bytes included, which is the layout pvsSectorChunkRead
// takes back.
int32_t pvsSectorChunkSize(const void* object, int32_t, int32_t)
{
    const TpWorldSector*  sector = static_cast<const TpWorldSector*>(object);
    const TpPVSWorldData* rec    = ownerRecord(sector);
    return rec && rec->visibility && sectorBlock(sector) ? rec->sectorDataSize : 0;
}

// The sampling camera PVS generation draws with: 128 x 128, or a corner of
// the rasters given.
TwRaster* samplingRaster(TwRaster* given, uint8_t type)
{
    if (!given) return TwRasterCreate(kSampleSize, kSampleSize, 0, type);
    // With a raster given, this one gets no pixels of its own and is made a window onto the given
    // raster's corner at 0, 0.
    TwRaster*    r    = TwRasterCreate(kSampleSize, kSampleSize, 0, type | kTwRasterDontAllocate);
    const TwRect rect = {0, 0, kSampleSize, kSampleSize};
    if (r && !TwRasterSubRaster(r, given, &rect)) {
        TwRasterDestroy(r);
        return nullptr;
    }
    return r;
}

// Only a missing camera fails the call; a frame or raster that could not be made is just not
// attached.
TwCamera* twPvsCameraCreateImpl(TpWorld* world, TwRaster* raster, TwRaster* zRaster, float farDistance)
{
    TwCamera* camera = TwCameraCreate();
    if (!camera) return nullptr;
    TwFrame* frame = TwFrameCreate();
    if (frame) TwCameraSetFrame(camera, frame);
    if (TwRaster* r = samplingRaster(raster, kTwRasterTypeCamera)) TwCameraSetRaster(camera, r);
    if (TwRaster* z = samplingRaster(zRaster, kTwRasterTypeZBuffer)) TwCameraSetZRaster(camera, z);
    TwCameraSetFarClipPlane(camera, farDistance);
    TwCameraSetNearClipPlane(camera, 0.25f);
    const TwV2d window = {1.0f, 1.0f};
    TwCameraSetViewWindow(camera, &window);
    (void)world;
    if (TwImage* image = TwImageCreate(kSampleSize, kSampleSize, 32)) TwImageAllocatePixels(image);
    return camera;
}

// The per-sector sampling pass, which was not carried: a trap stub of its own,
// so that the report's caller is the call in TpPVSCreate.
[[noreturn]] __attribute__((noinline)) void pvsSamplingPass()
{
    // Inlined, this address would be that of TpPVSCreate's caller instead.
    vslOrigTrap(kVslOrigUnknown, uintptr_t(__builtin_return_address(0)));
}
}  // namespace

TpPVSWorldData* tpPVSWorldData(const TpWorld* world) { return world && gWorldOffset >= 0 ? worldRecord(world) : nullptr; }

const uint8_t* tpPVSSectorBlock(const TpWorldSector* sector)
{
    return sector && gSectorOffset >= 0 ? sectorBlock(sector) : nullptr;
}

// Reserves 8 bytes, one pointer, in each world and sector. The sector registration runs even if
// the world's failed, but the result is 1 only when all four registrations succeed.
int32_t TpPVSPluginAttach()
{
    gWorldOffset = TpWorldRegisterPlugin(8, kTpPVSPluginId, pvsWorldConstruct, pvsWorldDestruct, nullptr);
    bool ok      = gWorldOffset >= 0;
    ok = ok && TpWorldRegisterPluginStream(kTpPVSPluginId, pvsWorldChunkRead, pvsWorldChunkWrite, pvsWorldChunkSize) >= 0;
    gSectorOffset = TpWorldSectorRegisterPlugin(8, kTpPVSPluginId, pvsSectorConstruct, pvsSectorDestruct, nullptr);
    ok = ok && gSectorOffset >= 0;
    ok = ok && TpWorldSectorRegisterPluginStream(kTpPVSPluginId, pvsSectorChunkRead, pvsSectorChunkWrite,
                                                 pvsSectorChunkSize) >= 0;
    return ok ? 1 : 0;
}

int32_t TpPVSQuery(const TpWorld* world)
{
    const TpPVSWorldData* rec = tpPVSWorldData(world);
    return rec && rec->visibility ? 1 : 0;
}

TpWorld* TpPVSHook(TpWorld* world)
{
    TpPVSWorldData* rec = tpPVSWorldData(world);
    // The hooked test keeps a second call from saving pvsRenderSector as the callback to restore,
    // which would make the filter call itself without end.
    if (rec && rec->visibility && !rec->hooked) {
        rec->savedRender     = world->renderCallBack;
        world->renderCallBack = pvsRenderSector;
        rec->hooked          = 1;
    }
    return world;
}

TpWorld* TpPVSUnhook(TpWorld* world)
{
    TpPVSWorldData* rec = tpPVSWorldData(world);
    if (rec && rec->hooked) {
        world->renderCallBack = rec->savedRender;
        rec->hooked           = 0;
    }
    return world;
}

// Must be called again when the view moves, since the filter uses the stored row. If the walk
// reaches no sector, the previous row stays in force.
TpWorld* TpPVSSetViewPosition(TpWorld* world, const TwV3d* position)
{
    TpPVSWorldData* rec = tpPVSWorldData(world);
    if (!rec || !position || !rec->visibility) return world;
    TpIntersection is{};
    is.type    = kTpIntersectPoint;
    is.t.point = *position;
    _tpWorldForAllSectorsIntersecting(world, &is, pvsViewSector, rec);
    return world;
}

// Both counts restart at zero even when the caller passes null for one or both of them.
TpWorld* TpPVSStatisticsGet(TpWorld* world, int32_t* considered, int32_t* visible)
{
    TpPVSWorldData* rec = tpPVSWorldData(world);
    if (considered) *considered = rec ? rec->considered : 0;
    if (visible) *visible = rec ? rec->visible : 0;
    if (rec) rec->considered = rec->visible = 0;
    return world;
}

TpWorld* TpPVSSetProgressCallBack(TpWorld* world, TpPVSProgressCallBack fn)
{
    TpPVSWorldData* rec = tpPVSWorldData(world);
    if (!rec) {
        _twErrorRecord(kTpPVSPluginId, kTwErrMissingArg);
        return nullptr;
    }
    rec->progress = fn;
    return world;
}

// Drops the data but keeps the record, so the world can be loaded or created again. The sectors
// let go of their slices before the block is freed, and viewRow is cleared because it points into
// that block. It does not free rowBuffer; the next TpPVSCreate or the world's destructor does.
TpWorld* TpPVSUnload(TpWorld* world)
{
    TpPVSWorldData* rec = tpPVSWorldData(world);
    if (!rec) return world;
    TpPVSUnhook(world);
    forSectors(world, [](TpWorldSector* s) { releaseSectorBlock(s); });  // pvsSectorUnload
    if (rec->visibility) twFree(rec->visibility);
    rec->visibility      = nullptr;
    rec->cursor          = nullptr;
    rec->viewRow         = nullptr;
    rec->viewSector      = nullptr;
    rec->largestVertices = 0;
    freeWork(rec);
    return world;
}

// Returns -1 for a null world, so 0 means a world without sectors.
int32_t tpPVSCountSectors(TpWorld* world)
{
    if (!world) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return -1;
    }
    int32_t count = 0;
    forSectors(world, [&](TpWorldSector*) { ++count; });  // pvsSectorCount
    return count;
}

// Builds one block per sector in a single allocation. Without a sampler the rows keep only each
// sector's own bit, so a hooked filter then rejects other sectors with polygons once a view row is
// set.
TpWorld* TpPVSCreate(TpWorld* world, TwRaster* raster, TwRaster* zRaster, float farDistance, int32_t cellLevels,
                     TpPVSSampleCallBack sampleFn, void* data)
{
    TpPVSWorldData* rec = tpPVSWorldData(world);
    if (!rec) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    if (cellLevels < 0 || cellLevels > kMaxCellLevels) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return nullptr;
    }
    TpPVSUnload(world);  // earlier data would be lost under the new block
    if (rec->rowBuffer) twFree(rec->rowBuffer);
    rec->rowBuffer      = nullptr;
    const int32_t count = tpPVSCountSectors(world);
    const uint64_t rowBytes = uint64_t(count + 7) / 8;
    const uint64_t size     = rowsBytes(rowBytes, cellLevels);
    if (size * uint64_t(count) > 0x7FFFFFFF) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    rec->cellLevels     = cellLevels;
    rec->cellsPerSector = 1 << cellLevels;
    rec->sectorCount    = count;
    rec->bytesPerRow    = int32_t(rowBytes);
    rec->sectorDataSize = int32_t(size);
    rec->visibility     = static_cast<uint8_t*>(twMalloc(size_t(size) * size_t(count)));
    rec->rowBuffer      = static_cast<uint8_t*>(twMalloc(size_t(rowBytes)));
    if (!rec->visibility || !rec->rowBuffer) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        TpPVSUnload(world);
        return nullptr;
    }
    rec->cursor   = rec->visibility;
    int32_t index = 0;
    forSectors(world, [&](TpWorldSector* s) {  // pvsSectorPrepare: every sector sees itself
        uint8_t* block = rec->cursor;
        std::memset(block, 0, size_t(size));
        tpchunk::putU32(block, uint32_t(index));
        // Sets the sector's own bit in every cell's row. With 10 sectors and 2 levels, sector 9
        // uses byte 1, mask 2, which sets bytes 5, 7, 9 and 11 of its 16-byte block.
        for (int32_t c = 0; c < rec->cellsPerSector; ++c)
            block[4 + size_t(c) * size_t(rowBytes) + size_t(index / 8)] |= uint8_t(1u << (index % 8));
        releaseSectorBlock(s);
        setSectorBlock(s, block);
        if (s->numVertices > rec->largestVertices) rec->largestVertices = s->numVertices;
        rec->cursor += size;
        ++index;
    });
    // At least one vertex, so the work buffers are never requested with size 0.
    const size_t vertices = size_t(rec->largestVertices ? rec->largestVertices : 1);
    rec->work[0]          = twMalloc(36 * vertices);
    rec->work[1]          = twMalloc(6 * vertices);

    if (sampleFn) {
        twPvsCameraCreateImpl(world, raster, zRaster, farDistance);
        if (rec->progress) rec->progress(20, 0.0f);
        (void)data;
        pvsSamplingPass();
    }
    // Reached only without a sampler, since pvsSamplingPass does not return.
    twFree(rec->rowBuffer);
    rec->rowBuffer = nullptr;
    freeWork(rec);
    return world;
}

// Sectors without polygons or a block skip the test and are drawn, as is everything while no view
// row is set. A rejected sector returns null without reaching the saved callback.
TpWorldSector* pvsRenderSector(TpWorldSector* sector)
{
    TpWorld* world = static_cast<TpWorld*>(TwEngineInstance->curWorld);
    if (!world) world = tpWorldSectorGetWorld(sector);
    TpPVSWorldData* rec   = tpPVSWorldData(world);
    const uint8_t*  block = tpPVSSectorBlock(sector);
    if (rec && sector->numPolygons && block && rec->viewRow) {
        // Counted before the bit test and visible after it, so the difference is the number of
        // polygons skipped.
        rec->considered += sector->numPolygons;
        const uint32_t index = tpchunk::u32(block);
        // Index 13 reads byte 1, bit 5. Indices stay below sectorCount, checked on load and given
        // in order by TpPVSCreate, so the byte lies inside the row.
        if (!((rec->viewRow[index / 8] >> (index % 8)) & 1)) return nullptr;
        rec->visible += sector->numPolygons;
    }
    // A world that had no render callback of its own when hooked falls back to the default
    // renderer.
    const TpWorldSectorCallBackRender saved = rec && rec->savedRender ? rec->savedRender : tpWorldDefaultRender;
    return saved(sector);
}
