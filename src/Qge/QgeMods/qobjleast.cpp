#include "Qge/QgeMods/qobjleast.h"

#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"

struct QObj {
    uint32_t flags;
    QVec3    position;
    QQuat    rotation;
    void*    implementation;
    uint32_t serial;
    const QtwObjOps* ops;
    QtwSkeleton*     skeleton;
};

namespace {
constexpr uint32_t kFreedKept = 16;
uint32_t gLive, gSerial, gFreed[kFreedKept], gFreedCount;
}  // namespace

QObj* qobjLeastCreate(uint32_t kind, void* implementation)
{
    QObj* o = static_cast<QObj*>(qmemAlloc(sizeof(QObj)));
    if (!o)
        return nullptr;
    *o                = QObj{};
    o->flags          = (kind & 7) | 8;
    o->rotation.w     = 1.0f;
    o->implementation = implementation;
    o->serial         = ++gSerial;
    gLive++;
    return o;
}

int qobjFree(QObj* object)
{
    QGE_ASSERT(object, "NULL");
    // a model object owns its model, as the model kind's destroy does
    if ((object->flags & 7) == 0) {
        if (object->ops)
            object->ops->destroy(object);
        else
            qtwmatReleaseModel(static_cast<QtwModel*>(object->implementation));
    }
    gFreed[gFreedCount++ % kFreedKept] = object->serial;
    gLive--;
    qmemFree(object);
    return 1;
}

void*  qobjGetModel(QObj* object) { return object->implementation; }
QVec3* qobjGetPosition(QObj* object) { return &object->position; }
void   qobjSetPosition(QObj* object, const QVec3* v) { object->position = *v; }
void   qobjSetRotation(QObj* object, const QQuat* q) { object->rotation = *q; }

void             qobjSetOps(QObj* object, const QtwObjOps* ops) { object->ops = ops; }
const QtwObjOps* qobjGetOps(const QObj* object) { return object->ops; }
void             qobjSetSkeleton(QObj* object, QtwSkeleton* skeleton) { object->skeleton = skeleton; }
QtwSkeleton*     qobjGetSkeleton(const QObj* object) { return object->skeleton; }

QObj* qobjLightCreate(int32_t type, const void*)
{
    QGE_ASSERT(type >= 0 && type <= 3, "Unknown type");
    return qobjLeastCreate(1, nullptr);
}

uint32_t     qobjLeastLive() { return gLive; }
const QQuat* qobjLeastRotation(const QObj* object) { return &object->rotation; }
uint32_t     qobjLeastSerial(const QObj* object) { return object->serial; }
uint32_t     qobjLeastFreed(uint32_t back)
{
    return back < gFreedCount && back < kFreedKept ? gFreed[(gFreedCount - 1 - back) % kFreedKept] : 0;
}
