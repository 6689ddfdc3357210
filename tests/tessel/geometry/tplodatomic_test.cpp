/*
 * Checks atomics that swap their geometry by distance. Atomics are built as chunk bytes, with the
 * level data as plugin 0x112, and read back, so the tests start from the parser. When rendered,
 * the hook selects a level from the camera distance, puts that level's geometry on the atomic and
 * passes it to savedRender, which tests replace with a counter. The engine's curCamera decides the
 * path: without one, nothing is selected and the current level stays.
 */
#include "tessel/geometry/tplodatomic.h"

#include <gtest/gtest.h>

#include <string>

#include "support/animengine.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpgeometry.h"

namespace {

// Needs at least three vertices, since the one triangle names 0, 1 and 2. The vertex count is what
// tells the levels apart later.
ChunkGeometry triangleOf(int32_t vertices)
{
    ChunkGeometry g;
    g.vertices  = vertices;
    g.triangles = {{0, 1, 2, -1}};
    ChunkMorphTarget mt;
    for (int32_t i = 0; i < 3 * vertices; ++i) mt.positions.push_back(float(i));
    g.morphTargets = {mt};
    return g;
}

// The atomic's own geometry (3 vertices) is level 0; level 2 has 4 vertices.
ChunkLod twoLevels()
{
    ChunkLod l;
    // The level is distance times factor, so each level covers 20 units.
    l.factor     = 0.05f;
    l.range      = 7.0f;
    l.current    = 0;
    l.levels[0]  = 1;
    l.levels[2]  = 1;
    // Level 0 is flagged too but brings no geometry here, because it takes the atomic's own; the
    // one entry belongs to level 2.
    l.geometries = {triangleOf(4)};
    return l;
}

int gRenders;
// Returns the atomic, so that a null result from tpLodAtomicRender can be told apart as nothing
// drawn.
TpAtomic* countRender(TpAtomic* a)
{
    ++gRenders;
    return a;
}

class TpLodAtomicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(animEngineStart(dev));
        TwError e;
        TwErrorGet(&e);
        place       = TwFrameCreate();
        // A list of this one frame: the atomics read here are attached to it, so moving it moves
        // them.
        frames      = {&place, 1};
        camera      = TwCameraCreate();
        cameraFrame = TwFrameCreate();
        TwCameraSetFrame(camera, cameraFrame);
        gRenders = 0;
    }
    void TearDown() override { TwEngineInstance->curCamera = nullptr; }

    // Returns null when the reader refuses the chunk, which is what the bad-chunk test looks for.
    TpAtomic* read(const ChunkLod& l)
    {
        ChunkAtomic a;
        a.geometry = triangleOf(3);
        a.plugins  = {{0x112, chunkLodBody(l)}};
        return clumpReadAtomic(ChunkWriter().atomic(a).data(), &frames);
    }
    void at(float z)
    {
        TwV3d v = {0, 0, z};
        TwFrameSetIdentity(place);
        TwFrameTranslate(place, &v, twCombineReplace);
    }

    FakeDevice  dev;
    TwFrame*    place;
    TwFrameList frames;
    TwCamera*   camera;
    TwFrame*    cameraFrame;
};

TEST_F(TpLodAtomicTest, LevelFollowsTheDistanceAlongTheViewAxis)
{
    TpAtomic* a = read(twoLevels());
    ASSERT_NE(a, nullptr);
    TpLodAtomicData* d = tpLodAtomicData(a);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(tpLodAtomicSelectLevel(a, d), -1);  // no camera drawing
    TwEngineInstance->curCamera = camera;
    struct Case {
        float   z;
        int32_t level;
    };
    // 0.05 x 100 = 5; 500 gives at most 9; behind the camera 0; below 1 is 0
    const Case cases[] = {{100, 5}, {500, 9}, {-100, 0}, {19.9f, 0}, {20, 1}, {39.9f, 1}, {199.9f, 9}};
    for (const Case& c : cases) {
        at(c.z);
        // The product is cut, not rounded: 39.9 x 0.05 = 1.995 gives 1. The result is then held to
        // 0 to 9, so 500 x 0.05 = 25 gives 9 and -100, at -5, gives 0.
        EXPECT_EQ(tpLodAtomicSelectLevel(a, d), c.level) << c.z;
    }
    // the camera's own axis and place count, not the world's z
    TwV3d back = {0, 0, 60};
    // The camera moves to 60, so the atomic at 100 is 40 units away and 0.05 x 40 = 2; measured
    // from the world's origin it would be level 5.
    TwFrameTranslate(cameraFrame, &back, twCombineReplace);
    at(100);
    EXPECT_EQ(tpLodAtomicSelectLevel(a, d), 2);
    EXPECT_EQ(tpLodAtomicSelectLevel(a, nullptr), -1);
    TpAtomicDestroy(a);
}

