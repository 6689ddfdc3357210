/*
 * Holds the saved options, the two player profiles and the high scores, together with their
 * defaults. The default scores are built at compile time, so vslSaveRecords is filled before any
 * code runs, while comdataInit sets options and profiles at start-up and leaves the scores alone.
 * comdataRepair puts out-of-range bytes back to those same defaults. The lookup functions return
 * pointers into the live blocks, so a write through them changes the data itself.
 */
#include "com/action/comdata.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"

namespace {
struct DefaultScore {
    uint8_t     level, entry;
    uint32_t    value;
    uint8_t     rider;
    const char* name;
};
constexpr DefaultScore kDefaultScores[] = {
#include "com/action/highscores.inc"
};

// Run by the compiler only. A level or entry outside the array also stops the build, because
// constant evaluation can't index past its end.
constexpr bool everyEntryOnce()
{
    int seen[kComdataLevels][kComdataLevelEntries] = {};
    for (const DefaultScore& s : kDefaultScores)
        seen[s.level][s.entry]++;
    for (const auto& level : seen)
        for (int n : level)
            if (n != 1)
                return false;
    return true;
}
static_assert(everyEntryOnce(), "the high-score data must list each entry of each level once");

constexpr VslSaveRecordsBlock defaultRecords()
{
    // Zeroed first, and the copy stops one byte short, so every name ends in a zero even if the
    // source is too long.
    VslSaveRecordsBlock b{};
    for (const DefaultScore& s : kDefaultScores) {
        HighScoreEntry& e = b.levels[s.level][s.entry];
        e.value           = s.value;
        e.rider           = s.rider;
        for (int i = 0; s.name[i] && i < kComdataNameBytes - 1; i++)
            e.name[i] = s.name[i];
    }
    return b;
}
constexpr VslSaveRecordsBlock kDefaultRecords = defaultRecords();

constexpr uint8_t kDefaultTrack = 1, kDefaultRidersUnlocked = 10;
// defaultProfile copies as many bytes as the profile's masks field holds, so this array must not
// be shorter than that field.
const uint32_t kDefaultMasks[11] = {0x1, 0x2, 0x4, 0x8, 0x80, 0x20, 0x40, 0x10, 0x100, 0x200, 0x4000};

void defaultProfile(PlayerProfile* p, int n)
{
    memset(p, 0, sizeof *p);
    p->flags    = 3;
    p->padIndex = uint8_t(n);
    // Seven bytes, to include the terminating zero.
    memcpy(p->name, "player", 7);
    memcpy(p->masks, kDefaultMasks, sizeof p->masks);
}

// The record of a key, by the rules the live score records share.
int entryOf(uint32_t key)
{
    // The key packs mode in bits 24-31, sub-mode in 22-23, type in 16-21 and index in 0-11.
    // 0x01400000 is mode 1, sub-mode 1, type 0, which gives entry 4.
    const uint32_t mode = key >> 24, subMode = (key >> 22) & 3, type = (key >> 16) & 0x3F, index = key & 0xFFF;
    // Type is tested before mode, so type 2 gives 16 in any mode. The largest type gives 77, which
    // is why the caller checks the result against the table size.
    if (type >= 2)
        return int(14 + type);
    const bool run = type == 1;
    switch (mode) {
    case 0: return index < uint32_t(kComdataLevelEntries) ? int(index) : -1;
    case 1: return int(3 + subMode);
    case 2: return run ? 7 : -1;
    case 3: return run ? 8 : -1;
    case 4: return run ? 9 : 10;
    case 5: return run ? 11 : -1;
    case 6: return 20;
    case 7: return 19;
    case 8: return 18;
    case 9: return 21;
    case 10: return 22;
    case 11: return int(12 + subMode);
    default: return -1;
    }
}

// An out-of-range byte takes its default; says which.
void keep(uint8_t* value, unsigned limit, uint8_t def, const char* what, int n, unsigned low = 0)
{
    // The lower bound is included and the limit is not, so a limit of 3 accepts 0 to 2.
    if (*value >= low && *value < limit)
        return;
    gQdebugPrint("COMDATA: %s %d is %u, out of range; using %u\n", what, n, *value, def);
    *value = def;
}

void endName(char* name) { name[kComdataNameBytes - 1] = 0; }
}  // namespace

