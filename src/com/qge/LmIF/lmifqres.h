#pragma once
// The game's data libraries, opened once, and the small tables served from
// them: levels, riders and the HUD's overlay materials.
#include <cstddef>
#include <cstdint>

#include "Qge/QgeMods/qasset.h"
#include "platform/vslslot32.h"

constexpr uint32_t kQresTableMax      = 4095;  // a table asset's largest size
constexpr uint32_t kQresLevelRecSize  = 100;
constexpr uint32_t kQresRiderRecSize  = 24;
constexpr int      kQresOverlaySlots  = 512;
constexpr int      kQresBikeEntries   = 44;

// Which fixed buffer a table asset is read into.
enum QresBuffer { kQresLevelBuffer = 0, kQresRiderBuffer = 1 };

struct LevelInfoRec {
    uint8_t bytes[kQresLevelRecSize];
};
struct RiderInfoRec {
    uint8_t bytes[8];
    char    name[16];  // the display name, in record 5 x rider
};
static_assert(sizeof(LevelInfoRec) == 100);
static_assert(sizeof(RiderInfoRec) == 24 && offsetof(RiderInfoRec, name) == 8);

struct QresTableHeader {
    uint32_t count;
    uint32_t recordSize;
};

struct QresBikeEntry {
    uint16_t offset, length;
};

// One overlay material slot; the HUD and the 2-D layer read it by number.
struct OverlayMaterialRec {
    uint32_t spare0;
    uint16_t origin;
    uint8_t  width, height;
    uint32_t spare1;
    uint8_t  width2, height2;
    uint16_t spare2;
    uint32_t texture;  // Slot32Handle of the material; 0 = empty
};
static_assert(sizeof(OverlayMaterialRec) == 20);
static_assert(offsetof(OverlayMaterialRec, origin) == 4 && offsetof(OverlayMaterialRec, width) == 6);
static_assert(offsetof(OverlayMaterialRec, height) == 7 && offsetof(OverlayMaterialRec, spare1) == 8);
static_assert(offsetof(OverlayMaterialRec, width2) == 12 && offsetof(OverlayMaterialRec, height2) == 13);
static_assert(offsetof(OverlayMaterialRec, texture) == 16);

extern QfileLibraryHandle* gQresMiscLib;
extern QfileLibraryHandle* gQresTablesLib;
extern QfileLibraryHandle* gQresReplayLib;
extern QfileLibraryHandle* gQresMaterialLib;
extern int32_t             gQresOverlayCount;

int   lmifqresInit();  // 0
void  lmifqresOpenLibraries();
int   lmifqresInitData();  // 0
void* lmifqresLoadAsset(QfileLibraryHandle* library, uint32_t group, uint32_t asset, uint32_t* size, int which);
int   lmifqresInitLevels();   // 0
int   lmifqresInitPlayers();  // 0

uint32_t               lmifqresLevelCount();
const LevelInfoRec*    lmifqresLoadLevelInfo(uint32_t n);
uint32_t               lmifqresPlayerCount();
const RiderInfoRec*    lmifqresGetRiderRecord(uint32_t n);
const QresTableHeader* lmifqresGetPlayerInfo();
uint32_t               lmifqresGetSpare();
const QresBikeEntry*   lmifqresGetBikeEntry(uint32_t n);

// The key's material into a slot: the new texture's width (as kept, at most
// 255), or the slot number when the slot has a texture already; 0 when the
// asset is missing or the slot is past the table.
int lmifqresRegister(uint32_t key, uint32_t ignored, uint32_t slot);

int  lmifqresReset();  // 0
void lmifqresUnload();
void lmifqresCloseLibraries();
void lmifqresShutdown();

// The engine material entry points the overlay materials are made with.
struct QtwMaterial;
struct QtwTexture;
struct LmifqresMaterialOps {
    QtwMaterial* (*loadSpriteTexture)(const void* bytes, uint32_t size, const char* name, int32_t type);
    QtwTexture* (*getTexture)(const QtwMaterial* material, uint32_t pass);
    uint32_t (*textureWidth)(const QtwTexture* texture);
    uint32_t (*textureHeight)(const QtwTexture* texture);
    Slot32Handle (*handle)(QtwMaterial* material);  // made once per material
};
void lmifqresSetMaterialOps(const LmifqresMaterialOps* ops);  // null: the engine's own
// An engine material's own handle, made once (0 for null).
Slot32Handle lmifqresMaterialHandle(QtwMaterial* material);
