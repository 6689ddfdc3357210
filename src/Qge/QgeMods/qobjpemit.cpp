/*
 * Moves, ages and frees the particles of world effects. Each emitter has a free list that supplies
 * its particle records and a list of pointers to the live ones; an update walks that list once and
 * then runs the effect's modifiers over the survivors. The object functions at the end find the
 * effect record in the object's kind data and pass destroy and update to each emitter through its
 * own effect's function slots. The setters copy their values into that same record.
 */
#include "Qge/QgeMods/qobjpemit.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"

// Filled by position, so the order must follow QObjOps; the last three operations are null for
// this kind.
const QObjOps gQobjPEmitObjectOps = {qobjPEmitObjectDestroy, qobjPEmitObjectUpdate, qobjPEmitSetPosition,
                                     qobjPEmitSetRect,       qobjPEmitSetDirection, qobjPEmitSetValue,
                                     nullptr,                nullptr,               nullptr};

namespace {
uint32_t gStarted;

// Null once qobjPEmitObjectDestroy has run, so the object functions test the result and answer 0.
QtwWorldEffect* effectOf(QObj* object) { return static_cast<QtwWorldEffect*>(object->kindData); }

// Only looks and reserves nothing, so the answer holds until the next free list is created.
bool freeListLeft()
{
    for (int i = 0; i < kQmemFreeLists; i++)
        if (!gQmemFreeListInUse[i])
            return true;
    return false;
}
}  // namespace

int qobjPEmitInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qobjPEmitShutdown()
{
    gStarted = 0;
    return 1;
}

void qobjPEmitClearModifiers(QObjPEmitEffect* effect)
{
    // The head is unlinked before it is freed, so the loop does not read a freed node. Only the
    // nodes go: the modifiers and their data stay with their owners.
    while (effect->modifiers.first) {
        QtwListNode* node = effect->modifiers.first;
        qtwListRemove(&effect->modifiers, node);
        qmemFree(node);
    }
}

void qobjPEmitEffectDestroy(QObjPEmitEffect* effect) { effect->clearModifiers(effect); }

// The modifier and data are kept as bare pointers and must outlive the node. Adding a modifier
// twice gives two nodes, so its step runs twice per update.
QObjPEmitModifierNode* qobjPEmitAddModifier(QObjPEmitEffect* effect, QObjPEmitModifier* modifier, void* data)
{
    QObjPEmitModifierNode* node = static_cast<QObjPEmitModifierNode*>(qmemAlloc(sizeof(QObjPEmitModifierNode)));
    if (!node)
        return nullptr;
    node->modifier = modifier;
    node->data     = data;
    qtwListAdd(&effect->modifiers, node);
    return node;
}

QObjPEmitModifierNode* qobjPEmitAddModifierByName(QObjPEmitEffect* effect, const char* name, void* data)
{
    QObjPEmitModifier* modifier = static_cast<QObjPEmitModifier*>(qstrNameTable1Find(name));
    return modifier ? qobjPEmitAddModifier(effect, modifier, data) : nullptr;
}

QObjPEmitter* qobjPEmitCreateSized(QObjPEmitEffect* effect, int32_t count, uint32_t particleBytes)
{
    // the free-list table is fixed; running out of it ends the program, an
    // effect without an emitter only shows nothing
    if (!freeListLeft())
        return nullptr;
    QObjPEmitter* e = static_cast<QObjPEmitter*>(qmemAlloc(sizeof(QObjPEmitter)));
    if (!e)
        return nullptr;
    *e              = QObjPEmitter{};
    // Pool and pointer list are created with the same count, at least 32: 5 or -1 becomes 32, 100
    // stays 100.
    const int32_t n = count < 32 ? 32 : count;
    e->pool         = qmemFreeListCreate(particleBytes, uint32_t(n), nullptr);
    e->particles    = e->pool ? qlistCreate(n) : nullptr;
    // The list is null when either creation failed; only if the pool succeeded is there one to
    // give back.
    if (!e->particles) {
        if (e->pool)
            qmemFreeListDestroy(e->pool);
        qmemFree(e);
        return nullptr;
    }
    // The first update measures from here; the zero left by the initializer would make its time
    // step the whole clock value.
    e->lastUpdate = qtwTimeGetTime();
    e->effect     = effect;
    return e;
}

QObjPEmitter* qobjPEmitCreate(QObjPEmitEffect* effect, int32_t count)
{
    return qobjPEmitCreateSized(effect, count, sizeof(QObjParticle));
}

// Particles are not freed one by one: their records go with the pool, so no particle pointer may
// be used afterwards.
void qobjPEmitDestroy(QObjPEmitEffect*, QObjPEmitter* emitter)
{
    if (!emitter)
        return;
    qlistDestroy(emitter->particles);
    qmemFreeListDestroy(emitter->pool);
    qmemFree(emitter);
}

