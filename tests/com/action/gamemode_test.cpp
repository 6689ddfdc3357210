#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "com/action/action.h"
#include "com/action/camera.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/physride.h"
#include "com/action/replay.h"
#include "com/action/rider.h"
#include "com/action/overlay.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/vslsound.h"
#include "support/debugprint.h"
#include "support/tempdir.h"

using namespace physride;

namespace {
using ::testing::ExitedWithCode;

std::vector<int32_t> gScreens;
struct Sound {
    int     event;
    int32_t a;
};
std::vector<Sound> gSounds;

struct HudSet {
    int32_t element;
    uint8_t data[8];
};
std::vector<HudSet> gHud;
void hudSet(int32_t element, const void* data)
{
    HudSet h{element, {}};
    std::memcpy(h.data, data, element == 7 || element == 8 ? 1 : element == 2 || element == 6 ? 4 : 8);
    gHud.push_back(h);
}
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
        gHud.clear();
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
    // The current rider's run to its end with this score; past the results.
    void ride(uint32_t score)
    {
        if (gGameRunType == 3)
            gameBigGameFunction(4);
        ASSERT_EQ(gGameRunType, 4);
        gameTick();
        rider(gCurrentPlayer).runScore = score;
        gGameTimer                     = 1;
        rideOut();
        if (gGameRunType == 5)
            gameBigGameFunction(gameTestOption(kGameOptOver) ? 6 : 3);
    }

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
    EXPECT_EQ(gameGetRoundState(0, 0), 0) << "of equal letters the first leads";
}

// Fifteen rounds have a winner's entry each; the sixteenth entry is the leader's.
TEST_F(Modes, LetterGameRoundsEndAtFifteen)
{
    start(2, 2, 3);
    gameSetHorseWord("ABCDEFGH");
    gameStartMode(3);
    gameBigGameFunction(3);
    gGameRoundWinners[15] = 1;
    gGameRunCount         = 14;
    ride(1);
    EXPECT_EQ(gGameRoundWinners[14], 0);
    EXPECT_EQ(gGameRoundWinners[15], 1);

    gameStartMode(3);
    gameBigGameFunction(3);
    gGameRunCount = 15;
    EXPECT_EXIT(ride(1), ExitedWithCode(3), "round number out of range");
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

// Two tagged patches at opposite corners of the world: each random start is
// drawn over the whole world and goes to the patch whose face is nearest.
class TwoTaggedFaces : public Modes {
protected:
    std::vector<ColTri> level() override
    {
        std::vector<ColTri> tris = floorAt(0, -300, 300, -300, 300);
        append(tris, floorAt(-30, 1800, 2200, 1800, 2200));
        append(tris, floorAt(-30, -2200, -1800, -2200, -1800));
        return tris;
    }
    void SetUp() override
    {
        Modes::SetUp();
        ColTagPool pool;
        ColTagFace a{{{1900, -30, 1900}, {2100, -30, 1900}, {1900, -30, 2100}}};
        ColTagFace b{{{-1900, -30, -1900}, {-2100, -30, -1900}, {-1900, -30, -2100}}};
        a.tag = b.tag = pool.tag(4001, 0);
        colTagInfoLoad(pool, {a, b});
    }
};

TEST_F(TwoTaggedFaces, RandomStartsAreDrawnOverTheWholeWorld)
{
    start(2, 2, 4);
    const QrollerBounds* world = qrollerGetWorldBounds();
    const int32_t        w = int32_t(world->max.x - world->min.x), d = int32_t(world->max.z - world->min.z);
    ASSERT_LT(world->max.x + world->min.x, 1.0f) << "about the origin";
    int near[2] = {0, 0};
    for (uint32_t seed = 1; seed <= 24; seed++) {
        gQmathTables.random = seed * 0x9E3779B9u;
        const uint32_t rx   = qmathRandom() & 0xFF, rz = qmathRandom() & 0xFF;
        const float    x    = world->min.x + float(int16_t((rx * w) >> 8));
        const float    z    = world->min.z + float(int16_t((rz * d) >> 8));
        const bool     a    = x + z > 0;  // nearer the patch at +x, +z
        near[a]++;
        gQmathTables.random = seed * 0x9E3779B9u;
        gameStartMode(4);
        gameBigGameFunction(3);
        const float corner = a ? 1966.67f : -1966.67f;
        EXPECT_NEAR(gGameStartPos.x, corner, 0.01f) << seed << ": " << x << " " << z;
        EXPECT_NEAR(gGameStartPos.z, corner, 0.01f) << seed;
        EXPECT_NEAR(gGameStartPos.y, -30.0f, 0.001f) << seed;
    }
    EXPECT_GT(near[0], 3);
    EXPECT_GT(near[1], 3);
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

    for (uint8_t c : {2, 1}) {
        gameBigGameFunction(3);
        rider(0).comboState = c;
        rider(0).comboCount = 1;
        rider(0).comboScore = 1000;
        gameLeaveRun();
        EXPECT_EQ(rider(0).runScore, 0u);
        EXPECT_EQ(rider(0).runStats.falls, 1) << int(c);
    }
}
// Set-up clears the run's HUD; each tick feeds the value holder, the caption
// (the bail's reason while bailing) and the timer.
TEST_F(Modes, SetUpClearsTheHudAndTicksFeedIt)
{
    start(1, 7, 0, 1);
    rider(0).hudValue = 9;
    gHud.clear();
    gameBigGameFunction(3);
    std::vector<int32_t> order;
    for (const HudSet& h : gHud)
        order.push_back(h.element);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 8, 10, 11, 7, 12}));
    EXPECT_EQ(gHud[0].data[4], 1) << "the score shown at once";
    for (size_t i = 1; i < gHud.size(); i++)
        EXPECT_EQ(gHud[i].data[0], 255) << gHud[i].element;
    ASSERT_EQ(gGameRunType, 4);

    rider(0).hudValue   = 42;
    rider(0).bailReason = 5;
    const auto fed = [&](int32_t element) {
        for (auto it = gHud.rbegin(); it != gHud.rend(); ++it)
            if (it->element == element) {
                uint32_t v = 0;
                std::memcpy(&v, it->data, element == 2 ? 4 : 1);
                return int64_t(v);
            }
        return int64_t(-1);
    };
    gHud.clear();
    gameTick();
    EXPECT_EQ(fed(8), 42);
    EXPECT_EQ(fed(7), 255);
    EXPECT_EQ(fed(2), 3599);
    rider(0).stateLevels[0] = kRiderModeBail;
    gameTick();
    EXPECT_EQ(fed(7), 5);
}

