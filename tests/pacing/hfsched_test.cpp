#include "pacing/hfsched.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "platform/vslmain.h"
#include "support/msclock.h"

namespace {
constexpr uint64_t kMs = 1000000;

struct LimiterCase {
    float    limit;
    uint32_t now;
    uint32_t before;  // the last tick; 0 none yet
    int      due;
    uint32_t after;
};
const LimiterCase kLimiterCases[] = {
    {0.0f, 500, 0, 1, 0},          // unlimited: due, the last tick left alone
    {0.0f, 500, 490, 1, 490},
    {30.0f, 12345, 0, 1, 12345},   // the first call ever
    {30.0f, 0, 0, 1, 0},           // a tick let through when the clock reads 0 ...
    {30.0f, 1, 0, 1, 1},           // ... leaves none yet: the next is due at once
    {30.0f, 33, 1, 0, 1},
    {30.0f, 35, 1, 1, 35},
    {30.0f, 0x11, 0xFFFFFFF0u, 0, 0xFFFFFFF0u},  // 33 ms across the wrap
    {30.0f, 0x12, 0xFFFFFFF0u, 1, 0x12},         // 34
    {60.0f, 116, 100, 0, 100},
    {60.0f, 117, 100, 1, 117},
    {50.0f, 119, 100, 0, 100},     // 1000 / 50 is whole: due when 20 ms have passed
    {50.0f, 120, 100, 1, 120},
    {58.82352828979492f, 117, 100, 0, 100},  // 17.0000003 ms in double precision, 17 in single
    {58.82352828979492f, 118, 100, 1, 118},
    {30.0f, 990, 1000, 1, 990},  // a clock gone back reads as very late
    {NAN, 1001, 1000, 1, 1001},
};

TEST(HfLimiter, TicksAtTheEnginesOwnPace)
{
    for (const LimiterCase& c : kLimiterCases) {
        SCOPED_TRACE(testing::Message() << c.limit << " at " << c.now);
        uint32_t last = c.before;
        EXPECT_EQ(hfLimiterTick(c.now, &last, c.limit, gRateB, gRateC), c.due);
        EXPECT_EQ(last, c.after);
    }
}

TEST(HfLimiter, StepsAndDueTimes)
{
    struct Step { float limit; uint32_t ms; };
    const Step steps[] = {{30, 34}, {60, 17}, {1000, 1}, {2000, 1}, {0, 0xFFFFFFFFu},
                          {1e-7f, 0xFFFFFFFFu}, {-30, 0}, {NAN, 0}};
    for (const Step& s : steps)
        EXPECT_EQ(hfLimiterStepMs(s.limit, gRateC), s.ms) << s.limit;

    struct Due { uint64_t nowNs; uint32_t nowMs; uint32_t last; uint64_t due; };
    const Due dues[] = {
        {1234567890, 5000, 4990, 1258000000},  // 24 ms left, from the whole ms
        {1234567890, 5024, 4990, 1234567890},  // due now
        {1234567890, 5030, 4990, 1234567890},  // overdue
        {1234567890, 0x10, 0xFFFFFFF0u, 1236000000},  // 2 ms left across the wrap
        {1234567890, 5000, 0, 1234567890},     // no tick yet
    };
    for (const Due& d : dues)
        EXPECT_EQ(hfTickDueNs(d.nowNs, d.nowMs, d.last, 34), d.due) << d.nowMs;
}

// The main loop's limiter and the presenter's keep one last tick; one let
// through at millisecond 0 leaves none yet.
TEST(HfLimiter, SharedWithTheMainLoop)
{
    msClockInstall(0);
    gQtwFrameLimit = 30.0f;
    gLastTick      = 0;
    gMsClock       = 0;
    EXPECT_EQ(vslFrameDue(), 1);
    gMsClock = 1;
    EXPECT_EQ(vslFrameDue(), 1);
    gMsClock = 34;
    EXPECT_EQ(vslFrameDue(), 0);
    EXPECT_EQ(hfLimiterTick(35, &gLastTick, gQtwFrameLimit, gRateB, gRateC), 1);
    gMsClock = 68;
    EXPECT_EQ(vslFrameDue(), 0);
    gMsClock = 69;
    EXPECT_EQ(vslFrameDue(), 1);
    EXPECT_EQ(gLastTick, 69u);
    msClockRemove();
}

// Draws of a fixed length, each started as soon as the scheduler allows,
// the loop sleeping to the wake time it is given; the starts until the tick.
std::vector<uint64_t> drawStarts(HfDrawSchedule* s, uint64_t now, uint64_t due, uint64_t length)
{
    std::vector<uint64_t> starts;
    while (now < due) {
        uint64_t wake = 0;
        if (hfSchedNext(s, now, due, &wake)) {
            starts.push_back(now);
            hfSchedDrawn(s, now, now + length);
            now += length;
        } else {
            EXPECT_GT(wake, now);
            now = wake;
        }
    }
    return starts;
}

TEST(HfSchedule, SixtyPerSecondWithFiveMsDraws)
{
    const std::vector<uint64_t> five = {0, 16666666, 33333332, 49999998, 66666664, 83333330};
    struct Case { uint64_t due; std::vector<uint64_t> starts; };
    const Case cases[] = {
        {83333330 + 6500000, five},  // the last start leaves exactly 6.5 ms
        {83333330 + 6499999, std::vector<uint64_t>(five.begin(), five.end() - 1)},
        {1500000, {0}},  // with no draw recorded yet, the margin alone
        {1499999, {}},
    };
    for (const Case& c : cases) {
        HfDrawSchedule s;
        hfSchedInit(&s, 60, 1500000);
        EXPECT_EQ(drawStarts(&s, 0, c.due, 5 * kMs), c.starts) << c.due;
    }
}

TEST(HfSchedule, OneLongDrawHoldsBackForSixtyFourDraws)
{
    HfDrawSchedule s;
    hfSchedInit(&s, 1000, 1500000);
    hfSchedDrawn(&s, 0, 30 * kMs);
    EXPECT_EQ(hfSchedWorst(&s), 30 * kMs);
    uint64_t now = 100 * kMs, wake = 0;
    for (int shorter = 0; shorter <= kHfDrawRing; shorter++) {
        SCOPED_TRACE(shorter);
        EXPECT_EQ(hfSchedNext(&s, now, now + 31 * kMs, &wake), shorter == kHfDrawRing ? 1 : 0);
        EXPECT_EQ(wake, shorter == kHfDrawRing ? now : now + 31 * kMs);
        EXPECT_EQ(hfSchedNext(&s, now, now + 31 * kMs + 500000, &wake), 1) << "31.5 ms is room enough";
        hfSchedDrawn(&s, now, now + kMs);
        now += 10 * kMs;
    }
}

TEST(HfSchedule, PeriodAndWake)
{
    HfDrawSchedule s;
    hfSchedInit(&s, 0, 1500000);
    EXPECT_EQ(s.period, 16666666u) << "an unknown rate is 60";
    hfSchedInit(&s, 1000, 1500000);
    EXPECT_EQ(s.period, 1000000u);
    hfSchedDrawn(&s, 0, 0);  // a draw that started at 0 ns is a draw
    uint64_t wake = 0;
    EXPECT_EQ(hfSchedNext(&s, 400000, 50 * kMs, &wake), 0);
    EXPECT_EQ(wake, 1000000u) << "sleep until the period has passed";
    EXPECT_EQ(hfSchedNext(&s, 1000000, 50 * kMs, &wake), 1);
    EXPECT_EQ(hfSchedNext(&s, 2 * kMs, 2 * kMs, &wake), 0) << "no draw at the tick";
    EXPECT_EQ(wake, 2 * kMs);
    hfSchedInit(&s, 60, 1500000);
    hfSchedDrawn(&s, 5 * kMs, 4 * kMs);  // a clock gone back records no time
    EXPECT_EQ(hfSchedWorst(&s), 0u);
}

TEST(HfSchedule, SleepStopsShortOfTheTick)
{
    struct Case { uint64_t wake, due, now, sleep; };
    const Case cases[] = {
        {10 * kMs, 20 * kMs, 5 * kMs, 5 * kMs},
        {19 * kMs, 20 * kMs, 5 * kMs, 13 * kMs},      // never closer than 2 ms to the tick
        {20 * kMs, 20 * kMs, 18500000, 0},            // less than 2 ms left: poll
        {1500000, 1500000, 0, 0},                     // a due time below 2 ms
        {5 * kMs + 100000, 20 * kMs, 5 * kMs, 0},     // 0.1 ms is not worth a sleep
        {5 * kMs + 100001, 20 * kMs, 5 * kMs, 100001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hfSleepNs(c.wake, c.due, c.now), c.sleep) << c.wake << " " << c.due << " " << c.now;
}

TEST(HfSchedule, AlphaBeforeWithinAndPastAStep)
{
    struct Case { uint64_t now, capture, step; double alpha; };
    const Case cases[] = {
        {1000 * kMs, 1001 * kMs, 34 * kMs, 0.0},  // a capture in the future
        {1000 * kMs, 1000 * kMs, 34 * kMs, 0.0},
        {1017 * kMs, 1000 * kMs, 34 * kMs, 0.5},
        {1000 * kMs + 1, 1000 * kMs, 3, 1.0 / 3.0},
        {1034 * kMs, 1000 * kMs, 34 * kMs, 1.0},
        {1100 * kMs, 1000 * kMs, 34 * kMs, 1.0},  // past the step
        {900 * kMs, 1000 * kMs, 0, 1.0},          // no step
    };
    for (const Case& c : cases)
        EXPECT_EQ(hfAlpha(c.now, c.capture, c.step), c.alpha) << c.now;
}
}  // namespace
