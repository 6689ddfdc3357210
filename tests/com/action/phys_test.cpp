/*
 * Tests the rider physics core: the state tables and the tick that runs them, contact capture
 * against a small tagged level, and the vector, frame, wheel and suspension helpers. The
 * PhysTables fixture swaps the handlers for stubs that log into gSeen and obey gEnterResult,
 * gMoveTo and gOrientTo, so a test scripts a state change and compares the log. PhysLevel loads
 * tagged faces for the edge search, and the other tests call the helpers directly. Many floats are
 * compared exactly, so the order of float operations matters. An upright bike's up row is (0, -1,
 * 0), as y grows downward.
 */
#include "com/action/phys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "com/action/comdata.h"
#include "com/action/rider.h"
#include "support/actormodel.h"
#include "support/colworld.h"
#include "support/debugprint.h"

namespace {
using ::testing::ExitedWithCode;

// What the stub handlers saw, in order: "exit2 255>0", "move0 p1", ...
std::vector<std::string> gSeen;
// Indexed by state number, like the two arrays below. With gEnterResult[3] = 1, a change to state
// 3 is answered with state 1.
uint8_t                  gEnterResult[kPhysStateSlots];  // 0xFF: the new state
uint8_t                  gMoveTo[kPhysStateSlots];       // 0xFF: stays
uint8_t                  gOrientTo[kPhysStateSlots];
uint32_t                 gFlagsAtMove;

std::string who(const char* what, int state, const RiderRec* r)
{
    return std::string(what) + std::to_string(state) + " p" + std::to_string(r->player);
}

// One instantiation per state gives each slot its own function, with S baked into the log. That
// shows which slot was called even when it is not the old state's, as in "exit2 255>0".
template <int S>
uint8_t stubExit(RiderRec*, uint8_t old, uint8_t now)
{
    gSeen.push_back("exit" + std::to_string(S) + " " + std::to_string(old) + ">" + std::to_string(now));
    return now;
}
template <int S>
uint8_t stubEnter(RiderRec*, uint8_t old, uint8_t now)
{
    gSeen.push_back("enter" + std::to_string(S) + " " + std::to_string(old) + ">" + std::to_string(now));
    return gEnterResult[S] == 0xFF ? now : gEnterResult[S];
}
// Writes physState directly, not through physSetState, so a scripted change logs no exit or enter.
// The log line comes first and names the state the step was called for.
template <int S>
void stubOrient(RiderRec* r)
{
    gSeen.push_back(who("orient", S, r));
    if (gOrientTo[S] != 0xFF)
        r->physState = gOrientTo[S];
}
template <int S>
void stubVelocity(RiderRec* r)
{
    gSeen.push_back(who("velocity", S, r));
}
template <int S>
void stubMove(RiderRec* r)
{
    gSeen.push_back(who("move", S, r));
    gFlagsAtMove = r->flags;
    if (gMoveTo[S] != 0xFF)
        r->physState = gMoveTo[S];
}
template <int S>
void stubSync(RiderRec* r)
{
    gSeen.push_back(who("sync", S, r));
}

// The fold over the comma operator fills six tables for each S in turn. With the sequence 0 to 6,
// slot 7 keeps the program's entry, which is null in all six.
template <int... S>
void installStubs(std::integer_sequence<int, S...>)
{
    ((gPhysStateExit.slot[S] = stubExit<S>, gPhysStateEnter.slot[S] = stubEnter<S>,
      gPhysStateOrient.slot[S] = stubOrient<S>, gPhysStateVelocity.slot[S] = stubVelocity<S>,
      gPhysStateMove.slot[S] = stubMove<S>, gPhysStateSyncGroup.slot[S] = stubSync<S>),
     ...);
}

// A test starts with stubs in the global tables, two active riders in state 0 and no save options.
// gPlayerCount is not set here, so a test that ticks has to set it itself.
class PhysTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before installStubs, or TearDown would put the stubs back. Transition and step
        // handlers differ in type, hence two arrays.
        saved[0] = gPhysStateExit, saved[1] = gPhysStateEnter;
        steps[0] = gPhysStateOrient, steps[1] = gPhysStateVelocity, steps[2] = gPhysStateMove,
        steps[3] = gPhysStateSyncGroup;
        installStubs(std::make_integer_sequence<int, 7>());
        std::memset(gEnterResult, 0xFF, sizeof gEnterResult);
        std::memset(gMoveTo, 0xFF, sizeof gMoveTo);
        std::memset(gOrientTo, 0xFF, sizeof gOrientTo);
        gSeen.clear();
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        for (int p = 0; p < 2; p++) {
            gPlayerRecsGroup[p].player = uint8_t(p);
            gPlayerRecsGroup[p].flags  = kRiderFlagActive;
        }
        vslSaveOptions.flags = 0;
    }
    // Gives later tests the program's tables again. Clearing the records also drops pointers to
    // actors that lived on a test's stack.
    void TearDown() override
    {
        gPhysStateExit = saved[0], gPhysStateEnter = saved[1];
        gPhysStateOrient = steps[0], gPhysStateVelocity = steps[1], gPhysStateMove = steps[2],
        gPhysStateSyncGroup = steps[3];
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    using Seen = std::vector<std::string>;
    PhysStateTable<PhysTransitionFn> saved[2];
    PhysStateTable<PhysStepFn>       steps[4];
};