// The run's timer by game and sub-mode.
TEST_F(Modes, RunTimerByGame)
{
    struct Case {
        uint8_t mode, sub;
        int32_t ticks;
    } cases[] = {
        {0, 1, 3600}, {1, 0, 900},  {1, 1, 1800}, {1, 2, 3600}, {1, 3, 9000}, {2, 0, 900}, {3, 0, 900},
        {4, 0, 450},  {5, 0, 900},  {6, 0, 900},  {7, 0, 900},  {8, 0, 900},  {9, 0, 900}, {10, 0, 900},
        {11, 0, 900}, {11, 1, 1800}, {11, 2, 3600}, {11, 3, 9000},
    };
    start(2, 7, 1);
    for (const Case& c : cases) {
        gameSetSubMode(c.sub);
        gameStartMode(c.mode);
        gameBigGameFunction(4);
        EXPECT_EQ(gGameRunType, 4);
        EXPECT_EQ(gGameTimer, c.ticks) << int(c.mode) << " " << int(c.sub);
    }
}

// What a run's set-up opens: the goal list on a career level, the run at once
// in other single-player rides and in the all-at-once game, else the next
// rider's card.
TEST_F(Modes, SetUpOpensByGameAndLevel)
{
    struct Case {
        int32_t players, level;
        uint8_t mode, sub;
        int32_t screen;  // -1: the run starts at once
    } cases[] = {
        {1, 0, 0, 0, 13}, {1, 5, 0, 0, 13}, {1, 6, 0, 0, -1}, {1, 11, 0, 0, -1}, {1, 2, 0, 1, -1},
        {1, 2, 0, 2, -1}, {2, 2, 11, 0, -1}, {2, 2, 1, 0, 24}, {2, 2, 10, 0, 24},
    };
    int32_t players = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << int(c.mode) << " " << int(c.sub));
        if (c.players != players) {
            gameShutdown();
            start(c.players, c.level, c.mode, c.sub);
            players = c.players;
        }
        gSelLevelSetting = c.level;
        gameSetSubMode(c.sub);
        gameStartMode(c.mode);
        gSounds.clear();
        gameBigGameFunction(3);
        if (c.screen < 0) {
            EXPECT_EQ(gGameRunType, 4);
        } else {
            EXPECT_EQ(gGameRunType, 3);
            EXPECT_EQ(gScreens.back(), c.screen);
        }
        const bool card = c.screen == 24;
        bool       cardSound = false;
        for (const Sound& snd : gSounds)
            cardSound |= snd.event == 1001 && snd.a == 0;
        EXPECT_EQ(cardSound, card);
    }
}

// The views: the intro's and the screens' view 4, set-up's 3 and the run's 0.
TEST_F(Modes, ViewsOfTheRunPhases)
{
    start(1, 7, 0);
    EXPECT_EQ(gCameras[0].viewType, 4) << "the intro";
    gameBigGameFunction(3);
    ASSERT_EQ(gGameRunType, 4);
    EXPECT_EQ(gCameras[0].viewType, 0) << "the run";
    gGameTimer = 1;
    rideOut();
    EXPECT_EQ(gScreens.back(), 8);
    EXPECT_EQ(gCameras[0].viewType, 4) << "the standings";
    gameShutdown();

    start(2, 2, 2);
    gameBigGameFunction(3);
    EXPECT_EQ(gCameras[0].viewType, 3) << "the card, on the set-up's view";
}

