/*
 * Keeps memory blocks within a byte budget by evicting the least recently used. New and touched
 * entries go to the head of the used list; a purge turns that list into the free list, so entries
 * left untouched afterwards are the first to go. Allocation takes victims from the tail of the
 * free list and turns to the used list only when the free one is empty. `currentSize` is the sum
 * of entry sizes on both lists, headers not counted. The state lives in engine storage, so resOpen
 * must have run.
 */
#include "tessel/core/twresources.h"

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"

namespace {
constexpr int32_t kDefaultArena = 0x800000;

// The two pointers swap roles at each purge while the list heads stay put. The heads point at
// themselves, so this structure must not be moved once opened.
struct ResGlobals {
    int32_t     maxSize;
    int32_t     currentSize;
    int32_t     reusageSize;
    TwLinkList  lists[2];
    TwLinkList* freeEntries;  // not used since the last purge, oldest last
    TwLinkList* usedEntries;  // used since the last purge, most recent first
};

int32_t gOffset = -1;

ResGlobals* res() { return TW_ENGINE_GLOBAL(ResGlobals, gOffset); }

TwResEntry* entryOf(TwLLLink* link) { return TW_LLLINK_DATA(link, TwResEntry, link); }

// The oldest entry of the list, or null.
TwResEntry* oldest(TwLinkList* list) { return twLinkListEmpty(list) ? nullptr : entryOf(twLinkListLast(list)); }

void freeAll(TwLinkList* list)
{
    while (TwResEntry* e = oldest(list)) TwResourcesFreeResEntry(e);
}

void* resOpen(void* instance, int32_t offset, int32_t)
{
    // Has to be set first, because res() finds the globals through it.
    gOffset       = offset;
    ResGlobals* g = res();
    g->maxSize     = kDefaultArena;
    g->currentSize = 0;
    g->reusageSize = 0;
    twLinkListInit(&g->lists[0]);
    twLinkListInit(&g->lists[1]);
    g->freeEntries = &g->lists[0];
    g->usedEntries = &g->lists[1];
    return instance;
}

void* resClose(void* instance, int32_t, int32_t)
{
    ResGlobals* g = res();
    freeAll(g->freeEntries);
    freeAll(g->usedEntries);
    return instance;
}
}  // namespace

TwResEntry* TwResourcesAllocateResEntry(void* owner, TwResEntry** ownerRef, int32_t size,
                                        void (*destroyNotify)(TwResEntry* entry))
{
    ResGlobals* g = res();
    if (size < 0) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return nullptr;
    }
    // Each failed round evicts one entry and tries again, whether the budget or the allocator
    // refused. With a limit of 100, 80 in use and 30 wanted, an evicted 20-byte entry brings the
    // sum to 90 and it fits. The loop ends in failure once both lists are empty.
    for (;;) {
        if (int64_t(g->maxSize) >= int64_t(g->currentSize) + size) {
            TwResEntry* e = static_cast<TwResEntry*>(twMalloc(sizeof(TwResEntry) + size_t(size)));
            if (e) {
                twLinkListAdd(g->usedEntries, &e->link);
                e->size          = size;
                e->owner         = owner;
                e->ownerRef      = ownerRef;
                e->destroyNotify = destroyNotify;
                g->currentSize += size;
                if (ownerRef) *ownerRef = e;
                return e;
            }
            _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        }
        TwResEntry* victim = oldest(g->freeEntries);
        if (!victim) {
            victim = oldest(g->usedEntries);
            // Counts bytes evicted although they were used since the last purge.
            if (victim) g->reusageSize += victim->size;
        }
        if (!victim) {
            if (ownerRef) *ownerRef = nullptr;
            _twErrorRecord(kTwIdCore, kTwErrArenaFull);
            return nullptr;
        }
        TwResourcesFreeResEntry(victim);
    }
}

TwResEntry* TwResourcesUseResEntry(TwResEntry* entry)
{
    // Unlinking needs no list, so this works whichever of the two lists holds the entry.
    twLLLinkRemove(&entry->link);
    twLinkListAdd(res()->usedEntries, &entry->link);
    return entry;
}

int32_t TwResourcesFreeResEntry(TwResEntry* entry)
{
    // Runs while the entry is still linked and its owner's reference still set; the callback must
    // not free this entry itself.
    if (entry->destroyNotify) entry->destroyNotify(entry);
    twLLLinkRemove(&entry->link);
    if (entry->ownerRef) *entry->ownerRef = nullptr;
    res()->currentSize -= entry->size;
    twFree(entry);
    return 1;
}

int32_t TwResourcesSetArenaSize(int32_t size)
{
    ResGlobals* g = res();
    g->maxSize    = size;
    // Shrinking evicts until the contents fit. A negative size can never be met, so it empties
    // both lists and returns 0.
    while (g->currentSize > g->maxSize) {
        TwResEntry* victim = oldest(g->freeEntries);
        if (!victim) victim = oldest(g->usedEntries);
        if (!victim) return 0;
        TwResourcesFreeResEntry(victim);
    }
    return 1;
}

void _twResourcesPurge()
{
    ResGlobals* g = res();
    TwLinkList* used = g->usedEntries;
    TwLinkList* old  = g->freeEntries;
    // the old free entries go behind the ones used in the last frame
    if (!twLinkListEmpty(old)) {
        TwLLLink* first = old->link.next;
        TwLLLink* last  = old->link.prev;
        first->prev          = used->link.prev;
        used->link.prev->next = first;
        last->next           = &used->link;
        used->link.prev      = last;
        twLinkListInit(old);
    }
    // The merged list becomes the free one and the emptied list collects the next round's used
    // entries.
    g->freeEntries = used;
    g->usedEntries = old;
    g->reusageSize = 0;
}

int32_t _twResourcesPluginAttach()
{
    return TwEngineRegisterPlugin(sizeof(ResGlobals), 0x40B, resOpen, resClose);
}
