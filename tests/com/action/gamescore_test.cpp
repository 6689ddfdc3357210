#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/rider.h"
#include "com/action/overlay.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/vslsound.h"

namespace {
constexpr uint8_t kNo = 255;

struct HudSet {
    int32_t element;
    uint8_t data[12];
};
std::vector<HudSet> gSets;
uint16_t            gStatusTicks;  // what the status element's Get reports
struct Sound {
    int     event;
    int32_t a, b;
};
std::vector<Sound> gSounds;

void hudSet(int32_t element, const void* data)
{
    HudSet s{element, {}};
    std::memcpy(s.data, data, element == 5 ? 12 : element == 12 ? 8 : 4);
    gSets.push_back(s);
}
void hudGet(int32_t element, void* data)
{
    if (element == 12)
        std::memcpy(static_cast<uint8_t*>(data) + 2, &gStatusTicks, 2);
}
int sound(int event, intptr_t a, int32_t b, int32_t, int32_t)
{
    gSounds.push_back({event, int32_t(a), b});
    return 0;
}

// The status messages shown, in order.
std::vector<uint8_t> statusShown()
{
    std::vector<uint8_t> out;
    for (const HudSet& s : gSets)
        if (s.element == 12)
            out.push_back(s.data[0]);
    return out;
}

// The last gauge (HUD element 5) set this tick: value and kind; kind -1 when none.
std::pair<float, int> lastGauge()
{
    for (auto it = gSets.rbegin(); it != gSets.rend(); ++it)
        if (it->element == 5) {
            float    v;
            uint16_t kind;
            std::memcpy(&v, it->data, 4);
            std::memcpy(&kind, it->data + 10, 2);
            return {v, kind};
        }
    return {0.0f, -1};
}

class Score : public ::testing::Test {
protected:
    void SetUp() override
    {
        gGameHudSet = hudSet;
        gGameHudGet = hudGet;
        gGameSound  = sound;
        gActionMode = 0;
        gSets.clear();
        gSounds.clear();
        gStatusTicks = 0;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        std::memset(gGameRecords, 0, sizeof gGameRecords);
        comdataInit();
        gGameMode = gGameSubMode = gGameOptions = 0;
        gCurrentPlayer   = 0;
        gSelLevelSetting = 7;
        gGameWorldMin    = {-1000, -100, -1000};
        gGameWorldMax    = {1000, 100, 1000};
        gGameAreaCell[0] = gGameAreaCell[1] = 500;
        r                = &gPlayerRecsGroup[0];
        r->flags         = kRiderFlagActive;
        r->trickKind     = kNo;
        r->limbTrick     = -1;
    }
    void TearDown() override
    {
        gGameHudSet = ovlSetElementA;
        gGameHudGet = ovlSetElementB;
        gGameSound  = vslSoundPlayAt;
    }

