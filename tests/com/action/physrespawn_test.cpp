// Respawn on synthetic levels: the spiral of ground probes, the tagged
// respawn faces behind it, the frame rebuilt on the face, and the scripted
// state's handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "com/qge/qactor.h"
#include "com/qge/qmotion.h"
#include "support/debugprint.h"
#include "support/motionwriter.h"
#include "support/stackpoison.h"

using namespace physride;
using ::testing::ExitedWithCode;

namespace {
class PhysRespawn : public RideTest {
protected:
    // A rider somewhere above the ground, moving, spinning, mid-trick.
    RiderRec* lost(QVec3 at)
    {
        RiderRec* r = placeBike(at.x, 0, 12, at.z);
        r->position = at;
        r->velocity = {3, 4, 5};
        r->spin[1]  = 900;
        r->noseAngle = 400;
        r->riderOffset = {1, 2, 3};
        r->wheels[kRiderBack].spinRate = 77;
        r->physState = kPhysScripted;
        return r;
    }
    static bool inside(const QVec3& p, float x0, float x1, float z0, float z1)
    {
        return p.x > x0 && p.x < x1 && p.z > z0 && p.z < z1;
    }
};

TEST_F(PhysRespawn, OnGoodGroundTheFaceUnderTheFirstProbe)
{
    std::vector<ColTri> level = floorAt(0, -20, 20, -20, 20);
    append(level, floorAt(0, 40, 2500, -2500, 2500));
    start(level);
    RiderRec* r = lost({0, -150, 0});
    physRespawn(r);
    EXPECT_TRUE(inside(r->position, -20, 20, -20, 20)) << r->position.x << " " << r->position.z;
    EXPECT_EQ(r->position.y, 0.0f);
    EXPECT_EQ(r->physState, kPhysRoll);
    EXPECT_EQ(r->contactKind, kPhysContactFace);
    EXPECT_EQ(r->contact.face, &r->contactCopy.face);
    EXPECT_EQ(r->speed, 0.0f);
    EXPECT_EQ(r->velocity.x + r->velocity.y + r->velocity.z, 0.0f);
    EXPECT_EQ(r->spin[1], 0);
    EXPECT_EQ(r->noseAngle, 0);
    EXPECT_EQ(r->wheels[kRiderBack].spinRate, 0);
    EXPECT_EQ(r->riderOffset.y, 0.0f);
    // the hip centre a wheel radius above the face
    EXPECT_NEAR(r->hipCentre.y, -kRadius, 1e-2);
    EXPECT_EQ(r->actorFrame.m[1][1], r->orientation.m[1][1]);
}

TEST_F(PhysRespawn, ASteepFaceNearTheProbeSendsItAlongTheSpiral)
{
    // probe 1 lies 100 out at 60 degrees: (50, 86.6)
    std::vector<ColTri> level = floorAt(0, -20, 20, -20, 20);
    append(level, floorAt(0, 30, 70, 66, 106));
    append(level, wallAt(-30, 10, -300, -40, 40));
    start(level);
    RiderRec* r = lost({0, -100, 0});
    stackPoison();  // the probes lie at the rider's height, whatever the stack held
    physRespawn(r);
    EXPECT_TRUE(inside(r->position, 30, 70, 66, 106)) << r->position.x << " " << r->position.z;
}

TEST_F(PhysRespawn, TheSpiralWidensByATenthAndTurnsBySixtyDegreesAProbe)
{
    // probe i > 0: radius 100 x 1.1^(i - 1), angle 60 i degrees. Pads 16 wide
    // under chosen probes of points far enough apart that no spiral reaches
    // another's pads, and no other ground.
    const auto probe = [](const QVec3& from, int i) {
        const double radius = 100.0 * std::pow(1.1, i - 1), angle = i * 10922 * (2 * 3.14159265358979 / 65536);
        return QVec3{from.x + float(radius * std::cos(angle)), from.y, from.z + float(radius * std::sin(angle))};
    };
    struct Case {
        QVec3            from;
        std::vector<int> pads;
        int              found;
    };
    const Case cases[] = {
        {{-1500, -100, -1500}, {2}, 2}, {{1500, -100, -1500}, {3}, 3},   {{-1500, -100, 1500}, {8}, 8},
        {{1500, -100, 1500}, {23}, 23}, {{0, -100, 0}, {9, 4}, 4},
    };
    std::vector<ColTri> level;
    for (const Case& c : cases)
        for (int i : c.pads) {
            const QVec3 at = probe(c.from, i);
            append(level, floorAt(0, at.x - 8, at.x + 8, at.z - 8, at.z + 8));
        }
    start(level);
    for (const Case& c : cases) {
        const QBspFace* face = physFindRespawnFace(&c.from, 0);
        ASSERT_NE(face, nullptr) << "a pad under probe " << c.found;
        QVec3 centre;
        qbspFaceCentroid(face, &centre);
        const QVec3 want = probe(c.from, c.found);
        EXPECT_TRUE(inside(centre, want.x - 8, want.x + 8, want.z - 8, want.z + 8))
            << "probe " << c.found << ": " << centre.x << " " << centre.z;
    }
}

TEST_F(PhysRespawn, WithoutGroundTheNearestUpwardTaggedFace)
{
    ColTagPool  pool;
    const uint32_t t1 = pool.tag(4001, 0), t4 = pool.tag(4004, 0), plain = pool.tag(4005, 0);
    auto up = [](float x, float z, uint32_t tag) {
        ColTagFace f{{{x - 10, 0, z - 10}, {x + 10, 0, z - 10}, {x - 10, 0, z + 10}}};
        f.tag = tag;
        return f;
    };
    auto down = [](float x, float z, uint32_t tag) {
        ColTagFace f{{{x - 10, 0, z - 10}, {x - 10, 0, z + 10}, {x + 10, 0, z - 10}}};
        f.tag = tag;
        return f;
    };
    // out of the spiral's reach: the ground is a far floor only
    start(floorAt(0, 2000, 2500, 2000, 2500),
          {up(1500, 0, t1), down(200, 0, t4), up(-900, 300, t4), up(100, 0, plain)}, pool);
    DebugPrintCapture print;
    RiderRec*         r = lost({0, -100, 0});
    physRespawn(r);
    EXPECT_TRUE(print.has("warning: no respawn faces found by distance check\n")) << print.text();
    EXPECT_TRUE(inside(r->position, -910, -890, 290, 310)) << r->position.x << " " << r->position.z;
    EXPECT_EQ(r->physState, kPhysRoll);
}

TEST_F(PhysRespawn, ANormalAlongTheOldForwardKeepsAValidFrame)
{
    start(floorAt(0));
    RiderRec* r = lost({0, -50, 0});
    physSetFrame(&r->orientation, {0, -1, 0}, {1, 0, 0}, {0, 0, 1});  // nose up, the floor's normal ahead
    physRespawn(r);
    const QVec3 f = physRow(r->orientation, 0), u = physRow(r->orientation, 1), s = physRow(r->orientation, 2);
    EXPECT_NEAR(f.x, 1.0f, 1e-4) << "forward taken from the old up";
    EXPECT_NEAR(u.y, -1.0f, 1e-4);
    for (const QVec3& v : {f, u, s})
        EXPECT_NEAR(physLength(v), 1.0f, 1e-4);
    EXPECT_NEAR(physDot(f, u), 0.0f, 1e-5);
    EXPECT_NEAR(physDot(f, s), 0.0f, 1e-5);
    EXPECT_NEAR(physDot(u, s), 0.0f, 1e-5);
}

TEST_F(PhysRespawn, WaterAndRespawnFreeFacesAreRefused)
{
    start(floorAt(0));
    const QVec3 above = {0, -50, 0}, high = {0, -500, 0}, low = {0, -399, 0};
    surface(kPhysMaterialWater);
    EXPECT_EQ(physFindRespawnFace(&above, 0), nullptr);
    surface(0);
    ASSERT_NE(physFindRespawnFace(&above, 0), nullptr);
    // flag bit 1: the ground must lie between 200 above and 400 below
    EXPECT_EQ(physFindRespawnFace(&high, kPhysRespawnHeight), nullptr);
    EXPECT_NE(physFindRespawnFace(&low, kPhysRespawnHeight), nullptr);
    // bit 0 skips the ground: no tagged faces in this level
    EXPECT_EQ(physFindRespawnFace(&above, kPhysRespawnNoSearch), nullptr);
}

TEST_F(PhysRespawn, NoFaceAnywhereIsFatal)
{
    start(floorAt(0, 2000, 2500, 2000, 2500));
    RiderRec* r = lost({0, -100, 0});
    EXPECT_EXIT(physRespawn(r), ExitedWithCode(3), "couldn't find respawn face");
}

TEST_F(PhysRespawn, ScriptedStatePopsDecaysTheWheelsAndRefusesAMotionPastTheLevels)
{
    start(floorAt(0));
    RiderRec* r = lost({0, -50, 0});
    r->physState = kPhysRoll;
    r->height    = 80;
    r->trickStep = 9;
    EXPECT_EQ(physSetState(r, kPhysScripted), kPhysScripted);
    EXPECT_EQ(r->velocity.y, 4.0f - 5.0f);
    EXPECT_EQ(r->height, 0.0f);
    EXPECT_EQ(r->trickStep, 0);
    r->wheels[kRiderBack].spinRate  = 1000;
    r->wheels[kRiderFront].spinRate = -1000;
    QActor     actor{};
    QActorPose pose{};
    actor.pose      = &pose;
    r->riderActor   = &actor;
    r->motion       = uint16_t(gPhysMotionCount + 1);
    r->motionSample = reinterpret_cast<QMotionStep*>(&pose);
    DebugPrintCapture print;
    physMoveScripted(r);
    EXPECT_EQ(r->wheels[kRiderBack].spinRate, 990);
    EXPECT_EQ(r->wheels[kRiderFront].spinRate, -990);
    EXPECT_EQ(r->motionSample, nullptr);
    EXPECT_TRUE(print.has("past the level's")) << print.text();
    r->riderActor = nullptr;
}

// The scripted motion's sample gives the pose every joint it has, over what
// was there; the joints past its count are left.
TEST_F(PhysRespawn, TheScriptedMotionsJointAnglesGoIntoThePose)
{
    start(floorAt(0));
    RiderRec* r = lost({0, -50, 0});
    std::vector<Triple> joints;
    for (int j = 0; j < 15; j++)
        joints.push_back({0x0300 * j - 0x1000, 0x0120 * j + 0x0040, -0x0210 * j + 0x0555});
    const std::string motion = MotionWriter(4, 34, true).track(15).initialPrimary(0, {0, -80, 0}, joints).bytes();
    const std::string bank   = motionBank({{100, motion}});
    QMotionEntry*     e      = qmotionBankNext(qmotionBankAdd(bank.data(), uint32_t(bank.size()), 1));
    ASSERT_NE(e, nullptr);
    const QMotion savedMotion = gPhysMotionsGroup[1];
    const uint32_t savedCount = gPhysMotionCount;
    gPhysMotionsGroup[1]      = e->motion;
    gPhysMotionCount          = 1;
    QActor     actor{};
    QActorPose pose{};
    actor.type  = kQactorPerson;
    actor.pose  = &pose;
    for (QActorPoseRec& rec : pose.rec)
        for (auto& joint : rec.joints)
            joint[0] = joint[1] = joint[2] = 0x7777;  // what the rig or an older sample left
    r->riderActor  = &actor;
    r->motion      = 1;
    r->motionFlags = kRiderMotionRestart;
    physMoveScripted(r);
    for (int j = 0; j < kQactorJoints; j++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(pose.rec[0].joints[j][k], j < 15 ? joints[j][k] : 0x7777) << "joint " << j << " angle " << k;
    r->riderActor        = nullptr;
    gPhysMotionsGroup[1] = savedMotion;
    gPhysMotionCount     = savedCount;
}
}  // namespace
