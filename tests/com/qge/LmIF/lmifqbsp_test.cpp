/*
 * Checks the collision queries on a tiny world: one floor triangle, tagged faces and edges loaded
 * from a tag pool, and props placed at chosen spots. Queries by point, tag or type return lists
 * ended by a null entry, and the tests check their contents, their order and which records they
 * share. Placed props get a collision object that carries position, angles and flags and is
 * released with the prop. Edge records come from a common pool that lasts until the level is torn
 * down, so the tests also count what is taken and given back.
 */
#include "com/qge/LmIF/lmifqbsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/QgeMods/qtaginf.h"
#include "com/qge/LmIF/lmifqbspstub.h"
#include "com/qge/LmIF/lmifqcollide.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "support/colworld.h"
#include "support/debugprint.h"
#include "support/gamefolder.h"

namespace {
using ::testing::ExitedWithCode;

// The floor at engine height 5, facing up (-y): it covers x + z <= 0 of the
// square -15 .. 15.
const QVec3 kFloor[3] = {{-15, 5, -15}, {15, 5, -15}, {-15, 5, 15}};

// Everything not passed in stays zero. The same record serves in two places: as the object info of
// a placed prop and as the shape of a prop definition.
QBspShape infoOf(uint8_t type, uint16_t tag = 0, uint8_t kind = 0)
{
    QBspShape s{};
    s.propType = type;
    s.tag      = tag;
    s.kind     = kind;
    return s;
}

// Size words for definitions whose dimensions play no part in the test.
const uint32_t kNoSize[7] = {0, 0, 0, 0, 0, 0, 0};

// Starts each test with the floor triangle as the whole world. The record lists are created after
// the world is up and before any query runs.
class LmifQbspTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(colWorldStart(engine, {{{kFloor[0], kFloor[1], kFloor[2]}, 0}}));
        colRecordListsCreate();
    }
    // Tag info of one face over the floor with a face tag.
    void tagFloor(uint16_t tag, uint8_t flags, uint32_t second)
    {
        // The tag face has exactly the corners of the world's floor, which lets a query that finds
        // the floor report this tag and these flags.
        ColTagPool pool;
        ColTagFace f{{kFloor[0], kFloor[1], kFloor[2]}};
        f.tag = pool.tag(tag, flags, second);
        colTagInfoLoad(pool, {f});
    }
    static float dot(const QVec3& a, const QVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

    QtwTestEngine engine;
};

int nearCount(const QBspNearQuery* q)
{
    // The list ends at the first entry without a face. A null query, the answer when nothing is
    // near, counts as zero.
    int n = 0;
    while (q && q->faces[n].face)
        n++;
    return n;
}
}  // namespace

TEST(LmifQbspTags, TagRecordsGiveTagsAndFlagBits)
{
    struct Case {
        uint16_t tag;
        uint8_t  flagByte;
        uint32_t second;
        uint16_t wantTag;
        uint8_t  wantFlags;
    };
    const Case cases[] = {
        {0x1234, 0x00, 0, 0x0234, 0x00},  // class 1 loses its class without a second word
        {0x1234, 0x00, 7, 0x1234, 0x00},
        {0x2234, 0x00, 0, 0x2234, 0x00},  // other classes keep theirs
        {0x0005, 0x01, 0, 0x0005, 0x10},  // tag flag bit 0 -> face bit 4
        {0x0005, 0x02, 0, 0x0005, 0x08},  // bit 1 -> bit 3
        {0x0005, 0x04, 0, 0x0005, 0x20},  // bit 2 -> bit 5
        {0x0005, 0x08, 0, 0x0005, 0x40},  // bit 3 -> bit 6
        {0x0005, 0xF0, 0, 0x0005, 0x00},
    };
    for (const Case& c : cases) {
        // The record is laid out by hand: the tag in bytes 0 and 1, the flags in byte 3, the
        // second word in bytes 4 to 7. Byte 2 and the tail stay zero.
        char rec[12] = {};
        std::memcpy(rec, &c.tag, 2);
        rec[3] = char(c.flagByte);
        std::memcpy(rec + 4, &c.second, 4);
        uint16_t tag;
        uint8_t  flags;
        qbspTagOf(rec, &tag, &flags);
        EXPECT_EQ(tag, c.wantTag) << std::hex << c.tag << " " << c.second;
        EXPECT_EQ(flags, c.wantFlags) << std::hex << int(c.flagByte);
    }
    // Both start at 1, so the zeros expected for a null record must really have been written.
    uint16_t tag   = 1;
    uint8_t  flags = 1;
    qbspTagOf(nullptr, &tag, &flags);
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(flags, 0);
}

