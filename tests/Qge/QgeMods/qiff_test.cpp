/*
 * Checks a reader of nested chunks, each an id, a byte length and data, on bytes that IffWriter
 * builds in memory or that a test writes to disk. A test finds, steps, seeks and nests within the
 * current level, or lets a walk hand the chunks to callbacks registered by id, which leave their
 * trace in a global list. Fatal errors end the process with code 3, so they are tried in death
 * tests, whose child process leaves the parent's reader as it was. The last tests run the
 * animation and font parsers on top of the same reader.
 */
#include "Qge/QgeMods/qiff.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qanim.h"
#include "Qge/QgeMods/qfont.h"
#include "Qge/QgeMods/qmem.h"
#include "support/debugprint.h"
#include "support/iffwriter.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;

// Callbacks append here as they are called, so comparing the whole vector checks which chunks were
// handed out and also their order.
std::vector<std::string> gSeen;
// Returns 1 so that the walk goes on. The id word holds its four letters in file order in memory,
// hence the read through a char pointer; the length of 4 is given because no terminator follows.
int32_t record(QiffReader* r, void*, QiffHandler*)
{
    const uint32_t id = r->levels[r->level].subId;
    gSeen.push_back(std::string(reinterpret_cast<const char*>(&id), 4));
    return 1;
}
int32_t refuse(QiffReader*, void*, QiffHandler*) { return 0; }
// Its id and the chunk's first four bytes, read from where it is handed the reader.
int32_t firstWord(QiffReader* r, void*, QiffHandler*)
{
    const uint32_t id = r->levels[r->level].subId;
    // An empty chunk must not be read, as qiffRead ends the program when asked for 0 bytes. Its
    // trace is then the id and a colon alone, as in "NONE:".
    char           w[4] = {};
    if (qiffChunkSize(r))
        qiffRead(r, w, 4);
    gSeen.push_back(std::string(reinterpret_cast<const char*>(&id), 4) + ":" + std::string(w, qiffChunkSize(r) ? 4 : 0));
    return 1;
}
// Reads into its chunk and enters and leaves it: the walk goes on from the chunk's end.
int32_t wander(QiffReader* r, void*, QiffHandler*)
{
    gSeen.push_back("wander");
    // Makes the chunk being handled the current level, so that the find below looks among its
    // sub-chunks. It has to be paired with qiffEndModel, which returns to the parent level.
    qiffBeginModel(r);
    qiffFindChunk(r, qiffId("LEAF"));
    // In the test LEAF holds 42 and 43 and only the first is taken, so the level is left with data
    // still unread.
    uint32_t w = qiffReadWordA(r);
    gSeen.push_back(std::to_string(w));
    qiffEndModel(r);
    return 1;
}

// The debug print where a death test sees it.
void printToStderr(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// Gives each test a freshly initialised reader module, an empty trace and a capture of the debug
// print, which is a member and so is in place before SetUp runs.
class QiffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startEngineFiles();
        qiffInitialize();
        // The trace is global and outlives the fixture, so what an earlier test left has to go.
        gSeen.clear();
    }
    // Opens a reader on a copy of the bytes. With kQiffAnyId the first level is the whole file and
    // its chunks are siblings; with a real id the file must start with that chunk, and the first
    // level is its data. Returns null if the file or the reader cannot be opened.
    QiffReader* open(const std::string& bytes, uint32_t id = kQiffAnyId, uint32_t size = 0)
    {
        // The file is given a pointer into data_, so the bytes live in the fixture and not in a
        // temporary. Another open replaces them: be done with one reader before opening the next.
        data_ = bytes;
        file_ = qfileOpenRamDisk(data_.data(), uint32_t(data_.size()));
        return file_ ? qiffOpen(file_, id, size) : nullptr;
    }
    std::string       data_;
    QfileHandle*      file_ = nullptr;
    DebugPrintCapture print;
};

