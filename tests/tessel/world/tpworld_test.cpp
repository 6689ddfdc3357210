/*
 * Checks how a world is created, read from a stream, written back, walked, changed and refused
 * when its data is bad. Most tests describe a world with quad, plane and threeSectors, turn it
 * into bytes with chunkWorld and let worldRead build the TpWorld, then inspect the tree or compare
 * worldWrite's bytes with the input. The fixture starts the engine on a fake device before any of
 * this. Refusals show as a null result and, in several tests, as the error code that takeError
 * fetches.
 */
#include "tessel/world/tpworld.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/chunkwriter.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmesh.h"
#include "tessel/world/tppvs.h"
#include "tessel/world/tpworld.h"

namespace {

// Also called for its effect alone, after setup or an expected refusal, so that an old error is
// not read as the outcome of the next call.
TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

ChunkMaterialList twoMaterials()
{
    ChunkMaterialList l;
    l.entries   = {-1, -1};
    l.materials = {ChunkMaterial{}, ChunkMaterial{}};
    l.materials[1].rgba[0] = 0x40;
    return l;
}

// A quad of two polygons over four vertices at height y, materials base+0
// and base+1, and its mesh set as the library writes it (one mesh a material).
ChunkWorldNode quad(float x0, float x1, uint32_t base, bool withMesh)
{
    ChunkWorldNode n;
    ChunkSector&   s = n.sector;
    s.materialBase   = base;
    s.inf[0] = x0, s.inf[1] = 10, s.inf[2] = 10;
    s.sup[0] = x1, s.sup[1] = 20, s.sup[2] = 20;
    s.vertices = {x0, 10, 10, x1, 10, 10, x1, 20, 20, x0, 20, 20};
    // Four numbers a polygon: the material relative to materialBase, then three vertex indices. So
    // 1, 0, 2, 3 is material base + 1 over vertices 0, 2 and 3, as in the mesh set below.
    s.polygons = {0, 0, 1, 2, 1, 0, 2, 3};
    if (withMesh) s.mesh = ChunkMeshSet{0, {{base, {0, 1, 2}}, {base + 1, {0, 2, 3}}}};
    return n;
}

ChunkWorldNode plane(int32_t axis, float value, ChunkWorldNode left, ChunkWorldNode right)
{
    ChunkWorldNode n;
    n.atomic   = false;
    n.axis     = axis;
    n.value    = value;
    // The left side reaches one past the split and the right side starts one before it: a split at
    // 20 gets 21 and 19. Three different numbers show which one the reader stored where.
    n.left     = value + 1;
    n.right    = value - 1;
    n.children = {left, right};
    return n;
}

// Node 1 splits on y at vertex 0; nodes 2 and 3 list polygons 0 and 1.
std::string smallTree()
{
    // 128 nodes of 3 bytes, node n at byte 3 * n, starting from node 1; the children of node n are
    // 2n and 2n + 1.
    std::string t(384, '\0');
    // The top bit marks a splitting node, and the bits from 5 up hold the axis, here 1 for y.
    t[3] = char(0x80 | (1 << 5));
    t[4] = 0;
    t[6] = 1, t[8] = 0;
    t[9] = 1, t[11] = 1;
    return t;
}

// Two splits on x: a lies left of 20, b and c on the two sides of 30. That makes 6 polygons, 12
// vertices, 2 planes, 3 sectors and 12 collision bytes, the totals that later tests falsify.
ChunkWorld threeSectors(bool withMesh)
{
    ChunkWorld w;
    w.origin[0] = -5, w.origin[1] = -6, w.origin[2] = -7;
    w.surface[0] = 0.25f, w.surface[1] = 0.5f, w.surface[2] = 0.75f;
    // 0x40000000 belongs to the stream and says that planes carry their two overlap values; it
    // does not reach the flags of the world in memory.
    w.flags     = 0x40000000 | kTpWorldNormals | kTpWorldPrelit | kTpWorldTextured;
    w.materials = twoMaterials();
    ChunkWorldNode a = quad(10, 20, 0, withMesh), b = quad(20, 30, 0, withMesh), c = quad(30, 40, 0, withMesh);
    for (ChunkWorldNode* n : {&a, &b, &c}) {
        // Sized for four vertices: 4 bytes of normal, 4 of colour and 2 texture floats each. The
        // colours count up so that one byte can be traced, such as the 16 that is vertex 3's
        // alpha.
        n->sector.normals = std::vector<uint8_t>(16, 0x7F);
        n->sector.prelit  = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        n->sector.uv      = {0, 0, 1, 0, 1, 1, 0, 1};
    }
    b.sector.collision     = smallTree();
    // Nodes 0 to 3 at 3 bytes each make 12.
    b.sector.collisionSize = 12;
    w.root = plane(0, 20, a, plane(0, 30, b, c));
    return w;
}

// Sectors come in walk order, left side before right. The callback must convert to a plain
// function pointer and so captures nothing; the vector travels through the data argument, and
// returning s keeps the walk going.
std::vector<TpWorldSector*> sectorsOf(TpWorld* w)
{
    std::vector<TpWorldSector*> out;
    TpWorldForAllWorldSectors(
        w,
        [](TpWorldSector* s, void* d) {
            static_cast<std::vector<TpWorldSector*>*>(d)->push_back(s);
            return s;
        },
        &out);
    return out;
}

class TpWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(worldEngineStart(dev));
        takeError();
    }
    FakeDevice dev;
};

