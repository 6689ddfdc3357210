/*
 * Drives the qprim drawing layer from asset bytes to texture and draw packet. Each test builds its
 * assets in memory with the primArt writers and hands them to start() as an id-to-bytes library;
 * the qprim loaders then read them by id. Results are observed at three points: textures built
 * during loading collect in eng.filled, packets reach rec.calls when the ordering table is walked,
 * and messages go to log. The qprim state, clip rectangle and asset tables are global, so a test
 * body depends on the order of its own calls, and start() has to come before the first load or
 * draw.
 */
#include "com/qge/qprim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwmat.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qprimint.h"
#include "platform/vslslot32.h"
#include "support/debugprint.h"
#include "support/primart.h"
#include "support/primengine.h"
#include "support/primrecord.h"

namespace {
using Library = std::vector<std::pair<uint32_t, std::string>>;

// The value restarts at base after mod steps, so with the default arguments byte 254 is 254 and
// byte 255 is 0 again. Tests use this to know a pixel's value from its position.
std::vector<uint8_t> ramp(size_t n, uint8_t base = 0, uint8_t mod = 255)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = uint8_t(base + i % mod);
    return v;
}

// A one-frame image of a size with pixels counting up and a palette of the given colours.
PrimArtImage image(uint16_t w, uint16_t h, uint16_t bits, std::vector<uint16_t> palette)
{
    PrimArtImage img;
    img.bits = bits;
    // The byte count is w x h x bits / 8 in whole numbers: 4 x 2 pixels at 4 bits give 4 bytes
    // holding 0, 1, 2, 3. At 8 bits a pixel's value is therefore its index in the picture, up to
    // 254.
    img.frames.push_back({w, h, 0, 0, ramp(size_t(w) * h * bits / 8, 0, bits == 8 ? 255 : 250)});
    img.palettes.push_back(std::move(palette));
    return img;
}

// Colour i has the level i % 32 in each channel, so the index can be read back from a texel:
// colour 17 shows as 17 << 3. From 32 on the ramp repeats, and colour 32 is black like colour 0.
std::vector<uint16_t> greys(int n)
{
    std::vector<uint16_t> p;
    for (int i = 0; i < n; i++)
        p.push_back(primArt15(i % 32, i % 32, i % 32));
    return p;
}

