#pragma once
// Builds small AVI files and Cinepak frames byte by byte, for the movie tests.
#include <cstdint>
#include <string>
#include <vector>

struct AviTestStream {
    std::string              type = "vids";  // "vids", "auds" or anything
    uint32_t                 scale = 1, rate = 15, start = 0, length = 0, sampleSize = 0;
    std::string              format;         // the strf body
    std::vector<std::string> chunks;         // in file order, one index entry each
    std::vector<uint32_t>    flags;          // index flags per chunk; 0x10 (key frame) when missing
};

// A RIFF "AVI " file: hdrl with one strl per stream, movi with the chunks
// interleaved, and idx1 whose offsets count from the movi type field or from the
// file start. length 0 takes the number of samples the chunks hold.
std::string aviFile(const std::vector<AviTestStream>& streams, bool offsetsFromMovi = true);

std::string aviBitmapFormat(int32_t width, int32_t height, const char* compression = "cvid", uint16_t bits = 24);
std::string aviWaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);

// Cinepak: big-endian sizes, strips of chunks.
std::string cinepakChunk(uint8_t id, const std::string& body);
std::string cinepakStrip(uint8_t id, uint16_t top, uint16_t left, uint16_t bottom, uint16_t right,
                         const std::string& chunks);
std::string cinepakFrame(uint8_t flags, uint16_t width, uint16_t height, const std::vector<std::string>& strips);
std::string be32s(uint32_t v);
// A Cinepak movie of one grey, 8 x 4 pixels (two blocks side by side), of
// `frames` frames: a key frame coding the first block by the V4 codebook and
// the second by the V1 one, then inter frames (no key frames in the index)
// that leave the first block as it was and code the second by the V4
// codebook again, after updating both codebooks in part; between them the
// frames load codebooks in every form.
AviTestStream cinepakGreyMovie(uint8_t grey, int frames);

// ffmpeg as an independent maker and reader of test files; false when the
// command fails (or ffmpeg is missing).
bool ffmpegAvailable();
bool ffmpegRun(const std::string& arguments);
