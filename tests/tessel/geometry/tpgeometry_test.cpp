/*
 * Tests geometry objects by pushing chunk bytes through the reader and comparing the result, its
 * rewritten bytes and the error left behind. Sample geometries are described as ChunkGeometry
 * values, which ChunkWriter turns into bytes; where a description cannot express the layout
 * wanted, the test writes the words by hand or patches the bytes. The fixture starts the engine
 * before its tests, while one plain test needs the module closed. Errors sit in one shared slot,
 * so a test that expects a code must first have emptied the slot of earlier ones. Geometries and
 * extra material references are released by the test that took them.
 */
#include "tessel/geometry/tpgeometry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/allocwatch.h"
#include "support/chunkwriter.h"
#include "support/geomengine.h"
#include "support/tempdir.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/geometry/tpmesh.h"

namespace {

// Reading the error also resets it: after the refusals in CreatesArraysByFormat have been taken
// one by one, a further call is expected to give kTwErrNone. Calling it and ignoring the result is
// therefore how a test discards a stale error.
TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Element i is start + 0.5 * i, so each component of a vertex differs from its neighbours and a
// misplaced read shows up. With xyz triples, vertex 1's x is element 3: ramp(15, 9.0f) gives 9 +
// 1.5 = 10.5. Multiples of a half are exact in float, which is why the tests can compare with
// EXPECT_EQ.
std::vector<float> ramp(size_t n, float start)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = start + 0.5f * float(i);
    return v;
}

// Leaves alpha at the ChunkMaterial default and marks red with 0x11, a value a later test looks
// for to see that the material is still alive.
ChunkMaterial opaque()
{
    ChunkMaterial m;
    m.rgba[0] = 0x11;
    return m;
}

// The alpha of 0x80 is what makes the mesh builder put this material's mesh after the opaque one.
ChunkMaterial translucent()
{
    ChunkMaterial m;
    m.rgba[3] = 0x80;
    m.surface[1] = 0.5f;
    return m;
}

// Five vertices with every per-vertex array, two morph targets with normals,
// the list [A, B, A] and one triangle without material.
ChunkGeometry rich()
{
    ChunkGeometry g;
    g.format   = kTpGeometryPrelit | kTpGeometryTextured | kTpGeometryNormals | kTpGeometryLight;
    g.vertices = 5;
    g.surface[0] = 0.5f, g.surface[1] = 0.25f, g.surface[2] = 0.125f;
    // Five colours of four bytes. The largest value is 19 * 7 = 133, so nothing wraps in the byte
    // and vertex 4's red is element 16, or 112.
    for (int i = 0; i < 20; ++i) g.prelit.push_back(uint8_t(i * 7));
    g.uv        = ramp(10, 0.0f);
    // Three vertex indices, then an index into the material list, with -1 for no material.
    // Triangles 0 and 2 use A, triangle 1 uses B.
    g.triangles = {{0, 1, 2, 0}, {1, 2, 3, 1}, {2, 3, 4, 2}, {0, 3, 4, -1}};
    g.morphTargets = {ChunkMorphTarget{{1, 2, 3, 4}, ramp(15, 1.0f), ramp(15, -1.0f)},
                      ChunkMorphTarget{{5, 6, 7, 8}, ramp(15, 9.0f), ramp(15, -9.0f)}};
    // In the entries, -1 means that a material chunk of its own follows, and a value from 0 up
    // refers back to an earlier entry. Entry 2 therefore shares entry 0's material, and two
    // material chunks serve three entries.
    g.materials = {{-1, -1, 0}, {opaque(), translucent()}};
    return g;
}

// Copies the indices into a vector so that a whole mesh can be compared, and printed on failure,
// in one expectation.
std::vector<uint16_t> indicesOf(const TpMesh& m) { return {m.indices, m.indices + m.numIndices}; }

// GoogleTest builds a new fixture object for each test, so every test here starts the engine on a
// device of its own.
class TpGeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(geomEngineStart(dev));
        // Drops whatever error starting the engine may have left, so that the first code a test
        // takes is its own.
        takeError();
    }
    FakeDevice dev;
};

