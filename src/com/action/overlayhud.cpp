// The element table and the small HUD elements: letterbox, score, timer,
// trick input, caption, value holder, indicator, icon and fade.
#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/phys.h"
#include "com/action/rider.h"

// The other files' elements.
void ovlComboDraw();
// Holds the table through which the overlay reaches its HUD elements, and implements the small
// ones. ovlSetElementA hands data to an element's set function by number; the setters here store
// it, and a draw function, where there is one, later turns it into items or frame drawing. Text
// items persist between frames and are re-created when their text changes, so HudText carries the
// visibility across. A null slot means the element has no such function, which the three
// dispatchers at the end test for.
void ovlHeightInit(int32_t on);
void ovlHeightDraw();
void ovlHeightShow(int32_t on);
void ovlHeightSet(const void* data);
void ovlBalanceInit(int32_t on);
void ovlBalanceDraw();
void ovlBalanceShow(int32_t on);
void ovlBalanceSet(const void* data);
void ovlHintInit(int32_t on);
void ovlHintDraw();
void ovlHintShow(int32_t on);
void ovlHintSet(const void* data);
void ovlHintGet(void* data);
void ovlGoalInit(int32_t on);
void ovlGoalDraw();
void ovlGoalShow(int32_t on);
void ovlGoalSet(const void* data);
void ovlGoalGet(void* data);
void ovlStatusInit(int32_t on);
void ovlStatusDraw();
void ovlStatusShow(int32_t on);
void ovlStatusSet(const void* data);
void ovlStatusGet(void* data);
void ovlTrackInit(int32_t on);
void ovlTrackDraw();
void ovlTrackShow(int32_t on);
void ovlTrackSet(const void* data);
extern uint16_t gOvlIconSlot;

