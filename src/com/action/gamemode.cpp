// The game rules: a game as runs in rounds, each run through its phases from
// set-up to run over, the per-tick rules and the run timer.
#include <cstring>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "com/action/action.h"
#include "com/action/camera.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/phys.h"
#include "com/action/replay.h"
#include "com/action/rider.h"
#include "com/action/prop.h"
#include "com/action/ridermode.h"
#include "com/action/savefile.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/lmifqroller.h"

// Drives a game through the run types in gGameRunType: 1 opening screen, 3 set-up, 4 riding, 5 run
// over, 6 game over. gameBigGameFunction switches between them, and gameTick applies the rules in
// type 4 alone, stepping gGamePhase until the run ends. runOver then scores the run, closes the
// round after its last player and leads on to the next set-up, a screen or gameOver. These globals
// are the shared state; record() builds its keys from the mode and sub-mode here, so both must be
// set before records are touched.
uint8_t    gGameMode;
uint8_t    gGameSubMode;
uint8_t    gGameOptions;
uint8_t    gGameRunType;
uint8_t    gGamePhase;
uint8_t    gGamePhaseTicks;
// In ticks, 30 to the second.
int32_t    gGameTimer;
// Counts from 0 and indexes both gGameRoundWinners and the judges' runs. A round that has to be
// repeated leaves it unchanged.
uint8_t    gGameRunCount;
uint8_t    gGameStartPlayer;
QVec3      gGameStartPos;
// Replay handles. With two players gGameReplayAll is a third buffer that trades places with a
// player's own; with one player it is the same handle as gGameReplays[0].
uint8_t    gGameReplays[2];
uint8_t    gGameReplayAll;
uint8_t    gGameReplayShared;
// Entries 0-14 hold the winner of each round; entry 15 holds the leader of the whole game.
uint8_t    gGameRoundWinners[16];
char       gGameHorseWord[9];
ComboEntry gGameHorseTricks[3];
uint8_t    gGameHorseCount;
uint16_t   gGameAreaCell[2];
QVec3      gGameWorldMin, gGameWorldMax;
int32_t    gGameRideSeconds = 120;
void (*gGameOpenScreen)(int32_t) = ovlSetScreen;

// Rounds by mode. gameGetRoundCount overrides the entry of mode 0 on levels 6-11.
const uint8_t kGameRoundCounts[kGameModes] = {1, 1, 5, 15, 5, 3, 3, 3, 3, 3, 3, 1};
// The record type that decides each mode, as looked up by mainRecord.
const uint8_t kModeRecordType[kGameModes]  = {1, 1, 1, 1, 0, 1, 6, 5, 4, 7, 8, 1};
const uint8_t gGameLevelInfoIndex[12]      = {6, 8, 10, 7, 9, 11, 1, 3, 5, 0, 2, 4};

