#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlay.h"
#include "com/action/physride.h"
#include "com/action/prop.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/vsl/vslsound.h"
#include "support/colworld.h"
#include "support/debugprint.h"

using namespace physride;

namespace {
using ::testing::ExitedWithCode;

// The message elements as the HUD keeps them: a Set starts the element's
// ticks (none for 255), a Get copies the record back.
struct Message {
    uint8_t  id, spare;
    uint16_t ticks;
    uint32_t value;
};
Message gHud[17];
struct Sent {
    int32_t element;
    Message data;
};
std::vector<Sent> gSent;
void hudSet(int32_t e, const void* d)
{
    Message m{};
    std::memcpy(&m, d, e == 12 ? 8 : 4);
    if (e >= 10 && e <= 12)
        m.ticks = m.id == 255 ? 0 : e == 11 ? 120 : 90;
    gHud[e] = m;
    gSent.push_back({e, m});
}
void hudGet(int32_t e, void* d) { std::memcpy(d, &gHud[e], e == 12 ? 8 : 4); }

struct Sound {
    int     event;
    int32_t a;
};
std::vector<Sound> gSounds;
int sound(int event, intptr_t a, int32_t, int32_t, int32_t)
{
    gSounds.push_back({event, int32_t(a)});
    return 0;
}

struct Drawn {
    int                      count;  // 2 a line, 3 or 4 a polygon
    uint32_t                 flags;
    std::vector<LmifPoint3D> points;
};
std::vector<Drawn> gDrawn;
int32_t poly(uint32_t flags, int32_t count, const LmifPoint3D* p, uint32_t)
{
    gDrawn.push_back({count, flags, std::vector<LmifPoint3D>(p, p + count)});
    return 1;
}
int32_t line(uint32_t flags, const LmifPoint3D* a, const LmifPoint3D* b)
{
    gDrawn.push_back({2, flags, {*a, *b}});
    return 1;
}

struct Where {
    int set = -1, goal = -1, cond = -1;
};

// Goals of the career levels on a floor with tagged faces and edges and
// placed props; the rider record is scripted field by field.
class Goals : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startFloorLevel(engine));
        std::memset(gHud, 0, sizeof gHud);
        gSent.clear();
        gSounds.clear();
        gDrawn.clear();
        gGameHudSet   = hudSet;
        gGameHudGet   = hudGet;
        gGameSound    = sound;
        gGameMarkPoly = poly;
        gGameMarkLine = line;
        gGameMode = gGameSubMode = 0;
        gActionMode      = 0;
        gSelLevelSetting = 0;
        gCurrentPlayer   = 0;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        away();
    }
    void TearDown() override
    {
        gGameHudSet   = ovlSetElementA;
        gGameHudGet   = ovlSetElementB;
        gGameSound    = vslSoundPlayAt;
        gGameMarkPoly = lmifDrawPoly3D;
        gGameMarkLine = lmifDrawLine3D;
        gActionMode   = 0;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    RiderRec& rider() { return gPlayerRecsGroup[0]; }
    GoalInfo& info() { return *comdataGetGoalInfo(0, gSelLevelSetting); }
    // The first condition of the type on the current level; its set becomes current.
    Where find(uint16_t type)
    {
        for (int s = 0; s < 3; s++)
            for (int g = 0; g < 4; g++)
                for (int k = 0; k < gGameGoals[1008 * gSelLevelSetting + 336 * s + 84 * g]; k++)
                    if (gameCondition(gSelLevelSetting, s, g, k).type == type) {
                        info().set = uint8_t(s);
                        return {s, g, k};
                    }
        ADD_FAILURE() << "no condition of type " << type << " on level " << gSelLevelSetting;
        return {};
    }
    GameCondition cond(Where w) { return gameCondition(gSelLevelSetting, w.set, w.goal, w.cond); }
    uint8_t       status(Where w) { return gameGoalStatus(0, w.goal, w.cond); }
    void          at(float x, float z, float y = 0) { rider().position = {x, y, z}; }
    void          inside(Where w)
    {
        const GameCondition c = cond(w);
        at(float(c.xmin + c.xmax) / 2, float(c.zmin + c.zmax) / 2);
    }
    void away() { at(20000, 20000); }
    void entry(uint8_t trick, uint8_t halfTurns = 0, uint8_t flags = 0)
    {
        ComboEntry& e = rider().comboEntries[rider().comboCount++];
        e             = {};
        e.trick       = trick;
        e.modifier    = 255;
        e.halfTurns   = halfTurns;
        e.flags       = flags;
    }
    void expire(int32_t element) { gHud[element].ticks = 0; }
    int  sets(int32_t element, uint8_t id)
    {
        int n = 0;
        for (const Sent& s : gSent)
            n += s.element == element && s.data.id == id;
        return n;
    }
    bool played(int event, int32_t a)
    {
        for (const Sound& s : gSounds)
            if (s.event == event && s.a == a)
                return true;
        return false;
    }
    // A placed prop of the type with a box shape of the half-sizes, at (x, y, z).
    QBspProp* prop(uint8_t type, QVec3 at, QVec3 half = {200, 100, 200}, uint8_t kind = 2, uint16_t tag = 0)
    {
        QBspShape shape{};
        shape.kind       = kind;
        shape.extents[0] = half.x, shape.extents[1] = half.y, shape.extents[2] = half.z;
        QBspShape info{};
        info.propType             = type;
        info.tag                  = tag;
        const uint32_t kNoSize[7] = {};
        QpropDef*      def        = colPropDef(kNoSize, &shape, sizeof shape);
        return qbspPropOf(colPropPlace(def, at, &info, sizeof info).placed);
    }

    // Tag info of faces in a row along x, each with its face tag and, when
    // not 0, an edge tag on its first edge.
    void tagInfo(const std::vector<std::pair<uint16_t, uint16_t>>& tags)
    {
        ColTagPool              pool;
        std::vector<ColTagFace> faces;
        for (size_t i = 0; i < tags.size(); i++) {
            const float x = 500.0f * float(i);
            ColTagFace  f{{{x, 0, 0}, {x, 0, 100}, {x + 100, 0, 0}}};
            f.tag = pool.tag(tags[i].first, 0);
            if (tags[i].second)
                f.edge[0] = pool.edge(tags[i].second, 1);
            faces.push_back(f);
        }
        colTagInfoLoad(pool, faces);
    }

    QtwTestEngine     engine;
    DebugPrintCapture print;
};

uint32_t scaled(uint32_t rgb, uint32_t k)
{
    return (((rgb >> 16 & 0xFF) * k) >> 8) | (((rgb >> 8 & 0xFF) * k) >> 8) << 8 | (((rgb & 0xFF) * k) >> 8) << 16;
}

TEST_F(Goals, ATrickConditionWalksItsStatuses)
{
    const Where w = find(0);
    const GameCondition c = cond(w);
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalOutside);
    inside(w);
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalAnnounced);
    EXPECT_EQ(gHud[11].id, w.goal + 4 * w.set);
    EXPECT_EQ(gHud[11].spare, 255);

    rider().stateLevels[0] = kRiderModeAir;
    entry(uint8_t(c.a == 255 ? 3 : c.a), uint8_t(c.b));
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalPending);
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalPending) << "waits for the landing";

    rider().stateLevels[0] = kRiderModeRoll;
    gameEvaluateGoals(0, 1);
    EXPECT_EQ(status(w), kGoalMet);
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalCollected);
    const uint8_t goal = info().goals[w.set][3 * w.goal];
    EXPECT_EQ(goal, kGoalComplete | kGoalUnrewarded | 1);
    EXPECT_EQ(info().done, 1);
    EXPECT_EQ(gHud[12].id, 3) << "one goal of the set done";
    EXPECT_TRUE(played(5006, 1));

    // a finished goal is no longer followed
    gSent.clear();
    away();
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalCollected);
    EXPECT_TRUE(gSent.empty());
}

TEST_F(Goals, TrickConditionsNeedAnEntry)
{
    // types 0-3 read the newest entry: with none they are not met
    QBspFace face{};
    face.tag = uint16_t(cond(find(1)).c);
    rider().contactKind  = 0;
    rider().contact.face = &face;
    for (uint16_t type : {0, 1}) {
        const Where w = find(type);
        inside(w);
        rider().comboCount = 0;
        gameUpdateGoals(0);
        EXPECT_EQ(status(w), kGoalAnnounced) << type;
        gameSetGoalStatus(0, w.goal, w.cond, 0);
        expire(11);
    }
}

