/*
 * Builds rider and bike actors on generated models in a test engine, sets their pose angles and
 * checks what reaches the skeleton nodes of the model and its shadow. Joint angles go into the
 * actor's pose, a sync turns them into node rotations, and part lookups read positions back from
 * those nodes. The fixture works out the expected rotations a second time, so the two results can
 * be compared bit for bit. Pose tables, player records and the current player index are globals,
 * which the fixture resets before each test.
 */
#include "com/qge/LmIF/lmifqactor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/rider.h"
#include "com/qge/qmotion.h"
#include "support/debugprint.h"
#include "support/actormodel.h"
#include "support/motionwriter.h"
#include "support/qtwmdlengine.h"

namespace {
void expectNear(const QVec3& got, const QVec3& want, const char* what, float tol = 2e-3f)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Compares bytes, not values: 0.0 and -0.0 count as different. An expected rotation must therefore
// come from the same multiplications in the same order as the code under test.
bool sameQuat(const QQuat& a, const QQuat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class LmifQactorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.start());
        qmathInitTables();
        ASSERT_EQ(qmemStaticInit(1u << 20), 1);
        qactorSetAngleBase(0, 0);
        qactorTableInit();
        // A table that is already bound keeps its nodes when another rider is made, so without
        // this a test would read nodes of a model the previous test freed.
        qactorClearPoseTables();
        // The records hold plain pointers to actors; clearing them here and in TearDown keeps one
        // test's actors out of the next one's sync.
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        gCurrentPlayer = 0;
    }
    void TearDown() override
    {
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        // Objects go back while the engine is still running; the stop has to come last.
        for (QObj* o : objects_)
            qobjFree(o);
        engine.stop();
    }
    QObj* object(const std::string& modl)
    {
        // The file bytes stay in files_ until the test ends, so a loaded model can go on pointing
        // into them.
        files_.push_back(modl);
        QObj* o = qtwmatCreateObject(qtwTestLoadModel(files_.back()));
        // A failed creation is handed back as null but not recorded, so TearDown frees real
        // objects only.
        if (o)
            objects_.push_back(o);
        return o;
    }
    // Both lists hold part numbers to leave out of the generated model. The default shadow lacks
    // parts 7, 8, 10 and 11, so each rider test also covers a shadow with fewer nodes than its
    // model.
    QActor* rider(const std::vector<int>& skip = {}, const std::vector<int>& shadowSkip = {7, 8, 10, 11})
    {
        QActor* a = qactorCreate(kQactorPerson);
        qactorSetSkeleton(a, 0);
        a->modelObj  = object(actorRiderModel(skip));
        a->shadowObj = object(actorRiderModel(shadowSkip));
        // Setup runs last, once the skeleton number and both objects are in place.
        qactorSetupRider(a);
        return a;
    }
    QActor* bike()
    {
        QActor* a = qactorCreate(kQactorPerson);
        // Bikes are created with the same actor kind as riders; skeleton 1 is what sets them
        // apart, here and in partQuat.
        qactorSetSkeleton(a, 1);
        a->modelObj  = object(actorBikeModel());
        a->shadowObj = object(actorBikeModel({3, 4}));
        qactorSetupBike(a);
        return a;
    }
    // The rotation the pose gives a part, arms corrected by the quarter turns.
    static QQuat partQuat(const QActor* a, int part)
    {
        // Reads the joint angles as they stand now, so a caller compares against the current pose
        // whether or not it has been synced.
        const int16_t* j      = a->pose->rec[0].joints[part];
        const QAngle   ang[3] = {QAngle(j[0]), QAngle(j[1]), QAngle(j[2])};
        // A full turn is 0x10000, so 0x4000 is a quarter turn about z and 0xC000 the same quarter
        // backwards.
        const QAngle   p[3] = {0, 0, 0x4000}, m[3] = {0, 0, 0xC000};
        QQuat          q, plus, minus, t, out;
        qquatFromEuler(&q, ang, 0);
        qquatFromEuler(&plus, p, 0);
        qquatFromEuler(&minus, m, 0);
        // Only the rider's skeleton has corrected arms; bike parts use their angles unchanged.
        if (a->skeleton != 0)
            return q;
        switch (part) {
        // Parts 3 to 5 form one arm and 6 to 8 the other, with opposite signs. Multiplied along
        // the arm, (q3 plus)(minus q4 plus)(minus q5 plus) comes to q3 q4 q5 plus: the inner
        // quarters cancel and one is left at the end.
        case 3: qquatMul(&out, &q, &plus); return out;
        case 4:
        case 5: qquatMul(&t, &minus, &q); qquatMul(&out, &t, &plus); return out;
        case 6: qquatMul(&out, &q, &minus); return out;
        case 7:
        case 8: qquatMul(&t, &plus, &q); qquatMul(&out, &t, &minus); return out;
        default: return q;
        }
    }
    static QtwSkeletonNode* skeletonNode(QObj* o, const char* name)
    {
        return qtwmatFindSkeletonNode(qobjGetSkeleton(o), qstrHash(name));
    }
    QtwMdlEngine             engine;
    DebugPrintCapture        print;
    std::vector<std::string> files_;
    std::vector<QObj*>       objects_;
};

