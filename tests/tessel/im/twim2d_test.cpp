#include "tessel/im/twim2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "tessel/im/twd3d.h"
#include "support/chunkwriter.h"
#include "support/qsortoracle.h"
#include "support/recordingd3d.h"
#include "support/worldengine.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/world/tpworld.h"

namespace {
void* word(uintptr_t v) { return reinterpret_cast<void*>(v); }

std::vector<TwIm2DVertex> flat(std::initializer_list<float> zs)
{
    std::vector<TwIm2DVertex> v;
    float                     x = 0;
    for (float z : zs)
        v.push_back(im2DVertex(x++, 0, z));
    return v;
}

// Pieces, their float key first, in the order the flush draws them.
template <typename P> void sortLikeTheFlush(std::vector<P>& pieces)
{
    static_assert(offsetof(P, key) == 0);
    qsortOracle(pieces.data(), pieces.size(), sizeof(P), [](const void* a, const void* b) {
        uint32_t ka, kb;
        std::memcpy(&ka, a, 4);
        std::memcpy(&kb, b, 4);
        return int32_t(kb - ka);
    });
}

class Im2D : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.start());
        ASSERT_EQ(TwRenderStateSet(twRsIm2DDefer, word(1)), 1);
        ASSERT_EQ(TwRenderStateSet(twRsVertexAlpha, word(1)), 1);
        rec.install();
    }
    void TearDown() override { D3DRecorder::uninstall(); }

    int32_t prim(int32_t type, std::vector<TwIm2DVertex> v)
    {
        return TwIm2DRenderPrimitive(type, v.data(), int32_t(v.size()));
    }

    D3DScene    scene;
    D3DRecorder rec;
};
}  // namespace

TEST_F(Im2D, AlphaBlendedPrimitivesWaitForTheFlushOpaqueAndUnZTestedDrawAtOnce)
{
    ASSERT_EQ(prim(twPrimTypeTriList, flat({0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f})), 1);
    EXPECT_TRUE(rec.draws().empty());
    EXPECT_EQ(twD3DSortNeed, 2);
    twD3DDeferFlush();
    std::vector<D3DCall> d = rec.draws();
    ASSERT_EQ(d.size(), 1u);  // its two items merged
    EXPECT_EQ(d[0].indices.size(), 6u);
    rec.clear();

    ASSERT_EQ(TwRenderStateSet(twRsVertexAlpha, word(0)), 1);
    ASSERT_EQ(prim(twPrimTypeTriList, flat({0.1f, 0.1f, 0.1f})), 1);
    d = rec.draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].kind, 'd');
    EXPECT_EQ(d[0].a, 4u);
    rec.clear();

    ASSERT_EQ(TwRenderStateSet(twRsVertexAlpha, word(1)), 1);
    ASSERT_EQ(TwRenderStateSet(twRsZTestEnable, word(0)), 1);
    rec.clear();
    ASSERT_EQ(prim(twPrimTypeTriStrip, flat({0.1f, 0.1f, 0.1f, 0.1f})), 1);
    d = rec.draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].a, 5u);
    EXPECT_EQ(d[0].b, 4u);

    std::vector<TwIm2DVertex> v = flat({0, 0, 0});
    EXPECT_EQ(TwIm2DRenderPrimitive(0, v.data(), 3), 0);
    EXPECT_EQ(TwIm2DRenderPrimitive(6, v.data(), 3), 0);
}

