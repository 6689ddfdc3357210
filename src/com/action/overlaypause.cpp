// The pause menu and what it opens directly: the options with camera and
// hints, the audio options with volumes and music track, and the quit
// question.
#include "Qge/QgeMods/qstring.h"
#include "com/action/camera.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/qge/LmIF/lmapp.h"

namespace {
// The mask keeps the index at 0 or 1, whatever gCurrentPlayer holds.
PlayerProfile& profile() { return vslSaveProfiles[gCurrentPlayer & 1]; }
// The record pointer is followed without a test, so these helpers may run only while a screen has
// its record set.
OvlScreen&     screen() { return *gOvlState.record; }

// Centred rows of the menu list from y, 29 apart, each the text of its item.
void addMenuRows(int32_t y)
{
    for (int32_t i = 0; i < gOvlState.menuCount; i++)
        gOvlState.itemTexts[i] =
            ovlAddCentered(kOvlFontSmall, ovlString(gOvlState.menu[i].string), 319, y + 29 * i, kOvlItem);
}

void pulseCurrent()
{
    // A current row past the list would index outside itemTexts, so it is skipped.
    if (screen().current < kOvlMenuRows)
        qoverSetColor(gOvlState.itemTexts[screen().current], ovlFont(kOvlFontSmall), ovlPulseColor(), 0);
}
}  // namespace

// Pause menu (1).
void ovlPauseEnter(int32_t on)
{
    if (!on)
        return;
    gOvlState.menuCount = 0;
    // Stores an action beside the text number because the second entry is optional: a row's
    // position doesn't tell what it does, and ovlPauseUpdate goes by the action.
    auto add            = [](uint16_t action, uint16_t string) { gOvlState.menu[gOvlState.menuCount++] = {action, string}; };
    add(0, 4218);
    // Entry 2 is offered in mode 0, submode 0, on levels 0 to 5.
    if (gGameMode == 0 && gGameSubMode == 0 && gSelLevelSetting >= 0 && gSelLevelSetting <= 5)
        add(2, 4220);
    add(3, 4221);
    add(4, 4222);
    add(5, 4223);
    add(6, 4224);
    screen().items = uint8_t(gOvlState.menuCount);
    ovlAddTitle(4217);
    // Centres the block on y 240: six rows start at 240 - 87 = 153, five at 240 - 72 = 168.
    addMenuRows(240 - (gOvlState.menuCount * 29) / 2);
}

int32_t ovlPauseUpdate(int32_t)
{
    // Resume is tested first and closes the menu from any row, without the confirm sound.
    if (ovlPadAny(kOvlPadResume, 0)) {
        ovlSetScreen(0);
        return 1;
    }
    if (!ovlPadConfirm(0))
        return 0;
    const uint16_t action = gOvlState.menu[screen().current].action;
    switch (action) {
    case 0: ovlSetScreen(0); break;
    case 2: ovlSetScreen(14); break;
    case 3: ovlSetScreen(2); break;
    case 4: ovlSetScreen(4); break;
    case 5: ovlSetScreen(18); break;
    case 6:
        // Tells the quit question where a cancel leads back to; it must be set before the question
        // can be answered.
        gOvlState.returnTo = 1;
        ovlSetScreen(7);
        break;
    default: break;
    }
    ovlSound(kOvlSoundConfirm);
    return 1;
}

// Options (2): camera view, hints.
namespace {
// Equals 49, so the three option rows lie at y 191, 224 and 257.
constexpr int32_t kOptionsShift = (3 * 33) / 2;
QoverHandle       gOptionValues[2] = {kQoverNone, kQoverNone};

uint32_t optionColour(int32_t row) { return screen().current == row ? ovlBlend(kOvlTitle, 2) : kOvlItem; }

// Texts are dropped and added again rather than changed, so this must run after any change to
// viewMode or flags for the screen to show it.
void optionValues()
{
    for (QoverHandle& h : gOptionValues)
        ovlDropText(h);
    const PlayerProfile& p = profile();
    gOptionValues[0] = ovlAddRight(kOvlFontSmall, ovlString(4231u + p.viewMode), 553, 240 - kOptionsShift, optionColour(0));
    gOptionValues[1] = ovlAddRight(kOvlFontSmall, ovlString(p.flags & 2 ? 4122 : 4123), 553, 273 - kOptionsShift,
                                   optionColour(1));
}
}  // namespace

void ovlOptionsEnter(int32_t on)
{
    // Cleared first, so optionValues below doesn't drop items by numbers left from the last visit.
    gOptionValues[0] = gOptionValues[1] = kQoverNone;
    if (!on)
        return;
    char text[128];
    ovlAddTitle(4226);
    ovlLabel(text, sizeof text, 4227);
    gOvlState.itemTexts[0] = ovlAddText(kOvlFontSmall, text, 86, 240 - kOptionsShift, kOvlItem);
    ovlLabel(text, sizeof text, 4229);
    gOvlState.itemTexts[1] = ovlAddText(kOvlFontSmall, text, 86, 273 - kOptionsShift, kOvlItem);
    gOvlState.itemTexts[2] = ovlAddCentered(kOvlFontSmall, ovlString(4230), 319, 306 - kOptionsShift, kOvlItem);
    optionValues();
}

