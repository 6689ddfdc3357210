#pragma once
// Little-endian fields and chunk bodies for the geometry-family readers.
#include <cstdint>
#include <cstring>

#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"

namespace tpchunk {

constexpr uint32_t kStruct    = 1;
constexpr uint32_t kTexture   = 6;
constexpr uint32_t kMaterial  = 7;
constexpr uint32_t kMatList   = 8;
constexpr uint32_t kGeometry  = 15;
constexpr uint32_t kHeader    = 12;

inline uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline float f32(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
inline void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline bool versionOk(uint32_t version) { return version >= 0x301 && version <= 0x303; }

// Finds the chunk and checks its version (TW error 0x80000018); its body size.
inline bool find(TwStream* s, uint32_t type, uint32_t* size)
{
    uint32_t version = 0;
    if (!TwStreamFindChunk(s, type, size, &version)) return false;
    if (!versionOk(version)) {
        _twErrorRecord(kTwIdCore, kTwErrChunkVersion);
        return false;
    }
    return true;
}

// Reads a struct body into a fixed record: at most the record, the rest of the
// body skipped, a shorter body leaving the tail zero.
inline bool readRecord(TwStream* s, uint32_t size, uint8_t* record, uint32_t recordSize)
{
    std::memset(record, 0, recordSize);
    const uint32_t take = size < recordSize ? size : recordSize;
    if (take && TwStreamRead(s, record, take) != take) return false;
    return size == take || TwStreamSkip(s, size - take) != nullptr;
}

// Bytes left before the innermost chunk limit and the stream's end.
inline uint64_t remaining(TwStream* s) { return _twStreamRemaining(s); }

// Keeps a reader inside one chunk body: it cannot read past the body, and
// what it leaves is skipped at close, so the stream stays in step with the
// chunks around it. close() is false when the skip fails.
struct Body {
    TwStream* s;
    uint32_t  size;
    uint64_t  start, outer;
    Body(TwStream* stream, uint32_t bodySize)
        : s(stream), size(bodySize), start(_twStreamTell(stream)), outer(_twStreamPushLimit(stream, bodySize))
    {
    }
    bool close()
    {
        const uint64_t used = _twStreamTell(s) - start;
        _twStreamPopLimit(s, outer);
        return used >= size || TwStreamSkip(s, uint32_t(size - used)) != nullptr;
    }
};

}  // namespace tpchunk
