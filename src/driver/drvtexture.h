#pragma once
#include <cstdint>

struct SDL_GPUCopyPass;
struct SDL_GPUTexture;
struct TwRaster;

// The GPU texture of the raster's top raster, created on first need. With a
// copy pass, dirty pixels are converted and uploaded within it first.
SDL_GPUTexture* drvTextureFor(TwRaster* raster, SDL_GPUCopyPass* copy);

// The top raster's pixels (at its own row stride) as tightly packed R, G, B, A.
void drvTextureConvert(const TwRaster* top, const uint8_t* pixels, uint8_t* rgba);

uint32_t drvTextureUploads();  // uploads made, from the start on
