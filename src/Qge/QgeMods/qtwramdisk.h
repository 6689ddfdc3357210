#pragma once
#include <cstdint>

// Points the graphics library's file table at queued in-memory image buffers,
// so that its image readers read a texture file that is already loaded. Each
// open takes the current buffer; its close moves on to the next.
void RegisterCallBacksForFileSystem();
void ImageBufferSizeType(const void* address, uint32_t size, const char* typeName);  // typeName: e.g. "BMP", or null
void qtwFileRamDiskClear();
