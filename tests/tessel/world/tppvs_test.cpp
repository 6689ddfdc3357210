/*
 * Exercises the visibility data that the plugin with id 0x106 keeps on worlds and sectors: reading
 * and writing its chunks, choosing a row from the view position, filtering the render callback and
 * building the data afresh. The tests describe a world as a ChunkWorld, turn it into bytes with
 * chunkWorld, load it with worldRead and then inspect the records or compare the bytes written
 * back. The drawing tests depend on an order of calls: set recordDraw as the world's callback,
 * hook in front of it, set a view position, then call drawAll. The callbacks that carry no data
 * pointer leave their results in file-level globals, which must be reset before each use.
 */
#include "tessel/world/tppvs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/allocwatch.h"
#include "support/chunkwriter.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twraster.h"

namespace {

TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Shifts out the low byte first, so the bytes are the same whatever the host's byte order: 0x106
// becomes 06 01 00 00.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
    return s;
}

// Five words, so 20 bytes in all. The test of ill-fitting data cuts this short and uses that
// length to tell a truncated header from a complete one with wrong values.
std::string pvsWorldBody(uint32_t count, uint32_t bytesPerRow, uint32_t dataSize, uint32_t levels, uint32_t cells)
{
    return le32(count) + le32(bytesPerRow) + le32(dataSize) + le32(levels) + le32(cells);
}

// A sector's block: its index, then its rows, zero-padded to size.
std::string pvsBlock(uint32_t index, const std::string& rows, size_t size)
{
    // The size has to be at least 4 plus the length of the rows, because the resize would also cut
    // a longer block. With size 12 and a one-byte row, the block is 4 bytes of index, 1 of row and
    // 7 of zeros.
    std::string b = le32(index) + rows;
    b.resize(size, '\0');
    return b;
}

// A quad of two polygons over x0..x1 at y, z 10..20, with the mesh set the
// library writes, so that a read world writes back the same bytes.
ChunkWorldNode quad(float x0, float x1)
{
    ChunkWorldNode n;
    ChunkSector&   s = n.sector;
    s.inf[0] = x0, s.inf[1] = 10, s.inf[2] = 10;
    s.sup[0] = x1, s.sup[1] = 20, s.sup[2] = 20;
    s.vertices = {x0, 10, 10, x1, 10, 10, x1, 20, 20, x0, 20, 20};
    // Four values a polygon, the last three being vertex indices: 0 1 2 and 0 2 3. The mesh below
    // lists the same six indices, so a change to one needs the same change in the other.
    s.polygons = {0, 0, 1, 2, 0, 0, 2, 3};
    s.mesh     = ChunkMeshSet{0, {{0, {0, 1, 2, 0, 2, 3}}}};
    return n;
}

// Splits on x, with the value and both side limits at the same x, so the two halves meet without a
// gap or overlap. The child with the lower x goes on the left.
ChunkWorldNode plane(float x, ChunkWorldNode left, ChunkWorldNode right)
{
    ChunkWorldNode n;
    n.atomic   = false;
    n.axis     = 0;
    n.value    = x;
    n.left     = x;
    n.right    = x;
    n.children = {left, right};
    return n;
}

ChunkMaterialList oneMaterial()
{
    ChunkMaterialList l;
    l.entries   = {-1};
    l.materials = {ChunkMaterial{}};
    return l;
}

// Sectors A (x 10..20), B (20..30), C (30..40); one cell each. A sees A and
// C, B sees itself, C sees all three.
ChunkWorld threeWithPvs()
{
    ChunkWorld w;
    w.materials      = oneMaterial();
    ChunkWorldNode a = quad(10, 20), b = quad(20, 30), c = quad(30, 40);
    // Bit i of a row stands for the sector with index i: 0x05 sets bits 0 and 2, for A and C. The
    // literal is read as a C string, so a row given this way cannot contain a zero byte.
    a.sector.plugins = {{0x106, pvsBlock(0, "\x05", 12)}};
    b.sector.plugins = {{0x106, pvsBlock(1, "\x02", 12)}};
    c.sector.plugins = {{0x106, pvsBlock(2, "\x07", 12)}};
    w.root           = plane(20, a, plane(30, b, c));
    // These numbers have to agree with the blocks above, or the data is dropped on reading: 3
    // sectors, 1 byte a row, 12 bytes a block, 0 levels and therefore 1 cell.
    w.plugins        = {{0x106, pvsWorldBody(3, 1, 12, 0, 1)}};
    return w;
}

