/*
 * Simulates rigs made of point masses joined by sticks and hinges, and collides them with the
 * level's faces. A rig is built points first, since sticks and hinges keep pointers to them and a
 * stick takes its rest length from their positions at that moment. qoverRigRelax advances one
 * step: it moves the points, corrects them through hinges and sticks, then derives velocities from
 * the distance covered and resolves contacts. Hinges read the point frames, which the rider and
 * bike steps rebuild after relaxing, so they work with the frames of the step before.
 */
#include "com/qge/vsl/qoverrig.h"
#include "com/qge/vsl/qovervec.h"

#include <cmath>
#include <cstring>

#include "Qge/QgeMods/qmem.h"

QoverRig* gQoverRigs[2];
// The slot the next rider rig takes. It alternates between 0 and 1, so a third rider replaces the
// first.
uint32_t  gQoverRigNext;
int       gQoverStickIdx[8];
int       gQoverBackIdx[3];
int       gQoverHingeIdx[6];

namespace {
constexpr float kGravity = 1.58f;  // y grows downward
constexpr float kRadius  = 20.0f;  // points are spheres against face planes

// Rider points: the part each is seeded from.
const uint32_t kRiderParts[14] = {1, 12, 9, 13, 10, 14, 11, 6, 3, 7, 4, 8, 5, 2};

struct StickDef {
    uint8_t a, b;
    float   weight;
};
// Positions in this table are used as stick numbers by kLimbSticks and kBackSticks: {13, 0, 4.8f}
// is number 18. Inserting a row shifts them.
const StickDef kRiderSticks[21] = {
    {0, 1, 24.0f},  {0, 2, 24.0f},  {1, 2, 24.0f},   {7, 0, 48.0f},   {8, 0, 48.0f},  {7, 8, 24.0f},
    {7, 1, 48.0f},  {7, 2, 48.0f},  {8, 1, 48.0f},   {8, 2, 48.0f},   {2, 4, 24.0f},  {4, 6, 24.0f},
    {1, 3, 24.0f},  {3, 5, 24.0f},  {8, 10, 24.0f},  {10, 12, 24.0f}, {7, 9, 24.0f},  {9, 11, 24.0f},
    {13, 0, 4.8f},  {13, 7, 24.0f}, {13, 8, 24.0f},
};
struct HingeDef {
    bool           twist;
    QoverHingeDesc d;
};
// The order is relied on by kHingeRoles: entries 0 to 3 are swings, 4 and 5 twists.
const HingeDef kRiderHinges[6] = {
    {false, {4, 2, 8, 9, 7, 8, 9, 2, 1.2f}}, {false, {1, 2, 7, 10, 8, 7, 10, 2, 1.2f}},
    {false, {4, 2, 2, 3, 1, 2, 3, 2, 0.5f}}, {false, {1, 2, 1, 4, 2, 1, 4, 2, 0.5f}},
    {true, {2, 5, 2, 3, 1, 2, 3, 1, 1.0f}},  {true, {2, 2, 1, 4, 2, 1, 4, 1, 1.0f}},
};
// Limb sticks: right upper arm, left upper arm, right forearm, left forearm,
// right thigh, left thigh, right shin, left shin; head sticks; hinges by role.
const int kLimbSticks[8] = {16, 14, 17, 15, 12, 10, 13, 11};
const int kBackSticks[3] = {18, 19, 20};
const int kHingeRoles[6] = {4, 2, 5, 3, 0, 1};

// In the bike's own axes. They serve twice, for the stick lengths at creation and for placing the
// points when the motion starts.
const QVec3 kBikePoints[3] = {{0.0f, 40.0f, 0.0f}, {30.0f, 0.0f, 0.0f}, {-30.0f, 0.0f, 0.0f}};

using namespace qovervec;
inline void  setRow(QMatrix* m, int r, const QVec3& v)
{
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
}

// Selectors 1 to 3 give the frame's x, y and z axes, 4 and 6 the negated x and z, and other values
// the negated y.
QVec3 axisOf(const QoverRigPoint* p, uint32_t sel)
{
    switch (sel) {
    case 1: return row(p->frame, 0);
    case 2: return row(p->frame, 1);
    case 3: return row(p->frame, 2);
    case 4: return scale(row(p->frame, 0), -1.0f);
    case 6: return scale(row(p->frame, 2), -1.0f);
    default: return scale(row(p->frame, 1), -1.0f);
    }
}

// A side test that lets the constraint rest: mode 1 keeps the tested point on
// the negative side, mode 2 on the positive side.
bool onItsSide(uint32_t side, float d) { return (side == 1 && d < 0.0f) || (side == 2 && d > 0.0f); }

// Point c is the pivot and is not moved. If a lies on the allowed side of c along axis2, nothing
// happens; otherwise a and b are both shifted, shared out by mass. With side 1, d 6, strength 1
// and equal masses, a moves by -3, leaving the rest to later steps.
void solveHingeSwing(QoverRigHinge* h)
{
    const QVec3 axis1 = axisOf(h->f1, h->sel1);
    const QVec3 axis2 = axisOf(h->f2, h->sel2);
    const float d     = dot(sub(h->a->pos, h->c->pos), axis2);
    if (onItsSide(h->side, d))
        return;
    const float ma = h->a->mass, mb = h->b->mass;
    if (h->a->kind != kQoverPointFixed)
        h->a->pos = add(h->a->pos, scale(axis2, h->strength * -d * ma / (mb + ma)));
    const float d2 = dot(sub(h->b->pos, h->c->pos), axis1);
    if (h->b->kind != kQoverPointFixed)
        h->b->pos = add(h->b->pos, scale(axis1, h->strength * -d2 * mb / (ma + mb)));
}

void solveHingeTwist(QoverRigHinge* h)
{
    const QVec3 axis1 = axisOf(h->f1, h->sel1);
    const float d     = dot(sub(h->b->pos, h->c->pos), axis1);
    if (onItsSide(h->side, d))
        return;
    const float ma = h->a->mass, mb = h->b->mass;
    QVec3       corr = scale(axis1, h->strength * -d * ma / (mb + ma));
    const float len  = std::sqrt(dot(corr, corr));
    // Caps the correction at 4 units a step. With strength 1, equal masses and d 20 it would be
    // 10, so a badly turned limb comes back over several steps.
    if (len > 4.0f)
        corr = scale(corr, 4.0f / len);
    if (h->a->kind != kQoverPointFixed)
        h->b->pos = add(h->b->pos, corr);
}

// Here strength holds the bone's length, as set by addHinge. Point b moves 3.875 percent of the
// way to the spot that far from a against b's own y axis; a stays put.
void solveBone(QoverRigHinge* h)
{
    const QVec3 target = sub(h->a->pos, scale(row(h->b->frame, 1), h->strength));
    h->b->pos          = add(h->b->pos, scale(sub(h->b->pos, target), -0.03875f));
}

// Moves nothing yet: it adds where each end would have to be, times the weight, and qoverRigRelax
// divides by the weight sum. The outcome thus does not hinge on stick order. With rest 10, a at 14
// and b at 0 on one axis, a asks for 10 and b for 4. The ends must not coincide, as there would be
// no direction.
void solveStick(QoverRigStick* s, float weight)
{
    QVec3 r = sub(s->a->pos, s->b->pos);
    qoverUnit(&r);
    r = scale(r, s->rest);
    s->a->target = add(s->a->target, scale(add(s->b->pos, r), weight));
    s->b->target = add(s->b->target, scale(sub(s->a->pos, r), weight));
    s->a->weightSum += weight;
    s->b->weightSum += weight;
}

// Strengthens the stick when c's y axis points against d's x axis: weight 16, factor 8 and a dot
// product of -0.5 give 16 + 4 = 20.
void solveStickLinked(QoverRigStick* s)
{
    const float d = dot(row(s->c->frame, 1), row(s->d->frame, 0));
    solveStick(s, d < 0.0f ? s->weight - d * s->factor : s->weight);
}

// Sphere of radius 20 against the face's plane along the step from - to.
bool faceContact(const QBspNearFace* e, const QVec3& v, const QVec3& from, const QVec3& to, QVec3* contact,
                 QVec3* normal)
{
    QBspFace*   f  = e->face;
    QVec3       n  = f->normal;
    qoverUnit(&n);
    const QVec3 v0 = {f->vertex[0][0], f->vertex[0][1], f->vertex[0][2]};
    // Stored in the face because qoverRigCollidePoint adds it up for the hit record.
    f->planeDist   = -dot(n, v0);
    *normal        = n;
    // A step shorter than about 0.32 units gives no usable path, so the face counts as touched and
    // the centre is set 20 units off its nearest point.
    if (dot(v, v) < 0.1f) {
        *contact = add(e->nearest, scale(f->normal, kRadius));
        return true;
    }
    const QVec3 N = f->normal;
    const float P = dot(n, v0);
    // Compares the span the sphere covers along the normal with the plane. Going from 60 to 44
    // above a plane at 0, the middle is 52 and the half span 8 + 20 = 28, so it cannot reach; from
    // 30 to 10 it can.
    const float m = (dot(from, N) + dot(to, N)) / 2.0f;
    const float h = std::fabs(dot(sub(to, from), N)) / 2.0f + kRadius;
    if (std::fabs(P - m) > h)
        return false;
    // Four halvings close in on the place where the centre is 20 from the plane. From 30 to 10
    // they end between 18.75 and 20, with middle 19.375; the last line then adds the missing 0.625
    // along the normal.
    QVec3 s = from, t = to;
    for (int i = 0; i < 4; i++) {
        const QVec3 mid = scale(add(s, t), 0.5f);
        if (dot(mid, N) - P < kRadius)
            t = mid;
        else
            s = mid;
    }
    const QVec3 M = scale(add(s, t), 0.5f);
    *contact      = add(M, scale(N, P - dot(M, N) + kRadius));
    return true;
}

// Null for an index not added yet, which is how the add functions refuse a bad point number.
QoverRigPoint* pointAt(QoverRig* rig, uint32_t i) { return i < rig->pointCount ? &rig->points[i] : nullptr; }
}  // namespace

