/*
 * Opens the game's asset libraries and serves level records, rider records and overlay materials
 * from them. A table is read into a static buffer, wrapped as a RAM-disk file and checked once;
 * later lookups seek through its reader and copy one record into a static that the next lookup
 * overwrites. Libraries must be open before tables load, and lmifqresReset must choose the overlay
 * source before lmifqresRegister can find anything. Registered materials land in the roller's
 * gQrollerModels slots, made through a replaceable set of engine functions.
 */
#include "com/qge/LmIF/lmifqres.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "platform/vsllog.h"
#include "platform/vslslot32.h"


QfileLibraryHandle* gQresMiscLib;
QfileLibraryHandle* gQresTablesLib;
QfileLibraryHandle* gQresReplayLib;
QfileLibraryHandle* gQresMaterialLib;
int32_t             gQresOverlayCount;

namespace {
// The game's fatal-error routine, through the slot a fuzz target can catch.
#define QRES_FATAL(why) vslFatalError((why), __FILE__, __LINE__, 0)

// One byte more than kQresTableMax, so the largest accepted asset fits.
constexpr uint32_t kBufferSize = 4096;

const char kMiscFile[]     = "Assets\\MiscData.QAL";
const char kTablesFile[]   = "Assets\\Tables.QAL";
const char kReplayFile[]   = "Assets\\Replay.QAL";
const char kMaterialFile[] = "Assets\\Material.QAL";

struct OverlaySource {
    uint32_t key;
    uint32_t library;  // 0: the current overlay source
    uint16_t asset;
    uint8_t  unread[6];
};
static_assert(sizeof(OverlaySource) == 16);

// Keys 0x30 to 0x3A map in order to assets 9 to 19.
const OverlaySource kOverlaySources[11] = {
    {0x30, 0, 9, {}},  {0x31, 0, 10, {}}, {0x32, 0, 11, {}}, {0x33, 0, 12, {}},
    {0x34, 0, 13, {}}, {0x35, 0, 14, {}}, {0x36, 0, 15, {}}, {0x37, 0, 16, {}},
    {0x38, 0, 17, {}}, {0x39, 0, 18, {}}, {0x3A, 0, 19, {}},
};

// The handle lives in the material, made once, so the material drops it when freed.
Slot32Handle engineHandle(QtwMaterial* material)
{
    // A zero handle means none has been made yet; repeated calls return the stored one.
    if (!material->handle)
        material->handle = vslSlot32Put(material);
    return material->handle;
}

const LmifqresMaterialOps kEngineMaterials = {qtwmatLoadSpriteTexture, qtwmatGetTexture, qtwTextureGetWidth,
                                              qtwTextureGetHeight, engineHandle};

// One table asset: its buffer, the RAM-disk file over it and the reader on that.
struct QresTable {
    uint8_t         buffer[kBufferSize];
    QfileHandle*    file;
    QiffReader*     reader;
    QresTableHeader header;
    bool            loaded;
};

QresTable                  gLevels;
QresTable                  gRiders;
LevelInfoRec               gLevelCopy;
struct {
    RiderInfoRec record;
    char         end;  // a name that fills its 16 bytes still ends here
} gRiderCopy;
QresBikeEntry              gBikeEntries[kQresBikeEntries];
uint32_t                   gSpare;
// Null until lmifqresReset sets it; an alias of the material library, not a second open handle.
QfileLibraryHandle*        gOverlaySource;
bool                       gModelsCleared;
const LmifqresMaterialOps* gMaterials = &kEngineMaterials;

// Assembles the value byte by byte, so neither alignment nor host byte order matters: 64 00 00 00
// in hex gives 100.
uint32_t le32(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

QresTable& tableOf(int which) { return which == kQresRiderBuffer ? gRiders : gLevels; }

// Failure goes to the fatal routine, so callers use the handle without checking it.
QfileLibraryHandle* openLibrary(const char* name)
{
    QfileLibraryHandle* library = qassetOpenLibrary(name);
    if (!library) {
        vslLog("QRES: Failed to open:%s\n", name);
        QRES_FATAL("Could not open QAL");
    }
    return library;
}

// Loads a table, opens it for the chunk reader and checks its header and
// that its records lie inside the table; a table that does not is named in
// the log before the fatal end.
[[noreturn]] void tableFatal(const char* file, uint32_t group, const char* headerId, const char* why)
{
    vslLog("qres: %s, group %u: the %s table cannot be read\n", file, unsigned(group), headerId);
    QRES_FATAL(why);
}

void loadTable(QfileLibraryHandle* library, const char* file, uint32_t group, int which, const char* headerId,
               const char* recordsId, uint32_t recordSize, const char* outOfSync)
{
    QresTable& t    = tableOf(which);
    uint32_t   size = 0;
    if (!lmifqresLoadAsset(library, group, 0, &size, which))
        tableFatal(file, group, headerId, outOfSync);
    t.file = qfileOpenRamDisk(t.buffer, size);
    if (!t.file)
        tableFatal(file, group, headerId, outOfSync);
    t.reader = qiffOpen(t.file, qiffId("FORM"), 0);
    uint8_t h[8];
    // The header chunk must be exactly two 32-bit values, the record count and the record size.
    if (!qiffFindChunk(t.reader, qiffId(headerId)) || qiffChunkSize(t.reader) != 8 ||
        qiffRead(t.reader, h, 8) != 8)
        tableFatal(file, group, headerId, outOfSync);
    t.header = {le32(h), le32(h + 4)};
    // Record offsets are computed from the compiled-in size, so a table with another size would be
    // read at the wrong places.
    if (t.header.recordSize != recordSize)
        tableFatal(file, group, headerId, outOfSync);
    // A missing record chunk counts as no space, so only a table that declares zero records passes
    // without one.
    const uint32_t space = qiffFindChunk(t.reader, qiffId(recordsId)) ? qiffChunkSize(t.reader) : 0;
    // The product is taken in 64 bits: 0x40000000 records of 100 bytes would wrap to 0 in 32 bits
    // and pass the check.
    if (uint64_t(t.header.count) * recordSize > space) {
        gQdebugPrint("QRES: %u records of %u bytes do not fit the %u bytes of '%s'\n", t.header.count, recordSize,
                     space, recordsId);
        tableFatal(file, group, headerId, outOfSync);
    }
    // Set only after every check; it turns later init calls into no-ops until closeTable clears
    // it.
    t.loaded = true;
}

// Copies record n of a checked table through its reader.
void readRecord(QresTable& t, const char* recordsId, uint32_t n, uint32_t recordSize, void* out)
{
    // The chunk is looked up again for each read because the previous read moved the reader.
    // Record 3 of 24 bytes then starts at offset 72. The caller must have checked n against the
    // count.
    qiffFindChunk(t.reader, qiffId(recordsId));
    qiffSeek(t.reader, 1, int32_t(n * recordSize));
    qiffRead(t.reader, out, recordSize);
}

void closeTable(QresTable& t)
{
    // The reader goes first because it works on the file. Clearing the header afterwards makes the
    // table count as empty, so no lookup reaches the closed reader.
    if (t.reader)
        qiffClose(t.reader);
    if (t.file)
        qfileClose(t.file, nullptr);
    t.reader = nullptr;
    t.file   = nullptr;
    t.header = {};
    t.loaded = false;
}

// Takes the global by reference and nulls it, so closing twice does nothing the second time.
void closeLibrary(QfileLibraryHandle*& library)
{
    if (library)
        qassetCloseLibrary(library);
    library = nullptr;
}

const OverlaySource* findSource(uint32_t key)
{
    for (const OverlaySource& s : kOverlaySources)
        if (s.key == key)
            return &s;
    return nullptr;
}

// Overlay sizes are kept in one byte; a width of 300 becomes 255 instead of wrapping to 44.
uint8_t clamp255(uint32_t v) { return uint8_t(v > 255 ? 255 : v); }
}  // namespace

int lmifqresInit()
{
    lmifqresOpenLibraries();
    return lmifqresInitData();
}

void lmifqresOpenLibraries()
{
    gQresMiscLib     = openLibrary(kMiscFile);
    gQresTablesLib   = openLibrary(kTablesFile);
    gQresReplayLib   = openLibrary(kReplayFile);
    gQresMaterialLib = openLibrary(kMaterialFile);
}

int lmifqresInitData()
{
    lmifqresInitPlayers();
    lmifqresInitLevels();
    return 0;
}

// Returns the static buffer chosen by which, so the next load with the same choice overwrites it.
// A missing asset dumps the library and gives null, and size is written only on success.
void* lmifqresLoadAsset(QfileLibraryHandle* library, uint32_t group, uint32_t asset, uint32_t* size, int which)
{
    if (!qassetFind(library, group, asset)) {
        qassetDump(library);
        return nullptr;
    }
    const uint32_t n = qassetSize(library);
    // This must precede the read, since qassetRead is given no buffer size.
    if (n > kQresTableMax)
        QRES_FATAL("Memory overflow in qres()!!! Increase FIXED_DEFS_SIZE.");
    uint8_t* buffer = tableOf(which).buffer;
    if (!qassetRead(library, buffer))
        return nullptr;
    if (size)
        *size = n;
    return buffer;
}

int lmifqresInitLevels()
{
    if (!gLevels.loaded)
        loadTable(gQresTablesLib, kTablesFile, 0, kQresLevelBuffer, "QMHD", "QMAP", kQresLevelRecSize, "Out of sync map data");
    return 0;
}

int lmifqresInitPlayers()
{
    if (!gRiders.loaded)
        loadTable(gQresMiscLib, kMiscFile, 1, kQresRiderBuffer, "PLHD", "PLYR", kQresRiderRecSize, "Out of sync player data");
    return 0;
}

uint32_t lmifqresLevelCount() { return gLevels.header.count; }

// An index past the end falls back to record 0, and an empty table yields a zeroed record, so the
// result is never null. Callers that need two levels at once must copy the first.
const LevelInfoRec* lmifqresLoadLevelInfo(uint32_t n)
{
    if (n >= gLevels.header.count)
        n = 0;
    if (gLevels.header.count == 0)
        std::memset(&gLevelCopy, 0, sizeof gLevelCopy);  // no record 0 to fall back on
    else
        readRecord(gLevels, "QMAP", n, kQresLevelRecSize, &gLevelCopy);
    return &gLevelCopy;
}

uint32_t lmifqresPlayerCount() { return gRiders.header.count; }

const RiderInfoRec* lmifqresGetRiderRecord(uint32_t n)
{
    // Only the low 16 bits select the rider, so 0x10002 means rider 2. Unlike levels, an index
    // past the end is fatal.
    n = uint16_t(n);
    if (n >= gRiders.header.count)
        QRES_FATAL("Invalid player");
    readRecord(gRiders, "PLYR", n, kQresRiderRecSize, &gRiderCopy.record);
    return &gRiderCopy.record;
}

const QresTableHeader* lmifqresGetPlayerInfo() { return &gRiders.header; }

uint32_t lmifqresGetSpare() { return gSpare; }

const QresBikeEntry* lmifqresGetBikeEntry(uint32_t n)
{
    if (n >= kQresBikeEntries)
        QRES_FATAL("bike number out of range");
    return &gBikeEntries[n];
}

int lmifqresRegister(uint32_t key, uint32_t, uint32_t slot)
{
    // Clears the slots once, before the first registration; doing it on later calls would wipe
    // slots already filled.
    if (!gModelsCleared) {
        std::memset(gQrollerModels, 0, sizeof gQrollerModels);
        gModelsCleared = true;
    }
    const OverlaySource* source = findSource(key);
    if (!source)
        QRES_FATAL("qresAddMaterialToLoadList() Not found");
    if (slot >= uint32_t(kQresOverlaySlots)) {
        gQdebugPrint("QRES: overlay slot %u is past the %d slots\n", slot, kQresOverlaySlots);
        return 0;
    }
    QfileLibraryHandle* library = source->library == 0 ? gOverlaySource : nullptr;
    // The table's asset number is passed as the group, and the asset within that group is 0.
    if (!library || !qassetFind(library, source->asset, 0)) {
        gQdebugPrint("%s %d %s\n", __FILE__, __LINE__, "qresAddMaterialToLoadList() Not found");
        return 0;
    }
    OverlayMaterialRec& entry = gQrollerModels[slot];
    // A filled slot is kept as it is, which avoids loading a second material; for slot 0 this
    // returns 0.
    if (entry.texture)
        return int(slot);

    const uint32_t size     = qassetSize(library);
    // The raw asset bytes need memory only while the material is being made. Releasing to the mark
    // below gives the block back, so the material must not depend on those bytes afterwards.
    void*          mark     = qmemStaticMark();
    QtwMaterial*   material = nullptr;
    if (size) {
        void* block = qmemStaticAlloc(size);
        char  name[32];
        std::snprintf(name, sizeof name, "Overlay%d", gQresOverlayCount);
        if (qassetRead(library, block))
            material = gMaterials->loadSpriteTexture(block, size, name, 0);
    }
    qmemStaticRelease(mark);
    // An empty asset, a failed read and a failed creation all arrive here with a null material.
    if (!material) {
        vslLog("qres: %s, asset %u: overlay material %d cannot be loaded\n",
               library == gQresMaterialLib ? kMaterialFile : "the overlay library", unsigned(source->asset),
               int(gQresOverlayCount));
        QRES_FATAL("ERROR loading overlay material");
    }

    // Counted only on success, so the generated names run Overlay0, Overlay1 and so on without
    // gaps.
    gQresOverlayCount++;
    QtwTexture* texture = gMaterials->getTexture(material, 0);
    entry               = OverlayMaterialRec{};
    // A 32-bit handle is stored rather than a pointer, which keeps the record at 20 bytes; its
    // nonzero value also marks the slot as taken.
    entry.texture       = gMaterials->handle(material);
    entry.width = entry.width2 = clamp255(gMaterials->textureWidth(texture));
    entry.height = entry.height2 = clamp255(gMaterials->textureHeight(texture));
    return entry.width;
}

// Call this after the libraries are open, because it copies the current material library handle.
// It restarts the name numbering but leaves filled slots alone.
int lmifqresReset()
{
    gOverlaySource    = gQresMaterialLib;
    gQresOverlayCount = 0;
    return 0;
}

// Tables are closed before the libraries they came from, and the pool pointers are nulled so a
// repeated unload skips them.
void lmifqresUnload()
{
    closeTable(gLevels);
    closeTable(gRiders);
    lmifqresCloseLibraries();
    // the roller made the level's record pools; they go with the resources
    for (QmemFreeList** pool : {&gQresListA, &gQresListB}) {
        if (*pool)
            qmemFreeListDestroy(*pool);
        *pool = nullptr;
    }
}

void lmifqresCloseLibraries()
{
    // The alias must be dropped first: once closeLibrary nulls the material library pointer, the
    // comparison could no longer match and the alias would dangle.
    if (gOverlaySource == gQresMaterialLib)
        gOverlaySource = nullptr;
    closeLibrary(gQresMaterialLib);
    closeLibrary(gQresMiscLib);
    closeLibrary(gQresTablesLib);
    closeLibrary(gQresReplayLib);
}

void lmifqresShutdown() {}

// The pointer is stored, not the struct, so the caller's table must outlive its use.
void lmifqresSetMaterialOps(const LmifqresMaterialOps* ops) { gMaterials = ops ? ops : &kEngineMaterials; }

// Uses the engine's handle function directly, whatever operations have been set, and screens out
// null, which that function would dereference.
Slot32Handle lmifqresMaterialHandle(QtwMaterial* material) { return material ? engineHandle(material) : 0; }
