/*
 * Declares the globals block that the engine's modules share, the device interface it is bound to,
 * and the calls that bring both up in the order init, open, start. A driver supplies one system
 * function that takes numbered requests; through it the engine has its device block and its table
 * of standard functions filled in. Modules reach their own globals by offset from
 * TwEngineInstance, and the allocation helpers go through the same pointer, so nothing here that
 * reads it works before TwEngineInit.
 */
#pragma once
// The engine's life cycle, its globals block and the device it is bound to.
#include <cstddef>
#include <cstdint>

#include "tessel/core/twlist.h"
#include "tessel/core/twos.h"
#include "tessel/core/twplugin.h"

struct TwFreeList;
struct TwIm2DVertex;

using TwSystemFunc   = int32_t (*)(int32_t request, void* out, void* in, int32_t n);
using TwStandardFunc = int32_t (*)(void* out, void* in, int32_t n);

using TwRenderStateSetFunc = int32_t (*)(int32_t state, void* value);
using TwRenderStateGetFunc = int32_t (*)(int32_t state, void* value);
using TwIm2DRenderLineFunc = int32_t (*)(TwIm2DVertex* vertices, int32_t count, int32_t v1, int32_t v2);
using TwIm2DRenderTriangleFunc = int32_t (*)(TwIm2DVertex* vertices, int32_t count, int32_t v1, int32_t v2,
                                             int32_t v3);
using TwIm2DRenderPrimitiveFunc = int32_t (*)(int32_t primType, TwIm2DVertex* vertices, int32_t count);
using TwIm2DRenderIndexedPrimitiveFunc = int32_t (*)(int32_t primType, TwIm2DVertex* vertices, int32_t count,
                                                     uint16_t* indices, int32_t numIndices);
using TwIm3DRenderLineFunc     = int32_t (*)(int32_t i0, int32_t i1);
using TwIm3DRenderTriangleFunc = int32_t (*)(int32_t i0, int32_t i1, int32_t i2);
using TwIm3DRenderPrimitiveFunc = int32_t (*)(int32_t primType);
using TwIm3DRenderIndexedPrimitiveFunc = int32_t (*)(int32_t primType, uint16_t* indices, int32_t numIndices);

// The driver's entry points and values. TwEngineOpen passes the block's copy as the output of
// kTwDevRegister, and later queries read that copy, not the driver's own.
struct TwDevice {
    // Read once, by TwEngineStart, after the plugins have been constructed.
    float                            gammaCorrection;
    // Returns 0 for a request it refuses or does not know; the callers then use a default or
    // record kTwErrDevice.
    TwSystemFunc                     system;
    float                            zBufferNear;
    float                            zBufferFar;
    TwRenderStateSetFunc             renderStateSet;
    TwRenderStateGetFunc             renderStateGet;
    TwIm2DRenderLineFunc             im2DRenderLine;
    TwIm2DRenderTriangleFunc         im2DRenderTriangle;
    TwIm2DRenderPrimitiveFunc        im2DRenderPrimitive;
    TwIm2DRenderIndexedPrimitiveFunc im2DRenderIndexedPrimitive;
    TwIm3DRenderLineFunc             im3DRenderLine;
    TwIm3DRenderTriangleFunc         im3DRenderTriangle;
    TwIm3DRenderPrimitiveFunc        im3DRenderPrimitive;
    TwIm3DRenderIndexedPrimitiveFunc im3DRenderIndexedPrimitive;
};

// Length of the table, not the number of named entries: the highest id below is 24, and slots 0 to
// 27 exist. An index of 28 would land in dirtyFrameList.
constexpr int32_t kTwNumStandards = 28;

enum TwStandard : int32_t {
    kTwStdNull               = 0,
    kTwStdCameraBeginUpdate  = 1,
    kTwStdRGBAFromPixel      = 3,
    kTwStdRasterCreate       = 4,
    kTwStdRasterDestroy      = 5,
    kTwStdImageGetRaster     = 6,
    kTwStdRasterSetImage     = 7,
    kTwStdTextureSetRaster   = 8,
    kTwStdImageFindRasterFormat = 9,
    kTwStdCameraEndUpdate    = 10,
    kTwStdSetRasterContext   = 11,
    kTwStdRasterSubRaster    = 12,
    kTwStdRasterLock         = 15,
    kTwStdRasterUnlock       = 16,
    kTwStdRasterShowRaster   = 20,
    kTwStdCameraClear        = 21,
    kTwStdHintRenderFront2Back = 22,
    kTwStdRasterLockPalette  = 23,
    kTwStdRasterUnlockPalette = 24,
};

// The numbers pass to the driver as plain integers, so both sides have to agree on them. What out,
// in and n mean depends on the request: kTwDevOpen takes the open parameters in in,
// kTwDevStandards takes the table in out and its length in n, the counts are written to out as
// int32_t, and the mode and sub system requests that need an index take it in n.
enum TwDeviceRequest : int32_t {
    kTwDevOpen               = 0,
    kTwDevClose              = 1,
    kTwDevStart              = 2,
    kTwDevStop               = 3,
    kTwDevRegister           = 4,
    kTwDevGetNumModes        = 5,
    kTwDevGetModeInfo        = 6,
    kTwDevUseMode            = 7,
    kTwDevPipelineSetup      = 9,
    kTwDevGetMode            = 10,
    kTwDevStandards          = 11,
    kTwDevGetNumSubSystems   = 13,
    kTwDevGetSubSystemInfo   = 14,
    kTwDevGetCurrentSubSystem = 15,
    kTwDevSetSubSystem       = 16,
    kTwDevFinalizeStart      = 17,
    kTwDevInitiateStop       = 18,
};

