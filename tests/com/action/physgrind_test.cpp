#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/prop.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/fx.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqcollide.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/vslsound.h"
#include "support/colworld.h"

using namespace physride;

namespace {
// A level edge from a to b (the first edge of a flat face), of the type.
struct Rail {
    QVec3    a, b;
    uint16_t type = 1;
};

class PhysGrind : public ::testing::Test {
protected:
    void start(const std::vector<Rail>& rails)
    {
        ASSERT_TRUE(colWorldStart(engine, floorAt(2000), kHalf));
        colRecordListsCreate();
        qmathInitTables();
        ColTagPool              pool;
        std::vector<ColTagFace> faces;
        for (const Rail& r : rails) {
            // the third corner beside the rail, so the face lies flat
            const QVec3 d    = physUnit(physSub(r.b, r.a));
            const QVec3 side = {-d.z, 0, d.x};
            ColTagFace  f{{r.a, r.b, physAddScaled(physMean(r.a, r.b), side, 40)}};
            f.edge[0] = pool.edge(5, r.type);
            faces.push_back(f);
        }
        colTagInfoLoad(pool, faces);
    }
    // The triangles given as the level, with no tagged edges.
    void startLevel(const std::vector<ColTri>& level)
    {
        ASSERT_TRUE(colWorldStart(engine, level, kHalf));
        colRecordListsCreate();
        qmathInitTables();
    }
    void TearDown() override { std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup); }
    // A rider in the air with its hip centre at the point.
    RiderRec* flying(QVec3 hip, QVec3 velocity)
    {
        RiderRec* r  = placeBike(0, 0, 0);
        r->physState = kPhysAir;
        r->hipCentre = hip;
        r->position  = hip;
        r->velocity  = velocity;
        r->speed     = physLength(velocity);
        for (PhysWheel& w : r->wheels)
            w.contactState = kPhysWheelOff;
        return r;
    }
    QtwTestEngine engine;
};

TEST_F(PhysGrind, NoEdgeWithinOneFiftyOfThePathRefusesTheGrind)
{
    start({{{-200, 0, 300}, {200, 0, 300}}});
    RiderRec* r = flying({0, 0, 0}, {10, 0, 0});
    EXPECT_EQ(physSetState(r, kPhysGrindIn), kPhysAir);
    EXPECT_EQ(r->physState, kPhysAir);
    EXPECT_NE(gPhysDebugEdges, nullptr) << "the candidates are kept for the debug drawing";
    ASSERT_NE(gPhysDebugEdges[0], nullptr);
}

TEST_F(PhysGrind, AGrindGlidesOntoTheEdgeAndAShortGlideLastsSix)
{
    start({{{-200, 0, 0}, {400, 0, 0}}});
    RiderRec* r    = flying({0, -20, 0}, {20, 0, 0});
    r->riderOffset = {0, 0, 3};
    ASSERT_EQ(physSetState(r, kPhysGrindIn), kPhysGrindIn);
    EXPECT_EQ(std::fabs(r->riderOffset.x) + std::fabs(r->riderOffset.y) + std::fabs(r->riderOffset.z), 0.0f)
        << "folded into the position";
    EXPECT_EQ(r->position.z, 3.0f);
    EXPECT_EQ(r->transitionStep.z, -3.0f / 6.0f);
    r->position.z = 0;
    EXPECT_EQ(r->contactKind, kPhysContactGrindEdge);
    EXPECT_EQ(r->contact.edge, &r->contactCopy.edge);
    // the nearest point along the fall: (100, 0, 0); 100 / 20 = 5 ticks, held at 6
    EXPECT_EQ(r->snapPoint.x, 100.0f);
    EXPECT_EQ(r->stepsLeft, 6);
    EXPECT_EQ(r->transitionStep.x, 100.0f / 6.0f);
    EXPECT_EQ(r->transitionStep.y, -0.5f * 1.58f * 6.0f + 20.0f / 6.0f);
    r->wheels[kRiderFront].spinRate = r->wheels[kRiderBack].spinRate = 1000;
    for (int tick = 1; tick <= 6; tick++) {
        physUpdateRiders();
        EXPECT_EQ(r->physState, tick < 6 ? kPhysGrindIn : kPhysGrind) << tick;
        if (tick == 1) {
            EXPECT_EQ(r->wheels[kRiderFront].spinRate, 990) << "the wheels slow by 1% a tick";
            EXPECT_EQ(r->wheels[kRiderBack].spinRate, 990);
        }
    }
    EXPECT_NEAR(r->position.y, 0.0f, 1e-3) << "snapped onto the edge";
    EXPECT_NEAR(r->velocity.z, 0.0f, 1e-5) << "moving along it";
}

TEST_F(PhysGrind, SlowerThanSixAlongTheEdgeBecomesAStall)
{
    start({{{-200, 0, 0}, {400, 0, 0}}});
    RiderRec* r = flying({0, -20, 0}, {5.9f, 0, 0});
    EXPECT_EQ(physSetState(r, kPhysGrindIn), kPhysStallIn);
    r = flying({0, -20, 0}, {6.0f, 0, 0});
    EXPECT_EQ(physSetState(r, kPhysGrindIn), kPhysGrindIn);
}

TEST_F(PhysGrind, TheBestAlignedEdgeWinsWithinTwentyFiveHundredOfTheNearest)
{
    struct Case {
        float x0;    // where the pair lies
        float a, b;  // the crossing rail's x, the aligned rail's z
        bool  aligned;
    };
    // the bike falls straight down: the nearest point is (a, 0, 0) and the
    // aligned one (0, 0, b), squared distances a^2 and b^2 from the hip
    const Case cases[] = {{0, 49, 70, true}, {1500, 0, 50, false}};
    std::vector<Rail> rails;
    for (const Case& c : cases) {
        rails.push_back({{c.x0 + c.a, 0, -100}, {c.x0 + c.a, 0, 100}});
        rails.push_back({{c.x0 - 100, 0, c.b}, {c.x0 + 100, 0, c.b}});
    }
    start(rails);
    for (const Case& c : cases) {
        RiderRec* r = flying({c.x0, 0, 0}, {0, 0, 0});
        physSetState(r, kPhysGrindIn);
        ASSERT_EQ(r->contactKind, kPhysContactGrindEdge);
        if (c.aligned) {
            EXPECT_EQ(r->contactCopy.edge.start[2], int16_t(c.b)) << "differ by " << c.b * c.b - c.a * c.a;
        } else {
            EXPECT_EQ(r->contactCopy.edge.start[0], int16_t(c.x0 + c.a)) << "differ by " << c.b * c.b - c.a * c.a;
        }
    }
}

// A pipe's lip edge along x at height -30 and z 20, of the type.
QBspEdge pipeLip(uint32_t type)
{
    QBspEdge lip{};
    lip.start[0] = -300, lip.start[1] = -30, lip.start[2] = 20;
    lip.end[0] = 300, lip.end[1] = -30, lip.end[2] = 20;
    lip.direction = {1, 0, 0};
    lip.side      = {0, 0, 1};
    lip.planeDist = -20;
    lip.edgeFlags = type;
    return lip;
}

TEST_F(PhysGrind, ATypeZeroPipeEdgeCannotBeGroundFromRolling)
{
    start({});
    for (uint32_t type : {0u, 1u}) {
        RiderRec* r     = placeBike(0, 0, 10);
        QBspEdge  lip   = pipeLip(type);
        r->contactKind  = kPhysContactPipeLip;
        r->contact.edge = &lip;
        physContactCopy(r);
        const uint8_t got = physSetState(r, kPhysGrind);
        EXPECT_EQ(got, type ? kPhysGrind : kPhysRoll) << type;
        if (type) {
            EXPECT_EQ(r->contactKind, kPhysContactGrindEdge);
            EXPECT_EQ(r->position.z, 20.0f) << "on the edge";
        }
    }
}

