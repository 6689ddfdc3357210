/*
 * Checks the packed render-state word, its small stack and the numbered parameters against a test
 * engine that records library calls as pairs of state number and value. A test sets something,
 * then compares the engine's globals, the recorded pairs or the value read back. The render-state
 * fixture works inside a begun camera, while the parameter fixture only starts the engine and
 * begins a camera where a test needs it. Fatal paths run in a child process, since they end the
 * program.
 */
#include "Qge/Com/QglTw/qtwparam.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "platform/vslmain.h"
#include "support/qtwengine.h"

namespace {
using ::testing::ExitedWithCode;
using States = std::vector<std::pair<int32_t, uint32_t>>;

std::string gPrinted;
// Formats the message and appends it to gPrinted, so a test that expects a second message has to
// clear the string first. Text beyond 127 characters is cut off.
void        capturePrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[128];
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gPrinted += text;
}

// Render states are set inside a begun camera, as the draw does.
class QtwRenderStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine_.start());
        ASSERT_EQ(qtwCameraBegin(qtwCameraFirst()), 1);
        // Beginning a camera sets render states of its own; they are dropped here so that a test
        // sees just the calls it caused.
        engine_.states.clear();
        gQdebugPrint = capturePrint;
    }
    void TearDown() override { qtwCameraEnd(); }
    QtwTestEngine engine_;
};

TEST_F(QtwRenderStateTest, ResetSetsTheWholeFixedState)
{
    // A word unlike the default, so that 0x6502 below can only come from the reset.
    gQtwRenderFlags = 0x1234;
    qtwResetRenderState();
    EXPECT_EQ(gQtwRenderFlags, 0x6502u);
    EXPECT_EQ(gQtwRenderExtra, nullptr);
    EXPECT_EQ(engine_.states, (States{{1, 0}, {2, 1}, {18, 1}, {19, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 1}, {7, 2},
                                      {10, 1}, {11, 0xFFFFFFFFu}, {12, 0}, {13, 0xFFFFFFFFu}, {14, 1}, {17, 1},
                                      {8, 5}, {9, 6}}));
}

// One change of the word: from is in force, word is asked for, stored is what gQtwRenderFlags must
// hold afterwards and calls are the pairs, in order, that may reach the library.
struct WordCase {
    const char* what;
    uint32_t    word;
    uint32_t    stored;
    States      calls;
    uint32_t    from = 0x6502;
};

TEST_F(QtwRenderStateTest, OnlyChangedBitsReachTheLibrary)
{
    // In these words bit 0 turns z off, bit 1 is blending, bit 2 the point filter, bit 3 vertex
    // alpha off and bit 5 clamp. Bits 8 to 11 give state 8 and bits 12 to 15 give state 9: 0x6502
    // means 5 and 6, 0x2502 means 5 and 2. Without bit 1 the factors are forced to 2 and 1 and bit
    // 3 is set, so 0x6500 is stored as 0x1208, and 0x6501 as 0x1209 because bit 0 is kept.
    const WordCase kCases[] = {
        {"same word", 0x6502, 0x6502, {}},
        {"z off", 0x6503, 0x6503, {{4, 0}, {6, 0}}},
        {"point filter", 0x6506, 0x6506, {{7, 1}}},
        {"clamp", 0x6522, 0x6522, {{2, 3}, {18, 3}, {19, 3}}},
        {"additive", 0x2502, 0x2502, {{8, 5}, {9, 2}}},
        {"vertex alpha off", 0x650A, 0x650A, {{10, 0}}},
        {"carried bits", 0x00FF65D2, 0x00FF65D2, {}},
        {"no blending, whatever the factors", 0x6500, 0x1208, {{8, 2}, {9, 1}, {10, 0}}},
        {"no blending, factors already one and zero", 0x1200, 0x1208, {{8, 2}, {9, 1}, {10, 0}}},
        {"no blending, vertex alpha already off", 0x6508, 0x1208, {{8, 2}, {9, 1}, {10, 0}}},
        {"no blending, z off", 0x6501, 0x1209, {{4, 0}, {6, 0}, {8, 2}, {9, 1}, {10, 0}}},
        {"linear again, z off", 0x6503, 0x6503, {{4, 0}, {6, 0}, {7, 2}}, 0x6506},
        {"vertex alpha on again, z off", 0x6503, 0x6503, {{10, 1}}, 0x650B},
        {"blending on again, its factors and a carried bit 7", 0x1282, 0x1282, {{10, 1}}, 0x1208},
    };
    for (const WordCase& c : kCases) {
        // The reset gives each case the same start whatever the one before left, and the list is
        // cleared after moving to from, so only the step from there to word is compared.
        qtwResetRenderState();
        qtwSetRenderState(c.from, nullptr);
        engine_.states.clear();
        EXPECT_EQ(qtwSetRenderState(c.word, nullptr), 1);
        EXPECT_EQ(gQtwRenderFlags, c.stored) << c.what;
        EXPECT_EQ(engine_.states, c.calls) << c.what;
    }
}

