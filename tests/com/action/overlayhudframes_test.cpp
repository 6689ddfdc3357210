// The HUD elements' per-frame draws read back: what each shows, where and in
// which colour, while no screen is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Qge/QgeMods/qmath.h"
#include "com/action/rider.h"
#include "ovlframes.h"

namespace {
using OvlHud = OvlFrames;

void showOnly(int32_t element)
{
    for (int32_t e = 0; e < kOvlElements; e++)
        ovlSetElementVisible(e, e == element);
}

TEST_F(OvlHud, LetterboxAndInputButtons)
{
    showOnly(kOvlLetterbox);
    frame();
    ASSERT_EQ(gOvlBoxes.size(), 2u);
    EXPECT_EQ(std::tuple(gOvlBoxes[0].x, gOvlBoxes[0].y, gOvlBoxes[0].w, gOvlBoxes[0].h), std::tuple(0, 0, 640, 60));
    EXPECT_EQ(std::tuple(gOvlBoxes[1].x, gOvlBoxes[1].y, gOvlBoxes[1].w, gOvlBoxes[1].h), std::tuple(0, 420, 640, 60));
    EXPECT_EQ(gOvlBoxes[0].colour | gOvlBoxes[1].colour, 0u);
    EXPECT_TRUE(gOvlDrawn.empty());

    showOnly(kOvlInput);
    RiderRec& r = gPlayerRecsGroup[0];
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {{1, 2, 3, 4}, "adwx"}, {{5, 6, 7, 8}, "qezc"}, {{8}, "c"}, {{0, 9, 1}, "a"}, {{}, nullptr}};
    for (const auto& [codes, glyphs] : cases) {
        r.directionCount = uint8_t(codes.size());
        std::copy(codes.begin(), codes.end(), r.directions);
        frame();
        if (!glyphs) {
            EXPECT_TRUE(gOvlDrawn.empty());
            continue;
        }
        ASSERT_EQ(gOvlDrawn.size(), 1u) << glyphs;
        EXPECT_EQ(gOvlDrawn[0].text, glyphs);
        EXPECT_EQ(std::tuple(gOvlDrawn[0].x, gOvlDrawn[0].y, gOvlDrawn[0].colour), std::tuple(53, 60, 0xD0D0D0u));
        EXPECT_EQ(gOvlDrawn[0].font, ovlFont(kOvlFontButton));
    }
}

// The icon: a sprite from (433, 328), shown with its element.
TEST_F(OvlHud, IconPlaceAndShow)
{
    showOnly(kOvlIcon);
    const QoverItem* item = nullptr;
    for (const QoverItem& it : gQoverPool0)
        if (it.type == kQoverSprite)
            item = &it;
    const auto icon = [&] { return reinterpret_cast<const LmifPacketFT4*>(item->packet); };
    ASSERT_TRUE(item);
    const LmifPacketFT4* p = icon();
    EXPECT_EQ(std::tuple(int(p->vertex[0].xy.x), int(p->vertex[0].xy.y)), std::tuple(433, 328));
    // 0x808080 blend 1
    EXPECT_EQ(uint32_t(item->flags & kQoverFlagBlend) << 24 | uint32_t(p->head.r) << 16 | uint32_t(p->head.g) << 8 |
                  p->head.b,
              0x01808080u);
    EXPECT_NE(lmifTagLength(p->head.tag), 0u);
    ovlSetElementVisible(kOvlIcon, 0);
    EXPECT_EQ(lmifTagLength(icon()->head.tag), 0u);
}

// Each kind's letter and colour, centred on 576 at y 48, hidden while bit 4
// of the element's frame count is set.
TEST_F(OvlHud, IndicatorKindsAndBlink)
{
    showOnly(kOvlIndicator);
    const std::tuple<uint16_t, const char*, uint32_t> kinds[] = {
        {0, nullptr, 0}, {1, "R", 0x800000}, {2, "P", 0x008000}, {3, "p", 0x000080}, {4, nullptr, 0}};
    for (const auto& [kind, text, rgb] : kinds) {
        SCOPED_TRACE(kind);
        gOvlElements[kOvlIndicator].init(1);
        ovlSetElementA(kOvlIndicator, &kind);
        for (int f = 0; f < 34; f++) {
            frame();
            const bool lit = text && !(f & 16);
            ASSERT_EQ(gOvlDrawn.size(), lit ? 1u : 0u) << f;
            if (!lit)
                continue;
            EXPECT_EQ(gOvlDrawn[0].text, text);
            EXPECT_EQ(centre(gOvlDrawn[0]), 576);
            EXPECT_EQ(gOvlDrawn[0].y, 48);
            EXPECT_EQ(gOvlDrawn[0].colour, rgb | 2u << 24);
            EXPECT_EQ(gOvlDrawn[0].font, ovlFont(kOvlFontIcons));
        }
    }
}

