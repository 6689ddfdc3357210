/*
 * Runs the main menu on a small made-up screen and checks its carousel, its input, its idle exit
 * and its quit question. SetUp builds the art, loads the string sets and brings the menu to rest
 * after a cold start; the tests then post messages and run frames, reading the menu's globals, the
 * slots and the log of sounds. Input starts a scroll in gFrontendStep or a delayed action in
 * gTitleAction, and both advance only as frames run, so the number of frames between two posts
 * matters.
 */
#include "com/menu/mainmenu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/menu/frontend.h"
#include "com/menu/menuhelp.h"
#include "platform/vslconfig.h"
#include "platform/vslwindow.h"
#include "support/guimode.h"
#include "support/menusound.h"
#include "support/primart.h"
#include "support/screenwriter.h"

namespace {
// What the replaced message box returns: 7 for No and 6 for Yes.
int gBoxAnswer;
int gBoxes;
int answerBox(const char*, const char*, UINT)
{
    ++gBoxes;
    return gBoxAnswer;
}

// Screen 0xA005 with elements 1-5 and the seven carousel slots, the backdrop
// group 0xA007 with its picture 1, and the test string sets.
class MainMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenFile f;
        // The last seven numbers are the carousel slots, 0x0A to 0x10, top to bottom; slot 3,
        // number 0x0D, is the centre.
        for (uint16_t n : {1, 2, 3, 4, 5, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}) {
            ScreenElement e;
            e.id = menuId(kMainMenuScreen, n), e.font = kGuiTestFont;
            f.elements.push_back(e);
        }
        PrimArtImage backdrop;
        backdrop.frames.push_back({8, 8, 0, 0, std::vector<uint8_t>(64, 1)});
        backdrop.palettes.push_back({0, primArt15(0, 31, 0)});
        ASSERT_TRUE(gui.start({{kMainMenuScreen, screenFile(f)},
                               {0xE005, primArtGroup({})},
                               {0xE007, primArtGroup({{1, primArtImage(backdrop)}})}}));
        ASSERT_TRUE(menuTestLanguages(gui));
        // These globals outlive a test, and a flag left set by an exit test would end the next
        // one's loop at once.
        gExitFlag = gExitCode = 0;
        gFrontendStep = nullptr;
        mainMenuInit(0);
        // The layout runs as a frontend step. It has cleared itself after two frames, and only
        // then does the menu take input.
        frames(2);
        ASSERT_EQ(gFrontendStep, nullptr) << "laid out";
    }
    // Takes the box hook away even when a test stopped early on a failed assert.
    void TearDown() override { vslWindowSetMessageBoxHook(nullptr); }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            gui.frame();
    }
    // Sends to the whole screen, as pad input does. 1 means the menu took the message, 0 that it
    // was left to the default handling.
    int32_t post(uint32_t message) { return guiBroadcast(message, nullptr, 0, 0); }
    GuiElement* slot(int i) { return guiFindById(menuId(kMainMenuScreen, uint16_t(0x0A + i))); }
    std::string text(int i) { return guiTestText(slot(i)); }

    GuiTestMode  gui;
    // Built before SetUp runs, so the cold start's sound is already in the log when a test begins.
    MenuSoundLog sounds;
};

TEST_F(MainMenu, ColdStartLaysTheCarouselOutRoundTheSelection)
{
    EXPECT_EQ(gTitleSel, 0);
    struct SlotCase {
        const char* text;
        int16_t     x, y;
        uint8_t     grey;
        int32_t     amount;  // -1: the pulse
    };
    // With six entries and entry 0 selected, slot i shows entry (i + 3) % 6: slot 0 shows 3, slot
    // 2 shows 5, the centre 0, and slot 6 shows 3 again. That is why the first and last texts are
    // the same.
    const SlotCase kSlots[7] = {
        {"L0S41", 290, 219, 32, 4},   {"L0S42", 305, 256, 128, 32}, {"L0S44", 317, 300, 128, 64},
        {"L0S36", 328, 345, 128, -1}, {"L0S37", 325, 390, 128, 64}, {"L0S38", 321, 433, 128, 32},
        {"L0S41", 317, 471, 32, 4},
    };
    for (int i = 0; i < 7; ++i) {
        const SlotCase& c = kSlots[i];
        EXPECT_EQ(text(i), c.text) << "slot " << i;
        int16_t x, y;
        guiGetPos(slot(i), &x, &y);
        EXPECT_EQ(x, c.x) << "slot " << i;
        EXPECT_EQ(y, c.y - 140) << "slot " << i;
        EXPECT_EQ(slot(i)->flags & 0x0400, 0x0400) << "slot " << i;
        EXPECT_EQ(slot(i)->textFlags, 0x0C) << "slot " << i;
        EXPECT_EQ(slot(i)->textStyle, 1) << "slot " << i;
        if (i == 3)
            continue;  // the centre: tinted by the pulse every frame
        EXPECT_EQ(slot(i)->tintAmount, c.amount) << "slot " << i;
        // The same grey in all three bytes: 32 gives 0x202020.
        EXPECT_EQ(slot(i)->tintColour, c.grey | uint32_t(c.grey) << 8 | uint32_t(c.grey) << 16) << "slot " << i;
    }
    EXPECT_EQ(slot(3)->tintColour, 255u | 255u << 8 | 150u << 16);
    EXPECT_EQ(slot(3)->tintAmount, gGuiPulse);
    // the layout hides the autoload texts 2 and 3, nothing else
    auto shown = [](uint16_t n) { return guiIsVisible(guiFindById(menuId(kMainMenuScreen, n))) != 0; };
    EXPECT_EQ(std::vector<bool>({shown(1), shown(2), shown(3), shown(4), shown(5)}),
              (std::vector<bool>{true, false, false, true, true}));
    EXPECT_EQ(sounds.menu(), (std::vector<int>{2009}));

    // the saved volumes, music then effects, then the cold start's own sound
    vslSaveOptions.musicVolume = 9, vslSaveOptions.effectsVolume = 4;
    sounds.heard.clear();
    mainMenuInit(0);
    ASSERT_EQ(sounds.heard.size(), 3u);
    EXPECT_EQ(std::vector<int>({sounds.heard[0].type, int(sounds.heard[0].a), sounds.heard[0].b}),
              (std::vector<int>{1002, 1, 63}));
    EXPECT_EQ(std::vector<int>({sounds.heard[1].type, int(sounds.heard[1].a), sounds.heard[1].b}),
              (std::vector<int>{1002, 0, 28}));
    EXPECT_EQ(sounds.heard[2].type, 2009);
}

