// Games in the synthetic game folder, inside the application on the render
// driver and driven by key scripts: a timed ride running out into the end
// menu, with the menu's title and its pulsing row where the window shows
// them; a two-player game through the multiplayer screens, each pad keyed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>
#include <string>

#include "Qge/Com/QglTw/qtwapp.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/menu/frontend.h"
#include "com/qge/LmIF/lmapp.h"
#include "pacing/vslpacing.h"
#include "platform/vsltime.h"
#include "support/bitmapfont.h"
#include "support/levelgpu.h"

namespace {
bool grey(uint32_t c) { return (c >> 16) == ((c >> 8) & 0xFF) && (c >> 16) == (c & 0xFF); }

class ResultsGpu : public LevelGpuTest {
protected:
    void start(const char* script, int32_t players = 1)
    {
        ASSERT_NO_FATAL_FAILURE(setKeys(script));
        // a bare floor under the screens' texts
        GameFolderParts plain;
        plain.plainLevels = true;
        ASSERT_NO_FATAL_FAILURE(openLevel(players, plain));
    }

    // A key pressed on the next frame alone, by a script of its own.
    void key(const char* name)
    {
        ASSERT_NO_FATAL_FAILURE(setKeys("f" + std::to_string(vslPacingShownFrames() + 1) + ":" + name));
        ASSERT_NO_FATAL_FAILURE(tick());
        ASSERT_NO_FATAL_FAILURE(tick());
    }
    // Past a screen's menu delay.
    void settle()
    {
        for (int i = 0; i < 16; i++)
            ASSERT_NO_FATAL_FAILURE(tick());
    }
    // Ticks until the screen is open; false after n.
    bool until(int32_t screen, int n = 600)
    {
        for (int i = 0; i < n && gOvlState.open != screen; i++)
            tick();
        return gOvlState.open == screen;
    }
};

TEST_F(ResultsGpu, TimedRideEndsInTheEndMenu)
{
    gGameRideSeconds = 2;
    // the mode intro, then the level's goal list, each confirmed
    ASSERT_NO_FATAL_FAILURE(start("f40:enter,f70:enter"));
    ASSERT_EQ(gOvlState.open, 12);
    int ticks = 0;
    while (gOvlState.open != 10 && ticks++ < 600 && gQsystemMode == kQsystemAction)
        ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_EQ(gOvlState.open, 10) << "after " << ticks << " ticks";
    EXPECT_EQ(gGameRunType, 6);
    EXPECT_EQ(gActionMode, kActionOverlay);
    // the rows come after the menu's delay; the first one pulses
    for (int i = 0; i < 20; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    const uint32_t a = shoot();
    for (int i = 0; i < 7; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    const uint32_t b = shoot();
    // the title reads as its text in 0xF0F0F0, letter by letter, from
    // y 60 centred on 319
    const char* title = ovlString(4271);
    const int   x     = 319 - qoverTextWidth(title, ovlFont(kOvlFontSmall)) / 2;
    EXPECT_EQ(bitmapFontMisread(" " + std::string(title) + " ",
                                [&](int tx, int ty) {
                                    return bitmapFontInk(shotPixel(a, x - kBitmapFontAdvance + tx, 60 + ty), 0xF0F0F0);
                                }),
              "")
        << "the title " << title;
    // the first row, from y 420 - 29 x rows, in a grey that pulses
    const int   top = 420 - 29 * gOvlState.menuCount;
    const char* row = ovlString(gOvlState.menu[0].string);
    int         lx, ly;
    ASSERT_TRUE(bitmapFontFullTexel(row[0], &lx, &ly)) << row;
    const int      rx = 319 - qoverTextWidth(row, ovlFont(kOvlFontSmall)) / 2 + lx;
    const uint32_t p = shotPixel(a, rx, top + ly), q = shotPixel(b, rx, top + ly);
    ASSERT_NE(p, ~0u);
    EXPECT_TRUE(grey(p) && grey(q)) << std::hex << p << " " << q;
    EXPECT_NE(p, q) << "the current row pulses";
    // the second row keeps the item colour
    const char* second = ovlString(gOvlState.menu[1].string);
    ASSERT_TRUE(bitmapFontFullTexel(second[0], &lx, &ly)) << second;
    const int sx = 319 - qoverTextWidth(second, ovlFont(kOvlFontSmall)) / 2 + lx;
    EXPECT_EQ(shotPixel(a, sx, top + 29 + ly), shotPixel(b, sx, top + 29 + ly));
}

// By the engine's two key maps pad 0 takes Enter (its 0x20000 confirm) and
// the down arrow, pad 1 V (its 0x80 confirm) and K (down).
TEST_F(ResultsGpu, TwoPlayersThroughTheMultiplayerScreens)
{
    gGameRideSeconds = 2;
    gOvlSavedSubMode = 2;  // mode 1 rides for the setting's seconds
    ASSERT_NO_FATAL_FAILURE(start("f99999:esc", 2));
    ASSERT_EQ(gOvlState.open, 22);
    // the letter game: its word entered, then left from the first rider's card
    ASSERT_NO_FATAL_FAILURE(key("k"));
    EXPECT_EQ(gOvlScreens[22]->current, 1);
    ASSERT_NO_FATAL_FAILURE(key("down"));
    EXPECT_EQ(gOvlScreens[22]->current, 2);
    ASSERT_NO_FATAL_FAILURE(key("enter"));
    ASSERT_EQ(gOvlState.open, 12);
    EXPECT_EQ(gGameMode, 3);
    EXPECT_EQ(gGameSubMode, 2);
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(key("v"));  // either player
    ASSERT_EQ(gOvlState.open, 23);
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(key("enter"));
    EXPECT_STREQ(gGameHorseWord, "VSL");
    ASSERT_EQ(gOvlState.open, 24);
    EXPECT_EQ(gOvlScreens[24]->items, 2) << "the setter's card";
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(key("down"));
    ASSERT_NO_FATAL_FAILURE(key("enter"));
    ASSERT_EQ(gOvlState.open, 7);
    ASSERT_NO_FATAL_FAILURE(key("down"));
    ASSERT_NO_FATAL_FAILURE(key("enter"));
    ASSERT_EQ(gOvlState.open, 22) << "back to the mode select";
    // a timed game: each rider's card, run and results, then the end menu
    ASSERT_NO_FATAL_FAILURE(key("enter"));
    ASSERT_EQ(gOvlState.open, 12);
    EXPECT_EQ(gGameMode, 1);
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(key("enter"));
    for (int player = 0; player < 2; player++) {
        ASSERT_EQ(gOvlState.open, 24) << player;
        EXPECT_EQ(gCurrentPlayer, player);
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(key(player ? "enter" : "v"));  // the other pad's confirm is not heard
        ASSERT_EQ(gOvlState.open, 24);
        ASSERT_NO_FATAL_FAILURE(key(player ? "v" : "enter"));
        ASSERT_EQ(gOvlState.open, 0) << "riding";
        ASSERT_TRUE(until(25)) << player;
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(key(player ? "v" : "enter"));
    }
    ASSERT_EQ(gOvlState.open, 10);
    EXPECT_EQ(gGameRunType, 6);
    EXPECT_EQ(gOvlSaving, 1);
}
}  // namespace
