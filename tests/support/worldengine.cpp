#include "support/worldengine.h"

#include "tessel/core/twengine.h"
#include "tessel/core/twstream.h"
#include "tessel/world/tpworld.h"

bool worldEngineStart(FakeDevice& device)
{
    fakeDeviceInstall(&device);
    static int windowHandle;
    void*      params = &windowHandle;
    return TwEngineInit(nullptr, 0) && TpWorldPluginAttach() && TwEngineOpen(&params) && TwEngineStart();
}

bool worldEngineStartWith(FakeDevice& device, int32_t (*attach)())
{
    fakeDeviceInstall(&device);
    static int windowHandle;
    void*      params = &windowHandle;
    return TwEngineInit(nullptr, 0) && TpWorldPluginAttach() && attach() && TwEngineOpen(&params) && TwEngineStart();
}

TpWorld* worldRead(const std::string& bytes)
{
    TwMemory  mem = {reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), uint32_t(bytes.size())};
    TwStream* s   = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
    if (!s) return nullptr;
    uint32_t size = 0;
    TpWorld* w    = nullptr;
    if (TwStreamFindChunk(s, 11, &size, nullptr)) {
        const uint64_t outer = _twStreamPushLimit(s, size);  // as a caller inside a file would
        w                    = TpWorldStreamRead(s);
        _twStreamPopLimit(s, outer);
    }
    TwStreamClose(s, nullptr);
    return w;
}

std::string worldWrite(const TpWorld* world)
{
    TwStream* s = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
    if (!s) return {};
    const bool ok  = TpWorldStreamWrite(world, s) != nullptr;
    TwMemory   mem = {};
    TwStreamClose(s, &mem);
    std::string out = ok && mem.start ? std::string(reinterpret_cast<char*>(mem.start), mem.length) : std::string();
    if (mem.start) twFree(mem.start);
    return out;
}
