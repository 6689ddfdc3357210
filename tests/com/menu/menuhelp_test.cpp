/*
 * Tests the menu arithmetic and bar slides by direct calls, the menu frame by the packets it
 * leaves in the order table, and the language screen by messages and pad input. The frame tests
 * draw through GuiTestMode, then framePackets walks gQoverOt and verticesOf flattens a packet, so
 * that whole pieces compare as lists. The slide values, gLanguageSel, vslSaveOptions and the
 * registered strings are globals, so a reset call or a fixture's SetUp brings them to a known
 * state before they are checked.
 */
#include "com/menu/menuhelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qge/QgeMods/qasset.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/guipad.h"
#include "com/menu/mainmenu.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqres.h"
#include "platform/vslslot32.h"
#include "support/debugprint.h"
#include "support/guimode.h"
#include "support/menusound.h"
#include "support/primart.h"
#include "support/qalwriter.h"
#include "support/screenwriter.h"

namespace {
TEST(MenuHelp, WrapTakesNegativeValuesRoundToo)
{
    struct Case {
        int32_t value, n, want;
    };
    // Negatives are paired with exact multiples: -7 with n = 6 becomes -7 + 12 = 5, while -12 must
    // give 0 and not 6. With n = 1 the one possible result is 0.
    for (const Case& c : {Case{-7, 6, 5}, Case{12, 6, 0}, Case{-1, 6, 5}, Case{5, 6, 5}, Case{-12, 6, 0},
                          Case{0, 1, 0}, Case{-3, 1, 0}, Case{10, 10, 0}, Case{-11, 10, 9}})
        EXPECT_EQ(menuWrap(c.value, c.n), c.want) << c.value << " mod " << c.n;
}

TEST(MenuHelp, SlidesEndOnTheirFramesExactlyAtTheirLimits)
{
    menuSlideReset();
    int frames = 0;
    // The call that returns true ends the loop uncounted, which is why 1 is added below. The limit
    // of 200 ends the loop if the slide never reports that it is done.
    while (!menuSlideIn(0, 0, 0, 0) && frames < 200)
        ++frames;
    EXPECT_EQ(frames + 1, 39);
    for (int32_t v : {gMenuSlide0, gMenuSlide1, gMenuSlide2, gMenuSlide3})
        EXPECT_EQ(v, kMenuSlideIn);
    // No reset comes between: sliding out starts from the kMenuSlideIn positions reached above,
    // and its 29 frames count from there.
    frames = 0;
    while (!menuSlideOut(0, 0, 0, 0) && frames < 200)
        ++frames;
    EXPECT_EQ(frames + 1, 29);
    for (int32_t v : {gMenuSlide0, gMenuSlide1, gMenuSlide2, gMenuSlide3})
        EXPECT_EQ(v, kMenuSlideOut);
    // The later bars wait for the ones before: after one frame in, only bar 1 moved.
    menuSlideReset();
    menuSlideIn(0, 0, 0, 0);
    // One frame moves the bar by 119 / 7 = 17, from -72 to -55, while the second still stands at
    // its reset value.
    EXPECT_EQ(gMenuSlide0, -72 + 119 / 7);
    EXPECT_EQ(gMenuSlide1, -72);
}

// The GT4 packets of the order table, in the order they draw.
std::vector<const LmifPacketGT4*> framePackets()
{
    std::vector<const LmifPacketGT4*> out;
    // Starts at the table's last entry and follows each tag to the next one, until the link bits
    // are all ones.
    for (uint32_t link = gQoverOt[kLmifOtEntries - 1]; (link & kLmifLinkMask) != kLmifLinkMask;) {
        // The two shifts drop the top four bits and sign-extend the other 28, since a packet may
        // lie on either side of vslPacketAnchor: 0x0FFFFFF0 becomes -16.
        const int32_t  d  = int32_t(link << 4) >> 4;
        const uint8_t* at = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(&vslPacketAnchor) + d);
        uint32_t       tag;
        std::memcpy(&tag, at, 4);  // order-table entries are one word
        // The length has to be tested first: a bare table entry has length 0 and no byte 7 to look
        // at.
        if (lmifTagLength(tag) && at[7] == 0x3E)
            out.push_back(reinterpret_cast<const LmifPacketGT4*>(at));
        link = tag;
    }
    return out;
}

