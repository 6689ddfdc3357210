#pragma once
#include <cstdint>

// Doubly linked lists whose nodes begin with next and previous pointers.
struct QtwListNode {
    QtwListNode* next;
    QtwListNode* previous;
};

struct QtwList {
    QtwListNode* first;
    QtwListNode* last;
    uint32_t     count;
};

void qtwListInit(QtwList* list);
void qtwListPrepend(QtwList* list, void* node);
void qtwListAdd(QtwList* list, void* node);
void qtwListRemove(QtwList* list, void* node);

// A callback returns 0 on failure, which stops its list for this run.
typedef int32_t (*QtwUpdateFunc)(void* data);

struct QtwUpdateNode {
    QtwUpdateNode* next;
    QtwUpdateNode* previous;
    QtwList*       list;
    QtwUpdateFunc  callback;
    void*          data;
};

// The frame's nine lists: 0, 1, 2, 5, 4, 3 in the draw, 6 while a world loads,
// 7 and 8 around the game's tick.
constexpr int kQtwUpdateLists = 9;
extern QtwList gQtwUpdateLists[kQtwUpdateLists];

QtwUpdateNode* qtwRegisterUpdateFunction(int32_t list, QtwUpdateFunc callback, void* data, int32_t append);
int            qtwUnregisterUpdateFunction(QtwUpdateNode* node);
void           qtwRunUpdateList(int32_t list);
QtwUpdateNode* qtwAddCallback(QtwList* list, QtwUpdateFunc callback, void* data, int32_t append);
int            qtwRunCallbacks(QtwList* list);

// The node pool lives from the graphics library's start to its shutdown.
int  qtwNodePoolCreate();
void qtwNodePoolDestroy();
void qtwUpdateListsClear();  // application start-up: empty lists, no pool
