#pragma once
// Switches on the first career level (its prop table's slots; support/
// gamelevels.h places them), each in a lane of its own along +x beside the
// way the start faces, which the rides straight from the start keep to: left
// of it a timed prop that swings over, waits at its far end and swings back;
// right of it a free slider (class 0) that slides back toward the start and,
// at the end of its slide, sets off the door linked to it, which stands off
// to the right. The goal that asks for each to be touched is met wherever it
// stands.
#include <cstdint>
#include <vector>

constexpr int32_t kGameSwitchLevel  = 0;
constexpr uint8_t kGameFreeSwitch   = 4;  // the slots' tags, the props' shape types
constexpr uint8_t kGameSwitchDoor   = 5;
constexpr uint8_t kGameTimedSwitch  = 2;
constexpr float   kGameTimedSwitchX = 1800.0f;
constexpr float   kGameFreeSwitchX  = 2900.0f;
// The rider starts at the centroid of the start cell's second respawn
// triangle (support/gamelevels.cpp), z = 1000 / 3, facing +x.
constexpr float   kGameTimedSwitchZ = 1000.0f / 3.0f + 380.0f;
constexpr float   kGameFreeSwitchZ  = 1000.0f / 3.0f - 360.0f;

struct GameLevelProp {
    uint32_t type;
    float    x, z;  // on the floor, engine units
};
// The props the level places before any other of their type.
std::vector<GameLevelProp> gameSwitchProps(int32_t level);
