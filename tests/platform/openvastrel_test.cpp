// The built program, run as a process in a temporary game folder.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <set>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/vsllog.h"
#include "support/aviwriter.h"
#include "support/bitmapfont.h"
#include "support/fastclock.h"
#include "support/imagergba.h"
#include "support/replaywriter.h"
#include "support/saveimage.h"
#include "support/screensart.h"
#include "support/gamefolder.h"
#include "support/gamelevels.h"
#include "support/processrun.h"
#include "support/recordedrunsuite.h"
#include "support/seededplay.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace fs = std::filesystem;

namespace {
class OpenVastrel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy of its own, so its log and settings files land in our folder.
        exe = programCopy(bin.path());
        ASSERT_FALSE(exe.empty()) << "the program is not built";
        gameFolderWrite(game.path());
        ini = bin.write("settings.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n");
    }
    std::string log() const { return readFile(bin.file("OpenVastrel.log")); }

    // The save of a first start, made by the program's own options, with
    // every level open to the first rider: the selection can take the ride
    // level. Its bytes.
    std::string openEveryLevel()
    {
        std::string       why;
        const std::string bytes = programEveryLevelSave(exe, game.path(), ini, &why);
        EXPECT_EQ(bytes.size(), size_t(SaveImage::kSize)) << why;
        game.write("save/SAVE.DAT", bytes);
        return bytes;
    }

    TempDir     bin, game;
    std::string exe, ini;
};

// The ride on the ride level (its line, support/seededplay.h), its keys from
// frame `at` on: the jump held 20 ticks first, a trick in the air, landed on
// the kicker, and off its top into a second flight and landing; then the
// rail, the wall's stall, the bail and the respawn.
std::string rideKeys(int at) { return "," + seededRideLine(uint32_t(at)); }
// The frames that the ride needs after its keys' start to reach its respawn.
constexpr int kRideFrames = 370;

// What the program says of the first rider's ride (VSL_SIM_HASH's log lines,
// one at each change of his mode or physics state): he flew, landed, ground
// the rail (physics state 4) along its length, stalled on the wall (the lip
// mode in physics state 6) and left the stall, bailed, was put back rolling
// on the course, and scored.
void expectARide(const std::string& log)
{
    struct Line {
        unsigned mode = 0, state = 0, score = 0, tricks = 0, stalls = 0, falls = 0;
        float    x = 0;
    };
    std::vector<Line> lines;
    for (size_t at = log.find("simhash: line "); at != std::string::npos; at = log.find("simhash: line ", at + 1)) {
        Line     l;
        unsigned line, grinds;
        float    y, z;
        if (sscanf(log.c_str() + at,
                   "simhash: line %u: rider 0 mode %u state %u at (%f, %f, %f), score %u, tricks %u grinds %u stalls %u "
                   "falls %u",
                   &line, &l.mode, &l.state, &l.x, &y, &z, &l.score, &l.tricks, &grinds, &l.stalls, &l.falls) == 11)
            lines.push_back(l);
    }
    ASSERT_FALSE(lines.empty()) << log;
    std::set<std::pair<unsigned, unsigned>> seen;  // mode, state
    bool  respawned = false, leftTheStall = false;
    float farthest  = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        seen.insert({lines[i].mode, lines[i].state});
        farthest = std::max(farthest, lines[i].x);
        respawned |= i > 0 && lines[i - 1].mode == 6 && lines[i].mode == 0 && lines[i].state == 0;
        leftTheStall |= i > 0 && lines[i - 1].mode == 3 && lines[i - 1].state == 6 && lines[i].state == 1;
    }
    const std::pair<unsigned, unsigned> wanted[] = {{1, 1}, {5, 0}, {2, 3}, {2, 4}, {3, 5}, {3, 6}, {6, 2}};
    const char* const                   what[]   = {"in the air", "landing", "gliding onto the rail", "grinding",
                                                    "gliding onto the wall", "stalling", "bailing"};
    for (size_t i = 0; i < std::size(wanted); i++)
        EXPECT_TRUE(seen.count(wanted[i])) << what[i] << "\n" << log.substr(log.find("simhash: line "));
    EXPECT_TRUE(leftTheStall) << "into the air from the stall";
    EXPECT_TRUE(respawned) << "put back on the course after the bail";
    EXPECT_GT(farthest, GameFolder::kRailX[1]) << "past the rail's end";
    EXPECT_GT(lines.back().score, 0u);
    EXPECT_GT(lines.back().tricks, 0u);
    EXPECT_GT(lines.back().stalls, 0u);
    EXPECT_GT(lines.back().falls, 0u);
}
}  // namespace

