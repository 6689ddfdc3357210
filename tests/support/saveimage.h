#pragma once
// Save-file images laid out by hand, by the file's own offsets, so a test
// checks the program's layout against them rather than against itself.
#include <cstdint>
#include <string>

struct SaveImage {
    static constexpr uint32_t kSize = 9052;

    // Magic, the size field 9052 and zeros; with a pattern, every other byte
    // varies, except that the values the loader checks stay in range.
    explicit SaveImage(bool pattern = false);

    void u8(uint32_t offset, uint8_t v) { bytes[offset] = char(v); }
    void u32(uint32_t offset, uint32_t v);
    void text(uint32_t offset, const std::string& s);  // without its terminating zero
    uint8_t  u8At(uint32_t offset) const { return uint8_t(bytes[offset]); }
    uint32_t u32At(uint32_t offset) const;

    // Offsets in the file of a byte of each part.
    static uint32_t option(uint32_t byte) { return 8 + byte; }
    static uint32_t career(int rider, uint32_t byte) { return 16 + 260 * rider + byte; }
    static uint32_t score(int level, int entry, uint32_t byte) { return 0xC44 + 480 * level + 20 * entry + byte; }
    static uint32_t profile(int n, uint32_t byte) { return 0x22C4 + 76 * n + byte; }

    std::string bytes;
};
