// The rider logic's numbers read through what the rider does on either side
// of them: the air turn, the slope limit, the buttons each action answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/qoverrag.h"
#include "com/qge/vsl/qoverrig.h"
#include "com/qge/vsl/vslsound.h"
#include "support/colworld.h"
#include "support/qtwengine.h"

using namespace physride;

namespace {
const uint8_t kMotionBytes[4] = {};
uint8_t       acceptState(RiderRec*, uint8_t, uint8_t now) { return now; }

constexpr uint32_t kUp = 0x1, kGrindButton = 0x10, kJumpButton = 0x80, kTurnLeft = 0x100, kTurnRight = 0x200;
constexpr uint32_t kBit17 = 1u << 17;

class RiderValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startFloorLevel(engine));
        for (uint32_t i = 1; i <= kRiderMotionMax; i++)
            gPhysMotionsGroup[i] = kMotionBytes;
        gPhysMotionCount = kRiderMotionMax;
        std::memcpy(saved, gPhysStateEnter.slot, sizeof saved);
    }
    void TearDown() override
    {
        std::memcpy(gPhysStateEnter.slot, saved, sizeof saved);
        gPhysSoundPlayAt = vslSoundPlayAt;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    RiderRec* rider(uint8_t mode, float speed = 0.0f) { return modeRider(mode, speed); }
    // Buttons held this tick (changed against the last), stick A at (x, y).
    void input(RiderRec* r, uint32_t held, float x = 0.0f, float y = 0.0f) { holdInput(r, held, x, y); }
    // One tick of the mode machine, the steps run until one keeps its mode.
    void tick(RiderRec* r)
    {
        r->flags &= ~((1u << 7) | kBit17);
        r->drive = r->brake = 0.0f;
        for (int n = 0; n < 8 && !gRiderModeStep[r->stateLevels[0]](r); n++) {
        }
    }
    QtwTestEngine    engine;
    PhysTransitionFn saved[8] = {};
};

int32_t degrees(float d) { return int32_t(d * 182.04445f); }

// The held turn starts at 8 degrees the held way and grows by a quarter each
// tick up to stat 2 x 12 degrees; a turn of the other way starts afresh.
TEST_F(RiderValues, AHeldAirTurnStartsAtEightDegreesAndGrowsToItsLimit)
{
    // a stat at which 12 degrees make 2078 units by 182.04445 per degree (2079 a step above)
    const float stat = 0.95169061422348022f;
    const int32_t limit = int32_t(stat * 12.0f * 182.04445f);
    ASSERT_EQ(limit, 2078);
    for (int way : {-1, 1}) {
        RiderRec* r                    = rider(kRiderModeAir);
        r->stats[kRiderStatAirSpin]    = stat;
        std::vector<int32_t> steps;
        for (int t = 0; t < 4; t++) {
            input(r, way < 0 ? kTurnLeft : kTurnRight);
            tick(r);
            steps.push_back(r->spin[1]);
        }
        const int32_t start = degrees(8.0f), grown = int32_t(float(start) * 1.25f);
        EXPECT_EQ(steps, (std::vector<int32_t>{way * start, way * grown, way * limit, way * limit})) << way;
        // the air idle step's entry on the first tick starts the total at 0
        EXPECT_EQ(r->airSpinTotal, way * (grown + 2 * limit)) << "the total adds each step";
        // the other turn button: it starts again the other way
        input(r, way < 0 ? kTurnRight : kTurnLeft);
        tick(r);
        EXPECT_EQ(r->spin[1], -way * start) << way;
    }
}

// Without the turn buttons the stick turns: a nudge of 0.2 degrees its way,
// then a quarter more each tick up to the limit; the stick centred lets the
// turn die away, to 0 once it is under 91.
TEST_F(RiderValues, TheStickNudgesTheFreeAirTurnAndItsDecayEndsUnderNinetyOne)
{
    for (uint32_t both : {0u, kTurnLeft | kTurnRight}) {
        RiderRec* r = rider(kRiderModeAir);
        std::vector<int32_t> steps;
        int32_t expect = degrees(0.2f);
        std::vector<int32_t> want;
        for (int t = 0; t < 24; t++) {
            input(r, both, -0.6f);
            tick(r);
            steps.push_back(r->spin[1]);
            want.push_back(-expect);
            expect = std::min(int32_t(float(expect) * 1.25f), degrees(12.0f));
        }
        EXPECT_EQ(steps, want) << both;
        EXPECT_EQ(steps.back(), -degrees(12.0f)) << "stat 2 is 1: the limit is 12 degrees";
    }
    // decay: whatever its rate, a step under 91 after it is 0, one of 91 stays
    RiderRec* r = rider(kRiderModeAir);
    const auto decayed = [&](int32_t from) {
        r->spin[1] = int16_t(from);
        input(r, 0);
        tick(r);
        return int32_t(r->spin[1]);
    };
    const auto shrunk = [](int32_t from) { return int32_t(float(from) - gRiderAirYawDamp * float(from)); };
    int32_t just = 91;
    while (shrunk(just) < 91)
        just++;
    ASSERT_EQ(shrunk(just), 91);
    EXPECT_EQ(decayed(just), 91);
    EXPECT_EQ(decayed(-just), -91);
    EXPECT_EQ(decayed(just - 1), 0);
    EXPECT_EQ(decayed(-(just - 1)), 0);
}

// The slope of 50 degrees is 9102 angle units: pedalling and braking start
// only below it. The arc-cosine table steps by about three units there: the
// bike is pitched to the table's angles on either side of the limit.
TEST_F(RiderValues, PedallingAndBrakingStartOnlyUnderFiftyDegreesOfSlope)
{
    // the cosines of the table's last angle under 9102 and its first at or above
    float below = 0.7f;
    while (int32_t(qmathAcos(std::nextafter(below, 0.0f))) < 9102)
        below = std::nextafter(below, 0.0f);
    const float at = std::nextafter(below, 0.0f);
    ASSERT_LT(int32_t(qmathAcos(below)), 9102);
    ASSERT_GE(int32_t(qmathAcos(at)), 9102);
    ASSERT_LE(int32_t(qmathAcos(at)) - int32_t(qmathAcos(below)), 4);
    const auto pitched = [](RiderRec* r, float c) {
        const float s = std::sqrt(1.0f - c * c);
        physSetFrame(&r->orientation, {c, -s, 0}, {s, -c, 0}, {0, 0, 1});
        r->actorFrame = r->orientation;
    };
    for (float c : {below, at}) {
        const bool under = c == below;
        RiderRec* r      = rider(kRiderModeRoll);
        pitched(r, c);
        input(r, kUp);
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), under ? 1 : 0) << under;
        RiderRec* b = rider(kRiderModeRoll, 5.0f);
        pitched(b, c);
        input(b, 0, 0.0f, 1.0f);
        tick(b);
        EXPECT_EQ(riderGetStateLevel(b, 1), under ? 2 : 0) << under;
        EXPECT_EQ(b->brake, under ? 0.1f : 0.0f) << under;
    }
}

