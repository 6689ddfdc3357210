// The message elements: riding hints with their button glyphs, goal and
// status messages and the track title, each fading in and out over its ticks.
#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"

namespace {
// Sizes both the handle arrays and their initialisers in Message, so the two constants can't
// change without the initialiser lists. The track title uses four lines, the hint and the goal
// three, the status one.
constexpr int kLines   = 4;
constexpr int kButtons = 4;

// Handle 0 is an item: the statics start with none, so the first Init
// removes nothing of another element's.
struct Message {
    OvlStatusData record;
    // The level of the last drawn frame. ovlHintLevel and ovlGoalLevel hand it back unchanged
    // during their holding stretches, so it has to survive from frame to frame.
    int32_t       level;
    QoverHandle   lines[kLines]     = {kQoverNone, kQoverNone, kQoverNone, kQoverNone};
    QoverHandle   buttons[kButtons] = {kQoverNone, kQoverNone, kQoverNone, kQoverNone};
};
Message gHint, gGoal, gStatus, gTrack;

// Each handle goes back to kQoverNone once its item is removed, so a second drop or a later show
// can't touch an item that has since been given the same number. Unused slots are passed to
// qoverRemove as kQoverNone.
void drop(Message& m)
{
    for (QoverHandle& h : m.lines) {
        qoverRemove(h);
        h = kQoverNone;
    }
    for (QoverHandle& h : m.buttons) {
        qoverRemove(h);
        h = kQoverNone;
    }
}

// Takes the old items off before the record is cleared. Afterwards ticksLeft is 0, which makes
// tick refuse to draw, and id is 255, the value the setters take as no message.
void reset(Message& m)
{
    drop(m);
    m.record       = {};
    m.record.id    = 255;
    m.level        = 0;
}

// Changes visibility alone: the countdown and the handles stay as they are, and tick goes on
// counting a hidden message whenever its draw is called.
void show(Message& m, int32_t on)
{
    for (QoverHandle h : m.lines)
        qoverShow(h, on);
    for (QoverHandle h : m.buttons)
        qoverShow(h, on);
}

// Cuts x to a whole step and caps it at 10, so levels are multiples of 16 from 0 to 160: 2.4 gives
// 32, 9.6 gives 144, 10.8 gives 160.
int32_t fade12(double x) { return (x >= 10.0 ? 10 : int32_t(x)) * 16; }

// One frame of a message: n falls, the items go at n = 1; 0 when nothing is left.
bool tick(Message& m)
{
    // An idle or finished message stops here, before its count could be taken below zero.
    if (m.record.ticksLeft == 0)
        return false;
    // A message set to 90 is drawn with n from 89 down to 2. The id stays in the record after the
    // items are gone, so a later Get returns it with ticksLeft 0.
    if (--m.record.ticksLeft <= 1) {
        drop(m);
        m.record.ticksLeft = 0;
        return false;
    }
    return true;
}

// Centres on x 320: a text 100 wide starts at 270. Empty text leaves h untouched, so the caller
// must have reset the slot first. Messages pass colour 0 here and get their real colour from the
// next draw.
void centred(QoverHandle& h, int32_t font, const char* text, int32_t y, uint32_t colour, uint16_t palette)
{
    if (!text[0])
        return;
    h = qoverAddText(0, ovlFont(font), text, 320 - qoverTextWidth(text, ovlFont(font)) / 2, y, colour, palette);
}

// The glyph of a button capital, or null.
const char* buttonGlyph(char c)
{
    // Indexed by the letter's distance from 'A', so the order matters: 'A' gives "a" and 'L' gives
    // "3". Since a hint string has every A to L replaced, those capitals can't appear in it as
    // plain text.
    static const char* const kGlyphs[12] = {"a", "d", "w", "x", "X", "S", "T", "C", "2", "1", "4", "3"};
    return c >= 'A' && c <= 'L' ? kGlyphs[c - 'A'] : nullptr;
}
}  // namespace

// With the count starting at 90, the first frame has n = 89 and level 32, and 160 is reached at n
// = 82. The fall runs from n = 39 (144) to n = 31 (0). Below 31 the passed-in k is kept, which by
// then is 0, so the items stay unseen until tick removes them.
int32_t ovlHintLevel(int32_t n, int32_t k)
{
    if (n > 60)
        return fade12(1.2 * (91 - n));
    if (n >= 31)
        return fade12(1.2 * (n - 31));
    return k;
}

// The same ramps as the hint's, with a hold between them: 32 at n = 119, 160 by n = 91, kept
// through k down to 61, then falling to 0 at n = 31 and kept there.
int32_t ovlGoalLevel(int32_t n, int32_t k)
{
    if (n > 90)
        return fade12(1.2 * (121 - n));
    if (n >= 61)
        return k;
    if (n >= 31)
        return fade12(1.2 * (n - 31));
    return k;
}

