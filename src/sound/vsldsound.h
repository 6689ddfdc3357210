#pragma once

// The DirectSound module loader stand-ins; not built yet: each reports itself like a trap.
void vslStandLoadLibraryA();
void vslStandGetProcAddress();
void vslStandFreeLibrary();
