#pragma once
// The rider and bike models of the synthetic game folder: clumps whose frames
// are the actors' named parts at the rider skeleton's and the bike's offsets
// (in the models' units, a hundredth of the engine's), each part a coloured
// block along its bone; the looks differ in colour, the shadows are dark.
#include <cstdint>
#include <string>

std::string gameRiderModel(int32_t rider, int32_t look);  // whole MODL chunks
std::string gameBikeModel(int32_t bike);                   // 0-47 by rider and bike, 48 the special one
std::string gameRiderShadow();
std::string gameBikeShadow();

// A prop: a block standing on the floor, half-sizes hx and hz across and hy
// high (engine units), with the same block as its collision clump. A MODL body.
std::string gamePropModel(const char* name, float hx, float hy, float hz, uint32_t rgb);
