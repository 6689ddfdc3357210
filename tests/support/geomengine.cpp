/*
 * Starts the engine on a fake device and carries single chunks between byte strings and engine
 * objects through memory streams. Reading wraps the bytes in a stream, finds the chunk type and
 * leaves the rest to the module's reader; writing lets the module fill a fresh stream, then copies
 * it out. geomEngineStart attaches the modules that the other functions rely on, so it comes
 * first.
 */
#include "support/geomengine.h"

#include <string>

#include "support/chunkwriter.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/geometry/tpmesh.h"

namespace {
template <typename T>
T* readChunk(const std::string& bytes, uint32_t type, T* (*read)(TwStream*))
{
    // The stream borrows the string's bytes without a copy; the cast only satisfies the field's
    // type, as the stream is opened for reading. It is closed before bytes can go away.
    TwMemory  mem = {reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), uint32_t(bytes.size())};
    TwStream* s   = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
    if (!s) return nullptr;
    T* out = TwStreamFindChunk(s, type, nullptr, nullptr) ? read(s) : nullptr;
    TwStreamClose(s, nullptr);
    return out;
}
}  // namespace

bool geomEngineStart(FakeDevice& device)
{
    fakeDeviceInstall(&device);
    static int windowHandle;
    void* params = &windowHandle;
    if (!TwEngineInit(nullptr, 0)) return false;
    // An attach reports failure with a negative number, so 0 counts as success. The first failure
    // stops the chain and leaves the engine unopened.
    const bool attached = _tpMaterialPluginAttach() >= 0 && _tpMeshPluginAttach() >= 0 &&
                          _tpGeometryPluginAttach() >= 0 && _tpMaterialListPluginAttach() >= 0 &&
                          _tpMeshGeometryPluginAttach() >= 0;
    return attached && TwEngineOpen(&params) && TwEngineStart();
}

TpMaterial* geomReadMaterial(const ChunkMaterial& m)
{
    return readChunk(ChunkWriter().material(m).data(), 7, TpMaterialStreamRead);
}

TpGeometry* geomReadGeometry(const ChunkGeometry& g) { return geomReadGeometryBytes(ChunkWriter().geometry(g).data()); }

TpGeometry* geomReadGeometryBytes(const std::string& bytes) { return readChunk(bytes, 15, TpGeometryStreamRead); }

std::string geomWritten(bool (*write)(const void* object, TwStream* stream), const void* object)
{
    TwStream* s = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
    if (!s) return {};
    const bool ok  = write(object, s);
    TwMemory   mem = {};
    TwStreamClose(s, &mem);
    // The bytes are copied before the block that the close handed over is freed, which happens
    // after a failed write too.
    std::string out = ok && mem.start ? std::string(reinterpret_cast<char*>(mem.start), mem.length) : std::string();
    if (mem.start) twFree(mem.start);
    return out;
}

std::string geomWriteGeometry(const TpGeometry* g)
{
    return geomWritten(
        [](const void* o, TwStream* s) { return TpGeometryStreamWrite(static_cast<const TpGeometry*>(o), s) != nullptr; },
        g);
}

std::string geomWriteMaterial(const TpMaterial* m)
{
    return geomWritten(
        [](const void* o, TwStream* s) { return TpMaterialStreamWrite(static_cast<const TpMaterial*>(o), s) != nullptr; },
        m);
}
