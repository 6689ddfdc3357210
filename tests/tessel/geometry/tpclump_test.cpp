/*
 * Tests clumps and their atomics from reading to teardown: chunk streams built in memory are read
 * into live objects, which are then cloned, rendered, changed and destroyed. Most expected values
 * lead back to threeAtomics, whose radii 1, 2 and 3 identify the atomics A, B and C wherever they
 * turn up in a list. Three kinds of shared state are followed throughout: reference counts on
 * geometries, dirty marks on frames and spheres, and change counters. Atomics made outside a clump
 * are destroyed before the frame they hang on.
 */
#include "tessel/geometry/tpclump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocwatch.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/maths/twframe.h"

namespace {

// Reading the error also clears it, so a call whose result is ignored makes sure the next check
// sees only what came after.
TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Identity rows translated by (x, y, z), under a parent.
ChunkFrame frameAt(float x, float y, float z, int32_t parent)
{
    // Three matrix rows, then the position, then the index of the parent frame; -1 makes a root.
    return {{1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}, parent, 0, {}};
}

// One triangle; morph targets with the given spheres, positions shifted by k.
ChunkGeometry triangle(std::vector<std::vector<float>> spheres = {{0, 0, 0, 1}})
{
    ChunkGeometry g;
    g.vertices  = 3;
    g.triangles = {{0, 1, 2, -1}};
    float k     = 0;
    for (const auto& s : spheres) {
        ChunkMorphTarget mt;
        for (int i = 0; i < 4; ++i) mt.sphere[i] = s[i];
        // Targets lie 10 apart along x: the first triangle starts at x = 0, the second at 10, the
        // third at 20.
        mt.positions = {k, 0, 0, k + 1, 0, 0, k, 1, 0};
        g.morphTargets.push_back(mt);
        k += 10;
    }
    return g;
}

// A root with two children, and atomics A, B, C (flags 0x05, 0x01, 0x04)
// on frames 0, 1, 2 whose morph target 0 spheres have radii 1, 2, 3.
ChunkClump threeAtomics()
{
    ChunkClump c;
    // Frames 1 and 2 both name frame 0 as their parent, so the hierarchy has a single root.
    c.frames = {frameAt(0, 0, 0, -1), frameAt(1, 0, 0, 0), frameAt(0, 2, 0, 0)};
    const uint32_t flags[3] = {0x05, 0x01, 0x04};
    for (uint32_t i = 0; i < 3; ++i) {
        ChunkAtomic a;
        a.frame    = i;
        a.flags    = flags[i];
        // The radius i + 1 serves as the atomic's name: 1 is A, 2 is B, 3 is C.
        a.geometry = triangle({{0, 0, 0, float(i + 1)}});
        c.atomics.push_back(a);
    }
    return c;
}

// Takes a snapshot in list order. The vector travels through the void pointer because a lambda
// used as a plain function pointer cannot capture. Returning the atomic keeps the walk going. The
// snapshot does not follow later changes, so it has to be taken again after an atomic is
// destroyed.
std::vector<TpAtomic*> atomicsOf(TpClump* c)
{
    std::vector<TpAtomic*> out;
    TpClumpForAllAtomics(
        c,
        [](TpAtomic* a, void* d) {
            static_cast<std::vector<TpAtomic*>*>(d)->push_back(a);
            return a;
        },
        &out);
    return out;
}

class TpClumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(clumpEngineStart(dev));
        // Drops whatever starting the engine may have recorded.
        takeError();
    }
    FakeDevice dev;
};

