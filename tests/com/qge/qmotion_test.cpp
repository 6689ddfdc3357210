/*
 * Checks how packed motion data is decoded, played on an actor, blended, and found in banks, down
 * to banks read from a library file. Small motions are built in memory, put into a bank and played
 * one step at a time, and each test compares the joints, height and returned step with numbers
 * worked out from the bytes. Playing starts with a restart, which reads the initial key; later
 * calls advance the clock and add deltas. Banks, angle base and clock rate are global, so the
 * fixtures set the ones their tests rely on.
 */
#include "com/qge/qmotion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "Qge/QgeMods/qmem.h"
#include "com/qge/qactor.h"
#include "support/debugprint.h"
#include "support/motionwriter.h"
#include "support/qalwriter.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;

// A person made by hand with the flags and unit scale that a created one has, but outside the
// actor table. It owns the pose block, and the actor only points at it. The block starts zeroed,
// so the first motion played has no previous one to fade from.
struct Person {
    QActor                      actor{};
    std::unique_ptr<QActorPose> pose{new QActorPose{}};
    Person()
    {
        actor.type  = 1;
        actor.flags = 0x05;
        actor.scale = {1.0f, 1.0f, 1.0f};
        actor.pose  = pose.get();
    }
    // Record 0 is the pose shown, after any mixing or fading.
    const QActorPoseRec& current() const { return pose->rec[0]; }
    // Sample slots come after the current record, so slot s is record s + 1 and s runs from 0 to
    // 7. A motion's primary track is sampled into slot 0 and its second track into slot 4, while
    // slot 5 holds the bike joints to be shown.
    const QActorPoseRec& slot(int s) const { return pose->rec[1 + s]; }
};

class QmotionTest : public ::testing::Test {
protected:
    // These globals carry over from test to test. A bank left registered, another clock rate or
    // another angle base would change what the next test decodes.
    void SetUp() override
    {
        qmathInitTables();
        gMotionBankCount  = 0;
        gMotionTimeScale  = 34.0f;
        gActorAngleBase   = 0;
        gActorAngleFlip   = 0;
        gMotionLastDelta  = QMotionStep{};
        gMotionPrevYawE   = 0;
    }
    // Puts the motions into bank 0 and returns them in order.
    std::vector<QMotion> load(const std::vector<std::string>& motions, int form = 0)
    {
        // Ids run from 100 in list order; the tests use the returned pointers rather than look the
        // ids up.
        std::vector<std::pair<uint32_t, std::string>> list;
        for (size_t i = 0; i < motions.size(); i++)
            list.push_back({uint32_t(100 + i), motions[i]});
        // The bytes are kept in the fixture and not in a local, so they outlive this call. Another
        // load replaces them along with bank 0, so motions from an earlier load must not be played
        // after it.
        bank = motionBank(list, form);
        QMotionBank* d = qmotionBankAdd(bank.data(), uint32_t(bank.size()), 1);
        std::vector<QMotion> out;
        // Each call hands out the next entry and takes it off the descriptor, until null ends the
        // walk. The descriptor is then empty for look-ups, which is why the bank is added once
        // more below.
        while (QMotionEntry* e = qmotionBankNext(d))
            out.push_back(e->motion);
        *d = *qmotionBankAdd(bank.data(), uint32_t(bank.size()), 1);  // walk consumed the descriptor
        return out;
    }
    std::string bank;
};

// Expected values are cut to 16 bits like the stored angles, so a caller can write an unwrapped
// sum: 0xFF00 is compared as -256.
void expectJoint(const int16_t* j, int x, int y, int z, const char* what)
{
    EXPECT_EQ(j[0], int16_t(x)) << what;
    EXPECT_EQ(j[1], int16_t(y)) << what;
    EXPECT_EQ(j[2], int16_t(z)) << what;
}

// An 8-bit motion of four frames of 34 clock units: one step of 1.0 is one frame.
std::string eightBitWalk()
{
    // Root deltas are in 1/256 units, so this is 1.0 in x, -2.0 in y and 0.5 in z for each frame.
    const Triple   root = {256, -512, 128};
    const uint32_t ev   = 0x22;
    // The first key, at clock 34, gives deltas to joints 0, 2 and 3, a root delta and an event.
    // The second, at 102, changes joint 0 alone. Joint 1 gets no delta at all and has to keep its
    // initial angles.
    return MotionWriter(4, 34, false)
        .track(4)
        .initialPrimary(0x11, {16, -8, 24}, {{1, 2, 3}, {0xFF, 0, 0x80}, {0x10, 0x20, 0x30}, {5, 6, 7}})
        .key(0, 34, {{0, {1, -1, -1}}, {2, {10, 20, 30}}, {3, {1, 2, 3}}}, &root, &ev)
        .key(0, 102, {{0, {0, 2, 0}}})
        .bytes();
}

TEST_F(QmotionTest, EightBitMotionDecodesFrameByFrame)
{
    const std::vector<QMotion> m = load({eightBitWalk()});
    Person                     p;
    // A restart with a step of 0 shows the initial key as it is, and leaving out the fade keeps
    // earlier poses from mixing in.
    QMotionStep*               s = qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade);
    ASSERT_NE(s, nullptr);
    expectJoint(p.current().joints[0], 256, 512, 768, "absolute byte x 256");
    expectJoint(p.current().joints[1], 0xFF00, 0, 0x8000, "absolute 0xFF is 0xFF00");
    // Root values of the initial key are in eighths: (16, -8, 24) gives 2.0, -1.0 and 3.0. The y
    // part goes to the pose's height, and x and z go into the returned step.
    EXPECT_EQ(p.current().height, -1.0f);
    EXPECT_EQ(s->displacement.x, 2.0f);
    EXPECT_EQ(s->displacement.z, 3.0f);
    // The yaw of the step is joint 0's y angle, 2 x 256 = 512.
    EXPECT_EQ(s->yaw, 512);
    EXPECT_EQ(s->event, 0x11u);
    EXPECT_EQ(p.current().jointCount, 4);
    EXPECT_EQ(p.current().trackCount, 1);

    // Frame 1 reads the key at 34: deltas byte x 128, 0xFF is -128; root delta in 1/256.
    s = qactorPlayMotion(&p.actor, m[0], 1.0f, 0);
    ASSERT_NE(s, nullptr);
    // Joint 0 goes from (256, 512, 768) by (1, -1, -1) x 128 to (384, 384, 640).
    expectJoint(p.current().joints[0], 384, 384, 640, "frame 1");
    expectJoint(p.current().joints[2], 0x1000 + 1280, 0x2000 + 2560, 0x3000 + 3840, "frame 1");
    EXPECT_EQ(p.current().height, -3.0f);
    EXPECT_EQ(s->displacement.x, 1.0f);
    // Vertical movement is added to the height, -1 - 2 = -3, and so the step reports 0 for y.
    EXPECT_EQ(s->displacement.y, 0.0f);
    EXPECT_EQ(s->displacement.z, 0.5f);
    EXPECT_EQ(s->event, 0x22u);
    EXPECT_EQ(p.current().stepCount, 1);

    // A delta is added on each frame until another key replaces it, so a frame without a key still
    // moves: 384 + 128 = 512, 384 - 128 = 256 and 640 - 128 = 512.
    s = qactorPlayMotion(&p.actor, m[0], 1.0f, 0);  // no key: the deltas hold
    expectJoint(p.current().joints[0], 512, 256, 512, "frame 2");
    EXPECT_EQ(p.current().height, -5.0f);
    // The new delta (0, 2, 0) adds 2 x 128 = 256 to y only. Joint 2 is not in this key and goes on
    // with its old delta for a third time.
    s = qactorPlayMotion(&p.actor, m[0], 1.0f, 0);  // the key at 102 replaces joint 0's delta only
    expectJoint(p.current().joints[0], 512, 512, 512, "frame 3");
    expectJoint(p.current().joints[2], 0x1000 + 3 * 1280, 0x2000 + 3 * 2560, 0x3000 + 3 * 3840, "frame 3");
    EXPECT_EQ(p.slot(0).lastDelta.x, 1.0f) << "the last frame's delta is kept for the next restart";
    EXPECT_EQ(p.slot(0).lastDelta.z, 0.5f);

    // Takes a copy of the whole record, so that the comparison below covers the counters and
    // height as well as the joints.
    const QActorPoseRec before = p.current();
    EXPECT_EQ(qactorPlayMotion(&p.actor, m[0], 1.0f, 0), nullptr) << "the zero word ends the stream";
    EXPECT_EQ(std::memcmp(&before, &p.current(), sizeof before), 0) << "an ended motion leaves the pose";

    // The kept delta of 1.0 must not leak into the restart: the step shows 16 / 8 = 2.0 from the
    // initial key.
    s = qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade);
    EXPECT_EQ(s->displacement.x, 2.0f) << "the initial key's offset replaces the kept delta";
}

