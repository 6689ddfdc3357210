// The two-player game's card before each rider's run (24) and the results
// after a run (25).
#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/rider.h"

namespace {
// Draws and steers the card before a run (24) and the results after it (25), both for the player
// gCurrentPlayer names. What they show follows from the game mode and the option bits: rows of
// label and value are stacked from the top, with y moving on only for rows that are present.
// Stored bests are read from the score records, and one that the player concerned has just
// improved blinks. The updates act on confirm alone, and whether the card has a replay row depends
// on the same follower test when entering, drawing and updating.
int32_t   current() { return gCurrentPlayer & 1; }
RiderRec& rider() { return gPlayerRecsGroup[current()]; }
int32_t   players() { return gPlayerCount > 1 ? 2 : 1; }
bool      feet() { return gGameMode >= 6 && gGameMode <= 10; }
bool      follower() { return gGameMode == 3 && !(gGameOptions & kGameOptOpener); }

// For records the screen can't do without: a missing one is reported here, and callers use the
// result unchecked.
ScoreRecord* must(uint32_t type, uint32_t slot)
{
    ScoreRecord* r = ovlRecord(type, slot);
    if (!r)
        QGE_FAIL("");
    return r;
}

// "%s:" of a label at x 53 and a value right-aligned at 586.
void valueRow(uint32_t label, uint32_t value, int32_t y, uint32_t colour)
{
    // One buffer serves both halves, so the label must be drawn before the value is formatted over
    // it.
    char text[64];
    ovlLabel(text, sizeof text, label);
    ovlFrameText(kOvlFontSmall, text, 53, y, kOvlItem);
    // Modes 6 to 10 have their values formatted with the feet flag set.
    ovlFormatValue(text, sizeof text, value, feet());
    ovlFrameRight(kOvlFontSmall, text, 586, y, colour);
}

// Blinking while the stored best improved by the current player.
uint32_t bestColour(const ScoreRecord* stored, int32_t player)
{
    // Needs the improved flag and the matching player, so one rider's new best does not blink on
    // the other's results. Between blinks the normal colour shows.
    return (stored->flags & kScoreImproved) && stored->player == player && ovlBlinkOn() ? kOvlBlink : kOvlValueRgb;
}

void riderLabel()
{
    char text[64];
    ovlPlayerLabel(text, sizeof text, current(), 0);
    ovlFrameCentered(kOvlFontSmall, text, 319, 108, kOvlItem);
}

// The setter's tricks as a follower must repeat them.
void horseTricks()
{
    char text[128];
    ovlLabel(text, sizeof text, 12367);
    ovlFrameCentered(kOvlFontSmall, text, 319, 143, kOvlItem);
    const int32_t h     = ovlFont(kOvlFontButton)->height;
    // No more than three tricks are listed, even if the setter's run holds more.
    const int32_t count = gGameHorseCount < 3 ? gGameHorseCount : 3;
    for (int32_t k = 0; k < count; k++) {
        const ComboEntry& e = gGameHorseTricks[k];
        // Tricks stand two button-font heights apart, leaving the height between for the joining
        // word. With a height of 10 they are at 172 and 192, and "to" is at 182.
        const int32_t     y = 172 + 2 * h * k;
        ovlFormatTrickName(text, sizeof text, &e, 0);
        ovlFrameCentered(kOvlFontTiny, text, 186, y, ovlBlend(0x808080, 2));
        // Emptied because ovlAppendWord adds to what is there, and the buffer still holds the
        // trick's name.
        text[0] = '\0';
        // 255 means there is no trick, and likewise no modifier, in the entry; the number must not
        // reach the string lookup.
        if (e.trick != 255)
            ovlAppendWord(text, sizeof text, ovlString(4283u + e.trick));
        if (e.modifier != 255)
            ovlAppendWord(text, sizeof text, ovlString(4329u + e.modifier));
        ovlFrameCentered(kOvlFontButton, text, 452, y, 0x808080);
        if (k + 1 < count)
            ovlFrameCentered(kOvlFontTiny, "to", 186, y + h, ovlBlend(0xA07010, 2));
    }
}

void question(int32_t back)
{
    gOvlState.returnTo = back;
    ovlSetScreen(7);
}
}  // namespace

// Next-rider card (24).
void overlympEnterCard(int32_t on)
{
    // A follower gets one more row, the replay, between going on and leaving.
    // overlympResultsUpdate and the menu drawn in overlympDrawRunStats must agree with this count.
    if (on)
        gOvlState.record->items = follower() ? 3 : 2;
}

// Draws the whole of card 24: the heading, the rider, and either the tricks to repeat or the
// scores to beat.
void overlympDrawRunStats()
{
    const uint32_t round = gGameRunCount;
    char           text[128];
    if (gGameMode == 2 || gGameMode == 4) {
        qstrFormat(text, sizeof text, "%s %ld", ovlString(4100), long(round + 1));
    } else if (gGameMode >= 5 && gGameMode <= 10) {
        // The last round has its own text. Earlier ones use 4112 plus the round, and since only
        // 4112 to 4115 lie below 4116, that covers games of up to five rounds.
        const bool last = round + 1 >= gameGetRoundCount();
        qstrFormat(text, sizeof text, "%s %s", ovlString(last ? 4116 : 4112 + round), ovlString(4101));
    } else {
        qstrFormat(text, sizeof text, "%s", ovlString(12366));
    }
    overlympDrawHeader(text);
    riderLabel();
    if (gGameMode == 3) {
        if (follower())
            horseTricks();
    } else {
        int32_t y = 143;
        if (gGameMode == 4) {
            valueRow(4097, rider().gameTotal, y, kOvlValueRgb);
            y = 172;
        }
        const bool opener = gGameOptions & kGameOptOpener;
        // Leaves out the score to beat when there is none yet: for an opener in mode 2, where it
        // belongs to the round, and elsewhere for an opener in the first round. In later rounds
        // the game's best exists, so even the opener sees it.
        if (!(opener && (gGameMode == 2 || round == 0))) {
            const ScoreRecord* best = gGameMode == 2 ? must(kGameRecRun, kGameSlotRound) : ovlMainRecord(kGameSlotGame);
            valueRow(4106, best->value, y, kOvlValueRgb);
            y += 29;
        }
        // Takes whatever y the rows above left. In mode 4 it is 201 after the total and the best,
        // but 172 for the opener of round 0.
        valueRow(4107, ovlMainRecord(kGameSlotStored)->value, y, kOvlValueRgb);
        if (gGameMode == 2)
            overlympDrawBody(y + 35);
    }
    ovlDrawMenuItems(follower() ? 1 : 0, 0);
}