TEST_F(TpClumpTest, ReadsAClumpWithItsAtomicsInReverseStreamOrder)
{
    TpClump* c = clumpRead(ChunkWriter().clump(threeAtomics()).data());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->object.type, kTwObjClump);
    EXPECT_EQ(TpClumpGetNumAtomics(c), 3);
    TwFrame* root = TpClumpGetFrame(c);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(TwFrameCount(root), 3);

    const std::vector<TpAtomic*> list = atomicsOf(c);
    ASSERT_EQ(list.size(), 3u);
    // The stream holds A, B, C; the clump lists the atomic read last first.
    const float    radii[3] = {3, 2, 1};  // C, B, A
    const uint8_t  flags[3] = {0x04, 0x01, 0x05};
    for (int i = 0; i < 3; ++i) {
        TpAtomic* a = list[i];
        EXPECT_EQ(a->object.object.type, kTwObjAtomic);
        EXPECT_EQ(a->object.object.flags, flags[i]);
        EXPECT_EQ(a->clump, c);
        EXPECT_EQ(a->boundingSphere.radius, radii[i]);
        ASSERT_NE(a->geometry, nullptr);
        // Only the atomic still holds the geometry, so destroying the atomic releases it.
        EXPECT_EQ(a->geometry->refCount, 1);  // the reading reference is gone
        EXPECT_EQ(a->interpolator.flags, 3);
        EXPECT_EQ(a->renderCallBack, tpAtomicRenderCallback);
    }
    // A on the root, B and C on the children
    EXPECT_EQ(TpAtomicGetFrame(list[2]), root);
    // The root sits at the origin, so the children's world positions equal their own offsets: x =
    // 1 for B's frame, y = 2 for C's.
    EXPECT_EQ(TwFrameGetLTM(TpAtomicGetFrame(list[1]))->pos.x, 1.0f);
    EXPECT_EQ(TwFrameGetLTM(TpAtomicGetFrame(list[0]))->pos.y, 2.0f);

    // the walk stops when the callback returns null
    int visits = 0;
    TpClumpForAllAtomics(
        c,
        [](TpAtomic*, void* d) -> TpAtomic* {
            ++*static_cast<int*>(d);
            return nullptr;
        },
        &visits);
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(TpClumpDestroy(c), 1);
}

// Each damaged stream fails the read and leaves nothing behind (the leak
// checker of the sanitizer build watches the last part).
TEST_F(TpClumpTest, RefusesDamagedStreams)
{
    struct Case {
        const char* what;
        std::string bytes;
        int32_t     error;  // 0: not looked at
    };
    std::vector<Case> cases;
    {
        ChunkClump c = threeAtomics();
        // There are three frames, so the valid indexes are 0 to 2 and this is the first one
        // outside.
        c.atomics[1].frame = 3;  // past the frame list
        cases.push_back({"frame index", ChunkWriter().clump(c).data(), kTwErrBadValue});
    }
    {
        ChunkClump c = threeAtomics();
        c.count      = 4;  // one atomic chunk missing
        cases.push_back({"atomic count", ChunkWriter().clump(c).data(), 0});
    }
    {
        ChunkClump c = threeAtomics();
        // The low byte is 3, the right count, so a reader that looked at that byte alone would
        // accept the stream.
        c.count      = 0x01000003;  // all four bytes count
        cases.push_back({"count's high byte", ChunkWriter().clump(c).data(), 0});
    }
    {
        ChunkClump c = threeAtomics();
        c.frames[2].parent = -1;  // a second root nobody would own
        cases.push_back({"second root", ChunkWriter().clump(c).data(), kTwErrBadValue});
    }
    {
        ChunkClump c = threeAtomics();
        // Leaves the third geometry without any morph target, after two atomics have already been
        // read and have to be released again.
        c.atomics[2].geometry.morphTargets.clear();
        cases.push_back({"bad geometry", ChunkWriter().clump(c).data(), 0});
    }
    {
        // the last atomic's extension chunk is cut short
        ChunkClump c = threeAtomics();
        c.atomics.pop_back();
        ChunkWriter w;
        // The clump is assembled by hand with a count of 3 that agrees with the atomics, so the
        // count cannot be the reason for the refusal.
        w.begin(16).begin(1).u32(3).end().frameList(c.frames);
        for (const ChunkAtomic& a : c.atomics) w.atomic(a);
        // The extension's header promises 40 bytes, but its enclosing chunk ends right after it.
        w.begin(20).begin(1).u32(0).u32(5).u32(0).end().geometry(triangle()).header(3, 40).end().end();
        cases.push_back({"atomic extension", w.data(), 0});
    }
    {
        std::string bytes = ChunkWriter().clump(threeAtomics()).data();
        // 12 bytes of the clump's header, then 8 for the type and size of the struct's header,
        // lead to the low byte of its version.
        bytes[12 + 8]     = 0x04;  // the struct chunk's version: 0x304
        cases.push_back({"struct version", bytes, kTwErrChunkVersion});
    }
    for (const Case& k : cases) {
        // Clears the code of the previous row, which is not fetched when that row expects 0.
        takeError();
        EXPECT_EQ(clumpRead(k.bytes), nullptr) << k.what;
        if (k.error) {
            EXPECT_EQ(takeError().errorCode, k.error) << k.what;
        }
    }
}

