/*
 * Brings the engine and its subsystems up, picks the video mode, and then drives the program
 * through an idle step and a draw step. qtwAttachPlugins chooses the mode through qtwSelectDevice,
 * which may overwrite the window size that qtwGraphicLibraryInitialize later copies, so the device
 * has to be chosen before the graphics library starts. qtwInitApp sets the recorded subsystem and
 * mode back to 0 and starts the clock that qtwOnIdle measures against. Game logic runs in
 * qtwOnIdle and drawing in qtwDrawFrame, both calling numbered update lists at fixed points.
 */
#include "Qge/Com/QglTw/qtwapp.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlight.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwmovie.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwprim.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qramdisk.h"
#include "Qge/QgeMods/qtwfile.h"
#include "Qge/qge.h"
#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmif.h"
#include "platform/vslimports.h"
#include "platform/vsllog.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "platform/vslwindow.h"
#include "tessel/anim/tpanim.h"
#include "tessel/anim/tpskin.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tplodatomic.h"
#include "tessel/world/tppvs.h"
#include "tessel/world/tpworld.h"

uint32_t    gQtwInitialized;
uint32_t    gQtwScreenW, gQtwScreenH;
uint32_t    gQtwFps;
const char* gQtwArgument;
uint32_t    gQtwDbgTextColour;
int32_t     gQtwPvsVisible, gQtwPvsTotal;
int32_t     gQglVideoMode;

