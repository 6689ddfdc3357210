/*
 * Keeps two copies of a set of drawing packets for overlay rectangles, gradients, sprites and
 * text. Edits go to the copy chosen by gQoverFrame and record the handle in a dirty or free list.
 * qoverFlush links that copy into gQoverOt[0], switches to the other one and replays the lists
 * there, so both copies agree again. A text is a chain of glyph items held by its first handle.
 * qoverInit must run before items are added; qoverDrawRect and qoverDrawText bypass the pools and
 * hand their work straight to the drawing calls.
 */
#include "com/qge/vsl/qoverii.h"

#include <algorithm>
#include <cstring>

#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "platform/vslslot32.h"

// Static storage, within reach of the packet link anchor.
QoverItem       gQoverPool0[2 * kQoverPool0Items];
// Both copies lie one after the other in an array: copy b of item i is at b * count + i.
QoverItem       gQoverPool1[2 * kQoverPool1Items];
QoverItem       gQoverPool2[2 * kQoverPool2Items];
QoverItem       gQoverPool3[2 * kQoverPool3Items];
QoverLayerGroup gQoverLayerGroup;

// The copy being edited, 0 or 1. The other one was linked for drawing by the last flush.
uint8_t     gQoverFrame;
// Above zero while a call is editing items; qoverFlush then does nothing. It is a count because
// calls nest, as when qoverAddText removes a text it could not finish.
uint32_t    gQoverBusy;
// Handles whose item changed since the last flush and must be copied to the other side.
QoverHandle gQoverDirtyList[kQoverListSlots];
int32_t     gQoverDirtyCount;
// Handles removed since the last flush, still to be freed in the other copy.
QoverHandle gQoverFreeList[kQoverListSlots];
int32_t     gQoverFreeCount;
QoverFont*  gQoverFonts[kQoverMaxFonts];
int32_t     gQoverFontCount;

// One per copy, so that a flush does not relink the packet used by the flush before it.
LmifPacketDrawMode gQoverTerminators[2] = {{kLmifLenDrawMode << kLmifLengthShift | kVslPacketEnd, kLmifDrawModeWordPlain},
                                           {kLmifLenDrawMode << kLmifLengthShift | kVslPacketEnd, kLmifDrawModeWordPlain}};

LmifBarParams gQoverRectSizeGroup;
uint8_t       gQoverGlyphGroup[24] = {49, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};

