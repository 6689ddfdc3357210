#include "platform/vslcrtties.h"

#include <immintrin.h>
#include <cstring>

// GCC 12's AVX-512 headers pass an undefined vector as the unused source of
// their zero-masked forms, which its own flow analysis then flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Every element is its place in the stable key order, so a range holds
// exactly the places it spans, and a pivot whose key no other element has
// lands on its own place: the partition is known to split there, and its
// swaps (the i-th element above the pivot from the left with the i-th below
// it from the right) become two compressions and two expansions. Equal keys
// are told apart by their places but compare equal, through the start bits;
// where a pass lets some of them cross, they are relabelled so that each part
// again holds the places it spans, and `who` keeps the element each label
// stands for. Ranges that hold no two places of one key are left alone:
// their elements end on their own places, whatever the passes would do.

#define VSL_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")))

bool crtTiesUsable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}

namespace {
constexpr size_t kNarrowMost = 65536;  // ranges this long run on 16-bit offsets
constexpr size_t kByteMost   = 256;    // and this long on 8-bit ones
constexpr size_t kSmallMost  = 64;     // and this long in one vector of bytes
constexpr size_t kPad        = 64;     // elements read before a buffer's start

struct Settle {
    const uint8_t* starts;
    uint32_t*      who;  // label -> the stable place of the element it stands for
    uint32_t*      out;
    void*          buffer;  // the two sides' gathered elements
};

bool startAt(const Settle& s, size_t q) { return s.starts[q / 8] >> (q % 8) & 1; }

uint64_t startsFrom(const Settle& s, size_t q) { return crtTiesStartsFrom(s.starts, q); }

// Bits l..h of a word, l <= h < 64.
uint64_t span(unsigned l, unsigned h) { return (h == 63 ? ~0ull : (2ull << h) - 1) & ~((1ull << l) - 1); }

// Whether some place in lo + 1 .. hi has the key of the one before it.
bool holdsEqualKeys(const Settle& s, size_t lo, size_t hi)
{
    for (size_t q = lo + 1; q <= hi; q += 64) {
        const size_t   n    = hi - q + 1 < 64 ? hi - q + 1 : 64;
        const uint64_t mask = n == 64 ? ~0ull : (1ull << n) - 1;
        if (~startsFrom(s, q) & mask)
            return true;
    }
    return false;
}

// Places lo..hi end on themselves: those of shared keys are noted.
void settleInPlace(const Settle& s, size_t lo, size_t hi)
{
    crtTiesEachShared(s.starts, lo, hi, [&](size_t p) { s.out[p] = s.who[p]; });
}

// The lanes of one element width: the partition's vector steps.
template <typename T> struct Lanes;
template <> struct Lanes<uint32_t> {
    static constexpr unsigned kN = 16;
    using Mask                   = __mmask16;
    VSL_WIDE static __m512i splat(uint32_t v) { return _mm512_set1_epi32(int(v)); }
    VSL_WIDE static __m512i load(Mask k, const uint32_t* p) { return _mm512_maskz_loadu_epi32(k, p); }
    VSL_WIDE static void    store(Mask k, uint32_t* p, __m512i x) { _mm512_mask_storeu_epi32(p, k, x); }
    VSL_WIDE static Mask    above(Mask k, __m512i x, __m512i v) { return _mm512_mask_cmpgt_epu32_mask(k, x, v); }
    VSL_WIDE static Mask    below(Mask k, __m512i x, __m512i v) { return _mm512_mask_cmplt_epu32_mask(k, x, v); }
    VSL_WIDE static __m512i compress(Mask k, __m512i x) { return _mm512_maskz_compress_epi32(k, x); }
    VSL_WIDE static __m512i expand(__m512i x, Mask k, __m512i from) { return _mm512_mask_expand_epi32(x, k, from); }
    VSL_WIDE static __m512i reverse(__m512i x)
    {
        return _mm512_permutexvar_epi32(_mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), x);
    }
};
template <> struct Lanes<uint16_t> {
    static constexpr unsigned kN = 32;
    using Mask                   = __mmask32;
    VSL_WIDE static __m512i splat(uint32_t v) { return _mm512_set1_epi16(short(v)); }
    VSL_WIDE static __m512i load(Mask k, const uint16_t* p) { return _mm512_maskz_loadu_epi16(k, p); }
    VSL_WIDE static void    store(Mask k, uint16_t* p, __m512i x) { _mm512_mask_storeu_epi16(p, k, x); }
    VSL_WIDE static Mask    above(Mask k, __m512i x, __m512i v) { return _mm512_mask_cmpgt_epu16_mask(k, x, v); }
    VSL_WIDE static Mask    below(Mask k, __m512i x, __m512i v) { return _mm512_mask_cmplt_epu16_mask(k, x, v); }
    VSL_WIDE static __m512i compress(Mask k, __m512i x) { return _mm512_maskz_compress_epi16(k, x); }
    VSL_WIDE static __m512i expand(__m512i x, Mask k, __m512i from) { return _mm512_mask_expand_epi16(x, k, from); }
    VSL_WIDE static __m512i reverse(__m512i x)
    {
        return _mm512_permutexvar_epi16(
            _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                             25, 26, 27, 28, 29, 30, 31),
            x);
    }
};

