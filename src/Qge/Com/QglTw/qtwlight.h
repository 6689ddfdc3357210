#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct TpLight;

// Engine lights: library lights in the engine's world, set in engine space.
struct QtwLight {
    uint8_t  kind;  // 2
    TpLight* light;
};

// Engine types 0 directional, 1 ambient, 2 point, 3 spot, 4 soft spot.
QtwLight* qtwLightCreate(int32_t type, const uint8_t* rgba);  // null when the library light fails
int       qtwLightDestroy(QtwLight* record);
QtwLight* qtwLightSetColor(QtwLight* record, const uint8_t* rgba);
QtwLight* qtwLightSetFlags(QtwLight* record, uint32_t flags);
QtwLight* qtwLightSetPosition(QtwLight* record, const QVec3* position);
QtwLight* qtwLightSetDirection(QtwLight* record, const QVec3* direction);
QtwLight* qtwLightSetConeAngle(QtwLight* record, QAngle angle);
QtwLight* qtwLightSetRadius(QtwLight* record, float radius);

int qtwLightSystemInitialize();
int qtwLightShutdown();

// The light slots, in the order the engine's callers index them.
struct QglLightInterface {
    QtwLight* (*create)(int32_t type, const uint8_t* rgba);
    int (*destroy)(QtwLight* record);
    QtwLight* (*setColor)(QtwLight* record, const uint8_t* rgba);
    QtwLight* (*setFlags)(QtwLight* record, uint32_t flags);
    QtwLight* (*setPosition)(QtwLight* record, const QVec3* position);
    QtwLight* (*setDirection)(QtwLight* record, const QVec3* direction);
    QtwLight* (*setConeAngle)(QtwLight* record, QAngle angle);
    QtwLight* (*setRadius)(QtwLight* record, float radius);
};
struct QglLightInterface2 {
    int (*initialize)();
    int (*shutdown)();
};
extern const QglLightInterface  gQglLightInterface;
extern const QglLightInterface2 gQglLightInterface2;
