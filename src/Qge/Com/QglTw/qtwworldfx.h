#pragma once
// World effects on world-effect objects.
#include <cstdint>

struct QObj;

QObj* qtwworldCreateObject();  // a world-effect object, or null

// World effects: a world-effect object keeps its emitters, one per effect
// type, moved by the object pass (list 8) and drawn from update list 2.
struct QList;
struct QtwUpdateNode;
struct QObjPEmitter;
struct QObjPEmitModifier;

struct QtwWorldEffect {
    QList*         emitters;
    QtwUpdateNode* node;
    float          position[3];
    float          rotation[4];
    float          scale[3];
    uint32_t       shown;
};

QtwWorldEffect* qtwworldEffectOf(QObj* object);  // null for other objects
// Spawns `a` particles of the named effect type (registry 0) on the object,
// making its emitter on first use: a AND 0xFF, or 0 for an unknown type or
// when no emitter can be made.
int32_t qtwworldApplyEffect(QObj* object, const char* name, int32_t a, int32_t b, void* data);
int32_t qtwworldUpdateEffects(void* object);  // renders every emitter; 1

// The particle modifiers: the first of each pair does nothing.
int  qtwWorldNop();
int  qtwParticleNop();
// Adds acceleration x dt x 0.001 to every velocity (data: 3 floats, null (0, 9.81, 0)).
void qtwParticleAccelerate(QObjPEmitModifier* modifier, QObjPEmitter* emitter, void* data);
// Stops particles at the floor {height, restitution} (null {0, 0.8}), bouncing them back.
void qtwParticleFloorBounce(QObjPEmitModifier* modifier, QObjPEmitter* emitter, void* data);
