/*
 * Carries a camera through a frame: begin publishes it in the renderer's globals, sets fog values
 * and floating-point rounding, and points the draw batch at its rasters; end flushes the pending
 * drawing and undoes this. gCurrentCamera, twD3DCurrentCamera and twD3DContext are set together at
 * begin and cleared by the end or by a begin that finds no colour texture. twCameraFpuSet guards
 * the saved control words, so a begin that finds it set neither saves nor reloads them.
 */
#include "driver/drvcamera.h"

#include <cstring>

#include "driver/drvbatch.h"
#include "driver/drvfpu.h"
#include "driver/drvgpu.h"
#include "driver/drvraster.h"
#include "driver/drvsystem.h"
#include "tessel/im/twd3d.h"
#include "tessel/camera/twcamera.h"
#include "tessel/maths/twmatrix.h"

namespace {
TwCamera*   gCurrentCamera;
int32_t     gRenderOrderHint = 1;
DrvFpuState gSavedFpu;  // the carried code's control words at the outermost begin

// Single precision, rounding toward negative infinity, for the rendering stages;
// the SSE unit rounds the same way meanwhile.
void loadCameraFpu()
{
    gSavedFpu           = drvFpuSave();
    // Bits 8 to 11 are cleared, then 0x0400 selects rounding down and leaves single precision:
    // 0x027F becomes 0x047F.
    const uint16_t word = uint16_t((gSavedFpu.x87 & 0xF0FF) | 0x0400);
    drvFpuSetX87(word);
    drvFpuSetMxcsr(drvFpuMxcsrFor(gSavedFpu.mxcsr, word));
    twCameraFpuSet = 1;
}

void restoreCameraFpu()
{
    // After a begin that failed and already restored, an end arrives here with the flag clear and
    // must leave the control words alone.
    if (!twCameraFpuSet)
        return;
    drvFpuRestore(gSavedFpu);
    twCameraFpuSet = 0;
}

void forgetCurrent()
{
    twD3DCurrentCamera = nullptr;
    twD3DContext       = nullptr;
    gCurrentCamera     = nullptr;
}
}  // namespace

DrvCameraExtension* drvCameraExt(TwCamera* camera)
{
    return reinterpret_cast<DrvCameraExtension*>(reinterpret_cast<char*>(camera) + drvCameraOffset);
}

TwCamera* drvCameraCurrent() { return gCurrentCamera; }
int       drvCameraUpdating() { return gCurrentCamera ? 1 : 0; }

void* drvCameraCtor(void* camera, int32_t offset, int32_t)
{
    // drvCameraExt finds this block through drvCameraOffset, so that must hold the same offset
    // that is passed in here.
    std::memset(static_cast<char*>(camera) + offset, 0, sizeof(DrvCameraExtension));
    return camera;
}

void* drvCameraDtor(void* camera, int32_t, int32_t)
{
    if (camera == gCurrentCamera)
        gCurrentCamera = nullptr;
    return camera;
}

int32_t drvCameraBeginUpdate(void* out, void* in, int32_t argument)
{
    drvTrace("drvCameraBeginUpdate", out, in, (void*)(intptr_t)argument);
    TwCamera* camera = static_cast<TwCamera*>(in);
    twMatrixSetMultiplyFunc(twMatrixMultiplyX87);
    const bool loadedHere = !twCameraFpuSet;
    if (loadedHere)
        loadCameraFpu();
    twD3DCurrentCamera = camera;
    twD3DContext       = drvCameraExt(camera);

    twD3DFogStart = camera->fogPlane;
    twD3DFogEnd   = camera->farPlane;
    {
        // The divide runs with the SSE unit rounding as the x87 unit does now, even when
        // loadCameraFpu was skipped. The previous SSE word returns straight after.
        const uint32_t mxcsr = drvFpuMxcsr();
        drvFpuSetMxcsr(drvFpuMxcsrFor(mxcsr, drvFpuX87()));
        twD3DFogScale = twD3DFogRange / (camera->farPlane - camera->fogPlane);
        drvFpuSetMxcsr(mxcsr);
    }
    // The scale above still uses the camera's own fog plane; only the start is overridden.
    if (twD3DStateGroup.fogType == 2 || twD3DStateGroup.fogType == 3)
        twD3DFogStart = 0.0f;
    gCurrentCamera = camera;

    TwRaster*       frame  = camera->frameBuffer;
    SDL_GPUTexture* colour = frame ? drvRasterTexture(frame) : nullptr;
    if (!colour) {
        // Nothing can be drawn: leave no rounding mode behind for the simulation.
        if (loadedHere)
            restoreCameraFpu();
        forgetCurrent();
        return 0;
    }
    SDL_GPUTexture* depth = camera->zBuffer ? drvRasterTexture(camera->zBuffer) : nullptr;
    // The target size is the top raster's, while the scissor is the frame's own rectangle, so a
    // camera on a sub-raster draws only within its part.
    TwRaster*       top   = drvTopRaster(frame);
    drvDrawSetTarget(colour, depth, top->width, top->height, frame->offsetX, frame->offsetY, frame->width,
                     frame->height);
    return 1;
}

int32_t drvCameraEndUpdate(void* out, void* in, int32_t argument)
{
    drvTrace("drvCameraEndUpdate", out, in, (void*)(intptr_t)argument);
    // This runs while the camera is still current and its rounding loaded; the batch is flushed
    // only after the caller's rounding is back.
    twD3DDeferFlush();
    restoreCameraFpu();
    twD3DCurrentCamera = nullptr;
    drvDrawFlush();
    forgetCurrent();
    return 1;
}

int32_t drvCameraClear(void* in, void* colourIn, int32_t flags)
{
    drvTrace("drvCameraClear", in, colourIn, (void*)(intptr_t)flags);
    TwCamera*       camera = static_cast<TwCamera*>(in);
    const TwRGBA*   rgba   = static_cast<const TwRGBA*>(colourIn);
    SDL_GPUTexture* colour = camera->frameBuffer ? drvRasterTexture(camera->frameBuffer) : nullptr;
    if (!colour)
        return 0;
    SDL_GPUTexture* depth = camera->zBuffer ? drvRasterTexture(camera->zBuffer) : nullptr;
    // A null colour leaves the recorded one unchanged, although drvGpuClear then clears to black.
    if ((flags & kDrvClearColour) && rgba)
        std::memcpy(drvCameraExt(camera)->clearColour, rgba, 4);
    return drvGpuClear(colour, depth, rgba, uint32_t(flags) & (kDrvClearColour | kDrvClearDepth));
}

int32_t drvHintRenderFront2Back(void* out, void* object, int32_t flag)
{
    drvTrace("drvHintRenderFront2Back", out, object, (void*)(intptr_t)flag);
    gRenderOrderHint = flag ? 2 : 1;
    twD3DRenderOrder = gRenderOrderHint;
    return 1;
}
