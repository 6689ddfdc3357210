// Rewards: medals on the competition levels and completed goal sets on the
// career levels earn tiers 0-2, each tier its level's rewards, a group's
// rewards when its three levels reach the tier and the final rewards when
// all twelve reach the top.
#include <cstddef>
#include <cstdint>

#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/rider.h"

// clang-format off
const GameReward gGameLevelRewards[12][3][2] = {
    {{{4, 1}, {0, 0}}, {{5, 0}, {0, 0}}, {{6, 0}, {0, 0}}},
    {{{4, 2}, {0, 0}}, {{5, 1}, {0, 0}}, {{6, 1}, {0, 0}}},
    {{{2, 1}, {0, 0}}, {{1, 1}, {0, 0}}, {{6, 2}, {0, 0}}},
    {{{5, 2}, {0, 0}}, {{4, 4}, {0, 0}}, {{6, 3}, {0, 0}}},
    {{{5, 3}, {0, 0}}, {{4, 5}, {0, 0}}, {{6, 4}, {0, 0}}},
    {{{2, 2}, {0, 0}}, {{1, 2}, {4, 6}}, {{6, 5}, {0, 0}}},
    {{{5, 4}, {0, 0}}, {{6, 6}, {0, 0}}, {{4, 7}, {0, 0}}},
    {{{5, 5}, {0, 0}}, {{6, 7}, {0, 0}}, {{4, 8}, {0, 0}}},
    {{{2, 3}, {0, 0}}, {{6, 8}, {0, 0}}, {{4, 9}, {0, 0}}},
    {{{2, 4}, {0, 0}}, {{6, 9}, {0, 0}}, {{4, 10}, {0, 0}}},
    {{{5, 6}, {0, 0}}, {{6, 10}, {0, 0}}, {{4, 11}, {0, 0}}},
    {{{5, 7}, {0, 0}}, {{6, 11}, {0, 0}}, {{3, 10}, {0, 0}}},
};
// Rows are groups of three levels, columns are tiers. Code 0 means no reward, and grant then sets
// no group bit.
const GameReward gGameGroupRewards[4][3] = {
    {{0, 0}, {4, 3}, {7, 0}},
    {{0, 0}, {0, 0}, {7, 1}},
    {{0, 0}, {0, 0}, {1, 3}},
    {{0, 0}, {0, 0}, {1, 4}},
};
// In order: all levels at the top tier, the same reached by each of the first ten riders, and the
// same reached with rider 11. Code 9 is looked up in the table below, so {9, 0} for rider 2
// becomes {10, 3}, which sets option bit 3.
const GameReward gGameFinalRewards[3] = {{9, 0}, {3, 11}, {9, 1}};
const GameReward gGameRiderRewards[12][2] = {
    {{8, 0}, {0, 0}},  {{8, 0}, {0, 0}},  {{10, 3}, {0, 0}}, {{10, 0}, {0, 0}},
    {{10, 4}, {0, 0}}, {{10, 5}, {0, 0}}, {{10, 7}, {0, 0}}, {{10, 1}, {0, 0}},
    {{10, 2}, {0, 0}}, {{10, 6}, {0, 0}}, {{6, 12}, {0, 0}}, {{8, 0}, {0, 0}},
};
// clang-format on

