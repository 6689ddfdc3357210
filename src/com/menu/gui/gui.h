#pragma once
// The menus' retained-mode toolkit: a pool of elements kept in one list by
// draw order, talked to only through numbered messages, built from screen
// files of the interface art and drawn through the 2-D layer once a frame.
#include <cstdint>

#include "com/qge/LmIF/qmemdmm.h"
#include "com/qge/qprim.h"

struct GuiElement;
// Nonzero: the message was taken.
typedef int32_t (*GuiProc)(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);

constexpr int kGuiElements  = 100;
constexpr int kGuiAnimSteps = 30;
constexpr int kGuiTextMax   = 199;  // characters of one markup text or toggle choice

enum GuiElementType : uint16_t {
    kGuiLabel = 1, kGuiButton = 2, kGuiToggle = 3, kGuiNoProc = 4, kGuiAnimLabel = 5,
    kGuiNull = 6, kGuiLine = 7, kGuiBox = 8,
};

// Element flags.
constexpr uint16_t kGuiHidden      = 0x0001;
constexpr uint16_t kGuiFocused     = 0x0002;
constexpr uint16_t kGuiFocusOnLoad = 0x0010;
constexpr uint16_t kGuiScaled      = 0x0020;
constexpr uint16_t kGuiWide        = 0x0040;
constexpr uint16_t kGuiCentreX     = 0x0080;
constexpr uint16_t kGuiCentreY     = 0x0100;
constexpr uint16_t kGuiHighlight   = 0x0200;
constexpr uint16_t kGuiTinted      = 0x0400;

enum GuiMessage : uint32_t {
    kGuiMsgCreated = 10, kGuiMsgUpdate = 11, kGuiMsgDraw = 12, kGuiMsgDestroyed = 13,
    kGuiMsgTakeFocus = 14, kGuiMsgLoseFocus = 15, kGuiMsgTextChanged = 16,
    kGuiMsgScreenLoaded = 20, kGuiMsgDrawAll = 21, kGuiMsgUpdateAll = 22, kGuiMsgDestroyAll = 23,
    kGuiMsgSlideDone = 24,
    kGuiMsgUp = 30, kGuiMsgDown = 31, kGuiMsgLeft = 32, kGuiMsgRight = 33, kGuiMsgAccept = 34,
    kGuiMsgAlternate = 35, kGuiMsgStart = 36, kGuiMsgBack = 37,
    kGuiMsgShoulder1 = 39, kGuiMsgShoulder2 = 40, kGuiMsgShoulder3 = 41, kGuiMsgShoulder4 = 42,
    kGuiMsgUp2 = 43, kGuiMsgDown2 = 44, kGuiMsgLeft2 = 45, kGuiMsgRight2 = 46, kGuiMsgAccept2 = 47,
    kGuiMsgAlternate2 = 48, kGuiMsgStart2 = 49,
    kGuiMsgLeftHeld = 62, kGuiMsgRightHeld = 63,
};

struct GuiElement {
    uint16_t    type;  // 0: a free slot
    uint16_t    flags;
    uint32_t    id;      // screen number << 16 | element number
    uint8_t     nav[4];  // up, down, left, right: element numbers of the same screen
    int16_t     x, y, width, height;
    int16_t     slideX, slideY, slideStartX, slideStartY;
    float       scaleX, scaleY;
    uint16_t    order;  // the live list runs from the highest
    uint32_t    tintColour;  // r | g << 8 | b << 16
    int32_t     tintAmount;
    QPrimAsset* sprite;
    QPrimAsset* spriteFocused;
    int16_t     spriteDx, spriteDy;  // lines and boxes: the end point
    uint16_t    animFlags;
    uint16_t    frame;
    int16_t     animIndex;
    uint16_t    animTick;
    int32_t     palette;
    uint16_t    alpha;
    uint16_t    animCount;
    uint16_t    animFrames[kGuiAnimSteps];
    uint16_t    animDurations[kGuiAnimSteps];
    uint16_t    textFlags;
    int16_t     textSpacing;
    int16_t     textX, textY;
    QPrimAsset* font;
    int32_t     textStyle;
    QDmmHandle  text;  // zero-terminated; 0 = none
    uint32_t    textCapacity;
    uint8_t     textRgb[3];
    GuiProc     hook;  // when set, takes every message instead of proc
    GuiProc     proc;
    QDmmHandle  toggle;  // GuiToggleData of a toggle
};

struct GuiScreenState {
    QPrimAsset* backdrop;
    uint16_t    focusFont;
    uint8_t     focusRgb[3];
    uint16_t    normalFont;
    uint8_t     normalRgb[3];
    GuiProc     hook;  // none: guiDefaultHookProc
};

extern GuiElement     gGuiElements[kGuiElements];
extern GuiElement*    gGuiSorted[kGuiElements];
extern int32_t        gGuiElementCount;
extern GuiScreenState gGuiScreen;
extern int32_t        gGuiPulse;  // 16..240, the throb of highlighted sprites
extern int32_t        gGuiPulseStep;
extern int32_t        gGuiInitialized;
extern int32_t        gGuiModeReady;
extern int32_t        gGuiAssetsLoaded;  // a screen's art (group slot 1) is loaded
extern uint16_t       gGuiScreenId;      // the last requested screen and its hook
extern GuiProc        gGuiDefaultHook;

// Lifecycle.
int32_t guiInit();
void    guiExit();
int32_t guiModeInit();  // 0 ok, 1 failed
void    guiModeShutdown();
int32_t guiUpdate();  // once per menu frame; 1 when menu mode is not up

