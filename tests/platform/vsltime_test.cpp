#include "platform/vsltime.h"

#include <gtest/gtest.h>
#include <thread>

#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
uint64_t gNow;
uint64_t fakeCounter() { return gNow; }
// One count is 100 ns, so a millisecond is 10000 counts.
constexpr uint64_t kFreq = 10000000;  // 10 MHz, like the old system counter

class VslTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A start far from 0 shows whether the origin is subtracted: vslTimeNs must still begin at
        // 0.
        gNow = 123456789;
        vslTimeSetSource(fakeCounter, kFreq);
        vslTimeSetBase(3600000);
    }
    // A null source goes back to the real clock, so later tests do not run on gNow.
    void TearDown() override { vslTimeSetSource(nullptr, 0); }
    void advanceMs(uint64_t ms) { gNow += ms * kFreq / 1000; }
};

TEST_F(VslTime, ClocksStartAtOneHour)
{
    vslPlatformInit();
    EXPECT_EQ(vslTimeNs(), 0u);
    EXPECT_EQ(vslStandTimeGetTime(), 3600000u);
    EXPECT_EQ(vslStandGetTickCount(), 3600000u);
    advanceMs(20);
    EXPECT_EQ(vslStandTimeGetTime(), 3600020u);
    // 20 ms holds one whole tick of 15.625 ms, cut to 15. After 32 ms there are two, 31.25 ms, cut
    // to 31.
    EXPECT_EQ(vslStandGetTickCount(), 3600015u);  // the 64 Hz tick
    advanceMs(12);
    EXPECT_EQ(vslStandGetTickCount(), 3600031u);
    vslPlatformInit();  // a second start keeps the clocks' origin
    EXPECT_EQ(vslStandTimeGetTime(), 3600032u);
}

// The program's own base, not one a test set: one hour.
TEST(VslTimeBase, StartsAtOneHourUnset)
{
    // A plain TEST under its own suite name, so the fixture's vslTimeSetBase does not run first.
    gNow = 5;
    vslTimeSetSource(fakeCounter, kFreq);
    vslPlatformInit();
    EXPECT_EQ(vslStandTimeGetTime(), 3600000u);
    vslTimeSetSource(nullptr, 0);
}

// The tick counts whole 1/64 s and turns them into milliseconds, rounding
// down; far from the start the two steps give other numbers than one.
TEST_F(VslTime, TickCountsWhole64thsOfASecond)
{
    vslTimeSetBase(0);
    vslPlatformInit();
    struct Case { uint64_t ns; uint32_t ms; };
    // The first case is 156249 counts, one short of the 156250 that make a tick.
    const Case kCases[] = {
        { 15624900, 0 },
        { 15625000, 15 },
        { 125003ull * 15625000, 1953171 },  // 125003 ticks: 1953171.875 ms
    };
    const uint64_t start = gNow;
    for (const Case& c : kCases) {
        gNow = start + c.ns / 100;  // 10 MHz
        EXPECT_EQ(vslStandGetTickCount(), c.ms) << c.ns;
    }
}

TEST_F(VslTime, NanosecondsSplitWithoutOverflow)
{
    vslTimeSetSource(fakeCounter, 3);
    gNow = 0;
    vslPlatformInit();
    // At 3 counts a second this is 10000000000 whole seconds with 2 counts over. The seconds alone
    // make 10^19 ns, which still fits 64 bits; multiplying first would need 3 * 10^19, beyond the
    // limit of about 1.8 * 10^19.
    gNow = 30000000002ull;  // d * 1e9 would overflow; the remainder 2 gives 2/3 s
    EXPECT_EQ(vslTimeNs(), 10000000000666666666ull);
}

struct BaseCase {
    const char* env;
    uint32_t    start;
    const char* log;
};
// The number is read as in C: 0x means hex and a leading 0 octal, so 010 is 8. The value wider
// than 32 bits comes out as 0xFFFFFFFF, which clamping and cutting off the high bits would both
// give.
const BaseCase kBaseCases[] = {
    {"0x10", 16, "platform: time base 0x10 (VSL_TIME_BASE)\n"},
    {"0", 0, "platform: time base 0 (VSL_TIME_BASE)\n"},
    {"010", 8, "platform: time base 0x8 (VSL_TIME_BASE)\n"},
    {"0x1FFFFFFFF", 0xFFFFFFFFu, "platform: time base 0xffffffff (VSL_TIME_BASE)\n"},
};

TEST_F(VslTime, BaseFromTheEnvironment)
{
    for (const BaseCase& c : kBaseCases) {
        SCOPED_TRACE(c.env);
        EnvVar env("VSL_TIME_BASE", c.env);
        // The source is set again for each case, since a repeated vslPlatformInit alone keeps the
        // old origin. The environment's base then wins over the one from SetUp.
        vslTimeSetSource(fakeCounter, kFreq);
        LogCapture log;
        vslPlatformInit();
        EXPECT_EQ(log.text(), c.log);
        EXPECT_EQ(vslTimeGetTime(), c.start);
        EXPECT_EQ(vslGetTickCount(), c.start);
    }
}

TEST_F(VslTime, ClocksWrapAt32Bits)
{
    // The start is 0xFFFFFFFA; 10 ms later the sum passes 2^32 and reads 4. Unsigned subtraction
    // still gives 10, so callers must compare differences, not the times themselves.
    vslTimeSetBase(0xFFFFFFFFu - 5);
    vslPlatformInit();
    uint32_t before = vslTimeGetTime();
    advanceMs(10);
    uint32_t after = vslTimeGetTime();
    EXPECT_EQ(after, 4u);
    EXPECT_EQ(after - before, 10u);
}

