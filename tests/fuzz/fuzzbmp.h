#pragma once
// BMP headers from random bytes claim sizes up to 2^31 pixels, and a reader
// that takes them fills every row it can: correct, and a run spent clearing
// memory. The reader's own size checks are tested elsewhere.
#include <cstddef>
#include <cstdint>

inline bool fuzzBmpClaimsTooMuch(const uint8_t* p, size_t size)
{
    if (size < 26) return false;
    auto le32 = [p](size_t at) { return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (uint32_t(p[at + 3]) << 24); };
    const bool os2 = le32(14) == 12;
    int64_t    w   = os2 ? (p[18] | (p[19] << 8)) : int32_t(le32(18));
    int64_t    h   = os2 ? (p[20] | (p[21] << 8)) : int32_t(le32(22));
    w = w < 0 ? -w : w;
    h = h < 0 ? -h : h;
    return w * h > (int64_t{1} << 20) || w > (1 << 16) || h > (1 << 16);
}

// The texture target's input: a type byte, then the image block. Whatever the
// type, a block the loader cannot make a texture of is read again by the BMP
// reader (a PNG the PNG reader refuses among them), which takes only a block
// that starts as a BMP: such a block claiming too much is skipped under every type.
inline bool fuzzTextureInputClaimsTooMuch(const uint8_t* data, size_t size)
{
    return size >= 3 && data[1] == 'B' && data[2] == 'M' && fuzzBmpClaimsTooMuch(data + 1, size - 1);
}

// The same for BMP files anywhere inside a larger input.
inline bool fuzzHoldsBmpClaimingTooMuch(const uint8_t* p, size_t size)
{
    for (size_t i = 0; i + 1 < size; i++)
        if (p[i] == 'B' && p[i + 1] == 'M' && fuzzBmpClaimsTooMuch(p + i, size - i)) return true;
    return false;
}
