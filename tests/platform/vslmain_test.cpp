#include "platform/vslmain.h"

#include <SDL3/SDL.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "com/qge/LmIF/lmapp.h"
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "platform/vslconfig.h"
#include "platform/vsldialog.h"
#include "platform/vsllog.h"
#include "platform/vsltime.h"
#include "platform/vsltimer.h"
#include "platform/vslwindow.h"
#include "support/logcapture.h"
#include "support/gamefolder.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace {
std::vector<char*> argvOf(std::vector<std::string>& args)
{
    std::vector<char*> out;
    for (std::string& a : args)
        out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// Counts the engine's ticks through its first update list, without starting the engine.
std::atomic<uint32_t> gTicks;  // read by the thread that closes the window
void                  countTicks()
{
    gTicks          = 0;
    gQtwInitialized = 1;
    gLmFirstFrame   = -1;  // no application started: its frame has no mode to run
    qtwNodePoolCreate();
    qtwRegisterUpdateFunction(7, [](void*) -> int32_t { return int32_t(++gTicks); }, nullptr, 1);
}
}  // namespace

TEST(VslMain, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        const char*              line;
        int32_t                  w, h, d;
    };
    const Case cases[] = {
        {{}, "", 0, 0, 0},
        {{"Scene.Txt", "-r800.600.16"}, "Scene.Txt -r800", 800, 600, 16},
        {{"-r800.600"}, "-r800", 800, 0, 0},
        {{"-r1024 600"}, "\"-r1024 600\"", 0, 0, 0},
        {{"my scene.txt", "", "a\tb"}, "\"my scene.txt\" \"\" \"a\tb\"", 0, 0, 0},
        {{"sub-ramp.txt", "x-r1.2.3"}, "sub-ramp.txt x-r1.2.3", 0, 0, 0},
        {{"Scene.Txt", "-r", "more"}, "Scene.Txt -r", 0, 0, 0},
        {{"-r."}, "-r", 0, 0, 0},  // one character after the r is an option
        {{"-rx.600.16", "tail"}, "-rx", 0, 600, 16},
        {{"-r1.2.3.4"}, "-r1", 1, 2, 3},
        {{"a", "-r640.480.32", "-r1.2.3"}, "a -r640", 640, 480, 32},
        {{"-r800", "-r1.2.3"}, "-r800", 800, 0, 2},  // the numbers read on across the space
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "OpenVastrel");
        std::vector<char*> argv = argvOf(args);
        vslWinMainGlobals       = VslWinMainGlobals{};
        SCOPED_TRACE(c.line);
        EXPECT_STREQ(vslCommandLine((int)args.size(), argv.data()), c.line);
        EXPECT_EQ(vslWinMainGlobals.cmdWidth, c.w);
        EXPECT_EQ(vslWinMainGlobals.cmdHeight, c.h);
        EXPECT_EQ(vslWinMainGlobals.cmdDepth, c.d);
    }
}

TEST(VslMain, CommandLineKeepsWhatFits)
{
    struct Case { std::vector<std::string> args; std::string line; };
    const Case cases[] = {
        {{std::string(2000, 'a')}, std::string(1023, 'a')},
        {{std::string(1000, 'a'), std::string(100, 'b')}, std::string(1000, 'a') + " " + std::string(22, 'b')},
        {{std::string(1022, 'a'), "b"}, std::string(1022, 'a') + " "},
        {{std::string(1021, 'a'), "b c", "d"}, std::string(1021, 'a') + " \""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "OpenVastrel");
        std::vector<char*> argv = argvOf(args);
        EXPECT_EQ(vslCommandLine((int)args.size(), argv.data()), c.line);
    }
}

namespace {
uint64_t gClockMs;
uint64_t fakeCounter() { return gClockMs; }
}  // namespace