namespace {
const char kDefaultWord[] = "VSL";

// Tries at a random start of mode 4 before the start marker is used: a
// level with no tagged faces would otherwise never start.
constexpr int kRandomStartTries = 64;

constexpr int32_t kHudScore = 1, kHudTimer = 2, kHudCaption = 7, kHudValue = 8, kHudHint = 10, kHudGoal = 11,
                  kHudStatus = 12;

bool gCreated;  // the replays below are this game's own

// Held to 1 or 2 whatever gPlayerCount says, because the per-player arrays have two entries and
// the result is used as a divisor.
int32_t players() { return gPlayerCount >= 2 ? 2 : 1; }
int32_t current() { return gCurrentPlayer & 1; }
// Players take turns, except in mode 11, where both ride at once.
bool    active(int32_t p) { return p == current() || gGameMode == 11; }
bool    freeRide() { return gGameMode == 0 && gGameSubMode == 2; }
bool    careerLevel() { return gSelLevelSetting >= 0 && gSelLevelSetting <= 5; }
void    sound(int event, int32_t a, int32_t b = 0) { gGameSound(event, a, b, 0, 0); }

// The result may be null for a combination that has no record, so callers test it; mainRecord is
// for the record a mode cannot do without.
ScoreRecord* record(uint32_t type, uint32_t slot, uint32_t index = 0)
{
    return gameGetRecord(gameRecordKey(gGameMode, gGameSubMode, type, slot, index));
}

ScoreRecord* mainRecord(uint32_t slot)
{
    // gameInit leaves the mode at 255 until a game starts, hence the range check before the table
    // is read.
    ScoreRecord* r = record(kModeRecordType[gGameMode < kGameModes ? gGameMode : 0], slot);
    if (!r)
        QGE_FAIL("");
    return r;
}

// A record takes a value when it is larger.
void offer(ScoreRecord* r, uint32_t value, int32_t player)
{
    // An equal value does not replace the holder, so the first to reach a score keeps the record.
    // bestRound and gameOver therefore look for ties themselves.
    if (r && value > r->value) {
        r->value  = value;
        r->player = uint8_t(player);
        r->flags |= kScoreImproved;
    }
}

// setUp clears the flags of the stored slot before each run, so a set flag means that this run
// beat a stored score.
bool storedImproved()
{
    for (uint32_t type = 0; type < kGameRecordTypes; type++)
        if (const ScoreRecord* r = record(type, kGameSlotStored); r && (r->flags & kScoreImproved))
            return true;
    return false;
}

void clearMessage(int32_t element)
{
    // A first byte of 255 stands for no message; gameTick sends the same value when there is no
    // caption.
    uint8_t data[8] = {255};
    gGameHudSet(element, data);
}

void screenOn(int32_t player, int32_t screen)
{
    cameraSelectPlayer(player);
    comdataResetView(player, 4);
    gGameOpenScreen(screen);
}

void drawGoalMarkers() { gameDrawGoalMarkers(); }

uint8_t createReplay(uint8_t flags, uint8_t rider, uint32_t capacity)
{
    const ReplayParams params{flags, rider, capacity};
    const uint8_t      h = replayCreate(&params);
    if (h == kReplayNone)
        QGE_FAIL("Failed to create replay (probably out of RAM).");
    return h;
}

// Picks a random point of the world's ground plan and starts at the centre of the respawn face
// found for it. setUp calls this for the opener alone, so every player of a round gets the same
// start.
void randomStart()
{
    const float dx = float(physTrunc(gGameWorldMax.x - gGameWorldMin.x));
    const float dz = float(physTrunc(gGameWorldMax.z - gGameWorldMin.z));
    for (int i = 0; i < kRandomStartTries; i++) {
        QVec3 p{0.0f, 0.0f, 0.0f};
        // The draw is a fraction in 256ths of the world's width: 128 with a width of 1000 gives
        // 500. The largest, 255, stays just short of the far edge.
        p.x = gGameWorldMin.x + float(int16_t((int32_t(qmathRandom() & 0xFF) * int32_t(dx)) >> 8));
        p.z = gGameWorldMin.z + float(int16_t((int32_t(qmathRandom() & 0xFF) * int32_t(dz)) >> 8));
        if (const QBspFace* f = physFindRespawnFace(&p, 3)) {
            gGameStartPos = {(f->vertex[0][0] + f->vertex[1][0] + f->vertex[2][0]) / 3.0f,
                             (f->vertex[0][1] + f->vertex[1][1] + f->vertex[2][1]) / 3.0f,
                             (f->vertex[0][2] + f->vertex[1][2] + f->vertex[2][2]) / 3.0f};
            return;
        }
    }
    QAngle angles[3];
    qrollerGetPlayerStartPos(0, &gGameStartPos, angles);
    gQdebugPrint("GAME: no respawn face for a random start after %d tries; starting at player start 0\n",
                 kRandomStartTries);
}

// Ride lengths in ticks: the default gGameRideSeconds of 120 makes 3600, while 900 is half a
// minute and the 450 of mode 4 a quarter.
void runTimer()
{
    int32_t t;
    switch (gGameMode) {
    case 0: t = gGameRideSeconds * 30; break;
    case 1:
    case 11: {
        const int32_t bySub[4] = {900, 1800, gGameRideSeconds * 30, 9000};
        t                      = bySub[gGameSubMode & 3];
        break;
    }
    case 4: t = 450; break;
    default: t = 900; break;
    }
    gGameTimer = t;
}

// Prepares a run for the current player. When that player opens the round, the round's own records
// and options are cleared as well. It may go straight on to the run through
// gameBigGameFunction(4), so that call has to stay last: it changes the run type and timer set
// here.
void setUp()
{
    gGameRunType = 3;
    gGamePhase   = 0;
    gGameTimer   = 0;
    gGameOpenScreen(0);
    for (uint32_t type = 0; type < kGameRecordTypes; type++) {
        // The run slot starts from nothing, while the stored slot keeps its value and loses just
        // the improved flag.
        if (ScoreRecord* r = record(type, kGameSlotRun))
            r->value = r->flags = 0;
        if (ScoreRecord* r = record(type, kGameSlotStored))
            r->flags = 0;
    }
    if (gCurrentPlayer == gGameStartPlayer) {
        gGameOptions |= kGameOptOpener;
        for (uint32_t type = 0; type < kGameRecordTypes; type++) {
            if (ScoreRecord* r = record(type, kGameSlotRound))
                r->value = 0;
            // Clearing the flags of every slot once a round lets runOver tell whether the game's
            // best was beaten in this round.
            for (uint32_t slot = 0; slot < kGameRecordSlots; slot++)
                if (ScoreRecord* r = record(type, slot))
                    r->flags = 0;
        }
        // This has to come before the riders are reset below, because gameResetRider reads
        // gGameStartPos in mode 4.
        if (gGameMode == 4)
            randomStart();
        gGameOptions &= uint8_t(~(kGameOptRoundEnd | kGameOptNoWinner));
        gGameHorseCount = 0;
    } else {
        gGameOptions &= uint8_t(~kGameOptOpener);
    }
    for (int32_t p = 0; p < players(); p++) {
        if (!active(p)) {
            riderReset(p, 0);
            continue;
        }
        RiderRec* r = &gPlayerRecsGroup[p];
        gameResetRider(p, 1);
        gameNop();
        r->config     = vslSaveProfiles[p].config;
        r->runScore   = 0;
        r->comboState = r->comboCount = 0;
        std::memset(r->trickRepeats, 0, sizeof r->trickRepeats);
        uint8_t score[8] = {0, 0, 0, 0, 1};
        gGameHudSet(kHudScore, score);
        std::memset(r->areaStats, 0, sizeof r->areaStats);
        std::memset(&r->runStats, 0, sizeof r->runStats);
        r->hudValue = 255;
        gGameHudSet(kHudValue, &r->hudValue);
        // All 22 hints, bits 0-21, become pending again at each set-up while the profile's hints
        // are on.
        if (gGameMode == 0 && (vslSaveProfiles[p].flags & 2))
            r->hintMask = 0x3FFFFF;
    }
    cameraSelectPlayer(current());
    comdataResetView(current(), 3);
    for (int32_t e : {kHudHint, kHudGoal, kHudCaption, kHudStatus})
        clearMessage(e);
    gGameTimer = 300;
    // Career levels show a screen first, the other rides of mode 0 and mode 11 start at once, and
    // the remaining modes wait on screen 24.
    if (gGameMode == 0 && gGameSubMode == 0 && careerLevel()) {
        gGameOpenScreen(13);
    } else if (gGameMode == 0 || gGameMode == 11) {
        gameBigGameFunction(4);
    } else {
        gGameOpenScreen(24);
        sound(1001, 0);
    }
}

// Starts recording and hands the view to each active rider.
void runStart()
{
    for (int32_t p = 0; p < players(); p++) {
        if (!active(p))
            continue;
        RiderRec* r   = &gPlayerRecsGroup[p];
        r->comboState = r->comboCount = 0;
        replaySetRider(gGameReplays[p], uint8_t(p));
        replaySetMode(gGameReplays[p], kReplayRecording);
        mainRecord(kGameSlotRun);
        cameraSelectPlayer(p);
        comdataResetView(p, 0);
    }
    // gameBigGameFunction has just zeroed the timer, so the ride length is set here, at the start
    // of the run itself.
    runTimer();
    if (gGameMode == 0)
        sound(1001, 1);
}

void roundWinner(int32_t winner)
{
    // Entry 15 is kept for the game's leader, so a round may use 0-14.
    if (gGameRunCount >= 15)
        QGE_FAIL("round number out of range");
    gGameRoundWinners[gGameRunCount] = uint8_t(winner);
}

// Closes a round of mode 3. A run without score costs a letter, counted in roundTally, and a
// player whose tally reaches the length of the word is out: with three letters, on the third miss.
void letterRound()
{
    const uint32_t letters = uint32_t(std::strlen(gGameHorseWord));
    uint32_t       fewest  = letters;
    int32_t        out     = 0;
    // Assumed until somebody misses. If everyone landed the trick the flag stays set, and
    // gameBigGameFunction then keeps both the round number and the starting player.
    gGameOptions |= kGameOptNoWinner;
    for (int32_t p = 0; p < players(); p++) {
        RiderRec* r = &gPlayerRecsGroup[p];
        if (r->runScore == 0) {
            r->roundTally++;
            gGameOptions &= uint8_t(~kGameOptNoWinner);
            if (r->roundTally >= letters)
                out++;
        } else if (r->roundTally < fewest) {
            // The leader is the player with the fewest letters among those who scored in this
            // round; on equal tallies the lower player number stands.
            fewest                = r->roundTally;
            gGameRoundWinners[15] = uint8_t(p);
        }
    }
    gameSetOption(kGameOptOver, out == players() - 1);
}

// Closes a round in the modes other than 3: the holder of the round's best run wins it, unless
// another player has the same score.
void bestRound()
{
    const ScoreRecord* best   = record(kGameRecRun, kGameSlotRound);
    const int32_t      winner = best ? best->player & 1 : 0;
    const uint32_t     value  = best ? best->value : 0;
    bool               tie    = false;
    // The record names a single holder, so a tie shows only by comparing the other player's run
    // score with it.
    for (int32_t p = 0; p < players(); p++)
        tie |= p != winner && gPlayerRecsGroup[p].runScore == value;
    gameSetOption(kGameOptNoWinner, tie);
    if (!tie) {
        gPlayerRecsGroup[winner].roundTally++;
        roundWinner(winner);
    }
    if (gGameMode == 2) {
        // A tied round of mode 2 is ridden again: leaving here skips the test for the last round,
        // and the no-winner option keeps the round number.
        if (tie)
            return;
        uint8_t leader = 0;
        // Starting below zero makes player 0 the leader even without a win; a second player on the
        // same count then sets the tie option.
        int64_t most   = -1;
        gGameOptions &= uint8_t(~kGameOptTie);
        for (int32_t p = 0; p < players(); p++) {
            const uint32_t wins = gPlayerRecsGroup[p].roundTally;
            if (int64_t(wins) > most) {
                most   = wins;
                leader = uint8_t(p);
                gGameOptions &= uint8_t(~kGameOptTie);
            } else if (int64_t(wins) == most) {
                gGameOptions |= kGameOptTie;
            }
        }
        gGameRoundWinners[15] = leader;
    }
    const uint32_t rounds = gameGetRoundCount();
    // The round number counts from 0, so a game of five rounds is over at 4.
    if (rounds != 0 && gGameRunCount == rounds - 1)
        gGameOptions |= kGameOptOver;
}

// Scores a finished run in a fixed order: replays stop, records are offered, totals updated, the
// round closed after its last player, and then the next step is chosen. Riders are reset only once
// their scores have been used.
void runOver()
{
    for (int32_t p = 0; p < players(); p++)
        if (active(p))
            replaySetMode(gGameReplays[p], kReplayOff);
    // Taken before any swap of handles below, so it names the run just ridden even when that
    // replay becomes the game's best.
    gGameReplayShared = gGameReplays[current()];

    if (gGameMode == 3 && (gGameOptions & kGameOptOpener)) {
        if (gPlayerRecsGroup[current()].runScore == 0) {
            // the setter landed nothing: the next player sets, the round stays
            gGameStartPlayer = uint8_t((gGameStartPlayer + 1) % players());
            gGameOptions |= kGameOptNoWinner | kGameOptRoundEnd;
            gameBigGameFunction(3);
            return;
        }
        // The setter is noted as the round's winner; gameBigGameFunction passes the start to the
        // player after him once somebody has missed.
        roundWinner(current());
    }
    if (!freeRide())
        for (int32_t p = 0; p < players(); p++) {
            if (!active(p))
                continue;
            // One score is offered to every slot up to the round's, each of which keeps its own
            // best.
            for (uint32_t slot = 0; slot <= kGameSlotRound; slot++)
                offer(record(kGameRecRun, slot), gPlayerRecsGroup[p].runScore, p);
            gameJudgeRun(p);
        }
    if (gGameMode != 2 && gGameMode != 3)
        for (int32_t p = 0; p < players(); p++) {
            if (!active(p))
                continue;
            RiderRec* r = &gPlayerRecsGroup[p];
            // The total is the run itself in mode 0, the best run in modes 5-10 and the sum of the
            // runs in the other modes handled here.
            if (gGameMode == 0)
                r->gameTotal = r->runScore;
            else if (gGameMode >= 5 && gGameMode <= 10)
                r->gameTotal = r->gameTotal > r->runScore ? r->gameTotal : r->runScore;
            else
                r->gameTotal += r->runScore;
            if (!freeRide())
                for (uint32_t slot = 0; slot <= kGameSlotRound; slot++)
                    offer(record(kGameRecTotal, slot), r->gameTotal, p);
        }
    // True after the last player of the round. With one player the remainder is 0, so every run
    // closes a round.
    if ((gCurrentPlayer + 1) % players() == gGameStartPlayer) {
        gGameOptions |= kGameOptRoundEnd;
        if (gGameMode == 3)
            letterRound();
        else
            bestRound();
        if (gGameMode != 0) {
            const ScoreRecord* best = mainRecord(kGameSlotGame);
            // The record run's replay becomes the game's best by swapping handles, not copying.
            // The buffer it replaces goes to that player for the next recording, so no two owners
            // share one. With a single player both handles are equal and the swap changes nothing.
            if (best->flags & kScoreImproved) {
                uint8_t& mine   = gGameReplays[best->player & 1];
                const uint8_t h = mine;
                mine            = gGameReplayAll;
                gGameReplayAll  = h;
            }
        }
    }
    for (int32_t p = 0; p < players(); p++)
        riderReset(p, 0);
    const bool over = gGameOptions & kGameOptOver;
    // A finished game skips this screen here, because gameOver makes the same test after updating
    // the unlocks.
    if (!over && storedImproved()) {
        endScreen(17);
        return;
    }
    if (gGameMode >= 5 && gGameMode <= 10) {
        gameBigGameFunction(over ? 6 : 3);
    } else if (gGameMode == 3) {
        // With no winner, or with players still to ride, mode 3 goes directly to the next set-up;
        // screen 25 appears only after a round that cost somebody a letter.
        if ((gGameOptions & kGameOptNoWinner) || !(gGameOptions & kGameOptRoundEnd))
            gameBigGameFunction(3);
        else
            screenOn(current(), 25);
    } else if (gGameMode == 0) {
        if (over)
            gameBigGameFunction(6);
        else
            endScreen(8);
    } else {
        screenOn(current(), 25);
    }
}

// Settles the tie option and the unlocks, then chooses one closing screen. The branches that
// return early open theirs without writing the save.
void gameOver()
{
    gGameTimer = 0;
    gGamePhase = 0;
    // Mode 2 is decided by rounds won, and bestRound has already set its tie option; the other
    // modes compare game totals.
    if (gGameMode != 2) {
        const ScoreRecord* best = mainRecord(kGameSlotGame);
        bool               tie  = false;
        for (int32_t p = 0; p < players(); p++)
            tie |= p != best->player && gPlayerRecsGroup[p].gameTotal == best->value;
        gameSetOption(kGameOptTie, tie);
    }
    gameUpdateUnlocks(current());
    if (storedImproved()) {
        endScreen(17);
        return;
    }
    if (gGameMode == 0 && gGameSubMode == 0) {
        if (!careerLevel()) {
            gGameOpenScreen(8);
            return;
        }
        if (gameHasPendingUnlock(current())) {
            gGameOpenScreen(16);
            return;
        }
    }
    saveFileWrite();
    gGameOpenScreen(10);
    // Marks the save for the overlay, after the write and the opening of screen 10.
    gOvlSaving = 1;
}

void endRun()
{
    // gameBigGameFunction sets the phase back to 0 right after this and moves the run type off 4,
    // which stops the per-tick rules.
    gGamePhase = 3;
    gameBigGameFunction(5);
    sound(1001, 4);
}

// The run timer counts down before the last trick (unless it is held or a
// replay is viewed) and the HUD shows it; whether the rider is tricking.
bool timerTick(bool counts, uint8_t c)
{
    // The test for 0 keeps the timer from going negative, and from phase 2 on it stands still
    // while the last trick is finished.
    if (counts && gGamePhase < 2 && !cameraPlaybackActive() && gGameTimer != 0)
        countdownSound(--gGameTimer);
    uint32_t timer = uint32_t(gGameTimer);
    gGameHudSet(kHudTimer, &timer);
    return c == 1 || c == 2;
}

// Phases of a mode 0 run: 0 waits for the first trick or the end of time, 1 rides until the timer
// is out, 2 lets the last trick finish. A phase set in one tick is acted on in the next.
void tickCareer(const RiderRec* r, uint8_t c)
{
    const bool tricking = timerTick(gGameSubMode != 2, c);
    switch (gGamePhase) {
    case 0:
        if (gGameTimer == 0 || tricking)
            gGamePhase = 1;
        break;
    case 1:
        if (gGameTimer != 0)
            break;
        // Time running out in mid-trick does not cut the trick off: the run goes on in phase 2
        // until the combo state is back to 0. A rider on the ground who is not tricking has any
        // open combo ended first, then the run.
        if (tricking || r->physState == kPhysAir) {
            gGamePhase = 2;
        } else {
            if (c != 0)
                gameEndCombo(current(), 1);
            endRun();
        }
        break;
    case 2:
        if (c == 0)
            endRun();
        break;
    case 3: endRun(); break;
    default: break;
    }
}

// Phases of a run in the other modes: 0 and 1 as in tickCareer, 2 follows the last trick, 3 waits
// for a combo in state 3 to end, 4 is a short pause and 5 ends the run.
void tickVersus(uint8_t c)
{
    const bool tricking = timerTick(true, c);
    switch (gGamePhase) {
    case 0:
        if (gGameTimer == 0 || tricking)
            gGamePhase = 1;
        break;
    case 1:
        if (gGameTimer != 0) {
            // Modes 2-5 allow a single spell of tricking: phase 1 is entered by starting to trick,
            // and as soon as the rider stops, the run moves on with time still left. If time ran
            // out before any trick, the timer is 0 and the branch below decides.
            if (gGameMode >= 2 && gGameMode <= 5 && !tricking)
                gGamePhase = 2;
        } else if (tricking) {
            gGamePhase = 2;
        } else {
            if (c != 0)
                gameEndCombo(current(), 1);
            gGamePhase = 5;
        }
        break;
    case 2:
        if (c == 0) {
            // A combo that goes straight to 0 gets a pause of 60 ticks, two seconds, before the
            // run is over; one that passes through state 3 skips the pause.
            gGamePhase      = 4;
            gGamePhaseTicks = 0;
        } else if (c == 3) {
            gGamePhase = 3;
        }
        break;
    case 3:
        if (c == 0)
            gGamePhase = 5;
        break;
    case 4:
        if (++gGamePhaseTicks >= 60)
            gGamePhase = 5;
        break;
    case 5: gameBigGameFunction(5); break;
    default: break;
    }
}
}  // namespace

