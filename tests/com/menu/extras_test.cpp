/*
 * Plays the extras menu as a user would, from the hub to the movie list, the high-score pages and
 * the information pages and back. The fixture builds small screens, pictures and string sets whose
 * texts carry their own string numbers, so an expected text shows which string was looked up.
 * Tests post input messages and then run frames until gFrontendStep is null, because transitions
 * and slides are spread over frames. Movies go to a recorder in place of the player, and sounds
 * are logged. The length conversion at the end needs none of this and is tested alone.
 */
#include "com/menu/extras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/QgeMods/qasset.h"
#include "com/action/comdata.h"
#include "com/menu/frontend.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "com/qge/LmIF/lmifqres.h"
#include "support/guimode.h"
#include "support/menusound.h"
#include "support/primart.h"
#include "support/qalwriter.h"
#include "support/screenwriter.h"

#include "com/menu/menutables.inc"

namespace {
// What the player was asked to show, copied at the moment of the call; menusUp records whether the
// menus were still running then.
struct Played {
    std::string file;
    uint32_t    width, height, frames, rate;
    bool        menusUp;
};
// Global because the player hook is a plain function pointer and has no place for the fixture;
// SetUp empties it.
std::vector<Played> gPlayed;

// Returns at once, so a movie takes no time and the steps after it follow directly.
void fakePlay(const ExtrasMovieDesc* m)
{
    gPlayed.push_back({m->file, m->width, m->height, m->frames, m->rate, gGuiModeReady != 0});
}

// An 8 by 8 picture: its 64 pixels all hold index 1, which is the given colour in the palette.
std::string solid(uint16_t colour)
{
    PrimArtImage img;
    img.frames.push_back({8, 8, 0, 0, std::vector<uint8_t>(64, 1)});
    img.palettes.push_back({0, colour});
    return primArtImage(img);
}

// Screen 0xA00D with the hub's rows, the movie list and the pages' elements,
// its backdrop group 0xA011 with picture 8, the level pictures in 0xE00A, the
// main menu's screen for the way out; the language sets (level 0's name
// "Dune - Quarry", level 1's "Plain") and the high-score and information sets.
class Extras : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenFile f;
        auto add = [&](uint16_t n, int16_t x = 0, int16_t y = 0) {
            ScreenElement e;
            e.id = menuId(kExtrasScreen, n), e.font = kGuiTestFont, e.x = x, e.y = y;
            f.elements.push_back(e);
        };
        // The title list sits at (0, 80), the others in a column 20 apart, from y 60 for element 3
        // to y 300 for 0x0F.
        for (uint16_t n = 0x03; n <= 0x0F; ++n)
            add(n, n == kExtrasTitleList ? 0 : 20, int16_t(n == kExtrasTitleList ? 80 : 20 * n));
        for (uint16_t n = kExtrasInfoLine0; n < kExtrasInfoLine0 + 4; ++n)
            add(n, 10, int16_t(200 + 20 * (n - kExtrasInfoLine0)));
        // Lays the elements out in columns of eight: the first is at (10, 150), the eighth at (10,
        // 290) and the ninth starts the next column at (110, 150).
        for (uint16_t n = kExtrasHiLabel0; n <= kExtrasHeadValue; ++n)
            add(n, int16_t(10 + 100 * ((n - kExtrasHiLabel0) / 8)), int16_t(150 + 20 * ((n - kExtrasHiLabel0) % 8)));
        ScreenFile menu;
        for (uint16_t n : {1, 2, 3, 4, 5, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}) {
            ScreenElement e;
            e.id = menuId(kMainMenuScreen, n), e.font = kGuiTestFont;
            menu.elements.push_back(e);
        }
        std::vector<std::pair<uint32_t, std::string>> pictures;
        for (uint16_t id : kExtrasPictures)
            pictures.push_back({id, solid(primArt15(id & 31, 3, 9))});
        ASSERT_TRUE(gui.start({{kExtrasScreen, screenFile(f)},
                               {0xE00D, primArtGroup({})},
                               {0xE011, primArtGroup({{8, solid(primArt15(0, 31, 0))}})},
                               {0xE00A, primArtGroup(pictures)},
                               {kMainMenuScreen, screenFile(menu)},
                               {0xE005, primArtGroup({})},
                               {0xE007, primArtGroup({{1, solid(primArt15(0, 0, 31))}})}}));
        QalLibrary lib;
        // Each text names its own index, so "S48" on a page proves that string 48 was fetched.
        std::vector<std::string> texts(700);
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = "S" + std::to_string(i);
        // Set after the numbering loop, which would overwrite them. One name has a dash and one
        // has none, for the splitting into two header lines.
        texts[size_t(kMenuTable_levelNames[0][0])] = "Dune - Quarry";
        texts[size_t(kMenuTable_levelNames[0][1])] = "Plain";
        // The first set is numbered from 4096 and ends at 4253, the last label the high-score page
        // uses; the second starts at 8192.
        std::vector<std::string> hi(4254 - 4096), info(704);
        for (size_t i = 0; i < hi.size(); ++i)
            hi[i] = "H" + std::to_string(4096 + i);
        for (size_t i = 0; i < info.size(); ++i)
            info[i] = "I" + std::to_string(8192 + i);
        lib.groups.push_back({kFrontendMacroAsset, {qalPlain(stringSetBytes(0, texts))}});
        lib.groups.push_back({kExtrasHiStrings, {qalPlain(stringSetBytes(4096, hi))}});
        lib.groups.push_back({kExtrasInfoStrings, {qalPlain(stringSetBytes(8192, info))}});
        // The library has to be on disk before it is opened, and open before the language is set
        // from it.
        gui.eng.engine.game->write("Lang.QAL", qalBuild(lib));
        gQresMiscLib = qassetOpenLibrary("Lang.QAL");
        ASSERT_TRUE(gQresMiscLib && frontendAllocMacros() == 0 && frontendSetLanguage(0) == 0);
        comdataInit();
        gFrontendStep    = nullptr;
        // Kept before the hook is replaced, so that TearDown can put the real player back.
        realPlay         = gExtrasMoviePlay;
        gExtrasMoviePlay = fakePlay;
        gPlayed.clear();
    }
    void TearDown() override { gExtrasMoviePlay = realPlay; }
    void open()
    {
        extrasMenuInit();
        ASSERT_TRUE(untilIdle());
        ASSERT_EQ(gGuiScreen.hook, extrasMenuHook);
        // Drops the sounds of the opening, so a test sees only those it causes.
        sounds.events.clear(), sounds.heard.clear();
    }
    // The first frame runs unconditionally, which gives a message just posted the chance to set a
    // step. After that it runs up to most further frames and reports whether the step has ended,
    // so a transition that hangs fails the test instead of blocking it.
    bool untilIdle(int most = 300)
    {
        gui.frame();
        for (int i = 0; gFrontendStep && i < most; ++i)
            gui.frame();
        return !gFrontendStep;
    }
    int32_t post(uint32_t message) { return guiBroadcast(message, nullptr, 0, 0); }
    // Has to start from the hub. It moves down until the row is reached, so row must be one that
    // down arrives at, otherwise the loop does not end. It returns after the page is fully open,
    // or after a movie has run and the hub is back.
    void    openRow(int row)
    {
        while (gExtrasRow != row)
            post(kGuiMsgDown);
        post(kGuiMsgAccept);
        ASSERT_TRUE(untilIdle());
        sounds.events.clear(), sounds.heard.clear();
    }
    GuiElement* el(uint16_t n) { return guiFindById(menuId(kExtrasScreen, n)); }
    std::string text(uint16_t n) { return guiTestText(el(n)); }

    GuiTestMode  gui;
    MenuSoundLog sounds;
    void (*realPlay)(const ExtrasMovieDesc*) = nullptr;
};

