/*
 * Drives the options menu and its panels (keyboard configuration, game options, sound, colour
 * bars) with messages and pad input, and checks the elements, sounds, globals, draw calls and save
 * file that result. The fixture builds the screens in memory; open() brings in the main rows and
 * openRow() walks the cursor to a row and enters its panel. Slides run as a step over several
 * frames, which untilIdle() waits out until gFrontendStep is null. Tests that need particular
 * settings store them in vslSaveOptions or vslSaveProfiles before the panel that reads them opens.
 */
#include "com/menu/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "com/action/comdata.h"
#include "com/action/savefile.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/guipad.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifpacket.h"
#include "platform/vslslot32.h"
#include "support/guimode.h"
#include "support/menusound.h"
#include "support/primart.h"
#include "support/saveimage.h"
#include "support/screenwriter.h"

namespace {
// Screen 0xA00C with the rows, the panels' elements and the colour-bar texts,
// the backdrop group 0xA015 with its picture 7, the main menu's screen for the
// way back, and the test string sets.
class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenFile f;
        auto add = [&](uint16_t n, int16_t x = 0, int16_t y = 0) {
            ScreenElement e;
            e.id = menuId(kOptScreen, n), e.font = kGuiTestFont, e.x = x, e.y = y;
            f.elements.push_back(e);
        };
        // The bars take the odd numbers 0x05 to 0x0B and the row texts the even ones between them,
        // 20 apart in y for each number: 0x06 lies at 100 + 120 = 220. The row text test works out
        // the same y, so both must change together.
        for (uint16_t n = 0x05; n <= 0x0B; ++n)
            add(n, 0, int16_t(100 + 20 * n));
        add(kOptGameList, 0, 60);
        // The configuration's elements form one run of numbers, so a single loop from the first
        // label to the last key makes them all.
        for (uint16_t n = kOptKbLabel0; n < kOptKbKey0 + kOptKbActions; ++n)
            add(n);
        // The sound test expects the music bar to return to this x of 100 once its panel has
        // closed.
        for (uint16_t n : {kOptMusicLabel, kOptMusicBar, kOptEffectsLabel, kOptEffectsBar})
            add(n, 100, int16_t(n));
        for (uint16_t n = kOptBarText0; n < kOptBarText0 + 4; ++n)
            add(n);
        ScreenFile menu;
        for (uint16_t n : {1, 2, 3, 4, 5, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}) {
            ScreenElement e;
            e.id = menuId(kMainMenuScreen, n), e.font = kGuiTestFont;
            menu.elements.push_back(e);
        }
        PrimArtImage backdrop;
        backdrop.frames.push_back({8, 8, 0, 0, std::vector<uint8_t>(64, 1)});
        backdrop.palettes.push_back({0, primArt15(0, 31, 0)});
        ASSERT_TRUE(gui.start({{kOptScreen, screenFile(f)},
                               {0xE00C, primArtGroup({})},
                               {0xE015, primArtGroup({{7, primArtImage(backdrop)}})},
                               {kMainMenuScreen, screenFile(menu)},
                               {0xE005, primArtGroup({})},
                               {0xE007, primArtGroup({{1, primArtImage(backdrop)}})}}));
        ASSERT_TRUE(menuTestLanguages(gui));
        // Leaving the options writes save/SAVE.DAT, so the directory has to exist in the test's
        // game folder.
        gui.eng.engine.game->mkdir("save");
        comdataInit();
        // These globals outlive a test. A step or a held button left by the one before would
        // otherwise carry on into this one.
        gFrontendStep = nullptr;
        gGuiPad.buttons = gGuiPad.changed = 0;
    }
    void open()
    {
        optionsInit();
        ASSERT_TRUE(untilIdle());
        ASSERT_EQ(gGuiScreen.hook, optionsMainHook);
        ASSERT_EQ(gOptMainReady, 1);
        // Drops the sounds made while the rows came in, so that a test's list begins with its own
        // first message.
        sounds.events.clear(), sounds.heard.clear();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            gui.frame();
    }
    // Frames until no step runs; false when one never ends.
    bool untilIdle(int most = 200)
    {
        // One frame runs before the first look at gFrontendStep, so a step that is set only during
        // that frame is waited for too. The result is returned rather than asserted here, so the
        // calling test can stop itself.
        gui.frame();
        for (int i = 0; gFrontendStep && i < most; ++i)
            gui.frame();
        return !gFrontendStep;
    }
    int32_t post(uint32_t message) { return guiBroadcast(message, nullptr, 0, 0); }
    // Moves the options menu to a row and opens its panel.
    void openRow(int row)
    {
        // Counts from row 0, so the cursor must still be there when this is called; the ASSERT
        // below catches any other start.
        for (int i = 0; i < row; ++i)
            post(kGuiMsgDown);
        ASSERT_EQ(gOptMainSel, row);
        post(kGuiMsgAccept);
        ASSERT_TRUE(untilIdle());
        sounds.events.clear(), sounds.heard.clear();
    }
    GuiElement* el(uint16_t n) { return guiFindById(menuId(kOptScreen, n)); }
    std::string saved() { return readFile(gui.eng.engine.game->file("save/SAVE.DAT")); }

    GuiTestMode  gui;
    MenuSoundLog sounds;
};

