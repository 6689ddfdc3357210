// The HUD elements' per-frame draws read back: what each shows, where and in
// which colour, while no screen is open.
#include <gtest/gtest.h>

#include <algorithm>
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
    // d = trunc(200 - 200 cos(age x 364)), a quarter turn from age 46
    const auto rise = [](int age) {
        return int(200.0 - 200.0 * qmathCos(age < 46 ? age * 364 : 16384));
    };
    struct Entry {
        uint8_t trick, modifier;
        int     age;
        const char* text;
    };
    const Entry entries[] = {{2, 255, 0, "tabletop"},   {2, 1, 12, "ONE FOOTER TABLETOP"}, {255, 1, 20, "one footer"},
                             {2, 1, 33, "ONE FOOTER TABLETOP"}, {2, 255, 35, "tabletop"}, {255, 1, 37, "one footer"},
                             {2, 255, 60, nullptr}};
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
// after its middle; the next connector starts from the second line.
TEST_F(OvlHud, ComboLongNameSplits)
{
    showOnly(kOvlCombo);
    RiderRec& r = gPlayerRecsGroup[0];
    r.comboEntries[0]           = comboEntry(19, 24, 0);
    r.comboEntries[0].halfTurns = 8;
    r.comboEntries[0].repeats   = 5;
    r.comboEntries[0].flags     = 2 | 4;  // alley-oop, half-cab
    r.comboEntries[1]           = comboEntry(2, 255, 12);
    r.comboCount                = 2;
    char full[128];
    ovlFormatTrickName(full, sizeof full, &r.comboEntries[0], 1);
    std::string upper = full;
    for (char& c : upper)
        c = char(std::toupper(uint8_t(c)));
    ASSERT_GE(qoverTextWidth(full, ovlFont(kOvlFontSmall)), 480);
    frame();
    ASSERT_GE(gOvlDrawn.size(), 3u);
    const size_t cut = upper.find(' ', upper.size() / 2);
    EXPECT_EQ(gOvlDrawn[0].text, upper.substr(0, cut));
    EXPECT_EQ(gOvlDrawn[0].y, 360);
    EXPECT_EQ(gOvlDrawn[1].text, upper.substr(cut + 1));
    EXPECT_EQ(gOvlDrawn[1].y, 389);
    ASSERT_EQ(gOvlDrawn[2].text, "TO");
    EXPECT_EQ(gOvlDrawn[2].y, 389 + int(0.67 * double(360 - int(200.0 - 200.0 * qmathCos(12 * 364)) - 389)));
}
}  // namespace
