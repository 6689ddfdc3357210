#pragma once
// The old runtime's formatted output (its float rounding, three-digit
// exponents, "1.#INF" texts, 32-bit "l", "%I64") and a scanner that reads
// "l" as 32 bits too.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Returns the whole output's length; stores character k only when
// k < capacity and a terminating 0 at min(length, capacity) when buffer is
// not null, so buffer holds capacity + 1 bytes. "%n" stores nothing.
int32_t formatTo(char* buffer, int32_t capacity, const char* format, va_list args);

// Unbounded, as the carried code calls them.
int crtVsprintf(char* buffer, const char* format, va_list args);
int crtSprintf(char* buffer, const char* format, ...);
// Bounded forms for our own calls: size counts the terminator.
int crtVsnprintf(char* buffer, size_t size, const char* format, va_list args);
int crtSnprintf(char* buffer, size_t size, const char* format, ...);

int vfprintfMsvc(FILE* stream, const char* format, va_list args);  // length or -1
int crtPrintf(const char* format, ...);
int crtFprintf(FILE* stream, const char* format, ...);

int crtVsscanf(const char* text, const char* format, va_list args);
int crtSscanf(const char* text, const char* format, ...);
