/*
 * Checks the engine's message boxes and its movie loop from the outside, by putting test functions
 * where the code would reach the window system, the clock or the AVI library. The box tests feed
 * an answer through a hook and read back what was shown. The loop tests fill import slots, so a
 * step of the movie calls stepDc and the player's shutdown calls exitHook; both stamp the time and
 * then run a callback through which the test posts messages or changes a pad. Timing, debug prints
 * and dispatched messages land in globals that the loop fixture empties before a test.
 */
#include "Qge/Com/QglTw/qtwmovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Pc/qpad.h"
#include "Qge/QgeMods/qmem.h"
#include "driver/drvgpu.h"
#include "driver/drvmovie.h"
#include "platform/vslconfig.h"
#include "platform/vslimports.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "platform/vslwindow.h"
#include "sound/vslavi.h"
#include "sound/vslwaveout.h"
#include "support/aviwriter.h"
#include "support/drvstart.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;

struct Box {
    std::string text, caption;
    UINT        type;
};
std::vector<Box> gBoxes;
int              gAnswer;

// Null text or caption is kept as an empty string, because a std::string cannot be built from a
// null pointer. The answer comes from gAnswer, so a test sets that before the call that shows the
// box.
int answerBox(const char* text, const char* caption, UINT type)
{
    gBoxes.push_back({text ? text : "", caption ? caption : "", type});
    return gAnswer;
}

class QtwBoxes : public ::testing::Test {
protected:
    void SetUp() override { vslWindowSetMessageBoxHook(answerBox); }
    void TearDown() override { vslWindowSetMessageBoxHook(nullptr); }
    // Takes one message off the queue and tells whether it was WM_QUIT. With an empty queue the &&
    // stops before msg, still unset, is read.
    static bool quitPosted()
    {
        MSG msg;
        return vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT;
    }
};

TEST_F(QtwBoxes, ApplicationErrorShowsTheEngineCaption)
{
    gAnswer = IDOK;
    qtwApplicationError("Cannot create world.");
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, "Cannot create world.");
    EXPECT_EQ(gBoxes[0].caption, "Tessel(tm) Application Error");
    EXPECT_EQ(gBoxes[0].type, 0x42010u);
}

TEST_F(QtwBoxes, FailHandlerAsksAndCancelQuits)
{
    gAnswer = IDNO;
    qtwEpicFail("Out of range", "qtwmat.c", 42, "qtwmatGetTexture");
    EXPECT_FALSE(quitPosted()) << "No goes on";
    gAnswer = IDCANCEL;
    // A null function name must drop the whole Func line, which is why the second expected text
    // starts at File.
    qtwEpicFail("Out of range", "qtwmat.c", 42, nullptr);
    EXPECT_TRUE(quitPosted());
    ASSERT_EQ(gBoxes.size(), 2u);
    const char tail[] = "\n\nDo you wish to debug the application?\n('Cancel' will terminate the application, "
                        "'No' will continue)";
    EXPECT_EQ(gBoxes[0].text,
              std::string("***ASSERT***\n\nFunc:qtwmatGetTexture\nFile:qtwmat.c\nLine:42\nWhy:Out of range") + tail);
    EXPECT_EQ(gBoxes[1].text, std::string("***ASSERT***\n\nFile:qtwmat.c\nLine:42\nWhy:Out of range") + tail);
    // The low bits of the type pick the buttons: 3 here gives Yes, No and Cancel, where the plain
    // error box has 0 for OK alone. The rest of the value is the same in both.
    EXPECT_EQ(gBoxes[1].type, 0x42013u);
}

TEST_F(QtwBoxes, QuitQuestionIsYesOnlyForYes)
{
    vslConfigLoadText("[ui]\nconfirm_quit = 1\n", "t.ini");
    gAnswer = IDNO;
    EXPECT_EQ(qtwConfirmQuit(), 0);
    gAnswer = IDYES;
    EXPECT_EQ(qtwConfirmQuit(), 1);
    ASSERT_EQ(gBoxes.size(), 2u);
    EXPECT_EQ(gBoxes[0].text, "Do you want to quit the game?");
    EXPECT_EQ(gBoxes[0].caption, "Vastrel");
    EXPECT_EQ(gBoxes[0].type, 0x10124u);
}

