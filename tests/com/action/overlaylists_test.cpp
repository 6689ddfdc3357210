// The in-run screens' places and colours read back from what they draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "com/qge/LmIF/lmapp.h"
#include "ovlframes.h"

namespace {
constexpr uint32_t kConfirm = 0x80, kDown = 2, kUp = 1;
constexpr uint32_t kItem = 0x3040E0 | 1u << 24;

using OvlLists = OvlFrames;

std::vector<const OvlDrawn*> drawnIn(const QoverFont* font)
{
    std::vector<const OvlDrawn*> out;
    for (const OvlDrawn& d : gOvlDrawn)
        if (d.font == font)
            out.push_back(&d);
    return out;
}

// Every listed trick and modifier in its kind's colour, ten rows from y 137,
// 20 apart, the learned ones marked; the selection scrolls the rows.
TEST_F(OvlLists, TrickListRowsByKindAndTheLearnedMark)
{
    uint8_t* learned = vslSaveOptions.riders[0].learned;
    std::memset(learned, 0, 11);
    learned[0]      = 0x01;                        // trick 0
    learned[44 / 8] = uint8_t(1u << (44 % 8));     // trick 44
    learned[83 / 8] = uint8_t(3u << (83 % 8));     // modifier 37, and a bit past the list
    ovlSetScreen(4);

    // the kinds' colours (blend 2): modifiers, then tricks by their groups
    const auto kindColour = [](bool modifier, int t) -> uint32_t {
        const uint32_t rgb = modifier ? 0xA07010
                           : t <= 26  ? 0x2030D0
                           : t <= 35  ? 0x20A040
                           : t <= 41  ? 0x703090
                           : t <= 43  ? 0x900010
                                      : 0x200080;
        return rgb | 2u << 24;
    };
    std::map<std::string, uint32_t> want;
    for (int t = 0; t < 46; t++)
        if (ovlTrickAvailable(t) || t == 0 || t == 44)
            want[ovlTrickName(uint32_t(t))] = kindColour(false, t);
    for (int m = 0; m < 38; m++)
        if (ovlTrickAvailable(46 + m) || m == 37)
            want[ovlModifierName(uint32_t(m))] = kindColour(true, m);

    const QoverFont *tiny = ovlFont(kOvlFontTiny), *icons = ovlFont(kOvlFontIcons);
    const QoverFont* button = ovlFont(kOvlFontButton);
    std::map<std::string, uint32_t> seen;
    std::vector<std::string>        marked;
    for (size_t selected = 0; selected < want.size(); selected++) {
        frame();
        const auto rows = drawnIn(tiny);
        ASSERT_EQ(rows.size(), 10u) << selected;
        // the selection stays among the ten rows: at the top until row 9, then the last
        const size_t at = selected < 10 ? selected : 9;
        for (size_t r = 0; r < rows.size(); r++) {
            SCOPED_TRACE(rows[r]->text);
            EXPECT_EQ(rows[r]->y, 137 + 20 * int(r) - 5);
            EXPECT_EQ(centre(*rows[r]), 319);
            if (r == at)
                EXPECT_EQ(rows[r]->colour, 0xA0A0A0u | 2u << 24);
            else
                seen[rows[r]->text] = rows[r]->colour;
        }
        for (const OvlDrawn* m : drawnIn(icons)) {
            EXPECT_EQ(m->text, "c");
            EXPECT_EQ(m->x, 526);
            EXPECT_EQ(m->colour, 0xB04010u | 2u << 24);
            for (const OvlDrawn* r : rows)
                if (r->y == m->y)
                    marked.push_back(r->text);
        }
        // the selected entry's input description below, in the button font
        const auto help = drawnIn(button);
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0]->y, 343 - 5);
        EXPECT_EQ(centre(*help[0]), 319);
        EXPECT_EQ(help[0]->colour, 0xD0D0D0u);
        if (selected == 0) {
            EXPECT_EQ(help[0]->text, "t4283");
        }
        if (selected + 1 == want.size()) {
            EXPECT_EQ(help[0]->text, "t" + std::to_string(4283 + 46 + 37));
        }
        // the standard first row alone
        ASSERT_TRUE(find("t4102"));
        EXPECT_EQ(find("t4102")->y, 391);
        gOvlHeard.clear();
        press(kDown);
    }
    EXPECT_EQ(events(), (std::vector<int>{2004})) << "the last row refuses to go on";
    std::sort(marked.begin(), marked.end());
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    std::vector<std::string> learnt = {ovlTrickName(0), ovlTrickName(44), ovlModifierName(37)};
    std::sort(learnt.begin(), learnt.end());
    EXPECT_EQ(marked, learnt);

    // going back up the rows stay until the selection reaches the top row
    for (int i = 0; i < 9; i++)
        press(kUp);
    frame();
    EXPECT_EQ(drawnIn(tiny)[0]->colour, 0xA0A0A0u | 2u << 24);
    EXPECT_EQ(drawnIn(tiny)[9]->text, ovlModifierName(37));
    EXPECT_NE(drawnIn(tiny)[1]->colour, 0xA0A0A0u | 2u << 24);
    for (const OvlDrawn* r : drawnIn(tiny))
        if (r != drawnIn(tiny)[0])
            seen[r->text] = r->colour;
    EXPECT_EQ(seen, want);
    // up to the first row, and no further
    for (size_t i = 0; i + 11 < want.size(); i++)
        press(kUp);
    gOvlHeard.clear();
    press(kUp);
    EXPECT_EQ(events(), (std::vector<int>{2000}));
    press(kUp);
    EXPECT_EQ(events(), (std::vector<int>{2000, 2004})) << "the first row refuses to go on";
}

