/*
 * Turns MODL chunks into models, makes further instances of them, and frees both. Whatever the
 * source, a file, a block or an open reader, the work goes through the MODL handler, which reads
 * the definition, then the materials, then the levels' clumps and the collision clump, and leaves
 * the finished model in the last slot of gTable for its caller. Instances made by cloning share
 * one counted definition but own their clumps, parts and material lists. The statics hold one load
 * at a time, so loads must not run side by side. The last functions print what a model contains.
 */
#include "Qge/Com/QglTw/qtwmdlload.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmdlrender.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qbytes.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "platform/vsllog.h"
#include "tessel/world/tpworldobj.h"
#include "tessel/anim/tpanim.h"
#include "tessel/anim/tpskin.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/raster/twimage.h"

namespace {
constexpr uint32_t kPerBlock    = 256;
constexpr uint32_t kMdefHeader  = 44;
constexpr uint32_t kClumpChunk  = 16;
// Used for a level whose chunk gives no distance, a zero or a NaN.
constexpr float    kLodDefaults[kQtwModelLods] = {0.0f, 50.0f, 100.0f, 150.0f};
constexpr const char* kDashes = "-------------------------------------------------\n";

uint32_t      gReady;
QmemFreeList* gPool;
// The levels' clumps of the model being loaded, and at 4 the model the last MODL made.
void*         gTable[kQtwModelLods + 1];

void destroyRecord(void* payload) { qtwModelDestroy(static_cast<QtwModel*>(payload)); }

TpAtomic* takeFirst(TpAtomic* atomic, void* data)
{
    *static_cast<TpAtomic**>(data) = atomic;
    // Null ends the walk, so the first atomic is the one kept.
    return nullptr;
}

TpAtomic* firstAtomicOf(TpClump* clump)
{
    TpAtomic* first = nullptr;
    if (clump)
        TpClumpForAllAtomics(clump, takeFirst, &first);
    return first;
}

void addToWorld(TpClump* clump)
{
    if (clump && gQtwWorld && !TpClumpGetWorld(clump))
        TpWorldAddClump(gQtwWorld, clump);
}

// The material hook during a load, with the model as user. The list takes over the reference the
// material was created with; qtwModelDestroy gives it up.
void addMaterial(QtwMaterial* material, void* user)
{
    QtwModel* model = static_cast<QtwModel*>(user);
    if (material && model && model->materials)
        qlistInsert(model->materials, material);
}

// Each material to the library material of the first geometry that shows its
// first texture, and the clumps to the model.
void bindMaterials(QtwModel* model)
{
    const TpGeometry* g = model->definition->firstGeometry;
    const uint32_t    n = qtwModelMaterialCount(model);
    for (uint32_t i = 0; i < n; i++) {
        QtwMaterial* m = qtwModelGetMaterial(model, i);
        if (!m->passCount)
            continue;
        // Textures are compared by pointer, so the geometry must use the very texture object the
        // material holds, not another with the same name.
        const TwTexture* t     = qtwTextureGetTwTexture(m->passes[0]);
        TpMaterial*      found = nullptr;
        // Runs from the last library material down, so where two share the texture the higher
        // index wins. With no geometry k starts at -1 and the loop is skipped.
        for (int32_t k = g ? TpGeometryGetNumMaterials(g) - 1 : -1; k >= 0 && !found; k--) {
            TpMaterial* tm = TpGeometryGetMaterial(g, k);
            if (tm && TpMaterialGetTexture(tm) == t)
                found = tm;
        }
        if (found)
            qtwmatSetTexture(m, found);
        else
            gQdebugPrint("qtwModelSetTwInfo: Failed to match TpMaterial:%s\n", qtwTextureGetName(m->passes[0]));
    }
    qtwMdlSetUserData(model->clump, model);
    qtwMdlSetUserData(model->collisionClump, model);
}

QtwModel* newRecord()
{
    QGE_ASSERT(gPool, "Not initialized");
    QtwModel* m = static_cast<QtwModel*>(qmemFreeListAlloc(gPool));
    *m          = QtwModel{};
    return m;
}

// A chunk's body into a block of the library's memory; null for an empty one.
void* readBody(QiffReader* reader, uint32_t* size)
{
    const uint32_t n = qiffChunkSize(reader);
    *size            = 0;
    if (!n)
        return nullptr;
    // Allocated with twMalloc because qtwModelAddClump frees it with twFree.
    void* block = twMalloc(n);
    if (!block)
        return nullptr;
    *size = qiffReadChunk(reader, block);
    return block;
}

void readDefinition(QiffReader* reader, QtwModelDef* def)
{
    const uint32_t n = qiffChunkSize(reader);
    uint8_t        h[kMdefHeader];
    qiffReadRecord(reader, h, sizeof h);
    def->flags = qLe32(h);
    // The field is 16 bytes wide and may be full, so its last byte is forced to zero and 15
    // characters remain.
    std::memcpy(def->name, h + 4, 16);
    def->name[15]   = 0;
    def->entryKey   = qLe32(h + 20);
    def->entryCount = uint16_t(qLe32(h + 40));
    if (!def->entryCount)
        return;
    // The loop below steps through 20 bytes an entry, 16 of name and 4 of key, so QtwModelEntry
    // has to stay that size for want to be right.
    const uint32_t want = uint32_t(def->entryCount) * uint32_t(sizeof(QtwModelEntry));
    uint8_t*       raw  = static_cast<uint8_t*>(qmemAlloc(want));
    std::memset(raw, 0, want);
    // entries the chunk does not hold stay empty
    const uint32_t have = n > kMdefHeader ? n - kMdefHeader : 0;
    // With three entries want is 60; a chunk of 84 bytes has 40 after its header, which fills the
    // first two.
    if (have)
        qiffRead(reader, raw, have < want ? have : want);
    def->entries = static_cast<QtwModelEntry*>(qmemAlloc(want));
    for (uint32_t i = 0; i < def->entryCount; i++) {
        std::memcpy(def->entries[i].name, raw + 20 * i, 16);
        def->entries[i].name[15] = 0;
        def->entries[i].key      = qLe32(raw + 20 * i + 16);
    }
    qmemFree(raw);
}

// For the last model to let go of the definition. The level 0 clump is not among lodClumps: it
// belongs to each model, and qtwModelDestroy has dealt with it.
void freeDefinition(QtwModelDef* def)
{
    for (TpClump*& c : def->lodClumps)
        if (c) {
            TpClumpDestroy(c);
            c = nullptr;
        }
    if (def->entries)
        qmemFree(def->entries);
    qmemFree(def);
}

// The file a model is being loaded from, when it comes from one.
const char* gLoadingFile;

// A clump that cannot be read names its model, and its file, before the fatal end.
void clumpFailed(const QtwModelDef* def, const char* part)
{
    vslLog("model: \"%.16s\"%s%s: the clump of its %s cannot be read\n", def->name, gLoadingFile ? " in " : "",
           gLoadingFile ? gLoadingFile : "", part);
    QGE_FAIL("Clump failed to load");
}

QtwModel* loadBlock(const void* block, uint32_t length)
{
    QfileHandle* f = qfileOpenRamDisk(block, length);
    QGE_ASSERT(f, "Couldn't open MODL");
    QiffReader* r = qiffOpen(f, kQiffAnyId, 0);
    QGE_ASSERT(r, "Couldn't open MODL");
    // The handler answers through this slot, so it is emptied first: a missing or failed chunk
    // then gives null instead of the previous model.
    gTable[kQtwModelLods] = nullptr;
    if (qiffFindChunk(r, qiffId("MODL")))
        qiffDispatchChunk(r, nullptr);
    QtwModel* model = static_cast<QtwModel*>(gTable[kQtwModelLods]);
    while (r->level > 0)
        qiffEndModel(r);
    qiffClose(r);
    qfileClose(f, nullptr);
    return model;
}

// The block's MODL length word against the bytes there are.
bool modlFits(const void* block, uint32_t size, uint32_t* length)
{
    const uint8_t* b = static_cast<const uint8_t*>(block);
    QGE_ASSERT(size >= 8 && std::memcmp(b, "MODL", 4) == 0, "Not a MODL");
    const uint32_t word = qLe32(b + 4);
    // Compared with size - 8, not word + 8 with size, since that sum could wrap for a huge word. A
    // word of 100 in a block of 120 fits, and the length becomes 108; the 12 bytes after it are
    // ignored.
    if (word > size - 8) {
        gQdebugPrint("QGLMODEL: MODL of %u bytes in a block of %u\n", word, size - 8);
        return false;
    }
    *length = word + 8;
    return true;
}
}  // namespace