// Creates the replays, loads the stored scores and measures the world. It needs the player count
// and the profiles to be set already.
void gameInit()
{
    // Without players the level simply runs: mode 0 and run type 4 from the start, no replays, and
    // gCreated left false so that gameShutdown has nothing to destroy.
    if (gPlayerCount <= 0) {
        gGameMode    = 0;
        gGameRunType = 4;
    } else {
        const int32_t n = players();
        for (int32_t p = 0; p < n; p++) {
            // Two players split the 4096 of capacity that a single player has alone.
            gGameReplays[p] = createReplay(n == 2 ? 7 : 1, uint8_t(p), uint32_t(4096 / n));
            const uint8_t rider = vslSaveProfiles[p].rider;
            if (rider < kComdataRiders)
                vslSaveOptions.riders[rider].flags &= ~(7u << 6);
        }
        gGameReplayAll    = n == 1 ? gGameReplays[0] : createReplay(7, 0, 4096 / 2);
        gGameReplayShared = gGameReplays[0];
        gCreated          = true;
        gameSetHorseWord(kDefaultWord);
        // No mode yet: 255 is beyond kGameModes, so gameTick applies no rules before
        // gameStartMode.
        gGameMode = 255;
    }
    gGameSubMode = 0;
    for (uint32_t mode = 0; mode < kGameModes; mode++)
        for (uint32_t sub = 0; sub < 4; sub++)
            for (uint32_t type = 0; type < kGameRecordTypes; type++)
                for (uint32_t index = 0; index < 3; index++) {
                    const RecordKey key = gameRecordKey(mode, sub, type, kGameSlotStored, index);
                    ScoreRecord*    r   = gameGetRecord(key);
                    if (!r)
                        continue;
                    const HighScoreEntry* e = comdataGetLevelRecord(key);
                    if (!e)
                        QGE_FAIL("no stored high score entry found");
                    r->value = e->value;
                    r->flags = 0;
                }
    const QrollerBounds* b = qrollerGetWorldBounds();
    gGameWorldMin          = b->min;
    gGameWorldMax          = b->max;
    // a world narrower than 4 would give an empty cell
    const int32_t width = (physTrunc(b->max.x - b->min.x) + 3) / 4, depth = (physTrunc(b->max.z - b->min.z) + 3) / 4;
    gGameAreaCell[0]    = uint16_t(width >= 1 ? width : 1);
    gGameAreaCell[1]    = uint16_t(depth >= 1 ? depth : 1);
    qrollerAddDrawCallback(drawGoalMarkers);
}

