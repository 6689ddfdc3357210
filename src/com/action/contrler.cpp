/*
 * Turns the raw input of two pads into button words with held and changed bits plus stick
 * positions, and answers tests on them. Devices are created first; each contrlerPoll then tracks
 * lost and returning pads, remaps the buttons through the player profiles and updates each pad's
 * state. The tests only read such a state, either a pad's own or one passed in, and the action
 * bindings are a compile-time table of masks and test kinds fed to the same test. Changing between
 * play and menus adjusts the held and suppressed buttons, so that a press made in one does not act
 * in the other.
 */
#include "com/action/contrler.h"

#include <cstring>

#include "Qge/Pc/qpad.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "platform/vsllog.h"

namespace {
// The mask is 0 because contrlerTest answers these two kinds without looking at it.
constexpr ContrlerBinding kNever  = {0, kContrlerNever};
constexpr ContrlerBinding kAlways = {0, kContrlerAlways};

constexpr ContrlerBinding on(uint32_t mask, uint32_t kind) { return {mask, kind}; }

// Configuration 0; the others differ from it in a few actions.
constexpr ContrlerBinding kBase[kContrlerActions][3] = {
    {on(0x80, 4), kNever, kNever},                    // pedal start
    {on(0x80, 0), on(0x1, 2), kNever},                // pedal
    {on(0x2, 0), on(0x2, 2), on(0x2, 4)},             // down
    {on(0x20, 0), on(0x20, 2), on(0x20, 4)},          // first trick
    {on(0x40, 0), on(0x40, 2), on(0x40, 4)},          // second trick
    {on(0x80, 2), on(0x80, 2), on(0x80, 4)},          // jump button held
    {on(0x80, 0), on(0x80, 2), on(0x80, 4)},          // jump
    {on(0x10, 0), on(0x10, 2), kNever},               // grind
    {on(0x80, 0), kAlways, kNever},                   // lip
    {on(0x1, 0), kNever, kNever},                     // up
    {on(0x500, 0), on(0x500, 3), on(0x500, 4)},       // turn left
    {on(0xA00, 0), on(0xA00, 3), on(0xA00, 4)},       // turn right
    {kNever, kNever, kNever},
    {kNever, kNever, kNever},
    {kNever, kNever, kNever},
    {kNever, kNever, kNever},
    {on(0xF0, 1), kAlways, kNever},                   // bail
    {kNever, kNever, kNever},
    {on(0x40, 0), on(0x40, 2), on(0x40, 4)},          // limp
    {on(0x10, 0), on(0x10, 2), on(0x10, 4)},          // hold on
    {on(0x20, 0), on(0x20, 2), on(0x20, 4)},          // third action
};

// The wrapper lets makeBindings return the table by value, which a bare array cannot do.
struct Bindings {
    ContrlerBinding b[kContrlerConfigs][kContrlerActions][3];
};

// One mask serves all three statuses; k0, k1 and k2 are the test kinds for pressed, held and
// released.
constexpr void set(ContrlerBinding (&action)[3], uint32_t mask, uint32_t k0, uint32_t k1, uint32_t k2)
{
    action[0] = on(mask, k0);
    action[1] = on(mask, k1);
    action[2] = on(mask, k2);
}

constexpr Bindings makeBindings()
{
    // Every configuration starts as a copy of kBase, so a change there reaches all three unless
    // one of the overrides below replaces that action.
    Bindings t{};
    for (int c = 0; c < kContrlerConfigs; c++)
        for (int a = 0; a < kContrlerActions; a++)
            for (int s = 0; s < 3; s++)
                t.b[c][a][s] = kBase[a][s];
    set(t.b[1][1], 0x80, 0, 2, 4);
    set(t.b[1][6], 0x80, 4, 4, 4);  // the hop fires on release
    set(t.b[2][1], 0x1, 0, 2, 4);
    set(t.b[2][10], 0x100, 0, 2, 4);
    set(t.b[2][11], 0x200, 0, 2, 4);
    for (int a = 12; a <= 15; a++)
        set(t.b[2][a], 0, 0, 2, 4);
    return t;
}
constexpr Bindings kBindings = makeBindings();

// Game buttons that the profile's masks make, in the order of its masks 4-10.
constexpr int      kRemapBits[7] = {7, 5, 6, 4, 8, 9, 14};
// The bits listed in kRemapBits taken together: 4 to 9 give 0x3F0 and 14 gives 0x4000. The two
// must change together, or a raw button would leak through or be lost.
constexpr uint32_t kRemapped     = 0x43F0;

// The device pointer is tested first, so a pad whose device was freed counts as not connected.
bool connected(const ContrlerPad* p) { return p->device && (p->device->flags & kQpadPresent); }

// Lost, or its joystick gone: what the log last said of each pad.
bool gContrlerSaidLost[2];
bool without(const ContrlerPad* p) { return p->flags & (kContrlerLost | kContrlerJoystickGone); }

// The joystick half of a pad that also reads the keys: its going and coming
// back are reported as a lost and a reconnected pad are, but the keys go on.
uint32_t joystickHalf(ContrlerPad* p)
{
    const bool gone = p->device->flags & kQpadJoystickGone, was = p->flags & kContrlerJoystickGone;
    // Only a change is reported; while the joystick stays away, later polls return 0 here.
    if (gone == was)
        return 0;
    if (gone) {
        p->flags |= kContrlerJoystickGone;
        return 1;
    }
    p->repeat = 0;
    p->flags  = uint16_t((p->flags & ~kContrlerJoystickGone) | kContrlerReconnected);
    return 2;
}

// The player whose profile names this pad; the pad's own number when none does.
const PlayerProfile* profileOf(int pad)
{
    // If both profiles name the same pad, the first one's masks are used.
    for (const PlayerProfile& p : vslSaveProfiles)
        if (p.padIndex == pad)
            return &p;
    return &vslSaveProfiles[pad];
}

uint32_t buttonWord(int pad)
{
    const uint32_t       raw     = gContrlerPads[pad].device->buttons;
    const PlayerProfile* profile = profileOf(pad);
    // Raw bits inside kRemapped are dropped and come back only through the profile. If masks[4] is
    // 0x20, a raw 0x20 becomes game button 7, 0x80, and the raw bit itself is not passed on.
    uint32_t             word    = raw & ~kRemapped;
    for (int k = 0; k < 7; k++)
        if (raw & profile->masks[4 + k])
            word |= 1u << kRemapBits[k];
    return word;
}

void empty(ContrlerPad* p)
{
    // Held and changed are cleared together, so losing a pad does not read as its buttons being
    // released.
    p->state.held    = 0;
    p->state.changed = 0;
    p->suppress      = 0;
    memset(p->state.sticks, 0, sizeof p->state.sticks);
    memset(p->state.previous, 0, sizeof p->state.previous);
}

// The pad's stick is in its direction slots: left 4, right 5, up 6, down 7.
void readPad(int pad)
{
    ContrlerPad*   p      = &gContrlerPads[pad];
    const uint32_t word   = buttonWord(pad);
    // Suppressed buttons keep their old held bit. With held 0x80, word 0xA0 and suppress 0x20,
    // changed is 0 and held stays 0x80. Both lines need the old suppress word, so it is trimmed
    // after them: a bit leaves it in the first poll that finds the button up, and the next press
    // counts.
    p->state.changed      = (p->state.held ^ word) & ~p->suppress;
    p->state.held        ^= p->state.changed;
    p->suppress          &= word;
    // The old sticks must be saved before the new values overwrite them, since stickBits finds its
    // changes by comparing the two.
    memcpy(p->state.previous, p->state.sticks, sizeof p->state.previous);
    const float* slot     = p->device->slots;
    // Opposite directions are subtracted, so equal values on both sides cancel to 0.
    p->state.sticks[0]    = slot[5] - slot[4];
    p->state.sticks[1]    = slot[7] - slot[6];
    // Stick B is not read from the device, so it rests at the centre.
    p->state.sticks[2]    = 0.0f;
    p->state.sticks[3]    = 0.0f;
}

// A stick coordinate beyond 0.5 counts as its direction button.
void stickBits(float v, float was, uint32_t negative, uint32_t positive, uint32_t* held, uint32_t* changed)
{
    // Exactly 0.5 does not count. Going from 0.2 to 0.7 sets the positive bit in both words; going
    // back sets it in changed alone, with the side taken from the earlier value, and so reads as a
    // release.
    const bool now = v > 0.5f || v < -0.5f, before = was > 0.5f || was < -0.5f;
    if (now) {
        const uint32_t bit = v >= 0.0f ? positive : negative;
        *held |= bit;
        if (!before)
            *changed |= bit;
    } else if (before) {
        *changed |= was >= 0.0f ? positive : negative;
    }
}

// The held and changed words with stick A's directions added.
void withStickA(const ContrlerState* state, uint32_t* held, uint32_t* changed)
{
    *held = state->held, *changed = state->changed;
    stickBits(state->sticks[0], state->previous[0], 0x4, 0x8, held, changed);
    stickBits(state->sticks[1], state->previous[1], 0x1, 0x2, held, changed);
}
}  // namespace

