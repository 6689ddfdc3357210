#pragma once
// The engine with the model modules the world library attaches (material, mesh,
// geometry, clump, light, material list and the mesh plugin on geometries),
// on a fake device or on the render driver; and clump stream reading.
#include <string>

#include "support/fakedevice.h"

struct TpClump;
struct TpAtomic;
struct TwFrameList;

// The registrations alone, between TwEngineInit and TwEngineOpen.
bool clumpEngineAttach();
bool clumpEngineStart(FakeDevice& device);

// Reads a whole chunk 16 (header included); null when the read failed.
TpClump* clumpRead(const std::string& bytes);
// Reads a whole chunk 20 against a frame list.
TpAtomic* clumpReadAtomic(const std::string& bytes, const TwFrameList* frames);
