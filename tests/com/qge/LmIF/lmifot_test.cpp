/*
 * Exercises a list of drawing packets from writing to drawing. The writers take space in a 2-D or
 * a world buffer, fill in a packet and link it into an entry of gQoverOt; the walk then goes from
 * the last entry down to entry 0 and turns packets into primitive calls, which PrimRecorder
 * captures. 2-D packets each use up an entry, so they draw in written order, while world packets
 * share entry 0 unless told otherwise and draw last-inserted first. The fixture starts each test
 * with a fresh frame, and the last two tests run the flush and shake functions through an engine's
 * update lists.
 */
#include "com/qge/LmIF/lmifot.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "platform/vslslot32.h"
#include "support/debugprint.h"
#include "support/primrecord.h"
#include "support/qtwengine.h"

namespace {

// Colour 0 with brightness 255 leaves the writers' own colour arguments in force, so a test that
// sets a colour state cannot affect the next one.
class LmifOtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lmifSetBlend(0, 255);
        primFreshFrame();
    }
    // Starting at the highest entry gives back-to-front order; entry 0 comes last.
    void drawAll() { lmifDrawList(&gQoverOt[kLmifOtEntries - 1]); }
    PrimRecorder rec;
};

// A packet written by hand at the 2-D cursor into the cursor entry, as the
// menu frame and the colour bars do.
template <class T>
T* handPacket(uint8_t code, uint32_t length)
{
    // The space may hold an earlier frame's packet, hence the clearing. The tag is assigned whole,
    // so this has to happen before the insert links the packet. Moving the cursor down one entry
    // afterwards makes the next 2-D packet draw later than this one.
    T* p = reinterpret_cast<T*>(lmifPrimTake(sizeof(T)));
    if (!p)
        return nullptr;
    std::memset(p, 0, sizeof(T));
    p->head.code = code;
    p->head.tag  = length << kLmifLengthShift;
    lmifOtInsert(lmifGetOrderTable(), p);
    lmifSetOrderTable(lmifGetOrderTable() - 1);
    return p;
}

void setRGB(LmifRGB* c, uint8_t r, uint8_t g, uint8_t b) { *c = {r, g, b, 0}; }

// Kinds are 0 for a triangle, 1 for a quad, 2 for a line, 3 for setting the clip and 4 for
// clearing it. For kind 3 the loop below compares just the kind and the count, so the other fields
// stay 0.
struct WantCall {
    int      kind;
    uint32_t flags, material;
    float    x, y;     // first vertex of the record
    uint8_t  r, g, b, a;
    float    u, v;
};

