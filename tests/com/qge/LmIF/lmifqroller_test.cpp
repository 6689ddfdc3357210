/*
 * Tests the roller, which turns rider and bike choices into actors, builds collision records and
 * edges for a level's props and finds the player starts. The fixture starts a test engine on a
 * small scene database and then swaps the roller's collision, actor and visibility calls for fakes
 * that write to the shared gCalls log, so tests can compare the order of calls. Tests of the real
 * path put the real functions back with qrollerSetOps(nullptr). A scene is opened before actors or
 * assets are made, and qrollerStartup empties the player definitions, draw callbacks and reserved
 * slots.
 */
#include "com/qge/LmIF/lmifqroller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmifmodels.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/qactor.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmaterial.h"
#include "platform/vslslot32.h"
#include "support/bmpwriter.h"
#include "support/debugprint.h"
#include "support/iffwriter.h"
#include "support/logcapture.h"
#include "support/qalwriter.h"
#include "support/qtwengine.h"
#include "support/restables.h"
#include "support/scenewriter.h"

namespace {
using ::testing::ExitedWithCode;

// The rider and bike models live in the common block, the shadows only in
// Level1, so that Level2 finds a rider and a bike without their shadows.
const char kDatabase[] =
    "SCENE_COMMON {\n"
    "  MODEL { NAME \"Rider001\" FILE \"Assets\\Models\\rider.qmd\" }\n"
    "  MODEL { NAME \"Rider009\" FILE \"Assets\\Models\\rider.qmd\" }\n"
    "  MODEL { NAME \"Bike00_2\" FILE \"Assets\\Models\\bike.qmd\" }\n"
    "}\n"
    "SCENE { NAME \"Level1\" FILE \"Assets\\Levels\\level1.scn\"\n"
    "  MODEL { NAME \"Rider Shadow\" FILE \"Assets\\Models\\rider.qmd\" }\n"
    "  MODEL { NAME \"Bike Shadow\" FILE \"Assets\\Models\\bike.qmd\" } }\n"
    "SCENE { NAME \"Roll\" FILE \"Assets\\Levels\\roll.scn\" }\n"
    "SCENE { NAME \"Level2\" FILE \"Assets\\Levels\\level2.scn\" }\n"
    "END\n";

// What the roller asked of the collision layer, the actors and the objects, in order.
struct Call {
    std::string what;
    const void* a;
    // The extra number of a call: the actor type for "create", the shown flag for "visible" and 0
    // for the others.
    intptr_t    b;
    bool operator==(const Call& o) const { return what == o.what && a == o.a && b == o.b; }
};
// The fakes append here. Tests compare the whole vector, so an extra, missing or misplaced call
// fails as well as a wrong one.
std::vector<Call> gCalls;
QActor            gActors[4];
// Next free entry of gActors. SetUp does not set it back, so a test that expects &gActors[0]
// counts on no fake actor having been made earlier in its process.
int               gActorsMade;
// Makes fakeCreate answer null while it still logs the call. Nothing turns it off again, so the
// tests that use it set it near their end.
bool              gNoActors;
QBspProp          gCollRecords[8];
int               gCollMade;
// Two edges for each of the 8 collision records: record k owns entries 2k and 2k + 1.
QBspEdge          gEdges[16];

// Has nothing to do, because the record stored beside it belongs to the static array gCollRecords.
void keepRecord(void*) {}
uint32_t fakeBuildColl(QpropInst* prop)
{
    gCalls.push_back({"coll", prop, 0});
    prop->user[1] = {&gCollRecords[gCollMade++], keepRecord};
    return 0;
}
// Two edges for each prop, in the order asked.
uint32_t fakeBuildEdges(QBspProp* prop, QBspEdge** out)
{
    // The record's place in gCollRecords picks the edges, so they follow the order in which
    // records were built, not the order of the props. Record 1 gives gEdges[2] and gEdges[3].
    const int k = int(prop - gCollRecords);
    gCalls.push_back({"edges", prop, 0});
    out[0] = &gEdges[2 * k];
    out[1] = &gEdges[2 * k + 1];
    return 2;
}
void    fakeClearPose() { gCalls.push_back({"clearPose", nullptr, 0}); }
QActor* fakeCreate(uint32_t type)
{
    gCalls.push_back({"create", nullptr, intptr_t(type)});
    return gNoActors ? nullptr : &gActors[gActorsMade++];
}
void fakeRider(QActor* a) { gCalls.push_back({"rider", a, 0}); }
void fakeBike(QActor* a) { gCalls.push_back({"bike", a, 0}); }
void fakeVisible(QObj* o, int32_t shown) { gCalls.push_back({"visible", o, shown}); }
// The entries go by position. fakeRider and fakeBike have the same signature, so swapping them
// would still compile; the names in gCalls would show it.
const QrollerOps kFakeOps = {fakeBuildColl, fakeBuildEdges, fakeClearPose, fakeCreate, fakeRider, fakeBike, fakeVisible};

class QrollerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.database = kDatabase;
        ASSERT_TRUE(engine.start());
        resWriteLibraries(*engine.game);
        ASSERT_EQ(qrollerInit(), 0);
        ASSERT_EQ(qrollerStartup(), 0);
        // The fakes go in after init and startup, and the log is cleared last, so that it holds
        // just the calls the test itself causes.
        qrollerSetOps(&kFakeOps);
        gCalls.clear();
    }
    void TearDown() override
    {
        // The scene is closed first, while the libraries, the pools and the fakes it was used with
        // are still in place.
        qsceneClose();
        qrollerSetOps(nullptr);
        lmifqresUnload();
        // Unloading the resources takes the two pools but leaves this list. The pointer must
        // become null, because qrollerInit keeps a list that is already there and the next test
        // would be given the destroyed one.
        qlistDestroy(gQrollerEdgesGroup);
        gQrollerEdgesGroup = nullptr;
    }
    // A level of our own beside the game folder's: its world, our points and props.
    void rollLevel(const std::string& points, const std::string& props)
    {
        const std::string dir = engine.game->path() + "/Assets/Levels/";
        // A scene record carries the byte size of the file it names, so the sizes of the borrowed
        // level1 files are read from disk. Empty points or props become a record with size 0 and
        // no name.
        auto              size = [&](const char* f) { return uint32_t(std::filesystem::file_size(dir + f)); };
        engine.game->write("Assets/Levels/roll.pts", points);
        engine.game->write("Assets/Levels/roll.prp", props);
        engine.game->write("Assets/Levels/roll.scn",
                           sceneFile({scfiRecord(1, size("level1.mat"), "level1.mat"),
                                      scfiRecord(4, size("level1.bsp"), "level1.bsp"), scfiRecord(3, 0, ""),
                                      scfiRecord(6, uint32_t(points.size()), points.empty() ? "" : "roll.pts"),
                                      scfiRecord(2, size("level1.pdf"), "level1.pdf"),
                                      scfiRecord(5, uint32_t(props.size()), props.empty() ? "" : "roll.prp")}));
        ASSERT_EQ(qsceneOpen("Roll"), 1);
    }
    QtwTestEngine     engine;
    DebugPrintCapture print;
};