TEST_F(QiffTest, ProcessesEverySubChunkThroughItsHandler)
{
    for (const char* id : {"AAAA", "BBBB", "CCCC", "NEST"})
        qiffSetupCallback(qiffId(id), record, 0);
    // Three bare headers with no chunk around them, opened with any id: the walk runs over the
    // file's top level, and chunks of length 0 are handed out like others.
    QiffReader* r = open(IffWriter().header("AAAA", 0).header("BBBB", 0).header("CCCC", 0).data());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(qiffProcessChunks(r, nullptr), 1);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"AAAA", "BBBB", "CCCC"}));
    EXPECT_EQ(qiffClose(r), 1);

    // NEST had record until now; registering another function for the same id replaces it.
    qiffSetupCallback(qiffId("NEST"), wander, 0);
    gSeen.clear();
    r = open(IffWriter().begin("FORM").chunk("AAAA", "1234").begin("NEST").chunk("JUNK", "zzzz")
                 .chunk("LEAF", iffWords({42, 43})).end().chunk("CCCC", "").end().data(),
             qiffId("FORM"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(qiffProcessChunks(r, nullptr), 1);
    // JUNK and LEAF have no callback and would end the program if the walk met them. It does not
    // go down into NEST by itself, and after wander it resumes at CCCC.
    EXPECT_EQ(gSeen, (std::vector<std::string>{"AAAA", "wander", "42", "CCCC"}));
    qiffSetupCallback(qiffId("CCCC"), refuse, 0);
    EXPECT_TRUE(print.has("QIFF: Changing function for 'CCCC'\n"));
    // The reader has already been walked to its end. For this 0 the second walk must meet CCCC
    // again, so it does not go on from where the last one stopped.
    EXPECT_EQ(qiffProcessChunks(r, nullptr), 0) << "a handler's 0 ends the walk";
    // Walking over an id without a callback is fatal, unlike qiffDispatchChunk, which prints and
    // returns 0. The first open is there only for the null check.
    EXPECT_EXIT(open(IffWriter().header("ZZZZ", 0).data()) && qiffProcessChunks(open(IffWriter().header("ZZZZ", 0).data()), nullptr),
                ExitedWithCode(3), "Unregistered header='ZZZZ'");
}

TEST_F(QiffTest, RegisteringAgainKeepsOneNode)
{
    QiffHandler* a = qiffSetupCallback(qiffId("MODL"), record, 5);
    // The 5 passed as third argument does not end up in user.
    EXPECT_EQ(a->user, 0u);
    // The same id with the same function changes nothing and gives back the same node; with
    // another function the node would be changed and the message would be a different one.
    EXPECT_EQ(qiffSetupCallback(qiffId("MODL"), record, 0), a);
    EXPECT_EQ(print.text(), "QIFF: Not re-registering 'MODL'\n");
    // A null next shows that no second node was chained behind the first.
    EXPECT_EQ(a->next, nullptr);
}

TEST_F(QiffTest, FindsReadsAndSeeksInsideALevel)
{
    // Offsets used below: FORM's data runs from 8 to 48, HEAD has its header at 8 and data from 16
    // to 32, DATA has its header at 32 and data from 40 to 48.
    QiffReader* r = open(IffWriter().begin("FORM").chunk("HEAD", iffWords({1, 2, 3, 4})).chunk("DATA", "abcdefgh").end().data(),
                         qiffId("FORM"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(qiffFindChunk(r, qiffId("NONE")), 0);
    EXPECT_EQ(r->levels[0].position, r->levels[0].end) << "left at the level's end";
    // Mode 0 counts from the start of the level's data, mode 1 from the current position; the
    // result is the new position.
    EXPECT_EQ(qiffSeek(r, 0, 0), 8) << "the data start";
    ASSERT_EQ(qiffFindChunk(r, qiffId("HEAD")), 1);
    EXPECT_EQ(qiffChunkSize(r), 16u);
    char buf[100];
    // Asking for 100 bytes of a 16-byte chunk is cut to 16 with a message. Only a read that finds
    // nothing left, as the next one does, is fatal.
    EXPECT_EQ(qiffRead(r, buf, 100), 16u);
    EXPECT_EQ(print.text(), "QIFF: qiffChunkReadData: Clamping size\n");
    EXPECT_EXIT(qiffRead(r, buf, 4), ExitedWithCode(3), "All data read");
    EXPECT_EXIT(qiffRead(r, buf, 0), ExitedWithCode(3), "Trying to read 0 bytes");
    ASSERT_EQ(qiffNextChunk(r, kQiffAnyId), 1);
    EXPECT_EQ(qiffChunkSize(r), 8u);
    EXPECT_EQ(qiffReadChunk(r, buf), 8u);
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
    // A whole-chunk read needs the position at the chunk's first data byte, and the read before
    // has moved it to the end.
    EXPECT_EXIT(qiffReadChunk(r, buf), ExitedWithCode(3), "Not at start of chunk");
    EXPECT_EQ(qiffNextChunk(r, kQiffAnyId), 0);
    EXPECT_EQ(qiffDispatchChunk(r, nullptr), 1) << "nothing left to dispatch";
    // the level's exact end is reached but answered with -1
    EXPECT_EQ(qiffSeek(r, 0, 40), -1);
    // Although the answer was -1 the seek has been done: 8 + 40 = 48, the level's end. The
    // relative seek below starts there, 48 - 4 = 44.
    EXPECT_EQ(r->levels[0].position, 48);
    EXPECT_EQ(qiffSeek(r, 1, -4), 44);
    EXPECT_EQ(qiffSeek(r, 1, 4), -1);
    // 8 + 41 = 49 is one byte past the end, and 48 - 41 = 7 one byte before the data start, so
    // both checks are tried at their edge.
    EXPECT_EXIT(qiffSeek(r, 0, 41), ExitedWithCode(3), "Seeked passed the end");
    EXPECT_EXIT(qiffSeek(r, 1, -41), ExitedWithCode(3), "Seeked passed the start");
    EXPECT_EXIT(qiffSeek(r, 2, 0), ExitedWithCode(3), "Invalid seek mode");
    // The position stands at the level's end, yet DATA is found: a find searches the level from
    // its start, not from the position.
    qiffFindChunk(r, qiffId("DATA"));
    EXPECT_EQ(qiffDispatchChunk(r, nullptr), 0);
    EXPECT_TRUE(print.has("Unregistered header='DATA'"));
    // the handler gets the reader at the chunk's data, however much was read of it
    qiffSetupCallback(qiffId("DATA"), firstWord, 0);
    // Moves two bytes into the chunk. The handler must still see "abcd" and not "cdwx" or the
    // like, so dispatching has to go back to the data start.
    qiffRead(r, buf, 2);
    EXPECT_EQ(qiffDispatchChunk(r, nullptr), 1);
    EXPECT_EQ(gSeen, std::vector<std::string>{"DATA:abcd"});

    // an empty last chunk is still dispatched
    qiffSetupCallback(qiffId("NONE"), firstWord, 0);
    // NONE's header ends at 28, which is also the end of FORM. The position there equals the
    // level's end, and dispatching must not take that for having nothing left.
    QiffReader* last = open(IffWriter().begin("FORM").chunk("DATA", "wxyz").header("NONE", 0).end().data(), qiffId("FORM"));
    ASSERT_EQ(qiffFindChunk(last, qiffId("NONE")), 1);
    EXPECT_EQ(qiffDispatchChunk(last, nullptr), 1);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"DATA:abcd", "NONE:"}));

    // reading a whole chunk that holds nothing asks for 0 bytes
    QiffReader* empty = open(IffWriter().header("NONE", 0).data());
    ASSERT_EQ(qiffFindChunk(empty, qiffId("NONE")), 1);
    EXPECT_EXIT(qiffReadChunk(empty, buf), ExitedWithCode(3), "Trying to read 0 bytes");
}

