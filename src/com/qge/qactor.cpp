/*
 * Keeps a fixed table of actor records and does the maths that places, turns and poses them.
 * qactorTableInit has to run first; qactorCreate then claims a free slot and qactorInit fills it,
 * giving a person a pose block from the static heap. Joint reads and writes work mainly on record
 * 0 of that block, placement on the actor record itself. The heading and rotation setters turn
 * game yaw into world yaw through the shared base and flip, and the getters turn it back.
 * Positions take the actor's scale only while kQactorScaled is set.
 */
#include "com/qge/qactor.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"
#include "com/qge/qmotion.h"

QActor*        gQactors;
const uint32_t gQactorMax = kQactorMax;
QAngle         gActorAngleBase;
uint32_t       gActorAngleFlip;
// Shared result of qactorGetRootPose, overwritten by each call that succeeds.
QActorRootPose gActorRootPoseTemp;

const char* const kQactorRiderPartNames[kQactorRiderParts] = {
    "Hips",       "Chest",     "Head",     "LeftUpArm",  "LeftLowArm",  "LeftHand",    "RightUpArm", "RightLowArm",
    "RightHand",  "LeftUpLeg", "LeftLowLeg", "LeftFoot", "RightUpLeg", "RightLowLeg", "RightFoot",
};
const char* const kQactorBikePartNames[kQactorBikeParts] = {
    "Hipsdeck", "Handlebars", "Sprocket", "RightPedal", "LeftPedal",
    "BackWheel", "FrontWheel", "LeftGrip", "RightGrip", "SeatGrip",
};

namespace {
// Entry i is the part on the other side of the body: the arms 3-5 swap with 6-8 and the legs 9-11
// with 12-14. Applying the map twice gives the part back. The order must match
// kQactorRiderPartNames.
const uint32_t kRiderMirror[kQactorRiderParts] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 12, 13, 14, 9, 10, 11};
const uint32_t kBikeMirror[kQactorBikeParts]   = {0, 1, 2, 4, 3, 5, 6, 7, 8, 9};

// The rider skeleton: each joint's offset from its parent, and each part's
// chain of joints up to the root.
const QVec3 kSkeleton[15] = {
    {0.0f, 0.0f, 0.0f},          {0.0f, -19.944f, 2.671f},  {0.0f, -36.756f, 1.555f},
    {18.274f, -35.97f, -0.572f}, {0.264f, 26.302f, 0.036f}, {-0.883f, 27.132f, -0.017f},
    {-18.274f, -28.97f, -0.572f}, {-0.265f, 24.302f, 0.0f}, {0.883f, 27.132f, -0.017f},
    {8.939f, 0.665f, 0.019f},    {-0.013f, 37.762f, -0.035f}, {0.0f, 33.151f, 0.456f},
    {-8.939f, 1.665f, 0.019f},   {0.013f, 37.762f, -0.035f}, {0.0f, 33.151f, 0.456f},
};
// Each row starts at the part itself and ends with -1. The longest chains, those of parts 5 and 8,
// hold five joints and so fill the row of six; a deeper skeleton needs wider rows. Both arms hang
// from joint 1, not from joint 2.
const int8_t kChains[15][6] = {
    {0, -1},          {1, 0, -1},       {2, 1, 0, -1},    {3, 1, 0, -1},    {4, 3, 1, 0, -1},
    {5, 4, 3, 1, 0, -1}, {6, 1, 0, -1}, {7, 6, 1, 0, -1}, {8, 7, 6, 1, 0, -1}, {9, 0, -1},
    {10, 9, 0, -1},   {11, 10, 9, 0, -1}, {12, 0, -1},    {13, 12, 0, -1},  {14, 13, 12, 0, -1},
};

// Divides by the length with no test for zero, so the vector must not be null. Returns the length
// it had before.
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

bool anyNotOne(const QVec3* s) { return s->x != 1.0f || s->y != 1.0f || s->z != 1.0f; }

// The turn that takes game axes to world axes, negated when the level is flipped. It is widened to
// a signed 32-bit value before the negation.
int32_t baseTurn() { return gActorAngleFlip ? -int32_t(gActorAngleBase) : int32_t(gActorAngleBase); }