TEST_F(LmifQactorTest, RiderPartsBindByNameWithTheirLengthsAndVectors)
{
    QActor* a = rider();
    for (uint32_t i = 0; i < 15; i++) {
        QtwModelPartNode* node = qactorGetPartNode(a, i, 0);
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(node->hash, qstrHash(kQactorRiderPartNames[i])) << i;
        EXPECT_EQ(node, qtwmatFindNode(a->modelObj, qstrHash(kQactorRiderPartNames[i])));
        QVec3 v;
        qactorGetPartVector(a, i, &v, 0);
        EXPECT_EQ(v.x, kActorRiderOffsets[i].x) << i;
        EXPECT_EQ(v.y, kActorRiderOffsets[i].y) << i;
        EXPECT_EQ(v.z, kActorRiderOffsets[i].z) << i;
        const QVec3& o = kActorRiderOffsets[i];
        // The sum and root are done in double and rounded to float once, so the expected length
        // carries almost no error of its own.
        const double len = std::sqrt(double(o.x) * o.x + double(o.y) * o.y + double(o.z) * o.z);
        EXPECT_FLOAT_EQ(qactorGetPartLength(a, i), float(len)) << i;
    }
    // Rider and bike halves of a table are marked separately; with only a rider looked up, the
    // bike half must stay unbuilt.
    EXPECT_EQ(gQactorPose[0].riderBuilt, 1u);
    EXPECT_EQ(gQactorPose[0].bikeBuilt, 0u);
    EXPECT_EQ(gQactorPose[1].riderBuilt, 0u) << "the view player's table only";
    EXPECT_FALSE(print.has("Unknown part"));

    // a rider made for a new level binds its own model's nodes again
    QActor* next = rider();
    EXPECT_EQ(qactorGetPartNode(next, 2, 0), qactorGetPartNode(a, 2, 0)) << "still the first model's";
    // No setup call follows the clearing, so the next lookup must do the binding itself, from the
    // actor it is given.
    qactorClearPoseTables();
    EXPECT_EQ(qactorGetPartNode(next, 2, 0), qtwmatFindNode(next->modelObj, qstrHash("Head")));
}

