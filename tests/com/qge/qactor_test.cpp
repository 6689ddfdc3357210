/*
 * Checks the actor table and the calls that read and change a single actor: its slot, flags,
 * scale, angles, pose and the matrices and points worked out from them. The tables, memory pool,
 * angle base and actor slots are program-wide, so the fixture sets them up again before each test.
 * A test then creates actors, changes them through the calls or by writing fields directly, and
 * compares the results with numbers worked out by hand. Person actors carry a pose block whose
 * record 0 is the current pose, and most of the angle and bone checks go through that record.
 */
#include "com/qge/qactor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/qmotion.h"
#include "support/debugprint.h"

namespace {
using ::testing::ExitedWithCode;

class QactorTest : public ::testing::Test {
protected:
    // Runs before each test. The angle base and flip are put back to 0 because several tests leave
    // other values behind, and the table is emptied so that creation starts again at slot 0.
    void SetUp() override
    {
        qmathInitTables();
        // The pool is 1 << 20 bytes. A fatal failure here keeps the test body from running, so no
        // test works on a pool that did not come up.
        ASSERT_EQ(qmemStaticInit(1u << 20), 1);
        qactorSetAngleBase(0, 0);
        qactorTableInit();
    }
    DebugPrintCapture print;
};

TEST_F(QactorTest, TheTableFillsAndFreesItsSlots)
{
    // A count other than 0 is planted first, so that the check below shows the table reset
    // clearing it rather than finding it already clear.
    gMotionBankCount = 3;
    qactorTableInit();
    EXPECT_EQ(gMotionBankCount, 0u) << "a new table forgets the extra motion banks";
    ASSERT_EQ(gQactorMax, 64u);
    QActor* made[64];
    // Fills all 64 slots. The check is fatal because the code below indexes made[17] and made[40],
    // which must be real records.
    for (int i = 0; i < 64; i++) {
        made[i] = qactorCreate(kQactorObject);
        ASSERT_EQ(made[i], &gQactors[i]) << "the first free record, in order";
    }
    EXPECT_FALSE(print.has("failed to allocate"));
    // The 65th creation finds no free slot: the caller gets a null pointer and the log gets the
    // error line, but the program goes on. Callers therefore have to test the result.
    EXPECT_EQ(qactorCreate(kQactorObject), nullptr);
    EXPECT_TRUE(print.has("QACTOR: Error - failed to allocate actor\n"));

    // With the table full, slot 17 is the only free one, so the next creation can return nothing
    // else. Type 0 marks a free record.
    qactorDestroy(made[17]);
    EXPECT_EQ(made[17]->type, 0u);
    EXPECT_EQ(made[17]->flags, 0u);
    EXPECT_EQ(qactorCreate(kQactorProp), made[17]) << "a destroyed actor's slot is taken again";
    // Clearing an actor frees its slot just as destroying it does. The new actor also has another
    // type, so a slot is not tied to the type it held.
    qactorClear(made[40]);
    EXPECT_EQ(qactorCreate(kQactorPerson), made[40]);

    // nine pose records, the current one and eight sample slots, then the fade counter
    EXPECT_EQ(offsetof(QActorPose, fade), 9 * sizeof(QActorPoseRec));

    // The table is full at this point, so this reset has to free 64 records in use, not just an
    // empty table.
    qactorTableInit();
    for (uint32_t i = 0; i < gQactorMax; i++)
        ASSERT_EQ(gQactors[i].type, 0u) << i;
}

TEST_F(QactorTest, RecordsStartByTheirType)
{
    // Starting values by type. Type 7 stands for a type without values of its own: it gets only
    // flag 0x01 and radius 0. Only the person row expects a pose block.
    struct Case {
        uint32_t type, flags;
        float    radius;
        bool     pose;
    } const kCases[] = {
        {kQactorPerson, 0x05, 220.0f, true},
        {kQactorProp, 0x51, 80.0f, false},
        {kQactorObject, 0x01, 50.0f, false},
        {7, 0x01, 0.0f, false},
    };
    for (const Case& c : kCases) {
        QActor* a = qactorCreate(c.type);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type, c.type);
        EXPECT_EQ(a->flags, c.flags) << c.type;
        EXPECT_EQ(a->radius, c.radius) << c.type;
        EXPECT_EQ(a->skeleton, 0u);
        EXPECT_EQ(a->scale.x, 1.0f);
        EXPECT_EQ(a->scale.y, 1.0f);
        EXPECT_EQ(a->scale.z, 1.0f);
        ASSERT_EQ(a->pose != nullptr, c.pose) << c.type;
        // Types other than person have a null pose, so the record checks below must not run for
        // them.
        if (!c.pose)
            continue;
        const QActorPoseRec& rec = a->pose->rec[0];
        EXPECT_EQ(rec.jointCount, 19);
        EXPECT_EQ(rec.joints[18][2], 114) << "the word before the saved head yaw";
        EXPECT_EQ(rec.savedHeadYaw, 0);
        EXPECT_EQ(rec.joints[0][0], 0);
        EXPECT_EQ(a->pose->rec[8].jointCount, 0) << "the sample slots start empty";
        EXPECT_EQ(a->pose->fade, 0);
    }
    // a re-used person slot gets a fresh, zeroed pose block
    QActor* p = &gQactors[0];
    // Leaves a mark in the old block. Reading 0 there after the slot is taken again proves that
    // the new actor does not inherit the pose of the one before it.
    p->pose->rec[0].joints[3][1] = 77;
    QActorPose* old = p->pose;
    qactorDestroy(p);
    EXPECT_EQ(qactorCreate(kQactorPerson), p);
    EXPECT_NE(p->pose, old);
    EXPECT_EQ(p->pose->rec[0].joints[3][1], 0);
}

