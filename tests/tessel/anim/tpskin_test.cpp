/*
 * Checks how skin data travels with a geometry and how it deforms vertices at run time. The
 * helpers build a small clump as chunk bytes, which the tests feed to the library's stream reader.
 * A geometry arrives with its span list alone; TpSkinClumpSetup then ties spans to bones by id,
 * and TpSkinClumpUpdate moves the vertices of bones that have moved and renews the bounding
 * sphere. A geometry read without a skin chunk has nothing to update until setup has run.
 */
#include "tessel/anim/tpskin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/allocwatch.h"
#include "support/animengine.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "support/geomengine.h"
#include "tessel/anim/tpanim.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"

namespace {

// The twelve floats are an identity rotation in three rows followed by the position (x, 0, 0). The
// user value travels in a plugin chunk on the frame; a span with bone id 7 is later tied to the
// frame whose user value is 7.
ChunkFrame frameAt(float x, int32_t parent, int32_t userValue)
{
    ChunkAnimFrame anim;
    anim.userValue = userValue;
    return {{1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0}, parent, 0, {{0x108, chunkAnimFrameBody(anim)}}};
}

// Four vertices; spans: 0-1 on bone 7, 2 on id -1 (a frame without a bone),
// vertex 3 in no span.
ChunkGeometry skinned(bool normals)
{
    ChunkGeometry g;
    g.format    = normals ? 0x10 : 0;
    g.vertices  = 4;
    g.triangles = {{0, 1, 2, -1}};
    ChunkMorphTarget mt;
    mt.positions = {2, 0.5f, 0, 1.5f, 0, 0.25f, 3, 3, 3, -1, -1, -1};
    if (normals) mt.normals = {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1};
    g.morphTargets = {mt};
    // Each triple is first vertex, count and bone id; chunkSkinBody closes the list with a
    // terminator unless told not to.
    g.plugins      = {{0x10E, chunkSkinBody({{0, 2, 7}, {2, 1, -1}})}};
    return g;
}

// Root at x = 10, the bone frame (user value 7) at x = 1 under it, a frame
// with user value -1 beside it; the atomic on the root.
std::string skinnedClump(bool normals)
{
    ChunkClump c;
    c.frames = {frameAt(10, -1, 1), frameAt(1, 0, 7), frameAt(5, 0, -1)};
    ChunkAtomic a;
    a.frame    = 0;
    a.geometry = skinned(normals);
    c.atomics  = {a};
    return ChunkWriter().clump(c).data();
}

// Looks at the direct children of f, not at f itself or at grandchildren, which is enough for the
// flat hierarchy built above. Gives null when none matches.
TwFrame* frameWithUserValue(TwFrame* f, int32_t v)
{
    for (TwFrame* c = f->child; c; c = c->next)
        if (TwFrameGetUserData(c) == v) return c;
    return nullptr;
}

// Takes the first link without testing for an empty list, so the clump must hold at least one
// atomic.
TpAtomic* onlyAtomic(TpClump* c)
{
    return TW_LLLINK_DATA(twLinkListFirst(&c->atomicList), TpAtomic, inClumpLink);
}

// Compares without a tolerance: the poses use quarter turns and values such as 0.25 and 0.5 that
// floats hold exactly.
void expectV3d(const TwV3d& v, float x, float y, float z)
{
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

class TpSkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(animEngineStart(dev));
        // Reading the error also clears it, so a test starts without one left over from the engine
        // start.
        TwError e;
        TwErrorGet(&e);
    }
    FakeDevice dev;
};

TEST_F(TpSkinTest, SkinChunkReadsItsSpansAndWritesBack)
{
    TpGeometry* g = geomReadGeometry(skinned(true));
    ASSERT_NE(g, nullptr);
    const TpSkin* s = tpSkinOf(g);
    ASSERT_NE(s, nullptr);
    // The third entry is the terminator, whose zero count ends the span list in memory. Bones stay
    // null until setup ties them.
    const TpSkinSpan want[3] = {{0, 2, 7, nullptr}, {2, 1, -1, nullptr}, {0, 0, 0, nullptr}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s->spans[i].firstVertex, want[i].firstVertex);
        EXPECT_EQ(s->spans[i].numVertices, want[i].numVertices);
        EXPECT_EQ(s->spans[i].boneId, want[i].boneId);
        EXPECT_EQ(s->spans[i].bone, nullptr);
    }
    EXPECT_EQ(s->savedVertices, nullptr);
    ChunkGeometry back = skinned(true);
    // The input had no mesh chunk, but the writer emits one, so the expected bytes are the input
    // plus one mesh with indices 0, 1, 2.
    back.mesh          = ChunkMeshSet{0, {{0, {0, 1, 2}}}};
    EXPECT_EQ(geomWriteGeometry(g), ChunkWriter().geometry(back).data());
    TpGeometryDestroy(g);

    ChunkGeometry plain = skinned(true);
    plain.plugins.clear();
    g = geomReadGeometry(plain);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(tpSkinOf(g), nullptr);
    plain.mesh = ChunkMeshSet{0, {{0, {0, 1, 2}}}};
    EXPECT_EQ(geomWriteGeometry(g), ChunkWriter().geometry(plain).data());
    TpGeometryDestroy(g);
}

