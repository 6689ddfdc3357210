#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "com/action/action.h"
#include "com/action/replay.h"
#include "com/action/savefile.h"
#include "com/menu/frontend.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "ovlframes.h"

namespace {
constexpr uint32_t kConfirm = 0x80, kCancel = 0x10, kStart = 0x4000, kDown = 2, kUp = 1, kLeft = 4, kRight = 8;

using OvlResults = OvlFrames;

std::string text(void (*format)(char*, size_t, uint32_t), uint32_t v)
{
    char buffer[32];
    format(buffer, sizeof buffer, v);
    return buffer;
}

TEST(OvlFormat, FeetInchesAndMarks)
{
    const auto feet = [](char* t, size_t n, uint32_t v) { ovlFormatFeetInches(t, n, int32_t(v)); };
    const std::pair<uint32_t, const char*> distances[] = {{100, "3' 3\""}, {3048, "100' 0\""}, {0, "0' 0\""}, {2, "0' 1\""}};
    for (const auto& [cm, want] : distances)
        EXPECT_EQ(text(feet, cm), want) << cm;
    // v = mark x 100/255, its integer part and first decimal cut, not rounded
    const std::pair<uint32_t, const char*> marks[] = {{128, "50.1"}, {255, "100.0"}, {0, "00.0"}, {1, "00.3"}, {3, "01.1"}};
    for (const auto& [mark, want] : marks)
        EXPECT_EQ(text(ovlFormatMark, mark), want) << mark;
}

// The standings' rows appear one per 16 frames, the player's tinted.
TEST_F(OvlResults, StandingsRevealRowsWithTheirColours)
{
    gSelLevelSetting           = 6;
    gPlayerRecsGroup[0].rider  = 10;  // competes in slot 5
    const uint8_t ranking[10]  = {5, 0, 1, 2, 3, 4, 6, 7, 8, 9};
    std::memcpy(gGameJudgeRanking, ranking, sizeof ranking);
    gGameJudgeScores[5][0] = 128;
    gGameJudgeScores[5][2] = 255;
    ovlSetScreen(8);
    struct Case {
        int      frame;
        int      row;
        uint32_t colour;  // of its rank; 0 hidden
    };
    const Case cases[] = {
        {0, 0, 0x2000000},  // appearing at level 0
        {5, 0, 0x24E3606},  // t = 96
        {5, 1, 0},
        {17, 0, 0x2C3870F},  // shown: t = 240
        {17, 1, 0x2101010},  // t = 16
        {40, 2, 0x2909090},  // t = trunc(8 x 1.2) x 16 = 144
        {40, 3, 0},
        {200, 9, 0x2F0F0F0},
    };
    for (const Case& c : cases) {
        gOvlState.frames = c.frame;
        frame();
        const OvlDrawn* rank = find(std::to_string(c.row + 1), 137 + 23 * c.row);
        if (!c.colour) {
            EXPECT_FALSE(rank) << c.frame << " " << c.row;
            continue;
        }
        ASSERT_TRUE(rank) << c.frame << " " << c.row;
        EXPECT_EQ(rank->colour, c.colour) << c.frame << " " << c.row;
        EXPECT_EQ(centre(*rank), 64);
    }
    // the player's row: rider 10 by name, its marks over their boxes
    gOvlHeard.clear();
    gOvlState.frames = 17;
    frame();
    EXPECT_TRUE(find("r10", 137));
    ASSERT_TRUE(find("50.1", 137));
    EXPECT_EQ(centre(*find("50.1", 137)), 370);
    EXPECT_EQ(centre(*find("100.0", 137)), 565);
    EXPECT_EQ(find("100.0", 137)->colour, 0x3F0F0F0u);
    bool averageBox = false;
    for (const OvlBox& b : gOvlBoxes)
        averageBox |= b.x == 543 && b.y == 137 && b.w == 43 && b.h == 22 && b.colour == 0x903030;
    EXPECT_TRUE(averageBox);
    EXPECT_EQ(events(), (std::vector<int>{5008}));  // the row appearing at f mod 16 = 1
    gOvlHeard.clear();
    gOvlState.frames = 18;
    frame();
    EXPECT_TRUE(events().empty());
}

TEST_F(OvlResults, StandingsLeadToTheRunMenuOrTheRewards)
{
    gSelLevelSetting          = 7;
    gPlayerRecsGroup[0].rider = 2;
    for (int i = 0; i < 10; i++)
        gGameJudgeRanking[i] = uint8_t(9 - i);
    ovlSetScreen(8);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 9);  // before the last run
    gGameOptions = kGameOptOver;
    ovlSetScreen(8);
    gGameJudgeRanking[2] = 2;  // third
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 16);
    // the run menu's rows, the current one pulsing, and the question
    ovlSetScreen(9);
    press(kDown);
    frame();
    ASSERT_TRUE(find("t4267", 304));
    EXPECT_EQ(find("t4267", 304)->colour, ovlPulseColor());
    EXPECT_EQ(find("t4266", 275)->colour, 0x13040E0u);
    // the replay, then the trick list and the high scores under the run menu's ids
    gCurrentPlayer = 0;
    for (const auto& [row, open] : {std::pair{1, 0}, {2, 5}, {3, 20}}) {
        SCOPED_TRACE(row);
        ovlSetScreen(9);
        gOvlViews.clear();
        gOvlScreens[9]->current = uint8_t(row);
        press(kConfirm);
        EXPECT_EQ(gOvlState.open, open);
        EXPECT_EQ(gOvlViews, row == 1 ? std::vector<int>{kActionReplay} : std::vector<int>{});
    }
    ovlSetScreen(9);
    gOvlScreens[9]->current = 4;
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 7);
    EXPECT_EQ(ovlGetScreenId(), 9);
    gOvlScreens[7]->current = 0;
    ovlSetScreen(9);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 0);
    EXPECT_EQ(gOvlPhases, (std::vector<int>{3}));
}

