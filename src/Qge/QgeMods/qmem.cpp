/*
 * Hands out engine memory in several forms. Heap blocks come from the replaceable gTw functions
 * and carry an 8-byte header whose tag tells qmemFree and qmemResize where a block belongs. The
 * static arena is itself one heap block, filled upwards and wound back by marks, and the free
 * lists cut their elements out of heap blocks too. The region pool stands apart: it works on
 * memory supplied by its caller, with its own 16-byte headers. qmemInitialize clears the arena
 * state, so qmemStaticInit has to come after it.
 */
#include "Qge/QgeMods/qmem.h"

#include <cstdlib>
#include <cstring>

#include "Qge/qgeassert.h"

// These three belong together: a block obtained from one allocator can't be resized or released by
// another.
void* (*gTwMalloc)(size_t size)              = std::malloc;
void (*gTwFree)(void* block)                 = std::free;
void* (*gTwRealloc)(void* block, size_t size) = std::realloc;

QmemFreeList gQmemFreeLists[kQmemFreeLists];
uint32_t     gQmemFreeListInUse[kQmemFreeLists];

namespace {
// The second header word packs two facts: the top two bits are the tag, the low 30 the payload
// size rounded to 8. A 13-byte heap request is stored as 0x80000010.
constexpr uint32_t kSizeMask  = 0x3FFFFFFFu;
constexpr uint32_t kTagMask   = 0xC0000000u;
constexpr uint32_t kTagHeap   = 0x80000000u;
constexpr uint32_t kTagStatic = 0;

struct QmemState {
    uint32_t initialised;
    uint8_t* staticBase;
    QmemPool* pool;  // heap requests would go here; nothing sets it in this program
    // Next unused byte of the arena; null until qmemStaticInit, which is how qmemStaticFits knows
    // there is no arena yet.
    uint8_t* staticTop;
    uint8_t* lastStatic;  // payload of the most recent static block
    uint8_t* staticEnd;
};

struct QmemHooks {
    void* (*alloc)(uint32_t size);
    void (*free)(void* payload);
    uint32_t installed;
};

QmemState gQmem;
QmemHooks gQmemHooks;

// Sizes above this round up past 32 bits and would wrap to an empty block.
constexpr uint32_t kMaxRequest = 0xFFFFFFF8u;

uint32_t size8(uint32_t size) { return (size + 7u) & ~7u; }

uint32_t* header(void* payload) { return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(payload) - 8); }

uintptr_t round8(uintptr_t v) { return (v + 7u) & ~uintptr_t(7); }

// Chains a block's elements in address order into the free chain.
void carveBlock(QmemFreeList* list, uint32_t count)
{
    // An element is its payload plus the 16-byte node in front, and the 8 bytes at the block's
    // start hold the link to the older block. For 32 elements of 40 bytes that is 56 * 32 + 8 =
    // 1800.
    const size_t stride = size_t(list->elementSize) + 16;
    uint8_t*     block  = static_cast<uint8_t*>(qmemAlloc(uint32_t(stride * count + 8)));
    *reinterpret_cast<void**>(block) = list->blockChain;
    list->blockChain                 = block;
    uint8_t* first = block + 8;
    for (uint32_t i = 0; i < count; i++) {
        QmemFreeNode* node = reinterpret_cast<QmemFreeNode*>(first + stride * i);
        node->next         = i + 1 < count ? reinterpret_cast<QmemFreeNode*>(first + stride * (i + 1)) : nullptr;
        node->previous     = nullptr;
    }
    // Replaces the chain and the count instead of adding to them, so a list may be carved only
    // when it has no free element left.
    list->freeChain = reinterpret_cast<QmemFreeNode*>(first);
    list->freeCount = count;
}

// Bit 0 of previous is the free flag and must be masked off before the value is an address; this
// relies on blocks starting at even addresses.
QmemPoolBlock* poolPrev(const QmemPoolBlock* b) { return reinterpret_cast<QmemPoolBlock*>(b->previous & ~uintptr_t(1)); }
bool           poolIsFree(const QmemPoolBlock* b) { return b->previous & 1; }
// Pool blocks store no size: the payload runs up to the next header, or to the pool's end for the
// last block.
size_t poolCapacity(const QmemPool* pool, const QmemPoolBlock* b)
{
    const uint8_t* next = b->next ? reinterpret_cast<const uint8_t*>(b->next) : pool->end;
    return size_t(next - reinterpret_cast<const uint8_t*>(b)) - 16;
}
void poolSetPrev(QmemPoolBlock* b, QmemPoolBlock* prev)
{
    b->previous = reinterpret_cast<uintptr_t>(prev) | (b->previous & 1);
}
}  // namespace

