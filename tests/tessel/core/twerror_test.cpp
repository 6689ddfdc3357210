/*
 * Checks that the engine holds one pending error, which a read through get() hands out and
 * replaces with the empty pair {0, 0x80000000}. The cases record errors directly or let the engine
 * open do it, then compare both fields. Since the pending error is shared, each case reads it
 * before the next one records.
 */
#include "tessel/core/twerror.h"

#include <gtest/gtest.h>

#include "support/fakedevice.h"

namespace {
TwError get()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

bool same(const TwError& a, const TwError& b) { return a.pluginId == b.pluginId && a.errorCode == b.errorCode; }
}  // namespace

TEST(TwError, FirstErrorWinsUntilRead)
{
    EXPECT_TRUE(same(get(), {0, int32_t(0x80000000u)}));
    _twErrorRecord(kTwIdCore, 2);
    _twErrorRecord(kTwIdCore, int32_t(0x80000002u));
    EXPECT_TRUE(same(get(), {1, 2}));
    EXPECT_TRUE(same(get(), {0, int32_t(0x80000000u)}));
    _twErrorRecord(kTwIdCore, int32_t(0x80000002u));
    EXPECT_TRUE(same(get(), {0, int32_t(0x80000002u)}));
}

TEST(TwError, CoreCodesDropThePluginId)
{
    struct Case { TwError set; TwError want; };
    // A code with the top bit set comes back with plugin id 0, as {5, 0x80000002} gives {0,
    // 0x80000002}, while {1, 8} keeps its id.
    const Case cases[] = {
        {{5, int32_t(0x80000002u)}, {0, int32_t(0x80000002u)}},
        {{1, 8}, {1, 8}},
        {{0x10D, int32_t(0x80000001u)}, {0, int32_t(0x80000001u)}},
        {{2, 0}, {2, 0}},
    };
    for (const Case& c : cases) {
        TwErrorSet(&c.set);
        const TwError got = get();
        EXPECT_TRUE(same(got, c.want)) << c.set.pluginId << " " << c.set.errorCode << " gave " << got.pluginId
                                       << " " << got.errorCode;
    }
    EXPECT_EQ(_twerror(0x1234, 1, 2, 3), 0x1234);
}

// The engine records errors while it opens, before the error module has globals.
TEST(TwError, RecordedBeforeTheModuleOpens)
{
    FakeDevice dev;
    dev.refuse = 1u << kTwDevStandards;
    fakeDeviceInstall(&dev);
    ASSERT_TRUE(TwEngineInit(nullptr, 0));
    int window = 0;
    ASSERT_TRUE(TwEngineOpen(&window));
    // The refused standards request has left {1, 18} pending across the open.
    EXPECT_TRUE(same(get(), {1, 18}));
    ASSERT_TRUE(TwEngineStart());
    EXPECT_TRUE(same(get(), {0, int32_t(0x80000000u)}));
}
