#pragma once
// Engine readers end the program on a malformed file. Inside fuzzCatching such
// an end is an ordinary outcome of one input: the fatal-error catcher throws,
// the body is left, and the blocks the end left behind are not leaks. Outside
// it the catcher of every fuzz program (fuzzinit.cpp) aborts, so that the
// input is kept as a finding.
#include <cstddef>

#include "platform/vsltrap.h"

struct FuzzFatal {};

[[noreturn]] inline void fuzzFatal() { throw FuzzFatal{}; }

size_t fuzzNoteBegin();               // blocks allocated from here on are noted
void   fuzzNoteForgive(size_t from);  // those noted since from and still allocated are no leaks
void   fuzzNoteEnd();

template <typename Body>
void fuzzCatching(Body body)
{
    void (*outer)()    = gVslFatalCatch;
    gVslFatalCatch     = fuzzFatal;
    const size_t noted = fuzzNoteBegin();
    try {
        body();
    } catch (const FuzzFatal&) {
        fuzzNoteForgive(noted);
    }
    fuzzNoteEnd();
    gVslFatalCatch = outer;
}
