#pragma once
// 64-bit FNV-1a, one byte at a time: the run diagnostics' checksum.
#include <cstddef>
#include <cstdint>

constexpr uint64_t kHfFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kHfFnvPrime = 0x100000001b3ull;

inline uint64_t hfFnv(uint64_t hash, const void* bytes, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ p[i]) * kHfFnvPrime;
    return hash;
}

// The low 32 bits of an address, as a 32-bit build would have seen it.
inline uint64_t hfFnvAddress(uint64_t hash, const void* p)
{
    const uint32_t low = uint32_t(reinterpret_cast<uintptr_t>(p));
    return hfFnv(hash, &low, sizeof low);
}
