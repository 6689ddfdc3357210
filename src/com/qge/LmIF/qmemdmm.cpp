/*
 * Hands out movable memory blocks from one arena, with blocks growing up from the base and a table
 * of handle slots growing down from the top. Free blocks carry their own header and form a list in
 * address order, which lets qmemdmmFree merge neighbours and qmemdmmOptimize slide used blocks
 * down. Allocation picks the first free block that fits, and qmemdmmCarveBlock then finds a handle
 * and splits the block. Callers hold handles and get addresses by locking; a held lock stops
 * compaction. qmemdmmInit has to run first.
 */
#include "com/qge/LmIF/qmemdmm.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"

QDmmState gQmemdmm;

namespace {
constexpr uint32_t kSlot = sizeof(QDmmSlot);
constexpr uint32_t kMin  = sizeof(QDmmFreeBlock);

[[noreturn]] void fail(const char* message)
{
    gQdebugPrint("%s", message);
    QGE_FAIL(message);
    __builtin_unreachable();
}

// The table lies between lowestSlot and top, so its size gives the count: 72 bytes are 3 slots,
// handles 1 to 3. Freed slots are included.
uint32_t slotCount() { return uint32_t(gQmemdmm.top - gQmemdmm.lowestSlot) / kSlot; }

QDmmSlot* slotOf(QDmmHandle h) { return reinterpret_cast<QDmmSlot*>(gQmemdmm.top - size_t(h) * kSlot); }

// The slot of a handle in use, or null.
QDmmSlot* liveSlot(QDmmHandle h)
{
    // The range test comes before the slot is touched, since a larger number would point below the
    // table into block memory.
    if (!gQmemdmm.initialised || h == 0 || h > slotCount())
        return nullptr;
    QDmmSlot* s = slotOf(h);
    return s->inUse == 1 ? s : nullptr;
}

QDmmFreeBlock* lastFree()
{
    QDmmFreeBlock* f = gQmemdmm.freeList;
    while (f && f->next)
        f = f->next;
    return f;
}

uint8_t* at(QDmmFreeBlock* f) { return reinterpret_cast<uint8_t*>(f); }
}  // namespace

int qmemdmmInit(uint32_t size)
{
    if (gQmemdmm.initialised)
        fail("QMEMDMM: Error - DMM already initialized\n");
    // Rounded up to 8 in 64 bits, so a size near the 32-bit limit cannot wrap to a small one. The
    // minimum of 48 bytes leaves room for one free header and one handle slot.
    const uint64_t rounded = (uint64_t(size) + 7) & ~uint64_t(7);
    // asked first: the static heap's own refusal would name another failure
    if (rounded < 2 * kMin || rounded > 0x7FFFFFF8u || !qmemStaticFits(uint32_t(rounded)))
        fail("QMEMDMM: Failed to initialize DMM\n");
    // Taken before the arena is allocated, because qmemdmmShutdown passes it to qmemStaticRelease.
    void*    mark = qmemStaticMark();
    uint8_t* base = static_cast<uint8_t*>(qmemStaticAlloc(uint32_t(rounded)));
    std::memset(base, 0, rounded);
    gQmemdmm            = {};
    gQmemdmm.staticMark = mark;
    gQmemdmm.size       = uint32_t(rounded);
    gQmemdmm.base       = base;
    gQmemdmm.top        = base + rounded;
    gQmemdmm.lowestSlot = gQmemdmm.top;
    gQmemdmm.highWater  = base;
    QDmmFreeBlock* f    = reinterpret_cast<QDmmFreeBlock*>(base);
    f->previous = f->next = nullptr;
    // The last 24 bytes are held back for the next handle slot. qmemdmmFindFreeHandle relies on
    // this gap: the bordering free block ends exactly one slot below lowestSlot.
    f->size               = uint32_t(rounded) - kMin;
    gQmemdmm.freeList     = f;
    gQmemdmm.initialised  = 1;
    return 0;
}

void qmemdmmShutdown()
{
    if (!gQmemdmm.initialised)
        fail("QMEMDMM: DMM Shutdown without being initialized\n");
    qmemStaticRelease(gQmemdmm.staticMark);
    gQmemdmm = {};
}

