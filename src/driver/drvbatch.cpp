#include "driver/drvbatch.h"

#include "driver/drvraster.h"
#include "driver/drvsystem.h"

// Nothing is batched yet: draws are dropped, so there is nothing to flush.
namespace {
struct DrawTarget {
    SDL_GPUTexture* colour;
    SDL_GPUTexture* depth;
    int32_t         width, height;
    int32_t         scissor[4];
};
DrawTarget gTarget;
uint32_t   gRs[256];
uint32_t   gTss[32];
TwRaster*  gBound;
}  // namespace

int drvDrawStart() { return 1; }

void drvDrawStop() { gTarget = {}; }

void drvDrawSetTarget(SDL_GPUTexture* colour, SDL_GPUTexture* depth, int32_t targetWidth,
                      int32_t targetHeight, int32_t scissorX, int32_t scissorY, int32_t scissorWidth,
                      int32_t scissorHeight)
{
    if (colour != gTarget.colour || depth != gTarget.depth)
        drvDrawFlush();
    gTarget = {colour, depth, targetWidth, targetHeight, {scissorX, scissorY, scissorWidth, scissorHeight}};
}

void drvDrawFlush() {}

void drvDrawTextureChanged(TwRaster* raster) { drvRasterExt(drvTopRaster(raster))->dirty = 1; }

void drvDrawForgetRaster(TwRaster* raster)
{
    if (gBound == raster)
        gBound = nullptr;
}

int32_t twD3DDevSetRenderState(uint32_t state, uint32_t value)
{
    drvTrace("twD3DDevSetRenderState", (void*)(uintptr_t)state, (void*)(uintptr_t)value, nullptr);
    if (state < 256)
        gRs[state] = value;
    return 0;
}

int32_t twD3DDevSetTextureStageState(uint32_t stage, uint32_t state, uint32_t value)
{
    drvTrace("twD3DDevSetTextureStageState", (void*)(uintptr_t)stage, (void*)(uintptr_t)state,
             (void*)(uintptr_t)value);
    if (stage == 0 && state < 32)
        gTss[state] = value;
    return 0;
}

int32_t twD3DDevSetTexture(uint32_t stage, TwRaster* raster)
{
    drvTrace("twD3DDevSetTexture", (void*)(uintptr_t)stage, raster, nullptr);
    if (stage == 0)
        gBound = raster;
    return 0;
}

uint32_t  drvDrawRenderState(uint32_t state) { return state < 256 ? gRs[state] : 0; }
uint32_t  drvDrawStageState(uint32_t state) { return state < 32 ? gTss[state] : 0; }
TwRaster* drvDrawBoundTexture() { return gBound; }

int32_t twD3DDevDrawPrimitive(uint32_t type, uint32_t format, TwIm2DVertex* vertices, uint32_t count, uint32_t)
{
    drvTrace("twD3DDevDrawPrimitive", (void*)(uintptr_t)type, (void*)(uintptr_t)format, vertices);
    (void)count;
    return 0;
}

int32_t twD3DDevDrawIndexedPrimitive(uint32_t type, uint32_t format, TwIm2DVertex* vertices, uint32_t count,
                                     uint16_t* indices, uint32_t indexCount, uint32_t)
{
    drvTrace("twD3DDevDrawIndexedPrimitive", (void*)(uintptr_t)type, (void*)(uintptr_t)format, vertices);
    (void)count, (void)indices, (void)indexCount;
    return 0;
}
