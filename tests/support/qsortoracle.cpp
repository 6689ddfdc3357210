// The old runtime's quicksort as it was first written, quadratic when many keys
// are equal: the order every faster sort must reproduce.
#include "support/qsortoracle.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
constexpr int    kStackDepth  = 64;  // the smaller part is sorted first: log2(count) entries at most
constexpr size_t kSelectBelow = 9;  // ranges smaller than this are selection-sorted

void exchange(char* a, char* b, size_t width)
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
}  // namespace

void qsortOracle(void* base, size_t count, size_t width, int (*compare)(const void*, const void*))
{
    if (count < 2 || !width)
        return;
    char* loStack[kStackDepth];
    char* hiStack[kStackDepth];
    int   depth = 0;
    char* lo    = (char*)base;
    char* hi    = (char*)base + width * (count - 1);
    for (;;) {
        size_t size = (size_t)(hi - lo) / width + 1;
        if (size < kSelectBelow) {
            // Of equal maxima the first wins, and goes to the top.
            while (hi > lo) {
                char* max = lo;
                for (char* p = lo + width; p <= hi; p += width)
                    if (compare(p, max) > 0)
                        max = p;
                exchange(max, hi, width);
                hi -= width;
            }
        } else {
            exchange(lo + (size / 2) * width, lo, width);
            char* loguy = lo;
            char* higuy = hi + width;
            for (;;) {
                do
                    loguy += width;
                while (loguy <= hi && compare(loguy, lo) <= 0);
                do
                    higuy -= width;
                while (higuy > lo && compare(higuy, lo) >= 0);
                if (higuy < loguy)
                    break;
                exchange(loguy, higuy, width);
            }
            exchange(lo, higuy, width);
            // The larger part waits on the stack, so it stays shallow.
            if ((ptrdiff_t)(higuy - 1 - lo) >= (ptrdiff_t)(hi - loguy)) {
                if (lo + width < higuy) {
                    loStack[depth] = lo;
                    hiStack[depth] = higuy - width;
                    depth++;
                }
                if (loguy < hi) {
                    lo = loguy;
                    continue;
                }
            } else {
                if (loguy < hi) {
                    loStack[depth] = loguy;
                    hiStack[depth] = hi;
                    depth++;
                }
                if (lo + width < higuy) {
                    hi = higuy - width;
                    continue;
                }
            }
        }
        if (!depth)
            return;
        depth--;
        lo = loStack[depth];
        hi = hiStack[depth];
    }
}
