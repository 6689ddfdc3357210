/*
 * Checks ray queries, prop edge building and edge searches against a small world holding one
 * tagged floor triangle. The fixture starts the engine with that floor and loads tag data for the
 * same corners, so a hit can be followed from the geometry to its tag. Prop tests add a
 * definition, place a prop from it, and fetch the collision record that the queries and edge
 * builder work on. Expected values are worked out by hand from the floor's corners or the props'
 * size words. The last test needs no world and only captures printed text.
 */
#include "com/qge/LmIF/lmifqcollide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "support/colworld.h"
#include "support/debugprint.h"
#include "support/gamefolder.h"
#include "tessel/world/tpworld.h"
#include "tessel/world/tpworldobj.h"

namespace {
using ::testing::ExitedWithCode;

// The floor at engine height 5 facing up (-y), over x + z <= 0 of -15 .. 15.
const QVec3 kFloor[3] = {{-15, 5, -15}, {15, 5, -15}, {-15, 5, 15}};

// Each test gets a fresh engine and floor. The floor covers only x + z <= 0, so (-5, -5) lies over
// it and (10, 10) beside it.
class LmifQcollideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(colWorldStart(engine, {{{kFloor[0], kFloor[1], kFloor[2]}, 0}}));
        colRecordListsCreate();
        ColTagPool pool;
        // The tag face repeats the world triangle's three corners; the ray tests then expect this
        // tag on a hit.
        ColTagFace f{{kFloor[0], kFloor[1], kFloor[2]}};
        f.tag     = pool.tag(0x1234, 0x0A, 1);
        f.edge[0] = pool.edge(9, 1);  // along z = -15
        colTagInfoLoad(pool, {f});
    }
    QtwTestEngine engine;
};

// A prop definition's seven size words: an integer type, then six floats held as raw bits.
struct Words {
    uint32_t w[7];
};
Words sizeWords(uint32_t type, float w, float h, float d, float ha, float hb, float slope)
{
    Words out{};
    out.w[0]             = type;
    const float vals[6] = {w, h, d, ha, hb, slope};
    // The float bits are copied, not converted, so 0.5f stays a float pattern inside a uint32_t.
    std::memcpy(&out.w[1], vals, sizeof vals);
    return out;
}

// Fields not passed in stay zero. The same record type serves as a definition's own shape and as a
// placed prop's object info.
QBspShape shapeOf(uint8_t kind, uint8_t surface = 0, uint16_t tag = 0)
{
    QBspShape s{};
    s.kind    = kind;
    s.surface = surface;
    s.tag     = tag;
    return s;
}

// Start comes before end, so an edge built in the opposite direction fails the comparison.
std::vector<int> ends(const QBspEdge& e)
{
    return {e.start[0], e.start[1], e.start[2], e.end[0], e.end[1], e.end[2]};
}
}  // namespace