namespace {

constexpr uint32_t kAlpha255 = 0xFFu << kLmifExtAlphaShift;

struct Pool {
    QoverItem* items;
    int32_t    count;
};
// By pool number: layer * 2 + class.
const Pool kPools[4] = {{gQoverPool0, kQoverPool0Items},
                        {gQoverPool1, kQoverPool1Items},
                        {gQoverPool2, kQoverPool2Items},
                        {gQoverPool3, kQoverPool3Items}};

struct Busy {
    Busy() { ++gQoverBusy; }
    ~Busy() { --gQoverBusy; }
};

// A handle holds the index in its low bits, the class from bit 12 and the layer in bit 14. Index 5
// of class 1 on layer 1 is 0x5005, which gives pool 1 * 2 + 1 = 3.
int32_t poolOf(QoverHandle h) { return (h >> 14 & 1) * 2 + (h >> 12 & 3); }

// Length and link share the first word of a packet, so each setter keeps the other's bits. A
// length of 0 hides an item while leaving it in the chain.
void setLength(QoverItem* it, uint32_t len)
{
    uint32_t tag;
    std::memcpy(&tag, it->packet, 4);
    tag = (tag & kLmifLinkMask) | len << kLmifLengthShift;
    std::memcpy(it->packet, &tag, 4);
}

// A null target writes the end mark instead of a link.
void setLink(QoverItem* it, const void* to)
{
    uint32_t tag;
    std::memcpy(&tag, it->packet, 4);
    tag = (tag & kLmifLengthMask) | (to ? vslPacketLink(to) : kVslPacketEnd);
    std::memcpy(it->packet, &tag, 4);
}

LmifPacket* head(QoverItem* it) { return reinterpret_cast<LmifPacket*>(it->packet); }

void setRGB(QoverItem* it, uint32_t colour)
{
    head(it)->r = uint8_t(colour >> 16);
    head(it)->g = uint8_t(colour >> 8);
    head(it)->b = uint8_t(colour);
}

// Bits 24 to 26 of a colour: 0 is opaque, and 1 to 7 switch blending on with m - 1 as the blend
// byte. 0x02FF8040 is red FF, green 80, blue 40 with blend byte 1.
uint32_t modeOf(uint32_t colour) { return colour >> 24 & 7; }

// Where a packet keeps its blend byte, by its kind.
uint8_t* blendByte(QoverItem* it)
{
    switch (lmifPacketKind(head(it))) {
    case kLmifCodeF4: return it->packet + offsetof(LmifPacketF4, blend);
    case kLmifCodeG4: return it->packet + offsetof(LmifPacketG4, blend);
    case kLmifCodeFT4: return it->packet + offsetof(LmifPacketFT4, blend);
    default: return nullptr;
    }
}

void setExtAlpha(QoverItem* it)
{
    // A negative offset means that this kind of packet has no such word, so it is left as it is.
    const int32_t at = lmifPacketExtOffset(lmifPacketKind(head(it)));
    if (at < 0)
        return;
    uint32_t ext;
    std::memcpy(&ext, it->packet + at, 4);
    ext = (ext & ~kLmifExtAlphaMask) | kAlpha255;
    std::memcpy(it->packet + at, &ext, 4);
}

// A fresh packet body: the tag keeps its link, everything after it is cleared.
void freshPacket(QoverItem* it, uint32_t len)
{
    std::memset(it->packet + 4, 0, sizeof it->packet - 4);
    setLength(it, len);
}

// Takes a handle off the free list when its slot is used again before the flush. Otherwise the
// flush would free the new item in the other copy.
void unfree(QoverHandle h)
{
    int32_t n = 0;
    for (int32_t i = 0; i < gQoverFreeCount; i++)
        if (gQoverFreeList[i] != h)
            gQoverFreeList[n++] = gQoverFreeList[i];
    gQoverFreeCount = n;
}

void appendDirty(QoverHandle h)
{
    gQoverDirtyList[gQoverDirtyCount++] = h;
    // Filling the last slot already counts as overflow, which matches the limit tested in
    // qoverFlush.
    if (gQoverDirtyCount >= kQoverListSlots)
        QGE_FAIL("dirty list overflow");
}

void markDirty(QoverHandle h, QoverItem* it)
{
    // The flag keeps an item that is edited many times in a frame from filling the list with the
    // same handle.
    if (it->flags & kQoverFlagDirty)
        return;
    it->flags |= kQoverFlagDirty;
    appendDirty(h);
}

void touch(QoverHandle h, QoverItem* it)
{
    unfree(h);
    markDirty(h, it);
}

// A fresh item goes on the dirty list whatever its bit said.
void addTouch(QoverHandle h, QoverItem* it)
{
    unfree(h);
    it->flags |= kQoverFlagDirty;
    appendDirty(h);
}

// Packs the list in place and keeps the order of the rest.
void dropDirty(QoverHandle h)
{
    int32_t n = 0;
    for (int32_t i = 0; i < gQoverDirtyCount; i++)
        if (gQoverDirtyList[i] != h)
            gQoverDirtyList[n++] = gQoverDirtyList[i];
    gQoverDirtyCount = n;
}

// The corner order is top left, top right, bottom left, bottom right; setTexels and the gradient
// colours rely on the same order. Packets without four corners are left alone.
void setQuadXY(QoverItem* it, int32_t x, int32_t y, int32_t w, int32_t h)
{
    LmifXY* xy[4];
    if (lmifPacketScreenXY(head(it), xy) != 4)
        return;
    *xy[0] = {int16_t(x), int16_t(y)};
    *xy[1] = {int16_t(x + w), int16_t(y)};
    *xy[2] = {int16_t(x), int16_t(y + h)};
    *xy[3] = {int16_t(x + w), int16_t(y + h)};
}

void setTexels(LmifPacketFT4* p, int32_t l, int32_t t, int32_t r, int32_t b)
{
    const int32_t u[4] = {l, r, l, r}, v[4] = {t, t, b, b};
    for (int i = 0; i < 4; i++)
        p->vertex[i].u = int16_t(u[i]), p->vertex[i].v = int16_t(v[i]);
}

const OverlayMaterialRec kNoMaterial = {};
// An index past the table yields an all-zero record, so callers need no check of their own.
const OverlayMaterialRec& material(uint32_t index)
{
    return index < uint32_t(kQresOverlaySlots) ? gQrollerModels[index] : kNoMaterial;
}
// The low half of spare1 holds the palette and the high half the page.
uint16_t materialPalette(const OverlayMaterialRec& r) { return uint16_t(r.spare1); }
uint16_t materialPage(const OverlayMaterialRec& r) { return uint16_t(r.spare1 >> 16); }

uint16_t pageWithMode(uint16_t page, uint32_t m)
{
    if (!m)
        return page;
    // Bits 5 and 6 of the page carry the blend mode, which goes no higher than 3: m = 2 gives 1,
    // while m = 6 gives min(5, 3) = 3.
    return uint16_t((page & ~0x60u) | std::min<uint32_t>(m - 1, 3) << kLmifModeShift);
}

bool drawable(const QoverFont* f, uint8_t c) { return c >= f->firstCode && c < f->firstCode + f->glyphCount; }

void removeOne(QoverHandle h, QoverItem* it)
{
    // Type and length free the slot in the current copy at once; the free list carries this to the
    // other copy at the next flush.
    it->type = kQoverFree;
    setLength(it, 0);
    if (gQoverFreeCount >= kQoverListSlots)
        QGE_FAIL("free list overflow");
    gQoverFreeList[gQoverFreeCount++] = h;
    // The old dirty entry has to go, because addTouch appends without looking at the flag and a
    // reused slot would be listed twice.
    if (it->flags & kQoverFlagDirty) {
        dropDirty(h);
        it->flags = 0;
    }
}

void showPacket(QoverItem* it, uint8_t code, uint32_t len)
{
    // Hiding zeroes the length, so showing puts it back, writes the code afresh and restores
    // blending from the mode kept in flags.
    setLength(it, len);
    head(it)->code = code;
    setExtAlpha(it);
    const uint32_t m = it->flags & kQoverFlagBlend;
    if (m) {
        head(it)->code |= kLmifCodeSemi;
        if (uint8_t* b = blendByte(it))
            *b = uint8_t(m - 1);
    }
}

// Puts the chain in front of what gQoverOt[0] already links to: entry, small pool, large pool, old
// chain. The old link must be saved in the last large item before the entry is overwritten, or the
// rest of the chain would be lost.
void linkPools(int32_t layer, int32_t b)
{
    const Pool& small = kPools[layer * 2];
    const Pool& large = kPools[layer * 2 + 1];
    QoverItem*  s     = small.items + b * small.count;
    QoverItem*  l     = large.items + b * large.count;
    uint32_t    tag;
    std::memcpy(&tag, l[large.count - 1].packet, 4);
    tag = (tag & kLmifLengthMask) | (gQoverOt[0] & kLmifLinkMask);
    std::memcpy(l[large.count - 1].packet, &tag, 4);
    setLink(&s[small.count - 1], &l[0]);
    gQoverOt[0] = (gQoverOt[0] & kLmifLengthMask) | vslPacketLink(&s[0]);
}

}  // namespace