void gameShutdown()
{
    if (!gCreated)
        return;
    gCreated = false;
    // Relies on the player count being the same as in gameInit, so that each replay created there
    // is destroyed here.
    for (int32_t p = 0; p < players(); p++) {
        replayDestroy(gGameReplays[p]);
        gGameReplays[p] = kReplayNone;
    }
    // With one player this handle is the one destroyed in the loop, and destroying it again would
    // be a double release.
    if (players() == 2)
        replayDestroy(gGameReplayAll);
    gGameReplayAll = gGameReplayShared = kReplayNone;
}

// Begins a new game in the given mode, using the sub-mode set beforehand. The mode is stored first
// because the record keys below are built from it.
uint8_t gameStartMode(uint8_t mode)
{
    gGameOptions     = 0;
    gGameMode        = mode;
    gGameRunCount    = 0;
    // Neither 5 nor any other run type, so the calls that follow are not taken for the step after
    // a finished run.
    gGameRunType     = 255;
    gGameStartPlayer = 0;
    gCurrentPlayer   = gGameStartPlayer;
    for (RiderRec& r : gPlayerRecsGroup)
        r.gameTotal = r.roundTally = 0;
    for (uint32_t type = 0; type < kGameRecordTypes; type++)
        for (uint32_t index = 0; index < 3; index++)
            if (ScoreRecord* r = record(type, kGameSlotGame, index))
                r->value = r->flags = 0;
    for (uint32_t slot = 0; slot < kGameRecordSlots; slot++)
        for (uint32_t index = 0; index < 3; index++)
            if (ScoreRecord* r = record(kGameRecTotal, slot, index))
                r->flags = 0;
    gameSetOption(kGameOptTie, mode != 0);
    gameBigGameFunction(1);
    return gGameMode;
}