TEST_F(OpenVastrel, WindowedRunEndsByItself)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    ProcessRun r = runProgram(exe, game.path(), {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=30", "VSL_GPU"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(log().find("window: 800x600 \"Open Vastrel\"\n"), std::string::npos) << log();
    EXPECT_NE(log().find("driver: VSL_QUIT_FRAMES reached after 30 frames\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("null GPU"), std::string::npos);
    EXPECT_EQ(r.output, log()) << "the log file holds what went to standard error";
}

TEST_F(OpenVastrel, HeadlessRunNeedsNoDisplay)
{
    ProcessRun r = runProgram(exe, game.path(),
                       withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=10", "VSL_GPU=null", "DISPLAY",
                                      "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}),
                       {"Scene.Txt", "-r1024.768.32"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(log().find("platform: null GPU (headless): no GPU device, video driver dummy, audio driver dummy\n"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("window: 640x480 \"Open Vastrel\"\n"), std::string::npos) << log();
    EXPECT_NE(log().find("driver: VSL_QUIT_FRAMES reached after 10 frames\n"), std::string::npos);
}

// Started elsewhere, a program beside the game makes the game's folder the
// working folder.
TEST_F(OpenVastrel, AProgramBesideTheGameEntersItsFolder)
{
    const std::string beside = programCopy(game.path());
    ASSERT_FALSE(beside.empty());
    TempDir          elsewhere;
    const ProcessRun r = runProgram(beside, elsewhere.path(),
                                    withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=1", "VSL_GPU=null", "DISPLAY",
                                                   "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("game folder: " + game.path() + "/\n"), std::string::npos) << r.output;
}

TEST_F(OpenVastrel, NoGameFolderAndNoDialogExitsOne)
{
    TempDir elsewhere;
    ProcessRun     r = runProgram(exe, elsewhere.path(),
                           {"VSL_CONFIG=" + ini, "VSL_GPU", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(log().find("game folder: none chosen, quitting\n"), std::string::npos) << log();
    EXPECT_NE(log().find("game folder: no folder dialog: set game_dir under [general] in " +
                         fs::canonical(ini).string() + " to the game's folder"),
              std::string::npos)
        << log();
}

// A start that cannot go on for want of a display or a GPU driver is no
// success to the shell, nor the normal end, and says what to install or set.
TEST_F(OpenVastrel, AStartWithoutADisplayOrAGpuDriverFailsAndSaysWhatToDo)
{
    struct Case {
        const char*              what;
        bool                     needsDisplay;
        std::vector<std::string> env;
        const char*              line;
    };
    const Case cases[] = {
        {"no display", false,
         {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_VIDEO_DRIVER=x11"},
         "window: SDL_InitSubSystem(VIDEO) failed: "},
        // a Vulkan loader that finds no driver
        {"no GPU driver", true,
         {"VK_ICD_FILENAMES=/nonexistent/icd.json", "VK_DRIVER_FILES=/nonexistent/icd.json",
          "VK_ADD_DRIVER_FILES"},
         "driver: SDL_CreateGPUDevice failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsDisplay && !getenv("DISPLAY")) {
            ADD_FAILURE() << "needs a display (the test runner starts Xvfb)";
            continue;
        }
        std::vector<std::string> env = {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=30", "VSL_GPU"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        const ProcessRun r = runProgram(exe, game.path(), env);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_EQ(r.output.find("VSL_QUIT_FRAMES reached"), std::string::npos) << r.output;
        const size_t at = r.output.find(c.line);
        ASSERT_NE(at, std::string::npos) << r.output;
        if (c.needsDisplay) {
            EXPECT_NE(r.output.find("\ndriver: no GPU driver: install a Vulkan driver, e.g. Mesa's "
                                    "(mesa-vulkan-drivers on Debian), or run headless with VSL_GPU=null\n",
                                    at),
                      std::string::npos)
                << r.output;
        } else {
            // SDL's own words, then what to do
            EXPECT_NE(r.output.find("\nwindow: no display: run it in a desktop session (DISPLAY or WAYLAND_DISPLAY "
                                    "set), or headless with VSL_GPU=null\n",
                                    at),
                      std::string::npos)
                << r.output;
        }
    }
}

// A size the display does not have is said, with the mode taken instead;
// one it has is taken without a word.
TEST_F(OpenVastrel, ARequestedModeTheDisplayLacksIsSaidWithTheOneChosen)
{
    const std::vector<std::string> env = withFastClock(
        {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=5", "VSL_GPU=null", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    ProcessRun r = runProgram(exe, game.path(), env, {"Scene.Txt", "-r1280.720.32"});
    EXPECT_EQ(r.code, 0) << r.output;
    const size_t at = r.output.find("engine: -r1280.720.32: no such full-screen mode among the display's ");
    ASSERT_NE(at, std::string::npos) << r.output;
    // the mode it names is the one the driver starts, windowed: what is
    // used is the window's 640 x 480 at the mode's depth
    int modes = 0, mode = 0, w = 0, h = 0, d = 0;
    ASSERT_EQ(sscanf(r.output.c_str() + at, "engine: -r1280.720.32: no such full-screen mode among the display's %d; "
                     "using mode %d, a %dx%d window at depth %d\n", &modes, &mode, &w, &h, &d), 5)
        << r.output.substr(at, 200);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_NE(r.output.find("window: 640x480 \"Open Vastrel\"\n"), std::string::npos) << r.output;
    const std::string driver = "driver: mode " + std::to_string(mode) + " of " + std::to_string(modes) + ": ";
    const size_t      at2    = r.output.find(driver);
    ASSERT_NE(at2, std::string::npos) << r.output;
    const std::string line = r.output.substr(at2, r.output.find('\n', at2) - at2);
    const std::string end  = "x" + std::to_string(d) + " windowed";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end) << line;

    r = runProgram(exe, game.path(), env, {"Scene.Txt", "-r1024.768.32"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.find("no such full-screen mode"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(": 1024x768x32 full screen\n"), std::string::npos) << r.output;
}

TEST_F(OpenVastrel, TerminateSignalEndsARun)
{
    ProcessRun r = runProgram(exe, game.path(),
                       {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES", "VSL_GPU=null", "DISPLAY", "WAYLAND_DISPLAY",
                        "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"},
                       {}, "driver: null GPU: no device");
    EXPECT_EQ(r.code, -SIGTERM) << r.output;
}

// The first screen is the main menu on its backdrop: four bands of colour,
// the right-hand ones from column 256 of 512, the lower ones from row 200.
TEST_F(OpenVastrel, MenuFramesShowTheMainMenusBackdrop)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    if (!haveMagick())
        GTEST_SKIP() << "needs ImageMagick to read the screenshot";
    std::string shot = game.file("shot.bmp");
    ProcessRun  r    = runProgram(exe, game.path(),
                                  withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=6", "VSL_SHOT=" + shot,
                                                 "VSL_SHOT_FRAME=5", "VSL_GPU"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(log().find("driver: VSL_QUIT_FRAMES reached after 6 frames\n"), std::string::npos) << log();
    std::vector<uint8_t> rgba = magickRgba(shot);
    ASSERT_EQ(rgba.size(), size_t(800 * 600 * 4)) << log();
    // within one step of the 15-bit colours
    auto near = [&](int x, int y, uint32_t want) {
        const uint8_t* p = &rgba[(size_t(y) * 800 + x) * 4];
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(p[c]) - int(want >> (16 - 8 * c) & 0xFF)) > 8)
                return false;
        return true;
    };
    EXPECT_TRUE(near(100, 100, 0xFF0000));
    EXPECT_TRUE(near(700, 100, 0x00FF00));
    EXPECT_TRUE(near(100, 400, 0x0000FF));
    EXPECT_TRUE(near(750, 400, 0xDECEFF));
    // the carousel's centre text (string 36) over the lilac band
    bool text = false;
    for (int y = 300; y < 350 && !text; ++y)
        for (int x = 480; x < 540 && !text; ++x)
            text = !near(x, y, 0xDECEFF);
    EXPECT_TRUE(text) << "the centre slot's text is drawn";
}

// From a cold start through the main menu and the four selection stages to a
// started game: the level stage shows a locked level grey with the locked
// text, and the caption box draws only inside its clip.
TEST_F(OpenVastrel, ScriptedKeysTakeTheSelectionToAGame)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    if (!haveMagick())
        GTEST_SKIP() << "needs ImageMagick to read the screenshot";
    // Return on the main menu, the rider stage's caption on frame 82, three
    // stages taken, a locked level looked at on frame 125, the first level
    // taken from frame 140. Software rendering on a loaded machine is slow:
    // the run may take most of the test's two minutes.
    std::string shot = game.file("shot%d.bmp");
    ProcessRun  r    = runProgram(exe, game.path(),
                                  {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=200", "VSL_SHOT=" + shot,
                                   "VSL_SHOT_FRAME=82,125,199",
                                   "VSL_KEYS=f6:enter,f84:enter,f90:enter,f96:enter,f104:right,f128:left,f140:enter",
                                   "VSL_GPU"},
                                  {}, nullptr, 110000);
    EXPECT_EQ(r.code, 0) << r.output;
    struct Shot {
        std::vector<uint8_t> rgba;
        uint32_t at(int x, int y) const
        {
            const uint8_t* p = &rgba[(size_t(y) * 800 + x) * 4];
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
        // Pixels of the colour in the box, x0 <= x < x1, y0 <= y < y1 (screen pixels).
        int count(int x0, int y0, int x1, int y1, bool (*is)(uint32_t)) const
        {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    n += is(at(x, y)) ? 1 : 0;
            return n;
        }
    };
    auto load = [&](int f) { return Shot{magickRgba(game.file("shot" + std::to_string(f) + ".bmp"))}; };
    auto white = [](uint32_t c) { return (c & 0xE0E0E0) == 0xE0E0E0; };  // the font's white through the texture
    // grey through a 16-bit texture: the channels within a step of each other
    auto grey = [](uint32_t c) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return std::abs(r - g) <= 8 && std::abs(b - g) <= 8 && g > 16;
    };
    const Shot rider = load(82), level = load(125), played = load(199);
    ASSERT_EQ(rider.rgba.size(), size_t(800 * 600 * 4)) << log();
    ASSERT_EQ(level.rgba.size(), rider.rgba.size());
    ASSERT_EQ(played.rgba.size(), rider.rgba.size());
    // The caption's lines (rows 20 apart from 208 + 104) draw only inside its
    // clip (130, 326)-(500, 394): the clip rows 16 down, the draw area 32 up,
    // screen rows 387 to 472 from column 203. Six lines would reach rows 390
    // to 540 unclipped.
    EXPECT_GT(rider.count(203, 390, 400, 472, white), 20) << "caption text inside the box";
    EXPECT_EQ(rider.count(150, 340, 400, 386, white), 0) << "nothing of it above the box";
    EXPECT_EQ(rider.count(150, 474, 400, 560, white), 0) << "nor below it";
    // The locked level: its picture grey in the frame, its name the locked text.
    EXPECT_GT(level.count(300, 200, 560, 360, grey), 20000) << std::hex << level.at(400, 250);
    EXPECT_GT(level.count(230, 170, 330, 200, white), 10) << "the carousel's name text";
    EXPECT_EQ(rider.count(300, 200, 560, 360, grey), 0) << "the rider's picture is in colour";
    // A game runs: the selection's backdrop is gone.
    EXPECT_NE(played.at(100, 100), 0xFF0000u) << std::hex << played.at(100, 100);
    EXPECT_NE(played.at(100, 100), rider.at(100, 100));
}

// Escape held from frame 30 reaches the game, not the window procedure: the
// application switches the engine's quit key off, so the run goes on to its
// last frame.
TEST_F(OpenVastrel, ScriptedEscapeReachesTheGame)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    ProcessRun r = runProgram(exe, game.path(), {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=31", "VSL_KEYS=f30:esc", "VSL_GPU"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(log().find("VSL_KEYS: 1 scripted key events; the real keyboard and joysticks are not read\n"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("window: 800x600 \"Open Vastrel\" (background: never focused)\n"), std::string::npos);
    EXPECT_NE(log().find("VSL_KEYS: frame 30 ("), std::string::npos) << log();
    EXPECT_NE(log().find("): event 0 (1 keys, first DIK 0x01, 2 frames)\n"), std::string::npos);
    EXPECT_NE(log().find("VSL_QUIT_FRAMES reached after 31 frames"), std::string::npos);
}

// The engine's input start-up opens the recording: one cut inside its header or
// its saved game ends the run with code 1 and the line that says why.
TEST_F(OpenVastrel, CutRecordingEndsTheRunWithOne)
{
    const std::string whole = ReplayWriter({1, 1, 0x045E, 0x028E, "pad"}, "saved").data();
    struct CutCase {
        size_t      keep;
        const char* why;
    };
    for (const CutCase& c : {CutCase{100, "is not a version 2 recording"}, CutCase{148, "is cut short"}}) {
        std::string file = game.write("cut.vslr", whole.substr(0, c.keep));
        ProcessRun  r    = runProgram(exe, game.path(),
                                      {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=30", "VSL_REPLAY=" + file, "VSL_GPU=null",
                                       "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"});
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(log().find("replay: " + file + " " + c.why + "\n"), std::string::npos) << log();
        EXPECT_EQ(log().find("VSL_QUIT_FRAMES reached"), std::string::npos);
    }
}

// A free ride recorded from scripted keys, its recording then given a pad
// whose reads are lost for a span of frames, as a recording made before the
// pad's Acquire answers were kept has it: the replay loses the pad there,
// says so, pauses the ride (the rider no longer moves) and says when it is back.
TEST_F(OpenVastrel, AReplayWhosePadIsLostForASpanPausesAndSaysSo)
{
    constexpr uint32_t kLost = 300, kBack = 400;
    const std::string  rec  = bin.file("keys.vslr");
    const std::string  keys = "VSL_KEYS=f6:down,f20:down,f34:enter,f98:enter,f108:enter,f118:enter,f136:enter,"
                              "f214:enter,f230:up*120";
    ProcessRun r = runProgram(exe, game.path(),
                              withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=500", keys, "VSL_RECORD=" + rec,
                                             "VSL_GPU=null"}));
    ASSERT_EQ(r.code, 0) << r.output;
    // the keyboard's records, with the pad's own put in front of the first at their frames
    const std::string bytes = readFile(rec);
    ASSERT_GT(bytes.size(), 146u);
    auto           u32  = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                                               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24; };
    const uint32_t save = u32(142);
    ReplayWriter   w({1, 1, 0x045E, 0x028E, "Test pad"}, bytes.substr(146, save));
    const struct {
        uint32_t frame, result;
    } pad[] = {{0, 0}, {kLost, 0x8007001E}, {kBack, 0}};
    size_t next = 0;
    for (size_t at = 146 + save; at + 15 <= bytes.size();) {
        const uint32_t frame = u32(at), index = u32(at + 4), result = u32(at + 9);
        const uint8_t  device = uint8_t(bytes[at + 8]);
        const uint16_t length = uint16_t(uint8_t(bytes[at + 13]) | uint8_t(bytes[at + 14]) << 8);
        ASSERT_NE(device, 0) << "no pad in the recorded run";
        for (; next < std::size(pad) && pad[next].frame <= frame; next++)
            w.record(std::max(pad[next].frame, frame), 0, 0, pad[next].result, replayState(80));
        w.record(frame, index, device, result, bytes.substr(at + 15, length));
        at += 15 + length;
    }
    ASSERT_EQ(next, std::size(pad)) << "the recording runs past the span";
    const std::string lost = game.write("lost.vslr", w.data());
    const std::string out  = bin.file("lost.txt");
    r = runProgram(exe, game.path(),
                   withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=500", "VSL_REPLAY=" + lost,
                                  "VSL_SIM_HASH=" + out, "VSL_SIM_TRACE=1", "VSL_GPU=null"}));
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string said = log();
    const size_t      gone = said.find("contrler: pad 0 lost\n"), back = said.find("contrler: pad 0 back\n");
    ASSERT_NE(gone, std::string::npos) << said;
    ASSERT_NE(back, std::string::npos) << said;
    EXPECT_LT(gone, back);
    long                         bad   = -1;
    std::vector<SeededRiderLine> lines = seededPlayRiderLines(readFile(out + ".rider"), &bad);
    ASSERT_EQ(bad, -1);
    auto at = [&](uint32_t frame) {
        for (const SeededRiderLine& l : lines)
            if (l.frame >= frame)
                return l.position[0];
        return -1e9f;
    };
    EXPECT_GT(at(kLost) - at(kLost - 20), 50.0f) << "riding before the loss";
    EXPECT_EQ(at(kLost + 20), at(kBack - 10)) << "paused while the pad is lost";
}

// A level entered from the menus (the main menu's first entry, then a game
// from the selection), run with and without extra draws, headless so that the
// draws are quick enough on any machine to leave room for extra ones:
// off, the presenter says so; on, extra draws happen between the level's
// ticks and the run still ends on the same shown frame.
TEST_F(OpenVastrel, ExtraDrawsInALevelLeaveTheFrameCountAlone)
{
    const std::string base = "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\nmax_fps = 120\n";
    const std::string off  = bin.write("off.ini", base + "interpolate = 0\n");
    const std::string on   = bin.write("on.ini", base + "interpolate = 1\n");
    std::string       logs[2];
    for (int i = 0; i < 2; i++) {
        // the main menu's first entry, then the selection's four stages
        ProcessRun r = runProgram(exe, game.path(),
                                  withFastClock({"VSL_CONFIG=" + (i ? on : off), "VSL_QUIT_FRAMES=200",
                                                 "VSL_KEYS=f6:enter,f70:enter,f80:enter,f90:enter,f100:enter",
                                                 "VSL_HF_LOG=1", "VSL_GPU=null"}));
        EXPECT_EQ(r.code, 0) << r.output;
        logs[i] = log();
        EXPECT_NE(logs[i].find("VSL_QUIT_FRAMES reached after 200 frames"), std::string::npos) << logs[i];
    }
    EXPECT_NE(logs[0].find("hf: off\n"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find("hf: interpolate"), std::string::npos);
    EXPECT_NE(logs[1].find("hf: interpolate on, 120 draws per second at most (max_fps 120), vsync 1\n"),
              std::string::npos)
        << logs[1];
    for (const std::string& l : logs)
        EXPECT_NE(l.find("VSL_KEYS: frame 100 ("), std::string::npos) << "the level starts on the same frame";

    // The summary written before the last frame, its lines in order: every
    // level tick drew once, the extra draws on top were not counted as frames.
    const size_t ticksAt = logs[1].find(" level ticks, ");
    ASSERT_NE(ticksAt, std::string::npos) << logs[1];
    const size_t at = logs[1].rfind('\n', ticksAt) + 1;
    unsigned ticks = 0, draws = 0, extra = 0;
    ASSERT_EQ(sscanf(logs[1].c_str() + at, "hf: %u level ticks, %u draws (%u extra", &ticks, &draws, &extra), 3)
        << logs[1].substr(at);
    EXPECT_GT(extra, 0u);
    EXPECT_EQ(draws - extra + 1, ticks) << "the last tick's draw comes after the summary";
    size_t next = at;
    for (const char* line : {"hf:   extra draws past", "hf:   draws per tick 1:", "hf:   object snaps: new",
                             "hf:   interpolated maxima", "hf:   particles:", "hf:   object move per tick:",
                             "hf:   object turn per tick:", "hf:   camera move per tick:", "hf:   camera turn per tick:",
                             "driver: VSL_QUIT_FRAMES reached after 200 frames"}) {
        const size_t found = logs[1].find(line, next);
        ASSERT_NE(found, std::string::npos) << line << "\n" << logs[1].substr(at);
        EXPECT_EQ(logs[1].rfind('\n', found - 1), found - 1) << line;
        next = found;
    }
}

// The keys of a career game on the ride level: the main menu's first entry,
// the rider, bike and style stages, right to the ride level, the mode intro
// and the goal list closed; then the ride. The intro takes keys from its 15th
// tick, and the level load shows a frame for each world material: its
// confirm stands well clear of that edge.
const std::string kCareerRide = "VSL_KEYS=f6:enter,f70:enter,f80:enter,f90:enter,f100:right,f126:enter,f210:enter,"
                                "f260:enter" + rideKeys(300);
const int kCareerRideFrames = 300 + kRideFrames;

// The presenter's count of the guard's restore checks in a run with extra
// draws: many, none of them differing from the capture.
void expectRestoresHold(const std::string& log)
{
    unsigned     checked = 0, differ = 1;
    const size_t at      = log.find("hf:   guard: ");
    ASSERT_NE(at, std::string::npos) << log;
    ASSERT_EQ(sscanf(log.c_str() + at, "hf:   guard: %u restores checked, %u differ", &checked, &differ), 2);
    EXPECT_GT(checked, 50u);
    EXPECT_EQ(differ, 0u) << log.substr(at, 200);
}

// One ride hashed at every controller poll: without extra draws, with them
// (120 draws a second, under the guard's restore check), and replayed from
// the recording the first run made, gives the same lines, as many of them.
// The presenter's summary of the interpolated run has the rider's moves past
// the smallest, and every restore gave back the capture.
TEST_F(OpenVastrel, ExtraDrawsAndAReplayLeaveTheSimulationHashAlone)
{
    const std::string base = "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\nmax_fps = 120\nfull_draw_distance = 1\n";
    const std::string off  = bin.write("off.ini", base + "interpolate = 0\n");
    const std::string on   = bin.write("on.ini", base + "interpolate = 1\n");
    const std::string rec  = bin.file("run.vslr");
    const std::string save = openEveryLevel();
    struct Run {
        const char* name;
        std::string ini;
        std::string keys, record, replay, guard;
    };
    const Run runs[] = {
        {"plain, recorded", off, kCareerRide, "VSL_RECORD=" + rec, "VSL_REPLAY", "VSL_HF_GUARD"},
        {"interpolated", on, kCareerRide, "VSL_RECORD", "VSL_REPLAY", "VSL_HF_GUARD=2"},
        {"replayed", off, "VSL_KEYS", "VSL_RECORD", "VSL_REPLAY=" + rec, "VSL_HF_GUARD"},
    };
    std::string hashes[3], logs[3];
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(runs[i].name);
        game.write("save/SAVE.DAT", save);  // every run from the same save
        const std::string out = bin.file(std::string("hash") + char('0' + i) + ".txt");
        ProcessRun r = runProgram(exe, game.path(),
                                  withFastClock({"VSL_CONFIG=" + runs[i].ini,
                                                 "VSL_QUIT_FRAMES=" + std::to_string(kCareerRideFrames),
                                                 "VSL_TIME_BASE=0x40000000", runs[i].keys, runs[i].record,
                                                 runs[i].replay, runs[i].guard, "VSL_SIM_HASH=" + out,
                                                 "VSL_SIM_TRACE=1", "VSL_HF_LOG=1", "VSL_GPU=null"}));
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(log().find("simhash: per-tick simulation hash into " + out + "\n"), std::string::npos) << log();
        hashes[i] = readFile(out);
        logs[i]   = log();
    }
    EXPECT_NE(logs[2].find("replay: replaying " + rec), std::string::npos) << logs[2];
    expectARide(logs[0]);
    const size_t moves = logs[1].find("hf:   object move per tick: <0.0625:");
    ASSERT_NE(moves, std::string::npos) << logs[1];
    EXPECT_NE(logs[1].find("more:", moves), std::string::npos) << logs[1].substr(moves, 200);
    expectRestoresHold(logs[1]);
    for (int i = 1; i < 3; i++) {
        SCOPED_TRACE(runs[i].name);
        EXPECT_EQ(hashes[i].size(), hashes[0].size());
        EXPECT_EQ(hashes[i], hashes[0]) << "first differing line: " << firstDifference(hashes[0], hashes[i]);
    }
}

// The same ride under the pacing guard, without extra draws at level 4 and
// with them at level 2: no draw changes the simulation's groups, every
// restore gives back the capture, and the hash lines are those of a run
// without the guard.
TEST_F(OpenVastrel, TheGuardSeesNoDrawChangeTheSimulation)
{
    const std::string base = "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\nmax_fps = 120\nfull_draw_distance = 1\n";
    const std::string off  = bin.write("off.ini", base + "interpolate = 0\n");
    const std::string on   = bin.write("on.ini", base + "interpolate = 1\n");
    const std::string save = openEveryLevel();
    struct Run {
        const char* name;
        std::string ini, guard;
    };
    const Run runs[] = {{"unguarded", off, "VSL_HF_GUARD"}, {"level 4", off, "VSL_HF_GUARD=4"},
                        {"interpolated, level 2", on, "VSL_HF_GUARD=2"}};
    std::string hashes[3], logs[3];
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(runs[i].name);
        game.write("save/SAVE.DAT", save);
        const std::string out = bin.file(std::string("guard") + char('0' + i) + ".txt");
        ProcessRun r = runProgram(exe, game.path(),
                                  withFastClock({"VSL_CONFIG=" + runs[i].ini,
                                                 "VSL_QUIT_FRAMES=" + std::to_string(kCareerRideFrames),
                                                 "VSL_TIME_BASE=0x40000000", kCareerRide, runs[i].guard,
                                                 "VSL_HF_LOG=1", "VSL_SIM_HASH=" + out, "VSL_SIM_TRACE=1",
                                                 "VSL_GPU=null"}));
        EXPECT_EQ(r.code, 0) << r.output;
        hashes[i] = readFile(out);
        logs[i]   = log();
    }
    expectARide(logs[0]);
    for (int i = 1; i < 3; i++) {
        SCOPED_TRACE(runs[i].name);
        const std::string& l = logs[i];
        EXPECT_NE(l.find(std::string("hfguard: level ") + (i == 1 ? "4" : "2") + ", display refresh "),
                  std::string::npos)
            << l;
        EXPECT_EQ(hashes[i], hashes[0]) << "first differing line: " << firstDifference(hashes[0], hashes[i]);
        for (const char* group : {"sim", "rng", "colbox", "colstate", "camera"}) {
            char head[64];
            snprintf(head, sizeof head, "hfguard:   %-10s changed by ", group);
            // The riders' shadows query the ground while a frame draws, through
            // the collision query box and state: a shown draw may leave them
            // changed (the hash lines show the simulation never reads them), an
            // extra draw may not.
            if (i == 1) {
                if (strcmp(group, "colstate") != 0 && strcmp(group, "colbox") != 0) {
                    EXPECT_EQ(l.find(head), std::string::npos) << l.substr(l.find("hfguard: summary"));
                }
            } else
                EXPECT_NE(l.find(std::string(head) + "an extra draw      0 times\n"), std::string::npos) << l;
        }
    }
    EXPECT_NE(logs[1].find("hfguard: summary after "), std::string::npos) << logs[1];
    EXPECT_NE(logs[1].find("hfguard:   pace level    "), std::string::npos) << logs[1];
    EXPECT_NE(logs[1].find("hfguard:   second draws "), std::string::npos) << logs[1];
    EXPECT_NE(logs[2].find("hfguard: interpolated: "), std::string::npos) << logs[2];
    expectRestoresHold(logs[2]);
}

namespace {
// The hash lines of a run, in order.
std::vector<uint64_t> hashLines(const std::string& text)
{
    std::vector<uint64_t> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        const size_t space = text.find(' ', at);
        out.push_back(std::stoull(text.substr(space + 1, end - space - 1), nullptr, 16));
        at = end + 1;
    }
    return out;
}

// The hash's last four bytes are the game timer's: takes them back out of a
// line hashed with the timer given (each step of the hash is invertible),
// leaving the hash of everything before it.
uint64_t withoutTimer(uint64_t hash, int32_t timer)
{
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t inverse = kPrime;  // Newton's steps double the bits right each time
    for (int i = 0; i < 5; i++)
        inverse *= 2 - kPrime * inverse;
    for (int i = 3; i >= 0; i--)
        hash = (hash * inverse) ^ uint8_t(uint32_t(timer) >> (8 * i));
    return hash;
}
}  // namespace

// A timed ride (the main menu's second title) on the ride level, the ride's
// keys, then rolling on until its two minutes run out. Recorded, then
// replayed from the recording with extra draws (120 draws a second, every
// restore checked by the guard), it gives the same hash lines at every tick.
// A free ride (the third title) on the same frames is the same run but for
// its timer, which stays: its lines show that the timed ride's timer went
// down by one every tick from the run's start, and that nothing else parted
// the two runs until its last seconds. The game over that the timer's end brings
// writes the save; the free ride leaves it alone. On the fast clock.
TEST_F(OpenVastrel, ATimedRideAndItsReplayGiveTheSameHashAtEveryTick)
{
    constexpr int32_t kRideTicks = 120 * 30;
    const std::string base   = "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\nmax_fps = 120\n";
    const std::string off    = bin.write("off.ini", base + "interpolate = 0\n");
    const std::string on     = bin.write("on.ini", base + "interpolate = 1\n");
    const std::string rec    = bin.file("ride.vslr");
    const std::string opened = openEveryLevel();
    // The title, the selection's stages, right to the ride level, the mode
    // intro, then the ride. Every sound draws from the random generator: the
    // timed ride's keys have a refused press (left at the first level) where
    // the free ride's have a second scroll, so that both runs draw as often.
    const std::string stages = "f34:enter,f98:enter,f108:enter,f118:enter";
    const std::string ride   = ",f132:right,f142:enter,f214:enter,f260:enter,f300:enter" + rideKeys(360);
    constexpr int     kFrames = 4000;
    struct Run {
        const char* name;
        std::string ini, keys, record, replay, guard;
    };
    const Run runs[] = {
        {"free ride", off, "VSL_KEYS=f6:down,f20:down," + stages + ride, "VSL_RECORD", "VSL_REPLAY", "VSL_HF_GUARD"},
        {"timed ride, recorded", off, "VSL_KEYS=f6:down," + stages + ",f126:left" + ride, "VSL_RECORD=" + rec,
         "VSL_REPLAY", "VSL_HF_GUARD"},
        {"timed ride, replayed with extra draws", on, "VSL_KEYS", "VSL_RECORD", "VSL_REPLAY=" + rec, "VSL_HF_GUARD=2"},
    };
    std::vector<uint64_t> hashes[3];
    std::string           texts[3], logs[3], saves[3];
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(runs[i].name);
        game.write("save/SAVE.DAT", opened);  // every run starts from the same save
        const std::string out = bin.file(std::string("ride") + char('0' + i) + ".txt");
        ProcessRun        r   = runProgram(exe, game.path(),
                                           withFastClock({"VSL_CONFIG=" + runs[i].ini,
                                                          "VSL_QUIT_FRAMES=" + std::to_string(kFrames),
                                                          "VSL_TIME_BASE=0x40000000", runs[i].keys, runs[i].record,
                                                          runs[i].replay, runs[i].guard, "VSL_HF_LOG=1",
                                                          "VSL_SIM_HASH=" + out, "VSL_SIM_TRACE=1", "VSL_GPU=null"}));
        EXPECT_EQ(r.code, 0) << r.output;
        logs[i]   = log();
        texts[i]  = readFile(out);
        hashes[i] = hashLines(texts[i]);
        saves[i]  = readFile(game.file("save/SAVE.DAT"));
        EXPECT_NE(logs[i].find("VSL_QUIT_FRAMES reached after " + std::to_string(kFrames) + " frames"),
                  std::string::npos)
            << logs[i];
    }
    EXPECT_NE(logs[2].find("replay: replaying " + rec), std::string::npos) << logs[2];
    expectARide(logs[1]);
    expectRestoresHold(logs[2]);

    // The replay: every line the same, as many of them.
    EXPECT_EQ(texts[2], texts[1]) << "first differing line: " << firstDifference(texts[1], texts[2]);

    // Free and timed ride alike up to the run's first tick, which has the
    // ride's whole length on the timer in both; from then on only the timer
    // differs, one less on every tick of the timed ride, until the last five
    // seconds, whose countdown sounds draw from the random generator.
    const std::vector<uint64_t>& freeRide = hashes[0];
    const std::vector<uint64_t>& timed    = hashes[1];
    size_t                       first    = 0;
    while (first < freeRide.size() && first < timed.size() && freeRide[first] == timed[first])
        first++;
    ASSERT_GT(first, 0u) << "the level's first lines";
    const size_t start = first - 1;  // the run's first tick, its timer whole in both
    ASSERT_GT(timed.size(), start + kRideTicks + 30) << logs[1];
    ASSERT_GT(freeRide.size(), start + kRideTicks + 30) << logs[0];
    for (size_t k = 1; k < size_t(kRideTicks - 5 * 30); k++)
        ASSERT_EQ(withoutTimer(timed[start + k], kRideTicks - int32_t(k)), withoutTimer(freeRide[start + k], kRideTicks))
            << "tick " << k << " of the run, line " << start + k;

    // The timer's end: the game over wrote the save; the free ride did not.
    EXPECT_EQ(saves[0], opened);
    for (int i = 1; i < 3; i++) {
        SCOPED_TRACE(runs[i].name);
        EXPECT_EQ(saves[i].size(), size_t(SaveImage::kSize));
        EXPECT_NE(saves[i], opened) << "the game over wrote the save";
    }
}