QoverItem* qoverItemAt(QoverHandle h, int32_t buffer)
{
    // Rejects handles with bit 15 set, a class above 1 or an index past the pool. The add calls
    // and chain walks count on kQoverNone giving null here, as that is how they notice a full pool
    // or the end of a text.
    if (h & 0x8000 || (h >> 12 & 3) > 1 || buffer < 0 || buffer > 1)
        return nullptr;
    const Pool&   p = kPools[poolOf(h)];
    const int32_t i = h & kQoverHandleIndex;
    return i < p.count ? &p.items[buffer * p.count + i] : nullptr;
}

int32_t qoverInit()
{
    for (const Pool& p : kPools)
        for (int32_t b = 0; b < 2; b++) {
            QoverItem* items = p.items + b * p.count;
            for (int32_t i = 0; i < p.count; i++) {
                QoverItem* it = &items[i];
                setLength(it, 0);
                it->type      = kQoverFree;
                it->nextGlyph = kQoverNone;
                // Links the items of one copy in index order. Free items stay linked with length
                // 0, so adding or removing does not touch the chain.
                setLink(it, i + 1 < p.count ? &items[i + 1] : nullptr);
            }
        }
    gQoverFrame     = 0;
    gQoverBusy      = 0;
    gQoverFontCount = 0;
    return 0;
}