TEST(LmifQbspGeometry, PointInFaceSegmentsAndEdges)
{
    // a floor in the x-z plane walked either way round: the sign rule follows the normal
    for (float ny : {-1.0f, 1.0f}) {
        QBspFace f{};
        f.normal = {0, ny, 0};
        const int16_t c[3][3] = {{-15, 5, -15}, {15, 5, -15}, {-15, 5, 15}};
        for (int i = 0; i < 3; i++) {
            // Six bytes are three 16-bit coordinates. For a normal of +y the corners are taken in
            // the order 0, 2, 1, which reverses the walk and keeps it in step with the normal.
            std::memcpy(f.corners[i], c[ny < 0 ? i : (3 - i) % 3], 6);
            f.corner[i] = f.corners[i];
        }
        // The height passed is 0 although the floor lies at 5: the test looks along the normal,
        // and the distance from the plane does not count.
        EXPECT_TRUE(qbspPointInFace(&f, -5.9f, 0, -5.9f)) << ny;
        EXPECT_TRUE(qbspPointInFace(&f, 0.9f, 0, -0.9f)) << "on the long edge once truncated";
        EXPECT_FALSE(qbspPointInFace(&f, 3, 0, 3)) << ny;
        EXPECT_FALSE(qbspPointInFace(&f, -16, 0, 0)) << ny;
    }
    QVec3       out;
    const QVec3 a = {0, 0, 0}, b = {10, 0, 0};
    const struct {
        QVec3 p, want;
    } seg[] = {{{-3, 4, 0}, {0, 0, 0}}, {{4, 4, 0}, {4, 0, 0}}, {{13, 1, 0}, {10, 0, 0}}};
    // The projection is clamped to the ends: x = -3 gives 0, x = 13 gives 10, and x = 4 in between
    // is kept while its height is dropped.
    for (const auto& s : seg) {
        qbspClosestPointOnSegment(&a, &b, &s.p, &out);
        EXPECT_FLOAT_EQ(out.x, s.want.x);
        EXPECT_FLOAT_EQ(out.y, s.want.y);
    }
    // With both ends equal the length is zero, and a division by it would give NaN; the start
    // point has to come back instead.
    qbspClosestPointOnSegment(&a, &a, &b, &out);
    EXPECT_EQ(out.x, 0.0f) << "a point for a segment, not NaN";

    // edges: whole-unit differences, the end pulled back and truncated
    const int16_t s[3] = {0, 0, 0}, e[3] = {10, 0, 0};
    const QVec3   dir  = {1, 0, 0};
    const QVec3   p    = {4.7f, 3, 0};
    // Unlike the float segment, which would answer 4.7, the edge version steps back from the end
    // by a whole number: 10 - 4.7 = 5.3 becomes 5, and 10 - 5 = 5.
    qbspClosestPointOnEdge(s, e, &dir, &p, &out);
    EXPECT_EQ(out.x, 5.0f) << "10 - trunc(10 - 4.7)";
    QBspEdge edge{};
    // Bit 0 decides first, so 3 gives the same side as 1; bit 1 counts only when bit 0 is clear,
    // and no bits mean no side.
    for (auto [flags, side] : {std::pair{0u, 0}, {1u, 1}, {2u, -1}, {3u, 1}}) {
        edge.sideFlags = flags;
        EXPECT_EQ(qbspEdgeSide(&edge), side);
    }
}

