// The rewards of a game (16): up to five pages, each three heading lines and
// the rewards earned, revealed line by line; the last page saves the game.
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/rider.h"
#include "com/action/savefile.h"

// The page being shown. ovlScreen16Refresh fills it, the draw reveals it, and the update uses its
// count to know when confirming is allowed.
OvlRewardList gOvlRewardPage;

namespace {
// The text numbers of code-5 rewards by the player's rider, arguments 0-7.
constexpr uint8_t kCode5[kComdataRiders][8] = {
    {5, 9, 11, 23, 31, 29, 21, 25},    {9, 16, 6, 14, 29, 8, 31, 19},     {17, 33, 29, 32, 35, 36, 37, 38},
    {5, 34, 29, 32, 35, 36, 37, 38},   {8, 5, 12, 29, 14, 27, 32, 35},    {34, 28, 29, 26, 32, 35, 36, 37},
    {28, 5, 24, 29, 22, 32, 35, 36},   {18, 5, 15, 29, 7, 32, 35, 36},    {13, 8, 12, 5, 11, 20, 29, 35},
    {5, 18, 10, 29, 27, 32, 20, 35},   {39, 40, 41, 42, 43, 44, 45, 46},  {47, 48, 49, 50, 51, 52, 53, 54},
};
// The icons-font glyph of codes 0-10; none for 0 and 9.
constexpr char kGlyphs[11] = {0, 'B', 'O', 'C', 'L', 'O', 'T', 'T', 'M', 0, 'T'};

// These bits must agree with pageRewards: bits 6 to 8 belong to page 1, and bits 9, 10 and 11 to
// pages 2, 3 and 4.
constexpr uint32_t kGroupBits = 0x1C0, kAllLevels = 1u << 9, kAllCareers = 1u << 10,
                   kRider11 = 1u << 11;

int32_t riderOf(int32_t player) { return vslSaveProfiles[player & 1].rider % kComdataRiders; }
// A level outside the table counts as level 0, so the result can index the reward tables.
int32_t level() { return gSelLevelSetting >= 0 && gSelLevelSetting < kComdataLevels ? gSelLevelSetting : 0; }
int32_t player() { return gCurrentPlayer & 1; }
uint32_t unlockFlags() { return gPlayerRecsGroup[player()].unlockFlags; }

// The first of the line's two strings, 0 for a reward that shows nothing.
uint32_t rewardText(int32_t player, GameReward r)
{
    // Texts come in pairs, hence the doubled argument. Code 7 also steps by rider: rider 2 with
    // argument 1 gives 8799 + 2 + 8 = 8809.
    const uint32_t a = r.arg, rider = uint32_t(riderOf(player));
    switch (r.code) {
    case 1: return 8635 + 2 * a;
    case 2: return rider >= 10 ? 8655 : 8645 + 2 * a;
    case 3: return 8637 + 2 * a;
    case 4: return 8609 + 2 * a;
    // Looks the pair up by rider: rider 0 with argument 2 finds 11, so 8661 + 22 = 8683. Arguments
    // past the eight columns show nothing.
    case 5: return a < 8 ? 8661 + 2u * kCode5[rider][a] : 0;
    case 6: return 8771 + 2 * a;
    case 7: return 8799 + 2 * a + 4 * rider;
    case 8: return 8847;
    case 10: return 8849 + 2 * a;
    default: return 0;
    }
}

// The medal of the player's place in the standings: 3 first ... 0 none.
int32_t medal(int32_t player)
{
    const int32_t slot = gameJudgeSlot(gPlayerRecsGroup[player].rider);
    for (int32_t place = 0; place < 3; place++)
        if (gGameJudgeRanking[place] == slot)
            return 3 - place;
    return 0;
}

// The rewards of a page, in order.
int32_t pageRewards(int32_t page, GameReward* out)
{
    const uint32_t flags = unlockFlags();
    const int32_t  v     = level();
    int32_t        n     = 0;
    if (page == 0) {
        // Six bits cover three sets of two rewards: bit 3 is set 1, second reward. Six is also the
        // most a page can yield, so out needs room for that many.
        for (int32_t bit = 0; bit < 6; bit++)
            if (flags & (1u << bit))
                out[n++] = gGameLevelRewards[v][bit / 2][bit % 2];
    } else if (page == 1) {
        for (int32_t t = 0; t < 3; t++)
            if (flags & (1u << (6 + t)))
                out[n++] = gGameGroupRewards[v / 3][t];
    } else if (page <= 4 && (flags & (1u << (7 + page)))) {
        out[n++] = gGameFinalRewards[page - 2];
    }
    return n;
}

// Set together by ovlScreen16Refresh for the draw: the first of three heading strings, and whether
// the page shows a single reward in the middle.
uint32_t gHeading;
int32_t  gSingle;
}  // namespace