int32_t qoverSetLayerFlag(uint8_t layer)
{
    // Read at the next flush. A value other than 0 or 1 links no pool in.
    gQoverLayerGroup.layer = layer;
    return 0;
}

int32_t qoverGetPool(int32_t layer, int32_t cls, int32_t buffer, QoverItem** items, int32_t* count, int32_t* pool)
{
    // Returns 0 here as well and leaves the outputs alone, so callers must preset items to null to
    // notice bad arguments.
    if ((layer != 0 && layer != 1) || (cls != 0 && cls != 1) || buffer < 0 || buffer > 1)
        return 0;
    const int32_t n = layer * 2 + cls;
    *items          = kPools[n].items + buffer * kPools[n].count;
    *count          = kPools[n].count;
    *pool           = n;
    return 0;
}

QoverHandle qoverAllocItem(int32_t layer, int32_t cls)
{
    QoverItem* items;
    int32_t    count, pool;
    items = nullptr;
    qoverGetPool(layer, cls, gQoverFrame, &items, &count, &pool);
    if (!items)
        return kQoverNone;
    // The slot is found but not claimed: it counts as free until the caller sets its type, and a
    // second call before that would return the same handle.
    for (int32_t i = 0; i < count; i++)
        if (items[i].type == kQoverFree)
            return QoverHandle(i | cls << 12 | layer << 14);
    return kQoverNone;
}

QoverHandle qoverAddRect(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour)
{
    Busy              busy;
    const QoverHandle h = qoverAllocItem(layer, 0);
    QoverItem*        it = qoverItemAt(h, gQoverFrame);
    if (!it)
        return kQoverNone;
    // Clears the old contents but keeps the link, which still joins this slot to the next one.
    freshPacket(it, kLmifLenF4);
    LmifPacketF4*  p = reinterpret_cast<LmifPacketF4*>(it->packet);
    const uint32_t m = modeOf(colour);
    p->ext           = 0x7F80u | ((colour & kQoverColourDepth) ? kLmifExtDepth : 0);
    setRGB(it, colour);
    p->head.code = m ? kLmifCodeF4 | kLmifCodeSemi : kLmifCodeF4;
    p->blend     = m ? uint8_t(m - 1) : 0;
    setQuadXY(it, x, y, width, height);
    it->type      = kQoverRect;
    // The mode is kept here so that qoverShow can restore the blending. This also clears an old
    // dirty bit, which addTouch then sets.
    it->flags     = uint8_t(m);
    it->nextGlyph = kQoverNone;
    addTouch(h, it);
    return h;
}

QoverHandle qoverAddGradient(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t top,
                             uint32_t bottom)
{
    Busy              busy;
    const QoverHandle h = qoverAllocItem(layer, 0);
    QoverItem*        it = qoverItemAt(h, gQoverFrame);
    if (!it)
        return kQoverNone;
    freshPacket(it, kLmifLenG4);
    LmifPacketG4*  p = reinterpret_cast<LmifPacketG4*>(it->packet);
    // Blending follows the top colour; mode bits in the bottom colour are ignored.
    const uint32_t m = modeOf(top);
    p->ext           = 0x7F80u;
    p->head.code     = m ? kLmifCodeG4 | kLmifCodeSemi : kLmifCodeG4;
    p->blend         = m ? uint8_t(m - 1) : 0;
    setRGB(it, top);
    // The head holds the top left colour, so these three are top right, bottom left and bottom
    // right.
    const uint32_t c[3] = {top, bottom, bottom};
    for (int i = 0; i < 3; i++)
        p->v[i].rgb = {uint8_t(c[i] >> 16), uint8_t(c[i] >> 8), uint8_t(c[i]), 0};
    setQuadXY(it, x, y, width, height);
    it->type      = kQoverGradient;
    it->flags     = uint8_t(m);
    it->nextGlyph = kQoverNone;
    addTouch(h, it);
    return h;
}

