#pragma once
#include <cstdint>

// The chunk reader; its handlers come with the chunk module.
int qiffInitialize();
int qiffShutdown();
