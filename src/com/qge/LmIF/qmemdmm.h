#pragma once
#include <cstdint>

// Movable memory: blocks in one arena from the static heap, reached through
// handles; an address holds only between a lock and its unlock, because
// qmemdmmOptimize slides unlocked blocks together.
typedef uint32_t QDmmHandle;  // 1-based slot counted down from the arena's top; 0 = no block

// Handle table entry; slot k lies at top - 24k.
struct QDmmSlot {
    uint8_t  inUse;      // 1 = in use
    uint8_t  lockCount;  // a lock past 255 is refused, so it never wraps
    uint8_t  zero;
    uint8_t  pad[5];
    uint8_t* block;
    uint32_t size;  // a multiple of 8, at least 24
    uint32_t pad2;
};
static_assert(sizeof(QDmmSlot) == 24);

// Header at the start of every free block; the list runs in address order.
struct QDmmFreeBlock {
    QDmmFreeBlock* previous;
    QDmmFreeBlock* next;
    uint32_t       size;  // bytes, this header included
    uint32_t       pad;
};
static_assert(sizeof(QDmmFreeBlock) == 24);

struct QDmmState {
    uint8_t*       lowestSlot;     // bottom of the handle table; the top while there is no slot
    uint32_t       slotJustAdded;
    QDmmFreeBlock* freeList;       // null when empty
    void*          staticMark;
    uint32_t       size;
    uint8_t*       highWater;
    uint32_t       lockCount;  // all slots' counts together
    uint8_t*       top;
    uint8_t*       base;
    uint32_t       initialised;
};
extern QDmmState gQmemdmm;

int        qmemdmmInit(uint32_t size);  // 0 ok, 1 failure
void       qmemdmmShutdown();
QDmmHandle qmemdmmAlloc(uint32_t bytes);  // a zero-filled block; no room is fatal
void       qmemdmmFree(QDmmHandle handle);
void*      qmemdmmLock(QDmmHandle handle);  // null for a handle not in use or a count at 255
void       qmemdmmUnlock(QDmmHandle handle);
int        qmemdmmOptimize();  // 0 compacted or nothing to do, 1 refused (a lock is held)
QDmmHandle qmemdmmFindHandle(const void* block);
QDmmHandle qmemdmmFindFreeHandle();  // 0 when the table cannot grow
QDmmHandle qmemdmmCarveBlock(QDmmFreeBlock* block, uint32_t bytes);  // 0 when refused
void       qmemdmmComputeStats();
