/*
 * Joins engine objects to loaded models. Creation stores the model in the object and picks an
 * operation table by part count; each operation then recovers the model from the object and
 * forwards to the model functions. Models of more than one part also get a skeleton, whose nodes
 * are keyed by part hash and matched to the model's parts. Destroying such an object frees its
 * skeleton and then releases the model.
 */
#include "Qge/Com/QglTw/qtwmdlobj.h"

#include "Qge/Com/QglTw/qtwmdlload.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"

namespace {
QtwModel* modelOf(QObj* object) { return static_cast<QtwModel*>(qobjGetModel(object)); }

// Attachments form a singly linked list whose first word is the next pointer. It is read before
// the item goes back to the pool, since a freed item may be overwritten. Without a pool the list
// is walked but nothing is freed.
void releaseAttachments(void* item)
{
    QmemFreeList* pool = static_cast<QmemFreeList*>(gQiffItemPool);
    while (item) {
        void* next = *static_cast<void**>(item);
        if (pool)
            qmemFreeListFree(pool, item);
        item = next;
    }
}
}  // namespace

int qtwObjDestroy(QObj* object)
{
    qtwmatFreeSkeleton(object);
    return qtwmatReleaseModel(modelOf(object));
}

int qtwObjUpdate(QObj* object)
{
    qtwModelUpdate(modelOf(object));
    return 1;
}

int qtwObjUpdateAgain(QObj* object) { return qtwObjUpdate(object); }

int qtwObjSetPosition(QObj* object, const QVec3* position) { return qtwModelSetPosition(modelOf(object), position); }
int qtwObjSetRotation(QObj* object, const QQuat* rotation) { return qtwModelSetRotation(modelOf(object), rotation); }
int qtwObjSetScale(QObj* object, const QVec3* scale) { return qtwModelSetScale(modelOf(object), scale); }

// Hiding passes bit 2 as the first mask and showing passes it as the second. Any value but 0 or 1
// returns 0 and leaves the model alone.
int qtwObjSetShown(QObj* object, int32_t shown)
{
    if (shown == 0)
        return qtwModelSetFlags(modelOf(object), 2, 0);
    if (shown == 1)
        return qtwModelSetFlags(modelOf(object), 0, 2);
    return 0;
}

uint32_t    qtwObjEntryKey(QObj* object) { return qtwModelEntryKey(modelOf(object), nullptr); }
TpClump*    qtwObjClump(QObj* object) { return qtwModelCollisionClump(modelOf(object)); }
const char* qtwObjEntry(QObj* object) { return qtwModelEntryLookup(modelOf(object), nullptr); }

// The entries are positional, so their order must follow the fields of QObjOps. The two tables
// differ in how the object ends: only this one frees a skeleton.
const QObjOps gQtwSkinnedObjOps = {qtwObjDestroy,  qtwObjUpdate,   qtwObjSetPosition,
                                     qtwObjSetRotation, qtwObjSetScale, qtwObjSetShown,
                                     qtwObjEntryKey, qtwObjClump,    qtwObjEntry};
const QObjOps gQtwSimpleObjOps  = {qobjModelFree,      qtwObjUpdateAgain, qtwObjSetPosition,
                                     qtwObjSetRotation, qtwObjSetScale, qtwObjSetShown,
                                     qtwObjEntryKey, qtwObjClump,       qtwObjEntry};

// On failure the model is not released, so the caller still holds it.
QObj* qtwmatCreateObject(QtwModel* model)
{
    if (!model)
        return nullptr;
    QObj* object = qobjAlloc();
    if (!object)
        return nullptr;
    qobjInit(object, 0);
    // Must come before the skeleton is built, because that step reaches the model through the
    // object.
    object->implementation = model;
    // A model with no parts or one part takes the simple path and has no skeleton.
    if (qtwModelPartCount(model) > 1) {
        qobjSetOps(object, &gQtwSkinnedObjOps);
        qtwModelSetFlags(model, 1, 0);  // not visible until posed
        qtwmatBuildSkeleton(object);
    } else {
        qobjSetOps(object, &gQtwSimpleObjOps);
        qtwModelSetFlags(model, 0, 1);
    }
    qtwModelSetUserValue(model, object);
    return object;
}

QtwModel* qtwmatLoadModel(const char* file) { return qtwModelLoadFromFile(file); }
QtwModel* qtwmatLoadChunk(QiffReader* reader) { return qtwModelLoadFromChunk(reader); }
// A null model counts as already released and gives 1.
int       qtwmatReleaseModel(QtwModel* model) { return model ? qtwModelDestroy(model) : 1; }
QtwModel* qtwmatModelFromObject(QtwModel* model) { return model ? qtwModelCreateInstance(model) : nullptr; }