QDmmHandle qmemdmmFindFreeHandle()
{
    gQmemdmm.slotJustAdded = 0;
    const uint32_t n       = slotCount();
    // Reuses the lowest free number before the table grows.
    for (QDmmHandle h = 1; h <= n; ++h)
        if (slotOf(h)->inUse != 1)
            return h;
    // The table grows into the top of the free block that borders it (one
    // with a block above it would lose those bytes, and compaction its way).
    QDmmFreeBlock* f         = lastFree();
    uint8_t*       newLowest = gQmemdmm.lowestSlot - kSlot;
    if (!f || gQmemdmm.highWater >= newLowest || f->size <= kSlot)
        return 0;
    if (at(f) + f->size != gQmemdmm.lowestSlot - kSlot)
        return 0;
    // Block end and table bottom both move down by 24, so the one-slot gap between them is kept.
    f->size -= kSlot;
    gQmemdmm.lowestSlot = newLowest;
    std::memset(newLowest, 0, kSlot);
    gQmemdmm.slotJustAdded = 1;
    return n + 1;
}

QDmmHandle qmemdmmCarveBlock(QDmmFreeBlock* b, uint32_t a)
{
    // The handle comes first because a new slot may shrink b itself; the room is therefore tested
    // afterwards.
    const QDmmHandle h = qmemdmmFindFreeHandle();
    if (!h) {
        QGE_FAIL("QMEM: Out of DMM handles");
        return 0;
    }
    if (at(b) + a + kSlot > gQmemdmm.lowestSlot) {
        if (gQmemdmm.slotJustAdded) {
            // Undoes the growth made for this handle, so a refused carve leaves the table and the
            // free block as they were.
            lastFree()->size += kSlot;
            gQmemdmm.lowestSlot += kSlot;
            gQmemdmm.slotJustAdded = 0;
        }
        return 0;
    }
    QDmmSlot* s  = slotOf(h);
    s->inUse     = 1;
    s->lockCount = 0;
    s->zero      = 0;
    s->block     = at(b);
    s->size      = a;
    if (gQmemdmm.highWater < at(b) + a)
        gQmemdmm.highWater = at(b) + a;
    // A remainder under 24 bytes could not hold a free header, so the whole block is given out.
    // Asking for 40 of a 56-byte block records a size of 56; with 40 recorded, the other 16 would
    // be lost and compaction would look for the next block at the wrong address.
    if (b->size < a + kMin) {
        s->size = b->size;
        if (b->previous)
            b->previous->next = b->next;
        else
            gQmemdmm.freeList = b->next;
        if (b->next)
            b->next->previous = b->previous;
    } else {
        // The remainder takes over b's place in the list, which keeps address order without a
        // search.
        QDmmFreeBlock* rest = reinterpret_cast<QDmmFreeBlock*>(at(b) + a);
        rest->previous      = b->previous;
        rest->next          = b->next;
        rest->size          = b->size - a;
        if (rest->previous)
            rest->previous->next = rest;
        else
            gQmemdmm.freeList = rest;
        if (rest->next)
            rest->next->previous = rest;
    }
    // Clears the old header too, so it must follow the last read of b.
    std::memset(s->block, 0, s->size);
    return h;
}

QDmmHandle qmemdmmAlloc(uint32_t n)
{
    if (!gQmemdmm.initialised)
        QGE_FAIL("QMEMDMM: DMM used without being initialized\n");
    if (n == 0)
        fail("QMEMDMM: DMM allocation size = 0\n");
    if (!gQmemdmm.freeList)
        QGE_FAIL("QMEM: Out of RAM");
    // Rounds to a multiple of 8 and at least 24, so a freed block can hold its header: 10 becomes
    // 24 and 100 becomes 104. The 64-bit sum keeps a huge request from wrapping to a small one.
    const uint64_t a = n <= kMin ? kMin : (uint64_t(n) + 7) & ~uint64_t(7);
    // A carve refused because the new handle slot took the room answers 0,
    // quietly: the caller's lock of it is the fatal error.
    for (QDmmFreeBlock* f = gQmemdmm.freeList; f; f = f->next)
        if (f->size >= a)
            return qmemdmmCarveBlock(f, uint32_t(a));
    QGE_FAIL("QMEMDMM: DMM failed to allocate");
    return 0;
}