// The real tables are needed here, so the test undoes SetUp and repeats it at the end. The repeat
// saves the same tables afresh, which keeps the framework's own TearDown correct.
TEST_F(PhysTables, TheTablesHoldTheStatesHandlers)
{
    TearDown();  // the tables as the program has them
    const PhysStateTable<PhysTransitionFn> exit = {
        {nullptr, physExitAir, physExitScripted, physExitAir, physExitGrind, physExitAir, nullptr, nullptr}};
    const PhysStateTable<PhysTransitionFn> enter = {{physEnterRoll, physEnterAir, physEnterScripted, physEnterGrindIn,
                                                     physEnterGrind, physEnterGrindIn, physEnterStall, nullptr}};
    const PhysStateTable<PhysStepFn> orient = {{physOrientRoll, physOrientAir, nullptr, physOrientToContact,
                                                physOrientGrind, physOrientToContact, physOrientGrind, nullptr}};
    const PhysStateTable<PhysStepFn> velocity = {{nullptr, physVelocityAir, nullptr, physVelocityGrindIn,
                                                  physVelocityGrind, physVelocityGrindIn, nullptr, nullptr}};
    const PhysStateTable<PhysStepFn> move = {{vslphysUpdatePositionRoll, vslphysUpdatePositionAir, physMoveScripted,
                                              physMoveGrindIn, physMoveGrind, physMoveGrindIn, nullptr, nullptr}};
    const PhysStateTable<PhysStepFn> sync = {{physSyncRoll, vslphysUpdatePose, nullptr, vslphysUpdatePose,
                                              physSyncGrind, vslphysUpdatePose, physSyncGrind, nullptr}};
    for (int s = 0; s < kPhysStateSlots; s++) {
        EXPECT_EQ(gPhysStateExit.slot[s], exit.slot[s]) << s;
        EXPECT_EQ(gPhysStateEnter.slot[s], enter.slot[s]) << s;
        EXPECT_EQ(gPhysStateOrient.slot[s], orient.slot[s]) << s;
        EXPECT_EQ(gPhysStateVelocity.slot[s], velocity.slot[s]) << s;
        EXPECT_EQ(gPhysStateMove.slot[s], move.slot[s]) << s;
        EXPECT_EQ(gPhysStateSyncGroup.slot[s], sync.slot[s]) << s;
    }
    // without rigs the scripted state only takes its pop
    RiderRec r{};
    // A zeroed record is in state 0, whose exit slot is null, so this also shows that a missing
    // exit handler is passed over. The pop is upward, hence negative.
    EXPECT_EQ(physSetState(&r, kPhysScripted), kPhysScripted);
    EXPECT_EQ(r.velocity.y, -5.0f);
    EXPECT_EQ(physGetState(&r), kPhysScripted);
    SetUp();
}

TEST_F(PhysTables, SetStateRunsTheOldExitThenTheNewEnter)
{
    RiderRec& r = gPlayerRecsGroup[0];
    r.physState = kPhysRoll;
    EXPECT_EQ(physSetState(&r, kPhysAir), kPhysAir);
    EXPECT_EQ(gSeen, (Seen{"exit0 0>1", "enter1 0>1"}));

    gSeen.clear();
    EXPECT_EQ(physSetState(&r, kPhysAir), kPhysAir);
    EXPECT_TRUE(gSeen.empty()) << "the same state runs nothing";

    // before the first state, the scripted exit stands in
    r.physState = kPhysNone;
    // kPhysNone is 255, far past the eight slots, so it cannot index the exit table itself. Slot 2
    // is called instead, still with 255 as the old state.
    EXPECT_EQ(physSetState(&r, kPhysRoll), kPhysRoll);
    EXPECT_EQ(gSeen, (Seen{"exit2 255>0", "enter0 255>0"}));

    // an enter that finds nothing keeps the old state
    gSeen.clear();
    r.physState     = kPhysAir;
    gEnterResult[3] = kPhysAir;
    // The exit of state 1 has already run when the enter of 3 answers 1. A refused change
    // therefore still does the old state's exit work, though the bike stays in that state.
    EXPECT_EQ(physSetState(&r, kPhysGrindIn), kPhysAir);
    EXPECT_EQ(r.physState, kPhysAir);
    EXPECT_EQ(gSeen, (Seen{"exit1 1>3", "enter3 1>3"}));
    // or another one than asked
    gEnterResult[4] = kPhysStall;
    EXPECT_EQ(physSetState(&r, kPhysGrind), kPhysStall);
}