    ComboEntry& entry(int i, uint8_t trick, uint8_t modifier = kNo)
    {
        ComboEntry& e = r->comboEntries[i];
        e             = ComboEntry{};
        e.trick       = trick;
        e.modifier    = modifier;
        if (r->comboCount <= i)
            r->comboCount = uint8_t(i + 1);
        return e;
    }
    void setRepeat(uint8_t trick, uint8_t modifier, uint8_t counter)
    {
        const int k                  = modifier == kNo ? 0 : modifier + 1;
        const int row                = trick == kNo ? 0 : trick + 1;
        r->trickRepeats[row][k / 4] = uint8_t(counter << (2 * (k % 4)));
    }
    void level0(uint8_t mode, uint8_t sub = 0)
    {
        r->stateLevels[0] = mode;
        r->stateLevels[1] = sub;
    }
    RiderRec* r = nullptr;
};

TEST_F(Score, OneEntryByHand)
{
    struct Case {
        const char* what;
        uint8_t     trick, modifier, repeats, halfTurns, flags, repeatCounter;
        uint16_t    hold;
        uint32_t    expect;
    } cases[] = {
        {"air trick", 0, kNo, 0, 0, 0, 0, 0, 1000},
        {"decay 0.75", 0, kNo, 0, 0, 0, 1, 0, 750},
        {"decay 0.5", 0, kNo, 0, 0, 0, 2, 0, 500},
        {"decay 0.25", 0, kNo, 0, 0, 0, 3, 0, 250},
        {"decay by the trick-and-modifier pair", 0, 3, 0, 0, 0, 1, 0, 1237},  // (1000+500) x 1.1f = 1650; x 0.75
        {"modified trick", 0, 0, 0, 0, 0, 0, 0, 1925},                        // 1750 x 1.1f
        {"modifier alone, no multiplier", kNo, 0, 0, 0, 0, 0, 0, 750},
        {"repeat factor", 36, kNo, 3, 0, 0, 0, 0, 1500},                      // 500 x 3
        {"spin", 0, kNo, 0, 2, 0, 0, 0, 1450},                                // 1000 x 1.25 + 200
        {"eight half turns", 9, kNo, 0, 8, 0, 0, 0, 47500},                   // 4000 x 10 + 7500
        {"alley-oop", 0, kNo, 0, 2, 2, 0, 0, 1740},                           // 1450 x 1.2f
        {"half-cab, 1.3f widened", 0, kNo, 0, 2, 4, 0, 0, 1884},              // 1450 x 1.29999995
        {"hold ticks, larger per-tick of the two", 27, 1, 0, 0, 0, 0, 10, 1290},  // (400+500) x 1.1f + 30 x 10
        {"modifier per-tick 0 leaves the trick's", 0, 0, 0, 0, 0, 0, 4, 2025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(r->trickRepeats, 0, sizeof r->trickRepeats);
        r->comboCount = 0;
        ComboEntry& e = entry(0, c.trick, c.modifier);
        e.repeats     = c.repeats;
        e.halfTurns   = c.halfTurns;
        e.flags       = c.flags;
        e.holdTicks   = c.hold;
        setRepeat(c.trick, c.modifier, c.repeatCounter);
        EXPECT_EQ(gameScoreCombo(r), c.expect);
        EXPECT_EQ(r->comboScore, c.expect);
        EXPECT_EQ(e.score, c.expect);
    }
}

// Every row of the point tables, read back through a one-entry combo.
TEST_F(Score, PointTablesByTrickAndModifier)
{
    struct Row {
        int      first, last;
        uint16_t base, perTick;
    };
    const Row tricks[] = {
        {0, 2, 1000, 25},   {3, 3, 1500, 25},   {4, 5, 1000, 25},   {6, 6, 1500, 25},   {7, 7, 1000, 25},
        {8, 8, 2000, 25},   {9, 9, 4000, 25},   {10, 10, 1750, 25}, {11, 11, 3000, 25}, {12, 18, 1750, 25},
        {19, 19, 2000, 25}, {20, 20, 1750, 25}, {21, 22, 1250, 25}, {23, 23, 1750, 25}, {24, 26, 1250, 25},
        {27, 35, 400, 30},  {36, 45, 500, 50},
    };
    const Row modifiers[] = {
        {0, 0, 750, 0},    {1, 3, 500, 25},   {4, 5, 750, 25},   {6, 8, 500, 25},   {9, 11, 750, 25},
        {12, 12, 500, 25}, {13, 22, 750, 25}, {23, 26, 750, 0},  {27, 30, 750, 25}, {31, 31, 750, 0},
        {32, 35, 750, 25}, {36, 37, 750, 0},
    };
    struct Factor {
        int   first, last;
        float value;
    };
    const Factor multipliers[] = {
        {0, 3, 1.1f}, {4, 5, 1.2f}, {6, 8, 1.1f}, {9, 11, 1.2f}, {12, 12, 1.1f}, {13, 13, 1.0f}, {14, 37, 1.2f},
    };
    const auto score = [&](uint8_t trick, uint8_t modifier, uint16_t hold) {
        r->comboCount = 0;
        entry(0, trick, modifier).holdTicks = hold;
        return gameScoreCombo(r);
    };
    int seen = 0;
    for (const Row& row : tricks)
        for (int t = row.first; t <= row.last; t++, seen++) {
            EXPECT_EQ(score(uint8_t(t), kNo, 0), row.base) << "trick " << t;
            EXPECT_EQ(score(uint8_t(t), kNo, 3), row.base + 3u * row.perTick) << "trick " << t;
        }
    EXPECT_EQ(seen, 46);
    seen = 0;
    for (const Row& row : modifiers)
        for (int m = row.first; m <= row.last; m++, seen++) {
            EXPECT_EQ(score(kNo, uint8_t(m), 0), row.base) << "modifier " << m;
            EXPECT_EQ(score(kNo, uint8_t(m), 3), row.base + 3u * row.perTick) << "modifier " << m;
            // on a stall (500, and 50 a tick, more than any modifier's) the
            // modifier's multiplier applies to both bases
            float f = 0;
            for (const Factor& x : multipliers)
                if (m >= x.first && m <= x.last)
                    f = x.value;
            EXPECT_EQ(score(36, uint8_t(m), 2), uint32_t(double(500 + row.base) * double(f)) + 100u) << "modifier " << m;
        }
    EXPECT_EQ(seen, 38);
}

// Spin bonus and factor by half turns, the repeat-count factor by the rider's
// repeat count, both past their last rows.
TEST_F(Score, SpinAndRepeatCountTables)
{
    const uint32_t bySpin[] = {1000, 1200, 1450, 2000, 3000, 5000, 8500, 12000, 17500, 17500};  // trick 0: 1000
    for (uint8_t half = 0; half < 10; half++) {
        r->comboCount                 = 0;
        entry(0, 0).halfTurns         = half;
        EXPECT_EQ(gameScoreCombo(r), bySpin[half]) << int(half) << " half turns";
    }
    const uint32_t byRepeat[] = {1000, 1000, 2000, 3000, 4000, 5000, 5000, 5000, 5000, 5000};
    for (uint8_t n = 0; n < 10; n++) {
        r->comboCount         = 0;
        entry(0, 0).repeats   = n;
        EXPECT_EQ(gameScoreCombo(r), byRepeat[n]) << "repeat count " << int(n);
    }
}

// The combo multiplier for one to seven counted tricks, and between rows.
TEST_F(Score, ComboMultiplierByCountedTricks)
{
    const double whole[] = {1.0, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75};
    for (int n = 1; n <= 7; n++) {
        r->comboCount = 0;
        for (int i = 0; i < n; i++)
            entry(i, uint8_t(i % 2));  // tricks 0 and 1 by turns, 1000 each
        EXPECT_EQ(gameScoreCombo(r), uint32_t(1000 * n * whole[n - 1])) << n << " tricks";
    }
    // a grind after k air tricks: k + 0.25 counted
    for (int k = 1; k <= 6; k++) {
        r->comboCount = 0;
        for (int i = 0; i < k; i++)
            entry(i, uint8_t(i % 2));
        entry(k, 27);
        const double g = whole[k - 1] + (whole[k] - whole[k - 1]) * 0.25;
        EXPECT_EQ(gameScoreCombo(r), uint32_t((1000 * k + 400) * float(g))) << k << " tricks and a grind";
    }
    // a lone grind counts a quarter, and the multiplier never drops below one
    r->comboCount = 0;
    entry(0, 27);
    EXPECT_EQ(gameScoreCombo(r), 400u);
    // a lip trick counts a quarter, a manual one
    r->comboCount = 0;
    entry(0, 42);
    entry(1, 0);
    EXPECT_EQ(gameScoreCombo(r), uint32_t(1500 * 1.125));
    entry(0, 43);
    EXPECT_EQ(gameScoreCombo(r), uint32_t(1500 * 1.5));
    entry(0, 26);
    EXPECT_EQ(gameScoreCombo(r), uint32_t(2250 * 1.5));
}

TEST_F(Score, ATrickBankedAgainAndAgainDecaysToAQuarterAndStaysThere)
{
    // trick 0 with no modifier: counter 0 of its row, beside modifier 0's
    gGameMode = 1;
    std::vector<uint32_t> scores, counters;
    for (int run = 0; run < 5; run++) {
        r->comboCount = 0;
        entry(0, 0);
        scores.push_back(gameScoreCombo(r));
        gameEndCombo(0, 1);
        counters.push_back(r->trickRepeats[1][0] & 3);
        EXPECT_EQ(r->trickRepeats[1][0] >> 2, 0) << "the neighbour's counter untouched, run " << run;
    }
    EXPECT_EQ(scores, (std::vector<uint32_t>{1000, 750, 500, 250, 250}));
    EXPECT_EQ(counters, (std::vector<uint32_t>{1, 2, 3, 3, 3}));
}

// Each trick-and-modifier pair decays alone, its 2-bit counter at bits
// 2(k mod 4) of byte k / 4 of the trick's row, k the modifier's slot.
TEST_F(Score, EachPairDecaysAlone)
{
    gGameMode = 1;
    const uint8_t mods[] = {kNo, 0, 1, 2, 3, 37};
    for (uint8_t m : mods) {
        for (int i = 0; i < 2; i++) {
            r->comboCount = 0;
            entry(0, 5, m);
            gameEndCombo(0, 1);
        }
    }
    for (uint8_t m : mods) {
        r->comboCount = 0;
        entry(0, 5, m);
        const uint32_t twice = gameScoreCombo(r);
        entry(0, 4, m);
        const uint32_t fresh = gameScoreCombo(r);
        EXPECT_EQ(twice, fresh / 2) << "modifier " << int(m);
        const int k = m == kNo ? 0 : m + 1;
        EXPECT_EQ((r->trickRepeats[6][k / 4] >> (2 * (k % 4))) & 3, 2) << "modifier " << int(m);
    }
    EXPECT_EQ(r->trickRepeats[6][0], 0xAA) << "slots 0-3";
    EXPECT_EQ(r->trickRepeats[6][1], 0x02) << "slot 4";
    EXPECT_EQ(r->trickRepeats[6][9], 0x20) << "slot 38";
    // each counter stops at 3, into no neighbour
    for (int i = 0; i < 3; i++)
        for (uint8_t m : mods) {
            r->comboCount = 0;
            entry(0, 5, m);
            gameEndCombo(0, 1);
        }
    EXPECT_EQ(r->trickRepeats[6][0], 0xFF);
    EXPECT_EQ(r->trickRepeats[6][1], 0x03);
    EXPECT_EQ(r->trickRepeats[6][9], 0x30);
    EXPECT_EQ(r->trickRepeats[6][2], 0);
}

TEST_F(Score, CountedTricksSetTheMultiplier)
{
    // two air tricks and two grinds: 2.5 counted, 1.5 + (1.75 - 1.5) x 0.5
    entry(0, 0);
    entry(1, 1);
    entry(2, 27);
    entry(3, 28);
    EXPECT_EQ(gameScoreCombo(r), uint32_t(2800 * 1.625));

    // the same trick and modifier twice count once
    r->comboCount = 0;
    entry(0, 0);
    entry(1, 0);
    EXPECT_EQ(gameScoreCombo(r), 2000u);
    entry(1, 0, 4);  // another modifier: 1000 + 1750 x 1.2f = 3100, x 1.5
    EXPECT_EQ(gameScoreCombo(r), 4650u);

    // a modifier alone counts when it differs from the one before
    r->comboCount = 0;
    entry(0, kNo, 1);
    entry(1, kNo, 1);
    entry(2, kNo, 2);
    EXPECT_EQ(gameScoreCombo(r), uint32_t(1500 * 1.5));

    // seven counted tricks give 2.75
    r->comboCount = 0;
    for (int i = 0; i < 7; i++)
        entry(i, uint8_t(i));
    EXPECT_EQ(gameScoreCombo(r), uint32_t((1000 * 3 + 1500 + 1000 * 2 + 1500) * 2.75));
}

TEST_F(Score, LargeEntriesAreSummedWhole)
{
    // 500 + 50 x 65535 in one entry: stored in 16 bits, counted in full
    ComboEntry& e = entry(0, 36);
    e.holdTicks   = 65535;
    EXPECT_EQ(gameScoreCombo(r), 3277250u);
    EXPECT_EQ(e.score, uint16_t(3277250 & 0xFFFF));

    // seven stalls, a quarter each: 1.75 counted, g = 1 + 0.5 x 0.75; the sum is
    // past 2^24, where a single-precision product would give other bits
    for (int i = 0; i < 7; i++)
        entry(i, uint8_t(36 + i % 6)).holdTicks = 65535;
    EXPECT_EQ(gameScoreCombo(r), 31543531u);  // trunc(22,940,750 x 1.375)
}

TEST_F(Score, ModesWithoutTrickScoresStillSumLengths)
{
    for (uint8_t mode : {0, 1, 2, 4, 11}) {
        gGameMode     = mode;
        r->comboCount = 0;
        entry(0, 0);
        EXPECT_EQ(gameScoreCombo(r), 1000u) << "scored in mode " << int(mode);
    }
    for (uint8_t mode : {3, 5, 6, 10}) {
        SCOPED_TRACE(int(mode));
        gGameMode     = mode;
        r->comboCount = 0;
        entry(0, 0);
        entry(1, 27).length = 120.5f;
        gSets.clear();
        EXPECT_EQ(gameScoreCombo(r), 0u);
        ASSERT_FALSE(gSets.empty());
        float v;
        std::memcpy(&v, gSets.back().data, 4);
        EXPECT_EQ(gSets.back().element, 5);
        EXPECT_EQ(v, 120.5f);
        EXPECT_EQ(gSets.back().data[10], kGameRecGrind);
        entry(2, 44).length = 7.5f;
        entry(3, 45).length = 2.0f;
        gameScoreCombo(r);
        std::memcpy(&v, gSets.back().data, 4);
        EXPECT_EQ(v, 9.5f);
        EXPECT_EQ(gSets.back().data[10], kGameRecManual);
    }
}

// The length gauge follows the newest entry alone, from the first entry on.
TEST_F(Score, LengthGaugeForTheNewestEntry)
{
    struct Case {
        std::vector<std::pair<uint8_t, float>> entries;
        std::pair<float, int>                 gauge;
    } cases[] = {
        {{{27, 5.5f}}, {5.5f, kGameRecGrind}},
        {{{44, 3.25f}}, {3.25f, kGameRecManual}},
        {{{35, 1.0f}, {0, 0.0f}, {27, 2.0f}}, {3.0f, kGameRecGrind}},
        {{{45, 1.5f}, {44, 1.0f}}, {2.5f, kGameRecManual}},
        {{{27, 5.5f}, {0, 0.0f}}, {0.0f, -1}},
        {{{36, 5.5f}}, {0.0f, -1}},
    };
    for (const Case& c : cases) {
        r->comboCount = 0;
        for (size_t i = 0; i < c.entries.size(); i++)
            entry(int(i), c.entries[i].first).length = c.entries[i].second;
        gSets.clear();
        gameScoreCombo(r);
        EXPECT_EQ(lastGauge(), c.gauge) << c.entries.size() << " entries, newest " << int(c.entries.back().first);
    }
}

// Every key against the rules and the stored table's lookup.
TEST_F(Score, RecordKeys)
{
    const auto expected = [](uint32_t mode, uint32_t sub, uint32_t type, uint32_t index) -> int {
        if (mode > 11 || type > 9)
            return -1;
        if (type >= 2)
            return int(14 + type);
        const bool run = type == 1;
        switch (mode) {
        case 0: return int(index);
        case 1: return int(3 + sub);
        case 2: return run ? 7 : -1;
        case 3: return run ? 8 : -1;
        case 4: return run ? 9 : 10;
        case 5: return run ? 11 : -1;
        case 6: return 20;
        case 7: return 19;
        case 8: return 18;
        case 9: return 21;
        case 10: return 22;
        default: return int(12 + sub);
        }
    };
    for (uint32_t mode = 0; mode < 14; mode++)
        for (uint32_t sub = 0; sub < 4; sub++)
            for (uint32_t type = 0; type < 64; type++)
                for (uint32_t slot = 0; slot < 4; slot++)
                    for (uint32_t index = 0; index < 3; index++) {
                        const RecordKey key = gameRecordKey(mode, sub, type, slot, index);
                        const int       r   = expected(mode, sub, type, index);
                        ScoreRecord*    rec = gameGetRecord(key);
                        if (r < 0) {
                            EXPECT_EQ(rec, nullptr) << mode << " " << sub << " " << type;
                            continue;
                        }
                        ASSERT_EQ(rec, &gGameRecords[slot][r]) << mode << " " << sub << " " << type;
                        EXPECT_EQ(comdataGetLevelRecord(key), &vslSaveRecords.levels[gSelLevelSetting][r]);
                    }
    EXPECT_EQ(gameGetRecord(gameRecordKey(0, 0, 1, 4, 0)), nullptr);  // no slot 4
    EXPECT_EQ(gameGetRecord(gameRecordKey(0, 0, 1, 8, 0)), nullptr);
    EXPECT_EQ(gameGetRecord(gameRecordKey(0, 0, 1, 0, 24)), nullptr);
    EXPECT_EQ(gameGetRecord(gameRecordKey(0, 0, 1, 0, 0x800)), nullptr);
}

TEST_F(Score, BestsAnnounced)
{
    gGameMode = 1;
    ScoreRecord* stored = gameGetRecord(gameRecordKey(1, 0, kGameRecRun, kGameSlotStored, 0));
    stored->value       = 100;
    gameSubmitScore(0, kGameRecRun, 200, 13, 1);
    gameSubmitScore(0, kGameRecRun, 300, 13, 1);
    EXPECT_EQ(statusShown(), std::vector<uint8_t>{13});
    EXPECT_EQ(stored->value, 300u);
    EXPECT_EQ(stored->flags, kScoreImproved | kScoreAnnounced);
    for (uint8_t slot = 1; slot <= 3; slot++)
        EXPECT_EQ(gGameRecords[slot][3].value, 300u);

    // without the once flag every growth shows while the element is idle
    gSets.clear();
    gameSubmitScore(0, kGameRecJump, 500, 21, 0);
    gameSubmitScore(0, kGameRecJump, 600, 21, 0);
    gStatusTicks = 40;
    gameSubmitScore(0, kGameRecJump, 700, 21, 0);
    EXPECT_EQ(statusShown(), (std::vector<uint8_t>{21, 21}));
    EXPECT_EQ(gameGetRecord(gameRecordKey(1, 0, kGameRecJump, 0, 0))->value, 700u);
    std::vector<std::pair<int32_t, int32_t>> announced;
    for (const Sound& s : gSounds)
        if (s.event == 5009)
            announced.push_back({s.a, s.b});
    EXPECT_EQ(announced, (std::vector<std::pair<int32_t, int32_t>>{{13, 200}, {21, 500}, {21, 600}}));
}

// A record takes only a larger value: an equal one neither announces nor
// marks it improved, in the stored best or in the game's, round's and run's.
TEST_F(Score, AnEqualValueIsNoBetter)
{
    gGameMode = 1;
    for (uint8_t slot = 0; slot <= 3; slot++)
        gGameRecords[slot][16] = {800, 1, 0, {}};
    gameSubmitScore(0, kGameRecCombo, 800, 15, 0);
    EXPECT_TRUE(statusShown().empty());
    for (uint8_t slot = 0; slot <= 3; slot++) {
        EXPECT_EQ(gGameRecords[slot][16].flags, 0) << int(slot);
        EXPECT_EQ(gGameRecords[slot][16].player, 1) << int(slot);
    }
    gameSubmitScore(0, kGameRecCombo, 801, 15, 0);
    EXPECT_EQ(statusShown(), std::vector<uint8_t>{15});
    for (uint8_t slot = 0; slot <= 3; slot++)
        EXPECT_EQ(gGameRecords[slot][16].player, 0) << int(slot);
}

TEST_F(Score, FreeRideAndTheSpecialBikeLeaveStoredBests)
{
    gGameSubMode = 2;
    gameSubmitScore(0, kGameRecCombo, 900, 15, 0);
    EXPECT_EQ(gGameRecords[kGameSlotStored][16].value, 0u);
    for (int slot = 1; slot <= 3; slot++)
        EXPECT_EQ(gGameRecords[slot][16].value, 900u);

    gGameSubMode          = 1;
    gQrollerSlots[0].bike = 3;  // the last of the ordinary bikes
    gameSubmitScore(0, kGameRecCombo, 920, 15, 0);
    EXPECT_EQ(gGameRecords[kGameSlotStored][16].value, 920u);
    gQrollerSlots[0].bike    = 4;
    gameSubmitScore(0, kGameRecCombo, 950, 15, 0);
    gQrollerSlots[0].bike = 0;
    EXPECT_EQ(gGameRecords[kGameSlotStored][16].value, 920u);
    EXPECT_EQ(gGameRecords[kGameSlotRun][16].value, 950u);
    EXPECT_EQ(statusShown(), std::vector<uint8_t>{15}) << "only the ordinary bike's best";
}

// Every score goal of the career levels completes on a value over its
// threshold (16 bits, signed for the measures from the height on), only in
// the career game and only for its own record type.
TEST_F(Score, ScoreGoalsCompleteOverTheirThreshold)
{
    int seen = 0;
    for (int level = 0; level < 6; level++)
        for (int set = 0; set < 3; set++)
            for (int g = 0; g < 4; g++)
                for (int k = 0; k < gGameGoals[1008 * level + 336 * set + 84 * g] && k < 4; k++) {
                    const GameCondition c = gameCondition(level, set, g, k);
                    if (c.type != 20)
                        continue;
                    seen++;
                    SCOPED_TRACE(testing::Message() << level << " " << set << " " << g << " " << k << " type " << c.a);
                    gSelLevelSetting                         = level;
                    comdataGetGoalInfo(0, level)->set        = uint8_t(set);
                    const int64_t  threshold                 = c.a <= 3 ? int64_t(c.c) : int64_t(int16_t(c.c));
                    const uint32_t at                        = uint32_t(threshold);
                    const auto offer = [&](uint8_t mode, uint8_t sub, uint32_t type, uint32_t value) {
                        gGameMode    = mode;
                        gGameSubMode = sub;
                        gameSetGoalStatus(0, g, k, 0);
                        gameSubmitScore(0, type, value, 13, 0);
                        return gameGoalStatus(0, g, k);
                    };
                    EXPECT_EQ(offer(0, 0, c.a, at), 0);
                    EXPECT_EQ(offer(0, 0, c.a, at + 1), 4);
                    EXPECT_EQ(offer(0, 0, (c.a + 1) % 10, at + 1), 0);
                    EXPECT_EQ(offer(0, 1, c.a, at + 1), 0);
                    EXPECT_EQ(offer(1, 0, c.a, at + 1), 0);
                    gameSetGoalStatus(0, g, k, 5);
                    gGameMode = gGameSubMode = 0;
                    gameSubmitScore(0, c.a, at + 1, 13, 0);
                    EXPECT_EQ(gameGoalStatus(0, g, k), 5) << "a goal past met is left";
                    gameSetGoalStatus(0, g, k, 3);
                    gameSubmitScore(0, c.a, at + 1, 13, 0);
                    EXPECT_EQ(gameGoalStatus(0, g, k), 4);
                }
    EXPECT_GT(seen, 0);
}

TEST_F(Score, JumpDistanceClampedAndScored)
{
    gGameMode             = 1;
    r->takeoff.kind       = 0;
    r->landing.kind       = 0;
    r->takeoffPosition    = {0.9f, 0, 0};
    r->airExitPosition    = {300.5f, -400.2f, 0};  // 299 and 400 after truncation
    gameScoreJump(0, 1);
    EXPECT_EQ(gGameRecords[kGameSlotRun][21].value, 499u);
    EXPECT_EQ(statusShown(), std::vector<uint8_t>{21}) << "a new stored best";
    r->airExitPosition = {40000, 0, 0};
    gameScoreJump(0, 1);
    EXPECT_EQ(gGameRecords[kGameSlotRun][21].value, 32767u);
    r->airExitPosition = {50000, 0, 0};
    r->landing.kind    = 13;  // water: no jump
    gameScoreJump(0, 1);
    gameScoreJump(0, 0);
    EXPECT_EQ(gGameRecords[kGameSlotRun][21].value, 32767u);

    // the kinds that score no jump, at either end; the others score it
    r->airExitPosition = {100, 0, 0};
    for (uint8_t kind = 0; kind < 18; kind++)
        for (int end = 0; end < 2; end++) {
            gGameRecords[kGameSlotRun][21].value = 0;
            r->takeoff.kind                      = end == 0 ? kind : 15;
            r->landing.kind                      = end == 1 ? kind : 15;
            gameScoreJump(0, 1);
            const bool none = kind == 10 || kind == 11 || kind == 13 || kind == 14;
            EXPECT_EQ(gGameRecords[kGameSlotRun][21].value, none ? 0u : 99u) << int(kind) << " " << end;
        }
}

// A jump's ends as the jump goals see them: a face's id (its low 12 bits),
// a lip's whole tag, a prop-face edge's tag or its prop's type, a prop's
// type; kinds 10, 11, 13 and 14 score no jump, kinds from 15 have no tag.
TEST_F(Score, JumpEndsGiveTheGoalsTheirSurfaces)
{
    enum { kFace, kEdge, kPropEdge, kProp };  // what the contact is
    struct End {
        uint8_t kind;
        int     what, field;  // field: the condition's value 0-2 it takes
        uint32_t add;
    };
    struct Case {
        uint16_t type;
        End      from, to;
        bool     met;
    } cases[] = {
        {13, {0, kFace, 0, 0}, {0, kFace, 1, 0}, true},
        {13, {0, kFace, 0, 0x3000}, {8, kFace, 1, 0xA000}, true},
        {13, {0, kFace, 0, 0x800}, {0, kFace, 1, 0}, false},
        {13, {4, kFace, 0, 0}, {7, kFace, 1, 0}, true},
        {13, {1, kEdge, 0, 0}, {3, kEdge, 1, 0}, true},
        {13, {2, kEdge, 0, 0x1000}, {3, kEdge, 1, 0}, false},
        {13, {0, kFace, 0, 0}, {15, kFace, 1, 0}, false},
        {13, {0, kFace, 0, 0}, {9, kEdge, 1, 0}, false},
        {13, {0, kFace, 0, 0}, {12, kProp, 1, 0}, false},
        {13, {10, kFace, 0, 0}, {0, kFace, 1, 0}, false},
        {13, {0, kFace, 0, 0}, {11, kFace, 1, 0}, false},
        {13, {0, kFace, 0, 0}, {13, kFace, 1, 0}, false},
        {13, {14, kFace, 0, 0}, {0, kFace, 1, 0}, false},
        {16, {9, kEdge, 0, 0}, {9, kEdge, 1, 0}, true},
        {16, {9, kPropEdge, 0, 0}, {9, kEdge, 1, 0}, false},
        {17, {12, kProp, 0, 0}, {12, kProp, 1, 0x20}, true},
        {17, {9, kPropEdge, 0, 0x40}, {12, kProp, 1, 0}, true},
        {17, {12, kProp, 0, 0x10}, {12, kProp, 1, 0}, false},
        {17, {12, kProp, 0, 0}, {9, kEdge, 1, 0}, false},
        {18, {0, kFace, 0, 0}, {9, kEdge, 1, 0}, true},
        {18, {0, kFace, 0, 0}, {12, kProp, 1, 0}, false},
        {19, {5, kFace, 0, 0}, {12, kProp, 1, 0}, true},
        {19, {5, kFace, 0, 0}, {9, kPropEdge, 1, 0}, true},
    };
    QBspFace faces[2]{};
    QBspEdge edges[2]{};
    QBspProp props[2]{}, edgeProps[2]{};
    for (const Case& k : cases) {
        // the first condition of the type on the career levels, made current
        int level = -1, set = 0, goal = 0, cond = 0;
        for (int l = 0; l < 6 && level < 0; l++)
            for (int st = 0; st < 3 && level < 0; st++)
                for (int g = 0; g < 4 && level < 0; g++)
                    for (int c = 0; c < gGameGoals[1008 * l + 336 * st + 84 * g] && c < 4; c++)
                        if (gameCondition(l, st, g, c).type == k.type) {
                            level = l, set = st, goal = g, cond = c;
                            break;
                        }
        ASSERT_GE(level, 0) << "no condition of type " << k.type;
        comdataInit();
        gGameMode = gGameSubMode = 0;
        gSelLevelSetting                  = level;
        comdataGetGoalInfo(0, level)->set = uint8_t(set);
        const GameCondition c            = gameCondition(level, set, goal, cond);
        const uint16_t      values[3]    = {c.a, c.b, c.c};
        const End           ends[2]      = {k.from, k.to};
        PhysContactSnapshot* snaps[2]    = {&r->takeoff, &r->landing};
        for (int i = 0; i < 2; i++) {
            const uint32_t v = values[ends[i].field] + ends[i].add;
            *snaps[i]        = PhysContactSnapshot{};
            snaps[i]->kind   = ends[i].kind;
            switch (ends[i].what) {
            case kFace: faces[i].tag = uint16_t(v); snaps[i]->contact.face = &faces[i]; break;
            case kEdge: edges[i] = QBspEdge{}; edges[i].tagId = uint16_t(v); snaps[i]->contact.edge = &edges[i]; break;
            case kPropEdge:
                edges[i]            = QBspEdge{};
                edges[i].tagId      = 999;
                edgeProps[i].flags  = uint16_t(v);
                edges[i].prop       = &edgeProps[i];
                snaps[i]->contact.edge = &edges[i];
                break;
            default: props[i].flags = uint16_t(v); snaps[i]->contact.prop = &props[i]; break;
            }
        }
        gameScoreJump(0, 1);
        EXPECT_EQ(gameGoalStatus(0, goal, cond), k.met ? kGoalMet : kGoalOutside)
            << "type " << k.type << ": kinds " << int(k.from.kind) << " " << int(k.to.kind);
    }
}

// A long jump from one lip to another far along the tags names the landing's
// tag: at least 400 long, tags more than 5 apart.
TEST_F(Score, TransferBetweenLipsIsAnnounced)
{
    gGameMode = 1;
    QBspEdge from{}, to{};
    r->takeoff.kind          = 1;
    r->takeoff.contact.edge  = &from;
    r->landing.contact.edge  = &to;
    from.tagId               = 100;
    r->takeoffPosition       = {0, 0, 0};
    struct Case {
        uint8_t  kind;
        uint16_t tag;
        float    x;
        bool     shown;
    } cases[] = {
        {1, 106, 400.9f, true}, {1, 94, 400.0f, true}, {1, 105, 400.0f, false}, {1, 95, 500.0f, false},
        {1, 106, 399.9f, false}, {0, 106, 500.0f, false}, {1, 0, 500.0f, false},
    };
    for (const Case& c : cases) {
        gSets.clear();
        gSounds.clear();
        r->landing.kind    = c.kind;
        to.tagId           = c.tag;
        r->airExitPosition = {c.x, 0, 0};
        gameScoreJump(0, 1);
        bool shown = false;
        for (const HudSet& h : gSets)
            if (h.element == 12 && h.data[0] == 11) {
                int32_t value;
                std::memcpy(&value, h.data + 4, 4);
                EXPECT_EQ(value, c.tag);
                shown = true;
            }
        EXPECT_EQ(shown, c.shown) << int(c.kind) << " " << c.tag << " " << c.x;
        bool sounded = false;
        for (const Sound& s : gSounds)
            sounded |= s.event == 5010;
        EXPECT_EQ(sounded, c.shown);
    }
    // not while the message element is busy
    gSets.clear();
    gStatusTicks       = 10;
    r->landing.kind    = 1;
    to.tagId           = 120;
    r->airExitPosition = {600, 0, 0};
    gameScoreJump(0, 1);
    EXPECT_TRUE(statusShown().empty());
}

// A rider made to do an air trick, land and roll until the combo banks.
TEST_F(Score, ComboWalksItsStates)
{
    gGameMode = 1;
    std::vector<uint8_t> states;
    const auto tick = [&] {
        gameUpdateCombo(0);
        if (states.empty() || states.back() != r->comboState)
            states.push_back(r->comboState);
    };
    level0(kRiderModeRoll);
    tick();
    level0(kRiderModeAir, 1);
    r->airSpinTotal = 0x10000;  // two half turns: busy, an entry opens
    tick();
    r->trickKind = 0;
    tick();
    tick();
    r->trickKind    = kNo;  // the trick over, nothing under way in the air
    r->airSpinTotal = 0;
    tick();
    level0(kRiderModeRoll);
    tick();
    EXPECT_EQ(r->comboCount, 1);
    EXPECT_EQ(r->comboEntries[0].trick, 0);
    EXPECT_EQ(r->comboEntries[0].halfTurns, 2);
    for (int i = 0; i < 29; i++)
        tick();
    EXPECT_EQ(r->comboState, 3);
    EXPECT_EQ(r->runScore, 0u);
    tick();
    EXPECT_EQ(states, (std::vector<uint8_t>{0, 2, 1, 3, 0}));
    EXPECT_EQ(r->runScore, 1450u);
    EXPECT_EQ(r->runStats.tricks, 1);
    EXPECT_EQ(r->comboCount, 0);
    EXPECT_EQ(gGameRecords[kGameSlotRun][3].value, 1450u);  // mode 1 sub-mode 0 run score
    EXPECT_EQ(gGameRecords[kGameSlotRun][16].value, 1450u);
    // trick 0 learned by the rider of profile 0, and its repeat counter grown
    EXPECT_EQ(vslSaveOptions.riders[vslSaveProfiles[0].rider].learned[0] & 1, 1);
    EXPECT_EQ(r->trickRepeats[1][0] & 3, 1);
}

TEST_F(Score, ComboStateOneBetweenTricks)
{
    gGameMode = 1;
    level0(kRiderModeAir, 1);
    r->trickKind = 3;
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboState, 2);
    r->flags |= 1u << 7;  // a new trick begins
    r->trickKind = 4;
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboState, 2);
    EXPECT_EQ(r->comboCount, 2);
    r->flags &= ~(1u << 7);
    r->trickKind = kNo;
    gameUpdateCombo(0);  // nothing under way in the air
    EXPECT_EQ(r->comboState, 1);
    EXPECT_EQ(r->comboEntries[1].trick, 4);
    std::vector<std::pair<int32_t, int32_t>> opened;
    for (const Sound& snd : gSounds)
        if (snd.event == 5001)
            opened.push_back({snd.a, snd.b});
    EXPECT_EQ(opened, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {2, 1}})) << "each entry sounds its number";
    // the score shown each tick
    r->runScore = 4321;
    gameUpdateCombo(0);
    bool shown = false;
    for (const HudSet& h : gSets)
        if (h.element == 1) {
            int32_t v;
            std::memcpy(&v, h.data, 4);
            shown = v == 4321;
        }
    EXPECT_TRUE(shown);
}

