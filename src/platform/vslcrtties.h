#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The old quicksort's passes where its keys have already been placed by
// their digits: only the order it leaves equal keys in is still to find.
// Each element is given as its place in the stable order of the keys, and the
// passes run on those places, partitioned with wide vector instructions.

// Whether this machine has those instructions.
bool crtTiesUsable();

// Bytes of room crtTiesSettle needs for count elements.
size_t crtTiesRoom(size_t count);

// places[i]: element i's place in the stable order (count of them, 2 or more).
// starts: bit q (little-endian bytes) set where place q's key is not place
// q - 1's, bit 0 and bit count set, and 64 bits more readable past it. For each
// place q whose key another place has too, out[q] is set to the stable place
// of the element the old quicksort leaves at q; places is left as scratch.
void crtTiesSettle(uint32_t* places, size_t count, const uint8_t* starts, uint32_t* out, void* room);

// 64 of those start bits from place q on.
inline uint64_t crtTiesStartsFrom(const uint8_t* starts, size_t q)
{
    uint64_t lo, hi;
    memcpy(&lo, starts + q / 8, 8);
    memcpy(&hi, starts + q / 8 + 8, 8);
    const unsigned shift = q % 8;
    return shift ? lo >> shift | hi << (64 - shift) : lo;
}

// Visits, lowest first, the places of lo..hi whose key a neighbour has too:
// not both a start and followed by one.
template <typename Visit> void crtTiesEachShared(const uint8_t* starts, size_t lo, size_t hi, Visit visit)
{
    for (size_t q = lo; q <= hi; q += 64) {
        const size_t   n    = hi - q + 1 < 64 ? hi - q + 1 : 64;
        const uint64_t here = crtTiesStartsFrom(starts, q), next = crtTiesStartsFrom(starts, q + 1);
        for (uint64_t t = ~(here & next) & (n == 64 ? ~0ull : (1ull << n) - 1); t; t &= t - 1)
            visit(q + size_t(__builtin_ctzll(t)));
    }
}