// Past an edge's end the grind hops onto the next edge turned by under 75
// degrees (the arccosine steps by 8 there: 13648 and 13656 lie either side
// of 13652); the grind frame turns with it when it turns by more than
// arccos 0.99.
TEST_F(PhysGrind, AtAnEdgesEndTheNextWithinSeventyFiveDegreesCarriesOn)
{
    struct Case {
        float x0;
        QVec3 turn;  // the next rail, from the first one's end
        bool  carriesOn, retargets;
    };
    const Case cases[] = {
        {0, {50, 0, 86}, true, true},      {1500, {17, 0, 98}, false, false},  // 60 and 80 degrees
        {-1500, {18, 0, 67}, true, true},  {-700, {15, 0, 56}, false, false},  // arccosines 13648 and 13656
        {700, {99, 0, 14}, true, false},   {-2200, {99, 0, 15}, true, true},   // cosines 0.99015 and 0.98872
    };
    std::vector<Rail> rails;
    for (const Case& c : cases) {
        rails.push_back({{c.x0 - 200, 0, 0}, {c.x0, 0, 0}});
        rails.push_back({{c.x0, 0, 0}, {c.x0 + c.turn.x, 0, c.turn.z}});
    }
    start(rails);
    for (const Case& c : cases) {
        RiderRec* r          = placeBike(0, 0, 0);
        r->physState         = kPhysGrind;
        r->position          = r->hipCentre = {c.x0 - 12, 0, 0};
        r->velocity          = {10, 0, 0};
        r->speed             = 10;
        r->targetOrientation = r->orientation;
        QBspEdge first{};
        first.start[0] = int16_t(c.x0 - 200), first.end[0] = int16_t(c.x0);
        first.direction = {1, 0, 0};
        first.edgeFlags = 1;
        r->contactKind  = kPhysContactGrindEdge;
        r->contact.edge = &first;
        physContactCopy(r);
        int ticks = 0;
        while (r->physState == kPhysGrind && r->contactCopy.edge.end[2] == 0 && ticks < 6) {
            physUpdateRiders();
            ticks++;
        }
        const std::string what = "turn " + std::to_string(c.turn.x) + " " + std::to_string(c.turn.z);
        if (c.carriesOn) {
            EXPECT_EQ(r->physState, kPhysGrind) << what;
            EXPECT_EQ(r->contactCopy.edge.end[2], int16_t(c.turn.z)) << what << ": the next edge";
            EXPECT_GT(r->velocity.z, 0.0f) << what;
            const QVec3 d = physUnit(c.turn);
            EXPECT_NEAR(r->targetOrientation.m[0][0], c.retargets ? d.x : 1.0f, 1e-5f) << what;
            EXPECT_NEAR(r->targetOrientation.m[0][2], c.retargets ? d.z : 0.0f, 1e-5f) << what;
        } else {
            EXPECT_EQ(r->physState, kPhysAir) << what;
        }
    }
}

TEST_F(PhysGrind, AFallingGlideTakesTheTicksOfTheFall)
{
    start({{{-200, 150, 0}, {200, 150, 0}}});
    // D = 2 x 1.58 x 150 + 10^2; T = (sqrt D - 10) / 1.58 = 8.8
    RiderRec* r = flying({0, 0, 0}, {0, 10, 0});
    EXPECT_EQ(physSetState(r, kPhysGrindIn), kPhysStallIn) << "no speed along the edge";
    EXPECT_EQ(r->stepsLeft, 8);
    EXPECT_EQ(r->snapPoint.y, 150.0f);
}

// Rising to the edge's height just at the top of the arc (D = 2 x 1.58 x
// -79 + 15.8^2 = 0 to the bit): still the fall's ticks, 15.8 / 1.58 = 10,
// not the search's twelve.
TEST_F(PhysGrind, AGlideToTheTopOfTheArcTakesTheTicksToIt)
{
    start({{{-200, 0, 0}, {200, 0, 0}}});
    RiderRec* r = flying({0, 79, 0}, {0, -15.8f, 0});
    EXPECT_EQ(physSetState(r, kPhysGrindIn), kPhysStallIn);
    EXPECT_EQ(r->snapPoint.y, 0.0f);
    EXPECT_EQ(r->stepsLeft, 10);
}

// A glide lasts at most the search's steps, 12 for a grind and 24 for a
// stall, and all of them when the bike has no horizontal speed to time it.
TEST_F(PhysGrind, AGlideLastsAtMostTheSearchsSteps)
{
    // a rail along z, 60 ahead; one right under the hips far off
    start({{{60, 0, -200}, {60, 0, 200}}, {{1500, 20, -200}, {1500, 20, 200}}});
    struct Case {
        float   x, vx;
        uint8_t request;
        int16_t ticks;
    };
    // 60 at 2 a tick is 30 ticks
    for (const Case& c : {Case{0, 2, kPhysGrindIn, 12}, Case{0, 2, kPhysStallIn, 24}, Case{1500, 0, kPhysGrindIn, 12},
                          Case{1500, 0, kPhysStallIn, 24}}) {
        RiderRec* r = flying({c.x, 0, 0}, {c.vx, 0, 0});
        ASSERT_NE(physSetState(r, c.request), kPhysAir) << c.x << " " << int(c.request);
        EXPECT_EQ(r->stepsLeft, c.ticks) << c.x << " " << int(c.request);
    }
}

TEST_F(PhysGrind, AStallTrickSearchesFacesAndGlidesOntoAWall)
{
    std::vector<ColTri> level = floorAt(2000);
    append(level, wallAt(100, 10, -300));
    startLevel(level);
    // heading a little off either side of the wall: the frame runs along it
    // the way the bike heads and leans 45 degrees off it, the side bit set
    // when the frame's side points up
    struct Case {
        float heading;  // the bike forward's z
        QVec3 forward, side;
        int32_t lean;
    };
    const Case cases[] = {{-0.28f, {0, 0, -1}, {0, -1, 0}, 8192}, {0.28f, {0, 0, 1}, {0, 1, 0}, -8192}};
    RiderRec* r = nullptr;
    for (const Case& c : cases) {
        r = flying({40, -100, 0}, {10, 0, 0});
        physSetFrame(&r->orientation, {0.96f, 0, c.heading}, {0, -1, 0}, {-c.heading, 0, 0.96f});
        r->directions[0]  = 1;  // up: the first lip trick
        r->directionCount = 1;
        ASSERT_EQ(riderGetTrickKind(r), 42);
        ASSERT_EQ(physSetState(r, kPhysStallIn), kPhysStallIn);
        EXPECT_EQ(r->contactKind, kPhysContactStallTilt);
        EXPECT_NEAR(r->snapPoint.x, 100.0f, 0.01f) << "on the wall";
        EXPECT_EQ((r->flags & kPhysFlagGrindSide) != 0, c.side.y < 0) << c.heading;
        QMatrix want;
        physSetFrame(&want, c.forward, {-1, 0, 0}, c.side);
        physTurnFrame(&want, 0, c.lean);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(r->targetOrientation.m[i][j], want.m[i][j], 3e-5f) << c.heading << " row " << i << j;
    }
    const int16_t T = r->stepsLeft;
    for (int tick = 0; tick < T; tick++)
        physUpdateRiders();
    EXPECT_EQ(r->physState, kPhysStall);
    EXPECT_EQ(r->speed, 0.0f);
    EXPECT_EQ(r->position.x, r->snapPoint.x);
}

