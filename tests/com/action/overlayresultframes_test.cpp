// The result screens' places and colours read back from what they draw.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "com/action/action.h"
#include "Qge/QgeMods/qiff.h"
#include "com/qge/LmIF/lmifqres.h"
#include "support/qalwriter.h"
#include "support/restables.h"
#include "com/action/savefile.h"
#include "com/menu/frontend.h"
#include "ovlframes.h"

namespace {
constexpr uint32_t kConfirm = 0x80, kCancel = 0x10, kStart = 0x4000, kDown = 2, kUp = 1, kLeft = 4, kRight = 8;
constexpr uint32_t kItem = 0x3040E0 | 1u << 24;

using OvlResultFrames = OvlFrames;

std::string markText(uint32_t m)
{
    char text[16];
    ovlFormatMark(text, sizeof text, m);
    return text;
}

// Where a text stands: its left edge, centre or right edge by how it is placed.
enum Align { kLeftEdge, kCentre, kRightEdge };
int edge(const OvlDrawn& d, Align a)
{
    const int w = qoverTextWidth(d.text.c_str(), d.font);
    return a == kLeftEdge ? d.x : a == kCentre ? d.x + w / 2 : d.x + w;
}

struct Placed {
    std::string text;
    Align       align;
    int         x, y;
    uint32_t    colour;
};

void expectPlaced(const std::vector<Placed>& want)
{
    for (const Placed& p : want) {
        SCOPED_TRACE(p.text + " at " + std::to_string(p.y));
        const OvlDrawn* d = nullptr;
        for (const OvlDrawn& o : gOvlDrawn)
            if (o.text == p.text && o.y == p.y && (!d || edge(o, p.align) == p.x))
                d = &o;
        ASSERT_TRUE(d);
        EXPECT_EQ(edge(*d, p.align), p.x);
        EXPECT_EQ(d->colour, p.colour);
    }
}

bool hasBox(int x, int y, int w, int h, uint32_t colour)
{
    for (const OvlBox& b : gOvlBoxes)
        if (b.x == x && b.y == y && b.w == w && b.h == h && b.colour == colour)
            return true;
    return false;
}

// The standings: headings, a row per competitor with its marks over their
// boxes, 23 apart from y 137.
TEST_F(OvlResultFrames, StandingsColumns)
{
    gSelLevelSetting          = 6;
    gPlayerRecsGroup[0].rider = 3;
    gGameRunCount             = 1;  // two runs marked
    for (int i = 0; i < 10; i++) {
        gGameJudgeRanking[i]   = uint8_t(9 - i);
        gGameJudgeScores[i][0] = uint8_t(10 + i);
        gGameJudgeScores[i][1] = uint8_t(100 + i);
        gGameJudgeScores[i][2] = uint8_t(200 + i);
    }
    ovlSetScreen(8);
    gOvlState.frames = 16 * 9 + 16;  // every row shown
    frame();
    const uint32_t heading = 0x3040E0 | 2u << 24;
    std::vector<Placed> want = {
        {"t4258", kCentre, 319, 60, 0xF0F0F0}, {"t4259", kLeftEdge, 53, 114, heading},
        {"t4260", kCentre, 186, 114, heading}, {"t4261", kCentre, 393, 114, heading},
        {"t4262", kRightEdge, 586, 114, heading}, {"t4102", kCentre, 319, 391, kItem | 0},
    };
    for (int r = 0; r < 10; r++) {
        const int      c = 9 - r, y = 137 + 23 * r;
        const uint32_t grey = c == 3 ? 0xC3870F | 2u << 24 : 0xF0F0F0 | 2u << 24;  // the player's row
        want.push_back({std::to_string(r + 1), kCentre, 64, y, grey});
        want.push_back({"r" + std::to_string(c), kLeftEdge, 141, y, grey});
        want.push_back({markText(10 + c), kCentre, 370, y, 0xF0F0F0 | 3u << 24});
        want.push_back({markText(100 + c), kCentre, 415, y, 0xF0F0F0 | 3u << 24});
        want.push_back({markText(200 + c), kCentre, 565, y, 0xF0F0F0 | 3u << 24});
        EXPECT_TRUE(hasBox(348, y, 43, 22, 0xC0C0C0)) << r;
        EXPECT_TRUE(hasBox(393, y, 43, 22, 0xC0C0C0)) << r;
        EXPECT_TRUE(hasBox(543, y, 43, 22, 0x903030)) << r;
    }
    for (int r = 0; r < 10; r++)
        EXPECT_EQ(row(137 + 23 * r).size(), 5u) << "rank, name, two runs' marks and the average";
    EXPECT_TRUE(row(137 + 23 * 10).empty()) << "ten rows";
    want[5].colour = ovlPulseColor();  // the lone row is the current one
    expectPlaced(want);
    // an appearing row at level 0 has its marks but no boxes yet
    gOvlState.frames = 16 * 4;
    frame();
    EXPECT_TRUE(find(markText(200 + 5), 137 + 23 * 4));
    EXPECT_FALSE(hasBox(543, 137 + 23 * 4, 43, 22, 0x903030));
    EXPECT_TRUE(hasBox(543, 137 + 23 * 3, 43, 22, 0x903030));
    EXPECT_FALSE(find("6", 137 + 23 * 5));
    // before the second run: one run's marks
    gGameRunCount    = 0;
    gOvlState.frames = 200;
    frame();
    EXPECT_EQ(row(137).size(), 4u);
    EXPECT_FALSE(find(markText(100 + 9), 137));
}

// The judges' marks of the runs so far: the earlier run whole, the current
// one revealed a mark per 16 frames, and after two runs the standings'
// average one row lower from frame 96.
TEST_F(OvlResultFrames, JudgesMarksRevealAndTheAverage)
{
    gSelLevelSetting = 6;
    RiderRec& r      = gPlayerRecsGroup[0];
    r.rider          = 2;
    for (int k = 0; k < 2; k++) {
        for (int j = 0; j < 5; j++)
            r.judgeRuns[k].judges[j] = uint8_t(20 * k + 30 + j);
        r.judgeRuns[k].average = uint8_t(90 + k);
    }
    gGameJudgeScores[2][2] = 250;
    gGameRunCount          = 1;
    ovlSetScreen(9);
    const int columns[6] = {84, 158, 232, 306, 380, 528};
    const std::string average = markText(250);
    for (int f = 0; f < 130; f++) {
        SCOPED_TRACE(f);
        gOvlState.frames = f;
        gOvlHeard.clear();
        frame();
        expectPlaced({{"t4263", kCentre, 319, 60, 0xF0F0F0},
                      {"t4264", kCentre, 240, 108, 0xD0D0D0 | 2u << 24},
                      {"t4265", kCentre, 546, 108, 0xD0D0D0 | 2u << 24}});
        int ticks = 0;
        for (int j = 0; j < 6; j++) {
            // the earlier run: every mark at 240
            const uint32_t first = j < 5 ? uint32_t(30 + j) : 90;
            expectPlaced({{markText(first), kCentre, columns[j], 131, 0xF0F0F0 | 3u << 24}});
            EXPECT_TRUE(hasBox(columns[j] - 22, 131, 43, 22, j < 5 ? 0xC0C0C0 : 0x903030));
            // the current run: mark j from frame 16 j
            const uint32_t now = j < 5 ? uint32_t(50 + j) : 91;
            const int      at  = f - 16 * j;
            const OvlDrawn* d  = find(markText(now), 154);
            if (at < 0) {
                EXPECT_FALSE(d) << j;
                continue;
            }
            ASSERT_TRUE(d) << j;
            const uint32_t t = at < 16 ? uint32_t(std::min(15, int(at * 1.2))) * 16 : 240;
            EXPECT_EQ(d->colour, t * 0x010101u | 3u << 24) << j;
            EXPECT_EQ(centre(*d), columns[j]);
            EXPECT_EQ(hasBox(columns[j] - 22, 154, 43, 22, j < 5 ? 0xC0C0C0 : 0x903030), t != 0) << j;
            ticks += at == 1;
        }
        // the average in the standings
        const OvlDrawn* a = find(average, 177);
        if (f < 96) {
            EXPECT_FALSE(a);
            EXPECT_FALSE(hasBox(506, 177, 43, 22, 0xA07010));
        } else {
            ASSERT_TRUE(a);
            EXPECT_EQ(centre(*a), 528);
            const uint32_t t = f < 112 ? uint32_t(std::min(12, f % 16)) * 16 : 192;
            EXPECT_EQ(a->colour, t * 0x010101u | 3u << 24);
            EXPECT_TRUE(hasBox(506, 177, 43, 22, 0xA07010));
        }
        ticks += f == 97;
        const std::vector<int> heard = events();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), 5008), ticks);
    }
    // the first run: one row, no average
    gGameRunCount    = 0;
    gOvlState.frames = 200;
    frame();
    EXPECT_TRUE(find(markText(30), 131));
    EXPECT_FALSE(find(markText(50), 154));
    EXPECT_FALSE(find(average));
    // the run menu's five rows from 420 - 5 x 29
    for (int i = 0; i < 5; i++)
        expectPlaced({{"t" + std::to_string(4266 + i), kCentre, 319, 275 + 29 * i, i == 0 ? ovlPulseColor() : kItem}});
}
}  // namespace

