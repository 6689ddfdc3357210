#include "platform/vslcrtsort.h"
#include "support/qsortoracle.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
struct Item {
    int  key;
    char id;
};

int gCompares;
int byKey(const void* a, const void* b)
{
    gCompares++;
    int x = ((const Item*)a)->key, y = ((const Item*)b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

std::string sortIds(const std::vector<int>& keys)
{
    std::vector<Item> items;
    for (size_t i = 0; i < keys.size(); i++)
        items.push_back({ keys[i], (char)('a' + i) });
    crtQsort(items.data(), items.size(), sizeof(Item), byKey);
    std::string ids;
    for (const Item& it : items)
        ids += it.id;
    return ids;
}

// Orders worked out by hand from the algorithm: equal keys do not keep
// their input order, and callers depend on the order they get.
TEST(VslCrtSort, OrderOfEqualKeys)
{
    struct {
        std::vector<int> keys;
        const char*      want;
    } const cases[] = {
        { { 0, 0, 0, 0, 0, 0, 0, 0 }, "bcdefgha" },      // each selection pass moves the front to the top
        { { 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "ebcdafghi" },  // one partition: the middle and the first exchanged
        { { 2, 1, 2, 1, 2, 1, 2, 1, 2, 1 }, "fbdhjgaiec" },
        { { 1, 0 }, "ba" },
        { { 0, 1, 0 }, "cab" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sortIds(c.keys), c.want);
}

TEST(VslCrtSort, TrivialInputsNeverCompare)
{
    Item one[1] = { { 3, 'a' } };
    gCompares   = 0;
    crtQsort(one, 1, sizeof(Item), byKey);
    crtQsort(one, 0, sizeof(Item), byKey);
    Item two[2] = { { 3, 'a' }, { 1, 'b' } };
    crtQsort(two, 2, 0, byKey);
    EXPECT_EQ(gCompares, 0);
    EXPECT_EQ(two[0].id, 'a');
}

int byByte(const void* a, const void* b) { return *(const uint8_t*)a - *(const uint8_t*)b; }

// crtQsortKeyDifference's compare, for the plain algorithm.
int byDifference(const void* x, const void* y)
{
    uint32_t a, b;
    memcpy(&a, x, 4);
    memcpy(&b, y, 4);
    return int(int32_t(b - a));
}

// Odd widths and many duplicates through every partition path.
TEST(VslCrtSort, SortsLargeInputsOfAnyWidth)
{
    std::mt19937 rng(7);
    for (size_t width : { 1u, 3u, 8u, 13u }) {
        for (size_t count : { 9u, 100u, 5000u }) {
            std::vector<uint8_t> data(count * width);
            for (auto& b : data)
                b = (uint8_t)(rng() % 7);
            std::vector<uint8_t> keys;
            for (size_t i = 0; i < count; i++)
                keys.push_back(data[i * width]);
            crtQsort(data.data(), count, width, byByte);
            std::sort(keys.begin(), keys.end());
            for (size_t i = 0; i < count; i++)
                ASSERT_EQ(data[i * width], keys[i]) << width << " " << count << " " << i;
        }
    }
    std::vector<int> sorted(100000);
    for (size_t i = 0; i < sorted.size(); i++)
        sorted[i] = (int)i;
    auto intCmp = [](const void* a, const void* b) { return *(const int*)a - *(const int*)b; };
    crtQsort(sorted.data(), sorted.size(), sizeof(int), intCmp);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}
// Element for element the plain algorithm's order, on inputs shaped as the
// callers' are: few distinct keys at random, in runs, sorted either way.
TEST(VslCrtSort, SamePermutationAsThePlainAlgorithm)
{
    struct Shape {
        const char* name;
        int (*key)(std::mt19937& rng, size_t i, size_t n, int distinct);
    };
    const Shape shapes[] = {
        { "random", [](std::mt19937& rng, size_t, size_t, int d) { return int(rng() % uint32_t(d)); } },
        { "runs", [](std::mt19937& rng, size_t i, size_t, int d) { return int((i / 37 + rng() % 2) % uint32_t(d)); } },
        { "ascending", [](std::mt19937&, size_t i, size_t n, int d) { return int(i * size_t(d) / n); } },
        { "descending", [](std::mt19937&, size_t i, size_t n, int d) { return d - 1 - int(i * size_t(d) / n); } },
        { "one odd", [](std::mt19937& rng, size_t i, size_t, int d) { return i % 97 == 5 ? int(rng() % uint32_t(d)) : 0; } },
    };
    std::mt19937 rng(44);
    for (const Shape& shape : shapes)
        for (int distinct = 1; distinct <= 17; distinct++) {  // 17: all distinct
            for (size_t n : { 9u, 10u, 31u, 200u, 1000u, 4099u }) {
                const int       d = distinct == 17 ? 1 << 30 : distinct;
                std::vector<int> keys(n);
                for (size_t i = 0; i < n; i++)
                    keys[i] = shape.key(rng, i, n, d);
                // The key high, the input position low: an element's identity travels with it.
                std::vector<uint64_t> a(n), b(n);
                for (size_t i = 0; i < n; i++)
                    a[i] = b[i] = uint64_t(uint32_t(keys[i])) << 32 | i;
                auto byHigh = [](const void* x, const void* y) {
                    uint32_t p = uint32_t(*(const uint64_t*)x >> 32), q = uint32_t(*(const uint64_t*)y >> 32);
                    return p < q ? -1 : p > q ? 1 : 0;
                };
                crtQsort(a.data(), n, sizeof(uint64_t), byHigh);
                qsortOracle(b.data(), n, sizeof(uint64_t), byHigh);
                ASSERT_EQ(a, b) << shape.name << ", " << distinct << " keys, " << n << " elements";
            }
        }
}

// The key-difference sort partitions large ranges in blocks and runs ranges
// of two keys apart: element for element the plain algorithm's order under
// its compare, with few distinct keys in every shape above, with keys whose
// differences wrap, and with the keys of +0 and -0, each before the other.
TEST(VslCrtSort, KeyDifferenceSortGivesThePlainAlgorithmsPermutation)
{
    std::mt19937 rng(46);
    for (int shape = 0; shape < 5; shape++)
        for (int distinct = 1; distinct <= 19; distinct++)  // 17: any 32 bits, 18: spread over them, 19: +0 and -0
            for (size_t n : { 0u, 1u, 9u, 130u, 257u, 1000u, 4099u, 20000u }) {
                if (n > 5000 && (distinct < 8 || distinct == 19))
                    continue;  // the plain algorithm is quadratic there
                std::vector<uint32_t> a(2 * n);
                for (size_t i = 0; i < n; i++) {
                    uint32_t k;
                    if (distinct == 17)
                        k = uint32_t(rng());
                    else if (distinct == 18)
                        k = uint32_t(rng() % 16) * 0x11111111u;
                    else if (shape == 0)
                        k = uint32_t(rng() % uint32_t(distinct));
                    else if (shape == 1)
                        k = uint32_t((i / 37 + rng() % 2) % uint32_t(distinct));
                    else if (shape == 2)
                        k = uint32_t(i * size_t(distinct) / n);
                    else if (shape == 3)
                        k = uint32_t(distinct - 1 - int(i * size_t(distinct) / n));
                    else
                        k = i % 97 == 5 ? uint32_t(rng() % uint32_t(distinct)) : 0;
                    a[2 * i]     = distinct == 19 ? (k & 1) << 31 : k * 0x01000193u;  // as far apart as float keys are
                    a[2 * i + 1] = uint32_t(i);
                }
                std::vector<uint32_t> b = a, c = a, scratch(crtQsortKeyDifferenceRoom(n) / 4 + 1);
                crtQsortKeyDifference(a.data(), n, nullptr);
                crtQsortKeyDifference(c.data(), n, scratch.data());
                qsortOracle(b.data(), n, 8, byDifference);
                ASSERT_EQ(a, b) << "shape " << shape << ", " << distinct << " keys, " << n << " elements";
                ASSERT_EQ(c, b) << "with scratch: shape " << shape << ", " << distinct << " keys, " << n;
            }
}

// Keys that are nearly all distinct, as depths are: the elements of a key no
// other has are placed by the keys' digits, those of equal keys by the
// quicksort's passes over the ranges that hold them. The order is the plain
// algorithm's, ties included; where the difference cannot order the keys, the
// quicksort sorts them all.
TEST(VslCrtSort, KeyDifferenceSortOfNearlyDistinctKeysGivesThePlainPermutation)
{
    struct Case {
        const char* what;
        size_t      n;
        uint32_t    from, span;  // keys from + [0, span), as int32 differences
        size_t      ties;        // pairs made equal, all after the first 512; all: each later key is an earlier one
    };
    constexpr size_t kAll = ~size_t(0);
    const Case cases[] = {
        {"distinct, one digit pass", 1500, 0x40000000u, 1u << 11, 0},
        {"distinct, two passes", 5000, 0x3F800000u, 1u << 22, 0},
        {"distinct, three passes", 20000, 0x00000100u, 0x7FFFFFFFu, 0},
        {"distinct across zero", 4099, 0xC0000000u, 0x7FFFFFFFu, 0},
        {"distinct, fewest sorted this way", 512, 0x3F800000u, 1u << 20, 0},
        {"too few to sort this way", 511, 0x3F800000u, 1u << 20, 0},
        {"one tie", 20000, 0x3F800000u, 1u << 23, 1},
        {"ties here and there", 20000, 0x3F800000u, 1u << 23, 40},
        {"ties that close in", 4099, 0x3F800000u, 1u << 12, 200},
        {"every key twice, the first 512 distinct", 1024, 0x3F800000u, 1u << 23, kAll},
        {"keys spanning 2^31: no consistent order", 3000, 0x80000000u, 0xFFFFFFFFu, 0},
    };
    std::mt19937 rng(71);
    for (const Case& c : cases) {
        std::vector<uint32_t> a(2 * c.n);
        for (size_t i = 0; i < c.n; i++) {
            a[2 * i]     = c.from + uint32_t(uint64_t(rng()) * c.span >> 32);
            a[2 * i + 1] = uint32_t(i);
        }
        if (c.span == 0xFFFFFFFFu)
            a[0] = 0x80000000u, a[2] = 0x7FFFFFFFu;  // the ends, 2^32 - 1 apart
        for (size_t t = 0; c.ties != kAll && t < c.ties; t++)
            a[2 * (512 + rng() % (c.n - 512))] = a[2 * (rng() % c.n)];  // none in the first 512: those stop the try
        for (size_t i = 512; c.ties == kAll && i < c.n; i++)
            a[2 * i] = a[2 * (i - 512)];
        std::vector<uint32_t> b = a, scratch(crtQsortKeyDifferenceRoom(c.n) / 4 + 1);
        crtQsortKeyDifference(a.data(), c.n, scratch.data());
        qsortOracle(b.data(), c.n, 8, byDifference);
        ASSERT_EQ(a, b) << c.what;
    }
}

// The digits count down from the largest key: the smallest and the largest
// keys are found wherever they lie, here among the last three, past the last
// four read at once, and with a tie.
TEST(VslCrtSort, KeyDifferenceSortFindsTheExtremeKeysAnywhere)
{
    constexpr uint32_t kLargest = 0x41000000u, kSmallest = 0x3E000000u;  // far outside the others
    std::mt19937       rng(72);
    for (size_t n : {513u, 1026u, 4099u})
        for (size_t last = 1; last <= 3; last++)
            for (int which = 0; which < 3; which++) {  // the largest, the smallest, both and a tie
                std::vector<uint32_t> a(2 * n);
                for (size_t i = 0; i < n; i++) {
                    a[2 * i]     = 0x3F800000u + uint32_t(uint64_t(rng()) * (1u << 22) >> 32);
                    a[2 * i + 1] = uint32_t(i);
                }
                a[2 * (n - last)] = which == 1 ? kSmallest : kLargest;
                if (which == 2) {
                    a[2 * (last == 1 ? n - 2 : n - 1)] = kSmallest;
                    a[2 * (n / 2)]                     = kLargest;
                }
                std::vector<uint32_t> b = a, scratch(crtQsortKeyDifferenceRoom(n) / 4 + 1);
                crtQsortKeyDifference(a.data(), n, scratch.data());
                qsortOracle(b.data(), n, 8, byDifference);
                ASSERT_EQ(a, b) << n << " keys, " << last << " from the end, case " << which;
            }
}

// The passes over equal keys run on the elements' places with wide vector
// instructions where the machine has them, and over the elements themselves
// otherwise: both give the plain algorithm's order. The cases reach ranges
// past 16-bit offsets, keys held by up to 64 elements (relabelled where a
// pivot of theirs lets some cross), the fall-backs for crowded keys, digits
// of one and of three passes, and an element array not 8-byte aligned.
TEST(VslCrtSort, KeyDifferenceSortOfEqualKeysGivesThePlainPermutationBothWays)
{
    struct Case {
        const char* what;
        size_t      n;
        uint32_t    span;     // keys 0x3F000000 + [0, span)
        size_t      groups;   // keys made to repeat, after the first 512
        size_t      largest;  // elements a repeated key has at most
        bool        even = false;  // the keys distinct, spread evenly over the span, before the repeats
    };
    const Case cases[] = {
        {"pairs past 65536 elements", 100000, 1u << 23, 2500, 2},
        {"keys held by up to 64", 30000, 1u << 23, 60, 64},
        {"many small groups", 30000, 1u << 23, 900, 4},
        {"a key held by 65: crowded", 20000, 1u << 23, 1, 65},
        {"more than an eighth shared", 8000, 1u << 23, 600, 3},
        {"one digit pass", 3000, 1u << 12, 0, 0},
        {"one digit pass, a few repeats", 3000, 1u << 12, 40, 3, true},
        {"three digit passes", 20000, 1u << 30, 300, 3},
        {"a range of 64 and 65 places", 600, 1u << 20, 2, 33},
    };
    std::mt19937 rng(85);
    for (const Case& c : cases)
        for (int shift = 0; shift < 2; shift++) {
            std::vector<uint32_t> in(2 * c.n + 1);
            uint32_t*             a = in.data() + shift;  // shift 1: 4-byte aligned only
            std::vector<uint32_t> order(c.n);
            for (size_t i = 0; i < c.n; i++)
                order[i] = uint32_t(i * (c.span / c.n));
            std::shuffle(order.begin(), order.end(), rng);
            for (size_t i = 0; i < c.n; i++) {
                a[2 * i]     = 0x3F000000u + (c.even ? order[i] : uint32_t(uint64_t(rng()) * c.span >> 32));
                a[2 * i + 1] = uint32_t(i);
            }
            for (size_t g = 0; g < c.groups; g++) {
                const uint32_t key  = a[2 * (rng() % c.n)];
                const size_t   size = 2 + rng() % (c.largest - 1);
                for (size_t k = 1; k < size; k++)
                    a[2 * (512 + rng() % (c.n - 512))] = key;
            }
            if (c.largest == 65)
                for (size_t k = 0; k < 64; k++)
                    a[2 * (600 + 7 * k)] = a[2 * 513];
            std::vector<uint32_t> want(a, a + 2 * c.n);
            qsortOracle(want.data(), c.n, 8, byDifference);
            std::vector<uint64_t> scratch(crtQsortKeyDifferenceRoom(c.n) / 8 + 1);
            for (bool wide : {true, false}) {
                std::vector<uint32_t> got(a, a + 2 * c.n);
                std::vector<uint32_t> work(2 * c.n + 1);
                std::copy(got.begin(), got.end(), work.begin() + shift);
                crtQsortKeyDifferenceWide(wide);
                crtQsortKeyDifference(work.data() + shift, c.n, scratch.data());
                crtQsortKeyDifferenceWide(true);
                got.assign(work.begin() + shift, work.begin() + shift + 2 * c.n);
                ASSERT_EQ(got, want) << c.what << (wide ? ", wide" : ", portable") << (shift ? ", unaligned" : "");
            }
        }
    // And shapes at random: sizes, spans and groups of every kind.
    for (int round = 0; round < 300; round++) {
        const size_t   n    = 512 + rng() % 6000;
        const uint32_t span = 1u << (10 + rng() % 20);
        std::vector<uint32_t> a(2 * n);
        for (size_t i = 0; i < n; i++) {
            a[2 * i]     = 0x3F000000u + uint32_t(uint64_t(rng()) * span >> 32);
            a[2 * i + 1] = uint32_t(i);
        }
        for (size_t g = 0, groups = rng() % (n / 40); g < groups; g++) {
            const uint32_t key = a[2 * (rng() % n)];
            for (size_t k = 1, size = 2 + rng() % 8; k < size; k++)
                a[2 * (512 + rng() % (n - 512))] = key;
        }
        std::vector<uint32_t> want = a, got = a;
        std::vector<uint64_t> scratch(crtQsortKeyDifferenceRoom(n) / 8 + 1);
        qsortOracle(want.data(), n, 8, byDifference);
        crtQsortKeyDifference(got.data(), n, scratch.data());
        ASSERT_EQ(got, want) << "round " << round << ", " << n << " elements";
    }
}

// Ordered inputs drive the partitions to their extremes: a side whose every
// element crosses, whole vectors of them at each offset width, and parts cut
// at a vector's last lane. Random keys seldom do.
TEST(VslCrtSort, KeyDifferenceSortOfOrderedShapesGivesThePlainPermutation)
{
    struct Shape {
        const char* name;
        uint32_t (*key)(size_t i, size_t n);
    };
    const Shape shapes[] = {
        {"descending", [](size_t i, size_t n) { return uint32_t(n - i); }},
        {"ascending", [](size_t i, size_t) { return uint32_t(i); }},
        {"organ pipe", [](size_t i, size_t n) { return uint32_t(i < n / 2 ? 2 * i : 2 * (n - i) + 1); }},
        {"descending teeth of 200", [](size_t i, size_t) { return uint32_t((i / 200) * 200 + 199 - i % 200); }},
        {"descending teeth of 65", [](size_t i, size_t) { return uint32_t((i / 65) * 65 + 64 - i % 65); }},
    };
    std::mt19937 rng(113);
    for (const Shape& shape : shapes)
        for (size_t n : {700u, 1500u, 5000u, 65537u, 70000u})
            for (int round = 0; round < (n > 10000 ? 3 : 12); round++) {
                std::vector<uint32_t> a(2 * n);
                for (size_t i = 0; i < n; i++)
                    a[2 * i] = 0x3F000000u + 4 * shape.key(i, n), a[2 * i + 1] = uint32_t(i);
                // a few keys shared, none among the first elements
                for (size_t g = 0, groups = 1 + rng() % (n / 40); g < groups; g++) {
                    const size_t from = 512 + rng() % (n - 512);
                    for (size_t k = 1, size = 2 + rng() % 3; k < size; k++) {
                        const size_t near = from + 1 + rng() % 8;  // or anywhere after the first elements
                        const size_t to   = near < n && rng() % 2 ? near : 512 + rng() % (n - 512);
                        a[2 * to] = a[2 * from];
                    }
                }
                std::vector<uint32_t> want = a, got = a;
                std::vector<uint64_t> scratch(crtQsortKeyDifferenceRoom(n) / 8 + 1);
                qsortOracle(want.data(), n, 8, byDifference);
                crtQsortKeyDifference(got.data(), n, scratch.data());
                ASSERT_EQ(got, want) << shape.name << ", " << n << " elements, round " << round;
            }
}

// Odd widths move whole elements; the order is still the plain one.
TEST(VslCrtSort, SamePermutationAtOddWidths)
{
    std::mt19937 rng(3);
    for (size_t width : { 1u, 5u, 24u, 33u })
        for (int distinct : { 2, 3, 16 }) {
            const size_t         n = 3000;
            std::vector<uint8_t> a(n * width);
            for (size_t i = 0; i < n; i++)
                for (size_t k = 0; k < width; k++)
                    a[i * width + k] = k ? uint8_t(rng()) : uint8_t(rng() % uint32_t(distinct));
            std::vector<uint8_t> b = a;
            crtQsort(a.data(), n, width, byByte);
            qsortOracle(b.data(), n, width, byByte);
            ASSERT_EQ(a, b) << width << " " << distinct;
        }
}

// Two distinct keys cost the plain algorithm about n * n / 4 compares.
TEST(VslCrtSort, FewDistinctKeysCostLogLinearCompares)
{
    for (int distinct : { 1, 2, 3, 16 }) {
        std::mt19937      rng(9);
        std::vector<Item> items(64000);
        for (Item& it : items)
            it = { int(rng() % uint32_t(distinct)), 0 };
        gCompares = 0;
        crtQsort(items.data(), items.size(), sizeof(Item), byKey);
        EXPECT_LT(gCompares, 64000 * 40) << distinct;
    }
}
}  // namespace