TEST_F(LmifQbspTest, FacesNearAPoint)
{
    // Flag byte 0x05 has bits 0 and 2 set, which become face bits 4 and 5, hence the 0x30 expected
    // below.
    tagFloor(0x1234, 0x05, 0);
    struct Case {
        const char* what;
        QVec3       p;
        float       r, limit;
        bool        found;
        float       m;
        QVec3       nearest;
    };
    // the long edge's point nearest (3, 5, 3) is the origin
    const Case cases[] = {
        {"above", {-5, 2, -5}, 4, 1, true, 3, {-5, 5, -5}},
        {"on the plane", {-5, 5, -5}, 4, 1, true, 0, {-5, 5, -5}},
        {"behind a level face", {-5, 7, -5}, 4, 1, true, -2, {-5, 5, -5}},
        {"out of reach", {-5, 0, -5}, 4, 1, false, 0, {}},
        {"too steep for the limit", {-5, 2, -5}, 4, 0.5f, false, 0, {}},
        {"beside a vertex", {16, 4, -16}, 3, 1, true, 1, {15, 5, -15}},
        {"beside an edge", {3, 4, 3}, 5, 1, true, 1, {0, 5, 0}},
        {"beside an edge out of the circle", {3, 4, 3}, 4, 1, false, 0, {}},
    };
    const QtwMaterial* ground = qtwWorldFindMaterial(qstrHash(GameFolder::kWorldTextures[0]));
    // The floor's normal is -y and its plane distance 5, so a point's distance is 5 - y: 3 at y =
    // 2 and -2 at y = 7. Beside the long edge, (3, 4, 3) lies sqrt(9 + 1 + 9), about 4.36, from
    // the origin's edge point (0, 5, 0), inside a radius of 5 but outside 4.
    for (const Case& c : cases) {
        QBspNearQuery* q = qbspFindFaceNear(&c.p, c.r, c.limit);
        if (!c.found) {
            EXPECT_EQ(q, nullptr) << c.what;
            continue;
        }
        ASSERT_EQ(nearCount(q), 1) << c.what;
        const QBspNearFace& e = q->faces[0];
        const QBspFace*     f = e.face;
        EXPECT_NEAR(f->normal.y, -1.0f, 1e-4) << "the engine's normal";
        const QVec3 v0 = {f->vertex[0][0], f->vertex[0][1], f->vertex[0][2]};
        EXPECT_EQ(f->planeDist, -dot(f->normal, v0)) << "-(normal . vertex 0)";
        // Compared exactly, so the stored distance must come from this same expression on the
        // stored normal and plane distance.
        EXPECT_EQ(e.distance, dot(f->normal, c.p) + f->planeDist) << c.what;
        EXPECT_NEAR(e.distance, c.m, 1e-3) << c.what;
        EXPECT_NEAR(e.nearest.x, c.nearest.x, 1e-3) << c.what;
        EXPECT_NEAR(e.nearest.y, c.nearest.y, 1e-3) << c.what;
        EXPECT_NEAR(e.nearest.z, c.nearest.z, 1e-3) << c.what;
        EXPECT_EQ(e.prop, nullptr);
        EXPECT_EQ(f->tag, 0x0234) << "class 1 without a second word";
        EXPECT_EQ(f->flags, 0x30);
        EXPECT_EQ(f->type, 0);
        // The integer corners are the float vertices cut toward zero, in the same order.
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(f->corner[i][0], int16_t(f->vertex[i][0]));
            EXPECT_EQ(f->corner[i][1], 5);
        }
        const uint32_t* colour = qbspGetMatRef(f);
        ASSERT_NE(colour, nullptr);
        // The reference points at four colour bytes, which must equal those of the material on the
        // world's floor.
        EXPECT_EQ(std::memcmp(colour, qtwmatGetColor(const_cast<QtwMaterial*>(ground)), 4), 0);
    }
}

TEST_F(LmifQbspTest, PropFacesCountOnlyFromTheirFront)
{
    QBspShape info = infoOf(3);
    QpropDef* def  = colPropDef(kNoSize, nullptr, 0);
    // The faces lie at y = -2 and look toward +y. Both points are 1 away, well within the radius
    // of 2, so only the side can tell them apart. The floor at y = 5 is too far from either to be
    // counted.
    ColProp   p    = colPropPlace(def, {-5, -2, -5}, &info, sizeof info, 3);  // its square faces down (+y)
    const QVec3 below = {-5, -1, -5}, above = {-5, -3, -5};
    QBspNearQuery* q  = qbspFindFaceNear(&below, 2, 1);
    ASSERT_EQ(nearCount(q), 2) << "both triangles of the square";
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(q->faces[i].distance, 1.0f, 1e-3);
        ASSERT_NE(q->faces[i].prop, nullptr);
        EXPECT_EQ(q->faces[i].prop->placed, p.placed);
    }
    EXPECT_EQ(qbspFindFaceNear(&above, 2, 1), nullptr) << "behind the prop face";
}