TEST_F(TpGeometryTest, ReadsArraysAndBuildsTheMeshHeader)
{
    const ChunkGeometry c = rich();
    TpGeometry*         g = geomReadGeometry(c);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, kTpObjGeometry);
    EXPECT_EQ(g->flags, c.format);
    EXPECT_EQ(g->refCount, 1);
    EXPECT_EQ(TpGeometryGetNumVertices(g), 5);
    EXPECT_EQ(TpGeometryGetNumTriangles(g), 4);
    EXPECT_EQ(TpGeometryGetNumMaterials(g), 3);
    EXPECT_EQ(g->surfaceProps.specular, 0.25f);
    EXPECT_EQ(g->preLitLum[4].red, 4 * 4 * 7);
    // The v of pair 3 is element 7 of the ramp, 0.5 * 7 = 3.5.
    EXPECT_EQ(TpGeometryGetTexCoords(g)[3].v, 3.5f);
    ASSERT_EQ(g->numMorphTargets, 2);
    TpMorphTarget* mt = TpGeometryGetMorphTarget(g, 1);
    EXPECT_EQ(mt->boundingSphere.radius, 8.0f);
    EXPECT_EQ(TpMorphTargetGetVertices(mt)[1].x, 9.0f + 1.5f);
    EXPECT_EQ(TpMorphTargetGetVertexNormals(mt)[4].z, -9.0f + 7.0f);
    EXPECT_EQ(TpMorphTargetGetVertexNormals(mt), TpMorphTargetGetVertices(mt) + 5);  // one block
    const TpTriangle& t = TpGeometryGetTriangles(g)[1];
    EXPECT_EQ(t.vertIndex[0], 1);
    EXPECT_EQ(t.vertIndex[2], 3);
    EXPECT_EQ(t.matIndex, 1);

    // no mesh chunk: built at unlock; no material first, then opaque, then translucent
    TpMaterial* a = TpGeometryGetMaterial(g, 0);
    TpMaterial* b = TpGeometryGetMaterial(g, 1);
    // Same pointer, not an equal copy: the back-reference in the list resolves to the first
    // entry's object.
    EXPECT_EQ(TpGeometryGetMaterial(g, 2), a);
    ASSERT_NE(g->mesh, nullptr);
    ASSERT_EQ(g->mesh->numMeshes, 3);
    const TpMesh* m = tpMeshHeaderMeshes(g->mesh);
    EXPECT_EQ(m[0].material, nullptr);
    EXPECT_EQ(indicesOf(m[0]), (std::vector<uint16_t>{0, 3, 4}));
    EXPECT_EQ(m[1].material, a);
    // the old qsort leaves A's two triangles swapped; the reorder keeps them apart
    EXPECT_EQ(indicesOf(m[1]), (std::vector<uint16_t>{2, 3, 4, 0, 1, 2}));
    EXPECT_EQ(m[2].material, b);

    // written with that mesh set, the material-less mesh as index 0
    ChunkGeometry withMesh = c;
    // The mesh without material has no index of its own in the stream and goes out as 0, so
    // reading these bytes back would attach it to material A. The leading 0 marks triangle lists;
    // the strip case in the next test uses 1.
    withMesh.mesh = ChunkMeshSet{0, {{0, {0, 3, 4}}, {0, {2, 3, 4, 0, 1, 2}}, {1, {1, 2, 3}}}};
    EXPECT_EQ(geomWriteGeometry(g), ChunkWriter().geometry(withMesh).data());
    TpGeometryDestroy(g);
}

// Each sample carries a mesh set of its own. Without one the reader builds the meshes itself, and
// the writer would then add a mesh chunk that the input never had.
TEST_F(TpGeometryTest, WriteOfAReadIsByteIdentical)
{
    ChunkGeometry withMesh = rich();
    // Material 1 comes before material 0 here, an order the builder does not produce in the test
    // above. It survives only because a mesh set found in the stream is kept as read.
    withMesh.mesh = ChunkMeshSet{0, {{1, {1, 2, 3}}, {0, {0, 1, 2, 2, 3, 4, 0, 3, 4}}}};
    ChunkGeometry bare;  // no vertices, no materials
    bare.morphTargets = {ChunkMorphTarget{{0, 0, 0, 2}, {}, {}}};
    bare.mesh = ChunkMeshSet{};
    ChunkGeometry strips = rich();
    strips.format = kTpGeometryPrelit | kTpGeometryTextured | kTpGeometryNormals;
    strips.mesh   = ChunkMeshSet{1, {{0, {0, 1, 2, 3, 4}}}};  // strips read from a stream are kept
    for (const ChunkGeometry& c : {withMesh, bare, strips}) {
        const std::string bytes = ChunkWriter().geometry(c).data();
        TpGeometry*       g     = geomReadGeometryBytes(bytes);
        ASSERT_NE(g, nullptr);
        // The reported size leaves out the geometry's own 12-byte chunk header, which the byte
        // string includes.
        EXPECT_EQ(TpGeometryStreamGetSize(g), int32_t(bytes.size()) - 12);
        EXPECT_EQ(geomWriteGeometry(g), bytes);
        TpGeometryDestroy(g);
    }
}

