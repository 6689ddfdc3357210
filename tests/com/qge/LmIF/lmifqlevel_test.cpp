// A level rolled on the real collision layer and actors: props of every shape
// kind with their edges, tagged level edges, the rider and bike actors, and
// the level's records across a teardown and a second load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqcollide.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/qactor.h"
#include "support/colworld.h"
#include "support/iffwriter.h"
#include "support/qalwriter.h"
#include "support/qtwengine.h"
#include "support/restables.h"
#include "support/scenewriter.h"
#include "support/tempdir.h"
#include "tessel/maths/twframe.h"

namespace {
const char kDatabase[] =
    "SCENE_COMMON {\n"
    "  MODEL { NAME \"Rider001\" FILE \"Assets\\Models\\rider.qmd\" }\n"
    "  MODEL { NAME \"Bike00_2\" FILE \"Assets\\Models\\bike.qmd\" }\n"
    "}\n"
    "SCENE { NAME \"Ride\" FILE \"Assets\\Levels\\ride.scn\"\n"
    "  MODEL { NAME \"Rider Shadow\" FILE \"Assets\\Models\\rider.qmd\" }\n"
    "  MODEL { NAME \"Bike Shadow\" FILE \"Assets\\Models\\bike.qmd\" } }\n"
    "SCENE { NAME \"Ride2\" FILE \"Assets\\Levels\\ride2.scn\"\n"
    "  MODEL { NAME \"Rider Shadow\" FILE \"Assets\\Models\\rider.qmd\" }\n"
    "  MODEL { NAME \"Bike Shadow\" FILE \"Assets\\Models\\bike.qmd\" } }\n"
    "END\n";

// The floor at engine height 5 facing up, its edge 0 along z = -15 and edge 2 along x = -15 tagged.
const QVec3    kFloor[3]  = {{-15, 5, -15}, {15, 5, -15}, {-15, 5, 15}};
const uint16_t kFaceTag   = 0x0123;
const uint16_t kEdgeIds[] = {9, 0, 4};
const uint16_t kEdgeFlags[] = {0x11, 0, 0x20};

// The seven PDIN words: model type, then w, h, d, the two height terms and the slope.
struct Size {
    uint32_t type;
    float    w, h, d, ha, hb, slope;
    void words(uint32_t out[7]) const
    {
        out[0]              = type;
        const float v[6] = {w, h, d, ha, hb, slope};
        std::memcpy(out + 1, v, sizeof v);
    }
};

// The three definitions: a box and a single edge whose shapes the collision
// layer builds from their sizes, and a bar that brings its own shape.
struct DefSpec {
    const char* name;
    Size        size;
    uint8_t     kind;     // of the shape the layer works with
    uint8_t     surface;  // the edges' flags
    bool        ownShape;
};
const DefSpec kDefs[] = {
    {"Ramp", {1, 0.25f, 0.125f, 0.1875f, 0.03125f, 0.0f, 0.0005f}, 2, 0, false},
    {"Pipe", {7, 0.375f, 0.0625f, 0.125f, 0.0f, 0.0f, 0.0f}, 3, 7, true},
    {"Curb", {4, 0.0625f, 0.25f, 0.25f, 0.0625f, 0.0f, 0.0f}, 4, 0, false},
};

std::string shapeBytes(const QBspShape& s) { return std::string(reinterpret_cast<const char*>(&s), sizeof s); }

// Object info of a placed prop: flag bit 0 asks for its edges.
std::string objectInfo(bool flagged, uint8_t propType)
{
    QBspShape s{};
    s.flags    = flagged ? 0x0101 : 0x0100;
    s.propType = propType;
    return shapeBytes(s);
}

struct PlacedSpec {
    int   def;
    Vec3W at;
    bool  flagged;
};
// Each kind twice, flagged and not; a level moves them all by its shift.
const PlacedSpec kPlaced[] = {
    {0, {5, 0, 3}, true}, {0, {-5, 0, 3}, false}, {1, {6, 1, -8}, true},
    {1, {-8, 0, -8}, false}, {2, {0, -1, 10}, true}, {2, {10, 0, 10}, false},
};
constexpr int kPlacedCount = int(std::size(kPlaced));

// The edges a prop's shape gives at a position, by the box of its sizes.
struct EdgeWant {
    int16_t  start[3], end[3];
    int16_t  length;
    uint32_t side;
    QVec3    direction;
};
std::vector<EdgeWant> wantedEdges(const DefSpec& def, const int16_t at[3])
{
    const Size& z = def.size;
    const float W = 50.0f * z.w, H = 100.0f * z.h, D = 50.0f * z.d;
    const float B = 100.0f * (z.h / 2.0f + z.ha);
    const float T = z.slope > 1e-5f ? H - 10000.0f * z.slope : 0.0f;
    const QVec3 box[8] = {{-W, B - H, -D}, {-W, B - H, D}, {-W, B, D}, {-W, B, -D},
                          {W, T - H + B, -D}, {W, T - H + B, D}, {W, T + B, D}, {W, T + B, -D}};
    auto corner = [&](const QVec3& c, int16_t out[3]) {
        out[0] = int16_t(c.x + at[0]), out[1] = int16_t(c.y + at[1]), out[2] = int16_t(c.z + at[2]);
    };
    auto edge = [&](const QVec3& a, const QVec3& b, uint32_t side) {
        EdgeWant e{};
        corner(a, e.start);
        corner(b, e.end);
        const float dx = float(e.end[0] - e.start[0]), dy = float(e.end[1] - e.start[1]),
                    dz = float(e.end[2] - e.start[2]);
        e.length    = int16_t(std::sqrt(dx * dx + dy * dy + dz * dz));
        e.direction = {dx / e.length, dy / e.length, dz / e.length};
        e.side      = side;
        return e;
    };
    switch (def.kind) {
    case 2: return {edge(box[0], box[1], 1), edge(box[1], box[5], 1), edge(box[5], box[4], 1), edge(box[4], box[0], 1)};
    case 3:
        return {edge({box[0].x, box[0].y, (box[0].z + box[1].z) / 2.0f}, {box[4].x, box[4].y, (box[4].z + box[5].z) / 2.0f},
                     0)};
    default: return {edge(box[0], box[1], 1)};
    }
}

void expectEdge(const QBspEdge* e, const EdgeWant& w, const DefSpec& def, const char* what)
{
    EXPECT_EQ(std::vector<int16_t>(e->start, e->start + 3), std::vector<int16_t>(w.start, w.start + 3)) << what;
    EXPECT_EQ(std::vector<int16_t>(e->end, e->end + 3), std::vector<int16_t>(w.end, w.end + 3)) << what;
    EXPECT_EQ(e->length, w.length) << what;
    EXPECT_EQ(e->sideFlags, w.side) << what;
    EXPECT_EQ(e->edgeFlags, def.surface) << what;
    EXPECT_EQ(e->tagId, 0u) << what;
    EXPECT_EQ(e->direction.x, w.direction.x) << what;
    EXPECT_EQ(e->direction.y, w.direction.y) << what;
    EXPECT_EQ(e->direction.z, w.direction.z) << what;
    EXPECT_EQ(e->side.x, -w.direction.z) << what;
    EXPECT_EQ(e->side.z, w.direction.x) << what;
    EXPECT_EQ(e->planeDist, 0.0f) << what;
}

// The records still handed out are the only ones a list does not give: every
// free record comes out once and none of them is one still in use.
void expectListWhole(QmemFreeList* list, const std::set<const void*>& live, const char* what)
{
    std::set<const void*> seen;
    std::vector<void*>    taken;
    const uint32_t        free = list->freeCount;
    for (uint32_t i = 0; i < free; i++) {
        void* p = qmemFreeListAlloc(list);
        EXPECT_TRUE(seen.insert(p).second) << what << ": a record on the free chain twice";
        EXPECT_EQ(live.count(p), 0u) << what << ": a record in use is on the free chain";
        taken.push_back(p);
    }
    for (void* p : taken)
        qmemFreeListFree(list, p);
    EXPECT_EQ(list->usedCount, uint32_t(live.size())) << what;
}

class QrollerLevelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.database = kDatabase;
        ASSERT_TRUE(engine.start());
        resWriteLibraries(*engine.game);
        writeLevel("ride", 0);
        writeLevel("ride2", 2);
        qrollerSetOps(nullptr);
        ASSERT_EQ(qrollerInit(), 0);
        qactorTableInit();
    }
    void TearDown() override
    {
        qsceneClose();
        lmifqresUnload();
        if (gQrollerEdgesGroup)
            qlistDestroy(gQrollerEdgesGroup);
        gQrollerEdgesGroup = nullptr;
    }

    // A level of the folder's materials: the floor with its tags, start markers and the props, moved along x.
    void writeLevel(const std::string& stem, int16_t shift)
    {
        const std::string dir = "Assets/Levels/";
        const std::string mat = readFile(engine.game->path() + "/" + dir + "level1.mat");
        const std::string bsp = colWorldStream({{{kFloor[0], kFloor[1], kFloor[2]}, 0}});
        ColTagPool        pool;
        ColTagFace        f{{kFloor[0], kFloor[1], kFloor[2]}};
        f.tag = pool.tag(kFaceTag, 0x01);
        for (int i = 0; i < 3; i++)
            if (kEdgeIds[i])
                f.edge[i] = pool.edge(kEdgeIds[i], kEdgeFlags[i]);
        const std::string tag = colTagInfoChunk(pool, {f});

        const uint32_t player = qstrHash("Player"), target = qstrHash("PlayerT");
        const std::string pts = scptChunk(player, 1, {}, {}, {}, {3, -2, 4}) +
                                scptChunk(target, 1, {}, {}, {}, {3, -7, -6}) +
                                scptChunk(player, 2, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 0, 7});
        std::string pdf;
        for (const DefSpec& d : kDefs) {
            uint32_t words[7];
            d.size.words(words);
            QBspShape own{};
            own.kind    = d.kind;
            own.surface = d.surface;
            pdf += pdblChunk(qstrHash(d.name), d.name, "", d.ownShape ? shapeBytes(own) : "", 56, words);
        }
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::string prp;
        for (const PlacedSpec& p : kPlaced)
            prp += prblChunk(qstrHash(kDefs[p.def].name), identity, {p.at.x + shift, p.at.y, p.at.z},
                             objectInfo(p.flagged, uint8_t(3 + p.def)));
        const std::string files[6][2] = {{stem + ".mat", mat}, {stem + ".pdf", pdf}, {stem + ".tag", tag},
                                         {stem + ".bsp", bsp}, {stem + ".prp", prp}, {stem + ".pts", pts}};
        const uint8_t     types[6]    = {1, 2, 3, 4, 5, 6};
        std::vector<std::string> records;
        for (int i = 0; i < 6; i++) {
            engine.game->write(dir + files[i][0], files[i][1]);
            records.push_back(scfiRecord(types[i], uint32_t(files[i][1].size()), files[i][0]));
        }
        engine.game->write(dir + stem + ".scn", sceneFile(records));
    }

    // Start-up, the scene and the level's assets, as a level start runs them.
    void loadLevel(const char* scene)
    {
        ASSERT_EQ(qrollerStartup(), 0);
        ASSERT_EQ(qsceneOpen(scene), 1);
        ASSERT_EQ(qrollerLoadAssets(), 0);
        placed.clear();
        for (QtwListNode* n = qobjPropList()->first; n; n = n->next)
            placed.push_back(reinterpret_cast<QpropInst*>(n));
        ASSERT_EQ(int(placed.size()), kPlacedCount);
    }

    // Every prop has its collision record; the flagged ones' edges, and only
    // theirs, are in the roller's list with the values their shapes give.
    void expectPropEdges(int16_t shift)
    {
        std::map<const QBspProp*, int> byProp;
        int                            wanted = 0;
        for (int i = 0; i < kPlacedCount; i++) {
            QBspProp* prop = static_cast<QBspProp*>(placed[size_t(i)]->user[1].data);
            ASSERT_NE(prop, nullptr) << i;
            EXPECT_EQ(placed[size_t(i)]->user[1].release, qbspFreeCollObject) << i;
            EXPECT_EQ(prop->placed, placed[size_t(i)]) << i;
            EXPECT_EQ(prop->treeIndex, kPlaced[i].def) << i;
            EXPECT_EQ(prop->flags & kQbspPropTypeMask, 3 + kPlaced[i].def) << i;
            EXPECT_EQ(prop->position[0], int16_t(kPlaced[i].at.x + shift)) << i;
            EXPECT_EQ(prop->edges != nullptr, kPlaced[i].flagged) << i;
            byProp[prop] = i;
            if (kPlaced[i].flagged)
                wanted += kDefs[kPlaced[i].def].kind == 2 ? 4 : 1;
        }
        EXPECT_EQ(wanted, 6);
        ASSERT_EQ(qlistCount(gQrollerEdgesGroup), wanted);
        std::set<const QBspEdge*> seen;
        for (int32_t k = 0; k < wanted; k++) {
            const QBspEdge* e = static_cast<const QBspEdge*>(qlistGet(gQrollerEdgesGroup, k));
            ASSERT_TRUE(byProp.count(e->prop)) << "an edge of no prop of this level";
            const int         i    = byProp[e->prop];
            const PlacedSpec& p    = kPlaced[i];
            const DefSpec&    def  = kDefs[p.def];
            const int16_t     at[3] = {int16_t(p.at.x + shift), int16_t(p.at.y), int16_t(p.at.z)};
            ASSERT_TRUE(p.flagged) << i;
            const int slot = int(e - e->prop->edges);
            const std::vector<EdgeWant> w = wantedEdges(def, at);
            ASSERT_TRUE(slot >= 0 && slot < int(w.size())) << i;
            EXPECT_TRUE(seen.insert(e).second) << "an edge listed twice";
            expectEdge(e, w[size_t(slot)], def, def.name);
        }
    }

    // The level's rider and bike, made the way a level start makes them.
    struct Actors {
        QActor* rider;
        QActor* bike;
    };
    static Actors makeActors()
    {
        qactorTableInit();
        struct {
            int16_t rider;
            uint8_t look, config;
        } const record   = {0, 0, 2};
        const uint32_t two = 2;
        Actors         a;
        a.rider = qrollerCreatePlayerActor(&record);
        a.bike  = qrollerCreateBikeActor(&two);
        return a;
    }
    // What the teardown does first: the shadow update goes.
    static void dropShadowUpdate()
    {
        if (gLmRollerNode)
            qtwUnregisterUpdateFunction(gLmRollerNode);
        gLmRollerNode = nullptr;
    }

    QBspProp* collOf(int i) { return static_cast<QBspProp*>(placed[size_t(i)]->user[1].data); }

    QtwTestEngine           engine;
    std::vector<QpropInst*> placed;
};

