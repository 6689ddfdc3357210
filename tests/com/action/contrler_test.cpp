#include "com/action/contrler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <SDL3/SDL.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/Pc/qinput.h"
#include "Qge/Pc/qpad.h"
#include "com/action/comdata.h"
#include "pacing/vslpacing.h"
#include "platform/vslconfig.h"
#include "platform/vsldinput.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waitfor.h"
#include "support/virtualpad.h"
#include "support/xserver.h"

namespace {
using ::testing::ExitedWithCode;

ContrlerState state(uint32_t held, uint32_t changed, float x = 0, float y = 0, float px = 0, float py = 0)
{
    ContrlerState s{};
    s.held        = held;
    s.changed     = changed;
    s.sticks[0]   = x;
    s.sticks[1]   = y;
    s.previous[0] = px;
    s.previous[1] = py;
    return s;
}

struct TestCase {
    ContrlerState s;
    uint32_t      mask;
    bool          want[8];  // kinds 0-7
};
const TestCase kTests[] = {
    // newly pressed one of two mask buttons, the other not held
    {state(0x10, 0x10), 0x30, {true, false, false, true, false, false, true, false}},
    // newly pressed the second of two, both held
    {state(0x30, 0x20), 0x30, {true, true, true, true, false, false, true, false}},
    // both held, nothing changed
    {state(0x30, 0), 0x30, {false, false, true, true, false, false, true, false}},
    // one of two released, the other still held
    {state(0x10, 0x20), 0x30, {false, false, false, true, false, true, true, false}},
    // the last of two released
    {state(0, 0x20), 0x30, {false, false, false, false, true, true, true, false}},
    // changes outside the mask count for nothing
    {state(0x80, 0x80), 0x30, {false, false, false, false, false, false, true, false}},
    // stick A x past 0.5 is right newly pressed; at 0.5 it is not past
    {state(0, 0, 0.50001f, 0, 0.5f, 0), 0x8, {true, true, true, true, false, false, true, false}},
    {state(0, 0, 0.5f, 0, 0.5f, 0), 0x8, {false, false, false, false, false, false, true, false}},
    // held past, then back inside: left released
    {state(0, 0, -0.9f, 0, -0.7f, 0), 0x4, {false, false, true, true, false, false, true, false}},
    {state(0, 0, -0.5f, 0, -0.7f, 0), 0x4, {false, false, false, false, true, true, true, false}},
    // from -0.5 itself, which was not past, to past it: newly pressed
    {state(0, 0, -0.6f, 0, -0.5f, 0), 0x4, {true, true, true, true, false, false, true, false}},
    // y: negative is up (0x1), positive down (0x2)
    {state(0, 0, 0, -0.6f, 0, 0), 0x1, {true, true, true, true, false, false, true, false}},
    {state(0, 0, 0, 0.6f, 0, -0.6f), 0x2, {false, false, true, true, false, false, true, false}},
    {state(0, 0, 0, 0.2f, 0, 0.51f), 0x2, {false, false, false, false, true, true, true, false}},
    // the stick only adds: a held right button stays held with the stick centred
    {state(0x8, 0, 0, 0, 0, 0), 0x8, {false, false, true, true, false, false, true, false}},
};

TEST(Contrler, TestKindsOnHeldChangedAndSticks)
{
    for (size_t i = 0; i < std::size(kTests); i++)
        for (uint32_t kind = 0; kind < 8; kind++)
            EXPECT_EQ(contrlerTest(&kTests[i].s, kTests[i].mask, kind), kTests[i].want[kind])
                << "case " << i << " kind " << kind;
    const ContrlerState any = state(~0u, ~0u);
    EXPECT_EQ(contrlerTest(&any, ~0u, 8), 0);
    EXPECT_EQ(contrlerTest(&any, ~0u, 1000), 0);
}

// Hand-filled engine pads under both controllers.
class ContrlerPads : public ::testing::Test {
protected:
    void SetUp() override
    {
        comdataInit();
        memset(dev, 0, sizeof dev);
        memset(gContrlerPads, 0, sizeof gContrlerPads);
        for (int n = 0; n < 2; n++) {
            dev[n].flags           = 1;
            gContrlerPads[n].device = &dev[n];
        }
        gContrlerMode = 0;
    }
    void TearDown() override { gVslTracePoll = nullptr; }
    QpadDevice dev[2];
};

TEST_F(ContrlerPads, ProfileMasksMakeTheGameButtons)
{
    // profile 1 answers for pad 0, profile 0 for pad 1
    vslSaveProfiles[0].padIndex = 1;
    vslSaveProfiles[1].padIndex = 0;
    uint32_t* m = vslSaveProfiles[1].masks;
    m[4]        = 0x20000;     // game button 7 from device button 17
    m[5]        = 0x10 | 0x1;  // game button 5 from device buttons 4 or 0
    m[10]       = 0;           // game button 14 from nothing
    dev[0].buttons = 0x20000 | 0x4000 | 0x2;
    contrlerPoll();
    EXPECT_EQ(gContrlerPads[0].state.held, 0x20000u | 0x80 | 0x2) << "14 unmapped, 17 and 2 kept as they are";
    dev[0].buttons = 0x1;
    contrlerPoll();
    EXPECT_EQ(gContrlerPads[0].state.held, 0x1u | 0x20);
    EXPECT_EQ(gContrlerPads[0].state.changed, 0x20000u | 0x80 | 0x2 | 0x1 | 0x20);
    dev[1].buttons = 0x4000 | 0x10;
    contrlerPoll();
    EXPECT_EQ(gContrlerPads[1].state.held, 0x4000u | 0x10) << "profile 0: the default masks";
}

// The profile's seven masks make game buttons 7, 5, 6, 4, 8, 9 and 14, in that order.
TEST_F(ContrlerPads, EachProfileMaskMakesItsOwnGameButton)
{
    const int gameBits[7] = {7, 5, 6, 4, 8, 9, 14};
    vslSaveProfiles[0].padIndex = 0;
    for (int k = 0; k < 7; k++)
        vslSaveProfiles[0].masks[4 + k] = 1u << (16 + k);
    for (int k = 0; k < 7; k++) {
        dev[0].buttons = 1u << (16 + k);
        contrlerPoll();
        EXPECT_EQ(gContrlerPads[0].state.held, dev[0].buttons | 1u << gameBits[k]) << "mask " << 4 + k;
    }
}

TEST_F(ContrlerPads, SticksComeFromTheDirectionSlots)
{
    dev[0].slots[5] = 0.75f;
    dev[0].slots[6] = 0.25f;
    contrlerPoll();
    const ContrlerState& s = gContrlerPads[0].state;
    EXPECT_EQ(s.sticks[0], 0.75f);
    EXPECT_EQ(s.sticks[1], -0.25f);
    dev[0].slots[5] = 0;
    dev[0].slots[4] = 1.0f;
    dev[0].slots[6] = 0;
    dev[0].slots[7] = 0.5f;
    contrlerPoll();
    EXPECT_EQ(s.sticks[0], -1.0f);
    EXPECT_EQ(s.sticks[1], 0.5f);
    EXPECT_EQ(s.previous[0], 0.75f);
    EXPECT_EQ(s.previous[1], -0.25f);
    EXPECT_EQ(s.sticks[2], 0.0f);
    EXPECT_EQ(s.sticks[3], 0.0f);
    // the held directions win on stick 0
    const ContrlerState keys = state(0x8 | 0x1, 0, 0.3f, 0.4f);
    const ContrlerAxes* a    = contrlerAxes(&keys, 0);
    EXPECT_EQ(a, &gContrlerAxes);
    EXPECT_EQ(a->x, 1.0f);
    EXPECT_EQ(a->y, -1.0f);
    const ContrlerState left = state(0x4 | 0x2, 0, 0.3f, 0.4f);
    EXPECT_EQ(contrlerAxes(&left, 0)->x, -1.0f);
    EXPECT_EQ(contrlerAxes(&left, 0)->y, 1.0f);
    ContrlerState stickB = state(0xF, 0);
    stickB.sticks[2]     = 0.125f;
    stickB.sticks[3]     = -0.5f;
    EXPECT_EQ(contrlerAxes(&stickB, 1)->x, 0.125f);
    EXPECT_EQ(contrlerAxes(&stickB, 1)->y, -0.5f);
    EXPECT_EQ(contrlerAxes(&s, 0)->x, -1.0f);
    EXPECT_EQ(contrlerAxes(&s, 0)->y, 0.5f);

    // Stick A beyond 0.5 counts as its direction button there too: full.
    struct Axes {
        float x, y, wantX, wantY;
    };
    const Axes kPast[] = {{0.7f, 0.0f, 1.0f, 0.0f}, {-0.7f, 0.25f, -1.0f, 0.25f}, {0.5f, 0.6f, 0.5f, 1.0f},
                          {-0.5f, -0.51f, -0.5f, -1.0f}};
    for (const Axes& c : kPast) {
        const ContrlerState none = state(0, 0, c.x, c.y);
        EXPECT_EQ(contrlerAxes(&none, 0)->x, c.wantX) << c.x << ", " << c.y;
        EXPECT_EQ(contrlerAxes(&none, 0)->y, c.wantY) << c.x << ", " << c.y;
    }
    ContrlerState pastB = state(0, 0);
    pastB.sticks[2]     = 0.7f;
    EXPECT_EQ(contrlerAxes(&pastB, 1)->x, 0.7f) << "stick B keeps its value";
}

// Held into a menu: ignored there until released; pressed in the menu and held
// into play: ignored in play until released.
TEST_F(ContrlerPads, SuppressionAcrossPlayMenuAndBack)
{
    ContrlerPad& p   = gContrlerPads[0];
    dev[0].buttons   = 0x80;
    contrlerPoll();
    ASSERT_EQ(p.state.held, 0x80u);
    contrlerSetMode(1);
    EXPECT_EQ(gContrlerMode, 1);
    EXPECT_EQ(p.suppress, 0x80u);
    EXPECT_EQ(p.savedHeld, 0x80u);
    dev[0].buttons = 0x80 | 0x20;
    contrlerPoll();
    EXPECT_EQ(p.state.changed, 0x20u) << "the held jump is no news in the menu";
    EXPECT_FALSE(contrlerTest(&p.state, 0x80, kContrlerPressed));
    EXPECT_TRUE(contrlerTest(&p.state, 0x20, kContrlerPressed));
    dev[0].buttons = 0x20;  // jump released in the menu: released only afterwards
    contrlerPoll();
    EXPECT_EQ(p.state.changed, 0u);
    EXPECT_EQ(p.suppress, 0u);
    dev[0].buttons = 0x20 | 0x80;
    contrlerPoll();
    EXPECT_EQ(p.state.changed, 0u) << "held is still set from play";
    contrlerSetMode(1);  // no change of mode: nothing happens
    EXPECT_EQ(p.suppress, 0u);

    dev[0].buttons = 0x20 | 0x10 | 0x80;  // 0x20 and 0x10 pressed in the menu, 0x80 held since play
    contrlerPoll();
    contrlerSetMode(0);
    EXPECT_EQ(gContrlerMode, 0);
    EXPECT_EQ(p.state.held, 0x80u) << "held as play was left";
    EXPECT_EQ(p.suppress, 0x30u) << "only what the menu pressed";
    dev[0].buttons = 0x20 | 0x10;
    contrlerPoll();
    EXPECT_EQ(p.state.changed, 0x80u) << "the jump held through the menu is released in play";
    EXPECT_EQ(p.state.held, 0u);
    EXPECT_FALSE(contrlerTest(&p.state, 0x30, kContrlerAnyHeld));
    dev[0].buttons = 0x10;
    contrlerPoll();
    dev[0].buttons = 0x30;
    contrlerPoll();
    EXPECT_EQ(p.state.changed, 0x20u) << "pressed again after its release, it acts";
    EXPECT_EQ(p.suppress, 0x10u);
}

TEST_F(ContrlerPads, ALostPadReportsOnceAndComesBackFresh)
{
    static int traced;
    traced        = 0;
    gVslTracePoll = [] { traced++; };
    dev[0].buttons   = 0x80;
    dev[0].slots[5]  = 1.0f;
    gContrlerPads[0].suppress = 0x100;
    EXPECT_EQ(contrlerPoll(), 0u);
    EXPECT_EQ(traced, 1);
    dev[0].flags = 0;
    EXPECT_EQ(contrlerPoll(), 1u);
    const ContrlerPad& p = gContrlerPads[0];
    EXPECT_EQ(p.flags, kContrlerLost);
    EXPECT_EQ(p.state.held | p.state.changed | p.suppress, 0u);
    for (float v : p.state.sticks)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(contrlerPoll(), 0u) << "once";
    EXPECT_EQ(p.state.held, 0u);
    gContrlerPads[0].repeat = 9;
    dev[0].flags            = 1;
    EXPECT_EQ(contrlerPoll(), 2u);
    EXPECT_EQ(p.flags, kContrlerReconnected);
    EXPECT_EQ(p.repeat, 0);
    EXPECT_EQ(p.state.held, 0x80u);
    EXPECT_EQ(p.state.changed, 0x80u);
    EXPECT_EQ(p.state.sticks[0], 1.0f);
    EXPECT_EQ(contrlerPoll(), 0u);
    EXPECT_EQ(p.flags, 0);
    // both at once
    dev[0].flags = dev[1].flags = 0;
    EXPECT_EQ(contrlerPoll(), 1u);
    dev[1].flags = 1;
    EXPECT_EQ(contrlerPoll(), 2u);
    EXPECT_EQ(traced, 7);
}

TEST_F(ContrlerPads, TheTraceHookRunsBeforeThePadsAreRead)
{
    static uint32_t seen;
    gVslTracePoll  = [] { seen = gContrlerPads[0].state.held; };
    dev[0].buttons = 0x10;
    contrlerPoll();
    EXPECT_EQ(seen, 0u);
    dev[0].buttons = 0x20;
    contrlerPoll();
    EXPECT_EQ(seen, 0x10u);
}

TEST_F(ContrlerPads, PressedReadsThePadOfThePlayersProfile)
{
    vslSaveProfiles[1].padIndex = 0;
    dev[0].buttons              = 0x4000;
    contrlerPoll();
    EXPECT_TRUE(contrlerPressed(1, 0x14000, kContrlerPressed));
    EXPECT_TRUE(contrlerPressed(0, 0x4000, kContrlerAllHeld));
    vslSaveProfiles[1].padIndex = 1;
    EXPECT_FALSE(contrlerPressed(1, 0x14000, kContrlerAnyHeld));
    EXPECT_EQ(contrlerPressed(0, 0x4000, kContrlerNever), 0) << "7 is a kind: never";
    contrlerClear();
    EXPECT_FALSE(contrlerPressed(0, 0x4000, kContrlerAnyHeld));
    EXPECT_EQ(contrlerGet(1), &gContrlerPads[1]);
}

struct ActionCase {
    uint32_t config, action;
    uint32_t held, changed;
    bool     want[3];  // pressed, held, released
};
const ActionCase kActions[] = {
    // the hop: pressed, held and released in configuration 0 ...
    {0, 6, 0x80, 0x80, {true, true, false}},
    {0, 6, 0x80, 0, {false, true, false}},
    {0, 6, 0, 0x80, {false, false, true}},
    // ... and on release alone in configuration 1
    {1, 6, 0x80, 0x80, {false, false, false}},
    {1, 6, 0x80, 0, {false, false, false}},
    {1, 6, 0, 0x80, {true, true, true}},
    {1, 1, 0, 0x80, {false, false, true}},
    {0, 1, 0x1, 0, {false, true, false}},
    {2, 1, 0x1, 0x1, {true, true, false}},
    {0, 10, 0x400, 0x400, {true, true, false}},
    {2, 10, 0x400, 0x400, {false, false, false}},
    {2, 11, 0x200, 0x200, {true, true, false}},
    {0, 16, 0xF0, 0x10, {true, true, false}},
    {0, 16, 0x70, 0x10, {false, true, false}},
    {0, 8, 0, 0, {false, true, false}},
    {0, 12, ~0u, ~0u, {false, false, false}},
    {2, 12, 0, 0, {false, true, false}},
    {0, 0, 0, 0x80, {true, false, false}},
};

TEST(Contrler, ActionsThroughTheBindings)
{
    for (const ActionCase& c : kActions)
        for (uint32_t status = 0; status < 3; status++) {
            const ContrlerState s = state(c.held, c.changed);
            EXPECT_EQ(contrlerAction(c.config, &s, c.action, status), c.want[status])
                << "config " << c.config << " action " << c.action << " status " << status;
        }
    EXPECT_EQ(gContrlerBindings[2][13][1].mask, 0u);
    EXPECT_EQ(gContrlerBindings[2][13][1].kind, 2u);
    EXPECT_EQ(gContrlerBindings[0][13][1].kind, 7u);
}

// The whole binding table, each entry {mask, test kind}, checked through the
// actions on every state that tells masks and kinds apart.
struct Bind {
    uint32_t mask, kind;
};
constexpr Bind kN = {0, 7}, kA = {0, 6};
struct BindRow {
    Bind s[3];  // pressed, held, released
};
const BindRow kConfig0[21] = {
    {{{0x80, 4}, kN, kN}},                            // pedal start
    {{{0x80, 0}, {0x1, 2}, kN}},                      // pedal
    {{{0x2, 0}, {0x2, 2}, {0x2, 4}}},                 // down
    {{{0x20, 0}, {0x20, 2}, {0x20, 4}}},              // first trick
    {{{0x40, 0}, {0x40, 2}, {0x40, 4}}},              // second trick
    {{{0x80, 2}, {0x80, 2}, {0x80, 4}}},              // jump button held
    {{{0x80, 0}, {0x80, 2}, {0x80, 4}}},              // jump
    {{{0x10, 0}, {0x10, 2}, kN}},                     // grind
    {{{0x80, 0}, kA, kN}},                            // lip
    {{{0x1, 0}, kN, kN}},                             // up
    {{{0x500, 0}, {0x500, 3}, {0x500, 4}}},           // turn left
    {{{0xA00, 0}, {0xA00, 3}, {0xA00, 4}}},           // turn right
    {{kN, kN, kN}}, {{kN, kN, kN}}, {{kN, kN, kN}}, {{kN, kN, kN}},
    {{{0xF0, 1}, kA, kN}},                            // bail
    {{kN, kN, kN}},
    {{{0x40, 0}, {0x40, 2}, {0x40, 4}}},              // limp
    {{{0x10, 0}, {0x10, 2}, {0x10, 4}}},              // hold on
    {{{0x20, 0}, {0x20, 2}, {0x20, 4}}},              // third action
};

BindRow bindRow(uint32_t config, uint32_t action)
{
    auto all = [](uint32_t mask, uint32_t k0, uint32_t k1, uint32_t k2) {
        return BindRow{{{mask, k0}, {mask, k1}, {mask, k2}}};
    };
    if (config == 1 && action == 1)
        return all(0x80, 0, 2, 4);
    if (config == 1 && action == 6)
        return all(0x80, 4, 4, 4);
    if (config == 2 && action == 1)
        return all(0x1, 0, 2, 4);
    if (config == 2 && action == 10)
        return all(0x100, 0, 2, 4);
    if (config == 2 && action == 11)
        return all(0x200, 0, 2, 4);
    if (config == 2 && action >= 12 && action <= 15)
        return all(0, 0, 2, 4);
    return kConfig0[action];
}

TEST(Contrler, EveryBindingActsAsItsTableEntry)
{
    // each button alone pressed, held and released; each mask whole, and with
    // its lowest button pressed alone, released alone or held alone
    std::vector<ContrlerState> states = {state(0, 0), state(~0u, ~0u), state(~0u, 0), state(0, ~0u)};
    for (uint32_t bit = 0; bit < 18; bit++) {
        const uint32_t b = 1u << bit;
        states.insert(states.end(), {state(b, b), state(b, 0), state(0, b)});
    }
    for (const uint32_t m : {0x500u, 0xA00u, 0xF0u}) {
        const uint32_t low = m & (0u - m);
        states.insert(states.end(), {state(m, m), state(m, low), state(m & ~low, low), state(low, low),
                                     state(0, m), state(low, 0)});
    }
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t a = 0; a < 21; a++) {
            const BindRow row = bindRow(c, a);
            for (uint32_t st = 0; st < 3; st++)
                for (size_t i = 0; i < states.size(); i++)
                    EXPECT_EQ(contrlerAction(c, &states[i], a, st),
                              contrlerTest(&states[i], row.s[st].mask, row.s[st].kind))
                        << "config " << c << " action " << a << " status " << st << " state " << i;
        }
}

