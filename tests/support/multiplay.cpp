/*
 * Plays a planned game from inside the child process and reports its course to the parent. The
 * child takes over the pacing's frame source, so a newly shown frame runs step, which looks at the
 * open screen and the run type and sets the next key script. In action mode a change of screen,
 * run type or shell adds a line to watch.txt. The parent calls multiPlayRun first and then
 * multiPlayWatch, which parses those lines by position. gDirector holds the progress through the
 * plan, and writer and parser must keep the same order of fields.
 */
#include "support/multiplay.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/rider.h"
#include "com/menu/frontend.h"
#include "com/qge/LmIF/lmapp.h"
#include "driver/drvpresent.h"
#include "pacing/vslpacing.h"
#include "support/programchild.h"
#include "support/tempdir.h"

namespace {
// The front end's first screen is up by then.
constexpr uint32_t kStartFrame = 10;
// A screen takes keys once its rows are in; a press not taken is tried again.
constexpr uint32_t kSettleFrames = 20, kRetryFrames = 30, kRowFrames = 12;
// The rider stands at his start by then.
constexpr uint32_t kRideDelay = 10;
// Frames on the end menu before the run ends.
constexpr uint32_t kEndFrames = 30;

struct Director {
    MultiPlayPlan plan;
    FILE*         watch;
    uint32_t      frame;
    bool          busy, started, ending, riding;
    int32_t       screen;
    uint32_t      type, shell;
    uint32_t      openedAt, nextPress;
    size_t        runs;
    bool          viewed[2];  // on a card, on the results
    size_t        endVisits, wordKeys;
    char          keys[512];
};
Director gDirector;

void keys(const char* script)
{
    // Each script overwrites VSL_KEYS whole, so one script has to carry all the presses of a ride;
    // an empty one leaves no keys.
    std::snprintf(gDirector.keys, sizeof gDirector.keys, "%s", script);
    setenv("VSL_KEYS", gDirector.keys, 1);
    vslKeysInstall();
}

void press(uint32_t frame, const char* key)
{
    char script[64];
    // The current frame has already been shown, so the press is set for the next one.
    std::snprintf(script, sizeof script, "f%u:%s", frame + 1, key);
    keys(script);
}

// Each pad's pedal, direction and trick keys (the engine's two key maps).
void ride(uint32_t at, int32_t player, char what)
{
    const char* up    = player ? "i" : "up";
    const char* down  = player ? "k" : "down";
    const char* trick = player ? "x" : "s";
    const char* jump  = player ? "v" : "d";
    const char* turn  = player ? "m" : "r";
    char        script[256];
    // Other letters, such as the N used when the plan has no ride left, clear the keys and let the
    // run pass without input.
    if (what != 'F' && what != 'T' && what != 'S')
        return keys("");
    // Each key starts after the count of the one before it has run out. With at = 100, S puts up
    // at 100 for 10, jump at 112 for 6 and turn at 119 for 30; T puts up at 100 for 20, down at
    // 140 for 3 and the trick at 144.
    if (what == 'F')
        std::snprintf(script, sizeof script, "f%u:%s*20", at, up);
    else if (what == 'S')
        std::snprintf(script, sizeof script, "f%u:%s*10,f%u:%s*6,f%u:%s*30", at, up, at + 12, jump, at + 19, turn);
    else
        std::snprintf(script, sizeof script, "f%u:%s*20,f%u:%s*3,f%u:%s*2", at, up, at + 40, down, at + 44, trick);
    keys(script);
}

// Writes one line of labels and values parted by blanks. multiPlayWatch skips the labels unread,
// so each must stay a single word, and a field added or moved here has to be added or moved there
// too.
void writeState()
{
    FILE* f = gDirector.watch;
    if (!f)
        return;
    const RiderRec* r = gPlayerRecsGroup;
    std::fprintf(f, "frame %u screen %d type %u mode %u sub %u player %u start %u round %u options %u", gDirector.frame,
                 gOvlState.open, gGameRunType, gGameMode, gGameSubMode, gCurrentPlayer, gGameStartPlayer,
                 gGameRunCount, gGameOptions);
    for (const char* name : {"score", "tally", "total"}) {
        std::fprintf(f, " %s", name);
        for (int p = 0; p < 2; p++) {
            // Told apart by letters: score alone starts with s, and tally has an a second where
            // total has an o.
            const uint32_t v = name[0] == 's' ? r[p].runScore : name[1] == 'a' ? r[p].roundTally : r[p].gameTotal;
            std::fprintf(f, " %u", v);
        }
    }
    std::fprintf(f, " winners");
    for (uint8_t w : gGameRoundWinners)
        std::fprintf(f, " %u", w);
    // An empty word would vanish between the blanks and shift the later fields by one, hence the
    // dash.
    std::fprintf(f, " rider %d word %s horse %u judged", int(r[0].rider), gGameHorseWord[0] ? gGameHorseWord : "-",
                 gGameHorseCount);
    for (const JudgeRun& j : r[0].judgeRuns) {
        std::fprintf(f, " %u", j.score);
        for (uint8_t v : j.judges)
            std::fprintf(f, " %u", v);
        std::fprintf(f, " %u", j.average);
    }
    std::fprintf(f, " competitors");
    for (const auto& c : gGameJudgeScores)
        std::fprintf(f, " %u %u %u", c[0], c[1], c[2]);
    std::fprintf(f, " ranking");
    for (uint8_t m : gGameJudgeRanking)
        std::fprintf(f, " %u", m);
    std::fprintf(f, " shell %u step %u best", gActionMode, gActionViewStep);
    for (uint32_t slot = 0; slot < kGameRecordSlots; slot++) {
        // A slot without a record still writes two zeros, which keeps the number of fields fixed.
        const ScoreRecord* b = gameGetRecord(gameRecordKey(gGameMode, gGameSubMode, kGameRecRun, slot, 0));
        std::fprintf(f, " %u %u", b ? b->value : 0, b ? b->flags : 0);
    }
    std::fprintf(f, " menu %d", gOvlState.menuCount);
    for (const OvlMenuRow& row : gOvlState.menu)
        std::fprintf(f, " %u", row.action);
    std::fprintf(f, " rewards %u %u %u", r[0].unlockFlags, gOvlState.subState, uint32_t(gOvlRewardPage.count));
    const RiderCareerRec& career = vslSaveOptions.riders[vslSaveProfiles[0].rider % kComdataRiders];
    std::fprintf(f, " career %u %u %u %u medals", career.flags, career.levels, career.looks, career.bikes);
    // Reads six bytes in a row from levelMarks on: level 6 gives the first, level 11 the sixth.
    for (int32_t level = 6; level < 12; level++)
        std::fprintf(f, " %u", reinterpret_cast<const uint8_t*>(&career)[offsetof(RiderCareerRec, levelMarks) + level - 6]);
    const QVec3& at = r[gCurrentPlayer & 1].position;
    std::fprintf(f, " at %.2f %.2f %.2f drawn %.2f %.2f %.2f\n", double(at.x), double(at.y), double(at.z),
                 double(gGameStartPos.x), double(gGameStartPos.y), double(gGameStartPos.z));
    // Flushed line by line so that what was written survives a child that ends abruptly.
    std::fflush(f);
}

// The key that confirms the open screen: the pad whose turn it is where only
// that one is heard.
const char* confirmKey() { return gOvlState.currentOnly && gCurrentPlayer == 1 ? "v" : "enter"; }
// Player 1's own down key where only the pad whose turn it is gets heard, else the first pad's, by
// the same rule as confirmKey.
const char* downKey() { return gOvlState.currentOnly && gCurrentPlayer == 1 ? "k" : "down"; }

// Runs once for a new frame and sets at most one menu press. In the menu it commits the plan's
// selection a single time; in action it first records changes, then hands out the ride of a
// starting run, and only then deals with the open screen. The special screens return early, so
// what reaches the end is a plain confirm.
void step(uint32_t f)
{
    Director& d = gDirector;
    d.frame     = f;
    if (gQsystemMode == kQsystemMenu) {
        if (!d.started && f >= kStartFrame) {
            // what the selection does when it commits, with the players given
            gPlayerCount     = d.plan.players;
            gSelLevelSetting = d.plan.level;
            gGameModeSel     = 0;
            if (d.plan.rider >= 0)
                vslSaveProfiles[0].rider = uint8_t(d.plan.rider);
            vslMenuRequestExit(0);
            d.started = true;
        }
        return;
    }
    if (gQsystemMode != kQsystemAction || d.ending)
        return;
    const int32_t screen = gOvlState.open;
    // Packs both values into one number to compare: mode 3 at step 2 gives 0x302.
    const uint32_t shell = uint32_t(gActionMode) << 8 | gActionViewStep;
    if (screen != d.screen || gGameRunType != d.type || shell != d.shell) {
        d.screen    = screen;
        d.type      = gGameRunType;
        d.shell     = shell;
        d.openedAt  = f;
        // A screen opened at frame 100 gets its first key at 120, and a confirm that changes
        // nothing is repeated at 150.
        d.nextPress = f + kSettleFrames;
        writeState();
    }
    // riding stays set for the whole run, so a run uses up one letter of rides; leaving type 4
    // readies it for the next. With rides "FT" the third run gets N.
    if (gGameRunType != 4) {
        d.riding = false;
    } else if (!d.riding && screen == 0) {
        const size_t n = std::strlen(d.plan.rides);
        ride(f + kRideDelay, gCurrentPlayer, d.runs < n ? d.plan.rides[d.runs] : 'N');
        d.runs++;
        d.riding = true;
    }
    if (screen == 0 || f < d.nextPress)
        return;
    if (screen == 10 && d.endVisits < std::strlen(d.plan.ends)) {
        // the end menu's row of the action asked for
        const uint16_t want = uint16_t(d.plan.ends[d.endVisits] - '0');
        // The search goes by action because the rows can differ. With the wanted row at 2 and the
        // selection at 0, down goes out at f and f + 12 and the confirm at f + 24, if both presses
        // are taken. endVisits moves on only with the confirm.
        int32_t        row  = 0;
        while (row < gOvlState.menuCount && gOvlState.menu[row].action != want)
            row++;
        if (gOvlScreens[10]->current < row) {
            press(f, downKey());
            d.nextPress = f + kRowFrames;
            return;
        }
        press(f, confirmKey());
        d.nextPress = f + kRetryFrames;
        d.endVisits++;
        return;
    }
    if (screen == 10) {
        // the end menu: the game is over
        if (f >= d.openedAt + kEndFrames) {
            // Reached once the planned ends are used up. The quit is set for the next frame, and
            // ending keeps step from acting again.
            char quit[16];
            std::snprintf(quit, sizeof quit, "%u", f + 1);
            setenv("VSL_QUIT_FRAMES", quit, 1);
            d.ending = true;
        }
        return;
    }
    // One step down at a time, with the row read again after each wait, so a press that was not
    // taken is simply made again.
    if (screen == 22 && gOvlScreens[22]->current != d.plan.modeRow) {
        press(f, downKey());
        d.nextPress = f + kRowFrames;
        return;
    }
    if (screen == 23 && d.wordKeys < std::strlen(d.plan.wordKeys)) {
        // A letter counts as used when pressed, taken or not. Anything but l, r and u means down,
        // and after the last letter the screen is confirmed below.
        const char key = d.plan.wordKeys[d.wordKeys++];
        press(f, key == 'l' ? "left" : key == 'r' ? "right" : key == 'u' ? "up" : "down");
        d.nextPress = f + kRowFrames;
        return;
    }
    // the replay row, once, on the card of a run or the menu after it
    const bool    results = screen == 25 || screen == 9;
    // runs counts the runs already started, so viewCard = 2 and viewResults = 1 both match once
    // two have begun. The -2 of other screens never matches.
    const int32_t viewAt  = screen == 24 ? d.plan.viewCard : results ? d.plan.viewResults + 1 : -2;
    if (!d.viewed[results] && viewAt == int32_t(d.runs)) {
        if (gOvlState.record->current != 1) {
            press(f, downKey());
            d.nextPress = f + kRowFrames;
            return;
        }
        // Marked before the confirm below opens the replay, so that the same screen is confirmed
        // on its usual row when it comes back.
        d.viewed[results] = true;
    }
    press(f, confirmKey());
    d.nextPress = f + kRetryFrames;
}

// Stands in for the frame counter and still returns the true count. It may be asked several times
// in a frame, but step runs only when the number has changed, and busy keeps out a call made from
// within step.
uint32_t frames()
{
    const uint32_t f = drvGpuShownFrames();
    if (!gDirector.busy && f != gDirector.frame) {
        gDirector.busy = true;
        step(f);
        gDirector.busy = false;
    }
    return f;
}
}  // namespace

