// Atomic instancing and mesh rendering on the recording device: what is drawn
// shows which parts of the cached instance were rebuilt.
#include "tessel/im/twd3dmesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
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
    // the lock bits by their numbers: 0x20 colours, 0x08 coordinates, 0x02 positions
    const Step steps[] = {
        {0x20, 0xFF010203u, 0.25f * 640, 1.0f},
        {0x08, 0xFF010203u, 0.25f * 640, 0.5f},
        {0x02, 0xFF010203u, 0.375f * 640, 0.5f},
    };
    g->texCoords[2].u = 0.3f;  // its bytes reach no neighbour: vertex 3 keeps its x
    for (const Step& k : steps) {
        TpGeometryLock(g, k.lock);
        d = render(c);
        EXPECT_EQ(reinterpret_cast<const float*>(instanceOf(a).vertices + 3 * 36)[0], 1.5f) << k.lock;
        EXPECT_EQ(a->repEntry, entry) << k.lock;
        EXPECT_EQ(g->lockFlags, 0) << k.lock;
        EXPECT_EQ(d.vertices[0].diffuse, k.diffuse) << k.lock;
        EXPECT_FLOAT_EQ(d.vertices[0].x, k.x) << k.lock;
        EXPECT_FLOAT_EQ(d.vertices[1].v, k.v) << k.lock;
        EXPECT_EQ(d.indices, (std::vector<uint16_t>{0, 2, 3, 0, 1, 2})) << k.lock;
    }

    // a new mesh serial, or another texture flag, is a new instance
    g->preLitLum[0]       = {4, 5, 6, 255};
    ++g->mesh->serialNum;
    EXPECT_EQ(render(c).vertices[0].diffuse, 0xFF040506u);
    g->flags &= ~uint32_t(kTpGeometryTextured);
    render(c);
    EXPECT_EQ(instanceOf(a).stride, 28);
    EXPECT_EQ(a->repEntry->size, 4 * 28 + 2 * 6 + 136);

    // the lit flag starts again with every instance
    instanceOf(a).litFlag = 1;
    render(c);
    EXPECT_EQ(instanceOf(a).litFlag, 0);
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
    EXPECT_EQ(d.instancer[0], 6);  // index stride and start
    EXPECT_EQ(d.instancer[1], 0);
    TpClumpDestroy(c);

    // meshes of exactly three indices are one triangle each; a strip of four two
    struct Drawn {
        uint32_t                            flags;
        std::vector<std::vector<uint32_t>> meshes;
        std::vector<uint16_t>               indices;  // of every draw in turn
    };
    const Drawn drawn[] = {
        {0, {{0, 1, 2}, {0, 2, 3}}, {0, 1, 2, 0, 2, 3}},
        {kTpMeshTriStrip, {{1, 2, 0, 3}}, {1, 2, 0, 0, 2, 3}},
    };
    for (const Drawn& k : drawn) {
        ChunkGeometry q = quad();
        q.mesh          = ChunkMeshSet{k.flags, {}};
        for (const std::vector<uint32_t>& m : k.meshes) q.mesh->meshes.push_back({0, m});
        TpClump* qc = quadClump(q);
        ASSERT_NE(qc, nullptr);
        rec.clear();
        TpClumpRender(qc);
        std::vector<uint16_t> all;
        for (const D3DCall& call : rec.draws()) all.insert(all.end(), call.indices.begin(), call.indices.end());
        EXPECT_EQ(all, k.indices) << k.flags;
        TpClumpDestroy(qc);
    }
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
        EXPECT_EQ(instanceOf(a).stride, 36);  // textured, whether pre-lit or not
        TpClumpDestroy(c);
    }

    // z and the normals interpolate too; targets past the count read the first
    ChunkGeometry g = quad(0x10);  // normals
    g.morphTargets[0].normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    g.morphTargets[1].normals = {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0};
    for (size_t i = 2; i < 12; i += 3) g.morphTargets[1].positions[i] = 1.0f;
    TpClump* c = quadClump(g);
    ASSERT_NE(c, nullptr);
    TpAtomic* a = firstAtomic(c);
    struct Morph {
        int32_t start, end;
        float   want[6];  // vertex 0's position and normal
    };
    const Morph morphs[] = {
        {0, 1, {0.75f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f}},
        {1, 1, {1.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.0f}},
        {5, 1, {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, -1.0f}},
    };
    for (const Morph& m : morphs) {
        a->interpolator.startMorphTarget = m.start;
        a->interpolator.endMorphTarget   = m.end;
        a->interpolator.position         = 0.5f;
        a->interpolator.recipTime        = 1.0f;
        a->interpolator.flags |= 0x01;
        rec.clear();
        TpClumpRender(c);
        const float* p = reinterpret_cast<const float*>(instanceOf(a).vertices);
        for (int i = 0; i < 6; i++) EXPECT_EQ(p[i], m.want[i]) << m.start << " " << m.end << " " << i;
    }
    // a normals lock alone morphs again
    a->interpolator.startMorphTarget = a->interpolator.endMorphTarget = 0;
    a->geometry->morphTarget[0].normals[0] = {0, 1, 0};
    TpGeometryLock(a->geometry, kTpGeometryLockNormals);
    TpClumpRender(c);
    EXPECT_EQ(reinterpret_cast<const float*>(instanceOf(a).vertices)[4], 1.0f);
    // without the normals flag only the positions are copied
    TpGeometrySetFlags(a->geometry, TpGeometryGetFlags(a->geometry) & ~kTpGeometryNormals);
    a->geometry->morphTarget[0].normals[0] = {1, 0, 0};
    TpGeometryLock(a->geometry, kTpGeometryLockVertices);
    TpClumpRender(c);
    EXPECT_EQ(reinterpret_cast<const float*>(instanceOf(a).vertices)[3], 0.0f);
    TpClumpDestroy(c);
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
        {{255, 107, 255, 255}, 0, 0xFF28143Cu},  // 50 · (107 · 1/255) is 20.98: 1/255 exactly as a float
    };
    for (const Case& k : cases) {
        TpClump* c = quadClump(quad(0x40, k.material));  // flag 0x40: modulate
        ASSERT_NE(c, nullptr);
        TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(1 - k.vertexAlpha));
        const D3DCall d = render(c);
        int32_t alpha   = -1;
        EXPECT_EQ(d.vertices.size(), 4u);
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
    EXPECT_EQ(twD3DBufferSize, 5);  // the count and a quarter, as for Im3D
    reinterpret_cast<TwD3DInstance*>(entry)->data.litFlag = 1;
    EXPECT_EQ(twD3DSectorInstanceFrom(&sector, &src), r);  // cached
    EXPECT_EQ(reinterpret_cast<TwD3DInstance*>(entry)->data.litFlag, 0);

    // the world's flags choose what is taken
    const TwRGBA        lum[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    const TwTexCoords   uv[4]  = {{0.25f, 0.5f}, {0, 0}, {0, 0}, {0, 0}};
    struct World {
        uint32_t flags;
        int32_t  stride;
        float    normalZ;  // of vertex 0
        uint8_t  red;      // of vertex 0
    };
    const World worlds[] = {
        {kTpGeometryTextured, 36, 0.0f, 0},
        {kTpGeometryPrelit, 28, 0.0f, 1},
        {kTpGeometryNormals, 28, -1.0f, 0},
    };
    for (const World& w : worlds) {
        TwResourcesFreeResEntry(entry);
        entry                   = nullptr;
        TpWorldSectorSource ws  = {uint8_t(w.flags), 4, verts, normals, uv, lum, mesh, &entry};
        ASSERT_NE(twD3DSectorInstanceFrom(&sector, &ws), nullptr) << w.flags;
        const TwD3DInstanceData& e = reinterpret_cast<TwD3DInstance*>(entry)->data;
        EXPECT_EQ(e.stride, w.stride) << w.flags;
        const float* p = reinterpret_cast<const float*>(e.vertices);
        EXPECT_EQ(p[5], w.normalZ) << w.flags;
        EXPECT_EQ(e.vertices[24], w.red) << w.flags;
        if (w.stride == 36) {
            EXPECT_EQ(p[7], 0.25f) << w.flags;
        }
    }
    // a cached sector whose header has no triangles any more is dropped
    TpMesh* m         = const_cast<TpMesh*>(tpMeshHeaderMeshes(mesh));
    const uint32_t had = m->numIndices;
    m->numIndices      = 0;
    EXPECT_EQ(twD3DSectorInstanceFrom(&sector, &src), nullptr);
    EXPECT_EQ(entry, nullptr);
    m->numIndices = had;
    TwIm3DEnd();
    TpClumpDestroy(c);
}