TEST_F(QactorTest, RidersAndBikesGetTheirPartHashesAndMirrors)
{
    QActor* rider = qactorCreate(kQactorPerson);
    QActor* bike  = qactorCreate(kQactorPerson);
    qactorSetupRider(rider);
    qactorSetupBike(bike);
    ASSERT_EQ(rider->partCount, 15u);
    ASSERT_EQ(bike->partCount, 10u);
    // Each entry names the part on the other side. The rider's 3 to 5 trade places with 6 to 8 and
    // 9 to 11 with 12 to 14, while 0 to 2 map to themselves. Applying the map twice gives the part
    // back: 3 goes to 6 and 6 to 3. On the bike only 3 and 4 trade.
    const uint32_t riderMirror[15] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 12, 13, 14, 9, 10, 11};
    const uint32_t bikeMirror[10]  = {0, 1, 2, 4, 3, 5, 6, 7, 8, 9};
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(rider->partHashes[i], qstrHash(kQactorRiderPartNames[i])) << i;
        EXPECT_EQ(rider->mirrorMap[i], riderMirror[i]) << i;
    }
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(bike->partHashes[i], qstrHash(kQactorBikePartNames[i])) << i;
        EXPECT_EQ(bike->mirrorMap[i], bikeMirror[i]) << i;
    }
    EXPECT_STREQ(kQactorRiderPartNames[3], "LeftUpArm");
    EXPECT_STREQ(kQactorBikePartNames[9], "SeatGrip");
}

TEST_F(QactorTest, FatalErrors)
{
    QActor* person = qactorCreate(kQactorPerson);
    QActor* prop   = qactorCreate(kQactorProp);
    QActor* other  = qactorCreate(kQactorObject);
    // EXPECT_EXIT runs its statement in a child process, so the exits here leave the test's own
    // actors untouched. The destination is the first argument of qactorCopy; a person as the
    // source ends the program with code 3.
    EXPECT_EXIT(qactorCopy(prop, person), ExitedWithCode(3), "Only coded for prop types");
    // Level 4 is already past the last level, so the program stops instead of storing the model.
    EXPECT_EXIT(qactorSetLodModel(prop, 4, 9), ExitedWithCode(3), "Exeeded maximum LODs for actor");
    EXPECT_EXIT(qactorAddRiderYaw(other, 10), ExitedWithCode(3), "Not a person type");
    EXPECT_EXIT(qactorBreak(), ::testing::KilledBySignal(SIGILL), "");

    prop->position = {1, 2, 3};
    prop->value16  = 44;
    // The destination was an object and becomes a full copy of the prop, type and flags included,
    // because the comparison covers the whole record.
    qactorCopy(other, prop);
    EXPECT_EQ(std::memcmp(other, prop, sizeof *prop), 0) << "the whole record";
}

