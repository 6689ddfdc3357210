// A shape of depth keys from each input: how many, over what span, which
// keys repeat and how often, further keys set one by one, and the array's
// alignment. The key-difference sort must give the plain algorithm's order,
// element for element, both with the wide passes over equal keys and with
// the portable quicksort.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/vslcrtsort.h"
#include "support/qsortoracle.h"

namespace {
int byDifference(const void* x, const void* y)
{
    uint32_t a, b;
    memcpy(&a, x, 4);
    memcpy(&b, y, 4);
    return int(int32_t(b - a));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > 4096)
        return 0;
    const size_t   n       = 2 + (size_t(data[0]) | size_t(data[1]) << 8) % 6000;
    const unsigned bits    = 4 + data[2] % 28;
    const size_t   groups  = data[3] % 64 * (n / 256 + 1);
    const size_t   largest = 2 + data[4] % 70;
    const size_t   shift   = data[5] & 1;  // 4-byte aligned only
    std::mt19937   rng(data[6] | uint32_t(data[7]) << 8);
    std::vector<uint32_t> in(2 * n + 1);
    uint32_t*             a = in.data() + shift;
    for (size_t i = 0; i < n; i++) {
        a[2 * i]     = 0x3F000000u + uint32_t(rng() >> (32 - bits));
        a[2 * i + 1] = uint32_t(i);
    }
    for (size_t g = 0; g < groups; g++) {
        const uint32_t key = a[2 * (rng() % n)];
        for (size_t k = 1, count = 2 + rng() % (largest - 1); k < count; k++)
            a[2 * (rng() % n)] = key;
    }
    // then the input's own keys: place (2 bytes) and a distance below the first key
    for (size_t at = 8; at + 3 <= size; at += 3)
        a[2 * ((size_t(data[at]) | size_t(data[at + 1]) << 8) % n)] = a[0] - data[at + 2];
    std::vector<uint32_t> want(a, a + 2 * n);
    qsortOracle(want.data(), n, 8, byDifference);
    std::vector<uint64_t> scratch(crtQsortKeyDifferenceRoom(n) / 8 + 1);
    for (bool wide : {true, false}) {
        std::vector<uint32_t> work(in);
        crtQsortKeyDifferenceWide(wide);
        crtQsortKeyDifference(work.data() + shift, n, scratch.data());
        if (memcmp(work.data() + shift, want.data(), n * 8))
            std::abort();
    }
    crtQsortKeyDifferenceWide(true);
    return 0;
}
