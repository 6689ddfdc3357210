#include "driver/drvwidehud.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/vsl/qoverii.h"
#include "driver/drvwide.h"
#include "driver/drvwide2d.h"
#include "support/hudpackets.h"

TEST(DrvWideHud, AnchorsFromTheHorizontalExtent)
{
    struct Case { int32_t l, r; uint8_t want; };
    const Case kCases[] = {
        {300, 323, kDrvHudLeft}, {300, 324, kDrvHudCentre}, {0, 656, kDrvHudCentre},
        {330, 327, kDrvHudRight}, {600, 640, kDrvHudRight}, {0, 40, kDrvHudLeft},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(drvWideHudAnchorOf(c.l, c.r), c.want) << c.l << ".." << c.r;
}

TEST(DrvWideHud, PacketBoxesByCode)
{
    alignas(4) uint8_t p[164] = {};
    DrvWideBox         b;
    hudFt4(p, 30, 40, 10, 20);  // corners given in any order
    ASSERT_EQ(drvWidePacketBox(p, &b), 1);
    EXPECT_EQ(std::vector<int32_t>({b.left, b.top, b.right, b.bottom}), std::vector<int32_t>({10, 20, 30, 40}));
    p[7] |= kLmifCodeSemi;  // semi-transparent: the same code
    EXPECT_EQ(drvWidePacketBox(p, &b), 1);
    hudFt4(p, 10, 20, 30, 40, 0xFFFFFF, 0x7F80 | kLmifExtWorld);  // world space: left out
    EXPECT_EQ(drvWidePacketBox(p, &b), 0);

    // every code with a box, its vertices where the layout keeps them
    struct Code { uint8_t code; int32_t count; int32_t at[4]; int32_t ext; };
    const Code kCodes[] = {
        {0x20, 3, {8, 12, 16}, 24},     {0x28, 4, {8, 12, 16, 20}, 28},  {0x2C, 4, {8, 18, 28, 38}, 52},
        {0x38, 4, {8, 16, 24, 32}, 40}, {0x3C, 4, {12, 24, 36, 48}, 60}, {0x40, 2, {8, 12}, 20},
        {0x50, 2, {8, 16}, 24},
    };
    for (const Code& c : kCodes) {
        std::memset(p, 0x55, sizeof p);  // whatever lies elsewhere is not read
        p[7] = c.code;
        p[c.ext] = 0;
        for (int32_t i = 0; i < c.count; i++) {
            const int16_t xy[2] = {int16_t(-5 + 100 * i), int16_t(7 - 3 * i)};
            std::memcpy(p + c.at[i], xy, 4);
        }
        ASSERT_EQ(drvWidePacketBox(p, &b), 1) << int(c.code);
        EXPECT_EQ(std::vector<int32_t>({b.left, b.top, b.right, b.bottom}),
                  std::vector<int32_t>({-5, 7 - 3 * (c.count - 1), -5 + 100 * (c.count - 1), 7}))
            << int(c.code);
        p[c.ext] = 0x20;
        EXPECT_EQ(drvWidePacketBox(p, &b), 0) << int(c.code);
    }
    p[7] = 0xF8;  // draw area, and a code nobody writes
    EXPECT_EQ(drvWidePacketBox(p, &b), 0);
    p[7] = 0x60;
    EXPECT_EQ(drvWidePacketBox(p, &b), 0);
}

namespace {
struct Pools {
    QoverItem large[kQoverPool1Items];
    QoverItem small[kQoverPool0Items];
    uint8_t   largeAnchor[kQoverPool1Items];
    uint8_t   smallAnchor[kQoverPool0Items];
    Pools()
    {
        std::memset(large, 0, sizeof large);
        std::memset(small, 0, sizeof small);
        std::memset(largeAnchor, 9, sizeof largeAnchor);
        std::memset(smallAnchor, 9, sizeof smallAnchor);
    }
    void run()
    {
        drvWideHudPools(large, kQoverPool1Items, small, kQoverPool0Items, largeAnchor, smallAnchor);
    }
    // A text of glyphs 10 wide from x, items first, first + 1, ...; next fields
    // hold handles of the large pool, as the HUD stores them.
    void text(int32_t first, int32_t glyphs, int16_t x, int16_t y, int16_t h = 12)
    {
        for (int32_t i = 0; i < glyphs; i++) {
            const uint16_t next = i + 1 < glyphs ? uint16_t(0x1000 | (first + i + 1)) : kQoverNone;
            hudItem(&large[first + i], kQoverGlyph, int16_t(x + 11 * i), y, int16_t(x + 11 * i + 10),
                    int16_t(y + h), 0xFFFFFF, next);
        }
    }
};
}  // namespace

TEST(DrvWideHud, GlyphChainsAreTextsAnchoredAsAWhole)
{
    Pools p;
    p.text(0, 3, 20, 100);   // at the left
    p.text(5, 7, 285, 100);  // across the middle: its first glyph alone would be left, its last right
    p.text(20, 2, 580, 100); // at the right
    // a glyph pointing at one outside the pool ends its text
    hudItem(&p.large[30], kQoverGlyph, 600, 200, 610, 212, 0xFFFFFF, 0x1000 | 500);
    // two glyphs pointing at each other have no head: each takes its own box
    hudItem(&p.large[40], kQoverGlyph, 290, 300, 300, 312, 0xFFFFFF, 0x1000 | 41);
    hudItem(&p.large[41], kQoverGlyph, 340, 300, 350, 312, 0xFFFFFF, 0x1000 | 40);
    // a glyph without a box is centred; an item of another type has no anchor
    hudItem(&p.large[50], kQoverGlyph, 0, 0, 10, 10);
    p.large[50].packet[7] = 0x60;
    hudItem(&p.large[51], kQoverSprite, 0, 0, 10, 10);
    p.run();
    for (int32_t i : {0, 1, 2})
        EXPECT_EQ(p.largeAnchor[i], kDrvHudLeft) << i;
    for (int32_t i = 5; i < 12; i++)
        EXPECT_EQ(p.largeAnchor[i], kDrvHudCentre) << i;
    EXPECT_EQ(p.largeAnchor[20], kDrvHudRight);
    EXPECT_EQ(p.largeAnchor[21], kDrvHudRight);
    EXPECT_EQ(p.largeAnchor[30], kDrvHudRight);
    EXPECT_EQ(p.largeAnchor[40], kDrvHudLeft);
    EXPECT_EQ(p.largeAnchor[41], kDrvHudRight);
    EXPECT_EQ(p.largeAnchor[50], kDrvHudCentre);
    EXPECT_EQ(p.largeAnchor[51], 0);
    EXPECT_EQ(p.largeAnchor[3], 0);  // free
}

TEST(DrvWideHud, ATextInsideAWiderOneTakesItsAnchor)
{
    Pools p;
    p.text(0, 32, 20, 100, 20);    // 20..371 x 100..120: left
    p.text(40, 3, 320, 105, 10);   // 320..352 inside it: would be right alone
    p.text(50, 3, 320, 200, 10);   // the same below it: right
    p.text(60, 32, 20, 300, 4);    // less than half as tall as the one inside:
    p.text(100, 3, 320, 296, 10);  // it keeps its own
    p.run();
    EXPECT_EQ(p.largeAnchor[40], kDrvHudLeft);
    EXPECT_EQ(p.largeAnchor[42], kDrvHudLeft);
    EXPECT_EQ(p.largeAnchor[50], kDrvHudRight);
    EXPECT_EQ(p.largeAnchor[100], kDrvHudRight);
    EXPECT_EQ(p.largeAnchor[0], kDrvHudLeft);
}

TEST(DrvWideHud, OverlappingShapesMoveTogether)
{
    Pools p;
    // a chain of touching boxes, joined through the middle one: 100..400 is left,
    // though the last alone would be right
    hudItem(&p.small[2], kQoverRect, 100, 10, 200, 30);
    hudItem(&p.small[7], kQoverRect, 260, 20, 400, 40);
    hudItem(&p.small[5], kQoverRect, 200, 30, 260, 50);
    // a full-screen backdrop is too wide to join anything
    hudItem(&p.small[0], kQoverRect, 0, 0, 640, 480);
    // a bar enclosed by a wider text takes the text's anchor
    p.text(0, 24, 200, 400, 20);  // 200..463: right
    hudItem(&p.small[9], kQoverSprite, 210, 405, 300, 415);
    // content without a box is centred; a free item has none
    hudItem(&p.small[11], kQoverRect, 600, 0, 620, 10);
    p.small[11].packet[7] = 0xE1;
    p.run();
    EXPECT_EQ(p.smallAnchor[2], kDrvHudLeft);
    EXPECT_EQ(p.smallAnchor[5], kDrvHudLeft);
    EXPECT_EQ(p.smallAnchor[7], kDrvHudLeft);
    EXPECT_EQ(p.smallAnchor[0], kDrvHudCentre);
    EXPECT_EQ(p.smallAnchor[9], kDrvHudRight);
    EXPECT_EQ(p.smallAnchor[11], kDrvHudCentre);
    EXPECT_EQ(p.smallAnchor[1], 0);
}

TEST(DrvWideHud, EnclosingTextsAtTheirEdges)
{
    // outer: glyphs from x at y..y+h; inner: one glyph from x at y..y+h
    struct Case { int16_t ox, glyphs, oy, oh, ix, iy, ih; uint8_t want; };
    const Case kCases[] = {
        {300, 30, 100, 20, 300, 105, 10, kDrvHudRight},  // the same left edge: inside (alone left)
        {20, 32, 100, 20, 361, 105, 10, kDrvHudLeft},    // the same right edge: inside (alone right)
        {20, 32, 100, 20, 330, 115, 10, kDrvHudLeft},    // its centre on the bottom edge
        {20, 32, 100, 20, 330, 95, 10, kDrvHudLeft},     // its centre on the top edge
        {20, 32, 100, 20, 330, 116, 10, kDrvHudRight},   // its centre one below the bottom edge
        {20, 32, 100, 20, 330, 94, 10, kDrvHudRight},    // its centre one above the top edge
    };
    for (const Case& c : kCases) {
        Pools p;
        p.text(0, c.glyphs, c.ox, c.oy, c.oh);
        p.text(100, 1, c.ix, c.iy, c.ih);
        p.run();
        EXPECT_EQ(p.largeAnchor[100], c.want) << c.ox << " " << c.ix << "," << c.iy;
    }
}

TEST(DrvWideHud, OnlyShapesUpTo320WideJoin)
{
    // the second box alone is right; joined to the first at the left it is left
    struct Case { int16_t right; uint8_t want; };
    const Case kCases[] = {{320, kDrvHudLeft}, {321, kDrvHudRight}};
    for (const Case& c : kCases) {
        Pools p;
        hudItem(&p.small[0], kQoverRect, 0, 10, c.right, 30);
        hudItem(&p.small[1], kQoverRect, c.right, 20, 400, 40);
        p.run();
        EXPECT_EQ(p.smallAnchor[1], c.want) << c.right;
    }
}

TEST(DrvWideHud, At512ItemsOfEachKindAreLookedAt)
{
    std::vector<QoverItem> large(513), small(513);
    std::memset(large.data(), 0, large.size() * sizeof(QoverItem));
    std::memset(small.data(), 0, small.size() * sizeof(QoverItem));
    for (int32_t i : {511, 512}) {
        hudItem(&large[i], kQoverGlyph, 20, 20, 30, 30);
        hudItem(&small[i], kQoverRect, 600, 20, 630, 30);
    }
    std::vector<uint8_t> la(513, 9), sa(513, 9);
    drvWideHudPools(large.data(), 513, small.data(), 513, la.data(), sa.data());
    EXPECT_EQ(la[511], kDrvHudLeft);
    EXPECT_EQ(sa[511], kDrvHudRight);
    EXPECT_EQ(la[512], 9);
    EXPECT_EQ(sa[512], 9);
}

TEST(DrvWideHud, GlyphRunsAreTouchingQuadsOnOneLine)
{
    alignas(4) static uint8_t buffer[10 * 156];
    std::vector<const uint8_t*> run;
    for (int i = 0; i < 6; i++) {
        hudFt4(buffer + i * 156, int16_t(100 + 9 * i), 50, int16_t(108 + 9 * i), 60);
        run.push_back(buffer + i * 156);
    }
    EXPECT_EQ(drvWideGlyphRun(run.data(), 6), 6);
    EXPECT_EQ(drvWideGlyphRun(run.data(), 4), 4);
    hudFt4(buffer + 3 * 156, 128, 50, 136, 60);  // a gap of one
    EXPECT_EQ(drvWideGlyphRun(run.data(), 6), 3);
    hudFt4(buffer + 3 * 156, 127, 51, 135, 60);  // another top
    EXPECT_EQ(drvWideGlyphRun(run.data(), 6), 3);
    // written right to left, each 156 bytes before the last
    std::vector<const uint8_t*> back = {run[2], run[1], run[0]};
    EXPECT_EQ(drvWideGlyphRun(back.data(), 3), 3);
    std::vector<const uint8_t*> skip = {run[0], run[2]};  // touching, not neighbours in memory
    hudFt4(buffer + 2 * 156, 109, 50, 117, 60);
    EXPECT_EQ(drvWideGlyphRun(skip.data(), 2), 1);
    hudF4(buffer, 100, 50, 108, 60);  // no textured quad at the front
    EXPECT_EQ(drvWideGlyphRun(run.data(), 6), 1);
}

namespace {
alignas(16) uint8_t gElsewhere[2 * 156];  // packets outside the pools and the buffers

class DrvWideWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        gQtwScreenW = 1920;
        gQtwScreenH = 1080;
        drvWideSetPacketDrawer(hudRecordAnchor);
        gHudDrawnCount = 0;
    }
    void TearDown() override { drvWideSetPacketDrawer(nullptr); }
    static std::vector<uint8_t> drawn() { return {gHudDrawnAnchors, gHudDrawnAnchors + gHudDrawnCount}; }
};
}  // namespace