namespace {
// The strings of a reward line by code and argument, the code-5 texts by
// the player's rider, and each code's glyph.
TEST_F(OvlResultFrames, RewardTextsAndGlyphs)
{
    const auto line = [](int rider, uint8_t code, uint8_t arg) {
        vslSaveProfiles[0].rider = uint8_t(rider);
        OvlRewardList list       = {};
        const int32_t y          = ovlAddGoalLine(0, GameReward{code, arg}, &list, 100, 0);
        return list.count ? std::tuple(std::string(list.lines[0].glyph), int(list.lines[0].string), y)
                          : std::tuple(std::string(), 0, y);
    };
    struct Case {
        int         rider;
        uint8_t     code, arg;
        const char* glyph;
        int         string;
    };
    const Case cases[] = {
        {0, 1, 0, "B", 8635},  {0, 1, 4, "B", 8643},  {3, 2, 1, "O", 8647},  {9, 2, 4, "O", 8653},
        {10, 2, 1, "O", 8655}, {11, 2, 0, "O", 8655}, {0, 3, 2, "C", 8641},  {0, 4, 13, "L", 8635},
        {0, 6, 3, "T", 8777},  {0, 7, 1, "T", 8801},  {5, 7, 0, "T", 8819},  {11, 7, 1, "T", 8801 + 44},
        {0, 8, 0, "M", 8847},  {4, 8, 9, "M", 8847},  {0, 10, 3, "T", 8855}, {0, 0, 0, "", 0},
        {0, 11, 0, "", 0},     {0, 12, 1, "", 0},     {0, 5, 8, "", 0},  // past the code-5 row's eight entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rider " << c.rider << " code " << int(c.code) << " arg " << int(c.arg));
        EXPECT_EQ(line(c.rider, c.code, c.arg), std::tuple(std::string(c.glyph), c.string, c.string ? 146 : 100));
    }
    const uint8_t code5[12][8] = {
        {5, 9, 11, 23, 31, 29, 21, 25},   {9, 16, 6, 14, 29, 8, 31, 19},    {17, 33, 29, 32, 35, 36, 37, 38},
        {5, 34, 29, 32, 35, 36, 37, 38},  {8, 5, 12, 29, 14, 27, 32, 35},   {34, 28, 29, 26, 32, 35, 36, 37},
        {28, 5, 24, 29, 22, 32, 35, 36},  {18, 5, 15, 29, 7, 32, 35, 36},   {13, 8, 12, 5, 11, 20, 29, 35},
        {5, 18, 10, 29, 27, 32, 20, 35},  {39, 40, 41, 42, 43, 44, 45, 46}, {47, 48, 49, 50, 51, 52, 53, 54},
    };
    for (int rider = 0; rider < 12; rider++)
        for (uint8_t a = 0; a < 8; a++)
            EXPECT_EQ(line(rider, 5, a), std::tuple(std::string("O"), 8661 + 2 * code5[rider][a], 146))
                << "rider " << rider << " arg " << int(a);
    // a code 9 is the rider's own reward
    for (int rider = 0; rider < 12; rider++)
        for (uint8_t a = 0; a < 2; a++) {
            const GameReward own = gGameRiderRewards[rider][a];
            vslSaveProfiles[0].rider = uint8_t(rider);
            OvlRewardList direct = {}, viaOwn = {};
            ovlAddGoalLine(0, own, &direct, 0, 0);
            ovlAddGoalLine(0, GameReward{9, a}, &viaOwn, 0, 0);
            EXPECT_EQ(viaOwn.count, direct.count) << rider;
            if (direct.count) {
                EXPECT_EQ(viaOwn.lines[0].string, direct.lines[0].string) << rider;
            }
        }
}

// The headings of pages 0 and 1: by the goal set and whether its four goals
// are done on a career level, by the medal on a competition level.
TEST_F(OvlResultFrames, RewardHeadingsBySetAndMedal)
{
    for (int level = 0; level < 6; level++)
        for (uint8_t set = 0; set < 3; set++)
            for (int done = 3; done <= 4; done++) {
                GoalInfo* info = comdataGetGoalInfo(0, level);
                std::memset(info, 0, sizeof *info);
                info->set = set;
                for (int g = 0; g < done; g++)
                    info->goals[set][3 * g] = 0x80;
                gSelLevelSetting = level;
                const uint32_t f = set + (done == 4);
                SCOPED_TRACE(::testing::Message() << "level " << level << " set " << int(set) << " done " << done);
                EXPECT_EQ(ovlRewardHeading(0, 0), 8543 + 3 * f);
                EXPECT_EQ(ovlRewardHeading(0, 1), 8561 + 9 * uint32_t(level / 3) + 3 * f);
            }
    gPlayerRecsGroup[0].rider = 11;  // competes in slot 5
    for (int level = 6; level < 12; level++)
        for (int place = 0; place < 4; place++) {
            gSelLevelSetting = level;
            for (int i = 0; i < 10; i++)
                gGameJudgeRanking[i] = uint8_t(i == place ? 5 : i == 5 ? place : i);
            const uint32_t m = place < 3 ? 3 - place : 0;
            SCOPED_TRACE(::testing::Message() << "level " << level << " place " << place);
            EXPECT_EQ(ovlRewardHeading(0, 0), 3 * m + 8552);
            EXPECT_EQ(ovlRewardHeading(0, 1), 3 * m + 8561 + 9 * uint32_t(level / 3));
        }
    EXPECT_EQ(ovlRewardHeading(0, 3), 8603u);
}

// A page's lone line is centred by the wider of its two strings at y 273;
// page 0's lines stand from 296 - 23 x lines, 46 apart, at x 86.
TEST_F(OvlResultFrames, RewardLinePlaces)
{
    sets({{8847, "wide wide wide"}, {8848, "narrow"}});
    gSelLevelSetting                = 0;
    vslSaveProfiles[0].rider        = 0;
    gPlayerRecsGroup[0].unlockFlags = 0x7 | 0x200;  // bit 1 is a reward of no code: no line
    ovlSetScreen(16);
    ASSERT_FALSE(ovlScreenTexts().empty());
    EXPECT_EQ(std::tuple(ovlScreenTexts()[0].text, ovlScreenTexts()[0].y), std::tuple(std::string("t8545"), 60));
    ASSERT_EQ(gOvlRewardPage.count, 2);
    gOvlState.frames = 100;
    frame();
    for (int i = 0; i < 2; i++) {
        const int y = 296 - 46 + 46 * i;
        ASSERT_EQ(row(y).size(), 1u) << i;
        EXPECT_EQ(row(y)[0]->x, 86 + 40);
        EXPECT_EQ(row(y + 20)[0]->x, 86 + 40);
        EXPECT_EQ(row(y - 5 + 21).size(), 2u) << "the glyph twice";
        EXPECT_EQ(row(y - 5 + 21)[0]->x, 86);
    }
    // a line's first frame draws it at level 0, the next one's not yet
    gOvlState.frames = 16;
    frame();
    ASSERT_TRUE(find("t8611", 250));
    EXPECT_EQ(find("t8611", 250)->colour, 0x02F0F0F0u) << "the first line shown whole";
    ASSERT_TRUE(find("t8671", 296));
    EXPECT_EQ(find("t8671", 296)->colour, 0x02000000u);
    gOvlState.frames = 15;
    frame();
    EXPECT_FALSE(find("t8671", 296));
    ovlScreen16Refresh(2);
    gOvlState.frames = 100;
    frame();
    const int wide = qoverTextWidth("wide wide wide", ovlFont(kOvlFontTiny));
    ASSERT_TRUE(find("wide wide wide", 273));
    EXPECT_EQ(find("wide wide wide", 273)->x, 299 - wide / 2 + 40);
    EXPECT_EQ(find("narrow", 293)->x, 299 - wide / 2 + 40);
    EXPECT_EQ(row(273 - 5 + 21)[0]->x, 299 - wide / 2);
    // the headings 29 apart from 108, three of them
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(find("t" + std::to_string(8600 + i), 108 + 29 * i));
        EXPECT_EQ(centre(*find("t" + std::to_string(8600 + i))), 319);
    }
    EXPECT_FALSE(find("t8603"));
}
}  // namespace

