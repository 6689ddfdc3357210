#pragma once
// The world entry points the scene module calls, before a level's world can
// be read: the component records are found, the world itself is not loaded.
// The world module replaces these.
#include <cstdint>

struct QObj;

constexpr uint32_t kQtwSceneRecordSize = 40;  // SCFI: type byte, u32 size at 4, file name from 8

// The scene file block: SCEN holding SCFI records.
int            qtwworldLoad(const void* scene, const char* prefix);  // 1, or 0 without a world record
int            qtwWorldReset();                                      // closes the level world
const uint8_t* qtwworldFindRecord(const void* scene, int32_t type, uint32_t* size);  // null when none
QObj*          qtwworldCreateObject();                               // a world-effect object

uint32_t qtwWorldLeastOpen();  // 1 between a load and its reset
