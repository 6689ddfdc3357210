/*
 * Hands out render pipeline records from a free list, keeps a stack of the pipelines in use and
 * runs the stages of the topmost one. The list pointer, hooks and stack live in the engine
 * instance at twIm3DOffset, which _twRenderPipelineOpen sets. Push and pop each ask a hook for
 * consent; the default hooks refuse, so twIm3DSetEntries has to install others before a push can
 * succeed.
 */
#include "tessel/im/twpipeline.h"

#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"

int32_t twIm3DOffset;
int32_t twRenderPipelineModuleCount;

namespace {
TwPipelineGlobals& globals() { return *TW_ENGINE_GLOBAL(TwPipelineGlobals, twIm3DOffset); }
}  // namespace

// Null ends twIm3DPipelineRun before the other stages, so a new pipeline does nothing until its
// instance stage is replaced.
void*   twPipelineDefaultInstance(void*) { return nullptr; }
void    twPipelineDefaultStage(void*) {}
void    twPipelineDefaultStageData(void*) {}
void    twPipelineDefaultStage4(void*, void*) {}
int32_t twIm3DDefaultBegin(TwRenderPipeline*) { return 0; }
int32_t twIm3DDefaultEnd() { return 0; }

void* _twRenderPipelineOpen(void* instance, int32_t offset, int32_t)
{
    twIm3DOffset        = offset;
    TwPipelineGlobals& g = globals();
    g.freeList           = TwFreeListCreate(int32_t(sizeof(TwRenderPipeline)), 5, 4);
    if (!g.freeList)
        return nullptr;
    g.pushHook = twIm3DDefaultBegin;
    g.popHook  = twIm3DDefaultEnd;
    g.depth    = 0;
    ++twRenderPipelineModuleCount;
    return instance;
}

void* _twRenderPipelineClose(void* instance, int32_t, int32_t)
{
    TwPipelineGlobals& g = globals();
    if (g.freeList)
        TwFreeListDestroy(g.freeList);
    g.freeList = nullptr;
    --twRenderPipelineModuleCount;
    return instance;
}

int32_t _twPipelinePluginAttach()
{
    return TwEngineRegisterPlugin(int32_t(sizeof(TwPipelineGlobals)), 0x409, _twRenderPipelineOpen,
                                  _twRenderPipelineClose);
}

TwRenderPipeline* _tpWorldPipelineOpen()
{
    TwRenderPipeline* p = static_cast<TwRenderPipeline*>(TwFreeListAlloc(globals().freeList));
    if (!p)
        return nullptr;
    p->instance  = twPipelineDefaultInstance;
    p->transform = twPipelineDefaultStage;
    p->prelight  = twPipelineDefaultStage;
    p->lightData = reinterpret_cast<void*>(&twPipelineDefaultStageData);
    p->lighting  = twPipelineDefaultStage4;
    p->colours   = twPipelineDefaultStage;
    p->render    = twPipelineDefaultStage;
    // the device the engine was opened on, also when it did not copy itself at register
    if (!_twDeviceSystemRequest(_twDeviceGetHandle(), kTwDevPipelineSetup, nullptr, p, 0)) {
        // The caller sees only null and could not release the record, so it goes back here.
        TwFreeListFree(globals().freeList, p);
        return nullptr;
    }
    return p;
}

int32_t twIm3DPipelineRelease(TwRenderPipeline* pipeline)
{
    TwFreeListFree(globals().freeList, pipeline);
    return 1;
}

void twIm3DSetEntries(TwPipelinePushHook push, TwPipelinePopHook pop)
{
    globals().pushHook = push;
    globals().popHook  = pop;
}

TwRenderPipeline* twIm3DPipelinePush(TwRenderPipeline* pipeline)
{
    TwPipelineGlobals& g = globals();
    if (g.depth >= kTwPipelineStackDepth)
        return nullptr;
    // The entry goes on before the hook runs, so the hook already finds this pipeline on top. At
    // depth 9 it lands in stack[9], the last slot; at depth 10 the push is refused.
    g.stack[g.depth++] = pipeline;
    if (g.pushHook(pipeline))
        return pipeline;
    --g.depth;  // a refused push leaves nothing behind
    return nullptr;
}

TwRenderPipeline* twIm3DPipelinePop()
{
    TwPipelineGlobals& g = globals();
    // The hook runs while its pipeline is still on top. If it returns 0 the depth stays as it was
    // and the pipeline remains in use.
    if (g.depth <= 0 || !g.popHook())
        return nullptr;
    return g.stack[--g.depth];
}

TwRenderPipeline* twIm3DPipelineTop()
{
    const TwPipelineGlobals& g = globals();
    return g.depth > 0 ? g.stack[g.depth - 1] : nullptr;
}

void* twIm3DPipelineRun(void* input)
{
    if (!input) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    TwRenderPipeline* p = twIm3DPipelineTop();
    if (!p)
        return input;
    // The instance stage turns the input into the record that the later stages share, in this
    // order. On null they are skipped, yet the caller still gets its input back, so the return
    // value does not show whether anything ran.
    if (void* r = p->instance(input)) {
        p->transform(r);
        p->prelight(r);
        p->lighting(r, p->lightData);
        p->colours(r);
        p->render(r);
    }
    return input;
}
