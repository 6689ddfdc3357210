#pragma once
#include <cstdint>

struct QObj;
struct QtwUpdateNode;

// The engine interface layer's application start-up and per-tick work.
int     lmifInitialize();        // 1, or 0 when the application cannot start
int32_t lmifRunFrame(float dt);  // 0 asks the program to quit

extern QObj* gLmCamera;   // the application camera object, its model the engine camera record; or null
extern float gLmElapsed;  // the last tick's elapsed seconds
extern QtwUpdateNode* gLmRollerNode;  // the rider shadow's update, registered by the level roller
