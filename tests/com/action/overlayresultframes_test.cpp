// The result screens' places and colours read back from what they draw.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "com/action/savefile.h"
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
    want[5].colour = ovlPulseColor();  // the lone row is the current one
    expectPlaced(want);
    // an appearing row at level 0 has its marks but no boxes yet
    gOvlState.frames = 16 * 4;
    frame();
    EXPECT_TRUE(find(markText(200 + 5), 137 + 23 * 4));
    EXPECT_FALSE(hasBox(543, 137 + 23 * 4, 43, 22, 0x903030));
    EXPECT_TRUE(hasBox(543, 137 + 23 * 3, 43, 22, 0x903030));
    EXPECT_FALSE(find("6", 137 + 23 * 5));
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
