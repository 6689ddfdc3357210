/*
 * Checks the PNG reader by decoding files built in memory or written by ImageMagick, and comparing
 * the samples with a reference decoder or with listed bytes. decode() runs a read in order: create
 * the state, set the jump target and read function, read the header, choose transforms, read the
 * rows, read to the end, destroy. Errors go through the error callback and a longjmp back into
 * decode(), which then returns the message and no pixels. testMalloc and testFree share one
 * counter, so a decode also shows that what was allocated was freed. decodeAsLibrary() sits on top
 * and picks the transforms from the header.
 */
#include "driver/drvpng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/pngref.h"
#include "support/pngwriter.h"
#include "support/tempdir.h"

namespace {

// A file in memory and the read position in it. The reader keeps a pointer to this as its io
// pointer, so it must outlive the read.
struct Source {
    std::string bytes;
    size_t      pos = 0;
};

// The error call leaves by longjmp, so the copy is reached only when n more bytes are there.
void readMem(PngReadState* s, uint8_t* data, size_t n)
{
    Source* src = static_cast<Source*>(vslPngIoPtr(s));
    if (src->pos + n > src->bytes.size()) vslPngError(s, "short read");
    memcpy(data, src->bytes.data() + src->pos, n);
    src->pos += n;
}

// errorPtr is the second argument given to vslPngCreateReadStruct2, so whoever passes onError must
// pass a std::string there. It only stores the text and returns; the jump to the caller's setjmp
// is the reader's part.
void onError(PngReadState* s, const char* message) { *static_cast<std::string*>(s->errorPtr) = message ? message : "(null)"; }

// gAllocs is granted requests minus frees and has to be 0 once a state is destroyed. gFailAbove is
// the largest request still granted, with -1 for no limit.
int gAllocs, gFailAbove = -1;
void* testMalloc(PngReadState*, size_t n)
{
    if (gFailAbove >= 0 && n > static_cast<size_t>(gFailAbove)) return nullptr;
    gAllocs++;
    return malloc(n);
}
// The count drops for a null pointer too, so the balance holds only if the reader does not free
// null ones.
void testFree(PngReadState*, void* p)
{
    gAllocs--;
    free(p);
}

// Single bits, to be combined for decode(). kFiller255 puts its filler after the pixel like
// kFillerAfter, but as opaque alpha instead of 0xEE.
enum { kStrip16 = 1, kPacking = 2, kGray124 = 4, kGrayToRgb = 8, kFillerAfter = 16, kFillerBefore = 32, kFiller255 = 64 };

struct Decoded {
    std::string          error;
    // Copied right after the header is read. It stays zero when the header itself fails, so a
    // width other than 0 marks an error that came later.
    PngInfo              info{};
    std::vector<uint8_t> bytes;  // rows of width * pixelSize bytes
};

// Runs the whole read as the graphics library does, with the given transforms.
Decoded decode(const std::string& file, int transforms, int pixelSize)
{
    Decoded       d;
    Source        src{file, 0};
    PngReadState* s    = vslPngCreateReadStruct2("1.0.5", &d.error, onError, nullptr, nullptr, testMalloc, testFree);
    PngInfo*      info = vslPngCreateInfoStruct(s);
    // rows and the objects above it stand before the setjmp, because a longjmp must not skip the
    // destructors of objects made after it. s and info are not written between the setjmp and a
    // jump, so the error branch can still destroy them.
    std::vector<uint8_t*> rows;
    jmp_buf               jb;
    // Entered on the second return from setjmp, when the reader has reported an error. Rows
    // decoded so far are thrown away, and the allocation count must balance here as well.
    if (setjmp(jb)) {
        vslPngDestroyReadStruct(&s, &info, nullptr);
        EXPECT_EQ(gAllocs, 0);
        d.bytes.clear();
        return d;
    }
    VSL_PNG_SET_JUMP(s, jb);
    vslPngSetReadFn(s, &src, readMem);
    vslPngReadInfo(s, info);
    d.info = *info;
    // Transforms are chosen after the header, which tells what the samples are, and before the
    // rows, which they change. Several may be set together.
    if (transforms & kStrip16) vslPngSetStrip16(s);
    if (transforms & kPacking) vslPngSetPacking(s);
    if (transforms & kGray124) vslPngSetGray124To8(s);
    if (transforms & kGrayToRgb) vslPngSetGrayToRgb(s);
    if (transforms & kFillerAfter) vslPngSetFiller(s, 0xEE, 1);
    if (transforms & kFillerBefore) vslPngSetFiller(s, 0xEE, 0);
    if (transforms & kFiller255) vslPngSetFiller(s, 0xFF, 1);
    // pixelSize is the caller's count of bytes per pixel after the transforms. It has to agree
    // with them, since the row pointers are spaced by it.
    const size_t rowSize = static_cast<size_t>(info->width) * pixelSize;
    const bool   huge    = rowSize * info->height > (size_t{64} << 20);  // only ever refused
    // Sixteen guard bytes of 0xCD follow the last row; they are checked after the read and then
    // cut off. The huge case is 2147483647 x 4 at one byte, about 8 GB, so it gets only the guard
    // bytes and null row pointers.
    d.bytes.assign(huge ? 16 : rowSize * info->height + 16, 0xCD);
    // These point into d.bytes, which therefore must not be resized until the image has been read.
    for (uint32_t y = 0; y < info->height; y++) rows.push_back(huge ? nullptr : d.bytes.data() + y * rowSize);
    vslPngReadImage(s, rows.data());
    // Goes on past the image data up to IEND, so faults in the later chunks come out as well.
    vslPngReadEnd(s, info);
    vslPngDestroyReadStruct(&s, &info, nullptr);
    EXPECT_EQ(gAllocs, 0);
    for (int i = 0; i < 16; i++) EXPECT_EQ(d.bytes[d.bytes.size() - 16 + i], 0xCD) << "wrote past the rows";
    d.bytes.resize(d.bytes.size() - 16);
    return d;
}

std::string decodeError(const std::string& file, int transforms = kStrip16 | kPacking | kGray124, int pixelSize = 4)
{
    return decode(file, transforms, pixelSize).error;
}

// The graphics library's choice of transforms by colour type, and its output
// expanded to RGBA the way its palettised images are (grey ramp, PLTE, tRNS).
std::vector<uint8_t> decodeAsLibrary(const std::string& file, std::string* error)
{
    // The probe serves to get the header. Its fixed set of transforms need not suit the file, so
    // an error after the header is passed over here, and the second decode reports its own.
    Decoded probe = decode(file, kStrip16 | kPacking | kGray124 | kGrayToRgb | kFillerAfter, 4);
    if (!probe.error.empty() && probe.info.width == 0) {
        *error = probe.error;
        return {};
    }
    const PngInfo& in   = probe.info;
    int            t    = kStrip16;
    int            size = 4;
    switch (in.colorType) {
    // Grey below 8 bits with a transparent key comes out as grey plus alpha, two bytes a pixel.
    // Grey of 8 or 16 bits stays at one byte even with a key.
    case 0: t |= kGray124; size = (in.bitDepth < 8 && (in.valid & kPngValidTrns)) ? 2 : 1; break;
    case 2: t |= kFiller255; break;
    case 3: t |= kPacking; size = 1; break;
    case 4: t |= kGrayToRgb; break;
    default: break;
    }
    Decoded d = decode(file, t, size);
    *error    = d.error;
    if (!d.error.empty()) return {};
    std::vector<uint8_t> rgba;
    uint8_t pal[256][4];
    // Starts as an opaque grey ramp, which serves colour type 0. For a palette image the first
    // numPalette colours are replaced, and entries past numTrans stay opaque.
    for (int i = 0; i < 256; i++) pal[i][0] = pal[i][1] = pal[i][2] = static_cast<uint8_t>(i), pal[i][3] = 255;
    if (in.colorType == 3) {
        for (uint32_t i = 0; i < in.numPalette; i++)
            pal[i][0] = in.palette[i].red, pal[i][1] = in.palette[i].green, pal[i][2] = in.palette[i].blue;
        for (uint32_t i = 0; i < in.numTrans; i++) pal[i][3] = in.trans[i];
    }
    // Of a 2-byte grey pixel only the first byte is looked up, so its alpha does not reach the
    // result.
    for (size_t i = 0; i < d.bytes.size(); i += size) {
        if (size == 4)
            rgba.insert(rgba.end(), d.bytes.begin() + i, d.bytes.begin() + i + 4);
        else
            rgba.insert(rgba.end(), pal[d.bytes[i]], pal[d.bytes[i]] + 4);
    }
    return rgba;
}

// The same arguments give the same picture, so a failing case can be repeated from its seed.
PngPixels pattern(uint32_t w, uint32_t h, int depth, int colorType, uint32_t seed)
{
    PngPixels px{w, h, depth, colorType, {}};
    // The largest sample: 1 at depth 1, 15 at depth 4, 65535 at depth 16. For colour type 3 it is
    // the highest palette index, so the caller's palette needs 2^depth entries to cover it.
    const uint32_t max = colorType == 3 ? (1u << (depth < 8 ? depth : 8)) - 1 : (1u << depth) - 1;
    uint32_t       x   = seed * 2654435761u + 1;
    // Works in blocks of seven samples. One block in three repeats a single value, the others take
    // the upper half of the generator: samples 0 to 6 are 0, 7 to 20 are noise, and 21 to 27 are 3
    // modulo max + 1.
    for (size_t i = 0; i < static_cast<size_t>(w) * h * pngChannels(colorType); i++) {
        x = x * 1103515245u + 12345u;
        // Runs and noise, so the compressors find matches.
        px.samples.push_back(static_cast<uint16_t>(((i / 7) % 3 ? (x >> 16) : (i / 7)) % (max + 1)));
    }
    return px;
}

// Red and blue wrap at 256 while green counts down from 255, so up to 256 entries all differ.
// Entry 199 is (85, 56, 113).
std::string paletteOf(int entries)
{
    std::string p;
    for (int i = 0; i < entries; i++) p += std::string{static_cast<char>(i * 3), static_cast<char>(255 - i), static_cast<char>(i * 7)};
    return p;
}

struct Kind {
    int depth, colorType;
};
// The fifteen pairs of depth and colour type that PNG allows.
const Kind kKinds[] = {{1, 0}, {2, 0}, {4, 0}, {8, 0}, {16, 0}, {8, 2}, {16, 2}, {1, 3}, {2, 3}, {4, 3}, {8, 3},
                       {8, 4}, {16, 4}, {8, 6}, {16, 6}};

// Grey gets the key 1 and RGB the key (1, 2, 3), built with explicit lengths because they hold
// zero bytes. Types 4 and 6 carry alpha themselves, so they get an empty string and the caller
// skips them. At 1 bit the palette has 2 entries, fewer than the three alphas here, which is the
// case where the chunk is ignored.
std::string trnsFor(const Kind& k)
{
    if (k.colorType == 0) return std::string("\0\1", 2);
    if (k.colorType == 2) return std::string("\0\1\0\2\0\3", 6);
    if (k.colorType == 3) return "\x10\x80\xff";
    return "";
}

}  // namespace

