#pragma once
// What the game keeps between runs: the options and career block, the
// high-score tables and the two player profiles, laid out byte for byte as
// the save file holds them.
#include <cstddef>
#include <cstdint>

constexpr int kComdataRiders      = 12;
constexpr int kComdataLevels      = 12;
constexpr int kComdataCareerLevels = 6;
constexpr int kComdataLevelEntries = 24;
constexpr int kComdataNameBytes   = 13;  // twelve characters and the terminating zero
constexpr int kComdataBikes       = 5;
constexpr int kComdataLooks       = 5;
constexpr int kComdataMusicTracks = 10;
constexpr int kComdataLanguages   = 4;
constexpr int kComdataMaxVolume   = 18;
constexpr int kComdataKeyMapSets  = 5;

#pragma pack(push, 1)
// One rider's goals on one career level.
struct GoalInfo {
    uint8_t spare;
    uint8_t set;          // current goal set 0-2
    uint8_t done;         // goals completed in it
    uint8_t goals[3][12]; // per set, four goals of a status byte and two condition bytes
};

struct RiderCareerRec {
    uint32_t flags;  // reward marks of the game rules
    uint8_t  levels, looks, bikes;
    GoalInfo goals[kComdataCareerLevels];
    uint32_t levelMarks;   // with levelMarks2: one byte per career level; unaligned, as the file has it
    uint16_t levelMarks2;
    uint8_t  learned[11];  // learned tricks and modifiers, one bit each
    uint8_t  spare[2];
};

struct VslSaveOptionsBlock {
    uint32_t       flags;  // unlock word (bytes 0-1) and option word (bytes 2-3)
    uint8_t        effectsVolume, musicVolume;  // 0-18
    uint8_t        musicTrack;
    uint8_t        ridersUnlocked;
    RiderCareerRec riders[kComdataRiders];
    uint8_t        language;
    uint8_t        spare[3];
};

struct HighScoreEntry {
    uint32_t value;
    uint8_t  rider;
    uint8_t  spare[2];
    char     name[kComdataNameBytes];
};

struct VslSaveRecordsBlock {
    uint8_t        header[8];  // not saved
    HighScoreEntry levels[kComdataLevels][kComdataLevelEntries];
};

struct PlayerProfile {
    uint8_t  flags;
    uint8_t  padIndex;  // 0-1
    uint8_t  config;    // control configuration 0-2
    uint8_t  rider;     // 0-11
    uint8_t  look;
    uint8_t  bike;      // 0-4
    uint8_t  viewMode;  // 0-3
    char     name[kComdataNameBytes];
    // Pad buttons of the controls screen's rows: up, down, left, right, then the
    // game buttons 7, 5, 6, 4, 8, 9 and 14 that the controllers remap.
    uint32_t masks[11];
    uint8_t  spare[11];
    uint8_t  keyMapSet;  // keyboard layout 0-4
};
#pragma pack(pop)

static_assert(sizeof(GoalInfo) == 39);
static_assert(sizeof(RiderCareerRec) == 260);
static_assert(offsetof(RiderCareerRec, goals) == 7 && offsetof(RiderCareerRec, levelMarks) == 241);
static_assert(offsetof(RiderCareerRec, levelMarks2) == 245 && offsetof(RiderCareerRec, learned) == 247);
static_assert(offsetof(RiderCareerRec, spare) == 258);
static_assert(sizeof(VslSaveOptionsBlock) == 3132);
static_assert(offsetof(VslSaveOptionsBlock, effectsVolume) == 4 && offsetof(VslSaveOptionsBlock, musicVolume) == 5);
static_assert(offsetof(VslSaveOptionsBlock, ridersUnlocked) == 7 && offsetof(VslSaveOptionsBlock, riders) == 8);
static_assert(offsetof(VslSaveOptionsBlock, language) == 3128);
static_assert(sizeof(HighScoreEntry) == 20 && offsetof(HighScoreEntry, name) == 7);
static_assert(sizeof(VslSaveRecordsBlock) == 8 + 5760);
static_assert(sizeof(PlayerProfile) == 76);
static_assert(offsetof(PlayerProfile, name) == 7 && offsetof(PlayerProfile, masks) == 20);
static_assert(offsetof(PlayerProfile, masks[4]) == 36 && offsetof(PlayerProfile, keyMapSet) == 75);

extern VslSaveOptionsBlock vslSaveOptions;
extern VslSaveRecordsBlock vslSaveRecords;  // holds the built-in tables until a save loads
extern PlayerProfile       vslSaveProfiles[2];

extern int32_t gCurrentPlayer;
extern int32_t gPlayerCount;
extern int32_t gSelLevelSetting;  // the level the high-score lookups read

void      comdataInit();
GoalInfo* comdataGetGoalInfo(int32_t player, int32_t careerLevel);
// Key: mode << 24 | sub-mode << 22 | type << 16 | slot << 12 | index; null
// for a key that keeps no record, or outside the selected level's 24.
HighScoreEntry* comdataGetLevelRecord(uint32_t key);

// After a load: every value the game indexes with that lies out of its range
// takes its default (logged), and every name ends inside its field.
void comdataRepair();