int qmemInstallHooks()
{
    QGE_ASSERT(!gQmemHooks.installed, "Memory pool system has been previously initialized.");
    gQmemHooks.alloc     = qmemAllocHook;
    gQmemHooks.free      = qmemFree;
    gQmemHooks.installed = 1;
    return 1;
}

int qmemInitialize()
{
    QGE_ASSERT(!gQmem.initialised, "Already initialized");
    qmemInstallHooks();
    // The hooks live outside this struct, so the reset leaves them installed.
    gQmem             = QmemState{};
    gQmem.initialised = 1;
    return 1;
}

// A size of zero still yields a block with its own header, which qmemFree can release.
void* qmemAlloc(uint32_t size)
{
    if (size > kMaxRequest) {
        QGE_FAIL("Memory allocation failed");
        return nullptr;
    }
    const uint32_t s8    = size8(size);
    uint8_t*       block = static_cast<uint8_t*>(gTwMalloc(size_t(s8) + 8));
    if (!block) {
        QGE_FAIL("Memory allocation failed");
        return nullptr;
    }
    uint32_t* h = reinterpret_cast<uint32_t*>(block);
    h[1]        = (s8 & kSizeMask) | kTagHeap;
    return block + 8;
}

void* qmemAllocHook(uint32_t size) { return qmemAlloc(size); }

void qmemFree(void* payload)
{
    // static blocks go back with the arena's marks, never to the heap
    if (!payload || (header(payload)[1] & kTagMask) != kTagHeap)
        return;
    gTwFree(header(payload));
}

// The header is read to find the block's kind, so payload must be a live block and not null. A
// heap block may move, while a static block keeps its address.
void* qmemResize(void* payload, uint32_t size)
{
    if (size == 0) {
        QGE_FAIL("Use qmemFree to resize block to 0");
        return nullptr;
    }
    if (size > kMaxRequest) {
        QGE_FAIL("Cant resize");
        return nullptr;
    }
    const uint32_t s8  = size8(size);
    const uint32_t tag = header(payload)[1] & kTagMask;
    if (tag == kTagHeap) {
        if (gQmem.pool) {
            QGE_FAIL("Cannot resize memory when allocations are re-directed to a pool.");
            return nullptr;
        }
        // realloc leaves the old block alive when it fails, so the caller still owns payload after
        // a null result.
        uint32_t* h = static_cast<uint32_t*>(gTwRealloc(header(payload), size_t(s8) + 8));
        if (!h) {
            QGE_FAIL("Cant resize");
            return nullptr;
        }
        h[1] = (h[1] & kTagMask) | s8;
        return reinterpret_cast<uint8_t*>(h) + 8;
    }
    if (tag == kTagStatic) {
        // Arena blocks lie back to back, so only the newest has room to grow. After a release
        // there is no newest block until the next qmemStaticAlloc.
        if (static_cast<uint8_t*>(payload) != gQmem.lastStatic || !gQmem.lastStatic) {
            QGE_FAIL("Can only resize last allocated block");
            return nullptr;
        }
        uint8_t* top = reinterpret_cast<uint8_t*>(round8(reinterpret_cast<uintptr_t>(payload) + s8 + 8));
        if (top >= gQmem.staticEnd) {
            QGE_FAIL("Cant resize");
            return nullptr;
        }
        gQmem.staticTop   = top;
        header(payload)[1] = s8;
        return payload;
    }
    QGE_FAIL("Unknown pool");
    return nullptr;
}

void qmemNop() {}

void qmemPoolInit(QmemPool* pool, void* region, size_t size)
{
    pool->first           = static_cast<QmemPoolBlock*>(region);
    pool->end             = static_cast<uint8_t*>(region) + size;
    pool->first->next     = nullptr;
    // A null predecessor with the free bit set.
    pool->first->previous = 1;
}