TEST_F(TpGeometryTest, TriangleWordsSplitIntoIndicesAndMaterial)
{
    ChunkGeometry c;
    c.vertices = 4;
    c.morphTargets = {ChunkMorphTarget{{}, ramp(12, 0.0f), {}}};
    // Each entry after the first refers to the one before it, so the chain 3, 2, 1, 0 must lead
    // all five to a single material.
    c.materials = {{-1, 0, 1, 2, 3}, {opaque()}};
    ChunkWriter w;
    // Written by hand to fix the raw words: chunk 15 is the geometry and chunk 1 its struct, which
    // starts with format, triangle count 1, vertex count 4, target count 1 and three surface
    // values.
    w.begin(15).begin(1).u32(0).u32(1).u32(4).u32(1).f32(1).f32(1).f32(1);
    // Each word holds two 16-bit halves, high half first: 0x00010002 gives vertex indices 1 and 2,
    // and 0x00030004 gives vertex index 3 and material index 4.
    w.u32(0x00010002).u32(0x00030004);
    // A morph target record is a sphere of four floats, then one word announcing positions and one
    // announcing normals. Here only positions follow, twelve floats for four vertices.
    w.f32(0).f32(0).f32(0).f32(0).u32(1).u32(0);
    for (float f : ramp(12, 0.0f)) w.f32(f);
    w.end().materialList(c.materials).extension().end();
    TpGeometry* g = geomReadGeometryBytes(w.data());
    ASSERT_NE(g, nullptr);
    const TpTriangle& t = g->triangles[0];
    EXPECT_EQ(t.vertIndex[0], 1);
    EXPECT_EQ(t.vertIndex[1], 2);
    EXPECT_EQ(t.vertIndex[2], 3);
    EXPECT_EQ(t.matIndex, 4);
    EXPECT_EQ(g->matList.materials[0]->refCount, 5 + 1);  // five entries, one triangle
    TpGeometryDestroy(g);
}

TEST_F(TpGeometryTest, WithoutVerticesNoArraysAreRead)
{
    ChunkGeometry c;
    c.triangles = {{0, 1, 2, 0}, {0, 1, 2, 0}};  // counted in the header, never written
    c.morphTargets = {ChunkMorphTarget{{0, 0, 0, 1}, {}, {}}};
    c.materials = {{-1}, {opaque()}};
    TpGeometry* g = geomReadGeometry(c);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->numTriangles, 0) << "a count with nothing stored behind it";
    EXPECT_EQ(g->triangles, nullptr);
    EXPECT_EQ(g->matList.numMaterials, 1);  // the list after the struct was found
    // Just the list entry holds a reference. Had the two counted triangles been kept, each would
    // have added one.
    EXPECT_EQ(g->matList.materials[0]->refCount, 1);
    // triangles of vertices that do not exist give no mesh to draw
    EXPECT_EQ(g->mesh, &tpMeshEmptyHeader);
    TpGeometryDestroy(g);
}

