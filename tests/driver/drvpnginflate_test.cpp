/*
 * Feeds streams and byte runs to the PNG inflater and its checksums, and compares the results with
 * reference values, the original bytes or an expected refusal. Streams come from the support
 * encoders, from zlib, and from Bits, which places single bits so that malformed headers and code
 * tables can be built. Each one passes through inflate(), which supplies the work area and output
 * buffer and hands back 1 for accepted or 0 for refused. Hand-built trailers use the driver's own
 * Adler sum, so they lean on the checksum test, which compares that sum with a plain loop.
 */
#include "driver/drvpnginflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/pngwriter.h"

namespace {

// Deflate bits, least significant first; Huffman codes most significant first.
struct Bits {
    // The zlib header comes first: 0x7801 is 30721 = 31 * 991, and the format demands a multiple
    // of 31.
    std::string out = "\x78\x01";
    // acc holds the n bits not yet written out; n stays below 8 between calls.
    uint32_t    acc = 0, n = 0;
    Bits&       put(uint32_t v, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++) {
            acc |= ((v >> i) & 1) << n;
            // The eighth bit completes a byte and empties the accumulator. From an empty one,
            // put(1, 1).put(2, 2) leaves acc at binary 101 and n at 3.
            if (++n == 8) out += static_cast<char>(acc), acc = n = 0;
        }
        return *this;
    }
    // Sends the top bit first by calling put one bit at a time: code(2, 2) emits 1 then 0, where
    // put(2, 2) emits 0 then 1.
    Bits& code(uint32_t c, uint32_t len)
    {
        for (int i = static_cast<int>(len) - 1; i >= 0; i--) put((c >> i) & 1, 1);
        return *this;
    }
    std::string done(uint32_t adler)
    {
        // A part-filled byte goes out with its unused high bits zero, because the trailer must
        // start on a byte boundary.
        if (n) out += static_cast<char>(acc), acc = n = 0;
        // The checksum is stored most significant byte first, unlike the bit order of the blocks.
        for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(adler >> s);
        return out;
    }
};

