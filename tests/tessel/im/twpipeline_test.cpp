/*
 * Pushes pipelines whose stages log a digit each and checks the run order, the depth of the stack
 * and the hooks that may refuse a push or pop. The same fixture then starts an engine on a fake
 * device and reads which functions fill a new pipeline, the engine's device slots and the
 * immediate mode pipeline. The stages and the tests share the file's globals: a test sets the
 * record or the hook answers first, then drives the stack and reads the trace back. The last test
 * counts allocations to find out how many records a block holds.
 */
#include "tessel/im/twpipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocwatch.h"
#include "support/fakedevice.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/im/twd3d.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/im/twd3dlight.h"
#include "tessel/im/twim3d.h"

namespace {
std::string gTrace;
void*       gRecord;
int         gRecordValue;

// The int behind the input decides the outcome: non-zero hands on the address of gRecordValue as
// the record, zero gives null and the later stages must not run.
void* stage0(void* input)
{
    gTrace += "0";
    return *static_cast<int*>(input) ? &gRecordValue : nullptr;
}
// Expects the record that stage0 returned, so a test has to point gRecord at gRecordValue before
// it runs a pipeline.
void stage(void* r, char c)
{
    gTrace += c;
    EXPECT_EQ(r, gRecord);
}
void stage1(void* r) { stage(r, '1'); }
void stage2(void* r) { stage(r, '2'); }
void stage5(void* r) { stage(r, '5'); }
void stage6(void* r) { stage(r, '6'); }
// The second argument must be the pipeline's own data pointer, which the run test sets to the
// address of gTrace.
void stage4(void* r, void* data)
{
    stage(r, '4');
    EXPECT_EQ(data, &gTrace);
}

// What the two hooks return; a zero makes the push or pop that asked them fail.
int32_t gPushAnswer = 1, gPopAnswer = 1;
int32_t push(TwRenderPipeline*) { return gPushAnswer; }
int32_t pop() { return gPopAnswer; }

TwError lastError()
{
    TwError e;
    return *TwErrorGet(&e);
}

class Pipeline : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a started
    // engine.
    void SetUp() override { ASSERT_TRUE(fakeEngineStart(dev)); }
    FakeDevice dev;
};
}  // namespace

TEST_F(Pipeline, RunsTheSevenStagesInOrderUnlessTheInstanceGivesNothing)
{
    // The fourth member is data for stage4 and not a function, which is why the trace reads 012456
    // with no 3.
    TwRenderPipeline p = {stage0, stage1, stage2, &gTrace, stage4, stage5, stage6};
    gRecord            = &gRecordValue;
    twIm3DSetEntries(push, pop);
    ASSERT_EQ(twIm3DPipelinePush(&p), &p);
    int yes = 1, no = 0;
    EXPECT_EQ(twIm3DPipelineRun(&yes), &yes);
    EXPECT_EQ(gTrace, "012456");
    gTrace.clear();
    // The run returns its input even when the first stage gives no record; just the trace shows
    // that it stopped early.
    EXPECT_EQ(twIm3DPipelineRun(&no), &no);
    EXPECT_EQ(gTrace, "0");
    // Read once beforehand so that an error left by earlier calls is not taken for the one from
    // the null input.
    lastError();
    EXPECT_EQ(twIm3DPipelineRun(nullptr), nullptr);
    EXPECT_EQ(lastError().errorCode, int32_t(0x80000001u));
    EXPECT_EQ(twIm3DPipelinePop(), &p);
}

TEST_F(Pipeline, StackOfTenWithHooksThatMayRefuse)
{
    // One more than the stack holds, so p[10] is the push that must fail.
    TwRenderPipeline p[11] = {};
    // the module's own hooks refuse until the device installs its levels
    twIm3DSetEntries(twIm3DDefaultBegin, twIm3DDefaultEnd);
    EXPECT_EQ(twIm3DPipelinePush(&p[0]), nullptr);
    EXPECT_EQ(twIm3DPipelineTop(), nullptr);

    twIm3DSetEntries(push, pop);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(twIm3DPipelinePush(&p[i]), &p[i]);
    // The hook would still answer 1 here, so this refusal comes from the full stack, and the top
    // stays at p[9].
    EXPECT_EQ(twIm3DPipelinePush(&p[10]), nullptr);
    EXPECT_EQ(twIm3DPipelineTop(), &p[9]);
    // A refused pop must leave the entry where it is; the loop below then still finds all ten,
    // last pushed first.
    gPopAnswer = 0;
    EXPECT_EQ(twIm3DPipelinePop(), nullptr);
    EXPECT_EQ(twIm3DPipelineTop(), &p[9]);
    gPopAnswer = 1;
    for (int i = 9; i >= 0; i--)
        EXPECT_EQ(twIm3DPipelinePop(), &p[i]);
    EXPECT_EQ(twIm3DPipelinePop(), nullptr);
    gPushAnswer = 0;
    EXPECT_EQ(twIm3DPipelinePush(&p[0]), nullptr);
    EXPECT_EQ(twIm3DPipelineTop(), nullptr);
}