int32_t ovlAddGoalLine(int32_t player, GameReward reward, OvlRewardList* list, int32_t y, int32_t)
{
    // a code 9 stands for the rider's own reward
    for (int32_t hops = 0; reward.code == 9; hops++) {
        // Stops after three replacements, so entries with code 9 that lead to one another can't
        // loop forever.
        if (reward.arg > 1 || hops > 2)
            return y;
        reward = gGameRiderRewards[riderOf(player)][reward.arg];
    }
    const uint32_t b = reward.code <= 10 ? rewardText(player, reward) : 0;
    // A reward without text or a full list adds nothing and returns y unchanged, so the next one
    // takes its place.
    if (!b || list->count >= kOvlRewardLines)
        return y;
    // Keeps the number of the first string; the draw reads that one and the next. The code was
    // checked against 10 above, which keeps the glyph index in range.
    list->lines[list->count++] = {{kGlyphs[reward.code], '\0'}, uint16_t(b), y};
    return y + 46;
}

uint32_t ovlRewardHeading(int32_t player, int32_t page)
{
    if (page == 2)
        return 8600;
    // Each heading is three strings long, so pages 3 and 4 start at 8603 and 8606.
    if (page >= 3)
        return 8594 + 3 * uint32_t(page);
    const int32_t v = level();
    // Levels past the career ones have no goals to count; the medal picks the heading instead.
    if (v >= kComdataCareerLevels)
        return 3 * uint32_t(medal(player)) + (page == 1 ? 8561 + 9 * uint32_t(v / 3) : 8552);
    const GoalInfo* info = comdataGetGoalInfo(player, v);
    const uint32_t  set  = info->set < kGameGoalSets ? info->set : kGameGoalSets - 1;
    int32_t         done = 0;
    for (int32_t g = 0; g < kGameSetGoals; g++)
        done += (info->goals[set][3 * g] & kGoalComplete) != 0;
    // A finished set moves the heading on by one: set 1 with its goals complete gives f = 2, so
    // page 0 starts at 8549.
    const uint32_t f = set + (done == kGameSetGoals ? 1 : 0);
    return page == 1 ? 8561 + 9 * uint32_t(v / 3) + 3 * f : 8543 + 3 * f;
}

uint32_t ovlRewardLevel(int32_t framesIn)
{
    // Repeats every 16 frames, so it suits just the first 16 of a line; the draw uses a fixed 240
    // after that. Frame 12 gives 7 * 32 = 224, frame 14 reaches 240.
    const int32_t n = int32_t((framesIn % 16) * 0.6);
    return n < 8 ? uint32_t(32 * n) : 240;
}

void ovlScreen16Enter(int32_t on)
{
    if (!on)
        return;
    ovlAddTitle(8545);
    ovlScreen16Refresh(0);
}

void ovlScreen16Refresh(int32_t page)
{
    ovlResetScreenState(uint8_t(page));
    gHeading = ovlRewardHeading(player(), page);
    gSingle  = page >= 2;
    GameReward    rewards[6];
    const int32_t n     = pageRewards(page, rewards);
    // A first pass into a scratch list counts the rewards that really show, since some add no
    // line. Only then is the top y known and the real list filled.
    OvlRewardList shown = {};
    for (int32_t i = 0; i < n; i++)
        ovlAddGoalLine(player(), rewards[i], &shown, 0, gSingle);
    // Centres the block on y 296 with 46 per line: two rewards start at 250 and 296.
    int32_t y            = gSingle ? (shown.count ? 273 : 296) : 296 - 23 * shown.count;
    gOvlRewardPage.count = 0;
    for (int32_t i = 0; i < n; i++)
        y = ovlAddGoalLine(player(), rewards[i], &gOvlRewardPage, y, gSingle);
    ovlSound(5011, page);
}