namespace {
constexpr int kArgumentSize = 136;
constexpr int kMaxSubSystems = 8;

// Times are milliseconds from qtwTimeGetTime. ticks counts the idle calls since fpsStart and goes
// back to 0 when the rate is published.
struct FrameTiming {
    uint32_t lastTick;
    uint32_t fpsStart;
    uint32_t ticks;
};

FrameTiming     gTiming;
// TwEngineOpen is given the address of this, not its value, so it has static storage and stays
// valid after qtwAttachPlugins returns.
void*           gOpenParam;
TwSubSystemInfo gSubSystems[kMaxSubSystems];
int32_t         gSubSystemCount;
int32_t         gSubSystem;
char            gArgumentBuffer[kArgumentSize];
const char*     gFailedStep;

typedef intptr_t (*DialogBoxParamFn)(HINSTANCE instance, const char* resource, HWND owner, void* proc, LPARAM param);

// The device dialog is never run here: the stand-in picks the mode itself.
intptr_t deviceDialogProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Prefers the function in the import slot and falls back to vslStandInFind when the slot is
// missing or empty. With neither it returns 0, which qtwSelectDevice treats as a refusal. The 104
// is an integer resource id passed in the pointer argument, as Win32 allows.
intptr_t deviceDialog(HINSTANCE instance, HWND owner)
{
    VslProc* slot = vslImportSlot("USER32.dll", "DialogBoxParamA");
    VslProc  fn   = slot && *slot ? *slot : vslStandInFind("USER32.dll", "DialogBoxParamA");
    if (!fn)
        return 0;
    return reinterpret_cast<DialogBoxParamFn>(fn)(instance, reinterpret_cast<const char*>(uintptr_t(104)), owner,
                                                  reinterpret_cast<void*>(deviceDialogProc), 0);
}

int qtwSelectDevice()
{
    VslWinMainGlobals& g = vslWinMainGlobals;
    int32_t count        = TwEngineGetNumSubSystems();
    if (count <= 0)
        return 0;
    // The table holds 8 entries, so with 10 subsystems only the first 8 are described and counted.
    gSubSystemCount = count < kMaxSubSystems ? count : kMaxSubSystems;
    for (int32_t i = 0; i < gSubSystemCount; i++)
        TwEngineGetSubSystemInfo(&gSubSystems[i], i);
    gSubSystem = TwEngineGetCurrentSubSystem();
    // All three command line values must be non-zero to skip the dialog: a width and height with
    // depth 0 still go to deviceDialog.
    if (g.cmdWidth && g.cmdHeight && g.cmdDepth) {
        const int32_t modes = TwEngineGetNumVideoModes();
        bool          found = false;
        // The search does not stop at a match, so the last one wins: if modes 3 and 7 both fit, 7
        // is used. Bit 0 of the flags marks a full-screen mode, and windowed modes never match.
        for (int32_t i = 0; i < modes; i++) {
            TwVideoMode m;
            if (TwEngineGetVideoModeInfo(&m, i) && m.width == g.cmdWidth && m.height == g.cmdHeight &&
                m.depth == g.cmdDepth && (m.flags & 1)) {
                gQglVideoMode = i;
                found         = true;
            }
        }
        // the user asked for a size: what was given instead must not be silent.
        // A windowed mode keeps the window's own size, not the mode's.
        if (!found) {
            // A failed search leaves gQglVideoMode as it was, so the messages describe the mode
            // that is about to be set.
            TwVideoMode m;
            if (TwEngineGetVideoModeInfo(&m, gQglVideoMode) && (m.flags & 1))
                vslLog("engine: -r%d.%d.%d: no such full-screen mode among the display's %d; using mode %d, "
                       "%dx%dx%d full screen\n",
                       g.cmdWidth, g.cmdHeight, g.cmdDepth, modes, gQglVideoMode, m.width, m.height, m.depth);
            else if (TwEngineGetVideoModeInfo(&m, gQglVideoMode))
                vslLog("engine: -r%d.%d.%d: no such full-screen mode among the display's %d; using mode %d, "
                       "a %dx%d window at depth %d\n",
                       g.cmdWidth, g.cmdHeight, g.cmdDepth, modes, gQglVideoMode, g.width, g.height, m.depth);
            else
                vslLog("engine: -r%d.%d.%d: no such full-screen mode among the display's %d; using mode %d\n",
                       g.cmdWidth, g.cmdHeight, g.cmdDepth, modes, gQglVideoMode);
        }
    } else if (!deviceDialog(g.instance, g.window)) {
        return 0;
    }
    if (!TwEngineSetSubSystem(gSubSystem) || !TwEngineSetVideoMode(gQglVideoMode))
        return 1;
    TwVideoMode m;
    // Only a full-screen mode replaces the window's width and height; a windowed one leaves them
    // alone.
    if (TwEngineGetVideoModeInfo(&m, gQglVideoMode) && (m.flags & 1)) {
        g.width      = m.width;
        g.height     = m.height;
        g.fullscreen = 1;
        vslStandShowCursor(kWinFalse);
    }
    return 1;
}

int32_t (*const kPluginAttach[])() = {
    TpWorldPluginAttach, TpAnimPluginAttach, TpBonePluginAttach, TpLODAtomicPluginAttach, TpPVSPluginAttach,
};
// Matched to kPluginAttach by index, so both tables must keep the same length and order.
const char* const kPluginFailure[] = {
    "TpWorldPluginAttach failed", "TpAnimPluginAttach failed", "TpBonePluginAttach failed",
    "TpLODAtomicPluginAttach failed", "TpPVSPluginAttach failed",
};

// Stores the first word of the line: only spaces separate words. A word
// longer than the buffer is cut to fit.
void takeArgument(const char* line)
{
    // An empty line, or one of spaces alone, leaves this null rather than pointing at an empty
    // string. "  one two" gives "one".
    gQtwArgument = nullptr;
    if (!line)
        return;
    while (*line == ' ')
        line++;
    size_t n = 0;
    // Stops at 135 characters to leave room for the terminating zero.
    while (line[n] && line[n] != ' ' && n < kArgumentSize - 1) {
        gArgumentBuffer[n] = line[n];
        n++;
    }
    gArgumentBuffer[n] = 0;
    if (n)
        gQtwArgument = gArgumentBuffer;
}

bool runList(int32_t list) { return qtwRunCallbacks(&gQtwUpdateLists[list]) != 0; }
}  // namespace