void multiPlayChildMain(const MultiPlayPlan& plan)
{
    gDirector        = Director{};
    gDirector.plan   = plan;
    // Values chosen to differ from real ones, so the first frame in action mode counts as a change
    // and writes a line.
    gDirector.screen = -1;
    gDirector.type   = ~0u;
    gDirector.shell  = ~0u;
    gDirector.watch  = std::fopen((programChildLogDir() + "/watch.txt").c_str(), "w");
    // Hooked in before the program starts, as programChildMain is where the frames are made.
    vslPacingSetFrameSource(frames);
    programChildMain();
}

ProcessRun multiPlayRun(const std::string& gameDir, const std::string& logDir, std::vector<std::string> env)
{
    // Lives until the function returns, so the settings file is there while the child runs.
    TempDir           ini;
    const std::string settings =
        ini.write("multi.ini", "[video]\nfullscreen = 0\nwidth = 640\nheight = 480\n");
    // the judge's lines come by the debug output; a run that goes astray still ends
    for (const char* e :
         {"VSL_GPU=null", "VSL_NO_MOVIES=1", "VSL_DEBUG_OUTPUT=1", "VSL_KEYS=", "VSL_QUIT_FRAMES=40000"})
        env.insert(env.begin(), e);
    // Goes after the caller's entries, whereas the defaults above are put in front of them.
    env.push_back("VSL_CONFIG=" + settings);
    return runProgramChild(gameDir, logDir, env);
}

