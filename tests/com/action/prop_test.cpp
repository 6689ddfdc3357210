// Props on synthetic levels: binding by shape type, the motions by class and
// kind, pushables, vehicles, breakables, link chains and restored blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/prop.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/vslsound.h"
#include "support/colworld.h"
#include "support/debugprint.h"
#include "support/worldengine.h"
#include "tessel/geometry/tpclump.h"

using namespace physride;

namespace {
struct Sent {
    int     type;
    int32_t b, c, e;
};
std::vector<Sent> gSent;
int record(int type, intptr_t, int32_t b, int32_t c, int32_t e)
{
    gSent.push_back({type, b, c, e});
    return type == 4003 && b == 0 ? 40 + c : 0;
}
size_t sent(int type, int32_t b = -1)
{
    size_t n = 0;
    for (const Sent& s : gSent)
        n += s.type == type && (b < 0 || s.b == b);
    return n;
}

const uint32_t kNoSize[7] = {0, 0, 0, 0, 0, 0, 0};

class Props : public RideTest {
protected:
    void SetUp() override
    {
        start(floorAt(0));
        gPhysSoundPlayAt = record;
        gSent.clear();
        std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
        // a box 200 x 150 x 100 (extents 100, 150, 50) for every definition
        shape.kind       = 0;
        shape.extents[0] = 100, shape.extents[1] = 150, shape.extents[2] = 50;
    }
    void TearDown() override
    {
        gPhysSoundPlayAt = vslSoundPlayAt;
        gSelLevelSetting = 0;
        RideTest::TearDown();
    }
    // A collision prop of this shape type.
    QBspProp* place(uint8_t type, QVec3 at)
    {
        QBspShape info{};
        info.propType = type;
        QpropDef* def = colPropDef(kNoSize, &shape, sizeof shape);
        ColProp   p   = colPropPlace(def, at, &info, sizeof info);
        return qbspPropOf(p.placed);
    }
    // A scene node carrying this tag.
    QpropInst* node(uint16_t tag, QVec3 at)
    {
        QBspShape info{};
        info.tag      = tag;
        QpropDef* def = colPropDef(kNoSize, nullptr, 0);
        return colPropPlace(def, at, &info, sizeof info).placed;
    }
    PropRecord* slot(int n) { return &gPropRecordsGroup.props[n]; }
    // The prop of a level's slot bound to a collision prop of its tag placed
    // at x (an earlier one of the tag binds first); what names it.
    PropRecord* bindSlot(int level, int n, float x, std::string* what)
    {
        const PropDef& d = gPropDefs[level][n];
        *what = "level " + std::to_string(level) + " slot " + std::to_string(n) + " class " + std::to_string(d.cls) +
                " kind " + std::to_string(d.kind);
        gSelLevelSetting = level;
        std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
        place(uint8_t(d.tag), {x, 0, 0});
        propInit();
        return slot(n);
    }
    void        ticks(int n)
    {
        for (int i = 0; i < n; i++)
            propUpdate();
    }
    QBspShape shape{};
};

TEST_F(Props, TheFirstPropOfATagBindsTheOthersAreLoggedAndEmptySlotsStayUnbound)
{
    gSelLevelSetting = 1;  // tags 1 (pushable), 2 (pushable), 3, 4 (class 3), 40 (class 5), 50 (class 4)
    ASSERT_EQ(gPropDefs[1][0].tag, 1);
    ASSERT_EQ(gPropDefs[1][4].cls, 5);
    QBspProp* first = place(1, {100, 0, 200});
    QBspProp* extra = place(1, {-300, 0, 700});
    place(2, {0, 0, -500});
    node(50, {5, -6, 7});
    DebugPrintCapture print;
    propInit();
    EXPECT_EQ(slot(0)->state, kPropIdle);
    EXPECT_EQ(slot(0)->object, first);
    EXPECT_EQ(first->gameProp, slot(0));
    EXPECT_TRUE(first->flags & 0x400);
    EXPECT_EQ(extra->gameProp, nullptr);
    EXPECT_EQ(slot(0)->position.z, 200.0f);
    EXPECT_TRUE(print.has("vslpropInit: error: extra prop with tag 1 (X: -300, Z: 700)\n")) << print.text();
    EXPECT_TRUE(print.has("vslpropInit: error finding prop with tag 3\n"));
    EXPECT_TRUE(print.has("vslpropInit: error finding face with tag 40\n"));
    EXPECT_EQ(slot(1)->state, kPropIdle);
    EXPECT_EQ(slot(2)->state, kPropUnbound);
    EXPECT_EQ(slot(5)->state, kPropIdle) << "the scene node tagged 50";
    EXPECT_EQ(slot(5)->position.y, -6.0f);
    for (int s = 6; s < kPropSlots; s++) {
        EXPECT_EQ(slot(s)->state, kPropUnbound) << s;
        EXPECT_EQ(slot(s)->loopSound, 0xFFFFFFFFu) << s;
    }
    EXPECT_EQ(gPropRecordsGroup.breakables[0].instance != nullptr, true) << "the tagged node is breakable";
    EXPECT_EQ(gPropRecordsGroup.breakables[1].instance, nullptr);
    EXPECT_EQ(std::memcmp(&gPropBackup, &gPropRecordsGroup, sizeof gPropBackup), 0);
    const int before = int(gSent.size());
    ticks(3);
    EXPECT_EQ(int(gSent.size()), before) << "idle props without loop sounds stay quiet";
}

TEST_F(Props, APushableLetsTheBikeThroughAndSlides)
{
    gSelLevelSetting = 1;
    place(1, {0, 0, 0});
    place(2, {500, 0, 0});
    propInit();
    RiderRec* r = placeBike(0, 0, 10);
    r->velocity = {10, -4, 0};  // the part along the prop's up is dropped
    EXPECT_EQ(propTouch(0, slot(1)), 0);
    EXPECT_EQ(slot(1)->state, kPropMoving);
    EXPECT_EQ(slot(1)->velocity.x, 12.5f);
    EXPECT_EQ(slot(1)->velocity.y, 0.0f);
    EXPECT_EQ(slot(1)->spin[1], 1456);
    EXPECT_EQ(slot(1)->timer, 60);
    // it moves, then slows: 12.5 x (1 - 0.94^60) / 0.06 in all
    ticks(1);
    EXPECT_FLOAT_EQ(slot(1)->velocity.x, 12.5f * 0.94f);
    EXPECT_FLOAT_EQ(slot(1)->position.x, 500 + 12.5f);
    EXPECT_EQ(slot(1)->spin[1], 1456 - 87);
    ticks(59);
    EXPECT_EQ(slot(1)->state, kPropIdle);
    EXPECT_EQ(slot(1)->timer, 0);
    EXPECT_NEAR(slot(1)->position.x, 500 + 203.25f, 0.05f);
    // kind 12 spins on all three axes for 15 ticks
    EXPECT_EQ(propTouch(0, slot(0)), 0);
    EXPECT_EQ(slot(0)->timer, 15);
    EXPECT_EQ(slot(0)->spin[0], -1638);
}

// A moving prop carries a rider grinding along one of its edges or stalling
// on it, not one rolling or flying with it as his last contact; the carried
// rider keeps his place on the prop while it slows.
TEST_F(Props, OnlyARiderGrindingOrStallingOnAMovingPropIsCarried)
{
    gSelLevelSetting = 1;
    place(1, {0, 0, 0});
    QBspProp* pushed = place(2, {500, 0, 0});
    propInit();
    static QBspEdge edge;
    edge.prop = pushed;
    const struct {
        uint8_t state, contact;
        bool    carried;
    } cases[] = {
        {kPhysAir, kPhysContactProp, false},
        {kPhysRoll, kPhysContactProp, false},
        {kPhysStall, kPhysContactProp, true},
        {kPhysGrind, kPhysContactGrindEdge, true},
        {kPhysAir, kPhysContactGrindEdge, false},
    };
    for (const auto& c : cases) {
        RiderRec* r   = placeBike(400, -200, 10);
        const QVec3 at = r->position;
        ASSERT_EQ(propTouch(0, slot(1)), 0);  // idle again after each case: pushed anew
        r->physState   = c.state;
        r->contactKind = c.contact;
        if (c.contact == kPhysContactProp)
            r->contact.prop = pushed;
        else
            r->contact.edge = &edge;
        const float propFrom = slot(1)->position.x;
        for (int t = 0; t < 20; t++) {
            const float propAt = slot(1)->position.x;
            ticks(1);
            const float moved = r->position.x - at.x, propMoved = slot(1)->position.x - propAt;
            ASSERT_GT(propMoved, 0.0f);
            if (t == 0) {
                EXPECT_EQ(moved, c.carried ? propMoved : 0.0f) << int(c.state) << " " << int(c.contact);
            }
        }
        if (c.carried) {
            // to the sums' rounding; slipping 6% a tick would leave him 9 behind
            EXPECT_NEAR(r->position.x - at.x, slot(1)->position.x - propFrom, 1e-3) << "the rider kept to the prop";
        } else {
            EXPECT_EQ(r->position.x, at.x);
        }
        ticks(41);
        ASSERT_EQ(slot(1)->state, kPropIdle);
    }
}

TEST_F(Props, AClassTwoPropWaitsAtTheFarEndByItsLinkId)
{
    struct Case {
        int level, slot;
        int wait;  // ticks at the far end
    };
    for (const Case& c : {Case{8, 2, 1}, Case{0, 3, 90}}) {
        gSelLevelSetting = c.level;
        ASSERT_EQ(gPropDefs[c.level][c.slot].cls, 2);
        place(uint8_t(gPropDefs[c.level][c.slot].tag), {0, 0, 3000.0f * c.level});
        propInit();
        PropRecord* p = slot(c.slot);
        ASSERT_EQ(p->state, kPropIdle);
        propCollect(0, p);
        EXPECT_EQ(p->spin[0], 273);
        ticks(60);
        EXPECT_EQ(p->state, kPropWaitingBack) << c.level;
        ticks(c.wait - 1);
        EXPECT_EQ(p->state, kPropWaitingBack) << c.level;
        ticks(1);
        EXPECT_EQ(p->state, kPropMovingBack) << c.level;
        EXPECT_EQ(p->spin[0], -273);
        ticks(60);
        EXPECT_EQ(p->state, kPropIdle) << c.level;
    }
}

TEST_F(Props, ADoorThatHidesWhenOnHidesOnlyAtTheEndOfItsSwitchOn)
{
    gSelLevelSetting = 0;  // tag 5: class 0, kind 3
    ASSERT_EQ(gPropDefs[0][6].tag, 5);
    ASSERT_EQ(gPropDefs[0][6].kind, 3);
    QBspProp* door = place(5, {0, 0, 0});
    propInit();
    PropRecord* p      = slot(6);
    const auto  hidden = [&] {
        const bool record = p->flags & kPropHidden, object = door->flags & kQbspPropHidden;
        EXPECT_EQ(record, object);
        EXPECT_EQ(object, (door->flags & kQbspPropMarked) != 0) << "a hidden door is passed through";
        return object;
    };
    propCollect(0, p);
    EXPECT_TRUE(p->flags & kPropHideWhenOn);
    EXPECT_EQ(p->toggle, 1u);
    ticks(29);
    EXPECT_EQ(p->state, kPropMoving);
    EXPECT_FALSE(hidden()) << "shown while it turns";
    ticks(1);
    EXPECT_EQ(p->state, kPropIdle);
    EXPECT_TRUE(hidden()) << "switched on";

    propCollect(0, p);  // off again: shown at once, and still at the end
    EXPECT_EQ(p->toggle, 0u);
    EXPECT_FALSE(hidden());
    ticks(30);
    EXPECT_EQ(p->state, kPropIdle);
    EXPECT_FALSE(hidden()) << "switched off";

    // put back at once: on, hidden; and again: off, shown
    propRelease(0, p);
    EXPECT_EQ(p->toggle, 1u);
    EXPECT_TRUE(hidden());
    propRelease(0, p);
    EXPECT_EQ(p->toggle, 0u);
    EXPECT_FALSE(hidden());
}

TEST_F(Props, AVehicleOnlyRumblesARiderOutsideItsBoxAndKnocksOverOneInside)
{
    gSelLevelSetting = 0;
    QBspProp* car = place(20, {0, 0, 0});
    propInit();
    PropRecord* p = slot(0);
    ASSERT_EQ(p->state, kPropMoving) << "level 0's vehicles start at once";
    EXPECT_EQ(p->timer, -1);
    EXPECT_EQ(p->velocity.z, -40.0f);
    EXPECT_EQ(sent(4003, 0), 1u) << "its loop sound";
    // 150 to the side of the box (x extent 100) but within 1200 of its middle
    RiderRec* r = placeBike(150, 0, 0, -40);
    gSent.clear();
    ticks(1);
    EXPECT_EQ(r->physState, kPhysRoll);
    EXPECT_EQ(sent(3004), 0u);
    EXPECT_EQ(sent(4003, 2), 1u) << "the loop sound follows";
    EXPECT_EQ(car->position[2], -40);
    // in its path
    r = placeBike(50, 0, 0, -120);
    ticks(1);
    EXPECT_EQ(r->physState, kPhysScripted);
    EXPECT_EQ(r->bailReason, 3);
    EXPECT_EQ(sent(3004) + sent(3005) + sent(3006), 3u);
    EXPECT_EQ(r->propHitCooldown, 60);
    ticks(1);
    EXPECT_EQ(sent(3004), 1u) << "not again while the cooldown runs";
    EXPECT_EQ(r->propHitCooldown, 59);
    // it wraps round below -8200
    p->position.z = -8160;
    ticks(1);
    EXPECT_EQ(p->position.z, -8200.0f) << "not at -8200";
    ticks(1);
    EXPECT_EQ(p->position.z, -8240.0f + 12000.0f);
}

TEST_F(Props, ABreakableBreaksOnce)
{
    gSelLevelSetting = 11;
    QpropInst* intact = node(0x9010, {10, -20, 30});
    QpropInst* broken = node(0x9011, {10, -20, 30});
    propInit();
    QBspFace face{};
    face.tag = 0x9010;
    qobjSetVisible(broken->object, 0);
    qobjSetVisible(intact->object, 1);
    propHitFace(0, &face);
    EXPECT_EQ(sent(4002), 1u);
    EXPECT_FALSE(intact->object->flags & kQobjActive);
    EXPECT_TRUE(broken->object->flags & kQobjActive);
    EXPECT_EQ(gPropRecordsGroup.breakables[0].flags & 1, 1);
    propHitFace(0, &face);
    EXPECT_EQ(sent(4002), 1u);
    // no node, no entry, no face: nothing
    face.tag = 0x9020;
    propHitFace(0, &face);
    propHitFace(0, nullptr);
    EXPECT_EQ(sent(4002), 1u);
    // the restored block shows the intact node again
    propsReset();
    EXPECT_TRUE(intact->object->flags & kQobjActive);
    EXPECT_FALSE(broken->object->flags & kQobjActive);
}

TEST_F(Props, ARestoredBlockRunsOnAsTheLiveOne)
{
    gSelLevelSetting = 1;
    place(1, {0, 0, 0});
    QBspProp* box = place(2, {500, 0, 0});
    propInit();
    RiderRec* r = placeBike(-2000, 0, 10);
    r->velocity = {6, 0, 8};
    propTouch(0, slot(1));
    ticks(5);
    const PropState at5 = gPropRecordsGroup;
    ticks(20);
    const PropState at25 = gPropRecordsGroup;
    const int16_t   x25  = box->position[0];
    propLoadState(&at5);
    EXPECT_NE(box->position[0], x25);
    ticks(20);
    EXPECT_EQ(std::memcmp(&gPropRecordsGroup, &at25, sizeof at25), 0);
    EXPECT_EQ(box->position[0], x25);
    propsReset();
    EXPECT_EQ(slot(1)->state, kPropIdle);
    EXPECT_EQ(box->position[0], 500);
}

TEST_F(Props, ABlockFromOutsideNeverSuppliesTheObjects)
{
    gSelLevelSetting = 1;
    QBspProp* box = place(1, {0, 0, 0});
    propInit();
    PropState junk;
    std::memset(&junk, 0x5A, sizeof junk);
    propLoadState(&junk);
    EXPECT_EQ(slot(0)->object, box);
    EXPECT_EQ(slot(3)->state, kPropUnbound);
    EXPECT_EQ(gPropRecordsGroup.breakables[0].instance, nullptr);
    ticks(2);
}

TEST_F(Props, ALinkCycleAndAMissingLinkEndCleanly)
{
    gSelLevelSetting = 10;  // tag 2 links 3 and 9 (missing), tag 3 links 2
    place(2, {0, 0, 0});
    place(3, {400, 0, 0});
    propInit();
    DebugPrintCapture print;
    propRelease(0, slot(1));
    EXPECT_EQ(slot(1)->toggle, 1u) << "each switched once";
    EXPECT_EQ(slot(2)->toggle, 1u);
    EXPECT_TRUE(print.has("vslpropGetPropByID: couldn't find prop 9\n"));
    // set off, each one's end sets the other off: one a tick at most
    propCollect(0, slot(1));
    ticks(200);
    EXPECT_NE(slot(1)->state, kPropUnbound);
    EXPECT_NE(slot(2)->state, kPropUnbound);
}

// A switch by the prop's class and kind: the timer, velocity, spin and toggle
// it starts from a freshly bound prop, whether the object is marked (render
// flag 8 on: classes 3 and pushables), the switch sound it plays; then a
// second switch the other way.
TEST_F(Props, ASwitchStartsTheMotionOfItsClassAndKind)
{
    struct Case {
        int      level, slot;
        int32_t  timer;
        QVec3    velocity;
        int16_t  spin[3];
        uint32_t toggle;
        bool     hideWhenOn, marked;
        float    againY;  // the second switch's velocity.y, or its spin x for the spinning timed props
    };
    const float s = 1.6667f, t = 1.8333f;
    const Case cases[] = {
        {7, 1, 1, {0, 0, 0}, {0, 0, 0}, 1, false, false, 0},                         // class 0 kind 1
        {5, 1, 240, {0, -s, 0}, {0, 0, 0}, 1, false, false, s},                      // 2
        {0, 6, 30, {0, 0, 0}, {546, 0, 0}, 1, true, false, 0},                       // 3
        {2, 2, 30, {0, 0, 0}, {546, 0, 0}, 1, false, false, 0},                      // 4
        {4, 1, 30, {0, 0, 0}, {-546, 0, 0}, 1, false, false, 0},                     // 5
        {1, 2, 240, {0, 0, 0}, {0, 0, -68}, 1, false, false, 0},                     // 6
        {5, 2, 240, {0, 0, 0}, {0, 0, -68}, 1, false, false, 0},                     // 7
        {2, 0, 120, {0, -s, 0}, {0, 0, 0}, 1, false, false, s},                      // 10
        {0, 4, 60, {0, 0, 0}, {0, 1456, 0}, 0, false, true, 0},                      // 11
        {1, 0, 15, {0, 0, 0}, {-1638, 1092, 364}, 0, false, true, 0},                // 12
        {0, 5, 150, {-1200.0f / 150, 0, 0}, {0, 0, 0}, 1, false, false, 0},          // 13
        {2, 1, 150, {-400.0f / 150, 0, 0}, {0, 0, 0}, 1, false, false, 0},           // 14
        {3, 0, 360, {-3200.0f / 360, 0, 0}, {0, 0, 0}, 1, false, false, 0},          // 15
        {3, 1, 90, {-1100.0f / 90, 0, 0}, {0, 0, 0}, 1, false, false, 0},            // 16
        {5, 0, 60, {0, 0, 0}, {0, 0, 0}, 1, false, false, 0},                        // 17
        {7, 0, 60, {0, 0, 0}, {0, 0, 0}, 1, false, false, 0},                        // 18
        {8, 1, 60, {0, 0, 0}, {0, 0, 0}, 1, false, false, 0},                        // 19
        {9, 0, 60, {0, 0, 0}, {0, 0, 0}, 1, false, false, 0},                        // 20
        {0, 2, 60, {0, t, 0}, {0, 0, 0}, 1, false, false, -t},                       // class 1 kind 1
        {6, 1, 60, {0, 0, 0}, {273, 0, 0}, 1, false, false, -273},                   // class 1 kind 2
        {4, 0, 60, {0, t, 0}, {0, 0, 0}, 1, false, false, -t},                       // class 2 kind 1
        {1, 3, 60, {0, 0, 0}, {0, 91, 0}, 1, false, true, 0},                        // class 3 kind 3
        {9, 1, 60, {0, 0, 0}, {273, 0, 0}, 1, false, true, -273},                    // class 3 kind 2
    };
    float x = 0;
    for (const Case& c : cases) {
        std::string    what;
        PropRecord*    p = bindSlot(c.level, c.slot, x += 3000, &what);
        const PropDef& d = gPropDefs[c.level][c.slot];
        ASSERT_EQ(p->state, kPropIdle) << what;
        QBspProp* object = static_cast<QBspProp*>(p->object);
        gSent.clear();
        propSwitch(p, 0, 0);
        EXPECT_EQ(p->timer, c.timer) << what;
        EXPECT_FLOAT_EQ(p->velocity.x, c.velocity.x) << what;
        EXPECT_FLOAT_EQ(p->velocity.y, c.velocity.y) << what;
        EXPECT_FLOAT_EQ(p->velocity.z, c.velocity.z) << what;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(p->spin[i], c.spin[i]) << what << " spin " << i;
        EXPECT_EQ(p->toggle, c.toggle) << what;
        EXPECT_EQ((p->flags & kPropHideWhenOn) != 0, c.hideWhenOn) << what;
        EXPECT_EQ((object->flags & kQbspPropMarked) != 0, c.marked) << what;
        EXPECT_FALSE(object->flags & kQbspPropHidden) << what;
        size_t once = 0;
        for (const Sent& e : gSent)
            if (e.type == 4003 && e.b == 3) {
                EXPECT_EQ(e.c, d.switchSound) << what;
                EXPECT_EQ(e.e, 127) << what;
                once++;
            }
        EXPECT_EQ(once, d.switchSound == kPropNoSound ? 0u : 1u) << what << ": the switch sound";
        if (c.againY != 0) {
            propSwitch(p, 0, 0);
            if (d.cls != 0 && d.kind == 2)
                EXPECT_EQ(p->spin[0], int16_t(c.againY)) << what << ": back";
            else
                EXPECT_FLOAT_EQ(p->velocity.y, c.againY) << what << ": back";
            EXPECT_EQ(p->toggle, 0u) << what;
        }
    }
}

// A switch made at once: where the prop is turned or moved to, and its
// toggle; pushables are left as they are. The lifts and slides come back to
// where they were by a second one.
TEST_F(Props, AnInstantSwitchTakesTheMotionsEnd)
{
    struct Case {
        int      level, slot;
        float    along, rise;  // moved along the forward row, and along y (up being -y)
        int16_t  spin[3];
        uint32_t toggle;
        bool     hidden;
    };
    const int16_t q = 0x4000, b = int16_t(0xC000);
    const Case cases[] = {
        {7, 1, 0, 0, {0, 0, 0}, 1, false},         {5, 1, 0, -400, {0, 0, 0}, 1, false},  // kinds 1, 2
        {0, 6, 0, 0, {q, 0, 0}, 1, true},          {2, 2, 0, 0, {q, 0, 0}, 1, false},     // 3, 4
        {4, 1, 0, 0, {b, 0, 0}, 1, false},         {1, 2, 0, 0, {0, 0, b}, 1, false},     // 5, 6
        {5, 2, 0, 0, {0, 0, b}, 1, false},         {2, 0, 0, -200, {0, 0, 0}, 1, false},  // 7, 10
        {0, 4, 0, 0, {0, 0, 0}, 0, false},         {1, 0, 0, 0, {0, 0, 0}, 0, false},     // 11, 12
        {0, 5, -1200, 0, {0, 0, 0}, 1, false},     {2, 1, -400, 0, {0, 0, 0}, 1, false},  // 13, 14
        {3, 0, -3200, 0, {0, 0, 0}, 1, false},     {3, 1, -3500, 0, {0, b, 0}, 1, false}, // 15, 16
        {5, 0, 0, 0, {0, 0, 0}, 1, false},         {0, 2, 0, 110, {0, 0, 0}, 1, false},   // 17, timed 1
        {6, 1, 0, 0, {q, 0, 0}, 1, false},         {1, 3, 0, 0, {0, 5461, 0}, 1, false},  // timed 2, 3
    };
    float x = 0;
    for (const Case& c : cases) {
        std::string what;
        PropRecord*    p      = bindSlot(c.level, c.slot, x += 5000, &what);
        QBspProp*      object = static_cast<QBspProp*>(p->object);
        const PropDef& d      = gPropDefs[c.level][c.slot];
        ASSERT_EQ(p->state, kPropIdle) << what;
        const QVec3 from = p->position;
        propSwitch(p, 0, 1);
        EXPECT_NEAR(p->position.x - from.x, c.along, 1e-2) << what;
        EXPECT_EQ(p->position.y - from.y, c.rise) << what;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(p->spin[i], c.spin[i]) << what << " spin " << i;
        EXPECT_EQ(p->toggle, c.toggle) << what;
        EXPECT_EQ(p->timer, 0) << what;
        EXPECT_EQ((p->flags & kPropHidden) != 0, c.hidden) << what;
        EXPECT_EQ(object->position[0], int16_t(p->position.x)) << what << ": the object moved with it";
        if (d.cls != 0 && d.kind == 2) {
            propSwitch(p, 0, 1);
            EXPECT_EQ(p->spin[0], int16_t(0xC000)) << what << ": back";
        }
        if ((c.along != 0 && c.spin[1] == 0) || c.rise != 0) {
            propSwitch(p, 0, 1);
            EXPECT_NEAR(p->position.x, from.x, 1e-2) << what << ": back";
            EXPECT_EQ(p->position.y, from.y) << what << ": back";
        }
    }
}

// Kind 16 slides 1100 along its forward row over 90 ticks, turns by -171 a
// tick for 90 more, then comes 2400 back over 270 and rests.
TEST_F(Props, AReturningSlideGoesTurnsAndComesBack)
{
    gSelLevelSetting = 3;  // slot 1: tag 2, class 0, kind 16
    ASSERT_EQ(gPropDefs[3][1].kind, 16);
    place(2, {0, 0, 0});
    propInit();
    PropRecord* p = slot(1);
    propCollect(0, p);
    ASSERT_EQ(p->state, kPropMoving);
    ticks(89);
    EXPECT_EQ(p->toggle, 1u);
    ticks(1);
    EXPECT_NEAR(p->position.x, -1100.0f, 0.01f);
    EXPECT_EQ(p->toggle, 2u) << "the turn";
    EXPECT_EQ(p->timer, 90);
    EXPECT_EQ(p->spin[1], -171);
    EXPECT_EQ(physLength(p->velocity), 0.0f);
    const QVec3 turnedFrom = p->position;
    ticks(90);
    EXPECT_EQ(p->toggle, 3u) << "on the way back";
    EXPECT_EQ(p->timer, 270);
    EXPECT_EQ(p->spin[1], 0);
    const QVec3 forward = physRow(p->orientation, 0);  // turned
    EXPECT_EQ(p->velocity.x, forward.x * 8.888889f);
    EXPECT_EQ(p->velocity.y, forward.y * 8.888889f);
    EXPECT_EQ(p->velocity.z, forward.z * 8.888889f);
    EXPECT_EQ(p->position.x, turnedFrom.x) << "turning in place";
    ticks(269);
    EXPECT_EQ(p->state, kPropMoving);
    ticks(1);
    EXPECT_EQ(p->state, kPropIdle);
    EXPECT_NEAR(physLength(physSub(p->position, turnedFrom)), 2400.0f, 0.05f);
}

// A bound prop's loop sound starts at binding (its number, volume 127),
// follows it every tick by its handle and stops at the level's end; a
// breaking object plays its sound once at full volume.
TEST_F(Props, TheLoopSoundRunsByItsHandleAndABreakPlaysOnce)
{
    gSelLevelSetting = 1;  // slot 3: tag 4, loop sound 2
    place(4, {0, 0, 0});
    propInit();
    const PropRecord* p = slot(3);
    ASSERT_EQ(p->state, kPropIdle);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].type, 4003);
    EXPECT_EQ(gSent[0].b, 0);
    EXPECT_EQ(gSent[0].c, 2);
    EXPECT_EQ(gSent[0].e, 127);
    EXPECT_EQ(p->loopSound, 42u) << "the handle the start returned";
    gSent.clear();
    ticks(2);
    ASSERT_EQ(gSent.size(), 2u);
    for (const Sent& e : gSent) {
        EXPECT_EQ(e.type, 4003);
        EXPECT_EQ(e.b, 2);
        EXPECT_EQ(e.c, 42);
    }
    gSent.clear();
    propStopSounds();
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].type, 4003);
    EXPECT_EQ(gSent[0].b, 1);
    EXPECT_EQ(gSent[0].c, 42);

    gSelLevelSetting = 11;
    std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
    node(0x9010, {10, -20, 30});
    propInit();
    gSent.clear();
    QBspFace face{};
    face.tag = 0x9010;
    propHitFace(0, &face);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].type, 4002);
    EXPECT_EQ(gSent[0].b, 3);
    EXPECT_EQ(gSent[0].c, 3);
    EXPECT_EQ(gSent[0].e, 127);
}