TEST_F(QtwRenderStateTest, TheRasterIsSetOnlyWhenItChanges)
{
    // Only the address matters: it is compared and handed on as a value, so any pointer that is
    // not null serves.
    TwRaster* raster = reinterpret_cast<TwRaster*>(&engine_);
    qtwSetRenderState(0x6502, raster);
    qtwSetRenderState(0x6502, raster);
    // Two equal calls leave one pair. The recorded value holds 32 bits, so the expected address is
    // cut down the same way.
    EXPECT_EQ(engine_.states, (States{{1, uint32_t(reinterpret_cast<uintptr_t>(raster))}}));
    EXPECT_EQ(gQtwRenderExtra, raster);
}

TEST_F(QtwRenderStateTest, StackHoldsFourAndPopReappliesThroughTheHookSlot)
{
    // Static because a lambda without captures, which a plain function slot needs, can still reach
    // it.
    static int hookCalls;
    gQglRenderStateHooks.setRenderState = [](uint32_t word, TwRaster* raster) {
        hookCalls++;
        return qtwSetRenderState(word, raster);
    };
    for (uint32_t w : {0x6503u, 0x6506u, 0x6522u, 0x650Au}) {
        qtwSetRenderState(w, nullptr);
        EXPECT_EQ(qtwPushRenderState(), 1);
    }
    // The fifth push is refused: it returns 0, prints, and leaves the depth at 4 and the top entry
    // as it was.
    EXPECT_EQ(qtwPushRenderState(), 0);
    EXPECT_EQ(gPrinted, "Render state stack is full");
    EXPECT_EQ(gQtwStateDepth, 4);
    EXPECT_EQ(gQtwStateStack[3].word, 0x650Au);

    EXPECT_EQ(qtwPopRenderState(), 1);
    EXPECT_EQ(hookCalls, 0) << "the top entry equals the current state";
    // The current word is still 0x650A and the entry holds 0x6522, so this pop has something to
    // apply and goes through the hook once.
    EXPECT_EQ(qtwPopRenderState(), 1);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(gQtwRenderFlags, 0x6522u);
    qtwPopRenderState();
    qtwPopRenderState();
    gPrinted.clear();
    // The two pops before this took 0x6506 and 0x6503. A pop from the empty stack returns 0 and
    // leaves 0x6503 in force.
    EXPECT_EQ(qtwPopRenderState(), 0);
    EXPECT_EQ(gPrinted, "Render state stack is empty");
    EXPECT_EQ(gQtwRenderFlags, 0x6503u);

    // an entry that differs in its raster alone is applied too
    TwRaster* raster = reinterpret_cast<TwRaster*>(&engine_);
    qtwSetRenderState(0x6503, raster);
    qtwPushRenderState();
    qtwSetRenderState(0x6503, nullptr);
    hookCalls = 0;
    EXPECT_EQ(qtwPopRenderState(), 1);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(gQtwRenderExtra, raster);
}

class QtwParameterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine_.start()); }
    QtwTestEngine engine_;
};