bool listed(QBspEdge** list, const QBspEdge* e)
{
    for (; *list; list++)
        if (*list == e)
            return true;
    return false;
}

QVec3 midpoint(const QBspEdge* e)
{
    return {(e->start[0] + e->end[0]) / 2.0f, (e->start[1] + e->end[1]) / 2.0f, (e->start[2] + e->end[2]) / 2.0f};
}

TEST_F(QrollerLevelTest, LoadAssetsGivesEveryPropItsCollisionAndTheFlaggedPropsTheirEdges)
{
    loadLevel("Ride");
    expectPropEdges(0);

    // the queries see the prop edges and the tagged level edges
    const QBspEdge* ramp0 = &collOf(0)->edges[0];
    const QVec3     near  = midpoint(ramp0);
    QBspEdge**      found = qbspFindEdgesNear(&near, 1.0f);
    EXPECT_TRUE(listed(found, ramp0));
    const QVec3 onFloorEdge = {0, 5, -15};
    found                   = qbspFindEdgesNear(&onFloorEdge, 1.0f);
    ASSERT_NE(found[0], nullptr);
    EXPECT_EQ(found[0]->tagId, kEdgeIds[0]);
    EXPECT_EQ(found[0]->edgeFlags, kEdgeFlags[0]);
    EXPECT_EQ(found[0]->prop, nullptr);
    EXPECT_EQ(found[1], nullptr);
    const QVec3 onSide = {-15, 5, 0};
    found              = qbspFindEdgesNear(&onSide, 1.0f);
    ASSERT_NE(found[0], nullptr);
    EXPECT_EQ(found[0]->tagId, kEdgeIds[2]);

    // a marked prop's edges drop out of the query
    qbspObjectSignal(collOf(0), 2);
    EXPECT_FALSE(listed(qbspFindEdgesNear(&near, 1.0f), ramp0));
    qbspObjectSignal(collOf(0), 3);
    EXPECT_TRUE(listed(qbspFindEdgesNear(&near, 1.0f), ramp0));

    // a ray onto the floor reads the tag face; one through a prop finds its record
    QCollideResult r;
    const QVec3    above = {-10, 0, -10}, below = {-10, 10, -10};
    ASSERT_EQ(qcollideRay(&above, &below, &r), 1);
    EXPECT_EQ(r.kind, kQcollideLevel);
    EXPECT_EQ(r.embedded.tag, kFaceTag);
    EXPECT_NEAR(r.point.y, 5.0f, 1e-4);
    const QVec3* at = qobjGetPosition(placed[4]->object);  // its model is a square across z
    // the props' objects reach the world's collision as a tick would take them there
    qobjUpdateAll(nullptr);
    twFrameSyncDirtyList();
    const QBspNearQuery* q = qbspFindFaceNear(at, 5.0f, 1.0f);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q->faces[0].face, nullptr);
    EXPECT_EQ(q->faces[0].prop, collOf(4));
    const QVec3  a = {at->x, at->y, at->z - 5}, b = {at->x, at->y, at->z + 5};
    ASSERT_EQ(qcollideRay(&a, &b, &r), 1);
    EXPECT_EQ(r.kind, kQcollideProp);
    EXPECT_EQ(r.prop, collOf(4));
    EXPECT_EQ(r.propIndex, uint32_t(kPlaced[4].def));
    // marked (hidden or pushed), a prop is passed through; unmarked, met again
    qbspObjectSignal(collOf(4), 2);
    EXPECT_FALSE(qcollideRay(&a, &b, &r) && r.prop == collOf(4));
    qbspObjectSignal(collOf(4), 3);
    ASSERT_EQ(qcollideRay(&a, &b, &r), 1);
    EXPECT_EQ(r.prop, collOf(4));

    // moving a prop moves its edges, in place
    const QVec3 to = {9, 0, 3};
    qbspPropSetPosition(collOf(0), &to);
    EXPECT_EQ(qobjGetPosition(placed[0]->object)->x, 9.0f);
    EXPECT_EQ(&collOf(0)->edges[0], ramp0);
    const int16_t               moved[3] = {9, 0, 3};
    const std::vector<EdgeWant> w        = wantedEdges(kDefs[0], moved);
    for (int k = 0; k < 4; k++)
        expectEdge(&collOf(0)->edges[k], w[size_t(k)], kDefs[0], "moved");
    EXPECT_EQ(qlistCount(gQrollerEdgesGroup), 6);
    EXPECT_FALSE(listed(qbspFindEdgesNear(&near, 1.0f), ramp0));
    const QVec3 there = midpoint(ramp0);
    EXPECT_TRUE(listed(qbspFindEdgesNear(&there, 1.0f), ramp0));
}

