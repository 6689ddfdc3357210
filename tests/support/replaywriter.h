#pragma once
// Builds input recordings ("VSLR") byte by byte: the header with the pad and
// the saved game, then records of device states.
#include <cstdint>
#include <string>

struct ReplayPad {
    uint8_t     present = 0;
    uint8_t     kind    = 0;
    uint16_t    vendor  = 0;
    uint16_t    product = 0;
    std::string name;  // at most 127 characters are kept
};

class ReplayWriter {
public:
    explicit ReplayWriter(const ReplayPad& pad, const std::string& save = "", uint32_t version = 2,
                          const char* magic = "VSLR");
    // A record; length defaults to the size of the bytes.
    ReplayWriter& record(uint32_t frame, uint32_t index, uint8_t device, uint32_t result, const std::string& bytes,
                         int length = -1);
    ReplayWriter& marker(uint32_t frame) { return record(frame, 0, 2, 0, ""); }

    const std::string& data() const { return out_; }
    size_t             headerSize() const { return header_; }

private:
    void        u32(uint32_t v);
    void        u16(uint16_t v);
    std::string out_;
    size_t      header_ = 0;
};

// A device state of the given size: every byte 0 except the ones set.
std::string replayState(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> set = {});
