#pragma once
// A small PNG writer of our own for fixtures: pixels to filtered rows (plain or
// Adam7), zlib as stored or fixed-Huffman blocks, chunks with their CRCs, and
// ways to spoil each of them.
#include <cstdint>
#include <string>
#include <vector>

struct PngPixels {
    uint32_t              width = 0, height = 0;
    int                   depth = 8, colorType = 0;
    std::vector<uint16_t> samples;  // row by row, channel by channel
};

int pngChannels(int colorType);

// Scanlines with a filter byte each; interlaced images pass by pass.
// filter 0..4 for every row, or 5 to cycle through 0..4.
std::string pngFilteredRows(const PngPixels& px, int filter, bool interlace);

std::string zlibStored(const std::string& raw, size_t blockSize = 65535);
std::string zlibFixed(const std::string& raw);  // literals and matches, fixed codes

std::string pngChunk(const char* type, const std::string& data, bool badCrc = false);
std::string pngIhdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace);
std::string pngSignature();

struct PngOptions {
    int         filter     = 5;
    bool        interlace  = false;
    bool        fixed      = true;      // fixed Huffman, else stored
    size_t      idatPieces = 1;         // the stream split over this many IDAT chunks
    std::string plte;                   // PLTE data, written when not empty
    std::string trns;                   // tRNS data, written when not empty
};

// A whole file: signature, IHDR, PLTE, tRNS, IDAT(s), IEND.
std::string pngFile(const PngPixels& px, const PngOptions& opt = {});

uint32_t pngTestCrc(const std::string& bytes);  // bitwise, independent of the reader's
