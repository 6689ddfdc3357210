/*
 * Checks materials and material lists: their chunks, their reference counts, how lists grow and
 * how memory is taken. Bytes from a ChunkWriter go into a memory stream, TwStreamFindChunk steps
 * past the outer header, and the reader takes over from there. Good input is written out again and
 * compared byte for byte. Refused input shows as a null result, often with an error code that
 * takeError picks up, and leaves a list empty. Texture names resolve through a callback set by the
 * fixture.
 */
#include "tessel/geometry/tpmaterial.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

#include "support/allocwatch.h"
#include "support/chunkwriter.h"
#include "support/geomengine.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmesh.h"
#include "tessel/raster/twtexture.h"

namespace {

// Fetching the error also drops it, which the fixture uses to start each test without an old code.
TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Textures named in a stream come from here, without a raster.
TwTexture* namedTexture(const char* name, const char*)
{
    TwTexture* t = TwTextureCreate(nullptr);
    if (t) TwTextureSetName(t, name);
    return t;
}

// Keeps the bytes, their descriptor and the open stream together, since the descriptor points into
// the string. It must not be copied: the copy would point at the first one's bytes and close the
// same stream again.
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

// Returns null when there is no list chunk or the reader refuses it. On success the list outlives
// the stream, and the caller has to deinitialize it.
TpMaterialList* readList(const std::string& bytes, TpMaterialList* list)
{
    Stream in(bytes);
    if (!TwStreamFindChunk(in.s, 8, nullptr, nullptr)) return nullptr;
    return _tpMaterialListStreamRead(in.s, list);
}

std::string writeList(const TpMaterialList* list)
{
    return geomWritten(
        [](const void* o, TwStream* s) {
            return _tpMaterialListStreamWrite(static_cast<const TpMaterialList*>(o), s) != nullptr;
        },
        list);
}

class TpMaterialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(geomEngineStart(dev));
        TwTextureSetReadCallBack(namedTexture);
        takeError();
    }
    FakeDevice dev;
};

