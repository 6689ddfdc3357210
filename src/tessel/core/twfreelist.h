#pragma once
// Pools of fixed-size entries carved from blocks, handed out from a stack.
#include <cstdint>

#include "tessel/core/twlist.h"

struct TwFreeList {
    void**   freeStack;   // addresses of the free entries
    void**   top;         // topmost free entry; freeStack - 1 when empty
    void*    firstBlock;  // blocks chained through a link word at their start, newest first
    int32_t  blockSize;
    int32_t  entrySize;   // rounded up to the alignment
    int32_t  alignMask;
    int32_t  entriesPerBlock;
    int32_t  totalEntries;
    TwLLLink link;        // in twFreeListHead
};

extern TwLinkList twFreeListHead;

// Alignments below 8 are raised to 8 so that pointer fields stay aligned on
// this 64-bit build.
TwFreeList* TwFreeListCreate(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment);
int32_t     TwFreeListDestroy(TwFreeList* list);
// An entry's place in the list: block number counted from the first block made,
// times the entries per block, plus its place in that block; -1 when the entry
// is in no block (plain mode). Unlike the address, it does not depend on where
// the heap put the blocks, so orderings built on it repeat from run to run.
int64_t TwFreeListEntryOrdinal(const TwFreeList* list, const void* entry);
TwFreeList* TwFreeListForAllUsed(TwFreeList* list, void (*callback)(void* entry, void* data), void* data);

// Through the engine's alloc and free slots (pooled or plain, TwEngineInit).
void*       TwFreeListAlloc(TwFreeList* list);
TwFreeList* TwFreeListFree(TwFreeList* list, void* entry);

void*       _twFreeListAllocReal(TwFreeList* list);
TwFreeList* _twFreeListFreeReal(TwFreeList* list, void* entry);
void*       twFreeListAllocPlain(TwFreeList* list);
TwFreeList* twFreeListFreePlain(TwFreeList* list, void* entry);