// A vehicle (kind 8 or 9) that knocks a rider over sounds the hit (3004 on
// material 7, 3005 and 3006 with 1 and 3) and scores it on his body and his
// head by its speed, once in 60 ticks; both kinds wrap round.
TEST_F(Props, AKnockOverSoundsAndScoresTheHit)
{
    gSelLevelSetting = 0;
    for (int n : {0, 1}) {  // slot 0: tag 20, kind 8; slot 1: tag 21, kind 9
        const float x = 3000.0f * float(n);
        place(uint8_t(gPropDefs[0][n].tag), {x, 0, 0});
        std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
        propInit();
        RiderRec* r = placeBike(x + 50, 0, 0, -40);  // where the first tick takes the vehicle
        RiderRec  scored = *r;
        riderAddScore(&scored, 0, 40.0f);
        riderAddScore(&scored, 13, 40.0f);
        ASSERT_GT(scored.impactPoints, 0);
        gSent.clear();
        ticks(1);
        ASSERT_EQ(r->physState, kPhysScripted) << n;
        EXPECT_EQ(r->impactPoints, scored.impactPoints) << n;
        struct Want {
            int     type;
            int32_t b, c;
        };
        // code 7 is the whole b word: bits 8-15, which pick the impact voices, are 0
        for (const Want& w : {Want{3004, 7, 127}, Want{3005, 1, 3}, Want{3006, 1, 3}}) {
            size_t k = 0;
            for (const Sent& e : gSent)
                if (e.type == w.type) {
                    EXPECT_EQ(e.b, w.b) << w.type;
                    EXPECT_EQ(e.c, w.c) << w.type;
                    k++;
                }
            EXPECT_EQ(k, 1u) << w.type << " " << n;
        }
        // the hit's cooldown lasts 60 ticks
        ticks(59);
        EXPECT_EQ(r->propHitCooldown, 1) << n;
        ticks(1);
        EXPECT_EQ(r->propHitCooldown, 0) << n;
        PropRecord* p = slot(n);
        p->position.z = -8190;
        ticks(1);
        EXPECT_EQ(p->position.z, -8230.0f + 12000.0f) << n;
    }
}

