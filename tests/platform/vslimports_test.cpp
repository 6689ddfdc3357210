/*
 * Checks the table that gives each imported Windows function a slot, and what ends up behind those
 * slots. vslImportSlot finds a slot by DLL and function name; once vslLoaderInit has run, a dead
 * import's slot leads to a stub that reports the call and exits with code 3, and the import thunks
 * jump through the same slots. The first tests read the static tables, the later ones run or
 * decode real code. Calls that end the process sit in EXPECT_EXIT, which runs them in a child
 * process so that the test itself goes on.
 */
#include "platform/vslimports.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

#include "platform/vslloader.h"
#include "platform/vslconfig.h"
#include "platform/vsltime.h"
#include "platform/vsltrap.h"
#include "support/jumpas.h"
#include "support/logcapture.h"

namespace {
// The rows in slot order, each group's slots one after another from its offset.
TEST(VslImports, GroupsSitAtTheirOffsets)
{
    // The offset belongs to the group's first slot and the position in the vector gives the rest:
    // RegOpenKeyExA, at index 2 of the first group, must sit at 0x000 + 8 * 2 = 0x010.
    struct Group { const char* dll; uint32_t offset; std::vector<const char*> functions; };
    // Groups need not touch. The four ADVAPI32 slots end at 0x020 but AVIFIL32 starts at 0x078, so
    // every start is written out instead of being derived from the group before.
    const Group kGroups[] = {
        {"ADVAPI32.dll", 0x000, {"RegQueryValueExA", "RegCloseKey", "RegOpenKeyExA", "RegCreateKeyExA"}},
        {"AVIFIL32.dll", 0x078, {"AVIStreamGetFrame", "AVIStreamReadFormat", "AVIFileExit", "AVIStreamGetFrameClose",
            "AVISaveOptionsFree", "AVIStreamRelease", "AVIFileOpenA", "AVIStreamTimeToSample", "AVIStreamLength",
            "AVIStreamStart", "AVIFileRelease", "AVIStreamSampleToTime", "AVIStreamGetFrameOpen", "AVIStreamInfoA",
            "AVIStreamRead", "AVIFileInit", "AVIStreamAddRef", "AVIFileGetStream"}},
        {"DDRAW.dll", 0x178, {"DirectDrawCreate", "DirectDrawEnumerateA"}},
        {"DINPUT.dll", 0x1E0, {"DirectInputCreateEx"}},
        {"KERNEL32.dll", 0x240, {"ReadFile", "FreeLibrary", "CloseHandle", "LoadLibraryA", "SetFilePointer",
            "EnterCriticalSection", "LeaveCriticalSection", "DeleteCriticalSection", "InitializeCriticalSection",
            "CreateFileA", "FreeEnvironmentStringsW", "LCMapStringA", "GetTimeZoneInformation", "LCMapStringW",
            "OutputDebugStringA", "DebugBreak", "Sleep", "GetTickCount", "QueryPerformanceFrequency",
            "QueryPerformanceCounter", "HeapFree", "GetModuleFileNameA", "HeapAlloc", "GetModuleHandleA",
            "GetStartupInfoA", "GetCommandLineA", "GetVersion", "ExitProcess", "TerminateProcess",
            "GetCurrentProcess", "GetEnvironmentVariableA", "GetVersionExA", "HeapDestroy", "HeapCreate",
            "VirtualFree", "VirtualAlloc", "HeapReAlloc", "IsBadWritePtr", "GetLastError", "SetConsoleCtrlHandler",
            "UnhandledExceptionFilter", "FreeEnvironmentStringsA", "GetProcAddress", "WideCharToMultiByte",
            "GetEnvironmentStrings", "GetEnvironmentStringsW", "SetHandleCount", "GetStdHandle", "GetFileType",
            "RtlUnwind", "WriteFile", "RaiseException", "MultiByteToWideChar", "GetSystemTime", "GetLocalTime",
            "FlushFileBuffers", "GetCPInfo", "GetACP", "GetOEMCP", "GetStringTypeA", "GetStringTypeW",
            "SetStdHandle", "SetEndOfFile", "CompareStringA", "CompareStringW", "SetEnvironmentVariableA"}},
        {"MSVFW32.dll", 0x510, {"DrawDibDraw", "DrawDibOpen", "DrawDibClose"}},
        {"USER32.dll", 0x580, {"DispatchMessageA", "EndDialog", "GetDlgItem", "SendMessageA", "TranslateMessage",
            "ShowWindow", "SetWindowPos", "PostQuitMessage", "DialogBoxParamA", "SetFocus", "AdjustWindowRect",
            "RegisterClassA", "LoadCursorA", "DefWindowProcA", "ClipCursor", "GetWindowLongA", "GetClientRect",
            "ReleaseDC", "GetDC", "CreateWindowExA", "ShowCursor", "SetWindowLongA", "DestroyWindow", "PeekMessageA",
            "UpdateWindow", "MessageBoxA", "SetWindowTextA", "ClientToScreen"}},
        {"WINMM.dll", 0x6E0, {"waveOutWrite", "waveOutOpen", "timeGetDevCaps", "timeBeginPeriod", "sndPlaySoundA",
            "waveOutRestart", "waveOutPause", "timeSetEvent", "waveOutReset", "waveOutUnprepareHeader",
            "waveOutClose", "timeKillEvent", "timeGetTime", "waveOutPrepareHeader", "timeEndPeriod"}},
    };
    // Counts on across the groups while i restarts in each one, so the loop also proves that the
    // table holds the groups in this order with no other rows between them.
    int row = 0;
    for (const Group& g : kGroups) {
        for (size_t i = 0; i < g.functions.size(); i++, row++) {
            // An ASSERT, because a list longer than the table must stop the test before the next
            // lines read past the table's end.
            ASSERT_LT(row, vslImportSlotCount);
            EXPECT_STREQ(vslImportSlots[row].dll, g.dll);
            EXPECT_STREQ(vslImportSlots[row].function, g.functions[i]) << row;
            EXPECT_EQ(vslImportSlots[row].offset, g.offset + 8u * (uint32_t)i) << vslImportSlots[row].function;
        }
    }
    // Catches the opposite case, a table that has more rows after the last one listed here.
    EXPECT_EQ(row, vslImportSlotCount);
    // WINMM has 15 slots, so its last one is at 0x6E0 + 8 * 14 = 0x750.
    EXPECT_EQ(vslImportSlots[row - 1].offset, 0x750u);
}

TEST(VslImports, EveryStandInFillsExactlyOneSlot)
{
    for (int i = 0; i < vslStandInCount; i++) {
        const VslStandInRow& s = vslStandIns[i];
        int                  n = 0;
        for (int r = 0; r < vslImportSlotCount; r++)
            n += strcmp(vslImportSlots[r].dll, s.dll) == 0 && strcmp(vslImportSlots[r].function, s.function) == 0;
        EXPECT_EQ(n, 1) << s.dll << "!" << s.function;
        // An import is either served or dead; a row in both lists would contradict itself.
        EXPECT_FALSE(vslImportIsDead(s.dll, s.function)) << s.function;
    }
}

// A row that names one import but points at a neighbour's stand-in (GetDC
// serving ReleaseDC) shows up as two rows sharing a function.
TEST(VslImports, NoTwoImportsShareAStandIn)
{
    // Starting j after i compares each pair once and never a row with itself.
    for (int i = 0; i < vslStandInCount; i++)
        for (int j = i + 1; j < vslStandInCount; j++)
            EXPECT_NE(vslStandIns[i].standIn, vslStandIns[j].standIn)
                << vslStandIns[i].function << " and " << vslStandIns[j].function;
}

TEST(VslImports, FindsStandInsAndDeadImports)
{
    // DLL names match in any mix of case, as they do on Windows, while function names must match
    // exactly, as with GetProcAddress. The second lookup differs from the first only in the
    // function's case and must fail.
    EXPECT_EQ(vslStandInFind("kernel32.DLL", "Sleep"), (VslProc)&vslStandSleep);
    EXPECT_EQ(vslStandInFind("KERNEL32.dll", "sleep"), nullptr);
    EXPECT_EQ(vslStandInFind("WINMM.dll", "timeGetTime"), (VslProc)&vslStandTimeGetTime);

    struct DeadCase { const char* dll; const char* function; int dead; };
    // DDRAW is dead as a whole, so even an invented function name gives 1, whereas KERNEL32,
    // USER32 and WINMM are judged function by function. The GDI32 row shows that the DLL counts
    // too: GetVersion is dead under KERNEL32 but not there.
    const DeadCase kCases[] = {
        { "ADVAPI32.dll", "RegCloseKey", 1 },   { "ddraw.dll", "AnythingAtAll", 1 },
        { "KERNEL32.dll", "GetVersion", 1 },    { "Kernel32.DLL", "HeapAlloc", 1 },
        { "KERNEL32.dll", "getversion", 0 },    { "KERNEL32.dll", "Sleep", 0 },
        { "USER32.dll", "SetFocus", 1 },        { "USER32.dll", "PeekMessageA", 0 },
        { "WINMM.dll", "timeGetTime", 0 },      { "GDI32.dll", "GetVersion", 0 },
    };
    for (const DeadCase& c : kCases)
        EXPECT_EQ(vslImportIsDead(c.dll, c.function), c.dead) << c.dll << "!" << c.function;
}

TEST(VslImports, KeepsDinputOnlyForTheInputCheck)
{
    // A null value stands for an unset variable, which must count as off just like an empty string
    // or "0".
    struct KeepCase { const char* value; const char* dll; int keeps; };
    const KeepCase kCases[] = {
        { "1", "DINPUT.dll", 1 }, { "yes", "dinput.DLL", 1 }, { "0", "DINPUT.dll", 0 },
        { "", "DINPUT.dll", 0 },  { nullptr, "DINPUT.dll", 0 }, { "1", "WINMM.dll", 0 },
    };
    for (const KeepCase& c : kCases) {
        if (c.value)
            setenv("VSL_INPUT_CHECK", c.value, 1);
        else
            unsetenv("VSL_INPUT_CHECK");
        EXPECT_EQ(vslImportKeepsDll(c.dll), c.keeps) << (c.value ? c.value : "(unset)") << " " << c.dll;
    }
    // The last row leaves VSL_INPUT_CHECK at "1", so this lookup runs with the check switched on
    // and must still return null for a USER32 function.
    EXPECT_EQ(vslRealProc("USER32.dll", "GetAsyncKeyState"), nullptr);
}

TEST(VslImports, DeadSlotReportsItsNameAndCaller)
{
    vslConfigLoadText("", "t.ini");
    // Without a successful init the slots cannot be relied on, so the test stops here instead of
    // jumping through one.
    ASSERT_EQ(vslLoaderInit(), 0);
    VslProc* slot = vslImportSlot("KERNEL32.dll", "GetVersion");
    ASSERT_NE(slot, nullptr);
    // The second argument of jumpAs is the address the stub should see as its caller. The report
    // prints it as eight hex digits, so 0x1234 in the next case comes out as 00001234. The
    // expected text is a regular expression, hence the escaped parentheses.
    EXPECT_EXIT(jumpAs((const void*)*slot, 0x00C0FFEE), ::testing::ExitedWithCode(3),
                "DEAD IMPORT called: KERNEL32.dll!GetVersion \\(the native exe should never reach it\\), "
                "caller 00c0ffee\n");
    EXPECT_EXIT(jumpAs((const void*)*vslImportSlot("ADVAPI32.dll", "RegQueryValueExA"), 0x1234),
                ::testing::ExitedWithCode(3), "DEAD IMPORT called: ADVAPI32.dll!RegQueryValueExA .*caller 00001234\n");
}

TEST(VslImports, StubsStopAtTheirLimit)
{
    int made = 0;
    // Ends only when vslDeadStubMake returns null, so running out of stubs has to be reported that
    // way and not by handing out an old one again.
    while (vslDeadStubMake("X.dll", "f"))
        made++;
    EXPECT_EQ(made, 160);
    // Index 200 lies beyond the 160 stubs, so there is no name to report and a question mark takes
    // its place. The process must still exit with code 3.
    EXPECT_EXIT(deadSlot(200, 0), ::testing::ExitedWithCode(3), "DEAD IMPORT called: \\? ");
}

TEST(VslImports, ThunksJumpThroughTheirSlots)
{
    struct Thunk { void (*fn)(); const char* dll; const char* function; };
    const Thunk kThunks[] = {
        { vslImportThunk_004af9d0, "AVIFIL32.dll", "AVIFileInit" },
        { vslImportThunk_004af9d6, "AVIFIL32.dll", "AVIFileExit" },
        { vslImportThunk_004af9dc, "AVIFIL32.dll", "AVIStreamReadFormat" },
        { vslImportThunk_004af9e2, "AVIFIL32.dll", "AVIStreamInfoA" },
        { vslImportThunk_004af9e8, "AVIFIL32.dll", "AVIStreamRead" },
        { vslImportThunk_004af9ee, "AVIFIL32.dll", "AVIStreamStart" },
        { vslImportThunk_004af9f4, "AVIFIL32.dll", "AVIStreamLength" },
        { vslImportThunk_004af9fa, "AVIFIL32.dll", "AVIStreamTimeToSample" },
        { vslImportThunk_004afa00, "MSVFW32.dll", "DrawDibOpen" },
        { vslImportThunk_004afa06, "AVIFIL32.dll", "AVIStreamGetFrameOpen" },
        { vslImportThunk_004afa0c, "AVIFIL32.dll", "AVIStreamSampleToTime" },
        { vslImportThunk_004afa12, "AVIFIL32.dll", "AVIFileRelease" },
        { vslImportThunk_004afa18, "AVIFIL32.dll", "AVIFileGetStream" },
        { vslImportThunk_004afa24, "AVIFIL32.dll", "AVIFileOpenA" },
        { vslImportThunk_004afa2a, "AVIFIL32.dll", "AVIStreamRelease" },
        { vslImportThunk_004afa30, "AVIFIL32.dll", "AVISaveOptionsFree" },
        { vslImportThunk_004afa36, "MSVFW32.dll", "DrawDibClose" },
        { vslImportThunk_004afa3c, "AVIFIL32.dll", "AVIStreamGetFrameClose" },
        { vslImportThunk_004afa42, "MSVFW32.dll", "DrawDibDraw" },
        { vslImportThunk_004afa48, "AVIFIL32.dll", "AVIStreamGetFrame" },
        { vslImportThunk_004afc58, "DINPUT.dll", "DirectInputCreateEx" },
    };
    for (const Thunk& t : kThunks) {
        // jmp *disp32(%rip): FF 25 disp32, relative to the next instruction.
        const uint8_t* code = (const uint8_t*)t.fn;
        // Both opcode bytes are asserted first, since the four bytes after them are a displacement
        // only if this really is that jump.
        ASSERT_EQ(code[0], 0xFF);
        ASSERT_EQ(code[1], 0x25);
        int32_t disp;
        // Copied with memcpy because the displacement starts at an odd position in the code and
        // need not be aligned for an int32_t.
        memcpy(&disp, code + 2, 4);
        // The instruction is 6 bytes long, 2 of opcode and 4 of displacement. With code at 0x1000
        // and a displacement of 0x20, the slot would be at 0x1000 + 6 + 0x20 = 0x1026. Comparing
        // addresses proves the link without calling anything.
        EXPECT_EQ((const void*)(code + 6 + disp), (const void*)vslImportSlot(t.dll, t.function)) << t.function;
    }
}

VSL_STANDIN_PENDING(vslStandNotBuilt)

TEST(VslImports, PendingStandInReportsItselfThroughAThunk)
{
    vslConfigLoadText("", "t.ini");
    // Init comes before the slot is replaced, so nothing it writes there can undo the test's
    // choice.
    ASSERT_EQ(vslLoaderInit(), 0);
    *vslImportSlot("AVIFIL32.dll", "AVIFileInit") = (VslProc)&vslStandNotBuilt;
    // The thunk reads its slot at the moment of the jump, so the replacement takes effect at once.
    // A jmp pushes no return address, which is why the trap still reports the caller given to
    // jumpAs and not the thunk.
    EXPECT_EXIT(jumpAs((const void*)&vslImportThunk_004af9d0, 0x00ABCDEF), ::testing::ExitedWithCode(3),
                "TRAP: stand-in vslStandNotBuilt is not built yet\n  caller: 00abcdef ");
}
}  // namespace