// The hint mask is filled for a single-player ride of a profile with hints on.
TEST_F(Modes, HintsOnForAProfileThatAsks)
{
    start(1, 2, 0, 1);
    for (uint8_t flags : {0, 1, 2}) {
        vslSaveProfiles[0].flags = flags;
        gameStartMode(0);
        rider(0).hintMask = 0;
        gameBigGameFunction(3);
        EXPECT_EQ(rider(0).hintMask, flags == 2 ? 0x3FFFFFu : 0u) << int(flags);
    }
    // each tick of the ride looks for the lowest pending hint that holds
    rider(0).stateLevels[0] = kRiderModeAir;
    rider(0).stateLevels[1] = 0;
    rider(0).velocity.y     = -1.0f;
    gHud.clear();
    gameTick();
    bool shown = false;
    for (const HudSet& h : gHud)
        shown |= h.element == 10 && h.data[0] == 0;
    EXPECT_TRUE(shown);
    EXPECT_EQ(rider(0).hintMask, 0x3FFFFEu);
    gameShutdown();
    vslSaveProfiles[0].flags = 2;
    start(2, 2, 1);
    rider(0).hintMask = 0;
    gameBigGameFunction(3);
    EXPECT_EQ(rider(0).hintMask, 0u) << "not in a two-player game";
    vslSaveProfiles[0].flags = 0;
}
// Each game of two players, the first winning every round, played to its
// end: the rounds it lasts.
TEST_F(Modes, EachGameLastsItsRounds)
{
    struct Case {
        uint8_t mode;
        int     rounds;
    } cases[] = {{1, 1}, {2, 5}, {4, 5}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 3}};
    // (the crash game's riders tie every round: its rounds go on all the same)
    start(2, 2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        gScreens.clear();
        gSounds.clear();
        gameStartMode(c.mode);
        EXPECT_EQ(gScreens, std::vector<int32_t>{12}) << "the intro";
        EXPECT_TRUE(gSounds.empty());
        gameBigGameFunction(3);
        int runs = 0, results = 0;
        while (gGameRunType != 6 && runs < 40) {
            if (gGameRunType == 3)
                gameBigGameFunction(4);
            ASSERT_EQ(gGameRunType, 4);
            gameTick();
            for (int p = 0; p < 2; p++)
                rider(p).runScore = p == 0 || c.mode == 5 ? 2000 : 1000;
            gGameTimer = 1;
            gScreens.clear();
            rideOut();
            runs++;
            if (gGameRunType == 5) {  // the results
                EXPECT_EQ(gScreens, std::vector<int32_t>{25});
                results++;
                gameBigGameFunction(gameTestOption(kGameOptOver) ? 6 : 3);
            }
        }
        EXPECT_EQ(gGameRunCount + 1, c.rounds);
        EXPECT_EQ(runs, 2 * c.rounds);
        // the single-measure and crash games go from run to run without results
        EXPECT_EQ(results, c.mode >= 5 ? 0 : runs);
        EXPECT_EQ(gameGetRoundCount(), uint32_t(c.rounds));
    }
    // the letter game's limit, the game no screen starts; a judged
    // competition has two runs
    gameStartMode(3);
    EXPECT_EQ(gameGetRoundCount(), 15u);
    gameStartMode(11);
    EXPECT_EQ(gameGetRoundCount(), 1u);
    gSelLevelSetting = 6;
    gameStartMode(0);
    EXPECT_EQ(gameGetRoundCount(), 2u);
    gameSetSubMode(1);
    EXPECT_EQ(gameGetRoundCount(), 1u);
    gameSetSubMode(0);
    gSelLevelSetting = 5;
    EXPECT_EQ(gameGetRoundCount(), 1u);
    gSelLevelSetting = 11;
    EXPECT_EQ(gameGetRoundCount(), 2u);
    gSelLevelSetting = 12;
    EXPECT_EQ(gameGetRoundCount(), 1u);
}
// A run's set-up clears the run's records and the stored bests' marks; one
// that opens a round clears the round's records and every mark, and the
// rider's scoring starts afresh.
TEST_F(Modes, SetUpClearsRecordsAndScoring)
{
    vslSaveProfiles[1].config = 2;
    start(2, 2, 1);
    const auto fill = [] {
        for (auto& slot : gGameRecords)
            for (ScoreRecord& r : slot)
                r = {777, 1, 3, {}};
    };
    fill();
    gGameOptions |= kGameOptRoundEnd | kGameOptNoWinner;
    gGameHorseCount = 2;
    gameBigGameFunction(3);
    EXPECT_EQ(gGameTimer, 300) << "held while the card shows";
    for (int r = 16; r < 24; r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(gGameRecords[kGameSlotRun][r].value, 0u);
        EXPECT_EQ(gGameRecords[kGameSlotRun][r].flags, 0);
        EXPECT_EQ(gGameRecords[kGameSlotRound][r].value, 0u);
        EXPECT_EQ(gGameRecords[kGameSlotGame][r].value, 777u);
        EXPECT_EQ(gGameRecords[kGameSlotGame][r].flags, 0);
        EXPECT_EQ(gGameRecords[kGameSlotStored][r].value, 777u);
        EXPECT_EQ(gGameRecords[kGameSlotStored][r].flags, 0);
    }
    EXPECT_EQ(gGameRecords[kGameSlotRound][3].value, 0u) << "mode 1's run score";
    EXPECT_EQ(gGameRecords[kGameSlotRun][3].value, 0u);
    EXPECT_EQ(gGameRecords[kGameSlotGame][3].value, 777u);
    EXPECT_EQ(gGameRecords[kGameSlotGame][4].flags, 3) << "sub-mode 1's record is another game's";
    EXPECT_TRUE(gameTestOption(kGameOptOpener));
    EXPECT_FALSE(gameTestOption(kGameOptRoundEnd | kGameOptNoWinner));
    EXPECT_EQ(gGameHorseCount, 0);

    // the second rider's run: the round's records and the game's marks stay
    gameBigGameFunction(4);
    gGameTimer = 1;
    rideOut();
    ASSERT_EQ(gScreens.back(), 25);
    fill();
    RiderRec& two = rider(1);
    two.runScore  = 5;
    two.comboState = two.comboCount = 3;
    std::memset(two.trickRepeats, 0x55, sizeof two.trickRepeats);
    std::memset(two.areaStats, 1, sizeof two.areaStats);
    std::memset(&two.runStats, 1, sizeof two.runStats);
    gGameOptions |= kGameOptNoWinner;
    gGameHorseCount = 2;
    gameBigGameFunction(3);
    ASSERT_EQ(gCurrentPlayer, 1);
    EXPECT_FALSE(gameTestOption(kGameOptOpener));
    EXPECT_TRUE(gameTestOption(kGameOptNoWinner));
    EXPECT_EQ(gGameHorseCount, 2);
    EXPECT_EQ(gGameRecords[kGameSlotRun][16].value, 0u);
    EXPECT_EQ(gGameRecords[kGameSlotRound][16].value, 777u);
    EXPECT_EQ(gGameRecords[kGameSlotRound][16].flags, 3);
    EXPECT_EQ(gGameRecords[kGameSlotStored][16].flags, 0);
    EXPECT_EQ(two.config, 2);
    EXPECT_EQ(two.runScore, 0u);
    EXPECT_EQ(two.comboState, 0);
    EXPECT_EQ(two.comboCount, 0);
    EXPECT_EQ(two.trickRepeats[46][9], 0);
    EXPECT_EQ(two.areaStats[15].falls, 0);
    EXPECT_EQ(two.runStats.tricks, 0);
    vslSaveProfiles[1].config = 0;
}