TEST_F(TpSkinTest, BadSkinChunksFailTheGeometry)
{
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"empty", ""},
        {"shorter than a record", std::string(8, '\0')},
        {"unterminated", chunkSkinBody({{0, 2, 7}, {2, 1, 8}}, false)},
        {"past the vertices", chunkSkinBody({{2, 3, 7}})},
        {"negative first vertex", chunkSkinBody({{-1, 2, 7}})},
        {"negative count", chunkSkinBody({{0, -2, 7}})},
    };
    // Each body replaces the skin chunk of an otherwise good geometry. With four vertices, the
    // span {2, 3, 7} would end at 2 + 3 = 5 and is refused.
    for (const Case& c : cases) {
        ChunkGeometry g = skinned(true);
        g.plugins       = {{0x10E, c.body}};
        EXPECT_EQ(geomReadGeometry(g), nullptr) << c.what;
    }
    // a body claiming far more than the stream holds is refused before its
    // spans are taken
    {
        ChunkGeometry g     = skinned(true);
        std::string   bytes = ChunkWriter().geometry(g).data();
        // The skin chunk comes last in the stream, so its 12-byte header starts that far before
        // its body. The check below confirms the position by the chunk type before any byte is
        // changed.
        const size_t  skin  = bytes.size() - 12 - chunkSkinBody({{0, 2, 7}, {2, 1, -1}}).size();
        ASSERT_EQ(bytes.compare(skin, 4, std::string("\x0e\x01\0\0", 4)), 0);
        // The size field lies 4 bytes into a header. The skin claims 0x7FFFFFF0 bytes and the
        // extension around it 12 more for the skin's header, 0x7FFFFFFC, so the two sizes agree
        // with each other and only the stream's real length contradicts them.
        bytes.replace(skin + 4, 4, std::string("\xf0\xff\xff\x7f", 4));
        bytes.replace(skin - 8, 4, std::string("\xfc\xff\xff\x7f", 4));  // the extension around it
        AllocWatch watch;
        EXPECT_EQ(geomReadGeometryBytes(bytes), nullptr);
        // Memory taken has to stay in proportion to the stream, not to the claimed size.
        EXPECT_LT(AllocWatch::total, bytes.size() * 4);
    }
    // the last vertex is inside
    ChunkGeometry g = skinned(true);
    // First vertex 3 plus count 1 gives 4, exactly the vertex count.
    g.plugins       = {{0x10E, chunkSkinBody({{3, 1, 7}})}};
    TpGeometry* ok  = geomReadGeometry(g);
    EXPECT_NE(ok, nullptr);
    if (ok) TpGeometryDestroy(ok);
}

// Bind = T(10) x T(-11) = T(-1). The bone turned a quarter about z at x = 1:
// LTM = Rz x T(11), skin = T(-1) x Rz x T(11) x T(-10) = T(-1) x Rz x T(1).
// (2, 0.5, 0) -> (1, 0.5, 0) -> (-0.5, 1, 0) -> (0.5, 1, 0);
// (1.5, 0, 0.25) -> (0.5, 0, 0.25) -> (0, 0.5, 0.25) -> (1, 0.5, 0.25).
TEST_F(TpSkinTest, ASkinnedVertexFollowsItsMovedBone)
{
    TpClump* c = clumpRead(skinnedClump(true));
    ASSERT_NE(c, nullptr);
    TwFrame* root = TpClumpGetFrame(c);
    ASSERT_EQ(TpSkinClumpSetup(c), c);
    TwFrame* bone  = frameWithUserValue(root, 7);
    TwFrame* unset = frameWithUserValue(root, -1);
    ASSERT_NE(tpBoneOf(bone), nullptr);
    EXPECT_EQ(tpBoneOf(unset), nullptr);
    EXPECT_EQ(tpBoneOf(root), nullptr);
    EXPECT_EQ(tpBoneOf(bone)->state, 5);
    expectV3d(tpBoneOf(bone)->bindMatrix.pos, -1, 0, 0);
    TpAtomic*   a  = onlyAtomic(c);
    TpGeometry* g  = a->geometry;
    TpSkin*     sk = tpSkinOf(g);
    EXPECT_EQ(sk->spans[0].bone, tpBoneOf(bone));
    EXPECT_EQ(sk->spans[1].bone, nullptr);
    ASSERT_NE(sk->savedNormals, nullptr);

    // The matrix is written in place, and a plain store does not tell the frame that it changed.
    // Hence the explicit flags and the TwFrameUpdateObjects call before the update.
    TwMatrix* m = TwFrameGetMatrix(bone);
    m->right    = {0, 1, 0};
    m->up       = {-1, 0, 0};
    m->at       = {0, 0, 1};
    m->pos      = {1, 0, 0};
    m->flags    = kTwMatrixOrthonormal;
    TwFrameUpdateObjects(bone);
    ASSERT_EQ(TpSkinClumpUpdate(c), 1);
    EXPECT_EQ(tpBoneOf(bone)->state & 3, kTpBoneMoved);
    const TwV3d* v = g->morphTarget[0].verts;
    const TwV3d* n = g->morphTarget[0].normals;
    expectV3d(v[0], 0.5f, 1, 0);
    expectV3d(v[1], 1, 0.5f, 0.25f);
    // Normals take the rotation without the translation: (1, 0, 0) turns into (0, 1, 0), while (0,
    // 0, 1) lies on the axis and stays.
    expectV3d(n[0], 0, 1, 0);
    expectV3d(n[1], 0, 0, 1);
    expectV3d(v[2], 3, 3, 3);  // its id has no bone
    expectV3d(v[3], -1, -1, -1);
    // the box (-1, -1, -1) to (3, 3, 3): centre 1, radius |(2, 2, 2)|
    const TwSphere& s = g->morphTarget[0].boundingSphere;
    expectV3d(s.center, 1, 1, 1);
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(12.0f));
    // The update hands the new sphere on to the atomic and sets the atomic's sphere-dirty flag.
    EXPECT_EQ(a->boundingSphere.radius, s.radius);
    EXPECT_TRUE(a->object.object.privateFlags & kTpAtomicSphereDirty);
    TpClumpDestroy(c);
}

