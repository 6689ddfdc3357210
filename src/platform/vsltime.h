#pragma once
#include <cstdint>

#include "compat/vslwin32.h"

void     vslPlatformInit();
void     vslTimeSetBase(uint32_t base);
uint64_t vslTimeNs();
uint32_t vslTimeMsAt(uint64_t ns);
uint32_t vslTimeGetTime();
uint32_t vslGetTickCount();

DWORD VSL_WINAPI vslStandTimeGetTime();
DWORD VSL_WINAPI vslStandGetTickCount();
BOOL  VSL_WINAPI vslStandQueryPerformanceFrequency(LARGE_INTEGER* out);
BOOL  VSL_WINAPI vslStandQueryPerformanceCounter(LARGE_INTEGER* out);
void  VSL_WINAPI vslStandSleep(DWORD ms);
void  VSL_WINAPI vslStandOutputDebugStringA(const char* text);
void  VSL_WINAPI vslStandDebugBreak();
// Logs the engine's error lines ("**ERROR**" and "assert failed") that the
// debug print has carried since the last report, unless VSL_DEBUG_OUTPUT
// logged them already, and forgets them.
void vslDebugErrorsReport();
void  VSL_WINAPI vslStandInitializeCriticalSection(CRITICAL_SECTION* cs);
void  VSL_WINAPI vslStandEnterCriticalSection(CRITICAL_SECTION* cs);
void  VSL_WINAPI vslStandLeaveCriticalSection(CRITICAL_SECTION* cs);
void  VSL_WINAPI vslStandDeleteCriticalSection(CRITICAL_SECTION* cs);

// Test seam: a counter and frequency in place of SDL's (null restores SDL's).
// Takes effect at the next vslPlatformInit, which it re-arms.
void vslTimeSetSource(uint64_t (*counter)(), uint64_t frequency);