TEST_F(TpGeometryTest, RefusesMalformedChunks)
{
    // A zero error is for refusals where the code is left open; the null result is still required.
    struct Case {
        const char*   what;
        ChunkGeometry g;
        int32_t       error;  // 0: any
    };
    std::vector<Case> cases;
    // Every case starts from a fresh rich() and changes one thing, so a refusal can only come from
    // that change.
    auto add = [&](const char* what, auto change, int32_t error = 0) {
        Case c = {what, rich(), error};
        change(c.g);
        cases.push_back(c);
    };
    // Five vertices allow indices 0 to 4, so 5 is the first one out of range. The next two cases
    // repeat this for the other corners, since each index is a separate check.
    add("vertex index beyond the count", [](ChunkGeometry& g) { g.triangles[2].c = 5; }, kTwErrBadValue);
    add("first index at the count", [](ChunkGeometry& g) { g.triangles[1].a = 5; }, kTwErrBadValue);
    add("second index at the count", [](ChunkGeometry& g) { g.triangles[1].b = 5; }, kTwErrBadValue);
    add("material index beyond the list", [](ChunkGeometry& g) { g.triangles[0].material = 3; }, kTwErrBadValue);
    // Only -1 stands for no material; other negative values are errors.
    add("material index -2", [](ChunkGeometry& g) { g.triangles[0].material = -2; }, kTwErrBadValue);
    add("normals without flag 0x10", [](ChunkGeometry& g) { g.format &= ~kTpGeometryNormals; }, kTwErrBadValue);
    add("no morph target", [](ChunkGeometry& g) { g.morphTargets.clear(); }, kTwErrBadValue);
    // Entry 1 names itself. A reference may only point to an entry already read, otherwise there
    // is no material to share yet.
    add("back-reference to itself", [](ChunkGeometry& g) { g.materials.entries = {-1, 1, 0}; }, kTwErrBadValue);
    // Two entries announce a material of their own but one chunk is left, so the reader runs out
    // while filling the list.
    add("a missing material chunk", [](ChunkGeometry& g) { g.materials.materials.pop_back(); });
    add("mesh index beyond the vertices", [](ChunkGeometry& g) { g.mesh = ChunkMeshSet{0, {{0, {0, 1, 7}}}}; },
        kTwErrBadValue);
    for (const Case& c : cases) {
        EXPECT_EQ(geomReadGeometry(c.g), nullptr) << c.what;
        // Taken even when no particular code is expected, so that it cannot be mistaken for the
        // next case's error.
        const TwError e = takeError();
        if (c.error) {
            EXPECT_EQ(e.errorCode, c.error) << c.what;
        }
    }

    // header counts the struct cannot hold, or that no geometry can have
    auto header = [](uint32_t version, int32_t triangles, int32_t vertices, uint32_t size) {
        ChunkWriter w;
        w.begin(15).header(1, size, version).u32(0).u32(uint32_t(triangles)).u32(uint32_t(vertices)).u32(1);
        w.f32(1).f32(1).f32(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
        return w.end().data();
    };
    struct Head {
        const char* what;
        std::string bytes;
        int32_t     error;
    };
    const Head kHeads[] = {
        {"old version", header(0x300, 0, 0, 52), kTwErrChunkVersion},
        {"triangles beyond the struct", header(0x303, 0x10000000, 1, 52), kTwErrBadValue},
        {"65536 vertices", header(0x303, 0, 65536, 52), 6},
        {"negative vertex count", header(0x303, 0, -1, 52), kTwErrBadValue},
        {"short struct", header(0x303, 0, 0, 20), kTwErrEndOfStream},
    };
    for (const Head& h : kHeads) {
        EXPECT_EQ(geomReadGeometryBytes(h.bytes), nullptr) << h.what;
        EXPECT_EQ(takeError().errorCode, h.error) << h.what;
    }

    // Without vertices the stream stores no triangles: a count alone, small or
    // far beyond its struct, allocates nothing and reads as none, so that what
    // is written for it reads back the same.
    ChunkGeometry bare;
    bare.morphTargets = {ChunkMorphTarget{{0, 0, 0, 2}, {}, {}}};
    bare.triangles.resize(48);
    std::string bytes = ChunkWriter().geometry(bare).data();
    for (const uint32_t counted : {48u, 0x10000000u}) {
        std::memcpy(&bytes[28], &counted, 4);  // after the two chunk headers and the format
        TpGeometry* g = geomReadGeometryBytes(bytes);
        ASSERT_NE(g, nullptr) << counted;
        EXPECT_EQ(TpGeometryGetNumTriangles(g), 0);
        const std::string written = geomWriteGeometry(g);
        TpGeometry*       again   = geomReadGeometryBytes(written);
        ASSERT_NE(again, nullptr) << counted;
        EXPECT_EQ(geomWriteGeometry(again), written);
        TpGeometryDestroy(again);
        TpGeometryDestroy(g);
    }
}

// Leaves freed blocks of that size filled, as a heap in use would.
void dirtyHeap(size_t bytes)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(std::malloc(bytes));
        std::memset(blocks.back(), 0xAB, bytes);
    }
    for (void* b : blocks) std::free(b);
}