TEST_F(LmifQbspTest, CollisionObjectsOfPlacedProps)
{
    colPropDef(kNoSize, nullptr, 0);
    // The prop uses the second definition, which is why its tree index below is 1 and not 0.
    QpropDef* second = colPropDef(kNoSize, nullptr, 0);
    QBspShape info   = infoOf(0x25);
    info.flagBytes[0] = 1, info.flagBytes[1] = 1, info.flagBytes[2] = 1;
    ColProp p = colPropPlace(second, {3.7f, -2.2f, -8.9f}, &info, sizeof info);
    // An eighth of a turn, applied to the object before the collision object is built. The record
    // keeps angles, so the value has to survive the way through a quaternion, within 32 units.
    const QAngle turn[3] = {0, 0x2000, 0};
    QQuat        q;
    qquatFromEuler(&q, turn, 0);
    qobjSetRotation(p.placed->object, &q);
    EXPECT_EQ(qbspBuildCollObject(p.placed), 1u);
    const QBspProp* prop = static_cast<QBspProp*>(p.placed->user[1].data);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(p.placed->user[1].release, qbspFreeCollObject);
    EXPECT_EQ(prop->treeIndex, 1);
    // Type 0x25 keeps only its low five bits, 0x05, and bit 0 of each of the three flag bytes adds
    // one of the higher bits.
    EXPECT_EQ(prop->flags, 0x05 | 0x400 | 0x800 | 0x1000);
    EXPECT_EQ((std::vector<int>{prop->position[0], prop->position[1], prop->position[2]}),
              (std::vector<int>{3, -2, -8}))
        << "truncated toward zero";
    EXPECT_NEAR(prop->rotation[1], 0x2000, 32) << "through the engine's tables";
    // past 16 bits, the low half of the 32-bit truncation; past 32, that of 0x80000000
    const struct {
        QVec3   at;
        int16_t kept[3];
    } far[] = {{{40000.7f, -40000.7f, 32767.9f}, {-25536, 25536, 32767}},
               {{3.0e9f, -1.0e30f, -32768.9f}, {0, 0, -32768}},
               {{std::nanf(""), 65536.5f, -65537.5f}, {0, 0, -1}}};
    // Worked through: 40000.7 is cut to 40000, whose low 16 bits read as signed give 40000 - 65536
    // = -25536. 65536 has a low half of 0 and -65537 one of 0xFFFF, or -1. NaN and 3.0e9 do not
    // fit 32 bits and end as 0.
    for (const auto& f : far) {
        qbspPropSetPosition(const_cast<QBspProp*>(prop), &f.at);
        EXPECT_EQ((std::vector<int>{prop->position[0], prop->position[1], prop->position[2]}),
                  (std::vector<int>{f.kept[0], f.kept[1], f.kept[2]}))
            << f.at.x;
    }
    EXPECT_EQ(prop->scale.x, 1.0f);
    EXPECT_EQ(prop->placed, p.placed);
    EXPECT_EQ(prop->gameProp, nullptr);

    // signals set and clear their flag bits
    QBspProp* live = static_cast<QBspProp*>(p.placed->user[1].data);
    const struct {
        uint32_t signal;
        uint16_t flags;
    } signals[] = {{0, 0x80}, {1, 0x180}, {2, 0x1C0}, {4, 0x3C0}, {3, 0x380}, {5, 0x180}, {9, 0x180}};
    // The steps build on each other, so their order matters: 0, 1, 2 and 4 add 0x80, 0x100, 0x40
    // and 0x200, then 3 takes 0x40 away and 5 takes 0x200 away. Signal 9 changes none of these
    // bits.
    for (const auto& s : signals) {
        qbspObjectSignal(live, s.signal);
        EXPECT_EQ(live->flags & 0x3C0, s.flags) << s.signal;
    }
    EXPECT_EQ(p.placed->object->flags & 8u, 8u) << "shown again by signal 5";
}