TEST_F(DrvWideWalk, EachPacketIsDrawnUnderItsAnchor)
{
    // buffer 1 of both pools: a right-hand text and a left-hand rectangle
    QoverItem* text = gQoverPool1 + kQoverPool1Items + 10;
    hudItem(&text[0], kQoverGlyph, 560, 20, 570, 30, 0xFFFFFF, 0x1000 | 11);
    hudItem(&text[1], kQoverGlyph, 571, 20, 581, 30);
    QoverItem* rect = gQoverPool0 + kQoverPool0Items + 3;
    hudItem(rect, kQoverRect, 10, 10, 60, 40);
    // a line of immediate text in the middle, then a lone glyph at the left
    uint8_t* b = gLmifPrim3DBufferGroup;
    for (int i = 0; i < 4; i++)
        hudFt4(b + 156 * i, int16_t(300 + 11 * i), 200, int16_t(310 + 11 * i), 210);
    hudFt4(b + 156 * 4, 20, 300, 30, 310);
    // a packet elsewhere, and a hidden item passed through undrawn
    hudF4(gElsewhere, 600, 400, 630, 420);
    QoverItem* hidden = gQoverPool0 + kQoverPool0Items + 4;
    hudItem(hidden, kQoverRect, 600, 0, 630, 10);
    hidden->packet[3] &= 0x0F;

    void* order[] = {rect, hidden, &text[0], &text[1], b, b + 156, b + 312, b + 468, b + 624, gElsewhere};
    const int count = sizeof order / sizeof order[0];
    for (int i = 0; i < count; i++)
        hudLink(order[i], i + 1 < count ? order[i + 1] : nullptr);
    uint32_t head = hudHead(order[0]);

    wideDrawList(&head);
    const std::vector<uint8_t> anchored = {kDrvHudLeft,   kDrvHudRight,  kDrvHudRight, kDrvHudCentre, kDrvHudCentre,
                                           kDrvHudCentre, kDrvHudCentre, kDrvHudLeft,  0};
    EXPECT_EQ(drawn(), anchored);
    EXPECT_EQ(gHudAnchor, 0);

    // with another HUD layer chosen the buffer's packets have no anchor
    gHudDrawnCount          = 0;
    gQoverLayerGroup.layer  = 1;
    wideDrawList(&head);
    EXPECT_EQ(drawn(), (std::vector<uint8_t>{kDrvHudLeft, kDrvHudRight, kDrvHudRight, 0, 0, 0, 0, 0, 0}));
    gQoverLayerGroup.layer = 0;

    // a screen no wider than 4:3 has no anchors at all
    gHudDrawnCount = 0;
    gQtwScreenW    = 1440;
    wideDrawList(&head);
    EXPECT_EQ(drawn(), std::vector<uint8_t>(9, 0));

    // a screen only a little wider than 4:3 has them
    gHudDrawnCount = 0;
    gQtwScreenW    = 1500;
    wideDrawList(&head);
    EXPECT_EQ(drawn(), anchored);
}