TEST_F(Pipeline, NewPipelinesAndTheirFillingThroughTheExtensionTables)
{
    // the fake device leaves the transform stage as it was
    TwRenderPipeline* p = _tpWorldPipelineOpen();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->instance, twPipelineDefaultInstance);
    EXPECT_EQ(p->transform, twPipelineDefaultStage);
    EXPECT_EQ(p->lightData, reinterpret_cast<void*>(&twPipelineDefaultStageData));
    EXPECT_EQ(p->lighting, twPipelineDefaultStage4);
    EXPECT_EQ(p->render, twPipelineDefaultStage);

    EXPECT_EQ(tpWorldExtPluginAttach(), 1);
    EXPECT_EQ(tpWorldExtCallSlot1(nullptr), 0);
    EXPECT_EQ(tpWorldExtCallSlot1(p), 1);
    EXPECT_EQ(p->instance, twD3DAtomicInstance);
    EXPECT_EQ(p->prelight, twD3DPrelight);
    EXPECT_EQ(p->lightData, reinterpret_cast<void*>(&twD3DApplyLight));
    EXPECT_EQ(p->lighting, twPipelineDefaultStage4);  // the clump module's to set
    EXPECT_EQ(p->colours, twD3DLightColors);
    EXPECT_EQ(p->render, twD3DRenderMeshes);
    // The textured entry is 36 - 28 = 8 bytes longer per vertex, the size of two floats.
    EXPECT_EQ(twD3DAtomicFormats[0].uvFlag, 0);
    EXPECT_EQ(twD3DAtomicFormats[0].stride, 28);
    EXPECT_EQ(twD3DAtomicFormats[1].uvFlag, 2);
    EXPECT_EQ(twD3DAtomicFormats[1].stride, 36);
    EXPECT_EQ(tpWorldExtCallSlot2(p), 1);
    EXPECT_EQ(p->instance, twD3DSectorInstance);
    EXPECT_EQ(twD3DSectorFormats[1].stride, 36);
    EXPECT_EQ(twIm3DPipelineRelease(p), 1);

    // a device that refuses to set a pipeline up gives none
    dev.refuse = 1u << kTwDevPipelineSetup;
    EXPECT_EQ(_tpWorldPipelineOpen(), nullptr);
}

TEST_F(Pipeline, TheIm3DPipelineAndTheDeviceSlots)
{
    // The engine global is a slot reached by offset, and the dereference takes the pipeline
    // pointer out of it.
    const TwRenderPipeline* p = *TW_ENGINE_GLOBAL(TwRenderPipeline*, twIm3DPipelineOffset);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->instance, twD3DIm3DInstance);
    EXPECT_EQ(p->prelight, twD3DIm3DNothing);
    EXPECT_EQ(p->colours, twD3DIm3DColors);
    EXPECT_EQ(p->render, twD3DIm3DNothing6);
    EXPECT_EQ(TwEngineInstance->device.im3DRenderPrimitive, twD3DIm3DRenderPrimitive);
    EXPECT_EQ(TwEngineInstance->device.im3DRenderIndexedPrimitive, twD3DIm3DRenderIndexedPrimitive);
    EXPECT_EQ(twCoreExtGetFuncs()->cameraBegin, twD3DIm3DCameraBegin);
    EXPECT_EQ(twIm3DModuleCount, 1);
    EXPECT_EQ(twRenderPipelineModuleCount, 1);
    // outside a camera update nothing can be transformed
    TwIm3DVertex v = {};
    // The failed transform must not leave its pipeline on the stack, and with nothing transformed
    // the render call below returns 0.
    EXPECT_EQ(TwIm3DTransform(&v, 1, nullptr, 0), nullptr);
    EXPECT_EQ(twIm3DPipelineTop(), nullptr);
    EXPECT_EQ(TwIm3DRenderPrimitive(3), 0);
}

TEST_F(Pipeline, RecordsComeFiveToABlock)
{
    // whatever the modules took already, new blocks are made every fifth record
    std::vector<TwRenderPipeline*> taken;
    std::vector<int>               fresh;  // the opens that allocated
    {
        AllocWatch watch;
        // Sixteen opens are enough for three fresh blocks wherever the first falls: at the latest
        // it comes at open 4, then 9 and 14.
        for (int i = 0; i < 16; i++) {
            const size_t before = AllocWatch::calls;
            taken.push_back(_tpWorldPipelineOpen());
            ASSERT_NE(taken.back(), nullptr) << i;
            if (AllocWatch::calls != before)
                fresh.push_back(i);
        }
    }
    ASSERT_GE(fresh.size(), 3u);
    for (size_t k = 1; k < fresh.size(); k++)
        EXPECT_EQ(fresh[k] - fresh[k - 1], 5) << k;
    for (TwRenderPipeline* p : taken)
        twIm3DPipelineRelease(p);
}
