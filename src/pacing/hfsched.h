#pragma once
// When the next simulation tick is due, whether an extra draw fits before it,
// how long to sleep otherwise, and how far between two ticks a draw lies.
#include <cstdint>

// The last tick on the millisecond clock, shared by the main loop's limiter
// and the presenter; 0 is none yet, so a tick let through while the clock
// reads 0 does not hold back the next one.
extern uint32_t gLastTick;

extern const float gRateB;  // the unlimited frame limit
extern const float gRateC;  // milliseconds per second

// 1 when a tick is due at now; the tick is then marked taken at now.
int      hfLimiterTick(uint32_t nowMs, uint32_t* last, float limit, float unlimited, float msPerSecond);
uint32_t hfLimiterStepMs(float limit, float msPerSecond);
uint64_t hfTickDueNs(uint64_t nowNs, uint32_t nowMs, uint32_t last, uint32_t stepMs);

constexpr int kHfDrawRing = 64;

struct HfDrawSchedule {
    uint64_t period;     // ns between draw starts at the maximum rate
    uint64_t margin;     // ns a draw must leave before the tick
    uint64_t lastStart;  // ns
    uint32_t drawn;      // lastStart is set; a draw may start at 0 ns
    int32_t  index;      // next ring slot to write
    uint64_t durations[kHfDrawRing];
};

void     hfSchedInit(HfDrawSchedule* s, uint32_t rate, uint64_t marginNs);
void     hfSchedDrawn(HfDrawSchedule* s, uint64_t startNs, uint64_t endNs);
uint64_t hfSchedWorst(const HfDrawSchedule* s);
// 1 when an extra draw may start now; wake is when to look again otherwise.
int      hfSchedNext(const HfDrawSchedule* s, uint64_t nowNs, uint64_t dueNs, uint64_t* wakeNs);
// The nanoseconds to sleep now towards wake, never closer than 2 ms to the
// due tick; 0 when the loop should poll instead.
uint64_t hfSleepNs(uint64_t wakeNs, uint64_t dueNs, uint64_t nowNs);

double hfAlpha(uint64_t nowNs, uint64_t captureNs, uint64_t stepNs);
