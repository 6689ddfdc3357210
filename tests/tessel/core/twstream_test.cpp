/*
 * Checks chunk streams over four kinds of backing: a memory block, a named file, an open FILE
 * handle and a set of callbacks. One small chunk tree is written by writeTree, compared with the
 * bytes treeBytes builds separately, and read back by readTree, so every backing has to agree on
 * the same layout. The other tests cover growth of memory blocks, the codes recorded for short or
 * refused calls, string chunks, and the limits that keep a reader inside a chunk. Recorded errors
 * are fetched through lastError, which also empties the record, so the order of calls and checks
 * matters.
 */
#include "tessel/core/twstream.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/chunkwriter.h"
#include "support/fakedevice.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"

namespace {
// Fetching the error clears it: the tables below expect kTwErrNone from a row that directly
// follows a failing one. Calling it without using the result drops an error that is already known.
TwError lastError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

class TwStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fakeEngineStart(dev)); }

    // The block points into the caller's string without copying it, so the string has to outlive
    // the stream; a temporary would dangle. There is one mem for each fixture, so a second call
    // replaces the block of the first. The const_cast is only there because TwMemory holds a plain
    // pointer; the stream is opened for reading.
    TwStream* reader(const std::string& bytes)
    {
        mem = {reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), uint32_t(bytes.size())};
        return TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
    }
    // Closing hands the written block to the caller through m. It comes from the library's
    // allocator, so it is copied out and then released with twFree. m.length counts the bytes
    // written, not the larger capacity the stream had reserved.
    static std::string closeWriter(TwStream* s)
    {
        TwMemory m = {};
        EXPECT_EQ(TwStreamClose(s, &m), 1);
        std::string out(reinterpret_cast<char*>(m.start), m.length);
        twFree(m.start);
        return out;
    }

    FakeDevice dev;
    TwMemory   mem = {};
};

// A small tree: a clump-like chunk with a struct, a string and an extension.
void writeTree(TwStream* s)
{
    // -1 sets every bit and 0x12345678 has four different bytes, so a sign or byte order mistake
    // shows up in the comparison.
    const int32_t words[3] = {7, -1, 0x12345678};
    const float   reals[2] = {1.5f, -0.25f};
    // A chunk's size leaves out its own 12 byte header but counts the headers inside it: 12 + 20
    // for the struct, 12 + 8 for the string and 12 for the empty extension give 64.
    ASSERT_TRUE(_twStreamWriteVersionedChunkHeader(s, 16, 12 + 20 + 12 + 8 + 12, kTwLibraryVersion));
    // Three ints and two floats of four bytes each make 20.
    ASSERT_TRUE(_twStreamWriteVersionedChunkHeader(s, 1, 20, kTwLibraryVersion));
    ASSERT_TRUE(TwStreamWriteInt32(s, words, sizeof(words)));
    ASSERT_TRUE(TwStreamWriteReal(s, reals, sizeof(reals)));
    // Writes its own header; "name" and its terminator take 5 bytes, padded to 8.
    ASSERT_TRUE(twStreamWriteString("name", s));
    ASSERT_TRUE(_twStreamWriteVersionedChunkHeader(s, 3, 0, kTwLibraryVersion));
}

// Builds the same tree without the stream code under test, so an error made alike in writing and
// reading cannot hide.
std::string treeBytes()
{
    return ChunkWriter()
        .begin(16)
        .begin(1).u32(7).u32(0xFFFFFFFF).u32(0x12345678).f32(1.5f).f32(-0.25f).end()
        .chunk(2, chunkStringBody("name"))
        .begin(3).end()
        .end()
        .data();
}

