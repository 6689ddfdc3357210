/*
 * Checks lights from creation and setters up to the stage that lights an atomic. The fixture
 * starts a world engine for the test, and the stage test builds a world of two sectors, ties
 * lights and an atomic to them, and first runs the stage with a recording applier, then with the
 * pipeline's own. Control runs from the record's owner to the atomic, its sectors and their
 * lights. The stage moves on the engine's lightFrame stamp with each lit run, and a light that
 * already carries the stamp is not applied a second time. curWorld has to be set, and the dirty
 * frames synced, before the stage finds lights.
 */
#include "tessel/geometry/tplight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/allocwatch.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "support/worldengine.h"
#include "support/x87oracle.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/im/twd3dlight.h"
#include "tessel/im/twim3d.h"
#include "tessel/im/twpipeline.h"
#include "tessel/world/tpworldobj.h"

namespace {

// Also called for its side effect: reading the error drops it, so a later check sees the code of
// its own failure and not a stale one.
TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

class TpLightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(worldEngineStart(dev));
        takeError();
    }
    // The stage test leaves curWorld pointing at a world it has destroyed. Clearing it here also
    // covers a test that an ASSERT ended early.
    void TearDown() override { TwEngineInstance->curWorld = nullptr; }
    FakeDevice dev;
};

TEST_F(TpLightTest, CreatesTheFiveKindsAndRefusesOthers)
{
    struct Case {
        int32_t          type;
        TpLightApplyFunc fn;
    };
    const Case cases[] = {{kTpLightDirectional, twD3DLightDirectional}, {kTpLightAmbient, twD3DLightAmbient},
                          {kTpLightPoint, twD3DLightPoint},             {kTpLightSpot, twD3DLightSpot},
                          {kTpLightSoftSpot, twD3DLightSoftSpot}};
    // Pins the engine's stamp so that the 0xFFFF expected below is definite: it is 0 - 1 in 16
    // bits.
    TwEngineInstance->lightFrame = 0;
    for (const Case& k : cases) {
        TpLight* l = TpLightCreate(k.type);
        ASSERT_NE(l, nullptr) << k.type;
        EXPECT_EQ(l->object.object.type, kTwObjLight);
        EXPECT_EQ(TpLightGetType(l), k.type);
        EXPECT_EQ(l->lightFunc, k.fn);
        EXPECT_EQ(TpLightGetFlags(l), kTpLightAtomics | kTpLightWorld);
        EXPECT_EQ(l->object.object.privateFlags, kTpLightGrey);
        EXPECT_EQ(l->radius, 0.0f);
        EXPECT_EQ(l->cone, 0.0f);
        EXPECT_EQ(TpLightGetColor(l)->alpha, 1.0f);
        EXPECT_EQ(l->lightFrame, 0xFFFF);  // differs from the engine's stamp
        EXPECT_EQ(l->changeCounter, 1);
        EXPECT_EQ(TpLightGetFrame(l), nullptr);
        EXPECT_TRUE(twLinkListEmpty(&l->lightTies));
        EXPECT_EQ(TpLightDestroy(l), 1);
    }
    // 0x101 cut to eight bits would be 1, so the refusal has to look at the whole number and not
    // at its low byte.
    for (int32_t type : {0, 3, 0x7F, 0x83, 0x101}) {
        takeError();
        EXPECT_EQ(TpLightCreate(type), nullptr) << type;
        EXPECT_EQ(takeError().errorCode, kTwErrBadValue);
    }
}