// Capitals A and B and a digit, dense from 'A' to 'C' with 'C' empty-sized elsewhere.
PrimArtFont capitals()
{
    PrimArtFont f;
    f.width = 16, f.height = 8;
    f.bitmap.assign(16 * 8, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            f.bitmap[y * 16 + x] = uint8_t(x < 4 ? 1 : x < 8 ? 2 : 0);
    // 48 colours make three palettes of 16; the text test switches between the first two.
    f.palette = greys(48);
    // The first four numbers are the glyph's place and size in the bitmap, then come its x and y
    // offsets and the extra space after it. A advances the pen by 1 + 4 + 1 = 6, and so does B by
    // 0 + 4 + 2. A covers the columns of value 1 and B those of value 2, so a pixel tells which
    // letter it came from.
    f.glyphs  = {{0, 0, 4, 6, 1, 2, 1, 0, 'A'}, {4, 0, 4, 6, 0, 0, 2, 0, 'B'}, {8, 0, 3, 5, 0, 0, 0, 0, 'C'}};
    return f;
}

// Holds the log, the engine and the recorder for one test. A test calls start() with its library,
// loads assets, and reads packets through frame() or by walking the ordering table itself.
class QprimTest : public ::testing::Test {
protected:
    void start(const Library& lib)
    {
        ASSERT_TRUE(eng.start(lib));
        // Puts back the textureSize entry that was in place when the fixture was built, whatever
        // eng.start() has left in the table.
        gLmifEngine.textureSize = real.textureSize;
        // Fixes the screen that the expected positions rest on. At a width of 640 the tests expect
        // x to be scaled by 1.25, so that 512 lands on 640.
        gStripScale0 = 640.0f, gLmifScreenH = 480.0f;
        lmifSetBlend(0, 255);
    }
    // The 2-D frame as drawn: cleared to nothing, then the body's packets.
    template <class F>
    std::vector<PrimCall> frame(F body)
    {
        // Key 4 takes the place of a full-screen picture set through key 1 or 2, so the clear adds
        // no packet and index 0 of the result is the first thing the body drew.
        qprimSet(4, 0);
        qprimClear();
        body();
        // Emptied just before the walk, so the result holds this list's packets and nothing
        // recorded earlier.
        rec.calls.clear();
        lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
        return rec.calls;
    }
    // Reads the 32-bit little-endian material handle at byte 32 of the asset's data, and gives 0
    // if there is no data. It works for sprites too: their frame records start at byte 20 with the
    // handle 12 bytes in, and 20 + 12 = 32. The top byte is widened before the shift because 0x80
    // or more shifted by 24 does not fit an int.
    static uint32_t picMat(QPrimAsset* a)
    {
        uint8_t*       d = qprimAssetData(a);
        const uint32_t h = d ? uint32_t(d[32] | d[33] << 8 | d[34] << 16 | uint32_t(d[35]) << 24) : 0;
        qprimAssetRelease(a);
        return h;
    }
    DebugPrintCapture log;
    PrimTestEngine    eng;
    // Members are built in the order they are declared, so this copy is taken after eng exists and
    // before start() runs. Moving it would change which table it remembers.
    LmifEngineSlots   real = gLmifEngine;
    PrimRecorder      rec;
};

TEST_F(QprimTest, StateKeysStackAndSavedState)
{
    start({});
    EXPECT_EQ(qprimGet(5), 0u);  // the saved state starts yellow, the current one black
    qprimStateRestore();
    EXPECT_EQ(qprimGet(5), 0x0000FFFFu);
    QPrimAsset* a = qprimAssetAlloc();
    // State values travel as uintptr_t so that one setter serves numbers and asset pointers. Keys
    // 1, 2 and 4 exclude one another: setting a later one makes the earlier one read 0.
    qprimSet(1, reinterpret_cast<uintptr_t>(a));
    EXPECT_EQ(qprimGet(1), reinterpret_cast<uintptr_t>(a));
    EXPECT_EQ(qprimGet(2), 0u);
    qprimSet(2, reinterpret_cast<uintptr_t>(a));
    EXPECT_EQ(qprimGet(1), 0u);
    qprimSet(4, 0);
    EXPECT_EQ(qprimGet(2), 0u);
    EXPECT_EQ(qprimGet(4), 0u);
    struct KeyCase { int32_t key; uintptr_t set, want; };
    // Each row is the key, the value set and the value read back. Switches read back as their own
    // bit, not as the value given: key 8 set to 5 reads 1, key 7 set to 1 reads 2, key 13 set to 1
    // reads 16. Keys 0 and 25 lie outside the range and read 0 after a set.
    const KeyCase kKeys[] = {
        {5, 0x123456, 0x123456}, {7, 1, 2}, {8, 5, 1}, {9, 1, 4}, {10, 77, 77}, {11, 0xFFFFFFFF, 0xFFFFFFFF},
        {12, 1, 8}, {13, 1, 16}, {14, 9, 9}, {15, 3, 3}, {16, 128, 128}, {17, 0x0000FF, 0x0000FF},
        {18, 1, 2}, {19, 1, 1}, {20, 1, 4}, {21, 0x00FF00, 0x00FF00}, {22, 5, 5}, {23, 7, 7}, {24, 3, 3},
        {0, 9, 0}, {25, 9, 0},
    };
    for (const KeyCase& c : kKeys) {
        qprimSet(c.key, c.set);
        EXPECT_EQ(qprimGet(c.key), c.want) << "key " << c.key;
    }
    qprimSet(8, 0);
    EXPECT_EQ(qprimGet(8), 0u);
    EXPECT_EQ(qprimGet(7), 2u);  // a flag of its own
    // The key is the last argument, and red goes into the lowest byte: 1 | 2 << 8 | 3 << 16 =
    // 0x030201.
    qprimSetColor(1, 2, 3, 21);
    EXPECT_EQ(qprimGet(21), 0x030201u);

    // push copies into the next state; pop carries the current state back
    qprimSet(5, 0x111111);
    qprimStatePush();
    // The depth was 1 before this push; state 0 lies below the working state.
    EXPECT_EQ(gQprimDepth, 2);
    EXPECT_EQ(qprimGet(5), 0x111111u);
    qprimSet(5, 0x222222);
    qprimStatePop();
    EXPECT_EQ(gQprimDepth, 1);
    EXPECT_EQ(qprimGet(5), 0x222222u);
    // Without a limit, twelve pushes from depth 1 would reach 13 and twelve pops would come back
    // to 1. Ending at 0 therefore also shows that the pushes stopped at the last state.
    for (int i = 0; i < 12; i++)
        qprimStatePush();
    EXPECT_EQ(gQprimDepth, kQprimStates - 1);
    for (int i = 0; i < 12; i++)
        qprimStatePop();
    EXPECT_EQ(gQprimDepth, 0);
    qprimStatePush();

    // popping down to state 0 carried the current state there; save and restore
    qprimStateRestore();
    EXPECT_EQ(qprimGet(5), 0x222222u);
    qprimSet(5, 0x333333);
    qprimStateSave();
    qprimSet(5, 0);
    qprimStateRestore();
    EXPECT_EQ(qprimGet(5), 0x333333u);
    // EXPECT_EXIT runs the call in a child process and matches its stderr, so a call that ends the
    // program does not end the test run.
    EXPECT_EXIT(qprimGetColor(), ::testing::ExitedWithCode(3), "QPRIM: qprimGetColor not implemented");
}

TEST_F(QprimTest, ClearLinesRectanglesAndClipBecomePackets)
{
    start({});
    // the screen kind starts at 0: the clear fills the clip rectangle in the state colour
    qprimSet(5, 0x102030);
    // Done by hand instead of through frame(), which would switch the clear off; here the clear's
    // own packet is what is tested.
    qprimClear();
    rec.calls.clear();
    lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].kind, 1);
    EXPECT_FLOAT_EQ(rec.calls[0].v[3].x, 639 * 1.25f);
    EXPECT_FLOAT_EQ(rec.calls[0].v[3].y, 479 + 104);
    // Colours keep red in the low byte, so 0x102030 has red 0x30 and blue 0x10.
    EXPECT_EQ(rec.calls[0].v[0].r, 0x30);
    EXPECT_EQ(rec.calls[0].v[0].b, 0x10);

    std::vector<PrimCall> c = frame([] {
        qprimDrawLine(100, 10, 20, 30);  // drawn from the smaller x
        qprimFillRect(50, 60, 10, 20);   // corners ordered
        qprimSet(6, 1);
        qprimFillRect(0, 0, 8, 8);
        qprimSetClip(10, 20, 110, 220);
    });
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].kind, 2);
    EXPECT_FLOAT_EQ(c[0].v[1].x, 20 * 1.25f);  // the line record lists vertex 1 first
    EXPECT_FLOAT_EQ(c[0].v[1].y, 30 + 104);
    EXPECT_FLOAT_EQ(c[0].v[0].x, 100 * 1.25f);
    // In a rectangle's packet v[1] is the top left corner and v[3] the bottom right one. The
    // corners (50, 60) and (10, 20) must be sorted for 10 to appear in v[1].
    EXPECT_FLOAT_EQ(c[1].v[1].x, 10 * 1.25f);
    EXPECT_FLOAT_EQ(c[1].v[1].y, 20 + 104);
    EXPECT_FLOAT_EQ(c[1].v[3].x, 50 * 1.25f);
    EXPECT_EQ(c[1].flags & 0xFF00, 0u);          // opaque
    EXPECT_EQ(c[2].flags & 0xFF02, 0x6502u);     // semi-transparent, averaged
    EXPECT_EQ(c[3].kind, 3);
    EXPECT_EQ(gQprimClip[2], 110);
    // The packet carries a width, not a right edge: 110 - 10 = 100, scaled to 125. The cast to int
    // mirrors a size in whole pixels.
    EXPECT_FLOAT_EQ(c[3].rect[2], float(int(100 * 1.25)));
}

