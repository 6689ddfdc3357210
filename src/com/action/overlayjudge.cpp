// The judged runs' screens: the standings of the ten competitors (8), the
// judges' marks of the runs so far, and the menu between the two runs (9).
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/rider.h"
#include "com/action/savefile.h"
#include "com/menu/frontend.h"

namespace {
// Draws and steers the two screens of a judged game. Screen 8 shows the ranking and leads on to
// the run menu while the game lasts, or out of it once the game is over; screen 9 shows the
// player's own marks above a five-row menu. The draw functions read the judge tables and time
// their reveals from gOvlState.frames, so they also start the sounds. The update functions act on
// a confirm press only, returning 1 when they used it and 0 otherwise.
constexpr uint32_t kHeading  = ovlBlend(0x3040E0, 2);
constexpr uint32_t kMarkBox  = 0xC0C0C0;
constexpr uint32_t kMeanBox  = 0x903030;
constexpr int32_t  kBoxW     = 43;
constexpr int32_t  kBoxH     = 22;

RiderRec& rider() { return gPlayerRecsGroup[gCurrentPlayer & 1]; }
// Index of the player in the judge tables. It can differ from the rider number, so compare ranking
// entries with this and not with rider().rider.
int32_t   playerSlot() { return gameJudgeSlot(rider().rider); }

// Runs with marks so far: this one and those before it.
int32_t runsSoFar() { return gGameRunCount >= 1 ? 2 : 1; }

void mark(uint32_t value, int32_t centre, int32_t y, uint32_t t, uint32_t box)
{
    // At level 0 the box is left out while the text is still drawn in the grey for 0.
    char text[16];
    if (t)
        gOvlFrameRect(centre - 22, y, kBoxW, kBoxH, box);
    ovlFormatMark(text, sizeof text, value);
    ovlFrameCentered(kOvlFontTiny, text, centre, y, ovlGrey(t, 3));
}

// The level of a mark revealed at a frame: hidden (-1), appearing, or shown.
int32_t revealed(int32_t at)
{
    // Callers take -1 as a reason to stop their loop, since later items start 16 frames later each
    // and must be hidden too.
    if (at < 0)
        return -1;
    // The sound hangs on the one frame where at is 1, so call this once per item and frame; a
    // second call would start it again.
    if (at == 1)
        ovlSound(kOvlSoundGoal);
    return at < 16 ? int32_t(ovlRevealLevel(at)) : 240;
}

const OvlMenuRow kRunMenu[5] = {{0, 4266}, {1, 4267}, {2, 4268}, {3, 4269}, {4, 4270}};
}  // namespace

// Standings (8).
void ovlScreen8Draw()
{
    const int32_t f = gOvlState.frames;
    ovlFrameCentered(kOvlFontSmall, ovlString(4258), 319, 60, kOvlTitle);
    ovlFrameText(kOvlFontTiny, ovlString(4259), 53, 114, kHeading);
    ovlFrameCentered(kOvlFontTiny, ovlString(4260), 186, 114, kHeading);
    ovlFrameCentered(kOvlFontTiny, ovlString(4261), 393, 114, kHeading);
    ovlFrameRight(kOvlFontTiny, ovlString(4262), 586, 114, kHeading);
    const int32_t own  = rider().rider;
    const int32_t slot = gameJudgeSlot(own);
    for (int32_t r = 0; r < kGameCompetitors; r++) {
        // Row r starts at frame 16 * r. At frame 40 rows 0 and 1 are at 240, row 2 is at step 8 of
        // its reveal, and row 3 gets -8 and ends the loop.
        const int32_t t = revealed(f - 16 * r);
        if (t < 0)
            break;
        // An entry outside the table is read as competitor 0, which keeps the score lookups below
        // in bounds.
        const uint8_t c     = gGameJudgeRanking[r] < kGameCompetitors ? gGameJudgeRanking[r] : 0;
        // Riders 10 and 11 appear in the place of competitor 5. Only the name changes; the marks
        // still come from row c.
        const int32_t shown = c == 5 && (own == 10 || own == 11) ? own : c;
        const int32_t y     = 137 + 23 * r;
        const uint32_t colour = ovlStandingsRowColour(uint32_t(t), c == slot);
        char          text[32];
        qstrFormat(text, sizeof text, "%ld", long(r + 1));
        ovlFrameCentered(kOvlFontTiny, text, 64, y, colour);
        ovlFrameText(kOvlFontTiny, gOvlRiderName(uint32_t(shown)), 141, y, colour);
        for (int32_t j = 0; j < runsSoFar(); j++)
            mark(gGameJudgeScores[c][j], 370 + 45 * j, y, uint32_t(t), kMarkBox);
        // Entry 2 of a score row is the mean; entries 0 and 1 are the runs.
        mark(gGameJudgeScores[c][2], 565, y, uint32_t(t), kMeanBox);
    }
    ovlDrawMenuItems(8, 0);
}

