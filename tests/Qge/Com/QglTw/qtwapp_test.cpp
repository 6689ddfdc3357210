/*
 * Checks the application layer on a fake driver: the values a start sets, the order in which a
 * frame and an idle tick run their callback lists, the clock arithmetic, and the choice of
 * argument and screen mode. Callbacks write to one shared trace while the test engine records the
 * driver calls, so a test can compare both what happened and in which order. The engine must be
 * started before callbacks are registered, since registering without a running library ends the
 * program. Fatal errors run as death tests: a child process must exit with code 3, and the
 * parent's state stays as it was.
 */
#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/QgeMods/qfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "com/menu/frontend.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmif.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "support/qtwengine.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twtexture.h"
#include "tessel/world/tpworldobj.h"

namespace {
using ::testing::ExitedWithCode;

// Grows in call order as the callbacks run. A test that compares two runs empties it in between,
// so that the second comparison sees the second run alone.
std::vector<std::string> gTrace;

// The lists take plain function pointers, so the letter is a template argument: that gives a
// separate function for a list without needing the data pointer. Data, when given, is appended to
// the letter; the registrations here pass null and leave the bare letter. The result 1 lets the
// list go on.
template <char L>
int32_t mark(void* data)
{
    gTrace.push_back(std::string(1, L) + (data ? static_cast<const char*>(data) : ""));
    return 1;
}
// The counterpart of mark: its result 0 ends the list it stands in.
int32_t stop(void*)
{
    gTrace.push_back("stop");
    return 0;
}

// Indexed by list number, so a trace entry "5" means that list 5 ran.
int32_t (*const kMarks[9])(void*) = {mark<'0'>, mark<'1'>, mark<'2'>, mark<'3'>, mark<'4'>,
                                     mark<'5'>, mark<'6'>, mark<'7'>, mark<'8'>};

// Starting the engine also creates one camera, which the tests below count on: a test that creates
// another has two to draw. If the start fails, the assertion in SetUp keeps the test body from
// running.
class QtwAppTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine_.start()); }
    void registerAll()
    {
        for (int32_t l = 0; l < 9; l++)
            qtwRegisterUpdateFunction(l, kMarks[l], nullptr, 1);
    }
    QtwTestEngine engine_;
};

// These are the values after both the library and the application have set theirs; the library's
// own are tested by the restart at the end.
TEST_F(QtwAppTest, StartUpSetsTheLibraryDefaults)
{
    EXPECT_EQ(gQtwInitialized, 1u);
    EXPECT_EQ(gQtwScreenW, 640u);
    EXPECT_EQ(gQtwScreenH, 480u);
    EXPECT_EQ(gQtwClearOn, 1u);
    uint32_t colour;
    std::memcpy(&colour, &gQtwClearColor, 4);
    EXPECT_EQ(colour, 0u) << "the application's background";
    EXPECT_EQ(gQtwWorldScale, 1.0f) << "the test engine puts the application's 100 back";
    EXPECT_EQ(gQtwParamFlags, 3u) << "the library's flag and the application's parameter 16";
    EXPECT_EQ(gQtwFrameLimit, 60.0f) << "the menus' limit, set by the interface layer";
    ASSERT_NE(gQtwRaster, nullptr);
    EXPECT_EQ(TwRasterGetWidth(gQtwRaster), 640);
    EXPECT_STREQ(gQtwArgument, "Scene.Txt");
}