TEST_F(LmifQbspTest, PropsByTypeAndTaggedFaces)
{
    QpropDef* def = colPropDef(kNoSize, nullptr, 0);
    for (uint8_t type : {3, 5, 9}) {
        QBspShape info = infoOf(type, type == 5 ? 0x0012 : 0);
        colPropPlace(def, {0, 0, 0}, &info, sizeof info);
    }
    colPropPlace(def, {0, 0, 0}, nullptr, 0);  // no object info: never listed
    // The two arguments are a range of prop types, not a place. Of types 3, 5 and 9 only 5 lies in
    // 4 to 6, and a range that matches nothing gives null instead of an empty list.
    QBspProp** props = qbspFindPropsNear(4, 6);
    ASSERT_NE(props, nullptr);
    ASSERT_NE(props[0], nullptr);
    EXPECT_EQ(qbspObjectInfo(props[0]->placed)->propType, 5);
    EXPECT_EQ(props[1], nullptr);
    EXPECT_EQ(qbspFindPropsNear(0, 2), nullptr);

    ColTagPool pool;
    ColTagFace a{{{1, 2, 3}, {11.5f, 2, 3}, {1, 2, -7.5f}}}, b = a;
    // Without its class bits 0x1012 is 0x012, inside the range 0x10 to 0x20, while 0x0034 falls
    // outside it.
    a.tag = pool.tag(0x1012, 0, 0);  // class bits do not take part in the id test
    b.tag = pool.tag(0x0034, 0, 0);
    colTagInfoLoad(pool, {a, b});
    QBspFace** faces = qbspFindTaggedFaces(0x10, 0x20);
    ASSERT_NE(faces[0], nullptr);
    const QBspFace* f = faces[0];
    EXPECT_EQ(f->tag, 0x1012) << "the full tag";
    EXPECT_NEAR(f->normal.y, 1.0f, 1e-6) << "unit((V1 - V0) x (V2 - V0))";
    EXPECT_NEAR(f->planeDist, 2.0f, 1e-6) << "+(normal . vertex 0), unlike the near faces";
    EXPECT_EQ(f->corners[1][0], 11);
    EXPECT_EQ(f->corners[2][2], -7);
    EXPECT_EQ(f->source, &qtaginfGetFaces()[0]);
    // The record is hung on the tag face itself, so a second query finds and refills it. Lists
    // from two such queries therefore share their face records.
    EXPECT_EQ(f, qtaginfGetFaces()[0].users[2]) << "cached in the tag face";
    ASSERT_NE(faces[1], nullptr);
    EXPECT_EQ(qbspObjectInfo(faces[1]->prop->placed)->propType, 5) << "then the tagged props";
    EXPECT_EQ(faces[2], nullptr);
    EXPECT_EQ(qbspFindTaggedFaces(0x10, 0x20)[0], f) << "rebuilt in the same record";
    // Here an empty result is a list whose first entry is null, so callers can loop over it
    // without a null check.
    QBspFace** none = qbspFindTaggedFaces(0x100, 0x200);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0], nullptr);
}

TEST_F(LmifQbspTest, TheTaggedPropTableNeverOverflows)
{
    QpropDef* def = colPropDef(kNoSize, nullptr, 0);
    for (int i = 0; i < 8; i++) {
        QBspShape info = infoOf(1, 0x0040);
        colPropPlace(def, {0, 0, 0}, &info, sizeof info);
    }
    DebugPrintCapture print;
    // Eight props match but the table takes six. The count stays at six in each round, so every
    // query starts filling from the beginning.
    for (int round = 0; round < 3; round++) {
        QBspFace** faces = qbspFindTaggedFaces(0x40, 0x40);
        int        n     = 0;
        while (faces[n])
            n++;
        EXPECT_EQ(n, 6) << "round " << round;
        EXPECT_EQ(qbspObjectInfo(faces[0]->prop->placed)->tag, 0x40);
    }
    EXPECT_TRUE(print.has("too many tagged props"));
}

