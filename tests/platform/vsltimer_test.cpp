#include "platform/vsltimer.h"

#include <SDL3/SDL.h>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace {
struct Probe {
    std::atomic<int>      calls{0};
    std::mutex            lock;
    std::vector<uint64_t> starts, ends;
    uint32_t              slowFirstMs = 0;
    uint32_t              eachMs      = 0;  // every call takes this long
    bool                  killSelf    = false;
    int                   killOnCall  = 0;  // the call that kills its own timer
    std::atomic<UINT>     killResult{12345};
};

void probeCallback(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    Probe&   p     = *(Probe*)user;
    uint64_t start = SDL_GetTicksNS();
    int      n     = ++p.calls;
    if (n == 1 && p.slowFirstMs)
        SDL_Delay(p.slowFirstMs);
    if (p.eachMs)
        SDL_Delay(p.eachMs);
    if (p.killSelf || n == p.killOnCall)
        p.killResult = vslStandTimeKillEvent(id);
    std::lock_guard<std::mutex> g(p.lock);
    p.starts.push_back(start);
    p.ends.push_back(SDL_GetTicksNS());
}

UINT start(Probe& p, UINT period, UINT flags = TIME_PERIODIC)
{
    return vslStandTimeSetEvent(period, 1, probeCallback, (DWORD_PTR)&p, flags);
}
}  // namespace

TEST(VslTimer, DevCapsAndPeriods)
{
    TIMECAPS caps = {};
    EXPECT_EQ(vslStandTimeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 1000000u);
    EXPECT_EQ(vslStandTimeGetDevCaps(nullptr, sizeof caps), TIMERR_STRUCT);
    EXPECT_EQ(vslStandTimeGetDevCaps(&caps, 7), TIMERR_STRUCT);
    EXPECT_EQ(vslStandTimeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(vslStandTimeEndPeriod(1), TIMERR_NOERROR);
}

// Periodic rate within a tolerance that survives a loaded machine; the
// statistics line appears when the timer is killed.
TEST(VslTimer, PeriodicRateAndStatistics)
{
    struct Case { UINT period; uint32_t runMs; double periodMs; };
    const Case cases[] = {{16, 800, 16.0}, {0, 300, 1.0}};
    EnvVar     env("VSL_TIMER_LOG", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        LogCapture log;
        Probe      p;
        uint64_t   t0 = SDL_GetTicksNS();
        UINT       id = start(p, c.period);
        ASSERT_NE(id, 0u);
        SDL_Delay(c.runMs);
        EXPECT_EQ(vslStandTimeKillEvent(id), TIMERR_NOERROR);
        int    calls    = p.calls.load();
        double expected = (SDL_GetTicksNS() - t0) / 1e6 / c.periodMs;
        EXPECT_LE(calls, expected + 2);
        EXPECT_GE(calls, expected * 0.3);  // a starved thread drops periods, never adds
        char want[64];
        snprintf(want, sizeof want, "timer %u: timeSetEvent(%u ms, flags 1)\n", id, c.period);
        EXPECT_TRUE(log.has(want)) << log.text();
        snprintf(want, sizeof want, "timer %u (period %u ms): %d calls, interval mean ", id, c.period, calls);
        size_t at = log.text().find(want);
        ASSERT_NE(at, std::string::npos) << log.text();
        double mean = atof(log.text().c_str() + at + strlen(want));
        EXPECT_GE(mean, c.periodMs * 0.95);
        EXPECT_LE(mean, c.periodMs * 3.0 + 2.0);
        int c1 = p.calls.load();
        SDL_Delay(3 * (c.period + 1));
        EXPECT_EQ(p.calls.load(), c1) << "no call after the kill";
    }
}

// A 40 ms callback on a 16 ms timer: the next call follows at once, then the
// due times restart from it instead of catching up in a burst.
TEST(VslTimer, SlowCallbackDropsMissedPeriods)
{
    Probe p;
    p.slowFirstMs = 40;
    UINT id       = start(p, 16);
    ASSERT_NE(id, 0u);
    waitFor([&] { return p.calls.load() >= 4; });
    vslStandTimeKillEvent(id);
    std::lock_guard<std::mutex> g(p.lock);
    ASSERT_GE(p.starts.size(), 4u);
    double atOnce = (p.starts[1] - p.ends[0]) / 1e6;
    double next   = (p.starts[2] - p.starts[1]) / 1e6;
    EXPECT_LT(atOnce, 40.0) << "waited for a period after the late call";  // loose: a loaded machine
    EXPECT_GT(next, 12.0) << "the missed periods were fired in a burst";
}

// A call late by less than a period keeps the schedule: the next one comes
// at its own due time, not a whole period after the late one.
TEST(VslTimer, ALateCallKeepsTheSchedule)
{
    EnvVar env("VSL_TIMER_LOG", "1");  // the switch is read once: keep it as the statistics tests want it
    Probe  p;
    p.slowFirstMs = 60;  // on a 40 ms timer: the second call, due at 80 ms, starts at 100
    UINT id       = start(p, 40);
    ASSERT_NE(id, 0u);
    waitFor([&] { return p.calls.load() >= 3; });
    vslStandTimeKillEvent(id);
    std::lock_guard<std::mutex> g(p.lock);
    ASSERT_GE(p.starts.size(), 3u);
    double next = (p.starts[2] - p.starts[1]) / 1e6;
    EXPECT_LT(next, 30.0) << "the third call waited a period from the late second";  // due at 120 ms
}

// Two calls are enough for the statistics: one interval (no spread) and the
// callbacks' mean over both calls.
TEST(VslTimer, StatisticsOfTwoCalls)
{
    EnvVar     env("VSL_TIMER_LOG", "1");
    LogCapture log;
    Probe      p;
    p.eachMs     = 30;
    p.killOnCall = 2;  // no third call, however late the test thread runs
    UINT id      = start(p, 100);
    ASSERT_NE(id, 0u);
    char want[64];
    snprintf(want, sizeof want, "timer %u (period 100 ms): 2 calls, interval mean ", id);
    ASSERT_TRUE(waitFor([&] { return log.has(want); })) << log.text();
    EXPECT_EQ(p.killResult.load(), UINT(TIMERR_NOERROR));
    ASSERT_EQ(p.calls.load(), 2);
    size_t at = log.text().find(want);
    ASSERT_NE(at, std::string::npos) << log.text();
    double mean = 0, lo = 0, hi = 0, sd = -1, callback = 0;
    unsigned long long late = 0;
    ASSERT_EQ(sscanf(log.text().c_str() + at + strlen(want),
                     "%lf ms min %lf max %lf sd %lf, %llu late by more than 2 ms, callback mean %lf ms", &mean, &lo,
                     &hi, &sd, &late, &callback),
              6)
        << log.text();
    EXPECT_EQ(lo, mean);
    EXPECT_EQ(hi, mean);
    EXPECT_LT(sd, 1.0);
    EXPECT_GE(callback, 29.9);
    EXPECT_LT(callback, 45.0) << "the callback time was not shared by both calls";
}

// "0" keeps the timer lines off; the switch is read once per process, so the
// check runs in a fresh one.
TEST(VslTimer, ZeroKeepsTheLinesOff)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnvVar env("VSL_TIMER_LOG", "0");
    EXPECT_EXIT(
        {
            LogCapture log;
            Probe      p;
            UINT       id = start(p, 1, TIME_ONESHOT);
            waitFor([&] { return p.calls.load() > 0; });
            _exit(id && !log.has("timer ") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, "fast");
}

TEST(VslTimer, OneShotFiresOnceAndKillingItAfterwardsFails)
{
    Probe p;
    UINT  id = start(p, 5, TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return p.calls.load() > 0; }));
    SDL_Delay(30);  // six periods: a timer still alive would have called again
    EXPECT_EQ(p.calls.load(), 1);
    EXPECT_EQ(vslStandTimeKillEvent(id), TIMERR_NOCANDO);
    EXPECT_EQ(vslStandTimeKillEvent(id), TIMERR_NOCANDO);
}

