#pragma once
#include <cstdint>

// The high-resolution counter the profiler measures with.
int      pcProfileInitialize();  // 0 when the machine has no counter
int      pcProfileShutdown();
uint32_t pcProfileCounter();  // the low 32 bits of the counter
uint32_t pcProfileElapsed(uint32_t start);
double   pcProfileTicksToUnits(uint32_t ticks, uint32_t unitsPerSecond);
int64_t  pcProfileFrequency();
