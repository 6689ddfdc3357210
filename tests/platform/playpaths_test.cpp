// Whole-program runs along the paths a player takes around a ride: a career
// level played to its end into its results, a new best named and its rewards,
// back to the menus and into the next level; the run's replay viewed from the
// end menu and the menus' own demo; every page of the pause menu with an
// option changed there. Each run is recorded and replayed to the same hash
// lines. Headless, on the fast clock, scripted keys.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/vsllog.h"
#include "support/gamefolder.h"
#include "support/processrun.h"
#include "support/recordedrunsuite.h"
#include "support/saveimage.h"
#include "support/seededplay.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
// The ride level is level setting 1; the save's rider 0 is the one played.
constexpr int kLevel = 1;
// A career game on the ride level: the main menu's first entry, the rider,
// bike and style stages, right to the ride level, the mode intro and the goal
// list closed; then the ride (support/seededplay.h). The two minutes of the
// run are up on frame 3861 (line 3701), which opens the end of the run.
const std::string kCareer = "f6:enter,f70:enter,f80:enter,f90:enter,f100:right,f126:enter,f210:enter,f260:enter";
std::string careerRide() { return kCareer + "," + seededRideLine(300); }
constexpr unsigned kRunTicks = 120 * 30;

// The shell's state as the program logs it at each change (VSL_SIM_HASH's log).
struct ShellLine {
    unsigned line;
    int      mode, step, screen, view;
};

std::vector<ShellLine> shellLines(const std::string& log)
{
    std::vector<ShellLine> out;
    for (size_t at = log.find("simhash: line "); at != std::string::npos; at = log.find("simhash: line ", at + 1)) {
        ShellLine s;
        if (sscanf(log.c_str() + at, "simhash: line %u: shell mode %d step %d, screen %d, view %d", &s.line, &s.mode,
                   &s.step, &s.screen, &s.view) == 5)
            out.push_back(s);
    }
    return out;
}

// The screens opened in turn (repeats of one left out).
std::vector<int> screens(const std::vector<ShellLine>& lines)
{
    std::vector<int> out;
    for (const ShellLine& s : lines)
        if (out.empty() || out.back() != s.screen)
            out.push_back(s.screen);
    return out;
}

const ShellLine* firstWith(const std::vector<ShellLine>& lines, int mode, int step, int screen)
{
    for (const ShellLine& s : lines)
        if (s.mode == mode && s.step == step && s.screen == screen)
            return &s;
    return nullptr;
}

// The rider file's lines as text, without their line and frame numbers.
std::vector<std::string> riderStates(const std::string& text, std::vector<unsigned>* frames = nullptr)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        unsigned line, frame;
        int      used = 0;
        if (sscanf(text.c_str() + at, "%u %u %n", &line, &frame, &used) == 2) {
            out.push_back(text.substr(at + used, end - at - used));
            if (frames)
                frames->push_back(frame);
        }
        at = end + 1;
    }
    return out;
}

// The last score the program logged for the first rider.
unsigned lastScore(const std::string& log)
{
    const size_t at = log.rfind(", score ");
    unsigned     score = 0;
    return at != std::string::npos && sscanf(log.c_str() + at, ", score %u", &score) == 1 ? score : 0;
}

using PlayRun = RecordedRun;

class PlayPaths : public RecordedRunSuite {
protected:
    // A run as the suite's, which ran to its last frame and, replayed, from its recording.
    RecordedRun run(const std::string& save, const std::string& keys, int frames, bool replay) override
    {
        RecordedRun p = RecordedRunSuite::run(save, keys, frames, replay);
        EXPECT_NE(p.log.find("VSL_QUIT_FRAMES reached after " + std::to_string(frames) + " frames"),
                  std::string::npos)
            << p.log;
        if (replay) {
            EXPECT_NE(p.log.find("replay: replaying " + recording()), std::string::npos) << p.log;
        }
        return p;
    }
};
}  // namespace

