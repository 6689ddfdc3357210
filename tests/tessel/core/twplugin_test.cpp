/*
 * Tests how plugins extend engine objects: each registration reserves bytes behind the base
 * struct, and the registry then runs the plugins' constructors, destructors, copiers and stream
 * callbacks at those offsets. The callbacks here log their calls or move small counted blobs, so
 * order and bytes can be compared exactly. Plugins must be registered between TwEngineInit and
 * TwEngineOpen, which is why the stream fixture registers its four before it opens the engine. On
 * disk the plugin data is one extension chunk holding a chunk per plugin, and most stream tests
 * build such bytes by hand.
 */
#include "tessel/core/twplugin.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/chunkwriter.h"
#include "support/fakedevice.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"
#include "tessel/raster/twtexture.h"

namespace {
// The size of the struct before any plugin, and so the offset of the first plugin's data.
constexpr int32_t kBase = 16;

std::vector<std::string> gCalls;
int32_t gFailCtor = -1;  // plugin id whose constructor fails

// Logs the call even when it then refuses. The refusal is matched against the data offset, so
// gFailCtor 24 fails the plugin whose bytes start at 24, and -1 fails none.
void* ctor(void* o, int32_t off, int32_t)
{
    gCalls.push_back("c" + std::to_string(off));
    return off == gFailCtor ? nullptr : o;
}
void* dtor(void* o, int32_t off, int32_t)
{
    gCalls.push_back("d" + std::to_string(off));
    return o;
}
// Both objects share one layout, so the same offset serves source and target, and just this
// plugin's bytes are touched.
void* copy(void* d, const void* s, int32_t off, int32_t size)
{
    std::memcpy(static_cast<char*>(d) + off, static_cast<const char*>(s) + off, size_t(size));
    return d;
}

// Plugin data: a u32 count n, then n bytes, echoed as the chunk body.
struct Blob {
    uint32_t n;
    uint8_t  bytes[12];
};

TwStream* blobRead(TwStream* s, int32_t length, void* o, int32_t off, int32_t)
{
    Blob* b = reinterpret_cast<Blob*>(static_cast<char*>(o) + off);
    if (!TwStreamReadInt32(s, reinterpret_cast<int32_t*>(&b->n), 4)) return nullptr;
    // The count is checked against the buffer first, so n + 4 cannot wrap in the second test. That
    // test then keeps the bytes within the chunk: a length of 5 allows n up to 1.
    if (b->n > sizeof(b->bytes) || b->n + 4 > uint32_t(length)) return nullptr;
    return b->n == 0 || TwStreamRead(s, b->bytes, b->n) == b->n ? s : nullptr;
}
TwStream* blobWrite(TwStream* s, int32_t, const void* o, int32_t off, int32_t)
{
    const Blob* b = reinterpret_cast<const Blob*>(static_cast<const char*>(o) + off);
    if (!TwStreamWriteInt32(s, reinterpret_cast<const int32_t*>(&b->n), 4)) return nullptr;
    return b->n == 0 || TwStreamWrite(s, b->bytes, b->n) ? s : nullptr;
}
int32_t blobSize(const void* o, int32_t off, int32_t)
{
    const Blob* b = reinterpret_cast<const Blob*>(static_cast<const char*>(o) + off);
    // An empty blob reports size 0, which makes the registry write no chunk for it at all; a count
    // of 3 reports 4 + 3 = 7.
    return b->n ? int32_t(4 + b->n) : 0;
}
// Reads only the count, leaving the bytes behind.
TwStream* lazyRead(TwStream* s, int32_t, void* o, int32_t off, int32_t)
{
    return TwStreamReadInt32(s, reinterpret_cast<int32_t*>(static_cast<char*>(o) + off), 4);
}
// Tries to read far past its chunk.
TwStream* greedyRead(TwStream* s, int32_t, void* o, int32_t off, int32_t)
{
    uint8_t buf[64];
    TwStreamRead(s, buf, sizeof(buf));
    std::memcpy(static_cast<char*>(o) + off, buf, 4);
    return s;
}

class TwPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TwEngineInit(nullptr, 0));
        gCalls.clear();
        gFailCtor = -1;
    }
    // Google Test builds a new fixture for each test, so each starts with a registry that has no
    // plugins.
    TwPluginRegistry reg = twPluginRegistryFor(kBase);
};

