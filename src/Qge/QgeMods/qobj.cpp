/*
 * Keeps the scene's objects in a free list and updates them in qobjUpdateAll, which is registered
 * as an update function. Kinds of objects plug in through an ops table whose entries may be
 * missing. An object can hang under a parent through a QObjLink; its stored pose is then relative
 * to that parent, and a refresh hands the combined pose to the ops without storing it here. An
 * object joins the used chain as soon as it is allocated, so qobjInit must follow qobjAlloc before
 * the next pass.
 */
#include "Qge/QgeMods/qobj.h"

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/QgeMods/qanim.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobjcam.h"
#include "Qge/QgeMods/qobjlight.h"
#include "Qge/QgeMods/qobjpemit.h"
#include "Qge/qgeassert.h"

QmemFreeList* gQobjPool;

namespace {
uint32_t       gStarted, gModelStarted;
QmemFreeList*  gLinkPool;
QtwUpdateNode* gPassNode;
QtwUpdateNode* gDebugNode;

// The pass's place in the pool: an update may free its own object and others,
// so qobjFree moves the cursor past whatever it takes away.
QmemFreeNode* gPassNext;
QObj*         gPassCurrent;
// Set when the object having its turn is freed; the pass must not read it after that.
bool          gPassCurrentGone;

void freeObject(void* payload) { qobjFree(static_cast<QObj*>(payload)); }

void refreshChild(QObj* child, void*) { qobjRefresh(child); }

void detach(QObj* object)
{
    QObjLink* link = object->link;
    if (!link)
        return;
    if (QObj* parent = link->parent) {
        QObj** at = parent->link ? &parent->link->firstChild : nullptr;
        while (at && *at && *at != object)
            at = &(*at)->link->nextSibling;
        if (!at || !*at)
            QGE_FAIL("Error in hierarchy");
        *at = link->nextSibling;
    }
    // The children keep their link records and stored poses, but without a parent qobjApplyParent
    // leaves them alone.
    for (QObj* c = link->firstChild; c;) {
        QObj* next              = c->link->nextSibling;
        c->link->parent         = nullptr;
        c->link->nextSibling    = nullptr;
        c = next;
    }
    qmemFreeListFree(gLinkPool, link);
    object->link = nullptr;
}
}  // namespace

int qobjInitialize(int32_t count)
{
    QGE_ASSERT(!gStarted, "Already initialized");
    QGE_ASSERT(count != 0, "Can't initialize with 0");
    gStarted  = 1;
    gQobjPool = qmemFreeListCreate(sizeof(QObj), 256, freeObject);
    gLinkPool = qmemFreeListCreate(sizeof(QObjLink), 4, nullptr);
    if (!gQobjPool || !gLinkPool)
        return 0;
    gPassNode  = qtwRegisterUpdateFunction(8, qobjUpdateAll, nullptr, 0);
    gDebugNode = gQglDebugInterface.addCallback(qobjDebugPrint, nullptr);
    return qobjModelInitialize() && qobjLightInitialize() && qobjCameraInitialize() && qobjPEmitInitialize();
}

int qobjShutdown()
{
    if (!gStarted)
        return 1;
    if (gPassNode)
        qtwUnregisterUpdateFunction(gPassNode);
    if (gDebugNode)
        gQglDebugInterface.removeCallback(gDebugNode);
    gPassNode = gDebugNode = nullptr;
    // Objects go first: freeing them calls their destroy ops and returns their links to gLinkPool,
    // so that pool and the camera, light and emitter modules must still be up.
    qmemFreeListDestroy(gQobjPool);
    qmemFreeListDestroy(gLinkPool);
    gQobjPool = gLinkPool = nullptr;
    qobjCameraShutdown();
    qobjLightShutdown();
    qobjPEmitShutdown();
    gStarted = gModelStarted = 0;
    return 1;
}