TEST_F(OvlResults, ModeIntroTextsAndChoices)
{
    gGameMode    = 2;
    gPlayerCount = 2;
    ovlSetScreen(12);
    auto texts = ovlScreenTexts();
    EXPECT_EQ(texts[0].text, "t12291");
    EXPECT_EQ(texts[1].text, "t12315");
    EXPECT_EQ(texts[1].y, 190);
    EXPECT_EQ(texts[5].text, "t12319");
    EXPECT_EQ(texts.size(), 6u) << "five lines";
    for (int i = 1; i < 6; i++) {  // centred in the tiny font, 20 apart, added value grey
        SCOPED_TRACE(i);
        EXPECT_EQ(texts[i].x, 319 - qoverTextWidth(texts[i].text.c_str(), ovlFont(kOvlFontTiny)) / 2);
        EXPECT_EQ(texts[i].y, 190 + 20 * (i - 1));
        EXPECT_EQ(std::pair(texts[i].rgb, int(texts[i].blend)), std::pair(0xD0D0D0u, 2));
    }
    idle(15);
    press(kCancel, 1);  // any player, in a two-player mode
    EXPECT_EQ(gOvlState.open, 22);
    gGameMode        = 0;
    gSelLevelSetting = 3;
    ovlSetScreen(12);
    texts = ovlScreenTexts();
    EXPECT_EQ(texts[0].text, "t4129");
    EXPECT_EQ(texts[1].text, "t8207");
    idle(15);
    press(kCancel);  // nothing in mode 0
    press(kStart);   // confirm alone takes the intro, so a held soft reset passes it
    EXPECT_EQ(gOvlState.open, 12);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 0);
    EXPECT_EQ(gOvlPhases, (std::vector<int>{3}));
    gGameMode = 3;
    ovlSetScreen(12);
    idle(15);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 23);
}