TEST_F(TpWorldTest, CreatePlacesTheBoxInThePositiveOctant)
{
    // Written sup first, then inf. The sides are 200, so the diagonal is about 346.41 and the
    // origin is the diagonal minus inf, 346.41 + 100 = 446.41. The placed box runs from 346.41 to
    // 546.41, clear of zero.
    TwBBox   box = {{100, 100, 100}, {-100, -100, -100}};
    TpWorld* w   = TpWorldCreate(&box);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->object.type, kTwObjWorld);
    EXPECT_EQ(w->kind, 2);
    EXPECT_EQ(w->changeCounter, 4);
    EXPECT_EQ(w->renderCallBack, tpWorldDefaultRender);
    const TwV3d* o = TpWorldGetOrigin(w);
    EXPECT_FLOAT_EQ(o->x, 446.41016f);
    EXPECT_EQ(o->x, o->y);
    EXPECT_EQ(o->x, o->z);
    EXPECT_FLOAT_EQ(TpWorldGetBBox(w)->sup.x, 546.41016f);
    EXPECT_FLOAT_EQ(TpWorldGetBBox(w)->inf.z, 346.41016f);
    ASSERT_TRUE(tpSectorIsAtomic(w->rootSector));
    TpWorldSector* s = static_cast<TpWorldSector*>(w->rootSector);
    EXPECT_EQ(s->type, -1);
    EXPECT_EQ(s->mesh, &tpMeshEmptyHeader);
    EXPECT_EQ(tpWorldSectorGetWorld(s), w);
    EXPECT_EQ(TpWorldGetNumMaterials(w), 0);
    EXPECT_EQ(TpWorldGetNumClumps(w), 0);
    EXPECT_TRUE(vslTpWorldDestroy(w));

    // the diagonal is the library's length (its fast square root), not sqrt:
    // for (100, 250, 60) those give 275.85504 and 275.86227
    TwBBox         odd = {{50, 150, 30}, {-50, -100, -30}};
    // Spelled as bits because the two square roots differ by only about 0.007. The ASSERT shows
    // that they do differ for these sides; otherwise the checks below would prove nothing.
    const uint32_t kL  = 0x4389ED72u;
    const float    L   = std::bit_cast<float>(kL);
    ASSERT_NE(std::sqrt(100.0f * 100.0f + 250.0f * 250.0f + 60.0f * 60.0f), L);
    w = TpWorldCreate(&odd);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::bit_cast<uint32_t>(TpWorldGetOrigin(w)->x), std::bit_cast<uint32_t>(L + 50.0f));
    EXPECT_EQ(std::bit_cast<uint32_t>(TpWorldGetOrigin(w)->y), std::bit_cast<uint32_t>(L + 100.0f));
    EXPECT_EQ(std::bit_cast<uint32_t>(TpWorldGetBBox(w)->inf.z), kL);
    EXPECT_TRUE(vslTpWorldDestroy(w));

    EXPECT_EQ(TpWorldCreate(nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);
    EXPECT_FALSE(vslTpWorldDestroy(nullptr));
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);
}

TEST_F(TpWorldTest, WorldsRoundTripByteForByte)
{
    ChunkWorld one;
    one.materials = twoMaterials();
    one.root      = quad(10, 20, 0, true);
    ChunkWorld empty;  // a sector with no vertices and no polygons
    empty.root                = ChunkWorldNode{};
    empty.root.sector.mesh    = ChunkMeshSet{};
    // All three carry mesh sets: a sector read without one has its meshes generated and then
    // written, so the output could not equal the input.
    const ChunkWorld cases[]  = {one, empty, threeSectors(true)};
    for (const ChunkWorld& c : cases) {
        const std::string in = chunkWorld(c);
        TpWorld*          w  = worldRead(in);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->object.flags, uint8_t(c.flags));  // the stream bit is dropped
        EXPECT_EQ(w->object.privateFlags, kTpWorldOneBlock);
        EXPECT_EQ(worldWrite(w), in);
        // The reported size is 12 bytes short of the whole stream, the room of the world's own
        // chunk header.
        EXPECT_EQ(TpWorldStreamGetSize(w) + 12, int32_t(in.size()));
        vslTpWorldDestroy(w);
    }
}