void qoverVecSub(QVec3* out, const QVec3* a, const QVec3* b) { *out = sub(*a, *b); }

void qoverTransposeRotation(QMatrix* out, const QMatrix* m)
{
    // Copied first so that out and m may be the same matrix. The fourth row and column keep their
    // values.
    const QMatrix t = *m;
    *out            = t;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            out->m[r][c] = t.m[c][r];
}

// Each row of b is carried through a, so the order is b times a in row form. The inputs are
// copied, so out may be either of them, and the fourth row and column become zero.
void qoverMul3(QMatrix* out, const QMatrix* a, const QMatrix* b)
{
    const QMatrix A = *a, B = *b;
    *out            = QMatrix{};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            out->m[r][c] = float(double(B.m[r][0]) * A.m[0][c] + double(B.m[r][1]) * A.m[1][c] +
                                 double(B.m[r][2]) * A.m[2][c]);
}

void qoverCrossNeg(QVec3* out, const QVec3* a, const QVec3* b) { *out = scale(cross(*a, *b), -1.0f); }

// Moves v a fifth of the way to t: from 10 toward 20 gives 12.
void qoverBlendVec(QVec3* v, const QVec3* t) { *v = add(scale(*v, 0.8f), scale(*t, 0.2f)); }

void qoverZeroAngles(int16_t* angles) { angles[0] = angles[1] = angles[2] = 0; }