// Handles confirm on card 24, as the way back given to question shows.
int32_t overlympResultsUpdate(int32_t)
{
    if (!ovlPadAny(kOvlPadConfirm, 0))
        return 0;
    const int32_t row = gOvlState.record->current;
    if (row == 0) {
        ovlSetScreen(0);
        gOvlGamePhase(4);
    } else if (row == 1 && follower()) {
        ovlViewReplay(current());
    } else {
        question(24);
    }
    ovlSound(kOvlSoundConfirm);
    return 1;
}

// Results (25).
void overlympDrawResults()
{
    const RiderRec& r = rider();
    switch (gGameMode) {
    case 1: {
        const ScoreRecord* stored = ovlMainRecord(kGameSlotStored);
        overlympDrawHeader(ovlString(12368));
        riderLabel();
        valueRow(4097, r.runScore, 143, bestColour(stored, current()));
        valueRow(4107, stored->value, 172, bestColour(stored, current()));
        break;
    }
    case 2: {
        const ScoreRecord* stored   = ovlMainRecord(kGameSlotStored);
        const bool         complete = gGameOptions & kGameOptRoundEnd;
        // The round is complete but nobody took it, so no scores are listed, just the message and
        // the tallies.
        if (complete && (gGameOptions & kGameOptNoWinner)) {
            overlympDrawHeader(ovlString(4121));
            ovlFrameCentered(kOvlFontSmall, ovlString(12369), 319, 108, kOvlItem);
            overlympDrawBody(143);
        } else if (complete) {
            overlympDrawHeader(ovlString(12370));
            const ScoreRecord* round = must(kGameRecRun, kGameSlotRound);
            int32_t            y     = 108;
            for (int32_t p = 0; p < players(); p++, y += 29) {
                char text[64];
                ovlPlayerLabel(text, sizeof text, p, 1);
                ovlFrameText(kOvlFontSmall, text, 53, y, kOvlItem);
                // The holder of the round's best gets a colour of its own. The blink for a new
                // stored best is applied after it and so wins while it is on.
                uint32_t colour = round->player == p ? 0xE0A040 : kOvlValueRgb;
                if ((stored->flags & kScoreImproved) && stored->player == p && ovlBlinkOn())
                    colour = kOvlBlink;
                ovlFormatValue(text, sizeof text, gPlayerRecsGroup[p].runScore, 0);
                ovlFrameRight(kOvlFontSmall, text, 586, y, colour);
            }
            // The loop leaves y below the last rider: with two players that is 166, and the
            // tallies follow at 201.
            valueRow(4107, stored->value, y, kOvlValueRgb);
            overlympDrawBody(y + 35);
        } else {
            overlympDrawHeader(ovlString(12368));
            riderLabel();
            valueRow(4097, r.runScore, 143, bestColour(stored, current()));
            valueRow(4107, stored->value, 172, bestColour(stored, current()));
            overlympDrawBody(207);
        }
        break;
    }
    case 3:
        overlympDrawHeader(ovlString(12368));
        // Letters are shown only when the round is complete; before that the header stands alone.
        if (gGameOptions & kGameOptRoundEnd) {
            int32_t y = 108;
            ovlDrawPlayerNames(&y);
        }
        break;
    case 4: {
        // Mode 4 keeps two bests, one for a single run and one for the game's total. Each blinks
        // on its own, so a rider can improve either without the other.
        const ScoreRecord* run   = must(kGameRecRun, kGameSlotStored);
        const ScoreRecord* total = ovlMainRecord(kGameSlotStored);
        overlympDrawHeader(ovlString(12368));
        riderLabel();
        valueRow(4097, r.runScore, 143, bestColour(run, current()));
        valueRow(4107, run->value, 172, bestColour(run, current()));
        valueRow(4099, r.gameTotal, 201, bestColour(total, current()));
        valueRow(4107, total->value, 230, bestColour(total, current()));
        break;
    }
    // Other modes add nothing of their own here and show just the menu.
    default: break;
    }
    ovlDrawMenuItems(1, 0);
}

int32_t ovlScreen25Update(int32_t)
{
    if (!ovlPadAny(kOvlPadConfirm, 0))
        return 0;
    switch (gOvlState.record->current) {
    case 0:
        ovlSetScreen(0);
        // Phase 6 follows a finished game, phase 3 one that goes on. The overlay is closed first.
        gOvlGamePhase(gGameOptions & kGameOptOver ? 6 : 3);
        ovlSound(kOvlSoundConfirm);
        break;
    // No confirm sound is played here for the replay, unlike on the card.
    case 1: ovlViewReplay(current()); break;
    default:
        question(25);
        ovlSound(kOvlSoundConfirm);
        break;
    }
    return 1;
}
