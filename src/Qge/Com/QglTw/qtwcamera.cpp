/*
 * Keeps a pool of engine camera records, each tied to a Tessel camera, and draws them through
 * windows onto one shared frame raster and z raster. qtwCameraInitialize must run first: it makes
 * the pool and both rasters, and qtwCameraCreate returns null without the pool. Drawing is
 * bracketed by qtwCameraBegin and qtwCameraEnd, which pass the running camera through gUpdating,
 * while the setters write to the record and, where needed, to the Tessel camera. The shared
 * rasters have the size of the screen, so the resolution may change only while no camera exists.
 */
#include "Qge/Com/QglTw/qtwcamera.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qrollershadow.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qscnpts.h"
#include "Qge/qgeassert.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/maths/twframe.h"
#include "tessel/world/tpworldobj.h"

TwRaster* gQtwRaster;
TwRaster* gQtwZRaster;

namespace {
// Null while the system is stopped; qtwCameraCreate and qtwCameraFirst test it before touching the
// pool.
QmemFreeList* gPool;
uint32_t      gReady;
QtwCamera*    gQtwCurrentCamera;
// Set once both the camera update and the raster context have been opened, so a non-null value
// means qtwCameraEnd has both to close.
TwCamera*     gUpdating;

// Pool callback that qtwCameraDestroy also calls directly. It clears the camera pointer at the
// end, so a second run on the same record returns at once and frees nothing twice.
void destroyRecord(void* payload)
{
    QtwCamera* r = static_cast<QtwCamera*>(payload);
    if (!r->camera)
        return;
    TwFrame*  frame  = TwCameraGetFrame(r->camera);
    TwRaster* raster = TwCameraGetRaster(r->camera);
    TwRaster* z      = TwCameraGetZRaster(r->camera);
    // The parts are fetched before and detached here, so the camera holds no pointer to a frame or
    // raster that is destroyed ahead of it. A camera created without rasters has null ones, hence
    // the tests below.
    TwCameraSetFrame(r->camera, nullptr);
    TwCameraSetRaster(r->camera, nullptr);
    TwCameraSetZRaster(r->camera, nullptr);
    if (frame)
        TwFrameDestroy(frame);
    if (raster)
        TwRasterDestroy(raster);
    if (z)
        TwRasterDestroy(z);
    TwCameraDestroy(r->camera);
    r->camera = nullptr;
}

// Takes the size from gQtwScreenW and gQtwScreenH, so both must hold their new values before the
// call.
void createRasters()
{
    gQtwRaster = TwRasterCreate(int32_t(gQtwScreenW), int32_t(gQtwScreenH), 0, kTwRasterTypeCamera);
    QGE_ASSERT(gQtwRaster, "Error creating camera raster");
    gQtwZRaster = TwRasterCreate(int32_t(gQtwScreenW), int32_t(gQtwScreenH), 0, kTwRasterTypeZBuffer);
    QGE_ASSERT(gQtwZRaster, "Error creating camera z buffer");
}

void destroyRasters()
{
    if (gQtwZRaster)
        TwRasterDestroy(gQtwZRaster);
    if (gQtwRaster)
        TwRasterDestroy(gQtwRaster);
    // Cleared so that a repeated call finds nothing to destroy.
    gQtwZRaster = nullptr;
    gQtwRaster  = nullptr;
}

// w = half the tangent of the angle, from the engine's own table.
void setViewWindow(QtwCamera* r)
{
    // When the tangent is 1, the window is 0.5 wide and 0.75 * 0.5 = 0.375 high. The 0.75 is
    // fixed, so the shape of the camera's rectangle does not affect it.
    const double w = qmathTan(r->fov) * 0.5;
    const TwV2d  window{float(w), float(0.75 * w)};
    TwCameraSetViewWindow(r->camera, &window);
}

// The x87's 64-bit store: out-of-range magnitudes give the integer
// indefinite, whose low 32 bits are 0.
int32_t truncRectValue(float v)
{
    const double d = v;
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0. In
    // range the fraction is dropped and the low 32 bits are kept: 640.9 gives 640, and
    // 4294967296.0 gives 0.
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0))
        return 0;
    return int32_t(uint32_t(uint64_t(int64_t(d))));
}
}  // namespace

