/*
 * Creates and destroys worlds, keeps the list that leads from a sector back to its world, builds
 * sector meshes and registers the engine modules and plugin streams of the world family.
 * TpWorldPluginAttach registers the modules; WorldOpen then sets up the shared globals: pipeline,
 * entry free list and world list. TpWorldCreate makes a world with one atomic root sector, lists
 * it, runs the plugin constructors and builds its mesh, and vslTpWorldDestroy takes all of that
 * down again. tpWorldModuleCount gates the calls: plugins can add data to worlds and sectors only
 * while it is zero, and worlds can be made only while it is positive.
 */
#include "tessel/world/tpworld.h"

#include <cstring>
#include <initializer_list>

#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tplight.h"
#include "tessel/geometry/tpmesh.h"
#include "tessel/im/twim3d.h"
#include "tessel/im/twpipeline.h"
#include "tessel/world/tpworldobj.h"

// Both registries start at the bare struct size. TpWorldCreate allocates by their sizeOfStruct, so
// the space for plugin data has to be registered before the first world is made.
TwPluginRegistry tpWorldRegistry       = twPluginRegistryFor(sizeof(TpWorld));
TwPluginRegistry tpWorldSectorRegistry = twPluginRegistryFor(sizeof(TpWorldSector));
int32_t          tpWorldOffset         = -1;
int32_t          tpWorldModuleCount;

namespace {
int32_t             gBspCount, gSectorCount, gBinaryCount;
// Zeroed by WorldOpen and copied into each world that TpWorldCreate makes.
TpSurfaceProperties gDefaultSurface;

void noMemory() { _twErrorRecord(kTwIdCore, kTwErrNoMemory); }

// Visits atomic sectors depth first, left first, until fn returns false.
template <typename Fn>
bool forAllSectors(void* root, Fn fn)
{
    // Holds the right subtrees still to visit. With plane A over sector 1 and plane B, and B over
    // sectors 2 and 3: A pushes B, 1 is visited, B is popped and pushes 3, then 2 and 3 are
    // visited. A null root visits nothing and counts as success.
    void*   stack[kTpBspStackDepth];
    int32_t top  = 0;
    void*   node = root;
    while (node) {
        if (tpSectorIsAtomic(node)) {
            if (!fn(static_cast<TpWorldSector*>(node))) return false;
            node = top > 0 ? stack[--top] : nullptr;
            continue;
        }
        TpBspNode* plane = static_cast<TpBspNode*>(node);
        // Only waiting right subtrees take a slot: a chain of 64 planes down the left fits, the
        // 65th ends the walk. The caller gets the same false as when fn stops it.
        if (top >= kTpBspStackDepth) return false;  // deeper than any walk can keep
        stack[top++] = plane->rightSubTree;
        node         = plane->leftSubTree;
    }
    return true;
}

// Drops what a sector refers to outside its own arrays: instance resource, ties and plugin data.
// Both ways of destroying a tree use it; the arrays, the mesh and the sector itself are left to
// the callers.
void sectorReleaseObjects(TpWorldSector* s)
{
    if (s->repEntry) TwResourcesFreeResEntry(s->repEntry);
    s->repEntry = nullptr;
    for (TwLinkList* list : {&s->collAtomicsInWorldSector, &s->noCollAtomicsInWorldSector})
        for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
            // The link lies inside the tie, which goes back to its free list on the next line, so
            // the successor must be read first.
            TwLLLink* next = l->next;
            // Unlinks the tie from the atomic's list as well, so an atomic that outlives the
            // sector keeps no tie to it.
            _tpTieDestroy(TW_LLLINK_DATA(l, TpTie, lWorldSector));
            l = next;
        }
    for (TwLLLink* l = twLinkListFirst(&s->lightsInWorldSector); l != twLinkListTerminator(&s->lightsInWorldSector);) {
        TwLLLink* next = l->next;
        _tpLightTieDestroy(TW_LLLINK_DATA(l, TpLightTie, lWorldSector));
        l = next;
    }
    twLinkListInit(&s->collAtomicsInWorldSector);
    twLinkListInit(&s->noCollAtomicsInWorldSector);
    twLinkListInit(&s->lightsInWorldSector);
    // Runs last, so the sector plugins' destructors see a sector with empty lists and no instance
    // resource.
    _twPluginRegistryDeInitObject(&tpWorldSectorRegistry, s);
}