// List 0 opens the frame and list 3 closes it, once however many cameras there are. In between, a
// camera with rasters runs lists 1, 2, 5 and 4, in that order. With two such cameras that makes 1
// + 4 + 4 + 1 = 10 entries.
TEST_F(QtwAppTest, ADrawRunsTheListsInOrderPerCamera)
{
    qtwCameraCreate(0, nullptr);   // a second camera with sub-rasters
    // one without: neither cleared nor drawn, its clip rectangle (flag bit 0) notwithstanding
    const float clip[4] = {0, 0, 10, 10};
    QtwCamera* bare = qtwCameraCreate(2, nullptr);
    qtwCameraSetViewport(bare, 0, clip);
    registerAll();
    // Drops what the start and the camera creation called, so that the counts below belong to the
    // one frame.
    engine_.standards.calls.clear();
    EXPECT_EQ(qtwDrawFrame(), 1);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"0", "1", "2", "5", "4", "1", "2", "5", "4", "3"}));
    auto clears = engine_.standards.callsTo(kTwStdCameraClear);
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].in, &gQtwClearColor);
    EXPECT_EQ(clears[0].n, 3) << "image and z";
    auto shows = engine_.standards.callsTo(kTwStdRasterShowRaster);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].out, gQtwRaster);
    EXPECT_EQ(shows[0].in, vslWinMainGlobals.window);
    EXPECT_EQ(shows[0].n, 1) << "waits for the vertical blank";
    EXPECT_EQ(engine_.standards.callsTo(kTwStdCameraBeginUpdate).size(), 2u);
    EXPECT_EQ(engine_.standards.callsTo(kTwStdCameraEndUpdate).size(), 2u);
    EXPECT_EQ(TwCameraGetWorld(bare->camera), nullptr) << "not even begun";
}

// Setting parameter 3 with two null pointers switches clearing off. The first frame is drawn
// before any callback is registered and leaves no trace; the second has no camera, so just the
// opening and the closing list run. Both frames still show the raster, hence two calls.
TEST_F(QtwAppTest, ClearingFollowsParameterThreeAndNoCamerasStillShows)
{
    qtwSetParameter(3, nullptr, nullptr);
    engine_.standards.calls.clear();
    qtwDrawFrame();
    EXPECT_TRUE(engine_.standards.callsTo(kTwStdCameraClear).empty());
    qtwCameraDestroy(qtwCameraFirst());
    registerAll();
    qtwDrawFrame();
    EXPECT_EQ(gTrace, (std::vector<std::string>{"0", "3"}));
    EXPECT_EQ(engine_.standards.callsTo(kTwStdRasterShowRaster).size(), 2u);
}

// Any non-zero argument counts as yes: 7 reaches the driver as 1.
TEST_F(QtwAppTest, ShowingTheRasterWaitsForTheBlankOnlyWhenAsked)
{
    engine_.standards.calls.clear();
    qtwShowRaster(0);
    qtwShowRaster(7);
    auto shows = engine_.standards.callsTo(kTwStdRasterShowRaster);
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].n, 0);
    EXPECT_EQ(shows[1].n, 1);
    EXPECT_EQ(shows[1].out, gQtwRaster);
}

// The list is left at stop, so the '2' registered behind it is missing from the trace. Lists 5 and
// 4 of the same camera still run, the second camera starts list 2 afresh, and the frame itself
// still reports success.
TEST_F(QtwAppTest, AFailingCallbackStopsOnlyTheRestOfItsList)
{
    qtwCameraCreate(0, nullptr);
    qtwRegisterUpdateFunction(2, stop, nullptr, 1);
    qtwRegisterUpdateFunction(2, mark<'2'>, nullptr, 1);
    qtwRegisterUpdateFunction(5, mark<'5'>, nullptr, 1);
    qtwRegisterUpdateFunction(4, mark<'4'>, nullptr, 1);
    EXPECT_EQ(qtwDrawFrame(), 1);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"stop", "5", "4", "stop", "5", "4"}));
}

// With the driver refusing to begin, list 1 is skipped as well: it too belongs to a camera that
// has begun. The frame is still closed by list 3 and returns 1.
TEST_F(QtwAppTest, AFailedCameraBeginSkipsThatCamera)
{
    registerAll();
    engine_.standards.answer[kTwStdCameraBeginUpdate] = 0;
    EXPECT_EQ(qtwDrawFrame(), 1);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"0", "3"}));
}

// Returns 1 like a successful callback, so that what ends the program is the recorded error and
// not the result.
int32_t leaveError(void*)
{
    _twErrorRecord(kTwIdCore, kTwErrBadValue);
    return 1;
}

// The same error is harmless when recorded before the frame and fatal when list 4 leaves it
// behind, because the check comes after the camera has been drawn.
TEST_F(QtwAppTest, APendingLibraryErrorAfterACameraIsFatal)
{
    _twErrorRecord(kTwIdCore, kTwErrBadValue);  // from before the camera: discarded
    EXPECT_EQ(qtwDrawFrame(), 1);
    qtwRegisterUpdateFunction(4, leaveError, nullptr, 1);
    EXPECT_EXIT(qtwDrawFrame(), ExitedWithCode(3),
                "fatal error: There is a pending Tessel error\\. Rendering has been aborted\\.");
}

