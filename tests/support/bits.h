#pragma once
#include <bit>
#include <cstdint>

// The bit patterns of floats, for exact comparisons and readable failures.
inline uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }
inline uint64_t bitsOf(double d) { return std::bit_cast<uint64_t>(d); }
