// The 2-D layer on the GPU: a full-screen picture, a run-length coded sprite
// and a line of proportional text from an interface-art library, written as
// packets and drawn at the 640 x 480 screen's scale (x by 640/512, y + 104).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/qmemdmm.h"
#include "com/qge/qprim.h"
#include "driver/drvgpu.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/gamefolder.h"
#include "support/gpushot.h"
#include "support/logcapture.h"
#include "support/primart.h"
#include "support/primim2d.h"
#include "support/tempdir.h"

namespace {
constexpr int kW = 640, kH = 480;

LRESULT quietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return vslStandDefWindowProcA(window, message, wParam, lParam);
}

// Each channel takes 5 bits, so 31 is full strength; the probes below expect it back as about 31 *
// 8 = 248, or 0xF8.
const uint16_t kRed = primArt15(31, 0, 0), kGreen = primArt15(0, 31, 0), kBlue = primArt15(0, 0, 31),
               kYellow = primArt15(31, 31, 0), kWhite = primArt15(31, 31, 31), kCyan = primArt15(0, 31, 31);

// Going by the probes, the order is top left, top right, bottom left, bottom right. Four different
// colours make a flipped or shifted picture show up.
std::string backdrop() { return primArtQuadrants({kRed, kBlue, kGreen, kYellow}); }

// 16 x 8, white on the left half, cyan on the right, with a hot spot it must not use.
std::string sprite()
{
    PrimArtImage img;
    img.compressed = true;
    // The two 5s are the hot spot. Were it subtracted from the draw position, a sprite drawn at x
    // 40 would start at 35 and cover x 38, where a probe expects the red picture.
    PrimArtFrame f{16, 8, 5, 5, {}};
    // Pixels are palette indices, row by row. Index 0 is not used, so the sprite is solid over its
    // whole 16 x 8 area.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            f.pixels.push_back(uint8_t(x < 8 ? 1 : 2));
    img.frames.push_back(f);
    img.palettes.push_back({0x7C1F, kWhite, kCyan});
    return primArtImage(img);
}

// 'H' 6 wide and 'I' 3 wide, both 8 high, solid white; the rest keyed.
std::string font()
{
    PrimArtFont f;
    f.width = 32, f.height = 16;
    // Index 0 everywhere first; the loops below then set only the glyph cells to index 1, which is
    // white.
    f.bitmap.assign(32 * 16, 0);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 6; x++)
            f.bitmap[y * 32 + x] = 1;
        for (int x = 8; x < 11; x++)
            f.bitmap[y * 32 + x] = 1;
    }
    f.palette = {0x7C1F, kWhite};
    f.glyphs  = {{0, 0, 6, 8, 0, 0, 2, 0, 'H'}, {8, 0, 3, 8, 1, 0, 1, 0, 'I'}};
    return primArtFont(f);
}
}  // namespace

TEST(QprimGpu, PictureSpriteAndTextShowWhereTheScaleputsThem)
{
    LogCapture log;
    drvTestPinGpuDriver();
    vslConfigLoadText("", "test.ini");
    HWND window = vslWindowCreate("Test", kW, kH, quietProc, 0);
    ASSERT_NE(window, nullptr);
    // Start from default values so that nothing set by an earlier test in the same process carries
    // over.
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
    // The ids must match those given to the three load calls below.
    game.write("Art.qal", primArtLibrary({{0x10, backdrop()}, {0x6001, sprite()}, {0x8001, font()}}));
    // Declared after the temporary folder, so it is destroyed before it. The library is later
    // opened by bare name, which relies on the chdir that follows.
    CwdGuard cwd;
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    // Static and writable, so the text stays valid after the call returns.
    static char line[] = "Scene.Txt";
    ASSERT_EQ(qtwInitApp(line), 1) << log.text();

    ASSERT_EQ(qmemdmmInit(0x300000), 0);
    ASSERT_NE(gQprimFontPageList, nullptr);  // the application's start-up made it
    ASSERT_EQ(qprimInit(), 0);
    qprimOpenLibrary("Art.qal");
    QPrimAsset* pic = qprimLoadPicture(0x10, 1);
    QPrimAsset* spr = qprimLoadSprite(0x6001, 0);
    QPrimAsset* fnt = qprimLoadFont(0x8001, 0);
    ASSERT_TRUE(pic && spr && fnt) << log.text();

    TwRaster* colour = nullptr;
    TwCamera* camera = gpuTestCamera(kW, kH, &colour);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(gpuTestBeginCleared(camera)) << log.text();
    PrimIm2D draw;
    gStripScale0 = float(kW), gLmifScreenH = float(kH);
    lmifSetBlend(0, 255);
    qprimSet(1, reinterpret_cast<uintptr_t>(pic));
    qprimClear();
    qprimSetPicture(spr);
    qprimDrawSprite(0, 40, 20);
    qprimSetFont(fnt);
    qprimSet(19, 1);
    qprimDrawText("HI", 200, 40);
    // Drawing starts from the table's last entry. The counter must already exist here, as it is
    // checked right after.
    lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
    // One quad for the picture, one for the sprite and one for each of the two letters.
    EXPECT_EQ(draw.quads, 4);
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);

    SDL_Surface* shot = gpuTestShot(colour, kW, kH, game.file("shot.bmp"));
    ASSERT_NE(shot, nullptr) << log.text();
    struct Probe {
        float       x, y;  // screen pixels
        uint32_t    rgb;
        const char* what;
    };
    // picture texel (t, r) lands at (1.25 t, r - 32); the sprite at (1.25 x, y + 104);
    // the pen of "HI" at 200: H over 200..206, I over 209..212 at rows 144..152
    const Probe kProbes[] = {
        {100, 100, 0xF80000, "picture, top left"},     {500, 100, 0x0000F8, "picture, top right"},
        {100, 300, 0x00F800, "picture, bottom left"},  {500, 300, 0xF8F800, "picture, bottom right"},
        {1.25f * 43.5f, 128, 0xF8F8F8, "sprite, left half"}, {1.25f * 52.5f, 128, 0x00F8F8, "sprite, right half"},
        {1.25f * 38, 128, 0xF80000, "left of the sprite"},  {1.25f * 57.5f, 122, 0xF80000, "above the sprite"},
        {1.25f * 203, 148, 0xF8F8F8, "H"},               {1.25f * 207.5f, 148, 0xF80000, "between H and I"},
        {1.25f * 210.5f, 148, 0xF8F8F8, "I"},            {1.25f * 214, 148, 0xF80000, "after I"},
        {1.25f * 203, 154, 0xF80000, "below H"},
    };
    for (const Probe& p : kProbes) {
        // Rounds down to the pixel holding the point: 1.25 * 43.5 = 54.375 reads column 54, inside
        // the sprite's 50..70.
        const int      x  = int(std::floor(p.x)), y = int(std::floor(p.y));
        // The pitch is in bytes and may exceed the width times 4. Each pixel takes 4 bytes, read
        // as red, green, blue; the fourth is ignored.
        const uint8_t* px = static_cast<const uint8_t*>(shot->pixels) + y * shot->pitch + x * 4;
        const uint8_t  want[3] = {uint8_t(p.rgb >> 16), uint8_t(p.rgb >> 8), uint8_t(p.rgb)};
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(px[k], want[k], 24) << p.what << " at " << x << "," << y << " channel " << k;
    }
    SDL_DestroySurface(shot);
    // Let the GPU finish its submitted work before the locals are destroyed; without a device
    // there is nothing to wait for.
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
}