struct Vtx {
    int x, y, u, v, grey;
    bool operator==(const Vtx&) const = default;
};

// The packet keeps its first vertex in fields of its own and the others in v, so both are joined
// into one list. Red alone stands for the grey level.
std::vector<Vtx> verticesOf(const LmifPacketGT4* p)
{
    std::vector<Vtx> v = {{p->xy0.x, p->xy0.y, p->u0, p->v0, p->head.r}};
    for (const LmifGouraudTex& g : p->v)
        v.push_back({g.xy.x, g.xy.y, g.u, g.v, g.rgb.r});
    return v;
}

class MenuFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The group with kMenuFramePicture has to be in place before menuFrameInit runs, which
        // must then leave gMenuFrameSprite set for the drawing tests.
        ASSERT_TRUE(gui.start({{0xE000, primArtGroup({{kGuiTestFont, guiTestFont()},
                                                      {kMenuFramePicture, guiTestSprite(1)}})}}));
        menuFrameInit();
        ASSERT_NE(gMenuFrameSprite, nullptr);
    }
    void TearDown() override { menuFrameFree(); }
    GuiTestMode gui;
};

// Each inner list is one piece in the order it is written, each vertex being x, y, u, v, grey. The
// inner lines follow from the corners: T = 50 - 16, M = 50 + 16, E = 200 - 48, B = 200 - 16, L =
// 100 + 32 and R = 300 - 32.
TEST_F(MenuFrame, PiecesCarryTheirVerticesFullAndOpen)
{
    // (100, 50)-(300, 200): T 34, M 66, E 152, B 184, L 132, R 268.
    const std::vector<std::vector<Vtx>> full = {
        {{100, 34, 0, 0, 200}, {132, 34, 32, 0, 200}, {100, 66, 0, 32, 200}, {132, 66, 32, 32, 200}},
        {{132, 34, 16, 0, 200}, {268, 34, 32, 0, 200}, {132, 66, 32, 32, 200}, {268, 66, 32, 32, 200}},
        {{268, 66, 32, 32, 200}, {268, 34, 0, 32, 200}, {300, 66, 32, 0, 200}, {300, 34, 0, 0, 200}},
        {{300, 66, 16, 0, 200}, {300, 152, 32, 0, 200}, {268, 66, 31, 32, 200}, {268, 152, 31, 32, 200}},
        {{300, 184, 0, 0, 200}, {268, 184, 32, 0, 200}, {300, 152, 0, 31, 200}, {268, 152, 32, 31, 200}},
        {{100, 152, 16, 0, 200}, {100, 66, 32, 0, 200}, {132, 152, 32, 32, 200}, {132, 66, 32, 32, 200}},
        {{100, 184, 0, 0, 200}, {100, 152, 32, 0, 200}, {132, 184, 0, 32, 200}, {132, 152, 32, 32, 200}},
        {{132, 152, 32, 32, 200}, {268, 152, 16, 32, 200}, {132, 184, 16, 0, 200}, {268, 184, 32, 0, 200}},
    };
    uint32_t material = guiFrameMaterial(gMenuFrameSprite, 0);
    EXPECT_NE(material, 0u);
    gui.draw([] { menuDrawFrame(100, 50, 300, 200, 200, 1); });
    auto got = framePackets();
    ASSERT_EQ(got.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(verticesOf(got[7 - i]), full[i]) << "piece " << i << " (the last written draws first)";
        // 0x7F82 is 255 << 7 with 2 in the low bits; bit 15 is masked off and not compared.
        EXPECT_EQ(got[i]->ext & 0x7FFF, 0x7F82u);
        EXPECT_EQ(got[i]->page, 0x0020);
        EXPECT_EQ(got[i]->material, material);
        EXPECT_EQ(lmifTagLength(got[i]->head.tag), 12u);
    }
    EXPECT_EQ(lmifGetOrderTable(), &gQoverOt[kLmifOtEntries - 2]) << "the entry moves on by one";

    // Open: no right-hand pieces; the top and bottom edges fade on vertices 2 and 4.
    gui.draw([] { menuDrawFrame(100, 50, 300, 200, 200, 0); });
    got = framePackets();
    ASSERT_EQ(got.size(), 5u);
    std::vector<std::vector<Vtx>> open = {full[0], full[1], full[5], full[6], full[7]};
    // In this list 1 and 4 are the top and bottom edges, and their vertices 1 and 3 are the ones
    // at x = 268. Both edges so run from grey 200 at x = 132 to grey 1 at the open side.
    for (int piece : {1, 4})
        for (int k : {1, 3})
            open[size_t(piece)][size_t(k)].grey = 1;
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(verticesOf(got[4 - i]), open[i]) << "open piece " << i;
    // One piece alone, as the frame writes it.
    gui.draw([] { EXPECT_EQ(menuFramePiece(3, 100, 50, 300, 200, 9, 1), 1); });
    got = framePackets();
    ASSERT_EQ(got.size(), 1u);
    // Piece 3 drawn alone must match entry 3 of the full frame in position and texture. The grey
    // alone differs, since 9 was passed instead of 200.
    std::vector<Vtx> right = full[3];
    for (Vtx& v : right)
        v.grey = 9;
    EXPECT_EQ(verticesOf(got[0]), right);
}

