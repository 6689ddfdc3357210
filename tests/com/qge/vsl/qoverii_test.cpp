/*
 * Checks the HUD item pools by reading the packets they hold instead of drawing them. Edits go to
 * the buffer that gQoverFrame names and put the item's handle on a dirty or a free list;
 * qoverFlush then links that buffer's chain into entry 0 of gQoverOt, carries the listed changes
 * to the other buffer and switches gQoverFrame. The helpers walk the linked chain and build the
 * one it must equal. Pools, lists and order table are globals shared by the tests, so the fixture
 * resets them first. The later tests cover immediate packets, full lists and font parsing.
 */
#include "com/qge/vsl/qoverii.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <array>
#include <cstdlib>

#include "Qge/QgeMods/qmem.h"

#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "platform/vslslot32.h"
#include "support/primrecord.h"

namespace {

constexpr uint16_t kPage = 7;
// A glyph is u, v, width and a zero. Its texels count from the origin of the page's overlay
// record, so 'C' at u 16 is drawn from texel 16 + 16 = 32.
QoverGlyph         gGlyphs[3] = {{0, 0, 5, 0}, {8, 0, 6, 0}, {16, 0, 7, 0}};  // 'A', 'B', 'C'
uint16_t           gPageIndex = kPage;
// Height 10, first code 'A' and three glyphs, so a code outside 'A' to 'C' has no glyph here.
QoverFont          gFont      = {&gPageIndex, 0, 10, 'A', 3, gGlyphs};

// Starts each test with empty layer 0 pools, empty lists, buffer 0 current and one overlay record
// for the font's page.
class QoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(gQoverPool0, 0, sizeof gQoverPool0);
        std::memset(gQoverPool1, 0, sizeof gQoverPool1);
        // qoverInit leaves the lists and the layer selector as they are, so they are cleared by
        // hand; entries left by an earlier test would otherwise be applied at the next flush.
        gQoverDirtyCount = gQoverFreeCount = 0;
        gQoverLayerGroup.layer             = 0;
        qoverInit();
        gQrollerModels[kPage]         = {};
        // The low byte is u and the high byte v: 0x10 is 16 and 0x20 is 32.
        gQrollerModels[kPage].origin  = 0x2010;  // texels from (16, 32)
        // The low half is the palette, 3, and the high half the page, 0x40. Glyph packets carry
        // them in the extra fields of vertices 0 and 1.
        gQrollerModels[kPage].spare1  = 0x00400003;
        gQrollerModels[kPage].texture = 9;
        newFrame();
    }
    // Puts the end mark back into entry 0, so that a chain found there afterwards was linked by
    // the flush under test.
    static void newFrame() { gQoverOt[0] = kVslPacketEnd; }
};

// Reads a packet's first word, which holds the length in its upper bits and the link to the next
// packet below them. The copy avoids reading a packet type through a uint32_t pointer.
uint32_t tagOf(const void* p)
{
    uint32_t t;
    std::memcpy(&t, p, 4);
    return t;
}

// Follows the links from entry 0 to the end mark and returns the packets in order. The limit of
// 2000 ends the walk if a wrong link closes a loop, so the comparison fails instead of the test
// hanging.
std::vector<const void*> walk()
{
    std::vector<const void*> out;
    uint32_t                 link = gQoverOt[0];
    while ((link & kVslPacketEnd) != kVslPacketEnd && out.size() < 2000) {
        const void* p = vslPacketAt(link);
        out.push_back(p);
        link = tagOf(p);
    }
    return out;
}

// The chain entry 0 must hold after a flush of buffer b of a layer.
std::vector<const void*> expectedChain(int b, int layer)
{
    // The buffer's terminator comes first, then the items of class 0, then the glyph items of
    // class 1, in index order. Free and hidden items belong to the chain as well.
    std::vector<const void*> out{&gQoverTerminators[b]};
    for (int cls = 0; cls < 2; cls++) {
        QoverItem* items;
        int32_t    n, pool;
        qoverGetPool(layer, cls, b, &items, &n, &pool);
        for (int i = 0; i < n; i++)
            out.push_back(&items[i]);
    }
    return out;
}

// Keeps the packets whose length is not zero. A hidden or freed item stays linked with length 0,
// so the chain itself keeps its shape; the terminators have a length and are kept too.
std::vector<const void*> visible(const std::vector<const void*>& chain)
{
    std::vector<const void*> out;
    for (const void* p : chain)
        if (tagOf(p) >> kLmifLengthShift)
            out.push_back(p);
    return out;
}

// The packet lies at the start of an item, so tagOf gives the same word for both. Class 0 mixes
// F4, FT4 and G4 packets, so the caller must pick the view that fits what was added.
const LmifPacketF4*  f4(const QoverItem* it) { return reinterpret_cast<const LmifPacketF4*>(it->packet); }
const LmifPacketFT4* ft4(const QoverItem* it) { return reinterpret_cast<const LmifPacketFT4*>(it->packet); }