// The row texts ride on their bars while they slide in; then the chosen row's
// bar is lit and its text bold, and the highlight follows the cursor.
TEST_F(Options, RowTextsFollowTheirBarsAndTheHighlightFollowsTheCursor)
{
    // Calls optionsInit directly, because open() would wait until the slides are over. Twelve
    // frames stop in the middle of them.
    optionsInit();
    frames(12);
    ASSERT_NE(gFrontendStep, nullptr) << "still sliding";
    const int32_t slides[3] = {gMenuSlide0, gMenuSlide1, gMenuSlide2};
    // The bars must be at different places here. With equal slides, a text tied to the wrong bar
    // would still pass the check below.
    EXPECT_NE(slides[0], slides[2]);
    for (int i = 0; i < 3; ++i) {
        int16_t x, y;
        guiGetPos(el(uint16_t(0x06 + 2 * i)), &x, &y);
        // The text moves four pixels to the left for each unit its slide grows: at -72, where a
        // slide starts, x would be 160 + 288 = 448.
        EXPECT_EQ(x, 160 - 4 * slides[i]) << "row " << i;
        EXPECT_EQ(y, 100 + 20 * (0x06 + 2 * i)) << "row " << i;
    }
    ASSERT_TRUE(untilIdle());
    // No frame runs between the Down that ends the first pass and the checks of the second, so the
    // message itself has to move the highlight. There are four bars but three texts, hence the two
    // loop limits.
    for (int sel : {0, 1}) {
        SCOPED_TRACE(sel);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(el(uint16_t(0x05 + 2 * i))->tintAmount, i == sel ? 255 : 80) << "bar " << i;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(el(uint16_t(0x06 + 2 * i))->textStyle, i == sel ? 1 : 0) << "text " << i;
        post(kGuiMsgDown);
    }
}

TEST_F(Options, WithNoOptionUnlockedTheGameOptionsRowRefuses)
{
    // The low 16 bits of flags say which options are unlocked, and the same bits 16 places higher
    // say which are on.
    vslSaveOptions.flags = 0xFFFF0000u;  // every option on, none unlocked
    open();
    post(kGuiMsgDown);
    // The message counts as taken, hence 1, although it only plays the refusing sound and starts
    // no step.
    EXPECT_EQ(post(kGuiMsgAccept), 1);
    EXPECT_EQ(gFrontendStep, nullptr);
    EXPECT_EQ(gGuiScreen.hook, optionsMainHook);
    EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundMove, kMenuSoundRefuse}));
    // unlocked, the same row opens the panel
    vslSaveOptions.flags |= 1u << 3;
    post(kGuiMsgAccept);
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(gGuiScreen.hook, optionsGameHook);
    EXPECT_EQ(gOptCount, 1);
}

