#pragma once
// The levels' lamps and sky: a "light_" prop, which the game draws as a
// glowing camera-facing card; two spot-light markers aimed at targets (the
// game makes them directional lights on models, one warm, one grey); and a panorama
// model drawn round the camera (definition flags 0x01 and 0x10) as a small sun
// straight overhead, out of every ride camera's view.
#include <string>

#include "Qge/QgeMods/qmath.h"

// The prop definition's name; its placement, engine units, beside the start.
constexpr const char* kGameLightProp = "light_";
constexpr QVec3       kGameLightAt   = {900.0f, -250.0f, 350.0f};

std::string gameLightModel();  // a MODL body
// The points file's additions: the spot lights' markers and, when asked
// for, the sky's SDPA chunk. The sky's own draw leaves blending off for the
// world drawn after it, which changes how a course looks: the ride level,
// which most pictures are taken of, has none.
std::string gameLightPoints(bool sky);