TEST_F(Goals, LeavingClearsTheMessageAndComingBackRestartsTheBlink)
{
    const Where w = find(8);
    tagInfo({{5, cond(w).a}});
    inside(w);
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalAnnounced);
    for (int i = 0; i < 5; i++)
        gameDrawGoalMarkers();
    EXPECT_EQ(gGameBlink, 5u);
    EXPECT_EQ(gDrawn.size(), 5u * 16) << "four squares of lines round the edge a frame";
    away();
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalOutside);
    EXPECT_EQ(gHud[11].id, 255);
    EXPECT_EQ(gHud[11].ticks, 0);
    gDrawn.clear();
    gameDrawGoalMarkers();
    EXPECT_TRUE(gDrawn.empty()) << "no markers once outside";
    inside(w);
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalAnnounced);
    EXPECT_EQ(gGameBlink, 0u);
    EXPECT_EQ(sets(11, uint8_t(w.goal + 4 * w.set)), 2);
}

TEST_F(Goals, AnAreaHoldsItsLowEdgesAndNotItsHighOnes)
{
    // the first trick goal of level 0: x in [-10500, -5500), z in [2750, 7750)
    const Where         w = find(0);
    const GameCondition c = cond(w);
    ASSERT_LT(c.xmin, 0);
    struct Case {
        float x, z;
        bool  inside;
    };
    const float mx = float(c.xmin + c.xmax) / 2, mz = float(c.zmin + c.zmax) / 2;
    const Case  cases[] = {
        {float(c.xmin), mz, true},          {float(c.xmin) - 1, mz, false},
        {float(c.xmin) - 0.5f, mz, true},   // truncated toward zero: on the low edge
        {float(c.xmax) - 1, mz, true},      {float(c.xmax), mz, false},
        {float(c.xmax) - 0.5f, mz, false},  // and on the high one
        {mx, float(c.zmin), true},
        {mx, float(c.zmin) - 1, false},    {mx, float(c.zmax) - 1, true},
        {mx, float(c.zmax), false},        {mx, float(c.zmax) + 0.5f, false},
    };
    for (const Case& k : cases) {
        gameSetGoalStatus(0, w.goal, w.cond, kGoalOutside);
        expire(11);
        at(k.x, k.z);
        gameUpdateGoals(0);
        EXPECT_EQ(status(w) != kGoalOutside, k.inside) << k.x << " " << k.z;
    }
}

TEST_F(Goals, OverlappingAreasAnnounceOneAtATime)
{
    const Where a = find(5), b = find(13);
    ASSERT_EQ(a.set, b.set);
    ASSERT_LT(a.goal, b.goal);
    const GameCondition ca = cond(a), cb = cond(b);
    const int x0 = std::max(ca.xmin, cb.xmin), x1 = std::min(ca.xmax, cb.xmax);
    const int z0 = std::max(ca.zmin, cb.zmin), z1 = std::min(ca.zmax, cb.zmax);
    ASSERT_TRUE(x0 < x1 && z0 < z1) << "the table's areas overlap";
    at(float(x0 + x1) / 2, float(z0 + z1) / 2);
    for (int i = 0; i < 4; i++) {
        gameUpdateGoals(0);
        EXPECT_EQ(status(a), kGoalAnnounced);
        EXPECT_EQ(status(b), kGoalInside);
    }
    EXPECT_EQ(sets(11, uint8_t(a.goal + 4 * a.set)), 1);

    // the first met while the message still shows it: the other waits on
    rider().stateLevels[0] = uint8_t(ca.a);
    gameUpdateGoals(0);
    EXPECT_EQ(status(a), kGoalCollected);
    EXPECT_EQ(info().goals[a.set][3 * a.goal] & 0x3F, 1);
    EXPECT_EQ(gHud[12].id, 0) << "one condition still needed";
    EXPECT_TRUE(played(5005, 1));
    EXPECT_EQ(status(b), kGoalInside);

    expire(11);
    gameUpdateGoals(0);
    EXPECT_EQ(status(b), kGoalAnnounced);
    EXPECT_EQ(gHud[11].id, b.goal + 4 * b.set);
}

TEST_F(Goals, LandingConfirmsAndAFallCancels)
{
    const Where w = find(0);
    const uint8_t trick = uint8_t(cond(w).a == 255 ? 3 : cond(w).a);
    struct Case {
        int     landed;
        uint8_t trick;
        uint8_t want;
    };
    const Case cases[] = {{0, trick, kGoalOutside}, {1, trick, kGoalMet}, {1, uint8_t(trick + 1), kGoalOutside}};
    for (const Case& c : cases) {
        gameSetGoalStatus(0, w.goal, w.cond, kGoalPending);
        rider().comboCount = 0;
        entry(c.trick, uint8_t(cond(w).b));
        gameEvaluateGoals(0, c.landed);
        EXPECT_EQ(status(w), c.want) << c.landed << " " << int(c.trick);
    }
    // the trick must be the combo's: one left past its end is not
    gameSetGoalStatus(0, w.goal, w.cond, kGoalPending);
    rider().comboCount = 0;
    entry(uint8_t(trick + 1), uint8_t(cond(w).b));
    entry(trick, uint8_t(cond(w).b));
    rider().comboCount = 1;
    gameEvaluateGoals(0, 1);
    EXPECT_EQ(status(w), kGoalOutside);
    // other types only need the landing
    const Where e = find(4);
    gameSetGoalStatus(0, e.goal, e.cond, kGoalPending);
    rider().comboCount = 0;
    gameEvaluateGoals(0, 1);
    EXPECT_EQ(status(e), kGoalMet);
}

// A jump that ends with no combo settles the pending conditions itself; a
// combo's own landing or fall does it otherwise.
TEST_F(Goals, AJumpWithoutAComboSettlesPendingConditions)
{
    const Where e = find(4);
    struct Case {
        int     landed, entries;
        uint8_t want;
    } cases[] = {{0, 0, kGoalOutside}, {1, 1, kGoalPending}, {0, 1, kGoalPending}, {1, 0, kGoalMet}};
    for (const Case& c : cases) {
        gameSetGoalStatus(0, e.goal, e.cond, kGoalPending);
        rider().comboCount = 0;
        if (c.entries)
            entry(3);
        gameScoreJump(0, c.landed);
        EXPECT_EQ(status(e), c.want) << c.landed << " " << c.entries;
    }
}

TEST_F(Goals, AJumpOverAPropLandedOnItIsCancelled)
{
    // type 10 on level 0; type 11, the same with a trick, on level 1
    for (uint16_t type : {10, 11}) {
        gSelLevelSetting      = type - 10;
        const Where         w = find(type);
        const GameCondition c = cond(w);
        const QVec3         centre{float(c.xmin + c.xmax) / 2, 0, float(c.zmin + c.zmax) / 2};
        QBspProp*           target = prop(uint8_t(c.a), centre);
        QBspProp*           other  = prop(uint8_t(c.b + 1), {centre.x + 1000, 0, centre.z});
        ASSERT_TRUE(target && other);
        struct Case {
            QVec3     where;
            QBspProp* from;      // taken off from
            QBspProp* landedOn;  // null: the floor
            uint8_t   inAir, landed;
        };
        const Case cases[] = {
            {{centre.x + 150, -300, centre.z - 150}, nullptr, target, kGoalPending, kGoalOutside},
            {{centre.x, -300, centre.z}, other, nullptr, kGoalPending, kGoalMet},
            {{centre.x + 250, -300, centre.z}, nullptr, nullptr, kGoalAnnounced, kGoalAnnounced},  // beside it
            {{centre.x, 300, centre.z}, nullptr, nullptr, kGoalAnnounced, kGoalAnnounced},        // under it
            {{centre.x, -300, centre.z}, target, nullptr, kGoalAnnounced, kGoalAnnounced},        // off the target itself
        };
        for (const Case& k : cases) {
            gameSetGoalStatus(0, w.goal, w.cond, kGoalAnnounced);
            gHud[11] = {uint8_t(w.goal + 4 * w.set), 255, 100, 0};
            rider().stateLevels[0]       = kRiderModeAir;
            rider().position             = k.where;
            rider().takeoff.kind         = k.from ? kPhysContactProp : kPhysContactFace;
            rider().takeoff.contact.prop = k.from;
            rider().comboCount           = 0;
            entry(uint8_t(type == 11 ? c.c : 3));
            gameUpdateGoals(0);
            EXPECT_EQ(status(w), k.inAir) << type << ": " << k.where.x << " " << k.where.y;
            rider().landing.kind         = k.landedOn ? kPhysContactProp : kPhysContactFace;
            rider().landing.contact.prop = k.landedOn;
            gameEvaluateGoals(0, 1);
            EXPECT_EQ(status(w), k.landed) << type << ": " << k.where.x << " " << k.where.y;
        }
    }
}

