/*
 * Drives the two-player overlay screens 22 to 25 and the end menu 10 with button presses, then
 * checks the texts drawn, the events heard and the game values changed. A test sets the game
 * globals, enters a screen with ovlSetScreen, presses buttons and calls frame, whose output is
 * looked up through find and row. The globals outlive a screen change, so later parts of a test
 * build on what earlier parts left. The event, phase and mode lists grow until they are cleared.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ovlframes.h"

namespace {
constexpr uint32_t kConfirm = 0x80, kCancel = 0x10, kDown = 2, kUp = 1, kLeft = 4, kRight = 8;

class OvlMp : public OvlFrames {
protected:
    void SetUp() override
    {
        OvlFrames::SetUp();
        gPlayerCount = 2;
        // The cursor is the index of the last letter, so it has to change together with the word:
        // 2 for three letters.
        std::strcpy(gOvlMpWord, "VSL");
        gOvlMpWordCursor = 2;
        gOvlSavedSubMode = 0;
    }
};

TEST_F(OvlMp, ModeSelectSubModeWrapsAndStartsTheMode)
{
    ovlSetScreen(22);
    EXPECT_EQ(gOvlState.currentOnly, 0);
    // Four sub-modes in a ring: left from 0 gives 3, right gives 0 again, and the third press
    // leaves 1, which the checks after the confirm rely on.
    press(kLeft, 1);
    EXPECT_EQ(gOvlSavedSubMode, 3);
    press(kRight);
    EXPECT_EQ(gOvlSavedSubMode, 0);
    press(kRight);
    EXPECT_EQ(events(), (std::vector<int>{2001, 2001, 2001}));
    frame();
    ASSERT_TRUE(find("t12290 - t12302", 140));
    EXPECT_EQ(find("t12290 - t12302", 140)->colour, ovlPulseColor());
    // The tenth row, 20 apart from 140, so y 320; it is not selected and keeps its plain colour.
    ASSERT_TRUE(find("t12299", 140 + 20 * 9));
    EXPECT_EQ(find("t12299", 320)->colour, 0x23040E0u);
    // left and right elsewhere change nothing; confirm starts mode row + 1
    press(kDown);
    press(kDown);
    press(kLeft);
    EXPECT_EQ(gOvlSavedSubMode, 1);
    press(kConfirm, 1);
    // Two steps down from row 0 is row 2, hence mode 3.
    EXPECT_EQ(gOvlModes, (std::vector<int>{3}));
    EXPECT_EQ(gGameSubMode, 1);  // the sub-mode goes to every mode started here
    // the last item: the standard row 2 pulses, and it asks before leaving
    ovlSetScreen(22);
    // One step up lands on index 10, the item after mode rows 0 to 9, so entering the screen again
    // has dropped the row 2 chosen before.
    press(kUp);
    EXPECT_EQ(gOvlScreens[22]->current, 10);
    frame();
    ASSERT_TRUE(find("t4104"));
    EXPECT_EQ(find("t4104")->colour, ovlPulseColor());
    EXPECT_EQ(find("t4104")->y, 391);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 7);
    // The question is open, yet the screen id still names the one to return to.
    EXPECT_EQ(ovlGetScreenId(), 22);
    EXPECT_EQ(gOvlModes.size(), 1u);
}

TEST_F(OvlMp, WordEntryTakesEightLettersAndStepsAcrossTheCases)
{
    ovlSetScreen(23);
    idle(15);
    // The presses alternate between the two pads, so both may edit. An added letter copies the one
    // before it, and five of them take the word from three letters to eight.
    for (int i = 0; i < 5; i++)
        press(kRight, i & 1);
    EXPECT_STREQ(gOvlMpWord, "VSLLLLLL");
    EXPECT_EQ(gOvlMpWordCursor, 7);
    gOvlHeard.clear();
    press(kRight);  // a ninth letter
    EXPECT_EQ(events(), (std::vector<int>{2004}));
    EXPECT_STREQ(gOvlMpWord, "VSLLLLLL");
    // Up runs from Z into the lower case and from z round to A; down must undo each step exactly.
    const std::pair<char, char> ups[] = {{'L', 'M'}, {'Z', 'a'}, {'z', 'A'}};
    for (const auto& [from, to] : ups) {
        gOvlMpWord[7] = from;
        press(kUp);
        EXPECT_EQ(gOvlMpWord[7], to) << from;
        press(kDown);
        EXPECT_EQ(gOvlMpWord[7], from) << to;
    }
    frame();
    ASSERT_TRUE(find("t12365", 108));
    EXPECT_EQ(centre(*find("t12365", 108)), 319);
    EXPECT_EQ(find("t12365", 108)->colour, 0x13040E0u);
    // Eight letters 53 apart span 371 between the outer centres; half of that, cut to 185, puts
    // the first centre at 134.
    const int first = 319 - (53 * 8 - 53) / 2;
    ASSERT_TRUE(find("V", 226));
    EXPECT_EQ(centre(*find("V", 226)), first);
    EXPECT_EQ(find("V", 226)->colour, 0x13040E0u);
    // deleting back to the first letter, which stays
    for (int i = 0; i < 7; i++)
        press(kLeft);
    EXPECT_STREQ(gOvlMpWord, "V");
    EXPECT_EQ(events().back(), 2005);
    gOvlHeard.clear();
    press(kLeft);
    EXPECT_EQ(events(), (std::vector<int>{2004}));
    // an empty word is refused; a word is stored and the first run set up
    gOvlMpWord[0] = '\0';
    gOvlHeard.clear();
    press(kConfirm);
    EXPECT_EQ(events(), (std::vector<int>{2004}));
    EXPECT_EQ(gOvlState.open, 23);
    std::strcpy(gOvlMpWord, "BMX");
    press(kConfirm, 1);
    EXPECT_EQ(gOvlState.open, 0);
    EXPECT_STREQ(gGameHorseWord, "BMX");
    EXPECT_EQ(gOvlPhases, (std::vector<int>{3}));
    ovlSetScreen(23);
    idle(15);
    // Cancel goes back to screen 12, while a confirmed word closes the overlay and asks for phase
    // 3.
    press(kCancel);
    EXPECT_EQ(gOvlState.open, 12);
}

// Letters past the word's length are not shown; the newest blinks for the
// player who landed nothing.
TEST_F(OvlMp, LetterRowsShowAtMostTheWord)
{
    gGameMode = 3;
    gameSetHorseWord("VSL");
    gGameOptions                   = kGameOptRoundEnd;
    // Ten is far past the three-letter word, so the row must stop at its end.
    gPlayerRecsGroup[0].roundTally = 10;
    gPlayerRecsGroup[1].roundTally = 1;
    // A score for this run keeps the second player's newest letter from blinking.
    gPlayerRecsGroup[1].runScore   = 50;
    ovlSetScreen(25);
    gOvlState.frames = 1;
    frame();
    const auto first = row(108);
    ASSERT_EQ(first.size(), 4u);  // the label and three letters
    EXPECT_EQ(first[0]->text, "t4096 t4108:");
    EXPECT_EQ(first[0]->x, 53);
    EXPECT_EQ(first[0]->colour, 0x0040E0u);
    const char* letters[] = {"V", "S", "L"};
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(first[1 + j]->text, letters[j]);
        // Integer division gives the centres 469, 503 and 536.
        EXPECT_EQ(centre(*first[1 + j]), 436 + 134 * (j + 1) / 4);
    }
    EXPECT_EQ(first[3]->colour, 0x2C05050u);
    EXPECT_EQ(first[1]->colour, 0xD0D0D0u);
    const auto second = row(137);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(row(166).empty()) << "a row per player";
    EXPECT_EQ(second[1]->colour, 0xD0D0D0u);
    // The blink follows the frame counter: highlighted at 1, plain at 2.
    gOvlState.frames = 2;
    frame();
    EXPECT_EQ(row(108)[3]->colour, 0xD0D0D0u);
    EXPECT_TRUE(find("t12368", 60));
}

TEST_F(OvlMp, WinsLine)
{
    gGameMode = 2;
    struct Case {
        uint8_t     options, leader;
        uint32_t    wins[2];
        const char* text;
    };
    // The leader's wins come first: leader 1 with wins 1 and 2 reads 2-1. A tie names no leader.
    const Case cases[] = {
        {0, 1, {1, 2}, "t4096 t4109 t4119 2-1"},
        {kGameOptOver, 0, {3, 2}, "t4096 t4108 t4117 3-2"},
        {kGameOptOver, 0, {5, 0}, "t4096 t4108 t4118 5-0"},  // every round of five won
        {kGameOptTie, 0, {2, 2}, "t4120 2-2"},
    };
    for (const Case& c : cases) {
        gGameOptions          = c.options;
        gGameRoundWinners[15] = c.leader;
        gPlayerRecsGroup[0].roundTally = c.wins[0];
        gPlayerRecsGroup[1].roundTally = c.wins[1];
        // The body is drawn directly here, so the list is emptied by hand to leave its line alone.
        gOvlDrawn.clear();
        overlympDrawBody(200);
        ASSERT_EQ(gOvlDrawn.size(), 1u);
        EXPECT_EQ(gOvlDrawn[0].text, c.text);
        EXPECT_EQ(centre(gOvlDrawn[0]), 319);
    }
    // one player: the wins of none other, the letters of one row
    gPlayerCount          = 1;
    gGameOptions          = 0;
    gGameRoundWinners[15] = 0;
    gOvlDrawn.clear();
    overlympDrawBody(200);
    ASSERT_EQ(gOvlDrawn.size(), 1u);
    EXPECT_EQ(gOvlDrawn[0].text, "t4096 t4108 t4119 ");
    gOvlDrawn.clear();
    int32_t y = 108;
    ovlDrawPlayerNames(&y);
    // One row moves y on by 29, from 108 to 137.
    EXPECT_EQ(y, 137);
    gGameOptions = kGameOptTie;
    gOvlDrawn.clear();
    overlympDrawBody(200);
    // The tally of 2 is left over from the last case above.
    EXPECT_EQ(gOvlDrawn[0].text, "t4120 2");
}

TEST_F(OvlMp, NextRiderCardBySetterAndFollower)
{
    gGameMode      = 3;
    gGameOptions   = kGameOptOpener;
    ovlSetScreen(24);
    EXPECT_EQ(gOvlScreens[24]->items, 2);
    // Buttons are pressed after idle has run these 15 frames out.
    EXPECT_EQ(gOvlState.delay, 15);
    idle(15);
    frame();
    EXPECT_TRUE(find("t12366", 60));
    EXPECT_FALSE(find("t12367:"));
    EXPECT_TRUE(find("t4104"));
    EXPECT_FALSE(find("t4103"));
    // a follower sees the setter's tricks and may watch the setter's run
    gGameOptions     = 0;
    gGameHorseCount  = 2;
    gGameHorseTricks[0] = {};
    gGameHorseTricks[0].trick    = 3;
    // 255 stands for no modifier here and for no trick in the next entry, so each entry shows a
    // single name.
    gGameHorseTricks[0].modifier = 255;
    gGameHorseTricks[1]          = {};
    gGameHorseTricks[1].trick    = 255;
    gGameHorseTricks[1].modifier = 2;
    gGameHorseTricks[2]          = gGameHorseTricks[0];  // past the count: not shown
    gCurrentPlayer               = 1;
    ovlSetScreen(24);
    EXPECT_EQ(gOvlScreens[24]->items, 3);
    idle(15);
    frame();
    EXPECT_TRUE(find("t4096 t4109", 108));
    EXPECT_TRUE(find("t12367:", 143));
    ASSERT_TRUE(find("backflip", 172));
    EXPECT_EQ(centre(*find("backflip", 172)), 186);
    EXPECT_TRUE(find("t4286", 172));
    EXPECT_TRUE(find("to", 182));
    EXPECT_TRUE(find("one hander", 192));
    EXPECT_TRUE(find("t4331", 192));
    // A third trick would stand at 212, 20 below the second.
    EXPECT_FALSE(find("backflip", 212));
    EXPECT_TRUE(find("t4103"));
    press(kDown, 1);
    press(kConfirm, 1);
    EXPECT_EQ(gOvlState.open, 0);
    EXPECT_EQ(gOvlViews, (std::vector<int>{2}));
    EXPECT_EQ(gDemoPlayer, 1);
}

TEST_F(OvlMp, CardOfTheScoreGamesAndTheResults)
{
    gGameMode     = 4;
    // The run count starts at 0, so 1 is shown as run 2.
    gGameRunCount = 1;
    gPlayerRecsGroup[0].gameTotal                              = 1234;
    gameGetRecord(gameRecordKey(4, 0, 0, kGameSlotGame, 0))->value   = 2000;
    gameGetRecord(gameRecordKey(4, 0, 0, kGameSlotStored, 0))->value = 5000;
    ovlSetScreen(24);
    idle(15);
    frame();
    EXPECT_TRUE(find("t4100 2", 60));
    EXPECT_TRUE(find("t4097:", 143));
    EXPECT_TRUE(find("1234", 143));
    EXPECT_TRUE(find("t4106:", 172));
    EXPECT_TRUE(find("2000", 172));
    EXPECT_TRUE(find("5000", 201));
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 0);
    EXPECT_EQ(gOvlPhases, (std::vector<int>{4}));
    // the results: run phase 3 while the game goes on, 6 at its end
    gGameMode = 1;
    ScoreRecord* stored = gameGetRecord(gameRecordKey(1, 0, 1, kGameSlotStored, 0));
    stored->value       = 800;
    // The highlight needs this flag and a record held by the current player; changing the player
    // below is enough to lose it.
    stored->flags       = kScoreImproved;
    gPlayerRecsGroup[0].runScore = 800;
    ovlSetScreen(25);
    gOvlState.frames = 15;
    frame();
    EXPECT_EQ(find("800", 143)->colour, 0x2C05050u);
    EXPECT_EQ(find("800", 172)->colour, 0x2C05050u);
    stored->player = 1;  // not the current player's
    frame();
    EXPECT_EQ(find("800", 172)->colour, 0xD0D0D0u);
    press(kConfirm);
    // Selects the first row again, so that the second confirm differs from the first just by the
    // game being over.
    gOvlScreens[25]->current = 0;
    gGameOptions             = kGameOptOver;
    ovlSetScreen(25);
    idle(15);
    press(kConfirm);
    // The leading 4 is from the card's confirm above, as the list was not cleared.
    EXPECT_EQ(gOvlPhases, (std::vector<int>{4, 3, 6}));
}

// The end menu of a two-player game has one title: the letter and wins
// games draw their own header, the others the title of a final tie or not.
TEST_F(OvlMp, EndMenuTitleOfEveryTwoPlayerMode)
{
    for (uint8_t mode = 1; mode <= 10; mode++)
        for (uint8_t options : {uint8_t(kGameOptOver), uint8_t(kGameOptOver | kGameOptTie)}) {
            gGameMode    = mode;
            gGameOptions = options;
            ovlSetScreen(10);
            frame();
            const bool tie  = options & kGameOptTie;
            const char* want = mode != 3 && tie ? "t4121" : "t12370";
            // A title may be registered with the screen or drawn directly at y 60. Counting both
            // sources catches a missing title as well as a doubled one.
            int         titles = 0;
            for (const OvlText& t : ovlScreenTexts())
                titles += t.text == "t4121" || t.text == "t12370";
            for (const OvlDrawn& d : gOvlDrawn)
                titles += d.y == 60 && (d.text == "t4121" || d.text == "t12370");
            const bool wanted = ovlFindText(ovlScreenTexts(), want) || find(want, 60);
            EXPECT_EQ(titles, 1) << "mode " << int(mode) << (tie ? ", tied" : "");
            EXPECT_TRUE(wanted) << "mode " << int(mode) << (tie ? ", tied" : "");
        }
}
}  // namespace
