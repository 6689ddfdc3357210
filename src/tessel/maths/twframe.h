#pragma once
#include <cstddef>
#include <cstdint>

#include "tessel/core/twlist.h"
#include "tessel/core/twplugin.h"
#include "tessel/maths/twmatrix.h"
#include "tessel/core/twobject.h"

// Private flags: 0x1/0x2 on a root on the dirty list (LTMs, objects of the
// hierarchy); 0x4/0x8 on the frame that changed (its subtree's LTMs, objects).
enum : uint8_t {
    kTwFrameHierarchyLTM = 0x1,
    kTwFrameHierarchyObjects = 0x2,
    kTwFrameSubtreeLTM = 0x4,
    kTwFrameSubtreeObjects = 0x8,
};

struct TwFrame {
    TwObject   object;  // parent: the parent frame
    uint8_t    counter;
    uint8_t    pad[7];
    TwLLLink   inDirtyListLink;
    TwLinkList objectList;  // most recently attached first
    TwMatrix   modelling;
    TwMatrix   ltm;
    TwFrame*   child;
    TwFrame*   next;
    TwFrame*   root;
};
static_assert(offsetof(TwFrame, counter) == 16);
static_assert(offsetof(TwFrame, modelling) == 56);
static_assert(offsetof(TwFrame, child) == 184);

struct TwObjectHasFrame;
typedef TwObjectHasFrame* (*TwObjectHasFrameSync)(TwObjectHasFrame* object);

// Cameras, atomics and lights begin with this.
struct TwObjectHasFrame {
    TwObject             object;  // parent: the frame
    TwLLLink             lFrame;  // in the frame's object list
    TwObjectHasFrameSync sync;    // after the frame's LTM changed
};
static_assert(offsetof(TwObjectHasFrame, lFrame) == 16);
static_assert(offsetof(TwObjectHasFrame, sync) == 32);

struct TwFrameList {
    TwFrame** frames;
    int32_t   numFrames;
};

typedef TwFrame*          (*TwFrameCallBack)(TwFrame* frame, void* data);
typedef TwObjectHasFrame* (*TwObjectCallBack)(TwObjectHasFrame* object, void* data);

extern TwPluginRegistry twFrameRegistry;

TwFrame*  TwFrameCreate();
int32_t   TwFrameDestroy(TwFrame* frame);
int32_t   TwFrameDestroyHierarchy(TwFrame* frame);
TwFrame*  TwFrameAddChild(TwFrame* parent, TwFrame* child);
TwFrame*  TwFrameRemoveChild(TwFrame* child);
TwFrame*  TwFrameCloneHierarchy(TwFrame* root);
TwFrame*  TwFrameUpdateObjects(TwFrame* frame);
TwMatrix* TwFrameGetMatrix(TwFrame* frame);
TwMatrix* TwFrameGetLTM(TwFrame* frame);
TwFrame*  TwFrameTranslate(TwFrame* frame, const TwV3d* v, int32_t combine);
TwFrame*  TwFrameSetIdentity(TwFrame* frame);
TwFrame*  TwFrameForAllChildren(TwFrame* frame, TwFrameCallBack callback, void* data);
TwFrame*  TwFrameForAllObjects(TwFrame* frame, TwObjectCallBack callback, void* data);
int32_t   TwFrameCount(TwFrame* frame);
int32_t   TwFrameDirty(const TwFrame* frame);
TwFrame*  twFrameResetRoot(TwFrame* frame);  // returns its parent
int32_t   twFrameSyncDirtyList();

void _twObjectHasFrameSetFrame(void* object, TwFrame* frame);
void _twObjectHasFrameReleaseFrame(void* object);

int32_t TwFrameRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);
int32_t TwFrameRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB, TwPluginDataChunkWrite writeCB,
                                    TwPluginDataChunkGetSize getSizeCB);

struct TwStream;
TwFrameList* _twFrameListInitialize(TwFrameList* list, TwFrame* root);
TwFrameList* _twFrameListDeinitialize(TwFrameList* list);
TwFrameList* _twFrameListStreamRead(TwStream* stream, TwFrameList* list);

// Module 0x403, opened by the engine.
void* _twFrameOpen(void* instance, int32_t offset, int32_t size);
void* _twFrameClose(void* instance, int32_t offset, int32_t size);
