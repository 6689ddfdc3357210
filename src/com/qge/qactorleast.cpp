// Least form of the actor maths the motion sampler, the rag doll and the limb
// solver use, until the actor module exists: weak, so its own definitions
// replace these.
#include <cmath>

#include "com/qge/LmIF/lmifqactor.h"
#include "com/qge/qactor.h"

namespace {
// The rider skeleton: each joint's offset from its parent, and each part's
// chain of joints up to the root.
const QVec3 kSkeleton[15] = {
    {0.0f, 0.0f, 0.0f},          {0.0f, -19.944f, 2.671f},  {0.0f, -36.756f, 1.555f},
    {18.274f, -35.97f, -0.572f}, {0.264f, 26.302f, 0.036f}, {-0.883f, 27.132f, -0.017f},
    {-18.274f, -28.97f, -0.572f}, {-0.265f, 24.302f, 0.0f}, {0.883f, 27.132f, -0.017f},
    {8.939f, 0.665f, 0.019f},    {-0.013f, 37.762f, -0.035f}, {0.0f, 33.151f, 0.456f},
    {-8.939f, 1.665f, 0.019f},   {0.013f, 37.762f, -0.035f}, {0.0f, 33.151f, 0.456f},
};
// Each row runs from the part to the root and ends with -1. qactorGetBonePos follows it in that
// order, so a child's rotation is applied before its parent's.
const int8_t kChains[15][6] = {
    {0, -1},          {1, 0, -1},       {2, 1, 0, -1},    {3, 1, 0, -1},    {4, 3, 1, 0, -1},
    {5, 4, 3, 1, 0, -1}, {6, 1, 0, -1}, {7, 6, 1, 0, -1}, {8, 7, 6, 1, 0, -1}, {9, 0, -1},
    {10, 9, 0, -1},   {11, 10, 9, 0, -1}, {12, 0, -1},    {13, 12, 0, -1},  {14, 13, 12, 0, -1},
};
// The parent of each part, -1 for the root. It has to agree with the second entry of each row in
// kChains; part 6, for one, has parent 1 in both.
const int8_t kParent[15] = {-1, 0, 1, 1, 3, 4, 1, 6, 7, 0, 9, 10, 0, 12, 13};

// The vector must not be null in length, as the division has no guard.
float unitInPlace(QVec3* v)
{
    const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    v->x /= len;
    v->y /= len;
    v->z /= len;
    return len;
}

QVec3 cross(const QVec3& a, const QVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A local copy of the angle extraction, so that the weak qactorOrient does not need another module
// for it. When s is near zero the first and third angles cannot be told apart, so euler[2] is
// fixed at 0 and euler[0] takes the whole turn.
void anglesFromMatrix(QActor* actor, const QMatrix* M)
{
    const float s = std::sqrt(M->m[0][0] * M->m[0][0] + M->m[0][1] * M->m[0][1]);
    if (s > 0.001f) {
        actor->euler[0] = int16_t(qmathAtan2(M->m[1][2], M->m[2][2]));
        actor->euler[1] = int16_t(qmathAtan2(-M->m[0][2], s));
        actor->euler[2] = int16_t(qmathAtan2(M->m[0][1], M->m[0][0]));
    } else {
        actor->euler[0] = int16_t(qmathAtan2(-M->m[2][1], M->m[1][1]));
        actor->euler[1] = int16_t(qmathAtan2(-M->m[0][2], s));
        actor->euler[2] = 0;
    }
    // Uses the signed m[0][0] where euler[1] uses the length s, so the heading can point anywhere
    // on the circle while euler[1] stays within a quarter turn.
    actor->heading = QAngle(qmathAtan2(-M->m[0][2], M->m[0][0]));
}
}  // namespace

// Both start at zero, which means no base turn and no flip until something sets them.
__attribute__((weak)) QAngle   gActorAngleBase;
__attribute__((weak)) uint32_t gActorAngleFlip;

// The subtraction is wrapped to 16 bits. With base 0x4000, world angle 0x5000 gives 0x1000;
// flipped, 0x3000 gives the same.
__attribute__((weak)) int32_t qactorAngleFromWorld(int32_t world)
{
    return int16_t(gActorAngleFlip ? gActorAngleBase - world : world - gActorAngleBase);
}

__attribute__((weak)) void qactorGetBonePos(const QActor* actor, uint32_t part, const QVec3* offset, QVec3* out,
                                            uint32_t flags)
{
    QVec3 p = (flags & 1) ? *offset : QVec3{0.0f, 0.0f, 0.0f};
    const QActorPoseRec* pose = &actor->pose->rec[0];
    // Only the part number is tested here, not actor->skeleton, so an actor of any skeleton is
    // walked along the rider's chain. A part of 15 or more gets just the height.
    for (int i = 0; part < 15 && kChains[part][i] >= 0; i++) {
        const int j = kChains[part][i];
        qvec3RotateX(&p, &p, pose->joints[j][0]);
        qvec3RotateY(&p, &p, -pose->joints[j][1]);
        qvec3RotateZ(&p, &p, pose->joints[j][2]);
        qvec3Add(&p, &p, &kSkeleton[j]);
    }
    p.y += pose->height;
    // Bit 2 throws the walked point away, height included, and carries offset through the scaling
    // and placing steps below.
    if (flags & 2)
        p = *offset;
    if (actor->flags & kQactorScaled)
        qvec3ScaleXYZ(&p, &p, actor->scale.x, actor->scale.y, actor->scale.z);
    // With bit 4 the result stays relative to the actor, though already scaled.
    if (!(flags & 4)) {
        const QAngle a[3] = {QAngle(actor->euler[0]), QAngle(-actor->euler[1]), QAngle(actor->euler[2])};
        qvec3RotateEuler(&p, &p, a);
        qvec3Add(&p, &p, &actor->position);
    }
    *out = p;
}

// up must not be parallel to the matrix's first row, since s would then have no length to divide
// by. The actor's angles are written even when out is null.
__attribute__((weak)) void qactorOrient(QActor* actor, const QAngle* angles, const QVec3* up, const QMatrix* matrix,
                                        QMatrix* out)
{
    const QVec3 u = {-up->x, -up->y, -up->z};
    QVec3       f = {matrix->m[0][0], matrix->m[0][1], matrix->m[0][2]};
    QVec3       s = cross(f, u);
    if (std::fabs(u.x * f.x + u.y * f.y + u.z * f.z) >= 0.01f) {
        // Drops from f its share along u, so that the three rows stand at right angles.
        f = cross(u, s);
        unitInPlace(&f);
    } else if (std::fabs(f.x * f.x + f.y * f.y + f.z * f.z - 1.0f) > 0.01f) {
        unitInPlace(&f);
    }
    unitInPlace(&s);
    QMatrix fus, turn, m;
    qmatrixIdentity(&fus);
    const QVec3* rows[3] = {&f, &u, &s};
    for (int r = 0; r < 3; r++) {
        fus.m[r][0] = rows[r]->x;
        fus.m[r][1] = rows[r]->y;
        fus.m[r][2] = rows[r]->z;
    }
    qmatrixIdentity(&turn);
    qmatrixRotateEuler(&turn, &turn, angles);
    qmatrixMul(&m, &fus, &turn);
    // Takes the level's base out of the matrix for the angle extraction. The later turn by -c
    // restores it, so out keeps the base while the actor's angles do not.
    const int32_t c = gActorAngleFlip ? gActorAngleBase : -int32_t(gActorAngleBase);
    if (gActorAngleBase) {
        QMatrix ry, t;
        qmatrixIdentity(&ry);
        qmatrixRotateY(&ry, &ry, c);
        qmatrixMul(&t, &m, &ry);
        m = t;
    }
    anglesFromMatrix(actor, &m);
    if (gActorAngleBase) {
        QMatrix ry, t;
        qmatrixIdentity(&ry);
        qmatrixRotateY(&ry, &ry, -c);
        qmatrixMul(&t, &m, &ry);
        m = t;
    }
    // Row 1 was built from the negated up vector, and this turns it back.
    QVec3 y = {-m.m[1][0], -m.m[1][1], -m.m[1][2]};
    unitInPlace(&y);
    m.m[1][0] = y.x;
    m.m[1][1] = y.y;
    m.m[1][2] = y.z;
    if (out)
        *out = m;
}

__attribute__((weak)) void qactorGetMatrix(const QActor* actor, QMatrix* out)
{
    // A null pose counts as three zero angles, leaving only the actor's own rotation.
    const int16_t* j = actor->pose ? actor->pose->rec[0].joints[0] : nullptr;
    const QAngle   root[3] = {QAngle(j ? j[0] : 0), QAngle(j ? j[1] : 0), QAngle(j ? j[2] : 0)};
    const QAngle   own[3]  = {QAngle(actor->euler[0]), QAngle(actor->euler[1]), QAngle(actor->euler[2])};
    qmatrixIdentity(out);
    qmatrixRotateEuler(out, out, root);
    qmatrixRotateEuler(out, out, own);
}

// Without the models, a part's position and length come from the rider skeleton.
__attribute__((weak)) void qactorGetPartPosition(QActor* actor, uint32_t part, const QVec3* offset, QVec3* out)
{
    qactorGetBonePos(actor, part, offset, out, 1);
}

// Gives the same result as qactorGetPartPosition, because nothing here has to be brought up to
// date first.
__attribute__((weak)) void qactorGetPartPositionNoSync(QActor* actor, uint32_t part, const QVec3* offset, QVec3* out)
{
    qactorGetBonePos(actor, part, offset, out, 1);
}

__attribute__((weak)) float qactorGetPartLength(QActor*, uint32_t part)
{
    // The root has no parent and so no length; unknown parts also give 0.
    if (part >= 15 || kParent[part] < 0)
        return 0.0f;
    // The length is the distance from the parent joint, unscaled: part 4 gives about 26.3, its
    // offset from part 3. The actor is not looked at.
    QVec3 v = kSkeleton[part];
    return float(qvec3Length(&v));
}

// Least forms of the creation calls the level roller makes: a table of 64
// records, a person with its pose block from the static heap.
#include "Qge/QgeMods/qmem.h"

namespace {
// Static storage starts out zeroed, so all records have type 0, meaning free, without an init
// call.
QActor gLeastActors[64];
}  // namespace

// Takes the first free record and returns null when all 64 are in use. A type other than 1 gets no
// pose block and keeps a radius of 0.
__attribute__((weak)) QActor* qactorCreate(uint32_t type)
{
    for (QActor& a : gLeastActors)
        if (a.type == 0) {
            // Wipes what an earlier user left in the record before the new values go in.
            a       = QActor{};
            a.type  = type;
            a.flags = 1;
            a.scale = {1.0f, 1.0f, 1.0f};
            if (type == 1) {
                a.pose = static_cast<QActorPose*>(qmemStaticAlloc(sizeof(QActorPose)));
                *a.pose = QActorPose{};
                a.pose->rec[0].jointCount = kQactorJoints;
                // Visible and has a pose: kQactorVisible | kQactorHasPose.
                a.flags  = 0x05;
                a.radius = 220.0f;
            }
            return &a;
        }
    return nullptr;
}

// Only the count is set; partHashes and mirrorMap stay zero in this form, so code that looks parts
// up by them finds nothing useful.
__attribute__((weak)) void qactorSetupRider(QActor* actor) { actor->partCount = 15; }
__attribute__((weak)) void qactorSetupBike(QActor* actor) { actor->partCount = 10; }
// This form keeps no pose tables, so there is nothing to reset.
__attribute__((weak)) void qactorClearPoseTables() {}