TEST_F(LmifOtTest, EveryCodeWrittenAndWalkedBackToFront)
{
    // The recorder needs a size for each texture handle, because texel positions are divided by
    // it: a u of 64 on handle 7 becomes about 1.
    rec.textures[7] = {64, 32};
    rec.textures[9] = {512, 512};
    uint8_t sprite[64] = {};
    sprite[48]         = 7;  // frame 1's material handle
    uint8_t screen[36] = {};
    screen[32]         = 9;

    ASSERT_EQ(lmifSetClip(10, 20, 110, 220), 1);
    // Colours hold red in the low byte, so 0x00332211 is red 0x11, green 0x22, blue 0x33. The last
    // four arguments are two corners, not a corner and a size.
    ASSERT_EQ(lmifFillRect(0x00332211, 0, 10, 20, 30, 40), 1);
    ASSERT_EQ(lmifDrawSprite(sprite, 1, 0, 1, 0, 0, 2, 100, 50, 64, 32), 1);
    ASSERT_EQ(lmifDrawLine(0x665544, 0, 1, 2, 3, 4), 1);
    ASSERT_EQ(lmifSetPictureScreen(screen), 1);

    LmifPacketG4* g4 = handPacket<LmifPacketG4>(kLmifCodeG4, kLmifLenG4);
    ASSERT_NE(g4, nullptr);
    g4->head.r = 10, g4->head.g = 20, g4->head.b = 30;
    g4->ext    = 0x7F80;
    // Corners go row by row: top left, top right, bottom left, bottom right. The recorded quad
    // begins with the second of them, which is why its first vertex is expected at 100, 0.
    const LmifXY g4xy[4] = {{0, 0}, {100, 0}, {0, 50}, {100, 50}};
    g4->xy0              = g4xy[0];
    // The head's colour belongs to vertex 0 and the other three have their own. Red 40 marks
    // vertex 1, the one expected first in the record.
    for (int i = 0; i < 3; ++i) {
        g4->v[i].xy = g4xy[i + 1];
        setRGB(&g4->v[i].rgb, uint8_t(40 + i), 0, 0);
    }

    LmifPacketGT4* gt4 = handPacket<LmifPacketGT4>(kLmifCodeGT4 | kLmifCodeSemi, kLmifLenGT4);
    ASSERT_NE(gt4, nullptr);
    gt4->head.r = gt4->head.g = gt4->head.b = 0x70;
    gt4->page     = 0x0020;  // additive
    gt4->ext      = 0x7F82;
    gt4->material = 9;
    // These values belong to vertex 0, which lands in the record's second slot. The expected row
    // therefore shows position 0, 0 and texel 0 from the zeroed vertex 1.
    gt4->xy0      = {8, 16};
    gt4->u0 = 4, gt4->v0 = 6;
    for (int i = 0; i < 3; ++i)
        setRGB(&gt4->v[i].rgb, 0x70, 0x70, 0x70);

    const LmifPoint3D pts[4] = {
        {1, 2, 3, 0x0000FF}, {4, 5, 6, 0x00FF00}, {7, 8, 9, 0xFF0000}, {10, 11, 12, 0x808080}};
    // Mode bit 8 places the points in world space, and adding 1 makes the polygon half
    // transparent. The last argument is an overlay index, with 0 for no texture.
    ASSERT_EQ(lmifDrawPoly3D(8, 3, pts, 0), 1);
    ASSERT_EQ(lmifDrawPoly3D(8 | 1, 4, pts, 0), 1);  // followed by a draw-mode packet
    ASSERT_EQ(lmifDrawLine3D(2, &pts[0], &pts[1]), 1);

    drawAll();

    const float k = 640.0f / 512;
    // The first seven rows are 2-D packets in written order; the last three share entry 0 and come
    // out in reverse. The sprite shows the arithmetic: its top right corner is at x (100 + 64) *
    // 1.25 = 205 and y 50 + 104 = 154, with u pushed out by a hundredth of a texel. The two
    // packets written by hand keep their coordinates unscaled and unshifted.
    const WantCall want[] = {
        {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                                           // clip
        {1, 0x200000D, 0, 30 * k, 124, 0x11, 0x22, 0x33, 255, 0, 0},                 // F4
        {1, 0x2004107, 7, 164 * k, 154, 255, 255, 255, 255, float((64 + 0.01) / 64), float(0.01 / 32)},  // FT4 subtractive
        {2, 0x2001202, 0, 3 * k, 108, 0x44, 0x55, 0x66, 128, 0, 0},                  // LineF2
        {1, 0x200000D, 9, 512 * k, -32, 255, 255, 255, 255, float((512 + 0.01) / 512), float(0.01 / 512)},  // picture
        {1, 0x200120E, 0, 100, 0, 40, 0, 0, 255, 0, 0},                              // G4
        {1, 0x2002206, 9, 0, 0, 0x70, 0x70, 0x70, 255, float(0.01 / 512), float(0.01 / 512)},    // GT4 additive
        {2, 0x2202, 0, 4, 5, 0, 255, 0, 128, 0, 0},                                  // LineG2, entry 0 from here
        {1, 0x6507, 0, 4, 5, 255, 0, 0, 128, 0, 0},                                  // world F4, half
        {0, 0x1200, 0, 1, 2, 255, 0, 0, 255, 0, 0},                                  // world F3
    };
    // The count has to match before the loop, which indexes the recorded calls by the rows of the
    // table.
    ASSERT_EQ(rec.calls.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(::testing::Message() << "call " << i);
        const PrimCall& c = rec.calls[i];
        const WantCall& w = want[i];
        EXPECT_EQ(c.kind, w.kind);
        EXPECT_EQ(c.count, 1);
        if (w.kind >= 3)
            continue;
        EXPECT_EQ(c.flags, w.flags);
        EXPECT_EQ(c.material, w.material);
        EXPECT_EQ(c.v[0].x, w.x);
        EXPECT_EQ(c.v[0].y, w.y);
        EXPECT_EQ(c.v[0].r, w.r);
        EXPECT_EQ(c.v[0].g, w.g);
        EXPECT_EQ(c.v[0].b, w.b);
        EXPECT_EQ(c.v[0].a, w.a);
        EXPECT_EQ(c.v[0].u, w.u);
        EXPECT_EQ(c.v[0].v, w.v);
    }
    // The clip: 10 x 640/512 truncated, y + 16 less the 32-line lift, 100 and 200 wide and high.
    EXPECT_EQ(rec.calls[0].rect[0], 12.0f);
    EXPECT_EQ(rec.calls[0].rect[1], 4.0f);
    EXPECT_EQ(rec.calls[0].rect[2], 125.0f);
    EXPECT_EQ(rec.calls[0].rect[3], 200.0f);
    // Quads hand their vertices over as the ring 1, 0, 2, 3; lines as 1, 0.
    const PrimCall& rect = rec.calls[1];
    EXPECT_EQ(rect.v[1].x, 10 * k);
    EXPECT_EQ(rect.v[2].y, 144.0f);
    EXPECT_EQ(rect.v[3].x, 30 * k);
    EXPECT_EQ(rect.v[3].y, 144.0f);
    const PrimCall& spr = rec.calls[2];  // bottom texels pulled up by a hundredth
    EXPECT_EQ(spr.v[2].v, float((32 - 0.01) / 32));
    EXPECT_EQ(spr.v[1].u, float(0.01 / 64));
    EXPECT_EQ(rec.calls[3].v[1].x, 1 * k);
    EXPECT_EQ(rec.calls[3].v[1].y, 106.0f);
    // The packet holds points 0, 1, 3, 2, and the ring order 1, 0, 2, 3 turns that into points 1,
    // 0, 3, 2. So slot 2 shows point 3 with x 10, and slot 3 shows point 2 with z 9.
    const PrimCall& quad3d = rec.calls[8];  // points 2 and 3 swapped into console order and back
    EXPECT_EQ(quad3d.v[1].x, 1.0f);
    EXPECT_EQ(quad3d.v[2].x, 10.0f);
    EXPECT_EQ(quad3d.v[3].z, 9.0f);
    EXPECT_EQ(rec.calls[7].v[1].z, 3.0f);
    // Triangles keep the order in which their points were given.
    EXPECT_EQ(rec.calls[9].v[2].y, 8.0f);
    EXPECT_EQ(rec.calls[9].v[1].z, 6.0f);
}

TEST_F(LmifOtTest, EntriesAndHiddenPackets)
{
    drawAll();
    EXPECT_TRUE(rec.calls.empty());  // the walk reaches entry 0's end mark

    // Two packets in one entry draw last-inserted first; a length of 0 passes through.
    static LmifPacketLineF2 lines[3];
    // The packets are static because a link is an offset from an anchor variable and reaches about
    // 128 MiB either way; a packet on the stack could lie outside that. The second endpoint is
    // recorded first, so its x of i tells which line was drawn.
    for (int i = 0; i < 3; ++i) {
        std::memset(&lines[i], 0, sizeof lines[i]);
        lines[i].head.tag  = (i == 1 ? 0 : kLmifLenLineF2) << kLmifLengthShift;
        lines[i].head.code = kLmifCodeLineF2;
        lines[i].xy[1]     = {int16_t(i), 0};
        lmifOtInsert(&gQoverOt[500], &lines[i]);
    }
    EXPECT_EQ(gQoverOt[500] >> kLmifLengthShift, 0u);  // the entry keeps its own length
    drawAll();
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].v[0].x, 2.0f);
    EXPECT_EQ(rec.calls[1].v[0].x, 0.0f);

    // A reset table forgets them.
    rec.calls.clear();
    lmifResetOrderTable();
    EXPECT_EQ(gLmifFlushPending, 1u);
    drawAll();
    EXPECT_TRUE(rec.calls.empty());
}