TEST_F(QrollerLevelTest, RiderAndBikeActorsTakeTheScenesModelsAndShadows)
{
    loadLevel("Ride");
    const Actors made = makeActors();
    QActor*      a    = made.rider;
    QActor*      b    = made.bike;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->type, 1u);
    EXPECT_EQ(a->skeleton, 0u);
    EXPECT_EQ(b->skeleton, 1u);
    EXPECT_EQ(a->partCount, 15u);
    EXPECT_EQ(b->partCount, 10u);
    EXPECT_EQ(gQrollerShadowGroup.objects[0], a->shadowObj);
    EXPECT_EQ(gQrollerShadowGroup.objects[1], b->shadowObj);
    for (QObj* o : {a->shadowObj, b->shadowObj}) {
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->flags & kQobjActive, 0u) << "the shadow objects are hidden";
    }
    for (QObj* o : {a->modelObj, b->modelObj}) {
        ASSERT_NE(o, nullptr);
        EXPECT_NE(o, a->shadowObj);
        EXPECT_NE(o, b->shadowObj);
    }
    EXPECT_NE(a->modelObj, b->modelObj);
    ASSERT_NE(gLmRollerNode, nullptr);
    EXPECT_EQ(gLmRollerNode->data, &gQrollerShadowGroup);
    const PlayerDefRec* def = qrollerGetRecord(0);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->bike, 2);

    // start 1 faces its target straight down -z (a quarter turn); start 2 has none and keeps its own heading
    QVec3  at{};
    QAngle angles[3] = {1, 1, 1};
    EXPECT_EQ(qrollerGetPlayerStartPos(0, &at, angles), 0x3FFF);
    EXPECT_EQ(at.x, 3.0f);
    EXPECT_EQ(at.y, -2.0f);
    EXPECT_EQ(at.z, 4.0f);
    EXPECT_EQ(angles[0] | angles[2], 0);
    EXPECT_EQ(angles[1], 0x3FFF);
    EXPECT_EQ(qrollerGetPlayerStartPos(1, &at, angles), angles[1]);
    EXPECT_EQ(at.x, 7.0f);
    EXPECT_EQ(at.z, 7.0f);
    EXPECT_EQ(angles[1], 0) << "an unturned marker";
    dropShadowUpdate();
}