// The buttons of the rider's actions in the first configuration: grind held
// asks to grind, jump newly pressed asks for a stall in the air, the four face
// buttons pressed together bail.
TEST_F(RiderValues, EachActionAnswersItsOwnButtons)
{
    for (uint32_t held : {kGrindButton, kJumpButton, 0u}) {
        RiderRec* r = rider(kRiderModeRoll, 5.0f);
        input(r, held);
        tick(r);
        EXPECT_EQ(bool(r->flags & kBit17), held == kGrindButton) << held;
    }
    gPhysStateEnter.slot[kPhysStallIn] = acceptState;
    for (uint32_t pressed : {kJumpButton, kGrindButton}) {
        RiderRec* r = rider(kRiderModeAir);
        r->flags |= kRiderFlagLatched;
        r->directions[0]  = 1;  // left: the first lip kind
        r->directionCount = 1;
        input(r, pressed);
        tick(r);
        if (pressed == kJumpButton) {
            EXPECT_EQ(r->physState, kPhysStallIn);
            EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeLip);
            EXPECT_EQ(r->trickKind, 42);
        } else {
            EXPECT_EQ(r->physState, kPhysAir);
            EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
        }
    }
    for (uint32_t pressed : {0xF0u, 0x70u, 0xE0u}) {
        RiderRec* r = rider(kRiderModeAir);
        input(r, pressed);
        tick(r);
        if (pressed == 0xF0u) {
            EXPECT_EQ(r->physState, kPhysScripted);
            EXPECT_EQ(r->bailReason, 11);
            EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeBail);
        } else {
            EXPECT_NE(riderGetStateLevel(r, 0), kRiderModeBail) << pressed;
        }
    }
}
}  // namespace

namespace {
constexpr uint32_t kMotionOver = 1u << 9;

void over(RiderRec* r, bool done) { r->flags = done ? r->flags | kMotionOver : r->flags & ~kMotionOver; }

// The motions the rider plays, by what he does.
TEST_F(RiderValues, EachMoveStartsItsOwnMotion)
{
    // crouch 13, then 14 once it has played; the release hops with 15
    RiderRec* r = rider(kRiderModeRoll, 5.0f);
    input(r, kJumpButton);
    tick(r);
    EXPECT_EQ(r->motion, 13);
    over(r, true);
    tick(r);
    EXPECT_EQ(r->motion, 14);
    over(r, false);
    gPhysStateEnter.slot[kPhysAir] = acceptState;
    input(r, 0);
    tick(r);
    EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
    EXPECT_EQ(r->motion, 15);
    // the air: 23 when the bike leaves the ground, 24 again whenever the idle motion ends
    RiderRec* a = rider(kRiderModeRoll, 5.0f);
    a->physState = kPhysAir;
    tick(a);
    EXPECT_EQ(riderGetStateLevel(a, 0), kRiderModeAir);
    EXPECT_EQ(a->motion, 23);
    over(a, true);
    tick(a);
    EXPECT_EQ(a->motion, 24);
    // a landing: 22 after a hard one, else 5
    for (bool hard : {false, true}) {
        RiderRec* l = rider(kRiderModeLanding, 5.0f);
        if (hard)
            l->flags |= 1u << 16;
        tick(l);
        EXPECT_EQ(l->motion, hard ? 22 : 5) << hard;
    }
    // a manual: 20 after a hop, else 19; 21 when the lifted wheel comes down
    for (uint16_t before : {15, 23}) {
        RiderRec* m = rider(kRiderModeRoll, 5.0f);
        m->flags |= (1u << 20) | (1u << 22);
        m->wheels[kRiderFront].contactState = kPhysWheelOff;
        m->motion                           = before;
        riderSetStateLevel(m, 0, kRiderModeManual);
        tick(m);
        EXPECT_EQ(m->motion, before == 15 ? 20 : 19) << before;
        EXPECT_EQ(m->trickKind, 44) << "the front wheel up";
        m->wheels[kRiderFront].contactState = kPhysWheelRolling;
        m->wheels[kRiderFront].compression  = 0.5f;
        tick(m);
        EXPECT_EQ(m->motion, 21) << before;
        EXPECT_FALSE(m->flags & (3u << 20));
    }
}

// Rolling into a grind or a stall takes the trick kind of the last buffered
// code: grinds 27 + code, stalls 36, 41, 41, 37, 38, 39, 39, 40, 40; in the air
// the lip button has a kind only for codes 1 and 2 (42, 43).
TEST_F(RiderValues, TheLastCodeGivesTheGrindStallAndLipKinds)
{
    const uint8_t stalls[9] = {36, 41, 41, 37, 38, 39, 39, 40, 40};
    for (uint8_t code = 0; code < 9; code++) {
        for (uint8_t state : {kPhysGrind, kPhysStall}) {
            RiderRec* r = rider(kRiderModeRoll, 5.0f);
            r->directions[0]  = code;
            r->directionCount = 1;
            r->physState      = state;
            tick(r);
            EXPECT_EQ(riderGetStateLevel(r, 0), state == kPhysGrind ? kRiderModeGrind : kRiderModeLip) << int(code);
            EXPECT_EQ(r->trickKind, state == kPhysGrind ? 27 + code : stalls[code]) << int(code);
        }
        RiderRec* a = rider(kRiderModeAir);
        a->flags |= kRiderFlagLatched;
        a->directions[0]  = code;
        a->directionCount = 1;
        EXPECT_EQ(riderGetTrickKind(a), code == 1 ? 42 : code == 2 ? 43 : 255) << int(code);
    }
}
}  // namespace

namespace {
struct Heard {
    int     type;
    int32_t b, c;
};
std::vector<Heard> gHeard;
int hear(int type, intptr_t, int32_t b, int32_t c, int32_t)
{
    gHeard.push_back({type, b, c});
    return 0;
}

// A rig impact above 5 sounds at rig points 1, 2, 5, 6, 11, 12 and 13 (body
// parts 1, 1, 0, 0, 0, 2, 3) with its intensity (0 under 10, 1 under 25, 2
// under 50, else 3); the rider's voice speaks once the intensity reaches the
// point's minimum (1, 1, 2, 2, 2, 2, 1), and then keeps quiet for 45 ticks.
TEST_F(RiderValues, RigPointsSoundTheirBodyPartAndSpeakFromTheirOwnIntensityOn)
{
    static QoverRig rig;
    RiderRec*       r = rider(kRiderModeBail);
    r->riderRig       = &rig;
    const int part[16]    = {-1, 1, 1, -1, -1, 0, 0, -1, -1, -1, -1, 0, 2, 3, -1, -1};
    const int minimum[16] = {9, 1, 1, 9, 9, 2, 2, 9, 9, 9, 9, 2, 2, 1, 9, 9};
    gPhysSoundPlayAt      = hear;
    for (uint32_t point = 0; point < 16; point++) {
        for (float v : {5.0f, 5.01f, 9.99f, 10.0f, 24.99f, 25.0f, 49.99f, 50.0f}) {
            const int intensity = v <= 5.0f ? -1 : v < 10.0f ? 0 : v < 25.0f ? 1 : v < 50.0f ? 2 : 3;
            r->impactCooldown   = 0;
            gHeard.clear();
            const uint32_t tag = 0;
            QoverRigHit    hit = {};
            hit.kind           = 1;
            hit.material       = &tag;
            riderCollide(&rig, point, v, &hit);
            const bool speaks = part[point] >= 0 && intensity >= minimum[point];
            EXPECT_EQ(r->impactCooldown, speaks ? 45 : 0) << point << " " << v;
            std::vector<int> want;
            if (part[point] >= 0 && intensity >= 0)
                want.push_back(3005);
            if (speaks)
                want.push_back(3006);
            std::vector<int> got;
            for (const Heard& h : gHeard) {
                got.push_back(h.type);
                EXPECT_EQ(h.b, part[point]) << point << " " << v;
                EXPECT_EQ(h.c, intensity) << point << " " << v;
            }
            EXPECT_EQ(got, want) << point << " " << v;
        }
    }
    // a voice already heard keeps the next one quiet
    r->impactCooldown  = 3;
    const uint32_t tag = 0;
    QoverRigHit    hit = {};
    hit.kind           = 1;
    hit.material       = &tag;
    gHeard.clear();
    riderCollide(&rig, 13, 60.0f, &hit);
    EXPECT_EQ(r->impactCooldown, 3);
    EXPECT_EQ(gHeard.size(), 1u);
    // the bike rig's clank: point 0 above 10, at six times the speed, at most 127
    for (uint32_t point : {0u, 1u})
        for (float v : {10.0f, 10.01f, 21.1f, 21.2f, 30.0f}) {
            gHeard.clear();
            guiPlayVelocitySound(&rig, point, v, &hit);
            if (point == 0 && v > 10.0f) {
                ASSERT_EQ(gHeard.size(), 1u) << v;
                EXPECT_EQ(gHeard[0].type, 3004);
                EXPECT_EQ(gHeard[0].c, std::min(127, int32_t(v * 6.0f))) << v;
            } else {
                EXPECT_TRUE(gHeard.empty()) << point << " " << v;
            }
        }
}
}  // namespace

