/*
 * Drives the engine's file layer through its public calls and checks returned values, positions
 * and printed messages together. Names starting with rd00 reach blocks of memory, and other names
 * fall to tw00, the host files. Most tests take a started file system from the fixture, open a
 * handle, move data through it and close it; two plain tests do their own start, because what
 * comes before or during it matters to them. Fatal errors are checked with EXPECT_EXIT, which runs
 * the call in a child process, so the test's own handles and positions stay as they were.
 */
#include "Qge/QgeMods/qfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/QgeMods/qramdisk.h"
#include "Qge/QgeMods/qtwfile.h"
#include "Qge/QgeMods/qtwramdisk.h"
#include "support/debugprint.h"
#include "support/tempdir.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twos.h"

namespace {
using ::testing::ExitedWithCode;

// A new fixture object is built for each test, and its print member exists before SetUp runs, so
// messages printed during the start are captured too. A test that looks for a message an earlier
// step may also have printed has to call print.clear() first.
class QfileTest : public ::testing::Test {
protected:
    void SetUp() override { startEngineFiles(); }
    const QfileDevice* ramDisk() { return qfileGetDevices()->devices[1]; }
    // Asks the RAM disk, by control code 2, for the name under which a block can be opened. This
    // call is also what hands the block over: the same name spelled by hand is refused without it.
    // Names and values are parallel arrays, so the address travels as an integer at the index of
    // "ADDRESS". A null answer becomes an empty string, since a std::string must not be built from
    // null.
    std::string ramName(const void* block, uint32_t size)
    {
        static const char* const kNames[] = {"ADDRESS", "SIZE"};
        const uintptr_t values[]          = {reinterpret_cast<uintptr_t>(block), size};
        const char*     name              = qfileDeviceControl(ramDisk(), 2, kNames, values);
        return name ? name : "";
    }
    DebugPrintCapture print;
};

// A close the disk refuses (a flush that finds it full) still releases the
// handle: the file is gone either way.
TEST(QfileAlone, AFailedCloseReleasesItsHandle)
{
    TwEngineInit(nullptr, 0);
    // The replacement still closes the real stream, so nothing leaks, and then returns EOF as
    // fclose does when its last flush fails. It is in place before the files start and before
    // anything is opened.
    TwOSGetFileInterface()->twfclose = [](FILE* f) {
        fclose(f);
        return EOF;
    };
    startEngineFiles();
    TempDir  dir;
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    DebugPrintCapture print;
    // The count is compared with its value before the open, so the check doesn't depend on how
    // many handles are already in use.
    const uint32_t    before = qfileHandlesInUse();
    QfileHandle*      f      = qfileOpen("written.bin", 2, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qfileHandlesInUse(), before + 1);
    // The result is 0 for the failed close, yet the count below must drop again: a caller can't
    // close the handle a second time to get it back.
    EXPECT_EQ(qfileClose(f, nullptr), 0);
    EXPECT_TRUE(print.has("Error when trying to close file through device.")) << print.text();
    EXPECT_EQ(qfileHandlesInUse(), before);
}

TEST_F(QfileTest, DevicesAreHostFilesThenTheRamDisk)
{
    const QfileDeviceTable* t = qfileGetDevices();
    ASSERT_EQ(t->count, 2u);
    EXPECT_STREQ(qfileDeviceName(t->devices[0]), "tw00");
    EXPECT_STREQ(qfileDeviceName(t->devices[1]), "rd00");
    EXPECT_EQ(qfileDefaultDevice(), t->devices[0]);
    EXPECT_EQ(qfileFindDevice("rd00:anything"), t->devices[1]);
    EXPECT_EQ(qfileFindDevice("Assets\\a.QAL"), t->devices[0]);
    // The device is chosen by the first four characters, with or without a colon after them. "rd0"
    // is one short and "zz99" names no device, so both fall back to the default, tw00.
    EXPECT_EQ(qfileFindDevice("rd0"), t->devices[0]);
    EXPECT_EQ(qfileFindDevice("rd00"), t->devices[1]) << "the first four characters alone";
    EXPECT_EQ(qfileFindDevice("rd00x"), t->devices[1]);
    EXPECT_EQ(qfileFindDevice("zz99:x"), t->devices[0]);
    // a second start of either device is refused, and the pair starts as a whole or not at all
    QfileDeviceTable again{};
    EXPECT_EQ(qtwFileSystemsInitialize(&again), 0);
    EXPECT_EQ(again.count, 0u);
    EXPECT_TRUE(print.has("File system has already been intialized."));

    // the host files start, the RAM disk refuses: the host files are stopped again
    ASSERT_EQ(qtwFileSystemShutdown(), 1);
    EXPECT_EQ(qtwFileSystemsInitialize(&again), 0);
    EXPECT_EQ(again.count, 0u);
    // A start is refused while the device is running, so a result of 1 here proves that the failed
    // pair start had stopped the host files again.
    EXPECT_EQ(qtwFileSystemInitialize(), 1) << "not left started";
}

TEST_F(QfileTest, StatusQueriesAnswerOrRefuseAndReportToTheirCompletion)
{
    // Static, because the completion is a plain function pointer: a lambda converts to one only if
    // it captures nothing, and a static can be used without capture.
    static std::vector<QfileCompletionResult> seen;
    const QfileCompletion done = {[](const QfileCompletionResult* r) { seen.push_back(*r); }, 77};
    const QfileDevice*    tw   = qfileGetDevices()->devices[0];
    uint32_t              out  = 0;
    EXPECT_EQ(tw->status[0](nullptr, &out, &done), 1);
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(tw->status[1](nullptr, &out, nullptr), 0);
    EXPECT_TRUE(print.has("qfileRegisterErrorMessage(): Function not permitted on this device\n"));
    EXPECT_EQ(ramDisk()->status[1](nullptr, nullptr, &done), 0);
    EXPECT_TRUE(print.has("Function not supported on this device"));
    // Three queries ran but only two were given a completion. A refused query reports as well,
    // with success 0, so a caller that waits for its completion isn't left hanging.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].user, 77u);
    EXPECT_EQ(seen[0].success, 1u);
    EXPECT_EQ(seen[1].success, 0u);
    // With neither an output nor a completion the answer would have nowhere to go, which is
    // treated as a fatal misuse and not as a refusal.
    EXPECT_EXIT(tw->status[0](nullptr, nullptr, nullptr), ExitedWithCode(3),
                "Must specify at least either a return value or a call back");
}

TEST_F(QfileTest, RamDiskServesTheBlockItNamed)
{
    std::vector<uint8_t> block(100);
    // Multiplying by 7 modulo 256 gives 100 different bytes, so a read from a shifted position
    // can't compare equal.
    for (size_t i = 0; i < block.size(); i++)
        block[i] = uint8_t(i * 7);
    const std::string name = ramName(block.data(), 100);
    char              want[64];
    // The widths pad with spaces on the left: size 100 becomes "0x64" after six spaces. The whole
    // name is 5 + 18 + 1 + 10 = 34 characters.
    snprintf(want, sizeof want, "rd00:%#18llx:%#10x", static_cast<unsigned long long>(uintptr_t(block.data())), 100u);
    EXPECT_EQ(name, want);
    QfileHandle* f = qfileOpen(name.c_str(), 1, nullptr);
    ASSERT_NE(f, nullptr);
    uint32_t size = 0, at = 9;
    EXPECT_EQ(qfileGetSize(f, &size, nullptr), 1);
    EXPECT_EQ(size, 100u);
    std::vector<uint8_t> got(150);
    // A read is cut to what is left: 150 asked, 100 given, and the next read at the end gives 0.
    EXPECT_EQ(qfileRead(f, got.data(), 150, nullptr), 100u);
    EXPECT_EQ(0, std::memcmp(got.data(), block.data(), 100));
    EXPECT_EQ(qfileRead(f, got.data(), 150, nullptr), 0u);
    EXPECT_EQ(qfileOp34(f, &at, nullptr), 1);
    EXPECT_EQ(at, 100u);

    struct Seek {
        int32_t  offset;
        uint32_t mode;
        int      ok;
        uint32_t position;  // after the seek
    };
    // The rows run in order on one handle, each starting where the last one left it. Positions 0
    // to 100 are valid, the end included. Mode 0 counts from the start, mode 1 from the current
    // position, and mode 2 backwards from the end, so 30 gives 100 - 30 = 70. From 15, a step of
    // 86 would reach 101 and one of -16 would reach -1; both are refused and the position stays
    // 15.
    const Seek kSeeks[] = {
        {100, 0, 1, 100}, {101, 0, 0, 100}, {10, 0, 1, 10},  {5, 1, 1, 15},   {86, 1, 0, 15},
        {-16, 1, 0, 15},  {30, 2, 1, 70},   {100, 2, 1, 0}, {101, 2, 0, 0},  {-1, 2, 0, 0},
        {-1, 0, 0, 0},
    };
    for (const Seek& s : kSeeks) {
        print.clear();
        EXPECT_EQ(qfileOp30(f, s.offset, s.mode, nullptr), s.ok) << s.offset << " mode " << s.mode;
        qfileOp34(f, &at, nullptr);
        EXPECT_EQ(at, s.position) << s.offset << " mode " << s.mode;
        if (!s.ok) {
            EXPECT_TRUE(print.has("Seek ")) << s.offset;
        }
    }
    qfileOp30(f, 101, 0, nullptr);
    EXPECT_TRUE(print.has("qfileRegisterErrorMessage(): Seek past end of file\n"));
    EXPECT_EXIT(qfileOp30(f, 0, 3, nullptr), ExitedWithCode(3), "Invalid seek mode");
    EXPECT_EQ(qfileClose(f, nullptr), 1);
}

TEST_F(QfileTest, RamDiskOpensOnlyBlocksTheEngineHandedOver)
{
    std::vector<uint8_t> secret(64, 0x5A);
    char                 forged[64];
    // Spelled exactly as the device would spell it, so the refusal comes from the block never
    // having been handed over and not from the form of the name.
    snprintf(forged, sizeof forged, "rd00:%#18llx:%#10x", static_cast<unsigned long long>(uintptr_t(secret.data())),
             64u);
    EXPECT_EQ(qfileOpen(forged, 1, nullptr), nullptr) << "a name written by hand, as a data file could hold";
    EXPECT_EQ(qfileOpen("rd00:0x1000:0x10", 1, nullptr), nullptr);
    EXPECT_EQ(qfileOpen("rd00:12345", 1, nullptr), nullptr);
    EXPECT_TRUE(print.has("Invalid file name"));

    const std::string name = ramName(secret.data(), 64);
    QfileHandle*      f    = qfileOpen(name.c_str(), 1, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qfileOpen(name.c_str(), 1, nullptr), nullptr) << "one open per name";
    qfileClose(f, nullptr);
    EXPECT_EQ(qfileOpen(name.c_str(), 1, nullptr), nullptr) << "the name goes with its file";

    // a larger span than the block named, or a block past it
    ramName(secret.data(), 32);
    // Only 32 bytes were handed over, so a span of 33 from the same address ends one byte too far.
    snprintf(forged, sizeof forged, "rd00:%#18llx:%#10x", static_cast<unsigned long long>(uintptr_t(secret.data())),
             33u);
    EXPECT_EQ(qfileOpen(forged, 1, nullptr), nullptr);
    // Starts 16 bytes in and runs for 16, so it ends exactly at the end of the 32-byte block,
    // which is still inside.
    snprintf(forged, sizeof forged, "rd00:%#18llx:%#10x",
             static_cast<unsigned long long>(uintptr_t(secret.data()) + 16), 16u);
    QfileHandle* part = qfileOpen(forged, 1, nullptr);
    EXPECT_NE(part, nullptr) << "a part of a named block is inside it";
    // The size 0x1A has a letter among its digits, so the capital form also tests that hex letters
    // are read in either case.
    std::vector<uint8_t> plain(0x1A);
    ramName(plain.data(), 0x1A);
    snprintf(forged, sizeof forged, "rd00:%#llX:%#X", static_cast<unsigned long long>(uintptr_t(plain.data())), 0x1Au);
    QfileHandle* upper = qfileOpen(forged, 1, nullptr);
    ASSERT_NE(upper, nullptr) << "fields without padding right after the prefix, in capitals";
    uint32_t upperSize = 0;
    qfileGetSize(upper, &upperSize, nullptr);
    EXPECT_EQ(upperSize, 0x1Au);
    // The number of entries is right but ADDRESS is not among them, so the device has to look for
    // both names and not just count two.
    static const char* const kTwice[] = {"SIZE", "SIZE"};
    const uintptr_t          sizes[]  = {16, 16};
    EXPECT_EQ(qfileDeviceControl(qfileGetDevices()->devices[1], 2, kTwice, sizes), nullptr) << "no ADDRESS";

    std::vector<uint8_t> gone(16);
    const std::string    freed = ramName(gone.data(), 16);
    // The vector is still alive here, so the refusal comes from the revoke alone. Whoever frees a
    // named block has to revoke it, or its name would lead to memory that is gone.
    qramdiskRevoke(gone.data());
    EXPECT_EQ(qfileOpen(freed.c_str(), 1, nullptr), nullptr) << "a freed block's name";

    QfileHandle* r = qfileOpenRamDisk(secret.data(), 64);
    ASSERT_NE(r, nullptr);
    uint8_t b = 0;
    EXPECT_EQ(qfileRead(r, &b, 1, nullptr), 1u);
    EXPECT_EQ(b, 0x5A);
}

TEST_F(QfileTest, RamDiskAccessFollowsTheOpenMode)
{
    std::vector<uint8_t> block(8, 1);
    // Mode 1 reads, 2 writes and 3 does both. Each open below asks for a new name, because a name
    // is good for one open only.
    QfileHandle*         w = qfileOpen(ramName(block.data(), 8).c_str(), 2, nullptr);
    ASSERT_NE(w, nullptr);
    uint8_t buf[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(qfileRead(w, buf, 4, nullptr), 0u);
    EXPECT_TRUE(print.has("File access violation"));
    // Ten bytes into a block of eight are cut to 8, so the last byte stored is buf[7], which is 2.
    EXPECT_EQ(qfileWrite(w, buf, 10, nullptr), 8u);
    EXPECT_EQ(block[7], 2);
    qfileClose(w, nullptr);
    QfileHandle* r = qfileOpen(ramName(block.data(), 8).c_str(), 1, nullptr);
    // The refused read above printed the same message, so it has to be cleared before the refused
    // write is checked.
    print.clear();
    EXPECT_EQ(qfileWrite(r, buf, 1, nullptr), 0u);
    EXPECT_TRUE(print.has("File access violation"));
    EXPECT_EQ(qfileRead(r, buf, 0, nullptr), 0u);
    QfileHandle* rw = qfileOpen(ramName(block.data(), 8).c_str(), 3, nullptr);
    EXPECT_EQ(qfileRead(rw, buf, 2, nullptr), 2u);
    EXPECT_EQ(qfileWrite(rw, buf, 2, nullptr), 2u);
    EXPECT_EXIT(qfileOpen(ramName(block.data(), 8).c_str(), 4, nullptr), ExitedWithCode(3), "Invalid parameters");
}

TEST_F(QfileTest, HostFilesGoThroughThePathHookAndAnswerSizeAndPosition)
{
    TempDir dir;
    dir.write("Assets/Levels/Park.txt", "0123456789");
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Case and separators differ from the file just written, so on a case-sensitive host the open
    // succeeds only if the path is resolved on its way to the disk.
    QfileHandle* f = qfileOpen("assets\\LEVELS\\park.TXT", 1, nullptr);
    ASSERT_NE(f, nullptr);
    // The 7 is a marker: the refused position query below must leave the caller's variable
    // untouched.
    uint32_t size = 0, at = 7;
    char     buf[16] = {};
    EXPECT_EQ(qfileRead(f, buf, 4, nullptr), 4u);
    EXPECT_EQ(qfileGetSize(f, &size, nullptr), 1);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(qfileRead(f, buf, 1, nullptr), 1u);
    EXPECT_EQ(buf[0], '4') << "the size query puts the position back";
    print.clear();
    EXPECT_EQ(qfileOp34(f, &at, nullptr), 0) << "host files answer no tell";
    EXPECT_EQ(at, 7u);
    EXPECT_EQ(print.text(), "qfileRegisterErrorMessage(): Function not implemented for this device\n");
    // The offset is added to the end here, giving 10 + 3 = 13, where the RAM disk would subtract
    // it. The seek itself succeeds and only the read after it finds nothing.
    EXPECT_EQ(qfileOp30(f, 3, 2, nullptr), 1);
    EXPECT_EQ(qfileRead(f, buf, 16, nullptr), 0u) << "tw00 seeks from the end like the C runtime";
    EXPECT_TRUE(print.has("twfread() failed."));
    EXPECT_EQ(qfileOp30(f, 8, 0, nullptr), 1);
    EXPECT_EQ(qfileRead(f, buf, 16, nullptr), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(qfileClose(f, nullptr), 1);
    EXPECT_EXIT(qfileOp30(f, 0, 3, nullptr), ExitedWithCode(3), "");

    uint32_t n    = 0;
    void*    load = qfileLoad("Assets\\Levels\\Park.txt", &n);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::string(static_cast<char*>(load), 10), "0123456789");
    // Buffers from both load calls belong to the caller and go back through qfileFreeBuffer.
    qfileFreeBuffer(load);
    void* part = qfileLoadBytes("Assets\\Levels\\Park.txt", 3);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(part), 3), "012");
    qfileFreeBuffer(part);
    // Asking for 11 bytes of a 10-byte file fails as a whole; no shorter buffer is returned.
    EXPECT_EQ(qfileLoadBytes("Assets\\Levels\\Park.txt", 11), nullptr);
    print.clear();
    EXPECT_EQ(qfileLoad("Assets\\missing.txt", &n), nullptr);
    EXPECT_TRUE(print.has("twfopen() failed."));
    EXPECT_TRUE(print.has("Error opening file."));

