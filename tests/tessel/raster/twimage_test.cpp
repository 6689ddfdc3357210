/*
 * Runs images through allocation, lookup by file name, masking, gamma correction, copying between
 * depths and shrinking, with pixels small enough to work out by hand. Files are short texts in a
 * temporary folder; reader functions registered per extension turn them into images, so formats
 * must be registered and the search path set before a read. Each test starts its own engine and
 * destroys the images it makes. Failures are checked twice, by the returned value and by the
 * recorded error code.
 */
#include "tessel/raster/twimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/fakedevice.h"
#include "support/imagergba.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"

namespace {

TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

class TwImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakeEngineStart(dev));
        // Reads off anything the start recorded, so that the errors seen later belong to the test.
        takeError();
    }
    FakeDevice dev;
};

// The caller owns the result. EXPECT is used because ASSERT can't return from a function with a
// value, so after a failure the image, even a null one, is still handed back.
TwImage* makeImage(int32_t w, int32_t h, int32_t depth)
{
    TwImage* image = TwImageCreate(w, h, depth);
    EXPECT_TRUE(image && TwImageAllocatePixels(image));
    return image;
}

// Reads a file of our own toy format: "W H V" makes a 32-bit image filled with V.
std::vector<std::string> gReads;
// The path is recorded before the text is parsed, so a read that fails is listed too. V goes into
// all the bytes, alpha included; text without three numbers gives null.
TwImage* toyRead(const char* name)
{
    gReads.push_back(name);
    const std::string text = readFile(name);
    int               w = 0, h = 0, v = 0;
    if (sscanf(text.c_str(), "%d %d %d", &w, &h, &v) != 3) return nullptr;
    TwImage* image = makeImage(w, h, 32);
    memset(image->pixels, v, static_cast<size_t>(image->stride) * h);
    return image;
}

}  // namespace

TEST_F(TwImageTest, PixelsAreLaidOutWithPaddedRowsAndTrailingPalette)
{
    struct Case {
        int32_t w, depth, stride;
        bool    palette;
    };
    // Rows are padded to a multiple of 4 bytes: width 5 at 8 bits takes 8, and width 3 at 32 bits
    // takes 12. A 4-bit pixel still fills a whole byte, and a zero width allocates successfully
    // with stride 0.
    const Case cases[] = {{1, 4, 4, true}, {5, 8, 8, true}, {8, 8, 8, true}, {3, 32, 12, false}, {0, 32, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * 100 + c.depth);
        TwImage* image = TwImageCreate(c.w, 3, c.depth);
        ASSERT_EQ(TwImageAllocatePixels(image), image);
        EXPECT_EQ(image->stride, c.stride);
        EXPECT_EQ(image->flags, kTwImageOwnsPixels);
        EXPECT_EQ(image->palette, c.palette ? image->pixels + 3 * c.stride : nullptr);
        // Allocating twice returns null but records no error, whereas freeing twice returns null
        // and records 0x8000000c.
        EXPECT_EQ(TwImageAllocatePixels(image), nullptr);  // already has pixels
        EXPECT_EQ(takeError().errorCode, kTwErrNone);
        EXPECT_EQ(TwImageFreePixels(image), image);
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(TwImageFreePixels(image), nullptr);
        EXPECT_EQ(takeError().errorCode, int32_t(0x8000000cu));
        EXPECT_EQ(TwImageDestroy(image), 1);
    }
    // A size whose bytes do not fit is refused, not wrapped.
    TwImage* huge = TwImageCreate(0x40000000, 0x40000, 32);
    // A row needs 2^30 * 4 = 2^32 bytes, which would wrap to 0 in 32 bits, and 2^18 rows make 2^50
    // bytes.
    EXPECT_EQ(TwImageAllocatePixels(huge), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000002u));
    TwImageDestroy(huge);
}

