#pragma once
// The resource layer's libraries for tests: table files, one-asset libraries
// and the four libraries written with the least content that opens.
#include <cstdint>
#include <string>

#include "support/qalwriter.h"

class TempDir;

// A table file: FORM { header: count, record size (cut or padded to
// headerBytes); records }.
std::string resTableFile(const char* headerId, const char* recordsId, uint32_t count, uint32_t recordSize,
                         const std::string& records, uint32_t headerBytes = 8);
// A library of one group holding one plain asset.
QalLibrary resOneAsset(uint32_t group, const std::string& bytes);
// MiscData (5 riders), Tables (1 level), Replay and Material, records zeroed.
void resWriteLibraries(TempDir& game);
