// Cameras, clumps, atomics and lights in a world: their world extensions, add
// and remove, the sync callbacks that keep ties and frustum sectors current,
// and the clump and light iterators.
#include "tessel/world/tpworldobj.h"

#include <initializer_list>

#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"

// Byte offsets of the world extension inside each object kind, -1 until registered. The world
// getters test for that and answer null, but the inline data accessors add the offset unchecked.
int32_t tpWorldCameraOffset = -1;
int32_t tpWorldAtomicOffset = -1;
int32_t tpWorldClumpOffset  = -1;
int32_t tpWorldLightOffset  = -1;

namespace {
// The counters wrap at 8 bits, 255 going to 0, so a changed value tells that something happened
// but not which of two values is newer.
inline void bumpAtomic(TpAtomic* a) { a->changeCounter = uint8_t(a->changeCounter + 1); }
inline void bumpClump(TpClump* c) { c->changeCounter = uint8_t(c->changeCounter + 1); }
inline void bumpLight(TpLight* l) { l->changeCounter = uint8_t(l->changeCounter + 1); }
inline void bumpCamera(TwCamera* c) { c->counter = uint8_t(c->counter + 1); }

// The world is tested first, so the missing argument error here is recorded only for an object
// that is null beside a callable world.
bool argsGiven(const void* world, const void* object)
{
    if (!tpWorldCallable(world)) return false;
    if (!object) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return false;
    }
    return true;
}

// An object without a frame is passed over, so it may still be added to a world.
void markFrame(TwFrame* frame)
{
    if (frame) TwFrameUpdateObjects(frame);
}

// Pointer and both counts are cleared together: a walk then finds no sectors, and the next
// collection starts again from an empty array.
void freeFrustum(TpWorldCameraData* d)
{
    if (d->frustumSectors) twFree(d->frustumSectors);
    d->frustumSectors = nullptr;
    d->space          = 0;
    d->position       = 0;
}

// A null next marks a light that is in no list, so a second call does nothing. The link alone is
// enough to leave, whether it hangs in the directional or the local list.
void unlinkLight(TpLight* l)
{
    if (l->inWorld.next) twLLLinkRemove(&l->inWorld);
    l->inWorld = {nullptr, nullptr};
}

// Extensions.

void* initCamera(void* object, int32_t offset, int32_t)
{
    TwCamera*          c = static_cast<TwCamera*>(object);
    TpWorldCameraData* d = reinterpret_cast<TpWorldCameraData*>(static_cast<char*>(object) + offset);
    *d                   = {nullptr, 0, 0, nullptr, c->beginUpdate, c->endUpdate, c->object.sync};
    // The camera's own callbacks were saved in the extension just before this. The world's
    // callbacks call the saved ones, so saving after these assignments would make them call
    // themselves.
    c->beginUpdate       = WorldCameraBeginUpdate;
    c->endUpdate         = WorldCameraEndUpdate;
    c->object.sync       = WorldCameraSync;
    return object;
}

// Puts back the callbacks initCamera saved. A world keeps no link to its cameras, so clearing the
// pointer is all it takes to leave one.
void* deInitCamera(void* object, int32_t offset, int32_t)
{
    TwCamera*          c = static_cast<TwCamera*>(object);
    TpWorldCameraData* d = reinterpret_cast<TpWorldCameraData*>(static_cast<char*>(object) + offset);
    freeFrustum(d);
    d->world       = nullptr;
    c->beginUpdate = d->oldBeginUpdate;
    c->endUpdate   = d->oldEndUpdate;
    c->object.sync = d->oldSync;
    return object;
}

// The copy never shares the source's sector array. It drops its own, joins the source's world
// through TpWorldAddCamera and has its sectors collected by its own sync.
void* copyCamera(void* dst, const void* src, int32_t offset, int32_t)
{
    TpWorldCameraData* d = reinterpret_cast<TpWorldCameraData*>(static_cast<char*>(dst) + offset);
    freeFrustum(d);
    if (TpWorld* w = TwCameraGetWorld(static_cast<const TwCamera*>(src)))
        TpWorldAddCamera(w, static_cast<TwCamera*>(dst));
    return dst;
}

