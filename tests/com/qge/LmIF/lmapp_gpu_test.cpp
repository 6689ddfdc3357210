// The application on the render driver in the synthetic game folder, ticked as
// the main loop ticks it on a controlled clock: the legal pictures, the menus,
// a level entered from a key script and left again.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Pc/qpad.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/gui.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmif.h"
#include "pacing/vslpacing.h"
#include "platform/vsltime.h"
#include "support/debugprint.h"
#include "support/enginegpu.h"
#include "support/levelgpu.h"
#include "support/gamefolder.h"
#include "support/tempdir.h"

namespace {
// Every reading on the test's thread moves the clock on by 1 ms, and the first
// after each shown frame is kept; other threads (sound) only read it.
std::atomic<uint64_t>        gNow;
std::thread::id              gTestThread;
std::map<uint32_t, uint64_t> gFirstRead;
uint64_t clockMs()
{
    if (std::this_thread::get_id() != gTestThread)
        return gNow;
    gFirstRead.emplace(vslPacingShownFrames(), gNow);
    return gNow++;
}

float frameLimit()
{
    float limit = 0;
    qtwGetParameter(0, &limit, nullptr);
    return limit;
}

uint32_t background()
{
    uint32_t colour = 0;
    qtwGetParameter(4, &colour, nullptr);
    return colour;
}



std::string allFrames(int last, int from = 1)
{
    std::string s;
    for (int n = from; n <= last; n++)
        s += (n > from ? "," : "") + std::to_string(n);
    return s;
}

// The pictures come through 16-bit textures: a channel is within 8 of its own.
void expectNear(uint32_t got, uint32_t want, const char* what)
{
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 8) << what << std::hex << ": " << got;
}

int gLevelTicks;

// The level's keys: space and Q are the two soft-reset buttons.
const uint8_t kResetKeys[] = {0x39, 20, 0x10, 21, 0xFF};

// Run at the start of every tick: the level's ticks counted, its key map set.
int32_t countLevelTick(void*)
{
    if (gQsystemMode != kQsystemAction)
        return 1;
    gLevelTicks++;
    if (ContrlerPad* pad = contrlerGet(0); pad && pad->device)
        qpadSetKeyMap(pad->device, kResetKeys);
    return 1;
}

// The main loop's tick: the frame, then its draw.
void tick()
{
    ASSERT_EQ(qtwOnIdle(), 1);
    qtwDrawFrame();
}

// The application started in the game folder on the test's clock, with every
// frame up to 60 and from 128 to 140 (a game started through the selection)
// saved and a key script; the level's ticks counted.
class LmAppGpu : public ::testing::Test {
protected:
    void start(const char* script)
    {
        keys_.reset(new EnvVar("VSL_KEYS", script));
        gTestThread = std::this_thread::get_id();
        vslTimeSetSource(clockMs, 1000);
        ASSERT_EQ(vslKeysInstall(), 1);
        GameFolderParts plain;
        plain.plainLevels = true;  // a level without "Globals"
        ASSERT_NO_FATAL_FAILURE(engineGpuOpen(f_.game, plain, false));
        qtwRegisterUpdateFunction(7, countLevelTick, nullptr, 1);
    }
    void TearDown() override
    {
        vslTimeSetSource(nullptr, 0);
    }
    // Ticks until the mode is not `mode`, at most until frame `last`.
    void tickWhile(uint8_t mode, uint32_t last)
    {
        while (gQsystemMode == mode && vslPacingShownFrames() < last)
            ASSERT_NO_FATAL_FAILURE(tick());
    }
    // The two frames before a level's first frame show a loading picture under
    // the bar's frame and the bar.
    void expectLoading(uint32_t first, uint32_t picture)
    {
        for (uint32_t n : {first - 2, first - 1}) {
            expectNear(levelGpuShotPixel(f_.shots, n, 33, 65), picture, "loading");
            expectNear(levelGpuShotPixel(f_.shots, n, 105, 340), 0xB4AD42, "bar");
            expectNear(levelGpuShotPixel(f_.shots, n, 538, 340), 0x182939, "the bar's frame");
            expectNear(levelGpuShotPixel(f_.shots, n, 100, 340), 0x182939, "the frame's left edge");
            expectNear(levelGpuShotPixel(f_.shots, n, 104, 340), 0xB4AD42, "the bar's left edge");
        }
    }

    EngineGpuFolders        f_;
    EnvVar                  shotFrames_{"VSL_SHOT_FRAME", (allFrames(60) + "," + allFrames(140, 128)).c_str()};
    std::unique_ptr<EnvVar> keys_;
};
}  // namespace