// The end menu's rows by mode and unlocks.
TEST_F(OvlResults, EndMenuRows)
{
    RiderCareerRec& career = vslSaveOptions.riders[0];
    struct Case {
        uint8_t               mode, sub, options;
        uint8_t               levels, bikes, looks;
        uint32_t              flags;
        std::vector<uint16_t> strings;
    };
    const std::vector<uint16_t> versus = {4273, 4277, 4278, 4279, 4281};
    const Case                  cases[] = {
        {0, 0, 0, 1, 1, 1, 0, {4272, 4277, 4278, 4279, 4280}},
        {0, 0, 0, 2, 1, 1, 1u << 7, {4272, 4274, 4275, 4277, 4278, 4279, 4280}},  // a new look
        {0, 1, 0, 1, 1, 2, 0, {4272, 4275, 4277, 4278, 4279, 4280}},               // looks outside the career
        {0, 1, 0, 1, 1, 1, 1u << 6, {4272, 4277, 4278, 4279, 4280}},               // marks count only in it
        {4, 0, 0, 1, 1, 1, 0, versus},
        {4, 0, kGameOptTie, 1, 1, 1, 0, {4273, 4278, 4279, 4281}},
    };
    for (const Case& c : cases) {
        gGameMode = c.mode, gGameSubMode = c.sub, gGameOptions = c.options;
        career.levels = c.levels, career.bikes = c.bikes, career.looks = c.looks, career.flags = c.flags;
        ovlSetScreen(10);
        std::vector<uint16_t> got;
        for (int i = 0; i < gOvlState.menuCount; i++)
            got.push_back(gOvlState.menu[i].string);
        EXPECT_EQ(got, c.strings) << int(c.mode) << " " << int(c.sub);
        EXPECT_EQ(gOvlScreens[10]->items, c.strings.size());
        ASSERT_FALSE(ovlScreenTexts().empty());
        EXPECT_EQ(ovlScreenTexts()[0].text, c.mode == 0 ? "t4271" : c.options ? "t4121" : "t12370");
    }
    // rows from 420 - 29 x count once the delay is over; a totals row
    gGameMode = 1, gGameSubMode = 0, gGameOptions = 0, gPlayerCount = 2;
    gPlayerRecsGroup[1].gameTotal          = 900;
    ScoreRecord* main                      = gameGetRecord(gameRecordKey(1, 0, 1, kGameSlotGame, 0));
    main->player                           = 1;
    ovlSetScreen(10);
    frame();
    EXPECT_FALSE(find("t4273"));
    idle(15);
    frame();
    ASSERT_TRUE(find("t4273", 420 - 29 * 5));
    ASSERT_TRUE(find("900", 137));
    EXPECT_EQ(find("900", 137)->colour, 0xE0A040u);
    EXPECT_EQ(find("900", 137)->x + qoverTextWidth("900", find("900", 137)->font), 586);
    EXPECT_TRUE(find("t4096 t4109:", 137));
    EXPECT_TRUE(row(166).empty()) << "two players, two rows";
}

TEST_F(OvlResults, EndMenuQuestionsSetTheSelectionToResume)
{
    vslSaveOptions.riders[0].levels = 2;
    ovlSetScreen(10);
    idle(15);
    press(kDown);
    press(kConfirm);  // {1, 4274}
    EXPECT_EQ(gOvlState.open, 7);
    EXPECT_EQ(ovlGetScreenId(), 10);
    EXPECT_EQ(gSelResume, 3);
    EXPECT_EQ(gOvlState.currentOnly, 0);
    ovlSetScreen(10);
    idle(15);
    gOvlScreens[10]->current = 5;  // {8, 4280}
    press(kConfirm);
    EXPECT_EQ(gSelResume, 0);
    ovlSetScreen(10);
    idle(15);
    gOvlScreens[10]->current = 4;  // {7, 4279}: the high scores
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 21);
    // the change row asks for a bike (1) or a look (2): in the career by what
    // is new (bits 6 and 7), outside it by what there is to choose from
    struct Case {
        uint8_t  sub, bikes, looks;
        uint32_t flags;
        uint8_t  resume;
    };
    const Case cases[] = {{0, 1, 1, 1u << 6, 1}, {0, 1, 1, 1u << 7, 2}, {1, 2, 2, 0, 1}, {1, 1, 2, 0, 2}};
    RiderCareerRec& career = vslSaveOptions.riders[0];
    career.levels          = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sub " << int(c.sub) << " flags " << c.flags);
        gGameSubMode = c.sub;
        career.bikes = c.bikes, career.looks = c.looks, career.flags = c.flags;
        ovlSetScreen(10);
        idle(15);
        ASSERT_EQ(gOvlState.menu[1].string, 4275);
        press(kDown);
        press(kConfirm);
        EXPECT_EQ(gOvlState.open, 7);
        EXPECT_EQ(gSelResume, c.resume);
    }
}