namespace {
// The stick buffers a direction once it lies beyond 0.5 (up is y below -0.5):
// codes 1 left, 2 right, 3 up, 4 down, 5 up-left, 6 up-right, 7 down-left, 8
// down-right; at 0.5 itself nothing is buffered.
TEST_F(RiderValues, TheStickBuffersADirectionBeyondHalfWay)
{
    const float beyond = std::nextafter(0.5f, 1.0f);
    const struct {
        float   x, y;
        uint8_t code;
    } sticks[] = {{-1, 0, 1}, {1, 0, 2}, {0, -1, 3}, {0, 1, 4}, {-1, -1, 5}, {1, -1, 6}, {-1, 1, 7}, {1, 1, 8}};
    for (const auto& s : sticks) {
        for (float size : {0.5f, beyond}) {
            RiderRec* r = rider(kRiderModeAir);
            ASSERT_TRUE(r->flags & (1u << 4)) << "the air latches the buffer";
            input(r, 0, s.x * size, s.y * size);
            riderUpdateAll();
            if (size == 0.5f) {
                EXPECT_EQ(r->directionCount, 0) << int(s.code);
            } else {
                ASSERT_EQ(r->directionCount, 1) << int(s.code);
                EXPECT_EQ(r->directions[0], s.code);
            }
        }
    }
}
}  // namespace

namespace {
// A rider exactly 100 outside the world's bounds (below its floor: y beyond
// the maximum) rides on; a hair further he is put back on the course.
TEST_F(RiderValues, ARiderIsBroughtBackJustPastAHundredOutsideTheWorld)
{
    ColTagPool pool;
    ColTagFace up{{{-10, 0, -10}, {10, 0, -10}, {-10, 0, 10}}};
    up.tag = pool.tag(4001, 0);
    colTagInfoLoad(pool, {up});
    const QrollerBounds b = *qrollerGetWorldBounds();
    const float         edges[5] = {b.max.x + 100.0f, b.min.x - 100.0f, b.max.z + 100.0f, b.min.z - 100.0f, b.max.y + 100.0f};
    const int           axes[5]  = {0, 0, 2, 2, 1};
    for (int i = 0; i < 5; i++) {
        const float outward = i == 1 || i == 3 ? -1.0f : 1.0f;
        for (bool past : {false, true}) {
            RiderRec* r = rider(kRiderModeAir);
            QVec3     p = {100, -100, 100};
            const float at = past ? std::nextafter(edges[i], edges[i] + outward) : edges[i];
            (axes[i] == 0 ? p.x : axes[i] == 1 ? p.y : p.z) = at;
            r->position = p;
            riderUpdateAll();
            EXPECT_EQ(riderGetStateLevel(r, 0), past ? kRiderModeRoll : kRiderModeAir) << i << " " << past;
            EXPECT_EQ(r->position.y == 0.0f, past) << "on the floor " << i << " " << past;
        }
    }
}

// A diagonal formed from a direction held from before the latch, with the
// buffer empty, becomes its first code; formed on a buffered code it replaces it.
TEST_F(RiderValues, ADiagonalFormedOnAnEmptyBufferIsItsFirstCode)
{
    for (bool empty : {true, false}) {
        RiderRec* r = rider(kRiderModeAir);
        input(r, 0x1);  // up, held from before
        r->flags |= 1u << 4;
        r->directionCount = 0;
        if (!empty) {
            r->directions[0]  = 3;
            r->directionCount = 1;
        }
        r->changed = 0;
        input(r, 0x5);  // left joins it
        riderUpdateAll();
        ASSERT_EQ(r->directionCount, 1) << empty;
        EXPECT_EQ(r->directions[0], 5) << empty;
    }
}

// A restarted motion starts the root offset's x and z again; y is the motion's.
TEST_F(RiderValues, ARestartedMotionClearsTheRootOffsetAcross)
{
    RiderRec* r   = rider(kRiderModeAir);
    r->rootOffset = {5.0f, 7.0f, 9.0f};
    r->motionFlags |= 1u << 1;
    riderUpdateAll();
    EXPECT_EQ(r->rootOffset.x, 0.0f);
    EXPECT_EQ(r->rootOffset.z, 0.0f);
    EXPECT_EQ(r->rootOffset.y, 7.0f);
}
}  // namespace

