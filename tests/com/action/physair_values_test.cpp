// The air state's values read at their edges: angles just inside and just
// outside each limit (aimed at the middle of the arc tables' bins), speeds
// and distances either side of each threshold, the codes of each surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/vsl/vslsound.h"
#include "support/actormodel.h"
#include "support/colworld.h"
#include "support/debugprint.h"

using namespace physride;

namespace {

class AirValues : public HearingTest {};

void expectNear(const QVec3& got, const QVec3& want, float within, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, within) << what;
    EXPECT_NEAR(got.y, want.y, within) << what;
    EXPECT_NEAR(got.z, want.z, within) << what;
}

// Aligning to a quarter-pipe: the pipe's plane (its normal turned towards the
// bike), nothing unless forced when up is 50 degrees or more from it; up moves
// 0.15 of the way to it around the forward row (not with flag bit 11); the
// bike is pushed out to 120 from the plane; the velocity loses its part
// along the normal.
TEST_F(AirValues, AligningToAQuarterPipeTurnsUpPushesOutAndStopsTheApproach)
{
    start(floorAt(0));
    const QVec3 n = physUnit({-0.5f, -1, -0.4f});  // 33 degrees from up, leaning to the side
    struct Case {
        float   dist;      // of the bike (at the origin) from the plane
        QVec3   normal;
        int32_t forced;
        bool    turnTwo;
        bool    acts;
    };
    const QVec3 steep = physUnit({-1.8f, -1, 0});  // 61 degrees from up
    const Case  cases[] = {
        {50, n, 0, false, true},      {0.05f, n, 0, false, true},   {0, n, 0, false, true},  // on the plane: kept
        {150, n, 0, false, true},
        {120.05f, n, 0, false, true},
        {-30, physScale(n, -1), 1, false, true},  // the plane faces away: turned round
        {50, steep, 0, false, false}, {50, steep, 1, false, true},   {50, n, 0, true, true},
    };
    for (const Case& c : cases) {
        RiderRec* r = placeBike(0, 0, 0);
        r->position = {0, 0, 0};
        r->velocity = {10, 5, 3};
        if (c.turnTwo)
            r->flags |= kPhysFlagTurnTwo;
        QBspEdge edge{};
        edge.side      = c.normal;
        edge.planeDist = c.dist;
        const QMatrix before = r->orientation;
        physAlignToQuarterPipe(r, &edge, c.forced);
        const std::string what = std::to_string(c.dist) + (c.forced ? " forced" : "") + (c.turnTwo ? " bit 11" : "");
        if (!c.acts) {
            EXPECT_EQ(std::memcmp(&r->orientation, &before, sizeof before), 0) << what;
            expectNear(r->position, {0, 0, 0}, 0, what);
            expectNear(r->velocity, {10, 5, 3}, 0, what);
            continue;
        }
        const QVec3 pn = c.dist < 0 ? physScale(c.normal, -1) : c.normal;
        const float d  = std::fabs(c.dist);
        expectNear(r->position, physScale(pn, d < 120 ? 120 - d : 0), 1e-4f, what);
        expectNear(r->velocity, physAddScaled({10, 5, 3}, pn, -physDot({10, 5, 3}, pn)), 1e-5f, what);
        const QVec3 forward = physRow(before, 0), up = physRow(before, 1);
        QVec3       side    = physRow(before, 2), wantUp = up;
        if (!c.turnTwo) {
            side   = physUnit(physCross(physAddScaled(up, physSub(pn, up), 0.15f), forward));
            wantUp = physCross(forward, side);
        }
        expectNear(physRow(r->orientation, 0), forward, 0, what);
        expectNear(physRow(r->orientation, 1), wantUp, 1e-6f, what);
        expectNear(physRow(r->orientation, 2), side, 1e-6f, what);
    }
}

// Entering the roll state from a grind takes the orientation for the actor
// frame and marks the bike backwards only when it moves against forward.
TEST_F(AirValues, RollingOnFromAGrindIsBackwardsOnlyMovingAgainstForward)
{
    start(floorAt(0));
    for (float vx : {-0.05f, 0.0f, 0.05f}) {
        RiderRec* r  = placeBike(0, 0, 0);
        r->physState = kPhysGrind;
        r->velocity  = {vx, 0, 0};
        physSetState(r, kPhysRoll);
        EXPECT_EQ(bool(r->flags & kPhysFlagBackwards), vx < 0) << vx;
    }
}
}  // namespace