namespace {
class OvlMpFrames : public OvlFrames {
protected:
    void SetUp() override
    {
        OvlFrames::SetUp();
        gPlayerCount = 2;
    }
    static void records(uint8_t mode, uint32_t mainType)
    {
        gGameMode = mode;
        gameGetRecord(gameRecordKey(mode, 0, mainType, kGameSlotStored, 0))->value = 7000;
        gameGetRecord(gameRecordKey(mode, 0, mainType, kGameSlotGame, 0))->value   = 6000;
    }
};

// The results after a run of each two-player mode: rows of labels at x 53
// with their values right-aligned at 586, and the wins line 35 below.
TEST_F(OvlMpFrames, ResultsRowsByMode)
{
    const uint32_t value = 0xD0D0D0;
    gPlayerRecsGroup[0].runScore  = 111;
    gPlayerRecsGroup[1].runScore  = 222;
    gPlayerRecsGroup[0].gameTotal = 333;
    gGameRoundWinners[15]         = 1;
    struct Case {
        uint8_t             mode, options;
        std::vector<Placed> want;
    };
    const Case cases[] = {
        {1, 0, {{"t12368", kCentre, 319, 60, 0xF0F0F0}, {"t4096 t4108", kCentre, 319, 108, kItem},
                {"t4097:", kLeftEdge, 53, 143, kItem}, {"111", kRightEdge, 586, 143, value},
                {"t4107:", kLeftEdge, 53, 172, kItem}, {"7000", kRightEdge, 586, 172, value}}},
        {2, kGameOptRoundEnd, {{"t12370", kCentre, 319, 60, 0xF0F0F0}, {"t4096 t4108:", kLeftEdge, 53, 108, kItem},
                               {"111", kRightEdge, 586, 108, value}, {"t4096 t4109:", kLeftEdge, 53, 137, kItem},
                               {"222", kRightEdge, 586, 137, 0xE0A040}, {"t4107:", kLeftEdge, 53, 166, kItem},
                               {"7000", kRightEdge, 586, 166, value}, {"t4096 t4109 t4119 0-0", kCentre, 319, 201, kItem}}},
        {2, kGameOptRoundEnd | kGameOptNoWinner,
         {{"t4121", kCentre, 319, 60, 0xF0F0F0}, {"t12369", kCentre, 319, 108, kItem},
          {"t4096 t4109 t4119 0-0", kCentre, 319, 143, kItem}}},
        {2, 0, {{"t12368", kCentre, 319, 60, 0xF0F0F0}, {"t4096 t4108", kCentre, 319, 108, kItem},
                {"t4097:", kLeftEdge, 53, 143, kItem}, {"111", kRightEdge, 586, 143, value},
                {"t4107:", kLeftEdge, 53, 172, kItem}, {"7000", kRightEdge, 586, 172, value},
                {"t4096 t4109 t4119 0-0", kCentre, 319, 207, kItem}}},
        {4, 0, {{"t12368", kCentre, 319, 60, 0xF0F0F0}, {"t4097:", kLeftEdge, 53, 143, kItem},
                {"111", kRightEdge, 586, 143, value}, {"t4107:", kLeftEdge, 53, 172, kItem},
                {"t4107:", kLeftEdge, 53, 230, kItem},
                {"5000", kRightEdge, 586, 172, value}, {"t4099:", kLeftEdge, 53, 201, kItem},
                {"333", kRightEdge, 586, 201, value}, {"7000", kRightEdge, 586, 230, value}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " options " << int(c.options));
        records(c.mode, c.mode == 4 ? 0 : 1);
        gameGetRecord(gameRecordKey(c.mode, 0, 1, kGameSlotRound, 0))->player = 1;
        if (c.mode == 4)
            gameGetRecord(gameRecordKey(4, 0, 1, kGameSlotStored, 0))->value = 5000;
        gGameOptions = c.options;
        ovlSetScreen(25);
        gOvlState.frames = 16;
        frame();
        expectPlaced(c.want);
        // the three rows below
        expectPlaced({{"t4102", kCentre, 319, 333, ovlPulseColor()}, {"t4103", kCentre, 319, 362, kItem},
                      {"t4104", kCentre, 319, 391, kItem}});
    }
    // a round of one player: its row alone, the stored best next
    gPlayerCount = 1;
    records(2, 1);
    gGameOptions = kGameOptRoundEnd;
    ovlSetScreen(25);
    gOvlState.frames = 16;
    frame();
    expectPlaced({{"t4096 t4108:", kLeftEdge, 53, 108, kItem}, {"t4107:", kLeftEdge, 53, 137, kItem}});
    EXPECT_FALSE(find("t4096 t4109:"));
}

// The card before a run: its header by mode and round, the best so far and
// the stored best.
TEST_F(OvlMpFrames, CardHeadersAndBests)
{
    struct Case {
        uint8_t             mode, round, options;
        std::vector<Placed> want;
        const char*         absent;
    };
    const Case cases[] = {
        {6, 0, 0, {{"t4112 t4101", kCentre, 319, 60, 0xF0F0F0}, {"t4106:", kLeftEdge, 53, 143, kItem},
                   {"t4107:", kLeftEdge, 53, 172, kItem}}, nullptr},
        {6, 1, 0, {{"t4113 t4101", kCentre, 319, 60, 0xF0F0F0}}, nullptr},
        {6, 2, 0, {{"t4116 t4101", kCentre, 319, 60, 0xF0F0F0}}, nullptr},  // the last of three
        {6, 0, kGameOptOpener, {{"t4107:", kLeftEdge, 53, 143, kItem}}, "t4106:"},
        {2, 1, kGameOptOpener, {{"t4100 2", kCentre, 319, 60, 0xF0F0F0}, {"t4107:", kLeftEdge, 53, 143, kItem},
                                {"t4096 t4108 t4119 0-0", kCentre, 319, 178, kItem}}, "t4106:"},
        {2, 1, 0, {{"t4106:", kLeftEdge, 53, 143, kItem}, {"4444", kRightEdge, 586, 143, 0xD0D0D0},
                   {"t4096 t4108 t4119 0-0", kCentre, 319, 207, kItem}}, nullptr},
        {5, 0, 0, {{"t4112 t4101", kCentre, 319, 60, 0xF0F0F0}, {"6000", kRightEdge, 586, 143, 0xD0D0D0},
                   {"7000", kRightEdge, 586, 172, 0xD0D0D0}}, nullptr},
        {6, 1, 0, {{"196' 10\"", kRightEdge, 586, 143, 0xD0D0D0}, {"229' 8\"", kRightEdge, 586, 172, 0xD0D0D0}},
         nullptr},  // distances in feet and inches
        {10, 0, 0, {{"t4112 t4101", kCentre, 319, 60, 0xF0F0F0}, {"196' 10\"", kRightEdge, 586, 143, 0xD0D0D0}},
         nullptr},  // the last of the distance modes
        {1, 1, 0, {{"t12366", kCentre, 319, 60, 0xF0F0F0}, {"6000", kRightEdge, 586, 143, 0xD0D0D0},
                   {"7000", kRightEdge, 586, 172, 0xD0D0D0}}, nullptr},
    };
    // a follower's card: the setter's tricks, names on 186 and inputs on 452
    gGameMode                    = 3;
    gGameOptions                 = 0;
    gGameHorseCount              = 3;
    gGameHorseTricks[0]          = {};
    gGameHorseTricks[0].trick    = 3;
    gGameHorseTricks[0].modifier = 2;
    gGameHorseTricks[1]          = {};
    gGameHorseTricks[1].trick    = 255;
    gGameHorseTricks[1].modifier = 5;
    gGameHorseTricks[2]          = {};
    gGameHorseTricks[2].trick    = 7;
    gGameHorseTricks[2].modifier = 255;
    ovlSetScreen(24);
    gOvlState.frames = 15;
    frame();
    const uint32_t grey = 0x808080 | 2u << 24, to = 0xA07010 | 2u << 24;
    expectPlaced({{"t12366", kCentre, 319, 60, 0xF0F0F0},     {"t12367:", kCentre, 319, 143, kItem},
                  {"t4286 t4331", kCentre, 452, 172, 0x808080}, {"to", kCentre, 186, 182, to},
                  {"t4334", kCentre, 452, 192, 0x808080},       {"to", kCentre, 186, 202, to},
                  {"t4290", kCentre, 452, 212, 0x808080},       {"t4102", kCentre, 319, 333, ovlPulseColor()}});
    for (const int y : {172, 192, 212}) {
        ASSERT_EQ(row(y).size(), 2u) << y;
        EXPECT_EQ(centre(*row(y)[0]), 186);
        EXPECT_EQ(row(y)[0]->colour, grey);
        EXPECT_EQ(row(y)[0]->font, ovlFont(kOvlFontTiny));
        EXPECT_EQ(row(y)[1]->font, ovlFont(kOvlFontButton));
    }
    EXPECT_FALSE(find("to", 222)) << "nothing after the last trick";

    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " round " << int(c.round));
        records(c.mode, 1);
        gameGetRecord(gameRecordKey(c.mode, 0, 1, kGameSlotRound, 0))->value = 4444;
        gGameRunCount = c.round;
        gGameOptions  = c.options;
        ovlSetScreen(24);
        gOvlState.frames = 15;
        frame();
        expectPlaced(c.want);
        if (c.absent) {
            EXPECT_FALSE(find(c.absent));
        }
    }
}
}  // namespace

