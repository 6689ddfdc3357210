#pragma once
// Tessel's allocations while it is installed: their total and how many.
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "tessel/core/twengine.h"

struct AllocWatch {
    static inline size_t total, calls;
    TwMemoryFunctions    saved = TwEngineInstance->memoryFuncs;
    AllocWatch()
    {
        total = calls = 0;
        TwEngineInstance->memoryFuncs.twmalloc  = [](size_t n) { return count(n), std::malloc(n); };
        TwEngineInstance->memoryFuncs.twrealloc = [](void* p, size_t n) { return count(n), std::realloc(p, n); };
    }
    ~AllocWatch() { TwEngineInstance->memoryFuncs = saved; }
    AllocWatch(const AllocWatch&)            = delete;
    AllocWatch& operator=(const AllocWatch&) = delete;
    static void count(size_t n) { total += n, calls++; }
};

// The indices of the steps (step(i), i from 0 to n - 1) that took more
// allocations than the fewest any step took: where a new block of records began.
template <typename Step>
std::vector<int> allocBlockStarts(Step step, int n)
{
    std::vector<size_t> calls;
    {
        AllocWatch watch;
        for (int i = 0; i < n; i++) {
            const size_t before = AllocWatch::calls;
            step(i);
            calls.push_back(AllocWatch::calls - before);
        }
    }
    size_t least = calls.empty() ? 0 : calls[0];
    for (size_t c : calls) least = c < least ? c : least;
    std::vector<int> fresh;
    for (size_t i = 0; i < calls.size(); i++)
        if (calls[i] > least) fresh.push_back(int(i));
    return fresh;
}