TEST_F(QmotionTest, OneStepOverSeveralFramesAppliesEachFrameAndReturnsTheLast)
{
    const std::vector<QMotion> m = load({eightBitWalk()});
    Person                     p;
    qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade);
    // One step of 3.0 moves the clock by 102 units at once. The key at 102 is then read at the
    // second boundary, so joint 0's y goes 512, 384, 640, 896. Three separate steps would end at
    // (512, 512, 512) instead of (384, 896, 640): the pose depends on how the time is cut into
    // steps.
    QMotionStep* s = qactorPlayMotion(&p.actor, m[0], 3.0f, 0);
    ASSERT_NE(s, nullptr);
    // Boundaries 34, 68, 102: the key at 34 at the first, the key at 102 (already
    // reached by the clock) at the second.
    expectJoint(p.current().joints[0], 384, 384 + 256 + 256, 640, "three frames in one step");
    EXPECT_EQ(p.current().height, -7.0f);
    // The count goes up for each frame passed, not for each call.
    EXPECT_EQ(p.current().stepCount, 3);
    EXPECT_EQ(s->displacement.x, 1.0f);
    EXPECT_EQ(s->displacement.z, 0.5f);
}

TEST_F(QmotionTest, SkimDecodesEightBitMotionsWithoutAnActor)
{
    const std::vector<QMotion> m = load({eightBitWalk(), MotionWriter(4, 34, true)
                                                             .track(1)
                                                             .initialPrimary(0, {0, 0, 0}, {{7, 8, 9}})
                                                             .key(0, 34, {{0, {1, 1, 1}}})
                                                             .bytes()});
    // Skimming writes into a bare record, so no actor or pose block is needed. The third argument
    // is the number of frames of deltas to apply, and 0 stops at the initial key.
    QActorPoseRec out{};
    qactorMotionSkim(&out, m[0], 2, 0);
    expectJoint(out.joints[0], 512, 256, 512, "two frames of deltas");
    qactorMotionSkim(&out, m[0], 0, kMotionMirror);
    expectJoint(out.joints[0], 256, -512, -768, "the initial key, mirrored");
    QActorPoseRec wide{};
    // The record must stay zero even though the motion has an initial key of (7, 8, 9) and a
    // delta.
    qactorMotionSkim(&wide, m[1], 2, 0);
    expectJoint(wide.joints[0], 0, 0, 0, "16-bit motions are stepped over");
}

TEST_F(QmotionTest, MirrorSwapsSidesAndNegatesYAndZ)
{
    const std::vector<QMotion> m = load({eightBitWalk()});
    Person                     p;
    // Mirroring is asked for on each call and is not remembered from the restart, so the step
    // below passes the flag again. Without it there, the new delta would be added unmirrored.
    QMotionStep* s = qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade | kMotionMirror);
    ASSERT_NE(s, nullptr);
    expectJoint(p.current().joints[0], 256, -512, -768, "joint 0 stays, y and z negated");
    expectJoint(p.current().joints[6], 5 * 256, -6 * 256, -7 * 256, "left upper arm 3 lands on the right, 6");
    // Slot 3 would take its angles from joint 6, but this motion has only joints 0 to 3.
    expectJoint(p.current().joints[3], 0, 0, 0, "nothing lands on 3");
    // The sideways movement and the yaw change sign as well: 2.0 becomes -2.0 and 512 becomes
    // -512.
    EXPECT_EQ(s->displacement.x, -2.0f);
    EXPECT_EQ(s->yaw, -512);
    s = qactorPlayMotion(&p.actor, m[0], 1.0f, kMotionMirror);
    EXPECT_EQ(s->displacement.x, -1.0f);
    // Joint 3's delta (1, 2, 3) x 128 = (128, 256, 384) has to follow its initial angles to joint
    // 6, with y and z negated.
    expectJoint(p.current().joints[6], 5 * 256 + 128, -6 * 256 - 256, -7 * 256 - 384, "mirrored delta");
    expectJoint(p.current().joints[0], 384, -384, -640, "mirrored delta");

    // The map covers the rider's 15 joints; a joint past them keeps its place.
    std::vector<Triple> sixteen(16, Triple{0, 0, 0});
    // Joint 15 is the first index past the 15 entries of the mirror map, so it must not be looked
    // up there. Joint 3 is filled too, to show that the swap still works in such a motion.
    sixteen[3]  = {1, 2, 3};
    sixteen[15] = {4, 5, 6};
    const std::vector<QMotion> wide =
        load({MotionWriter(4, 34, false).track(16).initialPrimary(0, {0, 0, 0}, sixteen).bytes()});
    Person q;
    ASSERT_NE(qactorPlayMotion(&q.actor, wide[0], 0.0f, kMotionRestart | kMotionNoFade | kMotionMirror), nullptr);
    expectJoint(q.current().joints[6], 256, -512, -768, "joint 3 still lands on 6");
    expectJoint(q.current().joints[15], 1024, -1280, -1536, "joint 15 stays, y and z negated");
}