TEST_F(Extras, WithNoMovieUnlockedOnlyTheIntroIsListedAndUpAndDownDoNothing)
{
    open();
    openRow(2);
    ASSERT_EQ(gGuiScreen.hook, extrasHook);
    ASSERT_EQ(gExtrasCount, 1);
    EXPECT_STREQ(gExtrasTitlesGroup[0]->file, "bin\\movie\\Intro.str");
    EXPECT_EQ(gExtrasTitlesGroup[0]->frames, 1575u);
    EXPECT_EQ(gExtrasSlide[0], 460);
    post(kGuiMsgDown);
    post(kGuiMsgUp);
    EXPECT_EQ(gExtrasSel, 0);
    EXPECT_TRUE(sounds.events.empty());
    post(kGuiMsgBack);
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(gGuiScreen.hook, extrasMenuHook);
    EXPECT_TRUE(gPlayed.empty()) << "back plays nothing";
    // The hub comes back on the row it was left from.
    EXPECT_EQ(gExtrasRow, 2);
}

TEST_F(Extras, AfterAMovieTheListReopensOnTheSameEntry)
{
    // The lowest flag bit unlocks a movie: riders 1 and 11 add entries 2 and 3 of the movie table
    // behind the intro, which makes three titles.
    vslSaveOptions.riders[1].flags  = 1;
    vslSaveOptions.riders[11].flags = 1;
    vslSaveOptions.riders[0].flags  = 2;  // another bit: not unlocked
    vslSaveOptions.musicVolume = 4, vslSaveOptions.effectsVolume = 9;
    open();
    openRow(2);
    ASSERT_EQ(gExtrasCount, 3);
    EXPECT_EQ(gExtrasTitlesGroup[1], &kExtrasMovies[2]);
    EXPECT_EQ(gExtrasTitlesGroup[2], &kExtrasMovies[3]);
    post(kGuiMsgDown);
    post(kGuiMsgDown);
    post(kGuiMsgDown);  // no wrap at the end
    EXPECT_EQ(gExtrasSel, 2);
    // Moves from entry 2 back to 1, so the movie played below has to be kExtrasMovies[2].
    post(kGuiMsgUp);
    post(kGuiMsgStart);
    EXPECT_EQ(gFrontendStep, nullptr) << "start is not accept in the list";
    post(kGuiMsgAccept);
    // Waits for the movie and not for an idle menu, so the state at the call can be checked before
    // the list is rebuilt.
    for (int i = 0; i < 400 && gPlayed.empty(); ++i)
        gui.frame();
    ASSERT_EQ(gPlayed.size(), 1u);
    EXPECT_EQ(gPlayed[0].file, kExtrasMovies[2].file);
    EXPECT_EQ(gPlayed[0].width, 320u);
    EXPECT_EQ(gPlayed[0].height, 240u);
    EXPECT_EQ(gPlayed[0].frames, kExtrasMovies[2].frames);
    EXPECT_EQ(gPlayed[0].rate, 24u);
    EXPECT_FALSE(gPlayed[0].menusUp) << "the menus are shut down around the movie";
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(gGuiScreen.hook, extrasHook);
    EXPECT_EQ(gExtrasSel, 1);
    EXPECT_TRUE(guiIsVisible(el(kExtrasTitleList)));
    // the menu state off and on around it, then the saved volumes
    std::vector<std::pair<int, int32_t>> around;
    // Keeps two kinds of event and picks the field that matters in each: a for the menu state, b
    // for a volume.
    for (const auto& h : sounds.heard)
        if (h.type == 1000 || h.type == kMenuSoundVolume)
            around.push_back({h.type, h.type == 1000 ? int32_t(h.a) : h.b});
    // Saved volumes are scaled by seven, music first: 4 gives 28 and 9 gives 63.
    EXPECT_EQ(around, (std::vector<std::pair<int, int32_t>>{{1000, 0}, {1000, 1}, {1002, 28}, {1002, 63}}));
}