// The tests index the result as s[0], s[1], s[2] for A, B and C, so they rely on the walk visiting
// the left child before the right one.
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

// A render callback receives just the sector, with no pointer for user data, so the record of what
// was drawn has to be a global.
std::vector<TpWorldSector*> gDrawn;
TpWorldSector* recordDraw(TpWorldSector* s)
{
    gDrawn.push_back(s);
    return s;
}

// The sectors the world's render callback lets through, in order.
std::vector<TpWorldSector*> drawAll(TpWorld* w)
{
    gDrawn.clear();
    // The callback is called directly here, outside any camera update, so the current world has to
    // be set by hand for the length of the loop and cleared again afterwards.
    TwEngineInstance->curWorld = w;
    for (TpWorldSector* s : sectorsOf(w)) w->renderCallBack(s);
    TwEngineInstance->curWorld = nullptr;
    return gDrawn;
}

// Starts an engine for each test with the plugin attached on the way up, since attaching fails
// once the engine is open. The device is a member so that it outlives the test body.
class TpPVSTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(worldEngineStartWith(dev, TpPVSPluginAttach));
        takeError();
    }
    FakeDevice dev;
};

TEST_F(TpPVSTest, ChunksRoundTripAndTheHookFiltersByTheViewRow)
{
    const std::string in = chunkWorld(threeWithPvs());
    TpWorld*          w  = worldRead(in);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(TpPVSQuery(w));
    // Byte equality also covers the chunk order and the padding of the blocks, which a comparison
    // of fields would miss.
    EXPECT_EQ(worldWrite(w), in);
    const std::vector<TpWorldSector*> s = sectorsOf(w);
    ASSERT_EQ(s.size(), 3u);
    // the sectors' blocks were gathered into one
    const TpPVSWorldData* rec = tpPVSWorldData(w);
    EXPECT_EQ(tpPVSSectorBlock(s[0]), rec->visibility);
    // C has index 2 and a block takes 12 bytes, so its block starts at 2 * 12 = 24.
    EXPECT_EQ(tpPVSSectorBlock(s[2]), rec->visibility + 24);
    EXPECT_EQ(rec->largestVertices, 4);

    TpWorldSetRenderCallBack(w, recordDraw);
    TpPVSHook(w);
    TpPVSHook(w);  // the second hook keeps the callback the first one saved
    EXPECT_EQ(w->renderCallBack, pvsRenderSector);
    // no view row yet: every sector is drawn and nothing counted
    EXPECT_EQ(drawAll(w).size(), 3u);
    // Starting from -1 shows that the call really stores a zero, rather than leaving the variable
    // alone.
    int32_t considered = -1, visible = -1;
    TpPVSStatisticsGet(w, &considered, &visible);
    EXPECT_EQ(considered, 0);

    const TwV3d inA = {15, 15, 15}, inB = {25, 15, 15}, inC = {35, 15, 15}, onSplit = {20, 15, 15};
    TpPVSSetViewPosition(w, &inA);
    EXPECT_EQ(rec->viewSector, s[0]);
    EXPECT_EQ(drawAll(w), (std::vector<TpWorldSector*>{s[0], s[2]}));
    TpPVSSetViewPosition(w, &inB);
    EXPECT_EQ(drawAll(w), (std::vector<TpWorldSector*>{s[1]}));
    TpPVSStatisticsGet(w, &considered, &visible);
    // The counts are in polygons and add up over both draws since the last reading. Each draw
    // considers 3 sectors of 2 polygons, giving 6 + 6 = 12. From A, sectors A and C pass with 4
    // polygons; from B, B alone passes with 2, giving 6.
    EXPECT_EQ(considered, 12);
    EXPECT_EQ(visible, 6);
    // Reading the statistics also resets them, so a second reading with no draw in between gives
    // zeros.
    TpPVSStatisticsGet(w, &considered, &visible);
    EXPECT_EQ(considered, 0);
    EXPECT_EQ(visible, 0);
    TpPVSSetViewPosition(w, &inC);
    EXPECT_EQ(drawAll(w).size(), 3u);
    TpPVSSetViewPosition(w, &onSplit);  // exactly on a split: in no sector, C's row stays
    EXPECT_EQ(rec->viewSector, s[2]);

    TpPVSUnhook(w);
    EXPECT_EQ(w->renderCallBack, recordDraw);
    // A repeated unhook has to leave the callback as it is, and not restore a stale or null one.
    TpPVSUnhook(w);
    EXPECT_EQ(w->renderCallBack, recordDraw);
    // unhooked, it hooks again in front of whatever the world has then
    TpWorldSetRenderCallBack(w, tpWorldDefaultRender);
    TpPVSHook(w);
    EXPECT_EQ(w->renderCallBack, pvsRenderSector);
    TpPVSUnhook(w);
    EXPECT_EQ(w->renderCallBack, tpWorldDefaultRender);
    vslTpWorldDestroy(w);
}

