/*
 * Drives texture lookup, file reading, mip levels, ownership and stream chunks against a fake
 * device whose answers are steered by file-level variables. The fixture fills the device's table
 * before starting the engine, then registers the BMP reader and points the image path at a
 * temporary directory. A texture read from there passes through findFormat, which settles the
 * raster's type and mip bits, then lock, which decides how far a mip chain reaches, and setImage,
 * which keeps what was written. Tests that need no image install recordingRead, which notes the
 * switches in force at the call.
 */
#include "tessel/raster/twtexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bmpwriter.h"
#include "support/chunkwriter.h"
#include "support/fakedevice.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"

namespace {

TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// What the fake device was asked and how it answers.
std::vector<int32_t> gRequests;
// Compared with a level counted from zero, so 2 lets levels 0, 1 and 2 lock: three images.
int32_t              gLevels;     // mip levels the device can lock
bool                 gMipFormats;  // answers keep the mip bits asked for
int                  gImagesSet;
// The base size of the mip chain the device makes, 0 to keep the raster's size.
int32_t                           gBaseSide;
// Takes 32-bit images with pixels and no others, so it can be shorter than gImagesSet. Stride
// padding is left out.
std::vector<std::vector<uint8_t>> gLevelPixels;  // the images set, in order

// Splits the flags into the raster's fields: the low byte is the type, the byte above it the
// format. Flags 0x8004 give type 4 and format 0x80.
int32_t rasterCreate(void*, void* in, int32_t flags)
{
    TwRaster* r = static_cast<TwRaster*>(in);
    r->type     = static_cast<uint8_t>(flags & 0xFF);
    r->format   = static_cast<uint8_t>(flags >> 8);
    return 1;
}
int32_t yes(void*, void*, int32_t) { return 1; }
int32_t setImage(void*, void* in, int32_t)
{
    gImagesSet++;
    const TwImage* i = static_cast<const TwImage*>(in);
    if (i->depth == 32 && i->pixels) {
        std::vector<uint8_t> px;
        for (int32_t y = 0; y < i->height; y++)
            px.insert(px.end(), i->pixels + y * i->stride, i->pixels + y * i->stride + i->width * 4);
        gLevelPixels.push_back(px);
    }
    return 1;
}
// Gives the raster the image's size and the requested type, with the depth fixed at 32. While
// gMipFormats is off the format byte loses bits 0x80 and 0x10, so a request for mip levels
// succeeds but the raster comes back without them, and the caller has to notice.
int32_t findFormat(void* out, void* in, int32_t request)
{
    TwRaster*      r = static_cast<TwRaster*>(out);
    const TwImage* i = static_cast<const TwImage*>(in);
    gRequests.push_back(request);
    r->width  = i->width;
    r->height = i->height;
    r->depth  = 32;
    r->type   = static_cast<uint8_t>(request & 0xFF);
    r->format = static_cast<uint8_t>((request >> 8) & (gMipFormats ? 0xFF : ~0x90));
    return 1;
}
// The level sits above the low byte of the argument, so 0x0201 locks level 2. Returning 0 past
// gLevels is what ends a generated mip chain.
int32_t lock(void* out, void* in, int32_t modeAndLevel)
{
    const int32_t level = modeAndLevel >> 8;
    if (level > gLevels) return 0;
    if (gBaseSide) {
        TwRaster* r = static_cast<TwRaster*>(in);
        r->width = r->height = std::max(1, gBaseSide >> level);
    }
    // Four bytes whatever the raster's size, so a larger image cannot be written through this
    // pointer. The pixels the tests compare arrive through setImage.
    static uint8_t pixel[4];
    *static_cast<uint8_t**>(out) = pixel;
    return 1;
}

class TwTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dev.standards[kTwStdRasterCreate]          = rasterCreate;
        dev.standards[kTwStdRasterDestroy]         = yes;
        dev.standards[kTwStdRasterSetImage]        = setImage;
        dev.standards[kTwStdTextureSetRaster]      = yes;
        dev.standards[kTwStdImageFindRasterFormat] = findFormat;
        dev.standards[kTwStdRasterLock]            = lock;
        dev.standards[kTwStdRasterUnlock]          = yes;
        ASSERT_TRUE(fakeEngineStart(dev));
        takeError();
        ASSERT_EQ(TwImageRegisterImageFormat("bmp", TtBMPImageRead, nullptr), 1);
        ASSERT_TRUE(TwImageSetPath((dir.path() + "/").c_str()));
    }
    void writeBmp(const std::string& name, int w = 2, int h = 2)
    {
        dir.write(name + ".bmp", bmpFile(BmpSpec{w, h, 24, 40, 0, 0, {}, bmpRows(w, h, 24, [](int x, int) { return 0x102030u * x; })}));
    }
    FakeDevice dev;
    TempDir    dir;
};