TEST_F(TpLodAtomicTest, ReadsItsLevelsHooksAndSwitchesGeometry)
{
    TpAtomic* a = read(twoLevels());
    ASSERT_NE(a, nullptr);
    TpLodAtomicData* d = tpLodAtomicData(a);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->hooked, 1);
    // The hook keeps the callback it displaced and calls it once the geometry is chosen.
    EXPECT_EQ(d->savedRender, tpAtomicRenderCallback);
    EXPECT_EQ(a->renderCallBack, tpLodAtomicRender);
    EXPECT_EQ(d->range, 7.0f);
    EXPECT_EQ(d->current, 0);
    TpGeometry* own = a->geometry;
    EXPECT_EQ(d->geometries[0], own);
    // One reference is the atomic's, the other is held by level 0.
    EXPECT_EQ(own->refCount, 2);
    ASSERT_NE(d->geometries[2], nullptr);
    EXPECT_EQ(d->geometries[2]->numVertices, 4);
    for (int i : {1, 3, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(d->geometries[i], nullptr);

    // written and read again, it writes the same bytes
    const std::string written = animWriteAtomicExtension(a);
    ASSERT_FALSE(written.empty());
    // The first two 12s are the headers of the extension and of the plugin chunk. The last is the
    // geometry chunk's header, which its size function leaves out.
    EXPECT_EQ(written.size(), 12 + 12 + 76 + size_t(TpGeometryStreamGetSize(d->geometries[2])) + 12);

    d->savedRender = countRender;
    // no camera: the current level stays
    EXPECT_EQ(tpLodAtomicRender(a), a);
    EXPECT_EQ(a->geometry, own);
    TwEngineInstance->curCamera = camera;
    // 0.05 x 40 = 2, the level with the 4-vertex geometry.
    at(40);
    EXPECT_EQ(tpLodAtomicRender(a), a);
    EXPECT_EQ(a->geometry, d->geometries[2]);
    EXPECT_EQ(d->current, 2);
    EXPECT_EQ(gRenders, 2);
    // level 3 has nothing: nothing drawn, the atomic left without a geometry
    at(60);
    EXPECT_EQ(tpLodAtomicRender(a), nullptr);
    EXPECT_EQ(a->geometry, nullptr);
    // The current level moves on to 3 although that level is empty.
    EXPECT_EQ(d->current, 3);
    EXPECT_EQ(gRenders, 2);
    at(0);
    EXPECT_EQ(tpLodAtomicRender(a), a);
    // The own geometry outlived the atomic letting go of it because level 0 still held a
    // reference, so it can be put back.
    EXPECT_EQ(a->geometry, own);
    EXPECT_EQ(gRenders, 3);

    // a copy holds its own references
    d->savedRender = tpAtomicRenderCallback;
    TpAtomic* copy = TpAtomicClone(a);
    ASSERT_NE(copy, nullptr);
    TpLodAtomicData* cd = tpLodAtomicData(copy);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->geometries[2], d->geometries[2]);
    // One reference from each atomic's level 2. Neither atomic shows that level now, so neither
    // adds a further count.
    EXPECT_EQ(cd->geometries[2]->refCount, 2);
    EXPECT_EQ(cd->factor, 0.05f);
    EXPECT_EQ(copy->renderCallBack, tpLodAtomicRender);
    TpAtomicDestroy(a);
    EXPECT_EQ(cd->geometries[2]->refCount, 1);
    EXPECT_EQ(cd->geometries[2]->numVertices, 4);
    EXPECT_EQ(animWriteAtomicExtension(copy), written);
    TpAtomicDestroy(copy);

    // the bytes written read back into the same levels
    ChunkAtomic again;
    again.geometry = triangleOf(3);
    ChunkWriter w;
    // The atomic chunk is put together by hand because the written bytes are already a whole
    // extension chunk, header included, and go in unchanged.
    w.begin(20).begin(1).u32(0).u32(5).u32(0).end().geometry(again.geometry).bytes(written).end();
    TpAtomic* b = clumpReadAtomic(w.data(), &frames);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(animWriteAtomicExtension(b), written);
    TpAtomicDestroy(b);
}