TEST_F(Im2D, SortedItemsDrawBackToFrontAndMergeInOneCall)
{
    struct Case {
        std::vector<std::vector<float>> strips;  // triangle lists when one triangle, else strips
        std::vector<std::vector<float>> drawn;   // z of each drawn index, per draw call
    };
    const Case cases[] = {
        // three triangles in the same states: farthest first, the list's last on its own
        {{{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, {0.5f, 0.5f, 0.5f}},
         {{0.8f, 0.8f, 0.8f, 0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}}},
        // a strip of 5 alone (odd pieces keep the strip's order): two items merged, the
        // list's last item on its own
        {{{0.9f, 0.8f, 0.7f, 0.6f, 0.5f}},
         {{0.9f, 0.8f, 0.7f, 0.8f, 0.7f, 0.6f}, {0.7f, 0.6f, 0.5f}}},
        // with a nearer triangle sorted after it, the whole strip goes in one call
        {{{0.9f, 0.8f, 0.7f, 0.6f, 0.5f}, {0.1f, 0.1f, 0.1f}},
         {{0.9f, 0.8f, 0.7f, 0.8f, 0.7f, 0.6f, 0.7f, 0.6f, 0.5f}, {0.1f, 0.1f, 0.1f}}},
    };
    for (const Case& c : cases) {
        rec.clear();
        for (const std::vector<float>& s : c.strips) {
            std::vector<TwIm2DVertex> v;
            for (float z : s)
                v.push_back(im2DVertex(0, 0, z));
            ASSERT_EQ(TwIm2DRenderPrimitive(s.size() == 3 ? twPrimTypeTriList : twPrimTypeTriStrip, v.data(),
                                            int32_t(v.size())),
                      1);
        }
        EXPECT_TRUE(rec.draws().empty());
        twD3DDeferFlush();
        std::vector<D3DCall> d = rec.draws();
        ASSERT_EQ(d.size(), c.drawn.size());
        for (size_t i = 0; i < d.size(); i++) {
            EXPECT_EQ(d[i].kind, 'i');
            EXPECT_EQ(d[i].a, 4u);
            EXPECT_EQ(d[i].drawnZ(), c.drawn[i]) << "draw " << i;
        }
    }
}

// Pieces of many primitives at few depths (a floor seen at an angle) are drawn
// in the old runtime quicksort's order of their keys, equal keys included;
// also when one primitive has more indices than a piece's place can name
// (its 40 triangles named again and again), so the flush makes items instead;
// and at depths of their own but for a few equal ones (depths 0 here), which
// the sort places mostly by their digits.
TEST_F(Im2D, EqualDepthsDrawInTheOldSortsOrder)
{
    struct Piece {
        float key;
        int   id;
    };
    struct Case {
        int  depths;
        bool manyIndices;
        int  prims = 6;
    };
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{16, false}, Case{2, true},
                          Case{16, true}, Case{0, false, 20}}) {
        const int depths = c.depths;
        rec.clear();
        std::vector<Piece> replayed;  // the items as the replay makes them: last primitive first
        std::vector<std::vector<Piece>> prims;
        for (int p = 0; p < c.prims; p++) {
            std::vector<TwIm2DVertex> v;
            std::vector<Piece>        pieces;
            for (int t = 0; t < 40; t++) {
                const int   id = p * 40 + t;
                // The equal depths of depths 0 are among the last pieces replayed.
                const float z = depths ? float((id * 7 + p) % depths) / 16
                                       : float(id < 280 && id % 50 < 2 ? id % 50 : id) / 1024;
                for (int k = 0; k < 3; k++)
                    v.push_back(im2DVertex(float(id), float(k), z));
                pieces.push_back({z + z + z, id});
            }
            if (c.manyIndices && p == 2) {
                std::vector<uint16_t> indices;
                std::vector<Piece>    named;
                while (indices.size() <= 0x10000) {
                    for (uint16_t i = 0; i < 120; i++)
                        indices.push_back(i);
                    named.insert(named.end(), pieces.begin(), pieces.end());
                }
                ASSERT_EQ(TwIm2DRenderIndexedPrimitive(twPrimTypeTriList, v.data(), int32_t(v.size()),
                                                       indices.data(), int32_t(indices.size())),
                          1);
                pieces = named;
            } else {
                ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriList, v.data(), int32_t(v.size())), 1);
            }
            prims.push_back(pieces);
        }
        for (int p = c.prims - 1; p >= 0; p--)
            replayed.insert(replayed.end(), prims[size_t(p)].begin(), prims[size_t(p)].end());
        sortLikeTheFlush(replayed);
        twD3DDeferFlush();
        std::vector<int> drawn;
        for (const D3DCall& d : rec.draws())
            for (size_t i = 0; i < d.indices.size(); i += 3)
                drawn.push_back(int(d.vertices[d.indices[i]].x));
        ASSERT_EQ(drawn.size(), replayed.size());
        for (size_t i = 0; i < drawn.size(); i++)
            ASSERT_EQ(drawn[i], replayed[i].id) << depths << " depths, " << c.manyIndices << ", piece " << i;
    }
}