// Changes the run type and runs its entry code. The result can differ from the phase asked for,
// since setUp may start the run itself and runOver may go on to the next set-up or to game over.
uint8_t gameBigGameFunction(uint8_t phase)
{
    // Going from run over to set-up also passes the turn. In mode 4 with two players, player 1
    // follows player 0 within round 0; after player 1 the round-end option brings back player 0
    // and the round number becomes 1.
    if (gGameRunType == 5 && phase == 3 && gGameMode != 11) {
        gCurrentPlayer = (gCurrentPlayer + 1) % players();
        if (gGameOptions & kGameOptRoundEnd) {
            if (gGameMode == 3 && !(gGameOptions & kGameOptNoWinner))
                gGameStartPlayer = uint8_t((gGameRoundWinners[gGameRunCount & 15] + 1) % players());
            gCurrentPlayer = gGameStartPlayer;
            // Modes 5-10 count a tied round as played; in the others a round without a winner
            // keeps its number and is ridden again.
            if ((gGameMode >= 5 && gGameMode <= 10) || !(gGameOptions & kGameOptNoWinner))
                gGameRunCount++;
        }
        setUp();
        return gGameRunType;
    }
    // These are set before the switch because the entry code may call this function again and must
    // have the last word on them.
    gGameRunType = phase;
    gGamePhase   = 0;
    gGameTimer   = 0;
    switch (phase) {
    case 1:
        if (gGameMode == 0) {
            comdataResetView(current(), 4);
            gGameOpenScreen(12);
            sound(1001, 4);
        } else {
            gGameOpenScreen(12);
        }
        break;
    case 3: setUp(); break;
    case 4: runStart(); break;
    case 5: runOver(); break;
    case 6: gameOver(); break;
    default: break;
    }
    return gGameRunType;
}