// A mode's start clears the game's records and every game-total mark, the
// totals and tallies of both riders.
TEST_F(Modes, StartModeClearsTheGame)
{
    start(2, 2, 1);
    for (auto& slot : gGameRecords)
        for (ScoreRecord& r : slot)
            r = {777, 1, 3, {}};
    for (int p = 0; p < 2; p++)
        rider(p).gameTotal = rider(p).roundTally = 9;
    gGameRunCount = 4;
    gGameStartPlayer = 1;
    gameSetSubMode(0);
    gameStartMode(0);
    EXPECT_EQ(gGameRunCount, 0);
    EXPECT_EQ(gGameStartPlayer, 0);
    EXPECT_EQ(gCurrentPlayer, 0);
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(rider(p).gameTotal, 0u);
        EXPECT_EQ(rider(p).roundTally, 0u);
    }
    for (int r : {0, 1, 2, 16, 23}) {
        EXPECT_EQ(gGameRecords[kGameSlotGame][r].value, 0u) << r;
        EXPECT_EQ(gGameRecords[kGameSlotGame][r].flags, 0) << r;
    }
    EXPECT_EQ(gGameRecords[kGameSlotGame][3].value, 777u) << "another game's";
    EXPECT_EQ(gGameRecords[kGameSlotStored][3].flags, 3) << "another game's";
    // the single-player game's totals of index 0-2 in every slot
    for (int slot = 0; slot < 4; slot++) {
        for (int r : {0, 1, 2})
            EXPECT_EQ(gGameRecords[slot][r].flags, 0) << slot << " " << r;
        EXPECT_EQ(gGameRecords[slot][16].flags, slot == 1 ? 0 : 3) << slot;
    }
}

