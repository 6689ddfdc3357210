#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlayint.h"
#include "com/action/rider.h"
#include "com/action/savefile.h"
#include "support/debugprint.h"
#include "support/tempdir.h"
#include "tessel/core/twengine.h"

namespace {
using ::testing::ExitedWithCode;

// The run statistics a case gives the rider record.
struct Stats {
    int      uniqueTricks, uniqueModifiers, areas;
    uint32_t runScore;
    uint16_t tricks, modifiers, modified, grinds, stalls, manuals, falls;
};

void setRepeat(RiderRec* r, int row, int counter) { r->trickRepeats[row][counter / 4] |= uint8_t(1u << (2 * (counter % 4))); }

void give(RiderRec* r, const Stats& s)
{
    std::memset(r->trickRepeats, 0, sizeof r->trickRepeats);
    std::memset(r->areaStats, 0, sizeof r->areaStats);
    // unique air tricks, each once with no modifier (rows 1-27)
    for (int t = 0; t < s.uniqueTricks; t++)
        setRepeat(r, t + 1, 0);
    // unique modifiers with no trick, so that they count no trick; a grind
    // with a modifier counts neither
    for (int m = 0; m < s.uniqueModifiers; m++)
        setRepeat(r, 0, m + 1);
    setRepeat(r, 28, 38);
    for (int a = 0; a < s.areas; a++)
        (a % 2 ? r->areaStats[a].modifiers : r->areaStats[a].tricks) = 1;
    r->runScore  = s.runScore;
    r->runStats  = {s.tricks, s.modifiers, s.modified, s.grinds, s.stalls, s.manuals, s.falls};
}

int markOf(const std::string& text)
{
    const size_t at = text.find("non-random judgeScore is ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 25);
}

class Judging : public ::testing::Test {
protected:
    void SetUp() override
    {
        qmathInitTables();
        comdataInit();
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        std::memset(gGameJudgeScores, 0, sizeof gGameJudgeScores);
        gGameMode        = 0;
        gGameSubMode     = 0;
        gGameRunCount    = 0;
        gSelLevelSetting = 6;
        rider().rider    = 2;
    }
    RiderRec& rider() { return gPlayerRecsGroup[0]; }

    DebugPrintCapture print;
};

TEST_F(Judging, StatisticsGiveTheMarkByHand)
{
    struct Case {
        const char* what;
        int32_t     level;
        Stats       stats;
        int         mark;
    };
    const Case cases[] = {
        // every term saturated: 32 + 32 + 16 + 8 + 8 + 8 + 8 + 4 + 4 + 128 - 4
        {"saturated", 6, {9, 12, 9, 40000, 25, 30, 9, 6, 3, 3, 5}, 244},
        // the Done case: 8 unique tricks, 10 modifiers, 8 areas, par, 3 falls
        {"done case", 6, {8, 10, 8, 40000, 0, 0, 0, 0, 0, 0, 3}, 32 + 32 + 16 + 128 - 4},
        // 12 + 22 + 10 + 5 + 3 + 5 + 4 + 2 + 2 + 64 - 2: every floor below its cap
        {"partial", 6, {3, 7, 5, 20000, 13, 10, 5, 3, 1, 1, 2}, 127},
        // a run score of 2^25 wraps 32 bits when multiplied by 128
        {"wide product", 6, {0, 0, 0, 33554432, 0, 0, 0, 0, 0, 0, 0}, 128},
        {"par of level 11", 11, {0, 0, 0, 35000, 0, 0, 0, 0, 0, 0, 0}, 64},
        // one short of par stays under the cap: 39999 x 128 / 40000 is 127.99
        {"one short of par", 6, {0, 0, 0, 39999, 0, 0, 0, 0, 0, 0, 0}, 127},
        // floor(1.6 x 4) of the grinds, 2 x 1 of the manuals
        {"grinds and a manual", 6, {0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0}, 6 + 2},
        // a thin run with falls stays at 0 rather than wrapping
        {"thin run", 6, {0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 2}, 0},
    };
    for (const Case& c : cases) {
        gSelLevelSetting = c.level;
        give(&rider(), c.stats);
        print.clear();
        gameJudgeRun(0);
        EXPECT_EQ(markOf(print.text()), c.mark) << c.what;
        EXPECT_EQ(rider().judgeRuns[0].score, c.stats.runScore) << c.what;
    }
    // each competition level's par: one short of it 127, at it the full 128
    const uint32_t kPar[6] = {40000, 50000, 60000, 45000, 55000, 70000};
    for (int32_t level = 6; level < 12; level++)
        for (uint32_t score : {kPar[level - 6] - 1, kPar[level - 6]}) {
            gSelLevelSetting = level;
            give(&rider(), {0, 0, 0, score, 0, 0, 0, 0, 0, 0, 0});
            print.clear();
            gameJudgeRun(0);
            EXPECT_EQ(markOf(print.text()), score == kPar[level - 6] ? 128 : 127) << level << " " << score;
        }
}

// A modifier counts once however many rows hold it, on the row of no trick
// and of every air trick up to 26 but not on a grind's row.
TEST_F(Judging, UniqueModifiersOverTheAirTricksRows)
{
    give(&rider(), {0, 0, 0, 1000, 0, 0, 0, 0, 0, 0, 0});
    std::memset(rider().trickRepeats, 0, sizeof rider().trickRepeats);
    setRepeat(&rider(), 27, 5);  // trick 26, modifier 4
    setRepeat(&rider(), 0, 5);   // the same modifier with no trick
    setRepeat(&rider(), 28, 9);  // a grind's row is not an air trick's
    gameJudgeRun(0);
    EXPECT_TRUE(print.has("total unique tricks performed: 1\n")) << print.text();
    EXPECT_TRUE(print.has("total unique modifiers performed: 1\n")) << print.text();

    std::memset(rider().trickRepeats, 0, sizeof rider().trickRepeats);
    setRepeat(&rider(), 27, 5);
    print.clear();
    gameJudgeRun(0);
    EXPECT_TRUE(print.has("total unique modifiers performed: 1\n")) << print.text();
}

TEST_F(Judging, PrintLinesInOrder)
{
    give(&rider(), {3, 7, 5, 20000, 13, 10, 5, 3, 1, 1, 2});
    gameJudgeRun(0);
    const char* lines[] = {
        "judge score calculation:\n",      "total unique tricks performed: 3\n", "total unique modifiers performed: 7\n",
        "total areas used: 5\n",           "number of tricks: 13\n",             "number of modifiers: 10\n",
        "number of modified tricks: 5\n",  "number of grinds: 3\n",              "number of stalls: 1\n",
        "number of manuals: 1\n",          "number of falls: 2\n",               "non-random judgeScore is 127\n",
        "  judge 0 awards ",               "  judge 4 awards ",
    };
    size_t at = 0;
    for (const char* l : lines) {
        const size_t found = print.text().find(l, at);
        ASSERT_NE(found, std::string::npos) << l << "\n" << print.text();
        at = found;
    }
}

// The draws the judging takes, from a known state.
std::vector<uint32_t> draws(uint32_t state, int n)
{
    gQmathTables.random = state;
    std::vector<uint32_t> v;
    for (int i = 0; i < n; i++)
        v.push_back(qmathRandom());
    gQmathTables.random = state;
    return v;
}

uint8_t competitor(int m, uint32_t draw)
{
    static const int kBias[kGameCompetitors] = {10, 8, 2, 4, 6, -10, -2, -4, 0, 2};
    const int        v = 165 + kBias[m] + int(double(draw & 0xFF) * 0.3333333432674408);
    return uint8_t(v > 255 ? 255 : v);
}

TEST_F(Judging, JudgesAndCompetitorsDrawInOrder)
{
    give(&rider(), {3, 7, 5, 20000, 13, 10, 5, 3, 1, 1, 2});  // mark 127
    const std::vector<uint32_t> v = draws(0x1234567u, 19);
    gameJudgeRun(0);
    const JudgeRun& run = rider().judgeRuns[0];
    uint32_t        sum = 0;
    for (int j = 0; j < 5; j++) {
        // the first draw of a judge only tests for a mark above 255
        const uint8_t want = uint8_t(((127 + (v[2 * j + 1] & 7)) >> 1) + 128);
        EXPECT_EQ(run.judges[j], want) << j;
        char line[40];
        std::snprintf(line, sizeof line, "  judge %d awards %d\n", j, want);
        EXPECT_TRUE(print.has(line)) << line;
        sum += want;
    }
    EXPECT_EQ(run.average, uint8_t((sum * 13108) >> 16));
    // rider 2 sits in its own slot with the average; the nine others draw in turn
    int k = 10;
    for (int m = 0; m < kGameCompetitors; m++) {
        const uint8_t want = m == 2 ? run.average : competitor(m, v[k++]);
        EXPECT_EQ(gGameJudgeScores[m][0], want) << m;
        EXPECT_EQ(gGameJudgeScores[m][2], want) << m;
    }
    const uint32_t after = gQmathTables.random;
    EXPECT_EQ(after, draws(0x1234567u, 19)[18]) << "19 draws in all";
}

// The mark tops out at 248, so 248 plus a first draw of 7 is not above 255:
// the judge still takes the second draw.
TEST_F(Judging, TheTopMarkStillTakesTheSecondDraw)
{
    give(&rider(), {8, 10, 8, 40000, 20, 24, 8, 5, 2, 2, 0});
    uint32_t seed = 1;
    while (!((draws(seed, 2)[0] & 15) == 15 && (draws(seed, 2)[1] & 7) < 7))
        seed++;
    const std::vector<uint32_t> v = draws(seed, 10);
    gameJudgeRun(0);
    ASSERT_EQ(markOf(print.text()), 248);
    for (int j = 0; j < 5; j++)
        EXPECT_EQ(rider().judgeRuns[0].judges[j], uint8_t(((248 + (v[2 * j + 1] & 7)) >> 1) + 128)) << j;
    EXPECT_LT(rider().judgeRuns[0].judges[0], 255);
}

// A competitor's score stops at 255: 165 + 10 + 81 for competitor 0.
TEST_F(Judging, ACompetitorsScoreStopsAt255)
{
    give(&rider(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // no judges' draws
    uint32_t seed = 1;
    while ((draws(seed, 1)[0] & 0xFF) < 243)
        seed++;
    gameJudgeRun(0);
    EXPECT_EQ(gGameJudgeScores[0][0], 255);
    EXPECT_EQ(gGameJudgeScores[0][2], 255);
}

TEST_F(Judging, ZeroRunGetsZeroJudgesWhileCompetitorsDraw)
{
    give(&rider(), {8, 10, 8, 0, 20, 0, 0, 0, 0, 0, 0});
    const std::vector<uint32_t> v = draws(99u, 9);
    gameJudgeRun(0);
    for (uint8_t j : rider().judgeRuns[0].judges)
        EXPECT_EQ(j, 0);
    EXPECT_EQ(rider().judgeRuns[0].average, 0);
    EXPECT_FALSE(print.has("awards"));
    int k = 0;
    for (int m = 0; m < kGameCompetitors; m++) {
        if (m != 2) {
            EXPECT_EQ(gGameJudgeScores[m][0], competitor(m, v[k++])) << m;
        }
    }
    EXPECT_EQ(gGameJudgeScores[2][0], 0);
}

TEST_F(Judging, RidersTenAndElevenSitInSlotFive)
{
    for (int16_t who : {10, 11}) {
        rider().rider = who;
        give(&rider(), {0, 0, 0, 40000, 0, 0, 0, 0, 0, 0, 0});
        gameJudgeRun(0);
        EXPECT_EQ(gGameJudgeScores[5][0], rider().judgeRuns[0].average) << who;
        EXPECT_EQ(gameJudgeSlot(who), 5);
    }
    EXPECT_EQ(gameJudgeSlot(5), 5);
    EXPECT_EQ(gameJudgeSlot(9), 9);

    // rider 2's own slot now draws too: each of the nine around its own bias
    rider().rider = 10;
    give(&rider(), {0, 0, 0, 40000, 0, 0, 0, 0, 0, 0, 0});  // mark 128: two draws a judge
    const std::vector<uint32_t> v = draws(0x2468ACEu, 19);
    gameJudgeRun(0);
    int k = 10;
    for (int m = 0; m < kGameCompetitors; m++)
        if (m != 5) {
            EXPECT_EQ(gGameJudgeScores[m][0], competitor(m, v[k++])) << m;
        }
}

TEST_F(Judging, SecondRunAveragesAndRanksTiesByNumber)
{
    // a state where two competitors tie on their average over two runs
    bool tied = false;
    for (uint32_t seed = 1; seed < 2000 && !tied; seed++) {
        gGameRunCount = 0;
        gQmathTables.random = seed;
        give(&rider(), {4, 4, 4, 30000, 0, 0, 0, 0, 0, 0, 0});
        gameJudgeRun(0);
        uint8_t first[kGameCompetitors];
        for (int m = 0; m < kGameCompetitors; m++)
            first[m] = gGameJudgeScores[m][0];
        gGameRunCount = 1;
        gameJudgeRun(0);
        for (int m = 0; m < kGameCompetitors; m++)
            ASSERT_EQ(gGameJudgeScores[m][2], (first[m] + gGameJudgeScores[m][1]) / 2) << m;
        for (int i = 0; i + 1 < kGameCompetitors; i++) {
            const uint8_t a = gGameJudgeRanking[i], b = gGameJudgeRanking[i + 1];
            ASSERT_GE(gGameJudgeScores[a][2], gGameJudgeScores[b][2]);
            if (gGameJudgeScores[a][2] == gGameJudgeScores[b][2]) {
                EXPECT_LT(a, b) << "a tie places the lower number first";
                tied = true;
            }
        }
    }
    EXPECT_TRUE(tied);
    std::vector<bool> placed(kGameCompetitors);
    for (uint8_t m : gGameJudgeRanking)
        placed.at(m) = true;
    EXPECT_EQ(std::count(placed.begin(), placed.end(), true), kGameCompetitors);
}

TEST_F(Judging, OnlyJudgedRunsAndTwoOfThem)
{
    for (int32_t level : {0, 5, 12}) {
        gSelLevelSetting = level;
        give(&rider(), {0, 0, 0, 1000, 0, 0, 0, 0, 0, 0, 0});
        gameJudgeRun(0);
        EXPECT_EQ(rider().judgeRuns[0].score, 0u) << level;
    }
    gSelLevelSetting = 6;
    gGameSubMode     = 1;
    gameJudgeRun(0);
    EXPECT_FALSE(print.has("judge score calculation"));
    gGameSubMode  = 0;
    gGameRunCount = 2;
    EXPECT_EXIT(gameJudgeRun(0), ExitedWithCode(3), "");
}

// Unlocks: a profile riding rider 3 on the career of that rider.
class Unlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        comdataInit();
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        gGameMode               = 0;
        gGameSubMode            = 0;
        vslSaveProfiles[0].rider = 3;
        rider().rider           = 3;
    }
    RiderRec&       rider() { return gPlayerRecsGroup[0]; }
    RiderCareerRec& career(int r = 3) { return vslSaveOptions.riders[r]; }
    uint8_t&        medal(int level, int r = 3)
    {
        return reinterpret_cast<uint8_t*>(&career(r))[offsetof(RiderCareerRec, levelMarks) + level - 6];
    }
    // The player placed at place (0-2, 3 out of the medals) on the level.
    void placed(int32_t level, int place)
    {
        gSelLevelSetting = level;
        for (int i = 0; i < kGameCompetitors; i++)
            gGameJudgeRanking[i] = uint8_t(i == place ? 3 : i == 3 ? place : i);
    }
    // Set s of a career level has its four goals complete, the last newly.
    void setDone(int32_t level, int set, bool fresh = true)
    {
        GoalInfo& g = career().goals[level];
        g.set       = uint8_t(set);
        g.done      = 4;
        for (int k = 0; k < 4; k++)
            g.goals[set][3 * k] = kGoalComplete | (fresh && k == 3 ? kGoalUnrewarded : 0);
    }
    // A fresh game of rider 3 set up, then tier t earned on the level (the
    // place that takes the medal of tier t + 1 on a competition level).
    template <typename Setup>
    void earn(Setup setup, int32_t level, int t)
    {
        comdataInit();
        vslSaveProfiles[0].rider = 3;
        rider().unlockFlags      = 0;
        setup();
        placed(level, 2 - t);
        gameUpdateUnlocks(0);
    }
    // Every level of rider 3's career past tier t.
    void allPast(int t)
    {
        for (int v = 0; v < 6; v++)
            if (t < 2)
                career().goals[v].set = uint8_t(t + 1);
            else
                setDone(v, 2, false);
        for (int v = 6; v < 12; v++)
            medal(v) = uint8_t(t + 1);
    }
};

TEST_F(Unlocks, FirstPlaceFromNoMedalGrantsThreeTiers)
{
    placed(6, 0);
    gameUpdateUnlocks(0);
    EXPECT_EQ(medal(6), 3);
    EXPECT_EQ(rider().unlockFlags, 0x3Fu);  // both rewards of tiers 0-2, no group
    EXPECT_EQ(career().levels, 8);          // {4, 7} of tier 2
    EXPECT_TRUE(career().flags & (1u << 8));
    EXPECT_TRUE(gameHasPendingUnlock(0));

    // again first: nothing more
    rider().unlockFlags = 0;
    career().levels     = 1;
    gameUpdateUnlocks(0);
    EXPECT_EQ(rider().unlockFlags, 0u);
    EXPECT_EQ(career().levels, 1);
    EXPECT_FALSE(gameHasPendingUnlock(0));
}

TEST_F(Unlocks, MedalsGrantTheTiersBetween)
{
    struct Case {
        uint8_t  stored;
        int      place;
        uint8_t  medal;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, 2, 1, 0x03}, {1, 1, 2, 0x0C}, {0, 1, 2, 0x0F}, {2, 2, 2, 0x00}, {2, 3, 2, 0x00}, {1, 0, 3, 0x3C},
    };
    for (const Case& c : cases) {
        medal(7)            = c.stored;
        rider().unlockFlags = 0;
        placed(7, c.place);
        gameUpdateUnlocks(0);
        EXPECT_EQ(medal(7), c.medal) << int(c.stored) << " " << c.place;
        EXPECT_EQ(rider().unlockFlags, c.flags) << int(c.stored) << " " << c.place;
    }
}

TEST_F(Unlocks, SlotFiveWinsForRidersTenAndEleven)
{
    vslSaveProfiles[0].rider = 11;
    rider().rider           = 11;
    gSelLevelSetting        = 9;
    for (int i = 0; i < kGameCompetitors; i++)
        gGameJudgeRanking[i] = uint8_t((i + 5) % 10);
    gameUpdateUnlocks(0);
    EXPECT_EQ(medal(9, 11), 3);
}

TEST_F(Unlocks, LevelZeroFirstRewardUnlocksLevelOneAndEndsHints)
{
    gSelLevelSetting       = 0;
    vslSaveProfiles[0].flags = 3;
    setDone(0, 0);
    EXPECT_TRUE(gameHasPendingUnlock(0));
    gameUpdateUnlocks(0);
    EXPECT_EQ(career().levels, 2);
    EXPECT_TRUE(career().flags & (1u << 8));
    EXPECT_EQ(vslSaveProfiles[0].flags, 1) << "the hint flag is off";
    EXPECT_EQ(rider().unlockFlags, 0x03u);

    // the set done but already rewarded: nothing
    rider().unlockFlags = 0;
    setDone(0, 0, false);
    EXPECT_FALSE(gameHasPendingUnlock(0));
    gameUpdateUnlocks(0);
    EXPECT_EQ(rider().unlockFlags, 0u);
    // three of four: nothing
    setDone(0, 0);
    career().goals[0].goals[0][0] = 0;
    EXPECT_FALSE(gameHasPendingUnlock(0));
}

TEST_F(Unlocks, GroupRewardWhenTheGroupsLevelsPassTheTier)
{
    gSelLevelSetting      = 0;
    career().goals[1].set = 2;  // past tier 1
    career().goals[2].set = 1;  // at tier 1, not done
    setDone(0, 1);
    gameUpdateUnlocks(0);
    EXPECT_EQ(rider().unlockFlags, 0x0Cu) << "level 2 has not passed tier 1";
    EXPECT_EQ(career().levels, 1);

    rider().unlockFlags = 0;
    setDone(2, 1, false);
    gameUpdateUnlocks(0);
    EXPECT_EQ(rider().unlockFlags, 0x0Cu | 0x80u);
    EXPECT_EQ(career().levels, 4) << "group 0's {4, 3}";
    EXPECT_FALSE(career().flags & (1u << 2)) << "the group's top-tier bit waits for tier 2";
}

TEST_F(Unlocks, AllLevelsAndAllCareers)
{
    allPast(2);
    medal(11) = 0;
    for (int r = 0; r < 10; r++)
        if (r != 3)
            career(r).flags |= 2;
    placed(11, 0);
    gameUpdateUnlocks(0);
    // tiers 0-2 of level 11, group 3's tier-2 {1, 4}, all levels, all careers
    EXPECT_EQ(rider().unlockFlags, 0x3Fu | (1u << 8) | (1u << 9) | (1u << 10));
    EXPECT_EQ(vslSaveOptions.ridersUnlocked, 12) << "{3, 11}";
    EXPECT_EQ(career().bikes, 5) << "{1, 4}";
    EXPECT_TRUE(career().flags & (1u << 5)) << "group 3 done";
    EXPECT_TRUE(career().flags & (1u << 1)) << "all levels";
    EXPECT_TRUE(vslSaveOptions.flags & 1u) << "rider 3's own reward {10, 0}";

    // one other career unfinished: no all-careers reward
    comdataInit();
    vslSaveProfiles[0].rider = 3;
    rider().unlockFlags     = 0;
    allPast(2);
    medal(11) = 2;
    placed(11, 0);
    gameUpdateUnlocks(0);
    EXPECT_EQ(rider().unlockFlags, 0x30u | (1u << 8) | (1u << 9));
    EXPECT_EQ(vslSaveOptions.ridersUnlocked, 11) << "level 11's {3, 10} alone";
}

// Rider 10 finishing every level gets the all-levels reward alone, even with
// the careers of riders 0-9 all done.
TEST_F(Unlocks, RiderTenHasNoCareersReward)
{
    vslSaveProfiles[0].rider = 10;
    rider().rider            = 10;
    for (int r = 0; r < 10; r++)
        career(r).flags |= 2;
    for (int v = 0; v < 6; v++) {
        GoalInfo& g = career(10).goals[v];
        g.set       = 2;
        for (int k = 0; k < 4; k++)
            g.goals[2][3 * k] = kGoalComplete;
    }
    for (int v = 6; v < 12; v++)
        medal(v, 10) = 3;
    medal(11, 10) = 2;
    gSelLevelSetting = 11;
    for (int i = 0; i < kGameCompetitors; i++)
        gGameJudgeRanking[i] = uint8_t((i + 5) % 10);
    gameUpdateUnlocks(0);
    EXPECT_EQ(rider().unlockFlags, 0x30u | (1u << 8) | (1u << 9));
    EXPECT_EQ(vslSaveOptions.ridersUnlocked, 11) << "level 11's {3, 10}, not the careers' {3, 11}";
    EXPECT_TRUE(gameHasPendingUnlock(0)) << "the last competition level's rewards to announce";
    rider().unlockFlags = 0;
    EXPECT_FALSE(gameHasPendingUnlock(0));
}

TEST_F(Unlocks, RiderElevensFinalReward)
{
    vslSaveProfiles[0].rider = 11;
    rider().rider           = 11;
    for (int v = 0; v < 6; v++) {
        GoalInfo& g = vslSaveOptions.riders[11].goals[v];
        g.set       = 2;
        for (int k = 0; k < 4; k++)
            g.goals[2][3 * k] = kGoalComplete;
    }
    for (int v = 6; v < 11; v++)
        medal(v, 11) = 3;
    gSelLevelSetting = 11;
    for (int i = 0; i < kGameCompetitors; i++)
        gGameJudgeRanking[i] = uint8_t((i + 5) % 10);
    gameUpdateUnlocks(0);
    EXPECT_TRUE(rider().unlockFlags & (1u << 11));
    EXPECT_FALSE(rider().unlockFlags & (1u << 10));
    EXPECT_TRUE(vslSaveOptions.riders[11].flags & 1u) << "all levels {9, 0}: rider 11's own {8, 0}";
    EXPECT_EQ(vslSaveOptions.flags, 0u) << "rider 11's final {9, 1} is its own reward 1: none";
}

// What a granted set of rewards leaves: the career, the save options, the
// profile's flags and the lines the end screen's page lists.
struct Outcome {
    RiderCareerRec           career;
    uint32_t                 options;
    uint8_t                  ridersUnlocked, profileFlags;
    std::vector<std::string> lines;  // glyph and first string of each
};
bool operator==(const Outcome& a, const Outcome& b)
{
    return std::memcmp(&a.career, &b.career, sizeof a.career) == 0 && a.options == b.options &&
           a.ridersUnlocked == b.ridersUnlocked && a.profileFlags == b.profileFlags && a.lines == b.lines;
}
std::string lineOf(const OvlRewardLine& l) { return std::string(l.glyph) + std::to_string(l.string); }

Outcome outcome(const OvlRewardList& list)
{
    Outcome o{vslSaveOptions.riders[vslSaveProfiles[0].rider], vslSaveOptions.flags, vslSaveOptions.ridersUnlocked,
              vslSaveProfiles[0].flags, {}};
    for (int i = 0; i < list.count; i++)
        o.lines.push_back(lineOf(list.lines[i]));
    return o;
}
// The outcome of applying the rewards by hand, after the same set-up.
template <typename Setup>
Outcome byHand(Setup setup, std::initializer_list<GameReward> rewards)
{
    comdataInit();
    vslSaveProfiles[0].rider = 3;
    setup();
    OvlRewardList list{};
    int32_t       y = 0;
    for (GameReward r : rewards) {
        gameCompleteGoal(0, r);
        y = ovlAddGoalLine(0, r, &list, y, 0);
    }
    return outcome(list);
}

// Every level's three tiers, each earned alone: the level's two rewards of
// the tier, and no group's.
TEST_F(Unlocks, EachLevelsTiersGrantTheirOwnRewards)
{
    const GameReward kWant[12][3][2] = {
        {{{4, 1}, {0, 0}}, {{5, 0}, {0, 0}}, {{6, 0}, {0, 0}}},  {{{4, 2}, {0, 0}}, {{5, 1}, {0, 0}}, {{6, 1}, {0, 0}}},
        {{{2, 1}, {0, 0}}, {{1, 1}, {0, 0}}, {{6, 2}, {0, 0}}},  {{{5, 2}, {0, 0}}, {{4, 4}, {0, 0}}, {{6, 3}, {0, 0}}},
        {{{5, 3}, {0, 0}}, {{4, 5}, {0, 0}}, {{6, 4}, {0, 0}}},  {{{2, 2}, {0, 0}}, {{1, 2}, {4, 6}}, {{6, 5}, {0, 0}}},
        {{{5, 4}, {0, 0}}, {{6, 6}, {0, 0}}, {{4, 7}, {0, 0}}},  {{{5, 5}, {0, 0}}, {{6, 7}, {0, 0}}, {{4, 8}, {0, 0}}},
        {{{2, 3}, {0, 0}}, {{6, 8}, {0, 0}}, {{4, 9}, {0, 0}}},  {{{2, 4}, {0, 0}}, {{6, 9}, {0, 0}}, {{4, 10}, {0, 0}}},
        {{{5, 6}, {0, 0}}, {{6, 10}, {0, 0}}, {{4, 11}, {0, 0}}}, {{{5, 7}, {0, 0}}, {{6, 11}, {0, 0}}, {{3, 10}, {0, 0}}},
    };
    gCurrentPlayer = 0;
    for (int v = 0; v < 12; v++)
        for (int t = 0; t < 3; t++) {
            // tier t alone: set t done, or the medal of tier t + 1 over the one below
            auto setup = [&] {
                if (v < 6)
                    setDone(v, t);
                else
                    medal(v) = uint8_t(t);
            };
            const Outcome want = byHand(setup, {kWant[v][t][0], kWant[v][t][1]});
            earn(setup, v, t);
            ASSERT_EQ(rider().unlockFlags, 3u << (2 * t)) << v << " " << t;
            if (v >= 6)
                medal(v) = uint8_t(t);  // as the set-up left it, to compare the rest
            ovlScreen16Refresh(0);
            EXPECT_TRUE(outcome(gOvlRewardPage) == want) << "level " << v << " tier " << t;
        }
}

// A group's reward of a tier once its three levels have passed it, as the
// end screen's second page lists it.
TEST_F(Unlocks, EachGroupsTierReward)
{
    const GameReward kWant[4][3] = {
        {{0, 0}, {4, 3}, {7, 0}}, {{0, 0}, {0, 0}, {7, 1}}, {{0, 0}, {0, 0}, {1, 3}}, {{0, 0}, {0, 0}, {1, 4}}};
    gCurrentPlayer = 0;
    for (int g = 0; g < 4; g++)
        for (int t = 0; t < 3; t++) {
            const int v     = 3 * g + 2;  // the level played; the other two have passed the tier
            auto      setup = [&] {
                for (int w = 3 * g; w < 3 * g + 3; w++)
                    if (w < 6)
                        setDone(w, t, w == v);
                    else
                        medal(w) = uint8_t(w == v ? t : t + 1);
            };
            const Outcome want = byHand(setup, {kWant[g][t]});
            earn(setup, v, t);
            EXPECT_EQ(rider().unlockFlags >> 6, kWant[g][t].code ? 1u << t : 0u) << g << " " << t;
            ovlScreen16Refresh(1);
            EXPECT_EQ(outcome(gOvlRewardPage).lines, want.lines) << "group " << g << " tier " << t;

            // the group's first level short of the tier: no group reward
            earn(
                [&] {
                    setup();
                    if (g < 2)
                        career().goals[3 * g].goals[t][0] = 0;
                    else
                        medal(3 * g) = uint8_t(t);
                },
                v, t);
            EXPECT_EQ(rider().unlockFlags >> 6, 0u) << g << " " << t;
        }
}

// A code 9 stands for the player's rider's own reward.
TEST_F(Unlocks, EachRidersOwnReward)
{
    const GameReward kWant[12] = {{8, 0},  {8, 0},  {10, 3}, {10, 0}, {10, 4}, {10, 5},
                                  {10, 7}, {10, 1}, {10, 2}, {10, 6}, {6, 12}, {8, 0}};
    gCurrentPlayer = 0;
    for (int r = 0; r < 12; r++) {
        auto           setup = [&] { vslSaveProfiles[0].rider = uint8_t(r); };
        const Outcome  want  = byHand(setup, {kWant[r]});
        const Outcome  none  = byHand(setup, {GameReward{9, 1}});
        const Outcome  got   = byHand(setup, {GameReward{9, 0}});
        EXPECT_TRUE(got == want) << "rider " << r;
        EXPECT_TRUE(none == byHand(setup, {})) << "rider " << r << "'s second reward is none";
    }
}

TEST_F(Unlocks, RewardCodes)
{
    struct Case {
        GameReward reward;
        uint8_t    bikes, looks, levels, riders;
        uint32_t   word, options;
    };
    const Case cases[] = {
        {{1, 2}, 3, 1, 1, 10, 1u << 6, 0},  {{1, 0}, 1, 1, 1, 10, 1u << 6, 0}, {{2, 3}, 1, 4, 1, 10, 1u << 7, 0},
        {{3, 11}, 1, 1, 1, 12, 0, 0},       {{3, 5}, 1, 1, 1, 10, 0, 0},       {{4, 5}, 1, 1, 6, 10, 1u << 8, 0},
        {{5, 1}, 1, 1, 1, 10, 0, 0},        {{7, 1}, 1, 1, 1, 10, 0, 0},       {{8, 0}, 1, 1, 1, 10, 1u, 0},
        {{9, 0}, 1, 1, 1, 10, 0, 1u << 0},  {{9, 1}, 1, 1, 1, 10, 0, 0},       {{10, 6}, 1, 1, 1, 10, 0, 1u << 6},
        {{0, 9}, 1, 1, 1, 10, 0, 0},
    };
    for (const Case& c : cases) {
        comdataInit();
        vslSaveProfiles[0].rider = 3;
        const uint32_t options  = vslSaveOptions.flags;
        gameCompleteGoal(0, c.reward);
        const int code = c.reward.code, arg = c.reward.arg;
        EXPECT_EQ(career().bikes, c.bikes) << code << "," << arg;
        EXPECT_EQ(career().looks, c.looks) << code << "," << arg;
        EXPECT_EQ(career().levels, c.levels) << code << "," << arg;
        EXPECT_EQ(vslSaveOptions.ridersUnlocked, c.riders) << code << "," << arg;
        EXPECT_EQ(career().flags, c.word) << code << "," << arg;
        EXPECT_EQ(vslSaveOptions.flags ^ options, c.options) << code << "," << arg;
    }
    EXPECT_EXIT(gameCompleteGoal(0, {3, 12}), ExitedWithCode(3), "goal completion error - char");
    EXPECT_EXIT(gameCompleteGoal(0, {4, 12}), ExitedWithCode(3), "goal completion error - level");
}

TEST_F(Unlocks, NothingOutsideTheSinglePlayerGoalGame)
{
    placed(6, 0);
    gGameSubMode = 1;
    gameUpdateUnlocks(0);
    EXPECT_EQ(medal(6), 0);
    rider().unlockFlags = 1;
    EXPECT_FALSE(gameHasPendingUnlock(0));
    gGameSubMode = 0;
    gGameMode    = 2;
    EXPECT_FALSE(gameHasPendingUnlock(0));

    // a level past the twelve is neither a competition nor a career
    gGameMode = 0;
    placed(12, 0);
    const RiderCareerRec before = career();
    rider().unlockFlags         = 0;
    gameUpdateUnlocks(0);
    EXPECT_EQ(rider().unlockFlags, 0u);
    EXPECT_EQ(std::memcmp(&before, &career(), sizeof before), 0);
    rider().unlockFlags = 1;
    EXPECT_FALSE(gameHasPendingUnlock(0));
}

TEST_F(Unlocks, SaveFileKeepsTheCareerBitsAndCounts)
{
    TwEngineInit(nullptr, 0);
    startEngineFiles();
    qmemStaticInit(0x10000);
    TempDir  game;
    CwdGuard cwd;
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    game.mkdir("save");

    placed(6, 0);
    gameUpdateUnlocks(0);
    gSelLevelSetting = 0;
    setDone(0, 0);
    gameUpdateUnlocks(0);
    gameCompleteGoal(0, {10, 4});
    gameCompleteGoal(0, {3, 11});
    const RiderCareerRec kept    = career();
    const uint32_t       options = vslSaveOptions.flags;
    ASSERT_EQ(saveFileWrite(), kSaveFileOk);

    comdataInit();
    ASSERT_EQ(saveFileRead(), kSaveFileOk);
    EXPECT_EQ(std::memcmp(&career(), &kept, sizeof kept), 0);
    EXPECT_EQ(medal(6), 3);
    EXPECT_EQ(career().levels, 8);
    EXPECT_EQ(career().flags & 0x1FFu, 1u << 8);
    EXPECT_EQ(vslSaveOptions.flags, options);
    EXPECT_EQ(vslSaveOptions.ridersUnlocked, 12);
    EXPECT_EQ(career().goals[0].goals[0][9], kGoalComplete | kGoalUnrewarded);
}
}  // namespace