TEST_F(TpGeometryTest, TargetsWithoutPositionsReadAsDefined)
{
    // rich(): five vertices, normals, two targets
    ChunkGeometry none1 = rich();
    none1.mesh = ChunkMeshSet{0, {{1, {1, 2, 3}}, {0, {0, 1, 2, 2, 3, 4, 0, 3, 4}}}};  // as unlocking builds it
    none1.morphTargets[1].positions.clear();
    none1.morphTargets[1].normals.clear();
    ChunkGeometry normalsOnly = rich();
    normalsOnly.morphTargets[1].positions.clear();
    ChunkGeometry none0 = rich();
    none0.morphTargets[0].positions.clear();
    none0.morphTargets[0].normals.clear();
    struct Case {
        const char*   what;
        ChunkGeometry g;
        int32_t       target;
        // The expected numbers are ramp elements 3 and 14. The first target gives 1 + 1.5 = 2.5
        // and -1 + 7 = 6; the second target's own normals give -9 + 7 = -2.
        float         x1, nz4;  // vertex 1's x and vertex 4's normal z as read for it
        // ownArrays tells whether the target itself has a position pointer, sameBytes whether
        // writing must reproduce the input.
        bool          ownArrays, sameBytes;
    };
    const Case cases[] = {
        {"second target announcing nothing reads as the first", none1, 1, 2.5f, 6.0f, false, true},
        {"normals alone take the first target's positions", normalsOnly, 1, 2.5f, -2.0f, true, false},
        {"a first target announcing nothing is zero", none0, 0, 0.0f, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        // 5 * 24 is the size of one target's block here: five vertices with 12 bytes of position
        // and 12 of normal each.
        dirtyHeap(5 * 24);
        const std::string bytes = ChunkWriter().geometry(c.g).data();
        TpGeometry*       g     = geomReadGeometryBytes(bytes);
        ASSERT_NE(g, nullptr) << c.what;
        EXPECT_EQ(g->morphTarget[c.target].verts != nullptr, c.ownArrays) << c.what;
        // Goes through the lookup rather than the target itself, since a target with no arrays of
        // its own has null pointers and is served by the first target.
        const TpMorphTarget& t = tpMorphTargetSource(g, c.target);
        EXPECT_EQ(t.verts[1].x, c.x1) << c.what;
        EXPECT_EQ(t.normals[4].z, c.nz4) << c.what;
        if (c.sameBytes) {
            EXPECT_EQ(geomWriteGeometry(g), bytes) << c.what;
        }
        TpGeometryDestroy(g);
    }
}

TEST_F(TpGeometryTest, TargetsAreAllocatedOnlyForWhatTheStreamHolds)
{
    constexpr int32_t kVertices = 1000, kTargets = 1000;
    ChunkGeometry     c;
    c.vertices     = kVertices;
    c.morphTargets = {ChunkMorphTarget{{}, ramp(3 * kVertices, 0.0f), {}}};
    c.morphTargets.resize(kTargets);  // the others announce no positions
    const std::string bytes = ChunkWriter().geometry(c).data();
    {
        // The watch starts after the bytes are built and ends with this inner block, so it is gone
        // before the second watch below begins.
        AllocWatch  watch;
        TpGeometry* g = geomReadGeometryBytes(bytes);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->numMorphTargets, kTargets);
        EXPECT_EQ(tpMorphTargetSource(g, kTargets - 1).verts[kVertices - 1].z, 0.5f * (3 * kVertices - 1));
        // The stream is about 36 KB: 12000 bytes of positions and a 24-byte record for each of
        // 1000 targets. Four times that leaves room for the reader's own structures, but not for a
        // position block per target, which would add up to 12 MB.
        EXPECT_LT(AllocWatch::total, 4 * bytes.size());
        EXPECT_LT(AllocWatch::calls, 100u) << "the target array grows by doubling";
        TpGeometryDestroy(g);
    }

    // a second target announcing positions the struct does not hold is
    // refused before its block is taken
    ChunkWriter w;
    w.begin(15).begin(1).u32(0).u32(0).u32(kVertices).u32(2).f32(1).f32(1).f32(1);
    w.f32(0).f32(0).f32(0).f32(0).u32(1).u32(0);
    for (float f : ramp(3 * kVertices, 0.0f)) w.f32(f);
    // This record announces positions, yet the struct ends right after it.
    w.f32(0).f32(0).f32(0).f32(0).u32(1).u32(0);
    w.end().materialList({}).extension().end();
    AllocWatch watch;
    EXPECT_EQ(geomReadGeometryBytes(w.data()), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrEndOfStream);
    // The first target's positions take 12000 bytes of a stream of roughly 12 KB. A second block
    // would bring the total to 24000, past the limit of one and a half times the stream.
    EXPECT_LT(AllocWatch::total, w.data().size() * 3 / 2);
}