TEST_F(LmifQactorTest, MissingPartsAreLoggedAndGiveZeros)
{
    // Parts 2 and 11 are absent from this model, 15 and 99 lie past the last rider part, 14, and
    // part 10 is the control that must still work.
    QActor* a = rider({2, 11});  // no "Head", no "LeftFoot"
    const QVec3 offset = {1, 2, 3};
    struct Case {
        uint32_t part;
        bool     known;
    } const kCases[] = {{2, false}, {11, false}, {15, false}, {99, false}, {10, true}};
    for (const Case& c : kCases) {
        print.clear();
        // The outputs start at 7, so the zeros expected below prove that a failed lookup writes
        // them and does not just return early.
        QVec3 p = {7, 7, 7}, v = {7, 7, 7};
        qactorGetPartPosition(a, c.part, &offset, &p);
        EXPECT_EQ(print.has("testqactorGetAbsolutePartPosition: Unknown part"), !c.known) << c.part;
        const float len = qactorGetPartLength(a, c.part);
        qactorGetPartVector(a, c.part, &v, 0);
        EXPECT_EQ(print.has("testqactorGetPartLength: Unknown part"), !c.known) << c.part;
        if (c.known) {
            EXPECT_GT(len, 0.0f);
            continue;
        }
        EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0) << c.part;
        EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0) << c.part;
        EXPECT_EQ(len, 0.0f);
        EXPECT_EQ(qactorGetPartNode(a, c.part, 0), nullptr);
    }
    EXPECT_TRUE(print.has("lmifqactor.cpp")) << "the line names its source";

    // the pose still reaches the parts the model has
    print.clear();
    // Part 1 is the chest. Its angle is written straight into the pose, and the sync must log the
    // two absent parts yet carry on to the present ones.
    a->pose->rec[0].joints[1][0] = 0x1000;
    qactorSyncPose(a);
    EXPECT_TRUE(print.has("Missing hash function"));
    EXPECT_TRUE(sameQuat(skeletonNode(a->modelObj, "Chest")->rotation, partQuat(a, 1)));
}

TEST_F(LmifQactorTest, PartPositionsFollowThePosedNodes)
{
    QActor*     a    = rider();
    const QVec3 zero = {0, 0, 0};
    // parts off the arms lie where their offsets add up to; so do the arms'
    // roots, which their own turns do not move
    for (int part : {0, 1, 2, 3, 6, 9, 10, 11, 12, 13, 14}) {
        QVec3 p;
        qactorGetPartPosition(a, uint32_t(part), &zero, &p);
        expectNear(p, actorRiderRest(part), kQactorRiderPartNames[part]);
    }
    // the arms' nodes lie a quarter turn about z from their pose angles: at
    // rest the forearms point away from the rest skeleton ...
    QVec3 p;
    qactorGetPartPosition(a, 5, &zero, &p);
    EXPECT_GT(std::fabs(p.x - actorRiderRest(5).x), 20.0f) << "a turned forearm";
    // ... and upper arms turned back by as much lie nearly straight
    const int16_t leftUp[3] = {0, 0, -0x4000}, rightUp[3] = {0, 0, 0x4000};
    // Turning the upper arm by -0x4000 cancels the quarter its node adds, and the parts below
    // inherit the straightened direction. The right arm needs the opposite sign.
    qactorSetJointAngles(a, 3, leftUp);
    qactorSetJointAngles(a, 6, rightUp);
    for (int part : {4, 5, 7, 8}) {
        qactorGetPartPosition(a, uint32_t(part), &zero, &p);
        expectNear(p, actorRiderRest(part), kQactorRiderPartNames[part], 0.2f);
    }

    // local offsets: the arm parts' axes are the model's turned a quarter about z
    const QVec3 offset = {1, 2, 3};
    struct Case {
        uint32_t part;
        QVec3    moved;
    } const kCases[] = {{3, {2, -1, 3}}, {4, {2, -1, 3}}, {5, {2, -1, 3}}, {6, {-2, 1, 3}}, {7, {-2, 1, 3}},
                        {8, {-2, 1, 3}}, {9, {1, 2, 3}},  {10, {1, 2, 3}}, {2, {1, 2, 3}}};
    // The difference of two lookups removes the part's own position and leaves the turned offset.
    // With the left arm at -0x4000 about z, (x, y, z) becomes (y, -x, z), so (1, 2, 3) gives (2,
    // -1, 3); the right arm gives (-2, 1, 3).
    for (const Case& c : kCases) {
        QVec3 at, moved;
        qactorGetPartPositionNoSync(a, c.part, &zero, &at);
        qactorGetPartPositionNoSync(a, c.part, &offset, &moved);
        expectNear({moved.x - at.x, moved.y - at.y, moved.z - at.z}, c.moved, kQactorRiderPartNames[c.part], 0.02f);
    }

    // a half turn of the hips about z carries every part round with it
    const int16_t half[3] = {0, 0, int16_t(0x8000)};
    qactorSetJointAngles(a, 0, half);
    // The lookup without a sync must come first: the next one rewrites the nodes, after which the
    // old head position is gone.
    qactorGetPartPositionNoSync(a, 2, &zero, &p);
    expectNear(p, actorRiderRest(2), "without a sync the model keeps the old pose");
    qactorGetPartPosition(a, 2, &zero, &p);
    const QVec3 head = actorRiderRest(2);
    expectNear(p, {-head.x, -head.y, head.z}, "Head after the half turn");
    qactorGetPartPosition(a, 13, &zero, &p);
    const QVec3 knee = actorRiderRest(13);
    expectNear(p, {-knee.x, -knee.y, knee.z}, "RightLowLeg after the half turn");
}