namespace {
// A bike in flight whose wheels' lowest points are at height y.
RiderRec* flying(float y, QVec3 velocity, float x = 0, float z = 0)
{
    RiderRec* r  = placeBike(x, y - 0.5f, 0, z);
    r->physState = kPhysAir;
    r->velocity  = velocity;
    for (PhysWheel& w : r->wheels)
        w.contactState = kPhysWheelOff;
    return r;
}

// Landing faster than 10 into the ground sounds 3002 with the surface's
// code | 0x100: 7 on 1 and 3, 2 on 2, 5 on 4, 4 on 5 and 9, else 0.
TEST_F(AirValues, ALandingSoundsItsSurfacesCode)
{
    start(floorAt(0));
    const uint32_t codes[16] = {0, 7, 2, 7, 5, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0};
    for (uint32_t m = 0; m < 16; m++) {
        if (m == 6)
            continue;  // water: a fall
        surface(m);
        gPlayed.clear();
        RiderRec* r = flying(-3, {0, 12, 0});
        physUpdateRiders();
        ASSERT_EQ(r->physState, kPhysRoll) << m;
        ASSERT_GE(heard(3002), 1u) << m;
        EXPECT_EQ(last(3002).code, codes[m] | 0x100) << m;
    }
}

// Wheels coming down on faces of the prop class (9) fly on through them;
// quarter-pipe faces land on their nearest tagged edge by the tag's twelve-bit
// id, the class giving the contact kind; none found is logged.
TEST_F(AirValues, LandingOnTaggedFacesByTheirClass)
{
    const uint16_t          tags[] = {0x9010, 0x2005, 0x1801, 0x3802};
    std::vector<ColTri>     level;
    ColTagPool              pool;
    std::vector<ColTagFace> tagged;
    for (int k = 0; k < 4; k++) {
        const std::vector<ColTri> strip = floorAt(0, -2500, 2500, 300.0f * k - 100, 300.0f * k + 100);
        for (const ColTri& t : strip) {
            ColTagFace f{{t.v[0], t.v[1], t.v[2]}};
            f.tag = pool.tag(tags[k], 0, 1);
            tagged.push_back(f);
        }
        append(level, strip);
    }
    ColTagFace lip{{{-300, 0, 480}, {300, 0, 480}, {0, 0, 490}}};
    lip.edge[0] = pool.edge(5, 1);
    tagged.push_back(lip);
    start(level, tagged, pool);
    for (int k = 0; k < 4; k++) {
        DebugPrintCapture print;
        RiderRec*         r = flying(-3, {0, 5, 0}, 0, 300.0f * k);
        physUpdateRiders();
        if (k == 0) {
            EXPECT_EQ(r->physState, kPhysAir) << "through the prop face";
        } else {
            ASSERT_EQ(r->physState, kPhysRoll) << k;
        }
        if (k == 1) {
            EXPECT_EQ(r->contactKind, 2);
        } else if (k >= 2) {
            // once for the front wheel's contact, once for the back wheel's landing
            const std::string text = print.text(),
                              line = std::string("vslphysUpdatePositionAir: quarterpipe face with no assigned edge, ID=") +
                                     (k == 2 ? "2049\n" : "2050\n");
            size_t lines = 0;
            for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
                lines++;
            EXPECT_EQ(lines, 2u) << text;
        }
    }
}

// Taking off from the roll state: the ground is probed from 100 above the
// bike (along its up) for 10000 downwards, the height above ground measured
// from the probe's start. A face tagged below 0x1000 is plain, 0x4000 and
// above give their class; classes 1 to 3 look for the edge of their
// twelve-bit id and log when there is none. Over a quarter-pipe class no
// turn to upright is planned.
TEST_F(AirValues, TakingOffProbesTheGroundFromAHundredAbove)
{
    std::vector<ColTri>     level;
    ColTagPool              pool;
    std::vector<ColTagFace> tagged;
    struct Case {
        uint16_t    tag;
        const char* log;  // the id logged, or none
        bool        pipe;
    };
    const Case cases[] = {{0x0FFF, nullptr, false}, {0x1000, "ID=0\n", false}, {0x1005, "ID=5\n", false},
                          {0x4005, nullptr, false}, {0x4000, nullptr, false},  {0x1801, nullptr, true},
                          {0x1006, nullptr, true},  {0x3006, nullptr, true},   {0x1802, "ID=2050\n", false}};
    const int n = int(sizeof cases / sizeof cases[0]);
    for (int k = 0; k < n; k++) {
        const std::vector<ColTri> strip = floorAt(0, -2500, 2500, 300.0f * k - 2000, 300.0f * k - 1800);
        for (const ColTri& t : strip) {
            ColTagFace f{{t.v[0], t.v[1], t.v[2]}};
            f.tag = pool.tag(cases[k].tag, 0, 1);
            tagged.push_back(f);
        }
        append(level, strip);
    }
    for (uint16_t id : {uint16_t(0x801), uint16_t(6)}) {
        ColTagFace lip{{{-300, 0, 700}, {300, 0, 700}, {0, 0, 710}}};
        lip.edge[0] = pool.edge(id, 1);
        tagged.push_back(lip);
    }
    start(level, tagged, pool);
    for (int k = 0; k < n; k++) {
        const Case&       c = cases[k];
        DebugPrintCapture print;
        RiderRec*         r = placeBike(0, 0, 10, 300.0f * k - 1900);
        r->position.y       = -30;
        r->riderOffset      = {3, 4, 5};  // taken into the position
        const QVec3 at      = r->position;
        physSetState(r, kPhysAir);
        EXPECT_NEAR(r->height, 130.0f, 1e-3) << std::hex << c.tag;
        expectNear(r->position, physAdd(at, {3, 4, 5}), 0, "the rider offset");
        expectNear(r->riderOffset, {0, 0, 0}, 0, "the rider offset");
        EXPECT_EQ(print.has("vslphysStateInitAir: quarterpipe face with no assigned edge"), c.log != nullptr)
            << std::hex << c.tag << print.text();
        EXPECT_TRUE(!c.log || print.has(c.log)) << print.text();
        EXPECT_EQ(r->stepsLeft, c.pipe ? 0 : 15) << std::hex << c.tag;
    }
}

// The probe reaches 10000 below its start and no further.
TEST_F(AirValues, TakingOffFindsGroundUpToTenThousandBelowTheProbe)
{
    ASSERT_TRUE(colWorldStart(engine, floorsAcrossTheLongReach(), 12000));
    colRecordListsCreate();
    qmathInitTables();
    for (float z : {-1000.0f, 1000.0f}) {
        DebugPrintCapture print;
        RiderRec*         r = placeBike(0, 0, 10, z);
        r->position         = {0, 0, z};
        physSetState(r, kPhysAir);
        const bool found = z < 0;
        EXPECT_EQ(print.has("vslphysStateInitAir: no valid terrain found under rider's hips"), !found) << print.text();
        if (found) {
            EXPECT_NEAR(r->height, 9999.95f, 2e-2);
        }
    }
}

// A take-off pitched 15 to 75 degrees (|acos(-up.y) - 8192| <= 5460) caps the
// horizontal speed at the contact kind's cap x (1 + sin of that offset).
TEST_F(AirValues, APitchedTakeOffCapsTheHorizontalSpeed)
{
    start(floorAt(0));
    struct Case {
        int32_t upAngle;
        uint8_t kind;
        bool    capped;
    };
    for (const Case& c : {Case{13651, 0, true}, Case{13653, 0, false}, Case{2734, 0, true}, Case{2725, 0, false},
                          Case{2734, 8, true}}) {
        const float y = cosineOf(c.upAngle);
        ASSERT_FALSE(std::isnan(y)) << c.upAngle;
        const float s = std::sqrt(1 - y * y);
        RiderRec*   r = placeBike(0, -200, 10);
        physSetFrame(&r->orientation, {y, -s, 0}, {-s, -y, 0}, {0, 0, 1});
        r->actorFrame  = r->orientation;
        r->contactKind = c.kind;
        r->velocity    = {60, -5, 20};
        physSetState(r, kPhysAir);
        const int32_t o     = std::abs(c.upAngle - 8192);
        const float   limit = (c.kind == 8 ? 35.0f : 16.0f) * (1.0f + float(qmathSin(o)));
        const float   h     = std::sqrt(60.0f * 60.0f + 20.0f * 20.0f);
        const float   k     = c.capped ? limit / h : 1.0f;
        ASSERT_LT(limit, h);
        EXPECT_NEAR(r->velocity.x, 60 * k, 1e-4) << c.upAngle;
        EXPECT_NEAR(r->velocity.z, 20 * k, 1e-4) << c.upAngle;
        EXPECT_EQ(r->velocity.y, -5.0f) << c.upAngle;
    }
}
}  // namespace