// The names are stored only as hashes, in the same order as the mirror map, so one part index
// serves both arrays. count must not exceed kQactorJoints, the size of the two arrays.
void setupParts(QActor* actor, const char* const* names, const uint32_t* mirror, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        actor->partHashes[i] = qstrHash(names[i]);
        actor->mirrorMap[i]  = mirror[i];
    }
    actor->partCount = count;
}
}  // namespace

void qactorTableInit()
{
    // Each call takes a new block from the static heap, so pointers into an earlier table no
    // longer refer to live actors.
    gQactors = static_cast<QActor*>(qmemStaticAlloc(uint32_t(sizeof(QActor)) * gQactorMax));
    std::memset(gQactors, 0, sizeof(QActor) * gQactorMax);
    // The motion banks are dropped together with the actors. qmotionLoadBank allows for this and
    // counts the fixed bank again when it is asked for the bank it already holds.
    gMotionBankCount = 0;
}

// Takes the lowest free slot. Before qactorTableInit the table pointer is null, the loop does not
// run, and the caller gets null just as it does when all slots are taken.
QActor* qactorCreate(uint32_t type)
{
    for (uint32_t i = 0; gQactors && i < gQactorMax; i++)
        if (gQactors[i].type == kQactorFree) {
            qactorInit(type, &gQactors[i]);
            return &gQactors[i];
        }
    gQdebugPrint("QACTOR: Error - failed to allocate actor\n");
    return nullptr;
}

void qactorInit(uint32_t type, QActor* actor)
{
    // Clears whatever the slot's last user left behind, the pose and model pointers included,
    // since qactorClear resets only type and flags.
    std::memset(actor, 0, sizeof *actor);
    actor->type     = type;
    actor->flags    = kQactorVisible;
    actor->skeleton = 0;
    // The scale has to be one, not the zero left by memset, because readers such as qactorGetScale
    // hand it out whatever the flags say.
    actor->scale    = QVec3{1.0f, 1.0f, 1.0f};
    switch (type) {
    case kQactorPerson: {
        // Only persons get a pose block. The joint, height and bone functions follow actor->pose
        // without a null test, so they must not be called for an actor that has none.
        QActorPose* pose = static_cast<QActorPose*>(qmemStaticAlloc(uint32_t(sizeof(QActorPose))));
        std::memset(pose, 0, sizeof *pose);
        pose->rec[0].jointCount = kQactorJoints;
        // the old record kept the joint block's byte size in this word
        pose->rec[0].joints[kQactorJoints - 1][2] = int16_t(sizeof pose->rec[0].joints);
        actor->pose   = pose;
        actor->flags  = kQactorVisible | kQactorHasPose;
        actor->radius = 220.0f;
        break;
    }
    case kQactorProp:
        // Bit 0 is kQactorVisible; bits 4 and 6 have no name in the flag enum.
        actor->flags  = 0x51;
        actor->radius = 80.0f;
        break;
    case kQactorObject:
        actor->radius = 50.0f;
        break;
    default:
        break;
    }
}

void qactorDestroy(QActor* actor) { qactorClear(actor); }

void qactorClear(QActor* actor)
{
    // The type alone marks a slot as free, so the record can be handed out again at once. The
    // other fields keep their old values until qactorInit wipes them.
    actor->type  = kQactorFree;
    actor->flags = 0;
}

void qactorCopy(QActor* dst, const QActor* src)
{
    if (src->type != kQactorProp)
        QGE_FAIL("Only coded for prop types");
    // A shallow copy: both records then hold the same modelObj and shadowObj pointers. The
    // source's type is copied too, so the destination counts as in use.
    std::memcpy(dst, src, sizeof *dst);
}

void qactorSetupRider(QActor* actor) { setupParts(actor, kQactorRiderPartNames, kRiderMirror, kQactorRiderParts); }
void qactorSetupBike(QActor* actor) { setupParts(actor, kQactorBikePartNames, kBikeMirror, kQactorBikeParts); }

void qactorNop0() {}
void qactorNop1() {}
void qactorNop2() {}
// Stops the program on the spot; it does not return.
void qactorBreak() { __builtin_trap(); }