template <> struct Lanes<uint8_t> {
    static constexpr unsigned kN = 64;
    using Mask                   = __mmask64;
    VSL_WIDE static __m512i splat(uint32_t v) { return _mm512_set1_epi8(char(v)); }
    VSL_WIDE static __m512i load(Mask k, const uint8_t* p) { return _mm512_maskz_loadu_epi8(k, p); }
    VSL_WIDE static void    store(Mask k, uint8_t* p, __m512i x) { _mm512_mask_storeu_epi8(p, k, x); }
    VSL_WIDE static Mask    above(Mask k, __m512i x, __m512i v) { return _mm512_mask_cmpgt_epu8_mask(k, x, v); }
    VSL_WIDE static Mask    below(Mask k, __m512i x, __m512i v) { return _mm512_mask_cmplt_epu8_mask(k, x, v); }
    VSL_WIDE static __m512i compress(Mask k, __m512i x) { return _mm512_maskz_compress_epi8(k, x); }
    VSL_WIDE static __m512i expand(__m512i x, Mask k, __m512i from) { return _mm512_mask_expand_epi8(x, k, from); }
    VSL_WIDE static __m512i reverse(__m512i x)
    {
        return _mm512_permutexvar_epi8(
            _mm512_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                            26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
                            49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63),
            x);
    }
};

template <typename T> typename Lanes<T>::Mask lanesOf(size_t rest)
{
    using L = Lanes<T>;
    return rest >= L::kN ? typename L::Mask(~0ull) : typename L::Mask((1ull << rest) - 1);
}

// The elements of one side (from..to) that go to the other, lowest first,
// into out; how many.
template <typename T, bool Above> VSL_WIDE size_t gather(const T* a, size_t from, size_t to, __m512i bound, T* out)
{
    using L  = Lanes<T>;
    size_t n = 0;
    for (size_t i = from; i <= to; i += L::kN) {
        const auto    k = lanesOf<T>(to + 1 - i);
        const __m512i x = L::load(k, a + i);
        const auto    m = Above ? L::above(k, x, bound) : L::below(k, x, bound);
        _mm512_storeu_si512(out + n, L::compress(m, x));
        n += size_t(__builtin_popcountll(m));
    }
    return n;
}