// Frees a tree whose nodes and arrays are separate allocations. It recurses and so is not bound by
// kTpBspStackDepth. Meshes must be gone already: vslTpWorldDestroy frees them before it comes
// here.
void destroyCreatedTree(void* node)
{
    if (!node) return;
    if (tpSectorIsAtomic(node)) {
        TpWorldSector* s = static_cast<TpWorldSector*>(node);
        // A placeholder's type is negative too, so it passes the atomic test above; it is neither
        // released nor freed here.
        if (s->type == kTpSectorPlaceholder) return;
        sectorReleaseObjects(s);
        twFree(s->vertices);
        twFree(s->normals);
        twFree(s->preLitLum);
        twFree(s->polygons);
        twFree(s->collisionTree);
        twFree(s->texCoords);
        twFree(s);
        return;
    }
    TpBspNode* plane = static_cast<TpBspNode*>(node);
    // Children go before their plane, since the plane holds the only pointers to them used here.
    destroyCreatedTree(plane->leftSubTree);
    destroyCreatedTree(plane->rightSubTree);
    twFree(plane);
}

// For worlds whose sectors lie inside the world's own allocation: nothing is freed node by node,
// because the twFree of the world takes the whole tree with it.
void releaseBlockTree(void* root)
{
    forAllSectors(root, [](TpWorldSector* s) {
        if (s->type != kTpSectorPlaceholder) sectorReleaseObjects(s);
        return true;
    });
}

// The mesh plugin's stream data on sectors: the header indexes the owning
// world's material list.
TwStream* readSectorMesh(TwStream* s, int32_t, void* object, int32_t, int32_t)
{
    TpWorldSector* sector = static_cast<TpWorldSector*>(object);
    // The look-up goes through the world list, so a world must be listed before its sectors' mesh
    // data can be read.
    TpWorld*       world  = tpWorldSectorGetWorld(sector);
    if (!world) return nullptr;
    TpMeshHeader* h = _tpMeshRead(s, sector, &world->matList);
    if (!h) return nullptr;
    // The 16-bit indices of all the meshes follow the last mesh record in one run, so a single
    // loop can check them.
    const uint16_t* all = reinterpret_cast<const uint16_t*>(tpMeshHeaderMeshes(h) + h->numMeshes);
    for (uint32_t i = 0; i < h->totalIndicesInMesh; ++i)
        if (all[i] >= sector->numVertices) {
            _tpMeshHeaderDestroy(h);
            _twErrorRecord(kTwIdCore, kTwErrBadValue);
            return nullptr;
        }
    // The old mesh goes only once the new one has passed the checks, so a failed read leaves the
    // sector as it was.
    if (sector->mesh) _tpMeshHeaderDestroy(sector->mesh);
    sector->mesh = h;
    return s;
}

TwStream* writeSectorMesh(TwStream* s, int32_t, const void* object, int32_t, int32_t)
{
    const TpWorldSector* sector = static_cast<const TpWorldSector*>(object);
    TpWorld*             world  = tpWorldSectorGetWorld(sector);
    // A sector without a mesh cannot be written; sizeSectorMesh reports 0 bytes for it.
    if (!world || !sector->mesh) return nullptr;
    return _tpMeshWrite(sector->mesh, sector, s, &world->matList) ? s : nullptr;
}

int32_t sizeSectorMesh(const void* object, int32_t, int32_t)
{
    const TpWorldSector* sector = static_cast<const TpWorldSector*>(object);
    return sector->mesh ? _tpMeshSize(sector->mesh) : 0;
}