// Level records handed out by the queries, so that the teardown has some to take back.
struct LiveRecords {
    std::set<const void*> edges, faces;
};
LiveRecords useLevelRecords()
{
    LiveRecords live;
    const QVec3 onFloorEdge = {0, 5, -15}, corner = {-15, 5, -15};
    for (const QVec3* p : {&onFloorEdge, &corner})
        for (QBspEdge** found = qbspFindEdgesNear(p, 2.0f); *found; found++)
            live.edges.insert(*found);
    for (QBspEdge** tagged = qbspFindTaggedEdges(0, 0xFFF); *tagged; tagged++)
        live.edges.insert(*tagged);
    for (QBspFace** faces = qbspFindTaggedFaces(kFaceTag, kFaceTag); *faces; faces++)
        live.faces.insert(*faces);
    return live;
}

// The game's teardown closes the scene first, then frees the lists; the other
// order must leave the records as whole.
TEST_F(QrollerLevelTest, TeardownTakesEveryRecordBackAndASecondLevelStartsClean)
{
    const uint32_t faces = gQresListA->freeCount, edges = gQresListB->freeCount;
    for (int round = 0; round < 3; round++) {
        const bool  closeFirst = round != 1;
        const char* scene      = round == 1 ? "Ride2" : "Ride";
        SCOPED_TRACE(scene);
        loadLevel(scene);
        expectPropEdges(round == 1 ? 2 : 0);
        const LiveRecords live = useLevelRecords();
        EXPECT_EQ(live.faces.size(), 1u);
        EXPECT_GE(live.edges.size(), 2u);
        // every level edge of every query keeps its record until the teardown;
        // the face record is cached in its face
        std::set<const void*> levelEdges;
        for (const void* e : live.edges)
            if (!static_cast<const QBspEdge*>(e)->prop)
                levelEdges.insert(e);
        for (QBspEdge** t = qbspFindTaggedEdges(0, 0xFFF); *t; t++)
            EXPECT_TRUE(levelEdges.insert(*t).second) << "a record handed out again";
        expectListWhole(gQresListB, levelEdges, "edges during the level");
        expectListWhole(gQresListA, live.faces, "faces during the level");
        const Actors made = makeActors();
        ASSERT_NE(made.rider, nullptr);
        ASSERT_NE(made.bike, nullptr);
        EXPECT_EQ(gQrollerShadowGroup.objects[0], made.rider->shadowObj);
        EXPECT_EQ(gQrollerShadowGroup.objects[1], made.bike->shadowObj);
        EXPECT_NE(qrollerGetRecord(0), nullptr);
        EXPECT_EQ(qrollerGetRecord(1), nullptr) << "each level starts without players";
        uint32_t updates = 0;
        for (QtwListNode* n = gQtwUpdateLists[5].first; n; n = n->next)
            updates += reinterpret_cast<QtwUpdateNode*>(n)->callback == qrollerUpdateShadow;
        EXPECT_EQ(updates, 1u);

        dropShadowUpdate();
        if (closeFirst) {
            qsceneClose();
            EXPECT_EQ(qlistCount(gQrollerEdgesGroup), 0) << "the props took their edges with them";
            qrollerFreeLists();
        } else {
            qrollerFreeLists();
            EXPECT_EQ(qlistCount(gQrollerEdgesGroup), 0);
            qsceneClose();
        }
        EXPECT_EQ(qlistCount(gQrollerEdgesGroup), 0);
        EXPECT_EQ(gQresListA->usedCount, 0u);
        EXPECT_EQ(gQresListB->usedCount, 0u);
        EXPECT_EQ(gQresListA->freeCount, faces);
        EXPECT_EQ(gQresListB->freeCount, edges);
        expectListWhole(gQresListA, {}, "faces after teardown");
        expectListWhole(gQresListB, {}, "edges after teardown");
    }

    // the next level's first edge query must not give back the last level's records again
    loadLevel("Ride2");
    std::set<const void*> first;
    for (QBspEdge** t = qbspFindTaggedEdges(0, 0xFFF); *t; t++)
        first.insert(*t);
    expectListWhole(gQresListB, first, "edges on the next level");
    qsceneClose();
    qrollerFreeLists();
    qrollerFreeModelTable();

    lmifqresUnload();
    EXPECT_EQ(gQresListA, nullptr);
    EXPECT_EQ(gQresListB, nullptr);
}
}  // namespace
