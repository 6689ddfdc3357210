/*
 * Makes, copies, reads and destroys atomics: pooled records that tie a shared, reference-counted
 * geometry to a frame and to morph interpolation. Geometry goes in through attachGeometry and out
 * through releaseGeometry, which keep the reference and the lock bookkeeping in step. Bounds are
 * worked out late, in two stages: a dirty interpolator means the local sphere must be blended
 * again, and a dirty sphere flag means the world sphere must be transformed again when next asked
 * for. The clump module must be open first, since it owns the free list.
 */
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/im/twpipeline.h"

// Plugins enlarge sizeOfStruct beyond sizeof(TpAtomic); the free list is created with that size,
// so a record has room for their data behind the struct.
TwPluginRegistry tpAtomicRegistry = twPluginRegistryFor(sizeof(TpAtomic));

namespace {
constexpr uint32_t kAtomicRecord = 12;  // frame index, flags, a word not read

inline void bump(TpAtomic* a) { a->changeCounter = uint8_t(a->changeCounter + 1); }

bool moduleOpen()
{
    if (tpClumpModuleCount > 0)
        return true;
    _twErrorRecord(kTwIdCore, kTwErrNotOpen);
    return false;
}

void selfLink(TwLLLink* l) { l->next = l->prev = l; }

// A sharer that took in the geometry's last lock and leaves no longer counts
// among those that have seen it.
void releaseGeometry(TpAtomic* a)
{
    TpGeometry* g = a->geometry;
    if (!g)
        return;
    // This must come before TpGeometryDestroy, which may free g.
    if (a->lockSerialSeen == g->lockSerial && g->lockSeen > 0)
        g->lockSeen--;
    TpGeometryDestroy(g);
    a->geometry = nullptr;
}

// The geometry is counted here; its morph target 0 gives the local sphere.
void attachGeometry(TpAtomic* a, TpGeometry* g)
{
    if (a->repEntry)
        TwResourcesFreeResEntry(a->repEntry);  // its vertices were another geometry's
    if (g)
        TpGeometryAddRef(g);
    releaseGeometry(a);
    a->geometry = g;
    // For a lock serial of 5 the atomic stores 4. The mismatch also keeps releaseGeometry from
    // lowering lockSeen for a sharer that was not counted in it.
    if (g)
        a->lockSerialSeen = g->lockSerial - 1;  // its last lock not yet taken in
}

void copySphereOfTarget0(TpAtomic* a)
{
    if (a->geometry && a->geometry->numMorphTargets > 0)
        a->boundingSphere = a->geometry->morphTarget[0].boundingSphere;
}

void freeRecord(TpAtomic* a) { TwFreeListFree(tpClumpGlobals()->atomicFreeList, a); }
}  // namespace

TpAtomic* TpAtomicCreate()
{
    if (!moduleOpen())
        return nullptr;
    TpAtomic* a = static_cast<TpAtomic*>(TwFreeListAlloc(tpClumpGlobals()->atomicFreeList));
    if (!a)
        return nullptr;
    a->object.object      = {kTwObjAtomic, 0, kTpAtomicCollisionTest | kTpAtomicRender, kTpAtomicSphereDirty, nullptr};
    selfLink(&a->object.lFrame);
    a->object.sync        = tpAtomicSyncCallback;
    a->lockSerialSeen     = 0;
    a->repEntry           = nullptr;
    a->geometry           = nullptr;
    a->boundingSphere     = {};
    a->worldBoundingSphere = {};
    a->clump              = nullptr;
    a->inClumpLink        = {nullptr, nullptr};
    a->renderCallBack     = tpAtomicRenderCallback;
    a->interpolator       = {kTpInterpolatorDirty | 0x01, 0, 0, 1.0f, 1.0f, 0.0f};
    a->renderFrame        = 0;
    a->queryStamp         = 0;
    twLinkListInit(&a->llWorldSectorsInAtomic);
    a->changeCounter      = 1;
    // Constructors run last, on a record whose own fields are set. If they fail, the record goes
    // straight back: it holds no geometry, frame or clump yet.
    if (!_twPluginRegistryInitObject(&tpAtomicRegistry, a)) {
        freeRecord(a);
        return nullptr;
    }
    return a;
}