    QfileHandle* w = qfileOpen("out.bin", 2, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qfileWrite(w, "abc", 3, nullptr), 3u);
    qfileClose(w, nullptr);
    // Compared only after the close, since stdio may hold written bytes back until then.
    EXPECT_EQ(readFile(dir.file("out.bin")), "abc");
    // mode 2 writes anew, mode 3 reads and writes in place
    w = qfileOpen("out.bin", 2, nullptr);
    // Shorter than the "abc" already there, so a file that wasn't emptied on opening would show up
    // as "xyc".
    EXPECT_EQ(qfileWrite(w, "xy", 2, nullptr), 2u);
    qfileClose(w, nullptr);
    EXPECT_EQ(readFile(dir.file("out.bin")), "xy");
    w = qfileOpen("out.bin", 3, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qfileRead(w, buf, 1, nullptr), 1u);
    EXPECT_EQ(buf[0], 'x');
    // Needed even though the position is already 1: C requires a positioning call between a read
    // and a write on the same update stream. The write then replaces the 'y'.
    EXPECT_EQ(qfileOp30(w, 1, 0, nullptr), 1);
    EXPECT_EQ(qfileWrite(w, "z", 1, nullptr), 1u);
    EXPECT_EXIT(qfileOp30(w, 0, 3, nullptr), ExitedWithCode(3), "Invalid seek mode");
    qfileClose(w, nullptr);
    EXPECT_EQ(readFile(dir.file("out.bin")), "xz");
    EXPECT_EXIT(qfileOpen(std::string(128, 'a').c_str(), 1, nullptr), ExitedWithCode(3),
                "An invalid file name was given");
}

