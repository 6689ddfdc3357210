#pragma once
// The game rules: a game as a sequence of runs in rounds, the run phases and
// the run timer; and the scoring that turns tricks into combos, run scores
// and the live score records.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"
#include "com/action/gamegoal.h"

struct RiderRec;
struct ComboEntry;

constexpr int kGameModes       = 12;
constexpr int kGameRecordSlots = 4;
constexpr int kGameSlotRecords = 24;
constexpr int kGameRecordTypes = 10;

// Live record slots.
enum : uint8_t { kGameSlotStored = 0, kGameSlotGame = 1, kGameSlotRound = 2, kGameSlotRun = 3 };

// Record types.
enum : uint8_t {
    kGameRecTotal  = 0,
    kGameRecRun    = 1,
    kGameRecCombo  = 2,
    kGameRecTrick  = 3,
    kGameRecHeight = 4,
    kGameRecLip    = 5,
    kGameRecGrind  = 6,
    kGameRecJump   = 7,
    kGameRecManual = 8,
    kGameRecSkid   = 9,
};

struct ScoreRecord {
    uint32_t value;
    uint8_t  player;
    uint8_t  flags;  // bit 0 improved since last cleared, bit 1 announced
    uint8_t  spare[2];
};
static_assert(sizeof(ScoreRecord) == 8);
enum : uint8_t { kScoreImproved = 1u << 0, kScoreAnnounced = 1u << 1 };

// mode << 24 | sub-mode << 22 | type << 16 | slot << 12 | index
using RecordKey = uint32_t;
constexpr RecordKey gameRecordKey(uint32_t mode, uint32_t subMode, uint32_t type, uint32_t slot, uint32_t index)
{
    return mode << 24 | (subMode & 3) << 22 | (type & 0x3F) << 16 | (slot & 0xF) << 12 | (index & 0xFFF);
}

extern ScoreRecord gGameRecords[kGameRecordSlots][kGameSlotRecords];
ScoreRecord* gameGetRecord(RecordKey key);  // null for a key that keeps no record

// gGameOptions bits.
enum : uint8_t {
    kGameOptOver     = 1u << 0,
    kGameOptRoundEnd = 1u << 1,
    kGameOptOpener   = 1u << 2,
    kGameOptTie      = 1u << 3,
    kGameOptNoWinner = 1u << 4,
};

// Game state.
extern uint8_t    gGameMode;     // 255 after gameInit until a mode starts
extern uint8_t    gGameSubMode;
extern uint8_t    gGameOptions;
extern uint8_t    gGameRunType;  // run phase 1-6; 255 after gameStartMode
extern uint8_t    gGamePhase;    // in-run phase 0-5
extern uint8_t    gGamePhaseTicks;
extern int32_t    gGameTimer;    // run timer in ticks, counting down
extern uint8_t    gGameRunCount;
extern uint8_t    gGameStartPlayer;
extern QVec3      gGameStartPos;
extern uint8_t    gGameReplays[2];
extern uint8_t    gGameReplayAll;
extern uint8_t    gGameReplayShared;
extern uint8_t    gGameRoundWinners[16];  // 15: the leader
extern char       gGameHorseWord[9];
extern ComboEntry gGameHorseTricks[3];
extern uint8_t    gGameHorseCount;
extern uint16_t   gGameAreaCell[2];  // width (x), depth (z)
extern QVec3      gGameWorldMin, gGameWorldMax;  // the level's bounds, read at game start
extern int32_t    gGameRideSeconds;

extern const uint8_t kGameRoundCounts[kGameModes];
extern const uint8_t kModeRecordType[kGameModes];
extern const uint8_t gGameLevelInfoIndex[12];

// The HUD elements' Set and Get and the sound events the rules send, in one
// place so that a run can be watched.
extern void (*gGameHudSet)(int32_t element, const void* data);
extern void (*gGameHudGet)(int32_t element, void* data);
extern int (*gGameSound)(int event, intptr_t a, int32_t b, int32_t c, int32_t e);
extern void (*gGameOpenScreen)(int32_t screen);

// Scoring.
uint32_t gameRiderBusy(const RiderRec* rider);
void     gameUpdateCombo(int32_t player);
void     comboTrickStep(int32_t player, RiderRec* rider, RiderRec* combo);
uint32_t gameScoreCombo(RiderRec* combo);
void     gameEndCombo(int32_t player, int32_t banked);
void     gameSubmitScore(int32_t player, uint32_t type, uint32_t value, uint32_t message, int32_t once);
void     gameScoreJump(int32_t player, int32_t landed);
// The area cell 0-15 of a point of the level.
int32_t  gameAreaOf(const QVec3* position);

// Game modes and run phases.
void        gameInit();
void        gameShutdown();
uint8_t     gameStartMode(uint8_t mode);
uint8_t     gameBigGameFunction(uint8_t phase);
void        gameTick();
void        gameLeaveRun();
void        gameResetRider(int32_t player, int32_t full);
uint8_t     endScreen(int32_t screen);
void        countdownSound(int32_t ticks);
void        gameNop();
uint8_t     gameGetMode();
uint8_t     gameGetSubMode();
uint8_t     gameGetRunType();
uint8_t     gameGetRunCount();
uint8_t     gameGetStartPlayer();
uint8_t     gameSetSubMode(uint8_t subMode);
uint32_t    gameGetRoundCount();
uint8_t     gameGetRoundState(uint32_t round, uint32_t selector);
uint32_t    gameTestOption(uint8_t mask);
void        gameSetOption(uint8_t mask, int32_t on);
const char* gameSetHorseWord(const char* word);
const char* gameGetNameTable();
uint8_t     gameGetModeByte();