// Host files answer no tell: the reader finds, reads, seeks and nests on its
// own count of where the file stands, from wherever it was opened.
TEST_F(QiffTest, HostChunkFilesReadAndSeekWithoutATell)
{
    // Offsets: HEAD has data from 16 to 24, NEST from 32 to 44, LEAF inside it from 40 to 44, DATA
    // from 52 to 60.
    const std::string body = IffWriter().begin("FORM").chunk("HEAD", iffWords({1, 2})).begin("NEST")
                                 .chunk("LEAF", iffWords({42})).end().chunk("DATA", "abcdefgh").end().data();
    TempDir  dir;
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    dir.write("plain.bin", body);
    // Here the chunks start 4 bytes into the file, and the expected positions are the same for
    // both files, as the reader counts from where it was opened.
    dir.write("after.bin", "skip" + body);
    for (const char* name : {"plain.bin", "after.bin"}) {
        SCOPED_TRACE(name);
        QfileHandle* f = qfileOpen(name, 1, nullptr);
        ASSERT_NE(f, nullptr);
        if (name[0] == 'a') {
            char skip[4];
            ASSERT_EQ(qfileRead(f, skip, 4, nullptr), 4u);
        }
        // Clears what opening the host file may have printed, so that the check at the end is
        // about the reader alone.
        print.clear();
        QiffReader* r = qiffOpen(f, qiffId("FORM"), 0);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(qiffFindChunk(r, qiffId("DATA")), 1);
        char buf[8];
        // DATA's data starts at 52, so 4 bytes on is 56, and the read must deliver the second half
        // of "abcdefgh".
        EXPECT_EQ(qiffSeek(r, 1, 4), 56);
        ASSERT_EQ(qiffRead(r, buf, 4), 4u);
        EXPECT_EQ(std::string(buf, 4), "efgh");
        // NEST lies before DATA and HEAD before NEST, so these finds have to move the host file
        // backwards.
        ASSERT_EQ(qiffFindChunk(r, qiffId("NEST")), 1);
        ASSERT_EQ(qiffBeginModel(r), 1);
        ASSERT_EQ(qiffFindChunk(r, qiffId("LEAF")), 1);
        EXPECT_EQ(qiffReadWordA(r), 42u);
        EXPECT_EQ(qiffEndModel(r), 1);
        ASSERT_EQ(qiffFindChunk(r, qiffId("HEAD")), 1);
        EXPECT_EQ(qiffReadWordA(r), 1u);
        EXPECT_EQ(qiffReadWordA(r), 2u);
        EXPECT_EQ(qiffNextChunk(r, kQiffAnyId), 1);
        // 12 is LEAF's 8-byte header and its one word.
        EXPECT_EQ(qiffChunkSize(r), 12u) << "the nested level, found again";
        EXPECT_EQ(qiffClose(r), 1);
        EXPECT_EQ(print.text(), "") << "no device error on the way";
        // Closing the reader does not close the file under it; the handle is still the caller's to
        // close.
        qfileClose(f, nullptr);
    }
}

