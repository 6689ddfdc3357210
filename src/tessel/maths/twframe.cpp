/*
 * Keeps trees of frames, each with a local matrix (modelling) and a matrix derived from it and the
 * parent's (ltm), and brings the derived ones up to date lazily. Edits made through these
 * functions mark the changed frame and queue its root once on the engine's dirty list.
 * twFrameSyncDirtyList later walks the queued trees top down, recomputes what changed and calls
 * the sync of attached objects, while TwFrameGetLTM does only the matrix half on demand. The
 * module must be open before a frame is made, because the free list and the dirty list are set up
 * there.
 */
#include "tessel/maths/twframe.h"

#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"

TwPluginRegistry twFrameRegistry = twPluginRegistryFor(sizeof(TwFrame));

namespace {
TwFreeList* gFrameList;

TwLinkList* dirtyList() { return &TwEngineInstance->dirtyFrameList; }

inline void    bump(TwFrame* f) { f->counter = uint8_t(f->counter + 1); }
inline uint8_t& pflags(TwFrame* f) { return f->object.privateFlags; }
inline TwFrame* parentOf(const TwFrame* f) { return static_cast<TwFrame*>(f->object.parent); }

void setIdentityRows(TwMatrix* m) {
    m->right = {1.0f, 0.0f, 0.0f};
    m->up = {0.0f, 1.0f, 0.0f};
    m->at = {0.0f, 0.0f, 1.0f};
    m->pos = {0.0f, 0.0f, 0.0f};
}

// A link that is in no list points at itself, so that unlinking it twice is harmless.
inline void selfLink(TwLLLink* l) { l->next = l->prev = l; }
inline void unlink(TwLLLink* l) {
    twLLLinkRemove(l);
    selfLink(l);
}

// The frame's subtree must be recomputed; its root goes on the dirty list once.
void markDirty(TwFrame* f) {
    pflags(f) |= kTwFrameSubtreeLTM | kTwFrameSubtreeObjects;
    TwFrame* root = f->root;
    // The hierarchy bits on a root double as the record that its link is in the dirty list, so
    // they are tested before being set; a second mark must not link it twice.
    if (!(pflags(root) & (kTwFrameHierarchyLTM | kTwFrameHierarchyObjects))) {
        twLinkListAdd(dirtyList(), &root->inDirtyListLink);
    }
    pflags(root) |= kTwFrameHierarchyLTM | kTwFrameHierarchyObjects;
}

void takeOffDirtyList(TwFrame* f) {
    if (pflags(f) & (kTwFrameHierarchyLTM | kTwFrameHierarchyObjects)) unlink(&f->inDirtyListLink);
    pflags(f) &= uint8_t(~(kTwFrameHierarchyLTM | kTwFrameHierarchyObjects));
}

void setRoot(TwFrame* f, TwFrame* root) {
    f->root = root;
    bump(f);
    for (TwFrame* c = f->child; c; c = c->next) setRoot(c, root);
}

void syncObjects(TwFrame* f) {
    TwLLLink* end = twLinkListTerminator(&f->objectList);
    for (TwLLLink* l = twLinkListFirst(&f->objectList); l != end;) {
        // Read first, because the callback may take its own object off this list.
        TwLLLink*         next = l->next;
        TwObjectHasFrame* o = TW_LLLINK_DATA(l, TwObjectHasFrame, lFrame);
        if (o->sync) o->sync(o);
        l = next;
    }
}

void detachObjects(TwFrame* f) {
    while (!twLinkListEmpty(&f->objectList)) {
        TwObjectHasFrame* o = TW_LLLINK_DATA(twLinkListFirst(&f->objectList), TwObjectHasFrame, lFrame);
        unlink(&o->lFrame);
        // A null parent is what tells _twObjectHasFrameSetFrame that the link is in no list.
        o->object.parent = nullptr;
    }
}

void unlinkFromParent(TwFrame* f) {
    TwFrame* parent = parentOf(f);
    if (!parent) return;
    for (TwFrame** p = &parent->child; *p; p = &(*p)->next) {
        if (*p == f) {
            *p = f->next;
            break;
        }
    }
    f->object.parent = nullptr;
    f->next = nullptr;
}

// inherited carries a changed ancestor's bit down, so an unmarked frame below it is recomputed
// too. Parents are done first, as each product reads parent->ltm.
void syncLTMsBelow(TwFrame* parent, uint8_t inherited) {
    for (TwFrame* c = parent->child; c; c = c->next) {
        uint8_t bit = inherited | (pflags(c) & kTwFrameSubtreeLTM);
        if (bit) {
            TwMatrixMultiply(&c->ltm, &c->modelling, &parent->ltm);
            pflags(c) &= uint8_t(~kTwFrameSubtreeLTM);
        }
        syncLTMsBelow(c, bit);
    }
}

// The same descent as syncLTMsBelow with the object bit added. With only 0x8 set, as after
// TwFrameGetLTM has cleared 0x4, the matrix is kept but the objects are still synced.
void syncBelow(TwFrame* parent, uint8_t inherited) {
    for (TwFrame* c = parent->child; c; c = c->next) {
        uint8_t bits = inherited | (pflags(c) & (kTwFrameSubtreeLTM | kTwFrameSubtreeObjects));
        if (bits) {
            if (bits & kTwFrameSubtreeLTM) TwMatrixMultiply(&c->ltm, &c->modelling, &parent->ltm);
            // Cleared before the callbacks, so that a mark one of them sets on this frame
            // survives.
            pflags(c) = 0;
            syncObjects(c);
        }
        syncBelow(c, bits);
    }
}

// Both matrices and the plugin data are left for the caller to fill; the frame starts as its own
// root, in no list.
TwFrame* allocFrame() {
    TwFrame* f = static_cast<TwFrame*>(TwFreeListAlloc(gFrameList));
    if (!f) return nullptr;
    f->object = {kTwObjFrame, 0, 0, 0, nullptr};
    f->counter = 0;
    selfLink(&f->inDirtyListLink);
    twLinkListInit(&f->objectList);
    f->child = f->next = nullptr;
    f->root = f;
    return f;
}

// Frees a subtree whose frames are in no dirty list (only its top may be).
void freeSubtree(TwFrame* f, bool runDestructors) {
    for (TwFrame* c = f->child; c;) {
        TwFrame* next = c->next;
        freeSubtree(c, runDestructors);
        c = next;
    }
    if (runDestructors) _twPluginRegistryDeInitObject(&twFrameRegistry, f);
    detachObjects(f);
    TwFreeListFree(gFrameList, f);
}

// A clone whose own constructors have not run, with finished children.
void discardClone(TwFrame* f) {
    for (TwFrame* c = f->child; c;) {
        TwFrame* next = c->next;
        freeSubtree(c, true);
        c = next;
    }
    f->child = nullptr;
    freeSubtree(f, false);
}

// Copies depth first and constructs each frame's plugin data only after its children exist.
// Attached objects are not copied here, since allocFrame leaves the list empty. Children are added
// at the head, so siblings A, B come out as B, A.
TwFrame* cloneRecursive(TwFrame* src, TwFrame* top) {
    TwFrame* f = allocFrame();
    if (!f) return nullptr;
    f->object.type = src->object.type;
    f->object.subType = src->object.subType;
    f->object.flags = src->object.flags;
    // The hierarchy bits are dropped because the clone's link is in no dirty list.
    f->object.privateFlags = src->object.privateFlags & uint8_t(kTwFrameSubtreeLTM | kTwFrameSubtreeObjects);
    f->modelling = src->modelling;
    f->ltm = src->ltm;
    if (!top) top = f;
    f->root = top;
    src->root = f;  // the caller finds each clone here, and restores the roots
    for (TwFrame* c = src->child; c; c = c->next) {
        TwFrame* cc = cloneRecursive(c, top);
        if (!cc) {
            discardClone(f);
            return nullptr;
        }
        cc->object.parent = f;
        cc->next = f->child;
        f->child = cc;
    }
    if (!_twPluginRegistryInitObject(&twFrameRegistry, f)) {
        discardClone(f);
        return nullptr;
    }
    _twPluginRegistryCopyObject(&twFrameRegistry, f, src);
    return f;
}
}  // namespace