TEST_F(TwImageTest, FindsFilesAlongThePathByRegisteredFormat)
{
    TempDir dir;
    dir.write("a/grass.png", "1 1 1");
    dir.write("b/grass.bmp", "1 1 2");
    dir.write("b/grass.png", "1 1 3");
    dir.write("b/rock.BMP", "2 1 4");
    ASSERT_EQ(TwImageRegisterImageFormat("bmp", toyRead, nullptr), 1);
    ASSERT_EQ(TwImageRegisterImageFormat("PNG", toyRead, nullptr), 1);

    // Entries are separated by semicolons, and here each ends in a slash, with the file name
    // following it.
    ASSERT_TRUE(TwImageSetPath((dir.path() + "/a/;" + dir.path() + "/b/").c_str()));
    const char* t = TwImageFindFileType("grass");
    ASSERT_NE(t, nullptr);
    // Folder a holds only the png, so the result doesn't depend on format order. The extension
    // comes back in lower case although it was registered as "PNG".
    EXPECT_STREQ(t, ".png");
    EXPECT_STREQ(TwImageFindFileType("rock"), ".bmp");  // file names match in any case
    EXPECT_EQ(TwImageFindFileType("sand"), nullptr);

    // The last registered is tried first; a name found in no entry fails.
    ASSERT_TRUE(TwImageSetPath((dir.path() + "/b/").c_str()));
    EXPECT_STREQ(TwImageFindFileType("grass"), ".png");

    // Reading walks the entries until one gives an image.
    ASSERT_TRUE(TwImageSetPath((dir.path() + "/none/;" + dir.path() + "/b/;" + dir.path() + "/a/").c_str()));
    gReads.clear();
    TwImage* image = TwImageRead("grass.png", nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels[0], 3);
    // The list holds one path: the reader was not called for the folder without the file, and the
    // search stopped before folder a.
    EXPECT_EQ(gReads, std::vector<std::string>{dir.path() + "/b/grass.png"});
    TwImageDestroy(image);

    // No extension, an unknown one, or an extension in a folder name: no read.
    EXPECT_EQ(TwImageRead("grass", nullptr), nullptr);
    EXPECT_EQ(TwImageRead("grass.tga", nullptr), nullptr);
    EXPECT_EQ(TwImageRead("b.png/grass", nullptr), nullptr);

    // An absolute name is read as it stands.
    gReads.clear();
    image = TwImageRead((dir.path() + "/a/grass.png").c_str(), "");
    ASSERT_NE(image, nullptr);
    // Searching the path would have met folder b first and given 3.
    EXPECT_EQ(image->pixels[0], 1);
    TwImageDestroy(image);

    // An extension keeps its first 18 characters.
    dir.write("b/long.abcdefghijklmnopqr", "1 1 5");
    ASSERT_EQ(TwImageRegisterImageFormat("abcdefghijklmnopqrst", toyRead, nullptr), 1);
    ASSERT_TRUE(TwImageSetPath((dir.path() + "/b/").c_str()));
    EXPECT_STREQ(TwImageFindFileType("long"), ".abcdefghijklmnopqr");

    // Registering again replaces only the functions given.
    ASSERT_EQ(TwImageRegisterImageFormat("Png", nullptr, nullptr), 1);
    // "Png" matched the entry made as "PNG", whose reader survived the null arguments; otherwise
    // this read would fail.
    image = TwImageRead("grass.png", nullptr);
    ASSERT_NE(image, nullptr);
    TwImageDestroy(image);
}

