/*
 * Keeps track of what a rider is touching and supplies the vector and frame arithmetic for turning
 * the bike. A ray hit goes through physTakeContact, which reads the face's tag, swaps a pipe face
 * for its nearest edge and copies the record into the rider, so the contact no longer depends on
 * where it came from. Edge look-ups share one static result that must be used or copied before the
 * next search. For turns, physRelativeAngles splits the rotation between two frames into equal
 * steps and rotateInFrame applies one of them.
 */
#include "com/action/phys.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "com/action/rider.h"

namespace {
// Must match the type the pointer really leads to, since that many bytes are read from it. Kinds
// not listed are taken to be faces.
size_t recordSize(uint8_t kind)
{
    switch (kind) {
    case kPhysContactPipeLip:
    case kPhysContactLedgeLip:
    case kPhysContactVertPipe:
    case kPhysContactGrindEdge: return sizeof(QBspEdge);
    case kPhysContactProp: return sizeof(QBspProp);
    default: return sizeof(QBspFace);
    }
}

// Copies the record into the owner's storage and points the reference there. Calling it again is
// harmless: a reference already aimed at the copy is not copied onto itself. Null references and
// kinds above kPhysContactDeepWater are left as they are.
void copyContact(uint8_t kind, PhysContactRef* ref, PhysContactRecord* copy)
{
    if (kind > kPhysContactDeepWater || !ref->any)
        return;
    if (ref->any != copy)
        std::memcpy(static_cast<void*>(copy), ref->any, recordSize(kind));
    ref->any = copy;
}

void takeRecord(RiderRec* r, uint8_t kind, void* record)
{
    // The kind goes in before the copy because it decides how many bytes are copied.
    r->contactKind = kind;
    r->contact.any = record;
    physContactCopy(r);
}

int16_t truncI16(float v)
{
    // Converting an out-of-range float is undefined in C++, hence the limits. -32768.5 passes and
    // truncates to -32768, while NaN fails the test and gives INT16_MIN.
    if (!(v > -32769.0f))
        return INT16_MIN;
    if (!(v < 32768.0f))
        return INT16_MAX;
    return int16_t(v);
}

QVec3 row(const QMatrix& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
void  setRow(QMatrix* m, int i, const QVec3& v)
{
    m->m[i][0] = v.x;
    m->m[i][1] = v.y;
    m->m[i][2] = v.z;
}

// (x row 0 + y row 1) + z row 2 of the frame.
QVec3 fromFrame(const QMatrix& f, const QVec3& v)
{
    return {(v.x * f.m[0][0] + v.y * f.m[1][0]) + v.z * f.m[2][0],
            (v.x * f.m[0][1] + v.y * f.m[1][1]) + v.z * f.m[2][1],
            (v.x * f.m[0][2] + v.y * f.m[1][2]) + v.z * f.m[2][2]};
}

QVec3 blend(const QVec3& from, const QVec3& to, float k)
{
    return {from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k, from.z + (to.z - from.z) * k};
}
}  // namespace

float physDot(const QVec3& a, const QVec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

QVec3 physCross(const QVec3& a, const QVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

QVec3 physUnit(const QVec3& v)
{
    const float len = std::sqrt(physDot(v, v));
    // Zero length and NaN both give a zero vector instead of a division by zero, so callers may
    // get a result that is not of unit length.
    if (!(len > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    const float k = 1.0f / len;
    return {v.x * k, v.y * k, v.z * k};
}

void physContactCopy(RiderRec* r) { copyContact(r->contactKind, &r->contact, &r->contactCopy); }

void physContactSnapshotFix(PhysContactSnapshot* s) { copyContact(s->kind, &s->contact, &s->copy); }

// Turns a hit into the rider's contact and returns 1, or returns 0 and leaves the old contact in
// place when the hit has neither a face nor a prop.
int physTakeContact(RiderRec* r, const QCollideResult* hit)
{
    if ((hit->kind & kQcollideLevel) && hit->face) {
        const uint32_t cls = hit->face->tag >> 12;
        const uint32_t id  = hit->face->tag & 0x0FFF;
        if (cls >= kPhysTagPipeFirst && cls <= kPhysTagPipeLast) {
            if (QBspEdge* edge = physFindNearestTaggedEdge(id, &r->position)) {
                takeRecord(r, uint8_t(cls), edge);
            } else {
                gQdebugPrint("vslphysUpdatePositionAir: quarterpipe face with no assigned edge, ID=%d\n", int(id));
                takeRecord(r, kPhysContactFace, hit->face);
            }
            // After a quarter-pipe launch the bike is kept fitted to the pipe, as long as it is
            // still within the angle limit. The kind is tested again because a missing edge has
            // turned the contact into a plain face.
            if ((r->contactKind == kPhysContactPipeLip || r->contactKind == kPhysContactVertPipe) &&
                (r->flags & kPhysFlagQuarterLaunch) && !(r->flags & kPhysFlagPipeLip))
                physAlignToQuarterPipe(r, r->contact.edge, 0);
        } else if (cls >= kPhysTagRampFirst && cls <= kPhysTagRampLast) {
            takeRecord(r, uint8_t(cls), hit->face);
        } else {
            takeRecord(r, kPhysContactFace, hit->face);
            // Plain ground ends the pipe-lip condition; ramps and pipes leave the flag alone.
            r->flags &= ~kPhysFlagPipeLip;
        }
        return 1;
    }
    if ((hit->kind & kQcollideProp) && hit->prop) {
        takeRecord(r, kPhysContactProp, hit->prop);
        return 1;
    }
    return 0;
}

// Returns a pointer to one shared record, overwritten by the next successful search, or null when
// no edge has the id. On equal distances the first edge found wins.
QBspEdge* physFindNearestTaggedEdge(uint32_t edgeId, const QVec3* point)
{
    static QBspEdge sNearest;
    const int16_t   p[3] = {truncI16(point->x), truncI16(point->y), truncI16(point->z)};
    // Larger than any squared distance between 16-bit points, which is at most about 3 * 65535 *
    // 65535, or 1.3e10, so the first edge is accepted.
    float           best = 1e11f;
    bool            found = false;
    QBspEdge*       e;
    for (uint32_t n = 0; (e = qbspFindEdge(0, edgeId, n)) != nullptr; n++) {
        QVec3 c;
        physClosestPointOnSegment(e->start, e->end, p, &c);
        const QVec3 d  = {c.x - float(p[0]), c.y - float(p[1]), c.z - float(p[2])};
        const float d2 = physDot(d, d);
        if (d2 < best) {
            best     = d2;
            sNearest = *e;
            found    = true;
        }
    }
    return found ? &sNearest : nullptr;
}

void physClosestPointOnSegment(const int16_t* start, const int16_t* end, const int16_t* point, QVec3* out)
{
    const QVec3 a = {float(start[0]), float(start[1]), float(start[2])};
    const QVec3 b = {float(end[0]), float(end[1]), float(end[2])};
    const QVec3 p = {float(point[0]), float(point[1]), float(point[2])};
    qbspClosestPointOnSegment(&a, &b, &p, out);  // a zero length gives the start
}

void physClosestPointOnEdge(const QVec3* point, const QBspEdge* edge, QVec3* out)
{
    qbspClosestPointOnEdge(edge->start, edge->end, &edge->direction, point, out);
}

float physPlaneDistance(const QVec3* point, const PhysPlane* plane)
{
    // Coordinates are cut towards zero before measuring: 10.9 counts as 10 and -3.7 as -3.
    const QVec3 t = {std::trunc(point->x), std::trunc(point->y), std::trunc(point->z)};
    return physDot(plane->normal, t) + plane->dist;
}

// Edges are equal when their end points match in the same order; the same segment stored the other
// way round counts as different.
int physEdgeEqual(const QBspEdge* a, const QBspEdge* b)
{
    return std::memcmp(a->start, b->start, sizeof a->start) == 0 && std::memcmp(a->end, b->end, sizeof a->end) == 0;
}

void physRelativeAngles(const QMatrix* a, const QMatrix* b, int32_t divisor, int16_t* out)
{
    QGE_ASSERT(divisor != 0, "Division by 0");
    // through B, then through the transpose of A
    float m[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = physDot(row(*b, i), row(*a, j));
    // Length of the first row's part outside the third axis. Near zero, the first and third angles
    // turn about the same axis and cannot be told apart, so the whole turn goes to the first and
    // the third is set to 0.
    const float e = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
    int32_t     angles[3];
    if (e > 0.001f) {
        angles[0] = qmathAtan2(m[1][2], m[2][2]);
        angles[1] = qmathAtan2(-m[0][2], e);
        angles[2] = qmathAtan2(m[0][1], m[0][0]);
    } else {
        angles[0] = qmathAtan2(-m[2][1], m[1][1]);
        angles[1] = qmathAtan2(-m[0][2], e);
        angles[2] = 0;
    }
    // Integer division drops the remainder: 1000 over 30 steps gives 33 a step, so the turn ends
    // at 990.
    for (int i = 0; i < 3; i++)
        out[i] = int16_t(int16_t(angles[i]) / divisor);
}

// Turns the orientation about the given frame's axes instead of its own: the rows are expressed in
// that frame, rotated there and mapped back. The mapping is exact just for frames with
// perpendicular unit rows.
void rotateInFrame(RiderRec* r, const QMatrix* frame, const int16_t* euler)
{
    QMatrix local = {};
    for (int i = 0; i < 3; i++) {
        const QVec3 o = row(r->orientation, i);
        setRow(&local, i, {physDot(o, row(*frame, 0)), physDot(o, row(*frame, 1)), physDot(o, row(*frame, 2))});
    }
    const QAngle angles[3] = {QAngle(euler[0]), QAngle(euler[1]), QAngle(euler[2])};
    qmatrixRotateEuler(&local, &local, angles);
    for (int i = 0; i < 3; i++)
        setRow(&r->orientation, i, fromFrame(*frame, row(local, i)));
}

// Eases the bike towards targetOrientation by gPhysUpBlend on each call. Two rows blended
// separately are no longer perpendicular, so up is kept and forward is rebuilt from side and up.
void physOrientToContact(RiderRec* r)
{
    const QVec3 forward = blend(row(r->orientation, 0), row(r->targetOrientation, 0), gPhysUpBlend);
    const QVec3 up      = blend(row(r->orientation, 1), row(r->targetOrientation, 1), gPhysUpBlend);
    const QVec3 side    = physUnit(physCross(up, forward));
    setRow(&r->orientation, 0, physCross(side, up));
    setRow(&r->orientation, 1, up);
    setRow(&r->orientation, 2, side);
}