TEST_F(TpClumpTest, AnAtomicReadFailureFreesTheAtomicAndKeepsTheFrameList)
{
    TwFrame*    f      = TwFrameCreate();
    // A list of one frame, owned by the test: an atomic names its frame by an index into it.
    TwFrameList frames = {&f, 1};
    ChunkWriter w;
    w.begin(20).begin(1).u32(0).u32(5).u32(0).end().geometry(triangle()).header(3, 40).end();
    EXPECT_EQ(clumpReadAtomic(w.data(), &frames), nullptr);
    // By the time the extension fails, the atomic may already hang on the frame, so freeing it has
    // to unlink it as well.
    EXPECT_TRUE(twLinkListEmpty(&f->objectList));  // nothing stayed attached
    EXPECT_EQ(frames.numFrames, 1);
    ChunkAtomic good;
    good.geometry = triangle();
    // The same list serves a second read, which shows that the failure left it usable.
    TpAtomic*   a = clumpReadAtomic(ChunkWriter().atomic(good).data(), &frames);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(TpAtomicGetFrame(a), f);
    EXPECT_EQ(TpAtomicDestroy(a), 1);
    TwFrameDestroy(f);
}

TEST_F(TpClumpTest, InterpolatesTheLocalSphereBetweenMorphTargets)
{
    ChunkAtomic ca;
    ca.geometry = triangle({{0, 0, 0, 1}, {2, 4, 8, 3}, {-1, -1, -1, 5}});
    TwFrame*    f      = TwFrameCreate();
    TwFrameList frames = {&f, 1};
    TpAtomic*   a      = clumpReadAtomic(ChunkWriter().atomic(ca).data(), &frames);
    ASSERT_NE(a, nullptr);
    struct Case {
        int16_t  start, end;
        float    position, recip;
        TwSphere want;
    };
    // The weight is position * recip, applied to the centre and radius alike. Row one: halfway
    // from (0,0,0) radius 1 to (2,4,8) radius 3 gives (1,2,4) and 2. Row two: 1.0 * 0.25 gives a
    // quarter of the way, (0.5,1,2) and 1.5. The last row lies halfway between targets 1 and 2,
    // with radius (3 + 5) / 2 = 4.
    const Case cases[] = {
        {0, 1, 0.5f, 1.0f, {{1, 2, 4}, 2}},
        {0, 1, 1.0f, 0.25f, {{0.5f, 1, 2}, 1.5f}},
        {2, 2, 0.5f, 1.0f, {{-1, -1, -1}, 5}},   // equal targets: that target's sphere
        {0, 3, 0.5f, 1.0f, {{0, 0, 0}, 1}},      // out of range: target 0
        {-1, 1, 0.5f, 1.0f, {{0, 0, 0}, 1}},
        {3, 1, 0.5f, 1.0f, {{0, 0, 0}, 1}},      // the start out of range
        {1, 2, 0.5f, 1.0f, {{0.5f, 1.5f, 3.5f}, 4}},
    };
    // through the world sphere, the frame's sync callback and the update itself
    for (int way = 0; way < 3; ++way) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "way " << way << ", " << k.start << " to " << k.end);
            a->interpolator.startMorphTarget = k.start;
            a->interpolator.endMorphTarget   = k.end;
            a->interpolator.position         = k.position;
            a->interpolator.recipTime        = k.recip;
            // The update clears this mark, so it has to be set again for every row and every way.
            a->interpolator.flags            = kTpInterpolatorDirty;
            a->object.object.privateFlags    = 0;
            if (way == 0) {
                EXPECT_EQ(TpAtomicGetWorldBoundingSphere(a)->radius, k.want.radius);  // the identity frame
            } else if (way == 1) {
                EXPECT_EQ(tpAtomicSyncCallback(&a->object), &a->object);
            } else {
                tpAtomicUpdateBoundingSphere(a);
            }
            EXPECT_EQ(a->interpolator.flags, 0);
            // A new local sphere makes the world sphere stale. Only way 0 goes on to compute the
            // world sphere, which clears that mark again; the other two leave it set.
            EXPECT_EQ(a->object.object.privateFlags, way == 0 ? 0 : kTpAtomicSphereDirty);
            EXPECT_EQ(a->boundingSphere.center.x, k.want.center.x);
            EXPECT_EQ(a->boundingSphere.center.y, k.want.center.y);
            EXPECT_EQ(a->boundingSphere.center.z, k.want.center.z);
            EXPECT_EQ(a->boundingSphere.radius, k.want.radius);
        }
    }
    TpAtomicDestroy(a);
    TwFrameDestroy(f);
}

