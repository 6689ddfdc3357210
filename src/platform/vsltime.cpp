/*
 * Supplies clocks, sleep, debug print and critical sections behind Windows-style calls, on top of
 * SDL. Elapsed time counts from gOrigin, set by vslPlatformInit, which vslTimeNs runs on first
 * use; the millisecond clocks add gBase to it. The performance counter calls bypass both and
 * return the raw source. Debug text passes through keepIfError, and vslDebugErrorsReport later
 * logs what was kept.
 */
#include "platform/vsltime.h"

#include <SDL3/SDL.h>
#include <cstdlib>
#include <cstring>

#include "platform/vsllog.h"

namespace {
uint64_t gOrigin;
uint64_t gFrequency = 1;
bool     gInitDone;
// In milliseconds, so by default the clocks start at one hour.
uint32_t gBase = 3600000u;
int      gDebugOutput = -1;

uint64_t (*gCounter)() = SDL_GetPerformanceCounter;
uint64_t gSourceFrequency;

uint64_t frequencyNow() { return gSourceFrequency ? gSourceFrequency : SDL_GetPerformanceFrequency(); }

// The engine's own error lines, kept whatever the switch says: a start that
// fails must be able to say why. The latest ones win.
constexpr int    kKeptErrors    = 16;
constexpr size_t kKeptErrorSize = 256;
char             gKeptErrors[kKeptErrors][kKeptErrorSize];
uint32_t         gKeptErrorCount;

void keepIfError(const char* text)
{
    while (*text == ' ')
        text++;  // the debug print's indent
    if (strncmp(text, "**ERROR**", 9) != 0 && !strstr(text, "assert failed"))
        return;
    char*  line = gKeptErrors[gKeptErrorCount++ % kKeptErrors];
    size_t n    = strcspn(text, "\n");
    if (n >= kKeptErrorSize)
        n = kKeptErrorSize - 1;
    memcpy(line, text, n);
    line[n] = 0;
}
}  // namespace

void vslPlatformInit()
{
    if (gInitDone)
        return;
    gFrequency = frequencyNow();
    gOrigin    = gCounter();
    // Read at each init, so the variable replaces a base set earlier through vslTimeSetBase.
    const char* env = getenv("VSL_TIME_BASE");
    if (env && env[0]) {
        gBase = (uint32_t)strtoull(env, nullptr, 0);
        vslLog("platform: time base %#x (VSL_TIME_BASE)\n", gBase);
    }
    gInitDone = true;
}

void vslTimeSetBase(uint32_t base) { gBase = base; }

uint64_t vslTimeNs()
{
    if (!gInitDone)
        vslPlatformInit();
    uint64_t d = gCounter() - gOrigin;
    // Whole seconds and the remainder are scaled apart: at 1 GHz, d * 1000000000 would overflow 64
    // bits after about 18 seconds.
    return (d / gFrequency) * 1000000000ull + ((d % gFrequency) * 1000000000ull) / gFrequency;
}

uint32_t vslTimeMsAt(uint64_t ns) { return (uint32_t)(ns / 1000000ull) + gBase; }

uint32_t vslTimeGetTime() { return vslTimeMsAt(vslTimeNs()); }

uint32_t vslGetTickCount()
{
    // At 20 ms k is 1 and the result 15, at 32 ms k is 2 and the result 31 (plus gBase), so the
    // value moves in steps of 15 or 16.
    uint64_t k = vslTimeNs() / 15625000ull;  // whole 1/64 s, the old system tick
    return (uint32_t)((k * 15625000ull) / 1000000ull) + gBase;
}

DWORD vslStandTimeGetTime() { return vslTimeGetTime(); }
DWORD vslStandGetTickCount() { return vslGetTickCount(); }

BOOL vslStandQueryPerformanceFrequency(LARGE_INTEGER* out)
{
    out->QuadPart = (LONGLONG)frequencyNow();
    return kWinTrue;
}

BOOL vslStandQueryPerformanceCounter(LARGE_INTEGER* out)
{
    out->QuadPart = (LONGLONG)gCounter();
    return kWinTrue;
}

void vslStandSleep(DWORD ms) { SDL_Delay(ms); }

void vslStandOutputDebugStringA(const char* text)
{
    if (gDebugOutput < 0) {
        const char* env = getenv("VSL_DEBUG_OUTPUT");
        gDebugOutput    = (env && env[0] && env[0] != '0') ? 1 : 0;
    }
    if (!text)
        text = "";
    keepIfError(text);
    if (!gDebugOutput)
        return;
    size_t n = strlen(text);
    vslLog("OutputDebugString: %s%s", text, (n && text[n - 1] == '\n') ? "" : "\n");
}

void vslDebugErrorsReport()
{
    if (gDebugOutput != 1) {  // with the switch on they are in the log already
        // After 20 errors first is 4, and errors 16 to 19 are read from slots 0 to 3, so the lines
        // come out oldest first.
        const uint32_t first = gKeptErrorCount > kKeptErrors ? gKeptErrorCount - kKeptErrors : 0;
        for (uint32_t i = first; i < gKeptErrorCount; i++)
            vslLog("%s\n", gKeptErrors[i % kKeptErrors]);
    }
    gKeptErrorCount = 0;
}

void vslStandDebugBreak() { __asm__ volatile("int3"); }

void vslStandInitializeCriticalSection(CRITICAL_SECTION* cs)
{
    memset(cs, 0, sizeof *cs);
    // An SDL mutex can be locked again by the thread that holds it, as users of critical sections
    // expect.
    cs->mutex = SDL_CreateMutex();
}

void vslStandEnterCriticalSection(CRITICAL_SECTION* cs) { SDL_LockMutex((SDL_Mutex*)cs->mutex); }
void vslStandLeaveCriticalSection(CRITICAL_SECTION* cs) { SDL_UnlockMutex((SDL_Mutex*)cs->mutex); }

void vslStandDeleteCriticalSection(CRITICAL_SECTION* cs)
{
    SDL_Mutex* m = (SDL_Mutex*)cs->mutex;
    cs->mutex    = nullptr;
    SDL_DestroyMutex(m);
}

void vslTimeSetSource(uint64_t (*counter)(), uint64_t frequency)
{
    gCounter         = counter ? counter : SDL_GetPerformanceCounter;
    gSourceFrequency = counter ? frequency : 0;
    // The next init takes a new origin; without it, vslTimeNs would subtract ticks of one source
    // from those of another.
    gInitDone        = false;
}