// The fade fills the screen, a step of colour / ticks a tick, up from black
// or down from the colour, blend 3 or 2.
TEST_F(OvlHud, FadeStepsItsColour)
{
    showOnly(kOvlFade);
    struct Case {
        OvlFadeData           data;
        std::vector<uint32_t> fills;
    };
    const Case cases[] = {
        {{0, 200, 100, 40, 4}, {0x0332190A, 0x03643214, 0x03964B1E, 0x03C86428}},
        {{1, 200, 100, 40, 4}, {0x03964B1E, 0x03643214, 0x0332190A, 0x03000000}},
        {{2, 0, 0, 90, 3}, {0x0200001E, 0x0200003C, 0x0200005A}},
        {{3, 90, 0, 0, 2}, {0x022D0000, 0x02000000}},
        {{0, 255, 255, 255, 0}, {}},
        // from black itself: a step of 1.9 shows 1 first
        {{0, 19, 0, 0, 10}, {0x03010000, 0x03030000, 0x03050000, 0x03070000, 0x03090000, 0x030B0000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.flags);
        ovlSetElementA(kOvlFade, &c.data);
        std::vector<uint32_t> fills;
        for (int i = 0; i < 6; i++) {
            frame();
            for (const OvlBox& b : gOvlBoxes) {
                EXPECT_EQ(std::tuple(b.x, b.y, b.w, b.h), std::tuple(0, 0, 640, 480));
                fills.push_back(b.colour);
            }
        }
        EXPECT_EQ(fills, c.fills);
    }
}

// d = trunc(200 - 200 cos(age x 364)), a quarter turn from age 46
int comboRise(int age) { return int(200.0 - 200.0 * qmathCos(age < 46 ? age * 364 : 16384)); }

ComboEntry comboEntry(uint8_t trick, uint8_t modifier, uint16_t age)
{
    ComboEntry e{};
    e.trick    = trick;
    e.modifier = modifier;
    e.age      = age;
    return e;
}

// The combo list: names rising with age and fading as they go, "TO" between
// them, the score below in the modes that show it.
TEST_F(OvlHud, ComboNamesConnectorsAndScore)
{
    showOnly(kOvlCombo);
    RiderRec& r  = gPlayerRecsGroup[0];
    r.comboScore = 4321;
    const auto rise = comboRise;
    struct Entry {
        uint8_t trick, modifier;
        int     age;
        const char* text;
    };
    const Entry entries[] = {{2, 255, 0, "tabletop"},   {2, 1, 12, "ONE FOOTER TABLETOP"}, {255, 1, 20, "one footer"},
                             {2, 1, 33, "ONE FOOTER TABLETOP"}, {2, 255, 35, "tabletop"},
                             // y 222: (y - 210) / 4 = 3, one step from 2 for a base of 211
                             {2, 1, 36, "ONE FOOTER TABLETOP"}, {255, 1, 37, "one footer"}};
    static_assert(std::size(entries) <= kRiderComboMax);
    r.comboCount = 0;
    for (const Entry& e : entries)
        r.comboEntries[r.comboCount++] = comboEntry(e.trick, e.modifier, uint16_t(e.age));
    frame();
    std::vector<const OvlDrawn*> names, connectors;
    const OvlDrawn*              score = nullptr;
    for (const OvlDrawn& d : gOvlDrawn) {
        EXPECT_EQ(centre(d), 320) << d.text;
        EXPECT_EQ(d.font, ovlFont(kOvlFontSmall));
        if (d.text == "4321")
            score = &d;
        else
            (d.text == "TO" ? connectors : names).push_back(&d);
    }
    ASSERT_TRUE(score);
    EXPECT_EQ(std::tuple(score->y, score->colour), std::tuple(400, 0xD0D0D0u));

    // names: y = 360 - d, brightness 12 while d < 119, else (y - 210) / 4,
    // blend 2 above y 242; connectors two thirds of the way from the last
    // name's y - 14, shown from 240, fading in below 272
    std::vector<std::tuple<std::string, int, uint32_t, uint16_t>> wantNames, gotNames;
    std::vector<std::pair<int, uint32_t>>                         wantTo, gotTo;
    int                                                           p = 0;
    bool                                                          dim = false, fading = false;
    for (size_t i = 0; i < std::size(entries); i++) {
        const Entry& e = entries[i];
        const int    d = rise(e.age), y = 360 - d;
        if (i > 0) {
            const int yc = p + int(0.67 * double(360 - d - p));
            if (yc >= 240) {
                const uint32_t h = uint32_t(std::min(12, (yc - 240) / 2));
                wantTo.push_back({yc, yc >= 272 ? 0xD0B050u : (13 * h << 16 | 11 * h << 8 | 5 * h) | 2u << 24});
                fading |= yc < 272;
            }
        }
        p = y - 14;
        if (y < 210) {
            EXPECT_FALSE(e.text) << i;
            continue;
        }
        const bool     both = e.trick != 255 && e.modifier != 255;
        const int      h    = d < 119 ? 12 : (y - 210) / 4;
        const int      rr   = std::min(15, int(1.5 * h));
        const uint32_t rgb  = both ? uint32_t(13 * rr) << 16 | uint32_t(4 * rr) << 8 | uint32_t(4 * h)
                                   : uint32_t(16 * h) * 0x010101u;
        dim |= h < 12;
        wantNames.push_back({e.text, y, rgb | (y < 242 ? 2u << 24 : 0u), uint16_t(both ? 3 : 0)});
    }
    for (const OvlDrawn* n : names)
        gotNames.push_back({n->text, n->y, n->colour, n->palette});
    for (const OvlDrawn* c : connectors) {
        gotTo.push_back({c->y, c->colour});
        EXPECT_EQ(c->palette, 5);
    }
    EXPECT_EQ(gotNames, wantNames);
    EXPECT_EQ(gotTo, wantTo);
    EXPECT_TRUE(dim && fading);
    EXPECT_EQ(360 - rise(33), 242) << "the brightest name at the blend's edge";
    // only the entries counted
    r.comboCount = 2;
    frame();
    EXPECT_EQ(gOvlDrawn.size(), 2u + 1 + 1) << "two names, their connector and the score";
    // a name from y 210 on: drawn at age 37 (y 216), not at age 38 (y 209);
    // no age stands at 210 or 211 itself
    for (const auto& [age, y, drawn] : {std::tuple{37, 216, true}, {38, 209, false}}) {
        ASSERT_EQ(360 - rise(age), y);
        r.comboEntries[0] = comboEntry(2, 255, uint16_t(age));
        r.comboCount      = 1;
        frame();
        EXPECT_EQ(find("tabletop", y) != nullptr, drawn) << "age " << age;
        EXPECT_EQ(gOvlDrawn.size(), drawn ? 2u : 1u) << "age " << age;
    }
    r.comboCount = 2;
    // a connector where the fade's brightness just reaches its cap of 12
    r.comboEntries[0] = comboEntry(2, 255, 7);
    r.comboEntries[1] = comboEntry(2, 255, 35);
    frame();
    const int yc = 360 - rise(7) - 14 + int(0.67 * double(rise(7) + 14 - rise(35)));
    ASSERT_TRUE(yc == 266 || yc == 267) << yc;
    ASSERT_TRUE(find("TO", yc));
    EXPECT_EQ(find("TO", yc)->colour, (13u * 12 << 16 | 11u * 12 << 8 | 5u * 12) | 2u << 24);
    // one at 272 is no longer fading
    r.comboEntries[0] = comboEntry(2, 255, 0);
    r.comboEntries[1] = comboEntry(2, 255, 34);
    frame();
    ASSERT_EQ(360 - 14 + int(0.67 * double(14 - rise(34))), 272);
    ASSERT_TRUE(find("TO", 272));
    EXPECT_EQ(find("TO", 272)->colour, 0xD0B050u);
    // and one at 240 exactly, the lowest shown, black as it starts to fade in
    r.comboEntries[0] = comboEntry(2, 255, 12);
    r.comboEntries[1] = comboEntry(2, 255, 40);
    frame();
    ASSERT_EQ(360 - rise(12) - 14 + int(0.67 * double(rise(12) + 14 - rise(40))), 240);
    ASSERT_TRUE(find("TO", 240));
    EXPECT_EQ(find("TO", 240)->colour, 2u << 24);

    // the score only in the modes that count combos
    const std::tuple<uint8_t, uint8_t, bool> modes[] = {{0, 0, true}, {0, 2, false}, {1, 0, true}, {2, 0, true},
                                                         {3, 0, false}, {4, 0, true}, {5, 0, false}, {10, 0, false},
                                                         {11, 0, true}};
    for (const auto& [mode, sub, shown] : modes) {
        gGameMode    = mode;
        gGameSubMode = sub;
        frame();
        EXPECT_EQ(find("4321") != nullptr, shown) << int(mode) << " " << int(sub);
    }
}

// A name 480 pixels wide or more goes on two lines, split at the first space
// after its middle, each centred; the next connector starts from the second
// line, else 14 above the name. Only the "Q" glyph's width changes, to put
// the name on each side of 480.
TEST_F(OvlHud, ComboLongNameSplits)
{
    showOnly(kOvlCombo);
    RiderRec& r                 = gPlayerRecsGroup[0];
    r.comboEntries[0]           = comboEntry(18, 23, 0);
    r.comboEntries[0].halfTurns = 7;
    r.comboEntries[0].repeats   = 4;
    r.comboEntries[0].flags     = 2 | 4;  // alley-oop, half-cab
    r.comboCount                = 2;
    const char* name            = "HALF-CAB 1260 ALLEY-OOP QUAD NO HANDED BARSPIN TAILWHIP BACKFLIP";
    for (const int width : {479, 480, 481})
        // the next entry where a reference one lower or higher gives another connector
        for (const int age : {3, 7}) {
            SCOPED_TRACE(::testing::Message() << width << " wide, next entry of age " << age);
            glyphs['Q' - 32].width = uint16_t(width - 63 * 7 - 1);
            ASSERT_EQ(qoverTextWidth(name, ovlFont(kOvlFontSmall)), width);
            r.comboEntries[1] = comboEntry(2, 255, uint16_t(age));
            frame();
            const int next = 360 - comboRise(age);
            std::vector<std::pair<std::string, int>> want, got;
            if (width >= 480)
                want = {{"HALF-CAB 1260 ALLEY-OOP QUAD NO HANDED", 360},
                        {"BARSPIN TAILWHIP BACKFLIP", 389},
                        {"TO", 389 + int(0.67 * double(next - 389))}};
            else
                want = {{name, 360}, {"TO", 346 + int(0.67 * double(next - 346))}};
            want.push_back({"tabletop", next});
            for (const OvlDrawn& d : gOvlDrawn)
                if (d.y != 400) {
                    got.push_back({d.text, d.y});
                    EXPECT_EQ(centre(d), 320) << d.text;
                }
            EXPECT_EQ(got, want);
        }
}
}  // namespace