// Neighbours in the sorted order share a draw only in the same states and of
// the same type: every piece is drawn with its own vertices, in its own
// primitive's states, in the old sort's order of the keys, equal ones included.
TEST_F(Im2D, MergedDrawsKeepEachPiecesStatesAndTheSortedOrder)
{
    struct Case {
        const char* name;
        int         primitives, pieces, depths;
        uint32_t    blends[3];  // source blend of primitive p: blends[p % 3]
        bool        lines;      // primitive 1 a line list
    };
    const Case cases[] = {
        {"equal keys across states", 6, 40, 3, {2, 2, 9}, false},
        {"every primitive its own states", 5, 20, 2, {2, 5, 9}, false},
        {"lines among triangles in the same states", 4, 30, 4, {2, 2, 2}, true},
        {"runs longer than one call takes", 6, 400, 2, {2, 2, 2}, false},
        // runs then copy the vertices they draw instead of naming them in one array
        {"more vertices than one call can name", 23, 1000, 2, {2, 2, 2}, false},
    };
    struct Piece {
        float    key;
        int      id;
        uint32_t blend;
        int      corners;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        std::vector<std::vector<Piece>> prims;
        for (int p = 0; p < c.primitives; p++) {
            const uint32_t blend   = c.blends[p % 3];
            const int      corners = c.lines && p == 1 ? 2 : 3;
            ASSERT_EQ(TwRenderStateSet(twRsSrcBlend, word(blend)), 1);
            std::vector<TwIm2DVertex> v;
            std::vector<Piece>        pieces;
            for (int t = 0; t < c.pieces; t++) {
                const int id = p * c.pieces + t;
                // lines at z 3/2 of the triangles' have the same keys
                const float z = float((id * 5 + p) % c.depths + 1) / (corners == 2 ? 16 : 24);
                for (int k = 0; k < corners; k++)
                    v.push_back(im2DVertex(float(id), float(k), z));
                pieces.push_back({corners == 2 ? z + z : z + z + z, id, blend, corners});
            }
            ASSERT_EQ(TwIm2DRenderPrimitive(corners == 2 ? twPrimTypeLineList : twPrimTypeTriList, v.data(),
                                            int32_t(v.size())),
                      1);
            prims.push_back(pieces);
        }
        std::vector<Piece> expected;  // replayed last primitive first
        for (int p = c.primitives - 1; p >= 0; p--)
            expected.insert(expected.end(), prims[size_t(p)].begin(), prims[size_t(p)].end());
        sortLikeTheFlush(expected);
        size_t runs = 1;
        for (size_t i = 1; i < expected.size(); i++)
            runs += expected[i].blend != expected[i - 1].blend || expected[i].corners != expected[i - 1].corners;

        twD3DDeferFlush();
        uint32_t blend = c.blends[(c.primitives - 1) % 3];
        size_t   at = 0, draws = 0;
        for (const D3DCall& d : rec.calls) {
            if (d.kind == 'r' && d.a == 19)
                blend = d.b;
            if (d.kind != 'i')
                continue;
            draws++;
            const size_t corners = d.a == 2 ? 2 : 3;
            ASSERT_EQ(d.indices.size() % corners, 0u);
            for (size_t i = 0; i < d.indices.size(); i += corners, at++) {
                ASSERT_LT(at, expected.size());
                const Piece& e = expected[at];
                ASSERT_EQ(int(corners), e.corners) << "piece " << at;
                for (size_t k = 0; k < corners; k++) {
                    ASSERT_LT(d.indices[i + k], d.vertices.size());
                    const TwIm2DVertex& v = d.vertices[d.indices[i + k]];
                    ASSERT_EQ(int(v.x), e.id) << "piece " << at;
                    ASSERT_EQ(size_t(v.y), k) << "piece " << at;
                }
                ASSERT_EQ(blend, e.blend) << "piece " << at;
            }
        }
        EXPECT_EQ(at, expected.size());
        EXPECT_LE(draws, runs + 1 + expected.size() * 3 / 4096);
    }
}