namespace {
bool hidden(int32_t e) { return gOvlElements[e].flags & kOvlElementHidden; }
bool modeHidesScore() { return gGameMode == 3 || (gGameMode == 0 && gGameSubMode == 2); }

// A text item that a Draw re-creates; it keeps whether it is shown.
// Handle 0 is an item: the statics start with none, so the first Init
// removes nothing of another element's.
struct HudText {
    QoverHandle handle = kQoverNone;
    bool        shown  = false;
};

void hudTextPut(HudText& t, int32_t font, const char* text, int32_t x, int32_t y, uint32_t colour)
{
    // The handle is about to be replaced, so the old item must go first or nothing could remove it
    // later.
    qoverRemove(t.handle);
    t.handle = qoverAddText(0, ovlFont(font), text, x, y, colour, 0);
    if (!t.shown)
        qoverShow(t.handle, 0);
}

void hudTextShow(HudText& t, bool on)
{
    t.shown = on;
    qoverShow(t.handle, on);
}

// Leaves shown alone, so the next text put here follows the last Show.
void hudTextDrop(HudText& t)
{
    qoverRemove(t.handle);
    t.handle = kQoverNone;
}

void letterboxDraw()
{
    gOvlFrameRect(0, 0, 640, 60, 0);
    gOvlFrameRect(0, 420, 640, 60, 0);
}

// Score (1).
struct {
    int32_t target, shown;
    uint8_t flags;
    char    text[32];
    HudText item;
} gScore;

// Ends the text at x 587: one 60 wide starts at 527. An unchanged text returns at once unless its
// item is missing, so scoreDraw can call this on every frame.
void scorePut(const char* text)
{
    if (std::strcmp(text, gScore.text) == 0 && gScore.item.handle != kQoverNone)
        return;
    qstrcpy(gScore.text, text);
    hudTextPut(gScore.item, kOvlFontSmall, text, 587 - qoverTextWidth(text, ovlFont(kOvlFontSmall)), 400,
               kOvlValueRgb);
}

void scoreInit(int32_t on)
{
    // The drop must precede the reset, which would lose the handle and leave the item behind.
    hudTextDrop(gScore.item);
    gScore = {};
    gScore.item.handle = kQoverNone;
    if (on)
        scorePut("0");
}

void scoreShow(int32_t on) { hudTextShow(gScore.item, on && !modeHidesScore()); }

void scoreSet(const void* data)
{
    const OvlScoreData* d = static_cast<const OvlScoreData*>(data);
    gScore.target         = d->value;
    // Flags add up until Draw clears bit 0, so a later Set without it cannot cancel a pending jump
    // to the target.
    gScore.flags |= d->flags;
    if (gGameMode != 3)
        hudTextShow(gScore.item, !hidden(kOvlScore) && !(gGameMode == 0 && gGameSubMode == 2));
}

void scoreDraw()
{
    char text[32];
    if (gGameMode >= 6 && gGameMode <= 10) {
        if (gScore.target != gScore.shown || (gScore.flags & 1) || !gScore.text[0]) {
            gScore.shown = gScore.target;
            gScore.flags &= uint8_t(~1u);
            ovlFormatFeetInches(text, sizeof text, gScore.shown);
            scorePut(text);
        }
        return;
    }
    if (modeHidesScore())
        return;
    if (gScore.flags & 1) {
        gScore.shown = gScore.target;
        gScore.flags &= uint8_t(~1u);
    } else if (gScore.shown < gScore.target) {
        // Each frame covers a tenth of the gap plus 10, cut at the target: a gap of 1000 steps by
        // 110, a gap of 5 closes at once. A target below the shown score changes nothing here
        // unless bit 0 is set.
        const int32_t step = int32_t(0.1 * double(gScore.target - gScore.shown)) + 10;
        gScore.shown       = gScore.shown + step < gScore.target ? gScore.shown + step : gScore.target;
    }
    qstrFormat(text, sizeof text, "%ld", long(gScore.shown));
    scorePut(text);
}

void scoreGet(void* data)
{
    OvlScoreData* d = static_cast<OvlScoreData*>(data);
    // The score on screen, which lags behind the target while it counts up.
    d->value        = gScore.shown;
    d->flags        = gScore.flags;
}

// Timer (2).
struct {
    int32_t ticks;
    char    text[16];
    HudText item;
} gTimer;

void timerInit(int32_t on)
{
    hudTextDrop(gTimer.item);
    // The emptied text makes the next Draw build the item, which takes its visibility from shown.
    gTimer             = {};
    gTimer.item.handle = kQoverNone;
    gTimer.item.shown  = on != 0;
}

void timerSet(const void* data) { std::memcpy(&gTimer.ticks, data, 4); }

void timerShow(int32_t on)
{
    if (!(gGameMode == 0 && gGameSubMode == 2))
        hudTextShow(gTimer.item, on);
}

void timerDraw()
{
    if (gGameMode == 0 && gGameSubMode == 2)
        return;
    char text[16];
    ovlFormatTimer(text, sizeof text, gTimer.ticks);
    // The colour is chosen only when the text changes; ovlTimerColour has its limit where the text
    // changes too.
    if (std::strcmp(text, gTimer.text) == 0)
        return;
    qstrcpy(gTimer.text, text);
    hudTextPut(gTimer.item, kOvlFontSmall, text, 53, 400, ovlTimerColour(gTimer.ticks));
}

// Input (3): the buttons of the current rider's direction buffer.
void inputDraw()
{
    // Codes 1 to 8 pick a glyph; the leading space only fills index 0, so code 1 gives a.
    static const char kGlyphs[] = " adwxqezc";
    const RiderRec&   r         = gPlayerRecsGroup[gCurrentPlayer & 1];
    char              text[8]   = {};
    int32_t           n         = 0;
    for (int32_t i = 0; i < r.directionCount && i < 4; i++)
        if (r.directions[i] >= 1 && r.directions[i] <= 8)
            text[n++] = kGlyphs[r.directions[i]];
    if (n)
        gOvlFrameText(ovlFont(kOvlFontButton), text, 53, 60, kOvlValueRgb, 0);
}

// Caption (7).
struct {
    uint8_t caption, changed;
    HudText item;
} gCaption;

void captionInit(int32_t on)
{
    hudTextDrop(gCaption.item);
    // 255 stands for no caption, and changed stays 0 because the item is already gone.
    gCaption             = {255, 0, {kQoverNone, on != 0}};
}

void captionSet(const void* data)
{
    gCaption.caption = *static_cast<const uint8_t*>(data);
    gCaption.changed = 1;
}

void captionDraw()
{
    if (!gCaption.changed)
        return;
    // The setter only marks a change, so the item is rebuilt once per Set and not on every frame.
    gCaption.changed = 0;
    if (gCaption.caption == 255) {
        hudTextDrop(gCaption.item);
        return;
    }
    const char* text = ovlString(4182u + gCaption.caption);
    hudTextPut(gCaption.item, kOvlFontSmall, text, 320 - qoverTextWidth(text, ovlFont(kOvlFontSmall)) / 2, 306,
               0xC09020);
}

// The element stays shown between captions: a caption set later is drawn shown.
void captionShow(int32_t on)
{
    gCaption.item.shown = on != 0;
    qoverShow(gCaption.item.handle, on && gCaption.caption != 255);
}

// Value holder (8).
uint8_t gValue = 255;
// No init resets the value, so it stays until the next Set; ovlValueHeld gives 255 before the
// first.
void    valueSet(const void* data) { gValue = *static_cast<const uint8_t*>(data); }

// Indicator (9).
struct {
    uint16_t kind;
    uint32_t frames;
} gIndicator;

void indicatorInit(int32_t) { gIndicator = {}; }
void indicatorSet(const void* data) { std::memcpy(&gIndicator.kind, data, 2); }

void indicatorDraw()
{
    struct Look {
        const char* text;
        uint32_t    colour;
    };
    static const Look kLooks[5] = {{nullptr, 0},
                                   {"R", ovlBlend(0x800000, 2)},
                                   {"P", ovlBlend(0x008000, 2)},
                                   {"p", ovlBlend(0x000080, 2)},
                                   {nullptr, 0}};
    // Counts even while nothing shows. Bit 4 gives 16 frames on, then 16 off.
    const uint32_t    frame     = gIndicator.frames++;
    if (gIndicator.kind > 4 || !kLooks[gIndicator.kind].text || (frame & 16))
        return;
    const Look& l = kLooks[gIndicator.kind];
    gOvlFrameText(ovlFont(kOvlFontIcons), l.text, 576 - qoverTextWidth(l.text, ovlFont(kOvlFontIcons)) / 2, 48,
                  l.colour, 0);
}

// Icon (14).
QoverHandle gIcon = kQoverNone;

void iconInit(int32_t on)
{
    qoverRemove(gIcon);
    gIcon = kQoverNone;
    if (on) {
        gIcon = qoverAddSprite(0, gOvlIconSlot, 433, 328, ovlBlend(0x808080, 1));
        qoverShow(gIcon, 0);
    }
}

void iconShow(int32_t on) { qoverShow(gIcon, on); }

// Fade (16).
struct {
    uint8_t  flags;
    uint16_t ticks;
    float    colour[3], step[3];
} gFade;

void fadeSet(const void* data)
{
    const OvlFadeData* d = static_cast<const OvlFadeData*>(data);
    gFade.ticks          = d->ticks;
    gFade.flags          = d->flags;
    // Zero ticks end a running fade, and the division below needs at least one.
    if (!d->ticks)
        return;
    const uint8_t rgb[3] = {d->red, d->green, d->blue};
    for (int i = 0; i < 3; i++) {
        const float step = float(rgb[i]) / float(d->ticks);
        // With bit 0 the colour starts full and falls to black; without it, it rises from black. A
        // channel of 200 over 50 ticks changes by 4 a frame.
        gFade.colour[i]  = d->flags & 1 ? float(rgb[i]) : 0.0f;
        gFade.step[i]    = d->flags & 1 ? -step : step;
    }
}

void fadeDraw()
{
    if (!gFade.ticks)
        return;
    uint32_t rgb = 0;
    for (int i = 0; i < 3; i++) {
        // The step comes before the drawing, so the last tick reaches the end colour. The clamp
        // absorbs rounding and keeps each channel within its eight bits.
        float c = gFade.colour[i] + gFade.step[i];
        c       = c < 0.0f ? 0.0f : c > 255.0f ? 255.0f : c;
        gFade.colour[i] = c;
        rgb |= uint32_t(c) << (16 - 8 * i);
    }
    gOvlFrameRect(0, 0, 640, 480, ovlBlend(rgb, gFade.flags & 2 ? 2 : 3));
    gFade.ticks--;
}
}  // namespace

