/*
 * Keeps scene objects on one doubly linked list, newest first, and runs the particle emitters of
 * effects. A new object goes in at the head; the setters store a value, then pass it to the kind's
 * operations or, failing those, to the model operations; qobjUpdateAll walks the list, and
 * qobjFree tears an object down and unlinks it. An emitter pairs a pool that holds the particles
 * with a list of those in use; qobjPEmitUpdate moves and ages them, then runs the effect's
 * modifiers.
 */
#include "Qge/QgeMods/qobjleast.h"

#include <cmath>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"

struct QObj {
    // Bits 0-2 hold the kind. Bit 3 is both what qobjSetVisible switches and what qobjUpdateAll
    // tests, so a hidden object stops updating too.
    uint32_t         flags;
    QVec3            position;
    QQuat            rotation;
    void*            implementation;
    uint32_t         serial;
    const QObjOps*   ops;
    void*            kindData;
    QObj*            older;  // the live objects, newest first, for the update pass
    QObj*            newer;
    const QtwObjOps* modelOps;  // a model object's operations (kind 0)
    QtwSkeleton*     skeleton;
};

namespace {
constexpr uint32_t kFreedKept = 16;
// gFreed is a ring and gFreedCount never wraps back to its size: the 17th free lands in slot 0,
// over the first.
uint32_t gLive, gSerial, gFreed[kFreedKept], gFreedCount;
QObj*    gNewest;
}  // namespace

QObj* qobjLeastCreateWith(uint32_t kind, void* implementation, const QObjOps* ops, void* kindData)
{
    QObj* o = static_cast<QObj*>(qmemAlloc(sizeof(QObj)));
    if (!o)
        return nullptr;
    *o                = QObj{};
    o->flags          = (kind & 7) | 8;
    // With x, y and z zeroed above, this makes the identity rotation.
    o->rotation.w     = 1.0f;
    o->implementation = implementation;
    // Incremented before use, so serials start at 1 and qobjLeastFreed can return 0 for none.
    o->serial         = ++gSerial;
    o->ops            = ops;
    o->kindData       = kindData;
    o->older          = gNewest;
    if (gNewest)
        gNewest->newer = o;
    gNewest = o;
    gLive++;
    return o;
}

QObj* qobjLeastCreate(uint32_t kind, void* implementation)
{
    return qobjLeastCreateWith(kind, implementation, nullptr, nullptr);
}

// The destroy operations run first, while the object is still linked and its fields are intact;
// only then is it unlinked and its memory released.
int qobjFree(QObj* object)
{
    QGE_ASSERT(object, "NULL");
    if (object->ops && object->ops->destroy)
        object->ops->destroy(object, nullptr);
    // a model object owns its model, as the model kind's destroy does
    if ((object->flags & 7) == 0) {
        // This slot is called without a null test, so a model table must fill destroy even if it
        // leaves others empty.
        if (object->modelOps)
            object->modelOps->destroy(object);
        else
            qtwmatReleaseModel(static_cast<QtwModel*>(object->implementation));
    }
    // No newer neighbour means the object is the head, so gNewest moves on to the next older one.
    if (object->newer)
        object->newer->older = object->older;
    else
        gNewest = object->older;
    if (object->older)
        object->older->newer = object->newer;
    // The serial has to be saved before qmemFree takes the object away.
    gFreed[gFreedCount++ % kFreedKept] = object->serial;
    gLive--;
    qmemFree(object);
    return 1;
}

void*  qobjGetModel(QObj* object) { return object->implementation; }
QVec3* qobjGetPosition(QObj* object) { return &object->position; }

// A model object's slots are its model operations, kept beside the kinds' own.
void qobjSetPosition(QObj* object, const QVec3* v)
{
    // Stored before forwarding, so an operation that reads the object sees the new position. At
    // most one table is called, the kind's own taking precedence.
    object->position = *v;
    if (object->ops && object->ops->setPosition)
        object->ops->setPosition(object, v);
    else if (object->modelOps && object->modelOps->setPosition)
        object->modelOps->setPosition(object, v);
}

