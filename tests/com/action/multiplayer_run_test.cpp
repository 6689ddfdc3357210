// Two-player games and judged runs played by the program's own main loop in
// a child of the test (support/multiplay.h), on the level with the launch
// pad: each run's rider pedals onto it and flies, with or without an air
// trick. Each game is played to its end menu; what the game gave (rounds,
// wins, letters, marks, standings) is checked against its rules, and the
// run's recording replays to the same hash lines and the same steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/savefile.h"
#include "support/gamefolder.h"
#include "support/gamelevels.h"
#include "support/multiplay.h"
#include "support/processrun.h"
#include "support/programchild.h"
#include "support/seededplay.h"
#include "support/tempdir.h"

namespace {
// Versus (mode 2, five rounds of one combo each): a round where both land
// the trick is a tie and is ridden again; then the trick wins, by turns.
// The trick just ridden is watched from the results of run 2, and the game's
// best from the end menu.
const MultiPlayPlan kVersus = {2, kGameLaunchLevel, 1, "TTTFFTTFFTTF", -1, 2, "5"};
// The letter game (mode 3) for the word shortened to two letters: matched,
// missed, set and failed by turns, until the first player has both letters.
// The follower watches the setter's run from the card of run 1.
const MultiPlayPlan kLetters = {2, kGameLaunchLevel, 2, "TTTFTFFTTTF", 1, -1, "", -1, "l"};
// The random start game (mode 4, five rounds of one combo each): the first
// rider hops turning round, the second does nothing until the time is up.
const MultiPlayPlan kRandomStart = {2, kGameLaunchLevel, 3, "SNSNSNSNSN"};
// A competition level's two judged runs of rider 10, who takes the fifth
// competitor's place: a trick, watched from the menu after it, then nothing at all.
const MultiPlayPlan kJudged = {1, kGameLaunchLevel, 0, "TN", -1, 0, "", 10};

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Whether x, z is the centroid of one of the launch level's respawn faces
// (each cell's two triangles, split along its diagonal from x0, z0).
bool respawnCentroid(float x, float z)
{
    std::vector<const float*> cells = {kGameStartCell};
    for (const auto& cell : kGameRespawnCells)
        cells.push_back(cell);
    for (const float* c : cells)
        for (const auto& [cx, cz] : {std::pair{(c[0] + 2 * c[2]) / 3, (2 * c[1] + c[3]) / 3},
                                    std::pair{(2 * c[0] + c[2]) / 3, (c[1] + 2 * c[3]) / 3}})
            if (std::fabs(x - cx) < 0.01f && std::fabs(z - cz) < 0.01f)
                return true;
    return false;
}

class MultiplayerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!programChild())
            gameFolderWrite(game.path());
    }
    // The plan's game played and recorded, then its recording replayed: the
    // live run's watch and log are kept; the replay must hash line for line alike.
    void play(const MultiPlayPlan& plan)
    {
        if (programChild())
            multiPlayChildMain(plan);
        const std::string rec = logs.file("run.vslr"), save = game.file("save/SAVE.DAT");
        ASSERT_FALSE(std::filesystem::exists(save)) << "a first start";
        ProcessRun r = multiPlayRun(game.path(), logs.path(),
                                    {"VSL_RECORD=" + rec, "VSL_REPLAY", "VSL_SIM_HASH=" + logs.file("live.txt"),
                                     "VSL_SIM_TRACE=1"});
        ASSERT_EQ(r.code, 0) << r.output;
        log = readFile(logs.file("OpenVastrel.log"));
        ASSERT_TRUE(has(log, "qsystemSetActionMode()")) << "the level was never started\n" << log;
        ASSERT_TRUE(has(log, "driver: VSL_QUIT_FRAMES reached")) << log;
        watch = multiPlayWatch(logs.path());
        ASSERT_FALSE(watch.empty());
        ASSERT_EQ(watch.back().screen, 10) << "the game's end menu";
        ASSERT_EQ(watch.back().type, 6u);

        // the replay starts from the save the recording started from: none
        ASSERT_TRUE(std::filesystem::exists(save)) << "the game's end wrote it";
        saved = readFile(save);
        std::filesystem::remove(save);
        r = multiPlayRun(game.path(), again.path(),
                         {"VSL_REPLAY=" + rec, "VSL_RECORD", "VSL_SIM_HASH=" + again.file("again.txt")});
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string replayLog = readFile(again.file("OpenVastrel.log"));
        EXPECT_TRUE(has(replayLog, "replay: replaying ")) << replayLog;
        EXPECT_FALSE(has(replayLog, "replay: warning")) << replayLog;
        const std::string live = readFile(logs.file("live.txt")), replayed = readFile(again.file("again.txt"));
        ASSERT_GT(std::count(live.begin(), live.end(), '\n'), 1000);
        EXPECT_TRUE(live == replayed) << "the replay's hash lines are not the live run's";
        EXPECT_EQ(readFile(again.file("watch.txt")), readFile(logs.file("watch.txt"))) << "the replay took other steps";
    }
    // The shell's screen changes the program logged, in order.
    std::vector<int> loggedScreens() const
    {
        std::vector<int> screens;
        for (size_t at = log.find("simhash: line "); at != std::string::npos; at = log.find("simhash: line ", at + 1)) {
            unsigned line;
            int      mode, step, screen;
            if (std::sscanf(log.c_str() + at, "simhash: line %u: shell mode %d step %d, screen %d", &line, &mode, &step,
                            &screen) == 4 &&
                (screens.empty() || screens.back() != screen))
                screens.push_back(screen);
        }
        return screens;
    }
    // The watch lines where a run had just begun (its rider riding).
    std::vector<MultiPlayState> runStarts() const
    {
        std::vector<MultiPlayState> out;
        for (const MultiPlayState& s : watch)
            if (s.type == 4 && s.screen == 0)
                out.push_back(s);
        return out;
    }

    // The first replay watched: the index of its fade-in's watch line, after
    // checking that it faded in, played, held its end and faded out, and
    // that the screen it was chosen on came back.
    size_t watched(int32_t screen, size_t after = 0)
    {
        size_t from = after;
        while (from < watch.size() && watch[from].shell != kActionReplay)
            from++;
        EXPECT_LT(from, watch.size()) << "no replay was watched";
        if (from >= watch.size())
            return 0;
        std::vector<uint32_t> steps;
        size_t                back = from;
        for (; back < watch.size() && watch[back].shell == kActionReplay; back++)
            steps.push_back(watch[back].step);
        EXPECT_EQ(steps, (std::vector<uint32_t>{kActionFadeIn, kActionPlaying, kActionEndHold, kActionFadeOut}));
        EXPECT_GT(from, 0u);
        EXPECT_LT(back, watch.size());
        if (from == 0 || back >= watch.size())
            return 0;
        EXPECT_EQ(watch[from - 1].screen, screen) << "chosen there";
        EXPECT_EQ(watch[back].screen, screen) << "and back there";
        EXPECT_EQ(watch[back].shell, uint32_t(kActionOverlay));
        const MultiPlayState &before = watch[from - 1], &after = watch[back];
        EXPECT_EQ(after.player, before.player) << "the same rider's turn";
        for (int p = 0; p < 2; p++)
            EXPECT_EQ(after.score[p], before.score[p]) << "watching scores nothing";
        for (int slot = 0; slot < 4; slot++)
            EXPECT_EQ(after.best[slot], before.best[slot]) << "nor makes records";
        return from;
    }

    // Rider 0 took the path of run `run` again in the replay whose fade-in is
    // watch line `view`: tick for tick from its start, off the launch pad.
    void samePath(size_t run, size_t view)
    {
        long                               bad   = -1;
        const std::vector<SeededRiderLine> lines = seededPlayRiderLines(readFile(logs.file("live.txt.rider")), &bad);
        ASSERT_EQ(bad, -1);
        const auto at = [&](uint32_t frame) -> const SeededRiderLine* {
            for (const SeededRiderLine& l : lines)
                if (l.frame == frame)
                    return &l;
            return nullptr;
        };
        const std::vector<MultiPlayState> runs = runStarts();
        ASSERT_LT(run, runs.size());
        uint32_t ridden = runs[run].frame, over = ridden;
        for (const MultiPlayState& s : watch)
            if (s.frame > ridden && s.type == 5) {
                over = s.frame;
                break;
            }
        ASSERT_GT(over, ridden + 60) << "the run";
        ASSERT_LT(view + 1, watch.size());
        const uint32_t shown = watch[view + 1].frame;  // playing from there
        float          far   = 0;
        for (uint32_t k = 0; k < over - ridden; k++) {
            const SeededRiderLine *a = at(ridden + k), *b = at(shown + k);
            ASSERT_TRUE(a && b) << k;
            for (int i = 0; i < 3; i++)
                ASSERT_EQ(a->position[i], b->position[i]) << "tick " << k << " axis " << i;
            far = std::max(far, a->position[0]);
        }
        EXPECT_GT(far, 2000.0f) << "off the launch pad";
    }

    // The medal byte of a competition level in the career of a rider, as
    // the game's end saved it.
    uint32_t savedMedal(uint32_t rider, int32_t level) const
    {
        const size_t at = kSaveFileOptions + offsetof(VslSaveOptionsBlock, riders) + rider * sizeof(RiderCareerRec) +
                          offsetof(RiderCareerRec, levelMarks) + size_t(level - 6);
        EXPECT_EQ(saved.size(), size_t(kSaveFileSize));
        return at < saved.size() ? uint8_t(saved[at]) : ~0u;
    }

    TempDir                     game, logs, again;
    std::string                 log, saved;
    std::vector<MultiPlayState> watch;
};