// Hands the instance back as the sign of success. The three modules that use it hold no data and
// only count their openings.
void* countOpen(int32_t& count, void* instance)
{
    ++count;
    return instance;
}

void* bspOpen(void* i, int32_t, int32_t) { return countOpen(gBspCount, i); }
void* bspClose(void* i, int32_t, int32_t) { return --gBspCount, i; }
void* sectorOpen(void* i, int32_t, int32_t) { return countOpen(gSectorCount, i); }
void* sectorClose(void* i, int32_t, int32_t) { return --gSectorCount, i; }
void* binaryOpen(void* i, int32_t, int32_t) { return countOpen(gBinaryCount, i); }
void* binaryClose(void* i, int32_t, int32_t) { return --gBinaryCount, i; }
}  // namespace

// The module is tested before the pointer, so a null world passed while the module is closed
// records kTwErrNotOpen, not kTwErrMissingArg.
bool tpWorldCallable(const void* world)
{
    if (tpWorldModuleCount <= 0) {
        _twErrorRecord(kTwIdCore, kTwErrNotOpen);
        return false;
    }
    if (!world) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return false;
    }
    return true;
}

// blockSize matters for one-block worlds, where tpWorldSectorGetWorld uses it as the length of the
// address range that holds the sectors.
void tpWorldListAdd(TpWorld* world, size_t blockSize)
{
    TpWorldGlobals*   g = tpWorldGlobals();
    TpWorldListEntry* e = static_cast<TpWorldListEntry*>(TwFreeListAlloc(g->entryFreeList));
    if (!e) return;  // the world still works; only sector look-ups miss it
    e->world     = world;
    e->blockSize = blockSize;
    twLinkListAdd(&g->worldList, &e->link);
}

// A world that got no entry is simply not found, which is no error.
void tpWorldListRemove(TpWorld* world)
{
    TpWorldGlobals* g = tpWorldGlobals();
    for (TwLLLink* l = twLinkListFirst(&g->worldList); l != twLinkListTerminator(&g->worldList); l = l->next) {
        TpWorldListEntry* e = TW_LLLINK_DATA(l, TpWorldListEntry, link);
        if (e->world == world) {
            twLLLinkRemove(l);
            TwFreeListFree(g->entryFreeList, e);
            // The walk has to end here: l lay inside the entry just given back.
            return;
        }
    }
}

TpWorld* tpWorldSectorGetWorld(const TpWorldSector* sector)
{
    // Unlike tpWorldCallable, this records no error; null is an ordinary answer.
    if (tpWorldModuleCount <= 0 || !sector) return nullptr;
    TpWorldGlobals* g = tpWorldGlobals();
    for (TwLLLink* l = twLinkListFirst(&g->worldList); l != twLinkListTerminator(&g->worldList); l = l->next) {
        TpWorldListEntry* e = TW_LLLINK_DATA(l, TpWorldListEntry, link);
        if (e->world->object.privateFlags & kTpWorldOneBlock) {
            const char* base = reinterpret_cast<const char*>(e->world);
            const char* p    = reinterpret_cast<const char*>(sector);
            // The range is half open. For a block at 0x1000 of 0x400 bytes, a sector at 0x13F0
            // belongs to it and one at 0x1400 does not. This spares the walk over the tree.
            if (p >= base && p < base + e->blockSize) return e->world;
            continue;
        }
        bool found = false;
        // Sectors allocated apart can only be matched by visiting the tree; returning false on a
        // match stops the walk early.
        forAllSectors(e->world->rootSector, [&](TpWorldSector* s) {
            found = s == sector;
            return !found;
        });
        if (found) return e->world;
    }
    return nullptr;
}

TpWorld* TpWorldForAllWorldSectors(TpWorld* world, TpWorldSectorCallBack fn, void* data)
{
    if (!world || !fn) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    // A null from fn ends the walk, but the world is returned all the same, so a caller that must
    // know about an early stop has to note it through data.
    forAllSectors(world->rootSector, [&](TpWorldSector* s) { return fn(s, data) != nullptr; });
    return world;
}

