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

// Game rules: the mode and sub-mode (0 until the game rules set them).
extern uint8_t gGameMode;
extern uint8_t gGameSubMode;
// The rider back at its start: riderReset alone.
void gameResetRider(int32_t player, int32_t full);
// A jump scored: nothing yet.
void gameScoreJump(int32_t player, int32_t landed);

// Game rules the overlay reads: the score records (the stored bests as zero,
// types 2-9 and the main types of the modes), the run phase (0), leaving a
// run and the run start (nothing yet).
struct ScoreRecord {
    uint32_t value;
    uint8_t  player;
    uint8_t  flags;
    uint8_t  spare[2];
};
static_assert(sizeof(ScoreRecord) == 8);
using RecordKey = uint32_t;
constexpr RecordKey gameRecordKey(uint32_t mode, uint32_t subMode, uint32_t type, uint32_t slot, uint32_t index)
{
    return mode << 24 | (subMode & 3) << 22 | (type & 0x3F) << 16 | (slot & 0xF) << 12 | (index & 0xFFF);
}
ScoreRecord*   gameGetRecord(RecordKey key);  // null for a mode above 11, a type below 2 or above 9
extern uint8_t gGameRunType;
void           gameLeaveRun();
uint8_t        gameBigGameFunction(uint8_t phase);

// The shell's action mode, as the overlay sets it.
uint8_t        actionSetMode(uint8_t mode);
extern uint8_t gActionMode;
