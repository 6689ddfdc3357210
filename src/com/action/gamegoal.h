#pragma once
// Career goals on the six career levels, their markers in the world and the
// riding hints; judged runs on the competition levels with the standings;
// the rewards a game earns.
#include <cstdint>

struct GoalInfo;
struct LmifPoint3D;
struct PropRecord;
struct QBspEdge;
struct QBspFace;
struct QBspProp;
struct RiderRec;

constexpr int kGameCareerLevels  = 6;
constexpr int kGameGoalSets      = 3;
constexpr int kGameSetGoals      = 4;
constexpr int kGameGoalConds     = 4;
constexpr int kGameGoalBytes     = 84;
constexpr int kGameCondBytes     = 20;
constexpr int kGameGoalTableSize = kGameCareerLevels * kGameGoalSets * kGameSetGoals * kGameGoalBytes;

// The goal table: goal (level l, set s, goal g) at 1008 l + 336 s + 84 g, a
// count of conditions 1-4, three props collected with the goal, then the four
// 20-byte conditions (type, a, b, c, the area xmin, zmin, xmax, zmax, four
// props).
extern const uint8_t gGameGoals[kGameGoalTableSize];

// One condition as the table holds it.
struct GameCondition {
    uint16_t type, a, b, c;
    int16_t  xmin, zmin, xmax, zmax;
    uint8_t  props[4];  // 255 none
};
static_assert(sizeof(GameCondition) == kGameCondBytes);
GameCondition gameCondition(int32_t level, int32_t set, int32_t goal, int32_t condition);

// Condition statuses.
constexpr uint8_t kGoalOutside   = 0;
constexpr uint8_t kGoalInside    = 1;
constexpr uint8_t kGoalAnnounced = 2;
constexpr uint8_t kGoalPending   = 3;  // met, waiting for a clean landing
constexpr uint8_t kGoalMet       = 4;
constexpr uint8_t kGoalCollected = 5;
// Goal status byte bits; bits 0-5 count the conditions completed.
constexpr uint8_t kGoalComplete = 1u << 7, kGoalUnrewarded = 1u << 6;

// Marker colours of sets 0-2, 0xRRGGBB.
extern const uint32_t gGameMarkerColors[kGameGoalSets];

// Goals: only in mode 0, sub-mode 0, on levels 0-5. Goal numbers of the
// accessors are 0-3 in the current set.
void    gameUpdateGoals(int32_t player);
void    gameEvaluateGoals(int32_t player, int32_t landed);
int32_t gameCheckPropGoal(int32_t player, PropRecord* prop);
int32_t gameCheckGrindGoal(int32_t player, const QBspFace* face);
void    jumpGoals(int32_t player, RiderRec* combo, const uint32_t* classes, const uint32_t* tags);
uint8_t gameGoalStatus(int32_t player, int32_t goal, int32_t condition);
uint8_t gameSetGoalStatus(int32_t player, int32_t goal, int32_t condition, uint8_t status);
uint8_t gameGoalFlag(int32_t player, int32_t goal, int32_t condition, uint8_t mask);
uint8_t gameSetGoalFlag(int32_t player, int32_t goal, int32_t condition, uint8_t mask, int32_t on);
uint8_t gameResetGoals(int32_t player);  // the current set

// Markers: the lists of the announced condition, rebuilt for its type, and
// the per-frame draw.
void    gameBuildGoalMarkers(const GameCondition* condition);
void    gameRestartBlink();
int32_t gameDrawGoalMarkers();
void    gameDrawPlaneMarker(const QBspFace* face, uint32_t colour);
void    gameDrawBoxMarker(const QBspEdge* edge, uint32_t colour);
void    gameDrawPropMarker(const QBspProp* prop, uint32_t colour);
void    gameDrawEdgeMarker(const QBspProp* prop, uint32_t colour);
void    drawObjectMarker(const QBspProp* prop, uint32_t colour, int32_t filled);
extern uint32_t gGameBlink;  // frames since the last announcement
// The 3-D drawing the markers go through, so that a run can be watched.
extern int32_t (*gGameMarkPoly)(uint32_t flags, int32_t count, const LmifPoint3D* points, uint32_t overlay);
extern int32_t (*gGameMarkLine)(uint32_t flags, const LmifPoint3D* p0, const LmifPoint3D* p1);

// Riding hints 0-21, while the profile's hint flag is on.
void gameUpdateHints(int32_t player);

// Judging: ten competitors, rider m in slot m (the player's rider 10 or 11 in
// slot 5).
constexpr int kGameCompetitors = 10;
extern uint8_t       gGameJudgeScores[kGameCompetitors][3];  // run 0, run 1, average
extern uint8_t       gGameJudgeRanking[kGameCompetitors];    // first place first
extern const int8_t  gGameJudgeBias[kGameCompetitors];
extern const uint32_t kGameJudgePar[6];  // competition levels 6-11
void    gameJudgeRun(int32_t player);
int32_t gameJudgeSlot(int32_t rider);

// Rewards.
struct GameReward {
    uint8_t code, arg;  // code 0 none
};
extern const GameReward gGameLevelRewards[12][3][2];  // level, tier, reward
extern const GameReward gGameGroupRewards[4][3];      // group = level / 3, tier
extern const GameReward gGameFinalRewards[3];         // all levels, all careers, rider 11
extern const GameReward gGameRiderRewards[12][2];
void    gameUpdateUnlocks(int32_t player);
void    gameCompleteGoal(int32_t player, GameReward reward);
int32_t gameHasPendingUnlock(int32_t player);