int32_t ovlScreen8Update(int32_t)
{
    if (!ovlPadAny(kOvlPadConfirm, 0))
        return 0;
    // After the last run, a player among the first three goes to screen 16. Otherwise the game is
    // saved here and screen 10 opens with gOvlSaving set.
    if (gGameOptions & kGameOptOver) {
        const int32_t slot   = playerSlot();
        bool          placed = false;
        for (int32_t r = 0; r < 3; r++)
            placed |= gGameJudgeRanking[r] == slot;
        if (placed) {
            ovlSetScreen(16);
        } else {
            saveFileWrite();
            ovlSetScreen(10);
            gOvlSaving = 1;
        }
    } else {
        ovlSetScreen(9);
    }
    ovlSound(kOvlSoundConfirm);
    return 1;
}

// The judges' marks: a row per run, the current one revealed mark by mark,
// and after two runs the player's average in the standings.
void ovlDrawRunTimes(int32_t y)
{
    static const int32_t kColumns[6] = {84, 158, 232, 306, 380, 528};
    const int32_t        f           = gOvlState.frames;
    ovlFrameCentered(kOvlFontTiny, ovlString(4264), 240, y, ovlBlend(kOvlValueRgb, 2));
    ovlFrameCentered(kOvlFontTiny, ovlString(4265), 546, y, ovlBlend(kOvlValueRgb, 2));
    const int32_t runs = runsSoFar();
    for (int32_t k = 0; k < runs; k++) {
        const JudgeRun& run = rider().judgeRuns[k];
        const int32_t   ry  = y + 23 * (k + 1);
        for (int32_t j = 0; j < 6; j++) {
            // Only the newest row is revealed step by step; an earlier one is at full level from
            // the start. The sixth column begins at frame 80 and is full at 96, which is when the
            // average below may start.
            const int32_t t = k == runs - 1 ? revealed(f - 16 * j) : 240;
            if (t < 0)
                break;
            mark(j < 5 ? run.judges[j] : run.average, kColumns[j], ry, uint32_t(t), j < 5 ? kMarkBox : kMeanBox);
        }
    }
    // A single run has no average to show yet.
    if (gGameRunCount < 1 || f < 96)
        return;
    if (f == 97)
        ovlSound(kOvlSoundGoal);
    // Fades the average in over twelve frames: 0 at frame 96, 64 at frame 100, 192 from frame 108.
    // The cap of 12 holds the level until frame 112, where the fixed 192 takes over without a
    // jump.
    const int32_t  m  = f % 16 < 12 ? f % 16 : 12;
    const uint32_t t  = f < 112 ? uint32_t(m) * 16 : 192;
    const int32_t  ay = y + 23 * (runs + 1);
    char           text[16];
    gOvlFrameRect(506, ay, kBoxW, kBoxH, 0xA07010);
    ovlFormatMark(text, sizeof text, gGameJudgeScores[playerSlot()][2]);
    ovlFrameCentered(kOvlFontTiny, text, 528, ay, ovlGrey(t, 3));
}

// Competition run menu (9).
void ovlScreen9Draw()
{
    ovlFrameCentered(kOvlFontSmall, ovlString(4263), 319, 60, kOvlTitle);
    ovlDrawRunTimes(108);
    ovlFrameRows(kRunMenu, 5, 420 - 5 * 29);
}

int32_t ovlScreen9Update(int32_t)
{
    if (!ovlPadConfirm(0))
        return 0;
    switch (gOvlState.record->current) {
    case 0:
        ovlSetScreen(0);
        gOvlGamePhase(3);
        break;
    case 1: ovlViewReplay(gCurrentPlayer); break;
    case 2: ovlSetScreen(5); break;
    case 3: ovlSetScreen(20); break;
    default:
        // Screen 7 needs to know where to go back to, so this is set before it opens.
        gOvlState.returnTo = 9;
        gSelResume         = 0;
        ovlSetScreen(7);
        break;
    }
    ovlSound(kOvlSoundConfirm);
    return 1;
}
