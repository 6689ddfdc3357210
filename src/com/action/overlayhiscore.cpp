// A new best's name entry (17) and the level's high-score table (18-21).
#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/rider.h"
#include "com/action/savefile.h"
#include "com/qge/LmIF/lmifqroller.h"

// Edits a name letter by letter, writes it into the level's improved records and shows the level's
// records as a table. Entering screen 17 loads gOvlName from the player's profile; its Update
// changes the text until confirm, then storeName copies it out and screen 19 opens. One set of
// table functions serves screens 18 to 21 and tells them apart by gOvlState.open, which decides
// where leaving leads. During editing gOvlNameCursor stands on the last letter of gOvlName, which
// always has at least one.
char    gOvlName[kOvlNameLetters + 1];
int32_t gOvlNameCursor;

namespace {
// The letters a name steps through, in order, wrapping.
constexpr char kLetters[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int  kLetterCount = sizeof kLetters - 1;

char stepLetter(char c, int32_t by)
{
    // strchr would find the terminator for a zero, at index 53, so zero is kept out; it and
    // unknown characters count as the space.
    const char* at = c ? std::strchr(kLetters, c) : nullptr;
    const int   i  = at ? int(at - kLetters) : 0;
    // Adding the count keeps a step back from going negative: from the space, (0 - 1 + 53) % 53 =
    // 52, the z.
    return kLetters[(i + by + kLetterCount) % kLetterCount];
}

// Copies a name of at most `from` bytes into a field of `size` bytes, cut to
// fit and terminated.
void putName(char* field, size_t size, const char* name, size_t from = kOvlNameLetters + 1)
{
    // The source may fill its field without a terminator, hence the bound. A ten-letter name for
    // an 8-byte field would keep 7 letters. size must be at least 1.
    size_t n = strnlen(name, from);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(field, name, n);
    std::memset(field + n, 0, size - n);
}

void storeName()
{
    const int32_t   p = gCurrentPlayer & 1;
    const RiderRec& r = gPlayerRecsGroup[p];
    for (uint32_t type = 0; type < kGameRecordTypes; type++) {
        // Types without the improved flag keep their old holder and name.
        const ScoreRecord* best = ovlRecord(type, kGameSlotStored);
        if (!best || !(best->flags & kScoreImproved))
            continue;
        HighScoreEntry* e = comdataGetLevelRecord(gameRecordKey(gGameMode, gGameSubMode, type, kGameSlotStored, 0));
        if (!e)
            continue;
        e->value    = best->value;
        e->rider    = uint8_t(r.rider);
        e->spare[0] = r.look;
        e->spare[1] = gQrollerSlots[p].bike;
        putName(e->name, sizeof e->name, gOvlName);
    }
    // The profile takes the name even when no record did, and the next entry starts from it.
    putName(vslSaveProfiles[p].name, sizeof vslSaveProfiles[p].name, gOvlName);
}

bool versus() { return gGameMode >= 1 && gGameMode <= 10; }

// Where the table opened after a name entry leads.
void afterEntry()
{
    // A versus game not yet over goes on without the save below: modes 5 to 10 close the overlay
    // and ask for phase 3, modes 1 to 4 open screen 25.
    if (versus() && !(gGameOptions & kGameOptOver)) {
        if (gGameMode >= 5) {
            ovlSetScreen(0);
            gOvlGamePhase(3);
        } else {
            ovlSetScreen(25);
        }
        return;
    }
    if (gGameMode == 0 && gGameSubMode == 0) {
        if (gSelLevelSetting >= 6 && gSelLevelSetting <= 11) {
            ovlSetScreen(8);
            return;
        }
        if (gSelLevelSetting >= 0 && gSelLevelSetting <= 5 && gameHasPendingUnlock(gCurrentPlayer)) {
            ovlSetScreen(16);
            return;
        }
    }
    saveFileWrite();
    ovlSetScreen(10);
    gOvlSaving = 1;
}
}  // namespace

// Name entry (17): at most ten letters, starting from the profile's name.
void ovlScreen17Enter(int32_t on)
{
    if (!on)
        return;
    const PlayerProfile& profile = vslSaveProfiles[gCurrentPlayer & 1];
    size_t               n       = 0;
    while (n < kOvlNameLetters && n < sizeof profile.name && profile.name[n])
        n++;
    std::memcpy(gOvlName, profile.name, n);
    gOvlName[n] = '\0';
    // The cursor needs a letter to step, so an empty name becomes a single space.
    if (n == 0) {
        gOvlName[0] = ' ';
        gOvlName[1] = '\0';
        n           = 1;
    }
    gOvlNameCursor = int32_t(n) - 1;
}

void ovlScreen17Draw()
{
    char text[64];
    ovlFrameCentered(kOvlFontSmall, ovlString(4241), 319, 108, kOvlTitle);
    ovlLabel(text, sizeof text, 4242);
    ovlFrameCentered(kOvlFontSmall, text, 319, 137, kOvlItem);
    const int32_t length = int32_t(std::strlen(gOvlName));
    // Keeps the middle of the row near 319: four letters start at 345 - 106 = 239 and end at 398,
    // a single one sits at 319.
    const int32_t first  = 345 - 53 * length / 2;
    for (int32_t i = 0; i < length; i++) {
        const char letter[2] = {gOvlName[i], '\0'};
        ovlFrameCentered(kOvlFontSmall, letter, first + 53 * i, 226, i == gOvlNameCursor ? ovlPulseColor() : kOvlItem);
    }
}

int32_t ovlScreen17Update(int32_t)
{
    int32_t& c = gOvlNameCursor;
    if (ovlPadConfirm(0)) {
        storeName();
        ovlSetScreen(19);
        ovlSound(kOvlSoundConfirm);
        return 1;
    }
    if (ovlPadAny(kOvlPadLeft, 0) || ovlPadAny(0x20, 0)) {
        if (c == 0) {
            ovlSound(kOvlSoundRefused);
        } else {
            gOvlName[c--] = '\0';
            ovlSound(2005);
        }
        return 1;
    }
    if (ovlPadAny(kOvlPadRight, 0)) {
        // Past this test c is at most 8, so the copied letter goes to index 9 at most and the
        // terminator to 10, the last byte of gOvlName.
        if (c >= kOvlNameLetters - 1) {
            ovlSound(kOvlSoundRefused);
        } else {
            gOvlName[c + 1] = gOvlName[c];
            gOvlName[c + 2] = '\0';
            c++;
            ovlSound(kOvlSoundConfirm);
        }
        return 1;
    }
    const bool up = ovlPadAny(kOvlPadUp, 0), down = !up && ovlPadAny(kOvlPadDown, 0);
    if (up || down) {
        gOvlName[c] = stepLetter(gOvlName[c], up ? 1 : -1);
        ovlSound(kOvlSoundChange);
        return 1;
    }
    return 0;
}

// High-score table (18 from the pause menu, 19 after a name entry, 20 from
// the run menu, 21 from the end menu).
void ovlScreen18Enter(int32_t on)
{
    if (on)
        ovlAddTitle(4243);
}

void ovlScreen18Draw()
{
    const bool modeFeet = gGameMode >= 6 && gGameMode <= 10;
    for (uint32_t i = 1; i < kGameRecordTypes; i++) {
        const int32_t y = 141 + 22 * int32_t(i - 1);
        char          text[64];
        ovlLabel(text, sizeof text, 4244 + i);
        ovlFrameText(kOvlFontTiny, text, 53, y, ovlBlend(0x3040E0, 2));
        const HighScoreEntry* e = comdataGetLevelRecord(gameRecordKey(gGameMode, gGameSubMode, i, kGameSlotStored, 0));
        if (!e)
            continue;
        const ScoreRecord* best  = ovlRecord(i, kGameSlotStored);
        // Opened from the pause menu as screen 18 the table does not blink; otherwise improved
        // records change colour on odd frames.
        const bool         blink = gOvlState.open != 18 && best && (best->flags & kScoreImproved) && ovlBlinkOn();
        const uint32_t     value = blink ? kOvlBlink : ovlBlend(kOvlValueRgb, 2);
        ovlFrameText(kOvlFontTiny, gOvlRiderName(e->rider), 208, y, ovlBlend(0xD09010, 2));
        // Type 1 is in feet only in modes 6 to 10; types 2 and 3 are plain numbers, and those from
        // 4 up are in feet.
        ovlFormatValue(text, sizeof text, e->value, !((i == 1 && !modeFeet) || i == 2 || i == 3));
        ovlFrameRight(kOvlFontTiny, text, 586, y, value);
        // One byte more than the field, so a name that fills it can still be terminated.
        char name[sizeof e->name + 1];
        putName(name, sizeof name, e->name, sizeof e->name);
        ovlFrameCentered(kOvlFontTiny, name, 431, y, value);
    }
    ovlDrawMenuItems(8, 0);
}

int32_t ovlScreen18Update(int32_t)
{
    const int32_t id      = gOvlState.open;
    // After a name entry cancel does nothing, so confirm is the one way on, through afterEntry.
    const bool    confirm = ovlPadAny(kOvlPadConfirm, 0), cancel = !confirm && id != 19 && ovlPadAny(kOvlPadCancel, 0);
    if (!confirm && !cancel)
        return 0;
    ovlSound(confirm ? kOvlSoundConfirm : kOvlSoundBack);
    switch (id) {
    case 18: ovlSetScreen(1); break;
    case 20: ovlSetScreen(9); break;
    case 21: ovlSetScreen(10); break;
    default: afterEntry(); break;
    }
    return 1;
}
