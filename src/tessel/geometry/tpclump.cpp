/*
 * Groups atomics under one frame hierarchy and opens the module that both kinds of record depend
 * on. A clump owns what it holds: destroying it destroys its atomics, then the frames below its
 * root, then the record. Reading and cloning build a clump step by step and destroy the partial
 * one on failure, so callers get a whole clump or null. _tpClumpOpen creates the free lists and
 * the shared pipeline; it must run before clumps or atomics are created but after plugins have
 * registered, because the record sizes are fixed there.
 */
#include "tessel/geometry/tpclump.h"

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/im/twim3d.h"
#include "tessel/im/twpipeline.h"

TwPluginRegistry tpClumpRegistry = twPluginRegistryFor(sizeof(TpClump));
int32_t          tpClumpOffset   = -1;
// Above zero while the module is open: creation needs that, and plugin registration refuses it.
int32_t          tpClumpModuleCount;

namespace {
constexpr uint32_t kFrameList = 14;
constexpr uint32_t kAtomic    = 20;

inline void bump(TpClump* c) { c->changeCounter = uint8_t(c->changeCounter + 1); }

TpAtomic* atomicOf(TwLLLink* l) { return TW_LLLINK_DATA(l, TpAtomic, inClumpLink); }

void initRecord(TpClump* c)
{
    c->object        = {kTwObjClump, 0, 0, 0, nullptr};
    c->changeCounter = 0;
    c->inWorldLink   = {nullptr, nullptr};
    c->callback      = tpClumpDefaultCallback;
    twLinkListInit(&c->atomicList);
}

void freeRecord(TpClump* c) { TwFreeListFree(tpClumpGlobals()->clumpFreeList, c); }

// Atomics, then the frame hierarchy, then the record; the plugin data are
// already gone or were never made.
void destroyContents(TpClump* c)
{
    TwLinkList* list = &c->atomicList;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        // TpAtomicDestroy unlinks and frees the atomic, so its successor is read first.
        TwLLLink* next = l->next;
        if (!TpAtomicDestroy(atomicOf(l)))
            break;
        l = next;
    }
    // The atomics have let go of their frames by now, so the hierarchy can be destroyed.
    if (TwFrame* f = TpClumpGetFrame(c))
        TwFrameDestroyHierarchy(f);
    c->object.parent = nullptr;
    freeRecord(c);
}

// The clone of a frame of the hierarchy being cloned: each source frame names
// its copy as its root until the roots are reset. A frame outside the
// hierarchy names a root that is not one of the copies.
TwFrame* copyOf(TwFrame* frame, TwFrame* top)
{
    // For a source frame F with copy G, F's root is G and G's root is top, so G is returned. A
    // frame elsewhere has a root in another hierarchy, whose own root is not top, and the result
    // is null.
    TwFrame* copy = frame->root;
    return copy && copy->root == top ? copy : nullptr;
}
}  // namespace

TpClump* tpClumpDefaultCallback(TpClump* clump, void*) { return clump; }

TpClump* TpClumpCreate()
{
    if (tpClumpModuleCount <= 0) {
        _twErrorRecord(kTwIdCore, kTwErrNotOpen);
        return nullptr;
    }
    TpClump* c = static_cast<TpClump*>(TwFreeListAlloc(tpClumpGlobals()->clumpFreeList));
    if (!c)
        return nullptr;
    initRecord(c);
    if (!_twPluginRegistryInitObject(&tpClumpRegistry, c)) {
        freeRecord(c);
        return nullptr;
    }
    return c;
}

// The former frame is not destroyed; the clump merely gives up its claim to it, since
// TpClumpDestroy frees the hierarchy of whatever frame is set at that time.
TpClump* TpClumpSetFrame(TpClump* c, TwFrame* frame)
{
    c->object.parent = frame;
    bump(c);
    return c;
}

int32_t TpClumpGetNumAtomics(TpClump* c)
{
    int32_t n = 0;
    for (TwLLLink* l = twLinkListFirst(&c->atomicList); l != twLinkListTerminator(&c->atomicList); l = l->next)
        ++n;
    return n;
}

// fn may destroy or unlink the atomic it is given, because the successor is fetched beforehand,
// but it must leave that successor in the list. A null return stops the walk; the clump is
// returned either way.
TpClump* TpClumpForAllAtomics(TpClump* c, TpAtomicCallBack fn, void* data)
{
    TwLinkList* list = &c->atomicList;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink* next = l->next;
        if (!fn(atomicOf(l), data))
            break;
        l = next;
    }
    return c;
}