TEST_F(QfileTest, GetsStopsAtTheLimitAtANewlineOrAtTheEnd)
{
    struct Case {
        const char* text;
        uint32_t    n;
        const char* want;  // null: no line
    };
    // The limit counts the terminating zero, so 4 yields three characters, and 1 leaves no room
    // for text and yields null. A newline is kept in the line, and a last line without one is
    // still returned.
    const Case kCases[] = {
        {"abcdef", 4, "abc"}, {"a\nb", 10, "a\n"}, {"xy", 10, "xy"}, {"", 10, nullptr}, {"abc", 0, nullptr},
        {"abc", 1, nullptr},
    };
    for (const Case& c : kCases) {
        std::string  text = c.text;
        // The empty text is opened as one byte, its terminator, and the seek below moves past it
        // so that the call starts at the end. The handle works on the string's own memory, so text
        // has to live until the close.
        QfileHandle* f    = qfileOpenRamDisk(text.data(), uint32_t(text.size() ? text.size() : 1));
        ASSERT_NE(f, nullptr);
        if (text.empty())
            qfileOp30(f, 0, 2, nullptr);
        char  buf[16] = {'!'};
        char* got     = qfileGets(f, buf, c.n);
        if (c.want) {
            EXPECT_STREQ(got, c.want) << c.text;
        } else {
            EXPECT_EQ(got, nullptr) << c.text << " " << c.n;
        }
        qfileClose(f, nullptr);
    }
}