// A frame runs once 1000 / limit ms have passed since the last one let through:
// 17 whole ms at 60, 34 at 30, on a clock that wraps on the way.
TEST(VslMain, FrameLimiter)
{
    vslTimeSetSource(fakeCounter, 1000);
    gClockMs = 0;
    vslPlatformInit();
    vslTimeSetBase(0xFFFFFFFFu - 39);
    struct Step { float limit; uint64_t at; int runs; };
    const Step steps[] = {
        {60, 0, 1},  {60, 16, 0}, {60, 17, 1}, {60, 33, 0}, {60, 34, 1},
        {60, 50, 0}, {60, 51, 1},  // across the wrap of the millisecond clock
        {30, 84, 0}, {30, 85, 1}, {30, 118, 0}, {30, 119, 1},
        {0, 119, 1}, {0, 119, 1}, {NAN, 119, 1}, {NAN, 119, 1},
        {60, 135, 0}, {60, 136, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        gQtwFrameLimit = s.limit;
        gClockMs       = s.at;
        EXPECT_EQ(vslFrameDue(), s.runs);
    }
    vslTimeSetSource(nullptr, 0);
}

TEST(VslMain, LoopEndsOnQuitBeforeAnyFrame)
{
    countTicks();
    gQtwFrameLimit = 0;
    vslStandPostQuitMessage(0);
    vslMainLoop(0, 0);
    EXPECT_EQ(gTicks.load(), 0u);

    // The quit flag is looked at after each turn: one frame, then the end.
    vslWinMainGlobals.quit = 1;
    vslMainLoop(0, 0);
    EXPECT_EQ(gTicks.load(), 1u);
}

TEST(VslMain, LoopRunsFramesUntilTheWindowCloses)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    HWND w = vslWindowCreate("Loop", 320, 240, qtwMainWndProc, 0);
    ASSERT_NE(w, nullptr);
    vslWindowShow(w);
    gQtwFrameLimit = 0;
    countTicks();
    // Closed from another thread once a frame has run, as the window manager
    // would; closed at the deadline all the same, so a loop without frames ends.
    const SDL_WindowID id = SDL_GetWindowID(vslWindowSdl(w));
    std::thread closer([id] {
        waitFor([] { return gTicks.load() > 0; });
        SDL_Event ev       = {};
        ev.type            = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
        ev.window.windowID = id;
        SDL_PushEvent(&ev);
    });
    LogCapture log;
    vslMainLoop(0, 0);
    closer.join();
    EXPECT_GT(gTicks.load(), 0u);
    EXPECT_TRUE(log.has("window: destroyed (WM_CLOSE -> WM_DESTROY), WM_QUIT posted\n")) << log.text();
}

