#pragma once
// libpng as an independent reference: writing fixtures and reading them back.
#include <cstdint>
#include <string>
#include <vector>

#include "support/pngwriter.h"

// Writes the pixels with libpng (its own zlib, dynamic Huffman). plte holds
// R,G,B triples; trns the tRNS data in file form. paethLevel9: every row
// Paeth-filtered at compression level 9, as other writers' smallest files are;
// level, when not -1, the compression level.
std::string refPngEncode(const PngPixels& px, bool interlace, const std::string& plte = "",
                         const std::string& trns = "", bool paethLevel9 = false, int level = -1);

// Reads a PNG with libpng into 8-bit RGBA: palettes expanded (with their
// tRNS alpha), grey to RGB, 16 bits cut to the high byte, alpha 255 where the
// file has none; grey and RGB transparency keys are not applied.
struct RefImage {
    uint32_t             width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::string          error;  // empty on success
};
RefImage refPngDecodeRgba(const std::string& file);