// Flag bit 0x01 keeps the present local sphere instead of taking the new geometry's. A null g
// detaches the geometry and leaves the sphere as it was; setting the same geometry again changes
// nothing, not even the counter.
TpAtomic* TpAtomicSetGeometry(TpAtomic* a, TpGeometry* g, uint32_t flags)
{
    if (a->geometry == g)
        return a;
    attachGeometry(a, g);
    if (!(flags & 0x01)) {
        copySphereOfTarget0(a);
        if (TwFrame* f = TpAtomicGetFrame(a))
            TwFrameUpdateObjects(f);
    }
    bump(a);
    return a;
}

TpAtomic* TpAtomicSetFrame(TpAtomic* a, TwFrame* frame)
{
    _twObjectHasFrameSetFrame(a, frame);
    a->object.object.privateFlags |= kTpAtomicSphereDirty;
    bump(a);
    return a;
}

// Blends the bounding spheres of the interpolator's two morph targets. With position 0.5 and
// recipTime 0.5, t is 0.25, so radii 2 and 6 give 2 + 0.25 * 4 = 3. Without a geometry or targets
// it returns early and leaves the dirty flag alone, so the work is still due once a geometry
// arrives.
TpAtomic* tpAtomicUpdateBoundingSphere(TpAtomic* a)
{
    const TpGeometry* g = a->geometry;
    if (!g || g->numMorphTargets <= 0)
        return a;
    const int32_t s = a->interpolator.startMorphTarget, e = a->interpolator.endMorphTarget;
    const int32_t n = g->numMorphTargets;
    // The indices can outrun a geometry with fewer targets than the interpolator names; target 0
    // then serves instead of a read past the array.
    if (s < 0 || e < 0 || s >= n || e >= n) {
        a->boundingSphere = g->morphTarget[0].boundingSphere;
    } else if (s == e) {
        a->boundingSphere = g->morphTarget[s].boundingSphere;
    } else {
        const TwSphere& p = g->morphTarget[s].boundingSphere;
        const TwSphere& q = g->morphTarget[e].boundingSphere;
        const float     t = a->interpolator.position * a->interpolator.recipTime;
        a->boundingSphere = {{p.center.x + t * (q.center.x - p.center.x), p.center.y + t * (q.center.y - p.center.y),
                              p.center.z + t * (q.center.z - p.center.z)},
                             p.radius + t * (q.radius - p.radius)};
    }
    a->interpolator.flags &= ~kTpInterpolatorDirty;
    a->object.object.privateFlags |= kTpAtomicSphereDirty;
    return a;
}

TwObjectHasFrame* tpAtomicSyncCallback(TwObjectHasFrame* object)
{
    // The cast relies on the TwObjectHasFrame being the atomic's first member. Syncing marks the
    // world sphere stale and leaves the transform to TpAtomicGetWorldBoundingSphere.
    TpAtomic* a = reinterpret_cast<TpAtomic*>(object);
    if (a->interpolator.flags & kTpInterpolatorDirty)
        tpAtomicUpdateBoundingSphere(a);
    a->object.object.privateFlags |= kTpAtomicSphereDirty;
    return object;
}

const TwSphere* TpAtomicGetWorldBoundingSphere(TpAtomic* a)
{
    if (a->geometry && (a->interpolator.flags & kTpInterpolatorDirty))
        tpAtomicUpdateBoundingSphere(a);
    TwFrame* f = TpAtomicGetFrame(a);
    if (!f) {
        a->worldBoundingSphere = a->boundingSphere;  // nothing places it
        return &a->worldBoundingSphere;
    }
    if (TwFrameDirty(f) || (a->object.object.privateFlags & kTpAtomicSphereDirty)) {
        const TwMatrix* ltm = TwFrameGetLTM(f);
        TwV3dTransformPoints(&a->worldBoundingSphere.center, &a->boundingSphere.center, 1, ltm);
        // The length of the at axis is taken as the scale of the whole matrix: radius 3 under an
        // at axis of length 2 becomes 6.
        a->worldBoundingSphere.radius = a->boundingSphere.radius * TwV3dLength(&ltm->at);
        a->object.object.privateFlags &= uint8_t(~kTpAtomicSphereDirty);
    }
    return &a->worldBoundingSphere;
}

TpAtomic* tpAtomicRenderCallback(TpAtomic* a)
{
    TwRenderPipeline* p = tpClumpGlobals()->pipeline;
    // A failed push must not be popped, hence the early return; after a successful one the pop
    // runs whatever the pipeline returned.
    if (!twIm3DPipelinePush(p))
        return nullptr;
    void* result = twIm3DPipelineRun(a);
    twIm3DPipelinePop();
    return static_cast<TpAtomic*>(result);
}

