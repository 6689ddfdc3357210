#include "Qge/QgeMods/qcompres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/debugprint.h"
#include "support/qcompresenc.h"

namespace {
// Inputs that reach every kind of item: short and long literal runs, near and
// far matches, runs long enough for extended lengths, repeats more than
// 16 KiB back.
std::vector<std::string> corpus()
{
    std::vector<std::string> out = {"a", "ab", "abc", "abcd", "aaaa", "abababababababab", std::string(300, 'z')};
    std::string text;
    for (int i = 0; i < 400; i++)
        text += "the rider lands a " + std::to_string(i % 37) + " spin; ";
    out.push_back(text);
    uint32_t    r = 12345;
    std::string noise;
    for (int i = 0; i < 5000; i++) {
        r = r * 1103515245u + 12345u;
        noise += char(r >> 24);
    }
    out.push_back(noise);
    std::string far = noise.substr(0, 3000) + std::string(20000, 'q') + noise.substr(0, 3000) + noise.substr(100, 50);
    out.push_back(far);
    std::string mixed;  // short repeats right after a few literals, and after long runs
    for (int i = 0; i < 3000; i++) {
        r = r * 1103515245u + 12345u;
        mixed += char('a' + (r >> 28));
        if (i % 5 == 0)
            mixed += mixed.substr(mixed.size() > 3 ? mixed.size() - 3 : 0, 2);
    }
    out.push_back(mixed + noise.substr(0, 2100) + mixed.substr(0, 3) + noise.substr(0, 40));
    out.push_back(std::string(70000, '\0') + "end");
    return out;
}

int decode(uint32_t method, const std::string& in, std::string& out, uint32_t capacity)
{
    constexpr uint32_t kGuard = 64;
    out.assign(capacity + kGuard, '#');
    // a block of the input's own size, where the sanitizers see any read past it
    const std::unique_ptr<char[]> src(new char[in.size() + !in.size()]);
    std::memcpy(src.get(), in.data(), in.size());
    uint32_t  n = 0xDEAD;
    const int r = qassetDecompress(method, src.get(), uint32_t(in.size()), out.data(), capacity, &n);
    EXPECT_EQ(out.substr(capacity), std::string(kGuard, '#')) << "written past the capacity";
    if (r == 0) {
        EXPECT_LE(n, capacity);
        out.resize(n);
    }
    return r;
}

TEST(Qcompres, BothMethodsReadBackExactly)
{
    DebugPrintCapture print;
    for (const std::string& in : corpus()) {
        for (uint32_t method : {1u, 2u}) {
            const std::string packed = method == 1 ? hashedEncode(in) : lzoEncode(in);
            std::string       out;
            ASSERT_EQ(decode(method, packed, out, uint32_t(in.size())), 0) << method << " " << in.size();
            EXPECT_TRUE(out == in) << method << " " << in.size();
            if (in.size() > 60000) {
                EXPECT_LT(packed.size(), in.size() / (method == 1 ? 8 : 16)) << method;
            }
            // the exact size is enough room, one byte less is not
            EXPECT_EQ(decode(method, packed, out, uint32_t(in.size()) - 1), 1) << method << " " << in.size();
        }
        std::string out;
        ASSERT_EQ(decode(1, hashedEncode(in, true), out, uint32_t(in.size())), 0);
        EXPECT_TRUE(out == in);
    }
    EXPECT_TRUE(print.has("QCOMPRES: Decompression failed!\n"));
}

TEST(Qcompres, MethodTwoRepeatsAtEveryDistanceAndRoomLeft)
{
    // A pattern of d bytes repeated for len more: distances below a word,
    // below two words and beyond, lengths around whole words. First with
    // room to spare, then as the last match, with little or much room left
    // in the output and few or many bytes left in the input.
    uint32_t r     = 777;
    auto     noise = [&](std::string& s, size_t n) {
        for (size_t i = 0; i < n; i++) {
            r = r * 1103515245u + 12345u;
            s += char(r >> 24);
        }
    };
    auto repeat = [&](std::string& s, uint32_t d, uint32_t len) {
        noise(s, d);
        for (uint32_t i = 0; i < len; i++)
            s += s[s.size() - d];
    };
    const uint32_t kLengths[] = {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 34, 47, 48, 49, 100, 300};
    for (uint32_t d = 1; d <= 40; d++) {
        std::string in;
        for (uint32_t len : kLengths) {
            repeat(in, d, len);
            noise(in, len % 7);
        }
        std::string out;
        ASSERT_EQ(decode(2, lzoEncode(in), out, uint32_t(in.size())), 0) << d;
        ASSERT_TRUE(out == in) << d;
    }
    for (uint32_t d : {1, 3, 7, 8, 15, 16, 40}) {
        for (uint32_t len : kLengths) {
            for (uint32_t rest : {0, 1, 2, 3, 4, 7}) {
                std::string in;
                repeat(in, d, len);
                noise(in, rest);
                const std::string packed = lzoEncode(in);
                for (uint32_t room : {0, 1, 8, 16, 24, 31, 32, 33, 48}) {
                    std::string out;
                    ASSERT_EQ(decode(2, packed, out, uint32_t(in.size()) + room), 0) << d << " " << len << " " << rest;
                    ASSERT_TRUE(out == in) << d << " " << len << " " << rest << " " << room;
                }
            }
        }
    }
}

TEST(Qcompres, CutStreamsFailOrGiveAPrefix)
{
    DebugPrintCapture print;
    for (const std::string& in : corpus()) {
        if (in.size() > 6000)
            continue;
        const std::string lzo = lzoEncode(in), hashed = hashedEncode(in);
        for (size_t cut = 1; cut < lzo.size(); cut++) {
            std::string out;
            EXPECT_EQ(decode(2, lzo.substr(0, cut), out, uint32_t(in.size())), 1) << in.size() << " cut " << cut;
        }
        // the hashed form has no end marker: a cut between items is a shorter asset, never more
        for (size_t cut = 0; cut < hashed.size(); cut++) {
            std::string out;
            if (decode(1, hashed.substr(0, cut), out, uint32_t(in.size())) == 0) {
                EXPECT_EQ(out, in.substr(0, out.size())) << in.size() << " cut " << cut;
            }
        }
    }
}

TEST(Qcompres, MethodTwoQuirksAndFaults)
{
    struct Case {
        std::string in;
        int         result;
        std::string want;  // output, or a printed line on failure
        uint32_t    capacity = 64;
    };
    const Case kCases[] = {
        {"", 0, ""},
        {std::string("\x11\0\0", 3), 1, "Illegal starting byte"},
        {std::string("\x10\0\0", 3), 1, "Illegal starting byte"},
        {std::string("\x01" "abcd\x11\0\0", 8), 0, "abcd"},           // a first byte below 16: an ordinary run
        {std::string("\x13" "ab\x04\x00\x11\0\0", 8), 0, "abab"},     // 2-byte match after trailing literals
        {std::string("\x14" "abc\x00\x00\x11\0\0", 9), 0, "abccc"},    // a first run of up to 3 is trailing
        // from 4 on it is a full run: the 3-byte match then reaches 2049 back
        {std::string("\x15" "abcd\x00\x00\x11\0\0", 10), 1, "Decompression failed"},
        {std::string("\x12" "a\x12\0\0", 5), 1, "Faulty v value on EOF: 2"},
        // an end marker whose extended length runs past the output still says so
        {std::string("\x12" "A\x10\0\x05\0\0", 7), 1, "Faulty v value on EOF: 267", 1},
        {std::string("\x12" "A\x10\0\x05\0\0", 7), 1, "Faulty v value on EOF: 267", 300},
        {std::string("\x12" "A\x10\0\x05\0\x01" "......", 13), 1, "Decompression failed", 1},  // a match past it
        {std::string("\x12" "a\x20\0\0", 5), 1, "Decompression failed"},  // an extended length runs out
        {std::string("\x12" "a\x44\x00\x11\0\0", 7), 1, "Decompression failed"},      // distance 2 from 1 byte
        {std::string("\x15" "abcd", 5), 1, "Decompression failed"},                   // no end marker
        {std::string("\x16" "abcd", 5), 1, "Decompression failed"},                   // literals run out
        // a run that fills the output exactly, with input to spare after the end
        {std::string("\x15" "abcd\x4C\x00\x01" "wxyz\x11\0\0" "................", 30), 0, "abcdabcwxyz", 11},
    };
    for (const Case& c : kCases) {
        DebugPrintCapture print;
        std::string       out;
        ASSERT_EQ(decode(2, c.in, out, c.capacity), c.result) << c.want;
        if (c.result == 0) {
            EXPECT_EQ(out, c.want);
        } else {
            EXPECT_TRUE(print.has(c.want)) << print.text();
            EXPECT_TRUE(print.has("QCOMPRES: Decompression failed!\n"));
        }
    }
}

TEST(Qcompres, MethodOneFlagWordSeedAndFaults)
{
    struct Case {
        std::string in;
        uint32_t    capacity;
        int         result;
        std::string want;
    };
    const Case kCases[] = {
        {std::string("\x01\0\0\0" "stored", 10), 6, 0, "stored"},
        {std::string("\x01\0\0\0" "stored", 10), 5, 1, ""},
        {std::string("\x01\0\0", 3), 8, 1, ""},  // a flag word needs its 4 bytes
        {std::string("\x01", 1), 8, 1, ""},
        {std::string("\0\0\0\0", 4), 8, 0, ""},
        // a copy from a slot never written copies the seed text
        {std::string("\0\0\0\0\x01\x00\x0F\x00", 8), 18, 0, "123456789012345678"},
        {std::string("\0\0\0\0\x01\x00\x0F\x00", 8), 17, 1, ""},
        {std::string("\0\0\0\0\x01\x00\x0F", 7), 18, 1, ""},  // a copy item cut in two
        {std::string("\0\0\0\0\x01", 5), 18, 1, ""},          // a control word cut in two
        {std::string("\0\0\0\0\x01\x00", 6), 18, 0, ""},      // a control word, then the end
        {std::string("\0\0\0\0\x00\x00" "xy", 8), 18, 0, "xy"},
    };
    for (const Case& c : kCases) {
        DebugPrintCapture print;
        std::string       out;
        ASSERT_EQ(decode(1, c.in, out, c.capacity), c.result) << c.in.size() << " " << c.capacity;
        if (c.result == 0)
            EXPECT_EQ(out, c.want);
        else
            EXPECT_TRUE(print.has("QCOMPRES: Decompression failed!\n"));
    }
    DebugPrintCapture print;
    std::string       out;
    EXPECT_EQ(decode(3, "abcd", out, 8), 1);
    EXPECT_EQ(print.text(), "QCOMPRES: Unknown decompression method\n");
}

TEST(Qcompres, MethodOneTableFollowsItsCycle)
{
    // Literals enter their three-byte strings into the slots of a cycle of 8;
    // a copy naming the slot of "abc" (hash set, cycle position 0) repeats it.
    const uint8_t abc[] = {'a', 'b', 'c'};
    const uint32_t slot = qassetHash3(abc);
    std::string    in("\0\0\0\0", 4);
    in += char(0x10);  // items: 4 literals, then a copy
    in += char(0x00);
    in += "abcd";
    in += char(((slot >> 4) & 0xF0) | 0);  // length 3
    in += char(slot & 0xFF);
    std::string out;
    ASSERT_EQ(decode(1, in, out, 16), 0);
    EXPECT_EQ(out, "abcdabc");
    // "bcd" went into the next cycle position of its own set: slot + 1 of this set was never written
    const uint8_t bcd[] = {'b', 'c', 'd'};
    if (qassetHash3(bcd) == slot)
        GTEST_SKIP();
    in[in.size() - 2] = char(((slot >> 4) & 0xF0) | 0);
    in[in.size() - 1] = char((slot + 1) & 0xFF);
    ASSERT_EQ(decode(1, in, out, 16), 0);
    EXPECT_EQ(out, "abcd123") << "slot 1 of that set was never written";
}
}  // namespace
