#pragma once
// A small BMP writer for fixtures: any header size, palette, bit count and
// compression, rows given as bytes or encoded here.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BmpSpec {
    int32_t               width = 0, height = 0;
    uint16_t              bitCount = 24;
    uint32_t              infoSize = 40;        // 12, or 16 and up
    int32_t               compression = 0;
    int32_t               coloursUsed = 0;
    std::vector<uint32_t> palette;              // 0xRRGGBB, written B, G, R (and a zero byte unless infoSize is 12)
    std::string           data;                 // the pixel data as stored
    int32_t               gap = 0;              // bytes between the palette and the data
};

std::string bmpFile(const BmpSpec& spec);

// Rows bottom first, padded to 4 bytes. value(x, y) with y from the top is a
// palette index (bit counts up to 8), a 16-bit word (15 and 16) or 0xAARRGGBB.
std::string bmpRows(int32_t width, int32_t height, int bitCount, const std::function<uint32_t(int, int)>& value);

// RLE8 pairs as given: {count, value} runs; {0, 0} end of row; {0, 1} end of
// bitmap; {0, n >= 3} followed by n literal bytes (padded to even).
std::string bmpRle(const std::vector<std::vector<uint8_t>>& ops);
