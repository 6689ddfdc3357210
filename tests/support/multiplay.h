#pragma once
// Games for two players (and the judged runs of one) played by the program's
// own start-up and main loop inside a test's child (support/programchild.h),
// headless on the fast clock. No menu sets two players, so the child starts
// the level as the front end's selection does when it commits: the player
// count and level setting filled in, then the menus asked to leave for the
// action. From then on a director looks at the game once a frame and answers
// it only with scripted keys: the screens confirmed by the pad whose turn it
// is, the mode chosen on the mode select, replays watched where asked, and
// each run ridden as the plan says. At every change of screen, run phase or
// the shell's mode it writes a line of the game's state ("watch.txt" in the
// child's log folder), which the test reads back.
// The director reads only what the game shows, so a replay of the run's
// recording takes the same steps.
//
//   if (programChild()) multiPlayChildMain(kPlan);            // never returns
//   ProcessRun r = multiPlayRun(game, logDir, {"VSL_RECORD=" + rec, ...});
//   std::vector<MultiPlayState> w = multiPlayWatch(logDir);
#include <cstdint>
#include <string>
#include <vector>

#include "support/processrun.h"

struct MultiPlayPlan {
    int32_t     players;  // 1 or 2
    int32_t     level;    // the level setting
    int32_t     modeRow;  // the row chosen on the mode select (mode - 1); two players
    // What the rider of each run in turn does, from a short while after its
    // start: 'N' nothing (the run times out), 'F' pedals onto the level's
    // launch pad and flies off it, 'T' the same with an air trick in the
    // flight, 'S' a hop turning right; runs past the end do nothing.
    const char* rides;
    // The run (counted from 0) whose card, and the run after whose results
    // (or judged run menu), has its replay row chosen once and the replay
    // watched; -1 none.
    int32_t viewCard = -1, viewResults = -1;
    // The end menu's rows taken at its first visits, in turn, by their action
    // digits ('5' watches the game's best run); past them the run ends there.
    const char* ends = "";
    // The first player's rider, as the selection would set it; -1 keeps the profile's.
    int32_t rider = -1;
    // Keys pressed on the letter game's word entry before it is confirmed: the
    // arrows, by their first letters (l, r, u, d).
    const char* wordKeys = "";
};

// The child's whole run: the director installed, then the program's main.
[[noreturn]] void multiPlayChildMain(const MultiPlayPlan& plan);

// The running test's child in the game folder, headless on the fast clock,
// with these environment changes besides; the log and watch land in logDir.
ProcessRun multiPlayRun(const std::string& gameDir, const std::string& logDir, std::vector<std::string> env);

// One watch line: the game as it stood when a screen opened or closed, the
// run phase changed or the shell's mode or viewing step did.
struct MultiPlayState {
    uint32_t frame   = 0;
    int32_t  screen  = 0;
    uint32_t type    = 0;  // run phase
    uint32_t mode    = 0, sub = 0;
    uint32_t player  = 0, start = 0, round = 0, options = 0;
    uint32_t score[2] = {}, tally[2] = {}, total[2] = {};
    uint32_t winners[16] = {};
    uint32_t    rider = 0;  // player 0's
    std::string word;
    uint32_t horse = 0;
    // the judged runs: player 0's two runs (score, five judges, average), the
    // competitors' run 0, run 1 and average, and the ranking
    uint32_t judgeScore[2] = {}, judges[2][5] = {}, judgeAverage[2] = {};
    uint32_t competitors[10][3] = {}, ranking[10] = {};
    uint32_t shell = 0, step = 0;  // the shell's mode and its viewing step
    // the best run score records of the mode: stored, game, round, run; their flags
    uint32_t best[4] = {}, bestFlags[4] = {};
    // the open screen's menu rows by their actions
    int32_t  menuCount = 0;
    uint32_t menu[8]   = {};
    // player 0's rewards of this game, the rewards page shown and its lines
    uint32_t unlockFlags = 0, page = 0, rewardLines = 0;
    // the career record of player 0's rider: its word, counts and medals of levels 6-11
    uint32_t careerFlags = 0, levels = 0, looks = 0, bikes = 0, medals[6] = {};
    // where the current player's rider is, and the random start last drawn
    float at[3] = {}, drawn[3] = {};
};
std::vector<MultiPlayState> multiPlayWatch(const std::string& logDir);
