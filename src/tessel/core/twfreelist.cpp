/*
 * Hands out fixed-size entries from blocks that are taken from the heap when the pool runs dry.
 * Each block begins with a link to the next older one, and a separate stack holds the addresses of
 * the free entries, so allocating and freeing are a pop and a push. The public calls go through
 * the engine's two slots, which choose between this pool and plain heap allocation. Blocks are
 * released just when the list is destroyed.
 */
#include "tessel/core/twfreelist.h"

#include <cstdint>

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"

// An empty ring: both links point back at the head itself.
TwLinkList twFreeListHead = {{&twFreeListHead.link, &twFreeListHead.link}};

namespace {
constexpr int32_t kLinkWord = int32_t(sizeof(void*));
constexpr int32_t kMinAlign = 8;

uintptr_t alignDown(uintptr_t v, int32_t mask) { return v & ~uintptr_t(mask); }

// The entry at the lowest address of a block; the stack is filled from the
// highest one down, so this one is popped first.
char* lowestEntry(const TwFreeList* list, void* block)
{
    // Counting down from the aligned top keeps the link word at the start free. For 4 entries of
    // 32 bytes aligned to 16, blockSize is 151; a block at 4096 has its highest entry at 4208, as
    // 4215 rounds down, and its lowest at 4112.
    const uintptr_t highest =
        alignDown(uintptr_t(block) + uintptr_t(list->blockSize) - uintptr_t(list->entrySize), list->alignMask);
    return reinterpret_cast<char*>(highest - uintptr_t(list->entrySize) * uintptr_t(list->entriesPerBlock - 1));
}
}  // namespace

TwFreeList* TwFreeListCreate(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment)
{
    if (alignment < kMinAlign) alignment = kMinAlign;
    // Worked out in 64 bits so that an oversized request is caught by the test below and does not
    // wrap. An entry of 20 bytes with alignment 16 becomes 32.
    const int64_t size = (int64_t(entrySize) + alignment - 1) / alignment * alignment;
    const int64_t blockSize = int64_t(alignment) + size * entriesPerBlock + kLinkWord - 1;
    if (entrySize <= 0 || entriesPerBlock <= 0 || (alignment & (alignment - 1)) || blockSize > INT32_MAX) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return nullptr;
    }
    TwFreeList* list = static_cast<TwFreeList*>(twMalloc(sizeof(TwFreeList)));
    if (!list) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    list->entrySize       = int32_t(size);
    list->alignMask       = alignment - 1;
    list->entriesPerBlock = entriesPerBlock;
    list->blockSize       = int32_t(blockSize);
    // One slot is enough for a start: it gives top a base to sit below, and the first allocation
    // replaces it along with the first block.
    list->freeStack       = static_cast<void**>(twMalloc(sizeof(void*)));
    if (!list->freeStack) {
        twFree(list);
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    list->top          = list->freeStack - 1;
    list->firstBlock   = nullptr;
    list->totalEntries = 0;
    twLinkListAdd(&twFreeListHead, &list->link);
    return list;
}

int32_t TwFreeListDestroy(TwFreeList* list)
{
    twFree(list->freeStack);
    void* block = list->firstBlock;
    while (block) {
        // Read before the block is freed, as the link lies inside it.
        void* next = *static_cast<void**>(block);
        twFree(block);
        block = next;
    }
    twLLLinkRemove(&list->link);
    twFree(list);
    return 1;
}

void* _twFreeListAllocReal(TwFreeList* list)
{
    if (list->top >= list->freeStack) return *list->top--;

    void* block = twMalloc(size_t(list->blockSize));
    if (!block) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    const int32_t total = list->totalEntries + list->entriesPerBlock;
    // Room for every entry of the list, so pushes fit even when all are free. The old stack is
    // empty here and needs no copying. Both allocations come before any change, so a failure
    // leaves the list as it was.
    void** stack = static_cast<void**>(twMalloc(sizeof(void*) * size_t(total)));
    if (!stack) {
        twFree(block);
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    twFree(list->freeStack);
    list->freeStack    = stack;
    list->totalEntries = total;
    *static_cast<void**>(block) = list->firstBlock;
    list->firstBlock = block;

    const uintptr_t highest =
        alignDown(uintptr_t(block) + uintptr_t(list->blockSize) - uintptr_t(list->entrySize), list->alignMask);
    for (int32_t k = 0; k < list->entriesPerBlock; ++k)
        stack[k] = reinterpret_cast<void*>(highest - uintptr_t(k) * uintptr_t(list->entrySize));
    // The last slot holds the lowest address, so a new block is handed out upwards.
    list->top = stack + list->entriesPerBlock - 1;
    return *list->top--;
}

// Pushes without checking: entry must come from this list and not be free already, or it would be
// handed out twice.
TwFreeList* _twFreeListFreeReal(TwFreeList* list, void* entry)
{
    *++list->top = entry;
    return list;
}

void* twFreeListAllocPlain(TwFreeList* list)
{
    // The list's alignment plays no part here; the entry is aligned as twMalloc aligns it.
    void* entry = twMalloc(size_t(list->entrySize));
    if (!entry) _twErrorRecord(kTwIdCore, kTwErrNoMemory);
    return entry;
}

TwFreeList* twFreeListFreePlain(TwFreeList* list, void* entry)
{
    twFree(entry);
    return list;
}

void* TwFreeListAlloc(TwFreeList* list) { return TwEngineInstance->freeListAlloc(list); }

TwFreeList* TwFreeListFree(TwFreeList* list, void* entry) { return TwEngineInstance->freeListFree(list, entry); }

TwFreeList* TwFreeListForAllUsed(TwFreeList* list, void (*callback)(void* entry, void* data), void* data)
{
    for (void* block = list->firstBlock; block; block = *static_cast<void**>(block)) {
        char* entry = lowestEntry(list, block);
        for (int32_t i = 0; i < list->entriesPerBlock; ++i, entry += list->entrySize) {
            bool isFree = false;
            // Searches the whole free stack for each entry, so the cost grows with entries times
            // free entries. The stack is read anew each time, so the callback may free the entry
            // it was given.
            for (void** p = list->freeStack; p <= list->top; ++p)
                if (*p == entry) {
                    isFree = true;
                    break;
                }
            if (!isFree) callback(entry, data);
        }
    }
    return list;
}

int64_t TwFreeListEntryOrdinal(const TwFreeList* list, const void* entry)
{
    int64_t blocks = 0;
    // The chain runs from the newest block, so the total is needed to number blocks from the
    // oldest.
    for (void* block = list->firstBlock; block; block = *static_cast<void**>(block)) ++blocks;
    int64_t fromNewest = 0;
    for (void* block = list->firstBlock; block; block = *static_cast<void**>(block), ++fromNewest) {
        const char* lowest = lowestEntry(list, block);
        const char* at     = static_cast<const char*>(entry);
        if (at < lowest || at >= lowest + int64_t(list->entrySize) * list->entriesPerBlock) continue;
        const int64_t index = (at - lowest) / list->entrySize;
        // With 3 blocks of 4 entries, index 2 in the newest gives (3 - 1 - 0) * 4 + 2 = 10. After
        // a fourth block it is (4 - 1 - 1) * 4 + 2, still 10.
        return (blocks - 1 - fromNewest) * list->entriesPerBlock + index;
    }
    return -1;
}
