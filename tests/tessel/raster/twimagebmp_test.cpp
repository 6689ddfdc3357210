/*
 * Feeds BMP files to TtBMPImageRead and checks the TwImage that comes back, then writes images
 * with BMPImageWrite and reads them in again. The input comes either from ImageMagick, whose
 * decoding also serves as the reference, or from a BmpSpec that bmpFile turns into bytes. Those
 * bytes go through the fixture's read() into a temporary file, and the result is judged by depth,
 * palette and pixels. A refused file is judged by a null image plus the pending error code, which
 * outlives the call and so has to be drained between checks. An image that was read or created
 * belongs to the test, which destroys it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/allocwatch.h"
#include "support/bmpwriter.h"
#include "support/fakedevice.h"
#include "support/imagergba.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twimage.h"

namespace {

// Fetches the pending error. The tests count on the fetch also clearing it: a check for kTwErrNone
// after an earlier failure holds only because that failure was taken first.
TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Starts a fake engine for each test and holds the temporary directory that the files go to. A
// failed start is a fatal failure in SetUp, so the test body is not run.
class TwImageBmpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakeEngineStart(dev));
        // Drops anything the start left pending, so that the first takeError() in a test reports
        // on that test's own calls.
        takeError();
    }
    // Writes the bytes under one fixed name and reads that file, so a test may call it repeatedly
    // but has just the latest file on disk. The caller owns the image returned.
    TwImage* read(const std::string& bytes) { return TtBMPImageRead(dir.write("t.bmp", bytes).c_str()); }
    FakeDevice dev;
    TempDir    dir;
};

// Colours are 0xRRGGBB, and the sixteen differ from one another, so a wrong index shows up as a
// wrong colour.
const std::vector<uint32_t> kPalette16 = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x101010, 0x202020, 0x303030, 0x404040,
                                          0x505050, 0x606060, 0x707070, 0x808080, 0x909090, 0xA0A0A0, 0xB0B0B0, 0xC0C0C0};

}  // namespace

TEST_F(TwImageBmpTest, MatchesImageMagickAtEveryDepth)
{
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    const std::string src = dir.file("src.png");
    // A width of 37 leaves padding at each depth below 32 bits: 5 bytes padded to 8 at 1 bit, 19
    // to 20 at 4 bits, 37 to 40 at 8 bits and 111 to 112 at 24 bits. A reader that skipped the
    // padding wrongly would shear the picture.
    ASSERT_TRUE(magick("-size 37x19 'gradient:#ff0000-#0030ff' -fill '#20c040' -draw 'circle 18,9 18,2' '" + src + "'"));
    // The arguments end in an ImageMagick format prefix, which the quoted output name follows
    // directly. The bits and compression are what the file must say, while depth is what the image
    // must have once read.
    struct Case {
        const char* args;
        int         bits, depth, compression;
    };
    const Case cases[] = {
        {"-type bilevel BMP3:", 1, 4, 0},
        {"+dither -colors 16 -compress none BMP3:", 4, 4, 0},
        {"-type palette +dither -colors 16 BMP2:", 4, 4, 0},
        {"+dither -colors 200 -compress none BMP3:", 8, 8, 0},
        {"+dither -colors 200 -compress RLE BMP3:", 8, 8, 1},
        {"-type truecolor BMP3:", 24, 32, 0},
        {"-type truecolor BMP2:", 24, 32, 0},
        {"-alpha set -define bmp3:alpha=true BMP3:", 32, 32, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = dir.file("m" + std::to_string(n++) + ".bmp");
        ASSERT_TRUE(magick("'" + src + "' " + c.args + "'" + out + "'"));
        const std::string file = readFile(out);
        // Makes sure ImageMagick wrote the variant this case is about before the reader is judged
        // by it. Byte 14 is the low byte of the info header's size: a 12-byte header keeps its bit
        // count at 14 + 10 = 24, the longer ones at 14 + 14 = 28, with the compression at 30.
        ASSERT_EQ(file[file[14] == 12 ? 24 : 28], c.bits);
        ASSERT_EQ(file[14] == 12 ? 0 : file[30], c.compression);
        TwImage* image = TtBMPImageRead(out.c_str());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->depth, c.depth);
        std::vector<uint8_t> ours = imageRgba(image), want = magickRgba(out);
        for (size_t i = 3; i < ours.size(); i += 4) ours[i] = want[i] = 255;  // the reader keeps no alpha
        EXPECT_EQ(ours, want);
        TwImageDestroy(image);
    }
    // 16 bits as 5-6-5 (the 12-byte header has no masks): close to the source.
    const std::string out = dir.file("m16.bmp");
    ASSERT_TRUE(magick("'" + src + "' -define bmp:subtype=RGB565 BMP2:'" + out + "'"));
    TwImage* image = TtBMPImageRead(out.c_str());
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> ours = imageRgba(image), want = magickRgba(src);
    ASSERT_EQ(ours.size(), want.size());
    // Green has 6 bits, a step of 4, and may be off by 7; red and blue have 5 bits, a step of 8,
    // and may be off by 15. Both limits stay just under two steps. Alpha must match exactly.
    for (size_t i = 0; i < ours.size(); i++)
        EXPECT_NEAR(ours[i], want[i], i % 4 == 1 ? 7 : i % 4 == 3 ? 0 : 15) << i;  // a quantisation step or two
    TwImageDestroy(image);
}

TEST_F(TwImageBmpTest, ReadsOurOwnHeadersAndBitCounts)
{
    // 16 colours behind a 12-byte header: depth 4, every alpha 255.
    BmpSpec small{5, 3, 4, 12, 0, 0, kPalette16, bmpRows(5, 3, 4, [](int x, int y) { return (x + y * 5) % 16; })};
    TwImage* image = read(bmpFile(small));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 4);
    for (int i = 0; i < 16; i++) EXPECT_EQ(image->palette[i * 4 + 3], 255);
    // Entry 1 is 0xFF0000, so this also pins red as the first byte of a palette entry.
    EXPECT_EQ(image->palette[1 * 4], 0xFF);
    // Pixel (4, 2) has the value (4 + 2 * 5) % 16 = 14. A 4-bit image holds one index to a byte,
    // and row 2 is the bottom one although the file stores it first.
    EXPECT_EQ(image->pixels[2 * image->stride + 4], 14);
    TwImageDestroy(image);

    struct Case {
        const char* what;
        uint16_t    bits;
        uint32_t    value;  // of every pixel
        uint8_t     want[4];
    };
    // Short channels are shifted up and not stretched to the full range: 21 << 3 gives 168, and
    // the six-bit green 41 << 2 gives 164. In the 32-bit case the top byte 0x80 is dropped and
    // alpha still comes out as 255.
    const Case cases[] = {
        {"15 bits", 15, (21u << 10) | (9u << 5) | 30u, {21 << 3, 9 << 3, 30 << 3, 255}},
        {"16 bits", 16, (21u << 11) | (41u << 5) | 30u, {21 << 3, 41 << 2, 30 << 3, 255}},
        {"24 bits", 24, 0x123456, {0x12, 0x34, 0x56, 255}},
        {"32 bits", 32, 0x80123456, {0x12, 0x34, 0x56, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last field puts 6 bytes between the headers and the pixels, so the reader has to
        // follow the data offset and cannot just read on.
        BmpSpec spec{3, 2, c.bits, 40, 0, 0, {}, bmpRows(3, 2, c.bits, [&](int, int) { return c.value; }), 6};
        image = read(bmpFile(spec));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->depth, 32);
        // Looks at the last pixel of the second row, 2 * 4 = 8 bytes in, where a wrong row size or
        // pixel width would show.
        EXPECT_EQ(memcmp(image->pixels + image->stride + 8, c.want, 4), 0);
        TwImageDestroy(image);
    }

    // A 1-bit file with two colours used and a gap before the data.
    BmpSpec mono{9, 2, 1, 40, 0, 2, {0x000000, 0xFFFFFF}, bmpRows(9, 2, 1, [](int x, int y) { return (x + y) & 1; }), 10};
    image = read(bmpFile(mono));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels[0], 0);
    // The ninth pixel is the first bit of the row's second byte; (8 + 1) & 1 gives 1.
    EXPECT_EQ(image->pixels[image->stride + 8], 1);
    TwImageDestroy(image);
}

TEST_F(TwImageBmpTest, ReadsRle8)
{
    // Builds a 6 x 3 file from run-length operations. A pair {count, index} is a run, {0, 0} ends
    // the row, {0, 1} ends the bitmap, and {0, n, ...} with n of 3 or more is n literal indices.
    auto rle = [](const std::vector<std::vector<uint8_t>>& ops) {
        std::vector<uint32_t> pal(256);
        for (int i = 0; i < 256; i++) pal[i] = static_cast<uint32_t>(i * 0x010101);
        return bmpFile(BmpSpec{6, 3, 8, 40, 1, 0, pal, bmpRle(ops)});
    };
    // Bottom row first; an odd literal is padded; the top row ends the bitmap.
    TwImage* image = read(rle({{3, 7}, {3, 8}, {0, 0}, {0, 5, 1, 2, 3, 4, 5}, {1, 9}, {0, 0}, {9, 4}, {0, 1}}));
    ASSERT_NE(image, nullptr);
    // Top row first, the reverse of the order in the file. The run {9, 4} is longer than the row,
    // so it is cut at six pixels and must not spill over.
    const uint8_t want[3][6] = {{4, 4, 4, 4, 4, 4}, {1, 2, 3, 4, 5, 9}, {7, 7, 7, 8, 8, 8}};
    for (int y = 0; y < 3; y++) EXPECT_EQ(memcmp(image->pixels + y * image->stride, want[y], 6), 0) << y;
    TwImageDestroy(image);

    // An end of row before the end of bitmap, and rows never reached, leave index 0.
    image = read(rle({{2, 5}, {0, 0}, {0, 1}}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels[2 * image->stride], 5);
    EXPECT_EQ(image->pixels[0], 0);
    TwImageDestroy(image);

    // rows closed by the escapes take fewer bytes than runs painting every
    // pixel would: 300 x 200 from a few hundred bytes
    std::vector<std::vector<uint8_t>> ops = {{3, 9}, {0, 0}};
    // The pair above closes the bottom row and these 198 close the next ones, so the run of 7s
    // that follows lands in the 200th row, which is the top of the image.
    for (int y = 1; y < 199; y++) ops.push_back({0, 0});
    ops.push_back({2, 7});
    ops.push_back({0, 1});
    std::vector<uint32_t> grey(256);
    for (int i = 0; i < 256; i++) grey[i] = static_cast<uint32_t>(i * 0x010101);
    const std::string sparse = bmpFile(BmpSpec{300, 200, 8, 40, 1, 0, grey, bmpRle(ops)});
    // Keeps the sample meaningful: 1078 is 14 + 40 + 256 * 4 bytes of headers and palette, and
    // painting 60000 pixels with runs of at most 255 takes 471 bytes more. The operations above
    // come to 404 bytes, so a reader that demanded the larger amount would wrongly refuse this
    // file.
    ASSERT_LT(sparse.size(), 1078u + (2u * 300 * 200 + 254) / 255);
    image = read(sparse);
    ASSERT_NE(image, nullptr);
    // The bottom row has three 9s and then index 0, the top row two 7s and then index 0, and a row
    // closed by its escape alone is all index 0.
    EXPECT_EQ(image->pixels[199 * image->stride + 2], 9);
    EXPECT_EQ(image->pixels[199 * image->stride + 3], 0);
    EXPECT_EQ(image->pixels[1], 7);
    EXPECT_EQ(image->pixels[2], 0);
    EXPECT_EQ(image->pixels[100 * image->stride + 150], 0);
    TwImageDestroy(image);

    EXPECT_EQ(read(rle({{2, 5}, {0, 2, 1, 1}, {0, 1}})), nullptr);  // delta
    EXPECT_EQ(takeError().errorCode, int32_t(0x8000000cu));
    // The data stops after an end of row with no end of bitmap, which is refused, unlike the early
    // end of bitmap above.
    EXPECT_EQ(read(rle({{2, 5}, {0, 0}})), nullptr);  // runs out
}

TEST_F(TwImageBmpTest, RefusesWhatItCannotHold)
{
    // Two rows of 6 bytes, each padded to 8, make 16 bytes. Several cases below pair them with a
    // header they do not fit.
    const std::string rows = bmpRows(2, 2, 24, [](int, int) { return 0u; });
    struct Case {
        const char* what;
        std::string file;
        int32_t     error;
    };
    std::string noMagic = bmpFile(BmpSpec{2, 2, 24, 40, 0, 0, {}, rows});
    // A file without the BM mark gives null but sets no error, unlike the other cases in the
    // table.
    noMagic[1]          = 'A';
    std::string bigInfo = bmpFile(BmpSpec{2, 2, 24, 40, 0, 0, {}, rows});
    // The size is stored low byte first, so this is 0x0409, one more than the largest size the
    // reader takes.
    bigInfo[14]         = 0x09, bigInfo[15] = 0x04;  // 1033
    // Three kinds of failure are kept apart: 0x8000000c for a header the reader does not support,
    // 0x80000002 for a size that overflows, and 2 for a file that ends too soon. Three rows need
    // 24 bytes where 16 are present, and the cut at 30 leaves just 16 of the 40 header bytes.
    const Case cases[] = {
        {"no BM", noMagic, kTwErrNone},
        {"info header too large", bigInfo, int32_t(0x8000000cu)},
        {"info header too small", bmpFile(BmpSpec{2, 2, 24, 8, 0, 0, {}, rows}), int32_t(0x8000000cu)},
        {"RLE4", bmpFile(BmpSpec{2, 2, 4, 40, 2, 0, kPalette16, rows}), int32_t(0x8000000cu)},
        {"RLE8 at 4 bits", bmpFile(BmpSpec{2, 2, 4, 40, 1, 0, kPalette16, bmpRle({{0, 1}})}), int32_t(0x8000000cu)},
        {"bit fields", bmpFile(BmpSpec{2, 2, 16, 40, 3, 0, {}, rows}), int32_t(0x8000000cu)},
        {"palette after a 108-byte header", bmpFile(BmpSpec{2, 2, 8, 108, 0, 0, kPalette16, rows}), int32_t(0x8000000cu)},
        {"negative height", bmpFile(BmpSpec{2, -2, 24, 40, 0, 0, {}, rows}), int32_t(0x8000000cu)},
        {"zero width", bmpFile(BmpSpec{0, 2, 24, 40, 0, 0, {}, rows}), int32_t(0x8000000cu)},
        {"height x stride overflows", bmpFile(BmpSpec{0x7FFFFFFF, 0x7FFFFFFF, 32, 40, 0, 0, {}, rows}), int32_t(0x80000002u)},
        {"rows cut short", bmpFile(BmpSpec{2, 3, 24, 40, 0, 0, {}, rows}), 2},
        {"short info header", bmpFile(BmpSpec{2, 2, 24, 40, 0, 0, {}, rows}).substr(0, 30), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.file), nullptr);
        EXPECT_EQ(takeError().errorCode, c.error);
    }
    // rows of a 64M-pixel width in a file of a few bytes: refused before the
    // image is made
    {
        // A row of 67108863 pixels takes 201326592 bytes after padding, and the file has 16 bytes
        // of pixels.
        const std::string wide = bmpFile(BmpSpec{0x3FFFFFF, 3, 24, 40, 0, 0, {}, rows});
        AllocWatch        watch;
        EXPECT_EQ(read(wide), nullptr);
        EXPECT_EQ(takeError().errorCode, 2);
        // The limit is 1 MiB in total, far less than a single row would need, so passing it means
        // the length check came before the allocation.
        EXPECT_LT(AllocWatch::total, size_t(1) << 20);
    }
    // a run-length image may end early, but not its palette nor the gap before
    // its pixels: 640M pixels whose 256 colours, or whose data offset, the
    // file does not reach are refused before the image is made
    const std::string end("\0\1", 2);
    std::string       farData = bmpFile(BmpSpec{0xFFFFFF, 40, 8, 40, 1, 2, {0x102030, 0}, end});
    farData[11]               = 0x10;  // data offset 0x1000 + its low byte
    // In the first file the count of used colours is 0, which at 8 bits stands for 256, so the
    // palette should take 1024 bytes where one entry is present. In the second the palette is
    // complete, but the pixels are said to start far beyond the end.
    for (const std::string& rle : {bmpFile(BmpSpec{0xFFFFFF, 40, 8, 40, 1, 0, {0x102030}, end}), farData}) {
        AllocWatch watch;
        EXPECT_EQ(read(rle), nullptr);
        EXPECT_EQ(takeError().errorCode, 2);
        EXPECT_LT(AllocWatch::total, size_t(1) << 20);
    }
    // but its end of bitmap may close every row: 2 x 100000 pixels from two bytes
    TwImage* image = read(bmpFile(BmpSpec{2, 100000, 8, 40, 1, 2, {0x102030, 0}, end}));
    ASSERT_NE(image, nullptr);
    // The last pixel of the last row proves that the rows were allocated and cleared, although no
    // run ever painted them.
    EXPECT_EQ(image->pixels[99999 * image->stride + 1], 0);
    TwImageDestroy(image);
    // A bit count it cannot convert: each row said, the image made and its rows
    // left cleared
    {
        // The pixel bytes and the colours are all ones, so anything copied into the image by
        // mistake would differ from the zeros expected below.
        TwImage* odd = read(bmpFile(BmpSpec{3, 2, 2, 40, 0, 0, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
                                            std::string(8, '\xFF')}));
        ASSERT_NE(odd, nullptr);
        EXPECT_EQ(odd->depth, 32);
        EXPECT_EQ(odd->palette, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(odd->pixels), 12), std::string(12, '\0'));
        // An image and an error come back together here, so a caller cannot take a non-null result
        // as proof that no error is pending.
        EXPECT_EQ(takeError().errorCode, int32_t(0x8000000fu));
        TwImageDestroy(odd);
    }
    // A 16-byte header has no compression field: plain rows.
    image = read(bmpFile(BmpSpec{2, 2, 24, 16, 0, 0, {}, rows}));
    EXPECT_NE(image, nullptr);
    if (image) TwImageDestroy(image);
}

TEST_F(TwImageBmpTest, WritesTwentyFourBitFiles)
{
    TwImage* image = TwImageCreate(3, 2, 8);
    ASSERT_TRUE(TwImageAllocatePixels(image));
    for (int i = 0; i < 256; i++) {
        // The three channels follow different formulas, so swapped channels would be noticed.
        // Alpha is 0 because a 24-bit file cannot carry it, and it must read back as 255.
        const uint8_t c[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55), static_cast<uint8_t>(255 - i), 0};
        memcpy(image->palette + i * 4, c, 4);
    }
    // Eight bytes cover both rows at a stride of four, padding included.
    for (int i = 0; i < 8; i++) image->pixels[i] = static_cast<uint8_t>(i * 31);
    const std::string name = dir.file("w.bmp");
    ASSERT_EQ(BMPImageWrite(image, name.c_str()), image);
    const std::string file = readFile(name);
    // Three pixels take 9 bytes, padded to 12, after 14 + 40 bytes of headers; 24-bit files need
    // no palette. The size field checked below is 54 + 24 = 78.
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<uint8_t>(file[2]), 78);
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(file[14], 40);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(file[54 + 9], 0);  // padding of the bottom row

    TwImage* back = TtBMPImageRead(name.c_str());
    ASSERT_NE(back, nullptr);
    std::vector<uint8_t> want = imageRgba(image);
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    EXPECT_EQ(imageRgba(back), want);
    if (haveMagick()) {
        EXPECT_EQ(magickRgba(name), want);
    }
    TwImageDestroy(back);
    TwImageDestroy(image);
}

// Rows whose pixels fill their stored row to the byte, an 8-bit palette behind a
// short header and pixel data placed past 64 KiB.
TEST_F(TwImageBmpTest, FullRowsShortHeadersAndFarData)
{
    // The modulo is both the number of palette entries and the bound on the pixel values, so that
    // each index has a colour.
    struct Case { const char* what; int32_t width; uint16_t bits; uint32_t infoSize; int32_t gap; uint32_t modulo; };
    // In the last case the pixels start at 14 + 40 + 1024 + 65536 = 66614, or 0x10436, so a reader
    // that kept only 16 bits of the offset would land in the palette.
    const Case kCases[] = {
        {"1 bit, 8 wide", 8, 1, 40, 0, 2},
        {"4 bits, 4 wide", 4, 4, 40, 0, 16},
        {"8 bits, 12-byte header", 3, 8, 12, 0, 256},
        {"data past 64 KiB", 3, 8, 40, 0x10000, 256},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> palette;
        for (uint32_t i = 0; i < c.modulo; i++) palette.push_back(i * 0x010101u);
        // The 1 added keeps the first pixel from being 0, which could not be told from a cleared
        // image.
        auto value = [&](int x, int y) { return uint32_t(x + y * c.width + 1) % c.modulo; };
        BmpSpec spec{c.width, 2, c.bits, c.infoSize, 0, 0, palette, bmpRows(c.width, 2, c.bits, value), c.gap};
        TwImage* image = read(bmpFile(spec));
        ASSERT_NE(image, nullptr);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < c.width; x++) EXPECT_EQ(image->pixels[y * image->stride + x], value(x, y)) << x << "," << y;
        // The last entry is the one that goes wrong when the entry size is mistaken: behind a
        // 12-byte header an entry has 3 bytes, not 4.
        EXPECT_EQ(image->palette[(c.modulo - 1) * 4], uint8_t(c.modulo - 1));
        TwImageDestroy(image);
    }
}

// Compression only matters below 24 bits; header sizes up to 1032 are read; a
// 15-bit row is stored as 16-bit words; a gap after a 3-byte palette is skipped.
TEST_F(TwImageBmpTest, CompressionHeaderSizesAndRowWidthsAtTheirEdges)
{
    struct Case { const char* what; int32_t width; uint16_t bits; uint32_t infoSize; int32_t compression; int32_t gap; bool ok; };
    // At 24 bits, compression 1 and 3 are read as plain rows while 2 is refused. A 20-byte header
    // ends at 34, just enough to include the compression field at 30, so its value counts.
    // Seventeen 15-bit pixels take 34 bytes as words, padded to 36; packed tightly they would take
    // 32.
    const Case kCases[] = {
        {"24 bits, compression 1", 3, 24, 40, 1, 0, true},
        {"24 bits, compression 3", 3, 24, 40, 3, 0, true},
        {"24 bits, compression 2", 3, 24, 40, 2, 0, false},
        {"compression 2 in a 20-byte header", 3, 24, 20, 2, 0, false},
        {"a 1032-byte header", 3, 24, 1032, 0, 0, true},
        {"15 bits, 17 wide", 17, 15, 40, 0, 0, true},
        {"8 bits, 12-byte header and a gap", 3, 8, 12, 0, 4, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> palette;
        if (c.bits == 8)
            for (uint32_t i = 0; i < 256; i++) palette.push_back(i * 0x010101u);
        auto value = [&](int x, int y) {
            return c.bits == 8 ? uint32_t(x + 3 * y + 1) : c.bits == 15 ? uint32_t((x + y) & 0x7FFF) : 0x102030u + x + y;
        };
        BmpSpec spec{c.width, 2, c.bits, c.infoSize, c.compression, 0, palette, bmpRows(c.width, 2, c.bits, value), c.gap};
        TwImage* image = read(bmpFile(spec));
        if (!c.ok) {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(takeError().errorCode, int32_t(0x8000000cu));
            continue;
        }
        ASSERT_NE(image, nullptr);
        for (int y = 0; y < 2; y++) {
            // Takes the last pixel of each row, where an error in row size or data offset adds up;
            // an 8-bit image has one byte to a pixel and the others four.
            const uint8_t* last = image->pixels + y * image->stride + (c.width - 1) * (image->depth / 8);
            const uint32_t v    = value(c.width - 1, y);
            // Byte 2 is blue, the lowest bits of the value. In the second row of the 15-bit case
            // the value is 16 + 1 = 17, and 17 << 3 gives 136.
            const uint8_t  want = c.bits == 8 ? uint8_t(v) : c.bits == 24 ? uint8_t(v) : uint8_t((v & 0x1F) << 3);
            EXPECT_EQ(last[c.bits == 8 ? 0 : 2], want) << y;
        }
        TwImageDestroy(image);
    }
}

TEST_F(TwImageBmpTest, WritesEveryDepthAndSizesOfEveryByte)
{
    // The sizes are picked so that a field needs more than its lowest byte: the width is 0x012C,
    // and the file size 54 + 900 * 100 = 90054 is 0x015FC6.
    TwImage* wide = TwImageCreate(300, 100, 32);
    ASSERT_TRUE(TwImageAllocatePixels(wide));
    for (int32_t i = 0; i < 300 * 100 * 4; i++) wide->pixels[i] = static_cast<uint8_t>(i * 7);
    const std::string name = dir.file("wide.bmp");
    ASSERT_EQ(BMPImageWrite(wide, name.c_str()), wide);
    const std::string file = readFile(name);
    ASSERT_EQ(file.size(), 54u + 900u * 100u);
    EXPECT_EQ(file.substr(2, 4), std::string("\xC6\x5F\x01\x00", 4));  // 90054
    EXPECT_EQ(file.substr(18, 8), std::string("\x2C\x01\x00\x00\x64\x00\x00\x00", 8));
    TwImage* back = TtBMPImageRead(name.c_str());
    ASSERT_NE(back, nullptr);
    std::vector<uint8_t> want = imageRgba(wide);
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    EXPECT_EQ(imageRgba(back), want);
    TwImageDestroy(back);
    TwImageDestroy(wide);

    TwImage* four = TwImageCreate(5, 2, 4);
    ASSERT_TRUE(TwImageAllocatePixels(four));
    for (int i = 0; i < 16; i++) {
        const uint8_t c[4] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 0};
        memcpy(four->palette + i * 4, c, 4);
    }
    // The largest index is 4 * 3 + 1 = 13, within the sixteen palette entries.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 5; x++) four->pixels[y * four->stride + x] = static_cast<uint8_t>(x * 3 + y);
    const std::string fourName = dir.file("four.bmp");
    ASSERT_EQ(BMPImageWrite(four, fourName.c_str()), four);
    back = TtBMPImageRead(fourName.c_str());
    ASSERT_NE(back, nullptr);
    // The comparison is by colour, so it holds whatever depth the file reads back as.
    want = imageRgba(four);
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    EXPECT_EQ(imageRgba(back), want);
    TwImageDestroy(back);
    TwImageDestroy(four);
}
