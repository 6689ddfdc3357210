/*
 * Paces simulation ticks on a millisecond clock and fits extra draws between them on a nanosecond
 * one. hfLimiterStepMs and hfTickDueNs turn the frame limit into a deadline, hfSchedNext tests a
 * draw against it using the durations hfSchedDrawn recorded, and hfSleepNs bounds the wait.
 * hfSchedInit must come before the other schedule calls, since it sets the period.
 */
#include "pacing/hfsched.h"

#include <cmath>

uint32_t    gLastTick;
const float gRateB = 0.0f;
const float gRateC = 1000.0f;

namespace {
constexpr uint64_t kMs          = 1000000;
constexpr uint64_t kSleepGuard  = 2 * kMs;  // sleeps overshoot; stop this far short of the tick
constexpr uint64_t kSleepMinimum = 100000;
}  // namespace

int hfLimiterTick(uint32_t nowMs, uint32_t* last, float limit, float unlimited, float msPerSecond)
{
    if (limit == unlimited)
        return 1;
    // written so that a limit that is not a number lets every tick through
    if (*last != 0 && double(msPerSecond) / double(limit) > double(uint32_t(nowMs - *last)))
        return 0;
    *last = nowMs;
    return 1;
}

uint32_t hfLimiterStepMs(float limit, float msPerSecond)
{
    // Rounding up agrees with hfLimiterTick: a limit of 60 gives 16.67 ms, and the first whole
    // millisecond it lets through is 17.
    const double step = std::ceil(double(msPerSecond) / double(limit));
    if (!(step > 0.0))
        return 0;
    if (step >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(step);
}

uint64_t hfTickDueNs(uint64_t nowNs, uint32_t nowMs, uint32_t last, uint32_t stepMs)
{
    const int64_t left = int64_t(stepMs) - int64_t(uint32_t(nowMs - last));
    if (left <= 0)
        return nowNs;
    // Counts from the start of the current millisecond: at 5.3 ms with 3 ms left, the tick is due
    // at 8 ms.
    return nowNs / kMs * kMs + uint64_t(left) * kMs;
}

void hfSchedInit(HfDrawSchedule* s, uint32_t rate, uint64_t marginNs)
{
    *s        = HfDrawSchedule{};
    s->period = 1000000000ull / (rate ? rate : 60);
    s->margin = marginNs;
}

void hfSchedDrawn(HfDrawSchedule* s, uint64_t startNs, uint64_t endNs)
{
    s->lastStart           = startNs;
    s->drawn               = 1;
    s->durations[s->index] = endNs > startNs ? endNs - startNs : 0;
    s->index               = (s->index + 1) % kHfDrawRing;
}

uint64_t hfSchedWorst(const HfDrawSchedule* s)
{
    uint64_t worst = 0;
    for (uint64_t d : s->durations)
        if (d > worst)
            worst = d;
    return worst;
}

int hfSchedNext(const HfDrawSchedule* s, uint64_t nowNs, uint64_t dueNs, uint64_t* wakeNs)
{
    const uint64_t next  = s->drawn ? s->lastStart + s->period : nowNs;
    const uint64_t start = next > nowNs ? next : nowNs;
    // The order matters: once start has passed dueNs, the unsigned subtraction would wrap to a
    // huge gap and let the draw through.
    if (start < dueNs && dueNs - start >= hfSchedWorst(s) + s->margin) {
        *wakeNs = start;
        return next <= nowNs;
    }
    *wakeNs = dueNs;
    return 0;
}

uint64_t hfSleepNs(uint64_t wakeNs, uint64_t dueNs, uint64_t nowNs)
{
    // With the tick due at 16 ms, a wake at 15 moves back to 14, so at 10 the sleep is 4 ms.
    if (wakeNs + kSleepGuard > dueNs)
        wakeNs = dueNs >= kSleepGuard ? dueNs - kSleepGuard : 0;
    if (wakeNs <= nowNs + kSleepMinimum)
        return 0;
    return wakeNs - nowNs;
}

double hfAlpha(uint64_t nowNs, uint64_t captureNs, uint64_t stepNs)
{
    if (stepNs == 0)
        return 1.0;
    if (nowNs <= captureNs)
        return 0.0;
    const double a = double(nowNs - captureNs) / double(stepNs);
    return a < 1.0 ? a : 1.0;
}