TEST_F(TpLodAtomicTest, NoLevelSelectedAndNoCurrentLevelDrawsTheOwnGeometry)
{
    ChunkLod l   = twoLevels();
    l.current    = -1;
    l.levels[0]  = 0;
    TpAtomic* a  = read(l);
    ASSERT_NE(a, nullptr);
    TpLodAtomicData* d = tpLodAtomicData(a);
    TpGeometry*      own = a->geometry;
    // With level 0 not flagged, the atomic alone holds its geometry.
    EXPECT_EQ(own->refCount, 1);
    d->savedRender = countRender;
    EXPECT_EQ(tpLodAtomicRender(a), a);
    EXPECT_EQ(a->geometry, own);
    // With no camera the selection is -1, and the current level is -1 as well, so there is nothing
    // to switch to and the atomic is drawn as it is.
    EXPECT_EQ(d->current, -1);
    EXPECT_EQ(gRenders, 1);
    TpAtomicDestroy(a);
}

TEST_F(TpLodAtomicTest, BadChunksFailTheAtomic)
{
    struct Case {
        const char* what;
        void (*spoil)(ChunkLod&);
        int32_t code;
    };
    // Each row damages one field of a good chunk, so the refusal can be put down to that field. A
    // current level may be -1 for none, or 0 to 9.
    const Case cases[] = {
        {"current level 10", [](ChunkLod& l) { l.current = 10; }, kTwErrBadValue},
        {"current level -2", [](ChunkLod& l) { l.current = -2; }, kTwErrBadValue},
        {"old struct", [](ChunkLod& l) { l.structVersion = 0x300; }, kTwErrChunkVersion},
    };
    for (const Case& c : cases) {
        ChunkLod l = twoLevels();
        c.spoil(l);
        EXPECT_EQ(read(l), nullptr) << c.what;
        TwError e = {};
        TwErrorGet(&e);
        if (c.code) {
            EXPECT_EQ(e.errorCode, c.code) << c.what;  // core codes are kept under plugin 0
        }
    }
}

// A level flagged without its geometry chunk stays empty; the missing geometry
// is not looked for past the chunk, so the next one stays in the stream.
TEST_F(TpLodAtomicTest, AFlaggedLevelWithoutItsGeometryStaysEmpty)
{
    ChunkLod l = twoLevels();
    l.levels[5] = 1;
    ChunkAtomic a;
    a.geometry = triangleOf(3);
    a.plugins  = {{0x112, chunkLodBody(l)}};
    const std::string atomic = ChunkWriter().atomic(a).data();
    // A complete geometry right behind the atomic is the bait: a search that ran past the chunk's
    // end would take it for level 5.
    const std::string next   = ChunkWriter().geometry(triangleOf(5)).data();
    std::string       both   = atomic + next;
    TwMemory          mem    = {reinterpret_cast<uint8_t*>(both.data()), uint32_t(both.size())};
    TwStream*         s      = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
    ASSERT_TRUE(TwStreamFindChunk(s, 20, nullptr, nullptr));
    TpAtomic* read = TpAtomicStreamRead(s, &frames);
    ASSERT_NE(read, nullptr);
    // The position is exactly the atomic's end, so nothing of the following chunk was consumed.
    EXPECT_EQ(_twStreamTell(s), atomic.size());
    TwStreamClose(s, nullptr);
    TpLodAtomicData* d = tpLodAtomicData(read);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->geometries[5], nullptr);
    for (int32_t i = 0; i < 10; ++i) {
        if (i != 5) {
            EXPECT_EQ(d->geometries[i] != nullptr, i == 0 || i == 2) << i;
        }
    }
    TpAtomicDestroy(read);
}

}  // namespace