void qoverMatrixToAngles(const QMatrix* M, int16_t* out)
{
    // For a rotation this is the size of the middle angle's cosine. Near zero the first and third
    // angles turn about the same line, so the third is set to 0 and the first takes the whole
    // turn.
    const float s = std::sqrt(M->m[0][0] * M->m[0][0] + M->m[0][1] * M->m[0][1]);
    if (s > 0.01f) {
        out[0] = int16_t(qmathAtan2(M->m[1][2], M->m[2][2]));
        out[1] = int16_t(qmathAtan2(-M->m[0][2], s));
        out[2] = int16_t(qmathAtan2(M->m[0][1], M->m[0][0]));
    } else {
        out[0] = int16_t(qmathAtan2(-M->m[2][1], M->m[1][1]));
        out[1] = int16_t(qmathAtan2(-M->m[0][2], s));
        out[2] = 0;
    }
}

// Returns the length from before scaling. The vector must not be zero, as it is divided by that
// length.
float qoverUnit(QVec3* v)
{
    const float len = std::sqrt(dot(*v, *v));
    *v              = {v->x / len, v->y / len, v->z / len};
    return len;
}

QoverRig* qoverRigCreate()
{
    QoverRig* rig = static_cast<QoverRig*>(qmemStaticAlloc(sizeof(QoverRig)));
    // Zero means no points, sticks or hinges and no hit callback, so a new rig can be filled at
    // once.
    std::memset(rig, 0, sizeof *rig);
    // A rider rig of a released level may have been registered at this address.
    for (QoverRig*& r : gQoverRigs)
        if (r == rig)
            r = nullptr;
    return rig;
}

