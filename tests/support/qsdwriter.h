#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Builds .QSD sound bank images: header, the voice, sample, sample-file,
// phrase, track-definition and keymap tables, the phrase, event and keymap
// data (all inside the table size), then the sample files.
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
    std::vector<uint8_t> data;            // its own sample file
    bool                 noFile = false;  // sample-file number 0xFFFF
    uint8_t              kept[6] = {};
};
struct QsdTestTrack {
    uint8_t              volume = 127;
    int8_t               pan    = 0;
    uint8_t              voice  = 0xFF;
    uint8_t              keymap = 0xFF;
    std::vector<uint8_t> events;  // after the 4 bytes the sequencer skips
    uint8_t              kept[4]  = {};
    uint8_t              kept2[2] = {};
};
struct QsdTestKeymap {
    uint8_t                                first = 60;
    std::vector<std::pair<uint8_t, int8_t>> keys;  // {voice or 0xFF, semitones}
};
struct QsdTestBank {
    std::vector<QsdTestVoice>         voices;
    std::vector<QsdTestSample>        samples;  // sample files 0..n-1, in order
    std::vector<std::vector<uint8_t>> files;    // further sample files (streamed sounds)
    std::vector<std::vector<uint8_t>> phrases;
    std::vector<QsdTestTrack>         tracks;
    std::vector<QsdTestKeymap>        keymaps;
};
// Where the writer put things, for tests that change single fields.
struct QsdTestLayout {
    uint32_t              tableSize = 0;
    uint32_t              voiceAt = 0, sampleAt = 0, fileAt = 0, phraseAt = 0, trackAt = 0, keymapAt = 0;
    std::vector<uint32_t> fileData, phraseData, eventData, keymapData;
};

std::vector<uint8_t> qsdWrite(const QsdTestBank& bank, QsdTestLayout* layout = nullptr);
std::vector<uint8_t> qsdBuild(const std::vector<QsdTestVoice>& voices, const std::vector<QsdTestSample>& samples);
std::vector<uint8_t> pcm16(const std::vector<int16_t>& values);
void                 qsdPut16(std::vector<uint8_t>& image, size_t at, uint32_t value);
void                 qsdPut32(std::vector<uint8_t>& image, size_t at, uint32_t value);
