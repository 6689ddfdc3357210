// A menu screen on the GPU: the backdrop its file names, a text label and a
// box, built from an interface-art library by the toolkit and drawn at the
// 2-D layer's scale (x by 640/512, y + 104).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "com/menu/gui/gui.h"
#include "com/menu/gui/guiproc.h"
#include "com/qge/LmIF/lmifot.h"
#include "driver/drvgpu.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/gamefolder.h"
#include "support/gpushot.h"
#include "support/guimode.h"
#include "support/logcapture.h"
#include "support/primart.h"
#include "support/primim2d.h"
#include "support/screenwriter.h"
#include "support/tempdir.h"

namespace {
constexpr int kW = 640, kH = 480;

LRESULT quietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return vslStandDefWindowProcA(window, message, wParam, lParam);
}

const uint16_t kRed = primArt15(31, 0, 0), kGreen = primArt15(0, 31, 0), kBlue = primArt15(0, 0, 31),
               kYellow = primArt15(31, 31, 0);

// 512 x 480 in four bands: value 2 right of column 256, plus 1 below row 200.
std::string backdrop()
{
    PrimArtImage img;
    PrimArtFrame f{512, 480, 0, 0, {}};
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 512; x++)
            f.pixels.push_back(uint8_t((x >= 256 ? 2 : 0) + (y >= 200 ? 1 : 0)));
    img.frames.push_back(f);
    img.palettes.push_back({kRed, kGreen, kBlue, kYellow});
    return primArtImage(img);
}

std::string screen()
{
    ScreenFile f;
    f.backdrop = 0x0010;
    ScreenElement label;
    label.id = 0xA0050001, label.type = kGuiLabel, label.x = 200, label.y = 40, label.order = 2;
    label.font = kGuiTestFont, label.text = "HI", label.textFlags = kGuiTextKey19;
    ScreenElement box;
    box.id = 0xA0050002, box.type = kGuiBox, box.x = 60, box.y = 200, box.spriteDx = 180, box.spriteDy = 260;
    box.textRgb[0] = 0, box.textRgb[1] = 255, box.textRgb[2] = 255, box.order = 1;
    f.elements = {label, box};
    return screenFile(f);
}

// Whether a pixel within one of (x, y) has the colour.
bool near(const SDL_Surface* shot, float x, float y, uint32_t rgb)
{
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            const uint8_t* px = static_cast<const uint8_t*>(shot->pixels) + (cy + dy) * shot->pitch + (cx + dx) * 4;
            const int      want[3] = {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
            if (std::abs(px[0] - want[0]) <= 24 && std::abs(px[1] - want[1]) <= 24 && std::abs(px[2] - want[2]) <= 24)
                return true;
        }
    return false;
}
}  // namespace

TEST(GuiGpu, BackdropLabelAndBoxLandWhereTheScalePutsThem)
{
    LogCapture log;
    drvTestPinGpuDriver();
    vslConfigLoadText("", "test.ini");
    HWND window = vslWindowCreate("Test", kW, kH, quietProc, 0);
    ASSERT_NE(window, nullptr);
    vslWinMainGlobals           = VslWinMainGlobals{};
    vslWinMainGlobals.window    = window;
    vslWinMainGlobals.width     = kW;
    vslWinMainGlobals.height    = kH;
    vslWinMainGlobals.cmdWidth  = kW;
    vslWinMainGlobals.cmdHeight = kH;
    vslWinMainGlobals.cmdDepth  = 32;
    ASSERT_EQ(qtwAttachPlugins(window), 1) << log.text();
    TempDir game;
    gameFolderWrite(game.path());
    game.write("Art.qal", primArtLibrary({{0x10, backdrop()},
                                          {0xA005, screen()},
                                          {0xE005, primArtGroup({})},
                                          {0xE000, primArtGroup({{kGuiTestFont, guiTestFont()}})}}));
    CwdGuard cwd;
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    static char line[] = "Scene.Txt";
    ASSERT_EQ(qtwInitApp(line), 1) << log.text();

    guiSetAssetFile("Art.qal");
    guiInit();
    ASSERT_EQ(guiModeInit(), 0) << log.text();
    guiRequestScreen(0xA005, nullptr);
    ASSERT_EQ(gGuiElementCount, 2) << log.text();

    TwRaster* colour = nullptr;
    TwCamera* camera = gpuTestCamera(kW, kH, &colour);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(gpuTestBeginCleared(camera)) << log.text();
    PrimIm2D draw;
    gStripScale0 = float(kW), gLmifScreenH = float(kH);
    lmifSetBlend(0, 255);
    EXPECT_EQ(guiUpdate(), 0);
    lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
    EXPECT_EQ(draw.quads, 3);  // the backdrop and two glyphs
    EXPECT_EQ(draw.lines, 8);  // two rectangles of four
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);

    SDL_Surface* shot = gpuTestShot(colour, kW, kH, game.file("shot.bmp"));
    ASSERT_NE(shot, nullptr) << log.text();
    struct Probe {
        float       x, y;
        bool        screen;  // screen pixels, else 2-D ones
        uint32_t    rgb;
        const char* what;
    };
    // the backdrop's texel (t, r) lands on screen at (1.25 t, r - 32); "HI" at 2-D (200, 40):
    // H over x 200..204, I over 206..210, rows 40..46; the box's edges two pixels thick inward
    const Probe kProbes[] = {
        {100, 100, true, 0xF80000, "backdrop, top left"},    {500, 100, true, 0x0000F8, "backdrop, top right"},
        {100, 400, true, 0x00F800, "backdrop, bottom left"}, {500, 400, true, 0xF8F800, "backdrop, bottom right"},
        {202.5f, 43.5f, false, 0xF8F8F8, "H"},               {205.5f, 43.5f, false, 0xF80000, "between H and I"},
        {208.5f, 43.5f, false, 0xF8F8F8, "I"},               {214, 43.5f, false, 0xF80000, "after I"},
        {202.5f, 50, false, 0xF80000, "below H"},
        {120, 200.5f, false, 0x00FFFF, "box, top edge"},     {120, 259.5f, false, 0x00FFFF, "box, bottom edge"},
        {60.5f, 230, false, 0x00FFFF, "box, left edge"},     {179.5f, 230, false, 0x00FFFF, "box, right edge"},
        {120, 230, false, 0x00F800, "inside the box"},       {120, 196, false, 0x00F800, "above the box"},
    };
    for (const Probe& p : kProbes) {
        const float x = p.screen ? p.x : p.x * 1.25f, y = p.screen ? p.y : p.y + 104;
        EXPECT_TRUE(near(shot, x, y, p.rgb)) << p.what << " at " << x << "," << y;
    }
    SDL_DestroySurface(shot);
    guiModeShutdown();
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
}