QObj* qobjAlloc()
{
    QObj* object = gQobjPool ? static_cast<QObj*>(qmemFreeListAlloc(gQobjPool)) : nullptr;
    if (!object)
        gQdebugPrint("QOBJ: Error - failed to allocate obj\n");
    return object;
}

// Overwrites the whole object, link and events included, so it is meant for one fresh from
// qobjAlloc.
void qobjInit(QObj* object, uint32_t kind)
{
    QGE_ASSERT(gStarted, "Not initialized");
    *object = QObj{};
    qquatIdentity(&object->rotation);
    object->flags = (kind & kQobjKindMask) | kQobjActive;
}

// The destroy op runs first, while the object still has its link and fields.
int qobjFree(QObj* object)
{
    QGE_ASSERT(object, "NULL");
    if (object->ops && object->ops->destroy)
        object->ops->destroy(object);
    detach(object);
    QmemFreeNode* node = qmemFreeNodeFromPayload(object);
    // Has to happen before qmemFreeListFree, which reuses node->next for the free chain and would
    // lead the pass into free elements.
    if (gPassNext == node)
        gPassNext = node->next;
    if (gPassCurrent == object)
        gPassCurrentGone = true;
    qmemFreeListFree(gQobjPool, object);
    return 1;
}

// The value is forwarded as given, for a child too; the parent's transform comes in at the next
// refresh.
void qobjSetPosition(QObj* object, const QVec3* v)
{
    object->position = *v;
    if (object->ops && object->ops->setPosition)
        object->ops->setPosition(object, v);
}

void qobjSetRotation(QObj* object, const QQuat* q)
{
    object->rotation = *q;
    if (object->ops && object->ops->setRotation)
        object->ops->setRotation(object, q);
}

void qobjSetAngles(QObj* object, const QAngle* angles)
{
    qquatFromEuler(&object->rotation, angles, 0);
    if (object->ops && object->ops->setRotation)
        object->ops->setRotation(object, &object->rotation);
}

// Hiding also ends the object's turns in qobjUpdateAll and stops qobjRefresh at it, so its
// children no longer follow through it.
void qobjSetVisible(QObj* object, int32_t shown)
{
    object->flags = shown ? object->flags | kQobjActive : object->flags & ~kQobjActive;
    if (object->ops && object->ops->setShown)
        object->ops->setShown(object, shown);
}

QVec3* qobjGetPosition(QObj* object) { return &object->position; }
void*  qobjGetModel(QObj* object) { return object->implementation; }

// Runs from newest to oldest. Objects allocated during the pass enter at the head, behind the
// cursor, and wait for the next pass.
int32_t qobjUpdateAll(void*)
{
    if (!gQobjPool)
        return 1;
    for (QmemFreeNode* n = qmemFreeListFirst(gQobjPool); n; n = gPassNext) {
        gPassNext = qmemFreeNodeNext(n);
        QObj* o   = static_cast<QObj*>(qmemFreeNodePayload(n));
        // An excluded object gets no turn of its own but, while active, is still refreshed through
        // its parent.
        if ((o->flags & (kQobjActive | kQobjExcluded)) != kQobjActive)
            continue;
        gPassCurrent     = o;
        gPassCurrentGone = false;
        qobjDispatchEvents(o);
        if (!gPassCurrentGone && o->ops && o->ops->update)
            o->ops->update(o);
        // Children are pool objects with turns of their own, so a child's update can run more than
        // once in a pass.
        if (!gPassCurrentGone)
            qobjForEachChild(o, refreshChild, nullptr);
    }
    gPassNext    = nullptr;
    gPassCurrent = nullptr;
    return 1;
}

void qobjForEachChild(QObj* object, void (*fn)(QObj* child, void* user), void* user)
{
    if (!object->link)
        return;
    for (QObj* c = object->link->firstChild; c;) {
        QObj* next = c->link->nextSibling;
        fn(c, user);
        c = next;
    }
}