namespace {
uint8_t gAsked;
uint8_t recordAsk(RiderRec*, uint8_t, uint8_t now)
{
    gAsked = now;
    return now;
}

// The hop is straight up: the bike's velocity across is kept.
TEST_F(RiderValues, AHopIsStraightUp)
{
    gPhysStateEnter.slot[kPhysAir] = acceptState;
    RiderRec* r = rider(kRiderModeRoll, 5.0f);
    r->velocity = {5.0f, 0.5f, 1.5f};
    input(r, kJumpButton);
    tick(r);
    ASSERT_EQ(riderGetStateLevel(r, 1), 3);
    input(r, 0);
    tick(r);
    ASSERT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
    EXPECT_EQ(r->velocity.x, 5.0f);
    EXPECT_EQ(r->velocity.z, 1.5f);
    EXPECT_LT(r->velocity.y, 0.5f);
}

// Crouched, the rider drives on at stat 3 x 1.5 only while slower than
// stat 3 x 43.
TEST_F(RiderValues, ACrouchDrivesOnlyBelowTheTopSpeed)
{
    for (float speed : {std::nextafter(43.0f, 0.0f), 43.0f}) {
        RiderRec* r = rider(kRiderModeRoll, 5.0f);
        input(r, kJumpButton);
        tick(r);
        ASSERT_EQ(riderGetStateLevel(r, 1), 3);
        r->speed = speed;
        tick(r);
        EXPECT_EQ(r->drive, speed < 43.0f ? 1.5f : 0.0f) << speed;
    }
}

// Taking off in the middle of a turn-round reverses the bike: the forward and
// side rows of the orientation and of the actor frame, and the first and third
// spin angles; the up row and the frame's position stay.
TEST_F(RiderValues, TakingOffMidTurnRoundReversesForwardAndSideOnly)
{
    RiderRec* r = rider(kRiderModeRoll, 5.0f);
    physSetFrame(&r->orientation, {0.8f, 0.6f, 0.0f}, {0.6f, -0.8f, 0.0f}, {0.0f, 0.0f, 1.0f});
    r->actorFrame      = r->orientation;
    r->actorFrame.m[3][0] = 1.0f, r->actorFrame.m[3][1] = 2.0f, r->actorFrame.m[3][2] = 3.0f;
    const QMatrix o = r->orientation, a = r->actorFrame;
    r->spin[0] = 100, r->spin[1] = 70, r->spin[2] = 50;
    riderSetStateLevel(r, 1, 4);
    riderSetStateLevel(r, 2, 2);
    r->physState = kPhysAir;
    tick(r);
    ASSERT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
    for (int c = 0; c < 3; c++) {
        for (int row : {0, 2}) {
            EXPECT_EQ(r->orientation.m[row][c], -o.m[row][c]) << row << c;
            EXPECT_EQ(r->actorFrame.m[row][c], -a.m[row][c]) << row << c;
        }
        EXPECT_EQ(r->orientation.m[1][c], o.m[1][c]) << c;
        EXPECT_EQ(r->actorFrame.m[1][c], a.m[1][c]) << c;
        EXPECT_EQ(r->actorFrame.m[3][c], a.m[3][c]) << c;
    }
    EXPECT_EQ(r->spin[0], -100);
    EXPECT_EQ(r->spin[2], -50);
}

// Coasting: any speed above 0 lets the jump crouch and, on a pipe edge (contact
// kinds 1-3), the grind button ask to grind; a brake needs the stick beyond
// 0.95; at speed 0 the rider stands (motion 2) with the brake full on.
TEST_F(RiderValues, CoastingAnswersBySpeedContactAndStick)
{
    const float creep = 1e-6f;
    for (float speed : {0.0f, creep}) {
        RiderRec* r = rider(kRiderModeRoll, speed);
        input(r, kJumpButton);
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), speed > 0.0f ? 3 : 0) << "a crouch only when moving " << speed;
        RiderRec* s = rider(kRiderModeRoll, speed);
        input(s, 0);
        tick(s);
        EXPECT_EQ(s->motion, speed > 0.0f ? 5 : 2) << speed;
        EXPECT_EQ(s->brake, speed > 0.0f ? 0.0f : 1.0f) << speed;
    }
    gPhysStateEnter.slot[kPhysGrind] = recordAsk;
    for (uint8_t contact = 0; contact <= 4; contact++) {
        RiderRec* r    = rider(kRiderModeRoll, 5.0f);
        r->contactKind = contact;
        gAsked         = 0;
        input(r, kGrindButton);
        tick(r);
        EXPECT_EQ(gAsked == kPhysGrind, contact >= 1 && contact <= 3) << int(contact);
    }
    for (float y : {0.95f, std::nextafter(0.95f, 1.0f)}) {
        RiderRec* r = rider(kRiderModeRoll, 5.0f);
        input(r, 0, 0.0f, y);
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), y > 0.95f ? 2 : 0) << y;
        // pedalling, the same stick goes to the brake
        RiderRec* p = rider(kRiderModeRoll, 5.0f);
        input(p, kUp);
        tick(p);
        ASSERT_EQ(riderGetStateLevel(p, 1), 1);
        input(p, kUp, 0.0f, y);
        tick(p);
        EXPECT_EQ(riderGetStateLevel(p, 1), y > 0.95f ? 2 : 1) << y;
        // braking, the stick back to 0.95 ends it
        RiderRec* b = rider(kRiderModeRoll, 5.0f);
        input(b, 0, 0.0f, 1.0f);
        tick(b);
        ASSERT_EQ(riderGetStateLevel(b, 1), 2);
        input(b, 0, 0.0f, y);
        tick(b);
        EXPECT_EQ(riderGetStateLevel(b, 1), y > 0.95f ? 2 : 0) << y;
        // riding backwards, the same stick brakes by 0.1, else by 0.01
        RiderRec* w = rider(kRiderModeRoll, 5.0f);
        w->flags |= kPhysFlagBackwards;
        input(w, 0, 0.0f, y);
        tick(w);
        ASSERT_EQ(riderGetStateLevel(w, 1), 4);
        EXPECT_EQ(w->brake, y > 0.95f ? 0.1f : 0.01f) << y;
    }
}
}  // namespace

namespace {
// Coasting, pedalling starts standing by action 0 (the jump button let go,
// in the first configuration) and, moving at any speed, by the kept pedal
// flag (bit 3) under the top speed: not the other way round.
TEST_F(RiderValues, PedallingStartsStandingByActionZeroAndMovingByThePedalFlag)
{
    struct Case {
        float speed;
        bool  letGo, kept, pedals;
    };
    const float slow = 0.05f;
    for (const Case& c : {Case{0.0f, true, false, true}, Case{slow, true, false, false},
                          Case{slow, false, true, true}, Case{0.0f, false, true, false}}) {
        RiderRec* r = rider(kRiderModeRoll, c.speed);
        if (c.kept)
            r->flags |= 1u << 3;
        r->held = c.letGo ? kJumpButton : 0;
        input(r, 0);
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), c.pedals ? 1 : 0) << c.speed << " " << c.letGo << " " << c.kept;
    }
}

// The kept flag pedals on only while stat 3 x 43 - 2.4 is above the speed:
// at that speed the bike coasts, a hair under it pedals.
TEST_F(RiderValues, TheKeptPedalFlagPedalsOnOnlyUnderTopSpeedLessTheMargin)
{
    const volatile float stat = 0.93f;
    const float          top  = stat * 43.0f - 2.4f;
    for (float speed : {top, std::nextafter(top, 0.0f)}) {
        RiderRec* r                 = rider(kRiderModeRoll, speed);
        r->stats[kRiderStatSpeed]   = stat;
        r->flags |= 1u << 3;
        input(r, 0);
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), speed < top ? 1 : 0) << speed;
    }
}
}  // namespace

namespace {
// Pedalling: the pedal motion plays at max(1, speed x 0.05); the jump held
// crouches, from a standstill too.
TEST_F(RiderValues, ThePedalMotionSpeedAndTheCrouchFromPedalling)
{
    for (float speed : {0.0f, 10.0f, 19.0f, 21.0f, 30.0f}) {
        RiderRec* r = rider(kRiderModeRoll, speed);
        input(r, kUp);
        tick(r);
        ASSERT_EQ(riderGetStateLevel(r, 1), 1);
        tick(r);
        EXPECT_EQ(r->motionSpeed, std::max(1.0f, speed * 0.05f)) << speed;
        input(r, kUp | kJumpButton);
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), 3) << speed;
    }
}
}  // namespace

