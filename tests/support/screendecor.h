#pragma once
// What the synthetic folder's screens hold besides the elements the front end
// fills in: the main menu's banner (a frame, a rule, a markup line of sprite
// frames, an animated badge, a choice toggle, a placeholder and two styled
// labels) and the rows of the options, slot and language screens as buttons
// that move the focus. Every element kind and markup the toolkit reads is here.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/screenwriter.h"

// The banner's sprite, in the main menu's art group: four frames of 16 x 8,
// each one solid colour (kScreenDecorFrames, 0xRRGGBB).
constexpr uint16_t kScreenDecorSprite = 0x4050;
extern const uint32_t kScreenDecorFrames[4];
std::string screenDecorSprite();

// Where the banner draws, in the 2-D layer's 512 x 480 places: the frame's
// corners and the rule's ends and their colours, the markup's frames (frame k
// at markup[k]), the badge (16 x 8: its scale places it but does not draw),
// the toggle's label and choice.
struct ScreenDecorPlaces {
    int16_t  frame[4];  // x0, y0, x1, y1
    uint32_t frameRgb;
    int16_t  rule[4];
    uint32_t ruleRgb;
    int16_t  markup[4][2];  // top-left of each frame drawn by the markup line
    int16_t  badge[2];      // top-left
    int16_t  toggleLabel[2], toggleChoice[2];
    int16_t  toggleFocused[2];  // its focused sprite, frame 3
    int16_t  note[4];           // the right-aligned note's box
    int16_t  ride[2];           // the run-once label's sprite, last on frame 1
};
ScreenDecorPlaces screenDecorPlaces();

// A screen file of the front end's elements made as a real folder's: its rows
// buttons that move the focus round (the first focused), its bars with their
// sprite, its own backdrop, and the elements it holds besides (the main
// menu's banner).
void screenDecorApply(uint16_t screen, ScreenFile& file);

// The options screen's art: the bars' sprite (kScreenDecorBar, one frame of
// kScreenDecorBarRgb) and the backdrop its header names (kScreenDecorBackdrop),
// which takes the place of the one the options load before it: four bands of
// kScreenDecorBands (15-bit, see primArtQuadrants).
constexpr uint16_t kScreenDecorBar      = 0x4051;
constexpr uint32_t kScreenDecorBarRgb   = 0xA0A0A0;
constexpr uint16_t kScreenDecorBackdrop = 0x0C01;
extern const uint16_t kScreenDecorBands[4];
std::vector<std::pair<uint32_t, std::string>> screenDecorOptionsArt();