// The element number is the index into this table, so the order of the rows is fixed: the height
// gauge must stay at 5, the fade at 16. After the flags come the init, draw, show, set and get
// functions.
OvlElement gOvlElements[kOvlElements] = {
    {0, nullptr, letterboxDraw, nullptr, nullptr, nullptr},
    {0, scoreInit, scoreDraw, scoreShow, scoreSet, scoreGet},
    {0, timerInit, timerDraw, timerShow, timerSet, nullptr},
    {0, nullptr, inputDraw, nullptr, nullptr, nullptr},
    {0, nullptr, ovlComboDraw, nullptr, nullptr, nullptr},
    {0, ovlHeightInit, ovlHeightDraw, ovlHeightShow, ovlHeightSet, nullptr},
    {0, ovlBalanceInit, ovlBalanceDraw, ovlBalanceShow, ovlBalanceSet, nullptr},
    {0, captionInit, captionDraw, captionShow, captionSet, nullptr},
    {0, nullptr, nullptr, nullptr, valueSet, nullptr},
    {0, indicatorInit, indicatorDraw, nullptr, indicatorSet, nullptr},
    {0, ovlHintInit, ovlHintDraw, ovlHintShow, ovlHintSet, ovlHintGet},
    {0, ovlGoalInit, ovlGoalDraw, ovlGoalShow, ovlGoalSet, ovlGoalGet},
    {0, ovlStatusInit, ovlStatusDraw, ovlStatusShow, ovlStatusSet, ovlStatusGet},
    {0, ovlTrackInit, ovlTrackDraw, ovlTrackShow, ovlTrackSet, nullptr},
    {0, iconInit, nullptr, iconShow, nullptr, nullptr},
    {0, physHudTextSet, physTick, physHudTextShow, nullptr, nullptr},
    {0, nullptr, fadeDraw, nullptr, fadeSet, nullptr},
};