bool contains(const std::vector<int>& seq, std::initializer_list<int> sub)
{
    return std::search(seq.begin(), seq.end(), sub.begin(), sub.end()) != seq.end();
}

TEST_F(MultiplayerRun, VersusIsWonRoundByRoundToItsResults)
{
    ASSERT_NO_FATAL_FAILURE(play(kVersus));
    // the mode select, the mode's intro, each rider's card and the results
    const std::vector<int> screens = loggedScreens();
    EXPECT_TRUE(contains(screens, {22, 12, 24, 0})) << testing::PrintToString(screens);
    EXPECT_TRUE(contains(screens, {25, 10})) << "the last results, then the end menu";

    // each completed round as the results show it: who won (none on a tie),
    // the wins after it, and whether the lead is shared
    struct Round {
        int      winner;  // -1 a tie
        uint32_t wins[2];
        bool     leadTied;
    };
    const Round kRounds[] = {
        {-1, {0, 0}, false}, {0, {1, 0}, false}, {1, {1, 1}, true},
        {0, {2, 1}, false},  {1, {2, 2}, true},  {0, {3, 2}, false},
    };
    std::vector<MultiPlayState> done;
    for (size_t i = 1; i < watch.size(); i++)
        if (watch[i].screen == 25 && (watch[i].options & kGameOptRoundEnd) && watch[i - 1].shell != kActionReplay)
            done.push_back(watch[i]);
    ASSERT_EQ(done.size(), std::size(kRounds));
    uint32_t round = 0;
    for (size_t i = 0; i < done.size(); i++) {
        const MultiPlayState& s = done[i];
        const Round&          k = kRounds[i];
        SCOPED_TRACE("round result " + std::to_string(i));
        EXPECT_EQ(s.mode, 2u);
        EXPECT_EQ(s.round, round) << "a tie is ridden again";
        if (k.winner < 0) {
            EXPECT_EQ(s.score[0], s.score[1]);
            EXPECT_TRUE(s.options & kGameOptNoWinner);
        } else {
            EXPECT_GT(s.score[k.winner], s.score[1 - k.winner]) << "the better run wins";
            EXPECT_FALSE(s.options & kGameOptNoWinner);
            EXPECT_EQ(s.winners[round], uint32_t(k.winner));
            EXPECT_EQ(bool(s.options & kGameOptTie), k.leadTied);
            if (!k.leadTied) {
                EXPECT_EQ(s.winners[15], uint32_t(k.winner)) << "the leader";
            }
            round++;
        }
        EXPECT_EQ(s.tally[0], k.wins[0]);
        EXPECT_EQ(s.tally[1], k.wins[1]);
        EXPECT_EQ(bool(s.options & kGameOptOver), i + 1 == done.size()) << "over after the fifth round won";
    }
    // the replay watched from the results of the repeated round's first run, and the game went on
    const size_t view = watched(25);
    ASSERT_GT(view, 0u);
    // the game's best run, from the end menu: the first, which the later
    // runs of the same score did not better
    const size_t best = watched(10, view + 4);
    ASSERT_GT(best, view);
    EXPECT_EQ(watch[best - 1].type, 6u);
    ASSERT_NO_FATAL_FAILURE(samePath(0, best));

    // every run opens with its rider's card, the first rider of each round first
    const std::vector<MultiPlayState> runs = runStarts();
    ASSERT_EQ(runs.size(), 12u);
    for (size_t i = 0; i < runs.size(); i++) {
        EXPECT_EQ(runs[i].player, i % 2) << i;
        EXPECT_EQ(runs[i].start, 0u) << i;
    }
}

