/*
 * Tests how a screen file in the GUI's art becomes live elements, and how screens and backdrops
 * follow one another. A test fills in ScreenFile and ScreenElement records, packs them with an art
 * group, starts the GUI on that art and calls guiRequestScreen, then compares the gGui globals and
 * the elements found by id with the records. Two hooks log their messages with the frame they came
 * on, which shows when a deferred load happens. A request made while gGuiScreenLoaded is set waits
 * for its sixth frame, so tests that need several loads at once clear that flag first.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <string>
#include <vector>

#include "com/menu/gui/gui.h"
#include "com/menu/gui/guiint.h"
#include "com/menu/gui/guiproc.h"
#include "support/debugprint.h"
#include "support/logcapture.h"
#include "support/guimode.h"
#include "support/primart.h"
#include "support/screenwriter.h"

namespace {
// One message as a hook got it. The defaulted comparison is there for tests that match whole
// entries.
struct Heard {
    int      frame;
    char     hook;
    uint32_t message;
    bool operator==(const Heard&) const = default;
};
// Shared by both hooks and emptied in SetUp; the order of entries is the order in which the
// messages came.
std::vector<Heard> gHeard;
// Counted by the tests, not by the GUI. It is 0 until the first update(), so what a hook hears
// inside the first guiRequestScreen is logged under frame 0.
int                gFrame;

// Logs first and then hands the message to the default proc, so the screen behaves as it would
// with no special hook.
int32_t hookA(uint32_t m, GuiElement* e, uintptr_t a, uintptr_t b)
{
    gHeard.push_back({gFrame, 'A', m});
    return guiDefaultHookProc(m, e, a, b);
}
// The same as hookA under another letter, so that a change of screen shows as messages moving from
// one hook to the other.
int32_t hookB(uint32_t m, GuiElement* e, uintptr_t a, uintptr_t b)
{
    gHeard.push_back({gFrame, 'B', m});
    return guiDefaultHookProc(m, e, a, b);
}

// A screen asset and its art group (the group holds `assets`).
GuiArt screenArt(uint16_t id, const ScreenFile& f, const GuiArt& assets = {})
{
    // The group's number is 0xE000 plus the low 12 bits of the screen's: screen 0xA005 gets group
    // 0xE005. The group is made even when it holds no assets, because a screen whose group is
    // absent is refused.
    return {{id, screenFile(f)}, {0xE000u | (id & 0x0FFFu), primArtGroup(assets)}};
}

GuiArt join(GuiArt a, const GuiArt& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ScreenElement element(uint32_t id, uint16_t type = kGuiLabel)
{
    ScreenElement e;
    e.id   = id;
    e.type = type;
    return e;
}

std::string backdropPicture(uint16_t w, uint16_t h)
{
    PrimArtImage img;
    // Every pixel has index 1, which picks the second of the two palette entries below.
    img.frames.push_back({w, h, 0, 0, std::vector<uint8_t>(size_t(w) * h, 1)});
    img.palettes.push_back({0, primArt15(0, 31, 0)});
    return primArtImage(img);
}

// Gives each test an empty message log and a GUI of its own. The GUI is not started here, because
// each test brings different art.
class GuiScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gHeard.clear();
        gFrame = 0;
    }
    void start(const GuiArt& art) { ASSERT_TRUE(gui.start(art)) << log.text(); }
    std::vector<PrimCall> update()
    {
        // Raised before the frame runs, so messages sent during the frame carry its own number,
        // starting from 1.
        ++gFrame;
        return gui.frame();
    }
    // The messages one hook got on one frame, in the order they came. An empty result means that
    // the hook was not called at all on that frame.
    std::vector<uint32_t> heardOn(int frame, char hook)
    {
        std::vector<uint32_t> m;
        for (const Heard& h : gHeard)
            if (h.frame == frame && h.hook == hook)
                m.push_back(h.message);
        return m;
    }
    // Declared before the GUI so that it is built first and destroyed last, and can catch what the
    // GUI prints over its whole life.
    DebugPrintCapture log;
    GuiTestMode       gui;
};

TEST_F(GuiScreenTest, RecordsBecomeElementsInTheirFieldOrder)
{
    ScreenFile f;
    // The screen's two looks: the focused element takes the focus colour, and one that loses the
    // focus takes the normal colour. The values differ from the elements' own 9, so the checks can
    // tell where a colour came from.
    f.focusFont = kGuiTestFont, f.normalFont = kGuiTestFont;
    f.focusRgb[0] = 250, f.normalRgb[0] = 1, f.normalRgb[1] = 2, f.normalRgb[2] = 3;
    // flags as the file holds them: 0x10 takes the focus, 0x20 the scale fields count
    ScreenElement first = element(0xA0050001, kGuiButton);
    first.flags = 0x0010, first.textFlags = kGuiTextColour, first.textRgb[0] = 9;
    first.text = "FIRST", first.font = kGuiTestFont, first.order = 3;
    // Also asks for the focus and comes later in the file, so it has to take the focus away from
    // the first element.
    ScreenElement second = element(0xA0050002, kGuiButton);
    second.flags = 0x0010 | 0x0020, second.textFlags = kGuiTextColour, second.order = 2;
    second.nav[0] = 1, second.x = 100, second.y = -20, second.slideX = 12, second.width = 30, second.height = 8;
    ScreenElement unscaled = element(0xA0050003);
    // 256 stands for a scale of 1, so this element asks for scaling that changes nothing and must
    // end up without the scaled flag.
    unscaled.flags = 0x0020, unscaled.scaleX = 256, unscaled.scaleY = 256, unscaled.order = 1;
    unscaled.sprite = 0x4002, unscaled.frame = 1, unscaled.spriteDx = -3, unscaled.spriteDy = 4;
    unscaled.animFlags = kGuiAnimRun | kGuiAnimAlpha, unscaled.alpha = 77, unscaled.animCount = 31;
    // Fills all 30 entries of both lists, while animCount above claims 31.
    for (int k = 0; k < 30; k++)
        unscaled.animFrames[k] = uint16_t(k), unscaled.animDurations[k] = 1;
    unscaled.text = "NONE", unscaled.textFlags = 0x02 | kGuiTextCentreX;  // bit 1: no text at all
    ScreenElement scaled = element(0xA0050004);
    // Divided by 256 these give 512 / 256 = 2.0 and 128 / 256 = 0.5, the values checked at the
    // end.
    scaled.flags = 0x0020, scaled.scaleX = 512, scaled.scaleY = 128, scaled.order = 0;
    scaled.sprite = 0x4002, scaled.animFlags = 0x02 | kGuiAnimAlpha, scaled.alpha = 5;  // bit 1: no sprite
    f.elements = {first, second, unscaled, scaled};
    start(screenArt(0xA005, f, {{0x4002, guiTestSprite(2)}}));

    // No screen is up yet, so the load happens inside this call and the results can be checked
    // without running a frame.
    guiRequestScreen(0xA005, hookA);
    ASSERT_EQ(gGuiElementCount, 4) << log.text();
    EXPECT_EQ(gGuiScreenLoaded, 1);
    EXPECT_EQ(gGuiAssetsLoaded, 1);
    EXPECT_EQ(gGuiScreen.hook, hookA);
    EXPECT_EQ(gGuiScreen.focusFont, kGuiTestFont);
    EXPECT_EQ(gGuiScreen.normalRgb[2], 3);
    // Message 20 is the only one the hook hears during the load; the message 15 that takes the
    // focus from the first element is not passed to it.
    EXPECT_EQ(heardOn(0, 'A'), (std::vector<uint32_t>{20}));

    // the later focus candidate wins; the earlier one was told to lose it
    GuiElement* e1 = guiFindById(0xA0050001);
    GuiElement* e2 = guiFindById(0xA0050002);
    EXPECT_EQ(e1->flags & kGuiFocused, 0);
    EXPECT_EQ(e1->textRgb[0], 1);  // the normal colour, given back by message 15
    EXPECT_EQ(e2->flags & kGuiFocused, kGuiFocused);
    // Red of the screen's focus colour, which the record itself does not hold.
    EXPECT_EQ(e2->textRgb[0], 250);
    EXPECT_NE(e1->font, nullptr);
    EXPECT_STREQ(guiTextLock(e1), "FIRST");
    guiTextUnlock(e1);
    // stored scale 256 recomputes the flag: cleared
    EXPECT_EQ(e2->flags & kGuiScaled, 0);
    EXPECT_EQ(e2->nav[0], 1);
    EXPECT_EQ(e2->y, -20);
    EXPECT_EQ(e2->slideX, 12);  // the slide-in starts from the slide start

    GuiElement* e3 = guiFindById(0xA0050003);
    EXPECT_EQ(e3->flags & kGuiScaled, 0);
    // Running on with 31 would read one entry past the end of both lists.
    EXPECT_EQ(e3->animCount, 30);  // 31 stored: cut to what the lists hold
    EXPECT_EQ(e3->alpha, 77);
    EXPECT_EQ(e3->frame, 1);
    EXPECT_EQ(e3->spriteDx, -3);
    EXPECT_NE(e3->sprite, nullptr);
    // Bit 1 wins over the rest of the text fields: "NONE" is not stored, and the centring flag
    // that came with it is dropped too.
    EXPECT_EQ(e3->text, 0u);
    EXPECT_EQ(e3->textFlags, 0x02);

    GuiElement* e4 = guiFindById(0xA0050004);
    EXPECT_EQ(e4->flags & kGuiScaled, kGuiScaled);
    EXPECT_EQ(e4->scaleX, 2.0f);
    EXPECT_EQ(e4->scaleY, 0.5f);
    // The same rule for the sprite fields: bit 1 alone is kept, kGuiAnimAlpha is dropped, and so
    // the stored alpha of 5 is not taken and stays 0.
    EXPECT_EQ(e4->animFlags, 0x02);
    EXPECT_EQ(e4->sprite, nullptr);
    EXPECT_EQ(e4->alpha, 0);
}

TEST_F(GuiScreenTest, EveryFieldOfARecordLandsInItsOwnPlace)
{
    // values all different, so that a field read from its neighbour shows
    ScreenFile f;
    f.focusFont = kGuiTestFont, f.normalFont = 0x8002;
    f.focusRgb[0] = 11, f.focusRgb[1] = 12, f.focusRgb[2] = 13;
    f.normalRgb[0] = 21, f.normalRgb[1] = 22, f.normalRgb[2] = 23;
    // Type 3 is a toggle, so the element also gets a separate toggle block, in which the toggle
    // fields are looked for below.
    ScreenElement t = element(0xA0050001, 3);
    t.nav[0] = 5, t.nav[1] = 6, t.nav[2] = 7, t.nav[3] = 8;
    t.x = 31, t.y = 32, t.width = 33, t.height = 34, t.slideX = 35, t.slideY = 36;
    t.textRgb[0] = 41, t.textRgb[1] = 42, t.textRgb[2] = 43, t.textSpacing = -3, t.textX = 44, t.textY = 45;
    t.text = "LABEL", t.textFlags = 0x0080;
    t.toggleFlags = 0x0020, t.toggleSpacing = 7, t.toggleX = 51, t.toggleY = 52, t.toggleFont = kGuiTestFont;
    t.toggleRgb[0] = 61, t.toggleRgb[1] = 62, t.toggleRgb[2] = 63, t.choices = "A|B";
    t.alpha = 99, t.animCount = 2, t.animFrames[1] = 3;  // without animation flags 0x08 and 0x100: not taken
    f.elements = {t};
    // The normal font, 0x8002, has to be supplied with the art.
    start(screenArt(0xA005, f, {{0x8002, guiTestFont()}}));
    guiRequestScreen(0xA005, hookA);
    ASSERT_EQ(gGuiElementCount, 1) << log.text();

    EXPECT_EQ(gGuiScreen.focusFont, kGuiTestFont);
    EXPECT_EQ(gGuiScreen.normalFont, 0x8002);
    // The three bytes are compared as one vector, so a failure prints them all and a shift by one
    // place is easy to recognise.
    EXPECT_EQ(std::vector<uint8_t>(gGuiScreen.focusRgb, gGuiScreen.focusRgb + 3), (std::vector<uint8_t>{11, 12, 13}));
    EXPECT_EQ(std::vector<uint8_t>(gGuiScreen.normalRgb, gGuiScreen.normalRgb + 3), (std::vector<uint8_t>{21, 22, 23}));
    GuiElement* e = guiFindById(0xA0050001);
    EXPECT_EQ(std::vector<uint8_t>(e->nav, e->nav + 4), (std::vector<uint8_t>{5, 6, 7, 8}));
    // The record's slide goes into the slide start fields; the running slideX and slideY change
    // from frame to frame and are checked in other tests.
    EXPECT_EQ(std::vector<int16_t>({e->x, e->y, e->width, e->height, e->slideStartX, e->slideStartY}),
              (std::vector<int16_t>{31, 32, 33, 34, 35, 36}));
    // The record's own colour, not the screen's normal 21, 22, 23.
    EXPECT_EQ(std::vector<uint8_t>(e->textRgb, e->textRgb + 3), (std::vector<uint8_t>{41, 42, 43}));
    EXPECT_EQ(e->textSpacing, -3);
    EXPECT_EQ(e->textX, 44);
    EXPECT_EQ(e->textY, 45);
    EXPECT_EQ(e->textFlags, 0x0080);
    // The record holds 99, 2 and 3 for these, but with neither animation flag set they keep their
    // zeros.
    EXPECT_EQ(e->alpha, 0);
    EXPECT_EQ(e->animCount, 0);
    EXPECT_EQ(e->animFrames[1], 0);
    // The toggle block is reached through a handle: the pointer holds between the lock and the
    // unlock at the end, and the two must be paired.
    const GuiToggleData* d = static_cast<const GuiToggleData*>(qmemdmmLock(e->toggle));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->textFlags, 0x0020);
    EXPECT_EQ(d->spacing, 7);
    EXPECT_EQ(d->textX, 51);
    EXPECT_EQ(d->textY, 52);
    EXPECT_NE(d->font, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(d->rgb, d->rgb + 3), (std::vector<uint8_t>{61, 62, 63}));
    EXPECT_NE(d->choices, 0u);
    qmemdmmUnlock(e->toggle);
}

TEST_F(GuiScreenTest, BytesNotReadAndRecordsEndingTheAssetAreFine)
{
    ScreenFile one;
    ScreenElement e = element(0xA0050001);
    e.x             = 17;
    one.elements    = {e};
    // the fields marked unread filled with 0xFF; the asset ends with the record (no pool)
    std::string full = screenFile(one);
    for (size_t at : {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0E, 0x0F, 0x18, 0x19, 0x1A, 0x1B, 0x25})
        full[at] = char(0xFF);
    // These offsets count from the start of the element record, which follows the 0x2C bytes of
    // the screen's header.
    for (size_t at : {0xB2, 0xB3, 0xBB, 0xBE, 0xBF, 0xCF, 0xD2, 0xD3})
        full[0x2C + at] = char(0xFF);
    // 0x2C + 212 = 44 + 212 = 256 bytes, so the last byte of the record, offset 0xD3, is also the
    // last byte of the asset. A loader that read further would leave the asset.
    full.resize(0x2C + 212);
    ASSERT_EQ(full.size() % 8, 0u);
    // Paired with its group by hand, because screenArt would write a fresh file without these
    // changes.
    start({{0xA005, full}, {0xE005, primArtGroup({})}});

    guiRequestScreen(0xA005, hookA);
    ASSERT_EQ(gGuiElementCount, 1) << log.text();
    EXPECT_EQ(guiFindById(0xA0050001)->x, 17);
}

TEST_F(GuiScreenTest, AFocusedButtonOrToggleDrawsItsFocusedSprite)
{
    GuiArt art;
    // Type 2 is a button and type 3 a toggle. Each gets a screen of its own: the type added to
    // 0xA005 gives 0xA007 and 0xA008, and added to the id's upper half gives 0xA0070001 and
    // 0xA0080001.
    for (uint16_t type : {2, 3}) {
        ScreenFile    f;
        ScreenElement b = element(0xA0050001u + (uint32_t(type) << 16), type);
        // Flag 0x0010 gives the element the focus during the load. The two sprites differ, so the
        // material drawn tells which one was chosen.
        b.flags = 0x0010, b.sprite = kGuiTestSprite, b.spriteFocused = 0x4002, b.toggleFlags = 0x02;
        f.elements = {b};
        art = join(art, screenArt(uint16_t(0xA005 + type), f, {{0x4002, guiTestSprite(2)}}));
    }
    start(art);
    for (uint16_t type : {2, 3}) {
        // Makes the second pass load at once; with the first screen still up the request would be
        // deferred and the element not yet found.
        gGuiScreenLoaded = 0;
        guiRequestScreen(uint16_t(0xA005 + type), hookA);
        GuiElement* e = guiFindById(0xA0050001u + (uint32_t(type) << 16));
        ASSERT_NE(e, nullptr) << log.text();
        ASSERT_NE(e->spriteFocused, nullptr);
        const uint32_t focusedMat = guiFrameMaterial(e->spriteFocused, 0);
        std::vector<PrimCall> c = update();
        ASSERT_EQ(c.size(), 1u) << type;
        EXPECT_EQ(c[0].material, focusedMat) << type;  // drawn with a = 0, highlighted all the same
    }
}

TEST(GuiScreenFiles, TheInterfaceArtLibraryIsIntartUntilSet)
{
    // The call returns the name it replaces, so the first check reads the default and the second
    // reads what the first one set. The second call also puts the default back for later tests.
    EXPECT_STREQ(guiSetAssetFile("Other.qal"), "intart.qal");
    EXPECT_STREQ(guiSetAssetFile("intart.qal"), "Other.qal");
}

TEST_F(GuiScreenTest, AScreenWithoutElementsStillTakesItsLook)
{
    ScreenFile f;
    // Font numbers are kept as the file holds them: the art below brings no 0x8002, yet the screen
    // still reports it.
    f.backdrop = 0x0010, f.focusFont = 0x8002, f.normalRgb[1] = 44;
    // The backdrop is an asset of the library itself here, not a member of the screen's group
    // 0xE007.
    start(join(screenArt(0xA007, f), {{0x0010, backdropPicture(8, 8)}}));
    guiRequestScreen(0xA007, hookA);
    EXPECT_EQ(gGuiElementCount, 0);
    EXPECT_EQ(gGuiScreenLoaded, 1);
    EXPECT_EQ(gGuiScreen.focusFont, 0x8002);
    EXPECT_EQ(gGuiScreen.normalRgb[1], 44);
    ASSERT_NE(gGuiScreen.backdrop, nullptr);
    EXPECT_EQ(gGuiScreen.backdrop->id, 0x0010);

    // the backdrop outlives the next screen's load; the hook alone for id 0
    update();  // the frame after a load skips the deferred step
    // Id 0 names no screen to load, so only the hook changes, after the same wait as a real load.
    guiRequestScreen(0, hookB);
    for (int i = 0; i < 6; i++)
        update();
    EXPECT_EQ(gGuiScreen.hook, hookB);
    ASSERT_NE(gGuiScreen.backdrop, nullptr);
    EXPECT_EQ(gGuiScreen.backdrop->id, 0x0010);
    std::vector<PrimCall> c = update();
    ASSERT_FALSE(c.empty());
    EXPECT_NE(c[0].material, 0u);  // the frame cleared with the backdrop picture
}

TEST_F(GuiScreenTest, ARequestWhileAScreenIsUpLoadsOnTheSixthFrame)
{
    ScreenFile a, b;
    a.elements = {element(0xA0050001)};
    ScreenElement sliding = element(0xA0060001);
    sliding.slideX = 40, sliding.slideY = -9;
    ScreenElement tall = element(0xA0060002);
    tall.slideY = 45;  // the longest slide of the screen: 15 frames
    b.elements = {sliding, tall};
    start(join(screenArt(0xA005, a), screenArt(0xA006, b)));
    guiRequestScreen(0xA005, hookA);
    update();
    EXPECT_EQ(heardOn(1, 'A'), (std::vector<uint32_t>{24, 22, 21}));  // nothing slides: done at once

    guiRequestScreen(0xA006, hookB);
    for (int i = 0; i < 5; i++) {
        // guiUpdate is called directly to read its result, so the frame number has to be raised by
        // hand.
        ++gFrame;
        EXPECT_EQ(guiUpdate(), 0);
        EXPECT_TRUE(heardOn(gFrame, 'A').empty()) << gFrame;  // nothing updated or drawn
        EXPECT_NE(guiFindById(0xA0050001), nullptr);
    }
    update();  // the sixth
    EXPECT_EQ(guiFindById(0xA0050001), nullptr);
    ASSERT_NE(guiFindById(0xA0060001), nullptr);
    // The old hook hears only 23 on this frame, and the new one hears 20 and then the messages of
    // a normal frame: the change and the new screen's first frame share one update.
    EXPECT_EQ(heardOn(gFrame, 'A'), (std::vector<uint32_t>{23}));
    EXPECT_EQ(heardOn(gFrame, 'B'), (std::vector<uint32_t>{20, 22, 21}));

    // 4 and 3 pixels a frame towards 0: x 40 takes ten frames, y -9 three, y 45 fifteen
    GuiElement* s = guiFindById(0xA0060001);
    // The first step is already taken on the frame of the load: 40 - 4 = 36 and -9 + 3 = -6.
    EXPECT_EQ(s->slideX, 36);
    EXPECT_EQ(s->slideY, -6);
    // 0 means message 24 never came and -1 that it came more than once. The load's own frame
    // counts as 1, so pass i is frame i + 2, and the message is due at i = 13. The loop runs on to
    // frame 18 to catch a repeat.
    int doneOn = 0;
    for (int i = 0; i < 17; i++) {
        update();
        for (uint32_t m : heardOn(gFrame, 'B'))
            if (m == 24)
                doneOn = doneOn ? -1 : i + 2;  // frames since the load
    }
    EXPECT_EQ(doneOn, 15);
    EXPECT_EQ(s->slideX, 0);
    EXPECT_EQ(s->slideY, 0);
}

TEST_F(GuiScreenTest, ASecondRequestBeforeTheLoadReplacesTheFirst)
{
    ScreenFile a;
    a.elements = {element(0xA0050001)};
    start(join(screenArt(0xA005, a), screenArt(0xA006, a)));
    guiRequestScreen(0xA005, hookA);
    guiRequestScreen(0xA006, hookA);
    for (int i = 0; i < 3; i++)
        guiUpdate();
    // If the three frames already waited still counted, hookB would come up inside the loop below.
    guiRequestScreen(0xA005, hookB);  // the count starts again
    // Reads the hook before each of five updates. Only the sixth, after the loop, may bring the
    // new screen.
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(gGuiScreen.hook, hookA) << i;
        guiUpdate();
    }
    EXPECT_EQ(gGuiScreen.hook, hookA);
    guiUpdate();
    EXPECT_EQ(gGuiScreen.hook, hookB);
    EXPECT_EQ(gGuiScreenId, 0xA005);
}

TEST_F(GuiScreenTest, MalformedScreensAreRefusedWithWhatWasBuilt)
{
    ScreenFile good;
    good.elements = {element(0xA0050001), element(0xA0050002)};
    ScreenFile past = good;
    // Two records are written and three announced: the two good ones are built before the third is
    // refused.
    past.count     = 3;  // a record past the end of the asset
    ScreenFile badDef = good;
    badDef.defMagic   = "EDEX";
    ScreenFile badMagic = good;
    badMagic.magic      = "SCRX";
    // texts: one past the asset, one fine, one the asset ends inside (no padding after it)
    ScreenFile    texts;
    ScreenElement outside = element(0xA00A0001), plain = element(0xA00A0002), last = element(0xA00A0003);
    outside.rawText       = 0x7FFFFFF0;
    plain.text = "OK", last.text = "ZZZZ";
    texts.elements   = {outside, plain, last};
    // The shortened size must be a multiple of 8, or zeros added to fill the asset up could end
    // the last text and make it valid.
    std::string file = screenFile(texts);
    file.pop_back();
    ASSERT_EQ(file.size() % 8, 0u);
    ScreenFile negative = good;
    negative.count      = -5;

    GuiArt art = join(join(screenArt(0xA005, past), screenArt(0xA006, badDef)), screenArt(0xA007, badMagic));
    art        = join(art, screenArt(0xA008, negative));
    art.push_back({0xA00A, file});
    art.push_back({0xE00A, primArtGroup({})});
    start(art);

    // One screen to request: how many elements must exist afterwards, and the line expected in
    // each of the two logs. A null log means that the screen loads without complaint.
    struct BadCase {
        uint16_t    id;
        int32_t     built;
        const char* log;
        const char* why;  // in the program's log, whatever the debug switches
    };
    // The order matters: 0xA006 expects 0 elements right after 0xA005 left 2, so a refused screen
    // also clears away the previous one's. A count of -5 is no error and gives an empty screen.
    // 0xA009 has neither screen nor group, and the group is what gets reported.
    const BadCase kCases[] = {
        {0xA005, 2, "GUISFILE: Error - bad screen element def A005\n", "an element record is damaged or past its end"},
        {0xA006, 0, "GUISFILE: Error - bad screen element def A006\n", "an element record is damaged or past its end"},
        {0xA007, 0, "GUISFILE: Error - bad screen A007\n", "its record is not a screen"},
        {0xA008, 0, nullptr, nullptr},
        {0xA009, 0, "GUISFILE: Failed to load screen assets\n", "its art group is missing or damaged"},
    };
    LogCapture program;
    for (const BadCase& c : kCases) {
        log.clear();
        program.clear();
        // Each request has to load at once, or the counts below would still be those of the case
        // before.
        gGuiScreenLoaded = 0;
        guiRequestScreen(c.id, hookA);
        EXPECT_EQ(gGuiElementCount, c.built) << std::hex << c.id << log.text();
        if (c.log) {
            EXPECT_TRUE(log.has(c.log)) << log.text();
            EXPECT_EQ(gGuiScreenLoaded, 0) << std::hex << c.id;
            char want[160];
            snprintf(want, sizeof want, "gui: screen %04X not loaded (%s); the menu shows its backdrop only\n",
                     unsigned(c.id), c.why);
            EXPECT_EQ(program.text(), want);
        } else {
            EXPECT_EQ(gGuiScreenLoaded, 1);
            EXPECT_EQ(program.text(), "");
        }
    }
    EXPECT_TRUE(log.has("GUISFILE: Failed to load screen assets\n"));

    // As the menus' first screen, with no screen art loaded before: nothing
    // is left to show, and the application's tick ends on that.
    program.clear();
    gGuiScreenLoaded = 0;
    // In the loop this same screen got the milder message, because art was loaded then; clearing
    // this flag is what selects the other one.
    gGuiAssetsLoaded = 0;
    guiRequestScreen(0xA009, hookA);
    EXPECT_EQ(program.text(), "gui: screen A009 not loaded (its art group is missing or damaged); with no screen art "
                              "loaded the menus cannot go on\n");
    EXPECT_EQ(gGuiAssetsLoaded, 0);

    gGuiScreenLoaded = 0;
    guiRequestScreen(0xA00A, hookA);
    // A bad text costs only the text: all three elements are built, and those with an unusable
    // offset or ending have no text handle.
    ASSERT_EQ(gGuiElementCount, 3) << log.text();
    EXPECT_EQ(guiFindById(0xA00A0001)->text, 0u);
    EXPECT_EQ(guiFindById(0xA00A0003)->text, 0u);
    EXPECT_STREQ(guiTextLock(guiFindById(0xA00A0002)), "OK");
    guiTextUnlock(guiFindById(0xA00A0002));
}

TEST_F(GuiScreenTest, BackdropPicturesComeOutOfTheirGroup)
{
    GuiArt art = {{0xE003, primArtGroup({{0x0005, backdropPicture(512, 480)}, {0x0006, backdropPicture(4, 4)}})}};
    start(art);
    // 0x3003 & 0x0FFF = 3, which leads to group 0xE003; the calls further down pass 3 itself and
    // reach the same group.
    guiLoadBackdrop(0x3003, 0x0005);  // the group number's low 12 bits
    QPrimAsset* first = gGuiScreen.backdrop;
    ASSERT_NE(first, nullptr) << log.text();
    const uint32_t mat = guiFrameMaterial(first, 0);
    EXPECT_NE(mat, 0u);  // made afresh: the copy out of the group carries none
    std::vector<PrimCall> c = update();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0].material, mat);
    // The first call of a frame clears it with the picture, stretched by 1.25: 512 becomes 640.
    EXPECT_FLOAT_EQ(c[0].v[0].x, 512 * 1.25f);

    // This load frees the previous picture, so the pointer in first must not be used from here on.
    guiLoadBackdrop(3, 0x0006);
    EXPECT_NE(gGuiScreen.backdrop, nullptr);
    EXPECT_EQ(gGuiScreen.backdrop->id, 0x0006);
    EXPECT_EQ(qprimAssetFind(0x0005), nullptr);  // the previous one was freed
    log.clear();
    guiLoadBackdrop(3, 0x0009);
    EXPECT_TRUE(log.has("GUISFILE: Error - failed to load backdrop")) << log.text();
    EXPECT_EQ(gGuiScreen.backdrop->id, 0x0006);  // a failed load keeps the one there was
    // Looks for a picture by its own number, without a group, and reports a failure under another
    // prefix.
    guiSetBackdrop(0x0123);
    EXPECT_TRUE(log.has("GUIMAIN: Error - failed to load backdrop 0123\n"));
}
}  // namespace
