#pragma once
// Builds the 2-D layer's interface art byte by byte: pictures, sprites (plain
// or run-length coded), fonts and groups, and a library of them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PrimArtFrame {
    uint16_t             width = 0, height = 0;
    int16_t              hotX = 0, hotY = 0;
    std::vector<uint8_t> pixels;    // rows packed, width x bits / 8 bytes each
    uint32_t             material = 0;  // the frame's material field as the file holds it
};

struct PrimArtImage {
    uint16_t                           bits  = 8;
    uint16_t                           flags = 0;  // bit 0: one palette per frame
    std::vector<PrimArtFrame>          frames;
    std::vector<std::vector<uint16_t>> palettes;  // 15-bit colours; none: no palette
    bool                               compressed = false;  // frames stored run-length coded
};

// A 15-bit colour: bits 0-4 red, 5-9 green, 10-14 blue.
inline uint16_t primArt15(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(r | g << 5 | b << 10); }

std::string primArtImage(const PrimArtImage& image);
// A full-screen picture, 512 x 480, in four bands of the colours: the second
// right of column 256, the third below row 200, the fourth both.
std::string primArtQuadrants(const uint16_t (&colours)[4]);
// The run-length record of some bytes: runs of three or more repeat, the rest literal.
std::string primArtRle(const std::vector<uint8_t>& bytes);

struct PrimArtGlyph {
    uint8_t  u = 0, v = 0, width = 0, height = 0;
    int8_t   dx = 0, dy = 0, advance = 0;
    uint8_t  box = 0;
    uint16_t code = 0;
};
struct PrimArtFont {
    uint16_t                  flags = 0;  // the font's height word
    uint16_t                  bits  = 8;
    uint16_t                  width = 0, height = 0;  // of the bitmap
    std::vector<uint8_t>      bitmap;
    std::vector<uint16_t>     palette;  // empty: no palette
    std::vector<PrimArtGlyph> glyphs;
};
std::string primArtFont(const PrimArtFont& font);

// A group: the count, the {id, offset} pairs and the assets' data after them.
std::string primArtGroup(const std::vector<std::pair<uint32_t, std::string>>& assets);

// A library with one entry per id (entry number = id).
std::string primArtLibrary(const std::vector<std::pair<uint32_t, std::string>>& entries);