// Busy: the mark bit, or more than a quarter turn of spin unless the jump
// continues, or any trick or modifier under way.
TEST_F(Score, BusyRider)
{
    struct Case {
        uint32_t flags;
        int32_t  spin;
        uint8_t  trick;
        int8_t   modifier;
        uint32_t busy;
    } cases[] = {
        {0, 0x3FFF, kNo, -1, 0},        {0, 0x4000, kNo, -1, 1},       {0, -0x3FFF, kNo, -1, 0},
        {0, -0x4000, kNo, -1, 1},       {1u << 7, 0, kNo, -1, 1},      {1u << 12, 0x40000, kNo, -1, 0},
        {1u << 12 | 1u << 7, 0, kNo, -1, 1}, {0, 0, 0, -1, 1},         {0, 0, kNo, 37, 1},
        {1u << 12, 0, 45, -1, 1},       {1u << 12, 0, kNo, 0, 1},
    };
    for (const Case& c : cases) {
        r->flags        = c.flags;
        r->airSpinTotal = c.spin;
        r->trickKind    = c.trick;
        r->limbTrick    = c.modifier;
        EXPECT_EQ(gameRiderBusy(r), c.busy) << std::hex << c.flags << " " << c.spin << std::dec << " " << int(c.trick)
                                             << " " << int(c.modifier);
    }
}