namespace {
// The HUD's live text items (layer 0), each read from its first glyph.
std::vector<OvlText> hudTexts()
{
    std::vector<QoverHandle> heads;
    std::vector<bool>        linked(kQoverPool1Items, false);
    for (int i = 0; i < kQoverPool1Items; i++) {
        const QoverItem* it = qoverItemAt(QoverHandle(0x1000 | i), gQoverFrame);
        if (it && it->type == kQoverGlyph && it->nextGlyph != kQoverNone)
            linked[it->nextGlyph & kQoverHandleIndex] = true;
    }
    std::vector<OvlText> out;
    for (int i = 0; i < kQoverPool1Items; i++) {
        const QoverItem* it = qoverItemAt(QoverHandle(0x1000 | i), gQoverFrame);
        if (it && it->type == kQoverGlyph && !linked[i])
            out.push_back(ovlReadText(QoverHandle(0x1000 | i)));
    }
    return out;
}

const OvlText* hudText(const std::vector<OvlText>& texts, const std::string& s)
{
    return ovlFindText(texts, s);
}

// The message elements' lines: their strings, places and how long they stay.
TEST_F(OvlHud, MessageLinesAndTheirTicks)
{
    showOnly(-1);
    gSelLevelSetting = 2;
    // goal message: strings 8329 + 36 level + 3 goal, an empty line left out
    sets({{8329 + 72 + 15 + 1, ""}});
    const uint8_t goal = 0x80 | 5;
    ovlSetElementVisible(kOvlGoal, 1);
    ovlSetElementA(kOvlGoal, &goal);
    auto texts = hudTexts();
    ASSERT_TRUE(hudText(texts, "t8416"));
    EXPECT_EQ(hudText(texts, "t8416")->y, 40);
    EXPECT_EQ(hudText(texts, "t8416")->x, 320 - qoverTextWidth("t8416", ovlFont(kOvlFontSmall)) / 2);
    EXPECT_FALSE(hudText(texts, "t8417"));
    ASSERT_TRUE(hudText(texts, "t8418"));
    EXPECT_EQ(hudText(texts, "t8418")->y, 98);
    EXPECT_FALSE(hudText(texts, "t8419")) << "three lines";
    EXPECT_EQ(hudText(texts, "t8418")->palette, 6);
    OvlMessageData m{};
    ovlSetElementB(kOvlGoal, &m);
    EXPECT_EQ(std::tuple(int(m.id), int(m.ticksLeft)), std::tuple(int(goal), 120));
    // it counts down a tick a frame and its lines go at 1
    for (int n = 119; n >= 2; n--) {
        frame();
        ovlSetElementB(kOvlGoal, &m);
        ASSERT_EQ(m.ticksLeft, n);
    }
    EXPECT_TRUE(hudText(hudTexts(), "t8416"));
    frame();
    ovlSetElementB(kOvlGoal, &m);
    EXPECT_EQ(m.ticksLeft, 0);
    EXPECT_FALSE(hudText(hudTexts(), "t8416"));

    // hint: strings 4426 + 3 (hint & 0x7F) on y 131, 160, 189
    const uint8_t hint = 0x80 | 2;
    ovlSetElementVisible(kOvlHint, 1);
    ovlSetElementA(kOvlHint, &hint);
    texts = hudTexts();
    for (int i = 0; i < 3; i++) {
        const std::string s = "t" + std::to_string(4432 + i);
        ASSERT_TRUE(hudText(texts, s)) << s;
        EXPECT_EQ(hudText(texts, s)->y, 131 + 29 * i);
        EXPECT_EQ(hudText(texts, s)->palette, 5);
    }
    ovlSetElementB(kOvlHint, &m);
    EXPECT_EQ(m.ticksLeft, 90);
    // bit 6 of the number counts towards the string, bit 7 does not
    const std::string longer = resOverlaySet(kResOverlayFirst, 640);
    qstringRegister(longer.data());
    const uint8_t far = 0x80 | 0x41, farGoal = 0x80 | 0x40;
    ovlSetElementA(kOvlHint, &far);
    EXPECT_TRUE(hudText(hudTexts(), "t" + std::to_string(4426 + 3 * 0x41)));
    ovlSetElementA(kOvlGoal, &farGoal);
    EXPECT_TRUE(hudText(hudTexts(), "t" + std::to_string(8329 + 72 + 3 * 0x40)));
    qstringRegister(set1.data());
    ovlSetElementA(kOvlHint, &hint);

    // track title: four lines at (25, 336 + 20 i) in the tiny font, 360 ticks
    const uint8_t track = 3;
    ovlSetElementVisible(kOvlTrack, 1);
    ovlSetElementA(kOvlTrack, &track);
    texts = hudTexts();
    for (int i = 0; i < 4; i++) {
        const std::string s = "t" + std::to_string(4154 + i);
        ASSERT_TRUE(hudText(texts, s)) << s;
        EXPECT_EQ(std::tuple(hudText(texts, s)->x, hudText(texts, s)->y), std::tuple(25, 336 + 20 * i));
    }
    EXPECT_FALSE(hudText(texts, "t4158")) << "four lines";
    int ticks = 0;
    while (hudText(hudTexts(), "t4154") && ticks < 400) {
        frame();
        ticks++;
    }
    EXPECT_EQ(ticks, 359);
    const uint8_t none = 255;
    ovlSetElementA(kOvlHint, &none);
    ovlSetElementB(kOvlHint, &m);
    EXPECT_EQ(std::tuple(int(m.id), int(m.ticksLeft)), std::tuple(255, 0));
    EXPECT_FALSE(hudText(hudTexts(), "t4432"));
}

// The status line at y 226: message 12 is the value and string 4207,
// messages 16-21 add a distance, the others are their string alone.
TEST_F(OvlHud, StatusMessageTexts)
{
    showOnly(kOvlStatus);
    const std::pair<uint8_t, std::string> cases[] = {
        {12, "1234-t4207"}, {11, "t4206"}, {13, "t4208"}, {15, "t4210"}, {16, "t4211: 40' 6\""},
        {21, "t4216: 40' 6\""}, {22, "t4217"}, {0, "t4195"},
    };
    for (const auto& [id, text] : cases) {
        OvlStatusData d{};
        d.id    = id;
        d.value = 1234;
        ovlSetElementA(kOvlStatus, &d);
        const auto texts = hudTexts();
        const OvlText* t = hudText(texts, text);
        ASSERT_TRUE(t) << int(id);
        EXPECT_EQ(t->y, 226);
        EXPECT_EQ(t->x, 320 - qoverTextWidth(text.c_str(), ovlFont(kOvlFontSmall)) / 2);
        OvlStatusData out{};
        ovlSetElementB(kOvlStatus, &out);
        EXPECT_EQ(out.ticksLeft, 90);
    }
}

// Each message's colour over its ticks, from the brightness its fade gives.
TEST_F(OvlHud, MessageColoursFollowTheirFades)
{
    showOnly(-1);
    sets({{4426, "x"}, {4427, "A"}, {4428, ""}, {8329, "g"}, {8330, ""}, {8331, ""}, {4142, "m"}, {4143, ""},
          {4144, ""}, {4145, ""}, {4195, "s"}});
    gSelLevelSetting = 0;
    struct Element {
        int32_t     element;
        std::string text;
        uint32_t    ticks;
        uint16_t    palette;
        uint32_t (*colour)(uint32_t n, uint32_t& k);
    };
    // the levels by the ticks left, as each fade describes them
    const Element elements[] = {
        {kOvlHint, "x", 90, 5,
         [](uint32_t n, uint32_t& k) {
             if (n > 60)
                 k = uint32_t(std::min(10, int(1.2 * (91 - n)))) * 16;
             else if (n >= 31)
                 k = uint32_t(std::min(10, int(1.2 * (int(n) - 31)))) * 16;
             return (k * 80 >> 8) | k * 53424;
         }},
        {kOvlGoal, "g", 120, 6,
         [](uint32_t n, uint32_t& k) {
             if (n > 90)
                 k = uint32_t(std::min(10, int(1.2 * (121 - n)))) * 16;
             else if (n >= 31 && n <= 60)
                 k = uint32_t(std::min(10, int(1.2 * (int(n) - 31)))) * 16;
             return k << 14 | (k * 96) >> 8 | k * 208;
         }},
        {kOvlStatus, "s", 90, 4,
         [](uint32_t n, uint32_t& k) {
             k = n > 60 ? 240 : uint32_t(std::min(15, int(0.3 * (int(n) - 1)))) * 16;
             return (k * 208) >> 8 | k << 14 | k * 80;
         }},
        {kOvlTrack, "m", 360, 0,
         [](uint32_t n, uint32_t& k) {
             k = 128;
             if (n < 30 && (n & 0x1E) <= 16)
                 k = 8 * (n & 0x1E);
             if (n >= 330 && ((360 - n) & 0x1E) <= 16)
                 k = 8 * ((360 - n) & 0x1E);
             return k * 0x010101u;
         }},
    };
    for (const Element& e : elements) {
        SCOPED_TRACE(e.text);
        ovlSetElementVisible(e.element, 1);
        OvlStatusData d{};
        ovlSetElementA(e.element, &d);
        uint32_t k = 0;
        for (uint32_t n = e.ticks - 1; n >= 2; n--) {
            frame();
            const uint32_t want = e.colour(n, k);
            const OvlText* t    = hudText(hudTexts(), e.text);
            ASSERT_TRUE(t) << n;
            ASSERT_EQ(t->rgb, want) << "ticks left " << n;
            ASSERT_EQ(t->palette, e.palette) << "ticks left " << n;
            ASSERT_EQ(t->blend, 2) << "ticks left " << n;
            if (e.element == kOvlHint) {
                // the button glyph: grey k below 64, else the value colour
                const OvlText* glyph = hudText(hudTexts(), "a");
                ASSERT_TRUE(glyph) << n;
                ASSERT_EQ(glyph->rgb, k < 64 ? k * 0x010101u : 0xD0D0D0u) << "ticks left " << n;
                ASSERT_EQ(glyph->blend, k < 64 ? 2 : 0) << "ticks left " << n;
            }
        }
        ovlSetElementVisible(e.element, 0);
    }
}
}  // namespace

