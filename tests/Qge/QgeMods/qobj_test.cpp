/*
 * Drives the object layer through an ops table that logs the calls it receives. The fixture starts
 * the engine, empties the shared logs and hands out objects whose ops append "name:slot" strings
 * to gCalls, so a test can compare a whole call sequence, order included. Letters follow creation
 * order while the update pass runs newest first, so logs of unlinked objects read backwards
 * through the alphabet. Later tests cover linked objects, queued events and light objects, and run
 * the fatal paths as exit tests.
 */
#include "Qge/QgeMods/qobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlight.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobjlight.h"
#include "support/qtwengine.h"
#include "tessel/geometry/tplight.h"
#include "tessel/maths/twframe.h"
#include "tessel/maths/twmatrix.h"

using ::testing::ExitedWithCode;

namespace {

// Every call an object's operations receive, as "name:slot" in order.
std::vector<std::string> gCalls;
// Used up by a single recUpdate call, whichever object receives it.
std::vector<QObj*>       gFreeOnUpdate;  // what the next update frees
// The index gives the letter, so entry 0 is A. The pointers are compared but not followed, so
// entries of freed objects do no harm.
std::vector<QObj*>       gNamed;

std::string nameOf(QObj* o)
{
    for (size_t i = 0; i < gNamed.size(); i++)
        if (gNamed[i] == o)
            return std::string(1, char('A' + i));
    return "?";
}

int recDestroy(QObj* o)
{
    gCalls.push_back(nameOf(o) + ":destroy");
    return 1;
}
int recUpdate(QObj* o)
{
    gCalls.push_back(nameOf(o) + ":update");
    std::vector<QObj*> doomed;
    // The swap empties the global before the first qobjFree, so the frees happen once and later
    // updates of the same pass find an empty list.
    doomed.swap(gFreeOnUpdate);
    for (QObj* d : doomed)
        qobjFree(d);
    return 1;
}
QVec3 gLastPosition;
QQuat gLastRotation;
int   recPosition(QObj* o, const QVec3* v)
{
    // Kept as a copy because the value passed can differ from the object's stored position, as it
    // does for a linked child.
    gLastPosition = *v;
    gCalls.push_back(nameOf(o) + ":position");
    return 1;
}
int recRotation(QObj* o, const QQuat* q)
{
    gLastRotation = *q;
    gCalls.push_back(nameOf(o) + ":rotation");
    return 1;
}
int recShown(QObj* o, int32_t on)
{
    gCalls.push_back(nameOf(o) + ":shown" + std::to_string(on));
    return 1;
}
// The entries are positional, so their order has to match the members of QObjOps. A null entry is
// an operation without a recorder.
const QObjOps kRecording = {recDestroy, recUpdate, recPosition, recRotation, nullptr,
                            recShown,   nullptr,   nullptr,     nullptr};

class QobjTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without an engine.
        ASSERT_TRUE(engine.start());
        gCalls.clear();
        // These globals outlive the fixture; names left from an earlier test would shift the
        // letters.
        gNamed.clear();
        gFreeOnUpdate.clear();
    }
    // Objects named A, B, C ... in creation order.
    QObj* make(uint32_t kind = 0)
    {
        QObj* o = qobjAlloc();
        EXPECT_NE(o, nullptr);
        qobjInit(o, kind);
        // Set after qobjInit, which leaves ops null and would wipe the table.
        o->ops = &kRecording;
        gNamed.push_back(o);
        return o;
    }
    static uint32_t used() { return qmemFreeListUsedCount(gQobjPool); }
    QtwTestEngine engine;
};

TEST_F(QobjTest, ThePassOnList8RunsNewestFirstAndSkipsInactiveAndExcluded)
{
    // flags as the records hold them: kind in bits 0-2, bit 3 active, bit 5 excluded
    QObj* a = make();
    QObj* b = make(4);
    QObj* c = make(7);
    QObj* d = make(2);
    QObj* e = make(3);
    EXPECT_EQ(a->flags, 8u) << "kind 0 and active";
    EXPECT_EQ(b->flags, 4u | 8u);
    EXPECT_EQ(c->flags, 7u | 8u);
    c->flags |= 0x10 | 0x40 | 0x80;  // bits of no meaning to the pass
    d->flags |= 0x20;                // active, yet left out
    // Takes away bit 3 alone: 3 | 8 = 11 becomes 3.
    qobjSetVisible(e, 0);
    EXPECT_EQ(e->flags, 3u);
    // qobjSetVisible has just logged a shown call for E, which would otherwise head the list
    // compared below.
    gCalls.clear();
    // Going through the list instead of calling qobjUpdateAll also shows that the pass is
    // registered there.
    qtwRunUpdateList(8);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"C:update", "B:update", "A:update"}));
}

std::string gPrinted;
int32_t     gPrintX, gPrintY;
// Formats the arguments as a real print would, so the test compares finished text. Anything past
// 127 characters is cut off.
int32_t     capturePrint(int32_t x, int32_t y, const char* format, ...)
{
    char    text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gPrinted = text, gPrintX = x, gPrintY = y;
    return 0;
}