// Returns the new point's number, or kQoverRefused with the rig unchanged when the kind is out of
// range or the table is full.
uint32_t qoverRigAddPoint(QoverRig* rig, const QoverPointDesc* desc)
{
    if (desc->kind > kQoverPointBike || rig->pointCount >= kQoverRigPoints)
        return kQoverRefused;
    QoverRigPoint* p = &rig->points[rig->pointCount];
    *p               = QoverRigPoint{};
    p->kind          = desc->kind;
    p->pos = p->prev = desc->pos;
    p->mass          = desc->mass;
    p->bounce        = desc->bounce;
    p->friction      = desc->friction;
    return rig->pointCount++;
}

uint32_t qoverRigAddStick(QoverRig* rig, uint32_t a, uint32_t b, float weight)
{
    QoverRigPoint *pa = pointAt(rig, a), *pb = pointAt(rig, b);
    if (!pa || !pb || rig->stickCount >= kQoverRigSticks)
        return kQoverRefused;
    QoverRigStick* s = &rig->sticks[rig->stickCount];
    *s               = QoverRigStick{};
    s->kind          = kQoverStickPlain;
    s->weight        = weight;
    s->a             = pa;
    s->b             = pb;
    const QVec3 d    = sub(pa->pos, pb->pos);
    s->rest          = std::sqrt(dot(d, d));
    return rig->stickCount++;
}

uint32_t qoverRigAddStickLinked(QoverRig* rig, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float weight,
                                float factor)
{
    QoverRigPoint *pc = pointAt(rig, c), *pd = pointAt(rig, d);
    // Tested before the stick is added, so a refusal leaves no half-made stick behind.
    if (!pc || !pd)
        return kQoverRefused;
    const uint32_t i = qoverRigAddStick(rig, a, b, weight);
    if (i == kQoverRefused)
        return i;
    rig->sticks[i].kind   = kQoverStickLinked;
    rig->sticks[i].c      = pc;
    rig->sticks[i].d      = pd;
    rig->sticks[i].factor = factor;
    return i;
}

uint32_t qoverRigAddCorner(QoverRig* rig, uint32_t a, uint32_t b, uint32_t pa, uint32_t pb, uint32_t pc,
                           float weight)
{
    if (!pointAt(rig, pa) || !pointAt(rig, pb) || !pointAt(rig, pc))
        return kQoverRefused;
    const uint32_t i = qoverRigAddStick(rig, a, b, weight);
    if (i == kQoverRefused)
        return i;
    QoverRigStick* s = &rig->sticks[i];
    QMatrix        f;
    // The frame is built from the present pose, and the stored angle lies between its x axis and
    // the direction from a to b.
    qoverRigBuildFrame(rig, pa, pb, pc, &f);
    QVec3 d = sub(s->b->pos, s->a->pos);
    qoverUnit(&d);
    s->kind           = kQoverStickCorner;
    s->corner.angle   = qmathAcos(dot(d, row(f, 0)));
    s->corner.a       = uint8_t(pa);
    s->corner.b       = uint8_t(pb);
    s->corner.c       = uint8_t(pc);
    return i;
}

