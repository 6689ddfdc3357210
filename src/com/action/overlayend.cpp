// The screens around a game: the mode intro before it (12) and the end menu
// after it (10), with the end menu's replay dump.
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/replay.h"
#include "com/action/rider.h"
#include "com/action/camera.h"
#include "com/menu/frontend.h"
#include "platform/vslcrt.h"

namespace {
bool    versus() { return gGameMode >= 1 && gGameMode <= 10; }
// Levels out of range count as 0, which keeps the string numbers built from it within the level
// texts.
int32_t level() { return gSelLevelSetting >= 0 && gSelLevelSetting < kComdataLevels ? gSelLevelSetting : 0; }
int32_t players() { return gPlayerCount > 1 ? 2 : 1; }
bool    tied() { return gGameOptions & kGameOptTie; }

// Career word bits of the new bike and the new look.
constexpr uint32_t kNewBike = 1u << 6, kNewLook = 1u << 7;

// Opens screen 7 with this menu as the place to return to. gSelResume carries which row asked: 0
// for the last row, 1 for the bike, 2 for the look and 3 for the level.
void question(uint8_t resume)
{
    gOvlState.returnTo = 10;
    gSelResume         = resume;
    ovlSetScreen(7);
    gOvlState.currentOnly = 0;
}
}  // namespace

// Mode intro (12).
void ovlScreen12Enter(int32_t on)
{
    if (!on)
        return;
    const uint32_t mode = gGameMode, v = uint32_t(level());
    ovlAddTitle(versus() ? 12289 + mode : 4126 + v);
    // Five consecutive strings per mode or level. Versus mode 4 reads 12325 to 12329, and level 2
    // outside versus reads 8202 to 8206.
    for (uint32_t i = 0; i < 5; i++)
        ovlAddCentered(kOvlFontTiny, ovlString(versus() ? 12305 + 5 * mode + i : 8192 + 5 * v + i), 319,
                       190 + 20 * int32_t(i), ovlBlend(kOvlValueRgb, 2));
}

void ovlScreen12Draw() { ovlDrawMenuItems(0, 0); }

// Returns 1 when it used the input. Cancel is handled only in versus games; otherwise the way back
// is the second row.
int32_t ovlScreen12Update(int32_t)
{
    if (versus() && ovlPadAny(kOvlPadCancel, 0)) {
        ovlSetScreen(22);
        ovlSound(kOvlSoundBack);
        return 1;
    }
    if (!ovlPadAny(kOvlPadConfirm, 0))
        return 0;
    if (gOvlState.record->current == 0) {
        // Mode 3 goes on to screen 23 instead of starting the game phase from here.
        if (gGameMode == 3) {
            ovlSetScreen(23);
        } else {
            ovlSetScreen(0);
            gOvlGamePhase(3);
        }
    } else if (versus()) {
        ovlSetScreen(22);
    } else {
        gOvlState.returnTo = 12;
        gSelResume         = 3;
        ovlSetScreen(7);
    }
    ovlSound(kOvlSoundConfirm);
    return 1;
}

// End menu (10).
void ovlScreen10Enter(int32_t on)
{
    if (!on)
        return;
    gOvlState.menuCount = 0;
    // Appends without a bounds check. The longest menu outside versus has seven rows and the
    // versus one five, so gOvlState.menu must hold at least seven. The action numbers are those
    // switched on in ovlScreen10Update.
    auto add = [](uint16_t action, uint16_t string) { gOvlState.menu[gOvlState.menuCount++] = {action, string}; };
    if (versus()) {
        add(0, 4273);
        if (!tied())
            add(5, 4277);
        add(6, 4278);
        add(7, 4279);
        add(8, 4281);
    } else {
        // The modulo keeps the profile's rider number inside the career table.
        const RiderCareerRec& career = vslSaveOptions.riders[vslSaveProfiles[gCurrentPlayer & 1].rider % kComdataRiders];
        add(0, 4272);
        if (career.levels > 1)
            add(1, 4274);
        // Sub-mode 0 offers the change only when a new bike or look is flagged; the other
        // sub-modes offer it whenever there is more than one. Both rows use the same text, and the
        // bike takes precedence, so at most one is added.
        if (gGameSubMode == 0) {
            if (career.flags & kNewBike)
                add(2, 4275);
            else if (career.flags & kNewLook)
                add(3, 4275);
        } else if (career.bikes > 1) {
            add(2, 4275);
        } else if (career.looks > 1) {
            add(3, 4275);
        }
        add(5, 4277);
        add(6, 4278);
        add(7, 4279);
        add(8, 4280);
    }
    gOvlState.record->items = uint8_t(gOvlState.menuCount);
    // the letter and wins games draw a header of their own
    if (gGameMode != 2 && gGameMode != 3)
        ovlAddTitle(gGameMode == 0 ? 4271 : tied() ? 4121 : 12370);
}