namespace {
// A spin trick turns until its rotation total reaches 300, 660 or 1020
// degrees (classes 1-3) or 330 or 690 (classes 4, 5): one unit short it turns
// on, at the total it stops.
TEST_F(RiderValues, ASpinStopsExactlyAtItsClasssTotal)
{
    const int32_t totals[6] = {0, 300, 660, 1020, 330, 690};
    for (uint8_t spin = 1; spin <= 5; spin++) {
        // a trick of that class from the pair table
        uint8_t kind = 255, a = 0, b = 0;
        for (uint8_t i = 0; i < 9 && kind == 255; i++)
            for (uint8_t j = 0; j < 9 && kind == 255; j++) {
                const uint8_t k = gRiderTrickComboGroup.firstPair[i][j];
                if (k < kRiderTrickKinds && (gRiderTrickComboGroup.trickFlags[k] & 7) == spin)
                    kind = k, a = i, b = j;
            }
        ASSERT_NE(kind, 255) << int(spin);
        const int32_t limit = int32_t(float(totals[spin]) * 182.04445f);
        for (int32_t before : {limit - 1, limit, -(limit - 1), -limit}) {
            RiderRec* r = rider(kRiderModeAir);
            vslSaveProfiles[0].rider = 0;
            r->flags |= 1u << 4;
            r->directions[0] = a, r->directions[1] = b;
            r->directionCount = 2;
            input(r, 0x20);
            tick(r);
            ASSERT_EQ(r->trickKind, kind);
            ASSERT_TRUE(r->flags & (1u << 11));
            input(r, 0);
            tick(r);
            ASSERT_TRUE(r->flags & (1u << 11));
            r->trickRotation = before;
            tick(r);
            const bool on = std::abs(before) < limit;
            EXPECT_EQ(bool(r->flags & (1u << 11)), on) << int(spin) << " " << before;
            EXPECT_EQ(r->trickRotation == before, !on) << int(spin) << " " << before;
        }
    }
}

// The second trick button's kind: its pair table for two or more codes, its
// single-code table for one.
TEST_F(RiderValues, TheSecondButtonsKindComesFromItsPairOrSingleTable)
{
    const RiderTrickTables& t = gRiderTrickComboGroup;
    for (uint8_t count : {1, 2, 3}) {
        RiderRec* r = rider(kRiderModeAir);
        r->flags |= 1u << 4;
        const uint8_t codes[3] = {2, 3, 6};
        for (uint8_t i = 0; i < count; i++)
            r->directions[i] = codes[i];
        r->directionCount = count;
        riderSetStateLevel(r, 1, 2);
        tick(r);
        const uint8_t want = count >= 2 ? t.secondPair[codes[count - 2]][codes[count - 1]] : t.secondSingle[codes[0]];
        ASSERT_LT(want, kRiderLimbKinds);
        EXPECT_EQ(r->limbTrick, int8_t(want)) << int(count);
        EXPECT_EQ(r->motion, 28 + want) << int(count);
    }
}

// A level without the kind's start motion (28 + kind) plays no second-button
// trick; the motion after it missing changes nothing.
TEST_F(RiderValues, TheSecondButtonsTrickNeedsItsStartMotion)
{
    const uint8_t kind = gRiderTrickComboGroup.secondSingle[5];
    ASSERT_LT(kind, kRiderLimbKinds);
    for (uint32_t missing : {28u + kind, 29u + kind}) {
        RiderRec* r = rider(kRiderModeAir);
        r->flags |= 1u << 4;
        r->directions[0]  = 5;
        r->directionCount = 1;
        gPhysMotionsGroup[missing] = nullptr;
        riderSetStateLevel(r, 1, 2);
        tick(r);
        gPhysMotionsGroup[missing] = kMotionBytes;
        const bool starts = missing != 28u + kind;
        EXPECT_EQ(riderGetStateLevel(r, 1), starts ? 2 : 0) << missing;
        EXPECT_EQ(r->limbTrick, starts ? int8_t(kind) : -1) << missing;
        EXPECT_EQ(r->motion, starts ? 28 + kind : 24) << missing;
    }
}
}  // namespace

namespace {
// A trick with a limb trick (here rider 0's second signature sequence) blends
// the limb trick in from 0 by 0.2 a tick up to 1.
TEST_F(RiderValues, ATricksLimbTrickBlendsInByAFifthATick)
{
    const RiderSignature& s = gRiderTrickComboGroup.signatures[0][1];
    ASSERT_EQ(s.length, 2);
    ASSERT_NE(s.limb, 255);
    RiderRec* r              = rider(kRiderModeAir);
    vslSaveProfiles[0].rider = 0;
    r->flags |= 1u << 4;
    r->directions[0] = s.codes[0], r->directions[1] = s.codes[1];
    r->directionCount = 2;
    input(r, 0x20);
    tick(r);
    ASSERT_EQ(r->trickKind, s.kind);
    EXPECT_EQ(r->limbTrick, int8_t(s.limb));
    EXPECT_EQ(r->limbBlend, 0.0f);
    std::vector<float> got, want;
    float b = 0.0f;
    for (int t = 0; t < 7; t++) {
        input(r, 0);
        tick(r);
        got.push_back(r->limbBlend);
        b = b + 0.2f > 1.0f ? 1.0f : b + 0.2f;
        want.push_back(b);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.back(), 1.0f);
}

// The pads' sticks reach the riders as trunc(value x 127) / 127 (a stick just
// short of full is 126); with two players both riders read their pads, with
// one only the first.
TEST_F(RiderValues, PadsAreReadQuantisedIntoEachPlayersRider)
{
    const float sticks[4] = {0.5f, -1.0f, 0.9995f, -0.3f};
    for (int32_t players : {1, 2}) {
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        gPlayerCount = players;
        for (int p = 0; p < 2; p++) {
            vslSaveProfiles[p].padIndex = uint8_t(p);
            ContrlerState& s            = contrlerGet(p)->state;
            s.held                      = 0x30u + uint32_t(p);
            for (int i = 0; i < 4; i++)
                s.sticks[i] = s.previous[i] = sticks[i] * (p ? -1.0f : 1.0f);
        }
        riderReadPads();
        for (int p = 0; p < 2; p++) {
            const RiderRec& r    = gPlayerRecsGroup[p];
            const bool      read = p < players;
            EXPECT_EQ(r.held, read ? 0x30u + uint32_t(p) : 0u) << players << " " << p;
            const float q[4] = {r.stickA[0], r.stickA[1], r.stickB[0], r.stickB[1]};
            const float w[4] = {r.prevStickA[0], r.prevStickA[1], r.prevStickB[0], r.prevStickB[1]};
            for (int i = 0; i < 4; i++) {
                const float want = read ? float(int32_t(sticks[i] * (p ? -1.0f : 1.0f) * 127.0f)) / 127.0f : 0.0f;
                EXPECT_EQ(q[i], want) << players << " " << p << " " << i;
                EXPECT_EQ(w[i], want) << players << " " << p << " " << i;
            }
        }
    }
    for (int p = 0; p < 2; p++)
        contrlerGet(p)->state = {};
}

// One rider is stepped unless two play; an inactive one is skipped.
TEST_F(RiderValues, TheRidersSteppedAreThePlayersOrAtLeastOne)
{
    for (int32_t players : {0, 1, 2}) {
        for (int i = 0; i < 2; i++) {
            RiderRec* r = &gPlayerRecsGroup[i];
            std::memset(static_cast<void*>(r), 0, sizeof *r);
            r->flags = 1u;
            riderSetStateLevel(r, 0, kRiderModeLanding);
            r->physState = kPhysRoll;
            r->limbTrick = -1;
        }
        gPlayerCount = players;
        EXPECT_EQ(riderUpdateAll(), players == 2 ? 2 : 1) << players;
        EXPECT_EQ(gPlayerRecsGroup[0].levelTicks[0], 1) << players;
        EXPECT_EQ(gPlayerRecsGroup[1].levelTicks[0], players == 2 ? 1 : 0) << players;
    }
    gPlayerCount = 2;
    gPlayerRecsGroup[0].flags         = 0;
    gPlayerRecsGroup[0].levelTicks[0] = 0;
    riderUpdateAll();
    EXPECT_EQ(gPlayerRecsGroup[0].levelTicks[0], 0) << "inactive";
    gPlayerCount = 1;
}
}  // namespace

