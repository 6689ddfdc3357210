#pragma once
#include <cstdint>

// Mixes the 24 channels into bytes of 16-bit stereo; "smooth" replaces this entry.
void winchanMix(int16_t* destination, uint32_t bytes);