TEST_F(TwImageTest, MaskGivesAlphaFromItsBrightestChannel)
{
    TempDir dir;
    dir.write("pic.png", "2 2 9");
    dir.write("small.png", "1 2 0");
    ASSERT_EQ(TwImageRegisterImageFormat("png", toyRead, nullptr), 1);
    ASSERT_TRUE(TwImageSetPath((dir.path() + "/").c_str()));
    // A mask that can't be read fails the whole read, rather than giving the picture without a
    // mask.
    EXPECT_EQ(TwImageRead("pic.png", "missing.png"), nullptr);
    EXPECT_EQ(TwImageRead("pic.png", "small.png"), nullptr);  // smaller than the image
    EXPECT_EQ(takeError().errorCode, int32_t(0x8000000cu));

    // An 8-bit image with a grey 8-bit mask becomes 32 bits with the mask's grey as alpha.
    TwImage* image = makeImage(3, 2, 8);
    TwImage* mask  = makeImage(4, 2, 8);
    for (int i = 0; i < 256; i++) {
        const uint8_t c[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 9};
        memcpy(image->palette + i * 4, c, 4);
        const uint8_t g[4] = {static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i), static_cast<uint8_t>(i / 3), 0};
        memcpy(mask->palette + i * 4, g, 4);
    }
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) {
            // The pixel value is a palette index, which the red channel repeats. At x = 2, y = 1
            // the image index is 21, giving red 21 and green 234, and the mask index is 141,
            // giving alpha 141.
            if (x < 3) image->pixels[y * image->stride + x] = static_cast<uint8_t>(10 * x + y);
            mask->pixels[y * mask->stride + x] = static_cast<uint8_t>(100 + 20 * x + y);
        }
    for (int i = 0; i < 256; i++) mask->palette[i * 4 + 3] = mask->palette[i * 4 + 1];  // what the mask read does
    // Applying takes the mask's alpha channel as it stands, so green, the largest here, had to be
    // copied there first. The mask is one column wider than the image, and the extra column is
    // ignored.
    ASSERT_EQ(TwImageApplyMask(image, mask), image);
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(image->palette, nullptr);
    const std::vector<uint8_t> rgba = imageRgba(image);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            const uint8_t* p = &rgba[(y * 3 + x) * 4];
            EXPECT_EQ(p[0], 10 * x + y);
            EXPECT_EQ(p[1], 255 - (10 * x + y));
            EXPECT_EQ(p[3], 100 + 20 * x + y);
        }
    TwImageDestroy(image);
    TwImageDestroy(mask);

    // a 4-bit image goes to 32 bits the same way
    TwImage* small = makeImage(2, 1, 4);
    TwImage* grey  = makeImage(2, 1, 32);
    for (int i = 0; i < 16; i++) small->palette[i * 4] = static_cast<uint8_t>(i * 16);
    small->pixels[0] = 1;
    small->pixels[1] = 15;
    // Only the alpha bytes of the 32-bit mask are set, since they are what the result is checked
    // against.
    grey->pixels[3]  = 77;
    grey->pixels[7]  = 99;
    ASSERT_EQ(TwImageApplyMask(small, grey), small);
    EXPECT_EQ(small->depth, 32);
    const std::vector<uint8_t> px = imageRgba(small);
    EXPECT_EQ(px[0], 16);
    EXPECT_EQ(px[3], 77);
    EXPECT_EQ(px[4], 240);
    EXPECT_EQ(px[7], 99);
    TwImageDestroy(small);
    TwImageDestroy(grey);
}

// Masks whose channels differ, so that only the largest of R, G and B can give
// the alpha: "m32" is a 32-bit mask, "m8" an 8-bit one over its palette.
const uint8_t kMaskRgb[3][3] = {{200, 10, 20}, {10, 150, 20}, {10, 20, 90}};
TwImage* maskRead(const char* name)
{
    const bool deep  = readFile(name) == "m32";
    TwImage*   image = makeImage(3, 1, deep ? 32 : readFile(name) == "m4" ? 4 : 8);
    for (int x = 0; x < 3; x++) {
        // Palette masks use entries 5 to 7 for pixels 0 to 2, so taking the index for the colour
        // would show. These entries also fit the 16 of a 4-bit palette.
        uint8_t* p = deep ? image->pixels + x * 4 : image->palette + (x + 5) * 4;
        memcpy(p, kMaskRgb[x], 3);
        // This stored alpha must be replaced by the largest channel; if it were used, each pixel
        // would come out as 7.
        p[3] = 7;
        if (!deep) image->pixels[x] = static_cast<uint8_t>(x + 5);
    }
    return image;
}