// The first three fields go into the packet; the rest is what the first recorded vertex and the
// call's flags must show.
struct QuadCase {
    uint8_t  code, blend;
    uint32_t ext;
    uint32_t flags;
    uint8_t  alpha;
    float    x, u;
};

TEST_F(LmifOtTest, TexturedQuadStatesFromCodeBlendAndExtension)
{
    rec.textures[3] = {128, 64};
    const uint32_t a40 = 0x40u << kLmifExtAlphaShift;
    // Code 0x2C is the opaque textured quad and 0x2E the semi-transparent one, where blend picks
    // the mode. Without an alpha in the extension word, the half and subtractive rows expect 128
    // and the additive row 255. The 512 scale turns x 100 into 100 * 640 / 512 = 125.
    const QuadCase kCases[] = {
        {0x2E, 2, 0, 0x2004107, 128, 100, float((20 + 0.01) / 128)},                               // subtractive, point filter
        {0x2E, 2, kLmifExtAlpha | a40, 0x2004107, 0x40, 100, float((20 + 0.01) / 128)},            // alpha from the word
        {0x2E, 0, kLmifExtBilinear, 0x2006503, 128, 100, float((20 + 0.01) / 128)},                // half
        {0x2E, 5, kLmifExtBilinear, 0x2002203, 255, 100, float((20 + 0.01) / 128)},                // additive
        {0x2C, 2, kLmifExtAlpha | a40, 0x200000D, 255, 100, float((20 + 0.01) / 128)},             // opaque ignores both
        {0x2C, 0, kLmifExtDepth | kLmifExtBilinear, 0x2000008, 255, 100, float((20 + 0.01) / 128)},  // depth-tested
        {0x2C, 0, kLmifExtScale512 | kLmifExtBilinear, 0x2000009, 255, 125, float((20 + 0.01) / 128)},
        {0x2C, 0, kLmifExtFloatUv | kLmifExtBilinear, 0x2000009, 255, 100, 0.75f},
        {0x2C, 0, kLmifExtWorld | kLmifExtDepth | kLmifExtBilinear, 0x8, 255, 1.5f, float((20 + 0.01) / 128)},
        // A world-space quad without depth testing is still no 2-D quad.
        {0x2C, 0, kLmifExtWorld | kLmifExtBilinear, 0x9, 255, 1.5f, float((20 + 0.01) / 128)},
    };
    static LmifPacketFT4 p;
    for (const QuadCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "code " << int(c.code) << " ext " << std::hex << c.ext);
        std::memset(&p, 0, sizeof p);
        p.head.tag  = kLmifLenFT4 << kLmifLengthShift;
        p.head.code = c.code;
        p.blend     = c.blend;
        p.ext       = c.ext;
        p.material  = 3;
        // All four corners are alike, so vertex order cannot matter here. Each source has its own
        // value instead: x is 100 or 125 from xy and 1.5 from world, and u comes from texel 20 or
        // is 0.75 as given.
        for (int i = 0; i < 4; ++i) {
            p.vertex[i].xy = {100, 40};
            p.vertex[i].u  = 20;
            p.uv[i]        = {0.75f, 0.25f};
            p.world[i]     = {1.5f, 2.5f, 3.5f, 0};
        }
        rec.calls.clear();
        lmifDrawPrimitive(&p.head);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].flags, c.flags);
        EXPECT_EQ(rec.calls[0].v[0].a, c.alpha);
        EXPECT_EQ(rec.calls[0].v[0].x, c.x);
        EXPECT_EQ(rec.calls[0].v[0].u, c.u);
    }
    // No material, or no texture to measure, draws nothing.
    rec.calls.clear();
    p.ext      = 0;
    // Handle 0 means no material, while 4 is a handle for which the recorder has no size.
    p.material = 0;
    lmifDrawPrimitive(&p.head);
    p.material = 4;
    lmifDrawPrimitive(&p.head);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(LmifOtTest, ColourStateScalesByBrightnessAndSetsAlpha)
{
    uint8_t sprite[48] = {};
    // Bits 15-31 of a reused buffer's extension word stay as they were.
    reinterpret_cast<LmifPacketFT4*>(gLmifPrimStart)->ext = 0xABCD8000u;
    // Brightness 128 halves the colour: red 0x80, green 0x40 and blue 0x20 become 0x40, 0x20 and
    // 0x10.
    lmifSetBlend(0x00204080, 128);
    ASSERT_EQ(lmifDrawSprite(sprite, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8), 1);
    ASSERT_EQ(lmifFillRect(0x00FFFFFF, 1, 0, 0, 8, 8), 1);
    // Colour 0 switches the colour state off, so the next rectangle takes its argument again.
    lmifSetBlend(0, 0);
    ASSERT_EQ(lmifFillRect(0x00030201, 0, 0, 0, 8, 8), 1);
    const LmifPacketFT4* spr = reinterpret_cast<const LmifPacketFT4*>(gLmifPrimStart);
    EXPECT_EQ(spr->head.r, 0x40);
    EXPECT_EQ(spr->head.g, 0x20);
    EXPECT_EQ(spr->head.b, 0x10);
    // Alpha sits from bit 7 up: 128 << 7 is 0x4000, which with the 6 and the kept upper bits makes
    // 0xABCDC006.
    EXPECT_EQ(spr->ext, 0xABCD8000u | 128u << 7 | 6);
    // Packets lie back to back in the order of the calls, so the first rectangle starts right
    // behind the sprite.
    const LmifPacketF4* rect = reinterpret_cast<const LmifPacketF4*>(gLmifPrimStart + sizeof(LmifPacketFT4));
    EXPECT_EQ(rect->head.r, 0x40);  // the colour state wins over the argument
    EXPECT_EQ(rect->head.code, kLmifCodeF4 | kLmifCodeSemi);
    const LmifPacketF4* plain = rect + 1;
    EXPECT_EQ(plain->head.r, 0x01);
    EXPECT_EQ(plain->head.b, 0x03);
    EXPECT_EQ(plain->ext, 0x7F86u);  // brightness 0 draws opaque alpha
    drawAll();
    ASSERT_EQ(rec.calls.size(), 2u);  // a sprite frame without a material draws nothing
    EXPECT_EQ(rec.calls[0].v[0].a, 128);  // semi-transparent: alpha from the word
    EXPECT_EQ(rec.calls[0].flags, 0x2006507u);
}