TEST_F(QfileTest, PathHelpers)
{
    char out[kQfilePathMax];
    EXPECT_STREQ(qfileGetExtension("Models\\bike.QMD", out), "QMD");
    // An extension has at most three characters; a longer one gives null and is not cut.
    EXPECT_EQ(qfileGetExtension("x.ABCD", out), nullptr);
    EXPECT_STREQ(qfileGetExtension("QAL", out), "QAL") << "no dot: the whole path under the same rule";
    EXPECT_EQ(qfileGetExtension("bike", out), nullptr);
    EXPECT_EQ(qfileGetExtension(nullptr, out), nullptr);
    // These two lines fix the limit on the whole path: 125 + 3 = 128 characters are refused and
    // 127 are accepted.
    EXPECT_EQ(qfileGetExtension((std::string(125, 'a') + ".QM").c_str(), out), nullptr);
    EXPECT_STREQ(qfileGetExtension((std::string(124, 'a') + ".QM").c_str(), out), "QM");
    // The directory keeps its last separator, which lets qfileBuildFileName join the two parts
    // without adding one.
    EXPECT_STREQ(qfileGetDirectory("Assets\\Levels\\a.QAL", out), "Assets\\Levels\\");
    EXPECT_STREQ(qfileGetDirectory("a.QAL", out), "");
    EXPECT_EQ(qfileGetDirectory(std::string(128, 'a').c_str(), out), nullptr);
    EXPECT_STREQ(qfileBuildFileName("Assets\\", "a.QAL"), "Assets\\a.QAL");
    EXPECT_STREQ(qfileBuildFileName(std::string(100, 'd').c_str(), std::string(27, 'n').c_str()),
                 (std::string(100, 'd') + std::string(27, 'n')).c_str());
    EXPECT_EXIT(qfileBuildFileName(std::string(100, 'd').c_str(), std::string(28, 'n').c_str()), ExitedWithCode(3),
                "Memory corruption when building path name");
}

