/*
 * Checks the images TtPNGImageRead makes from PNG files that the tests encode themselves. Samples
 * in a PngPixels are turned into file bytes by refPngEncode or pngFile, written to a temporary
 * file through read(), and the resulting TwImage is compared with a reference decoder or with
 * values worked out by hand. Damaged files must give null, and a good file must leave no error
 * pending. The error state lasts between calls, so the tests drain it before they rely on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fakedevice.h"
#include "support/imagergba.h"
#include "support/pngref.h"
#include "support/pngwriter.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twimage.h"

namespace {

TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

class TwImagePngTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakeEngineStart(dev));
        // The last test expects no error after a good read, so nothing from the start may linger.
        takeError();
    }
    TwImage* read(const std::string& bytes) { return TtPNGImageRead(dir.write("t.png", bytes).c_str()); }
    FakeDevice dev;
    TempDir    dir;
};

// Builds the bytes of a palette of n entries, entry i being (i, 2 * i, 255 - i). The doubled
// channel wraps beyond entry 127: entry 200 gets 400 - 256 = 144.
std::string palette(int n)
{
    std::string p;
    // The braces build the string from three characters, so the zero bytes of entry 0 are kept.
    for (int i = 0; i < n; i++) p += std::string{static_cast<char>(i), static_cast<char>(i * 2), static_cast<char>(255 - i)};
    return p;
}

}  // namespace

TEST_F(TwImagePngTest, GivesTheDepthAndPaletteOfEachColourType)
{
    struct Case {
        int depth, colorType, imageDepth;
    };
    // Grey without alpha becomes an 8-bit image at each depth listed, true colour or anything with
    // an alpha channel becomes 32 bits, and a palette file becomes 4 bits up to depth 4 and 8 bits
    // at depth 8.
    const Case cases[] = {{1, 0, 8}, {2, 0, 8}, {8, 0, 8}, {16, 0, 8}, {8, 2, 32}, {16, 2, 32}, {1, 3, 4},
                          {4, 3, 4}, {8, 3, 8}, {8, 4, 32}, {16, 4, 32}, {8, 6, 32}, {16, 6, 32}};
    for (const Case& c : cases)
        for (bool interlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.depth << "/" << c.colorType << (interlace ? " interlaced" : ""));
            PngPixels px{7, 5, c.depth, c.colorType, {}};
            const int      entries = c.depth < 3 ? 1 << c.depth : 7;
            // Palette samples are held below the number of entries, as an index past the palette
            // would make the file invalid; other samples may use their full range.
            const uint32_t max     = c.colorType == 3 ? entries - 1 : (1u << c.depth) - 1;
            // The multiplier scatters the samples but gives the same ones on each run.
            for (size_t i = 0; i < 7 * 5 * static_cast<size_t>(pngChannels(c.colorType)); i++)
                px.samples.push_back(static_cast<uint16_t>((i * 2654435761u >> 7) % (max + 1)));
            const std::string plte = c.colorType == 3 ? palette(entries) : "";
            // Two alpha values cover both entries at depth 1 but only the first two of seven at
            // depths 4 and 8, where the rest have to come out opaque.
            const std::string trns = c.colorType == 3 ? "\x11\x22" : "";
            const std::string file = refPngEncode(px, interlace, plte, trns);
            TwImage*          image = read(file);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->depth, c.imageDepth);
            EXPECT_EQ(imageRgba(image), refPngDecodeRgba(file).rgba);
            TwImageDestroy(image);
        }
}

TEST_F(TwImagePngTest, GreyBelowEightBitsScalesOntoAGreyRamp)
{
    PngPixels px{4, 1, 2, 0, {0, 1, 2, 3}};
    // The second round adds a transparent key for the grey sample 1, stored as two bytes, and
    // expects the same result as the first.
    for (const std::string& trns : {std::string(), std::string("\0\1", 2)}) {
        PngOptions opt;
        opt.trns       = trns;  // a key adds nothing to the one byte a pixel
        TwImage* image = read(pngFile(px, opt));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->depth, 8);
        // Two-bit samples run from 0 to 3 and are multiplied by 255 / 3 = 85.
        const uint8_t want[4] = {0, 85, 170, 255};
        EXPECT_EQ(memcmp(image->pixels, want, 4), 0);
        EXPECT_EQ(image->palette[170 * 4], 170);
        EXPECT_EQ(image->palette[170 * 4 + 3], 255);
        TwImageDestroy(image);
    }
}

TEST_F(TwImagePngTest, PaletteAndTransparencyStayInsideTheImagePalette)
{
    // The sixth pixel uses index 200, the last entry of the 201-entry palette set below.
    PngPixels  px{3, 2, 8, 3, {0, 1, 2, 3, 4, 200}};
    PngOptions opt;
    opt.plte = palette(201);
    opt.trns = "\x10\x20\x30";
    TwImage* image = read(pngFile(px, opt));
    ASSERT_NE(image, nullptr);
    // The file gives alpha for three entries; those after them are opaque.
    const uint8_t alpha[5] = {0x10, 0x20, 0x30, 255, 255};
    for (int i = 0; i < 5; i++) EXPECT_EQ(image->palette[i * 4 + 3], alpha[i]) << i;
    EXPECT_EQ(image->palette[200 * 4 + 1], static_cast<uint8_t>(400));
    EXPECT_EQ(image->palette[201 * 4], 201);  // past the file's palette: the grey ramp
    TwImageDestroy(image);

    // A 4-bit image with a full 256-entry palette and tRNS keeps 16 entries.
    PngPixels small{2, 1, 4, 3, {15, 3}};
    // The palette and the alpha list are sixteen times longer than a 4-bit image can hold, so
    // copying them whole would run past its palette.
    opt.plte = palette(256);
    opt.trns = std::string(256, '\x40');
    image    = read(pngFile(small, opt));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 4);
    EXPECT_EQ(image->pixels[0], 15);
    // Entry 15 is the last one kept, and its blue is 255 - 15 = 240.
    EXPECT_EQ(image->palette[15 * 4 + 2], 240);
    EXPECT_EQ(image->palette[15 * 4 + 3], 0x40);
    TwImageDestroy(image);
}

TEST_F(TwImagePngTest, FailuresGiveNull)
{
    EXPECT_EQ(TtPNGImageRead(nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000001u));
    EXPECT_EQ(TtPNGImageRead(dir.file("none.png").c_str()), nullptr);
    takeError();
    PngPixels         px{5, 4, 8, 6, std::vector<uint16_t>(80, 9)};
    const std::string good = pngFile(px);
    std::string       badCrc = good;
    // The signature takes 8 bytes and the header chunk 25, so byte 40 is the last letter of the
    // second chunk's type, which that chunk's checksum covers.
    badCrc[40] ^= 1;
    // In turn: the end cut off, a checksum that no longer matches, a file that stops after the
    // first chunk's length, and a different signature.
    for (const std::string& f : {good.substr(0, good.size() - 20), badCrc, good.substr(0, 12), std::string("GIF89a")}) {
        EXPECT_EQ(read(f), nullptr);
    }
    // The undamaged bytes still read after the failures, so the damage is what was refused. Byte 3
    // is alpha, which is kept from the file here.
    TwImage* image = read(good);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels[3], 9);
    TwImageDestroy(image);
}

// An empty first IDAT or an empty PLTE makes the decoder ask for no bytes: a
// good read must not leave an error pending behind it.
TEST_F(TwImagePngTest, EmptyChunksLeaveNoErrorPending)
{
    PngPixels         px{3, 2, 8, 2, {}};
    for (int i = 0; i < 18; i++) px.samples.push_back(static_cast<uint16_t>(i * 13));
    const std::string data = zlibFixed(pngFilteredRows(px, 5, false));
    const std::string head = pngSignature() + pngIhdr(3, 2, 8, 2, 0);
    const std::string tail = pngChunk("IDAT", data) + pngChunk("IEND", "");
    // The first file splits its pixel data into an empty chunk and a full one; the second has an
    // empty palette, which a true-colour image does not need.
    for (const std::string& f : {head + pngChunk("IDAT", "") + tail, head + pngChunk("PLTE", "") + tail}) {
        TwImage* image = read(f);
        ASSERT_NE(image, nullptr);
        // Four bytes to a pixel put the second red at byte 4; it is sample 3, and 3 * 13 = 39.
        EXPECT_EQ(image->pixels[4], 39);  // the second pixel's red
        EXPECT_EQ(takeError().errorCode, kTwErrNone);
        TwImageDestroy(image);
    }
}