TEST_F(LmifOtTest, ScreenScaleFollowsTheEngine)
{
    // The size is read when the packet is drawn, so changing it here is enough. x becomes 333 *
    // 1366 / 640, about 710.75, and y 277 * 767 / 480, about 442.62. The comparison is exact: the
    // product is formed in double and rounded to float once.
    gStripScale0 = 1366.0f;
    gLmifScreenH = 767.0f;
    static LmifPacketF3 p;
    std::memset(&p, 0, sizeof p);
    p.head.tag  = kLmifLenF3 << kLmifLengthShift;
    p.head.code = kLmifCodeF3;
    p.xy[0]     = {333, 277};
    lmifDrawPrimitive(&p.head);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].v[0].x, float(333.0 * 1366.0 * (1.0 / 640)));
    EXPECT_EQ(rec.calls[0].v[0].y, float(277.0 * 767.0 * (1.0 / 480)));
}

TEST_F(LmifOtTest, UncodedConsoleCodesAreLoggedOthersSkipped)
{
    DebugPrintCapture   log;
    static LmifPacket   p;
    const struct { uint8_t code; const char* name; } kCodes[] = {
        {0x24, "FT3"},    {0x30, "G3"},     {0x34, "GT3"},  {0x48, "LINEF3"}, {0x4C, "LINEF4"},
        {0x58, "LINEG3"}, {0x5E, "LINEG4"}, {0x64, "SPRT"}, {0x74, "SPRT8"},  {0x7C, "SPRT16"},
    };
    for (const auto& c : kCodes) {
        // Clearing before each code keeps an earlier message from satisfying a later check.
        log.clear();
        p.code = c.code;
        lmifDrawPrimitive(&p);
        EXPECT_TRUE(log.has(std::string("DrawPrim:  Prim not coded ") + c.name + "\n")) << log.text();
    }
    log.clear();
    // The casts give the elements one common type, without which the braced list has no deducible
    // type. None of these codes may log or draw anything.
    for (uint8_t code : {uint8_t(0x60), uint8_t(0x44), uint8_t(0x10), kLmifCodeDrawMode}) {
        p.code = code;
        lmifDrawPrimitive(&p);
    }
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(LmifOtTest, ClipAcrossTheWholeScreenClearsTheViewport)
{
    ASSERT_EQ(lmifSetClip(0, 0, 639, 479), 1);
    const LmifPacketDrawArea* p = reinterpret_cast<const LmifPacketDrawArea*>(gLmifPrimStart);
    // The OR is 0 only if all four fields are 0. Corner 639, 479 counts as the full 640 by 480
    // screen, and such an empty area draws as a clear instead of a clip rectangle.
    EXPECT_EQ(p->x | p->y | p->width | p->height, 0);
    EXPECT_EQ(p->head.code, kLmifCodeDrawArea);
    drawAll();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].kind, 4);
}