// Those places of one side take the other's, last gathered first.
template <typename T, bool Above> VSL_WIDE void scatter(T* a, size_t from, size_t to, __m512i bound, const T* in, size_t n)
{
    using L = Lanes<T>;
    for (size_t i = from; i <= to && n; i += L::kN) {
        const auto    k = lanesOf<T>(to + 1 - i);
        const __m512i x = L::load(k, a + i);
        const auto    m = Above ? L::above(k, x, bound) : L::below(k, x, bound);
        if (!m)
            continue;
        L::store(k, a + i, L::expand(x, m, L::reverse(_mm512_loadu_si512(in + n - L::kN))));
        n -= size_t(__builtin_popcountll(m));
    }
}

// The pass over lo..hi with the pivot at lo: values first..last (offsets)
// equal it, and the below side ends at split. The i-th element above from
// the left and the i-th below from the right trade places; the equal ones
// stay; then the pivot and the element at split trade. A side whose part
// holds no equal keys ends on its own places whatever its layout, so only
// the sides kept (keepLow: lo..split, keepHigh: the rest) are written.
template <typename T>
VSL_WIDE void partition(T* a, size_t lo, size_t hi, uint32_t first, uint32_t last, size_t split, T* buffer,
                        bool keepLow, bool keepHigh)
{
    using L            = Lanes<T>;
    T* const     ups   = buffer + kPad;
    const size_t left  = split - lo;
    T* const     downs = ups + (left < hi - split ? left : hi - split) + 2 * kPad;
    const __m512i top = L::splat(last), bottom = L::splat(first);
    if (split > lo && split < hi) {
        // as many go up as come down: either count serves both
        const size_t n = keepHigh ? gather<T, true>(a, lo + 1, split, top, ups) : 0;
        const size_t m = keepLow ? gather<T, false>(a, split + 1, hi, bottom, downs) : n;
        if (keepLow)
            scatter<T, true>(a, lo + 1, split, top, downs, m);
        if (keepHigh)
            scatter<T, false>(a, split + 1, hi, bottom, ups, m);
    }
    const T pivot = a[lo];
    a[lo]         = a[split];
    a[split]      = pivot;
}

// Where the i-th element from lo + 1 on outside first..last lies (lo for
// the 0th), and the next one after it (hi + 1 if none).
template <typename T>
VSL_WIDE void nthOutside(const T* a, size_t lo, size_t hi, uint32_t first, uint32_t last, size_t i, size_t* at, size_t* next)
{
    using L = Lanes<T>;
    *at = lo, *next = hi + 1;
    const __m512i bottom = L::splat(first), top = L::splat(last);
    for (size_t p = lo + 1; p <= hi; p += L::kN) {
        const auto     k       = lanesOf<T>(hi + 1 - p);
        const __m512i  x       = L::load(k, a + p);
        uint64_t       outside = uint64_t(L::above(k, x, top) | L::below(k, x, bottom));
        const unsigned n       = unsigned(__builtin_popcountll(outside));
        if (i > n) {
            i -= n;
            continue;
        }
        if (i) {
            const uint64_t bit = _pdep_u64(1ull << (i - 1), outside);
            *at                = p + size_t(__builtin_ctzll(bit));
            outside &= ~(2 * bit - 1);
            i = 0;
        }
        if (outside) {
            *next = p + size_t(__builtin_ctzll(outside));
            return;
        }
    }
}

// Visits, lowest first, the places of lo..hi whose values lie in first..last.
template <typename T, typename Visit>
VSL_WIDE void eachWithin(const T* a, size_t lo, size_t hi, uint32_t first, uint32_t last, Visit visit)
{
    using L              = Lanes<T>;
    const __m512i bottom = L::splat(first), top = L::splat(last);
    for (size_t p = lo; p <= hi; p += L::kN) {
        const auto    k = lanesOf<T>(hi + 1 - p);
        const __m512i x = L::load(k, a + p);
        for (uint64_t m = uint64_t(k & ~(L::above(k, x, top) | L::below(k, x, bottom))); m; m &= m - 1)
            visit(p + size_t(__builtin_ctzll(m)));
    }
}

