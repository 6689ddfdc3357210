// The overlay inside the application on the render driver, in the synthetic
// game folder and its level, driven by key scripts: past the mode intro and
// the goal list into play, then the pause menu over the dimmed view with its
// pulsing row, the options, the audio options with their level bars, the
// trick list and the return to play with the score and timer. The texts are
// read letter by letter where the layout puts them, in the synthetic game's
// overlay font (support/bitmapfont.h).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Pc/qpad.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/menu/frontend.h"
#include "com/qge/LmIF/lmapp.h"
#include "pacing/vslpacing.h"
#include "platform/vsltime.h"
#include "support/bitmapfont.h"
#include "support/levelgpu.h"

namespace {
// The level's keys: space the start button 0x4000, Enter 0x20000 (confirm),
// the arrows the stick's directions.
const uint8_t kKeys[] = {0x39, 20, 0x1C, 13, 0xC8, 6, 0xD0, 7, 0xCB, 4, 0xCD, 5, 0xFF};

// A key script of {frame, key} from base on.
struct Press {
    uint32_t    frame;
    const char* key;
};
std::string script(uint32_t base, std::initializer_list<Press> presses)
{
    std::string s;
    for (const Press& p : presses)
        s += (s.empty() ? "f" : ",f") + std::to_string(base + p.frame) + ":" + p.key;
    return s;
}

int channel(uint32_t c, int shift) { return int(c >> shift & 0xFF); }

// Per channel: (a x n + b x (d - n)) / d, and a + b kept at 255.
uint32_t mix(uint32_t a, uint32_t b, int n, int d)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= uint32_t((channel(a, shift) * n + channel(b, shift) * (d - n)) / d) << shift;
    return out;
}
uint32_t add(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= uint32_t(std::min(255, channel(a, shift) + channel(b, shift))) << shift;
    return out;
}

// Within 8 per channel: the pictures and glyphs come through 16-bit textures.
void expectNear(uint32_t got, uint32_t want, const char* what)
{
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(channel(got, shift), channel(want, shift), 8) << what << std::hex << ": " << got;
}

// Whether a pixel shows text over what is behind it: added text (blend 2)
// raises every channel, a grey pulse by the same amount, down to a quarter
// of it at a lone texel's corner under the smooth filter.
bool raised(uint32_t got, uint32_t under)
{
    for (int shift : {16, 8, 0})
        if (channel(got, shift) < channel(under, shift) + 8)
            return false;
    return true;
}
// The timer's ticks as its element last drew them: the HUD element's set
// and draw, watched.
int32_t gTimerTicks, gTimerDrawnTicks;
void (*gTimerSet)(const void*);
void (*gTimerDraw)();
void timerSetWatched(const void* data)
{
    std::memcpy(&gTimerTicks, data, 4);
    gTimerSet(data);
}
void timerDrawWatched()
{
    gTimerDrawnTicks = gTimerTicks;
    gTimerDraw();
}

// Frames from the first frame of play. The pause menu's shot falls where
// the pulse is at its dimmest (64), so adding it to the dimmed white of the
// level's wall does not reach 255.
constexpr uint32_t kPauseAt = 20, kPauseShot = kPauseAt + 24, kOptionsAt = 60, kOptionsShot = 66, kAudioShot = 84,
                   kTricksShot = 114, kResumeAt = 130, kPlayShot = 140;