// Three flushes link buffer 0, buffer 1 and buffer 0 again, so the last one shows what the second
// flush copied across.
TEST_F(QoverTest, ItemsAcrossFlushesLinkBothBuffers)
{
    // Frame 1 edits buffer 0.
    const QoverHandle rect = qoverAddRect(0, 10, 20, 30, 40, 0x112233);
    const QoverHandle text = qoverAddText(0, &gFont, "AB", 100, 50, 0xFFFFFF, 0);
    ASSERT_EQ(rect, 0x0000);
    // A handle holds the item index in its low 12 bits, the class from bit 12 and the layer in bit
    // 14. Glyphs are class 1, so the first one of layer 0 is 0x1000.
    ASSERT_EQ(text, 0x1000);
    // Each character drawn is an item of its own. nextGlyph names the next one by handle, not by
    // address, so the same value holds in both buffers.
    EXPECT_EQ(qoverItemAt(text, 0)->nextGlyph, 0x1001);
    qoverFlush();
    std::vector<const void*> chain = walk();
    ASSERT_EQ(chain, expectedChain(0, 0));
    EXPECT_EQ(visible(chain), (std::vector<const void*>{&gQoverTerminators[0], &gQoverPool0[0], &gQoverPool1[0],
                                                        &gQoverPool1[1]}));
    EXPECT_EQ(gQoverFrame, 1);
    EXPECT_EQ(gQoverDirtyCount, 0);
    // With the flag cleared, a later edit can put the item on the dirty list again.
    EXPECT_EQ(qoverItemAt(rect, 0)->flags & kQoverFlagDirty, 0);
    // The copies in buffer 1 are the same packets, linked within buffer 1.
    EXPECT_EQ(std::memcmp(gQoverPool0[16].packet + 4, gQoverPool0[0].packet + 4, 152), 0);
    // Items 16 and up of this pool are buffer 1, as are glyph items 128 and up. The tag was left
    // out of the comparison above because its link differs between the buffers.
    EXPECT_EQ(vslPacketAt(tagOf(&gQoverPool0[16])), &gQoverPool0[17]);
    EXPECT_EQ(vslPacketAt(tagOf(&gQoverPool1[128])), &gQoverPool1[129]);
    EXPECT_EQ(gQoverPool1[128].nextGlyph, 0x1001);

    // Frame 2 edits buffer 1: move the rectangle, drop the text, add another.
    newFrame();
    EXPECT_EQ(qoverSetRect(rect, 1, 2, 3, 4), 0);
    qoverRemove(text);
    const QoverHandle rect2 = qoverAddRect(0, 5, 5, 5, 5, 0x02FF0000);
    // Item 0 is still in use, so the new rectangle gets index 1.
    EXPECT_EQ(rect2, 0x0001);
    // The free list takes one entry for each glyph of "AB", not one for the text.
    EXPECT_EQ(gQoverFreeCount, 2);
    // Buffer 0, the one being drawn, still shows the text.
    EXPECT_NE(tagOf(&gQoverPool1[0]) >> kLmifLengthShift, 0u);
    qoverFlush();
    chain = walk();
    ASSERT_EQ(chain, expectedChain(1, 0));
    EXPECT_EQ(visible(chain), (std::vector<const void*>{&gQoverTerminators[1], &gQoverPool0[16], &gQoverPool0[17]}));
    // Corner 3 lies opposite the origin: 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(f4(&gQoverPool0[16])->xy[3].x, 4);
    EXPECT_EQ(f4(&gQoverPool0[16])->xy[3].y, 6);
    EXPECT_EQ(gQoverFrame, 0);

    // Frame 3 changes nothing: buffer 0 received the edits and the frees.
    newFrame();
    qoverFlush();
    chain = walk();
    ASSERT_EQ(chain, expectedChain(0, 0));
    EXPECT_EQ(visible(chain), (std::vector<const void*>{&gQoverTerminators[0], &gQoverPool0[0], &gQoverPool0[1]}));
    EXPECT_EQ(gQoverPool1[0].type, kQoverFree);
    EXPECT_EQ(gQoverPool1[0].nextGlyph, kQoverNone);
    EXPECT_EQ(f4(&gQoverPool0[0])->xy[3].x, 4);
    // The top byte of a colour is the mode. Mode 2 makes the packet semi-transparent with blend 2
    // - 1 = 1; mode 0 leaves it opaque.
    EXPECT_EQ(f4(&gQoverPool0[1])->blend, 1);
    EXPECT_EQ(f4(&gQoverPool0[1])->head.code, kLmifCodeF4 | kLmifCodeSemi);
}

