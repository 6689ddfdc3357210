/*
 * Builds PNG files from samples without any library, so that a test controls every byte. Pixels
 * are packed into scanlines, filtered against the previous unfiltered line, wrapped in a zlib
 * stream and cut into chunks. PNG's own numbers are written most significant byte first, while
 * deflate fills its bytes from the low bit, so the two use separate writers. The functions keep no
 * state between calls, and the pieces can be called singly to assemble unusual files.
 */
#include "support/pngwriter.h"

#include <cstdlib>

namespace {

// The Adam7 passes: first column and row, and the step between them. Pass 1 takes every eighth
// pixel of every eighth row; pass 7 takes every odd row whole.
const uint8_t kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kDx[7] = {8, 8, 4, 4, 2, 2, 1};
const uint8_t kY0[7] = {0, 0, 4, 0, 2, 0, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};

void put32(std::string& s, uint32_t v)
{
    s += static_cast<char>(v >> 24);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

// Adler-32, the checksum that ends a zlib stream. It starts from a = 1, so empty input gives 1;
// "a" gives 98 in both halves, 0x00620062.
uint32_t adler(const std::string& s)
{
    uint32_t a = 1, b = 0;
    for (unsigned char c : s) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Packs samples of the given pixels (columns xs of row y) into one scanline.
std::string packRow(const PngPixels& px, uint32_t y, uint32_t x0, uint32_t dx)
{
    const int   ch = pngChannels(px.colorType);
    std::string row;
    uint32_t    acc = 0, nbits = 0;
    for (uint32_t x = x0; x < px.width; x += dx)
        for (int c = 0; c < ch; c++) {
            const uint16_t v = px.samples[(static_cast<size_t>(y) * px.width + x) * ch + c];
            if (px.depth == 16) {
                row += static_cast<char>(v >> 8);
                row += static_cast<char>(v);
            } else if (px.depth == 8) {
                row += static_cast<char>(v);
            } else {
                // The mask keeps an oversized sample from disturbing the bits already packed.
                acc = (acc << px.depth) | (v & ((1u << px.depth) - 1));
                nbits += px.depth;
                if (nbits == 8) {
                    row += static_cast<char>(acc);
                    acc = nbits = 0;
                }
            }
        }
    // Each scanline starts on a byte boundary, so leftover bits are moved to the top and the rest
    // of the byte stays zero.
    if (nbits) row += static_cast<char>(acc << (8 - nbits));
    return row;
}

// Picks the neighbour closest to a + b - c, ties going to a, then b. For a = 10, b = 20, c = 15
// the estimate is 15, so c is chosen.
int paeth(int a, int b, int c)
{
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Both rows are unfiltered bytes. An empty prev stands for a row of zeros, as do the bytes left of
// the first pixel; otherwise prev must be at least as long as row.
std::string filterRow(const std::string& row, const std::string& prev, int type, size_t bpp)
{
    std::string out(1, static_cast<char>(type));
    for (size_t i = 0; i < row.size(); i++) {
        const int x = static_cast<uint8_t>(row[i]);
        const int a = i >= bpp ? static_cast<uint8_t>(row[i - bpp]) : 0;
        const int b = prev.empty() ? 0 : static_cast<uint8_t>(prev[i]);
        const int c = (i >= bpp && !prev.empty()) ? static_cast<uint8_t>(prev[i - bpp]) : 0;
        int       p = 0;
        if (type == 1) p = a;
        if (type == 2) p = b;
        if (type == 3) p = (a + b) / 2;
        if (type == 4) p = paeth(a, b, c);
        // The cast wraps the difference modulo 256: 3 - 5 is stored as 254, and a reader adds the
        // prediction back the same way.
        out += static_cast<char>(x - p);
    }
    return out;
}

struct BitWriter {
    std::string out;
    uint32_t    acc = 0, n = 0;
    void bits(uint32_t v, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++) {
            // Fills each byte from its lowest bit, the order deflate uses for headers and extra
            // bits.
            acc |= ((v >> i) & 1) << n;
            if (++n == 8) {
                out += static_cast<char>(acc);
                acc = n = 0;
            }
        }
    }
    void code(uint32_t c, uint32_t len)  // Huffman codes go most significant bit first
    {
        for (int i = static_cast<int>(len) - 1; i >= 0; i--) bits((c >> i) & 1, 1);
    }
    void flush()
    {
        if (n) out += static_cast<char>(acc);
        acc = n = 0;
    }
};

// Deflate's fixed code table: the symbol's range decides the code's length and first value. 'a'
// (97) becomes 0x30 + 97 = 0x91 in 8 bits; 256, the end of block, is seven zero bits.
void fixedLiteral(BitWriter& w, uint32_t sym)
{
    if (sym < 144) w.code(0x30 + sym, 8);
    else if (sym < 256) w.code(0x190 + sym - 144, 9);
    else if (sym < 280) w.code(sym - 256, 7);
    else w.code(0xC0 + sym - 280, 8);
}

// Entry i is the shortest length of symbol 257 + i, and the extra bits say how far above it the
// match is. Length 258 has a symbol of its own without extra bits.
const uint16_t kLenBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

}  // namespace

// Gives 0 for numbers that are not PNG colour types, 1 and 5 among them.
int pngChannels(int colorType)
{
    static const int kCh[7] = {1, 0, 3, 1, 2, 0, 4};
    return colorType >= 0 && colorType <= 6 ? kCh[colorType] : 0;
}

std::string pngFilteredRows(const PngPixels& px, int filter, bool interlace)
{
    const int    ch  = pngChannels(px.colorType);
    // Filters compare with the byte one whole pixel back, or one byte back when pixels are smaller
    // than a byte.
    const size_t bpp = ch * px.depth >= 8 ? ch * px.depth / 8 : 1;
    std::string  out;
    int          k = 0;
    for (int p = 0; p < (interlace ? 7 : 1); p++) {
        const uint32_t x0 = interlace ? kX0[p] : 0, dx = interlace ? kDx[p] : 1;
        const uint32_t y0 = interlace ? kY0[p] : 0, dy = interlace ? kDy[p] : 1;
        // A pass without columns has no scanlines at all; going on would emit lone filter bytes.
        if (x0 >= px.width) continue;
        // Reset for each pass, because a pass is filtered as an image of its own. The counter k is
        // not reset, so the filter cycle runs on across passes.
        std::string prev;
        for (uint32_t y = y0; y < px.height; y += dy) {
            const std::string row = packRow(px, y, x0, dx);
            out += filterRow(row, prev, filter == 5 ? k++ % 5 : filter, bpp);
            prev = row;
        }
    }
    return out;
}

// blockSize must lie in 1..65535: the length field has 16 bits, and a block size of 0 would never
// advance. Empty input still gets one final block, since the loop body runs before its test.
std::string zlibStored(const std::string& raw, size_t blockSize)
{
    std::string out = "\x78\x01";
    size_t      pos = 0;
    do {
        const size_t n   = raw.size() - pos < blockSize ? raw.size() - pos : blockSize;
        const bool   fin = pos + n == raw.size();
        out += static_cast<char>(fin ? 1 : 0);
        // The length, low byte first, then its complement: 5 gives 05 00 FA FF.
        out += static_cast<char>(n);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n);
        out += static_cast<char>(~n >> 8);
        out += raw.substr(pos, n);
        pos += n;
    } while (pos < raw.size());
    put32(out, adler(raw));
    return out;
}

std::string zlibFixed(const std::string& raw)
{
    BitWriter w;
    // One final block (first bit 1) of type 1, fixed codes.
    w.bits(1, 1);
    w.bits(1, 2);
    size_t i = 0;
    while (i < raw.size()) {
        // Greedy search of the last 258 bytes: enough to exercise matches and overlaps.
        size_t bestLen = 0, bestDist = 0;
        for (size_t d = 1; d <= 258 && d <= i; d++) {
            size_t l = 0;
            while (l < 258 && i + l < raw.size() && raw[i + l] == raw[i + l - d]) l++;
            // Only a longer match replaces the best, so equal lengths keep the nearest distance. A
            // match may run past its own start: "aaaa" becomes a literal and then length 3 at
            // distance 1.
            if (l > bestLen) bestLen = l, bestDist = d;
        }
        // Deflate has no match shorter than 3; this also guarantees that the length search below
        // stops.
        if (bestLen < 3) {
            fixedLiteral(w, static_cast<uint8_t>(raw[i++]));
            continue;
        }
        int lc = 28;
        while (kLenBase[lc] > bestLen) lc--;
        // Length 20 falls on base 19, entry 12: symbol 269, then 1 in two extra bits.
        fixedLiteral(w, 257 + lc);
        w.bits(static_cast<uint32_t>(bestLen - kLenBase[lc]), kLenExtra[lc]);
        int dc = 29;
        while (kDistBase[dc] > bestDist) dc--;
        w.code(dc, 5);
        w.bits(static_cast<uint32_t>(bestDist - kDistBase[dc]), kDistExtra[dc]);
        i += bestLen;
    }
    fixedLiteral(w, 256);
    // The checksum must start on a byte boundary.
    w.flush();
    std::string out = "\x78\x9c" + w.out;
    put32(out, adler(raw));
    return out;
}

// The CRC-32 of PNG chunks, low bit first, with the register inverted at both ends; no bytes give
// 0.
uint32_t pngTestCrc(const std::string& bytes)
{
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320 : c >> 1;
    }
    return ~c;
}

