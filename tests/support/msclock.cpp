/*
 * Feeds the platform's time from a plain global, taken as 1000 ticks a second until it is removed.
 */
#include "support/msclock.h"

#include "platform/vsltime.h"

uint64_t gMsClock;

namespace {
uint64_t counter() { return gMsClock; }
}  // namespace

void msClockInstall(uint32_t base)
{
    gMsClock = 0;
    vslTimeSetSource(counter, 1000);
    vslPlatformInit();
    vslTimeSetBase(base);
}

void msClockRemove() { vslTimeSetSource(nullptr, 0); }