TpWorld* twWorldCalcBBox(TpWorld* world, TwBBox* box)
{
    bool first = true;
    forAllSectors(world->rootSector, [&](TpWorldSector* s) {
        // The first sector's corner starts the box, as there is no earlier extent to grow. For a
        // tree without sectors the box is left untouched.
        if (first)
            twBBoxInitialize(box, &s->boundingBox.inf);
        else
            twBBoxAddPoint(box, &s->boundingBox.inf);
        first = false;
        twBBoxAddPoint(box, &s->boundingBox.sup);
        return true;
    });
    return world;
}

TpWorld* _tpWorldGenerateSectorMeshes(TpWorld* world)
{
    if (!world) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    const bool done = forAllSectors(world->rootSector, [&](TpWorldSector* s) {
        // Sectors that already have a mesh are kept, so a repeated call fills in only those still
        // without one.
        if (s->mesh) return true;
        TpBuildMesh* bm = TpBuildMeshCreate(s->numPolygons);
        if (!bm) return false;
        for (uint32_t i = 0; i < s->numPolygons; ++i) {
            const TpWorldPolygon& p     = s->polygons[i];
            // matIndex is a byte, relative to the sector's window into the world's list. With a
            // base of 300 and a matIndex of 5 the index is 305: a list of 306 materials gives its
            // last one, a list of 305 gives null.
            const int32_t         index = int32_t(s->matListWindowBase) + p.matIndex;
            TpMaterial* m = index < world->matList.numMaterials ? _tpMaterialListGetMaterial(&world->matList, index)
                                                                : nullptr;
            if (!_tpBuildMeshAddTriangle(bm, m, p.vertIndex[0], p.vertIndex[1], p.vertIndex[2])) {
                TpBuildMeshDestroy(bm);
                return false;
            }
        }
        s->mesh = _tpMeshGenerate(bm, world->object.flags & kTpWorldTriStrip);
        // The build mesh is destroyed here only when generating failed; after success this code no
        // longer touches it.
        if (!s->mesh) {
            TpBuildMeshDestroy(bm);
            return false;
        }
        return true;
    });
    // After a failure the sectors done so far keep their meshes; vslTpWorldDestroy frees them with
    // the world.
    return done ? world : nullptr;
}