TEST_F(QmotionTest, SixteenBitMotionWrapsAndCarriesTheSecondTrack)
{
    // In 1/256 units this adds 2.0 in x and -1.0 in z to the root translation.
    const Triple dTrans = {512, 0, -256};
    // The values are stored as whole 16-bit words, so joints need no factor of 256. The second
    // track holds the root as its joint 0 and the bike's parts from joint 1 on.
    const std::string mo =
        MotionWriter(10, 34, true)
            .track(2)
            .track(3, 0, 1)
            .initialPrimary(0, {0, 0, 0}, {{32000, -100, 7}, {1, 2, 3}})
            .initialSecond(6, {80, 16, -8}, {{10, 20, 30}, {100, 200, 300}, {-5, -6, -7}})
            .key(0, 34, {{0, {1000, -32768, 0}}})
            .key(1, 34, {{1, {1, 1, 1}}}, &dTrans)
            .bytes();
    const std::vector<QMotion> m = load({mo});
    Person                     p;
    qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade);
    EXPECT_EQ(p.current().trackCount, 2) << "two tracks: a motion with root motion";
    // The second track's translation is in eighths, like the primary root: 80, 16 and -8 give 10,
    // 2 and -1.
    EXPECT_EQ(p.current().rootTrans.x, 10.0f);
    EXPECT_EQ(p.current().rootTrans.y, 2.0f);
    EXPECT_EQ(p.current().rootTrans.z, -1.0f);
    expectJoint(p.current().rootAngles, 10, 20, 30, "second track joint 0 is the root rotation");
    expectJoint(p.slot(4).joints[1], 100, 200, 300, "the bike's joints in the companion slot");

    qactorPlayMotion(&p.actor, m[0], 1.0f, 0);
    // Sums wrap in 16 bits: 32000 + 1000 = 33000 is stored as -32536, and -100 - 32768 = -32868 as
    // 32668. Clamping would break angles that pass the half turn.
    expectJoint(p.current().joints[0], int16_t(32000 + 1000), int16_t(-100 - 32768), 7, "16-bit wrap-around");
    EXPECT_EQ(p.current().rootTrans.x, 12.0f);
    EXPECT_EQ(p.current().rootTrans.z, -2.0f);
    expectJoint(p.slot(4).joints[1], 101, 201, 301, "companion deltas");
    // The key gives a delta to joint 1 only, so the root angles stay where the initial key put
    // them.
    expectJoint(p.current().rootAngles, 10, 20, 30, "");
    EXPECT_EQ(p.current().stepCount, 1) << "only the primary track counts steps";
}

// The second track's joints are the root and the bike's parts, which have no
// sides: mirrored, their initial angles and their deltas are negated in place.
TEST_F(QmotionTest, MirroredSecondTrackDeltasAreNegatedNotSwapped)
{
    // Joint j holds 1000 x j + 1, + 2 and + 3, so a value that lands on the wrong joint can be
    // told from its number.
    const std::vector<Triple> bike = {{10, 20, 30},       {1001, 1002, 1003}, {2001, 2002, 2003}, {3001, 3002, 3003},
                                      {4001, 4002, 4003}, {5001, 5002, 5003}, {6001, 6002, 6003}};
    const std::string mo = MotionWriter(10, 34, true)
                               .track(1)
                               .track(7, 0, 1)
                               .initialPrimary(0, {0, 0, 0}, {{0, 0, 0}})
                               .initialSecond(4, {0, 0, 0}, bike)
                               .key(1, 34, {{3, {5, 6, 7}}, {1, {1, 1, 1}}})
                               .bytes();
    const std::vector<QMotion> m = load({mo});
    Person                     p;
    ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade | kMotionMirror), nullptr);
    expectJoint(p.slot(4).joints[3], 3001, -3002, -3003, "initial angles negated in place");
    ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 1.0f, kMotionMirror), nullptr);
    // Deltas are added after the sign change: 3001 + 5 = 3006, -3002 - 6 = -3008 and -3003 - 7 =
    // -3010.
    expectJoint(p.slot(4).joints[3], 3006, -3008, -3010, "the delta negated on its own joint");
    expectJoint(p.slot(4).joints[6], 6001, -6002, -6003, "its mirror joint untouched");
    expectJoint(p.slot(4).joints[1], 1002, -1003, -1004, "");
}

// Out of a motion without root translation the bike keeps its joints through
// the fade and takes the new ones only when the count reaches 0.
TEST_F(QmotionTest, CrossFadeIntoBikeJointsWaitsForTheFadeToEnd)
{
    // A key with no joints and a zero root delta changes nothing. It only keeps the key stream
    // going, so that the motion does not end before the fade does.
    const Triple zero = {0, 0, 0};
    const std::string plain = MotionWriter(8, 34, true)
                                  .track(1)
                                  .initialPrimary(0, {0, 0, 0}, {{100, 0, 0}})
                                  .key(0, 34, {}, &zero)
                                  .key(0, 68, {}, &zero)
                                  .bytes();
    const std::string withBike = MotionWriter(8, 34, true)
                                     .track(1)
                                     .track(3, 0, 1)
                                     .initialPrimary(0, {0, 0, 0}, {{200, 0, 0}})
                                     .initialSecond(4, {0, 0, 0}, {{0, 0, 0}, {100, 200, 300}, {-1, -2, -3}})
                                     .key(0, 34, {}, &zero)
                                     .key(0, 68, {}, &zero)
                                     .key(0, 102, {}, &zero)
                                     .key(0, 136, {}, &zero)
                                     .bytes();
    const std::vector<QMotion> m = load({plain, withBike});
    Person                     p;
    // Record 6 is slot 5, the bike joints to be shown. The 7s in joint 10 mark the first place
    // past the nine that may be written.
    for (int k = 0; k < 3; k++)
        p.pose->rec[6].joints[10][k] = 7;
    // The plain motion has only a primary track. Playing it first is what makes the next restart a
    // fade out of a motion without root translation.
    ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart), nullptr);
    ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 1.0f, 0), nullptr);
    // Four calls make up a fade: the restart and three steps. The bike joints have to stay 0
    // through the first three and take the whole new angles on the last, with no mixed values
    // between.
    for (int call = 0; call < 4; call++) {
        ASSERT_NE(qactorPlayMotion(&p.actor, m[1], call ? 1.0f : 0.0f, call ? 0u : uint32_t(kMotionRestart)), nullptr);
        const bool done = call == 3;
        expectJoint(p.slot(5).joints[1], done ? 100 : 0, done ? 200 : 0, done ? 300 : 0, "bike joint 1");
        expectJoint(p.slot(5).joints[2], done ? -1 : 0, done ? -2 : 0, done ? -3 : 0, "bike joint 2");
        expectJoint(p.slot(5).joints[10], 7, 7, 7, "the nine bike joints end at joint 9");
    }
    EXPECT_EQ(p.pose->fade, 0);
}

// Out of a motion with root translation the nine bike joints fade with the rider;
// a tenth joint of the second track is no bike joint.
TEST_F(QmotionTest, CrossFadeOutOfRootMotionFadesTheNineBikeJoints)
{
    const Triple zero = {0, 0, 0};
    // Builds a motion with root translation whose bike joints 1 to 9 share one value. Joint 10
    // gets 1000, which must not turn up among the bike's joints.
    auto rolling = [&](int bike) {
        std::vector<Triple> joints(11, Triple{bike, bike, bike});
        joints[0]  = {0, 0, 0};
        joints[10] = {1000, 1000, 1000};
        return MotionWriter(8, 34, true)
            .track(1)
            .track(11, 0, 1)
            .initialPrimary(0, {0, 0, 0}, {{0, 0, 0}})
            .initialSecond(6, {8, 0, 0}, joints)
            .key(0, 34, {}, &zero)
            .key(0, 68, {}, &zero)
            .bytes();
    };
    const std::vector<QMotion> m = load({rolling(400), rolling(800)});
    Person                     p;
    ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart), nullptr);
    ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 1.0f, 0), nullptr);
    expectJoint(p.slot(5).joints[9], 400, 400, 400, "no fade: the bike takes the joints at once");
    // The restart mixes one part new with three parts old: (800 + 3 x 400) / 4 = 500. The counter
    // then stands at 2, for the fade steps still to come.
    ASSERT_NE(qactorPlayMotion(&p.actor, m[1], 0.0f, kMotionRestart), nullptr);
    ASSERT_EQ(p.pose->fade, 2);
    expectJoint(p.slot(5).joints[1], 500, 500, 500, "a quarter new");
    expectJoint(p.slot(5).joints[9], 500, 500, 500, "bike joint 9");
    // It stays 0 although both motions hold 1000 there: the copy to the bike ends at joint 9.
    expectJoint(p.slot(5).joints[10], 0, 0, 0, "the bike has nine joints");
}

