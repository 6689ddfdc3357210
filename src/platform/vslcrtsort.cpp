#include "platform/vslcrtsort.h"

#include "platform/vslcrtties.h"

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

// The keys of the four elements at p.
inline __m128i fourKeys(const char* p)
{
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
}

// Bit i set where the i-th of the eight elements at p has pivot - key above
// zero (above) or below it.
template <bool Above> inline uint32_t classifyEight(const char* p, __m128i pivot)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t      mask = 0;
    for (int half = 0; half < 2; half++, p += 32) {
        const __m128i d = _mm_sub_epi32(pivot, fourKeys(p));
        const __m128i c = Above ? _mm_cmpgt_epi32(d, zero) : _mm_cmpgt_epi32(zero, d);
        mask |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(c))) << (4 * half);
    }
    return mask;
}

// Both at once: above in the low byte, below in the next.
inline uint32_t classifyBothEight(const char* p, __m128i pivot)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t      up = 0, down = 0;
    for (int half = 0; half < 2; half++, p += 32) {
        const __m128i d = _mm_sub_epi32(pivot, fourKeys(p));
        up |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(d, zero)))) << (4 * half);
        down |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(zero, d)))) << (4 * half);
    }
    return up | down << 8;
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

// Bit i set where the i-th of the eight elements at p has the key.
inline uint32_t equalEight(const char* p, __m128i key)
{
    auto four = [&](const char* q) {
        return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(fourKeys(q), key))));
    };
    return four(p) | four(p + 32) << 4;
}

// How many of the at most most elements from p up (step 1) or down (-1) have
// the key; the eight from p that way are in the range.
template <int Step> size_t runOf(const char* p, __m128i key, uint32_t k, size_t most)
{
    const uint32_t m = equalEight(Step > 0 ? p : p - 56, key);
    if (m != 0xFF)
        return size_t(Step > 0 ? __builtin_ctz(~m) : __builtin_clz(~m << 24));
    size_t n = 8;
    while (n < most && pivotKey(p + Step * ptrdiff_t(n) * 8) == k)
        n++;
    return n;
}

void swapAt(char* a, char* b)
{
    uint64_t x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    memcpy(a, &y, 8);
    memcpy(b, &x, 8);
}

// Two-key ranges at least this long are found and peeled here, their runs
// counted eight keys at a time down to this length: in shorter ones the eight
// keys would be read over the swaps just made.
constexpr size_t kTwoKeyLeast = 64;