TEST_F(TpPVSTest, SectorsWithoutPolygonsAlwaysPassUncounted)
{
    ChunkWorld     def = threeWithPvs();
    ChunkWorldNode b   = def.root.children[1].children[0];
    b.sector.vertices.clear();
    b.sector.polygons.clear();
    b.sector.mesh                = ChunkMeshSet{};
    // b is a copy of the node, so the emptied sector has to be stored back in the tree before the
    // world is written.
    def.root.children[1].children[0] = b;
    TpWorld* w = worldRead(chunkWorld(def));
    ASSERT_NE(w, nullptr);
    TpWorldSetRenderCallBack(w, recordDraw);
    TpPVSHook(w);
    const TwV3d inA = {15, 15, 15};
    TpPVSSetViewPosition(w, &inA);
    EXPECT_EQ(drawAll(w).size(), 3u);  // B's bit is clear, but it has nothing to hide
    int32_t considered = 0, visible = 0;
    TpPVSStatisticsGet(w, &considered, &visible);
    // A and C count 2 polygons each, and A's row 0x05 has both their bits set, so considered and
    // visible are both 4. B is drawn as the third sector but adds to neither number.
    EXPECT_EQ(considered, 4);
    EXPECT_EQ(visible, 4);
    vslTpWorldDestroy(w);
}

// Node 1 splits on an axis (0 x, 1 y, 2 z) at vertex 4 (15, 15, 15); its
// children are leaves.
std::string splitAt15(int axis)
{
    std::string t(384, '\0');
    // The shift binds tighter than the or, so axes 0, 1 and 2 give 0x80, 0xA0 and 0xC0. The 4 in
    // the next byte is the index of the vertex that the test appends after the quad's four.
    t[3] = char(0x80 | axis << 5), t[4] = 4;
    return t;
}

TEST_F(TpPVSTest, TheViewRowIsTheCellOfTheCollisionTree)
{
    // The row is the expected cell number inside A's block. The later fields have defaults, so
    // that the simple x cases need to give four values and no more.
    struct Case {
        uint32_t levels;
        bool     tree;
        float    x;
        int32_t  row;
        int      axis = 0;
        float    y = 15, z = 15;
        float    splitZ = 15;  // vertex 4's z
        bool     polygons = true;
    };
    // With 2 levels but a tree just one split deep, the right leaf covers cells 2 and 3, and its
    // first cell, 2, is expected for x = 17. The left leaf covers 0 and 1 and gives 0. The view at
    // z = -0 lies outside A's box, yet still counts as in A, because the sector is found by the
    // split at x = 20.
    const Case cases[] = {
        {0, true, 17, 0},  {1, true, 12, 0}, {1, true, 17, 1}, {1, true, 15, 1},  // x - 15 = +0 goes right
        {2, true, 12, 0},  {2, true, 17, 2},                                      // a leaf stands for its cells
        {1, false, 17, 0},                                                        // no tree: the first row
        {1, true, 17, 0, 1, 12, 15}, {1, true, 12, 1, 1, 17, 15},                 // split on y
        {1, true, 17, 0, 2, 15, 12}, {1, true, 12, 1, 2, 15, 17},                 // split on z
        {1, true, 12, 0, 2, 15, -0.0f, 0.0f},                                     // -0 - +0 is -0: left
        {1, true, 17, 0, 0, 15, 15, 15, false},  // a tree but no polygons: the first row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "levels " << c.levels << " axis " << c.axis << " at " << c.x << ", "
                                        << c.y << ", " << c.z);
        // The index takes 4 bytes, and the rows plus 4 are rounded up to a multiple of 4. For 1, 2
        // and 4 cells this gives 12 each time: (1 + 11) & ~3, (2 + 11) & ~3 and (4 + 11) & ~3.
        const uint32_t cells = 1u << c.levels, size = (cells + 11) & ~3u;
        ChunkWorld     def;
        def.materials    = oneMaterial();
        ChunkWorldNode a = quad(10, 20), b = quad(20, 30);
        // Becomes vertex 4, the one the collision tree takes its split position from. No polygon
        // uses it.
        a.sector.vertices.insert(a.sector.vertices.end(), {15, 15, c.splitZ});
        if (!c.polygons) {
            a.sector.polygons.clear();
            a.sector.mesh = ChunkMeshSet{};
        }
        if (c.tree) {
            a.sector.collision     = splitAt15(c.axis);
            a.sector.collisionSize = 12;
        }
        std::string rows;
        for (uint32_t i = 0; i < cells; ++i) rows += char(i + 1);
        a.sector.plugins = {{0x106, pvsBlock(0, rows, size)}};
        b.sector.plugins = {{0x106, pvsBlock(1, std::string(cells, '\x03'), size)}};
        def.root         = plane(20, a, b);
        def.plugins      = {{0x106, pvsWorldBody(2, 1, size, c.levels, cells)}};
        TpWorld* w       = worldRead(chunkWorld(def));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(TpPVSQuery(w));
        const TwV3d at = {c.x, c.y, c.z};
        TpPVSSetViewPosition(w, &at);
        const TpPVSWorldData* rec = tpPVSWorldData(w);
        // The 4 skips the block's index. Two sectors need one byte a row, so the row number is
        // also the byte offset. Every view has x below 20 and therefore falls in the first sector.
        EXPECT_EQ(rec->viewRow, tpPVSSectorBlock(sectorsOf(w)[0]) + 4 + c.row);
        vslTpWorldDestroy(w);
    }
}

