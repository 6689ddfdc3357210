#pragma once
// The platform's clock on a millisecond counter the test moves by hand: the
// millisecond clock reads base + the counter; nanoseconds count from 0.
#include <cstdint>

extern uint64_t gMsClock;

void msClockInstall(uint32_t base);  // the counter at 0
void msClockRemove();                // the real counter back