namespace {
// Each tick starts with drive and brake at 0; the impact cooldown counts down
// to 0.
TEST_F(RiderValues, EachTickClearsDriveAndBrakeAndCountsTheCooldownDown)
{
    RiderRec* r       = rider(kRiderModeAir);
    r->drive          = 2.0f;
    r->brake          = 0.7f;
    r->impactCooldown = 2;
    input(r, 0);
    riderUpdateAll();
    EXPECT_EQ(r->drive, 0.0f);
    EXPECT_EQ(r->brake, 0.0f);
    EXPECT_EQ(r->impactCooldown, 1);
    riderUpdateAll();
    EXPECT_EQ(r->impactCooldown, 0);
    riderUpdateAll();
    EXPECT_EQ(r->impactCooldown, 0);
}

// Rolling steering: at rest 3 degrees a tick up to 6; moving, the stat over
// (speed x 0.15 + 1), at least 0.05, scales both the step (75 degrees x stick)
// and the limit (15 degrees x |stick|); centred, the step dies away and is 0
// once under 91.
TEST_F(RiderValues, RollingSteeringAtRestMovingAndLettingGo)
{
    RiderRec* r = rider(kRiderModeRoll);
    const auto step = [&](float speed, float x, int16_t from) {
        r->speed     = speed;
        r->stickA[0] = x;
        r->spin[1]   = from;
        steerYaw(r);
        return int32_t(r->spin[1]);
    };
    EXPECT_EQ(step(0.0f, 1.0f, 0), degrees(3.0f));
    EXPECT_EQ(step(0.0f, 1.0f, 1000), 1092);
    const float creep = 1e-6f;
    const float o     = 1.0f / (creep * 0.15f + 1.0f);
    EXPECT_EQ(step(creep, 0.1f, 0), int32_t(15.0f * 0.1f * o * 182.04445f)) << "moving: not the standing rule's 54";
    EXPECT_EQ(step(0.0f, 0.1f, 0), int32_t(3.0f * 0.1f * 182.04445f));
    for (float speed : {100.0f, 120.0f, 200.0f}) {
        const float oo = std::max(0.05f, 1.0f / (speed * 0.15f + 1.0f));
        EXPECT_EQ(step(speed, 1.0f, 0), int32_t(15.0f * 1.0f * oo * 182.04445f)) << speed;
    }
    // the shrink is the roll's damping, 0.35 of the step
    EXPECT_EQ(step(5.0f, 0.0f, 140), 91) << "140 - 49";
    EXPECT_EQ(step(5.0f, 0.0f, -140), -91);
    EXPECT_EQ(step(5.0f, 0.0f, 139), 0) << "139 - 48.65";
    EXPECT_EQ(step(5.0f, 0.0f, -139), 0);
}

// The free air turn takes any stick off centre by its sign: a step turning the
// stick's way grows, one turning the other way starts again at the nudge.
TEST_F(RiderValues, TheFreeAirTurnFollowsTheSticksSign)
{
    RiderRec* r = rider(kRiderModeAir);
    const auto turn = [&](float x, int16_t from) {
        r->spin[1] = from;
        input(r, 0, x);
        tick(r);
        return int32_t(r->spin[1]);
    };
    EXPECT_EQ(turn(0.05f, 0), degrees(0.2f));
    EXPECT_EQ(turn(-0.05f, 0), -degrees(0.2f));
    EXPECT_EQ(turn(0.05f, 400), 500);
    EXPECT_EQ(turn(0.05f, -400), degrees(0.2f));
    EXPECT_EQ(turn(-0.05f, 400), -degrees(0.2f));
    EXPECT_EQ(turn(0.05f, 4), 5);
    EXPECT_EQ(turn(0.05f, 1), 1) << "1 x 1.25";
}

// Rolling onto a grind or a stall goes to the phase after the glide: its
// motion (kind x 3 + 107) starts in the same tick.
TEST_F(RiderValues, RollingOntoAGrindOrStallStartsItsHoldMotion)
{
    for (uint8_t state : {kPhysGrind, kPhysStall}) {
        RiderRec* r       = rider(kRiderModeRoll, 5.0f);
        r->directions[0]  = 2;
        r->directionCount = 1;
        r->physState      = state;
        tick(r);
        ASSERT_EQ(riderGetStateLevel(r, 0), state == kPhysGrind ? kRiderModeGrind : kRiderModeLip);
        EXPECT_EQ(r->motion, r->trickKind * 3 + 107) << int(state);
        EXPECT_EQ(riderGetStateLevel(r, 2), 3) << int(state);
    }
}
}  // namespace

namespace {
// Landing on level ground with the last two codes down and the stick beyond
// half way down is a manual on the front wheel (bit 20); two ups with the stick
// beyond half way up, on the back wheel (bit 21); anything else lands.
TEST_F(RiderValues, ALandingBecomesAManualOnlyByTwoCodesAndTheStickPastHalfWay)
{
    const float down = std::nextafter(0.5f, 1.0f), up = -down;
    const struct {
        uint8_t  a, b;
        float    y;
        uint32_t wheel;
    } cases[] = {
        {4, 4, down, 1u << 20}, {4, 4, 0.5f, 0}, {3, 3, up, 1u << 21}, {3, 3, -0.5f, 0},
        {3, 3, down, 0},        {4, 4, up, 0},   {3, 4, down, 0},      {4, 3, up, 0},
    };
    for (const auto& c : cases) {
        RiderRec* r = rider(kRiderModeAir);
        r->flags |= (1u << 4) | (1u << 22);
        r->directions[0] = c.a, r->directions[1] = c.b;
        r->directionCount = 2;
        r->wheels[kRiderFront].contactState = r->wheels[kRiderBack].contactState = kPhysWheelOff;
        input(r, 0, 0.0f, c.y);
        r->physState = kPhysRoll;
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 0), c.wheel ? kRiderModeManual : kRiderModeLanding) << int(c.a) << int(c.b) << " " << c.y;
        EXPECT_EQ(r->flags & (3u << 20), c.wheel) << int(c.a) << int(c.b) << " " << c.y;
    }
}

