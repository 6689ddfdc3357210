// The synthetic game folder played through by the built program: the menus,
// every level reached from them and the attract demo find everything they
// read (no line about something missing or out of range).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vsllog.h"
#include "support/fastclock.h"
#include "support/gamefolder.h"
#include "support/gameworlds.h"
#include "support/processrun.h"
#include "support/saveimage.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
// A line that says something the game asked for is not there.
bool complains(const std::string& line)
{
    static const char* const kWords[] = {"out of range", "not found", "failed",  "missing",    "has no",
                                         "error",        "unknown",   "invalid", "could not",  "couldn't",
                                         "not loaded",   "not matched", "cannot", "no tagged", "using default"};
    std::string lower = line;
    // the engine shims' source file is named for what they stand in for
    if (const size_t shim = lower.find("MissingQGE.cpp"); shim != std::string::npos)
        lower.erase(shim, 14);
    for (char& c : lower)
        c = char(std::tolower(uint8_t(c)));
    for (const char* w : kWords)
        if (lower.find(w) != std::string::npos)
            return true;
    return false;
}

// What a whole game logs that is no fault of its data.
const char* const kExpected[] = {
    // the motion library's walk over its banks ends at the first it lacks
    "OutputDebugString: Failed to find asset Group=1, AssetNum=0",
    // the scene database's reader meets the end of each of its files
    "OutputDebugString: qfileRegisterErrorMessage(): twfread() failed.",
    // no pad is plugged in
    "OutputDebugString: PCINPUT: Could not create controller",
    // the toolkit's every start after the first (after a level or a movie) says so
    "OutputDebugString: GUIMAIN: Error - reinitializing app",
};
// ... and what a fresh install logs before its first save.
const char* const kFresh[] = {
    "OutputDebugString: qfileRegisterErrorMessage(): twfopen() failed.",
    "OutputDebugString: qfileRegisterErrorMessage(): Error opening file.",
    "OutputDebugString: Error: couldn't open file \".\\save\\SAVE.DAT\" for reading",
};

std::string complaints(const std::string& log, bool fresh)
{
    std::istringstream in(log);
    std::string        line, out;
    while (std::getline(in, line)) {
        bool known = false;
        for (const char* e : kExpected)
            known |= line == e;
        for (const char* e : kFresh)
            known |= fresh && line == e;
        if (!known && complains(line))
            out += line + "\n";
    }
    return out;
}

class GameFolderPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        exe = programCopy(bin.path());
        ASSERT_FALSE(exe.empty()) << "the program is not built";
        // the model-name tables the program ships beside itself
        fs::copy_file(sourceDir() + "/data/OpenVastrelModels.txt", bin.file("OpenVastrelModels.txt"));
        GameFolderParts parts;
        parts.startMovies = true;
        gameFolderWrite(game.path(), parts);
        ini = bin.write("settings.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n");
    }
    std::string log() const { return readFile(bin.file("OpenVastrel.log")); }

    // A headless run of the keys on the fast clock, with the engine's debug lines.
    std::string play(const std::string& keys, int frames)
    {
        const ProcessRun r =
            runProgram(exe, game.path(),
                       withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=" + std::to_string(frames), "VSL_KEYS=" + keys,
                                      "VSL_DEBUG_OUTPUT=1", "VSL_HF_LOG=1", "VSL_SIM_HASH=" + bin.file("sim.hash"),
                                      "VSL_SIM_TRACE=1", "VSL_GPU=null", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}));
        EXPECT_EQ(r.code, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
        EXPECT_EQ(r.output.rfind("fastclock: ", 0), 0u) << "the fast clock was taken";
        return log();
    }

    TempDir     bin, game;
    std::string exe, ini;
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// How far the first rider got from where the simulation hash's lines first saw him.
float riderTravel(const std::string& log)
{
    float first[3] = {}, far = 0;
    bool  seen     = false;
    for (size_t at = log.find("simhash: line "); at != std::string::npos; at = log.find("simhash: line ", at + 1)) {
        unsigned line, mode, state;
        float    p[3];
        if (std::sscanf(log.c_str() + at, "simhash: line %u: rider 0 mode %u state %u at (%f, %f, %f)", &line, &mode,
                        &state, &p[0], &p[1], &p[2]) != 6)
            continue;
        if (!seen)
            std::copy(p, p + 3, first), seen = true;
        far = std::max(far, std::hypot(p[0] - first[0], p[2] - first[2]));
    }
    return far;
}

// Frame keys from `at` on, `gap` frames apart.
std::string keysFrom(int at, int gap, const std::vector<const char*>& keys)
{
    std::string out;
    for (const char* k : keys) {
        out += ",f" + std::to_string(at) + ":" + k;
        at += gap;
    }
    return out;
}
}  // namespace

// A career game on one of the twelve levels, chosen in the selection screen
// (a save made by the options, then every rider, every level and every
// style unlocked) by the rider of the level's number in his last style: the
// program's start plays its movies, the level's course loads, its mode intro
// and goal list are closed and the rider rides; nothing the style stage or
// the level reads is missing.
class GameFolderLevel : public GameFolderPlay, public ::testing::WithParamInterface<int> {};

