/*
 * Checks how an image becomes a texture raster: which size and format TwImageFindRasterFormat
 * proposes, and how TwRasterSetFromImage packs the pixels into the raster's memory. The picture
 * helper builds images one row high, and formatFor reduces the proposal to its format bits. The
 * fixture starts the engine on the null GPU, so packed results are read from the pixels the driver
 * keeps for the raster.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/drvraster.h"
#include "support/drvstart.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"

namespace {
// The image points into the two vectors beside it. Moving a Picture keeps those buffers valid, but
// the image in a copy would still point at the source's vectors.
struct Picture {
    std::vector<uint8_t> pixels, palette;
    TwImage              image;
};

// A w x 1 picture: RGBA pixels for depth 32, else indices into the palette.
Picture picture(int32_t depth, std::vector<uint8_t> pixels, std::vector<uint8_t> palette = {})
{
    Picture p;
    p.pixels  = std::move(pixels);
    p.palette = std::move(palette);
    // 32-bit pixels take four bytes, so 8 bytes make a width of 2. Indices take one byte each, at
    // depth 4 as well.
    const int32_t w = depth == 32 ? int32_t(p.pixels.size() / 4) : int32_t(p.pixels.size());
    p.image = {0, w, 1, depth, depth == 32 ? w * 4 : w, p.pixels.data(), p.palette.empty() ? nullptr : p.palette.data(),
               0};
    return p;
}

int32_t formatFor(Picture& p)
{
    int32_t w, h, d, f;
    if (!TwImageFindRasterFormat(&p.image, 4, &w, &h, &d, &f))
        return -1;
    // Drops the raster type in the low byte: 0x204 becomes 0x200.
    return f & ~0xFF;
}

class DrvImage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(drvTestStartTessel(320, 240, 16), nullptr); }
    EnvVar gpu{"VSL_GPU", "null"};
};
}  // namespace

TEST_F(DrvImage, AlphaClassPicksTheTextureFormat)
{
    struct Case {
        const char* what;
        Picture     p;
        int32_t     want;
    };
    std::vector<Case> cases;
    cases.push_back({"opaque", picture(32, {1, 2, 3, 255, 4, 5, 6, 255}), 0x200});
    cases.push_back({"one clear pixel", picture(32, {1, 2, 3, 255, 4, 5, 6, 0}), 0x100});
    // A partial alpha outweighs a clear pixel, so the mix needs the format with several alpha
    // bits.
    cases.push_back({"clear then half", picture(32, {1, 2, 3, 0, 4, 5, 6, 128}), 0x300});
    cases.push_back({"alpha 15 counts as clear", picture(32, {1, 2, 3, 15}), 0x100});
    cases.push_back({"alpha 16 is partial", picture(32, {1, 2, 3, 16}), 0x300});
    // In a 32-bit image 250 is partial, while the next case takes the same alpha in a palette as
    // opaque.
    cases.push_back({"true colour 250 is partial", picture(32, {1, 2, 3, 250}), 0x300});
    cases.push_back({"palette 250", picture(8, {0, 1}, {9, 9, 9, 250, 8, 8, 8, 255}), 0x200});
    cases.push_back({"palette 200", picture(8, {1, 0}, {9, 9, 9, 255, 8, 8, 8, 200}), 0x300});
    cases.push_back({"palette 0", picture(8, {1}, {9, 9, 9, 255, 8, 8, 8, 0}), 0x100});
    // a 4-bit image's index reaches only its 16 entries: 0x10 is entry 0, not
    // the opaque entry 16 that lies past them
    std::vector<uint8_t> pal16(32 * 4, 255);
    // Only entry 0 is clear. The palette has 32 entries so that an index used unmasked, as 16,
    // would find an opaque one and give 0x200.
    pal16[3] = 0;
    cases.push_back({"4-bit index past 15", picture(4, {0x10}, pal16), 0x100});
    std::vector<uint8_t> clearOne(32 * 4, 255);
    clearOne[1 * 4 + 3] = 0;
    cases.push_back({"4-bit index 0x11 is entry 1", picture(4, {0x11}, clearOne), 0x100});
    for (Case& c : cases)
        EXPECT_EQ(formatFor(c.p), c.want) << c.what;
}

TEST_F(DrvImage, FindFormatSizesAndTypes)
{
    Picture p = picture(32, std::vector<uint8_t>(4 * 3000, 255));
    int32_t w, h, d, f;
    ASSERT_NE(TwImageFindRasterFormat(&p.image, 4, &w, &h, &d, &f), nullptr);
    // For type 4 the width of 3000 comes down to a power of two; type 2 below keeps it.
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(f, 0x204);
    ASSERT_NE(TwImageFindRasterFormat(&p.image, 2, &w, &h, &d, &f), nullptr);
    EXPECT_EQ(w, 3000);
    TwError e;
    // Fetches any older error first, so that the code checked below comes from the refused type 5.
    TwErrorGet(&e);
    EXPECT_EQ(TwImageFindRasterFormat(&p.image, 5, &w, &h, &d, &f), nullptr);
    TwErrorGet(&e);
    EXPECT_EQ(e.errorCode, kTwErrRasterType);
}

TEST_F(DrvImage, PacksEachFormat)
{
    struct Case {
        int32_t  format;
        uint32_t want[3];
    };
    // three pixels: (200, 100, 50) at alpha 255, 127 and 128; the formats
    // without alpha keep a pixel from alpha 128 on
    const Case cases[] = {
        {0x200, {0xCB26u, 0, 0xCB26u}},
        {0x100, {0xE586u, 0x6586u, 0xE586u}},
        {0x300, {0xFC63u, 0x7C63u, 0x8C63u}},
        {0x500, {0xFFC86432u, 0x7FC86432u, 0x80C86432u}},
        {0x600, {0xC86432u, 0, 0xC86432u}},
    };
    // For 0x200, 200 >> 3 = 25, 100 >> 2 = 25 and 50 >> 3 = 6 fill 5, 6 and 5 bits, which gives
    // 0xCB26. 0x300 keeps four bits of each channel, so alpha 127 becomes 7 and 128 becomes 8.
    for (const Case& c : cases) {
        Picture   p = picture(32, {200, 100, 50, 255, 200, 100, 50, 127, 200, 100, 50, 128});
        // Larger than the 3 x 1 picture, so there is a fourth pixel to show that nothing is
        // written past the picture.
        TwRaster* r = TwRasterCreate(4, 2, 0, 4 | c.format);
        ASSERT_NE(r, nullptr) << c.format;
        ASSERT_EQ(TwRasterSetFromImage(r, &p.image), r) << c.format;
        EXPECT_EQ(r->privateFlags & 0x06, 0);  // unlocked again
        const uint8_t* px    = drvRasterExt(r)->pixels;
        const int32_t  bytes = r->depth / 8;
        for (int i = 0; i < 3; i++) {
            uint32_t v = 0;
            for (int b = 0; b < bytes; b++)
                v |= uint32_t(px[i * bytes + b]) << (8 * b);
            EXPECT_EQ(v, c.want[i]) << std::hex << c.format << " pixel " << i;
        }
        // the rest of the raster stays as it was
        EXPECT_EQ(px[3 * bytes], 0);
        TwRasterDestroy(r);
    }
}

TEST_F(DrvImage, PaletteImagesAndRefusals)
{
    Picture   p = picture(8, {1, 0}, {0, 0, 0, 255, 255, 0, 0, 255});
    TwRaster* r = TwRasterCreate(2, 1, 0, 4 | 0x200);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(TwRasterSetFromImage(r, &p.image), r);
    // Index 1 comes first, so pixel 0 is red, 0xF800, with its low byte stored first.
    EXPECT_EQ(drvRasterExt(r)->pixels[1], 0xF8);  // red in the top five bits
    EXPECT_EQ(drvRasterExt(r)->pixels[2], 0);

    p.image.depth = 16;  // no conversion for 16-bit images
    EXPECT_EQ(TwRasterSetFromImage(r, &p.image), nullptr);
    // A refused image must not leave the raster locked.
    EXPECT_EQ(r->privateFlags & 0x06, 0);
    TwRasterDestroy(r);

    TwRaster* bare = TwRasterCreate(2, 1, 0, 4 | kTwRasterDontAllocate);
    // Back to a depth that converts, so the refusal comes from the raster, which has no pixel
    // memory.
    p.image.depth  = 8;
    EXPECT_EQ(TwRasterSetFromImage(bare, &p.image), nullptr);
    TwRasterDestroy(bare);
}
