#pragma once
// A 5 x 7 bitmap font of the printable ASCII codes, of our own drawing: the
// synthetic game's menu fonts are made from it, so that its menus read as
// words and a screenshot can be held against the letters' pixels.
#include <cstdint>
#include <vector>

#include "support/primart.h"

constexpr int kBitmapFontW = 5, kBitmapFontH = 7, kBitmapFontAdvance = 6;

// Whether pixel (x, y) of the glyph of c is set (0, 0 the top left); false
// outside the glyph and for codes outside 32-126.
bool bitmapFontLit(char c, int x, int y);

// The font as interface art, codes 32-126 dense: each glyph 5 x 7 at its own
// place in the bitmap, advancing 6; the space only advances. One palette of
// 16 colours a text style: index 0 the key colour, 1 the style's colour.
PrimArtFont bitmapFontArt(const std::vector<uint16_t>& styleColours);