TEST_F(TpWorldTest, ReadGivesTheTreeArraysAndBoxes)
{
    TpWorld* w = worldRead(chunkWorld(threeSectors(false)));
    ASSERT_NE(w, nullptr);
    // The stream holds the origin negated: -5 and -7 are read as 5 and 7.
    EXPECT_EQ(w->worldOrigin.x, 5.0f);
    EXPECT_EQ(w->worldOrigin.z, 7.0f);
    EXPECT_EQ(w->surfaceProps.diffuse, 0.75f);
    EXPECT_EQ(TpWorldGetNumMaterials(w), 2);
    const TpBspNode* root = static_cast<const TpBspNode*>(w->rootSector);
    ASSERT_FALSE(tpSectorIsAtomic(root));
    EXPECT_EQ(root->value, 20.0f);
    EXPECT_EQ(root->leftValue, 21.0f);
    EXPECT_EQ(root->rightValue, 19.0f);
    const std::vector<TpWorldSector*> s = sectorsOf(w);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0]->boundingBox.inf.x, 10.0f);
    EXPECT_EQ(s[2]->boundingBox.sup.x, 40.0f);
    EXPECT_EQ(w->boundingBox.inf.x, 10.0f);
    EXPECT_EQ(w->boundingBox.sup.x, 40.0f);
    EXPECT_EQ(s[1]->vertices[1].x, 30.0f);
    EXPECT_EQ(s[1]->preLitLum[3].alpha, 16);
    EXPECT_EQ(s[1]->texCoords[5], 1.0f);
    EXPECT_EQ(s[0]->collisionTree, nullptr);
    ASSERT_NE(s[1]->collisionTree, nullptr);
    EXPECT_EQ(tpCollisionTreeSize(s[1]->collisionTree), 12);
    for (TpWorldSector* sec : s) {
        EXPECT_EQ(tpWorldSectorGetWorld(sec), w);
        // no mesh chunk: one generated mesh a material
        ASSERT_NE(sec->mesh, nullptr);
        EXPECT_EQ(sec->mesh->numMeshes, 2);
        EXPECT_EQ(sec->mesh->totalIndicesInMesh, 6u);
    }
    // the generated meshes are written, and read back the same
    const std::string once = worldWrite(w);
    TpWorld*          back = worldRead(once);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(worldWrite(back), once);
    vslTpWorldDestroy(back);
    vslTpWorldDestroy(w);
}

TEST_F(TpWorldTest, PlanesWithoutOverlapValuesUseTheSplitAndAreWrittenWithThem)
{
    ChunkWorld c = threeSectors(true);
    // Without this bit the reader copies the split into both overlap values, so the root gets 20
    // and 20 instead of 21 and 19.
    c.flags &= ~0x40000000u;
    TpWorld* w = worldRead(chunkWorld(c));
    ASSERT_NE(w, nullptr);
    const TpBspNode* root = static_cast<const TpBspNode*>(w->rootSector);
    EXPECT_EQ(root->leftValue, 20.0f);
    EXPECT_EQ(root->rightValue, 20.0f);
    // The writer sets the bit and writes both values whatever was read, so the expected bytes come
    // from the flagged world with its overlaps equal to the splits.
    ChunkWorld expected = threeSectors(true);
    expected.root.left = expected.root.right = 20;
    expected.root.children[1].left = expected.root.children[1].right = 30;
    EXPECT_EQ(worldWrite(w), chunkWorld(expected));
    vslTpWorldDestroy(w);
}

