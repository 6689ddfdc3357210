#pragma once
// The rider and bike models of the synthetic game folder: clumps whose frames
// are the actors' named parts at the rider skeleton's and the bike's offsets
// (in the models' units, a hundredth of the engine's), each part a coloured
// block along its bone; the looks differ in colour, the shadows are dark.
// A rider is one lit, skinned atomic on the root (a span of it for each part,
// its bone the part's frame) with the skinned definition flag; a bike has an
// atomic per part, lit and in ten levels of detail; both carry keyframe
// sequences the clump read builds into animations. The shadows' geometry has
// the light flag, which their not-lit definition flag takes off.
#include <cstdint>
#include <string>

std::string gameRiderModel(int32_t rider, int32_t look);  // whole MODL chunks
std::string gameBikeModel(int32_t bike);                   // 0-47 by rider and bike, 48 the special one
std::string gameRiderShadow();
std::string gameBikeShadow();

// A prop: a block standing on the floor, half-sizes hx and hz across and hy
// high (engine units), lit, in levels of detail and with keyframes, and the
// same block, plain, as its collision clump. A MODL body.
std::string gamePropModel(const char* name, float hx, float hy, float hz, uint32_t rgb);
