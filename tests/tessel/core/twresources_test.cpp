/*
 * Drives an arena that hands out entries against a byte budget and frees old ones when a new one
 * does not fit. The fixture's alloc ties an entry to an Owner in the test and passes notify, so a
 * reclaimed entry shows up twice: its name joins gGone and the owner's ref turns null. gGone keeps
 * the order of freeing, which the tests compare with the order they expect. That order depends on
 * _twResourcesPurge, which closes one frame and begins the next.
 */
#include "tessel/core/twresources.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/fakedevice.h"
#include "tessel/core/twerror.h"

namespace {
std::vector<std::string> gGone;

void notify(TwResEntry* e) { gGone.push_back(*static_cast<std::string*>(e->owner)); }

class TwResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakeEngineStart(dev));
        // gGone outlives the fixture, so names from an earlier test would otherwise still be in
        // it.
        gGone.clear();
    }
    // An owner named `name` with its reference to its entry.
    struct Owner {
        std::string name;
        TwResEntry* ref = nullptr;
    };
    // The arena writes null through &o.ref when it frees the entry and notify reads o.name, so an
    // Owner must stay in place while its entry lives.
    TwResEntry* alloc(Owner& o, int32_t size)
    {
        return TwResourcesAllocateResEntry(&o.name, &o.ref, size, notify);
    }

    FakeDevice dev;
};

int32_t lastCode()
{
    TwError e;
    TwErrorGet(&e);
    return e.errorCode;
}
}  // namespace

TEST_F(TwResources, ReclaimsTheOldestEntryFirst)
{
    ASSERT_EQ(TwResourcesSetArenaSize(1000), 1);
    Owner a{"a"}, b{"b"};
    TwResEntry* ea = alloc(a, 600);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(a.ref, ea);
    EXPECT_EQ(ea->size, 600);
    static_cast<char*>(twResEntryData(ea))[599] = 1;
    // 600 + 600 is more than 1000, so a has to go before b fits.
    ASSERT_NE(alloc(b, 600), nullptr);
    EXPECT_EQ(gGone, (std::vector<std::string>{"a"}));
    EXPECT_EQ(a.ref, nullptr);
    EXPECT_EQ(b.ref->size, 600);
    EXPECT_EQ(lastCode(), kTwErrNone);
}

TEST_F(TwResources, TooLargeFreesEverythingAndFails)
{
    ASSERT_EQ(TwResourcesSetArenaSize(1000), 1);
    Owner a{"a"}, b{"b"}, big{"big"};
    alloc(a, 300);
    alloc(b, 300);
    // A non-null junk value, so that the null seen below can only come from the failed call.
    big.ref = reinterpret_cast<TwResEntry*>(&big);
    EXPECT_EQ(alloc(big, 1001), nullptr);
    EXPECT_EQ(gGone, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(big.ref, nullptr);
    EXPECT_EQ(lastCode(), 24);
    // the arena is empty again and takes what fits
    Owner c{"c"};
    EXPECT_NE(alloc(c, 1000), nullptr);
}

TEST_F(TwResources, EntriesUsedInTheLastFrameSurviveLonger)
{
    ASSERT_EQ(TwResourcesSetArenaSize(400), 1);
    Owner a{"a"}, b{"b"}, c{"c"}, d{"d"}, e{"e"};
    alloc(a, 100);
    alloc(b, 100);
    alloc(c, 100);
    _twResourcesPurge();
    TwResourcesUseResEntry(a.ref);  // a used in this frame, b and c not
    _twResourcesPurge();
    alloc(d, 100);
    alloc(e, 100);  // needs room: the oldest unused goes
    EXPECT_EQ(gGone, (std::vector<std::string>{"b"}));
    // Full at 400 with c, a, d and e: 200 bytes cost the two unused entries, c before the later
    // used a, while d and e belong to the current frame.
    alloc(b, 200);
    EXPECT_EQ(gGone, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_NE(d.ref, nullptr);
    EXPECT_NE(e.ref, nullptr);
}

TEST_F(TwResources, ShrinkingAndFreeing)
{
    Owner a{"a"}, b{"b"}, c{"c"};
    alloc(a, 100);
    alloc(b, 100);
    _twResourcesPurge();
    alloc(c, 100);  // used in this frame
    // 300 bytes are held: freeing a leaves 200, freeing b leaves 100, which fits in 150, so c
    // stays.
    EXPECT_EQ(TwResourcesSetArenaSize(150), 1);
    EXPECT_EQ(gGone, (std::vector<std::string>{"a", "b"}));
    // No unused entry is left, so the one used in this frame goes too.
    EXPECT_EQ(TwResourcesSetArenaSize(50), 1);
    EXPECT_EQ(gGone, (std::vector<std::string>{"a", "b", "c"}));

    Owner d{"d"};
    ASSERT_EQ(TwResourcesSetArenaSize(100), 1);
    alloc(d, 100);
    EXPECT_EQ(TwResourcesFreeResEntry(d.ref), 1);
    EXPECT_EQ(d.ref, nullptr);
    EXPECT_EQ(gGone.back(), "d");
    Owner e{"e"};
    EXPECT_NE(alloc(e, 100), nullptr);  // the freed bytes count again
    EXPECT_EQ(gGone.size(), 4u);
}

TEST_F(TwResources, OpensWithAnEightMebibyteArena)
{
    Owner a{"a"}, b{"b"};
    // 0x800000 is 8 * 1024 * 1024 and fills the arena exactly; one more byte pushes a out.
    ASSERT_NE(alloc(a, 0x800000), nullptr);
    EXPECT_TRUE(gGone.empty());
    ASSERT_NE(alloc(b, 1), nullptr);
    EXPECT_EQ(gGone, (std::vector<std::string>{"a"}));
}

namespace {
void* noMalloc(size_t) { return nullptr; }
}  // namespace

// A refused allocation is recorded before the arena goes looking for room.
TEST_F(TwResources, AFailedAllocationIsRecorded)
{
    Owner a{"a"};
    // Swapped only after SetUp, because starting the engine needs a working allocator.
    TwEngineInstance->memoryFuncs.twmalloc = noMalloc;
    EXPECT_EQ(alloc(a, 16), nullptr);
    EXPECT_EQ(lastCode(), int32_t(0x80000002u));
}

TEST_F(TwResources, AUsedEntryGoesToTheHeadOfTheUsedList)
{
    ASSERT_EQ(TwResourcesSetArenaSize(300), 1);
    Owner a{"a"}, b{"b"}, c{"c"}, d{"d"};
    alloc(a, 100);
    alloc(b, 100);
    alloc(c, 100);
    TwResourcesUseResEntry(a.ref);  // the oldest used entry is now b
    alloc(d, 100);
    EXPECT_EQ(gGone, (std::vector<std::string>{"b"}));
}

TEST_F(TwResources, SettingTheSizeFreesOnlyWhatDoesNotFit)
{
    Owner a{"a"};
    alloc(a, 100);
    EXPECT_EQ(TwResourcesSetArenaSize(100), 1);  // exactly full still fits
    EXPECT_TRUE(gGone.empty());
    EXPECT_EQ(TwResourcesSetArenaSize(-1), 0);  // nothing left to free and still too much
    EXPECT_EQ(gGone, (std::vector<std::string>{"a"}));
}