TEST_F(Goals, TheFourthGoalCompletesTheSetAndTheResetOpensTheNext)
{
    const Where w = find(20);
    ASSERT_EQ(w.set, 0);
    for (int g = 0; g < 4; g++)
        if (g != w.goal)
            info().goals[0][3 * g] = uint8_t(kGoalComplete | gGameGoals[84 * g]);
    info().done = 3;
    // a run score above the threshold, offered by the scoring
    gameSubmitScore(0, 1, uint32_t(cond(w).c) + 1, 13, 1);
    EXPECT_EQ(status(w), kGoalMet);
    gameUpdateGoals(0);
    EXPECT_EQ(info().done, 4);
    EXPECT_EQ(gHud[12].id, 6) << "set 0 completed";
    EXPECT_TRUE(played(5007, 0));
    EXPECT_FALSE(played(5006, 4));
    EXPECT_TRUE(gameHasPendingUnlock(0));

    // the next full reset opens set 1; the set done keeps its goals, now rewarded
    info().goals[1][0] = 0x42;
    info().goals[1][1] = 0x33;
    EXPECT_EQ(gameResetGoals(0), 1);
    EXPECT_EQ(info().set, 1);
    EXPECT_EQ(info().done, 0);
    for (int g = 0; g < 4; g++) {
        EXPECT_EQ(info().goals[0][3 * g] & (kGoalComplete | kGoalUnrewarded), kGoalComplete) << g;
        EXPECT_EQ(info().goals[1][3 * g], 0) << g;
        EXPECT_EQ(info().goals[1][3 * g + 1], 0x88) << "status 0 with the marker flag";
    }
    EXPECT_FALSE(gameHasPendingUnlock(0));

    // all three sets done: the set stays at 2
    for (int s = 0; s < 3; s++)
        for (int g = 0; g < 4; g++)
            info().goals[s][3 * g] = kGoalComplete | 1;
    EXPECT_EQ(gameResetGoals(0), 2);
    EXPECT_EQ(info().done, 4);
}

TEST_F(Goals, ARunScoreGoalIsNeverAnnounced)
{
    const Where w = find(20);
    ASSERT_EQ(cond(w).a, 1);
    at(0, 0);
    for (int i = 0; i < 3; i++)
        gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalInside);
    EXPECT_EQ(sets(11, uint8_t(w.goal + 4 * w.set)), 0);
    gameDrawGoalMarkers();
    EXPECT_TRUE(gDrawn.empty());
}

TEST_F(Goals, PropAndBreakingGoals)
{
    const Where w = find(12);
    const GameCondition c = cond(w);
    QBspProp*  hit = prop(uint8_t(c.a), {0, 0, 0});
    QBspProp*  miss = prop(20, {0, 0, 0});
    PropRecord rec{};
    rec.slot   = 4;  // a free prop on level 0
    rec.object = miss;
    EXPECT_EQ(gameCheckPropGoal(0, &rec), 0);
    rec.object = hit;
    gameSetGoalStatus(0, w.goal, w.cond, kGoalPending);  // at most 3 still takes the touch
    EXPECT_EQ(gameCheckPropGoal(0, &rec), 1);
    EXPECT_EQ(status(w), kGoalMet);
    EXPECT_EQ(gameCheckPropGoal(0, &rec), 0) << "already met";
    gameUpdateGoals(0);
    EXPECT_EQ(status(w), kGoalCollected);
    if (c.props[0] != 255) {
        EXPECT_TRUE(print.has("couldn't find prop " + std::to_string(c.props[0]))) << "the condition's prop collected";
    }
    gSelLevelSetting = 6;
    EXPECT_EQ(gameCheckPropGoal(0, &rec), 0) << "no goals on a competition level";
    gSelLevelSetting = 0;

    const Where b = find(21);
    const GameCondition cb = cond(b);
    QBspFace face{};
    face.tag = uint16_t(0x9000 | (cb.b + 1));
    EXPECT_EQ(gameCheckGrindGoal(0, &face), 0);
    face.tag = uint16_t(0x0800 | cb.a);
    EXPECT_EQ(gameCheckGrindGoal(0, &face), 0) << "bit 11 is of the low 12 bits";
    face.tag = uint16_t(0x9000 | cb.a);
    gameSetGoalStatus(0, b.goal, b.cond, kGoalPending);
    EXPECT_EQ(gameCheckGrindGoal(0, &face), 1);
    EXPECT_EQ(status(b), kGoalMet);
}

TEST_F(Goals, JumpConditions)
{
    struct Case {
        int32_t  level;
        uint16_t type;
        uint32_t classes[2];
        int      tags[2][2];  // each: which value of the condition (0 a, 1 b, 2 c) plus an offset
        uint8_t  trick, spin;
        bool     met;
    };
    const Case cases[] = {
        {0, 13, {10, 10}, {{0, 0}, {1, 0}}, 255, 0, true},
        {0, 13, {10, 10}, {{1, 5}, {0, -5}}, 255, 0, true},  // either way, within 5
        {0, 13, {10, 10}, {{0, -6}, {1, 0}}, 255, 0, false},
        {0, 13, {10, 9}, {{0, 0}, {1, 0}}, 255, 0, false},
        {1, 14, {10, 10}, {{0, 0}, {1, 0}}, 6, 0, true},
        {1, 14, {10, 10}, {{0, 0}, {1, 0}}, 7, 0, false},
        {0, 15, {10, 10}, {{0, 0}, {1, 0}}, 3, 4, true},
        {0, 15, {10, 10}, {{0, 0}, {1, 0}}, 3, 3, false},
        {0, 16, {9, 9}, {{1, 0}, {0, 0}}, 255, 0, true},
        {0, 16, {9, 9}, {{0, 1}, {1, 0}}, 255, 0, false},  // edges match exactly
        {1, 17, {12, 12}, {{0, 0}, {1, 0}}, 255, 0, true},
        {0, 18, {10, 9}, {{0, 3}, {1, 1}}, 255, 0, true},
        {0, 18, {9, 10}, {{1, 1}, {0, 3}}, 255, 0, false},  // from the face to the edge only
        {0, 18, {10, 9}, {{0, 0}, {2, 1}}, 255, 0, false},
        {1, 19, {10, 12}, {{0, 0}, {2, 0}}, 255, 0, true},
        {1, 19, {10, 12}, {{0, 0}, {1, -1}}, 255, 0, false},
    };
    for (const Case& k : cases) {
        gSelLevelSetting = k.level;
        comdataInit();
        const Where         w = find(k.type);
        const GameCondition c = cond(w);
        const uint16_t      v[3] = {c.a, c.b, c.c};
        uint32_t            tags[2];
        for (int i = 0; i < 2; i++)
            tags[i] = uint32_t(v[k.tags[i][0]] + k.tags[i][1]);
        rider().comboCount = 0;
        entry(k.trick, k.spin);
        jumpGoals(0, &rider(), k.classes, tags);
        EXPECT_EQ(status(w), k.met ? kGoalMet : kGoalOutside) << k.level << " type " << k.type << " " << tags[0]
                                                               << " " << tags[1];
    }
    // the combo's entries only: none left past its end counts
    for (const auto& [level, type] : {std::pair<int32_t, uint16_t>{1, 14}, {0, 15}}) {
        gSelLevelSetting = level;
        comdataInit();
        const Where         w = find(type);
        const GameCondition c = cond(w);
        rider().comboCount    = 0;
        entry(7, 0);
        entry(type == 14 ? uint8_t(c.c) : 3, type == 15 ? uint8_t(c.c) : 0);
        rider().comboCount        = 1;
        const uint32_t classes[2] = {10, 10}, tags[2] = {c.a, c.b};
        jumpGoals(0, &rider(), classes, tags);
        EXPECT_EQ(status(w), kGoalOutside) << type;
        rider().comboCount = 2;
        jumpGoals(0, &rider(), classes, tags);
        EXPECT_EQ(status(w), kGoalMet) << type;
    }
    // only while the condition is at most announced
    gSelLevelSetting = 0;
    const Where w    = find(13);
    gameSetGoalStatus(0, w.goal, w.cond, kGoalPending);
    const uint32_t classes[2] = {10, 10}, tags[2] = {cond(w).a, cond(w).b};
    jumpGoals(0, &rider(), classes, tags);
    EXPECT_EQ(status(w), kGoalPending);
    gameSetGoalStatus(0, w.goal, w.cond, kGoalAnnounced);
    jumpGoals(0, &rider(), classes, tags);
    EXPECT_EQ(status(w), kGoalMet);
}

TEST_F(Goals, GrindConditionsReadTheEdgeAndTheAlleyOop)
{
    for (int32_t level : {0, 1}) {
        gSelLevelSetting = level;
        comdataInit();
        const Where         w = find(8);
        const GameCondition c = cond(w);
        QBspEdge            edge{};
        edge.tagId             = c.b;
        rider().contactKind    = kPhysContactGrindEdge;
        rider().contact.edge   = &edge;
        rider().stateLevels[0] = kRiderModeGrind;
        rider().comboCount     = 0;
        entry(30, 0, c.c ? 0 : 2);
        inside(w);
        gameUpdateGoals(0);
        EXPECT_EQ(status(w), c.c ? kGoalAnnounced : kGoalCollected) << level;
        // type 9 wants an edge of a prop of its types
        const Where         p  = find(9);
        const GameCondition cp = cond(p);
        QBspProp            owner{};
        owner.flags         = uint16_t(cp.b);
        edge.prop           = &owner;
        rider().physState   = kPhysGrind;
        rider().comboEntries[0].flags = 2;  // alley-oop
        expire(11);
        inside(p);
        gameUpdateGoals(0);
        EXPECT_EQ(status(p), kGoalCollected) << level;
    }
}