// The ASSERT macros return from this function only, so after a fatal failure here the calling test
// still runs on to its next statement.
void readTree(TwStream* s)
{
    uint32_t size = 0, version = 0;
    // Stops at the start of the chunk's body, so the next search looks among the chunks nested in
    // it.
    ASSERT_EQ(TwStreamFindChunk(s, 16, &size, &version), 1);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(version, kTwLibraryVersion);
    ASSERT_EQ(TwStreamFindChunk(s, 1, &size, nullptr), 1);
    int32_t words[3];
    float   reals[2];
    ASSERT_TRUE(TwStreamReadInt32(s, words, sizeof(words)));
    ASSERT_TRUE(TwStreamReadReal(s, reals, sizeof(reals)));
    EXPECT_EQ(words[1], -1);
    EXPECT_EQ(words[2], 0x12345678);
    EXPECT_EQ(reals[1], -0.25f);
    // Finds the string chunk by itself; the result is a fresh allocation the caller has to free.
    char* name = twStreamReadString(s);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "name");
    twFree(name);
    uint32_t type = 0;
    // The extension has no body, so after its header the tree is read to the end.
    ASSERT_EQ(_twStreamReadChunkHeader(s, &type, &size, &version), 1);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(size, 0u);
}

// Backing store for the callback stream. Writes append to bytes and reads advance at, so the two
// do not disturb each other.
struct Pipe {
    std::string bytes;
    size_t      at = 0;
    int         closes = 0;
};
// Hands out what is left when less than n remains: with 3 bytes left, a request for 10 copies 3
// and returns 3. At the end it returns 0. The subtraction cannot wrap, because at never passes the
// size of bytes.
uint32_t pipeRead(void* d, void* buf, uint32_t n)
{
    Pipe* p = static_cast<Pipe*>(d);
    const uint32_t k = uint32_t(std::min<size_t>(n, p->bytes.size() - p->at));
    std::memcpy(buf, p->bytes.data() + p->at, k);
    p->at += k;
    return k;
}
int32_t pipeWrite(void* d, const void* buf, uint32_t n)
{
    static_cast<Pipe*>(d)->bytes.append(static_cast<const char*>(buf), n);
    return 1;
}
// All or nothing: a skip past the end returns 0 and leaves the position alone.
int32_t pipeSkip(void* d, uint32_t n)
{
    Pipe* p = static_cast<Pipe*>(d);
    if (n > p->bytes.size() - p->at) return 0;
    p->at += n;
    return 1;
}
// Releases nothing, since the Pipe belongs to the test; the count shows how often a stream called
// it.
int32_t pipeClose(void* d, void*)
{
    ++static_cast<Pipe*>(d)->closes;
    return 1;
}
}  // namespace

TEST_F(TwStreamTest, ChunkTreeRoundTripsThroughMemoryFilesAndCallbacks)
{
    // A memory writer needs no block to start with; it allocates its own.
    TwStream* w = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
    writeTree(w);
    const std::string bytes = closeWriter(w);
    EXPECT_EQ(bytes, treeBytes());
    TwStream* r = reader(bytes);
    readTree(r);
    EXPECT_EQ(TwStreamClose(r, nullptr), 1);

    TempDir dir;
    const std::string path = dir.file("tree.dff");
    w = TwStreamOpen(kTwStreamFileName, kTwStreamWrite, path.c_str());
    ASSERT_NE(w, nullptr);
    writeTree(w);
    EXPECT_EQ(TwStreamClose(w, nullptr), 1);
    EXPECT_EQ(readFile(path), treeBytes());
    r = TwStreamOpen(kTwStreamFileName, kTwStreamRead, path.c_str());
    readTree(r);
    EXPECT_EQ(TwStreamClose(r, nullptr), 1);

    // Ownership of f passes to the stream, so there must be no fclose for it here.
    FILE* f = std::fopen(path.c_str(), "rb");
    r = TwStreamOpen(kTwStreamFile, kTwStreamRead, f);
    readTree(r);
    EXPECT_EQ(TwStreamClose(r, nullptr), 1);  // closes the caller's handle too

    Pipe pipe;
    // Filled by position, so the order close, read, write, skip, data has to match the struct.
    TwStreamCustom cb = {pipeClose, pipeRead, pipeWrite, pipeSkip, &pipe};
    w = TwStreamOpen(kTwStreamCustom, kTwStreamWrite, &cb);
    writeTree(w);
    EXPECT_EQ(TwStreamClose(w, nullptr), 1);
    EXPECT_EQ(pipe.bytes, treeBytes());
    // Writing did not move pipe.at, so the reader starts at the first byte of the same Pipe.
    r = TwStreamOpen(kTwStreamCustom, kTwStreamRead, &cb);
    readTree(r);
    EXPECT_EQ(TwStreamClose(r, nullptr), 1);
    // One close for the writer and one for the reader.
    EXPECT_EQ(pipe.closes, 2);
    EXPECT_EQ(lastError().errorCode, kTwErrNone);

    // appending to a file and to a block
    w = TwStreamOpen(kTwStreamFileName, kTwStreamAppend, path.c_str());
    ASSERT_TRUE(TwStreamWrite(w, "++", 2));
    TwStreamClose(w, nullptr);
    EXPECT_EQ(readFile(path), treeBytes() + "++");
    // The block has to come from twMalloc: the stream takes it over to extend it, and closeWriter
    // releases the result with twFree.
    TwMemory block = {static_cast<uint8_t*>(twMalloc(3)), 3};
    std::memcpy(block.start, "abc", 3);
    w = TwStreamOpen(kTwStreamMemory, kTwStreamAppend, &block);
    ASSERT_TRUE(TwStreamWrite(w, "de", 2));
    EXPECT_EQ(closeWriter(w), "abcde");
}

