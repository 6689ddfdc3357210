#pragma once
// A camera drawing into its own colour and Z rasters on the GPU, and the
// screenshot of what it drew, for pixel checks.
#include <SDL3/SDL.h>
#include <cstdint>
#include <string>

#include "tessel/camera/twcamera.h"
#include "tessel/raster/twraster.h"

// Camera with a frame, near 1 and far 10; null when anything failed.
TwCamera* gpuTestCamera(int32_t width, int32_t height, TwRaster** colour);
// Begins the update with an identity view (vertices in camera space) and
// clears to blue with Z; false when either step failed.
bool gpuTestBeginCleared(TwCamera* camera);
// The same, keeping the view the camera's frame gives (vertices in world space).
bool gpuTestBeginClearedWorld(TwCamera* camera);
// The library started on a 320x240x32 device, a size x size camera and its
// update begun cleared, as gpuTestBeginCleared; null when any step failed.
TwCamera* gpuTestStartCleared(int32_t size, TwRaster** colour);
// The raster's pixels as RGBA32 through a saved shot; null on failure.
SDL_Surface* gpuTestShot(TwRaster* colour, int32_t width, int32_t height, const std::string& path);