// The combo is updated first, so the hints, goals and run rules of this tick all see its new
// state. The HUD is refreshed in every run type, the rules run in type 4 alone.
void gameTick()
{
    if (gSelLevelSetting >= 0 && gSelLevelSetting < 12)
        lmifqresLoadLevelInfo(gGameLevelInfoIndex[gSelLevelSetting]);
    const int32_t p = current();
    RiderRec*     r = &gPlayerRecsGroup[p];
    gameUpdateCombo(p);
    if (gGameMode == 0)
        gameUpdateHints(p);
    gameUpdateGoals(p);
    gGameHudSet(kHudValue, &r->hudValue);
    uint8_t caption = riderGetStateLevel(r, 0) == kRiderModeBail ? r->bailReason : 255;
    gGameHudSet(kHudCaption, &caption);
    if (gGameRunType != 4)
        return;
    if (gGameMode == 0)
        tickCareer(r, r->comboState);
    else if (gGameMode < kGameModes)
        tickVersus(r->comboState);
}

void countdownSound(int32_t t)
{
    // Sounds at 150, 120, 90, 60, 30 and 0 ticks. The product is a fixed-point division by 30: 150
    // * 137 >> 12 is 5 and 30 * 137 >> 12 is 1, so the sound gets the seconds left.
    if (t <= 150 && t % 30 == 0)
        sound(5000, ((t * 137) >> 12) & 15);
}

