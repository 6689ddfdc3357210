/*
 * Checks a memory manager that hands out handles to movable blocks inside one arena taken from the
 * static heap. Blocks are laid from the base up while a table of 24-byte slots grows down from the
 * top, and a gap of 24 bytes is kept between the two. The tests call the manager, then read its
 * global state directly to compare sizes, addresses and the free list with sums worked by hand. A
 * handle has to be locked to get an address and unlocked before it is freed or its block can slide
 * down. Fatal errors run as death tests in a child process, so the parent's arena carries on
 * unchanged after them.
 */
#include "com/qge/LmIF/qmemdmm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "support/debugprint.h"

namespace {
using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

// The manager's state is global, so every test starts from a fresh static heap and has to leave no
// arena behind for the next one.
class QmemdmmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qmemStaticInit(0x200000), 1);
        // Taken before any arena exists, so an equal mark after shutdown proves that the arena's
        // bytes were given back.
        mark_ = qmemStaticMark();
    }
    void TearDown() override
    {
        // A second shutdown is a fatal error, and one test shuts the arena down itself, hence the
        // check.
        if (gQmemdmm.initialised)
            qmemdmmShutdown();
    }
    void* mark_ = nullptr;
};

// Handles count from 1 and slots lie downward from the top: handle 1 is at top - 24, handle 2 at
// top - 48. Handle 0 would give the top itself, which is no slot.
const QDmmSlot* slot(QDmmHandle h) { return reinterpret_cast<const QDmmSlot*>(gQmemdmm.top - 24 * size_t(h)); }

// A free block's header lies in the block's own first bytes, so the node's address is also the
// block's start. The result keeps the order of the free list.
std::vector<std::pair<uint8_t*, uint32_t>> freeBlocks()
{
    std::vector<std::pair<uint8_t*, uint32_t>> out;
    for (QDmmFreeBlock* f = gQmemdmm.freeList; f; f = f->next)
        out.push_back({reinterpret_cast<uint8_t*>(f), f->size});
    return out;
}

TEST_F(QmemdmmTest, ArenaSizesAndSlotReuse)
{
    ASSERT_EQ(qmemdmmInit(4099), 0);
    // The arena size is rounded up to a multiple of 8: 4099 becomes 4104. No slot exists yet, but
    // the 24-byte gap is already missing from the free size.
    EXPECT_EQ(gQmemdmm.size, 4104u);
    EXPECT_EQ(gQmemdmm.lowestSlot, gQmemdmm.top);
    EXPECT_EQ(freeBlocks().size(), 1u);
    EXPECT_EQ(freeBlocks()[0].second, 4104u - 24);

    struct SizeCase { uint32_t asked, taken; };
    // Requests are rounded up to 8 bytes with a floor of 24, so 1 takes 24 and 25 takes 32.
    const SizeCase kSizes[] = {{1, 24}, {24, 24}, {25, 32}, {64, 64}};
    std::vector<QDmmHandle> hs;
    for (const SizeCase& c : kSizes) {
        const QDmmHandle h = qmemdmmAlloc(c.asked);
        hs.push_back(h);
        EXPECT_EQ(slot(h)->size, c.taken) << c.asked;
    }
    EXPECT_EQ(hs, (std::vector<QDmmHandle>{1, 2, 3, 4}));
    // Blocks follow each other from the base; the table took one slot per handle.
    uint8_t* p = gQmemdmm.base;
    for (size_t i = 0; i < hs.size(); ++i) {
        EXPECT_EQ(slot(hs[i])->block, p);
        p += slot(hs[i])->size;
    }
    EXPECT_EQ(gQmemdmm.lowestSlot, gQmemdmm.top - 4 * 24);
    // With numbers: 4104 - 24 for the gap - 96 for four slots - 144 for the blocks leaves 3840.
    EXPECT_EQ(freeBlocks()[0].second, 4104u - 24 - 4 * 24 - (24 + 24 + 32 + 64));

    // The lowest free handle is reused first, and its block is clean.
    void* b = qmemdmmLock(hs[2]);
    std::memset(b, 0xAB, 25);
    qmemdmmUnlock(hs[2]);
    qmemdmmFree(hs[2]);
    qmemdmmFree(hs[1]);
    // The two freed neighbours form a hole of 24 + 32 = 56 bytes. Handle 2 comes back before
    // handle 3 although it was freed last, so the order of freeing does not matter.
    EXPECT_EQ(qmemdmmAlloc(8), hs[1]);
    const QDmmHandle again = qmemdmmAlloc(30);
    EXPECT_EQ(again, hs[2]);
    const uint8_t* bytes = static_cast<const uint8_t*>(qmemdmmLock(again));
    // All 32 bytes are checked, not just the 30 asked for, since the rounding is cleared too.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    qmemdmmUnlock(again);
}

