/*
 * Handles the main window's messages and passes those it has no case for to the default procedure.
 * Activation changes go to the application's handlers, size queries are answered from
 * vslWinMainGlobals, and key presses are looked up in gQtwKeyActions, where a quit action sets a
 * flag instead of closing the window.
 */
#include "Qge/Com/QglTw/qtwapp.h"

#include "Qge/Pc/qpad.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"

namespace {
constexpr int32_t kQuitKey = 0x80;

// Key actions by scan code (bits 0-6) and the extended-key bit (bit 7).
constexpr int32_t keyAction(int index) { return index == 1 ? kQuitKey : 0; }
}  // namespace

extern const int32_t gQtwKeyActions[256];
const int32_t gQtwKeyActions[256] = {keyAction(0), keyAction(1)};

LRESULT qtwMainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    VslWinMainGlobals& g = vslWinMainGlobals;
    switch (message) {
    case WM_CREATE:
    case WM_MOVE:
        return 0;
    case WM_DESTROY:
        vslStandClipCursor(nullptr);
        vslStandPostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        if (wParam == WA_ACTIVE)
            qtwOnActivate();
        else if (wParam == WA_INACTIVE)
            qtwOnDeactivate();
        return 0;
    case WM_GETMINMAXINFO: {
        RECT r{0, 0, g.width, g.height};
        vslStandAdjustWindowRect(&r, 0xCF0000, kWinFalse);
        MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lParam);
        const POINT size{r.right - r.left, r.bottom - r.top};
        info->ptMaxSize      = size;
        info->ptMaxTrackSize = size;
        if (g.fullscreen)
            info->ptMinTrackSize = size;
        return 0;
    }
    case WM_KEYDOWN: {
        if (g.quitKeyOff)
            return 0;
        const uint32_t bits  = uint32_t(lParam);
        // Bits 16 to 23 of lParam hold the scan code, and bit 24, the extended-key flag, lands in
        // bit 7. Escape, scan code 1, gives index 1; an extended key with code 1 gives 0x81, which
        // has no action.
        const uint32_t index = ((bits >> 16) & 0xFF) | ((bits >> 17) & 0x80);
        if (gQtwKeyActions[index & 0xFF] == kQuitKey)
            g.quit = 1;
        return 0;
    }
    default:
        return vslStandDefWindowProcA(window, message, wParam, lParam);
    }
}
