#pragma once
// A 5 x 7 bitmap font of the printable ASCII codes, of our own drawing: the
// synthetic game's menu and overlay fonts are made from it, so that its
// screens read as words and a screenshot can be held against the letters'
// pixels. As in the game's own fonts, ` and ~ are the foot and inch marks.
#include <cstdint>
#include <string>
#include <vector>

#include "support/primart.h"

constexpr int kBitmapFontW = 5, kBitmapFontH = 7, kBitmapFontAdvance = 6;

// Whether pixel (x, y) of the glyph of c is set (0, 0 the top left); false
// outside the glyph and for codes outside 32-126.
bool bitmapFontLit(char c, int x, int y);

// How a line of text in this font reads off a picture, its pen at (0, 0),
// its glyphs kBitmapFontAdvance apart: seen(x, y) tells whether the texel
// there shows text. Every lit texel of each letter must be seen and nothing
// else but a smooth filter's spread: at most one texel right and down, or,
// `around`, one texel any way (a picture scaled by more than the filter's
// half texel). The texels that read wrong, one a line; "" when the text
// reads as its letters.
std::string bitmapFontMisread(const std::string& text, bool around,
                              bool (*seen)(const void* context, int x, int y), const void* context);
template <class Seen> std::string bitmapFontMisread(const std::string& text, const Seen& seen, bool around = false)
{
    return bitmapFontMisread(
        text, around, [](const void* c, int x, int y) { return (*static_cast<const Seen*>(c))(x, y); }, &seen);
}

// A texel of c's letter that shows in the text's full colour through the
// smooth filter: it and its neighbours left, above and above-left lit, those
// past the glyph's top or left edge counting as it. False when there is none.
bool bitmapFontFullTexel(char c, int* x, int* y);
// Whether a pixel (0xRRGGBB) shows opaque text of colour rgb: the colour
// scaled by the filter's cover, down to a fifth (a lone texel's corner).
bool bitmapFontInk(uint32_t pixel, uint32_t rgb);

// The glyphs as one picture: 8 x 8 cells, 16 to a row, codes 32-126 in order.
constexpr int kBitmapFontCell = 8, kBitmapFontSheetW = 16 * kBitmapFontCell, kBitmapFontSheetH = 6 * kBitmapFontCell;
// The top left of the cell of c (codes 32-126).
void bitmapFontCell(char c, int* u, int* v);
// Whether pixel (x, y) of the picture is lit.
bool bitmapFontSheetLit(int x, int y);

// The font as interface art, codes 32-126 dense: each glyph 5 x 7 at its own
// place in the bitmap, advancing 6; the space only advances. One palette of
// 16 colours a text style: index 0 the key colour, 1 the style's colour.
PrimArtFont bitmapFontArt(const std::vector<uint16_t>& styleColours);