void ovlFormatTimer(char* text, size_t size, int32_t ticks)
{
    // A second has 30 ticks, a minute 1800. Adding 29 rounds up, with the change one tick late: 31
    // ticks still read 0:01, 32 read 0 02.
    int32_t t = ticks + 29, m = 0, s = 0;
    if (t > 1800) {
        // Taking 1 off keeps a full 1800 in the lower minute: 1771 ticks make t 1800 and read
        // 0:59, 1772 make it 1801 and read 1 00.
        m = (t - 1) / 1800;
        t -= 1800 * m;
    }
    if (t > 30) {
        s = (t - 1) / 30;
        t = (t - 1) % 30 + 1;
    }
    // t is now the place within the second, 30 at most, and the colon shows from 15 up, so it
    // blinks once a second.
    qstrFormat(text, size, "%1ld%c%02ld", long(m), t >= 15 ? ':' : ' ', long(s));
}

// 151 ticks is the largest count that reads five seconds, so the colour turns just when the text
// does and timerDraw rebuilds the item.
uint32_t ovlTimerColour(int32_t ticks) { return ticks < 152 ? 0xC05050 : kOvlValueRgb; }

uint8_t ovlValueHeld() { return gValue; }

// Null while the small font has no glyphs, so callers must test the result.
const QoverFont* ovlHudFont() { return gOvlFonts[kOvlFontSmall].glyphs ? ovlFont(kOvlFontSmall) : nullptr; }
const char*      ovlHudString(uint16_t id) { return ovlString(id); }

// Each element reads data in its own layout, unchecked: the timer takes four bytes, the caption
// one. Without a set function the call is ignored.
void ovlSetElementA(int32_t element, const void* data)
{
    if (element >= 0 && element < kOvlElements && gOvlElements[element].set)
        gOvlElements[element].set(data);
}

// Where the element has no get function data stays untouched, so a caller cannot count on it being
// filled.
void ovlSetElementB(int32_t element, void* data)
{
    if (element >= 0 && element < kOvlElements && gOvlElements[element].get)
        gOvlElements[element].get(data);
}

void ovlSetElementVisible(int32_t element, int32_t on)
{
    if (element < 0 || element >= kOvlElements)
        return;
    OvlElement& e = gOvlElements[element];
    // A change is due when on equals the hidden bit: on while hidden, or off while visible.
    // Repeated calls end here.
    if (bool(on) != bool(e.flags & kOvlElementHidden))
        return;
    // Runs before the flag changes, so hidden() called inside it would still give the old state.
    if (e.show)
        e.show(on);
    e.flags = on ? e.flags & ~kOvlElementHidden : e.flags | kOvlElementHidden;
}
