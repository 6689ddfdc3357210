/*
 * Drops rag-doll riders into a collision world built from triangles, tagged edges and props, and
 * checks two things: how the hands take hold of edges, and how the body settles on a floor. Up is
 * -y throughout. A grab needs its calls in order: a bail creates the rig and starts its motion,
 * easing arms the hands, and then a grab, called directly or made by a step, fixes a hand in
 * place. The rig slots and hand flags are globals, so the fixture clears the slots before each
 * test and the tests read the flags through the current rig index.
 */
#include "com/qge/vsl/qoverrag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqcollide.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/qoverrig.h"
#include "support/actormodel.h"
#include "support/colworld.h"

namespace {
// A rig on the real collision layer: the engine's world of triangles, its tag
// info and the prop edge list.
class QoverRagWorld : public ::testing::Test {
protected:
    void start(const std::vector<ColTri>& tris, float half)
    {
        // A failed assertion here leaves only this function, but since it runs inside SetUp, gtest
        // then skips the test body.
        ASSERT_TRUE(colWorldStart(engine, tris, half));
        colRecordListsCreate();
        qmathInitTables();
        qmemStaticInit(0x40000);
        gActorAngleBase = 0;
        gActorAngleFlip = 0;
        // The slots are globals that outlive a test, while rigs live in the static heap that was
        // just set up again. A pointer kept from an earlier test would refer to reused storage.
        gQoverRigs[0] = gQoverRigs[1] = nullptr;
        gQoverRigNext  = 0;
        gQoverRigIndex = 0;
    }
    // Starts a bail from rest and takes no step, so a test can still place points by hand before
    // anything moves them.
    QoverRig* bail(ActorPerson* p)
    {
        QoverRig*   rig = qoverRigCreateRider(&p->actor, 0);
        const QVec3 still = {0.0f, 0.0f, 0.0f};
        qoverStartRiderMotion(rig, &p->actor, nullptr, &still);
        return rig;
    }
    QtwTestEngine engine;
};

class QoverRagGrab : public QoverRagWorld {
protected:
    void SetUp() override { start({{{{-15, 5, -15}, {15, 5, -15}, {-15, 5, 15}}, 0}}, 20); }
};

// An edge along +x from (-100, y, z) to (100, y, z), or any first edge of a face.
struct LevelEdge {
    // The edge from a to b is the one that gets the tag; c only completes the face.
    QVec3    a, b, c;
    uint16_t flags;
};
LevelEdge alongX(float y, float z, uint16_t flags = 1) { return {{-100, y, z}, {100, y, z}, {0, y, z + 50}, flags}; }

// Only the first edge of each face gets flags from the pool, so a hand can be tested against one
// known line per face.
void loadEdges(const std::vector<LevelEdge>& edges)
{
    ColTagPool              pool;
    std::vector<ColTagFace> faces;
    for (const LevelEdge& e : edges) {
        ColTagFace f{{e.a, e.b, e.c}};
        f.edge[0] = pool.edge(5, e.flags);
        faces.push_back(f);
    }
    colTagInfoLoad(pool, faces);
}

// Exact comparison is meant: a grabbed hand lands on whole units, which float holds exactly, and a
// free hand must not have moved at all.
bool same(const QVec3& a, const QVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
std::string str(const QVec3& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// The closest point on a 16-bit edge along +x in whole units, and whether a
// hand at p reaches it (squared whole-unit distance below 120 x 120).
QVec3 closestAlongX(const int16_t* start, const int16_t* end, const QVec3& p)
{
    // Truncation goes toward zero, so a hand less than one unit past the start still gives the
    // start: -100 - (-99.3) is -0.7, which truncates to zero and passes the test.
    if (std::trunc(start[0] - p.x) >= 0)
        return {float(start[0]), float(start[1]), float(start[2])};
    // Whole units left to the end. With the end at 100 and the hand at 12.7 this is 87, so the
    // point is x 13; at zero or below, the end itself is the closest point.
    const float t = std::trunc(end[0] - p.x);
    if (t > 0)
        return {std::trunc(end[0] - t), float(end[1]), float(end[2])};
    return {float(end[0]), float(end[1]), float(end[2])};
}
bool reaches(const QVec3& c, const QVec3& p)
{
    // The casts drop the fraction of each difference before squaring, so a hand slightly more than
    // 120 away can still count as reaching.
    const long dx = long(c.x - p.x), dy = long(c.y - p.y), dz = long(c.z - p.z);
    return dx * dx + dy * dy + dz * dz < 14400;
}
}  // namespace

TEST_F(QoverRagGrab, HandsTakeTheNearestGrindEdgeInWholeUnits)
{
    const QVec3 kKnee = {0, -100, 0}, kRight = {12.7f, -150.6f, 20.2f}, kLeftFar = {12.7f, -150.6f, -250};
    struct Case {
        const char*            what;
        std::vector<LevelEdge> edges;
        QVec3                  knee, right, left;
        bool                   rightGrabs, leftGrabs;
        QVec3                  rightAt, leftAt;  // the hand's place once grabbed
    };
    // The closest point is taken on whole-unit differences: trunc(100 - 12.7) = 87
    // back from the end gives x 13, not 12.7; the diagonal (0.6, 0, 0.8) edge
    // gives (20, 26) where the true foot is (19.62, 26.16).
    const Case cases[] = {
        {"in reach", {alongX(-100, 30)}, kKnee, kRight, kLeftFar, true, false, {13, -110, 30}, {}},
        {"each hand its nearest", {alongX(-100, 30), alongX(-100, -60)}, kKnee, kRight, {12.7f, -150.6f, -50.2f},
         true, true, {13, -110, 30}, {13, -110, -60}},
        {"past the end", {alongX(-100, 30)}, kKnee, {130.4f, -150.6f, 20.2f}, kLeftFar, true, false,
         {100, -110, 30}, {}},
        {"diagonal", {{{0, -100, 0}, {60, -100, 80}, {0, -100, 80}, 1}}, kKnee, {40.5f, -150.6f, 10.5f}, kLeftFar,
         true, false, {20, -110, 26}, {}},
        // 120.2 away, but (0, 85, 84) in whole units is 119.5
        {"whole units reach", {alongX(-65, 105)}, kKnee, {12.7f, -150.05f, 20.05f}, kLeftFar, true, false,
         {13, -75, 105}, {}},
        {"just out of reach", {alongX(-64, 105)}, kKnee, {12.7f, -150.05f, 20.05f}, kLeftFar, false, false, {}, {}},
        {"edge without flags", {alongX(-100, 30, 0)}, kKnee, kRight, kLeftFar, false, false, {}, {}},
        {"beyond 400 of the knee", {alongX(-100, 30)}, {0, -100, 600}, kRight, kLeftFar, false, false, {}, {}},
        {"400.2 from the knee", {alongX(-100, 30)}, {0, -100, 430.2f}, kRight, kLeftFar, false, false, {}, {}},
        {"399.8 from the knee", {alongX(-100, 30)}, {0, -100, 429.8f}, kRight, kLeftFar, true, false,
         {13, -110, 30}, {}},
        // (0, 72, 96) in whole units is 120 exactly: not below 120
        {"exactly 120", {alongX(-78, 116)}, kKnee, {12.7f, -150.05f, 20.0f}, kLeftFar, false, false, {}, {}},
    };
    // One actor serves all the cases, because each bail builds a new rig and the three points that
    // matter are overwritten before the grab.
    ActorPerson p({0.0f, -200.0f, 0.0f});
    for (const Case& c : cases) {
        loadEdges(c.edges);
        QoverRig* rig = bail(&p);
        // Without easing, the grab below would find the hands' eased flag unset.
        qoverRigEase(rig);
        // Point 3 is the knee from which the 400 unit range is measured; points 11 and 12 are the
        // right and left hands.
        rig->points[3].pos  = c.knee;
        rig->points[11].pos = c.right;
        rig->points[12].pos = c.left;
        qoverRigGrabEdges(rig);
        const QoverRigPoint &r = rig->points[11], &l = rig->points[12];
        EXPECT_EQ(r.kind, c.rightGrabs ? kQoverPointFixed : kQoverPointMoving) << c.what;
        EXPECT_EQ(l.kind, c.leftGrabs ? kQoverPointFixed : kQoverPointMoving) << c.what;
        // A held hand sits 10 units above its edge, so an edge at y -100 gives -110. A hand that
        // misses must keep its exact place.
        EXPECT_TRUE(same(r.pos, c.rightGrabs ? c.rightAt : c.right)) << c.what << ": right hand at " << str(r.pos);
        EXPECT_TRUE(same(l.pos, c.leftGrabs ? c.leftAt : c.left)) << c.what << ": left hand at " << str(l.pos);
        // One flag covers both hands: it is 1 whether one or two of them hold.
        const uint8_t held = c.rightGrabs || c.leftGrabs;
        EXPECT_EQ(qoverRigHandsHolding(), held) << c.what;
        EXPECT_EQ(gQoverHandsGrabbed[gQoverRigIndex], held) << c.what;
    }
}

TEST_F(QoverRagGrab, HandsHoldABarPropAndFollowItOnlyOnTheNextBail)
{
    // a bar prop (model type 0, size 2 x 1 x 4, first height term 0.5): one
    // edge along x through the middle of its box, 200 long, at the prop's height
    const float size[7] = {0, 2, 1, 4, 0.5f, 0, 0};
    uint32_t    words[7];
    // The definition takes its numbers as raw words, so the float bits are copied rather than
    // converted.
    std::memcpy(words, size, sizeof words);
    QBspShape bar{};
    bar.kind      = 3;
    QpropDef* def = colPropDef(words, &bar, sizeof bar);

    ActorPerson      p({0.0f, -200.0f, 0.0f});
    QoverRig*   rig    = bail(&p);
    const QVec3 hand   = rig->points[11].pos;
    // 30 above and 20 beside the hand is well inside the reach of 120. The place is cut to whole
    // units because edges store 16-bit integers.
    const QVec3 at     = {std::trunc(hand.x), std::trunc(hand.y) - 30, std::trunc(hand.z) + 20};
    ColProp     placed = colPropPlace(def, at, nullptr, 0);
    QBspProp*   prop   = qbspPropOf(placed.placed);
    QBspEdge*   edge[1];
    ASSERT_EQ(qcollideBuildPropEdges(prop, edge), 1u);
    // Puts the bar's edge in the group by hand, so that the rig's search can find it.
    qlistInsert(gQrollerEdgesGroup, edge[0]);
    ASSERT_EQ(edge[0]->start[1], int16_t(at.y));
    ASSERT_EQ(edge[0]->end[0] - edge[0]->start[0], 200);

    // Steps the eased rig of a fresh bail from the same place: both hands go
    // to the bar's closest points when in reach and stay there, whatever the bar does.
    auto grabAndHold = [&](const char* what, const QVec3* moveTo) {
        ActorPerson again({0.0f, -200.0f, 0.0f});
        rig = bail(&again);
        const QVec3 right = rig->points[11].pos, left = rig->points[12].pos;
        // Both targets are worked out before the step and before the bar moves, since the edge's
        // coordinates change along with the prop.
        const QVec3 r = closestAlongX(edge[0]->start, edge[0]->end, right);
        const QVec3 l = closestAlongX(edge[0]->start, edge[0]->end, left);
        ASSERT_TRUE(reaches(r, right)) << what;
        qoverRigEase(rig);
        qoverStepRiderMotion(rig, &again.actor);
        EXPECT_EQ(qoverRigHandsHolding(), 1) << what;
        // The bar moves only after the grab, so the ten steps below show that a held hand keeps
        // the old point.
        if (moveTo)
            qbspPropSetPosition(prop, moveTo);
        for (int step = 0; step < 10; step++) {
            EXPECT_TRUE(same(rig->points[11].pos, {r.x, r.y - 10, r.z}))
                << what << " step " << step << ": right hand at " << str(rig->points[11].pos) << ", the bar's point "
                << str(r);
            // The left hand may lie out of reach of the bar, so its expected state follows from
            // its own distance.
            if (reaches(l, left))
                EXPECT_TRUE(same(rig->points[12].pos, {l.x, l.y - 10, l.z})) << what << ": left hand held too";
            else
                EXPECT_EQ(rig->points[12].kind, kQoverPointMoving) << what;
            qoverStepRiderMotion(rig, &again.actor);
        }
    };

    qbspObjectSignal(prop, 4);
    qoverRigEase(rig);
    qoverStepRiderMotion(rig, &p.actor);
    EXPECT_EQ(qoverRigHandsHolding(), 0) << "a hidden prop's edge is not grabbed";
    EXPECT_EQ(rig->points[11].kind, kQoverPointMoving);
    qbspObjectSignal(prop, 5);

    // About 50 above and 35 beside the starting hand: 2500 + 1225 = 3725, still below 14400, so
    // the next bail can reach the moved bar.
    const QVec3 moved = {at.x + 7, at.y - 20, at.z + 15};
    grabAndHold("first bail", &moved);
    ASSERT_EQ(edge[0]->start[2], int16_t(moved.z)) << "the edge is refilled where the bar went";
    grabAndHold("next bail", nullptr);
    EXPECT_EQ(rig->points[11].pos.z, moved.z) << "the next bail takes the moved bar";
    EXPECT_EQ(rig->points[11].pos.y, moved.y - 10);
}

TEST_F(QoverRagGrab, ReleasedHandsStayFreeUntilTheNextBail)
{
    loadEdges({alongX(-100, 30)});
    ActorPerson    p({0.0f, -200.0f, 0.0f});
    QoverRig* rig = bail(&p);
    qoverRigEase(rig);
    rig->points[3].pos  = {0, -100, 0};
    rig->points[11].pos = {12.7f, -150.6f, 20.2f};
    qoverRigGrabEdges(rig);
    ASSERT_EQ(qoverRigHandsHolding(), 1);
    qoverRigReleaseHands(rig);
    EXPECT_EQ(rig->points[11].kind, kQoverPointMoving);
    qoverRigEase(rig);
    EXPECT_EQ(gQoverHandsEased[gQoverRigIndex], 0) << "easing waits for the next bail";
    // Sets the flag by force, so that only the rule of one grab per bail can refuse the hand.
    gQoverHandsEased[gQoverRigIndex] = 1;
    // Back to the place where the first grab succeeded, so distance cannot be the reason for a
    // refusal.
    rig->points[11].pos = {12.7f, -150.6f, 20.2f};
    qoverRigGrabEdges(rig);
    EXPECT_EQ(rig->points[11].kind, kQoverPointMoving) << "a grab is taken once a bail";
    EXPECT_EQ(qoverRigHandsHolding(), 0);
}

namespace {
class QoverRagFloor : public QoverRagWorld {
protected:
    // A floor at height 0 facing up (-y), 800 across, in a world 1000 across.
    void SetUp() override
    {
        // Two triangles sharing a diagonal make the square floor.
        start({{{{-400, 0, -400}, {400, 0, -400}, {-400, 0, 400}}, 0},
               {{{400, 0, -400}, {400, 0, 400}, {-400, 0, 400}}, 0}},
              500);
    }
};

float distance(const QVec3& a, const QVec3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}
}  // namespace

TEST_F(QoverRagFloor, DroppedRiderSettlesOnAWorldFloorBitForBit)
{
    const QVec3 kThrows[] = {{0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 1.0f}, {-4.0f, 0.0f, 3.0f}};
    for (const QVec3& v : kThrows) {
        ActorPerson    a({0.0f, -200.0f, 0.0f}), b({0.0f, -200.0f, 0.0f});
        // The first rig runs all 300 steps before the second starts, so state left behind by one
        // run would show up as a difference in the other.
        QoverRig* rigs[2] = {qoverRigCreateRider(&a.actor, 0), qoverRigCreateRider(&b.actor, 0)};
        ActorPerson*   people[2] = {&a, &b};
        for (int r = 0; r < 2; r++) {
            qoverStartRiderMotion(rigs[r], &people[r]->actor, nullptr, &v);
            for (int i = 0; i < 300; i++) {
                qoverStepRiderMotion(rigs[r], &people[r]->actor);
                for (uint32_t k = 0; k < rigs[r]->pointCount; k++)
                    ASSERT_LE(rigs[r]->points[k].pos.y, 0.0f) << "point " << k << " fell through at step " << i;
            }
        }
        const QoverRig* ra = rigs[0];
        bool            touched = false;
        for (uint32_t i = 0; i < ra->pointCount; i++) {
            // Points have a radius of 20, so one resting on the floor at 0 sits at y -20; the
            // bound leaves 0.01 for rounding.
            EXPECT_LE(ra->points[i].pos.y, -19.99f) << "point " << i << " keeps its radius above the floor";
            EXPECT_LT(distance(ra->points[i].pos, ra->points[i].prev), 0.01f) << "point " << i << " has come to rest";
            // At least one point must lie within half a unit of contact height, or the rider could
            // pass while hanging in the air.
            touched |= ra->points[i].pos.y > -20.5f;
        }
        EXPECT_TRUE(touched) << "the rider lies on the floor";
        for (uint32_t i = 0; i < ra->stickCount; i++) {
            const QoverRigStick& s = ra->sticks[i];
            // The solver may leave a stick slightly stretched or squeezed, so its length is held
            // to one percent of its rest length.
            EXPECT_NEAR(distance(s.a->pos, s.b->pos), s.rest, 0.01f * s.rest) << "stick " << i << " throw " << v.x;
        }
        // Comparing bytes also catches differences that float equality hides, such as 0 against
        // -0. Sticks are left out because they point into their own rig.
        EXPECT_EQ(std::memcmp(rigs[0]->points, rigs[1]->points, sizeof rigs[0]->points), 0) << "bit for bit";
        EXPECT_EQ(std::memcmp(&rigs[0]->origin, &rigs[1]->origin, sizeof rigs[0]->origin), 0);
        EXPECT_EQ(std::memcmp(a.pose->rec[0].joints, b.pose->rec[0].joints, sizeof a.pose->rec[0].joints), 0);
    }
}
