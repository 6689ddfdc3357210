/*
 * Decides for the packets of the 2D list whether they belong to the left, centre or right of the
 * HUD, from where their boxes lie around x 320. On a window wider than 4:3, wideDrawList first has
 * drvWideHudPools fill an anchor table for the items of both frame buffers, then walks the links
 * and looks each packet up by its address. Immediate text is not in those tables and is anchored a
 * line at a time as the walk reaches it. The answer goes into gHudAnchor just before the packet is
 * drawn, where the 2D funnel reads it.
 */
#include "driver/drvwidehud.h"

#include <cstdio>
#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifpacket.h"
#include "com/qge/vsl/qoverii.h"
#include "driver/drvwide.h"
#include "driver/drvwide2d.h"
#include "platform/vsllog.h"
#include "platform/vslslot32.h"

namespace {
constexpr int32_t kMaxPoolItems = 512;  // items of each kind looked at per buffer
constexpr int32_t kMaxShapeWidth = 320;

constexpr int32_t kGlyphStep = sizeof(LmifPacketFT4);  // bytes between immediate glyph packets
constexpr int32_t kMaxRun    = 256;

uint8_t codeOf(const uint8_t* p) { return lmifPacketKind(reinterpret_cast<const LmifPacket*>(p)); }

void widen(DrvWideBox* into, const DrvWideBox& b)
{
    into->left   = b.left < into->left ? b.left : into->left;
    into->top    = b.top < into->top ? b.top : into->top;
    into->right  = b.right > into->right ? b.right : into->right;
    into->bottom = b.bottom > into->bottom ? b.bottom : into->bottom;
}

int32_t width(const DrvWideBox& b) { return b.right - b.left; }

// Outer spans inner's horizontal extent and its vertical centre, is at least
// half as tall and strictly wider.
bool encloses(const DrvWideBox& outer, const DrvWideBox& inner)
{
    // Twice the centre, compared with doubled edges, keeps odd heights exact without fractions.
    const int32_t centre2 = inner.top + inner.bottom;
    return outer.left <= inner.left && outer.right >= inner.right && 2 * outer.top <= centre2 &&
           centre2 <= 2 * outer.bottom && 2 * (outer.bottom - outer.top) >= inner.bottom - inner.top &&
           width(outer) > width(inner);
}

// The box counts only when hasBox is set. own comes from the text's own box, anchor is the final
// choice after looking for an enclosing text.
struct Text {
    DrvWideBox box;
    bool       hasBox;
    uint8_t    own, anchor;
};

// The widest text enclosing the box; -1 when none does.
int32_t widestEnclosing(const Text* texts, int32_t count, const DrvWideBox& box, int32_t self)
{
    // Of equally wide texts the first is kept. A caller whose box is not one of the texts passes
    // -1 as self.
    int32_t best = -1;
    for (int32_t i = 0; i < count; i++)
        if (i != self && texts[i].hasBox && encloses(texts[i].box, box) &&
            (best < 0 || width(texts[i].box) > width(texts[best].box)))
            best = i;
    return best;
}

uint8_t boxAnchor(const DrvWideBox& b) { return drvWideHudAnchorOf(b.left, b.right); }

// Ends because a merge links the higher root to the lower one, so parents run downwards and no
// loop can form.
int32_t findRoot(int32_t* parent, int32_t i)
{
    while (parent[i] != i)
        i = parent[i];
    return i;
}

// Per frame buffer: the glyphs of the large pool, the shapes of the small one.
uint8_t gGlyphAnchor[2 * kQoverPool1Items];
uint8_t gShapeAnchor[2 * kQoverPool0Items];
void (*gDrawPacket)(LmifPacket* packet) = lmifDrawPrimitive;
int32_t gRunLeft;  // packets still to take the run's anchor
uint8_t gRunAnchor;

bool inImmediateBuffer(const uint8_t* p)
{
    return p >= gLmifPrim3DBufferGroup && p < gLmifPrim3DBufferGroup + kLmifPrim3DBytes;
}

// A line of immediate text: the packets from this one along the links while
// they stay in the buffer, as many as form the run, share its anchor.
uint8_t runAnchor(const uint8_t* packet)
{
    // The first packet of a run looks ahead and settles the anchor; the rest reuse it by count
    // alone. That relies on wideDrawList visiting the packets along the same links in the same
    // order.
    if (gRunLeft > 0) {
        gRunLeft--;
        return gRunAnchor;
    }
    const uint8_t* run[kMaxRun];
    int32_t        n = 0;
    for (const uint8_t* p = packet; n < kMaxRun;) {
        run[n++] = p;
        const uint32_t tag = reinterpret_cast<const LmifPacket*>(p)->tag;
        if ((tag & kVslPacketEnd) == kVslPacketEnd)
            break;
        p = static_cast<const uint8_t*>(vslPacketAt(tag));
        if (!inImmediateBuffer(p))
            break;
    }
    const int32_t length = drvWideGlyphRun(run, n);
    DrvWideBox    box;
    // Stays 0 when the first packet has no screen box; the run is then that single packet.
    gRunAnchor = 0;
    if (drvWidePacketBox(run[0], &box)) {
        for (int32_t i = 1; i < length; i++) {
            DrvWideBox b;
            if (drvWidePacketBox(run[i], &b))
                widen(&box, b);
        }
        gRunAnchor = boxAnchor(box);
    }
    // This packet is already served, so a run of 5 glyphs leaves 4.
    gRunLeft = length - 1;
    return gRunAnchor;
}

// The division turns any address inside an item into that item's index, so the packet need not sit
// at the item's start.
uint8_t poolAnchor(const uint8_t* packet, const QoverItem* pool, int32_t items, const uint8_t* anchors, bool* in)
{
    const uint8_t* start = reinterpret_cast<const uint8_t*>(pool);
    *in                  = packet >= start && packet < start + size_t(items) * sizeof(QoverItem);
    return *in ? anchors[size_t(packet - start) / sizeof(QoverItem)] : 0;
}

uint8_t anchorOf(const uint8_t* packet)
{
    bool          in;
    const uint8_t large = poolAnchor(packet, gQoverPool1, 2 * kQoverPool1Items, gGlyphAnchor, &in);
    if (in)
        return large;
    const uint8_t small = poolAnchor(packet, gQoverPool0, 2 * kQoverPool0Items, gShapeAnchor, &in);
    if (in)
        return small;
    if (inImmediateBuffer(packet) && gQoverLayerGroup.layer == 0)
        return runAnchor(packet);
    // A packet from elsewhere, or an immediate one on another layer, gets no anchor and ends the
    // run in progress.
    gRunLeft = 0;
    return 0;
}
}  // namespace

