#pragma once
#include <cstdint>
#include <vector>

// Builds .QSD sound bank images: voices, and one sample file per sample.
struct QsdTestVoice {
    uint16_t sample;
    uint16_t pitch = 4096;
    uint8_t  volume = 127;
    int8_t   pan    = 0;
    uint8_t  attack = 0, decay = 0, sustainTime = 127, release = 0, sustainLevel = 127;
};
struct QsdTestSample {
    uint16_t             flags = 0;  // loop 1, stereo 2, 8-bit 4, ping-pong 8
    uint32_t             rate  = 22050;
    uint32_t             loopStart = 0;
    std::vector<uint8_t> data;
    bool                 noFile = false;  // sample-file number 0xFFFF
};

std::vector<uint8_t> qsdBuild(const std::vector<QsdTestVoice>& voices, const std::vector<QsdTestSample>& samples);
std::vector<uint8_t> pcm16(const std::vector<int16_t>& values);