int qtwModelCreateInitialize()
{
    QGE_ASSERT(!gReady, "Already initialized");
    std::memset(gTable, 0, sizeof gTable);
    gReady = 1;
    gPool  = qmemFreeListCreate(sizeof(QtwModel), kPerBlock, destroyRecord);
    qiffSetupCallback(qiffId("MODL"), qtwModelLoad, 0);
    qiffSetupCallback(qiffId("MLOD"), qtwModelLoadLod, 0);
    qiffSetupCallback(qiffId("MCOL"), qtwModelLoadCollision, 0);
    return 1;
}

int qtwModelCreateShutdown()
{
    if (gPool)
        qmemFreeListDestroy(gPool);
    gPool  = nullptr;
    gReady = 0;
    return 1;
}

QtwModel* qtwModelLoadFromFile(const char* path)
{
    uint32_t size  = 0;
    void*    block = qfileLoad(path, &size);
    if (!block)
        return nullptr;
    uint32_t  length = 0;
    // Set just for the time of the load, so that clumpFailed can name the file.
    gLoadingFile     = path;
    QtwModel* model  = modlFits(block, size, &length) ? loadBlock(block, length) : nullptr;
    gLoadingFile     = nullptr;
    qfileFreeBuffer(block);
    if (!model)
        return nullptr;
    // qtwModelCreateInstance reads this name to load a skinned model again. A path too long for
    // the field is cut.
    std::strncpy(model->definition->fileName, path, sizeof model->definition->fileName - 1);
    model->definition->fileName[sizeof model->definition->fileName - 1] = 0;
    return model;
}

