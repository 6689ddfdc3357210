#pragma once
// Read-only stand-ins for the Win32 file calls, on SDL IO streams, and the
// path hook every file the platform layer opens for the game goes through.
#include "compat/vslwin32.h"

HANDLE VSL_WINAPI vslStandCreateFileA(const char* name, DWORD access, DWORD shareMode, void* security,
                                      DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL VSL_WINAPI   vslStandReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytesRead, void* overlapped);
DWORD VSL_WINAPI  vslStandSetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL VSL_WINAPI   vslStandCloseHandle(HANDLE file);

// The game's names use backslashes and any case: '\' becomes '/' and each
// component is matched ignoring (ASCII) case against its folder's entries; a
// component that matches nothing is kept as it is. The result stays valid
// until the same thread has made three more calls; never free it.
const char* vslPathResolve(const char* path);
