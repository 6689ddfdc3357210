// The syncs: the loop sound's code, level and pitch by surface and sub-step,
// the handlebars turned at low speed, the grind's sparks, the idle marker ring.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifpacket.h"
#include "com/qge/LmIF/lmifqactor.h"
#include "com/qge/qactor.h"
#include "com/qge/vsl/qoverlimb.h"
#include "com/qge/vsl/vslsound.h"
#include "support/actormodel.h"
#include "support/qtwmdlengine.h"
#include "support/stackpoison.h"

namespace {
// One call caught by the sound hook. The position is held by value, so a test can still check it
// after the caller's vector has gone.
struct Sent {
    int      type;
    QVec3    at;
    uint32_t code;
    int32_t  level, pitch;
};
// Shared by all the tests here. A test that runs several cases clears it before each one, so that
// index 0 is the sound of the case at hand.
std::vector<Sent> gSent;
// Stands in for the sound player behind gPhysSoundPlayAt. The position arrives as an address
// packed in an integer and is copied out during the call. The code is kept unsigned so that it
// compares as plain flag bits.
int record(int type, intptr_t a, int32_t b, int32_t c, int32_t e)
{
    gSent.push_back({type, *reinterpret_cast<const QVec3*>(a), uint32_t(b), c, e});
    return 0;
}

// Base fixture: one zeroed rider record, a bare bike actor with its pose, and the sound hook
// pointed at the recorder. The record's actor pointers stay null until a test sets them, so the
// sound tests run without any model.
class PhysSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        qmathInitTables();
        gPhysSoundPlayAt = record;
        gSent.clear();
        // Zeroing comes before every other field is set. The cast to void* tells the compiler that
        // clearing the record bytewise is meant.
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        // The frame's second axis is {0, -1, 0}, so a local +y comes out as world -y. The hub and
        // root offset sums further down depend on this flip.
        physSetFrame(&r.orientation, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
        r.actorFrame = r.orientation;
        r.hipCentre  = {10, -30, 5};
        r.player     = 1;
        r.trickKind  = 255;
        // Limb poses are numbered from 0, so the zeroed field would already name one; -1 leaves
        // the rider without a pose.
        r.limbTrick  = -1;
    }
    // The hook is a global, so the real player is put back here; otherwise the recorder would stay
    // installed for whatever runs next in this process.
    void TearDown() override { gPhysSoundPlayAt = vslSoundPlayAt; }
    RiderRec   r;
    QActor     bike{};
    QActorPose pose{};
};

