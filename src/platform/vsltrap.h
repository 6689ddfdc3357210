#pragma once
#include <cstddef>
#include <cstdint>

// Loads the symbol files and, unless a debugger is attached, installs the
// crash reporter for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP.
void vslTrapInstall();

// Reports an unported original function reached from caller; exit code 3.
[[noreturn]] void vslOrigTrap(uint32_t original, uintptr_t caller);
// The original address of an unported function whose address is not known:
// 0 lies outside the old image and is described as "?".
constexpr uint32_t kVslOrigUnknown = 0;

// Names an original or native address by the symbol files; returns the length.
int vslDescribeAddress(uintptr_t address, char* buffer, size_t size);

// Test seam: forget the symbols, so that the next description loads the files again.
void vslTrapForgetSymbols();

// A source file's name from src/ on, however the build named it.
const char* vslTrapSourceName(const char* file);

// The game data being read now, so that a fatal error names it first: the file
// layer sets the file (which drops the asset), an asset reader the asset within
// it; each frame starts with none. Names are copied, cut to fit.
constexpr size_t kVslDataNameMax = 160;
void vslTrapDataFile(const char* path);
const char* vslTrapDataFileNow();  // "" when none
void vslTrapDataAsset(const char* asset);
void vslTrapDataClear();
// "while reading PATH (asset NAME)", or "" when none is set; the length.
int vslTrapDataDescribe(char* buffer, size_t size);
// The same as the start of a report's first line, ": " after it; "" when none.
// Every fatal report, trap and exception starts with it.
constexpr size_t kVslDataLeadMax = 2 * kVslDataNameMax + 40;
const char* vslTrapDataLead(char* buffer, size_t size);  // returns buffer

// The game's fatal-error routine (original 0x0047ED10): "fatal error: " with the
// message, file and line, after the data being read when one is set, then the
// caller; exit code 3. Both names are one routine.
extern "C" [[noreturn]] void vslFatalError(const char* message, const char* file, int line, int zero);
extern "C" [[noreturn]] void vslOrigTrap_0047ed10(const char* message, const char* file, int line, int zero);

// Named trap stubs; each takes whatever the original function took and ignores it.
extern "C" {
void vslOrigTrap_004a63c5();
void vslOrigTrap_004a6415();
void vslOrigTrap_004a643e();
void vslOrigTrap_004a6498();
void vslOrigTrap_004a64e6();
void vslOrigTrap_004a64fe();
void vslOrigTrap_004a6803();
void vslOrigTrap_004c6490();
void vslOrigTrap_004c7560();
void vslOrigTrap_004cd510();
void vslOrigTrap_004d6590();
void vslOrigTrap_004e0160();
void vslOrigTrap_004ef4e0();
void vslOrigTrap_004f0da0();
void vslOrigTrap_004f19e0();
void vslOrigTrap_004f1f90();
void vslOrigTrap_004f2070();
void vslOrigTrap_004f25d0();
}

// A stand-in whose module is not built yet reports itself like a trap.
[[noreturn]] void vslTrapUnbuilt(const char* name, uintptr_t caller);
#define VSL_STANDIN_PENDING(name) \
    void name() { vslTrapUnbuilt(#name, (uintptr_t)__builtin_return_address(0)); }

// An original function the copied data still points at but that was not carried:
// VSL_UNSERVED(004d6bbb) defines unserved_004d6bbb.
#define VSL_UNSERVED(hex) \
    extern "C" void unserved_##hex() { vslOrigTrap(0x##hex##u, (uintptr_t)__builtin_return_address(0)); }

// Every fatal report begins here: the first report of the process goes on and
// ends it; a second one on another thread waits for that end, and a fault inside
// the report itself ends the process at once.
void vslTrapEnter();

// When set, every fatal end of the program (a trap, a fatal error, a C-runtime
// assertion or abort, a packet out of link reach) calls it before anything
// else. A fuzz target throws from it, so that a fatal end is an outcome of one
// input and not the end of the run. The crash reporter never calls it.
extern void (*gVslFatalCatch)();

// Generated stubs: 16 bytes each that call target(arg, the caller's return
// address). The area is readable, writable and executable; null when refused.
constexpr int kVslStubBytes = 16;
void* vslStubArea(size_t bytes);
bool  vslStubWrite(void* at, uint32_t arg, void (*target)(uint32_t arg, uintptr_t caller));