// The ride's two minutes run out with a score above every stored best of the
// level, and three of the level's four goals done before: the name entry
// opens, its letters changed, then the high-score
// table of the game, the rewards the fourth goal brought, the end menu, its
// last row's question answered yes, the menus, and from them a second level.
// The save holds the new best under the name, the profile's name, and the
// goal set done.
TEST_F(PlayPaths, ACareerLevelEndsInANamedBestAndItsRewardsThenTheMenusAndAnotherLevel)
{
    std::string save = everyLevelOpen();
    ASSERT_EQ(save.size(), size_t(SaveImage::kSize));
    for (int entry = 0; entry < 24; entry++)
        for (uint32_t b = 0; b < 4; b++)
            save[SaveImage::score(kLevel, entry, b)] = 0;
    // career level goals: spare, set, done, then per set four goals of three bytes
    const uint32_t goals = 7 + 39 * kLevel;
    for (int g = 1; g < 4; g++)
        save[SaveImage::career(0, goals + 3 + 3 * g)] = char(0x80);
    // The name: "player" cut to its first letter (a sixth delete refused),
    // then copied to ten letters (a tenth copy refused), the last stepped on.
    std::string keys = careerRide();
    int         at   = 3890;
    for (int i = 0; i < 6; i++, at += 6)
        keys += ",f" + std::to_string(at) + ":left";
    for (int i = 0; i < 10; i++, at += 6)
        keys += ",f" + std::to_string(at) + ":right";
    keys += ",f" + std::to_string(at) + ":up";
    keys += ",f3995:enter,"                                 // the name stored
            "f4040:enter,"                                  // the table
            "f4100:enter,"                                  // the rewards
            "f4150:up,f4160:enter,f4170:down,f4180:enter,"  // the end menu's last row: leave
            "f4250:enter,f4314:enter,f4324:enter,f4334:enter,f4370:enter,f4444:enter";  // another level
    const PlayRun r = played(save, keys, 4600);

    const std::vector<ShellLine> shell = shellLines(r.log);
    const std::vector<int>       want  = {12, 13, 0, 17, 19, 16, 10, 7, 12, 13};
    EXPECT_EQ(screens(shell), want) << r.log.substr(r.log.find("simhash: per-tick"));
    const ShellLine* entry = firstWith(shell, 1, 0, 17);
    const ShellLine* ride  = firstWith(shell, 0, 0, 0);
    ASSERT_TRUE(entry && ride);
    EXPECT_EQ(entry->line - ride->line, kRunTicks) << "the name entry opens as the timer runs out";

    // No poll while the menus run: the frames go on between the question and the next level.
    std::vector<unsigned>          frames;
    const std::vector<std::string> states = riderStates(r.rider, &frames);
    const ShellLine*               again  = nullptr;
    for (const ShellLine& s : shell)
        if (s.screen == 12 && s.line > entry->line)
            again = &s;
    ASSERT_TRUE(again && again->line < frames.size()) << r.log;
    EXPECT_GT(frames[again->line] - frames[again->line - 1], 60u) << "the menus came between the levels";

    const unsigned score = lastScore(r.log.substr(0, r.log.find("shell mode 1 step 0, screen 17")));
    ASSERT_GT(score, 0u);
    SaveImage after;
    after.bytes = r.save;
    ASSERT_EQ(after.bytes.size(), size_t(SaveImage::kSize));
    EXPECT_EQ(after.u32At(SaveImage::score(kLevel, 0, 0)), score) << "the level's best total";
    const std::string name("pppppppppq\0", 11);
    EXPECT_EQ(r.save.substr(SaveImage::score(kLevel, 0, 7), 11), name);
    EXPECT_EQ(r.save.substr(SaveImage::profile(0, 7), 11), name) << "the profile's name";
    EXPECT_EQ(after.u8At(SaveImage::career(0, goals + 2)), 4) << "the four goals of the set done";
    EXPECT_TRUE(after.u8At(SaveImage::career(0, goals + 3)) & 0x80) << "the ride did the first goal";
}

