/*
 * Keeps the one library world and the list of engine materials that belongs to it. Loading looks
 * up records in the scene block, reads the materials file into the list, reads the world stream
 * and then ties engine materials to library materials through their shared textures. Closing puts
 * an empty world in place of the loaded one. The state is held in file-level variables, so
 * qtwCreateWorld must run before a load, and an open world must be reset before the next load.
 */
#include "Qge/Com/QglTw/qtwworld.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwdebug.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "tessel/world/tpworldobj.h"
#include "Qge/QgeMods/qbytes.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"
#include "platform/vslcrtfmt.h"
#include "platform/vsllog.h"
#include "platform/vslmain.h"
#include "platform/vsltrap.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twresources.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tplight.h"
#include "tessel/raster/twraster.h"
#include "tessel/raster/twtexture.h"
#include "tessel/world/tppvs.h"
#include "tessel/world/tpworld.h"

TpWorld* gQtwWorld;
TwV3d    gQtwWorldCenter;
TwV3d    gQtwWorldScaledCenter;
uint32_t gQtwPvsEnabled;


const QglWorldInterface  gQglWorldInterface  = {qtwworldLoad, qtwWorldReset, qtwworldFindRecord};
// Filled by position. Several slots have the same signature, such as hasPvs, setupPvs and loadPvs,
// so swapping two of them would still compile and callers would reach the wrong function.
const QglWorldInterface2 gQglWorldInterface2 = {
    qtwWorldFindMaterial, qtwWorldMaterialCount, qtwWorldGetMaterial,   qtwworldLogInfo,
    qtwWorldHasPvs,       qtwWorldSetupPvs,      qtwWorldSetPvsEnabled, qtwWorldLoadPvs,
};