// Neither the origin nor the time base is applied to the counter.
TEST_F(VslTime, PerformanceCounterIsRaw)
{
    vslPlatformInit();
    LARGE_INTEGER f, c;
    EXPECT_EQ(vslStandQueryPerformanceFrequency(&f), 1);
    EXPECT_EQ(vslStandQueryPerformanceCounter(&c), 1);
    EXPECT_EQ((uint64_t)f.QuadPart, kFreq);
    EXPECT_EQ((uint64_t)c.QuadPart, gNow);
}

TEST(VslTimeReal, SleepWaits)
{
    vslTimeSetSource(nullptr, 0);
    vslPlatformInit();
    uint64_t t0 = vslTimeNs();
    vslStandSleep(15);
    // One millisecond less than asked is accepted; there is no upper limit, as a busy machine may
    // wake the thread late.
    EXPECT_GE(vslTimeNs() - t0, 14000000u);
}

TEST(VslDebugOutput, SwitchedByTheEnvironment)
{
    {
        EnvVar     env("VSL_DEBUG_OUTPUT", "1");
        LogCapture log;
        vslStandOutputDebugStringA("abc");
        vslStandOutputDebugStringA("line\n");
        // Null is logged as an empty text. A line end is added where the text has none and not
        // doubled where it has one.
        vslStandOutputDebugStringA(nullptr);
        EXPECT_EQ(log.text(), "OutputDebugString: abc\nOutputDebugString: line\nOutputDebugString: \n");
    }
}

TEST(VslDebugOutput, ZeroKeepsItQuiet)
{
    EnvVar     env("VSL_DEBUG_OUTPUT", "0");
    LogCapture log;
    vslStandOutputDebugStringA("abc");
    EXPECT_EQ(log.text(), "");
}

// The engine's error lines are kept with the switch off, for a start that
// fails to report: the latest 16, in order, each once, without the indent.
TEST(VslDebugOutput, ErrorLinesAreKeptForTheReport)
{
    EnvVar     env("VSL_DEBUG_OUTPUT", "0");
    LogCapture log;
    vslStandOutputDebugStringA("OPEN LIBRARY: ");
    vslStandOutputDebugStringA("    **ERROR** QSCENE: Loading database\n");
    vslStandOutputDebugStringA("QTOKEN assert failed : found '', expecting 'SCENE_COMMON'\n");
    // Without the asterisks this is not taken for an engine error, so it is missing from the
    // report below.
    vslStandOutputDebugStringA("ERROR - not the engine's error form\n");
    EXPECT_EQ(log.text(), "");
    vslDebugErrorsReport();
    EXPECT_EQ(log.text(), "**ERROR** QSCENE: Loading database\n"
                          "QTOKEN assert failed : found '', expecting 'SCENE_COMMON'\n");
    log.clear();
    vslDebugErrorsReport();
    EXPECT_EQ(log.text(), "") << "reported once";
    std::string want;
    // Of the 20 lines the latest 16 stay, numbers 4 to 19.
    for (int i = 0; i < 20; i++) {
        const std::string line = "**ERROR** number " + std::to_string(i);
        vslStandOutputDebugStringA((line + "\n").c_str());
        if (i >= 4)
            want += line + "\n";
    }
    vslStandOutputDebugStringA(("**ERROR** " + std::string(400, 'x')).c_str());
    // The long line pushes out number 4, so the first line of want goes. It is itself cut to 255
    // characters: 10 for the prefix and 245 of the 400 x.
    want = want.substr(want.find('\n') + 1) + "**ERROR** " + std::string(255 - 10, 'x') + "\n";
    vslDebugErrorsReport();
    EXPECT_EQ(log.text(), want);
}

TEST(VslDebugBreak, ReportsAsATrap)
{
    // Without the crash reporter the break kills the process with SIGTRAP.
    EXPECT_DEATH(vslStandDebugBreak(), "");
}

TEST(VslCriticalSection, RecursiveAndExclusive)
{
    CRITICAL_SECTION cs;
    // Starts from garbage, so the zero check on rest proves that initialising writes those bytes.
    memset(&cs, 0xAB, sizeof cs);
    vslStandInitializeCriticalSection(&cs);
    ASSERT_NE(cs.mutex, nullptr);
    for (uint8_t b : cs.rest)
        EXPECT_EQ(b, 0);
    vslStandEnterCriticalSection(&cs);
    vslStandEnterCriticalSection(&cs);  // the owner may enter again
    int  counter = 0;
    std::thread other([&] {
        vslStandEnterCriticalSection(&cs);
        counter++;
        vslStandLeaveCriticalSection(&cs);
    });
    // The pause gives the other thread time to reach the lock. If it is slow to start, the check
    // can miss a fault but not report a false one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter, 0);
    vslStandLeaveCriticalSection(&cs);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(counter, 0);  // still held once
    // Two enters need two leaves; the other thread gets in after this one.
    vslStandLeaveCriticalSection(&cs);
    // The join comes before the delete, so the section is not destroyed while the other thread may
    // still be inside.
    other.join();
    EXPECT_EQ(counter, 1);
    vslStandDeleteCriticalSection(&cs);
    EXPECT_EQ(cs.mutex, nullptr);
}
}  // namespace
