#pragma once
#include <cstdint>

#include "compat/vslwin32.h"
#include "tessel/core/twengine.h"

constexpr int32_t kDrvMaxModes = 128;

struct DrvState {
    HWND        window;
    int32_t     currentMode;  // -1: none chosen
    int32_t     modeCount;
    TwVideoMode modes[kDrvMaxModes];
    int32_t     started;
    int32_t     cameraDepth;   // 16 or 32
    int32_t     cameraFormat;  // 565 at 16, 888 at 32
    int32_t     zDepth;
    int32_t     zFormat;
};
extern DrvState       drvState;
extern D3DDEVICEDESC7 drvCaps;
extern int32_t        drvRasterOffset;  // the driver's extension inside every raster
extern int32_t        drvCameraOffset;  // and inside every camera
extern TwDevice       twD3D7Device;

// The engine's chosen video mode, written by the dialog stand-in.
extern int32_t gQglVideoMode;

int32_t drvSystem(int32_t request, void* out, void* in, int32_t n);

// What the mode list is built from: the primary display as SDL describes it.
constexpr int32_t kDrvMaxFullscreenSizes = 90;
struct DrvDisplay {
    int32_t     haveDesktop;
    int32_t     desktopWidth, desktopHeight;
    int32_t     desktopBytesPerPixel;
    const char* desktopError;  // SDL's text when there is no desktop mode
    int32_t     fullscreenCount;
    int32_t     fullscreenWidth[kDrvMaxFullscreenSizes];
    int32_t     fullscreenHeight[kDrvMaxFullscreenSizes];
};
// The mode list: the desktop-sized windowed mode first, then every distinct
// full-screen size at depths 16 and 32; the current mode becomes 0.
void drvBuildModeList();
// Test seam: describes the display instead of SDL (null: SDL again).
void drvSetDisplaySource(void (*describe)(DrvDisplay* out));

// The device start's render states and mirrors, from drvCaps as it stands
// (a seam for caps other than the driver's own).
void drvPrimeRenderStates();

// Records Tessel error code (made from 11 or a core code) as the driver's.
void drvSetError(int32_t code);

// Logs "driver: name(a, b, c)" while VSL_DRIVER_TRACE is on; inline, as every
// device call makes one.
extern int32_t drvTraceState;  // -1 until the variable is read, then 0 or 1
void           drvTraceCall(const char* name, const void* a, const void* b, const void* c);
inline void    drvTrace(const char* name, const void* a, const void* b, const void* c)
{
    if (drvTraceState)
        drvTraceCall(name, a, b, c);
}

int32_t drvRasterRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                                TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);
int32_t drvNullStandard(void* out, void* in, int32_t n);
int32_t drvIm2DNothing();
int32_t drvCoreExtAttach();

// Chooses the display mode from the settings instead of showing the dialog.
INT_PTR VSL_WINAPI vslStandDialogBoxParamA(HINSTANCE instance, const char* templateName, HWND owner, void* proc,
                                           LPARAM param);