// The fast clock (support/fastclock.h): a free ride on the ride level,
// pedalled and steered, gives the same hash lines run in real time as on the
// fast clock, which the fast run says it took.
TEST_F(OpenVastrel, TheFastClockGivesTheHashLinesOfARealTimeRun)
{
    const std::string ini  = bin.write("ride.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\ninterpolate = 0\n");
    const std::string keys = "VSL_KEYS=f6:down,f20:down,f34:enter,f98:enter,f108:enter,f118:enter,f136:enter,"
                             "f214:enter,f230:up*40,f250:left*20";
    std::string hashes[2];
    for (int fast = 0; fast < 2; fast++) {
        SCOPED_TRACE(fast ? "fast" : "real time");
        const std::string        out = bin.file(std::string("clock") + char('0' + fast) + ".txt");
        std::vector<std::string> env = {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=300", "VSL_TIME_BASE=0x40000000", keys,
                                        "VSL_SIM_HASH=" + out, "VSL_GPU=null"};
        ProcessRun r = runProgram(exe, game.path(), fast ? withFastClock(env) : env);
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.output.rfind("fastclock: ", 0) == 0, fast == 1) << r.output.substr(0, 200);
        EXPECT_NE(log().find("VSL_QUIT_FRAMES reached after 300 frames"), std::string::npos) << log();
        hashes[fast] = readFile(out);
    }
    // the rider rode: the state changed on most of the level's ticks
    std::set<std::string> distinct;
    for (size_t at = 0; at < hashes[0].size(); at = hashes[0].find('\n', at) + 1)
        distinct.insert(hashes[0].substr(hashes[0].find(' ', at), 17));
    EXPECT_GT(distinct.size(), 40u) << hashes[0];
    EXPECT_EQ(hashes[1], hashes[0]);
}