void     qactorSetFlag2(QActor* actor) { actor->flags |= kQactorFlag2; }
void     qactorClearFlag2(QActor* actor) { actor->flags &= ~kQactorFlag2; }
void     qactorSetFlag20(QActor* actor) { actor->flags |= kQactorFlag20; }
void     qactorClearFlag20(QActor* actor) { actor->flags &= ~kQactorFlag20; }
void     qactorSetField172(QActor* actor, uint8_t value) { actor->value8 = value; }
void     qactorSetField174(QActor* actor, uint16_t value) { actor->value16 = value; }
uint16_t qactorGetField174(const QActor* actor) { return actor->value16; }

void qactorSetAngleBase(QAngle base, uint32_t flip)
{
    gActorAngleBase = base;
    gActorAngleFlip = flip;
}

// Adds the level's base and wraps to 16 bits. With base 0x4000, game angle 0x1000 becomes 0x5000,
// or 0x3000 when flipped, since the angle is negated before the base is added.
int32_t qactorAngleToWorld(int32_t game)
{
    return int16_t((gActorAngleFlip ? -game : game) + int32_t(gActorAngleBase));
}

// The exact inverse of qactorAngleToWorld: with base 0x4000 and flip set, 0x3000 gives 0x4000 -
// 0x3000 = 0x1000. The two must be changed together.
int32_t qactorAngleFromWorld(int32_t world)
{
    return int16_t(gActorAngleFlip ? int32_t(gActorAngleBase) - world : world - int32_t(gActorAngleBase));
}

// Moves a by b in the level's turning sense. Only b changes sign, the base is not added, and the
// sum is not wrapped to 16 bits.
int32_t qactorOffsetAngle(int32_t a, int32_t b) { return a + (gActorAngleFlip ? -b : b); }

void qactorSetPos(QActor* actor, const QVec3* position) { actor->position = *position; }
void qactorGetPos(const QActor* actor, QVec3* out) { *out = actor->position; }

void qactorSetHeading(QActor* actor, int32_t game)
{
    const int32_t w = qactorAngleToWorld(game);
    // The yaw is held twice, as heading and as euler[1]. Both are written here because
    // qactorGetHeading reads the first and the matrix and position code the second.
    actor->heading  = QAngle(w);
    actor->euler[1] = int16_t(w);
}

int32_t qactorGetHeading(const QActor* actor) { return qactorAngleFromWorld(actor->heading); }

void qactorGetRotation(const QActor* actor, int16_t* out)
{
    out[0] = actor->euler[0];
    // Only the yaw depends on the level's base; the other two angles pass through unchanged.
    out[1] = int16_t(qactorAngleFromWorld(actor->euler[1]));
    out[2] = actor->euler[2];
}

void qactorSetRotation(QActor* actor, const int16_t* angles)
{
    const int32_t w = qactorAngleToWorld(angles[1]);
    actor->euler[0] = angles[0];
    actor->euler[1] = int16_t(w);
    actor->euler[2] = angles[2];
    actor->heading  = QAngle(w);
}

void qactorCopyRotation(QActor* dst, const QActor* src)
{
    // Both actors hold world angles, so nothing is converted, and the heading goes along to stay
    // in step with euler[1].
    std::memcpy(dst->euler, src->euler, sizeof dst->euler);
    dst->heading = src->heading;
}

void qactorSetScale(QActor* actor, const QVec3* scale)
{
    // Other types ignore the call and keep their old scale.
    if (actor->type != kQactorPerson && actor->type != kQactorProp && actor->type != 8)
        return;
    actor->scale = *scale;
    // Type 8 stores its scale but leaves kQactorScaled as it was.
    if (actor->type == 8)
        return;
    // The flag lets position code skip the multiplication for unit scale. It has to be cleared
    // again when the scale returns to one, so writing actor->scale directly would leave it out of
    // step.
    if (anyNotOne(scale))
        actor->flags |= kQactorScaled;
    else
        actor->flags &= ~kQactorScaled;
}

const QVec3* qactorGetScale(const QActor* actor) { return &actor->scale; }