TEST_F(MainMenu, UpAtTheFirstEntryScrollsToTheLastInTenFramesOnce)
{
    EXPECT_EQ(post(kGuiMsgUp), 1);
    frames(1);
    int16_t x, y;
    guiGetPos(slot(0), &x, &y);
    // Each frame covers 6 of 60 parts of the way to the next slot, in whole numbers: 15 * 6 / 60
    // gives 1, so x is 291; 37 * 6 / 60 gives 3, so y is 222 - 140 = 82.
    EXPECT_EQ(x, 290 + (305 - 290) * 6 / 60);
    EXPECT_EQ(y, 219 + (256 - 219) * 6 / 60 - 140);
    EXPECT_EQ(slot(2)->tintAmount, 64 + (gGuiPulse - 64) * 6 / 60) << "towards the centre's pulse";
    EXPECT_EQ(post(kGuiMsgUp), 1) << "taken";
    // Starts at 1 for the frame already run. The limit of 100 makes a scroll that never ends a
    // failure and not a hang.
    int n = 1;
    while (gFrontendStep && n < 100)
        frames(1), ++n;
    EXPECT_EQ(n, 10);
    // Up from entry 0 wraps to 5; had the second up counted as well, the selection would be 4.
    EXPECT_EQ(gTitleSel, 5) << "the second up did nothing";
    EXPECT_EQ(text(3), "L0S44");
    EXPECT_EQ(sounds.menu(), (std::vector<int>{2009, 2000}));
    // The second pad may move the selection, although its accept is refused in the next test.
    post(kGuiMsgDown2);
    frames(10);
    EXPECT_EQ(gTitleSel, 0);
}

TEST_F(MainMenu, AcceptOpensTheNextScreenFourFramesLater)
{
    post(kGuiMsgDown);
    frames(10);
    ASSERT_EQ(gTitleSel, 1);
    // Set to 0 so that the 1 expected after the accept must have been written by it.
    gPlayerCount = 0;
    post(kGuiMsgAccept2);
    EXPECT_EQ(gTitleAction, nullptr) << "the second pad's accept is refused";
    post(kGuiMsgAccept);
    EXPECT_EQ(gPlayerCount, 1);
    EXPECT_EQ(gGameModeSel, 1);
    ASSERT_NE(gTitleAction, nullptr);
    for (int i : {0, 1, 2, 4, 5, 6})
        EXPECT_FALSE(guiIsVisible(slot(i))) << i;
    // The pulse no longer drives the centre's tint: the amount is fixed at 128 until the action
    // runs.
    EXPECT_EQ(slot(3)->tintAmount, 128);
    frames(3);
    EXPECT_EQ(slot(3)->tintColour, 255u | 255u << 8 | 150u << 16);
    EXPECT_EQ(slot(3)->tintAmount, 128) << "kept while the action waits";
    post(kGuiMsgUp);
    EXPECT_EQ(gFrontendStep, nullptr) << "input in between is taken and ignored";
    EXPECT_NE(gTitleAction, nullptr);
    frames(1);
    EXPECT_EQ(gTitleAction, nullptr) << "run on the fourth frame";
    // The menu's hook is gone, so the action has already put another screen's hook in place.
    EXPECT_EQ(gGuiScreen.hook == mainMenuHook, false);
    EXPECT_EQ(sounds.menu(), (std::vector<int>{2009, 2000, 2004, 2002}));  // cold, move, refused, accepted
}