TEST_F(Options, GameOptionsListTheUnlockedOnesAndFlipTheirBits)
{
    // Options 1, 5 and 7 are unlocked and only 5 is on. The list must leave out the locked ones
    // and keep the others in bit order, which gives three rows.
    vslSaveOptions.flags = 1u << 1 | 1u << 5 | 1u << 7 | 1u << (16 + 5);
    open();
    openRow(1);
    ASSERT_EQ(gOptCount, 3);
    EXPECT_EQ(gOptRows[0]->label, 26);
    EXPECT_EQ(gOptRows[1]->label, 32);
    EXPECT_EQ(gOptRows[2]->label, 34);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gOptSlide[i], 460);
    post(kGuiMsgRight);  // option 26, bit 1
    post(kGuiMsgUp);     // wraps to the last
    post(kGuiMsgLeft);   // option 34, bit 7
    post(kGuiMsgDown);
    post(kGuiMsgDown);   // option 32, bit 5: on, goes off
    post(kGuiMsgLeft);
    // Bits 1 and 7 went on and bit 5 went off, which leaves 0x82 in the high half. Left turned one
    // option on and another off, so it flips the state rather than setting a fixed one.
    EXPECT_EQ(vslSaveOptions.flags >> 16, (1u << 1 | 1u << 7));
    EXPECT_EQ(post(kGuiMsgAccept), 1) << "taken without effect";
    EXPECT_EQ(gFrontendStep, nullptr);
    post(kGuiMsgBack);
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(gGuiScreen.hook, optionsMainHook);
    EXPECT_FALSE(guiIsVisible(el(kOptGameList)));
    EXPECT_EQ(gOptMainReady, 1) << "the rows slid in again";
}

TEST_F(Options, GameOptionsDrawTheirLabelsAndStatesAtTheirRows)
{
    vslSaveOptions.flags = 1u << 0 | 1u << 2 | 1u << (16 + 2);
    open();
    openRow(1);
    std::vector<PrimCall> calls = gui.frame();
    // the test font draws one quad a glyph: the labels and states start at
    // 512 - 460 and 822 - 460 of the list, 35 rows apart
    std::vector<std::pair<int, int>> starts;
    for (const PrimCall& c : calls)
        if (c.kind == 1)
            starts.push_back({int(guiScreenX(c.v[0]) + 0.5f), int(guiScreenY(c.v[0]) + 0.5f)});
    auto has = [&](int x, int y) {
        for (auto s : starts)
            if (s.first == x && s.second == y)
                return true;
        return false;
    };
    // Takes the leftmost quad on the line y = 60 as the start of the first label. The other three
    // are measured from it, 310 being 822 - 512, so the glyph's own offset cancels out.
    int x0 = 1000;
    for (auto s : starts)
        if (s.second == 60 && s.first < x0)
            x0 = s.first;
    EXPECT_NEAR(x0, 52, 6) << "the first label, after the glyph's own offset";
    EXPECT_TRUE(has(x0 + 310, 60)) << "first state";
    EXPECT_TRUE(has(x0, 95)) << "second label";
    EXPECT_TRUE(has(x0 + 310, 95)) << "second state";
}

TEST_F(Options, SoundLevelsStayInsideTheirRangeAndClickAtTheirLevel)
{
    vslSaveOptions.musicVolume   = 18;
    vslSaveOptions.effectsVolume = 200;  // out of the table: counts as 18
    open();
    openRow(2);
    ASSERT_EQ(gGuiScreen.hook, soundPanelHook);
    EXPECT_EQ(gSndEffects, 18);
    post(kGuiMsgRight);
    EXPECT_TRUE(sounds.heard.empty()) << "raising at 18 does nothing";
    post(kGuiMsgLeft);
    post(kGuiMsgDown);
    post(kGuiMsgLeft);
    using H = MenuSoundLog::Heard;
    // A level is sent as seven times its value. Lowering the music sends 17 * 7 = 119 with a = 1
    // and again with a = 0, so that the click is heard at the music's new level. Then 18 * 7 = 126
    // puts a = 0 back to the effects level, and the last pair is the effects' own step down to
    // 119.
    const std::vector<H> want = {{kMenuSoundVolume, 1, 17 * 7}, {kMenuSoundVolume, 0, 17 * 7},
                                 {kMenuSoundMove, 0, 0},        {kMenuSoundVolume, 0, 18 * 7},
                                 {kMenuSoundMove, 0, 0},        {kMenuSoundVolume, 0, 17 * 7},
                                 {kMenuSoundMove, 0, 0}};
    ASSERT_EQ(sounds.heard.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(sounds.heard[i].type, want[i].type) << i;
        EXPECT_EQ(sounds.heard[i].a, want[i].a) << i;
        EXPECT_EQ(sounds.heard[i].b, want[i].b) << i;
    }
    EXPECT_EQ(vslSaveOptions.musicVolume, 17);
    EXPECT_EQ(vslSaveOptions.effectsVolume, 17);
    // The cursor is still on the effects row, so setting its level by hand saves the seventeen
    // presses from 17 down to the lower end.
    gSndEffects = 0;
    sounds.heard.clear();
    post(kGuiMsgLeft);
    EXPECT_TRUE(sounds.heard.empty()) << "lowering at 0 does nothing";
    post(kGuiMsgBack);
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(gGuiScreen.hook, optionsMainHook);
    int16_t x, y;
    guiGetPos(el(kOptMusicBar), &x, &y);
    EXPECT_EQ(x, 100) << "back where the screen file has it";
}