// Each case sets both wheels, the mode, the sub-step and the speed, and expects exactly one sound.
// A grounded front wheel decides the surface: front 4 over back 1 gives code 5, not the back's 7.
// The back wheel counts only when the front is off the ground.
TEST_F(PhysSync, RollingLoopByTheGroundedWheelsSurfaceAndTheSubStep)
{
    struct Case {
        uint32_t front, back;  // materials; 0xFF off the ground
        uint8_t  mode, sub;
        float    speed;
        int16_t  spin;
        uint32_t code;
        int32_t  level, pitch;
    };
    // The level is three times the speed, cut to a whole number and capped at 127: speed 10 gives
    // 30, speed 50 would give 150 and gives 127. Sub-step 1 adds 0x10000 and sub-step 2 adds
    // 0x1000000, but only in roll mode.
    const Case cases[] = {
        {4, 1, kRiderModeRoll, 0, 10, 200, 5 | 0x100, 30, 127},
        {0xFF, 10, kRiderModeRoll, 0, 0, 0, 1 | 0x100, 0, 0},        // standing still: level 0
        {0xFF, 0xFF, kRiderModeRoll, 0, 50, -3, 0x100, 127, 0},      // both off; reversed spin
        {12, 1, kRiderModeRoll, 2, 10, 200, 0x1000000 | 0x100, 30, 127},  // material past 10; skidding
        {2, 1, kRiderModeRoll, 1, 10, 200, 2 | 0x10000 | 0x100, 30, 127},
        {3, 1, kRiderModeRoll, 4, 10, 0, 7 | 0x100, 30, 110},
        {3, 1, kRiderModeManual, 2, 10, 0, 7 | 0x100, 30, 0},       // not rolling: no sub-step bits
        {1, 1, kRiderModeManual, 0, 42.7f, 0, 7 | 0x100, 127, 0},   // 128 is past the loudest
    };
    for (const Case& c : cases) {
        gSent.clear();
        // The mask turns the 0xFF marker into material 15. That must not matter, because the
        // contact state set on the next line takes the wheel out of the choice: front 0xFF over
        // back 10 still expects the back's code 1.
        r.wheels[kRiderFront].material     = c.front & 0x0F;
        r.wheels[kRiderFront].contactState = c.front == 0xFF ? kPhysWheelOff : kPhysWheelRolling;
        r.wheels[kRiderBack].material      = c.back & 0x0F;
        r.wheels[kRiderBack].contactState  = c.back == 0xFF ? kPhysWheelOff : kPhysWheelRolling;
        r.wheels[kRiderBack].spinRate      = c.spin;
        r.stateLevels[0] = c.mode;
        r.stateLevels[1] = c.sub;
        r.speed          = c.speed;
        physSyncRoll(&r);
        ASSERT_EQ(gSent.size(), 1u);
        EXPECT_EQ(gSent[0].type, 4000);
        // Bit 28 is expected on every sound sent here, so it is added in the check and left out of
        // the tables.
        EXPECT_EQ(gSent[0].code, c.code | 1u << 28) << c.front << " " << int(c.sub);
        EXPECT_EQ(gSent[0].level, c.level) << c.speed;
        EXPECT_EQ(gSent[0].pitch, c.pitch) << c.spin;
        EXPECT_EQ(gSent[0].at.y, r.hipCentre.y);
    }
    // every surface's code, from the front wheel on the ground
    const uint32_t codes[16] = {0, 7, 2, 7, 5, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    r.stateLevels[0] = kRiderModeManual;
    // A skidding wheel is on the ground as much as a rolling one, so its material must still
    // choose the code.
    r.wheels[kRiderFront].contactState = kPhysWheelSkidding;
    for (uint32_t m = 0; m < 16; m++) {
        gSent.clear();
        // The extra 0x30 sets bits above the low four, which must be ignored: material 0x34 has to
        // sound like material 4, code 5.
        r.wheels[kRiderFront].material = m | 0x30;
        physSyncRoll(&r);
        ASSERT_EQ(gSent.size(), 1u);
        EXPECT_EQ(gSent[0].code, (codes[m] | 0x100) | 1u << 28) << "material " << m;
    }
}

// The expected turn is yaw x (1 - speed / 12), cut to a whole number: yaw 2000 at speed 6 gives
// 1000, at 0.05 gives 1991. From speed 12 up, and at a standstill, the bars are straight. Yaw
// 30000 at speed 1 would give 27500 and is held at 0x4000.
TEST_F(PhysSync, HandlebarsTurnWithTheYawOnlyAtLowSpeed)
{
    bike.pose   = &pose;
    r.bikeActor = &bike;
    struct Case {
        float   speed;
        int16_t yaw;
        int32_t bars;
    };
    const Case cases[] = {{6, 2000, 1000}, {12, 2000, 0}, {0, 2000, 0}, {13, 2000, 0}, {1, 30000, 0x4000},
                          {1, -30000, -0x4000}, {6, 0, 0}, {0.05f, 2000, 1991}};  // any speed above 0
    for (const Case& c : cases) {
        r.speed   = c.speed;
        r.spin[1] = c.yaw;
        // A height other than zero is put in first, so the check below proves that the sync writes
        // it.
        pose.rec[0].height = 5;
        physSyncRoll(&r);
        EXPECT_EQ(pose.rec[0].height, 0.0f) << "the bike stands at the hip centre";
        // Straight bars still carry the fixed -2730 about x. A turn is applied about y first and
        // the tilt after it, and the joint angles are then read off the combined matrix, since the
        // two rotations do not simply add up.
        int16_t want[3] = {-2730, 0, 0};
        if (c.bars) {
            QMatrix id, m;
            qmatrixIdentity(&id);
            qmatrixRotateY(&m, &id, c.bars);
            qmatrixRotateX(&m, &m, -2730);
            physRelativeAngles(&id, &m, 1, want);
        }
        int16_t got[3];
        qactorGetJointAngles(&bike, 1, got);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(got[i], want[i]) << c.speed << " " << c.yaw << " " << i;
        EXPECT_EQ(bike.position.x, r.hipCentre.x);
    }
}

// No spark is looked at here; the random state is the witness. Each spark takes two draws, so
// three sparks must leave the state where six draws from 99 leave it, and an edge of type 2 must
// leave it at 99.
TEST_F(PhysSync, GrindingThrowsSparksBySpeedExceptOnEdgesOfTypeTwo)
{
    QBspEdge edge{};
    r.physState    = kPhysGrind;
    r.contactKind  = kPhysContactGrindEdge;
    r.contact.edge = &edge;
    r.speed        = 61;  // trunc(61 x 0.05) = 3 sparks of two draws
    r.wheels[kRiderBack].spinRate  = 500;
    r.wheels[kRiderFront].spinRate = 500;
    struct Case {
        uint32_t type;
        int      draws;
        uint32_t code;
    };
    for (const Case& c : {Case{1, 6, 7}, Case{2, 0, 2}, Case{5, 6, 0}}) {
        gSent.clear();
        edge.edgeFlags      = c.type;
        gQmathTables.random = 99;
        uint32_t expect     = 99;
        for (int i = 0; i < c.draws; i++) {
            // The state after a draw is the number it returned, so feeding that number back in
            // walks the same sequence that the sync will use.
            gQmathTables.random = expect;
            expect              = qmathRandom();
        }
        gQmathTables.random = 99;
        physSyncGrind(&r);
        EXPECT_EQ(gQmathTables.random, expect) << c.type;
        ASSERT_EQ(gSent.size(), 1u);
        EXPECT_EQ(gSent[0].code, (c.code + 512) | 1u << 28) << c.type;
        EXPECT_EQ(r.wheels[kRiderBack].spinRate, 0);
        EXPECT_EQ(r.wheels[kRiderFront].spinRate, 500) << "only trick 43 stops the front wheel";
    }
    // A stall takes no surface code from the edge, so only the base 512 is left.
    r.physState = kPhysStall;
    gSent.clear();
    physSyncGrind(&r);
    EXPECT_EQ(gSent[0].code, 512u | 1u << 28);
    r.trickKind = 43;
    physSyncGrind(&r);
    EXPECT_EQ(r.wheels[kRiderFront].spinRate, 0) << "trick 43 stops the front wheel too";
}

// Each spark starts at the rider's height, whatever the stack held (the turn
// about the vertical that scatters them does not write y).
std::vector<FxSparkParams> gSparks;
// Takes the place of the spark maker in the name table. The parameters are copied during the call,
// as they need not outlive it, and no object is made.
void* sparkMade(void*, void* params)
{
    gSparks.push_back(*static_cast<const FxSparkParams*>(params));
    return nullptr;
}

// With the rider at {40, -75, 60} and the world object at {100, -50, 25}, each spark's offset
// starts from the difference {-60, -25, 35}. The scatter moves only x and z, so y must be exactly
// -25.
TEST_F(PhysSync, GrindSparksStartAtTheRidersHeight)
{
    // The tables must be set up before the name is added, because the sync reaches the recorder
    // through the entry "spark".
    qstrNameTablesInit();
    qstrNameTable2Add(sparkMade, "spark");
    QObj node{};
    node.position  = {100.0f, -50.0f, 25.0f};
    gFxWorldObject = &node;
    QBspEdge edge{};
    edge.edgeFlags = 1;
    r.physState    = kPhysGrind;
    r.contact.edge = &edge;
    r.position     = {40.0f, -75.0f, 60.0f};
    for (float speed : {61.0f, 100.0f}) {  // three sparks, then five
        gSparks.clear();
        r.speed = speed;
        // each spark: up to 15 out, then turned by a second draw's low 16
        // bits; the first spark's draws with each mask's top bit set
        uint32_t seed = 1;
        for (;; seed++) {
            gQmathTables.random = seed;
            const uint32_t a = qmathRandom(), b = qmathRandom();
            // Bits 8 and 0x8000 are the highest that the masks 15 and 0xFFFF keep; 16 and 0x10000
            // lie just outside. A distance mask of the wrong width therefore changes the first
            // spark, and its distance is at least 8, so the turn shows as well.
            if ((a & 8) && (a & 16) && (b & 0x8000) && (b & 0x10000))
                break;
        }
        gQmathTables.random  = seed;
        // The order of the draws matters: distance first, angle second. Swapping them would use
        // the same two numbers and give another place.
        const QVec3 out      = {float(qmathRandom() & 15), 0, 0};
        QVec3       first{};
        qvec3RotateY(&first, &out, int32_t(qmathRandom() & 0xFFFF));
        gQmathTables.random = seed;
        // Fills the stack with junk just before the call, so a y that the sync failed to set would
        // not come out right by luck.
        stackPoison();
        physSyncGrind(&r);
        ASSERT_EQ(gSparks.size(), size_t(speed * 0.05f)) << speed;
        EXPECT_NEAR(gSparks[0].offset[0], -60.0f + first.x, 1e-3f);
        EXPECT_NEAR(gSparks[0].offset[2], 35.0f + first.z, 1e-3f);
        for (const FxSparkParams& p : gSparks) {
            EXPECT_EQ(p.offset[1], -25.0f);
            // Taking the base {-60, 35} away again leaves the scatter alone. A turn keeps its
            // length, so the distance must still be the whole number from 0 to 15 that was drawn.
            const float d = std::hypot(p.offset[0] + 60.0f, p.offset[2] - 35.0f);
            EXPECT_LE(d, 15.001f);
            EXPECT_NEAR(d, std::round(d), 1e-3f) << "a whole number out";
        }
    }
    // The node is a local of this test, so the global must let go of it before the test returns.
    gFxWorldObject = nullptr;
    qstrNameTablesShutdown();
}

// A rider left standing gets its marker ring: six quads around it in the
// world (a polygon not marked as world points would end the program).
TEST_F(PhysSync, TheIdleMarkerRingDrawsSixWorldQuads)
{
    // The drawing reads the global player records, not the fixture's, so the old record is kept
    // and put back at the end.
    const RiderRec kept = gPlayerRecsGroup[0];
    gPlayerCount        = 1;
    gPlayerRecsGroup[0] = r;
    gPlayerRecsGroup[0].flags  = kRiderFlagActive | kRiderFlagMarker;
    gPlayerRecsGroup[0].position = {5.0f, -30.0f, 7.0f};
    gPhysDebugTextureGroup     = 0;  // untextured: a flat quad each
    // Sets the packet pointer back to the start of the buffer, so the pointer difference after
    // drawing is the size of this one draw in bytes.
    lmifBegin();
    stackPoison();
    physDebugDraw();
    ASSERT_EQ(gLmifPrim3D - gLmifPrim3DBufferGroup, 6 * 132);
    static_assert(sizeof(LmifPacketF4) == 132);
    QVec3 centre[6];
    for (int i = 0; i < 6; i++) {
        // 60 out round the rider, at its height, 20 high
        LmifPacketF4 q;
        std::memcpy(&q, gLmifPrim3DBufferGroup + i * sizeof q, sizeof q);
        // Starting from minus the rider's x and z and adding a quarter of each of the four corners
        // leaves the quad's centre relative to the rider.
        centre[i] = {-5.0f, 0.0f, -7.0f};
        for (const LmifWorldVertex& w : q.world) {
            // The rider stands at y -30 and a quad reaches 10 above and 10 below, which gives -40
            // and -20.
            EXPECT_TRUE(w.y == -40.0f || w.y == -20.0f) << "quad " << i << ": " << w.y;
            EXPECT_LE(std::abs(w.x - 5.0f), 71.0f);
            EXPECT_LE(std::abs(w.z - 7.0f), 61.0f);
            centre[i].x += w.x / 4.0f, centre[i].z += w.z / 4.0f;
        }
    }
    // the quads stand 9362 apart round the rider, the ring turned by the
    // frame counter's steps of 512
    const QVec3 out = {std::hypot(centre[0].x, centre[0].z), 0.0f, 0.0f};
    int32_t     frame = -1;
    // The frame counter's value is not known here, so the turn is searched for: 128 steps of 512
    // cover 65536, one full turn. The other five quads are then checked against the step that fits
    // quad 0.
    for (int32_t f = 0; f < 128 && frame < 0; f++) {
        QVec3 c;
        qvec3RotateY(&c, &out, f * 512);
        if (std::abs(c.x - centre[0].x) < 1e-3f && std::abs(c.z - centre[0].z) < 1e-3f)
            frame = f;
    }
    ASSERT_GE(frame, 0);
    for (int i = 1; i < 6; i++) {
        QVec3 c;
        // Six quads at steps of 9362 do not close the ring: the last stands at 46810 from the
        // first, and the 18726 left over is two steps wide.
        qvec3RotateY(&c, &out, frame * 512 + i * 9362);
        EXPECT_NEAR(centre[i].x, c.x, 2e-3f) << "quad " << i;
        EXPECT_NEAR(centre[i].z, c.z, 2e-3f) << "quad " << i;
    }
    // both riders of a two-player game; one rider otherwise
    const RiderRec second = gPlayerRecsGroup[1];
    gPlayerRecsGroup[1]   = gPlayerRecsGroup[0];
    // A count of 0 must still draw the first rider. Slot 1 holds a copy with the marker on, so a
    // wrong count would show as twelve quads.
    for (int32_t players : {2, 0}) {
        gPlayerCount = players;
        lmifBegin();
        physDebugDraw();
        EXPECT_EQ(gLmifPrim3D - gLmifPrim3DBufferGroup, (players == 2 ? 12 : 6) * 132) << players;
    }
    gPlayerRecsGroup[1] = second;
    gPlayerCount        = 1;
    gPlayerRecsGroup[0].flags = kRiderFlagActive;
    lmifBegin();
    physDebugDraw();
    EXPECT_EQ(gLmifPrim3D, gLmifPrim3DBufferGroup) << "no ring without the marker";
    gPlayerRecsGroup[0] = kept;
}

TEST_F(PhysSync, HudTextHandleIsNoneWhenSwitchedOff)
{
    EXPECT_EQ(gPhysHudText, 0xFFFF) << "none before the element is set up";
    // Any handle other than 0xFFFF will do; it gives the switch-off something to clear.
    gPhysHudText = 3;
    physHudTextSet(0);
    EXPECT_EQ(gPhysHudText, 0xFFFF);
    physHudTextSet(1);  // no overlay font yet: nothing added
    EXPECT_EQ(gPhysHudText, 0xFFFF);
}
// The trick poses on a rider and a bike whose models carry the named parts:
// each pose's bits aim hands and feet by the blend in the drawn frame, or at
// the bike's grips, seat and wheels, or turn the bars.
class PhysPose : public PhysSync {
protected:
    // The base set-up runs first because it zeroes the record, which would wipe the actor pointers
    // made below. The engine, memory and actor tables must be ready before the actors, and each
    // actor needs its skeleton and model before its own set-up call.
    void SetUp() override
    {
        PhysSync::SetUp();
        ASSERT_TRUE(engine.start());
        ASSERT_EQ(qmemStaticInit(1u << 20), 1);
        qactorSetAngleBase(0, 0);
        qactorTableInit();
        qactorClearPoseTables();
        r.riderActor = make(0, actorRiderModel());
        qactorSetupRider(r.riderActor);
        r.bikeActor = make(1, actorBikeModel());
        qactorSetupBike(r.bikeActor);
        qoverLimbsInit(r.riderActor, &r.limbs);
        r.position = r.hipCentre = {100, -40, 30};
        physTurnFrame(&r.orientation, 1, 5000);
        r.noseAngle = 3000;
        r.physState = kPhysAir;
        r.speed     = 20;
        // limbs set apart, so each root part has an x axis of its own
        for (int j = 0; j < 15; j++) {
            // Each part gets its own three angles, for example part 3 gets {2100, -1100, -350}, so
            // a bend taken from the wrong root part does not match.
            const int16_t a[3] = {int16_t(j * 700), int16_t(j * 300 - 2000), int16_t(1000 - j * 450)};
            qactorSetJointAngles(r.riderActor, uint32_t(j), a);
        }
        vslphysUpdatePose(&r);  // the actors placed: where the pose's targets are read
        // Both poses are saved once the actors are placed. Each later case starts from these
        // copies, so one case's solved limbs never feed the next.
        riderPose = *r.riderActor->pose;
        bikePose  = *r.bikeActor->pose;
    }
    void TearDown() override
    {
        // Model objects are freed while the engine is still running, and the base fixture puts the
        // sound hook back last.
        for (QObj* o : objects)
            qobjFree(o);
        engine.stop();
        PhysSync::TearDown();
    }
    QActor* make(uint32_t skeleton, std::string modl)
    {
        // The model's bytes are kept in the fixture, so they stay valid for as long as the object
        // loaded from them.
        files.push_back(std::move(modl));
        QActor* a = qactorCreate(kQactorPerson);
        qactorSetSkeleton(a, skeleton);
        a->modelObj = qtwmatCreateObject(qtwTestLoadModel(files.back()));
        objects.push_back(a->modelObj);
        return a;
    }
    // Back to the placed pose, then the pose of the trick.
    void pose(int8_t trick, float blend)
    {
        *r.riderActor->pose = riderPose;
        *r.bikeActor->pose  = bikePose;
        r.limbs.flags       = 0;
        for (QoverLimbTarget& t : r.limbs.limb)
            t.target = kUnaimed;
        // The targets are marked unaimed before this point, so any target that differs after the
        // update was written by this pose.
        r.limbTrick         = trick;
        r.limbBlend         = blend;
        r.flags             = kRiderFlagLimbTrick;
        vslphysUpdatePose(&r);
    }
    // The limbs the pose aimed (the solve clears the flags it was given).
    uint32_t aimed() const
    {
        uint32_t out = 0;
        // Bit i stands for limb i, the same layout as the limb flags. The comparison is bytewise
        // because an untouched target still holds exactly the marker's bits.
        for (int i = 0; i < 4; i++)
            if (std::memcmp(&r.limbs.limb[i].target, &kUnaimed, sizeof kUnaimed) != 0)
                out |= 1u << i;
        return out;
    }
    static constexpr QVec3 kUnaimed = {1e6f, 1e6f, 1e6f};
    // World position of a point given in the part's own frame. Taking at(a, part) away from at(a,
    // part, {1, 0, 0}) gives the part's x axis in the world, which is how the bend directions are
    // worked out.
    QVec3 at(QActor* a, uint32_t part, QVec3 offset = {0, 0, 0})
    {
        QVec3 out;
        qactorGetPartPosition(a, part, &offset, &out);
        return out;
    }
    QtwMdlEngine           engine;
    std::vector<std::string> files;
    std::vector<QObj*>     objects;
    QActorPose             riderPose{}, bikePose{};
};

void expectNear(const QVec3& got, const QVec3& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 2e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 2e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 2e-3f) << what;
}

