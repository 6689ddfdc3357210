// The main menu of the synthetic game folder on the GPU: the carousel's
// centre entry reads as its word, letter by letter, where the layout puts it.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Qge/QgeMods/qstring.h"
#include "com/menu/gui/gui.h"
#include "com/menu/gui/guiproc.h"
#include "com/menu/mainmenu.h"
#include "com/qge/LmIF/qmemdmm.h"
#include "support/bitmapfont.h"
#include "support/levelgpu.h"

namespace {
class MainMenuGpu : public LevelGpuTest {
protected:
    // The application up to a main menu laid out and at rest, its pulse
    // (16 to 240, which the centre text's amount follows) near the top.
    void open()
    {
        ASSERT_NO_FATAL_FAILURE(engineGpuOpen(f_.game, {}, false));
        ASSERT_TRUE(tickUntil([] { return centre() && textOf(centre()) == "Career"; }, 60));
        ASSERT_TRUE(tickUntil([] { return gGuiPulse >= 208; }, 80));
    }
    static GuiElement* centre() { return guiFindById(uint32_t(kMainMenuScreen) << 16 | kMainMenuCentre); }
    static std::string textOf(GuiElement* e)
    {
        if (!e->text)
            return "";
        const char* t = static_cast<const char*>(qmemdmmLock(e->text));
        std::string s = t ? t : "";
        qmemdmmUnlock(e->text);
        return s;
    }
};

struct Rgb {
    int r, g, b;
};
Rgb pixel(const SDL_Surface* s, int x, int y)
{
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    return {p[0], p[1], p[2]};
}
bool differs(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60; }
}  // namespace

// The centre slot shows entry 0's string at its slot place less 140 rows; in
// the 640 x 480 frame the 2-D layer's pixel (x, y) lands at (1.25 x, y + 104).
// Every glyph's 5 x 7 cell shows the font's letter, and the cells after the
// word are the backdrop.
TEST_F(MainMenuGpu, TheCentreEntryShowsItsWordsLettersWhereTheLayoutPutsThem)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(gTitleSel, 0);
    const std::string word = qstringGet(gMenuEntryStrings[0]);
    ASSERT_EQ(word, "Career");
    GuiElement* e = centre();
    EXPECT_EQ(e->textFlags & (kGuiTextCentreX | kGuiTextCentreY | kGuiTextRight | kGuiTextFixed), 0);
    const GuiPlace place = guiLabelPlace(e, false);
    const int      penX = place.x0 + e->textX, penY = place.y0 + e->textY;
    EXPECT_EQ(penX, gMenuSlotPos[3][0]);
    EXPECT_EQ(penY, gMenuSlotPos[3][1] - 140);

    const uint32_t frame = shoot();
    SDL_Surface*   shot  = levelGpuShot(f_.shots, frame);
    ASSERT_NE(shot, nullptr) << "frame " << frame;
    const auto at = [&](double x, double y) {
        return pixel(shot, int(std::floor(1.25 * (x + 0.5))), int(std::floor(y + 104 + 0.5)));
    };
    const Rgb backdrop = at(penX - 4, penY + 3);
    const std::string wrong =
        bitmapFontMisread(word + "  ", [&](int x, int y) { return differs(at(penX + x, penY + y), backdrop); });
    EXPECT_EQ(wrong, "") << "backdrop " << std::hex << backdrop.r << " " << backdrop.g << " " << backdrop.b;
    SDL_DestroySurface(shot);
}