// Finds the shadow updates in list 5 by their callback; each comparison adds 0 or 1. The cast
// needs the entries of that list to be QtwUpdateNode objects with the list link at their start.
uint32_t shadowNodes()
{
    uint32_t n = 0;
    for (QtwListNode* p = gQtwUpdateLists[5].first; p; p = p->next)
        n += reinterpret_cast<QtwUpdateNode*>(p)->callback == qrollerUpdateShadow;
    return n;
}

TEST_F(QrollerTest, InitMakesThePoolsOnceAndFreeListsReturnsEveryNode)
{
    // In this group, entry 0 belongs to the rider's shadow and entry 1 to the bike's, as the actor
    // tests below show.
    EXPECT_EQ(gQrollerShadowGroup.kind, 2u);
    EXPECT_EQ(gQrollerShadowGroup.objects[0], nullptr);
    EXPECT_EQ(gQrollerShadowGroup.offsets[0].y, -500.0f);
    EXPECT_EQ(gQrollerShadowGroup.offsets[1].y, -5.0f);
    EXPECT_EQ(gQrollerShadowGroup.offsets[0].x + gQrollerShadowGroup.offsets[0].z + gQrollerShadowGroup.offsets[1].x +
                  gQrollerShadowGroup.offsets[1].z,
              0.0f);
    ASSERT_NE(gQresListA, nullptr);
    ASSERT_NE(gQresListB, nullptr);
    ASSERT_NE(gQrollerEdgesGroup, nullptr);
    EXPECT_GE(gQresListA->elementSize, sizeof(QBspFace));
    EXPECT_GE(gQresListB->elementSize, sizeof(QBspEdge));
    EXPECT_EQ(gQresListA->freeCount, 512u);
    EXPECT_EQ(gQresListB->freeCount, 512u);
    EXPECT_EQ(gQrollerEdgesGroup->capacity, 128);

    // a level takes more edges than the first block holds, and some faces
    std::vector<void*> edges;
    // 600 is more than the 512 edges the pool starts with, so the pool has to grow on the way.
    for (int i = 0; i < 600; i++)
        edges.push_back(qmemFreeListAlloc(gQresListB));
    for (int i = 0; i < 3; i++)
        qmemFreeListAlloc(gQresListA);
    for (int i = 0; i < 5; i++)
        qlistInsert(gQrollerEdgesGroup, edges[i]);
    // One edge goes back on its own, which leaves 599 in use. The second qrollerInit below must
    // not change that number.
    qrollerFreeNode(edges[599], gQresListB);
    const uint32_t total = gQresListB->usedCount + gQresListB->freeCount;

    QmemFreeList* a = gQresListA;
    QmemFreeList* b = gQresListB;
    QList*        e = gQrollerEdgesGroup;
    ASSERT_EQ(qrollerInit(), 0);
    EXPECT_EQ(gQresListA, a) << "made once";
    EXPECT_EQ(gQresListB, b);
    EXPECT_EQ(gQrollerEdgesGroup, e);
    EXPECT_EQ(gQresListB->usedCount, 599u) << "a second init leaves the records alone";

    // The list is emptied together with the pools, since its entries point at edges from them. The
    // memory added by the growth stays in the pool, so the free count becomes the total and not
    // 512.
    qrollerFreeLists();
    EXPECT_EQ(qlistCount(gQrollerEdgesGroup), 0);
    EXPECT_EQ(gQresListA->usedCount, 0u);
    EXPECT_EQ(gQresListB->usedCount, 0u);
    EXPECT_EQ(gQresListB->freeCount, total);
    EXPECT_EQ(gQresListA->freeCount, 512u);

    lmifqresUnload();
    EXPECT_EQ(gQresListA, nullptr) << "the pools go with the resources";
    EXPECT_EQ(gQresListB, nullptr);
}