// Takes a single limb bit and gives its place in the limb array. A mask of several bits would fall
// through to 3, so callers pass one limb at a time.
int limbIndex(uint32_t limb) { return limb == 1 ? 0 : limb == 2 ? 1 : limb == 4 ? 2 : 3; }

TEST_F(PhysPose, HandsAndFeetMoveByTheirOffsetsInTheDrawnFrameTimesTheBlend)
{
    // The offsets are turned by the frame the rider is drawn in, which is the orientation with the
    // nose angle added about axis 2, not by the orientation alone.
    QMatrix drawn = r.orientation;
    physTurnFrame(&drawn, 2, r.noseAngle);
    struct Case {
        int8_t   trick;
        uint32_t limb, end, root;
        QVec3    offset;
    };
    const Case cases[] = {
        {0, kQoverLeftArm, 5, 3, {-60, 30, 60}},   {1, kQoverRightArm, 8, 6, {-60, 30, -60}},
        {3, kQoverLeftLeg, 11, 9, {-20, 0, 40}},   {4, kQoverRightLeg, 14, 12, {-20, 0, -40}},
    };
    for (float blend : {0.5f, 1.0f})
        for (const Case& c : cases) {
            *r.riderActor->pose = riderPose;
            // The hand or foot is measured in the placed pose, before the trick moves it. Pose 0
            // at blend 0.5 then aims the left hand {-30, 15, 30} away from here, turned into the
            // drawn frame.
            const QVec3 end  = at(r.riderActor, c.end);
            const QVec3 bend = physSub(at(r.riderActor, c.root, {1, 0, 0}), at(r.riderActor, c.root));
            pose(c.trick, blend);
            const std::string what = "pose " + std::to_string(c.trick) + " blend " + std::to_string(blend);
            EXPECT_EQ(aimed(), c.limb) << what;
            const QoverLimbTarget& t = r.limbs.limb[limbIndex(c.limb)];
            expectNear(t.target, physAdd(end, physTransform(drawn, physScale(c.offset, blend))), what);
            expectNear(t.bend, bend, what + ": the root's own x");
            EXPECT_EQ(r.limbs.flags, 0u) << what << ": solved";
            // The solver's own work area must hold the same target, which shows that the limb was
            // really solved and its flag not just cleared.
            expectNear(gQoverLimbWork[limbIndex(c.limb)].target, t.target, what + ": solved");
        }
    gSent.clear();
    pose(2, 0.5f);
    EXPECT_EQ(aimed(), kQoverLeftArm | kQoverRightArm) << "pose 2 is both hands";
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].type, 4000);
    EXPECT_EQ(gSent[0].code, 0x103u | 1u << 28) << "the flight loop";
    // Three times the speed of 20, the same rule as for the rolling loop.
    EXPECT_EQ(gSent[0].level, 60);
}