// The new best's name: ten letters at most, stored into the table and the
// profile, through the save file and back.
TEST_F(OvlFiles, NameEntryStoresAndTheSaveKeepsIt)
{
    std::memcpy(vslSaveProfiles[0].name, "ABCDEFGHIJKL", 13);
    gPlayerRecsGroup[0].rider = 3;
    gPlayerRecsGroup[0].look  = 2;
    gQrollerSlots[0].bike     = 1;
    ScoreRecord* best         = gameGetRecord(gameRecordKey(0, 0, kGameRecRun, kGameSlotStored, 0));
    best->value               = 43210;
    best->flags               = kScoreImproved;
    ScoreRecord* height       = gameGetRecord(gameRecordKey(0, 0, kGameRecHeight, kGameSlotStored, 0));
    height->value             = 777;  // not improved: its entry stays
    ovlSetScreen(17);
    EXPECT_STREQ(gOvlName, "ABCDEFGHIJ");
    EXPECT_EQ(gOvlNameCursor, 9);
    idle(15);
    press(kRight);  // an eleventh letter
    press(kLeft);
    EXPECT_STREQ(gOvlName, "ABCDEFGHI");
    press(kRight);
    EXPECT_STREQ(gOvlName, "ABCDEFGHII");
    press(kRight);
    press(kUp);
    EXPECT_EQ(events(), (std::vector<int>{2004, 2005, 2002, 2004, 2001}));
    EXPECT_STREQ(gOvlName, "ABCDEFGHIJ");
    // the letters' ring: space, capitals, small letters
    const std::pair<char, char> ups[] = {{' ', 'A'}, {'Z', 'a'}, {'z', ' '}};
    for (const auto& [from, to] : ups) {
        gOvlName[9] = from;
        press(kUp);
        EXPECT_EQ(gOvlName[9], to) << from;
        press(kDown);
        EXPECT_EQ(gOvlName[9], from) << to;
    }
    gOvlName[9] = 'J';
    const HighScoreEntry before = *comdataGetLevelRecord(gameRecordKey(0, 0, kGameRecHeight, 0, 0));
    gOvlHeard.clear();
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 19);
    const HighScoreEntry* e = comdataGetLevelRecord(gameRecordKey(0, 0, kGameRecRun, kGameSlotStored, 0));
    EXPECT_EQ(e->value, 43210u);
    EXPECT_EQ(e->rider, 3);
    EXPECT_EQ(e->spare[0], 2);
    EXPECT_EQ(e->spare[1], 1);
    EXPECT_STREQ(e->name, "ABCDEFGHIJ");
    EXPECT_EQ(std::memcmp(&before, comdataGetLevelRecord(gameRecordKey(0, 0, kGameRecHeight, 0, 0)), sizeof before), 0);
    EXPECT_STREQ(vslSaveProfiles[0].name, "ABCDEFGHIJ");
    // a career level with nothing pending: the save is written
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 10);
    EXPECT_EQ(gOvlSaving, 1);
    std::memset(&vslSaveRecords.levels, 0, sizeof vslSaveRecords.levels);
    std::memset(vslSaveProfiles[0].name, 0, sizeof vslSaveProfiles[0].name);
    ASSERT_EQ(saveFileRead(), kSaveFileOk);
    EXPECT_STREQ(comdataGetLevelRecord(gameRecordKey(0, 0, kGameRecRun, 0, 0))->name, "ABCDEFGHIJ");
    EXPECT_EQ(comdataGetLevelRecord(gameRecordKey(0, 0, kGameRecRun, 0, 0))->value, 43210u);
    EXPECT_STREQ(vslSaveProfiles[0].name, "ABCDEFGHIJ");
}

TEST_F(OvlResults, NameEntryOfAnEmptyNameAndTheFirstLetter)
{
    vslSaveProfiles[0].name[0] = '\0';
    ovlSetScreen(17);
    EXPECT_STREQ(gOvlName, " ");
    EXPECT_EQ(gOvlNameCursor, 0);
    idle(15);
    press(kLeft);
    press(0x20);  // the other delete button
    EXPECT_EQ(events(), (std::vector<int>{2004, 2004}));
    EXPECT_STREQ(gOvlName, " ");
    frame();
    ASSERT_TRUE(find(" ", 226));
    EXPECT_EQ(centre(*find(" ", 226)), 345 - 53 / 2);
}

