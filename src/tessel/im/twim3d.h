#pragma once
// Immediate mode 3D: vertices transformed through the Im3D pipeline, drawn by
// the device's Im3D slots; and the two extension tables through which the
// device and the world library fill the pipelines.
#include <cstddef>
#include <cstdint>

#include "tessel/im/twpipeline.h"
#include "tessel/maths/twvector.h"
#include "tessel/raster/twraster.h"

struct TwCamera;

struct TwIm3DVertex {
    TwV3d  position;
    TwV3d  normal;  // not used by Im3D
    TwRGBA colour;
    float  u, v;    // with flag bit 0 of the transform
};
static_assert(sizeof(TwIm3DVertex) == 36);
static_assert(offsetof(TwIm3DVertex, colour) == 24);
static_assert(offsetof(TwIm3DVertex, u) == 28);

enum : uint32_t { twIm3DVertexUV = 0x1 };

// What the Im3D instance stage reads; it sets `instanced` when it took the vertices.
struct TwIm3DInput {
    TwIm3DVertex*   vertices;
    int32_t         count;
    uint32_t        flags;
    const TwMatrix* matrix;
    int32_t         instanced;
};

extern int32_t twIm3DPipelineOffset;  // the Im3D module's globals: its pipeline
extern int32_t twIm3DModuleCount;

// Null when the block could not begin (a full stack, no camera, no room for the vertices).
TwIm3DVertex* TwIm3DTransform(TwIm3DVertex* vertices, int32_t count, const TwMatrix* matrix, uint32_t flags);
int32_t       TwIm3DRenderPrimitive(int32_t type);
int32_t       TwIm3DRenderLine(int32_t i0, int32_t i1);
int32_t       TwIm3DRenderIndexedPrimitive(int32_t type, uint16_t* indices, int32_t count);
int32_t       TwIm3DEnd();

void* _twIm3DOpen(void* instance, int32_t offset, int32_t size);
void* _twIm3DClose(void* instance, int32_t offset, int32_t size);

struct TwCoreExtFuncs {
    int32_t (*attach)();
    void (*cameraBegin)(TwCamera* camera);
    int32_t (*renderState)(int32_t state, void* value);
    void (*pipeline)(TwRenderPipeline* pipeline);
};

const TwCoreExtFuncs* twCoreExtGetFuncs();
void*                 twCoreExtCallSlot1(void* camera);  // every camera begin update
void                  twCoreExtCallSlot3(TwRenderPipeline* pipeline);

// The instance formats of a lit pipeline, by the textured flag.
struct TwD3DInstanceFormat {
    uint16_t uvFlag;
    int32_t  stride;
};
extern TwD3DInstanceFormat twD3DAtomicFormats[2];
extern TwD3DInstanceFormat twD3DSectorFormats[2];

struct TpWorldExtFuncs {
    int32_t (*attach)();
    int32_t (*atomicInit)(TwRenderPipeline* pipeline);
    int32_t (*sectorInit)(TwRenderPipeline* pipeline);
    void* (*lightSelect)(void* light);
};

const TpWorldExtFuncs* tpWorldExtGetFuncs();
int32_t                tpWorldExtPluginAttach();
int32_t                tpWorldExtCallSlot1(TwRenderPipeline* pipeline);  // the clump module's atomic pipeline
int32_t                tpWorldExtCallSlot2(TwRenderPipeline* pipeline);  // the world module's sector pipeline
void*                  tpWorldExtLightInit(void* light);
int32_t                tpWorldExtAttachNothing();
int32_t                tpWorldPipelineInit(TwRenderPipeline* pipeline);
int32_t                tpAtomicPipelineInit(TwRenderPipeline* pipeline);

// Stages of the atomic and sector pipelines that their own modules supply.
void* twD3DAtomicInstance(void* atomic);
void* twD3DSectorInstance(void* sector);
void  twD3DPrelight(void* record);
void  tpAtomicLightStage(void* record, void* applier);
void  tpWorldLightObject(void* object, void* lightFn);
void  twD3DLightColors(void* record);
void  twD3DRenderMeshes(void* record);
void* tpWorldExtLightSelectCallback(void* light);
