// Props read at their edges: a moving vehicle's reach and what it does to a
// rider, and where a switch takes a prop.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Qge/QgeMods/qprop.h"
#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/prop.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/qoverrig.h"
#include "com/qge/vsl/vslsound.h"
#include "support/colworld.h"

using namespace physride;

namespace {
int quiet(int type, intptr_t, int32_t b, int32_t c, int32_t) { return type == 4003 && b == 0 ? 40 + c : 0; }

const uint32_t kNoSize[7] = {0, 0, 0, 0, 0, 0, 0};

class PropEdges : public RideTest {
protected:
    void SetUp() override
    {
        start(floorAt(0));
        gPhysSoundPlayAt = quiet;
        std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
    }
    void TearDown() override
    {
        gPhysSoundPlayAt = vslSoundPlayAt;
        gSelLevelSetting = 0;
        RideTest::TearDown();
    }
    // Level 0's vehicle (tag 20) of a box of these extents at the origin,
    // set off by the level's start.
    PropRecord* vehicle(float ex, float ey, float ez)
    {
        QBspShape shape{};
        shape.extents[0] = ex, shape.extents[1] = ey, shape.extents[2] = ez;
        QBspShape info{};
        info.propType    = 20;
        gSelLevelSetting = 0;
        colPropPlace(colPropDef(kNoSize, &shape, sizeof shape), {0, 0, 0}, &info, sizeof info);
        propInit();
        PropRecord* p = &gPropRecordsGroup.props[0];
        EXPECT_EQ(p->state, kPropMoving);
        return p;
    }
};

// A vehicle knocks over a rider within its box (extents 100, 150, 50) and up
// to 120 beyond its top and its bottom along its up row, the edges in it;
// past that it only rumbles the pad.
TEST_F(PropEdges, APropEdgesesOneHundredAndTwentyPastItsBox)
{
    PropRecord* p = vehicle(100, 150, 50);
    ASSERT_EQ(p->state, kPropMoving);
    struct Case {
        float along;  // the rider's offset from the vehicle along its up row
        bool  knocked;
    };
    const Case cases[] = {{0, true},     {115, true},     {120, true},  {120.05f, false}, {125, false},
                          {-265, true}, {-270, true}, {-270.05f, false}, {-275, false}};
    for (const Case& c : cases) {
        const QVec3 up = physRow(p->orientation, 1);
        const QVec3 at = {p->position.x, p->position.y, p->position.z + p->velocity.z};  // where this tick moves it
        RiderRec*   r  = placeBike(at.x + 50, 0, 0, at.z);
        r->position    = physAddScaled(physAdd(at, {50, 0, 0}), up, c.along);
        r->hipCentre   = r->position;
        propUpdate();
        EXPECT_EQ(r->physState == kPhysScripted, c.knocked) << c.along;
    }
}

// Across its way the box reaches the shape's x and z extents (100 and 50),
// their edges in it.
TEST_F(PropEdges, AVehicleKnocksOverOnlyWithinItsBoxAcross)
{
    PropRecord* p = vehicle(100, 150, 50);
    ASSERT_EQ(p->state, kPropMoving);
    struct Case {
        float x, z;
        bool  knocked;
    };
    for (const Case& c : {Case{95, 0, true}, Case{100, 0, true}, Case{100.05f, 0, false}, Case{-100, 0, true},
                          Case{-105, 0, false}, Case{0, 45, true}, Case{0, 50, true}, Case{0, 50.05f, false},
                          Case{0, -50, true}, Case{0, -55, false}}) {
        const QVec3 at = {p->position.x, p->position.y, p->position.z + p->velocity.z};
        RiderRec*   r  = placeBike(at.x + c.x, 0, 0, at.z + c.z);
        r->position    = {at.x + c.x, at.y - 20, at.z + c.z};
        r->hipCentre   = r->position;
        propUpdate();
        EXPECT_EQ(r->physState == kPhysScripted, c.knocked) << c.x << " " << c.z;
    }
}

// A switch made at once puts a prop where the switch's motion takes it: the
// lifts 400 (kind 2) and 200 (kind 10) up or down, a timed lift 110.
TEST_F(PropEdges, AnInstantSwitchLandsWhereTheMotionEnds)
{
    struct Case {
        uint8_t cls, kind;
        float   rise;  // along y, up being negative
    };
    const Case cases[] = {{0, 2, -400.0f}, {0, 10, -200.0f}, {1, 1, 110.0f}};
    int placed = 0;
    for (const Case& c : cases) {
        int level = -1, slot = -1;
        for (int l = 0; l < kPropLevels && level < 0; l++)
            for (int s = 0; s < kPropSlots; s++)
                if (gPropDefs[l][s].cls == c.cls && gPropDefs[l][s].kind == c.kind && gPropDefs[l][s].tag > 0 &&
                    gPropDefs[l][s].tag < 0x100) {
                    level = l, slot = s;
                    break;
                }
        ASSERT_GE(level, 0) << "no prop of class " << int(c.cls) << " kind " << int(c.kind);
        QBspShape shape{};
        shape.extents[0] = shape.extents[1] = shape.extents[2] = 50;
        QBspShape info{};
        info.propType    = uint8_t(gPropDefs[level][slot].tag);
        gSelLevelSetting = level;
        colPropPlace(colPropDef(kNoSize, &shape, sizeof shape), {0, 0, 2000.0f * float(++placed)}, &info, sizeof info);
        propInit();
        PropRecord* p = &gPropRecordsGroup.props[slot];
        ASSERT_EQ(p->state, kPropIdle) << int(c.kind);
        const PropState start = gPropRecordsGroup;
        const QVec3     from  = p->position;
        propSwitch(p, 0, 1);
        const QVec3 instant = p->position;
        EXPECT_NEAR(instant.y - from.y, c.rise, 1e-3) << int(c.kind);
        propLoadState(&start);
        propSwitch(p, 0, 0);
        p->state = kPropMoving;
        for (int t = 0; t < 400 && p->state == kPropMoving; t++)
            propUpdate();
        EXPECT_NEAR(p->position.y, instant.y, 0.1) << int(c.kind) << ": the motion's end";
        EXPECT_NEAR(p->position.x, instant.x, 1e-3);
        EXPECT_NEAR(p->position.z, instant.z, 1e-3);
    }
}

// Only riders within 1200 of a vehicle's middle are tested against its box:
// the squared distance at most 1,439,999.
TEST_F(PropEdges, AVehicleReachesOnlyRidersWithinTwelveHundred)
{
    PropRecord* p = vehicle(2000, 150, 2000);  // a box wider than the reach
    ASSERT_EQ(p->state, kPropMoving);
    // 1199.99951 squares to 1439998.875, 1199.99963 to 1439999.125
    for (float away : {1190.0f, 1199.99951171875f, 1199.9996337890625f, 1200.0f, 1210.0f}) {
        const QVec3 at = {p->position.x, p->position.y, p->position.z + p->velocity.z};
        RiderRec*   r  = placeBike(at.x + away, 0, 0, at.z);
        r->position    = {at.x + away, at.y, at.z};
        r->hipCentre   = r->position;
        propUpdate();
        EXPECT_EQ(r->physState == kPhysScripted, away * away <= 1439999.0f) << away;
    }
}

// A rider the vehicle knocks over is thrown with it: every point of his rig
// takes 1.05 x its velocity and 15 upward.
TEST_F(PropEdges, AKnockedRiderIsThrownWithTheVehicle)
{
    PropRecord* p = vehicle(100, 150, 50);
    ASSERT_EQ(p->state, kPropMoving);
    static QoverRig rig;
    rig            = QoverRig{};
    rig.pointCount = 2;
    rig.points[0].pos = {1, -50, 2};
    rig.points[1].pos = {3, -20, 4};
    const QVec3 at = {p->position.x, p->position.y, p->position.z + p->velocity.z};
    RiderRec*   r  = placeBike(at.x, 0, 0, at.z);
    r->riderRig    = &rig;
    const QVec3 v  = {p->velocity.x * 1.05f, p->velocity.y * 1.05f - 15.0f, p->velocity.z * 1.05f};
    propUpdate();
    ASSERT_EQ(r->physState, kPhysScripted);
    for (uint32_t i = 0; i < rig.pointCount; i++) {
        EXPECT_EQ(rig.points[i].vel.x, v.x) << i;
        EXPECT_EQ(rig.points[i].vel.y, v.y) << i;
        EXPECT_EQ(rig.points[i].vel.z, v.z) << i;
        EXPECT_EQ(rig.points[i].prev.y, rig.points[i].pos.y - v.y) << i;
    }
    EXPECT_EQ(rig.points[rig.pointCount].vel.y, 0.0f) << "only the rig's points";
    r->riderRig = nullptr;
}
}  // namespace
