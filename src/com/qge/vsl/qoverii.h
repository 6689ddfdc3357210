#pragma once
// The HUD's retained items: double-buffered pools of display packets with
// their bookkeeping. The driver's widescreen walker reads the layer-0 pools, so
// the item format and the pool layout are fixed.
#include <cstddef>
#include <cstdint>

#include "com/qge/LmIF/lmifpacket.h"

// One pool slot: the item's display packet (a flat quad for rectangles, a
// gouraud quad for gradients, a textured quad for sprites and glyphs; only its
// 2-D fields are used), then the bookkeeping.
struct alignas(4) QoverItem {
    uint8_t  packet[156];
    uint8_t  type;       // kQoverFree, kQoverSprite, kQoverRect, kQoverGradient, kQoverGlyph
    uint8_t  flags;      // bits 0-2 the caller's blend mode, bit 7 on the dirty list
    uint16_t nextGlyph;  // handle of the text's next glyph, kQoverNone at its end
};
static_assert(sizeof(QoverItem) == 160);
static_assert(offsetof(QoverItem, type) == 156);
static_assert(offsetof(QoverItem, flags) == 157);
static_assert(offsetof(QoverItem, nextGlyph) == 158);

enum : uint8_t { kQoverFree = 0, kQoverSprite = 2, kQoverRect = 3, kQoverGradient = 4, kQoverGlyph = 5 };
enum : uint8_t { kQoverFlagBlend = 0x07, kQoverFlagDirty = 0x80 };

// A handle: bits 0-11 the item index, 12-13 the pool class (0 small, 1 large),
// bit 14 the layer; kQoverNone is no item.
using QoverHandle = uint16_t;
constexpr QoverHandle kQoverNone        = 0xFFFF;
constexpr uint16_t    kQoverHandleIndex = 0x0FFF;

// Items per frame buffer; each pool is buffer 0 then buffer 1.
constexpr int32_t kQoverPool0Items = 16;   // layer 0, small: rectangles, gradients, sprites
constexpr int32_t kQoverPool1Items = 128;  // layer 0, large: text glyphs
extern QoverItem  gQoverPool0[2 * kQoverPool0Items];
extern QoverItem  gQoverPool1[2 * kQoverPool1Items];
static_assert(sizeof gQoverPool0 == 2 * 16 * 160);
static_assert(sizeof gQoverPool1 == 2 * 128 * 160);

// The layer switch: 0 links layer 0 at the flush, 1 layer 1, any other value no pool.
struct QoverLayerGroup {
    uint8_t state[13];
    uint8_t layer;
    uint8_t pad[2];
};
static_assert(offsetof(QoverLayerGroup, layer) == 13);
extern QoverLayerGroup gQoverLayerGroup;

// Layer 1: the in-run screens' own items.
constexpr int32_t kQoverPool2Items = 28;   // layer 1, small
constexpr int32_t kQoverPool3Items = 400;  // layer 1, large
extern QoverItem  gQoverPool2[2 * kQoverPool2Items];
extern QoverItem  gQoverPool3[2 * kQoverPool3Items];

// One list slot per item of all four pools.
constexpr int32_t kQoverListSlots = kQoverPool0Items + kQoverPool1Items + kQoverPool2Items + kQoverPool3Items;
static_assert(kQoverListSlots == 572);

extern uint8_t     gQoverFrame;  // the buffer edits go to
extern uint32_t    gQoverBusy;   // item operations running
extern QoverHandle gQoverDirtyList[kQoverListSlots];
extern int32_t     gQoverDirtyCount;
extern QoverHandle gQoverFreeList[kQoverListSlots];
extern int32_t     gQoverFreeCount;

struct QoverGlyph {
    uint16_t u, v, width, zero;
};
static_assert(sizeof(QoverGlyph) == 8);

struct QoverFont {
    const uint16_t*   material;  // overlay-material index of the font page
    uint8_t           zero;
    uint8_t           height;
    uint8_t           firstCode;
    uint8_t           glyphCount;
    const QoverGlyph* glyphs;  // indexed by code - firstCode
};

constexpr int32_t kQoverMaxFonts = 8;
extern QoverFont* gQoverFonts[kQoverMaxFonts];
extern int32_t    gQoverFontCount;

// Colour words: 0xRRGGBB, the blend mode in bits 24-26, for rectangles bit 28 depth-tested.
constexpr uint32_t kQoverColourDepth = 1u << 28;

int32_t     qoverInit();
int32_t     qoverSetLayerFlag(uint8_t layer);
int32_t     qoverGetPool(int32_t layer, int32_t cls, int32_t buffer, QoverItem** items, int32_t* count, int32_t* pool);
QoverHandle qoverAllocItem(int32_t layer, int32_t cls);
QoverHandle qoverAddRect(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
QoverHandle qoverAddGradient(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t top,
                             uint32_t bottom);
QoverHandle qoverAddSprite(int32_t layer, uint16_t overlay, int32_t x, int32_t y, uint32_t colour);
QoverHandle qoverAddText(int32_t layer, const QoverFont* font, const char* text, int32_t x, int32_t y,
                         uint32_t colour, uint16_t paletteAdd);
void        qoverRemove(QoverHandle handle);
int32_t     qoverShow(QoverHandle handle, int32_t show);
int32_t     qoverSetRect(QoverHandle handle, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t     qoverSetRectColor(QoverHandle handle, uint32_t colour);
int32_t     qoverSetColor(QoverHandle handle, const QoverFont* font, uint32_t colour, uint16_t paletteAdd);
int32_t     qoverMoveText(QoverHandle handle, int32_t x, int32_t y);
int32_t     qoverFlush();

// Drawn this frame only, through the world packet writers.
void    qoverDrawRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
void    qoverDrawText(const QoverFont* font, const char* text, int32_t x, int32_t y, uint32_t colour, uint16_t palette);
int32_t qoverTextWidth(const char* text, const QoverFont* font);

// Fills a font's metrics and glyph table from a font blob of `size` bytes and
// registers it; 1 when the blob is short or its codes do not fit a font.
int32_t qoverParseFont(const uint8_t* blob, uint32_t size, QoverFont* font);

// The item behind a handle in a buffer; null for a bad handle.
QoverItem* qoverItemAt(QoverHandle handle, int32_t buffer);

// The draw-mode packet each buffer's flush puts in front of its items.
extern LmifPacketDrawMode gQoverTerminators[2];
