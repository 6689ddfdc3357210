#include "platform/vslcrtsort.h"

#include <emmintrin.h>

void crtQsort(void* base, size_t count, size_t width, int (*compare)(const void*, const void*))
{
    crtsort::sort((char*)base, count, width, compare);
}

namespace {
struct BitTables {
    uint64_t places[256];  // the set bits of a byte, lowest first, a byte each
    uint64_t down[256];    // the same, highest first
    uint8_t  count[256];
};
constexpr BitTables makeBitTables()
{
    BitTables t{};
    for (uint32_t m = 0; m < 256; m++) {
        uint32_t n = 0, d = 0;
        for (uint32_t b = 0; b < 8; b++) {
            if (m & (1u << b))
                t.places[m] |= uint64_t(b) << (8 * n++);
            if (m & (0x80u >> b))
                t.down[m] |= uint64_t(7 - b) << (8 * d++);
        }
        t.count[m] = uint8_t(n);
    }
    return t;
}
constexpr BitTables kBits = makeBitTables();

// Bit i set where the i-th of the eight elements at p has pivot - key above
// zero (above) or below it.
template <bool Above> inline uint32_t classifyEight(const char* p, __m128i pivot)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t      mask = 0;
    for (int half = 0; half < 2; half++, p += 32) {
        const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        const __m128i d = _mm_sub_epi32(pivot, _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
        const __m128i c = Above ? _mm_cmpgt_epi32(d, zero) : _mm_cmpgt_epi32(zero, d);
        mask |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(c))) << (4 * half);
    }
    return mask;
}

inline size_t append(uint8_t* out, size_t n, const uint64_t* table, uint32_t mask, uint32_t first)
{
    const uint64_t places = table[mask] + first * 0x0101010101010101ull;
    memcpy(out + n, &places, 8);
    return n + kBits.count[mask];
}

uint32_t pivotKey(const char* pivot)
{
    uint32_t key;
    memcpy(&key, pivot, 4);
    return key;
}

struct KeyBlocks {
    static constexpr bool kOn = true;
    // The block from `from` up: elements that go after the pivot.
    static size_t above(const char* from, const char* pivot, uint8_t* out)
    {
        const __m128i p = _mm_set1_epi32(int(pivotKey(pivot)));
        size_t        n = 0;
        for (uint32_t j = 0; j < crtsort::kBlock; j += 8)
            n = append(out, n, kBits.places, classifyEight<true>(from + j * 8, p), j);
        return n;
    }
    // The block from `to` down: elements that go before the pivot, as
    // offsets above the block's lowest element, so both sides of a swap
    // are found the same way.
    static size_t below(const char* to, const char* pivot, uint8_t* out)
    {
        const __m128i p = _mm_set1_epi32(int(pivotKey(pivot)));
        size_t        n = 0;
        for (uint32_t j = 0; j < crtsort::kBlock; j += 8)
            n = append(out, n, kBits.down, classifyEight<false>(to - (j + 7) * 8, p), uint32_t(crtsort::kBlock - 8) - j);
        return n;
    }
    // Elements of eight bytes: a swap is two loads and two stores. Kept out of
    // line, so the loop has the registers to itself.
    [[gnu::noinline]] static void swap(char* aFrom, const uint8_t* above, char* bFrom, const uint8_t* below, size_t m)
    {
        auto one = [&](size_t t) {
            char*    a = aFrom + size_t(above[t]) * 8;
            char*    b = bFrom + size_t(below[t]) * 8;
            uint64_t x, y;
            memcpy(&x, a, 8);
            memcpy(&y, b, 8);
            memcpy(a, &y, 8);
            memcpy(b, &x, 8);
        };
        // two a turn: half the loop's own steps
        size_t t = 0;
        for (; t + 2 <= m; t += 2) {
            one(t);
            one(t + 1);
        }
        if (t < m)
            one(t);
    }
};
}  // namespace

void crtQsortKeyDifference(void* base, size_t count)
{
    crtsort::sort<decltype([](const char* a, const char* b) {
                      uint32_t ka, kb;
                      memcpy(&ka, a, 4);
                      memcpy(&kb, b, 4);
                      return int(int32_t(kb - ka));
                  }),
                  KeyBlocks>((char*)base, count, 8, {});
}
