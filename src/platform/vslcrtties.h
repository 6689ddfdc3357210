#pragma once
#include <cstddef>
#include <cstdint>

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
