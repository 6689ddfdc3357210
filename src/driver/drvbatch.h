#pragma once
#include <cstdint>

#include "driver/drvshader.h"

struct SDL_GPUGraphicsPipeline;
struct SDL_GPUSampler;
struct SDL_GPUTexture;
struct TwRaster;
struct TwIm2DVertex;

int  drvDrawStart();  // 1 on success
void drvDrawStop();
void drvDrawSetTarget(SDL_GPUTexture* colour, SDL_GPUTexture* depth, int32_t targetWidth,
                      int32_t targetHeight, int32_t scissorX, int32_t scissorY, int32_t scissorWidth,
                      int32_t scissorHeight);
void    drvDrawSetUiMode(int32_t mode);  // 0 normal, 1 smooth, 2 sharp, 3 blur
int32_t drvDrawUiMode();
void drvDrawFlush();
void drvDrawFillRect(float x0, float y0, float x1, float y1);  // opaque black, screen pixels
void drvDrawTextureChanged(TwRaster* raster);
// Before a raster's pixels are written: draws already batched keep the old pixels.
void drvDrawTextureWriting(TwRaster* raster);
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

// One batched draw.
struct DrvDrawRecord {
    SDL_GPUGraphicsPipeline* pipeline;
    TwRaster*                raster;
    SDL_GPUSampler*          sampler;
    PSUniforms               uniforms;
    uint32_t                 firstIndex, indexCount, vertexOffset;
    uint64_t                 key;       // the pipeline's keys
    uint32_t                 key2;
    uint8_t                  linear;    // the sampler filters linearly
    uint8_t                  transient; // a pipeline past the cache, released after the flush
};

// The pending batch, for inspection.
const DrvDrawRecord* drvDrawRecords(uint32_t* count);
const uint16_t*      drvDrawIndices(uint32_t* count);
uint32_t             drvDrawPipelinesCached();
uint32_t             drvDrawGpuDraws();  // draws the last flush gave the GPU
