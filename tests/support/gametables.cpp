#include "support/gametables.h"

#include <algorithm>
#include <cstring>

#include "com/action/game.h"
#include "com/qge/LmIF/lmapp.h"
#include "support/restables.h"

// first names only: the high-score page's rider column holds eight glyphs
const char* const kGameRiderNames[kGameRiders] = {"Ash", "Bo", "Cass", "Dev", "Eli", "Fen",
                                                  "Gus", "Ivy", "Jo", "Kit", "Lu", "Max"};

namespace {
void text(std::string& records, size_t at, const char* value, size_t room)
{
    std::memcpy(&records[at], value, std::min(std::strlen(value), room - 1));
}

void word(std::string& records, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        records[at + size_t(i)] = char(value >> (8 * i));
}
}  // namespace

std::string gameRiderTable()
{
    constexpr size_t kRecord = 24;
    std::string      records(kGameRiders * 5 * kRecord, '\0');
    for (int32_t r = 0; r < kGameRiders; r++) {
        // the first record: rider number and look count, then the name; the
        // other four the rider's four bikes by number
        const size_t at = size_t(r) * 5 * kRecord;
        word(records, at, uint32_t(r));
        word(records, at + 4, 9);
        text(records, at + 8, kGameRiderNames[r], 16);
        for (uint32_t b = 0; b < 4; b++)
            word(records, at + (b + 1) * kRecord, uint32_t(r) * 4 + b);
    }
    return resTableFile("PLHD", "PLYR", kGameRiders * 5, kRecord, records);
}

std::string gameLevelTable()
{
    constexpr size_t kRecord = 100;
    std::string      records(kGameLevels * kRecord, '\0');
    for (int32_t level = 0; level < kGameLevels; level++) {
        // in the order the game rules fetch them: the level's number and its
        // scene's name, which the program does not read
        const size_t at = size_t(gGameLevelInfoIndex[level]) * kRecord;
        word(records, at, uint32_t(level));
        text(records, at + 4, kLevelSceneNames[level], 32);
    }
    return resTableFile("QMHD", "QMAP", kGameLevels, kRecord, records);
}
