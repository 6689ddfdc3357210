#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/QgeMods/qfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "support/qtwengine.h"
#include "tessel/core/twerror.h"

namespace {
using ::testing::ExitedWithCode;

std::vector<std::string> gTrace;

template <char L>
int32_t mark(void* data)
{
    gTrace.push_back(std::string(1, L) + (data ? static_cast<const char*>(data) : ""));
    return 1;
}
int32_t stop(void*)
{
    gTrace.push_back("stop");
    return 0;
}

int32_t (*const kMarks[9])(void*) = {mark<'0'>, mark<'1'>, mark<'2'>, mark<'3'>, mark<'4'>,
                                     mark<'5'>, mark<'6'>, mark<'7'>, mark<'8'>};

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

TEST_F(QtwAppTest, ADrawRunsTheListsInOrderPerCamera)
{
    qtwCameraCreate(0, nullptr);   // a second camera with sub-rasters
    qtwCameraCreate(2, nullptr);   // one without: neither cleared nor drawn
    registerAll();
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
}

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

TEST_F(QtwAppTest, AFailedCameraBeginSkipsThatCamera)
{
    registerAll();
    engine_.standards.answer[kTwStdCameraBeginUpdate] = 0;
    EXPECT_EQ(qtwDrawFrame(), 1);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"0", "3"}));
}

int32_t leaveError(void*)
{
    _twErrorRecord(kTwIdCore, kTwErrBadValue);
    return 1;
}

TEST_F(QtwAppTest, APendingLibraryErrorAfterACameraIsFatal)
{
    _twErrorRecord(kTwIdCore, kTwErrBadValue);  // from before the camera: discarded
    EXPECT_EQ(qtwDrawFrame(), 1);
    qtwRegisterUpdateFunction(4, leaveError, nullptr, 1);
    EXPECT_EXIT(qtwDrawFrame(), ExitedWithCode(3),
                "fatal error: There is a pending Tessel error\\. Rendering has been aborted\\.");
}

TEST_F(QtwAppTest, ATickRunsListSevenThenTheGameThenListEight)
{
    registerAll();
    EXPECT_EQ(qtwOnIdle(), 1);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"7", "8"}));
    EXPECT_EQ(vslWinMainGlobals.quit, 0u);
}

uint64_t gClockMs;
uint64_t fakeCounter() { return gClockMs; }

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
    gClockMs -= 50;  // a clock that went back still counts as a tick
    qtwOnIdle();
    gClockMs += 1050;
    qtwOnIdle();
    EXPECT_EQ(gQtwFps, 2u);
}

struct ArgumentCase {
    const char* line;
    const char* want;  // null: no argument
};

class QtwArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(QtwArgument, FirstWordOfTheCommandLine)
{
    QtwTestEngine engine;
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

const std::string kLong(200, 'x');
const std::string kCut(135, 'x');

std::string argumentName(const ::testing::TestParamInfo<ArgumentCase>& info)
{
    const char* const kNames[] = {"Spaces", "Empty", "TwoWords", "TabInsideAWord", "OverlongWordIsCut"};
    return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Lines, QtwArgument,
                         ::testing::Values(ArgumentCase{"   ", nullptr}, ArgumentCase{"", nullptr},
                                           ArgumentCase{"  levels.txt second", "levels.txt"},
                                           ArgumentCase{"a\tb c", "a\tb"},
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
}  // namespace

namespace {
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