TEST_F(PhysPose, GripsSeatAndWheelsTakeTheHandsAndFeet)
{
    struct Case {
        int8_t   trick;
        uint32_t limb, part;
        QVec3    offset;
    };
    // Poses 14 and 15 cross the hands: the left one takes part 8, the right grip, and the right
    // one takes part 7. All six run at blend 0.5 and still expect the full position, so the blend
    // does not scale these targets.
    const Case cases[] = {
        {14, kQoverLeftArm, 8, {0, 0, 0}},    {15, kQoverRightArm, 7, {0, 0, 0}},
        {16, kQoverLeftArm, 6, {0, 0, -10}},  {17, kQoverRightArm, 6, {0, 0, 10}},
        {18, kQoverLeftLeg, 5, {0, 0, 15}},   {19, kQoverRightLeg, 5, {0, 0, -15}},
    };
    for (const Case& c : cases) {
        pose(c.trick, 0.5f);
        const std::string what = "pose " + std::to_string(c.trick);
        EXPECT_EQ(aimed(), c.limb) << what;
        expectNear(r.limbs.limb[limbIndex(c.limb)].target, at(r.bikeActor, c.part, c.offset), what);
    }
    // a hand blended from where it is toward the seat
    for (int8_t trick : {12, 13}) {
        const uint32_t limb = trick == 12 ? kQoverLeftArm : kQoverRightArm;
        *r.riderActor->pose = riderPose;
        const QVec3 hand    = at(r.riderActor, trick == 12 ? 5 : 8);
        pose(trick, 0.25f);
        EXPECT_EQ(aimed(), limb) << int(trick);
        const QVec3 seat = at(r.bikeActor, 9);
        // At blend 0.25 the target lies a quarter of the way from the hand's placed position to
        // the seat, not on the seat.
        expectNear(r.limbs.limb[limbIndex(limb)].target, physAddScaled(hand, physSub(seat, hand), 0.25f),
                   "seat " + std::to_string(trick));
    }
}