// A slot finishes all four steps before the next one begins. The result counts slots visited, not
// riders moved, and a player count of 0 still visits slot 0.
TEST_F(PhysTables, OneTickRunsTheHandlersInOrderForEachActiveSlot)
{
    struct Case {
        int32_t players;
        int32_t visited;
        Seen    seen;
    };
    const Case cases[] = {
        {0, 1, {"orient0 p0", "velocity0 p0", "move0 p0", "sync0 p0"}},
        {1, 1, {"orient0 p0", "velocity0 p0", "move0 p0", "sync0 p0"}},
        {2, 2, {"orient0 p0", "velocity0 p0", "move0 p0", "sync0 p0", "orient0 p1", "velocity0 p1", "move0 p1",
                "sync0 p1"}},
    };
    for (const Case& c : cases) {
        gSeen.clear();
        gPlayerCount = c.players;
        EXPECT_EQ(physUpdateRiders(), c.visited);
        EXPECT_EQ(gSeen, c.seen) << c.players;
    }
    // an inactive rider is skipped, its slot still counted
    gPlayerRecsGroup[0].flags = 0;
    gSeen.clear();
    // gPlayerCount is still 2 from the last case, so both slots are visited although slot 0 logs
    // nothing.
    EXPECT_EQ(physUpdateRiders(), 2);
    EXPECT_EQ(gSeen, (Seen{"orient0 p1", "velocity0 p1", "move0 p1", "sync0 p1"}));
}

// physState is read afresh before each step. Starting in 1, the orient stub writes 0, so velocity0
// and move0 run; move0 writes 2, so move2 follows in the same tick and sync2 closes it.
TEST_F(PhysTables, EachStepReadsTheStateTheLastOneLeft)
{
    gPlayerCount = 1;
    RiderRec& r  = gPlayerRecsGroup[0];
    // the orient lands the bike; a crash in the move starts the scripted move at once
    r.physState  = kPhysAir;
    gOrientTo[1] = kPhysRoll;
    gMoveTo[0]   = kPhysScripted;
    // The two named flags are bits 22 and 23. Their neighbours 21 and 24 are set as well, to show
    // that the clearing takes no more than those two.
    r.flags |= kPhysFlagLevelGround | kPhysFlagHardImpact | (1u << 21) | (1u << 24);
    physUpdateRiders();
    EXPECT_EQ(gSeen, (Seen{"orient1 p0", "velocity0 p0", "move0 p0", "move2 p0", "sync2 p0"}));
    EXPECT_EQ(gFlagsAtMove, kRiderFlagActive | (1u << 21) | (1u << 24)) << "bits 22 and 23 cleared first";

    // already scripted: its move runs once
    gSeen.clear();
    gMoveTo[0] = 0xFF;
    // The rider enters this tick in state 2, left by the last one. The extra scripted move follows
    // only a move that changes the state.
    physUpdateRiders();
    EXPECT_EQ(gSeen, (Seen{"orient2 p0", "velocity2 p0", "move2 p0", "sync2 p0"}));

    // a state past the tables runs nothing
    gSeen.clear();
    r.physState = kPhysNone;
    // The rider is still active, so the state alone stops the steps. The number has to be checked
    // before the lookup, or 255 would read past the tables.
    physUpdateRiders();
    EXPECT_TRUE(gSeen.empty());
}

// The handlers are stubs, so the turning seen here is the work of physUpdateRiders itself. Each
// tick adds spinRate to spinAngle and writes the angle to a bike joint: 5 for the back wheel, 6
// for the front.
TEST_F(PhysTables, WheelSpinsTurnTheWheelJointsAndTheHeadWithItsOption)
{
    ActorPerson rider({0, 0, 0}), bike({0, 0, 0});
    RiderRec&   r = gPlayerRecsGroup[0];
    r.riderActor  = &rider.actor;
    r.bikeActor   = &bike.actor;
    // Set beforehand so that its clearing can be seen.
    bike.actor.flags |= kQactorFlag2;
    // 0x7FF0 + 0x20 is 0x8010, which reads as -0x7FF0 in int16_t. The back wheel goes from -5 to
    // -5 - 0x300 = -0x305.
    r.wheels[kRiderFront].spinAngle = 0x7FF0;
    r.wheels[kRiderFront].spinRate  = 0x20;
    r.wheels[kRiderBack].spinAngle  = -5;
    r.wheels[kRiderBack].spinRate   = -0x300;
    gPhysDebugEdges                 = reinterpret_cast<QBspEdge**>(&r);
    gPlayerCount                    = 1;
    physUpdateRiders();
    EXPECT_EQ(gPhysDebugEdges, nullptr);
    EXPECT_EQ(r.wheels[kRiderFront].spinAngle, int16_t(-0x7FF0)) << "16-bit wrap";
    EXPECT_EQ(r.wheels[kRiderBack].spinAngle, -0x305);
    int16_t a[3];
    qactorGetJointAngles(&bike.actor, 5, a);
    EXPECT_EQ(a[0], -0x305);
    qactorGetJointAngles(&bike.actor, 6, a);
    EXPECT_EQ(a[0], int16_t(-0x7FF0));
    EXPECT_TRUE(rider.actor.flags & kQactorFlag2);
    EXPECT_FALSE(bike.actor.flags & kQactorFlag2);
    qactorGetJointAngles(&rider.actor, 2, a);
    EXPECT_EQ(a[1], 0) << "no head spin without its option";

    vslSaveOptions.flags = 0x08u << 16;
    gPlayerCount         = 0;
    physUpdateRiders();
    qactorGetJointAngles(&rider.actor, 2, a);
    EXPECT_EQ(a[1], 0) << "nor in the attract demo";
    gPlayerCount = 1;
    physUpdateRiders();
    qactorGetJointAngles(&rider.actor, 2, a);
    // The head takes the front wheel's angle. Two ticks of 0x20 have passed since -0x7FF0, as the
    // wheels also turned in the tick without players, hence + 0x40.
    EXPECT_EQ(a[1], int16_t(-0x7FF0 + 0x40));
    EXPECT_EQ(a[0], 0);
}

