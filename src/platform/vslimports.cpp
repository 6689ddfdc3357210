#include "platform/vslimports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/drvmovie.h"
#include "driver/drvsystem.h"
#include "platform/vslcstr.h"
#include "platform/vsldinput.h"
#include "platform/vslfile.h"
#include "platform/vsllog.h"
#include "platform/vsltime.h"
#include "platform/vsltimer.h"
#include "platform/vsltrap.h"
#include "platform/vslwindow.h"
#include "sound/vslavi.h"
#include "sound/vsldsound.h"
#include "sound/vslwaveout.h"

// Starts out all null, so a thunk whose slot was not filled would jump to address 0. The assembly
// below refers to this array by its plain name, which works because it is a global outside any
// namespace; renaming it or making it a namespace member means changing VSL_THUNK too. The highest
// offset in the table, 0x750, is element 234, so the array needs at least 235 elements.
VslProc vslImports[kVslImportSlotWords];

// The third column is a byte offset into vslImports, not an index: ReadFile at 0x240 is element
// 0x240 / 8 = 72. Offsets rise by 8 within a DLL and leave a gap before the next one, as from
// 0x018 for the last ADVAPI32 row to 0x078 for the first AVIFIL32 row. The thunks repeat some of
// these offsets as literals, so a row that moves must be changed there as well.
const VslImportRow vslImportSlots[] = {
    {"ADVAPI32.dll", "RegQueryValueExA", 0x000},
    {"ADVAPI32.dll", "RegCloseKey", 0x008},
    {"ADVAPI32.dll", "RegOpenKeyExA", 0x010},
    {"ADVAPI32.dll", "RegCreateKeyExA", 0x018},
    {"AVIFIL32.dll", "AVIStreamGetFrame", 0x078},
    {"AVIFIL32.dll", "AVIStreamReadFormat", 0x080},
    {"AVIFIL32.dll", "AVIFileExit", 0x088},
    {"AVIFIL32.dll", "AVIStreamGetFrameClose", 0x090},
    {"AVIFIL32.dll", "AVISaveOptionsFree", 0x098},
    {"AVIFIL32.dll", "AVIStreamRelease", 0x0A0},
    {"AVIFIL32.dll", "AVIFileOpenA", 0x0A8},
    {"AVIFIL32.dll", "AVIStreamTimeToSample", 0x0B0},
    {"AVIFIL32.dll", "AVIStreamLength", 0x0B8},
    {"AVIFIL32.dll", "AVIStreamStart", 0x0C0},
    {"AVIFIL32.dll", "AVIFileRelease", 0x0C8},
    {"AVIFIL32.dll", "AVIStreamSampleToTime", 0x0D0},
    {"AVIFIL32.dll", "AVIStreamGetFrameOpen", 0x0D8},
    {"AVIFIL32.dll", "AVIStreamInfoA", 0x0E0},
    {"AVIFIL32.dll", "AVIStreamRead", 0x0E8},
    {"AVIFIL32.dll", "AVIFileInit", 0x0F0},
    {"AVIFIL32.dll", "AVIStreamAddRef", 0x0F8},
    {"AVIFIL32.dll", "AVIFileGetStream", 0x100},
    {"DDRAW.dll", "DirectDrawCreate", 0x178},
    {"DDRAW.dll", "DirectDrawEnumerateA", 0x180},
    {"DINPUT.dll", "DirectInputCreateEx", 0x1E0},
    {"KERNEL32.dll", "ReadFile", 0x240},
    {"KERNEL32.dll", "FreeLibrary", 0x248},
    {"KERNEL32.dll", "CloseHandle", 0x250},
    {"KERNEL32.dll", "LoadLibraryA", 0x258},
    {"KERNEL32.dll", "SetFilePointer", 0x260},
    {"KERNEL32.dll", "EnterCriticalSection", 0x268},
    {"KERNEL32.dll", "LeaveCriticalSection", 0x270},
    {"KERNEL32.dll", "DeleteCriticalSection", 0x278},
    {"KERNEL32.dll", "InitializeCriticalSection", 0x280},
    {"KERNEL32.dll", "CreateFileA", 0x288},
    {"KERNEL32.dll", "FreeEnvironmentStringsW", 0x290},
    {"KERNEL32.dll", "LCMapStringA", 0x298},
    {"KERNEL32.dll", "GetTimeZoneInformation", 0x2A0},
    {"KERNEL32.dll", "LCMapStringW", 0x2A8},
    {"KERNEL32.dll", "OutputDebugStringA", 0x2B0},
    {"KERNEL32.dll", "DebugBreak", 0x2B8},
    {"KERNEL32.dll", "Sleep", 0x2C0},
    {"KERNEL32.dll", "GetTickCount", 0x2C8},
    {"KERNEL32.dll", "QueryPerformanceFrequency", 0x2D0},
    {"KERNEL32.dll", "QueryPerformanceCounter", 0x2D8},
    {"KERNEL32.dll", "HeapFree", 0x2E0},
    {"KERNEL32.dll", "GetModuleFileNameA", 0x2E8},
    {"KERNEL32.dll", "HeapAlloc", 0x2F0},
    {"KERNEL32.dll", "GetModuleHandleA", 0x2F8},
    {"KERNEL32.dll", "GetStartupInfoA", 0x300},
    {"KERNEL32.dll", "GetCommandLineA", 0x308},
    {"KERNEL32.dll", "GetVersion", 0x310},
    {"KERNEL32.dll", "ExitProcess", 0x318},
    {"KERNEL32.dll", "TerminateProcess", 0x320},
    {"KERNEL32.dll", "GetCurrentProcess", 0x328},
    {"KERNEL32.dll", "GetEnvironmentVariableA", 0x330},
    {"KERNEL32.dll", "GetVersionExA", 0x338},
    {"KERNEL32.dll", "HeapDestroy", 0x340},
    {"KERNEL32.dll", "HeapCreate", 0x348},
    {"KERNEL32.dll", "VirtualFree", 0x350},
    {"KERNEL32.dll", "VirtualAlloc", 0x358},
    {"KERNEL32.dll", "HeapReAlloc", 0x360},
    {"KERNEL32.dll", "IsBadWritePtr", 0x368},
    {"KERNEL32.dll", "GetLastError", 0x370},
    {"KERNEL32.dll", "SetConsoleCtrlHandler", 0x378},
    {"KERNEL32.dll", "UnhandledExceptionFilter", 0x380},
    {"KERNEL32.dll", "FreeEnvironmentStringsA", 0x388},
    {"KERNEL32.dll", "GetProcAddress", 0x390},
    {"KERNEL32.dll", "WideCharToMultiByte", 0x398},
    {"KERNEL32.dll", "GetEnvironmentStrings", 0x3A0},
    {"KERNEL32.dll", "GetEnvironmentStringsW", 0x3A8},
    {"KERNEL32.dll", "SetHandleCount", 0x3B0},
    {"KERNEL32.dll", "GetStdHandle", 0x3B8},
    {"KERNEL32.dll", "GetFileType", 0x3C0},
    {"KERNEL32.dll", "RtlUnwind", 0x3C8},
    {"KERNEL32.dll", "WriteFile", 0x3D0},
    {"KERNEL32.dll", "RaiseException", 0x3D8},
    {"KERNEL32.dll", "MultiByteToWideChar", 0x3E0},
    {"KERNEL32.dll", "GetSystemTime", 0x3E8},
    {"KERNEL32.dll", "GetLocalTime", 0x3F0},
    {"KERNEL32.dll", "FlushFileBuffers", 0x3F8},
    {"KERNEL32.dll", "GetCPInfo", 0x400},
    {"KERNEL32.dll", "GetACP", 0x408},
    {"KERNEL32.dll", "GetOEMCP", 0x410},
    {"KERNEL32.dll", "GetStringTypeA", 0x418},
    {"KERNEL32.dll", "GetStringTypeW", 0x420},
    {"KERNEL32.dll", "SetStdHandle", 0x428},
    {"KERNEL32.dll", "SetEndOfFile", 0x430},
    {"KERNEL32.dll", "CompareStringA", 0x438},
    {"KERNEL32.dll", "CompareStringW", 0x440},
    {"KERNEL32.dll", "SetEnvironmentVariableA", 0x448},
    {"MSVFW32.dll", "DrawDibDraw", 0x510},
    {"MSVFW32.dll", "DrawDibOpen", 0x518},
    {"MSVFW32.dll", "DrawDibClose", 0x520},
    {"USER32.dll", "DispatchMessageA", 0x580},
    {"USER32.dll", "EndDialog", 0x588},
    {"USER32.dll", "GetDlgItem", 0x590},
    {"USER32.dll", "SendMessageA", 0x598},
    {"USER32.dll", "TranslateMessage", 0x5A0},
    {"USER32.dll", "ShowWindow", 0x5A8},
    {"USER32.dll", "SetWindowPos", 0x5B0},
    {"USER32.dll", "PostQuitMessage", 0x5B8},
    {"USER32.dll", "DialogBoxParamA", 0x5C0},
    {"USER32.dll", "SetFocus", 0x5C8},
    {"USER32.dll", "AdjustWindowRect", 0x5D0},
    {"USER32.dll", "RegisterClassA", 0x5D8},
    {"USER32.dll", "LoadCursorA", 0x5E0},
    {"USER32.dll", "DefWindowProcA", 0x5E8},
    {"USER32.dll", "ClipCursor", 0x5F0},
    {"USER32.dll", "GetWindowLongA", 0x5F8},
    {"USER32.dll", "GetClientRect", 0x600},
    {"USER32.dll", "ReleaseDC", 0x608},
    {"USER32.dll", "GetDC", 0x610},
    {"USER32.dll", "CreateWindowExA", 0x618},
    {"USER32.dll", "ShowCursor", 0x620},
    {"USER32.dll", "SetWindowLongA", 0x628},
    {"USER32.dll", "DestroyWindow", 0x630},
    {"USER32.dll", "PeekMessageA", 0x638},
    {"USER32.dll", "UpdateWindow", 0x640},
    {"USER32.dll", "MessageBoxA", 0x648},
    {"USER32.dll", "SetWindowTextA", 0x650},
    {"USER32.dll", "ClientToScreen", 0x658},
    {"WINMM.dll", "waveOutWrite", 0x6E0},
    {"WINMM.dll", "waveOutOpen", 0x6E8},
    {"WINMM.dll", "timeGetDevCaps", 0x6F0},
    {"WINMM.dll", "timeBeginPeriod", 0x6F8},
    {"WINMM.dll", "sndPlaySoundA", 0x700},
    {"WINMM.dll", "waveOutRestart", 0x708},
    {"WINMM.dll", "waveOutPause", 0x710},
    {"WINMM.dll", "timeSetEvent", 0x718},
    {"WINMM.dll", "waveOutReset", 0x720},
    {"WINMM.dll", "waveOutUnprepareHeader", 0x728},
    {"WINMM.dll", "waveOutClose", 0x730},
    {"WINMM.dll", "timeKillEvent", 0x738},
    {"WINMM.dll", "timeGetTime", 0x740},
    {"WINMM.dll", "waveOutPrepareHeader", 0x748},
    {"WINMM.dll", "timeEndPeriod", 0x750},
};
const int vslImportSlotCount = sizeof vslImportSlots / sizeof vslImportSlots[0];
static_assert(sizeof vslImportSlots / sizeof vslImportSlots[0] == 137);