QtwModel* qtwModelLoadFromBuffer(const void* block, uint32_t size)
{
    gLoadingFile    = nullptr;
    uint32_t length = 0;
    return modlFits(block, size, &length) ? loadBlock(block, length) : nullptr;
}

QtwModel* qtwModelLoadFromChunk(QiffReader* reader)
{
    gLoadingFile = nullptr;
    gTable[kQtwModelLods] = nullptr;
    qiffDispatchChunk(reader, nullptr);
    return static_cast<QtwModel*>(gTable[kQtwModelLods]);
}

void qtwModelNotCoded() { QGE_FAIL("Not coded"); }

int32_t qtwModelLoad(QiffReader* reader, void*, QiffHandler*)
{
    gTable[kQtwModelLods] = nullptr;
    for (int i = 0; i < kQtwModelLods; i++)
        gTable[i] = nullptr;
    QtwModel*    model = newRecord();
    QtwModelDef* def   = static_cast<QtwModelDef*>(qmemAlloc(sizeof(QtwModelDef)));
    *def               = QtwModelDef{};
    def->refCount      = 1;
    model->definition  = def;
    model->materials   = qlistCreate(16);
    model->rotation    = QQuat{0, 0, 0, 1};
    model->scale       = QVec3{1, 1, 1};
    model->tint        = 0xFFFFFFFFu;
    for (int i = 0; i < kQtwModelLods; i++)
        model->lods[i].distance = kLodDefaults[i];

    qiffBeginModel(reader);
    // The definition has to come first, because its flags decide on collision, skinning, lighting
    // and drawing further down.
    QGE_ASSERT(qiffFindChunk(reader, qiffId("MDEF")), "Missing model def block");
    readDefinition(reader, def);
    gQdebugPrint("%s", kDashes);
    gQdebugPrint("Loading model:%s\n", def->name);
    qdebugIndent(1);

    // Materials made in the loop reach this model through the hook. Putting the previous one back
    // keeps later loads from adding to it.
    const QtwMaterialHook previous = qtwmatSetMaterialHook(addMaterial);
    for (int more = qiffFindChunk(reader, qiffId("MATI")); more; more = qiffNextChunk(reader, qiffId("MATI")))
        if (!qiffDispatchChunk(reader, model))
            break;
    qtwmatSetMaterialHook(previous);

    // The first MLOD chunk becomes level 0, the next level 1, and so on: chunk order alone sets
    // the level.
    for (int more = qiffFindChunk(reader, qiffId("MLOD")); more; more = qiffNextChunk(reader, qiffId("MLOD")))
        if (!qiffDispatchChunk(reader, model))
            break;
    if ((def->flags & kQtwDefCollision) && qiffFindChunk(reader, qiffId("MCOL")))
        qiffDispatchChunk(reader, model);
    qiffEndModel(reader);

    // a model without a level of detail has nothing to place or draw
    if (!model->clump) {
        gQdebugPrint("QGLMODEL: No level of detail in model:%s\n", def->name);
        qdebugIndent(-1);
        qtwModelDestroy(model);
        return 0;
    }
    if (def->flags & kQtwDefSkinned)
        TpSkinClumpSetup(model->clump);
    qtwModelSetDefaultRenderCallback(model);
    // With custom rendering the model is registered instead of added to the world; that choice
    // comes first, so kQtwDefNotInWorld counts only without it.
    if (def->flags & kQtwDefCustomRender)
        qtwModelRenderRegister(model);
    else if (!(def->flags & kQtwDefNotInWorld))
        addToWorld(model->clump);
    // Needs the first geometry, which qtwModelAddClump records with level 0.
    bindMaterials(model);
    qtwModelUpdate(model);
    qdebugIndent(-1);
    // Filled in last, so a caller that finds a model here has a finished one.
    gTable[kQtwModelLods] = model;
    return 1;
}

