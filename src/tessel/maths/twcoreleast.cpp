/*
 * Holds one pending error and serves free lists and memory blocks straight from the C heap;
 * twLeastTrap logs and ends the process.
 */
#include "tessel/maths/twcoreleast.h"

#include <cstdlib>

#include "platform/vsllog.h"

namespace {
TwLeastErrorRec gPending = {0, int32_t(0x80000000u)};
}  // namespace

struct TwLeastFreeList { int32_t size; };

// The first error wins: later ones are dropped until twLeastErrorGet resets the code to
// 0x80000000, which stands for none. A negative code is stored with plugin 0.
void twLeastErrorSet(const TwLeastErrorRec* error) {
    if (gPending.errorCode != int32_t(0x80000000u)) return;
    gPending = *error;
    if (error->errorCode < 0) gPending.pluginId = 0;
}
TwLeastErrorRec* twLeastErrorGet(TwLeastErrorRec* out) {
    *out = gPending;
    gPending = {0, int32_t(0x80000000u)};
    return out;
}
int32_t twLeastError(int32_t code, ...) { return code; }

// Entries are separate zeroed heap blocks, so the list has to remember only their size.
TwLeastFreeList* twLeastFreeListCreate(int32_t entrySize, int32_t, int32_t) {
    TwLeastFreeList* l = static_cast<TwLeastFreeList*>(std::malloc(sizeof(TwLeastFreeList)));
    if (l) l->size = entrySize;
    return l;
}
int32_t twLeastFreeListDestroy(TwLeastFreeList* list) { std::free(list); return 1; }
void*   twLeastFreeListAlloc(TwLeastFreeList* list) { return std::calloc(1, size_t(list->size)); }
void    twLeastFreeListFree(TwLeastFreeList*, void* entry) { std::free(entry); }
void*   twLeastMalloc(uint32_t size) { return std::malloc(size); }
void    twLeastFree(void* block) { std::free(block); }

void twLeastTrap(const char* name) {
    vslLog("TRAP: unported function %s reached\n", name);
    vslExitProcess(3);
}