namespace {
using OvlResultFiles = OvlFiles;

// Where the high-score table after a name entry leads, by mode, level and
// whether the game is over.
TEST_F(OvlResultFiles, AfterTheNameEntry)
{
    struct Case {
        uint8_t mode, sub;
        int32_t level;
        uint8_t options;
        bool    pending;
        int32_t open;
        bool    nextRun, saved;
    };
    const Case cases[] = {
        {1, 0, 0, 0, false, 25, false, false}, {4, 0, 0, 0, false, 25, false, false},
        {5, 0, 0, 0, false, 0, true, false},   {10, 0, 0, 0, false, 0, true, false},
        {4, 0, 0, kGameOptOver, false, 10, false, true}, {5, 0, 0, kGameOptOver, false, 10, false, true},
        {11, 0, 0, 0, false, 10, false, true}, {0, 0, 6, 0, false, 8, false, false},
        {0, 0, 11, 0, false, 8, false, false}, {0, 0, 12, 0, false, 10, false, true},
        {0, 0, 5, 0, true, 16, false, false},  {0, 0, 5, 0, false, 10, false, true},
        {0, 0, 0, 0, true, 16, false, false},
        {0, 1, 6, 0, false, 10, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " sub " << int(c.sub) << " level " << c.level
                                          << " options " << int(c.options));
        gGameMode = c.mode, gGameSubMode = c.sub, gSelLevelSetting = c.level, gGameOptions = c.options;
        if (c.level >= 0 && c.level < 6) {
            GoalInfo* info = comdataGetGoalInfo(0, c.level);
            std::memset(info, 0, sizeof *info);
            for (int g = 0; g < 4; g++)
                info->goals[0][3 * g] = 0x80;
            if (c.pending)
                info->goals[0][0] |= 0x40;
        }
        gOvlPhases.clear();
        gOvlSaving = 0;
        ovlSetScreen(19);
        press(kConfirm);
        EXPECT_EQ(gOvlState.open, c.open);
        EXPECT_EQ(gOvlPhases, c.nextRun ? std::vector<int>{3} : std::vector<int>{});
        EXPECT_EQ(gOvlSaving, c.saved ? 1 : 0);
    }
}
}  // namespace