// The goal list: the set line, the four goal lines of their string parts
// (empty parts left out), the three notes below; on the run's list the lines
// appear one every 16 frames and completed goals are struck through.
TEST_F(OvlLists, GoalListPlacesRevealAndStrikes)
{
    gSelLevelSetting = 1;
    GoalInfo* info   = comdataGetGoalInfo(0, 1);
    std::memset(info, 0, sizeof *info);
    info->set         = 1;
    info->goals[1][0] = 0x80;         // goal 0 complete before
    info->goals[1][6] = 0x80 | 0x40;  // goal 2 newly complete
    const uint32_t base = 8329 + 36 + 12;  // level 1, set 1
    sets({{base + 3 * 1 + 1, ""}});       // goal 1's middle part empty
    ovlSetScreen(13);
    const auto texts = ovlScreenTexts();
    ASSERT_EQ(texts.size(), 1u + 1 + 4 + 3);
    EXPECT_EQ(texts[0].text, "t8252");
    EXPECT_EQ(texts[0].y, 60);
    EXPECT_EQ(texts[1].text, "t8254:");
    EXPECT_EQ(texts[1].y, 142);
    EXPECT_EQ(texts[1].x, 319 - qoverTextWidth("t8254:", ovlFont(kOvlFontSmall)) / 2);
    EXPECT_EQ(texts[1].rgb, 0xF0F0F0u);
    for (uint32_t g = 0; g < 4; g++) {
        std::string line;
        for (uint32_t i = 0; i < 3; i++)
            if (!(g == 1 && i == 1))
                line += (line.empty() ? "t" : " t") + std::to_string(base + 3 * g + i);
        EXPECT_EQ(texts[2 + g].text, line);
        EXPECT_EQ(texts[2 + g].y, 179 + 22 * int(g));
        EXPECT_EQ(texts[2 + g].x, 319 - qoverTextWidth(line.c_str(), ovlFont(kOvlFontTiny)) / 2);
        EXPECT_EQ(texts[2 + g].blend, 2);
    }
    for (int i = 0; i < 3; i++) {
        const std::string note = "t" + std::to_string(8257 + 12 + 3 + i);
        EXPECT_EQ(texts[6 + i].text, note);
        EXPECT_EQ(texts[6 + i].y, 279 + 20 * i);
        EXPECT_EQ(texts[6 + i].x, 319 - qoverTextWidth(note.c_str(), ovlFont(kOvlFontTiny)) / 2);
        EXPECT_EQ(texts[6 + i].rgb, 0xA07010u);
        EXPECT_EQ(texts[6 + i].blend, 2);
    }

    const uint8_t greys[16] = {32, 64, 96, 120, 144, 168, 192, 208, 224, 240, 240, 192, 160, 152, 144, 136};
    for (int f = 0; f < 70; f++) {
        SCOPED_TRACE(f);
        gOvlHeard.clear();
        frame();
        for (int g = 0; g < 4; g++) {
            const OvlText t  = ovlReadText(gOvlState.texts[2 + g]);
            const int     at = f - 16 * g;
            EXPECT_EQ(t.visible, at >= 0) << g;
            if (at >= 0) {
                EXPECT_EQ(t.rgb, (at < 16 ? greys[at] : 128) * 0x010101u) << g;
                EXPECT_EQ(t.blend, 2) << g;
            }
        }
        const std::vector<int> heard = events();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), 5008), f % 16 == 1 && f < 64 ? 1 : 0);
        // goal 0 struck at full width at once, goal 2 growing over its 16 frames
        std::map<int, int> strikes;
        for (const OvlBox& b : gOvlBoxes) {
            EXPECT_EQ(b.x, 69);
            EXPECT_EQ(b.h, 1);
            strikes[b.y] = b.w;
        }
        std::map<int, int> wantStrikes = {{191, 501}};
        const int          grow        = f - 32;
        if (grow > 0)
            wantStrikes[191 + 44] = grow >= 16 ? 501 : 501 * grow / 16;
        EXPECT_EQ(strikes, wantStrikes);
        ASSERT_TRUE(find("t4102"));
        ovlUpdate();
    }
    // from the pause menu the lines are all there and the strikes whole
    ovlSetScreen(14);
    frame();
    EXPECT_EQ(ovlReadText(gOvlState.texts[5]).rgb, 0xD0D0D0u);
    EXPECT_EQ(ovlReadText(gOvlState.texts[5]).blend, 2);
    EXPECT_TRUE(ovlReadText(gOvlState.texts[5]).visible);
    ASSERT_EQ(gOvlBoxes.size(), 2u);
    EXPECT_EQ(gOvlBoxes[1].w, 501);
    // set 2 with its four goals done: the closing line alone, no colon
    info->set  = 2;
    info->done = 4;
    ovlSetScreen(14);
    const auto done = ovlScreenTexts();
    ASSERT_EQ(done.size(), 1u + 1 + 3);
    EXPECT_EQ(done[1].text, "t8256");
    EXPECT_EQ(done[2].text, "t" + std::to_string(8257 + 12 + 9));
    info->done = 3;
    ovlSetScreen(14);
    EXPECT_EQ(ovlScreenTexts()[1].text, "t8255:");
    // the run's list starts the run
    ovlSetScreen(13);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 0);
    EXPECT_EQ(gOvlPhases, std::vector<int>{4});
}