void qactorSetExtent(QActor* actor, const QVec3* extent)
{
    actor->extent = *extent;
    // The radius becomes the largest of the three extents, so {10, 40, 25} gives 40. This replaces
    // the default radius set by qactorInit.
    float r       = extent->x;
    if (extent->y > r)
        r = extent->y;
    if (extent->z > r)
        r = extent->z;
    qactorSetRadius(actor, r);
}

void qactorSetRadius(QActor* actor, float radius) { actor->radius = radius; }

void qactorSetModel(QActor* actor, uint16_t id)
{
    // model and lodModels[0] hold the same id; qactorSetLodModel keeps the pair equal from its
    // side when lod is 0.
    actor->model        = id;
    actor->lodModels[0] = id;
}

void qactorSetLodModel(QActor* actor, uint32_t lod, uint16_t id)
{
    if (lod >= kQactorLods)
        QGE_FAIL("Exeeded maximum LODs for actor");
    actor->lodModels[lod] = id;
    if (lod == 0)
        actor->model = id;
}

uint16_t qactorGetModel(const QActor* actor) { return actor->model; }

void qactorShow(QActor* actor)
{
    // The flag is set even without a model object, so the state is kept on the actor and the
    // object is told only if there is one.
    actor->flags |= kQactorVisible;
    if (actor->modelObj)
        qobjSetVisible(actor->modelObj, 1);
}

void qactorHide(QActor* actor)
{
    actor->flags &= ~kQactorVisible;
    if (actor->modelObj)
        qobjSetVisible(actor->modelObj, 0);
}

void qactorSetTag(QActor* actor, uint32_t tag)
{
    if (tag == 0)
        actor->flags |= kQactorTag0;
    else
        gQdebugPrint("QACTOR: Unknown tag identifier \n");
}

void qactorClearTag(QActor* actor, uint32_t tag)
{
    if (tag == 0)
        actor->flags &= ~kQactorTag0;
    else
        gQdebugPrint("QACTOR: Unknown tag identifier \n");
}

void qactorSetAttachment(QActor* actor, const QVec3* point, uint32_t id)
{
    actor->attachPoint = *point;
    actor->attachment  = id;
}

void     qactorSetSkeleton(QActor* actor, uint32_t skeleton) { actor->skeleton = skeleton; }
uint32_t qactorGetSkeleton(const QActor* actor) { return actor->skeleton; }

void qactorSetJointAngles(QActor* actor, uint32_t joint, const int16_t* angles)
{
    // Copies three 16-bit angles into the current pose. joint is not checked and must be below
    // kQactorJoints.
    std::memcpy(actor->pose->rec[0].joints[joint], angles, 3 * sizeof(int16_t));
}

void qactorGetJointAngles(const QActor* actor, uint32_t joint, int16_t* out)
{
    std::memcpy(out, actor->pose->rec[0].joints[joint], 3 * sizeof(int16_t));
}

void  qactorSetHeight(QActor* actor, float height) { actor->pose->rec[0].height = height; }
float qactorGetHeight(const QActor* actor) { return actor->pose->rec[0].height; }

uint32_t qactorGetStepCount(const QActor* actor)
{
    // The type is tested first because other actors may have no pose to read.
    return actor->type == kQactorPerson ? actor->pose->rec[0].stepCount : 0u;
}

void qactorGetBasePos(const QActor* actor, QVec3* out)
{
    float h = actor->pose->rec[0].height;
    // Only the height is scaled; the actor's position is already in world units.
    if (actor->flags & kQactorScaled)
        h *= actor->scale.y;
    *out = actor->position;
    out->y += h;
}

void qactorAddRiderYaw(QActor* actor, int16_t angle)
{
    if (actor->type != kQactorPerson)
        QGE_FAIL("Not a person type");
    QActorPoseRec& rec = actor->pose->rec[0];
    // The first call saves the animated yaw of joint 2, and later calls add to that saved value,
    // not to the last result. With 100 saved, a call with 50 gives 150 and a following call with
    // 20 gives 120. The saved yaw stays in use for as long as kQactorHeadYaw is set.
    if (!(actor->flags & kQactorHeadYaw)) {
        rec.savedHeadYaw = rec.joints[2][1];
        actor->flags |= kQactorHeadYaw;
    }
    rec.joints[2][1] = int16_t(rec.savedHeadYaw + angle);
}