namespace {
// The end menu of a judged level shows the judges' marks in place of the
// totals; a free ride shows neither.
TEST_F(OvlResultFrames, EndMenuMarksOrTotals)
{
    gPlayerRecsGroup[0].gameTotal            = 4321;
    gPlayerRecsGroup[0].judgeRuns[0].judges[0] = 77;
    struct Case {
        uint8_t mode, sub;
        int32_t level;
        bool    marks, totals;
    };
    // the wins game: the wins line at 137
    gGameMode    = 2;
    gPlayerCount = 2;
    ovlSetScreen(10);
    frame();
    ASSERT_EQ(row(137).size(), 1u);
    EXPECT_EQ(centre(*row(137)[0]), 319);
    // the letter game: its header and the letter rows from y 108
    gGameMode    = 3;
    gPlayerCount = 2;
    ovlSetScreen(10);
    frame();
    EXPECT_TRUE(find("t12370", 60));
    EXPECT_TRUE(find("t4096 t4108:", 108));
    EXPECT_TRUE(find("t4096 t4109:", 137));
    gPlayerCount = 1;
    const Case cases[] = {{0, 0, 6, true, false}, {0, 0, 11, true, false}, {0, 0, 5, false, true},
                          {0, 1, 6, false, true}, {0, 2, 6, false, false}, {0, 2, 2, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sub " << int(c.sub) << " level " << c.level);
        gGameMode = c.mode, gGameSubMode = c.sub, gSelLevelSetting = c.level;
        ovlSetScreen(10);
        gOvlState.frames = 20;
        frame();
        EXPECT_EQ(find("t4264", 108) != nullptr, c.marks);
        EXPECT_EQ(find(markText(77), 131) != nullptr, c.marks);
        EXPECT_EQ(find("4321", 108) != nullptr, c.totals);
        if (c.totals) {
            expectPlaced({{"t4098:", kLeftEdge, 53, 108, kItem}, {"4321", kRightEdge, 586, 108, 0xE0A040}});
            EXPECT_TRUE(row(137).empty()) << "one player, one row";
        }
    }
}

// The letter-game word starts as three letters with the cursor on the last.
TEST_F(OvlResultFrames, LetterWordDefault)
{
    gGameMode = 3;
    ovlSetScreen(23);
    gOvlState.frames = 15;
    frame();
    const int first = 319 - (53 * 3 - 53) / 2;
    const char* letters[] = {"V", "S", "L"};
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(find(letters[i], 226)) << i;
        EXPECT_EQ(centre(*find(letters[i], 226)), first + 53 * i);
        EXPECT_EQ(find(letters[i], 226)->colour, i == 2 ? ovlPulseColor() : kItem);
    }
    EXPECT_TRUE(find("t12365", 108));
}
}  // namespace

