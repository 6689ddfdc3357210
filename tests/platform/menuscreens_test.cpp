// The program's menus drawn from the synthetic folder's screen files, whose
// elements are of every kind the toolkit reads.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/gamefolder.h"
#include "support/imagergba.h"
#include "support/processrun.h"
#include "support/primart.h"
#include "support/screendecor.h"
#include "support/tempdir.h"

namespace {
// A screenshot of the 800 x 600 window read in the 2-D layer's 512 x 480
// places, 104 rows down (the backdrop fills the window without that move).
struct Shot {
    std::vector<uint8_t> rgba;
    uint32_t             at(int x, int y) const { return window(x * 800 / 512, (y + 104) * 600 / 480); }
    uint32_t             window(int x, int y) const
    {
        const uint8_t* p = &rgba[(size_t(y) * 800 + size_t(x)) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

bool near(uint32_t got, uint32_t want)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(got >> 8 * c & 0xFF) - int(want >> 8 * c & 0xFF)) > 8)
            return false;
    return true;
}

uint32_t rgbOf15(uint16_t c)
{
    auto ch = [](uint32_t v) { return v << 3 | v >> 2; };
    return ch(c & 31) << 16 | ch(c >> 5 & 31) << 8 | ch(c >> 10 & 31);
}

class MenuScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        exe = programCopy(bin.path());
        ASSERT_FALSE(exe.empty()) << "the program is not built";
        gameFolderWrite(game.path());
        ini = bin.write("settings.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n");
    }
    std::string log() const { return readFile(bin.file("OpenVastrel.log")); }
    // The window at a frame of a run with these keys, the run having logged no
    // refusal of the menus' toolkit or 2-D layer; empty when the run failed.
    Shot shotAt(const std::string& keys, int frame)
    {
        const std::string shot = game.file("shot.bmp");
        ProcessRun        r    = runProgram(exe, game.path(),
                                            {"VSL_CONFIG=" + ini, keys, "VSL_QUIT_FRAMES=" + std::to_string(frame + 2),
                                             "VSL_SHOT=" + shot, "VSL_SHOT_FRAME=" + std::to_string(frame), "VSL_GPU"},
                                            {}, nullptr, 110000);
        EXPECT_EQ(r.code, 0) << r.output;
        const std::string text = log();
        for (const char* refused : {"GUIMAIN: ", "GUISFILE: ", "GUITOGGL: ", "QPRIM: "})
            EXPECT_EQ(text.find(refused), std::string::npos) << text;
        Shot s{magickRgba(shot)};
        EXPECT_EQ(s.rgba.size(), size_t(800 * 600 * 4)) << text;
        if (s.rgba.size() != size_t(800 * 600 * 4))
            s.rgba.clear();
        return s;
    }
    TempDir     bin, game;
    std::string exe, ini;
};