uint8_t drvWideHudAnchorOf(int32_t left, int32_t right)
{
    // The sum is twice the centre, so centres from 312 to 328 count as the middle. A box from 100
    // to 200 sums to 300 and goes left; 300 to 340 sums to 640 and stays centred.
    const int32_t twice = left + right;
    if (twice < 624)
        return kDrvHudLeft;
    return twice > 656 ? kDrvHudRight : kDrvHudCentre;
}

// Returns 0 and leaves box untouched for packets without screen corners and for those flagged as
// world ones, so callers must test the result before using the box.
int32_t drvWidePacketBox(const void* packet, DrvWideBox* box)
{
    LmifPacket*   p = const_cast<LmifPacket*>(static_cast<const LmifPacket*>(packet));
    LmifXY*       xy[4];
    const int32_t n = lmifPacketScreenXY(p, xy);
    if (n == 0 || (lmifPacketExt(p) & kLmifExtWorld))
        return 0;
    *box = {xy[0]->x, xy[0]->y, xy[0]->x, xy[0]->y};
    for (int32_t i = 1; i < n; i++)
        widen(box, {xy[i]->x, xy[i]->y, xy[i]->x, xy[i]->y});
    return 1;
}

// Texts are settled before shapes, because a group of shapes takes the final anchor of a text that
// encloses it. Anchors are written only for the items looked at; later entries keep their old
// values.
void drvWideHudPools(const QoverItem* large, int32_t largeCount, const QoverItem* small, int32_t smallCount,
                     uint8_t* largeAnchors, uint8_t* smallAnchors)
{
    largeCount = largeCount > kMaxPoolItems ? kMaxPoolItems : largeCount;
    smallCount = smallCount > kMaxPoolItems ? kMaxPoolItems : smallCount;

    // Texts: glyph chains from their heads.
    int32_t next[kMaxPoolItems];
    bool    pointedTo[kMaxPoolItems] = {};
    int32_t textOf[kMaxPoolItems];
    for (int32_t i = 0; i < largeCount; i++) {
        next[i]   = -1;
        textOf[i] = -1;
        if (large[i].type != kQoverGlyph || large[i].nextGlyph == kQoverNone)
            continue;
        // the field holds the next glyph's handle: its index bits count items of this buffer
        const int32_t n = large[i].nextGlyph & kQoverHandleIndex;
        // An index past the items looked at ends the chain here.
        if (n < largeCount) {
            next[i] = n;
            if (large[n].type == kQoverGlyph)
                pointedTo[n] = true;
        }
    }
    Text    texts[kMaxPoolItems];
    int32_t textCount = 0;
    // A text starts at a glyph no other glyph points to. With links 3 to 4 to 5, only 3 is a head
    // and the text's box covers all three.
    for (int32_t head = 0; head < largeCount; head++) {
        if (large[head].type != kQoverGlyph || pointedTo[head] || textOf[head] >= 0)
            continue;
        Text& t  = texts[textCount];
        t.hasBox = false;
        int32_t g = head;
        for (int32_t steps = 0; g >= 0 && steps < largeCount; steps++) {
            // Stopping at a glyph already claimed keeps each glyph in one text and ends a chain
            // that loops back.
            if (large[g].type != kQoverGlyph || textOf[g] >= 0)
                break;
            textOf[g] = textCount;
            DrvWideBox b;
            if (drvWidePacketBox(large[g].packet, &b)) {
                if (t.hasBox)
                    widen(&t.box, b);
                else
                    t.box = b;
                t.hasBox = true;
            }
            g = next[g];
        }
        t.own = t.hasBox ? boxAnchor(t.box) : uint8_t(kDrvHudCentre);
        textCount++;
    }
    for (int32_t i = 0; i < textCount; i++) {
        const int32_t outer = texts[i].hasBox ? widestEnclosing(texts, textCount, texts[i].box, i) : -1;
        // Takes the outer text's own side, not its anchor, which this same loop may or may not
        // have set yet; the result does not depend on the order of the texts.
        texts[i].anchor     = outer >= 0 ? texts[outer].own : texts[i].own;
    }
    for (int32_t i = 0; i < largeCount; i++) {
        if (large[i].type != kQoverGlyph) {
            largeAnchors[i] = 0;
        } else if (textOf[i] >= 0) {
            largeAnchors[i] = texts[textOf[i]].anchor;
        } else {
            // Glyphs linked in a closed loop have no head and so no text; each goes by its own
            // box.
            DrvWideBox b;
            largeAnchors[i] = drvWidePacketBox(large[i].packet, &b) ? boxAnchor(b) : uint8_t(kDrvHudCentre);
        }
    }

    // Shapes: overlapping boxes up to 320 wide form groups.
    DrvWideBox box[kMaxPoolItems];
    bool       shape[kMaxPoolItems];
    int32_t    parent[kMaxPoolItems];
    for (int32_t i = 0; i < smallCount; i++) {
        shape[i]  = small[i].type != kQoverFree && drvWidePacketBox(small[i].packet, &box[i]);
        parent[i] = i;
    }
    for (int32_t i = 0; i < smallCount; i++) {
        // A wider shape would tie unrelated elements together, so it stays a group of its own.
        if (!shape[i] || width(box[i]) > kMaxShapeWidth)
            continue;
        for (int32_t j = i + 1; j < smallCount; j++) {
            if (!shape[j] || width(box[j]) > kMaxShapeWidth)
                continue;
            const DrvWideBox &a = box[i], &b = box[j];
            // Boxes that merely touch count as overlapping.
            if (a.left > b.right || b.left > a.right || a.top > b.bottom || b.top > a.bottom)
                continue;
            const int32_t ri = findRoot(parent, i), rj = findRoot(parent, j);
            if (ri < rj)
                parent[rj] = ri;
            else if (rj < ri)
                parent[ri] = rj;
        }
    }
    // After this each parent is the root itself, which the group arrays below are indexed by.
    for (int32_t i = 0; i < smallCount; i++)
        parent[i] = findRoot(parent, i);
    DrvWideBox group[kMaxPoolItems];
    for (int32_t i = 0; i < smallCount; i++)
        if (shape[i] && parent[i] == i)
            group[i] = box[i];
    for (int32_t i = 0; i < smallCount; i++)
        if (shape[i] && parent[i] != i)
            widen(&group[parent[i]], box[i]);
    uint8_t groupAnchor[kMaxPoolItems];
    for (int32_t i = 0; i < smallCount; i++) {
        if (!shape[i] || parent[i] != i)
            continue;
        const int32_t outer = widestEnclosing(texts, textCount, group[i], -1);
        // Grouping keeps overlapping shapes together: 290 to 360 alone would be centred (650), but
        // joined with 100 to 300 the group spans 100 to 360 (460) and goes left.
        groupAnchor[i]      = outer >= 0 ? texts[outer].anchor : boxAnchor(group[i]);
    }
    for (int32_t i = 0; i < smallCount; i++) {
        if (shape[i])
            smallAnchors[i] = groupAnchor[parent[i]];
        else
            smallAnchors[i] = small[i].type != kQoverFree ? uint8_t(kDrvHudCentre) : uint8_t(0);
    }
}