// The standard menu rows by their flags: which rows, where, and the current
// one pulsing counted from the item offset.
TEST_F(OvlLists, StandardMenuRowsByFlags)
{
    struct Case {
        uint32_t         flags;
        std::vector<int> rows, ys;
    };
    const Case cases[] = {
        {0, {0, 2}, {362, 391}},       {1, {0, 1, 2}, {333, 362, 391}}, {2, {2}, {391}},
        {3, {1, 2}, {362, 391}},       {8, {0}, {391}},                 {9, {0}, {391}},
    };
    ovlSetScreen(22);  // eleven items, no delay
    for (const Case& c : cases)
        for (int current = 0; current < 4; current++) {
            SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " current " << current);
            gOvlState.record->current = uint8_t(current + 1);
            gOvlDrawn.clear();
            ovlDrawMenuItems(c.flags, 1);
            ASSERT_EQ(gOvlDrawn.size(), c.rows.size());
            for (size_t i = 0; i < c.rows.size(); i++) {
                EXPECT_EQ(gOvlDrawn[i].text, "t" + std::to_string(4102 + c.rows[i]));
                EXPECT_EQ(gOvlDrawn[i].y, c.ys[i]);
                EXPECT_EQ(centre(gOvlDrawn[i]), 319);
                EXPECT_EQ(gOvlDrawn[i].colour, int(i) == current ? ovlPulseColor() : kItem);
            }
        }
    // the current row's grey by the pulse counter, which runs on while nothing
    // moves: four of its 30-tick cycles
    gOvlState.record->current = 1;
    for (int32_t c = 0; c < 120; c++) {
        gOvlState.pulse = c;
        gOvlDrawn.clear();
        ovlDrawMenuItems(2, 1);
        ASSERT_EQ(gOvlDrawn.size(), 1u);
        const uint32_t level = 64 + uint32_t(95.5 * (qmathSin(c * 2184) + 1.0));
        EXPECT_EQ(gOvlDrawn[0].colour, level * 0x010101u | 2u << 24) << c;
    }
    // nothing before the menu delay
    ovlSetScreen(10);
    for (int f = 0; f <= 15; f++) {
        gOvlDrawn.clear();
        ovlDrawMenuItems(0, 0);
        EXPECT_EQ(gOvlDrawn.empty(), f < 15) << f;
        gOvlState.frames++;
    }
}