void ovlOptionsDraw()
{
    pulseCurrent();
    for (int32_t row = 0; row < 2; row++)
        qoverSetColor(gOptionValues[row], ovlFont(kOvlFontSmall), optionColour(row), 0);
}

int32_t ovlOptionsUpdate(int32_t)
{
    PlayerProfile& p   = profile();
    const uint16_t pad = gContrlerPads[p.padIndex & 1].flags;
    // A lost or returned pad clears bit 0 of the profile's flags and shows the values anew; the
    // rest of the update still runs. The sound comes only on the return.
    if (pad & (kContrlerLost | kContrlerReconnected)) {
        p.flags &= uint8_t(~1u);
        optionValues();
        if (pad & kContrlerReconnected)
            ovlSound(kOvlSoundChange);
    }
    const int32_t row = screen().current;
    // Left wins when both directions are pressed.
    const bool    left = ovlPadAny(kOvlPadLeft, 0), right = !left && ovlPadAny(kOvlPadRight, 0);
    if ((left || right) && row < 2) {
        if (row == 0) {
            // The highest view is 2, or 3 when bit 0 of the saved option flags is set. Stepping
            // wraps: with top 2, right from 2 gives 0 and left from 0 gives 2.
            const int32_t top = 2 | (vslSaveOptions.flags & 1);
            // Worked out in a signed int, so a step left from 0 really becomes -1 for the wrap
            // test.
            int32_t       m   = p.viewMode + (right ? 1 : -1);
            m                 = m < 0 ? top : m > top ? 0 : m;
            p.viewMode        = uint8_t(m);
            comdataSetViewMode(gCurrentPlayer, p.viewMode);
        } else {
            p.flags ^= 2;
            const uint8_t none = 255;
            // Switching in either direction also sends the hint element 255, the value ovlHintSet
            // takes as no hint, so a hint already showing doesn't outlast the change.
            ovlSetElementA(kOvlHint, &none);
        }
        optionValues();
        ovlSound(kOvlSoundChange);
        return 1;
    }
    // confirm alone picks by the row (and makes no sound); start leaves like cancel
    if (ovlPadAny(kOvlPadConfirm, 0)) {
        // On row 2 confirm opens the audio options; on the two value rows it goes back to the
        // pause menu.
        ovlSetScreen(row == 2 ? 3 : 1);
        return 1;
    }
    if (ovlPadAny(kOvlPadStart, 0) || ovlPadAny(kOvlPadCancel, 0)) {
        ovlSound(kOvlSoundBack);
        ovlSetScreen(1);
        return 1;
    }
    return 0;
}

// Audio options (3): effects and music volumes, music track.
namespace {
// Works out to 240 - (43 + 22) = 175; the rows, the box and the volume bars are all placed from
// it.
constexpr int32_t kAudioTop = 240 - ((3 * 29) / 2 + 22);
QoverHandle       gAudioBox = kQoverNone;
QoverHandle       gTrackLines[2] = {kQoverNone, kQoverNone};

// Returns a reference, so ovlAudioUpdate changes the saved option directly. Any row but 0 means
// music, so row 2 must be sorted out before the call.
uint8_t& volume(int32_t row) { return row == 0 ? vslSaveOptions.effectsVolume : vslSaveOptions.musicVolume; }

uint32_t trackColour() { return screen().current == 2 ? ovlBlend(kOvlValueRgb, 2) : ovlBlend(0x404040, 2); }

void trackLines()
{
    const uint32_t t = vslSaveOptions.musicTrack;
    const int32_t  y = kAudioTop + 66;
    for (int32_t i = 0; i < 2; i++) {
        ovlDropText(gTrackLines[i]);
        // Shows the second of the track's four strings above the first: track 2 puts 4151 at y 274
        // and 4150 at 294. It is the same group of strings that ovlTrackSet reads.
        gTrackLines[i] = ovlAddCentered(kOvlFontTiny, ovlString(i == 0 ? 4143 + 4 * t : 4142 + 4 * t), 319,
                                        y + (i == 0 ? 33 : 53), trackColour());
    }
}
}  // namespace