// Gives the states in the order written, and an empty list when the file cannot be opened.
std::vector<MultiPlayState> multiPlayWatch(const std::string& logDir)
{
    std::vector<MultiPlayState> out;
    FILE*                       f = std::fopen((logDir + "/watch.txt").c_str(), "r");
    if (!f)
        return out;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::istringstream in(line);
        MultiPlayState     s;
        std::string        w;
        in >> w >> s.frame >> w >> s.screen >> w >> s.type >> w >> s.mode >> w >> s.sub >> w >> s.player >> w >>
            s.start >> w >> s.round >> w >> s.options;
        for (uint32_t* v : {s.score, s.tally, s.total})
            in >> w >> v[0] >> v[1];
        in >> w;
        for (uint32_t& v : s.winners)
            in >> v;
        in >> w >> s.rider >> w >> s.word >> w >> s.horse >> w;
        for (int r = 0; r < 2; r++) {
            in >> s.judgeScore[r];
            for (uint32_t& v : s.judges[r])
                in >> v;
            in >> s.judgeAverage[r];
        }
        in >> w;
        for (auto& c : s.competitors)
            in >> c[0] >> c[1] >> c[2];
        in >> w;
        for (uint32_t& m : s.ranking)
            in >> m;
        in >> w >> s.shell >> w >> s.step >> w;
        for (uint32_t slot = 0; slot < 4; slot++)
            in >> s.best[slot] >> s.bestFlags[slot];
        in >> w >> s.menuCount;
        for (uint32_t& a : s.menu)
            in >> a;
        in >> w >> s.unlockFlags >> s.page >> s.rewardLines >> w >> s.careerFlags >> s.levels >> s.looks >> s.bikes >> w;
        for (uint32_t& m : s.medals)
            in >> m;
        in >> w >> s.at[0] >> s.at[1] >> s.at[2] >> w >> s.drawn[0] >> s.drawn[1] >> s.drawn[2];
        // A line cut short or out of step with the fields fails a read and is dropped whole, so no
        // half-filled state gets out.
        if (in)
            out.push_back(s);
    }
    std::fclose(f);
    return out;
}