TEST(Contrler, RangeChecksAreFatal)
{
    const ContrlerState s{};
    const struct {
        std::function<void()> call;
        const char*           message;
    } kChecks[] = {
        {[] { contrlerGet(2); }, "controller number out of range"},
        {[] { contrlerPressed(0, 1, 8); }, "status out of range"},
        {[&] { contrlerAction(3, &s, 0, 0); }, "controller config out of range"},
        {[&] { contrlerAction(0, &s, 21, 0); }, "action out of range"},
        {[&] { contrlerAction(0, &s, 0, 3); }, "actionStatus out of range"},
        {[&] { contrlerAxes(&s, 2); }, "joystick number out of range"},
    };
    for (const auto& c : kChecks)
        EXPECT_EXIT(c.call(), ExitedWithCode(3), c.message);
    contrlerRumble(0, 1, 255);
}

// Both controllers on the engine's pads, in a focused window of a private X server.
class ContrlerDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("pads", 64, 64, 0);
        ASSERT_NE(window, nullptr);
        x.focus(window);
        vslConfigLoadText("[input]\ndpad_steering = 0\nstick_8way = 0\n", "t.ini");
        comdataInit();
    }
    void TearDown() override
    {
        contrlerFreeDevices();
        qinputDestroy();
        vslInputReset();
        pad.reset();
        vslPacingSetFrameSource(nullptr);
        SDL_Quit();
    }
    void start(std::unique_ptr<VirtualPad> attached = nullptr)
    {
        pad = std::move(attached);
        ASSERT_EQ(qinputCreate(), 1);
        contrlerCreateDevices();
        qtwOnActivate();
    }
    static uint32_t poll()
    {
        qpadPoll();
        return contrlerPoll();
    }
    PrivateX                    x;
    SDL_Window*                 window = nullptr;
    std::unique_ptr<VirtualPad> pad;
};