TEST_F(Extras, AfterTheCreditsTheHubShowsTheCreditsRow)
{
    open();
    // The credits are a row of their own without a list, so this wait covers the movie and the
    // return to the hub.
    openRow(3);
    ASSERT_EQ(gPlayed.size(), 1u);
    EXPECT_EQ(gPlayed[0].file, "bin\\movie\\credits.str");
    EXPECT_EQ(gPlayed[0].frames, 3349u);
    EXPECT_EQ(gGuiScreen.hook, extrasMenuHook);
    EXPECT_EQ(gExtrasRow, 3);
    EXPECT_EQ(guiGetTextStyle(el(0x0F)), 1);
    EXPECT_EQ(guiGetTextStyle(el(0x09)), 0);
    EXPECT_EQ(el(0x0E)->tintAmount, 255);
    post(kGuiMsgBack);
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(gGuiScreen.hook, mainMenuHook);
}

TEST_F(Extras, HighScorePagesShowTheirRecordsAndBrowsingKeepsTheLastLevel)
{
    // Equal values everywhere make every comparison a tie until the lines below raise single
    // entries.
    for (int l = 0; l < kComdataLevels; ++l)
        for (HighScoreEntry& e : vslSaveRecords.levels[l])
            e.value = 100;
    // Entries from 16 on hold one record per category, so entry 18 belongs to category 2.
    vslSaveRecords.levels[0][16].value = 500;  // category 0 best on level 0
    vslSaveRecords.levels[0][18].value = 254;  // category 2: a length
    vslSaveRecords.levels[0][18].rider = 3;
    // Fills the field without a terminator; the page still has to stop after thirteen letters.
    std::memcpy(vslSaveRecords.levels[0][18].name, "ABCDEFGHIJKLM", 13);  // no end in the field
    vslSaveRecords.levels[0][0].value = 7777;
    open();
    openRow(1);
    ASSERT_EQ(gGuiScreen.hook, hiscoreHook);
    EXPECT_EQ(gSelLevelSetting, 0);
    EXPECT_EQ(text(kExtrasHeader1), "Dune");
    EXPECT_EQ(text(kExtrasHeader2), "Quarry");
    EXPECT_EQ(text(kExtrasHiLabel0), "H4246");
    EXPECT_EQ(text(kExtrasHiLabel0 + 7), "H4253");
    EXPECT_EQ(text(kExtrasHiValue0), "     500");
    // 254 centimetres come to 100 inches, which is 8 feet 4.
    EXPECT_EQ(text(kExtrasHiValue0 + 2), "   8`  4~");
    EXPECT_EQ(text(kExtrasHiName0 + 2), "ABCDEFGHIJKLM");
    EXPECT_EQ(text(kExtrasHiRider0 + 2), "S225");
    EXPECT_EQ(text(kExtrasHeadValue), "7777");
    EXPECT_EQ(el(kExtrasHeadValue)->textFlags, 0x84);
    EXPECT_EQ(guiGetTextStyle(el(kExtrasHeadValue)), 3) << "the best headline";
    EXPECT_EQ(guiGetTextStyle(el(kExtrasHiValue0)), 10) << "the best of all levels";
    EXPECT_EQ(guiGetTextStyle(el(kExtrasHiValue0 + 1)), 2) << "a tie is not better";
    EXPECT_EQ(guiGetTextStyle(el(kExtrasHiValue0 + 2)), 10);
    // The second argument carries the category in its upper 16 bits. Level 0 holds 254 there
    // against 100 on the other levels, so level 1 is not the best.
    EXPECT_TRUE(isBestScore(0, 2u << 16));
    EXPECT_FALSE(isBestScore(1, 2u << 16));

    post(kGuiMsgRight);
    EXPECT_EQ(gSelLevelSetting, 1);
    gui.frame();
    EXPECT_EQ(text(kExtrasHeader1), "Dune") << "rebuilt two frames later";
    gui.frame();
    EXPECT_EQ(text(kExtrasHeader1), "Plain");
    EXPECT_EQ(text(kExtrasHeader2), "") << "a name without a dash";
    // From level 1, the first step left goes to 0 and the second wraps to 11, the last level.
    post(kGuiMsgLeft);
    post(kGuiMsgLeft);
    EXPECT_EQ(gSelLevelSetting, 11) << "wraps";
    gui.frame();
    gui.frame();
    EXPECT_EQ(text(kExtrasHeader1), "S" + std::to_string(kMenuTable_levelNames[0][11]));
    // One step right and two left, and nothing else, since openRow emptied the log.
    EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundMove, kMenuSoundMove, kMenuSoundMove}));
    post(kGuiMsgBack);
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(gGuiScreen.hook, extrasMenuHook);
    EXPECT_EQ(gSelLevelSetting, 11) << "the last level shown";
    EXPECT_FALSE(guiIsVisible(el(kExtrasHiValue0)));
    EXPECT_EQ(gExtrasRow, 1);
}