// Each round draws its start anew, on the floor: both riders of the round
// start there, and the hop's combo wins it.
TEST_F(MultiplayerRun, ARandomStartGameStartsEachRoundWhereItDrew)
{
    ASSERT_NO_FATAL_FAILURE(play(kRandomStart));
    const std::vector<int> screens = loggedScreens();
    EXPECT_TRUE(contains(screens, {22, 12, 24, 0})) << testing::PrintToString(screens);
    const std::vector<MultiPlayState> runs = runStarts();
    ASSERT_EQ(runs.size(), 10u);
    std::set<std::pair<float, float>> drawn;
    for (size_t i = 0; i < runs.size(); i++) {
        const MultiPlayState& s = runs[i];
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(s.mode, 4u);
        EXPECT_EQ(s.player, i % 2);
        EXPECT_EQ(s.round, i / 2);
        EXPECT_NEAR(s.at[0], s.drawn[0], 0.01f);
        EXPECT_NEAR(s.at[2], s.drawn[2], 0.01f);
        // put 50 above it, the rider has settled onto the wheels by the run's start
        EXPECT_LT(s.at[1], s.drawn[1]) << "over the drawn face";
        EXPECT_GE(s.at[1], s.drawn[1] - 50.0f);
        EXPECT_NEAR(s.drawn[1], kGameFloorY, 0.01f);
        EXPECT_LT(std::fabs(s.drawn[0]), 32000.0f);
        EXPECT_LT(std::fabs(s.drawn[2]), 32000.0f);
        EXPECT_TRUE(respawnCentroid(s.drawn[0], s.drawn[2])) << s.drawn[0] << " " << s.drawn[2];
        if (i % 2) {
            EXPECT_EQ(s.drawn[0], runs[i - 1].drawn[0]) << "the round's second rider starts where its first did";
            EXPECT_EQ(s.drawn[2], runs[i - 1].drawn[2]);
        } else {
            drawn.insert({s.drawn[0], s.drawn[2]});
        }
    }
    EXPECT_GE(drawn.size(), 2u) << "each round draws again";
    const MultiPlayState& end = watch.back();
    EXPECT_EQ(end.mode, 4u);
    EXPECT_EQ(end.tally[0], 5u) << "the hop's combo won every round";
    EXPECT_EQ(end.tally[1], 0u);
    EXPECT_GT(end.total[0], 0u);
    EXPECT_EQ(end.total[1], 0u);
}