const VslStandInRow vslStandIns[] = {
    { "AVIFIL32.dll", "AVIStreamGetFrame", (VslProc)&vslStandAVIStreamGetFrame },
    { "AVIFIL32.dll", "AVIStreamReadFormat", (VslProc)&vslStandAVIStreamReadFormat },
    { "AVIFIL32.dll", "AVIFileExit", (VslProc)&vslStandAVIFileExit },
    { "AVIFIL32.dll", "AVIStreamGetFrameClose", (VslProc)&vslStandAVIStreamGetFrameClose },
    { "AVIFIL32.dll", "AVISaveOptionsFree", (VslProc)&vslStandAVISaveOptionsFree },
    { "AVIFIL32.dll", "AVIStreamRelease", (VslProc)&vslStandAVIStreamRelease },
    { "AVIFIL32.dll", "AVIFileOpenA", (VslProc)&vslStandAVIFileOpenA },
    { "AVIFIL32.dll", "AVIStreamTimeToSample", (VslProc)&vslStandAVIStreamTimeToSample },
    { "AVIFIL32.dll", "AVIStreamLength", (VslProc)&vslStandAVIStreamLength },
    { "AVIFIL32.dll", "AVIStreamStart", (VslProc)&vslStandAVIStreamStart },
    { "AVIFIL32.dll", "AVIFileRelease", (VslProc)&vslStandAVIFileRelease },
    { "AVIFIL32.dll", "AVIStreamSampleToTime", (VslProc)&vslStandAVIStreamSampleToTime },
    { "AVIFIL32.dll", "AVIStreamGetFrameOpen", (VslProc)&vslStandAVIStreamGetFrameOpen },
    { "AVIFIL32.dll", "AVIStreamInfoA", (VslProc)&vslStandAVIStreamInfoA },
    { "AVIFIL32.dll", "AVIStreamRead", (VslProc)&vslStandAVIStreamRead },
    { "AVIFIL32.dll", "AVIFileInit", (VslProc)&vslStandAVIFileInit },
    { "AVIFIL32.dll", "AVIStreamAddRef", (VslProc)&vslStandAVIStreamAddRef },
    { "AVIFIL32.dll", "AVIFileGetStream", (VslProc)&vslStandAVIFileGetStream },
    { "DINPUT.dll", "DirectInputCreateEx", (VslProc)&vslStandDirectInputCreateEx },
    { "KERNEL32.dll", "ReadFile", (VslProc)&vslStandReadFile },
    { "KERNEL32.dll", "FreeLibrary", (VslProc)&vslStandFreeLibrary },
    { "KERNEL32.dll", "CloseHandle", (VslProc)&vslStandCloseHandle },
    { "KERNEL32.dll", "LoadLibraryA", (VslProc)&vslStandLoadLibraryA },
    { "KERNEL32.dll", "SetFilePointer", (VslProc)&vslStandSetFilePointer },
    { "KERNEL32.dll", "EnterCriticalSection", (VslProc)&vslStandEnterCriticalSection },
    { "KERNEL32.dll", "LeaveCriticalSection", (VslProc)&vslStandLeaveCriticalSection },
    { "KERNEL32.dll", "DeleteCriticalSection", (VslProc)&vslStandDeleteCriticalSection },
    { "KERNEL32.dll", "InitializeCriticalSection", (VslProc)&vslStandInitializeCriticalSection },
    { "KERNEL32.dll", "CreateFileA", (VslProc)&vslStandCreateFileA },
    { "KERNEL32.dll", "OutputDebugStringA", (VslProc)&vslStandOutputDebugStringA },
    { "KERNEL32.dll", "DebugBreak", (VslProc)&vslStandDebugBreak },
    { "KERNEL32.dll", "Sleep", (VslProc)&vslStandSleep },
    { "KERNEL32.dll", "GetTickCount", (VslProc)&vslStandGetTickCount },
    { "KERNEL32.dll", "QueryPerformanceFrequency", (VslProc)&vslStandQueryPerformanceFrequency },
    { "KERNEL32.dll", "QueryPerformanceCounter", (VslProc)&vslStandQueryPerformanceCounter },
    { "KERNEL32.dll", "GetProcAddress", (VslProc)&vslStandGetProcAddress },
    { "MSVFW32.dll", "DrawDibDraw", (VslProc)&vslStandDrawDibDraw },
    { "MSVFW32.dll", "DrawDibOpen", (VslProc)&vslStandDrawDibOpen },
    { "MSVFW32.dll", "DrawDibClose", (VslProc)&vslStandDrawDibClose },
    { "USER32.dll", "DispatchMessageA", (VslProc)&vslStandDispatchMessageA },
    { "USER32.dll", "TranslateMessage", (VslProc)&vslStandTranslateMessage },
    { "USER32.dll", "PostQuitMessage", (VslProc)&vslStandPostQuitMessage },
    { "USER32.dll", "DialogBoxParamA", (VslProc)&vslStandDialogBoxParamA },
    { "USER32.dll", "AdjustWindowRect", (VslProc)&vslStandAdjustWindowRect },
    { "USER32.dll", "DefWindowProcA", (VslProc)&vslStandDefWindowProcA },
    { "USER32.dll", "ClipCursor", (VslProc)&vslStandClipCursor },
    { "USER32.dll", "GetWindowLongA", (VslProc)&vslStandGetWindowLongA },
    { "USER32.dll", "GetClientRect", (VslProc)&vslStandGetClientRect },
    { "USER32.dll", "ReleaseDC", (VslProc)&vslStandReleaseDC },
    { "USER32.dll", "GetDC", (VslProc)&vslStandGetDC },
    { "USER32.dll", "ShowCursor", (VslProc)&vslStandShowCursor },
    { "USER32.dll", "PeekMessageA", (VslProc)&vslStandPeekMessageA },
    { "USER32.dll", "MessageBoxA", (VslProc)&vslStandMessageBoxA },
    { "USER32.dll", "SetWindowTextA", (VslProc)&vslStandSetWindowTextA },
    { "WINMM.dll", "waveOutWrite", (VslProc)&vslStandWaveOutWrite },
    { "WINMM.dll", "waveOutOpen", (VslProc)&vslStandWaveOutOpen },
    { "WINMM.dll", "timeGetDevCaps", (VslProc)&vslStandTimeGetDevCaps },
    { "WINMM.dll", "timeBeginPeriod", (VslProc)&vslStandTimeBeginPeriod },
    { "WINMM.dll", "sndPlaySoundA", (VslProc)&vslStandSndPlaySoundA },
    { "WINMM.dll", "waveOutRestart", (VslProc)&vslStandWaveOutRestart },
    { "WINMM.dll", "waveOutPause", (VslProc)&vslStandWaveOutPause },
    { "WINMM.dll", "timeSetEvent", (VslProc)&vslStandTimeSetEvent },
    { "WINMM.dll", "waveOutReset", (VslProc)&vslStandWaveOutReset },
    { "WINMM.dll", "waveOutUnprepareHeader", (VslProc)&vslStandWaveOutUnprepareHeader },
    { "WINMM.dll", "waveOutClose", (VslProc)&vslStandWaveOutClose },
    { "WINMM.dll", "timeKillEvent", (VslProc)&vslStandTimeKillEvent },
    { "WINMM.dll", "timeGetTime", (VslProc)&vslStandTimeGetTime },
    { "WINMM.dll", "waveOutPrepareHeader", (VslProc)&vslStandWaveOutPrepareHeader },
    { "WINMM.dll", "timeEndPeriod", (VslProc)&vslStandTimeEndPeriod },
};
const int vslStandInCount = sizeof vslStandIns / sizeof vslStandIns[0];
// Catches a row lost or added by accident; the count has to change together with the table.
static_assert(sizeof vslStandIns / sizeof vslStandIns[0] == 69);

