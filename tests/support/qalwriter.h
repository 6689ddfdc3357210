#pragma once
// Builds asset libraries (.QAL) byte by byte: the header in its short or long
// form, the directory of groups and the entries' data after it.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kQalByReference = 1u << 13;
constexpr uint32_t kQalCompressed  = 1u << 31;  // bit 15 marks it as well
constexpr uint32_t kQalMethod2     = 1u << 30;

struct QalAsset {
    std::string stored;  // the bytes in the file (compressed, plain, or a name with its 0)
    uint32_t    size;    // the entry's size word: the asset's size in bits 0-23
};
struct QalGroup {
    uint32_t              id;
    std::vector<QalAsset> assets;
};
struct QalLibrary {
    bool                  longForm = false;
    uint32_t              infoBits = 0;  // ORed into the info word besides the counts
    std::vector<QalGroup> groups;        // all with the same number of assets
};

std::string qalBuild(const QalLibrary& library);

// A plain asset, and a by-reference one naming a file.
QalAsset qalPlain(const std::string& bytes);
QalAsset qalReference(const std::string& name);