// Selector 0 or 1 links the pools of that layer; 2 links neither, which leaves the terminator
// alone in the chain.
TEST_F(QoverTest, LayerSelectorChoosesThePoolsOrNone)
{
    qoverSetLayerFlag(1);
    const QoverHandle h    = qoverAddRect(1, 0, 0, 1, 1, 0);
    const QoverHandle text = qoverAddText(1, &gFont, "BC", 7, 8, 0, 0);
    EXPECT_EQ(h, 0x4000);
    EXPECT_EQ(text, 0x5000);
    qoverFlush();
    EXPECT_EQ(walk(), expectedChain(0, 1));
    // Layer 1's edits reach layer 1's second buffer, not layer 0's.
    EXPECT_EQ(std::memcmp(gQoverPool2[kQoverPool2Items].packet + 4, gQoverPool2[0].packet + 4, 152), 0);
    EXPECT_EQ(std::memcmp(gQoverPool3[kQoverPool3Items + 1].packet + 4, gQoverPool3[1].packet + 4, 152), 0);
    EXPECT_EQ(gQoverPool3[kQoverPool3Items].nextGlyph, 0x5001);
    EXPECT_EQ(vslPacketAt(tagOf(&gQoverPool3[kQoverPool3Items])), &gQoverPool3[kQoverPool3Items + 1]);
    // Index 0 exists in layer 0 too, so a copy that ignored the handle's layer bit would land
    // here.
    EXPECT_EQ(gQoverPool0[kQoverPool0Items].type, kQoverFree);

    newFrame();
    qoverSetLayerFlag(2);
    qoverFlush();
    EXPECT_EQ(walk(), (std::vector<const void*>{&gQoverTerminators[1]}));
    // The buffers switch even when no layer is linked.
    EXPECT_EQ(gQoverFrame, 0);
    qoverSetLayerFlag(0);
}

// A level start re-makes the pools but keeps the layer selector and the
// lists: what was removed or changed before it is applied at the next flush.
TEST_F(QoverTest, InitKeepsTheListsAndTheLayerSelector)
{
    // This item is flushed before it is removed, so both buffers hold it. That flush also makes
    // buffer 1 current, which is why the 0 expected of gQoverFrame below shows a reset by
    // qoverInit.
    const QoverHandle gone = qoverAddRect(0, 0, 0, 1, 1, 0);
    qoverFlush();
    const QoverHandle kept = qoverAddRect(0, 0, 0, 2, 2, 0);
    qoverRemove(gone);
    qoverSetLayerFlag(1);
    qoverInit();
    EXPECT_EQ(gQoverLayerGroup.layer, 1);
    EXPECT_EQ(gQoverFrame, 0);
    ASSERT_EQ(gQoverFreeCount, 1);
    EXPECT_EQ(gQoverFreeList[0], gone);
    // Removing an item enters it in the free list only, so the added one stands alone here.
    ASSERT_EQ(gQoverDirtyCount, 1);
    EXPECT_EQ(gQoverDirtyList[0], kept);
    qoverSetLayerFlag(0);
    qoverFlush();
    EXPECT_EQ(gQoverFreeCount, 0);
    EXPECT_EQ(gQoverDirtyCount, 0);
}

// While gQoverBusy is set, a flush returns without linking a chain or switching buffers.
TEST_F(QoverTest, BusyFlushDoesNothing)
{
    gQoverBusy = 1;
    qoverFlush();
    EXPECT_EQ(gQoverOt[0], kVslPacketEnd);
    EXPECT_EQ(gQoverFrame, 0);
    // The flag is a global, so it is put back for the tests that follow.
    gQoverBusy = 0;
}

TEST_F(QoverTest, PoolsRunOut)
{
    // An empty pool hands out its items in index order, so the handles equal the loop counter.
    for (int i = 0; i < kQoverPool0Items; i++)
        ASSERT_EQ(qoverAddRect(0, 0, 0, 1, 1, 0), QoverHandle(i));
    EXPECT_EQ(qoverAddRect(0, 0, 0, 1, 1, 0), 0xFFFF);
    // Sprites and rectangles share the class 0 pool, so a full one refuses both.
    EXPECT_EQ(qoverAddSprite(0, kPage, 0, 0, 0), kQoverNone);

    // Text longer than the free glyph items leaves none of its glyphs behind.
    for (int i = 0; i < kQoverPool1Items - 2; i++)
        ASSERT_NE(qoverAddText(0, &gFont, "A", 0, 0, 0, 0), kQoverNone);
    EXPECT_EQ(qoverAddText(0, &gFont, "ABC", 0, 0, 0, 0), kQoverNone);
    EXPECT_EQ(gQoverPool1[kQoverPool1Items - 2].type, kQoverFree);
    EXPECT_EQ(gQoverPool1[kQoverPool1Items - 1].type, kQoverFree);
    EXPECT_NE(qoverAddText(0, &gFont, "AB", 0, 0, 0, 0), kQoverNone);
    // Nothing drawable is no text.
    EXPECT_EQ(qoverAddText(1, &gFont, "xyz", 0, 0, 0, 0), kQoverNone);
}