TEST_P(GameFolderLevel, FromTheMenusFindsAllItReads)
{
    const int         level = GetParam();
    const std::string save  = game.file("save/SAVE.DAT");
    const std::string made  = play("f6:up,f20:up,f34:enter,f100:esc", 200);
    EXPECT_EQ(complaints(made, true), "");
    ASSERT_TRUE(fs::exists(save)) << "the options write the save";
    std::string bytes = readFile(save);
    ASSERT_EQ(bytes.size(), size_t(SaveImage::kSize));
    bytes[SaveImage::option(7)] = 12;  // every rider
    for (int rider = 0; rider < 12; rider++) {
        bytes[SaveImage::career(rider, 4)] = 12;  // his levels
        bytes[SaveImage::career(rider, 5)] = 5;   // and styles
    }
    game.write("save/SAVE.DAT", bytes);

    // the career, right to the level's rider, the bike and style stages, then right to the level
    std::string keys = "f6:enter";
    for (int i = 0; i < level; i++)
        keys += ",f" + std::to_string(70 + 16 * i) + ":right";
    const int rider = 70 + 16 * level;
    keys += ",f" + std::to_string(rider) + ":enter,f" + std::to_string(rider + 10) + ":enter,f" +
            std::to_string(rider + 20) + ":enter";
    for (int i = 0; i < level; i++)
        keys += ",f" + std::to_string(rider + 30 + 16 * i) + ":right";
    const int start = rider + 40 + 16 * level;
    keys += ",f" + std::to_string(start) + ":enter";
    // the mode intro, the goal list, then pedalling and steering
    keys += keysFrom(start + 40, 80, {"enter", "enter", "up*60", "left*20", "space"});
    const std::string l = play(keys, start + 500);
    const std::string stem = level == GameFolder::kRideLevel
                                 ? "ride"
                                 : "course" + std::string(level < 10 ? "0" : "") + std::to_string(level);
    char course[64];
    std::snprintf(course, sizeof course, "SCENE INFO FOR:ASSETS\\LEVELS\\%s.bsp", stem.c_str());
    EXPECT_NE(l.find(course), std::string::npos) << course << "\n" << l.substr(l.size() > 6000 ? l.size() - 6000 : 0);
    char chosen[64];  // his model in the last style's look
    std::snprintf(chosen, sizeof chosen, "Loading model:Rider%02d5\n", level);
    EXPECT_NE(l.find(chosen), std::string::npos) << chosen;
    EXPECT_EQ(count(l, "Movie : End Of Movie"), 3u) << "the start's three movies";
    // the presenter's count of object moves per tick has moves past the smallest
    // (it never interpolates a level with visibility data: there the rider's lines say it)
    const size_t moves = l.find("hf:   object move per tick: <0.0625:");
    if (gameWorldHasPvs(stem)) {
        EXPECT_EQ(moves, std::string::npos);
        EXPECT_GT(riderTravel(l), 200.0f) << "the rider rode";
    } else {
        ASSERT_NE(moves, std::string::npos);
        EXPECT_NE(l.substr(moves + 36, l.find('\n', moves) - moves - 36).find(" <"), std::string::npos) << "the rider rode";
    }
    EXPECT_EQ(complaints(l, false), "");
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, GameFolderLevel, ::testing::Range(0, 12));

// The menus: the start's movies, the options' three panels, the extras' four
// entries (the information pages, the high scores, the movie list, the
// credits), the selection screen of the timed and the free ride, each left at
// once, then the main menu left alone until the attract demo plays its first
// level.
TEST_F(GameFolderPlay, TheMenusAndTheAttractDemoFindAllTheyRead)
{
    // the options: the controller panel, the game options (refused: none
    // unlocked), the sound panel, then back to the main menu
    std::string keys = "f6:up,f20:up,f34:enter,f150:enter,f250:esc,f330:down,f360:enter,f420:down,f450:enter,"
                       "f550:esc,f650:esc";
    // up to the extras, then each row opened and left
    keys += ",f760:up,f800:enter,f900:enter,f1000:esc,f1080:down,f1110:enter,f1210:esc,f1290:down,f1320:enter,"
            "f1420:esc,f1500:down,f1530:enter,f1800:esc,f1900:esc";
    // up twice to the timed ride's selection, back, down to the free ride's, back
    keys += ",f2000:up,f2030:up,f2060:enter,f2200:esc,f2300:down,f2330:enter,f2470:esc";
    const std::string l = play(keys, 2470 + 1800 + 300);
    EXPECT_NE(l.find("SCENE INFO FOR:ASSETS\\LEVELS\\course04.bsp"), std::string::npos) << "the demo's first level";
    EXPECT_EQ(count(l, "Movie : End Of Movie"), 3u) << "the start's three movies";
    EXPECT_EQ(complaints(l, true), "");
}

