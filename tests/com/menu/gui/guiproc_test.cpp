#include "com/menu/gui/guiproc.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "com/menu/gui/gui.h"
#include "com/menu/gui/guiint.h"
#include "support/debugprint.h"
#include "support/guimode.h"

namespace {
// One recorded quad or line in screen pixels; `frame` is the test sprite's
// frame it shows, -1 for a glyph (or anything else).
struct Drawn {
    int   kind;
    int   frame;
    float x, y;
};

class GuiProcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui.start()) << log.text();
        sprite = qprimLoadSprite(kGuiTestSprite, 0);
        ASSERT_NE(sprite, nullptr);
        for (uint32_t f = 0; f < 4; f++)
            frameMat[f] = guiFrameMaterial(sprite, f);
    }
    GuiElement* label(int16_t x, int16_t y)
    {
        GuiElement* e = guiCreateElement(kGuiLabel, 1, 0xA0010001u + uint32_t(gGuiElementCount));
        guiSetPos(e, x, y);
        return e;
    }
    std::vector<Drawn> draw(GuiElement* e, uintptr_t highlighted = 0)
    {
        std::vector<Drawn> d;
        for (const PrimCall& c : gui.draw([&] { guiSend(kGuiMsgDraw, e, highlighted, 0); })) {
            if (c.kind != 1 && c.kind != 2)
                continue;
            int frame = -1;
            for (int f = 0; f < 4; f++)
                if (c.kind == 1 && c.material == frameMat[f])
                    frame = f;
            d.push_back({c.kind, frame, guiScreenX(c.v[1]), guiScreenY(c.v[1])});
        }
        return d;
    }
    std::vector<PrimCall> calls(GuiElement* e, uintptr_t highlighted = 0)
    {
        return gui.draw([&] { guiSend(kGuiMsgDraw, e, highlighted, 0); });
    }
    DebugPrintCapture log;
    GuiTestMode       gui;
    QPrimAsset*       sprite = nullptr;
    uint32_t          frameMat[4] = {};
};

TEST_F(GuiProcTest, AnimationsStepThroughTheirEntries)
{
    struct AnimCase {
        const char*      what;
        uint16_t         flags;
        uint16_t         count, duration;
        int16_t          index;
        std::vector<int> want;  // frames drawn, one a draw
        uint16_t         flagsAfter;
    };
    // animation flags as screen files store them
    const uint16_t run = 0x0100, rep = 0x0400, pp = 0x0800, back = 0x0200;
    const AnimCase kCases[] = {
        {"back and forth", run | rep | pp, 4, 0, 0, {1, 2, 3, 2, 1, 0, 1, 2}, run | rep | pp},
        {"each entry on three draws", run | rep, 3, 2, 0, {0, 0, 1, 1, 1, 2, 2, 2, 0}, run | rep},
        {"forwards once stops on the last", run, 3, 0, 0, {1, 2, 2, 2, 2}, 0},
        {"backwards once", run | back, 3, 0, 2, {1, 0, 2, 2}, back},
        {"backwards repeating", run | back | rep, 3, 0, 1, {0, 2, 1, 0}, run | back | rep},
        {"one entry back and forth", run | rep | pp, 1, 0, 0, {0, 0, 0}, run | rep | pp | back},
        {"an index past the entries", run | rep, 2, 0, 25, {0, 1, 0}, run | rep},
        {"no entries: the frame stays", run | rep, 0, 0, 0, {3, 3}, run | rep},
    };
    for (const AnimCase& c : kCases) {
        GuiElement* e = label(50, 60);
        e->sprite     = sprite;
        e->frame      = 3;
        const uint16_t frames[4] = {0, 1, 2, 3}, durations[4] = {c.duration, c.duration, c.duration, c.duration};
        guiSetAnimLists(e, c.count, frames, durations);
        guiSetAnimIndex(e, c.index);
        guiSetAnimFlags(e, c.flags);
        std::vector<int> got;
        for (size_t i = 0; i < c.want.size(); i++) {
            std::vector<Drawn> d = draw(e);
            got.push_back(d.size() == 1 ? d[0].frame : -9);
        }
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(e->animFlags, c.flagsAfter) << c.what;
        guiDestroyElement(e);
    }
}