TEST_F(LmifOtTest, WritersNeedABegunFrame)
{
    gPrimCursorGroup = nullptr;
    gLmifPrim3D      = nullptr;
    const LmifPoint3D pt[2] = {};
    EXPECT_EQ(lmifSetClip(1, 2, 3, 4), 0);
    EXPECT_EQ(lmifFillRect(0, 0, 1, 2, 3, 4), 0);
    EXPECT_EQ(lmifDrawLine3D(0, &pt[0], &pt[1]), 0);
    // All ones in 32 bits marks an unusable world cursor just as null does. The refusal has to
    // come before the points are read, since three are announced and the array holds two.
    gLmifPrim3D = reinterpret_cast<uint8_t*>(uintptr_t(0xFFFFFFFFu));
    EXPECT_EQ(lmifDrawPoly3D(8, 3, pt, 0), 0);
}

TEST_F(LmifOtTest, FullBuffersAndTheFrontEntryRefusePackets)
{
    // 1023 entries lie behind the front one: the 1024th 2-D packet has none.
    for (int i = 0; i < kLmifOtEntries - 1; ++i)
        ASSERT_EQ(lmifDrawLine(0, 0, i, 0, i, 1), 1) << i;
    EXPECT_EQ(lmifGetOrderTable(), &gQoverOt[0]);
    EXPECT_EQ(lmifDrawLine(0, 0, 0, 0, 0, 1), 0);
    // A cursor set in front of the table is pulled back to entry 0.
    lmifSetOrderTable(&gQoverOt[-5]);
    EXPECT_EQ(lmifGetOrderTable(), &gQoverOt[0]);
    drawAll();
    ASSERT_EQ(rec.calls.size(), size_t(kLmifOtEntries - 1));
    EXPECT_EQ(rec.calls[0].v[1].x, 0.0f);  // written order
    EXPECT_EQ(rec.calls.back().v[1].x, 1022 * 1.25f);

    // The 2-D buffer: a packet that would pass its end is refused, a smaller one still fits.
    lmifBegin();
    // This leaves four bytes less than a textured quad needs. The sprite and the picture are
    // refused, yet the smaller clip packet fits, and the cursor check below shows that a refused
    // packet takes no space.
    const uint32_t taken = kLmifPrimBytes - sizeof(LmifPacketFT4) + 4;
    ASSERT_NE(lmifPrimTake(taken), nullptr);
    uint8_t sprite[48] = {};
    EXPECT_EQ(lmifDrawSprite(sprite, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8), 0);
    EXPECT_EQ(lmifSetPictureScreen(sprite), 0);
    EXPECT_EQ(lmifSetClip(1, 2, 3, 4), 1);
    EXPECT_EQ(gPrimCursorGroup, gLmifPrimStart + taken + sizeof(LmifPacketDrawArea));
    EXPECT_EQ(lmifPrimTake(sizeof(LmifPacketFT4)), nullptr);

    // The world buffer: 636 gouraud lines of 128 bytes fit in 81,520 bytes.
    const LmifPoint3D pt[2] = {{1, 1, 1, 0}, {2, 2, 2, 0}};
    int written = 0;
    // Ends at the first refused line: 636 * 128 = 81,408 bytes, and the 112 left over are too few
    // for another. World lines share entry 0, so the table cannot run out first.
    while (lmifDrawLine3D(0, &pt[0], &pt[1]))
        ++written;
    EXPECT_EQ(written, int(kLmifPrim3DBytes / sizeof(LmifPacketLineG2)));
    EXPECT_LE(gLmifPrim3D, gLmifPrim3DBufferGroup + kLmifPrim3DBytes);
    // A semi-transparent polygon and its draw-mode packet go in together or not at all.
    lmifResetOrderTable();
    // Leaves 136 bytes. The polygon's 132 and the draw mode's 8 need 140, so the semi-transparent
    // call is refused, while the opaque one needs just the 132.
    gLmifPrim3D = gLmifPrim3DBufferGroup + kLmifPrim3DBytes - sizeof(LmifPacketF4) - 4;
    const LmifPoint3D quad[4] = {};
    EXPECT_EQ(lmifDrawPoly3D(8 | 1, 4, quad, 0), 0);
    EXPECT_EQ(lmifDrawPoly3D(8, 4, quad, 0), 1);
    // Entry 0 must link to the packet that ends at the cursor, so the refused call left nothing
    // behind.
    EXPECT_EQ(gQoverOt[0] & kVslPacketEnd, vslPacketLink(gLmifPrim3D - sizeof(LmifPacketF4)));
}