TEST_F(QmotionTest, CrossFadeOverThreeCalls)
{
    const Triple zero = {0, 0, 0};
    // A motion that holds one pose. Anything that changes from call to call must then come from
    // the fade and not from the motion.
    auto still = [&](Triple j0, int y) {
        return MotionWriter(8, 34, true)
            .track(1)
            .initialPrimary(0, {0, y, 0}, {j0})
            .key(0, 34, {}, &zero)
            .key(0, 68, {}, &zero)
            .key(0, 102, {}, &zero)
            .bytes();
    };
    const std::vector<QMotion> m = load({still({30000, 100, -3}, 64), still({-30000, 200, 0}, 0)});
    Person                     p;
    qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart);
    qactorPlayMotion(&p.actor, m[0], 1.0f, 0);
    EXPECT_EQ(p.pose->fade, 0) << "no previous motion, no fade";

    struct Step {
        int         x, y, z;
        float       height;
        int         yaw;
        const char* what;
    };
    // The weights go 1:3, 2:2, 3:1 and 4:0, new to old. For y that is (200 + 3 x 100) >> 2 = 125,
    // then 150, 175 and 200. The shift rounds down, so z starts at (0 + 3 x -3) >> 2 = -9 >> 2 =
    // -3. Heights run from 64 / 8 = 8 down to 0 by 2 each call.
    const Step kSteps[] = {
        // Across the wrap the sum is taken unsigned: (35536 + 3 x 30000) >> 2.
        {31384, 125, -3, 6.0f, 125, "c = 3: a quarter new"},
        {32768, 150, -2, 4.0f, 150, "c = 2: halves"},
        {34152 - 65536, 175, -1, 2.0f, 175, "c = 1: three quarters new"},
        {-30000, 200, 0, 0.0f, 200, "c = 0: the new motion"},
    };
    for (size_t i = 0; i < 4; i++) {
        // Only the first call restarts. Passing the flag again would begin the fade anew each
        // time.
        QMotionStep* s = qactorPlayMotion(&p.actor, m[1], i ? 1.0f : 0.0f, i ? 0u : uint32_t(kMotionRestart));
        ASSERT_NE(s, nullptr);
        expectJoint(p.current().joints[0], kSteps[i].x, kSteps[i].y, kSteps[i].z, kSteps[i].what);
        EXPECT_EQ(p.current().height, kSteps[i].height) << kSteps[i].what;
        // The step carries the faded yaw, equal to joint 0's mixed y, and the global last delta
        // has to agree with it.
        EXPECT_EQ(s->yaw, kSteps[i].yaw) << kSteps[i].what;
        EXPECT_EQ(gMotionLastDelta.yaw, kSteps[i].yaw);
    }
    EXPECT_EQ(p.pose->fade, 0);

    // A restart inside a fade starts again from the pose shown.
    qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart);
    // Fading from 200 towards 100 shows (100 + 3 x 200) >> 2 = 175. The next restart uses this
    // mixed pose as its old one, giving (200 + 3 x 175) >> 2 = 181, so the figure does not jump.
    const int16_t shown = p.current().joints[0][1];
    qactorPlayMotion(&p.actor, m[1], 0.0f, kMotionRestart);
    EXPECT_EQ(p.pose->fade, 2);
    EXPECT_EQ(p.current().joints[0][1], qmotionBlendAngles(200, shown));
}

TEST_F(QmotionTest, HeaderFieldsAndKeyLayout)
{
    // The frame counts test both bytes of the field. The duration is frames x 34: 3 gives 102,
    // 0x0101 gives 8738 and 0x7FFF gives 1114078, which no longer fits in 16 bits.
    for (uint16_t frames : {uint16_t(3), uint16_t(0x0101), uint16_t(0x7FFF)}) {
        for (bool extra : {false, true}) {
            MotionWriter w(frames, 34, false);
            if (extra)
                w.extraBlock();
            w.track(4).initialPrimary(0, {0, 0, 0}, {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
            const std::vector<QMotion> m = load({w.bytes()});
            ASSERT_EQ(m.size(), 1u);
            Person p;
            ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade), nullptr);
            EXPECT_EQ(p.slot(0).duration, 34u * frames) << frames;
            // The pointer is null when the motion has no extra block. With one, the first joint
            // lies further on, and the check below shows that the decoder still finds it.
            EXPECT_EQ(p.slot(0).extra, extra ? m[0] + 12 + 4 : nullptr) << frames;
            expectJoint(p.current().joints[0], 256, 512, 768, "the first joint past the extra block");
        }
    }
    // a head-yaw offset is taken back out of the sampled slot first
    {
        const std::vector<QMotion> one =
            load({MotionWriter(4, 34, true).track(1).initialPrimary(0, {0, 0, 0}, {{100, 0, 0}}).bytes()});
        Person p;
        // Sets up an actor whose head yaw is in use, with 77 as the saved angle. The next play has
        // to put 77 back into joint 2's y and clear the flag.
        p.actor.flags |= kQactorHeadYaw;
        p.pose->rec[0].savedHeadYaw = 77;
        ASSERT_NE(qactorPlayMotion(&p.actor, one[0], 0.0f, kMotionRestart | kMotionNoFade), nullptr);
        EXPECT_EQ(p.slot(0).joints[2][1], 77);
        // The joint after the head is checked as well, so that a write to the wrong index is
        // caught.
        EXPECT_EQ(p.slot(0).joints[3][1], 0);
        EXPECT_EQ(p.actor.flags & kQactorHeadYaw, 0u);
        EXPECT_EQ(p.pose->rec[0].savedHeadYaw, 77) << "the pose mix stops at the last joint";
    }
    // a second track's initial key may carry six more bytes before its angles
    for (uint32_t keyFlags : {4u, 5u}) {
        const std::vector<QMotion> bike =
            load({MotionWriter(4, 34, true)
                      .track(1)
                      .track(3, 0, 1)
                      .initialPrimary(0, {0, 0, 0}, {{0, 0, 0}})
                      .initialSecond(keyFlags, {0, 0, 0}, {{0, 0, 0}, {100, 200, 300}, {-1, -2, -3}})
                      .bytes()});
        Person p;
        // Flag 4 marks angles and flag 1 the six bytes before them. Both runs must decode the same
        // joints; if the extra bytes were not skipped, they would be read as the first angles.
        ASSERT_NE(qactorPlayMotion(&p.actor, bike[0], 0.0f, kMotionRestart | kMotionNoFade), nullptr);
        expectJoint(p.slot(5).joints[1], 100, 200, 300, "bike joint 1");
        expectJoint(p.slot(5).joints[2], -1, -2, -3, "bike joint 2");
    }
    // a key past 255 clock units takes its time's high byte
    {
        // 306 is 0x132, which needs a second byte. By its low byte alone, 50, the key would come
        // due on frame 2.
        const std::vector<QMotion> late = load({MotionWriter(12, 34, true)
                                                    .track(1)
                                                    .initialPrimary(0, {0, 0, 0}, {{0, 0, 0}})
                                                    .key(0, 306, {{0, {100, 0, 0}}})
                                                    .bytes()});
        Person p;
        ASSERT_NE(qactorPlayMotion(&p.actor, late[0], 0.0f, kMotionRestart | kMotionNoFade), nullptr);
        for (int frame = 1; frame <= 9; frame++) {
            ASSERT_NE(qactorPlayMotion(&p.actor, late[0], 1.0f, kMotionNoFade), nullptr) << frame;
            // The key is due at 306 / 34 = 9 frames, so joint 0 stays at 0 through frame 8 and
            // gets its 100 on the ninth.
            EXPECT_EQ(p.slot(0).joints[0][0], frame < 9 ? 0 : 100) << "frame " << frame;
        }
    }
    // the marker word leads to the marker block: its count first
    const std::vector<QMotion> m = load({MotionWriter(4, 34, false)
                                             .track(4)
                                             .initialPrimary(0, {0, 0, 0}, {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}})
                                             .marker(0, {8, 16, 24})
                                             .marker(34, {8, 16, 24})
                                             .bytes()});
    Person p;
    ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade), nullptr);
    // This check is fatal because the next line reads through the pointer.
    ASSERT_NE(p.slot(0).markers, nullptr);
    // The count is a 16-bit word with its low byte first. The shift binds tighter than the bitwise
    // or, so only the second byte is moved up.
    EXPECT_EQ(p.slot(0).markers[0] | p.slot(0).markers[1] << 8, 2);
}