uint32_t adlerOf(const std::string& s) { return drvPngAdler32(1, reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// The spare byte keeps the buffer non-empty even for an outLength of 0. The output is copied
// whatever the result, so it means something only when 1 is returned.
int inflate(const std::string& z, size_t outLength, std::string* out = nullptr)
{
    std::vector<uint8_t> work(drvPngInflateWorkSize());
    std::vector<uint8_t> buf(outLength + 1);
    const int r = drvPngInflate(reinterpret_cast<const uint8_t*>(z.data()), z.size(), buf.data(), outLength, work.data());
    if (out) out->assign(reinterpret_cast<char*>(buf.data()), outLength);
    return r;
}

// Code-length code: order 16,17,18,0,8,7,9,6,10,5,11,4,12,3,13,2,14,1,15.
// Writes a dynamic block header with the given lengths for the first
// `count` entries of that order (3 bits each).
Bits& dynHeader(Bits& b, uint32_t hlit, uint32_t hdist, std::vector<uint32_t> clen)
{
    // Final-block bit, type 2 (dynamic), then the three counts less their minimums of 257, 1 and
    // 4. Five code-length entries are therefore sent as 1.
    b.put(1, 1).put(2, 2).put(hlit - 257, 5).put(hdist - 1, 5).put(static_cast<uint32_t>(clen.size()) - 4, 4);
    for (uint32_t l : clen) b.put(l, 3);
    return b;
}

// Code-length alphabet {8: "0", 0: "10", 18: "11"} (lengths 1, 2, 2).
const std::vector<uint32_t> kClen8_0_18 = {0, 0, 2, 2, 1};  // 16, 17, 18, 0, 8
// Lit/len lengths all 8 bits: `lits` literals and sym 256 (and sym 257 when
// a match is used), no distances. 255 literals make a complete set, 256 an
// over-full one, fewer an incomplete one.
std::string dynamicStream(int lits, bool match)
{
    Bits b;
    dynHeader(b, match ? 258 : 257, 1, kClen8_0_18);
    for (int i = 0; i < lits; i++) b.code(0, 1);  // length 8
    int zeros = 256 - lits;
    // One symbol 18 covers 11 to 138 zeros, with the count less 11 in 7 bits. For 128 literals the
    // 128 zeros fit in one symbol carrying 117; a remainder below 11 is written zero by zero.
    while (zeros >= 11) {
        const int r = zeros > 138 ? 138 : zeros;
        b.code(3, 2).put(static_cast<uint32_t>(r - 11), 7);
        zeros -= r;
    }
    while (zeros-- > 0) b.code(2, 2);  // length 0
    b.code(0, 1);                      // sym 256
    if (match) b.code(0, 1);           // sym 257
    b.code(2, 2);                      // the one distance: length 0
    // Canonical codes of equal length are numbered in symbol order, so literal 65 has code 65,
    // symbol 256 has code `lits` and symbol 257 has `lits + 1`.
    b.code(65, 8);                     // 'A'
    if (match) b.code(static_cast<uint32_t>(lits + 1), 8);
    b.code(static_cast<uint32_t>(lits), 8);
    return b.done(adlerOf("A"));
}

}  // namespace

TEST(DrvPngInflate, ChecksumsMatchKnownValues)
{
    const std::string text = "123456789";
    const auto*       p    = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(drvPngCrc32(0, p, text.size()), 0xCBF43926u);
    EXPECT_EQ(drvPngAdler32(1, p, text.size()), 0x091E01DEu);
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 + (i >> 5));
    // Passing one call's result as the next call's start must equal a single pass over the joined
    // bytes.
    EXPECT_EQ(drvPngCrc32(drvPngCrc32(0, reinterpret_cast<const uint8_t*>(big.data()), 333),
                          reinterpret_cast<const uint8_t*>(big.data()) + 333, big.size() - 333),
              pngTestCrc(big));
    // every length to a few hundred, and longer ones, from starts that are not
    // aligned, in pieces cut at odd places
    for (size_t start : {0u, 1u, 7u, 13u})
        for (size_t n = 0; n < 700; n += n < 300 ? 1 : 37) {
            const std::string piece = big.substr(start, n);
            ASSERT_EQ(drvPngCrc32(0, reinterpret_cast<const uint8_t*>(piece.data()), n), pngTestCrc(piece))
                << start << " " << n;
        }
    const auto* bp = reinterpret_cast<const uint8_t*>(big.data());
    EXPECT_EQ(drvPngCrc32(drvPngCrc32(drvPngCrc32(0, bp, 5), bp + 5, 64), bp + 69, big.size() - 69), pngTestCrc(big));
    uint32_t a = 1, b = 0;
    // The reference reduces both sums after each byte, so it cannot overflow.
    for (unsigned char c : big) a = (a + c) % 65521, b = (b + a) % 65521;
    EXPECT_EQ(adlerOf(big), (b << 16) | a);
    // all 0xFF, the sums' largest, in pieces that end inside a vector and
    // inside a stretch between reductions, from a start near the modulus
    const std::string ff(20000, '\xFF');
    for (size_t piece : {1u, 15u, 17u, 5551u, 5553u, 20000u}) {
        SCOPED_TRACE(piece);
        // The running value packs the second sum in the high half and the first in the low half;
        // 65520 is one below the modulus.
        uint32_t ra = 65520, rb = 65519, ours = (65519u << 16) | 65520u;
        for (size_t at = 0; at < ff.size(); at += piece) {
            const size_t n = std::min(piece, ff.size() - at);
            ours           = drvPngAdler32(ours, reinterpret_cast<const uint8_t*>(ff.data()) + at, n);
            for (size_t i = 0; i < n; i++) ra = (ra + 0xFF) % 65521, rb = (rb + ra) % 65521;
        }
        EXPECT_EQ(ours, (rb << 16) | ra);
    }
}

TEST(DrvPngInflate, DecodesStoredFixedAndDynamicBlocks)
{
    std::string raw;
    // 70000 bytes exceed the 65535 that one stored block can hold, so the stream needs several.
    for (int i = 0; i < 70000; i++) raw += static_cast<char>((i % 251) ^ (i / 300));
    std::string out;
    ASSERT_EQ(inflate(zlibStored(raw, 1000), raw.size(), &out), 1);
    EXPECT_EQ(out, raw);
    const std::string small = raw.substr(0, 3000) + std::string(600, 'x') + "abcabcabcabc";
    ASSERT_EQ(inflate(zlibFixed(small), small.size(), &out), 1);
    EXPECT_EQ(out, small);
    // 255 literals and symbol 256 make 256 codes of 8 bits, which exactly fills the code space.
    ASSERT_EQ(inflate(dynamicStream(255, false), 1, &out), 1);
    EXPECT_EQ(out, "A");
}

