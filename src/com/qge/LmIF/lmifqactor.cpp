/*
 * Carries an actor's pose onto the nodes of its model and answers questions about where a part
 * lies. Part numbers go through nodeOf, which picks the rider or bike table by the actor's
 * skeleton and looks the nodes up by name hash on first use. Those tables are shared per player
 * and hold until qactorClearPoseTables resets them, so the tables must be cleared before a
 * player's model is replaced. qactorSyncPose pushes joint angles, position and heading to the
 * model and its shadow; the plain position query does this first, the others read the model as it
 * stands.
 */
#include "com/qge/LmIF/lmifqactor.h"

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmifqactorleast.h"

// Indexed by player, so a player number must be 0 or 1. The nodes come from the model of the actor
// that first asked, and later queries reuse them whatever actor they pass.
QactorPartTable gQactorPose[2];

namespace {
// The arms' model nodes lie a quarter turn about z from the pose's frame.
const QAngle kTwistPlus[3]  = {0, 0, 0x4000};
const QAngle kTwistMinus[3] = {0, 0, QAngle(-0x4000)};

// "After" multiplies the quarter turn onto the joint's own turn; "around" also puts the opposite
// quarter turn in front of it.
enum ArmTwist { kTwistNone, kTwistAfterPlus, kTwistAroundPlus, kTwistAfterMinus, kTwistAroundMinus };

uint32_t gQactorArmHashesGroup[6];
bool     gQactorArmHashesKept;

// Runs parallel to kArmTwists: the index found here picks the twist there, so both must keep the
// same order.
const char* const kArmNames[6]  = {"LeftUpArm", "LeftLowArm", "LeftHand", "RightUpArm", "RightLowArm", "RightHand"};
const ArmTwist    kArmTwists[6] = {kTwistAfterPlus,  kTwistAroundPlus,  kTwistAroundPlus,
                                   kTwistAfterMinus, kTwistAroundMinus, kTwistAroundMinus};

ArmTwist twistOf(uint32_t hash)
{
    // The six names are hashed once, on the first call; the flag is set only after the table is
    // full.
    if (!gQactorArmHashesKept) {
        for (int i = 0; i < 6; i++)
            gQactorArmHashesGroup[i] = qstrHash(kArmNames[i]);
        gQactorArmHashesKept = true;
    }
    for (int i = 0; i < 6; i++)
        if (gQactorArmHashesGroup[i] == hash)
            return kArmTwists[i];
    return kTwistNone;
}

// Plus and minus undo each other. An upper arm gives q1, plus and a lower arm minus, q2, plus;
// chained, the inner pair cancels and q1, q2, plus remains, so the quarter turn does not pile up
// down the arm.
void partRotation(uint32_t hash, const int16_t* joint, QQuat* out)
{
    const QAngle angles[3] = {QAngle(joint[0]), QAngle(joint[1]), QAngle(joint[2])};
    QQuat        q, plus, minus, t;
    qquatFromEuler(&q, angles, 0);
    const ArmTwist twist = twistOf(hash);
    if (twist == kTwistNone) {
        *out = q;
        return;
    }
    qquatFromEuler(&plus, kTwistPlus, 0);
    qquatFromEuler(&minus, kTwistMinus, 0);
    switch (twist) {
    case kTwistAfterPlus:
        qquatMul(out, &q, &plus);
        break;
    case kTwistAroundPlus:
        qquatMul(&t, &minus, &q);
        qquatMul(out, &t, &plus);
        break;
    case kTwistAfterMinus:
        qquatMul(out, &q, &minus);
        break;
    // Reached only by kTwistAroundMinus, since kTwistNone has returned above.
    default:
        qquatMul(&t, &plus, &q);
        qquatMul(out, &t, &minus);
        break;
    }
}

// The object system's turn by three angles.
void setAngles(QObj* object, const QAngle* angles)
{
    QQuat q;
    qquatFromEuler(&q, angles, 0);
    qobjSetRotation(object, &q);
}

// Every entry is written: a name the model lacks, or an actor without a model, leaves null there,
// which the queries report as an unknown part.
void findParts(QActor* actor, const char* const* names, uint32_t count, QtwModelPartNode** nodes)
{
    for (uint32_t i = 0; i < count; i++)
        nodes[i] = actor->modelObj ? qtwmatFindNode(actor->modelObj, qstrHash(names[i])) : nullptr;
}

// Any skeleton other than 0 uses the bike table. A part number past the end of its table gives
// null instead of a read beyond it.
QtwModelPartNode* nodeOf(QActor* actor, uint32_t part, uint32_t player)
{
    QactorPartTable& t = gQactorPose[player];
    if (actor->skeleton != 0) {
        if (!t.bikeBuilt)
            qactorInitBikeParts(actor, player);
        return part < kQactorBikeParts ? t.bike[part] : nullptr;
    }
    if (!t.riderBuilt)
        qactorInitRiderParts(actor, player);
    return part < kQactorRiderParts ? t.rider[part] : nullptr;
}

void partPosition(QActor* actor, uint32_t part, const QVec3* offset, QVec3* out)
{
    QtwModelPartNode* node = nodeOf(actor, part, qactorViewPlayer());
    if (!node) {
        gQdebugPrint("%s %d %s\n", __FILE__, __LINE__, "testqactorGetAbsolutePartPosition: Unknown part");
        *out = QVec3{0.0f, 0.0f, 0.0f};
        return;
    }
    // the arm parts' axes are the model's turned a quarter about z
    QVec3 o = *offset;
    // Only a rider's parts 3 to 8 are turned. An offset of (2, 5, 7) becomes (5, -2, 7) for parts
    // 3 to 5 and (-5, 2, 7) for parts 6 to 8.
    if (actor->skeleton == 0 && part >= 3 && part <= 5)
        o = QVec3{offset->y, -offset->x, offset->z};
    else if (actor->skeleton == 0 && part >= 6 && part <= 8)
        o = QVec3{-offset->y, offset->x, offset->z};
    qtwmatNodeToWorld(actor->modelObj, node, &o, out, 1);
}
}  // namespace