int qtwCameraInitialize()
{
    QGE_ASSERT(!gReady, "Already initialized");
    gPool = qmemFreeListCreate(sizeof(QtwCamera), 2, destroyRecord);
    QGE_ASSERT(!qmemFreeListFirst(gPool), "Can't set screen resoltion if cameras exist");
    // qtwCameraSetResolution can already have made rasters before this start; they are released
    // here rather than overwritten.
    destroyRasters();
    createRasters();
    // Set before the roller shadow starts, so qtwCameraShutdown still releases the pool and
    // rasters if that start reports failure.
    gReady = 1;
    return qrollerShadowStart();
}

int qtwCameraShutdown()
{
    if (!gReady)
        return 1;
    // On failure the pool, rasters and gReady are left as they were, so shutdown can be tried
    // again.
    if (!qrollerShadowStop())
        return 0;
    destroyRasters();
    qmemFreeListDestroy(gPool);
    gPool  = nullptr;
    gReady = 0;
    return 1;
}

// Bit 0 of flags selects a parallel projection. Bit 1 asks for a bare camera with a frame but no
// rasters, lens or clip planes; the caller has to supply those. Returns null when a step fails.
QtwCamera* qtwCameraCreate(uint32_t flags, void* owner)
{
    if (!gPool)
        return nullptr;
    QtwCamera* r = static_cast<QtwCamera*>(qmemFreeListAlloc(gPool));
    // The zeroes matter to later code: a fov of 0 makes qtwCameraSetRect leave the view window
    // alone, and a bare camera keeps zero clip distances.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->owner  = owner;
    r->kind   = 1;
    r->camera = TwCameraCreate();
    if (!r->camera) {
        qmemFreeListFree(gPool, r);
        return nullptr;
    }
    TwFrame* frame = TwFrameCreate();
    TwCameraSetFrame(r->camera, frame);
    if (flags & 1)
        TwCameraSetProjection(r->camera, twParallel);
    if (flags & 2)
        return r;
    r->flags |= 4;
    // Both are created without pixels of their own; the sub-raster calls below turn them into
    // windows onto the shared frame and z rasters.
    TwRaster* raster = TwRasterCreate(0, 0, 0, kTwRasterDontAllocate | kTwRasterTypeCamera);
    TwRaster* z      = TwRasterCreate(0, 0, 0, kTwRasterDontAllocate | kTwRasterTypeZBuffer);
    const TwRect whole{0, 0, int32_t(gQtwScreenW), int32_t(gQtwScreenH)};
    if (!raster || !z || !gQtwRaster || !gQtwZRaster || !TwRasterSubRaster(raster, gQtwRaster, &whole) ||
        !TwRasterSubRaster(z, gQtwZRaster, &whole)) {
        // Whatever was created is handed to the camera, null or not, so that qtwCameraDestroy
        // releases it together with the frame.
        TwCameraSetRaster(r->camera, raster);
        TwCameraSetZRaster(r->camera, z);
        qtwCameraDestroy(r);
        return nullptr;
    }
    TwCameraSetRaster(r->camera, raster);
    TwCameraSetZRaster(r->camera, z);
    const float screen[4] = {0.0f, 0.0f, float(gQtwScreenW), float(gQtwScreenH)};
    qtwCameraSetRect(r, screen);
    r->clip[2] = float(r->width);
    r->clip[3] = float(r->height);
    r->fov       = 10012;
    // Needed here because fov was still 0 when qtwCameraSetRect ran above.
    setViewWindow(r);
    r->fogMargin = 1.0f;
    r->nearClip  = 0.5f;
    r->farClip   = 75.0f;
    TwCameraSetNearClipPlane(r->camera, r->nearClip);
    TwCameraSetFarClipPlane(r->camera, r->farClip);
    // Fog begins one margin before the far plane: 75 - 1 = 74 with these defaults.
    TwCameraSetFogDistance(r->camera, r->farClip - r->fogMargin);
    return r;
}