TEST_F(TwD3DMeshTest, WithoutTheModulateFlagTheMaterialColourIsNotUsed)
{
    TpClump* c = quadClump(quad(0, {128, 255, 0, 128}));
    ASSERT_NE(c, nullptr);
    TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(1));
    EXPECT_EQ(render(c).vertices[1].diffuse, 0xD228323Cu);
    int32_t alpha = -1;
    TwRenderStateGet(twRsVertexAlpha, &alpha);
    EXPECT_EQ(alpha, 0);
    TpClumpDestroy(c);
}

// Gouraud shading, room for 3t + 20 indices, and buffers grown to 2t + 20 past
// the used vertices when 2t more would not fit.
TEST_F(TwD3DMeshTest, RenderingSetsGouraudAndMakesRoomForTheMesh)
{
    struct Case {
        int32_t vertices, triangles;
        int32_t bufferSize;
    };
    // the quad grows the fresh buffers to 4 + 4 + 20; then 24 + 6 fits in 24 + 24 / 4
    const Case cases[] = {{4, 2, 4 + 4 + 20}, {24, 3, 30}};
    for (const Case& k : cases) {
        ChunkGeometry g = quad();
        if (k.vertices == 24) {
            g.vertices = 24;
            g.prelit.resize(96, 255);
            g.uv.resize(48, 0);
            for (ChunkMorphTarget& mt : g.morphTargets) mt.positions.resize(72, 1.0f);
            g.triangles = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}};
        }
        TpClump* c = quadClump(g);
        ASSERT_NE(c, nullptr);
        TwRenderStateSet(twRsShadeMode, reinterpret_cast<void*>(1));
        twIm3DGouraud = 0;
        render(c);
        int32_t shade = 0;
        TwRenderStateGet(twRsShadeMode, &shade);
        EXPECT_EQ(shade, 2);
        EXPECT_EQ(twIm3DGouraud, 1);
        EXPECT_EQ(twD3DBufferSize, k.bufferSize) << k.vertices;
        if (k.vertices == 4) {
            EXPECT_EQ(twD3DTriIndices.capacity, 3u * 2 + 20);
        }
        TpClumpDestroy(c);
    }
}