namespace {
constexpr int kWorldNameBytes = 132;

uint32_t gCreated;
// Set only once a load has finished completely; qtwworldLoad refuses to run while it is set, and
// qtwWorldReset does nothing without it.
uint32_t gOpen;
uint32_t gPvsLoaded;
QList*   gMaterials;
char     gWorldName[kWorldNameBytes];
// The buffer behind the pointer qtwworldFindRecord returns. The next successful lookup overwrites
// it, so callers use or copy a record before asking for another.
uint8_t  gRecord[kQtwSceneRecordSize];
struct LogCounts {
    int32_t polygons, vertices, clumps, clumpPolygons, clumpVertices, light;
} gLog;

const char* const kDashes = "--------------------------------------------------------------\n";

TpWorld* createEmpty()
{
    const TwBBox box = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
    return TpWorldCreate(&box);
}

// Must follow every replacement of gQtwWorld, as the centre and the bounds handed to the render
// hook are copies that do not follow the world.
void setCentreAndBounds()
{
    const float   s = gQtwWorldScale;
    const TwV3d   c = *TpWorldGetOrigin(gQtwWorld);
    const TwBBox& b = *TpWorldGetBBox(gQtwWorld);
    gQtwWorldCenter       = c;
    gQtwWorldScaledCenter = TwV3d{c.x * s, c.y * s, c.z * s};
    const double ds       = s;
    // Corners are relative to the centre and scaled. Y and z change sign, so sup supplies the
    // first corner there and inf the second, which keeps the smaller value first. With centre y
    // 10, inf.y 0, sup.y 30 and scale 2, the y pair is -(30 - 10) * 2 = -40 and -(0 - 10) * 2 =
    // 20.
    float        bounds[8] = {
        float((double(b.inf.x) - c.x) * ds), float(-(double(b.sup.y) - c.y) * ds), float(-(double(b.sup.z) - c.z) * ds), 0.0f,
        float((double(b.sup.x) - c.x) * ds), float(-(double(b.inf.y) - c.y) * ds), float(-(double(b.inf.z) - c.z) * ds), 0.0f,
    };
    gQglRenderStateHooks.setParameter(2, bounds, nullptr);
}

// prefix + name, refused rather than cut when it does not fit
bool joinName(char* out, size_t size, const char* prefix, const char* name)
{
    const int n = crtSnprintf(out, size, "%s%s", prefix, name);
    // A length equal to size is refused too, since the terminator needs a place: with size 8,
    // seven characters fit and eight do not.
    return n >= 0 && size_t(n) < size;
}

// Receives materials while loadMaterials has it installed as the hook. The list it fills comes
// from qtwCreateWorld.
void addMaterial(QtwMaterial* material, void*)
{
    qlistInsert(gMaterials, material);
    qtwRunUpdateList(6);
}

// Its loading reference on the pass-0 texture, then the material itself.
void releaseMaterials()
{
    while (gMaterials && qlistCount(gMaterials)) {
        qlistFirst(gMaterials);
        QtwMaterial* m = static_cast<QtwMaterial*>(qlistRemoveCurrent(gMaterials));
        // Fetched before qtwmatReleaseTexture, because the material must not be asked for its
        // texture after that call.
        if (QtwTexture* t = qtwmatGetTexture(m, 0))
            qtwTextureRelease(t);
        qtwmatReleaseTexture(m);
    }
}

void loadMaterials(const char* prefix, const char* name, uint32_t size)
{
    char scene[kVslDataNameMax];  // the file being read: the scene that gave the size
    // Copied before the materials file is opened, so that the size check below can still name the
    // scene as the file at fault.
    crtSnprintf(scene, sizeof scene, "%s", vslTrapDataFileNow());
    char path[kQfilePathMax];
    if (!joinName(path, sizeof path, prefix, name))
        QGE_FAIL(qstrFormatTemp("Couldn't open:%s", name));
    QfileHandle* file = qfileOpen(path, 1, nullptr);
    QGE_ASSERT(file, qstrFormatTemp("Couldn't open:%s", path));
    // The size is the reader's limit: one past the file's end is the scene's
    // fault, not the materials file's.
    uint32_t bytes = 0;
    // Only a size too large is an error: 5000 for a file of 4096 bytes fails, while 3000 just
    // makes the reader stop there.
    if (qfileGetSize(file, &bytes, nullptr) && size > bytes) {
        vslTrapDataFile(scene);
        QGE_FAIL(qstrFormatTemp("the scene gives %s as %u bytes, the file has %u", path, unsigned(size),
                                unsigned(bytes)));
    }
    // The hook is swapped in only for this read and the previous one put back afterwards;
    // otherwise materials created later by other code would also land in the world's list.
    const QtwMaterialHook previous = qtwmatSetMaterialHook(addMaterial);
    QiffReader*           reader   = qiffOpen(file, kQiffAnyId, size);
    if (reader) {
        qiffProcessChunks(reader, nullptr);
        while (reader->level > 0)  // a handler that failed leaves its level open
            qiffEndModel(reader);
        qiffClose(reader);
    }
    qtwmatSetMaterialHook(previous);
    qfileClose(file, nullptr);
}

// A world that does not load is named in the log: its scene only says it failed.
int worldFailed(const char* path, const char* why)
{
    vslLog("world: %s: %s\n", path, why);
    return 0;
}

// Finds the type 4 record, builds its path, has the file device translate it and reads the world
// from the result. The current world is replaced only after the new one has been read, so every
// failure return leaves gQtwWorld as it was.
int readStream(const void* scene, const char* prefix)
{
    const uint8_t* record = qtwworldFindRecord(scene, 4, nullptr);
    if (!record)
        return worldFailed("(none)", "the scene names no world stream");
    const char* const named = reinterpret_cast<const char*>(record + 8);
    char              path[kQfilePathMax];
    if (!joinName(path, sizeof path, prefix, named))
        return worldFailed(named, "the world stream's path is too long");
    const char* const names[1]  = {"PATH"};
    const uintptr_t   values[1] = {reinterpret_cast<uintptr_t>(path)};
    // The device's answer is copied into gWorldName, which also serves the log and
    // qtwWorldLoadPvs. It has 132 bytes, so at most 131 characters are accepted.
    const char*       tessel    = qfileDeviceControl(qfileDefaultDevice(), 1, names, values);
    if (!tessel || std::strlen(tessel) >= sizeof gWorldName)
        return worldFailed(path, "the world stream's path is too long");
    std::strcpy(gWorldName, tessel);
    vslTrapDataFile(path);  // read through the graphics library's streams, not the file layer
    TwStream* stream = TwStreamOpen(kTwStreamFileName, kTwStreamRead, gWorldName);
    if (!stream)
        return worldFailed(path, "the world stream cannot be opened");
    TpWorld* world = nullptr;
    // A missing chunk and a failed read both leave world null, so the stream is closed in one
    // place before either is reported.
    if (TwStreamFindChunk(stream, 11, nullptr, nullptr))
        world = TpWorldStreamRead(stream);
    TwStreamClose(stream, nullptr);
    if (!world)
        return worldFailed(path, "the world stream cannot be read");
    if (gQtwWorld)
        vslTpWorldDestroy(gQtwWorld);
    gQtwWorld = world;
    setCentreAndBounds();
    // Visibility data that came with the stream is switched on at once; qtwWorldSetPvsEnabled can
    // turn it off later without unloading it.
    if (TpPVSQuery(world)) {
        gPvsLoaded     = 1;
        gQtwPvsEnabled = 1;
    }
    qtwworldLogInfo();
    return 1;
}

// Matches by texture pointer, not by name, so an engine material finds its partner only if both
// hold the very same library texture object. Unmatched materials stay in the list and are only
// logged.
void bindMaterials()
{
    const int32_t count = TpWorldGetNumMaterials(gQtwWorld);
    for (int32_t i = 0; i < qlistCount(gMaterials); i++) {
        QtwMaterial*     m       = static_cast<QtwMaterial*>(qlistGet(gMaterials, i));
        QtwTexture*      texture = qtwmatGetTexture(m, 0);
        const TwTexture* tw      = texture ? qtwTextureGetTwTexture(texture) : nullptr;
        TpMaterial*      match   = nullptr;
        // Runs from the last library material down and stops at the first match, so if materials 2
        // and 5 share the texture, 5 is taken. Without a texture the loop does not run at all.
        for (int32_t k = count - 1; k >= 0 && !match && tw; k--) {
            TpMaterial* candidate = TpWorldGetMaterial(gQtwWorld, k);
            if (candidate && candidate->texture == tw)
                match = candidate;
        }
        if (match)
            qtwmatSetTexture(m, match);
        else
            gQdebugPrint("qtwWorldHookTpMaterials: Failed to match TpMaterial:%s\n",
                         texture ? qtwTextureGetName(texture) : "");
    }
}

const char* lightTypeName(int32_t type)
{
    switch (type) {
    case kTpLightDirectional: return "tpLIGHTDIRECTIONAL";
    case kTpLightAmbient: return "tpLIGHTAMBIENT";
    case kTpLightPoint: return "tpLIGHTPOINT";
    case kTpLightSpot: return "tpLIGHTSPOT";
    case kTpLightSoftSpot: return "tpLIGHTSPOTSOFT";
    default: return "ERROR";
    }
}

// The printed number is the counter before it is raised, so the first light after a reset of gLog
// is 0.
TpLight* logLight(TpLight* light, void*)
{
    gQdebugPrint("Light:%3d: %s\n", gLog.light++, lightTypeName(TpLightGetType(light)));
    const TwRGBAReal* c = TpLightGetColor(light);
    gQdebugPrint("R:%f G:%f B:%f\n", double(c->red), double(c->green), double(c->blue));
    const int32_t flags = TpLightGetFlags(light);
    if (flags)
        gQdebugPrint("%s%s\n", (flags & kTpLightAtomics) ? "LightAtomics " : "", (flags & kTpLightWorld) ? "LightWorld " : "");
    return light;
}

TpWorldSector* countSector(TpWorldSector* sector, void*)
{
    gLog.polygons += TpWorldSectorGetNumPolygons(sector);
    gLog.vertices += TpWorldSectorGetNumVertices(sector);
    return sector;
}

TpAtomic* countAtomic(TpAtomic* atomic, void*)
{
    // An atomic without geometry adds nothing to the totals.
    if (const TpGeometry* g = TpAtomicGetGeometry(atomic)) {
        gLog.clumpPolygons += TpGeometryGetNumTriangles(g);
        gLog.clumpVertices += TpGeometryGetNumVertices(g);
    }
    return atomic;
}

// Runs a second walk inside the walk over clumps, so the clump totals cover the geometry of all
// their atomics and stay apart from the static totals of countSector.
TpClump* countClump(TpClump* clump, void*)
{
    gLog.clumps++;
    TpClumpForAllAtomics(clump, countAtomic, nullptr);
    return clump;
}
}  // namespace