// Reading also clears the pending error, so a call whose result is dropped serves as a reset.
TwError lastError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}
}  // namespace

TEST_F(TwPluginTest, OffsetsFollowRegistrationInFourByteSteps)
{
    // Sizes are rounded up to a multiple of four: 13 bytes take 16, moving the end from 28 to 44.
    // A size of 0 takes no room but still gets an offset.
    struct Step { int32_t size, id, wantOffset, wantSize; };
    const Step steps[] = {
        {5, 0x100, 16, 24},  // 5 bytes take 8
        {4, 0x101, 24, 28},
        {0, 0x102, 28, 28},
        {5, 0x100, 16, 28},  // same id again: the first offset, no growth
        {13, 0x103, 28, 44},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(_twPluginRegistryAddPlugin(&reg, s.size, s.id, nullptr, nullptr, nullptr), s.wantOffset);
        EXPECT_EQ(reg.sizeOfStruct, s.wantSize);
    }
    EXPECT_EQ(reg.origSizeOfStruct, kBase);
    // The entry keeps the size as it was asked for, 5, although 8 bytes were reserved.
    EXPECT_EQ(reg.firstRegEntry->size, 5);

    TwPluginRegistry capped = twPluginRegistryFor(kBase);
    // The first 8 bytes reach the limit exactly, 16 + 8 = 24. One more byte would need 4, so it is
    // refused with -1 and the size stays.
    capped.maxSizeOfStruct  = 24;
    EXPECT_EQ(_twPluginRegistryAddPlugin(&capped, 8, 1, nullptr, nullptr, nullptr), 16);
    EXPECT_EQ(_twPluginRegistryAddPlugin(&capped, 1, 2, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(capped.sizeOfStruct, 24);

    // Stream callbacks attach to an id that is already registered and return its offset; an
    // unknown id gives -1.
    EXPECT_EQ(_twPluginRegistryAddPluginStream(&reg, 0x101, blobRead, blobWrite, blobSize), 24);
    EXPECT_EQ(_twPluginRegistryAddPluginStream(&reg, 0x999, blobRead, blobWrite, blobSize), -1);

    // Closing takes both registries back to their base size and drops their entries.
    EXPECT_EQ(_twPluginRegistryClose(), 1);
    EXPECT_EQ(reg.sizeOfStruct, kBase);
    EXPECT_EQ(reg.firstRegEntry, nullptr);
    EXPECT_EQ(capped.sizeOfStruct, kBase);
}

TEST_F(TwPluginTest, RefusedOnceTheEngineIsOpen)
{
    FakeDevice dev;
    fakeDeviceInstall(&dev);
    int window = 0;
    ASSERT_TRUE(TwEngineOpen(&window));
    // Opening the engine fixes the object layouts: a later registration returns -1, records
    // 0x80000008 and leaves the size unchanged.
    EXPECT_EQ(_twPluginRegistryAddPlugin(&reg, 4, 0x100, nullptr, nullptr, nullptr), -1);
    const TwError e = lastError();
    EXPECT_EQ(e.errorCode, int32_t(0x80000008u));
    EXPECT_EQ(reg.sizeOfStruct, kBase);
}

TEST_F(TwPluginTest, ConstructorFailureUndoesOnlyWhatWasDone)
{
    // Four plugins of 4 bytes land at 16, 20, 24 and 28, the numbers seen in the call log.
    for (int32_t id = 1; id <= 4; ++id) _twPluginRegistryAddPlugin(&reg, 4, id, ctor, dtor, copy);
    alignas(8) char object[64] = {};

    ASSERT_EQ(_twPluginRegistryInitObject(&reg, object), &reg);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"c16", "c20", "c24", "c28"}));
    gCalls.clear();
    _twPluginRegistryDeInitObject(&reg, object);
    // Destructors run in the reverse of the order of construction.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"d28", "d24", "d20", "d16"}));

    gCalls.clear();
    gFailCtor = 24;
    EXPECT_EQ(_twPluginRegistryInitObject(&reg, object), nullptr);
    // The plugin that failed at 24 does not get its own destructor call; the two before it are
    // undone, last one first.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"c16", "c20", "c24", "d20", "d16"}));

    gCalls.clear();
    gFailCtor = 16;
    EXPECT_EQ(_twPluginRegistryInitObject(&reg, object), nullptr);
    // With the very first constructor failing there is nothing to undo.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"c16"}));

    char src[64], dst[64] = {};
    for (int i = 0; i < 64; ++i) src[i] = char(i);
    _twPluginRegistryCopyObject(&reg, dst, src);
    // The plugins' data covers bytes 16 to 31, which is the range compared.
    EXPECT_EQ(std::memcmp(dst + 16, src + 16, 16), 0);
    EXPECT_EQ(dst[0], 0);
}

