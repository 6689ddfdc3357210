/*
 * Exercises the fixed-size entry allocator: how it lays out blocks, reuses released entries, walks
 * the live ones, links its lists together and reports running out of memory. The later tests
 * measure how many objects each engine module puts in a block, working only from the addresses
 * handed out or the calls to malloc. Lists can be made only after TwEngineInit, whose second
 * argument also decides whether entries share blocks or are allocated singly.
 */
#include "tessel/core/twfreelist.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twplugin.h"
#include "tessel/core/twstream.h"
#include "tessel/maths/twframe.h"
#include "tessel/maths/twmatrix.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"
#include "tessel/raster/twtexture.h"
#include "support/fakedevice.h"
#include "support/recordingstandards.h"

namespace {
class TwFreeListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TwEngineInit(nullptr, 0)); }
};

void collect(void* entry, void* data) { static_cast<std::vector<void*>*>(data)->push_back(entry); }
}  // namespace

// Entries are handed out from the lowest address up, right after the block's
// link word, and a released entry is the next one handed out.
TEST_F(TwFreeListTest, CarvesBlocksLowestFirst)
{
    struct Case { int32_t size, perBlock, align, wantEntry; };
    // The entry size is rounded up to the alignment and is at least 8: 12 bytes at alignment 4
    // become 16, 40 at 16 become 48, and 1 at 1 becomes 8.
    const Case cases[] = {
        {24, 4, 0, 24}, {12, 5, 4, 16}, {16, 3, 8, 16}, {40, 2, 16, 48}, {1, 20, 1, 8},
    };
    for (const Case& c : cases) {
        TwFreeList* list = TwFreeListCreate(c.size, c.perBlock, c.align);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->entrySize, c.wantEntry);
        std::vector<char*> got;
        for (int32_t i = 0; i < c.perBlock; ++i) got.push_back(static_cast<char*>(TwFreeListAlloc(list)));
        char* block = static_cast<char*>(list->firstBlock);
        EXPECT_GE(got[0], block + sizeof(void*));
        // Padding after the link word stays below the alignment, so with alignment 16 the first
        // entry starts fewer than 16 bytes past the link.
        EXPECT_LT(got[0], block + sizeof(void*) + (c.align > 8 ? c.align : 8));
        for (int32_t i = 0; i < c.perBlock; ++i) {
            EXPECT_EQ(got[i], got[0] + i * c.wantEntry) << "size " << c.size << " entry " << i;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(got[i]) % 8, 0u);
            EXPECT_LE(got[i] + c.wantEntry, block + list->blockSize);
        }
        // The block is full here, so the freed entry is the sole one available; taking it back
        // fills the block again and forces the next request to grow the list.
        TwFreeListFree(list, got[1]);
        EXPECT_EQ(TwFreeListAlloc(list), got[1]);

        // a full block makes a new one in front of the chain
        char* next = static_cast<char*>(TwFreeListAlloc(list));
        EXPECT_NE(list->firstBlock, block);
        EXPECT_EQ(*static_cast<void**>(list->firstBlock), block);
        EXPECT_EQ(list->totalEntries, 2 * c.perBlock);
        EXPECT_EQ(next, static_cast<char*>(list->firstBlock) + (got[0] - block));
        EXPECT_EQ(TwFreeListDestroy(list), 1);
    }
}

TEST_F(TwFreeListTest, ReleasedEntriesComeBackInStackOrder)
{
    TwFreeList* list = TwFreeListCreate(32, 8, 0);
    void* e[4];
    for (void*& p : e) p = TwFreeListAlloc(list);
    TwFreeListFree(list, e[2]);
    TwFreeListFree(list, e[0]);
    EXPECT_EQ(TwFreeListAlloc(list), e[0]);
    EXPECT_EQ(TwFreeListAlloc(list), e[2]);
    TwFreeListDestroy(list);
}

