// Bitmap fonts of the 2-D layer: proportional and fixed-pitch text, widths,
// and text written into a run-time sprite's pixels.
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qprimint.h"
#include "platform/vslslot32.h"

namespace {
// Sizes the palette copy in qprimFontTexture: 4 header bytes and 2046 two-byte entries, 4096 bytes
// in all, one entry more than the limit.
constexpr uint32_t kMaxFontColours = 2045;

// Accepts a font only when its glyph table, bitmap and palette all lie inside the block, since the
// drawing code follows these offsets without checking them again. The tests divide the bytes left
// instead of multiplying counts, so a huge count cannot overflow and pass.
bool fontReady(QPrimAsset*, uint8_t* data, uint32_t bytes)
{
    if (bytes < kQprimFontGlyphs)
        return false;
    const uint32_t n = qprimU16(data), bits = qprimU16(data + 20);
    const uint32_t bitmap = qprimU32(data + 4), w = qprimU16(data + 8), h = qprimU16(data + 10);
    const uint32_t palette = qprimU32(data + 16);
    // With 124 bytes there is room for (124 - 24) / 10 = 10 glyphs. Refusing a zero height here
    // also keeps the next test from dividing by zero.
    if ((bytes - kQprimFontGlyphs) / kQprimGlyphBytes < n || (bits != 4 && bits != 8) || !w || !h)
        return false;
    if (bitmap > bytes || (bytes - bitmap) / h < qprimRowBytes(w, bits))
        return false;
    // A palette offset of 0 means the font has none; otherwise a 4-byte header holds the entry
    // count at +2, followed by two-byte entries.
    if (palette && (palette > bytes || bytes - palette < 4 || (bytes - palette - 4) / 2 < qprimU16(data + palette + 2)))
        return false;
    // The loaded value is no live handle; zero makes qprimFontTexture build a table on first use.
    qprimPut32(data + kQprimFontTable, 0);
    return true;
}

const QprimLoadKind kFontKind = {0x9FFF, "QPRIM: Failed to find font %x\n", "QPRIM: Failed to allocate font\n", nullptr,
                                 fontReady};

// A glyph: u, v, width, height, x offset, y offset, advance extra, box extra, code.
struct Glyph {
    // Points into the font's data, so it holds only while that data stays locked.
    const uint8_t* at;
    uint8_t        u, v, w, h;
    int8_t         dx, dy, advance;
    uint8_t        box;
};

bool findGlyph(const uint8_t* font, uint32_t c, Glyph* g)
{
    const uint32_t n      = qprimU16(font);
    const uint8_t* glyphs = font + kQprimFontGlyphs;
    const uint8_t* at     = nullptr;
    if (!n)
        return false;
    // Up to 255 glyphs, the codes are taken as consecutive from the first glyph's: with first 32
    // and 96 glyphs, code 65 is entry 33, 330 bytes into the table. Larger fonts are searched
    // entry by entry, and the first match wins.
    if (n <= 255) {
        const uint32_t first = qprimU16(glyphs + 8);
        if (c >= first && c < first + n)
            at = glyphs + kQprimGlyphBytes * (c - first);
    } else {
        for (uint32_t i = 0; i < n && !at; ++i)
            if (qprimU16(glyphs + kQprimGlyphBytes * i + 8) == c)
                at = glyphs + kQprimGlyphBytes * i;
    }
    if (!at)
        return false;
    *g = {at, at[0], at[1], at[2], at[3], int8_t(at[4]), int8_t(at[5]), int8_t(at[6]), at[7]};
    return true;
}

// With the lower-case letters falling back on their capitals.
bool findTextGlyph(const uint8_t* font, uint8_t c, Glyph* g)
{
    return findGlyph(font, c, g) || (c >= 'a' && c <= 'z' && findGlyph(font, c - 32u, g));
}

// Bytes 1 and 2 end a string just as the terminating zero does, for both drawing and measuring.
bool textEnd(uint8_t c) { return c <= 2; }

// A null font stands for the current state's font; the result is still null when there is no state
// or it has no font set.
QPrimAsset* fontOf(QPrimAsset* font)
{
    if (font)
        return font;
    QPrimState* s = qprimStateBegin();
    font          = s ? s->font : nullptr;
    qprimStateEnd();
    return font;
}
}  // namespace

QPrimAsset* qprimLoadFont(uint16_t id, int32_t permanent)
{
    if (qprimKindOf(id) != kQprimKindFont)
        return nullptr;
    return qprimLoadKind(id, permanent, kFontKind);
}

void qprimFreeFont(QPrimAsset* record) { qprimAssetFree(record); }