TEST_F(QobjTest, TheDebugLineCountsTheObjectsInUse)
{
    const uint32_t before = used();
    make();
    make();
    auto* old                  = gQglDebugInterface.printAt;
    gQglDebugInterface.printAt = capturePrint;
    qobjDebugPrint(nullptr);
    // The interface is global, so the old pointer goes back straight after the one call; otherwise
    // later prints would still land in gPrinted.
    gQglDebugInterface.printAt = old;
    EXPECT_EQ(gPrinted, "QObj: Used:" + std::to_string(before + 2));
    EXPECT_EQ(gPrintX, 0) << "at column 0";
    EXPECT_EQ(gPrintY, -1) << "of the next line";
}

// The pass has to survive losing records under it, both the one being updated and the one it would
// visit next.
TEST_F(QobjTest, AnUpdateMayFreeItsOwnObjectAndTheNextOne)
{
    QObj* a = make();
    QObj* b = make();
    QObj* c = make();
    QObj* d = make();
    const uint32_t before = used();
    gFreeOnUpdate         = {d, c};  // D's update frees D and C, the next in the pass
    qobjUpdateAll(nullptr);
    // There is no C:update: C was freed during D's turn, and the pass goes on with B.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"D:update", "D:destroy", "C:destroy", "B:update", "A:update"}));
    EXPECT_EQ(used(), before - 2);
    // B frees A, the last of the pass, which is then not visited
    gCalls.clear();
    gFreeOnUpdate = {a};
    qobjUpdateAll(nullptr);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"B:update", "A:destroy"}));
    EXPECT_EQ(qmemFreeNodePayload(qmemFreeListFirst(gQobjPool)), b);
}

TEST_F(QobjTest, SettersStoreThenForwardToTheirSlots)
{
    QObj* a = make();
    // A bit that visibility has nothing to do with; it must survive both switches below, 0x48 to
    // 0x40 and back.
    a->flags |= 0x40;
    QVec3 v = {1, 2, 3};
    qobjSetPosition(a, &v);
    EXPECT_EQ(qobjGetPosition(a)->y, 2.0f);
    EXPECT_EQ(gLastPosition.z, 3.0f);
    const QQuat q = {0, 0.6f, 0, 0.8f};
    qobjSetRotation(a, &q);
    EXPECT_EQ(gLastRotation.y, 0.6f);
    // A full turn is 0x10000, so 0x4000 is 90 degrees and the quaternion's y is sin(45 degrees) =
    // 0.7071.
    const QAngle quarter[3] = {0, 0x4000, 0};
    qobjSetAngles(a, quarter);
    EXPECT_NEAR(a->rotation.y, 0.70710678f, 1e-3f) << "a quarter turn about y";
    EXPECT_EQ(gLastRotation.y, a->rotation.y);
    qobjSetVisible(a, 0);
    EXPECT_EQ(a->flags, 0x40u);
    qobjSetVisible(a, 1);
    EXPECT_EQ(a->flags, 0x48u);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A:position", "A:rotation", "A:rotation", "A:shown0", "A:shown1"}));

    // a fresh record is cleared whatever the pool gave back
    const uint32_t before = used();
    EXPECT_EQ(qobjFree(a), 1);
    EXPECT_EQ(used(), before - 1);
    // The same record comes back after carrying flags, a transform and ops, so the checks below
    // show that qobjInit resets them.
    QObj* again = qobjAlloc();
    EXPECT_EQ(again, a) << "the last freed is given out first";
    qobjInit(again, 9);
    EXPECT_EQ(again->flags, 1u | kQobjActive) << "the kind keeps its three bits";
    EXPECT_EQ(again->position.x, 0.0f);
    EXPECT_EQ(again->rotation.w, 1.0f);
    EXPECT_EQ(again->ops, nullptr);
    // Freed while ops is null, so qobjFree must cope with an object that has no table.
    qobjFree(again);
}

TEST_F(QobjTest, LinkedChildrenArePlacedUnderTheirParentAndLeaveItWhenFreed)
{
    QObj*    parent = make();
    QObj*    child  = make();
    QObjLink pl{}, cl{};
    parent->link = &pl;
    child->link  = &cl;
    // Both directions have to agree, because qobjFree ends the program when a parent does not list
    // the child.
    pl.firstChild = child;
    cl.parent     = parent;
    child->flags |= kQobjExcluded;  // placed by its parent only
    const QVec3  at     = {10, 20, 30};
    const QAngle turn[3] = {0, 0x4000, 0};
    parent->position     = at;
    qobjSetAngles(parent, turn);
    child->position = {1, 0, 0};
    gCalls.clear();
    // A is updated first and then places B: (1, 0, 0) turned by 90 degrees and added to (10, 20,
    // 30) gives z 29 or 31. The checks use absolute values, so the sense of the turn is left open.
    qobjUpdateAll(nullptr);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A:update", "B:position", "B:rotation", "B:update"}));
    // a quarter turn about y carries local x onto the z axis
    EXPECT_NEAR(gLastPosition.x, 10.0f, 5e-3f);
    EXPECT_NEAR(gLastPosition.y, 20.0f, 5e-3f);
    EXPECT_NEAR(std::abs(gLastPosition.z - 30.0f), 1.0f, 5e-3f);
    EXPECT_NEAR(std::abs(gLastRotation.y), 0.70710678f, 1e-3f) << "the parent's turn";
    EXPECT_EQ(child->position.x, 1.0f) << "the stored local position stays";
    // the links are the pool's records from here on
    child->link = nullptr;
    parent->link = nullptr;
}

