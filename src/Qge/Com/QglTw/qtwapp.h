#pragma once
#include "compat/vslwin32.h"

// The engine's entry points that the platform's start-up and loop call.
int     qtwAttachPlugins(HWND window);  // 1, or 0 when the graphics cannot start
int     qtwInitApp(char* commandLine);  // 1, or 0 when the application cannot start
int     qtwOnIdle();                    // one tick: 1, or 0 when the game asks to quit
int     qtwDrawFrame();                 // one draw: 1, or 0 when a camera cannot end
LRESULT qtwMainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Frames per second the loop lets through; 0 = unlimited.
extern float gQtwFrameLimit;
