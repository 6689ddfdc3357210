#pragma once
#include <cstdint>

// The engine debug print: an indented line to the debug output.
void DebugString(const char* format, ...);
extern void (*gQdebugPrint)(const char* format, ...);

int qtwDbgInitialize();
int qtwDbgShutdown();