namespace {
void*   refuse(void*, int32_t, int32_t) { return nullptr; }
int32_t served(void*, void*, int32_t) { return 1; }
}  // namespace

// Frames, rasters, images, textures and texture dictionaries are made even
// when a plugin's constructor refuses.
TEST(TwPluginCreators, ReturnTheirObjectWhateverAConstructorAnswers)
{
    FakeDevice dev;
    // These requests answer 1 for success, so that rasters can be created and destroyed and
    // attached to textures without a real driver.
    dev.standards[kTwStdRasterCreate]  = served;
    dev.standards[kTwStdRasterDestroy] = served;
    dev.standards[kTwStdTextureSetRaster] = served;
    fakeDeviceInstall(&dev);
    ASSERT_TRUE(TwEngineInit(nullptr, 0));
    // The refusing constructor has to be in place before the engine opens, since registrations are
    // turned down from then on.
    for (TwPluginRegistry* r :
         {&twFrameRegistry, &twRasterRegistry, &twImageRegistry, &twTextureRegistry, &twTexDictionaryRegistry})
        ASSERT_GE(_twPluginRegistryAddPlugin(r, 4, 0x1F0, refuse, nullptr, nullptr), 0);
    int window = 0;
    ASSERT_TRUE(TwEngineOpen(&window));
    ASSERT_TRUE(TwEngineStart());  // the texture module's own dictionary among them
    TwFrame* frame = TwFrameCreate();
    EXPECT_NE(frame, nullptr);
    TwRaster* raster = TwRasterCreate(2, 2, 32, 4);
    EXPECT_NE(raster, nullptr);
    TwImage* image = TwImageCreate(2, 2, 32);
    EXPECT_NE(image, nullptr);
    TwTexture* texture = TwTextureCreate(raster);
    EXPECT_NE(texture, nullptr);
    TwTexDictionary* dictionary = TwTexDictionaryCreate();
    EXPECT_NE(dictionary, nullptr);
    if (frame) TwFrameDestroy(frame);
    if (image) TwImageDestroy(image);
    if (texture) TwTextureDestroy(texture);
    if (dictionary) TwTexDictionaryDestroy(dictionary);
}

namespace {
// Sets up everything itself and does not run the base SetUp, because the device must be installed
// and the plugins registered before the engine opens.
class TwPluginStreamTest : public TwPluginTest {
protected:
    void SetUp() override
    {
        gCalls.clear();
        fakeDeviceInstall(&dev);
        ASSERT_TRUE(TwEngineInit(nullptr, 0));
        // A Blob is 16 bytes, so offA is 16 and offB is 32; the two 4-byte plugins follow at 48
        // and 52, and an object needs 56 bytes in all.
        offA = _twPluginRegistryAddPlugin(&reg, sizeof(Blob), 0x120, nullptr, nullptr, nullptr);
        offB = _twPluginRegistryAddPlugin(&reg, sizeof(Blob), 0x121, nullptr, nullptr, nullptr);
        _twPluginRegistryAddPluginStream(&reg, 0x120, blobRead, blobWrite, blobSize);
        _twPluginRegistryAddPluginStream(&reg, 0x121, blobRead, blobWrite, blobSize);
        _twPluginRegistryAddPlugin(&reg, 4, 0x122, nullptr, nullptr, nullptr);
        // This plugin and the next have no write or size callback, so they take part in reading
        // but add nothing when an object is written.
        _twPluginRegistryAddPluginStream(&reg, 0x122, lazyRead, nullptr, nullptr);
        _twPluginRegistryAddPlugin(&reg, 4, 0x123, nullptr, nullptr, nullptr);
        _twPluginRegistryAddPluginStream(&reg, 0x123, greedyRead, nullptr, nullptr);
        int window = 0;
        ASSERT_TRUE(TwEngineOpen(&window));
        ASSERT_TRUE(TwEngineStart());
    }
    Blob* blob(char* o, int32_t off) { return reinterpret_cast<Blob*>(o + off); }