TpWorld* TpWorldCreate(const TwBBox* bbox)
{
    if (!bbox) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    if (tpWorldModuleCount <= 0) {
        _twErrorRecord(kTwIdCore, kTwErrNotOpen);
        return nullptr;
    }
    TpWorld* w = static_cast<TpWorld*>(twMalloc(size_t(tpWorldRegistry.sizeOfStruct)));
    if (!w) {
        noMemory();
        return nullptr;
    }
    // Clears the base struct only; the plugin bytes behind it are left to the constructors run
    // further down.
    std::memset(w, 0, sizeof(TpWorld));
    w->object.type   = kTwObjWorld;
    w->kind          = 2;
    w->changeCounter = 2;
    _tpMaterialListInitialize(&w->matList);

    TpWorldSector* s = static_cast<TpWorldSector*>(twMalloc(size_t(tpWorldSectorRegistry.sizeOfStruct)));
    if (!s) {
        twFree(w);
        noMemory();
        return nullptr;
    }
    std::memset(s, 0, sizeof(TpWorldSector));
    s->type = kTpSectorAtomic;
    twLinkListInit(&s->collAtomicsInWorldSector);
    twLinkListInit(&s->noCollAtomicsInWorldSector);
    twLinkListInit(&s->lightsInWorldSector);
    w->rootSector = s;

    // the box's minimum corner goes to (L, L, L), L its diagonal, so every
    // coordinate inside stays positive
    const TwV3d d   = {bbox->sup.x - bbox->inf.x, bbox->sup.y - bbox->inf.y, bbox->sup.z - bbox->inf.z};
    // For a box from (-3, 0, 0) to (0, 4, 0) the diagonal is 5 and the origin (8, 5, 5), which
    // moves the box to (5, 5, 5) - (8, 9, 5). The tie walks compare coordinates by their bit
    // patterns and depend on this; the margin of L also keeps objects slightly outside the box
    // non-negative.
    const float len = TwV3dLength(&d);
    w->worldOrigin  = {len - bbox->inf.x, len - bbox->inf.y, len - bbox->inf.z};
    const TwV3d& o  = w->worldOrigin;
    s->boundingBox.sup = {bbox->sup.x + o.x, bbox->sup.y + o.y, bbox->sup.z + o.z};
    s->boundingBox.inf = {bbox->inf.x + o.x, bbox->inf.y + o.y, bbox->inf.z + o.z};
    w->boundingBox     = s->boundingBox;

    w->numClumpsInWorld = 0;
    twLinkListInit(&w->clumpList);
    twLinkListInit(&w->lightList);
    twLinkListInit(&w->directionalLightList);
    w->currentClumpLink = twLinkListTerminator(&w->clumpList);
    w->surfaceProps     = gDefaultSurface;
    w->renderCallBack   = tpWorldDefaultRender;
    w->changeCounter += 2;
    // Listed before the plugin constructors run, so that they can already find the world from its
    // sector.
    tpWorldListAdd(w, size_t(tpWorldRegistry.sizeOfStruct));

    const bool worldInit  = _twPluginRegistryInitObject(&tpWorldRegistry, w) != nullptr;
    // Sector plugins are set up only after the world's succeeded; the clean-up below takes back
    // the world's data only if it was set up.
    const bool sectorInit = worldInit && _twPluginRegistryInitObject(&tpWorldSectorRegistry, s) != nullptr;
    if (!sectorInit) {
        if (worldInit) _twPluginRegistryDeInitObject(&tpWorldRegistry, w);
        tpWorldListRemove(w);
        twFree(s);
        twFree(w);
        return nullptr;
    }
    // From here on the world is complete enough for the ordinary destroy to clean up. The new
    // sector has no polygons, so its mesh is built from zero triangles.
    if (!_tpWorldGenerateSectorMeshes(w)) {
        vslTpWorldDestroy(w);
        return nullptr;
    }
    return w;
}

int32_t vslTpWorldDestroy(TpWorld* world)
{
    if (!tpWorldCallable(world)) return 0;
    // Off the list first: from here on look-ups, including those from sector plugin destructors,
    // no longer find this world.
    tpWorldListRemove(world);
    // Neither way of releasing the tree frees the meshes, so this is done here for both, while the
    // sectors still exist.
    forAllSectors(world->rootSector, [](TpWorldSector* s) {
        if (s->mesh) _tpMeshHeaderDestroy(s->mesh);
        s->mesh = nullptr;
        return true;
    });
    world->changeCounter++;
    _tpMaterialListDeinitialize(&world->matList);
    // Sectors inside the world's block must not be freed singly; the flag tells the two layouts
    // apart.
    if (world->object.privateFlags & kTpWorldOneBlock)
        releaseBlockTree(world->rootSector);
    else
        destroyCreatedTree(world->rootSector);
    _twPluginRegistryDeInitObject(&tpWorldRegistry, world);
    twFree(world);
    return 1;
}

// Runs the module's pipeline on one sector. The pop is done even when the run returns null, so
// that pushes and pops stay paired; that null is passed on to the caller.
TpWorldSector* tpWorldDefaultRender(TpWorldSector* sector)
{
    TwRenderPipeline* p = tpWorldGlobals()->pipeline;
    if (!twIm3DPipelinePush(p)) return nullptr;
    void* r = twIm3DPipelineRun(sector);
    twIm3DPipelinePop();
    return static_cast<TpWorldSector*>(r);
}

// Accessors.

