/*
 * Tests the toggle element, which shows one choice out of a text such as "OFF|ON" and steps
 * through the choices when pad messages arrive. The setters and guiSend act on a toggle block that
 * the element holds by handle, and the hooks record the text of each kGuiMsgTextChanged before
 * passing the message on to the real proc. Drawing is checked on the primitive calls that gui.draw
 * collects and on the keys qprimGet reads back. Locks are counted globally, so helpers that lock a
 * block must unlock it again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/menu/gui/gui.h"
#include "com/menu/gui/guiproc.h"
#include "support/debugprint.h"
#include "support/guimode.h"
#include "support/primart.h"
#include "support/screenwriter.h"

namespace {
// Holds copies of the texts, since the message carries only a pointer.
std::vector<std::string> gTexts;  // of every message 16, in order

// For a toggle stepped with left and right. Recording comes first, so a message is noted whatever
// the proc answers.
int32_t recordToggle(uint32_t m, GuiElement* e, uintptr_t a, uintptr_t b)
{
    if (m == kGuiMsgTextChanged)
        gTexts.push_back(reinterpret_cast<const char*>(a));
    return guiToggleProc(m, e, a, b);
}
// The same record in front of the proc for toggles in a row, which step with up and down.
int32_t recordToggleHoriz(uint32_t m, GuiElement* e, uintptr_t a, uintptr_t b)
{
    if (m == kGuiMsgTextChanged)
        gTexts.push_back(reinterpret_cast<const char*>(a));
    return guiToggleProcHoriz(m, e, a, b);
}

// Goes through two handles, the block and the choice text inside it. "(none)" means that there is
// no choice handle at all, which a test can tell from a choice that is present but empty.
std::string choiceOf(GuiElement* e)
{
    GuiToggleData* t = static_cast<GuiToggleData*>(qmemdmmLock(e->toggle));
    std::string    s = t->choice ? static_cast<const char*>(qmemdmmLock(t->choice)) : "(none)";
    if (t->choice)
        qmemdmmUnlock(t->choice);
    qmemdmmUnlock(e->toggle);
    return s;
}

class GuiToggleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gTexts.clear();
        ASSERT_TRUE(gui.start()) << log.text();
    }
    // The id grows with the number of elements, so several toggles in one test get different ids.
    // The hook is set after creation, so nothing sent while the element is created is recorded.
    GuiElement* toggle(GuiProc hook = recordToggle)
    {
        GuiElement* e = guiCreateElement(kGuiToggle, 1, 0xA0020001u + uint32_t(gGuiElementCount));
        e->hook       = hook;
        return e;
    }
    DebugPrintCapture log;
    GuiTestMode       gui;
};

TEST_F(GuiToggleTest, LeftAndRightStepThroughTheChoicesWithWrapAround)
{
    GuiElement* e = toggle();
    // The count decides where stepping wraps. It is set apart from the text and is not worked out
    // from the number of bars.
    guiToggleSetCount(e, 2);
    guiToggleSetChoices(e, "OFF|ON");
    // Two messages, in this order: the choice now shown, then the whole text.
    EXPECT_EQ(gTexts, (std::vector<std::string>{"OFF", "OFF|ON"}));
    // A message to send, and the index and text the toggle must have afterwards. The steps run on
    // one element, so each starts from the result of the one before.
    struct StepCase {
        uint32_t    message;
        uint16_t    index;
        std::string choice;
    };
    // right, the second pad's right, left, its left
    const StepCase kSteps[] = {{33, 1, "ON"}, {46, 0, "OFF"}, {32, 1, "ON"}, {45, 0, "OFF"}};
    for (const StepCase& c : kSteps) {
        gTexts.clear();
        EXPECT_EQ(guiSend(c.message, e, 0, 0), 0);  // still offered to the others
        EXPECT_EQ(guiToggleGetIndex(e), c.index);
        EXPECT_EQ(choiceOf(e), c.choice);
        EXPECT_EQ(gTexts, (std::vector<std::string>{c.choice}));
    }
    // three choices tell a step down from a step up
    guiToggleSetCount(e, 3);
    guiToggleSetChoices(e, "OFF|ON|AUTO");
    // From index 0: left wraps to 2, left again gives 1, right gives 2, and right wraps to 0. With
    // two choices both directions would give the same index.
    const StepCase kThree[] = {{32, 2, "AUTO"}, {45, 1, "ON"}, {33, 2, "AUTO"}, {46, 0, "OFF"}};
    for (const StepCase& c : kThree) {
        guiSend(c.message, e, 0, 0);
        EXPECT_EQ(guiToggleGetIndex(e), c.index) << c.message;
    }
    // up and down are the button's focus moves, answering 0 all the same
    guiSetNav(e, 0, 9);
    GuiElement* above = guiCreateElement(kGuiButton, 1, (e->id & ~0xFFu) | 9);
    EXPECT_EQ(guiSend(30, e, 0, 0), 0);
    EXPECT_EQ(above->flags & kGuiFocused, kGuiFocused);
    EXPECT_EQ(guiToggleGetIndex(e), 0);
    EXPECT_EQ(guiToggleGetCount(e), 3);
}

TEST_F(GuiToggleTest, InARowUpAndDownStepAndLeftRightAreIgnored)
{
    GuiElement* e = toggle(recordToggleHoriz);
    guiToggleSetCount(e, 3);
    guiToggleSetChoices(e, "A|B|C");
    // Up goes one back and wraps, 0 to 2; the second pad's down goes one on and wraps, 2 to 0.
    EXPECT_EQ(guiSend(30, e, 0, 0), 0);  // up
    EXPECT_EQ(guiToggleGetIndex(e), 2);
    EXPECT_EQ(guiSend(44, e, 0, 0), 0);  // the second pad's down
    EXPECT_EQ(guiToggleGetIndex(e), 0);
    EXPECT_EQ(guiSend(33, e, 0, 0), 0);
    EXPECT_EQ(guiSend(45, e, 0, 0), 0);
    EXPECT_EQ(guiToggleGetIndex(e), 0);
    // Messages outside the four directions still reach the ordinary handling: the focus is taken
    // and the answer is 1.
    EXPECT_EQ(guiSend(14, e, 0, 0), 1);  // take focus
    EXPECT_EQ(e->flags & kGuiFocused, kGuiFocused);
}

TEST_F(GuiToggleTest, MessagesOnlyForChangedChoices)
{
    GuiElement* e = toggle();
    guiToggleSetCount(e, 3);
    guiToggleSetChoices(e, "LOW|MID|HIGH");
    // Leaves "MID" shown; the cases below depend on this index.
    guiToggleSetIndex(e, 1);
    gTexts.clear();
    guiToggleSetIndex(e, 1);
    EXPECT_TRUE(gTexts.empty());
    guiToggleSetChoices(e, "LOW|MID|HIGH");  // the same text: nothing at all
    EXPECT_TRUE(gTexts.empty());
    guiToggleSetChoices(e, "NONE|MID");  // the shown choice stays: only the whole text
    EXPECT_EQ(gTexts, (std::vector<std::string>{"NONE|MID"}));

    // A choices text, the index set before it is given, and the choice that must be shown.
    struct PickCase {
        const char* choices;
        uint16_t    index;
        std::string want;
    };
    const std::string longChoice(300, 'W');
    // The count is 3 here, yet index 5 is not cut or wrapped to it, which would show "C": an index
    // with no choice shows an empty text. So does an empty piece, before the first bar or after
    // the last.
    const PickCase    kPicks[] = {
        {"A|B|C", 5, ""},  {"A|B|C", 3, ""},     {"A|B|", 2, ""},   {"A|B|", 1, "B"},
        {"|X", 0, ""},     {"|X", 1, "X"},       {"ONE", 0, "ONE"}, {"", 0, ""},
    };
    for (const PickCase& c : kPicks) {
        // Six equal choices put "Q" on show for each index from 0 to 5, so the new text changes
        // the shown choice in every case and two messages are due.
        guiToggleSetChoices(e, "Q|Q|Q|Q|Q|Q");
        guiToggleSetIndex(e, c.index);
        gTexts.clear();
        guiToggleSetChoices(e, c.choices);
        EXPECT_EQ(choiceOf(e), c.want) << c.choices << " " << c.index;
        ASSERT_EQ(gTexts.size(), 2u) << c.choices << " " << c.index;
        EXPECT_EQ(gTexts[0], c.want);
        EXPECT_EQ(gTexts[1], c.choices);
    }
    // a choice past the limit is cut to it
    guiToggleSetChoices(e, ("X|" + longChoice).c_str());
    // The piece of 300 letters is longer than kGuiTextMax, so what is kept is exactly kGuiTextMax
    // letters.
    guiToggleSetIndex(e, 1);
    EXPECT_EQ(choiceOf(e), std::string(kGuiTextMax, 'W'));

    // an element without a toggle block only hears of it
    GuiElement* plain = guiCreateElement(kGuiLabel, 1, 77);
    plain->hook       = recordToggle;
    gTexts.clear();
    guiToggleSetIndex(plain, 2);
    guiToggleSetChoices(plain, "P|Q");
    guiToggleSetCount(plain, 4);
    // With no block to keep them in, the index sends an empty text, the choices are sent as given,
    // the count sends nothing, and reading the count gives 0.
    EXPECT_EQ(gTexts, (std::vector<std::string>{"", "P|Q"}));
    EXPECT_EQ(guiToggleGetCount(plain), 0);

    // destroying frees the texts and the block
    guiDestroyAll();
    EXPECT_EQ(gQmemdmm.lockCount, 0u);
}

TEST_F(GuiToggleTest, TheChoiceIsDrawnInItsOwnLookOverTheLabel)
{
    GuiElement* e = toggle();
    guiSetPos(e, 200, 100);
    guiSetSize(e, 120, 20);
    guiSetFont(e, kGuiTestFont);
    guiSetText(e, "AB");
    guiSetTextFlags(e, kGuiTextKey19);
    guiToggleSetFont(e, kGuiTestFont);
    guiToggleSetTextPos(e, 4, 2);
    guiToggleSetTextFlags(e, kGuiTextKey19 | kGuiTextCentreX | kGuiTextColour);
    guiToggleSetTextRgb(e, 0x40, 0x80, 0xC0);
    guiToggleSetCount(e, 2);
    guiToggleSetChoices(e, "X|YES\nNO");
    // Draws only this element, by sending it the draw message directly.
    std::vector<PrimCall> c = gui.draw([&] { guiSend(kGuiMsgDraw, e, 0, 0); });
    ASSERT_EQ(c.size(), 3u);  // the label's "AB", then "X"
    EXPECT_FLOAT_EQ(guiScreenX(c[0].v[1]), 200);
    // The choice is centred in the element's width and then moved by its own offset: "X" is 6
    // wide, so 200 + 4 + 57 = 261. The offset of 2 rows gives 102.
    EXPECT_FLOAT_EQ(guiScreenX(c[2].v[1]), 200 + 4 + (120 - 6) / 2);
    EXPECT_FLOAT_EQ(guiScreenY(c[2].v[1]), 102);

    // two lines, each centred by its own width, the second font height + 1 lower
    guiSend(kGuiMsgRight, e, 0, 0);
    c = gui.draw([&] { guiSend(kGuiMsgDraw, e, 0, 0); });
    // Two glyphs of the label, three of "YES", two of "NO". The second line therefore starts at
    // c[5].
    ASSERT_EQ(c.size(), 2u + 3 + 2);
    // "YES" is 18 wide and starts at 204 + 51 = 255; "NO" is 12 wide and starts at 204 + 54 = 258.
    EXPECT_FLOAT_EQ(guiScreenX(c[2].v[1]), 200 + 4 + (120 - 18) / 2);
    EXPECT_FLOAT_EQ(guiScreenX(c[5].v[1]), 200 + 4 + (120 - 12) / 2);
    EXPECT_FLOAT_EQ(guiScreenY(c[5].v[1]), 102 + 9);

    log.clear();
    guiToggleSetFont(e, 0x8999);
    EXPECT_TRUE(log.has("GUITOGGL: Error - failed to load font 8999\n"));
    guiToggleSetTextFlags(e, 0x02);
    EXPECT_EQ(gui.draw([&] { guiSend(kGuiMsgDraw, e, 0, 0); }).size(), 2u);  // the label alone
    // Drawing has to release each text and block it locked, on the path without a choice as well.
    EXPECT_EQ(gQmemdmm.lockCount, 0u);
}

TEST_F(GuiToggleTest, TheChoicesLookGoesThroughTheTwoDimensionalKeys)
{
    // This toggle gets no label text, so the calls collected below all belong to the choice.
    GuiElement* e = toggle();
    guiSetPos(e, 200, 100);
    guiSetSize(e, 120, 20);
    guiToggleSetFont(e, kGuiTestFont);
    guiToggleSetCount(e, 1);
    guiToggleSetChoices(e, "AB");
    guiToggleSetTextRgb(e, 0x40, 0x80, 0xC0);
    // flags as screen files store them: 0x04 key 19, 0x10 coloured, 0x80 right-aligned, 0x40 centred vertically
    guiToggleSetTextFlags(e, 0x04 | 0x10 | 0x80 | 0x40);
    guiToggleSetTextStyle(e, 3);
    guiToggleSetSpacing(e, 4);
    std::vector<PrimCall> c = gui.draw([&] { guiSend(12, e, 0, 0); });
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(qprimGet(19), 1u);
    EXPECT_EQ(qprimGet(20), 4u);
    // Red is in the lowest byte: 0x40, 0x80, 0xC0 become 0xC08040.
    EXPECT_EQ(qprimGet(22), 0x40u | 0x80u << 8 | 0xC0u << 16);
    EXPECT_EQ(qprimGet(23), 0u);  // style and spacing back to 0 after the line
    EXPECT_EQ(qprimGet(24), 0u);
    // "AB" at spacing 4: 20 wide, right-aligned in 120; (20 - 8) / 2 lower
    EXPECT_FLOAT_EQ(guiScreenX(c[0].v[1]), 200 + 120 - 20);
    EXPECT_FLOAT_EQ(guiScreenX(c[1].v[1]) - guiScreenX(c[0].v[1]), 6 + 4);
    EXPECT_FLOAT_EQ(guiScreenY(c[0].v[1]), 100 + 6);
    const uint32_t styled = c[0].material;
    guiToggleSetTextStyle(e, 0);
    c = gui.draw([&] { guiSend(12, e, 0, 0); });
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NE(c[0].material, styled);  // the style picks the glyphs' palette
    guiToggleSetTextFlags(e, 0);
    // With no flags set the draw still writes both keys, so the 1 and 4 of the earlier draw do not
    // remain.
    gui.draw([&] { guiSend(12, e, 0, 0); });
    EXPECT_EQ(qprimGet(19), 0u);
    EXPECT_EQ(qprimGet(20), 0u);
}

TEST_F(GuiToggleTest, ABlockThatCannotBeLockedIsFatal)
{
    GuiElement*      e = toggle();
    const QDmmHandle h = e->toggle;
    qmemdmmFree(h);  // the handle no longer names a block
    // The statement runs in a child process, because it ends the program; the test itself goes on
    // with the element unchanged.
    EXPECT_EXIT(guiToggleSetCount(e, 2), ::testing::ExitedWithCode(3), "GUITOGGL: Failed to lock toggle data");
    // Destroying an element frees its block, so the dead handle must be gone before anything
    // destroys this one.
    e->toggle = 0;
}

TEST(GuiToggleScreen, ScreenFileTogglesTakeTheirChoices)
{
    DebugPrintCapture log;
    ScreenFile    f;
    ScreenElement t;
    t.id = 0xA0050001, t.type = kGuiToggle, t.toggleFont = kGuiTestFont, t.toggleX = 7;
    t.choices = "SLOW|FAST", t.toggleRgb[1] = 9, t.toggleSpacing = 2;
    // A copy with the same choices, font and position, so that what is missing from it later is
    // due to the flag alone.
    ScreenElement off = t;
    off.id = 0xA0050002, off.toggleFlags = 0x02;  // bit 1: none of the toggle fields
    f.elements = {t, off};
    GuiTestMode screen;
    ASSERT_TRUE(screen.start({{0xA005, screenFile(f)}, {0xE005, primArtGroup({})}})) << log.text();
    guiRequestScreen(0xA005, nullptr);
    GuiElement* on = guiFindById(0xA0050001);
    ASSERT_NE(on, nullptr) << log.text();
    // A toggle from a file starts at index 0.
    EXPECT_EQ(choiceOf(on), "SLOW");
    GuiToggleData* d = static_cast<GuiToggleData*>(qmemdmmLock(on->toggle));
    EXPECT_EQ(d->textX, 7);
    EXPECT_EQ(d->spacing, 2);
    EXPECT_EQ(d->rgb[1], 9);
    EXPECT_NE(d->font, nullptr);
    qmemdmmUnlock(on->toggle);
    GuiElement* none = guiFindById(0xA0050002);
    EXPECT_EQ(choiceOf(none), "(none)");
    d = static_cast<GuiToggleData*>(qmemdmmLock(none->toggle));
    // The flags word itself is stored, but the fields after it are left alone: textX is 0 although
    // the record holds 7.
    EXPECT_EQ(d->textFlags, 0x02);
    EXPECT_EQ(d->textX, 0);
    qmemdmmUnlock(none->toggle);
}
}  // namespace