TEST_F(Options, SoundBarsAreClippedToSixPixelsALevel)
{
    vslSaveOptions.musicVolume = 5;
    open();
    openRow(2);
    gui.frame();
    EXPECT_EQ(el(kOptMusicBar)->frame, 1);
    EXPECT_EQ(el(kOptEffectsBar)->frame, 2);
    EXPECT_EQ(guiGetTextStyle(el(kOptMusicLabel)), 1);
    std::vector<PrimCall> calls = gui.frame();
    bool clipped = false;
    // Level 5 gives 5 * 6 = 30 pixels, and the clip rectangle comes in screen scale, 30 * 1.25 =
    // 37.5. The tolerance of 1 is well below the 7.5 that one level makes, so a neighbouring level
    // cannot pass.
    for (const PrimCall& c : calls)
        if (c.kind == 3 && c.rect[2] > 0 && std::abs(c.rect[2] - 30.0f * 1.25f) < 1.0f)
            clipped = true;
    EXPECT_TRUE(clipped) << "a clip 30 pixels wide";
}

// Walks the configuration's cursor from where it is to a row.
void kbTo(Options* t, int row)
{
    // Only moves down and relies on the cursor wrapping: from 13 to 4 it passes the end and goes
    // on from the top. The row must be one the cursor stops on, since nothing else ends the loop.
    while (gKbSel != row)
        guiBroadcast(kGuiMsgDown, nullptr, 0, 0);
    (void)t;
}

