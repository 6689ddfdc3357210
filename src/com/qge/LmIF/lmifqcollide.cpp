/*
 * Casts rays through the engine's line query and builds, refreshes and gathers edges for props and
 * level geometry. A ray is tried forward, then backward, and the chosen hit is unpacked into the
 * caller's result. A prop owns its edge block: qcollideBuildPropEdges allocates it, and the rotate
 * and move hooks refill it in place from the prop's current transform. qcollideFindEdgesBehind
 * merges nearby level edges with the roller's edge group into one shared static list, so each call
 * overwrites the previous answer.
 */
#include "com/qge/LmIF/lmifqcollide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmdlgeom.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmifqroller.h"

QBspEdge* gQcollideEdgeList[kQcollideEdgeList];

namespace {
// Backing store for level edges, with record n serving list entry n. It is one shorter than the
// pointer list because the last pointer is kept for the null terminator.
QBspEdge gQcollideEdgeRecords[kQcollideEdgeList - 1];

float dot(const QVec3& a, const QVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
QVec3 sub(const QVec3& a, const QVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
QVec3 scaled(const QVec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
QVec3 unit(const QVec3& v)
{
    const float len = std::sqrt(dot(v, v));
    return len > 0.0f ? scaled(v, 1.0f / len) : QVec3{0.0f, 0.0f, 0.0f};
}
QVec3 wholeVec(const int16_t* v) { return {float(v[0]), float(v[1]), float(v[2])}; }
// Conversion drops the fraction toward zero, so 12.9 gives 12 and -12.9 gives -12. Coordinates
// must fit in 16 bits, as a float outside that range has no defined conversion.
void  truncCopy(int16_t* out, const QVec3& v) { out[0] = int16_t(v.x), out[1] = int16_t(v.y), out[2] = int16_t(v.z); }

void say(int line, const char* text) { gQdebugPrint("%s %d %s\n", __FILE__, line, text); }

uint32_t edgeCount(uint8_t kind)
{
    if (kind == 1)
        QGE_FAIL("Not coded");
    return kind == 2 ? 4 : (kind == 3 || kind == 4) ? 1 : 0;
}
}  // namespace

int qcollideRay(const QVec3* from, const QVec3* to, QCollideResult* result)
{
    QGE_ASSERT(result, "Invalid parameter.");
    *result = QCollideResult{};
    const QVec3 ray = sub(*to, *from);
    // The negated comparison also rejects a NaN length, which a plain test for zero would let
    // through.
    if (!(dot(ray, ray) > 0.0f))
        return 0;  // no direction to cast along

    // forward, from one unit behind the start so that a surface under the start counts
    const QVec3 d = unit(ray);
    QVec3       a = sub(*from, d), b = *to;
    QtwColHit   forward{}, backward{};
    const int   hitF = qtwcolLineTest(&a, &b, 3, nullptr, &forward);
    const QVec3 E    = hitF ? forward.point : *to;
    int         hitB = 0;
    // E is the forward hit, or the far end after a miss. If the hit lies exactly on the start,
    // there is no length left to cast back along.
    const QVec3 back = sub(*from, E);
    if (dot(back, back) > 0.0f) {
        const QVec3 d2 = unit(back);
        QVec3       c = sub(E, d2), e = *from;
        hitB          = qtwcolLineTest(&c, &e, 3, nullptr, &backward);
        // the backward query runs against the ray: its hit is measured on the
        // forward query's segment instead, so both kinds of hit read alike; it
        // starts a unit past the end, and a hit there counts as at the end
        const QVec3 ab    = sub(b, a);
        // For a ray from x = 0 to x = 10, a sits at -1, so a backward hit at x = 5 reads 6/11,
        // about 0.55. One at x = 11 would read 12/11 and is capped to 1.
        backward.distance = std::min(dot(sub(backward.point, a), ab) / dot(ab, ab), 1.0f);
    }
    *result = QCollideResult{};
    if (!hitF && !hitB)
        return 0;
    // The forward hit wins, so the backward one matters only when the forward cast met nothing.
    const QtwColHit& hit = hitF ? forward : backward;
    result->point        = hit.point;
    result->fraction     = hit.distance;
    result->normal       = hit.normal;
    // Points p on the plane satisfy dot(normal, p) + planeDist = 0; a floor with normal (0, 1, 0)
    // at y = 5 gets -5.
    result->planeDist    = -dot(hit.normal, QVec3{hit.corners[0][0], hit.corners[0][1], hit.corners[0][2]});
    if (!(result->fraction > -0.01f && result->fraction < 1.01f))
        QGE_FAIL("Degenerate collision.");

    QBspFace& f = result->embedded;
    f.normal    = result->normal;
    f.planeDist = result->planeDist;
    f.type      = 0x88;
    // A hit without an owner is level geometry. Its tag comes from a separate triangle search
    // within 2 units of the hit point; if that finds nothing, tag and flags stay zero.
    if (!hit.owner) {
        if (const QtwFaceHit* t = qtwModelFindTriangle(&result->point, 2.0f))
            qbspTagOf(t->tag, &f.tag, &f.flags);
        result->kind   = kQcollideLevel;
        result->tagged = 1;
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++)
                f.vertex[i][k] = hit.corners[i][k];
        if (hit.material)
            std::memcpy(&result->materialValue, gQbspMaterialFn(hit.material), sizeof result->materialValue);
    } else {
        result->kind = kQcollideProp;
        // An owner that maps to no prop still reports kQcollideProp, with null prop pointers. A
        // prop whose placed object carries a tag is reported as level, yet keeps its prop
        // pointers, so kind alone does not tell whether prop is set.
        if (QBspProp* prop = qbspPropOfModel(static_cast<const QtwModel*>(hit.owner))) {
            result->prop      = prop;
            result->prop2     = prop;
            result->propIndex = prop->treeIndex;
            const QBspShape* info = prop->placed ? qbspObjectInfo(prop->placed) : nullptr;
            if (info && info->tag) {
                result->kind   = kQcollideLevel;
                result->tagged = 1;
                f.tag          = info->tag;
            }
        }
    }
    // These point into the result itself, so a plain copy of the struct still refers to the
    // original's face and material.
    result->face     = &result->embedded;
    result->material = &result->materialValue;
    return 1;
}

void qcollideInitEdge(QBspEdge* edge, uint8_t flags, const int16_t* start, const int16_t* end, int side)
{
    // The sign of side becomes a bit: positive 1, negative 2, and zero sets neither.
    edge->sideFlags = side > 0 ? 1u : side < 0 ? 2u : 0u;
    edge->edgeFlags = flags;
    edge->tagId     = 0;
    std::memcpy(edge->start, start, sizeof edge->start);
    std::memcpy(edge->end, end, sizeof edge->end);
    const float dx = float(end[0] - start[0]), dy = float(end[1] - start[1]), dz = float(end[2] - start[2]);
    edge->length    = int16_t(std::sqrt(dx * dx + dy * dy + dz * dz));
    // a zero-length edge keeps a zero direction rather than NaNs
    edge->direction = edge->length ? QVec3{dx / edge->length, dy / edge->length, dz / edge->length} : QVec3{0, 0, 0};
    // The side vector is the direction turned a quarter in the xz plane: a step of (30, 0, 40) has
    // length 50, direction (0.6, 0, 0.8) and side (-0.8, 0, 0.6). A vertical edge gets a zero
    // side.
    edge->side      = {-edge->direction.z, 0.0f, edge->direction.x};
    edge->planeDist = 0.0f;
}

// Recomputes the edges from the prop's size, scale, rotation and position. The array must hold the
// count for the shape's kind; when 0 is returned, nothing has been written.
uint32_t qcollideFillPropEdges(QBspProp* prop, QBspEdge* edges)
{
    QpropDef*        def   = qbspTreeObjectAt(prop->treeIndex);
    const QBspShape* shape = qbspGetShape(prop->treeIndex);
    if (!def || !shape)
        return 0;
    const uint32_t count = edgeCount(shape->kind);
    if (!count)
        return 0;
    const QBspSize* z = qbspSizeOf(def);
    // W and D are half extents while H is the full height. With h = 2 and heightA = 0, H is 200
    // and B is 100, so y runs from -100 to 100.
    const float     W = 50.0f * z->w, H = 100.0f * z->h, D = 50.0f * z->d;
    const float     B = 100.0f * (z->h / 2.0f + z->heightA);
    // T shifts the +W end vertically against the -W end. With H = 200 and slope 0.01 it is 100, so
    // corner 4 lies 100 above corner 0; without a slope both ends are level.
    const float     T = z->slope > 1e-5f ? H - 10000.0f * z->slope : 0.0f;
    const QVec3     box[8] = {{-W, B - H, -D},        {-W, B - H, D},        {-W, B, D},     {-W, B, -D},
                              {W, T - H + B, -D}, {W, T - H + B, D}, {W, T + B, D}, {W, T + B, -D}};
    const QAngle    angles[3] = {QAngle(prop->rotation[0]), QAngle(prop->rotation[1]), QAngle(prop->rotation[2])};
    QVec3           c[8];
    // Scaling comes first, in the prop's own axes, then rotation, then translation; another order
    // would distort the box or swing its position around the origin.
    for (int i = 0; i < 8; i++) {
        QVec3 s;
        qvec3ScaleXYZ(&s, &box[i], prop->scale.x, prop->scale.y, prop->scale.z);
        qvec3RotateEuler(&c[i], &s, angles);
        c[i] = {c[i].x + prop->position[0], c[i].y + prop->position[1], c[i].z + prop->position[2]};
    }
    struct Span {
        int from, to, side;
    };
    // The spans walk corners 0, 1, 5, 4 and back to 0, each starting where the last ended, so the
    // outline closes in one direction.
    const Span box4[4] = {{0, 1, 1}, {1, 5, 1}, {5, 4, 1}, {4, 0, 1}};
    const Span near1[1] = {{0, 1, 1}};
    int16_t    s[3], e[3];
    if (shape->kind == 3) {
        truncCopy(s, QVec3{c[0].x, c[0].y, (c[0].z + c[1].z) / 2.0f});
        truncCopy(e, QVec3{c[4].x, c[4].y, (c[4].z + c[5].z) / 2.0f});
        qcollideInitEdge(&edges[0], shape->surface, s, e, 0);
        edges[0].prop = prop;
        return 1;
    }
    const Span* spans = shape->kind == 2 ? box4 : near1;
    for (uint32_t i = 0; i < count; i++) {
        truncCopy(s, c[spans[i].from]);
        truncCopy(e, c[spans[i].to]);
        qcollideInitEdge(&edges[i], shape->surface, s, e, spans[i].side);
        edges[i].prop = prop;
    }
    return count;
}

// Frees the prop's old block before making a new one, so edge pointers handed out earlier must be
// dropped first. A shape without edges returns before that and leaves any existing block alone.
uint32_t qcollideBuildPropEdges(QBspProp* prop, QBspEdge** out)
{
    const uint32_t count = edgeCount(*qbspGetShapeKind(prop->treeIndex));
    if (!count)
        return 0;
    if (prop->edges)
        qmemFree(prop->edges);
    prop->edges = static_cast<QBspEdge*>(qmemAlloc(count * sizeof(QBspEdge)));
    // The fill can return without writing; zeroed edges then have length 0, which
    // qcollideFindEdgesBehind skips.
    std::memset(prop->edges, 0, count * sizeof(QBspEdge));
    qcollideFillPropEdges(prop, prop->edges);
    for (uint32_t i = 0; i < count; i++)
        out[i] = &prop->edges[i];
    return count;
}

// Refilling in place keeps edge pointers already handed out valid. A prop with no block is left
// without one.
void qcollidePropRotated(QBspProp* prop)
{
    if (prop->edges)
        qcollideFillPropEdges(prop, prop->edges);
}

void qcollidePropMoved(QBspProp* prop)
{
    if (prop->edges)
        qcollideFillPropEdges(prop, prop->edges);
}

QBspEdge** qcollideFindEdgesBehind(const QVec3* point, const QVec3* direction, float radius)
{
    int  n      = 0;
    // One end behind the point is enough: with direction (1, 0, 0) and the point at x = 10, an end
    // at x = 4 gives 6 and counts.
    auto behind = [&](const QVec3& s, const QVec3& e) {
        return dot(*direction, sub(*point, s)) > 0.0f || dot(*direction, sub(*point, e)) > 0.0f;
    };
    if (const QtwEdgeList* level = qtwModelQuery(point, radius))
        for (uint16_t i = 0; i < level->count && n < kQcollideEdgeList - 1; i++) {
            const QtwEdgeHit& h = level->entries[i];
            if (!behind(h.start, h.end))
                continue;
            QBspEdge* rec = &gQcollideEdgeRecords[n];
            rec->prop     = nullptr;
            qbspFillEdgeFrom(rec, &h.start, &h.end, h.tag);
            gQcollideEdgeList[n++] = rec;
        }
    // Roller edges get only the places that level edges have left.
    if (gQrollerEdgesGroup)
        for (int32_t i = 0; i < qlistCount(gQrollerEdgesGroup) && n < kQcollideEdgeList - 1; i++) {
            QBspEdge* e = static_cast<QBspEdge*>(qlistGet(gQrollerEdgesGroup, i));
            if (!e || !e->length)
                continue;
            const QVec3 s = wholeVec(e->start), q = sub(*point, s);
            const float along = dot(q, e->direction);
            // Squared distance from the point to the line through the edge, by Pythagoras: q = (3,
            // 0, 4) along the x axis gives 25 - 9 = 16, a distance of 4.
            const float off2  = dot(q, q) - along * along;
            if (!(off2 < radius * radius) || !behind(s, wholeVec(e->end)))
                continue;
            gQcollideEdgeList[n++] = e;
        }
    gQcollideEdgeList[n] = nullptr;
    return gQcollideEdgeList;
}

// Probes the vertical line through the point's x and z, ignoring its y. A miss returns 10000,
// which lies outside the probed range, and leaves out untouched; out may be null.
float qcollideProbeHeight(const QVec3* point, QVec3* out)
{
    QVec3     a = {point->x, -500.0f, point->z}, b = {point->x, 500.0f, point->z};
    QtwColHit hit{};
    if (!qtwcolLineTest(&a, &b, 3, nullptr, &hit))
        return 10000.0f;
    if (out)
        *out = hit.point;
    return hit.point.y;
}

uint32_t qcolBboxCollision()
{
    say(__LINE__, "qcolbboxcollision");
    return 1;
}
uint32_t qcollideGetTerrainFace()
{
    say(__LINE__, "Get terrain face");
    return 0;
}
uint32_t qcollidePropHitBox()
{
    say(__LINE__, "prop hit box");
    return 0;
}
float qcollideGetPlaneHeight()
{
    say(__LINE__, "GetPlaneHeight");
    return 0.0f;
}
void qcollideGenerateBoundBox() { say(__LINE__, "Generate bound box"); }
void qcollideInitPropFacesList() { say(__LINE__, "Init Prop faces list"); }
void qcollideGeneratePropBoundingVolume() { say(__LINE__, "Generate prop bounding volume"); }
void qcollidePropMove() { say(__LINE__, "prop move"); }