std::vector<int> gDrawn;
// Each N gives a function of its own that records its number, so gDrawn shows which callbacks ran
// and in what order.
template <int N> void drawN() { gDrawn.push_back(N); }

TEST_F(QrollerTest, DrawCallbacksRunInRegistrationOrderAndStartupClearsThem)
{
    // Eight callbacks fill the table and a ninth is fatal. The number 1 appears twice to show that
    // a callback registered twice also runs twice.
    const QrollerDrawCallback fs[8] = {drawN<3>, drawN<1>, drawN<4>, drawN<1>, drawN<5>, drawN<9>, drawN<2>, drawN<6>};
    for (QrollerDrawCallback f : fs)
        qrollerAddDrawCallback(f);
    EXPECT_EQ(qrollerRunDrawCallbacks(), 0);
    EXPECT_EQ(gDrawn, (std::vector<int>{3, 1, 4, 1, 5, 9, 2, 6}));
    EXPECT_EXIT(qrollerAddDrawCallback(drawN<7>), ExitedWithCode(3),
                "fatal error: registered too many draw callbacks to qroller");

    gDrawn.clear();
    ASSERT_EQ(qrollerStartup(), 0);
    qrollerRunDrawCallbacks();
    EXPECT_TRUE(gDrawn.empty());
    qrollerAddDrawCallback(drawN<8>);
    qrollerRunDrawCallbacks();
    EXPECT_EQ(gDrawn, std::vector<int>{8});
}

TEST_F(QrollerTest, ReserveHandsOutConsecutiveSlotsFromZeroAtEachStart)
{
    EXPECT_EQ(qrollerReserve(3), 0u);
    // An answer is the first slot of the run asked for, and the next run starts after it: 3 slots
    // from 0, then 2 from 3, so 5 comes next. Asking for 0 slots answers 5 and uses nothing up.
    EXPECT_EQ(qrollerReserve(2), 3u);
    EXPECT_EQ(qrollerReserve(0), 5u);
    EXPECT_EQ(qrollerReserve(1), 5u);
    qrollerResetReserve();
    EXPECT_EQ(qrollerReserve(4), 0u);
    ASSERT_EQ(qrollerStartup(), 0);
    EXPECT_EQ(qrollerReserve(1), 0u);
}

TEST_F(QrollerTest, WorldBoundsAreTheMinimumAndMaximumCorners)
{
    // Two corners of four floats each. The 99 and 98 sit in the fourth places and must not turn up
    // in the bounds.
    float bounds[8] = {1, 2, 3, 99, 5, 6, 7, 98};
    qtwSetParameter(2, bounds, nullptr);
    const QrollerBounds* b = qrollerGetWorldBounds();
    ASSERT_EQ(b, &gQrollerBounds);
    EXPECT_EQ(b->min.x, 1.0f);
    EXPECT_EQ(b->min.y, 2.0f);
    EXPECT_EQ(b->min.z, 3.0f);
    EXPECT_EQ(b->max.x, 5.0f);
    EXPECT_EQ(b->max.y, 6.0f);
    EXPECT_EQ(b->max.z, 7.0f);
}

// The rider record's first four bytes: rider, look and the control configuration.
struct RiderRecord {
    int16_t rider;
    // Counted from 0, while the last digit of a model name counts from 1: look 0 is Rider001 and
    // look 8 is Rider009.
    uint8_t look;
    // Comes back as the bike of the player's definition, so the first player's 2 is read as
    // d0->bike.
    uint8_t config;
};

