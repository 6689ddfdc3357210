#pragma once
// Starts Tessel on the render driver in a window of the given size, with the
// first full-screen mode of the given depth; null when any step failed.
// `attach` registers further plugins between TwEngineInit and TwEngineOpen.
#include <cstdint>

#include "compat/vslwin32.h"
#include "driver/drvsystem.h"

HWND drvTestStartTessel(int32_t width, int32_t height, int32_t depth, bool (*attach)() = nullptr);

// Keeps the software Vulkan driver loaded after the GPU device goes, so that
// the leak checker can still name the allocations it keeps for the process.
void drvTestPinGpuDriver();

// Display descriptions for the mode list: a desktop mode, then full-screen sizes.
DrvDisplay drvTestDesktop(int32_t width, int32_t height, int32_t bytesPerPixel);
void       drvTestAddFullscreen(DrvDisplay& display, int32_t width, int32_t height);
// Opens the driver (request 0) on the described display, without a window system.
void drvTestOpenOn(const DrvDisplay& display);
