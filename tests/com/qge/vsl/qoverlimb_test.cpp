/*
 * Checks the solver that bends a two-segment arm or leg so that its end meets a target.
 * qoverLimbsInit measures the segments from the actor's model, qoverSetLimbTargets stores a target
 * and a bend direction and flags the limb, and qoverSolveLimbs writes joint angles into the
 * actor's pose and clears the flags, so a target has to be set again before each solve. The tests
 * turn the written angles back into matrices and add up the segments to find where the limb ends.
 * Some also read gQoverLimbWork for the solver's intermediate vectors.
 */
#include "com/qge/vsl/qoverlimb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "com/qge/LmIF/lmifqactor.h"
#include "com/qge/vsl/qovervec.h"
#include "support/bits.h"
#include "support/actormodel.h"
#include "support/qtwmdlengine.h"

namespace {
// A rider actor on a model whose parts lie as the rider skeleton's.
struct Person {
    QtwMdlEngine engine;
    std::string  modl  = actorRiderModel();
    QActor*      actor = nullptr;
    QActorPose*  pose  = nullptr;
    // Builds the actor in order: engine, maths tables, static memory and actor tables come before
    // the actor, and the model is attached before the rider setup. Returns false if the engine,
    // the memory or the model object fails.
    bool         start()
    {
        if (!engine.start())
            return false;
        qmathInitTables();
        if (qmemStaticInit(1u << 20) != 1)
            return false;
        qactorTableInit();
        qactorClearPoseTables();
        actor           = qactorCreate(kQactorPerson);
        actor->modelObj = qtwmatCreateObject(qtwTestLoadModel(modl));
        qactorSetupRider(actor);
        pose = actor->pose;
        return actor->modelObj != nullptr;
    }
    ~Person()
    {
        // The model object is freed while the engine still runs. The null checks cover a start
        // that failed before the actor or its model existed.
        if (actor && actor->modelObj)
            qobjFree(actor->modelObj);
        engine.stop();
    }
};

// The rotation whose angles the solver writes: x, then y, then z, row vectors.
QMatrix fromAngles(const int16_t* a)
{
    // The game's own sine and cosine are used, so the angles are read in the units in which the
    // solver writes them.
    const double cx = qmathCos(a[0]), sx = qmathSin(a[0]), cy = qmathCos(a[1]), sy = qmathSin(a[1]);
    const double cz = qmathCos(a[2]), sz = qmathSin(a[2]);
    QMatrix      m{};
    // Each row is one of the segment's axes in its parent's frame. Row 1, the y axis, is the
    // direction in which a limb segment extends.
    const double r[3][3] = {{cy * cz, cy * sz, -sy},
                            {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy},
                            {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m.m[i][j] = float(r[i][j]);
    return m;
}

// local x parent, as the solver composes a segment onto its parent.
QMatrix onto(const QMatrix& local, const QMatrix& parent)
{
    // The products are summed into out, so it has to start at zero.
    QMatrix out{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                out.m[i][j] += local.m[i][k] * parent.m[k][j];
    return out;
}

// root is the part where the limb begins and upper the joint of its upper segment; the lower
// segment's joint is upper + 1.
struct Limb {
    uint32_t flag, root, upper;
    bool     arm;
};
// flag bits 0-3: left arm, right arm, left leg, right leg
const Limb kLimbs[] = {{1, 3, 3, true}, {2, 6, 6, true}, {4, 9, 9, false}, {8, 12, 12, false}};

class QoverLimbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(p.start());
        qoverLimbsInit(p.actor, &limbs);
    }
    void lengths(const Limb& l, float* u, float* w, float* reach) const
    {
        // Rows follow the flag bits, so flags 1, 2, 4 and 8 select rows 0 to 3.
        const float* f[4][3] = {{&limbs.leftUpperArm, &limbs.leftLowerArm, &limbs.reachLeftArm},
                                {&limbs.rightUpperArm, &limbs.rightLowerArm, &limbs.reachRightArm},
                                {&limbs.leftUpperLeg, &limbs.leftLowerLeg, &limbs.reachLeftLeg},
                                {&limbs.rightUpperLeg, &limbs.rightLowerLeg, &limbs.reachRightLeg}};
        const int i = l.flag == 1 ? 0 : l.flag == 2 ? 1 : l.flag == 4 ? 2 : 3;
        *u = *f[i][0], *w = *f[i][1], *reach = *f[i][2];
    }
    QVec3 root(const Limb& l)
    {
        QVec3       r;
        const QVec3 zero = {0.0f, 0.0f, 0.0f};
        qactorGetPartPosition(p.actor, l.root, &zero, &r);
        return r;
    }
    // Where the solved limb's end lies, by composing the written joints.
    QVec3 endOf(const Limb& l, QMatrix* upperOut = nullptr, QMatrix* lowerOut = nullptr)
    {
        QMatrix parent;
        qmatrixIdentity(&parent);  // the actor frame and, with joint 1 at zero, the chest frame
        // Composes upper onto the parent and lower onto upper. The end is then the root plus each
        // segment's length along row 1 of its matrix.
        const QMatrix upper = onto(fromAngles(p.pose->rec[0].joints[l.upper]), parent);
        const QMatrix lower = onto(fromAngles(p.pose->rec[0].joints[l.upper + 1]), upper);
        float u, w, reach;
        lengths(l, &u, &w, &reach);
        const QVec3 r = root(l);
        if (upperOut)
            *upperOut = upper;
        if (lowerOut)
            *lowerOut = lower;
        return {r.x + u * upper.m[1][0] + w * lower.m[1][0], r.y + u * upper.m[1][1] + w * lower.m[1][1],
                r.z + u * upper.m[1][2] + w * lower.m[1][2]};
    }
    Person     p;
    QoverLimbs limbs{};
};

TEST_F(QoverLimbTest, LengthsAndReach)
{
    EXPECT_NEAR(limbs.leftUpperArm, 26.3035f, 1e-3f);
    EXPECT_NEAR(limbs.rightUpperLeg, 37.7620f, 1e-3f);
    // For the left arm that is about 26.30 + 27.15 - 1 = 52.45; a leg keeps its full length, about
    // 37.76 + 33.15 = 70.92.
    EXPECT_EQ(limbs.reachLeftArm, limbs.leftUpperArm + limbs.leftLowerArm - 1.0f) << "an arm stops a unit short";
    EXPECT_EQ(limbs.reachRightLeg, limbs.rightUpperLeg + limbs.rightLowerLeg);
    // each segment the length of its part's offset in the rider skeleton
    const struct {
        const float* length;
        float        want;
    } kParts[8] = {
        {&limbs.leftUpperArm, std::hypot(0.264f, 26.302f, 0.036f)},    // part 4
        {&limbs.leftLowerArm, std::hypot(-0.883f, 27.132f, -0.017f)},  // part 5
        {&limbs.leftLowerLeg, std::hypot(0.0f, 33.151f, 0.456f)},      // part 11
        {&limbs.leftUpperLeg, std::hypot(-0.013f, 37.762f, -0.035f)},  // part 10
        {&limbs.rightUpperArm, std::hypot(-0.265f, 24.302f, 0.0f)},    // part 7
        {&limbs.rightLowerArm, std::hypot(0.883f, 27.132f, -0.017f)},  // part 8
        {&limbs.rightLowerLeg, std::hypot(0.0f, 33.151f, 0.456f)},     // part 14
        {&limbs.rightUpperLeg, std::hypot(0.013f, 37.762f, -0.035f)},  // part 13
    };
    // The tolerance allows for the three decimals of the offsets above.
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(*kParts[i].length, kParts[i].want, 2e-3f) << i;
}

TEST_F(QoverLimbTest, TargetsWithinReachAreReached)
{
    // These lie about 36.4, 27.7 and 30.4 from the root, within the shortest reach, the right
    // arm's 50.45, so one set serves all four limbs.
    const QVec3 offsets[] = {{5.0f, 30.0f, 20.0f}, {-12.0f, 20.0f, -15.0f}, {30.0f, 5.0f, 0.5f}};
    for (const Limb& l : kLimbs)
        for (const QVec3& o : offsets) {
            const QVec3 r      = root(l);
            const QVec3 target = {r.x + o.x, r.y + o.y, r.z + o.z};
            const QVec3 bend   = {0.0f, 0.0f, 1.0f};
            qoverSetLimbTargets(&limbs, &target, &bend, l.flag);
            qoverSolveLimbs(p.actor, &limbs);
            EXPECT_EQ(limbs.flags, 0u);
            const QVec3 e = endOf(l);
            // The pose stores angles as 16 bit integers, so the end can only come close to the
            // target.
            EXPECT_NEAR(e.x, target.x, 0.3f) << l.flag;
            EXPECT_NEAR(e.y, target.y, 0.3f) << l.flag;
            EXPECT_NEAR(e.z, target.z, 0.3f) << l.flag;
            // Puts the joints back to zero for the next case; endOf relies on joint 1 being zero.
            std::memset(p.pose->rec[0].joints, 0, sizeof p.pose->rec[0].joints);
        }
}

TEST_F(QoverLimbTest, TargetsOutOfReachStraightenTheLimbToItsReach)
{
    for (const Limb& l : kLimbs) {
        const QVec3 r      = root(l);
        const QVec3 target = {r.x + 120.0f, r.y + 160.0f, r.z};  // 200 away
        const QVec3 bend   = {0.0f, 0.0f, 1.0f};
        qoverSetLimbTargets(&limbs, &target, &bend, l.flag);
        qoverSolveLimbs(p.actor, &limbs);
        float u, w, reach;
        lengths(l, &u, &w, &reach);
        const QVec3 e = endOf(l);
        // The offset (120, 160, 0) has length 200 and direction (0.6, 0.8, 0), so the end must
        // stop at the reach along that line. For a leg of 70.92 that is about (42.6, 56.7, 0) from
        // the root.
        EXPECT_NEAR(e.x, r.x + 0.6f * reach, 0.3f) << l.flag;
        EXPECT_NEAR(e.y, r.y + 0.8f * reach, 0.3f) << l.flag;
        EXPECT_NEAR(e.z, r.z, 0.3f) << l.flag;
        std::memset(p.pose->rec[0].joints, 0, sizeof p.pose->rec[0].joints);
    }
}

TEST_F(QoverLimbTest, DegenerateTargetsGiveADefinedPose)
{
    const Limb& l = kLimbs[1];
    const QVec3 r = root(l);
    const QVec3 bend = {0.0f, 0.0f, 1.0f};
    // The target is the root itself, so the distance is zero and gives no direction to aim along.
    qoverSetLimbTargets(&limbs, &r, &bend, l.flag);
    qoverSolveLimbs(p.actor, &limbs);
    QMatrix upper, lower;
    endOf(l, &upper, &lower);
    // The rows are checked and not the end: with segments of about 24.30 and 27.15, folding back
    // puts the end some 2.84 past the root.
    EXPECT_NEAR(upper.m[1][1], 1.0f, 1e-3f) << "a target at the root: the upper segment hangs along the chest";
    EXPECT_NEAR(lower.m[1][1], -1.0f, 1e-3f) << "and the lower one folds back to the root";

    // A bend along the limb bends toward the parent's x axis instead.
    const QVec3 target = {r.x, r.y + 30.0f, r.z};
    // The bend runs parallel to the limb, so their cross product is zero and names no side. The
    // joints must then match those for a bend along x exactly.
    const QVec3 along  = {0.0f, 1.0f, 0.0f}, parentX = {1.0f, 0.0f, 0.0f};
    int16_t     first[19][3];
    qoverSetLimbTargets(&limbs, &target, &along, l.flag);
    qoverSolveLimbs(p.actor, &limbs);
    std::memcpy(first, p.pose->rec[0].joints, sizeof first);
    qoverSetLimbTargets(&limbs, &target, &parentX, l.flag);
    qoverSolveLimbs(p.actor, &limbs);
    EXPECT_EQ(std::memcmp(first, p.pose->rec[0].joints, sizeof first), 0);
    const QVec3 e = endOf(l);
    EXPECT_NEAR(e.y, target.y, 0.3f);

    // A short bend that is not along the limb still names the side: (0, 0, 1e-7)
    // gives the side (-1, 0, 0), and the limb bends as for (0, 0, 1).
    const QVec3 shortBend = {0.0f, 0.0f, 1e-7f}, longBend = {0.0f, 0.0f, 1.0f};
    qoverSetLimbTargets(&limbs, &target, &longBend, l.flag);
    qoverSolveLimbs(p.actor, &limbs);
    std::memcpy(first, p.pose->rec[0].joints, sizeof first);
    qoverSetLimbTargets(&limbs, &target, &shortBend, l.flag);
    qoverSolveLimbs(p.actor, &limbs);
    // Entry 1 belongs to the right arm, the limb with flag 2.
    const QVec3 made = gQoverLimbWork[1].bend;
    EXPECT_EQ(made.x, 0.0f);
    EXPECT_EQ(made.y, 0.0f);
    EXPECT_EQ(made.z, 1.0f) << "the bend made perpendicular to the limb";
    EXPECT_EQ(std::memcmp(first, p.pose->rec[0].joints, sizeof first), 0);
}

// The limb's direction is d / D, divided per component: for this target
// d x (1 / D) would put the middle joint elsewhere.
TEST_F(QoverLimbTest, TheLimbDirectionIsTheDistanceDivided)
{
    using namespace qovervec;
    const Limb& l = kLimbs[1];
    float       U, L, reach;
    lengths(l, &U, &L, &reach);
    const QVec3 r = root(l), d = {1.0f, 1.9f, 0.0f}, bend = {0.0f, 0.0f, 1.0f};
    const QVec3 target = add(r, d);
    qoverSetLimbTargets(&limbs, &target, &bend, l.flag);
    qoverSolveLimbs(p.actor, &limbs);
    // The bit-exact comparison below only makes sense if the solver started from the same root.
    ASSERT_EQ(bitsOf(gQoverLimbWork[1].root.x), bitsOf(r.x));
    // Repeats the solver's arithmetic for the middle joint: cosA * U along the limb's direction
    // plus U * s to the side. The flag selects between dividing by D and multiplying by 1 / D,
    // which can round differently.
    auto elbow = [&](bool divided) {
        const QVec3 dd   = sub(target, r);
        const float D    = std::sqrt(dot(dd, dd));
        const QVec3 dir  = divided ? divide(dd, D) : scale(dd, 1.0f / D);
        const QVec3 side = unit(scale(cross(dir, bend), -1.0f));
        const float cosA = (U * U + D * D - L * L) / (2.0f * U * D);
        const float s    = float(qmathSin(qmathAcos(cosA)));
        return add(r, add(scale(dir, cosA * U), scale(side, 1.0f * U * s)));
    };
    const QVec3 want = elbow(true), other = elbow(false);
    // If both ways gave the same bits, the test would pass for either. z is left out because the
    // target offset and the side have no z part here.
    ASSERT_FALSE(bitsOf(want.x) == bitsOf(other.x) && bitsOf(want.y) == bitsOf(other.y)) << "the inputs tell them apart";
    const QVec3 got = gQoverLimbWork[1].elbow;
    EXPECT_EQ(bitsOf(got.x), bitsOf(want.x));
    EXPECT_EQ(bitsOf(got.y), bitsOf(want.y));
    EXPECT_EQ(bitsOf(got.z), bitsOf(want.z));
}

TEST_F(QoverLimbTest, OnlyFlaggedLimbsAreWritten)
{
    // Gives each joint its own value, so that a write to a wrong joint shows.
    for (int j = 0; j < 19; j++)
        p.pose->rec[0].joints[j][0] = int16_t(100 + j);
    int16_t before[19][3];
    std::memcpy(before, p.pose->rec[0].joints, sizeof before);
    qoverSolveLimbs(p.actor, &limbs);
    EXPECT_EQ(std::memcmp(before, p.pose->rec[0].joints, sizeof before), 0) << "no flags, no joints";

    const QVec3 r = root(kLimbs[2]), t = {r.x, r.y + 40.0f, r.z + 10.0f}, bend = {0.0f, 0.0f, 1.0f};
    qoverSetLimbTargets(&limbs, &t, &bend, kQoverLeftLeg);
    EXPECT_EQ(limbs.limb[2].target.y, t.y);
    qoverSolveLimbs(p.actor, &limbs);
    for (int j = 0; j < 19; j++) {
        // Joints 9 and 10 are the left leg's upper and lower segments, the only ones this solve
        // may change.
        if (j != 9 && j != 10) {
            EXPECT_EQ(p.pose->rec[0].joints[j][0], before[j][0]) << j;
        }
    }
    EXPECT_NE(std::memcmp(before[9], p.pose->rec[0].joints[9], sizeof before[9]), 0);

    qoverResetLimbs(&limbs);
    EXPECT_EQ(limbs.blend[0], 0.1f);
    EXPECT_EQ(limbs.blend[1], 0.01f);
    // Snapping raises the first blend value to 0.5 and leaves the second alone.
    qoverLimbsSnap(&limbs);
    EXPECT_EQ(limbs.blend[0], 0.5f);
    EXPECT_EQ(limbs.blend[1], 0.01f);

    // With the three unit axes as inputs, each component of the sum is just one weight, so a
    // swapped weight or vector would show.
    const float w[3] = {2.0f, 3.0f, 5.0f};
    const QVec3 a = {1, 0, 0}, b = {0, 1, 0}, c = {0, 0, 1};
    QVec3       mix;
    qoverCombine3(w, &a, &b, &c, &mix);
    EXPECT_EQ(mix.x, 2.0f);
    EXPECT_EQ(mix.y, 3.0f);
    EXPECT_EQ(mix.z, 5.0f);
}
}  // namespace