TEST_F(Im2D, ReplayOrderFansAndSingleLinesComeBeforeSortedItems)
{
    std::vector<TwIm2DVertex> v = flat({0.3f, 0.4f, 0.5f, 0.6f});
    ASSERT_EQ(prim(twPrimTypeTriList, flat({0.9f, 0.9f, 0.9f})), 1);
    ASSERT_EQ(twD3DEngineDevice->im2DRenderLine(v.data(), 4, 0, 1), 1);
    ASSERT_EQ(twD3DEngineDevice->im2DRenderLine(v.data(), 4, 2, 3), 1);
    ASSERT_EQ(prim(twPrimTypeTriFan, flat({0.1f, 0.1f, 0.1f, 0.1f})), 1);
    EXPECT_TRUE(rec.draws().empty());
    twD3DDeferFlush();
    std::vector<D3DCall> d = rec.draws();
    ASSERT_EQ(d.size(), 4u);
    // reverse order of deferral by default: the fan, the second line, the first, then the sorted list
    EXPECT_EQ(d[0].a, 6u);
    EXPECT_EQ(d[0].indices, (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(d[1].drawnZ(), (std::vector<float>{0.5f, 0.6f}));
    EXPECT_EQ(d[2].drawnZ(), (std::vector<float>{0.3f, 0.4f}));
    EXPECT_EQ(d[3].drawnZ(), (std::vector<float>{0.9f, 0.9f, 0.9f}));

    rec.clear();
    twD3DRenderOrder = 1;
    ASSERT_EQ(twD3DEngineDevice->im2DRenderLine(v.data(), 4, 0, 1), 1);
    ASSERT_EQ(twD3DEngineDevice->im2DRenderTriangle(v.data(), 4, 1, 2, 3), 1);
    twD3DDeferFlush();
    d = rec.draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].a, 2u);
    EXPECT_EQ(d[1].drawnZ(), (std::vector<float>{0.4f, 0.5f, 0.6f}));
}

TEST_F(Im2D, ZTestOffDrawsDeferredWithTheirStatesThenRestores)
{
    ASSERT_EQ(TwRenderStateSet(twRsSrcBlend, word(2)), 1);
    ASSERT_EQ(prim(twPrimTypeTriList, flat({0.5f, 0.5f, 0.5f})), 1);
    ASSERT_EQ(TwRenderStateSet(twRsSrcBlend, word(9)), 1);
    rec.clear();
    ASSERT_EQ(TwRenderStateSet(twRsZTestEnable, word(0)), 1);
    std::vector<std::string> order;
    for (const D3DCall& c : rec.calls)
        if (c.kind == 'i')
            order.push_back("draw");
        else if (c.kind == 'r' && (c.a == 19 || c.a == 7))
            order.push_back(std::to_string(c.a) + "=" + std::to_string(c.b));
    EXPECT_EQ(order, (std::vector<std::string>{"19=2", "draw", "19=9", "7=0"}));
}

// Sorted pieces of primitives deferred in other states each get their own,
// also when a later primitive returns to an earlier one's states (and then
// shares its draw).
TEST_F(Im2D, SortedPiecesRestoreTheStatesTheirPrimitiveWasDeferredIn)
{
    ASSERT_EQ(TwRenderStateSet(twRsSrcBlend, word(2)), 1);
    ASSERT_EQ(prim(twPrimTypeTriList, flat({0.9f, 0.9f, 0.9f, 0.3f, 0.3f, 0.3f})), 1);
    ASSERT_EQ(TwRenderStateSet(twRsSrcBlend, word(9)), 1);
    ASSERT_EQ(prim(twPrimTypeTriList, flat({0.5f, 0.5f, 0.5f})), 1);
    ASSERT_EQ(TwRenderStateSet(twRsSrcBlend, word(2)), 1);
    ASSERT_EQ(prim(twPrimTypeTriList, flat({0.7f, 0.7f, 0.7f})), 1);
    ASSERT_EQ(TwRenderStateSet(twRsSrcBlend, word(5)), 1);
    rec.clear();
    twD3DDeferFlush();
    std::vector<std::string> order;
    for (const D3DCall& c : rec.calls)
        if (c.kind == 'i') {
            order.push_back("draw 0." + std::to_string(int(c.drawnZ()[0] * 10 + 0.5f)));
        } else if (c.kind == 'r' && c.a == 19) {
            order.push_back("19=" + std::to_string(c.b));
        }
    EXPECT_EQ(order, (std::vector<std::string>{"19=2", "draw 0.9", "19=9", "draw 0.5", "19=2", "draw 0.3",
                                               "19=5"}));
}