namespace {
// The height gauge's marks a foot apart from the base, long ones every fifth
// foot with a label where it fits, and the stored best's bar when in view.
TEST_F(OvlHud, HeightGaugeMarksLabelsAndBest)
{
    showOnly(kOvlHeight);
    struct Case {
        float  cm;
        double bestCm;
        bool   bestShown;
    };
    const Case cases[] = {{300.0f, 200.0, true},  {3350.0f, 3000.0, true}, {3350.0f, 2800.0, false},
                          {3500.0f, 3500.0, true}, {3500.0f, 3660.0, false}, {490.0f, 100.0, true},
                          {459.0f, 100.0, true},   // just over 15 feet: the base leaves 0
                          {3500.0f, 3654.0, false},   // just past the 20 feet shown
                          {584.0f, 100.0, false},     // the 5 ft label's last line on the gauge's bottom
                          {586.74f, 100.0, false},    // and one line under it: no room
                          {300.0f, 0.0, true}};       // a best at the base itself
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cm);
        ScoreRecord* best = gameGetRecord(gameRecordKey(0, 0, 4, kGameSlotStored, 0));
        best->value       = uint32_t(c.bestCm);
        OvlGaugeData g{c.cm, {}, 0, 4};
        ovlSetElementA(kOvlHeight, &g);
        frame();
        const double feet = double(c.cm) * 0.03280840069055557;
        const double base = feet < 15.0 ? 0.0 : feet - 15.0;
        std::vector<std::tuple<int, int, int, uint32_t>> wantMarks, gotMarks;
        std::vector<std::tuple<std::string, int, uint32_t>> wantLabels, gotLabels;
        for (int foot = int(std::ceil(base)), i = 0; i < 20; foot++, i++) {
            const int y = 379 - int((foot - base) * 14.95);
            if (y < 80)
                break;
            const bool longMark = foot % 5 == 0;
            wantMarks.push_back({548, y, longMark ? 38 : 19, longMark ? 0x01202020u : 0x01404040u});
            if (longMark && y + 2 + 10 <= 379) {
                const std::string label = std::to_string(foot) + "ft";
                wantLabels.push_back({foot >= 100 ? label.substr(1) : label, y + 2,
                                      foot >= 100 ? 0x0300FFFFu : 0x03D0D0D0u});
            }
        }
        const double bf = c.bestCm * 0.03280840069055557;
        if (bf >= base && bf < base + 20.0)
            wantMarks.push_back({548, 379 - int((bf - base) * 14.95), 38, 0x703020u});
        EXPECT_EQ(bf >= base && bf < base + 20.0, c.bestShown);
        for (const OvlBox& b : gOvlBoxes) {
            EXPECT_TRUE(b.h == (b.colour == 0x703020u ? 2 : 1));
            gotMarks.push_back({b.x, b.y, b.w, b.colour});
        }
        for (const OvlDrawn& d : gOvlDrawn) {
            EXPECT_EQ(d.x, 550);
            EXPECT_EQ(d.font, ovlFont(kOvlFontTiny));
            gotLabels.push_back({d.text, d.y, d.colour});
        }
        EXPECT_EQ(gotMarks, wantMarks);
        EXPECT_EQ(gotLabels, wantLabels);
    }
    // nothing at 0
    OvlGaugeData zero{0.0f, {}, 0, 4};
    ovlSetElementA(kOvlHeight, &zero);
    frame();
    EXPECT_TRUE(gOvlBoxes.empty());
}
}  // namespace