int32_t qtwModelLoadLod(QiffReader* reader, void* user, QiffHandler*)
{
    QtwModel* model = static_cast<QtwModel*>(user);
    QtwModelDef* def = model->definition;
    if (def->levelCount >= kQtwModelLods) {
        gQdebugPrint("Ignoring extra LOD in %s\n", def->name);
        return 0;
    }
    const int level = def->levelCount;
    qiffBeginModel(reader);
    if (qiffFindChunk(reader, qiffId("MLDF"))) {
        uint8_t rec[8];
        qiffReadRecord(reader, rec, sizeof rec);
        const float d                = qLeF32(rec + 4);
        // A stored 0 or NaN stands for the default: level 2 then gets 100.
        model->lods[level].distance = (d == 0.0f || std::isnan(d)) ? kLodDefaults[level] : d;
    }
    uint32_t size  = 0;
    void*    block = qiffFindChunk(reader, qiffId("MDFF")) ? readBody(reader, &size) : nullptr;
    if (!qtwModelAddClump(model, block, size, nullptr, 0)) {
        char part[32];
        std::snprintf(part, sizeof part, "level of detail %d", level);
        clumpFailed(def, part);
    }
    qiffEndModel(reader);
    return 1;
}

int32_t qtwModelLoadCollision(QiffReader* reader, void* user, QiffHandler*)
{
    QtwModel* model = static_cast<QtwModel*>(user);
    qiffBeginModel(reader);
    uint32_t size  = 0;
    void*    block = qiffFindChunk(reader, qiffId("MDFF")) ? readBody(reader, &size) : nullptr;
    if (!qtwModelAddClump(model, block, size, nullptr, 1))
        clumpFailed(model->definition, "collision model");
    // Makes it a clump that is tested for collision but not drawn.
    qtwClumpMaskAtomicFlags(model->collisionClump, kTpAtomicRender, kTpAtomicCollisionTest);
    addToWorld(model->collisionClump);
    qiffEndModel(reader);
    return 1;
}

// Reads a clump from the block and gives it to the model, as the collision clump or as the next
// level. The block must come from twMalloc and is freed here even when no clump can be read, so
// the caller may not use it again. Without a clump the result is 0 and the model is unchanged.
int qtwModelAddClump(QtwModel* model, void* block, uint32_t size, const char* imagePath, int collision)
{
    if (imagePath)
        TwImageSetPath(imagePath);
    TpClump* clump = nullptr;
    if (block) {
        TwMemory  mem = {static_cast<uint8_t*>(block), size};
        TwStream* s   = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
        if (s) {
            if (TwStreamFindChunk(s, kClumpChunk, nullptr, nullptr))
                clump = TpClumpStreamRead(s);
            TwStreamClose(s, nullptr);
        }
        twFree(block);
    }
    if (!clump)
        return 0;
    QtwModelDef* def = model->definition;
    // A collision clump takes no level number and gets none of the flag changes below.
    if (collision) {
        if (model->collisionClump)
            TpClumpDestroy(model->collisionClump);  // a second collision clump replaces the first
        model->collisionClump = clump;
        return 1;
    }
    const int n = def->levelCount;
    gTable[n]   = clump;
    if (n == 0) {
        // Level 0 is the model's own clump and the source of its first atomic and geometry, which
        // vertex access and material binding use. Later levels go to the definition and so are
        // shared by its instances.
        model->clump = clump;
        if (TwFrame* f = TpClumpGetFrame(clump))
            TwFrameSetIdentity(f);
        def->firstAtomic   = firstAtomicOf(clump);
        def->firstGeometry = def->firstAtomic ? TpAtomicGetGeometry(def->firstAtomic) : nullptr;
        def->loadedRender  = def->firstAtomic ? def->firstAtomic->renderCallBack : nullptr;
    } else {
        def->lodClumps[n] = clump;
    }
    qtwModelBuildParts(model, n, model->clump);
    def->levelCount++;
    if (def->flags & kQtwDefNotLit)
        qtwClumpMaskGeometryFlags(clump, kTpGeometryLight, 0);
    // True when bit 6 or bit 7 of the flags is set: 0x40 passes, 0x3F does not, and higher bits
    // are masked away.
    if ((def->flags & 0xFF) >= 0x40)
        qtwClumpMaskAtomicFlags(clump, kTpAtomicCollisionTest, 0);
    else
        qtwClumpMaskAtomicFlags(clump, 0, kTpAtomicCollisionTest);
    qtwClumpDump(clump);
    return 1;
}