uint32_t qactorViewPlayer() { return comdataGetViewPlayer(); }

void qactorInitRiderParts(QActor* actor, uint32_t player)
{
    findParts(actor, kQactorRiderPartNames, kQactorRiderParts, gQactorPose[player].rider);
    // Set even when no node was found, so a failed lookup is not tried again until the tables are
    // cleared.
    gQactorPose[player].riderBuilt = 1;
}

void qactorInitBikeParts(QActor* actor, uint32_t player)
{
    findParts(actor, kQactorBikePartNames, kQactorBikeParts, gQactorPose[player].bike);
    gQactorPose[player].bikeBuilt = 1;
}

void qactorClearPoseTables()
{
    // Only the flags are reset; the old node pointers stay but are not read, because nodeOf
    // rebuilds a table whose flag is 0.
    for (QactorPartTable& t : gQactorPose)
        t.riderBuilt = t.bikeBuilt = 0;
}

void qactorGetPartPosition(QActor* actor, uint32_t part, const QVec3* offset, QVec3* out)
{
    // The order matters: joints are set, then the model is updated, then the node is read, so that
    // the answer belongs to the current pose.
    qactorSyncPose(actor);
    if (actor->modelObj)
        qtwmatUpdate(actor->modelObj);
    partPosition(actor, part, offset, out);
}

void qactorGetPartPositionNoSync(QActor* actor, uint32_t part, const QVec3* offset, QVec3* out)
{
    partPosition(actor, part, offset, out);
}

float qactorGetPartLength(QActor* actor, uint32_t part)
{
    QtwModelPartNode* node = nodeOf(actor, part, qactorViewPlayer());
    if (!node) {
        gQdebugPrint("%s %d %s\n", __FILE__, __LINE__, "testqactorGetPartLength: Unknown part");
        return 0.0f;
    }
    QVec3 v;
    qtwmatNodeVector(actor->modelObj, node, &v);
    return float(qvec3Length(&v));
}

// Takes the player from the caller, where the position and length queries use the one the camera
// follows.
void qactorGetPartVector(QActor* actor, uint32_t part, QVec3* out, uint32_t player)
{
    QtwModelPartNode* node = nodeOf(actor, part, player);
    if (!node) {
        gQdebugPrint("%s %d %s\n", __FILE__, __LINE__, "testqactorGetPartLength: Unknown part");
        *out = QVec3{0.0f, 0.0f, 0.0f};
        return;
    }
    qtwmatNodeVector(actor->modelObj, node, out);
}

QtwModelPartNode* qactorGetPartNode(QActor* actor, uint32_t part, uint32_t player)
{
    return nodeOf(actor, part, player);
}

void qactorSyncPose(QActor* actor)
{
    QObj* objects[2] = {actor->modelObj, actor->shadowObj};
    // Without a model nothing is posed, not even a shadow that exists.
    if (!objects[0])
        return;
    QtwSkeleton*         model  = qobjGetSkeleton(objects[0]);
    QtwSkeleton*         shadow = objects[1] ? qobjGetSkeleton(objects[1]) : nullptr;
    const QActorPoseRec& pose   = actor->pose->rec[0];
    for (uint32_t i = 0; i < actor->partCount; i++) {
        const uint32_t   hash = actor->partHashes[i];
        QtwSkeletonNode* m    = model ? qtwmatFindSkeletonNode(model, hash) : nullptr;
        QtwSkeletonNode* s    = shadow ? qtwmatFindSkeletonNode(shadow, hash) : nullptr;
        // A part missing from the model is skipped for the shadow too; a part missing only from
        // the shadow still moves the model.
        if (!m) {
            gQdebugPrint("%s %d %s\n", __FILE__, __LINE__, "Missing hash function");
            continue;
        }
        QQuat q;
        partRotation(hash, pose.joints[i], &q);
        qtwmatSetNodeRotation(m, &q);
        if (s)
            qtwmatSetNodeRotation(s, &q);
    }
    // The pose's height is added to y alone, and the second and third angles change sign: (100,
    // 200, 300) is applied as (100, -200, -300).
    const QVec3  at        = {actor->position.x, actor->position.y + pose.height, actor->position.z};
    const QAngle angles[3] = {QAngle(actor->euler[0]), QAngle(-actor->euler[1]), QAngle(-actor->euler[2])};
    for (QObj* o : objects)
        if (o) {
            qobjSetPosition(o, &at);
            setAngles(o, angles);
        }
}

void qactorSyncRiderActors()
{
    QActor *rider, *bike;
    riderCurrentActors(&rider, &bike);
    if (rider)
        qactorSyncPose(rider);
    if (bike)
        qactorSyncPose(bike);
}