// Each flag bit of a track or a key means its own thing; the bit beside it does not.
TEST_F(QmotionTest, TrackAndKeyFlagBitsStandAlone)
{
    const Triple dTrans = {256, 0, 0};
    struct TrackCase {
        uint8_t     flags;
        bool        used;
        const char* what;
    } const kTracks[] = {
        {0, true, "plain"}, {1, true, "bit 0 means nothing here"}, {2, false, "bit 1: no initial key, no sums"}};
    for (const TrackCase& c : kTracks) {
        MotionWriter w(4, 34, true);
        w.track(1).track(2, c.flags, 1).initialPrimary(0, {0, 0, 0}, {{0, 0, 0}});
        // Flags 6 are 2 for the translation and 4 for the angles. A track with bit 1 set in its
        // own flags gets no initial key, so none is written for it.
        if (c.used)
            w.initialSecond(6, {8, 0, 0}, {{10, 20, 30}, {100, 200, 300}});
        // The second track's key stands before the primary one at the same time. Even when its
        // track takes no part, the key has to be read over to its end, or joint 0 would not get
        // its 7.
        w.key(1, 34, {{1, {1, 1, 1}}}, &dTrans).key(0, 34, {{0, {7, 0, 0}}});
        const std::vector<QMotion> m = load({w.bytes()});
        Person                     p;
        ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade), nullptr) << c.what;
        ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 1.0f, 0), nullptr) << c.what;
        // A track in use gives 8 / 8 + 256 / 256 = 2.0.
        EXPECT_EQ(p.current().rootTrans.x, c.used ? 2.0f : 0.0f) << c.what;
        expectJoint(p.slot(4).joints[1], c.used ? 101 : 0, c.used ? 201 : 0, c.used ? 301 : 0, c.what);
        expectJoint(p.current().joints[0], 7, 0, 0, c.what);
    }
    // A second initial key with its six bytes and a root but no angle bit has no joints.
    {
        // Flags 3 are the six extra bytes and the translation, without bit 4 for angles. The track
        // still declares two joints, so the decoder has to go by the key's flags and not by the
        // joint count.
        const std::vector<QMotion> m = load({MotionWriter(4, 34, true)
                                                 .track(1)
                                                 .track(2, 0, 1)
                                                 .initialPrimary(0, {0, 0, 0}, {{0, 0, 0}})
                                                 .initialSecond(3, {16, 0, 0}, {})
                                                 .key(0, 34, {{0, {7, 0, 0}}})
                                                 .bytes()});
        Person p;
        ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade), nullptr);
        EXPECT_EQ(p.current().rootTrans.x, 2.0f);
        expectJoint(p.current().rootAngles, 0, 0, 0, "no joints, no root angles");
        // Had the decoder taken angles from the second initial key, it would have used up the
        // bytes of this key, and joint 0 would not read 7.
        ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 1.0f, 0), nullptr);
        expectJoint(p.current().joints[0], 7, 0, 0, "the key stream starts right after it");
    }
    // A running key with the long header and no root delta goes straight to its joints.
    {
        const uint32_t             ev = 0x5A5A;
        const std::vector<QMotion> m  = load({MotionWriter(4, 34, true)
                                                 .track(1)
                                                 .initialPrimary(0, {0, 0, 0}, {{0, 0, 0}})
                                                 .key(0, 34, {{0, {7, 8, 9}}}, nullptr, &ev)
                                                 .bytes()});
        Person p;
        ASSERT_NE(qactorPlayMotion(&p.actor, m[0], 0.0f, kMotionRestart | kMotionNoFade), nullptr);
        // The event word is present but the root delta is not. Reading a delta anyway would move
        // the figure and shift the joint values by its length.
        QMotionStep* s = qactorPlayMotion(&p.actor, m[0], 1.0f, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->event, ev);
        EXPECT_EQ(s->displacement.x, 0.0f);
        expectJoint(p.current().joints[0], 7, 8, 9, "the joint delta after the event word");
    }
}

// Nothing in the program sets the rate; tests that do put the start value back.
TEST(QmotionStart, ClockUnitsPerStepStartAt34)
{
    // This is a plain test because the QmotionTest fixture writes 34 itself and would hide a wrong
    // start value. In definition order it also runs before the library tests, which load banks.
    EXPECT_EQ(gMotionTimeScale, 34.0f);
    EXPECT_EQ(gMotionLoadedBank, -1);
}

TEST_F(QmotionTest, AngleMixingRules)
{
    // The blend is (p + 3q) >> 2: here -9 >> 2 = -3, where a division would give -2.
    EXPECT_EQ(qmotionBlendAngles(0, -3), -3) << "arithmetic shift, not division";
    EXPECT_EQ(qmotionBlendAngles(-0x4000, 0x3FFF), int16_t((-0x4000 + 3 * 0x3FFF) >> 2));
    // Once the angles are 0x8000 or more apart, both are taken as unsigned, which mixes them
    // across the wrap: (0xC000 + 3 x 0x4000) >> 2 = 0x6000.
    EXPECT_EQ(qmotionBlendAngles(-0x4000, 0x4000), int16_t((0xC000 + 3 * 0x4000) >> 2)) << "0x8000 apart";
    // -32000 counts as 33536, so the average is 65536 >> 1 = 32768, the half turn between the two.
    // Signed arithmetic would give 0, the opposite direction.
    EXPECT_EQ(qmotionAverageAngles(32000, -32000), int16_t((32000 + 33536) >> 1));
    EXPECT_EQ(qmotionAverageAngles(-1, 0), -1);
    // exactly 0x7FFF apart either way is still signed arithmetic
    struct Edge {
        int16_t p, q, blend, average;
    } const kEdges[] = {
        {0x3FFF, -0x4000, int16_t((0x3FFF - 3 * 0x4000) >> 2), int16_t((0x3FFF - 0x4000) >> 1)},
        {-0x4000, 0x3FFF, int16_t((-0x4000 + 3 * 0x3FFF) >> 2), int16_t((-0x4000 + 0x3FFF) >> 1)},
        {0x4000, -0x4000, int16_t((0x4000 + 3 * 0xC000) >> 2), int16_t((0x4000 + 0xC000) >> 1)},
    };
    for (const Edge& e : kEdges) {
        EXPECT_EQ(qmotionBlendAngles(e.p, e.q), e.blend) << e.p << " " << e.q;
        EXPECT_EQ(qmotionAverageAngles(e.p, e.q), e.average) << e.p << " " << e.q;
    }
    // The rate is global, so the old value is put back for tests whose fixture does not set it.
    const float was = gMotionTimeScale;
    qmotionSetRate(32.0f);
    EXPECT_EQ(gMotionTimeScale, 32.0f) << "clock units per frame";
    gMotionTimeScale = was;
    // The weight belongs to the first angle: 100 x 0.25 - 100 x 0.75 = -50.
    EXPECT_EQ(qmotionLerpAngles(100, -100, 0.25f), -50);
    EXPECT_EQ(qmotionLerpAngles(3, 0, 0.5f), 1) << "truncated toward zero";
    EXPECT_EQ(qmotionLerpAngles(-3, 0, 0.5f), -1);
}