void* initAtomic(void* object, int32_t offset, int32_t)
{
    TpAtomic*          a = static_cast<TpAtomic*>(object);
    TpWorldAtomicData* d = reinterpret_cast<TpWorldAtomicData*>(static_cast<char*>(object) + offset);
    *d                   = {nullptr, a->object.sync};
    a->object.sync       = WorldAtomicSync;
    // drawn and tested at the next chance
    a->renderFrame = uint16_t(TwEngineInstance->renderFrame - 1);
    // One behind the current stamp, wrapped to 16 bits: a queryStamp of 0 stores 65535, which
    // still differs from it.
    a->queryStamp  = uint16_t(TwEngineInstance->queryStamp - 1);
    return object;
}

// Sector lists reach the atomic through its ties, so the ties must go before the atomic does.
void* deInitAtomic(void* object, int32_t offset, int32_t)
{
    TpAtomic*          a = static_cast<TpAtomic*>(object);
    TpWorldAtomicData* d = reinterpret_cast<TpWorldAtomicData*>(static_cast<char*>(object) + offset);
    tpAtomicTiesDestroy(a);
    a->object.sync = d->oldSync;
    return object;
}

// The copy is not put in the source's world. Atomics join with their clump, when TpWorldAddClump
// walks its list.
void* copyAtomic(void* dst, const void*, int32_t, int32_t) { return dst; }

void* initClump(void* object, int32_t offset, int32_t)
{
    reinterpret_cast<TpWorldClumpData*>(static_cast<char*>(object) + offset)->world = nullptr;
    return object;
}

// A clump destroyed in a world would leave the world listing a freed record.
void* deInitClump(void* object, int32_t offset, int32_t)
{
    TpClump* c = static_cast<TpClump*>(object);
    // The removal walks the clump's atomic list, so that list must still be valid when the
    // extension is torn down.
    if (TpWorld* w = reinterpret_cast<TpWorldClumpData*>(static_cast<char*>(object) + offset)->world)
        TpWorldRemoveClump(w, c);
    return object;
}

// The copy joins the source's world with the atomics its list holds at this moment. The walk in
// TpWorldAddClump does not see atomics put in the clump later.
void* copyClump(void* dst, const void* src, int32_t, int32_t)
{
    if (TpWorld* w = TpClumpGetWorld(static_cast<const TpClump*>(src))) TpWorldAddClump(w, static_cast<TpClump*>(dst));
    return dst;
}

void* initLight(void* object, int32_t offset, int32_t)
{
    TpLight*          l = static_cast<TpLight*>(object);
    TpWorldLightData* d = reinterpret_cast<TpWorldLightData*>(static_cast<char*>(object) + offset);
    *d                  = {nullptr, l->object.sync};
    l->object.sync      = WorldLightSync;
    return object;
}

// As for clumps, a light destroyed in a world leaves it.
void* deInitLight(void* object, int32_t offset, int32_t)
{
    TpLight*          l = static_cast<TpLight*>(object);
    TpWorldLightData* d = reinterpret_cast<TpWorldLightData*>(static_cast<char*>(object) + offset);
    tpLightTiesDestroy(l);
    // Ties are destroyed whatever the world, but only a light in a world is linked into one of its
    // lists.
    if (d->world) unlinkLight(l);
    d->world       = nullptr;
    l->object.sync = d->oldSync;
    return object;
}

// TpWorldAddLight picks the list by the copy's own subType, so that must be set before this runs.
void* copyLight(void* dst, const void* src, int32_t, int32_t)
{
    if (TpWorld* w = TpLightGetWorld(static_cast<const TpLight*>(src))) TpWorldAddLight(w, static_cast<TpLight*>(dst));
    return dst;
}
}  // namespace

