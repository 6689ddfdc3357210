/*
 * Reads the Windows performance counter and converts tick counts into time units.
 * pcProfileInitialize stores the frequency that pcProfileTicksToUnits divides by, so it must
 * succeed first.
 */
#include "Qge/Pc/pcprofile.h"

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "compat/vslwin32.h"
#include "platform/vslimports.h"

namespace {
typedef BOOL (*CounterFn)(LARGE_INTEGER* out);

struct PcProfileState {
    uint32_t ready;
    int64_t  frequency;
};
PcProfileState gPcProfile;

// Through the import slots, as the game reaches the kernel.
CounterFn counterFn(const char* name)
{
    VslProc* slot = vslImportSlot("KERNEL32.dll", name);
    VslProc  fn   = slot && *slot ? *slot : vslStandInFind("KERNEL32.dll", name);
    return reinterpret_cast<CounterFn>(fn);
}
}  // namespace

int pcProfileInitialize()
{
    QGE_ASSERT(!gPcProfile.ready, "Already initialized");
    gPcProfile       = PcProfileState{};
    // Set before the counter is tested, so even a failed initialize needs a shutdown before the
    // next one.
    gPcProfile.ready = 1;
    LARGE_INTEGER f  = {};
    CounterFn     fn = counterFn("QueryPerformanceFrequency");
    // a frequency of 0 would be divided by: no counter either
    if (!fn || !fn(&f) || f.QuadPart <= 0) {
        gQdebugPrint("PROFILE: No hardware counter available\n");
        return 0;
    }
    gPcProfile.frequency = f.QuadPart;
    return 1;
}

int pcProfileShutdown()
{
    gPcProfile = PcProfileState{};
    return 1;
}

uint32_t pcProfileCounter()
{
    LARGE_INTEGER c  = {};
    CounterFn     fn = counterFn("QueryPerformanceCounter");
    if (fn)
        fn(&c);
    return c.u.LowPart;
}

// Unsigned subtraction survives one wrap: from 0xFFFFFFF0 to 0x10 is 32 ticks.
uint32_t pcProfileElapsed(uint32_t start) { return pcProfileCounter() - start; }

// At 10,000,000 ticks a second and 1000 units a second, 25000 ticks give 25000 / 10000 = 2.5.
double pcProfileTicksToUnits(uint32_t ticks, uint32_t unitsPerSecond)
{
    return double(ticks) / (double(gPcProfile.frequency) / double(unitsPerSecond));
}

int64_t pcProfileFrequency() { return gPcProfile.frequency; }
