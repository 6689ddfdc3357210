#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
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
    EXPECT_EQ(gameGetRecord(gameRecordKey(0, 0, 1, 0, 24)), nullptr);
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
    int announced = 0;
    for (const Sound& s : gSounds)
        announced += s.event == 5009;
    EXPECT_EQ(announced, 3);
}

TEST_F(Score, FreeRideAndTheSpecialBikeLeaveStoredBests)
{
    gGameSubMode = 2;
    gameSubmitScore(0, kGameRecCombo, 900, 15, 0);
    EXPECT_EQ(gGameRecords[kGameSlotStored][16].value, 0u);
    for (int slot = 1; slot <= 3; slot++)
        EXPECT_EQ(gGameRecords[slot][16].value, 900u);

    gGameSubMode             = 1;
    gQrollerSlots[0].bike    = 4;
    gameSubmitScore(0, kGameRecCombo, 950, 15, 0);
    gQrollerSlots[0].bike = 0;
    EXPECT_EQ(gGameRecords[kGameSlotStored][16].value, 0u);
    EXPECT_EQ(gGameRecords[kGameSlotRun][16].value, 950u);
    EXPECT_TRUE(statusShown().empty());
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
    r->airExitPosition = {40000, 0, 0};
    gameScoreJump(0, 1);
    EXPECT_EQ(gGameRecords[kGameSlotRun][21].value, 32767u);
    r->airExitPosition = {50000, 0, 0};
    r->landing.kind    = 13;  // water: no jump
    gameScoreJump(0, 1);
    gameScoreJump(0, 0);
    EXPECT_EQ(gGameRecords[kGameSlotRun][21].value, 32767u);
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
}

TEST_F(Score, AreaStaysInTheGrid)
{
    struct {
        QVec3   at;
        int32_t area;
    } cases[] = {
        {{-1000, 0, -1000}, 0}, {{-1000, 0, 999}, 3}, {{999, 0, 999}, 15}, {{-501, 0, -499}, 1},
        {{-5000, 0, -5000}, 0}, {{5000, 0, 5000}, 15},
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
}
}  // namespace