TEST_F(QrollerTest, PlayerActorsFillTheDefinitionsAndOwnTheRiderShadow)
{
    ASSERT_EQ(qsceneOpen("Level1"), 1);
    EXPECT_EQ(qrollerGetRecord(0), nullptr);
    const RiderRecord first = {0, 0, 2};
    QActor*           a     = qrollerCreatePlayerActor(&first);
    ASSERT_EQ(a, &gActors[0]);
    QObj* shadow = gQrollerShadowGroup.objects[0];
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(a->shadowObj, shadow);
    ASSERT_NE(a->modelObj, nullptr);
    EXPECT_NE(a->modelObj, shadow);
    EXPECT_EQ(a->skeleton, 0u);
    // The rider's shadow is found and hidden before an actor is asked for, so a missing shadow
    // costs no actor. The bike path differs: it creates its actor first.
    EXPECT_EQ(gCalls, (std::vector<Call>{{"clearPose", nullptr, 0}, {"visible", shadow, 0}, {"create", nullptr, 1},
                                         {"rider", a, 0}}));
    EXPECT_EQ(shadowNodes(), 1u);
    ASSERT_NE(gLmRollerNode, nullptr);
    EXPECT_EQ(gLmRollerNode->data, &gQrollerShadowGroup);
    EXPECT_EQ(gLmRollerNode->list, &gQtwUpdateLists[5]);
    EXPECT_EQ(reinterpret_cast<QtwListNode*>(gLmRollerNode), gQtwUpdateLists[5].last) << "at the end of list 5";

    const RiderRecord second = {0, 8, 1};
    QActor*           b      = qrollerCreatePlayerActor(&second);
    ASSERT_EQ(b, &gActors[1]) << "the ninth look still names a model";
    EXPECT_EQ(shadowNodes(), 1u) << "the earlier shadow update is replaced";

    const PlayerDefRec* d0 = qrollerGetRecord(0);
    const PlayerDefRec* d1 = qrollerGetRecord(1);
    ASSERT_NE(d0, nullptr);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d0->rider, 0);
    EXPECT_EQ(d0->look, 0);
    EXPECT_EQ(d0->bike, 2);
    EXPECT_EQ(d1->look, 8);
    EXPECT_EQ(d1->bike, 1);
    EXPECT_EQ(qrollerGetRecord(2), nullptr);
    EXPECT_EQ(qrollerGetRecord(-1), nullptr);
    // Two definitions exist and both are taken by now, so another player is fatal until
    // qrollerStartup empties them.
    EXPECT_EXIT(qrollerCreatePlayerActor(&first), ExitedWithCode(3), "fatal error: Out of player defs");

    ASSERT_EQ(qrollerStartup(), 0);
    EXPECT_EQ(qrollerGetRecord(0), nullptr) << "every start begins without players";
    // The definition is filled in even when no actor can be had, so record 0 exists although the
    // call answers null.
    gNoActors = true;
    EXPECT_EQ(qrollerCreatePlayerActor(&first), nullptr);
    EXPECT_NE(qrollerGetRecord(0), nullptr);
}

struct RefusedRider {
    RiderRecord record;
    const char* scene;
    const char* log;
};
// Looks run from 0 to 8 and riders from 0 to 11, so 9, 12 and -1 lie just outside. Rider 3 is in
// range but has no model in the database, and Level2 has rider 0 without the shadow.
const RefusedRider kRefusedRiders[] = {
    {{0, 9, 0}, "Level1", "QROLLER: no model for rider 0 look 9\n"},
    {{0, 200, 0}, "Level1", "QROLLER: no model for rider 0 look 200\n"},
    {{12, 0, 0}, "Level1", "QROLLER: no model for rider 12 look 0\n"},
    {{-1, 0, 0}, "Level1", "QROLLER: no model for rider -1 look 0\n"},
    {{3, 0, 0}, "Level1", "QROLLER: the level has no model 'Rider031'\n"},
    {{0, 0, 0}, "Level2", "QROLLER: the level has no model 'Rider Shadow'\n"},
};

TEST_F(QrollerTest, RidersWithoutTheirModelsAreRefusedWithTheirLine)
{
    for (const RefusedRider& c : kRefusedRiders) {
        ASSERT_EQ(qsceneOpen(c.scene), 1);
        print.clear();
        gCalls.clear();
        EXPECT_EQ(qrollerCreatePlayerActor(&c.record), nullptr) << c.log;
        EXPECT_TRUE(print.has(c.log)) << print.text();
        for (const Call& call : gCalls)
            EXPECT_NE(call.what, "create") << c.log;
        qsceneClose();
        // Lets each case begin with empty player definitions, whatever the one before left behind.
        qrollerStartup();
    }
    EXPECT_EQ(shadowNodes(), 0u);
}

