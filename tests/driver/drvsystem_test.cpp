#include "driver/drvsystem.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/drvbatch.h"
#include "driver/drvtessel.h"
#include "platform/vslconfig.h"
#include "platform/vslwindow.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"

namespace {
DrvDisplay gDisplay;
void       describeTest(DrvDisplay* out) { *out = gDisplay; }

DrvDisplay desktop(int32_t w, int32_t h, int32_t bytes)
{
    DrvDisplay d   = {};
    d.haveDesktop  = 1;
    d.desktopWidth = w;
    d.desktopHeight = h;
    d.desktopBytesPerPixel = bytes;
    return d;
}

void addFullscreen(DrvDisplay& d, int32_t w, int32_t h)
{
    d.fullscreenWidth[d.fullscreenCount]  = w;
    d.fullscreenHeight[d.fullscreenCount] = h;
    d.fullscreenCount++;
}

// Opens the driver on the described display; the mode list is built there.
// No window system is needed: its libraries would leave with the video subsystem.
void openOn(const DrvDisplay& d)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    gDisplay = d;
    drvSetDisplaySource(describeTest);
    static HWND none = nullptr;
    ASSERT_EQ(drvSystem(kTwDevOpen, nullptr, &none, 0), 1);
}

std::vector<TwVideoMode> modes()
{
    int32_t n = -1;
    EXPECT_EQ(drvSystem(kTwDevGetNumModes, &n, nullptr, 0), 1);
    std::vector<TwVideoMode> out(size_t(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; i++)
        EXPECT_EQ(drvSystem(kTwDevGetModeInfo, &out[size_t(i)], nullptr, i), 1);
    return out;
}

std::string text(const std::vector<TwVideoMode>& list)
{
    std::string s;
    for (const TwVideoMode& m : list)
        s += std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.depth) +
             ((m.flags & 1) ? "f " : "w ");
    return s;
}

TwError lastError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}
}  // namespace

TEST(DrvSystem, ModeListFromTheDisplay)
{
    struct Case {
        const char* what;
        DrvDisplay  display;
        const char* want;
    };
    DrvDisplay withModes = desktop(1024, 768, 4);  // the desktop size is one of the fixed ones
    addFullscreen(withModes, 1024, 768);
    addFullscreen(withModes, 720, 400);
    addFullscreen(withModes, 800, 600);
    DrvDisplay noDesktop = {};
    addFullscreen(noDesktop, 640, 480);
    noDesktop.desktopError = "no display";
    const Case cases[] = {
        {"no full-screen modes", desktop(1920, 1080, 4),
         "1920x1080x32w 640x480x16f 640x480x32f 800x600x16f 800x600x32f 1024x768x16f 1024x768x32f "
         "1280x1024x16f 1280x1024x32f 1600x1200x16f 1600x1200x32f 1920x1080x16f 1920x1080x32f "},
        {"2-byte desktop", desktop(1280, 1024, 2),
         "1280x1024x16w 640x480x16f 640x480x32f 800x600x16f 800x600x32f 1024x768x16f 1024x768x32f "
         "1280x1024x16f 1280x1024x32f 1600x1200x16f 1600x1200x32f "},
        {"sizes merged", withModes,
         "1024x768x32w 640x480x16f 640x480x32f 720x400x16f 720x400x32f 800x600x16f 800x600x32f "
         "1024x768x16f 1024x768x32f 1280x1024x16f 1280x1024x32f 1600x1200x16f 1600x1200x32f "},
        {"no desktop", noDesktop,
         "640x480x16f 640x480x32f 800x600x16f 800x600x32f 1024x768x16f 1024x768x32f 1280x1024x16f "
         "1280x1024x32f 1600x1200x16f 1600x1200x32f "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        openOn(c.display);
        EXPECT_EQ(text(modes()), c.want) << c.what;
        int32_t current = -1;
        EXPECT_EQ(drvSystem(kTwDevGetMode, &current, nullptr, 0), 1);
        EXPECT_EQ(current, 0) << c.what;
        EXPECT_EQ(log.has("driver: SDL_GetDesktopDisplayMode failed: no display"), !c.display.haveDesktop)
            << c.what;
    }
}

TEST(DrvSystem, ModeListStopsAt128)
{
    DrvDisplay d = desktop(3000, 2000, 4);
    for (int32_t i = 0; i < 70; i++)
        addFullscreen(d, 100 + i, 100);  // 70 sizes below the fixed ones
    openOn(d);
    const std::vector<TwVideoMode> list = modes();
    ASSERT_EQ(list.size(), 128u);
    // 1 windowed + 63 sizes at both depths = 127; the 64th size gets its 16-bit entry only
    EXPECT_EQ(list[126].width, 162);
    EXPECT_EQ(list[126].depth, 32);
    EXPECT_EQ(list[127].width, 163);
    EXPECT_EQ(list[127].depth, 16);
}

TEST(DrvSystem, RequestsAndTheirRefusals)
{
    openOn(desktop(1920, 1080, 4));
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

TEST(DrvSystem, DialogStandInChoosesFromTheSettings)
{
    struct Case {
        const char* ini;
        int32_t     want;
        bool        missing;
    };
    // the list: 0 = 1920x1080 windowed, then 640x480 at 16 (1) and 32 (2), 800x600 (3, 4) ...
    const Case cases[] = {
        {"[video]\nfullscreen = 0\n", 0, false},
        {"[video]\nfullscreen = 1\nwidth = 800\nheight = 600\ndepth = 32\n", 4, false},
        {"[video]\nfullscreen = 1\nwidth = 1920\nheight = 1080\n", 11, false},
        {"[video]\nfullscreen = 1\nwidth = 1000\nheight = 700\n", 1, true},
        {"[video]\nfullscreen = 1\nwidth = 800\nheight = 600\ndepth = 24\n", 1, true},
    };
    openOn(desktop(1920, 1080, 4));
    for (const Case& c : cases) {
        vslConfigLoadText(c.ini, "test.ini");
        LogCapture log;
        gQglVideoMode = -7;
        EXPECT_EQ(vslStandDialogBoxParamA(nullptr, nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(gQglVideoMode, c.want) << c.ini;
        EXPECT_EQ(log.has("using the dialog's preselection"), c.missing) << c.ini;
        EXPECT_TRUE(log.has("driver: no device dialog (P16): mode " + std::to_string(c.want) + " from")) << c.ini;
    }
    vslConfigLoadText("[video]\nfullscreen = 1\nwidth = 1000\nheight = 700\n", "test.ini");
    LogCapture log;
    vslStandDialogBoxParamA(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(log.has("driver: no full screen mode 1000x700x16, using the dialog's preselection")) << log.text();
}

TEST(DrvSystem, NullGpuStartPrimesTheRenderStates)
{
    EnvVar gpu("VSL_GPU", "null");
    vslConfigLoadText("", "test.ini");
    LogCapture log;
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    HWND       window = vslWindowCreate("Test", 320, 240, nullptr, 0);
    ASSERT_NE(window, nullptr);
    openOn(desktop(1920, 1080, 4));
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
