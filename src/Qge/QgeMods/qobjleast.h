#pragma once
// Objects the scene module creates before the object system exists: a kind,
// a transform and the record they stand for. The object module replaces these.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QObj;

QObj*  qobjLeastCreate(uint32_t kind, void* implementation);  // kinds: 0 model, 1 light, 2 world effect
int    qobjFree(QObj* object);
void*  qobjGetModel(QObj* object);
QVec3* qobjGetPosition(QObj* object);
void   qobjSetPosition(QObj* object, const QVec3* v);
void   qobjSetRotation(QObj* object, const QQuat* q);
QObj*  qobjLightCreate(int32_t type, const void* parameters);

// A model object's operations and skeleton (kind 0).
struct QtwObjOps;
struct QtwSkeleton;
void             qobjSetOps(QObj* object, const QtwObjOps* ops);
const QtwObjOps* qobjGetOps(const QObj* object);
void             qobjSetSkeleton(QObj* object, QtwSkeleton* skeleton);
QtwSkeleton*     qobjGetSkeleton(const QObj* object);

// What the tests can see of them: the objects alive, a rotation, and the
// serial numbers (from 1, in creation order) of the last objects freed.
uint32_t     qobjLeastLive();
const QQuat* qobjLeastRotation(const QObj* object);
uint32_t     qobjLeastSerial(const QObj* object);
uint32_t     qobjLeastFreed(uint32_t back);  // 0 the newest free; 0 when none
