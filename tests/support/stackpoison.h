#pragma once
// Fills the stack below the caller with all-ones bytes (a float reads as
// NaN), so that a callee the caller calls next reads a local it never wrote
// as garbage rather than as the zero a fresh stack happens to hold.
#include <cstddef>

[[gnu::noinline]] inline void stackPoison()
{
    volatile unsigned char bytes[32768];
    for (size_t i = 0; i < sizeof bytes; i++)
        bytes[i] = 0xFF;
}
