#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Headerless IMA ADPCM as the stream module reads it: mono, two samples a
// byte, low nibble first, predictor and step index starting at 0 and carried
// through the whole data.
std::vector<uint8_t> imaEncode(const std::vector<int16_t>& samples);

// The same data decoded by ffmpeg, as an independent reference: written into
// a small headerless IMA container ffmpeg reads (which takes the high nibble
// first), decoded to 16-bit PCM. Empty when ffmpeg fails.
std::vector<int16_t> imaDecodeWithFfmpeg(const std::vector<uint8_t>& data, const std::string& folder);