QoverHandle qoverAddSprite(int32_t layer, uint16_t overlay, int32_t x, int32_t y, uint32_t colour)
{
    Busy              busy;
    const QoverHandle h = qoverAllocItem(layer, 0);
    QoverItem*        it = qoverItemAt(h, gQoverFrame);
    if (!it)
        return kQoverNone;
    const OverlayMaterialRec& r = material(overlay);
    freshPacket(it, kLmifLenFT4);
    LmifPacketFT4* p = reinterpret_cast<LmifPacketFT4*>(it->packet);
    const uint32_t m = modeOf(colour);
    p->ext           = 0x7F80u;
    setRGB(it, colour);
    p->head.code       = m ? kLmifCodeFT4 | kLmifCodeSemi : kLmifCodeFT4;
    p->blend           = m ? uint8_t(m - 1) : 0;
    p->vertex[0].extra = materialPalette(r);
    p->vertex[1].extra = pageWithMode(materialPage(r), m);
    p->material        = r.texture;
    setQuadXY(it, x, y, r.width2, r.height2);
    // The low byte of origin is the left texel and the next byte the top one.
    const int32_t left = uint8_t(r.origin), top = uint8_t(r.origin >> 8);
    // width and height act as the last texel column and row, so the edge is one further: 31 gives
    // 32. 255 stays, which keeps the edge within a byte. The size on screen comes from width2 and
    // height2 instead.
    const int32_t right = r.width == 255 ? 255 : r.width + 1, bottom = r.height == 255 ? 255 : r.height + 1;
    setTexels(p, left, top, right, bottom);
    it->type      = kQoverSprite;
    it->flags     = uint8_t(m);
    it->nextGlyph = kQoverNone;
    addTouch(h, it);
    return h;
}

QoverHandle qoverAddText(int32_t layer, const QoverFont* font, const char* text, int32_t x, int32_t y,
                         uint32_t colour, uint16_t paletteAdd)
{
    Busy busy;
    if (!font)
        QGE_FAIL("Null font in overlay");
    const OverlayMaterialRec& r     = material(*font->material);
    const uint32_t            m     = modeOf(colour);
    QoverHandle               first = kQoverNone;
    QoverItem*                prev  = nullptr;
    int32_t                   pen   = x;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); text && *c; c++) {
        // Characters outside the font's range are skipped and take no room.
        if (!drawable(font, *c))
            continue;
        const QoverGlyph& g  = font->glyphs[*c - font->firstCode];
        const QoverHandle h  = qoverAllocItem(layer, 1);
        QoverItem*        it = qoverItemAt(h, gQoverFrame);
        if (!it) {
            // When the pool runs out halfway, the glyphs placed so far are removed, so the caller
            // gets the whole text or none of it.
            qoverRemove(first);
            return kQoverNone;
        }
        freshPacket(it, kLmifLenFT4);
        LmifPacketFT4* p = reinterpret_cast<LmifPacketFT4*>(it->packet);
        p->ext           = 0x7F80u;
        setRGB(it, colour);
        p->head.code       = m ? kLmifCodeFT4 | kLmifCodeSemi : kLmifCodeFT4;
        p->blend           = m ? uint8_t(m - 1) : 0;
        p->vertex[0].extra = uint16_t(paletteAdd + materialPalette(r));
        p->vertex[1].extra = pageWithMode(materialPage(r), m);
        p->material        = r.texture;
        // Glyph coordinates are relative to the place of the font image, so the origin is added.
        const int32_t left = uint8_t(r.origin) + g.u, top = uint8_t(r.origin >> 8) + g.v;
        setTexels(p, left, top, left + g.width, top + font->height);
        setQuadXY(it, pen, y, g.width, font->height);
        it->type      = kQoverGlyph;
        it->flags     = uint8_t(m);
        it->nextGlyph = kQoverNone;
        // Glyphs are joined through their handles rather than pointers, so the chain holds in both
        // copies.
        if (prev)
            prev->nextGlyph = h;
        else
            first = h;
        addTouch(h, it);
        prev = it;
        // One pixel is left between glyphs: widths 6 and 8 from x = 10 put the second glyph at 17.
        pen += g.width + 1;
    }
    // kQoverNone also for a null or empty text, or one without a drawable character.
    return first;
}

