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
#include "com/qge/LmIF/lmifqbsp.h"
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
    RiderRec* r = flying({0, -20, 0}, {20, 0, 0});
    ASSERT_EQ(physSetState(r, kPhysGrindIn), kPhysGrindIn);
    EXPECT_EQ(r->contactKind, kPhysContactGrindEdge);
    EXPECT_EQ(r->contact.edge, &r->contactCopy.edge);
    // the nearest point along the fall: (100, 0, 0); 100 / 20 = 5 ticks, held at 6
    EXPECT_EQ(r->snapPoint.x, 100.0f);
    EXPECT_EQ(r->stepsLeft, 6);
    EXPECT_EQ(r->transitionStep.x, 100.0f / 6.0f);
    EXPECT_EQ(r->transitionStep.y, -0.5f * 1.58f * 6.0f + 20.0f / 6.0f);
    for (int tick = 1; tick <= 6; tick++) {
        physUpdateRiders();
        EXPECT_EQ(r->physState, tick < 6 ? kPhysGrindIn : kPhysGrind) << tick;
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

TEST_F(PhysGrind, ATypeZeroPipeEdgeCannotBeGroundFromRolling)
{
    start({});
    for (uint32_t type : {0u, 1u}) {
        RiderRec* r = placeBike(0, 0, 10);
        QBspEdge  lip{};
        lip.start[0] = -100, lip.start[1] = -30, lip.start[2] = 20;
        lip.end[0] = 100, lip.end[1] = -30, lip.end[2] = 20;
        lip.direction   = {1, 0, 0};
        lip.side        = {0, 0, 1};
        lip.planeDist   = -20;
        lip.edgeFlags   = type;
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

TEST_F(PhysGrind, AtAnEdgesEndTheNextWithinSeventyFiveDegreesCarriesOn)
{
    struct Case {
        float x0;
        QVec3 turn;  // the next rail, from the first one's end
        bool  carriesOn;
    };
    const Case cases[] = {{0, {50, 0, 86}, true}, {1500, {17, 0, 98}, false}};  // 60 and 80 degrees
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
        if (c.carriesOn) {
            EXPECT_EQ(r->physState, kPhysGrind);
            EXPECT_EQ(r->contactCopy.edge.end[2], int16_t(c.turn.z)) << "the next edge";
            EXPECT_GT(r->velocity.z, 0.0f);
        } else {
            EXPECT_EQ(r->physState, kPhysAir);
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
    ASSERT_TRUE(colWorldStart(engine, [] {
        std::vector<ColTri> level = floorAt(2000);
        append(level, wallAt(100, 10, -300));
        return level;
    }(), kHalf));
    colRecordListsCreate();
    qmathInitTables();
    RiderRec* r       = flying({40, -100, 0}, {10, 0, 0});
    r->directions[0]  = 1;  // up: the first lip trick
    r->directionCount = 1;
    ASSERT_EQ(riderGetTrickKind(r), 42);
    ASSERT_EQ(physSetState(r, kPhysStallIn), kPhysStallIn);
    EXPECT_EQ(r->contactKind, kPhysContactStallTilt);
    EXPECT_NEAR(r->snapPoint.x, 100.0f, 0.01f) << "on the wall";
    EXPECT_TRUE(r->flags & kPhysFlagGrindSide);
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
}  // namespace