TEST_F(GuiProcTest, SpritesArePlacedByScaleWideAndCentring)
{
    struct PlaceCase {
        uint16_t flags;
        float    scaleX, scaleY;
        float    x, y;  // where frame 1 (8 x 4) lands for an element at (100, 50)
    };
    // flags as screen files store them: 0x40 wide, 0x80 centred on x, 0x100 on y
    const PlaceCase kCases[] = {
        {0, 1, 1, 100, 50},
        {0x0080 | 0x0100, 1, 1, 96, 48},
        {0x0080 | 0x0040, 1, 1, 100 - 12 / 2, 50},  // 8 x 1.6 = 12
        {0x0080 | 0x0100, 2.5f, 0.75f, 100 - 20 / 2, 50 - 3 / 2},
        {0x0080 | 0x0040, 3.0f, 1.0f, 100 - 12 / 2, 50},  // wide wins over the scale's width
        {0x0100, 1, 1, 100, 48},
    };
    for (const PlaceCase& c : kCases) {
        GuiElement* e = label(100, 50);
        e->sprite = sprite, e->frame = 1, e->spriteDx = 0;
        guiSetFlags(e, c.flags);
        guiSetScale(e, c.scaleX, c.scaleY);
        std::vector<Drawn> d = draw(e);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].frame, 1);
        EXPECT_FLOAT_EQ(d[0].x, c.x) << std::hex << c.flags << " " << c.scaleX;
        EXPECT_FLOAT_EQ(d[0].y, c.y) << std::hex << c.flags << " " << c.scaleX;
        EXPECT_EQ(qprimGet(16), 0u);
        guiDestroyElement(e);
    }
    // wide: the width times 160 / 100, here the element's own 250 (no sprite), shown by a centred label's text
    struct WideCase {
        uint16_t flags;
        float    scaleX;
    };
    for (const WideCase& c : {WideCase{0x0040 | 0x0080, 1.0f}, WideCase{0x0020 | 0x0040 | 0x0080, 2.0f}}) {
        GuiElement* w = label(300, 50);
        guiSetSize(w, 250, 10);
        guiSetFont(w, kGuiTestFont);
        guiSetText(w, "A");
        guiSetFlags(w, c.flags);
        guiSetScale(w, c.scaleX, 1.0f);
        std::vector<Drawn> d = draw(w);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_FLOAT_EQ(d[0].x, 300 - 400 / 2) << std::hex << c.flags;
        guiDestroyElement(w);
    }
    // the slide offset and the sprite offset move it
    GuiElement* e = label(100, 50);
    e->sprite = sprite, e->frame = 0, e->slideX = -7, e->slideY = 2, e->spriteDx = 3, e->spriteDy = 1;
    std::vector<Drawn> d = draw(e);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].x, 96);
    EXPECT_FLOAT_EQ(d[0].y, 53);
    EXPECT_EQ(draw(e, 1)[0].frame, 0);  // highlighted without a focused sprite: the sprite
    guiSetAnimFlags(e, 0x01);
    EXPECT_TRUE(draw(e).empty());
}

TEST_F(GuiProcTest, TintWinsOverThePulse)
{
    GuiElement* e = label(10, 10);
    e->sprite     = sprite;
    gGuiPulse     = 240;
    guiSetHighlight(e, 1);
    std::vector<PrimCall> c = calls(e);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].v[0].r, c[0].v[0].g);  // (222, 222, 156) at the pulse
    EXPECT_GT(c[0].v[0].r, c[0].v[0].b);
    EXPECT_GT(c[0].v[0].b, 0);
    guiSetTint(e, 0, 255, 0, 128);
    c = calls(e);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].v[0].r, 0);
    EXPECT_EQ(c[0].v[0].g, 0x7F);
    EXPECT_EQ(c[0].v[0].b, 0);
    EXPECT_EQ(qprimGet(16), 0u);  // taken off after the sprite
}