// Sprites take their size, texels, palette, page and material from their
// overlay record; the page's blend bits follow the mode, at most 3.
TEST_F(QoverTest, SpritesTakeTheirOverlayRecord)
{
    OverlayMaterialRec& small = gQrollerModels[kPage + 1];
    small                     = {};
    small.origin              = 0x2010;
    // width and height give the last texel, so the right edge is 100 + 1 = 101 and the bottom one
    // 50 + 1 = 51. width2 and height2 give the size on screen, 30 by 20.
    small.width = 100, small.height = 50, small.width2 = 30, small.height2 = 20;
    small.spare1              = 0x01450007u;  // page 0x145 (blend bits 2), palette 7
    small.texture             = 11;
    OverlayMaterialRec& full  = gQrollerModels[kPage + 2];
    full                      = small;
    full.origin               = 0;
    full.width = full.height  = 255;  // the last texel stays where it is
    full.width2 = full.height2 = 40;

    // The blend bits are bits 5 and 6 of the page. Mode 2 has blend 1 and turns 0x145 into 0x125.
    // Mode 5 has blend 4, which the packet's blend field keeps, while the page takes 3 and becomes
    // 0x165. Mode 0 leaves the page as the record has it.
    struct SpriteCase {
        uint16_t slot;
        uint32_t colour;
        uint8_t  code, blend;
        uint16_t page;
        int      left, top, right, bottom, w, h;
    };
    const SpriteCase kCases[] = {
        {kPage + 1, 0x00102030, kLmifCodeFT4, 0, 0x0145, 16, 32, 101, 51, 30, 20},
        {kPage + 1, 0x02102030, kLmifCodeFT4 | kLmifCodeSemi, 1, 0x0125, 16, 32, 101, 51, 30, 20},
        {kPage + 1, 0x05102030, kLmifCodeFT4 | kLmifCodeSemi, 4, 0x0165, 16, 32, 101, 51, 30, 20},
        {kPage + 2, 0x01102030, kLmifCodeFT4 | kLmifCodeSemi, 0, 0x0105, 0, 0, 255, 255, 40, 40},
    };
    // The x position moves on by 50 for each case, so a position left over from another case
    // cannot pass.
    int32_t x = 10;
    for (const SpriteCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.colour << " slot " << std::dec << c.slot);
        const QoverHandle h = qoverAddSprite(0, c.slot, x, 5, c.colour);
        const QoverItem*  it = qoverItemAt(h, 0);
        ASSERT_NE(it, nullptr);
        const LmifPacketFT4* p = ft4(it);
        EXPECT_EQ(tagOf(it) >> kLmifLengthShift, 9u);
        EXPECT_EQ(p->head.code, c.code);
        EXPECT_EQ(p->blend, c.blend);
        EXPECT_EQ(p->ext & kLmifExtAlphaMask, kLmifExtAlphaMask);
        EXPECT_EQ(p->head.r, 0x10);
        EXPECT_EQ(p->head.b, 0x30);
        EXPECT_EQ(p->vertex[0].extra, 7);
        EXPECT_EQ(p->vertex[1].extra, c.page);
        EXPECT_EQ(p->material, 11u);
        EXPECT_EQ(p->vertex[0].xy.x, x);
        EXPECT_EQ(p->vertex[0].xy.y, 5);
        EXPECT_EQ(p->vertex[3].xy.x, x + c.w);
        EXPECT_EQ(p->vertex[3].xy.y, 5 + c.h);
        EXPECT_EQ(p->vertex[0].u, c.left);
        EXPECT_EQ(p->vertex[0].v, c.top);
        EXPECT_EQ(p->vertex[1].u, c.right);
        EXPECT_EQ(p->vertex[2].v, c.bottom);
        EXPECT_EQ(p->vertex[3].u, c.right);
        EXPECT_EQ(p->vertex[3].v, c.bottom);
        EXPECT_EQ(it->type, 2);  // the item format's type numbers are fixed
        // The mode byte stays in the item's flags, beside the dirty bit.
        EXPECT_EQ(it->flags, (c.colour >> 24) | kQoverFlagDirty);
        x += 50;
    }
}

