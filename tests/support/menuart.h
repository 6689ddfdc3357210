#pragma once
// The front end's screens as the synthetic game folder holds them: screen
// files with the elements the screens use, their art groups, backdrops and
// pictures, and the texts of the language string set.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct MenuArt {
    // The backdrop's four bands, 15-bit (see primArtQuadrants): red, green,
    // blue and a pale lilac under the main menu's carousel, whose faint
    // black entries read as grey on it.
    static const uint16_t kBackdrop[4];
    // The frame the menus draw round pictures and boxes: dark, so that the
    // white names over its edge read.
    static const uint16_t kFrame;
    // The selection's pictures are solid squares of one colour each: riders,
    // bikes, styles and levels, 15-bit.
    static uint16_t colourOf(uint16_t picture);
};

// An 8 x 8 picture of one colour (15-bit).
std::string menuArtSolid(uint16_t colour);

// A screen file of the given elements (element number and place), each in the
// tests' font.
struct MenuArtPlace {
    uint16_t n;
    int16_t  x = 0, y = 0;
    uint16_t sprite = 0;  // 0: none
};
std::string menuArtScreen(uint16_t screen, const std::vector<MenuArtPlace>& elements);
// The selection screen's file; `barsSprite` the statistic bars' sprite (0: none).
std::string menuArtSelectScreen(uint16_t barsSprite = 0);

// Entries {id, data} of the interface-art library (besides the permanent group).
std::vector<std::pair<uint32_t, std::string>> menuArtEntries();
// The language string set, ids 0-699: every text the front end shows says
// what it is ("Career", "Free ride", "Options", the riders' names...); the
// others read "Text <n>", string 0 is empty.
std::vector<std::string> menuArtTexts();

// The menus' font in the permanent group (kGuiTestFont's id): the bitmap
// font (support/bitmapfont.h), white in text style 0 and black in the other
// 15 (the carousel's style 1 stands out on every band of the backdrop).
std::string menuArtFont();
