/*
 * Checks the debug overlay: text, value printers, the FPS line, callbacks and shapes are queued by
 * calls and come out at the next draw. The fixture starts an engine, then puts recorders in place
 * of the character set's print function, the debug print and three primitive slots, so a test
 * queues something, runs DebugUpdateFunction or a whole frame and compares the recorded globals.
 * Two tests do without the fixture because they need the real character set, and the last of them
 * counts pixels in a screenshot.
 */
#include "Qge/Com/QglTw/qtwdebug.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwprim.h"
#include "support/drvstart.h"
#include "support/enginegpu.h"
#include "support/gamefolder.h"
#include "support/qtwengine.h"
#include "support/tempdir.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
#include <SDL3/SDL.h>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include "tessel/im/ttcharset.h"

namespace {

struct Printed {
    std::string text;
    int32_t     x, y;
    bool operator==(const Printed&) const = default;
};
std::vector<Printed> gPrinted;
std::string          gDebug;

// Takes the place of the character set's print function, so a test sees the final text and
// position of each queued line.
int32_t recordPrint(const char* text, int32_t x, int32_t y)
{
    gPrinted.push_back({ text, x, y });
    return 1;
}

void capture(const char* format, ...)
{
    char    text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gDebug += text;
}

// The cell size given to the overlay with the recorder; the expected positions below are multiples
// of it.
constexpr int32_t kCharH = 8, kCharW = 6;

// What the shapes hand the primitive slots.
struct PrimCallD {
    int      kind;  // 0 line, 1 triangle, 2 strip
    QVec3    p[3];
    int32_t  count;
    uint32_t colour[2];
    uint32_t flags;
    QMatrix  m;
};
std::vector<PrimCallD> gPrims;

QVec3    pos(const QtwPrimVertex* v) { return QVec3{v->x, v->y, v->z}; }
// Copies the four bytes from r on into one word, to compare with the colour passed in. On a
// little-endian machine r is the low byte.
uint32_t colourOf(const QtwPrimVertex* v)
{
    uint32_t c;
    std::memcpy(&c, &v->r, 4);
    return c;
}
// Makes one record per line and not per call, so the counts in the tests hold however the lines
// are batched.
int recLines(uint32_t flags, const QtwPrimLine* l, int32_t count, const QMatrix*)
{
    for (int32_t i = 0; i < count; i++)
        gPrims.push_back({0, {pos(l[i].v[0]), pos(l[i].v[1]), {}}, 2, {colourOf(l[i].v[0]), colourOf(l[i].v[1])}, flags, {}});
    return 1;
}
int recTriangles(uint32_t flags, const QtwPrimTriangle* t, int32_t count, const QMatrix*)
{
    for (int32_t i = 0; i < count; i++)
        gPrims.push_back({1, {pos(t[i].v[0]), pos(t[i].v[1]), pos(t[i].v[2])}, 3, {colourOf(t[i].v[0]), 0}, flags, {}});
    return 1;
}
// Keeps the first vertex and the length of a strip. Unlike the other two recorders it reads the
// matrix, so the caller must pass one.
int recStrips(uint32_t flags, const QtwPrimStrip* s, int32_t count, const QMatrix* m)
{
    for (int32_t i = 0; i < count; i++)
        gPrims.push_back({2, {pos(s[i].v[0]), {}, {}}, s[i].count, {colourOf(s[i].v[0]), 0}, flags, *m});
    return 1;
}

class QtwDebugTest : public ::testing::Test {
protected:
    // The order matters: the engine starts first, so that its own set-up can't replace the
    // recorders. The draw then empties the queue into recordPrint, and clearing gPrinted drops
    // that text. The primitive slots are saved before they are overwritten.
    void SetUp() override
    {
        ASSERT_TRUE(engine_.start());
        qtwDbgSetCharset(recordPrint, kCharW, kCharH);
        gQdebugPrint = capture;
        DebugUpdateFunction(nullptr);  // whatever start-up queued
        gPrinted.clear();
        saved_                          = gQglPrimInterface;
        gQglPrimInterface.drawLines     = recLines;
        gQglPrimInterface.drawTriangles = recTriangles;
        gQglPrimInterface.drawStrips    = recStrips;
        gPrims.clear();
    }
    // The slot table is global, so the recorders must not stay in it after the test.
    void TearDown() override { gQglPrimInterface = saved_; }
    QtwTestEngine    engine_;
    QglPrimInterface saved_;
};

// A negative y counts lines down from the last print: after y 16, -3 gives 16 + 3 * 8 = 40, and
// after the absolute 100, -1 gives 108. The first line lands at 0, and a negative x of -5 comes
// out as 0.
TEST_F(QtwDebugTest, RelativeLinesFollowEachOther)
{
    QDebugPrintBlya(0, -1, "one");
    QDebugPrintBlya(-5, -1, "two %d", 2);
    QDebugPrintBlya(3, -1, "three");
    QDebugPrintBlya(0, -3, "after two empty lines");
    QDebugPrintBlya(40, 100, "absolute");
    QDebugPrintBlya(0, -1, "under it");
    EXPECT_EQ(qtwDrawFrame(), 1);  // the overlay runs in update list 4
    EXPECT_EQ(gPrinted, (std::vector<Printed>{ { "one", 0, 0 },
                                               { "two 2", 0, 8 },
                                               { "three", 3, 16 },
                                               { "after two empty lines", 0, 40 },
                                               { "absolute", 40, 100 },
                                               { "under it", 0, 108 } }));
    gPrinted.clear();
    DebugUpdateFunction(nullptr);
    EXPECT_TRUE(gPrinted.empty()) << "the queue empties every draw";
}

TEST_F(QtwDebugTest, TextQueueFillsAtItsEnd)
{
    std::string t500(500, 'x');
    EXPECT_EQ(QDebugPrintBlya(0, -1, "%s", t500.c_str()), 500);
    EXPECT_EQ(QDebugPrintBlya(0, -1, "%s", t500.c_str()), 500);
    // After two texts of 500 there is room for five more characters but not for six. A refused
    // print returns 0 and leaves the queue as it was, so the shorter text still fits.
    EXPECT_EQ(QDebugPrintBlya(0, -1, "%s", "123456"), 0);
    EXPECT_EQ(gDebug, "qdebugPrint: Out of buffer space printing:'%s'\n");
    EXPECT_EQ(QDebugPrintBlya(0, -1, "%s", "12345"), 5);
    DebugUpdateFunction(nullptr);
    ASSERT_EQ(gPrinted.size(), 3u);
    EXPECT_EQ(gPrinted[2].text, "12345");

    std::string huge(2000, 'y');  // cut to the format buffer
    EXPECT_EQ(QDebugPrintBlya(0, 0, "%s", huge.c_str()), 511);
}

TEST_F(QtwDebugTest, ValuePrinters)
{
    QMatrix m;
    // Each element spells its row and column, so 21 can only be m[2][1] and a swapped index shows
    // in the text.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = float(i * 10 + j);
    // A full turn is 65536 units: 16384 prints as 90 degrees and 0x8000 as 180.
    const QAngle angles[3] = { 16384, 0, 0x8000 };
    const QVec3  v         = { 1, -2, 3 };
    // Without a label the angle printer writes "a:", while the vector printer below writes none.
    qtwDbgPrintAngle(0, 0, nullptr, 16384);
    qtwDbgPrintFloat(0, 10, "f=", -1.5f);
    qtwDbgPrintVec3(0, 20, nullptr, &v);
    qtwDbgPrintAngles(0, 30, "r:", angles);
    qtwDbgPrintMatrix(10, 40, "m:", &m);
    DebugUpdateFunction(nullptr);
    // Four values of one line each and four lines for the matrix.
    ASSERT_EQ(gPrinted.size(), 8u);
    EXPECT_EQ(gPrinted[0].text, "a:   90.0000");
    EXPECT_EQ(gPrinted[1].text, "f=   -1.5000");
    EXPECT_EQ(gPrinted[2].text, "    1.0000,   -2.0000,    3.0000");
    EXPECT_EQ(gPrinted[3].text, "r:   90.0000,    0.0000,  180.0000");
    // columns of the three axis rows, then the position; later lines past the label
    EXPECT_EQ(gPrinted[4], (Printed{ "m:    0.0000,   10.0000,   20.0000", 10, 40 }));
    // The label "m:" is two characters wide, so the later lines start at 10 + 2 * 6 = 22, each 8
    // below the one before.
    EXPECT_EQ(gPrinted[5], (Printed{ "    1.0000,   11.0000,   21.0000", 10 + 2 * kCharW, 48 }));
    EXPECT_EQ(gPrinted[7], (Printed{ "   30.0000,   31.0000,   32.0000", 10 + 2 * kCharW, 64 }));
}

int32_t countCalls(void* data)
{
    ++*static_cast<int*>(data);
    return 1;
}

// Mode 0 asks for the FPS line and mode 1 for the callbacks, each for the next draw only; the
// second draw after each call shows that the request is used up.
TEST_F(QtwDebugTest, FpsLineForOneDrawAndCallbacks)
{
    int calls = 0;
    qtwDbgAddCallback(countCalls, &calls);
    qtwDbgSetFpsMode(0);
    DebugUpdateFunction(nullptr);
    ASSERT_EQ(gPrinted.size(), 1u);
    // Only the start of the text is compared, as the measured rate differs from run to run.
    EXPECT_EQ(gPrinted[0].text.rfind("FPS:", 0), 0u);
    EXPECT_EQ(calls, 0);
    DebugUpdateFunction(nullptr);
    EXPECT_EQ(gPrinted.size(), 1u);
    qtwDbgSetFpsMode(1);
    DebugUpdateFunction(nullptr);
    EXPECT_EQ(calls, 1);
    DebugUpdateFunction(nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(QtwDebugTest, ShapesThroughThePrimitiveSlots)
{
    const QVec3 a = { 0, 0, 0 }, b = { 1, 2, 3 }, c = { 4, 5, 6 };
    qtwDbgAddLine(&a, &b, 0x11223344u, 0);
    qtwDbgAddTriangle(&a, &b, &c, 0x55u, 1);
    qtwDbgAddSphere(&b, 2.5f, 0x66u, 2);
    const float box[8] = { 0, 0, 0, 0, 1, 1, 1, 0 };
    qtwDbgAddBox(box, nullptr, 0x77u, 3);
    qtwDbgAddAxes(nullptr, 0, 0);
    DebugUpdateFunction(nullptr);

    ASSERT_EQ(gPrims.size(), size_t(1 + 1 + 1 + 12 + 3));
    const PrimCallD* line = &gPrims[0];
    EXPECT_EQ(line->kind, 0);
    EXPECT_EQ(line->colour[0], 0x11223344u);
    EXPECT_EQ(line->colour[1], 0x11223344u);
    EXPECT_EQ(line->flags, 0u);
    EXPECT_EQ(gPrims[1].kind, 1);
    EXPECT_EQ(gPrims[1].flags, 1u);
    EXPECT_EQ(gPrims[1].colour[0], 0x55u);
    const PrimCallD* sphere = &gPrims[2];
    EXPECT_EQ(sphere->kind, 2);
    EXPECT_EQ(sphere->count, 144);
    // The sphere and the box add 0x6500 to the caller's flags, here 2 and 3; the line and the
    // triangle pass theirs on unchanged.
    EXPECT_EQ(sphere->flags, 0x6502u);
    // The strip is a unit sphere, so the matrix carries the radius on its diagonal and the centre
    // in row 3, where b.y is 2.
    EXPECT_EQ(sphere->m.m[0][0], 2.5f);
    EXPECT_EQ(sphere->m.m[3][1], 2.0f);
    EXPECT_EQ(sphere->p[0].y, 1.0f) << "the strip starts at the pole";
    float edgeLength = 0;
    for (int i = 3; i < 15; ++i) {
        const PrimCallD* e = &gPrims[i];
        EXPECT_EQ(e->flags, 0x6503u);
        // An edge along one axis adds 1 to the sum, while a diagonal across a face would add 2.
        edgeLength += std::abs(e->p[1].x - e->p[0].x) + std::abs(e->p[1].y - e->p[0].y) + std::abs(e->p[1].z - e->p[0].z);
    }
    EXPECT_EQ(edgeLength, 12.0f) << "twelve unit edges of the unit box";
    const uint32_t axisColours[3] = { 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u };
    for (int i = 0; i < 3; ++i) {
        const PrimCallD* ax = &gPrims[15 + i];
        EXPECT_EQ(ax->colour[0], axisColours[i]);
        // Reads x, y and z as an array: axis i ends 0.5 along its own coordinate.
        EXPECT_EQ((&ax->p[1].x)[i], 0.5f);
    }
    gPrims.clear();
    DebugUpdateFunction(nullptr);
    EXPECT_EQ(gPrims.size(), 0u) << "shapes are drawn once";
}

TEST_F(QtwDebugTest, ShapeQueueHoldsFiveHundredTwelve)
{
    const QVec3 a = { 0, 0, 0 };
    for (int i = 0; i < 512; ++i) ASSERT_EQ(qtwDbgAddLine(&a, &a, 0, 0), 1);
    // All shapes share the one queue, so 512 lines leave no room for a sphere. The call returns 0
    // and the queued lines are still drawn.
    EXPECT_EQ(qtwDbgAddSphere(&a, 1, 0, 0), 0);
    EXPECT_EQ(gDebug, "QtwDbg: Out of buffer space\n");
    DebugUpdateFunction(nullptr);
    EXPECT_EQ(gPrims.size(), 512u);
}

TEST(QtwDebugStart, MakesTheCharsetWithTheDebugColours)
{
    // Starts its own engine because the fixture would put the recorder in place of the character
    // set looked at here.
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    ASSERT_NE(qtwDbgCharset(), nullptr);
    TtCharsetDesc desc;
    TtCharsetGetDesc(qtwDbgCharset(), &desc);
    EXPECT_EQ(desc.width, 8);
    EXPECT_EQ(desc.height, 14);
    qtwDbgShutdown();
    EXPECT_EQ(qtwDbgCharset(), nullptr);
}

TEST_F(QtwDebugTest, NoCharsetNoText)
{
    // With no print function the queued text is dropped at the draw, but the shapes don't depend
    // on it.
    qtwDbgSetCharset(nullptr, 0, 0);
    QDebugPrintBlya(0, 0, "hidden");
    const QVec3 a = { 0, 0, 0 };
    qtwDbgAddLine(&a, &a, 0, 0);
    DebugUpdateFunction(nullptr);
    EXPECT_TRUE(gPrinted.empty());
    EXPECT_EQ(gPrims.size(), 1u) << "shapes still draw";
}

// The engine on the render driver, as the program starts it: queued text
// reaches the screen in the character set's glyphs.
TEST(QtwDebugScreen, QueuedTextShowsInTheCharsetGlyphs)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    TempDir dir;
    EnvVar  shot("VSL_SHOT", dir.file("frame%d.bmp").c_str());
    TempDir  game;
    CwdGuard cwd;
    // A fatal failure inside the helper only leaves the helper; the macro makes it end this test
    // too.
    ASSERT_NO_FATAL_FAILURE(engineGpuOpen(game));
    ASSERT_NE(qtwDbgCharset(), nullptr);

    QDebugPrintBlya(16, 32, "HH");
    ASSERT_EQ(qtwDrawFrame(), 1);
    SDL_Surface* img = engineGpuLastShot(dir);
    ASSERT_NE(img, nullptr) << "no screenshot";
    int inside = 0, outside = 0;
    for (int y = 0; y < img->h; ++y)
        for (int x = 0; x < img->w; ++x) {
            // Rows are stepped by the pitch, which may be wider than the pixels of a row.
            const uint8_t* p = static_cast<const uint8_t*>(img->pixels) + y * img->pitch + x * 4;
            // All three colour bytes must be bright, so the test for white holds whichever order
            // they are stored in.
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                // Two glyphs of 8 by 14 from (16, 32) cover x 16 to 31 and y 32 to 45.
                if (x >= 16 && x < 16 + 16 && y >= 32 && y < 32 + 14)
                    ++inside;
                else
                    ++outside;
            }

        }
    SDL_DestroySurface(img);
    EXPECT_GT(inside, 20) << "two glyphs of white pixels where the text was queued";
    // Also requires the rest of the frame to hold no near-white pixel, so a scene with one would
    // fail here.
    EXPECT_EQ(outside, 0);
}

}  // namespace
