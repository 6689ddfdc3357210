#include "platform/vsltrap.h"

#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "platform/vslcrt.h"
#include "platform/vsltime.h"
#include "support/jumpas.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
// A native address inside the port of original 0x004A63C5.
uintptr_t insideHook() { return (uintptr_t)&vslOrigTrap_004a63c5 + 1; }

void writeSymbols(const TempDir& dir)
{
    dir.write("functions.csv",
              "00401000,10,f,m,FuncA,\n"
              "00402000,10,f,m,FuncB,x\n"
              "004A63C5,1,f,m,FloatHook,\n"
              "0047ED10,1,f,m,FatalError,\n"
              "00403000,short,line\n"
              "00404000,1,f,m," + std::string(80, 'N') + ",\n");
    dir.write("labels.raw", "00402000\tLabelB\r\n00405000\tLab5\n00406000 no tab\n");
}

TEST(VslTrap, DescribesAddresses)
{
    TempDir  dir;
    CwdGuard cwd;
    writeSymbols(dir);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    struct Case { uintptr_t address; std::string want; };
    const Case kCases[] = {
        { 0x00401010, "FuncA+0x10" },
        { 0x00401000, "FuncA+0" },
        { 0x00402000, "LabelB+0" },  // of two at one address, the one loaded last
        { 0x00402004, "LabelB+0x4" },
        { 0x00403004, "LabelB+0x1004" },  // the short line gave nothing
        { 0x00404001, std::string(63, 'N') + "+0x1" },
        { 0x00406010, "Lab5+0x1010" },
        { 0x00400010, "?" },  // below the first symbol
        { insideHook(), "in port of FloatHook+0 [0x4a63c5]" },
        { insideHook() - 1, "in port of FloatHook+0 [0x4a63c5]" },  // the port's first byte
        { 0x1000, "?" },  // native, below every mapped function
    };
    for (const Case& c : kCases) {
        char buffer[200];
        int  n = vslDescribeAddress(c.address, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.want) << std::hex << c.address;
        EXPECT_EQ(n, (int)c.want.size());
    }
    char small[8];
    vslDescribeAddress(0x00401010, small, sizeof small);
    EXPECT_STREQ(small, "FuncA+0");
}

TEST(VslTrap, TrapReportsWithoutSymbols)
{
    TempDir  dir;
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EXIT(jumpAs((const void*)&vslOrigTrap_004c6490, insideHook()), ::testing::ExitedWithCode(3),
                "^TRAP: unported original function 004c6490 \\? reached\n"
                "  caller: [0-9a-f]{8} in port of \\? \\[0x4a63c5\\]\n$");
}

// A fatal error is no trap: its message first, after the data being read
// when some is, then the caller.
TEST(VslTrap, FatalErrorSaysSoAndNamesTheDataBeingRead)
{
    TempDir  dir;
    CwdGuard cwd;
    writeSymbols(dir);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    static const char kMessage[] = "Not initialized";
    static const char kFile[]    = "qmem.c";
    vslTrapDataClear();
    EXPECT_EXIT(jumpAs((const void*)&vslFatalError, insideHook(), (uintptr_t)kMessage, (uintptr_t)kFile, 417),
                ::testing::ExitedWithCode(3),
                "^fatal error: Not initialized, file qmem.c, line 417\n"
                "  caller: [0-9a-f]{8} in port of FloatHook\\+0 \\[0x4a63c5\\]\n$");
    struct Case {
        const char* file;
        const char* asset;  // set after the file
        std::string want;   // the line's start
    };
    const std::string longName(300, 'L');
    const Case cases[] = {
        {"Assets\\Tables.QAL", nullptr, "^while reading Assets.Tables\\.QAL: fatal error: Already initialized, "},
        {"Assets\\Tables.QAL", "group 3, entry 0",
         "^while reading Assets.Tables\\.QAL \\(asset group 3, entry 0\\): fatal error: Already initialized, "},
        {longName.c_str(), nullptr, "^while reading " + longName.substr(0, kVslDataNameMax - 1) + ": fatal"},
    };
    for (const Case& c : cases) {
        vslTrapDataFile(c.file);
        if (c.asset)
            vslTrapDataAsset(c.asset);
        EXPECT_EXIT(vslOrigTrap_0047ed10("Already initialized", "qgfx.c", 9, 0), ::testing::ExitedWithCode(3),
                    c.want)
            << c.file;
    }
    // a new file drops the last one's asset; a clear drops both
    vslTrapDataAsset("group 3, entry 0");
    vslTrapDataFile("Scene.Txt");
    char line[400];
    EXPECT_EQ(vslTrapDataDescribe(line, sizeof line), 23);
    EXPECT_STREQ(line, "while reading Scene.Txt");
    vslTrapDataClear();
    EXPECT_EQ(vslTrapDataDescribe(line, sizeof line), 0);
    EXPECT_STREQ(line, "");
}

