#pragma once
#include <cstdint>

// The object system; its kinds come with the object module.
int qobjInitialize(int32_t count);
int qobjShutdown();
