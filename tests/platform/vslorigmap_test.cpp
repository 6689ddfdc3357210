/*
 * Checks how original addresses turn into native pointers. vslOrigPtr answers from the sorted
 * function map, makes a trap stub for code that is not in it, and sends data addresses to the
 * units set with vslOrigMapSetDataUnits. vslOrigFind consults the map without making stubs, and
 * vslDataFind looks only at the units. Fatal cases run in child processes that must exit with 3.
 */
#include "platform/vslorigmap.h"

#include <gtest/gtest.h>

#include "platform/vslimports.h"
#include "platform/vsltrap.h"
#include "support/jumpas.h"
#include "support/logcapture.h"

namespace {
TEST(VslOrigMap, RowsAreSortedAndServed)
{
    for (uint32_t i = 0; i < vslOrigMapCount; i++) {
        EXPECT_NE(vslOrigMap[i].native, nullptr) << std::hex << vslOrigMap[i].original;
        EXPECT_LT(vslOrigMap[i].original, kVslDataStart);
        // The first row has no predecessor. The strict comparison also rules out two rows for one
        // address.
        if (i) {
            EXPECT_LT(vslOrigMap[i - 1].original, vslOrigMap[i].original) << i;
        }
    }
    EXPECT_EQ(vslOrigPtr(0), nullptr);
    EXPECT_EQ(vslOrigPtr(0x004AF9D0), (void*)&vslImportThunk_004af9d0);
    EXPECT_EQ(vslOrigPtr(0x004AFC58), (void*)&vslImportThunk_004afc58);
    EXPECT_EQ(vslOrigPtr(0x0047ED10), (void*)&vslFatalError);
    EXPECT_EQ(vslOrigFind(0x004F25D0), (void*)&vslOrigTrap_004f25d0);
    EXPECT_EQ(vslOrigFind(0x00401234), nullptr);
}

TEST(VslOrigMap, UnmappedCodeGetsOneStubThatReportsOnlyWhenCalled)
{
    LogCapture log;
    void*      a = vslOrigPtr(0x00401234);
    void*      b = vslOrigPtr(0x00405678);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vslOrigPtr(0x00401234), a);
    EXPECT_NE(a, b);
    // Making a stub adds no row to the map, so the lookup still finds nothing.
    EXPECT_EQ(vslOrigFind(0x00401234), nullptr);
    EXPECT_EQ(log.text(), "");
    EXPECT_EXIT(jumpAs(a, 0x00BADCA1), ::testing::ExitedWithCode(3),
                "TRAP: unported original function 00401234 \\? reached\n  caller: 00badca1 \\?\n");
}

TEST(VslOrigMap, SixtyFifthStubIsFatal)
{
    // Each new address takes one of 64 stubs, so none may have been made earlier in this process.
    for (uint32_t i = 0; i < 64; i++)
        ASSERT_NE(vslOrigPtr(0x00410000 + i), nullptr);
    EXPECT_NE(vslOrigPtr(0x00410000), nullptr);  // asked again: no new stub
    EXPECT_EXIT(vslOrigPtr(0x00420000), ::testing::ExitedWithCode(3), "loader: out of trap stubs at 00420000\n");
}

TEST(VslOrigMap, DataAddressesFallInTheirUnit)
{
    static uint8_t low[0x40], first[0x10], second[0x10], last[0x09];
    // Ends are exclusive: the last unit covers 0x6A0100 to 0x6A0108, nine bytes.
    const VslDataUnit kUnits[] = {
        { 0x4AFC60, 0x4AFCA0, low },
        { 0x54D000, 0x54D010, first },
        { 0x54D010, 0x54D020, second },
        { 0x6A0100, 0x6A0109, last },
    };
    vslOrigMapSetDataUnits(kUnits, 4);
    EXPECT_EQ(vslOrigPtr(0x54D000), (void*)first);
    // The offset into the unit carries over: 0x54D00F - 0x54D000 = 15.
    EXPECT_EQ(vslOrigPtr(0x54D00F), (void*)(first + 15));
    EXPECT_EQ(vslOrigPtr(0x54D010), (void*)second);  // a unit's end is the next unit's start
    EXPECT_NE(vslOrigPtr(0x54CFFF), nullptr);        // the last code address: a stub, not data
    EXPECT_EQ(vslDataFind(0x6A0108), (void*)(last + 8));
    EXPECT_EQ(vslDataFind(0x4AFC64), (void*)(low + 4));  // below the data range: the data map alone
    // Three of these are the exclusive end of a unit, and 0x54CFFF lies one below a unit's start.
    const uint32_t kNone[] = { 0x54D020, 0x6A0109, 0x54CFFF, 0x4AFCA0 };
    for (uint32_t a : kNone) {
        char want[128];
        snprintf(want, sizeof want, "original data address %08x is in none of the definitions of src/data", a);
        EXPECT_EXIT(vslDataFind(a), ::testing::ExitedWithCode(3), want);
    }
    // A data address outside the units is fatal here too, with no stub as there is for code.
    EXPECT_EXIT(vslOrigPtr(0x54D020), ::testing::ExitedWithCode(3), "original data address 0054d020 is in none");
}
}  // namespace
