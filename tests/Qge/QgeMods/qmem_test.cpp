/*
 * Exercises four ways of handing out memory: free lists of equal-sized elements, a static arena
 * that grows and rewinds like a stack, a tagged heap and a best-fit pool. Most checks compare
 * returned addresses and the header words in front of payloads, so they pin the exact layout and
 * rounding as well as the behaviour. Free list descriptors and the static arena are global state,
 * which is why the arena tests set up their own arena and the descriptor test depends on earlier
 * lists having been destroyed. Misuse and impossible sizes end the program, so those cases sit in
 * a table whose rows each run in a child process.
 */
#include "Qge/QgeMods/qmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
using ::testing::ExitedWithCode;

// Integer addresses allow remainders, and distances between pointers that may not belong to one
// array, where plain pointer subtraction would be undefined.
uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Collects the payloads of the live elements in list order. The iterator yields nodes, so each one
// is converted to the pointer that the allocation returned before tests compare them.
std::vector<void*> walk(const QmemFreeList* list)
{
    std::vector<void*> out;
    for (QmemFreeNode* n = qmemFreeListFirst(list); n; n = qmemFreeNodeNext(n))
        out.push_back(qmemFreeNodePayload(n));
    return out;
}

TEST(QmemFreeList, BlocksStartAtThirtyTwoAndDouble)
{
    // Counts below 32 are raised to 32, so all three passes must produce the same layout.
    for (uint32_t count : {0u, 1u, 32u}) {
        QmemFreeList* list = qmemFreeListCreate(20, count, nullptr);  // stride 24 + 16
        EXPECT_EQ(list->elementSize, 24u);
        std::vector<void*> got;
        // 97 allocations fill the blocks of 32 and 64 and take one element from a third, which
        // forces two growths.
        for (int i = 0; i < 32 + 64 + 1; i++)
            got.push_back(qmemFreeListAlloc(list));
        // the first block's 32 elements lie one stride apart in address order
        for (int i = 1; i < 32; i++)
            EXPECT_EQ(addr(got[i]) - addr(got[i - 1]), 40u) << count << " " << i;
        // Index 32 is skipped because it opens the second block, which need not lie next to the
        // first.
        for (int i = 33; i < 96; i++)
            EXPECT_EQ(addr(got[i]) - addr(got[i - 1]), 40u) << count << " " << i;
        EXPECT_EQ(list->blockCount, 128u) << "32, then 64, then 128";
        // The three blocks hold 32 + 64 + 128 = 224 elements; 127 still free leaves the 97 in use.
        EXPECT_EQ(list->freeCount, 127u);
        EXPECT_EQ(qmemFreeListUsedCount(list), 97u);
        EXPECT_EQ(addr(got[0]) % 8, 0u);
        qmemFreeListDestroy(list);
    }
    // A count above 32 is kept as given, and the first block is already there before any
    // allocation.
    QmemFreeList* big = qmemFreeListCreate(8, 50, nullptr);
    EXPECT_EQ(big->blockCount, 50u);
    EXPECT_EQ(big->freeCount, 50u);
    qmemFreeListDestroy(big);
}

TEST(QmemFreeList, IteratesNewestFirstAndReusesFreedStorage)
{
    QmemFreeList* list = qmemFreeListCreate(16, 2, nullptr);
    void* a = qmemFreeListAlloc(list);
    void* b = qmemFreeListAlloc(list);
    void* c = qmemFreeListAlloc(list);
    EXPECT_EQ(walk(list), (std::vector<void*>{c, b, a}));
    qmemFreeListFree(list, b);
    EXPECT_EQ(walk(list), (std::vector<void*>{c, a}));
    void* again = qmemFreeListAlloc(list);
    // The element freed last is the first to be reused, but it returns at the head of the walk:
    // order follows allocation time, not address.
    EXPECT_EQ(again, b);
    EXPECT_EQ(walk(list), (std::vector<void*>{b, c, a}));
    // the head can go too, and the list stays walkable
    qmemFreeListFree(list, b);
    qmemFreeListFree(list, a);
    EXPECT_EQ(walk(list), (std::vector<void*>{c}));
    EXPECT_EQ(qmemFreeListUsedCount(list), 1u);
    qmemFreeListDestroy(list);
}