TEST_F(GuiProcTest, TheLookOfSpriteAndTextGoesThroughTheTwoDimensionalKeys)
{
    // the keys a draw leaves set: sprite keys 8, 7, 15, 14; text keys 19, 20, 22, 18
    GuiElement* e = label(10, 10);
    e->sprite     = sprite;
    guiSetAnimFlags(e, 0x04 | 0x08);
    guiSetAlpha(e, 77);
    guiSetPalette(e, 5);
    calls(e);
    EXPECT_EQ(qprimGet(8), 1u);
    EXPECT_EQ(qprimGet(7), 2u);
    EXPECT_EQ(qprimGet(15), 77u);
    EXPECT_EQ(qprimGet(14), 5u);
    guiSetAnimFlags(e, 0x08);
    calls(e);
    EXPECT_EQ(qprimGet(8), 0u);
    EXPECT_EQ(qprimGet(7), 2u);
    guiSetAnimFlags(e, 0x04);
    calls(e);
    EXPECT_EQ(qprimGet(8), 1u);
    EXPECT_EQ(qprimGet(7), 0u);

    // the pulse's colour on a highlighted sprite
    guiSetHighlight(e, 1);
    calls(e);
    EXPECT_EQ(qprimGet(17), 222u | 222u << 8 | 156u << 16);

    GuiElement* t = label(10, 10);
    guiSetFont(t, kGuiTestFont);
    guiSetText(t, "AB");
    guiSetTextRgb(t, 1, 2, 3);
    guiSetTextFlags(t, 0x04 | 0x10 | 0x08);
    guiSetAlpha(t, 44);
    guiSetTint(t, 9, 9, 9, 30);
    guiSetTextStyle(t, 3);
    guiSetTextSpacing(t, 4);
    qprimSet(15, 6), qprimSet(17, 0x070707), qprimSet(16, 0);
    calls(t);
    EXPECT_EQ(qprimGet(19), 1u);
    EXPECT_EQ(qprimGet(20), 4u);
    EXPECT_EQ(qprimGet(22), 0x030201u);
    EXPECT_EQ(qprimGet(18), 2u);
    // keys 15, 17 and 16 back to what they were, 23 and 24 to 0
    EXPECT_EQ(qprimGet(15), 6u);
    EXPECT_EQ(qprimGet(17), 0x070707u);
    EXPECT_EQ(qprimGet(16), 0u);
    EXPECT_EQ(qprimGet(23), 0u);
    EXPECT_EQ(qprimGet(24), 0u);
    guiSetTextFlags(t, 0);
    calls(t);
    EXPECT_EQ(qprimGet(19), 0u);
    EXPECT_EQ(qprimGet(20), 0u);
    EXPECT_EQ(qprimGet(18), 0u);
}

TEST_F(GuiProcTest, TextLinesAreAlignedEachByItsOwnWidth)
{
    GuiElement* e = label(100, 40);
    guiSetSize(e, 100, 30);
    guiSetFont(e, kGuiTestFont);
    guiSetText(e, "AB\nABCD\n\nA");
    struct AlignCase {
        uint16_t           flags;
        std::vector<float> firstX;  // of each line's first glyph
        float              firstY;
    };
    const AlignCase kCases[] = {
        {0, {100, 100, 100}, 40},
        {0x0020, {100 + 44, 100 + 38, 100 + 47}, 40},  // centred: widths 12, 24 and 6 in 100
        {0x0080, {100 + 88, 100 + 76, 100 + 94}, 40},  // right-aligned
        {0x0040, {100, 100, 100}, 40 + 11},            // centred vertically: (30 - 8) / 2
    };
    for (const AlignCase& c : kCases) {
        guiSetTextFlags(e, uint16_t(c.flags | 0x0004));
        std::vector<Drawn> d = draw(e);
        ASSERT_EQ(d.size(), 7u) << c.flags;
        EXPECT_FLOAT_EQ(d[0].x, c.firstX[0]) << c.flags;
        EXPECT_FLOAT_EQ(d[2].x, c.firstX[1]) << c.flags;
        EXPECT_FLOAT_EQ(d[6].x, c.firstX[2]) << c.flags;
        EXPECT_FLOAT_EQ(d[0].y, c.firstY);
        EXPECT_FLOAT_EQ(d[2].y, c.firstY + 9);  // font height + 1 lower
        EXPECT_FLOAT_EQ(d[6].y, c.firstY + 27);  // the empty line takes its place too
        EXPECT_FLOAT_EQ(d[1].x - d[0].x, 6);
    }
    // fixed pitch: the spacing alone, the width its multiple
    guiSetTextFlags(e, 0x2000 | 0x0080 | 0x0004);  // fixed pitch, right-aligned
    guiSetTextSpacing(e, 10);
    std::vector<Drawn> d = draw(e);
    ASSERT_EQ(d.size(), 7u);
    EXPECT_FLOAT_EQ(d[0].x, 100 + 100 - 20);
    EXPECT_FLOAT_EQ(d[1].x - d[0].x, 10);
    // flags 0x01 or 0x02: no text
    guiSetTextFlags(e, 0x01);
    EXPECT_TRUE(draw(e).empty());
    EXPECT_EQ(gQmemdmm.lockCount, 0u);
}

