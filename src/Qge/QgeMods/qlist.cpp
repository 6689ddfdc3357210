/*
 * Keeps pointers in a growable array without a fixed order: insertion and removal at the cursor
 * move one item to or from the end instead of shifting the rest. Iteration runs through the list's
 * own cursor, so a list carries one walk at a time. Only the array and its header are allocated
 * and freed here; the items stay the caller's.
 */
#include "Qge/QgeMods/qlist.h"

#include <cstring>

#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"

namespace {
void** newArray(int32_t capacity)
{
    uint32_t bytes = static_cast<uint32_t>(capacity) * sizeof(void*);
    void**   a     = static_cast<void**>(qmemAlloc(bytes));
    std::memset(a, 0, bytes);
    return a;
}
}  // namespace

QList* qlistCreate(int32_t capacity)
{
    if (capacity < 1) capacity = 1;  // a zero capacity could never double
    QList* list    = static_cast<QList*>(qmemAlloc(sizeof(QList)));
    list->items    = newArray(capacity);
    list->count    = 0;
    list->capacity = capacity;
    list->cursor   = -1;
    return list;
}

void qlistDestroy(QList* list)
{
    if (!list) return;
    qmemFree(list->items);
    qmemFree(list);
}

// With an item current, the new one takes its slot and the old one goes to the end, to be met
// again later in the walk: inserting D at B in A B C gives A D C B.
int32_t qlistInsert(QList* list, void* item)
{
    QGE_ASSERT(item, "Cannot insert NULL values into a heap list.");
    if (list->count >= list->capacity) {
        void** grown = newArray(list->capacity * 2);
        std::memcpy(grown, list->items, static_cast<size_t>(list->count) * sizeof(void*));
        qmemFree(list->items);
        list->items = grown;
        list->capacity *= 2;
    }
    if (list->cursor >= 0 && list->cursor < list->count) {
        list->items[list->count] = list->items[list->cursor];
        list->items[list->cursor] = item;
    } else {
        list->items[list->count] = item;
    }
    return ++list->count;
}

// The last item fills the hole and the cursor stays put, so qlistCurrent now gives that item and
// qlistNext would step over it. With no cursor set, the last item is taken, as from a stack.
void* qlistRemoveCurrent(QList* list)
{
    if (list->count == 0) return nullptr;
    int32_t last = list->count - 1;
    if (list->cursor < 0 || list->cursor > last) {
        if (list->cursor >= 0) return nullptr;  // past the end: nothing current
        void* item = list->items[last];
        list->items[last] = nullptr;
        list->count = last;
        return item;
    }
    void* item = list->items[list->cursor];
    list->items[list->cursor] = list->items[last];
    list->items[last] = nullptr;
    list->count = last;
    return item;
}

void* qlistFirst(QList* list)
{
    if (list->count == 0) {
        list->cursor = -1;
        return nullptr;
    }
    list->cursor = 0;
    return list->items[0];
}

void* qlistNext(QList* list)
{
    if (list->cursor < 0 || list->cursor + 1 >= list->count) {
        list->cursor = -1;
        return nullptr;
    }
    return list->items[++list->cursor];
}

void* qlistCurrent(const QList* list)
{
    if (list->cursor < 0 || list->cursor >= list->count) return nullptr;
    return list->items[list->cursor];
}

void* qlistGet(const QList* list, int32_t i)
{
    if (i < 0 || i >= list->count) return nullptr;
    return list->items[i];
}

int32_t qlistCount(const QList* list) { return list->count; }

// A 0 from fn stops the calls, not the emptying. The capacity is kept.
void qlistClear(QList* list, int (*fn)(void* item, void* user), void* user)
{
    if (fn)
        for (int32_t i = 0; i < list->count; ++i)
            if (!fn(list->items[i], user)) break;
    std::memset(list->items, 0, static_cast<size_t>(list->capacity) * sizeof(void*));
    list->count  = 0;
    list->cursor = -1;
}