TEST_F(DrvWideWalk, BothFrameBuffersOfThePoolsAreAnchored)
{
    std::memset(gQoverPool0, 0, sizeof gQoverPool0);
    std::memset(gQoverPool1, 0, sizeof gQoverPool1);
    QoverItem* glyph0 = gQoverPool1;
    QoverItem* glyph1 = gQoverPool1 + kQoverPool1Items;
    QoverItem* rect0  = gQoverPool0;
    QoverItem* rect1  = gQoverPool0 + kQoverPool0Items;
    hudItem(glyph0, kQoverGlyph, 600, 20, 610, 30);
    hudItem(glyph1, kQoverGlyph, 20, 20, 30, 30);
    hudItem(rect0, kQoverRect, 10, 10, 60, 40);
    hudItem(rect1, kQoverRect, 580, 10, 630, 40);
    void* order[] = {glyph0, glyph1, rect0, rect1};
    for (int i = 0; i < 4; i++)
        hudLink(order[i], i + 1 < 4 ? order[i + 1] : nullptr);
    uint32_t head = hudHead(order[0]);
    wideDrawList(&head);
    EXPECT_EQ(drawn(), (std::vector<uint8_t>{kDrvHudRight, kDrvHudLeft, kDrvHudLeft, kDrvHudRight}));
}