TEST_F(MultiplayerRun, TheLetterGameGivesALetterForEachMissToTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(play(kLetters));
    const std::vector<int> screens = loggedScreens();
    EXPECT_TRUE(contains(screens, {22, 12, 23, 24, 0})) << "the word entry after the intro "
                                                        << testing::PrintToString(screens);
    // each run as it began: its rider, the round's setter, the round and the letters so far
    struct Run {
        uint32_t player, setter, round, letters[2];
    };
    const Run kRuns[] = {
        {0, 0, 0, {0, 0}},  // set
        {1, 0, 0, {0, 0}},  // matched: no letter, the same setter sets again
        {0, 0, 0, {0, 0}},  {1, 0, 0, {0, 0}},  // missed: a letter
        {1, 1, 1, {0, 1}},  {0, 1, 1, {0, 1}},  // the next setter; missed
        {0, 0, 2, {1, 1}},                      // the setter lands nothing: the other sets, the round stays
        {1, 1, 2, {1, 1}},  {0, 1, 2, {1, 1}},  // matched
        {1, 1, 2, {1, 1}},  {0, 1, 2, {1, 1}},  // missed: the second letter
    };
    const std::vector<MultiPlayState> runs = runStarts();
    ASSERT_EQ(runs.size(), std::size(kRuns));
    for (size_t i = 0; i < runs.size(); i++) {
        const MultiPlayState& s = runs[i];
        const Run&            k = kRuns[i];
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(s.mode, 3u);
        EXPECT_EQ(s.word, "VS") << "the default word less its last letter";
        EXPECT_EQ(s.player, k.player);
        EXPECT_EQ(s.start, k.setter);
        EXPECT_EQ(s.round, k.round);
        EXPECT_EQ(s.tally[0], k.letters[0]);
        EXPECT_EQ(s.tally[1], k.letters[1]);
    }
    // the follower watched the setter's run: the rider took the path he had ridden
    const size_t view = watched(24);
    ASSERT_GT(view, 0u);
    EXPECT_EQ(watch[view - 1].player, 1u);
    ASSERT_NO_FATAL_FAILURE(samePath(0, view));

    // the results follow a round that gave a letter, and the last one ends the game
    const MultiPlayState& end = watch.back();
    EXPECT_EQ(end.tally[0], 2u) << "out with the word's two letters";
    EXPECT_EQ(end.tally[1], 1u);
    EXPECT_TRUE(end.options & kGameOptOver);
    EXPECT_EQ(end.winners[15], 1u) << "the leader: fewest letters";
    const uint32_t setters[3] = {0, 1, 1};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(end.winners[i], setters[i]) << "the setter of round " << i;
    EXPECT_EQ(end.horse, 1u) << "the setter's one trick";
    int lettered = 0;
    for (size_t i = 1; i < watch.size(); i++)
        if (watch[i].screen == 25 && watch[i - 1].screen == 0 && (watch[i].options & kGameOptRoundEnd))
            lettered++;
    EXPECT_EQ(lettered, 3) << "a results screen for each letter";
}