// Each case spoils one thing in an otherwise good world. A header that can be read but does not
// fit must cost the world its visibility data and nothing else, so the world still loads, draws
// and writes as if it had never had any.
TEST_F(TpPVSTest, DataThatDoesNotFitItsSizesIsDropped)
{
    struct Case {
        const char* what;
        std::string world;
        std::string blockB;
        bool        withB;
    };
    const std::string good = pvsBlock(1, "\x02", 12);
    // In the case of huge levels, 1 shifted by 40 does not fit in 32 bits and its low word is 0.
    // The cell count given is also 0, so a comparison with a truncated count would not notice the
    // mismatch.
    const Case        cases[] = {
        {"data size off its row size", pvsWorldBody(3, 1, 8, 0, 1), good, true},
        {"too few sectors", pvsWorldBody(2, 1, 12, 0, 1), good, true},
        {"too many sectors", pvsWorldBody(4, 1, 12, 0, 1), good, true},
        {"index at the count", pvsWorldBody(3, 1, 12, 0, 1), pvsBlock(3, "\x02", 12), true},
        {"row size off the count", pvsWorldBody(3, 2, 12, 0, 1), good, true},
        {"cells off the levels", pvsWorldBody(3, 1, 12, 0, 2), good, true},
        {"huge levels", pvsWorldBody(3, 1, 12, 40, 0), good, true},
        {"short world chunk", pvsWorldBody(3, 1, 12, 0, 1).substr(0, 12), good, true},
        {"short sector block", pvsWorldBody(3, 1, 12, 0, 1), good.substr(0, 8), true},
        {"index past the rows", pvsWorldBody(3, 1, 12, 0, 1), pvsBlock(9, "\x02", 12), true},
        {"sector without a block", pvsWorldBody(3, 1, 12, 0, 1), good, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkWorld def                            = threeWithPvs();
        def.plugins[0].body                       = c.world;
        ChunkWorldNode& b                         = def.root.children[1].children[0];
        // Cleared first, so that the case without a block leaves B bare while the world header
        // still announces three sectors.
        b.sector.plugins                          = {};
        if (c.withB) b.sector.plugins = {{0x106, c.blockB}};
        TpWorld* w = worldRead(chunkWorld(def));
        if (c.world.size() < 20) {  // cannot read its own header: the world fails with it
            EXPECT_EQ(w, nullptr);
            continue;
        }
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(TpPVSQuery(w));
        TpWorldSectorCallBackRender before = w->renderCallBack;
        TpPVSHook(w);
        // With no data to filter by, hooking must leave the world's own callback in place.
        EXPECT_EQ(w->renderCallBack, before);
        for (TpWorldSector* s : sectorsOf(w)) EXPECT_EQ(tpPVSSectorBlock(s), nullptr);
        // written without any PVS chunk
        ChunkWorld plain = threeWithPvs();
        plain.plugins.clear();
        plain.root.children[0].sector.plugins.clear();
        plain.root.children[1].children[0].sector.plugins.clear();
        plain.root.children[1].children[1].sector.plugins.clear();
        EXPECT_EQ(worldWrite(w), chunkWorld(plain));
        vslTpWorldDestroy(w);
    }
}

namespace {
size_t gLargestRequest;
void* (*gMalloc)(size_t);
// Passes each request on to the allocator saved in gMalloc and keeps the largest size seen.
// gMalloc has to be set before this is installed, or the first allocation would call through a
// null pointer.
void* largestMalloc(size_t n)
{
    if (n > gLargestRequest) gLargestRequest = n;
    return gMalloc(n);
}

uint32_t wordAt(const std::string& b, size_t at)
{
    uint32_t v = 0;
    // The cast to uint8_t matters where char is signed: a byte such as 0xFF would otherwise be
    // sign-extended and set all the higher bits of the word.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
    return v;
}

// The header offsets of a world stream's chunks, descending into worlds,
// plane and atomic sectors and extensions.
void chunkHeaders(const std::string& b, size_t at, size_t end, std::vector<size_t>& out)
{
    while (at + 12 <= end) {
        const uint32_t type = wordAt(b, at), size = wordAt(b, at + 4);
        // The loop condition guarantees at + 12 <= end, so the subtraction cannot wrap. A size
        // that runs past the enclosing chunk ends the walk at this level.
        if (size > end - at - 12) return;
        out.push_back(at);
        if (type == 11 || type == 10 || type == 9 || type == 3) chunkHeaders(b, at + 12, at + 12 + size, out);
        at += 12 + size;
    }
}
}  // namespace

// A sector's PVS chunk announcing 2 GB in a file of a few hundred bytes, its
// enclosing chunks grown to match: refused before anything of its size is
// allocated.
TEST_F(TpPVSTest, SectorBlocksTheFileCannotHoldAreRefused)
{
    std::string          bytes = chunkWorld(threeWithPvs());
    std::vector<size_t>  headers;
    chunkHeaders(bytes, 0, bytes.size(), headers);
    std::vector<size_t> pvs;
    for (size_t h : headers)
        if (wordAt(bytes, h) == 0x106) pvs.push_back(h);
    ASSERT_EQ(pvs.size(), 4u);  // three sectors, then the world
    const size_t   last  = pvs[2];
    const size_t   end   = last + 12 + wordAt(bytes, last + 4);
    const uint32_t grown = 0x7FFFFF00;
    for (size_t h : headers) {
        // Keeps the chunks that start at or before the chosen block and end at or after its end:
        // the block itself and everything around it. Their sizes are replaced four bytes for four,
        // so the collected offsets stay valid. The block's own 12 becomes 0x7FFFFF0C.
        if (h > last || h + 12 + wordAt(bytes, h + 4) < end) continue;
        const std::string v = le32(wordAt(bytes, h + 4) + grown);
        bytes.replace(h + 4, 4, v);
    }
    // Cuts the file right after the block's real bytes, which also removes the world's own PVS
    // chunk, so nothing is left to back up the announced size.
    bytes.resize(end);
    gLargestRequest = 0;
    gMalloc         = TwEngineInstance->memoryFuncs.twmalloc;
    TwEngineInstance->memoryFuncs.twmalloc = largestMalloc;
    TpWorld* w = worldReadFile(bytes);
    // Restored before the checks, so that the recorder covers the read alone.
    TwEngineInstance->memoryFuncs.twmalloc = gMalloc;
    EXPECT_EQ(w, nullptr);
    // Allows up to 1 MiB for what a read of this world normally needs, far below the announced 2
    // GB.
    EXPECT_LT(gLargestRequest, size_t(1) << 20);
    takeError();
}

TEST_F(TpPVSTest, WorldsWithoutPvsChunks)
{
    ChunkWorld def = threeWithPvs();
    def.plugins.clear();  // sector blocks that no world chunk gathers are let go
    TpWorld* w = worldRead(chunkWorld(def));
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(TpPVSQuery(w));
    const TwV3d inA = {15, 15, 15};
    TpPVSSetViewPosition(w, &inA);
    // The world's record exists even without data. Setting a view position then has no row to
    // choose and leaves the pointer null.
    EXPECT_EQ(tpPVSWorldData(w)->viewRow, nullptr);
    vslTpWorldDestroy(w);
    EXPECT_FALSE(TpPVSQuery(nullptr));
    EXPECT_EQ(TpPVSHook(nullptr), nullptr);
}

TEST_F(TpPVSTest, CreateWithoutASamplerLetsEverySectorSeeItself)
{
    ChunkWorld def = threeWithPvs();
    def.plugins.clear();
    for (ChunkWorldNode* n : {&def.root.children[0], &def.root.children[1].children[0], &def.root.children[1].children[1]})
        n->sector.plugins.clear();
    TpWorld* w = worldRead(chunkWorld(def));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(tpPVSCountSectors(w), 3);
    {
        // three blocks, a row, and work buffers of 36 and 6 bytes a vertex of the largest sector
        AllocWatch watch;
        ASSERT_EQ(TpPVSCreate(w, nullptr, nullptr, 100.0f, 1, nullptr, nullptr), w);
        // Comes to 36 + 1 + 144 + 24 = 205 bytes, with 4 vertices in the largest sector. Any
        // further or larger allocation in the call changes the total and fails the test.
        EXPECT_EQ(AllocWatch::total, 3 * 12 + 1 + 36 * 4 + 6 * 4);
    }
    const TpPVSWorldData* rec = tpPVSWorldData(w);
    EXPECT_EQ(rec->bytesPerRow, 1);
    // One level doubles the cells, so each sector has 2 rows of 1 byte. The block is 4 bytes of
    // index plus 2 + 4 rounded up to 8, which is 12.
    EXPECT_EQ(rec->cellsPerSector, 2);
    EXPECT_EQ(rec->sectorDataSize, 12);
    EXPECT_EQ(rec->largestVertices, 4);
    // The row and work buffers serve the call alone, and their pointers must be null again when it
    // returns.
    EXPECT_EQ(rec->rowBuffer, nullptr);
    EXPECT_EQ(rec->work[0], nullptr);
    const std::vector<TpWorldSector*> s = sectorsOf(w);
    // Both cells of sector i get the same row with just bit i set. For i = 2 the block is 02 00 00
    // 00, then 04 04, then six zeros.
    for (uint32_t i = 0; i < 3; ++i) {
        const uint8_t* block = tpPVSSectorBlock(s[i]);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 12),
                  pvsBlock(i, std::string(2, char(1 << i)), 12));
    }
    // what it made is written and read back
    const std::string once = worldWrite(w);
    TpWorld*          back = worldRead(once);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(TpPVSQuery(back));
    EXPECT_EQ(worldWrite(back), once);
    vslTpWorldDestroy(back);

    // unloading unhooks and forgets the view
    const TwV3d inA = {15, 15, 15};
    TpPVSSetViewPosition(w, &inA);
    ASSERT_NE(rec->viewRow, nullptr);
    // Taken before hooking, since unloading has to bring back this callback and not the hook's
    // own.
    TpWorldSectorCallBackRender before = w->renderCallBack;
    TpPVSHook(w);
    TpPVSUnload(w);
    EXPECT_FALSE(TpPVSQuery(w));
    EXPECT_EQ(tpPVSSectorBlock(s[1]), nullptr);
    EXPECT_EQ(w->renderCallBack, before);
    // rec was fetched before the unload and is still read here: unloading clears the record's
    // fields but the record itself lasts as long as the world.
    EXPECT_EQ(rec->viewRow, nullptr);
    EXPECT_EQ(rec->viewSector, nullptr);
    EXPECT_EQ(rec->largestVertices, 0);
    vslTpWorldDestroy(w);
}

