/*
 * Builds camera objects by pairing an engine camera with a pooled cache of four matrices. Moving
 * or turning the object only clears the cache's valid bits; qobjCameraGetMatrix rebuilds a matrix
 * when it is next asked for, and qobjCameraDraw hands the view to the engine. qobjCameraInitialize
 * must come before the first create, since the caches come from the pool it makes.
 */
#include "Qge/QgeMods/qobjcam.h"

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjgeom.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t      gStarted;
QmemFreeList* gCaches;

// Scale and visibility have null slots, so changing them leaves the cached matrices valid.
const QObjOps kCameraOps = {qobjCameraDestroy, qobjCameraDraw, qobjCameraMoved, qobjCameraRotated,
                            nullptr,           nullptr,        nullptr,         nullptr,
                            nullptr};

QtwCamera*       cameraOf(QObj* object) { return static_cast<QtwCamera*>(object->implementation); }
QObjCameraCache* cacheOf(QObj* object) { return static_cast<QObjCameraCache*>(object->kindData); }

// All four matrices derive from the transform, so one change makes them all stale.
void invalidate(QObj* object)
{
    if (QObjCameraCache* c = cacheOf(object))
        c->valid = 0;
}

void computeView(QObj* object, QMatrix* m)
{
    QQuat q = object->rotation;
    qquatToMatrix(m, &q);
    qmatrixZeroPos(m);
    QVec3 t;
    // The translation is minus the rotated position, which puts the eye at the origin: unrotated
    // at (0, 0, -100), it is (0, 0, 100).
    qmatrixTransformVector(&t, m, &object->position);
    m->m[3][0] = -t.x;
    m->m[3][1] = -t.y;
    m->m[3][2] = -t.z;
}
}  // namespace

int qobjCameraInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    if (!gQglCameraInterface.initialize())
        return 0;
    gCaches  = qmemFreeListCreate(sizeof(QObjCameraCache), 4, nullptr);
    gStarted = 1;
    return gCaches != nullptr;
}

int qobjCameraShutdown()
{
    // Destroy the cameras first: qobjCameraDestroy returns its cache to gCaches, which is null
    // from here on.
    if (gCaches)
        qmemFreeListDestroy(gCaches);
    gCaches  = nullptr;
    gStarted = 0;
    return 1;
}

QObj* qobjCameraCreate()
{
    QObj* object = qobjAlloc();
    if (!object)
        return nullptr;
    qobjInit(object, 3);
    QtwCamera* camera = gQglCameraInterface.create(0, object);
    if (!camera) {
        qobjFree(object);
        return nullptr;
    }
    object->implementation = camera;
    QObjCameraCache* cache = static_cast<QObjCameraCache*>(qmemFreeListAlloc(gCaches));
    *cache                 = QObjCameraCache{};
    object->kindData       = cache;
    object->ops            = &kCameraOps;
    gQglCameraInterface.setFov(camera, 10012);
    const QVec3 eye = {0, 0, -100}, origin = {0, 0, 0};
    qobjCameraLookAt(object, &eye, &origin);
    return object;
}

const QMatrix* qobjCameraGetMatrix(QObj* object, int32_t type)
{
    QObjCameraCache* c = cacheOf(object);
    if (type < 0 || type > 3)
        QGE_FAIL("Unknown type");
    // The other three are worked out from the view, so it is refreshed first: asking for type 2 on
    // a stale cache sets bits 1 and 4, leaving valid at 5.
    if (!(c->valid & 1)) {
        computeView(object, &c->m[0]);
        c->valid |= 1;
    }
    const uint32_t bit = 1u << type;
    if (c->valid & bit)
        return &c->m[type];
    QMatrix* m = &c->m[type];
    if (type == 1) {
        qmatrixInvertRigid(m, &c->m[0]);
    } else if (type == 2) {
        qmatrixTranspose(m, &c->m[0]);
        qmatrixZeroPos(m);
    } else {
        // Type 0 has returned by now, which leaves type 3.
        const int32_t a = qmathAtan2(c->m[0].m[2][0], c->m[0].m[2][2]);
        qmatrixIdentity(m);
        qmatrixRotateY(m, m, -a);
    }
    c->valid |= bit;
    return m;
}

int qobjCameraDraw(QObj* object)
{
    gQglCameraInterface.setView(cameraOf(object), qobjCameraGetMatrix(object, 0), &object->position);
    return 1;
}

int qobjCameraMoved(QObj* object, const QVec3*)
{
    invalidate(object);
    return 1;
}

int qobjCameraRotated(QObj* object, const QQuat*)
{
    invalidate(object);
    return 1;
}

int qobjCameraDestroy(QObj* object)
{
    if (QtwCamera* camera = cameraOf(object))
        gQglCameraInterface.destroy(camera);
    if (QObjCameraCache* c = cacheOf(object))
        qmemFreeListFree(gCaches, c);
    object->implementation = nullptr;
    object->kindData       = nullptr;
    return 1;
}

void qobjCameraSetFov(QObj* object, QAngle fov) { gQglCameraInterface.setFov(cameraOf(object), fov); }

void qobjCameraLookAt(QObj* object, const QVec3* eye, const QVec3* target)
{
    QMatrix m;
    // Only the rotation of m is kept; computeView rebuilds the translation from the object's
    // position.
    qobjLookAtMatrix(&m, eye, target);
    QQuat q;
    qquatFromMatrix(&q, &m);
    qobjSetPosition(object, eye);
    qobjSetRotation(object, &q);
}
