#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The old runtime's quicksort; the order it leaves equal elements in is part
// of its result.
void crtQsort(void* base, size_t count, size_t width, int (*compare)(const void* a, const void* b));

// The same sort with the compare known to the caller's compiler, for elements
// of a fixed width: crtQsort's order, for hot sorts.
template <size_t Width, typename Compare> void crtQsortFixed(void* base, size_t count, Compare compare);

// crtQsort's order for elements of two 32-bit words, the first a key; a goes
// after b when int32_t(b.key - a.key) > 0. Large ranges are partitioned with
// the keys compared four at a time. Scratch, where not null, holds
// crtQsortKeyDifferenceRoom(count) bytes, 8-byte aligned: with it, the
// elements of keys that no other element has are placed by the keys' digits,
// and only the ranges that hold equal keys are partitioned.
void   crtQsortKeyDifference(void* base, size_t count, void* scratch);
size_t crtQsortKeyDifferenceRoom(size_t count);

// Whether crtQsortKeyDifference may run the passes over equal keys with the
// wide vector instructions, where the machine has them (it does unless told
// not to); tests take both ways.
void crtQsortKeyDifferenceWide(bool allowed);

// The old runtime's quicksort never splits a run of keys equal to the pivot, so
// with few distinct keys nearly every pass has the range's smallest or largest
// key as its pivot and only peels the equal run off one end; the plain
// algorithm scans the whole range for that, quadratic in all. A range here
// keeps, where a pass has shown one, a settled element no greater than any of
// its own (and one no smaller): a pivot equal to it is the range's smallest
// key, and its pass then touches only what it peels off. The elements end up
// exactly where the plain algorithm leaves them, for any compare that orders
// consistently.
namespace crtsort {
constexpr int    kStackDepth  = 64;   // the larger part waits: log2(count) entries at most
constexpr size_t kSelectBelow = 9;    // ranges smaller than this are selection-sorted
constexpr size_t kBlock       = 128;  // elements a block partition classifies at once
constexpr size_t kSmallBlock  = 32;   // the same where two of those do not fit between the scans
constexpr size_t kWindow      = 64;   // elements between the scans that are paired off at once
constexpr size_t kWideWindow  = 256;  // the same, where the scans have not yet started
constexpr size_t kMixed       = ~size_t(0);

// A partition swaps the i-th element above the pivot, counted from the left,
// with the i-th below it, counted from the right, for as long as the first lies
// left of the second; elements equal to the pivot never move. Blocks gives
// those elements a block at a time from either end (offsets from the block's lowest,
// in scan order), so they can be paired without a branch per element; none
// means the plain scans only. Blocks also does the selection sort (select)
// without a branch on each compare, and may run the passes over a range of
// two keys (peelTwoKeys): how many elements are left from *first on for the
// selection sort, or kMixed where the range holds other keys. Where at most
// kWindow elements lie between the scans (from `from` on, the scans at its
// ends), finishScans makes the swaps the scans would and leaves them where
// they would stop; finishWideScans does the same before either scan has
// moved, over the 8 to kWideWindow elements after the pivot.
struct NoBlocks {
    static constexpr bool kOn = false;
    static size_t peelTwoKeys(char*, size_t, size_t*) { return kMixed; }
    static void   finishScans(char*, size_t, const char*, char**, char**) {}
    static void   finishWideScans(char*, size_t, const char*, char**, char**) {}
};

// Where the caller already knows how a range's elements end up, skip(lo, hi)
// is true: the range is left as it is, for the caller to fill.
struct NoSkip {
    bool operator()(const char*, const char*) const { return false; }
};

inline void exchange(char* a, char* b, size_t width)
{
    if (a == b)
        return;
    while (width >= 8) {
        uint64_t x, y;
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        memcpy(a, &y, 8);
        memcpy(b, &x, 8);
        a += 8;
        b += 8;
        width -= 8;
    }
    while (width--) {
        char t = *a;
        *a++   = *b;
        *b++   = t;
    }
}

// Settled elements that bound a range's keys from below and above, or null.
struct Range {
    char*       lo;
    char*       hi;
    const char* least;
    const char* most;
    bool        looked;  // whether it holds two keys only is known
};

template <typename Compare, typename Blocks = NoBlocks, typename Skip = NoSkip>
void sort(char* base, size_t count, size_t width, Compare compare, Skip skip = {})
{
    if (count < 2 || !width)
        return;
    auto  equal = [&](const char* bound, const char* pivot) { return bound && compare(pivot, bound) == 0; };
    Range stack[kStackDepth];
    int   depth = 0;
    Range r     = {base, base + width * (count - 1), nullptr, nullptr, false};
    for (;;) {
        char*        lo   = r.lo;
        char*        hi   = r.hi;
        const size_t size = (size_t)(hi - lo) / width + 1;
        if (skip(lo, hi)) {
            // the caller fills it
        } else if (size < kSelectBelow) {
            // Of equal maxima the first wins, and goes to the top.
            if constexpr (Blocks::kOn)
                Blocks::select(lo, hi);
            else
                while (hi > lo) {
                    char* max = lo;
                    for (char* p = lo + width; p <= hi; p += width)
                        if (compare(p, max) > 0)
                            max = p;
                    exchange(max, hi, width);
                    hi -= width;
                }
        } else if (size_t first = 0, left = 0; !r.looked && (left = Blocks::peelTwoKeys(lo, size, &first)) != kMixed) {
            // Its passes ran there, down to what the selection sort takes.
            r.looked = true;
            if (left) {
                r.lo = lo + first * width;
                r.hi = r.lo + (left - 1) * width;
                continue;
            }
        } else {
            r.looked = true;
            exchange(lo + (size / 2) * width, lo, width);
            char* loguy = lo + width;
            char* higuy = hi;
            bool  least = equal(r.least, lo), most = !least && equal(r.most, lo);
            if (least) {
                // Nothing is below the pivot: no need to look for it.
                while (loguy <= hi && compare(loguy, lo) <= 0)
                    loguy += width;
                higuy = lo;
            } else if (most) {
                // Nothing is above the pivot.
                loguy = hi + width;
                while (higuy > lo && compare(higuy, lo) >= 0)
                    higuy -= width;
            } else {
                if (Blocks::kOn && size - 1 <= kWindow)
                    // scans, swaps and all, over the range at once
                    Blocks::finishScans(lo + width, size - 1, lo, &loguy, &higuy);
                else if (Blocks::kOn && size - 1 <= kWideWindow)
                    Blocks::finishWideScans(lo + width, size - 1, lo, &loguy, &higuy);
                else {
                    while (loguy <= hi && compare(loguy, lo) <= 0)
                        loguy += width;
                    while (higuy > lo && compare(higuy, lo) >= 0)
                        higuy -= width;
                }
                least = higuy == lo;
                most  = loguy > hi;
            }
            if (least) {
                // The run equal to the pivot is settled; the pivot bounds what is left.
                r.least = lo;
                if (loguy < hi) {
                    r.lo = loguy;
                    continue;
                }
            } else if (most) {
                exchange(lo, higuy, width);
                r.most = higuy;
                if (lo + width < higuy) {
                    r.hi = higuy - width;
                    continue;
                }
            } else {
                if constexpr (Blocks::kOn) {
                    // Every element from loguy to higuy is classified once, a
                    // block from each end, before any swap reaches it; the
                    // pairs made are the ones the scans below would make.
                    // The last swap leaves the scans where they would be.
                    auto blocks = [&]<size_t B>() {
                        const ptrdiff_t block = ptrdiff_t(B * width);
                        uint8_t         above[B + 8], below[B + 8];
                        size_t          na = 0, nb = 0, ia = 0, ib = 0;
                        char *          left = loguy, *right = higuy, *aFrom = nullptr, *bFrom = nullptr;
                        char *          lastA = nullptr, *lastB = nullptr;
                        for (;;) {
                            if (ia == na) {
                                if (right - left + ptrdiff_t(width) < block)
                                    break;
                                na = Blocks::template above<B>(left, lo, above), ia = 0, aFrom = left;
                                left += block;
                                continue;
                            }
                            if (ib == nb) {
                                if (right - left + ptrdiff_t(width) < block)
                                    break;
                                nb = Blocks::template below<B>(right, lo, below), ib = 0,
                                bFrom = right - block + ptrdiff_t(width);
                                right -= block;
                                continue;
                            }
                            const size_t m = na - ia < nb - ib ? na - ia : nb - ib;
                            Blocks::swap(aFrom, above + ia, bFrom, below + ib, m);
                            ia += m, ib += m;
                            lastA = aFrom + size_t(above[ia - 1]) * width;
                            lastB = bFrom + size_t(below[ib - 1]) * width;
                        }
                        if (lastA) {
                            loguy = lastA;
                            higuy = lastB;
                            do
                                loguy += width;
                            while (loguy <= hi && compare(loguy, lo) <= 0);
                            do
                                higuy -= width;
                            while (higuy > lo && compare(higuy, lo) >= 0);
                        }
                    };
                    if (higuy > loguy && size_t(higuy - loguy) >= 2 * kBlock * width)
                        blocks.template operator()<kBlock>();
                    else if (higuy > loguy && size_t(higuy - loguy) >= 2 * kSmallBlock * width)
                        blocks.template operator()<kSmallBlock>();
                }
                while (higuy >= loguy) {
                    if (Blocks::kOn && size_t(higuy - loguy) < kWindow * width) {
                        Blocks::finishScans(loguy, size_t(higuy - loguy) / width + 1, lo, &loguy, &higuy);
                        break;
                    }
                    exchange(loguy, higuy, width);
                    do
                        loguy += width;
                    while (loguy <= hi && compare(loguy, lo) <= 0);
                    do
                        higuy -= width;
                    while (higuy > lo && compare(higuy, lo) >= 0);
                }
                exchange(lo, higuy, width);
                // Nothing above the pivot went low, nothing below it high.
                const Range low  = {lo, higuy - width, r.least, higuy, false};
                const Range high = {loguy, hi, higuy, r.most, false};
                // The larger part waits on the stack, so it stays shallow.
                const bool   lowLarger = (ptrdiff_t)(higuy - 1 - lo) >= (ptrdiff_t)(hi - loguy);
                const bool   lowLeft = lo + width < higuy, highLeft = loguy < hi;
                const Range& wait    = lowLarger ? low : high;
                const Range& next    = lowLarger ? high : low;
                if (lowLarger ? lowLeft : highLeft)
                    stack[depth++] = wait;
                if (lowLarger ? highLeft : lowLeft) {
                    r = next;
                    continue;
                }
            }
        }
        if (!depth)
            return;
        r = stack[--depth];
    }
}
}  // namespace crtsort

template <size_t Width, typename Compare> void crtQsortFixed(void* base, size_t count, Compare compare)
{
    crtsort::sort((char*)base, count, Width, compare);
}