// The newest entry follows the rider: spin rounded to half turns and flips to
// whole turns, each at most its last row.
TEST_F(Score, EntryTakesRoundedSpinAndFlips)
{
    struct Case {
        int32_t  spin, flip;
        uint32_t flags;
        uint8_t  halfTurns, flips;
    } cases[] = {
        {0x3FFF, 0x7FFF, 0, 0, 0},         {0x4000, 0x8000, 0, 1, 1},       {-0xBFFF, -0x17FFF, 0, 1, 1},
        {-0xC000, -0x18000, 0, 2, 2},      {0x3BFFF, 0x27FFF, 0, 7, 2},      {0x3C000, 0x28000, 0, 8, 3},
        {0x7FFFFFFF, 0x7FFFFFFF, 0, 8, 3}, {0x20000, 0x10000, 1u << 12, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spin);
        r->comboState = r->comboCount = 0;
        level0(kRiderModeAir, 1);
        r->flags         = c.flags;
        r->trickKind     = 0;
        r->airSpinTotal  = c.spin;
        r->trickRotation = c.flip;
        r->trickStep     = 2;
        r->limbTrick     = 5;
        gameUpdateCombo(0);
        ASSERT_EQ(r->comboState, 2);
        const ComboEntry& e = r->comboEntries[0];
        EXPECT_EQ(e.halfTurns, c.halfTurns);
        EXPECT_EQ(e.flips, c.flips);
        EXPECT_EQ(e.repeats, 2);
        EXPECT_EQ(e.modifier, 5);
    }
}