TEST_F(QprimTest, PicturesBuildPaddedTexturesWithTheKeyColour)
{
    // Pixel value n picks colour n, so the four special cases below can be found at x = 1, 2 and 3
    // of the top row, with plain greys after them.
    std::vector<uint16_t> pal = greys(8);
    pal[1] = 0x7C1F;  // red 31, green 0, blue 31: the key
    pal[2] = 0x7C3F;  // green 1: not the key
    pal[3] = primArt15(31, 0, 0);
    const Library lib = {{5, primArtImage(image(100, 20, 8, pal))},
                         {6, primArtImage(image(3, 3, 8, pal))},
                         {7, primArtImage(image(300, 10, 8, pal))},
                         {8, primArtImage(image(4, 2, 4, pal))}};
    start(lib);
    QPrimAsset* p = qprimLoadPicture(5, 0);
    ASSERT_NE(p, nullptr) << log.text();
    EXPECT_EQ(qprimLoadPicture(5, 0), p);
    EXPECT_EQ(qprimLoadAsset(5), p);
    ASSERT_EQ(eng.filled.size(), 1u);  // the second load read nothing and built nothing
    // The texture is a square whose side comes from the picture's larger side: 100 goes up to 128.
    // The cases below add 3 to 4, 4 unchanged, and 300, which is kept as it is.
    EXPECT_EQ(eng.filled[0].width, 128);
    EXPECT_EQ(eng.filled[0].height, 128);
    EXPECT_EQ(qprimPictureWidth(p), 100);
    EXPECT_EQ(qprimPictureHeight(p), 20);
    // Packs a texel as 0xRRGGBB and leaves alpha to the helper below. Rows are f.width texels
    // apart, the padded width and not the picture's.
    auto px = [&](const PrimTestEngine::Filled& f, int x, int y) {
        const uint8_t* q = &f.rgba[(size_t(y) * f.width + x) * 4];
        return uint32_t(q[0]) << 16 | q[1] << 8 | q[2];
    };
    // the engine's texture load makes the key colour 0xFF00FF a transparent texel
    auto alpha = [&](const PrimTestEngine::Filled& f, int x, int y) { return f.rgba[(size_t(y) * f.width + x) * 4 + 3]; };
    EXPECT_EQ(alpha(eng.filled[0], 1, 0), 0);  // pixel value 1 is the key
    EXPECT_EQ(alpha(eng.filled[0], 2, 0), 255);
    // A 5-bit level becomes 8 bits by a shift of 3: 31 gives 0xF8 and 1 gives 0x08. One step of
    // green is enough to keep the colour from being the key.
    EXPECT_EQ(px(eng.filled[0], 2, 0), 0xF808F8u);
    EXPECT_EQ(px(eng.filled[0], 3, 0), 0xF80000u);
    EXPECT_EQ(px(eng.filled[0], 5, 0), 0x282828u);
    EXPECT_EQ(px(eng.filled[0], 0, 20), 0u);  // padding below the picture

    struct SizeCase { uint16_t id; int side; };
    for (const SizeCase& c : {SizeCase{6, 4}, SizeCase{7, 300}, SizeCase{8, 4}}) {
        // Textures from earlier loads stay in the list, so each case checks that it added exactly
        // one and then looks at the last.
        const size_t before = eng.filled.size();
        ASSERT_NE(qprimLoadPicture(c.id, 0), nullptr) << c.id;
        ASSERT_EQ(eng.filled.size(), before + 1);
        EXPECT_EQ(eng.filled.back().width, c.side) << c.id;
        EXPECT_EQ(eng.filled.back().height, c.side) << c.id;
        if (c.id == 6) {  // 3 x 3: the picture's second row (values 3, 4, 5) is the texture's second row
            EXPECT_EQ(px(eng.filled.back(), 0, 1), 0xF80000u);
            EXPECT_EQ(alpha(eng.filled.back(), 1, 0), 0);
        }
    }
    // 4 bits: the left pixel in the low nibble; the bytes count 0, 1, 2, 3
    const PrimTestEngine::Filled& four = eng.filled.back();
    EXPECT_EQ(px(four, 0, 0), 0u);
    // A row is two bytes. Byte 0 gives pixels 0 and 1, both value 0; byte 1 is 0x01 and gives
    // pixel 2 the value 1 and pixel 3 the value 0.
    EXPECT_EQ(alpha(four, 2, 0), 0);  // byte 1: low nibble 1, the key
    EXPECT_EQ(alpha(four, 1, 0), 255);
    EXPECT_EQ(px(four, 3, 0), 0u);

    // the full-screen picture: its material, the whole 512-wide screen
    qprimSet(1, reinterpret_cast<uintptr_t>(p));
    qprimClear();
    rec.calls.clear();
    lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].material, picMat(p));
    EXPECT_NE(picMat(p), 0u);
    // The right edge is at 512 x 1.25 = 640 although the picture is only 100 pixels wide.
    EXPECT_FLOAT_EQ(rec.calls[0].v[0].x, 512 * 1.25f);
    EXPECT_FLOAT_EQ(rec.calls[0].v[0].y, -32.0f);
}

