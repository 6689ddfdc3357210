#pragma once
#include <cstdint>

struct SDL_GPUTexture;
struct TwRaster;

int  drvDrawStart();  // 1 on success
void drvDrawStop();
void drvDrawSetTarget(SDL_GPUTexture* colour, SDL_GPUTexture* depth, int32_t targetWidth,
                      int32_t targetHeight, int32_t scissorX, int32_t scissorY, int32_t scissorWidth,
                      int32_t scissorHeight);
void drvDrawFlush();
void drvDrawTextureChanged(TwRaster* raster);
void drvDrawForgetRaster(TwRaster* raster);
