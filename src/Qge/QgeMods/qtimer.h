#pragma once
#include <cstdint>

#include "Qge/Com/QglTw/qtwlist.h"

// The timer queue, served on update list 8 before the object pass: a binary
// heap by due time. Kinds: 1 callback, 2 object event, 3 script.
struct QtimerRecord {
    QtwListNode node;  // in the fired list once served
    uint32_t    due;   // engine ms
    uint32_t    kind;
    void (*callback)(uint32_t now, void* a, void* b);
    void* a;
    void* b;
};

int           qtimerInitialize(int32_t slots);
int           qtimerShutdown();
int32_t       qtimerUpdate(void* data);
int           qtimerAdd(QtimerRecord* record);  // 0 when the queue is full
QtimerRecord* qtimerHeapPeek();                 // the soonest, or null
QtimerRecord* qtimerHeapPop();
int           qtimerHeapRemove(QtimerRecord* record);
QtwList*      qtimerFired();