uint32_t gScriptFrame;

// Scripted keys on pads with no joystick: pad 0 under a key map of the
// test's, pad 1 under the engine's second map.
TEST_F(ContrlerDevices, ScriptedKeysReachTheGameButtons)
{
    vslPacingSetFrameSource([] { return gScriptFrame; });
    EnvVar keys("VSL_KEYS", "f1:left+x,f3:z+i,f5:esc");
    ASSERT_EQ(vslKeysInstall(), 1);
    start();
    EXPECT_EQ(gContrlerMode, 1);
    for (const ContrlerPad& p : gContrlerPads) {
        ASSERT_NE(p.device, nullptr);
        EXPECT_EQ(p.flags, 0) << "keyboard pads are there";
    }
    // left: slot 4 (button 0x4), X: slot 11 (button 0x80), Z: slot 9 (0x20), Escape: slot 12 (0x10000)
    const uint8_t map[] = {0xCB, 4, 0x2D, 11, 0x2C, 9, 0x01, 12, 255};
    ASSERT_EQ(qpadSetKeyMap(contrlerGet(0)->device, map), 1);
    vslSaveProfiles[0].masks[4] = 0x20;  // game button 7 from what Z gives
    vslSaveProfiles[0].masks[5] = 0x80;  // game button 5 from what X gives
    struct Tick {
        uint32_t held0, changed0, held1;
        float    x0;
    };
    const Tick want[] = {
        {0, 0, 0, 0.0f},
        {0x4 | 0x20, 0x4 | 0x20, 0x20, -1.0f},  // X is 0x20 in the second map
        {0x4 | 0x20, 0, 0x20, -1.0f},
        {0x80, 0x4 | 0x20 | 0x80, 0x10 | 0x1, 0.0f},  // Z and I are 0x10 and up there
        {0x80, 0, 0x10 | 0x1, 0.0f},
        {0x10000, 0x80 | 0x10000, 0, 0.0f},
        {0x10000, 0, 0, 0.0f},
        {0, 0x10000, 0, 0.0f},
    };
    for (uint32_t f = 0; f < std::size(want); f++) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        gScriptFrame = f;
        EXPECT_EQ(poll(), 0u);
        EXPECT_EQ(gContrlerPads[0].state.held, want[f].held0);
        EXPECT_EQ(gContrlerPads[0].state.changed, want[f].changed0);
        EXPECT_EQ(gContrlerPads[1].state.held, want[f].held1);
        EXPECT_EQ(gContrlerPads[0].state.sticks[0], want[f].x0);
        EXPECT_EQ(contrlerAxes(&gContrlerPads[0].state, 0)->x, want[f].x0);
    }
}