TEST_F(Im2D, IndexedPrimitiveKeepsOnlyTheVerticesItUses)
{
    std::vector<TwIm2DVertex> v;
    for (int i = 0; i < 10; i++)
        v.push_back(im2DVertex(float(i), 0, 0.1f * float(i)));
    uint16_t indices[] = {7, 3, 7};
    ASSERT_EQ(TwIm2DRenderIndexedPrimitive(twPrimTypeTriList, v.data(), 10, indices, 3), 1);
    twD3DDeferFlush();
    std::vector<D3DCall> d = rec.draws();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].vertices.size(), 2u);
    EXPECT_EQ(d[0].vertices[0].x, 7.0f);
    EXPECT_EQ(d[0].vertices[1].x, 3.0f);
    EXPECT_EQ(d[0].indices, (std::vector<uint16_t>{0, 1, 0}));

    // an index past the vertices is not copied: the draw goes to the device as it came
    rec.clear();
    uint16_t bad[] = {0, 1, 12};
    ASSERT_EQ(TwIm2DRenderIndexedPrimitive(twPrimTypeTriList, v.data(), 10, bad, 3), 1);
    d = rec.draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].indices, (std::vector<uint16_t>{0, 1, 12}));
}

// Whether the vertices are renumbered (many unused) or kept as they came (most
// used), each drawn triangle is the caller's.
TEST_F(Im2D, IndexedPrimitivesDrawTheirOwnTrianglesHoweverKept)
{
    struct Case {
        int32_t               count;
        std::vector<uint16_t> indices;
        size_t                kept;
    };
    const Case cases[] = {
        {4, {2, 0, 1, 3, 2, 1}, 4},           // all used, out of order
        {5, {4, 3, 2, 1, 0, 4, 0, 2, 3}, 5},  // all used, last first
        {3, {1, 0, 1, 0, 1, 1}, 2},           // more indices than vertices, one unused
        {6, {5, 1, 3, 3, 1, 5, 1, 5, 3}, 3},  // half unused
        {8, {7, 5, 6, 4, 3, 2, 1, 7, 5, 6, 5, 7}, 8},  // one unused of eight: kept with the rest
        {7, {0, 1, 2, 3, 4, 0, 1, 2, 6}, 7},  // kept only if the last index and vertices count too
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 1, 2}, 12},  // three of four used by the ninth index
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6}, 8},    // one short of three in four
    };
    for (const Case& c : cases) {
        rec.clear();
        std::vector<TwIm2DVertex> v;
        for (int32_t i = 0; i < c.count; i++)
            v.push_back(im2DVertex(float(i), 0, 0.1f * float(i + 1)));
        std::vector<uint16_t> indices = c.indices;
        ASSERT_EQ(TwIm2DRenderIndexedPrimitive(twPrimTypeTriList, v.data(), c.count, indices.data(),
                                               int32_t(indices.size())),
                  1);
        twD3DDeferFlush();
        std::vector<std::vector<int>> given, drawn;
        for (size_t i = 0; i < c.indices.size(); i += 3)
            given.push_back({c.indices[i], c.indices[i + 1], c.indices[i + 2]});
        for (const D3DCall& d : rec.draws()) {
            EXPECT_EQ(d.vertices.size(), c.kept);
            for (size_t i = 0; i + 2 < d.indices.size(); i += 3) {
                std::vector<int> t;
                for (size_t k = 0; k < 3; k++) {
                    ASSERT_LT(d.indices[i + k], d.vertices.size());
                    t.push_back(int(d.vertices[d.indices[i + k]].x));
                }
                drawn.push_back(t);
            }
        }
        std::sort(given.begin(), given.end());
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, given) << c.count << " vertices";
    }
}