namespace {
// The end menu's choices by row: play again, the replay by the player who
// pressed, the trick list, the high scores, the question.
TEST_F(OvlResultFrames, EndMenuChoices)
{
    struct Case {
        uint8_t          mode;
        int              row, pad;
        int32_t          open;
        std::vector<int> modes, phases, views;
        int              demo;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {0}, {3}, {}, -1}, {0, 1, 0, 0, {}, {}, {2}, 0},  {0, 2, 0, 6, {}, {}, {}, -1},
        {0, 3, 0, 21, {}, {}, {}, -1},  {0, 4, 0, 7, {}, {}, {}, -1},  {1, 0, 1, 0, {1}, {3}, {}, -1},
        {1, 1, 1, 0, {}, {}, {2}, 1},   {4, 2, 1, 6, {}, {}, {}, -1},  {4, 3, 0, 21, {}, {}, {}, -1},
    };
    gPlayerCount = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " row " << c.row);
        gGameMode        = c.mode;
        gGameSubMode     = 0;
        gOvlSavedSubMode = 2;
        gDemoPlayer      = 9;
        gOvlModes.clear(), gOvlPhases.clear(), gOvlViews.clear();
        ovlSetScreen(10);
        idle(15);
        gOvlState.record->current = uint8_t(c.row);
        gOvlHeard.clear();
        press(kConfirm, c.pad);
        EXPECT_EQ(gOvlState.open, c.open);
        EXPECT_EQ(gOvlModes, c.modes);
        EXPECT_EQ(gOvlPhases, c.phases);
        EXPECT_EQ(gOvlViews, c.views);
        if (c.demo >= 0) {
            EXPECT_EQ(gDemoPlayer, c.demo);
        }
        if (c.open == 7) {
            EXPECT_EQ(ovlGetScreenId(), 10);
            EXPECT_EQ(gSelResume, 0);
        }
        if (c.mode == 1 && c.row == 0) {
            EXPECT_EQ(gGameSubMode, 2) << "the mode select's sub-mode";
        }
        std::vector<int> menu;
        for (int e : events())
            if (e >= 2000 && e <= 2005)
                menu.push_back(e);
        EXPECT_EQ(menu, std::vector<int>{2002});
    }
}

