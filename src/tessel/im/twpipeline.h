#pragma once
// The render pipeline: seven stages run over an object's vertices, kept on a
// small stack while the object's primitives are drawn.
#include <cstddef>
#include <cstdint>

#include "tessel/core/twresources.h"
#include "tessel/maths/twmatrix.h"

struct TwFreeList;

using TwPipelineInstanceFunc = void* (*)(void* input);
using TwPipelineStageFunc    = void (*)(void* record);
using TwPipelineLightFunc    = void (*)(void* record, void* data);

struct TwRenderPipeline {
    TwPipelineInstanceFunc instance;   // 0: null stops the run
    TwPipelineStageFunc    transform;  // 1
    TwPipelineStageFunc    prelight;   // 2
    void*                  lightData;  // 3: never called, handed to slot 4
    TwPipelineLightFunc    lighting;   // 4
    TwPipelineStageFunc    colours;    // 5
    TwPipelineStageFunc    render;     // 6
};
static_assert(sizeof(TwRenderPipeline) == 56);

// What an instance stage returns: a resource entry whose data the later stages
// read. The sector's lacks the own matrix (its vertices start there).
struct TwD3DInstanceData {
    uint32_t        meshSerial;
    uint32_t        geometryFlags;
    int32_t         vertexCount;
    int32_t         stride;
    uint8_t*        vertices;
    int32_t         indexCount;
    int32_t         instancer[2];
    uint16_t*       indices;
    uint16_t        uvFlag;  // 0 or 2
    uint16_t        litFlag;
    void*           meshHeader;
    const TwMatrix* matrix;  // what the transform stage multiplies by
    TwMatrix        ownMatrix;
};
static_assert(sizeof(TwD3DInstanceData) == 136);
static_assert(offsetof(TwD3DInstanceData, ownMatrix) == 72);

struct TwD3DInstance {
    TwResEntry        header;
    TwD3DInstanceData data;
};
static_assert(sizeof(TwD3DInstance) == 184);

using TwPipelinePushHook = int32_t (*)(TwRenderPipeline* pipeline);
using TwPipelinePopHook  = int32_t (*)();

constexpr int32_t kTwPipelineStackDepth = 10;

struct TwPipelineGlobals {
    TwFreeList*       freeList;
    TwPipelinePushHook pushHook;
    TwPipelinePopHook  popHook;
    int32_t           depth;
    TwRenderPipeline* stack[kTwPipelineStackDepth];
};
static_assert(sizeof(TwPipelineGlobals) == 112);

extern int32_t twIm3DOffset;  // the render-pipeline module's globals
extern int32_t twRenderPipelineModuleCount;

TwRenderPipeline* twIm3DPipelinePush(TwRenderPipeline* pipeline);
TwRenderPipeline* twIm3DPipelinePop();
void*             twIm3DPipelineRun(void* input);
void              twIm3DSetEntries(TwPipelinePushHook push, TwPipelinePopHook pop);
int32_t           twIm3DPipelineRelease(TwRenderPipeline* pipeline);
TwRenderPipeline* twIm3DPipelineTop();

// A pipeline of do-nothing stages whose transform the device fills; null when
// the device refuses or no record is left.
TwRenderPipeline* _tpWorldPipelineOpen();

void* twPipelineDefaultInstance(void* input);
void  twPipelineDefaultStage(void* record);
void  twPipelineDefaultStageData(void* record);
void  twPipelineDefaultStage4(void* record, void* data);
int32_t twIm3DDefaultBegin(TwRenderPipeline* pipeline);
int32_t twIm3DDefaultEnd();

// Module 0x409, opened by the engine.
void* _twRenderPipelineOpen(void* instance, int32_t offset, int32_t size);
void* _twRenderPipelineClose(void* instance, int32_t offset, int32_t size);