// After a pass whose pivot had keys equal to it (stable places gs..ge), low
// the pivot's place and high the first above it: the equal ones below the
// pivot are given places from gs on, those from low to high stay, those
// above take places from high on. out, not final anywhere in the range yet,
// holds what their labels stood for meanwhile.
template <typename T>
VSL_WIDE void relabel(const Settle& s, T* a, size_t lo, size_t hi, size_t base, size_t gs, size_t ge, size_t low,
                      size_t high)
{
    const uint32_t first = uint32_t(gs - base), last = uint32_t(ge - base);
    eachWithin(a, lo, hi, first, last, [&](size_t q) { s.out[q] = s.who[a[q] + base]; });
    size_t below = gs, above = high;
    eachWithin(a, lo, hi, first, last, [&](size_t q) {
        const size_t label = q < low ? below++ : q < high ? q : above++;
        a[q]               = T(label - base);
        s.who[label]       = s.out[q];
    });
}

// Lanes i and j of x traded.
VSL_WIDE __m512i tradeLanes(__m512i x, __m512i iota, unsigned i, unsigned j)
{
    __m512i order = _mm512_mask_mov_epi8(iota, __mmask64(1ull << i), _mm512_set1_epi8(char(j)));
    order         = _mm512_mask_mov_epi8(order, __mmask64(1ull << j), _mm512_set1_epi8(char(i)));
    // gcc 12 under --coverage -O1 takes the header's deliberately undefined
    // pass-through operand (never read: the mask is full) for an uninitialised use
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
    return _mm512_permutexvar_epi8(order, x);
#pragma GCC diagnostic pop
}

// The eight lanes of x from lane i on, lowest in the low byte.
VSL_WIDE uint64_t eightLanes(__m512i x, __m512i iota, unsigned i)
{
    const __m512i moved = _mm512_permutexvar_epi8(_mm512_add_epi8(iota, _mm512_set1_epi8(char(i))), x);
    return uint64_t(_mm_cvtsi128_si64(_mm512_castsi512_si128(moved)));
}