void ovlScreen16Draw()
{
    const int32_t    f     = gOvlState.frames;
    const QoverFont* icons = ovlFont(kOvlFontIcons);
    const QoverFont* tiny  = ovlFont(kOvlFontTiny);
    for (uint32_t i = 0; i < 3; i++)
        ovlFrameCentered(kOvlFontSmall, ovlString(gHeading + i), 319, 108 + 29 * int32_t(i), kOvlTitle);
    for (int32_t i = 0; i < gOvlRewardPage.count; i++) {
        // Each line starts 16 frames after the one before. Later lines start later still, so the
        // loop can stop at the first that hasn't begun.
        const int32_t at = f - 16 * i;
        if (at < 0)
            break;
        // Tests for exactly 1, so the sound goes with the line's start and isn't repeated through
        // its fade.
        if (at == 1)
            ovlSound(kOvlSoundGoal);
        const uint32_t      c    = at < 16 ? ovlRewardLevel(at) : 240;
        const OvlRewardLine& line = gOvlRewardPage.lines[i];
        const char*         b0   = ovlString(line.string);
        const char*         b1   = ovlString(line.string + 1u);
        int32_t             x    = 86;
        if (gSingle) {
            const int32_t w0 = qoverTextWidth(b0, tiny), w1 = qoverTextWidth(b1, tiny);
            // Centres by the wider of the two strings, so both keep the same left edge. The texts
            // stand 40 to the right of x, leaving that room for the glyph.
            x                = 299 - (w0 > w1 ? w0 : w1) / 2;
        }
        // Sets the glyph's middle 21 below the line's y, whatever the icon font's height.
        const int32_t gy = line.y - icons->height / 2 + 21;
        ovlFrameText(kOvlFontIcons, line.glyph, x, gy, ovlGrey(c / 2, 2), 2);
        ovlFrameText(kOvlFontIcons, line.glyph, x, gy, ovlGrey(c / 4, 3));
        ovlFrameText(kOvlFontTiny, b0, x + 40, line.y, ovlGrey(c, 2));
        ovlFrameText(kOvlFontTiny, b1, x + 40, line.y + 20, ovlGrey(c, 2));
    }
    ovlDrawMenuItems(8, 0);
}

int32_t ovlScreen16Update(int32_t frames)
{
    // Confirm counts once the lines are out and 16 further frames have passed: with three rewards,
    // from frame 64.
    if (frames / 16 < gOvlRewardPage.count + 1 || !ovlPadAny(kOvlPadConfirm, 0))
        return 0;
    const uint32_t flags = unlockFlags();
    const int32_t  page  = gOvlState.subState;
    int32_t        next  = -1;
    // Pages follow in order, and a missing flag ends the run: without a group bit page 0 is the
    // last, even if later bits are set.
    if (page == 0 && (flags & kGroupBits))
        next = 1;
    else if (page == 1 && (flags & kAllLevels))
        next = 2;
    else if (page == 2) {
        const int32_t rider = riderOf(player());
        // After page 2, rider 11 can go to page 4 and the others to page 3, except rider 10, who
        // has no further page. Pages 3 and 4 leave next at -1.
        if (rider == 11)
            next = flags & kRider11 ? 4 : -1;
        else if (rider != 10)
            next = flags & kAllCareers ? 3 : -1;
    }
    ovlSound(kOvlSoundConfirm);
    if (next >= 0) {
        ovlScreen16Refresh(next);
    } else {
        // Reached from whichever page turns out to be the last, so the game is saved once at the
        // end and not between pages.
        saveFileWrite();
        ovlSetScreen(10);
        gOvlSaving = 1;
    }
    return 1;
}