// Keeps one material per palette row in a page of slots, whose handle is written into the font's
// own data, so the caller must hold that data locked. A slot of 0 means not made yet, so a
// creation that returned 0 is tried again on the next call.
uint32_t qprimFontTexture(uint8_t* font, uint32_t palette)
{
    if (palette >= 16)
        QGE_FAIL("Invalid palette index.");
    uint32_t table = qprimU32(font + kQprimFontTable);
    uint8_t* slots = table ? static_cast<uint8_t*>(vslSlot32Get(table)) : nullptr;
    if (!slots) {
        if (!gQprimFontPageList)
            return 0;
        slots = static_cast<uint8_t*>(qmemFreeListAlloc(gQprimFontPageList));
        std::memset(slots, 0, kQprimFontPageBytes);
        table = vslSlot32Put(slots);
        qprimPut32(font + kQprimFontTable, table);
    }
    if (uint32_t made = qprimU32(slots + 4 * palette))
        return made;
    // The row is moved in a copy so the font's palette stays intact for other rows. Zero filling
    // gives entries past the font's count a defined value.
    uint8_t        copy[4 + 2 * (kMaxFontColours + 1)] = {};
    const uint32_t at = qprimU32(font + 16);
    if (at) {
        const uint32_t count = qprimU16(font + at + 2);
        if (count > kMaxFontColours)
            QGE_FAIL("Buffer overflow in psxprimDrawFontChar()");
        std::memcpy(copy, font + at, 4 + 2 * count);
        // Brings the chosen row to the front: palette 2 copies entries 32 to 47 over entries 0 to
        // 15.
        for (uint32_t i = 0; i < 16; ++i)
            std::memcpy(copy + 4 + 2 * i, copy + 4 + 2 * (16 * palette + i), 2);
    }
    const uint32_t made = qprimCreateTexture(qprimU16(font + 8), qprimU16(font + 10), qprimU16(font + 20),
                                             font + qprimU32(font + 4), at ? copy : nullptr);
    qprimPut32(slots + 4 * palette, made);
    return made;
}

void qprimDrawText(const char* text, int32_t x, int32_t y) { qprimDrawTextImpl(text, x, y, 1); }
void qprimDrawTextMono(const char* text, int32_t x, int32_t y) { qprimDrawTextImpl(text, x, y, 0); }

// Uses the state until the end, so every path out must call qprimStateEnd, and the font is
// released before that because its pointer is read from the state.
void qprimDrawTextImpl(const char* text, int32_t x, int32_t y, int32_t proportional)
{
    QPrimState* s = qprimStateBegin();
    uint8_t*    font = s && text ? qprimAssetData(s->font) : nullptr;
    if (!font) {
        qprimStateEnd();
        return;
    }
    const uint16_t flags = s->textFlags;
    const bool     tint  = proportional && (flags & 2) && s->tintBrightness;
    if (tint)
        lmifSetBlend(s->tintColour, s->tintBrightness);
    const int32_t clipL = gQprimClip[0], clipT = gQprimClip[1], clipR = gQprimClip[2], clipB = gQprimClip[3];
    // Bit 1 wins over bit 2, and bit 2 over bit 0: flags 6 give 1, flags 5 give 2.
    const int32_t blend = (flags & 2) ? 1 : (flags & 4) ? 2 : (flags & 1) ? 3 : 0;
    const int32_t spacing = int32_t(s->textSpacing);
    int32_t       pen     = x;
    // Characters without a glyph are skipped and do not move the pen.
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); !textEnd(*c) && pen < clipR; ++c) {
        Glyph g;
        if (!findTextGlyph(font, *c, &g))
            continue;
        if (!(flags & 1)) {
            // The box is drawn only when it exceeds the glyph in both directions.
            const int32_t bw = g.advance + g.w + g.dx, bh = g.box + g.h + g.dy;
            if (bw > g.w && bh > g.h) {
                int32_t left = pen, width = bw, top = y, height = bh;
                // Width is cut before left moves: pen -3, width 10 and clip edge 0 give left 0,
                // width 7. The right edge is then tested from the new left.
                if (left < clipL)
                    width -= clipL - left, left = clipL;
                if (width > clipR - left)
                    width = clipR - left;
                if (top < clipT)
                    height -= clipT - top, top = clipT;
                if (height > clipB - top)
                    height = clipB - top;
                if (width > 0 && height > 0)
                    lmifFillRect(s->textBackground, 0, left, top, left + width, top + height);
            }
        }
        lmifDrawGlyph(font, g.at, blend, 0, 0, pen + g.dx, y + g.dy, 0, s->textPalette);
        // Fixed pitch steps by the spacing alone; proportional text adds it to the glyph's own
        // extent, the same sum qprimTextWidth uses.
        pen += proportional ? g.advance + g.w + spacing + g.dx : spacing;
    }
    if (tint)
        lmifSetBlend(0, 0);
    qprimAssetRelease(s->font);
    qprimStateEnd();
}