int qtwCreateWorld()
{
    QGE_ASSERT(!gCreated, "Already initialized");
    // Clearing drops pointers without freeing them, so it has to come after the assertion and
    // before the list and the world are made.
    qtwWorldClear();
    gMaterials = qlistCreate(256);
    gQtwWorld  = createEmpty();
    if (!gQtwWorld)
        return 0;
    setCentreAndBounds();
    TwResourcesSetArenaSize(0x200000);
    gCreated = 1;
    return 1;
}

// Closes an open level first, while its world and material list still exist. That leaves an empty
// world behind, which is destroyed here along with the list. With nothing created it does nothing
// harmful to the state and returns 1.
int qtwWorldShutdown()
{
    if (gOpen)
        qtwWorldReset();
    if (gMaterials)
        qlistDestroy(gMaterials);
    gMaterials = nullptr;
    if (gQtwWorld)
        vslTpWorldDestroy(gQtwWorld);
    gQtwWorld = nullptr;
    gCreated  = 0;
    return 1;
}

int qtwWorldRender()
{
    if (gQtwWorld)
        TpWorldRender(gQtwWorld);
    return 1;
}

// Only overwrites the variables and destroys nothing, so a world or list still held here would be
// lost; qtwWorldShutdown is the call that frees them.
void qtwWorldClear()
{
    gQtwWorld             = nullptr;
    gQtwWorldCenter       = TwV3d{};
    gQtwWorldScaledCenter = TwV3d{};
    gQtwPvsEnabled        = 0;
    gCreated = gOpen = gPvsLoaded = 0;
    gMaterials                    = nullptr;
    std::memset(gWorldName, 0, sizeof gWorldName);
    std::memset(gRecord, 0, sizeof gRecord);
    gLog = LogCounts{};
}