TEST_F(GuiProcTest, MarkupPlacesSpriteFramesAndSetsTexts)
{
    GuiElement* e = label(100, 40);
    e->sprite     = sprite;
    guiSetFont(e, kGuiTestFont);
    guiSetTextPos(e, 5, 6);
    guiSetAnimFlags(e, 0x01);  // the markup alone draws
    struct MarkupCase {
        const char*        text;
        std::vector<Drawn> want;
    };
    const MarkupCase kCases[] = {
        {"!S10,5,2!S 30 , 5 , 3", {{1, 2, 115, 51}, {1, 3, 135, 51}}},
        {"!s-4 --2 1", {{1, 1, 101, 48}}},
        {"!!!S0,0,0 ABC", {{1, 0, 105, 46}}},       // "!!" is empty; text after a directive ends it
        {"!X!S0,0,0", {}},                          // an unknown letter ends parsing
        {"!S1,2", {{1, 0, 106, 48}}},               // a missing operand reads as 0
        {"!S0,0,1 7!S0,0,2", {{1, 1, 105, 46}}},    // three operands: the fourth number ends parsing
        {"!T3,4$IT~S$!S0,0,1", {{1, 1, 105, 46}}},  // T is read over
        {"!T3,4 5$X$!S0,0,1", {}},                  // two numbers: a third ends parsing
        {"!S2147483648,0,0!S0,0,1", {}},            // a number past 32 bits ends parsing
        {"!S0,0,1\nAB", {{1, 1, 105, 46}, {1, -1, 105, 46 + 9}, {1, -1, 111, 46 + 9}}},
    };
    for (const MarkupCase& c : kCases) {
        guiSetText(e, c.text);
        guiSetTextFlags(e, kGuiTextKey19);
        qprimSet(8, 0);
        std::vector<Drawn> d = draw(e);
        EXPECT_EQ(qprimGet(8), 1u) << c.text;  // markup draws with key 8 on
        ASSERT_EQ(d.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < d.size(); i++) {
            EXPECT_EQ(d[i].frame, c.want[i].frame) << c.text << " " << i;
            EXPECT_FLOAT_EQ(d[i].x, c.want[i].x) << c.text << " " << i;
            EXPECT_FLOAT_EQ(d[i].y, c.want[i].y) << c.text << " " << i;
        }
    }

    // B: the target's text, once; a "!" before the closing "$" ends parsing; at most 199 characters
    GuiElement* target = label(0, 0);
    guiSetMarkupTarget(target->id);
    guiSetText(e, "!B$HELLO$!B$AGAIN$");
    draw(e);
    EXPECT_STREQ(guiTextLock(target), "HELLO");
    guiTextUnlock(target);
    guiSetMarkupTarget(target->id);
    guiParseMarkup("!B$NO!", 0, 0);
    EXPECT_STREQ(guiTextLock(target), "HELLO");
    guiTextUnlock(target);
    guiParseMarkup(("!B$" + std::string(300, 'Q') + "$").c_str(), 0, 0);
    EXPECT_EQ(std::string(guiTextLock(target)), std::string(199, 'Q'));
    guiTextUnlock(target);

    // a B directive that sets the text being drawn ends that text's drawing cleanly
    guiSetMarkupTarget(e->id);
    guiSetText(e, "!B$A LONGER TEXT THAN BEFORE$\nAB");
    EXPECT_TRUE(draw(e).empty());
    EXPECT_STREQ(guiTextLock(e), "A LONGER TEXT THAN BEFORE");
    guiTextUnlock(e);
    EXPECT_EQ(gQmemdmm.lockCount, 0u);
}

