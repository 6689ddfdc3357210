/*
 * Runs the caller's vertices through the Im3D pipeline and passes draw calls on to the device's
 * Im3D slots. TwIm3DTransform opens a block by leaving the pipeline on the stack, the render calls
 * follow, and TwIm3DEnd pops it. The pipeline pointer lives in the engine instance at
 * twIm3DPipelineOffset, so _twIm3DOpen has to run first. A table of core extension functions links
 * camera begin and pipeline setup to the driver.
 */
#include "tessel/im/twim3d.h"

#include "driver/drvsystem.h"
#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twengine.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/im/twrenderstate.h"

int32_t twIm3DPipelineOffset;
int32_t twIm3DModuleCount;

namespace {
TwRenderPipeline*& im3DPipeline() { return *TW_ENGINE_GLOBAL(TwRenderPipeline*, twIm3DPipelineOffset); }

const TwCoreExtFuncs kCoreExt = {drvCoreExtAttach, twD3DIm3DCameraBegin, twD3DIm3DRenderState, twD3DIm3DPipeline};

// Called before each draw, so a shade mode changed after the transform still counts; a failed
// query leaves Gouraud off.
void setShading()
{
    int32_t shading = 0;
    twIm3DGouraud   = TwRenderStateGet(twRsShadeMode, &shading) && shading == 2;
}

TwDevice& device() { return TwEngineInstance->device; }
}  // namespace

const TwCoreExtFuncs* twCoreExtGetFuncs() { return &kCoreExt; }

int32_t twCoreExtPluginAttach() { return twCoreExtGetFuncs()->attach() ? 0 : -1; }

void* twCoreExtCallSlot1(void* camera)
{
    twCoreExtGetFuncs()->cameraBegin(static_cast<TwCamera*>(camera));
    return camera;
}

void twCoreExtCallSlot3(TwRenderPipeline* pipeline) { twCoreExtGetFuncs()->pipeline(pipeline); }

void* _twIm3DOpen(void* instance, int32_t offset, int32_t)
{
    twIm3DPipelineOffset = offset;
    TwRenderPipeline* p  = _tpWorldPipelineOpen();
    if (!p)
        return nullptr;
    twCoreExtCallSlot3(p);
    im3DPipeline() = p;
    ++twIm3DModuleCount;
    return instance;
}

void* _twIm3DClose(void* instance, int32_t, int32_t)
{
    // The record goes back to the pipeline module's free list, so that module must still be open
    // here.
    if (im3DPipeline())
        twIm3DPipelineRelease(im3DPipeline());
    im3DPipeline() = nullptr;
    --twIm3DModuleCount;
    return instance;
}

int32_t _twIm3DPluginAttach()
{
    return TwEngineRegisterPlugin(int32_t(sizeof(TwRenderPipeline*)), 0x40A, _twIm3DOpen, _twIm3DClose);
}

TwIm3DVertex* TwIm3DTransform(TwIm3DVertex* vertices, int32_t count, const TwMatrix* matrix, uint32_t flags)
{
    if (!twIm3DPipelinePush(im3DPipeline()))
        return nullptr;
    TwIm3DInput input = {vertices, count, flags, matrix, 0};
    // The run returns its input even when the instance stage took nothing, so only `instanced`
    // tells success. The block is popped here because a caller that gets null has none to end.
    if (!twIm3DPipelineRun(&input) || !input.instanced) {
        twIm3DPipelinePop();
        return nullptr;
    }
    return vertices;
}

int32_t TwIm3DRenderPrimitive(int32_t type)
{
    setShading();
    return device().im3DRenderPrimitive ? device().im3DRenderPrimitive(type) : 0;
}

int32_t TwIm3DRenderLine(int32_t i0, int32_t i1)
{
    setShading();
    return device().im3DRenderLine ? device().im3DRenderLine(i0, i1) : 0;
}

int32_t TwIm3DRenderIndexedPrimitive(int32_t type, uint16_t* indices, int32_t count)
{
    setShading();
    return device().im3DRenderIndexedPrimitive ? device().im3DRenderIndexedPrimitive(type, indices, count) : 0;
}

int32_t TwIm3DEnd() { return twIm3DPipelinePop() ? 1 : 0; }