// The card's and the results' last rows ask before leaving, returning there.
TEST_F(OvlResultFrames, CardAndResultsAskBeforeLeaving)
{
    gGameMode    = 1;
    gPlayerCount = 2;
    for (const int32_t id : {24, 25}) {
        ovlSetScreen(id);
        idle(15);
        gOvlState.record->current = uint8_t(gOvlState.record->items - 1);
        press(kConfirm);
        EXPECT_EQ(gOvlState.open, 7) << id;
        EXPECT_EQ(ovlGetScreenId(), id);
    }
}
}  // namespace

namespace {
// The high-score table: its title and nine rows, one per record type 1-9.
TEST_F(OvlResultFrames, HighScoreTitleAndRows)
{
    ovlSetScreen(18);
    ASSERT_FALSE(ovlScreenTexts().empty());
    EXPECT_EQ(ovlScreenTexts()[0].text, "t4243");
    EXPECT_EQ(ovlScreenTexts()[0].y, 60);
    frame();
    for (int i = 1; i <= 9; i++)
        expectPlaced({{"t" + std::to_string(4244 + i) + ":", kLeftEdge, 53, 141 + 22 * (i - 1), 0x3040E0 | 2u << 24}});
    EXPECT_FALSE(find("t4254:")) << "no tenth row";
    EXPECT_TRUE(row(141 + 22 * 9).empty());
}

// The mode select's ten rows, centred, 20 apart from 140.
TEST_F(OvlResultFrames, ModeSelectRows)
{
    gPlayerCount = 2;
    ovlSetScreen(22);
    frame();
    std::vector<int> ys;
    for (const OvlDrawn& d : gOvlDrawn)
        if (d.font == ovlFont(kOvlFontTiny)) {
            ys.push_back(d.y);
            EXPECT_EQ(centre(d), 319) << d.text;
        }
    std::vector<int> want;
    for (int i = 0; i < 10; i++)
        want.push_back(140 + 20 * i);
    EXPECT_EQ(ys, want);
    EXPECT_TRUE(find("t12288", 60));
}
}  // namespace

namespace {
const char* (*const kTableRiderName)(uint32_t) = gOvlRiderName;  // before the fixtures make names up

// The standings name each competitor by the rider table's record 5 x rider.
TEST_F(OvlResultFiles, StandingsNamesFromTheRiderTable)
{
    std::string records(60 * 24, '\0');
    for (int rider = 0; rider < 12; rider++) {
        const std::string name = "Rider" + std::to_string(rider);
        records.replace(size_t(rider * 5 * 24 + 8), name.size(), name);
        records.replace(size_t((rider * 5 + 1) * 24 + 8), 5, "wrong");
    }
    game.write("Assets/MiscData.QAL", qalBuild(resOneAsset(1, resTableFile("PLHD", "PLYR", 60, 24, records))));
    game.write("Assets/Tables.QAL", qalBuild(resOneAsset(0, resTableFile("QMHD", "QMAP", 1, 100, std::string(100, '\0')))));
    game.write("Assets/Replay.QAL", qalBuild(resOneAsset(0, "replay")));
    game.write("Assets/Material.QAL", qalBuild(resOneAsset(9, "image")));
    qiffInitialize();
    ASSERT_EQ(lmifqresInit(), 0);
    gOvlRiderName             = kTableRiderName;
    gSelLevelSetting          = 6;
    gPlayerRecsGroup[0].rider = 11;
    for (int i = 0; i < 10; i++)
        gGameJudgeRanking[i] = uint8_t(i);
    ovlSetScreen(8);
    gOvlState.frames = 200;
    frame();
    for (int r = 0; r < 10; r++) {
        const std::string name = "Rider" + std::to_string(r == 5 ? 11 : r);  // slot 5 is the player's rider 11
        ASSERT_TRUE(find(name, 137 + 23 * r)) << name;
        EXPECT_EQ(find(name, 137 + 23 * r)->x, 141);
    }
}
}  // namespace

namespace {
// The name entry: its two lines and the letters 53 apart, centred as a word
// on 345, the cursor's letter pulsing.
TEST_F(OvlResultFrames, NameEntryPlaces)
{
    std::memcpy(vslSaveProfiles[0].name, "ABCD", 5);
    ovlSetScreen(17);
    gOvlState.frames = 15;
    frame();
    expectPlaced({{"t4241", kCentre, 319, 108, 0xF0F0F0}, {"t4242:", kCentre, 319, 137, kItem}});
    const int first = 345 - 53 * 4 / 2;
    for (int i = 0; i < 4; i++) {
        const std::string letter(1, char('A' + i));
        expectPlaced({{letter, kCentre, first + 53 * i, 226, i == 3 ? ovlPulseColor() : kItem}});
    }
}
}  // namespace