TEST_F(QmemdmmTest, FreeMergesNeighboursAndSmallRemaindersGoWhole)
{
    ASSERT_EQ(qmemdmmInit(4096), 0);
    // The third block stays in use to keep the hole made by the first two apart from the large
    // free block above it.
    const QDmmHandle a = qmemdmmAlloc(40), b = qmemdmmAlloc(40), c = qmemdmmAlloc(40);
    qmemdmmFree(b);
    qmemdmmFree(a);
    auto blocks = freeBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].first, gQmemdmm.base);
    EXPECT_EQ(blocks[0].second, 80u);
    // The high-water mark is the end of the topmost used block, here base + 120, which is where
    // the last free block begins.
    EXPECT_EQ(gQmemdmm.highWater, blocks[1].first);

    // A 56-byte request in the 80-byte hole would leave 24: carved. 64 would leave 16: whole.
    const QDmmHandle d = qmemdmmAlloc(56);
    EXPECT_EQ(slot(d)->size, 56u);
    qmemdmmFree(d);
    const QDmmHandle e = qmemdmmAlloc(64);
    EXPECT_EQ(slot(e)->block, gQmemdmm.base);
    // The slot records the 80 bytes really taken, so that freeing it later returns the 16 spare
    // bytes as well.
    EXPECT_EQ(slot(e)->size, 80u);
    EXPECT_EQ(freeBlocks().size(), 1u);
    qmemdmmFree(c);
    qmemdmmFree(e);
    blocks = freeBlocks();
    ASSERT_EQ(blocks.size(), 1u);  // everything merged back
    EXPECT_EQ(blocks[0].second, uint32_t(gQmemdmm.lowestSlot - gQmemdmm.base) - 24);
}

TEST_F(QmemdmmTest, LocksHoldBlocksAndOptimizeSlidesTheRestDown)
{
    ASSERT_EQ(qmemdmmInit(8192), 0);
    QDmmHandle h[5];
    for (int i = 0; i < 5; ++i) {
        // Sizes run 48, 56, 64, 72, 80, and each block gets its own byte pattern, so a block
        // copied to the wrong place or cut short shows up.
        h[i]       = qmemdmmAlloc(48 + 8 * i);
        uint8_t* p = static_cast<uint8_t*>(qmemdmmLock(h[i]));
        for (uint32_t k = 0; k < 48 + 8u * i; ++k)
            p[k] = uint8_t(i * 31 + k);
        qmemdmmUnlock(h[i]);
    }
    qmemdmmFree(h[0]);
    qmemdmmFree(h[2]);
    uint8_t* before = static_cast<uint8_t*>(qmemdmmLock(h[3]));
    // The result is 1 while a lock is held. The second lock below must then return the same
    // address, as the caller still holds the first pointer.
    EXPECT_EQ(qmemdmmOptimize(), 1);
    EXPECT_EQ(qmemdmmLock(h[3]), before);
    qmemdmmUnlock(h[3]);
    qmemdmmUnlock(h[3]);
    qmemdmmUnlock(h[3]);  // an extra unlock changes nothing
    EXPECT_EQ(gQmemdmm.lockCount, 0u);

    // With no lock left, blocks 1, 3 and 4 close up at offsets 0, 56 and 128, and the single free
    // block starts at 208.
    EXPECT_EQ(qmemdmmOptimize(), 0);
    EXPECT_EQ(freeBlocks().size(), 1u);
    uint8_t* expect = gQmemdmm.base;
    for (int i : {1, 3, 4}) {
        uint8_t* p = static_cast<uint8_t*>(qmemdmmLock(h[i]));
        EXPECT_EQ(p, expect) << i;
        for (uint32_t k = 0; k < 48 + 8u * i; ++k)
            ASSERT_EQ(p[k], uint8_t(i * 31 + k)) << i << " byte " << k;
        expect += 48 + 8 * i;
        qmemdmmUnlock(h[i]);
    }
    EXPECT_EQ(freeBlocks()[0].first, expect);
    EXPECT_EQ(gQmemdmm.highWater, expect);
    EXPECT_EQ(qmemdmmOptimize(), 0);  // a single free block: nothing to do
}