// Rectangles and gradients as added: full alpha, the depth bit from colour bit
// 28, the gradient's top and bottom colours; a removed gradient is freed.
TEST_F(QoverTest, RectanglesAndGradientsAsAddedAndRemoved)
{
    const QoverHandle rect = qoverAddRect(0, 1, 2, 3, 4, 0x10ABCDEF);
    const QoverHandle ramp = qoverAddGradient(0, 10, 20, 30, 40, 0x01112233, 0x00445566);
    const QoverHandle text = qoverAddText(0, &gFont, "A", 0, 0, 0, 0);
    // The top byte 0x10 sets bit 28 of the colour and so the depth bit; 0x7F80 is full alpha.
    EXPECT_EQ(f4(qoverItemAt(rect, 0))->ext, 0x7F80u | kLmifExtDepth);
    EXPECT_EQ(ft4(qoverItemAt(text, 0))->ext & kLmifExtAlphaMask, kLmifExtAlphaMask);
    const LmifPacketG4* g = reinterpret_cast<const LmifPacketG4*>(qoverItemAt(ramp, 0)->packet);
    EXPECT_EQ(tagOf(g) >> kLmifLengthShift, 8u);
    EXPECT_EQ(g->head.code, kLmifCodeG4 | kLmifCodeSemi);
    EXPECT_EQ(g->blend, 0);
    EXPECT_EQ(g->ext & kLmifExtAlphaMask, kLmifExtAlphaMask);
    EXPECT_EQ(g->head.r, 0x11);
    EXPECT_EQ(g->head.b, 0x33);
    // The packet's head carries the colour of the first corner, so v holds the other three: the
    // second top corner, then the two at the bottom.
    const uint8_t want[3][3] = {{0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}, {0x44, 0x55, 0x66}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g->v[i].rgb.r, want[i][0]) << i;
        EXPECT_EQ(g->v[i].rgb.g, want[i][1]) << i;
        EXPECT_EQ(g->v[i].rgb.b, want[i][2]) << i;
    }
    // The far corner is 10 + 30 = 40 across and 20 + 40 = 60 down.
    EXPECT_EQ(g->v[2].xy.x, 40);
    EXPECT_EQ(g->v[2].xy.y, 60);
    EXPECT_EQ(qoverItemAt(ramp, 0)->type, 4);
    EXPECT_EQ(qoverItemAt(rect, 0)->type, 3);
    EXPECT_EQ(qoverItemAt(text, 0)->type, 5);

    qoverFlush();
    newFrame();
    qoverRemove(ramp);
    // A removal takes effect at once in the current buffer, here 1. Buffer 0 is freed at the next
    // flush, from the free list.
    EXPECT_EQ(qoverItemAt(ramp, 1)->type, 0);
    EXPECT_EQ(tagOf(qoverItemAt(ramp, 1)) >> kLmifLengthShift, 0u);
    EXPECT_EQ(gQoverFreeCount, 1);
    qoverFlush();
    EXPECT_EQ(qoverItemAt(ramp, 0)->type, kQoverFree);
}

// The add gets the very item that waits in the free list. It must take the handle off that list,
// or the flush would free the new rectangle in buffer 0.
TEST_F(QoverTest, RemovedAndReaddedInOneFrameIsNotFreed)
{
    const QoverHandle h = qoverAddRect(0, 0, 0, 8, 8, 0);
    qoverFlush();
    newFrame();
    qoverRemove(h);
    EXPECT_EQ(gQoverFreeCount, 1);
    EXPECT_EQ(qoverAddRect(0, 1, 1, 8, 8, 0), h);
    EXPECT_EQ(gQoverFreeCount, 0);
    qoverFlush();
    EXPECT_EQ(gQoverPool0[0].type, kQoverRect);
    EXPECT_NE(tagOf(&gQoverPool0[0]) >> kLmifLengthShift, 0u);
    EXPECT_EQ(f4(&gQoverPool0[0])->xy[0].x, 1);
}

