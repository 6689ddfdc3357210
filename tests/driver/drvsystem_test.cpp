#include "driver/drvsystem.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/drvbatch.h"
#include "tessel/im/twd3d.h"
#include "platform/vslconfig.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"

namespace {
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
    EXPECT_EQ(drvSystem(kTwDevGetModeInfo, &mode, nullptr, 13), 0);
    EXPECT_EQ(drvSystem(kTwDevGetModeInfo, &mode, nullptr, -1), 0);
    EXPECT_EQ(drvSystem(kTwDevUseMode, nullptr, nullptr, 13), 0);
    EXPECT_EQ(drvSystem(kTwDevUseMode, nullptr, nullptr, 3), 1);
    int32_t v = -1;
    EXPECT_EQ(drvSystem(kTwDevGetMode, &v, nullptr, 0), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(drvSystem(8, nullptr, nullptr, 0), 0);  // not started
    struct IntCase {
        int32_t request, want;
    };
    for (const IntCase& c : {IntCase{12, 0x4000000}, IntCase{13, 1}, IntCase{15, 0}, IntCase{19, 2048}}) {
        v = -1;
        EXPECT_EQ(drvSystem(c.request, &v, nullptr, 0), 1) << c.request;
        EXPECT_EQ(v, c.want) << c.request;
    }
    for (int32_t request : {17, 18, 20, 99})
        EXPECT_EQ(drvSystem(request, &v, nullptr, 0), 0) << request;
    EXPECT_EQ(lastError().errorCode, kTwErrNone);

    EXPECT_EQ(drvSystem(kTwDevGetSubSystemInfo, nullptr, nullptr, 1), 0);
    EXPECT_EQ(lastError().errorCode, 11);
    EXPECT_EQ(drvSystem(kTwDevSetSubSystem, nullptr, nullptr, 2), 0);
    EXPECT_EQ(lastError().errorCode, 11);
    EXPECT_EQ(drvSystem(kTwDevSetSubSystem, nullptr, nullptr, 0), 1);
    EXPECT_EQ(drvSystem(kTwDevGetMode, &v, nullptr, 0), 1);
    EXPECT_EQ(v, 0);  // the list was built again

    // a start without a device refuses and stays stopped
    EXPECT_EQ(drvSystem(kTwDevStart, nullptr, nullptr, 0), 0);
    TwError e = lastError();
    EXPECT_EQ(e.pluginId, 1);
    EXPECT_EQ(e.errorCode, 11);
    EXPECT_EQ(drvSystem(8, nullptr, nullptr, 0), 0);

    EXPECT_EQ(drvSystem(kTwDevClose, nullptr, nullptr, 0), 1);
    EXPECT_EQ(drvSystem(kTwDevGetNumModes, &v, nullptr, 0), 1);
    EXPECT_EQ(v, 0);
}

TEST(DrvSystem, StandardsFillOnlyTheirSlots)
{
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
    EXPECT_EXIT(all[23](nullptr, nullptr, 0), ::testing::ExitedWithCode(3), "");
}

TEST(DrvSystem, NullGpuStartPrimesTheRenderStates)
{
    EnvVar gpu("VSL_GPU", "null");
    vslConfigLoadText("", "test.ini");
    LogCapture log;
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    HWND       window = vslWindowCreate("Test", 320, 240, nullptr, 0);
    ASSERT_NE(window, nullptr);
    drvTestOpenOn(drvTestDesktop(1920, 1080, 4));
    drvState.window = window;
    ASSERT_EQ(drvSystem(kTwDevUseMode, nullptr, nullptr, 1), 1);
    ASSERT_EQ(drvSystem(kTwDevStart, nullptr, nullptr, 0), 1) << log.text();
    EXPECT_TRUE(log.has("driver: mode 1 of 13: 640x480x16 full screen")) << log.text();
    EXPECT_EQ(drvSystem(8, nullptr, nullptr, 0), 1);
    EXPECT_EQ(drvSystem(kTwDevUseMode, nullptr, nullptr, 2), 0);  // not while started
    int32_t v = -1;
    drvSystem(kTwDevGetMode, &v, nullptr, 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(drvState.cameraFormat, 0x200);
    EXPECT_EQ(twD3DCaps, &drvCaps);
    EXPECT_EQ(drvCaps.dpcTriCaps.dwShadeCaps, 0xC500Au);
    EXPECT_EQ(drvCaps.dwDevCaps, 0u);
    EXPECT_EQ(twD3DAlphaTestCaps, 1);
    struct StateCase {
        uint32_t state, want;
    };
    for (const StateCase& c : {StateCase{4, 1}, StateCase{7, 1}, StateCase{14, 1}, StateCase{23, 4}, StateCase{9, 2},
                               StateCase{25, 5}, StateCase{19, 5}, StateCase{20, 6}, StateCase{26, 1},
                               StateCase{22, 1}, StateCase{8, 3}})
        EXPECT_EQ(drvDrawRenderState(c.state), c.want) << c.state;
    for (const StateCase& c : {StateCase{12, 1}, StateCase{2, 2}, StateCase{5, 2}, StateCase{4, 3}, StateCase{1, 3},
                               StateCase{16, 2}, StateCase{17, 2}, StateCase{18, 1}})
        EXPECT_EQ(drvDrawStageState(c.state), c.want) << c.state;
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
    for (const FilterCase& c : {FilterCase{0x3F, 2, 3}, FilterCase{0x1B, 2, 2}, FilterCase{0x17, 1, 3},
                                FilterCase{0x07, 1, 2}, FilterCase{0x02, 2, 1}, FilterCase{0x01, 1, 1}}) {
        drvCaps.dpcTriCaps.dwTextureFilterCaps = c.caps;
        drvPrimeRenderStates();
        EXPECT_EQ(drvDrawStageState(16), uint32_t(c.mag)) << std::hex << c.caps;
        EXPECT_EQ(drvDrawStageState(17), uint32_t(c.mag)) << std::hex << c.caps;
        EXPECT_EQ(drvDrawStageState(18), uint32_t(c.mip)) << std::hex << c.caps;
        EXPECT_EQ(twD3DStateGroup.mipFilter, c.mip);
    }
    drvCaps.dpcTriCaps.dwTextureFilterCaps = 0x3;

    EXPECT_EQ(drvSystem(kTwDevStop, nullptr, nullptr, 0), 1);
    EXPECT_EQ(drvSystem(8, nullptr, nullptr, 0), 0);
}

TEST(DrvSystem, TraceLogsEveryRequest)
{
    EnvVar     trace("VSL_DRIVER_TRACE", "1");
    LogCapture log;
    int32_t    v;
    drvSystem(13, &v, nullptr, 0);
    EXPECT_TRUE(log.has("driver: drvSystem(0xd, ")) << log.text();
}