TEST_F(PhysPose, BarsTurnByTheBlendOrSpinByTheTrickTimer)
{
    // The joint angles expected for a given turn of the bars, built in the same order as for slow
    // rolling: the turn about y, then the fixed tilt about x.
    auto bars = [](int32_t turn) {
        QMatrix id, m;
        qmatrixIdentity(&id);
        qmatrixRotateY(&m, &id, turn);
        qmatrixRotateX(&m, &m, -2730);
        std::array<int16_t, 3> a{};
        physRelativeAngles(&id, &m, 1, a.data());
        return a;
    };
    // blends where 21845 x blend lies just under a whole turn: a turn of
    // 21845.1 would reach it (the sine table steps every 8 units, past 15000
    // one way and past -15000 the other)
    const float kUnder15000 = 14999.95f / 21845.0f, kUnder15001 = 15000.95f / 21845.0f;
    // These checks guard the test itself. 15000 is 1875 x 8, a border of the sine table, so 14999
    // and 15000 give different angles; inside one step of the table a turn that is off by one
    // could not be seen.
    ASSERT_EQ(int32_t(21845.0f * kUnder15000), 14999);
    ASSERT_EQ(int32_t(21845.1f * kUnder15000), 15000);
    ASSERT_EQ(int32_t(21845.0f * kUnder15001), 15000);
    ASSERT_EQ(int32_t(21845.1f * kUnder15001), 15001);
    ASSERT_NE(bars(14999), bars(15000));
    ASSERT_NE(bars(-15000), bars(-15001));
    auto joint = [&] {
        std::array<int16_t, 3> a{};
        qactorGetJointAngles(r.bikeActor, 1, a.data());
        return a;
    };
    struct Case {
        int8_t   trick;
        float    blend;
        int32_t  turn;
        uint32_t limbs;
        uint16_t timer = 3;  // the trick timer: 3 x 0.065 of a turn
    };
    // Poses 7, 8 and 9 turn by 21845 x blend, so 0.5 gives 10922. Poses 10 and 11 go by the timer
    // alone: 3 x 0.065 x 65536 is 12779 after the cut. They aim no limb, while pose 9 aims only
    // the right hand.
    const Case cases[] = {
        {7, 0.5f, 10922, kQoverLeftArm | kQoverRightArm}, {8, 0.5f, -10922, kQoverLeftArm | kQoverRightArm},
        {9, 0.5f, 10922, kQoverRightArm},                 {9, 1.0f, 21845, kQoverRightArm},
        {10, 0.5f, 12779, 0},                             {11, 0.5f, -12779, 0},
        {10, 0.05f, 12779, 0},  // any blend above 0 spins them
        {9, kUnder15000, 14999, kQoverRightArm},          {8, kUnder15001, -15000, kQoverLeftArm | kQoverRightArm},
    };
    for (const Case& c : cases) {
        r.levelTicks[1] = c.timer;
        pose(c.trick, c.blend);
        const std::string what = "pose " + std::to_string(c.trick) + " blend " + std::to_string(c.blend);
        EXPECT_EQ(joint(), bars(c.turn)) << what;
        EXPECT_EQ(aimed(), c.limbs) << what;
        if (c.limbs) {
            // The grips are read after the pose has turned the bars, so the hands must follow the
            // grips to their new place.
            expectNear(r.limbs.limb[1].target, at(r.bikeActor, 8), what + ": right hand on the right grip");
            if (c.limbs & kQoverLeftArm)
                expectNear(r.limbs.limb[0].target, at(r.bikeActor, 7), what + ": left hand on the left grip");
        }
    }
    // no barspin without a blend: the bars stay as they were
    const int16_t held[3] = {100, 200, 300};
    // The angles go into the saved pose because pose() copies that over the bike first; set on the
    // actor itself they would be lost.
    bikePose.rec[0].joints[1][0] = held[0], bikePose.rec[0].joints[1][1] = held[1], bikePose.rec[0].joints[1][2] = held[2];
    pose(10, 0.0f);
    EXPECT_EQ(joint(), (std::array<int16_t, 3>{100, 200, 300}));
}
// Rolling slowly with the bars turned, the hands reach 22 up from the grips;
// with the bars straight no limb is aimed. The rider's offset is the root
// translation (its y turned over) taken through the actor frame, backwards.
TEST_F(PhysPose, RollingWithTheBarsTurnedTheHandsReachAboveTheGrips)
{
    r.physState  = kPhysRoll;
    r.rootOffset = {3, 4, 5};
    // At speed 6, yaw 2000 turns the bars by 1000 and yaw 0 leaves them straight, so one loop
    // covers both outcomes.
    for (int16_t yaw : {2000, 0}) {
        *r.riderActor->pose = riderPose;
        *r.bikeActor->pose  = bikePose;
        for (QoverLimbTarget& t : r.limbs.limb)
            t.target = kUnaimed;
        r.speed   = 6;
        r.spin[1] = yaw;
        // A value that cannot be the answer, so the check below shows that the sync writes the
        // offset in both cases.
        r.riderOffset = {9, 9, 9};
        physSyncRoll(&r);
        const QVec3 off = physScale(physTransform(r.actorFrame, {3, -4, 5}), -1.0f);
        expectNear(r.riderOffset, off, "the rider's offset");
        if (!yaw) {
            EXPECT_EQ(aimed(), 0u) << "bars straight";
            continue;
        }
        EXPECT_EQ(aimed(), kQoverLeftArm | kQoverRightArm);
        expectNear(r.limbs.limb[0].target, at(r.bikeActor, 7, {0, 22, 0}), "left hand");
        expectNear(r.limbs.limb[1].target, at(r.bikeActor, 8, {0, 22, 0}), "right hand");
        *r.riderActor->pose = riderPose;
        // The bend axes are read from the placed pose, put back just above, because the arms may
        // have moved since the sync took them.
        expectNear(r.limbs.limb[0].bend, physSub(at(r.riderActor, 3, {1, 0, 0}), at(r.riderActor, 3)), "left bend");
        expectNear(r.limbs.limb[1].bend, physSub(at(r.riderActor, 6, {1, 0, 0}), at(r.riderActor, 6)), "right bend");
    }
}