TEST_F(TpWorldTest, MalformedWorldsAreRefused)
{
    struct Case {
        const char* what;
        void (*spoil)(ChunkWorld& w);
    };
    // Totals are polygons, vertices, planes, sectors and collision bytes, here truly 6, 12, 2, 3,
    // 12; the first three cases lower one of them. The others break a reference: vertex 4 is one
    // past the quad's last, material base 1 turns local material 1 into 2, past a list of two, and
    // axes are byte offsets 0, 4 and 8, so 12 lies beyond z.
    const Case cases[] = {
        {"more vertices than the totals", [](ChunkWorld& w) { w.totals = std::vector<uint32_t>{6, 11, 2, 3, 12}; }},
        {"more sectors than the totals", [](ChunkWorld& w) { w.totals = std::vector<uint32_t>{6, 12, 2, 2, 12}; }},
        {"collision bytes beyond the totals", [](ChunkWorld& w) { w.totals = std::vector<uint32_t>{6, 12, 2, 3, 8}; }},
        {"a polygon naming a missing vertex", [](ChunkWorld& w) { w.root.children[0].sector.polygons[3] = 4; }},
        {"a polygon naming a missing material",
         [](ChunkWorld& w) { w.root.children[1].children[1].sector.materialBase = 1; }},
        {"a split axis off the vector", [](ChunkWorld& w) { w.root.axis = 12; }},
        {"a collision tree beyond node 127",
         [](ChunkWorld& w) {
             std::string t(384, '\0');
             // Splits at nodes 1, 2, 4 and on to 64, whose children would be 128 and 129, past the
             // array.
             for (int n = 1; n < 128; n *= 2) t[3 * n] = char(0x80);
             w.root.children[1].children[0].sector.collision = t;
         }},
    };
    for (const Case& c : cases) {
        ChunkWorld w = threeSectors(true);
        c.spoil(w);
        EXPECT_EQ(worldRead(chunkWorld(w)), nullptr) << c.what;
        takeError();
    }
}

// The totals size the world's one block: a file that cannot hold the arrays
// they announce is refused before the block is allocated, through a file
// stream too, whose only end is the file's.
TEST_F(TpWorldTest, TotalsTheStreamCannotHoldAreRefused)
{
    const std::string good = chunkWorld(threeSectors(true));
    TpWorld*          w    = worldReadFile(good);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(worldWrite(w), good);
    vslTpWorldDestroy(w);
    // A vertex takes 28 bytes: 12 of position, 4 of normal, 4 of colour and 8 of texture
    // coordinates. The other rows inflate the polygons and the collision bytes, so each of the
    // three arrays is tried.
    const std::vector<uint32_t> hostile[] = {
        {6, 0x01000000, 2, 3, 12},  // up to 448 MB of vertices
        {0x10000000, 12, 2, 3, 12},
        {6, 12, 2, 3, 0x40000000},
    };
    for (const std::vector<uint32_t>& totals : hostile) {
        ChunkWorld c = threeSectors(true);
        c.totals     = totals;
        const std::string bytes = chunkWorld(c);
        EXPECT_EQ(worldReadFile(bytes), nullptr) << totals[0] << " " << totals[1] << " " << totals[4];
        EXPECT_EQ(worldRead(bytes), nullptr);
        takeError();
    }
}

TEST_F(TpWorldTest, TreesDeeperThanTheWalkStackAreRefused)
{
    // Each turn hangs the tree so far on the left of a new plane, so the number of planes is also
    // the depth: 64 planes with 65 sectors are accepted, one more is refused.
    auto chain = [](int planes) {
        ChunkWorld w;
        w.materials        = twoMaterials();
        ChunkWorldNode node = quad(10, 20, 0, true);
        for (int i = 0; i < planes; ++i) node = plane(0, 15, node, quad(10, 20, 0, true));
        w.root = node;
        return chunkWorld(w);
    };
    TpWorld* ok = worldRead(chain(64));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(sectorsOf(ok).size(), 65u);
    vslTpWorldDestroy(ok);
    EXPECT_EQ(worldRead(chain(65)), nullptr);
}