// zlib's own streams of noise broken by repeats: blocks whose literals nearly
// all have one code length, ended by matches, other lengths and the end of
// the input at every place in the bit buffer.
TEST(DrvPngInflate, DecodesZlibStreamsOfNoiseAndRepeats)
{
    uint32_t r = 99;
    // A fixed seed makes every run use the same data. The comma expression advances r first, then
    // yields its upper 16 bits.
    auto     next = [&] { return r = r * 1103515245u + 12345u, r >> 16; };
    for (int level : {1, 6, 9})
        for (size_t size : {size_t{700000}, size_t{40001}}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " size " << size);
            std::string raw;
            while (raw.size() < size) {
                const size_t noise = next() % 6000 + 1;
                for (size_t i = 0; i < noise; i++) raw += static_cast<char>(next());
                const size_t repeat = next() % 40;
                // Copying from one to three bytes back creates short-distance repeats of at most
                // 39 bytes.
                for (size_t i = 0; i < repeat; i++) raw += raw[raw.size() - 1 - next() % 3];
            }
            raw.resize(size);
            std::string z(compressBound(uLong(size)), '\0');
            uLongf      zlen = uLongf(z.size());
            ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
                                uLong(size), level),
                      Z_OK);
            // compress2 puts the real length in zlen; without the cut, unused bytes of the bound
            // would follow the stream.
            z.resize(zlen);
            std::string out;
            ASSERT_EQ(inflate(z, size, &out), 1);
            // Comparing inside EXPECT_TRUE keeps up to 700000 raw bytes out of a failure message.
            EXPECT_TRUE(out == raw);
        }
}

// A stored block longer than the wanted output is accepted with its first 40 bytes, whereas
// RefusesBadStreams expects 0 when a fixed block overruns the output.
TEST(DrvPngInflate, StopsWhenTheOutputFillsInsideAStoredBlock)
{
    const std::string raw(100, 'q');
    std::string       out;
    EXPECT_EQ(inflate(zlibStored(raw), 40, &out), 1);
    EXPECT_EQ(out, raw.substr(0, 40));
}

TEST(DrvPngInflate, RefusesBadStreams)
{
    const std::string raw  = "hello hello hello";
    const std::string good = zlibFixed(raw);
    std::string       badAdler = good;
    badAdler.back() ^= 1;
    std::string badNlen = zlibStored(raw);
    // Bytes 0 and 1 are the zlib header, 2 the block header, 3 and 4 the length, so byte 5 begins
    // the length's complement.
    badNlen[5] ^= 1;
    struct Case {
        const char* what;
        std::string z;
        size_t      outLength;
    };
    // Each case aims at one rule. 0x7820 is 30752 = 31 * 992, so its header check passes and only
    // the dictionary bit is wrong. 254 literals plus symbols 256 and 257 fill the literal code,
    // leaving the match without a distance code. Two runs of 138 zeros make 276 lengths where 257
    // + 1 = 258 were announced.
    const Case cases[] = {
        {"method not 8", "\x79\x01" + good.substr(2), raw.size()},
        {"header check", "\x78\x02" + good.substr(2), raw.size()},
        {"preset dictionary", std::string("\x78\x20", 2) + good.substr(2), raw.size()},
        {"adler", badAdler, raw.size()},
        {"output too small", good, raw.size() - 1},
        {"output not filled", good, raw.size() + 1},
        {"truncated", good.substr(0, good.size() - 6), raw.size()},
        {"stored length check", badNlen, raw.size()},
        {"block type 3", Bits().put(1, 1).put(3, 2).done(1), 1},
        // Fixed block whose first symbol is a match: distance beyond the output.
        {"distance beyond output", Bits().put(1, 1).put(1, 2).code(1, 7).code(0, 5).code(0, 7).done(1), 3},
        {"over-full literal code", dynamicStream(256, false), 1},
        {"incomplete literal code", dynamicStream(128, false), 1},
        {"distance from an empty code", dynamicStream(254, true), 4},
        {"over-full code-length code", [] { Bits b; dynHeader(b, 257, 1, {1, 1, 1, 0}); return b.done(1); }(), 1},
        {"incomplete code-length code", [] { Bits b; dynHeader(b, 257, 1, {0, 0, 1, 0}); return b.done(1); }(), 1},
        {"repeat with no previous length",
         [] { Bits b; dynHeader(b, 257, 1, {2, 0, 2, 0, 1}); b.code(2, 2).put(0, 2); return b.done(1); }(), 1},
        {"too many lengths",
         [] { Bits b; dynHeader(b, 257, 1, kClen8_0_18); b.code(3, 2).put(127, 7).code(3, 2).put(127, 7); return b.done(1); }(), 1},
        {"too many literal codes", [] { Bits b; dynHeader(b, 287, 1, kClen8_0_18); return b.done(1); }(), 1},
        {"too many distance codes", [] { Bits b; dynHeader(b, 257, 31, kClen8_0_18); return b.done(1); }(), 1},
    };
    // The unaltered stream must pass, or the refusals of its altered copies would prove nothing.
    EXPECT_EQ(inflate(good, raw.size()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inflate(c.z, c.outLength), 0);
    }
}