TEST_F(QmemdmmTest, LockCountNeverWraps)
{
    ASSERT_EQ(qmemdmmInit(4096), 0);
    const QDmmHandle a = qmemdmmAlloc(32);
    const QDmmHandle b = qmemdmmAlloc(32);
    // Opens a hole below the second block, so that it would slide to the base as soon as its locks
    // allow.
    qmemdmmFree(a);
    void* held = qmemdmmLock(b);
    // One lock is already held, and 254 more bring the count to 255.
    for (int i = 1; i < 255; ++i)
        ASSERT_EQ(qmemdmmLock(b), held);
    EXPECT_EQ(slot(b)->lockCount, 255);
    EXPECT_EQ(qmemdmmLock(b), nullptr);  // a 256th lock is refused, not counted from 0
    EXPECT_EQ(slot(b)->lockCount, 255);
    EXPECT_EQ(gQmemdmm.lockCount, 255u);
    EXPECT_EQ(qmemdmmOptimize(), 1);
    EXPECT_EQ(slot(b)->block, held);
    for (int i = 0; i < 254; ++i)
        qmemdmmUnlock(b);
    // One of the 255 locks is still held, and that is enough to pin the block.
    EXPECT_EQ(qmemdmmOptimize(), 1);
    qmemdmmUnlock(b);
    EXPECT_EQ(qmemdmmOptimize(), 0);
    EXPECT_EQ(slot(b)->block, gQmemdmm.base);
}

TEST_F(QmemdmmTest, FreedHandlesAndInvalidUse)
{
    ASSERT_EQ(qmemdmmInit(4096), 0);
    const QDmmHandle a = qmemdmmAlloc(16);
    qmemdmmFree(a);
    // A freed handle and one beyond the table both give null, whereas handle 0 is fatal further
    // down.
    EXPECT_EQ(qmemdmmLock(a), nullptr);
    EXPECT_EQ(qmemdmmLock(77), nullptr);
    qmemdmmUnlock(a);
    EXPECT_EQ(gQmemdmm.lockCount, 0u);
    {
        DebugPrintCapture log;
        // Freeing a handle that is not in use, 0 included, only prints a message and returns.
        // Freeing a locked one ends the program.
        qmemdmmFree(a);
        qmemdmmFree(0);
        EXPECT_EQ(log.text(), "QMEMDMM: invalid handle passed to qmemDMMDealloc\n"
                              "QMEMDMM: invalid handle passed to qmemDMMDealloc\n");
    }
    // The base now belongs to a free block, so no handle owns it until the next allocation lands
    // there.
    EXPECT_EQ(qmemdmmFindHandle(gQmemdmm.base), 0u);
    const QDmmHandle b = qmemdmmAlloc(16);
    EXPECT_EQ(qmemdmmFindHandle(gQmemdmm.base), b);

    qmemdmmLock(b);
    EXPECT_EXIT(qmemdmmFree(b), ExitedWithCode(3), "Locked");
    EXPECT_EXIT(qmemdmmLock(0), ExitedWithCode(3), "Trying to lock handle 0");
    EXPECT_EXIT(qmemdmmUnlock(0), ExitedWithCode(3), "Trying to unlock handle 0");
    EXPECT_EXIT(qmemdmmAlloc(0), ExitedWithCode(3), "DMM allocation size = 0");
    EXPECT_EXIT(qmemdmmAlloc(8192), ExitedWithCode(3), "DMM failed to allocate");
    EXPECT_EXIT(qmemdmmInit(4096), ExitedWithCode(3), "DMM already initialized");
    // The lock was taken in the parent and the failed free ran in a child, so the block is still
    // locked here.
    qmemdmmUnlock(b);
    qmemdmmShutdown();
    EXPECT_EQ(qmemStaticMark(), mark_);  // the arena went back to the static heap
    EXPECT_EXIT(qmemdmmShutdown(), ExitedWithCode(3), "DMM Shutdown without being initialized");
    EXPECT_EXIT(qmemdmmAlloc(8), ExitedWithCode(3), "DMM used without being initialized");
}

