#pragma once
// Builds motions and motion banks byte by byte: the header, the track table,
// the initial keys, the running keys up to the closing zero word, the markers.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Triple = std::array<int, 3>;

class MotionWriter {
public:
    // wide: 16-bit angles; else absolute angles are bytes (x 256) and deltas signed bytes (x 128).
    MotionWriter(uint16_t frames, uint32_t frameTime, bool wide);
    MotionWriter& track(uint8_t joints, uint8_t flags = 0, uint8_t second = 0);
    MotionWriter& extraBlock();  // the 100-byte block after the track table
    MotionWriter& markerExtra();  // marker records carry an extra word
    MotionWriter& initialPrimary(uint32_t event, Triple root, const std::vector<Triple>& joints);
    // keyFlags bit 0: six more bytes, bit 1: a root translation, bit 2: joint angles.
    MotionWriter& initialSecond(uint32_t keyFlags, Triple root, const std::vector<Triple>& joints);
    // A running key of a track; event and root delta are written when given.
    MotionWriter& key(uint32_t track, uint16_t time, const std::vector<std::pair<int, Triple>>& deltas,
                      const Triple* rootDelta = nullptr, const uint32_t* event = nullptr);
    MotionWriter& raw(const std::string& bytes);  // appended to the stream as they stand
    MotionWriter& marker(int16_t time, Triple pos, int16_t extra = 0);
    std::string   bytes() const;  // with the closing zero word and the marker block

private:
    void        angle(std::string* out, int v, bool delta) const;
    uint16_t    frames_;
    uint32_t    frameTime_;
    bool        wide_, extra_ = false, markerExtra_ = false;
    std::string tracks_, stream_;
    std::vector<std::array<int16_t, 5>> markers_;
};

// form 0: plain index at 0; 1: first byte 0xFF, index at 8; 2: the long magic, data and index at 16.
std::string motionBank(const std::vector<std::pair<uint32_t, std::string>>& motions, int form = 0, uint16_t k = 1);