// type must point at four characters or more. The length counts the data alone, while the CRC
// covers type and data; badCrc flips its lowest bit.
std::string pngChunk(const char* type, const std::string& data, bool badCrc)
{
    std::string out;
    put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, pngTestCrc(body) ^ (badCrc ? 1u : 0u));
    return out;
}

std::string pngIhdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace)
{
    std::string d;
    put32(d, w);
    put32(d, h);
    d += static_cast<char>(depth);
    d += static_cast<char>(colorType);
    // The compression and filter methods, for which PNG defines only 0.
    d += '\0';
    d += '\0';
    d += static_cast<char>(interlace);
    return pngChunk("IHDR", d);
}

std::string pngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

std::string pngFile(const PngPixels& px, const PngOptions& opt)
{
    const std::string rows = pngFilteredRows(px, opt.filter, opt.interlace);
    const std::string z    = opt.fixed ? zlibFixed(rows) : zlibStored(rows);
    std::string       out  = pngSignature() + pngIhdr(px.width, px.height, px.depth, px.colorType, opt.interlace);
    if (!opt.plte.empty()) out += pngChunk("PLTE", opt.plte);
    if (!opt.trns.empty()) out += pngChunk("tRNS", opt.trns);
    const size_t pieces = opt.idatPieces ? opt.idatPieces : 1;
    // Rounded up, so 10 bytes in 3 pieces split as 4, 4, 2. Rounding can also give fewer chunks
    // than asked: 6 pieces make a step of 2 and 5 chunks.
    const size_t step   = (z.size() + pieces - 1) / pieces;
    for (size_t pos = 0; pos < z.size(); pos += step) out += pngChunk("IDAT", z.substr(pos, step));
    out += pngChunk("IEND", "");
    return out;
}
