// The two list screens of a run: the tricks and modifiers the rider can do
// with their inputs, and the goals of the current set.
#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/savefile.h"

// Trick list (4, 5, 6).
namespace {
// Runs two scrolling or revealed lists that share the overlay's frame counter and menu line. For
// the tricks, entering builds a compact table of what the rider knows or may do, drawing shows a
// window of ten rows of it, and updating moves the selection and the window together. For the
// goals, entering creates the text lines once and keeps their handles, and drawing then only
// changes their visibility and colour and adds the strike lines. Each list serves three screens,
// and gOvlState.open decides where leaving it leads.
constexpr int32_t kPositions = 84;
constexpr int32_t kRows      = 10;

struct TrickEntry {
    uint8_t kind;  // 0 trick, 1 modifier; bit 7 learned
    uint8_t index;
};
// While count is above 0, selected stays in 0 to count - 1 and within the kRows rows from top; the
// draw code indexes entries on that basis.
struct {
    TrickEntry entries[kPositions];
    int32_t    count, selected, top;
} gTricks;

uint32_t rowColour(const TrickEntry& e, bool selected)
{
    if (selected)
        return ovlBlend(0xA0A0A0, 2);
    // Bit 0 alone tells a modifier from a trick, as bit 7 may be set on either. Modifiers share
    // one colour, while tricks are coloured by the range their index falls in.
    if (e.kind & 1)
        return ovlBlend(0xA07010, 2);
    const uint8_t t = e.index;
    const uint32_t rgb = t <= 26 ? 0x2030D0 : t <= 35 ? 0x20A040 : t <= 41 ? 0x703090 : t <= 43 ? 0x900010 : 0x200080;
    return ovlBlend(rgb, 2);
}
}  // namespace

void ovlTricksEnter(int32_t on)
{
    if (!on)
        return;
    // Starts each visit with an empty list, the selection and the window at the top.
    gTricks                = {};
    // One bit per position, lowest bit first: position 50 is bit 2 of byte 6. The modulo keeps the
    // rider number inside the table.
    const uint8_t* learned = vslSaveOptions.riders[vslSaveProfiles[gCurrentPlayer & 1].rider % kComdataRiders].learned;
    for (int32_t i = 0; i < kPositions; i++) {
        const bool known = learned[i >> 3] & (1u << (i & 7));
        if (!known && !ovlTrickAvailable(i))
            continue;
        // Positions 0 to 45 are tricks and 46 to 83 modifiers, each numbered from 0 in its own
        // table, so position 50 becomes modifier 4.
        const bool modifier = i >= 46;
        gTricks.entries[gTricks.count++] = {uint8_t((modifier ? 1 : 0) | (known ? 0x80 : 0)),
                                            uint8_t(modifier ? i - 46 : i)};
    }
}

void ovlTricksDraw()
{
    const QoverFont* button = ovlFont(kOvlFontButton);
    for (int32_t r = 0; r < kRows && gTricks.top + r < gTricks.count; r++) {
        const TrickEntry& e    = gTricks.entries[gTricks.top + r];
        const char*       name = e.kind & 1 ? ovlModifierName(e.index) : ovlTrickName(e.index);
        // Half the button font's height is taken off so that rows are placed by their middle.
        const int32_t     y    = 137 + 20 * r - button->height / 2;
        if (name)
            ovlFrameCentered(kOvlFontTiny, name, 319, y, rowColour(e, gTricks.top + r == gTricks.selected));
        if (e.kind & 0x80)
            ovlFrameText(kOvlFontIcons, "c", 526, y, ovlBlend(0xB04010, 2));
    }
    if (gTricks.count) {
        const TrickEntry& e    = gTricks.entries[gTricks.selected];
        // Input texts follow the position order: tricks start at 4283 and modifiers 46 later, at
        // 4329. An empty list has no selected entry, hence the test on count.
        const char*       text = ovlString(4283u + e.index + (e.kind & 1 ? 46u : 0u));
        ovlFrameCentered(kOvlFontButton, text, 319, 343 - button->height / 2, kOvlValueRgb);
    }
    ovlDrawMenuItems(8, 0);
}

int32_t ovlTricksUpdate(int32_t)
{
    const bool down = ovlPadAny(kOvlPadDown, 0), up = !down && ovlPadAny(kOvlPadUp, 0);
    if (down || up) {
        const int32_t next = gTricks.selected + (down ? 1 : -1);
        // There is no wrap at the ends. An empty list refuses both directions, because next is
        // then -1 or 1 against a count of 0.
        if (next < 0 || next >= gTricks.count) {
            ovlSound(kOvlSoundRefused);
            return 1;
        }
        gTricks.selected = next;
        // Scrolls just far enough to keep the selection visible: going from row 9 to 10 with top
        // at 0 makes top 1.
        if (next < gTricks.top)
            gTricks.top = next;
        else if (next >= gTricks.top + kRows)
            gTricks.top = next - kRows + 1;
        ovlSound(kOvlSoundMove);
        return 1;
    }
    // confirm or cancel, not start, and no sound of their own
    if (!ovlPadAny(kOvlPadConfirm, 0) && !ovlPadAny(kOvlPadCancel, 0))
        return 0;
    // Back to the screen that belongs to this variant: 4 to 1, 5 to 9, 6 to 10.
    ovlSetScreen(gOvlState.open == 4 ? 1 : gOvlState.open == 5 ? 9 : 10);
    return 1;
}

