#include "platform/vslfile.h"

#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {
HANDLE openRead(const std::string& path)
{
    return vslStandCreateFileA(path.c_str(), GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0x80, nullptr);
}

TEST(VslFilePath, ResolvesBackslashedNamesIgnoringCase)
{
    TempDir dir;
    dir.write("Assets/Levels/Dirt1.QAL", "x");
    dir.write("bin/audio/Music.QSD", "y");
    dir.mkdir("save");
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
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
        EXPECT_TRUE(vslPathResolve(c.in, out, sizeof out)) << c.in;
        EXPECT_STREQ(out, c.want) << c.in;
    }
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
    char a[32], b[32];
    ASSERT_TRUE(vslPathResolve("scene.txt", a, sizeof a));
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(vslPathResolve("a\\b", b, sizeof b));
    EXPECT_STREQ(a, "Scene.Txt");
    EXPECT_STREQ(b, "a/b");
    char small[9];
    EXPECT_TRUE(vslPathResolve("12345678", small, sizeof small));
    EXPECT_FALSE(vslPathResolve("123456789", small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(VslFile, ReadSeekAndClose)
{
    TempDir     dir;
    std::string content;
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

    struct {
        LONG  distance;
        DWORD method;
        DWORD want;
    } const seeks[] = {
        { 160, FILE_BEGIN, 160 }, { 5, FILE_CURRENT, 165 }, { -5, FILE_CURRENT, 160 },
        { -10, FILE_END, 190 },   { 0, FILE_END, 200 },     { 250, FILE_BEGIN, 250 },
        { -1, FILE_BEGIN, INVALID_SET_FILE_POINTER }, { -300, FILE_END, INVALID_SET_FILE_POINTER },
        { 7, 9, 7 },  // an unknown method counts from the start
    };
    for (const auto& s : seeks)
        EXPECT_EQ(vslStandSetFilePointer(h, s.distance, nullptr, s.method), s.want) << s.distance << " " << s.method;

    // A failed seek leaves the position where it was.
    EXPECT_EQ(vslStandSetFilePointer(h, 0, nullptr, FILE_CURRENT), 7u);

    LONG high = 0;
    EXPECT_EQ(vslStandSetFilePointer(h, 160, &high, FILE_BEGIN), 160u);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(vslStandReadFile(h, buf, 100, &got, nullptr), kWinTrue);
    EXPECT_EQ(got, 40u);
    EXPECT_EQ(buf[0], 160);
    EXPECT_EQ(buf[39], 199);
    got = 99;
    EXPECT_EQ(vslStandReadFile(h, buf, 100, &got, nullptr), kWinTrue);
    EXPECT_EQ(got, 0u);

    // Past the end: the seek works and a read gives nothing.
    EXPECT_EQ(vslStandSetFilePointer(h, 300, nullptr, FILE_BEGIN), 300u);
    EXPECT_EQ(vslStandReadFile(h, buf, 4, &got, nullptr), kWinTrue);
    EXPECT_EQ(got, 0u);

    high = 1;  // 4 GiB + 1 is a position a file of 200 bytes can seek to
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
    struct {
        DWORD access, disposition;
    } const refused[] = { { GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING }, { GENERIC_READ, OPEN_ALWAYS }, { GENERIC_WRITE, CREATE_ALWAYS } };
    for (const auto& r : refused)
        EXPECT_EQ(vslStandCreateFileA(path.c_str(), r.access, 0, nullptr, r.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(log.has("access 0xc0000000, disposition 3): only read-only opens are supported\n"));
    EXPECT_TRUE(log.has("access 0x80000000, disposition 4)"));
    EXPECT_EQ(vslStandCreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(log.has("CreateFileA(\"(null)\""));

    log.clear();
    EXPECT_EQ(openRead(dir.file("missing.bin")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(log.text(), "");  // a missing file is an ordinary answer

    HANDLE h = openRead(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint8_t buf[4];
    DWORD   got = 9;
    int     overlapped;
    EXPECT_EQ(vslStandReadFile(h, buf, 1, &got, &overlapped), kWinFalse);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(log.has("ReadFile: unsupported call (handle "));

    int    notAFile[16] = {};
    HANDLE bad[]        = { nullptr, INVALID_HANDLE_VALUE, (HANDLE)notAFile, (HANDLE)((char*)h + 1) };
    for (HANDLE b : bad) {
        got = 9;
        EXPECT_EQ(vslStandReadFile(b, buf, 1, &got, nullptr), kWinFalse);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(vslStandSetFilePointer(b, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(vslStandCloseHandle(b), kWinFalse);
    }
    EXPECT_EQ(vslStandCloseHandle(h), kWinTrue);
    EXPECT_EQ(vslStandCloseHandle(h), kWinFalse);  // a second close must not free twice
    EXPECT_EQ(vslStandReadFile(h, buf, 1, &got, nullptr), kWinFalse);
}

TEST(VslFile, ManyOpenFilesAndReuse)
{
    TempDir             dir;
    std::string         path = dir.write("a.bin", "abc");
    std::vector<HANDLE> open;
    for (;;) {
        HANDLE h = openRead(path);
        if (h == INVALID_HANDLE_VALUE)
            break;
        open.push_back(h);
        ASSERT_LT(open.size(), 10000u);
    }
    EXPECT_GE(open.size(), 64u);
    EXPECT_EQ(vslStandCloseHandle(open[3]), kWinTrue);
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
const SummaryCase kSummaryCases[] = {
    { "VSL_FILE_LOG", "1", true }, { "VSL_FILE_LOG", "yes", true }, { "VSL_FILE_LOG", "0", false },
    { "VSL_FILE_LOG", "", false }, { "VSL_FILE_CHECK", "1", true },
};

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
}  // namespace