TEST_F(QactorTest, ModelsLodsTagsAndExtent)
{
    QActor* a = qactorCreate(kQactorProp);
    // Level 2 is set first, while level 0 is still 0, so qactorGetModel returning 0 shows that it
    // does not pick up another level.
    qactorSetLodModel(a, 2, 12);
    EXPECT_EQ(qactorGetModel(a), 0) << "only level 0 is the model";
    qactorSetLodModel(a, 0, 5);
    EXPECT_EQ(qactorGetModel(a), 5);
    // qactorSetModel writes level 0 only: 5 becomes 8 there, and the 12 stored at level 2 stays.
    qactorSetModel(a, 8);
    EXPECT_EQ(a->lodModels[0], 8);
    EXPECT_EQ(a->lodModels[2], 12);

    // Tag 0 is flag bit 0x800, so 0x51 becomes 0x851. Tag 1 is not known: it is logged and the
    // flags stay as they were.
    qactorSetTag(a, 0);
    EXPECT_EQ(a->flags, 0x51u | 0x800u);
    EXPECT_FALSE(print.has("Unknown tag"));
    qactorSetTag(a, 1);
    EXPECT_TRUE(print.has("QACTOR: Unknown tag identifier \n"));
    EXPECT_EQ(a->flags, 0x851u);
    qactorClearTag(a, 0);
    EXPECT_EQ(a->flags, 0x51u);

    // The radius is the signed maximum of the three components. Of 30, 95.5 and -200 that is 95.5,
    // although -200 is the longest in magnitude.
    const QVec3 extent = {30, 95.5f, -200};
    qactorSetExtent(a, &extent);
    EXPECT_EQ(a->radius, 95.5f) << "the largest component, not the largest magnitude";
    qactorHide(a);
    EXPECT_EQ(a->flags & 1, 0u);
    qactorShow(a);
    EXPECT_EQ(a->flags & 1, 1u);
}

TEST_F(QactorTest, GameAnglesTurnIntoWorldAnglesByTheBase)
{
    // With the flip set, world = base - game: 0x4000 - 0x1000 = 0x3000. Without it, world = base +
    // game: 0xC000 + 0x6000 = 0x12000, which keeps its low 16 bits, 0x2000.
    struct Case {
        QAngle   base;
        uint32_t flip;
        int32_t  game, world;
    } const kCases[] = {
        {0x4000, 1, 0x1000, 0x3000},
        {0x4000, 0, 0x1000, 0x5000},
        {0xC000, 0, 0x6000, 0x2000},  // wraps in 16 bits
        {0x0000, 1, 0x2000, -0x2000},
        {0x8000, 1, -0x7000, -0x1000},
    };
    for (const Case& c : kCases) {
        qactorSetAngleBase(c.base, c.flip);
        QActor* a = qactorCreate(kQactorPerson);
        // Setting the heading has to update both heading and euler[1], which hold the same world
        // angle. The getter turns it back into the game angle through the same base and flip.
        qactorSetHeading(a, c.game);
        EXPECT_EQ(a->heading, QAngle(c.world)) << c.game;
        EXPECT_EQ(a->euler[1], int16_t(c.world));
        EXPECT_EQ(qactorGetHeading(a), int16_t(c.game));
        // Only the middle angle, about y, goes through the base. The first and last are stored as
        // given, and the round trip must return all three unchanged.
        const int16_t set[3] = {0x111, int16_t(c.game), -0x222};
        int16_t       got[3];
        qactorSetRotation(a, set);
        EXPECT_EQ(a->euler[1], int16_t(c.world));
        EXPECT_EQ(a->heading, QAngle(c.world));
        qactorGetRotation(a, got);
        EXPECT_EQ(std::memcmp(got, set, sizeof got), 0);
        QActor* b = qactorCreate(kQactorProp);
        // Copies the stored world angles from the second actor to the first. The base is not
        // applied a second time, or the headings would differ.
        qactorCopyRotation(b, a);
        EXPECT_EQ(b->heading, a->heading);
        EXPECT_EQ(b->euler[2], -0x222);
        qactorDestroy(a);
        qactorDestroy(b);
    }
    // An offset follows the flip but not the base: 1000 - 300 = 700 with it and 1000 + 300 = 1300
    // without, and the base of 0x100 shows up in neither result.
    qactorSetAngleBase(0x100, 1);
    EXPECT_EQ(qactorOffsetAngle(1000, 300), 700);
    qactorSetAngleBase(0x100, 0);
    EXPECT_EQ(qactorOffsetAngle(1000, 300), 1300);
}