// Level 0 sets off its props tagged 20-25 at the start, no others.
TEST_F(Props, LevelZeroStartsOnlyItsPropsTaggedTwentyToTwentyFive)
{
    gSelLevelSetting = 0;  // slots 0, 1: tags 20, 21; slots 11, 12: scene nodes tagged 19 and 26
    place(20, {0, 0, 0});
    place(21, {0, 0, 3000});
    node(19, {0, 0, -3000});
    node(26, {3000, 0, 0});
    propInit();
    EXPECT_EQ(slot(0)->state, kPropMoving);
    EXPECT_EQ(slot(1)->state, kPropMoving);
    EXPECT_EQ(slot(1)->velocity.z, -40.0f) << "kind 9 drives as kind 8";
    EXPECT_EQ(slot(1)->timer, -1);
    EXPECT_EQ(slot(11)->state, kPropIdle);
    EXPECT_EQ(slot(12)->state, kPropIdle);
}

// A prop with an alternate model swaps to it once when set off (with its
// switch sound), again when put back, and a restored block shows the model
// its toggle says.
TEST_F(Props, AnAlternateModelSwapsInOnce)
{
    gSelLevelSetting = 1;  // slot 4: tag 40, class 5, switch sound 2
    QpropInst* normal = node(40, {0, 0, 0});
    QpropInst* other  = node(41, {0, 0, 0});
    propInit();
    PropRecord* p = slot(4);
    ASSERT_EQ(p->state, kPropIdle);
    const PropState fresh = gPropRecordsGroup;
    const auto shows = [&](bool alternate) {
        EXPECT_EQ((other->object->flags & kQobjActive) != 0, alternate);
        EXPECT_EQ((normal->object->flags & kQobjActive) != 0, !alternate);
    };
    gSent.clear();
    propCollect(0, p);
    shows(true);
    EXPECT_EQ(p->toggle, 1u);
    EXPECT_EQ(p->state, kPropIdle);
    EXPECT_EQ(sent(4003, 3), 1u);
    EXPECT_EQ(gSent.back().c, 2);
    EXPECT_EQ(gSent.back().e, 127);
    propCollect(0, p);
    EXPECT_EQ(sent(4003, 3), 1u) << "once";
    propLoadState(&fresh);
    shows(false);
    propRelease(0, p);
    shows(true);
    EXPECT_EQ(sent(4003, 3), 1u) << "put back without a sound";
}

