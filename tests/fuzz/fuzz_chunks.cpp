// Random bytes into the chunk and extension readers, over memory and callback streams.
#include <cstdint>
#include <cstring>

#include "support/fakedevice.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twplugin.h"
#include "tessel/core/twstream.h"

namespace {
// Drives the stream layer with one input at a time: its first byte picks a memory or callback
// stream and one of several reading patterns, and the rest is the stream's content. The patterns
// read strings, read or skip extension data, search for a chunk, or walk nested chunks. Extension
// data goes through gReg, whose four plugin readers are registered once, before the engine is
// opened.
TwPluginRegistry gReg = twPluginRegistryFor(16);
FakeDevice*      gDevice;

struct Input {
    const uint8_t* data;
    size_t         size, at;
};

uint32_t inputRead(void* d, void* buf, uint32_t n)
{
    Input* in = static_cast<Input*>(d);
    // Gives what is left when less than n remains, so the caller sees a short count at the end.
    // The position never passes size, which keeps the subtraction from wrapping.
    const size_t k = n < in->size - in->at ? n : in->size - in->at;
    std::memcpy(buf, in->data + in->at, k);
    in->at += k;
    return uint32_t(k);
}
int32_t inputSkip(void* d, uint32_t n)
{
    Input* in = static_cast<Input*>(d);
    // All or nothing: a skip past the end fails and leaves the position unchanged.
    if (n > in->size - in->at) return 0;
    in->at += n;
    return 1;
}

// Plugin readers that trust their bodies to different degrees.
TwStream* readCounted(TwStream* s, int32_t, void* o, int32_t off, int32_t)
{
    uint32_t n = 0;
    if (!TwStreamReadInt32(s, reinterpret_cast<int32_t*>(&n), 4)) return nullptr;
    uint8_t buf[64];
    // The count comes from the data, so it is cut to the buffer: 1000 reads 64 bytes and leaves
    // the rest of the body unread.
    if (n > sizeof(buf)) n = sizeof(buf);
    if (n && TwStreamRead(s, buf, n) != n) return nullptr;
    std::memcpy(static_cast<char*>(o) + off, buf, 4);
    return s;
}
TwStream* readGreedy(TwStream* s, int32_t length, void*, int32_t, int32_t)
{
    uint8_t buf[256];
    // Asks for 16 bytes more than its body holds, up to the buffer's 256: a length of 20 asks for
    // 36. The result is ignored, so a short read still counts as success.
    TwStreamRead(s, buf, uint32_t(length) + 16 < sizeof(buf) ? uint32_t(length) + 16 : sizeof(buf));
    return s;
}
TwStream* readNested(TwStream* s, int32_t, void*, int32_t, int32_t)
{
    char* text = twStreamReadString(s);
    if (!text) return nullptr;
    twFree(text);
    return s;
}
// Reports success with the body untouched, leaving its caller to get past it.
TwStream* readNothing(TwStream* s, int32_t, void*, int32_t, int32_t) { return s; }

void startEngine()
{
    gDevice = new FakeDevice;
    fakeDeviceInstall(gDevice);
    TwEngineInit(nullptr, 0);
    const TwPluginDataChunkRead readers[] = {readCounted, readGreedy, readNested, readNothing};
    for (int32_t i = 0; i < 4; ++i) {
        _twPluginRegistryAddPlugin(&gReg, 8, 0x120 + i, nullptr, nullptr, nullptr);
        _twPluginRegistryAddPluginStream(&gReg, 0x120 + i, readers[i], nullptr, nullptr);
    }
    static int window;
    TwEngineOpen(&window);
    TwEngineStart();
}

// Walks nested chunks the way object readers do: inside a container, its
// struct and children, then its extension.
void walk(TwStream* s, int depth)
{
    for (int n = 0; n < 64; ++n) {
        uint32_t type = 0, size = 0, version = 0;
        if (!_twStreamReadChunkHeader(s, &type, &size, &version)) return;
        // The previous limit is kept in outer and must be put back on every way out of this chunk,
        // the failed skip included.
        const uint64_t outer = _twStreamPushLimit(s, size);
        const uint64_t end   = _twStreamTell(s) + size;
        // Bit 0x10 marks a container here: types 16 and 20 are entered, type 1 is not. The depth
        // test bounds the recursion.
        if (depth < 8 && (type & 0x10)) {
            walk(s, depth + 1);
            alignas(8) char object[64] = {};
            _twPluginRegistryReadDataChunks(&gReg, s, object);
        }
        const uint64_t at = _twStreamTell(s);
        // Skips what the children left: with a size of 100 and 60 bytes consumed, 40 remain.
        // Testing at >= end first keeps the subtraction from wrapping.
        const bool     ok = at >= end || TwStreamSkip(s, uint32_t(end - at));
        _twStreamPopLimit(s, outer);
        if (!ok) return;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gDevice) startEngine();
    if (size < 1 || size > (1u << 20)) return 0;
    // Bit 0x80 picks the callback stream and the low three bits the pattern: 0x83 searches for a
    // chunk through the callbacks, and 4 to 7 all walk.
    const uint8_t mode = data[0];
    Input in = {data + 1, size - 1, 0};
    TwMemory mem = {const_cast<uint8_t*>(in.data), uint32_t(in.size)};
    TwStreamCustom cb = {nullptr, inputRead, nullptr, inputSkip, &in};
    TwStream* s = (mode & 0x80) ? TwStreamOpen(kTwStreamCustom, kTwStreamRead, &cb)
                                : TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
    if (!s) return 0;
    alignas(8) char object[64] = {};
    switch (mode & 7) {
    case 0:
        for (int i = 0; i < 16; ++i) {
            char* text = twStreamReadString(s);
            if (!text) break;
            twFree(text);
        }
        break;
    case 1:
        while (_twPluginRegistryReadDataChunks(&gReg, s, object)) {
        }
        break;
    case 2:
        while (_twPluginRegistrySkipDataChunks(object, s)) {
        }
        break;
    case 3: {
        uint32_t chunkSize = 0, version = 0;
        if (TwStreamFindChunk(s, 1, &chunkSize, &version)) {
            uint8_t buf[128];
            const uint64_t outer = _twStreamPushLimit(s, chunkSize);
            // A short read ends the loop: under the limit, a chunk of 300 bytes gives at most 128,
            // 128 and 44.
            while (TwStreamRead(s, buf, sizeof(buf)) == sizeof(buf)) {
            }
            _twStreamPopLimit(s, outer);
        }
        break;
    }
    default:
        walk(s, 0);
        break;
    }
    TwStreamClose(s, nullptr);
    TwError e;
    TwErrorGet(&e);
    return 0;
}
