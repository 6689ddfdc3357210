#pragma once
// Rider and bike models whose frames are the actors' named parts, each at its
// offset from its parent (engine axes: the library's y and z point the other
// way), for binding actors to real model nodes.
#include <string>
#include <vector>

#include "Qge/QgeMods/qmath.h"

extern const QVec3 kActorRiderOffsets[15];  // the rider skeleton's
extern const int   kActorRiderParents[15];
extern const QVec3 kActorBikeOffsets[10];
extern const int   kActorBikeParents[10];

// MODL files; the parts listed in skip are left out.
std::string actorRiderModel(const std::vector<int>& skip = {});
std::string actorBikeModel(const std::vector<int>& skip = {});

// A rider part's position at rest: the offsets summed up its chain.
QVec3 actorRiderRest(int part);