void qoverRemove(QoverHandle h)
{
    Busy       busy;
    QoverItem* it = qoverItemAt(h, gQoverFrame);
    if (!it)
        return;
    // These types are single items; a text has to be removed glyph by glyph.
    if (it->type >= 1 && it->type <= 4) {
        removeOne(h, it);
    } else if (it->type == kQoverGlyph) {
        // Guarded by the item count so that a damaged chain cannot loop.
        for (int32_t n = 0; it && n < kQoverListSlots; n++) {
            // Read before the item is released, since its link is cleared right after.
            const QoverHandle next = it->nextGlyph;
            removeOne(h, it);
            it->nextGlyph = kQoverNone;
            h             = next;
            it            = qoverItemAt(h, gQoverFrame);
        }
    }
}

// Hidden items stay allocated and can still be edited; showing them needs no new data from the
// caller.
int32_t qoverShow(QoverHandle h, int32_t show)
{
    Busy       busy;
    QoverItem* it = qoverItemAt(h, gQoverFrame);
    if (!it)
        return 0;
    if (it->type == kQoverGlyph) {
        QoverHandle g = h;
        QoverItem*  q = it;
        for (int32_t n = 0; q && n < kQoverListSlots; n++) {
            if (show)
                showPacket(q, kLmifCodeFT4, kLmifLenFT4);
            else
                setLength(q, 0);
            // Marked glyph by glyph, because the flush copies single items and does not follow
            // chains.
            touch(g, q);
            g = q->nextGlyph;
            q = qoverItemAt(g, gQoverFrame);
        }
    } else if (show) {
        if (it->type == kQoverSprite)
            showPacket(it, kLmifCodeFT4, kLmifLenFT4);
        else if (it->type == kQoverRect)
            showPacket(it, kLmifCodeF4, kLmifLenF4);
        else if (it->type == kQoverGradient)
            showPacket(it, kLmifCodeG4, kLmifLenG4);
    } else {
        setLength(it, 0);
    }
    // For a text this repeats what the loop did to the first glyph, which the dirty flag makes
    // harmless.
    touch(h, it);
    return 0;
}

int32_t qoverSetRect(QoverHandle h, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Busy       busy;
    QoverItem* it = qoverItemAt(h, gQoverFrame);
    if (!it)
        return 1;
    // Moves the corners alone, so a sprite keeps its texels and is stretched to the new size. Just
    // the item at h changes; a text is moved with qoverMoveText.
    setQuadXY(it, x, y, width, height);
    touch(h, it);
    return 0;
}

int32_t qoverSetRectColor(QoverHandle h, uint32_t colour)
{
    Busy       busy;
    QoverItem* it = qoverItemAt(h, gQoverFrame);
    if (!it)
        return 1;
    const uint32_t m = modeOf(colour);
    setRGB(it, colour);
    uint8_t* b = blendByte(it);
    if (m) {
        head(it)->code |= kLmifCodeSemi;
        // Opaque colours leave the old blend byte in place, as the cleared code bit turns blending
        // off.
        if (b)
            *b = uint8_t(m - 1);
    } else {
        head(it)->code &= uint8_t(~kLmifCodeSemi);
    }
    // Stored for qoverShow as well, which takes the mode from flags.
    it->flags = uint8_t((it->flags & ~kQoverFlagBlend) | m);
    touch(h, it);
    return 0;
}

int32_t qoverSetColor(QoverHandle h, const QoverFont* font, uint32_t colour, uint16_t paletteAdd)
{
    Busy       busy;
    QoverItem* it = qoverItemAt(h, gQoverFrame);
    if (!it || !font)
        return 1;
    const OverlayMaterialRec& r = material(*font->material);
    const uint32_t            m = modeOf(colour);
    // Bounded like the other chain walks, so a chain that loops back still comes to an end.
    for (int32_t n = 0; it && n < kQoverListSlots; n++) {
        LmifPacketFT4* p = reinterpret_cast<LmifPacketFT4*>(it->packet);
        setRGB(it, colour);
        if (m) {
            p->head.code |= kLmifCodeSemi;
            p->blend = uint8_t(m - 1);
        } else {
            p->head.code &= uint8_t(~kLmifCodeSemi);
        }
        // Page, palette and texture come anew from the font's material, so a text can be
        // recoloured after that material has changed.
        p->vertex[1].extra = materialPage(r);
        p->vertex[0].extra = uint16_t(paletteAdd + materialPalette(r));
        p->material        = r.texture;
        touch(h, it);
        h  = it->nextGlyph;
        it = qoverItemAt(h, gQoverFrame);
    }
    return 0;
}

