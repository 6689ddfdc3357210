#pragma once
// The motion library of the synthetic game folder ("Assets\MOTION.QAL"): bank
// 0 holds the 238 motions of the game's motion table, each of 16-bit angles
// with a primary track driving the rider's 15 joints and a second track for
// the root rotation and the bike's nine parts: a riding crouch that swings
// and returns to where it started, the bike's cranks turning under it.
#include <cstdint>
#include <string>

constexpr uint32_t kGameMotions = 238;

std::string gameMotion(uint32_t id);  // 1 to kGameMotions
std::string gameMotionBank();