TEST_F(QprimTest, LoadFailuresAreLoggedAndRefused)
{
    std::string truncated = primArtImage(image(16, 16, 8, greys(4)));
    // The header promises 16 x 16 = 256 bytes of pixels, more than the 100 bytes left for the
    // whole file, so the loader has to compare the sizes.
    truncated.resize(100);
    start({{9, truncated}, {0x40, primArtGroup({{1, "x"}})}, {0x8003, primArtFont(capitals())}});
    EXPECT_EQ(qprimLoadPicture(0x2000, 0), nullptr);
    EXPECT_EQ(qprimLoadPicture(3, 0), nullptr);
    EXPECT_TRUE(log.has("QPRIM: Failed to find picture 3\n")) << log.text();
    EXPECT_EQ(qprimLoadPicture(9, 0), nullptr);  // pixels past the data
    EXPECT_TRUE(log.has("QPRIM: Bad asset data 9\n")) << log.text();
    EXPECT_EQ(qprimLoadSprite(0x4001, 0), nullptr);
    EXPECT_TRUE(log.has("QPRIM: Failed to find sprite 4001\n"));
    EXPECT_EQ(qprimLoadFont(0x8002, 0), nullptr);
    EXPECT_TRUE(log.has("QPRIM: Failed to find font 8002\n"));
    EXPECT_EQ(qprimLoadScreen(0xA003, 0), nullptr);
    EXPECT_TRUE(log.has("QPRIM: Failed to find screen\n"));
    // qprimLoadGroup returns 0 for success and 1 for failure, the reverse of a truth value. Slot 4
    // is out of range here, and the id 0x41 further down is not in the library.
    EXPECT_EQ(qprimLoadGroup(4, 0x40), 1);
    EXPECT_TRUE(log.has("QPRIM: Error - bad slot for group\n"));
    EXPECT_EQ(qprimLoadGroup(0, 0x41), 1);
    EXPECT_TRUE(log.has("QPRIM: Failed to find group\n"));
    EXPECT_FALSE(qprimGroupLoaded(0));
    // Unlike the loaders for one kind, which return null, qprimLoadAsset ends the program for an
    // id it cannot load.
    EXPECT_EXIT(qprimLoadAsset(0x2000), ::testing::ExitedWithCode(3), "QPRIM: Failed to load asset");
    EXPECT_EXIT(qprimLoadAsset(0xE000), ::testing::ExitedWithCode(3), "QPRIM: Failed to load asset");
    // a listed asset with bad data is refused; the group loads all the same
    EXPECT_EQ(qprimLoadGroup(0, 0x40), 0);
    EXPECT_EQ(qprimAssetFind(1), nullptr);
    // The count comes from the group's list, so the refused entry is still counted although no
    // asset with id 1 exists.
    EXPECT_EQ(qprimGroupCount(0), 1);
    // The loop uses up the asset slots until qprimAssetAlloc gives null, which leaves none for the
    // font. That happens in the child process, so the test's own slots are not used up.
    EXPECT_EXIT(
        {
            while (qprimAssetAlloc()) {
            }
            qprimLoadFont(0x8003, 0);
        },
        ::testing::ExitedWithCode(3), "Possible memory leak of fntMemHdl here.");
}

TEST_F(QprimTest, GroupsFlushAndRuntimeIds)
{
    const std::string pic = primArtImage(image(8, 8, 8, greys(4)));
    const std::string scr = "screen file";
    const Library     lib = {{0x30, primArtGroup({{0x11, pic}, {0xA005, scr}})}, {0x12, pic}, {0x13, pic}};
    start(lib);
    ASSERT_EQ(qprimLoadGroup(0, 0x30), 0) << log.text();
    // The slot is taken, and the second load is refused without disturbing the group already
    // there, as the count of 2 shows.
    EXPECT_EQ(qprimLoadGroup(0, 0x30), 1);
    EXPECT_TRUE(log.has("QPRIM: Error - loading group into used slot\n"));
    EXPECT_EQ(qprimGroupCount(0), 2);
    QPrimAsset* inGroup = qprimAssetFind(0x11);
    ASSERT_NE(inGroup, nullptr);
    EXPECT_EQ(inGroup->flags, kQprimPermanent | kQprimInGroup);
    QPrimAsset* screen = qprimAssetFind(0xA005);
    ASSERT_NE(screen, nullptr);
    uint8_t* s = qprimAssetData(screen);
    EXPECT_EQ(std::memcmp(s, scr.data(), scr.size()), 0);
    qprimAssetRelease(screen);
    // Finding an id returns the group itself, moved to that entry, which is why its offset equals
    // the screen's. The offset is checked before the group is moved again by qprimGroupSelect.
    QPrimAsset* g = qprimGroupFind(0xA005);
    ASSERT_EQ(g, gQprimGroups[0]);
    EXPECT_EQ(g->offset, screen->offset);
    EXPECT_EQ(qprimGroupSelect(0, 0)->offset, inGroup->offset);
    // Two entries have the indices 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(qprimGroupSelect(0, 2), nullptr);

    QPrimAsset* loose   = qprimLoadPicture(0x12, 0);
    // The second argument makes the asset permanent: this one outlives qprimFlush, while the one
    // loaded with 0 does not.
    QPrimAsset* kept    = qprimLoadPicture(0x13, 1);
    QPrimAsset* runtime = qprimCreateSprite(4, 4, 2);
    ASSERT_TRUE(loose && kept && runtime);
    EXPECT_EQ(runtime->id, 0xC001);
    EXPECT_EQ(qprimCreateSpriteSmall(4, 4, 8, 16)->id, 0xC002);
    // The handle has to be read before the flush, since afterwards the asset is gone. The check
    // that it is live gives the later null its meaning.
    const uint32_t looseMat = picMat(loose);
    ASSERT_NE(vslSlot32Get(looseMat), nullptr);
    qprimFlush();
    EXPECT_EQ(qprimAssetFind(0x12), nullptr);
    EXPECT_EQ(qprimAssetFind(0xC001), nullptr);
    EXPECT_EQ(qprimAssetFind(0x13), kept);
    EXPECT_EQ(qprimAssetFind(0x11), inGroup);
    EXPECT_EQ(vslSlot32Get(looseMat), nullptr);  // its material went with it
    // Before the flush the ids ran 0xC001, 0xC002. After it the low byte starts again at 1 and the
    // next byte goes up, so an id kept from before the flush does not match a new sprite.
    EXPECT_EQ(qprimCreateSprite(2, 2, 1)->id, 0xC101);

    // the group's copy of a picture: permanent, without a texture
    QPrimAsset* copy = qprimLoadGroupPicture(0x30, 0x11);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags, kQprimPermanent);
    EXPECT_EQ(picMat(copy), 0u);
    EXPECT_EQ(qprimPictureWidth(copy), 8);
    // The entry exists in the group but is a screen, and only a picture can be copied this way.
    EXPECT_EQ(qprimLoadGroupPicture(0x30, 0xA005), nullptr);

    qprimFreeGroup(0);
    EXPECT_FALSE(qprimGroupLoaded(0));
    EXPECT_EQ(qprimAssetFind(0xA005), nullptr);
    EXPECT_EQ(qprimAssetFind(0x13), kept);
    EXPECT_EQ(qprimAssetFind(0x11), copy);  // the copy is a picture of its own
}