// The steps depend on their order: bindMaterials needs both the engine materials from the first
// file and the library materials from the world stream. gOpen is set last, so a failed load can be
// tried again without a reset.
int qtwworldLoad(const void* scene, const char* prefix)
{
    QGE_ASSERT(!gOpen, "There is already a world open");
    uint32_t       size   = 0;
    const uint8_t* record = qtwworldFindRecord(scene, 1, &size);
    if (!record)
        return worldFailed("(none)", "the scene names no material file");
    // A record with size 0 is accepted and means that no materials file is read; the world stream
    // is still loaded.
    if (size) {
        char name[kQtwSceneRecordSize];
        // The name takes the 32 bytes from offset 8 to the end of the 40-byte record, and the zero
        // goes to name[32]. The copy also keeps the name independent of gRecord.
        std::memcpy(name, record + 8, sizeof name - 8);
        name[sizeof name - 8] = 0;
        loadMaterials(prefix, name, size);
    }
    if (!readStream(scene, prefix)) {
        // nothing will close a world that did not open: its materials go now
        releaseMaterials();
        return 0;
    }
    bindMaterials();
    gOpen = 1;
    return 1;
}

// Returns 1 without doing anything when no level is open, so repeated calls are accepted.
int qtwWorldReset()
{
    if (!gOpen)
        return 1;
    // The visibility data is unloaded through the world, so this has to happen before the world is
    // destroyed.
    if (gPvsLoaded)
        TpPVSUnload(gQtwWorld);
    gPvsLoaded = gQtwPvsEnabled = 0;
    vslTpWorldDestroy(gQtwWorld);
    // An empty world takes over, so gQtwWorld does not point at the destroyed one, and the bounds
    // are then set again from it.
    gQtwWorld = createEmpty();
    if (!gQtwWorld)
        return 0;
    setCentreAndBounds();
    releaseMaterials();
    gOpen = 0;
    return 1;
}