QActorRootPose* qactorGetRootPose(const QActor* actor)
{
    const QActorPoseRec& rec = actor->pose->rec[0];
    // Only a motion of kind 2 carries root motion, so callers must be ready for null.
    if (rec.trackCount != 2)
        return nullptr;
    QVec3 t = rec.rootTrans;
    // The translation is turned into world axes before it is scaled, so with unequal factors the
    // scale works along the world axes.
    qvec3RotateY(&t, &t, baseTurn());
    if (actor->flags & kQactorScaled)
        qvec3ScaleXYZ(&t, &t, actor->scale.x, actor->scale.y, actor->scale.z);
    gActorRootPoseTemp.translation = t;
    std::memcpy(gActorRootPoseTemp.angles, rec.rootAngles, sizeof rec.rootAngles);
    return &gActorRootPoseTemp;
}

void qactorCopyRootAngles(QActor* dst, const QActor* src)
{
    // The sampled root angles of src become the angles of joint 0 in dst, which is where
    // qactorGetMatrix looks for them.
    std::memcpy(dst->pose->rec[0].joints[0], src->pose->rec[0].rootAngles, 3 * sizeof(int16_t));
}

// Copies joints 1 to 9 and leaves the bike's joint 0 alone. Record 0 is the current pose, so
// sample slot 5 is record 6. Both actors need a pose block.
void qactorCopySecondaryJoints(QActor* rider, QActor* bike)
{
    // the sampler's slot 5 holds the bike's joints
    std::memcpy(bike->pose->rec[0].joints[1], rider->pose->rec[6].joints[1], 9 * 3 * sizeof(int16_t));
}

void qactorGetMatrix(const QActor* actor, QMatrix* out)
{
    const int16_t  none[3] = {0, 0, 0};
    // An actor without a pose uses zero root angles, which leaves just its own rotation.
    const int16_t* j       = actor->pose ? actor->pose->rec[0].joints[0] : none;
    const QAngle   root[3] = {QAngle(j[0]), QAngle(j[1]), QAngle(j[2])};
    const QAngle   own[3]  = {QAngle(actor->euler[0]), QAngle(actor->euler[1]), QAngle(actor->euler[2])};
    qmatrixIdentity(out);
    qmatrixRotateEuler(out, out, root);
    qmatrixRotateEuler(out, out, own);
}

void qactorFaceMatrix(QActor* actor, const QMatrix* matrix)
{
    const QAngle zero[3] = {0, 0, 0};
    // Row 1 of the matrix serves as the up vector, so the actor takes the matrix's own facing with
    // no extra turn.
    const QVec3  up      = {matrix->m[1][0], matrix->m[1][1], matrix->m[1][2]};
    qactorOrient(actor, zero, &up, matrix, nullptr);
}