// Two frames that differ in size, hot spot and content. Frame 0 is 4 x 3 with hot spot (4, 2),
// filled with value 2. Frame 1 is 6 x 2 and starts with four 3s and two 1s. Colours 1, 2 and 3 are
// pure red, green and blue, so a texel names its pixel value.
PrimArtImage twoFrames(bool compressed)
{
    PrimArtImage img;
    img.compressed = compressed;
    img.frames.push_back({4, 3, 4, 2, std::vector<uint8_t>(12, 2)});
    img.frames.push_back({6, 2, 1, 1, {3, 3, 3, 3, 1, 1, 2, 2, 2, 2, 2, 2}});
    img.palettes.push_back({0, primArt15(31, 0, 0), primArt15(0, 31, 0), primArt15(0, 0, 31)});
    return img;
}

TEST_F(QprimTest, SpritesDrawFramesAtTheirHotSpots)
{
    start({{0x4001, primArtImage(twoFrames(false))}, {0x6001, primArtImage(twoFrames(true))}});
    QPrimAsset* plain = qprimLoadSprite(0x4001, 0);
    QPrimAsset* rle   = qprimLoadSprite(0x6001, 0);
    ASSERT_TRUE(plain && rle) << log.text();
    EXPECT_EQ(qprimSpriteFrameCount(plain), 2);
    EXPECT_EQ(qprimSpriteFrameWidth(plain, 1), 6);
    EXPECT_EQ(qprimSpriteFrameHeight(plain, 1), 2);
    EXPECT_EQ(qprimSpriteFrameWidth(plain, 2), 0);
    // both kinds give each frame a texture of the same pixels
    ASSERT_EQ(eng.filled.size(), 4u);
    EXPECT_EQ(eng.filled[1].rgba, eng.filled[3].rgba);
    EXPECT_EQ(eng.filled[1].rgba[0], 0);  // frame 1 pixel 0 is blue
    EXPECT_EQ(eng.filled[1].rgba[2], 0xF8);
    EXPECT_EQ(eng.filled[1].rgba[4 * 4 + 0], 0xF8);  // pixel 4 red

    // Five draws give three packets: frames 0xFFFF and 2 do not exist in a sprite of two frames
    // and are skipped without an error.
    std::vector<PrimCall> c = frame([&] {
        qprimSetPicture(plain);
        qprimDrawSprite(0, 10, 10);
        qprimDrawSprite(0xFFFF, 10, 10);
        qprimDrawSprite(2, 10, 10);
        qprimSetPicture(rle);
        qprimDrawSprite(1, 10, 10);
        qprimSet(7, 1), qprimSet(15, 2), qprimSet(16, 128), qprimSet(17, 0x0000FF);
        qprimDrawSprite(1, 0, 0);
    });
    ASSERT_EQ(c.size(), 3u);
    EXPECT_FLOAT_EQ(c[0].v[1].x, 6 * 1.25f);  // (10, 10) less the hot spot (4, 2)
    EXPECT_FLOAT_EQ(c[0].v[1].y, 8 + 104);
    // The far corner is the near one plus the frame's size: 6 + 4 = 10 and 8 + 3 = 11.
    EXPECT_FLOAT_EQ(c[0].v[3].x, 10 * 1.25f);
    EXPECT_FLOAT_EQ(c[0].v[3].y, 11 + 104);
    EXPECT_FLOAT_EQ(c[1].v[1].x, 10 * 1.25f);  // compressed: no hot spot
    EXPECT_FLOAT_EQ(c[1].v[1].y, 10 + 104);
    EXPECT_NE(c[0].material, c[1].material);
    // semi-transparent with mode 2 (subtractive), tinted red at half brightness
    EXPECT_EQ(c[2].flags & 0xFF00, 0x4100u);
    // Red 255 at brightness 128 is half of it, cut down to 127; green is 0 in the tint and stays
    // 0.
    EXPECT_EQ(c[2].v[0].r, 0x7F);
    EXPECT_EQ(c[2].v[0].g, 0);
    EXPECT_EQ(gLmifBrightness, 0u);  // the tint is taken off again
}