int qtwCameraDestroy(QtwCamera* record)
{
    destroyRecord(record);
    qmemFreeListFree(gPool, record);
    return 1;
}

QtwCamera* qtwCameraFirst()
{
    QmemFreeNode* n = gPool ? qmemFreeListFirst(gPool) : nullptr;
    return n ? static_cast<QtwCamera*>(qmemFreeNodePayload(n)) : nullptr;
}

QtwCamera* qtwCameraNext(QtwCamera* record)
{
    // The link is read from the record's own node, so a loop that destroys cameras must fetch the
    // next one before destroying the current one.
    QmemFreeNode* n = qmemFreeNodeNext(qmemFreeNodeFromPayload(record));
    return n ? static_cast<QtwCamera*>(qmemFreeNodePayload(n)) : nullptr;
}

TwCamera* qtwCameraGetTw(QtwCamera* record) { return record->camera; }

// Opens the camera update, then the raster context, and undoes the first if the second fails. On a
// return of 1 the caller owes one qtwCameraEnd.
int qtwCameraBegin(QtwCamera* record)
{
    gQtwCurrentCamera = record;
    // without a level there is no world, and nothing to refuse
    if (gQtwWorld)
        TpWorldAddCamera(gQtwWorld, record->camera);
    if (!TwCameraBeginUpdate(record->camera))
        return 0;
    if (!TwRasterPushContext(TwCameraGetRaster(record->camera))) {
        TwCameraEndUpdate(record->camera);
        return 0;
    }
    gUpdating = record->camera;
    qtwResetRenderState();
    if (record->flags & 2) {
        const uint32_t c = record->fogColour;
        // Exchanges bytes 0 and 2 and leaves the other two in place: 0x80112233 becomes
        // 0x80332211.
        const uint32_t swapped = (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
        TwRenderStateSet(12, reinterpret_cast<void*>(uintptr_t(1)));
        TwRenderStateSet(13, reinterpret_cast<void*>(uintptr_t(swapped)));
        TwRenderStateSet(14, reinterpret_cast<void*>(uintptr_t(1)));
    } else {
        TwRenderStateSet(12, nullptr);
    }
    return 1;
}

int qtwCameraEnd()
{
    if (!gUpdating) {
        gQdebugPrint("TwCam: No camera\n");
        return 0;
    }
    TwRenderStateSet(12, nullptr);
    TwCamera* c = gUpdating;
    // Cleared before the teardown, so a second qtwCameraEnd without a new begin takes the early
    // return above.
    gUpdating   = nullptr;
    // Closed in the reverse order of qtwCameraBegin: raster context, camera update, then the
    // world's hold on the camera.
    TwRasterPopContext();
    TwCameraEndUpdate(c);
    TpWorldRemoveCamera(TwCameraGetWorld(c), c);
    gQtwCurrentCamera = nullptr;
    return 1;
}

// A distance of 0 means leave that plane as it is, so one plane can be changed alone. Moving the
// far plane also moves the fog distance, which stays fogMargin in front of it.
void qtwCameraSetClip(QtwCamera* record, float nearClip, float farClip)
{
    if (nearClip != 0.0f) {
        record->nearClip = nearClip;
        TwCameraSetNearClipPlane(record->camera, nearClip);
    }
    if (farClip != 0.0f) {
        record->farClip = farClip;
        TwCameraSetFarClipPlane(record->camera, farClip);
        TwCameraSetFogDistance(record->camera, farClip - record->fogMargin);
    }
}

// Only bit 0 of on counts, so 2 switches fog off. Flags of 5 with on = 1 become 7. The change
// reaches the render states at the next qtwCameraBegin.
void qtwCameraSetFog(QtwCamera* record, uint32_t on) { record->flags = (record->flags & ~2u) | ((on & 1) << 1); }

void qtwCameraSetFogColor(QtwCamera* record, uint32_t colour) { record->fogColour = colour; }

void qtwCameraSetFogMargin(QtwCamera* record, float margin)
{
    record->fogMargin = margin;
    TwCameraSetFogDistance(record->camera, record->farClip - margin);
}

// Forgets the pointers without destroying anything, so it must run before rasters are made. The
// pool and gReady are not touched.
void qtwCameraClearState()
{
    gQtwRaster        = nullptr;
    gQtwZRaster       = nullptr;
    gQtwCurrentCamera = nullptr;
    gUpdating         = nullptr;
}

void qtwCameraSetFov(QtwCamera* record, uint16_t angle)
{
    if (angle == 0)
        return;
    record->fov = angle;
    setViewWindow(record);
}

uint16_t qtwCameraGetFov(const QtwCamera* record) { return record->fov; }

void qtwCameraSetView(QtwCamera* record, const QMatrix* m, const QVec3* e)
{
    // The record keeps the engine's own rotation and position unchanged for
    // qtwCameraGetViewMatrix; only the frame matrix below is converted.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            record->view.m[i][j] = m->m[i][j];
    record->view.m[3][0] = e->x;
    record->view.m[3][1] = e->y;
    record->view.m[3][2] = e->z;

    TwFrame* frame = TwCameraGetFrame(record->camera);
    TwFrameSetIdentity(frame);
    TwMatrix* t  = TwFrameGetMatrix(frame);
    const float s = gQtwWorldScale;
    const TwV3d cs{gQtwWorldCenter.x * s, gQtwWorldCenter.y * s, gQtwWorldCenter.z * s};
    t->right = TwV3d{-m->m[0][0], -m->m[1][0], m->m[2][0]};
    t->up    = TwV3d{-m->m[0][1], m->m[1][1], m->m[2][1]};
    t->at    = TwV3d{m->m[0][2], -m->m[1][2], -m->m[2][2]};
    // Equals the world centre plus the position divided by the scale, with y and z negated. For
    // scale 2, centre (10, 0, 0) and position (4, 6, 8) this gives (12, -3, -4).
    t->pos   = TwV3d{(cs.x + e->x) / s, (cs.y - e->y) / s, (cs.z - e->z) / s};
    TwMatrixUpdate(t);
    TwFrameUpdateObjects(frame);
    // Copied after the update, so qtwCameraGetWorldMatrix returns the frame's finished matrix.
    record->frameMatrix = *t;
}

QMatrix*  qtwCameraGetViewMatrix(QtwCamera* record) { return &record->view; }
TwMatrix* qtwCameraGetWorldMatrix(QtwCamera* record) { return &record->frameMatrix; }

int qtwCameraProject(QtwCamera* record, const QVec3* p, float* out)
{
    // Both limits are exclusive, and NaN is refused too. With a positive near plane this also
    // keeps the division by z away from zero. On a return of 0, out is not written.
    if (!(p->z > record->nearClip && p->z < record->farClip))
        return 0;
    const TwV2d* vw  = TwCameraGetViewWindow(record->camera);
    const double inv = 1.0 / double(p->z);
    float x = float(double(p->x) * (double(record->width) * inv));
    float y = float(double(p->y) * (double(record->height) * inv));
    x += record->rasterOffset[0];
    y += record->rasterOffset[1];
    out[0] = x * vw->x;
    out[1] = y * vw->y;
    return 1;
}

void qtwCameraSetRect(QtwCamera* record, const float* rect)
{
    const TwRect r{truncRectValue(rect[0]), truncRectValue(rect[1]), truncRectValue(rect[2]),
                   truncRectValue(rect[3])};
    // Stored even when the camera has no rasters, because projection and fractional viewports are
    // computed from these sizes.
    record->width  = r.w;
    record->height = r.h;
    TwRaster* raster = TwCameraGetRaster(record->camera);
    TwRaster* z      = TwCameraGetZRaster(record->camera);
    if (raster && gQtwRaster)
        TwRasterSubRaster(raster, gQtwRaster, &r);
    if (z && gQtwZRaster)
        TwRasterSubRaster(z, gQtwZRaster, &r);
    if (record->fov)
        setViewWindow(record);
    // Read back after the sub-raster calls, since qtwCameraProject adds these offsets to its
    // points.
    if (raster) {
        record->rasterOffset[0] = float(raster->offsetX);
        record->rasterOffset[1] = float(raster->offsetY);
    }
}

void qtwCameraSetViewport(QtwCamera* record, uint32_t flags, const float* r)
{
    // Clip holds left, top, right and bottom edges, whereas the input holds a position and a size.
    // A null input selects the whole rectangle and clears flag bit 0.
    const float W = float(record->width), H = float(record->height);
    if (!r) {
        record->clip[0] = 0.0f;
        record->clip[1] = 0.0f;
        record->clip[2] = W;
        record->clip[3] = H;
        record->flags &= ~1u;
        return;
    }
    record->flags |= 1u;
    if (flags & 1) {
        // With a 640 by 480 camera, {0.25, 0.5, 0.5, 0.5} gives edges 160, 240, 480, 480. The
        // first two must be stored first because the last two add to them.
        record->clip[0] = r[0] * W;
        record->clip[1] = r[1] * H;
        record->clip[2] = r[2] * W + record->clip[0];
        record->clip[3] = r[3] * H + record->clip[1];
    } else {
        record->clip[0] = r[0];
        record->clip[1] = r[1];
        record->clip[2] = r[0] + r[2];
        record->clip[3] = r[1] + r[3];
    }
}

int qtwCameraSetResolution(uint32_t width, uint32_t height)
{
    // Live cameras hold sub-rasters of the frame raster that is about to be destroyed.
    QGE_ASSERT(!qtwCameraFirst(), "Can't set screen resoltion if cameras exist");
    destroyRasters();
    gQtwScreenW = width;
    gQtwScreenH = height;
    createRasters();
    return 1;
}

void qtwCameraSetViewOffset(QtwCamera* record, float x, float y)
{
    const TwV2d offset{x, y};
    TwCameraSetViewOffset(record->camera, &offset);
}

QtwCamera* qtwCameraGetCurrent() { return gQtwCurrentCamera; }
void*      qtwCameraGetOwner(QtwCamera* record) { return record->owner; }

// Writable: the driver's widescreen hook takes the set-field-of-view slot.
QglCameraInterface gQglCameraInterface = {
    qtwCameraInitialize, qtwCameraShutdown, qtwCameraCreate,        qtwCameraDestroy,
    nullptr,             nullptr,           qtwCameraSetFov,        qtwCameraGetFov,
    nullptr,             qtwCameraSetView,  qtwCameraGetViewMatrix, qtwCameraProject,
    qtwCameraSetRect,    qtwCameraGetCurrent, qtwCameraGetOwner,
};
const QglCameraInterface2 gQglCameraInterface2 = {
    qtwCameraSetViewport, qtwCameraSetResolution, qtwCameraSetViewOffset,
};

QScenePoint* qtwcamFindMarker(uint32_t hash, uint32_t index)
{
    // A linear walk from the head of the list on each call, so a missing marker costs a full pass.
    for (QScenePoint* p = qscnptsFirst(); p; p = p->next)
        if (p->hash == hash && p->index == index)
            return p;
    return nullptr;
}