TEST_F(MultiplayerRun, AJudgedRunOfTwoRunsIsMarkedAndStanded)
{
    ASSERT_NO_FATAL_FAILURE(play(kJudged));
    // the standings and the run menu after the first run, the standings and the end after the second
    const std::vector<int> screens = loggedScreens();
    EXPECT_TRUE(contains(screens, {8, 9, 0})) << testing::PrintToString(screens);
    EXPECT_TRUE(contains(screens, {0, 8, 10})) << testing::PrintToString(screens);
    ASSERT_GT(watched(9), 0u) << "the first run, from the menu between the runs";
    const MultiPlayState& end = watch.back();
    EXPECT_EQ(end.mode, 0u);
    EXPECT_EQ(end.sub, 0u);

    // the judges' statistics and marks as the program printed them, run by run
    struct Printed {
        int32_t              stats[11];  // D F G I J K L M N O, then the mark before chance
        std::vector<int32_t> judges;
    };
    std::vector<Printed> printed;
    const char* const    kLines[] = {"total unique tricks performed: %d",   "total unique modifiers performed: %d",
                                     "total areas used: %d",                "number of tricks: %d",
                                     "number of modifiers: %d",             "number of modified tricks: %d",
                                     "number of grinds: %d",                "number of stalls: %d",
                                     "number of manuals: %d",               "number of falls: %d",
                                     "non-random judgeScore is %d"};
    for (size_t at = log.find("judge score calculation:"); at != std::string::npos;
         at = log.find("judge score calculation:", at + 1)) {
        Printed p{};
        size_t  from = at;
        for (int i = 0; i < 11; i++) {
            const std::string head = std::string(kLines[i]).substr(0, std::strlen(kLines[i]) - 3);
            from = log.find(head, from);
            ASSERT_NE(from, std::string::npos) << head;
            ASSERT_EQ(std::sscanf(log.c_str() + from, kLines[i], &p.stats[i]), 1);
        }
        const size_t next = log.find("judge score calculation:", at + 1);
        for (size_t j = log.find("  judge ", from); j < next && j != std::string::npos;
             j = log.find("  judge ", j + 1)) {
            int n, mark;
            if (std::sscanf(log.c_str() + j, "  judge %d awards %d", &n, &mark) == 2)
                p.judges.push_back(mark);
        }
        printed.push_back(p);
    }
    ASSERT_EQ(printed.size(), 2u);

    const uint32_t par = 55000;  // the level's par
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        const int32_t* s     = printed[run].stats;
        const uint32_t score = end.judgeScore[run];
        const int32_t  d = s[0], f = s[1], g = s[2], i = s[3], j = s[4], k = s[5], l = s[6], m = s[7], n = s[8],
                      o = s[9];
        const int32_t c = int32_t(std::min<uint64_t>(uint64_t(score) * 128 / par, 128));
        const int32_t p = (d < 8 ? 4 * d : 32) + (f < 10 ? 32 * f / 10 : 32) + (g < 8 ? 2 * g : 16) +
                          (i < 20 ? 2 * i / 5 : 8) + std::min(j / 3, 8) + std::min(k, 8) + (l < 5 ? 8 * l / 5 : 8) +
                          (m < 2 ? 2 * m : 4) + (n < 2 ? 2 * n : 4) + c - (o < 3 ? 4 * o / 3 : 4);
        EXPECT_EQ(s[10], p);
        uint32_t sum = 0;
        if (run == 0) {
            EXPECT_GT(score, 0u) << "the trick scored";
            EXPECT_GE(d, 1) << "one unique trick";
            ASSERT_EQ(printed[run].judges.size(), 5u);
            for (int x = 0; x < 5; x++) {
                const uint32_t mark = end.judges[run][x];
                EXPECT_EQ(int32_t(mark), printed[run].judges[x]);
                EXPECT_GE(mark, uint32_t(128 + (p >> 1)));
                EXPECT_LE(mark, uint32_t(128 + ((p + 7) >> 1)));
                sum += mark;
            }
        } else {
            EXPECT_EQ(score, 0u) << "nothing ridden";
            EXPECT_TRUE(printed[run].judges.empty()) << "no judge marks a run of nothing";
            for (int x = 0; x < 5; x++)
                EXPECT_EQ(end.judges[run][x], 0u);
        }
        EXPECT_EQ(end.judgeAverage[run], (sum * 13108) >> 16);
    }

    // the standings: the player in his rider's place with his marks, the
    // others drawn about their biases, averaged over the two runs and ranked
    ASSERT_EQ(end.rider, 10u);
    const uint32_t own = 5;
    for (uint32_t c = 0; c < 10; c++) {
        SCOPED_TRACE("competitor " + std::to_string(c));
        const uint32_t* v = end.competitors[c];
        for (int run = 0; run < 2; run++) {
            if (c == own) {
                EXPECT_EQ(v[run], end.judgeAverage[run]);
            } else {
                EXPECT_GE(int32_t(v[run]), 165 + gGameJudgeBias[c]);
                EXPECT_LE(int32_t(v[run]), std::min(255, 165 + gGameJudgeBias[c] + 85));
            }
        }
        EXPECT_EQ(v[2], (v[0] + v[1]) / 2);
    }
    std::vector<uint32_t> order(10);
    for (uint32_t c = 0; c < 10; c++)
        order[c] = c;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return end.competitors[a][2] > end.competitors[b][2]; });
    for (int place = 0; place < 10; place++)
        EXPECT_EQ(end.ranking[place], order[place]) << "place " << place;

    // out of the first three: no medal, nothing granted or announced, and
    // the end menu offers no choice that only an unlock brings
    ASSERT_GE(std::find(end.ranking, end.ranking + 10, own) - end.ranking, 3);
    const auto standings = std::find_if(watch.begin(), watch.end(),
                                        [](const MultiPlayState& s) { return s.screen == 8 && s.type == 6; });
    ASSERT_NE(standings, watch.end()) << "the last standings";
    EXPECT_EQ(standings->unlockFlags, 0u);
    EXPECT_EQ(end.medals[kGameLaunchLevel - 6], 0u);
    EXPECT_EQ(savedMedal(10, kGameLaunchLevel), 0u);
    EXPECT_EQ(end.levels, 1u);
    const std::vector<uint32_t> rows(end.menu, end.menu + end.menuCount);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 5, 6, 7, 8}));
}
// A game of one round for the better run (mode 1), both riders off the
// launch pad: the same trick by both is a final tie, which the end menu's
// rows show by offering no best run to watch; a trick against a bare flight
// wins outright.
struct RoundGame {
    const char* rides;
    bool        tie;
};
const RoundGame kRoundGames[] = {{"TT", true}, {"TF", false}};