TEST_F(TpClumpTest, TheWorldSphereFollowsTheFrame)
{
    TpAtomic* a = TpAtomicCreate();
    ASSERT_NE(a, nullptr);
    TwFrame* f = TwFrameCreate();
    TpAtomicSetFrame(a, f);
    a->boundingSphere = {{1, 0, 0}, 2};
    // With the interpolator marked dirty, the sphere set by hand above could be recomputed before
    // it is used.
    a->interpolator.flags = 0;
    const TwV3d move = {0, 5, 0};
    // The frame moves the centre from (1,0,0) to (1,5,0); a pure translation leaves the radius at
    // 2.
    TwFrameTranslate(f, &move, twCombineReplace);
    const TwSphere* w = TpAtomicGetWorldBoundingSphere(a);
    EXPECT_EQ(w->center.x, 1.0f);
    EXPECT_EQ(w->center.y, 5.0f);
    EXPECT_EQ(w->radius, 2.0f);

    struct Case {
        TwV3d scale;
        float radius;
    };
    // Only the length of the at row scales the radius: z scaled by 2 turns 2 into 4, while a
    // factor of 3 on x or y changes nothing.
    const Case cases[] = {{{1, 1, 2}, 4.0f}, {{3, 1, 1}, 2.0f}, {{1, 3, 1}, 2.0f}};
    for (const Case& k : cases) {
        TwMatrix* m = TwFrameGetMatrix(f);
        m->right    = {k.scale.x, 0, 0};
        m->up       = {0, k.scale.y, 0};
        m->at       = {0, 0, k.scale.z};
        // The matrix was written directly, so the frame has to be told before its world matrix and
        // the sphere follow.
        TwFrameUpdateObjects(f);
        EXPECT_EQ(TpAtomicGetWorldBoundingSphere(a)->radius, k.radius);
    }
    // without the dirty bit and with a clean frame nothing is recomputed
    twFrameSyncDirtyList();
    // This call computes the sphere and clears its dirty bit, so the 99 planted next would survive
    // only if the following call leaves it alone.
    TpAtomicGetWorldBoundingSphere(a);
    a->worldBoundingSphere.radius = 99;
    EXPECT_EQ(TpAtomicGetWorldBoundingSphere(a)->radius, 99.0f);
    TpAtomicDestroy(a);
    TwFrameDestroy(f);
}