QtwModel* qtwModelCreateInstance(QtwModel* source)
{
    QtwModelDef* def = source->definition;
    // Skinned models are not cloned: the result is a separate model with its own definition, so a
    // missing file name means no instance.
    if (def->flags & kQtwDefSkinned) {
        gQdebugPrint("qtwModelCreateInstance: Not instancing skinned model - ReLoading\n");
        // a model read from a chunk has no file to read again
        if (!def->fileName[0]) {
            gQdebugPrint("QGLMODEL: No file to reload model:%s\n", def->name);
            return nullptr;
        }
        return qtwModelLoadFromFile(def->fileName);
    }
    // Both clones are made before a record is taken or the definition counted, so a failure has
    // just the first clone to undo.
    TpClump* clump = TpClumpClone(source->clump);
    if (!clump)
        return nullptr;
    TpClump* collision = nullptr;
    if (source->collisionClump && !(collision = TpClumpClone(source->collisionClump))) {
        TpClumpDestroy(clump);
        return nullptr;
    }
    QtwModel* model = newRecord();
    *model          = *source;
    def->refCount++;
    model->clump          = clump;
    model->collisionClump = collision;
    // Both root frames are set to identity before the parts are built, so the call alters its
    // source too.
    if (TwFrame* f = TpClumpGetFrame(source->clump))
        TwFrameSetIdentity(f);
    if (TwFrame* f = TpClumpGetFrame(clump))
        TwFrameSetIdentity(f);
    for (int l = 0; l < kQtwModelLods; l++) {
        // The copied pointer is the source's block. Each model frees its own parts, so it is
        // cleared, and new parts are built on the cloned clump.
        model->lods[l].parts     = nullptr;
        model->lods[l].partCount = 0;
        if (source->lods[l].parts)
            qtwModelBuildParts(model, l, clump);
    }
    const uint32_t n = qtwModelMaterialCount(source);
    // A list of its own, but of the same material records with one more reference each: a change
    // to a material shows in every instance.
    model->materials = qlistCreate(16);
    for (uint32_t i = 0; i < n; i++)
        qlistInsert(model->materials, qtwmatRetainMaterial(qtwModelGetMaterial(source, i)));
    bindMaterials(model);
    addToWorld(model->clump);
    addToWorld(model->collisionClump);
    if (!(def->flags & kQtwDefNoCollision))
        qtwModelSetCollision(model, 1);
    return model;
}

int qtwModelDestroy(QtwModel* model)
{
    // A clump is taken out of its world before it is destroyed, so that the world is not left
    // holding it.
    for (TpClump** c : {&model->clump, &model->collisionClump}) {
        if (!*c)
            continue;
        if (TpWorld* w = TpClumpGetWorld(*c))
            TpWorldRemoveClump(w, *c);
        TpClumpDestroy(*c);
        *c = nullptr;
    }
    QtwModelDef* def = model->definition;
    if (def && (def->flags & kQtwDefCustomRender))
        qtwModelRenderUnregister();
    if (model->materials) {
        while (qlistCount(model->materials)) {
            qlistFirst(model->materials);
            QtwMaterial* m = static_cast<QtwMaterial*>(qlistRemoveCurrent(model->materials));
            if (!m)
                continue;
            // A loaded texture still has the reference from its loading besides the one its
            // material took. The last model of the definition gives that up, and does so before
            // the next call, which may free the material.
            if (def && def->refCount == 1 && m->passCount)
                qtwTextureRelease(m->passes[0]);
            qtwmatReleaseTexture(m);
        }
        qlistDestroy(model->materials);
        model->materials = nullptr;
    }
    for (QtwModelLod& lod : model->lods) {
        if (lod.parts)
            qmemFree(lod.parts);
        lod.parts     = nullptr;
        lod.partCount = 0;
    }
    if (def && --def->refCount == 0)
        freeDefinition(def);
    model->definition = nullptr;
    qmemFreeListFree(gPool, model);
    return 1;
}

