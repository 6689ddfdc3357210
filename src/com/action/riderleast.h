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

// The overlay's font and the loaded string table's texts, as HUD element 15
// reads them: none until the HUD elements exist.
struct QoverFont;
const QoverFont* ovlHudFont();
const char*      ovlHudString(uint16_t id);

// The effects and the props.
#include "com/action/fx.h"
#include "com/action/prop.h"

// The game rules' state and calls.
#include "com/action/game.h"

// The shell's action mode, as the overlay sets it.
#include "com/action/action.h"