// Each picture is encoded in four ways, two by each encoder. The pixels are the same, so a
// mismatch in just one of the files points at its compression or chunk layout rather than at the
// colour handling.
TEST(DrvPng, MatchesLibpngAtEveryColourTypeAndDepth)
{
    uint32_t seed = 1;
    for (const Kind& k : kKinds)
        for (int interlace = 0; interlace < 2; interlace++)
            for (int withTrns = 0; withTrns < 2; withTrns++) {
                if (withTrns && trnsFor(k).empty()) continue;
                SCOPED_TRACE(testing::Message() << "depth " << k.depth << " type " << k.colorType << " interlace "
                                                << interlace << " tRNS " << withTrns);
                // Sizes move with the seed, 13 to 17 by 11 to 13, so packed rows can end inside a
                // byte: 14 pixels at 1 bit take two bytes and leave two bits unused.
                const PngPixels   px   = pattern(13 + seed % 5, 11 + seed % 3, k.depth, k.colorType, seed);
                const std::string plte = k.colorType == 3 ? paletteOf(1 << (k.depth < 8 ? k.depth : 8)) : "";
                const std::string trns = withTrns ? trnsFor(k) : "";
                seed++;
                PngOptions opt;
                opt.interlace = interlace;
                opt.plte      = plte;
                opt.trns      = trns;
                const std::string files[] = {refPngEncode(px, interlace, plte, trns),
                                             refPngEncode(px, interlace, plte, trns, true), pngFile(px, opt),
                                             [&] { PngOptions o = opt; o.fixed = false; o.idatPieces = 3; return pngFile(px, o); }()};
                for (const std::string& f : files) {
                    ASSERT_FALSE(f.empty());
                    const RefImage ref = refPngDecodeRgba(f);
                    ASSERT_EQ(ref.error, "");
                    std::string err;
                    EXPECT_EQ(decodeAsLibrary(f, &err), ref.rgba);
                    EXPECT_EQ(err, "");
                }
            }
}