// In flight the rider stands at the bike; in a glide it keeps its local
// offset through the orientation.
TEST_F(PhysPose, AGlideKeepsTheRidersLocalOffsetAndFlightDropsIt)
{
    r.rootOffset = {3, 4, 5};
    for (uint8_t state : {kPhysAir, kPhysGrindIn, kPhysStallIn}) {
        r.physState   = state;
        r.riderOffset = {9, 9, 9};
        vslphysUpdatePose(&r);
        // Unlike in rolling, the root offset is used here with its y as it stands and without the
        // minus sign, and it goes through the orientation rather than the actor frame.
        const QVec3 want = state == kPhysAir ? QVec3{0, 0, 0} : physTransform(r.orientation, {3, 4, 5});
        expectNear(r.riderOffset, want, "state " + std::to_string(state));
    }
}
// With the debug switch on each wheel draws its probe: an airborne wheel a
// radius down its up, a grounded one 30 along its rolling direction, normal
// and side; then the contact edge and the last search's candidates.
TEST_F(PhysSync, TheDebugDrawingShowsTheWheelProbesAndTheEdges)
{
    const RiderRec kept = gPlayerRecsGroup[0];
    gPlayerCount        = 1;
    RiderRec& d         = gPlayerRecsGroup[0];
    d                   = r;
    d.flags             = kRiderFlagActive;
    for (PhysWheel& w : d.wheels) {
        w.radius  = 24.645f;
        // The three directions are unit vectors at right angles to each other, so a length of 30
        // gives whole numbers: {18, 0, 24}, {0, -30, 0} and {-24, 0, 18}.
        w.rolling = {0.6f, 0, 0.8f};
        w.normal  = {0, -1, 0};
        w.side    = {-0.8f, 0, 0.6f};
    }
    d.wheels[kRiderFront].hub          = {55, -5, 0};
    d.wheels[kRiderFront].contactState = kPhysWheelOff;
    // The back wheel keeps its zeroed contact state, which counts as grounded, so it draws three
    // lines to the front wheel's one.
    d.wheels[kRiderBack].hub           = {-36, -5, 0};
    QBspEdge edge{}, candidate{};
    edge.start[0] = 10, edge.end[0] = 90;
    candidate.start[2] = -40, candidate.end[2] = 40;
    d.contactKind  = kPhysContactGrindEdge;
    d.contact.edge = &edge;
    // The candidate list carries no count; the null pointer marks its end.
    QBspEdge* list[2] = {&candidate, nullptr};
    gPhysDebugEdges   = list;
    gPhysDebugDraw    = 1;
    lmifBegin();
    physDebugDraw();
    // The switch and the list are globals and the list is a local array, so both are cleared
    // before the test can return.
    gPhysDebugDraw  = 0;
    gPhysDebugEdges = nullptr;
    static_assert(sizeof(LmifPacketLineG2) == 128);
    // One line for the front wheel, three for the back, one for the contact edge and one for the
    // candidate.
    ASSERT_EQ(gLmifPrim3D - gLmifPrim3DBufferGroup, 6 * 128);
    auto lineAt = [](int i) {
        LmifPacketLineG2 l;
        std::memcpy(&l, gLmifPrim3DBufferGroup + i * sizeof l, sizeof l);
        return std::pair{QVec3{l.world[0].x, l.world[0].y, l.world[0].z}, QVec3{l.world[1].x, l.world[1].y, l.world[1].z}};
    };
    // The hubs are given in the rider's frame, so their y of -5 turns into +5 in the world before
    // the hip centre is added.
    const QVec3 front = physAdd(r.hipCentre, {55, 5, 0}), back = physAdd(r.hipCentre, {-36, 5, 0});  // up is -y
    const std::pair<QVec3, QVec3> want[6] = {
        {front, physAdd(front, {0, 24.645f, 0})},    {back, physAdd(back, {18, 0, 24})},
        {back, physAdd(back, {0, -30, 0})},          {back, physAdd(back, {-24, 0, 18})},
        {{10, 0, 0}, {90, 0, 0}},                    {{0, 0, -40}, {0, 0, 40}},
    };
    for (int i = 0; i < 6; i++) {
        const auto [a, b] = lineAt(i);
        for (const auto& [got, w] : {std::pair{a, want[i].first}, std::pair{b, want[i].second}}) {
            EXPECT_NEAR(got.x, w.x, 1e-3f) << "line " << i;
            EXPECT_NEAR(got.y, w.y, 1e-3f) << "line " << i;
            EXPECT_NEAR(got.z, w.z, 1e-3f) << "line " << i;
        }
    }
    d = kept;
}