TEST_F(QprimTest, SpritesWithoutAPaletteHoldNoMaterials)
{
    PrimArtImage bare = twoFrames(false);
    bare.palettes.clear();
    // Handles stored in the file mean nothing in this run. Without a palette no texture replaces
    // them, so loading has to zero them; otherwise drawing or freeing the sprite could reach a
    // material that belongs to another asset.
    bare.frames[0].material = 0x7777;  // no handle of this run
    bare.frames[1].material = 1;
    start({{0x4003, primArtImage(bare)}, {5, primArtImage(image(4, 4, 8, greys(4)))}});
    QPrimAsset* pic = qprimLoadPicture(5, 0);
    ASSERT_NE(pic, nullptr) << log.text();
    // The picture is loaded first so that a live material exists while the sprite comes and goes.
    const uint32_t picture = picMat(pic);
    QPrimAsset*    s       = qprimLoadSprite(0x4003, 0);
    ASSERT_NE(s, nullptr) << log.text();
    EXPECT_TRUE(eng.filled.size() == 1u) << "no texture for the sprite";
    for (uint16_t f = 0; f < 2; f++) {
        // Frame records start at byte 20 and are 16 bytes long, with the handle in their last four
        // bytes.
        const uint8_t* e = qprimAssetData(s) + 20 + 16 * f;
        EXPECT_EQ(e[12] | e[13] | e[14] | e[15], 0) << f;
        qprimAssetRelease(s);
    }
    std::vector<PrimCall> c = frame([&] {
        qprimSetPicture(s);
        qprimDrawSprite(0, 10, 10);
    });
    EXPECT_TRUE(c.empty()) << "a frame without a material has nothing to draw";
    qprimFreeSprite(s);
    EXPECT_NE(vslSlot32Get(picture), nullptr) << "another picture's material stays";
}

TEST_F(QprimTest, PerFramePalettesColourTheirOwnFrames)
{
    PrimArtImage img = twoFrames(false);
    // This flag gives each frame the palette of its own index. In palette 1 value 2 is black and
    // value 3 yellow, so a frame coloured from the wrong palette would show in either check.
    img.flags        = 1;
    img.palettes.push_back({0, 0, 0, primArt15(31, 31, 0)});  // frame 1: value 3 yellow, not blue
    start({{0x4002, primArtImage(img)}});
    ASSERT_NE(qprimLoadSprite(0x4002, 0), nullptr) << log.text();
    ASSERT_EQ(eng.filled.size(), 2u);
    EXPECT_EQ(eng.filled[0].rgba[1], 0xF8);  // frame 0: value 2 green from palette 0
    EXPECT_EQ(eng.filled[1].rgba[0], 0xF8);  // frame 1: value 3 from palette 1
    EXPECT_EQ(eng.filled[1].rgba[1], 0xF8);
    EXPECT_EQ(eng.filled[1].rgba[2], 0);
}

TEST_F(QprimTest, RunLengthRecordsDecode)
{
    struct RleCase { std::vector<uint8_t> record; uint32_t room; std::vector<uint8_t> want; };
    // A record starts with its 16-bit length, which counts itself. 0x83 0x07 is a run of three 7s,
    // 0x02 copies the next two bytes, and 0x00 0x02 gives two zeros. 0x80 takes a value and a
    // 16-bit count, so 0x80 0x09 0x03 0x00 is three 9s. A literal cut by the record's length
    // writes nothing, but one cut by the room writes what fits.
    const RleCase kCases[] = {
        {{10, 0, 0x83, 0x07, 0x02, 0x41, 0x42, 0x00, 0x02, 0x00}, 64, {7, 7, 7, 0x41, 0x42, 0, 0}},
        {{2, 0, 0x83, 0x07}, 64, {}},                      // a length of 2 holds nothing
        {{8, 0, 0x80, 0x09, 0x03, 0x00, 0x81, 0x05}, 64, {9, 9, 9, 5}},
        {{6, 0, 0x05, 0x01, 0x02, 0x03}, 64, {}},          // a literal cut by the length
        {{10, 0, 0x83, 0x07, 0x02, 0x41, 0x42, 0x00, 0x02, 0x00}, 4, {7, 7, 7, 0x41}},  // room bounds it
    };
    for (const RleCase& c : kCases) {
        // The 0xEE filling shows a write past the returned count, which a zeroed buffer would hide
        // after a run of zeros.
        std::vector<uint8_t> out(64, 0xEE);
        const uint32_t       n = qprimRleDecode(c.record.data(), out.data(), c.room);
        ASSERT_EQ(n, c.want.size());
        EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), out.begin()));
        EXPECT_EQ(out[n], 0xEE);
    }
    std::vector<uint8_t> bytes = {1, 1, 1, 1, 0, 0, 0, 0, 0, 7, 8, 9, 9, 9};
    // 300 is more than the 7-bit count of a short run can hold, so the writer needs a long run or
    // several short ones.
    bytes.insert(bytes.end(), 300, 4);
    const std::string rec = primArtRle(bytes);
    std::vector<uint8_t> out(bytes.size());
    EXPECT_EQ(qprimRleDecode(reinterpret_cast<const uint8_t*>(rec.data()), out.data(), uint32_t(out.size())),
              bytes.size());
    EXPECT_EQ(out, bytes);
}