TEST_F(MenuFrame, AScreenLoadsFlushLeavesNoFrameToFree)
{
    // TearDown calls menuFrameFree once more after this test, so it has to accept a
    // gMenuFrameSprite that is already null.
    qprimFlush();
    menuFrameFree();  // the flush freed the record: nothing freed twice
    EXPECT_EQ(gMenuFrameSprite, nullptr);
}

// The language screen on its own screen file, with string sets for languages 1 to 3.
class LanguageScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenFile f;
        for (uint16_t n = 3; n <= 6; ++n) {
            ScreenElement e;
            e.id = menuId(0xA014, n), e.font = kGuiTestFont;
            f.elements.push_back(e);
        }
        // the main menu to come back to: its carousel's slots
        ScreenFile menu;
        for (uint16_t n : {2, 3, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}) {
            ScreenElement e;
            e.id = menuId(kMainMenuScreen, n), e.font = kGuiTestFont;
            menu.elements.push_back(e);
        }
        ASSERT_TRUE(gui.start({{0xA014, screenFile(f)},
                               {0xE014, primArtGroup({})},
                               {kMainMenuScreen, screenFile(menu)},
                               {0xE005, primArtGroup({})}}));
        ASSERT_TRUE(menuTestLanguages(gui));
        // Language 2 goes into the save as well as into the registered strings before the screen
        // opens, because the tests expect the cursor at 2 - 1 = 1 and texts that begin with L2.
        vslSaveOptions.language = 2;
        ASSERT_EQ(frontendSetLanguage(2), 0);
        languageScreenInit();
        for (int i = 0; i < 3; ++i)
            gui.frame();
    }
    std::string text(uint16_t n) { return guiTestText(guiFindById(menuId(0xA014, n))); }
    GuiTestMode gui;
    MenuSoundLog sounds;
};