    FakeDevice dev;
    int32_t    offA = -1, offB = -1;
};

std::string written(const TwPluginRegistry* reg, const void* object)
{
    TwStream* s = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
    EXPECT_EQ(_twPluginRegistryWriteDataChunks(reg, s, object), reg);
    TwMemory m = {};
    // Closing with a TwMemory hands the written buffer to the caller, who has to release it with
    // twFree once the bytes are copied.
    TwStreamClose(s, &m);
    std::string out(reinterpret_cast<char*>(m.start), m.length);
    twFree(m.start);
    return out;
}

// Reads the chunks from a memory stream over the given bytes. If left is passed, it receives the
// number of bytes not consumed.
const TwPluginRegistry* readBack(const TwPluginRegistry* reg, const std::string& bytes, void* object,
                                 uint32_t* left = nullptr)
{
    TwMemory m = {reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), uint32_t(bytes.size())};
    TwStream* s = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &m);
    const TwPluginRegistry* r = _twPluginRegistryReadDataChunks(reg, s, object);
    // Taken before the close, as the stream must not be used afterwards.
    if (left) *left = s->memory.size - s->memory.position;
    TwStreamClose(s, nullptr);
    return r;
}
}  // namespace

TEST_F(TwPluginStreamTest, ExtensionChunkRoundTrips)
{
    alignas(8) char object[80] = {};
    *blob(object, offA) = {3, {1, 2, 3}};
    *blob(object, offB) = {5, {9, 8, 7, 6, 5}};
    // Each chunk has a 12-byte header and a body of 4 bytes plus the count, so this makes 19 + 21
    // = 40. The header of the enclosing extension is not included.
    EXPECT_EQ(_twPluginRegistryGetSize(&reg, object), (12 + 7) + (12 + 9));

    const std::string bytes = written(&reg, object);
    const std::string want = ChunkWriter()
                                 .begin(3)
                                 .header(0x120, 7).u32(3).bytes(std::string("\1\2\3", 3))
                                 .header(0x121, 9).u32(5).bytes(std::string("\x09\x08\x07\x06\x05", 5))
                                 .end()
                                 .data();
    EXPECT_EQ(bytes, want);

    alignas(8) char back[80] = {};
    uint32_t left = 99;
    ASSERT_EQ(readBack(&reg, bytes, back, &left), &reg);
    // Compares the whole object, so it also shows that nothing outside the two blobs was written.
    EXPECT_EQ(std::memcmp(back, object, sizeof(back)), 0);
    EXPECT_EQ(left, 0u);
}

TEST_F(TwPluginStreamTest, NothingToWriteGivesAnEmptyChunk)
{
    alignas(8) char object[64] = {};
    // The extension header is still written, with length 0, so a reader finds the chunk it
    // expects.
    EXPECT_EQ(written(&reg, object), ChunkWriter().header(3, 0).data());
}