class OverlayGpu : public LevelGpuTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LevelGpuTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(openLevel(1, {}, [] { levelGpuMapKeys(kKeys); }));
        vslSaveOptions.effectsVolume = 5;
        // Above the level's floor the clear colour shows: one the dimming can
        // halve.
        const uint8_t clear[4] = {0xA0, 0x60, 0x40, 0xFF};
        qtwSetParameter(4, nullptr, const_cast<uint8_t*>(clear));
        gTimerSet = gOvlElements[2].set, gTimerDraw = gOvlElements[2].draw;
        gOvlElements[2].set = timerSetWatched, gOvlElements[2].draw = timerDrawWatched;
    }
    void TearDown() override
    {
        if (gTimerSet)
            gOvlElements[2].set = gTimerSet, gOvlElements[2].draw = gTimerDraw;
        LevelGpuTest::TearDown();
    }
    void setShots(const std::string& text)
    {
        shots_.reset();
        shots_.reset(new EnvVar("VSL_SHOT_FRAME", text.c_str()));
    }
    // Waits for the screen to take input, presses Enter and waits for it to close.
    void confirm(int32_t screen)
    {
        ASSERT_TRUE(tickUntil([screen] { return ovlGetScreenId() == screen && gOvlState.frames >= gOvlState.delay; }))
            << "screen " << screen << " awaited, " << ovlGetScreenId() << " open";
        ASSERT_NO_FATAL_FAILURE(setKeys(script(vslPacingShownFrames(), {{1, "enter"}})));
        ASSERT_TRUE(tickUntil([screen] { return ovlGetScreenId() != screen; }))
            << "confirming screen " << screen << " leaves it";
    }
    uint32_t at(uint32_t frame, int x, int y) const { return shotPixel(base_ + frame, x, y); }

    std::unique_ptr<EnvVar> shots_;
    uint32_t                base_ = 0;
};