TEST_F(QiffTest, NestingAndClosingRules)
{
    IffWriter w;
    // Nine nested chunks are more than the reader can enter, so the refusal below comes from the
    // depth limit and not from running out of data.
    for (int i = 0; i < 9; i++)
        w.begin("NEST");
    for (int i = 0; i < 9; i++)
        w.end();
    QiffReader* r = open(w.data());
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 7; i++) {
        ASSERT_EQ(qiffFindChunk(r, qiffId("NEST")), 1) << i;
        ASSERT_EQ(qiffBeginModel(r), 1) << i;
    }
    // The first level is 0, so seven entries reach level 7, the deepest there is.
    EXPECT_EQ(r->level, 7);
    ASSERT_EQ(qiffFindChunk(r, qiffId("NEST")), 1);
    EXPECT_EXIT(qiffBeginModel(r), ExitedWithCode(3), "Nested too deep");
    EXPECT_EXIT(qiffClose(r), ExitedWithCode(3), "QIFF: Chunks still open");
    for (int i = 0; i < 7; i++)
        qiffEndModel(r);
    EXPECT_EXIT(qiffEndModel(r), ExitedWithCode(3), "Too many closes");
    // Offset 4 lies inside the first header, away from the data start that entering a chunk needs.
    qiffSeek(r, 0, 4);
    EXPECT_EXIT(qiffBeginModel(r), ExitedWithCode(3), "Not at the start of the chunk");
    EXPECT_EQ(qiffClose(r), 1);
    EXPECT_EXIT(open(IffWriter().header("MODL", 0).data(), qiffId("FORM")), ExitedWithCode(3), "QIFF: Bad IFF file");
    // The ids are given through the debug print and not in the fatal text, so the child first
    // sends that print to stderr, where the death test matches. The parent's hook is not touched.
    EXPECT_EXIT((gQdebugPrint = printToStderr, open(IffWriter().header("MODL", 0).data(), qiffId("FORM"))),
                ExitedWithCode(3), "QIFF: Non-matching chunkID\\('MODL != FORM'\\)\n");
    open(IffWriter().header("MODL", 0).data(), qiffId("MODL"));
    // Nothing was captured in the whole test: the earlier messages were all printed in child
    // processes.
    EXPECT_TRUE(print.text().empty());
}

