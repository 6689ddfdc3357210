#pragma once
// Least forms of what the rider record and the physics call before their own
// modules exist: the rigs' hit callbacks, the camera's player, the respawn,
// the props' touches and state, the effects, the trick getters and the game
// rules the replays and the rider logic call. Each goes when its module lands.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

#include "com/qge/vsl/qoverrig.h"

struct RiderRec;
struct QBspEdge;
struct QBspFace;

// The rigs' hit callbacks and the trick getters live with the rider logic.
#include "com/action/ridermode.h"

// The camera's player, which also picks the actors' part tables.
#include "com/action/camera.h"

// The respawn face nearest a point: none yet.
QBspFace* physFindRespawnFace(const QVec3* point, uint32_t flags);

// Rolling where the rider stands: state roll, no handlers, still.
void physRespawn(RiderRec* rider);

// The effects and the props.
#include "com/action/fx.h"
#include "com/action/prop.h"

// Game rules: a prop touch or a face hit that was a goal (0: none yet).
int32_t gameCheckPropGoal(int32_t player, PropRecord* prop);
int32_t gameCheckGrindGoal(int32_t player, const QBspFace* face);

// The game rules' state and calls.
#include "com/action/game.h"

// The shell's action mode, as the overlay sets it.
uint8_t        actionSetMode(uint8_t mode);
extern uint8_t gActionMode;

// Props back to their level start: declared in prop.h, defined here.

// Goals and hints: no goal table, nothing tracked.
extern const uint8_t gGameGoals[6 * 3 * 4 * 84];
void    gameEvaluateGoals(int32_t player, int32_t landed);
void    gameUpdateGoals(int32_t player);
void    gameUpdateHints(int32_t player);
uint8_t gameResetGoals(int32_t player);
void    jumpGoals(int32_t player, RiderRec* combo, const uint32_t* classes, const uint32_t* tags);
int32_t gameDrawGoalMarkers();
uint8_t gameGoalStatus(int32_t player, int32_t goal, int32_t condition);
uint8_t gameSetGoalStatus(int32_t player, int32_t goal, int32_t condition, uint8_t status);

// Judging and rewards: nothing judged, nothing to announce.
void    gameJudgeRun(int32_t player);
void    gameUpdateUnlocks(int32_t player);
int32_t gameHasPendingUnlock(int32_t player);
