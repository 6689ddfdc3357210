#include "tessel/geometry/tpmesh.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/chunkwriter.h"
#include "support/geomengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/raster/twraster.h"
#include "tessel/raster/twtexture.h"

namespace {

TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

struct Tri {
    int         a, b, c;
    TpMaterial* m;
};

TpMeshHeader* generate(const std::vector<Tri>& tris)
{
    TpBuildMesh* bm = TpBuildMeshCreate(0);  // grows one triangle at a time
    for (const Tri& t : tris) EXPECT_EQ(_tpBuildMeshAddTriangle(bm, t.m, t.a, t.b, t.c), bm);
    TpMeshHeader* h = _tpMeshGenerate(bm, 0);
    if (!h) TpBuildMeshDestroy(bm);
    return h;
}

std::vector<uint16_t> indicesOf(const TpMesh& m) { return {m.indices, m.indices + m.numIndices}; }

TpMaterial* material(uint8_t alpha = 0xFF)
{
    ChunkMaterial m;
    m.rgba[3] = alpha;
    return geomReadMaterial(m);
}

struct Stream {
    std::string bytes;
    TwMemory    mem;
    TwStream*   s;
    explicit Stream(std::string b) : bytes(std::move(b))
    {
        mem = {reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        s   = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
    }
    ~Stream() { TwStreamClose(s, nullptr); }
};

// A mesh body inside a chunk, so that the reader sees the chunk's limit.
TpMeshHeader* readMeshBody(const std::string& body, const TpMaterialList* list)
{
    Stream   in(ChunkWriter().chunk(0x50E, body).data());
    uint32_t size = 0;
    if (!TwStreamFindChunk(in.s, 0x50E, &size, nullptr)) return nullptr;
    const uint64_t outer = _twStreamPushLimit(in.s, size);
    TpMeshHeader*  h     = _tpMeshRead(in.s, nullptr, list);
    _twStreamPopLimit(in.s, outer);
    return h;
}

class TpMeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(geomEngineStart(dev));
        takeError();
    }
    FakeDevice dev;
};

TEST_F(TpMeshTest, NoTrianglesGiveTheSharedEmptyHeader)
{
    TpMeshHeader* h = generate({});
    ASSERT_EQ(h, &tpMeshEmptyHeader);
    EXPECT_EQ(h->numMeshes, 0);
    EXPECT_EQ(_tpMeshHeaderDestroy(h), 1);  // nothing freed: a sanitizer build would see it
    EXPECT_EQ(tpMeshEmptyHeader.totalIndicesInMesh, 0u);
    // room for triangles, but none added
    EXPECT_EQ(_tpMeshGenerate(TpBuildMeshCreate(4), 0), &tpMeshEmptyHeader);
}

TEST_F(TpMeshTest, OpaqueMaterialsComeBeforeTranslucentOnes)
{
    // the translucent material is made first, so by place alone it would lead
    TpMaterial* glass = material(0x80);
    TpMaterial* stone = material();
    TpMeshHeader* h = generate({{0, 1, 2, glass}, {3, 4, 5, stone}, {6, 7, 8, stone}});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->numMeshes, 2);
    EXPECT_EQ(h->totalIndicesInMesh, 9u);
    EXPECT_EQ(h->flags, 0u);
    const TpMesh* m = tpMeshHeaderMeshes(h);
    EXPECT_EQ(m[0].material, stone);
    EXPECT_EQ(m[0].numIndices, 6u);
    EXPECT_EQ(m[1].material, glass);
    EXPECT_EQ(indicesOf(m[1]), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(m[0].indices + 6, m[1].indices);  // one index array, mesh after mesh
    _tpMeshHeaderDestroy(h);
    TpMaterialDestroy(glass);
    TpMaterialDestroy(stone);
}

TEST_F(TpMeshTest, TranslucentMaterialsSortByTheirPlace)
{
    TpMaterial* first  = material(0x80);
    TpMaterial* second = material(0x40);
    for (bool swapped : {false, true}) {
        TpMeshHeader* h = swapped ? generate({{3, 4, 5, second}, {0, 1, 2, first}})
                                  : generate({{0, 1, 2, first}, {3, 4, 5, second}});
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->numMeshes, 2);
        EXPECT_EQ(tpMeshHeaderMeshes(h)[0].material, first) << swapped;
        _tpMeshHeaderDestroy(h);
    }
    TpMaterialDestroy(first);
    TpMaterialDestroy(second);
}

