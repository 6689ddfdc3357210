/*
 * Shows the information pages, three for each of six levels, by supplying the text and the steps
 * that the shared page code in extraspage.cpp runs.
 */
#include "com/menu/extras.h"

#include "Qge/QgeMods/qstring.h"
#include "com/menu/extraspage.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/gui.h"
#include "platform/vslcrtfmt.h"

namespace {
constexpr uint16_t kPageTitles[3] = {48, 49, 50};
}  // namespace

void infoOpen()
{
    if (!extrasWaited())
        return;
    hubHideBars();
    extrasPageOpen(kExtrasInfoStrings, true);
    gExtrasLevel = 0;
    gExtrasPage  = 0;
    infoBuild();
    guiSetHook(infoHook);
    gFrontendStep = infoSlideIn;
}

void infoBuild()
{
    pageHeader(gExtrasLevel);
    extrasSetText(kExtrasPageTitle, qstringGet(kPageTitles[gExtrasPage]));
    // The table holds a level's three pages side by side: level 4, page 2 is entry 14, and the
    // last is 17.
    const uint16_t* lines = kExtrasInfoLines[gExtrasLevel * 3 + gExtrasPage];
    for (int i = 0; i < 4; ++i) {
        char text[600];
        // A line is three consecutive strings joined by spaces, cut to fit the buffer if they run
        // longer.
        crtSnprintf(text, sizeof text, "%s %s %s", extrasPageString(lines[i]), extrasPageString(lines[i] + 1u),
                    extrasPageString(lines[i] + 2u));
        extrasSetText(uint16_t(kExtrasInfoLine0 + i), text);
    }
}

int32_t infoHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    return extrasPageHook(message, element, a, b, infoBuild, infoSlideOut, kExtrasCareerLevels);
}

void infoSlideIn()
{
    if (extrasPageSlide(true))
        gFrontendStep = nullptr;
}

void infoSlideOut()
{
    if (extrasPageSlide(false))
        infoClose();
}

void infoClose() { extrasPageClose(); }