namespace {
uint32_t addHinge(QoverRig* rig, uint32_t kind, const QoverHingeDesc* d)
{
    QoverRigPoint *a = pointAt(rig, d->a), *b = pointAt(rig, d->b);
    if (!a || !b || rig->hingeCount >= kQoverRigHinges)
        return kQoverRefused;
    // Assembled in a local and copied into the rig once all the points are known to exist, so a
    // refused hinge leaves the table as it was.
    QoverRigHinge h{};
    h.kind = kind;
    h.a    = a;
    h.b    = b;
    if (kind == kQoverHingeBone) {
        const QVec3 v = sub(a->pos, b->pos);
        // A bone has no side or axis settings; its strength field carries the length between its
        // ends.
        h.strength    = std::sqrt(dot(v, v));
    } else {
        h.c  = pointAt(rig, d->c);
        h.f1 = pointAt(rig, d->f1);
        h.f2 = pointAt(rig, d->f2);
        if (!h.c || !h.f1 || !h.f2)
            return kQoverRefused;
        h.side     = d->side;
        h.sel1     = d->sel1;
        h.sel2     = d->sel2;
        h.strength = d->strength;
    }
    rig->hinges[rig->hingeCount] = h;
    return rig->hingeCount++;
}
}  // namespace

uint32_t qoverRigAddHingeSwing(QoverRig* rig, const QoverHingeDesc* d) { return addHinge(rig, kQoverHingeSwing, d); }
uint32_t qoverRigAddHingeTwist(QoverRig* rig, const QoverHingeDesc* d) { return addHinge(rig, kQoverHingeTwist, d); }
uint32_t qoverRigAddBone(QoverRig* rig, const QoverHingeDesc* d) { return addHinge(rig, kQoverHingeBone, d); }

void qoverRigSetHitCallback(QoverRig* rig, QoverRigHitFn fn) { rig->hit = fn; }

// Clears the rider's 15 joints first, so the points are seeded from the unbent pose. Only pos is
// written; callers must bring prev into line.
void qoverRigLoadPose(QoverRig* rig, QActor* rider)
{
    std::memset(rider->pose->rec[0].joints, 0, 15 * sizeof rider->pose->rec[0].joints[0]);
    const QVec3 head = {0.0f, -25.0f, 0.0f};
    for (uint32_t i = 0; i < 14 && i < rig->pointCount; i++)
        qactorGetBonePos(rider, kRiderParts[i], &head, &rig->points[i].pos, i == 13 ? 1 : 0);
}

QoverRig* qoverRigCreateRider(QActor* rider, int bouncy)
{
    QoverRig* rig = qoverRigCreate();
    for (uint32_t i = 0; i < 14; i++) {
        // The heavier point 0 gives way less to its sticks. The bouncy value returns 1.75 * 0.95 =
        // 1.66 times the inward speed on a hit, against 0.57 for the normal one.
        const QoverPointDesc d = {kQoverPointMoving, {0.0f, 0.0f, 0.0f}, i == 0 ? 0.4f : 0.1f,
                                  bouncy ? 1.75f : 0.6f, 1.0f};
        qoverRigAddPoint(rig, &d);
    }
    qoverRigLoadPose(rig, rider);
    // Shifts the whole rig so that its smallest y, the topmost point, becomes 0; stick lengths are
    // unaffected. The search starts at 500, so a rig lying wholly beyond that is shifted by 500.
    float least = 500.0f;
    for (uint32_t i = 0; i < rig->pointCount; i++)
        if (rig->points[i].pos.y < least)
            least = rig->points[i].pos.y;
    for (uint32_t i = 0; i < rig->pointCount; i++) {
        rig->points[i].pos.y -= least;
        rig->points[i].prev = rig->points[i].pos;
    }
    // Comes after the pose is loaded, since the rest lengths are measured here.
    for (const StickDef& s : kRiderSticks)
        qoverRigAddStick(rig, s.a, s.b, s.weight);
    for (const HingeDef& h : kRiderHinges)
        h.twist ? qoverRigAddHingeTwist(rig, &h.d) : qoverRigAddHingeSwing(rig, &h.d);
    std::memcpy(gQoverStickIdx, kLimbSticks, sizeof gQoverStickIdx);
    std::memcpy(gQoverBackIdx, kBackSticks, sizeof gQoverBackIdx);
    std::memcpy(gQoverHingeIdx, kHingeRoles, sizeof gQoverHingeIdx);
    gQoverRigs[gQoverRigNext] = rig;
    gQoverRigNext ^= 1;
    return rig;
}