// A struct chunk claiming nearly 4 GB: its counts fit that claim, not the
// 139 bytes there are, in memory or in a file.
TEST_F(TpGeometryTest, CountsBeyondTheStreamAreRefusedBeforeAllocating)
{
    auto hostile = [](uint32_t vertices) {
        ChunkWriter w;
        // The counts are chosen to pass a check against the claimed size alone. Triangles need
        // 0x08000000 * 8 = 0x40000000 bytes and target records 0x03000000 * 24 = 0x48000000,
        // together 0x88000000, which is less than 0xFE000034. Only comparing with the bytes really
        // present can refuse them.
        w.header(15, 0xFE000058).header(1, 0xFE000034).u32(0).u32(0x08000000).u32(vertices).u32(0x03000000);
        w.f32(1).f32(1).f32(1);
        std::string bytes = w.data();
        bytes.resize(139);
        return bytes;
    };
    const TempDir dir;
    // With 0 vertices the triangle count is ignored and the target count must cause the refusal;
    // with 3 the triangle count matters too.
    for (uint32_t vertices : {0u, 3u}) {
        const std::string bytes = hostile(vertices);
        const std::string path  = dir.write("hostile.geo", bytes);
        for (bool file : {false, true}) {
            const std::string what = std::to_string(vertices) + (file ? " vertices, file" : " vertices, memory");
            AllocWatch        watch;
            TpGeometry*       g = nullptr;
            if (file) {
                TwStream* s = TwStreamOpen(kTwStreamFileName, kTwStreamRead, path.c_str());
                ASSERT_NE(s, nullptr);
                // The reader expects the stream to stand just behind the geometry's chunk header,
                // which is where finding the chunk leaves it.
                if (TwStreamFindChunk(s, 15, nullptr, nullptr)) g = TpGeometryStreamRead(s);
                TwStreamClose(s, nullptr);
            } else {
                g = geomReadGeometryBytes(bytes);
            }
            EXPECT_EQ(g, nullptr) << what;
            EXPECT_EQ(takeError().errorCode, kTwErrBadValue) << what;
            EXPECT_LT(AllocWatch::total, 4096u) << what;
        }
    }
}

TEST_F(TpGeometryTest, CountsReferencesThroughCloneAndDestroy)
{
    TpGeometry* g = geomReadGeometry(rich());
    ASSERT_NE(g, nullptr);
    TpMaterial* a = TpGeometryGetMaterial(g, 0);
    TpMaterial* b = TpGeometryGetMaterial(g, 1);
    EXPECT_EQ(a->refCount, 2 + 2);  // two list entries, two triangles
    EXPECT_EQ(b->refCount, 1 + 1);

    // a second atomic on the same geometry
    EXPECT_EQ(TpGeometryAddRef(g), g);
    EXPECT_EQ(g->refCount, 2);
    // Returns 1 with a reference still out: the call only lowers the count, and the materials keep
    // all their references until the last release.
    EXPECT_EQ(TpGeometryDestroy(g), 1);
    EXPECT_EQ(g->refCount, 1);
    EXPECT_EQ(a->refCount, 4);

    // Keeps the material alive past its geometry, so its count can still be read once the geometry
    // has given back its four references.
    TpMaterialAddRef(a);
    EXPECT_EQ(TpGeometryDestroy(g), 1);
    EXPECT_EQ(a->refCount, 1);  // only the one taken above
    TpMaterialDestroy(a);
}

TEST_F(TpGeometryTest, AMaterialOnManyTrianglesOutlivesThem)
{
    // 65536 triangle references and the list's: a 16-bit count would read 1
    // here and free the material at the first release
    ChunkGeometry c;
    c.vertices = 3;
    c.triangles.assign(65536, ChunkTriangle{0, 1, 2, 0});
    c.morphTargets = {ChunkMorphTarget{{}, ramp(9, 0.0f), {}}};
    c.materials = {{-1}, {opaque()}};
    c.mesh = ChunkMeshSet{0, {{0, {0, 1, 2}}}};  // read, not built
    TpGeometry* g = geomReadGeometry(c);
    ASSERT_NE(g, nullptr);
    TpMaterial* a = TpGeometryGetMaterial(g, 0);
    // 65536 triangles plus one list entry.
    EXPECT_EQ(a->refCount, 65537);
    TpMaterialAddRef(a);
    TpGeometryDestroy(g);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(a->color.red, 0x11);
    TpMaterialDestroy(a);
}