// The two candidate speeds are one float step apart, so an exact comparison shows whether the
// length was rounded in float or worked out in double. The returned and the stored speed must
// agree.
TEST(PhysVelocity, AddingStoresTheSpeedInSinglePrecision)
{
    RiderRec    r{};
    const QVec3 push = {26.228008270263672f, -49.78939437866211f, -5.461280822753906f};
    EXPECT_EQ(physAddVelocity(&r, &push), 56.539527893066406f) << "56.53952407836914 in double";
    EXPECT_EQ(r.speed, 56.539527893066406f);
    const QVec3 back = {-26.228008270263672f, 49.78939437866211f, 5.461280822753906f};
    EXPECT_EQ(physAddVelocity(&r, &back), 0.0f);
}

// The kind decides which record type the contact pointer leads to, and so how many bytes may be
// read from it. Copying the largest size for each kind would overrun a smaller source record.
TEST(PhysContact, CopiesTakeTheRecordsSizeByKind)
{
    struct Case {
        uint8_t kind;
        size_t  size;  // 0: untouched
    };
    const Case cases[] = {{0, sizeof(QBspFace)}, {1, sizeof(QBspEdge)}, {3, sizeof(QBspEdge)},
                          {5, sizeof(QBspFace)}, {9, sizeof(QBspEdge)}, {12, sizeof(QBspProp)},
                          {14, sizeof(QBspFace)}, {15, 0}};
    uint8_t source[sizeof(PhysContactRecord)];
    for (size_t i = 0; i < sizeof source; i++)
        source[i] = uint8_t(i + 1);
    for (const Case& c : cases) {
        RiderRec r{};
        // 0xEE marks bytes that no copy has written, so the loop below can check both the copied
        // part and the untouched rest.
        std::memset(static_cast<void*>(&r.contactCopy), 0xEE, sizeof r.contactCopy);
        r.contactKind = c.kind;
        r.contact.any = source;
        physContactCopy(&r);
        const uint8_t* copy = reinterpret_cast<const uint8_t*>(&r.contactCopy);
        EXPECT_EQ(r.contact.any, c.size ? static_cast<void*>(&r.contactCopy) : source) << int(c.kind);
        for (size_t i = 0; i < sizeof source; i++)
            ASSERT_EQ(copy[i], i < c.size ? source[i] : 0xEE) << int(c.kind) << " byte " << i;

        // a snapshot copied whole points at the record's copy until fixed
        PhysContactSnapshot s{};
        s.kind = r.contactKind;
        s.contact = r.contact;
        s.copy    = r.contactCopy;
        // The member copies leave s.contact aimed at r.contactCopy, which changes with the rider's
        // next contact. The fix aims it at s.copy; for kind 15 the pointer leads to no such copy
        // and stays as it is.
        physContactSnapshotFix(&s);
        EXPECT_EQ(s.contact.any, c.size ? static_cast<void*>(&s.copy) : source);
        EXPECT_EQ(std::memcmp(&s.copy, &r.contactCopy, sizeof s.copy), 0);
        physContactSnapshotFix(&s);  // already its own
        EXPECT_EQ(std::memcmp(&s.copy, &r.contactCopy, sizeof s.copy), 0);
    }
    RiderRec r{};
    std::memset(static_cast<void*>(&r.contactCopy), 0xEE, sizeof r.contactCopy);
    // Kind 0 would call for a face-sized copy, but the contact pointer is null, and that has to
    // stop the copy before anything is read.
    physContactCopy(&r);
    EXPECT_EQ(r.contact.any, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&r.contactCopy)[0], 0xEE) << "no contact, nothing copied";
}

// A floor whose edges are tagged: id 7 twice at the same distance from the
// origin, id 8 once, on faces of the level's tag info.
class PhysLevel : public ::testing::Test {
protected:
    // The second argument of pool.edge comes back as edgeFlags, so 1, 2, 3 and 0 tell which edge a
    // search found. Edge n runs from corner n to the next corner.
    void SetUp() override
    {
        ASSERT_TRUE(colWorldStart(engine, {{{{-15, 0, -15}, {15, 0, -15}, {-15, 0, 15}}, 0}}));
        colRecordListsCreate();
        ColTagPool pool;
        ColTagFace a{{{-10, 0, 10}, {10, 0, 10}, {0, 0, 14}}};  // edge 0 along z = 10
        ColTagFace b{{{10, 0, -10}, {-10, 0, -10}, {0, 0, -14}}};  // edge 0 along z = -10
        ColTagFace c{{{3, 0, 2}, {3, 0, -2}, {5, 0, 0}}};          // edge 0 along x = 3
        a.edge[0] = pool.edge(7, 1);
        b.edge[0] = pool.edge(7, 2);
        c.edge[0] = pool.edge(8, 0);
        c.edge[1] = pool.edge(7, 3);  // (3, 0, -2) to (5, 0, 0)
        colTagInfoLoad(pool, {a, b, c});
    }
    QtwTestEngine engine;
};