TEST_F(QoverTest, HideAndShowKeepCodeAlphaAndBlend)
{
    const QoverHandle text = qoverAddText(0, &gFont, "ABC", 0, 0, 0x03102030, 0);
    const QoverHandle rect = qoverAddRect(0, 0, 0, 4, 4, 0x02000000);
    const QoverHandle ramp = qoverAddGradient(0, 0, 0, 4, 4, 0x04000000, 0);
    EXPECT_EQ(f4(qoverItemAt(rect, 0))->blend, 1);
    // Hides first, then shows. A hidden item has length 0, and showing must bring back the length
    // of its own packet type: 9 for FT4, 8 for G4 and 5 for F4.
    for (int show : {0, 1}) {
        qoverShow(text, show);
        qoverShow(rect, show);
        qoverShow(ramp, show);
        EXPECT_EQ(tagOf(qoverItemAt(ramp, 0)) >> kLmifLengthShift, show ? 8u : 0u);
        // The text was shown or hidden by its first handle alone, and all three glyphs must
        // follow.
        for (int g = 0; g < 3; g++) {
            const QoverItem* it = &gQoverPool1[g];
            EXPECT_EQ(tagOf(it) >> kLmifLengthShift, show ? 9u : 0u);
            if (show) {
                EXPECT_EQ(ft4(it)->head.code, kLmifCodeFT4 | kLmifCodeSemi);
                EXPECT_EQ(ft4(it)->blend, 2);
                EXPECT_EQ(ft4(it)->ext & kLmifExtAlphaMask, kLmifExtAlphaMask);
            }
        }
        EXPECT_EQ(tagOf(qoverItemAt(rect, 0)) >> kLmifLengthShift, show ? 5u : 0u);
    }
    EXPECT_EQ(f4(qoverItemAt(rect, 0))->blend, 1);
    EXPECT_EQ(f4(qoverItemAt(rect, 0))->head.code, kLmifCodeF4 | kLmifCodeSemi);
    const LmifPacketG4* g = reinterpret_cast<const LmifPacketG4*>(qoverItemAt(ramp, 0)->packet);
    EXPECT_EQ(g->head.code, kLmifCodeG4 | kLmifCodeSemi);
    EXPECT_EQ(g->blend, 3);
    EXPECT_EQ(qoverShow(kQoverNone, 1), 0);
    // Index 0xFFF lies beyond the pool. The setters answer 1 for a handle that names no item,
    // whereas qoverShow answers 0.
    EXPECT_EQ(qoverSetRect(0x0FFF, 0, 0, 1, 1), 1);
    EXPECT_EQ(qoverSetRectColor(0x2000, 0), 1);  // class 2 is no pool
    EXPECT_EQ(qoverSetColor(kQoverNone, &gFont, 0, 0), 1);
}

TEST_F(QoverTest, GlyphsTakeTheFontsTexelsAndSkipUnknownCodes)
{
    const QoverHandle h = qoverAddText(0, &gFont, "AzC", 100, 50, 0x00FF8040, 2);
    const QoverItem*  a = qoverItemAt(h, 0);
    const QoverItem*  c = qoverItemAt(a->nextGlyph, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nextGlyph, kQoverNone);
    EXPECT_EQ(ft4(a)->head.r, 0xFF);
    EXPECT_EQ(ft4(a)->head.b, 0x40);
    // The last argument of qoverAddText is added to the record's palette.
    EXPECT_EQ(ft4(a)->vertex[0].extra, 3 + 2);
    EXPECT_EQ(ft4(a)->vertex[1].extra, 0x40);
    EXPECT_EQ(ft4(a)->material, 9u);
    EXPECT_EQ(ft4(c)->vertex[0].xy.x, 100 + 5 + 1);  // 'z' neither draws nor advances
    EXPECT_EQ(ft4(c)->vertex[3].xy.x, 106 + 7);
    EXPECT_EQ(ft4(c)->vertex[3].xy.y, 60);
    EXPECT_EQ(ft4(c)->vertex[0].u, 16 + 16);
    EXPECT_EQ(ft4(c)->vertex[3].u, 16 + 16 + 7);
    EXPECT_EQ(ft4(c)->vertex[3].v, 32 + 10);
    // A glyph advances by its width plus 1, here 5 + 1 and 7 + 1.
    EXPECT_EQ(qoverTextWidth("AzC", &gFont), 6 + 8);
    EXPECT_EQ(qoverTextWidth("@D", &gFont), 0) << "the codes just outside the font";

    // Moving the first glyph lays out the rest again with the same advances: 'C' starts at 10 + 5
    // + 1 = 16 and ends at 16 + 7 = 23.
    EXPECT_EQ(qoverMoveText(h, 10, 20), 0);
    EXPECT_EQ(ft4(c)->vertex[0].xy.x, 16);
    EXPECT_EQ(ft4(c)->vertex[3].xy.x, 23);
    EXPECT_EQ(ft4(c)->vertex[3].xy.y, 30);
}