TEST_F(QiffTest, MalformedChunksEndTheProgram)
{
    struct Case {
        std::string bytes;
        uint32_t    id;
        const char* fatal;
    };
    // HUGE has its data at 16, and 16 + 0xFFFFFFF8 wraps to 8, which lies inside FORM. BIG ends at
    // 24 + 12 = 36, while SUB ends at 24. After ODD only 4 bytes are left, too few for an 8-byte
    // header. Hex ids are little-endian words: bytes 41 00 0a 42 give 0x420a0041. The literal
    // "\x7f" "BIG" is split because B would otherwise count as a further hex digit.
    const Case kCases[] = {
        {IffWriter().chunk("ABCD", "123456").header("NEXT", 0).data(), kQiffAnyId, "Data length not word size for header:'ABCD'"},
        // a length that would wrap a 32-bit end around to the parent's inside
        {IffWriter().begin("FORM").header("HUGE", 0xFFFFFFF8u).header("NEXT", 0).end().data(), qiffId("FORM"),
         "QIFF: Chunk 'HUGE' overruns its parent"},
        {IffWriter().begin("FORM").begin("SUB ").header("BIG ", 12).end().u32(0).u32(0).end().data(), qiffId("FORM"),
         "QIFF: Chunk 'BIG ' overruns its parent"},
        {IffWriter().begin("FORM").chunk("ODD ", "1234").u32(7).end().data(), qiffId("FORM"), "QIFF: Chunk header overruns its parent"},
        {IffWriter().header("FORM", 100).data(), qiffId("FORM"), "QIFF: Chunk 'FORM' overruns its parent"},
        // an id that does not print is given in hex: a zero byte would cut the line, a control byte garble it
        {IffWriter().chunk("A\0\nB", "123456").header("NEXT", 0).data(), kQiffAnyId,
         "Data length not word size for header:0x420a0041, file"},
        {IffWriter().begin("FORM").header("\x7f" "BIG", 12).end().data(), qiffId("FORM"),
         "QIFF: Chunk 0x4749427f overruns its parent, file"},
    };
    for (const Case& c : kCases) {
        EXPECT_EXIT(
            {
                QiffReader* r = open(c.bytes, c.id);
                qiffFindChunk(r, qiffId("NONE"));
                if (qiffFindChunk(r, qiffId("SUB ")) && qiffBeginModel(r))
                    qiffFindChunk(r, qiffId("NONE"));
                std::exit(0);
            },
            ExitedWithCode(3), c.fatal);
    }
}