TwFrame* TwFrameCreate() {
    TwFrame* f = allocFrame();
    if (!f) return nullptr;
    setIdentityRows(&f->modelling);
    f->modelling.flags = kTwMatrixTypeMask;
    f->modelling.counter = 0;
    setIdentityRows(&f->ltm);
    f->ltm.flags = kTwMatrixOrthonormal;
    f->ltm.counter = 0;
    // made whatever the plugins' constructors answer (a refusing one has undone
    // those before it)
    _twPluginRegistryInitObject(&twFrameRegistry, f);
    return f;
}

// Children are left as roots of their own and nothing keeps pointing at the
// freed frame: not its parent, the dirty list, its children nor its objects.
int32_t TwFrameDestroy(TwFrame* frame) {
    _twPluginRegistryDeInitObject(&twFrameRegistry, frame);
    unlinkFromParent(frame);
    takeOffDirtyList(frame);
    for (TwFrame* c = frame->child; c;) {
        TwFrame* next = c->next;
        c->object.parent = nullptr;
        c->next = nullptr;
        // Order matters: markDirty queues c->root, which has to be c itself by then and not the
        // frame about to be freed.
        setRoot(c, c);
        markDirty(c);
        c = next;
    }
    frame->child = nullptr;
    detachObjects(frame);
    TwFreeListFree(gFrameList, frame);
    return 1;
}