uint32_t qtwModelsInUse() { return gPool ? qmemFreeListUsedCount(gPool) : 0; }

void qtwModelPrintUsage() { gQdebugPrint("QGLMODEL: Objects in use:%d\n", int(qtwModelsInUse())); }

namespace {
struct ClumpSums {
    int32_t triangles, vertices;
};

TpAtomic* dumpAtomic(TpAtomic* atomic, void* data)
{
    ClumpSums*        sums = static_cast<ClumpSums*>(data);
    const TpGeometry* g    = TpAtomicGetGeometry(atomic);
    const int32_t     f    = g ? TpGeometryGetNumTriangles(g) : 0;
    const int32_t     v    = g ? TpGeometryGetNumVertices(g) : 0;
    gQdebugPrint(" [F:%d, V:%d]", f, v);
    sums->triangles += f;
    sums->vertices += v;
    return atomic;
}

void dumpFrames(const QtwModel* model, TwFrame* frame)
{
    // The frame's user data is the key under which the definition lists its name.
    const uint32_t key  = uint32_t(TwFrameGetUserData(frame));
    const char*    name = qtwModelFindEntry(model, key);
    if (name)
        gQdebugPrint("0x%x (%s)\n", key, name);
    else
        gQdebugPrint("0x%x\n", key);
    qdebugIndent(1);
    for (TwFrame* c = frame->child; c; c = c->next)
        dumpFrames(model, c);
    qdebugIndent(-1);
}
}  // namespace

void qtwClumpDump(TpClump* clump)
{
    ClumpSums sums = {0, 0};
    gQdebugPrint("Num atomics:%d (", TpClumpGetNumAtomics(clump));
    TpClumpForAllAtomics(clump, dumpAtomic, &sums);
    gQdebugPrint(" )\n");
    gQdebugPrint("Num triangles:%d\n", sums.triangles);
    gQdebugPrint("Num vertices :%d\n", sums.vertices);
    gQdebugPrint("Flags (Atomic0):");
    // The flags come from the first atomic alone; the totals above cover the whole clump.
    const TpAtomic*   first = firstAtomicOf(clump);
    const TpGeometry* g     = first ? TpAtomicGetGeometry(first) : nullptr;
    const uint8_t     flags = g ? TpGeometryGetFlags(g) : 0;
    const struct {
        uint8_t     bit;
        const char* name;
    } kFlags[] = {{0x04, " tpGEOMETRYTEXTURED"}, {0x08, " tpGEOMETRYPRELIT"}, {0x10, " tpGEOMETRYNORMALS"},
                  {0x20, " tpGEOMETRYLIGHT"},    {0x01, " tpGEOMETRYTRISTRIP"}};
    // Flags of 0x2C, for example, print textured, prelit and light: 0x04, 0x08 and 0x20.
    for (const auto& f : kFlags)
        if (flags & f.bit)
            gQdebugPrint("%s", f.name);
    gQdebugPrint("\n");
}

void qtwModelDumpHierarchy(QtwModel* model)
{
    gQdebugPrint("HIERARCHY:-\n");
    if (TwFrame* root = model->clump ? TpClumpGetFrame(model->clump) : nullptr)
        dumpFrames(model, root);
}

void qtwModelDumpInfo(QtwModel* model)
{
    gQdebugPrint("%s", kDashes);
    gQdebugPrint("Info for model:%s\n", model->definition->name);
    gQdebugPrint("%s", kDashes);
    if (model->clump)
        qtwClumpDump(model->clump);
    qtwModelDumpHierarchy(model);
    gQdebugPrint("MATERIALS:-\n");
    const uint32_t n = qtwModelMaterialCount(model);
    for (uint32_t i = 0; i < n; i++) {
        const QtwMaterial* m = qtwModelGetMaterial(model, i);
        // A material with no pass prints as an empty line, which keeps line and index in step.
        gQdebugPrint("%s\n", m->passCount ? qtwTextureGetName(m->passes[0]) : "");
    }
    gQdebugPrint("%s", kDashes);
}