// Written as the last act of each successful step, so a failed step leaves the former value
// standing.
enum TwEngineStatus : int32_t {
    kTwEngineNone        = 0,
    kTwEngineInitialised = 1,
    kTwEngineOpened      = 2,
    kTwEngineStarted     = 3,
};

struct TwVideoMode {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t flags;  // bit 0: full screen
};
static_assert(sizeof(TwVideoMode) == 16);

struct TwSubSystemInfo {
    char name[80];
};

// Copied with memcpy between template and heap block, so the members have to stay plain data. A
// pointer from one member to another would still name the old copy after such a move.
struct TwGlobals {
    void*              curCamera;
    void*              curWorld;
    uint16_t           renderFrame;
    uint16_t           queryStamp;
    uint16_t           lightFrame;
    TwDevice           device;
    // Filled by the driver during TwEngineOpen; if it refuses, the values copied from the template
    // remain and opening still succeeds.
    TwStandardFunc     standards[kTwNumStandards];
    TwLinkList         dirtyFrameList;
    TwFileFunctions    fileFuncs;
    TwStringFunctions  stringFuncs;
    TwMemoryFunctions  memoryFuncs;
    // Set together with freeListFree by TwEngineInit and carried into the heap block, so entries
    // allocated before opening can be freed after it.
    void* (*freeListAlloc)(TwFreeList* list);
    TwFreeList* (*freeListFree)(TwFreeList* list, void* entry);
    void*              metrics;
    int32_t            engineStatus;
    // the engine plugins' globals follow, at the offsets their registration gave
};
// The first plugin's globals begin where this struct ends, so a size such as 1004 would put their
// pointers at a misaligned address.
static_assert(sizeof(TwGlobals) % 8 == 0);

// Changes its target in TwEngineOpen, so an address worked out earlier from it goes on naming the
// template.
extern TwGlobals*       TwEngineInstance;
extern TwGlobals        TwDefaultGlobals;  // the template, before the engine is opened
extern TwPluginRegistry twEngineRegistry;
extern int32_t          twEngineInstanceCount;

// A module's globals inside the engine block.
#define TW_ENGINE_GLOBAL(type, offset) \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(TwEngineInstance) + (offset)))

// Memory from these helpers has to go back through twFree or twRealloc, since the functions behind
// them can be supplied by the program.
inline void* twMalloc(size_t size) { return TwEngineInstance->memoryFuncs.twmalloc(size); }
inline void  twFree(void* block) { TwEngineInstance->memoryFuncs.twfree(block); }
inline void* twRealloc(void* block, size_t size) { return TwEngineInstance->memoryFuncs.twrealloc(block, size); }
inline void* twCalloc(size_t count, size_t size) { return TwEngineInstance->memoryFuncs.twcalloc(count, size); }

// In this mode the lists own no blocks, so TwFreeListForAllUsed visits nothing and
// TwFreeListDestroy does not release entries still in use.
constexpr uint32_t kTwEngineFreeListPlain = 1;  // TwEngineInit flag: one allocation per entry

int32_t TwEngineInit(const TwMemoryFunctions* memoryFunctions, uint32_t flags);
int32_t TwEngineOpen(void* openParams);
// On failure the heap block stays in place and the status remains kTwEngineOpened.
int32_t TwEngineStart();

int32_t          TwEngineGetNumSubSystems();
TwSubSystemInfo* TwEngineGetSubSystemInfo(TwSubSystemInfo* info, int32_t index);
int32_t          TwEngineGetCurrentSubSystem();
int32_t          TwEngineSetSubSystem(int32_t index);
int32_t          TwEngineGetNumVideoModes();
TwVideoMode*     TwEngineGetVideoModeInfo(TwVideoMode* mode, int32_t index);
int32_t          TwEngineGetCurrentVideoMode();
int32_t          TwEngineSetVideoMode(int32_t index);
void*            TwEngineGetMetrics();

int32_t _twGetNumEngineInstances();
int32_t TwEngineRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                               TwPluginObjectDestructor dtor);

// The driver's device block, the one _twDeviceGetHandle answers. Weak, so that
// programs without the driver link; they have no device.
extern TwDevice twD3D7Device __attribute__((weak));

TwDevice* _twDeviceGetHandle();
// Returns 1 when the device or a built-in default answers, otherwise 0 with kTwErrDevice recorded.
// The device itself must not be null.
int32_t   _twDeviceSystemRequest(TwDevice* device, int32_t request, void* out, void* in, int32_t n);
// Test seam: the device _twDeviceGetHandle answers (null: the driver's own).
void _twDeviceSetHandle(TwDevice* device);

float   TwIm2DGetNearScreenZ();
float   TwIm2DGetFarScreenZ();