// The fields are not filled in here; flags, birth and lifetime must be set before the next update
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
        // The cast relies on the node starting with its links. The step must not free its own
        // node, because next is read after it returns.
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
    // Unsigned subtraction survives the clock's wrap: born at 0xFFFFFFF0 and seen at 0x10, the age
    // is 32 ms. An age equal to the lifetime is already over.
    if (uint32_t(now - p->birth) < p->lifetime)
        return 0;
    // Removing A from A B C leaves C B, so after a 1 the caller must visit index i again or C
    // misses its turn.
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
    // Inverted bounds let the first moving particle set both ends. Particles that don't move are
    // not counted, so with no moving ones the minimum stays above the maximum.
    emitter->boundsMin    = {99999.0f, 99999.0f, 99999.0f};
    emitter->boundsMax    = {-99999.0f, -99999.0f, -99999.0f};
    QList*  list          = emitter->particles;
    int32_t visited       = 0;
    for (int32_t i = 0; i < list->count;) {
        QObjParticle* p = static_cast<QObjParticle*>(list->items[i]);
        visited++;
        if (p->flags & kQobjParticleMoving) {
            p->previous   = p->position;
            // The scaled part of the move: velocity 10 over 50 ms adds 10 * 50 * 0.001 = 0.5, and
            // the addition below brings the step to 10.5.
            p->position.x = float(double(p->velocity.x) * dt * factor + double(p->position.x));
            p->position.y = float(double(p->velocity.y) * dt * factor + double(p->position.y));
            p->position.z = float(double(p->velocity.z) * dt * factor + double(p->position.z));
            // the step adds the velocity once more, unscaled, as the game's always did
            qvec3Add(&p->position, &p->position, &p->velocity);
            const float* c  = &p->position.x;
            float*       lo = &emitter->boundsMin.x;
            float*       hi = &emitter->boundsMax.x;
            for (int k = 0; k < 3; k++) {
                if (c[k] > hi[k])
                    hi[k] = c[k];
                if (c[k] < lo[k])
                    lo[k] = c[k];
            }
        }
        if (!qobjPEmitAge(emitter, i, now))
            i++;
    }
    // Modifiers see the new positions with expired particles gone, and lastUpdate still holding
    // the previous time. Bounds are not recomputed after them.
    qobjPEmitRunModifiers(effect, emitter);
    emitter->lastUpdate = now;
    return visited;
}

int qobjPEmitObjectDestroy(QObj* object)
{
    QtwWorldEffect* w = effectOf(object);
    if (!w)
        return 0;
    for (int32_t i = 0; i < w->emitters->count; i++) {
        QObjPEmitter* e = static_cast<QObjPEmitter*>(w->emitters->items[i]);
        // Goes through the emitter's own effect, so one with its own way of creating emitters can
        // release them to match.
        e->effect->destroyEmitter(e->effect, e);
    }
    qlistDestroy(w->emitters);
    // The node has to be read while the record still exists; the null kindData below then makes a
    // second destroy return 0.
    if (w->node)
        qtwUnregisterUpdateFunction(w->node);
    qmemFree(w);
    object->kindData = nullptr;
    return 1;
}

int qobjPEmitObjectUpdate(QObj* object)
{
    QtwWorldEffect* w = effectOf(object);
    if (!w)
        return 0;
    for (int32_t i = 0; i < w->emitters->count; i++) {
        QObjPEmitter* e = static_cast<QObjPEmitter*>(w->emitters->items[i]);
        e->effect->update(e->effect, e);
    }
    return 1;
}

int qobjPEmitSetPosition(QObj* object, const QVec3* position)
{
    QtwWorldEffect* w = effectOf(object);
    if (!w)
        return 0;
    std::memcpy(w->position, position, sizeof w->position);
    return 1;
}

// The value is a quaternion; the byte count comes from the record's field, which must not be
// larger than QQuat.
int qobjPEmitSetRect(QObj* object, const QQuat* rotation)
{
    QtwWorldEffect* w = effectOf(object);
    if (!w)
        return 0;
    std::memcpy(w->rotation, rotation, sizeof w->rotation);
    return 1;
}

// Stored as the effect's scale, whatever the function's name suggests.
int qobjPEmitSetDirection(QObj* object, const QVec3* scale)
{
    QtwWorldEffect* w = effectOf(object);
    if (!w)
        return 0;
    std::memcpy(w->scale, scale, sizeof w->scale);
    return 1;
}

int qobjPEmitSetValue(QObj* object, int32_t shown)
{
    QtwWorldEffect* w = effectOf(object);
    if (!w)
        return 0;
    w->shown = uint32_t(shown);
    return 1;
}