// Stall props (shape types 10-13) for the face and prop stall tricks: one
// across the level, one just ahead of the rider whose game prop may face
// away and whose model may have turned since the prop was made.
TEST_F(PhysGrind, AStallPropAheadFacingTheRiderWithTheAxesOfItsModel)
{
    start({});
    const uint32_t noSize[7] = {};
    QBspShape      info{};
    info.propType     = 10;
    auto place = [&](QVec3 at) {
        return qbspPropOf(colPropPlace(colPropDef(noSize, nullptr, 0), at, &info, sizeof info).placed);
    };
    place({31000, -100, 0});
    QBspProp* near = place({20, -100, 0});
    for (uint8_t type : {9, 13, 14}) {  // only shape types 10-13 are stall props
        info.propType = type;
        place({20, -100, 1000.0f * (type - 12)});
    }
    info.propType = 10;
    auto stallIn = [](QVec3 hip) {
        RiderRec* r       = placeBike(0, 0, 0);
        r->physState      = kPhysAir;
        r->hipCentre      = hip;
        r->position       = hip;
        r->velocity       = {10, 0, 0};
        r->speed          = 10;
        r->directions[0]  = 1;  // up: the first lip trick, on faces and props
        r->directionCount = 1;
        return std::pair{r, physSetState(r, kPhysStallIn)};
    };
    for (uint8_t type : {9, 13, 14})
        EXPECT_EQ(stallIn({0, -100, 1000.0f * (type - 12)}).second, type == 13 ? kPhysStallIn : kPhysAir) << int(type);
    // a prop facing across the rider's way, or just away from it
    struct Facing {
        float   z;
        QVec3   forward;
        uint8_t state;
    };
    PropRecord facing[2]{};
    const Facing facings[2] = {{-1500, {0, 0, 1}, kPhysStallIn}, {-2000, {0.0025f, 0, 0.9999969f}, kPhysAir}};
    for (int i = 0; i < 2; i++) {
        physSetFrame(&facing[i].orientation, facings[i].forward, {0, -1, 0}, {0, 0, 1});
        place({1020, -100, facings[i].z})->gameProp = &facing[i];
        EXPECT_EQ(stallIn({1000, -100, facings[i].z}).second, facings[i].state) << facings[i].forward.x;
    }
    // a prop beside the way is still ahead, rising or not
    place({-1000, -100, 1520});
    for (float rise : {0.0f, -3.0f}) {
        RiderRec* r       = placeBike(0, 0, 0);
        r->physState      = kPhysAir;
        r->hipCentre = r->position = {-1000, -100, 1500};
        r->velocity       = {10, rise, 0};
        r->directions[0]  = 1;
        r->directionCount = 1;
        EXPECT_EQ(physSetState(r, kPhysStallIn), kPhysStallIn) << rise;
    }
    // beside the hip, ahead only at the first step: taken within its reach
    // (30 from the air) and at it, not one further
    place({2000, -100, 2530});
    place({-2000, -100, 2531});
    EXPECT_EQ(stallIn({2000, -100, 2500}).second, kPhysStallIn) << "30 away";
    EXPECT_EQ(stallIn({-2000, -100, 2500}).second, kPhysAir) << "31 away";
    // 51000 away along x: its square is past 32 bits and no nearer than any other
    EXPECT_EQ(stallIn({-20000, -100, 0}).second, kPhysAir) << "a prop across the level is out of reach";

    PropRecord game{};
    physSetFrame(&game.orientation, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
    near->gameProp = &game;
    EXPECT_EQ(stallIn({0, -100, 0}).second, kPhysAir) << "its game prop faces away";
    physSetFrame(&game.orientation, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1});
    auto [r, got] = stallIn({0, -100, 0});
    ASSERT_EQ(got, kPhysStallIn) << "facing the rider";
    EXPECT_EQ(r->contactKind, kPhysContactProp);
    EXPECT_EQ(r->snapPoint.x, 20.0f);
    EXPECT_NEAR(std::fabs(r->targetOrientation.m[0][0]), 1.0f, 1e-5f) << "unturned: its side is z, the stall runs along x";

    // turned a quarter about the vertical since it was made: its side is x now
    const QAngle quarter[3] = {0, 0x4000, 0};
    QQuat        q;
    qquatFromEuler(&q, quarter, 0);
    qobjSetRotation(near->placed->object, &q);
    near->gameProp = nullptr;
    std::tie(r, got) = stallIn({0, -100, 0});
    ASSERT_EQ(got, kPhysStallIn);
    EXPECT_NEAR(std::fabs(r->targetOrientation.m[0][2]), 1.0f, 1e-5f) << "the stall runs along z";

    // the whole frame: up the prop's level side turned over, forward level
    // across it the bike's way, leaning 45 degrees off the raised side (the
    // model's turn is good to a few thousandths)
    auto expectFrame = [](const RiderRec* r, QVec3 up) {
        const QVec3 ahead = {1, 0, 0};
        QVec3       f     = physUnitOr(physCross({0, -1, 0}, up), ahead);
        if (physDot(f, ahead) < 0)
            f = physScale(f, -1);
        const QVec3 side = physCross(up, f);
        QMatrix     want;
        physSetFrame(&want, f, up, side);
        physTurnFrame(&want, 0, side.y > 0 ? -8192 : 8192);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(r->targetOrientation.m[i][j], want.m[i][j], 3e-3f) << "row " << i << j;
    };
    expectFrame(r, {-1, 0, 0});
}

// The balance: the swing (a turn rate about the rail, or about the side for
// the tricks across it) grows by the tilt and the slowness, turns the bike,
// and decays by 35%.
TEST_F(PhysGrind, TheBalanceSwingGrowsByTheTiltAndTheSlownessAndTurnsTheBike)
{
    start({});
    struct Case {
        uint8_t kind, trick;
        float   speed, skill;
        int32_t tilt;  // about forward (across: about the side)
        int16_t swing; // before the tick
    };
    const Case cases[] = {
        {kPhysContactGrindEdge, 27, 20, 1.0f, 2000, 0},   {kPhysContactGrindEdge, 27, 20, 1.0f, -2000, 0},
        {kPhysContactGrindEdge, 27, 10, 1.0f, 200, 0},    // a tilt under 0.1 counts as 0.1
        {kPhysContactGrindEdge, 27, 10, 1.0f, -200, 0},   {kPhysContactGrindEdge, 27, 45, 1.0f, 2000, 300},  // fast: no growth
        {kPhysContactGrindEdge, 27, 20, 0.8f, 1500, -100}, // less skill, more swing
        {kPhysContactGrindEdge, 40, 20, 1.0f, 2500, 0},   {kPhysContactGrindEdge, 40, 25, 1.0f, -1200, 50},
        {kPhysContactStallTilt, 42, 10, 1.0f, 2000, 0},   {kPhysContactProp, 42, 35, 0.9f, -3000, 0},
        {kPhysContactGrindEdge, 39, 20, 1.0f, 2500, 0},   {kPhysContactGrindEdge, 41, 20, 1.0f, -2500, 0},  // across
        {kPhysContactGrindEdge, 38, 20, 1.0f, 2500, 0},   {kPhysContactGrindEdge, 42, 20, 1.0f, -2500, 0},  // along
        {kPhysContactGrindEdge, 27, 40.05f, 0.0f, 7000, 0},  // just too fast to grow, at the most swing
        {kPhysContactGrindEdge, 27, 39.95f, 0.0f, 7000, 0},  // just slow enough
        {kPhysContactGrindEdge, 27, 0.4492f, 1.0f, 200, 0},  // a growth of 71.9999 degree units
    };
    for (const Case& c : cases) {
        RiderRec*  r      = placeBike(0, 0, c.speed);
        const bool across = c.trick >= 39 && c.trick <= 41 && c.kind == kPhysContactGrindEdge;
        r->physState      = c.kind == kPhysContactGrindEdge ? kPhysGrind : kPhysStall;
        r->contactKind    = c.kind;
        r->trickKind      = c.trick;
        r->speed          = c.speed;
        r->stats[kRiderStatGrind] = c.skill;
        physTurnFrame(&r->orientation, across ? 2 : 0, c.tilt);
        r->actorFrame        = r->orientation;
        r->targetOrientation = r->orientation;
        r->spin[0]           = c.swing;
        const QMatrix before = r->orientation;
        const float   k      = 0.1f * ((1.0f - c.skill) * 10.0f + 1.0f);
        int32_t       swing  = c.swing;
        if (c.kind != kPhysContactGrindEdge) {
            swing += int32_t((30.0f - c.speed) * before.m[2][1] * k * 182.044f);
        } else if (c.speed < 40) {
            float b = across ? -before.m[0][1] : before.m[2][1];
            if (std::fabs(b) < 0.1f)
                b = b < 0 ? -0.1f : 0.1f;
            swing += int32_t((40.0f - c.speed) * k * b * 182.044f);
        }
        QMatrix turned = before;
        physTurnFrame(&turned, across ? 2 : 0, int16_t(swing));
        physOrientGrind(r);
        const std::string what = "kind " + std::to_string(c.kind) + " trick " + std::to_string(c.trick) + " tilt " +
                                 std::to_string(c.tilt);
        ASSERT_EQ(r->physState, c.kind == kPhysContactGrindEdge ? kPhysGrind : kPhysStall) << what << ": stays on";
        EXPECT_EQ(r->spin[0], int16_t(int32_t(float(int16_t(swing)) - 0.35f * float(int16_t(swing))))) << what;
        if (c.speed < 40) {
            ASSERT_NE(swing, c.swing) << what << ": a case that grows";
        }
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                EXPECT_NEAR(r->orientation.m[i][j], turned.m[i][j], 1e-5) << what << " row " << i << j;
                EXPECT_EQ(r->actorFrame.m[i][j], r->orientation.m[i][j]) << what;
            }
    }
}

