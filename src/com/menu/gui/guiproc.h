#pragma once
// The element types' procedures, the markup of label texts and the toggle.
#include <cstdint>

#include "com/menu/gui/gui.h"

// Animation flags.
constexpr uint16_t kGuiAnimNoSprite  = 0x0003;
constexpr uint16_t kGuiAnimKey8      = 0x0004;
constexpr uint16_t kGuiAnimAlpha     = 0x0008;
constexpr uint16_t kGuiAnimRun       = 0x0100;
constexpr uint16_t kGuiAnimBackwards = 0x0200;
constexpr uint16_t kGuiAnimRepeat    = 0x0400;
constexpr uint16_t kGuiAnimPingPong  = 0x0800;

// Text flags.
constexpr uint16_t kGuiTextNone    = 0x0003;
constexpr uint16_t kGuiTextKey19   = 0x0004;
constexpr uint16_t kGuiTextTinted  = 0x0008;
constexpr uint16_t kGuiTextColour  = 0x0010;
constexpr uint16_t kGuiTextCentreX = 0x0020;
constexpr uint16_t kGuiTextCentreY = 0x0040;
constexpr uint16_t kGuiTextRight   = 0x0080;
constexpr uint16_t kGuiTextFixed   = 0x2000;

int32_t guiLabelProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b);
int32_t guiButtonProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b);
int32_t guiRectProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b);
int32_t guiBoxProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b);
int32_t guiNullHandler(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b);

void        guiParseMarkup(const char* text, int32_t baseX, int32_t baseY);
void        guiSetMarkupTarget(uint32_t id);  // whose text the next B directive sets; 0 none
// Position after the number; null when it does not fit 32 bits.
const char* guiParseInt(const char* text, int32_t* out);

// Where an element is drawn: origin and size after the scale, wide and
// centring flags; the 2-D scale is left set when `scaleSet` says so.
struct GuiPlace {
    int32_t x0, y0, w, h;
    bool    scaleSet;
};
GuiPlace guiLabelPlace(const GuiElement* e, bool highlighted);

// The toggle.
struct GuiToggleData {
    uint16_t    index;
    uint16_t    count;  // set by the screen's owner, not derived from the choices
    QDmmHandle  choice;  // the current choice; 0 = none yet
    uint16_t    textFlags;
    int16_t     spacing;
    int16_t     textX, textY;
    QPrimAsset* font;
    int32_t     textStyle;
    QDmmHandle  choices;  // separated by "|"
    uint8_t     rgb[3];
};

int32_t  guiToggleProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b);
int32_t  guiToggleProcHoriz(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b);
void     guiToggleSetTextFlags(GuiElement* e, uint16_t flags);
void     guiToggleSetTextPos(GuiElement* e, int16_t x, int16_t y);
void     guiToggleSetTextStyle(GuiElement* e, int32_t style);
void     guiToggleSetTextRgb(GuiElement* e, uint8_t r, uint8_t g, uint8_t b);
void     guiToggleSetSpacing(GuiElement* e, int16_t spacing);
void     guiToggleSetCount(GuiElement* e, uint16_t count);
void     guiToggleSetFont(GuiElement* e, uint16_t id);
void     guiToggleSetChoices(GuiElement* e, const char* text);
void     guiToggleSetIndex(GuiElement* e, uint16_t index);
uint16_t guiToggleGetIndex(const GuiElement* e);
uint16_t guiToggleGetCount(const GuiElement* e);
// Frees a toggle's texts and block (the element's destruction).
void     guiToggleFree(GuiElement* e);
