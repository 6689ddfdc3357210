/*
 * Feeds BMP, PNG and DDS blocks to the texture loader and checks the records, rasters, logs and
 * palettes that come out. The fixture's engine_ takes the device's place: it records the raster
 * flags asked for and the pixels filled in, supplies the palette bytes, and can be told to refuse
 * a format or a lock. Most tests load a small generated image and compare its pixels with magenta
 * turned to clear black. The palette tests build their records by hand, then read and write
 * entries through engine_.palette. Names matter throughout, because a name already in the
 * dictionary is shared and not read again.
 */
#include "Qge/Com/QglTw/qtwtexture.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/QgeMods/qstring.h"
#include "driver/drvtexture.h"
#include "tessel/core/twerror.h"
#include "fuzz/fuzzbmp.h"
#include "support/bmpwriter.h"
#include "support/debugprint.h"
#include "support/iffwriter.h"
#include "support/pngwriter.h"
#include "support/imagergba.h"
#include "support/qtwtexengine.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;

// A 24-bit BMP whose pixels are the colours given, left to right, one row.
std::string bmpRow(const std::vector<uint32_t>& rgb)
{
    // Colours are 0xRRGGBB, and the width is the number of colours given.
    BmpSpec s;
    s.width    = int32_t(rgb.size());
    s.height   = 1;
    s.bitCount = 24;
    s.data     = bmpRows(s.width, 1, 24, [&](int x, int) { return rgb[size_t(x)]; });
    return bmpFile(s);
}

std::string bmpSized(int w, int h)
{
    BmpSpec s;
    s.width    = w;
    s.height   = h;
    s.bitCount = 24;
    // At the sizes used here, up to 256 by 256, the value peaks at 255 * 40 + 255 = 10455, so red
    // is 0 and no pixel can be taken for magenta.
    s.data     = bmpRows(w, h, 24, [](int x, int y) { return uint32_t(x * 40 + y); });
    return bmpFile(s);
}

class QtwTextureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine_.start()); }

    // Returns the new record; the name decides whether the bytes are read or an existing texture
    // is shared.
    QtwTexture* load(const std::string& bytes, const char* name, int32_t type = kQglImageBmp)
    {
        return LoadTexture(bytes.data(), uint32_t(bytes.size()), name, type);
    }
    QtwTexEngine engine_;
};

TEST_F(QtwTextureTest, ABmpBecomesARecordThroughTheRamDiskWithMagentaKeyedOut)
{
    // Exact magenta stands beside two colours that miss it by one step, in green and in red. Only
    // the exact match turns clear.
    const std::string bmp = bmpRow({0xFF00FF, 0xFF01FF, 0x0000FF, 0xFE00FF});
    QtwTexture*       t   = load(bmp, "Grass");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 4);
    EXPECT_EQ(t->refCount, 1);
    EXPECT_STREQ(qtwTextureGetName(t), "Grass");
    EXPECT_EQ(qtwTextureGetNameHash(t), qstrHash("Grass"));
    EXPECT_EQ(qtwTextureGetWidth(t), 4u);
    EXPECT_EQ(qtwTextureGetHeight(t), 1u);
    EXPECT_EQ(qtwTextureGetDepth(t), 32u);  // the raster's, as the device chose it
    EXPECT_EQ(TwTextureGetFilterMode(t->texture), 2);
    EXPECT_EQ(TwTextureGetAddressing(t->texture), 3);
    EXPECT_EQ(t->texture->dictionary, TwTexDictionaryGetCurrent());

    ASSERT_EQ(engine_.filled.size(), 1u);
    // The keyed pixel loses its colour as well as its alpha. The others come out opaque, as a
    // 24-bit file carries no alpha.
    const std::vector<uint8_t> want = {0, 0, 0, 0, 255, 1, 255, 255, 0, 0, 255, 255, 254, 0, 255, 255};
    EXPECT_EQ(engine_.filled[0].rgba, want);
    EXPECT_EQ(engine_.rasterFlags, std::vector<int32_t>{0x504});  // the device's answer, not the fallback
}

