#include "Qge/Com/QglTw/qtwapp.h"

#include "driver/drvpresent.h"
#include "platform/vslwindow.h"

// The engine is not attached yet: a run starts, shows empty frames and ends
// when the window closes.
float gQtwFrameLimit;

int qtwAttachPlugins(HWND) { return 1; }
int qtwInitApp(char*) { return 1; }
int qtwOnIdle() { return 1; }

int qtwDrawFrame()
{
    drvPresentCount();
    return 1;
}

LRESULT qtwMainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
        vslStandClipCursor(nullptr);
        vslStandPostQuitMessage(0);
        return 0;
    default:
        return vslStandDefWindowProcA(window, message, wParam, lParam);
    }
}
