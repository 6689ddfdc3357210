#include "support/saveimage.h"

SaveImage::SaveImage(bool pattern) : bytes(kSize, '\0')
{
    if (pattern)
        for (uint32_t i = 0; i < kSize; i++)
            bytes[i] = char((i * 131 + (i >> 8) * 7 + 1) & 0xFF);
    u32(0, 0x2A81511C);
    u32(4, kSize);
    if (!pattern)
        return;
    // in range: the profiles' pad, configuration, rider, look, bike, view and key-map
    // set, the language, the volumes, the music track, the riders unlocked and each high-score rider; names end in their field
    for (int n = 0; n < 2; n++) {
        const uint8_t in[][2] = {{1, 2}, {2, 3}, {3, 12}, {4, 5}, {5, 5}, {6, 4}, {75, 5}};
        for (const auto& f : in)
            u8(profile(n, f[0]), uint8_t(u8At(profile(n, f[0])) % f[1]));
        u8(profile(n, 19), 0);
    }
    u8(option(3128), 3);
    u8(option(6), uint8_t(u8At(option(6)) % 10));
    u8(option(7), 11);
    u8(option(4), 17);
    u8(option(5), 9);
    for (int level = 0; level < 12; level++)
        for (int e = 0; e < 24; e++) {
            u8(score(level, e, 4), uint8_t(u8At(score(level, e, 4)) % 12));
            u8(score(level, e, 19), 0);
        }
}

void SaveImage::u32(uint32_t offset, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = char(v >> (8 * i));
}

void SaveImage::text(uint32_t offset, const std::string& s) { bytes.replace(offset, s.size(), s); }

uint32_t SaveImage::u32At(uint32_t offset) const
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | u8At(offset + i);
    return v;
}