// All nine lists are registered, yet the trace holds 7 and 8 alone, which also shows that no
// drawing list ran in this tick. When the game's part asks to quit, the tick returns 0 and sets
// the quit flag, with list 7 already done.
TEST_F(QtwAppTest, ATickRunsListSevenThenTheGameThenListEight)
{
    registerAll();
    EXPECT_EQ(qtwOnIdle(), 1);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"7", "8"}));
    EXPECT_EQ(vslWinMainGlobals.quit, 0u);

    // the menus asked to end the program: list 8 does not run
    gQsystemMode = kQsystemMenu;
    vslMenuRequestExit(1);
    gTrace.clear();
    EXPECT_EQ(qtwOnIdle(), 0);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"7"}));
    EXPECT_EQ(vslWinMainGlobals.quit, 1u);
}

// The time the fake clock shows. With the frequency of 1000 given to vslTimeSetSource, one count
// is one millisecond.
uint64_t gClockMs;
uint64_t fakeCounter() { return gClockMs; }

// Without the fixture, whose SetUp would start the engine before the test could put the fake clock
// in place. The ten ticks fall at 5100 to 6000, and the one at 6000 completes the second begun at
// 5000, so the count is 10.
TEST(QtwAppClock, FramesPerSecondCountsTicksOfTheLastFullSecond)
{
    vslTimeSetSource(fakeCounter, 1000);
    gClockMs = 5000;
    vslPlatformInit();
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    for (int i = 0; i < 10; i++) {
        gClockMs += 100;
        qtwOnIdle();
    }
    EXPECT_EQ(gQtwFps, 10u);
    // Back to 5950: the elapsed time is held at 0 instead of going negative. The next tick, at
    // 7000, completes the second begun at 6000 with these two ticks.
    gClockMs -= 50;  // a clock that went back still counts as a tick
    qtwOnIdle();
    EXPECT_EQ(gLmElapsed, 0.0f);
    gClockMs += 1050;
    qtwOnIdle();
    EXPECT_EQ(gQtwFps, 2u);
    // a late tick starts the next second where it fell, not a second after the last start
    gClockMs += 2500;
    qtwOnIdle();
    EXPECT_EQ(gQtwFps, 1u);
    // The late tick fell at 9500 and began a second there. 10400 is still inside it and 10500
    // completes it, giving 2. Had the second begun at 8000, the tick at 10400 would already have
    // closed it with a count of 1.
    gClockMs += 900;
    qtwOnIdle();
    gClockMs += 100;
    qtwOnIdle();
    EXPECT_EQ(gQtwFps, 2u);
}

// Compared bit by bit, since the difference is one step of a float. For 1050 ms the nearest float
// to 1.05 is 0x3F866666, but the product with 0.001f lands on the next one, 0x3F866667; dividing
// by 1000 would give the lower value and fail here.
TEST(QtwAppClock, ElapsedSecondsUseTheSinglePrecisionMillisecond)
{
    vslTimeSetSource(fakeCounter, 1000);
    gClockMs = 5000;
    vslPlatformInit();
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    // 5 ms x 0.001f in double rounds to a float one step above 0.005f
    const struct {
        uint64_t step;
        uint32_t bits;
    } kTicks[] = {{5, 0x3BA3D70Bu}, {1050, 0x3F866667u}};
    for (const auto& t : kTicks) {
        gClockMs += t.step;
        qtwOnIdle();
        uint32_t bits;
        std::memcpy(&bits, &gLmElapsed, 4);
        EXPECT_EQ(bits, t.bits) << t.step << " ms";
    }
}

struct ArgumentCase {
    const char* line;
    const char* want;  // null: no argument
};

class QtwArgument : public ::testing::TestWithParam<ArgumentCase> {};

