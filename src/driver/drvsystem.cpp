/*
 * Answers the engine's requests to its rendering device and keeps the state behind them. The
 * engine drives drvSystem with request numbers: registration copies the device block and adds the
 * raster and camera extensions, opening brings up video and lists the modes, a mode is chosen, and
 * starting creates the GPU device, fills the capabilities and primes the render states. The
 * standards request hands out the table of driver functions for cameras and rasters. drvState
 * carries the window, the chosen mode and the started flag from one request to the next.
 */
#include "driver/drvsystem.h"

#include <cstdlib>
#include <cstring>

#include "driver/drvbatch.h"
#include "driver/drvcamera.h"
#include "driver/drvgpu.h"
#include "driver/drvraster.h"
#include "tessel/im/twd3d.h"
#include "tessel/im/twrenderstate.h"
#include "driver/drvwide2d.h"
#include "platform/vsllog.h"
#include "platform/vsltrap.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twraster.h"

// Begins with no mode chosen (-1), which start() refuses. The depths and formats here are
// placeholders until start() sets them from the mode.
DrvState       drvState = {nullptr, -1, 0, {}, 0, 16, kDrvFormat565, 16, kDrvFormatZ16};
D3DDEVICEDESC7 drvCaps;
int32_t        drvRasterOffset;
int32_t        drvCameraOffset;

namespace {
int32_t im2DNothingLine(TwIm2DVertex*, int32_t, int32_t, int32_t) { return drvIm2DNothing(); }
int32_t im2DNothingTriangle(TwIm2DVertex*, int32_t, int32_t, int32_t, int32_t) { return drvIm2DNothing(); }
int32_t im2DNothingPrimitive(int32_t, TwIm2DVertex*, int32_t) { return drvIm2DNothing(); }
int32_t im2DNothingIndexed(int32_t, TwIm2DVertex*, int32_t, uint16_t*, int32_t) { return drvIm2DNothing(); }
}  // namespace

// A template that registerDevice copies into the engine's block. Its four 2D entries report
// success and draw nothing.
TwDevice twD3D7Device = {
    1.0f,    drvSystem, 0.0f, 0.9999f, twD3DRenderStateSet, twD3DRenderStateGet, im2DNothingLine,
    im2DNothingTriangle, im2DNothingPrimitive, im2DNothingIndexed, nullptr, nullptr, nullptr, nullptr,
};