struct KeyBlocks {
    static constexpr bool kOn = true;
    // A range of two keys only peels: each pass takes the run of the pivot's
    // key off one end. Here each run is found eight keys at a time, not in a
    // branch a key, and both are counted before the end is chosen.
    static size_t peelTwoKeys(char* lo, size_t count, size_t* first)
    {
        if (count < kTwoKeyLeast)
            return crtsort::kMixed;
        const uint32_t k0 = pivotKey(lo);
        size_t         i  = 1;
        while (i < count && pivotKey(lo + i * 8) == k0)
            i++;
        if (i == count)
            return crtsort::kMixed;  // one key: a plain pass settles it
        const uint32_t k1    = pivotKey(lo + i * 8);
        const int32_t  order = int32_t(k0 - k1);  // above zero where k1 goes after k0
        if (order == INT32_MIN)
            return crtsort::kMixed;  // each goes before the other
        const __m128i x0 = _mm_set1_epi32(int(k0)), x1 = _mm_set1_epi32(int(k1));
        for (i &= ~size_t(7); i + 8 <= count; i += 8)
            if ((equalEight(lo + i * 8, x0) | equalEight(lo + i * 8, x1)) != 0xFF)
                return crtsort::kMixed;
        for (; i < count; i++)
            if (pivotKey(lo + i * 8) != k0 && pivotKey(lo + i * 8) != k1)
                return crtsort::kMixed;
        const uint32_t earlier = order > 0 ? k0 : k1, later = order > 0 ? k1 : k0;
        const __m128i  xe = order > 0 ? x0 : x1, xl = order > 0 ? x1 : x0;
        size_t         l = 0, h = count - 1;
        while (h - l + 1 >= kTwoKeyLeast) {
            swapAt(lo + l * 8, lo + (l + (h - l + 1) / 2) * 8);
            // The earlier key's run after the pivot is settled; or the later
            // key's at the top, the pivot going below it.
            const bool   last = pivotKey(lo + l * 8) == later;
            const size_t up   = l + 1 + runOf<1>(lo + (l + 1) * 8, xe, earlier, h - l);
            const size_t down = h - runOf<-1>(lo + h * 8, xl, later, h - l);
            swapAt(lo + l * 8, lo + (last ? down : l) * 8);
            if (last ? l + 1 >= down : up >= h)
                return *first = l, 0;
            h = last ? down - 1 : h;
            l = last ? l : up;
        }
        // The rest, down to what the selection sort takes, one key at a time:
        // eight read at once would overlap the swaps just made.
        while (h - l + 1 >= crtsort::kSelectBelow) {
            const size_t mid = l + (h - l + 1) / 2;
            swapAt(lo + l * 8, lo + mid * 8);
            if (pivotKey(lo + l * 8) == later) {
                size_t down = h;
                while (down > l && pivotKey(lo + down * 8) == later)
                    down--;
                swapAt(lo + l * 8, lo + down * 8);
                if (l + 1 >= down)
                    return *first = l, 0;
                h = down - 1;
            } else {
                size_t up = l + 1;
                while (up <= h && pivotKey(lo + up * 8) == earlier)
                    up++;
                if (up >= h)
                    return *first = l, 0;
                l = up;
            }
        }
        *first = l;
        return h - l + 1;
    }
    // The selection sort: each maximum found with selects, not a branch a
    // compare, its key at hand.
    static void select(char* lo, char* hi)
    {
        for (; hi > lo; hi -= 8) {
            char*    max  = lo;
            uint32_t most = pivotKey(lo);
            for (char* p = lo + 8; p <= hi; p += 8) {
                const uint32_t k     = pivotKey(p);
                const bool     after = int32_t(most - k) > 0;
                max                  = after ? p : max;
                most                 = after ? k : most;
            }
            swapAt(max, hi);
        }
    }
    // The swaps of the i-th element above the pivot from the left with the
    // i-th below it from the right, while the first lies left of the second,
    // both found in masks of the n elements from `from`, not by scans. The
    // scans then stop at the first element above the pivot past the last swap
    // (the one swapped up there, if none is nearer) and the last below it.
    static_assert(crtsort::kWindow <= 64, "a mask of 64 bits holds the window");
    [[gnu::noinline]] static void finishScans(char* from, size_t n, const char* pivot, char** loguy, char** higuy)
    {
        const __m128i p  = _mm_set1_epi32(int(pivotKey(pivot)));
        uint64_t      up = 0, down = 0;  // above, below the pivot
        auto          eight = [&](size_t at) {
            const uint32_t m = classifyBothEight(from + at * 8, p);
            up |= uint64_t(m & 0xFF) << at;
            down |= uint64_t(m >> 8) << at;
        };
        size_t j = 0;
        for (; j + 8 <= n; j += 8)
            eight(j);
        if (j < n && n >= 8)
            eight(n - 8);  // the last eight again, overlapping
        else
            for (const uint32_t k = pivotKey(pivot); j < n; j++) {
                const int32_t d = int32_t(k - pivotKey(from + j * 8));
                up |= uint64_t(d > 0) << j;
                down |= uint64_t(d < 0) << j;
            }
        ptrdiff_t lastUp = -1, lastDown = ptrdiff_t(n);
        while (up && down) {
            const ptrdiff_t a = __builtin_ctzll(up), b = 63 - __builtin_clzll(down);
            if (a > b)
                break;
            swapAt(from + a * 8, from + b * 8);
            lastUp = a, lastDown = b;
            up &= up - 1;
            down ^= 1ull << b;
        }
        const ptrdiff_t nextUp   = up ? __builtin_ctzll(up) : ptrdiff_t(n);
        const ptrdiff_t nextDown = down ? 63 - __builtin_clzll(down) : -1;
        *loguy                   = from + (nextUp < lastDown ? nextUp : lastDown) * 8;
        *higuy                   = from + (nextDown > lastUp ? nextDown : lastUp) * 8;
    }
    // The same over 8 to kWideWindow elements: the places above the pivot
    // listed from the left and those below it from the right, eight at a
    // time, then paired off while the first lies left of the second.
    static_assert(crtsort::kWideWindow <= 256, "a byte holds a place in the window");
    [[gnu::noinline]] static void finishWideScans(char* from, size_t n, const char* pivot, char** loguy, char** higuy)
    {
        constexpr size_t kGroups = crtsort::kWideWindow / 8;
        const __m128i    p       = _mm_set1_epi32(int(pivotKey(pivot)));
        uint8_t          upAt[crtsort::kWideWindow + 8], downAt[crtsort::kWideWindow + 8];
        uint16_t         masks[kGroups];
        size_t           groups = 0, ups = 0, downs = 0;
        for (size_t j = 0; j + 8 <= n; j += 8)
            masks[groups++] = uint16_t(classifyBothEight(from + j * 8, p));
        const size_t rest = n % 8;  // the last eight again, the places seen masked off
        if (rest) {
            const uint32_t unseen = (0xFFu << (8 - rest) & 0xFFu) * 0x101u;
            masks[groups++]       = uint16_t(classifyBothEight(from + (n - 8) * 8, p) & unseen);
        }
        auto first = [&](size_t g) { return uint32_t(g * 8 < n - rest || !rest ? g * 8 : n - 8); };
        for (size_t g = 0; g < groups; g++)
            ups = append(upAt, ups, kBits.places, masks[g] & 0xFFu, first(g));
        for (size_t g = groups; g-- > 0;)
            downs = append(downAt, downs, kBits.down, masks[g] >> 8, first(g));
        const size_t pairs = ups < downs ? ups : downs;
        size_t       k     = 0;
        for (; k < pairs && upAt[k] < downAt[k]; k++)
            swapAt(from + size_t(upAt[k]) * 8, from + size_t(downAt[k]) * 8);
        const ptrdiff_t lastUp = k ? upAt[k - 1] : -1, lastDown = k ? downAt[k - 1] : ptrdiff_t(n);
        const ptrdiff_t nextUp   = k < ups ? upAt[k] : ptrdiff_t(n);
        const ptrdiff_t nextDown = k < downs ? downAt[k] : -1;
        *loguy                   = from + (nextUp < lastDown ? nextUp : lastDown) * 8;
        *higuy                   = from + (nextDown > lastUp ? nextDown : lastUp) * 8;
    }
    // The block from `from` up: elements that go after the pivot.
    template <size_t B> static size_t above(const char* from, const char* pivot, uint8_t* out)
    {
        const __m128i p = _mm_set1_epi32(int(pivotKey(pivot)));
        size_t        n = 0;
        for (uint32_t j = 0; j < B; j += 8)
            n = append(out, n, kBits.places, classifyEight<true>(from + j * 8, p), j);
        return n;
    }
    // The block from `to` down: elements that go before the pivot, as
    // offsets above the block's lowest element, so both sides of a swap
    // are found the same way.
    template <size_t B> static size_t below(const char* to, const char* pivot, uint8_t* out)
    {
        const __m128i p = _mm_set1_epi32(int(pivotKey(pivot)));
        size_t        n = 0;
        for (uint32_t j = 0; j < B; j += 8)
            n = append(out, n, kBits.down, classifyEight<false>(to - (j + 7) * 8, p), uint32_t(B - 8) - j);
        return n;
    }
    // Elements of eight bytes: a swap is two loads and two stores. Kept out of
    // line, so the loop has the registers to itself.
    [[gnu::noinline]] static void swap(char* aFrom, const uint8_t* above, char* bFrom, const uint8_t* below, size_t m)
    {
        auto one = [&](size_t t) { swapAt(aFrom + size_t(above[t]) * 8, bFrom + size_t(below[t]) * 8); };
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

// Below this many, the quicksort is as quick as the passes' fixed costs.
constexpr size_t kDistinctLeast = 512;
// Keys looked at for an early tie: where there is one, the quicksort runs at
// once, and a frame of repeated depths pays nothing for the try.
constexpr size_t kTieLook = 512;

uint32_t keyOf(uint64_t e) { return uint32_t(e); }  // the first word, little-endian
uint64_t elementAt(const char* base, size_t i)
{
    uint64_t e;
    memcpy(&e, base + i * 8, 8);
    return e;
}

bool tieNearStart(const char* base, size_t n)
{
    constexpr uint32_t kSlots = 2 * kTieLook;
    uint64_t           seen[kSlots] = {};  // key + 2^32: zero is empty
    n                               = n < kTieLook ? n : kTieLook;
    for (size_t i = 0; i < n; i++) {
        const uint32_t key = pivotKey(base + i * 8);
        const uint64_t k   = key | 1ull << 32;
        for (uint32_t s = (key * 0x9E3779B1u) >> 22;; s = (s + 1) & (kSlots - 1)) {
            if (seen[s] == k)
                return true;
            if (!seen[s]) {
                seen[s] = k;
                break;
            }
        }
    }
    return false;
}

// places[i] held where element i went in the passes before the last, moved[j]
// where the last took the j-th element it read: places[i] becomes where
// element i ended.
void finishPlaces(uint32_t* places, const uint32_t* moved, size_t n)
{
    for (size_t i = 0; i < n; i++)
        places[i] = moved[places[i]];
}

// The keys sorted by their digits, stably, twelve bits a pass, from base into
// the scratch and back and forth there, base left as it was; null where the
// difference does not order the keys consistently (they span 2^31 or more) or
// all are one key. Where places is not null, the elements' places in that
// order are kept (where *pending is left true, finishPlaces gives them when
// they are wanted: most sorts have no use for them), and two passes end in
// base itself (8-byte aligned), which the first has read whole.
// The digits are each key's distance below the largest, so keys close together
// take fewer passes.
uint64_t* sortDigits(char* base, size_t n, uint64_t* scratch, uint32_t* places, uint32_t* moved, bool* pending)
{
    int32_t least = INT32_MAX, most = INT32_MIN;
    size_t  i     = 0;
    if (n >= 4) {
        // four keys at a time, signed: SSE2 has no 32-bit min or max
        __m128i lo = fourKeys(base), hi = lo;
        for (; i + 4 <= n; i += 4) {
            const __m128i k = fourKeys(base + i * 8);
            const __m128i l = _mm_cmpgt_epi32(lo, k), h = _mm_cmpgt_epi32(k, hi);
            lo = _mm_or_si128(_mm_and_si128(l, k), _mm_andnot_si128(l, lo));
            hi = _mm_or_si128(_mm_and_si128(h, k), _mm_andnot_si128(h, hi));
        }
        int32_t l[4], h[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h), hi);
        for (int j = 0; j < 4; j++) {
            least = l[j] < least ? l[j] : least;
            most  = h[j] > most ? h[j] : most;
        }
    }
    for (; i < n; i++) {
        const int32_t k = int32_t(pivotKey(base + i * 8));
        least           = k < least ? k : least;
        most            = k > most ? k : most;
    }
    if (int64_t(most) - least >= int64_t(1) << 31 || most == least)
        return nullptr;
    constexpr int  kBits = 12, kMask = (1 << kBits) - 1;
    const uint32_t top    = uint32_t(most);
    const int      passes = (32 - __builtin_clz(top - uint32_t(least)) + kBits - 1) / kBits;
    uint32_t       counts[3][1u << kBits];
    memset(counts, 0, sizeof counts[0] * (passes < 2 ? 2 : passes));
    auto count = [&]<int kPasses>() {
        for (size_t i = 0; i < n; i++) {
            const uint32_t d = top - pivotKey(base + i * 8);
            for (int pass = 0; pass < kPasses; pass++)
                counts[pass][d >> pass * kBits & kMask]++;
        }
    };
    if (passes <= 2)
        count.template operator()<2>();
    else
        count.template operator()<3>();
    uint64_t* from = nullptr;  // base, until the first pass has moved them
    uint64_t* to   = scratch;
    *pending       = places && passes > 1;
    for (int pass = 0; pass < passes; pass++) {
        if (places && passes == 2 && pass == 1 && !(reinterpret_cast<uintptr_t>(base) & 7))
            to = reinterpret_cast<uint64_t*>(base);
        uint32_t* c     = counts[pass];
        const int shift = pass * kBits;
        uint32_t  at    = 0;
        for (uint32_t& slot : counts[pass]) {
            const uint32_t here = slot;
            slot                = at;
            at += here;
        }
        // Where each element went, in the order it was read, when asked.
        uint32_t* const went    = !places ? nullptr : from ? moved : places;
        auto            scatter = [&](auto load) {
            for (size_t i = 0; i < n; i++) {
                const uint64_t e = load(i);
                const uint32_t d = c[(top - keyOf(e)) >> shift & kMask]++;
                to[d]            = e;
                if (went)
                    went[i] = d;
            }
        };
        if (from)
            scatter([&](size_t i) { return from[i]; });
        else
            scatter([&](size_t i) { return elementAt(base, i); });
        if (places && from && pass + 1 < passes)
            finishPlaces(places, moved, n);
        from = to;
        to   = to == scratch ? scratch + n : scratch;
    }
    return from;
}

// Start bits of the sorted keys: bit q where place q's key is not place
// q - 1's (and at 0 and n), zero bits after; how many places share their key
// with a neighbour, and whether any key is held by more than `most`.
size_t markStarts(const uint64_t* sorted, size_t n, uint8_t* starts, size_t most, bool* crowded)
{
    const size_t bytes = (n + 1) / 8 + 1;
    memset(starts, 0, bytes + 16);
    const char* keys = reinterpret_cast<const char*>(sorted);
    size_t      q    = 1;
    starts[0]        = 1;
    for (; q + 4 <= n && q % 4; q++)
        starts[q / 8] |= uint8_t(keyOf(sorted[q]) != keyOf(sorted[q - 1])) << (q % 8);
    for (; q + 4 <= n; q += 4) {
        const __m128i same = _mm_cmpeq_epi32(fourKeys(keys + q * 8), fourKeys(keys + (q - 1) * 8));
        starts[q / 8] |= uint8_t((~_mm_movemask_ps(_mm_castsi128_ps(same)) & 0xF) << (q % 8));
    }
    for (; q < n; q++)
        starts[q / 8] |= uint8_t(keyOf(sorted[q]) != keyOf(sorted[q - 1])) << (q % 8);
    starts[n / 8] |= uint8_t(1u << (n % 8));
    // Shared places are those not both a start and followed by one.
    size_t shared = 0, run = 0;
    *crowded      = false;
    for (size_t w = 0; w * 64 < n; w++) {
        uint64_t here, next;
        memcpy(&here, starts + w * 8, 8);
        memcpy(&next, starts + w * 8 + 8, 8);
        const uint64_t ends  = here >> 1 | next << 63;
        const size_t   valid = n - w * 64 < 64 ? n - w * 64 : 64;
        const uint64_t mask  = valid == 64 ? ~0ull : (1ull << valid) - 1;
        shared += size_t(__builtin_popcountll(~(here & ends) & mask));
        // the longest run of places joined to the one before
        for (uint64_t joins = ~here & mask, bit = 0; bit < valid;) {
            if (joins >> bit & 1) {
                const uint64_t rest = ~(joins >> bit);
                const size_t   len  = rest ? size_t(__builtin_ctzll(rest)) : 64 - bit;
                run                 = bit == 0 ? run + len : len;
                *crowded            = *crowded || run + 1 > most;
                bit += len;
            } else {
                run = 0;
                const uint64_t ahead = joins >> bit;
                bit                  = ahead ? bit + uint64_t(__builtin_ctzll(ahead)) : valid;
            }
        }
    }
    return shared;
}

int gWideTies = -1;  // whether the wide passes run: unknown until asked

bool wideTies()
{
    if (gWideTies < 0)
        gWideTies = crtTiesUsable();
    return gWideTies;
}
}  // namespace