TEST_F(LmifQcollideTest, RaysHitTheFloorFromEitherSide)
{
    const QtwMaterial* ground = qtwWorldFindMaterial(qstrHash(GameFolder::kWorldTextures[0]));
    struct Case {
        const char* what;
        QVec3       from, to;
        float       fraction;
    };
    // the forward query runs from one unit behind the start to the end; the
    // backward one (taken when the forward misses) from one unit beyond the
    // end back to the start, its hit measured on the forward query's segment
    // and held at the end when it lies past it
    const Case cases[] = {
        {"from above", {-5, -5, -5}, {-5, 10, -5}, 11.0f / 16.0f},
        {"from below", {-5, 10, -5}, {-5, -5, -5}, 6.0f / 16.0f},
        {"starting on the floor", {-5, 5, -5}, {-5, 10, -5}, 1.0f / 6.0f},
        {"ending half a unit short", {-5, 10, -5}, {-5, 5.5f, -5}, 1.0f},
    };
    for (const Case& c : cases) {
        QCollideResult r;
        // The fill pattern makes a field the query leaves unwritten show up as 0xAB bytes instead
        // of a plausible zero.
        std::memset(&r, 0xAB, sizeof r);
        ASSERT_EQ(qcollideRay(&c.from, &c.to, &r), 1) << c.what;
        // From above, the segment runs from y = -6 to 10 and meets 5 after 11 of 16 units. In the
        // last case the forward segment, 11 to 5.5, misses; the backward one starts at 4.5 and
        // hits, and 6 / 5.5 is held at 1.
        EXPECT_NEAR(r.fraction, c.fraction, 1e-5) << c.what;
        EXPECT_NEAR(r.point.y, 5.0f, 1e-4) << c.what;
        // The normal is the face's own: it stays at -1 whether the ray comes from above or below.
        EXPECT_NEAR(r.normal.y, -1.0f, 1e-4) << c.what;
        // The plane distance is minus the dot product of normal and first vertex, here -(-1 x 5) =
        // 5. The comparison is exact, so it also depends on how the sum is evaluated.
        EXPECT_EQ(r.planeDist, -(r.normal.x * r.embedded.vertex[0][0] + r.normal.y * r.embedded.vertex[0][1] +
                                 r.normal.z * r.embedded.vertex[0][2]))
            << c.what;
        EXPECT_EQ(r.kind, kQcollideLevel);
        EXPECT_EQ(r.tagged, 1u);
        // Face and material point into the result itself, so a plain copy of the struct would
        // still refer to the original.
        EXPECT_EQ(r.face, &r.embedded);
        EXPECT_EQ(r.material, &r.materialValue);
        EXPECT_EQ(r.prop, nullptr);
        EXPECT_EQ(r.embedded.type, 0x88);
        EXPECT_EQ(r.embedded.tag, 0x1234) << "class 1 with a second word keeps its class";
        EXPECT_EQ(r.embedded.flags, 0x48);
        EXPECT_EQ(r.embedded.normal.y, r.normal.y);
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(r.embedded.vertex[i][1], 5.0f);
        EXPECT_EQ(r.embedded.corner[0], nullptr);
        EXPECT_EQ(std::memcmp(&r.materialValue, qtwmatGetColor(const_cast<QtwMaterial*>(ground)), 4), 0);
    }
}

TEST_F(LmifQcollideTest, MissesAndZeroLengthRaysGiveAClearedResult)
{
    // The second ray stays short even with the extra unit at either end: forward it covers y = -1
    // to 3, backward 4 to 0, and the floor is at 5.
    const QVec3 pairs[][2] = {
        {{10, -5, 10}, {10, 10, 10}},  // beside the floor
        {{-5, 0, -5}, {-5, 3, -5}},    // short of it
        {{-5, 0, -5}, {-5, 0, -5}},    // no direction
        {{-5, 5, -5}, {-5, 5, -5}},    // no direction, on the floor
    };
    QCollideResult zero{};
    for (const auto& p : pairs) {
        QCollideResult r;
        std::memset(&r, 0xAB, sizeof r);
        EXPECT_EQ(qcollideRay(&p[0], &p[1], &r), 0);
        // Comparing whole structs covers the bytes of every field, so a miss must clear the fill
        // pattern completely.
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
    }
    // The null result ends the process with code 3; the death test runs it in a child, so the test
    // program goes on.
    EXPECT_EXIT(qcollideRay(&pairs[0][0], &pairs[0][1], nullptr), ExitedWithCode(3), "Invalid parameter.");
}