// A free ride on the level with the launch pad: pedalled onto it, then in
// the flight down and the first trick button. The trick (1,000 points, 25 for
// each tick of its start motion) ends well before the landing, and is
// banked as the one trick it is.
TEST_F(OpenVastrel, ATrickEndedInTheAirIsScoredOnce)
{
    // frames after the ride's start: pedalled to the pad, the trick's keys in
    // the flight, and a hop long after the landing, whose line shows what was banked
    constexpr int     kPedal = 20, kTrickAt = 40, kHopAt = 220;
    const std::string ini = bin.write("ride.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n");
    openEveryLevel();
    // the free ride's title, the selection's stages, right to the level, its start and mode intro
    std::string keys = "VSL_KEYS=f6:down,f20:down,f34:enter,f98:enter,f108:enter,f118:enter";
    for (int i = 0; i < kGameLaunchLevel; i++)
        keys += ",f" + std::to_string(126 + 16 * i) + ":right";
    const int start = 136 + 16 * kGameLaunchLevel, ride = start + 90;
    keys += ",f" + std::to_string(start) + ":enter,f" + std::to_string(start + 78) + ":enter";
    keys += ",f" + std::to_string(ride) + ":up*" + std::to_string(kPedal) + ",f" + std::to_string(ride + kTrickAt) +
            ":down*3,f" + std::to_string(ride + kTrickAt + 4) + ":s*2,f" + std::to_string(ride + kHopAt) + ":d*10";
    const std::string out = bin.file("pad.txt");
    ProcessRun        r   = runProgram(exe, game.path(),
                                       withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=" + std::to_string(ride + 300),
                                                      "VSL_TIME_BASE=0x40000000", keys, "VSL_SIM_HASH=" + out,
                                                      "VSL_SIM_TRACE=1", "VSL_GPU=null"}));
    ASSERT_EQ(r.code, 0) << r.output;
    long                         bad   = -1;
    std::vector<SeededRiderLine> lines = seededPlayRiderLines(readFile(out + ".rider"), &bad);
    ASSERT_EQ(bad, -1);
    // the launch: higher than any hop; the trick under way, ending, and over, all in the air
    float highest = 0;
    bool  under = false, ending = false, overInTheAir = false;
    for (const SeededRiderLine& l : lines) {
        if (l.mode != 1)
            continue;
        highest = std::min(highest, l.position[1]);
        under |= l.sub == 1 && l.phase == 2;
        ending |= under && l.sub == 1 && l.phase == 3;
        overInTheAir |= ending && l.sub == 0;
    }
    const std::string said = log();
    EXPECT_LT(highest, -300.0f) << said;
    EXPECT_TRUE(under && ending && overInTheAir) << said;
    // the program's lines: the landing after the launch, and the hop's take-off long after the banking
    struct Change {
        unsigned line, mode, state, score, tricks;
    };
    std::vector<Change> changes;
    for (size_t at = said.find("simhash: line "); at != std::string::npos; at = said.find("simhash: line ", at + 1)) {
        Change c;
        float  x, y, z;
        if (sscanf(said.c_str() + at, "simhash: line %u: rider 0 mode %u state %u at (%f, %f, %f), score %u, tricks %u",
                   &c.line, &c.mode, &c.state, &x, &y, &z, &c.score, &c.tricks) == 8)
            changes.push_back(c);
    }
    const std::string shown = said.substr(std::min(said.size(), said.find("simhash: line ")));
    size_t            landed = 0;
    while (landed < changes.size() && changes[landed].mode != 5)
        landed++;
    size_t took = landed;
    while (took < changes.size() && changes[took].mode != 1)
        took++;
    ASSERT_LT(took, changes.size()) << shown;
    const Change& hop = changes[took];
    ASSERT_GT(hop.line, changes[landed].line + 40) << "the combo banked" << shown;
    EXPECT_EQ(hop.tricks, 1u) << shown;
    EXPECT_GT(hop.score, 1000u) << "the ticks under way count" << shown;
    EXPECT_LT(hop.score, 1000u + 25u * 50u) << shown;
    EXPECT_EQ((hop.score - 1000u) % 25u, 0u) << shown;
}

