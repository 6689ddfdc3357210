#pragma once
// The resource tables of the synthetic game folder: the rider table (five
// 24-byte records a rider, the first holding the display name) and the level
// table (one 100-byte record per level), as table files.
#include <cstdint>
#include <string>

constexpr int32_t kGameRiders = 12, kGameLevels = 12;
extern const char* const kGameRiderNames[kGameRiders];

std::string gameRiderTable();
std::string gameLevelTable();
