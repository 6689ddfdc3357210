#pragma once
#include <cstdint>

// The profiler; it measures when the profiling module lands.
int qprofileInitialize();
int qprofileShutdown();