TEST_F(Im2D, ShortPrimitivesAndLongMergesStaySound)
{
    // strips, fans and polylines too short for one piece need no items
    for (int32_t type : {twPrimTypePolyLine, twPrimTypeTriStrip, twPrimTypeTriFan})
        ASSERT_EQ(prim(type, flat({0.5f})), 1);
    EXPECT_EQ(twD3DSortNeed, 0);
    // a long strip merged into one call past the merge buffer's first capacity
    std::vector<TwIm2DVertex> strip;
    for (int i = 0; i < 40; i++)
        strip.push_back(im2DVertex(float(i), 0, 0.9f));
    ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriStrip, strip.data(), 40), 1);
    ASSERT_EQ(prim(twPrimTypeTriList, flat({0.1f, 0.1f, 0.1f})), 1);
    twD3DDeferFlush();
    std::vector<D3DCall> d = rec.draws();
    ASSERT_EQ(d.size(), 3u);  // the short fan, the strip in one call, the triangle
    EXPECT_EQ(d[0].a, 6u);
    ASSERT_EQ(d[1].indices.size(), 38u * 3);
    std::vector<int> pieces(38);
    for (size_t t = 0; t < 38; t++) {
        const uint16_t first = d[1].indices[t * 3];
        ASSERT_LT(first, 38u);
        EXPECT_EQ(d[1].indices[t * 3 + 1], first + 1);
        EXPECT_EQ(d[1].indices[t * 3 + 2], first + 2);
        pieces[first]++;
    }
    EXPECT_EQ(pieces, std::vector<int>(38, 1));  // every piece once, in whatever order equal keys sort
}

namespace {
// The bytes the device's memory functions hold, block by block.
std::map<void*, size_t> gHeld;
size_t                  heldBytes()
{
    size_t n = 0;
    for (const auto& [block, bytes] : gHeld)
        n += bytes;
    return n;
}
void* heldMalloc(size_t bytes)
{
    void* p = std::malloc(bytes);
    if (p)
        gHeld[p] = bytes;
    return p;
}
void heldFree(void* p)
{
    gHeld.erase(p);
    std::free(p);
}
void* heldRealloc(void* old, size_t bytes)
{
    void* p = std::realloc(old, bytes);
    if (p) {
        gHeld.erase(old);
        gHeld[p] = bytes;
    }
    return p;
}
void* heldCalloc(size_t count, size_t size)
{
    void* p = std::calloc(count, size);
    if (p)
        gHeld[p] = count * size;
    return p;
}
TwMemoryFunctions gHeldMemory = {heldMalloc, heldFree, heldRealloc, heldCalloc};

// The sizes of the blocks asked for in whole steps of 4,096 vertices: the
// vertex pool's (the primitives' blocks of the test below never are).
constexpr size_t    kPoolStepBytes = 4096 * sizeof(TwIm2DVertex);
std::vector<size_t> gPoolSizes;
void*               poolMalloc(size_t bytes)
{
    if (bytes % kPoolStepBytes == 0)
        gPoolSizes.push_back(bytes);
    return std::malloc(bytes);
}
void* poolRealloc(void* old, size_t bytes)
{
    if (bytes % kPoolStepBytes == 0)
        gPoolSizes.push_back(bytes);
    return std::realloc(old, bytes);
}
TwMemoryFunctions gPoolMemory = {poolMalloc, std::free, poolRealloc, std::calloc};

// The pool of earlier tests given back, then its requests counted from
// nothing; the memory functions to restore.
TwMemoryFunctions* countPoolRequests()
{
    for (int i = 0; i < 128; i++)
        twD3DDeferFlush();
    TwMemoryFunctions* const before = twD3DMemory;
    twD3DMemory                     = &gPoolMemory;
    gPoolSizes.clear();
    return before;
}
}  // namespace

// The block of primitives and the pool of their vertices both go back down.
TEST_F(Im2D, TheDataBlockShrinksToThePeakEverySixtyFourthReset)
{
    TwMemoryFunctions* const before = twD3DMemory;
    twD3DMemory                     = &gHeldMemory;
    std::vector<TwIm2DVertex> big(200, im2DVertex(0, 0, 0.5f));
    ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriList, big.data(), 198), 1);
    const uint32_t bigCapacity = twD3DDefer->capacity;
    twD3DDeferFlush();
    const size_t bigHeld = heldBytes();
    int resets = 1;
    for (; resets < 64; resets++)
        twD3DDeferFlush();
    EXPECT_EQ(twD3DDefer->capacity, bigCapacity);  // the peak was the capacity itself
    uint32_t small = 0;
    for (; resets < 128; resets++) {
        ASSERT_EQ(prim(twPrimTypeTriList, flat({0.5f, 0.5f, 0.5f})), 1);
        small = twD3DDefer->used;
        twD3DDeferFlush();
    }
    EXPECT_EQ(twD3DDefer->capacity, small);
    for (; resets < 192; resets++)
        twD3DDeferFlush();
    EXPECT_EQ(twD3DDefer->capacity, 0u);
    EXPECT_EQ(twD3DDefer->data, nullptr);
    EXPECT_GE(bigHeld - heldBytes(), 198 * sizeof(TwIm2DVertex) + bigCapacity);
    twD3DMemory = before;
}