namespace {
// The end menu's totals in feet and inches in the distance modes only.
TEST_F(OvlResultFrames, EndMenuTotalsInFeetByMode)
{
    gPlayerCount                  = 2;
    gPlayerRecsGroup[0].gameTotal = 3048;
    for (const auto& [mode, text] : {std::pair<uint8_t, const char*>{5, "3048"}, {6, "100' 0\""}, {10, "100' 0\""},
                                     {4, "3048"}, {0, "3048"}}) {
        SCOPED_TRACE(int(mode));
        gGameMode = mode;
        ovlSetScreen(10);
        gOvlState.frames = 16;
        frame();
        EXPECT_TRUE(find(text, 108));
    }
}

// The mode intro's second row: the mode select in a two-player game, the
// question in a career.
TEST_F(OvlResultFrames, ModeIntroSecondRow)
{
    gPlayerCount = 2;
    for (const auto& [mode, open] : {std::pair<uint8_t, int32_t>{1, 22}, {10, 22}, {3, 22}, {0, 7}}) {
        SCOPED_TRACE(int(mode));
        gGameMode = mode;
        ovlSetScreen(12);
        idle(15);
        press(kDown);
        press(kConfirm);
        EXPECT_EQ(gOvlState.open, open);
        if (open == 7) {
            EXPECT_EQ(ovlGetScreenId(), 12);
            EXPECT_EQ(gSelResume, 3);
        }
    }
}
}  // namespace

namespace {
// A letter added after deletions ends the name there, whatever the deleted
// letters left behind.
TEST_F(OvlResultFrames, LetterAddedAfterDeletionsEndsTheName)
{
    std::memcpy(vslSaveProfiles[0].name, "ABCD", 5);
    ovlSetScreen(17);
    idle(15);
    press(kLeft);
    press(kLeft);
    press(kRight);
    EXPECT_STREQ(gOvlName, "ABB");
    EXPECT_EQ(gOvlNameCursor, 2);
    // a shorter name after a longer one: the longer one's tail stays out
    std::memcpy(vslSaveProfiles[0].name, "ABCDEFGH", 9);
    ovlSetScreen(17);
    std::memcpy(vslSaveProfiles[0].name, "AB", 3);
    ovlSetScreen(17);
    idle(15);
    press(kRight);
    EXPECT_STREQ(gOvlName, "ABB");

    gGameMode = 3;
    gPlayerCount = 2;
    std::strcpy(gOvlMpWord, "ABCD");
    gOvlMpWordCursor = 3;
    ovlSetScreen(23);
    idle(15);
    press(kLeft);
    press(kLeft);
    press(kRight);
    EXPECT_STREQ(gOvlMpWord, "ABB");
    EXPECT_EQ(gOvlMpWordCursor, 2);
}
}  // namespace

namespace {
// The end menu's choice row in a career: the new bike's mark asks for the
// bike selection, the new look's for the look selection.
TEST_F(OvlResultFrames, EndMenuNewBikeOrLook)
{
    RiderCareerRec& career = vslSaveOptions.riders[0];
    career.levels = 1, career.bikes = 1, career.looks = 1;
    for (const auto& [flags, resume] : {std::pair<uint32_t, int>{1u << 6, 1}, {1u << 7, 2}, {3u << 6, 1}}) {
        SCOPED_TRACE(flags);
        career.flags = flags;
        ovlSetScreen(10);
        idle(15);
        press(kDown);  // the row after play again
        press(kConfirm);
        EXPECT_EQ(gOvlState.open, 7);
        EXPECT_EQ(gSelResume, resume);
    }
}
}  // namespace

namespace {
// After the last judged run the first three go to the rewards, the fourth
// has the game saved and the end menu.
TEST_F(OvlResultFiles, StandingsAfterTheLastRunByPlace)
{
    gSelLevelSetting          = 6;
    gPlayerRecsGroup[0].rider = 2;
    gGameOptions              = kGameOptOver;
    for (int place = 0; place < 5; place++) {
        SCOPED_TRACE(place);
        for (int i = 0; i < 10; i++)
            gGameJudgeRanking[i] = uint8_t(i == place ? 2 : i == 2 ? place : i);
        gOvlSaving = 0;
        ovlSetScreen(8);
        press(kConfirm);
        EXPECT_EQ(gOvlState.open, place < 3 ? 16 : 10);
        EXPECT_EQ(gOvlSaving, place < 3 ? 0 : 1);
    }
}
}  // namespace

namespace {
// Rider 11's last page is page 4, with its own headings.
TEST_F(OvlResultFiles, RiderElevensLastPage)
{
    gSelLevelSetting                = 0;
    vslSaveProfiles[0].rider        = 11;
    gPlayerRecsGroup[0].rider       = 11;
    gPlayerRecsGroup[0].unlockFlags = 0x200 | 0x800;
    ovlSetScreen(16);
    ovlScreen16Refresh(2);
    idle(16 * 3);
    press(kConfirm);
    ASSERT_EQ(gOvlState.open, 16);
    EXPECT_EQ(gOvlState.subState, 4);
    frame();
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(find("t" + std::to_string(8606 + i), 108 + 29 * i)) << i;
}
}  // namespace