// Images large enough that the decompressed data reaches the reader in more
// than one hand-over, so a row split between two is gathered and unfiltered
// in place; each filter alone, on each whole-pixel size the filters treat
// apart, and one-pixel rows.
TEST(DrvPng, RowsSplitBetweenHandOversMatchLibpng)
{
    // The pixels take 1, 2, 3, 4, 6 and 8 bytes, which is the distance at which the Sub, Average
    // and Paeth filters look back along the row.
    const Kind kinds[] = {{8, 0}, {8, 4}, {8, 2}, {8, 6}, {16, 2}, {16, 6}};
    uint32_t   seed    = 7;
    for (const Kind& k : kinds)
        for (uint32_t w : {1001u, 1u}) {
            SCOPED_TRACE(testing::Message() << "depth " << k.depth << " type " << k.colorType << " width " << w);
            // One filter byte plus the samples. For 8-bit grey at width 1001 that is 1002, and
            // 200000 / 1002 + 1 gives 200 rows, so a wide image holds just over 200000 bytes
            // before compression.
            const size_t    rowBytes = size_t(w) * pngChannels(k.colorType) * k.depth / 8 + 1;
            const uint32_t  h        = uint32_t(w > 1 ? 200000 / rowBytes + 1 : 40);
            const PngPixels px       = pattern(w, h, k.depth, k.colorType, seed++);
            std::vector<std::string> files;
            // Filters 1 to 4 are Sub, Up, Average and Paeth. At width 1 a pixel has no left
            // neighbour, so those that look left must take zero there.
            for (int filter = 1; filter <= 4; filter++) {
                PngOptions opt;
                opt.filter = filter;
                files.push_back(pngFile(px, opt));
            }
            for (const std::string& f : files) {
                const RefImage ref = refPngDecodeRgba(f);
                ASSERT_EQ(ref.error, "");
                std::string err;
                EXPECT_EQ(decodeAsLibrary(f, &err), ref.rgba);
                EXPECT_EQ(err, "");
            }
        }
}