void qobjSetRotation(QObj* object, const QQuat* q)
{
    object->rotation = *q;
    if (object->ops && object->ops->setRotation)
        object->ops->setRotation(object, q);
    else if (object->modelOps && object->modelOps->setRotation)
        object->modelOps->setRotation(object, q);
}

void qobjSetVisible(QObj* object, int32_t shown)
{
    object->flags = shown ? object->flags | 8u : object->flags & ~8u;
    if (object->ops && object->ops->setShown)
        object->ops->setShown(object, shown);
    else if (object->modelOps && object->modelOps->setShown)
        object->modelOps->setShown(object, shown);
}

void             qobjSetOps(QObj* object, const QtwObjOps* ops) { object->modelOps = ops; }
const QtwObjOps* qobjGetOps(const QObj* object) { return object->modelOps; }
void             qobjSetSkeleton(QObj* object, QtwSkeleton* skeleton) { object->skeleton = skeleton; }
QtwSkeleton*     qobjGetSkeleton(const QObj* object) { return object->skeleton; }

// The parameters are ignored here: the object carries no light record, only kind 1 and a
// transform.
QObj* qobjLightCreate(int32_t type, const void*)
{
    QGE_ASSERT(type >= 0 && type <= 3, "Unknown type");
    return qobjLeastCreate(1, nullptr);
}

uint32_t     qobjLeastLive() { return gLive; }
const QQuat* qobjLeastRotation(const QObj* object) { return &object->rotation; }
uint32_t     qobjLeastSerial(const QObj* object) { return object->serial; }
uint32_t     qobjLeastFlags(const QObj* object) { return object->flags; }
void*        qobjLeastKindData(const QObj* object) { return object->kindData; }
uint32_t     qobjLeastFreed(uint32_t back)
{
    // After three frees, back = 0 reads slot 2 and back = 2 reads slot 0; back = 3 returns 0.
    return back < gFreedCount && back < kFreedKept ? gFreed[(gFreedCount - 1 - back) % kFreedKept] : 0;
}

int32_t qobjUpdateAll(void*)
{
    // An object created during the pass goes in ahead of the head and so waits for the next pass.
    for (QObj* o = gNewest; o;) {
        QObj* next = o->older;  // an update may free its own object
        // Masking with 0x28 tests both bits at once: 0x08 passes, while 0x28 (excluded) and 0x00
        // (inactive) do not.
        if ((o->flags & 0x28) == 8 && o->ops && o->ops->update)
            o->ops->update(o, nullptr);
        else if ((o->flags & 0x28) == 8 && o->modelOps && o->modelOps->update)
            o->modelOps->update(o);
        o = next;
    }
    return 1;
}

// Frees the nodes only; the modifiers and data they point to are left alone.
void qobjPEmitClearModifiers(QObjPEmitEffect* effect)
{
    while (effect->modifiers.first) {
        QtwListNode* node = effect->modifiers.first;
        qtwListRemove(&effect->modifiers, node);
        qmemFree(node);
    }
}

// Goes through the effect's own slot, which must be filled, and does not free the effect itself.
void qobjPEmitEffectDestroy(QObjPEmitEffect* effect) { effect->clearModifiers(effect); }

QObjPEmitModifierNode* qobjPEmitAddModifier(QObjPEmitEffect* effect, QObjPEmitModifier* modifier, void* data)
{
    QObjPEmitModifierNode* node = static_cast<QObjPEmitModifierNode*>(qmemAlloc(sizeof(QObjPEmitModifierNode)));
    node->modifier              = modifier;
    node->data                  = data;
    qtwListAdd(&effect->modifiers, node);
    return node;
}

QObjPEmitModifierNode* qobjPEmitAddModifierByName(QObjPEmitEffect* effect, const char* name, void* data)
{
    QObjPEmitModifier* modifier = static_cast<QObjPEmitModifier*>(qstrNameTable1Find(name));
    // An unknown name adds nothing and returns null.
    return modifier ? qobjPEmitAddModifier(effect, modifier, data) : nullptr;
}

