#pragma once
// The save file "save\SAVE.DAT": the three save blocks in one image of
// 9,052 bytes.
#include <cstdint>

constexpr uint32_t kSaveFileSize     = 9052;
constexpr uint32_t kSaveFileMagic    = 0x2A81511C;
constexpr uint32_t kSaveFileOptions  = 8;
constexpr uint32_t kSaveFileRecords  = 0xC44;
constexpr uint32_t kSaveFileProfiles = 0x22C4;

// Results of the save-file calls.
enum SaveFileResult : int32_t {
    kSaveFileOk       = 0,
    kSaveFileNoFile   = 5,  // cannot open (read or write); saveFileClose: no save
    kSaveFileThere    = 6,  // saveFileClose: a save exists
    kSaveFileInvalid  = 8,
    kSaveFileShort    = 9,  // short read or write
    kSaveFileNoMemory = -1,
};

int32_t saveFileRead();   // memory unchanged unless 0
int32_t saveFileWrite();  // the old file stays as it was unless 0
int32_t saveFileClose();