namespace {
// Career word bits.
constexpr uint32_t kMovie = 1u << 0, kAllLevels = 1u << 1, kNewBike = 1u << 6, kNewLook = 1u << 7,
                   kNewLevel = 1u << 8;
// Groups 0-3 take bits 2-5, which fills the gap between kAllLevels and kNewBike exactly.
constexpr uint32_t groupDone(int32_t group) { return 1u << (2 + group); }

// unlockFlags bits.
constexpr uint32_t kFlagAllLevels = 1u << 9, kFlagAllCareers = 1u << 10, kFlagRider11 = 1u << 11;

constexpr uint8_t kHintFlag = 1u << 1;  // of the profile's first byte

bool goalsMode() { return gGameMode == 0 && gGameSubMode == 0; }

int32_t         riderOf(int32_t player) { return vslSaveProfiles[player & 1].rider % kComdataRiders; }
RiderCareerRec& careerOf(int32_t player) { return vslSaveOptions.riders[riderOf(player)]; }

// The medal bytes of the competition levels 6-11 follow the goals.
uint8_t& medalOf(RiderCareerRec& rec, int32_t level)
{
    // Level 6 uses the first byte at levelMarks and level 11 the sixth, so a level below 6 must
    // not be passed.
    return reinterpret_cast<uint8_t*>(&rec)[offsetof(RiderCareerRec, levelMarks) + (level - 6)];
}

// Goals of a set completed, by their status bytes.
int32_t setDone(const GoalInfo& info, int32_t set, bool unrewardedOnly = false)
{
    int32_t n = 0;
    for (int g = 0; g < kGameSetGoals; g++) {
        // Each goal takes three bytes, of which the first is its status.
        const uint8_t s = info.goals[set][3 * g];
        if ((s & kGoalComplete) && (!unrewardedOnly || (s & kGoalUnrewarded)))
            n++;
    }
    return n;
}

// Whether the rider's level has passed tier t.
bool passed(int32_t player, int32_t level, int32_t tier)
{
    if (level >= kComdataCareerLevels) {
        RiderCareerRec& rec = careerOf(player);
        // Medals run from 1 to 3, so a 2 passes tiers 0 and 1 but not 2.
        return medalOf(rec, level) > tier;
    }
    const GoalInfo& info = *comdataGetGoalInfo(player, level);
    // The clamp keeps set a valid index. At the last set, the status bytes then decide whether
    // tier 2 is passed.
    const int32_t   set  = info.set < kGameGoalSets ? info.set : kGameGoalSets - 1;
    return set > tier || (set == tier && setDone(info, set) == kGameSetGoals);
}

// The medal or goal states must be stored before this runs, because passed is asked about this
// level too. Bits 0-5 of unlockFlags mark the level rewards, two per tier, and bits 6-8 the group
// rewards. The level bits are set even when the reward is empty.
void grant(int32_t player, int32_t level, int32_t tier)
{
    RiderRec* r = &gPlayerRecsGroup[player & 1];
    r->unlockFlags |= 1u << (2 * tier);
    gameCompleteGoal(player, gGameLevelRewards[level][tier][0]);
    r->unlockFlags |= 1u << (2 * tier + 1);
    gameCompleteGoal(player, gGameLevelRewards[level][tier][1]);

    const int32_t group = level / 3;
    for (int v = 3 * group; v < 3 * group + 3; v++)
        if (!passed(player, v, tier))
            return;
    if (gGameGroupRewards[group][tier].code != 0) {
        gameCompleteGoal(player, gGameGroupRewards[group][tier]);
        r->unlockFlags |= 1u << (6 + tier);
    }
    if (tier != 2)
        return;
    RiderCareerRec& rec = careerOf(player);
    rec.flags |= groupDone(group);
    for (int v = 0; v < kComdataLevels; v++)
        if (!passed(player, v, tier))
            return;
    r->unlockFlags |= kFlagAllLevels;
    // Set before the loop over the ten riders, which reads the same flag and would otherwise find
    // the present rider unfinished.
    rec.flags |= kAllLevels;
    gameCompleteGoal(player, gGameFinalRewards[0]);
    const int32_t rider = riderOf(player);
    // Rider 10 takes neither branch and gets just the first final reward.
    if (rider < 10) {
        for (int k = 0; k < 10; k++)
            if (!(vslSaveOptions.riders[k].flags & kAllLevels))
                return;
        r->unlockFlags |= kFlagAllCareers;
        gameCompleteGoal(player, gGameFinalRewards[1]);
    } else if (rider == 11) {
        r->unlockFlags |= kFlagRider11;
        gameCompleteGoal(player, gGameFinalRewards[2]);
    }
}

// Unlocks are kept as counts, so id 3 raises a count of 2 to 4, which covers ids 0-3. A lower id
// leaves the count alone, so granting the same reward twice changes nothing.
uint8_t raised(uint8_t count, uint32_t arg) { return count > arg ? count : uint8_t(arg + 1); }
}  // namespace