// A restored block shows a breakable's broken form (odd tag) and hides its
// intact one (even) when the entry says broken.
// The broken form shown by a hit stays drawn but is no longer hit-tested.
TEST_F(Props, TheBrokenFormIsShownButTakesNoCollision)
{
    gSelLevelSetting = 11;
    node(0x9010, {10, -20, 30});
    QBspShape info{};
    info.tag             = 0x9011;
    const ColProp broken = colPropPlace(colPropDef(kNoSize, nullptr, 0), {10, -20, 30}, &info, sizeof info, 50);
    TpAtomic*     atomic = worldFirstAtomic(broken.clump);
    ASSERT_NE(atomic, nullptr);
    propInit();
    const int32_t before = atomic->object.object.flags;
    ASSERT_TRUE(before & kTpAtomicCollisionTest);
    QBspFace face{};
    face.tag = 0x9010;
    propHitFace(0, &face);
    EXPECT_TRUE(broken.placed->object->flags & kQobjActive);
    EXPECT_EQ(atomic->object.object.flags, before & ~int32_t(kTpAtomicCollisionTest));
}

TEST_F(Props, ARestoredBreakShowsTheBrokenForm)
{
    gSelLevelSetting = 11;
    QpropInst* intact = node(0x9010, {10, -20, 30});
    QpropInst* broken = node(0x9011, {10, -20, 30});
    propInit();
    PropState block = gPropRecordsGroup;
    for (PropBreakable& b : block.breakables)
        b.flags |= 1;
    propLoadState(&block);
    EXPECT_FALSE(intact->object->flags & kQobjActive);
    EXPECT_TRUE(broken->object->flags & kQobjActive);
    propsReset();
    EXPECT_TRUE(intact->object->flags & kQobjActive);
    EXPECT_FALSE(broken->object->flags & kQobjActive);
}

