/*
 * Builds a fixed bitmap font into a texture and draws strings with it as textured quads. The glyph
 * shapes become a table of row bytes at compile time; setting the colours paints that table into a
 * palette image and copies it to the raster, which is itself the charset. Printing cuts characters
 * to the current camera's frame buffer and sends the quads in one draw call. Painting and printing
 * both take the layout from grid(), so texels and texture coordinates agree for a raster made by
 * TtCharsetCreate.
 */
#include "tessel/im/ttcharset.h"

#include <array>
#include <cstring>

#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"

namespace {

// The 91 glyphs stand for codes 32 to 122, from space to z, in code order.
constexpr int32_t kGlyphW = 8, kGlyphH = 14, kGlyphs = 91;
constexpr int32_t kCharsetId = 0x180;

// The glyph shapes on a 5 x 7 grid (bit 4 the leftmost column), placed at
// column 1 and row 3 of their cell; letters with descenders sit lower.
constexpr uint8_t kShapes[kGlyphs][7] = {
    {0, 0, 0, 0, 0, 0, 0},         {4, 4, 4, 4, 4, 0, 4},        {10, 10, 0, 0, 0, 0, 0},
    {10, 10, 31, 10, 31, 10, 10},  {4, 15, 20, 14, 5, 30, 4},    {24, 25, 2, 4, 8, 19, 3},
    {12, 18, 20, 8, 21, 18, 13},   {4, 4, 0, 0, 0, 0, 0},        {2, 4, 8, 8, 8, 4, 2},
    {8, 4, 2, 2, 2, 4, 8},         {0, 4, 21, 14, 21, 4, 0},     {0, 4, 4, 31, 4, 4, 0},
    {0, 0, 0, 0, 12, 4, 8},        {0, 0, 0, 31, 0, 0, 0},       {0, 0, 0, 0, 0, 12, 12},
    {0, 1, 2, 4, 8, 16, 0},        {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},
    {14, 17, 1, 2, 4, 8, 31},      {31, 2, 4, 2, 1, 17, 14},     {2, 6, 10, 18, 31, 2, 2},
    {31, 16, 30, 1, 1, 17, 14},    {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},
    {14, 17, 17, 14, 17, 17, 14},  {14, 17, 17, 15, 1, 2, 12},   {0, 12, 12, 0, 12, 12, 0},
    {0, 12, 12, 0, 12, 4, 8},      {2, 4, 8, 16, 8, 4, 2},       {0, 0, 31, 0, 31, 0, 0},
    {8, 4, 2, 1, 2, 4, 8},         {14, 17, 1, 2, 4, 0, 4},      {14, 17, 1, 13, 21, 21, 14},
    {14, 17, 17, 31, 17, 17, 17},  {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
    {28, 18, 17, 17, 17, 18, 28},  {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
    {14, 17, 16, 23, 17, 17, 15},  {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
    {7, 2, 2, 2, 2, 18, 12},       {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
    {17, 27, 21, 21, 17, 17, 17},  {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
    {30, 17, 17, 30, 16, 16, 16},  {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
    {15, 16, 16, 14, 1, 1, 30},    {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
    {17, 17, 17, 17, 17, 10, 4},   {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
    {17, 17, 17, 10, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31},     {14, 8, 8, 8, 8, 8, 14},
    {0, 16, 8, 4, 2, 1, 0},        {14, 2, 2, 2, 2, 2, 14},      {4, 10, 17, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 31},        {8, 4, 0, 0, 0, 0, 0},        {0, 0, 14, 1, 15, 17, 15},
    {16, 16, 22, 25, 17, 17, 30},  {0, 0, 14, 16, 16, 17, 14},   {1, 1, 13, 19, 17, 17, 15},
    {0, 0, 14, 17, 31, 16, 14},    {6, 9, 8, 28, 8, 8, 8},       {15, 17, 17, 15, 1, 17, 14},
    {16, 16, 22, 25, 17, 17, 17},  {4, 0, 12, 4, 4, 4, 14},      {2, 0, 6, 2, 2, 18, 12},
    {16, 16, 18, 20, 24, 20, 18},  {12, 4, 4, 4, 4, 4, 14},      {0, 0, 26, 21, 21, 17, 17},
    {0, 0, 22, 25, 17, 17, 17},    {0, 0, 14, 17, 17, 17, 14},   {30, 17, 17, 30, 16, 16, 16},
    {15, 17, 17, 15, 1, 1, 1},     {0, 0, 22, 25, 16, 16, 16},   {0, 0, 14, 16, 14, 1, 30},
    {8, 8, 28, 8, 8, 9, 6},        {0, 0, 17, 17, 17, 19, 13},   {0, 0, 17, 17, 17, 10, 4},
    {0, 0, 17, 17, 21, 21, 10},    {0, 0, 17, 10, 4, 10, 17},    {17, 17, 17, 15, 1, 17, 14},
    {0, 0, 31, 2, 4, 8, 31},
};

// Moves g, p, q and y down two rows and j down one. Counted from row 3, a shifted g fills rows 5
// to 11, still inside the 14 of its cell.
constexpr int rowShift(int glyph)
{
    const char c = static_cast<char>(32 + glyph);
    return (c == 'g' || c == 'p' || c == 'q' || c == 'y') ? 2 : c == 'j' ? 1 : 0;
}

constexpr std::array<uint8_t, kGlyphs * kGlyphH> makeGlyphs()
{
    std::array<uint8_t, kGlyphs * kGlyphH> g{};
    for (int i = 0; i < kGlyphs; i++)
        for (int r = 0; r < 7; r++) {
            uint8_t row = 0;
            // Mirrors the row: a shape has its leftmost column in bit 4, the table has it in bit
            // 1, with bit 0 for the blank column before it. A shape row of 24 becomes 6, and 31
            // becomes 62.
            for (int c = 0; c < 5; c++)
                if (kShapes[i][r] & (16 >> c)) row = static_cast<uint8_t>(row | (1 << (c + 1)));
            g[i * kGlyphH + 3 + rowShift(i) + r] = row;
        }
    return g;
}

constexpr std::array<uint8_t, kGlyphs * kGlyphH> kGlyphTable = makeGlyphs();

struct Grid {
    int32_t perRow, rows, side;
};

// Doubles the texture until the rows fit; a side of 2 * a takes a / 4 glyphs across. At a = 32
// that is 8 per row and 12 rows, 168 texels for a side of 64. At a = 64 it is 16 per row and 6
// rows, 84 texels, so the texture is 128 square.
Grid grid()
{
    int32_t a = 16;
    for (;;) {
        const int32_t perRow = a / 4;
        const int32_t rows   = (kGlyphs + perRow - 1) / perRow;
        if (a * 2 >= rows * kGlyphH) return {perRow, rows, 2 * a};
        a *= 2;
    }
}

void missingArgument() { _twErrorRecord(kTwIdCore, kTwErrMissingArg); }

int32_t getState(int32_t state)
{
    int32_t v = 0;
    TwRenderStateGet(state, &v);
    return v;
}

void setState(int32_t state, intptr_t value) { TwRenderStateSet(state, reinterpret_cast<void*>(value)); }

}  // namespace

// Spells the computed table out as a plain array: nine groups of 140 and one of 14 give 1274
// bytes, which is 91 * 14. Another number of glyphs needs other groups here.
const uint8_t ttCharsetGlyphs[91 * 14] = {
#define G(i) kGlyphTable[i]
#define G14(i) G(i), G(i + 1), G(i + 2), G(i + 3), G(i + 4), G(i + 5), G(i + 6), G(i + 7), G(i + 8), G(i + 9), \
               G(i + 10), G(i + 11), G(i + 12), G(i + 13)
#define G140(i) G14(i), G14(i + 14), G14(i + 28), G14(i + 42), G14(i + 56), G14(i + 70), G14(i + 84), \
                G14(i + 98), G14(i + 112), G14(i + 126)
    G140(0), G140(140), G140(280), G140(420), G140(560), G140(700), G140(840), G140(980), G140(1120),
    G14(1260),
#undef G140
#undef G14
#undef G
};

TtCharset* TtCharsetCreate(const TwRGBA* foreground, const TwRGBA* background)
{
    const Grid g       = grid();
    TwRaster*  charset = TwRasterCreate(g.side, g.side, 0, kTwRasterTypeTexture);
    if (!charset) return nullptr;
    // Null colours are only noticed in here, when the raster already exists, so a failure has to
    // destroy it again.
    if (!TtCharsetSetColors(charset, foreground, background)) {
        TwRasterDestroy(charset);
        return nullptr;
    }
    return charset;
}

// Paints the whole texture afresh, so it can also recolour an existing charset. The image is
// scratch and is destroyed whether or not the raster takes it.
TtCharset* TtCharsetSetColors(TtCharset* charset, const TwRGBA* foreground, const TwRGBA* background)
{
    if (!charset || !foreground || !background) {
        missingArgument();
        return nullptr;
    }
    const Grid g     = grid();
    TwImage*   image = TwImageCreate(g.side, g.side, 8);
    if (!image) return nullptr;
    if (!TwImageAllocatePixels(image)) {
        TwImageDestroy(image);
        return nullptr;
    }
    // Everything outside the glyphs is background too.
    memset(image->pixels, 0, static_cast<size_t>(image->stride) * image->height);
    memset(image->palette, 0, 1024);
    memcpy(image->palette, background, 4);
    memcpy(image->palette + 4, foreground, 4);
    for (int32_t i = 0; i < kGlyphs; i++) {
        // The letter A is glyph 33, so with 16 per row it goes to column 1 of row 2, at x 8 and y
        // 28.
        const int32_t x0 = (i % g.perRow) * kGlyphW, y0 = (i / g.perRow) * kGlyphH;
        for (int32_t r = 0; r < kGlyphH; r++) {
            uint8_t*      row  = image->pixels + static_cast<size_t>(y0 + r) * image->stride + x0;
            const uint8_t bits = ttCharsetGlyphs[i * kGlyphH + r];
            // Bit 0 is the leftmost texel, the order makeGlyphs laid down, and the bit itself is
            // the palette index: 0 background, 1 foreground.
            for (int32_t k = 0; k < kGlyphW; k++) row[k] = (bits >> k) & 1;
        }
    }
    TtCharset* result = TwRasterSetFromImage(charset, image) ? charset : nullptr;
    TwImageDestroy(image);
    return result;
}

TtCharset* TtCharsetGetDesc(TtCharset* charset, TtCharsetDesc* desc)
{
    if (!charset || !desc) {
        missingArgument();
        return nullptr;
    }
    const Grid g = grid();
    *desc        = {kGlyphW, kGlyphH, kGlyphs, g.perRow, g.rows};
    return charset;
}

int32_t TtCharsetDestroy(TtCharset* charset)
{
    if (!charset) {
        missingArgument();
        return 0;
    }
    return TwRasterDestroy(charset);
}

TtCharset* TtCharsetPrint(TtCharset* charset, const char* text, int32_t x, int32_t y)
{
    if (!charset || !text) {
        missingArgument();
        return nullptr;
    }
    const int32_t n = static_cast<int32_t>(TwEngineInstance->stringFuncs.twstrlen(text));
    // An empty string leaves here, before the camera is looked at and before allocations of size
    // zero.
    if (n == 0) return nullptr;
    TwCamera* camera = TwCameraGetCurrentCamera();
    if (!camera || !camera->frameBuffer) {
        _twErrorRecord(kTwIdCore, kTwErrNoCamera);
        return nullptr;
    }
    const int32_t W = camera->frameBuffer->width, H = camera->frameBuffer->height;
    const float   su = static_cast<float>(1.0 / charset->width), sv = static_cast<float>(1.0 / charset->height);
    const Grid    g  = grid();

    TwIm2DVertex* vertices = static_cast<TwIm2DVertex*>(twMalloc(sizeof(TwIm2DVertex) * 4 * static_cast<size_t>(n)));
    uint16_t*     indices  = static_cast<uint16_t*>(twMalloc(sizeof(uint16_t) * 6 * static_cast<size_t>(n)));
    if (!vertices || !indices) {
        if (vertices) twFree(vertices);
        if (indices) twFree(indices);
        _twErrorRecord(kCharsetId, kTwErrNoMemory);
        return nullptr;
    }
    // The two Z states are saved here and put back at the end. Filter, raster and blend modes keep
    // the values set below, so later drawing has to set its own.
    const int32_t zTest = getState(twRsZTestEnable), zWrite = getState(twRsZWriteEnable);
    setState(twRsZTestEnable, 0);
    setState(twRsZWriteEnable, 0);
    setState(twRsTextureFilter, 1);
    setState(twRsTextureRaster, reinterpret_cast<intptr_t>(charset));
    setState(twRsSrcBlend, 5);
    setState(twRsDestBlend, 6);

    int32_t drawn = 0;
    for (int32_t k = 0; k < n; k++) {
        const int32_t l = x + 8 * k;
        // A glyph is 8 wide and 14 high, so l = -7 or y = -13 still shows one column or row.
        // Skipping the rest also keeps the 16-bit vertex indices small: a 640-wide buffer takes at
        // most 81 characters.
        if (y < -13 || y >= H || l < -7 || l >= W) continue;
        // Codes outside the set are used as they come: their texels fall outside the grid.
        const int32_t glyph = static_cast<uint8_t>(text[k]) - 32;
        const int32_t col = glyph % g.perRow, row = glyph / g.perRow;
        // The min values hold what is cut off at the left or top, the max values the place on
        // screen. With l = -3 and col = 1 the quad runs from 0.5 to 5.5 and from texel 11 to 16,
        // five pixels for five texels.
        const int32_t minL = l < 0 ? l : 0, maxL = l > 0 ? l : 0;
        const int32_t minY = y < 0 ? y : 0, maxY = y > 0 ? y : 0;
        const float   left   = static_cast<float>(maxL) + 0.5f;
        const float   top    = static_cast<float>(maxY) + 0.5f;
        const float   right  = static_cast<float>(l + 8 < W - 1 ? l + 8 : W - 1) + 0.5f;
        const float   bottom = static_cast<float>(y + 14 < H - 1 ? y + 14 : H - 1) + 0.5f;
        const float   u0     = static_cast<float>(col * 8 - minL) * su;
        const float   v0     = static_cast<float>(row * 14 - minY) * sv;
        // The right edge cuts the texture to match: with W = 640 and l = 636 the quad runs from
        // 636.5 to 639.5 and u1 stands at texel col * 8 + 3, so the glyph is not squeezed.
        const float   u1 = static_cast<float>(l + 8 < W ? col * 8 + 8 : col * 8 + (W - 1) - maxL - minL) * su;
        const float   v1 = static_cast<float>(y + 14 < H ? row * 14 + 14 : row * 14 + (H - 1) - maxY - minY) * sv;
        TwIm2DVertex* v  = vertices + drawn * 4;
        const float   xs[4] = {left, left, right, right}, ys[4] = {top, bottom, bottom, top};
        const float   us[4] = {u0, u0, u1, u1}, vs[4] = {v0, v1, v1, v0};
        for (int i = 0; i < 4; i++) v[i] = {xs[i], ys[i], 1.0f, 1.0f, 0xFFFFFFFFu, 0xFF000000u, us[i], vs[i]};  // no fog on text
        // The corners run top left, bottom left, bottom right, top right, so the two triangles
        // share the diagonal from the first to the third.
        const uint16_t base = static_cast<uint16_t>(drawn * 4);
        const uint16_t quad[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                                  static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
        memcpy(indices + drawn * 6, quad, sizeof quad);
        drawn++;
    }
    if (drawn) TwIm2DRenderIndexedPrimitive(twPrimTypeTriList, vertices, drawn * 4, indices, drawn * 6);
    setState(twRsZTestEnable, zTest);
    setState(twRsZWriteEnable, zWrite);
    twFree(vertices);
    twFree(indices);
    return nullptr;
}
