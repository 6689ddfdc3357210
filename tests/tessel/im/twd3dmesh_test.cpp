// Atomic instancing and mesh rendering on the recording device: what is drawn
// shows which parts of the cached instance were rebuilt.
#include "tessel/im/twd3dmesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "support/im3dscene.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/geometry/tpmesh.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/world/tpworld.h"

namespace {

ChunkFrame frameAt(float x, float y, float z)
{
    return {{1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}, -1, 0, {}};
}

// A quad facing the camera at z 0 of its frame, inside the view at z 2:
// pre-lit, textured, two morph targets (the second 0.5 further right).
ChunkGeometry quad(uint32_t extra = 0, std::vector<uint8_t> material = {255, 255, 255, 255})
{
    ChunkGeometry g;
    g.format   = kTpGeometryPrelit | kTpGeometryTextured | extra;
    g.vertices = 4;
    g.prelit   = {10, 20, 30, 200, 40, 50, 60, 210, 70, 80, 90, 220, 100, 110, 120, 230};
    g.uv       = {0, 0, 0, 1, 1, 1, 1, 0};
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    ChunkMorphTarget a, b;
    a.positions = {0.5f, 0.5f, 0, 0.5f, 1.5f, 0, 1.5f, 1.5f, 0, 1.5f, 0.5f, 0};
    b.positions = a.positions;
    for (size_t i = 0; i < 12; i += 3) b.positions[i] += 0.5f;
    g.morphTargets = {a, b};
    ChunkMaterial m;
    for (int i = 0; i < 4; i++) m.rgba[i] = material[size_t(i)];
    g.materials = {{-1}, {m}};
    return g;
}

TpClump* quadClump(const ChunkGeometry& g)
{
    ChunkClump c;
    c.frames = {frameAt(0, 0, 2)};
    ChunkAtomic a;
    a.geometry = g;
    c.atomics  = {a};
    return clumpRead(ChunkWriter().clump(c).data());
}

TpAtomic* firstAtomic(TpClump* c)
{
    TpAtomic* out = nullptr;
    TpClumpForAllAtomics(
        c,
        [](TpAtomic* a, void* d) -> TpAtomic* {
            *static_cast<TpAtomic**>(d) = a;
            return nullptr;
        },
        &out);
    return out;
}

TwD3DInstanceData& instanceOf(TpAtomic* a) { return reinterpret_cast<TwD3DInstance*>(a->repEntry)->data; }

uint32_t argb(const std::vector<uint8_t>& p, size_t v)
{
    return uint32_t(p[4 * v + 3]) << 24 | uint32_t(p[4 * v]) << 16 | uint32_t(p[4 * v + 1]) << 8 | p[4 * v + 2];
}

class TwD3DMeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.scene.attach = clumpEngineAttach;
        ASSERT_TRUE(s.start(twPerspective));
        rec.install();
    }
    void TearDown() override { D3DRecorder::uninstall(); }
    // The one draw of a render, its vertices by number.
    D3DCall render(TpClump* c)
    {
        rec.clear();
        TpClumpRender(c);
        const std::vector<D3DCall> draws = rec.draws();
        EXPECT_EQ(draws.size(), 1u);
        return draws.empty() ? D3DCall{} : draws[0];
    }
    Im3DScene   s;
    D3DRecorder rec;
};

