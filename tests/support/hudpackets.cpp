/*
 * Fills display packets and HUD items by hand, links them into lists, and supplies two ways to see
 * them drawn. hudDrawFlat stands in for a packet drawer and paints each packet's box, noting the
 * anchor in force; HudGpuSlots instead swaps the engine's primitive slots, so the real packet
 * drawer's triangles, quads and lines reach the GPU. The packets live in the caller's memory, and
 * links refer to them there.
 */
#include "support/hudpackets.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/vsl/qoverii.h"
#include "driver/drvwide2d.h"
#include "driver/drvwidehud.h"
#include "platform/vslslot32.h"
#include "tessel/im/twim2d.h"

// Holds the anchors of the first 64 packets drawn; the count runs on past that, so it can exceed
// the entries stored.
uint8_t gHudDrawnAnchors[64];
int32_t gHudDrawnCount;

namespace {
// The length goes in the tag's upper bits and the link bits are all set, which marks the end of a
// list. A colour of 0xFF8000 gives r 255, g 128, b 0.
void head(LmifPacket* p, uint32_t length, uint32_t rgb, uint8_t code)
{
    p->tag  = (length << kLmifLengthShift) | kLmifLinkMask;
    p->r    = uint8_t(rgb >> 16);
    p->g    = uint8_t(rgb >> 8);
    p->b    = uint8_t(rgb);
    p->code = code;
}
}  // namespace

void hudFt4(void* at, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t rgb, uint32_t ext)
{
    LmifPacketFT4* p = static_cast<LmifPacketFT4*>(at);
    // Clearing comes first, as it would wipe the head; it also leaves the fields not set below at
    // zero.
    std::memset(p, 0, sizeof *p);
    head(&p->head, kLmifLenFT4, rgb, kLmifCodeFT4);
    // Packet corners run in rows: top left, top right, bottom left, bottom right.
    const LmifXY corners[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 4; i++)
        p->vertex[i].xy = corners[i];
    p->ext = ext;
}

void hudF4(void* at, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t rgb, uint32_t ext)
{
    LmifPacketF4* p = static_cast<LmifPacketF4*>(at);
    std::memset(p, 0, sizeof *p);
    head(&p->head, kLmifLenF4, rgb, kLmifCodeF4);
    const LmifXY corners[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 4; i++)
        p->xy[i] = corners[i];
    p->ext = ext;
}

void hudItem(QoverItem* item, uint8_t type, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t rgb,
             uint16_t next)
{
    std::memset(item, 0, sizeof *item);
    if (type == kQoverRect)
        hudF4(item->packet, x0, y0, x1, y1, rgb);
    else
        hudFt4(item->packet, x0, y0, x1, y1, rgb);
    item->type      = type;
    item->nextGlyph = next;
}

void hudLink(void* packet, const void* next)
{
    LmifPacket* p = static_cast<LmifPacket*>(packet);
    // Only the link bits are replaced, so a packet can be linked again at any time without losing
    // its length.
    p->tag        = (p->tag & kLmifLengthMask) | (next ? vslPacketLink(next) : kLmifLinkMask);
}

uint32_t hudHead(const void* first) { return vslPacketLink(first); }

void hudRecordAnchor(LmifPacket*)
{
    if (gHudDrawnCount < 64)
        gHudDrawnAnchors[gHudDrawnCount] = gHudAnchor;
    gHudDrawnCount++;
}

void hudDrawFlat(LmifPacket* packet)
{
    hudRecordAnchor(packet);
    DrvWideBox box;
    // A packet without a box draws nothing, yet its anchor has already been recorded.
    if (!drvWidePacketBox(packet, &box))
        return;
    // Scales the 640 x 480 layout to the screen: at 1280 x 960 a left edge of 100 lands on 200.
    const float    sx = float(gQtwScreenW) / 640.0f, sy = float(gQtwScreenH) / 480.0f;
    const float    x0 = box.left * sx, x1 = box.right * sx, y0 = box.top * sy, y1 = box.bottom * sy;
    const uint32_t c  = 0xFF000000u | uint32_t(packet->r) << 16 | uint32_t(packet->g) << 8 | packet->b;
    // A fan needs its corners in order around the edge, so the bottom right comes before the
    // bottom left, unlike in the packets.
    TwIm2DVertex   v[4] = {{x0, y0, 0, 1, c, 0xFF000000u, 0, 0},
                           {x1, y0, 0, 1, c, 0xFF000000u, 0, 0},
                           {x1, y1, 0, 1, c, 0xFF000000u, 0, 0},
                           {x0, y1, 0, 1, c, 0xFF000000u, 0, 0}};
    TwIm2DRenderPrimitive(twPrimTypeTriFan, v, 4);
}

namespace {
// There is room for one saved set, so only one HudGpuSlots may be alive at a time.
LmifEngineSlots gHudSavedSlots;

TwIm2DVertex im2D(const QtwPrimVertex& v)
{
    const uint32_t c = uint32_t(v.a) << 24 | uint32_t(v.r) << 16 | uint32_t(v.g) << 8 | v.b;
    return {v.x, v.y, 0, 1, c, 0xFF000000u, v.u, v.v};
}

// The material and matrix are ignored: vertices are taken as screen positions and drawn in their
// own colours.
int gpuTriangles(uint32_t, const QtwPrimTriangle* t, int32_t count, const QMatrix*)
{
    for (int32_t i = 0; i < count; i++) {
        TwIm2DVertex v[3] = {im2D(*t[i].v[0]), im2D(*t[i].v[1]), im2D(*t[i].v[2])};
        TwIm2DRenderPrimitive(twPrimTypeTriList, v, 3);
    }
    return 1;
}

int gpuQuads(uint32_t, const QtwPrimQuad* q, int32_t count, const QMatrix*)
{
    for (int32_t i = 0; i < count; i++) {
        // The fan makes triangles 0-1-2 and 0-2-3, so the quad's vertices must run around its
        // edge.
        TwIm2DVertex v[4] = {im2D(*q[i].v[0]), im2D(*q[i].v[1]), im2D(*q[i].v[2]), im2D(*q[i].v[3])};
        TwIm2DRenderPrimitive(twPrimTypeTriFan, v, 4);
    }
    return 1;
}

int gpuLines(uint32_t, const QtwPrimLine* l, int32_t count, const QMatrix*)
{
    for (int32_t i = 0; i < count; i++) {
        TwIm2DVertex v[2] = {im2D(*l[i].v[0]), im2D(*l[i].v[1])};
        TwIm2DRenderPrimitive(twPrimTypeLineList, v, 2);
    }
    return 1;
}

void gpuViewport(const float*) {}
int  gpuTextureSize(uint32_t, int32_t*, int32_t*) { return 0; }
}  // namespace

HudGpuSlots::HudGpuSlots()
{
    gHudSavedSlots = gLmifEngine;
    // The slots are filled by position, so this order must match the members of LmifEngineSlots.
    gLmifEngine    = {gpuTriangles, gpuQuads, gpuLines, gpuViewport, gpuTextureSize};
}

HudGpuSlots::~HudGpuSlots() { gLmifEngine = gHudSavedSlots; }