// Opens the block in memory as a file and walks its SCFI chunks until the first byte matches the
// type; with duplicates, the first wins. The result points into gRecord, not into the scene, so it
// outlives the reader closed here. The size is written only on a match and may be passed as null.
const uint8_t* qtwworldFindRecord(const void* scene, int32_t type, uint32_t* size)
{
    const uint8_t* block = static_cast<const uint8_t*>(scene);
    // The little-endian length at offset 4 leaves out the 8 header bytes, so a stored 96 gives a
    // file of 104 bytes.
    QfileHandle*   file  = qfileOpenRamDisk(block, qLe32(block + 4) + 8);
    if (!file)
        return nullptr;
    QiffReader*    reader = qiffOpen(file, qiffId("SCEN"), 0);
    const uint8_t* found  = nullptr;
    for (int more = qiffFindChunk(reader, qiffId("SCFI")); more && !found; more = qiffNextChunk(reader, qiffId("SCFI"))) {
        QGE_ASSERT(qiffChunkSize(reader) == kQtwSceneRecordSize, "Chunk out of sync");
        uint8_t r[kQtwSceneRecordSize];
        qiffRead(reader, r, sizeof r);
        if (r[0] != uint8_t(type))
            continue;
        // Overwrites the last of the 32 name bytes, so a name has at most 31 characters.
        r[kQtwSceneRecordSize - 1] = 0;  // the name ends inside the record
        std::memcpy(gRecord, r, sizeof r);
        if (size)
            *size = qLe32(r + 4);
        found = gRecord;
    }
    qiffClose(reader);
    qfileClose(file, nullptr);
    return found;
}

// Searches in list order and returns the first match. Materials without a pass-0 texture are
// passed over, and a missing list gives null.
QtwMaterial* qtwWorldFindMaterial(uint32_t hash)
{
    for (int32_t i = 0; gMaterials && i < qlistCount(gMaterials); i++) {
        QtwMaterial* m = static_cast<QtwMaterial*>(qlistGet(gMaterials, i));
        QtwTexture*  t = qtwmatGetTexture(m, 0);
        if (t && qtwTextureGetNameHash(t) == hash)
            return m;
    }
    return nullptr;
}

int32_t qtwWorldMaterialCount() { return gMaterials ? qlistCount(gMaterials) : 0; }

QtwMaterial* qtwWorldGetMaterial(int32_t index)
{
    if (!gMaterials || index < 0 || index >= qlistCount(gMaterials))
        return nullptr;
    return static_cast<QtwMaterial*>(qlistGet(gMaterials, index));
}

void qtwworldLogInfo()
{
    // The callbacks below add to these counters, so without the reset a second log would include
    // the totals of the first.
    gLog = LogCounts{};
    gQdebugPrint("%s", kDashes);
    gQdebugPrint("- SCENE INFO FOR:%s\n", gWorldName);
    gQdebugPrint("%s", kDashes);
    gQdebugPrint("- LIGHTS\n");
    qdebugIndent(1);
    TpWorldForAllLights(gQtwWorld, logLight, nullptr);
    qdebugIndent(-1);
    gQdebugPrint("- MATERIALS\n");
    qdebugIndent(1);
    for (int32_t i = 0; i < TpWorldGetNumMaterials(gQtwWorld); i++) {
        const TpMaterial* m = TpWorldGetMaterial(gQtwWorld, i);
        if (m && m->texture)
            gQdebugPrint("%3d: %s\n", i, TwTextureGetName(m->texture));
    }
    qdebugIndent(-1);
    gQdebugPrint("- STATIC GEOM\n");
    qdebugIndent(1);
    TpWorldForAllWorldSectors(gQtwWorld, countSector, nullptr);
    gQdebugPrint("Number of polygons:%d\n", gLog.polygons);
    gQdebugPrint("Number of vertices:%d\n", gLog.vertices);
    qdebugIndent(-1);
    gQdebugPrint("- CLUMPS (Props etc)\n");
    qdebugIndent(1);
    TpWorldForAllClumps(gQtwWorld, countClump, nullptr);
    gQdebugPrint("Number of clumps  :%d\n", gLog.clumps);
    gQdebugPrint("Number of polygons:%d\n", gLog.clumpPolygons);
    gQdebugPrint("Number of vertices:%d\n", gLog.clumpVertices);
    qdebugIndent(-1);
    gQdebugPrint("%s", kDashes);
}

