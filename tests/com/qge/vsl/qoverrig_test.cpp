#include "com/qge/vsl/qoverrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Qge/QgeMods/qmem.h"
#include "com/qge/vsl/qoverrag.h"
#include "com/qge/vsl/qovervec.h"
#include "support/actormodel.h"
#include "support/bits.h"
#include "support/floorcollision.h"

namespace {
class QoverRigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qmathInitTables();
        qmemStaticInit(0x40000);
        gActorAngleBase = 0;
        gActorAngleFlip = 0;
        gQoverRigs[0] = gQoverRigs[1] = nullptr;
        gQoverRigNext  = 0;
        gQoverRigIndex = 0;
    }
    FloorCollision floor;  // the rig meets one flat floor through the collision layer
};

float distance(const QVec3& a, const QVec3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// A rider dropped from 200 units above the floor, thrown sideways.
QoverRig* dropRider(ActorPerson* p, int steps, QVec3 v)
{
    QoverRig* rig = qoverRigCreateRider(&p->actor, 0);
    qoverStartRiderMotion(rig, &p->actor, nullptr, &v);
    for (int i = 0; i < steps; i++)
        qoverStepRiderMotion(rig, &p->actor);
    return rig;
}

TEST_F(QoverRigTest, RiderRigIsBuiltFromThePose)
{
    ActorPerson    p({0.0f, -300.0f, 0.0f});
    QoverRig* rig = qoverRigCreateRider(&p.actor, 1);
    EXPECT_EQ(rig->pointCount, 14u);
    EXPECT_EQ(rig->stickCount, 21u);
    EXPECT_EQ(rig->hingeCount, 6u);
    float least = 1e9f;
    for (uint32_t i = 0; i < 14; i++)
        least = std::fmin(least, rig->points[i].pos.y);
    EXPECT_EQ(least, 0.0f) << "the least y is brought to 0";
    EXPECT_EQ(rig->points[0].mass, 0.4f);
    EXPECT_EQ(rig->points[5].mass, 0.1f);
    EXPECT_EQ(rig->points[3].bounce, 1.75f) << "bouncy";
    EXPECT_NEAR(distance(rig->points[13].pos, rig->points[0].pos), rig->sticks[18].rest, 1e-4f);
    EXPECT_NEAR(rig->points[13].pos.y - rig->points[0].pos.y, -36.756f - 25.0f, 0.01f) << "head above the chest";
    EXPECT_EQ(gQoverRigs[gQoverRigNext ^ 1], rig);
    EXPECT_EQ(rig->sticks[gQoverStickIdx[0]].a, &rig->points[7]);
    EXPECT_EQ(rig->sticks[gQoverStickIdx[0]].b, &rig->points[9]);
    EXPECT_EQ(rig->hinges[gQoverHingeIdx[4]].b, &rig->points[9]) << "right elbow swing";
    EXPECT_EQ(rig->hinges[gQoverHingeIdx[0]].kind, kQoverHingeTwist);
}

// The rider rig's sticks and hinges in creation order, its index tables and
// point factors; the bike rig's points and sticks.
TEST_F(QoverRigTest, RigsHoldTheirTables)
{
    ActorPerson p({0.0f, -300.0f, 0.0f});
    p.pose->rec[0].joints[15][0] = 77;  // a spare joint the seeding leaves alone
    QoverRig* rig = qoverRigCreateRider(&p.actor, 0);
    EXPECT_EQ(p.pose->rec[0].joints[15][0], 77);
    struct StickRow {
        int   a, b;
        float weight;
    };
    const StickRow kSticks[21] = {{0, 1, 24}, {0, 2, 24},  {1, 2, 24},   {7, 0, 48},  {8, 0, 48},  {7, 8, 24},
                                  {7, 1, 48}, {7, 2, 48},  {8, 1, 48},   {8, 2, 48},  {2, 4, 24},  {4, 6, 24},
                                  {1, 3, 24}, {3, 5, 24},  {8, 10, 24},  {10, 12, 24}, {7, 9, 24}, {9, 11, 24},
                                  {13, 0, 4.8f}, {13, 7, 24}, {13, 8, 24}};
    ASSERT_EQ(rig->stickCount, 21u);
    for (int i = 0; i < 21; i++) {
        const QoverRigStick& st = rig->sticks[i];
        EXPECT_EQ(st.kind, kQoverStickPlain) << i;
        EXPECT_EQ(st.a, &rig->points[kSticks[i].a]) << i;
        EXPECT_EQ(st.b, &rig->points[kSticks[i].b]) << i;
        EXPECT_EQ(st.weight, kSticks[i].weight) << i;
    }
    struct HingeRow {
        uint32_t kind;
        int      a, b, c, f1, f2;
        uint32_t side, sel1, sel2;
        float    strength;
    };
    const HingeRow kHinges[6] = {{0, 8, 9, 7, 8, 9, 2, 4, 2, 1.2f}, {0, 7, 10, 8, 7, 10, 2, 1, 2, 1.2f},
                                 {0, 2, 3, 1, 2, 3, 2, 4, 2, 0.5f}, {0, 1, 4, 2, 1, 4, 2, 1, 2, 0.5f},
                                 {7, 2, 3, 1, 2, 3, 1, 2, 5, 1.0f}, {7, 1, 4, 2, 1, 4, 1, 2, 2, 1.0f}};
    ASSERT_EQ(rig->hingeCount, 6u);
    for (int i = 0; i < 6; i++) {
        const QoverRigHinge& h = rig->hinges[i];
        const HingeRow&      w = kHinges[i];
        EXPECT_EQ(h.kind, w.kind) << i;
        EXPECT_EQ(h.a, &rig->points[w.a]) << i;
        EXPECT_EQ(h.b, &rig->points[w.b]) << i;
        EXPECT_EQ(h.c, &rig->points[w.c]) << i;
        EXPECT_EQ(h.f1, &rig->points[w.f1]) << i;
        EXPECT_EQ(h.f2, &rig->points[w.f2]) << i;
        EXPECT_EQ(h.side, w.side) << i;
        EXPECT_EQ(h.sel1, w.sel1) << i;
        EXPECT_EQ(h.sel2, w.sel2) << i;
        EXPECT_EQ(h.strength, w.strength) << i;
    }
    // Limb sticks: upper arms, forearms, thighs, shins (right before left); head sticks; hinges by role.
    const int kLimbs[8][2] = {{7, 9}, {8, 10}, {9, 11}, {10, 12}, {1, 3}, {2, 4}, {3, 5}, {4, 6}};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(rig->sticks[gQoverStickIdx[i]].a, &rig->points[kLimbs[i][0]]) << i;
        EXPECT_EQ(rig->sticks[gQoverStickIdx[i]].b, &rig->points[kLimbs[i][1]]) << i;
    }
    const int kBack[3] = {0, 7, 8};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(rig->sticks[gQoverBackIdx[i]].a, &rig->points[13]) << i;
        EXPECT_EQ(rig->sticks[gQoverBackIdx[i]].b, &rig->points[kBack[i]]) << i;
    }
    // right knee twist and swing, left knee twist and swing, right and left elbow swing
    const struct {
        uint32_t kind;
        int      b;
    } kRoles[6] = {{7, 3}, {0, 3}, {7, 4}, {0, 4}, {0, 9}, {0, 10}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(rig->hinges[gQoverHingeIdx[i]].kind, kRoles[i].kind) << i;
        EXPECT_EQ(rig->hinges[gQoverHingeIdx[i]].b, &rig->points[kRoles[i].b]) << i;
    }
    for (uint32_t i = 0; i < 14; i++) {
        EXPECT_EQ(rig->points[i].mass, i == 0 ? 0.4f : 0.1f) << i;
        EXPECT_EQ(rig->points[i].bounce, 0.6f) << i;
        EXPECT_EQ(rig->points[i].friction, 1.0f) << i;
    }

    // A pose whose least y is above 500 is lowered by 500 only.
    ActorPerson low({0.0f, 900.0f, 0.0f});
    QoverRig*   deep = qoverRigCreateRider(&low.actor, 0);
    QVec3       head{};
    const QVec3 up = {0.0f, -25.0f, 0.0f};
    qactorGetBonePos(&low.actor, 2, &up, &head, 1);
    EXPECT_NEAR(deep->points[13].pos.y, head.y - 500.0f, 1e-3f);

    QoverRig*   bike      = qoverRigCreateTriangle();
    const QVec3 kBike[3]  = {{0, 40, 0}, {30, 0, 0}, {-30, 0, 0}};
    const int   kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(bike->points[i].pos.x, kBike[i].x) << i;
        EXPECT_EQ(bike->points[i].pos.y, kBike[i].y) << i;
        EXPECT_EQ(bike->points[i].mass, 0.1f) << i;
        EXPECT_EQ(bike->points[i].bounce, 0.8f) << i;
        EXPECT_EQ(bike->sticks[i].weight, 16.0f) << i;
        EXPECT_EQ(bike->sticks[i].a, &bike->points[kPairs[i][0]]) << i;
        EXPECT_EQ(bike->sticks[i].b, &bike->points[kPairs[i][1]]) << i;
    }
    EXPECT_EQ(bike->hingeCount, 0u);
}

