#pragma once
#include <cstddef>
#include <cstdint>

// The engine's memory: tagged heap blocks on the graphics library's memory
// functions, a static arena with marks, and fixed-size free lists.

extern void* (*gTwMalloc)(size_t size);
extern void (*gTwFree)(void* block);
extern void* (*gTwRealloc)(void* block, size_t size);

int   qmemInitialize();
int   qmemInstallHooks();
void* qmemAlloc(uint32_t size);
void* qmemAllocHook(uint32_t size);
void  qmemFree(void* payload);
void* qmemResize(void* payload, uint32_t size);
void  qmemNop();

// Best fit over one region; blocks carry a 16-byte header.
struct QmemPoolBlock {
    QmemPoolBlock* next;
    uintptr_t      previous;  // bit 0: free
};
struct QmemPool {
    QmemPoolBlock* first;
    uint8_t*       end;
};
static_assert(sizeof(QmemPoolBlock) == 16);
void  qmemPoolInit(QmemPool* pool, void* region, size_t size);  // one free block over the region
void* qmemPoolAlloc(QmemPool* pool, uint32_t size);
void  qmemPoolFree(QmemPool* pool, void* block);

int   qmemStaticInit(uint32_t size);
void* qmemStaticAlloc(uint32_t size);
int   qmemStaticFits(uint32_t size);  // 1 when qmemStaticAlloc(size) would succeed
void* qmemStaticMark();
void  qmemStaticRelease(void* mark);

struct QmemFreeNode {
    QmemFreeNode* next;      // older
    QmemFreeNode* previous;  // newer
};
static_assert(sizeof(QmemFreeNode) == 16);

struct QmemFreeList {
    QmemFreeNode* freeChain;
    QmemFreeNode* usedChain;   // newest first
    void*         blockChain;  // newest storage block
    uint32_t      elementSize;
    uint32_t      blockCount;
    uint32_t      usedCount;
    uint32_t      freeCount;
    void (*destructor)(void* payload);
};

constexpr int kQmemFreeLists = 128;
extern QmemFreeList gQmemFreeLists[kQmemFreeLists];
extern uint32_t     gQmemFreeListInUse[kQmemFreeLists];

QmemFreeList* qmemFreeListCreate(uint32_t elementSize, uint32_t count, void (*destructor)(void* payload));
void*         qmemFreeListAlloc(QmemFreeList* list);
void          qmemFreeListFree(QmemFreeList* list, void* payload);
int           qmemFreeListForEach(QmemFreeList* list, void (*fn)(void* payload, void* user), void* user);
int           qmemFreeListDestroy(QmemFreeList* list);

inline QmemFreeNode* qmemFreeListFirst(const QmemFreeList* list) { return list->usedChain; }
inline QmemFreeNode* qmemFreeNodeNext(const QmemFreeNode* node) { return node->next; }
inline void* qmemFreeNodePayload(QmemFreeNode* node) { return reinterpret_cast<uint8_t*>(node) + 16; }
inline QmemFreeNode* qmemFreeNodeFromPayload(void* payload)
{
    return reinterpret_cast<QmemFreeNode*>(static_cast<uint8_t*>(payload) - 16);
}
inline uint32_t qmemFreeListUsedCount(const QmemFreeList* list) { return list->usedCount; }