// The high-score rows slide in by a sixth of what is left to 500, up to 470,
// each starting in the frame the row above passes 290.
TEST_F(Extras, HighScoreRowsSlideInOneAfterAnother)
{
    open();
    while (gExtrasRow != 1)
        post(kGuiMsgDown);
    post(kGuiMsgAccept);
    // openRow would wait until the rows are in. This loop stops as soon as the page takes over,
    // while the rows are still at their starting places.
    for (int i = 0; i < 300 && gGuiScreen.hook != hiscoreHook; ++i)
        gui.frame();
    ASSERT_EQ(gGuiScreen.hook, hiscoreHook);
    // Row 0 is the headline and rows 1 to 8 are the labels below it, nine in all.
    const auto rowX = [&](int r) {
        int16_t x, y;
        guiGetPos(el(r == 0 ? kExtrasHeadName : uint16_t(kExtrasHiLabel0 + r - 1)), &x, &y);
        return int32_t(x);
    };
    constexpr int kRows = 9;
    int32_t       start[kRows];
    for (int r = 0; r < kRows; ++r)
        start[r] = rowX(r);  // all 470 out
    // For each row, the distance covered since the start, one value per frame.
    std::vector<std::vector<int32_t>> slid(kRows);
    for (int i = 0; i < 200 && gFrontendStep; ++i) {
        gui.frame();
        for (int r = 0; r < kRows; ++r)
            slid[r].push_back(start[r] - rowX(r));
    }
    ASSERT_FALSE(gFrontendStep) << "all rows in";
    // Whole-number steps: 500 / 6 gives 83, then 417 / 6 adds 69 for 152, and so on until 35 / 6
    // adds 5 to 465 and reaches 470 in the sixteenth frame.
    const std::vector<int32_t> kIn = {83, 152, 210, 258, 298, 331, 359, 382, 401, 417, 430, 441, 450, 458, 465, 470};
    for (int r = 0; r < kRows; ++r) {
        // The index of the first frame in which the row has moved, or the number of frames if it
        // never did.
        const size_t first = size_t(std::find_if(slid[r].begin(), slid[r].end(), [](int32_t v) { return v != 0; }) -
                                    slid[r].begin());
        // The fifth value above, 298, is the first past 290, so each row starts four frames after
        // the one above it.
        EXPECT_EQ(first, size_t(4 * r)) << "row " << r << " starts as the row above reaches 298";
        const std::vector<int32_t> got(slid[r].begin() + long(std::min(first, slid[r].size())), slid[r].end());
        // Guards the copy below, which takes as many values as kIn has.
        ASSERT_GE(got.size(), kIn.size()) << r;
        EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + long(kIn.size())), kIn) << "row " << r;
    }
    // The ninth row starts at frame 32 and needs 16 more, so the slide ends after 48 frames, with
    // none to spare.
    EXPECT_EQ(slid[0].size(), size_t(4 * (kRows - 1) + kIn.size()));
}

