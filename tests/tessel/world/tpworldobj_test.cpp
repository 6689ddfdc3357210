/*
 * Checks what ties objects to a world: clumps and lights are linked to the sectors they reach, and
 * cameras collect the sectors in their view. Adding an object records its world and marks it for
 * update, twFrameSyncDirtyList then makes the ties, and removing or destroying the object takes
 * them away at once. A tie sits in two lists, the object's and the sector's, so the helpers read
 * one side as sector indices and the tests count the other. Camera tests run between begin and end
 * of an update, while the engine's current world is set.
 */
#include "tessel/world/tpworldobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/allocwatch.h"
#include "support/chunkwriter.h"
#include "support/recordingstandards.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/raster/twraster.h"

namespace {

// Besides reading an error, tests call this to drop one left by earlier steps before checking the
// next.
TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Stands in for the device when a raster is created: it takes the type from the low three bits of
// the call's number, so the cameras made by these tests have typed rasters.
int32_t createRaster(const StandardCall& c)
{
    TwRaster* r = static_cast<TwRaster*>(c.in);
    r->type     = uint8_t(c.n & 7);
    return -1;
}

// Indices, among the world's sectors, of those an atomic is tied to.
std::vector<int> tiedSectors(TpWorld* w, TpAtomic* a)
{
    // Walks the atomic's own list. The links are embedded in the tie, so TW_LLLINK_DATA needs the
    // name of the link member, lAtomic here, to get from link to tie; lWorldSector would belong to
    // the sector's list.
    const std::vector<TpWorldSector*> all = worldSectors(w);
    std::vector<int>                  out;
    TwLinkList*                       ties = &a->llWorldSectorsInAtomic;
    for (TwLLLink* l = twLinkListFirst(ties); l != twLinkListTerminator(ties); l = l->next) {
        TpTie* t = TW_LLLINK_DATA(l, TpTie, lAtomic);
        EXPECT_EQ(t->atomic, a);
        // A sector that is not in this world would come out as all.size(), one past the last
        // index, and fail the comparison.
        out.push_back(int(std::find(all.begin(), all.end(), t->worldSector) - all.begin()));
    }
    // Sorted so that expectations depend on which sectors are tied and not on the order of tying.
    std::sort(out.begin(), out.end());
    return out;
}

// The same reading for a light, whose ties are of another type and hang on lLight.
std::vector<int> lightSectors(TpWorld* w, TpLight* l)
{
    const std::vector<TpWorldSector*> all = worldSectors(w);
    std::vector<int>                  out;
    for (TwLLLink* k = twLinkListFirst(&l->lightTies); k != twLinkListTerminator(&l->lightTies); k = k->next) {
        TpLightTie* t = TW_LLLINK_DATA(k, TpLightTie, lLight);
        EXPECT_EQ(t->light, l);
        out.push_back(int(std::find(all.begin(), all.end(), t->worldSector) - all.begin()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The lists end at a terminator and not at null, so the loop compares with that.
int listLength(TwLinkList* list)
{
    int n = 0;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list); l = l->next) ++n;
    return n;
}

// The frame made here outlives the light. A test that cleans up fully has to fetch it before
// destroying the light and then destroy it separately.
TpLight* localLightAt(TwV3d pos, float radius)
{
    TpLight* l = TpLightCreate(kTpLightPoint);
    TpLightSetFrame(l, worldFrameAt(pos));
    TpLightSetRadius(l, radius);
    return l;
}

class TpWorldObjTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook and the recorder are in place before the engine starts on dev, so the engine
        // comes up on the recorded device.
        std_.hook[kTwStdRasterCreate] = createRaster;
        recordingStandardsInstall(dev, &std_);
        ASSERT_TRUE(worldEngineStart(dev));
        takeError();
    }
    // One test swaps this allocator for limitedAlloc, so the real one is put back here whatever
    // way a test ends.
    void TearDown() override { TwEngineInstance->freeListAlloc = _twFreeListAllocReal; }

    // Cameras stand at y 20, the middle of a world that runs to 40, and at z -5, just outside it.
    TwCamera* cameraAt(float x, float window, float farClip) { return worldCameraAt({x, 20, -5}, window, farClip); }

    std::vector<int> frustumOf(TpWorld* w, TwCamera* c)
    {
        const std::vector<TpWorldSector*> all = worldSectors(w);
        const TpWorldCameraData*          d   = tpWorldCameraData(c);
        std::vector<int>                  out;
        // position is the number of entries in use; space can be larger, and entries from position
        // on say nothing.
        for (int32_t i = 0; i < d->position; ++i)
            out.push_back(int(std::find(all.begin(), all.end(), d->frustumSectors[i]) - all.begin()));
        return out;
    }

    FakeDevice         dev;
    RecordingStandards std_;
};

TEST_F(TpWorldObjTest, ExtensionsAreInstalledOnEveryObject)
{
    EXPECT_EQ(TwEngineInstance->renderFrame, 1);
    // Set before the atomic is created, because the atomic takes its stamp, 7 - 1 = 6, at
    // creation.
    TwEngineInstance->queryStamp = 7;
    TpClump*  c = worldClumpAt({5, 5, 5}, 1);
    TpAtomic* a = worldFirstAtomic(c);
    EXPECT_EQ(a->object.sync, WorldAtomicSync);
    // The world's sync replaces the object's own and keeps the replaced one in oldSync; the light
    // and the camera below are hooked the same way.
    EXPECT_EQ(tpWorldAtomicData(a)->oldSync, tpAtomicSyncCallback);
    EXPECT_EQ(a->renderFrame, 0);  // one behind the engine: drawn at the next chance
    EXPECT_EQ(a->queryStamp, 6);
    EXPECT_EQ(TpClumpGetWorld(c), nullptr);

    TpLight* l = TpLightCreate(kTpLightPoint);
    EXPECT_EQ(l->object.sync, WorldLightSync);
    EXPECT_EQ(tpWorldLightData(l)->oldSync, tpLightSyncCallback);

    TwCamera* cam = TwCameraCreate();
    EXPECT_EQ(cam->beginUpdate, WorldCameraBeginUpdate);
    EXPECT_EQ(cam->endUpdate, WorldCameraEndUpdate);
    EXPECT_EQ(cam->object.sync, WorldCameraSync);
    EXPECT_NE(tpWorldCameraData(cam)->oldSync, nullptr);
    // The sector array belongs to membership of a world: a camera in no world has none.
    EXPECT_EQ(tpWorldCameraData(cam)->frustumSectors, nullptr);
    EXPECT_EQ(TwCameraGetWorld(cam), nullptr);
    TwCameraDestroy(cam);
    TpLightDestroy(l);
    TpClumpDestroy(c);
}

// Four sectors split at 10, 20 and 30 on x; every box from 0 to 40.
TEST_F(TpWorldObjTest, AtomicsAreTiedToTheSectorsTheirSpheresReach)
{
    TpWorld* w = worldOfSlabs({10, 20, 30}, 40);
    ASSERT_NE(w, nullptr);
    struct Case {
        float            x, radius;
        std::vector<int> sectors;
        float            y = 20, z = 20;
    };
    // A sphere goes left when its min is below the left value and right when its max is above the
    // right value, both strictly. At x 10 with radius 1 it spans 9 to 11 and passes both tests at
    // split 10; at x 20 with radius 11 it spans 9 to 31, below 10 and above 30, and so reaches all
    // four slabs.
    const Case cases[] = {
        {11, 1, {1}},             // min 10 is not below the left value 10
        {15, 1, {}, 0.5f, 20},    // below 0 on y
        {15, 1, {}, 20, 0.5f},    // below 0 on z
        {5, 1, {0}},
        {15, 1, {1}},
        {10, 1, {0, 1}},          // across a split
        {20, 11, {0, 1, 2, 3}},   // reaching both outer sectors
        {35, 1, {3}},
        {9, 1, {0}},              // max 10 is not past the right value 10
        {0.5f, 1, {}},            // below 0 on x: in the world, tied nowhere
    };
    for (const Case& k : cases) {
        // Order matters here: the add alone makes no tie, the sync makes them, and the removal
        // clears them without another sync.
        TpClump* c = worldClumpAt({k.x, k.y, k.z}, k.radius);
        ASSERT_EQ(TpWorldAddClump(w, c), w);
        EXPECT_TRUE(twLinkListEmpty(&worldFirstAtomic(c)->llWorldSectorsInAtomic)) << "ties wait for the sync";
        twFrameSyncDirtyList();
        EXPECT_EQ(tiedSectors(w, worldFirstAtomic(c)), k.sectors) << k.x << " r " << k.radius;
        EXPECT_EQ(tpAtomicGetWorld(worldFirstAtomic(c)), w);
        EXPECT_EQ(TpWorldRemoveClump(w, c), w);
        EXPECT_TRUE(twLinkListEmpty(&worldFirstAtomic(c)->llWorldSectorsInAtomic));
        TpClumpDestroy(c);
    }
    // The atomics' own lists were checked in the loop; this checks the sectors' ends of the same
    // ties.
    for (TpWorldSector* s : worldSectors(w)) {
        EXPECT_TRUE(twLinkListEmpty(&s->collAtomicsInWorldSector));
        EXPECT_TRUE(twLinkListEmpty(&s->noCollAtomicsInWorldSector));
    }
    vslTpWorldDestroy(w);
}

// One plane on z at 20: the walk reads the split axis from the plane's type.
TEST_F(TpWorldObjTest, TiesFollowTheSplitAxis)
{
    ChunkWorld     cw;
    ChunkWorldNode below, above;
    below.sector.sup[0] = below.sector.sup[1] = 40, below.sector.sup[2] = 20;
    above.sector.inf[2] = 20, above.sector.sup[0] = above.sector.sup[1] = above.sector.sup[2] = 40;
    cw.root.atomic   = false;
    cw.root.axis     = 8;  // the stream names the axis by its byte offset
    cw.root.value    = 20;
    cw.root.left     = 20;
    cw.root.right    = 20;
    cw.root.children = {below, above};
    TpWorld* w       = worldRead(chunkWorld(cw));
    ASSERT_NE(w, nullptr);
    struct Case {
        TwV3d            at;
        std::vector<int> sectors;
    };
    // The first two points give the wrong sector if x or y is tested instead of z: (5, 5, 25) is
    // above the plane on z alone, (25, 25, 5) below it on z alone. The third spans 18.5 to 20.5 on
    // z and crosses the plane.
    for (const Case& k : {Case{{5, 5, 25}, {1}}, Case{{25, 25, 5}, {0}}, Case{{5, 5, 19.5f}, {0, 1}}}) {
        TpClump* c = worldClumpAt(k.at, 1);
        TpWorldAddClump(w, c);
        twFrameSyncDirtyList();
        EXPECT_EQ(tiedSectors(w, worldFirstAtomic(c)), k.sectors) << k.at.x << " " << k.at.z;
        TpWorldRemoveClump(w, c);
        TpClumpDestroy(c);
    }
    vslTpWorldDestroy(w);
}

// Each add, removal and sync counts as a change of the object.
TEST_F(TpWorldObjTest, WorldChangesCountOnTheirObjects)
{
    TpWorld* w = worldOfSlabs({10}, 20);
    ASSERT_NE(w, nullptr);
    TpClump*  c = worldClumpAt({5, 5, 5}, 1);
    TpAtomic* a = worldFirstAtomic(c);
    // Settles the new frame first, so that the differences below come from the world calls and not
    // from creation.
    twFrameSyncDirtyList();
    uint8_t atomic = a->changeCounter, clump = c->changeCounter;
    TpWorldAddClump(w, c);
    // The counters have eight bits; casting the difference makes a step from 255 to 0 count as 1.
    EXPECT_EQ(uint8_t(a->changeCounter - atomic), 1);
    EXPECT_EQ(uint8_t(c->changeCounter - clump), 1);
    atomic = a->changeCounter;
    twFrameSyncDirtyList();  // the sync counts once; the sphere it takes counts nothing
    EXPECT_EQ(uint8_t(a->changeCounter - atomic), 1);
    atomic = a->changeCounter, clump = c->changeCounter;
    TpWorldRemoveClump(w, c);
    EXPECT_EQ(uint8_t(a->changeCounter - atomic), 1);
    EXPECT_EQ(uint8_t(c->changeCounter - clump), 1);

    TpLight* lamp = localLightAt({5, 5, 5}, 1);
    twFrameSyncDirtyList();  // its frame is clean when it joins: the add marks it
    uint8_t light = lamp->changeCounter;
    TpWorldAddLight(w, lamp);
    EXPECT_EQ(uint8_t(lamp->changeCounter - light), 1);
    light = lamp->changeCounter;
    twFrameSyncDirtyList();
    EXPECT_EQ(uint8_t(lamp->changeCounter - light), 1);
    EXPECT_EQ(lightSectors(w, lamp), (std::vector<int>{0}));
    light = lamp->changeCounter;
    TpWorldRemoveLight(w, lamp);
    EXPECT_EQ(uint8_t(lamp->changeCounter - light), 1);

    TwCamera* cam = cameraAt(5, 1, 100);
    twFrameSyncDirtyList();
    uint8_t camera = cam->counter;
    TpWorldAddCamera(w, cam);
    EXPECT_EQ(uint8_t(cam->counter - camera), 1);
    camera = cam->counter;
    twFrameSyncDirtyList();  // the add marked the frame: its own sync and the world's count
    EXPECT_EQ(uint8_t(cam->counter - camera), 2);
    camera = cam->counter;
    TpWorldRemoveCamera(w, cam);
    EXPECT_EQ(uint8_t(cam->counter - camera), 1);
    TwRasterDestroy(TwCameraGetRaster(cam));
    TwFrameDestroy(TwCameraGetFrame(cam));
    TwCameraDestroy(cam);
    TpClumpDestroy(c);
    vslTpWorldDestroy(w);
}

// An atomic placed by a frame outside its clump's hierarchy is still tied,
// and an atomic destroyed while its clump is in the world takes its ties.
TEST_F(TpWorldObjTest, EveryAtomicOfAnAddedClumpIsTiedAndUntied)
{
    TpWorld* w = worldOfSlabs({10}, 20);
    ASSERT_NE(w, nullptr);
    TpClump*  c     = worldClumpAt({5, 5, 5}, 1);
    // The clump's frame is at x 5 in sector 0 and this atomic's is at x 15 in sector 1, so the
    // expected tie can come only from the atomic's own frame.
    TpAtomic* loner = TpAtomicCreate();
    TwFrame*  away  = worldFrameAt({15, 5, 5});
    loner->boundingSphere = {{0, 0, 0}, 1};
    TpAtomicSetFrame(loner, away);
    TpClumpAddAtomic(c, loner);
    // Both frames are clean when the clump joins. The loner's frame is not below the clump's, so
    // marking the clump's frame alone would leave the loner untied at the next sync.
    twFrameSyncDirtyList();
    TpWorldAddClump(w, c);
    twFrameSyncDirtyList();
    EXPECT_EQ(tiedSectors(w, loner), (std::vector<int>{1}));
    EXPECT_EQ(tiedSectors(w, worldFirstAtomic(c)), (std::vector<int>{1})) << "the loner is first";
    TpAtomicDestroy(loner);
    EXPECT_TRUE(twLinkListEmpty(&worldSectors(w)[1]->collAtomicsInWorldSector));

    // leaving the world gives back the instanced vertices
    static int freed;
    freed        = 0;
    TpAtomic* a  = worldFirstAtomic(c);
    ASSERT_NE(TwResourcesAllocateResEntry(a, &a->repEntry, 16, [](TwResEntry*) { ++freed; }), nullptr);
    TpWorldRemoveClump(w, c);
    EXPECT_EQ(freed, 1);
    TpWorldAddClump(w, c);
    twFrameSyncDirtyList();

    // a walker's place marker in a sector's list is no tie to destroy
    TpWorldSector* s      = worldSectors(w)[0];
    // A tie with no atomic, on the stack and linked into the sector's list alone. _tpTieDestroy
    // has to leave it linked, so the list still holds two entries: the atomic's tie and the
    // marker.
    TpTie          marker = {{}, nullptr, {}, s};
    twLinkListAdd(&s->collAtomicsInWorldSector, &marker.lWorldSector);
    _tpTieDestroy(&marker);
    EXPECT_EQ(listLength(&s->collAtomicsInWorldSector), 2);
    // Unlinked by hand before the local goes out of scope, or the sector's list would keep a link
    // into a dead stack frame.
    twLLLinkRemove(&marker.lWorldSector);
    TpWorldRemoveClump(w, c);
    TpClumpDestroy(c);
    TwFrameDestroy(away);
    vslTpWorldDestroy(w);
}

// One sector, one tie an object: atomic ties come 100 to a block, light ties 20.
TEST_F(TpWorldObjTest, TiesComeAHundredAndTwentyToABlock)
{
    TpWorld* w = worldOfSlabs({}, 40);
    ASSERT_NE(w, nullptr);
    std::vector<TpClump*> clumps;
    std::vector<TpLight*> lights;
    for (int i = 0; i < 250; ++i) clumps.push_back(worldClumpAt({20, 20, 20}, 1));
    for (int i = 0; i < 45; ++i) lights.push_back(localLightAt({20, 20, 20}, 1));
    // Settles the new frames, so that in the counted steps below a sync has a single newly added
    // object to tie.
    twFrameSyncDirtyList();
    struct Kind {
        std::vector<int> fresh;
        int              per;
    };
    // The elements are built in order, so the atomics are all tied before the first light is
    // added.
    const Kind kinds[] = {
        {allocBlockStarts(
             [&](int i) {
                 TpWorldAddClump(w, clumps[size_t(i)]);
                 twFrameSyncDirtyList();
             },
             250),
         100},
        {allocBlockStarts(
             [&](int i) {
                 TpWorldAddLight(w, lights[size_t(i)]);
                 twFrameSyncDirtyList();
             },
             45),
         20},
    };
    EXPECT_EQ(listLength(&worldSectors(w)[0]->collAtomicsInWorldSector), 250);
    EXPECT_EQ(listLength(&worldSectors(w)[0]->lightsInWorldSector), 45);
    for (const Kind& k : kinds) {
        ASSERT_GE(k.fresh.size(), 2u) << k.per;
        // Compares distances between block starts and not the first start, which depends on ties
        // already free in the pool. 250 adds at 100 a block, and 45 at 20, cross at least two
        // starts wherever the first one falls.
        for (size_t i = 1; i < k.fresh.size(); ++i) EXPECT_EQ(k.fresh[i] - k.fresh[i - 1], k.per) << i;
    }
    for (TpClump* c : clumps) {
        TpWorldRemoveClump(w, c);
        TpClumpDestroy(c);
    }
    for (TpLight* l : lights) {
        // Fetched while the light still exists, since the frame is destroyed after it.
        TwFrame* f = TpLightGetFrame(l);
        TpWorldRemoveLight(w, l);
        TpLightDestroy(l);
        TwFrameDestroy(f);
    }
    vslTpWorldDestroy(w);
}

TEST_F(TpWorldObjTest, TiesFollowOverlapValuesAndTheCollisionFlag)
{
    // one plane at 20 whose left side reaches 22 and right side starts at 18
    ChunkWorld cw;
    ChunkWorldNode left, right;
    left.sector.sup[0] = 22, left.sector.sup[1] = left.sector.sup[2] = 40;
    right.sector.inf[0] = 18, right.sector.sup[0] = right.sector.sup[1] = right.sector.sup[2] = 40;
    cw.root.atomic   = false;
    cw.root.value    = 20;
    cw.root.left     = 22;
    cw.root.right    = 18;
    cw.root.children = {left, right};
    TpWorld* w       = worldRead(chunkWorld(cw));
    ASSERT_NE(w, nullptr);
    const std::vector<TpWorldSector*> s = worldSectors(w);

    TpClump* both  = worldClumpAt({21, 20, 20}, 0.5f);  // 20.5 to 21.5: inside both sides
    // Spans 15 to 17: below the left value 22 but not above the right value 18, so left only.
    // Created with the render flag and without the collision flag, it lands in the sector's noColl
    // list.
    TpClump* ghost = worldClumpAt({16, 20, 20}, 1, kTpAtomicRender);
    TpWorldAddClump(w, both);
    TpWorldAddClump(w, ghost);
    twFrameSyncDirtyList();
    EXPECT_EQ(tiedSectors(w, worldFirstAtomic(both)), (std::vector<int>{0, 1}));
    EXPECT_EQ(tiedSectors(w, worldFirstAtomic(ghost)), (std::vector<int>{0}));
    EXPECT_EQ(listLength(&s[0]->collAtomicsInWorldSector), 1);
    EXPECT_EQ(listLength(&s[0]->noCollAtomicsInWorldSector), 1);
    EXPECT_EQ(listLength(&s[1]->collAtomicsInWorldSector), 1);
    EXPECT_EQ(listLength(&s[1]->noCollAtomicsInWorldSector), 0);

    // moving the frame ties it again at the next sync
    const TwV3d to = {30, 20, 20};
    TwFrameTranslate(TpClumpGetFrame(ghost), &to, twCombineReplace);
    twFrameSyncDirtyList();
    EXPECT_EQ(tiedSectors(w, worldFirstAtomic(ghost)), (std::vector<int>{1}));
    EXPECT_EQ(listLength(&s[0]->noCollAtomicsInWorldSector), 0);

    // destroying the world undoes the ties the atomics still hold
    vslTpWorldDestroy(w);
    EXPECT_TRUE(twLinkListEmpty(&worldFirstAtomic(both)->llWorldSectorsInAtomic));
}

TEST_F(TpWorldObjTest, ClumpsJoinAndLeaveOneWorld)
{
    TpWorld* w     = worldOfSlabs({10}, 20);
    TpWorld* other = worldOfSlabs({10}, 20);
    ASSERT_NE(w, nullptr);
    TpClump* a = worldClumpAt({5, 5, 5}, 1);
    TpClump* b = worldClumpAt({15, 5, 5}, 1);
    TpClump* c = worldClumpAt({15, 15, 5}, 1);
    for (TpClump* k : {a, b, c}) ASSERT_EQ(TpWorldAddClump(w, k), w);
    EXPECT_EQ(TpWorldGetNumClumps(w), 3);
    // A clump is in one world at a time: the second world refuses it and the first keeps it.
    EXPECT_EQ(TpWorldAddClump(other, b), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrClumpAdd);
    EXPECT_EQ(TpClumpGetWorld(b), w);

    std::vector<TpClump*> seen;
    TpWorldForAllClumps(
        w,
        [](TpClump* k, void* d) {
            static_cast<std::vector<TpClump*>*>(d)->push_back(k);
            return k;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<TpClump*>{c, b, a}));  // newest first
    int visits = 0;
    TpWorldForAllClumps(
        w,
        [](TpClump*, void* d) -> TpClump* {
            ++*static_cast<int*>(d);
            return nullptr;
        },
        &visits);
    EXPECT_EQ(visits, 1);

    // the clump the cursor names is removed: the cursor moves to the next
    w->currentClumpLink = &b->inWorldLink;
    EXPECT_EQ(TpWorldRemoveClump(w, b), w);
    EXPECT_EQ(w->currentClumpLink, &a->inWorldLink);
    EXPECT_EQ(TpWorldGetNumClumps(w), 2);
    EXPECT_EQ(TpWorldRemoveClump(w, b), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrClumpRemove);

    // a clone joins its source's world with its atomics
    TpClump* clone = TpClumpClone(a);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(TpClumpGetWorld(clone), w);
    EXPECT_EQ(tpAtomicGetWorld(worldFirstAtomic(clone)), w);
    EXPECT_EQ(TpWorldGetNumClumps(w), 3);
    twFrameSyncDirtyList();
    EXPECT_EQ(tiedSectors(w, worldFirstAtomic(clone)), (std::vector<int>{0}));

    // a clump destroyed in its world leaves it
    TpClumpDestroy(clone);
    EXPECT_EQ(TpWorldGetNumClumps(w), 2);
    EXPECT_EQ(listLength(&w->clumpList), 2);
    // Only a's tie is left in sector 0: the clone's went with it, and c is in sector 1.
    EXPECT_EQ(listLength(&worldSectors(w)[0]->collAtomicsInWorldSector), 1);

    EXPECT_EQ(TpWorldForAllClumps(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);
    for (TpClump* k : {a, c}) TpWorldRemoveClump(w, k);
    for (TpClump* k : {a, b, c}) TpClumpDestroy(k);
    vslTpWorldDestroy(other);
    vslTpWorldDestroy(w);
}

TEST_F(TpWorldObjTest, LocalLightsAreTiedAndGlobalOnesListed)
{
    TpWorld* w = worldOfSlabs({10, 20, 30}, 40);
    ASSERT_NE(w, nullptr);
    TpLight* sun   = TpLightCreate(kTpLightDirectional);
    TpLightSetFrame(sun, worldFrameAt({15, 20, 20}));  // placed, but global: tied nowhere
    TpLight* sky   = TpLightCreate(kTpLightAmbient);
    TpLight* lamp  = localLightAt({15, 20, 20}, 2);
    // Spans -7 to 11. A light's low end is clamped to 0, so it is tied to slab 0 and, as 11 is
    // past 10, to slab 1; an atomic reaching below 0 would be tied nowhere.
    TpLight* edge  = localLightAt({2, 20, 20}, 9);  // reaches below 0: clamped, still tied
    // Spans -25 to -15, with nothing left above 0 to tie, which the sync reports as an error.
    TpLight* under = localLightAt({-20, 20, 20}, 5);
    for (TpLight* l : {sun, sky, lamp, edge, under}) ASSERT_EQ(TpWorldAddLight(w, l), w);
    // Clears the pending error, so the code read after the sync comes from the light below the
    // world.
    takeError();
    twFrameSyncDirtyList();
    EXPECT_EQ(lightSectors(w, lamp), (std::vector<int>{1}));
    EXPECT_EQ(lightSectors(w, edge), (std::vector<int>{0, 1}));
    EXPECT_EQ(lightSectors(w, under), (std::vector<int>{}));
    EXPECT_EQ(takeError().errorCode, kTwErrStreamAccess);  // wholly below the world
    EXPECT_TRUE(twLinkListEmpty(&sun->lightTies));
    // lamp, spanning 13 to 17, and edge.
    EXPECT_EQ(listLength(&worldSectors(w)[1]->lightsInWorldSector), 2);

    std::vector<TpLight*> seen;
    auto                  collect = [](TpLight* l, void* d) {
        static_cast<std::vector<TpLight*>*>(d)->push_back(l);
        return l;
    };
    TpWorldForAllLights(w, collect, &seen);
    EXPECT_EQ(seen, (std::vector<TpLight*>{sky, sun, under, edge, lamp}));  // global first, newest first
    int visits = 0;
    TpWorldForAllLights(
        w,
        [](TpLight*, void* d) -> TpLight* {
            ++*static_cast<int*>(d);
            return nullptr;
        },
        &visits);
    EXPECT_EQ(visits, 1);  // null ends both lists

    // moving a light ties it again
    const TwV3d to = {35, 20, 20};
    TwFrameTranslate(TpLightGetFrame(lamp), &to, twCombineReplace);
    twFrameSyncDirtyList();
    EXPECT_EQ(lightSectors(w, lamp), (std::vector<int>{3}));

    // a second add would link the light twice; a removal from no world would unlink garbage
    EXPECT_EQ(TpWorldAddLight(w, lamp), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrClumpAdd);
    const uint8_t lampCount = lamp->changeCounter;
    EXPECT_EQ(TpWorldRemoveLight(w, lamp), w);
    EXPECT_EQ(uint8_t(lamp->changeCounter - lampCount), 1);
    EXPECT_TRUE(twLinkListEmpty(&lamp->lightTies));
    EXPECT_EQ(TpLightGetWorld(lamp), nullptr);
    EXPECT_EQ(TpWorldRemoveLight(w, lamp), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrClumpRemove);
    seen.clear();
    TpWorldForAllLights(w, collect, &seen);
    EXPECT_EQ(seen, (std::vector<TpLight*>{sky, sun, under, edge}));

    // a light destroyed in the world leaves it and its sectors
    TwFrame* edgeFrame = TpLightGetFrame(edge);
    TpLightDestroy(edge);
    TwFrameDestroy(edgeFrame);
    // lightList holds the local lights; with lamp removed and edge destroyed, under is the one
    // left.
    EXPECT_EQ(listLength(&w->lightList), 1);
    EXPECT_TRUE(twLinkListEmpty(&worldSectors(w)[0]->lightsInWorldSector));
    for (TpLight* l : {sun, sky, under}) TpWorldRemoveLight(w, l);
    vslTpWorldDestroy(w);
}

// Tie allocation fails after a number of ties; the object is then tied to no
// sector at all and the error says why.
int32_t gTiesLeft;
// Counts ties of both kinds from the same allowance and passes other free lists through untouched,
// so the sync fails on ties and nothing else.
void*   limitedAlloc(TwFreeList* list)
{
    if (list == tpTieGlobals()->atomicTies || list == tpTieGlobals()->lightTies) {
        if (gTiesLeft <= 0) return nullptr;
        --gTiesLeft;
    }
    return _twFreeListAllocReal(list);
}

TEST_F(TpWorldObjTest, RunningOutOfTiesLeavesNothingHalfTied)
{
    TpWorld* w = worldOfSlabs({10, 20, 30}, 40);
    ASSERT_NE(w, nullptr);
    TpClump* c    = worldClumpAt({20, 20, 20}, 11);
    TpLight* lamp = localLightAt({20, 20, 20}, 11);
    TpWorldAddClump(w, c);
    TpWorldAddLight(w, lamp);
    // Both spheres span 9 to 31 and need four ties each. With two to share, the first object
    // synced fails at its third tie and must give back two, and the other fails at its first. The
    // result is the same whichever comes first.
    gTiesLeft                       = 2;
    TwEngineInstance->freeListAlloc = limitedAlloc;
    twFrameSyncDirtyList();
    EXPECT_EQ(takeError().errorCode, kTwErrNoMemory);
    EXPECT_TRUE(twLinkListEmpty(&worldFirstAtomic(c)->llWorldSectorsInAtomic));
    EXPECT_TRUE(twLinkListEmpty(&lamp->lightTies));
    for (TpWorldSector* s : worldSectors(w)) {
        EXPECT_TRUE(twLinkListEmpty(&s->collAtomicsInWorldSector));
        EXPECT_TRUE(twLinkListEmpty(&s->lightsInWorldSector));
    }
    // with ties to spare again, the next sync ties both fully
    TwEngineInstance->freeListAlloc = _twFreeListAllocReal;
    // The failed sync has already passed over these frames, so they are marked again for the next
    // sync to try the ties once more.
    TwFrameUpdateObjects(TpClumpGetFrame(c));
    TwFrameUpdateObjects(TpLightGetFrame(lamp));
    twFrameSyncDirtyList();
    EXPECT_EQ(tiedSectors(w, worldFirstAtomic(c)), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(lightSectors(w, lamp), (std::vector<int>{0, 1, 2, 3}));
    TpWorldRemoveLight(w, lamp);
    TpWorldRemoveClump(w, c);
    vslTpWorldDestroy(w);
}

TEST_F(TpWorldObjTest, FrustumSectorsComeInTheWorldKindsOrder)
{
    TpWorld* w = worldOfSlabs({10, 20, 30}, 40);
    ASSERT_NE(w, nullptr);
    struct Case {
        float            x, window, farClip;
        int32_t          kind;
        std::vector<int> order;
    };
    // From x 25, back to front, the split at 20 sends the walk left first, where the split at 10
    // gives 0 before 1; then right, where the split at 30 gives 3 before 2. Front to back is the
    // exact reverse.
    const Case cases[] = {
        {25, 1, 100, 2, {0, 1, 3, 2}},  // back to front: the far side of each split first
        {25, 1, 100, 0, {2, 3, 1, 0}},  // front to back
        {25, 1, 100, 1, {2, 3, 1, 0}},
        {5, 1, 100, 2, {3, 2, 1, 0}},
        {20, 1, 100, 2, {3, 2, 0, 1}},  // on the split: not on its right, so the right side first
        {25, 0.1f, 100, 2, {2}},         // the planes leave out the side sectors
        {25, 0.1f, 44, 0, {2}},          // the frustum box keeps the walk to one side
    };
    for (const Case& k : cases) {
        TpWorldSetKind(w, k.kind);
        TwCamera* cam = cameraAt(k.x, k.window, k.farClip);
        ASSERT_EQ(TpWorldAddCamera(w, cam), w);
        EXPECT_EQ(TwCameraGetWorld(cam), w);
        // Empties the record so that the single hint expected below belongs to this update.
        std_.calls.clear();
        ASSERT_EQ(TwCameraBeginUpdate(cam), cam);
        EXPECT_EQ(TwEngineInstance->curWorld, w);
        EXPECT_EQ(frustumOf(w, cam), k.order) << k.x << " " << k.window << " kind " << k.kind;
        const std::vector<StandardCall> hints = std_.callsTo(kTwStdHintRenderFront2Back);
        ASSERT_EQ(hints.size(), 1u);
        // Kinds 0 and 1 give the same sector order, but the device is told front to back for kind
        // 1 alone.
        EXPECT_EQ(hints[0].n, k.kind == 1 ? 1 : 0);

        std::vector<TpWorldSector*> walked;
        TpCameraForAllSectorsInFrustum(
            cam,
            [](TpWorldSector* s, void* d) {
                static_cast<std::vector<TpWorldSector*>*>(d)->push_back(s);
                return s;
            },
            &walked);
        EXPECT_EQ(int(walked.size()), int(k.order.size()));
        int visits = 0;
        TpCameraForAllSectorsInFrustum(
            cam,
            [](TpWorldSector*, void* d) -> TpWorldSector* {
                ++*static_cast<int*>(d);
                return nullptr;
            },
            &visits);
        EXPECT_EQ(visits, 1);
        ASSERT_EQ(TwCameraEndUpdate(cam), cam);
        EXPECT_EQ(TwEngineInstance->curWorld, nullptr);
        EXPECT_EQ(TpWorldRemoveCamera(w, cam), w);
        // Leaving the world drops the sector array as well; a second removal finds no world and
        // does nothing.
        EXPECT_EQ(tpWorldCameraData(cam)->frustumSectors, nullptr);
        EXPECT_EQ(TpWorldRemoveCamera(w, cam), nullptr);  // in no world: nothing, no error
        EXPECT_EQ(takeError().errorCode, kTwErrNone);
        // The test destroys the raster and the frame itself, and fetches them while the camera
        // still exists.
        TwRasterDestroy(TwCameraGetRaster(cam));
        TwFrameDestroy(TwCameraGetFrame(cam));
        TwCameraDestroy(cam);
    }
    vslTpWorldDestroy(w);
}

TEST_F(TpWorldObjTest, TheFrustumArrayGrowsByFifty)
{
    struct Case {
        int     sectors;
        int32_t space;
    };
    // The counts sit on both sides of a step: 50 sectors still fit in 50 entries, the 51st needs
    // 100, and 101 need 150.
    for (const Case& k : {Case{1, 50}, Case{50, 50}, Case{51, 100}, Case{101, 150}}) {
        std::vector<float> splits;
        // One split fewer than sectors. The steps of 0.25 keep even 100 splits at 25 or below,
        // inside the world's 40.
        for (int i = 1; i < k.sectors; ++i) splits.push_back(float(i) * 0.25f);
        TpWorld* w = worldOfSlabs(splits, 40);
        ASSERT_NE(w, nullptr);
        // A new camera for each case, so its array grows from nothing and not from the size an
        // earlier case left. Its view takes in the whole world, so position equals the number of
        // sectors.
        TwCamera* cam = cameraAt(20, 1, 100);
        TpWorldAddCamera(w, cam);
        const uint16_t frame = TwEngineInstance->renderFrame;
        ASSERT_EQ(TwCameraBeginUpdate(cam), cam);
        // One update advances the engine's frame number by one; the cast keeps the expectation
        // right when 65535 wraps to 0.
        EXPECT_EQ(TwEngineInstance->renderFrame, uint16_t(frame + 1));
        EXPECT_EQ(tpWorldCameraData(cam)->position, k.sectors);
        EXPECT_EQ(tpWorldCameraData(cam)->space, k.space);
        TwCameraEndUpdate(cam);
        TpWorldRemoveCamera(w, cam);
        TwCameraDestroy(cam);
        vslTpWorldDestroy(w);
    }
}

}  // namespace
