#pragma once
// HUD anchors for the widescreen walker: which side of a wide HUD area each
// HUD item, each text and each run of immediate glyphs belongs to.
#include <cstdint>

struct LmifPacket;
struct QoverItem;

// Horizontal extent [left, right] in the 640-wide layout to 1 left, 2 centre, 3 right.
uint8_t drvWideHudAnchorOf(int32_t left, int32_t right);

struct DrvWideBox {
    int32_t left, top, right, bottom;
};
// The box around a packet's vertices; 0 for codes without one and for
// packets left out of the box computations.
int32_t drvWidePacketBox(const void* packet, DrvWideBox* box);

// Anchors of one frame buffer of the large (glyph) and the small (shape) pool.
void drvWideHudPools(const QoverItem* large, int32_t largeCount, const QoverItem* small, int32_t smallCount,
                     uint8_t* largeAnchors, uint8_t* smallAnchors);

// How many of the gathered packets form one line of text, at least 1.
int32_t drvWideGlyphRun(const uint8_t* const* packets, int32_t count);

// Test seam: what the walker draws each packet with (null: lmifDrawPrimitive).
void drvWideSetPacketDrawer(void (*draw)(LmifPacket* packet));