TEST(VslMain, VideoSize)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    TempDir                      dir;
    const SDL_DisplayMode*       mode = nullptr;
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
    mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
    ASSERT_NE(mode, nullptr);
    struct Case { const char* ini; int32_t w, h; };
    const Case cases[] = {
        {"[video]\nwidth = 1280\nheight = 720\n", 1280, 720},
        {"[video]\nwidth = 1280\n", 1280, mode->h},
        {"[video]\nheight = 500\n", mode->w, 500},
        {"[general]\nvanilla = 1\n", 640, 480},
        // sizes no window or camera raster can have are the screen's
        {"[video]\nwidth = 800\nheight = -5\n", 800, mode->h},
        {"[video]\nwidth = -800\nheight = 600\n", mode->w, 600},
        {"[video]\nwidth = 99999999999999999999\nheight = 600\n", mode->w, 600},
        {"[general]\nvanilla = 1\n[video]\nwidth = 16385\n", 640, 480},
        {"[video]\nwidth = 16384\nheight = 1\n", 16384, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        EnvVar env("VSL_CONFIG", dir.write("s.ini", c.ini).c_str());
        vslConfigReset();
        int32_t w = 0, h = 0;
        vslVideoSize(&w, &h, 640, 480);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    vslConfigReset();
}

// Each row runs in its own process: the decision is made once per run.
TEST(VslMain, HeadlessDecision)
{
    struct Case {
        const char* gpu;
        const char* backend;
        const char* videoEnv;  // SDL_VIDEODRIVER
        const char* audioEnv;  // SDL_AUDIODRIVER
        int         headless;
        const char* log;
    };
    const Case cases[] = {
        {"NULL", "sdl", nullptr, nullptr, 1,
         "platform: null GPU \\(headless\\): no GPU device, video driver dummy, audio driver dummy\n"},
        {nullptr, "Null", "x11", nullptr, 1, "video driver x11, audio driver dummy\n"},  // the environment's driver stays
        {"null", nullptr, nullptr, "disk", 1, "video driver dummy, audio driver disk\n"},
        {"null", nullptr, "", "", 1, "video driver dummy, audio driver dummy\n"},  // set but empty: not set
        {"", "null", nullptr, nullptr, 1, "null GPU"},
        {"vulkan", "null", nullptr, nullptr, 0, ""},
        {nullptr, nullptr, nullptr, nullptr, 0, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        std::string ini = dir.write("s.ini", c.backend ? std::string("[video]\nbackend = ") + c.backend + "\n" : "");
        EXPECT_EXIT(
            {
                EnvVar cfg("VSL_CONFIG", ini.c_str());
                EnvVar gpu("VSL_GPU", c.gpu);
                EnvVar video("SDL_VIDEODRIVER", c.videoEnv);
                EnvVar video2("SDL_VIDEO_DRIVER", nullptr);
                EnvVar audio("SDL_AUDIODRIVER", c.audioEnv);
                EnvVar audio2("SDL_AUDIO_DRIVER", nullptr);
                LogCapture log;
                int        first = vslGpuNull();
                setenv("VSL_GPU", first ? "sdl" : "null", 1);  // decided once: later changes do not count
                int same = vslGpuNull() == first;
                exit(first + (log.has("platform: null GPU") ? 2 : 0) + (same ? 0 : 8));
            },
            ::testing::ExitedWithCode(c.headless ? 3 : 0), c.log);
    }
}

namespace {
// A game folder and a settings file for whole start-ups inside a child process.
class VslMainRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        gameFolderWrite(game.path());
        ini = settings.write("s.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n");
    }
    // Runs inside a death test's child, which a hang ends within 30 s.
    int run(std::vector<std::string> args)
    {
        alarm(30);
        EnvVar cfg("VSL_CONFIG", ini.c_str());
        EnvVar gpu("VSL_GPU", "null");
        EnvVar video("SDL_VIDEODRIVER", nullptr);
        EnvVar video2("SDL_VIDEO_DRIVER", nullptr);
        if (chdir(game.path().c_str()) != 0)
            return 99;
        args.insert(args.begin(), "OpenVastrel");
        std::vector<char*> argv = argvOf(args);
        return vslMain((int)args.size(), argv.data());
    }
    CwdGuard    cwd;
    TempDir     game, settings;
    std::string ini;
};
}  // namespace

TEST_F(VslMainRun, EndsAfterQuitFramesWithZero)
{
    EnvVar quit("VSL_QUIT_FRAMES", "5");
    EXPECT_EXIT(run({}), ::testing::ExitedWithCode(0),
                "window: 800x600 \"Open Vastrel\"\n(.|\n)*driver: VSL_QUIT_FRAMES reached after 5 frames\n");
}

TEST_F(VslMainRun, SizeOptionKeepsTheWindowAt640x480)
{
    EnvVar quit("VSL_QUIT_FRAMES", "1");
    EXPECT_EXIT(run({"Scene.Txt", "-r800.600.16"}), ::testing::ExitedWithCode(0), "window: 640x480 \"Open Vastrel\"\n");
}