void crtQsortKeyDifferenceWide(bool allowed) { gWideTies = allowed && crtTiesUsable(); }

// The scratch: the digits' two halves, then the elements' places and where
// each pass moved them (later the ends of equal keys), the start bits, and
// the wide passes' own room.
size_t crtQsortKeyDifferenceRoom(size_t count)
{
    return count * 16 + count * 8 + ((count + 1) / 8 + 1 + 16 + 63) / 64 * 64 + crtTiesRoom(count);
}

// A key that no other element has ends at the place the sorted keys give it,
// whatever the sort: only the elements of equal keys need the quicksort's
// passes, and only the ranges that end holding one of them. Keys sorted by
// their digits give each place its key; the passes then skip the ranges
// whose places all hold a key of one element, and the sorted keys, with the
// places of equal keys taken from the passes, are the result. Where the
// machine has the wide vector instructions and equal keys are few, the passes
// run on the elements' places (crtTiesSettle); otherwise the quicksort itself
// runs over the elements.
void crtQsortKeyDifference(void* base, size_t count, void* scratch)
{
    using Difference = decltype([](const char* a, const char* b) {
        uint32_t ka, kb;
        memcpy(&ka, a, 4);
        memcpy(&kb, b, 4);
        return int(int32_t(kb - ka));
    });
    char*      at     = static_cast<char*>(base);
    uint64_t*  room   = static_cast<uint64_t*>(scratch);
    // (places and digit counts are 32-bit)
    const bool digits = count >= kDistinctLeast && count <= UINT32_MAX && room && !tieNearStart(at, count);
    uint32_t*  places = digits && wideTies() ? reinterpret_cast<uint32_t*>(room + 2 * count) : nullptr;
    uint32_t*  moved  = reinterpret_cast<uint32_t*>(room + 2 * count) + count;
    bool       pending = false;
    uint64_t*  sorted = digits ? sortDigits(at, count, room, places, moved, &pending) : nullptr;
    if (!sorted) {
        crtsort::sort<Difference, KeyBlocks>(at, count, 8, {});
        return;
    }
    const bool inPlace = sorted == reinterpret_cast<uint64_t*>(at);  // then room's first half is free
    uint8_t*   starts  = reinterpret_cast<uint8_t*>(moved + count);
    void*      wide    = starts + ((count + 1) / 8 + 1 + 16 + 63) / 64 * 64;
    bool         crowded;
    const size_t shared = markStarts(sorted, count, starts, 64, &crowded);
    if (shared && pending)
        finishPlaces(places, moved, count);
    // Equal keys few, and none held by many: the wide passes. Many take the
    // quicksort's own shortcuts for runs of equal keys.
    if (shared && places && !crowded && shared <= count / 8) {
        uint32_t* const ends = moved;  // the stable place of what ends at each shared place
        crtTiesSettle(places, count, starts, ends, wide);
        if (!inPlace) {
            memcpy(at, sorted, count * 8);
            crtTiesEachShared(starts, 0, count - 1, [&](size_t q) { memcpy(at + q * 8, &sorted[ends[q]], 8); });
            return;
        }
        // All read before any is written: a place's element may come from another's.
        size_t k = 0;
        crtTiesEachShared(starts, 0, count - 1, [&](size_t q) { room[k++] = sorted[ends[q]]; });
        k = 0;
        crtTiesEachShared(starts, 0, count - 1, [&](size_t q) { sorted[q] = room[k++]; });
        return;
    }
    if (!shared) {
        if (!inPlace)
            memcpy(at, sorted, count * 8);
        return;
    }
    // The quicksort itself, on the elements in their first order (put back
    // from their places where the digits ended in base).
    char* order = at;
    if (inPlace) {
        for (size_t i = 0; i < count; i++)
            room[i] = sorted[places[i]];
        order = reinterpret_cast<char*>(room);
    }
    // In the wide room: how many places up to i share their key, and those places.
    uint32_t* tiedTo = static_cast<uint32_t*>(wide);
    uint32_t* tiedAt = tiedTo + count;
    uint32_t  tied   = 0;
    size_t    next   = 0;
    crtTiesEachShared(starts, 0, count - 1, [&](size_t q) {
        for (; next < q; next++)
            tiedTo[next] = tied;
        tiedAt[tied++] = uint32_t(q);
        tiedTo[next++] = tied;
    });
    for (; next < count; next++)
        tiedTo[next] = tied;
    crtsort::sort<Difference, KeyBlocks>(order, count, 8, {}, [&](const char* lo, const char* hi) {
        const size_t first = size_t(lo - order) / 8;
        return tiedTo[size_t(hi - order) / 8] == (first ? tiedTo[first - 1] : 0);
    });
    // Those places as the passes left them; the rest as the digits put them.
    for (uint32_t t = 0; t < tied; t++)
        sorted[tiedAt[t]] = elementAt(order, tiedAt[t]);
    if (!inPlace)
        memcpy(at, sorted, count * 8);
}
