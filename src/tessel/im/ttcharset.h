#pragma once
// A small fixed-pitch font built into the library for debug text: 91 glyphs
// of 8 x 14 pixels (codes 32 to 122) in a 128 x 128 texture raster, printed
// as Im2D quads at pixel positions of the current camera's raster.
#include <cstdint>

struct TwRaster;
struct TwRGBA;

using TtCharset = TwRaster;

struct TtCharsetDesc {
    int32_t width, height, count, tileWidth, tileHeight;  // per glyph; glyphs; grid columns, rows
};
static_assert(sizeof(TtCharsetDesc) == 20);

extern const uint8_t ttCharsetGlyphs[91 * 14];

TtCharset* TtCharsetCreate(const TwRGBA* foreground, const TwRGBA* background);
TtCharset* TtCharsetSetColors(TtCharset* charset, const TwRGBA* foreground, const TwRGBA* background);
TtCharset* TtCharsetGetDesc(TtCharset* charset, TtCharsetDesc* desc);
int32_t    TtCharsetDestroy(TtCharset* charset);
TtCharset* TtCharsetPrint(TtCharset* charset, const char* text, int32_t x, int32_t y);