// Picks the smallest free block that fits, stopping early at an exact match. When none fits it
// returns null without raising a failure.
void* qmemPoolAlloc(QmemPool* pool, uint32_t size)
{
    if (size > kMaxRequest)
        return nullptr;
    uint32_t request = size8(size);
    if (request < 32)
        request = 32;
    const size_t   need = size_t(request) + 16;
    QmemPoolBlock* best = nullptr;
    size_t         bestCap = 0;
    for (QmemPoolBlock* b = pool->first; b; b = b->next) {
        if (!poolIsFree(b))
            continue;
        const size_t cap = poolCapacity(pool, b);
        if (cap < need || (best && cap >= bestCap))
            continue;
        best    = b;
        bestCap = cap;
        if (cap == need)
            break;
    }
    if (!best)
        return nullptr;
    // The tail becomes a block of its own only if it keeps at least 40 bytes of payload. A 20-byte
    // request is raised to 32, so need is 48: a capacity of 88 is split and leaves 40 free, while
    // one of 80 is handed out whole.
    if (bestCap >= need + 40) {
        QmemPoolBlock* split = reinterpret_cast<QmemPoolBlock*>(reinterpret_cast<uint8_t*>(best) + 16 + request);
        split->next          = best->next;
        split->previous      = reinterpret_cast<uintptr_t>(best) | 1;
        // The follower must point back to the new block, or a later free would merge with the
        // wrong neighbour.
        if (best->next)
            poolSetPrev(best->next, split);
        best->next = split;
    }
    best->previous &= ~uintptr_t(1);
    return reinterpret_cast<uint8_t*>(best) + 16;
}

void qmemPoolFree(QmemPool* pool, void* payload)
{
    uint8_t* p = static_cast<uint8_t*>(payload);
    if (p < reinterpret_cast<uint8_t*>(pool->first) + 16 || p >= pool->end) {
        QGE_FAIL("Memory being released is not from this pool.");
        return;
    }
    QmemPoolBlock* b = reinterpret_cast<QmemPoolBlock*>(p - 16);
    if (poolIsFree(b)) {
        QGE_FAIL("qmemPoolFree(): Memory has been previously freed.");
        return;
    }
    b->previous |= 1;
    if (b->next && poolIsFree(b->next)) {
        b->next = b->next->next;
        if (b->next)
            poolSetPrev(b->next, b);
    }
    // A free predecessor swallows b together with what b has just absorbed, so b's header stops
    // being a block.
    QmemPoolBlock* prev = poolPrev(b);
    if (prev && poolIsFree(prev)) {
        prev->next = b->next;
        if (b->next)
            poolSetPrev(b->next, prev);
    }
}

int qmemStaticInit(uint32_t size)
{
    uint8_t* base = static_cast<uint8_t*>(qmemAlloc(size));
    if (!base) {
        QGE_FAIL("Could not initialize static memory manager");
        return 0;
    }
    gQmem.staticBase = base;
    gQmem.staticTop  = base;
    gQmem.staticEnd  = base + size;
    gQmem.lastStatic = nullptr;
    return 1;
}

int qmemStaticFits(uint32_t size)
{
    const uint8_t* top = gQmem.staticTop;
    // The header needs room as well: 20 bytes take 24 + 8 = 32. The limit is tested before size8
    // could wrap.
    return top && size <= kMaxRequest && size_t(gQmem.staticEnd - top) >= size_t(size8(size)) + 8;
}

void* qmemStaticAlloc(uint32_t size)
{
    if (!qmemStaticFits(size)) {
        QGE_FAIL("Memory allocation failed - Out of RAM");
        return nullptr;
    }
    const uint32_t s8  = size8(size);
    uint8_t*       old = gQmem.staticTop;
    uint32_t* h      = reinterpret_cast<uint32_t*>(old);
    h[0]             = 0;
    h[1]             = s8 | kTagStatic;
    gQmem.lastStatic = old + 8;
    gQmem.staticTop  = old + 8 + s8;
    return old + 8;
}

void* qmemStaticMark() { return gQmem.staticTop; }

// Gives back what was allocated since the mark in one step. A mark at or above the current top
// moves nothing.
void qmemStaticRelease(void* mark)
{
    uint8_t* m = static_cast<uint8_t*>(mark);
    if (m < gQmem.staticTop)
        gQmem.staticTop = reinterpret_cast<uint8_t*>(round8(reinterpret_cast<uintptr_t>(m)));
    gQmem.lastStatic = nullptr;
}