TEST_F(TpGeometryTest, LockingPolygonsDropsTheMeshHeader)
{
    TpGeometry* g = geomReadGeometry(rich());
    ASSERT_NE(g, nullptr);
    TpMeshHeader* first = g->mesh;
    // Serial and counter are copied now because locking the polygons discards this header; the
    // pointer is only compared while the geometry still holds it.
    const uint16_t serial = first->serialNum;
    const uint8_t  counter = g->changeCounter;
    EXPECT_EQ(TpGeometryLock(g, kTpGeometryLockVertices), g);
    EXPECT_EQ(g->mesh, first);
    EXPECT_EQ(TpGeometryLock(g, kTpGeometryLockPolygons), g);
    EXPECT_EQ(g->mesh, nullptr);
    // One step for each of the two locks. The cast keeps the difference right when the 8-bit
    // counter wraps: from 255 to 1 is still 2.
    EXPECT_EQ(uint8_t(g->changeCounter - counter), 2);
    EXPECT_EQ(TpGeometryUnlock(g), g);
    ASSERT_NE(g->mesh, nullptr);
    // The serial shows that the header was rebuilt, which the address could not, as a new header
    // may land where the old one was.
    EXPECT_NE(g->mesh->serialNum, serial);
    EXPECT_EQ(g->mesh->numMeshes, 3);
    EXPECT_EQ(g->lockFlags, kTpGeometryLockVertices | kTpGeometryLockPolygons);  // left for instancing
    TpGeometryDestroy(g);
}

TEST_F(TpGeometryTest, CreatesArraysByFormat)
{
    TpGeometry* g = TpGeometryCreate(4, 2, kTpGeometryNormals | kTpGeometryTextured | kTpGeometryPrelit);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g->preLitLum, nullptr);
    EXPECT_NE(g->texCoords, nullptr);
    EXPECT_EQ(g->triangles[1].matIndex, -1);
    EXPECT_EQ(g->numMorphTargets, 1);
    // Positions and normals share one block, so the normals begin right after the four positions.
    EXPECT_EQ(g->morphTarget[0].normals, g->morphTarget[0].verts + 4);
    EXPECT_EQ(g->morphTarget[0].parentGeom, g);
    EXPECT_EQ(g->surfaceProps.diffuse, 1.0f);
    EXPECT_EQ(g->type, 8);
    EXPECT_EQ(g->refCount, 1);
    EXPECT_EQ(g->changeCounter, 2);  // 1, and the first morph target
    EXPECT_EQ(g->morphTarget[0].boundingSphere.radius, 0.0f);
    TpGeometry* high = TpGeometryCreate(0, 0, 0x1C0);
    EXPECT_EQ(TpGeometryGetFlags(high), 0xC0);  // the format's low byte
    TpGeometryDestroy(high);
    // a triangle naming a vertex the geometry lacks is left out of its meshes
    for (int k = 0; k < 3; ++k) {
        // Resets both triangles to 0, 1, 2, then one corner of the second is set to 4, one past
        // the last of four vertices. Only the first triangle's three indices may remain, whichever
        // corner is bad. The polygon lock is what makes the unlock build again.
        for (int j = 0; j < 3; ++j) g->triangles[0].vertIndex[j] = g->triangles[1].vertIndex[j] = uint16_t(j);
        g->triangles[1].vertIndex[k] = 4;
        TpGeometryLock(g, kTpGeometryLockPolygons);
        ASSERT_NE(TpGeometryUnlock(g), nullptr);
        EXPECT_EQ(g->mesh->totalIndicesInMesh, 3u) << k;
    }
    TpGeometry* plain = TpGeometryCreate(4, 0, 0);
    EXPECT_EQ(plain->texCoords, nullptr);
    EXPECT_EQ(plain->triangles, nullptr);
    EXPECT_EQ(plain->morphTarget[0].normals, nullptr);

    struct Bad {
        const char* what;
        // Makes the call and returns true if it gave its failure value, which differs by function:
        // -1 for some, null for others. The lambdas capture nothing, so they convert to this plain
        // pointer.
        bool (*refused)(TpGeometry* g);
        int32_t     error;
    };
    const Bad kBad[] = {
        {"null geometry", [](TpGeometry*) { return TpGeometryGetNumVertices(nullptr) == -1; }, kTwErrMissingArg},
        {"material index", [](TpGeometry* g) { return TpGeometryGetMaterial(g, 0) == nullptr; }, 2},
        {"negative count", [](TpGeometry*) { return TpGeometryCreate(-1, 0, 0) == nullptr; }, kTwErrBadValue},
        {"negative triangles", [](TpGeometry*) { return TpGeometryCreate(3, -1, 0) == nullptr; }, kTwErrBadValue},
        {"65536 vertices", [](TpGeometry*) { return TpGeometryCreate(65536, 0, 0) == nullptr; }, 6},
        {"null sphere",
         [](TpGeometry* g) { return TpMorphTargetSetBoundingSphere(&g->morphTarget[0], nullptr) == nullptr; },
         kTwErrMissingArg},
        {"late plugin",
         [](TpGeometry*) { return TpGeometryRegisterPlugin(4, 0x7F01, nullptr, nullptr, nullptr) == -1; },
         kTwErrPluginLate},
        {"stream without reader",
         [](TpGeometry*) { return TpGeometryRegisterPluginStream(0x50E, nullptr, nullptr, nullptr) == -1; },
         kTwErrMissingArg},
    };
    for (const Bad& b : kBad) {
        EXPECT_TRUE(b.refused(g)) << b.what;
        EXPECT_EQ(takeError().errorCode, b.error) << b.what;
    }
    EXPECT_EQ(TpGeometryGetMorphTarget(g, 1), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrNone);  // no error for that one
    TpGeometryDestroy(g);
    TpGeometryDestroy(plain);
}