// Up to 64 tagged scene props are kept as breakables; a 65th is fatal.
TEST_F(Props, SixtyFiveBreakablesAreTooMany)
{
    gSelLevelSetting = 11;
    for (int i = 0; i < 64; i++)
        node(uint16_t(0x9100 + i), {float(i), 0, 0});
    propInit();
    EXPECT_NE(gPropRecordsGroup.breakables[63].instance, nullptr);
    node(0x9200, {0, 0, 500});
    std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
    EXPECT_EXIT(propInit(), ::testing::ExitedWithCode(3), "state info overflow, file [^,]*prop[^,]*, line 491");
}

// With two players the second rider meets the vehicle too.
TEST_F(Props, AVehicleKnocksOverTheSecondPlayerToo)
{
    gSelLevelSetting = 0;
    place(20, {0, 0, 0});
    propInit();
    placeBike(2000, 0, 0, 0);  // rider 0 well away
    gPlayerRecsGroup[1]        = gPlayerRecsGroup[0];
    RiderRec* second           = &gPlayerRecsGroup[1];
    second->player             = 1;
    second->position           = {50, -30, -40};  // where the first tick takes the vehicle
    second->hipCentre          = second->position;
    gPlayerCount               = 2;
    ticks(1);
    EXPECT_EQ(second->physState, kPhysScripted);
    EXPECT_EQ(second->bailReason, 3);
    EXPECT_EQ(gPlayerRecsGroup[0].physState, kPhysRoll);
    gPlayerCount = 1;
}