TEST_F(Options, ARemapTakesTheLowestPressedButtonAfterARelease)
{
    std::strcpy(vslSaveProfiles[0].name, "ABCDEFGHIJKL");  // the longest the field holds
    vslSaveProfiles[0].keyMapSet = 9;  // out of the table: layout 0
    // Copied after keyMapSet was set to 9, so the comparison after back also shows that displaying
    // layout 0 did not write 0 into the profile.
    const PlayerProfile before   = vslSaveProfiles[0];
    open();
    openRow(0);
    ASSERT_EQ(gGuiScreen.hook, keyboardHook);
    EXPECT_EQ(gKbSel, 13);
    EXPECT_EQ(gKbLayout, 0);
    EXPECT_EQ(guiTestText(el(kOptKbKey0 + 4)), "D");
    EXPECT_EQ(guiTestText(el(kOptKbButton0 + 4)), "Fire 4");
    kbTo(this, 4);
    post(kGuiMsgStart);
    EXPECT_EQ(gKbRemap, 0) << "start is not accept here";
    EXPECT_TRUE(guiIsVisible(el(kOptKbButton0 + 4)));
    post(kGuiMsgAccept);
    EXPECT_FALSE(guiIsVisible(el(kOptKbButton0 + 4)));
    // gKbRemap goes 0, 1, 2, 0. In 1 it waits for the release of the accept that began the remap,
    // and in 2 for the new button; without the first wait, the held 0x80 would itself be taken as
    // the choice.
    gGuiPad.buttons = 0x80;  // accept still held
    frames(3);
    EXPECT_EQ(gKbRemap, 1);
    gGuiPad.buttons = 0;
    frames(1);
    EXPECT_EQ(gKbRemap, 2);
    // 0x600 has bits 9 and 10 set, and the lower of them, 0x200, is the one stored.
    gGuiPad.buttons = gGuiPad.changed = 0x600;  // R Trig 1 and L Trig 2 together
    frames(1);
    gGuiPad.buttons = gGuiPad.changed = 0;
    EXPECT_EQ(gKbRemap, 0);
    EXPECT_EQ(gKbMasks[4], 0x200u);
    EXPECT_EQ(guiTestText(el(kOptKbButton0 + 4)), "R Trig 1");
    EXPECT_TRUE(guiIsVisible(el(kOptKbButton0 + 4)));
    EXPECT_EQ(gKbSel, 4) << "the press's own messages were not taken";
    post(kGuiMsgLeft);
    EXPECT_EQ(sounds.menu().back(), 2001) << "left and right away from the layout row";
    // back drops it
    post(kGuiMsgBack);
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(std::memcmp(&vslSaveProfiles[0], &before, sizeof before), 0);
    EXPECT_EQ(sounds.menu().back(), 2003);  // changes dropped

    // again, now a press of only higher bits, the layout changed, and saved
    post(kGuiMsgAccept);
    // The panel opens again without a move, as the main cursor is still on row 0 after back.
    ASSERT_TRUE(untilIdle());
    kbTo(this, 2);
    post(kGuiMsgAccept);
    frames(1);
    // Bit 20 lies above 0x20000, the highest mask that has a name, so the press ends the wait but
    // stores 0 and leaves the button text empty.
    gGuiPad.buttons = gGuiPad.changed = 1u << 20;
    frames(1);
    gGuiPad.buttons = gGuiPad.changed = 0;
    EXPECT_EQ(gKbMasks[2], 0u);
    EXPECT_EQ(guiTestText(el(kOptKbButton0 + 2)), "");
    kbTo(this, 11);
    post(kGuiMsgLeft);
    // Left from layout 0 wraps to the last one, 4. The text counts from 1 and so shows 5.
    EXPECT_EQ(gKbLayout, 4);
    EXPECT_EQ(guiTestText(el(kOptKbLabel0 + 11)), "< KEYBOARD LAYOUT 5 >");
    EXPECT_EQ(guiTestText(el(kOptKbKey0 + 10)), "TILDE");
    kbTo(this, 12);
    post(kGuiMsgStart);
    EXPECT_EQ(gGuiScreen.hook, keyboardHook) << "start does not save";
    sounds.events.clear();
    post(kGuiMsgAccept);
    // Checked without running a frame: accept on row 12 stores the profile and hands the screen
    // back within the same message.
    EXPECT_EQ(gGuiScreen.hook, optionsMainHook);
    EXPECT_TRUE(sounds.menu().empty()) << "saving leaves without a sound";
    EXPECT_STREQ(vslSaveProfiles[0].name, "ABCDEFGHIJKL");
    EXPECT_EQ(vslSaveProfiles[0].masks[2], 0u);
    // The remap of action 4 from the first visit was dropped by back, and the panel read the
    // profile afresh on reopening, so saving now must keep the old mask.
    EXPECT_EQ(vslSaveProfiles[0].masks[4], before.masks[4]);
    EXPECT_EQ(vslSaveProfiles[0].keyMapSet, 4);
    EXPECT_EQ(vslSaveProfiles[1].masks[2], before.masks[2]) << "the second profile is not the one edited";
}

TEST(OptionsNames, AMaskShowsItsLowestButtonWithinTheNames)
{
    struct Case {
        uint32_t    mask;
        const char* want;
    };
    // 0x30000 has bits 16 and 17 set and takes the name of the lower, Fire 5. 0x40000 is the next
    // bit after the last name and gives null, as does a mask with no bit set.
    for (const Case& c : {Case{0x1, "Up"}, Case{0x30000, "Fire 5"}, Case{0x20000, "Fire 6"}, Case{0x40000, nullptr},
                          Case{0, nullptr}, Case{0x80000000u, nullptr}}) {
        const char* got = keyboardButtonName(c.mask);
        if (!c.want)
            EXPECT_EQ(got, nullptr) << c.mask;
        else
            EXPECT_STREQ(got, c.want) << c.mask;
    }
}

