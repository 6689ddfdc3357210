#pragma once
// The rider's drop shadow: a 6 x 6 grid cast onto the world once a tick and
// drawn as darkening quads by the next camera pass.
#include <cstdint>

#include "Qge/Com/QglTw/qtwprim.h"

struct QObj;

// What the level fills in: the objects whose shadows are cast (the first one
// casts this grid) and the light offsets added to their positions.
struct QrollerShadowRecord {
    uint32_t kind;  // 2
    QObj*    objects[2];
    QVec3    offsets[2];
};

int     qrollerShadowStart();  // the camera module's start and stop
int     qrollerShadowStop();
int32_t qrollerUpdateShadow(void* record);  // update list 5, with a QrollerShadowRecord
// The cast again for a draw between two ticks: when it would cast the last
// cast's lines on the same world, what that cast left is put back instead.
int32_t qrollerRecastShadow(void* record);
int32_t qrollerShadowDraw(void* unused);    // update list 2

// What the frame pacer watches of the cast.
extern uint32_t      gQtwShadowReady;
extern uint8_t       gQtwShadowMiss[6][6];
extern QtwPrimVertex gQtwShadowVertices[6][6];