// Immediate text and rectangles go through the real packet writers and the
// overlay records the roller keeps, as the HUD's frame drawing does.
TEST_F(QoverTest, ImmediateTextAndRectanglesReachThePacketWriters)
{
    primFreshFrame();
    // These glyphs have u and v offsets of their own, so the sums below show both the page's
    // origin and the glyph's place on it.
    QoverGlyph glyphs[3] = {{3, 4, 5, 0}, {0, 0, 0, 0}, {20, 11, 7, 0}};
    QoverFont  font      = {&gPageIndex, 0, 9, 'A', 3, glyphs};
    qoverDrawText(&font, "AzC", 100, 50, 0x03A5C3E1, 0x1234);
    ASSERT_EQ(gLmifPrim3D, gLmifPrim3DBufferGroup + 2 * sizeof(LmifPacketFT4));
    const LmifPacketFT4* glyph = reinterpret_cast<const LmifPacketFT4*>(gLmifPrim3DBufferGroup);
    struct Want {
        int x, u, v, width;
    };
    // 'z' is outside the font: no glyph and no advance.
    const Want want[] = {{100, 16 + 3, 32 + 4, 5}, {100 + 5 + 1, 16 + 20, 32 + 11, 7}};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const LmifPacketFT4& p = glyph[i];
        const Want&          w = want[i];
        EXPECT_EQ(p.vertex[0].xy.x, w.x);
        EXPECT_EQ(p.vertex[0].xy.y, 50);
        EXPECT_EQ(p.vertex[3].xy.x, w.x + w.width);
        EXPECT_EQ(p.vertex[3].xy.y, 50 + 9);
        EXPECT_EQ(p.vertex[0].u, w.u);
        EXPECT_EQ(p.vertex[0].v, w.v);
        EXPECT_EQ(p.vertex[3].u, w.u + w.width);
        EXPECT_EQ(p.vertex[3].v, w.v + 9);
        // Only the top nibble of each channel survives; mode 3 blends with byte 2.
        EXPECT_EQ(p.head.r, 0xA0);
        EXPECT_EQ(p.head.g, 0xC0);
        EXPECT_EQ(p.head.b, 0xE0);
        EXPECT_EQ(p.head.code, kLmifCodeFT4 | kLmifCodeSemi);
        EXPECT_EQ(p.blend, 2);
        // Immediate text carries the caller's value here in place of the record's palette, 3.
        EXPECT_EQ(p.vertex[0].extra, 0x1234);
        EXPECT_EQ(p.material, 9u);
    }

    // The rectangle's colour keeps red in red once the writer has read it.
    qoverDrawRect(10, 20, 30, 40, 0x02112233);
    // The writers append to one buffer, so the rectangle follows the two glyph packets.
    const LmifPacketF4* rect = reinterpret_cast<const LmifPacketF4*>(gLmifPrim3DBufferGroup + 2 * sizeof(LmifPacketFT4));
    EXPECT_EQ(rect->head.r, 0x11);
    EXPECT_EQ(rect->head.g, 0x22);
    EXPECT_EQ(rect->head.b, 0x33);
    EXPECT_EQ(rect->head.code, kLmifCodeF4 | kLmifCodeSemi);
    EXPECT_EQ(rect->blend, 1);
    EXPECT_EQ(rect->xy[0].x, 10);
    EXPECT_EQ(rect->xy[0].y, 20);
    EXPECT_EQ(rect->xy[3].x, 40);
    EXPECT_EQ(rect->xy[3].y, 60);
    EXPECT_EXIT(qoverDrawText(nullptr, "A", 0, 0, 0, 0), ::testing::ExitedWithCode(3), "Null font in overlay");
}

// Enters n items in the dirty list, using the few items of pool 0 over and over. Clearing the
// flags after each call lets the same item be listed again.
void fillDirty(int n)
{
    for (int i = 0; i < n; i++) {
        qoverShow(QoverHandle(i % kQoverPool0Items), 1);
        gQoverPool0[i % kQoverPool0Items].flags = 0;
    }
}

// Every item of all four pools added (a flush after each layer), then the
// first n removed in one frame and flushed.
void removeAndFlush(size_t n)
{
    std::vector<QoverHandle> all;
    for (int layer : {0, 1}) {
        for (QoverHandle h; (h = qoverAddRect(layer, 0, 0, 1, 1, 0)) != kQoverNone;)
            all.push_back(h);
        for (QoverHandle h; (h = qoverAddText(layer, &gFont, "A", 0, 0, 0, 0)) != kQoverNone;)
            all.push_back(h);
        // Empties the dirty list before the items of the next layer are added.
        qoverFlush();
    }
    // 572 is the number of items in the four pools together. Exit code 1 differs from both the 0
    // and the 3 that the callers expect, so a wrong count cannot pass.
    if (all.size() != 572)
        std::exit(1);
    for (size_t i = 0; i < n; i++)
        qoverRemove(all[i]);
    qoverFlush();
}