// A frame that defers 64 primitives of 1,020 vertices grows the vertex pool
// from one step by doublings: 5 allocations, not a reallocation a step.
TEST_F(Im2D, TheVertexPoolDoublesAsAFrameDefersMore)
{
    TwMemoryFunctions* const before = countPoolRequests();
    std::vector<TwIm2DVertex> v(1020, im2DVertex(0, 0, 0.5f));
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriList, v.data(), int32_t(v.size())), 1);
    D3DRecorder::uninstall();  // the draws are other tests' matter
    twD3DDeferFlush();
    twD3DMemory = before;
    ASSERT_EQ(gPoolSizes.size(), 5u);
    for (size_t i = 0; i < gPoolSizes.size(); i++)
        EXPECT_EQ(gPoolSizes[i], kPoolStepBytes << i);
}

// Room reserved for a world's frame is the pool's, the frame takes none of its
// own: not when the room is reserved mid-frame, which keeps the vertices
// deferred so far, and not after 64 resets of nothing, whose shrink leaves it.
TEST_F(Im2D, AReservedPoolHoldsAFrameOfItsSizeThroughTheShrink)
{
    TwMemoryFunctions* const before = countPoolRequests();
    twD3DIm2DReserve(3000, 1000);
    const std::vector<TwIm2DVertex> far(999, im2DVertex(0, 0, 0.75f)), near(999, im2DVertex(0, 0, 0.25f));
    auto frame = [&](bool reserveMidway) {
        rec.clear();
        ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriList, const_cast<TwIm2DVertex*>(far.data()), 999), 1);
        if (reserveMidway)
            twD3DIm2DReserve(3000, 1000);
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriList, const_cast<TwIm2DVertex*>(near.data()), 999), 1);
        twD3DDeferFlush();
        size_t drawnFar = 0;
        for (const D3DCall& d : rec.draws())
            for (float z : d.drawnZ())
                drawnFar += z == 0.75f;
        EXPECT_EQ(drawnFar, 999u);
    };
    frame(true);
    for (int i = 0; i < 128; i++)  // a whole period of resets with nothing deferred
        twD3DDeferFlush();
    frame(false);
    twD3DIm2DReserve(0, 0);
    twD3DMemory = before;
    EXPECT_TRUE(gPoolSizes.empty());
}

// Reading a world while Im2D is open reserves a frame of its sectors' vertices.
TEST(Im2DWorld, AWorldReadReservesTheDeferredPoolForItsSectors)
{
    D3DScene scene;
    scene.attach = [] { return TpWorldPluginAttach() != 0; };
    ASSERT_TRUE(scene.start());
    ASSERT_EQ(TwRenderStateSet(twRsIm2DDefer, word(1)), 1);
    ASSERT_EQ(TwRenderStateSet(twRsVertexAlpha, word(1)), 1);
    ChunkWorld w;
    w.flags              = 0x40000000;
    w.materials          = {{-1}, {ChunkMaterial{}}};
    ChunkSector& sector  = w.root.sector;
    sector.sup[0] = sector.sup[1] = sector.sup[2] = 1;
    for (int i = 0; i < 250; i++)
        sector.vertices.insert(sector.vertices.end(), {float(i) / 250, 0, 0});
    sector.polygons = {0, 0, 1, 2};
    TwMemoryFunctions* const before = twD3DMemory;
    twD3DMemory                     = &gPoolMemory;
    TpWorld* world                  = worldRead(chunkWorld(w));
    ASSERT_NE(world, nullptr);
    gPoolSizes.clear();
    std::vector<TwIm2DVertex> v(249, im2DVertex(0, 0, 0.5f));
    ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriList, v.data(), 249), 1);
    EXPECT_EQ(twD3DSortNeed, 83);  // deferred
    twD3DDeferFlush();
    twD3DMemory = before;
    EXPECT_TRUE(gPoolSizes.empty());
    vslTpWorldDestroy(world);
}