// The body of a DEFI chunk: a name word, then for each channel a record of nine words, eight
// fillers and the channel itself. Two channels make 4 + 2 * 36 = 76 bytes. The fillers may wrap in
// 32 bits, which does no harm.
std::string definitions(uint32_t name, const std::vector<uint32_t>& channels)
{
    std::vector<uint32_t> w = {name};
    for (uint32_t c : channels) {
        for (uint32_t i = 0; i < 8; i++)
            w.push_back(c * 100 + i);
        w.push_back(c);
    }
    return iffWords(w);
}

TEST_F(QiffTest, AnimationsCollectTheirChunks)
{
    qanimInitialize();
    // Tried in a child, as a second call ends the process.
    EXPECT_EXIT(qanimInitialize(), ExitedWithCode(3), "Already initialized");
    const std::string bytes = IffWriter()
                                  .begin("FORM")
                                  .begin("ANIM")
                                  .chunk("DEFI", definitions(0x4D494E41, {7, 0x04030209}))
                                  .chunk("AROT", iffWords({1, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24}))
                                  .chunk("ATRA", iffWords({0, 30, 31, 32, 33, 40, 41, 42, 43}))
                                  .end()
                                  .end()
                                  .data();
    QiffReader* r = open(bytes, qiffId("FORM"));
    ASSERT_EQ(qiffFindChunk(r, qiffId("ANIM")), 1);
    QanimRecord* a = qiffReadAnim(r);
    ASSERT_NE(a, nullptr);
    // The reader enters ANIM and leaves it again, so the caller gets back the level it had.
    EXPECT_EQ(r->level, 0);
    EXPECT_EQ(qiffAnimName(a), 0x4D494E41u);
    ASSERT_NE(a->definitions, nullptr);
    EXPECT_EQ(a->definitions->count, 2u) << "a DEFI of 76 bytes holds two records";
    ASSERT_NE(a->rotations, nullptr);
    // AROT is a definition index and then keys of five words, so eleven words are two keys. Index
    // 1 picks the second definition, whose channel the record takes over.
    EXPECT_EQ(a->rotations->count, 2u);
    EXPECT_EQ(a->rotations->channel, 0x04030209u) << "a little-endian word";
    EXPECT_EQ(static_cast<uint32_t*>(a->rotations->data)[5], 20u);
    ASSERT_NE(a->translations, nullptr);
    EXPECT_EQ(a->translations->count, 2u);
    EXPECT_EQ(a->translations->channel, 7u);
    // The file has four words a key, but memory keeps the slot of five that rotations use, so the
    // second key starts at word 5 and not 4.
    const uint32_t* t = static_cast<uint32_t*>(a->translations->data);
    EXPECT_EQ(t[0], 30u);
    EXPECT_EQ(t[3], 33u);
    EXPECT_EQ(t[5], 40u) << "keys of four words in slots of five";
    EXPECT_EQ(t[8], 43u);
    qiffFreeAnim(a);

    // chunks of their first word alone: no definitions, no keys
    const std::string bare = IffWriter()
                                 .begin("FORM")
                                 .begin("ANIM")
                                 .chunk("DEFI", iffWords({0x454E4F4E}))
                                 .chunk("DEFI", definitions(0x454E4F4E, {5}))
                                 .chunk("AROT", iffWords({0}))
                                 .chunk("ATRA", iffWords({0}))
                                 .end()
                                 .end()
                                 .data();
    QiffReader* rb = open(bare, qiffId("FORM"));
    ASSERT_EQ(qiffFindChunk(rb, qiffId("ANIM")), 1);
    QanimRecord* b = qiffReadAnim(rb);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(qiffAnimName(b), 0x454E4F4Eu);
    ASSERT_TRUE(b->definitions && b->definitions->next);
    // The chunk read last stands first in the list, so the empty DEFI, the first in the file, is
    // the second entry.
    EXPECT_EQ(b->definitions->next->count, 0u);
    ASSERT_TRUE(b->rotations && b->translations);
    EXPECT_EQ(b->rotations->count, 0u);
    // Index 0 would be out of range for the empty definitions. Channel 5 shows that an index
    // refers to the DEFI read last.
    EXPECT_EQ(b->rotations->channel, 5u);
    EXPECT_EQ(b->translations->count, 0u);
    EXPECT_EQ(b->translations->channel, 5u);
    qiffFreeAnim(b);

    struct Bad {
        std::string body;
        const char* chunk;
        const char* fatal;
    };
    // With two definitions the indexes 0 and 1 are valid, so 2 is the first bad one. 0xFFFFFFFF
    // would be -1 as a signed number and slip through a check of the upper bound alone.
    const Bad kBad[] = {
        {definitions(1, {1, 2}), "DEFI", "DEFI size mismatch"},
        {iffWords({2, 1, 2, 3, 4, 5}), "AROT", "AROT definition index out of range"},
        {iffWords({0xFFFFFFFFu, 1, 2, 3, 4}), "ATRA", "ATRA definition index out of range"},
    };
    for (const Bad& b : kBad) {
        IffWriter w;
        w.begin("ANIM");
        // Index cases need good definitions first, so that the range check is what stops them.
        if (std::string(b.chunk) != "DEFI")
            w.chunk("DEFI", definitions(1, {1, 2}));
        w.chunk(b.chunk, b.body);
        std::string bytes2 = w.end().data();
        // ANIM's header takes bytes 0 to 7 and DEFI's id 8 to 11, so byte 12 is the low byte of
        // DEFI's length.
        if (std::string(b.chunk) == "DEFI")  // a length of 75, not a multiple of 36 past the name
            bytes2[12] = 75;
        EXPECT_EXIT(
            {
                QiffReader* rr = open(bytes2);
                qiffFindChunk(rr, qiffId("ANIM"));
                qiffReadAnim(rr);
                std::exit(0);
            },
            ExitedWithCode(3), b.fatal);
    }
}