TEST_F(QactorTest, ScaleReachesRootMotionBonesAndBase)
{
    QActor* p = qactorCreate(kQactorPerson);
    const QVec3 one = {1, 1, 1}, wide = {2, 3, 4};
    // Flag 8 tells whether a person is scaled. Setting a scale of exactly one clears it again, as
    // the third call shows after the wide scale has set it.
    qactorSetScale(p, &one);
    EXPECT_EQ(p->flags & 8, 0u) << "exactly one is not scaled";
    qactorSetScale(p, &wide);
    EXPECT_EQ(p->flags & 8, 8u);
    qactorSetScale(p, &one);
    EXPECT_EQ(p->flags & 8, 0u);
    QActor* o = qactorCreate(kQactorObject);
    qactorSetScale(o, &wide);
    EXPECT_EQ(o->scale.x, 1.0f) << "other objects take no scale";
    QActor* t8 = qactorCreate(8);
    qactorSetScale(t8, &wide);
    EXPECT_EQ(t8->scale.z, 4.0f);
    EXPECT_EQ(t8->flags & 8, 0u) << "type 8 keeps its scale without the flag";

    // base position: height times scale y
    qactorSetScale(p, &wide);
    p->position = {1, 2, 3};
    // The height is held in the pose apart from the position, so the base point is y = 2 + 10 x 3
    // = 32, while x stays the position's own 1.
    qactorSetHeight(p, 10.0f);
    QVec3 base;
    qactorGetBasePos(p, &base);
    EXPECT_EQ(base.y, 32.0f);
    EXPECT_EQ(base.x, 1.0f);

    // root motion: turned by the base first, then scaled
    QActorPoseRec& rec = p->pose->rec[0];
    EXPECT_EQ(qactorGetRootPose(p), nullptr) << "no root motion";
    rec.trackCount    = 2;
    // The quarter turn takes (8, 1, 0) to (0, 1, 8), and scaling by (2, 3, 4) then gives (0, 3,
    // 32). Scaling first would give a z of 16. The root angles pass through unchanged.
    rec.rootTrans     = {8, 1, 0};
    rec.rootAngles[1] = 0x1234;
    qactorSetAngleBase(0x4000, 0);
    // The result lives in the global gActorRootPoseTemp, so a caller that needs the values beyond
    // another call has to copy them.
    QActorRootPose* r = qactorGetRootPose(p);
    ASSERT_EQ(r, &gActorRootPoseTemp);
    EXPECT_NEAR(r->translation.x, 0.0f, 1e-4f);
    EXPECT_EQ(r->translation.y, 3.0f);
    EXPECT_NEAR(r->translation.z, 32.0f, 1e-4f);
    EXPECT_EQ(r->angles[1], 0x1234);
    qactorSetAngleBase(0x4000, 1);
    r = qactorGetRootPose(p);
    EXPECT_NEAR(r->translation.z, -32.0f, 1e-4f) << "a flipped base turns the other way";

    // bone positions: skeleton chain, height, then scale, then the actor's frame
    qactorSetAngleBase(0, 0);
    p->position = {0, 0, 0};
    QVec3       bone;
    const QVec3 zero = {0, 0, 0};
    // Height 10 is still set from above, and flag 4 leaves out the actor's position. Height is
    // added before scaling: y = (-19.944 + 10) x 3 = -29.832 and z = 2.671 x 4 = 10.684.
    qactorGetBonePos(p, 1, &zero, &bone, 4);
    EXPECT_NEAR(bone.y, (-19.944f + 10.0f) * 3.0f, 1e-4f);
    EXPECT_NEAR(bone.z, 2.671f * 4.0f, 1e-4f);
}

