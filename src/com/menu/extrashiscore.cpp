/*
 * Fills and runs the high-score page: a headline record and eight categories for one level at a
 * time. The hub starts hiscoreOpen as a frame step; it opens the shared page, builds level 0 and
 * hands over to hiscoreHook and the slide-in. Record lookups take a key but no level, so
 * gSelLevelSetting is set around them and put back afterwards.
 */
#include "com/menu/extras.h"

#include <initializer_list>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/menu/extraspage.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/gui.h"
#include "com/menu/menuhelp.h"
#include "platform/vslcrtfmt.h"

namespace {
constexpr uint16_t kHiLabels   = 4246;
constexpr uint16_t kRiderNames = 222;

GuiElement* element(uint16_t n) { return extrasElement(n); }
void        setText(uint16_t n, const char* text) { extrasSetText(n, text); }
}  // namespace

void extrasLength(uint32_t value, long* feet, long* inches)
{
    // Rounding to whole inches comes before the split, so the inches never show as 12: 180 gives
    // 71, which is 5 feet 11, and 30 gives 12, which is 1 foot 0.
    const long n = long(double(value) * 0.3937007784843445 + 0.5);
    *feet        = n / 12;
    *inches      = n % 12;
}

bool isBestScore(int32_t level, uint32_t key)
{
    const int32_t   kept = gSelLevelSetting;
    gSelLevelSetting     = level;
    HighScoreEntry* own  = comdataGetLevelRecord(key);
    // The value is copied before the loop points the level setting elsewhere. Without a record of
    // its own the level is not best.
    const uint32_t  mine = own ? own->value : 0;
    bool            best = own != nullptr;
    for (int32_t other = 0; other < kExtrasLevels && best; ++other) {
        if (other == level)
            continue;
        gSelLevelSetting = other;
        // Levels without this record are passed over. The comparison is strict, so two levels
        // sharing a top value of 500 are both not best.
        if (const HighScoreEntry* e = comdataGetLevelRecord(key))
            best = mine > e->value;
    }
    gSelLevelSetting = kept;
    return best;
}

void hiscoreOpen()
{
    if (!extrasWaited())
        return;
    hubHideBars();
    extrasPageOpen(kExtrasHiStrings, false);
    gExtrasLevel     = 0;
    gSelLevelSetting = 0;
    hiscoreBuild();
    guiSetHook(hiscoreHook);
    gFrontendStep = hiscoreSlideIn;
}

void hiscoreBuild()
{
    const int32_t level = gExtrasLevel;
    pageHeader(level);
    char text[64];
    const int32_t kept = gSelLevelSetting;
    // The lookups below depend on this setting; isBestScore changes it too but restores it, so the
    // loop can go on using it.
    gSelLevelSetting   = level;
    if (const HighScoreEntry* head = comdataGetLevelRecord(0)) {
        extrasSetName(kExtrasHeadName, head->name);
        setText(kExtrasHeadRider, qstringGet(kRiderNames + head->rider));
        crtSnprintf(text, sizeof text, "%ld", long(head->value));
        setText(kExtrasHeadValue, text);
        guiSetTextFlags(element(kExtrasHeadValue), 0x84);
        const int32_t style = isBestScore(level, 0) ? 3 : 2;
        for (uint16_t n : {kExtrasHeadName, kExtrasHeadRider, kExtrasHeadValue})
            guiSetTextStyle(element(n), style);
    }
    for (uint16_t c = 0; c < 8; ++c) {
        // The categories use keys 0x20000 to 0x90000, while key 0 above is the headline.
        const uint32_t        key = uint32_t(2 + c) << 16;
        const HighScoreEntry* e   = comdataGetLevelRecord(key);
        if (!e)
            continue;
        setText(uint16_t(kExtrasHiLabel0 + c), extrasPageString(kHiLabels + c));
        extrasSetName(uint16_t(kExtrasHiName0 + c), e->name);
        setText(uint16_t(kExtrasHiRider0 + c), qstringGet(kRiderNames + e->rider));
        // The first two categories are plain numbers, the other six lengths in centimetres.
        if (c < 2) {
            crtSnprintf(text, sizeof text, "  %6ld", long(e->value));
        } else {
            long feet, inches;
            extrasLength(e->value, &feet, &inches);
            crtSnprintf(text, sizeof text, " %3ld` %2ld~", feet, inches);
        }
        setText(uint16_t(kExtrasHiValue0 + c), text);
        const int32_t style = isBestScore(level, key) ? 10 : 2;
        for (uint16_t n : {kExtrasHiLabel0, kExtrasHiName0, kExtrasHiRider0, kExtrasHiValue0})
            guiSetTextStyle(element(uint16_t(n + c)), style);
    }
    gSelLevelSetting = kept;
}

int32_t hiscoreHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    return extrasPageHook(message, element, a, b, hiscoreBuild, hiscoreSlideOut, kExtrasLevels);
}

void hiscoreSlideIn()
{
    if (extrasPageSlide(true))
        gFrontendStep = nullptr;
}

void hiscoreSlideOut()
{
    if (extrasPageSlide(false))
        hiscoreClose();
}

void hiscoreClose() { extrasPageClose(); }