TEST_F(LmifOtTest, WorldPolygonsAndTheirFatalCases)
{
    const LmifPoint3D pts[4] = {};
    EXPECT_EQ(lmifDrawPoly3D(8, 5, pts, 0), 0);
    EXPECT_EQ(lmifDrawPoly3D(8, 2, pts, 0), 0);  // no polygon, nothing read past the points
    EXPECT_EQ(gLmifPrim3D, gLmifPrim3DBufferGroup);
    // The fatal cases end the process with code 3. They run in a child process, so the buffers
    // here stay as they are.
    EXPECT_EXIT(lmifDrawPoly3D(0, 3, pts, 0), ::testing::ExitedWithCode(3), "Uncoded for polygons in screen space");
    EXPECT_EXIT(lmifDrawPoly3D(8, 3, pts, 1), ::testing::ExitedWithCode(3), "Not coded for textured tris");
    EXPECT_EQ(lmifDrawPoly3D(8, 4, pts, 1), 0);  // overlay slot without a texture

    // A textured quad takes its texels and page from the overlay material.
    gLmifOverlayLookup = [](uint32_t index, LmifOverlayView* out) {
        *out = {{16, 32, 0, 0}, 64, 16, 3, 0x25, 11};
        return index == 6 ? 1 : 0;
    };
    ASSERT_EQ(lmifDrawPoly3D(8 | 2, 4, pts, 6), 1);
    const LmifPacketFT4* p = reinterpret_cast<const LmifPacketFT4*>(gLmifPrim3DBufferGroup);
    EXPECT_EQ(p->head.code, kLmifCodeFT4 | kLmifCodeSemi);
    EXPECT_EQ(p->blend, 1);
    EXPECT_EQ(p->ext & 0x7FFF, 0x7FB0u);
    EXPECT_EQ(p->material, 11u);
    EXPECT_EQ(p->vertex[0].extra, 3);
    EXPECT_EQ(p->vertex[1].extra, 0x25);
    // The far corner is the last texel inside the area, start + size - 1: 79 across and 47 down.
    EXPECT_EQ(p->vertex[3].u, 16 + 63);
    EXPECT_EQ(p->vertex[3].v, 32 + 15);
    EXPECT_EQ(gLmifPrim3D, gLmifPrim3DBufferGroup + sizeof(LmifPacketFT4));  // no draw-mode packet
    // The lookup is a global that outlasts the test, so it goes back to reporting no textures.
    gLmifOverlayLookup = [](uint32_t, LmifOverlayView*) { return 0; };
}

// Slot 3 alone has a texture. The view gives the texel corners 1, 2 and 30, 40 as well as their
// distance, 29 by 38.
int overlayWithTexture(uint32_t index, LmifOverlayView* out)
{
    *out = {{1, 2, 30, 40}, 29, 38, 5, 0x10, 12};
    return index == 3 ? 1 : 0;
}

// Finds a packet by its byte offset in the world buffer, where packets follow each other without
// gaps. The offsets in the tests are sums of packet sizes: 124 for a flat line, 132 for a flat
// quad, 156 for a textured quad and 8 for a draw mode.
template <class T>
const T* worldAt(uint32_t offset)
{
    return reinterpret_cast<const T*>(gLmifPrim3DBufferGroup + offset);
}

TEST_F(LmifOtTest, ScreenBars)
{
    gLmifOverlayLookup = overlayWithTexture;
    LmifBarParams params{};
    params.width = 40, params.height = 30;
    // The width and height come from the parameters. Centring puts the left edge at 10 - 40 / 2 =
    // -10 and the right edge at 30, while y runs from 20 to 50.
    ASSERT_EQ(lmifFillScreenBar(0x00102030, 10, 20, 0x200 | 8, &params), 1);  // centred across x
    const LmifPacketF4* bar = worldAt<LmifPacketF4>(0);
    EXPECT_EQ(bar->head.code, kLmifCodeF4);
    EXPECT_EQ(bar->head.r, 0x30);
    EXPECT_EQ(bar->head.b, 0x10);
    EXPECT_EQ(bar->xy[0].x, -10);
    EXPECT_EQ(bar->xy[3].x, 30);
    EXPECT_EQ(bar->xy[3].y, 50);

    params.right = 100, params.bottom = 60;
    ASSERT_EQ(lmifFillScreenBar(0x02FFFFFF, 0, 0, 0x80 | 0x20, &params), 1);  // moved left by its width
    const LmifPacketF4* semi = worldAt<LmifPacketF4>(132);
    EXPECT_EQ(semi->head.code, kLmifCodeF4 | kLmifCodeSemi);
    EXPECT_EQ(semi->blend, 1);
    EXPECT_EQ(semi->xy[0].x, -100);
    EXPECT_EQ(semi->xy[1].x, 0);
    EXPECT_EQ(worldAt<LmifPacketDrawMode>(264)->word, 0xE1000620u);

    // With mode bit 4 the first argument is an overlay index instead of a colour, and the size
    // comes from the overlay, so no parameters are needed. Mirroring swaps the u values: 30 on the
    // left and 1 on the right.
    ASSERT_EQ(lmifFillScreenBar(3, 50, 60, 4 | 1 | 0x2000, nullptr), 1);  // textured, mirrored
    const LmifPacketFT4* tex = worldAt<LmifPacketFT4>(272);
    EXPECT_EQ(tex->head.code, kLmifCodeFT4 | kLmifCodeSemi);
    EXPECT_EQ(tex->blend, 1);
    EXPECT_EQ(tex->material, 12u);
    EXPECT_EQ(tex->vertex[0].extra, 5);
    EXPECT_EQ(tex->vertex[1].extra, 0x10);
    EXPECT_EQ(tex->vertex[0].u, 30);
    EXPECT_EQ(tex->vertex[1].u, 1);
    EXPECT_EQ(tex->vertex[2].v, 40);
    EXPECT_EQ(tex->vertex[3].xy.x, 50 + 29);
    EXPECT_EQ(tex->vertex[3].xy.y, 60 + 38);
    EXPECT_EQ(lmifFillScreenBar(4, 0, 0, 4, nullptr), 0);  // overlay slot without a texture

    params.entry = 700;
    ASSERT_EQ(lmifFillScreenBar(0, 1, 1, 0x200 | 0x1000, &params), 1);
    // The offset is 132 + 132 + 8 + 156 = 428, so the refused bar took no space. Mode bit 0x1000
    // takes the table entry from the parameters instead of using entry 0.
    EXPECT_EQ(gQoverOt[700] & kVslPacketEnd, vslPacketLink(gLmifPrim3DBufferGroup + 428));

    // Walked: entry 700 first, then entry 0 last-inserted first; draw modes pass.
    drawAll();
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[1].flags, 0x2002207u);  // additive; the textured bar has no texture to measure here
    EXPECT_EQ(rec.calls[2].flags, 0x200000Du);
    EXPECT_EQ(rec.calls[2].v[0].x, 30.0f);  // the 640-wide scale
    EXPECT_EXIT(lmifFillScreenBar(0, 0, 0, 0, &params), ::testing::ExitedWithCode(3), "Cannot get size of object");
    gLmifOverlayLookup = [](uint32_t, LmifOverlayView*) { return 0; };
}