// Records larger than QObjParticle must begin with its fields, because ageing and updating read
// them through that type.
QObjPEmitter* qobjPEmitCreateSized(QObjPEmitEffect* effect, int32_t count, uint32_t particleBytes)
{
    QObjPEmitter* e = static_cast<QObjPEmitter*>(qmemAlloc(sizeof(QObjPEmitter)));
    if (!e)
        return nullptr;
    *e      = QObjPEmitter{};
    // Counts below 32 are raised to 32 for pool and list alike, so asking for 10 sets up both with
    // 32.
    e->pool = qmemFreeListCreate(particleBytes, uint32_t(count < 32 ? 32 : count), nullptr);
    if (!e->pool) {
        qmemFree(e);
        return nullptr;
    }
    e->particles  = qlistCreate(count < 32 ? 32 : count);
    // Starting from the current time keeps the first update from seeing a huge step.
    e->lastUpdate = qtwTimeGetTime();
    e->effect     = effect;
    return e;
}

QObjPEmitter* qobjPEmitCreate(QObjPEmitEffect* effect, int32_t count)
{
    return qobjPEmitCreateSized(effect, count, sizeof(QObjParticle));
}

void qobjPEmitDestroy(QObjPEmitEffect*, QObjPEmitter* emitter)
{
    if (!emitter)
        return;
    // The particles live in the pool, so destroying it disposes of them without freeing them one
    // by one.
    qlistDestroy(emitter->particles);
    qmemFreeListDestroy(emitter->pool);
    qmemFree(emitter);
}

// Flags, birth and lifetime are not set here; the caller must fill them in before the next update
// reads them.
QObjParticle* qobjPEmitTake(QObjPEmitter* emitter)
{
    QObjParticle* p = static_cast<QObjParticle*>(qmemFreeListAlloc(emitter->pool));
    if (p)
        qlistInsert(emitter->particles, p);
    return p;
}

void qobjPEmitRunModifiers(QObjPEmitEffect* effect, QObjPEmitter* emitter)
{
    for (QtwListNode* n = effect->modifiers.first; n; n = n->next) {
        // The cast relies on the node beginning with its list links. The loop reads next after the
        // step, so a step must leave its own node in the list.
        QObjPEmitModifierNode* m = reinterpret_cast<QObjPEmitModifierNode*>(n);
        m->modifier->step(m->modifier, emitter, m->data);
    }
}

int qobjPEmitAge(QObjPEmitter* emitter, int32_t i, uint32_t now)
{
    QList*        list = emitter->particles;
    QObjParticle* p    = static_cast<QObjParticle*>(list->items[i]);
    if (p->flags & kQobjParticleSpinning)
        qvec3RotateEuler(&p->spin, &p->spin, p->spinSteps);
    // Unsigned subtraction survives a clock wrap: born at 0xFFFFFFF0 and checked at 0x10, the age
    // is 32 ms. A particle goes as soon as its age equals its lifetime, so a lifetime of 0 ends at
    // its first check.
    if (uint32_t(now - p->birth) < p->lifetime)
        return 0;
    // Filling the gap from the end avoids shifting the list but changes its order: freeing A from
    // A, B, C leaves C, B.
    list->items[i]               = list->items[list->count - 1];  // the last is visited next
    list->items[list->count - 1] = nullptr;
    list->count--;
    qmemFreeListFree(emitter->pool, p);
    return 1;
}