// The conditions that read the rider's contact: the kinds whose tags they
// read and how (a face's low 12 bits, a lip's whole tag), and their bounds.
TEST_F(Goals, ContactConditionsReadTheirKindsAndTags)
{
    enum Obj : uint8_t { kFace, kEdge };
    struct Case {
        int32_t  level;
        uint16_t type;
        uint8_t  l0, kind;
        Obj      obj;
        uint16_t tag;
        int      spin;  // the newest entry's; -1 no entry
        bool     met;
    };
    const Case cases[] = {
        // type 1 on level 0: a trick of 2 half-turns on a contact tagged within 5 of 120
        {0, 1, 1, 0, kFace, 0x9000 | 125, 2, true}, {0, 1, 1, 0, kFace, 0x9000 | 126, 2, false},
        {0, 1, 1, 0, kFace, 115, 2, true},          {0, 1, 1, 0, kFace, 114, 2, false},
        {0, 1, 1, 0, kFace, 120, 1, false},         {0, 1, 1, 4, kFace, 0x9000 | 120, 2, true},
        {0, 1, 1, 5, kFace, 0x9000 | 120, 2, true},  {0, 1, 1, 8, kFace, 0x9000 | 120, 2, true},
        {0, 1, 1, 10, kFace, 0x9000 | 120, 2, true}, {0, 1, 1, 11, kFace, 0x9000 | 120, 2, true},
        {0, 1, 1, 13, kFace, 0x9000 | 120, 2, true}, {0, 1, 1, 14, kFace, 0x9000 | 120, 2, true},
        {0, 1, 1, 9, kEdge, 120, 2, false},         {0, 1, 1, 12, kFace, 120, 2, false},
        {0, 1, 1, 15, kFace, 120, 2, false},        {0, 1, 1, 1, kEdge, 120, 2, true},
        {0, 1, 1, 2, kEdge, 120, 2, true},          {0, 1, 1, 3, kEdge, 120, 2, true},
        {0, 1, 1, 3, kEdge, 0x1000 | 120, 2, false},
        // a face's bit 11 is of its low 12; an edge contact reads no face tag
        {0, 1, 1, 0, kFace, 0x0800 | 120, 2, false}, {0, 1, 1, 9, kFace, 120, 2, false},
        // type 1 on level 1: any trick of any spin on 300, but an entry there must be
        {1, 1, 1, 0, kFace, 300, -1, false},         {1, 1, 1, 0, kFace, 300, 0, true},
        // type 3 on level 1: 2 half-turns on an edge tagged 225 or more
        {1, 3, 1, 9, kEdge, 225, 2, true},          {1, 3, 1, 9, kEdge, 224, 2, false},
        {1, 3, 1, 1, kEdge, 900, 2, true},          {1, 3, 1, 2, kEdge, 225, 2, true},
        {1, 3, 1, 3, kEdge, 225, 2, true},          {1, 3, 1, 0, kFace, 225, 2, false},
        {1, 3, 1, 4, kFace, 225, 2, false},         {1, 3, 1, 9, kEdge, 225, 1, false},
        // type 8 on level 0: grinding or stalling on an edge tagged 110-112
        {0, 8, 2, 9, kEdge, 110, 0, true},          {0, 8, 2, 9, kEdge, 112, 0, true},
        {0, 8, 2, 9, kEdge, 109, 0, false},         {0, 8, 2, 9, kEdge, 113, 0, false},
        {0, 8, 3, 9, kEdge, 111, 0, true},          {0, 8, 1, 9, kEdge, 111, 0, false},
        {0, 8, 4, 9, kEdge, 111, 0, false},         {0, 8, 2, 1, kEdge, 111, 0, true},
        {0, 8, 2, 3, kEdge, 111, 0, true},          {0, 8, 2, 4, kFace, 111, 0, false},
        {0, 8, 2, 4, kEdge, 111, 0, false},  // a face kind is no edge, whatever it points at
        // type 6 on level 1: state level 4 on a face tagged 226-228 (a lip's whole tag)
        {1, 6, 4, 0, kFace, 0x9000 | 226, 0, true}, {1, 6, 4, 0, kFace, 0x9000 | 228, 0, true},
        {1, 6, 4, 0, kFace, 225, 0, false},         {1, 6, 4, 0, kFace, 229, 0, false},
        {1, 6, 4, 2, kEdge, 228, 0, true},          {1, 6, 4, 2, kEdge, 0x1000 | 228, 0, false},
        {1, 6, 4, 3, kEdge, 227, 0, true},          {1, 6, 4, 4, kFace, 227, 0, false},
        {1, 6, 3, 0, kFace, 227, 0, false},
    };
    for (const Case& k : cases) {
        gSelLevelSetting = k.level;
        comdataInit();
        const Where w = find(k.type);
        QBspFace    face{};
        QBspEdge    edge{};
        face.tag               = k.tag;
        edge.tagId             = k.tag;
        rider().stateLevels[0] = k.l0;
        rider().contactKind    = k.kind;
        if (k.obj == kFace)
            rider().contact.face = &face;
        else
            rider().contact.edge = &edge;
        rider().comboCount = 0;
        if (k.spin >= 0)
            entry(3, uint8_t(k.spin));
        expire(11);
        inside(w);
        gameUpdateGoals(0);
        // met: pending a landing, or complete (and collected) for the edge and face-mode goals
        const uint8_t want = k.type == 6 || k.type == 8 ? kGoalCollected : kGoalPending;
        EXPECT_EQ(status(w) == want, k.met)
            << "level " << k.level << " type " << k.type << " mode " << int(k.l0) << " kind " << int(k.kind) << " tag "
            << k.tag << " spin " << k.spin;
    }
    rider().contact.any = nullptr;
}

// Type 9: grinding (mode 2, physics 4) or stalling (mode 3, physics 6) on an
// edge of a prop of types 7-8; on level 1 the newest entry must be an alley-oop.
TEST_F(Goals, APropGrindConditionReadsTheModeThePropAndTheAlleyOop)
{
    struct Case {
        int32_t level;
        uint8_t l0, phys, kind;
        int     propFlags;  // -1 an edge of no prop
        int     entryFlags; // -1 no entry
        bool    met;
    };
    const Case cases[] = {
        {0, 2, 4, 9, 7, -1, true},      {0, 2, 4, 9, 8, -1, true},     {0, 2, 4, 9, 6, -1, false},
        {0, 2, 4, 9, 9, -1, false},     {0, 2, 4, 9, 0x20 | 7, -1, true}, {0, 3, 6, 9, 8, -1, true},
        {0, 2, 6, 9, 8, -1, false},     {0, 3, 4, 9, 8, -1, false},    {0, 1, 4, 9, 8, -1, false},
        {0, 2, 4, 9, -1, -1, false},    {0, 2, 4, 2, 7, -1, true},     {0, 2, 4, 0, 7, -1, false},
        {1, 2, 4, 9, 7, 2, true},       {1, 2, 4, 9, 7, 1, false},     {1, 2, 4, 9, 7, -1, false},
        {1, 3, 6, 9, 8, 3, true},
    };
    for (const Case& k : cases) {
        gSelLevelSetting = k.level;
        comdataInit();
        const Where w = find(9);
        QBspProp    owner{};
        QBspEdge    edge{};
        owner.flags            = uint16_t(k.propFlags < 0 ? 0 : k.propFlags);
        edge.prop              = k.propFlags < 0 ? nullptr : &owner;
        edge.tagId             = 5;
        rider().stateLevels[0] = k.l0;
        rider().physState      = k.phys;
        rider().contactKind    = k.kind;
        rider().contact.edge   = &edge;
        rider().comboCount     = 0;
        if (k.entryFlags >= 0)
            entry(30, 0, uint8_t(k.entryFlags));
        expire(11);
        inside(w);
        gameUpdateGoals(0);
        EXPECT_EQ(status(w) == kGoalCollected, k.met) << "level " << k.level << " mode " << int(k.l0) << " physics "
                                                 << int(k.phys) << " kind " << int(k.kind) << " prop " << k.propFlags
                                                 << " entry " << k.entryFlags;
    }
    rider().contact.any = nullptr;
}