// Hands the atomic over to the clump, which will destroy it along with itself.
TpClump* TpClumpAddAtomic(TpClump* c, TpAtomic* a)
{
    if (a->clump)
        twLLLinkRemove(&a->inClumpLink);  // one clump's list at a time
    twLinkListAdd(&c->atomicList, &a->inClumpLink);
    a->clump         = c;
    a->changeCounter = uint8_t(a->changeCounter + 1);
    bump(c);
    return c;
}

TpClump* TpClumpRender(TpClump* c)
{
    TwLinkList* list = &c->atomicList;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink* next = l->next;
        TpAtomic* a    = atomicOf(l);
        TwFrame*  f    = TpAtomicGetFrame(a);
        // an atomic nothing places has no matrix to draw it with
        if ((a->object.object.flags & kTpAtomicRender) && f) {
            // Called for its effect, not its result: the frame's LTM is brought up to date before
            // the callback draws with it.
            TwFrameGetLTM(f);
            a->renderCallBack(a);
        }
        l = next;
    }
    return c;
}

int32_t TpClumpDestroy(TpClump* c)
{
    // Plugin destructors see the clump with its atomics and frames still in place.
    _twPluginRegistryDeInitObject(&tpClumpRegistry, c);
    destroyContents(c);
    return 1;
}

int32_t tpClumpEntryDestroy(TpClump* c) { return TpClumpDestroy(c); }

TpClump* TpClumpClone(TpClump* src)
{
    TpClump* c = TpClumpCreate();
    if (!c)
        return nullptr;
    TwFrame* srcRoot = TpClumpGetFrame(src);
    TwFrame* top     = nullptr;
    if (srcRoot) {
        top = TwFrameCloneHierarchy(srcRoot);
        if (!top) {
            _twPluginRegistryDeInitObject(&tpClumpRegistry, c);
            freeRecord(c);
            return nullptr;
        }
        c->object.parent = top;
    }
    // A partial clone would pass for a whole model: any atomic that cannot be
    // copied fails the clone.
    bool        ok   = true;
    TwLinkList* list = &src->atomicList;
    for (TwLLLink* l = twLinkListFirst(list); ok && l != twLinkListTerminator(list); l = l->next) {
        TpAtomic* a     = atomicOf(l);
        TwFrame*  frame = TpAtomicGetFrame(a);
        // An atomic without a frame, or with one outside the source's hierarchy, has no copy to
        // sit on and fails the clone.
        TwFrame*  copy  = frame && top ? copyOf(frame, top) : nullptr;
        if (!copy) {
            _twErrorRecord(kTwIdCore, kTwErrAtomicClone);
            ok = false;
            break;
        }
        TpAtomic* clone = TpAtomicClone(a);
        if (!clone) {
            ok = false;
            break;
        }
        TpAtomicSetFrame(clone, copy);
        TpClumpAddAtomic(c, clone);
    }
    // Until this call the source frames' roots point at the copies. They must be put back on
    // failure too, before destroyContents frees those copies.
    if (srcRoot)
        twFrameResetRoot(srcRoot);
    if (!ok) {
        _twPluginRegistryDeInitObject(&tpClumpRegistry, c);
        destroyContents(c);
        return nullptr;
    }
    c->callback = src->callback;
    _twPluginRegistryCopyObject(&tpClumpRegistry, c, src);
    return c;
}