TEST_F(QtwParameterTest, WorldScaleMapsTesselPointsToEngineSpace)
{
    gQtwWorldCenter = TwV3d{10.0f, 20.0f, 30.0f};
    float scale     = 2.0f;
    // Setting the scale also updates its reciprocal, which the way back uses. A point has the
    // centre taken off, is multiplied by 2, and has y and z negated: y 21 - 20 = 1 becomes -2.
    qtwSetParameter(1, &scale, nullptr);
    EXPECT_EQ(gQtwWorldScaleRecip, 0.5f);
    const QVec3 right = qtwToEngine(TwV3d{11.0f, 20.0f, 30.0f});
    const QVec3 above = qtwToEngine(TwV3d{10.0f, 21.0f, 30.0f});
    const QVec3 ahead = qtwToEngine(TwV3d{10.0f, 20.0f, 31.0f});
    EXPECT_EQ(right.x, 2.0f);
    EXPECT_EQ(above.y, -2.0f);
    EXPECT_EQ(ahead.z, -2.0f);
    // The reverse: halve, negate y and z, add the centre. For z, 4 gives -2, and 30 - 2 = 28.
    const TwV3d back = qtwFromEngine(QVec3{2.0f, -2.0f, 4.0f});
    EXPECT_EQ(back.x, 11.0f);
    EXPECT_EQ(back.y, 21.0f);
    EXPECT_EQ(back.z, 28.0f);

    // Number 17 converts a direction: scaled and flipped like a point, but the centre is not taken
    // off.
    float dir[3] = {1.0f, 2.0f, 3.0f}, got[3];
    EXPECT_EQ(qtwGetParameter(17, got, dir), 1);
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[1], -4.0f);
    EXPECT_EQ(got[2], -6.0f);
    // Lengths have no sign to flip: 18 multiplies by the reciprocal (3 * 0.5 = 1.5) and 19 by the
    // scale (3 * 2 = 6).
    float len = 3.0f, out;
    qtwGetParameter(18, &out, &len);
    EXPECT_EQ(out, 1.5f);
    qtwGetParameter(19, &out, &len);
    EXPECT_EQ(out, 6.0f);

    TwMatrix m{};
    m.right = {1, 2, 3};
    m.up    = {4, 5, 6};
    m.at    = {7, 8, 9};
    m.pos   = {11, 21, 30};
    QMatrix e;
    qtwConvertMatrix(&e, &m);
    // The axes are not scaled. Right has y and z negated, while up and at have only x negated, and
    // the position goes the way of a point: (11, 21, 30) less the centre is (1, 1, 0), giving (2,
    // -2, 0).
    const float want[4][3] = {{1, -2, -3}, {-4, 5, 6}, {-7, 8, 9}, {2, -2, 0}};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(e.m[i][j], want[i][j]) << i << j;
}

