#pragma once
// The engine with the world library attached on a fake device, and world
// chunks read from and written to memory.
#include <cstdint>
#include <string>
#include <vector>

#include "support/fakedevice.h"

struct TpWorld;
struct TpWorldSector;
struct TpClump;
struct TpAtomic;
struct TwFrame;
struct TwV3d;
struct TwCamera;

bool worldEngineStart(FakeDevice& device);
// The same with one more plugin attached after the world library (PVS, ...).
bool worldEngineStartWith(FakeDevice& device, int32_t (*attach)());
// Reads a whole chunk 11 (header included); null when the read failed.
TpWorld* worldRead(const std::string& bytes);
// The same through a file stream, as the engine's world loader reads it: the
// first chunk 11 with no chunk limit around it, only the file's own end.
TpWorld* worldReadFile(const std::string& bytes);
// What the world writes; empty when the write failed.
std::string worldWrite(const TpWorld* world);

// A world of empty atomic sectors side by side on x, split at the given
// ascending values: sector i spans x from split i-1 to split i (0 and `size`
// at the ends), y and z from 0 to `size`; the planes form a balanced tree
// whose left and right values are the split values.
TpWorld* worldOfSlabs(const std::vector<float>& splits, float size);

// The world's atomic sectors, depth first, left first.
std::vector<TpWorldSector*> worldSectors(TpWorld* world);
// A frame translated to a point.
TwFrame* worldFrameAt(const TwV3d& position);
// A clump of one atomic without geometry whose local sphere of the given radius
// sits at the origin of the clump's frame, placed at `centre`.
TpClump*  worldClumpAt(const TwV3d& centre, float radius, uint8_t atomicFlags = 0x05);
TpAtomic* worldFirstAtomic(TpClump* clump);
// A perspective camera with a camera raster of its own, looking along +z
// from `position` through a square view window; the device must create rasters.
TwCamera* worldCameraAt(const TwV3d& position, float window, float farClip);