TEST_F(LmifQactorTest, TheSampledPoseReachesTheModelAndTheShadow)
{
    QActor* a = rider();
    // a 16-bit motion whose first key sets every rider joint
    std::vector<Triple> joints;
    // Every joint gets its own triple, so swapped joints or axes would show. Joint 14, for
    // example, has 0x3800 - 0x2000 = 0x1800 about x.
    for (int j = 0; j < 15; j++)
        joints.push_back({0x0400 * j - 0x2000, 0x0150 * j + 0x0100, -0x0230 * j + 0x0777});
    const std::string motion = MotionWriter(4, 34, true).track(15).initialPrimary(0, {0, -80, 0}, joints).bytes();
    const std::string bank = motionBank({{100, motion}});
    QMotionEntry*     e    = qmotionBankNext(qmotionBankAdd(bank.data(), uint32_t(bank.size()), 1));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(qactorPlayMotion(a, e->motion, 0.0f, kMotionRestart | kMotionNoFade), nullptr);
    // These two checks confirm that the motion reached the pose before the model is examined. The
    // key's root value of -80 arrives as a height of -10, an eighth of it.
    ASSERT_EQ(a->pose->rec[0].joints[14][1], 0x0150 * 14 + 0x0100);
    ASSERT_EQ(a->pose->rec[0].height, -10.0f);

    a->position = {100, 200, 300};
    // The actor's own turn is non-zero, yet the part rotations below match without it: it must not
    // be mixed into the nodes.
    a->euler[0] = 0x0100;
    a->euler[1] = 0x0200;
    a->euler[2] = 0x0300;
    qactorSyncPose(a);
    for (int part = 0; part < 15; part++) {
        const QQuat       want = partQuat(a, part);
        QtwSkeletonNode* m    = skeletonNode(a->modelObj, kQactorRiderPartNames[part]);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->flags & 1, 1u) << part;
        EXPECT_TRUE(sameQuat(m->rotation, want)) << kQactorRiderPartNames[part];
        // A null node is accepted only for the four parts that the default shadow leaves out.
        QtwSkeletonNode* s = skeletonNode(a->shadowObj, kQactorRiderPartNames[part]);
        if (s)
            EXPECT_TRUE(sameQuat(s->rotation, want)) << "shadow " << kQactorRiderPartNames[part];
        else
            EXPECT_TRUE(part == 7 || part == 8 || part == 10 || part == 11) << part;
    }
    EXPECT_FALSE(print.has("Missing hash function")) << "a shadow without a part is not missing it";
    for (QObj* o : {a->modelObj, a->shadowObj}) {
        const QVec3* at = qobjGetPosition(o);
        EXPECT_EQ(at->x, 100.0f);
        // The height is added to y: 200 + (-10) = 190. Smaller y is higher.
        EXPECT_EQ(at->y, 190.0f) << "raised by the root height";
        EXPECT_EQ(at->z, 300.0f);
    }
}