// Frames below the top are never on the dirty list, so their subtrees are freed directly; only the
// top needs the full unlinking in TwFrameDestroy.
int32_t TwFrameDestroyHierarchy(TwFrame* frame) {
    for (TwFrame* c = frame->child; c;) {
        TwFrame* next = c->next;
        freeSubtree(c, true);
        c = next;
    }
    frame->child = nullptr;
    return TwFrameDestroy(frame);
}

TwFrame* TwFrameAddChild(TwFrame* parent, TwFrame* child) {
    if (parentOf(child)) TwFrameRemoveChild(child);
    child->next = parent->child;
    parent->child = child;
    child->object.parent = parent;
    // A former root may be queued. Only roots belong on the dirty list, so it comes off; its
    // subtree bits can go too, because markDirty sets them again below.
    if (pflags(child) & (kTwFrameHierarchyLTM | kTwFrameHierarchyObjects)) {
        unlink(&child->inDirtyListLink);
        pflags(child) = 0;
    }
    // Has to precede markDirty, which queues child->root: that must be the new tree's root, not
    // the child.
    setRoot(child, parent->root);
    markDirty(child);
    bump(child);
    bump(parent);
    return parent;
}

TwFrame* TwFrameRemoveChild(TwFrame* child) {
    TwFrame* parent = parentOf(child);
    if (!parent) {
        _twErrorRecord(kTwIdCore, kTwErrNoParent);
        return nullptr;
    }
    TwFrame* oldRoot = child->root;
    bump(parent);
    setRoot(child, child);
    bump(child);
    markDirty(child);
    unlinkFromParent(child);
    markDirty(oldRoot);
    return child;
}

// After success each source frame's root points at its clone. The caller must run twFrameResetRoot
// on the source once it has used these pointers, or later marks on source frames would land on the
// clones.
TwFrame* TwFrameCloneHierarchy(TwFrame* root) {
    TwFrame* top = cloneRecursive(root, nullptr);
    if (!top) {
        twFrameResetRoot(root);  // the sources' roots pointed at freed clones
        return nullptr;
    }
    pflags(top) = 0;
    markDirty(top);
    return top;
}

// For use after writing through TwFrameGetMatrix, which marks nothing itself; sets the matrix bits
// as well as the object bits.
TwFrame* TwFrameUpdateObjects(TwFrame* frame) {
    markDirty(frame);
    return frame;
}

TwMatrix* TwFrameGetMatrix(TwFrame* frame) { return &frame->modelling; }

TwMatrix* TwFrameGetLTM(TwFrame* frame) {
    TwFrame* root = frame->root;
    if (pflags(root) & kTwFrameHierarchyLTM) {
        uint8_t flags = pflags(root);
        // The object bits and the place on the dirty list stay, so the next twFrameSyncDirtyList
        // still calls the objects' sync.
        pflags(root) &= uint8_t(~(kTwFrameHierarchyLTM | kTwFrameSubtreeLTM));
        if (flags & kTwFrameSubtreeLTM) root->ltm = root->modelling;
        syncLTMsBelow(root, flags & kTwFrameSubtreeLTM);
    }
    return &frame->ltm;
}

TwFrame* TwFrameTranslate(TwFrame* frame, const TwV3d* v, int32_t combine) {
    // a combine the matrix refuses is recorded there; the frame is marked all the same
    TwMatrixTranslate(&frame->modelling, v, combine);
    markDirty(frame);
    bump(frame);
    return frame;
}

TwFrame* TwFrameSetIdentity(TwFrame* frame) {
    setIdentityRows(&frame->modelling);
    frame->modelling.flags |= kTwMatrixTypeMask;
    markDirty(frame);
    bump(frame);
    return frame;
}

TwFrame* TwFrameForAllChildren(TwFrame* frame, TwFrameCallBack callback, void* data) {
    for (TwFrame* c = frame->child; c;) {
        // Read first, so the callback may remove or destroy c; returning null stops the walk.
        TwFrame* next = c->next;
        if (!callback(c, data)) break;
        c = next;
    }
    return frame;
}