TEST_F(QprimTest, DecompressIntoRuntimeSprites)
{
    start({{0x6001, primArtImage(twoFrames(true))}, {0x0002, primArtImage(image(4, 4, 8, greys(4)))}});
    QPrimAsset* rle = qprimLoadSprite(0x6001, 0);
    QPrimAsset* pic = qprimLoadPicture(2, 0);
    QPrimAsset* dst = qprimCreateSprite(6, 2, 1);
    ASSERT_TRUE(rle && pic && dst);
    uint8_t* d = qprimAssetData(dst);
    EXPECT_EQ(d[0], 1);
    // Bytes 12 and 13 hold the offset of the palette. It follows the 20-byte header, the 16-byte
    // frame record and the 6 x 2 = 12 pixels: 20 + 16 + 12 = 48.
    const uint32_t pal = d[12] | d[13] << 8;
    EXPECT_EQ(pal, 20u + 1 * (12 + 16));
    EXPECT_EQ(d[pal + 2] | d[pal + 3] << 8, 256);
    // Colours start 4 bytes into the palette, 2 bytes each, so colour 17 is at 4 + 34. 0x421 is
    // level 1 in each 5-bit channel; 256 colours over 32 levels put 17 at level 17 / 8 = 2.
    EXPECT_EQ(d[pal + 4 + 2 * 17] | d[pal + 5 + 2 * 17] << 8, 0x8000 | 2 * 0x421);
    qprimAssetRelease(dst);

    qprimDecompress(pic, 0, dst, 0);
    EXPECT_TRUE(log.has("QPRIM: Error - can only decompress from compressed sprite to virtual sprite (2->49153)\n"))
        << log.text();
    qprimDecompress(rle, 2, dst, 0);
    EXPECT_TRUE(log.has("QPRIM: Error - frame out of bounds during decompress\n"));
    qprimDecompress(rle, 1, dst, 0);
    // The data pointer is fetched again because the earlier one was released before the
    // decompression.
    d                          = qprimSpriteFrameData(qprimAssetData(dst), 0);
    const uint8_t want[12]     = {3, 3, 3, 3, 1, 1, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(std::memcmp(d, want, 12), 0);
    EXPECT_EQ(d[12], 0);  // the palette's marker, untouched
    qprimAssetRelease(dst);
}

TEST_F(QprimTest, ProportionalAndFixedText)
{
    start({{0x8001, primArtFont(capitals())}});
    QPrimAsset* f = qprimLoadFont(0x8001, 0);
    ASSERT_NE(f, nullptr) << log.text();
    EXPECT_EQ(qprimTextWidth(f, ""), 0);
    EXPECT_EQ(qprimTextWidth(f, "AB"), (1 + 4 + 1) + (0 + 4 + 2));
    EXPECT_EQ(qprimTextWidth(f, "ab"), qprimTextWidth(f, "AB"));
    EXPECT_EQ(qprimTextWidth(f, "A?B"), qprimTextWidth(f, "AB"));
    qprimSetFont(f);
    qprimSet(19, 1);  // no background box
    // The escape stops at the 1, since A is no octal digit, so the string holds a byte of 1 and
    // then an A. That byte ends the drawing: only the first A and B give packets.
    std::vector<PrimCall> c = frame([] { qprimDrawText("a?b\1A", 100, 50); });
    ASSERT_EQ(c.size(), 2u);
    EXPECT_FLOAT_EQ(c[0].v[1].x, 101 * 1.25f);  // the pen plus A's x offset
    EXPECT_FLOAT_EQ(c[0].v[1].y, 52 + 104);
    EXPECT_FLOAT_EQ(c[1].v[1].x, (100 + 6) * 1.25f);  // B after A's advance; '?' took nothing
    EXPECT_EQ(c[0].material, c[1].material);
    ASSERT_EQ(eng.filled.size(), 1u);  // one texture for palette 0
    EXPECT_EQ(eng.filled[0].width, 16);

    // fixed pitch: the spacing alone; the pen stops at the clip's right edge
    qprimSet(24, 10);
    qprimSetClip(0, 0, 115, 479);
    c = frame([] { qprimDrawTextMono("AAAAAA", 100, 50); });
    ASSERT_EQ(c.size(), 2u);  // pens 100 and 110 draw, 120 is past the edge
    EXPECT_FLOAT_EQ(c[1].v[1].x, 111 * 1.25f);

    // the background box in the key 21 colour, then palette 1's own texture
    qprimSetClip(0, 0, 639, 479);
    qprimSet(19, 0), qprimSet(21, 0x00FF00), qprimSet(23, 1), qprimSet(24, 0);
    c = frame([] { qprimDrawText("A", 100, 50); });
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].material, 0u);  // box: A's advance 1 + width 4 + offset 1 by 0 + 6 + 2: both larger
    EXPECT_FLOAT_EQ(c[0].v[3].x, 106 * 1.25f);
    EXPECT_FLOAT_EQ(c[0].v[3].y, 58 + 104);
    EXPECT_EQ(c[0].v[0].g, 0xFF);
    // Changing the palette builds a new texture at the first draw that needs it, and the one for
    // palette 0 stays as it was.
    ASSERT_EQ(eng.filled.size(), 2u);
    // palette 1's colours 0-15 are the font's 16-31: bitmap value 1 is grey 17
    EXPECT_EQ(eng.filled[1].rgba[0], 17 << 3);
    EXPECT_EQ(eng.filled[0].rgba[0], 1 << 3);
    qprimSet(23, 16);
    EXPECT_EXIT(frame([] { qprimDrawText("A", 0, 0); }), ::testing::ExitedWithCode(3), "Invalid palette index.");
}