namespace {
// Leaving a grind or a stall into the air, straight from the enter handler.
class LeavingAnEdge : public AirValues {
protected:
    void SetUp() override
    {
        AirValues::SetUp();
        // a quarter-pipe floor of id 5 with its edge where z < 0, plain ground where z > 0
        std::vector<ColTri>     level = floorAt(0, -2500, 2500, -2500, 0);
        ColTagPool              pool;
        std::vector<ColTagFace> tagged = tagAll(level, pool.tag(0x1005, 0, 1));
        ColTagFace lip{{{-300, 0, -1000}, {300, 0, -1000}, {0, 0, -990}}};
        lip.edge[0] = pool.edge(5, 1);
        tagged.push_back(lip);
        append(level, floorAt(0, -2500, 2500, 0, 2500));
        start(level, tagged, pool);
    }
    // A bike rolled by the angle over the pipe floor (z = -500) or the plain one.
    RiderRec* bike(int32_t roll, bool overPipe, uint8_t state, uint8_t kind)
    {
        RiderRec* r = placeBike(0, 0, 0, overPipe ? -500.0f : 500.0f);
        physTurnFrame(&r->orientation, 0, roll);
        r->actorFrame  = r->orientation;
        r->physState   = state;
        r->contactKind = kind;
        r->position    = {0, -30, overPipe ? -500.0f : 500.0f};
        r->hipCentre   = r->position;
        r->velocity    = {3, -2, 1};
        r->flags |= kPhysFlagBackTakeoff;
        return r;
    }
};

// Off a flat stall the bike gains 5 along forward; off a steep stall (or a
// prop) its velocity becomes 5 along forward and 15 along up with a 15-step
// drop-in turn whose yaw goes by the side's tilt (0 counting as rising).
// Either way it rises by one wheel radius and is no longer backwards.
TEST_F(LeavingAnEdge, AStallGivesItsPushAndTheSteepOneADropIn)
{
    for (uint8_t kind : {uint8_t(kPhysContactStallLevel), uint8_t(kPhysContactStallTilt), uint8_t(kPhysContactProp)}) {
        RiderRec*   r = bike(0, false, kPhysStall, kind);
        const QVec3 f = physRow(r->orientation, 0), up = physRow(r->orientation, 1);
        EXPECT_EQ(physEnterAir(r, kPhysStall, kPhysAir), kPhysAir);
        EXPECT_EQ(r->position.y, -30 - kRadius) << int(kind);
        EXPECT_EQ(r->hipCentre.y, -30 - kRadius);
        EXPECT_FALSE(r->flags & kPhysFlagBackTakeoff);
        if (kind == kPhysContactStallLevel) {
            expectNear(r->velocity, physAddScaled({3, -2, 1}, f, 5), 0, "flat");
            EXPECT_EQ(r->stepsLeft, 0);
        } else {
            expectNear(r->velocity, physAddScaled(physScale(f, 5), up, 15), 0, "steep");
            EXPECT_EQ(r->stepsLeft, 15);
        }
    }
    auto yawStep = [&](int32_t roll) {
        RiderRec* r = bike(roll, false, kPhysStall, kPhysContactStallTilt);
        physEnterAir(r, kPhysStall, kPhysAir);
        return r->turnStep[1];
    };
    const int16_t level = yawStep(0), rising = yawStep(50), falling = yawStep(-50);
    ASSERT_NE(level, 0);
    EXPECT_EQ(level > 0, rising > 0) << level << " " << rising;
    EXPECT_NE(level > 0, falling > 0) << level << " " << falling;
}

// Over a quarter-pipe class a grind, or a flat stall unless its trick is 39
// to 41, plans a six-tick righting turn of acos(-up.y) / 6 about up, negated
// when the side rises; off an edge of type 1 a grind sounds 3001, code 0x207.
TEST_F(LeavingAnEdge, OverAPipeTheBikeRightsItselfInSixTicks)
{
    struct Case {
        uint8_t state, trick;
        int32_t roll;
        bool    rights;
    };
    const Case cases[] = {{kPhysGrind, 0, 3000, true},   {kPhysGrind, 0, -3000, true},  {kPhysStall, 38, 3000, true},
                          {kPhysStall, 39, 3000, false}, {kPhysStall, 41, 3000, false}, {kPhysStall, 42, 3000, true},
                          {kPhysGrind, 0, 50, true},     {kPhysGrind, 0, -50, true}};
    for (const Case& c : cases) {
        RiderRec* r  = bike(c.roll, true, c.state, c.state == kPhysGrind ? kPhysContactGrindEdge : kPhysContactStallLevel);
        r->trickKind = c.trick;
        QBspEdge edge{};
        edge.edgeFlags  = 1;
        r->contact.edge = &edge;
        const QVec3 up = physRow(r->orientation, 1), side = physRow(r->orientation, 2);
        gPlayed.clear();
        physEnterAir(r, c.state, kPhysAir);
        const std::string what = std::to_string(c.state) + " trick " + std::to_string(c.trick) + " roll " + std::to_string(c.roll);
        if (!c.rights) {
            EXPECT_EQ(r->stepsLeft, 0) << what;
            continue;
        }
        int32_t yaw = int32_t(qmathAcos(-up.y)) / 6;
        if (side.y > 0)
            yaw = -yaw;
        ASSERT_NE(yaw, 0) << what;
        EXPECT_EQ(r->stepsLeft, 6) << what;
        EXPECT_EQ(r->turnStep[0], 0) << what;
        EXPECT_EQ(r->turnStep[1], yaw) << what;
        EXPECT_EQ(r->turnStep[2], 0) << what;
        EXPECT_EQ(heard(3001), c.state == kPhysGrind ? 1u : 0u) << what;
        if (c.state == kPhysGrind) {
            EXPECT_EQ(last(3001).code, 0x207u);
            EXPECT_EQ(last(3001).volume, 127);
        }
    }
    // an edge of another type is quiet
    RiderRec* r = bike(3000, true, kPhysGrind, kPhysContactGrindEdge);
    QBspEdge  edge{};
    edge.edgeFlags  = 2;
    r->contact.edge = &edge;
    gPlayed.clear();
    physEnterAir(r, kPhysGrind, kPhysAir);
    EXPECT_EQ(heard(3001), 0u);

    // pitched with its side level (side.y exactly 0) the turn is not negated
    r = bike(0, true, kPhysGrind, kPhysContactGrindEdge);
    physTurnFrame(&r->orientation, 2, 3000);
    r->contact.edge = &edge;
    ASSERT_EQ(physRow(r->orientation, 2).y, 0.0f);
    const int32_t yaw = int32_t(qmathAcos(-physRow(r->orientation, 1).y)) / 6;
    ASSERT_GT(yaw, 0);
    physEnterAir(r, kPhysGrind, kPhysAir);
    EXPECT_EQ(r->turnStep[1], yaw);
}

// Taking off from the roll state marks a bike moving against its forward.
TEST_F(AirValues, TakingOffBackwardsOnlyWhenMovingAgainstForward)
{
    start(floorAt(0));
    for (float vx : {-0.05f, 0.0f, 0.05f}) {
        RiderRec* r = placeBike(0, 0, 0);
        r->velocity = {vx, 0, 0};
        physSetState(r, kPhysAir);
        EXPECT_EQ(bool(r->flags & kPhysFlagBackTakeoff), vx < 0) << vx;
    }
}
}  // namespace