int32_t qobjPEmitUpdate(QObjPEmitEffect* effect, QObjPEmitter* emitter)
{
    const uint32_t now    = qtwTimeGetTime();
    const double   dt     = double(uint32_t(now - emitter->lastUpdate));
    const double   factor = double(0.001f);
    // The bounds start inside out so that the first moving particle sets both. If none moves they
    // stay that way, with min above max.
    emitter->boundsMin    = {99999.0f, 99999.0f, 99999.0f};
    emitter->boundsMax    = {-99999.0f, -99999.0f, -99999.0f};
    QList*  list          = emitter->particles;
    int32_t visited       = 0;
    for (int32_t i = 0; i < list->count;) {
        QObjParticle* p = static_cast<QObjParticle*>(list->items[i]);
        // Each pass either advances i or shortens the list, so the total equals the count on
        // entry, particles freed here included.
        visited++;
        if (p->flags & kQobjParticleMoving) {
            p->previous   = p->position;
            // The factor turns milliseconds into seconds: a velocity of 2 over 500 ms adds about 1
            // here, and the unscaled add below brings the move to about 3.
            p->position.x = float(double(p->velocity.x) * dt * factor + double(p->position.x));
            p->position.y = float(double(p->velocity.y) * dt * factor + double(p->position.y));
            p->position.z = float(double(p->velocity.z) * dt * factor + double(p->position.z));
            // the old step adds the velocity once more, unscaled
            qvec3Add(&p->position, &p->position, &p->velocity);
            const float* c  = &p->position.x;
            float*       lo = &emitter->boundsMin.x;
            float*       hi = &emitter->boundsMax.x;
            for (int k = 0; k < 3; k++) {
                if (c[k] > hi[k])
                    hi[k] = c[k];
                // Not an else: the first particle has to set both the high and the low bound.
                if (c[k] < lo[k])
                    lo[k] = c[k];
            }
        }
        // After a free, i stays put, since the particle moved into this slot has not been visited
        // yet.
        if (!qobjPEmitAge(emitter, i, now))
            i++;
    }
    // Modifiers see only the survivors, at their new positions, and lastUpdate still holds the
    // previous time while they run.
    qobjPEmitRunModifiers(effect, emitter);
    emitter->lastUpdate = now;
    return visited;
}

void qobjAxisMatrix(QMatrix* m, const QVec3* a, const QVec3* b)
{
    *m = QMatrix{};
    qmatrixIdentity(m);
    const float d = float(double(a->x) * b->x + double(a->y) * b->y + double(a->z) * b->z);
    // Nearly parallel vectors keep the identity already in m.
    if (d > 0.999f)
        return;
    QVec3 v;
    qvec3Cross(&v, a, b);
    const double vx = v.x, vy = v.y, vz = v.z, vv = vx * vx + vy * vy + vz * vz;
    if (vv < 1e-12) {
        // opposite vectors: half a turn about an axis square to a
        QVec3       u;
        const QVec3 x = {1, 0, 0}, y = {0, 1, 0};
        // The helper axis is y when a lies close to x, which keeps the cross product away from
        // zero. For a = (1, 0, 0), u is (0, 0, 1) and the matrix is diagonal -1, -1, 1, turning a
        // onto its opposite.
        qvec3Cross(&u, a, std::fabs(a->x) < 0.9f ? &x : &y);
        const double l = std::sqrt(double(u.x) * u.x + double(u.y) * u.y + double(u.z) * u.z);
        const double w[3] = {u.x / l, u.y / l, u.z / l};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                m->m[i][j] = float(2.0 * w[i] * w[j] - (i == j ? 1.0 : 0.0));
        return;
    }
    // Turning x onto y gives v = (0, 0, 1), c = 0 and k = 1, so row 0 becomes (0, 1, 0).
    const double c = d, k = (1.0 - c) / vv;
    m->m[0][0] = float(c + k * vx * vx);
    m->m[0][1] = float(k * vx * vy + vz);
    m->m[0][2] = float(k * vx * vz - vy);
    m->m[1][0] = float(k * vx * vy - vz);
    m->m[1][1] = float(c + k * vy * vy);
    m->m[1][2] = float(k * vy * vz + vx);
    m->m[2][0] = float(k * vx * vz + vy);
    m->m[2][1] = float(k * vy * vz - vx);
    m->m[2][2] = float(c + k * vz * vz);
}