ContrlerPad     gContrlerPads[2];
uint8_t         gContrlerMode;
ContrlerAxes    gContrlerAxes;
void            (*gVslTracePoll)();
const ContrlerBinding (&gContrlerBindings)[kContrlerConfigs][kContrlerActions][3] = kBindings.b;

void contrlerCreateDevices()
{
    for (ContrlerPad& p : gContrlerPads) {
        // A device for both keys and joystick is preferred; one for the joystick alone is the
        // fallback.
        QpadDevice* device = qpadCreateDevice(kQpadBoth);
        if (!device)
            device = qpadCreateDevice(kQpadJoystick);
        if (!device)
            QGE_FAIL("could not create controller device");
        memset(&p, 0, sizeof p);
        p.device = device;
        if (!connected(&p))
            p.flags = kContrlerLost;
        // The log starts from the state found here, so the first poll does not announce a pad that
        // was already missing.
        gContrlerSaidLost[&p - gContrlerPads] = without(&p);
    }
    // Starting in menu mode means the first switch to play restores a savedHeld of 0 and
    // suppresses whatever is down at that moment.
    gContrlerMode = 1;
}

void contrlerFreeDevices()
{
    for (ContrlerPad& p : gContrlerPads) {
        qpadDestroyDevice(p.device);
        p.device = nullptr;
    }
}