TEST_F(QactorTest, FlagCallsTouchTheirOwnBits)
{
    // Each pair must change its own bit and leave 0x01, which a new object starts with. The whole
    // flag word is compared, so a stray bit would fail the test.
    struct Case {
        void (*set)(QActor*);
        void (*clear)(QActor*);
        uint32_t bit;
    } const kCases[] = {{qactorSetFlag2, qactorClearFlag2, 0x02}, {qactorSetFlag20, qactorClearFlag20, 0x20}};
    for (const Case& c : kCases) {
        QActor* a = qactorCreate(kQactorObject);
        ASSERT_EQ(a->flags, 0x01u);
        c.set(a);
        EXPECT_EQ(a->flags, 0x01u | c.bit);
        c.clear(a);
        EXPECT_EQ(a->flags, 0x01u);
    }
}

TEST_F(QactorTest, BonesFollowTheRiderSkeletonChains)
{
    // The offset of each joint from its parent. With all pose angles at 0 no joint turns the next,
    // so a part's place is the plain sum of the offsets along its chain.
    const QVec3 joint[15] = {
        {0, 0, 0},           {0, -19.944f, 2.671f},      {0, -36.756f, 1.555f},    {18.274f, -35.97f, -0.572f},
        {0.264f, 26.302f, 0.036f}, {-0.883f, 27.132f, -0.017f}, {-18.274f, -28.97f, -0.572f},
        {-0.265f, 24.302f, 0},     {0.883f, 27.132f, -0.017f},  {8.939f, 0.665f, 0.019f},
        {-0.013f, 37.762f, -0.035f}, {0, 33.151f, 0.456f}, {-8.939f, 1.665f, 0.019f},
        {0.013f, 37.762f, -0.035f},  {0, 33.151f, 0.456f},
    };
    // The joints from a part back to the root. Part 5 adds joints 5, 4, 3, 1 and 0: y = 27.132 +
    // 26.302 - 35.97 - 19.944 + 0 = -2.48.
    const std::vector<int> chain[15] = {
        {0}, {1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 3, 1, 0}, {5, 4, 3, 1, 0}, {6, 1, 0}, {7, 6, 1, 0},
        {8, 7, 6, 1, 0}, {9, 0}, {10, 9, 0}, {11, 10, 9, 0}, {12, 0}, {13, 12, 0}, {14, 13, 12, 0},
    };
    QActor*     p    = qactorCreate(kQactorPerson);
    const QVec3 zero = {0, 0, 0}, off = {1, 2, 3};
    QVec3       bone;
    for (int part = 0; part < 15; part++) {
        QVec3 want = {0, 0, 0};
        for (int j : chain[part]) {
            want.x += joint[j].x;
            want.y += joint[j].y;
            want.z += joint[j].z;
        }
        // The offset is passed with flags 0 and must be ignored: it is not part of the expected
        // sum.
        qactorGetBonePos(p, part, &off, &bone, 0);
        EXPECT_NEAR(bone.x, want.x, 1e-5f) << "part " << part;
        EXPECT_NEAR(bone.y, want.y, 1e-5f) << "part " << part;
        EXPECT_NEAR(bone.z, want.z, 1e-5f) << "part " << part;
    }

    // the offset: added at the start with flag 1, taken as the whole point with flag 2;
    // without flag 4 the actor's position is added
    p->position = {5, 0, 0};
    qactorSetHeight(p, 10.0f);
    qactorGetBonePos(p, 1, &off, &bone, 1);
    EXPECT_NEAR(bone.x, 6.0f, 1e-4f);
    EXPECT_NEAR(bone.y, 2.0f - 19.944f + 10.0f, 1e-4f);
    EXPECT_NEAR(bone.z, 3.0f + 2.671f, 1e-4f);
    // With flag 2 the chain and the height are skipped: the point is position plus offset, (5 + 1,
    // 0 + 2, 0 + 3). Adding flag 4 drops the position too, which leaves the offset alone.
    qactorGetBonePos(p, 1, &off, &bone, 2);
    EXPECT_EQ(bone.x, 6.0f);
    EXPECT_EQ(bone.y, 2.0f);
    qactorGetBonePos(p, 1, &off, &bone, 4 | 2);
    EXPECT_EQ(bone.x, 1.0f) << "the actor's own frame";
    qactorGetBonePos(p, 15, &zero, &bone, 4);
    EXPECT_EQ(bone.y, 10.0f) << "a part past the chains is the root height";
    EXPECT_EQ(bone.x, 0.0f);
}

