#pragma once
// Engine readers end the program on a malformed file. A fuzz target puts a
// catching routine in the fatal-error slot, so that such an end is an
// ordinary outcome of one input, and starts the modules afresh after each.
#include "Qge/qgeassert.h"

struct FuzzFatal {};

[[noreturn]] inline void fuzzFatal(const char*, const char*, int, int) { throw FuzzFatal{}; }

template <typename Body>
void fuzzCatching(Body body)
{
    gQgeFatal = fuzzFatal;
    try {
        body();
    } catch (const FuzzFatal&) {
    }
}

// A fatal end leaves its blocks behind, as the ended program would; only the
// leak report would see them.
extern "C" __attribute__((used)) const char* __lsan_default_options() { return "detect_leaks=0"; }
extern "C" __attribute__((used)) const char* __asan_default_options() { return "detect_leaks=0"; }
