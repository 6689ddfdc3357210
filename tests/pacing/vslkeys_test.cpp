/*
 * Checks scripted key input: vslKeysInstall parses the script in VSL_KEYS, and vslKeysFillState
 * then marks the keys due at the current frame and millisecond in an array indexed by DIK code.
 * Both clocks come from gFrame and gClockMs, so a test moves time by assigning them. The clock has
 * to be set before a script is installed, because millisecond events count from installation. A
 * script that cannot be parsed ends the process, so those cases run in the child processes of
 * death tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pacing/vslpacing.h"
#include "platform/vsltime.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

uint32_t gFrame;
uint64_t gClockMs;
uint32_t frames() { return gFrame; }
uint64_t clockMs() { return gClockMs; }

// The millisecond clock starts just short of its wrap, so elapsed times cross it.
class VslKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        gFrame   = 0;
        gClockMs = 0;
        vslTimeSetSource(clockMs, 1000);
        vslPlatformInit();
        vslTimeSetBase(0xFFFFFFFFu - 300);
        vslPacingSetFrameSource(frames);
    }
    void TearDown() override
    {
        vslPacingSetFrameSource(nullptr);
        vslTimeSetSource(nullptr, 0);
    }
    // The variable is set just while vslKeysInstall runs, so the script has to be taken over
    // there. A failed ASSERT leaves this helper, not the calling test.
    static void install(const std::string& script)
    {
        EnvVar keys("VSL_KEYS", script.c_str());
        ASSERT_EQ(vslKeysInstall(), 1);
    }
};

struct Probe {
    uint32_t                    frame;
    uint32_t                    ms;  // since installation
    std::vector<uint8_t>        down;
};
struct ScriptCase {
    const char*        script;
    // What vslKeysFillState returns at each probe: the script's event count, whether or not an
    // event holds a key then.
    int                events;
    std::vector<Probe> probes;  // in time order
};

// f starts an event at a frame, t at a millisecond, and a leading + adds to the previous event's
// start in the same unit: t100:a,+50:b starts b at 150. The length after * is in that unit too, 2
// frames or 100 ms by default, and its end is exclusive: f100:enter holds at frames 100 and 101
// and is gone at 102. Overlapping events combine. An empty script still installs, with no events.
const ScriptCase kScripts[] = {
    {"f100:enter", 1, {{99, 0, {}}, {100, 0, {0x1C}}, {101, 5000, {0x1C}}, {102, 0, {}}}},
    {"t500:left+up*250", 1, {{0, 499, {}}, {0, 500, {0xCB, 0xC8}}, {900, 749, {0xCB, 0xC8}}, {900, 750, {}}}},
    {"f10:a,+20:b", 2, {{10, 0, {0x1E}}, {12, 0, {}}, {29, 0, {}}, {30, 0, {0x30}}, {31, 0, {0x30}}, {32, 0, {}}}},
    {"t100:a,+50:b", 2, {{0, 149, {0x1E}}, {0, 150, {0x1E, 0x30}}, {0, 200, {0x30}}, {0, 250, {}}}},
    {"f5:0x1c", 1, {{5, 0, {0x1C}}, {7, 0, {}}}},
    {"f5:0xFf*1", 1, {{5, 0, {0xFF}}, {6, 0, {}}}},
    {"f1:a,,f3:b,", 2, {{1, 0, {0x1E}}, {3, 0, {0x30}}}},
    {"f1:a*5,f3:b+c,f4:a", 3, {{3, 0, {0x1E, 0x30, 0x2E}}, {4, 0, {0x1E, 0x30, 0x2E}}, {5, 0, {0x1E}}, {6, 0, {}}}},
    {"+5:z", 1, {{4, 0, {}}, {5, 0, {0x2C}}, {6, 0, {0x2C}}, {7, 0, {}}}},
    {"t0:space,+0:esc*1", 2, {{0, 0, {0x39, 0x01}}, {0, 1, {0x39}}, {0, 100, {}}}},
    {"f0:1+0+9+down", 1, {{0, 0, {0x02, 0x0B, 0x0A, 0xD0}}, {2, 0, {}}}},
    {"f2:q+w+e+r*3,t20:right", 2, {{2, 20, {0x10, 0x11, 0x12, 0x13, 0xCD}}, {4, 20, {0x10, 0x11, 0x12, 0x13, 0xCD}}}},
    {"f000000000000000000000000000007:m", 1, {{7, 0, {0x32}}}},
    {"", 0, {{0, 0, {}}}},
};

TEST_F(VslKeys, ScriptsHoldTheirKeysAtTheirTimes)
{
    for (const ScriptCase& c : kScripts) {
        SCOPED_TRACE(c.script);
        gFrame   = 0;
        gClockMs = 1000;
        install(c.script);
        EXPECT_EQ(vslKeysScripted(), 1);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << "frame " << p.frame << ", " << p.ms << " ms");
            gFrame   = p.frame;
            gClockMs = 1000 + p.ms;
            // Entries no event holds are left as they were.
            uint8_t state[256], want[256];
            // 0x01 differs from both 0 and 0x80, so an entry wrongly cleared shows up as well as
            // one wrongly pressed.
            memset(state, 0x01, sizeof state);
            memset(want, 0x01, sizeof want);
            for (uint8_t k : p.down)
                want[k] = 0x80;
            EXPECT_EQ(vslKeysFillState(state, 256), c.events);
            EXPECT_EQ(memcmp(state, want, 256), 0);
        }
    }
}

// The array has 256 entries but the call is told 0x80, so 0x7F is the last index it may write. The
// event still counts, though two of its three keys fall outside.
TEST_F(VslKeys, KeysAtOrBeyondTheLengthAreNotTouched)
{
    install("f0:0xff+0x80+0x7f");
    uint8_t state[256] = {};
    EXPECT_EQ(vslKeysFillState(state, 0x80), 1);
    EXPECT_EQ(state[0x7F], 0x80);
    EXPECT_EQ(state[0x80], 0);
    EXPECT_EQ(state[0xFF], 0);
}

TEST_F(VslKeys, LogsTheScriptAndEachEventOnce)
{
    LogCapture log;
    gClockMs = 40;
    install("f10:a,t50:enter+b*30,f20:c");
    EXPECT_TRUE(log.has("VSL_KEYS: 3 scripted key events; the real keyboard and joysticks are not read\n"));
    uint8_t state[256];
    // Frame, then milliseconds since installation. Event 1 runs from 50 ms up to 80, so the steps
    // at 60, 70 and 79 find it still held and must not log it again.
    const uint32_t steps[][2] = {{10, 0}, {11, 0}, {11, 50}, {11, 60}, {20, 70}, {21, 79}};
    for (const auto& s : steps) {
        gFrame   = s[0];
        gClockMs = 40 + s[1];
        vslKeysFillState(state, 256);
    }
    EXPECT_EQ(log.text(), "VSL_KEYS: 3 scripted key events; the real keyboard and joysticks are not read\n"
                          "VSL_KEYS: frame 10 (0 ms): event 0 (1 keys, first DIK 0x1e, 2 frames)\n"
                          "VSL_KEYS: frame 11 (50 ms): event 1 (2 keys, first DIK 0x1c, 30 ms)\n"
                          "VSL_KEYS: frame 20 (70 ms): event 2 (1 keys, first DIK 0x2e, 2 frames)\n");
}

// Event 0 starts at frame 5, event 1 at frame 1. Once event 1 is logged at frame 2, event 0 stays
// unlogged at frame 6 although it has begun by then.
TEST_F(VslKeys, EventsPastALoggedOneAreNotLoggedLate)
{
    install("f5:a*10,f1:b*10");
    LogCapture log;
    uint8_t    state[256];
    gFrame = 2;
    vslKeysFillState(state, 256);
    gFrame = 6;
    vslKeysFillState(state, 256);
    EXPECT_EQ(log.text(), "VSL_KEYS: frame 2 (0 ms): event 1 (1 keys, first DIK 0x30, 10 frames)\n");
}

// Installing again with the variable unset has to drop the earlier script, whose key would be held
// at frame 1.
TEST_F(VslKeys, UnsetMeansNoScript)
{
    install("f1:a");
    EnvVar none("VSL_KEYS", nullptr);
    EXPECT_EQ(vslKeysInstall(), 0);
    EXPECT_EQ(vslKeysScripted(), 0);
    uint8_t state[256] = {};
    gFrame             = 1;
    EXPECT_EQ(vslKeysFillState(state, 256), 0);
    EXPECT_EQ(state[0x1E], 0);
}

std::string manyEvents(int count)
{
    std::string s;
    for (int i = 0; i < count; i++)
        s += (i ? "," : "") + std::string("f") + std::to_string(i) + ":a";
    return s;
}

// 256 items of 31 characters and their commas: exactly the 8,191 characters a script may hold.
std::string longestScript()
{
    std::string item = "f" + std::string(27, '0') + "1:a";
    std::string s;
    for (int i = 0; i < 256; i++)
        s += (i ? "," : "") + item;
    return s;
}

// Both limits are inclusive. Repeated events count separately, so 256 copies of f1:a give 256,
// even at frame 0 where none of them holds.
TEST_F(VslKeys, LimitsAreReachable)
{
    install(manyEvents(256));
    uint8_t state[256] = {};
    EXPECT_EQ(vslKeysFillState(state, 256), 256);
    ASSERT_EQ(longestScript().size(), 8191u);
    install(longestScript());
    EXPECT_EQ(vslKeysFillState(state, 256), 256);
}

struct BadCase {
    std::string script;
    std::string rest;  // what the log line quotes
};

TEST_F(VslKeys, ParseErrorsEndTheProcess)
{
    const std::string many = manyEvents(257);
    // Several rows sit one past a limit: 257 events, a fifth key, code 0x100, a start of 2^31. In
    // f2147483647:a,+1:b the first start fits and the sum does not, so the quote begins at the
    // second item. The whole item is quoted even when the fault is in its last part.
    const BadCase     cases[] = {
        {"f5:0x100", "f5:0x100"},
        {"f5:0x0", "f5:0x0"},
        {"f5:0x", "f5:0x"},
        {"f5:0xg1", "f5:0xg1"},
        {"f5:a+b+c+d+e", "f5:a+b+c+d+e"},
        {many, "f256:a"},
        {"f1:a,x5:b,f9:c", "x5:b,f9:c"},
        {"F5:a", "F5:a"},
        {"f:a", "f:a"},
        {"f-1:a", "f-1:a"},
        {"t2147483648:a", "t2147483648:a"},
        {"f2147483647:a,+1:b", "+1:b"},
        {"f5a", "f5a"},
        {"f5", "f5"},
        {"f5:", "f5:"},
        {"f5:a++b", "f5:a++b"},
        {"f5:a+", "f5:a+"},
        {"f5:*3", "f5:*3"},
        {"f5:A", "f5:A"},
        {"f5:enterx", "f5:enterx"},
        {"f5:a*0", "f5:a*0"},
        {"f5:a*", "f5:a*"},
        {"f5:a*3x", "f5:a*3x"},
        {"f5:a*-1", "f5:a*-1"},
        {"f5:a*2*3", "f5:a*2*3"},
        {"f5:a*2+b", "f5:a*2+b"},
        {" f5:a", " f5:a"},
        {longestScript() + ",f1:b", "f" + std::string(27, '0') + "1:a,f1:b"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 40));
        const std::string line =
            "VSL_KEYS: cannot parse \"" + c.rest + "\" (or more than 256 events)\n";
        EXPECT_EXIT(install(c.script), ExitedWithCode(1), HasSubstr(line));
    }
}
}  // namespace