uint32_t contrlerPoll()
{
    if (gVslTracePoll)
        gVslTracePoll();
    uint32_t result = 0;
    for (int n = 0; n < 2; n++) {
        ContrlerPad* p = &gContrlerPads[n];
        // The reconnected flag lasts until the next poll, so whoever needs it must look between
        // two polls.
        p->flags &= ~kContrlerReconnected;
        const bool there = connected(p);
        if (p->flags & kContrlerLost) {
            if (!there) {
                empty(p);
                continue;
            }
            // A returning pad falls through to readPad in this same poll. Its state was emptied
            // while it was lost, so buttons already down come out as newly pressed.
            p->repeat = 0;
            p->flags  = uint16_t((p->flags & ~kContrlerLost) | kContrlerReconnected);
            result |= 2;
        } else if (!there) {
            p->flags |= kContrlerLost;
            empty(p);
            result |= 1;
            continue;
        }
        // joystickHalf reads the device without a null check; the paths above have already left
        // the loop for a pad that is not connected.
        result |= joystickHalf(p);
        readPad(n);
    }
    for (int n = 0; n < 2; n++) {
        const bool now = without(&gContrlerPads[n]);
        if (now != gContrlerSaidLost[n])
            vslLog(now ? "contrler: pad %d lost\n" : "contrler: pad %d back\n", n);
        gContrlerSaidLost[n] = now;
    }
    return result;
}

void contrlerClear()
{
    // The suppress word, savedHeld and flags are left alone. A button still down therefore reads
    // as newly pressed in the next poll, unless it is suppressed.
    for (ContrlerPad& p : gContrlerPads) {
        p.repeat        = 0;
        p.state.held    = 0;
        p.state.changed = 0;
        memset(p.state.sticks, 0, sizeof p.state.sticks);
        memset(p.state.previous, 0, sizeof p.state.previous);
    }
}

