/*
 * Creates world-effect objects, spawns particles on them and draws them, and supplies modifiers
 * that change the velocities of an emitter's particles. An object of kind 2 carries a
 * QtwWorldEffect in kindData, which holds the emitter list. qtwworldApplyEffect fills that list on
 * demand, and qtwworldUpdateEffects, registered at creation with the object as its argument, walks
 * it to render.
 */
#include "Qge/Com/QglTw/qtwworldfx.h"

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjpemit.h"

QObj* qtwworldCreateObject()
{
    QtwWorldEffect* w = static_cast<QtwWorldEffect*>(qmemAlloc(sizeof(QtwWorldEffect)));
    if (!w)
        return nullptr;
    *w          = QtwWorldEffect{};
    w->emitters = qlistCreate(4);
    w->rotation[3] = 1.0f;
    w->scale[0] = w->scale[1] = w->scale[2] = 1.0f;
    w->shown    = 1;
    QObj* object = qobjAlloc();
    if (!object) {
        // Without an object nothing owns the list and the state yet, so both are released here.
        qlistDestroy(w->emitters);
        qmemFree(w);
        return nullptr;
    }
    // Kind 2 is what qtwworldEffectOf tests before it casts kindData.
    qobjInit(object, 2);
    object->ops      = &gQobjPEmitObjectOps;
    object->kindData = w;
    w->node = qtwRegisterUpdateFunction(2, qtwworldUpdateEffects, object, 1);
    return object;
}

QtwWorldEffect* qtwworldEffectOf(QObj* object)
{
    return object && (object->flags & kQobjKindMask) == 2 ? static_cast<QtwWorldEffect*>(object->kindData) : nullptr;
}

int32_t qtwworldApplyEffect(QObj* object, const char* name, int32_t a, int32_t b, void* data)
{
    QObjPEmitEffect* effect = static_cast<QObjPEmitEffect*>(qstrNameTable0Find(name));
    QtwWorldEffect*  w      = qtwworldEffectOf(object);
    if (!effect || !w)
        return 0;
    // The search compares effect pointers and ends at the first match, so an effect type gets at
    // most one emitter per object.
    QObjPEmitter* emitter = nullptr;
    for (int32_t i = 0; i < w->emitters->count && !emitter; i++)
        if (static_cast<QObjPEmitter*>(w->emitters->items[i])->effect == effect)
            emitter = static_cast<QObjPEmitter*>(w->emitters->items[i]);
    if (!emitter) {
        emitter = effect->createEmitter(effect, 256);
        if (!emitter)
            return 0;
        qlistInsert(w->emitters, emitter);
    }
    effect->spawn(effect, object, emitter, a, b, data);
    // Only the low byte of the count comes back: 300 gives 44.
    return a & 0xFF;
}

int32_t qtwworldUpdateEffects(void* object)
{
    QtwWorldEffect* w = qtwworldEffectOf(static_cast<QObj*>(object));
    if (!w)
        return 1;
    for (int32_t i = 0; i < w->emitters->count; i++) {
        QObjPEmitter* e = static_cast<QObjPEmitter*>(w->emitters->items[i]);
        e->effect->render(e->effect, e, nullptr);
    }
    return 1;
}

int qtwWorldNop() { return 1; }
int qtwParticleNop() { return 1; }

void qtwParticleAccelerate(QObjPEmitModifier* modifier, QObjPEmitter* emitter, void* data)
{
    if (!modifier || !emitter)
        return;
    static const float kDefault[3] = {0.0f, 9.81f, 0.0f};
    const float*       a           = data ? static_cast<const float*>(data) : kDefault;
    // The unsigned difference stays right when the clock wraps. With a[1] = 9.81 and dt = 20 the
    // step is 9.81 x 20 x 0.001 = 0.1962.
    const double       dt          = double(uint32_t(qtwTimeGetTime() - emitter->lastUpdate));
    const QVec3        step        = {float(double(a[0]) * dt * double(0.001f)), float(double(a[1]) * dt * double(0.001f)),
                                      float(double(a[2]) * dt * double(0.001f))};
    for (int32_t i = 0; i < emitter->particles->count; i++) {
        QObjParticle* p = static_cast<QObjParticle*>(emitter->particles->items[i]);
        qvec3Add(&p->velocity, &p->velocity, &step);
    }
}

void qtwParticleFloorBounce(QObjPEmitModifier*, QObjPEmitter* emitter, void* data)
{
    if (!emitter)
        return;
    static const float kDefault[2] = {0.0f, 0.8f};
    const float*       f           = data ? static_cast<const float*>(data) : kDefault;
    for (int32_t i = 0; i < emitter->particles->count; i++) {
        QObjParticle* p = static_cast<QObjParticle*>(emitter->particles->items[i]);
        // Y grows downwards here, so a particle at or past the floor height is put back on it.
        // With the defaults, y 0.5 and velocity 2 become y 0 and velocity -1.6.
        if (f[0] <= p->position.y) {
            p->position.y = f[0];
            p->velocity.y = float(-double(p->velocity.y) * double(f[1]));
        }
    }
}