// In the air the nose angle halves each tick and is 0 once under 91; with two
// ups buffered and the stick beyond half way up it drops by 455 a tick, down
// to -6371; with two downs and the stick beyond half way down it rises by 728,
// up to 6371.
TEST_F(RiderValues, TheNoseHalvesAndTwoCodesWithTheStickTipIt)
{
    RiderRec* r = rider(kRiderModeAir);
    const auto nose = [&](int16_t from, std::vector<uint8_t> codes, float y) {
        r->flags |= 1u << 4;
        r->directionCount = uint8_t(codes.size());
        for (size_t i = 0; i < codes.size(); i++)
            r->directions[i] = codes[i];
        r->noseAngle = from;
        input(r, 0, 0.0f, y);
        tick(r);
        return int32_t(r->noseAngle);
    };
    const float past = std::nextafter(0.5f, 1.0f);
    EXPECT_EQ(nose(1000, {}, 0.0f), 500);
    EXPECT_EQ(nose(182, {}, 0.0f), 91);
    EXPECT_EQ(nose(-182, {}, 0.0f), -91);
    EXPECT_EQ(nose(181, {}, 0.0f), 0);
    EXPECT_EQ(nose(-181, {}, 0.0f), 0);
    EXPECT_EQ(nose(0, {3, 3}, -past), -455);
    EXPECT_EQ(nose(1000, {3, 3}, -past), 500 - 455);
    EXPECT_EQ(nose(-13000, {3, 3}, -past), -6371);
    EXPECT_EQ(nose(-11834, {3, 3}, -past), -6371) << "one past the limit";
    EXPECT_EQ(nose(0, {4, 4}, past), 728);
    EXPECT_EQ(nose(-1000, {4, 4}, past), -500 + 728);
    EXPECT_EQ(nose(13000, {4, 4}, past), 6371);
    EXPECT_EQ(nose(11288, {4, 4}, past), 6371) << "one past the limit";
    EXPECT_EQ(nose(1000, {3, 3}, -0.5f), 500) << "the stick only half way";
    EXPECT_EQ(nose(1000, {4, 4}, 0.5f), 500);
    EXPECT_EQ(nose(1000, {3}, -past), 500) << "one code";
    EXPECT_EQ(nose(1000, {4, 3}, -past), 500);
    EXPECT_EQ(nose(1000, {3, 3}, past), 500) << "the stick the other way";
    EXPECT_EQ(nose(1000, {4, 4}, -past), 500);
}
}  // namespace

namespace {
uint8_t gGlideAnswer;
uint8_t answerGlide(RiderRec*, uint8_t, uint8_t)
{
    gAsked = 1;
    return gGlideAnswer;
}

// In the air the grind button held asks for a glide once the air's phase has
// begun (level 2 not 0): a stall-in answer rides on as a stall, a grind-in
// answer as a grind.
TEST_F(RiderValues, TheGrindButtonAsksForAGlideOnceTheAirPhaseHasBegun)
{
    gPhysStateEnter.slot[kPhysGrindIn] = answerGlide;
    for (uint8_t answer : {uint8_t(kPhysStallIn), uint8_t(kPhysGrindIn), uint8_t(kPhysAir)}) {
        RiderRec* r = rider(kRiderModeAir);
        gAsked       = 0;
        gGlideAnswer = answer;
        input(r, kGrindButton);
        tick(r);
        EXPECT_EQ(gAsked, 0) << "level 2 is still 0 on the first tick";
        ASSERT_EQ(riderGetStateLevel(r, 2), 1);
        tick(r);
        EXPECT_EQ(gAsked, 1);
        EXPECT_EQ(riderGetStateLevel(r, 0), answer == kPhysStallIn   ? kRiderModeLip
                                            : answer == kPhysGrindIn ? kRiderModeGrind
                                                                     : kRiderModeAir)
            << int(answer);
    }
}

// On an edge the stick steers the balance by 1.5 degrees a tick: its x, its y
// for kinds 39-41, signed by the contact edge's direction along the bike
// (pipe lips and grind edges, kinds 1-3 and 9; no edge counts as along).
TEST_F(RiderValues, TheEdgeBalanceTakesItsAxisByKindAndItsSignByTheEdge)
{
    static QBspEdge edge;
    for (uint8_t kind : {38, 39, 41, 42}) {
        for (uint8_t contact : {0, 1, 3, 4, 9}) {
            for (int16_t along : {1, -1}) {
                RiderRec* r = rider(kRiderModeRoll, 5.0f);
                r->directions[0]  = 2;
                r->directionCount = 1;
                r->physState      = kPhysGrind;
                tick(r);
                ASSERT_EQ(riderGetStateLevel(r, 2), 3);
                r->trickKind   = kind;
                edge           = {};
                edge.end[0]    = int16_t(100 * along);
                r->contact.edge = &edge;
                r->contactKind = contact;
                r->trickRotation = 0;
                input(r, 0, 0.4f, -0.8f);
                tick(r);
                const bool  across = kind >= 39 && kind <= 41;
                const bool  edged  = contact == 9 || (contact >= 1 && contact <= 3);
                const float sign   = edged && along < 0 ? -1.0f : 1.0f;
                EXPECT_EQ(r->trickRotation, int32_t((across ? -0.8f : 0.4f) * 1.5f * 182.04445f * sign))
                    << int(kind) << " " << int(contact) << " " << along;
            }
        }
    }
}

// A grind's first phase plays its motion at 8 / the glide's steps left.
TEST_F(RiderValues, AGrindsGlideMotionPlaysAtEightOverTheStepsLeft)
{
    for (int16_t steps : {1, 4, 0}) {
        RiderRec* r  = rider(kRiderModeAir);
        r->stepsLeft = steps;
        r->physState = kPhysGrindIn;
        riderSetStateLevel(r, 0, kRiderModeGrind);
        tick(r);
        EXPECT_EQ(r->motionSpeed, steps > 0 ? 8.0f / float(steps) : 1.0f) << steps;
    }
}
}  // namespace

namespace {
// A manual: in its first phases the nose follows the stick (y x 2.5 degrees);
// the lifted wheel touching down (on the ground with its compression under 1)
// ends it with motion 21, and it rolls on once that motion has played. The
// trick is 44 on the front wheel, 45 on the back, its rotation counts the
// ticks, and the brake is 0.002.
TEST_F(RiderValues, AManualFollowsTheStickUntilTheLiftedWheelTouchesDown)
{
    for (uint32_t wheel : {20u, 21u}) {
        const int lifted = wheel == 20 ? kRiderFront : kRiderBack;
        RiderRec* r      = rider(kRiderModeRoll, 5.0f);
        r->flags |= (1u << wheel) | (1u << 22);
        r->wheels[lifted].contactState = kPhysWheelOff;
        riderSetStateLevel(r, 0, kRiderModeManual);
        input(r, 0, 0.0f, 0.6f);
        tick(r);
        EXPECT_EQ(r->noseAngle, int16_t(0.6f * 2.5f * 182.04445f)) << wheel;
        EXPECT_EQ(r->trickKind, wheel == 20 ? 44 : 45);
        EXPECT_EQ(r->brake, 0.002f);
        input(r, 0, 0.0f, -0.4f);
        tick(r);
        EXPECT_EQ(r->noseAngle, int16_t(-0.4f * 2.5f * 182.04445f)) << "phase 1";
        EXPECT_EQ(r->trickRotation, 2);
        // the jump held: phase 2, where the nose stays
        input(r, kJumpButton, 0.0f, 0.8f);
        tick(r);
        ASSERT_EQ(riderGetStateLevel(r, 2), 2);
        input(r, kJumpButton, 0.0f, 0.9f);
        tick(r);
        EXPECT_EQ(r->noseAngle, int16_t(0.8f * 2.5f * 182.04445f)) << "phase 2 keeps it";
        // the lifted wheel on the ground, at a compression of 1, then under
        r->wheels[lifted].contactState = kPhysWheelRolling;
        r->wheels[lifted].compression  = 1.0f;
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 2), 2) << wheel;
        r->wheels[lifted].compression = std::nextafter(1.0f, 0.0f);
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 2), 3) << wheel;
        EXPECT_EQ(r->motion, 21);
        EXPECT_FALSE(r->flags & (3u << 20));
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeManual) << "its motion plays";
        over(r, true);
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeRoll) << wheel;
    }
}
}  // namespace