// Three points far above the floor: C fixed as the pivot and the frame of
// both axes, A and B moving; one relax step applies gravity, then the hinge.
struct HingeRig {
    QoverRig* rig;
    QVec3     x, y, z;  // rows of C's frame
};
HingeRig hingeRig(QVec3 a, QVec3 b)
{
    HingeRig       h{qoverRigCreate(), {0.6f, 0.8f, 0.0f}, {-0.8f, 0.6f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    const QVec3    c  = {0.0f, -1000.0f, 0.0f};
    QoverPointDesc pc = {kQoverPointFixed, c, 0.1f, 0.6f, 1.0f};
    QoverPointDesc pa = {kQoverPointMoving, {c.x + a.x, c.y + a.y, c.z + a.z}, 0.1f, 0.6f, 1.0f};
    QoverPointDesc pb = {kQoverPointMoving, {c.x + b.x, c.y + b.y, c.z + b.z}, 0.3f, 0.6f, 1.0f};
    qoverRigAddPoint(h.rig, &pa);
    qoverRigAddPoint(h.rig, &pb);
    qoverRigAddPoint(h.rig, &pc);
    const QVec3* rows[3] = {&h.x, &h.y, &h.z};
    for (int r = 0; r < 3; r++) {
        h.rig->points[2].frame.m[r][0] = rows[r]->x;
        h.rig->points[2].frame.m[r][1] = rows[r]->y;
        h.rig->points[2].frame.m[r][2] = rows[r]->z;
    }
    h.rig->origin = c;
    return h;
}

float dot3(const QVec3& a, const QVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST_F(QoverRigTest, HingesPushAlongTheFrameRowTheirSelectorNames)
{
    struct SelCase {
        uint32_t sel;
        int      row, sign;  // the frame row the selector names
    };
    const SelCase kSels[] = {{1, 0, 1}, {2, 1, 1}, {3, 2, 1}, {4, 0, -1}, {5, 1, -1}, {6, 2, -1}, {0, 1, -1}};
    for (const SelCase& sc : kSels) {
        SCOPED_TRACE(sc.sel);
        // Swing, side mode 3 (always corrects): A moves along axis 2 by
        // strength x -d x mA / (mA + mB); B then along axis 1.
        HingeRig             h = hingeRig({5.0f, -7.0f, 3.0f}, {-4.0f, 2.0f, 6.0f});
        const QoverHingeDesc d = {1, sc.sel, 0, 1, 2, 2, 2, 3, 1.2f};
        qoverRigAddHingeSwing(h.rig, &d);
        const QVec3* rows[3]   = {&h.x, &h.y, &h.z};
        const QVec3  r         = *rows[sc.row];
        const QVec3  axis2     = {sc.sign * r.x, sc.sign * r.y, sc.sign * r.z};
        const QVec3  a0        = {5.0f, -7.0f + 1.58f, 3.0f};  // after gravity, from C
        const float  da        = dot3(a0, axis2);
        const float  k         = 1.2f * -da * 0.1f / 0.4f;
        const QVec3  b0        = {-4.0f, 2.0f + 1.58f, 6.0f};
        const float  kb        = 1.2f * -dot3(b0, h.x) * 0.3f / 0.4f;
        qoverRigRelax(h.rig);
        const QVec3 c = h.rig->points[2].pos;
        EXPECT_NEAR(h.rig->points[0].pos.x - c.x, a0.x + k * axis2.x, 1e-3f);
        EXPECT_NEAR(h.rig->points[0].pos.y - c.y, a0.y + k * axis2.y, 1e-3f);
        EXPECT_NEAR(h.rig->points[0].pos.z - c.z, a0.z + k * axis2.z, 1e-3f);
        EXPECT_NEAR(h.rig->points[1].pos.x - c.x, b0.x + kb * h.x.x, 1e-3f);
        EXPECT_NEAR(h.rig->points[1].pos.y - c.y, b0.y + kb * h.x.y, 1e-3f);
    }
}

// A corner stick (kind 2) holds the angle between A to B and the X row of the
// frame of its three points, and the solver leaves it be.
TEST_F(QoverRigTest, CornerSticksHoldTheirAngleAndDoNothing)
{
    QoverRig*   rig   = qoverRigCreate();
    const QVec3 at[4] = {{0, -1000, 0}, {10, -1000, 0}, {0, -960, 0}, {30, -1000, 0}};
    for (const QVec3& p : at) {
        const QoverPointDesc d = {kQoverPointMoving, p, 0.1f, 0.6f, 1.0f};
        qoverRigAddPoint(rig, &d);
    }
    ASSERT_EQ(qoverRigAddCorner(rig, 0, 2, 2, 1, 3, 24.0f), 0u);
    const QoverRigStick& s = rig->sticks[0];
    EXPECT_EQ(s.kind, 2u);
    // frame of (2, 1, 3): X = unit(P2 - mid(P1, P3)) = unit(-20, 40, 0); A to B is (0, 40, 0)
    EXPECT_NEAR(s.corner.angle, int(std::lround(std::acos(40.0 / std::hypot(20.0, 40.0)) / (2 * M_PI) * 65536)), 8);
    EXPECT_EQ(s.corner.a, 2);
    EXPECT_EQ(s.corner.b, 1);
    EXPECT_EQ(s.corner.c, 3);
    rig->origin = at[0];
    qoverRigRelax(rig);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(rig->points[i].pos.y, at[i].y + 1.58f, 1e-3f) << "gravity alone moved point " << i;
}

TEST_F(QoverRigTest, HingeSidesTwistClampAndBone)
{
    // A at d = (A - C) . Y = -1.0: mode 1 (keep negative) rests, modes 2 and 3 correct.
    struct SideCase {
        uint32_t side;
        float    ay;  // A's offset along Y before gravity
        bool     moved;
    };
    const QVec3 y = {-0.8f, 0.6f, 0.0f};
    const SideCase kSides[] = {{1, -4.0f, false}, {2, -4.0f, true}, {3, -4.0f, true},
                               {1, 4.0f, true},   {2, 4.0f, false}, {3, 4.0f, true}};
    for (const SideCase& sc : kSides) {
        SCOPED_TRACE(::testing::Message() << sc.side << " " << sc.ay);
        const QVec3          a = {y.x * sc.ay, y.y * sc.ay - 1.58f, 0.0f};  // gravity brings it back
        HingeRig             h = hingeRig(a, {0.0f, 0.0f, 0.0f});
        const QoverHingeDesc d = {1, 2, 0, 1, 2, 2, 2, sc.side, 1.0f};
        qoverRigAddHingeSwing(h.rig, &d);
        qoverRigRelax(h.rig);
        const float along = dot3({h.rig->points[0].pos.x - h.rig->points[2].pos.x,
                                  h.rig->points[0].pos.y - h.rig->points[2].pos.y, 0.0f},
                                 y);
        EXPECT_NEAR(along, sc.moved ? sc.ay * (1.0f - 0.25f) : sc.ay, 1e-3f);
    }

    // Twist: B moves along axis 1 by the correction, cut to length 4.
    for (float bx : {2.0f, 16.008f, 40.0f}) {
        HingeRig             h = hingeRig({0.0f, -1.58f, 0.0f}, {bx * 0.6f, bx * 0.8f - 1.58f, 0.0f});
        const QoverHingeDesc d = {1, 2, 0, 1, 2, 2, 2, 3, 1.0f};
        qoverRigAddHingeTwist(h.rig, &d);
        qoverRigRelax(h.rig);
        const float along = dot3({h.rig->points[1].pos.x - h.rig->points[2].pos.x,
                                  h.rig->points[1].pos.y - h.rig->points[2].pos.y, 0.0f},
                                 h.x);
        const float corr = bx * 0.1f / 0.4f;
        EXPECT_NEAR(along, bx - (corr > 4.0f ? 4.0f : corr), 5e-4f) << bx;
    }

    // Bone: B += (B - (A - length x B's Y row)) x -0.03875.
    HingeRig h = hingeRig({0.0f, -1.58f, 0.0f}, {0.0f, 10.0f - 1.58f, 0.0f});
    const QoverHingeDesc bone = {0, 0, 0, 1, 0, 0, 0, 0, 0.0f};
    ASSERT_EQ(qoverRigAddBone(h.rig, &bone), 0u);
    EXPECT_EQ(h.rig->hinges[0].kind, 9u);
    EXPECT_EQ(h.rig->hinges[0].strength, 10.0f) << "a bone keeps its length";
    h.rig->points[1].frame.m[1][0] = 1.0f;  // B's Y row along +x
    qoverRigRelax(h.rig);
    // A - B at rest 10 apart: target = A - 10 x (1, 0, 0); B - target = (10, 10, 0).
    EXPECT_NEAR(h.rig->points[1].pos.x - h.rig->points[2].pos.x, -0.3875f, 1e-4f);
    EXPECT_NEAR(h.rig->points[1].pos.y - h.rig->points[2].pos.y, 10.0f - 0.3875f, 1e-4f);
}

TEST_F(QoverRigTest, DroppedRiderSettlesOnTheFloorAndRepeatsBitForBit)
{
    const QVec3 kThrows[] = {{0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 1.0f}, {-4.0f, 0.0f, 3.0f}, {2.0f, 0.0f, -5.0f}};
    for (const QVec3& v : kThrows) {
        ActorPerson    a({0.0f, -200.0f, 0.0f}), b({0.0f, -200.0f, 0.0f});
        QoverRig* ra = dropRider(&a, 300, v);
        QoverRig* rb = dropRider(&b, 300, v);
        for (uint32_t i = 0; i < ra->pointCount; i++) {
            EXPECT_LE(ra->points[i].pos.y, -19.99f) << "point " << i << " keeps its radius above the floor";
            EXPECT_LT(distance(ra->points[i].pos, ra->points[i].prev), 0.01f) << "point " << i << " has come to rest";
        }
        for (uint32_t i = 0; i < ra->stickCount; i++) {
            const QoverRigStick& s = ra->sticks[i];
            EXPECT_NEAR(distance(s.a->pos, s.b->pos), s.rest, 0.01f * s.rest) << "stick " << i << " throw " << v.x;
        }
        EXPECT_EQ(std::memcmp(ra->points, rb->points, sizeof ra->points), 0) << "the same run gives the same bits";
        EXPECT_EQ(std::memcmp(&ra->origin, &rb->origin, sizeof ra->origin), 0);
        EXPECT_EQ(std::memcmp(a.pose->rec[0].joints, b.pose->rec[0].joints, sizeof a.pose->rec[0].joints), 0);
        for (int j : {5, 8, 11, 14})
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(a.pose->rec[0].joints[j][k], 0) << "hands and feet stay straight";
        EXPECT_EQ(a.pose->rec[0].height, 0.0f);
        const QVec3 &p0 = ra->points[0].pos, &p1 = ra->points[1].pos, &p2 = ra->points[2].pos;
        EXPECT_EQ(a.actor.position.x, 0.5f * p0.x + 0.25f * p1.x + 0.25f * p2.x);
        EXPECT_EQ(a.actor.position.y, 0.75f * p1.y + 0.25f * p2.y);
        EXPECT_EQ(a.actor.position.z, 0.25f * p1.z + 0.75f * p2.z);
    }
}

TEST_F(QoverRigTest, PointCollisionCases)
{
    QoverRig*            rig = qoverRigCreate();
    static std::vector<float> impacts;
    impacts.clear();
    qoverRigSetHitCallback(rig, [](QoverRig*, uint32_t point, float impact, QoverRigHit* hit) {
        EXPECT_EQ(point, 0u);
        EXPECT_EQ(hit->kind, 1u);
        EXPECT_EQ(hit->contact.y, -20.0f);
        EXPECT_EQ(hit->planeNormal.y, -1.0f);
        impacts.push_back(impact);
    });
    const QoverPointDesc d = {kQoverPointMoving, {0.0f, -20.5f, 0.0f}, 0.1f, 0.6f, 1.0f};
    ASSERT_EQ(qoverRigAddPoint(rig, &d), 0u);
    rig->origin = d.pos;
    qoverRigRelax(rig);  // falls 1.58 into the floor and bounces
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_FLOAT_EQ(impacts[0], 1.58f);
    EXPECT_EQ(rig->points[0].pos.y, -20.0f);
    EXPECT_NEAR(rig->points[0].vel.y, -1.58f * 0.95f * 0.6f, 1e-6f) << "bounced back up";
    qoverRigRelax(rig);  // too slow to bounce: comes to rest
    EXPECT_EQ(rig->points[0].flags & kQoverResting, kQoverResting);
    EXPECT_EQ(rig->points[0].vel.y, 0.0f);
    EXPECT_EQ(rig->points[0].pos.y, -20.0f);

    // Faster than 100 units a step passes through.
    rig->points[0] = QoverRigPoint{};
    rig->points[0].kind = kQoverPointMoving;
    rig->points[0].mass = 0.1f;
    rig->points[0].pos  = {0.0f, -30.0f, 0.0f};
    rig->points[0].vel  = {0.0f, 150.0f, 0.0f};
    rig->origin         = rig->points[0].pos;
    qoverRigRelax(rig);
    EXPECT_GT(rig->points[0].pos.y, 100.0f);
    EXPECT_EQ(rig->points[0].flags & kQoverTouched, 0);

    // Skimming the floor inside its radius: exactly 100 units a step still touches.
    impacts.clear();
    for (float speed : {100.0f, 100.02f}) {
        rig->points[0]      = QoverRigPoint{};
        rig->points[0].kind = kQoverPointMoving;
        rig->points[0].mass = 0.1f;
        rig->points[0].pos  = {0.0f, -19.5f, 0.0f};
        rig->points[0].vel  = {speed, -1.58f, 0.0f};  // gravity leaves it level
        rig->origin         = rig->points[0].pos;
        qoverRigSetHitCallback(rig, nullptr);
        qoverRigRelax(rig);
        EXPECT_EQ(rig->points[0].flags & kQoverTouched, speed == 100.0f ? kQoverTouched : 0) << speed;
    }
}

// A point against the floor (y = 0, normal up): a step below 0.1 squared
// units takes the face's nearest point; a longer one is placed by four
// halvings of its step; the plane test is |P - m| > h with m and h halves.
TEST_F(QoverRigTest, FaceContactsBySpeedAndReach)
{
    struct ContactCase {
        QVec3 prev, v;
        bool  hit;
        float x;  // of the contact
    };
    const ContactCase kCases[] = {
        {{0.0f, -19.9f, 0.0f}, {0.3f, 0.0f, 0.0f}, true, 0.3f},                   // nearest point + 20 x normal
        {{0.0f, -19.9f, 0.0f}, {0.31631f, 0.0f, 0.0f}, true, 2 * 0.31631f / 32},  // halvings toward the start
        {{0.0f, -40.005f, 0.0f}, {20.0f, 10.0f, 0.0f}, false, 0.0f},              // ends 20.005 above: no contact
        {{0.0f, -39.995f, 0.0f}, {20.0f, 10.0f, 0.0f}, true, 0.0f},
        // the face found by a query of radius |v| / 2 + 20 about the step's middle: 29 of 29.004
        {{0.0f, -39.0f, 0.0f}, {14.9762f, 10.0f, 0.0f}, true, 0.0f},
    };
    for (const ContactCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.prev.y << " " << c.v.x);
        QoverRigPoint p{};
        p.kind     = kQoverPointMoving;
        p.mass     = 0.1f;
        p.bounce   = 0.6f;
        p.friction = 1.0f;
        p.prev     = c.prev;
        p.pos      = {c.prev.x + c.v.x, c.prev.y + c.v.y, c.prev.z + c.v.z};
        p.vel      = c.v;
        float       impact = -1.0f;
        QoverRigHit hit{};
        EXPECT_EQ(qoverRigCollidePoint(&p, &impact, &hit), c.hit ? 1 : 0);
        EXPECT_EQ(p.flags & kQoverTouched, c.hit ? kQoverTouched : 0);
        if (c.hit && c.v.y == 0.0f) {
            EXPECT_NEAR(p.pos.x, c.x, 1e-4f);
            EXPECT_NEAR(p.pos.y, -20.0f, 1e-4f);
        }
    }
}

// On a floor tilted about x the placed contact still sits 20 units off the
// plane through the face's first vertex; a step of exactly 0.1 squared units
// is already a long one.
TEST_F(QoverRigTest, ContactsKeepTheirRadiusOffTiltedFloorsAndAtTheSlowEdge)
{
    const QVec3    n = {0.0f, -0.8f, 0.6f};
    FloorCollision tilted(n);
    QoverRigPoint  p{};
    p.kind = kQoverPointMoving, p.mass = 0.1f, p.bounce = 0.6f, p.friction = 1.0f;
    p.prev = {5.0f, n.y * 19.9f, n.z * 19.9f};
    p.vel  = {0.4f, 0.0f, 0.0f};
    p.pos  = {p.prev.x + p.vel.x, p.prev.y, p.prev.z};
    float       impact;
    QoverRigHit hit{};
    qoverRigCollidePoint(&p, &impact, &hit);
    ASSERT_EQ(p.flags & kQoverTouched, kQoverTouched);
    EXPECT_NEAR(n.x * p.pos.x + n.y * p.pos.y + n.z * p.pos.z, 20.0f, 1e-3f);

    // A speed whose square is 0.1f exactly.
    float a = 0.3162f;
    for (int i = 0; i < 100000 && a * a != 0.1f; i++)
        a = std::nextafter(a, 1.0f);
    ASSERT_EQ(a * a, 0.1f);
    FloorCollision flat;
    QoverRigPoint  q{};
    q.kind = kQoverPointMoving, q.mass = 0.1f, q.bounce = 0.6f, q.friction = 1.0f;
    q.prev = {0.0f, -19.9f, 0.0f};
    q.vel  = {a, 0.0f, 0.0f};
    q.pos  = {a, -19.9f, 0.0f};
    qoverRigCollidePoint(&q, &impact, &hit);
    EXPECT_NEAR(q.pos.x, 2 * a / 32, 1e-5f) << "placed by the halvings, not the nearest point";
}

// Re-placing a point moved outside the solver: a resting point (flag bit 1)
// stays; a merely touching one or a free one goes to the floor's contact.
TEST_F(QoverRigTest, ResolvingSkipsOnlyRestingPoints)
{
    for (uint16_t flags : {0, 1, 2, 3}) {
        QoverRigPoint p{};
        p.kind  = kQoverPointMoving;
        p.flags = flags;
        p.prev = p.pos = {4.0f, -15.0f, 0.0f};
        qoverRigResolvePoint(&p);
        EXPECT_EQ(p.pos.y, flags & 2 ? -15.0f : -20.0f) << flags;
        EXPECT_EQ(p.pos.x, 4.0f) << flags;
    }
    // Moved 18.008 units toward the floor's reach: the faces within half of
    // that and 20 of its place are found (29 of 29.004) and it is placed on them.
    QoverRigPoint p{};
    p.kind = kQoverPointMoving;
    p.prev = {0.0f, -39.0f, 0.0f};
    p.pos  = {14.9762f, -29.0f, 0.0f};
    qoverRigResolvePoint(&p);
    EXPECT_NEAR(p.pos.y, -20.0f, 1e-3f);
}

// Two faces whose normals cancel: the plane (0, 1, 0, 0), the velocity
// (0, 3, 0), moving away from that plane, so no hit.
TEST_F(QoverRigTest, FacesWhoseNormalsCancelPushThePointAway)
{
    FloorCollision slab({0.0f, -1.0f, 0.0f}, true);
    QoverRigPoint  p{};
    p.kind = kQoverPointMoving, p.mass = 0.1f, p.bounce = 0.6f, p.friction = 1.0f;
    p.prev = {0.0f, -19.8f, 0.0f};
    p.vel  = {0.0f, 0.1f, 0.0f};
    p.pos  = {0.0f, -19.7f, 0.0f};
    float       impact = -1.0f;
    QoverRigHit hit{};
    EXPECT_EQ(qoverRigCollidePoint(&p, &impact, &hit), 0);
    EXPECT_EQ(p.flags & kQoverTouched, kQoverTouched);
    EXPECT_EQ(p.vel.x, 0.0f);
    EXPECT_EQ(p.vel.y, 3.0f);
    EXPECT_EQ(p.vel.z, 0.0f);
    EXPECT_EQ(hit.planeNormal.x, 0.0f);
    EXPECT_EQ(hit.planeNormal.y, 1.0f);
    EXPECT_EQ(hit.planeNormal.z, 0.0f);
    EXPECT_EQ(hit.planeDist, 0.0f);
    EXPECT_EQ(impact, -1.0f) << "no impact reported";
}

// Landing while moving sideways: the part along the floor keeps 1 - 0.35 x friction of itself.
TEST_F(QoverRigTest, ALandingKeepsTheSidewaysSpeedTheFrictionLeaves)
{
    for (const float friction : {1.0f, 0.4f}) {
        QoverRig*            rig = qoverRigCreate();
        const QoverPointDesc d   = {kQoverPointMoving, {0.0f, -20.5f, 0.0f}, 0.1f, 0.6f, friction};
        ASSERT_EQ(qoverRigAddPoint(rig, &d), 0u);
        rig->points[0].vel = {3.0f, 0.0f, 0.0f};
        rig->origin        = d.pos;
        qoverRigRelax(rig);
        ASSERT_EQ(rig->points[0].flags & kQoverTouched, kQoverTouched) << friction;
        EXPECT_FLOAT_EQ(rig->points[0].vel.x, 3.0f * (1.0f - 0.35f * friction)) << friction;
        EXPECT_NEAR(rig->points[0].vel.y, -1.58f * 0.95f * 0.6f, 1e-5f) << friction;
    }
}

// A bounce off a slope: the along-the-face part keeps 1 - 0.35 x friction of
// itself, and the bounce is n x (-s), then x 0.95, then x the bounce factor,
// each rounded (n x ((-s x 0.95) x bounce) gives other bits here).
TEST_F(QoverRigTest, ABounceOffASlopeRoundsInTheWrittenOrder)
{
    QVec3 facing = {0.6f, -0.8f, 0.0f};
    qoverUnit(&facing);
    FloorCollision slope(facing);
    QoverRigPoint  p{};
    p.kind           = kQoverPointMoving;
    p.mass           = 0.1f;
    p.bounce         = 0.6f;
    p.friction       = 1.0f;
    p.pos            = qovervec::scale(facing, 21.0f);
    const QVec3 vel  = {0.5f, 2.2f, 0.5f};
    p.vel            = vel;
    p.prev           = qovervec::sub(p.pos, vel);
    float       impact = 0.0f;
    QoverRigHit hit{};
    ASSERT_EQ(qoverRigCollidePoint(&p, &impact, &hit), 1);
    QVec3 n = facing;  // the face's unit normal, as the summed normal made unit again
    qoverUnit(&n);
    qoverUnit(&n);
    const float s = -impact;
    ASSERT_LT(s, 0.0f);
    const float v[3] = {vel.x, vel.y, vel.z}, nn[3] = {n.x, n.y, n.z}, got[3] = {p.vel.x, p.vel.y, p.vel.z};
    int         otherBits = 0;
    for (int c = 0; c < 3; c++) {
        const float keep = (v[c] - s * nn[c]) * (1.0f - 0.35f * 1.0f);
        EXPECT_EQ(bitsOf(got[c]), bitsOf(keep + ((nn[c] * -s) * 0.95f) * 0.6f)) << "component " << c;
        otherBits += bitsOf(keep + ((nn[c] * -s) * 0.95f) * 0.6f) != bitsOf(keep + nn[c] * ((-s * 0.95f) * 0.6f));
    }
    EXPECT_GT(otherBits, 0) << "the inputs tell the two orders apart";
}

// Three points of mass 1 whose x sum to 5: the origin moves by 5 / 3, which is
// 1.66666663 where 5 x (1 / 3) would be 1.66666675.
TEST_F(QoverRigTest, TheOriginMovesByTheDisplacementDividedByTheMass)
{
    QoverRig* rig = qoverRigCreate();
    for (const float x : {0.0f, 2.0f, 3.0f}) {
        const QoverPointDesc d = {kQoverPointMoving, {x, -500.0f, 0.0f}, 1.0f, 0.6f, 1.0f};
        qoverRigAddPoint(rig, &d);
    }
    rig->origin = {0.0f, -500.0f, 0.0f};
    qoverRigRelax(rig);
    EXPECT_EQ(bitsOf(rig->origin.x), 0x3FD55555u);
}

// A thigh follows the hips by (parent Z x |dX| + parent X x (|dY| + |dZ|)) /
// (|dX| + |dY| + |dZ|), divided per component: a product by the rounded
// reciprocal gives another frame for this pose.
TEST_F(QoverRigTest, AThighFrameFollowsTheHipsByADivision)
{
    using namespace qovervec;
    ActorPerson p({0.0f, -300.0f, 0.0f});
    QoverRig*   rig = qoverRigCreateRider(&p.actor, 0);
    const QVec3 v   = {0.0f, 0.0f, 0.0f};
    qoverStartRiderMotion(rig, &p.actor, nullptr, &v);
    const QVec3 kAt[5] = {{0, -140, 0}, {1, -100, 10}, {-1, -100, -10}, {}, {10, -60, -12}};
    for (uint32_t i = 0; i < rig->pointCount; i++) {
        rig->points[i].kind = kQoverPointFixed;  // the step leaves them where they are
        if (i < 5 && i != 3)
            rig->points[i].pos = kAt[i];
    }
    qoverStepRiderMotion(rig, &p.actor);
    ASSERT_EQ(std::memcmp(&rig->points[4].pos, &kAt[4], sizeof kAt[4]), 0);

    const QMatrix& hips = rig->points[1].frame;
    auto follow = [&](bool divided) {
        const QVec3 y  = unit(sub(kAt[2], kAt[4]));
        const QVec3 px = row(hips, 0), py = row(hips, 1);
        QVec3       pz = row(hips, 2);
        const float dX = dot(y, px), dY = dot(y, py), dZ = dot(y, pz);
        if (dX < 0.0f)
            pz = scale(pz, -1.0f);
        const float sum = std::fabs(dX) + std::fabs(dY) + std::fabs(dZ);
        const QVec3 r   = add(scale(pz, std::fabs(dX)), scale(px, std::fabs(dY) + std::fabs(dZ)));
        QVec3       x   = unit(divided ? divide(r, sum) : scale(r, 1.0f / sum));
        const QVec3 z   = unit(scale(cross(x, y), -1.0f));
        x               = unit(scale(cross(y, z), -1.0f));
        return rows(x, y, z);
    };
    const QMatrix want = follow(true), other = follow(false);
    ASSERT_NE(std::memcmp(want.m, other.m, sizeof want.m), 0) << "the pose tells the two apart";
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(bitsOf(rig->points[4].frame.m[r][c]), bitsOf(want.m[r][c])) << "row " << r << " column " << c;
}

// Two points of mass 1 flying apart on a stick of weight 3 and rest 10, worked
// by hand: each pass moves both ends to (1 x own + 3 x vote) / 4, so the two
// passes give 1/9 and then -0.5/10.5 (relative x -5.5/5.5 about the origin at
// 5); the stick then swings back and is at rest on the third step. y is the
// fall alone: -500 + 1.58 per step, each sum rounded to float.
TEST_F(QoverRigTest, AStretchedStickFollowsItsWorkedTrajectoryBitForBit)
{
    QoverRig*            rig = qoverRigCreate();
    const QoverPointDesc a   = {kQoverPointMoving, {0.0f, -500.0f, 0.0f}, 1.0f, 0.6f, 1.0f};
    const QoverPointDesc b   = {kQoverPointMoving, {10.0f, -500.0f, 0.0f}, 1.0f, 0.6f, 1.0f};
    qoverRigAddPoint(rig, &a);
    qoverRigAddPoint(rig, &b);
    ASSERT_EQ(qoverRigAddStick(rig, 0, 1, 3.0f), 0u);
    rig->points[0].vel = {-2.0f, 0.0f, 0.0f};
    rig->points[1].vel = {2.0f, 0.0f, 0.0f};
    rig->origin        = {5.0f, -500.0f, 0.0f};
    struct Step {
        float    ax, bx, avx;
        uint32_t y, vy;  // both points, and the origin's y
    };
    const Step kSteps[] = {
        {-0.5f, 10.5f, -0.5f, 0xC3F935C3u, 0x3FCA3D00u},
        {-0.25f, 10.25f, 0.25f, 0xC3F7A149u, 0x404A3D00u},
        {0.0f, 10.0f, 0.25f, 0xC3F54292u, 0x4097ADC0u},
    };
    for (const Step& s : kSteps) {
        qoverRigRelax(rig);
        const size_t k = size_t(&s - kSteps);
        const QoverRigPoint &pa = rig->points[0], &pb = rig->points[1];
        EXPECT_EQ(bitsOf(pa.pos.x), bitsOf(s.ax)) << "step " << k;
        EXPECT_EQ(bitsOf(pb.pos.x), bitsOf(s.bx)) << "step " << k;
        EXPECT_EQ(bitsOf(pa.vel.x), bitsOf(s.avx)) << "step " << k;
        EXPECT_EQ(bitsOf(pb.vel.x), bitsOf(-s.avx)) << "step " << k;
        for (const QoverRigPoint* p : {&pa, &pb}) {
            EXPECT_EQ(bitsOf(p->pos.y), s.y) << "step " << k;
            EXPECT_EQ(bitsOf(p->vel.y), s.vy) << "step " << k;
            EXPECT_EQ(bitsOf(p->pos.z), 0u) << "step " << k;
        }
        EXPECT_EQ(bitsOf(rig->origin.x), bitsOf(5.0f)) << "step " << k;
        EXPECT_EQ(bitsOf(rig->origin.y), s.y) << "step " << k;
    }
}

TEST_F(QoverRigTest, FixedPointsEndWhereTheyBegan)
{
    QoverRig*            rig  = qoverRigCreate();
    const QoverPointDesc pin  = {kQoverPointFixed, {0.0f, -200.0f, 0.0f}, 0.1f, 0.6f, 1.0f};
    const QoverPointDesc bob  = {kQoverPointMoving, {40.0f, -200.0f, 0.0f}, 0.1f, 0.6f, 1.0f};
    qoverRigAddPoint(rig, &pin);
    qoverRigAddPoint(rig, &bob);
    qoverRigAddStick(rig, 0, 1, 24.0f);
    rig->origin = bob.pos;
    for (int i = 0; i < 50; i++) {
        qoverRigRelax(rig);
        EXPECT_EQ(std::memcmp(&rig->points[0].pos, &pin.pos, sizeof pin.pos), 0);
    }
    EXPECT_NEAR(distance(rig->points[0].pos, rig->points[1].pos), 40.0f, 1.0f) << "the pendulum keeps its length";
    EXPECT_GT(rig->points[1].pos.y, -199.0f) << "and swings down";
}

TEST_F(QoverRigTest, CapacityAndKindsAreEnforced)
{
    QoverRig*      rig = qoverRigCreate();
    QoverPointDesc d   = {3, {0.0f, 0.0f, 0.0f}, 0.1f, 0.6f, 1.0f};
    EXPECT_EQ(qoverRigAddPoint(rig, &d), 0xFFFFFFFFu) << "kind above 2";
    EXPECT_EQ(rig->pointCount, 0u);
    d.kind = kQoverPointBike;
    for (uint32_t i = 0; i < 15; i++) {
        d.pos.x = float(i);
        EXPECT_EQ(qoverRigAddPoint(rig, &d), i);
    }
    EXPECT_EQ(qoverRigAddPoint(rig, &d), kQoverRefused);
    EXPECT_EQ(rig->pointCount, 15u);
    for (uint32_t i = 0; i < 22; i++)
        EXPECT_EQ(qoverRigAddStick(rig, 0, 1 + i % 14, 1.0f), i);
    EXPECT_EQ(qoverRigAddStick(rig, 0, 1, 1.0f), kQoverRefused);
    EXPECT_EQ(qoverRigAddStickLinked(rig, 0, 1, 2, 3, 1.0f, 1.0f), kQoverRefused);
    const QoverHingeDesc h = {1, 2, 0, 1, 2, 0, 1, 2, 1.0f};
    for (uint32_t i = 0; i < 7; i++)
        EXPECT_EQ(qoverRigAddHingeSwing(rig, &h), i);
    EXPECT_EQ(qoverRigAddHingeTwist(rig, &h), kQoverRefused);
    EXPECT_EQ(qoverRigAddBone(rig, &h), kQoverRefused);
    EXPECT_EQ(rig->hingeCount, 7u);
    QoverRig* other = qoverRigCreate();
    EXPECT_EQ(qoverRigAddStick(other, 0, 1, 1.0f), kQoverRefused) << "a stick needs its points";
}

TEST_F(QoverRigTest, RegisteredRigsNeverOutliveTheirLevel)
{
    ActorPerson    p({0.0f, -200.0f, 0.0f});
    QoverRig* kept = qoverRigCreateRider(&p.actor, 0);
    const int keptSlot = gQoverRigs[0] == kept ? 0 : 1;
    void*     mark     = qmemStaticMark();
    QoverRig* gone     = qoverRigCreateRider(&p.actor, 0);
    ASSERT_EQ(gQoverRigs[keptSlot ^ 1], gone);
    qmemStaticRelease(mark);
    QoverRig* bike = qoverRigCreateTriangle();
    ASSERT_EQ(bike, gone) << "the released storage is handed out again";
    EXPECT_NE(gQoverRigs[0], bike);
    EXPECT_NE(gQoverRigs[1], bike);
    qoverRigSelect(bike);
    EXPECT_EQ(gQoverRigIndex, uint32_t(keptSlot)) << "a bike rig selects no slot";

    QoverRig* again     = qoverRigCreateRider(&p.actor, 0);
    const int againSlot = gQoverRigs[0] == again ? 0 : 1;
    ASSERT_EQ(gQoverRigs[againSlot], again);
    mark = qmemStaticMark();
    qmemStaticRelease(static_cast<uint8_t*>(mark) - 4096);  // takes `again` with it
    qoverRigSelect(kept);
    EXPECT_EQ(gQoverRigs[againSlot], nullptr) << "a rig released with the heap is dropped";
}

TEST_F(QoverRigTest, ModesSetWeightsAndStrengths)
{
    ActorPerson    p({0.0f, -200.0f, 0.0f});
    QoverRig* rig = qoverRigCreateRider(&p.actor, 0);
    const QVec3 v = {0.0f, 0.0f, 0.0f};
    qoverStartRiderMotion(rig, &p.actor, nullptr, &v);
    EXPECT_EQ(rig->firstStep, 1u);
    for (uint32_t i = 0; i < 14; i++)
        for (int r = 0; r < 3; r++) {
            const float* f = rig->points[i].frame.m[r];
            EXPECT_NEAR(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 1.0f, 1e-4f)
                << "point " << i << ": frames are written before the modes read them";
        }

    qoverRigGoLimp(rig);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(rig->sticks[gQoverStickIdx[i]].weight, 0.0f);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(rig->hinges[gQoverHingeIdx[i]].strength, 0.0f);
    for (int i = 0; i < 3; i++)
        rig->sticks[gQoverBackIdx[i]].weight = 1.0f;
    qoverRigEndLimp(rig);
    const float kBack[3] = {4.8f, 24.0f, 24.0f};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(rig->sticks[gQoverBackIdx[i]].weight, kBack[i]) << i;
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(rig->sticks[gQoverStickIdx[i]].weight, 24.0f) << i;
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(rig->hinges[gQoverHingeIdx[i]].strength, 1.0f) << i;
    // Ending stiff arms puts the four arm sticks back to 24.
    for (int i = 0; i < 8; i++)
        rig->sticks[gQoverStickIdx[i]].weight = 0.0f;
    qoverRigEndStiff(rig);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(rig->sticks[gQoverStickIdx[i]].weight, i < 4 ? 24.0f : 0.0f) << i;
    for (int i = 4; i < 8; i++)
        rig->sticks[gQoverStickIdx[i]].weight = 24.0f;

    rig->points[3].flags |= kQoverTouched;
    qoverRigGoLimp(rig);
    EXPECT_EQ(gQoverLimp[gQoverRigIndex], 1);
    EXPECT_EQ(rig->sticks[gQoverStickIdx[0]].weight, 24.0f) << "touching: only the flag";
    rig->points[3].flags = 0;

    qoverRigGoStiff(rig);
    EXPECT_EQ(gQoverLimp[gQoverRigIndex], 0) << "stiff ends limp";
    EXPECT_EQ(rig->hinges[gQoverHingeIdx[4]].strength, 0.0f);
    EXPECT_EQ(rig->hinges[gQoverHingeIdx[5]].strength, 0.0f);
    qoverStepRiderMotion(rig, &p.actor);
    EXPECT_EQ(gQoverStiff[gQoverRigIndex], 0) << "stiff lasts one step";
    EXPECT_EQ(rig->hinges[gQoverHingeIdx[4]].strength, 1.0f);

    qoverRigEase(rig);
    qoverStepRiderMotion(rig, &p.actor);
    EXPECT_EQ(qoverRigHandsHolding(), 0) << "no edge within reach";
    EXPECT_EQ(rig->points[11].kind, kQoverPointMoving);

    qoverRigRequestRelaxed(rig);
    rig->points[4].flags |= kQoverTouched;
    qoverStepRiderMotion(rig, &p.actor);
    EXPECT_EQ(rig->points[4].kind, kQoverPointFixed) << "relaxed: touching points freeze";
    qoverRigClearRelaxed(rig);
    EXPECT_EQ(rig->points[4].kind, kQoverPointMoving);
    qoverRigRequestSticky(rig);
    qoverStepRiderMotion(rig, &p.actor);
    EXPECT_EQ(rig->hingeCount, 0u);
    qoverRigClearSticky(rig);
    EXPECT_EQ(rig->hingeCount, 6u);
    rig->hingeCount = 0;
    qoverRigClearRelaxed(rig);
    EXPECT_EQ(rig->hingeCount, 6u);

    // Releasing the hands frees both; clearing sticky puts back bounce 0.6 and friction 1.
    rig->points[11].kind = rig->points[12].kind = kQoverPointFixed;
    qoverRigReleaseHands(rig);
    EXPECT_EQ(rig->points[11].kind, kQoverPointMoving);
    EXPECT_EQ(rig->points[12].kind, kQoverPointMoving);
    ActorPerson b({0.0f, -200.0f, 0.0f});
    QoverRig*   bouncy = qoverRigCreateRider(&b.actor, 1);
    const QVec3 thrown = {4.0f, -6.0f, 2.0f};
    qoverStartRiderMotion(bouncy, &b.actor, nullptr, &thrown);
    for (uint32_t i = 0; i < 14; i++) {
        EXPECT_EQ(bouncy->points[i].vel.x, 2.0f) << "half the velocity";
        EXPECT_EQ(bouncy->points[i].vel.y, -3.0f);
    }
    qoverRigClearSticky(bouncy);
    for (uint32_t i = 0; i < 14; i++) {
        EXPECT_EQ(bouncy->points[i].bounce, 0.6f) << i;
        EXPECT_EQ(bouncy->points[i].friction, 1.0f) << i;
    }
}

// Limp and stiff easing: each listed point moves a fifth of the way toward
// its base point plus the offset through the named point's whole frame.
TEST_F(QoverRigTest, LimpAndStiffEaseTowardTheirOffsets)
{
    ActorPerson p({0.0f, -300.0f, 0.0f});
    QoverRig*   rig = qoverRigCreateRider(&p.actor, 0);
    for (uint32_t i = 0; i < 14; i++)
        rig->points[i].pos = {float(i) * 10.0f, float(i) * -5.0f, float(i) * 3.0f};
    const struct {
        int    point;
        int    axis;  // 0 x, 1 y, 2 z
        QAngle turn;
        QVec3  at;
    } kFrames[] = {{0, 1, 0x1000, {1, 2, 3}}, {1, 0, 0x0800, {-4, 5, 6}}, {2, 2, 0x0C00, {7, -8, 9}}, {7, 1, 0x2000, {2, 2, -2}}};
    for (const auto& f : kFrames) {
        QMatrix& m = rig->points[f.point].frame;
        qmatrixIdentity(&m);
        if (f.axis == 0)
            qmatrixRotateX(&m, &m, f.turn);
        else if (f.axis == 1)
            qmatrixRotateY(&m, &m, f.turn);
        else
            qmatrixRotateZ(&m, &m, f.turn);
        m.m[3][0] = f.at.x, m.m[3][1] = f.at.y, m.m[3][2] = f.at.z;
    }
    struct EaseRow {
        int   point, base, frame;
        QVec3 offset;
    };
    auto check = [&](const EaseRow* rows, int n, void (*step)(QoverRig*)) {
        QVec3 want[14];
        for (int i = 0; i < n; i++) {
            const EaseRow& e = rows[i];
            QVec3          t;
            qmatrixTransformPoint(&t, &rig->points[e.frame].frame, &e.offset);
            const QVec3 b = rig->points[e.base].pos, o = rig->points[e.point].pos;
            want[i]       = {0.8f * o.x + 0.2f * (b.x + t.x), 0.8f * o.y + 0.2f * (b.y + t.y),
                             0.8f * o.z + 0.2f * (b.z + t.z)};
        }
        step(rig);
        for (int i = 0; i < n; i++) {
            const QVec3& got = rig->points[rows[i].point].pos;
            EXPECT_NEAR(got.x, want[i].x, 1e-3f) << rows[i].point;
            EXPECT_NEAR(got.y, want[i].y, 1e-3f) << rows[i].point;
            EXPECT_NEAR(got.z, want[i].z, 1e-3f) << rows[i].point;
        }
    };
    const EaseRow kLimp[8] = {
        {9, 7, 0, {16.76f, -25.205f, 13.824f}},  {10, 8, 0, {-8.498f, -29.081f, 13.993f}},
        {11, 7, 0, {14.058f, -26.699f, 36.762f}}, {12, 8, 0, {-6.603f, -32.332f, 36.852f}},
        {3, 1, 1, {0.0f, 29.405f, 40.043f}},      {4, 2, 2, {0.0f, 27.904f, 13.288f}},
        {5, 1, 1, {0.0f, -7.461f, 60.906f}},      {6, 2, 2, {0.0f, -9.087f, 37.628f}},
    };
    check(kLimp, 8, qoverRigBlendToPose);
    // Stiff arms: hands (0, 0, 54) and elbows (0, 0, 29) through the right shoulder's frame, both sides.
    const EaseRow kStiff[4] = {{11, 7, 7, {0, 0, 54}}, {12, 8, 7, {0, 0, 54}}, {9, 7, 7, {0, 0, 29}}, {10, 8, 7, {0, 0, 29}}};
    check(kStiff, 4, qoverRigAimHands);
}

// After a rag-doll step each point carries the frame of its segment, built
// from the points: the rows each construction fixes are checked against the
// final positions (nothing moves them after the frames in a plain step).
TEST_F(QoverRigTest, PointsCarryTheFramesOfTheirSegments)
{
    auto rowOf = [](const QMatrix& m, int r) { return QVec3{m.m[r][0], m.m[r][1], m.m[r][2]}; };
    auto unitOf = [](QVec3 v) {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return QVec3{v.x / l, v.y / l, v.z / l};
    };
    auto diff = [](const QVec3& a, const QVec3& b) { return QVec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto crossOf = [](const QVec3& a, const QVec3& b) {
        return QVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto near = [](const QVec3& got, const QVec3& want, const char* what, int point) {
        EXPECT_NEAR(got.x, want.x, 2e-4f) << what << " of point " << point;
        EXPECT_NEAR(got.y, want.y, 2e-4f) << what << " of point " << point;
        EXPECT_NEAR(got.z, want.z, 2e-4f) << what << " of point " << point;
    };
    // plain, sticky, and plain with the left shin folded back on its thigh
    // and the hands pushed out sideways (a snap below zero, a reflection off X)
    for (int loose : {0, 1, 2}) {
        SCOPED_TRACE(loose == 1 ? "sticky" : loose ? "folded" : "plain");
        ActorPerson p({0.0f, -3000.0f, 0.0f});
        QoverRig*   rig = qoverRigCreateRider(&p.actor, 0);
        const QVec3 v   = {3.0f, -2.0f, 1.0f};
        qoverStartRiderMotion(rig, &p.actor, nullptr, &v);
        if (loose == 1)
            qoverRigRequestSticky(rig);
        if (loose == 2) {
            QoverRigPoint* pt = rig->points;
            pt[6].pos = pt[6].prev = {pt[4].pos.x + 0.9f * (pt[2].pos.x - pt[4].pos.x),
                                      pt[4].pos.y + 0.9f * (pt[2].pos.y - pt[4].pos.y),
                                      pt[4].pos.z + 0.9f * (pt[2].pos.z - pt[4].pos.z)};
            for (int h : {11, 12}) {
                pt[h].pos.x += h == 11 ? -20.0f : 20.0f;
                pt[h].prev = pt[h].pos;
            }
        }
        for (int i = 0; i < (loose == 2 ? 1 : 3); i++)
            qoverStepRiderMotion(rig, &p.actor);
        auto P = [&](int i) { return rig->points[i].pos; };
        auto F = [&](int i) -> const QMatrix& { return rig->points[i].frame; };
        // X rows (and Z rows) of the frames from points: hips (1, 2, 0, 1), chest (7, 8, 8, 0), head (7, 8, 13, 7)
        const struct {
            int a, b, c, e;
            int holders[3];
        } kFromPoints[] = {{1, 2, 0, 1, {0, 1, 2}}, {7, 8, 8, 0, {7, 8, -1}}, {7, 8, 13, 7, {13, -1, -1}}};
        for (const auto& f : kFromPoints) {
            const QVec3 x = unitOf(diff(P(f.a), P(f.b)));
            const QVec3 c = crossOf(x, diff(P(f.c), P(f.e)));
            const QVec3 z = unitOf({-c.x, -c.y, -c.z});
            for (int h : f.holders)
                if (h >= 0) {
                    near(rowOf(F(h), 0), x, "X", h);
                    near(rowOf(F(h), 2), z, "Z", h);
                }
        }
        // Y rows of the following frames: thighs (2, 4), (1, 3), upper arms (8, 10), (7, 9)
        const int kFollow[4][3] = {{4, 2, 4}, {3, 1, 3}, {10, 8, 10}, {9, 7, 9}};
        for (const auto& f : kFollow)
            near(rowOf(F(f[0]), 1), unitOf(diff(P(f[1]), P(f[2]))), "Y", f[0]);
        // Shins and forearms: followed when sticky; else the shins snap to the
        // thigh (same X row) and the forearms reflect about the upper arm's X.
        const int kLower[4][4] = {{6, 4, 6, 4}, {5, 3, 5, 3}, {12, 10, 12, 1}, {11, 9, 11, 0}};
        for (const auto& l : kLower) {
            const QVec3 y = unitOf(diff(P(l[1]), P(l[2])));
            if (loose == 1) {
                near(rowOf(F(l[0]), 1), y, "Y", l[0]);
            } else if (l[0] == 6 || l[0] == 5) {
                near(rowOf(F(l[0]), 0), rowOf(F(l[3]), 0), "X", l[0]);
                const QVec3 py = rowOf(F(l[3]), 1), gy = rowOf(F(l[0]), 1);
                const float k  = y.x * py.x + y.y * py.y + y.z * py.z;
                EXPECT_NEAR(gy.x * py.x + gy.y * py.y + gy.z * py.z, std::fabs(k), 2e-3f) << l[0];
                if (loose == 2 && l[0] == 6) {
                    EXPECT_LT(k, -0.5f) << "the folded shin snaps from below zero";
                }
            } else {
                const QVec3 px = rowOf(F(l[1]), 0), d = diff(P(l[1]), P(l[2]));
                const float a  = std::fabs(d.x * px.x + d.y * px.y + d.z * px.z);
                const float k  = l[3] ? -a : a;
                if (loose == 2) {
                    EXPECT_GT(a, 1.0f) << "the pushed hand leaves the upper arm's plane";
                }
                const QVec3 y2 = unitOf({d.x + 2 * k * px.x, d.y + 2 * k * px.y, d.z + 2 * k * px.z});
                near(rowOf(F(l[0]), 1), y2, "Y", l[0]);
                // Z' = parent Z x g + w x (1 - g), w = unit(-(parent X x Y)), g = |parent X . Y|; X = unit(-(Y x Z'))
                const QVec3 pz = rowOf(F(l[1]), 2), c = crossOf(px, y2);
                const QVec3 w  = unitOf({-c.x, -c.y, -c.z});
                const float g  = std::fabs(px.x * y2.x + px.y * y2.y + px.z * y2.z);
                const QVec3 z1 = {pz.x * g + w.x * (1 - g), pz.y * g + w.y * (1 - g), pz.z * g + w.z * (1 - g)};
                const QVec3 cx = crossOf(y2, z1);
                near(rowOf(F(l[0]), 0), unitOf({-cx.x, -cx.y, -cx.z}), "X", l[0]);
            }
        }
        for (uint32_t i = 0; i < 14; i++)
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(F(i).m[3][c], 0.0f) << i;
        // Joint 0: the actor oriented by the hips, Y row up and Z row as the reference.
        {
            QActor      scratch = p.actor;
            const QAngle zero[3] = {0, 0, 0};
            const QVec3  up = rowOf(F(0), 1), z = rowOf(F(0), 2), x = rowOf(F(0), 0);
            QMatrix      ref{};
            const QVec3* refRows[3] = {&z, &up, &x};
            for (int r = 0; r < 3; r++)
                ref.m[r][0] = refRows[r]->x, ref.m[r][1] = refRows[r]->y, ref.m[r][2] = refRows[r]->z;
            scratch.euler[0] = scratch.euler[1] = scratch.euler[2] = 0;
            QMatrix oriented;
            qactorOrient(&scratch, zero, &up, &ref, &oriented);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(p.pose->rec[0].joints[0][k], scratch.euler[k], 1) << "joint 0";
        }
        // Joint angles: each segment in its parent's frame (by the points that carry them).
        const int kJoints[10][3] = {{1, 0, 7},  {2, 7, 13}, {3, 7, 10}, {4, 10, 12}, {6, 7, 9},
                                    {7, 9, 11}, {9, 0, 4},  {10, 4, 6}, {12, 0, 3},  {13, 3, 5}};
        for (const auto& j : kJoints) {
            QMatrix t, m;
            qoverTransposeRotation(&t, &F(j[1]));
            qoverMul3(&m, &t, &F(j[2]));
            int16_t want[3];
            qoverMatrixToAngles(&m, want);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(p.pose->rec[0].joints[j[0]][k], want[k], 1) << "joint " << j[0];
        }
        if (loose == 1)
            qoverRigClearSticky(rig);
    }
}

// A pitch turns points 1 to 12 about point 0 in point 0's frame; the chest
// and the head stay; the turn adds no velocity.
TEST_F(QoverRigTest, PitchTurnsTheLimbsInTheChestsFrame)
{
    ActorPerson p({0.0f, -3000.0f, 0.0f});
    QoverRig*   rig = qoverRigCreateRider(&p.actor, 0);
    for (uint32_t i = 0; i < 14; i++)
        rig->points[i].pos = rig->points[i].prev = {float(i) * 7.0f, -3000.0f - float(i) * 3.0f, float(i % 5) * 4.0f};
    QMatrix& f = rig->points[0].frame;
    qmatrixIdentity(&f);
    qmatrixRotateY(&f, &f, 0x1800);
    qmatrixRotateZ(&f, &f, 0x0900);
    QVec3 before[14];
    for (uint32_t i = 0; i < 14; i++)
        before[i] = rig->points[i].pos;
    qoverRigRequestPitch(rig, &p.actor, 0x2000);
    qoverRigApplyPitch(rig);
    const QVec3 X = {f.m[0][0], f.m[0][1], f.m[0][2]}, Y = {f.m[1][0], f.m[1][1], f.m[1][2]},
                Z = {f.m[2][0], f.m[2][1], f.m[2][2]};
    for (uint32_t i = 0; i < 14; i++) {
        QVec3 want = before[i];
        if (i >= 1 && i <= 12) {
            const QVec3 o = {before[i].x - before[0].x, before[i].y - before[0].y, before[i].z - before[0].z};
            QVec3       l = {dot3(o, X), dot3(o, Y), dot3(o, Z)};
            qvec3RotateX(&l, &l, 0x2000);
            want = {before[0].x + X.x * l.x + Y.x * l.y + Z.x * l.z, before[0].y + X.y * l.x + Y.y * l.y + Z.y * l.z,
                    before[0].z + X.z * l.x + Y.z * l.y + Z.z * l.z};
        }
        EXPECT_NEAR(rig->points[i].pos.x, want.x, 1e-3f) << i;
        EXPECT_NEAR(rig->points[i].pos.y, want.y, 1e-3f) << i;
        EXPECT_NEAR(rig->points[i].pos.z, want.z, 1e-3f) << i;
        EXPECT_EQ(std::memcmp(&rig->points[i].prev, &rig->points[i].pos, sizeof(QVec3)), 0) << i;
    }
    qoverRigClearPitch(rig);
}

TEST_F(QoverRigTest, PitchWaitsForTheSecondStep)
{
    ActorPerson    a({0.0f, -300.0f, 0.0f}), b({0.0f, -300.0f, 0.0f});
    QoverRig* ra = qoverRigCreateRider(&a.actor, 0);
    QoverRig* rb = qoverRigCreateRider(&b.actor, 0);
    const QVec3 v = {0.0f, 0.0f, 0.0f};
    qoverStartRiderMotion(ra, &a.actor, nullptr, &v);
    qoverRigRequestPitch(ra, &a.actor, 0x1000);
    qoverStartRiderMotion(rb, &b.actor, nullptr, &v);
    qoverStepRiderMotion(ra, &a.actor);
    qoverStepRiderMotion(rb, &b.actor);
    EXPECT_EQ(std::memcmp(ra->points, rb->points, sizeof ra->points), 0) << "not on the first step";
    qoverStepRiderMotion(ra, &a.actor);
    qoverStepRiderMotion(rb, &b.actor);
    EXPECT_NE(std::memcmp(ra->points, rb->points, sizeof ra->points), 0) << "from the second step on";
    qoverRigClearPitch(ra);
}

TEST_F(QoverRigTest, GeometryHelpers)
{
    // Row r of the product is row r of B times A, summed in double: in float
    // 1e8 + 1 - 1e8 would come out 0.
    QMatrix a{}, b{}, out;
    a.m[0][0] = 1e8f, a.m[1][0] = 1.0f, a.m[2][0] = -1e8f;
    b.m[0][0] = b.m[0][1] = b.m[0][2] = 1.0f;
    qoverMul3(&out, &a, &b);
    EXPECT_EQ(out.m[0][0], 1.0f);
    // nothing reaches the fourth row or column
    QMatrix pa, pb;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            pa.m[i][j] = float(i + j + 1), pb.m[i][j] = float(i * j + 2);
    qoverMul3(&out, &pa, &pb);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(out.m[3][i], 0.0f) << i;
        EXPECT_EQ(out.m[i][3], 0.0f) << i;
    }
    int16_t four[4] = {5, 6, 7, 8};
    qoverZeroAngles(four);
    EXPECT_EQ(four[2], 0);
    EXPECT_EQ(four[3], 8);
    QMatrix r{};
    r.m[0][1] = 1.0f, r.m[1][0] = -1.0f, r.m[2][2] = 1.0f;  // a quarter turn about z
    int16_t angles[3];
    qoverMatrixToAngles(&r, angles);
    EXPECT_EQ(angles[0], 0);
    EXPECT_EQ(angles[1], 0);
    EXPECT_EQ(angles[2], 0x4000);
    QMatrix g{};
    g.m[0][2] = -1.0f, g.m[1][1] = 1.0f, g.m[2][0] = 1.0f;  // x along -z: the gimbal branch
    qoverMatrixToAngles(&g, angles);
    EXPECT_EQ(angles[1], 0x4000);
    EXPECT_EQ(angles[2], 0);

    // Every entry where the formulas name it, on a general matrix; the
    // branch turns on s = |row 0's first two| above 0.01.
    auto toAngle = [](double rad) { return int(std::lround(rad / (2.0 * M_PI) * 65536.0)); };
    QMatrix t{};
    const float kT[3][3] = {{0.48f, 0.6f, -0.64f}, {-0.8f, 0.36f, -0.48f}, {0.0f, 0.8f, 0.6f}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            t.m[r][c] = kT[r][c];
    qoverMatrixToAngles(&t, angles);
    EXPECT_NEAR(angles[0], toAngle(std::atan2(-0.48, 0.6)), 2);
    EXPECT_NEAR(angles[1], toAngle(std::atan2(0.64, std::hypot(0.48, 0.6))), 2);
    EXPECT_NEAR(angles[2], toAngle(std::atan2(0.6, 0.48)), 2);
    struct EdgeCase {
        float m01;
        int   z;
    };
    for (const EdgeCase& e : {EdgeCase{0.0099f, 0}, EdgeCase{0.01f, 0}, EdgeCase{0.010005f, 0x4000}}) {
        QMatrix k{};
        k.m[0][1] = e.m01, k.m[0][2] = -0.9999f, k.m[1][1] = 0.8f, k.m[2][1] = -0.6f, k.m[2][2] = 0.01f;
        qoverMatrixToAngles(&k, angles);
        EXPECT_EQ(angles[2], e.z) << e.m01;
        EXPECT_NEAR(angles[0], e.z ? toAngle(std::atan2(0.0, 0.01)) : toAngle(std::atan2(0.6, 0.8)), 2) << e.m01;
    }

    // The transpose turns the 3x3 part only.
    QMatrix full, tr;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            full.m[r][c] = float(r * 4 + c + 1);
    qoverTransposeRotation(&tr, &full);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(tr.m[r][c], r < 3 && c < 3 ? full.m[c][r] : full.m[r][c]) << r << c;

    QVec3       v = {1.0f, 2.0f, 3.0f};
    const QVec3 to = {11.0f, 12.0f, 13.0f};
    qoverBlendVec(&v, &to);
    EXPECT_NEAR(v.x, 3.0f, 1e-5f);
    EXPECT_NEAR(v.z, 5.0f, 1e-5f);
}

TEST_F(QoverRigTest, BikeTriangleFollowsItsRig)
{
    ActorPerson    bike({100.0f, -300.0f, 50.0f});
    QoverRig* rig = qoverRigCreateTriangle();
    EXPECT_EQ(rig->pointCount, 3u);
    EXPECT_EQ(rig->points[0].kind, kQoverPointBike);
    EXPECT_EQ(rig->points[2].friction, 0.4f);
    QMatrix m;
    qmatrixIdentity(&m);
    qmatrixRotateX(&m, &m, 0x4000);  // the triangle lies flat
    const QVec3  vel  = {2.0f, 0.0f, 0.0f};
    const QAngle spin[3] = {0, 0, 0};
    qoverStartBikeMotion(rig, &bike.actor, &m, &vel, spin);
    EXPECT_NEAR(rig->points[1].pos.x, 130.0f, 1e-4f);
    EXPECT_EQ(rig->points[0].vel.x, 1.0f) << "half the velocity";
    for (int i = 0; i < 200; i++)
        qoverStepBikeMotion(rig, &bike.actor);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_LE(rig->points[i].pos.y, -19.99f);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_NEAR(distance(rig->sticks[i].a->pos, rig->sticks[i].b->pos), rig->sticks[i].rest, 0.01f * rig->sticks[i].rest);
    EXPECT_EQ(bike.actor.position.x, rig->origin.x);

    // Far from the floor: the frame is (Z', X', Y') with X' from the midpoint
    // of points 1 and 2 toward point 0, Z' from point 2 toward point 1.
    ActorPerson high({1000.0f, -3000.0f, 500.0f});
    QoverRig*   air = qoverRigCreateTriangle();
    QMatrix     tilt;
    qmatrixIdentity(&tilt);
    qmatrixRotateX(&tilt, &tilt, 0x1000);
    qmatrixRotateY(&tilt, &tilt, 0x0800);
    qoverStartBikeMotion(air, &high.actor, &tilt, &vel, spin);
    qoverStepBikeMotion(air, &high.actor);
    const QVec3 &p0 = air->points[0].pos, &p1 = air->points[1].pos, &p2 = air->points[2].pos;
    QVec3       xr = {p0.x - (p1.x + p2.x) / 2, p0.y - (p1.y + p2.y) / 2, p0.z - (p1.z + p2.z) / 2};
    QVec3       zr = {p1.x - p2.x, p1.y - p2.y, p1.z - p2.z};
    qoverUnit(&xr);
    qoverUnit(&zr);
    const QVec3 yr = {zr.y * xr.z - zr.z * xr.y, zr.z * xr.x - zr.x * xr.z, zr.x * xr.y - zr.y * xr.x};
    const QVec3 rows[3] = {zr, xr, yr};
    for (uint32_t i = 0; i < 3; i++)
        for (int r = 0; r < 3; r++) {
            EXPECT_NEAR(air->points[i].frame.m[r][0], rows[r].x, 1e-5f) << i << r;
            EXPECT_NEAR(air->points[i].frame.m[r][1], rows[r].y, 1e-5f) << i << r;
            EXPECT_NEAR(air->points[i].frame.m[r][2], rows[r].z, 1e-5f) << i << r;
        }
}
}  // namespace