TEST_F(TpMaterialTest, ReadsTheStructIntoItsRecordAndNoFurther)
{
    struct Case {
        const char* what;
        uint32_t    structSize;
        // Ambient, specular, diffuse, in the order in which the struct holds them.
        float       want[3];
    };
    const Case kCases[] = {
        {"full struct", 28, {0.25f, 0.5f, 0.75f}},
        {"16 bytes: defaults", 16, {1.0f, 1.0f, 1.0f}},
        {"longer than the record", 40, {0.25f, 0.5f, 0.75f}},
        // one byte of the surface: the rest of the record is zero
        {"17 bytes", 17, {std::bit_cast<float>(0x80u), 0.0f, 0.0f}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ChunkWriter w;
        // The first 16 bytes are a zero word, the colour, another zero word and the textured flag,
        // here off. The three surface floats bring the struct to 28.
        w.begin(7).begin(1).u32(0).bytes(std::string("\x0a\x14\x1e\x80", 4)).u32(0).u32(0);
        if (c.structSize >= 28) w.f32(0.25f).f32(0.5f).f32(0.75f);
        if (c.structSize == 17) w.bytes("\x80");
        // Fills up to the claimed size: for 40 it runs at 28, 32 and 36, three words the reader
        // has to step over.
        for (uint32_t extra = 28; extra < c.structSize; extra += 4) w.u32(0xDEADBEEF);
        w.end().extension({{0x7001, "abcd"}}).end();
        const std::string bytes = w.data();
        // the extension after the struct is found: the reader stayed in step
        Stream in(bytes);
        ASSERT_TRUE(TwStreamFindChunk(in.s, 7, nullptr, nullptr));
        TpMaterial* mat = TpMaterialStreamRead(in.s);
        ASSERT_NE(mat, nullptr);
        // The whole chunk was consumed, extension included, so a reader of several materials would
        // stand at the next one.
        EXPECT_EQ(in.mem.length, uint32_t(_twStreamTell(in.s)));
        EXPECT_EQ(mat->color.red, 10);
        EXPECT_EQ(mat->color.alpha, 0x80);
        EXPECT_EQ(mat->surfaceProps.ambient, c.want[0]);
        EXPECT_EQ(mat->surfaceProps.specular, c.want[1]);
        EXPECT_EQ(mat->surfaceProps.diffuse, c.want[2]);
        EXPECT_EQ(mat->refCount, 1);
        EXPECT_EQ(mat->texture, nullptr);
        TpMaterialDestroy(mat);
    }
}

TEST_F(TpMaterialTest, RefusesOtherVersionsAndAMissingTexture)
{
    // The body has the full 28 bytes, so the version is the one thing left to refuse.
    std::string   old = ChunkWriter().begin(7).begin(1, 0x300).bytes(std::string(28, '\0')).end().extension().end().data();
    Stream        in(old);
    ASSERT_TRUE(TwStreamFindChunk(in.s, 7, nullptr, nullptr));
    EXPECT_EQ(TpMaterialStreamRead(in.s), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrChunkVersion);

    // textured flag without a texture chunk
    std::string bare = ChunkWriter().begin(7).begin(1).u32(0).u32(~0u).u32(0).u32(1).end().end().data();
    Stream      in2(bare);
    ASSERT_TRUE(TwStreamFindChunk(in2.s, 7, nullptr, nullptr));
    EXPECT_EQ(TpMaterialStreamRead(in2.s), nullptr);
}

TEST_F(TpMaterialTest, WritesTheBytesItReads)
{
    ChunkMaterial plain;
    plain.rgba[1] = 0x40;
    plain.surface[2] = 0.125f;
    ChunkMaterial textured = plain;
    textured.texture = ChunkTexture{"bricks", "", 0x10000 | 0x0302};
    for (const ChunkMaterial& m : {plain, textured}) {
        const std::string bytes = ChunkWriter().material(m).data();
        TpMaterial*       mat   = geomReadMaterial(m);
        ASSERT_NE(mat, nullptr);
        // The size leaves out the chunk's own 12-byte header, which the writer adds.
        EXPECT_EQ(TpMaterialStreamGetSize(mat), int32_t(bytes.size()) - 12);
        EXPECT_EQ(geomWriteMaterial(mat), bytes);
        TpMaterialDestroy(mat);
    }
}

TEST_F(TpMaterialTest, CountsTextureReferences)
{
    ChunkMaterial m;
    m.texture = ChunkTexture{"stone", ""};
    TpMaterial* mat = geomReadMaterial(m);
    ASSERT_NE(mat, nullptr);
    TwTexture* t = TpMaterialGetTexture(mat);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->refCount, 1);

    // setting the texture it has changes nothing
    const uint8_t counter = mat->changeCounter;
    TpMaterialSetTexture(mat, t);
    EXPECT_EQ(t->refCount, 1);
    // The counter moves by 2 even though the texture stays the same. The cast keeps the difference
    // right when the byte wraps: from 255 to 1 is still 2.
    EXPECT_EQ(uint8_t(mat->changeCounter - counter), 2);

    // A reference of the test's own keeps the texture alive after the material lets go, so that
    // its count can still be read.
    TwTextureAddRef(t);
    TpMaterialAddRef(mat);
    TpMaterialDestroy(mat);  // one of two references
    EXPECT_EQ(t->refCount, 2);
    TpMaterialDestroy(mat);  // the last: the texture is released
    EXPECT_EQ(t->refCount, 1);
    TwTextureDestroy(t);

    TwRGBA blue = {0, 0, 0xFF, 0x7F};
    TpMaterial* other = geomReadMaterial(ChunkMaterial{});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->changeCounter, 1);
    ASSERT_EQ(TpMaterialSetColor(other, &blue), other);
    EXPECT_EQ(TpMaterialGetColor(other)->alpha, 0x7F);
    EXPECT_EQ(other->changeCounter, 2);
    // A null material is reported as a missing argument and gives null back.
    EXPECT_EQ(TpMaterialSetColor(nullptr, &blue), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);
    TpMaterialDestroy(other);
}