TEST_F(LanguageScreen, ChoosingReloadsTheStringSetEvenTheSameOne)
{
    EXPECT_EQ(gLanguageSel, 1) << "language 2 is the second choice";
    // The test strings spell out where they come from: L2S585 is string 585 of language 2, so a
    // text shows which set it was read from.
    EXPECT_EQ(text(3), "L2S585");
    EXPECT_EQ(text(5), "L2S589");
    EXPECT_EQ(guiGetTextStyle(guiFindById(menuId(0xA014, 5))), 1);
    EXPECT_EQ(guiGetTextStyle(guiFindById(menuId(0xA014, 4))), 0);
    // The current language chosen again: the set is unregistered and read anew.
    std::memcpy(gMacroBuf + 8 + 2 * 585, gMacroBuf + 8, 2);  // spoil what is registered
    EXPECT_EQ(guiBroadcast(kGuiMsgStart, nullptr, 0, 0), 0) << "start is not accept here";
    EXPECT_EQ(gGuiScreenId, 0xA014);
    EXPECT_EQ(guiBroadcast(kGuiMsgAccept, nullptr, 0, 0), 1);
    EXPECT_STREQ(qstringGet(585), "L2S585");
    EXPECT_EQ(vslSaveOptions.language, 2);
    EXPECT_EQ(sounds.events, (std::vector<int>{kMenuSoundAccept}));
}

// From 1, up gives 0, up again wraps to 2, and down wraps back to 0. Opened again, the cursor is
// at 1 because the save still holds 2; one more up reaches choice 0, which accept stores as
// language 0 + 1 = 1.
TEST_F(LanguageScreen, UpAndDownWrapOverTheThreeChoices)
{
    guiBroadcast(kGuiMsgUp, nullptr, 0, 0);
    EXPECT_EQ(gLanguageSel, 0);
    guiBroadcast(kGuiMsgUp, nullptr, 0, 0);
    EXPECT_EQ(gLanguageSel, 2);
    guiBroadcast(kGuiMsgDown, nullptr, 0, 0);
    EXPECT_EQ(gLanguageSel, 0);
    guiBroadcast(kGuiMsgBack, nullptr, 0, 0);
    EXPECT_EQ(vslSaveOptions.language, 2) << "back stores nothing";
    EXPECT_EQ(sounds.events, (std::vector<int>{2000, 2000, 2000, 2003}));
    languageScreenInit();
    for (int i = 0; i < 8; ++i)
        gui.frame();
    EXPECT_EQ(gLanguageSel, 1) << "opened again at the saved language";
    guiBroadcast(kGuiMsgUp, nullptr, 0, 0);
    guiBroadcast(kGuiMsgAccept, nullptr, 0, 0);
    EXPECT_EQ(vslSaveOptions.language, 1);
    EXPECT_STREQ(qstringGet(1), "L1S1");
}
// Leaving by a press brings the main menu back laid out: the frame that takes
// the press still runs the language screen's update.
TEST_F(LanguageScreen, LeavingByAPressBringsTheMainMenuBackLaidOut)
{
    for (uint16_t button : {uint16_t(0x10), uint16_t(0x80)}) {  // back, accept
        languageScreenInit();
        for (int i = 0; i < 8; ++i)
            gui.frame();
        ASSERT_EQ(gGuiScreenId, 0xA014);
        ASSERT_EQ(gFrontendStep, nullptr);
        // The press goes through the pad and not through guiBroadcast, so that it is taken inside
        // gui.frame() and the rest of that frame runs after the screen has changed.
        gGuiPad.buttons = gGuiPad.changed = button;
        gui.frame();
        gGuiPad.buttons = gGuiPad.changed = 0;
        ASSERT_EQ(gGuiScreenId, kMainMenuScreen) << "the press was taken";
        GuiElement* centre = nullptr;
        // Runs until the centre slot exists and no step is active, for at most 20 frames. The slot
        // is looked up after each frame because the menu's elements may not be there yet in the
        // first ones.
        for (int i = 0; i < 20 && (!centre || gFrontendStep); ++i) {
            gui.frame();
            centre = guiFindById(menuId(kMainMenuScreen, 0x0D));
        }
        ASSERT_NE(centre, nullptr) << button;
        EXPECT_EQ(gFrontendStep, nullptr) << button;
        // 0x0D is the middle of the seven slots 0x0A to 0x10, so it must show the entry that
        // gTitleSel selects.
        EXPECT_EQ(guiTestText(centre), qstringGet(gMenuEntryStrings[gTitleSel])) << button;
    }
}
}  // namespace
