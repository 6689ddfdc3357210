#pragma once
#include <cstdint>

#include "compat/vslwin32.h"

// The engine's entry points that the platform's start-up and loop call.
int     qtwAttachPlugins(HWND window);  // 1, or 0 when the graphics cannot start
int     qtwInitApp(char* commandLine);  // 1, or 0 when the application cannot start
const char* qtwInitAppFailedStep();     // the start step that failed qtwInitApp, or null
int     qtwOnIdle();                    // one tick: 1, or 0 when the game asks to quit
int     qtwDrawFrame();                 // one draw: 1, or 0 when a camera cannot end
LRESULT qtwMainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Ticks per second the loop aims at; 0 = unlimited (parameter 0).
extern float gQtwFrameLimit;

extern uint32_t    gQtwInitialized;
extern uint32_t    gQtwScreenW, gQtwScreenH;
extern uint32_t    gQtwFps;  // ticks in the last full second
extern const char* gQtwArgument;  // first word of the command line, or null
extern int32_t     gQglVideoMode;  // the chosen display mode (the device dialog's stand-in sets it)

int      qtwGraphicLibraryInitialize();
int      qtwGraphicLibraryShutdown();
uint32_t qtwTimeGetTime();
void     qtwShowRaster(int32_t wait);
void     qtwDebugOutput(const char* text);
int32_t  qtwReturnZero();
void     qtwNop();

// Starts the host-file and RAM-disk devices and lists them in the table
// (tw00 first); 0, with nothing left started, when either cannot start.
struct QfileDeviceTable;
int qtwFileSystemsInitialize(QfileDeviceTable* table);
