/*
 * Drives the timer queue and the profiler counter from a clock the tests set by hand. fakeClock
 * returns gClockMs at 1000 ticks a second, so adding 15 moves engine time on by 15 ms. Timers go
 * into the queue by address, an idle pass or a direct qtimerUpdate serves those due, and serve
 * notes its calls in gServed for comparison. The last two tests check the profiler's frame count
 * and its tick arithmetic.
 */
#include "Qge/QgeMods/qtimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Pc/pcprofile.h"
#include "Qge/QgeMods/qprofile.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "support/debugprint.h"
#include "support/qtwengine.h"

namespace {
uint64_t gClockMs;
uint64_t fakeClock() { return gClockMs; }

// Two entries a call: the timer's tag, then the time it was served at.
std::vector<uintptr_t> gServed;
void serve(uint32_t now, void* a, void*)
{
    gServed.push_back(reinterpret_cast<uintptr_t>(a));
    gServed.push_back(now);
}

class QtimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vslTimeSetSource(fakeClock, 1000);
        gClockMs = 1000;
        vslPlatformInit();
        ASSERT_TRUE(engine.start());
    }
    static QtimerRecord timer(uint32_t due, uint32_t kind, uintptr_t tag)
    {
        return QtimerRecord{{}, due, kind, serve, reinterpret_cast<void*>(tag), nullptr};
    }
    QtwTestEngine     engine;
    DebugPrintCapture print;
};

TEST_F(QtimerTest, DueTimersAreServedInDueOrderOnTheTick)
{
    const uint32_t t0 = qtwTimeGetTime();
    QtimerRecord   r[] = {timer(t0 + 30, 1, 3), timer(t0 + 15, 1, 1), timer(t0 + 20, 1, 2), timer(t0 + 20, 2, 7),
                          timer(t0 + 40, 3, 0)};
    for (QtimerRecord& x : r)
        ASSERT_EQ(qtimerAdd(&x), 1);
    gClockMs += 15;
    ASSERT_EQ(qtwOnIdle(), 1) << "update list 8 runs the timers, one due now too";
    EXPECT_EQ(gServed, (std::vector<uintptr_t>{1, t0 + 15}));
    gClockMs += 100;
    // The four timers left are all due by now. The callback gets the current time, t0 + 115, not
    // its due time, and kinds 2 and 3 print a line without calling serve.
    EXPECT_EQ(qtimerUpdate(nullptr), 1);
    EXPECT_EQ(gServed, (std::vector<uintptr_t>{1, t0 + 15, 2, t0 + 115, 3, t0 + 115}));
    EXPECT_TRUE(print.has("Event type timer for obj 7\n"));
    EXPECT_TRUE(print.has("Script type timer\n"));
    EXPECT_EQ(qtimerFired()->count, 5u);
    EXPECT_EQ(qtimerHeapPeek(), nullptr);

    QtimerRecord odd = timer(t0, 9, 0), later = timer(t0 + 1, 1, 5);
    qtimerAdd(&odd);
    qtimerAdd(&later);
    EXPECT_EQ(qtimerUpdate(nullptr), 0) << "an unknown kind ends the pass";
    // odd was taken off the heap before its kind was refused, and later, though due, stays queued.
    EXPECT_EQ(qtimerHeapPeek(), &later);
    EXPECT_EQ(qtimerHeapRemove(&later), 1);
    EXPECT_EQ(qtimerHeapRemove(&later), 0);
}

TEST_F(QtimerTest, TheQueueHoldsItsSlots)
{
    // A lone timer is the top whatever its due time (the heap's slot 0 is no entry).
    for (uint32_t due : {5u, 0x80000005u}) {
        QtimerRecord lone = timer(due, 1, 0);
        ASSERT_EQ(qtimerAdd(&lone), 1);
        EXPECT_EQ(qtimerHeapPeek(), &lone) << due;
        EXPECT_EQ(qtimerHeapPop(), &lone) << due;
    }
    std::vector<QtimerRecord> r(65, timer(0, 1, 0));
    for (uint32_t i = 0; i < 64; i++) {
        // Falling due times make every new timer the top, and the pops then run from r[63], due at
        // 937, back to r[0].
        r[i].due = 1000 - i;
        ASSERT_EQ(qtimerAdd(&r[i]), 1) << i;
    }
    EXPECT_EQ(qtimerAdd(&r[64]), 0);
    for (uint32_t i = 0; i < 64; i++)
        EXPECT_EQ(qtimerHeapPop(), &r[63 - i]);
    EXPECT_EQ(qtimerHeapPop(), nullptr);
}

TEST_F(QtimerTest, TheProfilerCountsItsFramesTowardsThePeakReset)
{
    const int32_t left = qprofileFramesLeft();
    ASSERT_GT(left, 1);
    ASSERT_EQ(qtwDrawFrame(), 1);
    EXPECT_EQ(qprofileFramesLeft(), left - 1) << "list 4 runs in the draw";
}

TEST_F(QtimerTest, TheProfilerCounterKeepsItsLow32BitsAndScalesTicks)
{
    gClockMs = 0x300000010ull;
    EXPECT_EQ(pcProfileCounter(), 0x10u);
    // 0x10 - 0xFFFFFFF0 is 0x20 in 32-bit unsigned arithmetic, so one wrap between the two
    // readings does no harm.
    EXPECT_EQ(pcProfileElapsed(0xFFFFFFF0u), 0x20u) << "across the wrap";
    ASSERT_EQ(pcProfileFrequency(), 1000);
    // ticks / (frequency / units): the other order gives other bits here
    EXPECT_EQ(pcProfileTicksToUnits(3, 3), 3.0 / (1000.0 / 3.0));
    // Shows that the two orders really differ for these numbers; if they did not, the check above
    // could not tell them apart.
    EXPECT_NE(3.0 / (1000.0 / 3.0), 3.0 * 3.0 / 1000.0);
}
}  // namespace