TEST_F(LmifQbspTest, LevelEdgesFromEdgeTags)
{
    ColTagPool pool;
    ColTagFace f{{{1.5f, 2, 3}, {11.9f, 2, 3}, {1, 2, -7.5f}}};
    // Edge 0 runs from vertex 0 to vertex 1 and edge 1 from vertex 1 to vertex 2, so the two can
    // be told apart by their start: x is 1 for the first and 11 for the second.
    f.edge[0] = pool.edge(7, 1);
    f.edge[1] = pool.edge(7, 0);  // no flags: found by id only
    ColTagFace flat{{{4, 0, 4}, {4, 0, 4}, {9, 0, 4}}};
    // Vertices 0 and 1 coincide, which leaves no direction to normalise.
    flat.edge[0] = pool.edge(8, 2);  // zero length
    colTagInfoLoad(pool, {f, flat});

    QBspEdge** edges = qbspFindTaggedEdges(7, 7);
    ASSERT_NE(edges[0], nullptr);
    EXPECT_EQ(edges[1], nullptr);
    const QBspEdge* e = edges[0];
    EXPECT_EQ(e->sideFlags, 0u);
    EXPECT_EQ(e->edgeFlags, 1u);
    EXPECT_EQ(e->tagId, 7);
    EXPECT_EQ((std::vector<int>{e->start[0], e->end[0], e->end[2]}), (std::vector<int>{1, 11, 3}));
    EXPECT_EQ(e->length, 10) << "trunc(10.4) from the float vertices";
    EXPECT_FLOAT_EQ(e->direction.x, 1.0f);
    EXPECT_FLOAT_EQ(e->side.z, 1.0f) << "direction x (0, 1, 0)";
    EXPECT_FLOAT_EQ(e->planeDist, -3.0f) << "-(side . start vertex)";
    EXPECT_EQ(e->prop, nullptr);

    QBspEdge** zero = qbspFindTaggedEdges(8, 8);
    ASSERT_NE(zero[0], nullptr);
    EXPECT_EQ(zero[0]->length, 0);
    EXPECT_FALSE(std::isnan(zero[0]->direction.x) || std::isnan(zero[0]->planeDist)) << "zero, not NaN";

    QBspEdge* second = qbspFindEdge(0, 7, 1);
    // The result is one global record, not an entry of a list, so a caller cannot hold two results
    // side by side. The last argument counts matches from zero: 1 is the second edge with id 7,
    // and 2 finds none.
    ASSERT_EQ(second, &gQbspEdgeRecord);
    EXPECT_EQ(second->start[0], 11);
    EXPECT_EQ(second->edgeFlags, 0u);
    EXPECT_EQ(qbspFindEdge(0, 7, 2), nullptr);

    // near a point: the level edge, then the prop edges of visible props; the
    // zero-length edge is never near
    QBspShape shape = infoOf(0, 0, 4);
    shape.surface   = 2;
    const uint32_t size[7] = {0, 0, 0, 0, 0, 0, 0};
    QpropDef*       def     = colPropDef(size, &shape, sizeof shape);
    ColProp         p       = colPropPlace(def, {6, 2, 0}, nullptr, 0);
    QBspProp*       prop    = qbspPropOf(p.placed);
    QBspEdge*       out[4];
    ASSERT_EQ(qcollideBuildPropEdges(prop, out), 1u);  // (6, 2, 0) to itself: a zero box
    QBspEdge flat2{};
    flat2.prop = prop;
    // A hand-made edge along z, whose end at (6, 2, 3) lies on the tagged level edge. The query
    // point (6, 1, 3.5) is sqrt(1 + 0.25), about 1.12, from both, inside the radius of 1.5.
    const int16_t s[3] = {6, 2, 3}, t[3] = {6, 2, -3};
    qcollideInitEdge(&flat2, 2, s, t, 1);
    qlistInsert(gQrollerEdgesGroup, out[0]);
    qlistInsert(gQrollerEdgesGroup, &flat2);
    const QVec3 at = {6, 1, 3.5f}, atZero = {4, 0, 4};
    // Repeated queries must keep giving the same list, even though each one takes new records for
    // the level's edges.
    for (int i = 0; i < 50; i++) {
        QBspEdge** near = qbspFindEdgesNear(&at, 1.5f);
        ASSERT_NE(near[0], nullptr);
        EXPECT_EQ(near[0]->tagId, 7);
        EXPECT_EQ(near[1], &flat2) << "the prop edge itself";
        EXPECT_EQ(near[2], nullptr);
    }
    // The point sits exactly on the zero-length edge, so distance cannot be what keeps that edge
    // out.
    EXPECT_EQ(qbspFindEdgesNear(&atZero, 0.5f)[0], nullptr);
    qbspObjectSignal(prop, 4);
    QBspEdge** hidden = qbspFindEdgesNear(&at, 1.5f);
    EXPECT_EQ(hidden[1], nullptr) << "a hidden prop's edges are left out";
}