uint32_t qtwmatNodeCount(QObj* object) { return qtwModelPartCount(modelOf(object)); }
void     qtwmatGetNodeHashes(QObj* object, uint32_t* out) { qtwModelGetPartHashes(modelOf(object), out); }
QtwModelPartNode* qtwmatFindNode(QObj* object, uint32_t hash) { return qtwModelFindPart(modelOf(object), hash); }

void qtwmatNodeToWorld(QObj* object, const QtwModelPartNode* part, const QVec3* point, QVec3* out, uint32_t flags)
{
    qtwModelPartToWorld(modelOf(object), part, point, out, flags);
}

void qtwmatNodeVector(QObj* object, const QtwModelPartNode* part, QVec3* out)
{
    qtwModelPartOffset(modelOf(object), part, out);
}

void qtwmatNodeMatrix(QObj* object, const QtwModelPartNode* part, QMatrix* out, uint32_t flags)
{
    qtwModelPartMatrix(modelOf(object), part, out, flags);
}

void qtwmatSetSkeleton(QObj* object, QtwSkeleton* skeleton)
{
    qobjSetSkeleton(object, skeleton);
    qtwModelMatchParts(modelOf(object), skeleton);
}

int qtwmatUpdate(QObj* object) { return qtwModelUpdate(modelOf(object)); }

// Makes one node per part, in ascending hash order, by repeated search for the next larger hash.
// The count stays at the part count even when hashes repeat: 9, 4, 9 gives nodes 4, 9 and
// 0xFFFFFFFF, the last being filler.
QtwSkeleton* qtwmatBuildSkeleton(QObj* object)
{
    QtwModel*      model = modelOf(object);
    const uint32_t n     = qtwModelPartCount(model);
    QtwSkeleton*   s     = static_cast<QtwSkeleton*>(qmemAlloc(sizeof(QtwSkeleton)));
    *s                   = QtwSkeleton{n, nullptr};
    // With no parts the node pointer stays null, which qtwmatFreeSkeleton checks for.
    if (n) {
        s->nodes = static_cast<QtwSkeletonNode*>(qmemAlloc(n * uint32_t(sizeof(QtwSkeletonNode))));
        uint32_t* hashes = static_cast<uint32_t*>(qmemAlloc(n * 4u));
        qtwModelGetPartHashes(model, hashes);
        uint32_t below = 0;
        for (uint32_t i = 0; i < n; i++) {
            // the smallest hash above the last: sorted, each kept once, never 0
            uint32_t next  = 0xFFFFFFFFu;
            bool     found = false;
            for (uint32_t k = 0; k < n; k++)
                if (hashes[k] > below && (!found || hashes[k] < next)) {
                    next  = hashes[k];
                    found = true;
                }
            s->nodes[i]          = QtwSkeletonNode{};
            s->nodes[i].hash     = found ? next : 0xFFFFFFFFu;
            s->nodes[i].rotation = QQuat{0, 0, 0, 1};
            s->nodes[i].scale    = QVec3{1, 1, 1};
            // Once a filler is written no hash can be larger, so the remaining nodes become
            // fillers too.
            below                = s->nodes[i].hash;
        }
        qmemFree(hashes);
    }
    qtwmatSetSkeleton(object, s);
    return s;
}

// Attachments go first because their lists hang from the nodes. Clearing the object's pointer at
// the end makes a second call return early.
void qtwmatFreeSkeleton(QObj* object)
{
    QtwSkeleton* s = qobjGetSkeleton(object);
    if (!s)
        return;
    for (uint32_t i = 0; i < s->count; i++)
        releaseAttachments(s->nodes[i].attachments);
    if (s->nodes)
        qmemFree(s->nodes);
    qmemFree(s);
    qobjSetSkeleton(object, nullptr);
}

// Scans from the start and returns the first match, or null. The skeleton itself must not be null.
QtwSkeletonNode* qtwmatFindSkeletonNode(QtwSkeleton* skeleton, uint32_t hash)
{
    for (uint32_t i = 0; i < skeleton->count; i++)
        if (skeleton->nodes[i].hash == hash)
            return &skeleton->nodes[i];
    return nullptr;
}

void qtwmatSetNodeRotation(QtwSkeletonNode* node, const QQuat* rotation)
{
    node->rotation = *rotation;
    // Bit 0 records that a rotation was given; the other flags are kept.
    node->flags |= 1;
}