// The end menu's replay: the run's replay viewed with three changes of the
// camera view, to its end, and back to the end menu, behind which it plays on;
// the viewed rider is the ridden one at every tick.
TEST_F(PlayPaths, TheRunsReplayFromTheEndMenuPlaysToItsEndWithItsViews)
{
    const std::string save = everyLevelOpen();
    ASSERT_EQ(save.size(), size_t(SaveImage::kSize));
    {
        const std::string keys =
            careerRide() + ",f3890:down,f3896:down,f3910:enter,f4000:d,f4100:d,f4200:d";  // the replay's row; next view
        const PlayRun r = played(save, keys, 7900);

        const std::vector<ShellLine> shell = shellLines(r.log);
        const std::vector<int>       want  = {12, 13, 0, 10, 0, 10};
        EXPECT_EQ(screens(shell), want) << r.log.substr(r.log.find("simhash: per-tick"));
        const ShellLine* ride    = firstWith(shell, 0, 0, 0);
        const ShellLine* viewing = firstWith(shell, 2, 1, 0);
        const ShellLine* endHold = firstWith(shell, 2, 6, 0);
        const ShellLine* fadeOut = firstWith(shell, 2, 2, 0);
        ASSERT_TRUE(ride && viewing && endHold && fadeOut) << r.log.substr(r.log.find("simhash: per-tick"));
        EXPECT_EQ(endHold->line - viewing->line, kRunTicks) << "viewed to its end";
        EXPECT_LT(fadeOut->line, shell.back().line);
        EXPECT_EQ(shell.back().mode, 1) << "back to the end menu";
        std::vector<int> views;
        for (const ShellLine& s : shell)
            if (s.mode == 2 && s.step == 1 && (views.empty() || views.back() != s.view))
                views.push_back(s.view);
        EXPECT_EQ(views, (std::vector<int>{6, 7, 8, 0})) << "each press the next view";

        const std::vector<std::string> states = riderStates(r.rider);
        ASSERT_GE(states.size(), size_t(viewing->line + kRunTicks));
        for (unsigned k = 0; k < kRunTicks; k++)
            ASSERT_EQ(states[viewing->line + k], states[ride->line + k]) << "tick " << k << " of the replay";
        // Behind the end menu the run's replay plays again from its start.
        const unsigned behind = shell.back().line;
        ASSERT_GE(states.size(), size_t(behind + 290));
        for (unsigned k = 0; k < 290; k++)
            ASSERT_EQ(states[behind + k], states[ride->line + k]) << "tick " << k << " behind the end menu";
    }
}

// The menus left idle play their demo of a replay to its end, then come back.
TEST_F(PlayPaths, TheMenusDemoPlaysToItsEndAndTheMenusReturn)
{
    const std::string save = everyLevelOpen();
    ASSERT_EQ(save.size(), size_t(SaveImage::kSize));
    {
        const PlayRun r = played(save, "f2290:left", 2300);
        const std::vector<ShellLine> shell = shellLines(r.log);
        ASSERT_FALSE(shell.empty()) << r.log;
        for (const ShellLine& s : shell)
            EXPECT_EQ(s.mode, 4) << "line " << s.line;
        const ShellLine* playing = firstWith(shell, 4, 1, 0);
        const ShellLine* ended   = firstWith(shell, 4, 3, 0);
        ASSERT_TRUE(playing && ended) << r.log.substr(r.log.find("simhash: per-tick"));
        EXPECT_GT(ended->line - playing->line, GameFolder::kDemoTicks - 10) << "the demo's replay played";
        std::vector<unsigned> frames;
        riderStates(r.rider, &frames);
        ASSERT_FALSE(frames.empty());
        EXPECT_LT(frames.back() + 100, 2300u) << "the menus again after the demo";
    }
}