TEST_F(TwStreamTest, MemoryWritesGrowByAtLeast512)
{
    struct Case { std::vector<uint32_t> writes; uint32_t wantSize; };
    // The sizes follow from a first block of 512 bytes that grows, when a write does not fit, by
    // the larger of 512 and that write. 600 bytes: 512 + 600 = 1112. 100 then 500: 600 do not fit
    // in 512, so 512 + 512 = 1024. 600 then 600: 1200 do not fit in 1112, so 1112 + 600 = 1712.
    const Case cases[] = {
        {{600}, 1112},
        {{1}, 512},
        {{512}, 512},
        {{512, 1}, 1024},
        {{100, 500}, 1024},
        {{600, 600}, 1712},
    };
    for (const Case& c : cases) {
        TwStream* w = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
        uint32_t total = 0;
        for (uint32_t n : c.writes) {
            std::string data(n, char('a' + total % 26));
            ASSERT_TRUE(TwStreamWrite(w, data.data(), n));
            total += n;
        }
        // The capacity has to be looked at before closeWriter, which ends the stream.
        EXPECT_EQ(w->memory.size, c.wantSize);
        EXPECT_EQ(closeWriter(w).size(), total);
    }
}

TEST_F(TwStreamTest, ShortAndWrongReadsAreRecorded)
{
    const std::string sixty(60, 'x');
    char buf[100];
    TwStream* r = reader(sixty);
    // A short read still delivers the bytes there are and returns their count; the recorded code
    // is what tells it from a full one.
    EXPECT_EQ(TwStreamRead(r, buf, 100), 60u);
    EXPECT_EQ(lastError().errorCode, 2);
    EXPECT_EQ(TwStreamRead(r, buf, 1), 0u);
    EXPECT_EQ(lastError().errorCode, 2);
    // Asking for zero bytes is an error of its own, with a different code from the end of the
    // stream. A skip of zero, further down, succeeds.
    EXPECT_EQ(TwStreamRead(r, buf, 0), 0u);
    EXPECT_EQ(lastError().errorCode, int32_t(0x80000006u));
    EXPECT_EQ(TwStreamWrite(r, buf, 1), nullptr);
    EXPECT_EQ(lastError().errorCode, 0);
    TwStreamClose(r, nullptr);

    r = reader(sixty);
    EXPECT_EQ(TwStreamSkip(r, 0), r);
    // Landing exactly on the end is allowed; only the next byte is too far.
    EXPECT_EQ(TwStreamSkip(r, 60), r);
    EXPECT_EQ(TwStreamSkip(r, 1), nullptr);
    EXPECT_EQ(lastError().errorCode, 2);
    TwStreamClose(r, nullptr);

    r = reader(sixty);
    EXPECT_EQ(TwStreamSkip(r, 61), nullptr);
    EXPECT_EQ(lastError().errorCode, 2);
    // The failed skip did not stay where it was: it moved to the end, 60, and not to 61.
    EXPECT_EQ(r->memory.position, 60u);
    TwStreamClose(r, nullptr);

    // The same mismatch the other way round: a stream opened for writing refuses to read and to
    // skip.
    TwStream* w = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
    EXPECT_EQ(TwStreamRead(w, buf, 4), 0u);
    EXPECT_EQ(lastError().errorCode, 0);
    EXPECT_EQ(TwStreamSkip(w, 4), nullptr);
    EXPECT_EQ(lastError().errorCode, 0);
    EXPECT_EQ(TwStreamWrite(w, buf, 0), nullptr);
    EXPECT_EQ(lastError().errorCode, int32_t(0x80000006u));
    ASSERT_TRUE(TwStreamWrite(w, "x", 1));
    // a written block with nowhere to go is freed, not lost
    EXPECT_EQ(TwStreamClose(w, nullptr), 0);
    EXPECT_EQ(lastError().errorCode, int32_t(0x80000001u));

    TempDir dir;
    const std::string path = dir.write("ten", "0123456789");
    r = TwStreamOpen(kTwStreamFileName, kTwStreamRead, path.c_str());
    EXPECT_EQ(TwStreamRead(r, buf, 11), 10u);  // one byte short is short
    EXPECT_EQ(lastError().errorCode, 2);
    TwStreamClose(r, nullptr);

    // a file that cannot seek, read to its end: the skip fails as the end of the stream
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    // Without this the read below would wait for a fourth byte, because a pipe reports its end
    // only once the write end is closed.
    close(fds[1]);
    FILE* piped = fdopen(fds[0], "rb");
    r = TwStreamOpen(kTwStreamFile, kTwStreamRead, piped);
    // Asking for one byte more than the pipe holds makes the C library see the end of the file.
    EXPECT_EQ(TwStreamRead(r, buf, 4), 3u);
    // Drops the error of the short read, so that the code checked next comes from the skip.
    lastError();
    EXPECT_EQ(TwStreamSkip(r, 4), nullptr);
    EXPECT_EQ(lastError().errorCode, 2);
    EXPECT_EQ(TwStreamClose(r, nullptr), 1);

    // the close answers what fclose answered: buffered bytes that cannot be flushed
    w = TwStreamOpen(kTwStreamFileName, kTwStreamWrite, "/dev/full");
    ASSERT_NE(w, nullptr);
    // Ten bytes fit in the C library's buffer, so the write succeeds; the device refuses them only
    // when the close flushes.
    ASSERT_TRUE(TwStreamWrite(w, "0123456789", 10));
    EXPECT_EQ(TwStreamClose(w, nullptr), 0);
}