TEST_F(QtwTextureTest, APngKeysMagentaWhateverItsAlphaAndParametersSetFilterAndAddressing)
{
    PngPixels px;
    px.width     = 3;
    px.height    = 1;
    px.colorType = 6;
    // Two magentas with alpha 17 and 255, then one with green 1 and alpha 9. The key ignores
    // alpha, and the pixel that misses the key keeps its own.
    px.samples   = {255, 0, 255, 17, 255, 0, 255, 255, 255, 1, 255, 9};
    // Both parameters must be set before the load, which applies them to the new texture: 14
    // changes the filter mode from 2 to 6, and 12 at zero keeps the addressing from being set to
    // 3.
    qtwSetParameter(14, reinterpret_cast<void*>(1), nullptr);
    qtwSetParameter(12, reinterpret_cast<void*>(0), nullptr);
    QtwTexture* t = load(pngFile(px), "Sky", kQglImagePng);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(engine_.filled.size(), 1u);
    const std::vector<uint8_t> want = {0, 0, 0, 0, 0, 0, 0, 0, 255, 1, 255, 9};
    EXPECT_EQ(engine_.filled[0].rgba, want);
    EXPECT_EQ(TwTextureGetFilterMode(t->texture), 6);
    EXPECT_EQ(TwTextureGetAddressing(t->texture), 1);  // left as the library made it
}

// Files ImageMagick writes read as ImageMagick reads them, magenta keyed out.
TEST_F(QtwTextureTest, ImagesFromAnotherWriterLoadAsItReadsThem)
{
    if (!haveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempDir           dir;
    // magenta at half alpha, a colour, a near-magenta, black at quarter alpha
    const std::string raw = dir.write("in.rgba", std::string("\xFF\x00\xFF\x80\x10\x80\xF0\xFF"
                                                             "\xFF\x00\xFE\xFF\x00\x00\x00\x40", 16));
    struct Case {
        const char* file;
        int32_t     type;
    };
    const Case cases[] = {{"out.png", kQglImagePng}, {"out.bmp", kQglImageBmp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = dir.file(c.file);
        const bool bmp = c.type == kQglImageBmp;
        // The BMP is written without alpha, so its pixels read back opaque, while the PNG keeps
        // the alpha of each pixel.
        ASSERT_TRUE(magick("-size 2x2 -depth 8 rgba:'" + raw + "' " + (bmp ? "-alpha off " : "") +
                           (bmp ? "BMP3:'" : "PNG32:'") + out + "'"));
        std::vector<uint8_t> want = magickRgba(out);
        // Two by two pixels of four bytes; the writes to the first pixel below rely on this size.
        ASSERT_EQ(want.size(), 16u);
        // Only the first pixel is exact magenta, so it alone differs from what ImageMagick reads.
        want[0] = want[1] = want[2] = want[3] = 0;
        // Each case must find only its own fill. The file name doubles as the texture name, so the
        // second image is not shared with the first.
        engine_.filled.clear();
        const std::string bytes = readFile(out);
        ASSERT_NE(load(bytes, c.file, c.type), nullptr);
        ASSERT_EQ(engine_.filled.size(), 1u);
        EXPECT_EQ(engine_.filled[0].rgba, want);
    }
}

TEST_F(QtwTextureTest, An8BitBmpKeepsItsIndicesAndOnlyMagentaEntriesTurnClear)
{
    BmpSpec s;
    s.width       = 4;
    s.height      = 1;
    s.bitCount    = 8;
    s.coloursUsed = 3;
    s.palette     = {0x102030, 0xFF00FF, 0xFF00FE};
    // The four pixels use indices 0, 1, 2 and 0 again, so every palette entry is referenced.
    s.data        = bmpRows(4, 1, 8, [](int x, int) { return uint32_t(x % 3); });
    engine_.textureFormat = 0x25;  // a palette raster
    QtwTexture* t         = load(bmpFile(s), "Pal");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(engine_.filled.size(), 1u);
    const auto& f = engine_.filled[0];
    EXPECT_EQ(f.depth, 8);
    EXPECT_EQ(f.indices, (std::vector<uint8_t>{0, 1, 2, 0}));
    // Palette entries are four bytes in red, green, blue, alpha order. The second, magenta, is
    // cleared; the third misses it by one in blue and stays opaque.
    EXPECT_EQ(std::vector<uint8_t>(f.palette.begin(), f.palette.begin() + 12),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 255, 0, 0, 0, 0, 0xFF, 0x00, 0xFE, 255}));
    EXPECT_EQ(qtwTextureGetDepth(t), 8u);
}