// Up twice to the options, down twice to the sound panel, right raises the
// music from the saved 10, then back out twice: the options write the save.
TEST_F(OpenVastrel, ScriptedKeysRaiseTheMusicInTheOptionsAndTheSaveHoldsIt)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    SaveImage save;
    save.u8(SaveImage::option(4), 7);
    save.u8(SaveImage::option(5), 10);
    game.write("save/SAVE.DAT", save.bytes);
    ProcessRun r = runProgram(exe, game.path(),
                              withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=300",
                                             "VSL_KEYS=f6:up,f20:up,f34:enter,f100:down,f104:down,f110:enter,"
                                             "f170:right,f180:esc,f240:esc",
                                             "VSL_GPU"}),
                              {}, nullptr, 110000);  // software rendering on a loaded machine is slow
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string after = readFile(game.file("save/SAVE.DAT"));
    ASSERT_EQ(after.size(), size_t(SaveImage::kSize)) << log();
    EXPECT_EQ(uint8_t(after[SaveImage::option(5)]), 11) << log();
    EXPECT_EQ(uint8_t(after[SaveImage::option(4)]), 7);
}

// The options' other two panels from the menus: the game options list the
// unlocked switches (bits 0, 2 and 5), the second flipped; the controls
// remap the first action to S and leave with back (dropped), then remap the
// second to D, step the layout and leave by the save row. Back out of the
// options writes it all.
TEST_F(OpenVastrel, TheGameOptionsAndTheControlsAreSetFromTheMenusAndSaved)
{
    const uint32_t kMasks[11] = {0x1, 0x2, 0x4, 0x8, 0x80, 0x20, 0x40, 0x10, 0x100, 0x200, 0x4000};
    SaveImage      save;
    save.u8(SaveImage::option(0), 0x25);  // unlocked
    for (int row = 0; row < 11; row++)
        save.u32(SaveImage::profile(0, 20 + 4 * row), kMasks[row]);
    game.write("save/SAVE.DAT", save.bytes);
    const char* keys =
        "VSL_KEYS=f6:up,f20:up,f34:enter,"
        // the game options: down a row, flip it, back
        "f100:down,f106:enter,f200:down,f206:right,f212:esc,"
        // the controls, from their leave row: down to the first action, remap it to S, back
        "f300:up,f306:enter,f370:down,f376:enter,f382:s,f390:esc,"
        // again: the second action to D, up to the layout row and on to layout 2, down to the save row
        "f450:enter,f510:down,f516:down,f522:enter,f528:d,f536:up,f542:up,f548:up,f554:up,f560:right,f566:down,"
        "f572:enter,f650:esc";
    ProcessRun r = runProgram(exe, game.path(), withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=730", keys,
                                                               "VSL_GPU=null"}));
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string after = readFile(game.file("save/SAVE.DAT"));
    ASSERT_EQ(after.size(), size_t(SaveImage::kSize)) << log();
    SaveImage got;
    got.bytes = after;
    EXPECT_EQ(got.u8At(SaveImage::option(2)), 0x04) << "the second listed switch is bit 2" << log();
    EXPECT_EQ(got.u8At(SaveImage::option(0)), 0x25);
    EXPECT_EQ(got.u8At(SaveImage::profile(0, 75)), 1) << "the layout stepped on";
    // layout 1 shows D for the fifth action: D presses its button
    for (int row = 0; row < 11; row++)
        EXPECT_EQ(got.u32At(SaveImage::profile(0, 20 + 4 * row)), row == 1 ? kMasks[4] : kMasks[row]) << row;
}