TEST_F(TpMeshTest, TexturesWithAlphaFormatsSortLast)
{
    dev.standards[kTwStdRasterCreate] = [](void*, void* in, int32_t flags) {
        static_cast<TwRaster*>(in)->format = uint8_t(flags >> 8);
        return int32_t(1);
    };
    dev.standards[kTwStdRasterDestroy] = [](void*, void*, int32_t) { return int32_t(1); };
    TwEngineInstance->standards[kTwStdRasterCreate]  = dev.standards[kTwStdRasterCreate];
    TwEngineInstance->standards[kTwStdRasterDestroy] = dev.standards[kTwStdRasterDestroy];
    struct Case {
        int32_t format;
        bool    last;
    };
    for (const Case& c : {Case{0x100, true}, Case{0x300, true}, Case{0x500, true}, Case{0x200, false},
                          Case{0x600, false}}) {
        SCOPED_TRACE(c.format);
        TpMaterial* x = material();
        TpMaterial* y = material();
        // by place alone the textured one would lead
        TpMaterial* textured = x->sortKey < y->sortKey ? x : y;
        TpMaterial* plain    = textured == x ? y : x;
        TwRaster*   r        = TwRasterCreate(4, 4, 32, kTwRasterTypeTexture | c.format);
        ASSERT_NE(r, nullptr);
        TwTexture* t = TwTextureCreate(r);
        TpMaterialSetTexture(textured, t);
        TwTextureDestroy(t);
        TpMeshHeader* h = generate({{0, 1, 2, plain}, {3, 4, 5, textured}});
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(tpMeshHeaderMeshes(h)[c.last ? 1 : 0].material, textured);
        _tpMeshHeaderDestroy(h);
        TpMaterialDestroy(textured);
        TpMaterialDestroy(plain);
    }
}

TEST_F(TpMeshTest, TrianglesOfOnePassShareNoVertex)
{
    TpMaterial* m = material();
    struct Case {
        std::vector<Tri>      tris;
        std::vector<uint16_t> want;
    };
    // the old qsort turns three triangles of one key [a, b, c] into [b, c, a]
    // and two [a, b] into [b, a]; the reorder then works on that order
    const Case kCases[] = {
        {{{5, 6, 7, m}, {0, 1, 2, m}, {2, 3, 4, m}}, {0, 1, 2, 5, 6, 7, 2, 3, 4}},
        // every triangle shares vertex 0: one a pass
        {{{5, 0, 6, m}, {0, 1, 2, m}, {0, 3, 4, m}}, {0, 1, 2, 0, 3, 4, 5, 0, 6}},
        // a repeated vertex within one triangle does not hold it back
        {{{3, 4, 5, m}, {1, 1, 2, m}}, {1, 1, 2, 3, 4, 5}},
        // vertices 0 and 8 are apart: nothing waits for a second pass
        {{{3, 4, 5, m}, {0, 1, 2, m}, {8, 9, 10, m}}, {0, 1, 2, 8, 9, 10, 3, 4, 5}},
        // sharing only the third vertex still waits
        {{{7, 8, 9, m}, {0, 1, 2, m}, {5, 6, 2, m}}, {0, 1, 2, 7, 8, 9, 5, 6, 2}},
    };
    for (const Case& c : kCases) {
        TpMeshHeader* h = generate(c.tris);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->numMeshes, 1);
        EXPECT_EQ(indicesOf(tpMeshHeaderMeshes(h)[0]), c.want);
        _tpMeshHeaderDestroy(h);
    }
    TpMaterialDestroy(m);
}

// Guarded-heap blocks are separate mappings, each usually below the last: the
// order must still be the order the list hands its records out in. The switch
// is read at the first allocation, so it is set before the engine starts.
class TpMeshGuardedTest : public TpMeshTest {
protected:
    void SetUp() override
    {
        setenv("VSL_GUARD_HEAP", "1", 1);
        TpMeshTest::SetUp();
    }
};

TEST_F(TpMeshGuardedTest, MaterialsSortByTheirPlaceInTheFreeList)
{
    std::vector<TpMaterial*> made;
    for (int i = 0; i < 45; ++i) made.push_back(material());  // three blocks of 20
    std::vector<Tri> tris;
    for (int i = 44; i >= 0; --i) tris.push_back({i, i + 1, i + 2, made[size_t(i)]});
    TpMeshHeader* h = generate(tris);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->numMeshes, 45);
    for (int i = 0; i < 45; ++i) EXPECT_EQ(tpMeshHeaderMeshes(h)[i].material, made[size_t(i)]) << i;
    _tpMeshHeaderDestroy(h);
    // a record freed and handed out again keeps its place
    TpMaterialDestroy(made[3]);
    made[3] = material();
    TpMeshHeader* again = generate({{0, 1, 2, made[44]}, {0, 1, 2, made[3]}});
    EXPECT_EQ(tpMeshHeaderMeshes(again)[0].material, made[3]);
    _tpMeshHeaderDestroy(again);
    for (TpMaterial* m : made) TpMaterialDestroy(m);
}