// A run's score goes to the run records of the game, the round and the
// stored best; the game total by game: the score in the single-player game,
// the best score in the single-measure games, else the sum.
TEST_F(Modes, RunOverOffersTheScoreAndTheTotal)
{
    struct Case {
        uint8_t  mode;
        uint32_t totalAfter;  // from 1000, a run of 600
    } cases[] = {{0, 600}, {1, 1600}, {4, 1600}, {5, 1000}, {6, 1000}, {10, 1000}, {2, 1000}, {3, 1000}};
    start(2, 2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        gameSetSubMode(1);
        gameStartMode(c.mode);
        gameBigGameFunction(3);
        if (gGameRunType == 3)
            gameBigGameFunction(4);
        ASSERT_EQ(gGameRunType, 4);
        gameTick();
        rider(0).gameTotal = 1000;
        rider(0).runScore  = 600;
        if (c.mode >= 6)  // the run's best of the game's measure is its score
            gGameRecords[kGameSlotRun][14 + kModeRecordType[c.mode]].value = 600;
        gGameTimer = 1;
        rideOut();
        EXPECT_EQ(rider(0).gameTotal, c.totalAfter);
        const uint32_t type = kModeRecordType[c.mode];
        if (c.mode >= 6)
            continue;  // the run's score is the measure's
        const ScoreRecord* run = gameGetRecord(gameRecordKey(c.mode, 1, 1, kGameSlotGame, 0));
        ASSERT_NE(run, nullptr);
        // the single-player and the timed games keep run and total in one record
        const uint32_t best = c.mode <= 1 ? c.totalAfter : 600u;
        EXPECT_EQ(run->value, best);
        EXPECT_EQ(gameGetRecord(gameRecordKey(c.mode, 1, 1, kGameSlotRound, 0))->value, best);
        if (const ScoreRecord* total = gameGetRecord(gameRecordKey(c.mode, 1, 0, kGameSlotGame, 0))) {
            EXPECT_EQ(total->value, c.mode == 2 || c.mode == 3 ? 0u : c.totalAfter) << type;
        }
    }
    // free ride keeps no record, but the total
    gameSetSubMode(2);
    gameStartMode(0);
    gameBigGameFunction(3);
    gameTick();
    rider(0).runScore = 600;
    gameLeaveRun();
    EXPECT_EQ(rider(0).gameTotal, 600u);
    EXPECT_EQ(gameGetRecord(gameRecordKey(0, 2, 1, kGameSlotGame, 0))->value, 0u);
    EXPECT_EQ(gameGetRecord(gameRecordKey(0, 2, 0, kGameSlotGame, 0))->value, 0u);
}
// The letter game: each round the setter's follower who misses gets a
// letter, the rider with fewest letters leads, the next round's setter is
// the one after this round's, and a rider with every letter of the word ends
// the game.
TEST_F(Modes, LetterGameGivesLettersToTheEnd)
{
    start(2, 2, 3);
    gameSetHorseWord("AB");
    gameStartMode(3);
    gameBigGameFunction(3);
    ride(1);  // the setter lands
    EXPECT_EQ(gGameRoundWinners[0], 0);
    gScreens.clear();
    ride(0);  // the follower misses
    EXPECT_EQ(gScreens.front(), 25) << "the round's results";
    EXPECT_EQ(rider(1).roundTally, 1u);
    EXPECT_EQ(gameGetRoundState(0, 1), 0) << "the leader";
    EXPECT_FALSE(gameTestOption(kGameOptOver));
    EXPECT_EQ(gGameRunCount, 1);
    EXPECT_EQ(gCurrentPlayer, 1) << "the next setter";
    EXPECT_EQ(gGameStartPlayer, 1);
    ride(1);
    ride(0);
    EXPECT_EQ(rider(0).roundTally, 1u);
    EXPECT_EQ(gameGetRoundState(1, 0), 1) << "the leader, by the first with fewest";
    EXPECT_EQ(gameGetRoundState(1, 2), 1) << "round 1's setter";
    EXPECT_EQ(gCurrentPlayer, 0);
    ride(1);
    ride(0);
    EXPECT_EQ(rider(1).roundTally, 2u);
    EXPECT_TRUE(gameTestOption(kGameOptOver));
    EXPECT_EQ(gGameRunType, 6);
    EXPECT_EQ(gameGetRoundState(2, 3), 0);
}

// The first-to-most-wins game: the leader is the first with most round wins,
// a tie for the lead marked.
TEST_F(Modes, VersusLeaderAndTieForTheLead)
{
    start(2, 2, 2);
    EXPECT_TRUE(gameTestOption(kGameOptTie)) << "tied at the start";
    gameBigGameFunction(3);
    ride(900);
    ride(300);
    EXPECT_EQ(gameGetRoundState(0, 0), 0);
    EXPECT_FALSE(gameTestOption(kGameOptTie));
    ride(100);
    ride(300);
    EXPECT_EQ(gameGetRoundState(1, 2), 1) << "round 1's winner";
    EXPECT_EQ(gameGetRoundState(1, 1), 0) << "the first of equals leads";
    EXPECT_TRUE(gameTestOption(kGameOptTie));
    ride(100);
    ride(300);
    EXPECT_EQ(gameGetRoundState(2, 0), 1);
    EXPECT_FALSE(gameTestOption(kGameOptTie));
    EXPECT_EQ(rider(1).roundTally, 2u);
    EXPECT_EXIT(gameGetRoundState(15, 2), ExitedWithCode(3), "round number out of range");
}
// Game over: a new stored best is shown first; a competition shows its
// standings; else the game is saved under the saving notice. The final tie:
// another rider's total equals the game's best.
TEST_F(Modes, GameOverScreensAndTheFinalTie)
{
    TempDir  dir;
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    start(2, 2, 1);
    ScoreRecord* best = gameGetRecord(gameRecordKey(1, 0, kGameRecRun, kGameSlotGame, 0));
    struct Case {
        uint8_t  mode;
        uint32_t otherTotal;
        bool     tie;
    } cases[] = {{1, 500, true}, {1, 499, false}, {1, 501, false}, {2, 499, true}};
    for (const Case& c : cases) {
        gameStartMode(c.mode);
        gameSetOption(kGameOptTie, 1);
        *best                 = {500, 0, 0, {}};
        if (c.mode == 2)
            *gameGetRecord(gameRecordKey(2, 0, kGameRecRun, kGameSlotGame, 0)) = {500, 0, 0, {}};
        rider(0).gameTotal    = 500;
        rider(1).gameTotal    = c.otherTotal;
        gOvlSaving            = 0;
        gScreens.clear();
        gameBigGameFunction(6);
        EXPECT_EQ(gameTestOption(kGameOptTie), c.tie) << int(c.mode) << " " << c.otherTotal;
        EXPECT_EQ(gScreens, std::vector<int32_t>{10});
        EXPECT_EQ(gOvlSaving, 1);
        EXPECT_EQ(gGameTimer, 0);
    }
    // the other rider holds the best: the first's equal total ties
    gameStartMode(1);
    *best              = {500, 1, 0, {}};
    rider(0).gameTotal = 500;
    rider(1).gameTotal = 500;
    gameBigGameFunction(6);
    EXPECT_TRUE(gameTestOption(kGameOptTie));

    gameStartMode(1);
    gameGetRecord(gameRecordKey(1, 0, kGameRecJump, kGameSlotStored, 0))->flags = kScoreImproved;
    gScreens.clear();
    gOvlSaving = 0;
    gameBigGameFunction(6);
    EXPECT_EQ(gScreens, std::vector<int32_t>{17});
    EXPECT_EQ(gCameras[0].viewType, 4);
    EXPECT_EQ(gOvlSaving, 0);
    gameGetRecord(gameRecordKey(1, 0, kGameRecJump, kGameSlotStored, 0))->flags = 0;

    gSelLevelSetting = 6;
    gameSetSubMode(0);
    gameStartMode(0);
    gScreens.clear();
    gameBigGameFunction(6);
    EXPECT_EQ(gScreens, std::vector<int32_t>{8}) << "a competition's standings";
    gameSetSubMode(1);
    gameStartMode(0);
    gScreens.clear();
    gameBigGameFunction(6);
    EXPECT_EQ(gScreens, std::vector<int32_t>{10}) << "a timed ride is saved";

    // a career level's set done with rewards to give: the rewards first
    gSelLevelSetting = 2;
    gameSetSubMode(0);
    gameStartMode(0);
    GoalInfo& info = *comdataGetGoalInfo(0, 2);
    info.set       = 0;
    for (int g = 0; g < 4; g++)
        info.goals[0][3 * g] = uint8_t(kGoalComplete | kGoalUnrewarded);
    gScreens.clear();
    gameBigGameFunction(6);
    EXPECT_EQ(gScreens, std::vector<int32_t>{16});
    for (int g = 0; g < 4; g++)
        info.goals[0][3 * g] = kGoalComplete;
    gScreens.clear();
    gameBigGameFunction(6);
    EXPECT_EQ(gScreens, std::vector<int32_t>{10});
}

