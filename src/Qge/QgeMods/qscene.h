#pragma once
#include <cstdint>

// The scene database; it is read when the scene module lands.
int qsceneInitialize(const char* name);
int qsceneShutdown();
