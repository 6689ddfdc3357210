#pragma once
// The selection screen: a rider, a bike, a style and a level picked in four
// stages on one screen, each a sliding picture carousel with its caption
// box and panels, then the choices written into the profiles and the game
// started. Six hidden button sequences raise the unlocks.
#include <cstdint>

#include "com/menu/gui/gui.h"

constexpr uint16_t kSelScreen   = 0xA009;
constexpr int32_t  kSelRiders   = 12;
constexpr int32_t  kSelBikes    = 5;
constexpr int32_t  kSelStyles   = 5;
constexpr int32_t  kSelLevels   = 12;
constexpr uint16_t kSelLocked   = 58;   // the locked text
constexpr uint16_t kSelPlayerOf = 59;   // "player %d" of two players
constexpr uint16_t kSelBikeFrames = 16534;  // 32 turntable pictures from here
constexpr int      kSelCheatRing  = 16;

enum SelStage : int32_t { kSelLeave = -1, kSelRider, kSelBike, kSelStyle, kSelLevel, kSelCommit };

typedef void (*SelMoveFn)(int32_t direction);

extern int32_t   gSelStage;
extern int32_t   gSelPlayer;
extern int32_t   gSelRider[2], gSelBike[2], gSelStyle[2];
extern int32_t   gSelLevel;
extern uint8_t   gSelBikeCount, gSelStyleCount;
extern uint8_t   gSelLevelCountGroup;
extern uint32_t  gSelTickGroup;
extern uint32_t  gSelReadyTick;
extern int32_t   gSelPending;
extern uint32_t  gSelFlipTick;
extern int32_t   gSelPage, gSelPages;
extern int32_t   gSelSlide[3];
extern int32_t   gSelSlideDir;
extern int16_t   gSelExtentA, gSelExtentC;
extern uint16_t  gSelDimA, gSelDimB;
extern SelMoveFn gSelPreviewFn, gSelCommitFn;
extern uint16_t  gCheatRing[kSelCheatRing], gCheatPos;
extern const uint16_t gSelPicIds[3], gSelTextIds[3];
extern const uint16_t gStyleGroups[kSelRiders];

// The caption box's state, for the draw and its tests.
struct SelCaption {
    const int32_t* list;  // string numbers ending in 0; null: none
    int32_t        length;  // entries with the 0
    int32_t        first;   // list position of the top line
    int32_t        speed, offset, hold, delay;
    bool           filled;
};
extern SelCaption gSelCaption;

void    selScreenOpen();
int32_t selScreenHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
int32_t selScreenDraw(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    selScreenLayout();
void    selIntroStep();
void    selChangeStage(int32_t direction);
void    selScreenLeave();
void    selRiderOpen();
void    selBikeOpen();
void    selStyleOpen();
void    selLevelOpen();
void    selCommitSetup();
void    selRiderClose();
void    selBikeClose();
void    selStyleClose();
void    selLevelClose();
void    selRiderPreview(int32_t d);
void    selBikePreview(int32_t d);
void    selStylePreview(int32_t d);
void    selLevelPreview(int32_t d);
void    selRiderCommit(int32_t d);
void    selBikeCommit(int32_t d);
void    selStyleCommit(int32_t d);
void    selLevelCommit(int32_t d);
void    selSlideStep();
void    selBikeIdle();
void    selCheatInput(uint32_t message);
void    selStartCaption(const int32_t* list, int32_t entries);

// The unlock counts as the screen uses them: kept inside their tables, and no
// riders unlocked counts as one.
int32_t selRidersUnlocked();
int32_t selBikesUnlocked(int32_t rider);
int32_t selStylesUnlocked(int32_t rider);
int32_t selLevelsUnlocked(int32_t rider);