namespace {
const char* const kDeadKernel32[] = {
    "CompareStringA", "CompareStringW", "ExitProcess", "FlushFileBuffers", "FreeEnvironmentStringsA",
    "FreeEnvironmentStringsW", "GetACP", "GetCommandLineA", "GetCPInfo", "GetCurrentProcess",
    "GetEnvironmentStrings", "GetEnvironmentStringsW", "GetEnvironmentVariableA", "GetFileType", "GetLastError",
    "GetLocalTime", "GetModuleFileNameA", "GetModuleHandleA", "GetOEMCP", "GetStartupInfoA", "GetStdHandle",
    "GetStringTypeA", "GetStringTypeW", "GetSystemTime", "GetTimeZoneInformation", "GetVersion", "GetVersionExA",
    "HeapAlloc", "HeapCreate", "HeapDestroy", "HeapFree", "HeapReAlloc", "IsBadWritePtr", "LCMapStringA",
    "LCMapStringW", "MultiByteToWideChar", "RaiseException", "RtlUnwind", "SetConsoleCtrlHandler", "SetEndOfFile",
    "SetEnvironmentVariableA", "SetHandleCount", "SetStdHandle", "TerminateProcess", "UnhandledExceptionFilter",
    "VirtualAlloc", "VirtualFree", "WideCharToMultiByte", "WriteFile",
};
static_assert(sizeof kDeadKernel32 / sizeof kDeadKernel32[0] == 49);

const char* const kDeadUser32[] = {
    "ClientToScreen", "CreateWindowExA", "DestroyWindow", "LoadCursorA", "RegisterClassA", "SetWindowLongA",
    "SetWindowPos", "ShowWindow", "UpdateWindow", "EndDialog", "GetDlgItem", "SendMessageA", "SetFocus",
};
static_assert(sizeof kDeadUser32 / sizeof kDeadUser32[0] == 13);

// Upper limit for stubs made during the run, well above the 68 dead imports in the table.
constexpr int kDeadMax = 160;
// One block for all stubs, obtained at the first request. Stub i lies at deadArea + i *
// kVslStubBytes and its name is deadNames[i], so the index written into a stub is enough to find
// the name again.
uint8_t*      deadArea;
char          deadNames[kDeadMax][64];
// Counts finished stubs only, and is also the index of the next one. It is a plain int without a
// lock, so stubs must be made by one thread at a time.
int           deadCount;

void* noDll(const char*) { return nullptr; }
// Never null: it starts as noDll and the setter puts noDll back when given null, so
// vslImportsOpenDll can call it without a test.
void* (*gOpenDll)(const char*) = noDll;

// The count is passed along because an array handed over as a pointer no longer knows its size.
// The comparison is exact, case included.
bool listed(const char* const* names, size_t count, const char* function)
{
    for (size_t i = 0; i < count; i++)
        if (strcmp(names[i], function) == 0)
            return true;
    return false;
}

// Has the signature vslStubWrite takes as its target and hands both values on to deadSlot, which
// is visible outside this file's unnamed namespace.
void deadTarget(uint32_t index, uintptr_t caller) { deadSlot(index, caller); }
}  // namespace