// Carries the list and the results through the void* user argument, since a lambda passed as a
// plain function pointer cannot capture.
struct Visit {
    QmemFreeList*      list;
    std::vector<int>   seen;
};

TEST(QmemFreeList, ForEachMayFreeAndDestroyRunsTheDestructorNewestFirst)
{
    // Static so that the destructor callback can reach it without a capture.
    static std::vector<int> destroyed;
    QmemFreeList* list = qmemFreeListCreate(sizeof(int), 0, [](void* p) { destroyed.push_back(*static_cast<int*>(p)); });
    for (int i = 1; i <= 4; i++)
        *static_cast<int*>(qmemFreeListAlloc(list)) = i;
    Visit v{list, {}};
    EXPECT_EQ(qmemFreeListForEach(
                  list,
                  [](void* p, void* user) {
                      Visit* visit = static_cast<Visit*>(user);
                      visit->seen.push_back(*static_cast<int*>(p));
                      // Frees the element being visited, so the walk must not depend on that node
                      // after the callback returns.
                      if (*static_cast<int*>(p) % 2 == 0)
                          qmemFreeListFree(visit->list, p);
                  },
                  &v),
              1);
    EXPECT_EQ(v.seen, (std::vector<int>{4, 3, 2, 1}));
    qmemFreeListDestroy(list);
    // Only 3 and 1 appear: freeing 4 and 2 did not run the destructor, while destroying the list
    // ran it on the elements still live.
    EXPECT_EQ(destroyed, (std::vector<int>{3, 1}));
    EXPECT_EQ(gQmemFreeListInUse[list - gQmemFreeLists], 0u);
}

TEST(QmemFreeList, DescriptorsAreTakenLowestFirst)
{
    QmemFreeList* a = qmemFreeListCreate(8, 0, nullptr);
    QmemFreeList* b = qmemFreeListCreate(8, 0, nullptr);
    // Holds only if no list created earlier in the process is still live, because the lowest
    // unused slot is taken.
    EXPECT_EQ(a, &gQmemFreeLists[0]);
    EXPECT_EQ(b, &gQmemFreeLists[1]);
    qmemFreeListDestroy(a);
    // Slot 0 is reused although slot 1 is still taken.
    EXPECT_EQ(qmemFreeListCreate(8, 0, nullptr), &gQmemFreeLists[0]);
    // all 128 can be live at once
    QmemFreeList* last = nullptr;
    for (int i = 2; i < 128; i++)
        last = qmemFreeListCreate(8, 0, nullptr);
    EXPECT_EQ(last, &gQmemFreeLists[127]);
}

TEST(QmemStatic, AllocationsMarksAndRelease)
{
    ASSERT_EQ(qmemStaticInit(4096), 1);
    uint8_t* top = static_cast<uint8_t*>(qmemStaticMark());
    void*    one = qmemStaticAlloc(1);
    EXPECT_EQ(one, top + 8);
    EXPECT_EQ(static_cast<uint32_t*>(one)[-1], 8u) << "size8 with tag 0";
    // One byte rounds up to 8, plus 8 in front of the payload, moves the top by 16.
    EXPECT_EQ(static_cast<uint8_t*>(qmemStaticMark()), top + 16);

    void* mark = qmemStaticMark();
    void* x    = qmemStaticAlloc(100);
    qmemStaticAlloc(7);
    void* inner = qmemStaticMark();
    qmemStaticAlloc(300);
    qmemStaticRelease(inner);
    EXPECT_EQ(qmemStaticMark(), inner) << "marks nest";
    qmemStaticRelease(mark);
    EXPECT_EQ(qmemStaticMark(), mark);
    EXPECT_EQ(qmemStaticAlloc(100), x) << "released memory is handed out again";

    void* now = qmemStaticMark();
    qmemStaticRelease(static_cast<uint8_t*>(now) + 64);
    EXPECT_EQ(qmemStaticMark(), now) << "a mark above the top changes nothing";
    // The top is at mark + 112 here, so mark + 3 lies below it and the release takes effect, at
    // mark + 8.
    qmemStaticRelease(static_cast<uint8_t*>(mark) + 3);
    EXPECT_EQ(addr(qmemStaticMark()), addr(mark) + 8) << "rounded up to 8";

    // a block that ends exactly at the arena's end fits
    qmemStaticRelease(top);
    // The payload of 4088 and its 8 bytes in front use up all 4096.
    EXPECT_NE(qmemStaticAlloc(4096 - 8), nullptr);
    EXPECT_EQ(addr(qmemStaticMark()), addr(top) + 4096);
}