TEST_F(OvlResults, HighScoreRowsAndTheirBlink)
{
    gGameMode                                                          = 7;  // distances in feet
    comdataGetLevelRecord(gameRecordKey(7, 0, kGameRecRun, 0, 0))->value = 100;
    HighScoreEntry* combo = comdataGetLevelRecord(gameRecordKey(7, 0, kGameRecCombo, 0, 0));
    combo->value          = 3048;
    combo->rider          = 4;
    std::memcpy(combo->name, "COMBO", 6);
    gameGetRecord(gameRecordKey(7, 0, kGameRecCombo, 0, 0))->flags = kScoreImproved;
    ovlSetScreen(19);
    gOvlState.frames = 1;
    frame();
    const int y = 141 + 22;
    EXPECT_TRUE(find("3' 3\"", 141));  // type 1 in modes 6-10
    ASSERT_TRUE(find("3048", y));      // types 2 and 3 as numbers
    EXPECT_EQ(find("3048", y)->colour, 0x2C05050u);
    EXPECT_EQ(find("COMBO", y)->colour, 0x2C05050u);
    EXPECT_EQ(centre(*find("COMBO", y)), 431);
    EXPECT_EQ(find("3048", y)->x + qoverTextWidth("3048", find("3048", y)->font), 586);  // ends there
    EXPECT_EQ(find("r4", y)->x, 208);
    EXPECT_EQ(find("r4", y)->colour, 0xD09010u | 2u << 24);
    EXPECT_EQ(find("t4246:", y)->x, 53);
    gOvlState.frames = 2;
    frame();
    EXPECT_EQ(find("3048", y)->colour, 0x2D0D0D0u);
    ovlSetScreen(18);  // from the pause menu nothing blinks
    gOvlState.frames = 1;
    frame();
    EXPECT_EQ(find("3048", y)->colour, 0x2D0D0D0u);
    press(kCancel);
    EXPECT_EQ(gOvlState.open, 1);
    ovlSetScreen(20);
    press(kCancel);
    EXPECT_EQ(gOvlState.open, 9);
    ovlSetScreen(21);  // from the end menu
    press(kCancel);
    EXPECT_EQ(gOvlState.open, 10);
    // after the name entry of a two-player game: results, or the next run
    gGameMode = 3;
    ovlSetScreen(19);
    press(kCancel);
    EXPECT_EQ(gOvlState.open, 19);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 25);
    gGameMode = 6;
    ovlSetScreen(19);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 0);
    EXPECT_EQ(gOvlPhases, (std::vector<int>{3}));
}

// Which pages a game's rewards show, each line's strings, and when confirm
// is taken.
TEST_F(OvlFiles, RewardPagesByTheirFlags)
{
    struct Case {
        int32_t                            level, rider;
        uint32_t                           flags;
        std::vector<std::vector<uint16_t>> pages;  // of the pages visited, in order
    };
    const Case cases[] = {
        {0, 0, 0x1, {{8611}}},                 // level 0 tier 0: {4, 1}
        {0, 3, 0x4, {{8671}}},                 // {5, 0} by rider 3's code-5 row
        {2, 10, 0x1, {{8655}}},                // a look for riders 10 and 11
        {5, 0, 0xC, {{8639, 8621}}},           // tier 1's two rewards
        {2, 0, 0x30 | 0x100 | 0x200 | 0x400,  // tier 2, its group, all levels, all careers
         {{8775}, {8799}, {8847}, {8659}}},
        {2, 7, 0x20 | 0x100 | 0x200, {{}, {8827}, {8849 + 2}}},  // rider 7's own reward {10, 1}
        {0, 10, 0x40 | 0x200 | 0x400, {{}, {}, {8771 + 24}}},    // rider 10's {6, 12}; it stops after page 2
        {0, 11, 0x40 | 0x200 | 0x800, {{}, {}, {8847}, {}}},     // rider 11's page 4 shows nothing
        {0, 0, 0x200, {{}}},                                     // no group reward: page 0 ends it
        {9, 0, 0x100 | 0x200, {{}, {8643}, {8847}}},             // the last group's third reward alone
    };
    for (const Case& c : cases) {
        gSelLevelSetting             = c.level;
        vslSaveProfiles[0].rider     = uint8_t(c.rider);
        gPlayerRecsGroup[0].rider    = int16_t(c.rider);
        gPlayerRecsGroup[0].unlockFlags = c.flags;
        ovlSetScreen(16);
        std::vector<std::vector<uint16_t>> pages;
        for (int guard = 0; gOvlState.open == 16 && guard < 6; guard++) {
            std::vector<uint16_t> lines;
            for (int i = 0; i < gOvlRewardPage.count; i++)
                lines.push_back(gOvlRewardPage.lines[i].string);
            pages.push_back(lines);
            const int32_t page = gOvlState.subState;
            idle(16 * (gOvlRewardPage.count + 1) - 1);
            press(kConfirm);  // one frame early
            EXPECT_EQ(gOvlState.subState, page);
            EXPECT_EQ(gOvlState.open, 16);
            press(kConfirm);
        }
        EXPECT_EQ(pages, c.pages) << c.level << " " << c.rider << " " << c.flags;
        EXPECT_EQ(gOvlState.open, 10);
        EXPECT_EQ(gOvlSaving, 1);
    }
    EXPECT_EQ(readFile(game.file("save/SAVE.DAT")).size(), 9052u);
}