const TwBBox* TpWorldGetBBox(const TpWorld* w) { return tpWorldCallable(w) ? &w->boundingBox : nullptr; }
const TwV3d*  TpWorldGetOrigin(const TpWorld* w) { return tpWorldCallable(w) ? &w->worldOrigin : nullptr; }
// -1 marks a refused call, since 0 is a valid count.
int32_t TpWorldGetNumMaterials(const TpWorld* w) { return tpWorldCallable(w) ? w->matList.numMaterials : -1; }
int32_t TpWorldGetNumClumps(const TpWorld* w) { return tpWorldCallable(w) ? w->numClumpsInWorld : -1; }
int32_t TpWorldGetFlags(const TpWorld* w) { return tpWorldCallable(w) ? w->object.flags : -1; }

TpMaterial* TpWorldGetMaterial(const TpWorld* w, int32_t index)
{
    if (!tpWorldCallable(w)) return nullptr;
    // With three materials, 0 to 2 pass and 3 is refused.
    if (index < 0 || index >= w->matList.numMaterials) {
        _twErrorRecord(kTwIdWorld, kTwErrEndOfStream);  // code 2: no such material
        return nullptr;
    }
    return _tpMaterialListGetMaterial(&w->matList, index);
}

TpWorldSectorCallBackRender TpWorldGetRenderCallBack(const TpWorld* w)
{
    return tpWorldCallable(w) ? w->renderCallBack : nullptr;
}

const TpSurfaceProperties* TpWorldGetSurfaceProperties(const TpWorld* w)
{
    return tpWorldCallable(w) ? &w->surfaceProps : nullptr;
}

TpWorld* TpWorldSetFlags(TpWorld* w, uint32_t flags)
{
    if (!tpWorldCallable(w)) return nullptr;
    // Replaces all flags and keeps the low byte only: 0x40000009 is stored as 0x09, so
    // kTpWorldStreamOverlaps never reaches the object.
    w->object.flags = uint8_t(flags);
    // The counter is a byte and wraps from 255 to 0, so only a difference, not a larger value,
    // tells of a change.
    w->changeCounter++;
    return w;
}

TpWorld* TpWorldSetKind(TpWorld* w, int32_t kind)
{
    if (!tpWorldCallable(w)) return nullptr;
    w->kind = kind;
    w->changeCounter++;
    return w;
}

TpWorld* TpWorldSetRenderCallBack(TpWorld* w, TpWorldSectorCallBackRender fn)
{
    if (!tpWorldCallable(w)) return nullptr;
    // Refusing null keeps the previous callback in place, at first the tpWorldDefaultRender set by
    // TpWorldCreate.
    if (!fn) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    w->renderCallBack = fn;
    w->changeCounter++;
    return w;
}

TpWorld* TpWorldSetSurfaceProperties(TpWorld* w, const TpSurfaceProperties* props)
{
    if (!tpWorldCallable(w)) return nullptr;
    if (!props) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    // Copied by value, so the caller's struct need not outlive the call.
    w->surfaceProps = *props;
    w->changeCounter++;
    return w;
}

// Plugin registration: refused once the world module is open.

int32_t TpWorldRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy)
{
    // Once the module is open, worlds may exist that were allocated at the present size, and a
    // later plugin's data would lie beyond their end.
    if (tpWorldModuleCount > 0) {
        _twErrorRecord(kTwIdCore, kTwErrPluginLate);
        return -1;
    }
    return _twPluginRegistryAddPlugin(&tpWorldRegistry, size, pluginId, ctor, dtor, copy);
}

int32_t TpWorldRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB, TwPluginDataChunkWrite writeCB,
                                    TwPluginDataChunkGetSize getSizeCB)
{
    return _tpRegisterPluginStreamComplete(&tpWorldRegistry, pluginId, readCB, writeCB, getSizeCB);
}

int32_t TpWorldSectorRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                                    TwPluginObjectDestructor dtor, TwPluginObjectCopy copy)
{
    if (tpWorldModuleCount > 0) {
        _twErrorRecord(kTwIdCore, kTwErrPluginLate);
        return -1;
    }
    return _twPluginRegistryAddPlugin(&tpWorldSectorRegistry, size, pluginId, ctor, dtor, copy);
}

