/*
 * Feeds hand-built Cinepak frames to cinepakDecode() and checks the picture, the return value and
 * the bytes that should stay untouched. A Dib starts out filled with 0xEE, which tells unwritten
 * bytes from decoded ones. Decoder keeps the codebooks between frames and the Dib keeps the last
 * picture, so tests of partial updates and skips decode two frames in a row into the same pair. A
 * frame cut in its strips or vectors returns 0, with the blocks decoded before the cut left in
 * place.
 */
#include "sound/vslcinepak.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/aviwriter.h"

namespace {
// A bottom-up 24-bit picture with a sentinel in every byte.
struct Dib {
    int32_t              width, height, stride;
    std::vector<uint8_t> rows;
    // rows takes its size from stride, so stride must be declared before it. A width of 170 needs
    // 510 bytes and gets 512.
    Dib(int32_t w, int32_t h) : width(w), height(h), stride((w * 3 + 3) & ~3), rows(size_t(stride) * h, 0xEE) {}
    // y counts from the top while the rows are stored from the bottom, so y = 0 is the last row in
    // memory.
    const uint8_t* at(int32_t x, int32_t y) const { return &rows[size_t(height - 1 - y) * stride + x * 3]; }
    std::string    bgr(int32_t x, int32_t y) const { return std::string((const char*)at(x, y), 3); }
};
std::string bgr(int b, int g, int r) { return std::string{char(b), char(g), char(r)}; }

std::string entry6(uint8_t y0, uint8_t y1, uint8_t y2, uint8_t y3, int8_t u, int8_t v)
{
    return std::string{char(y0), char(y1), char(y2), char(y3), char(u), char(v)};
}

struct Decoder {
    std::unique_ptr<CinepakState> state = std::make_unique<CinepakState>();
    // The codebooks in the state last from one decode() to the next, so a test that needs a fresh
    // start makes a new Decoder.
    Decoder(int32_t w, int32_t h) { cinepakInit(state.get(), w, h); }
    int decode(const std::string& frame, Dib& dib)
    {
        return cinepakDecode(state.get(), (const uint8_t*)frame.data(), uint32_t(frame.size()), dib.rows.data(),
                             dib.stride);
    }
};

// One strip over the whole picture: a full V1 codebook of the given entries and all-V1 vectors.
std::string v1Frame(uint16_t w, uint16_t h, const std::string& book, const std::string& indexes, uint8_t flags = 0)
{
    return cinepakFrame(flags, w, h,
                        {cinepakStrip(0x10, 0, 0, h, w, cinepakChunk(0x22, book) + cinepakChunk(0x32, indexes))});
}

TEST(Cinepak, ColoursTruncateTheHalfOfUTowardZero)
{
    struct Case { int8_t u, v; std::string want; };
    // Blue is Y + 2U, green Y - U/2 - V and red Y + 2V, each held to 0..255. U = 10 and V = -5
    // give 120, 100 - 5 + 5 = 100 and 90. For 127 and 127 green is 100 - 63 - 127 = -90 and
    // becomes 0, while blue and red stop at 255.
    const Case kCases[] = {
        {10, -5, bgr(120, 100, 90)},
        {-3, 0, bgr(94, 101, 100)},    // -3 / 2 is -1, not -2
        {127, 127, bgr(255, 0, 255)},  // clamped both ways
        {-128, -128, bgr(0, 255, 0)},
    };
    for (const Case& c : kCases) {
        Dib     dib(4, 4);
        Decoder d(4, 4);
        ASSERT_EQ(d.decode(v1Frame(4, 4, entry6(100, 100, 100, 100, c.u, c.v), std::string(1, '\0')), dib), 1);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(dib.bgr(x, y), c.want) << int(c.u) << " " << int(c.v) << " at " << x << "," << y;
    }
}

TEST(Cinepak, V1AndV4BlocksPlaceTheirLumaByQuarterAndPixel)
{
    // grey entries (U = V = 0) so that each luma shows as itself
    std::string book;
    // The 16 lumas run from 10 to 160 without a repeat, so a misplaced one shows.
    for (int i = 0; i < 4; i++)
        book += std::string{char(10 + 40 * i), char(20 + 40 * i), char(30 + 40 * i), char(40 + 40 * i)};
    // The flag word is read from its top bit: 0 makes the left block V1 with one index, 1 makes
    // the right block V4 with four. Chunks 0x26 and 0x24 hold entries of four lumas without U and
    // V.
    const std::string chunks = cinepakChunk(0x26, std::string{char(10), char(20), char(30), char(40)}) +
                               cinepakChunk(0x24, book) +
                               cinepakChunk(0x30, be32s(0x40000000u) + std::string(1, '\0') +
                                                      std::string{char(0), char(1), char(2), char(3)});
    Dib     dib(8, 4);
    Decoder d(8, 4);
    ASSERT_EQ(d.decode(cinepakFrame(0, 8, 4, {cinepakStrip(0x10, 0, 0, 4, 8, chunks)}), dib), 1);
    // left block V1: quarters 10, 20 / 30, 40
    EXPECT_EQ(dib.at(0, 0)[0], 10);
    // A V1 block spreads each luma over 2x2 pixels, so (3, 1) lies in the upper right quarter.
    EXPECT_EQ(dib.at(3, 1)[0], 20);
    EXPECT_EQ(dib.at(1, 3)[0], 30);
    EXPECT_EQ(dib.at(2, 2)[0], 40);
    // right block V4: quarter entries 0..3, pixels Y0..Y3 inside each
    const int want[4][4] = {{10, 20, 50, 60}, {30, 40, 70, 80}, {90, 100, 130, 140}, {110, 120, 150, 160}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(dib.at(4 + x, y)[0], want[y][x]) << x << "," << y;
}

TEST(Cinepak, PartialCodebookReadsOnlyTheMaskedEntries)
{
    Dib     dib(8, 4);
    Decoder d(8, 4);
    ASSERT_EQ(d.decode(v1Frame(8, 4, entry6(50, 50, 50, 50, 0, 0) + entry6(60, 60, 60, 60, 0, 0),
                               std::string{char(0), char(1)}),
                       dib),
              1);
    // mask: entry 1 only; entry 0 keeps 50
    const std::string update = cinepakChunk(0x23, be32s(0x40000000u) + entry6(90, 90, 90, 90, 0, 0));
    // Entry 0 was loaded by the frame before and survives although this is a key strip, so the
    // first block still shows 50.
    const std::string frame  = cinepakFrame(
        0, 8, 4, {cinepakStrip(0x10, 0, 0, 4, 8, update + cinepakChunk(0x32, std::string{char(0), char(1)}))});
    ASSERT_EQ(d.decode(frame, dib), 1);
    EXPECT_EQ(dib.at(0, 0)[0], 50);
    EXPECT_EQ(dib.at(4, 0)[0], 90);
}

TEST(Cinepak, PartialCodebookMasksCoverEveryGroupOfThirtyTwo)
{
    // a full book of grey entries 0..255 (luma = index), then entries 31, 32 and 255 replaced
    std::string book;
    for (int i = 0; i < 256; i++)
        book += std::string(4, char(i));
    // Each mask word covers 32 entries from its top bit down and is followed directly by the
    // entries it selects. Bit 0 of the first word is entry 31, the top bit of the second is entry
    // 32. The next five words select nothing, and a case may add the eighth, whose bit 0 is entry
    // 255.
    std::string masks = be32s(1) + std::string(4, char(200)) + be32s(0x80000000u) + std::string(4, char(201));
    for (int group = 2; group < 7; group++)
        masks += be32s(0);
    const std::string shown{char(30), char(31), char(32), char(255)};
    struct Case { std::string update; int want[4]; };
    // An update that ends early is no error: decode() still returns 1, the entries before the cut
    // are replaced and entry 255 keeps its old luma.
    const Case kCases[] = {
        {masks + be32s(1) + std::string(4, char(202)), {30, 200, 201, 202}},
        {masks + be32s(1) + std::string(3, char(202)), {30, 200, 201, 255}},  // the last entry cut short
        {masks.substr(0, masks.size() - 2), {30, 200, 201, 255}},           // a mask cut short
    };
    for (const Case& c : kCases) {
        Dib     dib(16, 4);
        Decoder d(16, 4);
        ASSERT_EQ(d.decode(cinepakFrame(0, 16, 4, {cinepakStrip(0x10, 0, 0, 4, 16, cinepakChunk(0x26, book) +
                                                                                       cinepakChunk(0x32, shown))}),
                           dib),
                  1);
        ASSERT_EQ(d.decode(cinepakFrame(0, 16, 4, {cinepakStrip(0x10, 0, 0, 4, 16, cinepakChunk(0x27, c.update) +
                                                                                       cinepakChunk(0x32, shown))}),
                           dib),
                  1);
        for (int block = 0; block < 4; block++)
            EXPECT_EQ(dib.at(block * 4 + 1, 2)[1], c.want[block]) << "block " << block << ", update of "
                                                                   << c.update.size() << " bytes";
    }
}

TEST(Cinepak, InterStripsInheritTheCodebooksUnlessTheFrameSaysOtherwise)
{
    for (uint8_t flags : {uint8_t(0), uint8_t(1)}) {
        Dib     dib(4, 8);
        Decoder d(4, 8);
        const std::string first =
            cinepakStrip(0x10, 0, 0, 4, 4, cinepakChunk(0x22, entry6(200, 200, 200, 200, 0, 0)) +
                                               cinepakChunk(0x32, std::string(1, '\0')));
        // An inter strip without a codebook of its own, placed under the first strip at rows 4 to
        // 7. With flags 0 it takes over the first strip's entry and shows 200; with flags 1 it
        // uses its own codebook, still zero in a new decoder, and shows 0.
        const std::string second = cinepakStrip(0x11, 0, 0, 4, 4, cinepakChunk(0x32, std::string(1, '\0')));
        ASSERT_EQ(d.decode(cinepakFrame(flags, 4, 8, {first, second}), dib), 1);
        EXPECT_EQ(dib.at(0, 0)[0], 200);
        EXPECT_EQ(dib.at(0, 5)[0], flags ? 0 : 200) << "flags " << int(flags);
    }
}

TEST(Cinepak, ASkipFlagWordOfZeroLeavesThirtyTwoBlocks)
{
    Dib     dib(128, 8);
    Decoder d(128, 8);
    std::string ones(64, '\0');
    ASSERT_EQ(d.decode(v1Frame(128, 8, entry6(30, 30, 30, 30, 0, 0), ones), dib), 1);
    // 64 blocks: the first word skips blocks 0..31, the second codes 32..63 as V1 (flags 1, 0 per block)
    const std::string vectors = be32s(0) + be32s(0xAAAAAAAAu) + std::string(16, '\0') + be32s(0xAAAAAAAAu) +
                                std::string(16, '\0');
    // The new book paints with 70, and the skipped blocks keep the 30 that the first frame left in
    // dib. Each 0xAAAAAAAA describes 16 blocks, so 16 index bytes follow it.
    const std::string frame = cinepakFrame(
        0, 128, 8,
        {cinepakStrip(0x11, 0, 0, 8, 128, cinepakChunk(0x22, entry6(70, 70, 70, 70, 0, 0)) +
                                              cinepakChunk(0x31, vectors))});
    ASSERT_EQ(d.decode(frame, dib), 1);
    EXPECT_EQ(dib.at(0, 0)[0], 30);
    EXPECT_EQ(dib.at(127, 3)[0], 30) << "block 31 is the last of the first row";
    EXPECT_EQ(dib.at(0, 4)[0], 70);
    EXPECT_EQ(dib.at(127, 7)[0], 70);
}

TEST(Cinepak, SkipRunsCrossRowsAndAFlagWordEndsBetweenACodedBlockAndItsKind)
{
    // 96 blocks, 32 a row. Block 31 is coded by the last bit of the first word and is V4 by
    // the first of the second; 60 is V1; the third word skips 62..93 across the row's end;
    // 95 is V1 from a fourth word.
    std::string book;
    for (int i = 0; i < 4; i++)
        book += std::string(4, char(100 + i));
    // Word 1 skips blocks 0 to 30 and codes 31. Word 2 opens with the kind of block 31, whose four
    // indexes follow that word; then 28 zero bits skip 32 to 59, the bits 1 and 0 make block 60
    // V1, and the last bit skips 61. After word 3, word 4 skips 94 and makes 95 V1 with entry 1.
    const std::string vectors = be32s(1) + be32s(0x80000004u) + std::string{char(0), char(1), char(2), char(3)} +
                                std::string(1, '\0') + be32s(0) + be32s(0x40000000u) + std::string(1, '\1');
    const std::string books = cinepakChunk(0x26, std::string(4, char(50)) + std::string(4, char(60))) +
                              cinepakChunk(0x24, book);
    struct Case { size_t cut; int result, last; };
    // The cut drops the last byte, the index of block 95: the result becomes 0 and that block
    // keeps its 0xEE, while the blocks before it are still drawn.
    const Case kCases[] = {{0, 1, 60}, {1, 0, 0xEE}};
    for (const Case& c : kCases) {
        Dib     dib(128, 12);
        Decoder d(128, 12);
        const std::string frame = cinepakFrame(
            0, 128, 12,
            {cinepakStrip(0x10, 0, 0, 12, 128, books + cinepakChunk(0x31, vectors.substr(0, vectors.size() - c.cut)))});
        EXPECT_EQ(d.decode(frame, dib), c.result);
        for (int32_t y = 0; y < 12; y++)
            for (int32_t x = 0; x < 128; x++) {
                const int block = (y / 4) * 32 + x / 4;
                const int quarter = (y % 4) / 2 * 2 + (x % 4) / 2;
                const int want = block == 31 ? 100 + quarter : block == 60 ? 50 : block == 95 ? c.last : 0xEE;
                ASSERT_EQ(dib.at(x, y)[0], want) << "cut " << c.cut << " at " << x << "," << y;
            }
    }
}

// Frames of seeded noise: an intra frame of V1 and V4 blocks, then an inter frame
// with partial codebooks and skips. The decoder reads only what it needs of each body.
std::vector<std::string> noiseFrames(uint16_t w, uint16_t h)
{
    // The fixed seed gives the same noise on each call, and bytes() shares it, so later chunks
    // continue the sequence.
    uint32_t seed  = 12345;
    auto     bytes = [&](size_t n) {
        std::string out(n, '\0');
        for (char& b : out) {
            seed = seed * 1664525u + 1013904223u;
            b    = char(seed >> 24);
        }
        return out;
    };
    const size_t blocks = size_t((w + 3) / 4) * ((h + 3) / 4);
    const size_t      vectors = blocks * 6 + 8;  // enough for any mix of flags and indexes
    const std::string key     = cinepakChunk(0x20, bytes(256 * 6)) + cinepakChunk(0x22, bytes(256 * 6)) +
                            cinepakChunk(0x30, bytes(vectors));
    // Eight mask words and 256 entries of 6 bytes are the most a partial codebook can take,
    // whatever the random masks select.
    const std::string inter = cinepakChunk(0x21, bytes(8 * 4 + 256 * 6)) + cinepakChunk(0x23, bytes(8 * 4 + 256 * 6)) +
                              cinepakChunk(0x31, bytes(vectors));
    return {cinepakFrame(1, w, h, {cinepakStrip(0x10, 0, 0, h, w, key)}),
            cinepakFrame(0, w, h, {cinepakStrip(0x11, 0, 0, h, w, inter)})};
}

TEST(Cinepak, BlocksOnTheEdgeShowWhatTheWholeBlocksWould)
{
    struct Case { int32_t w, h; };
    const Case kCases[] = {{70, 46}, {69, 45}, {3, 1}, {1, 7}, {5, 4}};
    for (const Case& c : kCases) {
        // The frames are coded for whole blocks, 69 x 45 as 72 x 48. One decoder is set up for
        // that size and the other for the real one, so the second has to clip by its own size and
        // not by the frame header's.
        const uint16_t coded = uint16_t((c.w + 3) & ~3), codedH = uint16_t((c.h + 3) & ~3);
        Dib            whole(coded, codedH), cut(c.w, c.h);
        Decoder        a(coded, codedH), b(c.w, c.h);
        for (const std::string& frame : noiseFrames(coded, codedH)) {
            ASSERT_EQ(a.decode(frame, whole), 1);
            ASSERT_EQ(b.decode(frame, cut), 1);
            for (int32_t y = 0; y < c.h; y++)
                for (int32_t x = 0; x < c.w; x++)
                    ASSERT_EQ(cut.bgr(x, y), whole.bgr(x, y)) << c.w << "x" << c.h << " at " << x << "," << y;
            // 69 pixels take 207 bytes in a row of 208, so one byte is padding and must stay
            // untouched.
            for (int32_t row = 0; row < c.h; row++)
                for (int32_t i = c.w * 3; i < cut.stride; i++)
                    ASSERT_EQ(cut.rows[size_t(row) * cut.stride + i], 0xEE) << c.w << "x" << c.h << " padding";
        }
    }
}

TEST(Cinepak, OnlyThePictureIsWritten)
{
    // 170 wide: the last block column holds two real pixels; rows are padded to 512 bytes
    Dib     dib(170, 6);
    Decoder d(170, 6);
    ASSERT_EQ(d.decode(v1Frame(172, 8, entry6(80, 80, 80, 80, 0, 0), std::string(86, '\0')), dib), 1);
    for (int32_t row = 0; row < 6; row++) {
        // The last pixel, 169, takes bytes 507 to 509 of the row, right before the two padding
        // bytes.
        EXPECT_EQ(dib.rows[size_t(row) * dib.stride + 169 * 3], 80);
        EXPECT_EQ(dib.rows[size_t(row) * dib.stride + 510], 0xEE) << "padding of row " << row;
        EXPECT_EQ(dib.rows[size_t(row) * dib.stride + 511], 0xEE);
    }
}

TEST(Cinepak, FortyStripsDecodeTheFirstThirtyTwo)
{
    Dib     dib(4, 160);
    Decoder d(4, 160);
    std::vector<std::string> strips;
    // Strip i is painted with luma i + 1, so a pixel tells which strip drew it. Those past the
    // 32nd are ignored without an error: the result is still 1.
    for (int i = 0; i < 40; i++)
        strips.push_back(cinepakStrip(0x10, 0, 0, 4, 4,
                                      cinepakChunk(0x22, entry6(uint8_t(i + 1), uint8_t(i + 1), uint8_t(i + 1),
                                                                uint8_t(i + 1), 0, 0)) +
                                          cinepakChunk(0x32, std::string(1, '\0'))));
    ASSERT_EQ(d.decode(cinepakFrame(0, 4, 160, strips), dib), 1);
    EXPECT_EQ(dib.at(0, 31 * 4)[0], 32);
    EXPECT_EQ(dib.at(0, 32 * 4)[0], 0xEE);
}

TEST(Cinepak, CutOrInconsistentDataKeepsWhatWasDecoded)
{
    const std::string whole = v1Frame(8, 4, entry6(40, 40, 40, 40, 0, 0), std::string{char(0), char(0)});
    struct Case { std::string frame; int result; int firstBlock; };
    std::string badStrip = whole;
    // The frame header takes 10 bytes, and the strip's size is in its bytes 2 and 3. It is 28
    // here, so changing the low byte sets all of it.
    badStrip[10 + 3]     = 5;  // strip size below its header
    // 9 bytes are less than the frame header. With the last index gone the first block is already
    // drawn when the data ends, so the result is 0 but 40 stays. A frame without strips is valid
    // and leaves the picture alone.
    const Case kCases[] = {
        {whole.substr(0, 9), 0, 0xEE},
        {whole.substr(0, whole.size() - 1), 0, 40},  // the second index is missing
        {badStrip, 0, 0xEE},
        {cinepakFrame(0, 8, 4, {}), 1, 0xEE},
    };
    for (const Case& c : kCases) {
        Dib     dib(8, 4);
        Decoder d(8, 4);
        EXPECT_EQ(d.decode(c.frame, dib), c.result);
        EXPECT_EQ(dib.at(0, 0)[0], c.firstBlock);
    }
}
}  // namespace