TEST_F(OvlResults, RewardLinesRevealAndTheirPlaces)
{
    gSelLevelSetting                = 5;
    gPlayerRecsGroup[0].unlockFlags = 0xC;
    comdataGetGoalInfo(0, 5)->set   = 1;
    ovlSetScreen(16);
    EXPECT_EQ(gOvlHeard.back().type, 5011);
    EXPECT_EQ(gOvlHeard.back().a, 0);
    ASSERT_EQ(gOvlRewardPage.count, 2);
    EXPECT_EQ(gOvlRewardPage.lines[0].y, 296 - 46);
    EXPECT_EQ(gOvlRewardPage.lines[1].y, 296);
    EXPECT_STREQ(gOvlRewardPage.lines[0].glyph, "B");
    EXPECT_STREQ(gOvlRewardPage.lines[1].glyph, "L");
    frame();
    EXPECT_TRUE(find("t8546", 108));  // career level, set 1 not done: 8543 + 3
    gOvlState.frames = 16 + 5;  // the second line appearing: n = trunc(5 x 0.6) = 3
    frame();
    ASSERT_TRUE(find("t8639", 250));
    EXPECT_EQ(find("t8639", 250)->x, 86 + 40);
    EXPECT_EQ(find("t8639", 250)->colour, 0x2F0F0F0u);
    ASSERT_TRUE(find("t8622", 296 + 20));
    EXPECT_EQ(find("t8622", 316)->colour, 0x2606060u);
    std::vector<const OvlDrawn*> glyphs;
    for (const OvlDrawn& d : gOvlDrawn)
        if (d.text == "L")
            glyphs.push_back(&d);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0]->colour, 0x2303030u);
    EXPECT_EQ(glyphs[0]->palette, 2);
    EXPECT_EQ(glyphs[1]->colour, 0x3181818u);
    EXPECT_EQ(glyphs[0]->y, 296 - 10 / 2 + 21);
    // each line's sound on its first frame after it starts, once
    std::vector<int32_t> goalAt;
    for (int32_t f = 16; f < 20; f++) {
        gOvlState.frames = f;
        gOvlHeard.clear();
        frame();
        for (const OvlHeard& h : gOvlHeard)
            if (h.type == 5008)
                goalAt.push_back(f);
    }
    EXPECT_EQ(goalAt, (std::vector<int32_t>{17}));
    // the level climbs 32 a step to 224 (7 steps), then is full at 240
    const std::pair<int32_t, uint32_t> steps[] = {{13, 0x2E0E0E0u}, {14, 0x2F0F0F0u}};
    for (const auto& [in, colour] : steps) {
        gOvlState.frames = 16 + in;
        frame();
        ASSERT_TRUE(find("t8622", 316));
        EXPECT_EQ(find("t8622", 316)->colour, colour) << in;
    }
    gOvlState.frames = 40;  // both shown
    frame();
    EXPECT_EQ(find("t8622", 316)->colour, 0x2F0F0F0u);
}

TEST_F(OvlResults, RewardHeadingsOfACompetitionMedal)
{
    gSelLevelSetting          = 9;
    gPlayerRecsGroup[0].rider = 4;
    gGameJudgeRanking[0]      = 1;
    gGameJudgeRanking[1]      = 4;  // second: medal 2
    EXPECT_EQ(ovlRewardHeading(0, 0), 8552u + 6);
    EXPECT_EQ(ovlRewardHeading(0, 1), 8561u + 27 + 6);
    EXPECT_EQ(ovlRewardHeading(0, 2), 8600u);
    EXPECT_EQ(ovlRewardHeading(0, 4), 8606u);
}