TEST_F(DrvWideWalk, APacketElsewhereEndsTheGlyphRun)
{
    uint8_t* b = gLmifPrim3DBufferGroup;
    for (int i = 0; i < 3; i++)
        hudFt4(b + 156 * i, int16_t(20 + 11 * i), 200, int16_t(30 + 11 * i), 210);
    hudF4(gElsewhere, 600, 400, 630, 420);
    // the run is gathered along the links only while they stay in the buffer:
    // the glyph after the packet elsewhere starts a run of its own
    hudFt4(b + 312, 600, 200, 610, 210);
    void* order[] = {b, b + 156, gElsewhere, b + 312};
    for (int i = 0; i < 4; i++)
        hudLink(order[i], i + 1 < 4 ? order[i + 1] : nullptr);
    uint32_t head = hudHead(order[0]);
    wideDrawList(&head);
    EXPECT_EQ(drawn(), (std::vector<uint8_t>{kDrvHudLeft, kDrvHudLeft, 0, kDrvHudRight}));
}

namespace {
std::vector<uint8_t> gEveryAnchor;
void recordEveryAnchor(LmifPacket*) { gEveryAnchor.push_back(gHudAnchor); }
}  // namespace

TEST_F(DrvWideWalk, AGlyphRunGathersAt256Packets)
{
    // 257 touching glyphs 2 wide: the first 256 span 0..511 (left); the last,
    // alone at 512..513, is right
    const int n = 257;
    uint8_t*  b = gLmifPrim3DBufferGroup;
    for (int i = 0; i < n; i++)
        hudFt4(b + 156 * i, int16_t(2 * i), 200, int16_t(2 * i + 1), 210);
    for (int i = 0; i < n; i++)
        hudLink(b + 156 * i, i + 1 < n ? b + 156 * (i + 1) : nullptr);
    uint32_t head = hudHead(b);
    gEveryAnchor.clear();
    drvWideSetPacketDrawer(recordEveryAnchor);
    wideDrawList(&head);
    ASSERT_EQ(gEveryAnchor.size(), size_t(n));
    EXPECT_EQ(gEveryAnchor[0], kDrvHudLeft);
    EXPECT_EQ(gEveryAnchor[255], kDrvHudLeft);
    EXPECT_EQ(gEveryAnchor[256], kDrvHudRight);
}