TEST_F(PhysGrind, LeavingAGrindClearsTheSpins)
{
    start({});
    RiderRec* r  = placeBike(0, 0, 0);
    r->physState = kPhysGrind;
    r->spin[0] = 100, r->spin[1] = 200, r->spin[2] = 300;
    r->contactKind = kPhysContactFace;
    physSetState(r, kPhysAir);
    EXPECT_EQ(r->spin[0] | r->spin[1] | r->spin[2], 0);
    EXPECT_NEAR(r->position.y, r->hipCentre.y, 1e-6);
}
// The search's reach around the predicted path: 30 from the air and 50
// otherwise, 10 more each of the 12 steps, and never 150 or more; candidates
// only within 400 of the hip. Rails along x beside or across the path of a
// bike that falls from rest (or from 40 a tick down, or flies on at 40).
TEST_F(PhysGrind, TheSearchReachGrowsAlongThePredictedPath)
{
    struct Case {
        uint8_t from;
        QVec3   velocity;
        QVec3   rail;    // a rail along x through (hip x, y, z), or across x at (x, y) when across
        bool    across, found;
    };
    // at rest the path is 1.58 i (i + 1) / 2 below the hip at step i: 104.28 at
    // step 11; from 40 down it is 41.58 below at step 1
    const Case cases[] = {
        {kPhysAir, {0, 0, 0}, {0, 104, 140}, false, true},  {kPhysAir, {0, 0, 0}, {0, 104, 141}, false, false},
        {kPhysRoll, {0, 0, 0}, {0, 104, 149}, false, true}, {kPhysRoll, {0, 0, 0}, {0, 104, 150}, false, false},
        {kPhysRoll, {0, 40, 0}, {0, 41, 60}, false, true},  {kPhysRoll, {0, 40, 0}, {0, 41, 61}, false, false},
        {kPhysAir, {0, 40, 0}, {0, 41, 40}, false, true},   {kPhysAir, {0, 40, 0}, {0, 41, 41}, false, false},
        // 399.98 and 400.05 from the hip, met at step 10
        {kPhysAir, {40, 0, 0}, {399, 28, 0}, true, true},   {kPhysAir, {40, 0, 0}, {399, 29, 0}, true, false},
    };
    std::vector<Rail> rails;
    float             x0 = -2300;
    for (const Case& c : cases) {
        if (c.across)
            rails.push_back({{x0 + c.rail.x, c.rail.y, -100}, {x0 + c.rail.x, c.rail.y, 100}});
        else
            rails.push_back({{x0 - 100, c.rail.y, c.rail.z}, {x0 + 100, c.rail.y, c.rail.z}});
        x0 += c.across ? 1200 : 500;
    }
    start(rails);
    x0 = -2300;
    for (const Case& c : cases) {
        RiderRec* r  = flying({x0, 0, 0}, c.velocity);
        r->physState = c.from;
        const uint8_t got = physSetState(r, kPhysGrindIn);
        const std::string what = std::string(c.from == kPhysAir ? "air" : "roll") + " rail " +
                                 std::to_string(c.rail.x) + " " + std::to_string(c.rail.y) + " " + std::to_string(c.rail.z);
        EXPECT_EQ(got != c.from, c.found) << what;
        if (c.found) {
            EXPECT_EQ(r->snapPoint.y, c.rail.y) << what;
            EXPECT_EQ(r->snapPoint.z, c.rail.z) << what;
        }
        x0 += c.across ? 1200 : 500;
    }
}

// The glide's ticks: along the ground the horizontal distance over the
// horizontal speed; mostly vertical the time to the target's height, rising
// or falling; at most the search's steps (12, a stall on an edge 24), and 6
// when under 7.
TEST_F(PhysGrind, TheGlideTakesTheTicksToTheTarget)
{
    struct Case {
        QVec3   velocity;
        QVec3   from, to;  // the rail
        int16_t steps;
    };
    const Case cases[] = {
        {{20, 0, 0}, {150, 44, -100}, {150, 44, 100}, 7},     // 150 / 20
        {{10, 0, 0}, {135, 104, -100}, {135, 104, 100}, 12},  // 13, at most 12
        {{0, -40, 0}, {-100, -250, 0}, {100, -250, 0}, 7},    // rising to it: the first crossing
        {{0, -10, 0}, {-100, -100, 0}, {100, -100, 0}, 12},   // never rising that high
        {{0, 0, 0}, {-100, 20, 0}, {100, 20, 0}, 12},         // standing still
        {{10, 0, 0}, {200, 150, -100}, {200, 150, 100}, 20},  // a stall's 24 steps
    };
    std::vector<Rail> rails;
    float             x0 = -2200;
    for (const Case& c : cases) {
        rails.push_back({{x0 + c.from.x, c.from.y, c.from.z}, {x0 + c.to.x, c.to.y, c.to.z}});
        x0 += 800;
    }
    start(rails);
    x0 = -2200;
    for (const Case& c : cases) {
        RiderRec*     r    = flying({x0, 0, 0}, c.velocity);
        const uint8_t want = c.steps == 20 ? kPhysStallIn : kPhysGrindIn;
        ASSERT_NE(riderGetTrickKind(r), 42);
        EXPECT_NE(physSetState(r, want), kPhysAir) << c.velocity.x << " " << c.velocity.y;
        EXPECT_EQ(r->stepsLeft, c.steps) << c.velocity.x << " " << c.velocity.y;
        x0 += 800;
    }
}

