#include "driver/drvtexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tessel/raster/twraster.h"

namespace {
// The fields conversion reads, on a raster of its own.
TwRaster rasterOf(int32_t format, int32_t depth, int32_t width, int32_t height, uint8_t* palette = nullptr)
{
    TwRaster r = {};
    r.parent   = &r;
    r.format   = uint8_t(format >> 8);
    r.depth    = depth;
    r.width    = width;
    r.height   = height;
    r.palette  = palette;
    return r;
}

// The upload buffer is exactly width x height x 4: nothing may land past it.
std::vector<uint8_t> convert(const TwRaster& r, const std::vector<uint8_t>& pixels)
{
    const size_t         bytes = size_t(r.width * r.height) * 4;
    std::vector<uint8_t> out(bytes + 8, 0xEE);
    drvTextureConvert(&r, pixels.data(), out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + bytes, out.end()), std::vector<uint8_t>(8, 0xEE));
    out.resize(bytes);
    return out;
}
}  // namespace

TEST(DrvTexture, SixteenAndThirtyTwoBitPixelsWiden)
{
    struct Case {
        int32_t              format, depth;
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> rgba;
    };
    const Case cases[] = {
        {0x100, 16, {0x00, 0x80}, {0, 0, 0, 255}},
        {0x100, 16, {0xFF, 0x7F}, {255, 255, 255, 0}},
        {0x100, 16, {0x10, 0x42}, {132, 132, 132, 0}},  // 5-bit 16 widens to 132
        {0x200, 16, {0x00, 0xF8}, {255, 0, 0, 255}},
        {0x200, 16, {0xE0, 0x07}, {0, 255, 0, 255}},
        {0x200, 16, {0x20, 0x00}, {0, 4, 0, 255}},  // 6-bit 1 widens to 4
        {0x200, 16, {0x09, 0x85}, {132, 162, 74, 255}},  // mid values: each widening repeats its own top bits
        {0x300, 16, {0xF0, 0xF0}, {0, 255, 0, 255}},
        {0x300, 16, {0x21, 0x43}, {51, 34, 17, 68}},
        {0x500, 32, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {0x600, 32, {1, 2, 3, 4}, {3, 2, 1, 255}},
        {0x2000, 8, {1}, {128, 128, 128, 128}},  // no palette
        {0x8600, 32, {1, 2, 3, 4}, {3, 2, 1, 255}},  // the mipmap bit is not the pixel format
        {0x0900, 8, {1}, {128, 128, 128, 128}},      // an unlisted format is indexed
    };
    for (const Case& c : cases) {
        // the pixel is the second of its row, so each format steps by its own width
        const TwRaster       r = rasterOf(c.format, c.depth, 2, 1);
        std::vector<uint8_t> row(8, 0);
        std::copy(c.pixel.begin(), c.pixel.end(), row.begin() + c.depth / 8);
        const std::vector<uint8_t> rgba = convert(r, row);
        EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 4, rgba.end()), c.rgba) << std::hex << c.format;
    }
}

TEST(DrvTexture, RowsFollowTheRastersStrideAndPalettesMapIndices)
{
    // 3x2 at 16 bits: rows of 8 bytes, the last two padding
    const TwRaster r565 = rasterOf(0x200, 16, 3, 2);
    std::vector<uint8_t> px = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xAA, 0xAA,
                               0xFF, 0xFF, 0x00, 0x00, 0x00, 0xF8, 0xAA, 0xAA};
    const std::vector<uint8_t> rgba = convert(r565, px);
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 12, rgba.begin() + 16), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 8, rgba.begin() + 12), (std::vector<uint8_t>{0, 0, 255, 255}));

    uint8_t palette[256 * 4];
    for (int i = 0; i < 256; i++)
        palette[i * 4] = uint8_t(i), palette[i * 4 + 1] = 1, palette[i * 4 + 2] = 2, palette[i * 4 + 3] = 3;
    const TwRaster pal8 = rasterOf(0x2000, 8, 2, 2, palette);
    const std::vector<uint8_t> p8 = convert(pal8, {5, 6, 0, 0, 7, 200, 0, 0});
    EXPECT_EQ(p8[0], 5);
    EXPECT_EQ(p8[4], 6);
    EXPECT_EQ(p8[8], 7);
    EXPECT_EQ(p8[12], 200);
    EXPECT_EQ(p8[13], 1);
    // 9 bytes of pixels round up to rows of 12
    std::vector<uint8_t> wide(24, 0xAA);
    std::fill(wide.begin(), wide.begin() + 9, 1);
    std::fill(wide.begin() + 12, wide.begin() + 21, 7);
    const std::vector<uint8_t> w8 = convert(rasterOf(0x2000, 8, 9, 2, palette), wide);
    EXPECT_EQ(w8[8 * 4], 1);
    EXPECT_EQ(w8[9 * 4], 7);

    // a 4-bit raster: two pixels to a byte, the left one high, rows of 4 bytes
    const TwRaster pal4 = rasterOf(0x4000, 4, 4, 2, palette);
    const std::vector<uint8_t> p4 = convert(pal4, {0x12, 0x34, 0, 0, 0xAB, 0xCD, 0, 0});
    const uint8_t want[] = {1, 2, 3, 4, 10, 11, 12, 13};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(p4[size_t(i) * 4], want[i]) << i;
}