// Goal list (13, 14, 15).
namespace {
constexpr int32_t kGoals = 4;
// Grey per frame of a line's reveal. It overshoots to 240 and sinks to 136, from where the steady
// 128 follows.
constexpr uint8_t kGrey[16] = {32, 64, 96, 120, 144, 168, 192, 208, 224, 240, 240, 192, 160, 152, 144, 136};

struct {
    QoverHandle lines[kGoals];
    uint8_t     status[kGoals];
    bool        complete;
} gGoals;

int32_t level() { return gSelLevelSetting >= 0 && gSelLevelSetting < kComdataCareerLevels ? gSelLevelSetting : 0; }
}  // namespace

void ovlGoalsEnter(int32_t on)
{
    // Handles are forgotten on entering and on leaving alike, so none is carried over from an
    // earlier visit.
    for (QoverHandle& h : gGoals.lines)
        h = kQoverNone;
    if (!on)
        return;
    const GoalInfo* info = comdataGetGoalInfo(gCurrentPlayer, level());
    const uint32_t  set  = info && info->set <= 2 ? info->set : 0;
    // Set 2 is the last, so with its four goals done there is no list left to show. Then c is 3,
    // which selects the closing heading and texts, and no goal lines are created.
    gGoals.complete      = info && set == 2 && info->done >= kGoals;
    const uint32_t c     = gGoals.complete ? 3 : set;
    const uint32_t v     = uint32_t(level());
    char           text[256];
    ovlAddTitle(8252);
    qstrFormat(text, sizeof text, c < 3 ? "%s:" : "%s", ovlString(8253 + c));
    ovlAddCentered(kOvlFontSmall, text, 319, 142, kOvlTitle);
    if (c < 3) {
        for (uint32_t g = 0; g < kGoals; g++) {
            text[0] = '\0';
            for (uint32_t i = 0; i < 3; i++) {
                // Three text parts per goal, four goals per set, three sets per level. Level 2,
                // set 1, goal 3 starts at 8329 + 72 + 12 + 9 = 8422. Empty parts are skipped.
                const char* part = ovlString(8329 + 36 * v + 12 * c + 3 * g + i);
                if (part[0])
                    ovlAppendWord(text, sizeof text, part);
            }
            gGoals.status[g] = info ? info->goals[c][3 * g] : 0;
            gGoals.lines[g]  = ovlAddCentered(kOvlFontTiny, text, 319, 179 + 22 * int32_t(g), ovlBlend(kOvlValueRgb, 2));
        }
    }
    // Twelve strings per level here: three for each of the sets 0 to 2 and three for the completed
    // state.
    for (uint32_t i = 0; i < 3; i++)
        ovlAddCentered(kOvlFontTiny, ovlString(8257 + 12 * v + 3 * c + i), 319, 279 + 20 * int32_t(i),
                       ovlBlend(0xA07010, 2));
}

void ovlGoalsDraw()
{
    if (!gGoals.complete) {
        const int32_t f = gOvlState.frames;
        for (int32_t g = 0; g < kGoals; g++) {
            const int32_t at = f - 16 * g;  // frames since this line began to appear
            // Only screen 13 reveals the lines one after another; on 14 and 15 they keep the
            // colour they were created with.
            if (gOvlState.open == 13) {
                if (at < 0) {
                    qoverShow(gGoals.lines[g], 0);
                    continue;
                }
                qoverShow(gGoals.lines[g], 1);
                const uint32_t grey = at < 16 ? kGrey[at] : 128;
                qoverSetColor(gGoals.lines[g], ovlFont(kOvlFontTiny), ovlBlend(grey * 0x010101u, 2), 0);
                if (at == 1)
                    ovlSound(kOvlSoundGoal);
            }
            // Bit 7 draws the strike line. With bit 6 also set it grows on screen 13, reaching 501
            // * 8 / 16 = 250 pixels after 8 frames; without it, or on the other screens, it has
            // full width at once.
            if (gGoals.status[g] & 0x80) {
                const int32_t grow  = gOvlState.open == 13 ? at : 16;
                const bool    fresh = gGoals.status[g] & 0x40;
                const int32_t width = !fresh || grow >= 16 ? 501 : grow <= 0 ? 0 : 501 * grow / 16;
                if (width)
                    gOvlFrameRect(69, 191 + 22 * g, width, 1, kOvlValueRgb);
            }
        }
    }
    ovlDrawMenuItems(8, 0);
}

int32_t ovlGoalsUpdate(int32_t)
{
    // start neither starts the run nor leaves the list
    const bool    confirm = ovlPadAny(kOvlPadConfirm, 0), cancel = !confirm && ovlPadAny(kOvlPadCancel, 0);
    const int32_t id      = gOvlState.open;
    // Screen 13 comes before play, so cancel is ignored there and confirm closes the overlay and
    // starts phase 4.
    if (id == 13) {
        if (!confirm)
            return 0;
        ovlSound(kOvlSoundConfirm);
        ovlSetScreen(0);
        gOvlGamePhase(4);
        return 1;
    }
    // On the other two, confirm and cancel lead to the same place and differ only in sound. Screen
    // 15 also saves on the way.
    if (!confirm && !cancel)
        return 0;
    ovlSound(confirm ? kOvlSoundConfirm : kOvlSoundBack);
    if (id == 14) {
        ovlSetScreen(1);
    } else {
        saveFileWrite();
        ovlSetScreen(10);
        gOvlSaving = 1;
    }
    return 1;
}
