// The world extension table: how the clump and world modules fill the stages
// of their atomic and sector pipelines.
#include "tessel/core/twengine.h"
#include "tessel/im/twd3dlight.h"
#include "tessel/im/twim3d.h"

TwD3DInstanceFormat twD3DAtomicFormats[2];
TwD3DInstanceFormat twD3DSectorFormats[2];

namespace {
// Filled by position, so the entries must stay in the order in which TpWorldExtFuncs declares
// them.
const TpWorldExtFuncs kWorldExt = {tpWorldExtAttachNothing, tpWorldPipelineInit, tpAtomicPipelineInit,
                                   tpWorldExtLightSelectCallback};

void resetFormats(TwD3DInstanceFormat* formats)
{
    formats[0] = {0, 28};
    formats[1] = {2, 36};
}

// Atomics and sectors share the other four fields and differ only in the instance function passed
// in. lightData carries a function's address as a plain pointer, so whoever calls it has to cast
// it back to the right type.
void fillLitStages(TwRenderPipeline* p, TwPipelineInstanceFunc instance)
{
    p->instance  = instance;
    p->prelight  = twD3DPrelight;
    p->lightData = reinterpret_cast<void*>(&twD3DApplyLight);
    p->colours   = twD3DLightColors;
    p->render    = twD3DRenderMeshes;
}
}  // namespace

const TpWorldExtFuncs* tpWorldExtGetFuncs() { return &kWorldExt; }

int32_t tpWorldExtAttachNothing() { return 1; }

int32_t tpWorldExtPluginAttach() { return tpWorldExtGetFuncs()->attach(); }
int32_t tpWorldExtCallSlot1(TwRenderPipeline* pipeline) { return tpWorldExtGetFuncs()->atomicInit(pipeline); }
int32_t tpWorldExtCallSlot2(TwRenderPipeline* pipeline) { return tpWorldExtGetFuncs()->sectorInit(pipeline); }
void*   tpWorldExtLightInit(void* light) { return tpWorldExtGetFuncs()->lightSelect(light); }

// Despite its name this sets up the atomic stages and the atomic formats. A null pipeline returns
// 0 before the formats are touched.
int32_t tpWorldPipelineInit(TwRenderPipeline* pipeline)
{
    if (!pipeline)
        return 0;
    fillLitStages(pipeline, twD3DAtomicInstance);
    resetFormats(twD3DAtomicFormats);
    return 1;
}

// The counterpart for sectors, again against its name.
int32_t tpAtomicPipelineInit(TwRenderPipeline* pipeline)
{
    if (!pipeline)
        return 0;
    fillLitStages(pipeline, twD3DSectorInstance);
    resetFormats(twD3DSectorFormats);
    return 1;
}