TEST(QmemStatic, OnlyTheLastBlockResizes)
{
    ASSERT_EQ(qmemStaticInit(1024), 1);
    qmemStaticAlloc(16);
    uint8_t* last = static_cast<uint8_t*>(qmemStaticAlloc(16));
    // The last block has nothing after it, so it grows in place and keeps its address.
    EXPECT_EQ(qmemResize(last, 100), last);
    EXPECT_EQ(addr(qmemStaticMark()), addr(last) + 104 + 8);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(last)[-1], 104u) << "size bits, static tag";
}

TEST(QmemHeap, BlocksCarryTheirTagAndSize)
{
    uint8_t* p = static_cast<uint8_t*>(qmemAlloc(13));
    EXPECT_EQ(addr(p) % 8, 0u);
    // The top two bits hold the tag, 2 for heap and 0 for static; 13 bytes are stored as the
    // rounded size 16.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(p)[-1], 0x80000000u | 16u);
    std::memcpy(p, "thirteen bytes", 13);
    uint8_t* q = static_cast<uint8_t*>(qmemResize(p, 4000));
    EXPECT_EQ(reinterpret_cast<uint32_t*>(q)[-1], 0x80000000u | 4000u);
    EXPECT_EQ(std::memcmp(q, "thirteen bytes", 13), 0);
    qmemFree(q);

    // the size takes bits 0-29 (a stand-in heap: the header is all that is written)
    auto* const saved = gTwMalloc;
    // Returns a tiny static block in place of nearly 1 GiB. The payload must not be touched or
    // freed, and the real function has to be put back before anything else allocates.
    gTwMalloc         = [](size_t) -> void* {
        static uint64_t block[4];
        return block;
    };
    uint8_t* big = static_cast<uint8_t*>(qmemAlloc(0x3FFFFFF1u));
    gTwMalloc    = saved;
    EXPECT_EQ(reinterpret_cast<uint32_t*>(big)[-1], 0x80000000u | 0x3FFFFFF8u);
}

TEST(QmemPool, BestFitSplitsAndMerges)
{
    alignas(16) static uint8_t region[1024];
    QmemPool pool;
    qmemPoolInit(&pool, region, sizeof region);
    uint8_t* a = static_cast<uint8_t*>(qmemPoolAlloc(&pool, 100));  // 104 + header
    uint8_t* b = static_cast<uint8_t*>(qmemPoolAlloc(&pool, 8));    // raised to 32
    uint8_t* c = static_cast<uint8_t*>(qmemPoolAlloc(&pool, 200));
    EXPECT_EQ(a, region + 16);
    EXPECT_EQ(b, a + 104 + 16);
    EXPECT_EQ(c, b + 32 + 16);
    qmemPoolFree(&pool, a);  // a 104-byte hole in front, the big rest behind c
    // The 104-byte hole and the 624 bytes behind c both fit 40; the smaller one wins.
    EXPECT_EQ(qmemPoolAlloc(&pool, 40), a) << "the smallest hole that fits";
    qmemPoolFree(&pool, a);
    qmemPoolFree(&pool, c);
    // b goes last, so its release has to join free neighbours on both sides.
    qmemPoolFree(&pool, b);
    // Rounding 0xFFFFFFF9 up to a multiple of 8 would give 0 in 32 bits.
    EXPECT_EQ(qmemPoolAlloc(&pool, 0xFFFFFFF9u), nullptr) << "no size wraps to a small block";
    EXPECT_EQ(qmemPoolAlloc(&pool, 1024 - 32), region + 16) << "all merged back into one block";

    // a block 40 bytes larger than the request's need is split, one 32 larger is not
    for (const size_t bytes : {104u, 96u}) {
        alignas(16) static uint8_t small[104];
        QmemPool p;
        qmemPoolInit(&p, small, bytes);
        EXPECT_EQ(qmemPoolAlloc(&p, 32), small + 16);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(p.first->next), bytes == 104 ? small + 48 : nullptr) << bytes;
    }
}

