#pragma once
#include <cstdint>

typedef void (*VslProc)();

// The import slot table in the 32-bit game's import table layout: one 8-byte
// slot per imported function, the DLL groups at their byte offsets.
constexpr int kVslImportSlotWords = 0x758 / 8;
extern "C" VslProc vslImports[kVslImportSlotWords];

struct VslImportRow {
    const char* dll;
    const char* function;
    uint32_t    offset;  // of its slot in vslImports, in bytes
};
struct VslStandInRow {
    const char* dll;
    const char* function;
    VslProc     standIn;
};
extern const VslImportRow  vslImportSlots[];
extern const int           vslImportSlotCount;
extern const VslStandInRow vslStandIns[];
extern const int           vslStandInCount;

VslProc vslStandInFind(const char* dll, const char* function);
int     vslImportIsDead(const char* dll, const char* function);
int     vslImportKeepsDll(const char* dll);
VslProc* vslImportSlot(const char* dll, const char* function);  // null when no row names it

// A real Windows function; there are no Windows DLLs on this system, so null.
void* vslRealProc(const char* dll, const char* function);

// A new dead stub reporting "dll!function" when called; null when none can be made.
VslProc vslDeadStubMake(const char* dll, const char* function);
[[noreturn]] void deadSlot(uint32_t index, uintptr_t caller);

// Test seam: what loading a real DLL gives (null restores "cannot load").
void vslImportsSetDllOpener(void* (*open)(const char* dll));
void* vslImportsOpenDll(const char* dll);

// Jumps through their slot, at the addresses of the game's import jump stubs.
extern "C" {
void vslImportThunk_004af9d0();
void vslImportThunk_004af9d6();
void vslImportThunk_004af9dc();
void vslImportThunk_004af9e2();
void vslImportThunk_004af9e8();
void vslImportThunk_004af9ee();
void vslImportThunk_004af9f4();
void vslImportThunk_004af9fa();
void vslImportThunk_004afa00();
void vslImportThunk_004afa06();
void vslImportThunk_004afa0c();
void vslImportThunk_004afa12();
void vslImportThunk_004afa18();
void vslImportThunk_004afa24();
void vslImportThunk_004afa2a();
void vslImportThunk_004afa30();
void vslImportThunk_004afa36();
void vslImportThunk_004afa3c();
void vslImportThunk_004afa42();
void vslImportThunk_004afa48();
void vslImportThunk_004afc58();
}