TEST_F(LmifQactorTest, BikePartsBindAndTheCurrentRidersAreSynced)
{
    QActor* r = rider();
    QActor* b = bike();
    for (uint32_t i = 0; i < 10; i++) {
        QVec3 v;
        qactorGetPartVector(b, i, &v, 0);
        EXPECT_EQ(v.x, kActorBikeOffsets[i].x) << i;
        EXPECT_EQ(v.y, kActorBikeOffsets[i].y) << i;
    }
    EXPECT_EQ(gQactorPose[0].bikeBuilt, 1u);
    EXPECT_EQ(qactorGetPartNode(b, 10, 0), nullptr) << "a bike has ten parts";
    // bike parts take their local offset as it is
    const QVec3 offset = {1, 2, 3};
    QVec3       p;
    qactorGetPartPosition(b, 3, &offset, &p);
    // Part 3 hangs from part 2, so its rest position is the sum of both offsets, and (1, 2, 3) is
    // added without the quarter turn that arm parts get.
    expectNear(p, {kActorBikeOffsets[2].x + kActorBikeOffsets[3].x + 1, kActorBikeOffsets[2].y + kActorBikeOffsets[3].y + 2,
                   kActorBikeOffsets[2].z + kActorBikeOffsets[3].z + 3},
               "RightPedal");

    for (QActor* a : {r, b})
        for (int j = 0; j < 15; j++) {
            const int16_t t[3] = {int16_t(0x300 * j), int16_t(-0x120 * j), int16_t(0x50 + j)};
            qactorSetJointAngles(a, uint32_t(j), t);
        }
    // SetUp left the current player at 0, so record 0 is the one the sync reads.
    gPlayerRecsGroup[0].riderActor = r;
    gPlayerRecsGroup[0].bikeActor  = b;
    qactorSyncRiderActors();
    EXPECT_TRUE(sameQuat(skeletonNode(r->modelObj, "LeftHand")->rotation, partQuat(r, 5)));
    EXPECT_TRUE(sameQuat(skeletonNode(b->modelObj, "SeatGrip")->rotation, partQuat(b, 9)));
    EXPECT_TRUE(sameQuat(skeletonNode(b->shadowObj, "Handlebars")->rotation, partQuat(b, 1)));
    EXPECT_EQ(skeletonNode(b->modelObj, "LeftGrip")->flags & 1, 1u);
}
// The application poses the current player's actors, whoever that is.
TEST_F(LmifQactorTest, TheCurrentPlayersActorsArePosed)
{
    QActor* riders[2] = {rider(), rider()};
    QActor* bikes[2]  = {bike(), bike()};
    for (int p = 0; p < 2; p++) {
        gPlayerRecsGroup[p].riderActor = riders[p];
        gPlayerRecsGroup[p].bikeActor  = bikes[p];
        for (QActor* a : {riders[p], bikes[p]})
            for (int j = 0; j < 10; j++) {
                // The player number enters two of the angles, so the two riders' poses differ, and
                // j + 1 keeps the first angle of joint 0 away from zero.
                const int16_t t[3] = {int16_t(0x200 * (j + 1) + p * 0x40), int16_t(0x90 * j), int16_t(p)};
                qactorSetJointAngles(a, uint32_t(j), t);
            }
    }
    gCurrentPlayer = 1;
    qactorSyncRiderActors();
    EXPECT_TRUE(sameQuat(skeletonNode(riders[1]->modelObj, "Head")->rotation, partQuat(riders[1], 2)));
    EXPECT_TRUE(sameQuat(skeletonNode(bikes[1]->modelObj, "SeatGrip")->rotation, partQuat(bikes[1], 9)));
    // Player 0's angles are set but not yet synced, so its nodes must still disagree with its
    // pose. A sync that posed every player would fail here.
    EXPECT_FALSE(sameQuat(skeletonNode(riders[0]->modelObj, "Head")->rotation, partQuat(riders[0], 2)));
    EXPECT_FALSE(sameQuat(skeletonNode(bikes[0]->modelObj, "SeatGrip")->rotation, partQuat(bikes[0], 9)));

    gCurrentPlayer = 0;
    qactorSyncRiderActors();
    EXPECT_TRUE(sameQuat(skeletonNode(riders[0]->modelObj, "Head")->rotation, partQuat(riders[0], 2)));

    // no records yet: nothing to pose
    std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    qactorSyncRiderActors();
}
}  // namespace
