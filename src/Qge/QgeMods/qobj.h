#pragma once
// Objects: everything placed in a scene, a kind with a transform and the
// operations table its kind forwards the transform to.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QList;
struct QmemFreeList;
struct QObj;
struct QtwModelPartNode;
struct QtwSkeleton;
struct TpClump;

// Nine slots in the order the engine calls them; a null slot is skipped.
struct QObjOps {
    int (*destroy)(QObj* object);
    int (*update)(QObj* object);
    int (*setPosition)(QObj* object, const QVec3* position);
    int (*setRotation)(QObj* object, const QQuat* rotation);
    int (*setScale)(QObj* object, const QVec3* scale);
    int (*setShown)(QObj* object, int32_t shown);
    uint32_t (*entryKey)(QObj* object);
    TpClump* (*clump)(QObj* object);
    const char* (*entry)(QObj* object);
};

struct QObjLink {
    QObj*             parent;
    QtwModelPartNode* node;  // of the parent's model, or null
    QObj*             nextSibling;
    QObj*             firstChild;
};

// A queued event begins with its u32 code; a handler of kind 1 is called with
// every queued event of its code.
struct QObjEventHandler {
    uint32_t kind;
    uint32_t code;
    void (*fn)(void* event);
};
struct QObjEvents {
    QList* queued;
    QList* handlers;  // of QObjEventHandler
};

constexpr uint32_t kQobjKindMask = 7;  // 0 model, 1 light, 2 world effect, 3 camera
constexpr uint32_t kQobjActive   = 8;
constexpr uint32_t kQobjExcluded = 0x20;  // left out of the update pass

struct QObj {
    uint32_t       flags;
    QVec3          position;  // in the parent's space when linked
    QQuat          rotation;
    QObjLink*      link;
    const QObjOps* ops;
    void*          implementation;  // model, light or camera record
    void*          kindData;        // camera: matrix cache; world effect: its record; model: skeleton
    uint32_t       spare;
    QObjEvents*    events;
};

extern QmemFreeList* gQobjPool;  // newest first

int   qobjInitialize(int32_t count);
int   qobjShutdown();
QObj* qobjAlloc();  // null, with a message, when the pool cannot grow
void  qobjInit(QObj* object, uint32_t kind);
int   qobjFree(QObj* object);

void   qobjSetPosition(QObj* object, const QVec3* v);
void   qobjSetRotation(QObj* object, const QQuat* q);
void   qobjSetAngles(QObj* object, const QAngle* angles);
void   qobjSetVisible(QObj* object, int32_t shown);
QVec3* qobjGetPosition(QObj* object);
void*  qobjGetModel(QObj* object);

int32_t qobjUpdateAll(void* unused);
void    qobjRefresh(QObj* object);
void    qobjApplyParent(QObj* object);
void    qobjForEachChild(QObj* object, void (*fn)(QObj* child, void* user), void* user);
void    qobjDispatchEvents(QObj* object);
int32_t qobjDebugPrint(void* unused);

// The model kind: its operations come from the model binding; the skeleton
// of a skinned model's object rides in the kind data.
int              qobjModelInitialize();
int              qobjModelFree(QObj* object);  // the simple models' destroy
void             qobjSetOps(QObj* object, const QObjOps* ops);
const QObjOps*   qobjGetOps(const QObj* object);
void             qobjSetSkeleton(QObj* object, QtwSkeleton* skeleton);
QtwSkeleton*     qobjGetSkeleton(const QObj* object);
