/*
 * Checks how the menu front end loads a language's string set, answers hook messages and handles
 * an exit request. The fixture sets up files, strings and memory before each test, and its
 * library() writes a small asset library that frontendSetLanguage then reads. Fatal paths run
 * under EXPECT_EXIT, which executes the statement in a child process, so the test's own state
 * survives them and a loop can go on to the next case.
 */
#include "com/menu/frontend.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "com/menu/gui/gui.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmifqres.h"
#include "support/debugprint.h"
#include "support/qalwriter.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;

// A string set of exactly `size` bytes whose one text starts at `first`.
std::string stringSetOf(uint16_t first, size_t size)
{
    std::string b = "STRS";
    // Two-byte fields are stored low byte first, so 0x1000 becomes 00 10. The 10 is the offset of
    // the text, just past these ten bytes: a set of 20 bytes holds nine x's and a terminator.
    b += char(first & 0xFF), b += char(first >> 8), b += char(1), b += char(0), b += char(10), b += char(0);
    b.resize(size, 'x');
    if (size > 10)
        b.back() = '\0';
    return b;
}

class Frontend : public ::testing::Test {
protected:
    void SetUp() override
    {
        startEngineFiles();
        qiffInitialize();
        qstringInit();
        qmemStaticInit(0x10000);
        // library() opens its file by a relative path, so the working directory must be the
        // temporary one.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // These globals outlive a test, so values left by an earlier one are dropped before the
        // buffer is allocated.
        gMacroBuf = nullptr, gMacroSize = 0;
        ASSERT_EQ(frontendAllocMacros(), 0);
    }
    // Languages 0, 1, ...: one set each, in groups 31001 on (the number the game's library uses).
    void library(const std::vector<std::string>& sets)
    {
        QalLibrary lib;
        for (size_t i = 0; i < sets.size(); i++)
            lib.groups.push_back({31001 + uint32_t(i), {qalPlain(sets[i])}});
        dir.write("Assets/MiscData.QAL", qalBuild(lib));
        gQresMiscLib = qassetOpenLibrary("Assets\\MiscData.QAL");
        ASSERT_NE(gQresMiscLib, nullptr);
    }
    TempDir dir;
};

TEST_F(Frontend, StringSetSizes)
{
    library({stringSetOf(0x1000, 16383), stringSetOf(0x1000, 16384), std::string("STRS", 4).substr(0, 0)});
    ASSERT_EQ(frontendSetLanguage(0), 0);
    EXPECT_EQ(gMacroSize, 16383);
    EXPECT_EQ(std::string(qstringGet(0x1000)).size(), 16383u - 11u);
    // One byte more than the set above ends the process instead of returning an error.
    EXPECT_EXIT(frontendSetLanguage(1), ExitedWithCode(3), "FRONTEND: Macro data too big or too small");
}

TEST_F(Frontend, BadOrMissingSetsAreFatal)
{
    struct Case {
        std::string set;
        uint32_t    language;
        const char* why;
    };
    // The last case asks for language 5, group 31006, while the library holds only 31001.
    for (const Case& c : {Case{"", 0, "FRONTEND: Macro data too big or too small"},
                          Case{"NOPE but long enough", 0, "FRONTEND: Failed to load macro string set"},
                          Case{"S", 0, "FRONTEND: Failed to load macro string set"},  // 1 byte: not too small
                          Case{stringSetOf(0x1000, 20), 5, "FRONTEND: Could not find macro data"}}) {
        library({c.set});
        EXPECT_EXIT(frontendSetLanguage(c.language), ExitedWithCode(3), c.why) << c.why;
    }
}

TEST_F(Frontend, ASecondLanguageUnregistersTheFirst)
{
    library({stringSetOf(0x1000, 20), stringSetOf(0x2000, 20)});
    ASSERT_EQ(frontendSetLanguage(0), 0);
    EXPECT_STREQ(qstringGet(0x1000), "xxxxxxxxx");
    ASSERT_EQ(frontendSetLanguage(1), 0);
    EXPECT_STREQ(qstringGet(0x2000), "xxxxxxxxx");
    EXPECT_EXIT(qstringGet(0x1000), ExitedWithCode(3), "String\\(0x1000\\) not found");
}

int gSteps;

TEST_F(Frontend, TheScreensStepRunsOnUpdateAllOnly)
{
    gSteps        = 0;
    gFrontendStep = [] { ++gSteps; };
    // Message 22 runs the step and is taken, 21 is taken without running it, and 34 is left
    // untaken.
    EXPECT_EQ(frontendHookDefault(22, nullptr, 0, 0), 1);
    EXPECT_EQ(gSteps, 1);
    EXPECT_EQ(frontendHookDefault(21, nullptr, 0, 0), 1);
    EXPECT_EQ(frontendHookDefault(34, nullptr, 0, 0), 0);
    EXPECT_EQ(gSteps, 1);
    // The hook is global and would otherwise stay set for later tests.
    gFrontendStep = nullptr;
}

// Menu mode is not up here, so a guiUpdate would answer 1: a 0 shows it did not run.
TEST_F(Frontend, AnExitRequestSkipsTheToolkitsUpdate)
{
    gQsystemMode = kQsystemMenu;
    vslMenuRequestExit(0);
    const auto pulse = gGuiPulse;
    EXPECT_EQ(vslMenuUpdate(), 0);
    EXPECT_EQ(gGuiPulse, pulse);
    EXPECT_EQ(gQsystemMode, kQsystemAction);
    EXPECT_EQ(vslMenuUpdate(), 0) << "the request stays set";
    vslMenuRequestExit(1);
    EXPECT_EQ(vslMenuUpdate(), 1);
    // Only clearing the flag ends the request; until then each update returns the value last
    // requested.
    gExitFlag = 0;
    EXPECT_EQ(vslMenuUpdate(), 1) << "without a request the toolkit's answer";
}
}  // namespace
