/*
 * Keeps doubly linked lists of callbacks, among them the engine's numbered update lists, and runs
 * them in list order. Nodes come from one shared pool, which must be created before anything is
 * registered. The list functions take untyped nodes and work on their links only, so a node type
 * must begin with the same links as QtwListNode.
 */
#include "Qge/Com/QglTw/qtwlist.h"

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"

QtwList gQtwUpdateLists[kQtwUpdateLists];

namespace {
QmemFreeList* gQtwNodePool;

// Returns null when there is no pool or it has no node to give. With append the callback runs
// after those already listed, otherwise before them.
QtwUpdateNode* addNode(QtwList* list, QtwUpdateFunc callback, void* data, int32_t append)
{
    if (!gQtwNodePool)
        return nullptr;
    QtwUpdateNode* node = static_cast<QtwUpdateNode*>(qmemFreeListAlloc(gQtwNodePool));
    if (!node)
        return nullptr;
    if (append)
        qtwListAdd(list, node);
    else
        qtwListPrepend(list, node);
    // Remembered so that qtwUnregisterUpdateFunction needs only the node.
    node->list     = list;
    node->callback = callback;
    node->data     = data;
    return node;
}
}  // namespace

void qtwListInit(QtwList* list) { *list = QtwList{}; }

void qtwListPrepend(QtwList* list, void* n)
{
    QtwListNode* node = static_cast<QtwListNode*>(n);
    node->previous    = nullptr;
    node->next        = list->first;
    if (list->first)
        list->first->previous = node;
    else
        list->last = node;
    list->first = node;
    list->count++;
}

void qtwListAdd(QtwList* list, void* n)
{
    QtwListNode* node = static_cast<QtwListNode*>(n);
    node->next        = nullptr;
    node->previous    = list->last;
    if (list->last)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    list->count++;
}

void qtwListRemove(QtwList* list, void* n)
{
    QtwListNode* node = static_cast<QtwListNode*>(n);
    // A node without a neighbour on one side is that end of the list, so the list's own pointer
    // moves instead. Removing the only node leaves both ends null. The node must belong to this
    // list, or the wrong ends and count change.
    if (node->previous)
        node->previous->next = node->next;
    else
        list->first = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        list->last = node->previous;
    list->count--;
}

QtwUpdateNode* qtwRegisterUpdateFunction(int32_t list, QtwUpdateFunc callback, void* data, int32_t append)
{
    QGE_ASSERT(gQtwInitialized, "Not initialized");
    QGE_ASSERT(list <= 8, "Invalid type");
    return addNode(&gQtwUpdateLists[list], callback, data, append);
}

QtwUpdateNode* qtwAddCallback(QtwList* list, QtwUpdateFunc callback, void* data, int32_t append)
{
    return addNode(list, callback, data, append);
}

int qtwUnregisterUpdateFunction(QtwUpdateNode* node)
{
    QGE_ASSERT(node, "NULL");
    // Unlinked first, because the links are read from the node that is then freed.
    qtwListRemove(node->list, node);
    qmemFreeListFree(gQtwNodePool, node);
    return 1;
}

int qtwRunCallbacks(QtwList* list)
{
    for (QtwUpdateNode* node = reinterpret_cast<QtwUpdateNode*>(list->first); node;) {
        // read first: a callback may unregister itself
        QtwUpdateNode* next = node->next;
        // A callback that returns zero ends the run, and those after it are not called. A callback
        // may remove its own node, but not the one after it, which is already held in next.
        if (!node->callback(node->data)) {
            gQdebugPrint("Failed in call to 0x%x\n", uint32_t(reinterpret_cast<uintptr_t>(node->callback)));
            return 0;
        }
        node = next;
    }
    return 1;
}

void qtwRunUpdateList(int32_t list) { qtwRunCallbacks(&gQtwUpdateLists[list]); }

int qtwNodePoolCreate()
{
    gQtwNodePool = qmemFreeListCreate(sizeof(QtwUpdateNode), 32, nullptr);
    return gQtwNodePool != nullptr;
}

void qtwNodePoolDestroy()
{
    if (gQtwNodePool)
        qmemFreeListDestroy(gQtwNodePool);
    gQtwNodePool = nullptr;
}

// Forgets the nodes and the pool without freeing them; qtwNodePoolDestroy does the freeing.
// Registering returns null until qtwNodePoolCreate runs again.
void qtwUpdateListsClear()
{
    for (QtwList& l : gQtwUpdateLists)
        qtwListInit(&l);
    gQtwNodePool = nullptr;
}
