#pragma once
#include <cstddef>

// The old runtime's quicksort; the order it leaves equal elements in is part
// of its result.
void crtQsort(void* base, size_t count, size_t width, int (*compare)(const void* a, const void* b));