TEST_F(LmifOtTest, ShapeLists)
{
    gLmifOverlayLookup = overlayWithTexture;
    uint8_t list[128] = {};
    uint8_t* r = list;
    // Each shape is a kind byte, a flag byte and a run of 16-bit values; kind 255 ends the list.
    // Copying the first two bytes of an int yields its low half on a little-endian machine.
    auto put16 = [&](int v) { std::memcpy(r, &v, 2), r += 2; };
    *r++ = 0, *r++ = 1;  // semi-transparent line
    for (int v : {0x7FFF, 1, 2, 3, 4})
        put16(v);
    *r++ = 17, *r++ = 0;
    for (int v : {0x0400, 10, 10, 20, 10, 20, 20, 10, 20})
        put16(v);
    *r++ = 50, *r++ = 0;
    // The values are x, y, overlay index, the two scales, colour and the number stored in the
    // first vertex's extra field. At scale 2 the 29 by 38 overlay becomes 58 by 76. In colour
    // 0x1F84 the digits F, 8 and 4 become red 0xF0, green 0x80 and blue 0x40.
    for (int v : {5, 6, 3, 2, 2, 0x1F84, 9})
        put16(v);
    *r++ = 48, *r++ = 0;  // keeps kind 50's scale
    for (int v : {0, 0, 3, 0x0FFF, 1})
        put16(v);
    *r++ = 255;
    ASSERT_EQ(lmifDrawTextGlyph(100, 200, list), 1);

    const LmifPacketLineF2* line = worldAt<LmifPacketLineF2>(0);
    EXPECT_EQ(line->head.code, kLmifCodeLineF2 | kLmifCodeSemi);
    EXPECT_EQ(line->head.r, 0xE0);
    EXPECT_EQ(line->xy[1].x, 103);
    EXPECT_EQ(line->xy[1].y, 204);
    const LmifPacketF4* quad = worldAt<LmifPacketF4>(124);
    EXPECT_EQ(quad->head.r, 0x00);
    EXPECT_EQ(quad->head.b, 0x00);
    EXPECT_EQ(quad->head.g, 0x00);
    EXPECT_EQ(quad->xy[2].x, 110);  // point 3
    EXPECT_EQ(quad->xy[2].y, 220);
    EXPECT_EQ(quad->xy[3].x, 120);  // point 2
    const LmifPacketFT4* big = worldAt<LmifPacketFT4>(256);
    EXPECT_EQ(big->head.code, kLmifCodeFT4 | kLmifCodeSemi);
    EXPECT_EQ(big->blend, 0);
    EXPECT_EQ(big->head.r, 0xF0);
    EXPECT_EQ(big->head.g, 0x80);
    EXPECT_EQ(big->head.b, 0x40);
    EXPECT_EQ(big->vertex[0].extra, 9);
    EXPECT_EQ(big->vertex[0].xy.x, 105);
    EXPECT_EQ(big->vertex[3].xy.x, 105 + 58);
    EXPECT_EQ(big->vertex[3].xy.y, 206 + 76);
    EXPECT_EQ(big->vertex[3].u, 30);
    const LmifPacketFT4* small = worldAt<LmifPacketFT4>(412);
    EXPECT_EQ(small->head.code, kLmifCodeFT4);
    EXPECT_EQ(small->vertex[3].xy.x, 100 + 58);
    EXPECT_EQ(gLmifPrim3D, gLmifPrim3DBufferGroup + 568);

    // Kind 49's corner is left + width x scale summed in float, then truncated:
    // 1 + 4097 x 4097 rounds to 16785408 where 1 + trunc(16785408) is one more.
    uint8_t sized[40] = {};
    r = sized;
    *r++ = 50, *r++ = 0;
    for (int v : {0, 0, 3, 4097, 4097, 0x0FFF, 1})
        put16(v);
    *r++ = 49, *r++ = 0;
    for (int v : {1, 1, 3, 0, 0, 4097, 4097, 0x0FFF, 1})
        put16(v);
    *r++ = 255;
    // Resetting the table also rewinds the world buffer, so offsets count from 0 again.
    lmifResetOrderTable();
    ASSERT_EQ(lmifDrawTextGlyph(0, 0, sized), 1);
    const LmifPacketFT4* scaled = worldAt<LmifPacketFT4>(156);
    EXPECT_EQ(scaled->vertex[0].xy.x, 1);
    // The low 16 bits of 16785408 are 8192; truncating before the addition would give 8193.
    EXPECT_EQ(scaled->vertex[3].xy.x, int16_t(16785408 & 0xFFFF));
    EXPECT_EQ(scaled->vertex[3].xy.y, int16_t(16785408 & 0xFFFF));

    // An overlay slot without a texture ends the list there.
    list[2 + 10 + 20 + 6] = 4;
    lmifResetOrderTable();
    EXPECT_EQ(lmifDrawTextGlyph(0, 0, list), 0);
    EXPECT_EQ(gLmifPrim3D, gLmifPrim3DBufferGroup + 256);
    EXPECT_EQ(lmifDrawTextGlyph(0, 0, nullptr), 0);
    const uint8_t bad[] = {33, 0, 0, 0};
    EXPECT_EXIT(lmifDrawTextGlyph(0, 0, bad), ::testing::ExitedWithCode(3), "Can not get size of object");
    gLmifOverlayLookup = [](uint32_t, LmifOverlayView*) { return 0; };
}