// One vector's worth of places, lo..hi, base the offset of a's values: the
// whole of the old quicksort below it, on bytes kept in one register (a
// store then narrower loads of it would stall each pass).
VSL_WIDE void settleSmall(const Settle& s, const uint8_t* a, size_t lo, size_t hi, size_t base)
{
    const unsigned size = unsigned(hi - lo + 1);
    const uint64_t all  = size == 64 ? ~0ull : (1ull << size) - 1;
    const __m512i  iota = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                                          45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                                          27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                                          8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i x = _mm512_sub_epi8(_mm512_maskz_loadu_epi8(all, a + lo), _mm512_set1_epi8(char(lo - base)));
    uint32_t* const who = s.who + lo;
    uint32_t* const out = s.out + lo;
    // Within the range: keys start at bit 0 and end at bit size - 1.
    const uint64_t starts = (startsFrom(s, lo) | 1) & all;
    const uint64_t ends   = (starts >> 1 | 1ull << (size - 1)) & all;
    const uint64_t shared = ~(starts & ends) & all;
    struct Part {
        uint8_t l, h;
    } stack[64];
    int      depth = 0;
    unsigned l = 0, h = size - 1;
    // Every part taken up holds two places of one key; parts that hold none
    // are settled as they are made, without a branch on which side they lie.
    for (;;) {
        const uint64_t here = span(l, h);
        if (h - l < 8) {
            // Of equal maxima the first wins, and goes to the top; keys
            // compared by their number within the range.
            const unsigned n = h - l + 1;
            uint8_t        b[8];
            int            key[8];
            const uint64_t w = eightLanes(x, iota, l);
            for (unsigned i = 0; i < n; i++)
                b[i] = uint8_t(w >> 8 * i), key[i] = __builtin_popcountll(starts & span(0, b[i]));
            for (unsigned top = n - 1; top > 0; top--) {
                unsigned most = 0;
                for (unsigned p = 1; p <= top; p++)
                    most = key[p] > key[most] ? p : most;
                const uint8_t v = b[most];
                b[most] = b[top], b[top] = v;
                const int k = key[most];
                key[most] = key[top], key[top] = k;
            }
            uint64_t sortedLanes = 0;
            for (unsigned i = 0; i < n; i++)
                sortedLanes |= uint64_t(b[i]) << 8 * i;
            const __m512i back = _mm512_and_si512(_mm512_sub_epi8(iota, _mm512_set1_epi8(char(l))), _mm512_set1_epi8(7));
            x = _mm512_mask_mov_epi8(x, here, _mm512_permutexvar_epi8(back, _mm512_set1_epi64(int64_t(sortedLanes))));
            for (uint64_t t = shared & here; t; t &= t - 1) {
                const unsigned i = unsigned(__builtin_ctzll(t));
                out[i]           = who[b[i - l]];
            }
        } else {
            const unsigned mid = l + (h - l + 1) / 2;
            const unsigned v   = unsigned(eightLanes(x, iota, mid) & 0xFF);
            x                  = tradeLanes(x, iota, l, mid);
            unsigned gs = v, ge = v;
            while (gs > l && !(starts >> gs & 1))
                gs--;
            while (ge < h && !(ends >> ge & 1))
                ge++;
            const __m512i   low    = _mm512_set1_epi8(char(gs)), top = _mm512_set1_epi8(char(ge));
            const uint64_t  inside = here & ~(1ull << l);
            const uint64_t  equal  = gs == ge ? 0
                                              : _mm512_mask_cmple_epu8_mask(_mm512_mask_cmpge_epu8_mask(inside, x, low), x, top);
            // The below side ends at the (gs - l)-th element not equal to the pivot.
            const uint64_t outside = inside & ~equal;
            const unsigned want    = gs - l;
            const unsigned split   = want ? unsigned(__builtin_ctzll(_pdep_u64(1ull << (want - 1), outside))) : l;
            const uint64_t after   = outside & ~span(0, split);
            const unsigned high    = after ? unsigned(__builtin_ctzll(after)) : h + 1;
            const uint64_t left    = split > l ? span(l + 1, split) : 0;
            const __mmask64 up     = _mm512_mask_cmpgt_epu8_mask(left, x, top);
            const __mmask64 down   = _mm512_mask_cmplt_epu8_mask(inside & ~left, x, low);
            const int       m      = __builtin_popcountll(up);
            const __m512i   back   = _mm512_sub_epi8(_mm512_set1_epi8(char(m - 1)), iota);  // lane i: m - 1 - i
            const __m512i   fromUp = _mm512_permutexvar_epi8(back, _mm512_maskz_compress_epi8(up, x));
            const __m512i fromDown = _mm512_permutexvar_epi8(back, _mm512_maskz_compress_epi8(down, x));
            x = tradeLanes(_mm512_mask_expand_epi8(_mm512_mask_expand_epi8(x, up, fromDown), down, fromUp), iota, l, split);
            if (equal) {
                // Equal keys may have crossed: each part gets its own places.
                alignas(64) uint8_t b[64];
                _mm512_store_si512(b, x);
                uint32_t held[64];
                uint8_t  at[64];
                unsigned n = 0, below = gs, above = high;
                for (uint64_t e = (equal | 1ull << split) & here; e; e &= e - 1) {
                    const unsigned q = unsigned(__builtin_ctzll(e));
                    held[n]          = who[b[q]];
                    at[n++]          = uint8_t(q);
                }
                for (unsigned j = 0; j < n; j++) {
                    const unsigned q     = at[j];
                    const unsigned label = q < split ? below++ : q < high ? q : above++;
                    b[q]                 = uint8_t(label);
                    who[label]           = held[j];
                    if (q >= split && q < high)
                        out[q] = held[j];
                }
                x = _mm512_load_si512(b);
            } else if (shared >> split & 1) {
                out[split] = who[split];  // its key's others lie outside the part
            }
            const uint64_t lowPart  = split > l ? span(l, split - 1) : 0;
            const uint64_t highPart = high <= h ? span(high, h) : 0;
            const bool     lowOpen  = ~starts & lowPart & ~(1ull << l);
            const bool     highOpen = ~starts & highPart & ~(high < 64 ? 1ull << high : 0);
            for (uint64_t t = shared & ((lowOpen ? 0 : lowPart) | (highOpen ? 0 : highPart)); t; t &= t - 1) {
                const unsigned i = unsigned(__builtin_ctzll(t));
                out[i]           = who[i];
            }
            if (lowOpen && highOpen)
                stack[depth++] = {uint8_t(high), uint8_t(h)};
            if (lowOpen || highOpen) {
                h = lowOpen ? split - 1 : h;
                l = lowOpen ? l : high;
                continue;
            }
        }
        if (!depth)
            break;
        --depth;
        l = stack[depth].l, h = stack[depth].h;
    }
    // Places of keys shared with a neighbour outside the range end on their own.
    const uint64_t outer = ~(startsFrom(s, lo) & startsFrom(s, lo + 1)) & all & ~shared;
    for (uint64_t t = outer; t; t &= t - 1) {
        const unsigned i = unsigned(__builtin_ctzll(t));
        out[i]           = who[i];
    }
}