// In the game of everyone at once every rider is set up, recorded and scored.
TEST_F(Modes, AllAtOnceSetsUpEveryRider)
{
    start(2, 2, 11);
    rider(1).runScore = 50;
    gameBigGameFunction(3);
    ASSERT_EQ(gGameRunType, 4) << "no card";
    EXPECT_EQ(rider(1).runScore, 0u);
    rider(0).runScore = 300;
    rider(1).runScore = 200;
    gGameTimer        = 1;
    rideOut();
    EXPECT_EQ(rider(0).gameTotal, 300u);
    EXPECT_EQ(rider(1).gameTotal, 200u);
    EXPECT_EQ(gScreens.back(), 25) << "the results";
    gameBigGameFunction(3);
    EXPECT_EQ(gCurrentPlayer, 0) << "no next rider: they all ride";
    EXPECT_EQ(gGameRunCount, 0);

    gameStartMode(1);
    gameBigGameFunction(3);
    rider(1).runScore = 50;
    gameBigGameFunction(4);
    gGameTimer = 1;
    rideOut();
    EXPECT_EQ(rider(1).runScore, 50u) << "the waiting rider's score is left";
    EXPECT_EQ(rider(1).gameTotal, 0u);
}
// A game's replays: one a rider sharing the buffer, recording only while its
// rider rides, the game's best kept apart with two riders.
TEST_F(Modes, ReplaysOfAGame)
{
    const auto flagsAndCapacity = [](uint8_t h) {
        uint8_t* blob = nullptr;
        uint32_t size = 0;
        const uint8_t flags = replayGetBuffer(h, &blob, &size);
        uint32_t capacity = 0;
        std::memcpy(&capacity, blob + kReplayHdrCapacity, 4);
        return std::make_pair(int(flags), capacity);
    };
    start(1, 2, 0, 1);
    EXPECT_EQ(flagsAndCapacity(gGameReplays[0]), std::make_pair(1, 4096u));
    EXPECT_EQ(gGameReplayAll, gGameReplays[0]);
    EXPECT_EQ(gameGetModeByte(), gGameReplays[0]);
    gameShutdown();

    start(2, 2, 1);
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(flagsAndCapacity(gGameReplays[p]), std::make_pair(7, 2048u)) << p;
        EXPECT_EQ(replayGetRider(gGameReplays[p]), p);
    }
    EXPECT_EQ(flagsAndCapacity(gGameReplayAll), std::make_pair(7, 2048u));
    const uint8_t first = gGameReplays[0], second = gGameReplays[1], all = gGameReplayAll;
    gameBigGameFunction(3);
    gameBigGameFunction(4);
    EXPECT_EQ(replayGetState(first), kReplayRecording);
    EXPECT_EQ(replayGetState(second), kReplayOff);
    rider(0).runScore = 300;
    gGameTimer        = 1;
    rideOut();
    EXPECT_EQ(replayGetState(first), kReplayOff);
    EXPECT_EQ(gameGetModeByte(), first) << "the run just ridden";
    gameBigGameFunction(3);
    gameBigGameFunction(4);
    EXPECT_EQ(replayGetState(second), kReplayRecording);
    rider(1).runScore = 100;
    gGameTimer        = 1;
    rideOut();
    // the first's run is the game's best: its replay is kept as the game's
    EXPECT_EQ(gGameReplayShared, second);
    EXPECT_EQ(gGameReplayAll, first);
    EXPECT_EQ(gGameReplays[0], all);
    EXPECT_EQ(gGameReplays[1], second);
    EXPECT_EQ(gameGetModeByte(), second) << "the results show the run just ridden";
    gameBigGameFunction(6);
    EXPECT_EQ(gameGetModeByte(), first) << "the end shows the game's best";
}
// Quitting closes a screen before the run, ends the run while it is ridden
// or over; a game's start clears the riders' new-reward marks.
TEST_F(Modes, QuitAndTheGamesStart)
{
    const uint8_t rider0              = vslSaveProfiles[0].rider;
    vslSaveOptions.riders[rider0].flags = 0xFFFFFFFFu;
    start(2, 2, 1);
    EXPECT_EQ(vslSaveOptions.riders[rider0].flags, 0xFFFFFFFFu & ~(7u << 6));
    gameBigGameFunction(3);
    ASSERT_EQ(gGameRunType, 3);
    gScreens.clear();
    gSounds.clear();
    gameLeaveRun();
    EXPECT_EQ(gScreens, std::vector<int32_t>{0});
    EXPECT_EQ(gGameRunType, 3);
    EXPECT_TRUE(gSounds.empty());

    gameBigGameFunction(4);
    gSounds.clear();
    gameLeaveRun();
    EXPECT_EQ(gScreens.back(), 25);
    std::vector<std::pair<int, int32_t>> heard;
    for (const Sound& snd : gSounds)
        if (snd.event == 1000 || snd.event == 1001)
            heard.push_back({snd.event, snd.a});
    EXPECT_EQ(heard, (std::vector<std::pair<int, int32_t>>{{1001, 4}, {1000, 2}}));

    // from the results: the camera back on the rider, the run over again
    comdataResetView(0, 4);
    gScreens.clear();
    gameLeaveRun();
    EXPECT_EQ(gCameras[0].viewType, 4) << "the results' screen again";
    EXPECT_EQ(gScreens, std::vector<int32_t>{25});
    // and from the game's end
    gameBigGameFunction(6);
    gScreens.clear();
    gameLeaveRun();
    EXPECT_EQ(gScreens, std::vector<int32_t>{25});
}