TEST_F(TwD3DMeshTest, MeshesAreClippedCulledOrSkippedByTheirCodes)
{
    // the quad spans x 0.5 to 1.5 at depth 2: the frame moves it
    struct Case {
        const char* what;
        float       x;
        bool        flip;  // wound the other way
        int         draws;
    };
    const Case cases[] = {
        {"across the left edge", -1.0f, false, 1},
        {"facing away", 0.0f, true, 0},
        {"wholly left of the screen", -5.0f, false, 0},
    };
    for (const Case& k : cases) {
        ChunkGeometry g = quad();
        if (k.flip) g.triangles = {{0, 2, 1, 0}, {0, 3, 2, 0}};
        ChunkClump cc;
        cc.frames = {frameAt(k.x, 0, 2)};
        ChunkAtomic at;
        at.geometry = g;
        cc.atomics  = {at};
        TpClump* c  = clumpRead(ChunkWriter().clump(cc).data());
        ASSERT_NE(c, nullptr);
        TwRenderStateSet(twRsShadeMode, reinterpret_cast<void*>(1));
        twD3DCamBuffer ? (void)(twD3DCamBuffer[0].colour[0] = -1.0f) : (void)0;
        rec.clear();
        TpClumpRender(c);
        const std::vector<D3DCall> d = rec.draws();
        EXPECT_EQ(int(d.size()), k.draws) << k.what;
        for (const D3DCall& call : d)
            for (uint16_t i : call.indices) EXPECT_GE(call.vertices[i].x, 0.0f) << k.what << " " << i;
        if (k.x == -5.0f) {
            int32_t shade = 0;
            TwRenderStateGet(twRsShadeMode, &shade);
            EXPECT_EQ(shade, 1) << "an atomic wholly past one plane is not rendered at all";
            EXPECT_EQ(twD3DCamBuffer[0].colour[0], -1.0f) << "nor pre-lit";
        }
        TpClumpDestroy(c);
    }
}

// The marks colour each vertex once per mesh and are cleared for the next:
// 260 vertices, two meshes over the vertices 0, 32, 33 and 257 in two colours.
TEST_F(TwD3DMeshTest, EveryMeshColoursItsOwnVertices)
{
    ChunkGeometry g;
    g.format   = kTpGeometryPrelit | kTpGeometryModulateMaterialColor;
    g.vertices = 260;
    g.prelit.assign(260 * 4, 200);
    ChunkMorphTarget t;
    t.positions.assign(260 * 3, 1.0f);
    const float corner[3][3] = {{0.5f, 0.5f, 0}, {0.5f, 1.5f, 0}, {1.5f, 1.5f, 0}};
    const int   used[4]      = {32, 33, 257, 0};
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++) t.positions[size_t(used[k] * 3 + i)] = corner[k][i];
    g.morphTargets = {t};
    g.triangles    = {{32, 33, 257, 0}, {32, 33, 257, 1}};
    ChunkMaterial red, blue;
    red.rgba[1] = red.rgba[2] = 0;
    blue.rgba[0] = blue.rgba[1] = 0;
    g.materials = {{-1, -1}, {red, blue}};
    g.mesh      = ChunkMeshSet{0, {{0, {32, 33, 257, 0, 32, 257}}, {1, {32, 33, 257, 0, 32, 257}}}};
    TpClump* c  = quadClump(g);
    ASSERT_NE(c, nullptr);
    rec.clear();
    TpClumpRender(c);
    const std::vector<D3DCall> d = rec.draws();
    ASSERT_EQ(d.size(), 2u);
    for (int v : used) {
        EXPECT_EQ(d[0].vertices[size_t(v)].diffuse, 0xFFC80000u) << v;
        EXPECT_EQ(d[1].vertices[size_t(v)].diffuse, 0xFF0000C8u) << v;
    }
    TpClumpDestroy(c);
}

}  // namespace