TEST_F(Extras, InformationPagesJoinTheirLinesAndTurnWithTheCursor)
{
    open();
    openRow(0);
    ASSERT_EQ(gGuiScreen.hook, infoHook);
    EXPECT_EQ(text(kExtrasPageTitle), "S48");
    // The table has three rows per level, one per page, and a row gives the first string of each
    // line; a line joins that string and the next two with spaces.
    const uint16_t g = kExtrasInfoLines[0][1];
    EXPECT_EQ(text(kExtrasInfoLine0 + 1),
              "I" + std::to_string(g) + " I" + std::to_string(g + 1) + " I" + std::to_string(g + 2));
    // Both cursors start at 0, so one step back in each direction wraps the page to 2 and the
    // level to 5.
    post(kGuiMsgUp);
    post(kGuiMsgLeft);
    // The texts are rebuilt two frames after a move, as on the high-score pages.
    gui.frame();
    gui.frame();
    EXPECT_EQ(gExtrasPage, 2);
    EXPECT_EQ(gExtrasLevel, 5) << "six career levels";
    EXPECT_EQ(text(kExtrasPageTitle), "S50");
    // Row 17, the last page of the last level.
    const uint16_t h = kExtrasInfoLines[5 * 3 + 2][3];
    EXPECT_EQ(text(kExtrasInfoLine0 + 3),
              "I" + std::to_string(h) + " I" + std::to_string(h + 1) + " I" + std::to_string(h + 2));
    EXPECT_EQ(gSelLevelSetting, 0) << "the information pages leave the high-score level alone";
    post(kGuiMsgBack);
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(gGuiScreen.hook, extrasMenuHook);
}

// Inches are rounded by adding a half and cutting, then split by twelve: 30 cm is 11.8 inches,
// becomes 12 and shows as 1 foot 0. The value 4000000000 does not fit a signed 32-bit number, so
// it checks that the length is treated as unsigned.
TEST(ExtrasLength, CentimetresAreShownAsFeetAndInches)
{
    struct Case {
        uint32_t value;
        long     feet, inches;
    };
    // 254 cm is 100.5 after the half: truncated to 100 inches; 1 cm rounds to 0
    for (const Case& c : {Case{254, 8, 4}, Case{0, 0, 0}, Case{1, 0, 0}, Case{2, 0, 1}, Case{30, 1, 0},
                          Case{4000000000u, 131233592, 10}}) {
        // Starts from values no case expects, so an output left unwritten is noticed even where 0
        // is right.
        long feet = -1, inches = -1;
        extrasLength(c.value, &feet, &inches);
        EXPECT_EQ(feet, c.feet) << c.value;
        EXPECT_EQ(inches, c.inches) << c.value;
    }
}
}  // namespace