// From rolling the grind frame leans 30 degrees about the rail, away from
// the side the rail lies on; from the air it stays upright. The grind side
// bit is that side, turned over by the stance.
TEST_F(PhysGrind, FromRollingTheGrindFrameLeansAwayFromTheRail)
{
    struct Case {
        uint8_t from;
        float   z;  // the rail's side
        bool    stance;
        int32_t lean;
        bool    side;
    };
    const Case cases[] = {
        {kPhysRoll, 30, false, -5461, true}, {kPhysRoll, -30, false, 5461, false},
        {kPhysRoll, 30, true, -5461, false}, {kPhysAir, -30, true, 0, true},
        {kPhysRoll, 0, false, -5461, true},  // straight below counts as the side's
    };
    std::vector<Rail> rails;
    float             x0 = -2000;
    for (const Case& c : cases) {
        rails.push_back({{x0 - 200, 20, c.z}, {x0 + 200, 20, c.z}});
        x0 += 1000;
    }
    start(rails);
    x0 = -2000;
    for (const Case& c : cases) {
        RiderRec* r  = flying({x0, 0, 0}, {10, 0, 0});
        r->physState = c.from;
        if (c.stance)
            r->flags |= kPhysFlagStance;
        ASSERT_EQ(physSetState(r, kPhysGrindIn), kPhysGrindIn);
        QMatrix want;
        physSetFrame(&want, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
        physTurnFrame(&want, 0, c.lean);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(r->targetOrientation.m[i][j], want.m[i][j], 1e-6f) << "rail " << c.z << " row " << i << j;
        EXPECT_EQ((r->flags & kPhysFlagGrindSide) != 0, c.side) << "rail " << c.z << " stance " << c.stance;
        x0 += 1000;
    }
}
struct Heard {
    int      type;
    uint32_t code;
    int32_t  volume;
};
std::vector<Heard> gHeard;
int hear(int type, intptr_t, int32_t code, int32_t volume, int32_t)
{
    gHeard.push_back({type, uint32_t(code), volume});
    return 0;
}

// From rolling onto a pipe's lip edge: within 99 of the edge (499 when the
// hip is above it), a grind leaning 20 degrees off the pipe (upright on a
// ledge's lip), a stall when slower than 6 along it; the start sounds the
// edge's type.
TEST_F(PhysGrind, FromRollingAPipeLipGrindsWithinReach)
{
    start({});
    gPhysSoundPlayAt = hear;
    struct Case {
        uint8_t  kind;
        uint32_t type;
        float    away, hipDy, speed;  // the bike's distance from the edge, the hip's height over it
        uint8_t  state;
        int32_t  lean;
        uint32_t code;
    };
    const Case cases[] = {
        {kPhysContactPipeLip, 1, 99, 0, 10, kPhysGrind, -3640, 0x207},
        {kPhysContactPipeLip, 1, 100, 0, 10, kPhysRoll, 0, 0},
        {kPhysContactPipeLip, 1, 100, 1, 10, kPhysGrind, -3640, 0x207},   // the hip above the edge
        {kPhysContactVertPipe, 2, 499, 1, 10, kPhysGrind, -3640, 0x202},
        {kPhysContactVertPipe, 2, 500, 1, 10, kPhysRoll, 0, 0},
        {kPhysContactLedgeLip, 3, 20, 0, 10, kPhysGrind, 0, 0x200},
        {kPhysContactPipeLip, 1, 20, 0, 6.0f, kPhysGrind, -3640, 0x207},
        {kPhysContactPipeLip, 1, 20, 0, 5.9f, kPhysStall, -3640, 0x207},
        {kPhysContactPipeLip, 0x80, 20, 0, 10, kPhysGrind, -3640, 0x200},   // the type is the low byte
        {kPhysContactPipeLip, 0x102, 20, 0, 10, kPhysGrind, -3640, 0x202},
    };
    for (const Case& c : cases) {
        RiderRec* r = placeBike(0, 0, c.speed);
        r->player   = 1;
        QBspEdge lip    = pipeLip(c.type);
        r->position     = {0, -30, 20 - c.away};
        r->hipCentre    = {0, -30 - c.hipDy, 20 - c.away};
        r->contactKind  = c.kind;
        r->contact.edge = &lip;
        r->height       = 50;
        r->acceleration = {1, 2, 3};
        physContactCopy(r);
        gHeard.clear();
        const std::string what = "kind " + std::to_string(c.kind) + " " + std::to_string(c.away) + " away at " +
                                 std::to_string(c.speed);
        ASSERT_EQ(physSetState(r, kPhysGrind), c.state) << what;
        if (c.state == kPhysRoll) {
            EXPECT_TRUE(gHeard.empty()) << what;
            continue;
        }
        QMatrix want;
        physSetFrame(&want, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
        physTurnFrame(&want, 0, c.lean);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                EXPECT_NEAR(r->orientation.m[i][j], want.m[i][j], 1e-6f) << what << " row " << i << j;
                EXPECT_EQ(r->targetOrientation.m[i][j], r->orientation.m[i][j]) << what;
            }
        EXPECT_TRUE(r->flags & kPhysFlagGrindSide) << what << ": the pipe lies on the bike's left";
        EXPECT_EQ(r->contactKind, kPhysContactGrindEdge);
        EXPECT_EQ(r->position.z, 20.0f) << what << ": on the edge";
        EXPECT_EQ(r->speed == 0.0f, c.state == kPhysStall) << what;
        EXPECT_EQ(r->height, 0.0f) << what;
        if (c.state == kPhysStall) {
            EXPECT_EQ(std::fabs(r->velocity.x) + std::fabs(r->velocity.y) + std::fabs(r->velocity.z), 0.0f) << what;
            EXPECT_EQ(std::fabs(r->acceleration.x) + std::fabs(r->acceleration.y) + std::fabs(r->acceleration.z), 0.0f);
            EXPECT_EQ(r->hipCentre.z, 20.0f) << what << ": at the snap point";
        }
        ASSERT_EQ(gHeard.size(), 1u) << what;
        EXPECT_EQ(gHeard[0].type, 3002);
        EXPECT_EQ(gHeard[0].code, c.code | 1u << 28) << what;
        EXPECT_EQ(gHeard[0].volume, 127);
    }
    gPhysSoundPlayAt = vslSoundPlayAt;
}
// Stalling on a pipe's lip ridden straight at: the frame runs along the edge
// the way the bike heads (kept when square across it), leaning off the pipe;
// a trick across the edge stands with its side along it the bike's way.
TEST_F(PhysGrind, OnAPipeLipTheFrameRunsTheBikesWay)
{
    start({});
    struct Case {
        QVec3   forward, side;  // the bike's
        uint8_t code;           // the last direction: 7 stalls across the edge
        QVec3   wantForward, wantSide;
        int32_t lean;
        bool    grindSide;
    };
    const Case cases[] = {
        {{0.05f, 0, 0.99875f}, {-0.99875f, 0, 0.05f}, 0, {1, 0, 0}, {0, 0, 1}, -3640, true},
        {{0, 0, 1}, {-1, 0, 0}, 0, {-1, 0, 0}, {0, 0, -1}, 3640, false},
        {{0.954f, 0, 0.3f}, {-0.3f, 0, 0.954f}, 7, {0, 0, 1}, {-1, 0, 0}, 0, false},
    };
    for (const Case& c : cases) {
        RiderRec* r = placeBike(0, 0, 0);
        physSetFrame(&r->orientation, c.forward, {0, -1, 0}, c.side);
        r->velocity       = {0, 0, 5};  // slow along the edge: a stall
        r->directions[0]  = c.code;
        r->directionCount = c.code ? 1 : 0;
        QBspEdge lip      = pipeLip(1);
        r->position = r->hipCentre = {0, -30, 0};
        r->contactKind  = kPhysContactPipeLip;
        r->contact.edge = &lip;
        physContactCopy(r);
        ASSERT_EQ(physSetState(r, kPhysGrind), kPhysStall);
        QMatrix want;
        physSetFrame(&want, c.wantForward, {0, -1, 0}, c.wantSide);
        physTurnFrame(&want, 0, c.lean);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(r->orientation.m[i][j], want.m[i][j], 1e-6f) << c.forward.x << " row " << i << j;
        EXPECT_EQ((r->flags & kPhysFlagGrindSide) != 0, c.grindSide) << c.forward.x;
    }
}

// Tipped past 45 degrees from the grind frame's up the bike falls off the
// rail into the air: along the rail pushed 7.5 to the side it leans to and
// 10 along its up; across it, thrown 9.5 ahead and 17 aside, or pushed 15
// aside when it faces back.
TEST_F(PhysGrind, PastFortyFiveDegreesTheBikeFallsOffTheRailWithAPush)
{
    start({});
    struct Case {
        uint8_t trick;
        int32_t tilt;
        bool    back;  // the bike turned round in the frame
        bool    falls;
        int32_t yaw = 0;  // the bike turned about its up first
    };
    const Case cases[] = {
        {27, 8150, false, false}, {27, 8250, false, true}, {27, -8250, false, true},
        {40, 8150, false, false}, {40, 8250, false, true}, {40, 8250, true, true},
        {40, 9102, false, false, 10923},  // 50 degrees, but only 31 of it about the frame's side
    };
    for (const Case& c : cases) {
        RiderRec* r  = placeBike(0, 0, 45);  // fast: no swing grows
        r->physState = kPhysGrind;
        r->contactKind = kPhysContactGrindEdge;
        r->trickKind   = c.trick;
        r->velocity    = {45, 0, 0};
        r->speed       = 45;
        const bool across = c.trick == 40;
        r->targetOrientation = r->orientation;
        if (c.back)
            physTurnFrame(&r->orientation, 1, 32768);
        physTurnFrame(&r->orientation, 1, c.yaw);
        physTurnFrame(&r->orientation, across ? 2 : 0, c.tilt);
        r->actorFrame = r->orientation;
        const QVec3 up = physRow(r->orientation, 1);
        physOrientGrind(r);
        const std::string what = "trick " + std::to_string(c.trick) + " tilt " + std::to_string(c.tilt);
        EXPECT_EQ(r->physState, c.falls ? kPhysAir : kPhysGrind) << what;
        QVec3 want = {45, 0, 0};
        if (c.falls && !across)
            want = physAdd(want, physAdd(physScale({0, 0, up.z < 0 ? -1.0f : 1.0f}, 7.5f), physScale(up, 10.0f)));
        else if (c.falls)
            want = c.back ? QVec3{45, 0, 15} : QVec3{9.5f, 0, 17};
        EXPECT_NEAR(r->velocity.x, want.x, 1e-4f) << what;
        EXPECT_NEAR(r->velocity.y, want.y, 1e-4f) << what;
        EXPECT_NEAR(r->velocity.z, want.z, 1e-4f) << what;
    }
}

// Falling off across the rail with the bike turned nearly square to it: a
// twentieth of its forward on the frame's forward side throws it ahead and
// aside, a twentieth on the other side pushes it aside only.
TEST_F(PhysGrind, OffAcrossTheRailTheThrowFollowsTheSideTheBikeFaces)
{
    start({});
    struct Case {
        int32_t yaw;
        QVec3   velocity;
    };
    for (const Case& c : {Case{15862, {9.5f, 0, 17}}, Case{16906, {45, 0, 15}}}) {
        RiderRec* r          = placeBike(0, 0, 45);
        r->physState         = kPhysGrind;
        r->contactKind       = kPhysContactGrindEdge;
        r->trickKind         = 40;
        r->targetOrientation = r->orientation;
        physTurnFrame(&r->orientation, 1, c.yaw);
        physTurnFrame(&r->orientation, 0, 9000);  // about the rail, past 45 degrees
        r->actorFrame = r->orientation;
        ASSERT_NEAR(std::fabs(r->orientation.m[0][0]), 0.05f, 0.001f) << c.yaw;
        physOrientGrind(r);
        EXPECT_EQ(r->physState, kPhysAir) << c.yaw;
        EXPECT_NEAR(r->velocity.x, c.velocity.x, 1e-4f) << c.yaw;
        EXPECT_NEAR(r->velocity.y, c.velocity.y, 1e-4f) << c.yaw;
        EXPECT_NEAR(r->velocity.z, c.velocity.z, 1e-4f) << c.yaw;
    }
}

// A face or prop stall tipped to within 15 degrees of lying flat falls off
// (the arcsine steps by 8 here: 2727 and 2735 lie either side of 2729).
TEST_F(PhysGrind, AStallTippedToFifteenDegreesOfFlatFallsOff)
{
    start({});
    struct Case {
        int32_t tilt;  // from upright, about forward
        bool    falls;
    };
    for (const Case& c : {Case{13656, true}, Case{13655, false}}) {
        RiderRec* r    = placeBike(0, 0, 30);  // at 30 the swing does not grow
        r->physState   = kPhysStall;
        r->contactKind = kPhysContactStallTilt;
        r->speed       = 30;
        physTurnFrame(&r->orientation, 0, c.tilt);
        const QAngle lean = qmathAsin(-physRow(r->orientation, 1).y);
        ASSERT_EQ(int32_t(lean), c.falls ? 2727 : 2735) << "from flat";
        physOrientGrind(r);
        EXPECT_EQ(r->physState, c.falls ? kPhysAir : kPhysStall) << lean;
    }
}
// The grind's pull: gravity along the edge, then friction 0.0085 for the
// best balance skill and ten times that more for each unit less.
TEST_F(PhysGrind, GrindingPullsAlongTheEdgeAndLosesItsFriction)
{
    start({});
    struct Case {
        QVec3 direction;
        float skill;
    };
    for (const Case& c : {Case{{0.6f, 0.8f, 0}, 1.0f}, Case{{-0.6f, -0.8f, 0}, 0.8f}, Case{{0.6f, 0.8f, 0}, 0.0f}}) {
        RiderRec* r = placeBike(0, 0, 10);
        QBspEdge  e{};
        e.direction     = c.direction;
        r->physState    = kPhysGrind;
        r->contactKind  = kPhysContactGrindEdge;
        r->contact.edge = &e;
        physContactCopy(r);
        r->velocity = {6, 8, 0};
        r->stats[kRiderStatGrind] = c.skill;
        physVelocityGrind(r);
        const double keep = 1.0 - 0.0085 * ((1.0 - c.skill) * 10.0 + 1.0);
        const double pull = 0.8 * 1.58;  // along (0.6, 0.8) downhill
        const double vx = (6 + 0.6 * pull) * keep, vy = (8 + 0.8 * pull) * keep;
        EXPECT_NEAR(r->acceleration.y, 0.8 * pull, 1e-5) << c.skill;
        EXPECT_NEAR(r->velocity.x, vx, 1e-4) << c.skill;
        EXPECT_NEAR(r->velocity.y, vy, 1e-4) << c.skill;
        EXPECT_NEAR(r->speed, std::hypot(vx, vy), 1e-4) << c.skill;
    }
}

// Moving on an edge: the front wheel slows by 1%, the back one stops, the
// bike turns 15% toward the edge; past an end (the integer products of the
// position's offsets to the two ends at 1 or more) with no next edge it
// flies off, pushed 7.5 along its up.
TEST_F(PhysGrind, OnTheEdgeTheBikeTurnsToItAndPastItsEndFliesOff)
{
    start({});
    struct Case {
        QVec3 at;
        bool  on;
    };
    for (const Case& c : {Case{{50, 1, 37}, true}, Case{{100, 1, 75}, true}, Case{{100, 0, 75}, false}}) {
        RiderRec* r = placeBike(0, 0, 0);
        QBspEdge  e{};
        e.start[0] = 0, e.start[1] = 1, e.end[0] = 100, e.end[1] = 1, e.end[2] = 75;
        e.direction     = {0.8f, 0, 0.6f};
        r->physState    = kPhysGrind;
        r->contactKind  = kPhysContactGrindEdge;
        r->contact.edge = &e;
        physContactCopy(r);
        r->position = r->hipCentre = c.at;
        r->velocity = {8, 0, 6};
        r->wheels[kRiderFront].spinRate = r->wheels[kRiderBack].spinRate = 1000;
        physMoveGrind(r);
        const std::string what = std::to_string(c.at.x) + " " + std::to_string(c.at.y);
        EXPECT_EQ(r->wheels[kRiderFront].spinRate, 990) << what;
        EXPECT_EQ(r->wheels[kRiderBack].spinRate, 0) << what;
        if (c.on) {
            EXPECT_EQ(r->physState, kPhysGrind) << what;
            EXPECT_NEAR(r->orientation.m[0][0], 0.97f, 1e-6f) << what;
            EXPECT_NEAR(r->orientation.m[0][2], 0.09f, 1e-6f) << what;
            EXPECT_EQ(r->velocity.y, 0.0f) << what;
        } else {
            EXPECT_EQ(r->physState, kPhysAir) << what;
            EXPECT_EQ(r->velocity.y, -7.5f) << what;
        }
        EXPECT_EQ(r->position.x, c.at.x + r->velocity.x) << what;
    }
}

// A stall on a face or prop measures its height over the ground below a
// point 100 up from the target; on an edge it is 0.
TEST_F(PhysGrind, AFaceStallsHeightIsTakenFromAHundredAboveIt)
{
    ASSERT_TRUE(colWorldStart(engine, floorAt(0), kHalf));
    colRecordListsCreate();
    qmathInitTables();
    for (uint8_t kind : {kPhysContactStallTilt, kPhysContactGrindEdge}) {
        RiderRec* r          = placeBike(0, 0, 0);
        r->contactKind       = kind;
        r->snapPoint         = {0, -50, 0};
        r->targetOrientation = r->orientation;
        r->velocity     = {4, 5, 6};
        r->acceleration = {1, 2, 3};
        physEnterStall(r, kPhysStallIn, kPhysStall);
        EXPECT_NEAR(r->height, kind == kPhysContactStallTilt ? 150.0f : 0.0f, 1e-3f) << int(kind);
        EXPECT_EQ(r->position.y, -50.0f);
        EXPECT_EQ(std::fabs(r->velocity.x) + std::fabs(r->velocity.y) + std::fabs(r->velocity.z), 0.0f);
        EXPECT_EQ(std::fabs(r->acceleration.x) + std::fabs(r->acceleration.y) + std::fabs(r->acceleration.z), 0.0f);
        EXPECT_EQ(r->speed, 0.0f);
    }
}
// The stall's probe reaches 10000 below its start (100 above the target)
// and no further: beyond it the height stays 0.
TEST_F(PhysGrind, AFaceStallsHeightProbeReachesTenThousand)
{
    ASSERT_TRUE(colWorldStart(engine, floorsAcrossTheLongReach(), 12000));
    colRecordListsCreate();
    qmathInitTables();
    for (float z : {-1000.0f, 1000.0f}) {
        RiderRec* r          = placeBike(0, 0, 0);
        r->contactKind       = kPhysContactStallTilt;
        r->snapPoint         = {0, 0, z};
        r->targetOrientation = r->orientation;
        physEnterStall(r, kPhysStallIn, kPhysStall);
        EXPECT_NEAR(r->height, z < 0 ? 9999.95f : 0.0f, 2e-2) << z;
    }
}

// The next edge while grinding is the one whose closest point is nearest in
// whole units; of two as near, the first found.
TEST_F(PhysGrind, OfTwoNextEdgesAsNearTheFirstFoundIsTaken)
{
    start({{{-100, 0, 50}, {100, 0, 50}}, {{-100, 0, -50}, {100, 0, -50}}});
    RiderRec*   r  = placeBike(0, 0, 0);
    const QVec3 at = {0, 0, 0};
    QBspEdge**  list = qbspFindEdgesNear(&at, 100);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], nullptr);
    ASSERT_NE(list[1], nullptr);
    ASSERT_EQ(list[2], nullptr);
    const int16_t first = list[0]->start[2];
    ASSERT_EQ(std::abs(first), 50);
    QVec3           q;
    const QBspEdge* got = physFindNearestEdge(r, &at, 100, &q);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->start[2], first);
    EXPECT_EQ(q.z, float(first));
}