TEST_F(QmotionTest, BlendMixesTwoMotions)
{
    const Triple zero = {0, 0, 0};
    auto still = [&](Triple j0, int y) {
        return MotionWriter(8, 34, true).track(1).initialPrimary(0, {0, y, 0}, {j0}).key(0, 34, {}, &zero).bytes();
    };
    // Motion A has height 80 / 8 = 10 and B has 0, and their z angles lie on either side of the
    // wrap.
    const std::vector<QMotion> m = load({still({100, 1000, -30000}, 80), still({-100, 3000, 30000}, 0)});
    Person                     p;
    // One flag word for each motion, A's first. Both start with a restart.
    const uint32_t             flags[2] = {kMotionRestart | kMotionNoFade, kMotionRestart};
    QMotionStep**              r        = qactorBlendMotions(&p.actor, m[0], m[1], flags, 0.75f);
    ASSERT_EQ(r, &gMotionSampleA);
    ASSERT_EQ(gMotionSampleA, &gMotionDeltaA);
    // The weight 0.75 is A's: 75 - 25 = 50, 750 + 750 = 1500 and -22500 + 7500 = -15000. The z
    // result passes through 0 and not the half turn, unlike in a fade.
    expectJoint(p.current().joints[0], 50, 1500, -15000, "no wrap handling in the lerp");
    EXPECT_EQ(p.current().height, 7.5f);

    // One entry per joint, and the rest are 0. A nonzero entry takes the joint from B without
    // mixing.
    const uint8_t mask[19] = {1};
    qactorBlendMotionsMasked(&p.actor, m[0], m[1], flags, mask);
    expectJoint(p.current().joints[0], -100, 3000, 30000, "a masked joint comes whole from B");
    EXPECT_EQ(p.current().height, 10.0f) << "height from A";

    // The blend's track and joint counts are A's.
    const std::string twoJoints = MotionWriter(8, 34, true)
                                      .track(2)
                                      .track(1, 0, 1)
                                      .initialPrimary(0, {0, 0, 0}, {{0, 0, 0}, {0, 0, 0}})
                                      .initialSecond(4, {0, 0, 0}, {{0, 0, 0}})
                                      .key(0, 34, {}, &zero)
                                      .bytes();
    const std::vector<QMotion> ab = load({still({100, 1000, -30000}, 80), twoJoints});
    Person                     fresh;
    ASSERT_EQ(qactorBlendMotions(&fresh.actor, ab[0], ab[1], flags, 0.5f), &gMotionSampleA);
    // B has two tracks and two joints, so a count taken from B, or the larger of the two, would
    // show up as 2.
    EXPECT_EQ(fresh.current().trackCount, 1);
    EXPECT_EQ(fresh.current().jointCount, 1);

    Person scaled;
    // All zeros, so that the entries the call fills with 1 can be told from those it leaves alone.
    // The motion has two joints, so entry 2 is the first that must stay 0.
    float  scale[19] = {};
    ASSERT_NE(qactorSampleScaled(&scaled.actor, ab[1], kMotionRestart, scale), nullptr);
    EXPECT_EQ(scale[1], 1.0f);
    EXPECT_EQ(scale[2], 0.0f) << "one scale per joint of the motion";
    EXPECT_EQ(scaled.slot(2).jointCount, 2) << "sampled into slot 2";
    EXPECT_EQ(scaled.slot(3).jointCount, 0);
}

TEST_F(QmotionTest, BankFormsIndexAndLookup)
{
    for (int form : {0, 1, 2}) {
        // The second motion has one frame and no tracks. It is only looked up and compared, not
        // played.
        const std::string a = eightBitWalk(), b = MotionWriter(1, 34, true).track(0).bytes();
        bank = motionBank({{7, a}, {9, b}}, form, 2);
        gMotionBankCount = 0;
        // With 0 as the last argument the bank is appended. The count was just reset, so it lands
        // in descriptor 0.
        QMotionBank* d   = qmotionBankAdd(bank.data(), uint32_t(bank.size()), 0);
        ASSERT_EQ(d, qmotionBankGet(0));
        EXPECT_EQ(d->entryCount, 2u) << form;
        QMotion seven = qmotionFind(7), nine = qmotionFind(9);
        ASSERT_NE(seven, nullptr) << form;
        // Compares the motion's whole length, so a wrong offset or a bad unpacking in one of the
        // bank forms shows up here.
        EXPECT_EQ(std::string((const char*)seven, a.size()), a) << form;
        EXPECT_EQ(std::string((const char*)nine, b.size()), b) << form;
        EXPECT_EQ(qmotionFind(8), nullptr);
        // The look-ups come before the walk because the walk uses up the entries. It keeps the
        // order of the bank, 7 and then 9, and ends with null.
        QMotionEntry* e = qmotionBankNext(d);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, 7u);
        EXPECT_EQ(e->motion, seven);
        EXPECT_EQ(qmotionBankNext(d)->id, 9u);
        EXPECT_EQ(qmotionBankNext(d), nullptr);
    }
    // A second bank is appended unless it replaces bank 0 (the walk above used up bank 0's entries).
    gMotionBankCount = 0;
    qmotionBankAdd(bank.data(), uint32_t(bank.size()), 0);
    const std::string other = motionBank({{11, eightBitWalk()}});
    // Appended as bank 1, it adds its motions to the search while those of bank 0 can still be
    // found.
    EXPECT_EQ(qmotionBankAdd(other.data(), uint32_t(other.size()), 0), qmotionBankGet(1));
    EXPECT_NE(qmotionFind(11), nullptr);
    EXPECT_NE(qmotionFind(7), nullptr);
    // With 1 as the last argument the bank takes the place of bank 0, so id 7, which was only
    // there, is gone.
    EXPECT_EQ(qmotionBankAdd(other.data(), uint32_t(other.size()), 1), qmotionBankGet(0));
    EXPECT_EQ(qmotionFind(7), nullptr);
}