// The replay dump from the end menu: the buffer's bytes under the demo's
// name in the game folder's replay folder, never a partial file.
TEST_F(OvlFiles, EndMenuDumpsTheReplay)
{
    replayInit();
    gSelLevelSetting          = 3;
    gPlayerRecsGroup[0].rider = 7;
    RiderCareerRec& career    = vslSaveOptions.riders[0];
    career.levels = career.bikes = career.looks = 1;
    career.flags                                = 0;
    // opened before the replay is made: with the replay there, the menu would
    // start it behind itself, which needs a level
    ovlSetScreen(10);
    idle(15);
    const ReplayParams params{1, 0, 256};
    gGameReplays[0] = replayCreate(&params);
    ASSERT_NE(gGameReplays[0], kReplayNone);
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    replayGetBuffer(gGameReplays[0], &blob, &size);
    ASSERT_TRUE(blob);
    for (uint32_t i = 0; i < size; i++)
        blob[i] = uint8_t(i * 7);
    const std::string bytes(reinterpret_cast<const char*>(blob), size);
    press(0x100 | kStart);
    EXPECT_EQ(events(), (std::vector<int>{2002}));
    EXPECT_EQ(gOvlState.open, 10);  // the menu stays
    EXPECT_TRUE(readFile(game.file("replay/demo0307.rpy")) == bytes);
    // a write cut short: refused, the old dump as it was, nothing left over
    blob[0] ^= 0xFF;
    gWriteLimit = 10;
    gOvlHeard.clear();
    press(0x100 | kStart);
    EXPECT_EQ(events(), (std::vector<int>{2004}));
    EXPECT_TRUE(readFile(game.file("replay/demo0307.rpy")) == bytes);
    struct stat st;
    EXPECT_NE(stat(game.file("replay/demo0307.rpy.tmp").c_str(), &st), 0);
    gWriteLimit = -1;
    // a folder that cannot be made
    ASSERT_EQ(crtRemove(".\\replay\\demo0307.rpy"), 0);
    ASSERT_EQ(rmdir(game.file("replay").c_str()), 0);
    game.write("replay", "a file");
    gOvlHeard.clear();
    press(0x100 | kStart);
    EXPECT_EQ(events(), (std::vector<int>{2004}));
    // start alone is the menu's confirm; leaving the menu puts the replay's
    // rider back, which needs a level, so the replay goes first
    replayDestroy(gGameReplays[0]);
    gOvlScreens[10]->current = 3;  // {7, 4279}
    press(kStart);
    EXPECT_EQ(gOvlState.open, 21);
}
}  // namespace

namespace {
// What a dump holds as the attract demo would take it: a two-player game's
// replay (no state sections) fits the demo buffer and passes its check; a
// one-player game's carries the props' and goals' sections and is too big.
TEST_F(OvlFiles, DumpsAsDemoBlobs)
{
    replayInit();
    const ReplayParams demo{kReplayNoRider | kReplayNoProps | kReplayNoGoals, 0, kActionDemoStream};
    uint8_t*           buffer = nullptr;
    uint32_t           room   = 0;
    replayGetBuffer(replayCreate(&demo), &buffer, &room);
    struct Case {
        uint8_t  flags;
        uint32_t capacity;
        bool     fits;
    };
    for (const Case& c : {Case{1, 4096, false}, Case{7, 2048, true}}) {
        const ReplayParams params{c.flags, 0, c.capacity};
        const uint8_t      h = replayCreate(&params);
        ASSERT_NE(h, kReplayNone);
        ASSERT_EQ(ovlDumpReplay(h, 0, c.flags), 1);
        const std::string blob = readFile(game.file("replay/demo000" + std::to_string(c.flags) + ".rpy"));
        EXPECT_EQ(blob.size() <= room, c.fits) << blob.size() << " " << room;
        if (c.fits) {
            EXPECT_EQ(actionDemoBlobValid(reinterpret_cast<const uint8_t*>(blob.data()), uint32_t(blob.size())), 1);
        } else {
            EXPECT_EQ(blob.size(), 11650u);
        }
    }
}
}  // namespace