// Spaces alone separate words: leading ones are skipped and the next one ends the word, while a
// tab is an ordinary character. A line without a word leaves the argument null, and the engine
// must start all the same.
TEST_P(QtwArgument, FirstWordOfTheCommandLine)
{
    QtwTestEngine engine;
    // The start ends the child process here, so no argument is left to compare and the test
    // returns.
    if (GetParam().want && std::strlen(GetParam().want) >= kQfilePathMax) {
        // the cut word names the database, longer than a file name may be
        EXPECT_EXIT(engine.start(GetParam().line), ExitedWithCode(3), "An invalid file name was given");
        return;
    }
    ASSERT_TRUE(engine.start(GetParam().line));
    if (!GetParam().want)
        EXPECT_EQ(gQtwArgument, nullptr);
    else
        EXPECT_STREQ(gQtwArgument, GetParam().want);
}

// ArgumentCase keeps bare pointers into these strings, so they must live as long as the tests and
// be defined above the instantiation that takes their c_str().
const std::string kLong(200, 'x');
const std::string kCut(135, 'x');

// Looked up by position, so the names must stay in the order of the cases below. The test library
// accepts letters, digits and underscores in them, which rules out using the command line itself.
std::string argumentName(const ::testing::TestParamInfo<ArgumentCase>& info)
{
    const char* const kNames[] = {"Spaces", "Empty", "TwoWords", "TabInsideAWord", "LeadingTabIsPartOfTheWord",
                                  "OverlongWordIsCut"};
    return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Lines, QtwArgument,
                         ::testing::Values(ArgumentCase{"   ", nullptr}, ArgumentCase{"", nullptr},
                                           ArgumentCase{"  levels.txt second", "levels.txt"},
                                           ArgumentCase{"a\tb c", "a\tb"}, ArgumentCase{" \tb c", "\tb"},
                                           ArgumentCase{kLong.c_str(), kCut.c_str()}),
                         argumentName);

TEST(QtwAppStartUp, ASecondStartIsAFailedAssertion)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    char line[] = "Scene.Txt";
    EXPECT_EXIT(qtwInitApp(line), ExitedWithCode(3), "fatal error: Already initialized");
}

TEST(QtwAppStartUp, TheCommandLineModeIsChosenAndMadeFullScreen)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.attach());  // asks for 640 x 480 x 32, the fake's full-screen mode 0
    EXPECT_EQ(engine.device.currentMode, 0);
    EXPECT_EQ(vslWinMainGlobals.fullscreen, 1u);
}

// The window globals' "-r" size picks the last full-screen mode equal to it;
// without all three the device dialog's stand-in picks.
struct DeviceCase {
    const char* what;
    int32_t     depth;       // of "-r" 640 x 480
    int32_t     flags1;      // of mode 1, 640 x 480 x 32 (mode 0 is the same, full screen)
    int32_t     before;      // the chosen mode before the start
    // A bit mask, with bit n refusing request number n.
    uint32_t    refuse;      // device requests refused
    int32_t     subSystems;
    int         result;
    // 7 is what the test puts there before the attach, so it means that no mode was set on the
    // device.
    int32_t     mode;        // the device's mode afterwards
    uint32_t    fullscreen;
};
// In the first row modes 0 and 1 both match and the later one wins. In the second, flags 2 lack
// the full-screen bit, so mode 0 is taken although 1 was chosen before. The 16-bit request of the
// third matches neither, and the earlier choice 1 stands.
const DeviceCase kDeviceCases[] = {
    {"the last of two matches", 32, 1, 0, 0, 1, 1, 1, 1},
    {"a match must be full screen", 32, 2, 1, 0, 1, 1, 0, 1},
    {"no match keeps the earlier choice", 16, 1, 1, 0, 1, 1, 1, 1},
    // the stand-in picks from the driver's own list, a mode this device has not
    {"no depth: the dialog's choice", 0, 1, 1, 0, 1, 1, 7, 0},
    {"a refused mode still starts, windowed", 32, 1, 0, 1u << kTwDevUseMode, 1, 1, 7, 0},
    {"no subsystem", 32, 1, 0, 0, 0, 0, 7, 0},
};

class QtwDeviceChoice : public ::testing::TestWithParam<DeviceCase> {};

// Everything is put in place before attach, which makes the choice. The earlier mode goes into a
// global that outlives the engine, so it is set for every case.
TEST_P(QtwDeviceChoice, OfTheAttach)
{
    const DeviceCase& c = GetParam();
    QtwTestEngine     engine;
    engine.device.modes[1]      = TwVideoMode{640, 480, 32, c.flags1};
    engine.device.currentMode   = 7;
    engine.device.numSubSystems = c.subSystems;
    engine.device.refuse        = c.refuse;
    engine.cmdDepth             = c.depth;
    gQglVideoMode               = c.before;
    EXPECT_EQ(int(engine.attach()), c.result);
    EXPECT_EQ(engine.device.currentMode, c.mode);
    EXPECT_EQ(vslWinMainGlobals.fullscreen, c.fullscreen);
}