TEST_F(QfileTest, GraphicsLibraryFilesReadQueuedBuffers)
{
    const std::string a = "first image bytes", b = "second";
    TwFileFunctions*  t     = TwOSGetFileInterface();
    // A copy of the whole table, taken before the hooks are replaced, to check at the end that
    // clearing puts the old functions back.
    const auto        saved = *t;
    RegisterCallBacksForFileSystem();
    ImageBufferSizeType(a.data(), uint32_t(a.size()), "BMP");
    ImageBufferSizeType(b.data(), uint32_t(b.size()), nullptr);
    // The answer depends on the type of the buffer next in line, compared without regard to case,
    // and not on the rest of the name. The second buffer was queued with a null type, so later any
    // name exists.
    EXPECT_EQ(t->twfexist("x\\tex.bmp"), 1);
    EXPECT_EQ(t->twfexist("x\\tex.png"), 0);
    FILE* f = t->twfopen("anything", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EXIT(t->twfopen("again", "rb"), ExitedWithCode(3), "Too many RAM disk files in use");
    char buf[32] = {};
    // Counts whole items as fread does: two items of 5 bytes return 2, not 10.
    EXPECT_EQ(t->twfread(buf, 5, 2, f), 2u);
    EXPECT_EQ(std::string(buf, 10), "first imag");
    EXPECT_EQ(t->twfseek(f, 0, SEEK_END), 0);
    // True as soon as the position is at the end, where the C runtime's feof would wait for a read
    // to run into it.
    EXPECT_EQ(t->twfeof(f), 1);
    // Signed as in C: 17 - 5 = 12, where "bytes" begins. The RAM disk's own mode 2 would take a
    // positive 5 for this.
    EXPECT_EQ(t->twfseek(f, -5, SEEK_END), 0);
    EXPECT_EQ(t->twfread(buf, 1, 32, f), 5u);
    EXPECT_EQ(std::string(buf, 5), "bytes");
    // The position is 17, the end, and a seek beyond it is refused, although C would allow it on
    // an ordinary file.
    EXPECT_EQ(t->twfseek(f, 1, SEEK_CUR), -1);
    EXPECT_EQ(t->twfseek(f, 2, SEEK_SET), 0);
    EXPECT_EQ(t->twfeof(f), 0);
    EXPECT_EQ(t->twfclose(f), 0);
    EXPECT_EQ(t->twfexist("no type asked"), 1);
    f = t->twfopen("anything", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(t->twfgets(buf, 32, f), "second");
    t->twfclose(f);
    print.clear();
    // Each open used up one queued buffer, in the order they were queued, so a third finds none
    // and fails with a message.
    EXPECT_EQ(t->twfopen("anything", "rb"), nullptr);
    EXPECT_TRUE(print.has("qtwFileRamDiskSetInf() not called\n"));
    qtwFileRamDiskClear();
    EXPECT_EQ(t->twfopen, saved.twfopen);
    EXPECT_EQ(t->twfread, saved.twfread);
}

TEST(QfileStartUp, UseBeforeStartAndSecondStartAreFatal)
{
    // Has to come before startEngineFiles, since it checks what an open does with no file system
    // running.
    EXPECT_EXIT(qfileOpen("a", 1, nullptr), ExitedWithCode(3), "File system has not been intialized.");
    startEngineFiles();
    // Fatal here, while a repeated qtwFileSystemsInitialize only returns 0 to its caller.
    EXPECT_EXIT(qfileInitialize(), ExitedWithCode(3), "Error initializing platform file system");
}
}  // namespace