// scripts/try.sh, headless: without a display and unasked it says how to run
// and stops; asked with scripted keys it writes the folder once, runs the
// program in it up to the main menu, whose quit entry ends the run, and keeps
// the folder and its save until the writer is newer than what it wrote.
TEST(TryScript, RunsTheSyntheticGameHeadlessToTheMainMenu)
{
    TempDir           scratch;
    const std::string script = sourceDir() + "/scripts/try.sh";
    const std::string built  = fs::path(vslProgramDir()).parent_path().parent_path().string();  // the build folder
    // the fast clock, so that the legal pictures' seconds pass at once
    const std::vector<std::string> base =
        withFastClock({"VSL_TRY_BUILD=0", "VSL_BUILD_DIR=" + built, "VSL_TRY_DIR=" + scratch.path(), "DISPLAY",
                       "WAYLAND_DISPLAY", "VSL_GPU", "VSL_KEYS", "VSL_CONFIG", "VSL_QUIT_FRAMES"});
    {
        const ProcessRun r = runProgram("/bin/bash", scratch.path(), base, {script});
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_NE(r.output.find("try.sh: no display to open the window on. Run it under one"), std::string::npos)
            << r.output;
        EXPECT_FALSE(fs::exists(scratch.file("game/Scene.Txt")));
    }
    // up to the quit entry of the main menu, taken
    std::vector<std::string> env = base;
    env.insert(env.end(), {"VSL_KEYS=f6:up,f20:enter", "VSL_QUIT_FRAMES=400"});
    auto run = [&](bool writes) {
        const ProcessRun r = runProgram("/bin/bash", scratch.path(), env, {script});
        EXPECT_EQ(r.code, 255) << r.output;
        EXPECT_NE(r.output.find("platform: null GPU (headless)"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("window: quit prompt answered Yes"), std::string::npos) << "the main menu's quit entry";
        EXPECT_EQ(r.output.find("VSL_QUIT_FRAMES reached"), std::string::npos);
        EXPECT_EQ(r.output.find("try.sh: synthetic game folder written to " + scratch.file("game")) != std::string::npos,
                  writes)
            << r.output;
    };
    run(true);
    ASSERT_TRUE(fs::exists(scratch.file("game/Scene.Txt")));
    const std::string kept = SaveImage().bytes;
    const std::string save = scratch.write("game/save/SAVE.DAT", kept);
    run(false);
    // a writer newer than the folder: written again, the save kept
    fs::last_write_time(scratch.file("writer.stamp"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
    run(true);
    EXPECT_EQ(readFile(save), kept);
}

// Each command form the README gives, run headless to a few frames: the
// size option alone or after the database starts the game (its full-screen
// mode chosen), and none of them takes the option for the database.
namespace {
struct CommandForm {
    std::vector<std::string> args;
    const char*              mode;  // the driver's mode line, or null: the windowed start
};

void runEachForm(const char* script, const std::vector<CommandForm>& forms)
{
    TempDir           scratch, game;
    const std::string built = fs::path(vslProgramDir()).parent_path().parent_path().string();
    gameFolderWrite(game.path());
    const std::string ini = scratch.write("settings.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n");
    const std::vector<std::string> env =
        withFastClock({"VSL_TRY_BUILD=0", "VSL_RUN_BUILD=0", "VSL_BUILD_DIR=" + built, "VSL_TRY_DIR=" + scratch.file("try"),
                       "VSL_CONFIG=" + ini, "VSL_GPU=null", "VSL_QUIT_FRAMES=20", "VSL_KEYS", "DISPLAY",
                       "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    for (const CommandForm& f : forms) {
        std::string line = script;
        for (const std::string& a : f.args)
            line += " " + a;
        SCOPED_TRACE(line);
        std::vector<std::string> args = {sourceDir() + "/scripts/" + script};
        args.insert(args.end(), f.args.begin(), f.args.end());
        const ProcessRun r = runProgram("/bin/bash", game.path(), env, args);
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find("driver: VSL_QUIT_FRAMES reached after 20 frames\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Database not found"), std::string::npos) << r.output;
        if (f.mode) {
            EXPECT_NE(r.output.find(std::string(f.mode) + "\n"), std::string::npos) << r.output;
        } else {
            EXPECT_NE(r.output.find("window: 800x600 \"Open Vastrel\"\n"), std::string::npos) << r.output;
        }
    }
}
}  // namespace

TEST(Scripts, RunShTakesEachReadmeForm)
{
    runEachForm("run.sh", {{{}, nullptr},
                           {{"Scene.Txt"}, nullptr},
                           {{"-r800.600.16"}, "800x600x16 full screen"},
                           {{"Scene.Txt", "-r800.600.16"}, "800x600x16 full screen"}});
}

TEST(Scripts, TryShTakesEachReadmeForm)
{
    runEachForm("try.sh", {{{}, nullptr},
                           {{"-r640.480.32"}, "640x480x32 full screen"},
                           {{"Scene.Txt", "-r1024.768.16"}, "1024x768x16 full screen"}});
}