void gameCompleteGoal(int32_t player, GameReward reward)
{
    RiderCareerRec& rec = careerOf(player);
    // a code 9 stands for the rider's own reward, which may stand for another
    for (int hops = 0; reward.code == 9; hops++) {
        // arg picks one of the two columns in the rider's row. The hop limit ends a chain of code
        // 9 entries that would lead back to itself.
        if (reward.arg > 1 || hops > 2)
            return;
        reward = gGameRiderRewards[riderOf(player)][reward.arg];
    }
    switch (reward.code) {
    case 1:
        rec.bikes = raised(rec.bikes, reward.arg);
        rec.flags |= kNewBike;
        break;
    case 2:
        rec.looks = raised(rec.looks, reward.arg);
        rec.flags |= kNewLook;
        break;
    case 3:
        if (reward.arg > 11)
            QGE_FAIL("goal completion error - char");
        vslSaveOptions.ridersUnlocked = raised(vslSaveOptions.ridersUnlocked, reward.arg);
        break;
    case 4:
        if (reward.arg > 11)
            QGE_FAIL("goal completion error - level");
        rec.levels = raised(rec.levels, reward.arg);
        rec.flags |= kNewLevel;
        if (reward.arg == 1)
            vslSaveProfiles[player & 1].flags &= uint8_t(~kHintFlag);
        break;
    case 8:
        rec.flags |= kMovie;
        break;
    case 10:
        // The test limits rewards to the low 16 option bits; a larger arg is ignored.
        if (reward.arg < 16)
            vslSaveOptions.flags |= 1u << reward.arg;
        break;
    default:  // 5-7 are announced only; others are none
        break;
    }
}

void gameUpdateUnlocks(int32_t player)
{
    if (!goalsMode())
        return;
    const int32_t level = gSelLevelSetting;
    if (level >= 6 && level <= 11) {
        const int32_t slot  = gameJudgeSlot(gPlayerRecsGroup[player & 1].rider);
        uint8_t       medal = 0;
        for (uint8_t place = 0; place < 3; place++)
            if (gGameJudgeRanking[place] == slot) {
                // First place gives 3 and third gives 1; a rider outside the first three keeps 0
                // and earns nothing.
                medal = uint8_t(3 - place);
                break;
            }
        uint8_t& stored = medalOf(careerOf(player), level);
        if (medal <= stored)
            return;
        const uint8_t old = stored;
        // Stored before the grants because passed reads it. Going from 1 to 3 grants tiers 1 and
        // 2, so a better medal also brings the rewards of the tier it skips.
        stored            = medal;
        for (int t = old; t < medal; t++)
            grant(player, level, t);
    } else if (level >= 0 && level < kComdataCareerLevels) {
        const GoalInfo& info = *comdataGetGoalInfo(player, level);
        const int32_t   set  = info.set < kGameGoalSets ? info.set : kGameGoalSets - 1;
        // At least one goal must still be marked unrewarded, which keeps a set already rewarded
        // from being granted again. The marks are not cleared here.
        if (setDone(info, set) == kGameSetGoals && setDone(info, set, true) > 0)
            grant(player, level, set);
    }
}

int32_t gameHasPendingUnlock(int32_t player)
{
    if (!goalsMode())
        return 0;
    const int32_t level = gSelLevelSetting;
    // Medals leave no unrewarded mark, so the bits set by grant answer for these levels. Career
    // levels repeat the goal test of gameUpdateUnlocks.
    if (level >= 6 && level <= 11)
        return gPlayerRecsGroup[player & 1].unlockFlags != 0;
    if (level < 0 || level >= kComdataCareerLevels)
        return 0;
    const GoalInfo& info = *comdataGetGoalInfo(player, level);
    const int32_t   set  = info.set < kGameGoalSets ? info.set : kGameGoalSets - 1;
    return setDone(info, set) == kGameSetGoals && setDone(info, set, true) > 0;
}