// Every word of a header in file order, each of its four bytes in place.
TEST_F(TwStreamTest, ChunkHeadersAreThreeLittleEndianWords)
{
    TwStream* w = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
    // The bytes within each of the first two words all differ, so a swapped pair cannot pass. No
    // body follows, and the size is written and read back as given.
    ASSERT_TRUE(_twStreamWriteVersionedChunkHeader(w, 0x04A1B2C3, 0x08D4E5F6, 0x303));
    const std::string bytes = closeWriter(w);
    // The length is passed explicitly because the last two bytes are zero and would end a plain C
    // string early.
    EXPECT_EQ(bytes, std::string("\xC3\xB2\xA1\x04\xF6\xE5\xD4\x08\x03\x03\0\0", 12));
    TwStream* r = reader(bytes);
    uint32_t type = 0, size = 0, version = 0;
    ASSERT_EQ(_twStreamReadChunkHeader(r, &type, &size, &version), 1);
    EXPECT_EQ(type, 0x04A1B2C3u);
    EXPECT_EQ(size, 0x08D4E5F6u);
    EXPECT_EQ(version, 0x303u);
    TwStreamClose(r, nullptr);
}

namespace {
std::vector<uint32_t> gWrites;
// Keeps only the length of each piece and reports success, so the stream carries on with the next
// one.
int32_t recordWrite(void*, const void*, uint32_t n)
{
    gWrites.push_back(n);
    return 1;
}
}  // namespace