// Callers keep the lists (the goal markers hold theirs for the whole run):
// a later query of either kind never rewrites an earlier one's records, and
// the level's teardown gives them all back.
TEST_F(LmifQbspTest, EdgeRecordsAreNeverReusedWithinALevel)
{
    ColTagPool pool;
    ColTagFace a{{{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}}, b{{{40, 0, 0}, {60, 0, 0}, {40, 0, 30}}};
    a.edge[0] = pool.edge(3, 1);
    // Edge 2 closes the triangle from vertex 2 back to vertex 0. Both tagged edges of b lie within
    // 30 of (50, 0, 0), at distances 0 and 10, while a's edge is 40 away.
    b.edge[0] = b.edge[2] = pool.edge(4, 1);
    colTagInfoLoad(pool, {a, b});
    // Starts the count of records in use from zero, which the totals further down depend on.
    qrollerFreeLists();  // no prop edges, no records out

    QBspEdge** list = qbspFindTaggedEdges(3, 3);
    ASSERT_NE(list[0], nullptr);
    const QBspEdge* first = list[0];
    // A copy by value, taken before the other queries run, so that any later write to the first
    // record would show.
    const QBspEdge  kept  = *first;
    std::vector<const QBspEdge*> seen = {first};
    for (int round = 0; round < 3; round++) {
        for (QBspEdge** e = qbspFindTaggedEdges(4, 4); *e; e++)
            seen.push_back(*e);
        const QVec3 at = {50, 0, 0};
        for (QBspEdge** e = qbspFindEdgesNear(&at, 30.0f); *e; e++)
            seen.push_back(*e);
    }
    EXPECT_EQ(seen.size(), 13u) << "two tagged edges and two near ones a round";
    for (size_t i = 0; i < seen.size(); i++)
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(seen[i], seen[j]) << i << " and " << j << " share a record";
    EXPECT_EQ(std::memcmp(first, &kept, sizeof kept), 0) << "the first list still holds its own edge";
    EXPECT_EQ(first->tagId, 3);
    EXPECT_EQ(first->end[0], 10);
    // One record for the first list and four for each of three rounds: 1 + 3 * 4 = 13. The pool's
    // count agrees with the number of distinct pointers seen.
    EXPECT_EQ(qmemFreeListUsedCount(gQresListB), 13u);

    qrollerFreeLists();
    EXPECT_EQ(qmemFreeListUsedCount(gQresListB), 0u) << "the level's teardown takes them all";
}

TEST_F(LmifQbspTest, ListOverflowsAreFatal)
{
    // The statement runs in a child process that must end with exit code 3 and print the text. The
    // lists it overfills are not those of this process. 86 faces with three tagged edges each make
    // 258 edges.
    EXPECT_EXIT(
        {
            ColTagPool pool;
            const uint32_t tag = pool.edge(3, 1);
            std::vector<ColTagFace> faces(86, ColTagFace{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}});
            for (ColTagFace& f : faces)
                f.edge[0] = f.edge[1] = f.edge[2] = tag;
            colTagInfoLoad(pool, faces);
            qbspFindTaggedEdges(0, 10);
        },
        ExitedWithCode(3), "edge list overflow");
    EXPECT_EXIT(
        {
            QpropDef* def  = colPropDef(kNoSize, nullptr, 0);
            QBspShape info = infoOf(1);
            for (int i = 0; i < 257; i++)
                colPropPlace(def, {0, 0, 0}, &info, sizeof info);
            qbspFindPropsNear(0, 3);
        },
        ExitedWithCode(3), "prop list overflow");
}

TEST_F(LmifQbspTest, FreeingAPropTakesItsEdgesOffTheList)
{
    QBspShape shape = infoOf(0, 0, 2);
    QpropDef* def   = colPropDef(kNoSize, &shape, sizeof shape);
    ColProp   p     = colPropPlace(def, {0, 0, 0}, nullptr, 0);
    QBspProp* prop  = qbspPropOf(p.placed);
    QBspEdge* out[4];
    // A shape of kind 2 gives four edges, where the kind 4 shape in the level edge test gives one.
    ASSERT_EQ(qcollideBuildPropEdges(prop, out), 4u);
    // An edge of no prop, inserted between the first and second of the prop's edges. Removal has
    // to skip it and still reach those behind it.
    QBspEdge other{};
    qlistInsert(gQrollerEdgesGroup, out[0]);
    qlistInsert(gQrollerEdgesGroup, &other);
    for (int i = 1; i < 4; i++)
        qlistInsert(gQrollerEdgesGroup, out[i]);
    p.placed->user[1].release(p.placed->user[1].data);
    // The release was called by hand, so the slot is emptied to keep it from being run a second
    // time on freed data.
    p.placed->user[1] = {};
    ASSERT_EQ(qlistCount(gQrollerEdgesGroup), 1);
    EXPECT_EQ(qlistGet(gQrollerEdgesGroup, 0), &other);
}