TEST_F(TwD3DMeshTest, TheInstanceIsCachedAndRebuiltOnlyWhereLocked)
{
    const ChunkGeometry cg = quad();
    TpClump*            c  = quadClump(cg);
    ASSERT_NE(c, nullptr);
    TpAtomic*   a = firstAtomic(c);
    TpGeometry* g = a->geometry;
    D3DCall     d = render(c);
    ASSERT_EQ(d.indices.size(), 6u);
    for (size_t v = 0; v < 4; v++) EXPECT_EQ(d.vertices[v].diffuse, argb(cg.prelit, v)) << v;
    EXPECT_FLOAT_EQ(d.vertices[0].x, 0.25f * 640);
    EXPECT_FLOAT_EQ(d.vertices[0].u, 0.0f);
    EXPECT_FLOAT_EQ(d.vertices[1].v, 1.0f);
    TwResEntry* entry = a->repEntry;

    // changes without a lock are not seen: the cache is used as it is
    g->preLitLum[0]                = {1, 2, 3, 255};
    g->morphTarget[0].verts[0].x   = 0.75f;
    g->texCoords[1].v              = 0.5f;
    d = render(c);
    EXPECT_EQ(a->repEntry, entry);
    EXPECT_EQ(d.vertices[0].diffuse, argb(cg.prelit, 0));
    EXPECT_FLOAT_EQ(d.vertices[0].x, 0.25f * 640);

    struct Step {
        int32_t  lock;
        uint32_t diffuse;  // of vertex 0 after it
        float    x;        // of vertex 0
        float    v;        // of vertex 1
    };
    const Step steps[] = {
        {kTpGeometryLockPrelight, 0xFF010203u, 0.25f * 640, 1.0f},
        {kTpGeometryLockTexCoords, 0xFF010203u, 0.25f * 640, 0.5f},
        {kTpGeometryLockVertices, 0xFF010203u, 0.375f * 640, 0.5f},
    };
    for (const Step& k : steps) {
        TpGeometryLock(g, k.lock);
        d = render(c);
        EXPECT_EQ(a->repEntry, entry) << k.lock;
        EXPECT_EQ(g->lockFlags, 0) << k.lock;
        EXPECT_EQ(d.vertices[0].diffuse, k.diffuse) << k.lock;
        EXPECT_FLOAT_EQ(d.vertices[0].x, k.x) << k.lock;
        EXPECT_FLOAT_EQ(d.vertices[1].v, k.v) << k.lock;
    }
    TpClumpDestroy(c);
}

TEST_F(TwD3DMeshTest, AGeometrySharedByTwoAtomicsKeepsItsLockUntilBothSawIt)
{
    TpClump* c = quadClump(quad());
    ASSERT_NE(c, nullptr);
    TpClump*    twin = TpClumpClone(c);
    TpGeometry* g    = firstAtomic(c)->geometry;
    ASSERT_EQ(g->refCount, 2);
    render(c);
    render(twin);
    TpGeometryLock(g, kTpGeometryLockPrelight);
    g->preLitLum[2] = {9, 8, 7, 255};
    EXPECT_EQ(render(c).vertices[2].diffuse, 0xFF090807u);
    EXPECT_NE(g->lockFlags, 0) << "the twin has not looked yet";
    EXPECT_EQ(render(c).vertices[2].diffuse, 0xFF090807u);
    EXPECT_NE(g->lockFlags, 0) << "looking twice is one look";
    EXPECT_EQ(render(twin).vertices[2].diffuse, 0xFF090807u);
    EXPECT_EQ(g->lockFlags, 0);
    TpClumpDestroy(twin);
    TpClumpDestroy(c);
}

TEST_F(TwD3DMeshTest, ARebuiltInstanceIsNoSecondLookAtALock)
{
    TpClump* c = quadClump(quad());
    ASSERT_NE(c, nullptr);
    TpClump* twin  = TpClumpClone(c);
    TpClump* other = quadClump(quad());
    ASSERT_NE(other, nullptr);
    TpAtomic*   a = firstAtomic(c);
    TpGeometry* g = a->geometry;
    struct Drop {
        const char* how;
        void (*drop)(TpAtomic* a, TpGeometry* elsewhere);
    };
    const Drop drops[] = {
        {"evicted", [](TpAtomic* a, TpGeometry*) { TwResourcesFreeResEntry(a->repEntry); }},
        {"geometry swapped away and back",
         [](TpAtomic* a, TpGeometry* elsewhere) {
             TpGeometry* own = a->geometry;
             TpGeometryAddRef(own);
             TpAtomicSetGeometry(a, elsewhere, 0);
             TpAtomicSetGeometry(a, own, 0);
             TpGeometryDestroy(own);
         }},
    };
    uint8_t shade = 1;
    for (const Drop& k : drops) {
        render(c);
        render(twin);
        TpGeometryLock(g, kTpGeometryLockPrelight);
        g->preLitLum[2]      = {shade, 8, 7, 255};
        const uint32_t want = 0xFF000807u | uint32_t(shade) << 16;
        EXPECT_EQ(render(c).vertices[2].diffuse, want) << k.how;
        k.drop(a, firstAtomic(other)->geometry);
        EXPECT_EQ(render(c).vertices[2].diffuse, want) << k.how;
        EXPECT_NE(g->lockFlags, 0) << k.how << ": the twin has not looked yet";
        EXPECT_EQ(render(twin).vertices[2].diffuse, want) << k.how;
        EXPECT_EQ(g->lockFlags, 0) << k.how;
        shade++;
    }
    TpClumpDestroy(other);
    TpClumpDestroy(twin);
    TpClumpDestroy(c);
}

