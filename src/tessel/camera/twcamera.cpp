/*
 * Manages cameras and turns their settings, with their frame's LTM, into a view matrix, six clip
 * planes, eight frustum corners and a bounding box. Setters store values and bump a counter; those
 * that alter the view also mark the frame. The heavy work waits for cameraSync, which
 * cameraBeginUpdate brings on by syncing the dirty frames before the device starts. The current
 * camera lives in the engine instance from a begin to its matching end. The module must be opened
 * before a camera is created, since cameras come from its free list.
 */
#include "tessel/camera/twcamera.h"

#include <bit>

#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/im/twim3d.h"

int32_t          twCameraOffset;
TwPluginRegistry twCameraRegistry = twPluginRegistryFor(sizeof(TwCamera));
int32_t          twCameraModuleCount;

namespace {
constexpr int32_t kErrNoFrameBuffer = 22;
constexpr int32_t kErrRasterSizes = 23;

// The list lives in the engine's globals at twCameraOffset, so this is valid only after
// _twCameraOpen has stored the offset.
inline TwFreeList*& cameraList() { return *TW_ENGINE_GLOBAL(TwFreeList*, twCameraOffset); }
// Calls the device through the engine's table of standard functions; callers take a zero result as
// failure.
inline int32_t      standard(int32_t index, void* out, void* in, int32_t n) {
    return TwEngineInstance->standards[index](out, in, n);
}
// The counter is one byte and wraps from 255 to 0, so it can show that a camera changed but not
// which state is newer.
inline void     bump(TwCamera* c) { c->counter = uint8_t(c->counter + 1); }
inline TwFrame* frameOf(const TwCamera* c) { return static_cast<TwFrame*>(c->object.object.parent); }

inline TwV3d add(const TwV3d& a, const TwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TwV3d sub(const TwV3d& a, const TwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TwV3d scale(const TwV3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline TwV3d neg(const TwV3d& a) { return {-a.x, -a.y, -a.z}; }
inline float dot(const TwV3d& a, const TwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline TwV3d cross(const TwV3d& a, const TwV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Makes cameraSync run again at the next sync. A camera without a frame has nothing to mark.
void markFrame(TwCamera* c) {
    if (frameOf(c)) TwFrameUpdateObjects(frameOf(c));
}

// Solves screen z = zShift + zScale * a so that the near and far planes land on nearZ and farZ.
// Here a is the depth itself for parallel projection and 1 / depth for perspective. The two planes
// must differ, and in perspective neither may be 0.
void updateZShiftScale(TwCamera* c) {
    double a0, a1;
    if (c->projectionType == twParallel) {
        a0 = c->nearPlane;
        a1 = c->farPlane;
    } else {
        a0 = 1.0 / double(c->nearPlane);
        a1 = 1.0 / double(c->farPlane);
    }
    double       zn = TwIm2DGetNearScreenZ(), zf = TwIm2DGetFarScreenZ();
    const double eps = double(0.0001f);
    // Draws both ends in by a ten-thousandth of the range. With screen z from 0 to 1, farZ is
    // 0.9999 and nearZ about 0.0001; the default planes 0.05 and 10 then give a scale of about
    // -0.0502 and a shift of about 1.0049.
    double       farZ = (zn - zf) * eps + zf;
    double       nearZ = (farZ - zn) * eps + zn;
    double       zScale = (farZ - nearZ) / (a1 - a0);
    c->zScale = float(zScale);
    c->zShift = float(farZ - a1 * zScale);
}

// Builds a matrix that takes world points to 0..1 across the view window, in perspective after
// division by depth. With a window of 1 and no offset, a point 2 along right at depth 2 gives -1 +
// 1 = 0, and one at -2 gives 2, which divides to 1.
void buildViewMatrix(TwCamera* c, const TwMatrix* ltm, bool perspective) {
    const TwV3d &R = ltm->right, &U = ltm->up, &A = ltm->at, &P = ltm->pos;
    float        sx = -0.5f * c->recipViewWindow.x;
    float        sy = -0.5f * c->recipViewWindow.y;
    float        ox = c->viewOffset.x, oy = c->viewOffset.y;
    // The perspective 0.5 is multiplied by depth and so survives the division as the centre of the
    // screen. In parallel projection the centre comes from the position row instead.
    float        cx = perspective ? 0.5f - ox * sx : -ox * sx;
    float        cy = perspective ? 0.5f + oy * sy : oy * sy;
    TwV3d        X = add(scale(R, sx), scale(A, cx));
    TwV3d        Y = add(scale(U, sy), scale(A, cy));
    TwMatrix*    v = &c->viewMatrix;
    // X, Y and A fill the columns, so each output coordinate is the dot product of the point with
    // one of them, plus the position term.
    v->right = {X.x, Y.x, A.x};
    v->up = {X.y, Y.y, A.y};
    v->at = {X.z, Y.z, A.z};
    v->pos = {0.5f - (dot(X, P) + cx), 0.5f - (dot(Y, P) + cy), -dot(A, P)};
    TwMatrixUpdate(v);
}

void setPlane(TwFrustumPlane* p, const TwV3d& normal, float distance) {
    p->plane.normal = normal;
    p->plane.distance = distance;
}

// Reads the sign bit, not the value: normal (-1, 0, 1) gives 0, 1, 1. As neg() turns 0 into -0,
// which counts as negative, a plane and its negated partner get opposite flags on every axis. The
// normals must be set beforehand.
void setClosestFlags(TwCamera* c) {
    for (TwFrustumPlane& p : c->frustumPlanes) {
        p.closestX = (std::bit_cast<uint32_t>(p.plane.normal.x) >> 31) ? 0 : 1;
        p.closestY = (std::bit_cast<uint32_t>(p.plane.normal.y) >> 31) ? 0 : 1;
        p.closestZ = (std::bit_cast<uint32_t>(p.plane.normal.z) >> 31) ? 0 : 1;
    }
}

// Corners 0 to 3 lie on the near plane and 4 to 7 on the far one, in the same order around.
// Normals point out of the frustum, so a point is inside a plane when its dot product with the
// normal does not exceed the distance. buildParallelClipPlanes keeps the same corner and plane
// order.
void buildPerspClipPlanes(TwCamera* c, const TwMatrix* ltm) {
    const TwV3d &R = ltm->right, &U = ltm->up, &A = ltm->at, &P = ltm->pos;
    float        vx = c->viewWindow.x, vy = c->viewWindow.y;
    TwV3d        w[4];
    w[0] = add(add(A, scale(R, vx)), scale(U, vy));
    w[1] = sub(w[0], scale(R, 2.0f * vx));
    w[2] = sub(w[1], scale(U, 2.0f * vy));
    w[3] = add(w[2], scale(R, 2.0f * vx));
    // The view offset moves the eye within its own plane. Rays still pass through the window
    // corners at depth 1, so the offset slants the frustum but leaves that cross-section in place.
    TwV3d  o = add(scale(R, -c->viewOffset.x), scale(U, c->viewOffset.y));
    TwV3d* k = c->frustumCorners;
    for (int i = 0; i < 4; ++i) {
        TwV3d d = sub(w[i], o);
        k[i] = add(add(scale(d, c->nearPlane), P), o);
        k[i + 4] = add(add(scale(d, c->farPlane), P), o);
    }
    TwFrustumPlane* pl = c->frustumPlanes;
    setPlane(&pl[0], A, dot(A, k[4]));
    setPlane(&pl[1], neg(A), -dot(A, k[0]));
    // The first two sides share the edge from corner 1 to 5, the other two the edge from 3 to 7.
    // The order of the factors decides which way a normal points, so swapping them would turn the
    // plane inside out.
    TwV3d n[4] = {cross(sub(k[1], k[5]), sub(k[6], k[5])), cross(sub(k[4], k[5]), sub(k[1], k[5])),
                  cross(sub(k[3], k[7]), sub(k[4], k[7])), cross(sub(k[6], k[7]), sub(k[3], k[7]))};
    for (int i = 0; i < 4; ++i) {
        TwV3d unit = scale(n[i], _twFastInvSqrt(std::bit_cast<uint32_t>(dot(n[i], n[i]))));
        // The distance uses the same scaled normal, so the plane still passes through its corner
        // if the fast root leaves the length slightly off 1.
        setPlane(&pl[i + 2], unit, dot(unit, i < 2 ? k[1] : k[3]));
    }
    setClosestFlags(c);
}

// The frustum is a box, so the camera's axes serve as normals without cross products. With an
// identity LTM and planes at 0.05 and 10, plane 0 has distance 10 and plane 1 has -0.05; a point
// at z = 5 gives -5 and -4.95, inside both.
void buildParallelClipPlanes(TwCamera* c, const TwMatrix* ltm) {
    const TwV3d &R = ltm->right, &U = ltm->up, &A = ltm->at;
    float        vx = c->viewWindow.x, vy = c->viewWindow.y, nz = c->nearPlane, fz = c->farPlane;
    const TwV3d  local[8] = {{vx, vy, nz},  {-vx, vy, nz},  {-vx, -vy, nz}, {vx, -vy, nz},
                             {vx, vy, fz},  {-vx, vy, fz},  {-vx, -vy, fz}, {vx, -vy, fz}};
    TwV3d*       k = c->frustumCorners;
    TwV3dTransformPoints(k, local, 8, ltm);
    TwFrustumPlane* pl = c->frustumPlanes;
    setPlane(&pl[0], A, dot(A, k[4]));
    setPlane(&pl[1], neg(A), -dot(A, k[0]));
    setPlane(&pl[2], neg(R), -dot(R, k[1]));
    setPlane(&pl[3], U, dot(U, k[1]));
    setPlane(&pl[4], R, dot(R, k[3]));
    setPlane(&pl[5], neg(U), -dot(U, k[3]));
    setClosestFlags(c);
}

// Runs with a frame attached, because the LTM is read without a null test.
TwObjectHasFrame* cameraSync(TwObjectHasFrame* object) {
    TwCamera* c = reinterpret_cast<TwCamera*>(object);
    bump(c);
    const TwMatrix* ltm = TwFrameGetLTM(frameOf(c));
    if (c->projectionType == twParallel) {
        buildViewMatrix(c, ltm, false);
        buildParallelClipPlanes(c, ltm);
    } else if (c->projectionType == twPerspective) {
        buildViewMatrix(c, ltm, true);
        buildPerspClipPlanes(c, ltm);
    }
    // Has to come last, since it encloses the corners the plane builders have just written.
    TwBBoxCalculate(&c->frustumBoundBox, c->frustumCorners, 8);
    return object;
}

TwCamera* cameraBeginUpdate(TwCamera* c) {
    if (!c->frameBuffer) {
        _twErrorRecord(kTwIdCore, kErrNoFrameBuffer);
        return nullptr;
    }
    if (c->zBuffer) {
        // Sizes are compared on the parent rasters, so the sizes of sub-rasters within them play
        // no part. A camera without a z-buffer skips the test.
        const TwRaster* fb = c->frameBuffer->parent;
        const TwRaster* zb = c->zBuffer->parent;
        if (fb->width != zb->width || fb->height != zb->height) {
            _twErrorRecord(kTwIdCore, kErrRasterSizes);
            return nullptr;
        }
    }
    TwEngineInstance->curCamera = c;
    // Must precede the device call, so that the device starts with a view matrix that reflects the
    // latest frame and settings.
    twFrameSyncDirtyList();
    if (!standard(kTwStdCameraBeginUpdate, nullptr, c, 0)) return nullptr;
    twCoreExtCallSlot1(c);
    return c;
}

TwCamera* cameraEndUpdate(TwCamera* c) {
    if (!standard(kTwStdCameraEndUpdate, nullptr, c, 0)) return nullptr;
    // Cleared only after the device has ended, so the camera is still current during that call.
    TwEngineInstance->curCamera = nullptr;
    return c;
}
}  // namespace

void* _twCameraOpen(void* instance, int32_t offset, int32_t) {
    // Stored first, because cameraList() finds its slot through it.
    twCameraOffset = offset;
    // The entry size is fixed here with the plugin data included, so camera plugins must be
    // registered before the module opens.
    cameraList() = TwFreeListCreate(twCameraRegistry.sizeOfStruct, 4, 4);
    if (!cameraList()) return nullptr;
    ++twCameraModuleCount;
    return instance;
}

void* _twCameraClose(void* instance, int32_t, int32_t) {
    if (cameraList()) TwFreeListDestroy(cameraList());
    cameraList() = nullptr;
    --twCameraModuleCount;
    return instance;
}

int32_t _twCameraPluginAttach() {
    return TwEngineRegisterPlugin(sizeof(TwFreeList*), 0x405, _twCameraOpen, _twCameraClose);
}

int32_t TwCameraRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                               TwPluginObjectDestructor dtor, TwPluginObjectCopy copy) {
    return _twPluginRegistryAddPlugin(&twCameraRegistry, size, pluginId, ctor, dtor, copy);
}

// The new camera has no frame or rasters, and its view matrix and planes are not filled until it
// has a frame and is synced.
TwCamera* TwCameraCreate() {
    TwCamera* c = static_cast<TwCamera*>(TwFreeListAlloc(cameraList()));
    if (!c) return nullptr;
    c->object.object = {kTwObjCamera, 0, 0, 0, nullptr};
    // A link that points to itself belongs to no frame's list.
    c->object.lFrame.next = c->object.lFrame.prev = &c->object.lFrame;
    c->object.sync = cameraSync;
    c->beginUpdate = cameraBeginUpdate;
    c->endUpdate = cameraEndUpdate;
    c->viewOffset = {0.0f, 0.0f};
    c->counter = 0;
    c->frameBuffer = c->zBuffer = nullptr;
    c->viewWindow = {1.0f, 1.0f};
    c->recipViewWindow = {1.0f, 1.0f};
    c->nearPlane = 0.05f;
    c->farPlane = 10.0f;
    c->fogPlane = 5.0f;
    c->projectionType = twPerspective;
    // Reads the planes and the projection type, so it follows their defaults.
    updateZShiftScale(c);
    c->viewMatrix.flags = 0;
    // Plugin constructors run last and see the defaults in place. If they fail, the memory returns
    // to the list.
    if (!_twPluginRegistryInitObject(&twCameraRegistry, c)) {
        TwFreeListFree(cameraList(), c);
        return nullptr;
    }
    return c;
}

int32_t TwCameraDestroy(TwCamera* camera) {
    // Plugin destructors run first, while the camera still has its frame and fields. The rasters
    // are not freed here.
    _twPluginRegistryDeInitObject(&twCameraRegistry, camera);
    _twObjectHasFrameReleaseFrame(camera);
    // Otherwise TwCameraGetCurrentCamera would hand out freed memory.
    if (TwEngineInstance->curCamera == camera) TwEngineInstance->curCamera = nullptr;
    TwFreeListFree(cameraList(), camera);
    return 1;
}

TwCamera* TwCameraSetFrame(TwCamera* camera, TwFrame* frame) {
    _twObjectHasFrameSetFrame(camera, frame);
    return camera;
}
TwFrame* TwCameraGetFrame(const TwCamera* camera) { return frameOf(camera); }

TwCamera* TwCameraSetRaster(TwCamera* camera, TwRaster* raster) {
    camera->frameBuffer = raster;
    bump(camera);
    return camera;
}
TwCamera* TwCameraSetZRaster(TwCamera* camera, TwRaster* raster) {
    camera->zBuffer = raster;
    bump(camera);
    return camera;
}
TwRaster* TwCameraGetRaster(const TwCamera* camera) { return camera->frameBuffer; }
TwRaster* TwCameraGetZRaster(const TwCamera* camera) { return camera->zBuffer; }

TwCamera* TwCameraSetViewWindow(TwCamera* camera, const TwV2d* window) {
    camera->viewWindow = *window;
    // Kept so that buildViewMatrix can multiply: a window of (2, 0.5) gives (0.5, 2). Neither side
    // may be 0.
    camera->recipViewWindow = {1.0f / window->x, 1.0f / window->y};
    markFrame(camera);
    bump(camera);
    return camera;
}
const TwV2d* TwCameraGetViewWindow(const TwCamera* camera) { return &camera->viewWindow; }

TwCamera* TwCameraSetViewOffset(TwCamera* camera, const TwV2d* offset) {
    camera->viewOffset = *offset;
    markFrame(camera);
    bump(camera);
    return camera;
}

TwCamera* TwCameraSetNearClipPlane(TwCamera* camera, float distance) {
    camera->nearPlane = distance;
    updateZShiftScale(camera);
    bump(camera);
    return camera;
}
TwCamera* TwCameraSetFarClipPlane(TwCamera* camera, float distance) {
    camera->farPlane = distance;
    updateZShiftScale(camera);
    bump(camera);
    return camera;
}
float TwCameraGetNearClipPlane(const TwCamera* camera) { return camera->nearPlane; }
float TwCameraGetFarClipPlane(const TwCamera* camera) { return camera->farPlane; }

TwCamera* TwCameraSetFogDistance(TwCamera* camera, float distance) {
    camera->fogPlane = distance;
    bump(camera);
    return camera;
}

TwCamera* TwCameraSetProjection(TwCamera* camera, uint32_t projection) {
    // Other values are refused before anything changes, because cameraSync would build neither
    // matrix nor planes for them.
    if (projection != twPerspective && projection != twParallel) {
        _twErrorRecord(kTwIdCore, _twerror(kTwErrBadValue, "Invalid projection type specified"));
        return nullptr;
    }
    camera->projectionType = projection;
    markFrame(camera);
    // The depth mapping switches between depth and 1 / depth with the projection, so it is worked
    // out again.
    updateZShiftScale(camera);
    bump(camera);
    return camera;
}

// A null camera is refused here, before its callbacks are reached.
TwCamera* TwCameraBeginUpdate(TwCamera* camera) {
    if (!camera) {
        _twErrorRecord(kTwIdCore, kTwErrNoCamera);
        return nullptr;
    }
    // Goes through the camera's own pointer, which TwCameraCreate sets to cameraBeginUpdate.
    return camera->beginUpdate(camera);
}

TwCamera* TwCameraEndUpdate(TwCamera* camera) {
    if (!camera) {
        _twErrorRecord(kTwIdCore, kTwErrNoCamera);
        return nullptr;
    }
    return camera->endUpdate(camera);
}

TwCamera* TwCameraClear(TwCamera* camera, const TwRGBA* colour, int32_t clearMode) {
    if (!camera) {
        _twErrorRecord(kTwIdCore, kTwErrNoCamera);
        return nullptr;
    }
    return standard(kTwStdCameraClear, camera, const_cast<TwRGBA*>(colour), clearMode) ? camera : nullptr;
}

TwCamera* TwCameraGetCurrentCamera() { return static_cast<TwCamera*>(TwEngineInstance->curCamera); }

// Returns 0 outside, 1 when not wholly inside and 2 inside. Against a plane at distance 10 with
// radius 1, a centre at 12 gives 2 and is outside, 10.5 gives 0.5 and crosses, and 8 gives -2 and
// stays inside. Planes are tested one by one, so a sphere just beyond an edge can still return 1.
int32_t TwCameraFrustumTestSphere(const TwCamera* camera, const TwSphere* sphere) {
    double r = sphere->radius;
    bool   inside = true;
    for (const TwFrustumPlane& p : camera->frustumPlanes) {
        const TwV3d& n = p.plane.normal;
        double       d = double(n.x) * sphere->center.x + double(n.y) * sphere->center.y +
                   double(n.z) * sphere->center.z - double(p.plane.distance);
        if (d > r) return 0;
        if (d > -r) inside = false;
    }
    return inside ? 2 : 1;
}