// Takes the first unused slot of the fixed table and carves its first block at once. Counts below
// 32 are raised to 32, and each time the list runs dry the next block doubles: 32, 64, 128.
QmemFreeList* qmemFreeListCreate(uint32_t elementSize, uint32_t count, void (*destructor)(void* payload))
{
    int index = 0;
    while (index < kQmemFreeLists && gQmemFreeListInUse[index])
        index++;
    if (index == kQmemFreeLists) {
        QGE_FAIL("Free list pool has been exhausted.");
        return nullptr;
    }
    gQmemFreeListInUse[index] = 1;
    QmemFreeList* list        = &gQmemFreeLists[index];
    *list                     = QmemFreeList{};
    list->elementSize         = size8(elementSize);
    list->blockCount          = count < 32 ? 32 : count;
    list->destructor          = destructor;
    carveBlock(list, list->blockCount);
    return list;
}

// Growth adds a block beside the old ones, so payloads already handed out keep their addresses.
// The payload is not cleared; a reused element still holds its old bytes.
void* qmemFreeListAlloc(QmemFreeList* list)
{
    if (!list->freeChain) {
        if (list->freeCount) {
            QGE_FAIL("Free list should be empty, but free blocks still exist.");
            return nullptr;
        }
        list->blockCount *= 2;
        carveBlock(list, list->blockCount);
    }
    QmemFreeNode* node = list->freeChain;
    list->freeChain    = node->next;
    // Going in at the head keeps the chain newest first, and a walk already under way doesn't meet
    // the new element.
    node->next         = list->usedChain;
    node->previous     = nullptr;
    if (list->usedChain)
        list->usedChain->previous = node;
    list->usedChain = node;
    list->usedCount++;
    list->freeCount--;
    return qmemFreeNodePayload(node);
}

void qmemFreeListFree(QmemFreeList* list, void* payload)
{
    QmemFreeNode* node = qmemFreeNodeFromPayload(payload);
    QmemFreeNode* n    = list->usedChain;
    // The search costs time in proportion to the used elements, but it catches a foreign pointer
    // or a second free before any link changes.
    while (n && n != node)
        n = n->next;
    if (!n) {
        QGE_FAIL("Invalid block released from free list.");
        return;
    }
    if (node == list->usedChain && node->previous) {
        QGE_FAIL("Free list is corrupt: Head of used block list is not the sentinel.");
        return;
    }
    if (node->previous)
        node->previous->next = node->next;
    else
        list->usedChain = node->next;
    if (node->next)
        node->next->previous = node->previous;
    node->previous  = nullptr;
    node->next      = list->freeChain;
    list->freeChain = node;
    list->usedCount--;
    list->freeCount++;
}

int qmemFreeListForEach(QmemFreeList* list, void (*fn)(void* payload, void* user), void* user)
{
    for (QmemFreeNode* n = list->usedChain; n;) {
        // Read early because fn may free the element it is given, which redirects n->next into the
        // free chain. The following element has to stay in use.
        QmemFreeNode* next = n->next;
        fn(qmemFreeNodePayload(n), user);
        n = next;
    }
    return 1;
}

int qmemFreeListDestroy(QmemFreeList* list)
{
    const uintptr_t at    = reinterpret_cast<uintptr_t>(list);
    const uintptr_t first = reinterpret_cast<uintptr_t>(gQmemFreeLists);
    if (at < first || at >= first + sizeof gQmemFreeLists || (at - first) % sizeof(QmemFreeList)) {
        QGE_FAIL("An invalid free list was destroyed.");
        return 0;
    }
    // A destructor may free its own element through qmemFreeListFree, so the chains must still be
    // whole here; the storage goes afterwards.
    if (list->destructor)
        for (QmemFreeNode* n = list->usedChain; n;) {
            QmemFreeNode* next = n->next;
            list->destructor(qmemFreeNodePayload(n));
            n = next;
        }
    for (void* b = list->blockChain; b;) {
        // The link sits inside the block and is gone once the block is freed.
        void* older = *static_cast<void**>(b);
        qmemFree(b);
        b = older;
    }
    *list                                                  = QmemFreeList{};
    gQmemFreeListInUse[(at - first) / sizeof(QmemFreeList)] = 0;
    return 1;
}
