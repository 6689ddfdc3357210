#include "driver/drvbatch.h"

// Nothing is batched yet: draws are dropped, so there is nothing to flush.
namespace {
struct DrawTarget {
    SDL_GPUTexture* colour;
    SDL_GPUTexture* depth;
    int32_t         width, height;
    int32_t         scissor[4];
};
DrawTarget gTarget;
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

void drvDrawTextureChanged(TwRaster*) {}

void drvDrawForgetRaster(TwRaster*) {}
