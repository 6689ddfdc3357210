/*
 * Opens the engine on the render driver, either in a real window or on a made-up display. For the
 * latter, the description is stored in a global that the driver reads through a callback, so it
 * has to be set before the open request.
 */
#include "support/drvstart.h"

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/vslconfig.h"
#include "platform/vslwindow.h"
#include "tessel/core/twengine.h"

namespace {
DrvDisplay gDisplay;
void       describeTest(DrvDisplay* out) { *out = gDisplay; }

LRESULT quietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return vslStandDefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

// If the library cannot be found, nothing is loaded and the start goes on.
void drvTestPinGpuDriver() { dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE); }

HWND drvTestStartTessel(int32_t width, int32_t height, int32_t depth, bool (*attach)())
{
    drvTestPinGpuDriver();
    vslConfigLoadText("", "test.ini");
    // Static because the engine is given its address, which must stay valid after the return.
    static HWND window;
    window = vslWindowCreate("Test", width, height, quietProc, 0);
    // The order matters: attach has to run after init and before open, and the first step that
    // fails skips the rest.
    if (!window || !TwEngineInit(nullptr, 0) || (attach && !attach()) || !TwEngineOpen(&window))
        return nullptr;
    // When no mode matches, the engine starts in the mode already selected.
    for (int32_t i = 0; i < TwEngineGetNumVideoModes(); i++) {
        TwVideoMode mode;
        if (TwEngineGetVideoModeInfo(&mode, i) && (mode.flags & 1) && mode.depth == depth) {
            TwEngineSetVideoMode(i);
            break;
        }
    }
    return TwEngineStart() ? window : nullptr;
}

DrvDisplay drvTestDesktop(int32_t width, int32_t height, int32_t bytesPerPixel)
{
    DrvDisplay d           = {};
    d.haveDesktop          = 1;
    d.desktopWidth         = width;
    d.desktopHeight        = height;
    d.desktopBytesPerPixel = bytesPerPixel;
    return d;
}

void drvTestAddFullscreen(DrvDisplay& d, int32_t width, int32_t height)
{
    d.fullscreenWidth[d.fullscreenCount]  = width;
    d.fullscreenHeight[d.fullscreenCount] = height;
    d.fullscreenCount++;
}

// The window system's libraries would leave with the video subsystem.
void drvTestOpenOn(const DrvDisplay& display)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    gDisplay = display;
    drvSetDisplaySource(describeTest);
    static HWND none = nullptr;
    ASSERT_EQ(drvSystem(kTwDevOpen, nullptr, &none, 0), 1);
}