int32_t TpWorldSectorRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB,
                                          TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB)
{
    return _twPluginRegistryAddPluginStream(&tpWorldSectorRegistry, pluginId, readCB, writeCB, getSizeCB);
}

// The world module.

void* WorldOpen(void* instance, int32_t offset, int32_t)
{
    // tpWorldGlobals computes its address from this offset, so it must be stored before the call
    // on the next line.
    tpWorldOffset     = offset;
    TpWorldGlobals* g = tpWorldGlobals();
    gDefaultSurface   = {0.0f, 0.0f, 0.0f};
    g->pipeline       = _tpWorldPipelineOpen();
    if (!g->pipeline) return nullptr;
    g->entryFreeList = TwFreeListCreate(int32_t(sizeof(TpWorldListEntry)), 3, 0);
    if (!g->entryFreeList) {
        twIm3DPipelineRelease(g->pipeline);
        g->pipeline = nullptr;
        return nullptr;
    }
    twLinkListInit(&g->worldList);
    tpWorldExtCallSlot2(g->pipeline);
    g->pipeline->lighting = tpWorldLightObject;
    // Counted only when everything above succeeded; after a failed open, tpWorldCallable keeps
    // refusing.
    ++tpWorldModuleCount;
    return instance;
}

void* WorldClose(void* instance, int32_t, int32_t)
{
    TpWorldGlobals* g = tpWorldGlobals();
    // Takes the list entries with it. Worlds have to be destroyed before this, because
    // vslTpWorldDestroy refuses to run once the count is back at zero.
    if (g->entryFreeList) TwFreeListDestroy(g->entryFreeList);
    g->entryFreeList = nullptr;
    if (g->pipeline) twIm3DPipelineRelease(g->pipeline);
    g->pipeline = nullptr;
    --tpWorldModuleCount;
    return instance;
}

int32_t TpWorldPluginAttach()
{
    bool ok = _tpMaterialPluginAttach() >= 0;
    // The call stands to the left of ok here and below, so each attach is tried even after an
    // earlier one failed, and the result still remembers the failure.
    ok      = _tpMeshPluginAttach() >= 0 && ok;
    ok      = _tpGeometryPluginAttach() >= 0 && ok;
    ok      = _tpClumpPluginAttach() >= 0 && ok;
    ok      = _tpLightPluginAttach() >= 0 && ok;
    ok = TwEngineRegisterPlugin(0, 0x506, bspOpen, bspClose) >= 0 && ok;
    ok = _tpMaterialListPluginAttach() >= 0 && ok;
    ok = TwEngineRegisterPlugin(0, 0x50A, sectorOpen, sectorClose) >= 0 && ok;
    // The only one of the four modules registered here that asks for space in the engine globals;
    // WorldOpen receives its offset.
    ok = TwEngineRegisterPlugin(int32_t(sizeof(TpWorldGlobals)), 0x507, WorldOpen, WorldClose) >= 0 && ok;
    ok = TwEngineRegisterPlugin(0, 0x50B, binaryOpen, binaryClose) >= 0 && ok;
    ok = _tpWorldObjRegisterExtensions() && ok;
    ok = _tpMeshGeometryPluginAttach() >= 0 && ok;
    // Zero bytes, because the mesh pointer is an ordinary field of TpWorldSector; the entry gives
    // the stream callbacks on the next line a plugin id to belong to.
    ok = TpWorldSectorRegisterPlugin(0, kTpMeshPluginId, nullptr, nullptr, nullptr) >= 0 && ok;
    ok = TpWorldSectorRegisterPluginStream(kTpMeshPluginId, readSectorMesh, writeSectorMesh, sizeSectorMesh) >= 0 && ok;
    ok = tpWorldExtPluginAttach() && ok;
    return ok ? 1 : 0;
}