// The best edge is replaced only by a strictly nearer one. From (-9, 0, 0) the edges at z = 10 and
// z = -10 are both 10 away and the slanted one about 12.2, so the first of the equal two wins.
TEST_F(PhysLevel, TheNearestTaggedEdgeKeepsTheFirstOfEqualOnes)
{
    const QVec3 origin = {-9.0f, 0.0f, 0.9f};  // truncated to (-9, 0, 0): 10 from both long edges
    QBspEdge*   e      = physFindNearestTaggedEdge(7, &origin);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->edgeFlags, 1u) << "the first one found";
    EXPECT_EQ(e->start[2], 10);
    // Rounding down would give z = -1 and make the southern edge nearer, 9 against 11.
    const QVec3 south = {-9.0f, 0.0f, -0.5f};
    EXPECT_EQ(physFindNearestTaggedEdge(7, &south)->edgeFlags, 1u) << "-0.5 truncates to 0";
    const QVec3 nearSouth = {-9.0f, 0.0f, -1.0f};
    EXPECT_EQ(physFindNearestTaggedEdge(7, &nearSouth)->edgeFlags, 2u);
    // The slanted edge ends at (5, 0, 0), 1 unit away. The edge along x = 3 has id 8 and is not
    // considered for id 7.
    const QVec3 east = {6.0f, 0.0f, 0.0f};
    EXPECT_EQ(physFindNearestTaggedEdge(7, &east)->edgeFlags, 3u);
    EXPECT_EQ(physFindNearestTaggedEdge(9, &east), nullptr);
}

// The top four bits of a tag are its class, the low twelve an id. Classes 1 to 3 swap the face for
// the nearest edge with that id, 4 and 8 keep the face under their own kind, and 0, 9, 0xA and 0xF
// become kind 0.
TEST_F(PhysLevel, ContactsAreTakenByTheFacesTagClass)
{
    struct Case {
        uint16_t tag;
        uint8_t  kind;
        bool     edge;
        bool     lipCleared;
        const char* log;
    };
    // 0x1063 asks for id 99, which no loaded edge has. The contact falls back to the face as kind
    // 0, but unlike an ordinary kind 0 face it leaves the lip flag set.
    const Case cases[] = {
        {0x0005, 0, false, true, nullptr},
        {0x1008, 1, true, false, nullptr},
        {0x2007, 2, true, false, nullptr},
        {0x3008, 3, true, false, nullptr},
        {0x1063, 0, false, false, "vslphysUpdatePositionAir: quarterpipe face with no assigned edge, ID=99\n"},
        {0x4001, 4, false, false, nullptr},
        {0x8001, 8, false, false, nullptr},
        {0x9001, 0, false, true, nullptr},
        {0xA001, 0, false, true, nullptr},
        {0xF001, 0, false, true, nullptr},
    };
    for (const Case& c : cases) {
        DebugPrintCapture print;
        RiderRec          r{};
        r.position = {4.0f, 0.0f, 0.0f};
        r.flags    = kPhysFlagPipeLip;
        QCollideResult hit{};
        hit.kind         = kQcollideLevel;
        hit.face         = &hit.embedded;
        hit.embedded.tag = c.tag;
        ASSERT_EQ(physTakeContact(&r, &hit), 1) << std::hex << c.tag;
        EXPECT_EQ(r.contactKind, c.kind) << std::hex << c.tag;
        EXPECT_EQ(r.contact.any, static_cast<void*>(&r.contactCopy)) << "a private copy";
        if (c.edge) {
            EXPECT_EQ(r.contactCopy.edge.tagId, c.tag & 0xFFF) << std::hex << c.tag;
            EXPECT_EQ(r.contactCopy.edge.start[0], 3);
        } else {
            EXPECT_EQ(r.contactCopy.face.tag, c.tag);
        }
        EXPECT_EQ(!(r.flags & kPhysFlagPipeLip), c.lipCleared) << std::hex << c.tag;
        EXPECT_EQ(c.log ? print.has(c.log) : print.has("quarterpipe"), c.log != nullptr) << print.text();
    }
}

// A hit counts only when the kind bit and its pointer are both there. Otherwise the call returns 0
// and the earlier prop contact stays.
TEST_F(PhysLevel, APropHitIsAPropContactAndNeitherIsNone)
{
    QBspProp prop{};
    prop.treeIndex = 77;
    RiderRec       r{};
    QCollideResult hit{};
    hit.kind = kQcollideProp;
    hit.prop = &prop;
    ASSERT_EQ(physTakeContact(&r, &hit), 1);
    EXPECT_EQ(r.contactKind, kPhysContactProp);
    EXPECT_EQ(r.contact.prop, &r.contactCopy.prop);
    EXPECT_EQ(r.contactCopy.prop.treeIndex, 77);

    // a face pointer without its flag, a flag without its pointer: nothing
    const QCollideResult none[] = {{}, [] {
                                       QCollideResult h{};
                                       h.kind = kQcollideLevel | kQcollideProp;
                                       return h;
                                   }()};
    // Built in place because its face pointer leads to its own embedded member; a copy would still
    // point into the object it came from.
    QCollideResult faceOnly{};
    faceOnly.face = &faceOnly.embedded;
    for (const QCollideResult* h : {&none[0], &none[1], const_cast<const QCollideResult*>(&faceOnly)}) {
        EXPECT_EQ(physTakeContact(&r, h), 0);
        EXPECT_EQ(r.contactKind, kPhysContactProp) << "the contact stays";
    }
}

