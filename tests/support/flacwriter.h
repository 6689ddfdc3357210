#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Makes a FLAC file with the public `flac` encoder from interleaved 16-bit
// samples (written to a WAV file beside it first). False when flac failed.
bool flacEncode(const std::vector<int16_t>& samples, int channels, uint32_t rate, const std::string& path);

// Song-like test material: a few tones with a slow pseudo-random wander,
// reproducible from the seed, interleaved.
std::vector<int16_t> flacTestSong(uint32_t frames, int channels, uint32_t seed, double amplitude);
