#pragma once
#include <cstdint>

// The modal movie loop and the engine's message boxes.
int  qtwPlayMovie(const char* path);  // 1 to go on, 0 when the program is quitting
void qtwApplicationError(const char* text);
void qtwEpicFail(const char* why, const char* file, int32_t line, const char* function);
int  qtwConfirmQuit();  // 1 for yes