QoverRig* qoverRigCreateTriangle()
{
    QoverRig* rig = qoverRigCreate();
    for (const QVec3& p : kBikePoints) {
        const QoverPointDesc d = {kQoverPointBike, p, 0.1f, 0.8f, 0.4f};
        qoverRigAddPoint(rig, &d);
    }
    // The rest lengths come out as 50, 50 and 60.
    qoverRigAddStick(rig, 0, 1, 16.0f);
    qoverRigAddStick(rig, 0, 2, 16.0f);
    qoverRigAddStick(rig, 1, 2, 16.0f);
    return rig;
}

int qoverRigCollidePoint(QoverRigPoint* p, float* impact, QoverRigHit* hit)
{
    // Cleared before the early returns, so the flag tells about this step even when no face is
    // near.
    p->flags &= uint16_t(~kQoverTouched);
    const QVec3 v = p->vel;
    // Points faster than 100 units a step are not collided.
    if (dot(v, v) > 10000.0f)
        return 0;
    *hit                  = QoverRigHit{};
    const QVec3    centre = scale(add(add(p->prev, p->pos), v), 0.5f);
    QBspNearQuery* q      = qbspFindFaceNear(&centre, std::sqrt(dot(v, v)) / 2.0f + kRadius, 1.0f);
    if (!q || !q->faces || !q->faces[0].face)
        return 0;
    // The tested path runs from the previous position to one step beyond the present one, so a
    // contact is found ahead of time.
    const QVec3 to = add(p->pos, v);
    uint32_t    count = 0;
    QVec3       contactSum = {}, normalSum = {};
    for (QBspNearFace* e = q->faces; e->face; e++) {
        QVec3 c, n;
        if (!faceContact(e, v, p->prev, to, &c, &n))
            continue;
        p->flags |= kQoverTouched;
        count++;
        contactSum = add(contactSum, c);
        normalSum  = add(normalSum, n);
        hit->planeNormal = add(hit->planeNormal, e->face->normal);
        hit->planeDist += e->face->planeDist;
        // With several faces touched, the last one in the list decides kind, prop and material,
        // while normals and contacts are averaged.
        if (e->prop) {
            hit->kind        = 2;
            hit->objectIndex = e->prop->treeIndex;
            hit->prop        = e->prop;
        } else {
            hit->kind        = 1;
            hit->objectIndex = 0;
            hit->material    = qbspGetMatRef(e->face);
        }
    }
    if (!count)
        return 0;
    QVec3       n;
    const QVec3 contact = scale(contactSum, 1.0f / float(count));
    if (dot(normalSum, normalSum) >= 0.001f) {
        n = normalSum;
        qoverUnit(&n);
        hit->planeNormal = scale(hit->planeNormal, 1.0f / float(count));
        hit->planeDist /= float(count);
    } else {
        // The normals cancel out, as between two opposed faces. The point is sent downward at 3;
        // since that runs along the substitute normal, the test below returns 0 and the point
        // stays flagged as touched without a hit being reported.
        n                = {0.0f, 1.0f, 0.0f};
        hit->planeNormal = {0.0f, 1.0f, 0.0f};
        hit->planeDist   = 0.0f;
        p->vel           = {0.0f, 3.0f, 0.0f};
    }
    const float s = dot(n, p->vel);
    // Already moving away from the surface, so there is nothing to bounce.
    if (s > 0.0f)
        return 0;
    *impact = -s;
    if (dot(p->vel, p->vel) >= 1.0f) {
        // Motion along the surface is cut by friction and motion into it reversed. With normal (0,
        // -1, 0), velocity (10, 8, 0), friction 1 and bounce 0.6, the result is 10 * 0.65 = 6.5
        // sideways and 8 * 0.95 * 0.6 = 4.56 upward.
        p->vel = add(scale(sub(p->vel, scale(n, s)), 1.0f - 0.35f * p->friction),
                     scale(scale(scale(n, -s), 0.95f), p->bounce));
    } else {
        // Under one unit a step the point comes to rest, and qoverRigResolvePoint then leaves it
        // alone.
        p->vel = {0.0f, 0.0f, 0.0f};
        p->flags |= kQoverResting;
    }
    p->pos       = contact;
    hit->contact = contact;
    return 1;
}