// The contact edge is drawn for kinds 1, 2, 3 and 9; a stall face for kinds
// 10 and 11, a quad when its flags have bit 0, else a triangle; no other
// kind draws its contact.
TEST_F(PhysSync, TheDebugDrawingShowsTheContactByItsKind)
{
    const RiderRec kept = gPlayerRecsGroup[0];
    gPlayerCount        = 1;
    RiderRec& d         = gPlayerRecsGroup[0];
    QBspEdge  edge{};
    edge.end[0] = 90;
    QBspFace face{};
    // The corners get z values of 5, 6 and 7, so corners drawn in another order would be noticed.
    for (int i = 0; i < 3; i++)
        face.vertex[i][0] = 10.0f * float(i), face.vertex[i][2] = 5.0f + float(i);
    for (uint8_t kind = 0; kind <= 14; kind++)
        for (uint8_t quad : {0, 1}) {
            d       = r;
            d.flags = kRiderFlagActive;
            for (PhysWheel& w : d.wheels)
                w.contactState = kPhysWheelOff;  // a line each
            d.contactKind = kind;
            // The contact must hold the pointer that its kind calls for, a face for 10 and 11; the
            // remaining kinds get a valid edge, even those that should draw nothing.
            const bool onFace = kind == 10 || kind == 11;
            if (onFace)
                d.contact.face = &face;
            else
                d.contact.edge = &edge;
            face.flags     = quad;
            gPhysDebugDraw = 1;
            lmifBegin();
            physDebugDraw();
            gPhysDebugDraw = 0;
            const bool onEdge = kind == 1 || kind == 2 || kind == 3 || kind == 9;
            // Two airborne wheels always add 256 bytes. An edge or a triangle adds 128 and a quad
            // 132, so kind 10 with bit 0 set comes to 388.
            const long want   = 2 * 128 + (onEdge ? 128 : onFace ? (quad ? 132 : 128) : 0);
            EXPECT_EQ(gLmifPrim3D - gLmifPrim3DBufferGroup, want) << int(kind) << " " << int(quad);
            if (onFace && !quad) {
                LmifPacketF3 t;
                // The two wheel lines come first in the buffer, so the face's packet starts 256
                // bytes in.
                std::memcpy(&t, gLmifPrim3DBufferGroup + 2 * 128, sizeof t);
                for (int i = 0; i < 3; i++)
                    EXPECT_EQ(t.world[i].z, face.vertex[i][2]) << "the face's corner " << i;
            }
        }
    d = kept;
}
}  // namespace