int32_t qoverMoveText(QoverHandle h, int32_t x, int32_t y)
{
    Busy       busy;
    QoverItem* it = qoverItemAt(h, gQoverFrame);
    if (!it)
        return 1;
    // Glyphs follow one another as the add placed them: one pixel apart, each
    // keeping its own width and height.
    int32_t pen = x;
    for (int32_t n = 0; it && n < kQoverListSlots; n++) {
        LmifXY* xy[4];
        if (lmifPacketScreenXY(head(it), xy) == 4) {
            // The size is read back from the corners, so no font is needed. A glyph 6 wide moved
            // to 10 spans 10 to 16 and puts the next at 17.
            const int32_t w = xy[1]->x - xy[0]->x, hgt = xy[2]->y - xy[0]->y;
            setQuadXY(it, pen, y, w, hgt);
            pen += w + 1;
        }
        touch(h, it);
        h  = it->nextGlyph;
        it = qoverItemAt(h, gQoverFrame);
    }
    return 0;
}

int32_t qoverFlush()
{
    // Leaves copies and lists as they are; the changes go out with a later flush.
    if (gQoverBusy)
        return 0;
    const int32_t b     = gQoverFrame;
    const uint8_t layer = gQoverLayerGroup.layer;
    if (layer == 0 || layer == 1)
        linkPools(layer, b);
    lmifOtInsert(&gQoverOt[0], &gQoverTerminators[b]);
    // Switched before the lists are replayed, because from here on gQoverFrame names the copy that
    // has to catch up.
    gQoverFrame = uint8_t(b ^ 1);

    if (gQoverFreeCount > kQoverListSlots - 1)
        QGE_FAIL("free list overflow");
    for (int32_t i = gQoverFreeCount - 1; i >= 0; i--)
        if (QoverItem* it = qoverItemAt(gQoverFreeList[i], gQoverFrame)) {
            // Freed slots were already emptied in the copy just linked; this does the same on the
            // other side.
            it->nextGlyph = kQoverNone;
            it->type      = kQoverFree;
            setLength(it, 0);
        }
    gQoverFreeCount = 0;

    if (gQoverDirtyCount > kQoverListSlots - 1)
        QGE_FAIL("dirty list overflow");
    for (int32_t i = gQoverDirtyCount - 1; i >= 0; i--) {
        const QoverHandle h    = gQoverDirtyList[i];
        QoverItem*        from = qoverItemAt(h, b);
        QoverItem*        to   = qoverItemAt(h, gQoverFrame);
        if (!from)
            continue;
        // Cleared before the copy, so both sides come out clean. A bit left set would make
        // markDirty pass over later edits.
        from->flags &= uint8_t(~kQoverFlagDirty);
        std::memcpy(to, from, sizeof *to);
        const Pool&   p = kPools[poolOf(h)];
        const int32_t i2 = h & kQoverHandleIndex;
        // The copied tag still links into the old copy, so it is pointed at the neighbour on this
        // side. The last item of a pool gets its link from linkPools.
        if (i2 + 1 < p.count)
            setLink(to, to + 1);
    }
    gQoverDirtyCount = 0;
    return 0;
}

void qoverDrawRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour)
{
    gQoverRectSizeGroup.width  = uint32_t(width);
    gQoverRectSizeGroup.height = uint32_t(height);
    // Swaps red and blue and keeps the other two bytes: 0x00FF8040 becomes 0x004080FF.
    const uint32_t swapped     = (colour & 0xFF00FF00u) | (colour >> 16 & 0xFF) | (colour & 0xFF) << 16;
    lmifFillScreenBar(swapped, x, y, 0x200, &gQoverRectSizeGroup);
}