// The log names a source file from src/ on, and the line ends there.
TEST(VslTrap, FatalErrorNamesTheSourceFromSrc)
{
    const struct {
        const char* file;
        const char* want;
    } kNames[] = {
        {"/home/builder/open-vastrel/src/com/qge/LmIF/lmapp.cpp", "com/qge/LmIF/lmapp.cpp"},
        {"../src/Qge/QgeMods/qmem.cpp", "Qge/QgeMods/qmem.cpp"},
        {"src/platform/vslslot32.cpp", "platform/vslslot32.cpp"},
        {"/srv/src/work/src/com/menu/select.cpp", "com/menu/select.cpp"},
        {"qmem.c", "qmem.c"},
        {"/opt/resources/x.cpp", "/opt/resources/x.cpp"},
    };
    for (const auto& c : kNames)
        EXPECT_STREQ(vslTrapSourceName(c.file), c.want) << c.file;
    EXPECT_EXIT(vslFatalError("Error loading level", "/build/tree/src/com/qge/LmIF/lmapp.cpp", 240, 0),
                ::testing::ExitedWithCode(3),
                "^fatal error: Error loading level, file com/qge/LmIF/lmapp.cpp, line 240\n  caller: ");
}

TEST(VslTrap, UnservedStubsTrap)
{
    EXPECT_EXIT(jumpAs((const void*)&vslOrigTrap_004f25d0, 0x00401000), ::testing::ExitedWithCode(3),
                "TRAP: unported original function 004f25d0 .* reached\n  caller: 00401000 ");
}

volatile uintptr_t gOriginalData = 0x00500000;
volatile uintptr_t gLowPage      = 0x10;
[[gnu::noinline]] void writeOriginal() { *(volatile int*)gOriginalData = 1; }
[[gnu::noinline]] void readLow() { (void)*(volatile int*)gLowPage; }
// In assembly, so that no sanitizer catches it first.
[[gnu::noinline]] void divideByZero()
{
    asm volatile("xor %%ecx, %%ecx\n\tmov $7, %%eax\n\tcltd\n\tidiv %%ecx" ::: "eax", "ecx", "edx");
}
[[gnu::noinline]] void undefinedInstruction() { asm volatile("ud2"); }
[[gnu::noinline]] void privileged() { asm volatile("hlt"); }
[[gnu::noinline]] void clearInterrupts() { asm volatile("cli"); }
[[gnu::noinline]] void clearTaskSwitched() { asm volatile("clts"); }
[[gnu::noinline]] void readControlRegister() { asm volatile("mov %%cr0, %%rax" ::: "rax"); }
[[gnu::noinline]] void flushCaches() { asm volatile("wbinvd"); }
volatile uintptr_t gImageLast = 0x006B2FF0;
volatile uintptr_t gImageEnd  = 0x006B3000;
[[gnu::noinline]] void readImageLast() { (void)*(volatile int*)gImageLast; }
[[gnu::noinline]] void readImageEnd() { (void)*(volatile int*)gImageEnd; }
// A mapped file read past its end: a bus error, reported as an access fault.
[[gnu::noinline]] void readPastAMappedFile()
{
    FILE* f    = tmpfile();
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(f), 0);
    (void)*(volatile int*)page;
}
// Running a readable page that may not be run: the fault's error code holds
// the present and fetch bits, not the write bit.
[[gnu::noinline]] void runData()
{
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void (*volatile run)() = (void (*)())page;
    run();
}
[[gnu::noinline]] void jumpToOriginal()
{
    void (*volatile original)() = (void (*)())0x00401000;
    original();
}

// Each end, with the crash reporter installed (and the file given as the
// data being read), exits with 3 and the report wanted.
struct EndCase { void (*end)(); const char* want; };
template <size_t N>
void expectReports(const EndCase (&cases)[N], const char* reading = nullptr)
{
    TempDir  dir;
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const EndCase& c : cases) {
        EXPECT_EXIT(
            {
                vslTrapInstall();
                if (reading) {
                    vslTrapDataFile(reading);
                    vslTrapDataAsset("group 2, entry 0");
                }
                c.end();
            },
            ::testing::ExitedWithCode(3), c.want);
    }
}

