// The two-player game's mode select (22) and the letter game's word entry
// (23), with the header, wins line and letter rows the other multiplayer
// screens and the end menu draw.
#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/rider.h"

// Runs the mode select and the word entry of the two-player game and supplies pieces that other
// screens draw: the header, the wins line and the rows of earned letters. The sub-mode, the word
// and its cursor live outside the screens, so a choice made once is still there on the next visit.
// Mode select passes the sub-mode on before it starts a mode, and word entry hands over the word
// before it starts the next phase. Both updates return 1 when they handled a press.
uint8_t gOvlSavedSubMode;
// Eight letters and the closing zero.
char    gOvlMpWord[9] = "VSL";
// Index of the word's last letter, which is the one being edited; 2 fits the initial three
// letters. Change the word and the cursor together.
uint8_t gOvlMpWordCursor = 2;

namespace {
constexpr int32_t kModeRows = 10;
constexpr int32_t kWordMax  = 8;
constexpr char    kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int     kLetterCount = sizeof kLetters - 1;

// Keeps loops over the player records to one or two, whatever gPlayerCount holds.
int32_t players() { return gPlayerCount > 1 ? 2 : 1; }

char stepLetter(char c, int32_t by)
{
    // strchr would find the closing zero of kLetters for a zero character, so that case is sorted
    // out first and ends at 'A' like other unknown characters.
    const char* at = c ? std::strchr(kLetters, c) : nullptr;
    if (!at)
        return kLetters[0];
    // Adding the count keeps the sum from going negative: 'A' stepped by -1 gives (0 - 1 + 52) %
    // 52 = 51, which is 'z'. Going up, 'Z' is followed by 'a'.
    return kLetters[(int(at - kLetters) + by + kLetterCount) % kLetterCount];
}

// Writes behind the text already there, so text must be terminated. The format may use one or two
// %ld.
void append(char* text, size_t size, const char* format, long a, long b = 0)
{
    const size_t n = std::strlen(text);
    qstrFormat(text + n, size - n, format, a, b);
}
}  // namespace

void overlympDrawHeader(const char* text) { ovlFrameCentered(kOvlFontSmall, text, 319, 60, kOvlTitle); }

void overlympDrawBody(int32_t y)
{
    char       text[160];
    const bool tie = gGameOptions & kGameOptTie;
    if (tie) {
        qstrFormat(text, sizeof text, "%s ", ovlString(4120));
        // Builds the tallies joined by dashes, such as "2-2".
        for (int32_t p = 0; p < players(); p++)
            append(text, sizeof text, p ? "-%ld" : "%ld", long(gPlayerRecsGroup[p].roundTally));
    } else {
        const int32_t  leader = gameGetRoundState(gGameRunCount, 1) & 1;
        const uint32_t wins   = gPlayerRecsGroup[leader].roundTally;
        // Once the game is over, the text depends on whether the leader's wins equal the round
        // count; until then it is the one for a game in progress.
        const uint32_t status = !(gGameOptions & kGameOptOver) ? 4119 : wins == gameGetRoundCount() ? 4118 : 4117;
        qstrFormat(text, sizeof text, "%s %s %s ", ovlString(4096), ovlString(4108u + uint32_t(leader)),
                   ovlString(status));
        // The leader's wins come first, whichever player that is: tallies of 1 and 3 read "3-1".
        if (players() == 2)
            append(text, sizeof text, "%ld-%ld", long(wins), long(gPlayerRecsGroup[leader ^ 1].roundTally));
    }
    ovlFrameCentered(kOvlFontSmall, text, 319, y, kOvlItem);
}

// Moves *y down 29 for each player, so the caller can go on drawing below the rows.
void ovlDrawPlayerNames(int32_t* y)
{
    const int32_t letters = int32_t(strnlen(gGameHorseWord, sizeof gGameHorseWord - 1));
    for (int32_t p = 0; p < players(); p++) {
        const RiderRec& r = gPlayerRecsGroup[p];
        char            text[64];
        ovlPlayerLabel(text, sizeof text, p, 1);
        ovlFrameText(kOvlFontSmall, text, 53, *y, 0x0040E0);
        // a tally past the word shows the whole word
        const int32_t shown = r.roundTally < uint32_t(letters) ? int32_t(r.roundTally) : letters;
        for (int32_t j = 0; j < shown; j++) {
            const char     letter[2] = {gGameHorseWord[j], '\0'};
            // The last letter blinks while the player's run score is 0.
            const bool     newest    = j == shown - 1 && r.runScore == 0;
            const uint32_t colour    = newest && ovlBlinkOn() ? kOvlBlink : kOvlValueRgb;
            // Spreads the letters evenly over 134 pixels with a gap at both ends: three letters
            // stand at 469, 503 and 536.
            ovlFrameCentered(kOvlFontSmall, letter, 436 + 134 * (j + 1) / (letters + 1), *y, colour);
        }
        *y += 29;
    }
}