TEST(LmifOtReach, OutOfReachPacketsAndTheEndMarkAbort)
{
    uint32_t* entry = &gQoverOt[3];
    // The address is computed as an integer, since it lies outside any object. It is there to be
    // refused, not read.
    auto      at    = [](intptr_t d) {
        return reinterpret_cast<void*>(reinterpret_cast<intptr_t>(&vslPacketAnchor) + d);
    };
    EXPECT_DEATH(lmifOtInsert(entry, at((1 << 27) - 1)), "is too far from the link anchor");
    EXPECT_DEATH(lmifOtInsert(entry, at(-(1 << 27) - 4)), "is too far from the link anchor");
    // An offset of -1 would read as the end of the list.
    EXPECT_DEATH(lmifOtInsert(entry, at(-1)), "is too far from the link anchor");
}

TEST(LmifOtFlush, FlushFunctionsDrawQueuedFramesOnce)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    PrimRecorder rec;
    // These flags are globals that earlier tests may have left set, and a leftover request would
    // draw in the first update below.
    gLmifFlushPending = gLmifFlushPending2 = 0;
    lmifInit();
    lmifInit();  // registered once
    lmifRegisterFlush();
    lmifRegisterFlush();
    lmifBegin();
    ASSERT_EQ(lmifDrawLine(0, 0, 0, 0, 1, 1), 1);
    gStripScale0 = 1.0f;
    qtwRunUpdateList(2);
    EXPECT_TRUE(rec.calls.empty());  // nothing queued
    EXPECT_EQ(gStripScale0, 640.0f);  // the screen size comes from the engine

    // The request makes the next update draw the queued line and clear the flag.
    lmifRequestFlush2();
    qtwRunUpdateList(2);
    EXPECT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(gLmifFlushPending2, 0u);
    // Resetting raises the other flag, gLmifFlushPending. The update answers it with the emptied
    // table, so the count of calls stays at 1.
    lmifResetOrderTable();  // an action frame: only its own (empty) table
    qtwRunUpdateList(2);
    EXPECT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(gLmifFlushPending, 0u);

    lmifUnregisterFlush();
    lmifShutdown();
    EXPECT_EQ(gLmifPrimStart, nullptr);
    lmifRequestFlush2();
    qtwRunUpdateList(2);
    EXPECT_EQ(gLmifFlushPending2, 1u);  // no longer registered
}

TEST(LmifOtShake, ScriptOffsetsTheViewThenRemovesItself)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    QtwCamera* camera = qtwCameraFirst();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(qtwCameraBegin(camera), 1);
    // The script is a run of signed x, y pairs, one for each update, and -128 ends it. A step is
    // worth 0.005, so 3 and -2 shift the view by 0.015 and -0.01.
    static const int8_t kScript[] = {3, -2, int8_t(0x80)};
    lmifpsxSetup(kScript);
    // Taken after the setup, so the count includes the shake's own function, which must be gone
    // after the second update.
    const uint32_t before = gQtwUpdateLists[1].count;
    qtwRunUpdateList(1);
    EXPECT_EQ(camera->camera->viewOffset.x, float(3 * 0.005));
    EXPECT_EQ(camera->camera->viewOffset.y, float(-2 * 0.005));
    qtwRunUpdateList(1);
    EXPECT_EQ(camera->camera->viewOffset.x, 0.0f);
    EXPECT_EQ(camera->camera->viewOffset.y, 0.0f);
    EXPECT_EQ(gQtwUpdateLists[1].count, before - 1);
    qtwCameraEnd();
}

}  // namespace
