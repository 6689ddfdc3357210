/*
 * Drives the in-run overlay screens with simulated pad presses and checks where they lead. The
 * usual path is ovlInit, ovlSetScreen to open a screen, press or idle to feed it ticks, then a
 * look at gOvlState, the save options, the texts read back from their glyphs, or the sound events
 * in gOvlHeard. Expected texts are string numbers such as "t4217", so the checks name a string and
 * not its wording. Events pile up until gOvlHeard is cleared, so tests clear it just before the
 * presses they want to judge.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "Qge/QgeMods/qmem.h"
#include "com/action/ridermode.h"
#include "com/qge/LmIF/lmapp.h"
#include "ovltest.h"
#include "support/debugprint.h"
#include "support/tempdir.h"
#include "tessel/core/twengine.h"

namespace {
// One bit per button, as press() writes them into a pad's held and changed words.
constexpr uint32_t kConfirm = 0x80, kCancel = 0x10, kPause = 0x4000, kDown = 2, kUp = 1, kLeft = 4, kRight = 8;

using OvlScreens = OvlTest;

TEST_F(OvlScreens, PauseMenuRowsAndActions)
{
    ovlInit();
    ovlSetScreen(1);
    EXPECT_EQ(gActionMode, 1);
    EXPECT_EQ(gQoverLayerGroup.layer, 1);
    // career level in mode 0 sub-mode 0: six rows, centred from y 240 - 6 x 29 / 2
    EXPECT_EQ(gOvlScreens[1]->items, 6);
    const auto texts = ovlScreenTexts();
    // Text 0 is the heading and the rows follow it, so six items make seven texts.
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0].text, "t4217");
    EXPECT_EQ(texts[0].y, 60);
    const char* rows[] = {"t4218", "t4220", "t4221", "t4222", "t4223", "t4224"};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(texts[1 + i].text, rows[i]);
        // The half height is 87, which puts the first row at 153 and the last at 153 + 29 x 5 =
        // 298.
        EXPECT_EQ(texts[1 + i].y, 153 + 29 * i);
        // A character takes 7 with its gap, so the text is 35 wide; the integer half is 17 and the
        // first glyph lands at x 302.
        EXPECT_EQ(texts[1 + i].x, 319 - 5 * 7 / 2);  // five glyphs of 6 and their gaps
    }
    // the current row pulses, the others keep the item colour
    ovlDraw();
    // The mask keeps the low 24 bits, the form in which ovlReadText packs red, green and blue.
    EXPECT_EQ(ovlReadText(gOvlState.itemTexts[0]).rgb, ovlPulseColor() & 0xFFFFFF);
    EXPECT_EQ(ovlReadText(gOvlState.itemTexts[1]).rgb, 0x3040E0u);
    press(kDown);
    press(kDown);
    EXPECT_EQ(gOvlScreens[1]->current, 2);
    EXPECT_EQ(ovlReadText(gOvlState.itemTexts[1]).rgb, 0x3040E0u);  // un-highlighted on leaving
    // From row 2 the three presses go to 1, to 0 and then round to the last row.
    press(kUp);
    press(kUp);
    press(kUp);
    EXPECT_EQ(gOvlScreens[1]->current, 5);  // wrapped
    // A wrap sounds like an ordinary move: two downs and three ups give five 2000 events.
    EXPECT_EQ(events(), (std::vector<int>{2000, 2000, 2000, 2000, 2000}));
    // confirm on the trick-list row (action 4) opens screen 4
    gOvlHeard.clear();
    // Setting the row directly skips the moves and their events, so only the confirm is heard.
    gOvlScreens[1]->current = 3;
    press(kConfirm);
    EXPECT_EQ(ovlGetScreenId(), 4);
    EXPECT_EQ(events(), (std::vector<int>{2002}));
    // the goal row on career levels 0-5 only
    for (const auto& [level, items] : {std::pair{5, 6}, {6, 5}, {7, 5}, {-1, 5}}) {
        // The rows are chosen when the screen opens, so the level has to change before the screen
        // is opened again.
        gSelLevelSetting = level;
        ovlSetScreen(1);
        EXPECT_EQ(gOvlScreens[1]->items, items) << level;
        // Text 2 is the second row. Without the goal row, t4221 moves up into its place.
        EXPECT_EQ(ovlScreenTexts()[2].text, items == 6 ? "t4220" : "t4221") << level;
    }
    // resume closes the overlay with the state event
    gOvlHeard.clear();
    press(kPause);
    EXPECT_EQ(ovlGetScreenId(), 0);
    EXPECT_EQ(gActionMode, 0);
    EXPECT_EQ(gQoverLayerGroup.layer, 0);
    ASSERT_FALSE(gOvlHeard.empty());
    // Only the first event is pinned down; closing may send more after it.
    EXPECT_EQ(gOvlHeard[0].type, 1000);
    EXPECT_EQ(gOvlHeard[0].a, 2);
    EXPECT_EQ(gOvlState.textCount, 0);
}

TEST_F(OvlScreens, QuestionReturnsToItsScreenInOverlayMode)
{
    ovlInit();
    ovlSetScreen(1);
    ovlSetScreen(2);  // options
    ASSERT_EQ(ovlGetScreenId(), 2);
    gActionMode        = 77;  // marks any mode change from here on
    // Cancel and the first row take their target from returnTo, so it must be set before the
    // question opens.
    gOvlState.returnTo = 2;
    ovlSetScreen(7);
    EXPECT_EQ(gActionMode, 77);       // the question changes no mode
    EXPECT_EQ(ovlGetScreenId(), 2);  // reports the screen it returns to
    EXPECT_EQ(ovlScreenTexts()[0].text, "t4254");
    press(kCancel);
    // The open field holds the screen really shown, while ovlGetScreenId already gave 2 during the
    // question. Only this field can prove the step from 7 back to 2.
    EXPECT_EQ(gOvlState.open, 2);
    EXPECT_EQ(gActionMode, 77);
    EXPECT_EQ(events().back(), 2003);
    // confirm on the first row also goes back
    ovlSetScreen(7);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 2);
}

TEST_F(OvlScreens, ReopenLastAndOutOfRangeIds)
{
    ovlInit();
    ovlSetScreen(14);
    ovlSetScreen(0);
    EXPECT_EQ(gOvlState.open, 0);
    // Closing with 0 leaves the remembered screen alone, so id 26 brings 14 back.
    ovlSetScreen(26);
    EXPECT_EQ(gOvlState.open, 14);
    ovlSetScreen(28);  // ignored
    ovlSetScreen(-1);
    EXPECT_EQ(gOvlState.open, 14);
    ovlSetScreen(4);
    // The memory follows the latest screen opened, with or without a close in between, so 4 has
    // replaced 14.
    ovlSetScreen(26);
    EXPECT_EQ(gOvlState.open, 4);
}

TEST_F(OvlScreens, NoUpdateBeforeTheMenuDelay)
{
    // Static locals can be used by the lambda without a capture, so it still converts to a plain
    // function pointer. A static is initialised only once, hence the separate reset of the count.
    static int calls;
    calls                         = 0;
    static int32_t lastFrames     = -1;
    // The record table is global and SetUp does not rebuild it, so the record is copied here and
    // put back at the end. Only EXPECT checks lie in between, so a failed one does not skip the
    // restore.
    OvlScreen      saved          = gOvlScreenRecords[7];
    gOvlScreenRecords[7].update   = [](int32_t frames) {
        calls++;
        lastFrames = frames;
        return 0;
    };
    ovlInit();
    ovlSetScreen(10);
    EXPECT_EQ(gOvlState.delay, 15);
    // These 15 ticks use up the delay without calling the record's update. The sixteenth tick is
    // the first to reach it, and passes 15 as its frames.
    idle(15);
    EXPECT_EQ(calls, 0);
    ovlUpdate();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastFrames, 15);
    gOvlScreenRecords[7] = saved;
}

TEST_F(OvlScreens, AudioVolumesAndTrack)
{
    // The reply must be in place before the screen opens, because opening it asks for the playing
    // track through ovlTestHear.
    gOvlTrackReply                 = 3;
    vslSaveOptions.effectsVolume   = 0;
    vslSaveOptions.musicVolume     = 17;
    ovlInit();
    ovlSetScreen(3);
    EXPECT_EQ(vslSaveOptions.musicTrack, 3);
    const auto texts = ovlScreenTexts();
    EXPECT_TRUE(ovlFindText(texts, "t4237:"));
    EXPECT_EQ(ovlFindText(texts, "t4237:")->y, 175);
    EXPECT_EQ(ovlFindText(texts, "t4238:")->y, 208);
    EXPECT_TRUE(ovlFindText(texts, "t4155"));  // 4143 + 4 x 3
    gOvlHeard.clear();
    press(kLeft);  // at 0: refused
    for (int i = 0; i < 18; i++)
        press(kRight);
    press(kRight);  // at 18: refused
    // Volume changes are the 1002 events: a tells the effects volume (0) from the music volume
    // (1), and b is the level sent.
    std::vector<int32_t> sent;
    for (const OvlHeard& h : gOvlHeard)
        if (h.type == 1002) {
            EXPECT_EQ(h.a, 0);
            sent.push_back(h.b);
        }
    // A step is worth 7, so level 17 sends 119, but the top level sends 127 where 7 x 18 would
    // give 126.
    std::vector<int32_t> want;
    for (int level = 1; level <= 18; level++)
        want.push_back(level == 18 ? 127 : 7 * level);
    EXPECT_EQ(sent, want);
    // The refused presses at the two ends are the first and last events heard, and they send no
    // volume.
    EXPECT_EQ(gOvlHeard.front().type, 2004);
    EXPECT_EQ(gOvlHeard.back().type, 2004);
    press(kDown);
    // Music starts at 17, so a single press reaches the top and sends 127.
    press(kRight);
    EXPECT_EQ(vslSaveOptions.musicVolume, 18);
    EXPECT_EQ(gOvlHeard.back().b, 127);
    EXPECT_EQ(gOvlHeard.back().a, 1);
    press(kDown);
    // The track row steps from 3 to 2, and its 1005 event carries the new track in a.
    press(kLeft);
    EXPECT_EQ(vslSaveOptions.musicTrack, 2);
    EXPECT_EQ(gOvlHeard.back().type, 1005);
    EXPECT_EQ(gOvlHeard.back().a, 2);
    // Writing the last track straight into the options saves seven presses; the next step starts
    // from this stored value and wraps.
    vslSaveOptions.musicTrack = 9;
    press(kRight);
    EXPECT_EQ(vslSaveOptions.musicTrack, 0);
    press(kCancel);
    EXPECT_EQ(gOvlState.open, 2);
}

// The track playing is taken as the stored one when it is a track (0-9);
// otherwise a stored number that is no track starts over at 0.
TEST_F(OvlScreens, AudioTrackFromThePlayer)
{
    struct Case {
        int32_t reply;
        uint8_t stored, want;
    };
    // Both edges of both ranges: replies 0 and 9 replace the stored 5, replies 10 and -1 do not; a
    // stored 9 is kept and a stored 10 becomes 0.
    const Case cases[] = {{0, 5, 0}, {9, 5, 9}, {10, 4, 4}, {-1, 9, 9}, {-1, 10, 0}};
    ovlInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "reply " << c.reply << " stored " << int(c.stored));
        gOvlTrackReply            = c.reply;
        vslSaveOptions.musicTrack = c.stored;
        ovlSetScreen(3);
        EXPECT_EQ(vslSaveOptions.musicTrack, c.want);
        // Closed again so that the next case opens the screen afresh and asks for the track once
        // more.
        ovlSetScreen(0);
    }
    // SetUp does not reset the reply, so it goes back to its initial value here.
    gOvlTrackReply = -1;
}

// The track's title lines are lit while their row is selected, however the
// selection got there.
TEST_F(OvlScreens, AudioTrackTitlesFollowTheSelection)
{
    gOvlTrackReply = 3;
    ovlInit();
    ovlSetScreen(3);
    // Draws a frame before reading, so the colours belong to the present selection. A missing line
    // yields 0, which matches neither lit nor dim, so the caller's comparison fails too.
    auto titles = [] {
        ovlDraw();
        const auto texts = ovlScreenTexts();
        const OvlText *first = ovlFindText(texts, "t4155"), *second = ovlFindText(texts, "t4154");
        EXPECT_TRUE(first && second);
        if (first && second) {
            // ovlReadText adds one to the packet's blend field, so 2 stands for a field of 1 with
            // the semi bit set.
            EXPECT_EQ(first->blend, 2);
            EXPECT_EQ(second->blend, 2);
        }
        return std::pair{first ? first->rgb : 0u, second ? second->rgb : 0u};
    };
    const std::pair<uint32_t, uint32_t> lit{0xD0D0D0, 0xD0D0D0}, dim{0x404040, 0x404040};
    EXPECT_EQ(titles(), dim);
    press(kDown);
    EXPECT_EQ(titles(), dim);
    press(kDown);
    ASSERT_EQ(gOvlScreens[3]->current, 2);
    EXPECT_EQ(titles(), lit);
    press(kDown);  // wraps to the first volume row
    EXPECT_EQ(titles(), dim);
    // Up from the first row wraps to the track row, so the selection now arrives from the other
    // side.
    press(kUp);
    EXPECT_EQ(titles(), lit);
    press(kUp);
    EXPECT_EQ(titles(), dim);
}

TEST_F(OvlScreens, OptionsChangeViewAndHints)
{
    ovlInit();
    ovlSetScreen(2);
    const auto texts = ovlScreenTexts();
    EXPECT_EQ(ovlFindText(texts, "t4227:")->x, 86);
    EXPECT_EQ(ovlFindText(texts, "t4227:")->y, 191);
    const OvlText* view = ovlFindText(texts, "t4231");
    ASSERT_TRUE(view);
    // The value is aligned by its right edge: five characters of 7 start at 518 and end at 553.
    EXPECT_EQ(view->x + 5 * 7, 553);
    press(kLeft);  // wraps to the top: 2 without the extra view unlocked
    EXPECT_EQ(vslSaveProfiles[0].viewMode, 2);
    press(kLeft);
    press(kLeft);
    EXPECT_EQ(vslSaveProfiles[0].viewMode, 0) << "down to 0 before wrapping";
    press(kLeft);
    EXPECT_EQ(vslSaveProfiles[0].viewMode, 2);
    press(kRight);
    EXPECT_EQ(vslSaveProfiles[0].viewMode, 0);
    press(kRight);
    press(kRight);
    EXPECT_EQ(vslSaveProfiles[0].viewMode, 2) << "up to the top before wrapping";
    press(kRight);
    EXPECT_EQ(vslSaveProfiles[0].viewMode, 0);
    // Bit 0 of the option flags adds a fourth view, so the wrap from 0 now lands on 3.
    vslSaveOptions.flags |= 1;
    press(kLeft);
    EXPECT_EQ(vslSaveProfiles[0].viewMode, 3);
    EXPECT_TRUE(ovlFindText(ovlScreenTexts(), "t4234"));
    press(kDown);
    press(kRight);
    EXPECT_EQ(vslSaveProfiles[0].flags, 2);  // the hints bit alone
    EXPECT_TRUE(ovlFindText(ovlScreenTexts(), "t4122"));
    press(kDown);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 3);
}

// Which button leaves an in-run screen, where to, and with which menu sound:
// start is confirm on none of these, and counts as cancel only where said.
TEST_F(OvlScreens, InRunScreensAnswerTheirOwnButtons)
{
    struct Case {
        int32_t          screen, row;
        uint32_t         button;
        int32_t          open;
        std::vector<int> sounds;
    };
    // For example {2, 2, kPause, 1, {2003}} opens screen 2, moves down twice, presses start and
    // expects screen 1 with a single 2003. Where the expected screen equals the opened one, the
    // button is ignored.
    const Case cases[] = {
        {2, 2, kConfirm, 3, {}},     {2, 0, kConfirm, 1, {}},     {2, 1, kConfirm, 1, {}},
        {2, 2, kPause, 1, {2003}},   {2, 0, kPause, 1, {2003}},   {2, 2, kCancel, 1, {2003}},
        {3, 0, kConfirm, 2, {}},     {3, 2, kPause, 2, {}},       {3, 1, kCancel, 2, {}},
        {7, 0, kPause, 7, {}},       {7, 1, kPause, 7, {}},       {7, 0, kConfirm, 1, {2003}},
        {4, 0, kPause, 4, {}},       {4, 0, kConfirm, 1, {}},     {4, 0, kCancel, 1, {}},
        {13, 0, kPause, 13, {}},     {14, 0, kPause, 14, {}},     {15, 0, kPause, 15, {}},
        {14, 0, kConfirm, 1, {2002}}, {14, 0, kCancel, 1, {2003}},
    };
    ovlInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "screen " << c.screen << " row " << c.row << " buttons " << c.button);
        gQsystemMode = kQsystemAction;
        // Screen 1 is opened first and made the return target, so the question, screen 7, has
        // somewhere to go back to.
        ovlSetScreen(1);
        gOvlState.returnTo = 1;
        ovlSetScreen(c.screen);
        for (int32_t i = 0; i < c.row; i++)
            press(kDown);
        // Too many downs would wrap to another row, so the position is checked before the button
        // under test is pressed.
        ASSERT_EQ(gOvlState.record->current, c.row);
        // Drops the events of opening the screens and moving to the row.
        gOvlHeard.clear();
        press(c.button);
        EXPECT_EQ(gOvlState.open, c.open);
        EXPECT_EQ(gQsystemMode, kQsystemAction) << "nothing quits";
        std::vector<int> menu;
        for (int e : events())
            if (e >= 2000 && e <= 2005)
                menu.push_back(e);
        EXPECT_EQ(menu, c.sounds);
        ovlSetScreen(0);
        ovlDraw();  // the removed texts go back to the pools
    }
}

TEST_F(OvlScreens, OnlyTheCurrentPlayerActs)
{
    gPlayerCount   = 2;
    gCurrentPlayer = 1;
    ovlInit();
    ovlSetScreen(1);
    // SetUp ties profile 1 to pad 1, so with player 1 current, pad 0 moves nothing.
    press(kDown, 0);
    EXPECT_EQ(gOvlScreens[1]->current, 0);
    press(kDown, 1);
    EXPECT_EQ(gOvlScreens[1]->current, 1);
    // where any player acts, a game of one has no second pad
    gPlayerCount = 1;
    ovlSetScreen(22);
    ASSERT_EQ(gOvlState.currentOnly, 0);
    press(kDown, 1);
    EXPECT_EQ(gOvlScreens[22]->current, 0);
    press(kDown, 0);
    EXPECT_EQ(gOvlScreens[22]->current, 1);
}

TEST_F(OvlScreens, TrickListRowsAndReturn)
{
    vslSaveOptions.riders[0].learned[0] = 0x01;  // trick 0 learned
    ovlInit();
    ovlSetScreen(5);
    EXPECT_EQ(ovlTrickAvailable(30), 1);  // grinds always
    EXPECT_EQ(ovlTrickAvailable(84), 0);
    EXPECT_EQ(ovlTrickAvailable(-1), 0);
    gOvlHeard.clear();
    press(kUp);  // at the top: refused
    EXPECT_EQ(events(), (std::vector<int>{2004}));
    press(kCancel);
    EXPECT_EQ(gOvlState.open, 9);
    // The way back depends on the screen: 5 returns to 9 and 6 to 10, while 4 returns to the pause
    // menu.
    ovlSetScreen(6);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 10);
}

// Tricks and modifiers whose class byte (the trick set's flag byte of their
// number) has bit 4 stay off the list until learned; grinds, stalls, lips and
// manuals are always on it. The trick set marks tricks 11-13.
TEST_F(OvlScreens, TheTrickListHidesClassBit4UntilLearned)
{
    for (int t = 0; t < kRiderTrickKinds; t++)
        ASSERT_EQ(gRiderTrickComboGroup.trickFlags[t] & 0x10, t >= 11 && t <= 13 ? 0x10 : 0) << t;
    // Modifiers start at position 46, so 57 is modifier 11 and shares the flag byte of trick 11.
    // Position 83 is the last one; 84 and -1 lie just outside.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 1},  {10, 1}, {11, 0}, {13, 0}, {14, 1}, {26, 1}, {27, 1}, {45, 1}, {46, 1},
        {56, 1}, {57, 0}, {59, 0}, {60, 1}, {83, 1}, {84, 0}, {-1, 0},
    };
    for (const auto& [position, listed] : cases)
        EXPECT_EQ(ovlTrickAvailable(position), listed) << position;

    // modifier 11 learned: 84 positions less the five still hidden
    std::memset(vslSaveOptions.riders[0].learned, 0, sizeof vslSaveOptions.riders[0].learned);
    // Learned bits go by list position, not by modifier number: 57 is bit 1 of byte 7.
    vslSaveOptions.riders[0].learned[57 / 8] = uint8_t(1u << (57 % 8));
    ovlInit();
    ovlSetScreen(4);
    int moves = 0;
    // The list does not wrap, so the press on its last row gives something other than a single
    // 2000 and ends the loop. Positions 11, 12, 13, 58 and 59 are the hidden ones.
    for (;; moves++) {
        gOvlHeard.clear();
        press(kDown);
        if (events() != std::vector<int>{2000})
            break;
    }
    EXPECT_EQ(moves, 79 - 1) << "79 rows, from the first to the last";
}

TEST_F(OvlScreens, GoalListSavesAndTheNoticeEnds)
{
    // Locals are destroyed in reverse order, so the directory guard goes before the temporary
    // folder.
    TempDir  game;
    CwdGuard cwd;
    TwEngineInit(nullptr, 0);
    startEngineFiles();
    qmemStaticInit(0x10000);
    // The save file is expected under the temporary folder, so the test stops here if the change
    // of directory fails.
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    game.mkdir("save");
    ovlInit();
    ovlSetScreen(15);
    press(kConfirm);
    EXPECT_EQ(gOvlState.open, 10);
    EXPECT_EQ(gOvlSaving, 1);
    EXPECT_EQ(readFile(game.file("save/SAVE.DAT")).size(), 9052u);
    // The notice lasts 60 updates: it is still up after 59, and the next update and draw end it.
    idle(59);
    ovlDraw();
    EXPECT_EQ(gOvlSaving, 1);
    ovlUpdate();
    ovlDraw();
    EXPECT_EQ(gOvlSaving, 0);
}

TEST_F(OvlScreens, TwentyFifthTextIsRefused)
{
    ovlInit();
    ovlSetScreen(4);
    // The screen's own texts already take some of the slots, so filling starts from the present
    // count.
    for (int i = gOvlState.textCount; i < kOvlTextItems; i++)
        EXPECT_NE(ovlAddText(kOvlFontTiny, "x", 0, 0, 0), kQoverNone);
    EXPECT_EQ(ovlAddText(kOvlFontTiny, "x", 0, 0, 0), kQoverNone);
    EXPECT_EQ(gOvlState.textCount, kOvlTextItems);
}
}  // namespace

namespace {
// Quitting is the second row of the question. It wipes a goal that is only partly done, keeps one
// whose 0x80 bit is set, closes the overlay and moves the system to menu mode.
TEST_F(OvlScreens, QuitFromACareerRunResetsItsGoalsAndLeaves)
{
    gGameRunType = 1;
    // The first and last of the career levels that have a goal row.
    for (const int32_t level : {0, 5}) {
        SCOPED_TRACE(level);
        gSelLevelSetting  = level;
        gQsystemMode      = kQsystemAction;
        GoalInfo* info    = comdataGetGoalInfo(0, level);
        info->set         = 0;
        info->goals[0][0] = 0x02;  // two conditions done, not complete
        info->goals[0][3] = 0x80;  // complete: stays
        ovlInit();
        ovlSetScreen(1);
        gOvlState.returnTo = 1;
        ovlSetScreen(7);
        press(kDown);
        press(kConfirm);
        EXPECT_EQ(gOvlState.open, 0);
        EXPECT_EQ(gQsystemMode, kQsystemMenu);
        EXPECT_EQ(info->goals[0][0], 0);
        EXPECT_EQ(info->goals[0][3] & 0x80, 0x80);
    }
}
}  // namespace
