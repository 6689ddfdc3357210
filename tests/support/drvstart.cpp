#include "support/drvstart.h"

#include <dlfcn.h>

#include "platform/vslconfig.h"
#include "platform/vslwindow.h"
#include "tessel/core/twengine.h"

namespace {
LRESULT quietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return vslStandDefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

void drvTestPinGpuDriver() { dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE); }

HWND drvTestStartTessel(int32_t width, int32_t height, int32_t depth)
{
    drvTestPinGpuDriver();
    vslConfigLoadText("", "test.ini");
    static HWND window;
    window = vslWindowCreate("Test", width, height, quietProc, 0);
    if (!window || !TwEngineInit(nullptr, 0) || !TwEngineOpen(&window))
        return nullptr;
    for (int32_t i = 0; i < TwEngineGetNumVideoModes(); i++) {
        TwVideoMode mode;
        if (TwEngineGetVideoModeInfo(&mode, i) && (mode.flags & 1) && mode.depth == depth) {
            TwEngineSetVideoMode(i);
            break;
        }
    }
    return TwEngineStart() ? window : nullptr;
}