TEST_F(TpMeshTest, ChunkRoundTripsAndTakesANewSerial)
{
    TpMaterial*    a = material();
    TpMaterial*    b = material(0x10);
    TpMaterialList list;
    _tpMaterialListInitialize(&list);
    _tpMaterialListAppendMaterial(&list, a);
    _tpMaterialListAppendMaterial(&list, b);
    TpMeshHeader* h = generate({{0, 1, 2, b}, {2, 3, 4, a}, {5, 6, 7, a}, {7, 8, 9, b}});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(_tpMeshSize(h), 12 + 8 * 2 + 4 * 12);

    // B's two triangles come out of the old qsort swapped
    const ChunkMeshSet want = {0, {{0, {2, 3, 4, 5, 6, 7}}, {1, {7, 8, 9, 0, 1, 2}}}};
    const std::string  body = ChunkWriter().meshSetBody(want).data();
    struct Ctx {
        const TpMeshHeader*   h;
        const TpMaterialList* list;
    } ctx = {h, &list};
    const std::string written = geomWritten(
        [](const void* o, TwStream* s) {
            const Ctx* c = static_cast<const Ctx*>(o);
            return _tpMeshWrite(c->h, nullptr, s, c->list) != nullptr;
        },
        &ctx);
    EXPECT_EQ(written, body);

    TpMeshHeader* back = readMeshBody(body, &list);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->serialNum, h->serialNum);
    ASSERT_EQ(back->numMeshes, h->numMeshes);
    EXPECT_EQ(back->totalIndicesInMesh, h->totalIndicesInMesh);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tpMeshHeaderMeshes(back)[i].material, tpMeshHeaderMeshes(h)[i].material);
        EXPECT_EQ(indicesOf(tpMeshHeaderMeshes(back)[i]), indicesOf(tpMeshHeaderMeshes(h)[i]));
    }
    // strips only come from a stream, and stay strips
    TpMeshHeader* strips = readMeshBody(ChunkWriter().meshSetBody({1, {{1, {0, 1, 2, 3}}}}).data(), &list);
    ASSERT_NE(strips, nullptr);
    EXPECT_EQ(strips->flags, 1u);
    EXPECT_EQ(tpMeshHeaderMeshes(strips)[0].material, b);

    int visited = 0;
    _tpMeshHeaderForAllMeshes(
        back,
        [](TpMesh*, TpMeshHeader*, void* d) -> TpMesh* {
            ++*static_cast<int*>(d);
            return nullptr;  // stops the walk
        },
        &visited);
    EXPECT_EQ(visited, 1);

    _tpMeshHeaderDestroy(strips);
    _tpMeshHeaderDestroy(back);
    _tpMeshHeaderDestroy(h);
    _tpMaterialListDeinitialize(&list);
    TpMaterialDestroy(a);
    TpMaterialDestroy(b);
}

TEST_F(TpMeshTest, RefusesMalformedChunks)
{
    TpMaterial*    a = material();
    TpMaterialList list;
    _tpMaterialListInitialize(&list);
    _tpMaterialListAppendMaterial(&list, a);
    struct Case {
        const char* what;
        std::string body;
    };
    auto head = [](uint32_t flags, uint32_t meshes, uint32_t total) {
        return ChunkWriter().u32(flags).u32(meshes).u32(total);
    };
    const Case kCases[] = {
        {"material index outside the list", ChunkWriter().meshSetBody({0, {{1, {0, 1, 2}}}}).data()},
        {"counts above the total", head(0, 2, 3).u32(3).u32(0).u32(0).u32(1).u32(2).u32(3).u32(0).u32(0).u32(1).u32(2).data()},
        {"counts below the total", head(0, 1, 6).u32(3).u32(0).u32(0).u32(1).u32(2).u32(0).u32(0).u32(0).data()},
        {"index beyond 16 bits", ChunkWriter().meshSetBody({0, {{0, {0, 0x10000, 2}}}}).data()},
        {"more meshes than the head holds", head(0, 0x10000, 0).data() + std::string(8 * 0x10000, '\0')},
        {"a total the chunk cannot hold", head(0, 1, 0x40000000).u32(0x40000000).u32(0).data()},
        {"short head", std::string(8, '\0')},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(readMeshBody(c.body, &list), nullptr) << c.what;
        takeError();
    }
    // without a list a mesh stays without material, as it was written
    TpMaterialList none;
    _tpMaterialListInitialize(&none);
    TpMeshHeader* h = readMeshBody(ChunkWriter().meshSetBody({0, {{0, {0, 1, 2}}}}).data(), &none);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(tpMeshHeaderMeshes(h)[0].material, nullptr);
    _tpMeshHeaderDestroy(h);
    _tpMaterialListDeinitialize(&list);
    TpMaterialDestroy(a);
}

TEST_F(TpMeshTest, AskingForStripsEndsTheProgram)
{
    TpMaterial* m = material();
    EXPECT_EXIT(
        {
            TpBuildMesh* bm = TpBuildMeshCreate(1);
            _tpBuildMeshAddTriangle(bm, m, 0, 1, 2);
            _tpMeshGenerate(bm, kTpMeshTriStrip);
        },
        ::testing::ExitedWithCode(3), "TRAP: unported original function 004c6490");
    // a geometry flagged for strips asks for them when its mesh is built
    ChunkGeometry g;
    g.format = kTpGeometryTriStrip;
    g.vertices = 3;
    g.triangles = {{0, 1, 2, -1}};
    g.morphTargets = {ChunkMorphTarget{{0, 0, 0, 1}, std::vector<float>(9, 0.0f), {}}};
    EXPECT_EXIT(geomReadGeometry(g), ::testing::ExitedWithCode(3), "TRAP: ");
    TpMaterialDestroy(m);
}

}  // namespace
