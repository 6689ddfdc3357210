#pragma once
#include <cstdint>

#include "Qge/QgeMods/qfile.h"

// Asset libraries (.QAL): a 28-byte header, a directory of groups, each group
// an id and the same number of entries, and the entries' data, stored plain,
// compressed (two methods) or by reference (the data names another file).

constexpr uint32_t kQassetLongMagic = 0x2A81511Cu;
constexpr uint32_t kQassetHeaderSize = 28;
constexpr uint32_t kQassetRefNameMax = 261;  // with its terminator

struct QfileLibraryHandle {
    QfileHandle* file;
    uint32_t     fileSize;
    uint16_t     groupCount;
    uint16_t     assetsPerGroup;
    uint32_t     current;  // byte offset of the current entry in the directory
    uint8_t*     directory;
    uint32_t     directorySize;
    uint16_t     entrySize;   // 8, or 12 when compressed
    uint16_t     compressed;
    uint16_t     method;      // 0 method 1, 1 method 2
    uint8_t      byReference;
    char         refName[kQassetRefNameMax];
    uint32_t     cachedEntry;  // the entry the last by-reference size query answered, + 1
    uint32_t     cachedSize;
    char         name[kQfilePathMax];  // the library's file, for the fatal errors its assets cause
};

QfileLibraryHandle* qassetOpenLibrary(const char* name);
void                qassetCloseLibrary(QfileLibraryHandle* library);
uint32_t            qassetCount(const QfileLibraryHandle* library);
int                 qassetFind(QfileLibraryHandle* library, uint32_t group, uint32_t asset);
int                 qassetNext(QfileLibraryHandle* library);
uint32_t            qassetSize(QfileLibraryHandle* library);
int                 qassetRead(QfileLibraryHandle* library, void* dst);
void                qassetDump(const QfileLibraryHandle* library);