// Types 2, 4, 5 and 7: the takeoff object, the air tricks of the combo, the
// rider's mode, a prop ridden on.
TEST_F(Goals, TakeoffComboModeAndPropConditions)
{
    enum From : uint8_t { kNone, kFromProp, kFromEdge, kFromFace };
    struct Case {
        const char*          what;
        int32_t              level;
        uint16_t             type;
        uint8_t              l0;
        std::vector<uint8_t> tricks;
        From                 from;
        uint8_t              contact;
        uint8_t              propType;  // the takeoff's or the ridden prop's
        bool                 met;
    };
    const Case cases[] = {
        // level 0: {2, any trick, takeoff object of type 9}
        {"off a prop of 9", 0, 2, 1, {3}, kFromProp, 0, 9, true},
        {"off a prop of 8", 0, 2, 1, {3}, kFromProp, 0, 8, false},
        {"off an edge of a prop of 9", 0, 2, 1, {3}, kFromEdge, 0, 9, true},
        {"off a face", 0, 2, 1, {3}, kFromFace, 0, 9, false},
        {"off a prop of 9 with no trick", 0, 2, 1, {}, kFromProp, 0, 9, false},
        // level 0: {4, 3 air tricks}
        {"three air tricks", 0, 4, 1, {0, 13, 26}, kNone, 0, 0, true},
        {"two and a grind", 0, 4, 1, {0, 26, 27}, kNone, 0, 0, false},
        {"two", 0, 4, 1, {0, 26}, kNone, 0, 0, false},
        {"four", 0, 4, 1, {1, 2, 3, 4}, kNone, 0, 0, true},
        // level 0: {5, mode 4}
        {"mode 4", 0, 5, 4, {}, kNone, 0, 0, true},
        {"mode 3", 0, 5, 3, {}, kNone, 0, 0, false},
        {"mode 5", 0, 5, 5, {}, kNone, 0, 0, false},
        // level 1: {7, mode 0, on a prop of 10-11}
        {"on a prop of 10", 1, 7, 0, {}, kNone, 12, 10, true},
        {"on a prop of 11", 1, 7, 0, {}, kNone, 12, 11, true},
        {"on a prop of 9", 1, 7, 0, {}, kNone, 12, 9, false},
        {"on a prop of 12", 1, 7, 0, {}, kNone, 12, 12, false},
        {"in the air over one", 1, 7, 1, {}, kNone, 12, 10, false},
        {"on its edge", 1, 7, 0, {}, kNone, 9, 10, false},
    };
    for (const Case& k : cases) {
        gSelLevelSetting = k.level;
        comdataInit();
        const Where w = find(k.type);
        QBspProp    p{};
        QBspEdge    edge{};
        QBspFace    face{};
        p.flags                = k.propType;
        edge.prop              = &p;
        rider().stateLevels[0] = k.l0;
        rider().contactKind    = k.contact;
        rider().contact.any    = nullptr;
        if (k.contact == 12)
            rider().contact.prop = &p;
        else if (k.contact == 9)
            rider().contact.edge = &edge;
        rider().takeoff.contact.any = nullptr;
        rider().takeoff.kind        = kPhysContactFace;
        if (k.from == kFromProp) {
            rider().takeoff.kind         = kPhysContactProp;
            rider().takeoff.contact.prop = &p;
        } else if (k.from == kFromEdge) {
            rider().takeoff.kind         = kPhysContactGrindEdge;
            rider().takeoff.contact.edge = &edge;
        } else if (k.from == kFromFace) {
            rider().takeoff.contact.face = &face;
        }
        rider().comboCount = 0;
        for (uint8_t t : k.tricks)
            entry(t);
        expire(11);
        inside(w);
        gameUpdateGoals(0);
        EXPECT_EQ(status(w) == (k.type == 5 ? kGoalCollected : kGoalPending), k.met) << k.what;
    }
    rider().contact.any         = nullptr;
    rider().takeoff.contact.any = nullptr;
}

TEST_F(Goals, StatusAndFlagAccessors)
{
    const Where w = find(12);
    gameSetGoalFlag(0, w.goal, 1, 8, 1);
    gameSetGoalStatus(0, w.goal, 0, 3);
    EXPECT_EQ(info().goals[w.set][3 * w.goal + 1], 0x83);
    EXPECT_EQ(gameGoalFlag(0, w.goal, 1, 8), 8);
    EXPECT_EQ(gameGoalFlag(0, w.goal, 0, 8), 0);
    gameSetGoalStatus(0, w.goal, 1, 2);
    EXPECT_EQ(info().goals[w.set][3 * w.goal + 1], 0x23) << "a status write clears the marker flag";
    EXPECT_EQ(gameSetGoalFlag(0, w.goal, 2, 8, 1), 8);
    EXPECT_EQ(gameGoalFlag(0, w.goal, 2, 8), 8) << "an even condition's flag in the low nibble";
    EXPECT_EQ(gameGoalStatus(0, w.goal, 2), 0);
    gameSetGoalFlag(0, w.goal, 2, 1, 0);
    EXPECT_EQ(gameGoalFlag(0, w.goal, 2, 8), 8) << "clearing another bit keeps the flag";
    EXPECT_EQ(gameSetGoalFlag(0, w.goal, 2, 8, 0), 0);
    gameSetGoalFlag(0, w.goal, 3, 8, 1);
    EXPECT_EQ(info().goals[w.set][3 * w.goal + 2], 0x80);
    gameSetGoalFlag(0, w.goal, 3, 8, 0);
    EXPECT_EQ(info().goals[w.set][3 * w.goal + 2], 0x00);
    // status 5 collects the condition's props
    print.clear();
    gameSetGoalStatus(0, w.goal, 0, 5);
    const GameCondition c = cond(w);
    for (uint8_t id : c.props) {
        if (id != 255) {
            EXPECT_TRUE(print.has("couldn't find prop " + std::to_string(id)));
        }
    }

    gSelLevelSetting = 6;
    EXPECT_EXIT(gameGoalStatus(0, 0, 0), ExitedWithCode(3), "improper level for objective logic");
    EXPECT_EXIT(gameSetGoalFlag(0, 0, 0, 8, 1), ExitedWithCode(3), "improper level for objective logic");
}

TEST_F(Goals, GoalsOnlyInTheCareerGame)
{
    const Where w = find(0);
    inside(w);
    const uint32_t blink = gGameBlink;
    for (auto [mode, sub, level] : {std::tuple{1, 0, 0}, {0, 1, 0}, {0, 0, 6}, {0, 0, 7}}) {
        gGameMode        = uint8_t(mode);
        gGameSubMode     = uint8_t(sub);
        gSelLevelSetting = level;
        gameUpdateGoals(0);
        gameDrawGoalMarkers();
    }
    gGameMode = gGameSubMode = 0;
    gSelLevelSetting = 0;
    EXPECT_EQ(status(w), kGoalOutside);
    EXPECT_TRUE(gSent.empty());
    EXPECT_EQ(gGameBlink, blink);

    // the last career level has its goals like the first
    gSelLevelSetting = 5;
    comdataInit();
    const Where last = find(20);
    ASSERT_EQ(gameGoalStatus(0, last.goal, last.cond), kGoalOutside);
    at(0, 0);
    gameUpdateGoals(0);
    EXPECT_EQ(status(last), kGoalInside);
    gameDrawGoalMarkers();
    EXPECT_EQ(gGameBlink, blink + 1);
}

TEST_F(Goals, MarkersBlinkInTheSetsColour)
{
    const Where w = find(1);
    ASSERT_EQ(w.set, 1);
    const uint16_t tag = cond(w).c;
    tagInfo({{tag, 0}, {uint16_t(tag + 6), 0}});
    prop(2, {2000, 0, 0}, {100, 50, 100}, 2, tag);  // a tagged prop: its box filled
    inside(w);
    rider().comboCount = 0;
    gameUpdateGoals(0);
    ASSERT_EQ(status(w), kGoalAnnounced);

    struct Case {
        uint32_t blink, k;
        float    d;
    };
    for (const Case& c : {Case{0, 248, 5}, Case{11, 160, 8}, Case{13, 144, 8}, Case{26, 40, 12}, Case{29, 16, 12},
                          Case{30, 16, 12}, Case{31, 16, 12}, Case{32 + 28, 24, 12}}) {
        gGameBlink = c.blink;
        gDrawn.clear();
        gameDrawGoalMarkers();
        EXPECT_EQ(gGameBlink, c.blink + 1);
        ASSERT_EQ(gDrawn.size(), 2u + 6u) << "the face twice, the prop's six faces";
        const uint32_t colour = scaled(0xD02010, c.k);
        for (int side = 0; side < 2; side++) {
            const Drawn& t = gDrawn[side];
            EXPECT_EQ(t.count, 3);
            EXPECT_EQ(t.flags, 10u);
            // the face lies in y = 0 facing -y or +y: the copies stand d off it either way
            EXPECT_FLOAT_EQ(std::fabs(t.points[0].y), c.d) << c.blink;
            EXPECT_EQ(t.points[0].colour, colour) << c.blink;
        }
        EXPECT_FLOAT_EQ(gDrawn[0].points[0].y, -gDrawn[1].points[0].y);
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = 2; i < gDrawn.size(); i++) {
            EXPECT_EQ(gDrawn[i].count, 4);
            for (const LmifPoint3D& p : gDrawn[i].points) {
                lo = std::min(lo, p.x);
                hi = std::max(hi, p.x);
            }
        }
        const float grow = 20.0f + 1.5f * float(c.blink % 32);
        EXPECT_FLOAT_EQ(hi - lo, 2 * (100 + grow)) << c.blink;
    }

    // a replay viewed shows none
    gActionMode = 2;
    gDrawn.clear();
    const uint32_t blink = gGameBlink;
    gameDrawGoalMarkers();
    EXPECT_TRUE(gDrawn.empty());
    EXPECT_EQ(gGameBlink, blink);
}

