#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/physride.h"
#include "com/action/replay.h"
#include "com/action/rider.h"
#include "com/action/overlay.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/vslsound.h"
#include "support/debugprint.h"

using namespace physride;

namespace {
using ::testing::ExitedWithCode;

std::vector<int32_t> gScreens;
struct Sound {
    int     event;
    int32_t a;
};
std::vector<Sound> gSounds;

void hudSet(int32_t, const void*) {}
void hudGet(int32_t, void*) {}
void openScreen(int32_t screen) { gScreens.push_back(screen); }
int  sound(int event, intptr_t a, int32_t, int32_t, int32_t)
{
    gSounds.push_back({event, int32_t(a)});
    return 0;
}

// The game rules on a floor level: riders without actors, the replays on the
// static heap, every screen and sound the rules ask for noted.
class Modes : public ::testing::Test {
protected:
    virtual std::vector<ColTri> level() { return floorAt(0); }
    void SetUp() override
    {
        ASSERT_TRUE(startFloorLevel(engine, level()));
        ASSERT_EQ(qmemStaticInit(1u << 20), 1);
        replayInit();
        gGameHudSet     = hudSet;
        gGameHudGet     = hudGet;
        gGameSound      = sound;
        gGameOpenScreen = openScreen;
        gActionMode     = 0;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        placeBike(0, 0, 0);
        gPlayerRecsGroup[0].limbTrick = -1;
        gPlayerRecsGroup[1]           = gPlayerRecsGroup[0];
        gPlayerRecsGroup[1].player    = 1;
        // stored bests out of reach, so that no new-best screen comes between runs
        for (auto& level : vslSaveRecords.levels)
            for (HighScoreEntry& e : level)
                e.value = 1000000;
    }
    void TearDown() override
    {
        gameShutdown();
        gGameHudSet     = ovlSetElementA;
        gGameHudGet     = ovlSetElementB;
        gGameSound      = vslSoundPlayAt;
        gGameOpenScreen = ovlSetScreen;
        gActionMode     = 0;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    void start(int32_t players, int32_t level, uint8_t mode, uint8_t sub = 0)
    {
        gPlayerCount     = players;
        gSelLevelSetting = level;
        gameInit();
        gameSetSubMode(sub);
        gScreens.clear();
        gameStartMode(mode);
    }
    // Ticks until the run is over or the limit passes; the ticks taken.
    int32_t rideOut(int32_t limit = 4000)
    {
        int32_t n = 0;
        while (gGameRunType == 4 && n < limit) {
            gameTick();
            n++;
        }
        return n;
    }
    RiderRec& rider(int p) { return gPlayerRecsGroup[p]; }

    QtwTestEngine     engine;
    DebugPrintCapture print;
};

TEST_F(Modes, TwoJudgedRunsOnACompetitionLevel)
{
    start(1, 7, 0);
    EXPECT_EQ(gGameRunType, 1);
    EXPECT_EQ(gScreens, std::vector<int32_t>{12});
    EXPECT_EQ(gameGetRoundCount(), 2u);

    gameBigGameFunction(3);  // the intro screen closes
    EXPECT_EQ(gGameRunType, 4);
    EXPECT_EQ(gGameTimer, 3600);
    gameTick();
    rider(0).runScore = 5000;
    EXPECT_EQ(rideOut(), 3600);
    EXPECT_EQ(gGameRunCount, 0);
    EXPECT_EQ(rider(0).gameTotal, 5000u);
    EXPECT_TRUE(gameTestOption(kGameOptOpener | kGameOptRoundEnd));
    EXPECT_FALSE(gameTestOption(kGameOptOver));
    EXPECT_EQ(gScreens.back(), 8);  // standings

    gameBigGameFunction(3);  // the standings close: the second run
    EXPECT_EQ(gGameRunCount, 1);
    EXPECT_EQ(gGameRunType, 4);
    rider(0).runScore = 7000;
    rideOut();
    EXPECT_TRUE(gameTestOption(kGameOptOver));
    EXPECT_EQ(gGameRunType, 6);
    EXPECT_EQ(gScreens, (std::vector<int32_t>{12, 0, 8, 0, 8}));
    EXPECT_EQ(gGameRecords[kGameSlotGame][0].value, 7000u);
    int runEnds = 0;
    for (const Sound& s : gSounds)
        runEnds += s.event == 1001 && s.a == 4;
    EXPECT_EQ(runEnds, 3);  // the intro and two run ends
}

TEST_F(Modes, ARunThatTimesOutInTheAirEndsAtTheBanking)
{
    start(1, 7, 0);
    gameBigGameFunction(3);
    gGameTimer          = 1;
    rider(0).physState  = 1;
    gameTick();
    gameTick();
    EXPECT_EQ(gGamePhase, 2);
    EXPECT_EQ(gGameRunType, 4);
    rider(0).comboState = 3;  // landed: the banking waits
    gameTick();
    EXPECT_EQ(gGameRunType, 4);
    rider(0).comboState = 0;
    gameTick();
    EXPECT_NE(gGameRunType, 4);
}

TEST_F(Modes, LetterGameFailedSetterPassesTheRole)
{
    start(2, 2, 3);
    gameBigGameFunction(3);
    EXPECT_EQ(gScreens.back(), 24);  // the next rider's card
    EXPECT_TRUE(gameTestOption(kGameOptOpener));
    gameBigGameFunction(4);
    EXPECT_EQ(gGameTimer, 900);
    rideOut();  // the setter lands nothing
    EXPECT_EQ(gGameStartPlayer, 1);
    EXPECT_EQ(gCurrentPlayer, 1);
    EXPECT_EQ(gGameRunCount, 0);
    EXPECT_EQ(gGameRunType, 3);
    EXPECT_TRUE(gameTestOption(kGameOptOpener));
    EXPECT_EQ(rider(0).roundTally + rider(1).roundTally, 0u);

    // the new setter lands a trick, the other player matches it: no letter
    gameBigGameFunction(4);
    rider(1).runScore = 1;
    gameTick();
    gGameTimer = 1;
    rideOut();
    EXPECT_EQ(gGameRoundWinners[0], 1);
    EXPECT_EQ(gCurrentPlayer, 0);
    gameBigGameFunction(4);
    rider(0).runScore = 1;
    gGameTimer        = 1;
    rideOut();
    EXPECT_EQ(gGameRunType, 3);  // straight on to the next run, the same setter
    EXPECT_EQ(gCurrentPlayer, 1);
    EXPECT_EQ(gGameStartPlayer, 1);
    EXPECT_EQ(gGameRunCount, 0);
    EXPECT_EQ(rider(0).roundTally + rider(1).roundTally, 0u);
}

TEST_F(Modes, TieForTheRoundGivesNoWin)
{
    start(2, 3, 2);
    gameBigGameFunction(3);
    gameBigGameFunction(4);
    rider(0).runScore = 1000;
    gGameTimer        = 1;
    rideOut();
    EXPECT_EQ(gScreens.back(), 25);
    gameBigGameFunction(3);
    EXPECT_EQ(gCurrentPlayer, 1);
    gameBigGameFunction(4);
    rider(1).runScore = 1000;
    gGameTimer        = 1;
    rideOut();
    EXPECT_TRUE(gameTestOption(kGameOptRoundEnd | kGameOptNoWinner));
    EXPECT_EQ(rider(0).roundTally + rider(1).roundTally, 0u);
    gameBigGameFunction(3);
    EXPECT_EQ(gGameRunCount, 0);
    EXPECT_EQ(gCurrentPlayer, 0);

    // a win next round counts and advances
    gameBigGameFunction(4);
    rider(0).runScore = 1500;
    gGameTimer        = 1;
    rideOut();
    gameBigGameFunction(3);
    gameBigGameFunction(4);
    rider(1).runScore = 900;
    gGameTimer        = 1;
    rideOut();
    EXPECT_EQ(rider(0).roundTally, 1u);
    EXPECT_EQ(gGameRoundWinners[0], 0);
    EXPECT_EQ(gameGetRoundState(0, 1), 0);
    gameBigGameFunction(3);
    EXPECT_EQ(gGameRunCount, 1);
}

TEST_F(Modes, AOneComboRunSettlesTwoSecondsAfterTheComboIsLost)
{
    start(2, 3, 2);
    gameBigGameFunction(3);
    gameBigGameFunction(4);
    ASSERT_EQ(gGameRunType, 4);
    rider(0).comboState = 2;
    gameTick();
    EXPECT_EQ(gGamePhase, 1);
    rider(0).comboState = 0;  // lost in a fall
    gameTick();
    EXPECT_EQ(gGamePhase, 2) << "the one combo is over";
    gameTick();
    ASSERT_EQ(gGamePhase, 4);
    const int32_t timer = gGameTimer;
    int32_t       ticks = 0;
    while (gGamePhase == 4 && ticks < 100) {
        gameTick();
        ticks++;
    }
    EXPECT_EQ(ticks, 60);
    EXPECT_EQ(gGameRunType, 4);
    EXPECT_EQ(gGameTimer, timer) << "the timer holds while settling";
    gameTick();
    EXPECT_NE(gGameRunType, 4);
}

TEST_F(Modes, CountdownBeeps)
{
    for (int32_t t = 200; t >= 0; t--)
        countdownSound(t);
    std::vector<int32_t> beeps;
    for (const Sound& s : gSounds)
        if (s.event == 5000)
            beeps.push_back(s.a);
    EXPECT_EQ(beeps, (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
}

TEST_F(Modes, TimerStopsWhileAReplayIsViewedAndInFreeRide)
{
    start(1, 2, 0, 1);
    gameBigGameFunction(3);
    ASSERT_EQ(gGameRunType, 4);
    gameTick();
    EXPECT_EQ(gGameTimer, 3599);
    gActionMode = 2;
    for (int i = 0; i < 10; i++)
        gameTick();
    EXPECT_EQ(gGameTimer, 3599);
    gActionMode = 0;
    gameTick();
    EXPECT_EQ(gGameTimer, 3598);
    // the last trick's phase holds the timer too
    rider(0).comboState = 2;
    gameTick();
    gameTick();
    gGamePhase = 2;
    const int32_t held = gGameTimer;
    gameTick();
    EXPECT_EQ(gGameTimer, held);

    gameShutdown();
    start(1, 2, 0, 2);
    gameBigGameFunction(3);
    for (int i = 0; i < 100; i++)
        gameTick();
    EXPECT_EQ(gGameTimer, 3600);
    EXPECT_EQ(gGameRunType, 4);
}

TEST_F(Modes, RandomStartOnALevelWithoutTaggedFaces)
{
    start(2, 2, 4);
    gameBigGameFunction(3);
    EXPECT_TRUE(print.has("no respawn face for a random start"));
    EXPECT_EQ(gScreens.back(), 24);
    EXPECT_EQ(gGameRunType, 3);
    gameBigGameFunction(4);
    EXPECT_EQ(gGameTimer, 450);
    // put back at the start itself, not at the centre of the face under it
    const QBspFace* face = physFindRespawnFace(&gGameStartPos, 0);
    ASSERT_NE(face, nullptr);
    QVec3 at;
    qbspFaceCentroid(face, &at);
    ASSERT_GT(std::fabs(at.x - gGameStartPos.x) + std::fabs(at.z - gGameStartPos.z), 1.0f);
    EXPECT_NEAR(rider(0).position.x, gGameStartPos.x, 1e-3);
    EXPECT_NEAR(rider(0).position.z, gGameStartPos.z, 1e-3);
}

// A small floor round the player start (the origin) and a patch far off under
// the level's one tagged respawn face: the random start is on the patch.
class FarTaggedFace : public Modes {
protected:
    std::vector<ColTri> level() override
    {
        std::vector<ColTri> tris = floorAt(0, -300, 300, -300, 300);
        append(tris, floorAt(0, 1800, 2200, 1800, 2200));
        return tris;
    }
    void SetUp() override
    {
        Modes::SetUp();
        ColTagPool pool;
        ColTagFace f{{{1900, 0, 1900}, {2100, 0, 1900}, {1900, 0, 2100}}};
        f.tag = pool.tag(4001, 0);
        colTagInfoLoad(pool, {f});
    }
    static bool onPatch(const QVec3& p) { return p.x > 1800 && p.x < 2200 && p.z > 1800 && p.z < 2200; }
};

TEST_F(FarTaggedFace, RandomStartPutsTheRiderAndHisRespawnThere)
{
    start(2, 2, 4);
    gameBigGameFunction(3);
    EXPECT_NEAR(gGameStartPos.x, 1966.67f, 0.01f);
    EXPECT_NEAR(gGameStartPos.z, 1966.67f, 0.01f);
    // at the drawn start, above the floor (the floor's faces under it centre elsewhere)
    EXPECT_NEAR(rider(0).position.x, gGameStartPos.x, 1e-3);
    EXPECT_NEAR(rider(0).position.z, gGameStartPos.z, 1e-3);
    EXPECT_LT(rider(0).position.y, gGameStartPos.y);
    for (int t = 0; t < 3; t++) {
        EXPECT_TRUE(onPatch(rider(0).position)) << rider(0).position.x << " " << rider(0).position.z;
        EXPECT_TRUE(onPatch(rider(0).hipCentre)) << rider(0).hipCentre.x << " " << rider(0).hipCentre.z;
        EXPECT_EQ(rider(0).physState, kPhysRoll);
        physUpdateRiders();
    }
    // a respawn from there stays there
    physRespawn(&rider(0));
    EXPECT_TRUE(onPatch(rider(0).position)) << rider(0).position.x << " " << rider(0).position.z;
}

TEST_F(Modes, StartLoadsStoredBestsAndReplays)
{
    vslSaveRecords.levels[3][1].value = 4321;  // mode 0, type 1
    vslSaveRecords.levels[3][21].value = 876;   // jump distance
    start(2, 3, 1);
    EXPECT_EQ(gGameRecords[kGameSlotStored][1].value, 4321u);
    EXPECT_EQ(gGameRecords[kGameSlotStored][21].value, 876u);
    EXPECT_NE(gGameReplayAll, gGameReplays[0]);
    EXPECT_NE(gGameReplayAll, gGameReplays[1]);
    EXPECT_EQ(gGameReplayShared, gGameReplays[0]);
    EXPECT_STREQ(gameGetNameTable(), "VSL");
    const QrollerBounds* b = qrollerGetWorldBounds();
    EXPECT_EQ(gGameAreaCell[0], (int32_t(b->max.x - b->min.x) + 3) / 4);
    EXPECT_EQ(gGameAreaCell[1], (int32_t(b->max.z - b->min.z) + 3) / 4);
}

TEST_F(Modes, HorseWordTooLongIsFatal)
{
    EXPECT_STREQ(gameSetHorseWord("ABCDEFGH"), "ABCDEFGH");
    EXPECT_EXIT(gameSetHorseWord("ABCDEFGHI"), ExitedWithCode(3), "horse word too long");
}

TEST_F(Modes, QuitBanksALandedComboAndLosesOneInProgress)
{
    start(1, 2, 0, 1);
    gameBigGameFunction(3);
    rider(0).comboState = 3;
    rider(0).comboCount = 1;
    rider(0).comboEntries[0].trick = 0;
    rider(0).comboEntries[0].modifier = 255;
    rider(0).comboScore = 1000;
    gameLeaveRun();
    EXPECT_EQ(rider(0).runScore, 1000u);
    EXPECT_NE(gGameRunType, 4);

    gameBigGameFunction(3);
    rider(0).comboState = 2;
    rider(0).comboCount = 1;
    rider(0).comboScore = 1000;
    gameLeaveRun();
    EXPECT_EQ(rider(0).runScore, 0u);
    EXPECT_EQ(rider(0).runStats.falls, 1);
}
}  // namespace
