#pragma once
// Light objects (kind 1): an engine light placed and aimed by the object.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QObj;

int   qobjLightInitialize();
int   qobjLightShutdown();
QObj* qobjLightCreate(int32_t type, const void* parameters);  // parameters: the colour bytes r, g, b, a
int   qobjLightSetParam(QObj* object, const QVec3* position);
int   qobjLightSetRotation(QObj* object, const QQuat* rotation);
void  qobjLightSetColor(QObj* object, const uint8_t* rgba);
void  qobjLightSetFlags(QObj* object, uint32_t flags);
void  qobjLightSetDirection(QObj* object, const QVec3* direction);
int   qobjLightDestroy(QObj* object);
