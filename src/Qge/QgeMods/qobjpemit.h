#pragma once
// Particle emitters: the world effects' particles, moved and aged on the
// engine clock, with each effect's list of modifiers run after every update.
#include <cstdint>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qmath.h"

struct QList;
struct QmemFreeList;
struct QObj;
struct QObjOps;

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
    uint32_t growth;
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

// An effect: nine slots in the order the engine calls them, then its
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

int                    qobjPEmitInitialize();
int                    qobjPEmitShutdown();
void                   qobjPEmitEffectDestroy(QObjPEmitEffect* effect);
QObjPEmitModifierNode* qobjPEmitAddModifier(QObjPEmitEffect* effect, QObjPEmitModifier* modifier, void* data);
// Null when no modifier of the name is registered.
QObjPEmitModifierNode* qobjPEmitAddModifierByName(QObjPEmitEffect* effect, const char* name, void* data);
void                   qobjPEmitClearModifiers(QObjPEmitEffect* effect);
// Null when there is no memory or no free list left for its particles.
QObjPEmitter*          qobjPEmitCreate(QObjPEmitEffect* effect, int32_t count);
// The same for an effect whose particles are larger records.
QObjPEmitter*          qobjPEmitCreateSized(QObjPEmitEffect* effect, int32_t count, uint32_t particleBytes);
void                   qobjPEmitDestroy(QObjPEmitEffect* effect, QObjPEmitter* emitter);
int32_t                qobjPEmitUpdate(QObjPEmitEffect* effect, QObjPEmitter* emitter);  // particles visited
// The steps of an update an effect with its own update shares: spin particle
// i and free it once its lifetime is over (the last takes its place), 1 when
// freed; run the effect's modifiers in list order.
int                    qobjPEmitAge(QObjPEmitter* emitter, int32_t i, uint32_t now);
void                   qobjPEmitRunModifiers(QObjPEmitEffect* effect, QObjPEmitter* emitter);
// A particle from the emitter's pool, in its list; null when no memory.
QObjParticle*          qobjPEmitTake(QObjPEmitter* emitter);

// The world-effect kind (2): its record is the object's kind data.
int qobjPEmitObjectDestroy(QObj* object);
int qobjPEmitObjectUpdate(QObj* object);
int qobjPEmitSetPosition(QObj* object, const QVec3* position);
int qobjPEmitSetRect(QObj* object, const QQuat* rotation);
int qobjPEmitSetDirection(QObj* object, const QVec3* scale);
int qobjPEmitSetValue(QObj* object, int32_t shown);
extern const QObjOps gQobjPEmitObjectOps;