// Each set marks in its own colour: green, red, yellow.
TEST_F(Goals, EachSetsMarkerColour)
{
    const struct {
        uint16_t type;
        int      set;
        uint32_t rgb;
    } cases[] = {{8, 0, 0x40D060}, {1, 1, 0xD02010}, {9, 2, 0xB0A020}};
    for (const auto& c : cases) {
        comdataInit();
        const Where w = find(c.type);
        ASSERT_EQ(w.set, c.set);
        const GameCondition k = cond(w);
        if (c.type == 8)
            tagInfo({{5, k.a}});
        else if (c.type == 1)
            tagInfo({{k.c, 0}});
        else
            prop(uint8_t(k.a), {0, 0, 0});
        gameSetGoalStatus(0, w.goal, w.cond, kGoalAnnounced);
        gameBuildGoalMarkers(&k);
        gGameBlink = 0;
        gDrawn.clear();
        gameDrawGoalMarkers();
        ASSERT_FALSE(gDrawn.empty()) << c.type;
        for (const Drawn& d : gDrawn)
            EXPECT_EQ(d.points[0].colour, scaled(c.rgb, 248)) << "set " << c.set;
    }
}

// A marker list holds 63 objects: more faces of the tag are not marked.
TEST_F(Goals, AMarkerListHoldsSixtyThree)
{
    const Where w = find(1);
    const GameCondition c = cond(w);
    for (size_t n : {63u, 70u}) {
        tagInfo(std::vector<std::pair<uint16_t, uint16_t>>(n, {c.c, 0}));
        gameSetGoalStatus(0, w.goal, w.cond, kGoalAnnounced);
        gameBuildGoalMarkers(&c);
        gDrawn.clear();
        gameDrawGoalMarkers();
        EXPECT_EQ(gDrawn.size(), 2u * 63) << n << " faces, each plane twice";
    }
}

// A box marker's squares stand 1.5 x (blink mod 32) off the edge each way.
TEST_F(Goals, BoxMarkersGrowWithTheBlink)
{
    QBspEdge edge{};
    edge.end[0]    = 300;
    edge.direction = {1, 0, 0};
    edge.side      = {0, 0, 1};
    for (uint32_t blink : {0u, 10u, 31u, 32u + 7u}) {
        gGameBlink = blink;
        gDrawn.clear();
        gameDrawBoxMarker(&edge, 0xFFFFFF);
        ASSERT_EQ(gDrawn.size(), 16u);
        float far = 0;
        for (const Drawn& d : gDrawn)
            for (const LmifPoint3D& p : d.points) {
                EXPECT_FLOAT_EQ(std::fabs(p.y), std::fabs(p.z)) << "a square about the edge";
                far = std::max(far, std::fabs(p.z));
            }
        EXPECT_FLOAT_EQ(far, 1.5f * float(blink % 32)) << blink;
    }
}

// A prop marker outlines the prop's box by its shape: kind 1 of its two
// sizes (the first across x and z), kinds 2-4 of three, others a point;
// enlarged by 20 + 1.5 x (blink mod 32); every line an edge of the box.
TEST_F(Goals, PropMarkersBoxByTheShapesKind)
{
    struct Case {
        uint8_t kind;
        float   hx, hy, hz;  // the box drawn before the enlargement
        size_t  lines;
    };
    const Case cases[] = {
        {1, 200, 100, 200, 24}, {2, 200, 100, 50, 24}, {3, 200, 100, 50, 16},
        {4, 200, 100, 50, 24},  {5, 0, 0, 0, 24},      {0, 0, 0, 0, 24},
    };
    float x = 0;
    for (const Case& c : cases) {
        x += 2000;
        QBspProp* p = prop(7, {x, 0, 0}, {200, 100, 50}, c.kind);
        gGameBlink  = 32 + 2;
        gDrawn.clear();
        gameDrawPropMarker(p, 0xFFFFFF);
        ASSERT_EQ(gDrawn.size(), c.lines) << int(c.kind);
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const Drawn& d : gDrawn) {
            const LmifPoint3D &a = d.points[0], &b = d.points[1];
            const int differ = (a.x != b.x) + (a.y != b.y) + (a.z != b.z);
            EXPECT_EQ(differ, 1) << "kind " << int(c.kind) << ": a line along one axis";
            for (const LmifPoint3D& q : d.points) {
                const float v[3] = {q.x - x, q.y, q.z};
                for (int i = 0; i < 3; i++)
                    lo[i] = std::min(lo[i], v[i]), hi[i] = std::max(hi[i], v[i]);
            }
        }
        // each face a closed ring through four distinct corners
        for (size_t f = 0; c.hx > 0 && f + 4 <= gDrawn.size(); f += 4) {
            std::set<std::tuple<float, float, float>> corners;
            for (size_t i = 0; i < 4; i++) {
                const LmifPoint3D &a = gDrawn[f + i].points[0], &b = gDrawn[f + i].points[1];
                const LmifPoint3D& next = gDrawn[f + (i + 1) % 4].points[0];
                EXPECT_TRUE(b.x == next.x && b.y == next.y && b.z == next.z)
                    << "kind " << int(c.kind) << " face " << f / 4;
                corners.insert({a.x, a.y, a.z});
            }
            EXPECT_EQ(corners.size(), 4u) << "kind " << int(c.kind) << " face " << f / 4;
        }
        const float m = 20 + 1.5f * 2;
        EXPECT_FLOAT_EQ(hi[0], c.hx + m) << int(c.kind);
        EXPECT_FLOAT_EQ(lo[0], -(c.hx + m)) << int(c.kind);
        EXPECT_FLOAT_EQ(hi[2], c.hz + m) << int(c.kind);
        EXPECT_FLOAT_EQ(lo[2], -(c.hz + m)) << int(c.kind);
        EXPECT_FLOAT_EQ(hi[1], m) << int(c.kind);
        EXPECT_FLOAT_EQ(lo[1], -(c.hy + m)) << int(c.kind);
    }
    // the blink level k scales each channel by k / 256: 8 x (31 - n) below 29, else 16
    QBspProp* p = prop(7, {x + 2000, 0, 0});
    for (auto [blink, k] : {std::pair{28u, 24u}, {29u, 16u}, {31u, 16u}, {32u, 248u}}) {
        gGameBlink = blink;
        gDrawn.clear();
        gameDrawPropMarker(p, 0xFFFFFF);
        ASSERT_FALSE(gDrawn.empty());
        EXPECT_EQ(gDrawn[0].points[0].colour, scaled(0xFFFFFF, k)) << blink;
    }
}

TEST_F(Goals, PropMarkersOutlineTheBox)
{
    const Where         w = find(10);
    const GameCondition c = cond(w);
    prop(uint8_t(c.a), {0, 0, 0}, {100, 50, 300}, 2);
    prop(uint8_t(c.b), {900, 0, 0}, {100, 50, 300}, 3);  // a bar: four faces
    prop(uint8_t(c.b + 1), {900, 0, 900});               // not of the goal's types
    at(float(c.xmin + c.xmax) / 2, float(c.zmin) + 100);     // clear of the next goal's area
    gameUpdateGoals(0);
    ASSERT_EQ(status(w), kGoalAnnounced);
    gGameBlink = 2;
    gameDrawGoalMarkers();
    ASSERT_EQ(gDrawn.size(), 6u * 4 + 4u * 4);
    float zlo = 1e9f, zhi = -1e9f, ylo = 1e9f, yhi = -1e9f;
    for (size_t i = 0; i < 24; i++) {
        EXPECT_EQ(gDrawn[i].count, 2);
        for (const LmifPoint3D& p : gDrawn[i].points) {
            zlo = std::min(zlo, p.z), zhi = std::max(zhi, p.z);
            ylo = std::min(ylo, p.y), yhi = std::max(yhi, p.y);
        }
    }
    EXPECT_FLOAT_EQ(zhi - zlo, 2 * (300 + 23.0f));
    EXPECT_FLOAT_EQ(yhi, 23.0f) << "from the prop's foot";
    EXPECT_FLOAT_EQ(ylo, -(50 + 23.0f)) << "up to its height (y grows downward)";
}