VslProc vslStandInFind(const char* dll, const char* function)
{
    for (const VslStandInRow& row : vslStandIns)
        if (vslAsciiStricmp(row.dll, dll) == 0 && strcmp(row.function, function) == 0)
            return row.standIn;
    return nullptr;
}

int vslImportIsDead(const char* dll, const char* function)
{
    // These two DLLs are dead as a whole, so the function name is not looked at; even a name
    // missing from vslImportSlots counts as dead.
    if (vslAsciiStricmp(dll, "ADVAPI32.dll") == 0 || vslAsciiStricmp(dll, "DDRAW.dll") == 0)
        return 1;
    if (vslAsciiStricmp(dll, "KERNEL32.dll") == 0)
        return listed(kDeadKernel32, sizeof kDeadKernel32 / sizeof kDeadKernel32[0], function);
    if (vslAsciiStricmp(dll, "USER32.dll") == 0)
        return listed(kDeadUser32, sizeof kDeadUser32 / sizeof kDeadUser32[0], function);
    return 0;
}

// Only DINPUT.dll can give 1, and only while the VSL_INPUT_CHECK variable switches it on. The
// environment is read at each call, so nothing is remembered between calls.
int vslImportKeepsDll(const char* dll)
{
    if (vslAsciiStricmp(dll, "DINPUT.dll") != 0)
        return 0;
    const char* check = getenv("VSL_INPUT_CHECK");
    // Unset, empty or anything that begins with '0' means off: "1" and "yes" give 1, "0" and "01"
    // give 0.
    return check && check[0] && check[0] != '0';
}

