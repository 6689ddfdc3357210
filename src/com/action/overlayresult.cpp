// What the result, reward, high-score and multiplayer screens share: texts
// and boxes drawn each frame, player labels, values and marks, the game's
// records, the confirming player and the reveal levels.
#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/qge/LmIF/lmifqres.h"

namespace {
// The table's names fill their 16 bytes without a terminator.
const char* tableRiderName(uint32_t rider)
{
    // One static buffer serves every call, so a returned name holds until the next one; copy it to
    // keep two names at once.
    static char name[sizeof RiderInfoRec::name + 1];
    const RiderInfoRec* r = lmifqresGetRiderRecord(rider * 5);
    std::memcpy(name, r->name, sizeof r->name);
    name[sizeof r->name] = '\0';
    return name;
}
}  // namespace

// Calls made through these pointers reach whatever they are set to, starting with the functions
// given here. ovlFrameText, ovlViewReplay and the volume bars call through them without a test, so
// none of those may be null.
void (*gOvlFrameText)(const QoverFont*, const char*, int32_t, int32_t, uint32_t, uint16_t) = qoverDrawText;
void (*gOvlFrameRect)(int32_t, int32_t, int32_t, int32_t, uint32_t)                       = qoverDrawRect;
const char* (*gOvlRiderName)(uint32_t)                                                     = tableRiderName;
uint8_t (*gOvlGamePhase)(uint8_t)                                                          = gameBigGameFunction;
uint8_t (*gOvlStartMode)(uint8_t)                                                          = gameStartMode;
uint8_t (*gOvlViewMode)(uint8_t)                                                           = actionSetMode;

void ovlViewReplay(int32_t player)
{
    // Closes the current screen before the switch to replay, then names the player whose run is
    // shown.
    ovlSetScreen(0);
    gOvlViewMode(kActionReplay);
    gDemoPlayer = uint8_t(player);
}

// Turns the font number into the font itself. The centred and right-aligned forms below end here,
// so one pointer covers the three.
void ovlFrameText(int32_t font, const char* text, int32_t x, int32_t y, uint32_t colour, uint16_t palette)
{
    gOvlFrameText(ovlFont(font), text, x, y, colour, palette);
}

void ovlFrameCentered(int32_t font, const char* text, int32_t centre, int32_t y, uint32_t colour)
{
    // Half the width is rounded down: a text 61 wide centred on 319 starts at 289.
    ovlFrameText(font, text, centre - qoverTextWidth(text, ovlFont(font)) / 2, y, colour);
}

void ovlFrameRight(int32_t font, const char* text, int32_t right, int32_t y, uint32_t colour)
{
    ovlFrameText(font, text, right - qoverTextWidth(text, ovlFont(font)), y, colour);
}

void ovlPlayerLabel(char* text, size_t size, int32_t player, int32_t colon)
{
    // The mask limits the player to 0 or 1, which picks string 4108 or 4109.
    qstrFormat(text, size, colon ? "%s %s:" : "%s %s", ovlString(4096), ovlString(4108u + uint32_t(player & 1)));
}

void ovlFormatValue(char* text, size_t size, uint32_t value, int32_t feet)
{
    if (feet)
        ovlFormatFeetInches(text, size, int32_t(value));
    else
        qstrFormat(text, size, "%ld", long(value));
}

void ovlFormatMark(char* text, size_t size, uint32_t mark)
{
    // Scales the low byte so that 255 becomes 100; higher bits are ignored. The tenth is cut, not
    // rounded: 128 gives 50.196 and reads 50.1.
    const double  v     = double(mark & 0xFF) * 0.3921568691730499;
    const int32_t whole = int32_t(v);
    qstrFormat(text, size, "%02d.%d", int(whole), int(int32_t((v - whole) * 10.0)));
}

ScoreRecord* ovlRecord(uint32_t type, uint32_t slot)
{
    return gameGetRecord(gameRecordKey(gGameMode, gGameSubMode, type, slot, 0));
}

ScoreRecord* ovlMainRecord(uint32_t slot)
{
    // A mode outside the table falls back to the record type of mode 0. A missing record is
    // reported here, so callers that can do without one use ovlRecord.
    ScoreRecord* r = ovlRecord(kModeRecordType[gGameMode < kGameModes ? gGameMode : 0], slot);
    if (!r)
        QGE_FAIL("");
    return r;
}

// Returns the player who confirmed, or -1 for nobody. Player 0 wins when both press together, and
// currentOnly shuts out the player whose turn it isn't.
int32_t ovlConfirmPlayer()
{
    const int32_t players = gPlayerCount > 1 ? 2 : 1;
    for (int32_t p = 0; p < players; p++) {
        if (gOvlState.currentOnly && p != gCurrentPlayer)
            continue;
        if (contrlerPressed(p, kOvlPadConfirm, 0) || contrlerPressed(p, kOvlPadStart, 0))
            return p;
    }
    return -1;
}

void ovlFrameRows(const OvlMenuRow* rows, int32_t count, int32_t y)
{
    // With no screen record the current row is -1, which matches no row, so nothing pulses.
    const int32_t current = gOvlState.record ? gOvlState.record->current : -1;
    for (int32_t i = 0; i < count; i++)
        ovlFrameCentered(kOvlFontSmall, ovlString(rows[i].string), 319, y + 29 * i,
                         i == current ? ovlPulseColor() : kOvlItem);
}

uint32_t ovlRevealLevel(int32_t framesIn)
{
    // Rises in steps of 16 and stops at 240: 10 frames in gives 192, and the full level comes at
    // frame 13.
    const int32_t n = int32_t(framesIn * 1.2);
    return uint32_t(n < 15 ? n : 15) * 16;
}

uint32_t ovlStandingsRowColour(uint32_t t, int32_t player)
{
    if (!player)
        return ovlGrey(t, 2);
    // The masks stop a product's low bits from running into the next channel: t = 240 gives 0x0F,
    // 0x8700 and 0xC30000, together 0xC3870F.
    return ovlBlend((t >> 4) | ((t * 144) & 0xFF00) | ((t * 0xD000) & 0xFF0000), 2);
}