TEST_F(TwStreamTest, WordsAndRealsAreWrittenInPiecesOf256)
{
    TwStreamCustom custom = {};
    custom.write = recordWrite;
    TwStream* w = TwStreamOpen(4, 2, &custom);  // type 4: callbacks; access 2: write
    ASSERT_NE(w, nullptr);
    std::vector<int32_t> words(150, 7);
    std::vector<float>   reals(65, 0.5f);
    // The length is in bytes, not elements: 150 words are 600 bytes, which leave as 256 + 256 +
    // 88.
    ASSERT_TRUE(TwStreamWriteInt32(w, words.data(), 600));
    EXPECT_EQ(gWrites, (std::vector<uint32_t>{256, 256, 88}));
    gWrites.clear();
    // 65 floats are 260 bytes, one full piece and a last one of 4.
    ASSERT_TRUE(TwStreamWriteReal(w, reals.data(), 260));
    EXPECT_EQ(gWrites, (std::vector<uint32_t>{256, 4}));
    TwStreamClose(w, nullptr);
}

TEST_F(TwStreamTest, OpenFailures)
{
    // Serves only as a non-null address. The rows that pass it have to fail on their type or
    // access.
    static int handle;
    struct Case {
        const char* what;
        int32_t     type, access;
        const void* data;
        int32_t     error;
    };
    const Case cases[] = {
        {"unknown type", 9, kTwStreamRead, &handle, 1},
        {"file without handle", kTwStreamFile, kTwStreamRead, nullptr, int32_t(0x80000001u)},
        {"custom without callbacks", kTwStreamCustom, kTwStreamRead, nullptr, int32_t(0x80000001u)},
        {"file name without name", kTwStreamFileName, kTwStreamRead, nullptr, kTwErrNone},
        {"file name, bad access", kTwStreamFileName, 4, "x", 0},
        {"missing file", kTwStreamFileName, kTwStreamRead, "/nonexistent/dir/x", int32_t(0x80000003u)},
        {"memory, bad access", kTwStreamMemory, 0, &handle, 0},
        {"memory read without block", kTwStreamMemory, kTwStreamRead, nullptr, int32_t(0x80000001u)},
    };
    for (const Case& c : cases) {
        // The error is fetched after each row, so a code left by one row cannot be taken for that
        // of the next.
        EXPECT_EQ(TwStreamOpen(c.type, c.access, c.data), nullptr) << c.what;
        EXPECT_EQ(lastError().errorCode, c.error) << c.what;
    }
    // every failed open gave its record back: ten streams fit one block
    for (int i = 0; i < 3; ++i) {
        TwStream* s = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
        ASSERT_NE(s, nullptr);
        TwMemory m;
        TwStreamClose(s, &m);
    }
}

TEST_F(TwStreamTest, FindChunkReadsToTheEnd)
{
    const std::string bytes = ChunkWriter().chunk(1, "abcd").chunk(2, "efgh").data();
    TwStream* r = reader(bytes);
    uint32_t size = 7;
    EXPECT_EQ(TwStreamFindChunk(r, 15, &size, nullptr), 0);
    EXPECT_EQ(lastError().errorCode, 2);
    // A failed search has used up the stream: two chunks of 12 + 4 bytes put the position at 32.
    // To look for another type, a caller would have to start over.
    EXPECT_EQ(r->memory.position, bytes.size());
    TwStreamClose(r, nullptr);

    // a body that runs past the end stops the search without reading past it
    const std::string cut = ChunkWriter().header(1, 1000).bytes("abcd").data();
    // The header promises 1000 bytes where 4 follow, so skipping this chunk to reach the next must
    // fail.
    r = reader(cut);
    EXPECT_EQ(TwStreamFindChunk(r, 2, nullptr, nullptr), 0);
    EXPECT_EQ(lastError().errorCode, 2);
    TwStreamClose(r, nullptr);
}