// Offsets, entry counts and key streams are held to the bank they lie in.
TEST_F(QmotionTest, MalformedBanksAndMotionsAreRefused)
{
    DebugPrintCapture log;
    std::string       b = motionBank({{1, eightBitWalk()}});
    b[2]                = 50;  // 50 entries claimed, one there
    gMotionBankCount    = 0;
    QMotionBank* d      = qmotionBankAdd(b.data(), uint32_t(b.size()), 0);
    // The count is cut down to what the bank can hold and a line is logged; the bank itself is
    // still added.
    EXPECT_LT(d->entryCount, 50u);
    EXPECT_TRUE(log.has("runs past the bank"));

    // Entries of 2k + 1 words: as many as the bytes after the header hold.
    for (uint16_t k : {1, 2, 3}) {
        std::string all = motionBank({{1, eightBitWalk()}}, 0, k);
        // The count field becomes 0xFFFF. An entry takes 12, 20 or 28 bytes for k = 1, 2 or 3, and
        // the limit is the whole number of entries that fit after the 4-byte header.
        all[2] = all[3]  = char(0xFF);
        gMotionBankCount = 0;
        EXPECT_EQ(qmotionBankAdd(all.data(), uint32_t(all.size()), 0)->entryCount, (all.size() - 4) / ((2 * k + 1) * 4))
            << k;
    }

    std::string far = motionBank({{1, eightBitWalk()}});
    // Byte 8 is the start of the entry's second word, after the 4-byte header and the first word.
    far[8]          = char(0xF0);  // the offset word of entry 0
    gMotionBankCount = 0;
    qmotionBankAdd(far.data(), uint32_t(far.size()), 0);
    EXPECT_EQ(qmotionFind(1), nullptr) << "an offset outside the bank gives no motion";

    std::string none = motionBank({{1, eightBitWalk()}}, 0, 0);
    gMotionBankCount = 0;
    EXPECT_EQ(qmotionBankAdd(none.data(), uint32_t(none.size()), 0)->entryCount, 0u) << "k = 0: no offset words";

    // restartFails tells the two kinds of damage apart: true where the header or initial key is
    // already bad, false where the restart works and the motion fails at a running key.
    struct BadMotion {
        std::string bytes;
        bool        restartFails;
        const char* what;
    };
    const Triple      big = {1, 1, 1};
    const std::string walk = eightBitWalk();
    const BadMotion   kBad[] = {
        {MotionWriter(4, 0, false).track(1).initialPrimary(0, {0, 0, 0}, {{1, 1, 1}}).bytes(), true, "frame time 0"},
        {MotionWriter(4, 34, false).track(20).bytes(), true, "more joints than a pose holds"},
        {walk.substr(0, 30), true, "initial key cut off"},
        {walk.substr(0, walk.size() - 12), false, "running key cut off"},
        {MotionWriter(4, 34, false).track(1).initialPrimary(0, {0, 0, 0}, {{1, 1, 1}}).key(3, 34, {}, &big).bytes(),
         false, "a key of a track the motion lacks"},
        {MotionWriter(4, 34, false).track(1).initialPrimary(0, {0, 0, 0}, {{1, 1, 1}}).key(0, 34, {{5, big}}).bytes(),
         false, "a delta for a joint the track lacks"},
    };
    for (const BadMotion& c : kBad) {
        // The motion alone at the end of its bank, so that a cut-off motion ends with it.
        std::string alone = motionBank({{1, c.bytes}});
        gMotionBankCount  = 0;
        qmotionBankAdd(alone.data(), uint32_t(alone.size()), 0);
        QMotion mo = qmotionFind(1);
        ASSERT_NE(mo, nullptr) << c.what;
        Person       p;
        QMotionStep* s = qactorPlayMotion(&p.actor, mo, 0.0f, kMotionRestart | kMotionNoFade);
        EXPECT_EQ(s == nullptr, c.restartFails) << c.what;
        // Four steps cover the four frames the headers give, so a motion whose restart worked has
        // met its bad key by then. A motion that has failed must also go on returning null.
        for (int i = 0; i < 4; i++)
            s = qactorPlayMotion(&p.actor, mo, 1.0f, 0);
        EXPECT_EQ(s, nullptr) << c.what;
    }
    Person p;
    // The address of a local variable stands for a pointer that lies in no registered bank. The
    // call has to refuse it without reading a header there.
    int    outside = 0;
    EXPECT_EQ(qactorPlayMotion(&p.actor, reinterpret_cast<QMotion>(&outside), 0.0f, kMotionRestart), nullptr)
        << "a pointer into no bank";
}

TEST_F(QmotionTest, Markers)
{
    const std::vector<QMotion> m = load({MotionWriter(4, 34, false)
                                             .track(1)
                                             .markerExtra()
                                             .initialPrimary(0, {0, 0, 0}, {{0, 0, 0}})
                                             .marker(512, {8, 16, -24}, 9)
                                             .marker(2048, {80, 0, 0}, -1)
                                             .bytes(),
                                         eightBitWalk()});
    EXPECT_EQ(qmotionMarkerCount(m[0]), 2u);
    EXPECT_EQ(qmotionMarkerCount(m[1]), 0u) << "marker offset 0";
    QMotionMarker out[2];
    // The call fills the array and returns the number of markers. The array has room for exactly
    // the two that qmotionMarkerCount reported.
    ASSERT_EQ(qmotionGetMarkers(m[0], out), 2u);
    // Positions are in eighths, so (8, 16, -24) is (1, 2, -3). Times are in 1/1024 units, so 512
    // is 0.5 and 2048 is 2.0.
    EXPECT_EQ(out[0].position.x, 1.0f);
    EXPECT_EQ(out[0].position.y, 2.0f);
    EXPECT_EQ(out[0].position.z, -3.0f);
    EXPECT_EQ(out[0].time, 0.5f);
    EXPECT_EQ(out[0].extra, 9);
    EXPECT_EQ(out[1].time, 2.0f);
    // A quarter turn takes x to z and -z to x, so (1, 2, -3) becomes (3, 2, 1). The return value
    // is still the count of all markers, 2.
    gActorAngleBase = 0x4000;
    ASSERT_EQ(qmotionGetFirstMarker(m[0], out), 2u);
    EXPECT_NEAR(out[0].position.x, 3.0f, 1e-3f) << "turned about y by the angle base";
    EXPECT_NEAR(out[0].position.z, 1.0f, 1e-3f);
    gActorAngleBase = 0;
    // Without the extra word a record is four words; the frame time's byte has no say.
    const std::vector<QMotion> plain = load({MotionWriter(4, 0x70, false)
                                                 .track(1)
                                                 .initialPrimary(0, {0, 0, 0}, {{0, 0, 0}})
                                                 .marker(1024, {8, 0, 0})
                                                 .marker(3072, {0, -16, 40})
                                                 .bytes()});
    // The second record proves the record length. Read with room for an extra word, it would start
    // one word late and give other numbers; the extra field is then 0.
    ASSERT_EQ(qmotionGetMarkers(plain[0], out), 2u);
    EXPECT_EQ(out[1].time, 3.0f);
    EXPECT_EQ(out[1].position.y, -2.0f);
    EXPECT_EQ(out[1].position.z, 5.0f);
    EXPECT_EQ(out[1].extra, 0);
}

