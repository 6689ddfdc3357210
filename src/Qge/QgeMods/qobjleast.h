#pragma once
// Objects the scene module creates before the object system exists: a kind,
// a transform and the record they stand for. The object module replaces these.
#include <cstdint>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qmath.h"

struct QObj;
struct QList;
struct QmemFreeList;

QObj*  qobjLeastCreate(uint32_t kind, void* implementation);  // kinds: 0 model, 1 light, 2 world effect, 3 camera
int    qobjFree(QObj* object);
void*  qobjGetModel(QObj* object);
QVec3* qobjGetPosition(QObj* object);
void   qobjSetPosition(QObj* object, const QVec3* v);
void   qobjSetRotation(QObj* object, const QQuat* q);
void   qobjSetVisible(QObj* object, int32_t shown);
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
uint32_t     qobjLeastFlags(const QObj* object);

// A kind's operations, the first slots of the object system's tables; a null
// slot is skipped. The world-effect kind is the only one with them so far.
struct QObjOps {
    int (*destroy)(QObj* object, void* argument);
    int (*update)(QObj* object, void* argument);
    int (*setPosition)(QObj* object, const void* position);
    int (*setRotation)(QObj* object, const void* rotation);
    int (*setScale)(QObj* object, const void* scale);
    int (*setShown)(QObj* object, intptr_t shown);
};
QObj* qobjLeastCreateWith(uint32_t kind, void* implementation, const QObjOps* ops, void* kindData);
void* qobjLeastKindData(const QObj* object);

// The pass over the live objects, newest first, on update list 8: every
// active object (flag bit 3) not excluded (bit 5) gets its update slot.
int32_t qobjUpdateAll(void* unused);

// Particle emitters of the world effects.
struct QObjParticle {
    uint32_t flags;  // bit 0 moving, bit 1 spinning
    QVec3    position;
    QVec3    previous;
    QVec3    velocity;  // units per second
    QVec3    spin;
    QAngle   spinSteps[3];  // turned by these at every update
    uint16_t pad;
    uint32_t lifetime;  // ms
    uint32_t birth;     // ms of the engine clock
    // the spawning effect's own words
    uint32_t colour;
    float    size;
    uint32_t material;  // Slot32Handle of an engine material, 0 untextured
};
constexpr uint32_t kQobjParticleMoving   = 1;
constexpr uint32_t kQobjParticleSpinning = 2;

struct QObjPEmitEffect;

struct QObjPEmitter {
    QList*           particles;  // of QObjParticle (or the effect's larger records)
    QmemFreeList*    pool;
    QVec3            boundsMin, boundsMax;
    uint32_t         lastUpdate;  // ms
    QObjPEmitEffect* effect;
};

// A modifier's second function runs as step(modifier, emitter, data) after
// every emitter update; the first does nothing.
struct QObjPEmitModifier {
    int (*start)();
    void (*step)(QObjPEmitModifier* modifier, QObjPEmitter* emitter, void* data);
};

struct QObjPEmitModifierNode {
    QObjPEmitModifierNode* next;
    QObjPEmitModifierNode* previous;
    QObjPEmitModifier*     modifier;
    void*                  data;
};

// An effect type: nine slots in the order the engine calls them, then its
// modifier list (QObjPEmitModifierNode entries).
struct QObjPEmitEffect {
    void (*destroyEffect)(QObjPEmitEffect* effect);
    QObjPEmitModifierNode* (*addModifier)(QObjPEmitEffect* effect, QObjPEmitModifier* modifier, void* data);
    QObjPEmitModifierNode* (*addModifierByName)(QObjPEmitEffect* effect, const char* name, void* data);
    void (*clearModifiers)(QObjPEmitEffect* effect);
    QObjPEmitter* (*createEmitter)(QObjPEmitEffect* effect, int32_t particles);
    void (*destroyEmitter)(QObjPEmitEffect* effect, QObjPEmitter* emitter);
    void (*spawn)(QObjPEmitEffect* effect, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t b,
                  void* record);
    int32_t (*update)(QObjPEmitEffect* effect, QObjPEmitter* emitter);
    void (*render)(QObjPEmitEffect* effect, QObjPEmitter* emitter, void* camera);
    QtwList modifiers;
};

void                   qobjPEmitEffectDestroy(QObjPEmitEffect* effect);
QObjPEmitModifierNode* qobjPEmitAddModifier(QObjPEmitEffect* effect, QObjPEmitModifier* modifier, void* data);
QObjPEmitModifierNode* qobjPEmitAddModifierByName(QObjPEmitEffect* effect, const char* name, void* data);
void                   qobjPEmitClearModifiers(QObjPEmitEffect* effect);
// An emitter whose pool holds particles of `particleBytes` (QObjParticle for the standard one).
QObjPEmitter*          qobjPEmitCreateSized(QObjPEmitEffect* effect, int32_t count, uint32_t particleBytes);
QObjPEmitter*          qobjPEmitCreate(QObjPEmitEffect* effect, int32_t count);
void                   qobjPEmitDestroy(QObjPEmitEffect* effect, QObjPEmitter* emitter);
// Spins particle i and frees it once its lifetime is over (the last takes its
// place): 1 when freed.
int                    qobjPEmitAge(QObjPEmitter* emitter, int32_t i, uint32_t now);
int32_t                qobjPEmitUpdate(QObjPEmitEffect* effect, QObjPEmitter* emitter);  // particles visited
// A particle from the emitter's pool, in its list; null when no memory.
QObjParticle*          qobjPEmitTake(QObjPEmitter* emitter);
// Runs the effect's modifiers on the emitter, in list order.
void                   qobjPEmitRunModifiers(QObjPEmitEffect* effect, QObjPEmitter* emitter);
// The rotation turning unit vector a onto unit vector b (points as row vectors).
void                   qobjAxisMatrix(QMatrix* m, const QVec3* a, const QVec3* b);