// A timed prop that stays on (class 3) is not set off again once on; put
// back, it is off at once.
TEST_F(Props, AnOnPropOfClassThreeStaysOn)
{
    gSelLevelSetting = 1;  // slot 3: tag 4, class 3, kind 3
    place(4, {0, 0, 0});
    propInit();
    PropRecord* p = slot(3);
    propCollect(0, p);
    EXPECT_EQ(p->state, kPropMoving);
    ticks(60);
    ASSERT_EQ(p->state, kPropIdle);
    EXPECT_EQ(p->toggle, 1u);
    propCollect(1, p);
    EXPECT_EQ(p->state, kPropIdle) << "on: not set off";
    EXPECT_EQ(p->toggle, 1u);
    EXPECT_EQ(p->player, 0);
    propRelease(1, p);
    EXPECT_EQ(p->state, kPropIdle);
    EXPECT_EQ(p->player, 1);
    EXPECT_EQ(p->toggle, 2u) << "its toggle counts on";
}

// A linking prop (kinds 13-20) sets off the prop of its link id when its own
// motion ends and puts it back when itself is put back; a link id of 0 is no
// link.
TEST_F(Props, ALinkingPropSetsOffAndPutsBackItsLinks)
{
    struct Case {
        int level, linking, linked;
        int ticks;  // of the linking prop's motion
    };
    float x = 0;
    for (const Case& c : {Case{8, 1, 0, 60}, Case{0, 5, 6, 150}}) {  // kind 19 linking tag 1, kind 13 tag 5
        const PropDef& d = gPropDefs[c.level][c.linking];
        ASSERT_EQ(d.link1, gPropDefs[c.level][c.linked].tag);
        ASSERT_EQ(d.link2, 0);
        gSelLevelSetting = c.level;
        std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
        place(uint8_t(gPropDefs[c.level][c.linked].tag), {x += 3000, 0, 0});
        place(uint8_t(d.tag), {x += 3000, 0, 0});
        propInit();
        DebugPrintCapture print;
        propCollect(0, slot(c.linking));
        ticks(c.ticks - 1);
        EXPECT_EQ(slot(c.linked)->state, kPropIdle) << c.level;
        ticks(1);
        EXPECT_EQ(slot(c.linking)->state, kPropIdle) << c.level;
        EXPECT_EQ(slot(c.linked)->state, kPropMoving) << c.level << ": set off by the link";
        propRelease(1, slot(c.linking));
        EXPECT_EQ(slot(c.linked)->state, kPropIdle) << c.level << ": put back by the link";
        EXPECT_EQ(slot(c.linked)->player, 1) << c.level;
        EXPECT_FALSE(print.has("couldn't find prop 0")) << print.text();
    }
}