TEST_F(TwFreeListTest, ForAllUsedSkipsFreeEntries)
{
    TwFreeList* list = TwFreeListCreate(16, 3, 4);
    std::vector<void*> live;
    // Five entries at three to a block leave one slot of the second block never handed out, and
    // the walk has to skip that slot as well as the two released ones.
    for (int i = 0; i < 5; ++i) live.push_back(TwFreeListAlloc(list));
    TwFreeListFree(list, live[1]);
    TwFreeListFree(list, live[3]);
    std::vector<void*> seen;
    TwFreeListForAllUsed(list, collect, &seen);
    EXPECT_EQ(std::set<void*>(seen.begin(), seen.end()), (std::set<void*>{live[0], live[2], live[4]}));
    // The set would hide an entry visited twice, so the number of visits is checked separately.
    EXPECT_EQ(seen.size(), 3u);
    TwFreeListDestroy(list);
}

TEST_F(TwFreeListTest, ListsAreLinkedNewestFirst)
{
    // Engine start-up may already have made lists, so the old head is remembered and compared at
    // the end instead of expecting an empty chain.
    TwLLLink* before = twLinkListFirst(&twFreeListHead);
    TwFreeList* a = TwFreeListCreate(8, 1, 0);
    TwFreeList* b = TwFreeListCreate(8, 1, 0);
    EXPECT_EQ(twLinkListFirst(&twFreeListHead), &b->link);
    EXPECT_EQ(b->link.next, &a->link);
    TwFreeListDestroy(b);
    EXPECT_EQ(twLinkListFirst(&twFreeListHead), &a->link);
    TwFreeListDestroy(a);
    EXPECT_EQ(twLinkListFirst(&twFreeListHead), before);
}

TEST(TwFreeListPlain, OneAllocationPerEntry)
{
    // With 1 as the second argument each entry is an allocation of its own, so the list never gets
    // a first block.
    ASSERT_TRUE(TwEngineInit(nullptr, 1));
    TwFreeList* list = TwFreeListCreate(24, 4, 0);
    void* a = TwFreeListAlloc(list);
    void* b = TwFreeListAlloc(list);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(list->firstBlock, nullptr);
    TwFreeListFree(list, a);
    TwFreeListFree(list, b);
    TwFreeListDestroy(list);
}

namespace {
int gMallocs, gFailAt;
// The count is raised before the comparison, so gFailAt 1 fails the first call and gFailAt 0 fails
// none.
void* countingMalloc(size_t n) { return ++gMallocs == gFailAt ? nullptr : std::malloc(n); }
void  plainFree(void* p) { std::free(p); }
void* plainRealloc(void* p, size_t n) { return std::realloc(p, n); }
}  // namespace

TEST(TwFreeListFailures, OutOfMemoryIsRecorded)
{
    const TwMemoryFunctions mem = {countingMalloc, plainFree, plainRealloc, twDefaultCalloc};
    ASSERT_TRUE(TwEngineInit(&mem, 0));
    // record, stack, then the first block, then the grown stack
    for (int failAt : {1, 2, 3, 4}) {
        // Restarting the count here makes failAt count from this list's creation, not from engine
        // start-up.
        gMallocs = 0;
        gFailAt  = failAt;
        TwFreeList* list = TwFreeListCreate(16, 4, 0);
        void* entry = list ? TwFreeListAlloc(list) : nullptr;
        EXPECT_EQ(entry, nullptr) << failAt;
        TwError e;
        TwErrorGet(&e);
        EXPECT_EQ(e.errorCode, int32_t(0x80000002u)) << failAt;
        // When the failure comes after the list was created, the list still exists and has to be
        // destroyed.
        if (list) TwFreeListDestroy(list);
    }
    gFailAt = 0;
    EXPECT_EQ(TwFreeListCreate(0, 4, 0), nullptr);
    // 0x10000000 bytes times 0x100 entries is 2 to the power 36, which does not fit in 32 bits, so
    // creation is refused.
    EXPECT_EQ(TwFreeListCreate(0x10000000, 0x100, 0), nullptr);
}

