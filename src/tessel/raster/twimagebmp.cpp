// BMP files: reading 12-byte and 40-byte-style headers at 1 to 32 bits with
// RLE8, writing 24-bit files.
#include <algorithm>
#include <cstring>

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/raster/twimage.h"

namespace {

constexpr uint32_t kMaxInfoHeader = 1032;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool readExact(TwStream* s, void* buffer, uint32_t n) { return TwStreamRead(s, buffer, n) == n; }

struct BmpHeader {
    uint32_t infoSize;
    int32_t  width, height;
    uint32_t bitCount;
    int32_t  compression;
    uint32_t paletteEntries;
};

// The info header after its size word; fields a short header lacks read as 0.
bool parseInfo(const uint8_t* info, uint32_t size, BmpHeader* h)
{
    h->infoSize = size;
    if (size == 12) {
        h->width          = le16(info + 4);
        h->height         = static_cast<int16_t>(le16(info + 6));
        h->bitCount       = le16(info + 10);
        h->compression    = 0;
        h->paletteEntries = h->bitCount <= 8 ? 1u << h->bitCount : 0;
        return true;
    }
    if (size < 16) return false;
    h->width                 = static_cast<int32_t>(le32(info + 4));
    h->height                = static_cast<int32_t>(le32(info + 8));
    h->bitCount              = le16(info + 14);
    h->compression           = size >= 20 ? static_cast<int32_t>(le32(info + 16)) : 0;
    const int32_t coloursUsed = size >= 36 ? static_cast<int32_t>(le32(info + 32)) : 0;
    if (h->bitCount <= 8) {
        const int32_t full  = 1 << h->bitCount;
        h->paletteEntries   = (coloursUsed > 0 && coloursUsed < full) ? static_cast<uint32_t>(coloursUsed) : static_cast<uint32_t>(full);
    } else {
        h->paletteEntries = 0;
    }
    return true;
}

// One stored row into image row y.
bool setSpan(TwImage* image, int32_t y, const uint8_t* src, uint32_t bitCount)
{
    uint8_t*       d   = image->pixels + static_cast<size_t>(y) * image->stride;
    const int32_t  w   = image->width;
    const uint8_t* pal = image->palette;
    auto put32 = [&](int32_t x, uint8_t r, uint8_t g, uint8_t b) {
        d[x * 4] = r, d[x * 4 + 1] = g, d[x * 4 + 2] = b, d[x * 4 + 3] = 255;
    };
    auto putIndex = [&](int32_t x, uint8_t index) {
        if (image->depth == 32)
            memcpy(d + x * 4, pal + index * 4, 4);
        else
            d[x] = index;
    };
    switch (bitCount) {
    case 1:
        for (int32_t x = 0; x < w; x++) putIndex(x, (src[x >> 3] >> (7 - (x & 7))) & 1);
        return true;
    case 4:
        for (int32_t x = 0; x < w; x++) putIndex(x, (x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
        return true;
    case 8:
        for (int32_t x = 0; x < w; x++) putIndex(x, src[x]);
        return true;
    case 15:
    case 16:
        for (int32_t x = 0; x < w; x++) {
            const uint32_t v = le16(src + x * 2);
            if (bitCount == 15)
                put32(x, static_cast<uint8_t>((v >> 7) & 0xF8), static_cast<uint8_t>((v >> 2) & 0xF8), static_cast<uint8_t>(v << 3));
            else
                put32(x, static_cast<uint8_t>((v >> 8) & 0xF8), static_cast<uint8_t>((v >> 3) & 0xFC), static_cast<uint8_t>(v << 3));
        }
        return true;
    case 24:
        for (int32_t x = 0; x < w; x++) put32(x, src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
        return true;
    case 32:
        for (int32_t x = 0; x < w; x++) put32(x, src[x * 4 + 2], src[x * 4 + 1], src[x * 4]);
        return true;
    default:
        // a bit count it cannot convert: said for each row, the row left as it is
        _twErrorRecord(kTwIdCore, kTwErrBmpSpan);
        return true;
    }
}

// RLE8 into the image's rows, bottom row first. Runs past a row's end are
// cut at the row's end; rows past the top are dropped.
bool readRle8(TwStream* s, TwImage* image, uint8_t* row)
{
    const int32_t w = image->width, h = image->height;
    int32_t       stored = 0, x = 0, used = 0;  // used: the row's bytes written since it was cleared
    memset(row, 0, static_cast<size_t>(w));
    // only what a row wrote is cleared after it: a wide image of many short
    // rows costs the bytes its file holds, not its width a row
    auto endRow = [&] {
        if (stored < h) memcpy(image->pixels + static_cast<size_t>(h - 1 - stored) * image->stride, row, static_cast<size_t>(w));
        stored++;
        x = 0;
        memset(row, 0, static_cast<size_t>(used));
        used = 0;
    };
    for (;;) {
        uint8_t pair[2];
        if (!readExact(s, pair, 2)) return false;
        if (pair[0]) {
            for (int i = 0; i < pair[0]; i++, x++)
                if (x < w) row[x] = pair[1];
            used = std::max(used, std::min(x, w));
            continue;
        }
        switch (pair[1]) {
        case 0:
            endRow();
            break;
        case 1:
            // the unfinished row goes to its own place; stored as the top row
            // it would overwrite a row the file had already given
            if (stored < h) endRow();
            return true;
        case 2:
            _twErrorRecord(kTwIdCore, kTwErrImageDepth);
            return false;
        default: {
            uint8_t literal[256];
            const uint32_t n = pair[1] + (pair[1] & 1);
            if (!readExact(s, literal, n)) return false;
            for (uint32_t i = 0; i < pair[1]; i++, x++)
                if (x < w) row[x] = literal[i];
            used = std::max(used, std::min(x, w));
        }
        }
    }
}

bool spanSupported(uint32_t bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 15 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

TwImage* failWith(int32_t code)
{
    _twErrorRecord(kTwIdCore, code);
    return nullptr;
}

bool readPalette(TwStream* s, TwImage* image, const BmpHeader& h)
{
    const uint32_t entrySize = h.infoSize == 12 ? 3 : h.infoSize == 40 ? 4 : 0;
    if (!entrySize) {
        _twErrorRecord(kTwIdCore, kTwErrImageDepth);
        return false;
    }
    uint8_t raw[256 * 4];
    if (!readExact(s, raw, h.paletteEntries * entrySize)) return false;
    if (!image->palette) return true;  // a bit count with no depth of its own: 32-bit, no palette
    memset(image->palette, 0, static_cast<size_t>(4) << image->depth);
    for (uint32_t i = 0; i < (1u << image->depth); i++) image->palette[i * 4 + 3] = 255;
    for (uint32_t i = 0; i < h.paletteEntries; i++) {
        const uint8_t* e = raw + i * entrySize;
        uint8_t*       d = image->palette + i * 4;
        d[0] = e[2], d[1] = e[1], d[2] = e[0], d[3] = 255;
    }
    return true;
}

bool isRle(const BmpHeader& h) { return h.compression == 1 && h.bitCount != 24; }

// A plain row's bytes in the file; 15-bit pixels take two bytes.
uint64_t storedRowBytes(const BmpHeader& h)
{
    const uint32_t storedBits = h.bitCount == 15 ? 16 : h.bitCount;
    return ((static_cast<uint64_t>(h.width) * storedBits + 7) / 8 + 3) & ~uint64_t{3};
}

bool readPixels(TwStream* s, TwImage* image, const BmpHeader& h, uint32_t position, uint32_t dataOffset)
{
    if (dataOffset > position && !TwStreamSkip(s, dataOffset - position)) return false;
    const bool     rle      = isRle(h);
    const uint64_t rowBytes = storedRowBytes(h);
    if (rowBytes > INT32_MAX) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return false;
    }
    uint8_t* row = static_cast<uint8_t*>(twMalloc(rle ? static_cast<size_t>(h.width) : static_cast<size_t>(rowBytes)));
    if (!row) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return false;
    }
    bool ok = true;
    if (rle) {
        // Rows the stream never reaches stay index 0.
        memset(image->pixels, 0, static_cast<size_t>(image->stride) * image->height);
        ok = readRle8(s, image, row);
    } else {
        // rows a bit count cannot convert stay as cleared here
        if (!spanSupported(h.bitCount)) memset(image->pixels, 0, static_cast<size_t>(image->stride) * image->height);
        for (int32_t y = 0; ok && y < h.height; y++)
            ok = readExact(s, row, static_cast<uint32_t>(rowBytes)) && setSpan(image, h.height - 1 - y, row, h.bitCount);
    }
    twFree(row);
    return ok;
}

TwImage* readBmp(TwStream* s)
{
    uint8_t head[18];  // the 14-byte file header and the info header's size word
    if (!readExact(s, head, 2) || head[0] != 'B' || head[1] != 'M') return nullptr;
    if (!readExact(s, head + 2, 16)) return nullptr;
    const uint32_t dataOffset = le32(head + 10);
    const uint32_t infoSize   = le32(head + 14);
    if (infoSize < 4 || infoSize > kMaxInfoHeader) return failWith(kTwErrImageDepth);
    uint8_t info[kMaxInfoHeader];
    memcpy(info, head + 14, 4);
    if (!readExact(s, info + 4, infoSize - 4)) return nullptr;
    BmpHeader h;
    if (!parseInfo(info, infoSize, &h) || h.compression == 2 || h.width <= 0 || h.height <= 0)
        return failWith(kTwErrImageDepth);
    // RLE8 holds 8-bit indices: any other depth would put them past its palette.
    if (h.compression != 0 && h.bitCount != 24 && (h.compression != 1 || h.bitCount != 8))
        return failWith(kTwErrImageDepth);

    // the palette, the gap before the pixels and the rows must all be in the
    // file before the image is made for them. Run-length rows may end early
    // and stay index 0: the end of the bitmap closes every row left, so only
    // its two bytes must be there
    const uint64_t rowBytes = storedRowBytes(h);
    const uint32_t entry    = h.bitCount > 8 ? 0 : infoSize == 12 ? 3 : infoSize == 40 ? 4 : 0;  // else refused later
    const uint64_t palette  = uint64_t{h.paletteEntries} * entry;
    const uint64_t before   = std::max<uint64_t>(palette, dataOffset > 14 + infoSize ? dataOffset - 14 - infoSize : 0);
    const uint64_t rows     = isRle(h) ? 2 : rowBytes * static_cast<uint64_t>(h.height);
    if ((isRle(h) || rowBytes <= INT32_MAX) && !_twStreamHolds(s, before + rows)) return failWith(kTwErrEndOfStream);

    const int32_t depth = h.bitCount == 1 || h.bitCount == 4 ? 4 : h.bitCount == 8 ? 8 : 32;
    TwImage*      image = TwImageCreate(h.width, h.height, depth);
    if (!image) return nullptr;
    if (!TwImageAllocatePixels(image)) {
        TwImageDestroy(image);
        return nullptr;
    }
    uint32_t position = 14 + infoSize;
    bool     ok       = true;
    if (h.bitCount <= 8) {
        ok = readPalette(s, image, h);
        position += h.paletteEntries * (infoSize == 12 ? 3 : 4);
    }
    if (ok) ok = readPixels(s, image, h, position, dataOffset);
    if (!ok) {
        TwImageDestroy(image);
        return nullptr;
    }
    return image;
}

void put16(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void put32le(uint8_t* p, uint32_t v) { put16(p, v), put16(p + 2, v >> 16); }

}  // namespace

TwImage* TtBMPImageRead(const char* name)
{
    TwStream* s = TwStreamOpen(kTwStreamFileName, kTwStreamRead, name);
    if (!s) return nullptr;
    TwImage* image = readBmp(s);
    TwStreamClose(s, nullptr);
    return image;
}

TwImage* BMPImageWrite(TwImage* image, const char* name)
{
    const uint64_t rowBytes = (static_cast<uint64_t>(image->width) * 3 + 3) & ~uint64_t{3};
    const uint64_t fileSize = 54 + rowBytes * static_cast<uint64_t>(image->height);
    if (image->width < 0 || image->height < 0 || fileSize > UINT32_MAX || !image->pixels ||
        (image->depth != 32 && (image->depth != 4 && image->depth != 8))) {
        _twErrorRecord(kTwIdCore, kTwErrImageDepth);
        return nullptr;
    }
    if (image->depth != 32 && !image->palette) {
        _twErrorRecord(kTwIdCore, kTwErrImageDepth);
        return nullptr;
    }
    TwStream* s = TwStreamOpen(kTwStreamFileName, kTwStreamWrite, name);
    if (!s) return nullptr;
    uint8_t head[54] = {'B', 'M'};
    put32le(head + 2, static_cast<uint32_t>(fileSize));
    put32le(head + 10, 54);
    put32le(head + 14, 40);
    put32le(head + 18, static_cast<uint32_t>(image->width));
    put32le(head + 22, static_cast<uint32_t>(image->height));
    put16(head + 26, 1);
    put16(head + 28, 24);
    bool     ok  = TwStreamWrite(s, head, sizeof head) != nullptr;
    uint8_t* row = static_cast<uint8_t*>(twMalloc(rowBytes ? static_cast<size_t>(rowBytes) : 1));
    ok           = ok && row;
    for (int32_t y = image->height - 1; ok && y >= 0; y--) {
        memset(row, 0, static_cast<size_t>(rowBytes));
        const uint8_t* src = image->pixels + static_cast<size_t>(y) * image->stride;
        for (int32_t x = 0; x < image->width; x++) {
            const uint8_t* c = image->depth == 32 ? src + x * 4
                                                  : image->palette + (image->depth == 4 ? src[x] & 0x0F : src[x]) * 4;
            row[x * 3] = c[2], row[x * 3 + 1] = c[1], row[x * 3 + 2] = c[0];
        }
        ok = TwStreamWrite(s, row, static_cast<uint32_t>(rowBytes)) != nullptr;
    }
    if (row) twFree(row);
    if (!TwStreamClose(s, nullptr)) ok = false;
    return ok ? image : nullptr;
}