// The copy shares the geometry by reference and comes without frame or clump, so the caller places
// it, as TpClumpClone does. The world sphere is not copied, which is why the sphere is marked
// dirty.
TpAtomic* TpAtomicClone(TpAtomic* src)
{
    TpAtomic* a = TpAtomicCreate();
    if (!a)
        return nullptr;
    a->object.object.type    = src->object.object.type;
    a->object.object.subType = src->object.object.subType;
    a->object.object.flags   = src->object.object.flags;
    a->object.object.privateFlags = src->object.object.privateFlags | kTpAtomicSphereDirty;
    attachGeometry(a, src->geometry);
    copySphereOfTarget0(a);
    a->boundingSphere = src->boundingSphere;
    a->renderCallBack = src->renderCallBack;
    a->interpolator   = src->interpolator;
    _twPluginRegistryCopyObject(&tpAtomicRegistry, a, src);
    return a;
}

int32_t TpAtomicDestroy(TpAtomic* a)
{
    // Plugin destructors go first, while geometry, frame and clump are still attached for them to
    // look at.
    _twPluginRegistryDeInitObject(&tpAtomicRegistry, a);
    if (a->repEntry)
        TwResourcesFreeResEntry(a->repEntry);
    if (a->geometry) {
        releaseGeometry(a);
        if (TwFrame* f = TpAtomicGetFrame(a))
            TwFrameUpdateObjects(f);
    }
    bump(a);
    // a clump still listing it would walk into a freed record
    if (a->clump) {
        twLLLinkRemove(&a->inClumpLink);
        a->clump = nullptr;
    }
    _twObjectHasFrameReleaseFrame(a);
    freeRecord(a);
    return 1;
}

// Expects a struct chunk, then a geometry chunk, then plugin data. The frame index is checked
// before the atomic is allocated, so that failure has nothing to undo; later ones destroy the
// atomic, which also drops its geometry and frame.
TpAtomic* TpAtomicStreamRead(TwStream* s, const TwFrameList* frameList)
{
    uint32_t size = 0;
    if (!tpchunk::find(s, tpchunk::kStruct, &size))
        return nullptr;
    uint8_t rec[kAtomicRecord];
    if (!tpchunk::readRecord(s, size, rec, kAtomicRecord))
        return nullptr;
    const uint32_t frameIndex = tpchunk::u32(rec);
    // past the clump's frames the index would read beyond the frame array
    if (!frameList || frameIndex >= uint32_t(frameList->numFrames)) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return nullptr;
    }
    TpAtomic* a = TpAtomicCreate();
    if (!a)
        return nullptr;
    // Just the low byte of the flags word is kept: 0x105 becomes 0x05.
    a->object.object.flags = uint8_t(tpchunk::u32(rec + 4));
    TpGeometry* g = tpchunk::find(s, tpchunk::kGeometry, nullptr) ? TpGeometryStreamRead(s) : nullptr;
    if (!g) {
        TpAtomicDestroy(a);
        return nullptr;
    }
    attachGeometry(a, g);
    copySphereOfTarget0(a);
    _twObjectHasFrameSetFrame(a, frameList->frames[frameIndex]);
    a->object.object.privateFlags |= kTpAtomicSphereDirty;
    TpGeometryDestroy(g);  // the atomic is its only owner now
    // left alive it would stay linked to frames the clump reader destroys
    if (!_twPluginRegistryReadDataChunks(&tpAtomicRegistry, s, a)) {
        TpAtomicDestroy(a);
        return nullptr;
    }
    return a;
}

int32_t TpAtomicRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                               TwPluginObjectDestructor dtor, TwPluginObjectCopy copy)
{
    // the free list's entries are sized when the module opens
    if (tpClumpModuleCount > 0) {
        _twErrorRecord(kTwIdCore, kTwErrPluginLate);
        return -1;
    }
    return _twPluginRegistryAddPlugin(&tpAtomicRegistry, size, pluginId, ctor, dtor, copy);
}

int32_t TpAtomicRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB,
                                     TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB)
{
    return _twPluginRegistryAddPluginStream(&tpAtomicRegistry, pluginId, readCB, writeCB, getSizeCB);
}

void tpAtomicFreeListDestroyCB(void* atomic, void*) { TpAtomicDestroy(static_cast<TpAtomic*>(atomic)); }
