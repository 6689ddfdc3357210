#pragma once
// The HUD's retained items: double-buffered pools of display packets with
// their bookkeeping. The driver's widescreen walker reads the layer-0 pools, so
// the item format and the pool layout are fixed.
#include <cstddef>
#include <cstdint>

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
