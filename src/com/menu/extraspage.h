#pragma once
// What the extras' hub, high-score and information modules share: their
// elements, the entry wait, and the page both kinds of page are built on
// (level picture and header, a string set, rows sliding in and out).
#include <cstdint>

#include "com/menu/gui/gui.h"

GuiElement* extrasElement(uint16_t n);
void        extrasSetText(uint16_t n, const char* text);
// A record's name, which need not end inside its field.
void        extrasSetName(uint16_t n, const char* name);
// An entry first counts gExtrasWait down: false while it waits.
bool        extrasWaited();
bool        extrasIsInput(uint32_t message);

// The page of high scores (9 rows) or of information (5 rows).
void        extrasPageOpen(uint32_t strings, bool info);
void        extrasPageClose();  // back to the hub
bool        extrasPageSlide(bool in);  // true when the rows are all in or out
// A string of the page's set, empty when the set did not load.
const char* extrasPageString(uint32_t id);
// Left and right step the level, up and down the information page; the
// page is built again two frames later; back runs `out`.
int32_t     extrasPageHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b, void (*build)(),
                           void (*out)(), int32_t levels);