TEST_F(TpLightTest, SettersStoreAndCount)
{
    TpLight* l = TpLightCreate(kTpLightPoint);
    struct Case {
        TwRGBAReal c;
        uint8_t    grey;
    };
    // The rows fit a test of red against green and of red against blue in which an unordered
    // comparison counts as equal. With red NaN both comparisons pass, giving 1. With green NaN the
    // first passes, but red 0.5 against blue 0.2 fails, giving 0.
    const Case cases[] = {{{0.5f, 0.5f, 0.5f, 1}, 1}, {{0.5f, 0.5f, 0.4f, 1}, 0}, {{0.4f, 0.5f, 0.5f, 0}, 0},
                          {{NAN, 0.5f, 0.2f, 1}, 1}, {{0.5f, NAN, 0.2f, 1}, 0}};
    for (const Case& k : cases) {
        TpLightSetColor(l, &k.c);
        EXPECT_EQ(l->object.object.privateFlags, k.grey) << k.c.red << " " << k.c.green << " " << k.c.blue;
        EXPECT_EQ(TpLightGetColor(l)->blue, k.c.blue);
    }
    TwFrame* f = TwFrameCreate();
    TpLightSetFrame(l, f);
    EXPECT_EQ(TpLightGetFrame(l), f);
    // Empties the dirty list first, so that the frame can be dirty below through the radius setter
    // alone.
    twFrameSyncDirtyList();
    TpLightSetRadius(l, 4.5f);
    EXPECT_EQ(l->radius, 4.5f);
    EXPECT_TRUE(TwFrameDirty(f));  // so that a world ties it again
    // The flags are kept in eight bits: 0x182 loses its 0x100 and reads back as 0x82.
    TpLightSetFlags(l, 0x182);
    EXPECT_EQ(TpLightGetFlags(l), 0x82);
    TpLightSetConeAngle(l, 0.5f);
    // Creation leaves 1, the colour loop adds 5, the frame, radius, flags and cone setters add 4,
    // and the sync adds 1, which makes 11.
    EXPECT_EQ(l->changeCounter, 1 + 5 + 4 + 1);  // and the world's sync
    TpLightDestroy(l);
    // Destroying the light takes it off the frame's list but leaves the frame alive, so the frame
    // is destroyed separately.
    EXPECT_TRUE(twLinkListEmpty(&f->objectList));
    TwFrameDestroy(f);
}

// The tangent is the x87's, in the precision of the control word in force:
// at 0.55 single precision rounding down gives other bits than extended.
TEST_F(TpLightTest, TheConeIsTheExtendedPrecisionTangent)
{
    TpLight* l = TpLightCreate(kTpLightSpot);
    // Precision 64 is the x87's full significand. The results are compared bit for bit as floats,
    // with no tolerance.
    for (float a : {0.511f, 0.519f, 0.7853982f, 1.2f, -0.3f}) {
        TpLightSetConeAngle(l, a);
        EXPECT_EQ(l->cone, x87OracleTanFloat(a, x87OracleCw(64, 0))) << a;
    }
    {
        X87CwScope single(x87OracleCw(24, 1));  // single precision, rounding down
        TpLightSetConeAngle(l, 0.55f);
    }
    EXPECT_EQ(l->cone, x87OracleTanFloat(0.55f, x87OracleCw(24, 1)));
    // Guards the case itself: if both control words gave the same bits at 0.55, the check above
    // could not tell which one the setter obeyed.
    EXPECT_NE(l->cone, x87OracleTanFloat(0.55f, x87OracleCw(64, 0)));
    TpLightDestroy(l);
}

// The atomic lighting stage in a world of two sectors split at x = 5: both
// hold a point light, the right one also a light that does not light atomics;
// the world has a directional light for atomics and an ambient one for
// sectors only.
int listLengthOf(TwLinkList* list)
{
    // The walk ends at the list's terminator link, not at null.
    int n = 0;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list); l = l->next) ++n;
    return n;
}

// The inverse is the stage's own local: copied while the callback runs.
struct Applied {
    TpLight* light;
    // Tells a null inverse from a real one, since the copy below is a zero matrix when none was
    // passed.
    bool     hadInverse;
    TwMatrix inverse;
    float    scale;
    float    ambient;
};
// Global because the applier gets no pointer of the test's own; it must be cleared before each run
// that is counted.
std::vector<Applied> gApplied;

// The stage receives this function as a void pointer, so the compiler cannot check the signature.
// It has to match the stage's applier type by hand.
void recordApply(void*, TpLight* light, const TwMatrix* inverse, float scale, const TpSurfaceProperties* surface)
{
    gApplied.push_back({light, inverse != nullptr, inverse ? *inverse : TwMatrix{}, scale, surface->ambient});
}