// Returns the address of the slot, not its content, so the caller can write the function pointer
// through it. Null means the table has no such import and must be tested before writing.
VslProc* vslImportSlot(const char* dll, const char* function)
{
    for (const VslImportRow& row : vslImportSlots)
        if (vslAsciiStricmp(row.dll, dll) == 0 && strcmp(row.function, function) == 0)
            return &vslImports[row.offset / sizeof(VslProc)];
    return nullptr;
}

// No Windows DLL loads on this system: every caller sees the function as absent.
void* vslRealProc(const char*, const char*) { return nullptr; }

// Goes through the replaceable opener; unless one has been set, the answer is null for any DLL.
void* vslImportsOpenDll(const char* dll) { return gOpenDll(dll); }
void  vslImportsSetDllOpener(void* (*open)(const char*)) { gOpenDll = open ? open : noDll; }

// Makes a small callable piece of code that reports "dll!function" when it runs. Null when the
// table is full, the area cannot be had or the stub cannot be written; the caller has to check.
// Asking twice for the same function gives two stubs and uses up two entries.
VslProc vslDeadStubMake(const char* dll, const char* function)
{
    if (deadCount >= kDeadMax)
        return nullptr;
    // Taken once at full size, so stubs handed out earlier keep their addresses when later ones
    // are added. If it fails, deadArea stays null and the next call tries again.
    if (!deadArea)
        deadArea = (uint8_t*)vslStubArea((size_t)kDeadMax * kVslStubBytes);
    if (!deadArea)
        return nullptr;
    uint8_t* at = deadArea + deadCount * kVslStubBytes;
    // On failure the count is left alone, so the next call writes to the same place and no index
    // is left without a name.
    if (!vslStubWrite(at, (uint32_t)deadCount, deadTarget))
        return nullptr;
    // Cut to 63 characters if need be; a long one such as "KERNEL32.dll!FreeEnvironmentStringsW"
    // takes 36.
    snprintf(deadNames[deadCount], sizeof deadNames[0], "%s!%s", dll, function);
    deadCount++;
    // Goes by way of void* because the stub is known as bytes, while the slot wants a function
    // pointer.
    return (VslProc)(void*)at;
}

