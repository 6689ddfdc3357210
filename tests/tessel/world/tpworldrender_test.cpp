/*
 * Checks what a world draws and lights, and in which order, by recording calls instead of looking
 * at pixels. The fixture starts the engine on a fake device, and callbacks put into the world and
 * its atomics append what they are given to gDrawn. A drawing test adds a camera, begins its
 * update, renders, ends the update and removes the camera, then compares gDrawn with the expected
 * order. The lighting test skips the camera: it sets the current world by hand, calls the lighting
 * function directly and reads gApplied, which it clears itself because SetUp does not.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/recordingstandards.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/im/twim3d.h"
#include "tessel/im/twpipeline.h"
#include "tessel/raster/twraster.h"
#include "tessel/world/tpworldobj.h"

namespace {

TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Fills in the raster's type from the low three bits of the request, so a request of 0x504 gives
// type 4.
int32_t createRaster(const StandardCall& c)
{
    static_cast<TwRaster*>(c.in)->type = uint8_t(c.n & 7);
    return -1;
}

// What the recording callbacks saw, sectors and atomics in one order.
std::vector<const void*> gDrawn;
const TpWorldSector*     gHidden;

// The sector is recorded before the hidden check, so a hidden one still appears in gDrawn while
// its atomics should not.
TpWorldSector* recordSector(TpWorldSector* s)
{
    gDrawn.push_back(s);
    return s == gHidden ? nullptr : s;  // as a visibility filter hides a sector
}

TpAtomic* recordAtomic(TpAtomic* a)
{
    gDrawn.push_back(a);
    return a;
}

class TpWorldRenderTest : public ::testing::Test {
protected:
    // The raster hook is in place before the engine starts, so rasters created during the start
    // get a type too.
    void SetUp() override
    {
        std_.hook[kTwStdRasterCreate] = createRaster;
        recordingStandardsInstall(dev, &std_);
        ASSERT_TRUE(worldEngineStart(dev));
        takeError();
        gDrawn.clear();
        gHidden = nullptr;
    }

    FakeDevice         dev;
    RecordingStandards std_;
};

// Replaces the render callback of the clump's first atomic, so drawing it leaves a record in
// gDrawn and renders nothing.
TpClump* recordedClumpAt(const TwV3d& centre, float radius, uint8_t flags = kTpAtomicCollisionTest | kTpAtomicRender)
{
    TpClump* c                           = worldClumpAt(centre, radius, flags);
    worldFirstAtomic(c)->renderCallBack = recordAtomic;
    return c;
}

// Sectors split at 10, 20 and 30 on x, seen front to back from x = 25.
TEST_F(TpWorldRenderTest, EachVisibleSectorIsDrawnAndEachAtomicOncePerUpdate)
{
    TpWorld* w = worldOfSlabs({10, 20, 30}, 40);
    ASSERT_NE(w, nullptr);
    TpWorldSetKind(w, 0);
    TpWorldSetRenderCallBack(w, recordSector);
    const std::vector<TpWorldSector*> s = worldSectors(w);
    gHidden                             = s[3];

    // The sphere runs from x = 9 to 21, across the splits at 10 and 20.
    TpClump* wide    = recordedClumpAt({15, 20, 20}, 6);  // in sectors 0, 1 and 2
    TpClump* hidden  = recordedClumpAt({35, 20, 20}, 1);  // only in the hidden sector
    TpClump* quiet   = recordedClumpAt({15, 20, 20}, 1, kTpAtomicCollisionTest);  // not to be drawn
    // It stands 4 to the side of the eye at a depth of 6, a ratio of 0.67. The wide and hidden
    // clumps are 10 to the side at a depth of 25, a ratio of 0.4, and stay in view.
    TpClump* outside = recordedClumpAt({21, 20, 1}, 0.5f, kTpAtomicRender);  // in sector 2, off the view
    for (TpClump* c : {wide, hidden, quiet, outside}) TpWorldAddClump(w, c);
    TwCamera* cam = worldCameraAt({25, 20, -5}, 0.5f, 100);
    ASSERT_NE(cam, nullptr);

    // The second pass shows that the frame marks left on atomics by the first do not keep them
    // from being drawn again.
    for (int update = 0; update < 2; ++update) {
        gDrawn.clear();
        TpWorldAddCamera(w, cam);
        ASSERT_EQ(TwCameraBeginUpdate(cam), cam);
        EXPECT_EQ(TpWorldRender(w), w);
        TwCameraEndUpdate(cam);
        TpWorldRemoveCamera(w, cam);
        // The eye at x = 25 is in sector 2, which comes first. The wide atomic follows it at once
        // and is not repeated under sectors 1 and 0. Sector 3 is listed although hidden, without
        // its atomic.
        const std::vector<const void*> want = {s[2], worldFirstAtomic(wide), s[3], s[1], s[0]};
        EXPECT_EQ(gDrawn, want) << "update " << update;
        const uint16_t frame = TwEngineInstance->renderFrame;
        EXPECT_EQ(worldFirstAtomic(wide)->renderFrame, frame);
        // An atomic gets the frame number once it has been considered, even if it turns out to be
        // off the view. Those in a hidden sector or without the render flag are never reached, so
        // they keep an older number.
        EXPECT_EQ(worldFirstAtomic(outside)->renderFrame, frame);  // tested, not drawn
        EXPECT_NE(worldFirstAtomic(hidden)->renderFrame, frame);
        EXPECT_NE(worldFirstAtomic(quiet)->renderFrame, frame);
    }

    // outside a camera update there is nothing to draw for
    gDrawn.clear();
    // Rendering outside an update still returns the world, so it does not count as a failure. A
    // null world does, and leaves an error code.
    EXPECT_EQ(TpWorldRender(w), w);
    EXPECT_TRUE(gDrawn.empty());
    EXPECT_EQ(TpWorldRender(nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);

    for (TpClump* c : {wide, hidden, quiet, outside}) {
        TpWorldRemoveClump(w, c);
        TpClumpDestroy(c);
    }
    TwCameraDestroy(cam);
    vslTpWorldDestroy(w);
}

// One sector: its collision ties are drawn before its others, each list from
// its first tie, and a walker's place marker among them is passed over.
TEST_F(TpWorldRenderTest, ASectorDrawsItsCollisionTiesFirstInListOrder)
{
    TpWorld* w = worldOfSlabs({}, 40);
    ASSERT_NE(w, nullptr);
    TpWorldSetRenderCallBack(w, recordSector);
    TpClump* plain[2];
    TpClump* solid[2];
    for (int i = 0; i < 2; ++i) {
        plain[i] = recordedClumpAt({20, 20, 20}, 1, kTpAtomicRender);
        solid[i] = recordedClumpAt({20, 20, 20}, 1);
    }
    // Plain and solid clumps are added in turn, so the order of adding cannot by itself put the
    // solid ones first.
    for (TpClump* c : {plain[0], solid[0], plain[1], solid[1]}) TpWorldAddClump(w, c);
    twFrameSyncDirtyList();  // the ties are made
    TpWorldSector* s      = worldSectors(w)[0];
    // A tie with a null atomic plays the walker's marker. It lives on the stack, so it has to be
    // unlinked before the test returns or the sector's list would point at dead memory.
    TpTie          marker = {{}, nullptr, {}, s};
    twLinkListAdd(&s->collAtomicsInWorldSector, &marker.lWorldSector);
    std::vector<const void*> want = {s};
    for (TwLinkList* list : {&s->collAtomicsInWorldSector, &s->noCollAtomicsInWorldSector})
        for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list); l = l->next)
            if (TpAtomic* a = TW_LLLINK_DATA(l, TpTie, lWorldSector)->atomic) want.push_back(a);
    // One sector and four atomics; the marker adds nothing because its atomic is null.
    ASSERT_EQ(want.size(), 5u);

    TwCamera* cam = worldCameraAt({20, 20, -5}, 0.5f, 100);
    ASSERT_NE(cam, nullptr);
    TpWorldAddCamera(w, cam);
    ASSERT_EQ(TwCameraBeginUpdate(cam), cam);
    EXPECT_EQ(TpWorldRender(w), w);
    TwCameraEndUpdate(cam);
    TpWorldRemoveCamera(w, cam);
    EXPECT_EQ(gDrawn, want);
    // The expected order was read from the lists themselves, so this checks separately that the
    // first two atomics are the solid ones, in either order.
    for (int i = 1; i < 3; ++i) EXPECT_TRUE(want[i] == worldFirstAtomic(solid[0]) || want[i] == worldFirstAtomic(solid[1]));

    twLLLinkRemove(&marker.lWorldSector);
    for (TpClump* c : {plain[0], solid[0], plain[1], solid[1]}) {
        TpWorldRemoveClump(w, c);
        TpClumpDestroy(c);
    }
    TwCameraDestroy(cam);
    vslTpWorldDestroy(w);
}

// The default callback runs the world-sector pipeline on a level of its own.
TEST_F(TpWorldRenderTest, TheDefaultCallbackPushesRunsAndPops)
{
    TpWorld* w = worldOfSlabs({}, 40);
    ASSERT_NE(w, nullptr);
    TpWorldSector*    s = worldSectors(w)[0];
    TwRenderPipeline* p = tpWorldGlobals()->pipeline;
    ASSERT_EQ(twIm3DPipelineTop(), nullptr);
    // The stack holds ten levels, so nine pushes leave one free. If the callback kept its level,
    // the second call in the next loop would fail.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(twIm3DPipelinePush(p), p) << i;
    // one level left: each call takes it and gives it back
    for (int i = 0; i < 2; ++i) EXPECT_EQ(tpWorldDefaultRender(s), s) << i;
    ASSERT_EQ(twIm3DPipelinePush(p), p);
    EXPECT_EQ(tpWorldDefaultRender(s), nullptr);  // no level left
    // Ten pops giving back the same pipeline show that the refused call neither left a level
    // behind nor took one away.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(twIm3DPipelinePop(), p) << i;
    EXPECT_EQ(twIm3DPipelineTop(), nullptr);
    vslTpWorldDestroy(w);
}

TpLight* countLight(TpLight* l, void* data)
{
    ++*static_cast<int*>(data);
    return l;
}

// Counts before it stops, so a walk that obeys the null return ends with a count of 1.
TpLight* stopAtFirst(TpLight*, void* data)
{
    ++*static_cast<int*>(data);
    return nullptr;
}

// The arguments of one apply call. The pointers are kept as they came, so entries are good only
// while the lights, record and world exist.
struct Applied {
    void*                      record;
    TpLight*                   light;
    const TwMatrix*            inverse;
    float                      scale;
    const TpSurfaceProperties* surface;
};
std::vector<Applied> gApplied;

// Travels through a void pointer to tpWorldLightObject, so the compiler cannot check that this
// signature matches the one it is called with.
void recordApply(void* record, TpLight* light, const TwMatrix* inverse, float scale, const TpSurfaceProperties* s)
{
    gApplied.push_back({record, light, inverse, scale, s});
}

TEST_F(TpWorldRenderTest, SectorsAreLitByTheGlobalLightsThenTheirOwn)
{
    TpWorld* w = worldOfSlabs({10}, 20);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(tpWorldGlobals()->pipeline->lighting, tpWorldLightObject);
    const TpSurfaceProperties surface = {0.25f, 0.5f, 0.75f};
    TpWorldSetSurfaceProperties(w, &surface);
    TpLight* sun     = TpLightCreate(kTpLightDirectional);
    TpLight* sky     = TpLightCreate(kTpLightAmbient);
    TpLight* lamp    = TpLightCreate(kTpLightPoint);
    TpLight* lampOff = TpLightCreate(kTpLightPoint);
    TpLightSetFlags(sky, kTpLightAtomics);  // lights atomics only
    TpLightSetFlags(lampOff, kTpLightAtomics);
    // Centred at x = 5 with radius 2, these lamps reach from 3 to 7 and so touch sector 0 alone,
    // which ends at the split at 10.
    for (TpLight* l : {lamp, lampOff}) {
        TpLightSetFrame(l, worldFrameAt({5, 10, 10}));
        TpLightSetRadius(l, 2);
    }
    TpLight* moon    = TpLightCreate(kTpLightDirectional);
    TpLight* lamp2   = TpLightCreate(kTpLightPoint);
    TpLightSetFrame(lamp2, worldFrameAt({5, 10, 10}));
    TpLightSetRadius(lamp2, 2);
    TpLightSetFlags(lamp2, kTpLightAtomics);
    for (TpLight* l : {sky, sun, moon, lampOff, lamp, lamp2}) TpWorldAddLight(w, l);
    twFrameSyncDirtyList();
    const std::vector<TpWorldSector*> s = worldSectors(w);
    // a walker's place marker among the ties is passed over
    TpLightTie marker = {{}, nullptr, {}, s[0]};
    twLinkListAdd(&s[0]->lightsInWorldSector, &marker.lWorldSector);

    TwD3DInstance record = {};
    // The owner in the header tells the lighting function which sector the record belongs to.
    record.header.owner  = s[0];
    tpWorldLightObject(&record, reinterpret_cast<void*>(&recordApply));
    EXPECT_TRUE(gApplied.empty()) << "no current world";

    TwEngineInstance->curWorld = w;
    tpWorldLightObject(&record, reinterpret_cast<void*>(&recordApply));
    ASSERT_EQ(gApplied.size(), 3u);
    // The moon was added after the sun and comes first, so global lights run from newest to
    // oldest. The sky, lampOff and lamp2 are left out because they light atomics only.
    EXPECT_EQ(gApplied[0].light, moon);
    EXPECT_EQ(gApplied[1].light, sun);
    EXPECT_EQ(gApplied[2].light, lamp);
    for (const Applied& a : gApplied) {
        EXPECT_EQ(a.record, &record);
        EXPECT_EQ(a.inverse, nullptr);
        EXPECT_EQ(a.scale, 1.0f);
        EXPECT_EQ(a.surface, TpWorldGetSurfaceProperties(w));
    }
    gApplied.clear();
    record.header.owner = s[1];
    tpWorldLightObject(&record, reinterpret_cast<void*>(&recordApply));
    // No lamp reaches sector 1, which leaves the two global lights.
    ASSERT_EQ(gApplied.size(), 2u);
    EXPECT_EQ(gApplied[1].light, sun);

    // the walks go on while the callback returns its light, and stop when it returns null
    struct Walk {
        bool all;
        int  global, local;
    };
    // The walks do not filter by flags: the global one meets sky, sun and moon, the local one
    // lampOff, lamp and lamp2. Stopping early does not change what either walk returns.
    for (const Walk k : {Walk{true, 3, 3}, Walk{false, 1, 1}}) {
        int global = 0, local = 0;
        EXPECT_EQ(TpWorldForAllDirectionalLights(k.all ? countLight : stopAtFirst, &global), 1);
        EXPECT_EQ(TpWorldSectorForAllLights(s[0], k.all ? countLight : stopAtFirst, &local), s[0]);
        EXPECT_EQ(global, k.global) << k.all;
        EXPECT_EQ(local, k.local) << k.all;
    }
    // Cleared before the world is destroyed, so the engine is not left pointing at a world that is
    // gone.
    TwEngineInstance->curWorld = nullptr;

    twLLLinkRemove(&marker.lWorldSector);
    for (TpLight* l : {sky, sun, moon, lampOff, lamp, lamp2}) TpWorldRemoveLight(w, l);
    vslTpWorldDestroy(w);
}

}  // namespace