// Counts the leading packets that form one line: same code, top and bottom, neighbours in memory
// in either direction, and boxes that adjoin on either side, such as 10..17 and 18..25. The result
// is at least 1 even when the first packet is no glyph, so the caller can take one off for the
// packet at hand.
int32_t drvWideGlyphRun(const uint8_t* const* packets, int32_t count)
{
    DrvWideBox first;
    if (count < 1 || codeOf(packets[0]) != kLmifCodeFT4 || !drvWidePacketBox(packets[0], &first))
        return 1;
    DrvWideBox previous = first;
    int32_t    n        = 1;
    for (; n < count; n++) {
        const uint8_t* p = packets[n];
        DrvWideBox     b;
        if (codeOf(p) != kLmifCodeFT4 || !drvWidePacketBox(p, &b) || b.top != first.top || b.bottom != first.bottom)
            break;
        const ptrdiff_t step = p - packets[n - 1];
        if (step != kGlyphStep && step != -kGlyphStep)
            break;
        if (b.right + 1 != previous.left && previous.right + 1 != b.left)
            break;
        previous = b;
    }
    return n;
}

// Null brings back the default drawer.
void drvWideSetPacketDrawer(void (*draw)(LmifPacket* packet)) { gDrawPacket = draw ? draw : lmifDrawPrimitive; }