// Reached from a stub through deadTarget, with the index stored in that stub and the caller's
// address. It ends the process instead of returning, because the caller would go on with a result
// that no code has produced.
void deadSlot(uint32_t index, uintptr_t caller)
{
    vslTrapEnter();
    char data[kVslDataLeadMax];
    // An index outside the finished stubs prints "?" instead of reading beyond the names in use.
    // The address is cut to its low 32 bits to fit the eight hex digits.
    vslLog("%sDEAD IMPORT called: %s (the native exe should never reach it), caller %08x\n",
           vslTrapDataLead(data, sizeof data), index < (uint32_t)deadCount ? deadNames[index] : "?",
           (uint32_t)caller);
    vslExitProcess(3);
}

// Each thunk reads its slot when called, so it serves whatever the loader put there.
#define VSL_THUNK(hex, offset)                                   \
    ".globl vslImportThunk_" #hex "\n"                           \
    ".type vslImportThunk_" #hex ", @function\n"                 \
    ".p2align 4\n"                                               \
    "vslImportThunk_" #hex ":\n"                                 \
    "    jmp *vslImports+" #offset "(%rip)\n"                    \
    ".size vslImportThunk_" #hex ", .-vslImportThunk_" #hex "\n"

asm(".text\n"
    VSL_THUNK(004af9d0, 0x0F0)
    VSL_THUNK(004af9d6, 0x088)
    VSL_THUNK(004af9dc, 0x080)
    VSL_THUNK(004af9e2, 0x0E0)
    VSL_THUNK(004af9e8, 0x0E8)
    VSL_THUNK(004af9ee, 0x0C0)
    VSL_THUNK(004af9f4, 0x0B8)
    VSL_THUNK(004af9fa, 0x0B0)
    VSL_THUNK(004afa00, 0x518)
    VSL_THUNK(004afa06, 0x0D8)
    VSL_THUNK(004afa0c, 0x0D0)
    VSL_THUNK(004afa12, 0x0C8)
    VSL_THUNK(004afa18, 0x100)
    VSL_THUNK(004afa24, 0x0A8)
    VSL_THUNK(004afa2a, 0x0A0)
    VSL_THUNK(004afa30, 0x098)
    VSL_THUNK(004afa36, 0x520)
    VSL_THUNK(004afa3c, 0x090)
    VSL_THUNK(004afa42, 0x510)
    VSL_THUNK(004afa48, 0x078)
    VSL_THUNK(004afc58, 0x1E0)
    ".previous\n");