// The order is init, attach, open, choose the device, start. The first step that fails returns 0
// and the later ones do not run.
int qtwAttachPlugins(HWND window)
{
    TwEngineInit(nullptr, 0);
    for (size_t i = 0; i < sizeof kPluginAttach / sizeof kPluginAttach[0]; i++)
        if (!kPluginAttach[i]()) {
            qtwApplicationError(kPluginFailure[i]);
            return 0;
        }
    if (!qtwMatRegisterPlugin()) {
        qtwApplicationError("twMatRegisterPlugin failed");
        return 0;
    }
    if (!qtwMdlRegisterPlugin()) {
        qtwApplicationError("qtwMdlRegisterPlugin failed");
        return 0;
    }
    gOpenParam = window;
    TwEngineOpen(&gOpenParam);
    if (!qtwSelectDevice())
        return 0;
    return TwEngineStart();
}

int qtwInitApp(char* commandLine)
{
    QGE_ASSERT(!gQtwInitialized, "Already initialized");
    qtwCameraClearState();
    qtwWorldClear();
    gTiming = FrameTiming{};
    gQtwFps = 0;
    qtwParametersClear();
    qtwUpdateListsClear();
    gOpenParam      = nullptr;
    gSubSystemCount = 0;
    gSubSystem      = 0;
    gQglVideoMode      = 0;
    gQtwInitialized = 1;

    const TwMemoryFunctions* mem = TwOsGetMemoryInterface();
    // Filled in before qgeInitializeSubsystems, so that code run from there can already allocate
    // through these pointers.
    gTwMalloc                    = mem->twmalloc;
    gTwFree                      = mem->twfree;
    gTwRealloc                   = mem->twrealloc;

    takeArgument(commandLine);
    // Cleared before the steps that can set it, so qtwInitAppFailedStep returns null after a
    // successful start.
    gFailedStep = nullptr;
    if (!qgeInitializeSubsystems(gQtwArgument)) {
        gFailedStep = qgeFailedStep();
        return 0;
    }
    if (!lmifInitialize()) {
        gFailedStep = "lmifInitialize";
        return 0;
    }
    // Taken after the subsystems are up, so their loading time is not counted in the first frame's
    // dt.
    gTiming.lastTick = gTiming.fpsStart = qtwTimeGetTime();
    return 1;
}

const char* qtwInitAppFailedStep() { return gFailedStep; }

int qtwGraphicLibraryInitialize()
{
    gQtwScreenW     = uint32_t(vslWinMainGlobals.width);
    gQtwScreenH     = uint32_t(vslWinMainGlobals.height);
    gQtwRenderFlags = 0;
    gQtwRenderExtra = nullptr;
    // Sets bit 0 and clears bit 2, keeping the rest: 6 becomes 3.
    gQtwParamFlags  = (gQtwParamFlags | 1u) & ~4u;
    gQtwFrameLimit  = 0.0f;
    gQtwClearOn     = 1;
    gQtwDbgTextColour = 0xFFFFFFFFu;
    gQtwClearColor  = TwRGBA{0x7F, 0xAE, 0xDD, 0};
    gQtwWorldScale  = 1.0f;
    gQtwWorldScaleRecip = 1.0f;
    // The chain stops at the first failure. qtwGraphicLibraryShutdown undoes these steps and the
    // world in exactly the reverse order, so a new system needs its place in both.
    if (!qtwTextureSystemInitialize() || !qtwmatInitialize() || !qtwModelSystemInitialize() ||
        !qtwLightSystemInitialize() || !qtwColSystemInitialize() || !qtwPrimSystemInitialize())
        return 0;
    if (!qtwCreateWorld()) {
        qtwApplicationError("Cannot create world.");
        return 0;
    }
    return qtwNodePoolCreate();
}

int qtwGraphicLibraryShutdown()
{
    QGE_ASSERT(gQtwInitialized, "Not initialized");
    gQtwInitialized = 0;
    if (!qtwWorldShutdown() || !qtwPrimSystemShutdown() || !qtwColSystemShutdown() || !qtwLightShutdown() ||
        !qtwModelSystemShutdown() || !qtwmatShutdown() || !qtwTextureSystemShutdown())
        return 0;
    qtwNodePoolDestroy();
    return 1;
}

