#include "driver/drvsystem.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <initializer_list>

#include "driver/drvgpu.h"
#include "platform/vslconfig.h"
#include "platform/vsllog.h"
#include "platform/vslmain.h"

// Weak, so a strong definition elsewhere in the program replaces this one at link time.
__attribute__((weak)) int32_t gQglVideoMode;

namespace {
void (*gDescribe)(DrvDisplay*);

void describeSdl(DrvDisplay* d)
{
    d->haveDesktop  = drvGpuDesktopMode(&d->desktopWidth, &d->desktopHeight, &d->desktopBytesPerPixel);
    // The error text is fetched before the next query, which could replace it.
    d->desktopError = d->haveDesktop ? nullptr : SDL_GetError();
    d->fullscreenCount = drvGpuFullscreenSizes(d->fullscreenWidth, d->fullscreenHeight, kDrvMaxFullscreenSizes);
}

struct Size {
    int32_t width, height;
};

// Compares instead of subtracting, so no difference can overflow; zero also marks duplicates for
// drvBuildModeList.
int sizeCmp(const void* a, const void* b)
{
    const Size* x = static_cast<const Size*>(a);
    const Size* y = static_cast<const Size*>(b);
    if (x->width != y->width)
        return x->width < y->width ? -1 : 1;
    if (x->height != y->height)
        return x->height < y->height ? -1 : 1;
    return 0;
}

}  // namespace

void drvBuildModeList()
{
    drvState.currentMode = -1;
    drvState.modeCount   = 0;
    static DrvDisplay display;
    display = {};
    (gDescribe ? gDescribe : describeSdl)(&display);

    // Six spare places: one for the desktop size and five for kFixed.
    Size    sizes[kDrvMaxFullscreenSizes + 6];
    int32_t n = 0;
    if (display.haveDesktop) {
        const int32_t depth = display.desktopBytesPerPixel == 2 ? 16 : 32;
        // Flags 0 marks the windowed mode, which sits at index 0 when the desktop is known;
        // full-screen entries carry 1.
        drvState.modes[drvState.modeCount++] = {display.desktopWidth, display.desktopHeight, depth, 0};
    } else {
        vslLog("driver: %s failed: %s\n", "SDL_GetDesktopDisplayMode",
               display.desktopError ? display.desktopError : "");
    }
    const int32_t full = display.fullscreenCount < kDrvMaxFullscreenSizes ? display.fullscreenCount
                                                                          : kDrvMaxFullscreenSizes;
    for (int32_t i = 0; i < full; i++)
        sizes[n++] = {display.fullscreenWidth[i], display.fullscreenHeight[i]};
    if (display.haveDesktop)
        sizes[n++] = {display.desktopWidth, display.desktopHeight};
    static const Size kFixed[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    for (const Size& s : kFixed)
        sizes[n++] = s;
    std::qsort(sizes, size_t(n), sizeof(Size), sizeCmp);

    for (int32_t i = 0; i < n; i++) {
        // Sorting put equal sizes side by side, so a look at the previous one is enough.
        if (i > 0 && sizeCmp(&sizes[i], &sizes[i - 1]) == 0)
            continue;
        // Each size gives a 16-bit and a 32-bit mode; when the list is full, the largest sizes are
        // the ones dropped.
        for (int32_t depth : {16, 32})
            if (drvState.modeCount < kDrvMaxModes)
                drvState.modes[drvState.modeCount++] = {sizes[i].width, sizes[i].height, depth, 1};
    }
    drvState.currentMode = 0;
}

void drvSetDisplaySource(void (*describe)(DrvDisplay* out)) { gDescribe = describe; }

INT_PTR VSL_WINAPI vslStandDialogBoxParamA(HINSTANCE, const char*, HWND, void*, LPARAM)
{
    const int32_t fullscreen = vslConfigInt("video.fullscreen", 1);
    // a depth no mode has is the missing-mode case below, not the default
    const int32_t depth      = vslConfigInt("video.depth", 16);
    int32_t       width, height;
    vslVideoSize(&width, &height, 640, 480);

    int32_t fallback = -1, match = -1;
    for (int32_t i = 0; i < drvState.modeCount; i++) {
        const TwVideoMode& m = drvState.modes[i];
        if (m.width == 640 && m.height == 480 && m.depth == 16)
            fallback = i;
        if (fullscreen && (m.flags & 1) && m.width == width && m.height == height && m.depth == depth)
            match = i;
    }
    int32_t choice = match;
    // Windowed play takes the desktop entry whatever size and depth the config asks for.
    if (!fullscreen && drvState.modeCount > 0 && !(drvState.modes[0].flags & 1))
        choice = 0;
    if (choice < 0) {
        vslLog("driver: no %s mode %dx%dx%d, using the dialog's preselection\n",
               fullscreen ? "full screen" : "windowed", width, height, depth);
        // Without a 640x480x16 mode this is currentMode, which is 0 after a build.
        choice = fallback >= 0 ? fallback : drvState.currentMode;
    }
    gQglVideoMode = choice;
    vslLog("driver: no device dialog (P16): mode %d from the config's [video] or the default\n", choice);
    return 1;
}