// Bodies are checked against their chunk, and each is read inside it.
TEST_F(TwPluginStreamTest, ReadingStaysInStepWithTheChunks)
{
    // A good chunk for the plugin at offB, with count 1 and the byte 'Z'. Placed after the odd
    // chunk in a case, it is read correctly only if the reader is back at a chunk border.
    const std::string tail = ChunkWriter().header(0x121, 5).u32(1).bytes("Z").data();

    struct Case {
        const char* what;
        std::string ext;
        bool        ok;
        int32_t     error;
    };
    // In the overlong body case the extension holds 12 + 5 = 17 bytes, yet the chunk inside claims
    // 40. The greedy reader asks for 64 bytes of a 4-byte body, which records error 2, but the
    // read as a whole goes on and succeeds. The failing blob has a count of 100, above the 12 it
    // can hold; its reader returns null and no error is recorded.
    const Case cases[] = {
        {"unknown ids are skipped",
         ChunkWriter().begin(3).chunk(0x777, "abcdefgh").bytes(tail).end().data(), true, kTwErrNone},
        {"other chunks before the extension are skipped",
         ChunkWriter().chunk(1, "1234").begin(3).bytes(tail).end().data(), true, kTwErrNone},
        {"what a reader leaves is skipped",
         ChunkWriter().begin(3).header(0x122, 12).u32(7).u32(0xAAAA).u32(0xBBBB).bytes(tail).end().data(), true,
         kTwErrNone},
        {"a reader cannot read past its body",
         ChunkWriter().begin(3).chunk(0x123, "wxyz").bytes(tail).end().data(), true, 2},
        {"a body longer than the extension",
         ChunkWriter().header(3, 12 + 5).header(0x121, 40).u32(1).bytes("Z").data(), false, 2},
        {"a header cut by the extension's end",
         ChunkWriter().begin(3).bytes(tail).u32(0x121).end().data(), false, 2},
        {"an extension longer than the stream",
         ChunkWriter().header(3, 100).bytes(tail).data(), false, 2},
        {"a plugin reader that fails",
         ChunkWriter().begin(3).header(0x121, 5).u32(100).bytes("Z").end().data(), false, kTwErrNone},
        {"no extension at all", ChunkWriter().chunk(1, "1234").data(), false, 2},
        {"version 0x300", ChunkWriter().begin(3, 0x300).bytes(tail).end().data(), false, int32_t(0x80000018u)},
        {"version 0x304", ChunkWriter().begin(3, 0x304).bytes(tail).end().data(), false, int32_t(0x80000018u)},
        {"version 0x301", ChunkWriter().begin(3, 0x301).bytes(tail).end().data(), true, kTwErrNone},
    };
    for (const Case& c : cases) {
        alignas(8) char object[80] = {};
        // The marker directly follows the extension, so after a successful read the next four
        // bytes must be exactly these.
        const std::string stream = c.ext + "NEXT";
        TwMemory m = {reinterpret_cast<uint8_t*>(const_cast<char*>(stream.data())), uint32_t(stream.size())};
        TwStream* s = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &m);
        // Drops an error still pending from earlier, which would otherwise hide the one this case
        // records.
        lastError();
        EXPECT_EQ(_twPluginRegistryReadDataChunks(&reg, s, object) != nullptr, c.ok) << c.what;
        EXPECT_EQ(lastError().errorCode, c.error) << c.what;
        if (c.ok) {
            EXPECT_EQ(blob(object, offB)->n, 1u) << c.what;
            EXPECT_EQ(blob(object, offB)->bytes[0], 'Z') << c.what;
            char next[4];
            EXPECT_EQ(TwStreamRead(s, next, 4), 4u) << c.what;
            EXPECT_EQ(std::string(next, 4), "NEXT") << c.what;
        }
        // Holds for the failing cases too: a wrong length must not move the stream past its end.
        EXPECT_LE(s->memory.position, s->memory.size);
        TwStreamClose(s, nullptr);
    }
}

TEST_F(TwPluginStreamTest, SkipsAWholeExtension)
{
    // The body for 0x120 is not a valid blob, as its count would be far too large. Skipping
    // succeeds all the same because it goes by the chunk lengths and calls no plugin reader.
    const std::string stream =
        ChunkWriter().begin(3).chunk(0x120, "abcdefg").chunk(0x777, "").end().data() + "NEXT";
    TwMemory m = {reinterpret_cast<uint8_t*>(const_cast<char*>(stream.data())), uint32_t(stream.size())};
    TwStream* s = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &m);
    // Just the address is used: the skip returns it on success and null on failure.
    int anything;
    EXPECT_EQ(_twPluginRegistrySkipDataChunks(&anything, s), &anything);
    EXPECT_EQ(s->memory.position, stream.size() - 4);
    TwStreamClose(s, nullptr);

    // The extension has room for the inner header alone, while that header claims a body of 50
    // bytes, so the skip fails.
    const std::string bad = ChunkWriter().header(3, 12).header(0x120, 50).data();
    m = {reinterpret_cast<uint8_t*>(const_cast<char*>(bad.data())), uint32_t(bad.size())};
    s = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &m);
    EXPECT_EQ(_twPluginRegistrySkipDataChunks(&anything, s), nullptr);
    TwStreamClose(s, nullptr);
}