// On landing an air trick of a flip family is named by the flips done: none
// is no trick, two the double, one of another family the single back or
// front flip.
TEST_F(Score, LandingNamesTheFlipTrick)
{
    // tricks 20-24 are of families 1-5; trick 0 of none
    struct Case {
        uint8_t trick, flips, becomes;
    } cases[] = {
        {20, 0, kNo}, {20, 1, 20}, {21, 1, 3},  {22, 1, 3},  {23, 1, 23}, {24, 1, 10},
        {23, 2, 8},   {20, 2, 8},  {24, 3, 24}, {0, 0, 0},   {0, 2, 0},
    };
    for (const Case& c : cases) {
        r->comboState   = 2;
        r->comboCount   = 0;
        entry(0, c.trick).flips = c.flips;
        level0(kRiderModeRoll);
        gameUpdateCombo(0);
        EXPECT_EQ(r->comboState, 3) << int(c.trick) << " " << int(c.flips);
        EXPECT_EQ(r->comboCountdown, 30);
        EXPECT_EQ(r->comboEntries[0].trick, c.becomes) << int(c.trick) << " " << int(c.flips);
    }
}

// Hold ticks grow in the air on a held trick (a plain one also on the first
// hold level), on the ground from the manual up or on the holding levels.
TEST_F(Score, HoldTicksByStateLevels)
{
    struct Case {
        uint8_t l0, l1, l2, trick;
        int     grows;
    } cases[] = {
        {kRiderModeAir, 2, 2, 3, 1},  {kRiderModeAir, 2, 1, 0, 0},  {kRiderModeAir, 2, 3, 0, 0},
        {kRiderModeAir, 1, 2, 0, 1},  {kRiderModeAir, 1, 2, 3, 0},  {kRiderModeAir, 1, 2, 20, 0},
        {kRiderModeAir, 1, 2, 23, 0}, {kRiderModeAir, 3, 2, 0, 0},  {kRiderModeAir, 0, 2, 0, 0},
        {2, 0, 2, 27, 0},             {2, 0, 3, 27, 1},             {2, 0, 4, 27, 1},
        {2, 0, 5, 27, 0},             {3, 0, 0, 36, 0},             {3, 1, 4, 36, 1},
        {kRiderModeManual, 0, 0, 44, 1},
    };
    for (const Case& c : cases) {
        r->comboState = r->comboCount = 0;
        r->trickKind                  = c.trick;
        r->stateLevels[0]             = c.l0;
        r->stateLevels[1]             = c.l1;
        r->stateLevels[2]             = c.l2;
        gameUpdateCombo(0);
        gameUpdateCombo(0);
        ASSERT_EQ(r->comboCount, 1);
        EXPECT_EQ(r->comboEntries[0].holdTicks, 2 * c.grows)
            << int(c.l0) << " " << int(c.l1) << " " << int(c.l2) << " trick " << int(c.trick);
    }
}