TEST(PhysGeometry, ClosestPointOnASegment)
{
    struct Case {
        int16_t start[3], end[3], point[3];
        QVec3   want;
    };
    const Case cases[] = {
        {{0, 0, 0}, {10, 0, 0}, {4, 3, 0}, {4, 0, 0}},
        {{0, 0, 0}, {10, 0, 0}, {-4, 3, 0}, {0, 0, 0}},   // before the start
        {{0, 0, 0}, {10, 0, 0}, {14, 3, 0}, {10, 0, 0}},  // past the end
        {{5, 6, 7}, {5, 6, 7}, {1, 1, 1}, {5, 6, 7}},     // no length: the start, not NaN
    };
    for (const Case& c : cases) {
        QVec3 out;
        physClosestPointOnSegment(c.start, c.end, c.point, &out);
        EXPECT_EQ(out.x, c.want.x);
        EXPECT_EQ(out.y, c.want.y);
        EXPECT_EQ(out.z, c.want.z);
    }
}

// The point is cut toward zero first: (0.5, 2.9, -7.7) becomes (0, 2, -7). The tilted plane then
// gets nothing from x, and 0.8 * -7 - 1 makes -6.6.
TEST(PhysGeometry, PlaneDistanceTruncatesThePointAndEdgesCompareByEnds)
{
    const PhysPlane plane = {{0.0f, -1.0f, 0.0f}, 5.0f};
    const QVec3     p     = {0.5f, 2.9f, -7.7f};
    EXPECT_EQ(physPlaneDistance(&p, &plane), 3.0f) << "-(2) + 5";
    const PhysPlane tilted = {{0.6f, 0.0f, 0.8f}, -1.0f};
    EXPECT_EQ(physPlaneDistance(&p, &tilted), 0.8f * -7.0f + -1.0f);

    QBspEdge a{}, b{};
    a.start[0] = b.start[0] = 4;
    a.end[2] = b.end[2] = -3;
    a.tagId   = 9;
    EXPECT_EQ(physEdgeEqual(&a, &b), 1) << "only the ends count";
    b.end[1] = 1;
    EXPECT_EQ(physEdgeEqual(&a, &b), 0);
}

// The rows are forward, up and side. Nothing is normalized, so callers pass unit vectors at right
// angles to each other.
QMatrix frame(QVec3 f, QVec3 u, QVec3 s)
{
    QMatrix m{};
    const QVec3 rows[3] = {f, u, s};
    for (int i = 0; i < 3; i++) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
    }
    return m;
}

TEST(PhysGeometry, RelativeAnglesOfAQuarterTurnAboutUp)
{
    qmathInitTables();
    const QMatrix a = frame({1, 0, 0}, {0, -1, 0}, {0, 0, -1});
    const QMatrix b = frame({0, 0, 1}, {0, -1, 0}, {1, 0, 0});
    int16_t       out[3];
    physRelativeAngles(&a, &b, 15, out);
    EXPECT_EQ(out[0], 0);
    // A full turn is 65536, so a quarter in 15 steps is 1092.27, cut to 1092. Only the size is
    // checked, not the turning direction.
    EXPECT_EQ(std::abs(out[1]), 1092) << "16384 / 15";
    EXPECT_EQ(out[2], 0);
    physRelativeAngles(&a, &a, 15, out);
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
}

// Spreading the relative angles over the ticks of a turn in the start frame
// brings the bike round to the other frame.
TEST(PhysGeometry, TurningInTheStartFrameByTheRelativeStepsReachesTheTarget)
{
    qmathInitTables();
    RiderRec      r{};
    const QMatrix a = frame({0.6f, 0, 0.8f}, {0, -1, 0}, {0.8f, 0, -0.6f});
    QMatrix       b = a;
    const QAngle  turn[3] = {0x1800, 0x0C00, 0x0400};
    qmatrixRotateEuler(&b, &a, turn);
    int16_t step[3];
    physRelativeAngles(&a, &b, 1, step);
    r.orientation = a;
    rotateInFrame(&r, &a, step);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(r.orientation.m[i][j], b.m[i][j], 2e-3) << i << j;

    // a quarter turn about up in fifteen steps
    const QMatrix end = frame({0.8f, 0, -0.6f}, {0, -1, 0}, {-0.6f, 0, -0.8f});
    physRelativeAngles(&a, &end, 15, step);
    r.orientation = a;
    // The frame passed stays a, not the changing orientation, because the steps were measured in
    // the start frame. Cutting 1092.27 to 1092 loses 4 units over fifteen steps, which the wider
    // tolerance allows for.
    for (int t = 0; t < 15; t++)
        rotateInFrame(&r, &a, step);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(r.orientation.m[i][j], end.m[i][j], 5e-3) << i << j;
}