TwFrame* TwFrameForAllObjects(TwFrame* frame, TwObjectCallBack callback, void* data) {
    TwLLLink* end = twLinkListTerminator(&frame->objectList);
    for (TwLLLink* l = twLinkListFirst(&frame->objectList); l != end;) {
        TwLLLink* next = l->next;
        if (!callback(TW_LLLINK_DATA(l, TwObjectHasFrame, lFrame), data)) break;
        l = next;
    }
    return frame;
}

int32_t TwFrameCount(TwFrame* frame) {
    int32_t n = 1;
    for (TwFrame* c = frame->child; c; c = c->next) n += TwFrameCount(c);
    return n;
}

// Answers for the whole tree: a mark on a sibling counts, and after TwFrameGetLTM the object bit
// alone still gives 1.
int32_t TwFrameDirty(const TwFrame* frame) {
    return (frame->root->object.privateFlags & (kTwFrameHierarchyLTM | kTwFrameHierarchyObjects)) ? 1 : 0;
}

TwFrame* twFrameResetRoot(TwFrame* frame) {
    TwFrame* parent = parentOf(frame);
    setRoot(frame, parent ? parent->root : frame);
    return parent;
}

// The list is taken whole first: an object callback that marks a frame puts
// its root on a fresh list instead of one about to be emptied.
int32_t twFrameSyncDirtyList() {
    TwLinkList pending;
    twLinkListInit(&pending);
    TwLinkList* dirty = dirtyList();
    if (!twLinkListEmpty(dirty)) {
        // Splices the whole ring onto pending: the new head takes over both end links, and the end
        // entries are pointed back at it before the old head is reset.
        pending.link.next = dirty->link.next;
        pending.link.prev = dirty->link.prev;
        pending.link.next->prev = &pending.link;
        pending.link.prev->next = &pending.link;
        twLinkListInit(dirty);
    }
    while (!twLinkListEmpty(&pending)) {
        TwFrame* root = TW_LLLINK_DATA(twLinkListFirst(&pending), TwFrame, inDirtyListLink);
        unlink(&root->inDirtyListLink);
        uint8_t flags = pflags(root);
        // Cleared before any callback, so a mark made during the sync queues this root again for
        // the next call.
        pflags(root) = 0;
        uint8_t bits = flags & (kTwFrameSubtreeLTM | kTwFrameSubtreeObjects);
        if (bits) {
            if (bits & kTwFrameSubtreeLTM) root->ltm = root->modelling;
            syncObjects(root);
        }
        syncBelow(root, bits);
    }
    return 1;
}

// A non-null parent means that lFrame is linked, so object.parent must be null before the first
// call. A null frame just detaches; otherwise the mark makes the next sync reach this object.
void _twObjectHasFrameSetFrame(void* object, TwFrame* frame) {
    TwObjectHasFrame* o = static_cast<TwObjectHasFrame*>(object);
    if (o->object.parent) unlink(&o->lFrame);
    o->object.parent = frame;
    if (!frame) return;
    twLinkListAdd(&frame->objectList, &o->lFrame);
    markDirty(frame);
}

void _twObjectHasFrameReleaseFrame(void* object) {
    TwObjectHasFrame* o = static_cast<TwObjectHasFrame*>(object);
    if (o->object.parent) unlink(&o->lFrame);
}

int32_t TwFrameRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy) {
    return _twPluginRegistryAddPlugin(&twFrameRegistry, size, pluginId, ctor, dtor, copy);
}

int32_t TwFrameRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB, TwPluginDataChunkWrite writeCB,
                                    TwPluginDataChunkGetSize getSizeCB) {
    return _twPluginRegistryAddPluginStream(&twFrameRegistry, pluginId, readCB, writeCB, getSizeCB);
}

int32_t _twFramePluginAttach() { return TwEngineRegisterPlugin(0, 0x403, _twFrameOpen, _twFrameClose); }

void* _twFrameOpen(void* instance, int32_t, int32_t) {
    // The entry size includes the plugins' data and is fixed here, so frame plugins have to be
    // registered before the module opens.
    gFrameList = TwFreeListCreate(twFrameRegistry.sizeOfStruct, 40, 4);
    if (!gFrameList) return nullptr;
    twLinkListInit(dirtyList());
    return instance;
}

void* _twFrameClose(void* instance, int32_t, int32_t) {
    if (gFrameList) TwFreeListDestroy(gFrameList);
    gFrameList = nullptr;
    return instance;
}
