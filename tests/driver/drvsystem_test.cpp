/*
 * Drives the driver through drvSystem, the one entry point that takes a request number, two
 * pointers and an integer, and returns 1 or 0. The tests follow a device's life: open on a made-up
 * desktop, choose a mode, start, stop, close, then registration with the engine and request
 * tracing. Results are read back from shared globals such as drvState, drvCaps and
 * twD3DStateGroup, and from the draw layer's getters. Order matters throughout, because a mode can
 * be chosen only while stopped and choosing a subsystem discards the chosen mode.
 */
#include "driver/drvsystem.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/drvbatch.h"
#include "driver/drvcamera.h"
#include "driver/drvraster.h"
#include "tessel/im/twd3d.h"
#include "platform/vslconfig.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twplugin.h"
#include "tessel/raster/twraster.h"

namespace {
// Returns the error by value, so a test can check plugin id and code from a single read.
TwError lastError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}
}  // namespace

TEST(DrvSystem, RequestsAndTheirRefusals)
{
    drvTestOpenOn(drvTestDesktop(1920, 1080, 4));
    TwVideoMode mode;
    // This desktop gives 13 modes, so 13 is the first index past the end and -1 the nearest one
    // below the range.
    EXPECT_EQ(drvSystem(kTwDevGetModeInfo, &mode, nullptr, 13), 0);
    EXPECT_EQ(drvSystem(kTwDevGetModeInfo, &mode, nullptr, -1), 0);
    EXPECT_EQ(drvSystem(kTwDevUseMode, nullptr, nullptr, 13), 0);
    EXPECT_EQ(drvSystem(kTwDevUseMode, nullptr, nullptr, 3), 1);
    // Starts at -1, so a request that returned 1 without writing its answer would fail the check
    // that follows.
    int32_t v = -1;
    EXPECT_EQ(drvSystem(kTwDevGetMode, &v, nullptr, 0), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(drvSystem(8, nullptr, nullptr, 0), 0);  // not started
    struct IntCase {
        int32_t request, want;
    };
    // v goes back to -1 for each case; otherwise a request that wrote nothing could pass on the
    // answer of the one before it.
    for (const IntCase& c : {IntCase{12, 0x4000000}, IntCase{13, 1}, IntCase{15, 0}, IntCase{19, 2048}}) {
        v = -1;
        EXPECT_EQ(drvSystem(c.request, &v, nullptr, 0), 1) << c.request;
        EXPECT_EQ(v, c.want) << c.request;
    }
    for (int32_t request : {17, 18, 20, 99})
        EXPECT_EQ(drvSystem(request, &v, nullptr, 0), 0) << request;
    // The refusals so far return 0 without leaving an error code, unlike the subsystem requests
    // below, which set 11.
    EXPECT_EQ(lastError().errorCode, kTwErrNone);

    EXPECT_EQ(drvSystem(kTwDevGetSubSystemInfo, nullptr, nullptr, 1), 0);
    EXPECT_EQ(lastError().errorCode, 11);
    EXPECT_EQ(drvSystem(kTwDevSetSubSystem, nullptr, nullptr, 2), 0);
    EXPECT_EQ(lastError().errorCode, 11);
    // Subsystem 0 is the only one accepted here. Choosing it again drops mode 3 picked above back
    // to 0, so a caller has to choose the subsystem first and the mode after it.
    EXPECT_EQ(drvSystem(kTwDevSetSubSystem, nullptr, nullptr, 0), 1);
    EXPECT_EQ(drvSystem(kTwDevGetMode, &v, nullptr, 0), 1);
    EXPECT_EQ(v, 0);  // the list was built again

    // a start without a device refuses and stays stopped
    EXPECT_EQ(drvSystem(kTwDevStart, nullptr, nullptr, 0), 0);
    TwError e = lastError();
    EXPECT_EQ(e.pluginId, 1);
    EXPECT_EQ(e.errorCode, 11);
    EXPECT_EQ(drvSystem(8, nullptr, nullptr, 0), 0);

    // After closing, the mode count can still be asked for, and the answer is 0 instead of a
    // refusal.
    EXPECT_EQ(drvSystem(kTwDevClose, nullptr, nullptr, 0), 1);
    EXPECT_EQ(drvSystem(kTwDevGetNumModes, &v, nullptr, 0), 1);
    EXPECT_EQ(v, 0);
}

TEST(DrvSystem, StandardsFillOnlyTheirSlots)
{
    // Two slots longer than the count passed below, so a write past slot 9 shows up in slots 10
    // and 11.
    TwStandardFunc slots[12];
    for (TwStandardFunc& s : slots)
        s = nullptr;
    EXPECT_EQ(drvSystem(kTwDevStandards, slots, nullptr, 10), 1);
    EXPECT_EQ(slots[0], drvNullStandard);
    EXPECT_NE(slots[1], drvNullStandard);
    EXPECT_NE(slots[2], drvNullStandard);  // a trap
    EXPECT_NE(slots[9], drvNullStandard);
    EXPECT_EQ(slots[10], nullptr);
    EXPECT_EQ(slots[11], nullptr);

    TwStandardFunc all[kTwNumStandards];
    EXPECT_EQ(drvSystem(kTwDevStandards, all, nullptr, kTwNumStandards), 1);
    EXPECT_EQ(all[0](nullptr, nullptr, 0), 0);
    struct Row {
        int32_t        index;
        TwStandardFunc function;
    };
    // Pairs each served slot with its function. A slot without a row here is expected to hold a
    // trap, so serving another standard needs a new row.
    const Row served[] = {{1, drvCameraBeginUpdate},     {4, drvRasterCreate},        {5, drvRasterDestroy},
                          {7, drvRasterSetFromImage},    {8, drvTextureSetRaster},    {9, drvImageFindRasterFormat},
                          {10, drvCameraEndUpdate},      {11, drvSetRasterContext},   {12, drvRasterSubRaster},
                          {15, drvRasterLock},           {16, drvRasterUnlock},       {20, drvRasterShowRaster},
                          {21, drvCameraClear},          {22, drvHintRenderFront2Back}};
    std::vector<TwStandardFunc> traps;
    // Starts at 1 because slot 0 holds drvNullStandard, which is neither served nor a trap.
    for (int32_t i = 1; i < kTwNumStandards; i++) {
        const Row* row = std::find_if(std::begin(served), std::end(served), [i](const Row& r) { return r.index == i; });
        if (row != std::end(served)) {
            EXPECT_EQ(all[i], row->function) << i;
            continue;
        }
        // every other slot of the 27 traps, each with a trap of its own
        EXPECT_NE(all[i], drvNullStandard) << i;
        EXPECT_EQ(std::find(traps.begin(), traps.end(), all[i]), traps.end()) << i;
        for (const Row& r : served)
            EXPECT_NE(all[i], r.function) << i;
        traps.push_back(all[i]);
    }
    // Slot 23 has no row above, so it is a trap: calling it ends the process with code 3. The call
    // runs in a child process, so the test run itself goes on.
    EXPECT_EXIT(all[23](nullptr, nullptr, 0), ::testing::ExitedWithCode(3), "");
}

TEST(DrvSystem, NullGpuStartPrimesTheRenderStates)
{
    EnvVar gpu("VSL_GPU", "null");
    vslConfigLoadText("", "test.ini");
    LogCapture log;
    // Has to be set before SDL's video starts; the dummy driver lets the window be made on a
    // machine without a display.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    HWND       window = vslWindowCreate("Test", 320, 240, nullptr, 0);
    ASSERT_NE(window, nullptr);
    drvTestOpenOn(drvTestDesktop(1920, 1080, 4));
    // The start request below carries no window argument, so the window is handed over through the
    // shared state.
    drvState.window = window;
    // every state and cache field away from its starting value first
    for (uint32_t i = 0; i < 256; i++)
        twD3DDevSetRenderState(i, 0x55);
    for (uint32_t i = 0; i < 32; i++)
        twD3DDevSetTextureStageState(0, i, 0x55);
    // This fills the textureRaster pointer with nonsense too, so it must not be followed until the
    // start has cleared it.
    std::memset(&twD3DStateGroup, 0x55, sizeof twD3DStateGroup);
    twD3DAlphaTestCaps = 0x55;
    ASSERT_EQ(drvSystem(kTwDevUseMode, nullptr, nullptr, 1), 1);
    ASSERT_EQ(drvSystem(kTwDevStart, nullptr, nullptr, 0), 1) << log.text();
    EXPECT_TRUE(log.has("driver: mode 1 of 13: 640x480x16 full screen")) << log.text();
    EXPECT_EQ(drvSystem(8, nullptr, nullptr, 0), 1);
    EXPECT_EQ(drvSystem(kTwDevUseMode, nullptr, nullptr, 2), 0);  // not while started
    int32_t v = -1;
    drvSystem(kTwDevGetMode, &v, nullptr, 0);
    EXPECT_EQ(v, 1);
    // 0x200 is the 16-bit 5-6-5 raster format, in keeping with the 16-bit mode chosen above.
    EXPECT_EQ(drvState.cameraFormat, 0x200);
    // Both names lead to one record, so the edits to drvCaps further down are seen through
    // twD3DCaps as well.
    EXPECT_EQ(twD3DCaps, &drvCaps);
    EXPECT_EQ(drvCaps.dpcTriCaps.dwShadeCaps, 0xC500Au);
    EXPECT_EQ(drvCaps.dwDevCaps, 0u);
    EXPECT_EQ(twD3DAlphaTestCaps, 1);
    struct StateCase {
        uint32_t state, want;
    };
    // State 25 is the alpha function; it is 5 here because the compare caps are 0xFF, which
    // contain the 0x10 bit tried first.
    for (const StateCase& c :
         {StateCase{4, 1},  StateCase{128, 0}, StateCase{7, 1},  StateCase{14, 1}, StateCase{23, 4}, StateCase{9, 2},
          StateCase{24, 0}, StateCase{15, 0},  StateCase{25, 5}, StateCase{19, 5}, StateCase{20, 6}, StateCase{27, 0},
          StateCase{41, 0}, StateCase{26, 1},  StateCase{28, 0}, StateCase{34, 0}, StateCase{35, 0}, StateCase{39, 0},
          StateCase{22, 1}, StateCase{8, 3},   StateCase{29, 0}, StateCase{2, 0}})
        EXPECT_EQ(drvDrawRenderState(c.state), c.want) << c.state;
    // States 16 to 18 are the mag, min and mip filters. With filter caps of 0x3 no mip bit is set,
    // which gives 2, 2 and 1.
    for (const StateCase& c : {StateCase{12, 1}, StateCase{2, 2}, StateCase{3, 0}, StateCase{5, 2}, StateCase{6, 0},
                               StateCase{4, 3}, StateCase{1, 3}, StateCase{16, 2}, StateCase{17, 2}, StateCase{18, 1}})
        EXPECT_EQ(drvDrawStageState(c.state), c.want) << c.state;
    EXPECT_EQ(drvDrawBoundTexture(), nullptr);
    const TwD3DStateGroup& g = twD3DStateGroup;
    struct FieldCase {
        const char* name;
        int32_t     got, want;
    };
    // The cached copy has to agree with what the device was given: destBlend is 6, as render state
    // 20 is above.
    for (const FieldCase& c :
         {FieldCase{"perspective", g.perspective, 1}, FieldCase{"zEnable", g.zEnable, 1},
          FieldCase{"zWrite", g.zWrite, 1}, FieldCase{"shadeMode", g.shadeMode, 2},
          FieldCase{"alphaTest", g.alphaTest, 0}, FieldCase{"destBlend", g.destBlend, 6},
          FieldCase{"alphaBlend", g.alphaBlend, 0}, FieldCase{"colourKey", g.colourKey, 0},
          FieldCase{"addressing", g.addressing, 1}, FieldCase{"alphaOp", g.alphaOp, 3},
          FieldCase{"colourOp", g.colourOp, 3}, FieldCase{"textureAlpha", g.textureAlpha, 0},
          FieldCase{"minFilter", g.minFilter, 2}, FieldCase{"fogEnable", g.fogEnable, 0},
          FieldCase{"fogColour", int32_t(g.fogColour), 0}, FieldCase{"vertexAlpha", g.vertexAlpha, 0},
          FieldCase{"im2DDefer", g.im2DDefer, 0}})
        EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_EQ(g.textureRaster, nullptr);
    EXPECT_EQ(drvState.cameraDepth, 16);
    EXPECT_EQ(drvState.zDepth, 16);
    EXPECT_EQ(drvState.zFormat, 0x700);
    // the capability record, zero but for its triangle caps
    const D3DPRIMCAPS& t = drvCaps.dpcTriCaps;
    // The casts are needed because brace initialisation refuses to narrow an unsigned field to
    // int32_t.
    for (const FieldCase& c :
         {FieldCase{"raster", int32_t(t.dwRasterCaps), 0x1}, FieldCase{"zcmp", int32_t(t.dwZCmpCaps), 0xFF},
          FieldCase{"srcblend", int32_t(t.dwSrcBlendCaps), 0x1FFF},
          FieldCase{"destblend", int32_t(t.dwDestBlendCaps), 0x1FFF},
          FieldCase{"alphacmp", int32_t(t.dwAlphaCmpCaps), 0xFF}, FieldCase{"texture", int32_t(t.dwTextureCaps), 0x1},
          FieldCase{"filter", int32_t(t.dwTextureFilterCaps), 0x3},
          FieldCase{"blend", int32_t(t.dwTextureBlendCaps), 0},
          FieldCase{"address", int32_t(t.dwTextureAddressCaps), 0x7}})
        EXPECT_EQ(c.got, c.want) << c.name;

    // the alpha function and the alpha-test capability from the compare caps:
    // greater, else not-equal, else always
    struct AlphaCase {
        uint32_t caps, function;
        int32_t  testCaps;
    };
    // 0x10 gives function 5. 0x20 without 0x10 gives 6. 0xCF is 0xFF without both bits, so the
    // function falls to 8 and the alpha-test capability to 0.
    for (const AlphaCase& c : {AlphaCase{0x10, 5, 1}, AlphaCase{0x20, 6, 1}, AlphaCase{0xCF, 8, 0}}) {
        drvCaps.dpcTriCaps.dwAlphaCmpCaps = c.caps;
        drvPrimeRenderStates();
        EXPECT_EQ(drvDrawRenderState(25), c.function) << std::hex << c.caps;
        EXPECT_EQ(twD3DAlphaTestCaps, c.testCaps) << std::hex << c.caps;
    }
    // Puts the null GPU's own value back, since the record is a global that the steps below go on
    // using.
    drvCaps.dpcTriCaps.dwAlphaCmpCaps = 0xFF;
    EXPECT_EQ(twD3DStateGroup.magFilter, 2);
    EXPECT_EQ(twD3DStateGroup.mipFilter, 1);
    EXPECT_EQ(twD3DStateGroup.srcBlend, 5);
    EXPECT_EQ(twD3DContext, nullptr);

    // the filters from other caps, in the cascade of filter value 6: mip
    // linear with linear filters, then mip point with linear filters, then
    // mip linear with point filters, then mip point with point filters
    struct FilterCase {
        uint32_t caps;
        int32_t  mag, mip;
    };
    // Each case lacks the bit that decided the one before it: 0x20 wins in 0x3F, 0x08 in 0x1B,
    // 0x10 in 0x17, 0x04 in 0x07 and 0x02 in 0x02, leaving plain point filtering for 0x01.
    // Reordering the cascade would break a case in the middle.
    for (const FilterCase& c : {FilterCase{0x3F, 2, 3}, FilterCase{0x1B, 2, 2}, FilterCase{0x17, 1, 3},
                                FilterCase{0x07, 1, 2}, FilterCase{0x02, 2, 1}, FilterCase{0x01, 1, 1}}) {
        drvCaps.dpcTriCaps.dwTextureFilterCaps = c.caps;
        drvPrimeRenderStates();
        // The mag and min filters take the same value; only the mip filter is chosen apart from
        // them.
        EXPECT_EQ(drvDrawStageState(16), uint32_t(c.mag)) << std::hex << c.caps;
        EXPECT_EQ(drvDrawStageState(17), uint32_t(c.mag)) << std::hex << c.caps;
        EXPECT_EQ(drvDrawStageState(18), uint32_t(c.mip)) << std::hex << c.caps;
        EXPECT_EQ(twD3DStateGroup.mipFilter, c.mip);
    }
    drvCaps.dpcTriCaps.dwTextureFilterCaps = 0x3;

    EXPECT_EQ(drvSystem(kTwDevStop, nullptr, nullptr, 0), 1);
    EXPECT_EQ(drvSystem(8, nullptr, nullptr, 0), 0);
}

// Request 4 hands Tessel the device block and registers the raster and
// camera extensions under the driver's plugin id; the core extension adds
// the Im3D device as an engine plugin.
TEST(DrvSystem, RegisterCopiesTheDeviceAndAddsTheExtensions)
{
    ASSERT_NE(TwEngineInit(nullptr, 0), 0);
    TwDevice          block = {};
    TwMemoryFunctions memory = {};
    ASSERT_EQ(drvSystem(kTwDevRegister, &block, &memory, 0), 1);
    EXPECT_EQ(block.gammaCorrection, 1.0f);
    EXPECT_EQ(block.system, drvSystem);
    EXPECT_EQ(block.zBufferNear, 0.0f);
    EXPECT_EQ(block.zBufferFar, 0.9999f);
    EXPECT_EQ(block.renderStateSet, twD3DRenderStateSet);
    // The addresses themselves are kept, not copies, so both objects must outlive the driver's use
    // of them.
    EXPECT_EQ(twD3DEngineDevice, &block);
    EXPECT_EQ(twD3DMemory, &memory);
    EXPECT_EQ(twD3DRasterExtOffset, drvRasterOffset);
    EXPECT_EQ(twD3DCameraExtOffset, drvCameraOffset);
    // Searches a registry's linked list by offset, or by plugin id when one is given, and returns
    // null when nothing matches.
    auto entry = [](const TwPluginRegistry& reg, int32_t offset, int32_t id = -1) -> const TwPluginRegEntry* {
        for (const TwPluginRegEntry* e = reg.firstRegEntry; e; e = e->nextRegEntry)
            if (id < 0 ? e->offset == offset : e->pluginId == id)
                return e;
        return nullptr;
    };
    const TwPluginRegEntry* raster = entry(twRasterRegistry, drvRasterOffset);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->pluginId, 0x40C);
    EXPECT_EQ(raster->size, 56);
    const TwPluginRegEntry* camera = entry(twCameraRegistry, drvCameraOffset);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->pluginId, 0x40C);
    EXPECT_EQ(camera->size, 32);
    EXPECT_EQ(camera->constructCB, drvCameraCtor);
    EXPECT_EQ(camera->destructCB, drvCameraDtor);

    ASSERT_EQ(drvCoreExtAttach(), 1);
    // The offset 0 is ignored because an id is given.
    const TwPluginRegEntry* im3d = entry(twEngineRegistry, 0, 0x40E);
    ASSERT_NE(im3d, nullptr);
    // A size of 0 means the plugin reserves no room in the engine's block and brings only its open
    // and close callbacks.
    EXPECT_EQ(im3d->size, 0);
    EXPECT_EQ(im3d->constructCB, twD3DIm3DOpen);
    EXPECT_EQ(im3d->destructCB, twD3DIm3DClose);
}

TEST(DrvSystem, TraceLogsEveryRequest)
{
    EnvVar     trace("VSL_DRIVER_TRACE", "1");
    LogCapture log;
    int32_t    v;
    drvSystem(13, &v, nullptr, 0);
    // The request number is logged in hex, so 13 appears as 0xd. The match ends at the comma,
    // leaving the logged arguments unchecked.
    EXPECT_TRUE(log.has("driver: drvSystem(0xd, ")) << log.text();
}
