#pragma once
#include <cstdint>

struct SDL_GPUTexture;

// Presents a camera target and counts the frame: screenshots (VSL_SHOT,
// VSL_SHOT_FRAME) and the frame limit (VSL_QUIT_FRAMES) follow the count.
// 1, or 0 when the present failed.
int drvGpuPresent(SDL_GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);

// Presents a whole movie target uncounted, then writes it to path when given.
int drvGpuPresentMovie(SDL_GPUTexture* texture, int32_t width, int32_t height, const char* path);

// Counts a frame that had nothing to present.
void drvPresentCount();

uint32_t drvGpuShownFrames();
void     drvGpuSetUncounted(int flag);