// Elements.
GuiElement*     guiCreateElement(uint16_t type, uint16_t order, uint32_t id);
void            guiDestroyElement(GuiElement* element);
void            guiDestroyAll();
GuiElement*     guiFindById(uint32_t id);
GuiElement*     guiGetByIndex(int32_t index);
int             guiCompareOrder(const void* a, const void* b);
GuiScreenState* guiGetScreenState();

// Messages.
int32_t guiSend(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
int32_t guiSendById(uint32_t message, uint32_t id, uintptr_t a, uintptr_t b);
int32_t guiBroadcast(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
int32_t guiPostToVisible(uint32_t message, uintptr_t a, uintptr_t b);
int32_t guiDefaultHookProc(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    guiFocusById(uint32_t id);
void    guiSetHook(GuiProc hook);

// Properties of one element; a missing element is left alone.
void     guiSetFlags(GuiElement* e, uint16_t flags);
void     guiSetFlagById(uint32_t id, uint16_t bits, int32_t on);
void     guiSetNav(GuiElement* e, int32_t direction, uint8_t number);
void     guiSetPos(GuiElement* e, int16_t x, int16_t y);
void     guiGetPos(const GuiElement* e, int16_t* x, int16_t* y);
void     guiSetSize(GuiElement* e, int16_t width, int16_t height);
void     guiSetSlideStart(GuiElement* e, int16_t x, int16_t y);
void     guiSetOrder(GuiElement* e, uint16_t order);  // does not re-sort
uint16_t guiGetOrder(const GuiElement* e);
void     guiSetScale(GuiElement* e, float x, float y);
void     guiGetScale(const GuiElement* e, float* x, float* y);
void     guiSetAnimFlags(GuiElement* e, uint16_t flags);
void     guiSetAnimLists(GuiElement* e, uint32_t count, const uint16_t* frames, const uint16_t* durations);
void     guiSetAnimPairs(GuiElement* e, uint32_t count, const uint8_t* pairs);  // frame, duration bytes
void     guiSetAnimIndex(GuiElement* e, int16_t index);
void     guiSetAnimCount(GuiElement* e, uint32_t count);
void     guiSetFrame(GuiElement* e, uint16_t frame);
void     guiSetSpriteOffset(GuiElement* e, int16_t dx, int16_t dy);
void     guiSetSprite(GuiElement* e, uint16_t id);
void     guiSetSpriteFocused(GuiElement* e, uint16_t id);
void     guiSetSpritePtr(GuiElement* e, QPrimAsset* sprite);
void     guiSetPalette(GuiElement* e, int32_t palette);
int32_t  guiGetPalette(const GuiElement* e);
void     guiSetAlpha(GuiElement* e, uint16_t alpha);
void     guiSetTextFlags(GuiElement* e, uint16_t flags);
void     guiSetTextRgb(GuiElement* e, uint8_t r, uint8_t g, uint8_t b);
void     guiSetTextPos(GuiElement* e, int16_t x, int16_t y);
void     guiSetTextStyle(GuiElement* e, int32_t style);
int32_t  guiGetTextStyle(const GuiElement* e);
void     guiSetFont(GuiElement* e, uint16_t id);
void     guiSetText(GuiElement* e, const char* text);  // sends 16 when the text changed
void     guiSetTextSpacing(GuiElement* e, int16_t spacing);
int16_t  guiGetTextSpacing(const GuiElement* e);
void     guiSetTextFixedPitch(GuiElement* e, int32_t on);
int32_t  guiGetTextWidth(GuiElement* e);
void     guiHide(GuiElement* e);
void     guiShow(GuiElement* e);
int32_t  guiIsVisible(const GuiElement* e);
void     guiSetHighlight(GuiElement* e, int32_t on);
void     guiSetTint(GuiElement* e, uint8_t r, uint8_t g, uint8_t b, int32_t amount);  // amount 0: untinted
void     guiLineSetStart(GuiElement* e, int16_t x, int16_t y);
void     guiLineSetEnd(GuiElement* e, int16_t x, int16_t y);
void     guiBoxSetStart(GuiElement* e, int16_t x, int16_t y);
void     guiBoxSetEnd(GuiElement* e, int16_t x, int16_t y);
int16_t  guiLineGetX(const GuiElement* e, int32_t end);  // end 0: the start point
int16_t  guiLineGetY(const GuiElement* e, int32_t end);

// The screen state.
void     guiSetFocusFont(uint16_t id);
void     guiSetNormalFont(uint16_t id);
void     guiSetFocusRgb(uint8_t r, uint8_t g, uint8_t b);
void     guiSetNormalRgb(uint8_t r, uint8_t g, uint8_t b);
uint16_t guiGetFocusFont();
uint16_t guiGetNormalFont();
void     guiGetFocusRgb(uint8_t rgb[3]);
void     guiGetNormalRgb(uint8_t rgb[3]);
void     guiDrawBackdropSprites(uint16_t spriteId, uint16_t backdropId);

// Screen files of the interface art.
void        guiRequestScreen(uint16_t id, GuiProc hook);  // id 0: the hook alone
void        guiLoadScreen();
int32_t     guiBuildScreen(uint16_t id);  // 0 ok, 1 failed
void        guiLoadBackdrop(uint32_t group, uint16_t picture);
void        guiSetBackdrop(uint16_t id);
const char* guiSetAssetFile(const char* name);  // the previous name; default "intart.qal"
