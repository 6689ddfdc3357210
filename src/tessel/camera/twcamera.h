/*
 * Lays out the camera object and declares the calls that create it, give it a frame and rasters,
 * set its window, projection and clip distances, and bracket an update with begin and end.
 * Settings, view matrix and frustum data share one struct, whose offsets are pinned by assertions
 * because plugin data are placed behind it. The module's own state lives in the engine globals and
 * is reached through twCameraOffset, so it depends on the engine block being there.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "tessel/core/twplugin.h"
#include "tessel/maths/twbbox.h"
#include "tessel/maths/twframe.h"
#include "tessel/maths/twmatrix.h"
#include "tessel/raster/twraster.h"

enum TwCameraProjection : uint32_t { twPerspective = 1, twParallel = 2 };

// Separate bits, so they combine: 0x1 | 0x2 = 3 names both the image and the z buffer.
enum : int32_t { twCameraClearImage = 0x1, twCameraClearZ = 0x2 };

struct TwPlane {
    TwV3d normal;
    float distance;
};

// Inside when normal·p − distance ≤ 0. Closest flags: 1 where the normal's
// component has its sign bit clear.
struct TwFrustumPlane {
    TwPlane plane;
    // Taken per axis from the sign bit, not from a comparison with zero: a normal of (0.6, -0.8,
    // 0) gives 1, 0, 1, while a component of -0.0 gives 0.
    uint8_t closestX, closestY, closestZ;
    uint8_t pad;
};
static_assert(sizeof(TwFrustumPlane) == 20);

struct TwSphere {
    TwV3d center;
    float radius;
};

struct TwCamera;
typedef TwCamera* (*TwCameraCallBack)(TwCamera* camera);

struct TwCamera {
    TwObjectHasFrame object;  // type 4
    uint32_t         projectionType;
    TwCameraCallBack beginUpdate;
    TwCameraCallBack endUpdate;
    TwMatrix         viewMatrix;
    TwRaster*        frameBuffer;
    TwRaster*        zBuffer;
    TwV2d            viewWindow;
    TwV2d            recipViewWindow;
    TwV2d            viewOffset;
    float            nearPlane;
    float            farPlane;
    float            fogPlane;
    float            zScale;
    float            zShift;
    uint8_t          counter;
    TwFrustumPlane   frustumPlanes[6];  // far, near, −R, +U, +R, −U
    TwBBox           frustumBoundBox;
    // Corner i and corner i + 4 lie on the same side edge of the frustum, so 1 and 5 are its −R+U
    // edge.
    TwV3d            frustumCorners[8];  // 0-3 near, 4-7 far: +R+U, −R+U, −R−U, +R−U
    // the camera plugins' data follow
};
static_assert(offsetof(TwCamera, projectionType) == 40);
// Holds for 8-byte pointers: the 4 bytes at 40 are padded to 48, and the two callbacks then fill
// 48 to 63.
static_assert(offsetof(TwCamera, viewMatrix) == 64);
static_assert(offsetof(TwCamera, frameBuffer) == 128);
static_assert(offsetof(TwCamera, viewWindow) == 144);
static_assert(offsetof(TwCamera, nearPlane) == 168);
static_assert(offsetof(TwCamera, counter) == 188);
static_assert(offsetof(TwCamera, frustumPlanes) == 192);
static_assert(offsetof(TwCamera, frustumBoundBox) == 312);
static_assert(offsetof(TwCamera, frustumCorners) == 336);
// The bare camera without plugin data; copying or allocating by this size would leave the plugins'
// part out.
static_assert(sizeof(TwCamera) == 432);

extern int32_t          twCameraOffset;  // the camera free list's place in the engine globals
extern TwPluginRegistry twCameraRegistry;
extern int32_t          twCameraModuleCount;

TwCamera*    TwCameraCreate();
int32_t      TwCameraDestroy(TwCamera* camera);
TwCamera*    TwCameraSetFrame(TwCamera* camera, TwFrame* frame);
TwFrame*     TwCameraGetFrame(const TwCamera* camera);
TwCamera*    TwCameraSetRaster(TwCamera* camera, TwRaster* raster);
TwCamera*    TwCameraSetZRaster(TwCamera* camera, TwRaster* raster);
TwRaster*    TwCameraGetRaster(const TwCamera* camera);
TwRaster*    TwCameraGetZRaster(const TwCamera* camera);
TwCamera*    TwCameraSetViewWindow(TwCamera* camera, const TwV2d* window);
const TwV2d* TwCameraGetViewWindow(const TwCamera* camera);
TwCamera*    TwCameraSetViewOffset(TwCamera* camera, const TwV2d* offset);
TwCamera*    TwCameraSetNearClipPlane(TwCamera* camera, float distance);
TwCamera*    TwCameraSetFarClipPlane(TwCamera* camera, float distance);
float        TwCameraGetNearClipPlane(const TwCamera* camera);
float        TwCameraGetFarClipPlane(const TwCamera* camera);
TwCamera*    TwCameraSetFogDistance(TwCamera* camera, float distance);
TwCamera*    TwCameraSetProjection(TwCamera* camera, uint32_t projection);
TwCamera*    TwCameraBeginUpdate(TwCamera* camera);
TwCamera*    TwCameraEndUpdate(TwCamera* camera);
TwCamera*    TwCameraClear(TwCamera* camera, const TwRGBA* colour, int32_t clearMode);
TwCamera*    TwCameraGetCurrentCamera();
int32_t      TwCameraFrustumTestSphere(const TwCamera* camera, const TwSphere* sphere);  // 0 out, 1 crossing, 2 in

int32_t TwCameraRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                               TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);

// Module 0x405, opened by the engine.
void*   _twCameraOpen(void* instance, int32_t offset, int32_t size);
void*   _twCameraClose(void* instance, int32_t offset, int32_t size);
// Called by TwEngineInit, before TwEngineOpen sizes the globals block. A strong definition takes
// the place of the weak one that registers no globals.
int32_t _twCameraPluginAttach();