// The debug print where a dying child's output shows it.
void printToStderr(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The prefix lets the matchers tell the debug print from the fatal error text, which reaches
    // the same stream.
    fputs("debug print: ", stderr);
    vfprintf(stderr, format, args);
    va_end(args);
}

// An arena the static heap has no room for is the DMM's own failure, told in
// the debug print too; running out of handles is told by the fatal error alone.
TEST_F(QmemdmmTest, FatalErrorsAtInitAndOutOfHandles)
{
    // 0x300000 bytes exceed the static heap of 0x200000. The print hook is set inside the tested
    // statement, so it changes in the child alone.
    EXPECT_EXIT((gQdebugPrint = printToStderr, qmemdmmInit(0x300000)), ExitedWithCode(3),
                AllOf(HasSubstr("debug print: QMEMDMM: Failed to initialize DMM\n"),
                      HasSubstr("fatal error: QMEMDMM: Failed to initialize DMM"), Not(HasSubstr("Out of RAM"))));

    // The free block goes 4072, 4048 after the first slot, 4024 after its block, 4000 after the
    // second slot, and 24 after 3976 more.
    ASSERT_EQ(qmemdmmInit(4096), 0);
    ASSERT_EQ(qmemdmmAlloc(24), 1u);
    ASSERT_EQ(qmemdmmAlloc(3976), 2u);  // leaves a free block of 24: too small for a third slot
    EXPECT_EXIT((gQdebugPrint = printToStderr, qmemdmmAlloc(1)), ExitedWithCode(3),
                AllOf(HasSubstr("fatal error: QMEM: Out of DMM handles"), Not(HasSubstr("debug print:"))));
}

