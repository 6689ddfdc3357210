/*
 * Checks the save data's defaults, the built-in high scores and the two lookups that return
 * pointers into them. The records are globals shared by the tests, so a test that depends on a
 * setting writes it before it calls a lookup. Lookup results are compared by address, which proves
 * that the caller gets the live entry and not a copy. A record key out of range gives null, while
 * a goal level out of range ends the process.
 */
#include "com/action/comdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;

TEST(Comdata, InitWritesTheDefaults)
{
    // The 0xEE fill, like the odd player numbers below, differs from the expected defaults, so a
    // checked field that comdataInit leaves alone shows up as a failure.
    memset(&vslSaveOptions, 0xEE, sizeof vslSaveOptions);
    memset(vslSaveProfiles, 0xEE, sizeof vslSaveProfiles);
    gCurrentPlayer = 5;
    gPlayerCount   = 7;
    comdataInit();
    EXPECT_EQ(vslSaveOptions.flags, 0u);
    EXPECT_EQ(vslSaveOptions.effectsVolume, 18);
    EXPECT_EQ(vslSaveOptions.musicVolume, 18);
    EXPECT_EQ(vslSaveOptions.musicTrack, 1);
    EXPECT_EQ(vslSaveOptions.ridersUnlocked, 10);
    EXPECT_EQ(vslSaveOptions.language, 0);
    for (const RiderCareerRec& r : vslSaveOptions.riders) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
        // Bytewise, so padding and unnamed fields count too: bytes 4 to 6 of each rider's record
        // start at 1, the rest at 0.
        for (uint32_t i = 0; i < sizeof r; i++)
            EXPECT_EQ(b[i], (i >= 4 && i <= 6) ? 1 : 0) << i;
    }
    const uint32_t masks[11] = {0x1, 0x2, 0x4, 0x8, 0x80, 0x20, 0x40, 0x10, 0x100, 0x200, 0x4000};
    for (int n = 0; n < 2; n++) {
        const PlayerProfile& p = vslSaveProfiles[n];
        EXPECT_EQ(p.flags, 3);
        EXPECT_EQ(p.padIndex, n);
        EXPECT_EQ(p.config | p.rider | p.look | p.bike | p.viewMode | p.keyMapSet, 0);
        // The 13 bytes are six letters, six written zeros and the literal's own terminator, so the
        // tail of the name must be cleared.
        EXPECT_EQ(memcmp(p.name, "player\0\0\0\0\0\0", 13), 0);
        EXPECT_EQ(memcmp(p.masks, masks, sizeof masks), 0);
    }
    EXPECT_EQ(gCurrentPlayer, 0);
    EXPECT_EQ(gPlayerCount, 1);
}

// The built-in tables are those of the data file, read here on their own.
TEST(Comdata, BuiltInHighScoresAreTheDataFile)
{
    std::ifstream in(sourceDir() + "/data/highscores.txt");
    ASSERT_TRUE(in) << "data/highscores.txt";
    std::string line;
    int         rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        int                level, entry, rider;
        uint32_t           value;
        std::string        name;
        // std::ws eats the gap before the name, and getline then takes the rest of the line, so a
        // name may contain spaces.
        ASSERT_TRUE(s >> level >> entry >> value >> rider >> std::ws) << line;
        std::getline(s, name);
        ASSERT_TRUE(level >= 0 && level < 12 && entry >= 0 && entry < 24) << line;
        const HighScoreEntry& e = vslSaveRecords.levels[level][entry];
        EXPECT_EQ(e.value, value) << line;
        EXPECT_EQ(e.rider, rider) << line;
        EXPECT_EQ(std::string(e.name, strnlen(e.name, 13)), name) << line;
        EXPECT_EQ(e.name[12], 0) << line;
        rows++;
    }
    // A full count, 288 rows, keeps a shortened data file from passing unnoticed.
    EXPECT_EQ(rows, 12 * 24);
    EXPECT_EQ(vslSaveRecords.levels[0][0].value, 25000u);
    EXPECT_EQ(vslSaveRecords.levels[0][1].value, 20000u);
    EXPECT_EQ(vslSaveRecords.levels[0][2].value, 15000u);
}

