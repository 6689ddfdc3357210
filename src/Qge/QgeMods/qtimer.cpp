/*
 * Keeps pending timers in a binary min-heap by due time and serves them from an update function
 * registered at initialization. An update takes due records off the heap, soonest first, acts on
 * their kind and links them into the fired list. Heap and list refer to the caller's records
 * without copying them, so a record must stay alive while it is in either.
 */
#include "Qge/QgeMods/qtimer.h"

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"

namespace {
struct HeapEntry {
    // Copied from the record when it is added. The heap is ordered by this copy while the update
    // tests the record's own value, so a queued record's due time must not change.
    uint32_t      due;
    QtimerRecord* record;
    uint32_t      spare;
};

struct TimerState {
    uint32_t       ready;
    int32_t        slots;
    HeapEntry*     heap;  // 1-based
    int32_t        count;
    QtwList        fired;
    QtwUpdateNode* node;
};
TimerState gQtimer;

// Due times are engine milliseconds, compared across the 32-bit wrap.
bool before(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }

void swap(int32_t i, int32_t j)
{
    const HeapEntry t = gQtimer.heap[i];
    gQtimer.heap[i]   = gQtimer.heap[j];
    gQtimer.heap[j]   = t;
}

void siftUp(int32_t i)
{
    for (; i > 1 && before(gQtimer.heap[i].due, gQtimer.heap[i / 2].due); i /= 2)
        swap(i, i / 2);
}

void siftDown(int32_t i)
{
    for (;;) {
        int32_t least = i;
        // The children of i are 2i and 2i + 1; the second may lie past the end.
        for (int32_t c = 2 * i; c <= 2 * i + 1 && c <= gQtimer.count; c++)
            if (before(gQtimer.heap[c].due, gQtimer.heap[least].due))
                least = c;
        if (least == i)
            return;
        swap(i, least);
        i = least;
    }
}

void removeAt(int32_t i)
{
    // The last entry fills the hole. It can come from another branch, so it may have to move up or
    // down; at most one of the two sifts moves anything.
    gQtimer.heap[i] = gQtimer.heap[gQtimer.count--];
    if (i <= gQtimer.count) {
        siftUp(i);
        siftDown(i);
    }
}
}  // namespace

int qtimerInitialize(int32_t slots)
{
    QGE_ASSERT(!gQtimer.ready, "Already initialized");
    gQtimer       = TimerState{};
    gQtimer.ready = 1;
    gQtimer.slots = slots > 0 ? slots : 0;
    // One more than the slots, as index 0 stays unused.
    gQtimer.heap  = static_cast<HeapEntry*>(qmemAlloc(uint32_t(gQtimer.slots + 1) * sizeof(HeapEntry)));
    qtwListInit(&gQtimer.fired);
    gQtimer.node = qtwRegisterUpdateFunction(8, qtimerUpdate, nullptr, 0);
    if (!gQtimer.node) {
        gQdebugPrint("QTIMER assert failed : unable to register update function\n");
        return 0;
    }
    return 1;
}

int qtimerShutdown()
{
    if (!gQtimer.ready)
        return 1;
    if (gQtimer.node)
        qtwUnregisterUpdateFunction(gQtimer.node);
    if (gQtimer.heap)
        qmemFree(gQtimer.heap);
    gQtimer = TimerState{};
    return 1;
}

int qtimerAdd(QtimerRecord* record)
{
    QGE_ASSERT(gQtimer.ready, "Not initialized");
    if (!record || gQtimer.count >= gQtimer.slots)
        return 0;
    gQtimer.heap[++gQtimer.count] = HeapEntry{record->due, record, 0};
    siftUp(gQtimer.count);
    return 1;
}

QtimerRecord* qtimerHeapPeek() { return gQtimer.count ? gQtimer.heap[1].record : nullptr; }

QtimerRecord* qtimerHeapPop()
{
    if (!gQtimer.count)
        return nullptr;
    QtimerRecord* r = gQtimer.heap[1].record;
    removeAt(1);
    return r;
}

int qtimerHeapRemove(QtimerRecord* record)
{
    // A plain scan, since heap order says nothing about where a given record sits.
    for (int32_t i = 1; i <= gQtimer.count; i++)
        if (gQtimer.heap[i].record == record) {
            removeAt(i);
            return 1;
        }
    return 0;
}

int32_t qtimerUpdate(void*)
{
    if (!gQtimer.count)
        return 1;
    const uint32_t now = qtwTimeGetTime();
    while (QtimerRecord* r = qtimerHeapPeek()) {
        // With now = 5 and due = 0xFFFFFFFB the difference is 10, so the timer counts as due
        // although its number is larger.
        if (before(now, r->due))
            break;
        // Popped before the callback runs, so the callback may add or remove other timers. One
        // added already due is served in this same pass.
        qtimerHeapPop();
        switch (r->kind) {
        case 1:
            if (r->callback)
                r->callback(now, r->a, r->b);
            break;
        case 2: gQdebugPrint("Event type timer for obj %d\n", int32_t(reinterpret_cast<intptr_t>(r->a))); break;
        case 3: gQdebugPrint("Script type timer\n"); break;
        default: return 0;
        }
        qtwListAdd(&gQtimer.fired, r);
    }
    return 1;
}

QtwList* qtimerFired() { return &gQtimer.fired; }