void contrlerSetMode(uint32_t mode)
{
    if (mode == gContrlerMode)
        return;
    for (int n = 0; n < 2; n++) {
        ContrlerPad*   p    = &gContrlerPads[n];
        const bool     lost = p->flags & kContrlerLost;
        // A lost pad counts as having no button down, and its device is not read.
        const uint32_t now  = !lost && connected(p) ? buttonWord(n) : 0;
        // Leaving play: the held word is saved for the return, and every button now down is
        // ignored until it has been let go.
        if (gContrlerMode == 0) {
            p->savedHeld = p->state.held;
            p->suppress  = now;
        }
        // Back in play the saved buttons are held again and only others are suppressed. With
        // savedHeld 0x80 and 0xA0 down, 0x80 goes on without a change and 0x20 is ignored; had
        // 0x80 been let go in the menu, the next poll reports its release.
        if (mode == 0) {
            p->state.held = p->savedHeld;
            p->suppress   = lost ? 0 : now & ~p->savedHeld;
        }
    }
    // Stored after the loop, because both pads must be judged by the old mode.
    gContrlerMode = uint8_t(mode);
}

ContrlerPad* contrlerGet(uint32_t n)
{
    // The number is unsigned, so a negative argument arrives as a large value and fails here too.
    if (n > 1)
        QGE_FAIL("controller number out of range");
    return &gContrlerPads[n];
}

int32_t contrlerTest(const ContrlerState* state, uint32_t mask, uint32_t kind)
{
    uint32_t held, changed;
    // Stick A's directions are added to local copies, so the stick answers for 0x1 to 0x8 while
    // the state itself stays as polled.
    withStickA(state, &held, &changed);
    switch (kind) {
    case kContrlerPressed: return (mask & held & changed) != 0;
    // The changed button may be any of the mask: for 0xF0 all four must be down, and the last one
    // to go down makes it true for that poll.
    case kContrlerAllNewly: return (mask & changed) != 0 && (mask & held) == mask;
    case kContrlerAllHeld: return (mask & held) == mask;
    case kContrlerAnyHeld: return (mask & held) != 0;
    case kContrlerNoneNewly: return (mask & changed) != 0 && (mask & held) == 0;
    case kContrlerReleased: return (mask & changed & ~held) != 0;
    case kContrlerAlways: return 1;
    default: return 0;
    }
}

int32_t contrlerPressed(int32_t player, uint32_t mask, uint32_t kind)
{
    if (kind > kContrlerNever)
        QGE_FAIL("status out of range");
    // The player must be 0 or 1; it indexes the profiles unchecked, and the profile's padIndex
    // picks the pad.
    return contrlerTest(&gContrlerPads[vslSaveProfiles[player].padIndex].state, mask, kind);
}

int32_t contrlerAction(uint32_t config, const ContrlerState* state, uint32_t action, uint32_t status)
{
    if (config >= kContrlerConfigs)
        QGE_FAIL("controller config out of range");
    if (action >= kContrlerActions)
        QGE_FAIL("action out of range");
    if (status > 2)
        QGE_FAIL("actionStatus out of range");
    // For example, configuration 0, action 10, status 0 is mask 0x500 with kind 0: true when
    // either 0x100 or 0x400 is newly pressed.
    const ContrlerBinding& b = gContrlerBindings[config][action][status];
    return contrlerTest(state, b.mask, b.kind);
}

const ContrlerAxes* contrlerAxes(const ContrlerState* state, uint32_t stick)
{
    if (stick > 1)
        QGE_FAIL("joystick number out of range");
    // The result lives in one shared variable, so the next call overwrites what an earlier pointer
    // shows.
    gContrlerAxes = {state->sticks[2 * stick], state->sticks[2 * stick + 1]};
    if (stick == 0) {
        // stick A past half way reads as its direction button: full
        uint32_t held, changed;
        withStickA(state, &held, &changed);
        // An x of 0.4 stays as it is, while 0.6 sets 0x8 and becomes 1. If opposite buttons are
        // both held, the later test wins: right over left, down over up.
        if (held & 0x4)
            gContrlerAxes.x = -1.0f;
        if (held & 0x8)
            gContrlerAxes.x = 1.0f;
        if (held & 0x1)
            gContrlerAxes.y = -1.0f;
        if (held & 0x2)
            gContrlerAxes.y = 1.0f;
    }
    return &gContrlerAxes;
}

void contrlerRumble(int32_t, int32_t, int32_t) {}