TEST(VslTrap, ExceptionsAreReported)
{
    const EndCase kCases[] = {
        { vslStandDebugBreak, "EXCEPTION 80000003 at 0x[0-9a-f]+  .*\n  caller \\(return address at the stack "
                              "pointer\\): 0x[0-9a-f]+  .*\n  stack\\[1\\]: (0x[0-9a-f]+|\\(nil\\))\n"
                              "  stack\\[2\\]: [^\n]*\n  stack\\[3\\]: [^\n]*\n  stack\\[4\\]: [^\n]*\n" },
        { writeOriginal, "EXCEPTION c0000005 at .*\n  access address 0x500000 \\(write\\): an original address, "
                         "not converted\\?\n" },
        { readLow, "EXCEPTION c0000005 at .*\n  access address 0x10 \\(read\\)\n" },
        { divideByZero, "EXCEPTION c0000094 at " },
        { undefinedInstruction, "EXCEPTION c000001d at " },
        { privileged, "EXCEPTION c0000096 at 0x[0-9a-f]+  [^\n]*\n  caller" },  // and no access line
        { clearInterrupts, "EXCEPTION c0000096 at " },
        { clearTaskSwitched, "EXCEPTION c0000096 at " },
        { readControlRegister, "EXCEPTION c0000096 at " },
        { flushCaches, "EXCEPTION c0000096 at " },
        { readImageLast, "access address 0x6b2ff0 \\(read\\): an original address, not converted\\?\n" },
        { readImageEnd, "access address 0x6b3000 \\(read\\)\n" },
        { readPastAMappedFile, "EXCEPTION c0000005 at .*\n  access address 0x[0-9a-f]+ \\(read\\)\n" },
        { runData, "access address 0x[0-9a-f]+ \\(read\\)\n" },
        { jumpToOriginal, "EXCEPTION c0000005 at 0x401000  \\?\n  access address 0x401000 \\(read\\): an original "
                          "address, not converted\\?\n  \\(a jump to original code, which is not loaded: an ORIG_FN "
                          "or code pointer not converted\\?\\)\n" },
    };
    expectReports(kCases);
}

// The ": " after the data goes on only when it fits whole, with its end.
TEST(VslTrap, DataLeadFitsItsBuffer)
{
    struct Case { const char* file; const char* want; };
    const Case kCases[] = {
        { "abc", "while reading abc: " },  // 19 characters and the end fill the 20
        { "abcd", "while reading abcd" },  // one short: left as it is
    };
    for (const Case& c : kCases) {
        vslTrapDataFile(c.file);
        char buffer[24];
        memset(buffer, '#', sizeof buffer);
        EXPECT_STREQ(vslTrapDataLead(buffer, 20), c.want);
        EXPECT_EQ(std::string(buffer + 20, 4), "####") << c.file;
    }
    vslTrapDataClear();
}

// A trap, a stand-in not built, an exception and a failed C-runtime assertion
// reached while game data is read say which, as a fatal error does.
void trapStub() { jumpAs((const void*)&vslOrigTrap_004f25d0, 0x00401000); }
void unbuilt() { vslTrapUnbuilt("vslStandLater", 0x00401000); }
void runtimeAssertion() { crtAssert("n < 4", "tw.c", 12); }

TEST(VslTrap, EveryReportNamesTheDataBeingRead)
{
    const EndCase kCases[] = {
        { trapStub, "^while reading Assets.Levels.course00\\.mat \\(asset group 2, entry 0\\): TRAP: unported "
                    "original function 004f25d0 .* reached\n  caller: 00401000 " },
        { unbuilt, "^while reading Assets.Levels.course00\\.mat \\(asset group 2, entry 0\\): TRAP: stand-in "
                   "vslStandLater is not built yet\n" },
        { vslStandDebugBreak, "^while reading Assets.Levels.course00\\.mat \\(asset group 2, entry 0\\): "
                              "EXCEPTION 80000003 at " },
        { runtimeAssertion, "^while reading Assets.Levels.course00\\.mat \\(asset group 2, entry 0\\): Assertion "
                            "failed: n < 4, file tw.c, line 12\n" },
    };
    expectReports(kCases, "Assets\\Levels\\course00.mat");
    // with nothing being read the line starts as it always did
    vslTrapDataClear();
    EXPECT_EXIT(trapStub(), ::testing::ExitedWithCode(3), "^TRAP: unported original function 004f25d0 ");
}

TEST(VslTrap, TwoThreadsReportOnce)
{
    TempDir     dir;
    std::string out = dir.file("stderr.txt");
    EXPECT_EXIT(
        {
            alarm(20);  // two reports racing must not hang the test
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            std::atomic<int> ready{ 0 };
            auto             trap = [&ready] {
                ready++;
                while (ready.load() < 2) {
                }
                vslFatalError("race", "t.c", 1, 0);
            };
            std::thread other(trap);
            trap();
        },
        ::testing::ExitedWithCode(3), "");
    std::string text = readFile(out);
    size_t      n    = 0;
    for (size_t at = text.find("fatal error: "); at != std::string::npos; at = text.find("fatal error: ", at + 1))
        n++;
    EXPECT_EQ(n, 1u) << text;
    EXPECT_EQ(text.rfind("fatal error: race, file t.c, line 1\n  caller: ", 0), 0u) << text;
}
}  // namespace