// Pushes a point that was placed by hand out of the faces by averaging its contacts. Velocity is
// untouched, and prev must still hold the position before the move.
void qoverRigResolvePoint(QoverRigPoint* p)
{
    const QVec3 d = sub(p->pos, p->prev);
    if (p->flags & kQoverResting)
        return;
    QBspNearQuery* q = qbspFindFaceNear(&p->pos, std::sqrt(dot(d, d)) / 2.0f + kRadius, 1.0f);
    if (!q || !q->faces)
        return;
    uint32_t count = 0;
    QVec3    sum   = {};
    for (QBspNearFace* e = q->faces; e->face; e++) {
        QVec3 c, n;
        if (faceContact(e, d, p->prev, add(p->pos, d), &c, &n)) {
            sum = add(sum, c);
            count++;
        }
    }
    if (count)
        p->pos = scale(sum, 1.0f / float(count));
}

void qoverRigRelax(QoverRig* rig)
{
    const uint32_t np = rig->pointCount < kQoverRigPoints ? rig->pointCount : kQoverRigPoints;
    for (uint32_t i = 0; i < np; i++) {
        QoverRigPoint* p = &rig->points[i];
        p->prev          = p->pos;
        if (p->kind != kQoverPointFixed) {
            p->vel.y += kGravity;
            p->pos = add(p->pos, p->vel);
        }
        // The solver works relative to the rig's origin. Fixed points are shifted too, so that
        // sticks can measure against them.
        p->pos = sub(p->pos, rig->origin);
    }
    if (!rig->firstStep) {
        for (uint32_t i = 0; i < rig->hingeCount && i < kQoverRigHinges; i++) {
            QoverRigHinge* h = &rig->hinges[i];
            switch (h->kind) {
            case kQoverHingeSwing: solveHingeSwing(h); break;
            case kQoverHingeTwist: solveHingeTwist(h); break;
            case kQoverHingeBone: solveBone(h); break;
            default: break;
            }
        }
    }
    // Hinges run once and sticks twice after them, so the sticks have the last word on lengths.
    for (int pass = 0; pass < 2; pass++) {
        for (uint32_t i = 0; i < np; i++) {
            QoverRigPoint* p = &rig->points[i];
            // A point's own position counts with its mass. For a rider point of mass 0.1 on a
            // single stick of weight 24 that is 0.1 / 24.1, about 0.4 percent, so the stick nearly
            // decides.
            p->weightSum     = p->mass;
            p->target        = scale(p->pos, p->mass);
        }
        for (uint32_t i = 0; i < rig->stickCount && i < kQoverRigSticks; i++) {
            QoverRigStick* s = &rig->sticks[i];
            if (s->kind == kQoverStickPlain)
                solveStick(s, s->weight);
            else if (s->kind == kQoverStickLinked) {
                solveStickLinked(s);
                solveStick(s, s->weight);
            }
        }
        for (uint32_t i = 0; i < np; i++) {
            QoverRigPoint* p = &rig->points[i];
            // Stays as an anchor: its neighbours are drawn to it, but it does not give way.
            if (p->kind == kQoverPointFixed)
                continue;
            const double w = p->weightSum;
            p->pos = {float(p->target.x / w), float(p->target.y / w), float(p->target.z / w)};
        }
    }
    QVec3 moved = {};
    float mass  = 0.0f;
    for (uint32_t i = 0; i < np; i++) {
        QoverRigPoint* p = &rig->points[i];
        if (p->kind == kQoverPointFixed) {
            // Prev still holds the position from before the origin was subtracted, so this
            // restores it exactly.
            p->pos = p->prev;
            continue;
        }
        p->pos = add(p->pos, rig->origin);
        // Includes what the hinges and sticks corrected, which is how their pull carries over into
        // the next step.
        p->vel = sub(p->pos, p->prev);
        float       impact = 0.0f;
        QoverRigHit hit{};
        if (qoverRigCollidePoint(p, &impact, &hit) && rig->hit)
            rig->hit(rig, i, impact, &hit);
        // Tested again because the hit callback may have fixed the point; it then returns to where
        // the step began and is left out of the mass centre.
        if (p->kind != kQoverPointFixed) {
            moved = add(moved, scale(sub(p->pos, rig->origin), p->mass));
            mass += p->mass;
        } else {
            p->pos = p->prev;
        }
    }
    for (uint32_t i = 0; i < np; i++) {
        QoverRigPoint* p = &rig->points[i];
        // Touched points keep the velocity the collision gave them; deriving it from the positions
        // again would wipe out the bounce.
        if (!(p->flags & kQoverTouched))
            p->vel = sub(p->pos, p->prev);
    }
    // The origin follows the mass centre of the points that can move, and stays where it is when
    // all are fixed.
    if (mass > 0.0f)
        rig->origin = add(rig->origin, divide(moved, mass));
}