TEST_F(TpWorldTest, AccessorsAndSetters)
{
    TpWorld* w = worldRead(chunkWorld(threeSectors(true)));
    ASSERT_NE(w, nullptr);
    EXPECT_NE(TpWorldGetMaterial(w, 1), nullptr);
    for (int32_t bad : {-1, 2}) {
        EXPECT_EQ(TpWorldGetMaterial(w, bad), nullptr);
        EXPECT_EQ(takeError().errorCode, 2);
    }
    const uint8_t before = w->changeCounter;
    EXPECT_EQ(TpWorldSetFlags(w, 0x120), w);
    // The flags keep eight bits, so 0x120 loses its 0x100.
    EXPECT_EQ(TpWorldGetFlags(w), 0x20);
    EXPECT_EQ(TpWorldSetRenderCallBack(w, nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);
    const TpSurfaceProperties sp = {1, 2, 3};
    EXPECT_EQ(TpWorldSetSurfaceProperties(w, &sp), w);
    EXPECT_EQ(TpWorldGetSurfaceProperties(w)->specular, 2.0f);
    EXPECT_EQ(TpWorldSetKind(w, 1), w);
    // Flags, surface properties and kind count one each; the refused null callback counts nothing.
    // The cast wraps the sum as the counter does: 255 + 3 is 2.
    EXPECT_EQ(w->changeCounter, uint8_t(before + 3));
    EXPECT_EQ(TpWorldGetBBox(nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);
    // the walk stops at the first null
    int visits = 0;
    TpWorldForAllWorldSectors(
        w,
        [](TpWorldSector*, void* d) -> TpWorldSector* {
            ++*static_cast<int*>(d);
            return nullptr;
        },
        &visits);
    EXPECT_EQ(visits, 1);
    vslTpWorldDestroy(w);
}

}  // namespace

namespace {

TEST_F(TpWorldTest, SectorsAreInstancedWithTheCurrentWorldsFlags)
{
    TpWorld* w = worldRead(chunkWorld(threeSectors(true)));
    ASSERT_NE(w, nullptr);
    TpWorldSector*      s   = sectorsOf(w)[1];
    TpWorldSectorSource src = {};
    EXPECT_EQ(tpWorldSectorGetSource(s, &src), 0);  // no current world
    // The flags come from the engine's current world, so without one the call above returns 0. It
    // is set by hand here, as a camera update would, and cleared before the world is destroyed so
    // that the engine keeps no pointer to it.
    TwEngineInstance->curWorld = w;
    ASSERT_EQ(tpWorldSectorGetSource(s, &src), 1);
    EXPECT_EQ(src.worldFlags, w->object.flags);
    EXPECT_EQ(src.numVertices, 4);
    EXPECT_EQ(src.vertices, s->vertices);
    EXPECT_EQ(src.mesh, s->mesh);
    EXPECT_EQ(src.repEntry, &s->repEntry);

    TwEngineInstance->curWorld = nullptr;
    vslTpWorldDestroy(w);
}

}  // namespace

namespace {

// The ids are registered with real stream callbacks, so a refusal that reached
// the registry would hand back their offset and blank what they had.
TEST(TpPluginStreamRegistration, RefusesAnyMissingCallback)
{
    FakeDevice dev;
    ASSERT_TRUE(worldEngineStartWith(dev, TpPVSPluginAttach));
    takeError();

    using Register = int32_t (*)(int32_t, TwPluginDataChunkRead, TwPluginDataChunkWrite, TwPluginDataChunkGetSize);
    struct Form {
        const char*       what;
        Register          reg;
        TwPluginRegistry* registry;
        int32_t           pluginId;
    };
    const Form kForms[] = {
        {"geometry", TpGeometryRegisterPluginStream, &tpGeometryRegistry, kTpMeshPluginId},
        {"world", TpWorldRegisterPluginStream, &tpWorldRegistry, kTpPVSPluginId},
    };
    // New functions, distinct from the registered ones, so a call that went through would visibly
    // change the entry.
    const TwPluginDataChunkRead    read  = [](TwStream* s, int32_t, void*, int32_t, int32_t) { return s; };
    const TwPluginDataChunkWrite   write = [](TwStream* s, int32_t, const void*, int32_t, int32_t) { return s; };
    const TwPluginDataChunkGetSize size  = [](const void*, int32_t, int32_t) { return int32_t(0); };
    struct Missing {
        const char*              what;
        TwPluginDataChunkRead    read;
        TwPluginDataChunkWrite   write;
        TwPluginDataChunkGetSize size;
    };
    const Missing kMissing[] = {
        {"no read", nullptr, write, size},
        {"no write", read, nullptr, size},
        {"no size", read, write, nullptr},
    };
    for (const Form& f : kForms) {
        const TwPluginRegEntry* e = f.registry->firstRegEntry;
        while (e && e->pluginId != f.pluginId) e = e->nextRegEntry;
        ASSERT_NE(e, nullptr) << f.what;
        // A copy by value, since e points into the live registry and would show a change on both
        // sides of the comparison.
        const TwPluginRegEntry before = *e;
        for (const Missing& m : kMissing) {
            EXPECT_EQ(f.reg(f.pluginId, m.read, m.write, m.size), -1) << f.what << ", " << m.what;
            EXPECT_EQ(takeError().errorCode, kTwErrMissingArg) << f.what << ", " << m.what;
            EXPECT_EQ(e->readCB, before.readCB) << f.what << ", " << m.what;
            EXPECT_EQ(e->writeCB, before.writeCB) << f.what << ", " << m.what;
            EXPECT_EQ(e->getSizeCB, before.getSizeCB) << f.what << ", " << m.what;
        }
    }
}

}  // namespace