// Reads an atomic count, a frame list, that many atomics and then plugin data, in that order.
TpClump* TpClumpStreamRead(TwStream* s)
{
    uint32_t size = 0;
    if (!tpchunk::find(s, tpchunk::kStruct, &size))
        return nullptr;
    uint8_t rec[4];
    if (!tpchunk::readRecord(s, size, rec, 4))
        return nullptr;
    // A stored 0xFFFFFFFF becomes -1, which the checks below treat like 0: no atomics are read.
    const int32_t count = int32_t(tpchunk::u32(rec));
    TpClump*      c     = TpClumpCreate();
    if (!c)
        return nullptr;
    TwFrameList frames = {nullptr, 0};
    if (!tpchunk::find(s, kFrameList, nullptr) || !_twFrameListStreamRead(s, &frames)) {
        TpClumpDestroy(c);
        return nullptr;
    }
    // Frames outside the first one's hierarchy would belong to nobody.
    bool ok = frames.numFrames > 0 || count <= 0;
    // TpClumpDestroy frees the hierarchy of one root, so every frame must hang under frames[0]; a
    // list with two roots is refused.
    for (int32_t i = 1; ok && i < frames.numFrames; ++i)
        ok = frames.frames[i]->root == frames.frames[0];
    if (!ok) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        // Destroying a parentless frame takes its descendants along. Going backwards, a child
        // listed after its parent is examined before the parent's hierarchy is freed.
        for (int32_t i = frames.numFrames - 1; i >= 0; --i)
            if (!frames.frames[i]->object.parent)
                TwFrameDestroyHierarchy(frames.frames[i]);
        _twFrameListDeinitialize(&frames);
        TpClumpDestroy(c);
        return nullptr;
    }
    // the root's own matrix from the stream must reach its LTM: nothing else marks it
    if (frames.numFrames > 0) {
        c->object.parent = frames.frames[0];
        TwFrameUpdateObjects(frames.frames[0]);
    }
    for (int32_t i = 0; ok && i < count; ++i) {
        TpAtomic* a = tpchunk::find(s, kAtomic, nullptr) ? TpAtomicStreamRead(s, &frames) : nullptr;
        if (!a)
            ok = false;
        else
            TpClumpAddAtomic(c, a);
    }
    // Drops the list, not the frames: the atomics needed it to turn frame indices into pointers,
    // and the clump holds the frames through its root.
    _twFrameListDeinitialize(&frames);
    if (!ok || !_twPluginRegistryReadDataChunks(&tpClumpRegistry, s, c)) {
        TpClumpDestroy(c);
        return nullptr;
    }
    return c;
}

int32_t TpClumpRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy)
{
    if (tpClumpModuleCount > 0) {
        _twErrorRecord(kTwIdCore, kTwErrPluginLate);
        return -1;
    }
    return _twPluginRegistryAddPlugin(&tpClumpRegistry, size, pluginId, ctor, dtor, copy);
}

int32_t TpClumpRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB, TwPluginDataChunkWrite writeCB,
                                    TwPluginDataChunkGetSize getSizeCB)
{
    return _twPluginRegistryAddPluginStream(&tpClumpRegistry, pluginId, readCB, writeCB, getSizeCB);
}

void tpClumpFreeListDestroyCB(void* clump, void*) { TpClumpDestroy(static_cast<TpClump*>(clump)); }

void* _tpClumpOpen(void* instance, int32_t offset, int32_t)
{
    tpClumpOffset     = offset;
    TpClumpGlobals* g = tpClumpGlobals();
    *g                = {};
    // Each creation runs if the one before it worked, so one test of the pipeline covers all
    // three, and the cleanup below can go by which pointers are set.
    g->atomicFreeList = TwFreeListCreate(tpAtomicRegistry.sizeOfStruct, 20, 0);
    g->clumpFreeList  = g->atomicFreeList ? TwFreeListCreate(tpClumpRegistry.sizeOfStruct, 10, 0) : nullptr;
    g->pipeline       = g->clumpFreeList ? _tpWorldPipelineOpen() : nullptr;
    if (g->pipeline && tpWorldExtCallSlot1(g->pipeline)) {
        ++tpClumpModuleCount;
        g->pipeline->lighting = tpAtomicLightStage;
        return instance;
    }
    if (g->pipeline)
        twIm3DPipelineRelease(g->pipeline);
    if (g->clumpFreeList)
        TwFreeListDestroy(g->clumpFreeList);
    if (g->atomicFreeList)
        TwFreeListDestroy(g->atomicFreeList);
    *g = {};
    return nullptr;
}

void* _tpClumpClose(void* instance, int32_t, int32_t)
{
    TpClumpGlobals* g = tpClumpGlobals();
    if (g->pipeline)
        twIm3DPipelineRelease(g->pipeline);
    g->pipeline = nullptr;
    // clumps first: they take their atomics with them
    if (g->clumpFreeList) {
        TwFreeListForAllUsed(g->clumpFreeList, tpClumpFreeListDestroyCB, nullptr);
        TwFreeListDestroy(g->clumpFreeList);
    }
    // What is still in use here are atomics that belonged to no clump.
    if (g->atomicFreeList) {
        TwFreeListForAllUsed(g->atomicFreeList, tpAtomicFreeListDestroyCB, nullptr);
        TwFreeListDestroy(g->atomicFreeList);
    }
    *g = {};
    --tpClumpModuleCount;
    return instance;
}

int32_t _tpClumpPluginAttach()
{
    return TwEngineRegisterPlugin(int32_t(sizeof(TpClumpGlobals)), 0x504, _tpClumpOpen, _tpClumpClose);
}
