#pragma once
// Read-only stand-ins for the Win32 file calls, on SDL IO streams, and the
// path hook every file the platform layer opens for the game goes through.
#include <cstddef>
#include "compat/vslwin32.h"

HANDLE VSL_WINAPI vslStandCreateFileA(const char* name, DWORD access, DWORD shareMode, void* security,
                                      DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL VSL_WINAPI   vslStandReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytesRead, void* overlapped);
DWORD VSL_WINAPI  vslStandSetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL VSL_WINAPI   vslStandCloseHandle(HANDLE file);

// Test seam: where the real kernel32 file functions for VSL_FILE_CHECK are
// looked up (null restores the system's lookup); the switches are read again
// at the next need.
void vslFileSetRealProc(void* (*proc)(const char* dll, const char* function));

// The game's names use backslashes and any case: '\' becomes '/' and each
// component is matched ignoring (ASCII) case against its folder's entries; a
// component that matches nothing is kept as it is. The result goes into the
// caller's buffer; false (and an empty buffer) for a null path or one that
// does not fit.
constexpr size_t kVslPathMax = 4096;
bool             vslPathResolve(const char* path, char* out, size_t outSize);