// Builds a frame from the matrix's first row and the up vector, applies the extra turn, and stores
// the resulting angles in the actor. up should be of unit length and must not be parallel to that
// row, or the cross product has no direction. out may be null; the actor is updated either way.
void qactorOrient(QActor* actor, const QAngle* angles, const QVec3* up, const QMatrix* matrix, QMatrix* out)
{
    const QVec3 u = {-up->x, -up->y, -up->z};
    QVec3       f = {matrix->m[0][0], matrix->m[0][1], matrix->m[0][2]};
    // With f = (1, 0, 0) and up = (0, 1, 0), u is (0, -1, 0) and s comes out as (0, 0, -1).
    QVec3       s = cross(f, u);
    if (std::fabs(u.x * f.x + u.y * f.y + u.z * f.z) >= 0.01f) {
        // When f leans towards u, u x (f x u) leaves only the part of f at right angles to u.
        // Otherwise f is rescaled only if its squared length is off by more than 0.01.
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
    // The opposite of baseTurn: the level's base is taken out before the angles are read.
    const int32_t c = gActorAngleFlip ? gActorAngleBase : -int32_t(gActorAngleBase);
    if (gActorAngleBase) {
        QMatrix ry, t;
        qmatrixIdentity(&ry);
        qmatrixRotateY(&ry, &ry, c);
        qmatrixMul(&t, &m, &ry);
        m = t;
    }
    // The angles must be read here, between the two turns, while the base is out of the matrix.
    // The turn by -c that follows puts it back for the caller's copy.
    qactorAnglesFromMatrix(actor, &m);
    if (gActorAngleBase) {
        QMatrix ry, t;
        qmatrixIdentity(&ry);
        qmatrixRotateY(&ry, &ry, -c);
        qmatrixMul(&t, &m, &ry);
        m = t;
    }
    // The frame was built on the negated up vector, so row 1 is flipped back before it is handed
    // out.
    QVec3 y = {-m.m[1][0], -m.m[1][1], -m.m[1][2]};
    unitInPlace(&y);
    m.m[1][0] = y.x;
    m.m[1][1] = y.y;
    m.m[1][2] = y.z;
    if (out)
        *out = m;
}

void qactorAnglesFromMatrix(QActor* actor, const QMatrix* M)
{
    // s cannot be negative, so euler[1] stays within a quarter turn of zero. Near s = 0 the first
    // and third angles turn about the same axis; the other branch then puts the whole turn into
    // euler[0] and sets euler[2] to 0.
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
    // Taken from the signed m[0][0], the heading covers the full circle and can differ from
    // euler[1]. With m[0][0] = -1 and m[0][2] = 0, euler[1] is 0 but the heading is half a turn.
    actor->heading = QAngle(qmathAtan2(-M->m[0][2], M->m[0][0]));
}

// Starts from a fixed point 160 units along negative y and turns it by joints 0 and 1 and then by
// the actor's yaw alone; euler[0] and euler[2] play no part. Height is added before scaling so
// that it scales too, and the position comes last.
void qactorGetHeadPos(const QActor* actor, QVec3* out)
{
    const QActorPoseRec& pose = actor->pose->rec[0];
    QVec3                p    = {0.0f, -160.0f, 0.0f};
    for (int j = 0; j < 2; j++) {
        qvec3RotateZ(&p, &p, pose.joints[j][2]);
        qvec3RotateY(&p, &p, pose.joints[j][1]);
        qvec3RotateX(&p, &p, pose.joints[j][0]);
    }
    qvec3RotateY(&p, &p, -int32_t(actor->euler[1]));
    p.y += pose.height;
    if (actor->flags & kQactorScaled)
        qvec3ScaleXYZ(&p, &p, actor->scale.x, actor->scale.y, actor->scale.z);
    qvec3Add(out, &p, &actor->position);
}

// flags bit 1 starts from offset instead of the part's origin, bit 2 replaces the walked point
// with offset, and bit 4 leaves out the actor's rotation and position. offset may be null only
// when bits 1 and 2 are both clear.
void qactorGetBonePos(const QActor* actor, uint32_t part, const QVec3* offset, QVec3* out, uint32_t flags)
{
    QVec3                p    = (flags & 1) ? *offset : QVec3{0.0f, 0.0f, 0.0f};
    const QActorPoseRec* pose = &actor->pose->rec[0];
    // Walks from the part up to the root, turning by each joint before adding its offset from its
    // parent. With all joint angles zero, part 2 gives (0, -56.7, 4.226). For another skeleton, or
    // a part of 15 or more, the walk is skipped and only the height is added.
    for (int i = 0; actor->skeleton == 0 && part < 15 && kChains[part][i] >= 0; i++) {
        const int j = kChains[part][i];
        qvec3RotateX(&p, &p, pose->joints[j][0]);
        qvec3RotateY(&p, &p, -pose->joints[j][1]);
        qvec3RotateZ(&p, &p, pose->joints[j][2]);
        qvec3Add(&p, &p, &kSkeleton[j]);
    }
    p.y += pose->height;
    if (flags & 2)
        p = *offset;
    // Scaling is done for a bit 4 result as well, and before the actor's position is added, so the
    // position itself is not scaled.
    if (actor->flags & kQactorScaled)
        qvec3ScaleXYZ(&p, &p, actor->scale.x, actor->scale.y, actor->scale.z);
    if (!(flags & 4)) {
        const QAngle a[3] = {QAngle(actor->euler[0]), QAngle(-actor->euler[1]), QAngle(actor->euler[2])};
        qvec3RotateEuler(&p, &p, a);
        qvec3Add(&p, &p, &actor->position);
    }
    *out = p;
}
