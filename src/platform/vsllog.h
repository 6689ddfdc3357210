#pragma once
#include <cstdarg>

void vslLogOpen();  // OpenVastrel.log beside the program
void vslLogOpenIn(const char* dir);  // dir ends in '/'
void vslLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vslLogV(const char* format, va_list args);
void vslLogFlush();
[[noreturn]] void vslExitProcess(int code);

// The folder the program file lives in, with a trailing '/'; empty when unknown.
const char* vslProgramDir();

// Test seam: every formatted line is also handed to the sink (null to stop).
void vslLogSetSink(void (*sink)(const char* text));
