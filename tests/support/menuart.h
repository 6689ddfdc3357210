#pragma once
// The front end's screens as the synthetic game folder holds them: screen
// files with the elements the screens use, their art groups, backdrops and
// pictures, and the texts of the language string set.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct MenuArt {
    // The backdrop's four bands, 15-bit (see primArtQuadrants).
    static const uint16_t kBackdrop[4];
    // The selection's pictures are solid squares of one colour each: riders,
    // bikes, styles and levels, 15-bit.
    static uint16_t colourOf(uint16_t picture);
};

// A screen file of the given elements (element number and place), each in the
// tests' font.
struct MenuArtPlace {
    uint16_t n;
    int16_t  x = 0, y = 0;
};
std::string menuArtScreen(uint16_t screen, const std::vector<MenuArtPlace>& elements);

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