// Each says why, naming the file.
TEST(QtwPlayMovie, MoviesThatCannotPlayCountAsPlayed)
{
    TempDir     dir;
    std::string movie = dir.write("logo.avi", "RIFF");
    // Clears the quit flag, since the results of 1 below depend on it.
    vslWinMainGlobals = VslWinMainGlobals{};
    LogCapture log;
    EXPECT_EQ(qtwPlayMovie(dir.file("missing.avi").c_str()), 1);
    EXPECT_TRUE(log.has("movie: " + dir.file("missing.avi") + ": No such file or directory, not played\n")) << log.text();
    EXPECT_EQ(qtwPlayMovie(dir.mkdir("folder.avi").c_str()), 1) << "a folder in its place";
    EXPECT_TRUE(log.has("movie: " + dir.file("folder.avi") + ": Is a directory, not played\n")) << log.text();
    EXPECT_EQ(qtwPlayMovie(movie.c_str()), 1) << "the player cannot open it";
    EXPECT_TRUE(log.has("avi: \"" + movie + "\" is not an AVI file we can read\n")) << log.text();
    EXPECT_EQ(qtwPlayMovie(std::string(400, 'a').c_str()), 1) << "an overlong path names no movie";
    gNoMovies = 1;
    EXPECT_EQ(qtwPlayMovie(movie.c_str()), 1);
    // The result follows the quit flag and not the movie: the same file with movies off gave 1
    // just before, and gives 0 once quit is set.
    vslWinMainGlobals.quit = 1;
    EXPECT_EQ(qtwPlayMovie(movie.c_str()), 0) << "movies off while quitting";
}

// The movie loop, on a one-second silent movie; the frames are counted, not drawn.
std::vector<std::string> gPrints;
void                     capturePrint(const char* format, ...) { gPrints.push_back(format); }

std::vector<uint32_t> gUpdates;  // loop time of every movie step
// Called with the step's number, counted from 1, while that step is still under way.
void (*gOnUpdate)(size_t n);
// Sits in the GetDC slot and serves as the signal for a movie step. The time is stored before the
// callback runs, so work done there does not shift the stamp of its own step.
HDC VSL_WINAPI stepDc(HWND)
{
    gUpdates.push_back(vslStandTimeGetTime());
    if (gOnUpdate)
        gOnUpdate(gUpdates.size());
    return HDC(kDrvMovieDc);
}
// Reports success to the player and touches no pixels; the counting itself happens in stepDc.
BOOL VSL_WINAPI countDraw(HANDLE, HDC, int, int, int, int, const BITMAPINFOHEADER*, const void*, int, int, int, int,
                          UINT)
{
    return 1;
}
// The moment AVIFileExit was called, which splits the playing before it from the drain after it.
uint32_t gExitTime;
void (*gOnExit)();
void VSL_WINAPI exitHook()
{
    gExitTime = vslStandTimeGetTime();
    if (gOnExit)
        gOnExit();
}

std::vector<UINT> gDispatched;
// Notes the message and passes it on to the default handling, so the window still behaves as an
// ordinary one.
LRESULT recordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    gDispatched.push_back(message);
    return vslStandDefWindowProcA(window, message, wParam, lParam);
}

// Fifteen small frames and no audio stream make up the one second of silent movie.
std::string oneSecond()
{
    AviTestStream v;
    v.format = aviBitmapFormat(8, 4);
    for (int i = 0; i < 15; i++)
        v.chunks.push_back(cinepakFrame(0, 8, 4, {}));
    return aviFile({v});
}

class QtwMovieLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        vslConfigLoadText("", "t.ini");
        // The globals are wiped before the window is stored in them; the other way round the
        // handle would be lost and messages posted to it would miss the window.
        vslWinMainGlobals = VslWinMainGlobals{};
        window            = vslWindowCreate("Movie", 64, 48, recordProc, 1);
        ASSERT_NE(window, nullptr);
        vslWinMainGlobals.window = window;
        gPrints.clear();
        gUpdates.clear();
        gDispatched.clear();
        gOnUpdate = nullptr;
        gOnExit   = nullptr;
        gQdebugPrint = capturePrint;
        *vslImportSlot("USER32.dll", "GetDC")        = (VslProc)stepDc;
        *vslImportSlot("MSVFW32.dll", "DrawDibDraw") = (VslProc)countDraw;
        *vslImportSlot("AVIFIL32.dll", "AVIFileExit") = (VslProc)exitHook;
        movie = dir.write("logo.avi", oneSecond());
    }
    void TearDown() override
    {
        for (VslProc& p : vslImports)
            p = nullptr;
        gQdebugPrint = DebugString;
        // Only the pad test makes this pool. The pointer is cleared along with it, so the next
        // test does not find freed pads.
        if (gQpadDevices) {
            qmemFreeListDestroy(gQpadDevices);
            gQpadDevices = nullptr;
        }
        vslWindowDestroy(window);
    }
    // Compares with the format strings, as capturePrint keeps those and not the finished text.
    // Gives the index of the first match, or npos if there is none.
    size_t printedAt(const std::string& line) const
    {
        for (size_t i = 0; i < gPrints.size(); i++)
            if (gPrints[i] == line)
                return i;
        return std::string::npos;
    }
    TempDir     dir;
    std::string movie;
    HWND        window = nullptr;
};