// Each list is tried one entry below its limit and at it: 571 removals pass and 572 are fatal. The
// statements run in child processes, so the pools here stay as they were, and exit(0) shows that
// the call before it returned.
TEST_F(QoverTest, FatalErrors)
{
    EXPECT_EXIT((removeAndFlush(571), std::exit(0)), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(removeAndFlush(572), ::testing::ExitedWithCode(3), "free list overflow");
    EXPECT_EXIT(qoverAddText(0, nullptr, "A", 0, 0, 0, 0), ::testing::ExitedWithCode(3), "Null font in overlay");
    EXPECT_EXIT(qoverTextWidth("A", nullptr), ::testing::ExitedWithCode(3), "Null font in overlay");
    EXPECT_EXIT((fillDirty(kQoverListSlots - 1), std::exit(0)), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fillDirty(kQoverListSlots), ::testing::ExitedWithCode(3), "dirty list overflow");
}

// Writes the low byte first: 300 is 0x012C and becomes 0x2C, 0x01.
void putI16(std::vector<uint8_t>& b, size_t at, int16_t v)
{
    b[at]     = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Builds a font blob: a 12 byte header with the glyph count at 0 and the height at 4, then 13
// bytes for each glyph, its code followed by u, v and width at offsets 1, 5 and 9. Bytes not
// written stay zero. Three glyphs make 12 + 39 = 51 bytes.
std::vector<uint8_t> fontBlob(std::initializer_list<std::array<int, 4>> glyphs, uint8_t height)
{
    std::vector<uint8_t> b(12 + 13 * glyphs.size());
    b[0] = uint8_t(glyphs.size());
    b[4] = height;
    size_t at = 12;
    for (const auto& g : glyphs) {
        b[at] = uint8_t(g[0]);
        putI16(b, at + 1, int16_t(g[1]));
        putI16(b, at + 5, int16_t(g[2]));
        putI16(b, at + 9, int16_t(g[3]));
        at += 13;
    }
    return b;
}

TEST(QoverFontTest, ParsedFromBlobs)
{
    qmemStaticInit(1 << 16);
    gQoverFontCount                = 0;
    static QoverFont          font = {&gPageIndex, 9, 0, 0, 0, nullptr};
    // The codes are out of order, so the first code has to be the lowest one and not the first
    // listed. '0' is 48 and 'C' is 67, which makes 20 glyphs.
    const std::vector<uint8_t> b   = fontBlob({{'C', 20, 2, 7}, {'0', 1, 3, 4}, {'A', 300, 4, 5}}, 12);
    ASSERT_EQ(qoverParseFont(b.data(), uint32_t(b.size()), &font), 0);
    EXPECT_EQ(font.height, 12);
    EXPECT_EQ(font.firstCode, '0');
    EXPECT_EQ(font.glyphCount, 'C' - '0' + 1);
    EXPECT_EQ(font.zero, 0);
    EXPECT_EQ(font.glyphs['A' - '0'].u, 300);
    EXPECT_EQ(font.glyphs['A' - '0'].v, 4);
    EXPECT_EQ(font.glyphs['C' - '0'].width, 7);
    EXPECT_EQ(font.glyphs['B' - '0'].width, 0);  // unlisted codes stay empty
    EXPECT_EQ(gQoverFontCount, 1);
    EXPECT_EQ(gQoverFonts[0], &font);
    // 'B' lies within the span though the blob does not list it, so it still advances by 0 + 1. A
    // code outside the span would add nothing.
    EXPECT_EQ(qoverTextWidth("0AB", &font), 5 + 6 + 1);

    // Short blobs and a code span the byte count cannot hold are refused.
    QoverFont other = {&gPageIndex, 0, 0, 0, 0, nullptr};
    EXPECT_EQ(qoverParseFont(b.data(), uint32_t(b.size() - 1), &other), 1);
    // Codes 0 to 255 need a count of 256, one more than a byte holds.
    const std::vector<uint8_t> wide = fontBlob({{0, 0, 0, 1}, {255, 0, 0, 1}}, 8);
    EXPECT_EQ(qoverParseFont(wide.data(), uint32_t(wide.size()), &other), 1);
    EXPECT_EQ(gQoverFontCount, 1);
    EXPECT_EXIT(qoverParseFont(b.data(), uint32_t(b.size()), nullptr), ::testing::ExitedWithCode(3),
                "Null font in overlay");

    // A blob without glyphs is a font of first code 255 and count 2; codes
    // 0 to 254 are the widest span the count holds.
    const std::vector<uint8_t> none = fontBlob({}, 6);
    ASSERT_EQ(none.size(), 12u);
    ASSERT_EQ(qoverParseFont(none.data(), uint32_t(none.size()), &other), 0);
    EXPECT_EQ(other.firstCode, 255);
    // 0 - 255 + 1 is -254, which leaves 2 in a byte.
    EXPECT_EQ(other.glyphCount, 2);
    EXPECT_EQ(other.height, 6);
    const std::vector<uint8_t> widest = fontBlob({{0, 0, 0, 1}, {254, 0, 0, 3}}, 8);
    ASSERT_EQ(qoverParseFont(widest.data(), uint32_t(widest.size()), &other), 0);
    EXPECT_EQ(other.glyphCount, 255);
    EXPECT_EQ(other.glyphs[254].width, 3);

    // Seven registered fonts take an eighth; eight take no more.
    gQoverFontCount = 7;
    EXPECT_EQ(qoverParseFont(b.data(), uint32_t(b.size()), &other), 0);
    EXPECT_EQ(gQoverFonts[7], &other);
    EXPECT_EXIT(qoverParseFont(b.data(), uint32_t(b.size()), &other), ::testing::ExitedWithCode(3), "Overflow");
    // gQoverFonts holds addresses and one of them is that of a local, so the count goes back to 0
    // before the test returns.
    gQoverFontCount = 0;
}

}  // namespace