// Measures proportional text only, and counts the spacing after the last glyph too: two glyphs of
// 10 with spacing 2 give 24. Null text gives 0.
int32_t qprimTextWidth(QPrimAsset* font, const char* text)
{
    font          = fontOf(font);
    uint8_t* data = qprimAssetData(font);
    if (!data)
        return 0;
    QPrimState*   s       = qprimStateBegin();
    const int32_t spacing = s ? int32_t(s->textSpacing) : 0;
    qprimStateEnd();
    int32_t width = 0;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); c && !textEnd(*c); ++c) {
        Glyph g;
        if (findTextGlyph(data, *c, &g))
            width += g.dx + g.w + g.advance + spacing;
    }
    qprimAssetRelease(font);
    return width;
}

uint16_t qprimFontFlags(QPrimAsset* font)
{
    font          = fontOf(font);
    uint8_t* data = qprimAssetData(font);
    if (!data)
        return 0;
    const uint16_t flags = qprimU16(data + 2);
    qprimAssetRelease(font);
    return flags;
}

void qprimDrawTextToSprite(QPrimAsset* font, const char* text, int32_t x, int32_t y, QPrimAsset* sprite,
                           uint32_t frame, uint8_t colour)
{
    if (!font || !sprite || qprimKindOf(font->id) != kQprimKindFont || sprite->id < 0xC000 || sprite->id > 0xDFFF) {
        gQdebugPrint("QPRIM: Error - can only drawtexttosprite from font to virtual sprite (%d->%d)\n",
                     font ? int(font->id) : 0, sprite ? int(sprite->id) : 0);
        return;
    }
    uint8_t* f = qprimAssetData(font);
    uint8_t* d = qprimAssetData(sprite);
    const uint32_t dBytes = qprimAssetBytes(sprite);
    // A missing or too short sprite counts as 0 frames, so the next test refuses every frame
    // before its subtraction could wrap.
    const uint32_t frames = d && dBytes >= kQprimImageFrames ? qprimU16(d) : 0;
    if (!f || !d || frame >= frames || (dBytes - kQprimImageFrames) / kQprimFrameBytes <= frame) {
        gQdebugPrint("QPRIM: Error - frame out of bounds during drawtexttosprite\n");
    } else {
        const uint8_t* e    = qprimFrame(d, frame);
        const int64_t  fw   = qprimU16(e), fh = qprimU16(e + 2), base = qprimU32(e + 4);
        // Writable bytes are the smaller of the frame's area and what the block holds past its
        // start: a 16 by 16 frame at 100 in 300 bytes gets 200.
        const int64_t  room = base < dBytes ? (fw * fh < dBytes - base ? fw * fh : dBytes - base) : 0;
        const uint32_t bw = qprimU16(f + 8), bh = qprimU16(f + 10), bitmap = qprimU32(f + 4);
        const uint64_t fBytes = qprimAssetBytes(font);
        QPrimState*    s       = qprimStateBegin();
        const int32_t  spacing = s ? int32_t(s->textSpacing) : 0;
        qprimStateEnd();
        // the pen runs along the text's row; what falls outside the frame is
        // clipped, rather than wrapping onto a neighbouring row
        int64_t pen = x;
        for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); c && *c; ++c) {
            Glyph g;
            if (!findGlyph(f, *c, &g))
                continue;
            for (uint32_t row = 0; row < g.h; ++row)
                for (uint32_t col = 0; col < g.w; ++col) {
                    const uint32_t sx = uint32_t(g.u) + col, sy = uint32_t(g.v) + row;
                    const uint64_t from = uint64_t(bitmap) + uint64_t(sy) * bw + sx;
                    if (sx >= bw || sy >= bh || from >= fBytes)
                        continue;  // outside the font's bitmap
                    const uint8_t value = f[from];
                    // Value 0 is transparent and leaves the sprite's pixel alone; value 1 takes
                    // the caller's colour, and others are copied unchanged.
                    if (!value)
                        continue;
                    const int64_t px = pen + g.dx + col, py = int64_t(y) + row + g.dy;
                    const int64_t at = py * fw + px;
                    if (px >= 0 && px < fw && py >= 0 && py < fh && at < room)
                        d[base + at] = value == 1 ? colour : value;
                }
            pen += spacing + g.w + g.advance + g.dx;
        }
    }
    // Refused frames also arrive here, perhaps with only one block locked, so each is released
    // only if it was obtained.
    if (d)
        qprimAssetRelease(sprite);
    if (f)
        qprimAssetRelease(font);
}