TEST_F(LmifQcollideTest, RaysOnPropsNameTheProp)
{
    // This unused definition takes index 0, so the prop hit below must report 1, which a merely
    // cleared field could not match.
    colPropDef(sizeWords(0, 0, 0, 0, 0, 0, 0).w, nullptr, 0);
    QpropDef* def = colPropDef(sizeWords(0, 0, 0, 0, 0, 0, 0).w, nullptr, 0);
    for (uint16_t tag : {uint16_t(0), uint16_t(0x0042)}) {
        QBspShape info = shapeOf(0, 0, tag);
        ColProp   p    = colPropPlace(def, {-5, -2, -5}, &info, sizeof info, 3);  // facing down
        const QVec3 from = {-5, 0, -5}, to = {-5, -4, -5};
        QCollideResult r;
        ASSERT_EQ(qcollideRay(&from, &to, &r), 1);
        // The ray is drawn back to y = 1 and runs to -4, five units; the prop at -2 is met after
        // three.
        EXPECT_NEAR(r.fraction, 3.0f / 5.0f, 1e-5);
        EXPECT_NEAR(r.normal.y, 1.0f, 1e-4);
        ASSERT_EQ(r.prop, qbspPropOf(p.placed));
        EXPECT_EQ(r.prop2, r.prop);
        EXPECT_EQ(r.propIndex, 1u);
        EXPECT_EQ(r.embedded.type, 0x88);
        // A tag in the object info changes the reported kind, but the prop pointers and index
        // above are filled in either way.
        if (tag) {
            EXPECT_EQ(r.kind, kQcollideLevel) << "a tagged prop reads as level";
            EXPECT_EQ(r.tagged, 1u);
            EXPECT_EQ(r.embedded.tag, tag);
        } else {
            EXPECT_EQ(r.kind, kQcollideProp);
            EXPECT_EQ(r.tagged, 0u);
            EXPECT_EQ(r.embedded.tag, 0);
        }
        // Both rounds place the prop at the same spot, so the first must leave the world before
        // the second ray is cast.
        TpWorldRemoveClump(gQtwWorld, p.clump);
    }
}

TEST_F(LmifQcollideTest, PropEdgesByShapeKind)
{
    // W = 100, H = 100, D = 200, B = 100 (h / 2 + ha = 1); with slope 0.005, T = 50
    struct Case {
        const char*                   what;
        Words                         size;
        bool                          built;  // the shape from the model type, else given
        uint8_t                       kind;
        std::vector<std::vector<int>> edges;  // start, end at position (10, 20, 30)
        std::vector<uint32_t>         sides;
    };
    // Corners are offsets added to the position. For the box, (-100, 0, -200) + (10, 20, 30) gives
    // (-90, 20, -170). The slope raises the +x side by T = 50, taking its y from 20 to 70.
    const Case cases[] = {
        {"box", sizeWords(1, 2, 1, 4, 0.5f, 0.25f, 0), true, 2,
         {{-90, 20, -170, -90, 20, 230}, {-90, 20, 230, 110, 20, 230}, {110, 20, 230, 110, 20, -170},
          {110, 20, -170, -90, 20, -170}},
         {1, 1, 1, 1}},
        {"sloped box", sizeWords(1, 2, 1, 4, 0.5f, 0, 0.005f), true, 2,
         {{-90, 20, -170, -90, 20, 230}, {-90, 20, 230, 110, 70, 230}, {110, 70, 230, 110, 70, -170},
          {110, 70, -170, -90, 20, -170}},
         {1, 1, 1, 1}},
        {"bar", sizeWords(0, 2, 1, 4, 0.5f, 0, 0), false, 3, {{-90, 20, 30, 110, 20, 30}}, {0}},
        {"single edge", sizeWords(4, 2, 1, 4, 0.5f, 0, 0), true, 4, {{-90, 20, -170, -90, 20, 230}}, {1}},
        {"none", sizeWords(7, 2, 1, 4, 0.5f, 0, 0), true, 0, {}, {}},
    };
    for (const Case& c : cases) {
        const QBspShape given = shapeOf(c.kind, 2);
        // Without a given shape the layer derives one from the type word. The given shape carries
        // surface 2, which comes back as the edge flags below.
        QpropDef*       def   = colPropDef(c.size.w, c.built ? nullptr : &given, sizeof given);
        // The fractions are dropped from the position before the corners are added: -100 + 10 is
        // -90, while truncating -100 + 10.5 would give -89.
        ColProp         p     = colPropPlace(def, {10.5f, 20.5f, 30.5f}, nullptr, 0);
        QBspProp*       prop  = qbspPropOf(p.placed);
        QBspEdge*       out[4] = {};
        ASSERT_EQ(qcollideBuildPropEdges(prop, out), c.edges.size()) << c.what;
        for (size_t i = 0; i < c.edges.size(); i++) {
            // The output array receives pointers to the prop's own edges in order, not copies.
            EXPECT_EQ(out[i], &prop->edges[i]);
            EXPECT_EQ(ends(*out[i]), c.edges[i]) << c.what << " edge " << i;
            EXPECT_EQ(out[i]->sideFlags, c.sides[i]) << c.what;
            EXPECT_EQ(out[i]->prop, prop);
            EXPECT_EQ(out[i]->edgeFlags, c.built ? 0u : 2u) << "the shape's surface byte";
            EXPECT_EQ(out[i]->planeDist, 0.0f);
            EXPECT_EQ(out[i]->tagId, 0);
        }
    }
    // Index 0 is the first definition, the plain box. Its 0.25 term counts towards the top but
    // leaves the edges at B = 100.
    const QBspShape* built = qbspGetShape(0);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->kind, 2);
    EXPECT_EQ(built->extents[0], 100.0f);
    EXPECT_EQ(built->extents[1], 100.0f);
    EXPECT_EQ(built->extents[2], 200.0f);
    EXPECT_EQ(built->top, 125.0f) << "(0.25 + 0.5 + 0.5) x 100";

    QpropDef* notCoded = colPropDef(sizeWords(2, 1, 1, 1, 0, 0, 0).w, nullptr, 0);
    ColProp   p        = colPropPlace(notCoded, {0, 0, 0}, nullptr, 0);
    QBspEdge* out[4];
    // Placing a prop of type 2 goes through; the exit comes only when its edges are asked for.
    EXPECT_EXIT(qcollideBuildPropEdges(qbspPropOf(p.placed), out), ExitedWithCode(3), "Not coded");
}