// What each type marks: the faces, edges or props of its tags or types, each
// kind as its marker draws it (a face's plane twice, an edge's four squares
// of four lines, a prop's box of six faces of four lines), and none beside
// them.
TEST_F(Goals, EachTypeMarksItsTagsAndTypes)
{
    struct Case {
        int32_t               level;
        uint16_t              type;
        std::vector<uint16_t> faces, edges;
        std::vector<uint8_t>  props;
        size_t                planes, edgeMarks, propMarks;
    };
    const Case cases[] = {
        {0, 2, {}, {}, {8, 9, 10}, 0, 0, 1},                  // props of type c (9)
        {1, 3, {}, {1, 2, 225, 226}, {}, 0, 2, 0},            // edges tagged [b, c]
        {1, 6, {225, 226, 228, 229}, {}, {}, 2, 0, 0},        // faces tagged [b, c]
        {1, 7, {}, {}, {9, 10, 11, 12}, 0, 0, 2},             // props of types [b, c]
        {0, 8, {}, {109, 110, 112, 113}, {}, 0, 2, 0},        // edges tagged [a, b]
        {0, 9, {}, {}, {6, 7, 8, 9}, 0, 0, 2},                // props of types [a, b]
        {0, 10, {}, {}, {4, 5, 6, 7}, 0, 0, 2},
        {0, 12, {}, {}, {1, 2}, 0, 0, 1},
        {0, 16, {}, {149, 150, 151, 152}, {}, 0, 2, 0},       // edges tagged a and b
        {1, 17, {}, {}, {12, 13, 14, 15}, 0, 0, 2},           // props of types a and b
        {0, 21, {159, 160, 163, 164}, {}, {}, 2, 0, 0},       // faces tagged [a, b]
        {5, 8, {}, {609, 610, 612, 613}, {}, 0, 2, 0},        // the last career level's table
        {0, 0, {3}, {3}, {3}, 0, 0, 0},                       // a trick: nothing
        {0, 4, {3}, {3}, {3}, 0, 0, 0},
        {0, 5, {4}, {4}, {4}, 0, 0, 0},
    };
    // the props stay placed from case to case: each case's row of them lies
    // apart from the others' and from the tagged faces and edges
    float row = 5000;
    for (const Case& k : cases) {
        row += 2000;
        gSelLevelSetting = k.level;
        comdataInit();
        const Where         w = find(k.type);
        const GameCondition c = cond(w);
        std::vector<std::pair<uint16_t, uint16_t>> tags;
        for (uint16_t f : k.faces)
            tags.push_back({f, 0});
        for (uint16_t e : k.edges)
            tags.push_back({1, e});
        tagInfo(tags);
        for (size_t i = 0; i < k.props.size(); i++)
            prop(k.props[i], {3000.0f * float(i + 1), 0, row});
        gameSetGoalStatus(0, w.goal, w.cond, kGoalAnnounced);
        gameBuildGoalMarkers(&c);
        gDrawn.clear();
        gameDrawGoalMarkers();
        size_t triangles = 0, edgeLines = 0, propLines = 0;
        for (const Drawn& d : gDrawn) {
            const float z = d.points[0].z;
            triangles += d.count == 3;
            edgeLines += d.count == 2 && std::fabs(z) < 1000;
            propLines += d.count == 2 && std::fabs(z - row) < 1000;
        }
        EXPECT_EQ(triangles, 2 * k.planes) << "type " << k.type;
        EXPECT_EQ(edgeLines, 16 * k.edgeMarks) << "type " << k.type;
        EXPECT_EQ(propLines, 24 * k.propMarks) << "type " << k.type;
    }
}

// Which marker each list of a two-list condition draws, in drawing order: a
// digit per primitive (3 a plane's triangle, 4 a filled prop face, 2 a line).
// A tagged prop among the faces is a filled box only in the list that marks
// as type 1 does; elsewhere it is a plane like any tagged face.
struct MarkerKinds {
    int32_t     level;
    uint16_t    type;
    std::string drawn;
};
void PrintTo(const MarkerKinds& k, std::ostream* os) { *os << "type " << k.type << " on level " << k.level; }
class GoalMarkerKinds : public Goals, public ::testing::WithParamInterface<MarkerKinds> {};

TEST_P(GoalMarkerKinds, FacesOfEachListAsTheTypeMarksThem)
{
    const MarkerKinds& k = GetParam();
    gSelLevelSetting     = k.level;
    comdataInit();
    const Where         w = find(k.type);
    const GameCondition c = cond(w);
    const bool          two = k.type <= 15;  // list B of faces tagged b; else list B of edges or props
    std::vector<std::pair<uint16_t, uint16_t>> tags = {{c.a, uint16_t(k.type == 18 ? c.b : 0)}};
    if (two)
        tags.push_back({c.b, 0});
    tagInfo(tags);
    const uint8_t other = uint8_t(c.c + 1 == c.b ? c.c + 2 : c.c + 1);  // not a type of list B
    prop(other, {2000, 0, 0}, {100, 50, 100}, 2, c.a);
    if (two)
        prop(other, {4000, 0, 0}, {100, 50, 100}, 2, c.b);
    if (k.type == 19)
        prop(uint8_t(c.b), {6000, 0, 0}, {100, 50, 100}, 2);
    gameSetGoalStatus(0, w.goal, w.cond, kGoalAnnounced);
    gameBuildGoalMarkers(&c);
    gameDrawGoalMarkers();
    std::string drawn;
    for (const Drawn& d : gDrawn)
        drawn += char('0' + d.count);
    EXPECT_EQ(drawn, k.drawn) << "type " << k.type << " a " << c.a << " b " << c.b << " c " << c.c;
}

INSTANTIATE_TEST_SUITE_P(
    Types, GoalMarkerKinds,
    ::testing::Values(
        // list B: face b, prop b as planes; list A: face a a plane, prop a filled
        MarkerKinds{0, 13, "3333" "33" "444444"}, MarkerKinds{1, 14, "3333" "33" "444444"},
        MarkerKinds{0, 15, "3333" "33" "444444"},
        // list A: face a, prop a as planes; list B: the edge's four squares, the prop's outline
        MarkerKinds{0, 18, "3333" + std::string(16, '2')}, MarkerKinds{1, 19, "3333" + std::string(24, '2')}),
    [](const ::testing::TestParamInfo<MarkerKinds>& i) { return "Type" + std::to_string(i.param.type); });
}  // namespace