int qtwWorldHasPvs() { return TpPVSQuery(gQtwWorld) ? 1 : 0; }

// Switching on is refused with 0 when no visibility data is loaded; switching off succeeds either
// way.
int qtwWorldSetPvsEnabled(uint32_t on)
{
    if (gPvsLoaded) {
        gQtwPvsEnabled = on;
        return 1;
    }
    if (on) {
        gQdebugPrint("QTWWORLD: No PVS data\n");
        return 0;
    }
    gQtwPvsEnabled = 0;
    return 1;
}

// Building visibility data needs a sampler this program does not have: the
// build is the end of the program, as the trap report says.
namespace {
// The sampler of the building pass, which this build does not carry: the
// library's pass ends the program before it would be called.
void* pvsSample(void*) { vslTrapUnbuilt("qtwWorldSetupPvs sampler", uintptr_t(__builtin_return_address(0))); }
}  // namespace

int32_t qtwWorldPvsCallback(int32_t message, float percent)
{
    if (message != 12)
        return 1;
    char text[64];
    crtSnprintf(text, sizeof text, "Percent complete: %f\n", double(percent));
    // The percentage is drawn on screen only if there is a camera, but it goes to the debug output
    // in both cases.
    if (QtwCamera* record = qtwCameraFirst()) {
        TwCamera* camera = qtwCameraGetTw(record);
        TwCameraClear(camera, &gQtwClearColor, twCameraClearImage);
        if (qtwCameraBegin(record)) {
            qtwDbgPrintDirect(text, 0, 0);
            qtwCameraEnd();
        }
        if (gQtwRaster)
            TwRasterShowRaster(gQtwRaster, vslWinMainGlobals.window, 1);
    }
    gQdebugPrint("%s", text);
    return 1;
}

int qtwWorldSetupPvs()
{
    QtwCamera* record = qtwCameraFirst();
    // Leaves before anything is changed: the camera supplies the rasters and the far clip distance
    // for the build, and the existing visibility data is dropped only after this check.
    if (!record)
        return 0;
    TwCamera* camera = qtwCameraGetTw(record);
    TpPVSSetProgressCallBack(gQtwWorld, qtwWorldPvsCallback);
    TpPVSUnload(gQtwWorld);
    gPvsLoaded = gQtwPvsEnabled = 0;
    const TpWorld* built = TpPVSCreate(gQtwWorld, TwCameraGetRaster(camera), TwCameraGetZRaster(camera),
                                       TwCameraGetFarClipPlane(camera), 0, pvsSample, nullptr);
    return built ? 1 : 0;
}

// Writes gQtwWorld out, in spite of its name, and loads nothing. The target comes from gWorldName,
// put through the device's path translation once more, so a world stream must have been read first
// to give it a name.
int qtwWorldLoadPvs()
{
    const char* const names[1]  = {"PATH"};
    const uintptr_t   values[1] = {reinterpret_cast<uintptr_t>(gWorldName)};
    const char*       tessel    = qfileDeviceControl(qfileDefaultDevice(), 1, names, values);
    if (!tessel)
        return 0;
    TwStream* stream = TwStreamOpen(kTwStreamFileName, kTwStreamWrite, tessel);
    if (!stream)
        return 0;
    // The result is kept so that the stream is closed whether or not the write succeeded.
    const bool written = TpWorldStreamWrite(gQtwWorld, stream) != nullptr;
    TwStreamClose(stream, nullptr);
    return written ? 1 : 0;
}