TEST_F(QrollerTest, BikeActorsOwnTheBikeShadow)
{
    ASSERT_EQ(qsceneOpen("Level1"), 1);
    const uint32_t two = 2;
    QActor*        a   = qrollerCreateBikeActor(&two);
    ASSERT_EQ(a, &gActors[0]);
    QObj* shadow = gQrollerShadowGroup.objects[1];
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(gQrollerShadowGroup.objects[0], nullptr);
    EXPECT_EQ(a->skeleton, 1u);
    EXPECT_EQ(a->shadowObj, shadow);
    EXPECT_NE(a->modelObj, nullptr);
    EXPECT_NE(a->modelObj, shadow);
    EXPECT_EQ(gCalls, (std::vector<Call>{{"create", nullptr, 1}, {"visible", shadow, 0}, {"bike", a, 0}}));
    EXPECT_EQ(shadowNodes(), 0u) << "the rider's actor registers the shadow update";

    // 48 is the last number the name table knows. Its model is merely absent from the scene, which
    // is logged and answers null, whereas 49 lies outside the table and is fatal.
    const uint32_t missing = 48;
    EXPECT_EQ(qrollerCreateBikeActor(&missing), nullptr);
    EXPECT_TRUE(print.has("QROLLER: the level has no model 'BikeSpecial'\n")) << print.text();
    qsceneClose();
    ASSERT_EQ(qsceneOpen("Level2"), 1);
    print.clear();
    EXPECT_EQ(qrollerCreateBikeActor(&two), nullptr);
    EXPECT_TRUE(print.has("QROLLER: the level has no model 'Bike Shadow'\n")) << print.text();
    const uint32_t past = 49;
    EXPECT_EXIT(qrollerCreateBikeActor(&past), ExitedWithCode(3), "fatal error: Invalid bike selected!");

    gNoActors = true;
    gCalls.clear();
    EXPECT_EQ(qrollerCreateBikeActor(&two), nullptr);
    EXPECT_EQ(gCalls.size(), 1u) << "no actor, nothing more";
}

// Atomics of an object's model for which `has` holds.
uint32_t countAtomics(QObj* object, bool (*has)(const TpAtomic*))
{
    // Carries the test and the running count through the callback's single data pointer, because a
    // lambda with captures could not be passed as a plain function pointer.
    struct Count {
        bool (*has)(const TpAtomic*);
        uint32_t n;
    } count = {has, 0};
    TpClumpForAllAtomics(
        static_cast<QtwModel*>(qobjGetModel(object))->clump,
        [](TpAtomic* a, void* data) {
            Count* c = static_cast<Count*>(data);
            c->n += c->has(a);
            return a;
        },
        &count);
    return count.n;
}

// Still tested by line and sphere queries.
uint32_t collisionAtomics(QObj* object)
{
    return countAtomics(object, [](const TpAtomic* a) { return (a->object.object.flags & kTpAtomicCollisionTest) != 0; });
}

// Drawn in their materials' colour.
uint32_t tintedAtomics(QObj* object)
{
    return countAtomics(object, [](const TpAtomic* a) {
        return (TpGeometryGetFlags(a->geometry) & kTpGeometryModulateMaterialColor) != 0;
    });
}

// The rider and the bike must not catch the rays cast around them (their own
// shadow among them); the shadows stay as they are.
TEST_F(QrollerTest, TheRealActorsTakeTheModels)
{
    // Puts the real functions back in place of the fakes from SetUp. Real actors come from the
    // actor table, so that is set up before any is made.
    qrollerSetOps(nullptr);
    qactorTableInit();
    ASSERT_EQ(qsceneOpen("Level1"), 1);
    const RiderRecord rider = {0, 0, 0};
    QActor*           a     = qrollerCreatePlayerActor(&rider);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, 1u);
    EXPECT_EQ(a->partCount, 15u);
    const uint32_t two = 2;
    QActor*        b   = qrollerCreateBikeActor(&two);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->partCount, 10u);
    EXPECT_EQ(b->shadowObj, gQrollerShadowGroup.objects[1]);
    for (QObj* o : {a->modelObj, b->modelObj}) {
        EXPECT_EQ(collisionAtomics(o), 0u);
        // Comparing with the count of all atomics shows that bit 0x80 is set on each of them, not
        // just on some.
        EXPECT_EQ(countAtomics(o, [](const TpAtomic* t) { return (t->object.object.flags & 0x80) != 0; }),
                  countAtomics(o, [](const TpAtomic*) { return true; }))
            << "only the collision flag goes; the models stay shown";
    }
    for (QObj* o : {a->shadowObj, b->shadowObj}) {
        EXPECT_GT(collisionAtomics(o), 0u);
        EXPECT_GT(tintedAtomics(o), 0u) << "the shadows take their (white) colour";
        const QtwModel*   m = static_cast<QtwModel*>(qobjGetModel(o));
        // Becomes null when the model has no definition, so that the test stops at the assertion
        // below rather than reading through a null pointer.
        const TpGeometry* g = m->definition ? m->definition->firstGeometry : nullptr;
        ASSERT_NE(g, nullptr);
        ASSERT_GT(TpGeometryGetNumMaterials(g), 0);
        const TwRGBA* c = TpMaterialGetColor(TpGeometryGetMaterial(g, 0));
        EXPECT_EQ(c->red, 255);
        EXPECT_EQ(c->green, 255);
        EXPECT_EQ(c->blue, 255);
        EXPECT_EQ(c->alpha, 255);
    }
}