TEST_F(TwImageTest, ReadWithAMaskTakesAlphaFromItsLargestChannel)
{
    TempDir dir;
    dir.write("pic.png", "3 1 9");
    dir.write("deep.msk", "m32");
    dir.write("pal.msk", "m8");
    dir.write("pal4.msk", "m4");
    ASSERT_EQ(TwImageRegisterImageFormat("png", toyRead, nullptr), 1);
    ASSERT_EQ(TwImageRegisterImageFormat("msk", maskRead, nullptr), 1);
    ASSERT_TRUE(TwImageSetPath((dir.path() + "/").c_str()));
    for (const char* mask : {"deep.msk", "pal.msk", "pal4.msk"}) {
        SCOPED_TRACE(mask);
        TwImage* image = TwImageRead("pic.png", mask);
        ASSERT_NE(image, nullptr);
        const std::vector<uint8_t> rgba   = imageRgba(image);
        const int                  kAlpha[3] = {200, 150, 90};  // R, then G, then B is the largest
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(rgba[x * 4], 9);
            EXPECT_EQ(rgba[x * 4 + 3], kAlpha[x]) << x;
        }
        TwImageDestroy(image);
    }
}

TEST_F(TwImageTest, GammaTablesFollowThePowerCurve)
{
    TwImage* image = makeImage(2, 1, 32);
    TwImage* pal   = makeImage(1, 1, 4);
    for (int i = 0; i < 8; i++) image->pixels[i] = static_cast<uint8_t>(i * 30 + 10);
    for (int i = 0; i < 64; i++) pal->palette[i] = static_cast<uint8_t>(i * 4);
    ASSERT_EQ(TwImageSetGamma(2.2f), 1);
    ASSERT_EQ(TwImageGammaCorrect(image), image);
    ASSERT_EQ(TwImageGammaCorrect(pal), pal);
    // The level is scaled to 0..1, raised to 1/gamma, scaled back and rounded by adding 0.5 before
    // truncation. Level 70 at gamma 2.2 gives about 141.69, so 142. Every fourth byte is alpha and
    // stays as it was.
    auto want = [](int k) {
        return k == 0 ? 0 : static_cast<int>(pow(k * 0.003921568859368563, 1.0 / static_cast<double>(2.2f)) * 255 + 0.5);
    };
    for (int i = 0; i < 8; i++) EXPECT_EQ(image->pixels[i], i % 4 == 3 ? i * 30 + 10 : want(i * 30 + 10)) << i;
    for (int i = 0; i < 64; i++) EXPECT_EQ(pal->palette[i], i % 4 == 3 ? i * 4 : want(i * 4)) << i;
    EXPECT_EQ(image->flags & kTwImageGammaCorrected, kTwImageGammaCorrected);

    // at gamma 2 the level 254 lies just under a half step; each row once
    TwImage* column = makeImage(1, 2, 32);
    for (int i = 0; i < 8; i++) column->pixels[i] = 254;
    ASSERT_EQ(TwImageSetGamma(2.0f), 1);
    ASSERT_EQ(TwImageGammaCorrect(column), column);
    for (int i = 0; i < 8; i++) EXPECT_EQ(column->pixels[i], 254) << i;
    // Level 254 maps to itself at gamma 2, so a row corrected twice would not show there. At gamma
    // 3, 100 becomes 187, and a second pass would make it 230. The column was corrected before, so
    // that alone doesn't block another correction.
    for (int i = 0; i < 8; i++) column->pixels[i] = 100;
    ASSERT_EQ(TwImageSetGamma(3.0f), 1);
    ASSERT_EQ(TwImageGammaCorrect(column), column);
    const int once = static_cast<int>(pow(100 * 0.003921568859368563, 1.0 / 3.0) * 255 + 0.5);
    for (int i = 0; i < 8; i++) EXPECT_EQ(column->pixels[i], i % 4 == 3 ? 100 : once) << i;
    TwImageDestroy(column);

    TwImage* odd = TwImageCreate(1, 1, 16);
    // This image has no pixels either, so the unsupported depth is reported ahead of the missing
    // pixels.
    EXPECT_EQ(TwImageGammaCorrect(odd), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x8000000fu));
    TwImage* bare = TwImageCreate(1, 1, 8);
    EXPECT_EQ(TwImageGammaCorrect(bare), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000001u));
    for (TwImage* i : {image, pal, odd, bare}) TwImageDestroy(i);
}