// The options' and the audio screen's rows, values and level bars.
TEST_F(OvlLists, OptionsAndAudioPlaces)
{
    vslSaveProfiles[0].viewMode = 1;
    ovlSetScreen(2);
    auto texts = ovlScreenTexts();
    const std::tuple<const char*, int, int> options[] = {
        {"t4226", -1, 60}, {"t4227:", 86, 191}, {"t4229:", 86, 224}, {"t4230", -1, 257}};
    for (const auto& [s, x, y] : options) {
        const OvlText* t = ovlFindText(texts, s);
        ASSERT_TRUE(t) << s;
        EXPECT_EQ(t->y, y) << s;
        EXPECT_EQ(t->x, x >= 0 ? x : 319 - qoverTextWidth(s, ovlFont(kOvlFontSmall)) / 2) << s;
    }
    const auto value = [](const char* s) {
        ovlDraw();
        const OvlText* t = ovlFindText(ovlScreenTexts(), s);
        EXPECT_TRUE(t) << s;
        return t ? std::tuple{t->x + qoverTextWidth(s, ovlFont(kOvlFontSmall)), t->y, t->rgb} : std::tuple{0, 0, 0u};
    };
    EXPECT_EQ(value("t4232"), std::tuple(553, 191, 0xF0F0F0u));
    EXPECT_EQ(ovlFindText(ovlScreenTexts(), "t4232")->blend, 2);
    EXPECT_EQ(ovlFindText(ovlScreenTexts(), "t4123")->blend, 1);
    EXPECT_EQ(value("t4123"), std::tuple(553, 224, 0x3040E0u));
    press(kDown);
    EXPECT_EQ(value("t4232"), std::tuple(553, 191, 0x3040E0u));
    EXPECT_EQ(value("t4123"), std::tuple(553, 224, 0xF0F0F0u));

    // left and right on the last row change nothing
    const uint8_t flagsBefore = vslSaveProfiles[0].flags, viewBefore = vslSaveProfiles[0].viewMode;
    ovlSetScreen(2);
    press(kDown);
    press(kDown);
    gOvlHeard.clear();
    press(4);  // left
    press(8);  // right
    EXPECT_EQ(vslSaveProfiles[0].flags, flagsBefore);
    EXPECT_EQ(vslSaveProfiles[0].viewMode, viewBefore);
    EXPECT_TRUE(events().empty());
    // the hints row goes by the hint flag alone
    vslSaveProfiles[0].flags = 1;
    ovlSetScreen(2);
    EXPECT_TRUE(ovlFindText(ovlScreenTexts(), "t4123"));
    vslSaveProfiles[0].flags = 2 | 4;
    ovlSetScreen(2);
    EXPECT_TRUE(ovlFindText(ovlScreenTexts(), "t4122"));

    // the question: its title and two rows from 240 - 29
    gGameRunType       = 4;
    gOvlState.returnTo = 1;
    ovlSetScreen(7);
    texts = ovlScreenTexts();
    const std::tuple<const char*, int> question[] = {{"t4255", 60}, {"t4256", 211}, {"t4257", 240}};
    for (const auto& [s, y] : question) {
        const OvlText* t = ovlFindText(texts, s);
        ASSERT_TRUE(t) << s;
        EXPECT_EQ(t->y, y) << s;
        EXPECT_EQ(t->x, 319 - qoverTextWidth(s, ovlFont(kOvlFontSmall)) / 2) << s;
    }
    gGameRunType = 3;
    ovlSetScreen(7);
    EXPECT_TRUE(ovlFindText(ovlScreenTexts(), "t4254"));

    vslSaveOptions.effectsVolume = 18;
    vslSaveOptions.musicVolume   = 1;
    ovlSetScreen(3);
    texts = ovlScreenTexts();
    EXPECT_EQ(ovlFindText(texts, "t4239")->y, 241);
    EXPECT_EQ(ovlFindText(texts, "t4239")->x, 319 - qoverTextWidth("t4239", ovlFont(kOvlFontSmall)) / 2);
    EXPECT_EQ(ovlFindText(texts, "t4236")->y, 60);
    EXPECT_EQ(std::tuple(ovlFindText(texts, "t4237:")->x, ovlFindText(texts, "t4237:")->y), std::tuple(53, 175));
    EXPECT_EQ(std::tuple(ovlFindText(texts, "t4238:")->x, ovlFindText(texts, "t4238:")->y), std::tuple(53, 208));
    // the track's two title lines below its row: 4143 + 4t, then 4142 + 4t
    const uint32_t t = vslSaveOptions.musicTrack;
    for (const auto& [s, y] : {std::pair{4143 + 4 * t, 274}, std::pair{4142 + 4 * t, 294}}) {
        const std::string name = "t" + std::to_string(s);
        const OvlText*    line = ovlFindText(texts, name);
        ASSERT_TRUE(line) << name;
        EXPECT_EQ(line->y, y) << name;
        EXPECT_EQ(line->x, 319 - qoverTextWidth(name.c_str(), ovlFont(kOvlFontTiny)) / 2) << name;
    }
    frame();
    std::map<int, std::vector<int>> bars;  // x of each bar by row y
    for (const OvlBox& b : gOvlBoxes) {
        EXPECT_EQ(b.w, 3);
        EXPECT_EQ(b.h, 12);
        EXPECT_EQ(b.colour, b.y == 175 ? ovlPulseColor() : kItem) << b.y;
        bars[b.y].push_back(b.x);
    }
    // the selected volume row's box, 117 x 18 from (466, y - 3); none on the track row
    const auto box = [] {
        for (const QoverItem& it : gQoverPool2) {
            const auto* p = reinterpret_cast<const LmifPacketF4*>(it.packet);
            if (it.type == kQoverRect && p->xy[3].x - p->xy[0].x == 117 && p->xy[3].y - p->xy[0].y == 18 &&
                &it < gQoverPool2 + kQoverPool2Items)
                return std::tuple(int(p->xy[0].x), int(p->xy[0].y), lmifTagLength(p->head.tag) != 0,
                                  uint32_t(it.flags & kQoverFlagBlend) << 24 | uint32_t(p->head.r) << 16 |
                                      uint32_t(p->head.g) << 8 | p->head.b);
        }
        return std::tuple(0, 0, false, 0u);
    };
    EXPECT_EQ(box(), std::tuple(466, 172, true, 1u << 24));
    press(kDown);
    frame();
    EXPECT_EQ(box(), std::tuple(466, 205, true, 1u << 24));
    press(kDown);
    frame();
    EXPECT_FALSE(std::get<2>(box()));
    press(kDown);
    frame();
    ASSERT_EQ(bars[175].size(), 18u);
    EXPECT_EQ(bars[175].front(), 472);
    EXPECT_EQ(bars[175].back(), 472 + 6 * 17);
    EXPECT_EQ(bars[208], std::vector<int>{472});
    EXPECT_EQ(bars.size(), 2u);
    // a stored level past the top shows the eighteen bars of the top
    vslSaveOptions.musicVolume = 25;
    frame();
    int music = 0;
    for (const OvlBox& b : gOvlBoxes)
        music += b.y == 208;
    EXPECT_EQ(music, 18);
}