// The hold counter is the entry's whole 16 bits: it counts on past 32767
// and stops at 65535 rather than wrapping to nothing.
TEST_F(Score, HoldTicksUseTheirSixteenBits)
{
    r->trickKind      = 3;
    r->stateLevels[0] = kRiderModeAir;
    r->stateLevels[1] = 2;
    r->stateLevels[2] = 2;
    gameUpdateCombo(0);
    ASSERT_EQ(r->comboCount, 1);
    ComboEntry& e = r->comboEntries[0];
    for (auto [from, to] : {std::pair<uint16_t, uint16_t>{0x7FFF, 0x8000}, {0xFFFE, 0xFFFF}, {0xFFFF, 0xFFFF}}) {
        e.holdTicks = from;
        gameUpdateCombo(0);
        EXPECT_EQ(e.holdTicks, to) << from;
    }
}

// Grind and manual lengths, alley-oops, the half-cab and the lip measure.
TEST_F(Score, EntryLengthsAndMarks)
{
    const auto open = [&](uint8_t l0, uint8_t trick) {
        r->comboState = r->comboCount = 0;
        r->stateLevels[0]             = l0;
        r->stateLevels[1] = r->stateLevels[2] = 0;
        r->trickKind                          = trick;
        gameUpdateCombo(0);
        return r->comboEntries[0];
    };
    r->speed     = 3.5f;
    r->physState = kPhysGrind;
    EXPECT_EQ(open(2, 27).length, 3.5f);
    r->physState = kPhysRoll;
    EXPECT_EQ(open(kRiderModeManual, 44).length, 3.5f);
    EXPECT_EQ(open(3, 36).length, 0.0f);

    // a grind ridden backwards against the frame's forward row
    r->orientation = QMatrix{};
    for (int i = 0; i < 3; i++)
        r->orientation.m[i][i] = 1.0f;
    r->velocity = {-1, 0, 0};
    EXPECT_EQ(open(2, 27).flags, 2);
    r->velocity = {0, 0, 1};
    EXPECT_EQ(open(2, 27).flags, 0);

    // an air trick spun on a lip: the turn's sense against the motion across
    // the up row: n = (0,-1,0) x (0,0,1) = (-1,0,0)
    r->orientation.m[1][1] = 0;
    r->orientation.m[1][2] = 1;
    r->contactKind         = 1;
    struct Case {
        int32_t  spin;
        QVec3    velocity;
        uint32_t flags;
        uint8_t  contact;
        uint8_t  expect;
    } cases[] = {
        {0x8000, {-5, 0, 0}, 1u << 13, 1, 2}, {0x8000, {5, 0, 0}, 1u << 13, 1, 0},
        {-0x8000, {5, 0, 0}, 1u << 13, 1, 2}, {-0x8000, {-5, 0, 0}, 1u << 13, 1, 0},
        {0x8000, {0, 0, 5}, 1u << 13, 1, 2},  {0x8000, {-5, 0, 0}, 0, 1, 0},
        {0x8000, {-5, 0, 0}, 1u << 13, 2, 0}, {0x8000, {0, 0, 5}, 1u << 28, 1, 4},
        {0, {0, 0, 5}, 1u << 28, 1, 0},
    };
    for (const Case& c : cases) {
        r->airSpinTotal = c.spin;
        r->velocity     = c.velocity;
        r->flags        = c.flags;
        r->contactKind  = c.contact;
        EXPECT_EQ(open(kRiderModeAir, 0).flags, c.expect) << c.spin << " " << c.velocity.x << " " << std::hex << c.flags;
        if (c.flags & (1u << 28)) {
            EXPECT_EQ(r->flags & (1u << 28), c.spin ? 0u : 1u << 28) << "the half-cab mark is used once";
        }
    }
    // the lip rule takes air tricks and spins without a trick; a grind only
    // its own rule (here across the forward row: no mark)
    r->airSpinTotal = 0x8000;
    r->velocity     = {0, 0, 5};
    r->flags        = 1u << 13;
    r->contactKind  = 1;
    EXPECT_EQ(open(kRiderModeAir, 26).flags, 2);
    EXPECT_EQ(open(kRiderModeAir, kNo).flags, 2);
    EXPECT_EQ(open(kRiderModeAir, 27).flags, 0);
    // n lies flat: vertical motion is never against it, whatever the up row
    const QVec3 rows[] = {{0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
    for (const QVec3& row : rows)
        for (float vy : {5.0f, -5.0f}) {
            r->orientation.m[1][0] = row.x;
            r->orientation.m[1][1] = row.y;
            r->orientation.m[1][2] = row.z;
            r->velocity            = {0, vy, 0};
            EXPECT_EQ(open(kRiderModeAir, 0).flags, 2) << row.x << " " << row.z << " " << vy;
        }
    r->flags        = 0;
    r->airSpinTotal = 0;

    // lip tricks keep the largest lip measure of the combo, from 0 at its start
    r->lipValue      = 99;
    r->levelTicks[0] = 40;
    open(3, 42);
    r->levelTicks[0] = 25;
    gameUpdateCombo(0);
    EXPECT_EQ(r->lipValue, 40.0f);
    r->levelTicks[0] = 41;
    r->trickKind     = 43;
    gameUpdateCombo(0);
    EXPECT_EQ(r->lipValue, 41.0f);
    r->trickKind     = 41;
    r->levelTicks[0] = 90;
    gameUpdateCombo(0);
    EXPECT_EQ(r->lipValue, 41.0f);
}

// An entry left with no trick, no modifier and no spin (the jump continues:
// its spin does not count) is dropped; a spin alone keeps it.
TEST_F(Score, AnEmptyEntryIsDropped)
{
    gGameMode = 1;
    level0(kRiderModeAir, 1);
    r->flags        = 1u << 7 | 1u << 12;
    r->airSpinTotal = 0x20000;
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboCount, 0);
    EXPECT_EQ(r->comboState, 0);
    entry(0, 3);
    r->comboState = 1;
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboCount, 1);
    EXPECT_EQ(r->comboState, 1);
    r->flags        = 0;
    r->airSpinTotal = 0x8000;  // one half turn
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboCount, 2);
    EXPECT_EQ(r->comboState, 2);
    EXPECT_EQ(r->comboEntries[1].halfTurns, 1);
}

