#pragma once
// Atomics (a geometry placed by a frame, with a render callback and a bounding
// sphere) and clumps (atomics sharing one frame hierarchy), their module 0x504
// and the clump and atomic chunks (16 and 20).
#include <cstddef>
#include <cstdint>

#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twlist.h"
#include "tessel/core/twplugin.h"
#include "tessel/core/twresources.h"
#include "tessel/maths/twframe.h"

struct TwFreeList;
struct TwRenderPipeline;
struct TwStream;
struct TpGeometry;
struct TpAtomic;
struct TpClump;

enum : uint8_t {
    kTpAtomicCollisionTest = 0x01,
    kTpAtomicRender        = 0x04,
};

enum : uint8_t { kTpAtomicSphereDirty = 0x01 };  // private flag: the world sphere must be recomputed

enum : int32_t { kTpInterpolatorDirty = 0x02 };  // the local sphere must be re-interpolated

struct TpInterpolator {
    int32_t flags;
    int16_t startMorphTarget;
    int16_t endMorphTarget;
    float   time;
    float   recipTime;
    float   position;
};
static_assert(sizeof(TpInterpolator) == 20);

using TpAtomicCallBackRender = TpAtomic* (*)(TpAtomic* atomic);
using TpAtomicCallBack       = TpAtomic* (*)(TpAtomic* atomic, void* data);
using TpClumpCallBack        = TpClump* (*)(TpClump* clump, void* data);

struct TpAtomic {
    TwObjectHasFrame       object;  // type 1; parent: the frame
    uint8_t                changeCounter;
    uint32_t               lockSerialSeen;  // the geometry's last lock its instance took in; in the padding
    TwResEntry*            repEntry;        // the instanced vertices
    TpGeometry*            geometry;  // counted
    TwSphere               boundingSphere;
    TwSphere               worldBoundingSphere;
    TpClump*               clump;
    TwLLLink               inClumpLink;
    TpAtomicCallBackRender renderCallBack;
    TpInterpolator         interpolator;
    uint16_t               renderFrame;
    uint16_t               queryStamp;
    TwLinkList             llWorldSectorsInAtomic;  // the world's ties
    // the atomic plugins' data follow
};
static_assert(offsetof(TpAtomic, changeCounter) == 40);
static_assert(offsetof(TpAtomic, repEntry) == 48);

struct TpClump {
    TwObject        object;  // type 2; parent: the root frame
    TwLinkList      atomicList;  // newest first
    uint8_t         changeCounter;
    TwLLLink        inWorldLink;
    TpClumpCallBack callback;
    // the clump plugins' data follow
};

// What the clump module keeps in the engine globals (24 bytes).
struct TpClumpGlobals {
    TwRenderPipeline* pipeline;  // the atomic pipeline
    TwFreeList*       atomicFreeList;
    TwFreeList*       clumpFreeList;
};
static_assert(sizeof(TpClumpGlobals) == 24);

extern TwPluginRegistry tpAtomicRegistry;
extern TwPluginRegistry tpClumpRegistry;
extern int32_t          tpClumpOffset;
extern int32_t          tpClumpModuleCount;

inline TpClumpGlobals* tpClumpGlobals() { return TW_ENGINE_GLOBAL(TpClumpGlobals, tpClumpOffset); }

inline TwFrame* TpAtomicGetFrame(const TpAtomic* atomic) { return static_cast<TwFrame*>(atomic->object.object.parent); }
inline TpGeometry* TpAtomicGetGeometry(const TpAtomic* atomic) { return atomic->geometry; }
inline TpClump* TpAtomicGetClump(const TpAtomic* atomic) { return atomic->clump; }
inline TwFrame* TpClumpGetFrame(const TpClump* clump) { return static_cast<TwFrame*>(clump->object.parent); }

TpAtomic*       TpAtomicCreate();
TpAtomic*       TpAtomicClone(TpAtomic* atomic);
int32_t         TpAtomicDestroy(TpAtomic* atomic);  // also unlinks it from its clump
TpAtomic*       TpAtomicSetFrame(TpAtomic* atomic, TwFrame* frame);
// Flags bit 0x01 keeps the local sphere.
TpAtomic*       TpAtomicSetGeometry(TpAtomic* atomic, TpGeometry* geometry, uint32_t flags);
const TwSphere* TpAtomicGetWorldBoundingSphere(TpAtomic* atomic);
TpAtomic*       tpAtomicUpdateBoundingSphere(TpAtomic* atomic);
TpAtomic*       tpAtomicRenderCallback(TpAtomic* atomic);
TwObjectHasFrame* tpAtomicSyncCallback(TwObjectHasFrame* atomic);

TpClump* TpClumpCreate();
TpClump* TpClumpClone(TpClump* clump);
int32_t  TpClumpDestroy(TpClump* clump);
TpClump* TpClumpRender(TpClump* clump);
TpClump* TpClumpSetFrame(TpClump* clump, TwFrame* frame);
int32_t  TpClumpGetNumAtomics(TpClump* clump);
// fn may remove or destroy the atomic it is given.
TpClump* TpClumpForAllAtomics(TpClump* clump, TpAtomicCallBack fn, void* data);
TpClump* TpClumpAddAtomic(TpClump* clump, TpAtomic* atomic);
TpClump* tpClumpDefaultCallback(TpClump* clump, void* data);
int32_t  tpClumpEntryDestroy(TpClump* clump);

// The caller has found chunk 16.
TpClump* TpClumpStreamRead(TwStream* stream);
// The caller has found chunk 20; the frame list stays the caller's.
TpAtomic* TpAtomicStreamRead(TwStream* stream, const TwFrameList* frameList);

int32_t TpAtomicRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                               TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);
int32_t TpAtomicRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB,
                                     TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB);
int32_t TpClumpRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);
int32_t TpClumpRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB,
                                    TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB);

void tpClumpFreeListDestroyCB(void* clump, void* data);
void tpAtomicFreeListDestroyCB(void* atomic, void* data);

// Engine module 0x504: the atomic pipeline and the two free lists.
void*   _tpClumpOpen(void* instance, int32_t offset, int32_t size);
void*   _tpClumpClose(void* instance, int32_t offset, int32_t size);
int32_t _tpClumpPluginAttach();