// One fatal case. The message is a regular expression, hence the escaped dots and parentheses in
// the table.
struct DeathCase {
    const char* name;
    void (*run)();
    const char* message;
};

const DeathCase kDeaths[] = {
    {"resize to 0", [] { qmemResize(qmemAlloc(8), 0); }, "Use qmemFree to resize block to 0"},
    {"foreign free", [] {
         QmemFreeList* list = qmemFreeListCreate(8, 0, nullptr);
         qmemFreeListAlloc(list);
         static uint8_t elsewhere[64];
         // The 16-byte offset leaves room for an element header in front, so reading one stays
         // inside the buffer.
         qmemFreeListFree(list, elsewhere + 16);
     }, "Invalid block released from free list\\."},
    {"twice freed", [] {
         QmemFreeList* list = qmemFreeListCreate(8, 0, nullptr);
         void* p = qmemFreeListAlloc(list);
         qmemFreeListFree(list, p);
         qmemFreeListFree(list, p);
     }, "Invalid block released from free list\\."},
    {"129th list", [] {
         for (int i = 0; i < 129; i++)
             qmemFreeListCreate(8, 0, nullptr);
     }, "Free list pool has been exhausted\\."},
    {"resize an older static block", [] {
         qmemStaticInit(256);
         void* first = qmemStaticAlloc(8);
         qmemStaticAlloc(8);
         qmemResize(first, 16);
     }, "Can only resize last allocated block"},
    {"resize after a release", [] {
         qmemStaticInit(256);
         void* mark = qmemStaticMark();
         void* p = qmemStaticAlloc(8);
         // Rewinding to the mark drops p from the arena, so it no longer counts as the last block
         // although nothing was allocated after it.
         qmemStaticRelease(mark);
         qmemResize(p, 16);
     }, "Can only resize last allocated block"},
    {"static arena full", [] {
         qmemStaticInit(64);
         qmemStaticAlloc(48);
         // The first block takes 48 + 8 = 56 of the 64 bytes; this one needs 16 and only 8 are
         // left.
         qmemStaticAlloc(8);
     }, "Memory allocation failed - Out of RAM"},
    {"heap size past 32 bits", [] { qmemAlloc(0xFFFFFFF9u); }, "Memory allocation failed"},
    {"a tag of 1", [] {
         uint32_t* p = static_cast<uint32_t*>(qmemAlloc(16));
         // Overwrites the header with tag 1, which is neither static (0) nor heap (2), while
         // keeping the size valid.
         p[-1]       = 0x40000000u | 16u;
         qmemResize(p, 32);
     }, "Unknown pool"},
    {"static size past 32 bits", [] {
         qmemStaticInit(64);
         qmemStaticAlloc(0xFFFFFFFFu);
     }, "Memory allocation failed - Out of RAM"},
    {"heap resize past 32 bits", [] { qmemResize(qmemAlloc(8), 0xFFFFFFFCu); }, "Cant resize"},
    {"static resize past 32 bits", [] {
         qmemStaticInit(64);
         qmemResize(qmemStaticAlloc(8), 0xFFFFFFF9u);
     }, "Cant resize"},
    {"pool double free", [] {
         alignas(16) static uint8_t region[256];
         static QmemPool pool;
         qmemPoolInit(&pool, region, sizeof region);
         void* p = qmemPoolAlloc(&pool, 8);
         qmemPoolFree(&pool, p);
         qmemPoolFree(&pool, p);
     }, "qmemPoolFree\\(\\): Memory has been previously freed\\."},
    {"second start", [] {
         qmemInitialize();
         qmemInitialize();
     }, "Already initialized"},
};

TEST(QmemDeath, FailedAssertionsEndTheProgram)
{
    // Each run happens in a child process, so an exhausted descriptor table or a changed arena
    // does not reach the next row. The child must exit with code 3 and print the message to
    // stderr.
    for (const DeathCase& d : kDeaths)
        EXPECT_EXIT(d.run(), ExitedWithCode(3), std::string("fatal error: ") + d.message) << d.name;
}

}  // namespace