// Only the entries behind the newest two age while a trick is under way; the
// second newest up to 16 ticks.
TEST_F(Score, EntriesAgeBehindTheTrickUnderWay)
{
    level0(kRiderModeAir, 1);
    r->comboState = 2;
    entry(0, 0).age = 3;
    entry(1, 1).age = 15;
    entry(2, 2).age = 7;
    r->trickKind    = 2;
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboEntries[0].age, 4);
    EXPECT_EQ(r->comboEntries[1].age, 16);
    EXPECT_EQ(r->comboEntries[2].age, 7);
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboEntries[0].age, 5);
    EXPECT_EQ(r->comboEntries[1].age, 16);
    EXPECT_EQ(r->comboEntries[2].age, 7);
    // landed: every entry ages
    level0(kRiderModeRoll);
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboState, 3);
    EXPECT_EQ(r->comboEntries[0].age, 6);
    EXPECT_EQ(r->comboEntries[1].age, 17);
    EXPECT_EQ(r->comboEntries[2].age, 8);
}

// Every tick: the height over the takeoff shown while rising and offered
// while falling, the skid shown while skidding and offered after, the
// balance shown in a manual.
TEST_F(Score, HeightSkidAndBalanceEachTick)
{
    gGameMode            = 1;
    r->takeoffPosition.y = 100.0f;
    struct Case {
        uint32_t flags;
        float    y, vy;
        float    shown;  // -1: no gauge
        uint32_t offered;
    } cases[] = {
        {0, 40.5f, -2.0f, 59.5f, 0}, {0, 40.5f, 0.0f, 59.5f, 0}, {0, 40.5f, 0.5f, -1, 59}, {0, 40.5f, 0.0625f, -1, 59},
        {0, 100.0f, -2.0f, -1, 0},   {1u << 27, 40.5f, -2.0f, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        SCOPED_TRACE(c.vy);
        gSets.clear();
        std::memset(gGameRecords, 0, sizeof gGameRecords);
        level0(kRiderModeAir, 1);
        r->flags      = c.flags;
        r->position.y = c.y;
        r->velocity.y = c.vy;
        gameUpdateCombo(0);
        if (c.shown < 0) {
            EXPECT_EQ(lastGauge().second, -1);
        } else {
            EXPECT_EQ(lastGauge(), std::make_pair(c.shown, int(kGameRecHeight)));
        }
        EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecHeight].value, c.offered);
        EXPECT_EQ(statusShown(), c.offered ? std::vector<uint8_t>{20} : std::vector<uint8_t>{});
    }
    r->flags = 0;

    gSets.clear();
    r->skidDistance = 12.75f;
    level0(kRiderModeRoll, 2);
    gameUpdateCombo(0);
    EXPECT_EQ(lastGauge(), std::make_pair(12.75f, int(kGameRecSkid)));
    level0(kRiderModeRoll, 1);
    gameUpdateCombo(0);
    EXPECT_EQ(lastGauge(), std::make_pair(0.0f, 0));
    EXPECT_EQ(r->skidDistance, 0.0f);
    EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecSkid].value, 12u);
    EXPECT_EQ(statusShown().back(), 18);
    gSets.clear();
    gameUpdateCombo(0);
    EXPECT_EQ(lastGauge().second, -1) << "no skid, nothing offered";

    const auto balance = [&] {
        for (auto it = gSets.rbegin(); it != gSets.rend(); ++it)
            if (it->element == 6) {
                float v;
                std::memcpy(&v, it->data, 4);
                return v;
            }
        return -1.0f;
    };
    r->balance = 0.625f;
    level0(kRiderModeManual);
    gameUpdateCombo(0);
    EXPECT_EQ(balance(), 0.625f);
    level0(3);
    gameUpdateCombo(0);
    EXPECT_EQ(balance(), 0.0f);
}

// The crash game scores the scripted bail: the impact points times 100 while
// it lasts; no trick opens an entry.
TEST_F(Score, CrashGameScoresTheBail)
{
    gGameMode       = 5;
    r->trickKind    = 0;
    level0(kRiderModeAir, 1);
    r->impactPoints = 7;
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboState, 0);
    EXPECT_EQ(r->comboCount, 0);
    r->physState = kPhysScripted;
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboState, 1);
    EXPECT_EQ(r->runScore, 0u);
    gameUpdateCombo(0);
    EXPECT_EQ(r->runScore, 700u);
    r->impactPoints = 12;
    gameUpdateCombo(0);
    EXPECT_EQ(r->runScore, 1200u);
    r->physState    = kPhysRoll;
    r->impactPoints = 20;
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboState, 0);
    EXPECT_EQ(r->runScore, 1200u);
}

// In the single-measure games the run's score is the run's best of the
// game's measure, every tick.
TEST_F(Score, MeasureGamesScoreTheirMeasure)
{
    const uint8_t types[] = {kGameRecGrind, kGameRecLip, kGameRecHeight, kGameRecJump, kGameRecManual};
    for (uint8_t mode = 6; mode <= 10; mode++) {
        gGameMode = mode;
        std::memset(gGameRecords, 0, sizeof gGameRecords);
        for (uint8_t t = 2; t < 10; t++)
            gGameRecords[kGameSlotRun][14 + t].value = 1000u * t;
        gGameRecords[kGameSlotGame][14 + types[mode - 6]].value = 99999;
        gameUpdateCombo(0);
        EXPECT_EQ(r->runScore, 1000u * types[mode - 6]) << "mode " << int(mode);
    }
    // the others keep the run's own score
    for (uint8_t mode : {1, 11}) {
        gGameMode = mode;
        for (ScoreRecord& rec : gGameRecords[kGameSlotRun])
            rec.value = 777;
        r->runScore = 1234;
        gameUpdateCombo(0);
        EXPECT_EQ(r->runScore, 1234u) << "mode " << int(mode);
    }
}

// With seven entries a further trick opens none: the state stays 1.
TEST_F(Score, SevenEntriesAtMost)
{
    gGameMode = 1;
    level0(kRiderModeAir, 1);
    for (int i = 0; i < 9; i++) {
        r->flags |= 1u << 7;
        r->trickKind = uint8_t(i);
        gameUpdateCombo(0);
        r->flags &= ~(1u << 7);
    }
    EXPECT_EQ(r->comboCount, 7);
    EXPECT_EQ(r->comboState, 1);
    EXPECT_EQ(r->comboEntries[6].trick, 6);
}