// The single-player run start sounds; a two-player run's does not.
TEST_F(Modes, RunStartSounds)
{
    for (uint8_t mode : {0, 1}) {
        start(mode == 0 ? 1 : 2, 2, mode, 1);
        gSounds.clear();
        gameBigGameFunction(mode == 0 ? 3 : 4);
        ASSERT_EQ(gGameRunType, 4);
        bool started = false;
        for (const Sound& snd : gSounds)
            started |= snd.event == 1001 && snd.a == 1;
        EXPECT_EQ(started, mode == 0);
        gameShutdown();
    }
}
// The in-run phases, one tick from each: -1 is the run ended.
TEST_F(Modes, InRunPhasesByGame)
{
    struct Case {
        uint8_t mode, phase;
        int32_t timer;
        uint8_t combo, phys;
        int     next;
    } cases[] = {
        // two-player games
        {1, 0, 500, 0, 0, 0},  {1, 0, 0, 0, 0, 1},   {1, 0, 500, 1, 0, 1},  {1, 0, 500, 3, 0, 0},
        {1, 1, 500, 0, 0, 1},  {6, 1, 500, 0, 0, 1}, {10, 1, 500, 3, 0, 1},
        {2, 1, 500, 0, 0, 2},  {3, 1, 500, 3, 0, 2}, {4, 1, 500, 0, 0, 2},  {5, 1, 500, 0, 0, 2},
        {4, 1, 500, 1, 0, 1},  {1, 1, 0, 1, 0, 2},   {1, 1, 0, 0, 1, 5},    {1, 1, 0, 3, 0, 5},
        {1, 2, 500, 0, 0, 4},  {1, 2, 500, 3, 0, 3}, {1, 2, 500, 1, 0, 2},  {1, 3, 500, 0, 0, 5},
        {1, 3, 500, 3, 0, 3},  {1, 5, 500, 0, 0, -1},
        // the single-player game
        {0, 0, 500, 0, 0, 0},  {0, 0, 0, 0, 0, 1},   {0, 0, 500, 1, 0, 1},  {0, 1, 500, 0, 0, 1},
        {0, 1, 0, 1, 0, 2},    {0, 1, 0, 0, 1, 2},   {0, 1, 0, 0, 0, -1},   {0, 1, 0, 3, 0, -1},
        {0, 2, 500, 1, 0, 2},  {0, 2, 500, 0, 0, -1}, {0, 3, 500, 1, 0, -1},
    };
    start(2, 2, 1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " phase " << int(c.phase) << " timer "
                                        << c.timer << " combo " << int(c.combo) << " phys " << int(c.phys));
        gameStartMode(c.mode);
        gameBigGameFunction(4);
        ASSERT_EQ(gGameRunType, 4);
        RiderRec& r         = rider(0);
        r.stateLevels[0]    = kRiderModeAir;  // nothing under way: the combo state stays
        r.trickKind         = 255;
        r.physState         = c.phys;
        r.comboState        = c.combo;
        r.comboCountdown    = 20;
        r.comboCount        = c.combo == 3 ? 1 : 0;
        r.comboEntries[0]   = ComboEntry{};
        r.comboEntries[0].trick    = 0;
        r.comboEntries[0].modifier = 255;
        r.runScore          = 0;
        std::memset(r.trickRepeats, 0, sizeof r.trickRepeats);
        gSounds.clear();
        gGamePhase          = c.phase;
        gGamePhaseTicks     = 9;
        gGameTimer          = c.timer;
        gameTick();
        if (c.next < 0) {
            EXPECT_NE(gGameRunType, 4);
        } else {
            EXPECT_EQ(gGameRunType, 4);
            EXPECT_EQ(int(gGamePhase), c.next);
            if (c.next == 4) {
                EXPECT_EQ(gGamePhaseTicks, 0);
            }
        }
        if (c.combo == 3 && c.timer == 0 && c.phase == 1) {
            EXPECT_EQ(r.runScore, 1000u) << "the landed combo banked";
        }
        int banked = 0;
        for (const Sound& snd : gSounds)
            banked += snd.event == 5004;
        EXPECT_EQ(banked, c.combo == 3 && c.timer == 0 && c.phase == 1 ? 1 : 0);
    }
}
// A new stored best between runs is shown before anything else.
TEST_F(Modes, ANewBestIsShownBetweenRuns)
{
    start(2, 2, 1);
    gameBigGameFunction(3);
    gameBigGameFunction(4);
    gameGetRecord(gameRecordKey(1, 0, kGameRecCombo, kGameSlotStored, 0))->flags = kScoreImproved;
    comdataResetView(0, 0);
    gGameTimer = 1;
    rideOut();
    EXPECT_EQ(gScreens.back(), 17);
    EXPECT_EQ(gCameras[0].viewType, 4);
    EXPECT_EQ(gGameRunType, 5);
}
// Only a larger run score is a new best: one equal to the stored best is not.
TEST_F(Modes, ARunEqualToTheStoredBestIsNoNewBest)
{
    start(2, 2, 1);
    gameBigGameFunction(3);
    gameBigGameFunction(4);
    gameTick();
    rider(0).runScore = 1000000;  // the stored bests, to the point
    gGameTimer        = 1;
    rideOut();
    EXPECT_EQ(gScreens.back(), 25);
    EXPECT_EQ(gameGetRecord(gameRecordKey(1, 0, kGameRecRun, kGameSlotStored, 0))->flags, 0);
    EXPECT_EQ(gameGetRecord(gameRecordKey(1, 0, kGameRecTotal, kGameSlotStored, 0))->flags, 0);
    gameBigGameFunction(3);
    gameBigGameFunction(4);
    gameTick();
    rider(1).runScore = 1000001;
    gGameTimer        = 1;
    rideOut();
    const ScoreRecord* stored = gameGetRecord(gameRecordKey(1, 0, kGameRecRun, kGameSlotStored, 0));
    EXPECT_EQ(stored->value, 1000001u);
    EXPECT_EQ(stored->flags, kScoreImproved);
}