// Has no fade in: the text starts at 240. The fall begins below n = 51, for example 0.3 * 49 =
// 14.7 gives 14 * 16 = 224 at n = 50, and reaches 0 by n = 2.
int32_t ovlStatusLevel(int32_t n)
{
    if (n > 60)
        return 240;
    const int32_t k = int32_t(0.3 * (n - 1));
    return (k > 15 ? 15 : k) * 16;
}

// Masking with 0x1E drops the lowest bit, so the level moves by 16 every second tick. Going in, n
// = 358 gives 16 and n = 344 gives 128; going out, n = 15 gives 112. Where the masked value is
// above 16 the test fails and the full 128 holds.
int32_t ovlTrackLevel(int32_t n)
{
    if (n < 30 && (n & 0x1E) <= 16)
        return 8 * (n & 0x1E);
    if (n >= 330 && ((360 - n) & 0x1E) <= 16)
        return 8 * ((360 - n) & 0x1E);
    return 128;
}

// Hint (10).
void ovlHintInit(int32_t) { reset(gHint); }
void ovlHintShow(int32_t on) { show(gHint, on); }
// Copies the leading sizeof(OvlMessageData) bytes of the larger status record, so data must have
// room for that many.
void ovlHintGet(void* data) { std::memcpy(data, &gHint.record, sizeof(OvlMessageData)); }

void ovlHintSet(const void* data)
{
    // Comes before the test for 255, so setting 255 is how a running hint is taken away.
    reset(gHint);
    const uint8_t hint = *static_cast<const uint8_t*>(data);
    if (hint == 255)
        return;
    gHint.record.id        = hint;
    gHint.record.ticksLeft = 90;
    const QoverFont* small = ovlFont(kOvlFontSmall);
    int32_t          used  = 0;
    for (int32_t i = 0; i < 3; i++) {
        const char* src = ovlString(4426u + 3u * (hint & 0x7Fu) + uint32_t(i));
        char        line[160];
        size_t      at = 0;
        struct {
            size_t      at;
            const char* glyph;
        } marks[kButtons + 1];
        int32_t n = 0;
        // Keeps room for the longest step, four spaces, and the terminator: at is at most 154
        // here, so it ends at 158 or below.
        for (; *src && at + 5 < sizeof line; src++) {
            const char* glyph = buttonGlyph(*src);
            if (!glyph) {
                line[at++] = *src;
                continue;
            }
            // The limit covers the three lines together, because they share gHint.buttons: used
            // counts the earlier lines, n this one.
            if (used + n >= kButtons)
                QGE_FAIL("too many buttons in hint string, increase allocation");
            marks[n++] = {at, glyph};
            // The spaces hold a gap open in the text for the glyph drawn over it, wider for E to L
            // than for A to D.
            const int spaces = *src >= 'E' ? 4 : 3;
            for (int s = 0; s < spaces; s++)
                line[at++] = ' ';
        }
        line[at]       = '\0';
        const int32_t y  = 131 + 29 * i;
        // Must match the starting x that centred works out for the same line, or the glyphs would
        // miss their gaps.
        const int32_t x0 = 320 - qoverTextWidth(line, small) / 2;
        centred(gHint.lines[i], kOvlFontSmall, line, y, 0, 5);
        for (int32_t b = 0; b < n; b++) {
            // Ends the line at the mark for a moment to measure the text before it. The character
            // is put back at once, since the next mark's width has to include it.
            const char saved   = line[marks[b].at];
            line[marks[b].at]  = '\0';
            const int32_t x    = x0 + qoverTextWidth(line, small);
            line[marks[b].at]  = saved;
            gHint.buttons[used] = qoverAddText(0, ovlFont(kOvlFontButton), marks[b].glyph, x, y, 0, 0);
            used++;
        }
    }
}

void ovlHintDraw()
{
    if (!tick(gHint))
        return;
    const int32_t k = gHint.level = ovlHintLevel(gHint.record.ticksLeft, gHint.level);
    // Packs three channels at once. As k is a multiple of 16, k * 53424 leaves the low byte clear
    // for the first term: k = 160 gives 0x826E00 | 0x32 = 0x826E32.
    const uint32_t text = ovlBlend(uint32_t((k * 80) >> 8) | uint32_t(k) * 53424u, 2);
    for (QoverHandle h : gHint.lines)
        qoverSetColor(h, ovlFont(kOvlFontSmall), text, 5);
    // Below 64 the glyphs fade as grey with the text; from 64 up they keep one fixed colour.
    const uint32_t glyph = k < 64 ? ovlBlend(uint32_t(k) * 0x010101u, 2) : kOvlValueRgb;
    for (QoverHandle h : gHint.buttons)
        qoverSetColor(h, ovlFont(kOvlFontButton), glyph, 0);
}

