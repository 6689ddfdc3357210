#pragma once
// The rider's drop shadow: a 6 x 6 grid cast onto the world once a tick and
// drawn as darkening quads by the next camera pass.
#include <cstdint>

#include "Qge/Com/QglTw/qtwprim.h"

int qrollerShadowStart();  // the camera module's start and stop
int qrollerShadowStop();
int32_t qrollerShadowDraw(void* unused);  // update list 2

// What the frame pacer watches of the cast.
extern uint32_t      gQtwShadowReady;
extern uint8_t       gQtwShadowMiss[6][6];
extern QtwPrimVertex gQtwShadowVertices[6][6];