TEST_F(TpClumpTest, SettingAGeometryCountsReferencesAndMayKeepTheSphere)
{
    ChunkAtomic ca;
    ca.geometry = triangle({{0, 0, 0, 7}});
    TwFrame*    f      = TwFrameCreate();
    TwFrameList frames = {&f, 1};
    TpAtomic*   a      = clumpReadAtomic(ChunkWriter().atomic(ca).data(), &frames);
    ASSERT_NE(a, nullptr);
    TpGeometry* g = a->geometry;
    TpAtomic*   b = TpAtomicCreate();
    // Differs from the geometry's own radius of 7, so that a sphere copied again would be noticed.
    a->boundingSphere.radius = 1;
    // With flags of 0 the atomic takes over the geometry's sphere, hence radius 7 and a second
    // reference.
    TpAtomicSetGeometry(b, g, 0);
    EXPECT_EQ(g->refCount, 2);
    EXPECT_EQ(b->boundingSphere.radius, 7.0f);
    TpAtomicSetGeometry(a, g, 0);  // already its own: nothing happens
    EXPECT_EQ(a->boundingSphere.radius, 1.0f);
    b->boundingSphere.radius = 4;
    TpAtomicSetGeometry(b, nullptr, 0x01);
    EXPECT_EQ(g->refCount, 1);
    // 0x01 keeps the atomic's sphere: the radius stays 4 and does not become 7 again.
    TpAtomicSetGeometry(b, g, 0x01);
    EXPECT_EQ(b->boundingSphere.radius, 4.0f);
    // b still holds the geometry, so g remains valid until b goes as well.
    TpAtomicDestroy(a);
    EXPECT_EQ(g->refCount, 1);
    TpAtomicDestroy(b);
    TwFrameDestroy(f);
}

TEST_F(TpClumpTest, ClonesShareGeometriesAndGetTheirOwnFrames)
{
    TpClump* c = clumpRead(ChunkWriter().clump(threeAtomics()).data());
    ASSERT_NE(c, nullptr);
    // C's own sphere, interpolator and flags, and the clump's callback, go with the copy
    TpAtomic* srcC = atomicsOf(c)[0];
    // Computing the world sphere clears the source's dirty bit; the bit found on the copies below
    // was therefore set by cloning and not copied.
    TpAtomicGetWorldBoundingSphere(srcC);
    ASSERT_EQ(srcC->object.object.privateFlags, 0);
    srcC->boundingSphere = {{1, 2, 3}, 9};
    // In order: flags, start and end morph target, time, recipTime, position.
    srcC->interpolator   = {1, 0, 0, 2.0f, 0.5f, 0.25f};
    c->callback          = [](TpClump* x, void*) { return x; };
    TpAtomic* lone = TpAtomicClone(srcC);  // on its own it has no frame to mark it
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->object.object.privateFlags, kTpAtomicSphereDirty);
    EXPECT_EQ(lone->boundingSphere.radius, 9.0f);
    TpAtomicDestroy(lone);
    TpClump* d = TpClumpClone(c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(TpClumpGetNumAtomics(d), 3);
    EXPECT_EQ(d->callback, c->callback);
    {
        // C comes first in the source and last in the clone, because cloning reverses the list.
        const TpAtomic* copyC = atomicsOf(d)[2];
        EXPECT_EQ(copyC->boundingSphere.center.y, 2.0f);
        EXPECT_EQ(copyC->boundingSphere.radius, 9.0f);
        EXPECT_EQ(copyC->interpolator.flags, 1);
        EXPECT_EQ(copyC->interpolator.time, 2.0f);
        EXPECT_EQ(copyC->interpolator.recipTime, 0.5f);
        EXPECT_EQ(copyC->interpolator.position, 0.25f);
        EXPECT_EQ(copyC->object.object.privateFlags, kTpAtomicSphereDirty);
        EXPECT_EQ(copyC->object.object.flags, 0x04);
    }
    TwFrame* root = TpClumpGetFrame(c);
    TwFrame* copy = TpClumpGetFrame(d);
    EXPECT_NE(copy, root);
    for (TpAtomic* a : atomicsOf(c)) EXPECT_EQ(TpAtomicGetFrame(a)->root, root);  // the clone records are reset
    for (TpAtomic* a : atomicsOf(d)) {
        EXPECT_EQ(a->clump, d);
        EXPECT_EQ(TpAtomicGetFrame(a)->root, copy);
        // The source's atomic and its copy share one geometry, with one reference each.
        EXPECT_EQ(a->geometry->refCount, 2);
    }
    // the clone lists the source's atomics in reverse: A, B, C
    const std::vector<TpAtomic*> mine = atomicsOf(d);
    EXPECT_EQ(mine[0]->boundingSphere.radius, 1.0f);
    EXPECT_EQ(mine[2]->boundingSphere.radius, 9.0f);
    EXPECT_EQ(TwFrameGetLTM(TpAtomicGetFrame(mine[1]))->pos.x, 1.0f);
    EXPECT_EQ(mine[1]->object.object.flags, 0x01);
    TpGeometry* shared = mine[2]->geometry;
    // The source goes first, to show that the clone depends on neither its frames nor its atomics.
    EXPECT_EQ(TpClumpDestroy(c), 1);
    EXPECT_EQ(shared->refCount, 1);  // the clone's atomic keeps it
    EXPECT_EQ(TpClumpDestroy(d), 1);
}