// Both extensions hold a pointer; once the engine is open the plugin can no
// longer register and says so.
TEST_F(TpPVSTest, TheExtensionsHoldAPointerEach)
{
    for (const TwPluginRegistry* r : {&tpWorldRegistry, &tpWorldSectorRegistry}) {
        const TwPluginRegEntry* e = r->firstRegEntry;
        while (e && e->pluginId != 0x106) e = e->nextRegEntry;
        ASSERT_NE(e, nullptr);
        // The size of one pointer on a 64-bit build.
        EXPECT_EQ(e->size, 8);
    }
    EXPECT_EQ(TpPVSPluginAttach(), 0);
    takeError();
}

// Quads side by side over x from..from + 10n, split between each.
ChunkWorldNode quads(float from, int n)
{
    if (n == 1) return quad(from, from + 10);
    const int half = n / 2;
    return plane(from + 10 * half, quads(from, half), quads(from + 10 * half, n - half));
}

// Eight sectors need one byte a row, nine need two; what is made is read back.
TEST_F(TpPVSTest, RowsTakeOneBitASector)
{
    for (const int n : {8, 9}) {
        SCOPED_TRACE(n);
        ChunkWorld def;
        def.materials = oneMaterial();
        def.root      = quads(0, n);
        TpWorld* w    = worldRead(chunkWorld(def));
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(TpPVSCreate(w, nullptr, nullptr, 100.0f, 0, nullptr, nullptr), w);
        EXPECT_EQ(tpPVSWorldData(w)->bytesPerRow, (n + 7) / 8);
        EXPECT_EQ(tpPVSWorldData(w)->sectorDataSize, 12);  // (bytes + 4) to a multiple of 4
        const std::vector<TpWorldSector*> s = sectorsOf(w);
        for (int i = 0; i < n; ++i) {
            std::string row(size_t((n + 7) / 8), '\0');
            // Sector 8 is the first to need the second byte: 8 / 8 = 1 and 8 % 8 = 0, so its row
            // is 00 01.
            row[size_t(i / 8)] = char(1 << (i % 8));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(tpPVSSectorBlock(s[size_t(i)])), 12),
                      pvsBlock(uint32_t(i), row, 12))
                << i;
        }
        TpWorld* back = worldRead(worldWrite(w));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(TpPVSQuery(back));
        vslTpWorldDestroy(back);
        vslTpWorldDestroy(w);
    }
}