namespace {
// The score right-aligned at 587 on y 400, counted up in most modes, in feet
// and inches in the distance modes, and not shown in the letter game or a
// free ride.
TEST_F(OvlHud, ScoreTextByMode)
{
    struct Case {
        uint8_t     mode, sub;
        const char* text;  // null: not shown
    };
    const Case cases[] = {{0, 0, "3048"}, {0, 1, "3048"}, {0, 2, nullptr}, {1, 0, "3048"}, {2, 0, "3048"},
                          {3, 0, nullptr}, {4, 0, "3048"}, {5, 0, "3048"}, {6, 0, "100' 0\""}, {10, 0, "100' 0\""},
                          {11, 0, "3048"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " sub " << int(c.sub));
        gGameMode = c.mode, gGameSubMode = c.sub;
        ovlInit();
        showOnly(kOvlScore);
        OvlScoreData d{3048, 1, {}};
        ovlSetElementA(kOvlScore, &d);
        frame();
        const auto texts = hudTexts();
        const OvlText* score = nullptr;
        for (const OvlText& t : texts)
            if (t.y == 400)
                score = &t;
        ASSERT_TRUE(score);
        if (!c.text) {
            EXPECT_FALSE(score->visible) << score->text;
            // nothing drawn: the item keeps its first text, and showing it leaves it hidden
            EXPECT_EQ(score->text, "0");
            ovlSetElementVisible(kOvlScore, 0);
            ovlSetElementVisible(kOvlScore, 1);
            for (const OvlText& t : hudTexts())
                EXPECT_FALSE(t.y == 400 && t.visible);
            continue;
        }
        EXPECT_TRUE(score->visible);
        EXPECT_EQ(score->text, c.text);
        EXPECT_EQ(score->x + qoverTextWidth(c.text, ovlFont(kOvlFontSmall)), 587);
        EXPECT_EQ(score->rgb, 0xD0D0D0u);
    }
}

// A screen dims the riding view behind it; closing it takes the dimming away.
TEST_F(OvlHud, ScreensDimTheView)
{
    const auto dimmed = [] {
        for (const QoverItem& it : gQoverPool2) {
            const auto* p = reinterpret_cast<const LmifPacketF4*>(it.packet);
            if (it.type == kQoverRect && p->xy[0].x == 0 && p->xy[0].y == 0 && p->xy[3].x == 640 && p->xy[3].y == 480)
                return lmifTagLength(p->head.tag) != 0;
        }
        ADD_FAILURE() << "no dimming rectangle";
        return false;
    };
    EXPECT_FALSE(dimmed());
    ovlSetScreen(1);
    EXPECT_TRUE(dimmed());
    ovlSetScreen(2);
    EXPECT_TRUE(dimmed());
    ovlSetScreen(0);
    EXPECT_FALSE(dimmed());
}
}  // namespace