TEST_F(QactorTest, PoseCalls)
{
    QActor* rider = qactorCreate(kQactorPerson);
    QActor* bike  = qactorCreate(kQactorPerson);
    const int16_t angles[3] = {10, -20, 30};
    int16_t       got[3];
    qactorSetJointAngles(rider, 4, angles);
    qactorGetJointAngles(rider, 4, got);
    EXPECT_EQ(std::memcmp(got, angles, sizeof got), 0);
    EXPECT_EQ(std::memcmp(rider->pose->rec[0].joints[4], angles, sizeof angles), 0);

    // head yaw: from the saved value, saved once
    rider->pose->rec[0].joints[2][1] = 100;
    // The first call saves the current 100 and sets flag 0x2000. A later call starts from that
    // saved value, so the second gives 100 + 70 = 170 and not 220.
    qactorAddRiderYaw(rider, 50);
    EXPECT_EQ(rider->pose->rec[0].joints[2][1], 150);
    EXPECT_EQ(rider->flags & 0x2000, 0x2000u);
    qactorAddRiderYaw(rider, 70);
    EXPECT_EQ(rider->pose->rec[0].joints[2][1], 170);
    EXPECT_EQ(rider->pose->rec[0].savedHeadYaw, 100);

    // the bike's joints from the rider's slot 5, the root angles from the pose
    for (int j = 0; j < 19; j++)
        for (int k = 0; k < 3; k++)
            rider->pose->rec[6].joints[j][k] = int16_t(100 * j + k);
    // Marks on both sides of the copied range 1 to 9, so that a copy reaching joint 0 or joint 10
    // is noticed.
    bike->pose->rec[0].joints[0][0] = -1;
    bike->pose->rec[0].joints[10][0] = -2;
    // The source comes first here, while qactorCopyRootAngles below takes the destination first.
    // Swapping the arguments would compile, since both are actors.
    qactorCopySecondaryJoints(rider, bike);
    for (int j = 1; j <= 9; j++)
        EXPECT_EQ(bike->pose->rec[0].joints[j][2], 100 * j + 2) << j;
    EXPECT_EQ(bike->pose->rec[0].joints[0][0], -1);
    EXPECT_EQ(bike->pose->rec[0].joints[10][0], -2);
    rider->pose->rec[0].rootAngles[0] = 5;
    rider->pose->rec[0].rootAngles[2] = -7;
    bike->pose->rec[0].joints[1][0] = -3;
    qactorCopyRootAngles(bike, rider);
    EXPECT_EQ(bike->pose->rec[0].joints[0][0], 5);
    EXPECT_EQ(bike->pose->rec[0].joints[0][2], -7);
    EXPECT_EQ(bike->pose->rec[0].joints[1][0], -3) << "joint 0 only";

    rider->pose->rec[0].stepCount = 9;
    EXPECT_EQ(qactorGetStepCount(rider), 9u);
    // A prop has no pose block, and the step count is then 0 rather than a read through a null
    // pointer.
    QActor* prop = qactorCreate(kQactorProp);
    EXPECT_EQ(qactorGetStepCount(prop), 0u);

    // the head: root and chest turns, height, scale, then the actor's place
    rider->pose->rec[0].joints[0][0] = 0;
    // A half turn about z brings the head point, which lies 160 below the root in an unturned
    // pose, to 160 above it. The result is y = 2 + (160 + 5) x 2 = 332.
    rider->pose->rec[0].joints[0][2] = int16_t(0x8000);
    std::memset(rider->pose->rec[0].joints[1], 0, 6);
    rider->pose->rec[0].height = 5.0f;
    const QVec3 s = {1, 2, 1};
    qactorSetScale(rider, &s);
    rider->position = {1, 2, 3};
    QVec3 head;
    qactorGetHeadPos(rider, &head);
    EXPECT_NEAR(head.x, 1.0f, 1e-3f);
    EXPECT_NEAR(head.y, 2.0f + (160.0f + 5.0f) * 2.0f, 1e-3f);
    EXPECT_NEAR(head.z, 3.0f, 1e-3f);
}
}  // namespace