// In the ride, the pause menu and each of its pages in turn: the options
// (the camera's view mode stepped on, the hints switched), the audio (the
// music a step lower, the next track), back, the tricks list, the high scores, the goals, the quit question
// answered no, then back to the ride. At the run's end the save holds the
// changes; a run of the same keys but the view mode's step rides the same
// but shows the ride from another camera from the change on.
TEST_F(PlayPaths, EveryPauseMenuPageOpensAndItsOptionsHold)
{
    std::string save = everyLevelOpen();
    ASSERT_EQ(save.size(), size_t(SaveImage::kSize));
    const uint8_t music = uint8_t(save[SaveImage::option(5)]), effects = uint8_t(save[SaveImage::option(4)]);
    const uint8_t view  = uint8_t(save[SaveImage::profile(0, 6)]), hints = uint8_t(save[SaveImage::profile(0, 0)]);
    const uint8_t track = uint8_t(save[SaveImage::option(6)]);
    ASSERT_LT(track, 9);
    ASSERT_GT(music, 0);
    auto keys = [](bool stepView) {
        return kCareer + ",f280:up*30,f320:esc," +                                   // pause
               "f330:down,f336:down,f342:enter," + (stepView ? "f350:right," : "") +  // options: view mode,
               "f358:down,f362:right,f368:down,f374:enter," +                         // hints, audio:
               "f380:down,f386:left,f392:down,f398:right,f404:esc,f410:esc," +        // music down, next track
               "f422:down,f428:down,f434:down,f440:enter,f452:esc," +                 // tricks
               "f462:down,f468:down,f474:down,f480:down,f486:enter,f502:esc," +       // high scores
               "f512:down,f518:enter,f532:esc," +                                     // goals
               "f542:up,f548:enter,f558:enter,f568:esc";                              // the question: no; resume
    };
    const PlayRun r = played(save, keys(true), 4300);

    const std::vector<ShellLine> shell = shellLines(r.log);
    const std::vector<int>       want  = {12, 13, 0, 1, 2, 3, 2, 1, 4, 1, 18, 1, 14, 1, 7, 1, 0, 10};
    EXPECT_EQ(screens(shell), want) << r.log.substr(r.log.find("simhash: per-tick"));
    ASSERT_EQ(r.save.size(), size_t(SaveImage::kSize)) << "the run's end wrote the save";
    EXPECT_EQ(uint8_t(r.save[SaveImage::option(5)]), music - 1);
    EXPECT_EQ(uint8_t(r.save[SaveImage::option(4)]), effects);
    EXPECT_EQ(uint8_t(r.save[SaveImage::profile(0, 6)]), view + 1);
    EXPECT_EQ(uint8_t(r.save[SaveImage::profile(0, 0)]), hints ^ 2) << "the hints switched";
    EXPECT_EQ(uint8_t(r.save[SaveImage::option(6)]), track + 1) << "the next music track";

    const PlayRun same = run(save, keys(false), 4300, false);
    EXPECT_EQ(uint8_t(same.save[SaveImage::profile(0, 6)]), view);
    EXPECT_EQ(riderStates(same.rider), riderStates(r.rider)) << "the camera does not steer the ride";
    const ShellLine* options = firstWith(shell, 1, 0, 2);
    const ShellLine* resumed = nullptr;
    for (const ShellLine& s : shell)
        if (s.mode == 0 && s.screen == 0 && options && s.line > options->line && !resumed)
            resumed = &s;
    ASSERT_TRUE(options && resumed);
    const std::string diff = firstDifference(same.hash, r.hash);
    unsigned          at   = 0;
    ASSERT_EQ(sscanf(diff.c_str(), "%u", &at), 1) << diff;
    EXPECT_GE(at, options->line) << "nothing differs before the options";
    EXPECT_LE(at, resumed->line + 1) << "the camera moved by the ride's resumption";
}
