/*
 * Brings the engine up on a fake device with the model modules registered, and reads clumps and
 * atomics out of byte strings. Starting runs in a fixed order of init, attach, open and start,
 * each step taken only if the one before succeeded.
 */
#include "support/clumpengine.h"

#include "tessel/core/twengine.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tplight.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/geometry/tpmesh.h"

namespace {
// Returns null when the stream can't be opened or holds no chunk of this type. The stream is
// closed on both paths after opening, and bytes must stay alive during the read as the stream is
// given its memory directly.
template <typename Read>
auto readChunk(const std::string& bytes, uint32_t type, Read read) -> decltype(read(nullptr))
{
    TwMemory  mem = {reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), uint32_t(bytes.size())};
    TwStream* s   = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
    if (!s) return nullptr;
    auto out = TwStreamFindChunk(s, type, nullptr, nullptr) ? read(s) : nullptr;
    TwStreamClose(s, nullptr);
    return out;
}
}  // namespace

bool clumpEngineAttach()
{
    return _tpMaterialPluginAttach() >= 0 && _tpMeshPluginAttach() >= 0 && _tpGeometryPluginAttach() >= 0 &&
           _tpClumpPluginAttach() >= 0 && _tpLightPluginAttach() >= 0 && _tpMaterialListPluginAttach() >= 0 && _tpMeshGeometryPluginAttach() >= 0;
}

bool clumpEngineStart(FakeDevice& device)
{
    fakeDeviceInstall(&device);
    // Static, so the address handed over as the window stays valid after this function returns.
    static int windowHandle;
    void*      params = &windowHandle;
    return TwEngineInit(nullptr, 0) && clumpEngineAttach() && TwEngineOpen(&params) && TwEngineStart();
}

TpClump* clumpRead(const std::string& bytes) { return readChunk(bytes, 16, TpClumpStreamRead); }

TpAtomic* clumpReadAtomic(const std::string& bytes, const TwFrameList* frames)
{
    // The atomic reader also needs the frame list, which the lambda carries so that it fits
    // readChunk's one-argument form.
    return readChunk(bytes, 20, [frames](TwStream* s) { return TpAtomicStreamRead(s, frames); });
}
