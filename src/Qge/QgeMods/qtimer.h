#pragma once
#include <cstdint>

// Engine timers; they run when the timer module lands.
int qtimerInitialize(int32_t count);
int qtimerShutdown();