// A target whose forward lies along the start's side axis (the bike straight
// up a vertical pipe): two of the angles can no longer be told apart and the
// first takes the whole turn about the other two.
TEST(PhysGeometry, RelativeAnglesToAForwardAlongTheSideStillReachTheTarget)
{
    qmathInitTables();
    const QVec3   f = {0.6f, 0, 0.8f}, u = {0, -1, 0}, s = physCross(f, u);
    const QMatrix a = frame(f, u, s);
    struct Case {
        float sign;   // of the target's forward along the start's side
        float turn;   // of the target's up from the start's, toward the start's forward
    };
    // ub is the up vector turned toward forward, in the plane at right angles to the side, so b is
    // a proper frame for either sign. 2.5 radians goes past a quarter turn, where an arcsine alone
    // would give the wrong angle.
    for (const Case& c : {Case{1, 0.5f}, Case{1, -1.2f}, Case{-1, 0.5f}, Case{-1, 2.5f}}) {
        const QVec3   fb = physScale(s, c.sign);
        const QVec3   ub = physAdd(physScale(u, std::cos(c.turn)), physScale(f, std::sin(c.turn)));
        const QMatrix b  = frame(fb, ub, physCross(fb, ub));
        int16_t       step[3];
        physRelativeAngles(&a, &b, 1, step);
        EXPECT_EQ(step[2], 0) << c.sign << " " << c.turn;
        RiderRec r{};
        r.orientation = a;
        rotateInFrame(&r, &a, step);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(r.orientation.m[i][j], b.m[i][j], 2e-3) << c.sign << " " << c.turn << " row " << i << j;
    }
}

// The pole rule takes the target's forward within 0.001 of the start's side
// axis, that distance itself included: 0.0006 and 0.0008 across it are 0.001
// to the float's last bit and give no third angle; 0.00081 gives it.
TEST(PhysGeometry, RelativeAnglesTakeThePoleRuleUpToAThousandthOffTheSide)
{
    qmathInitTables();
    const QMatrix a = frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    for (const float y : {0.0008f, 0.00081f}) {
        const QVec3   f = {0.0006f, y, -std::sqrt(1.0f - 0.0006f * 0.0006f - y * y)};
        const QVec3   u = physUnitOr(physCross(f, {0, 0, 1}), {0, 1, 0});
        const QMatrix b = frame(f, u, physCross(f, u));
        int16_t       out[3];
        physRelativeAngles(&a, &b, 1, out);
        EXPECT_EQ(out[2], y == 0.0008f ? 0 : int16_t(qmathAtan2(y, 0.0006f))) << y;
    }
}

// One call goes 15 percent of the way, giving a forward of length about 0.863. Going through the
// side vector and back makes the rows unit and perpendicular again, with a forward of about
// (0.985, 0, 0.174).
TEST(PhysGeometry, OrientingToTheContactBlendsFifteenPercentAndRebuildsTheFrame)
{
    RiderRec r{};
    r.orientation       = frame({1, 0, 0}, {0, -1, 0}, {0, 0, -1});
    r.targetOrientation = frame({0, 0, 1}, {0, -1, 0}, {1, 0, 0});
    physOrientToContact(&r);
    // forward (0.85, 0, 0.15); side = unit(up x forward); forward = side x up
    const float fx = 1.0f + (0.0f - 1.0f) * 0.15f, fz = 0.0f + (1.0f - 0.0f) * 0.15f;
    const float len = std::sqrt(fz * fz + fx * fx);
    const float k   = 1.0f / len;
    const float sx = -fz * k, sz = fx * k;
    EXPECT_EQ(r.orientation.m[2][0], sx);
    EXPECT_EQ(r.orientation.m[2][2], sz);
    EXPECT_EQ(r.orientation.m[0][0], -(sz * -1.0f));
    EXPECT_EQ(r.orientation.m[0][2], sx * -1.0f);
    EXPECT_EQ(r.orientation.m[1][1], -1.0f);
    // Reads the global table, so it relies on PhysTables having put the handlers back.
    EXPECT_EQ(physOrientToContact, gPhysStateOrient.slot[kPhysGrindIn]);
}

TEST(PhysGeometry, ADivisorOfZeroIsFatal)
{
    QMatrix a{};
    int16_t out[3];
    EXPECT_EXIT(physRelativeAngles(&a, &a, 0, out), ExitedWithCode(3), "Division by 0");
}
// Past the gimbal test (the forward's level part over 0.001) the third angle
// is the turn about up; at or under it that angle is 0.
TEST(PhysGeometry, RelativeAnglesGiveUpTheThirdAngleOnlyUnderAThousandth)
{
    qmathInitTables();
    const QMatrix a = frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    struct Case {
        float   e;
        int16_t third;
    };
    // The level part is split evenly over x and y, so the third angle, when kept, is 45 degrees or
    // 8192.
    for (const Case& c : {Case{0.0015f, 8192}, Case{0.0005f, 0}}) {
        const float   h = c.e * std::sqrt(0.5f);  // the level part at 45 degrees
        const QVec3   f = {h, h, -std::sqrt(1 - c.e * c.e)};
        const QVec3   u = physUnit({-1, 1, 0});
        const QMatrix b = frame(f, u, physCross(f, u));
        int16_t       out[3];
        physRelativeAngles(&a, &b, 1, out);
        EXPECT_NEAR(out[2], c.third, 2) << c.e;
        EXPECT_NEAR(out[1], 16384, 20) << c.e << ": straight up";
    }
}