namespace {
// A screenshot of the 800 x 600 window, read in the front end's 512 x 480
// places (their y moved down by 104).
struct MenuShot {
    std::vector<uint8_t> rgba;
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = &rgba[(size_t(y) * 800 + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // The colour at the middle of texel (tx, ty) of glyph i (5 x 7, advancing 6) of a text at (x, y).
    uint32_t texel(int x, int y, int i, int tx, int ty) const
    {
        return at((2 * (x + 6 * i + tx) + 1) * 800 / 1024, (2 * (y + 104 + ty) + 1) * 600 / 960);
    }
    // Whether glyph i shows the colour: at one of its texels at least, or,
    // for the colour around the text, at all of its inner ones.
    template <class Same> bool glyphShows(int x, int y, int i, uint32_t colour, bool around, Same same) const
    {
        // around a text only the inner texels: the smooth filter spreads a
        // neighbour's strokes over the rim
        int n = 0, of = 0;
        for (int ty = around; ty < 7 - around; ty++)
            for (int tx = around; tx < 5 - around; tx++, of++)
                n += same(texel(x, y, i, tx, ty), colour) ? 1 : 0;
        return around ? n == of : n > 0;
    }
};

// Within one step of the 15-bit colours.
bool sameColour(uint32_t got, uint32_t want)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 8)
            return false;
    return true;
}
// A style's colour (channels 0 or 0xFF) over the black backdrop, as the smooth
// filter leaves a glyph's one-texel strokes: the lit channels alike and bright,
// the others dark.
bool sameHue(uint32_t got, uint32_t want)
{
    int lit = -1;
    for (int shift : {16, 8, 0}) {
        const int g = int(got >> shift & 0xFF);
        if (!(want >> shift & 0xFF)) {
            if (g > 8)
                return false;
        } else if (g < 0x40 || (lit >= 0 && std::abs(g - lit) > 8)) {
            return false;
        } else {
            lit = g;
        }
    }
    return true;
}
}  // namespace