// The window's size from the settings: a windowed vanilla start without a
// size takes 640 x 480, and so does a start that is full screen by default
// (the device selection sets the mode's size later).
TEST_F(VslMainRun, WindowSizeFromTheSettings)
{
    struct Case { const char* ini; const char* want; std::vector<std::string> args; };
    const Case cases[] = {
        {"[general]\nvanilla = 1\n[video]\nfullscreen = 0\n", "window: 640x480 \"Open Vastrel\"\n", {}},
        {"[video]\nwidth = 800\nheight = 600\n", "window: 640x480 \"Open Vastrel\"\n", {}},
        // -r with a depth of 0 counts as absent
        {"[video]\nfullscreen = 0\nwidth = 1024\nheight = 768\n", "window: 1024x768 \"Open Vastrel\"\n",
         {"Scene.Txt", "-r800.600."}},
    };
    EnvVar quit("VSL_QUIT_FRAMES", "1");
    for (const Case& c : cases) {
        ini = settings.write("s.ini", c.ini);
        EXPECT_EXIT(run(c.args), ::testing::ExitedWithCode(0), c.want) << c.ini;
    }
}

// The window goes to full screen only when the device selection chose a
// full-screen mode; a scripted run says so (it makes a borderless window),
// and the run then ends with 7.
TEST_F(VslMainRun, FullScreenOnlyForAFullScreenMode)
{
    struct Case { const char* ini; int code; };
    const Case cases[] = {
        {"[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n", 0},
        {"[video]\nfullscreen = 1\nwidth = 640\nheight = 480\n", 7},
    };
    EnvVar quit("VSL_QUIT_FRAMES", "1");
    EnvVar keys("VSL_KEYS", "f1:a");
    for (const Case& c : cases) {
        ini = settings.write("s.ini", c.ini);
        EXPECT_EXIT(
            {
                vslLogSetSink([](const char* text) {
                    if (strstr(text, "window: full screen mode, background run: a borderless window instead\n"))
                        _exit(7);
                });
                run({});
            },
            ::testing::ExitedWithCode(c.code), "")
            << c.ini;
    }
}

// Closing the window ends the loop through WM_QUIT; the exit code is -1.
TEST_F(VslMainRun, ClosedWindowEndsWithAllBitsSet)
{
    EXPECT_EXIT(
        {
            // The close goes out once the window exists: sent earlier it would name no window.
            vslStandTimeSetEvent(5, 1, [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
                static std::atomic<bool> sent;
                SDL_Window* window = vslWinMainGlobals.window ? vslWindowSdl(vslWinMainGlobals.window) : nullptr;
                if (!window || sent.exchange(true))
                    return;
                SDL_Event ev       = {};
                ev.type            = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
                ev.window.windowID = SDL_GetWindowID(window);
                SDL_PushEvent(&ev);
            }, 0, TIME_PERIODIC);
            run({});
        },
        ::testing::ExitedWithCode(255), "window: destroyed \\(WM_CLOSE -> WM_DESTROY\\), WM_QUIT posted\n");
}

namespace {
int           answerOk(UINT, const char*, const char*) { return IDOK; }
// Cancel as SDL's zenity backend answers it: one empty folder.
const char* const* cancel()
{
    static const char* const kCancelled[] = {"", nullptr};
    return kCancelled;
}
const VslDialogHooks kCancelHooks = {answerOk, cancel};
}  // namespace

TEST_F(VslMainRun, NoGameFolderReturnsOne)
{
    EXPECT_EXIT(
        {
            vslDialogSetHooks(&kCancelHooks);
            unlink(game.file("Scene.Txt").c_str());
            exit(run({}));
        },
        ::testing::ExitedWithCode(1), "game folder: none chosen, quitting\n");
}