TEST_F(TpClumpTest, ACloneThatCannotCopyEveryAtomicFails)
{
    TpClump* c = clumpRead(ChunkWriter().clump(threeAtomics()).data());
    ASSERT_NE(c, nullptr);
    const std::vector<TpAtomic*> list = atomicsOf(c);
    TwFrame* outside = TwFrameCreate();
    // Two ways to leave an atomic without a counterpart frame: one outside the clump's hierarchy,
    // and none at all. The cast gives both list elements the same type.
    for (TwFrame* frame : {outside, static_cast<TwFrame*>(nullptr)}) {
        // list[1] is B, the middle one, so one copy has already been made when the clone fails.
        TpAtomicSetFrame(list[1], frame);
        takeError();
        EXPECT_EQ(TpClumpClone(c), nullptr);
        EXPECT_EQ(takeError().errorCode, kTwErrAtomicClone);
        EXPECT_EQ(list[0]->geometry->refCount, 1);  // the copies made so far went again
        // A failed clone also has to restore the root records of the source frames, or the clump
        // would be broken for later use.
        EXPECT_EQ(TpAtomicGetFrame(list[2])->root, TpClumpGetFrame(c));
    }
    TpClumpDestroy(c);
    TwFrameDestroy(outside);
}

TEST_F(TpClumpTest, DestroyingAnAtomicTakesItOutOfItsClump)
{
    TpClump* c = clumpRead(ChunkWriter().clump(threeAtomics()).data());
    ASSERT_NE(c, nullptr);
    std::vector<TpAtomic*> list = atomicsOf(c);
    EXPECT_EQ(TpAtomicDestroy(list[1]), 1);
    // The old snapshot still holds the pointer to the destroyed atomic, so it is taken anew.
    list = atomicsOf(c);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->boundingSphere.radius, 3.0f);
    EXPECT_EQ(list[1]->boundingSphere.radius, 1.0f);
    // a callback may destroy the atomic it is handed
    TpClumpForAllAtomics(c, [](TpAtomic* a, void*) { return TpAtomicDestroy(a) ? a : nullptr; }, nullptr);
    // All three kinds of progress had to work for this to be 0: the walk went on after each
    // destruction, and each atomic left the list.
    EXPECT_EQ(TpClumpGetNumAtomics(c), 0);
    EXPECT_EQ(TpClumpDestroy(c), 1);
}

TEST_F(TpClumpTest, RendersTheAtomicsWithTheRenderFlagThroughTheirCallbacks)
{
    TpClump* c = clumpRead(ChunkWriter().clump(threeAtomics()).data());
    ASSERT_NE(c, nullptr);
    // Static because the callback is a plain function pointer and cannot capture a local; cleared
    // because a static keeps its content between runs.
    static std::vector<std::pair<float, float>> seen;  // radius, LTM x when drawn
    seen.clear();
    for (TpAtomic* a : atomicsOf(c))
        a->renderCallBack = [](TpAtomic* x) {
            seen.push_back({x->boundingSphere.radius, TpAtomicGetFrame(x)->ltm.pos.x});
            return x;
        };
    const TwV3d move = {10, 0, 0};
    // Only the root is moved, and its frame is left dirty. The callback reads ltm directly, so the
    // 10 it sees proves that TpClumpRender brought the frames up to date before drawing.
    TwFrameTranslate(TpClumpGetFrame(c), &move, twCombineReplace);
    EXPECT_EQ(TpClumpRender(c), c);
    ASSERT_EQ(seen.size(), 2u);  // C and A; B lacks 0x04
    EXPECT_EQ(seen[0], std::make_pair(3.0f, 10.0f));
    EXPECT_EQ(seen[1], std::make_pair(1.0f, 10.0f));
    TpClumpDestroy(c);
}

