#pragma once
// What the front-end screens share: a wrap-around modulo for cursors and
// carousels, the four header bars that slide in and out, the decorative
// frame around pictures and rows, and the ids of a screen's elements.
#include <cstdint>

#include "com/menu/gui/gui.h"

constexpr int32_t  kMenuSlideOut  = -72;
constexpr int32_t  kMenuSlideIn   = 40;
constexpr uint16_t kMenuFramePicture = 0x40C4;

// Menu sound events.
enum MenuSound : int {
    kMenuSoundVolume = 1002, kMenuSoundMove = 2000, kMenuSoundKey1 = 2001, kMenuSoundAccept = 2002,
    kMenuSoundKey2 = 2003, kMenuSoundRefuse = 2004, kMenuSoundCold = 2009,
};

extern int32_t     gMenuSlide0, gMenuSlide1, gMenuSlide2, gMenuSlide3;
extern QPrimAsset* gMenuFrameSprite;

// Where the menus' sound events go (the sound front; tests listen here).
extern int (*gMenuSoundSend)(int type, intptr_t a, int32_t b, int32_t c, int32_t e);

inline uint32_t menuId(uint16_t screen, uint16_t element) { return uint32_t(screen) << 16 | element; }
void menuSound(int event);

int32_t menuWrap(int32_t value, int32_t n);  // n >= 1
void    menuSlideReset();
int32_t menuSlideIn(uint32_t bar1, uint32_t bar2, uint32_t bar3, uint32_t bar4);   // 1 when done
int32_t menuSlideOut(uint32_t bar1, uint32_t bar2, uint32_t bar3, uint32_t bar4);  // 1 when done
// The same over a screen's four bars, in (1) or out (0).
int32_t menuSlideBars(uint16_t screen, const uint16_t bars[4], int32_t in);
// A row menu whose bars slide: row i's text follows bar i (x 160 - 4 x its slide).
void menuPlaceRowTexts(uint16_t screen, const uint16_t* texts, int rows);
// The selected row's bar lit (the others dim) and its text in the bold style.
void menuHighlightRows(uint16_t screen, const uint16_t* bars, int barCount, const uint16_t* texts, int rows,
                       int selected);

void menuFrameInit();
void menuFrameFree();
// Up to eight quads into the current order-table entry, which then moves on by one.
void menuDrawFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t brightness, int32_t full);
// One piece (0-7, in the order of menuDrawFrame) as a packet; 0 when there was no room.
int32_t menuFramePiece(int32_t piece, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t brightness,
                       int32_t full);

// The language screen.
extern const uint8_t gLanguageTable[3];
extern int32_t       gLanguageSel;
void    languageScreenInit();
int32_t languageScreenHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    languageScreenDone();