TEST_F(QobjTest, QueuedEventsReachTheirHandlersAndTheLastMovesIntoEachPlace)
{
    // Static because a lambda without captures, which is what converts to the handler's function
    // pointer, can reach only such variables.
    static std::vector<uint32_t> seen;
    seen.clear();
    QObj*            a         = make();
    uint32_t         events[3][2] = {{7, 0}, {9, 1}, {7, 2}};
    QObjEventHandler h7        = {1, 7, [](void* e) { seen.push_back(static_cast<uint32_t*>(e)[1]); }};
    QObjEventHandler other     = {2, 9, [](void*) { seen.push_back(99); }};  // not a call
    QObjEvents       ev        = {qlistCreate(4), qlistCreate(4)};
    for (auto& e : events)
        qlistInsert(ev.queued, e);
    qlistInsert(ev.handlers, &h7);
    qlistInsert(ev.handlers, &other);
    a->events = &ev;
    qobjUpdateAll(nullptr);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 2})) << "the first, then the last in its place";
    // The event numbered 9 leaves the queue too, although its handler is not called.
    EXPECT_EQ(ev.queued->count, 0);
    a->events = nullptr;
    qlistDestroy(ev.queued);
    qlistDestroy(ev.handlers);
}

TEST_F(QobjTest, LightObjectsForwardToTheirLight)
{
    const uint8_t colour[4] = {255, 128, 0, 255};
    QObj*         light     = qobjLightCreate(3, colour);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->flags & kQobjKindMask, 1u);
    EXPECT_NE(qobjGetModel(light), nullptr);
    TpLight*      tp    = static_cast<QtwLight*>(qobjGetModel(light))->light;
    const QVec3   at    = {1, 2, 3};
    qobjSetPosition(light, &at);
    // The engine and the renderer use different axes, so the expected position goes through the
    // same conversion.
    const TwV3d   want  = qtwFromEngine(at);
    const TwV3d&  pos   = TwFrameGetMatrix(TpLightGetFrame(tp))->pos;
    EXPECT_EQ(pos.x, want.x);
    EXPECT_EQ(pos.y, want.y);
    EXPECT_EQ(pos.z, want.z);
    // a turn about engine y aims the light along its axis
    const QAngle turn[3] = {0, 0x2000, 0};
    qobjSetAngles(light, turn);
    const TwV3d& aim = TwFrameGetMatrix(TpLightGetFrame(tp))->at;
    EXPECT_NEAR(aim.x, 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(aim.y), 1.0f, 1e-3f);
    EXPECT_NEAR(aim.z, 0.0f, 1e-3f);
    // 7 is binary 111 and only the low two bits reach the light, giving 3.
    qobjLightSetFlags(light, 7);
    EXPECT_EQ(TpLightGetFlags(tp), 3);
    const uint8_t blue[4] = {0, 0, 255, 255};
    qobjLightSetColor(light, blue);
    EXPECT_EQ(TpLightGetColor(tp)->blue, 1.0f);
    EXPECT_EQ(TpLightGetColor(tp)->red, 0.0f);
    const uint32_t before = used();
    qobjFree(light);
    EXPECT_EQ(used(), before - 1);
    for (int32_t type = 0; type <= 2; type++) {
        QObj* other = qobjLightCreate(type, colour);
        ASSERT_NE(other, nullptr) << type;
        qobjFree(other);
    }
    EXPECT_EXIT(qobjLightCreate(4, colour), ExitedWithCode(3), "Unknown type");
}

// An exit test runs its statement in a child process, so the engine and the objects here live on
// after each one.
TEST_F(QobjTest, StartUpAndHierarchyFaultsEndTheProgram)
{
    EXPECT_EXIT(qobjInitialize(50), ExitedWithCode(3), "Already initialized");
    EXPECT_EXIT(qobjModelInitialize(), ExitedWithCode(3), "Already initialized");
    QObj*    stray = make();
    QObj*    other = make();
    QObjLink sl{}, ol{};
    stray->link = &sl;
    other->link = &ol;
    // other's firstChild is still null, so the search for stray among the children fails.
    sl.parent   = other;  // but not among its children
    EXPECT_EXIT(qobjFree(stray), ExitedWithCode(3), "Error in hierarchy");
    stray->link = other->link = nullptr;
}

// A plain TEST without the fixture, so no engine is started for it.
TEST(QobjStart, NeedsAStartAndACount)
{
    QObj o{};
    EXPECT_EXIT(qobjInit(&o, 0), ExitedWithCode(3), "Not initialized");
    EXPECT_EXIT(qobjInitialize(0), ExitedWithCode(3), "Can't initialize with 0");
    EXPECT_EQ(qobjAlloc(), nullptr) << "no pool before the start";
}

}  // namespace