int32_t _tpWorldObjRegisterExtensions()
{
    constexpr int32_t id = kTpWorldObjPluginId;
    if (TwEngineRegisterPlugin(int32_t(sizeof(TpTieGlobals)), id, _tpTieOpen, _tpTieClose) < 0) return 0;
    const int32_t camera =
        TwCameraRegisterPlugin(int32_t(sizeof(TpWorldCameraData)), id, initCamera, deInitCamera, copyCamera);
    const int32_t atomic =
        TpAtomicRegisterPlugin(int32_t(sizeof(TpWorldAtomicData)), id, initAtomic, deInitAtomic, copyAtomic);
    const int32_t clump = TpClumpRegisterPlugin(int32_t(sizeof(TpWorldClumpData)), id, initClump, deInitClump, copyClump);
    const int32_t light = TpLightRegisterPlugin(int32_t(sizeof(TpWorldLightData)), id, initLight, deInitLight, copyLight);
    if (camera < 0 || atomic < 0 || clump < 0 || light < 0) return 0;
    // The offsets are stored only once all four registrations have succeeded, so after a first
    // attempt that fails the getters still see -1 and answer null.
    tpWorldCameraOffset = camera;
    tpWorldAtomicOffset = atomic;
    tpWorldClumpOffset  = clump;
    tpWorldLightOffset  = light;
    return 1;
}

// Cameras.

TpWorld* TpWorldAddCamera(TpWorld* world, TwCamera* camera)
{
    // A camera may be added while it is in another world, unlike a clump or a light: only a
    // pointer changes and there is no list link to tangle. The sectors are collected later, in
    // WorldCameraSync.
    if (!argsGiven(world, camera)) return nullptr;
    markFrame(TwCameraGetFrame(camera));
    tpWorldCameraData(camera)->world = world;
    bumpCamera(camera);
    return world;
}

// The camera's own extension decides whether there is anything to remove; the world argument
// serves only as the return value. A null camera also ends here, since TwCameraGetWorld answers
// null for it.
TpWorld* TpWorldRemoveCamera(TpWorld* world, TwCamera* camera)
{
    if (!TwCameraGetWorld(camera)) return nullptr;
    TpWorldCameraData* d = tpWorldCameraData(camera);
    freeFrustum(d);
    d->world = nullptr;
    bumpCamera(camera);
    return world;
}

// The getters answer null also in programs that never attached the world.
TpWorld* TwCameraGetWorld(const TwCamera* camera)
{
    return camera && tpWorldCameraOffset >= 0 ? tpWorldCameraData(camera)->world : nullptr;
}

TwCamera* TpCameraForAllSectorsInFrustum(TwCamera* camera, TpWorldSectorCallBack fn, void* data)
{
    if (!camera || !fn) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    const TpWorldCameraData* d = tpWorldCameraData(camera);
    // Walks what the last sync collected, in that order. Count and array are read anew on each
    // turn, so a sync or removal started by fn changes what the rest of the walk sees.
    for (int32_t i = 0; i < d->position; ++i)
        if (!fn(d->frustumSectors[i], data)) break;
    return camera;
}

TwObjectHasFrame* WorldCameraSync(TwObjectHasFrame* object)
{
    TwCamera*          c = reinterpret_cast<TwCamera*>(object);
    TpWorldCameraData* d = tpWorldCameraData(c);
    // The camera's earlier sync runs first. If it fails, the sectors of the previous sync stay and
    // the counter is not bumped.
    if (!d->oldSync(object)) return nullptr;
    if (TpWorld* w = d->world) {
        tpWorldCameraSyncSectors(w, c);
        // The slot may be empty, hence the test. Kind 1 sends 1 and its sectors are collected
        // front to back; kind 2, collected back to front, sends 0 like the remaining kinds.
        if (TwStandardFunc hint = TwEngineInstance->standards[kTwStdHintRenderFront2Back])
            hint(nullptr, nullptr, w->kind == 1 ? 1 : 0);
    }
    bumpCamera(c);
    return object;
}