namespace {
int32_t gListW, gListH, gSidesW, gSidesH;

// Once per window size, where the list's first drawn frame went, and the
// first frame with HUD sides: what a test or a user reading the log can check
// the re-layout by.
void logLayout(const DrvWideExtent* e)
{
    const int32_t w = gQtwScreenW, h = gQtwScreenH;
    const bool    first = (w != gListW || h != gListH) && (e[0].draws || e[1].draws || e[2].draws || e[3].draws);
    // pictures alone come from the front end's own draws, not the list
    const bool    sides = (w != gSidesW || h != gSidesH) && (e[1].draws || e[3].draws);
    if (!first && !sides)
        return;
    if (first) {
        gListW = w;
        gListH = h;
    }
    if (sides) {
        gSidesW = w;
        gSidesH = h;
    }
    char        line[320];
    int         at      = 0;
    // The order must follow the extent slots: the HUD anchors 0 to 3, then the pictures.
    const char* names[] = {"unanchored", "left", "centre", "right", "full-screen pictures"};
    // snprintf returns the length it wanted, so at can pass the end of line after a cut. The size
    // check then stops further writes before the remaining size would wrap around.
    for (int32_t i = 0; i < kDrvWideExtents; i++)
        if (e[i].draws && at < int(sizeof line))
            at += snprintf(line + at, sizeof line - size_t(at), ", %s %d draws %c %.1f..%.1f", names[i], e[i].draws,
                           e[i].axis ? 'y' : 'x', e[i].lo, e[i].hi);
    vslLog("wide: 2D list at %dx%d, hud %d, hud_aspect %d%s\n", w, h, drvWideConfig()->hud,
           drvWideConfig()->hudAspect, line);
}
}  // namespace

void wideDrawList(uint32_t* head)
{
    DrvWideExtent extents[kDrvWideExtents];
    // This first take throws away what was noted before the list, so the log covers the list's
    // draws alone.
    drvWideTakeExtents(extents);
    const bool wider = int64_t(gQtwScreenH) * 4 < int64_t(gQtwScreenW) * 3;
    if (wider) {
        // The buffers are handled separately because glyph handles index within one buffer.
        for (int32_t b = 0; b < 2; b++)
            drvWideHudPools(gQoverPool1 + b * kQoverPool1Items, kQoverPool1Items,
                            gQoverPool0 + b * kQoverPool0Items, kQoverPool0Items,
                            gGlyphAnchor + b * kQoverPool1Items, gShapeAnchor + b * kQoverPool0Items);
        // A count left from the previous list would give its anchor to this list's first glyphs.
        gRunLeft = 0;
    }
    uint32_t link = *head;
    while ((link & kVslPacketEnd) != kVslPacketEnd) {
        uint32_t* packet = static_cast<uint32_t*>(vslPacketAt(link));
        gHudAnchor       = wider ? anchorOf(reinterpret_cast<const uint8_t*>(packet)) : 0;
        // A first word with its top four bits clear is only a link: it is followed but not drawn.
        if (*packet >= 0x10000000u)
            gDrawPacket(reinterpret_cast<LmifPacket*>(packet));
        link = *packet;
    }
    // Draws made after the list must not inherit the last packet's side.
    gHudAnchor = 0;
    drvWideTakeExtents(extents);
    logLayout(extents);
}
