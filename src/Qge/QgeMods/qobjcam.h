#pragma once
// Camera objects (kind 3): an engine camera record placed by the object's
// transform, with its view matrices cached until the transform changes.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QObj;

// 0 view, 1 rigid inverse of the view, 2 view rotation transposed (no
// position), 3 heading-only rotation; one valid bit per matrix.
struct QObjCameraCache {
    QMatrix  m[4];
    uint32_t valid;
};

int            qobjCameraInitialize();
int            qobjCameraShutdown();
QObj*          qobjCameraCreate();  // null when no engine camera can be made
const QMatrix* qobjCameraGetMatrix(QObj* object, int32_t type);
int            qobjCameraDraw(QObj* object);
int            qobjCameraMoved(QObj* object, const QVec3* position);
int            qobjCameraRotated(QObj* object, const QQuat* rotation);
int            qobjCameraDestroy(QObj* object);
void           qobjCameraSetFov(QObj* object, QAngle fov);
void           qobjCameraLookAt(QObj* object, const QVec3* eye, const QVec3* target);