// Makes the camera's world current for the rendering and lighting walks, or null if it has none.
// Raising renderFrame gives the update a new stamp, by which an atomic tied to several sectors is
// drawn once.
TwCamera* WorldCameraBeginUpdate(TwCamera* camera)
{
    TpWorldCameraData* d       = tpWorldCameraData(camera);
    TwEngineInstance->curWorld = d->world;
    TwEngineInstance->renderFrame++;
    return d->oldBeginUpdate(camera);
}

TwCamera* WorldCameraEndUpdate(TwCamera* camera)
{
    // Cleared before the earlier callback runs, so whatever that calls finds no current world.
    TwEngineInstance->curWorld = nullptr;
    return tpWorldCameraData(camera)->oldEndUpdate(camera);
}

// Walks the sector tree without recursion: node is the subtree in hand and the stack holds the
// halves put off. Where the frustum's bounding box lies on one side of a plane, the other half is
// skipped whole. Atomic sectors that pass the six planes are appended as they are met, which gives
// the order they are later rendered in.
TpWorld* tpWorldCameraSyncSectors(TpWorld* world, TwCamera* camera)
{
    TpWorldCameraData*    d      = tpWorldCameraData(camera);
    const TwBBox&         box    = camera->frustumBoundBox;
    const TwFrustumPlane* planes = camera->frustumPlanes;
    const TwV3d           pos    = TwFrameGetLTM(TwCameraGetFrame(camera))->pos;
    const bool            backToFront = world->kind == 2;
    // Only the count is reset; the array keeps its room from one sync to the next.
    d->position                       = 0;

    void*   stack[kTpBspStackDepth];
    int32_t top  = 0;
    void*   node = world->rootSector;
    while (node) {
        if (!tpSectorIsAtomic(node)) {
            const TpBspNode* plane = static_cast<const TpBspNode*>(node);
            // The type is a byte offset into a vector of floats: 0, 4 and 8 become the indices 0,
            // 1 and 2 for x, y and z.
            const int32_t    a     = plane->type / 4;
            // The left half ends at leftValue and the right half begins at rightValue. With
            // leftValue 10 and a box starting at 12 the difference is 2, so only the right half
            // can be reached; the next test mirrors this for the left.
            if ((&box.inf.x)[a] - plane->leftValue >= 0.0f) {
                node = plane->rightSubTree;
            } else if (plane->rightValue - (&box.sup.x)[a] >= 0.0f) {
                node = plane->leftSubTree;
            } else {
                // With the plane at 0 and the camera at 5, the camera is on the right. Front to
                // back compares true with false and takes the right half first; back to front
                // takes the left first. The other half waits on the stack.
                const bool leftFirst = (plane->value < (&pos.x)[a]) == backToFront;
                if (top < kTpBspStackDepth) stack[top++] = leftFirst ? plane->rightSubTree : plane->leftSubTree;
                node = leftFirst ? plane->leftSubTree : plane->rightSubTree;
            }
            continue;
        }
        TpWorldSector* sector = static_cast<TpWorldSector*>(node);
        // The next subtree is taken before the tests, so that skipping an outside sector below
        // still moves the walk on.
        node                  = top > 0 ? stack[--top] : nullptr;
        bool outside          = false;
        for (int32_t i = 0; i < 6 && !outside; ++i) {
            const TwFrustumPlane& p = planes[i];
            // the corner nearest the plane's inside; flags 1 pick inf
            const TwV3d* corners = &sector->boundingBox.sup;
            const TwV3d  c       = {corners[p.closestX].x, corners[p.closestY].y, corners[p.closestZ].z};
            const TwV3d& n       = p.plane.normal;
            // The sector is out when even that corner is past the plane. With normal (1, 0, 0),
            // distance 10 and inf picked, an inf.x of 12 gives 2 and drops it, while 10 gives 0
            // and keeps it.
            outside              = n.x * c.x + n.y * c.y + n.z * c.z - p.plane.distance > 0.0f;
        }
        if (outside) continue;
        if (d->position >= d->space) {
            const int32_t space = d->space + kTpFrustumGrowth;
            // The result is held apart until it is checked, so the camera keeps its old array and
            // count if the growth fails.
            void*         grown = twRealloc(d->frustumSectors, size_t(space) * sizeof(TpWorldSector*));
            if (!grown) {
                _twErrorRecord(kTwIdCore, kTwErrNoMemory);
                // Leaves the whole tree walk. The sectors gathered so far stay usable and the
                // world is still returned.
                break;
            }
            d->frustumSectors = static_cast<TpWorldSector**>(grown);
            d->space          = space;
        }
        d->frustumSectors[d->position++] = sector;
    }
    return world;
}