void ovlAudioEnter(int32_t on)
{
    gTrackLines[0] = gTrackLines[1] = kQoverNone;
    // The box is removed on entering and on leaving, so at most one exists.
    qoverRemove(gAudioBox);
    gAudioBox = kQoverNone;
    if (!on)
        return;
    // Takes over the track the sound side reports if it is 0 to 9. Otherwise the saved choice
    // stands, unless it is past 9, which would read strings beyond the ten tracks and becomes 0.
    const int32_t track = ovlSound(kOvlSoundTrackAt);
    if (track >= 0 && track <= 9)
        vslSaveOptions.musicTrack = uint8_t(track);
    else if (vslSaveOptions.musicTrack > 9)
        vslSaveOptions.musicTrack = 0;
    char text[128];
    ovlAddTitle(4236);
    ovlLabel(text, sizeof text, 4237);
    gOvlState.itemTexts[0] = ovlAddText(kOvlFontSmall, text, 53, kAudioTop, kOvlItem);
    ovlLabel(text, sizeof text, 4238);
    gOvlState.itemTexts[1] = ovlAddText(kOvlFontSmall, text, 53, kAudioTop + 33, kOvlItem);
    gOvlState.itemTexts[2] = ovlAddCentered(kOvlFontSmall, ovlString(4239), 319, kAudioTop + 66, kOvlItem);
    gAudioBox              = qoverAddRect(1, 466, kAudioTop - 3, 117, 18, ovlBlend(0, 1));
    trackLines();
}

void ovlAudioDraw()
{
    pulseCurrent();
    const int32_t row = screen().current;
    // The one box moves between the two volume rows and is hidden on the track row.
    if (row < 2)
        qoverSetRect(gAudioBox, 466, kAudioTop + 33 * row - 3, 117, 18);
    qoverShow(gAudioBox, row < 2);
    for (QoverHandle h : gTrackLines)
        qoverSetColor(h, ovlFont(kOvlFontTiny), trackColour(), 0);
    for (int32_t r = 0; r < 2; r++) {
        const uint32_t colour = r == row ? ovlPulseColor() : kOvlItem;
        // One bar per volume step, capped at 18. The eighteenth ends at x 577, inside the box that
        // runs from 466 to 583.
        for (int32_t i = 0; i < volume(r) && i < 18; i++)
            gOvlFrameRect(472 + 6 * i, kAudioTop + 33 * r, 3, 12, colour);
    }
}

int32_t ovlAudioUpdate(int32_t)
{
    const int32_t row  = screen().current;
    const bool    left = ovlPadAny(kOvlPadLeft, 0), right = !left && ovlPadAny(kOvlPadRight, 0);
    if (left || right) {
        if (row == 2) {
            uint8_t& t = vslSaveOptions.musicTrack;
            // Adding 9 steps back by one without going negative: 0 becomes 9. Unlike the volumes,
            // the track wraps round.
            t          = uint8_t(right ? (t + 1) % 10 : (t + 9) % 10);
            ovlSound(kOvlSoundTrack, t);
            trackLines();
            return 1;
        }
        uint8_t& v = volume(row);
        // Volumes stop at 0 and 18. The refused press still returns 1, as it has been handled.
        if ((right && v >= 18) || (left && v == 0)) {
            ovlSound(kOvlSoundRefused);
            return 1;
        }
        v = uint8_t(v + (right ? 1 : -1));
        ovlSound(kOvlSoundVolume, row, ovlVolumeLevel(v));
        return 1;
    }
    if (ovlPadConfirm(0) || ovlPadAny(kOvlPadCancel, 0)) {
        ovlSetScreen(2);  // leaving makes no sound
        return 1;
    }
    return 0;
}

// The question before quitting (7).
void ovlConfirmEnter(int32_t on)
{
    if (!on)
        return;
    ovlAddTitle(gGameRunType == 4 ? 4255 : 4254);
    // Fills the shared menu list so that addMenuRows can place the two answers, at y 211 and 240.
    // The update goes by the row, not by the stored actions.
    gOvlState.menuCount = 2;
    gOvlState.menu[0]   = {0, 4256};
    gOvlState.menu[1]   = {1, 4257};
    addMenuRows(240 - 29);
}

int32_t ovlConfirmUpdate(int32_t)
{
    const int32_t row = screen().current;
    // start is no answer here
    const bool confirm = ovlPadAny(kOvlPadConfirm, 0);
    // Cancel and the first answer both go back to the screen that asked, as noted in returnTo.
    if (ovlPadAny(kOvlPadCancel, 0) || (row == 0 && confirm)) {
        ovlSound(kOvlSoundBack);
        ovlSetScreen(gOvlState.returnTo);
        return 1;
    }
    if (!confirm)
        return 0;
    ovlSound(kOvlSoundConfirm);
    const uint8_t phase = gGameRunType;
    if (phase > 6 || phase == 2) {
        qsystemSetMenuMode();
    } else if (phase == 1 || phase == 3 || phase == 5 || phase == 6) {
        // In mode 0 the run ends at once, with the goals reset on levels 0 to 5.
        if (gGameMode == 0) {
            ovlSetScreen(0);
            if (gSelLevelSetting >= 0 && gSelLevelSetting <= 5)
                gameResetGoals(gCurrentPlayer);
            qsystemSetMenuMode();
        } else if (gOvlState.returnTo == 22) {
            ovlSetScreen(0);
            qsystemSetMenuMode();
        } else {
            gameResetRider(0, 1);
            gameResetRider(1, 1);
            cameraSelectPlayer(0);
            comdataResetView(0, 4);
            ovlSetScreen(22);
        }
    } else if (phase == 4) {
        gameLeaveRun();
    }
    return 1;
}
