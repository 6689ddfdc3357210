#pragma once
#include <cstdint>

// The device file system; its devices come with the file module.
int qfileInitialize();
int qfileShutdown();