// Up three times to the extras, down to the high scores: level 0's page of
// a save whose other levels hold nothing, so its records with a value are
// the best (style 10, the headline 3) and the others plain (style 2); the
// screen's font gives each style a colour of its own.
TEST_F(OpenVastrel, AHighScorePageShowsItsTextsAndStylesWhereItsElementsAre)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    if (!haveMagick())
        GTEST_SKIP() << "needs ImageMagick to read the screenshot";
    SaveImage save;
    auto record = [&](int entry, uint32_t value, uint8_t rider, const std::string& name) {
        save.u32(SaveImage::score(0, entry, 0), value);
        save.u8(SaveImage::score(0, entry, 4), rider);
        save.text(SaveImage::score(0, entry, 7), name);
    };
    record(0, 98765, 3, "ACE");  // the headline
    record(16, 1234, 0, "BOB");  // category 0, a count
    record(18, 254, 1, "CY");    // category 2, a length: 100 inches
    game.write("save/SAVE.DAT", save.bytes);
    std::string shot = game.file("page.bmp");
    ProcessRun  r    = runProgram(exe, game.path(),
                                  withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=231", "VSL_SHOT=" + shot,
                                                 "VSL_SHOT_FRAME=230",
                                                 "VSL_KEYS=f6:up,f20:up,f34:up,f48:enter,f120:down,f126:enter",
                                                 "VSL_GPU"}),
                                  {}, nullptr, 110000);
    EXPECT_EQ(r.code, 0) << r.output;
    const MenuShot page{magickRgba(shot)};
    ASSERT_EQ(page.rgba.size(), size_t(800 * 600 * 4)) << log();
    const uint32_t best = screensArtStyleColour(10), head = screensArtStyleColour(3), plain = screensArtStyleColour(2);
    const uint32_t none = 0x000000;  // the backdrop
    const struct {
        const char* what;
        int         x, y, glyph;
        uint32_t    colour;
    } looks[] = {
        {"headline name", 100, 92, 0, head},        {"headline name", 100, 92, 2, head},
        {"after the name", 100, 92, 3, none},       {"headline rider Dev", 200, 92, 2, head},
        {"category 0 label", 20, 120, 1, best},     {"category 0 holder", 100, 120, 2, best},
        {"category 0 rider Ash", 200, 120, 2, best}, {"count's padding", 280, 120, 3, none},
        {"count's first digit", 280, 120, 4, best}, {"count's last digit", 280, 120, 7, best},
        {"category 1 label", 20, 138, 0, plain},    {"its zero", 280, 138, 7, plain},
        {"its padding", 280, 138, 6, none},         {"feet's padding", 280, 156, 2, none},
        {"8 feet", 280, 156, 3, best},              {"the feet mark", 280, 156, 4, best},
        {"inches' padding", 280, 156, 6, none},     {"4 inches", 280, 156, 7, best},
        {"the inches mark", 280, 156, 8, best},     {"header Dockyard", 20, 20, 3, screensArtStyleColour(0)},
        {"no second header line", 20, 36, 0, none},
        // "98765" ends where its element starts: right-aligned
        {"headline value", 250, 92, 0, head},       {"headline value", 250, 92, 4, head},
        {"right of the value", 250, 92, 5, none},   {"left of the value", 250, 92, -1, none},
    };
    for (const auto& l : looks)
        EXPECT_TRUE(l.colour == none ? page.glyphShows(l.x, l.y, l.glyph, l.colour, true, sameColour)
                                     : page.glyphShows(l.x, l.y, l.glyph, l.colour, false, sameHue))
            << l.what << ": " << std::hex << page.texel(l.x, l.y, l.glyph, 2, 3) << " for " << l.colour;
    // the length reads letter by letter, ` and ~ the font's foot and inch
    // marks: a texel is seen where a pixel centred in its place on the
    // screen shows, which the filter blurs by a texel all round
    const auto pixels = [](int texel, double scale, int* from, int* to) {
        *from = int(std::ceil(texel * scale - 0.5)), *to = int(std::ceil((texel + 1) * scale - 0.5));
    };
    EXPECT_EQ(bitmapFontMisread("   8`  4~ ",
                                [&](int x, int y) {
                                    int x0, x1, y0, y1;
                                    pixels(280 + x, 800.0 / 512, &x0, &x1);
                                    pixels(156 + 104 + y, 600.0 / 480, &y0, &y1);
                                    bool seen = false;
                                    for (int py = y0; py < y1; py++)
                                        for (int px = x0; px < x1; px++)
                                            seen = seen || !sameColour(page.at(px, py), none);
                                    return seen;
                                },
                                true),
              "");
    // the level's picture (a blue square) copied into the page's 166 x 128 sprite at (330, 10)
    EXPECT_TRUE(sameColour(page.at(413 * 800 / 512, (74 + 104) * 600 / 480), 0x0000FF)) << log();
    EXPECT_TRUE(sameColour(page.at(494 * 800 / 512, (136 + 104) * 600 / 480), 0x0000FF));
}

