#include "support/gameswitches.h"

// The level's vehicles drive across the floor along x = 1500 and 2100 (its
// table props' row): no switch stands, nor ends its slide, in their lanes.
static_assert(kGameTimedSwitchX - 100.0f > 1500.0f && kGameTimedSwitchX + 100.0f < 2100.0f);
static_assert(kGameFreeSwitchX - 1200.0f - 100.0f > 1500.0f && kGameFreeSwitchX - 1200.0f + 100.0f < 2100.0f);

std::vector<GameLevelProp> gameSwitchProps(int32_t level)
{
    if (level != kGameSwitchLevel)
        return {};
    return {{kGameFreeSwitch, kGameFreeSwitchX, kGameFreeSwitchZ},
            {kGameTimedSwitch, kGameTimedSwitchX, kGameTimedSwitchZ},
            {kGameSwitchDoor, kGameFreeSwitchX, kGameFreeSwitchZ - 900.0f}};
}