// Alone, the rider has no one to tie with, whatever the other rider record
// holds: a run of nothing still wins its round, and the game ends untied.
TEST_F(Modes, AloneThereIsNoTie)
{
    TempDir  dir;
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    start(1, 2, 0, 1);
    gameBigGameFunction(3);
    ride(0);
    EXPECT_EQ(gGameRunType, 6);
    EXPECT_EQ(rider(0).roundTally, 1u);
    EXPECT_FALSE(gameTestOption(kGameOptNoWinner));
    EXPECT_FALSE(gameTestOption(kGameOptTie));
}

// The attract demo has no players: it rides at once, with no replays made.
TEST_F(Modes, TheDemoRidesAtOnce)
{
    gPlayerCount     = 0;
    gSelLevelSetting = 2;
    gGameMode        = 7;
    gGameReplays[0] = gGameReplays[1] = kReplayNone;
    gameInit();
    EXPECT_EQ(gGameMode, 0);
    EXPECT_EQ(gGameRunType, 4);
    EXPECT_EQ(gGameReplays[0], kReplayNone);
    gameTick();
    EXPECT_EQ(gGameRunType, 4);
}
// A game's end frees all its replays.
TEST_F(Modes, ShutdownFreesTheReplays)
{
    start(2, 2, 1);
    gameShutdown();
    std::vector<uint8_t> made;
    for (int i = 0; i < kReplayMax; i++) {
        const ReplayParams params{1, 0, 256};
        made.push_back(replayCreate(&params));
    }
    for (uint8_t h : made)
        EXPECT_NE(h, kReplayNone);
    for (uint8_t h : made)
        replayDestroy(h);
}
// A full reset in the single-player game clears the rewards earned.
TEST_F(Modes, TheSinglePlayerRunStartsWithoutRewards)
{
    start(1, 2, 0, 1);
    rider(0).unlockFlags = 5;
    gameBigGameFunction(3);
    EXPECT_EQ(rider(0).unlockFlags, 0u);
    gameShutdown();
    start(2, 2, 1);
    rider(0).unlockFlags = 5;
    gameBigGameFunction(3);
    EXPECT_EQ(rider(0).unlockFlags, 5u);
    gameShutdown();

    // on a career level the goals are reset too: the first set not done
    start(1, 2, 0, 0);
    comdataGetGoalInfo(0, 2)->set = 2;
    gameBigGameFunction(3);
    EXPECT_EQ(comdataGetGoalInfo(0, 2)->set, 0);
}
}  // namespace