TEST_F(LmAppGpu, LegalPicturesThenTheMenusThenALevelAndBack)
{
    // the main menu's first entry, the four stages of the selection, then the
    // soft reset held
    ASSERT_NO_FATAL_FAILURE(start("f6:enter,f70:enter,f80:enter,f90:enter,f100:enter,f160:space+q*61"));
    ASSERT_EQ(gQsystemMode, kQsystemMenu);
    EXPECT_EQ(frameLimit(), 60.0f);

    // The first tick shows the two legal pictures, each for 3000 ms, the
    // second while the menus start.
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_EQ(vslPacingShownFrames(), 3u);
    // to the ms: each wait ends at its first reading 3000 ms on, which moves the clock one more
    EXPECT_EQ(gFirstRead[2] - gFirstRead[1], 3000u + 1);
    EXPECT_EQ(gNow - gFirstRead[2], 3000u + 1) << "until the tick's own frame";
    expectNear(levelGpuShotPixel(f_.shots, 1, 33, 65), GameFolder::kPictures[0], "legal");
    expectNear(levelGpuShotPixel(f_.shots, 2, 33, 65), GameFolder::kPictures[3], "second legal");
    expectNear(levelGpuShotPixel(f_.shots, 1, 630, 470), GameFolder::kPictures[0], "over the whole screen");

    // Return on frame 6 opens the selection, from frame 70 takes its four
    // stages and asks for a game; the tick after loads the level.
    void* const menus = qmemStaticMark();
    ASSERT_NO_FATAL_FAILURE(tickWhile(kQsystemMenu, 200));
    ASSERT_EQ(gQsystemMode, kQsystemAction);
    EXPECT_EQ(gLevelTicks, 3) << "the load returns after three nested ticks";
    EXPECT_EQ(frameLimit(), 30.0f);
    EXPECT_EQ(background(), 0x80000000u) << "a level without \"Globals\" has no background";
    const QtwCamera* eye = static_cast<const QtwCamera*>(qobjGetModel(gLmCamera));
    EXPECT_EQ(eye->fogColour, 0x80000000u) << "the camera's clear colour";
    EXPECT_EQ(eye->fogMargin, 200.0f);
    EXPECT_GT(qmemStaticMark(), gLmPrevMark) << "the level's static blocks lie above its mark";
    expectLoading(vslPacingShownFrames(), GameFolder::kPictures[1]);

    // The soft reset held from frame 160 asks for the menus: the level goes,
    // the static heap is back where the menus had it.
    ASSERT_NO_FATAL_FAILURE(tickWhile(kQsystemAction, 300));
    ASSERT_EQ(gQsystemMode, kQsystemMenu);
    EXPECT_EQ(frameLimit(), 60.0f);
    EXPECT_EQ(qmemStaticMark(), menus);
    const int ticks = gLevelTicks;
    for (int i = 0; i < 5; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(gLevelTicks, ticks);
}

// With no player the level is the attract demo's, under its own loading picture.
TEST_F(LmAppGpu, TheAttractDemoLoadsUnderItsOwnPicture)
{
    ASSERT_NO_FATAL_FAILURE(start("f60:esc"));
    ASSERT_NO_FATAL_FAILURE(tick());
    gPlayerCount = 0;  // as the main menu's idle exit leaves it
    vslMenuRequestExit(0);
    DebugPrintCapture print;
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_EQ(gQsystemMode, kQsystemAction);
    EXPECT_EQ(gLevelTicks, 3);
    // the menu update that asked for the game, then the load's three more
    size_t asks = 0;
    for (size_t at = 0; (at = print.text().find("qsystemSetActionMode()", at)) != std::string::npos; at++)
        asks++;
    EXPECT_EQ(asks, 4u);
    EXPECT_EQ(gLmLoadFlag, 4u * 2) << "4 for each of the two loading frames";
    expectLoading(vslPacingShownFrames(), GameFolder::kPictures[2]);
}

// What the application cannot go on from ends the program with its reason.
TEST_F(LmAppGpu, AScreenThatNeverLoadsOrALevelPastTheScenesIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start("f40:esc");
            tick();
            gGuiAssetsLoaded = 0;  // as if the screen's art never came
            tick();
        },
        ::testing::ExitedWithCode(3), "fatal error: Interface screen never loaded");
    EXPECT_EXIT(
        {
            start("f40:esc");
            tick();
            gSelLevelSetting = kLmLevels;
            gPlayerCount     = 1;
            vslMenuRequestExit(0);
            tick();
        },
        ::testing::ExitedWithCode(3), "fatal error: Error loading level");
}