// The x axis runs from the middle of b and c to a, and z from c to b. They are at right angles
// only when a is equally far from b and c, which the bike's two 50 unit sticks work to keep.
void qoverRigBuildFrame(const QoverRig* rig, uint32_t a, uint32_t b, uint32_t c, QMatrix* out)
{
    const QVec3 mid = scale(add(rig->points[b].pos, rig->points[c].pos), 0.5f);
    QVec3       x   = sub(rig->points[a].pos, mid);
    QVec3       z   = sub(rig->points[b].pos, rig->points[c].pos);
    qoverUnit(&x);
    qoverUnit(&z);
    *out = QMatrix{};
    setRow(out, 0, x);
    setRow(out, 1, cross(z, x));
    setRow(out, 2, z);
}

void qoverStartBikeMotion(QoverRig* rig, QActor* bike, const QMatrix* m, const QVec3* velocity, const QAngle* spin)
{
    for (uint32_t i = 0; i < 3 && i < rig->pointCount; i++) {
        QoverRigPoint* p = &rig->points[i];
        QVec3          q, turned;
        qmatrixTransformVector(&q, m, &kBikePoints[i]);
        qvec3RotateEuler(&turned, &q, spin);
        p->pos  = add(bike->position, q);
        // The distance the spin carries the point plus the travel, halved as for the rider. The
        // turned vector feeds the velocity alone; the position uses the unspun one.
        p->vel  = scale(add(sub(turned, q), *velocity), 0.5f);
        p->prev = p->pos;
        p->frame = QMatrix{};
        for (int r = 0; r < 3; r++)
            setRow(&p->frame, r, row(*m, r));
        // Also drops the resting flag left from an earlier motion.
        p->flags = 0;
    }
    rig->origin  = bike->position;
    bike->heading = 0;
    bike->euler[0] = bike->euler[1] = bike->euler[2] = 0;
}

void qoverStepBikeMotion(QoverRig* rig, QActor* bike)
{
    qoverRigRelax(rig);
    QMatrix f, orient{};
    qoverRigBuildFrame(rig, 0, 1, 2, &f);
    const QVec3 x = row(f, 0), y = row(f, 1), z = row(f, 2);
    // For the undeformed triangle x is (0, 1, 0) and z is (1, 0, 0), so this order of rows gives
    // back the bike's own axes.
    setRow(&orient, 0, z);
    setRow(&orient, 1, x);
    setRow(&orient, 2, y);
    for (uint32_t i = 0; i < 3 && i < rig->pointCount; i++)
        rig->points[i].frame = orient;
    const QAngle zero[3] = {0, 0, 0};
    QMatrix      out;
    qactorOrient(bike, zero, &x, &orient, &out);
    // Read after the relax, which has just moved the origin to the mass centre.
    bike->position = rig->origin;
    if (bike->pose)
        bike->pose->rec[0].height = 0.0f;
}
