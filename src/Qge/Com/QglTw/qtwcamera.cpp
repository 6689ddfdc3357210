#include "Qge/Com/QglTw/qtwcamera.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwtwleast.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "tessel/maths/twframe.h"

TwRaster* gQtwRaster;
TwRaster* gQtwZRaster;

namespace {
QmemFreeList* gPool;
uint32_t      gReady;
QtwCamera*    gQtwCurrentCamera;
TwCamera*     gUpdating;

void destroyRecord(void* payload)
{
    QtwCamera* r = static_cast<QtwCamera*>(payload);
    if (!r->camera)
        return;
    TwFrame*  frame  = TwCameraGetFrame(r->camera);
    TwRaster* raster = TwCameraGetRaster(r->camera);
    TwRaster* z      = TwCameraGetZRaster(r->camera);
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
    gQtwZRaster = nullptr;
    gQtwRaster  = nullptr;
}

void setViewWindow(QtwCamera* r)
{
    const double a = double(r->fov) * (2.0 * 3.14159265358979323846 / 65536.0);
    const double w = std::tan(a) * 0.5;
    const TwV2d  window{float(w), float(0.75 * w)};
    TwCameraSetViewWindow(r->camera, &window);
}
}  // namespace

int qtwCameraInitialize()
{
    QGE_ASSERT(!gReady, "Already initialized");
    gPool = qmemFreeListCreate(sizeof(QtwCamera), 2, destroyRecord);
    QGE_ASSERT(!qmemFreeListFirst(gPool), "Can't set screen resoltion if cameras exist");
    destroyRasters();
    createRasters();
    gReady = 1;
    return 1;
}

int qtwCameraShutdown()
{
    if (!gReady)
        return 1;
    destroyRasters();
    qmemFreeListDestroy(gPool);
    gPool  = nullptr;
    gReady = 0;
    return 1;
}

QtwCamera* qtwCameraCreate(uint32_t flags, void* owner)
{
    if (!gPool)
        return nullptr;
    QtwCamera* r = static_cast<QtwCamera*>(qmemFreeListAlloc(gPool));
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
    TwRaster* raster = TwRasterCreate(0, 0, 0, kTwRasterDontAllocate | kTwRasterTypeCamera);
    TwRaster* z      = TwRasterCreate(0, 0, 0, kTwRasterDontAllocate | kTwRasterTypeZBuffer);
    const TwRect whole{0, 0, int32_t(gQtwScreenW), int32_t(gQtwScreenH)};
    if (!raster || !z || !gQtwRaster || !gQtwZRaster || !TwRasterSubRaster(raster, gQtwRaster, &whole) ||
        !TwRasterSubRaster(z, gQtwZRaster, &whole)) {
        TwCameraSetRaster(r->camera, raster);
        TwCameraSetZRaster(r->camera, z);
        qtwCameraDestroy(r);
        return nullptr;
    }
    TwCameraSetRaster(r->camera, raster);
    TwCameraSetZRaster(r->camera, z);
    r->width  = int32_t(gQtwScreenW);
    r->height = int32_t(gQtwScreenH);
    r->clip[2] = float(r->width);
    r->clip[3] = float(r->height);
    r->fov       = 10012;
    setViewWindow(r);
    r->fogMargin = 1.0f;
    r->nearClip  = 0.5f;
    r->farClip   = 75.0f;
    TwCameraSetNearClipPlane(r->camera, r->nearClip);
    TwCameraSetFarClipPlane(r->camera, r->farClip);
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
    QmemFreeNode* n = qmemFreeNodeNext(qmemFreeNodeFromPayload(record));
    return n ? static_cast<QtwCamera*>(qmemFreeNodePayload(n)) : nullptr;
}

TwCamera* qtwCameraGetTw(QtwCamera* record) { return record->camera; }

int qtwCameraBegin(QtwCamera* record)
{
    gQtwCurrentCamera = record;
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
    gUpdating   = nullptr;
    TwRasterPopContext();
    TwCameraEndUpdate(c);
    gQtwCurrentCamera = nullptr;
    return 1;
}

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

void qtwCameraSetFog(QtwCamera* record, uint32_t on) { record->flags = (record->flags & ~2u) | ((on & 1) << 1); }

void qtwCameraSetFogColor(QtwCamera* record, uint32_t colour) { record->fogColour = colour; }

void qtwCameraSetFogMargin(QtwCamera* record, float margin)
{
    record->fogMargin = margin;
    TwCameraSetFogDistance(record->camera, record->farClip - margin);
}

void qtwCameraClearState()
{
    gQtwRaster        = nullptr;
    gQtwZRaster       = nullptr;
    gQtwCurrentCamera = nullptr;
    gUpdating         = nullptr;
}
