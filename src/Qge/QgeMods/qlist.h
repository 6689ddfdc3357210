#pragma once
#include <cstdint>

// A growable array of pointers with a cursor that survives insertion and
// removal while iterating.
struct QList {
    void**  items;
    int32_t count;
    int32_t capacity;  // doubles when full
    int32_t cursor;    // -1: none
};

QList*  qlistCreate(int32_t capacity);
void    qlistDestroy(QList* list);
int32_t qlistInsert(QList* list, void* item);  // returns the new count
void*   qlistRemoveCurrent(QList* list);
void*   qlistFirst(QList* list);
void*   qlistNext(QList* list);
void*   qlistCurrent(const QList* list);
void*   qlistGet(const QList* list, int32_t i);
int32_t qlistCount(const QList* list);
// Calls fn(item, user) in order until one returns 0 (fn may be null), then empties the list.
void    qlistClear(QList* list, int (*fn)(void* item, void* user), void* user);
