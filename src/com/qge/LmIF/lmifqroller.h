#pragma once
// The level roller: the engine layer's level loader interface.
#include <cstddef>
#include <cstdint>

#include "Qge/Com/QglTw/qrollershadow.h"
#include "com/qge/LmIF/lmifqres.h"

struct QList;
struct QmemFreeList;
struct QActor;
struct QBspEdge;
struct QBspProp;
struct QpropInst;

// The overlay material slots, filled per level by the resource layer.
extern OverlayMaterialRec gQrollerModels[kQresOverlaySlots];

// The level's collision records: tagged-face records (A) and edge records (B),
// made once by the roller and emptied at every level teardown; and the prop
// edges the collision queries read.
extern QmemFreeList* gQresListA;
extern QmemFreeList* gQresListB;
extern QList*        gQrollerEdgesGroup;

constexpr uint32_t kQrollerFaceRecords   = 512;
constexpr uint32_t kQrollerEdgeRecords   = 512;
constexpr int32_t  kQrollerEdgeList      = 128;
constexpr int      kQrollerPlayerDefs    = 2;
constexpr int      kQrollerDrawCallbacks = 8;
constexpr int      kQrollerRiders        = 12;
constexpr uint32_t kQrollerBikeModels    = 49;

// One player of the level: the first four bytes of the rider record.
struct PlayerDefRec {
    uint32_t spare;
    int16_t  rider;
    uint8_t  look;
    uint8_t  bike;  // written by the rider record
    uint8_t  spareBytes[8];
};
static_assert(offsetof(PlayerDefRec, rider) == 4 && offsetof(PlayerDefRec, look) == 6);
static_assert(offsetof(PlayerDefRec, bike) == 7);

extern PlayerDefRec        gQrollerSlots[kQrollerPlayerDefs];
extern int32_t             gQrollerSlotCount;
extern QrollerShadowRecord gQrollerShadowGroup;
extern uint32_t            gQrollerReserved;

struct QrollerBounds {
    QVec3 min, max;
};
extern QrollerBounds gQrollerBounds;

typedef void (*QrollerDrawCallback)();
extern QrollerDrawCallback gQrollerDrawCallbacks[kQrollerDrawCallbacks];

// The collision and actor calls the roller makes, in one table so that the
// level load can be watched.
struct QrollerOps {
    uint32_t (*buildCollObject)(QpropInst* prop);
    uint32_t (*buildPropEdges)(QBspProp* prop, QBspEdge** out);
    void (*clearPoseTables)();
    QActor* (*actorCreate)(uint32_t type);
    void (*setupRider)(QActor* actor);
    void (*setupBike)(QActor* actor);
    void (*setVisible)(QObj* object, int32_t shown);
};
void qrollerSetOps(const QrollerOps* ops);  // null: the real ones

int           qrollerInit();     // 0, 1 when the resource layer fails
int           qrollerStartup();  // 0, 1 when the resource layer cannot reset
int           qrollerShutdown();
void          qrollerFreeLists();
void          qrollerFreeModelTable();
int           qrollerLoadAssets();
// The record starts with the rider (i16), the look and one more byte.
QActor*       qrollerCreatePlayerActor(const void* riderRecord);
QActor*       qrollerCreateBikeActor(const uint32_t* bikeModel);
PlayerDefRec* qrollerGetRecord(int32_t i);
uint32_t      qrollerReserve(uint32_t n);
void          qrollerResetReserve();
const QrollerBounds* qrollerGetWorldBounds();
int32_t       qrollerGetPlayerStartPos(uint32_t n, QVec3* position, QAngle* angles);  // the yaw
void          qrollerAddDrawCallback(QrollerDrawCallback callback);
int           qrollerRunDrawCallbacks();
void          qrollerFreeNode(void* node, QmemFreeList* pool);
int           qrollerReturnZero();
void          qrollerNop1();
void          qrollerNop2();

// Entry points the game still calls that only log their name.
int32_t qrollerUpdateQGL();
int32_t qrollerCreateChaser();
int32_t qrollerCreateProp();
int32_t qrollerSetEngineState();
int32_t qrollerGetNumPlayerDefs();
int32_t qrollerLoadMdlPlayerCB();
int32_t qrollerIsPlayerClose();
void    qrollerChangePlayerModeLook();
void    qrollerAddPlayerMatsToLoadList();
void    qrollerChangePlayerSponsor();
void    qrollerChangeBoardSponsor();
int32_t qrollerLoadMdlGenericCB();
int32_t qrollerLoadMdlCommon();
void    qrollerLoadMdlCommonMat();
void    qrollerProcessModelFlags();
void    qrollerProcessActorDrawFlags();
void    qrollerSetAnimMaterialPalette();
void    qrollerInitializeLoadingScreen();
void    qrollerShutdownLoadingScreen();
void    qrollerDisplayLoadingScreen();
void    qrollerSetLocal();
int32_t qrollerLoadModule();
int32_t qrollerLoadCodeModule(int32_t module);
void    qrollerAllocMaterials();
int32_t qrollerAddGenericMaterialsToLoad();
void    qrollerInitializeMaps();
void    qrollerSetMap();
int32_t qrollerLoadMaps();
int32_t qrollerLoadMatTerrainFirstCB();
int32_t qrollerLoadMatTerrainLastCB();
void    qrollerAssociateMapMaterials();
void    qrollerAssociateMaterial();
void    qrollerAssociateMaterialPalAnimation();
int32_t qrollerGetPlayerRestartPos();
void    qrollerInitPropLoadList();
void    qrollerAddPropToLoadList();
void    qrollerCreateProps();
void    qrollerLoadPropMaterials();
int32_t qrollerCreatePropActor();
int32_t qrollerDestroyActor();
int32_t qrollerGetAsyncKeyState();
int32_t qrollerSelectMap();
int32_t qrollerSelectPlayer();
int32_t qrollerSelectBikeNum();
void    qrollerSetFogDistance();
void    qrollerGetFogDistance();
void    qrollerDisableFog();
void    qrollerSetFogColor();
void    qrollerReplaceMaterial();
void    qrollerSetShadeMode();
void    qrollerStartCrossFade();
int32_t qrollerGetSceneState();
void    qrollerFreeSceneState();
void    qrollerSetSceneState();
int32_t qrollerSelectLook();
