/*
 * Runs vslLoaderInit with an empty configuration text and judges it by its return value, the
 * captured log and the filled vslImports table. One run fills everything and reports it, one has
 * the input check on and depends on a library opener, and one starts with no dead stubs left. The
 * log is captured before each call, since the loader reports its counts and failures there.
 */
#include "platform/vslloader.h"

#include <gtest/gtest.h>

#include "platform/vslconfig.h"
#include "platform/vslimports.h"
#include "platform/vslorigmap.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
TEST(VslLoader, FillsEverySlotAndReportsTheCounts)
{
    vslConfigLoadText("", "t.ini");
    LogCapture log;
    ASSERT_EQ(vslLoaderInit(), 0);
    // The map grows as functions are carried: the line counts its rows.
    char served[64];
    snprintf(served, sizeof served, "functions: %u original addresses served\n", vslOrigMapCount);
    const char* const kLines[] = {
        "imports: ADVAPI32.dll    0 stand-ins,   4 dead (trap stubs),   0 real\n",
        "imports: AVIFIL32.dll   18 stand-ins,   0 dead (trap stubs),   0 real\n",
        "imports: DDRAW.dll       0 stand-ins,   2 dead (trap stubs),   0 real\n",
        "imports: DINPUT.dll      1 stand-ins,   0 dead (trap stubs),   0 real\n",
        "imports: KERNEL32.dll   17 stand-ins,  49 dead (trap stubs),   0 real\n",
        "imports: MSVFW32.dll     3 stand-ins,   0 dead (trap stubs),   0 real\n",
        "imports: USER32.dll     15 stand-ins,  13 dead (trap stubs),   0 real\n",
        "imports: WINMM.dll      15 stand-ins,   0 dead (trap stubs),   0 real\n",
        "imports: 137 slots filled: 69 stand-ins, 68 dead, 0 real; real DLLs still used: none\n",
        served,
        "smooth: 1 jumps\n",
        "wide hud: 1 jumps\n",
        "draw distance: 1 jumps\n",
    };
    // The search resumes where the last match began, so the lines must appear in this order. A
    // missing line leaves the position alone, and the lines after it are still checked.
    size_t at = 0;
    for (const char* line : kLines) {
        size_t found = log.text().find(line, at);
        EXPECT_NE(found, std::string::npos) << line << log.text();
        if (found != std::string::npos)
            at = found;
    }
    // Slot offsets are in bytes and the table holds 8-byte pointers, so offset 16 is entry 2.
    for (int i = 0; i < vslImportSlotCount; i++)
        EXPECT_NE(vslImports[vslImportSlots[i].offset / 8], nullptr) << vslImportSlots[i].function;
    int filled = 0;
    for (VslProc p : vslImports)
        filled += p != nullptr;
    EXPECT_EQ(filled, 137);
}

void* fakeDll(const char*) { return (void*)0x1000; }

TEST(VslLoader, InputCheckLoadsTheRealDinputFirst)
{
    EnvVar check("VSL_INPUT_CHECK", "1");
    vslConfigLoadText("", "t.ini");
    {
        // This capture ends with the block, so the second run's checks see only its own lines.
        LogCapture log;
        EXPECT_EQ(vslLoaderInit(), -1);  // no real library here: the check cannot run
        EXPECT_TRUE(log.has("import: cannot load DINPUT.dll\n")) << log.text();
        EXPECT_FALSE(log.has("imports: DINPUT.dll")) << log.text();
        EXPECT_FALSE(log.has("slots filled")) << log.text();
    }
    // With an opener that returns a non-null handle the same start succeeds, yet DINPUT.dll still
    // counts 0 real: the loaded library fills no slot.
    vslImportsSetDllOpener(fakeDll);
    LogCapture log;
    EXPECT_EQ(vslLoaderInit(), 0);
    EXPECT_TRUE(log.has("imports: DINPUT.dll      1 stand-ins,   0 dead (trap stubs),   0 real\n")) << log.text();
    EXPECT_TRUE(log.has("0 real; real DLLs still used: none\n")) << log.text();
}

TEST(VslLoader, FailsWhenNoDeadStubCanBeMade)
{
    // Uses up the stubs until none can be made. ADVAPI32.dll has only dead slots, so the loader
    // fails there.
    while (vslDeadStubMake("X.dll", "f")) {
    }
    vslConfigLoadText("", "t.ini");
    LogCapture log;
    EXPECT_EQ(vslLoaderInit(), -1);
    EXPECT_TRUE(log.has("import: ADVAPI32.dll!RegQueryValueExA not found\n")) << log.text();
}
}  // namespace