// Word k of point p: every byte set, so that each byte of a word is seen in its place.
uint32_t pointWord(uint32_t p, uint32_t k) { return 0xF1E2D3C4u - p * 0x10101010u + k; }

// Builds a QFNT body: version, glyph count, then one glyph with its point and stroke counts,
// points of four words, and strokes as a count and point indexes. The glyphs argument is only
// written as the count; at most two are really there, so larger numbers make a body that is cut
// short.
std::string font(uint16_t version, const std::vector<std::vector<uint16_t>>& strokes, uint16_t points, uint16_t glyphs = 2)
{
    IffWriter w;
    w.u16(version).u16(glyphs);
    w.u16(points).u16(uint16_t(strokes.size()));
    for (uint16_t p = 0; p < points; p++)
        w.u32(pointWord(p, 0)).u32(pointWord(p, 1)).u32(pointWord(p, 2)).u32(pointWord(p, 3));
    for (const auto& s : strokes) {
        w.u16(uint16_t(s.size()));
        for (uint16_t i : s)
            w.u16(i);
    }
    // A glyph with no points is its point count alone, with no stroke count after it.
    if (glyphs > 1)
        w.u16(0);  // an empty glyph
    // Chunk lengths must be a multiple of 4, so the body is padded.
    return w.pad4().data();
}