void qobjRefresh(QObj* object)
{
    if (!(object->flags & kQobjActive))
        return;
    qobjApplyParent(object);
    qobjForEachChild(object, refreshChild, nullptr);
}

void qobjApplyParent(QObj* object)
{
    if (!object->link || !object->link->parent)
        return;
    QObj*   parent = object->link->parent;
    QMatrix pm;
    if (object->link->node) {
        qtwmatNodeMatrix(parent, object->link->node, &pm, 1);
    } else {
        // qquatToMatrix normalises its argument in place; working on a copy keeps the stored
        // rotation unchanged.
        QQuat pq = parent->rotation;
        qquatToMatrix(&pm, &pq);
        pm.m[3][0] = parent->position.x;
        pm.m[3][1] = parent->position.y;
        pm.m[3][2] = parent->position.z;
    }
    QVec3 wp;
    // An unrotated parent at (10, 0, 0) puts a child stored at (1, 2, 3) at (11, 2, 3).
    qmatrixTransformPoint(&wp, &pm, &object->position);
    QMatrix om, wm;
    QQuat   oq = object->rotation;
    qquatToMatrix(&om, &oq);
    qmatrixZeroPos(&om);
    // qmatrixMul applies its last argument first: the object's own rotation, then the parent's.
    qmatrixMul(&wm, &pm, &om);
    QQuat wq;
    qquatFromMatrix(&wq, &wm);
    if (object->ops && object->ops->setPosition)
        object->ops->setPosition(object, &wp);
    if (object->ops && object->ops->setRotation)
        object->ops->setRotation(object, &wq);
    // Events and the update op come after the new pose has been handed over, so they can work with
    // it.
    qobjDispatchEvents(object);
    if (object->ops && object->ops->update)
        object->ops->update(object);
}

// Empties the queue, calling each handler of kind 1 whose code equals the event's first word.
// Filling the gap from the end changes the order: A, B, C, D are handled as A, D, C, B. The count
// is read again each round, so events queued by a handler are handled in the same call.
void qobjDispatchEvents(QObj* object)
{
    QObjEvents* ev = object->events;
    if (!ev || !ev->queued)
        return;
    QList* q = ev->queued;
    while (q->count > 0) {
        void*          event = q->items[0];
        const uint32_t code  = *static_cast<const uint32_t*>(event);
        for (int32_t h = 0; ev->handlers && h < ev->handlers->count; h++) {
            const QObjEventHandler* handler = static_cast<const QObjEventHandler*>(ev->handlers->items[h]);
            if (handler->kind == 1 && handler->code == code)
                handler->fn(event);
        }
        q->items[0]            = q->items[q->count - 1];  // the last is handled next
        q->items[q->count - 1] = nullptr;
        q->count--;
    }
}

int32_t qobjDebugPrint(void*)
{
    gQglDebugInterface.printAt(0, -1, "QObj: Used:%d", int(gQobjPool ? qmemFreeListUsedCount(gQobjPool) : 0));
    return 1;
}

int qobjModelInitialize()
{
    QGE_ASSERT(!gModelStarted, "Already initialized");
    gModelStarted = 1;
    return qanimInitialize();
}

int qobjModelFree(QObj* object) { return qtwmatReleaseModel(static_cast<QtwModel*>(object->implementation)); }

void           qobjSetOps(QObj* object, const QObjOps* ops) { object->ops = ops; }
const QObjOps* qobjGetOps(const QObj* object) { return object->ops; }
void           qobjSetSkeleton(QObj* object, QtwSkeleton* skeleton) { object->kindData = skeleton; }
// kindData is a skeleton only for kind 0, so the kind is tested before the cast and other kinds
// give null.
QtwSkeleton*   qobjGetSkeleton(const QObj* object)
{
    return (object->flags & kQobjKindMask) == 0 ? static_cast<QtwSkeleton*>(object->kindData) : nullptr;
}
