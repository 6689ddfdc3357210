#pragma once
#include <cstddef>

// The old runtime's quicksort in its plain form, a reference for crtQsort.
void qsortOracle(void* base, size_t count, size_t width, int (*compare)(const void* a, const void* b));