// Magenta far up the palette: beyond any walk over the index rows as pixels.
TEST_F(QtwTextureTest, PalettedBmpsKeyTheirPaletteAtEitherDepth)
{
    for (uint16_t bits : {uint16_t(4), uint16_t(8)}) {
        SCOPED_TRACE(bits);
        // 16 or 256 entries, with magenta in the last and a near miss in entry 1.
        const int             entries = 1 << bits;
        std::vector<uint32_t> palette(size_t(entries), 0x102030);
        palette[size_t(entries - 1)] = 0xFF00FF;
        palette[1]                   = 0xFF01FF;
        BmpSpec s;
        s.width       = 4;
        s.height      = 1;
        s.bitCount    = bits;
        s.coloursUsed = entries;
        s.palette     = palette;
        // Gives the indices 0, 1, last, 1, so the magenta entry is used by one pixel.
        s.data        = bmpRows(4, 1, bits, [&](int x, int) { return uint32_t(x == 2 ? entries - 1 : x & 1); });
        engine_.textureFormat = 0x25;
        // Different names, or the second load would find the first texture and read nothing.
        QtwTexture* t         = load(bmpFile(s), bits == 4 ? "Pal4" : "Pal8");
        ASSERT_NE(t, nullptr);
        const auto& f = engine_.filled.back();
        EXPECT_EQ(f.depth, bits);
        // Byte offset of the last entry: 60 for 4 bits, 1020 for 8 bits.
        const size_t last = size_t(entries - 1) * 4;
        EXPECT_EQ(std::vector<uint8_t>(f.palette.begin() + last, f.palette.begin() + last + 4),
                  (std::vector<uint8_t>{0, 0, 0, 0}));
        EXPECT_EQ(std::vector<uint8_t>(f.palette.begin() + 4, f.palette.begin() + 8),
                  (std::vector<uint8_t>{0xFF, 0x01, 0xFF, 255}));
    }
}

TEST_F(QtwTextureTest, ARefusedFormatFallsBackTo565ThenTo32Bits)
{
    // With no answer and no hook, the search for a raster format fails, which sends the load down
    // its fallback.
    engine_.standards.answer[kTwStdImageFindRasterFormat] = 0;
    engine_.standards.hook[kTwStdImageFindRasterFormat]   = nullptr;
    QtwTexture* t = load(bmpRow({0xFF00FF, 0x123456}), "Fall");
    ASSERT_NE(t, nullptr);
    // The format sits in bits 8-15: 0x204 holds 2, the 565 format.
    EXPECT_EQ(engine_.rasterFlags, std::vector<int32_t>{0x204});
    EXPECT_EQ(qtwTextureGetDepth(t), 16u);
    EXPECT_EQ(qtwTextureGetWidth(t), 2u);
    EXPECT_EQ(TwTextureGetFilterMode(t->texture), 2);
    EXPECT_EQ(TwTextureGetAddressing(t->texture), 3);
    EXPECT_STREQ(qtwTextureGetName(t), "Fall");
    EXPECT_EQ(t->texture->dictionary, TwTexDictionaryGetCurrent());
    ASSERT_EQ(engine_.filled.size(), 1u);
    EXPECT_EQ(engine_.filled[0].rgba, (std::vector<uint8_t>{0, 0, 0, 0, 0x12, 0x34, 0x56, 255}));
    TwError e;
    TwErrorGet(&e);
    EXPECT_EQ(e.errorCode, kTwErrNone);  // the failed first road leaves no error behind

    // Cleared so that the list below shows only the second load's attempts, in order.
    engine_.rasterFlags.clear();
    engine_.refusedRasterFlags = {0x204};
    qtwSetParameter(12, reinterpret_cast<void*>(0), nullptr);
    QtwTexture* t32 = load(bmpRow({0x010203}), "Wide");
    ASSERT_NE(t32, nullptr);
    // 565 is tried first and refused; then a raster with format byte 0 is asked for, which comes
    // out 32 bits deep.
    EXPECT_EQ(engine_.rasterFlags, (std::vector<int32_t>{0x204, 0x4}));
    EXPECT_EQ(qtwTextureGetDepth(t32), 32u);
    EXPECT_EQ(TwTextureGetAddressing(t32->texture), 1);
}

