/*
 * Puts a camera on rasters of a chosen size and leaves it inside its update with an identity view
 * matrix. The first start opens the underlying scene and keeps its camera; later ones reuse that
 * camera and replace its rasters, projection and planes. Both end in restart, which can also be
 * called alone once a start has succeeded.
 */
#include "support/im3dscene.h"

#include "tessel/im/twrenderstate.h"
#include "tessel/maths/twmatrix.h"
#include "tessel/raster/twraster.h"

namespace {
void identityView(TwCamera* c)
{
    c->viewMatrix       = {};
    c->viewMatrix.right = {1, 0, 0};
    c->viewMatrix.up    = {0, 1, 0};
    c->viewMatrix.at    = {0, 0, 1};
}
}  // namespace

bool Im3DScene::start(uint32_t projection, int32_t width, int32_t height, int32_t ox, int32_t oy)
{
    // Rasters and projection change only while the camera is outside its update, so an open one is
    // ended first; with no camera current there is nothing to end.
    if (!camera) {
        if (!scene.start() || !TwCameraEndUpdate(scene.camera))
            return false;
        camera = scene.camera;
    } else if (TwCameraGetCurrentCamera() && !TwCameraEndUpdate(camera)) {
        return false;
    }
    TwRaster* top = TwRasterCreate(width + ox, height + oy, 0, kTwRasterTypeCamera);
    TwRaster* z   = TwRasterCreate(width + ox, height + oy, 0, kTwRasterTypeZBuffer);
    TwRaster* frame = top;
    if (ox || oy) {
        frame             = TwRasterCreate(0, 0, 0, kTwRasterTypeCamera | kTwRasterDontAllocate);
        // The parent rasters grow by the offset so that this rectangle fits: 640 by 480 at (16, 8)
        // takes parents of 656 by 488.
        const TwRect rect = {ox, oy, width, height};
        if (!frame || !TwRasterSubRaster(frame, top, &rect))
            return false;
        TwRaster*    zs    = TwRasterCreate(0, 0, 0, kTwRasterTypeZBuffer | kTwRasterDontAllocate);
        if (!zs || !TwRasterSubRaster(zs, z, &rect))
            return false;
        z = zs;
    }
    if (!top || !z || !frame)
        return false;
    TwCameraSetRaster(camera, frame);
    TwCameraSetZRaster(camera, z);
    TwCameraSetProjection(camera, projection);
    TwCameraSetNearClipPlane(camera, 1.0f);
    TwCameraSetFarClipPlane(camera, 10.0f);
    TwCameraSetFogDistance(camera, 5.0f);
    return restart();
}

bool Im3DScene::restart()
{
    if (TwCameraGetCurrentCamera() && !TwCameraEndUpdate(camera))
        return false;
    if (!TwCameraBeginUpdate(camera))
        return false;
    // Set after the begin, so the identity replaces whatever matrix the camera held by then.
    identityView(camera);
    return TwRenderStateSet(twRsFogType, reinterpret_cast<void*>(1)) == 1;
}

TwIm3DVertex im3DVertex(float x, float y, float z, uint32_t argb, float u, float v)
{
    TwIm3DVertex w = {};
    w.position     = {x, y, z};
    w.colour       = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
    w.u            = u;
    w.v            = v;
    return w;
}