// Aligned, so that their 32-bit fields are, all but the one the layout puts at 241.
alignas(8) VslSaveOptionsBlock vslSaveOptions;
// The initial contents are the defaults, which comdataRepair also reads from kDefaultRecords.
alignas(8) constinit VslSaveRecordsBlock vslSaveRecords = kDefaultRecords;
alignas(8) PlayerProfile       vslSaveProfiles[2];
int32_t             gCurrentPlayer;
int32_t             gPlayerCount;
int32_t             gSelLevelSetting;

void comdataInit()
{
    for (RiderCareerRec& r : vslSaveOptions.riders) {
        // Clears the whole record first; done after the next line, it would wipe the ones set
        // there.
        memset(&r, 0, sizeof r);
        r.levels = r.looks = r.bikes = 1;
    }
    vslSaveOptions.flags          = 0;
    vslSaveOptions.effectsVolume  = kComdataMaxVolume;
    vslSaveOptions.musicVolume    = kComdataMaxVolume;
    vslSaveOptions.musicTrack     = kDefaultTrack;
    vslSaveOptions.ridersUnlocked = kDefaultRidersUnlocked;
    vslSaveOptions.language       = 0;
    for (int n = 0; n < 2; n++)
        defaultProfile(&vslSaveProfiles[n], n);
    gCurrentPlayer = 0;
    gPlayerCount   = 1;
}

GoalInfo* comdataGetGoalInfo(int32_t player, int32_t careerLevel)
{
    if (careerLevel < 0 || careerLevel >= kComdataCareerLevels)
        QGE_FAIL("invalid level for goal info");
    // The player must be 0 or 1, and his rider a valid index, which comdataRepair restores if it
    // is out of range.
    return &vslSaveOptions.riders[vslSaveProfiles[player].rider].goals[careerLevel];
}

HighScoreEntry* comdataGetLevelRecord(uint32_t key)
{
    const int entry = entryOf(key);
    // Null means the key has no record or no valid level is selected, so callers must test the
    // result before using it.
    if (entry < 0 || entry >= kComdataLevelEntries || gSelLevelSetting < 0 || gSelLevelSetting >= kComdataLevels)
        return nullptr;
    return &vslSaveRecords.levels[gSelLevelSetting][entry];
}

void comdataRepair()
{
    for (int n = 0; n < 2; n++) {
        // Works byte by byte: a bad field takes its default and the good ones beside it keep their
        // values.
        PlayerProfile* p = &vslSaveProfiles[n];
        PlayerProfile  def;
        defaultProfile(&def, n);
        keep(&p->padIndex, 2, def.padIndex, "profile pad index", n);
        keep(&p->config, 3, def.config, "profile configuration", n);
        keep(&p->rider, kComdataRiders, def.rider, "profile rider", n);
        keep(&p->look, kComdataLooks, def.look, "profile look", n);
        keep(&p->bike, kComdataBikes, def.bike, "profile bike", n);
        keep(&p->viewMode, 4, def.viewMode, "profile view mode", n);
        keep(&p->keyMapSet, kComdataKeyMapSets, def.keyMapSet, "profile key-map set", n);
        endName(p->name);
    }
    keep(&vslSaveOptions.language, kComdataLanguages, 0, "language", 0);
    // The limit is exclusive, so one is added to let the maximum volume itself pass.
    keep(&vslSaveOptions.effectsVolume, kComdataMaxVolume + 1, kComdataMaxVolume, "effects volume", 0);
    keep(&vslSaveOptions.musicVolume, kComdataMaxVolume + 1, kComdataMaxVolume, "music volume", 0);
    keep(&vslSaveOptions.musicTrack, kComdataMusicTracks, kDefaultTrack, "music track", 0);
    // none unlocked would leave the rider carousel nothing to wrap over
    keep(&vslSaveOptions.ridersUnlocked, kComdataRiders + 1, kDefaultRidersUnlocked, "riders unlocked", 0, 1);
    for (int level = 0; level < kComdataLevels; level++)
        for (int i = 0; i < kComdataLevelEntries; i++) {
            // A bad rider takes the one from the same place in the default table; the score beside
            // it is kept.
            HighScoreEntry* e = &vslSaveRecords.levels[level][i];
            keep(&e->rider, kComdataRiders, kDefaultRecords.levels[level][i].rider, "high-score rider of level",
                 level);
            endName(e->name);
        }
}