struct Range {
    size_t lo, hi, base;
    int    width;  // bytes of the offsets it is held in: 4 (the places), 2 or 1
};

// One range holding equal keys: whether it was partitioned, its parts then
// below *low and from *high on, and whether each holds equal keys too.
template <typename T>
VSL_WIDE bool settleRange(const Settle& s, T* a, size_t lo, size_t hi, size_t base, size_t* low, size_t* high,
                          bool* lowOpen, bool* highOpen)
{
    if constexpr (sizeof(T) == 1)
        if (hi - lo + 1 <= kSmallMost) {
            settleSmall(s, a, lo, hi, base);
            return false;
        }
    const size_t mid = lo + (hi - lo + 1) / 2;
    const T      v   = a[mid];
    a[mid]           = a[lo];
    a[lo]            = v;
    const size_t place = v + base;
    size_t       gs = place, ge = place;
    while (gs > lo && !startAt(s, gs))
        gs--;
    while (ge < hi && !startAt(s, ge + 1))
        ge++;
    T* const buffer = static_cast<T*>(s.buffer);
    if (gs == ge) {
        *low = place, *high = place + 1;
        *lowOpen  = *low > lo && holdsEqualKeys(s, lo, *low - 1);
        *highOpen = *high <= hi && holdsEqualKeys(s, *high, hi);
        partition(a, lo, hi, uint32_t(v), uint32_t(v), place, buffer, *lowOpen, *highOpen);
        if (!startAt(s, place) || !startAt(s, place + 1))
            s.out[place] = s.who[place];  // its key's others lie outside the range
        return true;
    }
    nthOutside(a, lo, hi, uint32_t(gs - base), uint32_t(ge - base), gs - lo, low, high);
    *lowOpen  = *low > lo && holdsEqualKeys(s, lo, *low - 1);
    *highOpen = *high <= hi && holdsEqualKeys(s, *high, hi);
    partition(a, lo, hi, uint32_t(gs - base), uint32_t(ge - base), *low, buffer, *lowOpen, *highOpen);
    relabel(s, a, lo, hi, base, gs, ge, *low, *high);
    return true;
}