namespace {
// Entries of one block lie a stride apart; a new block breaks the run. The
// length between the first two breaks is the list's entries per block.
template <typename Make>
int32_t entriesPerBlock(Make make, int32_t count)
{
    std::vector<intptr_t> at;
    for (int32_t i = 0; i < count; ++i) at.push_back(reinterpret_cast<intptr_t>(make()));
    std::map<intptr_t, int32_t> strides;
    // Counts how often each gap between neighbours occurs; the commonest gap is taken as the
    // distance between entries of one block.
    for (size_t i = 1; i < at.size(); ++i) ++strides[at[i] - at[i - 1]];
    intptr_t stride = 0;
    // Looking up stride 0 may insert a zero count during the loop, which is fine because inserting
    // into a std::map leaves its iterators valid.
    for (const auto& [s, n] : strides)
        if (n > strides[stride]) stride = s;
    std::vector<size_t> breaks;
    for (size_t i = 1; i < at.size(); ++i)
        if (at[i] - at[i - 1] != stride) breaks.push_back(i);
    // The first break may come early because the module had already used part of a block. With 5
    // to a block and 2 already taken, the breaks fall at 3 and 8, and the difference is still 5.
    // Fewer than two breaks give no full block to measure, hence -1.
    return breaks.size() < 2 ? -1 : int32_t(breaks[1] - breaks[0]);
}
}  // namespace

TEST(TwFreeListModules, EachKindGrowsByItsOwnBlock)
{
    FakeDevice         dev;
    RecordingStandards standards;
    recordingStandardsInstall(dev, &standards);
    ASSERT_TRUE(fakeEngineStart(dev));
    struct Kind { const char* what; void* (*make)(); int32_t perBlock; };
    const Kind kKinds[] = {
        {"matrix", [] { return static_cast<void*>(TwMatrixCreate()); }, 5},
        {"frame", [] { return static_cast<void*>(TwFrameCreate()); }, 40},
        {"stream", [] { return static_cast<void*>(TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr)); }, 10},
        {"raster", [] { return static_cast<void*>(TwRasterCreate(4, 4, 32, 4)); }, 10},
        {"texture", [] { return static_cast<void*>(TwTextureCreate(nullptr)); }, 7},
        {"dictionary", [] { return static_cast<void*>(TwTexDictionaryCreate()); }, 3},
        {"image", [] { return static_cast<void*>(TwImageCreate(4, 4, 32)); }, 20},
    };
    // The largest block holds 40, so 120 objects cross at least two block borders for each kind.
    // None is released in between, as its entry would be handed out again and disturb the run.
    for (const Kind& k : kKinds) EXPECT_EQ(entriesPerBlock(k.make, 3 * 40), k.perBlock) << k.what;

}

TEST(TwFreeListModules, RegistryEntriesComeTwentyToABlock)
{
    ASSERT_TRUE(TwEngineInit(nullptr, 0));
    const int32_t perBlock = entriesPerBlock(
        [] {
            // Each call needs a fresh id, because registering a known id again adds no entry.
            static int32_t sId = 0x7100;
            TwFrameRegisterPlugin(4, sId++, nullptr, nullptr, nullptr);
            return static_cast<void*>(twFrameRegistry.lastRegEntry);
        },
        3 * 20);
    EXPECT_EQ(perBlock, 20);
}

// Format entries are not handed out; a block shows as the registration that allocates.
TEST(TwFreeListModules, ImageFormatsComeThreeToABlock)
{
    FakeDevice dev;
    ASSERT_TRUE(fakeEngineStart(dev));
    gFailAt = 0;
    // Swapped in after the start, so that just the allocations made by the registrations below are
    // counted.
    TwEngineInstance->memoryFuncs.twmalloc = countingMalloc;
    std::vector<int32_t> allocating;
    const char* const kExtensions[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (int32_t i = 0; i < 7; ++i) {
        gMallocs = 0;
        ASSERT_EQ(TwImageRegisterImageFormat(kExtensions[i], nullptr, nullptr), 1);
        if (gMallocs) allocating.push_back(i);
    }
    // Seven registrations at three to a block allocate on the 1st, 4th and 7th.
    EXPECT_EQ(allocating, (std::vector<int32_t>{0, 3, 6}));
}