TEST_F(TpClumpTest, NewAtomicsAndClumpsStartFromTheirDefaultsAndCountChanges)
{
    TpAtomic* a = TpAtomicCreate();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->object.object.type, kTwObjAtomic);
    EXPECT_EQ(a->object.object.flags, 0x05);
    EXPECT_EQ(a->object.object.privateFlags, 0x01);
    // A new atomic starts at 1 while a new clump starts at 0, so the counts below have different
    // bases.
    EXPECT_EQ(a->changeCounter, 1);
    for (const TwSphere* s : {&a->boundingSphere, &a->worldBoundingSphere}) {
        EXPECT_EQ(s->center.x, 0.0f);
        EXPECT_EQ(s->center.y, 0.0f);
        EXPECT_EQ(s->center.z, 0.0f);
        EXPECT_EQ(s->radius, 0.0f);
    }
    EXPECT_EQ(a->interpolator.flags, 3);
    EXPECT_EQ(a->interpolator.startMorphTarget, 0);
    EXPECT_EQ(a->interpolator.endMorphTarget, 0);
    EXPECT_EQ(a->interpolator.time, 1.0f);
    EXPECT_EQ(a->interpolator.recipTime, 1.0f);
    EXPECT_EQ(a->interpolator.position, 0.0f);

    TpClump* c = TpClumpCreate();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->object.type, kTwObjClump);
    EXPECT_EQ(c->object.flags, 0);
    EXPECT_EQ(c->object.privateFlags, 0);
    EXPECT_EQ(c->changeCounter, 0);
    EXPECT_EQ(c->callback, tpClumpDefaultCallback);

    // each change counts one; a frame given marks the world sphere stale
    TwFrame* f = TwFrameCreate();
    // Cleared so that the mark checked below can only come from setting the frame.
    a->object.object.privateFlags = 0;
    TpAtomicSetFrame(a, f);
    EXPECT_EQ(a->changeCounter, 2);
    EXPECT_EQ(a->object.object.privateFlags, kTpAtomicSphereDirty);
    ChunkAtomic ca;
    ca.geometry        = triangle();
    TwFrameList frames = {&f, 1};
    // holder exists to supply a geometry, and it hangs on the same frame f as a.
    TpAtomic*   holder = clumpReadAtomic(ChunkWriter().atomic(ca).data(), &frames);
    ASSERT_NE(holder, nullptr);
    TpGeometry* g = holder->geometry;
    // Cleans f first, because attaching the atomics has marked it and the next check is about the
    // geometry alone.
    twFrameSyncDirtyList();
    TpAtomicSetGeometry(a, g, 0x01);  // keeps the sphere and the frame alone
    EXPECT_EQ(a->changeCounter, 3);
    EXPECT_FALSE(TwFrameDirty(f));
    // Taking the geometry off and putting it back count as two changes, 3 to 5. Without 0x01 the
    // second one renews the sphere and therefore marks the frame dirty.
    TpAtomicSetGeometry(a, nullptr, 0x01);
    TpAtomicSetGeometry(a, g, 0);
    EXPECT_EQ(a->changeCounter, 5);
    EXPECT_TRUE(TwFrameDirty(f));
    TpClumpAddAtomic(c, a);
    EXPECT_EQ(a->changeCounter, 6);
    EXPECT_EQ(c->changeCounter, 1);
    TpClumpSetFrame(c, f);
    EXPECT_EQ(c->changeCounter, 2);
    // Destroying a clump takes its root frame along, so f is detached first and can be destroyed
    // by the test at the end.
    TpClumpSetFrame(c, nullptr);

    // a sharer that took in the geometry's last lock counts out when it lets go
    g->lockSeen = 1;
    TpAtomicSetGeometry(holder, nullptr, 0x01);  // it never took that lock in
    EXPECT_EQ(g->lockSeen, 1);
    TpAtomicSetGeometry(holder, g, 0x01);
    // Makes holder look as if it had taken in the latest lock: its serial equals the geometry's,
    // so letting go lowers lockSeen from 1 to 0.
    holder->lockSerialSeen = g->lockSerial;
    TpAtomicSetGeometry(holder, nullptr, 0x01);
    EXPECT_EQ(g->lockSeen, 0);
    TpAtomicDestroy(holder);

    // an atomic going gives back its instanced vertices
    static int freed;
    freed          = 0;
    TpAtomic* inst = TpAtomicCreate();
    // The entry's reference is the atomic's own repEntry, which is how destroying the atomic finds
    // it and triggers the callback.
    ASSERT_NE(TwResourcesAllocateResEntry(inst, &inst->repEntry, 16, [](TwResEntry*) { ++freed; }), nullptr);
    TpAtomicDestroy(inst);
    EXPECT_EQ(freed, 1);

    // an atomic going lets its frame's objects know
    twFrameSyncDirtyList();
    TpClumpDestroy(c);  // a with it; no frame: nothing else goes
    EXPECT_TRUE(TwFrameDirty(f));
    TwFrameDestroy(f);
}

