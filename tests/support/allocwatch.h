#pragma once
// Tessel's allocations while it is installed: their total and how many.
#include <cstddef>
#include <cstdlib>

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
