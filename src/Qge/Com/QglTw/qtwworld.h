#pragma once
#include <cstdint>

#include "tessel/maths/twvector.h"

struct QObj;
struct QtwMaterial;
struct TpWorld;

// The one world: an empty box until a level's world is loaded.
extern TpWorld* gQtwWorld;
extern TwV3d    gQtwWorldCenter;        // Tessel units
extern TwV3d    gQtwWorldScaledCenter;  // centre x world scale
extern uint32_t gQtwPvsEnabled;

constexpr uint32_t kQtwSceneRecordSize = 40;  // SCFI: type byte, u32 size at 4, file name from 8

int  qtwCreateWorld();
int  qtwWorldShutdown();
int  qtwWorldRender();
void qtwWorldClear();  // forgets the world state (application start-up)

// The scene file block: SCEN holding SCFI records; type 1 the materials file,
// type 4 the world stream, both named relative to the prefix.
int            qtwworldLoad(const void* scene, const char* prefix);  // 1, or 0 without a world
int            qtwWorldReset();                                      // closes the level world
const uint8_t* qtwworldFindRecord(const void* scene, int32_t type, uint32_t* size);  // null when none

QtwMaterial* qtwWorldFindMaterial(uint32_t hash);  // by the pass-0 texture's name hash
int32_t      qtwWorldMaterialCount();
QtwMaterial* qtwWorldGetMaterial(int32_t index);
void         qtwworldLogInfo();

int qtwWorldHasPvs();
int qtwWorldSetPvsEnabled(uint32_t on);
int qtwWorldSetupPvs();
// The building pass's progress: message 12 shows and prints the percentage.
int32_t qtwWorldPvsCallback(int32_t message, float percent);
int qtwWorldLoadPvs();  // writes the world with its visibility data


// The world slots, in the order the engine's callers index them.
struct QglWorldInterface {
    int (*load)(const void* scene, const char* prefix);
    int (*close)();
    const uint8_t* (*findRecord)(const void* scene, int32_t type, uint32_t* size);
};
struct QglWorldInterface2 {
    QtwMaterial* (*findMaterial)(uint32_t hash);
    int32_t (*materialCount)();
    QtwMaterial* (*getMaterial)(int32_t index);
    void (*logInfo)();
    int (*hasPvs)();
    int (*setupPvs)();
    int (*setPvsEnabled)(uint32_t on);
    int (*loadPvs)();
};
extern const QglWorldInterface  gQglWorldInterface;
extern const QglWorldInterface2 gQglWorldInterface2;