// A scene database that does not load ends the start with 3, a failure and
// not the normal quit's code; the log and standard error carry the engine's
// own reasons, the step that failed and the file it was reading.
TEST_F(VslMainRun, AFailedEngineStartSaysWhy)
{
    struct Case {
        const char* what;
        const char* database;
        const char* debugOutput;
        const char* want;
    };
    const Case cases[] = {
        {"an empty database", "", "0",
         "\\*\\*ERROR\\*\\* QSCENE: Loading database\n"
         "engine: start failed in qsceneInitialize while reading Scene.Txt \\(scene database \"Scene.Txt\"\\)\n"},
        {"no common block", "SCENE Level1\n{\n}\nEND\n", "0",
         "QTOKEN assert failed : found 'SCENE', expecting 'SCENE_COMMON'\n"
         "\\*\\*ERROR\\*\\* QSCENE: Loading database\n"
         "engine: start failed in qsceneInitialize"},
        {"the debug print on", "", "1",
         "OutputDebugString: \\*\\*ERROR\\*\\* QSCENE: Loading database\n(.|\n)*"
         "engine: start failed in qsceneInitialize"},
    };
    for (const Case& c : cases) {
        game.write("Scene.Txt", c.database);
        EnvVar debug("VSL_DEBUG_OUTPUT", c.debugOutput);
        EXPECT_EXIT(run({}), ::testing::ExitedWithCode(3), c.want) << c.what;
    }
}

// Without a desktop (no video driver here) the vanilla size fills in what the
// settings leave to the screen: 0 when it did, in a child of its own.
int videoSizeWithoutADesktop(const std::string& ini)
{
    EnvVar     video("SDL_VIDEO_DRIVER", "none-such");
    EnvVar     cfg("VSL_CONFIG", ini.c_str());
    LogCapture log;
    int32_t    w = 0;
    int32_t    h = 0;
    vslVideoSize(&w, &h, 700, 500);
    const bool said = log.has("window: no desktop size (") && log.has("), using 700x500\n");
    return w == 1280 && h == 500 && said ? 0 : 1;
}

TEST(VslMain, VideoSizeWithoutADesktop)
{
    TempDir dir;
    EXPECT_EXIT(exit(videoSizeWithoutADesktop(dir.write("s.ini", "[video]\nwidth = 1280\n"))),
                ::testing::ExitedWithCode(0), "");
}

// A replay runs in the background (its window never takes the focus); a
// recording is played by hand and does not.
TEST_F(VslMainRun, OnlyAReplayRunsInTheBackground)
{
    struct Case { const char* var; int code; };
    const Case cases[] = {{"VSL_REPLAY", 5}, {"VSL_RECORD", 6}, {nullptr, 6}};
    EnvVar quit("VSL_QUIT_FRAMES", "1");
    for (const Case& c : cases) {
        EnvVar replay("VSL_REPLAY", nullptr);
        EnvVar record("VSL_RECORD", nullptr);
        if (c.var)
            setenv(c.var, (settings.path() + "/r.bin").c_str(), 1);
        EXPECT_EXIT(
            {
                vslLogSetSink([](const char* text) {
                    if (strncmp(text, "window: ", 8) == 0 && strstr(text, "\"Open Vastrel\""))
                        _exit(strstr(text, "(background: never focused)") ? 5 : 6);
                });
                run({});
            },
            ::testing::ExitedWithCode(c.code), "")
            << (c.var ? c.var : "neither");
    }
}

// The movie switch is the variable's presence, whatever its value.
TEST_F(VslMainRun, NoMoviesFromTheEnvironment)
{
    EnvVar quit("VSL_QUIT_FRAMES", "1");
    EnvVar movies("VSL_NO_MOVIES", "");
    EXPECT_EXIT(
        {
            vslLogSetSink([](const char* text) {
                if (strstr(text, "driver: VSL_QUIT_FRAMES reached"))
                    _exit(gNoMovies == 1 ? 5 : 6);
            });
            run({});
        },
        ::testing::ExitedWithCode(5), "");
}

TEST(VslMain, NoMoviesFlagAndGlobalsLayout)
{
    static_assert(offsetof(VslWinMainGlobals, instance) == 8);
    static_assert(offsetof(VslWinMainGlobals, fullscreen) == 16);
    static_assert(offsetof(VslWinMainGlobals, title) == 24);
    static_assert(offsetof(VslWinMainGlobals, cmdWidth) == 40);
    static_assert(offsetof(VslWinMainGlobals, quit) == 52);
    EXPECT_EQ(gNoMovies, 0);
}
