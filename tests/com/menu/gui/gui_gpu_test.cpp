// A menu screen on the GPU: the backdrop its file names, a text label and a
// box, built from an interface-art library by the toolkit and drawn at the
// 2-D layer's scale (x by 640/512, y + 104).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/menu/gui/gui.h"
#include "com/menu/gui/guiproc.h"
#include "com/qge/LmIF/lmifot.h"
#include "driver/drvgpu.h"
#include "support/enginegpu.h"
#include "support/gpushot.h"
#include "support/guimode.h"
#include "support/logcapture.h"
#include "support/primart.h"
#include "support/primim2d.h"
#include "support/screenwriter.h"

namespace {
constexpr int kW = 640, kH = 480;

// A full five-bit channel, 31, comes back from the screen as 31 * 8 = 248, which is why the probes
// below expect 0xF8 and not 0xFF for these colours.
const uint16_t kRed = primArt15(31, 0, 0), kGreen = primArt15(0, 31, 0), kBlue = primArt15(0, 0, 31),
               kYellow = primArt15(31, 31, 0);

std::string backdrop() { return primArtQuadrants({kRed, kBlue, kGreen, kYellow}); }

std::string screen()
{
    ScreenFile f;
    // Has to match the id of the library group that holds the picture, 0x10 in the test below.
    f.backdrop = 0x0010;
    ScreenElement label;
    label.id = 0xA0050001, label.type = kGuiLabel, label.x = 200, label.y = 40, label.order = 2;
    label.font = kGuiTestFont, label.text = "HI", label.textFlags = kGuiTextKey19;
    ScreenElement box;
    // spriteDx and spriteDy hold the box's right and bottom edges, not its size: it spans x 60 to
    // 180 and y 200 to 260. Read as a width, 180 would put the right edge at 240.
    box.id = 0xA0050002, box.type = kGuiBox, box.x = 60, box.y = 200, box.spriteDx = 180, box.spriteDy = 260;
    box.textRgb[0] = 0, box.textRgb[1] = 255, box.textRgb[2] = 255, box.order = 1;
    f.elements = {label, box};
    return screenFile(f);
}

// Whether a pixel within one of (x, y) has the colour.
bool near(const SDL_Surface* shot, float x, float y, uint32_t rgb)
{
    // There is no bounds check, so a probe must lie at least one pixel inside the picture.
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            const uint8_t* px = static_cast<const uint8_t*>(shot->pixels) + (cy + dy) * shot->pitch + (cx + dx) * 4;
            const int      want[3] = {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
            // The tolerance of 24 per channel absorbs rounding and blending, yet stays far below
            // the gap between any two colours probed here.
            if (std::abs(px[0] - want[0]) <= 24 && std::abs(px[1] - want[1]) <= 24 && std::abs(px[2] - want[2]) <= 24)
                return true;
        }
    return false;
}
}  // namespace

TEST(GuiGpu, BackdropLabelAndBoxLandWhereTheScalePutsThem)
{
    LogCapture       log;
    EngineGpuFolders f;
    // A failed ASSERT inside a helper only leaves that helper; this wrapper makes the test stop
    // too.
    ASSERT_NO_FATAL_FAILURE(engineGpuOpen(f.game));
    f.game.write("Art.qal", primArtLibrary({{0x10, backdrop()},
                                            {0xA005, screen()},
                                            {0xE005, primArtGroup({})},
                                            {0xE000, primArtGroup({{kGuiTestFont, guiTestFont()}})}}));
    // The art file has to be named before guiModeInit, which loads the permanent assets from it.
    guiSetAssetFile("Art.qal");
    guiInit();
    ASSERT_EQ(guiModeInit(), 0) << log.text();
    guiRequestScreen(0xA005, nullptr);
    // The screen is built during the request itself, so both elements can be counted before any
    // update.
    ASSERT_EQ(gGuiElementCount, 2) << log.text();

    TwRaster* colour = nullptr;
    TwCamera* camera = gpuTestCamera(kW, kH, &colour);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(gpuTestBeginCleared(camera)) << log.text();
    PrimIm2D draw;
    gStripScale0 = float(kW), gLmifScreenH = float(kH);
    lmifSetBlend(0, 255);
    // guiUpdate queues the frame's primitives and lmifDrawList then draws them, so both must run
    // between the camera's begin and end.
    EXPECT_EQ(guiUpdate(), 0);
    lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
    EXPECT_EQ(draw.quads, 3);  // the backdrop and two glyphs
    EXPECT_EQ(draw.lines, 8);  // two rectangles of four
    // The picture is read back only after the camera's update has ended.
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);

    SDL_Surface* shot = gpuTestShot(colour, kW, kH, f.game.file("shot.bmp"));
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
    // For example, the box's left edge at 2-D (60.5, 230) is looked for at screen (75.625, 334).
    // The label lies over the red quarter and the box over the green one, so red between the
    // glyphs and green inside the box show that neither has a filled background.
    for (const Probe& p : kProbes) {
        const float x = p.screen ? p.x : p.x * 1.25f, y = p.screen ? p.y : p.y + 104;
        EXPECT_TRUE(near(shot, x, y, p.rgb)) << p.what << " at " << x << "," << y;
    }
    SDL_DestroySurface(shot);
    guiModeShutdown();
    // Lets submitted GPU work finish before the objects declared above are destroyed at the end of
    // the test.
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
}
