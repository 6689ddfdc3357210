/*
 * Brings up the engine on a fake device, then reads, writes and builds worlds, clumps and cameras
 * for tests. A start function has to succeed first, because the rest works through the running
 * engine. World bytes pass through the engine's own streams, and worldOfSlabs composes a chunk
 * tree that takes the same memory path as worldRead. Null, or an empty string from the writer,
 * reports a failure.
 */
#include "support/worldengine.h"

#include <cstdio>

#include "support/chunkwriter.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/core/twstream.h"
#include "tessel/world/tpworld.h"

bool worldEngineStart(FakeDevice& device)
{
    fakeDeviceInstall(&device);
    // Static because its address is handed to the engine as the window and must stay valid after
    // this function returns.
    static int windowHandle;
    void*      params = &windowHandle;
    return TwEngineInit(nullptr, 0) && TpWorldPluginAttach() && TwEngineOpen(&params) && TwEngineStart();
}

bool worldEngineStartWith(FakeDevice& device, int32_t (*attach)())
{
    fakeDeviceInstall(&device);
    static int windowHandle;
    void*      params = &windowHandle;
    // The extra plugin is attached between the world library and the open; a 0 from any step stops
    // the steps after it.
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
        // The previous limit is put back whether or not the world could be read.
        const uint64_t outer = _twStreamPushLimit(s, size);  // as a caller inside a file would
        w                    = TpWorldStreamRead(s);
        _twStreamPopLimit(s, outer);
    }
    TwStreamClose(s, nullptr);
    return w;
}

TpWorld* worldReadFile(const std::string& bytes)
{
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fclose(f);
        return nullptr;
    }
    // The write left the position at the end of the file, so reading has to start over from the
    // front.
    std::rewind(f);
    TwStream* s = TwStreamOpen(kTwStreamFile, kTwStreamRead, f);
    if (!s) {
        std::fclose(f);
        return nullptr;
    }
    TpWorld* w = TwStreamFindChunk(s, 11, nullptr, nullptr) ? TpWorldStreamRead(s) : nullptr;
    TwStreamClose(s, nullptr);
    return w;
}

std::string worldWrite(const TpWorld* world)
{
    TwStream* s = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
    if (!s) return {};
    const bool ok  = TpWorldStreamWrite(world, s) != nullptr;
    TwMemory   mem = {};
    // The close comes before the copy because it hands the written buffer over in mem. It also
    // runs after a failed write, and the buffer is freed below in both cases.
    TwStreamClose(s, &mem);
    std::string out = ok && mem.start ? std::string(reinterpret_cast<char*>(mem.start), mem.length) : std::string();
    if (mem.start) twFree(mem.start);
    return out;
}

namespace {
// Builds the subtree for sectors first to last, both included; n splits make n + 1 sectors. With
// splits {10, 20, 30} the first call covers 0 to 3 and mid is 1, so the plane at 20 has sectors 0
// and 1 on its left and 2 and 3 on its right. Without splits the root is one sector from 0 to
// size.
ChunkWorldNode slabs(const std::vector<float>& splits, size_t first, size_t last, float size)
{
    if (first == last) {
        ChunkWorldNode n;
        ChunkSector&   s = n.sector;
        s.inf[0]         = first == 0 ? 0.0f : splits[first - 1];
        s.sup[0]         = first == splits.size() ? size : splits[first];
        s.sup[1] = s.sup[2] = size;
        return n;
    }
    const size_t   mid = (first + last) / 2;  // the plane between sectors mid and mid + 1
    ChunkWorldNode n;
    n.atomic   = false;
    n.axis     = 0;
    n.value    = splits[mid];
    n.left     = splits[mid];
    n.right    = splits[mid];
    n.children = {slabs(splits, first, mid, size), slabs(splits, mid + 1, last, size)};
    return n;
}
}  // namespace

TpWorld* worldOfSlabs(const std::vector<float>& splits, float size)
{
    ChunkWorld w;
    w.root = slabs(splits, 0, splits.size(), size);
    return worldRead(chunkWorld(w));
}

std::vector<TpWorldSector*> worldSectors(TpWorld* world)
{
    std::vector<TpWorldSector*> out;
    // The lambda captures nothing so that it converts to a plain function pointer; the vector
    // travels through the data argument.
    TpWorldForAllWorldSectors(
        world,
        [](TpWorldSector* s, void* d) {
            static_cast<std::vector<TpWorldSector*>*>(d)->push_back(s);
            return s;
        },
        &out);
    return out;
}

TwFrame* worldFrameAt(const TwV3d& position)
{
    TwFrame* f = TwFrameCreate();
    if (f) TwFrameTranslate(f, &position, twCombineReplace);
    return f;
}

TpClump* worldClumpAt(const TwV3d& centre, float radius, uint8_t atomicFlags)
{
    TpClump*  c = TpClumpCreate();
    TpAtomic* a = TpAtomicCreate();
    TwFrame*  f = worldFrameAt(centre);
    if (!c || !a || !f) return nullptr;
    // Clump and atomic share this one frame, so the sphere centred on the local origin lies at
    // `centre`.
    TpClumpSetFrame(c, f);
    a->boundingSphere      = {{0, 0, 0}, radius};
    a->object.object.flags = atomicFlags;
    TpAtomicSetFrame(a, f);
    TpClumpAddAtomic(c, a);
    return c;
}

// Does not test for an empty list, so the clump must hold at least one atomic.
TpAtomic* worldFirstAtomic(TpClump* clump)
{
    return TW_LLLINK_DATA(twLinkListFirst(&clump->atomicList), TpAtomic, inClumpLink);
}

TwCamera* worldCameraAt(const TwV3d& position, float window, float farClip)
{
    TwCamera* c = TwCameraCreate();
    TwRaster* r = TwRasterCreate(16, 16, 0, kTwRasterTypeCamera);
    TwFrame*  f = worldFrameAt(position);
    if (!c || !r || !f) return nullptr;
    TwCameraSetRaster(c, r);
    TwCameraSetFrame(c, f);
    const TwV2d vw = {window, window};
    TwCameraSetViewWindow(c, &vw);
    TwCameraSetFarClipPlane(c, farClip);
    return c;
}