TEST_F(OverlayGpu, PauseOptionsAudioTrickListAndBack)
{
    // The run opens on its mode intro, then the level's goal list; confirming
    // each once it takes input leads into play.
    ASSERT_NO_FATAL_FAILURE(confirm(12));
    ASSERT_NO_FATAL_FAILURE(confirm(13));
    ASSERT_TRUE(tickUntil([] { return gActionMode == kActionPlay; })) << "play, screen " << ovlGetScreenId();

    // pause; down twice and confirm: options; down twice and confirm:
    // audio; confirm back to the options and again to the pause menu;
    // down three times and confirm: the trick list; confirm back; resume
    base_ = vslPacingShownFrames();
    ASSERT_NO_FATAL_FAILURE(setKeys(script(base_, {{kPauseAt, "space"},
                                                   {50, "down"},
                                                   {54, "down"},
                                                   {kOptionsAt, "enter"},
                                                   {70, "down"},
                                                   {74, "down"},
                                                   {80, "enter"},
                                                   {90, "enter"},
                                                   {94, "enter"},
                                                   {100, "down"},
                                                   {104, "down"},
                                                   {108, "down"},
                                                   {110, "enter"},
                                                   {120, "enter"},
                                                   {kResumeAt, "space"}})));
    std::string shots;
    for (uint32_t f : {kPauseAt - 2, kPauseShot, kOptionsShot, kAudioShot, kTricksShot, kPlayShot})
        shots += (shots.empty() ? "" : ",") + std::to_string(base_ + f);
    setShots(shots);

    ASSERT_NO_FATAL_FAILURE(tickTo(base_ + kPauseShot));
    ASSERT_EQ(ovlGetScreenId(), 1) << "start opens the pause menu";
    EXPECT_EQ(gActionMode, kActionOverlay);
    // The dimming (black, blend 1) halves the view, here the clear colour,
    // the floor and the wall's white; the view stands still meanwhile.
    ASSERT_NE(at(kPauseAt - 2, 20, 240), ~0u);
    const auto dim = [this](int x, int y) { return mix(at(kPauseAt - 2, x, y), 0, 1, 2); };
    expectNear(at(kPauseShot, 20, 40), dim(20, 40), "dimmed clear colour");
    expectNear(at(kPauseShot, 20, 240), dim(20, 240), "dimmed floor");
    expectNear(at(kPauseShot, 200, 100), dim(200, 100), "dimmed wall");
    // The rows stand centred on 319, 29 apart from 240 less half their
    // heights. The first one's grey pulse adds (blend 2); the second one's
    // item colour averages (blend 1).
    const QoverFont* small   = ovlFont(kOvlFontSmall);
    const char*      rows[2] = {ovlString(gOvlState.menu[0].string), ovlString(gOvlState.menu[1].string)};
    const int        top     = 240 - gOvlState.menuCount * 29 / 2;
    const int        pen[2]  = {319 - qoverTextWidth(rows[0], small) / 2, 319 - qoverTextWidth(rows[1], small) / 2};
    EXPECT_STREQ(rows[0], "Resume");
    const uint32_t pulse = ovlPulseAt(kPauseShot - kPauseAt - 1) & 0xFFFFFF;
    int            tx, ty;
    EXPECT_TRUE(bitmapFontFullTexel(rows[0][0], &tx, &ty));
    expectNear(at(kPauseShot, pen[0] + tx, top + ty), add(dim(pen[0] + tx, top + ty), pulse), "pulsing row");
    EXPECT_TRUE(bitmapFontFullTexel(rows[1][0], &tx, &ty));
    expectNear(at(kPauseShot, pen[1] + tx, top + 29 + ty), mix(0x3040E0, dim(pen[1] + tx, top + 29 + ty), 1, 2),
               "second row");

    ASSERT_NO_FATAL_FAILURE(tickTo(base_ + kOptionsShot));
    EXPECT_EQ(ovlGetScreenId(), 2) << "options";
    // The first row reads as its text, letter by letter, over the same
    // dimmed view as the options show there without it.
    EXPECT_EQ(bitmapFontMisread(std::string(rows[0]) + " ",
                                [&](int x, int y) {
                                    const int px = pen[0] + x, py = top + y;
                                    return raised(at(kPauseShot, px, py), at(kOptionsShot, px, py));
                                }),
              "")
        << "the first row from (" << pen[0] << ", " << top << ")";
    ASSERT_NO_FATAL_FAILURE(tickTo(base_ + kAudioShot));
    ASSERT_EQ(ovlGetScreenId(), 3) << "audio options";
    // The effects row's level bars, 3 wide and 6 apart from x 472 at y 175,
    // pulsing (added) over the selected row's box (black, blend 1), which the
    // gaps show; none past the level.
    const int level = vslSaveOptions.effectsVolume;
    for (int i = 0; i <= level; i++) {
        const uint32_t gap = mix(dim(476 + 6 * i, 180), 0, 1, 2);
        expectNear(at(kAudioShot, 476 + 6 * i, 180), gap, "gap");
        const uint32_t box = mix(dim(473 + 6 * i, 180), 0, 1, 2);
        const uint32_t bar = at(kAudioShot, 473 + 6 * i, 180);
        if (i == level) {
            expectNear(bar, box, "past the level");
            continue;
        }
        for (int shift : {16, 8, 0})
            EXPECT_GE(channel(bar, shift), channel(box, shift) + 0x40) << i << std::hex << ": " << bar;
    }

    ASSERT_NO_FATAL_FAILURE(tickTo(base_ + kTricksShot));
    EXPECT_EQ(ovlGetScreenId(), 4) << "the trick list";
    ASSERT_NO_FATAL_FAILURE(tickTo(base_ + kResumeAt + 4));
    EXPECT_EQ(ovlGetScreenId(), 0) << "resumed";
    EXPECT_EQ(gActionMode, kActionPlay);

    // In play the score "0" stands right-aligned at 587 and the timer at
    // (53, 400), each reading as its text in its colour, opaque.
    ASSERT_NO_FATAL_FAILURE(tickTo(base_ + kPlayShot));
    char timer[16];
    ovlFormatTimer(timer, sizeof timer, gTimerDrawnTicks);
    struct Hud {
        std::string text;
        int         x;
        uint32_t    rgb;
    };
    for (const Hud& h : {Hud{"0", 587 - qoverTextWidth("0", small), kOvlValueRgb},
                         Hud{timer, 53, ovlTimerColour(gTimerDrawnTicks)}})
        EXPECT_EQ(bitmapFontMisread(" " + h.text + " ",
                                    [&](int x, int y) {
                                        return bitmapFontInk(at(kPlayShot, h.x - kBitmapFontAdvance + x, 400 + y), h.rgb);
                                    }),
                  "")
            << "\"" << h.text << "\" from (" << h.x << ", 400)";
}
}  // namespace