TEST_F(TwImageTest, CopiesPixelsBetweenDepths)
{
    TwImage* four = makeImage(3, 2, 4);
    for (int i = 0; i < 16; i++) {
        const uint8_t c[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 2), static_cast<uint8_t>(i * 3), 200};
        memcpy(four->palette + i * 4, c, 4);
    }
    // Indexes stay within the 16 palette entries. The last pixel, x = 2, y = 1, gets 5 + 8 = 13,
    // whose blue is 39 once it is expanded to 32 bits.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) four->pixels[y * four->stride + x] = static_cast<uint8_t>(y * 5 + x * 4);
    TwImage* eight = makeImage(3, 2, 8);
    TwImage* wide  = makeImage(3, 2, 32);
    TwImage* big   = makeImage(4, 2, 32);
    ASSERT_EQ(twImageCopyPixels(eight, four), eight);
    EXPECT_EQ(eight->pixels[eight->stride + 2], 13);
    TwImage* fourCopy = makeImage(3, 2, 4);
    ASSERT_EQ(twImageCopyPixels(fourCopy, four), fourCopy);  // equal depths take the palette too
    EXPECT_EQ(memcmp(fourCopy->palette, four->palette, 64), 0);
    EXPECT_EQ(fourCopy->pixels[fourCopy->stride + 2], 13);
    TwImageDestroy(fourCopy);
    ASSERT_EQ(twImageCopyPixels(wide, four), wide);
    EXPECT_EQ(imageRgba(wide)[(3 + 2) * 4 + 2], 39);
    EXPECT_EQ(wide->changeCounter, 1);
    EXPECT_EQ(twImageCopyPixels(four, wide), nullptr);  // 32 to 4
    EXPECT_EQ(takeError().errorCode, int32_t(0x8000000cu));
    // The target is 4 wide and the source 3; the copy is refused rather than done in part.
    EXPECT_EQ(twImageCopyPixels(big, wide), nullptr);  // the source is too small
    EXPECT_EQ(takeError().errorCode, int32_t(0x8000000cu));
    ASSERT_EQ(TwImageResize(wide, big), wide);
    for (TwImage* i : {four, eight, wide, big}) TwImageDestroy(i);
}

TEST_F(TwImageTest, BoxShrinkAveragesBlocks)
{
    TwImage* src = makeImage(4, 2, 32);
    TwImage* dst = makeImage(2, 1, 32);
    TwImage* odd = makeImage(3, 1, 32);
    for (int y = 0; y < 2; y++)
        for (int i = 0; i < 16; i++) src->pixels[y * src->stride + i] = static_cast<uint8_t>(i * 10 + y * 3);
    ASSERT_EQ(twImageBoxShrink(src, dst), 1);
    // Pixel 0 averages bytes {0,4} of rows 0 and 1 per channel: (0+40+3+43)/4 = 21 (truncated).
    EXPECT_EQ(dst->pixels[0], 21);
    // Alpha is averaged like the colours: bytes 11 and 15 of both rows sum to 526, and 526 / 4
    // truncates to 131.
    EXPECT_EQ(dst->pixels[7], (110 + 150 + 113 + 153) / 4);
    // A width of 4 doesn't divide into 3 whole blocks, so the shrink reports 0.
    EXPECT_EQ(twImageBoxShrink(src, odd), 0);
    // An unchanged size returns the source itself, not a copy, so there is nothing extra to
    // destroy.
    EXPECT_EQ(_twImageResizeTo(src, 4, 2), src);
    // resampling is not built: reaching it ends the program
    EXPECT_EXIT(_twImageResizeTo(src, 8, 2), ::testing::ExitedWithCode(3), "TRAP: unported original function 004f25d0 ");
    for (TwImage* i : {src, dst, odd}) TwImageDestroy(i);
}