// Ends a run on request. An open combo is ended before runOver reads the scores; states 1 and 2
// are ended with 0 here, where the run timer ends them with 1.
void gameLeaveRun()
{
    if (gGameRunType == 5 || gGameRunType == 6) {
        cameraSelectPlayer(current());
        comdataResetView(current(), 0);
    } else if (gGameRunType != 4) {
        gGameOpenScreen(0);
        return;
    }
    const uint8_t c = gPlayerRecsGroup[current()].comboState;
    if (c == 1 || c == 2)
        gameEndCombo(current(), 0);
    else if (c == 3)
        gameEndCombo(current(), 1);
    gameBigGameFunction(5);
    sound(1001, 4);
    sound(1000, 2);
}

// Puts a rider at the start. riderReset comes first because the position and orientation written
// below replace those it leaves behind.
void gameResetRider(int32_t player, int32_t full)
{
    riderReset(player, full);
    propsReset();
    RiderRec* r = &gPlayerRecsGroup[player & 1];
    QVec3     start;
    QAngle    angles[3] = {0, 0, 0};
    if (gGameMode == 4) {
        // 50 above the chosen face, as y grows downward.
        start = {gGameStartPos.x, gGameStartPos.y - 50.0f, gGameStartPos.z};
    } else {
        if (full && gGameMode == 0) {
            if (gGameSubMode == 0 && careerLevel())
                gameResetGoals(player);
            r->unlockFlags = 0;
        }
        qrollerGetPlayerStartPos(0, &start, angles);
    }
    r->position = start;
    QMatrix m;
    // Turns the y axis of the identity over before the start angles are applied, so the rider is
    // upright with y growing downward.
    qmatrixIdentity(&m);
    for (int i = 0; i < 3; i++)
        m.m[1][i] = -m.m[1][i];
    qmatrixRotateEuler(&r->orientation, &m, angles);
    // the reset respawned the rider at player start 0: the ground under the
    // random start takes him instead, and he stands at the start itself
    if (gGameMode == 4) {
        physRespawn(r);
        const QVec3 by = physSub(start, r->position);
        r->position    = start;
        // The hips move by the same offset as the position, otherwise the body would stay behind
        // where physRespawn put it.
        r->hipCentre   = physAdd(r->hipCentre, by);
    }
    if (full)
        riderUpdateAll();
    physUpdateRiders();
}

