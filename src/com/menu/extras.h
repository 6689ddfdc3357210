#pragma once
// The extras hub: the level information pages, the high-score tables, the
// movies the career has unlocked and the credits movie, which play with the
// menus shut down around them.
#include <cstdint>

#include "com/menu/gui/gui.h"

constexpr uint16_t kExtrasScreen    = 0xA00D;
constexpr uint16_t kExtrasTitleList = 0x07;  // the movie titles draw themselves here
constexpr uint16_t kExtrasPicture   = 0x04;  // the pages' level picture
constexpr uint16_t kExtrasHeader1   = 0x05, kExtrasHeader2 = 0x06;
constexpr uint16_t kExtrasPageTitle = 0x03;
constexpr uint16_t kExtrasInfoLine0 = 0x10;  // four information lines
constexpr uint16_t kExtrasHiLabel0  = 0x20;  // eight categories: label, holder, rider, value
constexpr uint16_t kExtrasHiName0   = 0x28;
constexpr uint16_t kExtrasHiRider0  = 0x30;
constexpr uint16_t kExtrasHiValue0  = 0x38;
constexpr uint16_t kExtrasHeadName  = 0x40, kExtrasHeadRider = 0x41, kExtrasHeadValue = 0x42;
constexpr int      kExtrasLevels    = 12;
constexpr int      kExtrasCareerLevels = 6;
constexpr uint32_t kExtrasHiStrings = 32001;  // + the language
constexpr uint32_t kExtrasInfoStrings = 32005;

struct ExtrasMovie {
    const char* file;  // "bin\movie\NAME.str"
    uint32_t    frames;
    const char* title;
};
// What the movie player is handed.
struct ExtrasMovieDesc {
    const char* file;
    uint32_t    width, height, frames, rate;
};

extern const ExtrasMovie  kExtrasMovies[4];
extern const ExtrasMovie  kExtrasCredits;
extern const uint16_t     kExtrasPictures[kExtrasLevels];   // gHiscorePictureIds
extern const uint16_t     kExtrasInfoLines[kExtrasCareerLevels * 3][4];  // gInfoLineIdsGroup

extern int32_t            gExtrasRow;  // 0-3; -1 leaving
extern uint16_t           gExtrasWait;
extern const ExtrasMovie* gExtrasTitlesGroup[4];
extern uint16_t           gExtrasCount;
extern uint16_t           gExtrasSel;
extern int32_t            gExtrasPlayed;
extern int16_t            gExtrasSlide[4];
extern int32_t            gExtrasLevel, gExtrasPage;  // the page shown

// Where the movies go (the application's player; tests listen here).
extern void (*gExtrasMoviePlay)(const ExtrasMovieDesc* movie);

void    extrasMenuInit();
int32_t extrasMenuHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    extrasMenuLayout();
void    extrasMenuLayoutCopy();  // keeps the row
void    extrasMenuHighlight();
void    extrasMenuSlideIn();
void    extrasMenuSlideOut();
void    extrasMenuExit();
void    hubPlaceHighlights();
void    hubHideBars();
void    hubHideEntries();

void    extrasOpen();
int32_t extrasHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    extrasListDraw(GuiElement* list);
void    extrasSlideIn();
void    extrasSlideOut();
void    extrasShowMenu();
void    extrasPlay();
void    creditsPlay();

void    hiscoreOpen();
void    hiscoreBuild();
int32_t hiscoreHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    hiscoreSlideIn();
void    hiscoreSlideOut();
void    hiscoreClose();
// The record of a key on a level beats the same record of every other level.
bool    isBestScore(int32_t level, uint32_t key);
// The level's name split at its first "-" into the two header lines.
void    pageHeader(int32_t level);
// A string set of the misc library into a movable block, registered; 0 none.
int32_t loadAssetStrings(uint32_t asset);

void    infoOpen();
void    infoBuild();
int32_t infoHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    infoSlideIn();
void    infoSlideOut();
void    infoClose();

// A length in centimetres as feet and inches: n = trunc(value x 0.3937... + 0.5).
void extrasLength(uint32_t value, long* feet, long* inches);