TEST_F(LmifQcollideTest, PropEdgesFollowAMoveButKeepTheirRotation)
{
    QpropDef* def = colPropDef(sizeWords(4, 2, 1, 4, 0.5f, 0, 0).w, nullptr, 0);
    ColProp   p   = colPropPlace(def, {10, 20, 30}, nullptr, 0);
    const QAngle turn[3] = {0, 0x4000, 0};
    QQuat        q;
    qquatFromEuler(&q, turn, 0);
    // The rotation has to be set before the record is first fetched, because the edges follow the
    // rotation the record was made with.
    qobjSetRotation(p.placed->object, &q);  // turned a quarter about y when its record is made
    QBspProp* prop = qbspPropOf(p.placed);
    QBspEdge* out[1];
    ASSERT_EQ(qcollideBuildPropEdges(prop, out), 1u);
    // about y: x' = x cos - z sin, z' = x sin + z cos; (-100, 0, -200) -> (200, 0, -100)
    auto near = [](const QBspEdge& e, std::vector<int> want, const char* what) {
        // Two units of slack absorb the rounding of the turned corners to whole numbers.
        const std::vector<int> got = ends(e);
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(got[i], want[i], 2) << what << " " << i;
    };
    near(*out[0], {210, 20, -70, -190, 20, -70}, "created turned");
    EXPECT_NEAR(out[0]->length, 400, 1);

    const QVec3 moved = {50.5f, 20, 30};
    qbspPropSetPosition(prop, &moved);
    EXPECT_EQ(prop->position[0], 50);
    EXPECT_FLOAT_EQ(qobjGetPosition(p.placed->object)->x, 50.5f) << "the world object moves too";
    // The same edge pointer is read again: the move rewrites the edge in place. x goes from 10 to
    // 50, so 210 becomes 250 and -190 becomes -150.
    near(*out[0], {250, 20, -70, -150, 20, -70}, "moved");

    const QAngle back[3] = {0, 0, 0};
    qbspPropSetRotation(prop, back);
    near(*out[0], {250, 20, -70, -150, 20, -70}, "rotating keeps the edges of the record's rotation");
    EXPECT_NEAR(p.placed->object->rotation.w, 1.0f, 1e-4) << "the world object turns";

    const QAngle delta[3] = {0, 0x1000, 0};
    qbspPropRotate(prop, delta);
    QAngle now[3];
    QQuat  r = p.placed->object->rotation;
    qquatToEuler(now, &r, 0);
    // The object was just turned back to zero, so the relative turn alone remains; 0x4000 is a
    // quarter turn, which makes 0x1000 a sixteenth.
    EXPECT_NEAR(now[1], 0x1000, 32);
}