namespace {
// Writes the low byte first, whatever the alignment of the target.
void putU16(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
}  // namespace

void qoverDrawText(const QoverFont* font, const char* text, int32_t x, int32_t y, uint32_t colour, uint16_t palette)
{
    if (!font)
        QGE_FAIL("Null font in overlay");
    // One static record serves the whole text: the fields set here stay the same, and the loop
    // changes just u, v and width.
    uint8_t* r = gQoverGlyphGroup;
    r[0]       = 49;
    putU16(r + 2, 0);
    putU16(r + 4, 0);
    putU16(r + 6, *font->material);
    putU16(r + 14, font->height);
    // Packs the upper four bits of red, green and blue into 12 bits: 0x00FF8040 gives 0xF84. Bits
    // 24 to 27 of the colour land in the top four bits.
    putU16(r + 16, (colour >> 20) << 8 | ((colour >> 12) & 15) << 4 | ((colour >> 4) & 15));
    putU16(r + 18, palette);
    r[20]       = 255;
    int16_t pen = int16_t(x);
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); text && *c; c++) {
        if (!drawable(font, *c))
            continue;
        const QoverGlyph& g = font->glyphs[*c - font->firstCode];
        putU16(r + 8, g.u);
        putU16(r + 10, g.v);
        putU16(r + 12, g.width);
        lmifDrawTextGlyph(pen, y, r);
        // The same spacing as qoverAddText, so both ways of drawing place the glyphs alike.
        pen = int16_t(pen + g.width + 1);
    }
}

int32_t qoverTextWidth(const char* text, const QoverFont* font)
{
    if (!font) {
        QGE_FAIL("Null font in overlay");
        return 0;
    }
    int32_t w = 0;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); text && *c; c++)
        if (drawable(font, *c))
            w += font->glyphs[*c - font->firstCode].width + 1;
    return w;
}

// Builds a table indexed by character code from packed records. Byte 0 of the data is the record
// count, byte 4 the height, and records of 13 bytes begin at byte 12. Returns 1 on bad data or
// lack of memory. font->material is not set here and must be supplied before the font is drawn.
int32_t qoverParseFont(const uint8_t* blob, uint32_t size, QoverFont* font)
{
    if (!font) {
        QGE_FAIL("Null font in overlay");
        return 1;
    }
    if (gQoverFontCount > kQoverMaxFonts - 1)
        QGE_FAIL("Overflow");
    if (!blob || size < 12)
        return 1;
    const uint32_t n = blob[0];
    // Two records need 12 + 26 = 38 bytes. The count is one byte, so the product cannot overflow.
    if (size < 12 + 13 * n)
        return 1;
    auto    i16 = [&](uint32_t at) { return int16_t(blob[at] | blob[at + 1] << 8); };
    int32_t lo = 255, hi = 0;
    for (uint32_t i = 0; i < n; i++) {
        // The lowest and highest code fix the table: codes 32 to 126 take 95 entries, whatever
        // order the records come in.
        lo = std::min<int32_t>(lo, blob[12 + 13 * i]);
        hi = std::max<int32_t>(hi, blob[12 + 13 * i]);
    }
    const uint8_t count = uint8_t(hi - lo + 1);
    // Codes spanning all 256 values would wrap the byte count to an empty table.
    if (n && hi - lo + 1 > 255)
        return 1;
    QoverGlyph* table = static_cast<QoverGlyph*>(qmemStaticAlloc(uint32_t(count) * sizeof(QoverGlyph)));
    if (!table)
        return 1;
    // Codes in the range that have no record keep width 0; they still count as drawable and move
    // the pen by one pixel.
    std::memset(table, 0, size_t(count) * sizeof(QoverGlyph));
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* rec = blob + 12 + 13 * i;
        // Of two records with the same code the later one wins.
        QoverGlyph&    g   = table[rec[0] - lo];
        g.u                = uint16_t(i16(12 + 13 * i + 1));
        g.v                = uint16_t(i16(12 + 13 * i + 5));
        g.width            = uint16_t(i16(12 + 13 * i + 9));
    }
    font->height     = blob[4];
    font->firstCode  = uint8_t(lo);
    font->glyphCount = count;
    font->glyphs     = table;
    font->zero       = 0;
    // Stores the pointer, not a copy, so the font must outlive its entry in this list.
    gQoverFonts[gQoverFontCount++] = font;
    return 0;
}
