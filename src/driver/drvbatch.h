#pragma once
#include <cstdint>

struct SDL_GPUTexture;
struct TwRaster;
struct TwIm2DVertex;

int  drvDrawStart();  // 1 on success
void drvDrawStop();
void drvDrawSetTarget(SDL_GPUTexture* colour, SDL_GPUTexture* depth, int32_t targetWidth,
                      int32_t targetHeight, int32_t scissorX, int32_t scissorY, int32_t scissorWidth,
                      int32_t scissorHeight);
void drvDrawFlush();
void drvDrawTextureChanged(TwRaster* raster);
void drvDrawForgetRaster(TwRaster* raster);

// Direct3D 7 device calls from Tessel's back end; each returns 0 (D3D_OK).
int32_t twD3DDevSetRenderState(uint32_t state, uint32_t value);
int32_t twD3DDevSetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
int32_t twD3DDevSetTexture(uint32_t stage, TwRaster* raster);
// Vertices are always 32-byte TwIm2DVertex; the format and flags are not read.
int32_t twD3DDevDrawPrimitive(uint32_t type, uint32_t format, TwIm2DVertex* vertices, uint32_t count,
                              uint32_t flags);
int32_t twD3DDevDrawIndexedPrimitive(uint32_t type, uint32_t format, TwIm2DVertex* vertices, uint32_t count,
                                     uint16_t* indices, uint32_t indexCount, uint32_t flags);

// The recorded device state: render states by number, stage 0's states, its texture.
uint32_t  drvDrawRenderState(uint32_t state);
uint32_t  drvDrawStageState(uint32_t state);
TwRaster* drvDrawBoundTexture();