TEST_F(QtwParameterTest, SetAndGetByNumber)
{
    float limit = 30.0f, got = 0;
    qtwSetParameter(0, &limit, nullptr);
    EXPECT_EQ(gQtwFrameLimit, 30.0f);
    qtwGetParameter(0, &got, nullptr);
    EXPECT_EQ(got, 30.0f);

    uint32_t colour = 0x11223344, out = 0;
    // Some numbers take a pointer to the value, as 4 does here, and others carry the value in the
    // pointer argument itself, as 3 does below with 0.
    qtwSetParameter(4, nullptr, &colour);
    qtwGetParameter(4, &out, nullptr);
    EXPECT_EQ(out, colour);
    // Red is the lowest byte of the colour word, 0x44 of 0x11223344.
    EXPECT_EQ(gQtwClearColor.red, 0x44);
    qtwSetParameter(3, nullptr, reinterpret_cast<void*>(uintptr_t(0)));
    EXPECT_EQ(gQtwClearOn, 0u);

    uint32_t untouched = 0xABCDEF01;
    // Number 7 succeeds without writing, whereas 5 returns 0 and still writes a zero, so the
    // result alone does not tell whether out was filled.
    EXPECT_EQ(qtwGetParameter(7, &untouched, nullptr), 1);
    EXPECT_EQ(untouched, 0xABCDEF01u);
    EXPECT_EQ(qtwGetParameter(5, &untouched, nullptr), 0);
    EXPECT_EQ(untouched, 0u);

    float w = 0, h = 0;
    qtwGetParameter(10, &w, nullptr);
    qtwGetParameter(11, &h, nullptr);
    EXPECT_EQ(w, 640.0f);
    EXPECT_EQ(h, 480.0f);

    // After 16 and 13 the three low flags are set; 12 then switches bit 0 alone, taking 7 to 6 and
    // back to 7.
    qtwSetParameter(16, reinterpret_cast<void*>(uintptr_t(3)), nullptr);
    qtwSetParameter(13, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(gQtwParamFlags, 7u);
    qtwSetParameter(12, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
    EXPECT_EQ(gQtwParamFlags, 6u);
    qtwSetParameter(12, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(gQtwParamFlags, 7u);

    qtwSetParameter(20, nullptr, nullptr);
    EXPECT_EQ(vslWinMainGlobals.quitKeyOff, 1u);
    void* globals = nullptr;
    qtwGetParameter(21, &globals, nullptr);
    EXPECT_EQ(globals, &vslWinMainGlobals);
    // Callers may read the block's address as a pointer to a window handle, so window has to stay
    // the first member of the globals.
    EXPECT_EQ(*static_cast<HWND*>(globals), vslWinMainGlobals.window);
}

TEST_F(QtwParameterTest, CameraParametersReachTheRecord)
{
    QtwCamera* cam = qtwCameraFirst();
    TwCamera*  tw  = qtwCameraGetTw(cam);
    float far = 0.0f;
    qtwSetParameter(5, cam, &far);
    EXPECT_EQ(TwCameraGetFarClipPlane(tw), 200.0f) << "0 leaves the far clip alone (the application's 200)";
    // Only zero is ignored; a negative distance is taken over as it is.
    far = -5.0f;
    qtwSetParameter(5, cam, &far);
    EXPECT_EQ(TwCameraGetFarClipPlane(tw), -5.0f);

    qtwSetParameter(7, cam, reinterpret_cast<void*>(uintptr_t(3)));
    uint32_t colour = 0x00302010;
    qtwSetParameter(8, cam, &colour);
    // Cleared right before the camera begins, so the two pairs checked at the end of the list come
    // from qtwCameraBegin, which applies what the camera was given: 0x00302010 goes out as
    // 0x00102030.
    engine_.states.clear();
    ASSERT_EQ(qtwCameraBegin(cam), 1);
    EXPECT_EQ(engine_.states.back(), (std::pair<int32_t, uint32_t>{14, 1}));
    EXPECT_EQ(engine_.states[engine_.states.size() - 2], (std::pair<int32_t, uint32_t>{13, 0x00102030}))
        << "red and blue exchanged for the library";
    qtwCameraEnd();
}

TEST_F(QtwParameterTest, UnknownNumbersAndAMissingCameraAreFatal)
{
    EXPECT_EXIT(qtwSetParameter(6, nullptr, nullptr), ExitedWithCode(3), "fatal error: Unknown parameter:6");
    // A number may be known in one direction only: 21 can be read but not set, and 12 can be set
    // but not read.
    EXPECT_EXIT(qtwSetParameter(21, nullptr, nullptr), ExitedWithCode(3), "fatal error: Unknown parameter:21");
    float out;
    EXPECT_EXIT(qtwGetParameter(12, &out, nullptr), ExitedWithCode(3), "fatal error: Unknown parameter:12");
    EXPECT_EXIT(qtwGetParameter(6, &out, nullptr), ExitedWithCode(3), "fatal error: Invalid camera specified\\.");
    EXPECT_EQ(qtwGetParameter(6, &out, qtwCameraFirst()), 1);
    EXPECT_EQ(out, 0.0f) << "the device's near screen z";
}
}  // namespace

namespace {
// Written bytes come out the same whatever the buffer held before; untouched
// ones keep the fill.
size_t bytesWritten(int32_t id, void* in)
{
    // The two fills differ in every bit, so a byte the call leaves alone can never match. The
    // result is one past the last matching byte, or 0 if nothing was written, and the buffers must
    // be larger than the biggest value, 32 bytes.
    uint8_t a[64], b[64];
    std::memset(a, 0xA5, sizeof a);
    std::memset(b, 0x5A, sizeof b);
    qtwGetParameter(id, a, in);
    qtwGetParameter(id, b, in);
    size_t n = 0;
    for (size_t i = 0; i < sizeof a; i++)
        if (a[i] == b[i])
            n = i + 1;
    return n;
}

TEST_F(QtwParameterTest, AGetWritesOnlyItsValue)
{
    float    bounds[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t colour    = 0x00DDAE7F;
    qtwSetParameter(2, bounds, nullptr);
    qtwSetParameter(4, nullptr, &colour);
    float in[3] = {1.0f, 2.0f, 3.0f};
    const struct {
        int32_t id;
        size_t  size;
    } kCases[] = {{0, 4}, {1, 4}, {2, 32}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 0}, {10, 4},
                  {11, 4}, {17, 12}, {18, 4}, {19, 4}, {21, sizeof(void*)}};
    // Number 6 needs a camera and is fatal without one. The others get the three floats, of which
    // 17 uses all and 18 and 19 the first.
    for (const auto& c : kCases)
        EXPECT_EQ(bytesWritten(c.id, c.id == 6 ? static_cast<void*>(qtwCameraFirst()) : in), c.size) << c.id;
    float got[8];
    qtwGetParameter(2, got, nullptr);
    EXPECT_EQ(std::memcmp(got, bounds, sizeof bounds), 0);
}
}  // namespace