// Clumps and their atomics.

void tpWorldAddAtomicBody(TpWorld* world, TpAtomic* atomic)
{
    // No ties are made here; WorldAtomicSync makes them when the atomic's frame is synced, and
    // does so only if it finds the world set.
    markFrame(TpAtomicGetFrame(atomic));
    tpWorldAtomicData(atomic)->world = world;
    bumpAtomic(atomic);
}

// Undoes what membership built up: the instance resource, the ties and the world pointer. The
// atomic stays in its clump's list, which lets TpWorldRemoveClump call this while walking that
// list.
void tpWorldRemoveAtomicBody(TpAtomic* atomic)
{
    if (atomic->repEntry) TwResourcesFreeResEntry(atomic->repEntry);
    tpAtomicTiesDestroy(atomic);
    tpWorldAtomicData(atomic)->world = nullptr;
    bumpAtomic(atomic);
}

TpWorld* tpAtomicGetWorld(const TpAtomic* atomic)
{
    return atomic && tpWorldAtomicOffset >= 0 ? tpWorldAtomicData(atomic)->world : nullptr;
}

// Ties are not compared with the old ones but destroyed and rebuilt on each sync, so a moved
// atomic leaves the sectors it no longer reaches. The counter is bumped first and so changes even
// when the earlier sync fails.
TwObjectHasFrame* WorldAtomicSync(TwObjectHasFrame* object)
{
    TpAtomic*          a = reinterpret_cast<TpAtomic*>(object);
    TpWorldAtomicData* d = tpWorldAtomicData(a);
    bumpAtomic(a);
    if (!d->oldSync(object)) return nullptr;
    if (d->world) {
        tpAtomicTiesDestroy(a);
        if (!tpAtomicAddTies(d->world, a)) return nullptr;
    }
    return object;
}

TpWorld* TpWorldAddClump(TpWorld* world, TpClump* clump)
{
    if (!argsGiven(world, clump)) return nullptr;
    TpWorldClumpData* d = tpWorldClumpData(clump);
    // The clump has a single world link, so it must leave its world before it can enter another,
    // or the same one again.
    if (d->world) {
        _twErrorRecord(kTwIdWorld, kTwErrClumpAdd);
        return nullptr;
    }
    twLinkListAdd(&world->clumpList, &clump->inWorldLink);
    world->numClumpsInWorld++;
    d->world = world;
    TwLinkList* atomics = &clump->atomicList;
    for (TwLLLink* l = twLinkListFirst(atomics); l != twLinkListTerminator(atomics); l = l->next)
        tpWorldAddAtomicBody(world, TW_LLLINK_DATA(l, TpAtomic, inClumpLink));
    if (TwFrame* f = TpClumpGetFrame(clump)) {
        TwMatrixUpdate(TwFrameGetMatrix(f));
        TwFrameUpdateObjects(f);
    }
    bumpClump(clump);
    return world;
}

TpWorld* TpWorldRemoveClump(TpWorld* world, TpClump* clump)
{
    if (!clump) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    TpWorldClumpData* d = tpWorldClumpData(clump);
    // Count and cursor are those of the world the clump is really in; the argument is only handed
    // back.
    TpWorld*          w = d->world;
    if (!w) {
        _twErrorRecord(kTwIdWorld, kTwErrClumpRemove);
        return nullptr;
    }
    w->numClumpsInWorld--;
    // A walk kept in the world may be standing on this clump. Its cursor moves on before the link
    // is cleared, or it would be left pointing at a link with no next.
    if (w->currentClumpLink == &clump->inWorldLink) w->currentClumpLink = clump->inWorldLink.next;
    twLLLinkRemove(&clump->inWorldLink);
    clump->inWorldLink  = {nullptr, nullptr};
    TwLinkList* atomics = &clump->atomicList;
    for (TwLLLink* l = twLinkListFirst(atomics); l != twLinkListTerminator(atomics); l = l->next)
        tpWorldRemoveAtomicBody(TW_LLLINK_DATA(l, TpAtomic, inClumpLink));
    d->world = nullptr;
    bumpClump(clump);
    return world;
}