void ovlScreen10Draw()
{
    if (gGameMode == 3) {
        overlympDrawHeader(ovlString(12370));
        int32_t y = 108;
        ovlDrawPlayerNames(&y);
    } else if (gGameMode == 2) {
        overlympDrawHeader(ovlString(tied() ? 4121 : 12370));
        overlympDrawBody(137);
    } else {
        const ScoreRecord* main   = ovlMainRecord(kGameSlotGame);
        const ScoreRecord* stored = ovlMainRecord(kGameSlotStored);
        if (gGameMode == 0 && gGameSubMode == 2) {
            // a free ride keeps no totals
        } else if (gGameMode == 0 && gGameSubMode == 0 && level() >= 6) {
            ovlDrawRunTimes(108);
        } else {
            for (int32_t p = 0; p < players(); p++) {
                const int32_t y = 108 + 29 * p;
                char          text[64];
                if (versus())
                    ovlPlayerLabel(text, sizeof text, p, 1);
                else
                    ovlLabel(text, sizeof text, 4098);
                ovlFrameText(kOvlFontSmall, text, 53, y, kOvlItem);
                // Highlights the player who holds the main record; a tied versus game highlights
                // nobody.
                const bool holder = main->player == p && !(versus() && tied());
                uint32_t   colour = holder ? 0xE0A040 : kOvlValueRgb;
                if ((stored->flags & kScoreImproved) && stored->player == p && ovlBlinkOn())
                    colour = kOvlBlink;
                ovlFormatValue(text, sizeof text, gPlayerRecsGroup[p].gameTotal, gGameMode >= 6 && gGameMode <= 10);
                ovlFrameRight(kOvlFontSmall, text, 586, y, colour);
            }
        }
    }
    // The rows appear only after the delay and are laid out upwards from 420, 29 apart: seven rows
    // start at 217.
    if (gOvlState.frames >= gOvlState.delay)
        ovlFrameRows(gOvlState.menu, gOvlState.menuCount, 420 - 29 * gOvlState.menuCount);
}

int32_t ovlScreen10Update(int32_t)
{
    const int32_t own = gCurrentPlayer & 1;
    // The held button with Start dumps the replay. It is tested before the menu, so the press is
    // not also taken as a confirm, and the sound tells whether the file was written.
    if (contrlerPressed(own, 0x100, kContrlerAllHeld) && contrlerPressed(own, kOvlPadStart, 0)) {
        const int32_t rider = gPlayerRecsGroup[own].rider;
        ovlSound(ovlDumpReplay(gameGetModeByte(), gSelLevelSetting, rider) ? kOvlSoundConfirm : kOvlSoundRefused);
        return 1;
    }
    const int32_t p = ovlConfirmPlayer();
    if (p < 0)
        return 0;
    const OvlScreen* s = gOvlState.record;
    // A row outside the menu maps to 255, which falls to the default and reports the input as
    // unused.
    switch (s->current < gOvlState.menuCount ? gOvlState.menu[s->current].action : 255) {
    case 0:
        ovlSetScreen(0);
        // The saved sub-mode is put back before the mode is started again.
        if (versus())
            gameSetSubMode(gOvlSavedSubMode);
        gOvlStartMode(gGameMode);
        gOvlGamePhase(3);
        break;
    case 1: question(3); break;
    case 2: question(1); break;
    case 3: question(2); break;
    case 5: ovlViewReplay(p); break;
    case 6: ovlSetScreen(6); break;
    case 7: ovlSetScreen(21); break;
    case 8:
        // A versus game leaves without a question: both riders are reset and the camera and view
        // go back to player 0 before screen 22 opens.
        if (versus()) {
            gameResetRider(0, 1);
            gameResetRider(1, 1);
            cameraSelectPlayer(0);
            comdataResetView(0, 4);
            ovlSetScreen(22);
        } else {
            question(0);
        }
        break;
    default: return 0;
    }
    ovlSound(kOvlSoundConfirm);
    return 1;
}

// The dump goes under the game's own name for it, which named a folder on a
// development drive; here that folder is "replay" in the game folder. The
// file is written whole under a temporary name first, so a failed write
// leaves nothing under the demo's name.
int32_t ovlDumpReplay(uint8_t replay, int32_t level, int32_t rider)
{
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    replayGetBuffer(replay, &blob, &size);
    if (!blob)
        return 0;
    char original[96], name[96], temp[104];
    qstrFormat(original, sizeof original, "s:\\vsl\\assets\\%s\\replay\\demo%02d%02d.rpy", "PC", int(level), int(rider));
    // Keeps the part from the replay folder on, so level 2 and rider 3 give
    // ".\replay\demo0203.rpy". The search can't fail, as the format itself contains that folder.
    const char* tail = std::strstr(original, "\\replay\\");
    qstrFormat(name, sizeof name, ".%s", tail);
    qstrFormat(temp, sizeof temp, "%s.tmp", name);
    // The result is not checked, since the folder may already exist; if it could not be made,
    // opening the file fails next.
    crtMkdir(".\\replay");
    QfileHandle* f = qfileOpen(temp, 2, nullptr);
    if (!f) {
        gQdebugPrint("Error: couldn't open file \"%s\" for writing\n", temp);
        return 0;
    }
    const bool whole  = qfileWrite(f, blob, size, nullptr) == size;
    // Closed even after a short write, and before the rename, because Windows normally refuses to
    // rename an open file. A failed close counts as a failed write.
    const bool closed = qfileClose(f, nullptr) != 0;
    if (!whole || !closed || crtRename(temp, name) != 0) {
        gQdebugPrint("Error: couldn't write the replay to \"%s\"\n", name);
        crtRemove(temp);
        return 0;
    }
    return 1;
}
