#pragma once
#include <cstdint>

// Counts one shown frame; once VSL_QUIT_FRAMES frames were shown the platform
// shuts down and the process ends with code 0.
void     drvPresentCount();
uint32_t drvGpuShownFrames();