TEST_F(LmifQcollideTest, ZeroLengthEdgesHaveNoDirection)
{
    QBspEdge      e{};
    const int16_t a[3] = {3, 4, 5};
    qcollideInitEdge(&e, 1, a, a, -1);
    EXPECT_EQ(e.length, 0);
    // A side argument of -1 is stored as flag value 2.
    EXPECT_EQ(e.sideFlags, 2u);
    EXPECT_EQ(e.direction.x, 0.0f);
    // Dividing by the zero length would give NaN here, and that would spread into later distance
    // sums.
    EXPECT_FALSE(std::isnan(e.side.x) || std::isnan(e.side.z));
    const int16_t b[3] = {6, 8, 5};
    qcollideInitEdge(&e, 1, a, b, 1);
    // The ends differ by (3, 4, 0), so the length is 5 and the direction (0.6, 0.8, 0). The side
    // vector is (-direction.z, direction.x) in x and z.
    EXPECT_EQ(e.length, 5);
    EXPECT_FLOAT_EQ(e.direction.x, 0.6f);
    EXPECT_FLOAT_EQ(e.side.z, 0.6f);
    EXPECT_FLOAT_EQ(e.side.x, -0.0f);
}

TEST_F(LmifQcollideTest, HeightProbeAndEdgesBehind)
{
    QVec3 at{};
    const QVec3 on = {-5, 0, -5}, off = {10, 0, 10};
    EXPECT_NEAR(qcollideProbeHeight(&on, &at), 5.0f, 1e-4);
    EXPECT_NEAR(at.y, 5.0f, 1e-4);
    // With no floor under the point, the probe answers 10000.
    EXPECT_EQ(qcollideProbeHeight(&off, &at), 10000.0f);

    // the level edge runs along z = -15 from x = -15 to 15; a prop edge along x = 0
    QBspEdge      prop{};
    const int16_t s[3] = {0, 5, -10}, e[3] = {0, 5, 10};
    qcollideInitEdge(&prop, 1, s, e, 1);
    // Inserting the edge in the roller's list is enough for the search to find it; no placed prop
    // is needed.
    qlistInsert(gQrollerEdgesGroup, &prop);
    const QVec3 p = {-2, 4, -14}, away = {0, 0, 1}, toward = {0, 0, -1};
    // Seen along +z from z = -14, the floor edge at z = -15 is behind and about 1.4 away. The prop
    // edge starts at z = -10, ahead of the point.
    QBspEdge**  list = qcollideFindEdgesBehind(&p, &away, 3);
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(list[0]->tagId, 9);
    EXPECT_EQ(list[0]->edgeFlags, 1u);
    EXPECT_EQ(ends(*list[0]), (std::vector<int>{-15, 5, -15, 15, 5, -15}));
    EXPECT_EQ(list[1], nullptr) << "both ends of the prop edge lie ahead";
    list = qcollideFindEdgesBehind(&p, &toward, 3);
    // Distance is taken to the endless line: 2 in x and 1 in y give about 2.24, within 3, although
    // the nearest end is about 4.6 away.
    EXPECT_EQ(list[0], &prop) << "its line passes within the radius";
    EXPECT_EQ(list[1], nullptr) << "the level edge lies ahead";
}

TEST(LmifQcollideStubs, LogTheirText)
{
    // The capture must exist before the calls, or their text would be missed.
    DebugPrintCapture print;
    EXPECT_EQ(qcolBboxCollision(), 1u);
    EXPECT_EQ(qcollideGetPlaneHeight(), 0.0f);
    qcollidePropMove();
    EXPECT_TRUE(print.has("qcolbboxcollision\n"));
    EXPECT_TRUE(print.has("GetPlaneHeight\n"));
    // File name and message are looked for separately, so the text between them is left open.
    EXPECT_TRUE(print.has("lmifqcollide.cpp "));
    EXPECT_TRUE(print.has(" prop move\n"));
}