uint8_t endScreen(int32_t screen)
{
    screenOn(0, screen);
    return gGameRunType;
}

void gameNop() {}

uint8_t gameGetMode() { return gGameMode; }
uint8_t gameGetSubMode() { return gGameSubMode; }
uint8_t gameGetRunType() { return gGameRunType; }
uint8_t gameGetRunCount() { return gGameRunCount; }
uint8_t gameGetStartPlayer() { return gGameStartPlayer; }

// Takes effect in the record keys at once, so it belongs before gameStartMode, which clears the
// records of the current sub-mode.
uint8_t gameSetSubMode(uint8_t subMode)
{
    gGameSubMode = subMode;
    return gGameSubMode;
}

uint32_t gameGetRoundCount()
{
    // The two judged runs; gameJudgeRun fails on a run number above 1.
    if (gGameMode == 0 && gGameSubMode == 0 && gSelLevelSetting >= 6 && gSelLevelSetting <= 11)
        return 2;
    return gGameMode < kGameModes ? kGameRoundCounts[gGameMode] : 0;
}

uint8_t gameGetRoundState(uint32_t round, uint32_t selector)
{
    // Selectors 0 and 1 ask for the game's leader and ignore the round.
    if (selector <= 1)
        return gGameRoundWinners[15];
    if (round >= 15)
        QGE_FAIL("round number out of range");
    return gGameRoundWinners[round];
}

uint32_t gameTestOption(uint8_t mask) { return (gGameOptions & mask) != 0; }

void gameSetOption(uint8_t mask, int32_t on)
{
    if (on)
        gGameOptions |= mask;
    else
        gGameOptions &= uint8_t(~mask);
}

const char* gameSetHorseWord(const char* word)
{
    // Eight letters and the terminator fill the nine bytes. The length also sets how many misses
    // put a player out in letterRound.
    if (std::strlen(word) > 8)
        QGE_FAIL("horse word too long");
    std::memcpy(gGameHorseWord, word, std::strlen(word) + 1);
    return gGameHorseWord;
}

const char* gameGetNameTable() { return gGameHorseWord; }

// The replay to show: the player's own in mode 0, the game's best once the game is over, otherwise
// the run ridden last.
uint8_t gameGetModeByte()
{
    if (gGameMode == 0)
        return gGameReplays[0];
    return gGameRunType == 6 ? gGameReplayAll : gGameReplayShared;
}
