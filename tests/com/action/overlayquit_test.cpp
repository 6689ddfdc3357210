#include <gtest/gtest.h>

#include <cstring>

#include "Qge/QgeMods/qmem.h"
#include "com/action/camera.h"
#include "com/action/replay.h"
#include "com/qge/LmIF/lmapp.h"
#include "ovltest.h"
#include "physride.h"

namespace {
using namespace physride;
constexpr uint32_t kConfirm = 0x80, kDown = 2;

// The overlay over a floor level with two riders on it: quitting a
// two-player game puts both back at the level's start.
class OvlQuit : public OvlTest {
protected:
    void SetUp() override
    {
        OvlTest::SetUp();
        ASSERT_TRUE(startFloorLevel(engine));
        ASSERT_EQ(qmemStaticInit(1u << 20), 1);
        replayInit();
        gActionMode = 0;
        placeBike(0, 0, 0);
        gPlayerRecsGroup[0].limbTrick = -1;
        gPlayerRecsGroup[1]           = gPlayerRecsGroup[0];
        gPlayerRecsGroup[1].player    = 1;
        sets();  // the level's start registered its own string sets
        ovlInit();
    }
    void TearDown() override
    {
        gameShutdown();
        gActionMode = 0;
        std::memset(static_cast<void *>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    // A two-player game part way through: both riders away from the start,
    // the second rider's camera shown in the replay view.
    void midGame()
    {
        gPlayerCount                 = 2;
        gGameMode                    = 1;
        gGameOptions                 = 0;
        gPlayerRecsGroup[0].position = {700, -10, 300};
        gPlayerRecsGroup[1].position = {-900, -10, 100};
        awayView();
    }
    static void awayView()
    {
        cameraSelectPlayer(1);
        comdataResetView(0, kCameraReplay);
    }
    // Yes to the pause menu's quit question, in play.
    static void quitFromPause()
    {
        gQsystemMode = kQsystemAction;
        ovlSetScreen(1);
        gOvlState.returnTo = 1;
        ovlSetScreen(7);
        press(kDown);
        press(kConfirm);
    }
    // Both riders back where a reset puts a rider: the same place, away
    // from where each was.
    void expectRidersReset()
    {
        const QVec3 a = gPlayerRecsGroup[0].position, b = gPlayerRecsGroup[1].position;
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.z, b.z);
        EXPECT_NE(a.x, 700.0f);
        EXPECT_NE(b.x, -900.0f);
        EXPECT_EQ(gCameras[0].viewType, kCameraSpot);
        EXPECT_EQ(gOvlState.open, 22);   // the two-player menu
        EXPECT_NE(gQsystemMode, kQsystemMenu);
    }

    QtwTestEngine engine;
};

// Quitting from the pause question away from the two-player menu, between runs.
TEST_F(OvlQuit, PauseQuitOfATwoPlayerGameResetsBothRiders)
{
    for (uint8_t phase : {1, 3, 5, 6}) {
        SCOPED_TRACE(int(phase));
        midGame();
        gGameRunType = phase;
        quitFromPause();
        expectRidersReset();
        EXPECT_EQ(gCameraPlayer, 0);
    }
}

// The end menu's last row in a two-player game.
TEST_F(OvlQuit, EndMenuQuitOfATwoPlayerGameResetsBothRiders)
{
    midGame();
    gGameRunType = 7;
    gQsystemMode = kQsystemAction;
    ovlSetScreen(10);
    idle(gOvlState.delay + 1);
    // the second rider's turn: leaving the end menu puts his own camera in
    // the spot view, so the first one's is the quit's doing
    gCurrentPlayer = 1;
    awayView();
    gOvlState.record->current = uint8_t(gOvlState.menuCount - 1);
    press(kConfirm);
    expectRidersReset();
}

// Quitting during a run hands it to the rules, which end it; the menus stay.
TEST_F(OvlQuit, QuitDuringARunLeavesIt)
{
    gPlayerCount     = 1;
    gSelLevelSetting = 2;
    gameInit();
    gameSetSubMode(1);
    gameStartMode(0);
    gameBigGameFunction(3);
    ASSERT_EQ(gGameRunType, 4);
    quitFromPause();
    EXPECT_NE(gGameRunType, 4);
    EXPECT_NE(gQsystemMode, kQsystemMenu);
}
} // namespace