TEST_F(TwStreamTest, StringChunks)
{
    struct Case { const char* text; uint32_t body; };
    // A body holds the text and its terminator, rounded up to a multiple of four: "abcd" needs 5
    // and takes 8, "abc" needs 4 and takes 4, "" needs 1 and takes 4. A null text is written like
    // an empty one.
    const Case cases[] = {{"abcd", 8}, {"abc", 4}, {"", 4}, {nullptr, 4}, {"abcdefg", 8}};
    for (const Case& c : cases) {
        TwStream* w = TwStreamOpen(kTwStreamMemory, kTwStreamWrite, nullptr);
        ASSERT_NE(twStreamWriteString(c.text, w), nullptr);
        const std::string bytes = closeWriter(w);
        const std::string text = c.text ? c.text : "";
        EXPECT_EQ(bytes, ChunkWriter().chunk(2, chunkStringBody(text)).data()) << text;
        EXPECT_EQ(bytes.size(), 12 + c.body) << text;
        TwStream* r = reader(bytes);
        char* back = twStreamReadString(r);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), text);
        twFree(back);
        TwStreamClose(r, nullptr);
    }

    struct ReadCase { const char* what; std::string bytes; const char* want; int32_t error; };
    // Five characters of two bytes each, low byte first; the explicit length keeps the zeros
    // inside the string.
    const std::string wide("h\0e\0l\0l\0o\0", 10);
    // A null want means the read has to fail. The version bounds show up as 0x301 accepted and
    // 0x300 and 0x304 refused, even on a chunk that would only be skipped. The odd wide body holds
    // one whole character and half of another, and the half is dropped. A huge size with three
    // bytes behind it has to end as code 2, the end of the stream.
    const ReadCase reads[] = {
        {"wide string keeps low bytes", ChunkWriter().chunk(19, wide).data(), "hello", kTwErrNone},
        {"other chunks are skipped", ChunkWriter().chunk(1, "zzzz").chunk(2, chunkStringBody("ok")).data(), "ok",
         kTwErrNone},
        {"no terminator in the body", ChunkWriter().chunk(2, "abcd").data(), "abcd", kTwErrNone},
        {"odd wide body", ChunkWriter().chunk(19, std::string("a\0b", 3)).data(), "a", kTwErrNone},
        {"empty body", ChunkWriter().chunk(2, "").data(), "", kTwErrNone},
        {"version 0x301", ChunkWriter().chunk(2, chunkStringBody("x"), 0x301).data(), "x", kTwErrNone},
        {"version 0x300", ChunkWriter().chunk(2, chunkStringBody("x"), 0x300).data(), nullptr, int32_t(0x80000018u)},
        {"version 0x304 of a skipped chunk", ChunkWriter().chunk(1, "", 0x304).chunk(2, "x").data(), nullptr,
         int32_t(0x80000018u)},
        {"truncated body", ChunkWriter().header(2, 0x7FFFFFF0).bytes("abc").data(), nullptr, 2},
        {"truncated header", std::string("\2\0\0\0\4\0", 6), nullptr, 2},
    };
    for (const ReadCase& c : reads) {
        TwStream* r = reader(c.bytes);
        lastError();
        char* got = twStreamReadString(r);
        EXPECT_EQ(lastError().errorCode, c.error) << c.what;
        if (c.want) {
            ASSERT_NE(got, nullptr) << c.what;
            EXPECT_STREQ(got, c.want) << c.what;
        } else {
            EXPECT_EQ(got, nullptr) << c.what;
        }
        twFree(got);
        TwStreamClose(r, nullptr);
    }
}