// Starting a stall sounds 3002 at full volume, code (player << 28 | L) + G:
// L by the trick kind, 37 to 43 giving 768, 768, 1280, 1280, 512, 1024,
// 1280 and any other 512; G by the edge's type (1: 7, 2: 2, else 0), 0 off
// an edge.
TEST_F(PhysGrind, AStallSoundsItsTrickAndItsEdge)
{
    ASSERT_TRUE(colWorldStart(engine, floorAt(0), kHalf));
    colRecordListsCreate();
    qmathInitTables();
    gPhysSoundPlayAt = hear;
    const uint32_t levels[] = {512, 768, 768, 1280, 1280, 512, 1024, 1280, 512};  // kinds 36 to 44
    for (uint8_t trick = 36; trick <= 44; trick++) {
        for (uint32_t type : {0u, 1u, 2u, 3u}) {
            RiderRec* r          = placeBike(0, 0, 0);
            r->player            = 2;
            r->trickKind         = trick;
            r->snapPoint         = {0, -50, 0};
            r->targetOrientation = r->orientation;
            QBspEdge edge{};
            edge.edgeFlags  = type;
            r->contactKind  = type == 3 ? uint8_t(kPhysContactStallLevel) : uint8_t(kPhysContactGrindEdge);
            r->contact.edge = &edge;
            gHeard.clear();
            physEnterStall(r, kPhysStallIn, kPhysStall);
            const uint32_t G = type == 1 ? 7 : type == 2 ? 2 : 0;
            ASSERT_EQ(gHeard.size(), 1u) << int(trick) << " " << type;
            EXPECT_EQ(gHeard[0].type, 3002);
            EXPECT_EQ(gHeard[0].code, (2u << 28 | levels[trick - 36]) + G) << int(trick) << " " << type;
            EXPECT_EQ(gHeard[0].volume, 127);
        }
    }
    gPhysSoundPlayAt = vslSoundPlayAt;
}

