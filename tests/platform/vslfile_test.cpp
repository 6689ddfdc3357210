/*
 * Exercises a read-only, Win32-style file layer on a POSIX system: names go through
 * vslPathResolve, and handles are opened, read, moved and closed through the vslStand functions.
 * The tests write files with known bytes to a temporary folder and compare each answer with a
 * value worked out from those bytes. Two environment variables add log output: a summary at close,
 * and a check that repeats the calls on kernel32's functions. For that check fakeProc hands out
 * replacements that work on real descriptors and misbehave as the shared gKernel says, so gKernel
 * must be reset and the lookup installed before a file is opened.
 */
#include "platform/vslfile.h"

#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// A name that can't be opened gives INVALID_HANDLE_VALUE, not null, so callers compare with that.
// The caller closes the handle.
HANDLE openRead(const std::string& path)
{
    return vslStandCreateFileA(path.c_str(), GENERIC_READ, 1, nullptr, 3, 0x80, nullptr);  // open existing
}

TEST(VslFilePath, ResolvesBackslashedNamesIgnoringCase)
{
    TempDir dir;
    dir.write("Assets/Levels/Dirt1.QAL", "x");
    dir.write("bin/audio/Music.QSD", "y");
    dir.mkdir("save");
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The relative names are looked up from the working folder, hence the chdir above. Each part
    // that exists takes its spelling from disk; from the first missing part on, the caller's
    // spelling stays and only the separators change. "." and ".." are kept as parts, not folded
    // away.
    struct {
        const char* in;
        const char* want;
    } const cases[] = {
        { "assets\\levels\\dirt1.qal", "Assets/Levels/Dirt1.QAL" },
        { "ASSETS\\Levels\\DIRT1.qal", "Assets/Levels/Dirt1.QAL" },
        { "BIN\\AUDIO\\music.qsd", "bin/audio/Music.QSD" },
        { ".\\assets\\..\\Bin\\audio", "./Assets/../bin/audio" },
        { "Save\\SAVE.DAT", "save/SAVE.DAT" },          // a new file keeps its spelling
        { "assets\\nothere\\x.txt", "Assets/nothere/x.txt" },
        { "Assets/Levels/Dirt1.QAL", "Assets/Levels/Dirt1.QAL" },
        { "", "" },
    };
    char out[kVslPathMax];
    for (const auto& c : cases) {
        // True means the result fitted, not that the file exists: assets\nothere\x.txt succeeds
        // too.
        EXPECT_TRUE(vslPathResolve(c.in, out, sizeof out)) << c.in;
        EXPECT_STREQ(out, c.want) << c.in;
    }
    // Mixes the slashes of the real folder with backslashes, and must still come out absolute with
    // the spelling on disk.
    std::string abs = dir.path() + "\\ASSETS\\levels";
    ASSERT_TRUE(vslPathResolve(abs.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), dir.path() + "/Assets/Levels");
    EXPECT_FALSE(vslPathResolve(nullptr, out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST(VslFilePath, ResultIsTheCallersAndTooLongIsRefused)
{
    TempDir dir;
    dir.write("Scene.Txt", "x");
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Two buffers show that a result belongs to its caller: eight further calls writing to b must
    // leave a as it was, which a result kept in shared storage would not survive.
    char a[32], b[32];
    ASSERT_TRUE(vslPathResolve("scene.txt", a, sizeof a));
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(vslPathResolve("a\\b", b, sizeof b));
    EXPECT_STREQ(a, "Scene.Txt");
    EXPECT_STREQ(b, "a/b");
    // Nine bytes hold eight characters and the terminator. "12345678" just fits; "123456789" would
    // need ten bytes and is refused rather than cut.
    char small[9];
    EXPECT_TRUE(vslPathResolve("12345678", small, sizeof small));
    EXPECT_FALSE(vslPathResolve("123456789", small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(VslFile, ReadSeekAndClose)
{
    TempDir     dir;
    std::string content;
    // Byte i holds the value i, so a byte that was read tells the offset it came from. 200 stays
    // below 256, so no value repeats.
    for (int i = 0; i < 200; i++)
        content += (char)i;
    dir.write("Bin/Stream.dat", content);
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    HANDLE h = openRead("bin\\stream.DAT");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_NE(h, nullptr);

    uint8_t buf[256];
    DWORD   got = 99;
    EXPECT_EQ(vslStandReadFile(h, buf, 10, &got, nullptr), kWinTrue);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(buf[9], 9);

    // The rows run in order on one handle, and the relative ones build on the row before: 160,
    // then 160 + 5 = 165, then 165 - 5 = 160. From the end, 200 - 10 = 190. A target before the
    // start fails, as 200 - 300 = -100 does, while 250 is past the end and allowed.
    struct {
        LONG  distance;
        DWORD method;
        DWORD want;
    } const seeks[] = {
        // methods: 0 from the start, 1 from here, 2 from the end
        { 160, 0, 160 }, { 5, 1, 165 }, { -5, 1, 160 },
        { -10, 2, 190 }, { 0, 2, 200 }, { 250, 0, 250 },
        { -1, 0, INVALID_SET_FILE_POINTER }, { -300, 2, INVALID_SET_FILE_POINTER },
        { 7, 9, 7 },  // an unknown method counts from the start
    };
    for (const auto& s : seeks)
        EXPECT_EQ(vslStandSetFilePointer(h, s.distance, nullptr, s.method), s.want) << s.distance << " " << s.method;

    // A failed seek leaves the position where it was.
    EXPECT_EQ(vslStandSetFilePointer(h, 0, nullptr, FILE_CURRENT), 7u);

    // With a pointer for the high half, the distance is 64 bits wide and the upper half of the new
    // position is written back through it.
    LONG high = 0;
    EXPECT_EQ(vslStandSetFilePointer(h, 160, &high, FILE_BEGIN), 160u);
    EXPECT_EQ(high, 0);
    // From 160 there are 200 - 160 = 40 bytes left, so a request for 100 succeeds with a short
    // count, and the last byte is number 199.
    EXPECT_EQ(vslStandReadFile(h, buf, 100, &got, nullptr), kWinTrue);
    EXPECT_EQ(got, 40u);
    EXPECT_EQ(buf[0], 160);
    EXPECT_EQ(buf[39], 199);
    // The count is set to a wrong value first, so the 0 below must have been stored by the call.
    // The end of the file is a success with no bytes, not a failure.
    got = 99;
    EXPECT_EQ(vslStandReadFile(h, buf, 100, &got, nullptr), kWinTrue);
    EXPECT_EQ(got, 0u);

    // Past the end: the seek works and a read gives nothing.
    EXPECT_EQ(vslStandSetFilePointer(h, 300, nullptr, FILE_BEGIN), 300u);
    EXPECT_EQ(vslStandReadFile(h, buf, 4, &got, nullptr), kWinTrue);
    EXPECT_EQ(got, 0u);

    high = 1;  // 4 GiB + 1 is a position a file of 200 bytes can seek to
    // The target is 1 * 2^32 + 1 = 4294967297. The return value carries just the low half, 1, and
    // the high half comes back in high.
    EXPECT_EQ(vslStandSetFilePointer(h, 1, &high, FILE_BEGIN), 1u);
    EXPECT_EQ(high, 1);
    high = -1;  // -1 as a 64-bit distance: before the start
    EXPECT_EQ(vslStandSetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(high, -1);

    EXPECT_EQ(vslStandCloseHandle(h), kWinTrue);
}

TEST(VslFile, RefusedCallsAndBadHandles)
{
    TempDir     dir;
    std::string path = dir.write("a.bin", "abc");
    LogCapture  log;
    // The rows break the rule by access alone, by disposition alone and by both, so neither test
    // can stand in for the other.
    struct {
        DWORD access, disposition;
    } const refused[] = { { GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING }, { GENERIC_READ, OPEN_ALWAYS }, { GENERIC_WRITE, CREATE_ALWAYS } };
    for (const auto& r : refused)
        EXPECT_EQ(vslStandCreateFileA(path.c_str(), r.access, 0, nullptr, r.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(log.has("access 0xc0000000, disposition 3): only read-only opens are supported\n"));
    EXPECT_TRUE(log.has("access 0x80000000, disposition 4)"));
    EXPECT_EQ(vslStandCreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(log.has("CreateFileA(\"(null)\""));

    // Drops the refusals logged above, so that the next check sees just what the missing file
    // causes.
    log.clear();
    EXPECT_EQ(openRead(dir.file("missing.bin")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(log.text(), "");  // a missing file is an ordinary answer

    HANDLE h = openRead(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint8_t buf[4];
    DWORD   got = 9;
    int     overlapped;
    // The non-null last argument is what gets the call refused; the handle and buffer are good. A
    // refused read must still set the count to 0, or a caller that looks only at the count would
    // use stale bytes.
    EXPECT_EQ(vslStandReadFile(h, buf, 1, &got, &overlapped), kWinFalse);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(log.has("ReadFile: unsupported call (handle "));

    int    notAFile[16] = {};
    // Null, the failure value, memory that belongs to something else, and an address one byte into
    // a real handle. The last shows that a handle has to match exactly, not merely point near an
    // open file.
    HANDLE bad[]        = { nullptr, INVALID_HANDLE_VALUE, (HANDLE)notAFile, (HANDLE)((char*)h + 1) };
    for (HANDLE b : bad) {
        got = 9;
        EXPECT_EQ(vslStandReadFile(b, buf, 1, &got, nullptr), kWinFalse);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(vslStandSetFilePointer(b, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(vslStandCloseHandle(b), kWinFalse);
    }
    EXPECT_EQ(vslStandCloseHandle(h), kWinTrue);
    // h still holds the old value, which must no longer count as open for closing or for reading.
    EXPECT_EQ(vslStandCloseHandle(h), kWinFalse);  // a second close must not free twice
    EXPECT_EQ(vslStandReadFile(h, buf, 1, &got, nullptr), kWinFalse);
}

TEST(VslFile, ManyOpenFilesAndReuse)
{
    TempDir             dir;
    std::string         path = dir.write("a.bin", "abc");
    std::vector<HANDLE> open;
    // Opens until refused, so the number of open files must have a limit. The bound of 10000 ends
    // the test if no refusal comes.
    for (;;) {
        HANDLE h = openRead(path);
        if (h == INVALID_HANDLE_VALUE)
            break;
        open.push_back(h);
        ASSERT_LT(open.size(), 10000u);
    }
    EXPECT_GE(open.size(), 64u);
    EXPECT_EQ(vslStandCloseHandle(open[3]), kWinTrue);
    // The table was full and one place was freed, so the new handle must have the closed one's
    // value. That makes open[3] valid again, and the loop below closes each handle exactly once.
    HANDLE again = openRead(path);
    EXPECT_EQ(again, open[3]);
    for (HANDLE h : open)
        EXPECT_EQ(vslStandCloseHandle(h), kWinTrue);
}

struct SummaryCase {
    const char* var;
    const char* value;
    bool        logs;
};
// "0" turns a switch off, and "yes" works as well as "1". VSL_FILE_CHECK brings the summary with
// it, without VSL_FILE_LOG.
const SummaryCase kSummaryCases[] = {
    { "VSL_FILE_LOG", "1", true }, { "VSL_FILE_LOG", "yes", true }, { "VSL_FILE_LOG", "0", false },
    { "VSL_FILE_LOG", "", false }, { "VSL_FILE_CHECK", "1", true },
};

// Reads of 2 bytes take the six bytes of "foobar" in exactly three calls. It returns void because
// the ASSERT macros leave the function with a plain return.
void readInThreeCalls(const std::string& path)
{
    HANDLE h = openRead(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint8_t buf[2];
    DWORD   got;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(vslStandReadFile(h, buf, 2, &got, nullptr), kWinTrue);
    EXPECT_EQ(vslStandCloseHandle(h), kWinTrue);
}

TEST(VslFile, SummaryOnClose)
{
    // The switches are read once per process, so each setting runs in a
    // freshly started child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const SummaryCase& c : kSummaryCases) {
        // The child judges its own log and reports through stderr and the exit code, since those
        // are what the parent can see. The second file is closed unread, so its hash is FNV-1a's
        // starting value, the hash of no bytes. With VSL_FILE_CHECK, find and rfind must meet at
        // one place: the notice comes once though two files were opened.
        EXPECT_EXIT(
            {
                TempDir     dir;
                std::string path = dir.write("Bank.QSD", "foobar");
                EnvVar      var(c.var, c.value);
                LogCapture  log;
                readInThreeCalls(path);
                HANDLE h = openRead(path);
                vslStandCloseHandle(h);
                std::string want = "file: " + path + ": 3 reads, 6 bytes, fnv1a64 85944171f73967e8\n" + "file: " +
                                   path + ": 0 reads, 0 bytes, fnv1a64 cbf29ce484222325\n";
                bool ok = c.logs ? log.has(want) : !log.has("file: ");
                if (std::string(c.var) == "VSL_FILE_CHECK")
                    ok = ok && log.has("filecheck: ") && log.text().find("filecheck: ") == log.text().rfind("filecheck: ");
                fprintf(stderr, ok ? "summary ok\n" : "summary wrong: %s\n", log.text().c_str());
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "summary ok")
            << c.var << "=" << c.value;
    }
}

// A kernel32 of our own on POSIX files, with one chosen fault.
struct FakeKernel {
    // kNoOpen refuses the open and kFails each read. kByte flips one bit, and kShort delivers one
    // byte less. kSeek and kSeekHigh add 1 to the low or high half of the reported position, while
    // the descriptor itself stands in the right place.
    enum Fault { kNone, kNoOpen, kByte, kShort, kFails, kSeek, kSeekHigh } fault = kNone;
    DWORD    largest  = 0;  // the largest read asked for
    uint64_t position = 0;  // of the fake's reads, for the byte fault
    // Counted in bytes the fake has read, like position; seeks do not change that count.
    uint64_t spoilAt  = 0;
    int      closes   = 0;
} gKernel;

HANDLE VSL_WINAPI fakeCreateFile(const char* name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE)
{
    // Anything but a read-only open of an existing file is refused, so a check that passed other
    // arguments on would show up as a failed open.
    if (gKernel.fault == FakeKernel::kNoOpen || access != GENERIC_READ || disposition != OPEN_EXISTING)
        return INVALID_HANDLE_VALUE;
    int fd = open(name, O_RDONLY);
    // Shifted by one so that descriptor 0 does not become a null handle: descriptor 3 is handle 4.
    // The other fakes subtract the one again.
    return fd < 0 ? INVALID_HANDLE_VALUE : (HANDLE)(intptr_t)(fd + 1);
}
BOOL VSL_WINAPI fakeReadFile(HANDLE h, void* buffer, DWORD count, DWORD* got, void*)
{
    if (count > gKernel.largest)
        gKernel.largest = count;
    if (gKernel.fault == FakeKernel::kFails)
        return kWinFalse;
    // A short read leaves the descriptor behind as well: asked for 10 it moves by 9, so later
    // reads start one byte early. A request for 1 is left whole, as 0 bytes would look like the
    // end of the file.
    ssize_t n = read((int)(intptr_t)h - 1, buffer, gKernel.fault == FakeKernel::kShort && count > 1 ? count - 1 : count);
    if (n < 0)
        return kWinFalse;
    // position is still the start of this read here, so the spoiled byte's index is spoilAt -
    // position. It must be advanced after this test, not before.
    if (gKernel.fault == FakeKernel::kByte && gKernel.spoilAt >= gKernel.position && gKernel.spoilAt < gKernel.position + n)
        ((uint8_t*)buffer)[gKernel.spoilAt - gKernel.position] ^= 1;
    gKernel.position += (uint64_t)n;
    *got = (DWORD)n;
    return kWinTrue;
}
DWORD VSL_WINAPI fakeSetFilePointer(HANDLE h, LONG distance, LONG* high, DWORD method)
{
    // Both halves pass through uint32_t so that a negative low half does not spread its sign over
    // the high one. Without a high pointer the signed distance is widened instead, and -10 stays
    // -10.
    off_t to = high ? (off_t)(((uint64_t)(uint32_t)*high << 32) | (uint32_t)distance) : (off_t)distance;
    off_t at = lseek((int)(intptr_t)h - 1, to, method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET);
    if (at < 0)
        return INVALID_SET_FILE_POINTER;
    if (high)
        *high = (LONG)((uint64_t)at >> 32) + (gKernel.fault == FakeKernel::kSeekHigh ? 1 : 0);
    return (DWORD)at + (gKernel.fault == FakeKernel::kSeek ? 1 : 0);
}
BOOL VSL_WINAPI fakeCloseHandle(HANDLE h)
{
    gKernel.closes++;
    return close((int)(intptr_t)h - 1) == 0 ? kWinTrue : kWinFalse;
}
void* fakeProc(const char* dll, const char* function)
{
    // Both names must match exactly, including case; anything else gets null, as an absent
    // function would.
    if (strcmp(dll, "KERNEL32.dll") != 0)
        return nullptr;
    if (!strcmp(function, "CreateFileA")) return (void*)&fakeCreateFile;
    if (!strcmp(function, "ReadFile")) return (void*)&fakeReadFile;
    if (!strcmp(function, "SetFilePointer")) return (void*)&fakeSetFilePointer;
    if (!strcmp(function, "CloseHandle")) return (void*)&fakeCloseHandle;
    return nullptr;
}

struct CheckCase {
    FakeKernel::Fault fault;
    const char*       differs;  // the line's reason, or null
    const char*       suffix;
};
// The number in brackets counts reads, not seeks: both seek faults come after the second read and
// say "read 2". A short or failed read shows at once in read 1. kNoOpen has no reason here because
// its log line is worded differently and is built in the test.
const CheckCase kCheckCases[] = {
    { FakeKernel::kNone, nullptr, "  filecheck ok" },
    { FakeKernel::kByte, "ReadFile bytes differs from kernel32 (read 2)", "  filecheck MISMATCH" },
    { FakeKernel::kShort, "ReadFile byte count differs from kernel32 (read 1)", "  filecheck MISMATCH" },
    { FakeKernel::kFails, "ReadFile result differs from kernel32 (read 1)", "  filecheck MISMATCH" },
    { FakeKernel::kSeek, "SetFilePointer differs from kernel32 (read 2)", "  filecheck MISMATCH" },
    { FakeKernel::kSeekHigh, "SetFilePointer differs from kernel32 (read 2)", "  filecheck MISMATCH" },
    { FakeKernel::kNoOpen, nullptr, "  filecheck MISMATCH" },
};

// Every call repeated on the real functions: the same answers pass, each kind
// of difference is logged once with its reason, and the close says which.
TEST(VslFileCheck, ComparesEveryCallWithTheRealFunctions)
{
    TempDir     dir;
    std::string big(150000, 'q');
    // Neighbouring bytes differ by 7 modulo 256, so a reader that is one byte off gets wrong data
    // instead of a lucky match.
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7);
    const std::string path = dir.write("Bank.QSD", big);
    EnvVar var("VSL_FILE_CHECK", "1");
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.suffix + std::string(c.differs ? c.differs : ""));
        // A fresh struct clears the position, largest read and close count left by the case
        // before.
        gKernel       = FakeKernel{};
        gKernel.fault = c.fault;
        // The second read starts at 10, and its chunks start at 10, 65546 and 131082. Offset
        // 100000 falls in the middle one, at index 100000 - 65546 = 34454, so comparing the first
        // chunk alone would miss it.
        gKernel.spoilAt = 100000;  // past the first 64 KiB chunk of the second read
        vslFileSetRealProc(fakeProc);
        LogCapture log;
        HANDLE     h = openRead(path);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::vector<uint8_t> buf(big.size());
        DWORD got = 0;
        EXPECT_EQ(vslStandReadFile(h, buf.data(), 10, &got, nullptr), kWinTrue);
        EXPECT_EQ(vslStandReadFile(h, buf.data(), 149990, &got, nullptr), kWinTrue);  // in three real chunks
        // Holds for each fault, even when the fake read fails or comes up short: the check may
        // log, but must not alter the caller's result.
        EXPECT_EQ(got, 149990u);
        EXPECT_EQ(vslStandSetFilePointer(h, -10, nullptr, FILE_END), 149990u);  // what the game sees is ours
        LONG high = 0;
        EXPECT_EQ(vslStandSetFilePointer(h, 0, &high, FILE_CURRENT), 149990u);  // the high half compared too
        EXPECT_EQ(high, 0);
        // The close writes the summary line, so the log is examined after it.
        EXPECT_EQ(vslStandCloseHandle(h), kWinTrue);
        const std::string& t = log.text();
        // Makes sure the fakes were found; otherwise the check would be off and the cases would
        // prove nothing.
        EXPECT_EQ(t.find("no kernel32"), std::string::npos) << t;
        const std::string line = c.differs ? "filecheck: " + path + ": " + c.differs + "\n"
                               : c.fault == FakeKernel::kNoOpen ? "filecheck: " + path + " opens here but not through kernel32\n"
                                                                : "";
        // the first difference is logged first; a reader out of step may differ again later
        EXPECT_EQ(t.find("filecheck: "), line.empty() ? std::string::npos : t.find(line)) << t;
        EXPECT_TRUE(log.has(": 2 reads, 150000 bytes, fnv1a64 ")) << t;
        EXPECT_TRUE(log.has(std::string(c.suffix) + "\n")) << t;
        // The second handle must be closed along with the first, exactly once, and not at all if
        // it was never opened.
        EXPECT_EQ(gKernel.closes, c.fault == FakeKernel::kNoOpen ? 0 : 1);
        if (c.fault == FakeKernel::kNone) {
            EXPECT_EQ(gKernel.largest, 65536u);  // the real reads go in 64 KiB chunks
        }
    }
    vslFileSetRealProc(nullptr);
}

// Without real functions the check says so once and only the summary runs.
TEST(VslFileCheck, WithoutRealFunctionsOnlyTheSummaryRuns)
{
    TempDir           dir;
    const std::string path = dir.write("Bank.QSD", "foobar");
    EnvVar            var("VSL_FILE_CHECK", "1");
    vslFileSetRealProc(nullptr);
    LogCapture log;
    readInThreeCalls(path);
    // Compares the whole log: the notice comes first and once, and the summary ends at the hash,
    // with no verdict from a check that did not run.
    EXPECT_EQ(log.text(), "filecheck: there are no kernel32 file functions to compare with here; the check stays off\n"
                          "file: " + path + ": 3 reads, 6 bytes, fnv1a64 85944171f73967e8\n");
}
}  // namespace
