#pragma once
#include <cstdint>

// The engine interface layer's application start-up and per-tick work.
int     lmifInitialize();        // 1, or 0 when the application cannot start
int32_t lmifRunFrame(float dt);  // 0 asks the program to quit