TEST(VslTimer, EightSlotsAndFailures)
{
    EnvVar     env("VSL_TIMER_LOG", "1");
    LogCapture log;
    Probe      p;
    UINT       ids[8];
    for (UINT& id : ids) {
        id = start(p, 50);
        ASSERT_NE(id, 0u);
    }
    EXPECT_EQ(start(p, 50), 0u);
    EXPECT_TRUE(log.has("timer 0: timeSetEvent(50 ms, flags 1) failed\n"));
    EXPECT_EQ(vslStandTimeSetEvent(50, 1, nullptr, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(vslStandTimeKillEvent(999), TIMERR_NOCANDO);

    // Ids are never reused: a freed slot takes the next id.
    EXPECT_EQ(vslStandTimeKillEvent(ids[3]), TIMERR_NOERROR);
    UINT again = start(p, 50);
    EXPECT_EQ(again, ids[7] + 1);
    EXPECT_EQ(vslStandTimeKillEvent(ids[3]), TIMERR_NOCANDO);

    // A finished one-shot's slot is reaped by the next timeSetEvent.
    vslStandTimeKillEvent(again);
    Probe once;
    ASSERT_NE(start(once, 1, TIME_ONESHOT), 0u);
    ASSERT_TRUE(waitFor([&] { return once.calls.load() > 0; }));
    UINT extra = 0;  // the thread leaves right after its one call
    waitFor([&] { return (extra = start(p, 50)) != 0; });
    EXPECT_NE(extra, 0u);

    vslTimerShutdown();
    for (UINT id : ids)
        EXPECT_EQ(vslStandTimeKillEvent(id), TIMERR_NOCANDO);
    int c = p.calls.load();
    SDL_Delay(120);
    EXPECT_EQ(p.calls.load(), c) << "a timer survived the shutdown";
}

TEST(VslTimer, KillFromOwnCallback)
{
    Probe p;
    p.killSelf = true;
    UINT id    = start(p, 5);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return p.calls.load() > 0; }));
    SDL_Delay(40);  // eight periods: a timer still alive would have called again
    EXPECT_EQ(p.calls.load(), 1);
    EXPECT_EQ(p.killResult.load(), TIMERR_NOERROR);
    EXPECT_EQ(vslStandTimeKillEvent(id), TIMERR_NOCANDO);
    // The detached thread frees its slot as it leaves: all eight are available
    // again once it has left.
    Probe other;
    int   created = 0;
    waitFor([&] {
        vslTimerShutdown();
        for (created = 0; created < 8 && start(other, 100) != 0;)
            created++;
        return created == 8;
    });
    EXPECT_EQ(created, 8);
    vslTimerShutdown();
}