// The saving notice's brightness rises over 7 frames, holds and falls over
// the last 8, drawn over its box.
TEST_F(OvlLists, SavingNoticeBrightness)
{
    const std::pair<int, uint32_t> cases[] = {{1, 27}, {6, 164}, {7, 192}, {51, 192}, {52, 219}, {59, 27}};
    ovlSetScreen(10);
    for (const auto& [f, k] : cases) {
        SCOPED_TRACE(f);
        gOvlSaving       = 1;
        gOvlState.frames = f;
        gOvlState.delay  = 100;  // the menu rows stay out of the way
        frame();
        const OvlDrawn* notice = find("SAVING GAME DATA...");
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->x, 45);
        EXPECT_EQ(notice->y, 33);
        EXPECT_EQ(notice->colour, k * 0x010101u | 3u << 24);
        ASSERT_FALSE(gOvlBoxes.empty());
        const OvlBox& box = gOvlBoxes.back();
        EXPECT_EQ(std::tuple(box.x, box.y, box.w, box.h, box.colour),
                  std::tuple(40, 30, qoverTextWidth("SAVING GAME DATA...", ovlFont(kOvlFontTiny)) + 10, 26, 0xC0B060u));
    }
    gOvlSaving       = 1;
    gOvlState.frames = 60;
    frame();
    EXPECT_FALSE(find("SAVING GAME DATA..."));
    EXPECT_EQ(gOvlSaving, 0);
}
}  // namespace

