#pragma once
#include <cstdint>

// One Cinepak ("cvid") frame into a 24-bit bottom-up DIB. The codebooks live
// on between frames, and so do the caller's pixels, so inter frames and
// skipped blocks update the picture before.
constexpr int kCinepakMaxStrips = 32;

struct CinepakCodebook {
    uint8_t bgr[256][12];  // V4: each entry's four pixels, already coloured
};
struct CinepakBlockBook {
    uint8_t rows[256][24];  // V1: each entry as the upper and lower pixel rows of the block it fills
};
struct CinepakStrip {
    CinepakBlockBook v1;
    CinepakCodebook  v4;
};
struct CinepakState {
    int32_t      width, height;  // from the stream's format; frame headers are not trusted
    CinepakStrip strips[kCinepakMaxStrips];
};

void cinepakInit(CinepakState* state, int32_t width, int32_t height);

// 1 for a decoded (or empty) frame, 0 when the data ends early or a size is
// inconsistent; what was decoded before that stays in the picture.
int32_t cinepakDecode(CinepakState* state, const uint8_t* data, uint32_t size, uint8_t* rows, int32_t stride);
