#pragma once
// The rider and bike model-name tables: the names the level's scene database
// gives the riders' and bikes' models, read at start from a data file beside
// the program so that they can be matched to a game's data without a rebuild.
#include <cstdint>

constexpr int32_t kLmifModelNameMax = 31;  // characters

// "OpenVastrelModels.txt" in the program's folder.
const char* lmifModelsDefaultPath();

// Reads the tables from the file; each entry the file does not give keeps its
// built-in placeholder. A missing or unreadable file keeps them all. Logs
// what it took, or why not. 1 when the file was read, 0 otherwise.
int lmifModelsLoad(const char* path);

// Rider 0 to 11: a prefix ending in a blank that the look's digit replaces.
// Bike 0 to 48: four per rider (rider x 4 + bike), then the special bike.
// Null out of range.
const char* lmifModelsRider(int32_t rider);
const char* lmifModelsBike(int32_t bike);