namespace {
constexpr char kSubsystemName[] = "SDL3 GPU H/W";

// Standards this device does not serve: reaching one is a fault in the carried code.
#define DRV_STANDARD_TRAP(n)                                                        \
    int32_t standardTrap##n(void*, void*, int32_t)                                  \
    {                                                                               \
        vslTrapUnbuilt("device standard " #n, (uintptr_t)__builtin_return_address(0)); \
    }
// Each expansion defines one standardTrapN function, which passes its own number and its caller's
// address to the trap, so the log shows who reached it.
DRV_STANDARD_TRAP(2)
DRV_STANDARD_TRAP(3)
DRV_STANDARD_TRAP(6)
DRV_STANDARD_TRAP(13)
DRV_STANDARD_TRAP(14)
DRV_STANDARD_TRAP(17)
DRV_STANDARD_TRAP(18)
DRV_STANDARD_TRAP(19)
DRV_STANDARD_TRAP(23)
DRV_STANDARD_TRAP(24)
DRV_STANDARD_TRAP(25)
DRV_STANDARD_TRAP(26)
DRV_STANDARD_TRAP(27)

struct StandardRow {
    int32_t        index;
    TwStandardFunc function;
};
// The index in a row, not its position, picks the slot. Number 0 has no row, so its slot keeps
// drvNullStandard.
const StandardRow kStandards[] = {
    {1, drvCameraBeginUpdate},      {2, standardTrap2},           {3, standardTrap3},
    {4, drvRasterCreate},           {5, drvRasterDestroy},        {6, standardTrap6},
    {7, drvRasterSetFromImage},     {8, drvTextureSetRaster},     {9, drvImageFindRasterFormat},
    {10, drvCameraEndUpdate},       {11, drvSetRasterContext},    {12, drvRasterSubRaster},
    {13, standardTrap13},           {14, standardTrap14},         {15, drvRasterLock},
    {16, drvRasterUnlock},          {17, standardTrap17},         {18, standardTrap18},
    {19, standardTrap19},           {20, drvRasterShowRaster},    {21, drvCameraClear},
    {22, drvHintRenderFront2Back},  {23, standardTrap23},         {24, standardTrap24},
    {25, standardTrap25},           {26, standardTrap26},         {27, standardTrap27},
};
static_assert(sizeof(kStandards) / sizeof(kStandards[0]) == 27);

void setRs(uint32_t state, uint32_t value) { twD3DDevSetRenderState(state, value); }
void setTss(uint32_t state, uint32_t value) { twD3DDevSetTextureStageState(0, state, value); }

}  // namespace

// The render-state cache and the device's mirrors, cache field first.
void drvPrimeRenderStates()
{
    // The capabilities must be filled before this runs. A cached field and the device state beside
    // it hold the same value, so changing a default means changing both.
    const D3DPRIMCAPS& caps = drvCaps.dpcTriCaps;
    TwD3DStateGroup&   g    = twD3DStateGroup;
    g.perspective = int32_t(caps.dwTextureCaps & 1);
    setRs(4, uint32_t(g.perspective));
    setRs(128, 0);
    g.zEnable = 1;
    setRs(7, 1);
    g.zWrite = 1;
    setRs(14, 1);
    setRs(23, 4);
    g.shadeMode = 2;
    setRs(9, 2);
    // Either of the bits 0x10 and 0x20 is enough to set the flag. The compare function below
    // follows the same bits: the driver's own 0xFF has both, giving flag 1 and function 5; 0x20
    // alone would give 6, and neither gives flag 0 and function 8.
    twD3DAlphaTestCaps = (caps.dwAlphaCmpCaps & 0x30) ? 1 : 0;
    setRs(24, 0);
    g.alphaTest = 0;
    setRs(15, 0);
    setRs(25, (caps.dwAlphaCmpCaps & 0x10) ? 5 : (caps.dwAlphaCmpCaps & 0x20) ? 6 : 8);
    g.srcBlend = 5;
    setRs(19, 5);
    g.destBlend = 6;
    setRs(20, 6);
    g.alphaBlend = 0;
    setRs(27, 0);
    g.colourKey = 0;
    setRs(41, 0);
    g.addressing = 1;
    setTss(12, 1);
    setTss(2, 2);
    setTss(3, 0);
    setTss(5, 2);
    setTss(6, 0);
    g.alphaOp = 3;
    setTss(4, 3);
    g.colourOp = 3;
    setTss(1, 3);
    g.textureAlpha  = 0;
    g.textureRaster = nullptr;
    twD3DDevSetTexture(0, nullptr);

    int32_t mag, mip;
    // One chosen value serves both magnification and minification, so stage states 16 and 17 are
    // equal; the mip value goes to 18.
    twD3DChooseFilter(6, &mag, &mip);
    g.magFilter = g.minFilter = mag;
    g.mipFilter               = mip;
    setTss(16, uint32_t(mag));
    setTss(17, uint32_t(mag));
    setTss(18, uint32_t(mip));

    setRs(26, caps.dwRasterCaps & 1);
    g.fogEnable = 0;
    setRs(28, 0);
    g.fogColour = 0;
    setRs(34, 0);
    setRs(35, 0);
    setRs(39, 0);
    setRs(22, 1);
    setRs(8, 3);
    setRs(29, 0);
    setRs(2, 0);
}

namespace {

void fillCaps()
{
    // Cleared first, so whatever is not set below reads as 0. twD3DCaps points at this same
    // global, so a change made through either is seen through both.
    std::memset(&drvCaps, 0, sizeof drvCaps);
    D3DPRIMCAPS& t         = drvCaps.dpcTriCaps;
    t.dwRasterCaps         = 0x1;
    t.dwZCmpCaps           = 0xFF;
    t.dwSrcBlendCaps       = 0x1FFF;
    t.dwDestBlendCaps      = 0x1FFF;
    t.dwAlphaCmpCaps       = 0xFF;
    t.dwShadeCaps          = 0xC500A;
    t.dwTextureCaps        = 0x1;
    t.dwTextureFilterCaps  = 0x3;
    t.dwTextureBlendCaps   = 0;
    t.dwTextureAddressCaps = 0x7;
    twD3DCaps              = &drvCaps;
}

int32_t start()
{
    // The mode is tested first, so no GPU start is tried while none is chosen. Both failures
    // record the same error.
    if (drvState.currentMode < 0 || !drvGpuStart(drvState.window)) {
        drvSetError(_twerror(kTwErrDeviceMip, "Failed to create the SDL3 GPU device"));
        return 0;
    }
    const TwVideoMode& m = drvState.modes[drvState.currentMode];
    vslLog("driver: mode %d of %d: %dx%dx%d%s\n", drvState.currentMode, drvState.modeCount, m.width, m.height,
           m.depth, (m.flags & 1) ? " full screen" : " windowed");
    // Any depth other than 16 is treated as 32: a 16-bit mode gives 565, the rest give 888. The z
    // buffer stays at 16 bits in either case.
    drvState.cameraDepth  = m.depth == 16 ? 16 : 32;
    drvState.cameraFormat = m.depth == 16 ? kDrvFormat565 : kDrvFormat888;
    drvState.zDepth       = 16;
    drvState.zFormat      = kDrvFormatZ16;
    fillCaps();
    // The GPU is already started here, so a failure has to stop it again before returning.
    if (!twD3DIm2DOpen()) {
        drvGpuStop();
        return 0;
    }
    drvWideInstall2D();
    // Must follow fillCaps(), since the perspective, alpha compare and dither-like choices are
    // read from drvCaps.
    drvPrimeRenderStates();
    twD3DContext                = nullptr;
    twD3DStateGroup.vertexAlpha = 0;
    twD3DStateGroup.im2DDefer   = 0;
    // Set last, so a start that fails part way still counts as not started and a mode can still be
    // chosen.
    drvState.started            = 1;
    return 1;
}

int32_t registerDevice(void* out, void* in)
{
    TwDevice* block = static_cast<TwDevice*>(out);
    *block            = twD3D7Device;
    // Points at the engine's copy, not the template, so later changes to twD3D7Device do not reach
    // the running device.
    twD3DEngineDevice = block;
    twD3DMemory       = static_cast<TwMemoryFunctions*>(in);
    // The returned offsets locate the driver's data inside each raster and camera. They are stored
    // a second time below under the names the Tessel back end uses, and the two sets must stay
    // equal.
    drvRasterOffset   = drvRasterRegisterPlugin(int32_t(sizeof(DrvRasterExtension)), 0x40C, nullptr, nullptr,
                                                nullptr);
    drvCameraOffset   = TwCameraRegisterPlugin(int32_t(sizeof(DrvCameraExtension)), 0x40C, drvCameraCtor,
                                               drvCameraDtor, nullptr);
    twD3DRasterExtOffset = drvRasterOffset;
    twD3DCameraExtOffset = drvCameraOffset;
    return 1;
}

int32_t writeInt(void* out, int32_t value)
{
    *static_cast<int32_t*>(out) = value;
    return 1;
}
}  // namespace

void drvSetError(int32_t code) { _twErrorRecord(kTwIdCore, code); }

int32_t drvTraceState = -1;

void drvTraceCall(const char* name, const void* a, const void* b, const void* c)
{
    // The initial -1 is nonzero, so the inline drvTrace comes through here on its first call. The
    // variable is read just that once; afterwards 0 stops the calls at the inline test. A value
    // beginning with 0 means off.
    if (drvTraceState < 0) {
        const char* v = getenv("VSL_DRIVER_TRACE");
        drvTraceState = (v && v[0] != '0') ? 1 : 0;
    }
    if (drvTraceState)
        vslLog("driver: %s(%p, %p, %p)\n", name, a, b, c);
}

int32_t drvSystem(int32_t request, void* out, void* in, int32_t n)
{
    drvTrace("drvSystem", (void*)(intptr_t)request, out, (void*)(intptr_t)n);
    switch (request) {
    case kTwDevOpen:
        // A null in is accepted and leaves the driver without a window.
        drvState.window = in ? *static_cast<HWND*>(in) : nullptr;
        if (!drvGpuInitVideo())
            return 0;
        // The list is built from the display SDL describes, so video has to be up first.
        drvBuildModeList();
        return 1;
    case kTwDevClose:
        drvState.currentMode = -1;
        drvState.modeCount   = 0;
        drvGpuQuitVideo();
        return 1;
    case kTwDevStart:
        return start();
    case kTwDevStop:
        drvGpuStop();
        drvState.started = 0;
        return 1;
    case kTwDevRegister:
        return registerDevice(out, in);
    case kTwDevGetNumModes:
        return writeInt(out, drvState.modeCount);
    case kTwDevGetModeInfo:
        if (n < 0 || n >= drvState.modeCount)
            return 0;
        *static_cast<TwVideoMode*>(out) = drvState.modes[n];
        return 1;
    case kTwDevUseMode:
        // Refused while started, because start() has already taken the camera depth and format
        // from the chosen mode.
        if (n < 0 || n >= drvState.modeCount || drvState.started)
            return 0;
        drvState.currentMode = n;
        return 1;
    case 8:
        return drvState.started;
    case kTwDevPipelineSetup:
        // the transform stage is the second of the pipeline's seven
        static_cast<void**>(in)[1] = reinterpret_cast<void*>(&twD3DIm3DTransform);
        return 1;
    case kTwDevGetMode:
        return writeInt(out, drvState.currentMode);
    case kTwDevStandards: {
        TwStandardFunc* slots = static_cast<TwStandardFunc*>(out);
        // Filling all n slots first keeps numbers without a row callable. The table is then cut to
        // the caller's size: with n = 20, rows 1 to 19 are placed and 20 to 27 are left out.
        for (int32_t i = 0; i < n; i++)
            slots[i] = drvNullStandard;
        for (const StandardRow& row : kStandards)
            if (row.index < n)
                slots[row.index] = row.function;
        return 1;
    }
    case 12:
        return writeInt(out, 0x4000000);
    case kTwDevGetNumSubSystems:
        return writeInt(out, 1);
    case kTwDevGetSubSystemInfo:
        if (n != 0) {
            drvSetError(_twerror(kTwErrDeviceMip, "Invalid subsystem number"));
            return 0;
        }
        // No length is passed, so out must have room for the name's 12 characters and the
        // terminating zero.
        TwEngineInstance->stringFuncs.twstrcpy(static_cast<char*>(out), kSubsystemName);
        return 1;
    case kTwDevGetCurrentSubSystem:
        return writeInt(out, 0);
    case kTwDevSetSubSystem:
        if (n != 0) {
            drvSetError(_twerror(kTwErrDeviceMip, "Invalid Subsystem number"));
            return 0;
        }
        // Rebuilding makes mode 0 current again, so a mode has to be chosen after this request,
        // not before it.
        drvBuildModeList();
        return 1;
    case 19:
        return writeInt(out, 2048);
    // An unknown request returns the same 0 as a refused one; the caller cannot tell them apart.
    default:
        return 0;
    }
}

int32_t drvRasterRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                                TwPluginObjectDestructor dtor, TwPluginObjectCopy copy)
{
    return _twPluginRegistryAddPlugin(&twRasterRegistry, size, pluginId, ctor, dtor, copy);
}

// Returns 0, so a caller sees an unserved standard as failed, whereas drvIm2DNothing returns 1 and
// passes for a completed draw.
int32_t drvNullStandard(void*, void*, int32_t) { return 0; }

int32_t drvIm2DNothing() { return 1; }

int32_t drvCoreExtAttach()
{
    // Asks for no bytes in the engine; the registration is there for its open and close functions.
    // An offset of 0 is a valid result, so only negative values count as failure.
    return TwEngineRegisterPlugin(0, 0x40E, twD3DIm3DOpen, twD3DIm3DClose) >= 0 ? 1 : 0;
}