TEST_F(QiffTest, FontsParseGlyphsPointsAndStrokes)
{
    // The test registers no callback of its own: after this call QFNT must have one, or the walk
    // would end the program.
    qfontInitialize();
    QiffReader* r = open(IffWriter().chunk("QFNT", font(0x0101, {{0, 1, 2}, {2, 0}}, 3)).data());
    EXPECT_EQ(qiffProcessChunks(r, nullptr), 1);
    ASSERT_EQ(gFont.fonts.count, 1u);
    // The list links nodes that sit inside the records, so the record's address is the node's less
    // its offset.
    const QfontRecord* f = reinterpret_cast<const QfontRecord*>(reinterpret_cast<const uint8_t*>(gFont.fonts.first) -
                                                                offsetof(QfontRecord, node));
    EXPECT_EQ(f->one, 1u);
    ASSERT_EQ(f->glyphCount, 2);
    const QfontGlyph& g = f->glyphs[0];
    ASSERT_EQ(g.pointCount, 3);
    ASSERT_EQ(g.strokeCount, 2);
    EXPECT_EQ(g.points[1].words[0], pointWord(1, 0));
    EXPECT_EQ(g.points[1].words[1], pointWord(1, 1));
    // The four file words go to slots 0, 1, 4 and 5 of a point, and slot 2 is set to zero.
    EXPECT_EQ(g.points[1].words[2], 0u);
    EXPECT_EQ(g.points[1].words[4], pointWord(1, 2));
    EXPECT_EQ(g.points[1].words[5], pointWord(1, 3));
    ASSERT_EQ(g.strokes[1].count, 2u);
    // Strokes hold pointers into the glyph's own points, made from the file's indexes 2 and 0.
    EXPECT_EQ(g.strokes[1].points[0], &g.points[2]);
    EXPECT_EQ(g.strokes[1].points[1], &g.points[0]);
    EXPECT_EQ(f->glyphs[1].pointCount, 0);
    // Shutting down lets the loop below initialise again and find a count of exactly 1 each time.
    qfontShutdown();

    // bodies that end exactly where their last count says: read whole
    const std::string kExact[] = {
        IffWriter().u16(0x0101).u16(2).u16(0).u16(0).data(),  // two empty glyphs
        IffWriter().u16(0x0101).u16(1).u16(1).u16(0).u32(1).u32(2).u32(3).u32(4).data(),  // ends on a point
        IffWriter().u16(0x0101).u16(1).u16(1).u16(2).u32(1).u32(2).u32(3).u32(4).u16(0).u16(0).data(),  // on stroke counts
        IffWriter().u16(0x0101).u16(1).u16(1).u16(1).u32(1).u32(2).u32(3).u32(4).u16(1).u16(0).data(),  // on an index
    };
    for (const std::string& body : kExact) {
        ASSERT_EQ(body.size() % 4, 0u);
        qfontInitialize();
        EXPECT_EQ(qiffProcessChunks(open(IffWriter().chunk("QFNT", body).data()), nullptr), 1) << body.size();
        EXPECT_EQ(gFont.fonts.count, 1u);
        qfontShutdown();
    }

    struct Bad {
        std::string body;
        const char* fatal;
    };
    // 256 and 258 are the neighbours of the good version 0x0101 = 257. Index 3 is one past three
    // points. Four glyphs are claimed in 32 bytes: the first ends at 28, and the rest has room for
    // two counts, not three. Cutting at 16 splits the point that runs from 8 to 24.
    const Bad kBad[] = {
        {font(256, {{0}}, 1), "Bad font version"},
        {font(258, {{0}}, 1), "Bad font version"},
        {font(0x0101, {{0}}, 1, 0), "Bad font glyph Number"},
        {font(0x0101, {{0, 3}}, 3), "Bad font point index"},
        {font(0x0101, {{0}}, 1, 4), "Font data is cut short"},
        {font(0x0101, {{0}}, 1).substr(0, 16), "Font data is cut short"},
    };
    for (const Bad& b : kBad)
        EXPECT_EXIT(
            {
                qfontInitialize();
                qiffProcessChunks(open(IffWriter().chunk("QFNT", b.body).data()), nullptr);
                std::exit(0);
            },
            ExitedWithCode(3), b.fatal);

    // 65535 glyphs in a body of a few bytes: refused before 1.5 MB of glyphs is
    // allocated for them (a block that large ends the run with 4)
    EXPECT_EXIT(
        {
            gTwMalloc = [](size_t n) { return n > (1u << 16) ? (std::exit(4), nullptr) : std::malloc(n); };
            qfontInitialize();
            qiffProcessChunks(open(IffWriter().chunk("QFNT", font(0x0101, {{0}}, 1, 0xFFFF)).data()), nullptr);
            std::exit(0);
        },
        ExitedWithCode(3), "Font data is cut short");
}
}  // namespace