// Even edges square across the bike are aligned candidates: the first one
// found is taken over a nearer one within 2500.
TEST_F(PhysGrind, AnEdgeAcrossTheBikeCanStillBeTheBestAligned)
{
    // falling from rest: the rail at x 30 is met first (900 away), the one
    // 40 below the hip later and nearer (1600 from the hip)
    start({{{30, 0, -100}, {30, 0, 100}}, {{0, 40, -100}, {0, 40, 100}}});
    RiderRec* r = flying({0, 0, 0}, {0, 0, 0});
    ASSERT_NE(physSetState(r, kPhysGrindIn), kPhysAir);
    EXPECT_EQ(r->contactCopy.edge.start[0], 30);
}

// Faces for a stall must lie more than 75 degrees from level (the
// arccosine steps by 8 there: 13656 is over 13653, 13648 is not).
TEST_F(PhysGrind, AStallFaceMustBeSteeperThanSeventyFiveDegrees)
{
    struct Case {
        double ny;  // the face normal's upward part
        bool   taken;
    };
    const Case cases[] = {{1059.5 / 4096, true}, {1062.5 / 4096, false}};
    std::vector<ColTri> level = floorAt(2000);
    float               z0    = -1000;
    for (const Case& c : cases) {
        // facing -x and a little up, through (100, -100)
        const float t  = float(std::tan(std::asin(c.ny)));
        auto        x  = [&](float y) { return 100 - t * (y + 100); };
        level.push_back({{{x(10), 10, z0 - 300}, {x(-300), -300, z0 - 300}, {x(10), 10, z0 + 300}}, 0});
        level.push_back({{{x(-300), -300, z0 - 300}, {x(-300), -300, z0 + 300}, {x(10), 10, z0 + 300}}, 0});
        z0 += 2000;
    }
    ASSERT_TRUE(colWorldStart(engine, level, kHalf));
    colRecordListsCreate();
    qmathInitTables();
    z0 = -1000;
    for (const Case& c : cases) {
        RiderRec* r       = flying({40, -100, z0}, {10, 0, 0});
        r->directions[0]  = 1;
        r->directionCount = 1;
        EXPECT_EQ(physSetState(r, kPhysStallIn), c.taken ? kPhysStallIn : kPhysAir) << c.ny;
        z0 += 2000;
    }
}
// The face stalls' search: faces within 30 from the air (50 otherwise) at
// the first step, growing by 30 a step and looked at every fourth step, and
// never 150 or more away; the first (highest) point found stays. Walls ahead
// of a bike falling from rest, just inside or outside the reach of a step.
TEST_F(PhysGrind, AFaceStallsSearchGrowsByThirtyEveryFourthStep)
{
    struct Case {
        uint8_t from, trick;
        float   wall;   // the wall's distance ahead
        float   below;  // how far below the hip the target lies: the step it was met at
        float   drift = 0;
    };
    const Case cases[] = {
        {kPhysRoll, 1, 49.95f, 0},    {kPhysRoll, 2, 50.05f, 15.8f},  // steps 0 and 4
        {kPhysAir, 1, 29.95f, 0},     {kPhysAir, 2, 30.05f, 15.8f},   // steps 0 and 4
        {kPhysAir, 1, 149.8f, 15.8f}, {kPhysAir, 2, 150.2f, -1},      // step 4, or never
        {kPhysAir, 1, 29.95f, -1, -0.05f},  // drifting off it: the face looks along the motion
    };
    std::vector<ColTri> level = floorAt(2000);
    float               z0    = -2400;
    for (const Case& c : cases) {
        append(level, wallAt(c.wall, 10, -300, z0 - 100, z0 + 100));
        z0 += 800;
    }
    ASSERT_TRUE(colWorldStart(engine, level, kHalf));
    colRecordListsCreate();
    qmathInitTables();
    z0 = -2400;
    for (const Case& c : cases) {
        RiderRec* r       = flying({0, -100, z0}, {c.drift, 0, 0});
        r->physState      = c.from;
        r->directions[0]  = c.trick;  // up or down: the lip tricks on faces and props
        r->directionCount = 1;
        z0 += 800;
        ASSERT_EQ(physSetState(r, kPhysStallIn), c.below < 0 ? kPhysAir : kPhysStallIn) << c.wall;
        if (c.below < 0)
            continue;
        EXPECT_EQ(r->contactKind, kPhysContactStallTilt);
        EXPECT_NEAR(r->snapPoint.x, c.wall, 0.01f);
        EXPECT_NEAR(r->snapPoint.y - r->hipCentre.y, c.below, 1e-3f) << c.wall;
    }
}
// A stall face must lie ahead of the path: one whose plane runs through the
// predicted point is not, one a twentieth in front of it is.
TEST_F(PhysGrind, AStallFaceThroughThePathIsNotAhead)
{
    struct Case {
        float wall, z;
        bool  taken;
    };
    const Case cases[] = {{0, -1000, false}, {0.05f, 1000, true}};
    std::vector<ColTri> level = floorAt(2000);
    for (const Case& c : cases)
        append(level, wallAt(c.wall, 10, -300, c.z - 100, c.z + 100));
    startLevel(level);
    for (const Case& c : cases) {
        RiderRec* r       = flying({0, -100, c.z}, {0, 0, 0});
        r->directions[0]  = 1;
        r->directionCount = 1;
        EXPECT_EQ(physSetState(r, kPhysStallIn), c.taken ? kPhysStallIn : kPhysAir) << c.wall;
    }
}