// Uses TEST without the fixture, so nothing here starts the engine. The expectations hold only if
// the module is closed when this runs.
TEST(TpGeometryClosed, EntriesFailWhileTheModuleIsClosed)
{
    TwError e;
    // Clears any error left by an earlier test, so the code read after the next call belongs to
    // that call.
    TwErrorGet(&e);
    EXPECT_EQ(TpGeometryCreate(3, 1, 0), nullptr);
    TwErrorGet(&e);
    EXPECT_EQ(e.errorCode, kTwErrNotOpen);
    TpGeometry* none = nullptr;
    // The argument is null as well, but the closed module is the error reported.
    EXPECT_EQ(TpGeometryGetFlags(none), 0);
    TwErrorGet(&e);
    EXPECT_EQ(e.errorCode, kTwErrNotOpen);
}


TEST_F(TpGeometryTest, GeometriesComeTwentyToABlock)
{
    std::vector<TpGeometry*> made;
    // Earlier tests may have left free slots, so the first new block can start at any of the first
    // creations and only the distances between starts are fixed. 45 creations are enough for two:
    // if the first starts at 19, the next comes at 39.
    const std::vector<int> fresh = allocBlockStarts(  // the creations that also took a new block
        [&](int i) {
            made.push_back(TpGeometryCreate(0, 0, 0));
            EXPECT_NE(made.back(), nullptr) << i;
        },
        45);
    ASSERT_GE(fresh.size(), 2u);
    for (size_t k = 1; k < fresh.size(); k++) EXPECT_EQ(fresh[k] - fresh[k - 1], 20) << k;
    // Destroyed only after counting, because slots freed in between would be reused and delay the
    // next block.
    for (TpGeometry* g : made) TpGeometryDestroy(g);
}

// 300 vertices: the last target's positions end the struct, and the chunk
// leaves little after them.
TEST_F(TpGeometryTest, ALargeGeometryReadsToItsLastPosition)
{
    ChunkGeometry g;
    g.format   = 0x10;  // normals
    g.vertices = 300;
    ChunkMorphTarget t;
    t.positions = ramp(900, 1.0f);
    t.normals   = ramp(900, -1.0f);
    g.morphTargets = {t};
    TpGeometry* r  = geomReadGeometry(g);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->morphTarget[0].normals, nullptr);
    // The z of vertex 299 is element 899, the last of the 900 floats: 1 + 449.5 = 450.5.
    EXPECT_EQ(r->morphTarget[0].verts[299].z, 1.0f + 0.5f * 899);
    EXPECT_EQ(r->morphTarget[0].normals[299].z, -1.0f + 0.5f * 899);
    TpGeometryDestroy(r);
}


TEST_F(TpGeometryTest, FlagsSetAfterCreationWriteZeroArrays)
{
    TpGeometry* g = TpGeometryCreate(3, 0, 0);
    ASSERT_NE(g, nullptr);
    const uint8_t counted = g->changeCounter;
    // The geometry was created without these arrays, so the flags now announce data that has no
    // storage. The writer has to fill in zeros, 3 * 4 bytes of colours and 3 * 8 of texture
    // coordinates, or a reader following the flags would take other data for them.
    TpGeometrySetFlags(g, kTpGeometryPrelit | kTpGeometryTextured);
    EXPECT_EQ(g->changeCounter, counted + 1);
    const std::string bytes = geomWriteGeometry(g);
    // The size calculation must count the zero arrays as well, or it would disagree with the bytes
    // written.
    EXPECT_EQ(bytes.size(), size_t(TpGeometryStreamGetSize(g)) + 12);
    TpGeometry* r = geomReadGeometryBytes(bytes);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->preLitLum[2].alpha, 0);
    EXPECT_EQ(r->texCoords[2].v, 0.0f);
    TpGeometryDestroy(r);
    TpGeometryDestroy(g);
}

}  // namespace