// A movie the extras name that is not there (the list's first, the credits)
// is skipped with a line naming it, and the menus come back.
TEST_F(OpenVastrel, AMissingExtrasMovieIsNamed)
{
    SaveImage save;
    save.u8(SaveImage::career(0, 0), 1);
    game.write("save/SAVE.DAT", save.bytes);
    fs::remove(game.file("bin/movie/Ride0.AVI"));
    fs::remove(game.file("bin/movie/credits.AVI"));
    ProcessRun r = runProgram(exe, game.path(),
                              withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=600",
                                             "VSL_KEYS=f6:up,f20:up,f34:up,f48:enter,f120:down,f126:down,f132:enter,"
                                             "f180:down,f186:enter,f260:esc,f360:down,f400:enter",
                                             "VSL_GPU=null", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(log().find("VSL_QUIT_FRAMES reached after 600 frames"), std::string::npos) << "the menus came back";
    for (const char* movie : {"Ride0", "credits"})
        EXPECT_NE(log().find(std::string("movie: bin\\movie\\") + movie + ".AVI: No such file or directory, not played\n"),
                  std::string::npos)
            << movie << "\n" << log();
}

// The career has unlocked rider 0's movie; the extras' movie list takes the
// second entry: its AVI (grey Cinepak frames from our writer, key and inter
// frames, which ffmpeg also decodes) shows with the menus down, and then the menus come back with
// the list on the same entry (style 1) and the intro not (style 0).
TEST_F(OpenVastrel, AMovieFromTheExtrasListPlaysItsAviAndTheListReturnsOnIt)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    if (!haveMagick())
        GTEST_SKIP() << "needs ImageMagick to read the screenshot";
    SaveImage save;
    save.u8(SaveImage::career(0, 0), 1);
    game.write("save/SAVE.DAT", save.bytes);
    const std::string movie = game.write("bin/movie/Ride0.AVI", aviFile({cinepakGreyMovie(90, 4)}));
    if (ffmpegAvailable()) {
        // another reader decodes every frame, the inter frames' too, to the grey
        const std::string raw = game.file("movie.rgb");
        ASSERT_TRUE(ffmpegRun("-i " + movie + " -f rawvideo -pix_fmt rgb24 " + raw));
        const std::string rgb = readFile(raw);
        ASSERT_EQ(rgb.size(), size_t(4 * 8 * 4 * 3));
        for (char c : rgb)
            ASSERT_EQ(uint8_t(c), 90);
    }
    const std::string shot = game.file("list.bmp"), movieShot = game.file("movie.bmp");
    ProcessRun r = runProgram(exe, game.path(),
                              withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=261", "VSL_SHOT=" + shot,
                                             "VSL_SHOT_FRAME=260", "VSL_MOVIE_SHOT=" + movieShot,
                                             "VSL_MOVIE_SHOT_FRAME=1",
                                             "VSL_KEYS=f6:up,f20:up,f34:up,f48:enter,f120:down,f126:down,"
                                             "f132:enter,f180:down,f186:enter",
                                             "VSL_GPU"}),
                              {}, nullptr, 110000);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(log().find("VSL_QUIT_FRAMES reached after 261 frames"), std::string::npos) << "the menus came back";
    EXPECT_NE(log().find("movie: draw 1: frame "), std::string::npos) << log();
    EXPECT_NE(log().find(" of \"Ride0.AVI Video #1\" into "), std::string::npos) << "the selected entry's movie";
    const MenuShot during{magickRgba(movieShot)};
    ASSERT_FALSE(during.rgba.empty()) << log();
    const size_t middle = during.rgba.size() / 2 / 4 * 4;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(during.rgba[middle + c]), 90, 12) << "the movie's grey, channel " << c;
    const MenuShot list{magickRgba(shot)};
    ASSERT_EQ(list.rgba.size(), size_t(800 * 600 * 4)) << log();
    // the titles at x 52 (512 - the rows' 460) from the list's (0, 100), 35 apart
    EXPECT_TRUE(list.glyphShows(52, 100, 0, screensArtStyleColour(0), false, sameHue)) << "the intro's title";
    EXPECT_TRUE(list.glyphShows(52, 135, 0, screensArtStyleColour(1), false, sameHue)) << "the selected title";
    EXPECT_TRUE(list.glyphShows(52, 170, 0, 0, true, sameColour)) << "two movies listed";
}