namespace {
// Every screen's item count, seen by the selection wrapping up from the first
// item on opening (before any menu delay the screen's own Update waits for).
TEST_F(OvlLists, ItemCountsOfEveryScreen)
{
    gSelLevelSetting = 7;
    const std::pair<int32_t, int> screens[] = {
        {1, 5},  {2, 3},  {3, 3},  {4, 1},  {5, 1},  {6, 1},  {7, 2},  {8, 1},  {9, 5},  {12, 2}, {13, 1},
        {14, 1}, {15, 1}, {16, 1}, {17, 2}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 11}, {23, 2}, {24, 2},
        {25, 3},
    };
    for (const auto& [id, items] : screens) {
        SCOPED_TRACE(id);
        gOvlState.returnTo = 1;
        ovlSetScreen(id);
        ASSERT_EQ(gOvlState.open, id);
        gOvlHeard.clear();
        press(kUp);
        EXPECT_EQ(gOvlState.record->current, items - 1);
        const std::vector<int> heard = events();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), 2000), items > 1 ? 1 : 0);
        // and down from the last wraps to the first
        if (items > 1) {
            press(kDown);
            EXPECT_EQ(gOvlState.record->current, 0);
        }
    }
    // the save-slot dialog: no item, nothing shown
    ovlSetScreen(11);
    EXPECT_TRUE(ovlScreenTexts().empty());
    frame();
    EXPECT_TRUE(gOvlDrawn.empty());
    EXPECT_TRUE(gOvlBoxes.empty());
    // the pause menu's goal row on a career level, the follower's card row
    gSelLevelSetting = 0;
    ovlSetScreen(1);
    press(kUp);
    EXPECT_EQ(gOvlState.record->current, 5);
    gGameMode    = 3;
    gGameOptions = 0;
    ovlSetScreen(24);
    press(kUp);
    EXPECT_EQ(gOvlState.record->current, 2);
}
}  // namespace