TEST_F(QrollerTest, ABikeWithoutItsModelsGivesItsActorBack)
{
    qrollerSetOps(nullptr);
    qactorTableInit();
    ASSERT_EQ(qsceneOpen("Level2"), 1);  // no bike shadow
    const uint32_t two = 2;
    EXPECT_EQ(qrollerCreateBikeActor(&two), nullptr);
    // The bike path asks for its actor before it has the shadow, so a missing shadow means giving
    // the actor back. Were it still held, the next actor could not be the first slot.
    EXPECT_EQ(qactorCreate(1), &gQactors[0]) << "the failed bike keeps no slot";
}

// Props: only those whose object info has bit 0 set give edges; every prop
// without a collision record gets one.
TEST_F(QrollerTest, LoadAssetsBuildsCollisionAndTheFlaggedPropsEdges)
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const uint32_t bench    = qstrHash("Bench");
    // The flag byte is a string of its own because a hex escape takes in all the hex digits after
    // it: "\x01flagged" would begin with the byte 0x1F. The space after \x02 ends that escape, so
    // the second prop needs no split.
    rollLevel("", prblChunk(bench, identity, {0, 0, 0}, std::string("\x01", 1) + "flagged") +
                      prblChunk(bench, identity, {1, 0, 0}, "\x02 not flagged") +
                      prblChunk(bench, identity, {2, 0, 0}) +
                      prblChunk(bench, identity, {3, 0, 0}, std::string("\x03", 1) + "flagged too"));
    std::vector<QpropInst*> props;
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next)
        props.push_back(reinterpret_cast<QpropInst*>(n));
    ASSERT_EQ(props.size(), 4u);
    // one prop has its collision record already
    fakeBuildColl(props[3]);
    // The call above gave props[3] record 0, so the three that the roller builds are records 1 to
    // 3. Clearing the log leaves the roller's own calls.
    gCalls.clear();

    print.clear();
    EXPECT_EQ(qrollerLoadAssets(), 0);
    EXPECT_TRUE(print.has(" qrollerLoadAssets\n")) << print.text();
    // The second prop's byte is 2, with bit 0 clear, and the third has no info at all: both get a
    // record but no edges. The last one's byte is 3, so it gives edges from the record it already
    // had.
    EXPECT_EQ(gCalls, (std::vector<Call>{{"coll", props[0], 0},
                                         {"edges", props[0]->user[1].data, 0},
                                         {"coll", props[1], 0},
                                         {"coll", props[2], 0},
                                         {"edges", props[3]->user[1].data, 0}}));
    ASSERT_EQ(qlistCount(gQrollerEdgesGroup), 4);
    // props[0] has record 1 and so edges 2 and 3; props[3] has record 0 and so edges 0 and 1. The
    // group follows the order of the props, not of the records.
    EXPECT_EQ(qlistGet(gQrollerEdgesGroup, 0), &gEdges[2]);
    EXPECT_EQ(qlistGet(gQrollerEdgesGroup, 1), &gEdges[3]);
    EXPECT_EQ(qlistGet(gQrollerEdgesGroup, 2), &gEdges[0]);
    EXPECT_EQ(qlistGet(gQrollerEdgesGroup, 3), &gEdges[1]);

    qrollerFreeLists();
    EXPECT_EQ(qlistCount(gQrollerEdgesGroup), 0);
}

// Level1 has looks of rider 0 and bike 2 only: every other table name is
// logged at the level's start, and once only for the process.
TEST_F(QrollerTest, LoadAssetsLogsTheTableNamesTheSceneLacksOnce)
{
    ASSERT_EQ(qsceneOpen("Level1"), 1);
    LogCapture log;
    EXPECT_EQ(qrollerLoadAssets(), 0);
    const std::string text = log.text();
    EXPECT_FALSE(log.has("rider 0 ")) << text;
    // The space after the number keeps bike 2 apart from bikes 20 to 29, whose lines are expected
    // in the log.
    EXPECT_FALSE(log.has("bike 2 ")) << text;
    EXPECT_TRUE(log.has("models: the level's scene has no look of rider 1 (\"Rider01 \", its last character 1 to 9)\n"))
        << text;
    EXPECT_TRUE(log.has("models: the level's scene has no model of bike 48 (\"BikeSpecial\")\n"));
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("models: the level's scene has no ", at)) != std::string::npos; at++)
        lines++;
    // The tables name 12 riders and 49 bikes, and the scene has one of each.
    EXPECT_EQ(lines, 11u + 48u);
    log.clear();
    qsceneClose();
    // Level2 shares the rider and bike models of the common block, so it lacks the same names as
    // Level1. An empty log therefore shows that they are not reported again.
    ASSERT_EQ(qsceneOpen("Level2"), 1);
    EXPECT_EQ(qrollerLoadAssets(), 0);
    EXPECT_FALSE(log.has("models: ")) << log.text();
}