// Units of short vectors are still units; only a zero vector has none.
TEST(PhysGeometry, ShortVectorsStillHaveAUnitAndZeroHasNone)
{
    const QVec3 keep = {0, 0, 1};
    // The two helpers must agree to the bit for a vector that has a length, so the fallback
    // matters only for zero.
    for (const QVec3& v : {QVec3{0.05f, 0, 0}, QVec3{0, -0.001f, 0}}) {
        const QVec3 u = physUnit(v), w = physUnitOr(v, keep);
        EXPECT_NEAR(physLength(u), 1.0f, 1e-6f);
        EXPECT_EQ(std::memcmp(&u, &w, sizeof u), 0);
    }
    const QVec3 zero = physUnit({0, 0, 0}), kept = physUnitOr({0, 0, 0}, keep);
    EXPECT_EQ(std::fabs(zero.x) + std::fabs(zero.y) + std::fabs(zero.z), 0.0f);
    EXPECT_EQ(kept.z, 1.0f);
}

// One nonzero component is enough, whichever it is. The loop needs no expectation, as a fatal
// check would end the test program there.
TEST(PhysGeometry, OnlyAnAllZeroFrameRowIsFatal)
{
    for (const QVec3& v : {QVec3{0.1f, 0, 0}, QVec3{0, 0.1f, 0}, QVec3{0, 0, 0.1f}})
        physFrameCheck(v, "all components of X orientation are zero");
    EXPECT_EXIT(physFrameCheck({0, 0, 0}, "all components of X orientation are zero"), ExitedWithCode(3),
                "all components of X orientation are zero");
}

// A vector turned about a unit axis: its part along the axis stays, the rest
// turns through the angle; a frame row turned about another row lands where
// turning the frame about that axis puts it.
TEST(PhysGeometry, TurningAVectorKeepsItsPartAlongTheAxis)
{
    qmathInitTables();
    // v has a part of 1 along k and 1 across it, so z stays 1, x becomes the cosine and y the
    // sine, whose sign is left open. The angles are 90, 45 and about -30 degrees.
    const QVec3 k = {0, 0, 1}, v = {1, 0, 1};
    for (int32_t angle : {16384, 8192, -5461}) {
        const QVec3  out = physTurnVector(v, k, angle);
        const double a   = angle * (2 * M_PI / 65536);
        EXPECT_NEAR(out.z, 1.0f, 1e-6f) << angle;
        EXPECT_NEAR(out.x, std::cos(a), 5e-4) << angle;  // the sine table's steps
        EXPECT_NEAR(std::fabs(out.y), std::fabs(std::sin(a)), 5e-4) << angle;
    }
    QMatrix m;
    physSetFrame(&m, physUnit({0.6f, 0, 0.8f}), {0, -1, 0}, physUnit({0.8f, 0, -0.6f}));
    // Taken before physTurnFrame changes m. A dot product of 1 means that both ways turn by the
    // same angle in the same sense.
    const QVec3 up = physTurnVector(physRow(m, 1), physRow(m, 0), 3000);
    physTurnFrame(&m, 0, 3000);
    EXPECT_NEAR(physDot(up, physRow(m, 1)), 1.0f, 1e-5f);
}

// A rolling wheel turns once per 2 pi x 25 units, truncated (17.6 units a
// tick is 7342.99 angle steps), backwards only when it runs against its
// rolling direction.
TEST(PhysGeometry, AWheelSpinsOnceATurnOfItsRollingSpeed)
{
    struct Case {
        float   speed;
        QVec3   velocity;
        int16_t rate;
    };
    const Case cases[] = {
        {17.6f, {17.6f, 0, 0}, 7342},    {25.5f, {25.5f, 0, 0}, 10638},
        {17.6f, {-17.6f, 0, 0}, -7342},  {17.6f, {0, 0, 17.6f}, 7342},  // across the rolling line: forward
        {17.6f, {0.05f, 0, 17.6f}, 7342}, {17.6f, {-0.05f, 0, 17.6f}, -7342},
        {0.0f, {0, 0, 0}, 0},
        // products within a float step of a whole rate: the factor to its last bit
        {20.04f, {20.04f, 0, 0}, 8360}, {17.31f, {17.31f, 0, 0}, 7222},
    };
    for (const Case& c : cases)
        EXPECT_EQ(physWheelSpin(c.speed, {1, 0, 0}, c.velocity), c.rate) << c.speed << " " << c.velocity.x;
}

// The suspension moves by its velocity and stops dead at either limit.
TEST(PhysGeometry, TheSuspensionStopsDeadAtItsLimits)
{
    RiderRec r{};
    r.suspensionMin = -15;
    r.suspensionMax = 25;
    struct Case {
        float compression, velocity, wantCompression, wantVelocity;
    };
    const Case cases[] = {
        {20, 10, 25, 0}, {-10, -8, -15, 0}, {0, 3, 3, 3}, {20, 5, 25, 5}, {-10, -5, -15, -5}, {-14.5f, -1, -15, 0},
    };
    for (const Case& c : cases) {
        PhysWheel w{};
        w.compression        = c.compression;
        w.suspensionVelocity = c.velocity;
        physClampSuspension(&r, &w);
        EXPECT_EQ(w.compression, c.wantCompression) << c.compression << " + " << c.velocity;
        EXPECT_EQ(w.suspensionVelocity, c.wantVelocity) << c.compression << " + " << c.velocity;
    }
}
}  // namespace