TEST_F(QprimTest, TextIntoARuntimeSprite)
{
    start({{0x8001, primArtFont(capitals())}});
    QPrimAsset* f = qprimLoadFont(0x8001, 0);
    QPrimAsset* s = qprimCreateSprite(12, 10, 1);
    ASSERT_TRUE(f && s);
    // The last argument replaces pixel value 1 alone; other values are copied as they are. That is
    // why A comes out as 9 and B keeps its 2.
    qprimDrawTextToSprite(f, "AB", 1, 1, s, 0, 9);
    uint8_t* px = qprimSpriteFrameData(qprimAssetData(s), 0);
    // A at pen 1 + x offset 1, row 1 + y offset 2: value 1 becomes 9
    EXPECT_EQ(px[3 * 12 + 2], 9);
    EXPECT_EQ(px[3 * 12 + 1], 0);
    EXPECT_EQ(px[(3 + 5) * 12 + 5], 9);
    // B at pen 1 + 6 = 7: its columns are value 2, kept
    EXPECT_EQ(px[1 * 12 + 7], 2);
    EXPECT_EQ(px[1 * 12 + 11], 0);  // B's four columns are 7 to 10
    qprimAssetRelease(s);
    qprimDrawTextToSprite(f, "A", 0, 0, f, 0, 1);
    EXPECT_TRUE(log.has("QPRIM: Error - can only drawtexttosprite from font to virtual sprite (32769->32769)\n"));
    qprimDrawTextToSprite(f, "A", 0, 0, s, 1, 1);
    EXPECT_TRUE(log.has("QPRIM: Error - frame out of bounds during drawtexttosprite\n"));

    // clipped to the frame: nothing wraps onto a neighbouring row or lands outside
    struct Clip {
        const char* what;
        int32_t     x, y;
        int         inside;  // A's pixels that fall in the frame
    };
    const Clip kClips[] = {
        {"past the right edge", 10, 1, 1 * 6},  // only column 11 of 11 to 14
        {"past the left edge", -4, 1, 1 * 6},   // only column 0 of -3 to 0
        {"past the bottom", 1, 6, 4 * 2},       // rows 8 and 9 of 8 to 13
        {"far outside", 200, 200, 0},
        {"far outside before it", -200, -200, 0},
    };
    for (const Clip& c : kClips) {
        // A new sprite for each case, so 9s left by an earlier one are not counted.
        QPrimAsset* t = qprimCreateSprite(12, 10, 1);
        ASSERT_NE(t, nullptr);
        qprimDrawTextToSprite(f, "A", c.x, c.y, t, 0, 9);
        uint8_t* d = qprimAssetData(t);
        // Counts 9s over the whole asset, header and palette included, and then in the frame
        // alone. A new sprite has no byte of 9, so any difference between the two counts is a
        // write outside the frame.
        int      set = 0;
        for (uint32_t i = 0; i < qprimAssetBytes(t); i++)
            set += d[i] == 9;
        const uint8_t* frame0 = qprimSpriteFrameData(d, 0);
        int            inFrame = 0;
        for (int i = 0; i < 12 * 10; i++)
            inFrame += frame0[i] == 9;
        EXPECT_EQ(inFrame, c.inside) << c.what;
        EXPECT_EQ(set, c.inside) << c.what << ": written outside the frame";
        if (c.x == 10) {
            EXPECT_EQ(frame0[3 * 12 + 11], 9);
            // Column 12 of row 3 would have the same index as column 0 of row 4: 3 x 12 + 12 = 48.
            EXPECT_EQ(frame0[4 * 12 + 0], 0) << "column 12 wrapped onto the next row";
        }
        qprimAssetRelease(t);
        qprimFreeSprite(t);
    }
}

TEST_F(QprimTest, CopyGreyAndPaletteTextures)
{
    std::vector<uint16_t> pal = greys(40);
    pal[0] = primArt15(30, 0, 0);
    pal[1] = 0x7C1F;
    pal[16] = primArt15(0, 30, 0);
    start({{0x0003, primArtImage(image(4, 4, 8, pal))}});
    QPrimAsset* src = qprimLoadPicture(3, 0);
    QPrimAsset* dst = qprimCreateSpriteSmall(4, 4, 8, 16);
    ASSERT_TRUE(src && dst);
    // The copy gets a material of its own without passing through eng.filled: the count below is 2
    // after the source's load and the grey version.
    qprimCopyTexture(src, dst);
    EXPECT_NE(picMat(dst), 0u);
    EXPECT_NE(picMat(dst), picMat(src));
    qprimReplaceVramGrey(src, dst, 0, 256);
    ASSERT_EQ(eng.filled.size(), 2u);
    // red 30 alone: 30 x 256 / 768 = 10 in every channel; the key stays
    EXPECT_EQ(eng.filled[1].rgba[0], 10 << 3);
    EXPECT_EQ(eng.filled[1].rgba[1], 10 << 3);
    // Byte 7 is the alpha of pixel 1, whose value 1 is the key colour; turned grey it would become
    // visible.
    EXPECT_EQ(eng.filled[1].rgba[7], 0);  // still the transparent key
    EXPECT_EQ(eng.filled[1].rgba[3], 255);
    qprimReplaceVramPalette(src, dst, 0, 1);
    ASSERT_EQ(eng.filled.size(), 3u);
    // Palette 1 starts at colour 16, which is green 30, so pixel 0 changes from red to green with
    // its value still 0.
    EXPECT_EQ(eng.filled[2].rgba[1], 30 << 3);  // colour 16 in position 0
    qprimFreeSprite(dst);
    qprimFreePicture(src);
}
}  // namespace