TEST_F(TpSkinTest, AnUpdateWithoutMovedBonesOnlyRenewsTheSphere)
{
    TpClump* c = clumpRead(skinnedClump(false));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(TpSkinClumpSetup(c), c);
    TpAtomic*   a = onlyAtomic(c);
    TpGeometry* g = a->geometry;
    EXPECT_EQ(tpSkinOf(g)->savedNormals, nullptr);
    TwFrame* bone = frameWithUserValue(TpClumpGetFrame(c), 7);
    // Settles the frames first, so that the update finds no bone moved.
    twFrameSyncDirtyList();
    // a stand-in pose: an update that transforms nothing leaves it
    g->morphTarget[0].verts[0] = {9, 9, 9};
    // Zeroed so that the centre checked below can come only from the update.
    a->boundingSphere          = {};
    ASSERT_EQ(TpSkinClumpUpdate(c), 1);
    EXPECT_EQ(tpBoneOf(bone)->state & 3, 0);
    expectV3d(g->morphTarget[0].verts[0], 9, 9, 9);
    expectV3d(a->boundingSphere.center, 4, 4, 4);  // (-1 .. 9) / 2

    // moved, a geometry without normals is skinned in its positions
    TwV3d up = {0, 2, 0};
    TwFrameTranslate(bone, &up, twCombinePostConcat);
    ASSERT_EQ(TpSkinClumpUpdate(c), 1);
    // Skinning starts again from the bind position, not from the (9, 9, 9) written above: (2, 0.5,
    // 0) moved by (0, 2, 0) gives (2, 2.5, 0).
    expectV3d(g->morphTarget[0].verts[0], 2, 2.5f, 0);
    EXPECT_EQ(g->morphTarget[0].normals, nullptr);
    TpClumpDestroy(c);
}

TEST_F(TpSkinTest, SetupAndUpdateNeedAFrameAndASkinnedAtomic)
{
    // The clump has neither frame nor atomic at first; adding the frame alone is still not enough.
    TpClump* empty = TpClumpCreate();
    EXPECT_EQ(TpSkinClumpSetup(empty), nullptr);
    EXPECT_EQ(TpSkinClumpUpdate(empty), 0);
    TpClumpSetFrame(empty, TwFrameCreate());
    EXPECT_EQ(TpSkinClumpSetup(empty), nullptr);  // no atomic
    EXPECT_EQ(TpSkinClumpUpdate(empty), 0);
    TpClumpDestroy(empty);

    // without skin data there is nothing to update until setup gives the
    // geometry an empty record
    ChunkClump cc;
    cc.frames = {frameAt(0, -1, 1), frameAt(1, 0, 7)};
    ChunkAtomic a;
    a.geometry = skinned(false);
    a.geometry.plugins.clear();
    cc.atomics = {a};
    TpClump* c = clumpRead(ChunkWriter().clump(cc).data());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(TpSkinClumpUpdate(c), 0);
    ASSERT_EQ(TpSkinClumpSetup(c), c);
    TpSkin* s = tpSkinOf(onlyAtomic(c)->geometry);
    ASSERT_NE(s, nullptr);
    // The record exists but has no spans, so the update has no vertex to transform and still
    // reports success.
    EXPECT_EQ(s->spans, nullptr);
    EXPECT_EQ(TpSkinClumpUpdate(c), 1);
    TpClumpDestroy(c);
}

}  // namespace
