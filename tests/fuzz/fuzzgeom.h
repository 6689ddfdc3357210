#pragma once
// Shared by the geometry-family fuzz targets: the engine with those modules,
// streams over the input, and the check that what was read writes back into
// bytes that read and write back the same again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/geomengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/raster/twtexture.h"

namespace fuzzgeom {

// Texture names from the input never reach the file system.
inline TwTexture* namedTexture(const char* name, const char*)
{
    TwTexture* t = TwTextureCreate(nullptr);
    if (t) TwTextureSetName(t, name);
    return t;
}

inline void start()
{
    static FakeDevice* device;
    if (device) return;
    device = new FakeDevice;
    if (!geomEngineStart(*device)) std::abort();
    TwTextureSetReadCallBack(namedTexture);
}

inline void clearError()
{
    TwError e;
    TwErrorGet(&e);
}

// Reads one chunk of the type from the bytes with the reader.
template <typename T, typename Read>
T* readFrom(const std::string& bytes, uint32_t type, Read read)
{
    TwMemory  mem = {reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), uint32_t(bytes.size())};
    TwStream* s   = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
    if (!s) return nullptr;
    uint32_t size = 0;
    T*       out  = nullptr;
    if (TwStreamFindChunk(s, type, &size, nullptr)) {
        const uint64_t outer = _twStreamPushLimit(s, size);
        out = read(s);
        _twStreamPopLimit(s, outer);
    }
    TwStreamClose(s, nullptr);
    return out;
}

// Round trip: the bytes written for what was read must read again and write
// back unchanged.
template <typename T, typename Read, typename Write, typename Destroy>
void roundTrip(T* object, uint32_t type, Read read, Write write, Destroy destroy)
{
    const std::string first = geomWritten(write, object);
    if (first.empty()) std::abort();
    T* again = readFrom<T>(first, type, read);
    if (!again) std::abort();
    if (geomWritten(write, again) != first) std::abort();
    destroy(again);
}

}  // namespace fuzzgeom