namespace {
TEST_F(QactorTest, AnglesFromAMatrixTakeTheSteepBranchWhenFacingStraightUp)
{
    // Let s be the length of (M00, M01). Up to 0.001 the matrix counts as steep: x comes from
    // atan2(-M21, M11) and z is 0. Above that, x is atan2(M12, M22) and z is atan2(M01, M00). In
    // both branches y is atan2(-M02, s), while the heading uses M00 in place of s, so the two can
    // differ: the fourth case has s = 1 but M00 = 0.6.
    struct Case {
        float   m[3][3];
        int16_t euler[3];
        QAngle  heading;
    } const kCases[] = {
        {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 0x4000}, QAngle(qmathAtan2(-0.0f, 0.0f))},
        {{{0, 0, -1}, {0, 0, 0}, {1, -1, 1}}, {0x4000, 0x4000, 0}, 0x4000},  // s = 0: x from M21 and M11
        {{{0.6f, 0, -0.8f}, {0, 1, 0}, {0.8f, 0, 0.6f}}, {0, int16_t(qmathAtan2(0.8f, 0.6f)), 0},
         QAngle(qmathAtan2(0.8f, 0.6f))},
        {{{0.6f, 0.8f, 0.3f}, {0, 0, 0.5f}, {0, 0.2f, 0.7f}},
         {int16_t(qmathAtan2(0.5f, 0.7f)), int16_t(qmathAtan2(-0.3f, std::sqrt(0.6f * 0.6f + 0.8f * 0.8f))),
          int16_t(qmathAtan2(0.8f, 0.6f))},
         QAngle(qmathAtan2(-0.3f, 0.6f))},
        // s exactly at the edge is still steep; just past it is not
        {{{0.001f, 0, 0.5f}, {0, 0.3f, 0}, {0, -0.4f, 0.9f}},
         {int16_t(qmathAtan2(0.4f, 0.3f)), int16_t(qmathAtan2(-0.5f, 0.001f)), 0}, QAngle(qmathAtan2(-0.5f, 0.001f))},
        {{{0.0010005f, 0, 0.5f}, {0, 0.3f, 0}, {0, -0.4f, 0.9f}},
         {0, int16_t(qmathAtan2(-0.5f, 0.0010005f)), 0}, QAngle(qmathAtan2(-0.5f, 0.0010005f))},
    };
    for (const Case& c : kCases) {
        QMatrix m;
        qmatrixIdentity(&m);
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++)
                m.m[r][k] = c.m[r][k];
        QActor* a = qactorCreate(kQactorProp);
        qactorAnglesFromMatrix(a, &m);
        EXPECT_EQ(a->euler[0], c.euler[0]);
        EXPECT_EQ(a->euler[1], c.euler[1]);
        EXPECT_EQ(a->euler[2], c.euler[2]);
        EXPECT_EQ(a->heading, c.heading);
    }
}
}  // namespace