TEST_F(Options, LeavingWritesTheSaveEveryTime)
{
    vslSaveOptions.flags = 0x12345678;
    for (int round = 0; round < 2; ++round) {
        // With the file removed first, the second round passes only if the save is written again,
        // although no option has changed since the first.
        std::remove(gui.eng.engine.game->file("save/SAVE.DAT").c_str());
        open();
        post(kGuiMsgBack);
        ASSERT_TRUE(untilIdle()) << round;
        EXPECT_EQ(gGuiScreen.hook, mainMenuHook) << round;
        const std::string file = saved();
        ASSERT_EQ(file.size(), SaveImage::kSize) << round;
        // The options lie in the file at 8, after the eight bytes of its head, and the profiles at
        // 0x22C4. Both are compared as raw bytes, so a change to either struct's layout changes
        // what is expected here.
        EXPECT_EQ(file.compare(8, sizeof vslSaveOptions,
                               std::string(reinterpret_cast<const char*>(&vslSaveOptions), sizeof vslSaveOptions)),
                  0);
        EXPECT_EQ(file.compare(0x22C4, sizeof vslSaveProfiles,
                               std::string(reinterpret_cast<const char*>(vslSaveProfiles), sizeof vslSaveProfiles)),
                  0);
        // The head must equal that of a freshly built SaveImage, which ties the written file to
        // the image the test support makes.
        EXPECT_EQ(SaveImage().bytes.substr(0, 8), file.substr(0, 8));
    }
}

TEST_F(Options, TheColourBarsDrawEightShadedStripsAndBackReturns)
{
    open();
    // Opens the colour bars by a direct call and not from a row, so openRow() is not needed here.
    controlsOpen();
    EXPECT_EQ(guiTestText(el(kOptBarText0 + 3)), "L0S312");
    std::vector<PrimCall> calls = gui.frame();
    int  strips = 0;
    bool first  = false;
    // Glyph quads are of kind 1 too; material 0 is what sets the strips apart from them. Eight
    // strips with an upper and a lower half each make the 16 expected below.
    for (const PrimCall& c : calls)
        if (c.kind == 1 && c.material == 0) {
            ++strips;
            // the first strip's upper half: six times its colour at the top, its colour at 300
            for (const QtwPrimVertex& v : c.v) {
                if (v.x == 0.0f && v.y == 0.0f) {
                    first = true;
                    // The strip's own colour is 25, so the top corner must have 6 * 25 = 150.
                    EXPECT_EQ(v.r, 150);
                    EXPECT_EQ(v.b, 150);
                }
                if (v.x == 0.0f && v.y == 300.0f) {
                    EXPECT_EQ(v.g, 25);
                }
            }
        }
    EXPECT_EQ(strips, 16);
    EXPECT_TRUE(first);
    // as packets: gouraud quads, opaque, with alpha 255 in their extension words
    int packets = 0;
    for (uint32_t link = gQoverOt[kLmifOtEntries - 1]; (link & kLmifLinkMask) != kLmifLinkMask;) {
        const uint8_t* at = static_cast<const uint8_t*>(vslPacketAt(link));
        // link is replaced by the entry's tag before anything can continue the loop; otherwise a
        // skipped entry would be visited for ever.
        std::memcpy(&link, at, 4);
        // Bit 1 of the code is ignored in this test, so a quad that is not opaque gets past it and
        // fails the exact comparison below instead of being skipped unseen.
        if (!lmifTagLength(link) || (at[7] & 0xFD) != kLmifCodeG4)
            continue;
        const LmifPacketG4* p = reinterpret_cast<const LmifPacketG4*>(at);
        EXPECT_EQ(p->head.code, kLmifCodeG4);
        // Alpha 255 sits seven bits up, and 255 << 7 is 0x7F80. Bit 15 is left out of the
        // comparison.
        EXPECT_EQ(p->ext & 0x7FFFu, 0x7F80u);
        ++packets;
    }
    EXPECT_EQ(packets, 16);
    EXPECT_EQ(post(kGuiMsgUp), 1) << "taken";
    post(kGuiMsgBack);
    ASSERT_TRUE(untilIdle());
    EXPECT_EQ(gGuiScreen.hook, optionsMainHook);
    EXPECT_FALSE(guiIsVisible(el(kOptBarText0)));
}
}  // namespace
