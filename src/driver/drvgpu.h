#pragma once
#include <cstdint>

#include "compat/vslwin32.h"

struct SDL_GPUDevice;
struct SDL_GPUTexture;
struct TwRGBA;

int  drvGpuNull();       // 1 in a headless run
int  drvGpuInitVideo();  // 1 when SDL's video runs
void drvGpuQuitVideo();

// The primary display: its desktop mode (bytes per pixel of its format) and
// the sizes of its full-screen modes; 1 / the number of sizes written.
int     drvGpuDesktopMode(int32_t* width, int32_t* height, int32_t* bytesPerPixel);
int32_t drvGpuFullscreenSizes(int32_t* widths, int32_t* heights, int32_t max);

int            drvGpuStart(HWND window);  // 1 with a device bound to the game's window
void           drvGpuStop();
SDL_GPUDevice* drvGpuDevice();

// kind < 0: a D16 depth target, else an RGBA8 colour target. A null-GPU run
// answers one stand-in address for every target.
SDL_GPUTexture* drvGpuCreateTarget(int32_t width, int32_t height, int32_t kind);
void            drvGpuReleaseTexture(SDL_GPUTexture* texture);
int             drvGpuIsNullTarget(const SDL_GPUTexture* texture);

enum : uint32_t { kDrvClearColour = 1, kDrvClearDepth = 2 };
// 1 on success (also when there is nothing to clear), 0 on an SDL failure.
int drvGpuClear(SDL_GPUTexture* colour, SDL_GPUTexture* depth, const TwRGBA* rgba, uint32_t flags);

void drvGpuWindowSize(int32_t* width, int32_t* height);  // pixels; 0 x 0 without a window

// Blits the source rectangle into the window, letterboxed; 1, or 0 when the present failed.
int drvGpuPresentTarget(SDL_GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);

// Time spent waiting for swapchain textures, from the first call on.
void     drvGpuMeasureAcquire();
uint64_t drvGpuAcquireNs();

// Writes the top-left width x height of a colour target as a BMP file; 1 when written.
int drvGpuSaveShot(SDL_GPUTexture* texture, int32_t width, int32_t height, const char* path);
