#pragma once
#include <cstdint>

#include "tessel/maths/twvector.h"

struct TpWorld;

// The one world; a level's world is loaded when the world module lands.
extern TpWorld* gQtwWorld;
extern TwV3d    gQtwWorldCenter;        // Tessel units
extern TwV3d    gQtwWorldScaledCenter;  // centre x world scale
extern uint32_t gQtwPvsEnabled;

int qtwCreateWorld();
int qtwWorldShutdown();
int qtwWorldRender();
void qtwWorldClear();  // forgets the world state (application start-up)
