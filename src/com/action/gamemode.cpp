#include "com/action/game.h"

#include "com/action/rider.h"

uint8_t    gGameMode;
uint8_t    gGameSubMode;
uint8_t    gGameOptions;
uint8_t    gGameRunType;
uint8_t    gGamePhase;
uint8_t    gGamePhaseTicks;
int32_t    gGameTimer;
uint8_t    gGameRunCount;
uint8_t    gGameStartPlayer;
QVec3      gGameStartPos;
uint8_t    gGameReplays[2];
uint8_t    gGameReplayAll;
uint8_t    gGameReplayShared;
uint8_t    gGameRoundWinners[16];
char       gGameHorseWord[9];
ComboEntry gGameHorseTricks[3];
uint8_t    gGameHorseCount;
uint16_t   gGameAreaCell[2];
QVec3      gGameWorldMin, gGameWorldMax;
int32_t    gGameRideSeconds = 120;

const uint8_t kGameRoundCounts[kGameModes] = {1, 1, 5, 15, 5, 3, 3, 3, 3, 3, 3, 1};
const uint8_t kModeRecordType[kGameModes]  = {1, 1, 1, 1, 0, 1, 6, 5, 4, 7, 8, 1};
const uint8_t gGameLevelInfoIndex[12]      = {6, 8, 10, 7, 9, 11, 1, 3, 5, 0, 2, 4};
