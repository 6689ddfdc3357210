#pragma once
// Synthetic HUD items and display packets for the widescreen walker, linked
// into lists the way the interface layer links them; and a stand-in drawer
// that shows each packet's box as a flat quad.
#include <cstdint>

#include "com/qge/LmIF/lmifpacket.h"

struct QoverItem;

// Packets at the given place, corners (x0, y0) and (x1, y1) in the 640 x 480
// layout, length bits set, link at the end of a list; `ext` is the extension word.
void hudFt4(void* at, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t rgb = 0xFFFFFF, uint32_t ext = 0x7F80);
void hudF4(void* at, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t rgb = 0xFFFFFF, uint32_t ext = 0x7F80);
// A HUD item: its packet as hudFt4 (glyphs, sprites) or hudF4 (rectangles), type and next glyph handle.
void hudItem(QoverItem* item, uint8_t type, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t rgb = 0xFFFFFF,
             uint16_t next = 0xFFFF);

// Points a packet's link at the next one (null: the list ends there); its length stays.
void hudLink(void* packet, const void* next);
// An order-table word heading a list that starts at the packet.
uint32_t hudHead(const void* first);

// Remembers the HUD anchor a packet is drawn under.
void    hudRecordAnchor(LmifPacket* packet);
// That, and draws the packet's box as an untextured flat fan at x * W / 640,
// y * H / 480 of the engine's screen.
void    hudDrawFlat(LmifPacket* packet);
extern uint8_t  gHudDrawnAnchors[64];
extern int32_t  gHudDrawnCount;

// While alive, the packet drawer's engine primitives draw on the GPU through
// Tessel's 2-D immediate mode (vertex colours, no texture), as a window shows them.
struct HudGpuSlots {
    HudGpuSlots();
    ~HudGpuSlots();
};