TEST(DrvPng, MatchesLibpngOnImageMagickFiles)
{
    // The test needs the tool at this path and is skipped, not failed, when running it gives a
    // non-zero status.
    if (system("/usr/bin/convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
    TempDir     dir;
    const char* src = "-size 41x29 'gradient:#ff0000-#0030ff' -fill '#20c040' -draw 'circle 20,14 20,4'";
    struct Variant {
        const char* args;
        int         depth, colorType;
        bool        trns;
    };
    const Variant variants[] = {
        {"-colorspace Gray -depth 1 -define png:color-type=0 -define png:bit-depth=1", 1, 0, false},
        {"-colorspace Gray -depth 2 -define png:color-type=0 -define png:bit-depth=2", 2, 0, false},
        {"-colorspace Gray -depth 4 -fill black -draw 'rectangle 0,0 10,10' -transparent black "
         "-define png:color-type=0 -define png:bit-depth=4", 4, 0, true},
        {"-colorspace Gray -define png:color-type=0 -define png:bit-depth=8", 8, 0, false},
        {"-colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16", 16, 0, false},
        {"-define png:color-type=2 -define png:bit-depth=8", 8, 2, false},
        {"-transparent '#20c040' -define png:color-type=2 -define png:bit-depth=8", 8, 2, true},
        {"-depth 16 -define png:color-type=2 -define png:bit-depth=16", 16, 2, false},
        {"+dither -colors 2 -depth 1 -define png:color-type=3 -define png:bit-depth=1", 1, 3, false},
        {"+dither -colors 3 -depth 2 -define png:color-type=3 -define png:bit-depth=2", 2, 3, false},
        {"+dither -colors 14 -define png:color-type=3 -define png:bit-depth=4", 4, 3, false},
        {"+dither -colors 200 -define png:color-type=3 -define png:bit-depth=8", 8, 3, false},
        {"-colorspace Gray -alpha set -channel A -fx i/w +channel -define png:color-type=4 -define png:bit-depth=8", 8, 4, false},
        {"-colorspace Gray -alpha set -channel A -fx i/w +channel -depth 16 -define png:color-type=4 "
         "-define png:bit-depth=16", 16, 4, false},
        {"-alpha set -channel A -fx j/h +channel -define png:color-type=6 -define png:bit-depth=8", 8, 6, false},
        {"-alpha set -channel A -fx j/h +channel -depth 16 -define png:color-type=6 -define png:bit-depth=16", 16, 6, false},
    };
    int n = 0;
    for (const Variant& v : variants)
        for (const char* interlace : {"-interlace none", "-interlace PNG"}) {
            const std::string out = dir.file("m" + std::to_string(n++) + ".png");
            const std::string cmd = std::string("/usr/bin/convert ") + src + " " + v.args + " " + interlace + " png:" + out + " 2>&1";
            ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
            SCOPED_TRACE(cmd);
            const std::string file = readFile(out);
            // Keeps the fixed offsets below inside the file.
            ASSERT_GT(file.size(), 29u);
            // Eight bytes of signature, four of length, four of type and eight of size put the bit
            // depth at 24, the colour type at 25 and the interlace method at 28. They are checked
            // because a file in another form than the one asked for would compare equal without
            // covering the intended kind.
            EXPECT_EQ(file[24], v.depth);
            EXPECT_EQ(file[25], v.colorType);
            // "-interlace " is 11 characters long, so index 11 is the first letter of its value.
            EXPECT_EQ(file[28], interlace[11] == 'P' ? 1 : 0);
            EXPECT_EQ(file.find("tRNS") != std::string::npos, v.trns);
            const RefImage ref = refPngDecodeRgba(file);
            ASSERT_EQ(ref.error, "");
            std::string err;
            EXPECT_EQ(decodeAsLibrary(file, &err), ref.rgba);
            EXPECT_EQ(err, "");
        }
}

TEST(DrvPng, TransformsGiveTheAskedSamples)
{
    struct Case {
        const char*          what;
        Kind                 kind;
        // Counted in samples, not pixels: an RGB case lists 12 and an RGBA case 16.
        std::vector<uint16_t> samples;  // 4 pixels
        std::string          trns;
        int                  transforms, pixelSize;
        std::vector<uint8_t> want;
    };
    // Scaling multiplies by 255, 85 or 17 for 1, 2 or 4 bits, so that the largest sample becomes
    // 255: 9 at 4 bits gives 153. Stripping keeps the high byte without rounding, so 0x00ff gives
    // 0 and 0xfeff gives 0xfe. Packing spreads samples to a byte each and leaves their values
    // alone.
    const Case cases[] = {
        {"1-bit grey scaled", {1, 0}, {0, 1, 1, 0}, "", kGray124, 1, {0, 255, 255, 0}},
        {"2-bit grey scaled", {2, 0}, {0, 1, 2, 3}, "", kGray124, 1, {0, 85, 170, 255}},
        {"4-bit grey scaled", {4, 0}, {0, 1, 9, 15}, "", kGray124, 1, {0, 17, 153, 255}},
        {"2-bit grey key gives alpha", {2, 0}, {0, 1, 2, 3}, std::string("\0\2", 2), kGray124, 2,
         {0, 255, 85, 255, 170, 0, 255, 255}},
        {"4-bit palette packed", {4, 3}, {0, 5, 10, 15}, "", kPacking, 1, {0, 5, 10, 15}},
        {"2-bit grey packed", {2, 0}, {3, 2, 1, 0}, "", kPacking, 1, {3, 2, 1, 0}},
        {"grey filler after", {8, 0}, {1, 2, 3, 4}, "", kFillerAfter, 2, {1, 0xEE, 2, 0xEE, 3, 0xEE, 4, 0xEE}},
        {"grey to RGB with filler", {8, 0}, {1, 2, 3, 4}, "", kGrayToRgb | kFillerAfter, 4,
         {1, 1, 1, 0xEE, 2, 2, 2, 0xEE, 3, 3, 3, 0xEE, 4, 4, 4, 0xEE}},
        {"RGB filler before", {8, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "", kFillerBefore, 4,
         {0xEE, 1, 2, 3, 0xEE, 4, 5, 6, 0xEE, 7, 8, 9, 0xEE, 10, 11, 12}},
        {"palette gets no filler", {8, 3}, {1, 2, 3, 4}, "", kFillerAfter, 1, {1, 2, 3, 4}},
        {"16-bit RGBA stripped", {16, 6}, {0x1234, 0x5678, 0x9abc, 0xdef0, 0xff00, 0x00ff, 0x8001, 0x7ffe,
                                            1, 2, 3, 4, 0xffff, 0xfeff, 0xfdff, 0xfcff}, "", kStrip16, 4,
         {0x12, 0x56, 0x9a, 0xde, 0xff, 0x00, 0x80, 0x7f, 0, 0, 0, 0, 0xff, 0xfe, 0xfd, 0xfc}},
        {"grey alpha to RGB", {8, 4}, {10, 200, 20, 100, 30, 0, 40, 255}, "", kGrayToRgb, 4,
         {10, 10, 10, 200, 20, 20, 20, 100, 30, 30, 30, 0, 40, 40, 40, 255}},
    };
    for (const Case& c : cases)
        for (int interlace = 0; interlace < 2; interlace++) {
            SCOPED_TRACE(testing::Message() << c.what << (interlace ? " interlaced" : ""));
            // 2 x 2 so the interlaced file spreads the pixels over three passes.
            PngPixels  px{2, 2, c.kind.depth, c.kind.colorType, c.samples};
            PngOptions opt;
            opt.interlace = interlace;
            opt.trns      = c.trns;
            // Sixteen entries cover the 4-bit indices up to 15 and the 1 to 4 of the 8-bit case.
            if (c.kind.colorType == 3) opt.plte = paletteOf(16);
            const Decoded d = decode(pngFile(px, opt), c.transforms, c.pixelSize);
            EXPECT_EQ(d.error, "");
            EXPECT_EQ(d.bytes, c.want);
        }
}

TEST(DrvPng, HeaderQueriesAndTransparency)
{
    PngPixels  px = pattern(5, 3, 8, 3, 7);
    PngOptions opt;
    opt.plte = paletteOf(200);
    opt.trns = std::string(201, '\x40');  // longer than the palette: skipped
    Decoded d = decode(pngFile(px, opt), 0, 1);
    EXPECT_EQ(d.error, "");
    // Transparency that is too long is no error: its valid bit just stays clear, while the palette
    // is kept.
    EXPECT_EQ(d.info.valid, kPngValidPlte);
    EXPECT_EQ(d.info.numPalette, 200u);

    opt.trns = "\x01\x02\x03";
    d        = decode(pngFile(px, opt), 0, 1);
    EXPECT_EQ(d.info.valid, kPngValidPlte | kPngValidTrns);
    EXPECT_EQ(d.info.numTrans, 3u);
    EXPECT_EQ(d.info.trans[2], 3);
    // paletteOf() gives entry 199 the green 255 - 199 = 56, so the last entry has arrived in its
    // place.
    EXPECT_EQ(d.info.palette[199].green, 56);

    // Queries on a live state.
    Source        src{pngFile(pattern(3, 2, 16, 2, 1), PngOptions{5, false, true, 1, "", std::string("\0\1\0\2\0\3", 6)}), 0};
    std::string   err;
    PngReadState* s    = vslPngCreateReadStruct2("1.0.5", &err, onError, nullptr, nullptr, testMalloc, testFree);
    PngInfo*      info = vslPngCreateInfoStruct(s);
    jmp_buf       jb;
    // A reader error in any later call on this state jumps back here and fails the test with the
    // stored text.
    if (setjmp(jb)) FAIL() << err;
    VSL_PNG_SET_JUMP(s, jb);
    vslPngSetReadFn(s, &src, readMem);
    vslPngReadInfo(s, info);
    uint32_t w = 0, h = 0;
    int      depth = 0, type = 0, interlace = -1, comp = -1, filter = -1;
    EXPECT_EQ(vslPngGetIhdr(s, info, &w, &h, &depth, &type, &interlace, &comp, &filter), 1u);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(interlace + comp + filter, 0);
    // With null pointers for the depth and the three method fields the query returns 0.
    EXPECT_EQ(vslPngGetIhdr(s, info, &w, &h, nullptr, &type, nullptr, nullptr, nullptr), 0u);
    // Starts as a pointer that is not null, so the check below shows that the query itself writes
    // null. An RGB image has one key colour and no list of alphas, hence also the count of 1.
    uint8_t*    bytes = reinterpret_cast<uint8_t*>(1);
    int         count = 0;
    PngColor16* key   = nullptr;
    EXPECT_EQ(vslPngGetTrns(s, info, &bytes, &count, &key), kPngValidTrns);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(count, 1);
    // The key is (1, 2, 3), from two bytes per channel in the file.
    EXPECT_EQ(key->red + key->green + key->blue, 6);
    PngColor* pal = nullptr;
    EXPECT_EQ(vslPngGetPlte(s, info, &pal, &count), 0u);
    // The mask lets eight bits through, and only transparency is set because this file has no
    // palette.
    EXPECT_EQ(vslPngGetValid(s, info, 0xFF), kPngValidTrns);
    EXPECT_EQ(vslPngGetValid(nullptr, info, 0xFF), 0u);
    // The result follows the last argument: 1 for a filler after the pixel, 0 for one before it.
    EXPECT_EQ(vslPngSetFiller(s, 0xFF, 1), 1);
    EXPECT_EQ(vslPngSetFiller(s, 0xFF, 0), 0);
    // Destroying takes the addresses of both pointers and sets them to null, so neither can be
    // used by mistake afterwards.
    vslPngDestroyReadStruct(&s, &info, nullptr);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(gAllocs, 0);
}

// IDAT chunks together form one zlib stream, so the reader must carry its decompression state from
// one chunk to the next. Seventeen pieces have to give the same bytes as the default layout.
TEST(DrvPng, SplitImageDataDecodesAsOne)
{
    const PngPixels px = pattern(40, 9, 8, 6, 3);
    PngOptions      one, many;
    many.idatPieces = 17;
    EXPECT_EQ(decode(pngFile(px, one), 0, 4).bytes, decode(pngFile(px, many), 0, 4).bytes);
}

TEST(DrvPng, InterlacedOnePixelImage)
{
    // Only the first pass has data: one filter byte and one sample.
    PngPixels  px{1, 1, 8, 0, {77}};
    PngOptions opt;
    opt.interlace = true;
    // Passes without pixels have no filter bytes either. A reader that expected one for each of
    // the seven passes would run out of data.
    EXPECT_EQ(pngFilteredRows(px, 0, true).size(), 2u);
    EXPECT_EQ(decode(pngFile(px, opt), 0, 1).bytes, std::vector<uint8_t>{77});
}

TEST(DrvPng, ReportsEachErrorWithItsText)
{
    const PngPixels   grey = pattern(4, 3, 8, 0, 5);
    // Three rows of one filter byte and four samples, 15 bytes in all.
    const std::string rows = pngFilteredRows(grey, 0, false);
    const std::string ihdr = pngIhdr(4, 3, 8, 0, 0);
    const std::string idat = pngChunk("IDAT", zlibFixed(rows));
    const std::string iend = pngChunk("IEND", "");
    const std::string sig  = pngSignature();
    // Stored blocks carry the given bytes unchanged in a valid stream, so the fault that is found
    // lies in the rows and not in the compression.
    auto withRows = [&](std::string r) { return sig + ihdr + pngChunk("IDAT", zlibStored(r)) + iend; };
    // pngIhdr gives a complete chunk, whose 13 data bytes start at 8 after the length and type;
    // compression and filter method are data bytes 10 and 11. The chunk is built again from the
    // changed data, so its CRC fits and the check of the field itself is reached.
    auto ihdrOf   = [&](uint32_t w, uint32_t h, int depth, int type, int interlace, int comp = 0, int filter = 0) {
        std::string c = pngIhdr(w, h, depth, type, interlace);
        c[8 + 10]     = static_cast<char>(comp);
        c[8 + 11]     = static_cast<char>(filter);
        return sig + pngChunk("IHDR", c.substr(8, 13)) + idat + iend;
    };
    std::string badFilter = rows;
    // Byte 5 is the filter byte of the second row, and 4 is the highest filter PNG defines.
    badFilter[5]          = 5;
    std::string hugeLength = sig + ihdr;
    // The length reads 0x80000000, one more than PNG allows. The file can stop here because the
    // length is refused before any data is read.
    hugeLength += std::string("\x80\0\0\0IDAT", 8);

    struct Case {
        const char* what;
        std::string file;
        const char* error;
        // Cases that leave this out strip 16 bits to 8. The two that pass 0 ask for samples the
        // reader cannot deliver unchanged.
        int         transforms = kStrip16;
    };
    // A wrong CRC is overlooked in tEXt and tIME but is an error in tRNS, although that chunk is
    // ancillary too. The bad zlib header is 0x7802, which leaves 1 when divided by 31, where zlib
    // demands 0. "too little data" is a complete stream that holds 14 of the 15 bytes.
    const Case cases[] = {
        {"good file", sig + ihdr + idat + pngChunk("tEXt", "a\0b") + iend, ""},
        {"signature", "\x89PNG\r\n\x1a\r" + ihdr + idat + iend, "Not a PNG file"},
        {"chunk length", hugeLength, "Invalid chunk length."},
        {"chunk before IHDR", sig + pngChunk("gAMA", "abcd") + ihdr + idat + iend, "Missing IHDR before chunk"},
        {"second IHDR", sig + ihdr + ihdr + idat + iend, "Out of place IHDR"},
        {"IHDR length", sig + pngChunk("IHDR", ihdr.substr(8, 12)) + idat + iend, "Invalid IHDR chunk"},
        {"IHDR CRC", sig + pngChunk("IHDR", ihdr.substr(8, 13), true) + idat + iend, "CRC error"},
        {"zero width", ihdrOf(0, 3, 8, 0, 0), "Invalid image size in IHDR"},
        {"huge height", ihdrOf(4, 0x80000000u, 8, 0, 0), "Invalid image size in IHDR"},
        {"bit depth 3", ihdrOf(4, 3, 3, 0, 0), "Invalid bit depth in IHDR"},
        {"colour type 5", ihdrOf(4, 3, 8, 5, 0), "Invalid color type in IHDR"},
        {"16-bit palette", ihdrOf(4, 3, 16, 3, 0), "Invalid color type/bit depth combination in IHDR"},
        {"4-bit RGB", ihdrOf(4, 3, 4, 2, 0), "Invalid color type/bit depth combination in IHDR"},
        {"interlace 2", ihdrOf(4, 3, 8, 0, 2), "Unknown interlace, compression or filter method in IHDR"},
        {"compression 1", ihdrOf(4, 3, 8, 0, 0, 1), "Unknown interlace, compression or filter method in IHDR"},
        {"filter method 1", ihdrOf(4, 3, 8, 0, 0, 0, 1), "Unknown interlace, compression or filter method in IHDR"},
        {"PLTE length", sig + ihdr + pngChunk("PLTE", "abcd") + idat + iend, "Invalid palette chunk"},
        {"second PLTE", sig + ihdr + pngChunk("PLTE", "abc") + pngChunk("PLTE", "abc") + idat + iend, "Invalid palette chunk"},
        {"PLTE CRC", sig + ihdr + pngChunk("PLTE", "abc", true) + idat + iend, "CRC error"},
        {"tRNS CRC", sig + ihdr + pngChunk("tRNS", std::string("\0\1", 2), true) + idat + iend, "CRC error"},
        {"ancillary CRC", sig + ihdr + pngChunk("tEXt", "a\0b", true) + idat + pngChunk("tIME", "1234567", true) + iend, ""},
        {"no palette", sig + pngIhdr(4, 3, 8, 3, 0) + idat + iend, "Missing PLTE before IDAT"},
        {"no image", sig + ihdr + iend, "No image in file"},
        {"unknown critical", sig + ihdr + pngChunk("ABCD", "") + idat + iend, "unknown critical chunk"},
        {"image too large", sig + pngIhdr(0x7FFFFFFF, 4, 8, 6, 0) + idat + iend, "Image too large"},
        {"IDAT CRC", sig + ihdr + pngChunk("IDAT", zlibFixed(rows), true) + iend, "CRC error"},
        {"bad zlib header", sig + ihdr + pngChunk("IDAT", "\x78\x02" + zlibFixed(rows).substr(2)) + iend, "Decompression error"},
        {"stream cut short", sig + ihdr + pngChunk("IDAT", zlibFixed(rows).substr(0, 9)) + iend, "Decompression error"},
        {"too little data", withRows(rows.substr(0, rows.size() - 1)), "Decompression error"},
        {"too much data", sig + ihdr + pngChunk("IDAT", zlibFixed(rows + "x")) + iend, "Decompression error"},
        {"filter byte 5", withRows(badFilter), "Unknown filter type"},
        {"16 bits not stripped", sig + pngIhdr(2, 1, 16, 0, 0) + pngChunk("IDAT", zlibStored(std::string(5, '\0'))) + iend,
         "Unsupported transformation", 0},
        {"2 bits neither packed nor scaled", sig + pngIhdr(8, 1, 2, 0, 0) + pngChunk("IDAT", zlibStored(std::string(3, '\0'))) + iend,
         "Unsupported transformation", 0},
        {"IDAT after IDAT", sig + ihdr + idat + pngChunk("tEXt", "a\0b") + idat + iend, "Too many IDAT's found"},
        {"PLTE after IDAT", sig + ihdr + idat + pngChunk("PLTE", "abc") + iend, "Invalid chunk after IDAT"},
        {"critical after IDAT", sig + ihdr + idat + pngChunk("XXXX", "") + iend, "Invalid chunk after IDAT"},
        {"IEND CRC", sig + ihdr + idat + pngChunk("IEND", "", true), "CRC error"},
        {"short file", sig + ihdr + idat, "short read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(c.file, c.transforms, 1), c.error);
    }
}

TEST(DrvPng, ReportsMissingReadFunctionAndMemory)
{
    std::string   err;
    PngReadState* s    = vslPngCreateReadStruct2("1.0.5", &err, onError, nullptr, nullptr, testMalloc, testFree);
    PngInfo*      info = vslPngCreateInfoStruct(s);
    jmp_buf       jb;
    // No read function is set, so the first read jumps back here. The condition is then false, and
    // the test goes on with the stored message.
    if (setjmp(jb) == 0) {
        VSL_PNG_SET_JUMP(s, jb);
        vslPngReadInfo(s, info);
    }
    EXPECT_EQ(err, "Call to NULL read function");
    vslPngDestroyReadStruct(&s, &info, nullptr);

    gFailAbove = 2000;  // the state and info fit, the image buffers do not
    const PngPixels px = pattern(64, 64, 8, 6, 9);
    // A refused request is not counted, so the balance check inside decode() also holds on this
    // path.
    EXPECT_EQ(decodeError(pngFile(px, PngOptions{0, false, false, 1, "", ""}), 0, 4), "Out of Memory!");
    // With a limit of 0 any request of one byte or more fails. Creation must then return null, as
    // there is neither an error function nor a jump target to report to.
    gFailAbove = 0;
    EXPECT_EQ(vslPngCreateReadStruct2("1.0.5", nullptr, nullptr, nullptr, nullptr, testMalloc, testFree), nullptr);
    EXPECT_EQ(vslPngCreateInfoStruct(nullptr), nullptr);
    EXPECT_EQ(gAllocs, 0);
}