TpWorld* TpClumpGetWorld(const TpClump* clump)
{
    return clump && tpWorldClumpOffset >= 0 ? tpWorldClumpData(clump)->world : nullptr;
}

TpWorld* TpWorldForAllClumps(TpWorld* world, TpClumpCallBack fn, void* data)
{
    if (!tpWorldCallable(world)) return nullptr;
    if (!fn) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    TwLinkList* list = &world->clumpList;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        // Taken before the call, so fn may remove the clump it is given. It must not remove the
        // one after, whose cleared link the walk would then step onto.
        TwLLLink* next = l->next;
        if (!fn(TW_LLLINK_DATA(l, TpClump, inWorldLink), data)) break;
        l = next;
    }
    return world;
}

// Lights.

TpWorld* TpWorldAddLight(TpWorld* world, TpLight* light)
{
    if (!argsGiven(world, light)) return nullptr;
    TpWorldLightData* d = tpWorldLightData(light);
    // a second link would tangle the list it is already in
    if (d->world) {
        _twErrorRecord(kTwIdWorld, kTwErrClumpAdd);
        return nullptr;
    }
    d->world = world;
    // A local light reaches sectors through ties, which WorldLightSync builds once its frame is
    // synced. Other lights need no ties, as the directional walk goes through their list whatever
    // the sector.
    if (tpLightIsLocal(light)) {
        twLinkListAdd(&world->lightList, &light->inWorld);
        markFrame(TpLightGetFrame(light));
    } else {
        twLinkListAdd(&world->directionalLightList, &light->inWorld);
    }
    bumpLight(light);
    return world;
}

TpWorld* TpWorldRemoveLight(TpWorld* world, TpLight* light)
{
    if (!light) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    TpWorldLightData* d = tpWorldLightData(light);
    if (!d->world) {
        _twErrorRecord(kTwIdWorld, kTwErrClumpRemove);
        return nullptr;
    }
    d->world = nullptr;
    tpLightTiesDestroy(light);
    unlinkLight(light);
    bumpLight(light);
    return world;
}

TpWorld* TpLightGetWorld(const TpLight* light)
{
    return light && tpWorldLightOffset >= 0 ? tpWorldLightData(light)->world : nullptr;
}

TwObjectHasFrame* WorldLightSync(TwObjectHasFrame* object)
{
    TpLight*          l = reinterpret_cast<TpLight*>(object);
    TpWorldLightData* d = tpWorldLightData(l);
    bumpLight(l);
    if (!d->oldSync(object)) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return object;
    }
    // Only a local light has ties, and tpLightAddTies needs both a world and a frame to place it.
    if (!tpLightIsLocal(l) || !d->world || !TpLightGetFrame(l)) return object;
    tpLightTiesDestroy(l);
    // The old ties go first, so a light whose new ties cannot be made is not left tied to sectors
    // of its earlier position.
    return tpLightAddTies(d->world, l) ? object : nullptr;
}

TpWorld* TpWorldForAllLights(TpWorld* world, TpLightCallBack fn, void* data)
{
    if (!tpWorldCallable(world)) return nullptr;
    if (!fn) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    // Directional lights come first, then local ones. A null from fn returns at once, since a
    // break would end only the first list and go on with the second.
    for (TwLinkList* list : {&world->directionalLightList, &world->lightList})
        for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
            TwLLLink* next = l->next;
            if (!fn(TW_LLLINK_DATA(l, TpLight, inWorld), data)) return world;
            l = next;
        }
    return world;
}
