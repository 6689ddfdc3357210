#pragma once
#include <cstdint>

#include "compat/vslwin32.h"

// The window globals of the game's old WinMain, in their order.
struct VslWinMainGlobals {
    HWND        window;
    HINSTANCE   instance;
    uint32_t    fullscreen;   // set by the engine when it picks a full-screen mode
    const char* title;
    int32_t     width;
    int32_t     height;
    int32_t     cmdWidth;     // the "-r" option's numbers, 0 when absent
    int32_t     cmdHeight;
    int32_t     cmdDepth;
    uint32_t    quit;         // set by the engine when the game ends
    uint32_t    quitKeyOff;
};
extern VslWinMainGlobals vslWinMainGlobals;
extern int32_t           gNoMovies;

// A start that cannot go on for want of the game folder, the loader, a display
// or a GPU device; never 0 or the normal end's -1, so that the shell sees it.
constexpr int kVslExitStartFailed = 1;

int  vslMain(int argc, char** argv);
int  vslGpuNull();
// The largest window side the settings may ask for: the GPU's usual target
// limit, and a camera raster of it still counted in 32 bits.
constexpr int32_t kVslVideoSizeMax = 16384;
void vslVideoSize(int32_t* width, int32_t* height, int32_t vanillaWidth, int32_t vanillaHeight);
void vslPlatformShutdown();

// Joins the arguments after the program name into the command line and reads
// its "-r" option into the window globals; returns the line the engine gets.
char* vslCommandLine(int argc, char** argv);

// 1 when the frame limiter lets a frame run now (interpolation off).
int vslFrameDue();

// The message and frame loop; returns when the game ends.
void vslMainLoop(int interpolate, int guard);