TEST_F(QtwMovieLoop, StepsEveryFortyMillisecondsAndDrainsHalfASecond)
{
    gOnUpdate = [](size_t n) {
        if (n == 3) {  // buffer-done messages arriving while the movie plays
            vslWindowPost(vslWinMainGlobals.window, MM_WOM_DONE, 0, 0);
            vslWindowPost(vslWinMainGlobals.window, MM_WOM_DONE, 0, 0);
        }
    };
    gOnExit = [] {  // after the movie: one message for the window, one buffer-done to drop
        vslWindowPost(vslWinMainGlobals.window, MM_WOM_DONE, 0, 0);
        vslWindowPost(vslWinMainGlobals.window, WM_USER + 5, 0, 0);
    };
    const uint32_t start = vslStandTimeGetTime();
    EXPECT_EQ(qtwPlayMovie(movie.c_str()), 1);
    const uint32_t end = vslStandTimeGetTime();
    ASSERT_GE(gUpdates.size(), 3u);
    // steps are 40 ms apart; each is stamped a moment after the loop took its time
    std::vector<uint32_t> gaps;
    // Sorting the gaps gives the smallest at the front and the median in the middle. One late
    // stamp shortens the gap after it, hence 35 for the smallest, while the median must reach the
    // full 40.
    for (size_t i = 1; i < gUpdates.size(); i++)
        gaps.push_back(gUpdates[i] - gUpdates[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps.front(), 35u);
    EXPECT_GE(gaps[gaps.size() / 2], 40u);
    // 1000 / 40 is 25 steps, with two more allowed for the ends, so 27 at most.
    EXPECT_LE(gUpdates.size(), 1000u / 40 + 2) << "a one-second movie";
    EXPECT_GE(gExitTime - start, 1000u - 2) << "it plays to its end";
    size_t ticks = 0;
    for (const std::string& p : gPrints)
        ticks += p == "Movie : Audio Tick\n";
    // Three buffer-done messages were posted, two at step 3 and one from exitHook; only the first
    // two may print a tick.
    EXPECT_EQ(ticks, 2u) << "the drain drops buffer-done messages";
    EXPECT_LT(printedAt("Movie : Audio Tick\n"), printedAt("Movie : Done Playing\n"));
    EXPECT_GE(end - gExitTime, 500u);
    // The drain drops buffer-done messages alone: other messages still reach the window procedure.
    EXPECT_NE(std::find(gDispatched.begin(), gDispatched.end(), WM_USER + 5), gDispatched.end());
}

TEST_F(QtwMovieLoop, AQuitDuringTheMovieEndsTheProcessAtOnce)
{
    gOnUpdate = [](size_t n) {
        if (n == 3) {
            std::fprintf(stderr, "quit posted at step 3\n");
            vslStandPostQuitMessage(0);
        }
    };
    // If the player shut down before the process ended, the exit code would be 7 and the check for
    // 255 would fail.
    gOnExit = [] { _exit(7); };  // the player's shutdown would come first
    // EXPECT_EXIT runs the movie in a child process, so neither the exit nor the posted quit
    // touches the test program itself.
    EXPECT_EXIT(qtwPlayMovie(movie.c_str()), ExitedWithCode(255), "quit posted at step 3");
}

TEST_F(QtwMovieLoop, AQuitInTheDrainWaitsForTheMainLoop)
{
    gOnExit = [] { vslStandPostQuitMessage(0); };
    EXPECT_EQ(qtwPlayMovie(movie.c_str()), 1) << "the quit flag is clear";
    EXPECT_GE(vslStandTimeGetTime() - gExitTime, 500u) << "the whole drain";
    MSG msg;
    EXPECT_TRUE(vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message == WM_QUIT)
        << "not lost: the main loop still ends the program";
    // The check above only looked at the quit; here it is taken off the queue so that it cannot
    // leak into a later test.
    vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

TEST_F(QtwMovieLoop, OnlyAButtonChangedInThisPollSkipsTheMovie)
{
    // a pad of the engine's pool, with no device behind it, so polling leaves it alone
    gQpadDevices    = qmemFreeListCreate(sizeof(QpadDevice), 2, nullptr);
    QpadDevice* pad = static_cast<QpadDevice*>(qmemFreeListAlloc(gQpadDevices));
    ASSERT_NE(pad, nullptr);
    *pad         = {};
    // Button 4 is down but changed stays 0, so the first four steps must play on. At step 5
    // changed becomes 4 and the movie stops in that same step, leaving exactly five stamps.
    pad->buttons = 4;  // held from before the movie
    gOnUpdate    = [](size_t n) {
        if (n == 5)
            qpadGetDevice(0)->changed = 4;
    };
    EXPECT_EQ(qtwPlayMovie(movie.c_str()), 1);
    EXPECT_EQ(gUpdates.size(), 5u);
    EXPECT_NE(printedAt("Movie : Key Abort\n"), std::string::npos);
}

// The movie's own clock: each read moves it one 40 ms step, so the movie's two
// seconds take the same number of steps however slowly the machine runs them.
uint32_t         gMovieTicks;
DWORD VSL_WINAPI stepTicks() { return gMovieTicks += 40; }

// The whole road: an ffmpeg movie with sound through the real stand-ins, on the GPU.
TEST_F(QtwMovieLoop, AnFfmpegMoviePlaysWithAllItsSound)
{
    if (!ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg missing (scripts/setup.sh installs it)";
    // Takes out the fake GetDC, draw and exit functions from SetUp; the clock slot is filled after
    // this loop, or it would be cleared too.
    for (VslProc& p : vslImports)
        p = nullptr;
    gMovieTicks = 0;
    *vslImportSlot("KERNEL32.dll", "GetTickCount") = (VslProc)stepTicks;
    const uint32_t drawsBefore = drvMovieDraws();
    const std::string made = dir.file("intro.avi"), pcm = dir.file("intro.raw");
    // The picture lasts two seconds and the sound one, so the movie has to run on after its audio
    // has ended.
    ASSERT_TRUE(ffmpegRun("-f lavfi -i testsrc=size=64x48:rate=15:duration=2 -f lavfi -i "
                          "sine=frequency=500:sample_rate=22050:duration=1 -c:v cinepak -c:a pcm_s16le " + made));
    // Extracts the same audio track as raw samples, the reference for the byte counts and hashes
    // in the log.
    ASSERT_TRUE(ffmpegRun("-i " + made + " -map 0:a -f s16le " + pcm));
    const std::string sound = readFile(pcm);
    drvTestPinGpuDriver();
    ASSERT_TRUE(drvGpuInitVideo() && drvGpuStart(window));
    LogCapture log;
    EXPECT_EQ(qtwPlayMovie(made.c_str()), 1);
    drvGpuStop();
    // FNV-1a, computed here on its own: xor in a byte, then multiply. Equal size and hash for the
    // bytes read, written and played show that no sound was lost or altered on the way.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : sound)
        h = (h ^ c) * 0x100000001b3ull;
    char want[200];
    std::snprintf(want, sizeof want, "%zu bytes written (FNV-1a 64 %016llx), %zu played (%016llx), 0 dropped by reset",
                  sound.size(), (unsigned long long)h, sound.size(), (unsigned long long)h);
    EXPECT_TRUE(log.has(want)) << log.text();
    std::snprintf(want, sizeof want, "avi: \"intro.avi Audio #1\": 2 reads, %zu bytes (FNV-1a 64 %016llx)",
                  sound.size(), (unsigned long long)h);
    EXPECT_TRUE(log.has(want)) << log.text();
    size_t ticks = 0;
    for (const std::string& p : gPrints)
        ticks += p == "Movie : Audio Tick\n";
    EXPECT_EQ(ticks, 2u) << "one for each buffer, the last one short";
    // The draw counter keeps running across movies, so only the difference counts: 2000 / 40 gives
    // at least 50 draws.
    EXPECT_GE(drvMovieDraws() - drawsBefore, 2000u / 40) << "a frame for each 40 ms step of two seconds";
    EXPECT_FALSE(log.has("movie: DrawDibDraw")) << log.text();
}
}  // namespace