TEST_F(TpClumpTest, AtomicsComeTwentyAndClumpsTenToABlock)
{
    std::vector<TpAtomic*> atomics;
    std::vector<TpClump*>  clumps;
    // 45 creations in a row contain at least two starts of a block of 20, wherever the first one
    // falls, and 25 do the same for blocks of 10. The tests below use only the distances between
    // starts, so records already handed out do not matter.
    const std::vector<int> a = allocBlockStarts([&](int) { atomics.push_back(TpAtomicCreate()); }, 45);
    const std::vector<int> c = allocBlockStarts([&](int) { clumps.push_back(TpClumpCreate()); }, 25);
    for (TpAtomic* x : atomics) ASSERT_NE(x, nullptr);
    for (TpClump* x : clumps) ASSERT_NE(x, nullptr);
    ASSERT_GE(a.size(), 2u);
    ASSERT_GE(c.size(), 2u);
    for (size_t k = 1; k < a.size(); k++) EXPECT_EQ(a[k] - a[k - 1], 20) << k;
    for (size_t k = 1; k < c.size(); k++) EXPECT_EQ(c[k] - c[k - 1], 10) << k;
    for (TpAtomic* x : atomics) TpAtomicDestroy(x);
    for (TpClump* x : clumps) TpClumpDestroy(x);
}

TEST_F(TpClumpTest, ClosingTheModuleDestroysWhatWasLeftAlive)
{
    TpClump* c = clumpRead(ChunkWriter().clump(threeAtomics()).data());
    ASSERT_NE(c, nullptr);
    TpGeometry* g    = atomicsOf(c)[0]->geometry;
    TpAtomic*   lone = TpAtomicCreate();
    TpAtomicSetGeometry(lone, g, 0);
    TpGeometryAddRef(g);
    // One reference each for the clump's atomic, for lone and for the test itself.
    EXPECT_EQ(g->refCount, 3);
    // something else placed by the clump's root: the root goes with the clump
    TwObjectHasFrame other = {};
    // A link that points to itself belongs to no list yet.
    other.lFrame           = {&other.lFrame, &other.lFrame};
    other.sync             = [](TwObjectHasFrame* o) { return o; };
    _twObjectHasFrameSetFrame(&other, TpClumpGetFrame(c));
    ASSERT_EQ(other.object.parent, TpClumpGetFrame(c));
    // Destroys the clump and the lone atomic, which gives back two of the three references; the
    // test's own one is left.
    _tpClumpClose(TwEngineInstance, tpClumpOffset, 0);
    // The root frame was destroyed with the clump, and it let go of the foreign object instead of
    // leaving it a dangling parent.
    EXPECT_EQ(other.object.parent, nullptr);
    EXPECT_EQ(g->refCount, 1);
    EXPECT_EQ(tpClumpModuleCount, 0);
    // With the module closed there is nothing to allocate from, so creating a clump answers null.
    EXPECT_EQ(TpClumpCreate(), nullptr);
    // Gives back the last reference, the one added by the test.
    TpGeometryDestroy(g);
}

}  // namespace