TEST_F(QmemdmmTest, ACarveRefusedForTheNewSlotGivesHandleZeroQuietly)
{
    // 512 bytes: one free block of 488 before the first slot, 464 after it.
    ASSERT_EQ(qmemdmmInit(512), 0);
    // The pointer stays valid through the refused carve, because the table takes its bytes from
    // the block's end and the header is at its start.
    QDmmFreeBlock* f = gQmemdmm.freeList;
    EXPECT_EQ(qmemdmmCarveBlock(f, 472), 0u);  // fits 488, not 464 once the slot is taken
    EXPECT_EQ(gQmemdmm.lowestSlot, gQmemdmm.top);  // the slot went back
    EXPECT_EQ(f->size, 488u);
    {
        DebugPrintCapture log;
        EXPECT_EQ(qmemdmmAlloc(472), 0u);
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(gQmemdmm.lowestSlot, gQmemdmm.top);
    EXPECT_EQ(f->size, 488u);
    EXPECT_EXIT(qmemdmmLock(qmemdmmAlloc(472)), ExitedWithCode(3), "Trying to lock handle 0");
    // Exactly what remains once the slot is taken: 488 - 24 = 464, so the free list is then empty.
    const QDmmHandle h = qmemdmmAlloc(464);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(slot(h)->size, 464u);
    EXPECT_EQ(slot(h)->block + 464 + 24, gQmemdmm.lowestSlot);
    EXPECT_EXIT(qmemdmmAlloc(8), ExitedWithCode(3), "QMEM: Out of RAM");
}

// With every slot in use the table takes 24 bytes from the free block at its
// foot when that block is larger than 24 bytes: 32 is enough.
TEST_F(QmemdmmTest, TheTableGrowsIntoABorderingBlockOfMoreThan24Bytes)
{
    ASSERT_EQ(qmemdmmInit(256), 0);  // 232 free, 208 once the first slot is taken
    const QDmmHandle a = qmemdmmAlloc(176);
    ASSERT_EQ(freeBlocks().size(), 1u);
    EXPECT_EQ(freeBlocks()[0].second, 32u);
    uint8_t* lowest = gQmemdmm.lowestSlot;
    // Growing the table cuts 24 bytes off the end of the free block, 32 down to 8, which may leave
    // it smaller than the smallest allocation.
    EXPECT_EQ(qmemdmmFindFreeHandle(), a + 1);
    EXPECT_EQ(gQmemdmm.lowestSlot, lowest - 24);
    EXPECT_EQ(freeBlocks()[0].second, 8u);
    EXPECT_EQ(gQmemdmm.slotJustAdded, 1u);
    // 8 bytes are no room for another slot
    reinterpret_cast<QDmmSlot*>(gQmemdmm.lowestSlot)->inUse = 1;
    // The new slot was marked in use by hand above, so this call finds no free slot and has to try
    // to grow the table again.
    EXPECT_EQ(qmemdmmFindFreeHandle(), 0u);
    EXPECT_EQ(gQmemdmm.lowestSlot, lowest - 24);
}

TEST_F(QmemdmmTest, TheTableGrowsOnlyIntoTheFreeBlockBesideIt)
{
    ASSERT_EQ(qmemdmmInit(256), 0);          // 232 free
    const QDmmHandle a = qmemdmmAlloc(64);   // slot 1, then 144 left above the block
    const QDmmHandle b = qmemdmmAlloc(104);  // slot 2 leaves 120: taken whole
    // 144 less 24 for the slot is 120, and 104 from that would leave 16, below the 24 a free block
    // needs.
    EXPECT_EQ(slot(b)->size, 120u);
    EXPECT_EQ(gQmemdmm.freeList, nullptr);
    EXPECT_EXIT(qmemdmmAlloc(8), ExitedWithCode(3), "QMEM: Out of RAM");
    qmemdmmFree(a);
    EXPECT_EQ(qmemdmmFindFreeHandle(), a);  // its slot is free again

    // Every slot in use: the only free block lies below b, away from the
    // table, so the table cannot take bytes from it.
    uint8_t*  lowest = gQmemdmm.lowestSlot;
    QDmmSlot* s      = reinterpret_cast<QDmmSlot*>(gQmemdmm.top - 24);
    s->inUse         = 1;
    EXPECT_EQ(qmemdmmFindFreeHandle(), 0u);
    EXPECT_EQ(gQmemdmm.lowestSlot, lowest);
    EXPECT_EQ(freeBlocks()[0].second, 64u);
    s->inUse = 0;
    EXPECT_EQ(qmemdmmOptimize(), 0);  // one hole: nothing to slide into
    // A single free block ends the compaction early even when it lies below a used block, so this
    // one stays at base + 64.
    EXPECT_EQ(slot(b)->block, gQmemdmm.base + 64);
    EXPECT_EQ(qmemdmmAlloc(8), a);
}

// A random run of allocations, frees, locks, unlocks, writes and compactions
// against a model: locked blocks never move and every block keeps its bytes.
TEST_F(QmemdmmTest, RandomSequencesKeepLockedBlocksAndContents)
{
    ASSERT_EQ(qmemdmmInit(0x40000), 0);
    // What the manager should hold for one handle: its bytes, the number of open locks, and the
    // address seen while locked, null when unlocked.
    struct Model {
        std::vector<uint8_t> bytes;
        int                  locks = 0;
        uint8_t*             held  = nullptr;
    };
    std::map<QDmmHandle, Model> live;
    // A fixed seed makes each run repeat the same sequence.
    std::mt19937                rng(1234);
    size_t                      used = 0;
    int                         optimized = 0;
    for (int step = 0; step < 20000; ++step) {
        const int op = int(rng() % 100);
        // The limits keep requests far below the arena's 0x40000 bytes, since running out is
        // fatal. Once one is reached, these draws fall through to the freeing branch below and the
        // load shrinks again.
        if (op < 30 && live.size() < 300 && used < 0x18000) {
            const uint32_t   n = 1 + rng() % 700;
            const QDmmHandle h = qmemdmmAlloc(n);
            ASSERT_NE(h, 0u);
            ASSERT_EQ(live.count(h), 0u) << "handle " << h << " handed out twice";
            const uint8_t* p = static_cast<const uint8_t*>(qmemdmmLock(h));
            for (uint32_t k = 0; k < n; ++k)
                ASSERT_EQ(p[k], 0);
            qmemdmmUnlock(h);
            live[h].bytes.assign(n, 0);
            used += n;
        } else if (live.empty()) {
            continue;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            const QDmmHandle h = it->first;
            Model&           m = it->second;
            if (op < 45) {
                // Freeing a locked block would end the program, so the step is dropped.
                if (m.locks) {
                    continue;
                }
                used -= m.bytes.size();
                qmemdmmFree(h);
                live.erase(it);
            } else if (op < 65) {
                uint8_t* p = static_cast<uint8_t*>(qmemdmmLock(h));
                ASSERT_NE(p, nullptr);
                if (m.held) {
                    ASSERT_EQ(p, m.held) << "a locked block moved";
                }
                m.held = p;
                ++m.locks;
                // Compared before the new writes, so any damage from compactions since the last
                // visit is caught here.
                ASSERT_EQ(std::memcmp(p, m.bytes.data(), m.bytes.size()), 0);
                for (size_t k = 0; k < m.bytes.size(); k += 1 + rng() % 13) {
                    m.bytes[k] = uint8_t(rng());
                    p[k]       = m.bytes[k];
                }
            } else if (op < 85) {
                if (m.locks) {
                    qmemdmmUnlock(h);
                    if (--m.locks == 0)
                        m.held = nullptr;
                }
            } else if (op < 90) {
                // Releases every lock at once. Otherwise some block would nearly always be locked
                // and full compactions would be rare.
                for (auto& [hh, mm] : live) {
                    for (; mm.locks; --mm.locks)
                        qmemdmmUnlock(hh);
                    mm.held = nullptr;
                }
            } else {
                bool anyLock = false;
                for (auto& [hh, mm] : live)
                    anyLock |= mm.locks > 0;
                const int r = qmemdmmOptimize();
                ASSERT_EQ(r, anyLock ? 1 : 0);
                optimized += r == 0;
            }
        }
        // The table and the blocks never meet; no two free blocks touch.
        uint8_t* previousEnd = nullptr;
        for (QDmmFreeBlock* f = gQmemdmm.freeList; f; f = f->next) {
            uint8_t* b = reinterpret_cast<uint8_t*>(f);
            // The list runs in address order, so a block starting where the previous one ended is
            // a pair that should have been merged.
            ASSERT_NE(b, previousEnd) << "adjacent free blocks";
            ASSERT_LE(b + f->size + 24, gQmemdmm.lowestSlot);
            previousEnd = b + f->size;
        }
    }
    // Guards against a run in which locks blocked almost every compaction and the checks proved
    // little.
    EXPECT_GT(optimized, 10);
    for (auto& [h, m] : live) {
        // Remaining locks must go first, as the final compaction returns 0 only with none held.
        while (m.locks) {
            qmemdmmUnlock(h);
            --m.locks;
        }
    }
    ASSERT_EQ(qmemdmmOptimize(), 0);
    EXPECT_LE(freeBlocks().size(), 1u);
    for (auto& [h, m] : live) {
        const uint8_t* p = static_cast<const uint8_t*>(qmemdmmLock(h));
        ASSERT_EQ(std::memcmp(p, m.bytes.data(), m.bytes.size()), 0) << "handle " << h;
        ASSERT_LE(p + slot(h)->size + 24, gQmemdmm.lowestSlot);
        qmemdmmUnlock(h);
    }
}

}  // namespace