// Pad 0 takes the joystick and the keys; its stick is stick A; its joystick
// leaving and coming back shows in the poll's result, and while it is gone
// the keys still play (the pause its loss opens can be left from them).
TEST_F(ContrlerDevices, AJoysticksStickSteersAndItsLossShows)
{
    start(std::make_unique<VirtualPad>(PadModel::Xbox360));
    EXPECT_EQ(contrlerGet(0)->device->type, kQpadBoth);
    ContrlerState& s = gContrlerPads[0].state;
    pad->axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    pad->axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(s.sticks[0], 1.0f);
    EXPECT_EQ(s.sticks[1], -1.0f);
    EXPECT_TRUE(contrlerTest(&s, 0x8, kContrlerPressed));
    EXPECT_TRUE(contrlerTest(&s, 0x1, kContrlerPressed));
    pad->axis(SDL_GAMEPAD_AXIS_LEFTX, -16384);  // about half left
    pad->axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
    poll();
    EXPECT_LT(s.sticks[0], -0.3f);
    EXPECT_GT(s.sticks[0], -0.7f);
    EXPECT_EQ(s.sticks[0], -contrlerGet(0)->device->slots[4]);
    EXPECT_EQ(s.previous[0], 1.0f);
    // any deflection is also the engine's direction button, which wins on stick 0
    EXPECT_EQ(s.held & 0xF, 0x4u);
    EXPECT_EQ(contrlerAxes(&s, 0)->x, -1.0f);
    EXPECT_TRUE(contrlerTest(&s, 0x1, kContrlerReleased));

    pad->button(SDL_GAMEPAD_BUTTON_SOUTH, true);  // device button 5
    poll();
    EXPECT_EQ(s.held & 0x20, 0x20u);
    pad->detach();
    EXPECT_EQ(poll(), 1u);
    EXPECT_EQ(gContrlerPads[0].flags, kContrlerJoystickGone) << "not lost: it still reads the keys";
    EXPECT_EQ(s.held, 0u);
    EXPECT_EQ(s.sticks[0], 0.0f);
    EXPECT_EQ(poll(), 0u) << "reported once";
    EXPECT_EQ(gContrlerPads[1].flags, 0) << "the keyboard pad stays";
    x.press(113);  // left, in the first key map
    poll();
    EXPECT_TRUE(contrlerTest(&s, 0x4, kContrlerPressed)) << "a key pressed while the joystick is gone";
    EXPECT_EQ(s.sticks[0], -1.0f);
    x.release(113);
    poll();
    EXPECT_EQ(s.held, 0u);
    pad->attach();
    pad->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    uint32_t back = 0;
    ASSERT_TRUE(waitFor([&] { return (back |= poll()) & 2; })) << "the joystick is taken again";
    EXPECT_EQ(back, 2u);
    poll();
    EXPECT_EQ(gContrlerPads[0].flags, 0);
    EXPECT_EQ(s.held & 0x20, 0x20u);
}

