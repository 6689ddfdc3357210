#pragma once
// The engine with the world library attached on a fake device, and world
// chunks read from and written to memory.
#include <cstdint>
#include <string>

#include "support/fakedevice.h"

struct TpWorld;

bool worldEngineStart(FakeDevice& device);
// The same with one more plugin attached after the world library (PVS, ...).
bool worldEngineStartWith(FakeDevice& device, int32_t (*attach)());
// Reads a whole chunk 11 (header included); null when the read failed.
TpWorld* worldRead(const std::string& bytes);
// What the world writes; empty when the write failed.
std::string worldWrite(const TpWorld* world);