// The actors take their names from the tables as read from the file.
TEST_F(QrollerTest, ActorsTakeTheirModelNamesFromTheFile)
{
    ASSERT_EQ(qsceneOpen("Level1"), 1);
    const RiderRecord rider = {5, 0, 0};
    const uint32_t    seven = 7;
    EXPECT_EQ(qrollerCreatePlayerActor(&rider), nullptr);
    EXPECT_EQ(qrollerCreateBikeActor(&seven), nullptr);
    // The last character of a rider's name is the place for the look, so "Rider00 " with look 0
    // becomes Rider001, which the scene has. The bike's name is used as it stands.
    const std::string path = engine.game->write("models.txt", "rider 5 \"Rider00 \"\nbike 7 \"Bike00_2\"\n");
    ASSERT_EQ(lmifModelsLoad(path.c_str()), 1);
    // The scene stays open across this: the names from the file take effect when the next actors
    // are made.
    ASSERT_EQ(qrollerStartup(), 0);
    QActor* a = qrollerCreatePlayerActor(&rider);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->modelObj, nullptr);
    QActor* b = qrollerCreateBikeActor(&seven);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->modelObj, nullptr);
}

TEST_F(QrollerTest, LoadAssetsOnTheGameFolderLevel)
{
    qrollerSetOps(nullptr);
    ASSERT_EQ(qsceneOpen("Level1"), 1);
    EXPECT_EQ(qrollerLoadAssets(), 0);
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next)
        EXPECT_NE(reinterpret_cast<QpropInst*>(n)->user[1].data, nullptr) << "each prop has its collision record";
    EXPECT_EQ(qlistCount(gQrollerEdgesGroup), 0) << "no prop of the folder is flagged";
}

// Start markers are numbered from 1; the target marker sets the heading, as
// the engine's arccosine table gives it (a quarter turn is 0x3FFF there), negated
// unless the target lies at negative z.
struct StartCase {
    Vec3W    toTarget;
    // Headings are 16 bits wide, so a negated one wraps: minus 0x3FFF is 0x10000 - 0x3FFF =
    // 0xC001.
    uint16_t yaw;
};
const StartCase kStarts[] = {
    {{10, 0, 0}, 0x0000},  {{0, 0, 10}, 0xC001}, {{0, 0, -10}, 0x3FFF},
    {{-10, 0, 0}, 0x8002},  // z 0 counts as positive: 0x7FFE negated
    {{5, 40, -5}, 0x2001},  // the height between them does not count
};

TEST_F(QrollerTest, PlayerStartsFaceTheirTargets)
{
    const uint32_t player = qstrHash("Player"), target = qstrHash("PlayerT");
    std::string    points;
    uint32_t       i = 1;
    for (const StartCase& c : kStarts) {
        // The starts stand 100 apart in x, so the position read back tells which marker was used.
        // Marker i belongs to player i - 1, since players count from 0.
        const Vec3W p = {100.0f * float(i), -20.0f, 50.0f};
        points += scptChunk(player, i, {}, {}, {}, p) +
                  scptChunk(target, i, {}, {}, {}, {p.x + c.toTarget.x, p.y + c.toTarget.y, p.z + c.toTarget.z});
        i++;
    }
    rollLevel(points, "");
    for (uint32_t n = 0; n < std::size(kStarts); n++) {
        QVec3  at{};
        // Starts with ones, so the zeros expected in the first and last angle must have been
        // written by the call.
        QAngle angles[3] = {1, 1, 1};
        const int32_t yaw = qrollerGetPlayerStartPos(n, &at, angles);
        EXPECT_EQ(at.x, 100.0f * float(n + 1) * gQtwWorldScale) << n;
        EXPECT_EQ(at.y, -20.0f * gQtwWorldScale) << n;
        EXPECT_EQ(angles[1], kStarts[n].yaw) << n;
        EXPECT_EQ(yaw, angles[1]) << n;
        EXPECT_EQ(angles[0], 0) << n;
        EXPECT_EQ(angles[2], 0) << n;
    }
}

TEST_F(QrollerTest, AStartWithoutTargetTakesTheMarkersTurnMirrored)
{
    // a marker turned 45 degrees about y (its first and third rows are stored negated)
    QMatrix m;
    qmatrixIdentity(&m);
    qmatrixRotateY(&m, &m, 0x2000);
    const Vec3W a = {-m.m[0][0], -m.m[0][1], -m.m[0][2]}, b = {m.m[1][0], m.m[1][1], m.m[1][2]},
                c = {-m.m[2][0], -m.m[2][1], -m.m[2][2]};
    rollLevel(scptChunk(qstrHash("Player"), 1, a, b, c, {7, 8, 9}), "");
    QMatrix stored;
    qmatrixIdentity(&stored);
    qmatrixRotateY(&stored, &stored, 0x2000);
    QAngle own[3];
    // The marker's turn before mirroring, worked out with the engine's own functions, so that the
    // test needs no fixed heading.
    qmatrixToEuler(own, &stored);

    QVec3  at{};
    QAngle angles[3];
    const int32_t yaw = qrollerGetPlayerStartPos(0, &at, angles);
    EXPECT_EQ(at.z, 9.0f * gQtwWorldScale);
    // As int16_t the headings are signed, so opposite turns differ in sign: 0xE000 reads as -8192,
    // the opposite of 0x2000. Two units are allowed for rounding.
    EXPECT_NEAR(int16_t(angles[1]), -int16_t(own[1]), 2) << "the heading turns the other way";
    // A heading of zero equals its own negative, so without this the check above could pass with
    // no turn at all.
    EXPECT_NE(int16_t(own[1]), 0);
    EXPECT_EQ(yaw, angles[1]);

    // A target straight below the start gives no direction: the marker's turn holds.
    qsceneClose();
    // The target has the same x and z as the start and differs in height alone, 100 against 8.
    rollLevel(scptChunk(qstrHash("Player"), 1, a, b, c, {7, 8, 9}) +
                  scptChunk(qstrHash("PlayerT"), 1, {}, {}, {}, {7, 100, 9}),
              "");
    QAngle below[3] = {1, 1, 1};
    EXPECT_EQ(qrollerGetPlayerStartPos(0, &at, below), yaw);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(below[k], angles[k]) << k;
}