// Mode select (22): modes 1-10, the first with its sub-mode, and a way out.
void overlympDrawModes()
{
    overlympDrawHeader(ovlString(12288));
    // Rows 0 to 9 are drawn here; a current of 10 is the extra row that ovlDrawMenuItems adds
    // below them.
    const int32_t current = gOvlState.record->current;
    for (int32_t i = 0; i < kModeRows; i++) {
        char text[128];
        if (i == 0)
            qstrFormat(text, sizeof text, "%s - %s", ovlString(12290), ovlString(12301u + (gOvlSavedSubMode & 3)));
        else
            qstrFormat(text, sizeof text, "%s", ovlString(12290u + uint32_t(i)));
        ovlFrameCentered(kOvlFontTiny, text, 319, 140 + 20 * i, i == current ? ovlPulseColor() : ovlBlend(0x3040E0, 2));
    }
    ovlDrawMenuItems(2, kModeRows);
}

int32_t overlympModesUpdate(int32_t)
{
    const int32_t current = gOvlState.record->current;
    if (ovlConfirmPlayer() >= 0) {
        if (current == kModeRows) {
            gOvlState.returnTo = 22;
            ovlSetScreen(7);
            // Cleared after the screen change, while returnTo is set before it; keep that order.
            gOvlState.currentOnly = 0;
        } else {
            // The sub-mode goes first so that it is in place when the mode starts. Row 0 starts
            // mode 1.
            gameSetSubMode(gOvlSavedSubMode);
            gOvlStartMode(uint8_t(current + 1));
        }
        ovlSound(kOvlSoundConfirm);
        return 1;
    }
    if (current != 0)
        return 0;
    const bool left = ovlPadAny(kOvlPadLeft, 0), right = !left && ovlPadAny(kOvlPadRight, 0);
    if (!left && !right)
        return 0;
    // Adding 3 and masking is a step back without going negative: 0 becomes 3, and 3 becomes 2.
    gOvlSavedSubMode = uint8_t((gOvlSavedSubMode + (right ? 1 : 3)) & 3);
    ovlSound(kOvlSoundChange);
    return 1;
}

// Word entry (23): up to eight letters.
void overlympDrawWordEntry()
{
    ovlFrameCentered(kOvlFontSmall, ovlString(12365), 319, 108, kOvlItem);
    const int32_t length = int32_t(strnlen(gOvlMpWord, kWordMax));
    // Centres the word on 319 at 53 pixels a letter: three letters start at 266, eight at 134.
    const int32_t first  = 319 - (53 * length - 53) / 2;
    for (int32_t i = 0; i < length; i++) {
        const char letter[2] = {gOvlMpWord[i], '\0'};
        ovlFrameCentered(kOvlFontSmall, letter, first + 53 * i, 226, i == gOvlMpWordCursor ? ovlPulseColor() : kOvlItem);
    }
}

int32_t overlympWordEntryUpdate(int32_t)
{
    uint8_t& c = gOvlMpWordCursor;
    if (ovlPadAny(kOvlPadConfirm, 0)) {
        if (!gOvlMpWord[0]) {
            ovlSound(kOvlSoundRefused);
            return 1;
        }
        ovlSetScreen(0);
        gameSetHorseWord(gOvlMpWord);
        gOvlGamePhase(3);
        ovlSound(kOvlSoundConfirm);
        return 1;
    }
    if (ovlPadAny(kOvlPadCancel, 0)) {
        ovlSetScreen(12);
        ovlSound(kOvlSoundBack);
        return 1;
    }
    if (ovlPadAny(kOvlPadLeft, 0)) {
        if (c == 0) {
            ovlSound(kOvlSoundRefused);
        } else {
            // Left erases the last letter and steps back. The first letter can't be erased, only
            // changed.
            gOvlMpWord[c--] = '\0';
            ovlSound(2005);
        }
        return 1;
    }
    if (ovlPadAny(kOvlPadRight, 0)) {
        // The cursor may reach 7 at most. From 6 the new letter goes to index 7 and the zero to
        // index 8, the last byte of the array.
        if (c > kWordMax - 2) {
            ovlSound(kOvlSoundRefused);
        } else {
            // The new letter starts as a copy of the one before it, so "VSL" becomes "VSLL" with
            // the cursor on the second L.
            gOvlMpWord[c + 1] = gOvlMpWord[c];
            gOvlMpWord[c + 2] = '\0';
            c++;
            ovlSound(kOvlSoundConfirm);
        }
        return 1;
    }
    const bool up = ovlPadAny(kOvlPadUp, 0), down = !up && ovlPadAny(kOvlPadDown, 0);
    if (!up && !down)
        return 0;
    gOvlMpWord[c] = stepLetter(gOvlMpWord[c], up ? 1 : -1);
    ovlSound(kOvlSoundChange);
    return 1;
}