// A screenshot of the main menu: its banner's frame and rule, the sprite
// frames its markup line places, the animated badge, the toggle with its
// choice and focused sprite, the right-aligned note and the label whose
// animation ran once, each where its screen file puts it.
TEST_F(MenuScreens, TheMainMenusBannerDrawsEveryKindOfElement)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    if (!haveMagick())
        GTEST_SKIP() << "needs ImageMagick to read the screenshot";
    std::string shot = game.file("shot.bmp");
    ProcessRun  r    = runProgram(exe, game.path(),
                                  {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=32", "VSL_SHOT=" + shot, "VSL_SHOT_FRAME=30",
                                   "VSL_GPU"});
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string text = log();
    ASSERT_NE(text.find("driver: VSL_QUIT_FRAMES reached after 32 frames\n"), std::string::npos) << text;
    for (const char* refused : {"GUIMAIN: ", "GUISFILE: ", "GUITOGGL: ", "No type handler"})
        EXPECT_EQ(text.find(refused), std::string::npos) << text;
    std::vector<uint8_t> rgba = magickRgba(shot);
    ASSERT_EQ(rgba.size(), size_t(800 * 600 * 4)) << text;

    const Shot shotRead{rgba};
    auto       pixel = [&](int x, int y) { return shotRead.at(x, y); };
    // Some place of the box [x0, x1) x [y0, y1) shows the colour.
    auto shows = [&](int x0, int y0, int x1, int y1, uint32_t want) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (near(pixel(x, y), want))
                    return true;
        return false;
    };
    // The font's glyphs, scaled onto the window, show light grey to white.
    auto lit = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = pixel(x, y);
                if ((c >> 16) >= 0xA0 && (c >> 8 & 0xFF) >= 0xA0 && (c & 0xFF) >= 0xA0)
                    return true;
            }
        return false;
    };
    const ScreenDecorPlaces p = screenDecorPlaces();
    // the frame's four sides and its inner outline, the rule along its row
    EXPECT_TRUE(shows(p.frame[0] + 20, p.frame[1] - 1, p.frame[0] + 30, p.frame[1] + 2, p.frameRgb)) << "top";
    EXPECT_TRUE(shows(p.frame[0] + 20, p.frame[3] - 2, p.frame[0] + 30, p.frame[3] + 1, p.frameRgb)) << "bottom";
    EXPECT_TRUE(shows(p.frame[0] - 1, p.frame[1] + 20, p.frame[0] + 2, p.frame[1] + 30, p.frameRgb)) << "left";
    EXPECT_TRUE(shows(p.frame[2] - 2, p.frame[1] + 20, p.frame[2] + 1, p.frame[1] + 30, p.frameRgb)) << "right";
    EXPECT_FALSE(shows(p.frame[0] + 4, p.frame[1] + 30, p.frame[0] + 8, p.frame[1] + 40, p.frameRgb)) << "inside";
    EXPECT_TRUE(shows(p.rule[0] + 100, p.rule[1] - 1, p.rule[0] + 110, p.rule[1] + 2, p.ruleRgb)) << "rule";
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(near(pixel(p.markup[k][0] + 8, p.markup[k][1] + 4), kScreenDecorFrames[k])) << "markup frame " << k;
    const uint32_t badge = pixel(p.badge[0] + 8, p.badge[1] + 4);
    bool           frame = false;
    for (uint32_t c : kScreenDecorFrames)
        frame = frame || near(badge, c);
    EXPECT_TRUE(frame) << std::hex << badge;
    // the toggle's label and its first choice; its focused sprite pulses in
    // the highlight's warm grey
    EXPECT_TRUE(lit(p.toggleLabel[0], p.toggleLabel[1], p.toggleLabel[0] + 30, p.toggleLabel[1] + 8));
    EXPECT_TRUE(lit(p.toggleChoice[0], p.toggleChoice[1], p.toggleChoice[0] + 12, p.toggleChoice[1] + 8));
    EXPECT_FALSE(lit(p.toggleChoice[0] + 13, p.toggleChoice[1], p.toggleFocused[0], p.toggleChoice[1] + 8));
    const uint32_t focused = pixel(p.toggleFocused[0] + 8, p.toggleFocused[1] + 4);
    const int      fr = int(focused >> 16), fg = int(focused >> 8 & 0xFF), fb = int(focused & 0xFF);
    EXPECT_TRUE(std::abs(fr - fg) <= 8 && fb <= fr && !near(focused, pixel(p.toggleFocused[0] + 20, p.toggleFocused[1] + 4)))
        << std::hex << focused;
    // "Bonus" right-aligned: five glyphs at 7 pixels each end at the box's right edge
    EXPECT_TRUE(lit(p.note[2] - 35, p.note[1], p.note[2], p.note[1] + 8));
    EXPECT_FALSE(lit(p.note[0], p.note[1], p.note[2] - 36, p.note[1] + 18));
    EXPECT_TRUE(near(pixel(p.ride[0] + 2, p.ride[1] + 1), kScreenDecorFrames[1])) << std::hex << pixel(p.ride[0] + 2, p.ride[1] + 1);
}
// Up twice to the options and in; out again.
const char kToTheOptionsAndBack[] = "VSL_KEYS=f6:up,f20:up,f34:enter,f84:esc";

// The options screen names a backdrop of its own in its header, and its row
// bars are sprites the menu tints.
TEST_F(MenuScreens, TheOptionsScreenShowsTheBackdropItsHeaderNames)
{
    if (!getenv("DISPLAY") || !haveMagick())
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb) and ImageMagick";
    const Shot s = shotAt(kToTheOptionsAndBack, 80);
    if (s.rgba.empty())
        return;
    EXPECT_TRUE(near(s.window(50, 50), rgbOf15(kScreenDecorBands[0]))) << std::hex << s.window(50, 50);
    EXPECT_TRUE(near(s.window(600, 400), rgbOf15(kScreenDecorBands[3]))) << std::hex << s.window(600, 400);
    // the first row's bar: its sprite, tinted by the menu, over the backdrop
    const uint32_t bar = s.at(60, 200 + 6);
    EXPECT_FALSE(near(bar, rgbOf15(kScreenDecorBands[2]))) << std::hex << bar;
    EXPECT_LE(std::abs(int(bar >> 16) - int(bar & 0xFF)), 8) << std::hex << bar;  // grey, as the bar
}

// Back on the main menu from the options, its own backdrop and banner are
// drawn again.
TEST_F(MenuScreens, TheMainMenusBackdropAndBannerComeBackAfterTheOptions)
{
    if (!getenv("DISPLAY") || !haveMagick())
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb) and ImageMagick";
    const Shot s = shotAt(kToTheOptionsAndBack, 140);
    if (s.rgba.empty())
        return;
    EXPECT_TRUE(near(s.window(50, 50), 0xFF0000)) << std::hex << s.window(50, 50);
    const ScreenDecorPlaces p = screenDecorPlaces();
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(near(s.at(p.markup[k][0] + 8, p.markup[k][1] + 4), kScreenDecorFrames[k])) << k;
}
}  // namespace