TEST_F(GuiProcTest, IntegersOfTheMarkup)
{
    struct IntCase {
        const char* text;
        int32_t     want;
        int         used;  // characters read; -1: refused
    };
    const IntCase kCases[] = {
        {"12", 12, 2},       {" ,-4, x", -4, 6},   {"--2 1", 2, 4},   {"4-2", -42, 3},
        {"x", 0, 0},         {"2147483647", INT32_MAX, 10},           {"-2147483648", INT32_MIN, 11},
        {"2147483648", 0, -1}, {"99999999999999999999", 0, -1},
    };
    for (const IntCase& c : kCases) {
        int32_t     v = 0;
        const char* p = guiParseInt(c.text, &v);
        if (c.used < 0) {
            EXPECT_EQ(p, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.text;
        EXPECT_EQ(p - c.text, c.used) << c.text;
        EXPECT_EQ(v, c.want) << c.text;
    }
}

TEST_F(GuiProcTest, LinesAndBoxesDrawTheirOutlines)
{
    GuiElement* line = guiCreateElement(kGuiLine, 1, 1);
    guiLineSetStart(line, 10, 20);
    guiLineSetEnd(line, 60, 25);
    guiSetTextRgb(line, 0x11, 0x22, 0x33);
    line->slideX = 99;  // lines ignore the slide
    EXPECT_EQ(guiLineGetX(line, 1), 60);
    EXPECT_EQ(guiLineGetY(line, 0), 20);
    std::vector<PrimCall> c = calls(line);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, 2);
    EXPECT_FLOAT_EQ(guiScreenX(c[0].v[1]), 10);
    EXPECT_FLOAT_EQ(guiScreenY(c[0].v[0]), 25);
    EXPECT_EQ(c[0].v[0].r, 0x11);
    EXPECT_EQ(c[0].v[0].b, 0x33);
    EXPECT_EQ(qprimGet(6), 2u);  // key 6 on for the line
    EXPECT_EQ(guiSend(kGuiMsgUpdate, line, 0, 0), 0);

    GuiElement* box = guiCreateElement(kGuiBox, 1, 2);
    guiBoxSetStart(box, 10, 20);
    guiBoxSetEnd(box, 50, 60);
    c = calls(box);
    ASSERT_EQ(c.size(), 8u);
    std::vector<std::pair<float, float>> starts;
    for (const PrimCall& p : c)
        starts.push_back({guiScreenX(p.v[1]), guiScreenY(p.v[1])});
    // lines are listed from their left end: the outer rectangle, then one pixel in
    EXPECT_EQ(starts[0], std::make_pair(10.0f, 20.0f));
    EXPECT_EQ(starts[2], std::make_pair(10.0f, 60.0f));
    EXPECT_EQ(starts[4], std::make_pair(11.0f, 21.0f));
    EXPECT_EQ(starts[6], std::make_pair(11.0f, 59.0f));
    EXPECT_EQ(guiSend(kGuiMsgDraw, guiCreateElement(kGuiNull, 1, 3), 0, 0), 0);
}

TEST_F(GuiProcTest, TextIsTintedStyledAndSpacedAsItsElementSays)
{
    GuiElement* t = label(10, 10);
    guiSetFont(t, kGuiTestFont);
    guiSetText(t, "AB");
    guiSetTextFlags(t, 0x0008);  // translucent, tinted
    guiSetTint(t, 0, 255, 0, 64);
    std::vector<PrimCall> c = calls(t);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(std::vector<int>({c[0].v[0].r, c[0].v[0].g, c[0].v[0].b, c[0].v[0].a}), (std::vector<int>{0, 255, 0, 64}));

    guiSetTextFlags(t, 0);
    const uint32_t plain = calls(t)[0].material;
    guiSetTextStyle(t, 3);
    EXPECT_NE(calls(t)[0].material, plain);  // the style picks the glyphs' palette
    guiSetTextStyle(t, 0);
    guiSetTextSpacing(t, 4);
    std::vector<Drawn> d = draw(t);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[1].x - d[0].x, 6 + 4);
}
}  // namespace