namespace {
// The caption: string 4182 + caption centred on 320 at y 306, gone at 255;
// the element shown before any caption shows the one that comes.
TEST_F(OvlHud, CaptionTextAndPlace)
{
    showOnly(kOvlCaption);
    const uint8_t caption = 3;
    ovlSetElementA(kOvlCaption, &caption);
    frame();
    auto texts = hudTexts();
    const OvlText* t = hudText(texts, "t4185");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->x, 320 - qoverTextWidth("t4185", ovlFont(kOvlFontSmall)) / 2);
    EXPECT_EQ(t->y, 306);
    EXPECT_EQ(t->rgb, 0xC09020u);
    EXPECT_TRUE(t->visible);
    // hidden and shown again with its caption
    ovlSetElementVisible(kOvlCaption, 0);
    EXPECT_FALSE(hudText(hudTexts(), "t4185")->visible);
    ovlSetElementVisible(kOvlCaption, 1);
    EXPECT_TRUE(hudText(hudTexts(), "t4185")->visible);
    const uint8_t none = 255;
    ovlSetElementA(kOvlCaption, &none);
    frame();
    EXPECT_FALSE(hudText(hudTexts(), "t4185"));
    // shown again only with a caption set
    ovlSetElementVisible(kOvlCaption, 0);
    ovlSetElementVisible(kOvlCaption, 1);
    frame();
    EXPECT_FALSE(hudText(hudTexts(), "t4182"));
}
}  // namespace

