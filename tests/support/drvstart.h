#pragma once
// Starts Tessel on the render driver in a window of the given size, with the
// first full-screen mode of the given depth; null when any step failed.
#include <cstdint>

#include "compat/vslwin32.h"

HWND drvTestStartTessel(int32_t width, int32_t height, int32_t depth);

// Keeps the software Vulkan driver loaded after the GPU device goes, so that
// the leak checker can still name the allocations it keeps for the process.
void drvTestPinGpuDriver();