// Goal message (11).
void ovlGoalInit(int32_t) { reset(gGoal); }
void ovlGoalShow(int32_t on) { show(gGoal, on); }
void ovlGoalGet(void* data) { std::memcpy(data, &gGoal.record, sizeof(OvlMessageData)); }

void ovlGoalSet(const void* data)
{
    reset(gGoal);
    const uint8_t goal = *static_cast<const uint8_t*>(data);
    if (goal == 255)
        return;
    gGoal.record.id        = goal;
    gGoal.record.ticksLeft = 120;
    // Each level has 36 strings, three for each of twelve goals: level 2, goal 5 starts at 8329 +
    // 72 + 15 = 8416.
    const uint32_t base    = 8329u + 36u * uint32_t(gSelLevelSetting) + 3u * (goal & 0x7Fu);
    for (uint32_t i = 0; i < 3; i++)
        centred(gGoal.lines[i], kOvlFontSmall, ovlString(base + i), 40 + 29 * int32_t(i), 0, 6);
}

void ovlGoalDraw()
{
    if (!tick(gGoal))
        return;
    const uint32_t k = uint32_t(gGoal.level = ovlGoalLevel(gGoal.record.ticksLeft, gGoal.level));
    // The shifts bind before the ors. Multiples of 16 keep the channels apart: k = 160 gives
    // 0x280000 | 0x3C | 0x8200 = 0x28823C.
    const uint32_t c = ovlBlend(k << 14 | (k * 96) >> 8 | k * 208, 2);
    for (QoverHandle h : gGoal.lines)
        qoverSetColor(h, ovlFont(kOvlFontSmall), c, 6);
}

// Status message (12).
void ovlStatusInit(int32_t) { reset(gStatus); }
void ovlStatusShow(int32_t on) { show(gStatus, on); }
void ovlStatusGet(void* data) { std::memcpy(data, &gStatus.record, sizeof(OvlStatusData)); }

void ovlStatusSet(const void* data)
{
    reset(gStatus);
    OvlStatusData d;
    // Reads a whole OvlStatusData before looking at the id, so the caller must supply the full
    // record even to clear the message with 255.
    std::memcpy(&d, data, sizeof d);
    if (d.id == 255)
        return;
    gStatus.record           = d;
    // Replaces whatever count came in with the caller's record.
    gStatus.record.ticksLeft = 90;
    char text[160];
    // Id 12 puts the value before its word, ids 16 to 21 show it as feet and inches, and the
    // others ignore it. String 4207 is the same 4195 + id that the other cases use.
    if (d.id == 12) {
        qstrFormat(text, sizeof text, "%ld-%s", long(d.value), ovlString(4207));
    } else if (d.id >= 16 && d.id <= 21) {
        char feet[32];
        ovlFormatFeetInches(feet, sizeof feet, d.value);
        qstrFormat(text, sizeof text, "%s: %s", ovlString(4195u + d.id), feet);
    } else {
        qstrFormat(text, sizeof text, "%s", ovlString(4195u + d.id));
    }
    centred(gStatus.lines[0], kOvlFontSmall, text, 226, 0, 4);
}

void ovlStatusDraw()
{
    if (!tick(gStatus))
        return;
    const uint32_t k = uint32_t(gStatus.level = ovlStatusLevel(gStatus.record.ticksLeft));
    const uint32_t c = ovlBlend((k * 208) >> 8 | k << 14 | k * 80, 2);
    qoverSetColor(gStatus.lines[0], ovlFont(kOvlFontSmall), c, 4);
}

// Track title (13).
void ovlTrackInit(int32_t) { reset(gTrack); }
void ovlTrackShow(int32_t on) { show(gTrack, on); }

void ovlTrackSet(const void* data)
{
    reset(gTrack);
    const uint8_t track = *static_cast<const uint8_t*>(data);
    if (track == 255)
        return;
    gTrack.record.id        = track;
    gTrack.record.ticksLeft = 360;
    for (uint32_t i = 0; i < 4; i++) {
        // Four strings per track: track 3 uses 4154 to 4157. An empty one adds no item but keeps
        // its place, since y depends on i.
        const char* text = ovlString(4142u + 4u * track + i);
        if (text[0])
            gTrack.lines[i] = qoverAddText(0, ovlFont(kOvlFontTiny), text, 25, 336 + 20 * int32_t(i), 0, 0);
    }
}

void ovlTrackDraw()
{
    if (!tick(gTrack))
        return;
    const uint32_t k = uint32_t(gTrack.level = ovlTrackLevel(gTrack.record.ticksLeft));
    for (QoverHandle h : gTrack.lines)
        qoverSetColor(h, ovlFont(kOvlFontTiny), ovlBlend(k * 0x010101u, 2), 0);
}
