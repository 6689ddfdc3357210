#pragma once
// The courses of the synthetic game folder, one scene per level setting (the
// ride level's its own, see GameFolder): a floor at height kGameFloorY cut
// into cells round the start (a respawn puts the rider at a face's centroid)
// and walled in 320 m out, as far as the collision records' 16-bit corners
// reach; the two players' start markers facing +x, the "Globals" marker with
// the sky colour, tagged respawn faces at the start, a collision prop for
// every prop slot of the level's prop table, and for every condition of the
// level's career goals what it looks for inside its area: tagged faces on
// the floor, ledges whose top edges carry the edge tags, props of the types
// it names and breakable walls; a jump's two ends lie a hop apart.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The level's component files {type, name, bytes} for its scene file, given
// the materials file; the names start with stem.
struct GameLevelPart {
    uint8_t     type;
    std::string name, bytes;
};
std::vector<GameLevelPart> gameLevel(int32_t level, const std::string& stem, const std::string& materials);
// The ride level's (GameFolder::kRideLevel, support/gamefolder.h).
std::vector<GameLevelPart> gameRideLevel(const std::string& stem, const std::string& materials);

// The SCPT chunks of the first player's start alone: "Player" 1 at the
// origin, "PlayerT" 1 along +x.
std::string gameStartPoints();

// Where every level starts, in engine units: the first player at the origin,
// the second beside him.
constexpr float kGameLevelStart2Z = 300.0f;
// The floor's height: nothing of a course lies below it (y grows downward).
constexpr float kGameFloorY = 0.0f;
constexpr uint16_t kGameRespawnTag = 4001;
// The cells whose floor faces carry it (x0, z0, x1, z1): every level's
// start cell; the launch level's, where the multiplayer games are played,
// also one in each quarter of the floor (a random start takes the tagged
// face nearest a random point).
constexpr float kGameStartCell[4]       = {-1000.0f, -1000.0f, 1000.0f, 1000.0f};
constexpr float kGameRespawnCells[4][4] = {
    {-8000.0f, -8000.0f, -4000.0f, -4000.0f},
    {4000.0f, -8000.0f, 8000.0f, -4000.0f},
    {-8000.0f, 4000.0f, -4000.0f, 8000.0f},
    {4000.0f, 4000.0f, 8000.0f, 8000.0f},
};

// The level setting whose course also holds, ahead of the start along +x
// (across z -kGameLaneHalf .. kGameLaneHalf): a breakable wall at
// kGameCrateX (its node tag kGameCrateTag, its broken model's the next), a
// dusty strip kGameDustX[0] .. [1], a sandy slab (a prop of a dusty surface)
// kGameSandX[0] .. [1], and a quarter pipe rising from
// kGamePipeX to vertical kGamePipeRadius further on, its lip an edge tagged
// kGamePipeEdge, a deck behind it; right of it (z below 0) the same pipe
// vertical (face class 3, its edge the next), and further right (z from
// -3 kGameLaneHalf to -kGameLaneHalf) a lip of kGameLipRadius onto a deck
// of its own (class 2, the edge after); and off to the left of the way (z above
// kGameWaterZ) a pool: a rim kGameWading wide that is only waded through,
// then water, deep where x is below kGameDeepX.
constexpr int32_t  kGameFeatureLevel = 11;
constexpr float    kGameLaneHalf     = 400.0f;
constexpr float    kGameCrateX       = 700.0f;
constexpr uint16_t kGameCrateTag     = 0x9002;
constexpr float    kGameDustX[2]     = {1100.0f, 1700.0f};
constexpr float    kGameSandX[2]     = {1900.0f, 2300.0f};
constexpr float    kGamePipeX        = 2600.0f;
constexpr float    kGamePipeRadius   = 300.0f;
constexpr uint16_t kGamePipeEdge     = 320;
constexpr float    kGameLipRadius    = 150.0f;
constexpr float    kGameWaterZ       = 1000.0f;
constexpr float    kGameWading       = 200.0f;
constexpr float    kGameDeepX        = 2000.0f;

// One level with no goals has a launch pad straight ahead of the start, a
// slab kGameLaunchRise high (x from kGameLaunchPad[0] to [1], z within
// +-kGameLaunchPad[2]): it throws a rider rolling onto it up at
// kGameLaunchSpeed, a flight that outlasts a whole air trick.
constexpr int32_t  kGameLaunchLevel    = 10;
constexpr float    kGameLaunchPad[3]   = {500.0f, 800.0f, 700.0f};
constexpr uint16_t kGameLaunchSpeed    = 45;
constexpr float    kGameLaunchRise     = 2.0f;
// Another has the same pad throwing up at kGameHighLaunchSpeed: a flight that
// outlasts two air tricks, the second begun in the first's end.
constexpr int32_t  kGameHighLaunchLevel = 9;
constexpr uint16_t kGameHighLaunchSpeed = 64;
// The career courses have launch pads where a goal asks for an air trick
// (for a combo of them, a second pad of kGameComboLaunchSpeed
// kGameLaunchFlight further on, where the first pad's flight comes down),
// and under the way between the faces of a jump goal that asks for a trick
// or a spin.
constexpr float    kGameLaunchFlight     = 2400.0f;
constexpr uint16_t kGameComboLaunchSpeed = 55;
