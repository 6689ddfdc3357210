/*
 * Gives a camera its own colour and Z rasters, opens an update on it cleared to blue, and brings
 * the drawn pixels back as an SDL surface by way of a BMP file. gpuTestStartCleared chains device,
 * camera and clear, and on success leaves the update open for the caller to draw in.
 */
#include "support/gpushot.h"
#include "support/drvstart.h"

#include "driver/drvgpu.h"
#include "driver/drvraster.h"
#include "tessel/maths/twframe.h"

// The colour raster is handed out only on success; after a null return *colour is as the caller
// left it.
TwCamera* gpuTestCamera(int32_t width, int32_t height, TwRaster** colour)
{
    TwCamera* camera = TwCameraCreate();
    TwRaster* frame  = TwRasterCreate(width, height, 0, kTwRasterTypeCamera);
    TwRaster* z      = TwRasterCreate(width, height, 0, kTwRasterTypeZBuffer);
    if (!camera || !frame || !z)
        return nullptr;
    TwCameraSetFrame(camera, TwFrameCreate());
    TwCameraSetRaster(camera, frame);
    TwCameraSetZRaster(camera, z);
    TwCameraSetNearClipPlane(camera, 1.0f);
    TwCameraSetFarClipPlane(camera, 10.0f);
    *colour = frame;
    return camera;
}

namespace {
bool clearBlue(TwCamera* camera)
{
    const TwRGBA clear = {0, 0, 255, 255};
    return TwCameraClear(camera, &clear, twCameraClearImage | twCameraClearZ) != nullptr;
}
}  // namespace

bool gpuTestBeginCleared(TwCamera* camera)
{
    if (!TwCameraBeginUpdate(camera))
        return false;
    // This has to follow TwCameraBeginUpdate, which sets the view from the camera's frame and
    // would overwrite it. With unit axes and no offset, a vertex at (2, 3, 5) stays there.
    camera->viewMatrix       = {};
    camera->viewMatrix.right = {1, 0, 0};
    camera->viewMatrix.up    = {0, 1, 0};
    camera->viewMatrix.at    = {0, 0, 1};
    return clearBlue(camera);
}

bool gpuTestBeginClearedWorld(TwCamera* camera) { return TwCameraBeginUpdate(camera) && clearBlue(camera); }

SDL_Surface* gpuTestShot(TwRaster* colour, int32_t width, int32_t height, const std::string& path)
{
    if (drvGpuSaveShot(drvRasterTexture(colour), width, height, path.c_str()) != 1)
        return nullptr;
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded)
        return nullptr;
    // Converting fixes the byte order at R, G, B, A whatever format the BMP loaded as. The result
    // is a new surface, so the loaded one is destroyed here and the caller owns the other.
    SDL_Surface* shot = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(loaded);
    return shot;
}

TwCamera* gpuTestStartCleared(int32_t size, TwRaster** colour)
{
    if (!drvTestStartTessel(320, 240, 32))
        return nullptr;
    TwCamera* camera = gpuTestCamera(size, size, colour);
    return camera && gpuTestBeginCleared(camera) ? camera : nullptr;
}