TEST_F(TwStreamTest, LimitsKeepAReaderInsideItsChunk)
{
    const std::string bytes = "0123456789";
    TwStream* r = reader(bytes);
    char buf[10];
    ASSERT_EQ(TwStreamRead(r, buf, 2), 2u);
    // Starting at position 2, a limit of 4 ends at 6. Each push returns the limit it replaces,
    // which has to be handed back to the matching pop, the inner one first.
    const uint64_t outer = _twStreamPushLimit(r, 4);
    const uint64_t inner = _twStreamPushLimit(r, 100);  // cannot widen the chunk it is in
    EXPECT_EQ(TwStreamRead(r, buf, 10), 4u);
    EXPECT_EQ(std::string(buf, 4), "2345");
    EXPECT_EQ(lastError().errorCode, 2);
    // Four bytes are left in the block, but the limit at 6 blocks the skip.
    EXPECT_EQ(TwStreamSkip(r, 1), nullptr);
    _twStreamPopLimit(r, inner);
    _twStreamPopLimit(r, outer);
    // Removing the limits does not move the reader, so the rest of the data follows on.
    EXPECT_EQ(_twStreamTell(r), 6u);
    EXPECT_EQ(TwStreamRead(r, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    TwStreamClose(r, nullptr);
}

// A file stream has no limit of its own: what it still holds is what is left
// of the file, measured without moving the reader.
TEST_F(TwStreamTest, EveryStreamKindKnowsWhatItStillHolds)
{
    std::string bytes(5000, '\0');
    // 7 is odd, so the pattern repeats only after 256 bytes, and a read from a nearby wrong offset
    // cannot match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    TempDir           dir;
    const std::string path = dir.write("bytes.bin", bytes);
    const char* const kinds[] = {"by name", "open handle", "memory"};
    for (const char* k : kinds) {
        // Comparing pointers is enough here, because k is copied from an element of kinds.
        TwStream* s = k == kinds[0]   ? TwStreamOpen(kTwStreamFileName, kTwStreamRead, path.c_str())
                      : k == kinds[1] ? TwStreamOpen(kTwStreamFile, kTwStreamRead, std::fopen(path.c_str(), "rb"))
                                      : reader(bytes);
        ASSERT_NE(s, nullptr) << k;
        char buf[16];
        ASSERT_EQ(TwStreamRead(s, buf, 3), 3u);
        ASSERT_TRUE(TwStreamSkip(s, 1231));
        // 3 read and 1231 skipped put the position at 1234, and 5000 - 1234 = 3766.
        EXPECT_EQ(_twStreamRemaining(s), 3766u) << k;
        const uint64_t outer = _twStreamPushLimit(s, 10);
        // The nearer end counts: the limit of 10 and not the 3766 bytes of the stream.
        EXPECT_EQ(_twStreamRemaining(s), 10u) << k;
        _twStreamPopLimit(s, outer);
        // the measure left the position where it was
        ASSERT_EQ(TwStreamRead(s, buf, 16), 16u) << k;
        EXPECT_EQ(std::string(buf, 16), bytes.substr(1234, 16)) << k;
        // The 16 bytes just read take the position to 1250.
        EXPECT_EQ(_twStreamRemaining(s), 3750u) << k;
        ASSERT_TRUE(TwStreamSkip(s, 3749));
        EXPECT_EQ(_twStreamRemaining(s), 1u) << k;
        ASSERT_EQ(TwStreamRead(s, buf, 1), 1u) << k;
        EXPECT_EQ(buf[0], bytes.back()) << k;
        EXPECT_EQ(_twStreamRemaining(s), 0u) << k;
        EXPECT_EQ(lastError().errorCode, kTwErrNone) << k;
        TwStreamClose(s, nullptr);
    }
    // an empty file, and one whose reader stands at its end from the start
    const std::string empty = dir.write("empty.bin", "");
    TwStream*         e     = TwStreamOpen(kTwStreamFileName, kTwStreamRead, empty.c_str());
    EXPECT_EQ(_twStreamRemaining(e), 0u);
    TwStreamClose(e, nullptr);
    FILE* f = std::fopen(path.c_str(), "rb");
    // The handle is moved before the stream gets it: what remains counts from where the handle
    // stands, 5000 - 4990 = 10.
    ASSERT_EQ(std::fseek(f, 4990, SEEK_SET), 0);
    TwStream* h = TwStreamOpen(kTwStreamFile, kTwStreamRead, f);
    EXPECT_EQ(_twStreamRemaining(h), 10u);
    TwStreamClose(h, nullptr);
}