TEST(LmifQbspStubs, LogTheirTextAndReturnTheirValue)
{
    DebugPrintCapture print;
    const struct {
        // All of these share one signature, so a single table can call them. The arguments 1000
        // and 2000 are distinct, which shows that some results are constants and others one of the
        // arguments.
        uintptr_t (*fn)(uintptr_t, uintptr_t);
        const char* text;
        uintptr_t   want;
    } cases[] = {
        {qbspInit, "bsp init\n", 0},
        {qbspViewerInPosSide, "viewer in pos side\n", 1},
        {qbspConvertTreeFromLoad, "convert tree from load\n", 1000},
        {qbspAddPropFaces, "addpropfaces\n", 1272},
        {qbspFaceBoundingBox, "faceboundingbox\n", 2000},
        {qbspFindFaceByType, "qbspFindFaceByType()\n", 0},
    };
    for (const auto& c : cases) {
        print.clear();
        EXPECT_EQ(c.fn(1000, 2000), c.want) << c.text;
        EXPECT_TRUE(print.has(c.text)) << print.text();
        EXPECT_NE(print.text().find("lmifqbspstub.cpp "), std::string::npos) << print.text();
    }
    print.clear();
    qbspShowPartition2();
    EXPECT_TRUE(print.has(" show partition\n"));
    // each stub its own line
    print.clear();
    qbspDrawTerrain();
    // Only the text ahead of the word is compared, since both messages go on with " draw"; the two
    // stubs must differ in that leading part.
    const std::string one = print.text();
    print.clear();
    qbspDrawTerrainNode();
    EXPECT_NE(one.substr(0, one.find(" draw")), print.text().substr(0, print.text().find(" draw")));
}

// The game folder's level as the scene module reads it: three placed props of
// two definitions, the second turned a quarter about y with 9 bytes of object
// info ("rail data").
TEST(LmifQbspScene, CollisionObjectsOfTheScenesProps)
{
    // This test starts an engine of its own instead of the fixture's floor world, because the
    // scene brings its own level.
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    ASSERT_EQ(qobjPropList()->count, uint32_t(GameFolder::kPlacedProps));
    struct Want {
        uint32_t tree;
        int      position[3];
        uint16_t flags;
    };
    // "rail data": flag bytes ' ', 'd', 'a' (bit 0 of the third -> flag 0x400), type 't' & 0x1F
    const Want want[3] = {{0, {10, 0, 10}, 0}, {1, {-10, 0, 4}, 0x400 | ('t' & 0x1F)}, {0, {0, 0, -6}, 0}};
    int i = 0;
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next, i++) {
        // The cast needs the list node to be the first member of the placed prop. The loop also
        // relies on the list keeping the order of the table above.
        QpropInst*      placed = reinterpret_cast<QpropInst*>(n);
        const QBspProp* prop   = qbspPropOf(placed);
        EXPECT_EQ(prop->treeIndex, want[i].tree) << i;
        EXPECT_EQ((std::vector<int>{prop->position[0], prop->position[1], prop->position[2]}),
                  (std::vector<int>(want[i].position, want[i].position + 3)))
            << i;
        // For the second prop, 't' is 0x74 and its low five bits are 0x14, which with 0x400 makes
        // 0x414. Both other props have no flags set.
        EXPECT_EQ(prop->flags, want[i].flags) << i;
        EXPECT_EQ(qbspPropOf(placed), prop) << "built once";
    }
    // the bench definition's shape is its own OBJI data; the rail's is built
    // from its PDIN words (model type 0x100: no shape kind)
    EXPECT_EQ(std::memcmp(qbspGetShape(0), "bench data", 10), 0);
    ASSERT_NE(qbspGetShape(1), nullptr);
    EXPECT_EQ(*qbspGetShapeKind(1), 0);
    // Index 2 is past the two definitions. The shape is null, but the kind still comes back as a
    // readable pointer to 0, so callers may dereference it without a check.
    EXPECT_EQ(qbspGetShape(2), nullptr);
    EXPECT_EQ(*qbspGetShapeKind(2), 0);
    EXPECT_EQ(qbspTreeObjectIndex(nullptr), 0xFFFFFFFFu);
    // Placed props and the records hung on them are gone after this, so none of the pointers from
    // the loop may be used again.
    qsceneClose();  // the collision objects go with their props
    EXPECT_EQ(qobjPropList()->count, 0u);
}
