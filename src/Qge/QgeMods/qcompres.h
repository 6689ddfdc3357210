#pragma once
#include <cstdint>

// The asset libraries' two decompressors. Each stops with failure rather than
// read past srcBytes or write past dstCapacity (an asset's stored size).
// 0 on success with the produced byte count in *outSize, 1 on failure.
int qassetDecompress(uint32_t method, const void* src, uint32_t srcBytes, void* dst, uint32_t dstCapacity,
                     uint32_t* outSize);
// Method 1: a hashed LZ with a 4096-slot table (flag word first; 1 = stored).
int qassetDecompressHashed(const void* src, uint32_t srcBytes, void* dst, uint32_t dstCapacity, uint32_t* outSize);
// Method 2: LZO1X streams.
int qassetDecompressLzo(const void* src, uint32_t srcBytes, void* dst, uint32_t dstCapacity, uint32_t* outSize);

// Method 1's hash of three bytes: the first slot of a set of 8.
inline uint32_t qassetHash3(const uint8_t* p)
{
    return ((((uint32_t(p[0]) << 8) ^ (uint32_t(p[1]) << 4) ^ p[2]) * 7775u) >> 1) & 0xFF8u;
}
extern const uint8_t kQassetHashedSeed[18];  // where every slot points at first
