/*
 * Offers a one-slot error record, a free list whose layout stays hidden, raw memory and a trap
 * that does not return.
 */
#pragma once
// Stand-in for the library core (errors, free lists, memory) until it lands.
#include <cstdint>

struct TwLeastErrorRec { int32_t pluginId; int32_t errorCode; };
void    twLeastErrorSet(const TwLeastErrorRec* error);
// Hands over the pending error and clears it, so a second call in a row yields none.
TwLeastErrorRec* twLeastErrorGet(TwLeastErrorRec* out);
int32_t twLeastError(int32_t code, ...);

struct TwLeastFreeList;
TwLeastFreeList* twLeastFreeListCreate(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment);
int32_t     twLeastFreeListDestroy(TwLeastFreeList* list);
void*       twLeastFreeListAlloc(TwLeastFreeList* list);
void        twLeastFreeListFree(TwLeastFreeList* list, void* entry);
void*       twLeastMalloc(uint32_t size);
void        twLeastFree(void* block);
[[noreturn]] void twLeastTrap(const char* name);