TEST_F(QtwTextureTest, WithoutAnExtensionTheDdsReaderAnswersFirstAndGivesNothing)
{
    // the RAM disk holds a file under every extension: the first format
    // looked for is DDS, which gives no image, so the BMP is read directly
    QtwTexture* t = load(bmpRow({0x00FF00}), "Plain", kQglImageNone);
    ASSERT_NE(t, nullptr);
    // The format search still works here and would have led to 0x504, so 0x204 shows that the
    // direct road was taken.
    EXPECT_EQ(engine_.rasterFlags, std::vector<int32_t>{0x204});
    EXPECT_EQ(qtwTextureGetWidth(t), 1u);
}

// A PNG-typed block the PNG reader refuses reaches the BMP reader all the
// same, so the texture fuzz target's filter for BMPs claiming too much holds
// under every type its first byte picks (0 BMP, 1 PNG, 2 none).
TEST_F(QtwTextureTest, APngTypedBmpIsReadAsABmpAndTheFuzzFilterKnowsIt)
{
    // The type says PNG while the bytes are a BMP, and the load succeeds with the BMP's width.
    QtwTexture* t = load(bmpRow({0x102030, 0x405060}), "Typed", kQglImagePng);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(qtwTextureGetWidth(t), 2u);

    BmpSpec huge;  // as a fuzz run found it: 50,331,650 pixels of bit count 0 and no rows to read
    huge.width    = 50331650;
    huge.height   = 1;
    huge.bitCount = 0;
    PngPixels wide;
    wide.width   = 4096;
    wide.height  = 1;
    wide.samples.assign(4096, 7);
    const struct {
        std::string block;
        bool        skipped;
    } kBlocks[] = {
        {bmpFile(huge), true},
        {bmpSized(256, 256), false},
        {pngFile(wide), false},
        {"MB" + bmpFile(huge).substr(2), false},  // no reader takes it
    };
    // Each block is tried behind every type byte, as the answer has to depend on the block and not
    // on the type.
    for (const auto& b : kBlocks)
        for (uint8_t type = 0; type < 3; type++) {
            // The fuzz input is one type byte followed by the image block.
            const std::string input = char(type) + b.block;
            EXPECT_EQ(fuzzTextureInputClaimsTooMuch(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                      b.skipped)
                << "type " << int(type) << ", " << b.block.size() << " bytes";
        }
}

TEST_F(QtwTextureTest, ANameTheDictionaryHoldsIsSharedAndKeepsItsOwnSize)
{
    QtwTexture* a = load(bmpSized(4, 2), "Wall");
    QtwTexture* b = load(bmpSized(8, 8), "Floor");
    // The lookup ignores case, so "WALL" finds "Wall". Its own 16 by 16 image goes unused, and the
    // record reports the 4 by 2 size of the shared raster.
    QtwTexture* c = load(bmpSized(16, 16), "WALL");  // found by name: not read again
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(engine_.filled.size(), 2u);
    EXPECT_EQ(c->texture, a->texture);
    // The library texture is held once by a and once by c.
    EXPECT_EQ(a->texture->refCount, 2);
    EXPECT_EQ(qtwTextureGetWidth(c), 4u);
    EXPECT_EQ(qtwTextureGetHeight(c), 2u);
}

TEST_F(QtwTextureTest, EveryEngineReferenceHoldsOneLibraryReference)
{
    DebugPrintCapture print;
    QtwTexture*       t   = load(bmpSized(2, 2), "Ref");
    TwTexture*        tex = t->texture;
    // Each call raises both counts, the record's and the library texture's, from 1 to 3 over the
    // two calls.
    qtwTextureAddRef(t);
    qtwTextureAddRef(t);
    EXPECT_EQ(t->refCount, 3);
    EXPECT_EQ(tex->refCount, 3);
    EXPECT_EQ(qtwTextureRelease(t), 1);
    EXPECT_EQ(qtwTextureRelease(t), 1);
    EXPECT_EQ(t->refCount, 1);
    EXPECT_EQ(tex->refCount, 1);
    qtwTextureLogAll();
    EXPECT_TRUE(print.has("QGLTEXTURE: Objects in use:1\n"));
    // The last reference: the record leaves the log, and neither t nor tex is used after this.
    qtwTextureRelease(t);
    print.clear();
    qtwTextureLogAll();
    EXPECT_EQ(print.text(), "QGLTEXTURE: Objects in use:0\n");
    // the library texture went with its last reference: the name reads again
    load(bmpSized(2, 2), "Ref");
    // One fill from the first load and one from the reload; a texture still in the dictionary
    // would have left this at 1.
    EXPECT_EQ(engine_.filled.size(), 2u);
}

// Names go by the whole format byte and not by its parts: 0x20 and 0x05 each have a name, yet 0x25
// logs as Unknown. Some values share a name, such as 0x05 and 0x06.
TEST_F(QtwTextureTest, TheRasterLogNamesItsWholeFormatWord)
{
    const struct {
        uint8_t     format;  // the word's bits 8-15
        const char* name;
    } kCases[] = {
        {0x00, "twRASTERFORMATDEFAULT"}, {0x01, "twRASTERFORMAT1555"}, {0x02, "twRASTERFORMAT565"},
        {0x03, "twRASTERFORMAT4444"},    {0x04, "twRASTERFORMATLUM8"}, {0x05, "twRASTERFORMAT888"},
        {0x06, "twRASTERFORMAT888"},     {0x07, "twRASTERFORMAT24"},   {0x08, "twRASTERFORMAT24"},
        {0x09, "twRASTERFORMAT32"},      {0x0A, "twRASTERFORMAT555"},  {0x0F, "twRASTERFORMATPIXELFORMATMASK"},
        {0x20, "twRASTERFORMATPAL8"},    {0x40, "twRASTERFORMATPAL4"}, {0x80, "twRASTERFORMATMIPMAP"},
        {0xFF, "twRASTERFORMATMASK"},    {0x25, "Unknown"},            {0x0B, "Unknown"},
    };
    for (const auto& c : kCases) {
        DebugPrintCapture print;
        TwRaster          r = {};
        r.format            = c.format;
        r.width             = 3;
        r.height            = 2;
        qtwRasterLog(&r);
        // Only the first line is compared; the lines after it carry the sizes.
        EXPECT_EQ(print.text().substr(0, print.text().find('\n')), std::string("Format: ") + c.name) << int(c.format);
    }
}

TEST_F(QtwTextureTest, FailuresAreFatal)
{
    const std::string bmp = bmpSized(1, 1);
    // Each EXPECT_EXIT runs its statement in a child process, so a fatal exit leaves this process
    // and the fixture as they were.
    EXPECT_EXIT(LoadTexture(nullptr, 4, "x", 0), ExitedWithCode(3), "Error in parameters");
    EXPECT_EXIT(LoadTexture(bmp.data(), 0, "x", 0), ExitedWithCode(3), "Error in parameters");
    EXPECT_EXIT(LoadTexture(bmp.data(), uint32_t(bmp.size()), "x", 2), ExitedWithCode(3), "Bad EqglImageTypes");
    const std::string dds = "DDS |not an image the program reads";
    EXPECT_EXIT(LoadTexture(dds.data(), uint32_t(dds.size()), "x", kQglImageNone), ExitedWithCode(3),
                "Failed to create texture");
    // A new record starts with no references, so a single release takes the count below zero.
    EXPECT_EXIT(
        {
            QtwTexture* t = qtwTextureCreateRecord();
            t->texture    = TwTextureCreate(nullptr);
            qtwTextureRelease(t);
        },
        ExitedWithCode(3), "Texture reference count has become negative.");
    // the slot this program does not provide has no original address to name
    EXPECT_EXIT(gQglTextureSlots.unprovided(), ExitedWithCode(3),
                "TRAP: unported original function 00000000 \\? reached\n  caller: [0-9a-f]{8} ");
}

TEST_F(QtwTextureTest, TheLogNamesEveryRecordAndItsRaster)
{
    DebugPrintCapture print;
    load(bmpSized(3, 2), "Logged");
    // The log may indent while it prints, but it must put the level back.
    const int32_t level = gQdebugIndentLevel;
    qtwTextureLogAll();
    EXPECT_EQ(gQdebugIndentLevel, level);
    // The stride is 3 pixels of 4 bytes. The comparison is exact and the capture began before the
    // load, so the load itself must print nothing.
    EXPECT_EQ(print.text(), "QGLTEXTURE: Objects in use:1\n"
                            "Name:Logged Width:3 Height:2 BPP:32\n"
                            "Format: twRASTERFORMAT888\nWidth: 3\nHeight: 2\nStride: 12\nDepth: 32\n");

    struct Case {
        uint8_t     format;
        const char* name;
    };
    const Case cases[] = {
        {0x00, "twRASTERFORMATDEFAULT"}, {0x02, "twRASTERFORMAT565"}, {0x06, "twRASTERFORMAT888"},
        {0x08, "twRASTERFORMAT24"},      {0x0A, "twRASTERFORMAT555"}, {0x0F, "twRASTERFORMATPIXELFORMATMASK"},
        {0x20, "twRASTERFORMATPAL8"},    {0x40, "twRASTERFORMATPAL4"}, {0x80, "twRASTERFORMATMIPMAP"},
        {0xFF, "twRASTERFORMATMASK"},    {0x22, "Unknown"},           {0x0B, "Unknown"},
    };
    for (const Case& c : cases) {
        TwRaster r = {};
        r.format   = c.format;
        print.clear();
        qtwRasterLog(&r);
        EXPECT_EQ(print.text(), std::string("Format: ") + c.name + "\nWidth: 0\nHeight: 0\nStride: 0\nDepth: 0\n");
    }
    // A null raster is accepted and logs nothing.
    print.clear();
    qtwRasterLog(nullptr);
    EXPECT_EQ(print.text(), "");
}

// A paletted texture record on a raster of the given format byte.
QtwTexture* palettedRecord(uint8_t format, int32_t depth, const char* name)
{
    // The format byte goes to bits 8-15, so 0x22 becomes 0x2200 with the raster type in the low
    // bits.
    TwRaster*   r = TwRasterCreate(4, 4, depth, int32_t(format) << 8 | kTwRasterTypeTexture);
    QtwTexture* t = qtwTextureCreateRecord();
    t->texture    = TwTextureCreate(r);
    TwTextureSetName(t->texture, name);
    t->name     = TwTextureGetName(t->texture);
    // The record did not come from LoadTexture, so its first reference is counted by hand.
    t->refCount = 1;
    return t;
}

TEST_F(QtwTextureTest, PalettesAreWrittenInTheOrderTheDriverReadsPixels)
{
    struct Case {
        uint8_t              format;  // pixel format with the 8-bit palette bit
        TwRGBA               colour;
        std::vector<uint8_t> bytes;
    };
    // Sixteen-bit entries are stored low byte first. In the 1555 case with {255, 0, 8, 128}, alpha
    // gives 0x8000, red 31 << 10 and blue 8 >> 3 = 1, together 0xFC01, stored as 01 FC. Alpha 127
    // gives a clear top bit, so the split lies at 128. The 32-bit entries are blue, green, red,
    // then alpha, which format 0x26 writes as 0.
    const Case cases[] = {
        {0x22, {255, 0, 0, 255}, {0x00, 0xF8}},
        {0x22, {255, 255, 255, 255}, {0xFF, 0xFF}},
        {0x21, {255, 255, 255, 255}, {0xFF, 0xFF}},
        {0x21, {0, 0, 0, 127}, {0x00, 0x00}},
        {0x21, {255, 0, 8, 128}, {0x01, 0xFC}},
        {0x23, {0x10, 0x20, 0x30, 0x40}, {0x23, 0x41}},
        {0x25, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {0x26, {1, 2, 3, 4}, {3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        QtwTexture* t = palettedRecord(c.format, 8, "Pal");
        TwRGBA*     p = qtwTextureReadPalette(t);
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 256; i++)
            p[i] = c.colour;
        // A known filler, so that bytes the write does not reach can be told apart.
        std::fill(std::begin(engine_.palette), std::end(engine_.palette), 0xAA);
        ASSERT_EQ(qtwTextureWritePalette(t), 1);
        const size_t n = c.bytes.size();
        EXPECT_EQ(std::vector<uint8_t>(engine_.palette, engine_.palette + n), c.bytes) << int(c.format);
        // The last entry is checked too, since the first alone would not show that all 256 were
        // written.
        EXPECT_EQ(std::vector<uint8_t>(engine_.palette + 255 * n, engine_.palette + 256 * n), c.bytes);
        // Entries of two bytes end at byte 512, which must still hold the filler.
        if (n == 2) {
            EXPECT_EQ(engine_.palette[512], 0xAA);  // 256 entries and no more
        }

        // the driver's own reading of such a pixel gives the colour back
        TwRaster px = {};
        px.width = px.height = 1;
        px.depth             = int32_t(n * 8);
        // Without the palette bit, the driver reads the entry as an ordinary pixel of that format.
        px.format            = uint8_t(c.format & 0xF);
        uint8_t rgba[4];
        drvTextureConvert(&px, engine_.palette, rgba);
        const uint8_t want[4] = {c.colour.red, c.colour.green, c.colour.blue, c.colour.alpha};
        // Alpha is left out because 565 has none and 1555 keeps a single bit. A 5-bit channel
        // drops its low three bits, hence the tolerance of 8.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(rgba[k], want[k], 8) << int(c.format) << " channel " << k;
    }
}

TEST_F(QtwTextureTest, AFourBitPaletteHasSixteenEntries)
{
    // 0x42 is the 4-bit palette bit with the 565 pixel format.
    QtwTexture* t = palettedRecord(0x42, 4, "Pal4");
    TwRGBA*     p = qtwTextureReadPalette(t);
    ASSERT_NE(p, nullptr);
    const TwRGBA mark = {1, 2, 3, 4};
    p[16]             = mark;
    // The same buffer must come back; otherwise the mark in entry 16 would prove nothing about the
    // second read.
    ASSERT_EQ(qtwTextureReadPalette(t), p);
    EXPECT_EQ(std::memcmp(&p[16], &mark, 4), 0) << "read no further than entry 15";
    // each entry its own blue: 565 keeps blue >> 3 in the low bits
    for (int i = 0; i < 16; i++)
        p[i] = TwRGBA{0, 0, uint8_t(16 * i), 255};
    std::fill(std::begin(engine_.palette), std::end(engine_.palette), 0xAA);
    ASSERT_EQ(qtwTextureWritePalette(t), 1);
    for (int i = 0; i < 16; i++) {
        // Entry 15 has blue 240, and 240 >> 3 = 30 = 2 * 15. Red and green are 0, so the high byte
        // stays 0.
        EXPECT_EQ(engine_.palette[2 * i], 2 * i) << i;
        EXPECT_EQ(engine_.palette[2 * i + 1], 0) << i;
    }
    // Sixteen entries of two bytes end at byte 32.
    EXPECT_EQ(engine_.palette[32], 0xAA) << "written no further than entry 15";
}

TEST_F(QtwTextureTest, WritingAPaletteFailsWhenItWritesNothing)
{
    DebugPrintCapture print;
    // Format 0x05 has no palette bit, so reading gives null and writing gives 0, with the
    // texture's name in the message.
    QtwTexture*       plain = palettedRecord(0x05, 32, "Plain");
    EXPECT_EQ(qtwTextureReadPalette(plain), nullptr);
    EXPECT_EQ(qtwTextureWritePalette(plain), 0);
    EXPECT_TRUE(print.has("Texture isn't paletted: Plain\n"));

    std::fill(std::begin(engine_.palette), std::end(engine_.palette), 0xAA);
    QtwTexture* bare = palettedRecord(0x20, 8, "Bare");  // a palette with no pixel format to write
    EXPECT_EQ(qtwTextureWritePalette(bare), 0);
    EXPECT_EQ(engine_.palette[0], 0xAA);

    QtwTexture* locked = palettedRecord(0x42, 4, "Locked");
    // Set once the record exists, so only the palette lock fails, for reading as for writing.
    engine_.refusePaletteLock = true;
    EXPECT_EQ(qtwTextureReadPalette(locked), nullptr);
    EXPECT_EQ(qtwTextureWritePalette(locked), 0);
}

TEST_F(QtwTextureTest, ReadingAPaletteConvertsEachEntryAtItsWidth)
{
    // Sixty-four bytes cover sixteen entries at the wider size of four bytes, and each byte's
    // value is its own offset.
    for (int i = 0; i < 64; i++)
        engine_.palette[i] = uint8_t(i);
    QtwTexture* t16 = palettedRecord(0x41, 4, "P16");
    ASSERT_NE(qtwTextureReadPalette(t16), nullptr);
    ASSERT_EQ(engine_.pixelsRead.size(), 16u);
    // Two bytes to an entry: entry 1 is bytes 2 and 3, low byte first.
    EXPECT_EQ(engine_.pixelsRead[1], 0x0302u);
    engine_.pixelsRead.clear();
    QtwTexture* t32 = palettedRecord(0x45, 4, "P32");
    TwRGBA*     p   = qtwTextureReadPalette(t32);
    ASSERT_EQ(engine_.pixelsRead.size(), 16u);
    // Four bytes to an entry: entry 1 is bytes 4 to 7.
    EXPECT_EQ(engine_.pixelsRead[1], 0x07060504u);
    EXPECT_EQ(p[1].red, 4);
}

// Texture chunks outside a material: a BMP needs a definition, a PNG does not,
// and a DDS is passed over.
TEST_F(QtwTextureTest, TextureChunksOnTheirOwn)
{
    DebugPrintCapture print;
    // The chunk counts as processed, yet it prints nothing and fills no raster.
    EXPECT_EQ(qtwTestProcessIff(IffWriter().chunk("TDDS", std::string("DDS |abc")).data()), 1);
    EXPECT_EQ(print.text(), "");
    EXPECT_EQ(engine_.filled.size(), 0u);

    PngPixels px;
    px.width = px.height = 1;
    px.colorType         = 2;
    px.samples           = {1, 2, 3};
    std::string png      = pngFile(px);
    // Zero bytes pad the chunk data to a multiple of four; 69 bytes would become 72.
    png.resize((png.size() + 3) & ~size_t(3));
    // The chunk carries only image bytes, so the name has to be set beforehand; the material is
    // looked up by its hash below.
    qtwTextureSetLoadName("Loose");
    EXPECT_EQ(qtwTestProcessIff(IffWriter().chunk("TPNG", png).data()), 1);
    ASSERT_EQ(engine_.filled.size(), 1u);
    QtwMaterial* m = qtwmatFindByTextureHash(qstrHash("Loose"), 0);
    ASSERT_NE(m, nullptr);
    // The loose PNG gets a material of its own, and the library texture's user data points back to
    // that material.
    EXPECT_EQ(qtwMatGetUserData(qtwmatGetTexture(m, 0)->texture), m);

    std::string bmp = bmpSized(1, 1);
    bmp.resize((bmp.size() + 3) & ~size_t(3));
    EXPECT_EXIT(qtwTestProcessIff(IffWriter().chunk("TBMP", bmp).data()), ExitedWithCode(3), "Not loadedMADF");
}
}  // namespace