namespace {
// A bailing rider: more than 100 above the ground the limp button goes limp;
// the bail ends (level 1 = 3) when its tick count reaches 151, hanging on 301,
// or when the speed has stayed below 3 for 16 ticks.
TEST_F(RiderValues, ABailEndsByItsTickLimitsOrSixteenSlowTicks)
{
    static QoverRig rig;
    const auto bail = [&](float height, float speed) {
        RiderRec* r  = rider(kRiderModeBail, speed);
        r->riderRig  = &rig;
        r->physState = kPhysScripted;
        r->height    = height;
        gQoverHandsHolding[0] = gQoverHandsEased[0] = gQoverLimp[0] = 0;
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), 1);
        return r;
    };
    for (float height : {100.0f, std::nextafter(100.0f, 200.0f)}) {
        RiderRec* r = bail(height, 10.0f);
        input(r, 0x40);  // limp
        tick(r);
        EXPECT_EQ(bool(r->flags & (1u << 24)), height > 100.0f) << height;
    }
    for (uint16_t ticks : {150, 151}) {
        RiderRec* r      = bail(0.0f, 10.0f);
        r->levelTicks[0] = ticks;
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), ticks < 151 ? 1 : 3) << ticks;
    }
    for (uint16_t ticks : {300, 301}) {
        RiderRec* r = bail(0.0f, 10.0f);
        input(r, 0x10);  // hold on
        tick(r);
        gQoverHandsHolding[0] = 1;
        tick(r);
        ASSERT_EQ(riderGetStateLevel(r, 1), 2) << "hanging";
        r->levelTicks[0] = ticks;
        tick(r);
        EXPECT_EQ(riderGetStateLevel(r, 1), ticks < 301 ? 2 : 3) << ticks;
    }
    for (float speed : {3.0f, std::nextafter(3.0f, 0.0f)}) {
        RiderRec* r = bail(0.0f, speed);
        int       t = 0;
        while (riderGetStateLevel(r, 1) == 1 && t < 40) {
            tick(r);
            t++;
        }
        EXPECT_EQ(t, speed < 3.0f ? 16 : 40) << speed;
    }
}

// Falling into water: the splash's sound (4002, once, full volume), the actors
// hidden for 60 ticks, then the respawn.
TEST_F(RiderValues, WaterSplashesOnceAndRespawnsAfterSixtyTicks)
{
    ColTagPool pool;
    ColTagFace up{{{-10, 0, -10}, {10, 0, -10}, {-10, 0, 10}}};
    up.tag = pool.tag(4001, 0);
    colTagInfoLoad(pool, {up});
    gPhysSoundPlayAt = hear;
    gHeard.clear();
    RiderRec* r      = rider(kRiderModeBail, 10.0f);
    r->physState     = kPhysScripted;
    r->contactKind   = 13;
    int ticks        = 0;
    while (riderGetStateLevel(r, 0) == kRiderModeBail && ticks < 100) {
        riderUpdateAll();
        ticks++;
    }
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].type, 4002);
    EXPECT_EQ(gHeard[0].b, 3);
    EXPECT_EQ(gHeard[0].c, 0);
    EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeRoll);
    EXPECT_EQ(ticks, 64) << "release, water, splash, 60 hidden, respawn";
}
}  // namespace

namespace {
// The jump in a manual: held, its ticks count in the manual's phase 2;
// released, the hop is as the crouch's by those ticks.
TEST_F(RiderValues, AManualsHopCountsTheTicksTheJumpWasHeld)
{
    gPhysStateEnter.slot[kPhysAir] = acceptState;
    for (int held : {4, 30}) {
        RiderRec* r = rider(kRiderModeRoll, 5.0f);
        r->flags |= (1u << 20) | (1u << 22);
        r->wheels[kRiderFront].contactState = kPhysWheelOff;
        riderSetStateLevel(r, 0, kRiderModeManual);
        input(r, 0);
        tick(r);
        for (int t = 0; t <= held; t++) {
            input(r, kJumpButton);
            tick(r);
        }
        ASSERT_EQ(riderGetStateLevel(r, 2), 2);
        const float before = r->velocity.y;
        input(r, 0);
        tick(r);
        ASSERT_EQ(riderGetStateLevel(r, 0), kRiderModeAir);
        EXPECT_EQ(r->motion, 15);
        const int   n    = std::min(held, 25);
        const float size = float(n) * (1.0f * 21.0f - 15.0f) / 25.0f + 15.0f;
        EXPECT_EQ(r->velocity.y, before - size) << held;
    }
}
}  // namespace

namespace {
int   gSparks;
void* countSparks(void*, void*)
{
    gSparks++;
    return nullptr;
}

// A rig impact: any speed above 0 counts (water under point 0 is found), one
// above 20 on materials 5, 9 and 10 throws sparks, one above 30 shakes the
// screen (the burst's script joins update list 1).
TEST_F(RiderValues, RigImpactsThrowSparksOnTheirMaterialsAndShakeAboveThirty)
{
    static QoverRig rig;
    RiderRec*       r = rider(kRiderModeBail);
    r->riderRig       = &rig;
    const auto hit = [&](uint32_t point, float v, uint32_t tag) {
        static uint32_t word;
        word          = tag;
        QoverRigHit h = {};
        h.kind        = 1;
        h.material    = &word;
        riderCollide(&rig, point, v, &h);
    };
    for (float v : {0.0f, 1e-3f}) {
        r->contactKind = 0;
        hit(0, v, 6);
        EXPECT_EQ(r->contactKind, v > 0.0f ? 13 : 0) << v;
    }
    qstrNameTablesShutdown();
    qstrNameTablesInit();
    qstrNameTable2Add(countSparks, "dust");
    QObj  world      = {};
    QObj* savedWorld = gFxWorldObject;
    gFxWorldObject   = &world;
    for (uint32_t material = 0; material < 12; material++)
        for (float v : {20.0f, std::nextafter(20.0f, 30.0f)}) {
            gSparks = 0;
            hit(3, v, material);
            const bool sparks = v > 20.0f && (material == 5 || material == 9 || material == 10);
            EXPECT_EQ(gSparks, sparks ? 1 : 0) << material << " " << v;
        }
    gFxWorldObject = savedWorld;
    qstrNameTablesShutdown();
    const uint32_t before = gQtwUpdateLists[1].count;
    hit(3, 30.0f, 0);
    EXPECT_EQ(gQtwUpdateLists[1].count, before);
    hit(3, std::nextafter(30.0f, 40.0f), 0);
    EXPECT_EQ(gQtwUpdateLists[1].count, before + 1);
}
}  // namespace