namespace {
struct HudBox {
    int      x, y, w, h;
    uint32_t colour, bottom;  // with the blend; a gradient's lower colour
    bool     shown;
    auto operator<=>(const HudBox&) const = default;
};

// The HUD's rectangles and gradients (layer 0), as placed.
std::vector<HudBox> hudBoxes()
{
    std::vector<HudBox> out;
    for (int i = 0; i < kQoverPool0Items; i++) {
        const QoverItem* it = qoverItemAt(QoverHandle(i), gQoverFrame);
        if (!it || (it->type != kQoverRect && it->type != kQoverGradient))
            continue;
        const auto*    head  = reinterpret_cast<const LmifPacket*>(it->packet);
        const uint32_t word  = uint32_t(it->flags & kQoverFlagBlend) << 24 | uint32_t(head->r) << 16 |
                               uint32_t(head->g) << 8 | head->b;
        const bool     shown = lmifTagLength(head->tag) != 0;
        if (it->type == kQoverRect) {
            const auto* p = reinterpret_cast<const LmifPacketF4*>(it->packet);
            out.push_back({p->xy[0].x, p->xy[0].y, p->xy[3].x - p->xy[0].x, p->xy[3].y - p->xy[0].y, word, word, shown});
        } else {
            const auto*    p      = reinterpret_cast<const LmifPacketG4*>(it->packet);
            const uint32_t bottom = uint32_t(p->v[2].rgb.r) << 16 | uint32_t(p->v[2].rgb.g) << 8 | p->v[2].rgb.b;
            out.push_back({p->xy0.x, p->xy0.y, p->v[2].xy.x - p->xy0.x, p->v[2].xy.y - p->xy0.y, word, bottom, shown});
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The gauges' items in their places and colours, shown on a first value and
// hidden again at 0; the first start of the overlay keeps them all.
TEST_F(OvlHud, GaugeItemsInTheirPlaces)
{
    showOnly(-1);
    ovlSetElementVisible(kOvlHeight, 1);
    ovlSetElementVisible(kOvlBalance, 1);
    const uint32_t b1    = 1u << 24;
    const auto     items = [&](int heightY, int balanceY, bool shown) {
        std::vector<HudBox> want = {
            // height: the gauge, its frame, the live marker
            {548, 81, 38, 298, 0xB0B040 | b1, 0xB0B040 | b1, shown},
            {547, 80, 40, 1, b1, b1, shown},
            {547, 379, 40, 1, b1, b1, shown},
            {547, 80, 1, 300, b1, b1, shown},
            {586, 80, 1, 300, b1, b1, shown},
            {531, heightY, 16, 2, 0xFFFFFF, 0xFFFFFF, shown},
            // balance: red to green to red, its frame, the marker
            {214, 161, 28, 79, 0xB02010 | b1, 0x20B010, shown},
            {214, 240, 28, 79, 0x20B010 | b1, 0xB02010, shown},
            {213, 160, 30, 1, 0, 0, shown},
            {213, 319, 30, 1, 0, 0, shown},
            {213, 160, 1, 160, 0, 0, shown},
            {242, 160, 1, 160, 0, 0, shown},
            {214, balanceY, 28, 2, 0xFFFFFF, 0xFFFFFF, shown},
        };
        std::sort(want.begin(), want.end());
        return want;
    };
    // before any value: the markers where they start, and shown elements keep them hidden
    EXPECT_EQ(hudBoxes(), items(378, 238, false));
    const OvlGaugeData height{100.0f, {}, 0, 4};
    const float        balance = 0.25f;
    ovlSetElementA(kOvlHeight, &height);
    ovlSetElementA(kOvlBalance, &balance);
    EXPECT_EQ(hudBoxes(), items(ovlHeightMarkerY(100.0f), 238 + 22, true));
    // 0 hides them
    const OvlGaugeData none{0.0f, {}, 0, 4};
    const float        level = 0.0f;
    ovlSetElementA(kOvlHeight, &none);
    ovlSetElementA(kOvlBalance, &level);
    for (const HudBox& b : hudBoxes())
        EXPECT_FALSE(b.shown) << b.x << ", " << b.y;
    // and showing the elements again leaves them so until a value comes
    for (const int32_t e : {kOvlHeight, kOvlBalance}) {
        ovlSetElementVisible(e, 0);
        ovlSetElementVisible(e, 1);
    }
    for (const HudBox& b : hudBoxes())
        EXPECT_FALSE(b.shown) << b.x << ", " << b.y;
}
}  // namespace

namespace {
// A hint's button capitals give way to spaces, three or four, with the
// button's glyph where the capital stood, on its line's row.
TEST_F(OvlHud, HintButtonGlyphsStandInTheirPlaces)
{
    showOnly(kOvlHint);
    sets({{4426, "Press A to go"}, {4427, ""}, {4428, "L then Z"}});
    const uint8_t hint = 0;
    ovlSetElementA(kOvlHint, &hint);
    const auto       texts = hudTexts();
    const QoverFont* small = ovlFont(kOvlFontSmall);
    const std::string first = "Press     to go", third = "     then Z";
    const OvlText *line1 = hudText(texts, first), *line3 = hudText(texts, third);
    ASSERT_TRUE(line1 && line3);
    const int x1 = 320 - qoverTextWidth(first.c_str(), small) / 2, x3 = 320 - qoverTextWidth(third.c_str(), small) / 2;
    // a text item starts at its first drawn glyph: the leading spaces draw too
    EXPECT_EQ(std::tuple(line1->x, line1->y), std::tuple(x1, 131));
    EXPECT_EQ(std::tuple(line3->x, line3->y), std::tuple(x3, 189));
    const OvlText *a = hudText(texts, "a"), *l = hudText(texts, "3");
    ASSERT_TRUE(a && l);
    EXPECT_EQ(std::tuple(a->x, a->y), std::tuple(x1 + qoverTextWidth("Press ", small), 131));
    EXPECT_EQ(std::tuple(l->x, l->y), std::tuple(x3, 189));
}

// The high-score values in feet and inches but for the scores: type 1 outside
// the distance modes, types 2 and 3 always.
TEST_F(OvlHud, HighScoreValuesInFeetByModeAndType)
{
    for (const uint8_t mode : {5, 6, 10, 11}) {
        SCOPED_TRACE(int(mode));
        gGameMode = mode;
        for (uint32_t type = 1; type <= 9; type++)
            comdataGetLevelRecord(gameRecordKey(mode, 0, type, 0, 0))->value = 3048;
        ovlSetScreen(18);
        frame();
        for (uint32_t type = 1; type <= 9; type++) {
            const bool feet = (type == 1 && mode >= 6 && mode <= 10) || type > 3;
            EXPECT_TRUE(find(feet ? "100' 0\"" : "3048", 141 + 22 * int(type - 1))) << type;
        }
    }
}
}  // namespace

namespace {
// The timer at (53, 400), red below 152 ticks, and none in a free ride.
TEST_F(OvlHud, TimerTextByMode)
{
    for (const auto& [mode, sub, shown] : {std::tuple<uint8_t, uint8_t, bool>{0, 0, true}, {0, 2, false}, {1, 2, true},
                                           {0, 1, true}}) {
        SCOPED_TRACE(::testing::Message() << int(mode) << " " << int(sub));
        gGameMode = mode, gGameSubMode = sub;
        ovlInit();
        showOnly(kOvlTimer);
        const int32_t ticks = 151;
        ovlSetElementA(kOvlTimer, &ticks);
        frame();
        const OvlText* t = hudText(hudTexts(), "0:05");
        EXPECT_EQ(t != nullptr, shown);
        if (t) {
            EXPECT_EQ(std::tuple(t->x, t->y, t->rgb), std::tuple(53, 400, 0xC05050u));
            EXPECT_TRUE(t->visible);
            ovlSetElementVisible(kOvlTimer, 0);
            EXPECT_FALSE(hudText(hudTexts(), "0:05")->visible);
        }
    }
}
}  // namespace