// Offsets of lo..hi from lo, as 16-bit values.
VSL_WIDE void narrow(const uint32_t* from, uint16_t* to, size_t lo, size_t hi)
{
    const __m512i base = _mm512_set1_epi32(int(lo));
    for (size_t i = lo; i <= hi; i += 16) {
        const __mmask16 k = lanesOf<uint32_t>(hi + 1 - i);
        _mm256_mask_storeu_epi16(to + i, k, _mm512_cvtepi32_epi16(_mm512_sub_epi32(_mm512_maskz_loadu_epi32(k, from + i), base)));
    }
}

// The same from 16-bit offsets of base to 8-bit ones of lo.
VSL_WIDE void narrow(const uint16_t* from, uint8_t* to, size_t lo, size_t hi, size_t base)
{
    const __m512i shift = _mm512_set1_epi16(short(lo - base));
    for (size_t i = lo; i <= hi; i += 32) {
        const __mmask32 k = lanesOf<uint16_t>(hi + 1 - i);
        _mm256_mask_storeu_epi8(to + i, k, _mm512_cvtepi16_epi8(_mm512_sub_epi16(_mm512_maskz_loadu_epi16(k, from + i), shift)));
    }
}
}  // namespace

size_t crtTiesRoom(size_t count)
{
    // 16-bit and 8-bit offsets, labels, and the two sides' gathered elements
    return (count * 2 + 64) / 64 * 64 + (count + 64) / 64 * 64 + count * 4 + (count + 8 * kPad) * 4;
}

VSL_WIDE void crtTiesSettle(uint32_t* places, size_t count, const uint8_t* starts, uint32_t* out, void* room)
{
    char* at = static_cast<char*>(room);
    auto* narrowed = reinterpret_cast<uint16_t*>(at);
    auto* bytes    = reinterpret_cast<uint8_t*>(at + (count * 2 + 64) / 64 * 64);
    auto* who      = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(bytes) + (count + 64) / 64 * 64);
    void* buffer   = who + count;
    const Settle s = {starts, who, out, buffer};
    crtTiesEachShared(starts, 0, count - 1, [&](size_t p) { who[p] = uint32_t(p); });
    Range stack[64];
    int   depth = 0;
    Range r     = {0, count - 1, 0, 4};
    if (!holdsEqualKeys(s, r.lo, r.hi)) {
        settleInPlace(s, r.lo, r.hi);
        return;
    }
    for (;;) {
        if (r.width == 4 && r.hi - r.lo < kNarrowMost) {
            narrow(places, narrowed, r.lo, r.hi);
            r.base = r.lo, r.width = 2;
        }
        if (r.width == 2 && r.hi - r.lo < kByteMost) {
            narrow(narrowed, bytes, r.lo, r.hi, r.base);
            r.base = r.lo, r.width = 1;
        }
        size_t     low, high;
        bool       lowAny, highAny;
        const bool parted = r.width == 4   ? settleRange(s, places, r.lo, r.hi, 0, &low, &high, &lowAny, &highAny)
                            : r.width == 2 ? settleRange(s, narrowed, r.lo, r.hi, r.base, &low, &high, &lowAny, &highAny)
                                           : settleRange(s, bytes, r.lo, r.hi, r.base, &low, &high, &lowAny, &highAny);
        if (parted) {
            // Parts without equal keys end where they are, and wait for nothing.
            const Range lowPart = {r.lo, low - 1, r.base, r.width}, highPart = {high, r.hi, r.base, r.width};
            if (low > r.lo && !lowAny)
                settleInPlace(s, lowPart.lo, lowPart.hi);
            if (high <= r.hi && !highAny)
                settleInPlace(s, highPart.lo, highPart.hi);
            if (lowAny && highAny) {
                // The larger part waits, so the stack stays shallow.
                const bool lowLarger = low - r.lo >= r.hi - high;
                stack[depth++]       = lowLarger ? lowPart : highPart;
                r                    = lowLarger ? highPart : lowPart;
                continue;
            }
            if (lowAny || highAny) {
                r = lowAny ? lowPart : highPart;
                continue;
            }
        }
        if (!depth)
            return;
        r = stack[--depth];
    }
}