// Packs the fields without masking them, so an oversized one would spill into its neighbour. For
// example, key(1, 3, 1, 0, 9) is 0x01C10009.
uint32_t key(uint32_t mode, uint32_t sub, uint32_t type, uint32_t slot, uint32_t index)
{
    return mode << 24 | sub << 22 | type << 16 | slot << 12 | index;
}

struct KeyCase {
    uint32_t key;
    int      entry;  // -1: null
};
// Types 2 to 9 pick entry type + 14 whatever the mode, so mode 200 with type 5 gives 19. Types 0
// and 1 go by mode: mode 0 uses the index itself, up to 23, and mode 1 gives 3 + sub, ignoring the
// index.
const KeyCase kKeys[] = {
    {key(4, 0, 0, 0, 0), 10}, {key(4, 0, 1, 0, 0), 9},   {key(0, 0, 2, 0, 0), 16},  {key(0, 0, 9, 0, 0), 23},
    {key(0, 0, 10, 0, 0), -1}, {key(0, 0, 63, 0, 0), -1}, {key(12, 0, 0, 0, 0), -1}, {key(255, 0, 1, 0, 0), -1},
    {key(200, 3, 5, 2, 7), 19}, {key(0, 0, 0, 0, 5), 5},   {key(0, 2, 1, 3, 23), 23}, {key(0, 0, 0, 0, 24), -1},
    {key(0, 0, 0, 0, 4095), -1}, {key(1, 0, 0, 0, 0), 3}, {key(1, 3, 1, 0, 9), 6},   {key(2, 0, 1, 0, 0), 7},
    {key(2, 0, 0, 0, 0), -1}, {key(3, 0, 1, 0, 0), 8},     {key(3, 0, 0, 0, 0), -1},  {key(5, 0, 1, 0, 0), 11},
    {key(5, 0, 0, 0, 0), -1}, {key(6, 0, 0, 0, 0), 20},    {key(7, 0, 1, 0, 0), 19},  {key(8, 0, 0, 0, 0), 18},
    {key(9, 0, 0, 0, 0), 21}, {key(10, 0, 0, 0, 0), 22},   {key(11, 0, 0, 0, 0), 12}, {key(11, 2, 1, 0, 0), 14},
    // the type's six bits and the index's twelve, whole
    {key(4, 0, 33, 0, 0), -1}, {key(0, 0, 0, 0, 0x805), -1},
};

TEST(Comdata, RecordKeysSelectTheirEntryOfTheSelectedLevel)
{
    for (int level : {0, 7, 11}) {
        gSelLevelSetting = level;
        for (const KeyCase& c : kKeys) {
            SCOPED_TRACE(testing::Message() << "level " << level << " key " << std::hex << c.key);
            HighScoreEntry* e = comdataGetLevelRecord(c.key);
            if (c.entry < 0)
                EXPECT_EQ(e, nullptr);
            else
                EXPECT_EQ(e, &vslSaveRecords.levels[level][c.entry]);
        }
    }
    // Both keys are good on a valid level (entries 0 and 16), so null here comes from the level
    // alone.
    for (int level : {-1, 12, 1000}) {
        gSelLevelSetting = level;
        EXPECT_EQ(comdataGetLevelRecord(key(0, 0, 0, 0, 0)), nullptr) << level;
        EXPECT_EQ(comdataGetLevelRecord(key(0, 0, 2, 0, 0)), nullptr) << level;
    }
}

TEST(Comdata, GoalInfoIsThePlayersRidersLevel)
{
    comdataInit();
    vslSaveProfiles[1].rider = 7;
    EXPECT_EQ(comdataGetGoalInfo(1, 5), &vslSaveOptions.riders[7].goals[5]);
    EXPECT_EQ(comdataGetGoalInfo(0, 0), &vslSaveOptions.riders[0].goals[0]);
    // Pins the byte layout: riders start at 8, each takes 260 bytes, and goals start 7 bytes in at
    // 39 bytes a level, which makes 1913.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(comdataGetGoalInfo(1, 2)) - reinterpret_cast<uint8_t*>(&vslSaveOptions),
              8 + 7 * 260 + 7 + 2 * 39);
    EXPECT_EXIT(comdataGetGoalInfo(0, 6), ExitedWithCode(3), "invalid level for goal info");
}
}  // namespace