// A prop waiting to switch (state 2, or 4 on the way back) switches when its
// timer runs out and moves on to the next state.
TEST_F(Props, AWaitingPropSwitchesWhenItsTimerRunsOut)
{
    struct Case {
        int     level, n;
        uint8_t state;
    };
    float x = 0;
    for (const Case& c : {Case{5, 1, kPropWaiting}, Case{5, 1, kPropWaitingBack}, Case{0, 2, kPropWaiting}}) {
        std::string what;
        PropRecord* p = bindSlot(c.level, c.n, x += 3000, &what);
        p->state      = c.state;
        p->timer      = 3;
        ticks(2);
        EXPECT_EQ(p->state, c.state) << what;
        EXPECT_EQ(p->toggle, 0u) << what;
        ticks(1);
        EXPECT_EQ(p->state, c.state + 1) << what;
        EXPECT_EQ(p->toggle, 1u) << what << ": switched";
        EXPECT_GT(p->timer, 3) << what << ": the switch's own timer";
    }
}

// A restored block keeps every running state, moving back included.
TEST_F(Props, ARestoredBlockKeepsItsRunningStates)
{
    gSelLevelSetting = 1;  // slot 3: tag 4, class 3
    place(4, {0, 0, 0});
    propInit();
    for (uint8_t state : {kPropWaiting, kPropMoving, kPropWaitingBack, kPropMovingBack}) {
        PropState block      = gPropBackup;
        block.props[3].state = state;
        block.props[3].timer = 5;
        propLoadState(&block);
        EXPECT_EQ(slot(3)->state, state);
    }
}

// A plain scene node prop (class 4) is never set off.
TEST_F(Props, APlainSceneNodePropIsNeverSetOff)
{
    gSelLevelSetting = 1;  // slot 5: a scene node tagged 50
    QpropInst* plain = node(50, {5, -6, 7});
    propInit();
    PropRecord* p = slot(5);
    ASSERT_EQ(p->state, kPropIdle);
    const QObj before = *plain->object;
    gSent.clear();
    propCollect(0, p);
    EXPECT_EQ(p->state, kPropIdle);
    EXPECT_EQ(p->toggle, 0u);
    propRelease(0, p);
    propsReset();
    EXPECT_EQ(p->state, kPropIdle);
    EXPECT_EQ(std::memcmp(&before, plain->object, sizeof before), 0) << "the node left as it was";
    EXPECT_TRUE(gSent.empty());
}
}  // namespace
