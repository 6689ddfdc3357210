// Riding hints: short tutorial messages, each shown once (two of them
// whenever they apply) while the profile's hints are on.
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlay.h"
#include "com/action/rider.h"

namespace {
constexpr int32_t  kHudHint   = 10;
// The same bit makes setUp arm all 22 hints in hintMask at the start of a run.
constexpr uint8_t  kHintFlag  = 1u << 1;  // of the profile's first byte
constexpr uint32_t kLevelFlag = 1u << 22;  // the ground is near level


// One call's view of the rider. The first two state levels are copied out so that the hint tests
// read them without indexing the record.
struct Rider {
    const RiderRec* r;
    uint8_t         l0, l1;
    bool air() const { return l0 == kRiderModeAir; }
    bool rolling() const { return l0 == kRiderModeRoll; }
    bool rising() const { return r->velocity.y < 0.0f; }  // y grows downward
    bool onLip() const { return r->contactKind == 1; }
};

// Tests for hints 0-11. Several share a condition, such as 0, 2 and 6; they still come up one at a
// time, because the caller tries just the lowest pending one.
bool early(const Rider& x, int h)
{
    switch (h) {
    case 0:
    case 2:
    case 6: return x.air() && x.l1 == 0 && x.r->comboCount == 0 && x.rising();
    case 1: return x.air() && x.l1 == 2;
    case 3:
    case 4: return x.air() && x.l1 == 1;
    case 5: {
        // The clamp keeps the index inside comboEntries when the count runs past the table, and n
        // > 0 guards the n - 1. Tricks below 27 are the air tricks.
        const int n = x.r->comboCount < kRiderComboMax ? x.r->comboCount : kRiderComboMax;
        return x.air() && x.l1 == 0 && n > 0 && x.r->comboEntries[n - 1].trick < 27;
    }
    case 7:
    case 8:
    case 9: return x.air() && x.l1 == 0 && x.rising();
    case 10: return x.air() && x.rising();
    default: return x.rolling() && (x.r->flags & kLevelFlag);
    }
}

// Whether hint h (12-21) holds, and the bits it clears.
bool late(const Rider& x, int h, uint32_t* clears)
{
    *clears = 1u << h;
    // Hints 13 and 17 clear nothing, so they come back whenever they apply. Hint 16 also retires
    // hint 12. Hints 16 and 19 share one test, so 19 has to wait until bit 16 is clear.
    switch (h) {
    case 12: return x.rolling() && x.l1 == 3;
    case 13: *clears = 0; return x.rolling() && x.l1 == 0 && x.r->speed == 0.0f;
    case 14: return x.rolling() && x.l1 == 0 && x.r->speed != 0.0f;
    case 15: return x.rolling() && x.l1 == 1;
    case 16: *clears |= 1u << 12; return x.rolling() && x.onLip() && x.rising();
    case 17: *clears = 0; return x.rolling() && x.l1 == 4;
    case 18: return x.l0 == kRiderModeBail && (x.r->bailReason == 7 || x.r->bailReason == 8);
    case 19: return x.rolling() && x.onLip() && x.rising();
    case 20: return x.l0 == kRiderModeGrind;
    default: return x.rolling() && x.l1 == 3 && x.onLip() && x.rising();
    }
}

void show(int h)
{
    const OvlMessageData m{uint8_t(h), 0, 0};
    gGameHudSet(kHudHint, &m);
}
}  // namespace

void gameUpdateHints(int32_t player)
{
    PlayerProfile& profile = vslSaveProfiles[player & 1];
    if (gGameMode != 0 || !(profile.flags & kHintFlag))
        return;
    RiderRec*   rec = &gPlayerRecsGroup[player & 1];
    OvlMessageData now{255, 0, 0};
    gGameHudGet(kHudHint, &now);
    // A message with ticks left is not replaced; a hint whose moment passes meanwhile stays
    // pending.
    if (now.ticksLeft != 0)
        return;
    const Rider    x{rec, rec->stateLevels[0], rec->stateLevels[1]};
    const uint32_t before = rec->hintMask;
    bool           shown  = false;
    // Hints 0-11 are taught in order. With bits 0-2 clear and bit 3 set, hint 3 alone is tested,
    // and 4-11 wait even if their own conditions hold.
    for (int h = 0; h < 12; h++) {
        if (!(rec->hintMask & (1u << h)))
            continue;
        if (early(x, h)) {
            show(h);
            rec->hintMask &= ~(1u << h);
            shown = true;
        }
        break;  // the lowest pending one alone
    }
    // Hints 12-21 have no such queue: the lowest pending one that holds is shown. Testing shown
    // keeps it to one hint a call, since a second would overwrite the first in the same HUD
    // element.
    for (int h = 12; !shown && h < 22; h++) {
        uint32_t clears;
        if ((rec->hintMask & (1u << h)) && late(x, h, &clears)) {
            show(h);
            rec->hintMask &= ~clears;
            shown = true;
        }
    }
    if (before != 0 && rec->hintMask == 0)
        profile.flags &= uint8_t(~kHintFlag);
}