TEST_F(TpLightTest, TheAtomicStageAppliesEachLightOfItsSectorsOnce)
{
    TpWorld* world = worldOfSlabs({5}, 20);
    ASSERT_NE(world, nullptr);
    TpLight* sun        = TpLightCreate(kTpLightDirectional);
    TpLight* sky        = TpLightCreate(kTpLightAmbient);
    TpLight* lamp       = TpLightCreate(kTpLightPoint);
    TpLight* sectorOnly = TpLightCreate(kTpLightPoint);
    TpLightSetFlags(sky, kTpLightWorld);
    TpLightSetFlags(sectorOnly, kTpLightWorld);
    TpLightSetFrame(lamp, TwFrameCreate());  // at the origin, reaching both sectors
    TpLightSetRadius(lamp, 100.0f);
    // At x = 15 with radius 1 it spans 14 to 16, so it is tied to the right sector alone.
    TpLightSetFrame(sectorOnly, worldFrameAt({15, 5, 5}));
    TpLightSetRadius(sectorOnly, 1.0f);
    for (TpLight* l : {sun, sky, lamp, sectorOnly}) ASSERT_EQ(TpWorldAddLight(world, l), world);
    const std::vector<TpWorldSector*> sectors = worldSectors(world);
    // a walker's place marker among the right sector's ties is passed over
    TpLightTie marker = {{}, nullptr, {}, sectors[1]};

    ChunkAtomic ca;
    ca.geometry.format   = 0x20 | 0x10;  // light, normals
    ca.geometry.vertices = 3;
    ca.geometry.surface[0] = 0.25f;
    ca.geometry.triangles = {{0, 1, 2, -1}};
    ca.geometry.morphTargets = {ChunkMorphTarget{{0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}}};
    TwFrame*    frame  = TwFrameCreate();
    TwFrameList frames = {&frame, 1};
    TpAtomic*   atomic = clumpReadAtomic(ChunkWriter().atomic(ca).data(), &frames);
    ASSERT_NE(atomic, nullptr);
    TwMatrix* m = TwFrameGetMatrix(frame);
    m->at       = {0, 0, 2};  // the inverse's at vector has length 0.5
    m->pos      = {5, 5, 5};  // its sphere of radius 2 reaches both sectors
    // The matrix was written field by field, so flags describing its former contents no longer
    // hold; an at vector of length 2 is not orthonormal.
    m->flags    = 0;
    TpClump* clump = TpClumpCreate();
    TpClumpSetFrame(clump, frame);
    TpClumpAddAtomic(clump, atomic);
    ASSERT_EQ(TpWorldAddClump(world, clump), world);
    twFrameSyncDirtyList();
    ASSERT_EQ(listLengthOf(&atomic->llWorldSectorsInAtomic), 2);
    EXPECT_EQ(listLengthOf(&sectors[1]->lightsInWorldSector), 2);
    // Added after the count above, so the 2 stands for real ties. The marker has no light behind
    // it, and following it would go through null.
    twLinkListAdd(&sectors[1]->lightsInWorldSector, &marker.lWorldSector);

    TwD3DInstance record = {};
    record.header.owner  = atomic;
    gApplied.clear();
    tpAtomicLightStage(&record, reinterpret_cast<void*>(&recordApply));
    EXPECT_TRUE(gApplied.empty()) << "no world, no lights";

    TwEngineInstance->curWorld = world;
    const uint16_t before      = TwEngineInstance->lightFrame;
    // The second run shows that the stamp moves on: with the old stamp the lamp would look already
    // handled and be left out.
    for (int run = 1; run <= 2; run++) {
        gApplied.clear();
        tpAtomicLightStage(&record, reinterpret_cast<void*>(&recordApply));
        EXPECT_EQ(TwEngineInstance->lightFrame, uint16_t(before + run));
        ASSERT_EQ(gApplied.size(), 2u) << "run " << run;
        EXPECT_EQ(gApplied[0].light, sun);
        EXPECT_EQ(gApplied[1].light, lamp);  // once, though both sectors hold it
        for (const Applied& a : gApplied) {
            EXPECT_EQ(a.scale, 0.5f);
            EXPECT_EQ(a.ambient, 0.25f);
            ASSERT_TRUE(a.hadInverse);
            EXPECT_EQ(a.inverse.at.z, 0.5f);
            EXPECT_EQ(a.inverse.pos.x, -5.0f);
        }
        EXPECT_EQ(lamp->lightFrame, TwEngineInstance->lightFrame);
        // The stamp is set even on a light whose flags then keep it from being applied.
        EXPECT_EQ(sectorOnly->lightFrame, TwEngineInstance->lightFrame);
    }

    // a geometry that is not to be lit is left alone
    atomic->geometry->flags &= uint8_t(~kTpGeometryLight);
    gApplied.clear();
    tpAtomicLightStage(&record, reinterpret_cast<void*>(&recordApply));
    EXPECT_TRUE(gApplied.empty());
    atomic->geometry->flags |= kTpGeometryLight;

    // through the atomic pipeline's own applier, the shared lamp adds its light once
    TpLightSetFlags(sun, 0);
    std::vector<TwD3DCamVertex> cam(3);
    TwD3DIm3DLevel level = {};
    twD3DIm3DLevel       = &level;
    twD3DCamBase         = cam.data();
    record.data.vertexCount = 3;
    record.data.stride      = 28;
    // position, normal and a colour word each
    std::vector<float> vertices = {0, 0, -10, 0, 0, 1, 0, 0, -10, 0, 0, 1, 0, 0, -10, 0, 0, 1, 0, 0, 0};
    // Seven floats to a vertex make the stride of 28. Read that way, the positions are (0,0,-10),
    // (0,-10,0) and (-10,0,0), each with its normal along the positive side of the same axis. The
    // lamp lies at (-5,-5,-2.5) in the atomic's space, so each normal faces it and each vertex
    // gets light.
    record.data.vertices = reinterpret_cast<uint8_t*>(vertices.data());
    tpAtomicLightStage(&record, reinterpret_cast<void*>(&twD3DApplyLight));
    std::vector<TwD3DCamVertex> once(3);
    twD3DCamBase = once.data();
    TwMatrix inverse;
    TwMatrixInvert(&inverse, TwFrameGetLTM(frame));
    // One direct call into a fresh buffer is the yardstick: light adds up, so a lamp applied for
    // both sectors would give twice this colour.
    twD3DLightPoint(&record, lamp, &inverse, 0.5f, &atomic->geometry->surfaceProps);
    EXPECT_EQ(record.data.litFlag, 1);
    for (int i = 0; i < 3; i++) {
        // Without this, two buffers left at zero would also compare equal.
        EXPECT_GT(cam[size_t(i)].colour[0], 0.0f);
        EXPECT_EQ(cam[size_t(i)].colour[0], once[size_t(i)].colour[0]) << i;
    }
    twD3DIm3DLevel = nullptr;
    // The marker lives on this function's stack and must leave the sector's list before the world
    // is taken apart.
    twLLLinkRemove(&marker.lWorldSector);
    TpWorldRemoveClump(world, clump);
    TpClumpDestroy(clump);
    for (TpLight* l : {sun, sky, lamp, sectorOnly}) TpWorldRemoveLight(world, l);
    vslTpWorldDestroy(world);
}


TEST_F(TpLightTest, NewLightsLightBothAndComeTwentyToABlock)
{
    std::vector<TpLight*> made;
    std::vector<int>      fresh;  // the creations that allocated
    {
        AllocWatch watch;
        for (int i = 0; i < 45; i++) {
            const size_t before = AllocWatch::calls;
            made.push_back(TpLightCreate(kTpLightPoint));
            ASSERT_NE(made.back(), nullptr) << i;
            if (AllocWatch::calls != before) fresh.push_back(i);
        }
    }
    EXPECT_EQ(TpLightGetFlags(made[0]), 3);  // atomics and world sectors
    // The first new block comes within the first 20 creations, depending on what was free before,
    // and the next one 20 later, by index 39 at the latest. 45 creations therefore show at least
    // two.
    ASSERT_GE(fresh.size(), 2u);
    for (size_t k = 1; k < fresh.size(); k++) EXPECT_EQ(fresh[k] - fresh[k - 1], 20) << k;
    for (TpLight* l : made) TpLightDestroy(l);
}

}  // namespace