void PrintTo(const RoundGame& game, std::ostream* out) { *out << game.rides; }

class MultiplayerRoundGame : public MultiplayerRun, public ::testing::WithParamInterface<RoundGame> {};

TEST_P(MultiplayerRoundGame, TiesOnlyWhenBothRunsScoreAlike)
{
    const RoundGame     c    = GetParam();
    const MultiPlayPlan plan = {2, kGameLaunchLevel, 0, c.rides};
    ASSERT_NO_FATAL_FAILURE(play(plan));
    const std::vector<MultiPlayState> runs = runStarts();
    ASSERT_EQ(runs.size(), 2u) << "one round, a run each";
    const MultiPlayState& end = watch.back();
    EXPECT_EQ(end.mode, 1u);
    EXPECT_GT(end.total[0], 0u) << "the trick scored";
    EXPECT_EQ(end.total[0], end.score[0]) << "the total is the one run";
    EXPECT_EQ(end.total[1], end.score[1]);
    EXPECT_EQ(end.total[0] == end.total[1], c.tie);
    EXPECT_TRUE(end.options & kGameOptOver) << "over after its one round";
    EXPECT_TRUE(end.options & kGameOptRoundEnd);
    EXPECT_EQ(bool(end.options & kGameOptTie), c.tie) << "the final result";
    EXPECT_EQ(bool(end.options & kGameOptNoWinner), c.tie) << "the round";
    EXPECT_EQ(end.tally[0], c.tie ? 0u : 1u) << "a tie is nobody's win";
    EXPECT_EQ(end.tally[1], 0u);
    const std::vector<uint32_t> rows(end.menu, end.menu + end.menuCount);
    const std::vector<uint32_t> tied = {0, 6, 7, 8}, won = {0, 5, 6, 7, 8};
    EXPECT_EQ(rows, c.tie ? tied : won) << "the best run is offered unless tied";
    // the results of each run came before the end menu
    const std::vector<int> screens = loggedScreens();
    EXPECT_TRUE(contains(screens, {0, 25, 10})) << testing::PrintToString(screens);
}

INSTANTIATE_TEST_SUITE_P(Rides, MultiplayerRoundGame, ::testing::ValuesIn(kRoundGames),
                         [](const ::testing::TestParamInfo<RoundGame>& info) {
                             return std::string(info.param.tie ? "Tied" : "Won");
                         });

}  // namespace