void qmemdmmFree(QDmmHandle h)
{
    QDmmSlot* s = liveSlot(h);
    if (!s) {
        gQdebugPrint("QMEMDMM: invalid handle passed to qmemDMMDealloc\n");
        return;
    }
    if (s->lockCount)
        QGE_FAIL("Locked");
    s->inUse         = 0;
    uint8_t* block   = s->block;
    uint32_t size    = s->size;
    std::memset(block, 0, size);
    QDmmFreeBlock* f = reinterpret_cast<QDmmFreeBlock*>(block);
    f->size          = size;
    QDmmFreeBlock* before = nullptr;
    QDmmFreeBlock* after  = gQmemdmm.freeList;
    // Finds the neighbours by address; merging and compaction both depend on this order.
    while (after && at(after) < block) {
        before = after;
        after  = after->next;
    }
    f->previous = before;
    f->next     = after;
    if (before)
        before->next = f;
    else
        gQmemdmm.freeList = f;
    if (after)
        after->previous = f;
    // The upper neighbour is merged first, so the lower merge below can absorb both in one step.
    // Absorbed headers are zeroed.
    if (after && block + f->size == at(after)) {
        f->size += after->size;
        f->next = after->next;
        if (f->next)
            f->next->previous = f;
        std::memset(after, 0, kMin);
    }
    if (before && at(before) + before->size == block) {
        before->size += f->size;
        before->next = f->next;
        if (before->next)
            before->next->previous = before;
        std::memset(f, 0, kMin);
    }
    gQmemdmm.highWater = at(lastFree());
}

void* qmemdmmLock(QDmmHandle h)
{
    if (h == 0)
        QGE_FAIL("QMEMDMM: Trying to lock handle 0\n");
    QDmmSlot* s = liveSlot(h);
    if (!s || s->lockCount == 0xFF)
        return nullptr;
    // The slot's count and the arena's total move together; qmemdmmOptimize looks only at the
    // total.
    ++s->lockCount;
    ++gQmemdmm.lockCount;
    return s->block;
}

void qmemdmmUnlock(QDmmHandle h)
{
    if (h == 0)
        QGE_FAIL("QMEMDMM: Trying to unlock handle 0\n");
    QDmmSlot* s = liveSlot(h);
    // Ignoring a surplus unlock keeps both counters from wrapping below zero.
    if (!s || s->lockCount == 0)
        return;
    --s->lockCount;
    --gQmemdmm.lockCount;
}

QDmmHandle qmemdmmFindHandle(const void* block)
{
    const uint32_t n = gQmemdmm.initialised ? slotCount() : 0;
    for (QDmmHandle h = 1; h <= n; ++h) {
        const QDmmSlot* s = slotOf(h);
        if (s->inUse == 1 && s->block == block)
            return h;
    }
    return 0;
}

int qmemdmmOptimize()
{
    if (gQmemdmm.lockCount > 0)
        return 1;
    QDmmFreeBlock* f = gQmemdmm.freeList;
    if (!f || !f->next)
        return 0;
    // Read now because moving a block down overwrites the header of the hole.
    uint32_t a = f->size;
    while (f->next) {
        QDmmFreeBlock*   next = f->next;
        // Adjacent free blocks are merged when freed, so a used block must start right above the
        // hole.
        uint8_t*         u    = at(f) + a;
        const QDmmHandle h    = qmemdmmFindHandle(u);
        if (!h) {
            fail("QMEMDMM: DMM optimize found unrecognized pointer, memory corruption likely\n");
            return 1;
        }
        QDmmSlot*      s = slotOf(h);
        const uint32_t c = s->size;
        std::memmove(at(f), u, c);  // ascending: the ranges overlap when the hole is smaller
        s->block          = at(f);
        QDmmFreeBlock* nf = reinterpret_cast<QDmmFreeBlock*>(at(f) + c);
        nf->previous      = nullptr;
        nf->next          = next;
        nf->size          = a;
        next->previous    = nf;
        gQmemdmm.freeList = nf;
        // With a 32-byte hole at 0, a 48-byte block at 32 and a 160-byte free block at 80, the
        // block moves to 0 and the hole to 48. It then ends at 80 and joins its neighbour as 192
        // bytes.
        if (at(nf) + a == at(next)) {
            nf->size += next->size;
            nf->next = next->next;
            if (nf->next)
                nf->next->previous = nf;
            std::memset(next, 0, kMin);
        }
        f = nf;
        a = f->size;
    }
    f->next            = nullptr;
    gQmemdmm.highWater = at(f);
    return 0;
}

void qmemdmmComputeStats() {}