namespace {
// Riding hints: the profile's hint flag on, the hint element idle unless said.
class Hints : public ::testing::Test {
protected:
    void SetUp() override
    {
        comdataInit();
        std::memset(gHud, 0, sizeof gHud);
        gSent.clear();
        gGameHudSet = hudSet;
        gGameHudGet = hudGet;
        gGameMode   = 0;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        vslSaveProfiles[0].flags = 3;
    }
    void TearDown() override
    {
        gGameHudSet = ovlSetElementA;
        gGameHudGet = ovlSetElementB;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    RiderRec& rider() { return gPlayerRecsGroup[0]; }
    // The rider: mode, sub-step, rising or falling, contact kind, speed.
    void ride(uint8_t l0, uint8_t l1, bool rising = false, uint8_t contact = 0, float speed = 5)
    {
        rider().stateLevels[0] = l0;
        rider().stateLevels[1] = l1;
        rider().velocity       = {0, rising ? -3.0f : 3.0f, 0};
        rider().contactKind    = contact;
        rider().speed          = speed;
    }
    int shown() { return gHud[10].ticks ? gHud[10].id : -1; }
};

TEST_F(Hints, EachHintShowsWhenItsRidingHolds)
{
    struct Case {
        int      hint;
        uint8_t  l0, l1;
        bool     rising;
        uint8_t  contact;
        float    speed;
        uint32_t left;  // the mask after it shows, from the hint's bit alone
    };
    const Case cases[] = {
        {0, 1, 0, true, 0, 5, 0},         {1, 1, 2, false, 0, 5, 0},        {2, 1, 0, true, 0, 5, 0},
        {3, 1, 1, false, 0, 5, 0},        {4, 1, 1, true, 0, 5, 0},         {6, 1, 0, true, 0, 5, 0},
        {7, 1, 0, true, 0, 5, 0},         {8, 1, 0, true, 0, 5, 0},         {9, 1, 0, true, 0, 5, 0},
        {10, 1, 4, true, 0, 5, 0},        {12, 0, 3, false, 0, 5, 0},
        {13, 0, 0, false, 0, 0, 1u << 13}, {14, 0, 0, false, 0, 5, 0},       {15, 0, 1, false, 0, 5, 0},
        {16, 0, 2, true, 1, 5, 0},        {17, 0, 4, false, 0, 5, 1u << 17}, {19, 0, 2, true, 1, 5, 0},
        {20, 2, 0, false, 9, 5, 0},       {21, 0, 3, true, 1, 5, 0},
    };
    for (const Case& c : cases) {
        vslSaveProfiles[0].flags = 3;
        gHud[10]                 = {};
        rider().hintMask         = 1u << c.hint;
        ride(c.l0, c.l1, c.rising, c.contact, c.speed);
        gameUpdateHints(0);
        EXPECT_EQ(shown(), c.hint) << c.hint;
        EXPECT_EQ(rider().hintMask, c.left) << c.hint;
        EXPECT_EQ(vslSaveProfiles[0].flags, c.left ? 3 : 1) << c.hint << ": the flag goes with the last hint";
    }
    // 16 takes 12 with it
    vslSaveProfiles[0].flags = 3;
    rider().hintMask         = 1u << 16 | 1u << 12;
    gHud[10]         = {};
    ride(0, 2, true, 1);
    gameUpdateHints(0);
    EXPECT_EQ(shown(), 16);
    EXPECT_EQ(rider().hintMask, 0u);
    // 18 needs a trick bail
    for (uint8_t reason : {7, 8, 3}) {
        vslSaveProfiles[0].flags = 3;
        rider().hintMask   = 1u << 18;
        rider().bailReason = reason;
        gHud[10]           = {};
        ride(6, 0);
        gameUpdateHints(0);
        EXPECT_EQ(shown(), reason == 3 ? -1 : 18) << int(reason);
    }
}

// Each hint's riding short of one of its terms shows nothing and keeps the bit.
TEST_F(Hints, NoHintWhenATermFails)
{
    struct Case {
        const char* what;
        int         hint;
        uint8_t     l0, l1;
        bool        rising;
        uint8_t     contact;
        float       speed;
    };
    const Case cases[] = {
        {"0 falling", 0, 1, 0, false, 0, 5},   {"0 on sub-step 1", 0, 1, 1, true, 0, 5},
        {"0 rolling", 0, 0, 0, true, 0, 5},    {"1 on sub-step 1", 1, 1, 1, false, 0, 5},
        {"1 rolling", 1, 0, 2, false, 0, 5},   {"3 on sub-step 2", 3, 1, 2, false, 0, 5},
        {"7 falling", 7, 1, 0, false, 0, 5},   {"9 on sub-step 2", 9, 1, 2, true, 0, 5},
        {"10 falling", 10, 1, 0, false, 0, 5}, {"10 rolling", 10, 0, 0, true, 0, 5},
        {"11 off the level", 11, 0, 0, false, 0, 5},
        {"12 on sub-step 4", 12, 0, 4, false, 0, 5}, {"12 in the air", 12, 1, 3, false, 0, 5},
        {"13 moving", 13, 0, 0, false, 0, 5},  {"14 still", 14, 0, 0, false, 0, 0},
        {"14 on sub-step 1", 14, 0, 1, false, 0, 5}, {"15 on sub-step 2", 15, 0, 2, false, 0, 5},
        {"16 falling", 16, 0, 2, false, 1, 5}, {"16 off the lip", 16, 0, 2, true, 2, 5},
        {"17 on sub-step 3", 17, 0, 3, false, 0, 5}, {"18 rolling", 18, 0, 0, false, 0, 5},
        {"19 off the lip", 19, 0, 2, true, 0, 5}, {"19 in the air", 19, 1, 2, true, 1, 5},
        {"20 rolling", 20, 0, 0, false, 0, 5}, {"20 stalling", 20, 3, 0, false, 0, 5},
        {"21 on sub-step 2", 21, 0, 2, true, 1, 5}, {"21 falling", 21, 0, 3, false, 1, 5},
    };
    for (const Case& c : cases) {
        gHud[10]           = {};
        rider().hintMask   = 1u << c.hint;
        rider().bailReason = 7;
        rider().flags      = 0;
        ride(c.l0, c.l1, c.rising, c.contact, c.speed);
        gameUpdateHints(0);
        EXPECT_EQ(shown(), -1) << c.what;
        EXPECT_EQ(rider().hintMask, 1u << c.hint) << c.what;
    }
    // the lowest pending hint tested alone is one of 0-11: 12 is not taken
    // for 11 on level ground
    gHud[10]         = {};
    rider().hintMask = 1u << 12;
    ride(0, 0);
    rider().flags = 1u << 22;
    gameUpdateHints(0);
    EXPECT_EQ(shown(), -1);
    rider().flags = 0;

    // rising is a speed upward (below 0) however small; at rest or falling it is not
    for (float vy : {0.0f, 0.05f, -0.05f}) {
        gHud[10]         = {};
        rider().hintMask = 1u << 10;
        ride(1, 0);
        rider().velocity.y = vy;
        gameUpdateHints(0);
        EXPECT_EQ(shown(), vy < 0 ? 10 : -1) << vy;
    }
}

// Hint 0 wants no combo entries yet; 5 a newest entry that is an air trick;
// 11 the near-level ground flag (bit 22) while rolling.
TEST_F(Hints, TheComboAndTheGroundFlag)
{
    struct Case {
        int      hint;
        int      entries;  // the newest entry's trick last
        uint8_t  trick;
        uint8_t  l0;
        uint32_t flags;
        bool     shows;
    };
    const Case cases[] = {
        {0, 1, 3, 1, 0, false},       {0, 0, 0, 1, 0, true},  {5, 0, 0, 1, 0, false}, {5, 1, 26, 1, 0, true},
        {5, 2, 27, 1, 0, false},      {5, 1, 0, 0, 0, false}, {11, 0, 0, 0, 1u << 22, true},
        {11, 0, 0, 0, 1u << 21, false}, {11, 0, 0, 1, 1u << 22, false},
    };
    for (const Case& c : cases) {
        vslSaveProfiles[0].flags = 3;
        gHud[10]                 = {};
        rider().hintMask         = 1u << c.hint;
        ride(c.l0, 0, true);
        rider().flags      = c.flags;
        rider().comboCount = uint8_t(c.entries);
        for (int i = 0; i < c.entries; i++)
            rider().comboEntries[i].trick = uint8_t(i + 1 == c.entries ? c.trick : 3);
        gameUpdateHints(0);
        EXPECT_EQ(shown(), c.shows ? c.hint : -1) << c.hint << " trick " << int(c.trick) << " mode " << int(c.l0);
    }
}

TEST_F(Hints, ThirteenAndSeventeenRecur)
{
    rider().hintMask = 1u << 13 | 1u << 17;
    for (int round = 0; round < 3; round++) {
        ride(0, 0, false, 0, 0);
        gHud[10] = {};
        gameUpdateHints(0);
        EXPECT_EQ(shown(), 13);
        ride(0, 4);
        gameUpdateHints(0);
        EXPECT_EQ(shown(), 13) << "nothing while the element is busy";
        gHud[10] = {};
        gameUpdateHints(0);
        EXPECT_EQ(shown(), 17);
    }
    EXPECT_EQ(rider().hintMask, 1u << 13 | 1u << 17);
    EXPECT_EQ(vslSaveProfiles[0].flags, 3);
}

TEST_F(Hints, TheLowestEarlyHintIsTestedAlone)
{
    // hint 0 pending: hint 1's riding shows nothing, and neither do the late ones
    rider().hintMask = 1u << 0 | 1u << 1 | 1u << 20;
    ride(1, 2);
    gameUpdateHints(0);
    EXPECT_EQ(shown(), -1);
    ride(2, 0);
    gameUpdateHints(0);
    EXPECT_EQ(shown(), 20) << "the late hints when the early one does not hold";
    // the hint flag off, or another mode: nothing
    gHud[10]                 = {};
    rider().hintMask         = 1u << 20;
    vslSaveProfiles[0].flags = 1;
    gameUpdateHints(0);
    EXPECT_EQ(shown(), -1);
    vslSaveProfiles[0].flags = 3;
    gGameMode                = 1;
    gameUpdateHints(0);
    EXPECT_EQ(shown(), -1);
}
}  // namespace

// Every prop a career level's goals collect, on completing a goal or one of
// its conditions, is a prop of the level's table: a level start releases
// them by their tags, and one not in the table is never found.
TEST(GameGoalTable, EveryPropTheGoalsCollectIsInTheLevelsPropTable)
{
    for (int32_t level = 0; level < kGameCareerLevels; level++)
        for (int32_t set = 0; set < kGameGoalSets; set++)
            for (int32_t goal = 0; goal < kGameSetGoals; goal++) {
                const uint8_t* record = &gGameGoals[kGameGoalTableSize / kGameCareerLevels * level +
                                                    kGameGoalTableSize / kGameCareerLevels / kGameGoalSets * set +
                                                    kGameGoalBytes * goal];
                std::vector<uint8_t> ids(record + 1, record + 4);
                for (int32_t c = 0; c < record[0] && c < kGameGoalConds; c++) {
                    const GameCondition k = gameCondition(level, set, goal, c);
                    ids.insert(ids.end(), k.props, k.props + 4);
                }
                for (uint8_t id : ids) {
                    if (id == 255)
                        continue;
                    bool found = false;
                    for (const PropDef& d : gPropDefs[level])
                        found |= d.tag == id;
                    EXPECT_TRUE(found) << "level " << level << " set " << set << " goal " << goal << ": prop " << int(id);
                }
            }
}