TEST_F(Score, BailLosesTheCombo)
{
    gGameMode = 1;
    level0(kRiderModeAir, 1);
    r->trickKind = 5;
    gameUpdateCombo(0);
    ASSERT_EQ(r->comboState, 2);
    r->position = {600, 0, -600};  // column 3, row 0
    level0(kRiderModeBail);
    gameUpdateCombo(0);
    EXPECT_EQ(r->comboState, 0);
    EXPECT_EQ(r->comboCount, 0);
    EXPECT_EQ(r->runScore, 0u);
    EXPECT_EQ(r->runStats.falls, 1);
    EXPECT_EQ(r->areaStats[12].falls, 1);
    EXPECT_EQ(r->runStats.tricks, 0);
    EXPECT_EQ(gGameRecords[kGameSlotRun][17].value, 0u);
    std::vector<std::pair<int, int32_t>> heard;
    for (const Sound& snd : gSounds)
        if (snd.event != 5001)
            heard.push_back({snd.event, snd.a});
    EXPECT_EQ(heard, (std::vector<std::pair<int, int32_t>>{{5004, 0}, {5003, 2}}));
}

// Banking counts each entry by its kind, teaches its trick and modifier and
// offers its measures to the records; more than three entries are announced.
TEST_F(Score, BankingCountsTeachesAndOffers)
{
    gGameMode = 1;
    auto& rider = vslSaveOptions.riders[vslSaveProfiles[0].rider];
    std::memset(rider.learned, 0, sizeof rider.learned);
    const auto bank = [&](std::vector<std::pair<uint8_t, uint8_t>> entries) {
        r->comboCount = 0;
        for (size_t i = 0; i < entries.size(); i++)
            entry(int(i), entries[i].first, entries[i].second).length = 10.75f;
        r->comboState = 3;
        gameScoreCombo(r);
        gSets.clear();
        gSounds.clear();
        std::memset(&r->runStats, 0, sizeof r->runStats);
        gameEndCombo(0, 1);
    };
    const auto counters = [&] {
        const AreaStats& a = r->runStats;
        return std::vector<int>{a.tricks, a.modifiers, a.modifiedTricks, a.grinds, a.stalls, a.manuals, a.falls};
    };
    r->lipValue = 33.9f;
    bank({{0, 3}, {27, kNo}, {36, kNo}, {42, kNo}, {44, kNo}, {kNo, 37}});
    EXPECT_EQ(counters(), (std::vector<int>{1, 2, 1, 1, 2, 1, 0}));
    // every measure beats the empty stored bests, each with its message
    EXPECT_EQ(statusShown(), (std::vector<uint8_t>{14, 19, 16, 17, 15, 13, 12}));
    EXPECT_EQ(gSets.back().element, 5) << "the gauge hidden last";
    EXPECT_EQ(lastGauge(), std::make_pair(0.0f, 0));
    ASSERT_GE(gSounds.size(), 2u);
    EXPECT_EQ(gSounds[gSounds.size() - 2].event, 5010);
    EXPECT_EQ(gSounds.back().event, 5004);
    EXPECT_EQ(gSounds.back().a, 1);
    EXPECT_EQ(uint32_t(gSounds.back().b), r->runScore);
    EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecLip].value, 33u);
    EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecGrind].value, 10u);
    EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecManual].value, 10u);
    // learned: tricks 0, 27, 36, 42 and 44; modifiers 3 and 37 as bits 49 and 83
    std::vector<int> bits;
    for (int b = 0; b < 88; b++)
        if (rider.learned[b / 8] & (1 << (b % 8)))
            bits.push_back(b);
    EXPECT_EQ(bits, (std::vector<int>{0, 27, 36, 42, 44, 49, 83}));

    // the last ids of each kind; four entries are announced, three not
    for (ScoreRecord& best : gGameRecords[kGameSlotStored])
        best.value = 0xFFFFFFFF;
    r->lipValue = 0;
    bank({{26, kNo}, {35, 0}, {41, kNo}, {43, kNo}});
    EXPECT_EQ(counters(), (std::vector<int>{1, 1, 1, 1, 2, 0, 0}));
    EXPECT_EQ(statusShown(), std::vector<uint8_t>{12});
    bank({{45, kNo}, {kNo, 0}, {1, kNo}});
    EXPECT_EQ(counters(), (std::vector<int>{1, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(statusShown(), std::vector<uint8_t>{});
    EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecManual].value, 10u);
    EXPECT_TRUE(rider.learned[45 / 8] & (1 << (45 % 8)));
    EXPECT_TRUE(rider.learned[46 / 8] & (1 << (46 % 8)));

    // the last stall offers no lip measure, the first lip trick does
    r->lipValue = 50;
    bank({{41, kNo}});
    EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecLip].value, 33u);
    bank({{42, kNo}});
    EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecLip].value, 50u);
    // the length sums start from nothing
    std::memset(gGameRecords, 0, sizeof gGameRecords);
    r->comboCount             = 0;
    entry(0, 27).length       = 1.95f;
    entry(1, 44).length       = 1.95f;
    gameEndCombo(0, 1);
    EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecGrind].value, 1u);
    EXPECT_EQ(gGameRecords[kGameSlotRun][14 + kGameRecManual].value, 1u);
}

TEST_F(Score, AreaStaysInTheGrid)
{
    struct {
        QVec3   at;
        int32_t area;
    } cases[] = {
        {{-1000, 0, -1000}, 0}, {{-1000, 0, 999}, 3}, {{999, 0, 999}, 15}, {{-501, 0, -499}, 1},
        {{-5000, 0, -5000}, 0}, {{5000, 0, 5000}, 15}, {{1000, 0, -1000}, 15}, {{1499, 0, -600}, 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gameAreaOf(&c.at), c.area) << c.at.x << " " << c.at.z;
}

TEST_F(Score, LetterGameMatchesTheSetter)
{
    gGameMode    = 3;
    gGameOptions = kGameOptOpener;
    level0(kRiderModeRoll);
    entry(0, 3).halfTurns = 2;
    entry(1, 27);
    r->comboState = 3;
    gameEndCombo(0, 1);
    EXPECT_EQ(r->runScore, 1u);
    EXPECT_EQ(gGameHorseCount, 2);

    gGameOptions  = 0;
    RiderRec* two = &gPlayerRecsGroup[1];
    two->comboCount = 2;
    two->comboEntries[0] = gGameHorseTricks[0];
    two->comboEntries[1] = gGameHorseTricks[1];
    two->comboEntries[0].halfTurns = 1;  // less spin than the setter
    gameEndCombo(1, 1);
    EXPECT_EQ(two->runScore, 0u);
    two->comboCount = 2;
    two->comboEntries[0].halfTurns = 4;
    gameEndCombo(1, 1);
    EXPECT_EQ(two->runScore, 1u);

    // the setter's first three tricks are to be matched, with any modifier
    // where the setter had none; a fourth is free
    gGameOptions  = kGameOptOpener;
    r->comboCount = 0;
    entry(0, 3);
    entry(1, 27, 4);
    entry(2, 36);
    entry(3, 44);
    gameEndCombo(0, 1);
    EXPECT_EQ(gGameHorseCount, 3);
    gGameOptions    = 0;
    const auto follow = [&](std::vector<std::pair<uint8_t, uint8_t>> tricks) {
        two->runScore   = 0;
        two->comboCount = uint8_t(tricks.size());
        for (size_t i = 0; i < tricks.size(); i++) {
            two->comboEntries[i]          = ComboEntry{};
            two->comboEntries[i].trick    = tricks[i].first;
            two->comboEntries[i].modifier = tricks[i].second;
        }
        gameEndCombo(1, 1);
        return two->runScore;
    };
    EXPECT_EQ(follow({{3, 7}, {27, 4}, {36, kNo}}), 1u);
    EXPECT_EQ(follow({{3, kNo}, {27, 5}, {36, kNo}}), 0u);
    EXPECT_EQ(follow({{3, kNo}, {27, 4}}), 0u);
    EXPECT_EQ(follow({{3, kNo}, {27, 4}, {37, kNo}}), 0u);

    // a shorter setter's combo: only its own tricks are to be matched
    gGameOptions  = kGameOptOpener;
    r->comboCount = 0;
    entry(0, 5);
    gameEndCombo(0, 1);
    EXPECT_EQ(gGameHorseCount, 1);
    gGameOptions = 0;
    EXPECT_EQ(follow({{5, kNo}, {0, kNo}}), 1u);
    EXPECT_EQ(follow({{6, kNo}, {27, 4}}), 0u);
}
}  // namespace