class QmotionLibraryTest : public ::testing::Test {
protected:
    // Library paths are relative, so the working directory is moved to the test's own directory.
    // The bank count is cleared because banks of earlier tests may still be registered.
    void SetUp() override
    {
        startEngineFiles();
        qmemStaticInit(0x100000);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        gMotionBankCount = 0;
    }
    void TearDown() override
    {
        // The library is closed only if it is open, since closing a closed one ends the program.
        // Left open, it would make the next test's open call fatal.
        if (gMotionLibrary)
            qmotionCloseLibrary();
    }
    void write(const std::vector<std::string>& banks)
    {
        QalLibrary lib;
        // Each bank becomes a group numbered by its place in the list, which is the number that
        // the load calls take.
        for (size_t i = 0; i < banks.size(); i++)
            lib.groups.push_back({uint32_t(i), {qalPlain(banks[i])}});
        dir.write("Assets/MOTION.QAL", qalBuild(lib));
    }
    TempDir  dir;
    // Members are destroyed in reverse order, so cwd goes before dir. Keep them in this order
    // while SetUp makes dir the working directory.
    CwdGuard cwd;
};

TEST_F(QmotionLibraryTest, OpensAndLoadsBanks)
{
    write({motionBank({{1, eightBitWalk()}}), motionBank({{2, eightBitWalk()}}), motionBank({{3, eightBitWalk()}})});
    // The path has a backslash while the file was written with a slash, so opening has to convert
    // it. A successful open returns 0 and has loaded bank 0 as well.
    EXPECT_EQ(qmotionOpenLibrary("Assets\\MOTION.QAL"), 0);
    EXPECT_EQ(gMotionLoadedBank, 0);
    EXPECT_NE(qmotionFind(1), nullptr);
    // The new bank takes the place of the old in descriptor 0, so motion 1 can no longer be found.
    EXPECT_EQ(qmotionLoadBank(1), qmotionBankGet(0));
    EXPECT_EQ(qmotionFind(1), nullptr);
    EXPECT_NE(qmotionFind(2), nullptr);
    {
        DebugPrintCapture log;
        // Asking for the bank already loaded returns the same descriptor and logs a line in place
        // of reading the file again.
        EXPECT_EQ(qmotionLoadBank(1), qmotionBankGet(0));
        EXPECT_TRUE(log.has("Not reloading motion library\n"));
    }
    // An extra bank goes into the next descriptor and leaves bank 0 alone, so motions 2 and 3 can
    // be found together.
    QMotionBank* extra = qmotionLoadExtraBank(2);
    EXPECT_EQ(extra, qmotionBankGet(1));
    EXPECT_NE(qmotionFind(3), nullptr);
    EXPECT_NE(qmotionFind(2), nullptr);
    // A number that is not in the library gives null for an extra bank but ends the program for
    // the main one.
    EXPECT_EQ(qmotionLoadExtraBank(7), nullptr);
    // These exits happen in a child process, so the library stays open here until the close call
    // below.
    EXPECT_EXIT(qmotionLoadBank(7), ExitedWithCode(3), "Could not find motion bank");
    EXPECT_EXIT(qmotionOpenLibrary("Assets\\MOTION.QAL"), ExitedWithCode(3), "Motion library already open");
    qmotionCloseLibrary();
    EXPECT_EXIT(qmotionCloseLibrary(), ExitedWithCode(3), "Motions not opened");
    EXPECT_EXIT(qmotionLoadExtraBank(0), ExitedWithCode(3), "Motion bank not opened");
    // A file that cannot be found is reported with 1 and does not end the program, so callers have
    // to check the result.
    EXPECT_EQ(qmotionOpenLibrary("Assets\\NONE.QAL"), 1);
}

// A level start resets the actor table, which drops the banks, and then asks
// for bank 0 again, which the fixed buffer still holds: its motions must
// still be found and play.
TEST_F(QmotionLibraryTest, TheFixedBankOutlivesTheActorTableReset)
{
    write({motionBank({{1, eightBitWalk()}}), motionBank({{2, eightBitWalk()}})});
    ASSERT_EQ(qmotionOpenLibrary("Assets\\MOTION.QAL"), 0);
    ASSERT_NE(qmotionLoadExtraBank(1), nullptr);
    // Sets the bank count to 0 while the library stays open and still notes bank 0 as loaded. A
    // load that merely skipped the file would leave no bank registered.
    qactorTableInit();
    EXPECT_EQ(qmotionLoadBank(0), qmotionBankGet(0));
    EXPECT_EQ(gMotionBankCount, 1u) << "the extra bank stays dropped";
    const QMotion walk = qmotionFind(1);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(qmotionFind(2), nullptr);
    // Unlike QmotionTest, this fixture does not build the math tables, so they are set up before
    // the motion is played.
    qmathInitTables();
    Person       p;
    QMotionStep* step = qactorPlayMotion(&p.actor, walk, 0.0f, kMotionRestart | kMotionNoFade);
    ASSERT_NE(step, nullptr) << "the motion plays";
    EXPECT_EQ(p.current().height, -1.0f) << "its root height";
}

// Each level start resets the actor table and walks bank 0 for its motion
// table; the library stays open between levels. Every walk, however many came
// before, sees the whole bank, and a walk leaves the motions to be found.
TEST_F(QmotionLibraryTest, EveryLevelStartWalksTheWholeBank)
{
    write({motionBank({{1, eightBitWalk()}, {2, eightBitWalk()}, {3, eightBitWalk()}}),
           motionBank({{4, eightBitWalk()}})});
    ASSERT_EQ(qmotionOpenLibrary("Assets\\MOTION.QAL"), 0);
    // The first pass alone would not show a bank left empty by a walk. The second and third passes
    // start after one.
    for (int level = 0; level < 3; level++) {
        SCOPED_TRACE(level);
        qactorTableInit();
        // Without this call the walk would have nothing to go through, because the reset above has
        // dropped the bank.
        QMotionBank* bank = qmotionLoadBank(0);
        ASSERT_EQ(bank, qmotionBankGet(0));
        std::vector<uint32_t> ids;
        while (QMotionEntry* e = qmotionBankNext(bank)) {
            EXPECT_NE(e->motion, nullptr);
            ids.push_back(e->id);
        }
        EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    }
    qmotionLoadBank(0);
    EXPECT_NE(qmotionFind(3), nullptr) << "after a walk, a load hands the whole bank back to the look-ups";
    EXPECT_EQ(qmotionLoadBank(1), qmotionBankGet(0));
    // Bank 1 has one motion, so a count of 3 would mean that the old bank's entries had been
    // handed back.
    EXPECT_EQ(qmotionBankGet(0)->entryCount, 1u) << "another bank read afresh";
}

TEST_F(QmotionLibraryTest, OversizedBanksAreFatal)
{
    // The first bank is small and the second is one byte over the limit. Opening the library is
    // already fatal, before the second bank is asked for.
    write({motionBank({{1, eightBitWalk()}}), std::string(kMotionBankMax + 1, '\0')});
    EXPECT_EXIT(qmotionOpenLibrary("Assets\\MOTION.QAL"), ExitedWithCode(3), "Motions are too large.");
    // A bank of exactly the limit must pass, so the comparison has to be "greater than" and not
    // "greater or equal".
    write({motionBank({{1, eightBitWalk()}}), std::string(kMotionBankMax, '\0')});
    EXPECT_EQ(qmotionOpenLibrary("Assets\\MOTION.QAL"), 0) << "0x40000 bytes still fit";
    EXPECT_NE(qmotionLoadBank(1), nullptr);
}
}  // namespace