std::string deviceCaseName(const ::testing::TestParamInfo<DeviceCase>& info)
{
    const char* const kNames[] = {"LastOfTwoMatches",     "MatchMustBeFullScreen",          "NoMatchKeepsTheEarlierChoice",
                                  "NoDepthAsksTheDialog", "RefusedModeStillStartsWindowed", "NoSubsystem"};
    return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Cases, QtwDeviceChoice, ::testing::ValuesIn(kDeviceCases), deviceCaseName);
}  // namespace

namespace {
// After the shutdown both registering and a second shutdown are fatal, so the library must be
// running for either call.
TEST(QtwAppStartUp, ShutdownStopsTheLibraryOnce)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    QtwUpdateNode* node = qtwRegisterUpdateFunction(0, kMarks[0], nullptr, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(qtwGraphicLibraryShutdown(), 1);
    EXPECT_EQ(gQtwInitialized, 0u);
    EXPECT_EXIT(qtwRegisterUpdateFunction(0, kMarks[0], nullptr, 1), ExitedWithCode(3),
                "fatal error: Not initialized");
    EXPECT_EXIT(qtwGraphicLibraryShutdown(), ExitedWithCode(3), "fatal error: Not initialized");
}
}  // namespace

namespace {
// The application overwrites most of the library's own start values; a
// restart of the library alone shows them.
TEST(QtwAppStartUp, TheLibraryRestartsWithItsOwnDefaults)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(qtwGraphicLibraryShutdown(), 1);
    vslWinMainGlobals.width  = 800;
    vslWinMainGlobals.height = 600;
    // 6 has bits 1 and 2 set and the restart makes it 3: bit 0 is set, bit 2 cleared and bit 1
    // left alone.
    gQtwParamFlags           = 6;  // bit 1 is not the library's to set or clear
    gQtwRenderFlags          = 0x6502;
    gQtwClearOn              = 0;
    float limit = 30.0f, scale = 4.0f;
    qtwSetParameter(0, &limit, nullptr);
    qtwSetParameter(1, &scale, nullptr);
    TwTextureSetMipmapping(1);
    TwTextureSetFindCallBack(1);
    // Everything above was set away from its default while the library was down, so a value that
    // this call forgot would show below.
    ASSERT_EQ(qtwGraphicLibraryInitialize(), 1);

    EXPECT_EQ(TwTextureGetMipmapping(), 0) << "automatic mip-maps off";
    EXPECT_EQ(TwTextureGetFindCallBack(), 0u) << "the mipmapping switch off";
    // Parameter 14 takes its value in the pointer itself, not behind it, and switches both texture
    // settings at once.
    qtwSetParameter(14, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(TwTextureGetMipmapping(), 1);
    EXPECT_EQ(TwTextureGetFindCallBack(), 1u);
    EXPECT_EQ(gQtwScreenW, 800u);
    EXPECT_EQ(gQtwScreenH, 600u);
    EXPECT_EQ(gQtwParamFlags, 3u);
    EXPECT_EQ(gQtwRenderFlags, 0u);
    EXPECT_EQ(gQtwClearOn, 1u);
    // Starts at 1, so that a read which wrote nothing would not pass for the expected 0.
    uint32_t colour = 0, limitOut = 1;
    qtwGetParameter(4, &colour, nullptr);
    EXPECT_EQ(colour, 0x00DDAE7Fu) << "red 0x7F, green 0xAE, blue 0xDD, alpha 0";
    qtwGetParameter(0, &limitOut, nullptr);
    EXPECT_EQ(limitOut, 0u) << "no frame-rate limit";
    // scale 1 both ways: an engine length is its Tessel length
    float len = 3.0f, out[2] = {};
    // With the scale of 4 set before the restart still in force, a length of 3 would not come back
    // as 3 in both directions.
    qtwGetParameter(18, &out[0], &len);
    qtwGetParameter(19, &out[1], &len);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 3.0f);
}
}  // namespace