namespace {
QVec3 rowOf(const QMatrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
// The order of the arguments matters: swapping them negates the result, and the third row checked
// below depends on that sign.
QVec3 crossOf(const QVec3& a, const QVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
void expectRow(const QMatrix& m, int r, const QVec3& want, const char* what)
{
    EXPECT_NEAR(m.m[r][0], want.x, 1e-5f) << what << " row " << r;
    EXPECT_NEAR(m.m[r][1], want.y, 1e-5f) << what << " row " << r;
    EXPECT_NEAR(m.m[r][2], want.z, 1e-5f) << what << " row " << r;
}
}  // namespace

TEST_F(QactorTest, MatricesHeadAndOrientation)
{
    // the pose's root angles, then the actor's own; both turn about z here
    QActor* a = qactorCreate(kQactorPerson);
    a->pose->rec[0].joints[0][2] = 0x1000;
    // Joint 1 and the heading are set to values that would show up in the matrix. It must be built
    // from joint 0 and the actor's euler angles only.
    a->pose->rec[0].joints[1][0] = 0x2000;
    a->euler[2]                  = 0x0800;
    a->heading                   = 0x3000;
    QMatrix got, want;
    qactorGetMatrix(a, &got);
    // Two turns about the same axis add up, so 0x1000 from the pose and 0x0800 from the actor
    // equal a single turn of 0x1800.
    const QAngle both[3] = {0, 0, 0x1800};
    qmatrixIdentity(&want);
    qmatrixRotateEuler(&want, &want, both);
    for (int r = 0; r < 3; r++)
        expectRow(got, r, rowOf(want, r), "actor matrix");

    // the head: joints 0 and 1 only
    QActor* h = qactorCreate(kQactorPerson);
    h->position                  = {1, 2, 3};
    // A turn on joint 2 must not move the head point, which stays at y = 2 - 160 = -158.
    h->pose->rec[0].joints[2][0] = 0x4000;
    QVec3 head;
    qactorGetHeadPos(h, &head);
    EXPECT_NEAR(head.x, 1.0f, 1e-4f);
    EXPECT_NEAR(head.y, -158.0f, 1e-4f);
    EXPECT_NEAR(head.z, 3.0f, 1e-4f);
    h->pose->rec[0].joints[1][0] = 0x4000;
    qactorGetHeadPos(h, &head);
    EXPECT_NEAR(head.y, 2.0f, 1e-3f) << "joint 1 turns the head point off the y axis";
    EXPECT_NEAR(std::fabs(head.z - 3.0f), 160.0f, 1e-3f);

    // orienting to a turned frame: rows (f, -up, f x -up), then row 1 flipped back
    QMatrix      frame;
    const QAngle turn[3] = {0x0400, 0x0900, 0x0200};
    qmatrixIdentity(&frame);
    qmatrixRotateEuler(&frame, &frame, turn);
    const QVec3  up      = rowOf(frame, 1);
    const QVec3  down    = {-up.x, -up.y, -up.z};
    const QAngle zero[3] = {0, 0, 0};
    QActor*      o       = qactorCreate(kQactorProp);
    QMatrix      out;
    // The three zero angles add no turn of their own, so the result depends only on the up vector
    // and the frame.
    qactorOrient(o, zero, &up, &frame, &out);
    expectRow(out, 0, rowOf(frame, 0), "oriented");
    expectRow(out, 1, up, "oriented");
    expectRow(out, 2, crossOf(rowOf(frame, 0), down), "oriented");
    EXPECT_EQ(o->heading, QAngle(qmathAtan2(-out.m[0][2], out.m[0][0])));
    QActor* faced = qactorCreate(kQactorProp);
    qactorFaceMatrix(faced, &frame);
    EXPECT_EQ(std::memcmp(faced->euler, o->euler, sizeof o->euler), 0) << "facing takes the matrix's own up row";
    EXPECT_EQ(faced->heading, o->heading);

    // a forward row leaning into the up row by exactly the edge is made square to it
    QMatrix lean;
    qmatrixIdentity(&lean);
    lean.m[0][1]         = -0.01f;
    const QVec3 straight = {0, 1, 0};
    // Here f is (1, -0.01, 0) and -up is (0, -1, 0), so their dot product is 0.01. Taking that
    // part out of f leaves (1, 0, 0).
    qactorOrient(o, zero, &straight, &lean, &out);
    expectRow(out, 0, {1, 0, 0}, "squared");
    // a square but long forward row is shortened only past the edge
    lean.m[0][1] = 0;
    // 1.004 squared is 1.008016, which is 0.008016 over 1 and below the 0.01 edge, so the row
    // keeps its length.
    lean.m[0][0] = 1.004f;
    qactorOrient(o, zero, &straight, &lean, &out);
    expectRow(out, 0, {1.004f, 0, 0}, "near unit");
    lean.m[0][0] = 1.00499f;  // f.f - 1 = 0.010005
    qactorOrient(o, zero, &straight, &lean, &out);
    expectRow(out, 0, {1, 0, 0}, "just past the edge");
}