TwTexture* named(const char* name)
{
    TwTexture* t = TwTextureCreate(nullptr);
    TwTextureSetName(t, name);
    return t;
}

std::vector<std::string> gCallbackNames;
// Logs one entry per call as name|mask|switches, the two digits being the find and mipmapping
// switches at that moment. A null mask is written (null) to tell it from an empty one. The texture
// returned has no raster and no dictionary.
TwTexture* recordingRead(const char* name, const char* mask)
{
    gCallbackNames.push_back(std::string(name) + "|" + (mask ? mask : "(null)") + "|" +
                             std::to_string(TwTextureGetFindCallBack()) + std::to_string(TwTextureGetMipmapping()));
    return named(name);
}

}  // namespace

// A read that finds its texture adds a reference instead of making a new one, so grass goes from 1
// to 2. The mask plays no part in the match: one is passed for a texture that was given none.
TEST_F(TwTextureTest, FindsByNameIgnoringCaseAndCountsReferences)
{
    TwTexDictionary* current = TwTexDictionaryGetCurrent();
    ASSERT_NE(current, nullptr);
    TwTexture* grass = named("Grass");
    TwTexDictionaryAddTexture(current, TwTextureCreate(nullptr));  // unnamed: skipped
    TwTexDictionaryAddTexture(current, grass);
    EXPECT_EQ(TwTextureRead("gRASS", "anything"), grass);
    EXPECT_EQ(grass->refCount, 2);

    // Without a current dictionary every dictionary is searched, newest first.
    TwTexDictionary* newer = TwTexDictionaryCreate();
    TwTexture*       other = named("GRASS");
    TwTexDictionaryAddTexture(newer, other);
    TwTexDictionarySetCurrent(nullptr);
    EXPECT_EQ(TwTextureRead("grass", nullptr), other);
    TwTextureSetReadCallBack(recordingRead);
    TwTexture* fresh = TwTextureRead("rock", nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->dictionary, nullptr);
    EXPECT_EQ(fresh->refCount, 1);

    // With one, a fresh texture joins it.
    TwTexDictionarySetCurrent(newer);
    TwTexture* sand = TwTextureRead("sand", "sandmask");
    EXPECT_EQ(sand->dictionary, newer);
    EXPECT_EQ(gCallbackNames.back(), "sand|sandmask|00");

    TwTextureSetReadCallBack(nullptr);
    EXPECT_EQ(TwTextureRead("mud", nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, 8);
    // Read while no dictionary was current, fresh belongs to none and must be destroyed by hand;
    // sand is left to newer.
    TwTextureDestroy(fresh);
}

int gRastersDestroyed;
int32_t countRasterDestroy(void*, void*, int32_t)
{
    gRastersDestroyed++;
    return 1;
}

TEST_F(TwTextureTest, DestroyingADictionaryDestroysEachTextureWhateverItsCount)
{
    // The engine is already running, so the counting handler goes into its live table rather than
    // into dev's.
    TwEngineInstance->standards[kTwStdRasterDestroy] = countRasterDestroy;
    gRastersDestroyed                                = 0;
    TwTexDictionary* d    = TwTexDictionaryCreate();
    TwTexture*       only = TwTextureCreate(TwRasterCreate(2, 2, 32, 4));
    TwTexture*       held = TwTextureCreate(TwRasterCreate(2, 2, 32, 4));
    TwTexture*       out  = TwTextureCreate(TwRasterCreate(2, 2, 32, 4));
    ASSERT_NE(only, nullptr);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(out, nullptr);
    TwTextureSetName(only, "only");  // its name is freed with it, or the leak check fails
    TwTextureSetName(held, "held");
    TwTextureAddRef(held);
    TwTextureAddRef(held);  // two materials' references
    TwTexDictionaryAddTexture(d, only);
    TwTexDictionaryAddTexture(d, held);
    // Made current on purpose: destroying it must also clear the current pointer, or later reads
    // would search a freed dictionary.
    TwTexDictionarySetCurrent(d);
    ASSERT_EQ(TwTexDictionaryDestroy(d), 1);
    EXPECT_EQ(TwTexDictionaryGetCurrent(), nullptr);
    EXPECT_EQ(gRastersDestroyed, 2);  // both rasters went with their textures
    // a texture in no dictionary is not touched
    EXPECT_EQ(out->refCount, 1);
    TwTextureDestroy(out);
    EXPECT_EQ(gRastersDestroyed, 3);
}

TEST_F(TwTextureTest, ReadsTexturesFromImageFiles)
{
    writeBmp("grass");
    TwTexture* t = TwTextureRead("grass", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "grass");
    EXPECT_STREQ(t->mask, "");
    ASSERT_NE(t->raster, nullptr);
    EXPECT_EQ(t->raster->type, 4);
    EXPECT_EQ(gImagesSet, 1);
    EXPECT_EQ(gRequests, std::vector<int32_t>{kTwTextureRequest});

    // Both switches on: asked with automatic levels, made without them.
    TwTextureSetFindCallBack(1);
    TwTextureSetMipmapping(1);
    writeBmp("rock");
    TwTexture* rock = TwTextureRead("rock", nullptr);
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(gRequests.back(), kTwTextureRequestAutoMipmap);
    EXPECT_EQ(rock->raster->format & kTwRasterFormatMipmap, 0);

    // Explicit levels from a device without mip levels: no texture.
    TwTextureSetMipmapping(0);
    writeBmp("sand");
    EXPECT_EQ(TwTextureRead("sand", nullptr), nullptr);
    EXPECT_EQ(gRequests.back(), kTwTextureRequestMipmap);
    EXPECT_EQ(takeError().errorCode, 8);
    EXPECT_EQ(TwTextureRead("missing", nullptr), nullptr);
}

TEST_F(TwTextureTest, ReadsExplicitMipLevelsFromNumberedFiles)
{
    // Ten levels above the base need eleven files. The level follows the m as a hex digit, so 9 is
    // grassm9 and 10 is grassma. With gBaseSide at 0, lock leaves the raster's size alone at each
    // level, which is why 2 by 2 files fit the whole chain.
    gMipFormats = true;
    gLevels     = 10;
    TwTextureSetFindCallBack(1);
    for (const char* n : {"grass", "grassm1", "grassm2", "grassm3", "grassm4", "grassm5", "grassm6", "grassm7",
                          "grassm8", "grassm9"})
        writeBmp(n);
    EXPECT_EQ(TwTextureRead("grass", nullptr), nullptr);  // level 10 is grassma
    takeError();
    writeBmp("grassma");
    gImagesSet   = 0;
    TwTexture* t = TwTextureRead("grass", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gImagesSet, 11);
    EXPECT_EQ(t->raster->format & kTwRasterFormatMipmap, kTwRasterFormatMipmap);
    // Another size than the device's needs a resampler, which is not built:
    // reaching it ends the program.
    gLevels = 1;
    writeBmp("rock");
    // Level 1 stays 2 by 2 on this device, so a 4 by 4 file does not fit.
    writeBmp("rockm1", 4, 4);
    EXPECT_EXIT(TwTextureRead("rock", nullptr), ::testing::ExitedWithCode(3), "TRAP: unported original function 004f25d0 ");
}

TEST_F(TwTextureTest, TextureChunkRoundTripsAndRestoresTheSwitches)
{
    TwTextureSetReadCallBack(recordingRead);
    TwTexDictionarySetCurrent(nullptr);
    TwTexture* t = named("brick");
    TwTextureSetFilterMode(t, 4);
    TwTextureSetAddressing(t, 3);
    TwStream* w = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
    ASSERT_EQ(TwTextureStreamWrite(t, w), t);
    TwMemory m = {};
    // Closing the write stream hands its buffer over through m, so the bytes are copied out before
    // it is freed.
    TwStreamClose(w, &m);
    const std::string bytes(reinterpret_cast<char*>(m.start), m.length);
    twFree(m.start);
    EXPECT_EQ(bytes.size(), 12u + TwTextureStreamGetSize(t));
    TwTextureDestroy(t);

    auto readBack = [](const std::string& b) {
        TwMemory  mem = {reinterpret_cast<uint8_t*>(const_cast<char*>(b.data())), static_cast<uint32_t>(b.size())};
        TwStream* r   = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
        TwStreamFindChunk(r, 6, nullptr, nullptr);
        TwTexture* got = TwTextureStreamRead(r);
        TwStreamClose(r, nullptr);
        return got;
    };
    // The opposite of what the chunk turns on and off during the read (1 and 0), so a reader that
    // did not restore the switches would be caught below.
    TwTextureSetFindCallBack(0);
    TwTextureSetMipmapping(1);
    TwTexture* back = readBack(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(gCallbackNames.back(), "brick||10");  // no raster: levels not automatic
    EXPECT_EQ(back->filterMode, 4);
    EXPECT_EQ(back->addressing, 3);
    EXPECT_EQ(TwTextureGetFindCallBack(), 0u);
    EXPECT_EQ(TwTextureGetMipmapping(), 1);
    TwTextureDestroy(back);

    // Filter 4 with bit 16 clear reads with automatic levels; a longer struct
    // body is stepped over; a bad version is refused.
    auto chunk = [](uint32_t version, std::string body) {
        return ChunkWriter()
            .begin(6)
            .chunk(1, body, version)
            .chunk(2, chunkStringBody("tile"))
            .chunk(2, chunkStringBody(""))
            .chunk(3, "")
            .end()
            .data();
    };
    // The length is given because the literal holds zero bytes. As a little-endian word it is
    // 0x00000104: the low byte is filter 4 and bit 16 is clear.
    const std::string flags = std::string("\x04\x01\x00\x00", 4);
    back                    = readBack(chunk(0x303, flags + "extra bytes!"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(gCallbackNames.back(), "tile||11");
    TwTextureDestroy(back);
    EXPECT_EQ(readBack(chunk(0x304, flags)), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000018u));
}

// A device that keeps the mip bits asked for: the generator fills every level
// it can lock from the image, each the box average of the one before, with
// the automatic bit out of the way only while it writes.
TEST_F(TwTextureTest, GeneratesMipLevelsByBoxShrinking)
{
    gMipFormats = true;
    gLevels     = 2;
    gBaseSide   = 4;
    TwTextureSetFindCallBack(1);
    TwTextureSetMipmapping(1);
    // Each colour byte has its own formula, so swapped channels would show. None leaves the byte
    // range: the extremes are 234 and 117 upwards and 53 downwards.
    dir.write("leaf.bmp", bmpFile(BmpSpec{4, 4, 24, 40, 0, 0, {}, bmpRows(4, 4, 24, [](int x, int y) {
                                              return uint32_t(x * 61 + y * 17) << 16 | uint32_t(x * y * 13) << 8 |
                                                     uint32_t(200 - x * 40 - y * 9);
                                          })}));
    TwTexture* t = TwTextureRead("leaf", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gRequests.back(), kTwTextureRequestAutoMipmap);
    const int32_t both = kTwRasterFormatMipmap | kTwRasterFormatAutoMipmap;
    EXPECT_EQ(t->raster->format & both, both) << "the automatic bit is back";
    ASSERT_EQ(gLevelPixels.size(), 3u) << "levels 0 to 2, then the lock fails";
    const std::vector<uint8_t>& top = gLevelPixels[0];
    ASSERT_EQ(top.size(), 64u);
    // Levels are checked against level 0 directly, though the generator shrinks the level before.
    // Truncating twice could differ from truncating once, but does not for this image: the x * y *
    // 13 blocks average 3, 16, 16 and 81, whose mean is 116 / 4 = 29, and 468 / 16 also truncates
    // to 29. Check this again before changing the pixels.
    for (int level = 1; level <= 2; level++) {
        const int side = 4 >> level, box = 4 / side;
        ASSERT_EQ(gLevelPixels[level].size(), size_t(side * side * 4)) << level;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++)
                for (int c = 0; c < 4; c++) {
                    uint32_t sum = 0;
                    for (int j = 0; j < box; j++)
                        for (int i = 0; i < box; i++) sum += top[((y * box + j) * 4 + x * box + i) * 4 + c];
                    EXPECT_EQ(gLevelPixels[level][(y * side + x) * 4 + c], sum / uint32_t(box * box))
                        << "level " << level << " at " << x << "," << y << " channel " << c;
                }
    }
    TwTextureDestroy(t);

    // without mip bits in the raster there is nothing to generate
    TwRaster plain = {};
    EXPECT_EQ(twRasterGenerateMipmaps(&plain, nullptr), nullptr);
}

// A palettised image would need the palettised generator, which is not built:
// the read ends through that routine's trap line, called from the generator.
TEST_F(TwTextureTest, GeneratingMipLevelsOfAPalettisedImageEndsTheProgram)
{
    // The mip bits have to survive findFormat, or the read would not get as far as the generator.
    gMipFormats = true;
    gLevels     = 2;
    TwTextureSetFindCallBack(1);
    TwTextureSetMipmapping(1);
    dir.write("dots.bmp", bmpFile(BmpSpec{4, 4, 8, 40, 0, 2, {0x102030, 0x405060},
                                          bmpRows(4, 4, 8, [](int x, int y) { return uint32_t((x + y) % 2); })}));
    EXPECT_EXIT(TwTextureRead("dots", nullptr), ::testing::ExitedWithCode(3),
                "TRAP: unported original function 004e0160 .* reached\n  caller: [0-9a-f]{8} in port of ");
}
