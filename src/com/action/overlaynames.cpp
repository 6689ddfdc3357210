// Trick names built from words: the spin, the repeated modifier and the
// trick, with the combinations that have names of their own.
#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "com/action/overlay.h"
#include "com/action/rider.h"

namespace {
#include "com/action/overlaynames.inc"

// These values index kOvlWords, so their order has to follow that table.
enum { kHalfCab, kAlleyOop, kSpin, kFlair, kFlip, kLimo, kTripleFlip, kVette, kDriver, kFlail, kTruckDriver };
enum : uint8_t { kFlagAlleyOop = 1u << 1, kFlagHalfCab = 1u << 2 };
constexpr uint8_t kNone = 255;

// Appends as much of the word as fits.
void appendRaw(char* text, size_t size, const char* word)
{
    size_t at = std::strlen(text);
    // Stops one short of size to leave room for the terminator. The text must already be
    // terminated, as its length is where the word goes.
    while (*word && at + 1 < size)
        text[at++] = *word++;
    text[at] = '\0';
}

// Words exist for 1 to 8 half turns. Other counts give null, which ovlAppendWord skips.
const char* spinWord(uint32_t s) { return s >= 1 && s <= 8 ? kOvlSpinWords[s - 1] : nullptr; }

// Needs r of at least 2, which the callers check. Five and more share the last word: 3 takes index
// 1, 7 takes index 3.
const char* repeatWord(uint32_t r) { return kOvlRepeatWords[(r > 5 ? 5 : r) - 2]; }

void appendModifier(char* text, size_t size, const ComboEntry* e)
{
    if (e->modifier == kNone)
        return;
    if (e->repeats >= 2)
        ovlAppendWord(text, size, repeatWord(e->repeats));
    ovlAppendWord(text, size, ovlModifierName(e->modifier));
}
}  // namespace

const char* ovlTrickName(uint32_t trick) { return trick < 46 ? kOvlTrickNames[trick] : nullptr; }

const char* ovlModifierName(uint32_t modifier) { return modifier < 38 ? kOvlModifierNames[modifier] : nullptr; }

void ovlAppendWord(char* text, size_t size, const char* word)
{
    if (!text || size == 0 || !word)
        return;
    // The separator goes in whenever there is text already, so an empty word still adds a space.
    // The triple case in ovlFormatTrickName relies on that.
    if (text[0])
        appendRaw(text, size, " ");
    appendRaw(text, size, word);
}

void ovlAppendSpin(char* text, size_t size, const ComboEntry* e, int32_t withFlags)
{
    if (withFlags && (e->flags & kFlagHalfCab)) {
        ovlAppendWord(text, size, kOvlWords[kHalfCab]);
        // With the half cab flag, a single half turn gets no spin word of its own; two or more are
        // named after it.
        if (e->halfTurns > 1)
            ovlAppendWord(text, size, spinWord(e->halfTurns));
    } else if (e->halfTurns != 0) {
        ovlAppendWord(text, size, spinWord(e->halfTurns));
    }
    if (withFlags && (e->flags & kFlagAlleyOop))
        ovlAppendWord(text, size, kOvlWords[kAlleyOop]);
}

void ovlFormatTrickName(char* text, size_t size, const ComboEntry* e, int32_t withFlags)
{
    if (!text || size == 0)
        return;
    text[0]            = '\0';
    const uint8_t t = e->trick, m = e->modifier, s = e->halfTurns, r = e->repeats;
    // The plain name is built first: spin, repeated modifier, trick. The chain of special cases
    // below then clears the text and starts again where one applies; the first match wins, so
    // their order matters.
    ovlAppendSpin(text, size, e, withFlags);
    appendModifier(text, size, e);
    if (t != kNone)
        ovlAppendWord(text, size, ovlTrickName(t));
    else if (s != 0 && m == kNone)
        appendRaw(text, size, " "), appendRaw(text, size, kOvlWords[kSpin]);

    // Uses the name of modifier 7 in place of modifier 1 and leaves the repeat count out.
    if (t == 1 && m == 1) {
        text[0] = '\0';
        ovlAppendSpin(text, size, e, withFlags);
        ovlAppendWord(text, size, ovlModifierName(7));
        ovlAppendWord(text, size, ovlTrickName(1));
    } else if (t == 3 && s == 1) {
        // One half turn of trick 3 is tested before the modifier 0 case, so it wins when both
        // hold. The spin and its flags are dropped; the modifier stays.
        text[0] = '\0';
        appendModifier(text, size, e);
        ovlAppendWord(text, size, kOvlWords[kFlair]);
    } else if (t == 3 && m == 0) {
        text[0] = '\0';
        // The repeat count picks the first word: 0 or 1, 2, 3, and one word for 4 and more. Spin
        // and flags are left out.
        ovlAppendWord(text, size, kOvlWords[r <= 1 ? kFlip : r == 2 ? kLimo : r == 3 ? kTripleFlip : kVette]);
        // The word keeps a space of its own after the separator.
        ovlAppendWord(text, size, "");
        appendRaw(text, size, " ");
        appendRaw(text, size, kOvlWords[kDriver]);
    } else if (t == 4 && m == 6) {
        // Puts the trick before its modifier, the reverse of the plain order, and drops the
        // repeats.
        text[0] = '\0';
        ovlAppendSpin(text, size, e, withFlags);
        ovlAppendWord(text, size, ovlTrickName(4));
        ovlAppendWord(text, size, ovlModifierName(6));
    } else if (t == 10 && s == 2) {
        // The two half turns are part of the new word, so no spin is appended.
        text[0] = '\0';
        appendModifier(text, size, e);
        ovlAppendWord(text, size, kOvlWords[kFlail]);
    } else if (t == kNone && m == 0 && s >= 2) {
        text[0] = '\0';
        if (withFlags && (e->flags & kFlagHalfCab))
            ovlAppendWord(text, size, kOvlWords[kHalfCab]);
        if (withFlags && (e->flags & kFlagAlleyOop))
            ovlAppendWord(text, size, kOvlWords[kAlleyOop]);
        // Two half turns are the base of this name and go unsaid; from three up the spin is named,
        // followed by the repeats.
        if (s != 2)
            ovlAppendWord(text, size, spinWord(s));
        if (r >= 2)
            ovlAppendWord(text, size, repeatWord(r));
        ovlAppendWord(text, size, kOvlWords[kTruckDriver]);
    }
}

void ovlFormatFeetInches(char* text, size_t size, int32_t value)
{
    // Adding 0.5 before the cut rounds to the nearest inch: 180 gives 70.87, so 71, shown as 5'
    // 11".
    const int32_t inches = int32_t(double(value) * 0.3937007784843445 + 0.5);
    qstrFormat(text, size, "%0ld' %ld\"", long(inches / 12), long(inches % 12));
}