TEST_F(QrollerTest, NoStartMarkerIsFatalAndNamesTheScene)
{
    ASSERT_EQ(qsceneOpen("Level1"), 1);  // its markers are numbered from 0
    QVec3  at        = {5, 5, 5};
    QAngle angles[3] = {1, 2, 3};
    // Player 0 needs the marker numbered 1. The message must name the scene being read, with its
    // path in capitals; the unescaped dots match either kind of slash.
    EXPECT_EXIT(qrollerGetPlayerStartPos(0, &at, angles), ExitedWithCode(3),
                "while reading ASSETS.LEVELS.LEVEL1\\.SCN: fatal error: Player start point not found - Using default "
                "value, file");
}

TEST_F(QrollerTest, FreeModelTableReleasesEveryTextureAndClearsTheSlots)
{
    BmpSpec bmp;
    bmp.width = bmp.height = 2;
    bmp.data               = bmpRows(2, 2, 24, [](int, int) { return 0x808080u; });
    const std::string image = bmpFile(bmp);
    QtwMaterial*      kept  = qtwmatLoadSpriteTexture(image.data(), uint32_t(image.size()), "kept", 0);
    QtwMaterial*      gone  = qtwmatLoadSpriteTexture(image.data(), uint32_t(image.size()), "gone", 0);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(gone, nullptr);
    // Loading gives one reference and this adds a second, to match the two slots that name the
    // texture below. The other texture has one reference and one slot.
    qtwmatRetainMaterial(kept);
    const Slot32Handle hk = lmifqresMaterialHandle(kept), hg = lmifqresMaterialHandle(gone);
    gQrollerModels[0].texture   = hk;
    gQrollerModels[0].width     = 2;
    // 511 is the last slot, so the release has to run to the very end of the table.
    gQrollerModels[511].texture = hg;
    gQrollerModels[300].texture = hk;
    // This slot has a size but no texture: there is nothing to release, yet it must still be
    // cleared.
    gQrollerModels[7].width     = 9;

    qrollerFreeModelTable();
    EXPECT_EQ(vslSlot32Get(hg), nullptr) << "its only reference went";
    EXPECT_EQ(vslSlot32Get(hk), nullptr) << "one reference for each slot naming it";
    const OverlayMaterialRec zero{};
    for (const OverlayMaterialRec& e : gQrollerModels)
        ASSERT_EQ(std::memcmp(&e, &zero, sizeof e), 0);
    qrollerFreeModelTable();  // nothing left to release
}

struct StubCase {
    // The one signature the table can hold. loadCode passes the argument its stub takes, and
    // setMap supplies the 0 itself, so for that case it is the logged line that is tested.
    int32_t (*fn)();
    const char* text;
};
int32_t loadCode() { return qrollerLoadCodeModule(0); }
int32_t setMap()
{
    qrollerSetMap();
    return 0;
}
const StubCase kStubs[] = {
    {qrollerUpdateQGL, "qrollerUpdateQGL"},
    {loadCode, "LoadCodeModule"},
    {qrollerGetSceneState, "qrollerGetSceneState: NO DATA"},
    {qrollerSelectLook, "qrollerSelectLook()"},
    {setMap, "qrollerSetMap"},
};

TEST_F(QrollerTest, StubsLogTheirLineAndReturnZero)
{
    for (const StubCase& s : kStubs) {
        print.clear();
        EXPECT_EQ(s.fn(), 0) << s.text;
        const std::string& t = print.text();
        EXPECT_NE(t.find("lmifqrollerstub.cpp "), std::string::npos) << t;
        // Checks the end of the output: the text with a space before it and a line break after,
        // hence the 2. For "qrollerSetMap", 13 letters long, that is the last 15 characters.
        EXPECT_EQ(t.substr(t.size() - std::strlen(s.text) - 2), std::string(" ") + s.text + "\n") << t;
    }
}
}  // namespace