TEST_F(TpMaterialTest, ListsShareMaterialsByBackReference)
{
    ChunkMaterial a, b;
    a.rgba[0] = 1;
    b.rgba[0] = 2;
    struct Case {
        const char*          what;
        // -1 takes the next material chunk; any other number is the index of an earlier entry to
        // share.
        std::vector<int32_t> entries;
        std::vector<ChunkMaterial> materials;
        // Nothing but the list holds these materials, so each count is the number of entries that
        // share the material.
        std::vector<int32_t> refs;  // each entry's material's count
    };
    const Case kCases[] = {
        {"A B A", {-1, -1, 0}, {a, b}, {2, 1, 2}},
        {"A A A", {-1, 0, 1}, {a}, {3, 3, 3}},
        {"empty", {}, {}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = ChunkWriter().materialList({c.entries, c.materials}).data();
        TpMaterialList    list;
        ASSERT_EQ(readList(bytes, &list), &list);
        ASSERT_EQ(list.numMaterials, int32_t(c.entries.size()));
        for (size_t i = 0; i < c.refs.size(); ++i) EXPECT_EQ(list.materials[i]->refCount, c.refs[i]);
        EXPECT_EQ(_tpMaterialListStreamGetSize(&list), int32_t(bytes.size()) - 12);
        // A shared entry is written as the nearest earlier one: the third of A A A must come back
        // as 1, where the lookup below answers 0.
        EXPECT_EQ(writeList(&list), bytes);
        if (!c.entries.empty()) {
            const int32_t last = int32_t(c.entries.size()) - 1;
            // The lookup gives the first match. Both filled rows end in a shared A, so the answer
            // is 0 although the last entry was asked for.
            EXPECT_EQ(_tpMaterialListFindMaterialIndex(&list, list.materials[last]), c.entries.back() < 0 ? last : 0);
        }
        _tpMaterialListDeinitialize(&list);
        EXPECT_EQ(list.numMaterials, 0);
        EXPECT_EQ(list.materials, nullptr);
    }
    TpMaterialList empty;
    _tpMaterialListInitialize(&empty);
    EXPECT_EQ(_tpMaterialListFindMaterialIndex(&empty, nullptr), -1);
}

TEST_F(TpMaterialTest, RefusesEntriesThatNameNoEarlierEntry)
{
    ChunkMaterial a;
    // Entry i may be -1 or name 0 to i - 1. The rows try an entry that names itself, numbers past
    // the end, a negative other than -1, and lists that want more materials than the one supplied.
    const std::vector<std::vector<int32_t>> kBad = {{-1, 1}, {0}, {-1, 5}, {-2}, {-1, -1, 2}, {-1, -1}};
    for (const std::vector<int32_t>& entries : kBad) {
        // one material chunk fewer than the last case needs: it fails at the end of the stream
        const std::string bytes = ChunkWriter().materialList({entries, {a}}).data();
        TpMaterialList    list;
        EXPECT_EQ(readList(bytes, &list), nullptr) << entries.size();
        // A failed read leaves the list as an empty one, even when its first material had already
        // been read.
        EXPECT_EQ(list.numMaterials, 0);
        EXPECT_EQ(list.materials, nullptr);
    }
    // a count the struct cannot hold
    TpMaterialList list;
    // At 4 bytes an entry, 0x40000000 entries come to 2 to the 32nd bytes, which wraps to 0 in 32
    // bits, so the count has to be refused before it is multiplied.
    EXPECT_EQ(readList(ChunkWriter().begin(8).begin(1).u32(0x40000000).end().end().data(), &list), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrBadValue);
}

// Bytes after the entries are passed over: the material chunks that follow
// are still found.
TEST_F(TpMaterialTest, ListsSkipWhatTheStructHoldsAfterItsEntries)
{
    ChunkMaterial a, b;
    a.rgba[0] = 1;
    b.rgba[0] = 2;
    // The tails are 1, 3 and 5 bytes long. None is a multiple of 4, so stepping over whole words
    // would lose the place.
    for (const std::string& tail : {std::string("\x55"), std::string("\x55\x55\x55"), std::string(5, '\x55')}) {
        SCOPED_TRACE(tail.size());
        ChunkWriter w;
        w.begin(8).begin(1).u32(3).u32(uint32_t(-1)).u32(uint32_t(-1)).u32(1).bytes(tail).end();
        w.material(a).material(b).end();
        TpMaterialList list;
        ASSERT_EQ(readList(w.data(), &list), &list);
        ASSERT_EQ(list.numMaterials, 3);
        EXPECT_EQ(list.materials[0]->color.red, 1);
        EXPECT_EQ(list.materials[1]->color.red, 2);
        EXPECT_EQ(list.materials[2], list.materials[1]);
        _tpMaterialListDeinitialize(&list);
    }
}

// Fresh memory comes filled with a pattern, so nothing is null unless set so.
struct DirtyMemory {
    // Initialized before the constructor body runs, so it holds the functions as they were before
    // the replacement.
    TwMemoryFunctions saved = TwEngineInstance->memoryFuncs;
    DirtyMemory()
    {
        // The blocks still come from malloc, as they have to suit the free function that stays in
        // place.
        TwEngineInstance->memoryFuncs.twmalloc = [](size_t n) {
            void* p = std::malloc(n);
            if (p) std::memset(p, 0xA5, n);
            return p;
        };
        // Takes a new block each time, so that the room beyond the old contents shows the pattern
        // and not lucky zeros. The old block must come from malloc too, for its size is asked of
        // the allocator and it is freed here. The copy stops at the smaller size, so shrinking
        // does not overrun the new block.
        TwEngineInstance->memoryFuncs.twrealloc = [](void* old, size_t n) {
            void* p = std::malloc(n);
            if (!p) return p;
            std::memset(p, 0xA5, n);
            if (old) {
                const size_t had = malloc_usable_size(old);
                std::memcpy(p, old, had < n ? had : n);
                std::free(old);
            }
            return p;
        };
    }
    ~DirtyMemory() { TwEngineInstance->memoryFuncs = saved; }
};

TEST_F(TpMaterialTest, ListsGrowByFiveWithTheNewRoomEmpty)
{
    TpMaterial* m = geomReadMaterial(ChunkMaterial{});
    ASSERT_NE(m, nullptr);
    struct Case {
        // The space is the appends rounded up to a multiple of five: 5 still fit in 5, the sixth
        // makes it 10 and the eleventh 15.
        int32_t appends, space;
    };
    for (const Case c : {Case{1, 5}, Case{5, 5}, Case{6, 10}, Case{11, 15}}) {
        SCOPED_TRACE(c.appends);
        TpMaterialList list;
        _tpMaterialListInitialize(&list);
        {
            // Scoped to the appends, so the original memory functions are back before the list is
            // checked and released.
            DirtyMemory dirty;
            for (int32_t i = 0; i < c.appends; i++) ASSERT_EQ(_tpMaterialListAppendMaterial(&list, m), i);
        }
        EXPECT_EQ(list.numMaterials, c.appends);
        EXPECT_EQ(list.space, c.space);
        // The list takes one reference per append, even for a material it already holds; the other
        // one is the test's.
        EXPECT_EQ(m->refCount, 1 + c.appends);
        for (int32_t i = c.appends; i < list.space; i++) EXPECT_EQ(list.materials[i], nullptr) << i;
        _tpMaterialListDeinitialize(&list);
    }
    // Releasing each list gave back its references, leaving the one from the read.
    EXPECT_EQ(m->refCount, 1);
    TpMaterialDestroy(m);
}

TEST_F(TpMaterialTest, MaterialsComeTwentyToABlock)
{
    std::vector<TpMaterial*> made;
    const std::vector<int> fresh = allocBlockStarts(  // the reads that also took a new block
        [&](int i) {
            made.push_back(geomReadMaterial(ChunkMaterial{}));
            EXPECT_NE(made.back(), nullptr) << i;
        },
        45);
    // Where the first new block falls depends on what was free before, but it lies within the
    // first 20 reads, so 45 reads reach a second one.
    ASSERT_GE(fresh.size(), 2u);
    for (size_t k = 1; k < fresh.size(); k++) EXPECT_EQ(fresh[k] - fresh[k - 1], 20) << k;
    for (TpMaterial* m : made) TpMaterialDestroy(m);
}

TEST_F(TpMaterialTest, TheModulesRegisterTheirIdsAndGlobals)
{
    struct Case {
        TwPluginObjectConstructor open;
        int32_t                   id, size;
    };
    const Case kModules[] = {
        {_tpMaterialOpen, 0x501, 8},
        {_tpMaterialListOpen, 0x50C, 0},
        {_tpMeshOpen, 0x502, 8},
        {_tpGeometryOpen, 0x503, 8},
    };
    for (const Case& c : kModules) {
        // Entries are looked up by constructor, not by id, because the id is one of the values
        // under test.
        const TwPluginRegEntry* e = twEngineRegistry.firstRegEntry;
        while (e && e->constructCB != c.open) e = e->nextRegEntry;
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(e->pluginId, c.id);
        EXPECT_EQ(e->size, c.size) << c.id;
    }
}

// A struct that claims room for a quarter of a billion entries in a stream of a
// few bytes: the count is held against what the stream really holds, in
// memory and in a file, before anything is allocated.
TEST_F(TpMaterialTest, RefusesACountTheStreamCannotHold)
{
    // The claimed sizes agree with each other: the count and 0x0FFFFFFF entries of 4 bytes need
    // 0x40000000, which fits the struct's 0x40000004, and the outer chunk adds 12 for the inner
    // header. Checking the count against the headers alone would let it through; just one entry
    // really follows.
    const std::string bytes =
        ChunkWriter().header(8, 0x40000010).header(1, 0x40000004).u32(0x0FFFFFFF).u32(uint32_t(-1)).data();
    TpMaterialList list;
    EXPECT_EQ(readList(bytes, &list), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrBadValue);

    TempDir           dir;
    // The same bytes again from a file, where the length comes from the file and not from a memory
    // descriptor.
    const std::string path = dir.write("list.bin", bytes);
    TwStream*         s    = TwStreamOpen(kTwStreamFileName, kTwStreamRead, path.c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(TwStreamFindChunk(s, 8, nullptr, nullptr));
    EXPECT_EQ(_tpMaterialListStreamRead(s, &list), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrBadValue);
    TwStreamClose(s, nullptr);
}

}  // namespace