// Writes to stderr because the exit test matches its pattern against the child process's stderr,
// and so can check the order of rasters, progress and trap.
int32_t reportProgress(int32_t message, float percent)
{
    std::fprintf(stderr, "progress %d %.1f\n", message, double(percent));
    return 1;
}
void* sampler(void*) { return nullptr; }
int32_t served(void*, void*, int32_t) { return 1; }
int32_t rasterMade(void*, void* in, int32_t)
{
    const TwRaster* r = static_cast<const TwRaster*>(in);
    std::fprintf(stderr, "raster %dx%d\n", int(r->width), int(r->height));
    return 1;
}

// Passing a sampler sends TpPVSCreate down the sampling path, which makes two rasters, reports
// progress and then ends the process at a trap with exit code 3.
TEST_F(TpPVSTest, CreateWithASamplerReachesTheTrap)
{
    TpWorld* w = worldRead(chunkWorld(threeWithPvs()));
    ASSERT_NE(w, nullptr);
    TpPVSSetProgressCallBack(w, reportProgress);
    for (TwStandardFunc& f : TwEngineInstance->standards) f = served;  // the sampling camera's rasters
    // Has to come after the loop, which would otherwise overwrite it with the silent handler.
    TwEngineInstance->standards[kTwStdRasterCreate] = rasterMade;
    // The call runs in a child process, so its exit does not end the test run and the parent's
    // world is untouched and can still be destroyed below. The caller's address varies, so the
    // pattern accepts any eight hex digits.
    EXPECT_EXIT(TpPVSCreate(w, nullptr, nullptr, 100.0f, 0, sampler, nullptr), ::testing::ExitedWithCode(3),
                "raster 128x128\nraster 128x128\nprogress 20 0.0\nTRAP: unported original function 00000000 \\? reached\n  caller: [0-9a-f]{8} ");
    vslTpWorldDestroy(w);
}

// A null world is refused in different ways: setting the progress callback and creating also
// record a missing-argument error, counting returns -1, and unloading and reading statistics
// return null. The error is taken straight after each call that sets it, so one check cannot pass
// on the other's error.
TEST_F(TpPVSTest, NullWorlds)
{
    EXPECT_EQ(TpPVSSetProgressCallBack(nullptr, reportProgress), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);
    EXPECT_EQ(tpPVSCountSectors(nullptr), -1);
    EXPECT_EQ(TpPVSCreate(nullptr, nullptr, nullptr, 1.0f, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);
    EXPECT_EQ(TpPVSUnload(nullptr), nullptr);
    int32_t c = 5, v = 5;
    EXPECT_EQ(TpPVSStatisticsGet(nullptr, &c, &v), nullptr);
}

}  // namespace