TEST_F(TwD3DMeshTest, ANewGeometryOrMeshHeaderIsInstancedAfresh)
{
    TpClump* c = quadClump(quad());
    ASSERT_NE(c, nullptr);
    TpAtomic* a = firstAtomic(c);
    render(c);
    // another geometry whose header happens to carry the same serial
    ChunkAtomic  other;
    other.geometry = quad();
    other.geometry.prelit[0] = 99;
    TwFrame*    f      = TpAtomicGetFrame(a);
    TwFrameList frames = {&f, 1};
    TpAtomic*   b      = clumpReadAtomic(ChunkWriter().atomic(other).data(), &frames);
    ASSERT_NE(b, nullptr);
    b->geometry->mesh->serialNum = a->geometry->mesh->serialNum;
    TpAtomicSetGeometry(a, b->geometry, 0);
    EXPECT_EQ(a->repEntry, nullptr);
    EXPECT_EQ(render(c).vertices[0].diffuse & 0xFF0000u, 99u << 16);
    EXPECT_NE(a->geometry->mesh->serialNum, 0);
    TpAtomicDestroy(b);
    TpClumpDestroy(c);
}

TEST_F(TwD3DMeshTest, StripsBecomeListsAndShortStripsMakeNothing)
{
    ChunkGeometry g = quad();
    g.vertices      = 5;
    g.prelit.resize(20, 255);
    g.uv.resize(10, 0);
    g.triangles = {{0, 1, 2, 0}};
    for (ChunkMorphTarget& mt : g.morphTargets) mt.positions.resize(15, 1.0f);
    g.mesh = ChunkMeshSet{kTpMeshTriStrip, {{0, {3}}, {0, {0, 1, 2, 3, 4}}, {0, {4, 2}}}};
    TpClump* c = quadClump(g);
    ASSERT_NE(c, nullptr);
    TpAtomic* a = firstAtomic(c);
    TpClumpRender(c);
    ASSERT_NE(a->repEntry, nullptr);
    const TwD3DInstanceData& d = instanceOf(a);
    ASSERT_EQ(d.indexCount, 3);
    EXPECT_EQ(std::vector<uint16_t>(d.indices, d.indices + 9), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
    EXPECT_EQ(a->repEntry->size, 5 * 36 + 3 * 6 + 136);  // vertices, triangles, the record with its matrix
    TpClumpDestroy(c);
}

TEST_F(TwD3DMeshTest, MorphTargetsAreInterpolatedAndUnlitGeometryIsBlack)
{
    for (bool secondHasPositions : {true, false}) {
        ChunkGeometry g = quad();
        g.format &= ~uint32_t(kTpGeometryPrelit);
        g.prelit.clear();
        if (!secondHasPositions) g.morphTargets[1].positions.clear();
        TpClump* c = quadClump(g);
        ASSERT_NE(c, nullptr);
        TpAtomic* a                      = firstAtomic(c);
        a->interpolator.startMorphTarget = 0;
        a->interpolator.endMorphTarget   = 1;
        a->interpolator.position         = 0.5f;
        a->interpolator.recipTime        = 1.0f;
        a->interpolator.flags |= 0x01;
        const D3DCall d = render(c);
        const float*  p = reinterpret_cast<const float*>(instanceOf(a).vertices);
        // half way from 0.5 to 1.0; a target without positions reads as the first
        EXPECT_EQ(p[0], secondHasPositions ? 0.75f : 0.5f);
        EXPECT_EQ(p[1], 0.5f);
        for (size_t v = 0; v < 4; v++) EXPECT_EQ(d.vertices[v].diffuse, 0xFF000000u) << v;
        EXPECT_EQ(a->interpolator.flags & 0x01, 0);
        TpClumpDestroy(c);
    }
}

TEST_F(TwD3DMeshTest, TheMaterialColourModulatesWhenTheGeometryAsks)
{
    struct Case {
        std::vector<uint8_t> material;
        int32_t              vertexAlpha;
        uint32_t             vertex1;
    };
    // vertex 1 is pre-lit (40, 50, 60, 210)
    const Case cases[] = {
        {{255, 255, 255, 128}, 1, 0x8028323Cu},
        {{255, 255, 255, 255}, 0, 0xD228323Cu},
        {{128, 255, 0, 255}, 0, 0xFF143200u},
    };
    for (const Case& k : cases) {
        TpClump* c = quadClump(quad(kTpGeometryModulateMaterialColor, k.material));
        ASSERT_NE(c, nullptr);
        TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(1 - k.vertexAlpha));
        const D3DCall d = render(c);
        int32_t alpha   = -1;
        TwRenderStateGet(twRsVertexAlpha, &alpha);
        EXPECT_EQ(alpha, k.vertexAlpha) << int(k.material[3]);
        // the mesh renderer packs by the rounding mode in force, here toward negative infinity
        EXPECT_EQ(d.vertices[1].diffuse, k.vertex1) << std::hex << d.vertices[1].diffuse;
        if (k.material[3] != 255) {
            for (size_t v = 0; v < 4; v++) EXPECT_EQ(d.vertices[v].diffuse >> 24, k.material[3]);
        }
        TpClumpDestroy(c);
    }
}