int qtwOnIdle()
{
    // what a frame reads, it reads within the frame: a fatal error on a later
    // one must not blame a file long done with
    vslTrapDataClear();
    const uint32_t t  = qtwTimeGetTime();
    float          dt = 0.0f;
    // If the clock reads earlier than the last tick, dt stays 0 instead of the unsigned difference
    // wrapping to a huge step. Normally 16 ms gives 0.016.
    if (t >= gTiming.lastTick)
        dt = float(double(uint32_t(t - gTiming.lastTick)) * double(0.001f));
    gTiming.ticks++;
    // The count is published as it stands, not scaled to the time elapsed: 61 ticks over 1010 ms
    // show as 61.
    if (t >= gTiming.fpsStart + 1000u) {
        gQtwFps          = gTiming.ticks;
        gTiming.ticks    = 0;
        gTiming.fpsStart = t;
    }
    gTiming.lastTick = t;
    runList(7);
    // A zero result from the game asks the main loop to quit, and list 8 is skipped.
    if (!lmifRunFrame(dt)) {
        vslWinMainGlobals.quit = 1;
        return 0;
    }
    runList(8);
    return 1;
}

// Lists 0 and 3 run once a frame, before and after the cameras; lists 1, 2, 5 and 4 run in that
// order for each camera drawn. Without a raster there is nothing to draw, and that counts as
// success.
int qtwDrawFrame()
{
    if (!gQtwRaster)
        return 1;
    // All clearing is done before any camera draws, because a clear between cameras that share a
    // raster would wipe what the earlier one drew. Flag 4 selects the cameras both cleared and
    // drawn.
    if (gQtwClearOn)
        for (QtwCamera* c = qtwCameraFirst(); c; c = qtwCameraNext(c))
            if (c->flags & 4)
                TwCameraClear(c->camera, &gQtwClearColor, twCameraClearImage | twCameraClearZ);
    runList(0);
    for (QtwCamera* c = qtwCameraFirst(); c; c = qtwCameraNext(c)) {
        if (!(c->flags & 4))
            continue;
        TwError error;
        // The error read here is ignored; the one read after qtwCameraEnd is checked, so that it
        // speaks for this camera's drawing.
        TwErrorGet(&error);
        if (!qtwCameraBegin(c))
            continue;
        if (gQtwPvsEnabled) {
            // Hooked with this camera's own position before the world is rendered, and unhooked
            // before lists 2, 5 and 4 run.
            TpPVSHook(gQtwWorld);
            TpPVSSetViewPosition(gQtwWorld, &TwFrameGetMatrix(TwCameraGetFrame(c->camera))->pos);
        }
        runList(1);
        if (!qtwWorldRender())
            return 0;
        if (gQtwPvsEnabled) {
            TpPVSStatisticsGet(gQtwWorld, &gQtwPvsTotal, &gQtwPvsVisible);
            TpPVSUnhook(gQtwWorld);
        }
        qtwResetRenderState();
        runList(2);
        // The second reset keeps state set by list 2, where the rider's shadow is drawn, from
        // carrying over into lists 5 and 4.
        qtwResetRenderState();
        runList(5);
        runList(4);
        if (!qtwCameraEnd())
            return 0;
        TwErrorGet(&error);
        QGE_ASSERT(error.errorCode == kTwErrNone, "There is a pending Tessel error. Rendering has been aborted.");
    }
    runList(3);
    TwRasterShowRaster(gQtwRaster, vslWinMainGlobals.window, 1);
    return 1;
}

uint32_t qtwTimeGetTime() { return vslStandTimeGetTime(); }

void qtwShowRaster(int32_t wait) { TwRasterShowRaster(gQtwRaster, vslWinMainGlobals.window, wait ? 1 : 0); }

void qtwDebugOutput(const char* text) { vslStandOutputDebugStringA(text); }

int32_t qtwReturnZero() { return 0; }

void qtwNop() {}

// Both file systems come up or neither does: if the RAM disk fails, the first is shut down again
// and the table is left untouched.
int qtwFileSystemsInitialize(QfileDeviceTable* table)
{
    if (!qtwFileSystemInitialize())
        return 0;
    if (!qramdiskInitialize()) {
        qtwFileSystemShutdown();
        return 0;
    }
    table->count      = 2;
    table->devices[0] = &gQtwFileDevice;
    table->devices[1] = &gQramdiskDevice;
    return 1;
}