uint32_t gRunFrame;

// A run whose pad is unplugged for a span of frames, recorded, then replayed
// with no pad at all: the replay loses and regains the pad where the run did,
// and the game reads the same, poll for poll; the log says when it went and
// came back.
TEST_F(ContrlerDevices, APadLostInARecordedRunIsLostInItsReplay)
{
    vslPacingSetFrameSource([] { return gRunFrame; });
    TempDir           dir;
    CwdGuard          cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string path = dir.file("run.vslr");
    constexpr uint32_t kFrames = 90, kUnplug = 20, kPlugIn = 50;
    const auto run = [&](bool live, std::vector<std::string>* lines, std::string* said) {
        LogCapture log;
        gRunFrame = 0;
        start(live ? std::make_unique<VirtualPad>(PadModel::Xbox360) : nullptr);
        for (gRunFrame = 1; gRunFrame <= kFrames; gRunFrame++) {
            if (live && gRunFrame == 5)
                pad->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
            if (live && gRunFrame == 10)
                pad->axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
            if (live && gRunFrame == kUnplug)
                pad->detach();
            if (live && gRunFrame == kPlugIn) {
                pad->attach();
                pad->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
            }
            const uint32_t     result = poll();
            const ContrlerPad& p      = gContrlerPads[0];
            lines->push_back(std::to_string(result) + " flags " + std::to_string(p.flags) + " held " +
                             std::to_string(p.state.held) + " changed " + std::to_string(p.state.changed) + " x " +
                             std::to_string(p.state.sticks[0]));
        }
        for (size_t at = log.text().find("contrler: "); at != std::string::npos;
             at = log.text().find("contrler: ", at + 1))
            *said += log.text().substr(at, log.text().find('\n', at) + 1 - at);
        contrlerFreeDevices();
        qinputDestroy();
        vslInputReset();
        pad.reset();
    };
    std::vector<std::string> recorded, replayed;
    std::string              saidLive, saidReplay;
    {
        EnvVar record("VSL_RECORD", path.c_str());
        vslReplayReset();
        run(true, &recorded, &saidLive);
        vslReplayClose();
    }
    // the run lost the pad where it was unplugged and took it again after it came back
    ASSERT_EQ(recorded.size(), size_t(kFrames));
    EXPECT_EQ(recorded[kUnplug - 1].substr(0, 2), "1 ") << recorded[kUnplug - 1];
    size_t back = 0;
    for (size_t i = kPlugIn - 1; i < recorded.size() && !back; i++)
        if (recorded[i][0] == '2')
            back = i;
    ASSERT_NE(back, 0u) << "the pad came back";
    EXPECT_EQ(recorded[kUnplug - 2].find(" held 0 "), std::string::npos) << recorded[kUnplug - 2];
    EXPECT_NE(recorded[kUnplug + 5].find(" held 0 "), std::string::npos) << recorded[kUnplug + 5];
    EXPECT_NE(saidLive.find("contrler: pad 0 lost\ncontrler: pad 0 back\n"), std::string::npos) << saidLive;

    EnvVar replay("VSL_REPLAY", path.c_str());
    vslReplayReset();
    run(false, &replayed, &saidReplay);
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); i++)
        EXPECT_EQ(replayed[i], recorded[i]) << "frame " << i + 1;
    EXPECT_EQ(saidReplay, saidLive);
    vslReplayReset();
}
}  // namespace