TEST_F(TwD3DMeshTest, SectorsAreInstancedInWorldSpaceFromTheirPackedNormals)
{
    // a sector's mesh header, borrowed from a geometry's
    TpClump* c = quadClump(quad());
    ASSERT_NE(c, nullptr);
    const TpMeshHeader* mesh     = firstAtomic(c)->geometry->mesh;
    const TwV3d         verts[4] = {{0.5f, 0.5f, 2}, {0.5f, 1.5f, 2}, {1.5f, 1.5f, 2}, {1.5f, 0.5f, 2}};
    const uint8_t normals[16]    = {0, 0, 0x80, 0, 0, 0x7F, 0, 0, 0x40, 0, 0, 0, 0xC0, 0, 0, 0};
    TwResEntry*         entry    = nullptr;
    int                 sector   = 0;
    TpWorldSectorSource src      = {kTpGeometryNormals, 4, verts, normals, nullptr, nullptr, mesh, &entry};
    TwIm3DTransform(nullptr, 0, nullptr, 0);  // a level to instance into
    twD3DSectorFormats[0] = {0, 28};           // as the world module's open leaves them
    twD3DSectorFormats[1] = {2, 36};
    void* r = twD3DSectorInstanceFrom(&sector, &src);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(entry, r);
    const TwD3DInstanceData& d = reinterpret_cast<TwD3DInstance*>(entry)->data;
    EXPECT_EQ(d.matrix, &s.camera->viewMatrix);
    EXPECT_EQ(d.vertices, reinterpret_cast<const uint8_t*>(&d) + 72);
    EXPECT_EQ(entry->size, 4 * 28 + 2 * 6 + 72);
    const float* v = reinterpret_cast<const float*>(d.vertices);
    EXPECT_EQ(v[2], 2.0f);
    EXPECT_EQ(v[5], -1.0f);               // 0x80
    EXPECT_EQ(v[7 + 4], 0.9921875f);      // 0x7F / 128 on y
    EXPECT_EQ(v[14 + 3], 0.5f);           // 0x40
    EXPECT_EQ(v[21 + 3], -0.5f);          // 0xC0
    EXPECT_EQ(std::memcmp(v + 6, "\0\0\0\xFF", 4), 0);  // not pre-lit: opaque black
    EXPECT_EQ(twD3DSectorInstanceFrom(&sector, &src), r);  // cached
    TwIm3DEnd();
    TwResourcesFreeResEntry(entry);
    TpClumpDestroy(c);
}

}  // namespace