namespace {
// A lip along z at x = 300, 200 up (y = -200), facing -x, with the plane's
// distance given.
QBspEdge lipEdge(float planeDist)
{
    QBspEdge e{};
    e.start[0] = 300, e.start[1] = -200, e.start[2] = -100;
    e.end[0] = 300, e.end[1] = -200, e.end[2] = 100;
    e.length    = 200;
    e.direction = {0, 0, 1};
    e.side      = {-1, 0, 0};
    e.planeDist = planeDist;
    return e;
}

// launchFromLip: up to the lip's height, out to 120 from the pipe; T =
// trunc(velocity.y x 0.85 x -2 / gravity), at least 15; the bike clears the
// lip by d + 150 over T ticks and pitches over in T - 3.
TEST_F(AirValues, ALipLaunchClearsTheLipInItsAirTime)
{
    start(floorAt(0));
    struct Case {
        float vy, y, h;
        int   ticks;
    };
    for (const Case& c : {Case{-30, -10, -150, 32}, Case{-29.73f, -10, -150, 31}, Case{-13, -10, -150, 15},
                          Case{-15, -10, -150, 16}, Case{-30, -200, -150, 32}}) {
        RiderRec* r = placeBike(0, 0, 0);
        physTurnFrame(&r->orientation, 2, 3641);  // 20 degrees nose up
        r->position       = {0, c.y, 0};
        r->velocity       = {5, c.vy, 0};
        const QVec3 n     = {-0.8f, 0, -0.6f};
        const QVec3 f     = physRow(r->orientation, 0);
        QVec3       out;
        launchFromLip(r, &n, 40, c.h, &out);
        const std::string what = std::to_string(c.vy) + " " + std::to_string(c.y);
        ASSERT_EQ(int(c.vy * 0.85f * -2 / 1.58f) < 15 ? 15 : int(c.vy * 0.85f * -2 / 1.58f), c.ticks) << what;
        expectNear(r->position, {-0.8f * 80, c.h < c.y ? c.h : c.y, -0.6f * 80}, 1e-4f, what);
        expectNear(r->hipCentre, r->position, 0, what);
        expectNear(out, physUnit({0.8f, -3, 0.6f}), 1e-6f, what);
        const float speed = 190.0f / float(c.ticks);
        expectNear(r->velocity, {0.8f * speed, -0.5f * 1.58f * float(c.ticks), 0.6f * speed}, 1e-4f, what);
        EXPECT_EQ(r->stepsLeft, c.ticks - 3) << what;
        int32_t a = int32_t(qmathAcos(physDot(f, {f.x, -f.y, f.z}))) / (c.ticks - 3);
        if (physDot(r->velocity, f) >= 0)
            a = -a;
        EXPECT_EQ(r->turnStep[2], a) << what;
        EXPECT_EQ(r->turnStep[0] | r->turnStep[1], 0) << what;
    }
    // riding along the lip, the velocity square to a level forward (a row a
    // little short of unit length, so its mirror is a few units off it):
    // velocity . forward is exactly 0 and the turn is negated
    {
        RiderRec*   r = placeBike(0, 0, 0);
        const QVec3 f = {0.6f, 0, 0.79999995f}, n = {-f.z, 0, f.x};
        physSetFrame(&r->orientation, f, {0, -1, 0}, n);
        r->position = {0, -10, 0};
        r->velocity = {5, -15, 0};  // 16 ticks, clearing 106 + 150 at 16 a tick
        QVec3 out;
        launchFromLip(r, &n, 106, -150, &out);
        ASSERT_EQ(r->stepsLeft, 13);
        ASSERT_EQ(physDot(r->velocity, f), 0.0f);
        const int32_t a = int32_t(qmathAcos(physDot(f, f))) / 13;
        ASSERT_NE(a, 0);
        EXPECT_EQ(r->turnStep[2], -a);
    }
    // a pitch that leaves the velocity only just along forward: still negated
    const float c = 190.0f / 32;
    const QVec3 v = {0.8f * c, -0.5f * 1.58f * 32, 0.6f * c};
    for (int32_t p = -2400; p < -1500; p++) {
        QMatrix m;
        physSetFrame(&m, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
        physTurnFrame(&m, 2, p);
        const QVec3 f = physRow(m, 0);
        const float d = physDot(v, f);
        if (!(d > 0.01f && d < 0.09f))
            continue;
        RiderRec* r      = placeBike(0, 0, 0);
        r->orientation   = m;
        r->position      = {0, -10, 0};
        r->velocity      = {5, -30, 0};
        const QVec3 n    = {-0.8f, 0, -0.6f};
        QVec3       out;
        launchFromLip(r, &n, 40, -150, &out);
        ASSERT_GT(physDot(r->velocity, f), 0.0f);
        const int32_t a = int32_t(qmathAcos(physDot(f, {f.x, -f.y, f.z}))) / 29;
        ASSERT_NE(a, 0);
        EXPECT_EQ(r->turnStep[2], -a) << p;
        return;
    }
    FAIL() << "no pitch found";
}

// driftOffPipe: the bike drifts 10 a tick away from the pipe (its velocity
// along the normal at most -10), rises at least 25 a tick, and comes out to
// 120 from the edge when below it.
TEST_F(AirValues, DriftingOffAPipeKeepsTenAwayAndRises)
{
    start(floorAt(0));
    const QBspEdge edge = lipEdge(300);
    const QVec3    n    = {-1, 0, 0};
    struct Case {
        QVec3 v, want;
        float y;
        bool  moved;
    };
    for (const Case& c : {Case{{9.9f, -20, 0}, {10, -25, 0}, -100, true}, Case{{10.05f, -30, 0}, {10.05f, -30, 0}, -300, false},
                          Case{{-3, -24.9f, 2}, {10, -25, 2}, -199, true}, Case{{-3, -25.05f, 2}, {10, -25.05f, 2}, -199, true}}) {
        RiderRec* r = placeBike(0, 0, 0);
        r->position = {0, c.y, 0};
        r->velocity = c.v;
        driftOffPipe(r, &edge, &n);
        expectNear(r->velocity, c.want, 1e-5f, "velocity");
        EXPECT_NEAR(r->speed, physLength(c.want), 1e-4);
        expectNear(r->position, c.moved ? QVec3{180, -200, 0} : QVec3{0, c.y, 0}, 1e-4f, "position");
        expectNear(r->hipCentre, c.moved ? QVec3{180, -200, 0} : r->hipCentre, 1e-4f, "hip");
    }
}

// launchFromPipe: aligned (forced) to the pipe, a vertical pipe's launch
// goes straight up; within 50 degrees of the pipe's normal and moving
// forward, an air time T = trunc(velocity.y x -2 / gravity) of 16 or more
// gets a half-turn over T - 7 ticks (flag 12); flag 13 in every case.
TEST_F(AirValues, APipeLaunchHalfTurnsFromSixteenTicksOfAir)
{
    start(floorAt(0));
    const float s = 0.70710678f;
    struct Case {
        uint8_t kind;
        float   vy;  // before the velocity loses its part along the pipe's normal
        bool    turns;
    };
    for (const Case& c : {Case{1, -20.3f, true}, Case{1, -20.2f, false}, Case{3, -20.3f, true}}) {
        RiderRec* r = placeBike(0, 0, 0);
        QBspEdge  edge{};
        edge.side       = {-s, -s, 0};
        edge.planeDist  = 500;
        r->contactKind  = c.kind;
        r->contact.edge = &edge;
        r->position     = {0, 0, 0};
        r->velocity     = {5, c.vy, 0};
        const QVec3 n   = edge.side;
        launchFromPipe(r, &n);
        const std::string what = std::to_string(c.kind) + " " + std::to_string(c.vy);
        EXPECT_TRUE(r->flags & kPhysFlagQuarterLaunch) << what;
        if (c.kind == 3) {
            EXPECT_EQ(r->velocity.x, 0.0f) << what;
            EXPECT_EQ(r->velocity.z, 0.0f) << what;
        }
        const int32_t T = int32_t(r->velocity.y * -2.0f / 1.58f);
        ASSERT_EQ(T >= 16, c.turns) << what << " " << T;
        EXPECT_EQ(bool(r->flags & kPhysFlagTurnEuler), c.turns) << what;
        if (!c.turns) {
            EXPECT_EQ(r->stepsLeft, 0) << what;
            continue;
        }
        const QVec3 f      = physRow(r->orientation, 0);
        const QVec3 mirror = physAddScaled(f, n, -2 * physDot(f, n));
        int32_t     yaw    = int32_t(qmathAcos(physDot(f, mirror))) / (T - 7);
        if (physRow(r->orientation, 2).y > 0)
            yaw = -yaw;
        EXPECT_EQ(r->stepsLeft, T - 7) << what;
        EXPECT_EQ(r->turnStep[1], yaw) << what;
        EXPECT_EQ(r->turnStep[0] | r->turnStep[2], 0) << what;
    }
}

// Off a ledge lip (kind 2) the bike launches, moving up, from within 300 of
// the pipe's plane while less than 250 below the lip less 50; otherwise it
// holds the lip (flag 14) and turns upright.
TEST_F(AirValues, ALedgeLipLaunchesWithinItsReach)
{
    start(floorAt(1000));
    struct Case {
        float dist, y, vy;
        bool  launches;
    };
    for (const Case& c : {Case{299.95f, -10, -30, true}, Case{300, -10, -30, false}, Case{300.05f, -10, -30, false},
                          Case{200, -0.05f, -30, true}, Case{200, 0, -30, false}, Case{200, 0.05f, -30, false},
                          Case{200, -10, 0, false}, Case{200, -10, 0.05f, false}}) {
        QBspEdge       edge = lipEdge(c.dist);
        RiderRec*      r    = placeBike(0, 0, 0);
        r->contactKind      = kPhysContactLedgeLip;
        r->contact.edge     = &edge;
        r->position         = {0, c.y, 0};
        r->velocity         = {5, c.vy, 0};  // only moving up (y < 0) launches
        DebugPrintCapture quiet;
        physSetState(r, kPhysAir);
        EXPECT_EQ(r->stepsLeft, c.launches ? 29 : 15) << c.dist << " " << c.y;
        EXPECT_EQ(bool(r->flags & kPhysFlagPipeLip), !c.launches) << c.dist << " " << c.y;
    }
}
}  // namespace

namespace {
// A quarter-pipe take-off holding the lip (flag 14) drifts off the pipe
// unless a probe from 50 out along the normal, at the lip's height less 50,
// 100 back towards the pipe meets something, or the bike will be 150 or more
// below the lip next tick; then it launches.
TEST_F(AirValues, HoldingTheLipDriftsOffUnlessFreeOfThePipe)
{
    // The probe runs from (264.645, -250) to (335.355, -179.289) in x and y.
    // Walls across it where z > 400, one lane each: upright at x = 280 from y
    // -300 to -200 (met); at x = 335.32 (just short of its end); at x =
    // 335.39 (just past it); at x = 300 hanging down to -214.7 (just over it).
    std::vector<ColTri> level = floorAt(1000);
    struct Wall {
        float x, bottom, z;
    };
    for (const Wall& w : {Wall{280, -200, 600}, Wall{335.32f, -100, 1000}, Wall{335.39f, -100, 1200},
                          Wall{300, -214.7f, 1400}}) {
        level.push_back({{{w.x, w.bottom, w.z - 50}, {w.x, -300, w.z - 50}, {w.x, w.bottom, w.z + 50}}, 0});
        level.push_back({{{w.x, -300, w.z - 50}, {w.x, -300, w.z + 50}, {w.x, w.bottom, w.z + 50}}, 0});
    }
    start(level);
    const float s = 0.70710678f;
    struct Case {
        float y, z;
        bool  launches;
    };
    for (const Case& c : {Case{-20.05f, 0, false}, Case{-20, 0, true}, Case{-19.95f, 0, true}, Case{-100, 600, true}, Case{-100, 1000, true},
                          Case{-100, 1200, false}, Case{-100, 1400, false}}) {
        QBspEdge edge  = lipEdge(0);
        edge.end[2]    = 1500;
        edge.length    = 1600;
        edge.side      = {-s, -s, 0};  // 45 degrees from up
        edge.planeDist = 500;
        RiderRec* r     = placeBike(0, 0, 0);
        r->contactKind  = kPhysContactPipeLip;
        r->contact.edge = &edge;
        r->position     = {0, c.y, c.z};
        r->velocity     = {5, -30, 0};
        r->flags |= kPhysFlagPipeLip;
        DebugPrintCapture quiet;
        physSetState(r, kPhysAir);
        const std::string what = std::to_string(c.y) + " " + std::to_string(c.z);
        EXPECT_EQ(bool(r->flags & kPhysFlagQuarterLaunch), c.launches) << what;
        EXPECT_EQ(bool(r->flags & kPhysFlagPipeLip), !c.launches) << what;
        if (!c.launches) {
            EXPECT_LE(r->velocity.y, -25.0f) << what;
        }
    }
}

// Taking off a quarter-pipe or a vertical pipe with up at least 60 degrees
// from vertical and forward within 45 degrees of it sounds 3001, code
// 0x102, at full volume.
TEST_F(AirValues, TakingOffAPipeSteeplySoundsTheLaunch)
{
    start(floorAt(1000));
    for (uint8_t kind : {kPhysContactPipeLip, kPhysContactVertPipe})
        for (int32_t degrees : {70, 50, 40}) {
            QBspEdge  edge  = lipEdge(0);
            RiderRec* r     = placeBike(0, 0, 0);
            r->player       = 2;
            r->contactKind  = kind;
            r->contact.edge = &edge;
            r->position     = {0, -100, 0};
            r->velocity     = {0, 5, 0};  // on its way down: no launch
            physTurnFrame(&r->orientation, 2, int32_t(float(degrees) * 182.044444f));
            gPlayed.clear();
            DebugPrintCapture quiet;
            physSetState(r, kPhysAir);
            const bool sounds = degrees == 70;
            ASSERT_EQ(heard(3001), sounds ? 1u : 0u) << int(kind) << " " << degrees;
            if (sounds) {
                EXPECT_EQ(last(3001).code, 0x20000102u);
                EXPECT_EQ(last(3001).volume, 127);
            }
        }
}
}  // namespace

namespace {
// In flight gravity is the acceleration field: velocity.y gains 1.58, the
// speed is taken, then the drag takes 0.001.
TEST_F(AirValues, FlightAcceleratesByGravityAlone)
{
    start(floorAt(0));
    RiderRec* r     = placeBike(0, 0, 0);
    r->velocity     = {3, 4, 5};
    r->acceleration = {7, 7, 7};
    physVelocityAir(r);
    expectNear(r->acceleration, {0, 1.58f, 0}, 0, "acceleration");
    EXPECT_EQ(r->speed, physLength({3, 4 + 1.58f, 5}));
    expectNear(r->velocity, physScale({3, 4 + 1.58f, 5}, 1 - 0.001f), 0, "velocity");
}

// A wheel lands only on a face it approaches: (its velocity - suspension
// velocity x up) . normal below 0.
TEST_F(AirValues, AWheelLandsOnlyApproachingTheGround)
{
    start(floorAt(0));
    for (float sv : {0.05f, 0.0f, -0.05f}) {
        RiderRec* r      = flying(1, {0, 0, 0});  // the wheels 1 into the ground: both probes reach it
        r->suspensionMin = -10;
        r->suspensionMax = 10;
        for (PhysWheel& w : r->wheels)
            w.suspensionVelocity = sv;
        vslphysUpdatePositionAir(r);
        const bool lands = sv > 0;  // the hub moving down onto the ground
        EXPECT_EQ(r->wheels[kRiderFront].contactState == kPhysWheelRolling, lands) << sv;
        EXPECT_EQ(r->physState, lands ? kPhysRoll : kPhysAir) << sv;
    }
}

// An upright face (normal.y exactly 0) is never landed on, even by a bike
// pitched up far enough to meet it within the landing angle.
TEST_F(AirValues, NoWheelLandsOnAnUprightFace)
{
    std::vector<ColTri> level = floorAt(2000);
    append(level, wallAt(65, 300, -700));
    start(level);
    RiderRec* r = flying(-300, {5, 0, 0});
    physTurnFrame(&r->orientation, 2, 8192);  // 45 degrees nose up
    r->actorFrame = r->orientation;
    QCollideResult hit;
    const QVec3    from = hub(r, kRiderFront), to = physAdd(from, {40, 0, 0});
    ASSERT_EQ(qcollideRay(&from, &to, &hit), 1);
    ASSERT_EQ(hit.normal.y, 0.0f);
    vslphysUpdatePositionAir(r);
    EXPECT_EQ(r->physState, kPhysAir);
    EXPECT_EQ(r->wheels[kRiderFront].contactState, kPhysWheelOff);
}

// Landing faster than 10 into the ground sounds 3002 at twice the speed, at
// most 127.
TEST_F(AirValues, ALandingSoundsFromTenAtTwiceItsSpeed)
{
    start(floorAt(0));
    float k;  // the speed into the ground a unit of falling gives
    {
        const QVec3    from = {0, -10, 0}, to = {0, 10, 0};
        QCollideResult hit;
        ASSERT_EQ(qcollideRay(&from, &to, &hit), 1);
        k = -hit.normal.y;
    }
    struct Case {
        float   fall;
        int32_t volume;  // -1: none
    };
    for (const Case& c : {Case{speedAtMost(10, k), -1}, Case{speedOver(10, k), 20}, Case{speedOver(63.4f, k), 126}, Case{speedOver(63.5f, k), 127},
                          Case{speedOver(70, k), 127}}) {
        gPlayed.clear();
        RiderRec* r = flying(0, {0, c.fall, 0});
        vslphysUpdatePositionAir(r);
        ASSERT_EQ(r->physState, kPhysRoll) << c.fall;
        ASSERT_EQ(heard(3002), c.volume < 0 ? 0u : 2u) << c.fall << ": both wheels";
        if (c.volume >= 0) {
            EXPECT_EQ(last(3002).volume, c.volume) << c.fall;
        }
    }
}

// A launch pad met in flight throws by its twelve-bit id and sounds 3001,
// code 0x109.
TEST_F(AirValues, ALaunchPadInFlightThrowsByItsTwelveBitIdAndSounds)
{
    std::vector<ColTri>     level = floorAt(0);
    ColTagPool              pool;
    const std::vector<ColTagFace> tagged = tagAll(level, pool.tag(0xA801, 0));
    start(level, tagged, pool);
    RiderRec* r = flying(-3, {4, 5, 0});
    r->player   = 1;
    vslphysUpdatePositionAir(r);
    EXPECT_EQ(r->physState, kPhysAir);
    EXPECT_NEAR(-r->velocity.y, 2049.0f, 0.2f);
    ASSERT_EQ(heard(3001), 1u);
    EXPECT_EQ(last(3001).code, 0x10000109u);
    EXPECT_EQ(last(3001).volume, 127);
}

// The pipe launch's half-turn needs the bike moving forward at all
// (velocity . forward >= 0), and turns the other way with its side rising.
TEST_F(AirValues, APipeLaunchHalfTurnsMovingForwardTheWayItsSideLeans)
{
    start(floorAt(0));
    const float s = 0.70710678f;
    struct Case {
        QVec3   forward;
        QVec3   velocity;  // before the alignment takes the part along the normal
        int32_t roll;
        bool    turns;
    };
    // yawed 53 degrees: 13 along x after the alignment, against -9.6875 along z
    const Case cases[] = {
        {{0.6f, 0, 0.8f}, {5, -21, -9.6875f}, 0, true},
        {{0.6f, 0, 0.8f}, {5, -21, -9.8f}, 0, false},
        {{1, 0, 0}, {5, -21, 0}, 300, true},
        {{1, 0, 0}, {5, -21, 0}, -300, true},
    };
    for (const Case& c : cases) {
        RiderRec*   r    = placeBike(0, 0, 0);
        const QVec3 up   = {0, -1, 0};
        const QVec3 side = physCross(up, c.forward);
        physSetFrame(&r->orientation, c.forward, up, side);
        physTurnFrame(&r->orientation, 0, c.roll);
        QBspEdge edge{};
        edge.side       = {-s, -s, 0};
        edge.planeDist  = 500;
        r->contactKind  = kPhysContactPipeLip;
        r->contact.edge = &edge;
        r->position     = {0, 0, 0};
        r->velocity     = c.velocity;
        const QVec3 n   = edge.side;
        launchFromPipe(r, &n);
        const QVec3       f    = physRow(r->orientation, 0);
        const std::string what = std::to_string(c.velocity.z) + " roll " + std::to_string(c.roll);
        ASSERT_GE(int32_t(r->velocity.y * -2.0f / 1.58f), 16) << what;
        if (c.forward.z != 0) {
            ASSERT_LT(std::fabs(physDot(r->velocity, f)), 0.1f) << what;
        }
        EXPECT_EQ(bool(r->flags & kPhysFlagTurnEuler), c.turns) << what;
        if (!c.turns)
            continue;
        const int32_t T      = int32_t(r->velocity.y * -2.0f / 1.58f);
        const QVec3   mirror = physAddScaled(f, n, -2 * physDot(f, n));
        int32_t       yaw    = int32_t(qmathAcos(physDot(f, mirror))) / (T - 7);
        const float   sideY  = physRow(r->orientation, 2).y;
        if (sideY > 0)
            yaw = -yaw;
        EXPECT_EQ(r->turnStep[1], yaw) << what << " side " << sideY;
    }
}
}  // namespace

namespace {
// The speed into the ground a unit of falling gives on a level floor.
float intoFloor()
{
    const QVec3    from = {0, -10, 0}, to = {0, 10, 0};
    QCollideResult hit;
    EXPECT_EQ(qcollideRay(&from, &to, &hit), 1);
    return -hit.normal.y;
}

// The slowest fall whose speed into the ground reaches the value, and the
// fastest that stays under it.
float reaching(float into, float k)
{
    float s = into / k;
    while (s * k < into)
        s = std::nextafter(s, 1000.0f);
    while (std::nextafter(s, 0.0f) * k >= into)
        s = std::nextafter(s, 0.0f);
    return s;
}

// A landing into the ground at (fifth stat) x 85 or more is a crash (bail
// reason 2); one faster than 20 is hard (flag 16).
TEST_F(AirValues, ALandingCrashesFromEightyFiveAndIsHardFromTwenty)
{
    start(floorAt(0));
    const float k = intoFloor();
    struct Case {
        float fall, crash;
        bool  crashes, hard;
    };
    const float c85 = reaching(85, k), c20 = reaching(20, k), c42 = reaching(42.5f, k);
    for (const Case& c : {Case{c85, 1, true, true}, Case{std::nextafter(c85, 0.0f), 1, false, true},
                          Case{c42, 0.5f, true, true}, Case{std::nextafter(c42, 0.0f), 0.5f, false, true},
                          Case{std::nextafter(c20, 1000.0f), 1, false, true}, Case{std::nextafter(c20, 0.0f), 1, false, false},
                          Case{c20, 1, false, c20 * k > 20}}) {
        RiderRec* r               = flying(0, {0, c.fall, 0});
        r->stats[kRiderStatCrash] = c.crash;
        r->flags |= c.hard ? 0u : unsigned(kPhysFlagHardLanding);  // cleared by a soft landing
        vslphysUpdatePositionAir(r);
        const std::string what = std::to_string(c.fall) + " x " + std::to_string(c.crash);
        EXPECT_EQ(r->physState, c.crashes ? kPhysScripted : kPhysRoll) << what;
        if (c.crashes) {
            EXPECT_EQ(r->bailReason, kPhysBailHard) << what;
        } else {
            EXPECT_EQ(bool(r->flags & kPhysFlagHardLanding), c.hard) << what;
        }
    }
}

// A landing wheel's suspension: velocity = (1 - damping[sum >= 0]) x sum,
// sum = velocity + ((normal . up) x (-k) x mass/2 + spring x (maximum -
// compression)) / (mass/2), the compression from the hit within the limits.
TEST_F(AirValues, ALandingLoadsTheSuspensionByTheImpact)
{
    start(floorAt(0));
    struct Case {
        float fall, spring, velocity;
    };
    // the last: a sum just over 0, damped as a positive one
    for (const Case& c : {Case{5, 0, 0}, Case{5, 0.2f, 0}, Case{12, 0, -7}, Case{12, 0.5f, -2}, Case{5, 0, 3}, Case{5, 0, -2.49f}}) {
        RiderRec* r      = flying(0, {0, c.fall, 0});
        r->suspensionMin = -10;
        r->suspensionMax = 10;
        r->spring        = c.spring;
        r->damping[0]    = 0.25f;
        r->damping[1]    = 0.5f;
        PhysWheel& w         = r->wheels[kRiderFront];
        w.suspensionVelocity = c.velocity;
        const QVec3 up       = physRow(r->orientation, 1);
        const QVec3 h        = hub(r, kRiderFront);
        vslphysUpdatePositionAir(r);
        ASSERT_EQ(w.contactState, kPhysWheelRolling) << c.fall << " " << c.velocity;
        // where the hit was: straight below the hub, on the floor
        const QVec3    to = physAdd(h, {0, 50, 0});
        QCollideResult hit;
        ASSERT_EQ(qcollideRay(&h, &to, &hit), 1);
        const float k    = physDot(physAddScaled({0, c.fall, 0}, up, -c.velocity), hit.normal);
        const float half = 5 * 0.5f;
        const float sum  = c.velocity + (physDot(hit.normal, up) * -k * half + c.spring * 10) / half;
        EXPECT_NEAR(w.compression, 0, 1e-3);  // the hub stood a radius over the floor
        EXPECT_NEAR(w.suspensionVelocity, (1.0f - (sum >= 0 ? 0.5f : 0.25f)) * sum, 2e-4) << c.fall << " " << c.velocity;
    }
}

// A wheel landing with 35 or more across its rolling direction throws the
// rider off (bail reason 4).
TEST_F(AirValues, ALandingSlidingSidewaysFromThirtyFiveBails)
{
    start(floorAt(0));
    // the landing frame's side: square to the floor's normal and the bike's forward
    QVec3 side;
    {
        const QVec3    from = {55, -10, 0}, to = {55, 10, 0};
        QCollideResult hit;
        ASSERT_EQ(qcollideRay(&from, &to, &hit), 1);
        side = physUnit(physCross(hit.normal, {1, 0, 0}));
    }
    float across = 35 / std::fabs(side.z);
    while (std::fabs(physDot(side, {0, 5, across})) < 35)
        across = std::nextafter(across, 100.0f);
    while (std::fabs(physDot(side, {0, 5, std::nextafter(across, 0.0f)})) >= 35)
        across = std::nextafter(across, 0.0f);
    for (float z : {across, std::nextafter(across, 0.0f)}) {
        RiderRec* r = flying(0, {0, 5, z});
        vslphysUpdatePositionAir(r);
        EXPECT_EQ(r->physState, z == across ? kPhysScripted : kPhysRoll) << z;
        if (z == across) {
            EXPECT_EQ(r->bailReason, kPhysBailSideways);
        }
    }
}
}  // namespace

namespace {
// The body probe's box reaches 50 along the bike's forward axis and 40 along
// its up and side axes, plus the tick's velocity: a wall just within that
// reach bounces the bike back, one just beyond it is not met. Each axis in
// turn is pointed at a wall across x.
TEST_F(AirValues, TheBodyProbeReachesFiftyAheadAndFortyUpAndAside)
{
    struct Case {
        const char* axis;
        QVec3       forward, up, side;
        float       reach;
    };
    const Case cases[] = {
        {"forward", {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 50},
        {"up", {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 40},
        {"side", {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, 40},
    };
    // after gravity and drag the tick moves 0.999 along x
    const float step = 1.0f * (1.0f - 0.001f);
    std::vector<ColTri> level = floorAt(2000);
    const float         within[2] = {-0.05f, 0.05f};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++) {
            // each wall beside its own lane along z
            const float z = -2000.0f + 600.0f * float(i * 2 + j);
            append(level, wallAt(cases[i].reach + step + within[j], 500, -500, z - 250, z + 250));
        }
    start(level);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++) {
            const Case& c = cases[i];
            RiderRec*   r = flying(0, {1, 0, 0}, 0, -2000.0f + 600.0f * float(i * 2 + j));
            // the hips at the lane's centre, the wheels far above the floor
            r->hipCentre.y = r->position.y = 0;
            physSetFrame(&r->orientation, c.forward, c.up, c.side);
            r->actorFrame = r->orientation;
            physUpdateRiders();
            const bool met = j == 0;
            ASSERT_EQ(r->physState, kPhysAir) << c.axis;
            EXPECT_EQ(r->velocity.x < 0.0f, met) << c.axis << " " << within[j];
        }
}
}  // namespace

namespace {
// The sine in the middle of the table bin whose arc sine is the angle.
float sineOf(int32_t angle)
{
    for (int i = 0; i < 4096; i++) {
        const float x = (float(i) + 0.5f) / 4096.0f;
        if (int32_t(int16_t(qmathAsin(x))) == angle)
            return x;
    }
    return NAN;
}

// A soft body hit on a wall plans a turn away from it (15 ticks) only when the
// bike's forward is more than 30 degrees (5460) from the wall's plane: the
// arc sine table's angle on either side of it.
TEST_F(AirValues, ABodyHitTurnsAwayOnlyFromAWallMetAtMoreThanThirtyDegrees)
{
    std::vector<ColTri> level = floorAt(2000);
    append(level, wallAt(30, 500, -500));
    start(level);
    for (int32_t angle : {5458, 5461}) {
        const float s = sineOf(angle);
        ASSERT_FALSE(std::isnan(s)) << angle;
        const float c = std::sqrt(1.0f - s * s);
        RiderRec*   r = flying(0, {1, 0, 0});
        r->hipCentre.y = r->position.y = 0;
        physSetFrame(&r->orientation, {s, 0, c}, {0, -1, 0}, {-c, 0, s});
        r->actorFrame = r->orientation;
        physUpdateRiders();
        ASSERT_EQ(r->physState, kPhysAir) << angle;
        ASSERT_LT(r->velocity.x, 0.0f) << "the wall was met " << angle;
        EXPECT_EQ(r->stepsLeft, angle > 5460 ? 15 : 0) << angle;
    }
}
}  // namespace

namespace {
// A softer body hit on a surface within 60 degrees (10922) of up is a crash
// (bail reason 5); on one at 60 degrees the bike glances off as off a wall.
// The surface rises across the bike's side, beyond the wheels' reach under
// them and within the body probe's reach beside them.
TEST_F(AirValues, ABodyHitOnASurfaceWithinSixtyDegreesOfUpIsACrash)
{
    const int32_t       angles[2] = {10919, 10922};
    std::vector<ColTri> level     = floorAt(2000);
    for (int i = 0; i < 2; i++) {
        const float c = cosineOf(angles[i]), s = std::sqrt(1.0f - c * c);
        ASSERT_FALSE(std::isnan(c)) << angles[i];
        const float x0 = i ? 200.0f : -1000.0f, x1 = x0 + 800.0f;
        const QVec3 t  = {0, -s * 400.0f, c * 400.0f};  // up the surface, across z
        const QVec3 p  = {0, 80, 0};
        const QVec3 v0 = physSub({x0, p.y, p.z}, t), v1 = physSub({x1, p.y, p.z}, t);
        const QVec3 v2 = physAdd({x0, p.y, p.z}, t), v3 = physAdd({x1, p.y, p.z}, t);
        level.push_back({{v0, v1, v2}, 0});
        level.push_back({{v1, v3, v2}, 0});
    }
    start(level);
    for (int i = 0; i < 2; i++) {
        RiderRec* r    = flying(0, {0, 0, 1}, i ? 600.0f : -600.0f);
        r->hipCentre.y = r->position.y = 0;
        physUpdateRiders();
        const bool floorLike = angles[i] < 10922;
        EXPECT_EQ(r->physState, floorLike ? kPhysScripted : kPhysAir) << angles[i];
        if (floorLike) {
            EXPECT_EQ(r->bailReason, kPhysBailSteep);
        } else {
            EXPECT_LT(r->velocity.z, 0.0f) << "glanced off";
        }
    }
}
}  // namespace

namespace {
// A wheel that does not land springs back: its suspension velocity becomes
// (1 - damping[the sum >= 0]) x (suspension velocity + spring x (maximum -
// compression) / rate divisor), and its spin keeps 0.99 of itself. The two
// damping values differ here, so the sign shows which one damps.
TEST_F(AirValues, AWheelInFlightSpringsBackDampedBySignAndSpinsDown)
{
    start(floorAt(2000));
    struct Case {
        float spring, velocity, want;
    };
    // the spring's pull 0.3 x 25 / 0.2 = 37.5; without a spring the sum is the
    // suspension velocity (kept within the limits), 0.05 of it extending
    for (const Case& c : {Case{0.3f, 0.0f, (1.0f - 0.25f) * 37.5f}, Case{0.0f, -10.0f, (1.0f - 0.1f) * -10.0f},
                          Case{0.0f, 0.05f, (1.0f - 0.25f) * 0.05f}}) {
        RiderRec* r      = flying(0, {0, 0, 0});
        r->suspensionMin = -15.0f;
        r->suspensionMax = 25.0f;
        r->spring        = c.spring;
        r->damping[0]    = 0.1f;
        r->damping[1]    = 0.25f;
        for (PhysWheel& w : r->wheels) {
            w.suspensionVelocity = c.velocity;
            w.spinRate           = 1000;
        }
        vslphysUpdatePositionAir(r);
        for (const PhysWheel& w : r->wheels) {
            EXPECT_EQ(w.suspensionVelocity, c.want) << c.spring << " " << c.velocity;
            EXPECT_EQ(w.spinRate, 990);
        }
    }
}
}  // namespace

namespace {
// Every corner of the body probe's box looks out: a small patch of wall met
// only at one corner's ray (50 ahead or behind, 40 above or below, 40 to
// either side, plus the tick's step) turns the bike back for each of the
// eight, those ahead moving forward and those behind moving backward.
TEST_F(AirValues, EachCornerOfTheBodyProbeMeetsItsOwnPatch)
{
    const float         step  = 1.0f - 0.001f;
    std::vector<ColTri> level = floorAt(2000);
    for (int i = 0; i < 8; i++) {
        const float sx = (i & 2) ? -1.0f : 1.0f, sy = i >= 4 ? 1.0f : -1.0f, sz = (i & 1) ? -1.0f : 1.0f;
        const float x = sx * (50 + step - 0.05f), y = sy * 40.0f, z = -2100.0f + 600.0f * float(i) + sz * 40.0f;
        const QVec3 a = {x, y + 15, z - 15}, b = {x, y - 15, z - 15}, c = {x, y + 15, z + 15}, d = {x, y - 15, z + 15};
        // facing the bike: -x ahead of it, +x behind
        if (sx > 0) {
            level.push_back({{a, b, c}, 0});
            level.push_back({{b, d, c}, 0});
        } else {
            level.push_back({{a, c, b}, 0});
            level.push_back({{b, c, d}, 0});
        }
    }
    start(level);
    for (int i = 0; i < 8; i++) {
        const float sx = (i & 2) ? -1.0f : 1.0f;
        // a corner is only probed along the motion: rising for those above
        RiderRec*   r  = flying(0, {sx, i >= 4 ? 0.0f : -3.0f, 0}, 0, -2100.0f + 600.0f * float(i));
        r->hipCentre.y = r->position.y = 0;
        physUpdateRiders();
        ASSERT_EQ(r->physState, kPhysAir) << i;
        EXPECT_LT(r->velocity.x * sx, 0.0f) << "corner " << i;
    }
}
}  // namespace

namespace {
// Landing on one wheel, the bike rolls on with the wheel still in the air
// keeping no part of its velocity along its ground normal.
TEST_F(AirValues, ALandingOnOneWheelLeavesTheOtherNothingAlongItsNormal)
{
    start(floorAt(0));
    RiderRec* r = flying(-3, {3, 5, 0});
    // nose down: only the front wheel reaches the floor this tick
    physTurnFrame(&r->orientation, 2, -1500);
    r->actorFrame = r->orientation;
    r->hipCentre.y -= hub(r, kRiderFront).y + kRadius + 3.0f;
    r->position = r->hipCentre;
    physUpdateRiders();
    ASSERT_EQ(r->physState, kPhysRoll);
    ASSERT_EQ(r->wheels[kRiderFront].contactState, kPhysWheelRolling);
    const PhysWheel& back = r->wheels[kRiderBack];
    ASSERT_EQ(back.contactState, kPhysWheelOff);
    EXPECT_NEAR(physDot(back.velocity, back.normal), 0.0f, 1e-5f);
    EXPECT_GT(physLength(back.velocity), 0.5f) << "it moves along the ground";
}
}  // namespace

namespace {
// What a ray along x meets of a wall across x at the given x.
QCollideResult wallHit(float x)
{
    const QVec3    from = {x - 10, -30, 0}, to = {x + 10, -30, 0};
    QCollideResult hit{};
    EXPECT_EQ(qcollideRay(&from, &to, &hit), 1);
    return hit;
}

// A bike in flight with its hips at height 0, the wheels far above the floor.
RiderRec* hipsAtZero(QVec3 velocity, float x = 0)
{
    RiderRec* r    = flying(0, velocity, x);
    r->hipCentre.y = r->position.y = 0;
    return r;
}

// The body meeting a wall at (fifth stat) x 60 or more is a crash (bail
// reason 1); just under it glances off.
TEST_F(AirValues, ABodyHitCrashesFromSixtyTimesTheTolerance)
{
    std::vector<ColTri> level = floorAt(2000);
    append(level, wallAt(100, 100, -300));
    start(level);
    const float k = -wallHit(100).normal.x;
    struct Case {
        float vx, crash;
        bool  crashes;
    };
    const float c60 = reaching(60, k), c30 = reaching(30, k);
    for (const Case& c : {Case{c60, 1, true}, Case{std::nextafter(c60, 0.0f), 1, false}, Case{c30, 0.5f, true},
                          Case{std::nextafter(c30, 0.0f), 0.5f, false}}) {
        RiderRec* r               = hipsAtZero({c.vx, 0, 0}, 50);
        r->stats[kRiderStatCrash] = c.crash;
        vslphysUpdatePositionAir(r);
        const std::string what = std::to_string(c.vx) + " x " + std::to_string(c.crash);
        EXPECT_EQ(r->physState, c.crashes ? kPhysScripted : kPhysAir) << what;
        if (c.crashes) {
            EXPECT_EQ(r->bailReason, kPhysBailBody) << what;
        } else {
            EXPECT_LT(r->velocity.x, 0.0f) << what;
        }
    }
}

// Off a wall the body is pushed out until it is 10 from it (never pulled
// in), and bounces by 1.25 of its approach before the tick's move.
TEST_F(AirValues, AWallPushesTheBodyOutToTenAndBouncesItByOneAndAQuarter)
{
    std::vector<ColTri> level = floorAt(2000);
    append(level, wallAt(100, 100, -300));
    start(level);
    const QCollideResult wall = wallHit(100);
    const QVec3          n    = wall.normal;
    for (float off : {5.0f, 9.95f, 10.05f, 30.0f}) {
        RiderRec*   r  = hipsAtZero({20, 0, 0}, 100 - off);
        const QVec3 at = r->position;
        vslphysUpdatePositionAir(r);
        ASSERT_EQ(r->physState, kPhysAir) << off;
        const float gap     = physDot(n, at) + wall.planeDist;
        const QVec3 bounced = physAddScaled({20, 0, 0}, n, -1.25f * physDot({20, 0, 0}, n));
        const QVec3 want    = physAdd(physAddScaled(at, n, gap < 10 ? 10 - gap : 0), bounced);
        const std::string what = std::to_string(off);
        expectNear(r->velocity, bounced, 1e-4f, what);
        expectNear(r->position, want, 1e-3f, what);
        expectNear(r->hipCentre, want, 1e-3f, what);
    }
}

// A corner of the body probe square to the motion (c . velocity = 0) still
// looks out: the bike moving forward and down meets a patch of wall only
// the corner ahead and above reaches.
TEST_F(AirValues, ABodyProbeCornerSquareToTheMotionStillLooksOut)
{
    std::vector<ColTri> level = floorAt(2000);
    const float         x = 52, y = -35, z = 40;
    const QVec3         a = {x, y + 15, z - 15}, b = {x, y - 15, z - 15}, c = {x, y + 15, z + 15}, d = {x, y - 15, z + 15};
    level.push_back({{a, b, c}, 0});
    level.push_back({{b, d, c}, 0});
    start(level);
    // the corner (50, 40 up, 40 aside) against (4, 5 down, 0): 200 - 200
    RiderRec* r = hipsAtZero({4, 5, 0});
    vslphysUpdatePositionAir(r);
    ASSERT_EQ(r->physState, kPhysAir);
    EXPECT_LT(r->velocity.x, 0.0f) << "the patch was met";
}

// A prop the body rises into is struck like the level when touching it does
// not let the bike through (a prop with no game prop).
TEST_F(AirValues, ThePropTheBodyRisesIntoIsStruck)
{
    start(floorAt(2000));
    const uint32_t size[7] = {};
    QBspShape      shape{};
    ColProp        roof = colPropPlace(colPropDef(size, &shape, sizeof shape), {0, -30, 0}, &shape, sizeof shape, 200);
    ASSERT_NE(roof.clump, nullptr);
    RiderRec* r = hipsAtZero({0, -5, 0});
    vslphysUpdatePositionAir(r);
    ASSERT_EQ(r->physState, kPhysAir);
    EXPECT_GT(r->velocity.y, 0.0f) << "bounced down off it";
}

// Landing marks the bike backwards only when it moves against its new
// forward: coming straight down it is not.
TEST_F(AirValues, LandingIsBackwardsOnlyMovingAgainstForward)
{
    start(floorAt(0));
    for (float vx : {-0.05f, 0.0f, 0.05f}) {
        RiderRec* r = flying(-3, {vx, 5, 0});
        r->flags |= vx < 0 ? 0u : unsigned(kPhysFlagBackwards);  // cleared otherwise
        vslphysUpdatePositionAir(r);
        ASSERT_EQ(r->physState, kPhysRoll) << vx;
        EXPECT_EQ(bool(r->flags & kPhysFlagBackwards), vx < 0) << vx;
    }
}

// Leaving the air to roll, the rider's offset is the actor frame's turn of
// the rider actor's root translation, negated, and the bike stands on its
// hip centre; to a bail the actor comes down to height 0 and the offset goes.
TEST_F(AirValues, LeavingTheAirSetsTheRiderOffsetFromTheActorsRoot)
{
    start(floorAt(2000));
    ActorPerson rider({0, 0, 0});
    rider.pose->rec[0].trackCount = 2;
    rider.pose->rec[0].rootTrans  = {3, -40, 7};
    const QActorRootPose* root    = qactorGetRootPose(&rider.actor);
    ASSERT_NE(root, nullptr);
    const QVec3 t = root->translation;

    RiderRec* r  = flying(0, {5, 0, 0});
    r->riderActor = &rider.actor;
    physSetFrame(&r->actorFrame, physUnit({3, 0, 4}), {0, -1, 0}, physUnit({-4, 0, 3}));
    r->hipCentre = {10, -20, 30};
    physExitAir(r, kPhysAir, kPhysRoll);
    const QMatrix& F    = r->actorFrame;
    const QVec3    want = physScale(
        physAdd(physAdd(physScale(physRow(F, 0), t.x), physScale(physRow(F, 1), t.y)), physScale(physRow(F, 2), t.z)), -1);
    expectNear(r->riderOffset, want, 1e-4f, "to roll");
    expectNear(r->position, r->hipCentre, 0, "to roll");

    rider.pose->rec[0].height = 33;
    r->riderOffset            = {3, 4, 5};
    physExitAir(r, kPhysAir, kPhysScripted);
    EXPECT_EQ(rider.pose->rec[0].height, 0.0f);
    expectNear(r->riderOffset, {0, 0, 0}, 0, "to a bail");
    r->riderActor = nullptr;
}
}  // namespace

namespace {
// The turn away from a wall heads for forward reflected off it, forward -
// 1.25 (forward . normal) normal: met at 45 degrees, the bike turns to head
// a little back from the wall's plane.
TEST_F(AirValues, ABodyHitTurnsTowardForwardReflectedOffTheWall)
{
    std::vector<ColTri> level = floorAt(2000);
    append(level, wallAt(30, 500, -500));
    start(level);
    const QVec3 n = wallHit(30).normal;
    const float s = 0.70710678f;
    RiderRec*   r = hipsAtZero({10, 0, 0});
    physSetFrame(&r->orientation, {s, 0, s}, {0, -1, 0}, {-s, 0, s});
    r->actorFrame = r->orientation;
    const QVec3 forward = physRow(r->orientation, 0);
    vslphysUpdatePositionAir(r);
    ASSERT_EQ(r->stepsLeft, 15);
    const QVec3 want = physUnit(physAddScaled(forward, n, -1.25f * physDot(forward, n)));
    // a turn about up alone, by the angle between the two headings over 15
    const float yaw = std::acos(physDot(forward, want)) / 3.14159265f * 32768.0f / 15.0f;
    EXPECT_EQ(r->turnStep[0], 0);
    EXPECT_NEAR(-r->turnStep[1], yaw, 2.0f) << "towards -x, away from the wall";
    EXPECT_EQ(r->turnStep[2], 0);
}
}  // namespace