// A face point replaces the one found only when both nearer and higher: of
// two walls whose nearest points lie level with the predicted point, the
// one listed first stays, nearer or not. Each lane has its walls in the
// other order.
TEST_F(PhysGrind, ANearerFacePointNoHigherThanTheFoundOneIsPassedOver)
{
    std::vector<ColTri> level = floorAt(2000);
    for (float z : {-1000.0f, 1000.0f}) {
        const float first = z < 0 ? 25.0f : 20.0f, second = z < 0 ? 20.0f : 25.0f;
        append(level, wallAt(first, 10, -300, z - 100, z + 100));
        append(level, wallAt(second, 10, -300, z - 100, z + 100));
    }
    startLevel(level);
    int orders = 0;
    for (float z : {-1000.0f, 1000.0f}) {
        const QVec3          hip  = {0, -100, z};
        const QBspNearQuery* near = qbspFindFaceNear(&hip, 30, 1.0f);
        ASSERT_NE(near, nullptr);
        ASSERT_NE(near->faces, nullptr);
        std::vector<float> xs;
        for (const QBspNearFace* f = near->faces; f->face; f++)
            xs.push_back(f->nearest.x);
        ASSERT_EQ(xs.size(), 2u) << z;
        orders += xs[0] > xs[1];
        RiderRec* r       = flying(hip, {0, 0, 0});
        r->directions[0]  = 1;
        r->directionCount = 1;
        ASSERT_EQ(physSetState(r, kPhysStallIn), kPhysStallIn) << z;
        EXPECT_NEAR(r->snapPoint.x, xs[0], 1e-3f) << z;
    }
    EXPECT_EQ(orders, 1) << "the lanes list their walls in either order";
}

// A face whose flags byte has bit 0x10 or 0x20 set is no stall target; other
// bits (0x08) do not matter. The tag record's flag bits 0, 2 and 1 give them.
TEST_F(PhysGrind, AFaceFlaggedAgainstStallsIsPassedOver)
{
    struct Case {
        uint8_t record;  // the tag record's flag byte
        uint8_t face;    // the face's flags from it
        bool    taken;
    };
    const Case              cases[] = {{0, 0, true}, {1, 0x10, false}, {4, 0x20, false}, {2, 0x08, true}};
    std::vector<ColTri>     level   = floorAt(2000);
    std::vector<ColTagFace> tagged;
    ColTagPool              pool;
    float                   z0 = -2000;
    for (const Case& c : cases) {
        const std::vector<ColTri> wall = wallAt(60, 10, -300, z0 - 100, z0 + 100);
        const uint32_t            tag  = pool.tag(0x0005, c.record);
        for (const ColTri& t : wall) {
            ColTagFace f{{t.v[0], t.v[1], t.v[2]}};
            f.tag = tag;
            tagged.push_back(f);
        }
        append(level, wall);
        z0 += 1000;
    }
    ASSERT_TRUE(colWorldStart(engine, level, kHalf));
    colRecordListsCreate();
    qmathInitTables();
    colTagInfoLoad(pool, tagged);
    z0 = -2000;
    for (const Case& c : cases) {
        RiderRec* r       = flying({40, -100, z0}, {10, 0, 0});
        r->directions[0]  = 1;
        r->directionCount = 1;
        ASSERT_EQ(physSetState(r, kPhysStallIn), c.taken ? kPhysStallIn : kPhysAir) << int(c.record);
        if (c.taken) {
            EXPECT_EQ(r->contactKind, kPhysContactStallTilt);
            EXPECT_EQ(r->contactCopy.face.flags, c.face) << int(c.record);
        }
        z0 += 1000;
    }
}

// A prop's edges carry a side: with it the grind side bit is the stance
// bit while the edge runs the bike's way (or square across it), turned over
// when it runs against the bike; a rail straight below counts as on the side
// it is turned to either way.
TEST_F(PhysGrind, OnAPropEdgeTheGrindSideFollowsTheEdgesWay)
{
    start({});
    struct Case {
        QVec3 forward;
        float vz;      // along the edge (+z)
        float offset;  // the hip's x from the edge's
        bool  stance, side;
    };
    const Case cases[] = {
        {{0, 0, 1}, 10, -20, false, false}, {{0, 0, -1}, -10, -20, false, true},
        {{0, 0, -1}, -10, -20, true, false}, {{1, 0, 0}, 10, -20, false, false},  // square across: its way
        {{0, 0, -1}, -10, 0, false, false},                                       // straight below
    };
    constexpr int kCases = sizeof cases / sizeof cases[0];
    static QBspEdge edges[kCases];
    for (int i = 0; i < kCases; i++) {
        const int16_t x = int16_t(-2000 + 800 * i), a[3] = {x, 20, -200}, b[3] = {x, 20, 200};
        qcollideInitEdge(&edges[i], 1, a, b, 1);
        qlistInsert(gQrollerEdgesGroup, &edges[i]);
    }
    for (int i = 0; i < kCases; i++) {
        const Case& c = cases[i];
        RiderRec*   r = flying({float(edges[i].start[0]) + c.offset, 0, 0}, {0, 0, c.vz});
        physSetFrame(&r->orientation, c.forward, {0, -1, 0}, physCross(c.forward, {0, -1, 0}));
        if (c.stance)
            r->flags |= kPhysFlagStance;
        ASSERT_EQ(physSetState(r, kPhysGrindIn), kPhysGrindIn) << i;
        ASSERT_EQ(r->contactCopy.edge.start[0], edges[i].start[0]) << i;
        EXPECT_EQ((r->flags & kPhysFlagGrindSide) != 0, c.side) << "case " << i;
    }
    qlistClear(gQrollerEdgesGroup, nullptr, nullptr);
}

std::vector<FxPosterParams> gSkids;
void* skid(void*, void* record)
{
    gSkids.push_back(*static_cast<const FxPosterParams*>(record));
    return nullptr;
}

// The stall trick that marks its face leaves a skid from the stall point 30
// along the stall frame's forward; the other face stall leaves none.
TEST_F(PhysGrind, TheMarkingStallTrickSkidsThirtyAlongTheWall)
{
    std::vector<ColTri> level = floorAt(2000);
    append(level, wallAt(100, 10, -300));
    startLevel(level);
    qstrNameTablesInit();
    qstrNameTable2Add(skid, "skid");
    QObj world{};
    gFxWorldObject = &world;
    for (uint8_t code : {1, 2}) {
        gSkids.clear();
        RiderRec* r = flying({40, -100, 0}, {10, 0, 0});
        physSetFrame(&r->orientation, {0.96f, 0, -0.28f}, {0, -1, 0}, {0.28f, 0, 0.96f});
        r->directions[0]  = code;
        r->directionCount = 1;
        const uint8_t trick = riderGetTrickKind(r);
        ASSERT_EQ(physSetState(r, kPhysStallIn), kPhysStallIn) << int(trick);
        if (trick != 43) {
            EXPECT_TRUE(gSkids.empty()) << int(trick);
            continue;
        }
        ASSERT_EQ(gSkids.size(), 1u);
        const FxPosterParams& p = gSkids[0];
        const QVec3 from = {(p.corner[0][0] + p.corner[1][0]) / 2, (p.corner[0][1] + p.corner[1][1]) / 2,
                            (p.corner[0][2] + p.corner[1][2]) / 2};
        const QVec3 run  = {p.corner[3][0] - p.corner[0][0], p.corner[3][1] - p.corner[0][1],
                            p.corner[3][2] - p.corner[0][2]};
        const QVec3 lift = physScale({-1, 0, 0}, 0.5f);  // half the wall's normal
        EXPECT_NEAR(from.x - lift.x, r->snapPoint.x, 1e-3f);
        EXPECT_NEAR(from.y, r->snapPoint.y, 1e-3f);
        EXPECT_NEAR(from.z, r->snapPoint.z, 1e-3f);
        const QVec3 forward = physRow(r->targetOrientation, 0);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR((&run.x)[k], 30.0f * (&forward.x)[k], 1e-3f) << k;
    }
    gFxWorldObject = nullptr;
    qstrNameTablesShutdown();
}

// The stall tricks across the edge (39-41, taken when slower than 6 along
// it) stand sideways on it: the frame's side lies along the edge, turned to
// agree with the bike's side, and the grind side bit is cleared.
TEST_F(PhysGrind, AnAcrossTrickStallsWithItsSideAlongTheEdge)
{
    start({{{0, 20, 200}, {0, 20, -200}}});  // its direction -z, against the bike's side
    RiderRec* r       = flying({0, 0, 0}, {0, 0, -5});
    r->flags         |= kPhysFlagGrindSide | kPhysFlagStance;
    r->directions[0]  = 7;
    r->directionCount = 1;
    ASSERT_EQ(riderGetTrickB(r), 40);
    ASSERT_EQ(physSetState(r, kPhysGrindIn), kPhysStallIn);
    QMatrix want;
    physSetFrame(&want, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(r->targetOrientation.m[i][j], want.m[i][j], 1e-6f) << "row " << i << j;
    EXPECT_FALSE(r->flags & kPhysFlagGrindSide);
}
}  // namespace