TEST_F(MainMenu, IdleExitComesAfterItsFramesAndShouldersDoNotCountAsInput)
{
    frames(1000);
    const uint16_t idle = gTitleIdle;
    EXPECT_GE(idle, 1000);
    // These three are the exceptions; the third shoulder message, posted after them, does set the
    // idle count back.
    for (uint32_t m : {kGuiMsgShoulder1, kGuiMsgShoulder2, kGuiMsgShoulder4})
        post(m);
    EXPECT_EQ(gTitleIdle, idle);
    post(kGuiMsgShoulder3);
    EXPECT_EQ(gTitleIdle, 0);
    gPlayerCount = 1;
    // 1,801 frames to pass 1,800, the action on the fourth frame of its count
    // (the first is the one that set it), five frames of deferred load and
    // six updates of the blank screen.
    int n = 0;
    while (!gExitFlag && n < 3000)
        frames(1), ++n;
    EXPECT_EQ(n, 1801 + 3 + 5 + 6);
    EXPECT_EQ(gExitCode, 0);
    // Was set to 1 above, so the idle exit itself writes the 0.
    EXPECT_EQ(gPlayerCount, 0);
    EXPECT_EQ(gGuiScreen.hook, blankScreenHook);
}

TEST_F(MainMenu, NoToTheQuitQuestionLeavesTheMenuAsItWas)
{
    // Turns the question on; vslConfigReset at the end takes the setting away again for the tests
    // that follow.
    vslConfigLoadText("[ui]\nconfirm_quit = 1\n", "test.ini");
    vslWindowSetMessageBoxHook(answerBox);
    post(kGuiMsgUp);
    frames(10);
    ASSERT_EQ(gTitleSel, 5);
    gBoxAnswer = 7;  // No
    // A copy, so that a sound played by the refused quit would show as a difference.
    const auto before = sounds.events;
    EXPECT_EQ(post(kGuiMsgAccept), 1);
    EXPECT_EQ(gBoxes, 1);
    EXPECT_EQ(gExitFlag, 0);
    EXPECT_EQ(gTitleAction, nullptr);
    EXPECT_EQ(sounds.events, before);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(guiIsVisible(slot(i)));
    frames(2);
    EXPECT_EQ(gTitleSel, 5);
    gBoxAnswer = 6;  // Yes
    // Start chooses the selected entry just as accept does. With Yes the exit flag is set at once,
    // and the code is 1 where the idle exit leaves 0.
    post(kGuiMsgStart);
    EXPECT_EQ(gExitFlag, 1);
    EXPECT_EQ(gExitCode, 1);
    EXPECT_EQ(vslMenuUpdate(), 1) << "the next menu frame ends the program";
    vslConfigReset();
}

TEST_F(MainMenu, BackIsLeftToTheDefaultAndAWarmStartKeepsTheSelection)
{
    post(kGuiMsgDown);
    frames(10);
    // Lets the idle count rise above 0, so that the 0 read after the message proves a reset. Back
    // thus counts as input although the menu answers 0.
    frames(5);
    EXPECT_EQ(post(kGuiMsgBack), 0);
    EXPECT_EQ(gTitleIdle, 0);
    frames(5);
    EXPECT_EQ(post(50), 0);  // the second pad's back, likewise
    EXPECT_EQ(gTitleIdle, 0);
    mainMenuInit(1);
    // A warm start marks the assets as not loaded; the screen then comes back through the frames
    // below.
    EXPECT_EQ(gGuiAssetsLoaded, 0);
    frames(8);
    EXPECT_EQ(gTitleSel, 1);
    EXPECT_EQ(text(3), "L0S37");
    EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundCold, kMenuSoundMove})) << "no cold sound again";
}

TEST(MenuFormat, OnlyTheFirstNumberIsFormattedAndTheBufferBoundsIt)
{
    // Larger than each size passed in, and filled with 'z' before each case, so a missing end mark
    // or a write in the wrong place shows in the comparison.
    char out[16];
    // A text, the number to put in, the size the function is told, and the result.
    struct Case {
        const char* text;
        int32_t     number;
        uint32_t    size;
        const char* want;
    };
    // The size includes the closing zero: 10 leaves nine characters of "Player 1 of many", and 6
    // leaves "-1234". After the first %d the text is copied as it stands, so "%%" stays doubled
    // and "%s" is not read as a format.
    for (const Case& c : {Case{"Slot %d", 2, 16, "Slot 2"}, Case{"%d%% %s %d", 7, 16, "7%% %s %d"},
                          Case{"Player %d of many", 1, 10, "Player 1 "}, Case{"%d", -12345678, 6, "-1234"},
                          Case{"no number", 3, 16, "no number"}}) {
        std::memset(out, 'z', sizeof out);
        menuFormatNumber(out, c.size, c.text, c.number);
        EXPECT_STREQ(out, c.want) << c.text;
    }
}
}  // namespace
