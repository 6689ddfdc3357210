#pragma once
// The options, extras and save-slot screens as the synthetic game folder
// holds them: their screen files with the elements the screens use, the art
// groups and backdrops.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Entries {id, data} of the interface-art library.
std::vector<std::pair<uint32_t, std::string>> screensArtEntries();

// The extras screen's font, in the permanent group: the bitmap font's glyphs
// (support/bitmapfont.h), each text style (palette) in a colour of its own
// (0xRRGGBB; white where none is given).
constexpr uint16_t kScreensArtStyledFont = 0x8002;
std::string        screensArtStyledFont();
uint32_t           screensArtStyleColour(int style);

// Where the extras screen puts its elements (virtual 512 x 480 places).
struct ScreensArtPlace {
    uint16_t n;
    int16_t  x, y;
};
std::vector<ScreensArtPlace> screensArtExtrasPlaces();

// The high-score category labels, strings 4246-4253 of set 32001 (language 0),
// and the goal texts of set 32005 (the goal list's title and set lines, and
// from 8329 each goal's three parts), as {id, text} for the misc library's
// string sets.
extern const char* const kScreensArtHiLabels[8];
std::vector<std::pair<uint32_t, std::string>> screensArtStringOverrides();