namespace {
// The menu delay and who may act, by screen and mode.
TEST_F(OvlLists, MenuDelayAndCurrentPlayerOnlyByScreen)
{
    struct Case {
        int32_t id;
        uint8_t mode;
        int32_t delay;
        bool    currentOnly;
    };
    const Case cases[] = {
        {1, 0, 0, true},   {9, 0, 0, true},   {10, 0, 15, true}, {10, 1, 15, false}, {12, 0, 15, false},
        {16, 0, 0, true},  {17, 0, 15, true}, {18, 0, 0, true},  {22, 1, 0, false},  {23, 3, 15, false},
        {24, 1, 15, true}, {25, 1, 15, true}, {7, 0, 0, true},
    };
    gPlayerCount = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "screen " << c.id << " mode " << int(c.mode));
        gGameMode = c.mode;
        ovlSetScreen(c.id);
        EXPECT_EQ(gOvlState.delay, c.delay);
        EXPECT_EQ(gOvlState.currentOnly != 0, c.currentOnly);
        // nothing is drawn of the standard rows before the delay is over
        frame();
        const bool rowsNow = find("t4102") || find("t4104");
        EXPECT_TRUE(c.delay == 0 || !rowsNow);
    }
}
}  // namespace

namespace {
// Quitting from the question, by run phase and game: back to the menus (a
// two-player game asked from elsewhere than its mode select resets its
// riders, which needs a level: not here).
TEST_F(OvlLists, QuitByRunPhaseAndGame)
{
    struct Case {
        uint8_t phase, mode;
        int32_t returnTo;
        bool    menu;
        int32_t open;
    };
    const Case cases[] = {
        {7, 0, 1, true, 7},    {7, 1, 1, true, 7},    {2, 0, 1, true, 7},    {2, 1, 10, true, 7},
        {1, 0, 1, true, 0},    {3, 0, 1, true, 0},    {5, 0, 1, true, 0},    {6, 0, 1, true, 0},
        {1, 1, 22, true, 0},   {6, 2, 22, true, 0},   {0, 0, 1, false, 7},   {0, 1, 22, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "phase " << int(c.phase) << " mode " << int(c.mode) << " back to "
                                          << c.returnTo);
        gQsystemMode = kQsystemAction;
        gGameRunType = c.phase;
        gGameMode    = c.mode;
        gOvlState.returnTo = c.returnTo;
        ovlSetScreen(7);
        press(kDown);
        press(kConfirm);
        EXPECT_EQ(gQsystemMode == kQsystemMenu, c.menu);
        EXPECT_EQ(gOvlState.open, c.open);
    }
}
}  // namespace

namespace {
// The pause menu's rows by their actions.
TEST_F(OvlLists, PauseMenuActions)
{
    gSelLevelSetting = 0;  // a career level: the goal row too
    const std::pair<int, int32_t> rows[] = {{0, 0}, {1, 14}, {2, 2}, {3, 4}, {4, 18}, {5, 7}};
    for (const auto& [row, open] : rows) {
        SCOPED_TRACE(row);
        ovlSetScreen(1);
        gOvlState.record->current = uint8_t(row);
        gOvlHeard.clear();
        press(kConfirm);
        EXPECT_EQ(gOvlState.open, open);
        if (open == 7) {
            EXPECT_EQ(ovlGetScreenId(), 1);
        }
        const std::vector<int> heard = events();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), 2002), 1);
    }
}
}  // namespace

namespace {
// Opening a screen from play enters overlay mode without leaving play first:
// the HUD elements shown keep their state for when play resumes.
TEST_F(OvlLists, OpeningFromPlayKeepsTheHud)
{
    gActionMode = kActionPlay;
    ovlSetElementVisible(kOvlTrack, 1);
    ovlSetElementVisible(kOvlLetterbox, 1);
    ovlSetScreen(1);
    EXPECT_EQ(gActionMode, kActionOverlay);
    EXPECT_FALSE(gOvlElements[kOvlTrack].flags & kOvlElementHidden);
    EXPECT_FALSE(gOvlElements[kOvlLetterbox].flags & kOvlElementHidden);
    ovlSetScreen(2);  // from screen to screen
    ovlSetScreen(0);
    EXPECT_EQ(gActionMode, kActionPlay);
    EXPECT_FALSE(gOvlElements[kOvlTrack].flags & kOvlElementHidden);
}
}  // namespace
