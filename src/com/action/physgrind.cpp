// Grinds and stalls: the glide from the air onto an edge, face or prop found
// along the flight, sliding along edges with a balance swing, hopping to the
// next edge, standing on a lip or prop.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "com/action/fx.h"
#include "com/action/prop.h"

namespace {
// Angles here count 65536 to a turn, about 182.044 to a degree: 5461 is 30 degrees, 8192 is 45,
// 3640 is 20, 13653 is 75 and 2729 is 15.
constexpr int32_t kRollTilt      = 5461;
constexpr int32_t kFaceTilt      = 8192;
constexpr int32_t kPipeGrindTilt = 3640;
constexpr int32_t kSteepFace     = 13653;
constexpr int32_t kStallFall     = 2729;
constexpr int32_t kNextEdgeTurn  = 13652;
// Compared with a difference of squared distances: edges 100 and 110 away differ by 2100 and count
// as equally near, while 100 and 112 differ by 2544 and do not.
constexpr int32_t kAlignedWins   = 2500;
// Larger than the quarter turn physAxisAngle can reach, so the first edge within reach replaces
// it.
constexpr int32_t kNoAngle       = 0x7FFF;
constexpr float   kAnglePerDeg   = 182.044f;
constexpr float   kTiny          = 0.0001f;
constexpr float   kCandidates    = 400.0f;

// Copies of the search's choices, valid until the next search.
QBspEdge sNearest, sAligned, sNext;
QBspFace sFace;
QBspProp sProp;

bool acrossTrick(uint8_t trick) { return trick >= 39 && trick <= 41; }

// In 64 bits: level-wide differences square past 32.
int64_t squared(const QVec3& a, const QVec3& b)
{
    // Each square can reach 2^62, so three of them fit an unsigned sum but not a signed one; the
    // return clamps the total. Differences are truncated first, so offsets below one unit count as
    // zero.
    uint64_t sum = 0;
    for (float d : {a.x - b.x, a.y - b.y, a.z - b.z}) {
        const int64_t w = physTrunc(d);
        sum += uint64_t(w * w);
    }
    return sum > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(sum);
}

// A prop's axes as its model node stands now (a turning prop turns them);
// its angles at creation without one.
QMatrix propAxes(const QBspProp* prop)
{
    QMatrix axes;
    if (prop->placed && prop->placed->object) {
        QQuat q = prop->placed->object->rotation;
        qquatToMatrix(&axes, &q);
        return axes;
    }
    const QAngle angles[3] = {QAngle(prop->rotation[0]), QAngle(prop->rotation[1]), QAngle(prop->rotation[2])};
    qmatrixIdentity(&axes);
    qmatrixRotateEuler(&axes, &axes, angles);
    return axes;
}

// Edge directions may run either way, so callers flip them to match the rider; a perpendicular
// vector is left as it is.
QVec3 agree(const QVec3& v, const QVec3& with) { return physDot(v, with) < 0.0f ? physScale(v, -1.0f) : v; }

// A frame with the edge along it, or across it for tricks 39-41.
void edgeFrame(const RiderRec* r, const QVec3& dir, uint8_t trick, QVec3* forward, QVec3* up, QVec3* side)
{
    // The rider's side axis lies on the edge here and forward is made level by crossing with down.
    // For a vertical edge that cross product vanishes, and the rider's current axis stands in.
    if (acrossTrick(trick)) {
        *side    = agree(dir, physRow(r->orientation, 2));
        *forward = physUnitOr(physCross(*side, gPhysDown), physRow(r->orientation, 0));
        *up      = physCross(*forward, *side);
    } else {
        *forward = agree(dir, physRow(r->orientation, 0));
        *side    = physUnitOr(physCross(gPhysDown, *forward), physRow(r->orientation, 2));
        *up      = physCross(*forward, *side);
    }
}

QMatrix frameOf(const QVec3& forward, const QVec3& up, const QVec3& side)
{
    QMatrix m;
    physSetFrame(&m, forward, up, side);
    return m;
}

// The grind or stall sound's surface part.
uint32_t edgeCode(uint32_t type) { return type == 1 ? 7 : type == 2 ? 2 : 0; }

void touchOwner(const RiderRec* r, const QBspEdge* e)
{
    if (e->prop && e->prop->gameProp)
        propTouch(r->player, static_cast<PropRecord*>(e->prop->gameProp));
}
}  // namespace

// Returns a pointer to the shared sNext, which a later successful call overwrites. When nothing is
// found the result is null and *out is not written. On equal distances the first edge in the list
// wins.
QBspEdge* physFindNearestEdge(RiderRec* r, const QVec3* point, float radius, QVec3* out)
{
    QBspEdge** list    = qbspFindEdgesNear(point, radius);
    const bool onEdge  = r->physState == kPhysGrind && r->contactKind == kPhysContactGrindEdge && r->contact.edge;
    int64_t    best    = 0;
    bool       found   = false;
    for (int i = 0; list && list[i]; i++) {
        QBspEdge* e = list[i];
        // The edge being ground is skipped, otherwise it would usually be the closest and the
        // rider could not move on to another.
        if (onEdge && physEdgeEqual(e, r->contact.edge))
            continue;
        QVec3 q;
        physClosestPointOnEdge(point, e, &q);
        const int64_t d2 = squared(q, *point);
        if (!found || d2 < best) {
            best    = d2;
            found   = true;
            sNext   = *e;
            *out    = q;
        }
    }
    return found ? &sNext : nullptr;
}

// Simulates the coming flight step by step, looks for something to land on around each predicted
// point, then sets up the contact, target frame and glide. Returns old when nothing is found, or
// kPhysStallIn in place of a grind when the rider is too slow along the edge.
uint8_t physEnterGrindIn(RiderRec* r, uint8_t old, uint8_t now)
{
    const bool   stall     = now == kPhysStallIn;
    uint8_t      trick     = stall ? riderGetTrickKind(r) : riderGetTrickA(r);
    // Stalls with trick 42 or 43 look for props and faces only; everything else looks for edges
    // only.
    const bool   surfaces  = stall && (trick == 42 || trick == 43);
    const float  grow      = surfaces ? 30.0f : 10.0f;
    const int32_t steps    = stall ? gPhysStallInSteps : gPhysGrindInSteps;
    QVec3        p         = r->hipCentre;
    QVec3        m         = r->velocity;
    float        t         = old == kPhysAir ? gPhysEdgeSearchRadius : 50.0f;
    const int32_t limit    = physTrunc(gPhysGrindInRadiusGroup);
    // Starting from the squared limit means that no edge or face farther than this from the
    // predicted point can be chosen as nearest.
    int64_t      best      = int64_t(limit) * limit;
    const QVec3  forward   = physRow(r->orientation, 0);

    // the candidates, kept apart from the shared result list
    QBspEdge*  edges[kQbspListMax + 1];
    int        edgeCount = 0;
    QBspProp*  props[kQbspListMax + 1];
    int        propCount = 0;
    if (!surfaces) {
        QBspEdge** list = qbspFindEdgesNear(&r->hipCentre, kCandidates);
        gPhysDebugEdges = list;
        for (; list && list[edgeCount] && edgeCount < kQbspListMax; edgeCount++)
            edges[edgeCount] = list[edgeCount];
    } else if (QBspProp** list = qbspFindPropsNear(10, 13)) {
        for (; list[propCount] && propCount < kQbspListMax; propCount++)
            props[propCount] = list[propCount];
    }

    bool    haveNearest = false, haveAligned = false, haveFace = false, haveProp = false;
    QVec3   nearestAt{}, alignedAt{}, faceAt{};
    int32_t bestAngle = kNoAngle;
    QMatrix propFrame{};
    // A prop ends the search at once, but edges and faces are tried over all steps because a later
    // point may pass closer.
    for (int32_t i = 0; i < steps && !haveProp; i++) {
        const int64_t reach = physTrunc(t);
        for (int e = 0; e < edgeCount; e++) {
            QVec3 q;
            physClosestPointOnEdge(&p, edges[e], &q);
            // Measured from the rider's present position rather than the predicted one, so points
            // behind the start stay excluded throughout the flight.
            if (!(physDot(physSub(q, r->hipCentre), r->velocity) >= 0.0f))
                continue;
            const int64_t d2 = squared(q, p);
            if (d2 > reach * reach)
                continue;
            if (d2 < best) {
                sNearest    = *edges[e];
                nearestAt   = q;
                best        = d2;
                haveNearest = true;
            }
            // Tracks the edge best lined up with the rider separately from the nearest one; the
            // choice between them comes after the loop.
            const int32_t angle = physAxisAngle(edges[e]->direction, forward);
            if (angle < bestAngle) {
                sAligned    = *edges[e];
                alignedAt   = q;
                bestAngle   = angle;
                haveAligned = true;
            }
        }
        // Props and faces are examined on every fourth step, by which time the radius has grown by
        // 120: starting from 50, the checks use 50, 170, 290 and so on.
        if (surfaces && i % 4 == 0) {
            for (int k = 0; k < propCount && !haveProp; k++) {
                QBspProp*   prop = props[k];
                const QVec3 at   = {float(prop->position[0]), float(prop->position[1]), float(prop->position[2])};
                if (squared(at, p) > reach * reach)
                    continue;
                const QVec3 toProp = physSub(at, p);
                if (const PropRecord* game = static_cast<const PropRecord*>(prop->gameProp))
                    if (physDot(physRow(game->orientation, 0), toProp) > 0.0f)
                        continue;  // it faces away
                QVec3 ahead = toProp;
                ahead.y     = 0.0f;
                if (!(physDot(ahead, m) >= 0.0f))
                    continue;
                QVec3 level = physRow(propAxes(prop), 2);
                level.y     = 0.0f;
                // The prop's side axis is flattened and reversed to give the up axis. The fallback
                // is negated twice, so a prop whose side axis is vertical leaves the rider's own
                // up axis.
                const QVec3 up = physScale(physUnitOr(level, physScale(physRow(r->orientation, 1), -1.0f)), -1.0f);
                physSetRow(&propFrame, 1, up);
                sProp    = *prop;
                faceAt   = at;
                haveProp = true;
            }
            if (!haveProp)
                if (QBspNearQuery* near = qbspFindFaceNear(&p, t, 1.0f)) {
                    float bestY = haveFace ? faceAt.y : 0.0f;
                    for (QBspNearFace* f = near->faces; f && f->face; f++) {
                        // Keeps only steep level faces: the normal must be more than 75 degrees
                        // from the vertical axis, must not point along the flight, and the
                        // distance must be positive.
                        if (f->prop || (f->face->flags & 0x30) ||
                            int32_t(qmathAcos(std::fabs(f->face->normal.y))) <= kSteepFace ||
                            physDot(f->face->normal, m) > 0.0f || !(f->distance > 0.0f))
                            continue;
                        const int64_t d2 = squared(f->nearest, p);
                        // Y grows downward, so a smaller y is higher. After the first face, a
                        // replacement must be both closer to the path and higher up.
                        if (d2 < best && (!haveFace || f->nearest.y < bestY)) {
                            best     = d2;
                            faceAt   = f->nearest;
                            bestY    = faceAt.y;
                            sFace    = *f->face;
                            haveFace = true;
                        }
                    }
                }
        }
        // Gravity is added before the move, and the radius widens as the prediction gets farther
        // from the present.
        m.y += gPhysGravity;
        p = physAdd(p, m);
        t += grow;
    }

    uint8_t     kind;
    QVec3       target;
    const void* record;
    if (haveProp) {
        kind   = kPhysContactProp;
        target = faceAt;
        record = &sProp;
    } else if (haveFace) {
        kind   = kPhysContactStallTilt;
        target = faceAt;
        record = &sFace;
    } else if (haveNearest) {
        kind = kPhysContactGrindEdge;
        // Both distances are taken from the hip as it is now, not from the predicted points at
        // which the two edges were found. When they are nearly equal, alignment decides.
        const bool aligned =
            haveAligned && std::abs(squared(alignedAt, r->hipCentre) - squared(nearestAt, r->hipCentre)) < kAlignedWins;
        target = aligned ? alignedAt : nearestAt;
        record = aligned ? &sAligned : &sNearest;
    } else {
        // Nothing was found, and the rider's contact, target and glide fields have not been
        // written yet.
        return old;
    }

    // the glide's length
    const QVec3 v = r->velocity;
    const float h = std::sqrt(v.x * v.x + v.z * v.z);
    int32_t     T;
    // Mostly level flight takes its step count from horizontal distance over horizontal speed;
    // steeper flight solves the fall equation for the target's height.
    if (h >= std::fabs(v.y)) {
        if (h > kTiny) {
            const float dx = target.x - r->hipCentre.x, dz = target.z - r->hipCentre.z;
            T              = physTrunc(float(physTrunc(std::sqrt(dx * dx + dz * dz))) / h);
        } else {
            T = steps;
        }
    } else {
        // Solves dy = v*t + g*t*t/2. With g 1, v.y -20 and a target 150 above, D is 400 - 300 =
        // 100 and s is 10; that is below 20, so the earlier crossing, (20 - 10) / 1 = 10 steps, is
        // taken.
        const float D = 2.0f * gPhysGravity * (target.y - r->hipCentre.y) + v.y * v.y;
        if (D >= 0.0f) {
            const float s = std::sqrt(D);
            T             = physTrunc(s > -v.y ? (s - v.y) / gPhysGravity : (-v.y - s) / gPhysGravity);
        } else {
            // A negative D means that the flight peaks below the target, so no crossing exists and
            // the full step count is used.
            T = steps;
        }
    }
    if (T > steps)
        T = steps;
    // Applied after the upper limit, so T is at least 6 and the later divisions by it cannot meet
    // zero.
    if (T < 7)
        T = 6;

    uint8_t result = now;
    QVec3   forward2, up, side;
    if (kind == kPhysContactGrindEdge) {
        const QBspEdge* edge = static_cast<const QBspEdge*>(record);
        // Only the speed along the edge counts: a fast rider crossing it nearly at right angles
        // still stalls. The trick is replaced before the frame is built, since it decides whether
        // the rider lies along or across.
        if (std::fabs(physDot(edge->direction, r->velocity)) < gPhysGrindMinSpeed) {
            trick  = riderGetTrickB(r);
            result = kPhysStallIn;
        }
        edgeFrame(r, edge->direction, trick, &forward2, &up, &side);
        if (!acrossTrick(trick)) {
            const QVec3 toTarget = physSub(target, r->hipCentre);
            bool        s        = physDot(side, toTarget) >= 0.0f;
            QMatrix     f        = frameOf(forward2, up, side);
            // Coming from rolling, the frame leans 30 degrees about its forward axis, with the
            // sign set by the side the target is on.
            if (old == kPhysRoll && now == kPhysGrindIn)
                physTurnFrame(&f, 0, s ? -kRollTilt : kRollTilt);
            up                = physRow(f, 1);
            side              = physRow(f, 2);
            const bool stance = r->flags & kPhysFlagStance;
            if (const int es = qbspEdgeSide(edge)) {
                const float sign = physDot(edge->direction, physRow(r->orientation, 0)) < 0.0f ? -1.0f : 1.0f;
                const QVec3 turned = physScale(side, float(es) * sign);
                // Without the roll lean, the target's side cancels out unless its dot product is
                // zero: when es and sign agree the flag equals stance, and when they differ it is
                // the opposite. Edges with no side of their own use the target's side and stance
                // alone.
                s = s ^ stance ^ (physDot(turned, toTarget) >= 0.0f);
            } else {
                s = s ^ stance;
            }
            if (s)
                r->flags |= kPhysFlagGrindSide;
            else
                r->flags &= ~kPhysFlagGrindSide;
        } else {
            r->flags &= ~kPhysFlagGrindSide;
        }
    } else {
        // The surface normal serves as up and forward runs level along the surface; of propFrame,
        // just row 1 was filled by the search.
        up       = kind == kPhysContactProp ? physRow(propFrame, 1) : static_cast<const QBspFace*>(record)->normal;
        forward2 = agree(physUnitOr(physCross(gPhysDown, up), physRow(r->orientation, 0)), physRow(r->orientation, 0));
        side     = physCross(up, forward2);
        const bool raised = side.y > 0.0f;
        QMatrix    f      = frameOf(forward2, up, side);
        physTurnFrame(&f, 0, raised ? -kFaceTilt : kFaceTilt);
        // Tests the side axis from before the 45 degree tilt; the tilted rows are copied out only
        // afterwards.
        if (side.y < 0.0f)
            r->flags |= kPhysFlagGrindSide;
        else
            r->flags &= ~kPhysFlagGrindSide;
        forward2 = physRow(f, 0);
        up       = physRow(f, 1);
        side     = physRow(f, 2);
        if (kind == kPhysContactStallTilt && trick == 43) {
            const QVec3 to = physAddScaled(target, forward2, 30.0f);
            fxSkidMark(&target, &to, &static_cast<const QBspFace*>(record)->normal);
        }
    }
    r->contactKind = kind;
    r->contact.any = const_cast<void*>(record);
    // Until this call the contact points at one of the shared search results, which the next
    // search may overwrite.
    physContactCopy(r);
    r->snapPoint         = target;
    r->targetOrientation = frameOf(forward2, up, side);

    // If the state does not change, only the contact and target are refreshed; a glide already
    // running keeps its step count and velocity.
    if (result != old) {
        r->stepsLeft   = int16_t(T);
        // The offset is folded into the position and cleared so that it is not counted twice, and
        // this must precede the glide step, which is measured from the position.
        r->position    = physAdd(r->position, r->riderOffset);
        r->riderOffset = {0.0f, 0.0f, 0.0f};
        const float n  = float(T);
        // The horizontal parts are constant. The vertical part starts half of gravity times T
        // above a straight line, which physVelocityGrindIn then pulls down step by step: with
        // gravity 1 and T 10, it begins 5 units per step further upward.
        r->transitionStep = {(target.x - r->position.x) / n, -0.5f * gPhysGravity * n + (target.y - r->position.y) / n,
                             (target.z - r->position.z) / n};
    }
    return result;
}

void physVelocityGrindIn(RiderRec* r) { r->transitionStep.y += gPhysGravity; }

void physMoveGrindIn(RiderRec* r)
{
    for (PhysWheel& w : r->wheels)
        w.spinRate = int16_t(physTrunc(float(w.spinRate) * 0.99f));
    // The last step changes state instead of moving, so a count of 6 gives five moves and then the
    // switch. The entry code of the new state places the rider on the edge or snap point, closing
    // whatever gap is left.
    if (r->stepsLeft-- == 1) {
        physSetState(r, r->physState == kPhysStallIn ? kPhysStall : kPhysGrind);
        return;
    }
    r->hipCentre = physAdd(r->hipCentre, r->transitionStep);
    r->position  = physAdd(r->position, r->transitionStep);
}

// Arriving from a glide, the contact and target are already set. Arriving from rolling on a pipe
// contact, they are built here first, and returning kPhysRoll refuses the grind.
uint8_t physEnterGrind(RiderRec* r, uint8_t old, uint8_t now)
{
    if (old == kPhysRoll && r->contactKind >= kPhysContactPipeLip && r->contactKind <= kPhysContactVertPipe &&
        r->contact.edge) {
        const uint8_t   pipe = r->contactKind;
        const QBspEdge* edge = r->contact.edge;
        QVec3           q;
        physClosestPointOnEdge(&r->position, edge, &q);
        const float   dy = r->hipCentre.y - q.y;
        const int64_t d2 = squared(q, r->position);
        // The edge must be within 100 units, or within 500 if the hip is above it. At 300 units d2
        // is 90000, which passes with the hip above and is refused with it below.
        if (physEdgeType(edge) == 0 || (d2 > 9999 && !(dy < 0.0f && d2 <= 249999)))
            return kPhysRoll;
        r->snapPoint = q;
        QVec3 n;
        float d;
        physPipePlane(edge, &r->position, &n, &d);
        uint8_t trick;
        if (std::fabs(physDot(edge->direction, r->velocity)) < gPhysGrindMinSpeed) {
            trick = riderGetTrickB(r);
            now   = kPhysStall;
        } else {
            trick = riderGetTrickA(r);
        }
        QVec3 forward, up, side;
        if (!acrossTrick(trick)) {
            forward = edge->direction;
            side    = n;
            up      = physCross(forward, side);
            // Positive y points down, so this turns up skyward. Forward is flipped with it, which
            // keeps the frame's handedness and leaves side on the pipe normal.
            if (up.y > 0.0f) {
                forward = physScale(forward, -1.0f);
                up      = physScale(up, -1.0f);
            }
            // Flipping forward and side together matches the rider's heading without disturbing
            // the up axis just fixed.
            if (physDot(forward, physRow(r->orientation, 0)) < 0.0f) {
                forward = physScale(forward, -1.0f);
                side    = physScale(side, -1.0f);
            }
            // Other pipe contacts lean 20 degrees about forward; the sign depends on whether side
            // still agrees with the normal, so the lean goes the same way in either direction of
            // travel.
            if (pipe != kPhysContactLedgeLip) {
                QMatrix f = frameOf(forward, up, side);
                physTurnFrame(&f, 0, physDot(side, n) >= 0.0f ? kPipeGrindTilt : -kPipeGrindTilt);
                forward = physRow(f, 0);
                up      = physRow(f, 1);
                side    = physRow(f, 2);
            }
        } else {
            side    = agree(edge->direction, physRow(r->orientation, 2));
            forward = physUnitOr(physCross(side, gPhysDown), physRow(r->orientation, 0));
            up      = physCross(forward, side);
        }
        r->orientation       = frameOf(forward, up, side);
        r->targetOrientation = r->orientation;
        if (physDot(side, n) < 0.0f)
            r->flags |= kPhysFlagGrindSide;
        else
            r->flags &= ~kPhysFlagGrindSide;
        // The edge may be the rider's own contact record, so the copy keeps the source apart from
        // what physContactCopy writes.
        QBspEdge copy  = *edge;
        r->contactKind = kPhysContactGrindEdge;
        r->contact.edge = &copy;
        physContactCopy(r);
    }

    r->spin[0] = r->spin[1] = r->spin[2] = 0;
    if (now == kPhysGrind && r->contact.edge) {
        physSnapToEdge(r, r->contact.edge);
    } else if (now == kPhysStall) {
        // A stall starts from rest on the snap point, while a grind keeps its momentum along the
        // edge through physSnapToEdge.
        r->velocity     = {0.0f, 0.0f, 0.0f};
        r->acceleration = {0.0f, 0.0f, 0.0f};
        r->speed        = 0.0f;
        r->position     = r->snapPoint;
        r->hipCentre    = r->snapPoint;
    }
    uint32_t type = 0;
    if (r->contactKind == kPhysContactGrindEdge && r->contact.edge) {
        touchOwner(r, r->contact.edge);
        type = physEdgeType(r->contact.edge);
    }
    r->height = 0.0f;
    physSound(r, 3002, &r->position, 0x200 + edgeCode(type), 127);
    return now;
}

void physSnapToEdge(RiderRec* r, const QBspEdge* edge)
{
    QVec3 q;
    physClosestPointOnEdge(&r->position, edge, &q);
    r->position         = q;
    r->hipCentre        = q;
    const QVec3 forward = physRow(r->orientation, 0);
    const QVec3 d       = agree(edge->direction, forward);
    // Below a cosine of 0.99, about 8 degrees of bend, the target frame is rebuilt around the new
    // edge; smaller bends keep the old one and any lean it holds.
    if (r->physState == kPhysGrind && physDot(d, forward) < 0.99f) {
        const QVec3 side = physUnitOr(physCross(gPhysDown, d), physRow(r->targetOrientation, 2));
        r->targetOrientation = frameOf(d, physCross(d, side), side);
    }
    // Only the part of the velocity along the edge survives: 50 at 60 degrees to it becomes 25. A
    // rider moving backwards keeps that direction, because the dot product is then negative.
    r->velocity     = physScale(d, physDot(r->velocity, d));
    QBspEdge copy   = *edge;  // the edge may be the contact's own copy
    r->contact.edge = &copy;
    physContactCopy(r);
}

void physVelocityGrind(RiderRec* r)
{
    const QVec3 d   = agree(r->contact.edge ? r->contact.edge->direction : physRow(r->orientation, 0),
                            physRow(r->orientation, 0));
    // This is gravity's component along the edge, so the rider gains speed downhill and loses it
    // uphill.
    r->acceleration = physScale(d, d.y * gPhysGravity);
    r->velocity     = physAdd(r->velocity, r->acceleration);
    // The grind stat scales friction from 1 time at a stat of 1, through 6 at 0.5, to 11 at 0.
    r->velocity     = physScale(r->velocity, 1.0f - gPhysRollFriction[1] * ((1.0f - r->stats[kRiderStatGrind]) * 10.0f + 1.0f));
    r->speed        = physLength(r->velocity);
}

// Runs the balance swing, held in spin[0]. Each step pushes it, turns the orientation and actor
// frame by the same amount, then damps it; leaning too far puts the rider in the air.
void physOrientGrind(RiderRec* r)
{
    const float k  = gPhysGrindBalance * ((1.0f - r->stats[kRiderStatGrind]) * 10.0f + 1.0f);
    int16_t&    sw = r->spin[0];
    auto        decay = [&] { sw = int16_t(physTrunc(float(sw) - gPhysGrindYawDamp * float(sw))); };
    const QVec3 forward = physRow(r->orientation, 0), side = physRow(r->orientation, 2);

    if (r->contactKind == kPhysContactStallTilt || r->contactKind == kPhysContactProp) {
        sw = int16_t(sw + physTrunc((30.0f - r->speed) * side.y * k * kAnglePerDeg));
        physTurnFrame(&r->orientation, 0, sw);
        physTurnFrame(&r->actorFrame, 0, sw);
        decay();
        // Negated because y points down, this is how far the up axis rises above level. At 15
        // degrees or less the rider drops off.
        if (int32_t(int16_t(qmathAsin(-physRow(r->orientation, 1).y))) <= kStallFall)
            physSetState(r, kPhysAir);
        return;
    }
    if (r->contactKind == kPhysContactStallLevel) {
        // This stall swings about the up axis with no new push, so the motion simply dies away.
        physTurnFrame(&r->orientation, 1, -sw);
        physTurnFrame(&r->actorFrame, 1, -sw);
        decay();
        return;
    }
    if (r->contactKind != kPhysContactGrindEdge)
        return;

    const bool across = acrossTrick(r->trickKind);
    if (r->speed < 40.0f) {
        float b = across ? -forward.y : side.y;
        // A minimum tilt of 0.1 keeps a perfectly level rider from balancing for ever at low
        // speed. The push itself fades with speed: its factor is 30 at speed 10 and gone at 40.
        if (std::fabs(b) < 0.1f)
            b = b < 0.0f ? -0.1f : 0.1f;
        sw = int16_t(sw + physTrunc((40.0f - r->speed) * k * b * kAnglePerDeg));
    }
    physTurnFrame(&r->orientation, across ? 2 : 0, sw);
    physTurnFrame(&r->actorFrame, across ? 2 : 0, sw);
    decay();

    const QMatrix& T    = r->targetOrientation;
    const QVec3    axis = physRow(T, across ? 2 : 0);
    const QVec3    bike = physRow(r->orientation, 1);
    // Removing the part along the turning axis leaves only the lean around it, so pitch along the
    // rail does not count towards the limit.
    const QVec3    upP  = physUnitOr(physAddScaled(bike, axis, -physDot(bike, axis)), physRow(T, 1));
    if (physAngle(upP, physRow(T, 1)) < gPhysRailAngleLimitGroup)
        return;
    // off the rail
    if (across) {
        QVec3 f = physRow(T, 0);
        f.y     = 0.0f;
        f       = physUnitOr(f, physRow(T, 0));
        QVec3 s = physRow(T, 2);
        s.y     = 0.0f;
        s       = physUnitOr(s, physRow(T, 2));
        // A rider still facing the target's forward has the velocity replaced outright; one turned
        // the other way keeps it and gains a sideways push.
        if (physDot(physRow(r->orientation, 0), f) >= 0.0f)
            r->velocity = physAdd(physScale(f, 9.5f), physScale(s, 17.0f));
        else
            r->velocity = physAddScaled(r->velocity, s, 15.0f);
    } else {
        // The side axis is flipped towards the lean, so the rider is thrown off on the side to
        // which the bike is falling.
        const QVec3 s = agree(physRow(T, 2), bike);
        r->velocity   = physAdd(r->velocity, physAdd(physScale(s, 7.5f), physScale(upP, 10.0f)));
    }
    physSetState(r, kPhysAir);
}

void physMoveGrind(RiderRec* r)
{
    r->wheels[kRiderFront].spinRate = int16_t(physTrunc(float(r->wheels[kRiderFront].spinRate) * 0.99f));
    r->wheels[kRiderBack].spinRate  = 0;
    const QBspEdge* edge            = r->contact.edge;
    if (!edge)
        return;
    const int32_t p[3] = {physTrunc(r->position.x), physTrunc(r->position.y), physTrunc(r->position.z)};
    int32_t       along = 0;
    for (int i = 0; i < 3; i++)
        along += (edge->end[i] - p[i]) * (edge->start[i] - p[i]);
    // The product is negative between the two ends and positive past either one. On an edge from 0
    // to 100, position 50 gives 50 * -50 = -2500, while 110 gives -10 * -110 = 1100.
    if (along < 1) {
        const QVec3 forward = physRow(r->orientation, 0), up = physRow(r->orientation, 1);
        // Forward eases towards the edge by a fraction each step, and the current up axis feeds
        // the new side axis, so the lean is carried over.
        const QVec3 f       = physAddScaled(forward, physSub(agree(edge->direction, forward), forward), gPhysUpBlend);
        const QVec3 side    = physUnitOr(physCross(up, f), physRow(r->orientation, 2));
        physSetFrame(&r->orientation, f, physCross(f, side), side);
    } else {
        QVec3           q;
        const QBspEdge  current = *edge;
        const QBspEdge* next    = physFindNearestEdge(r, &r->position, gPhysEdgeSearchRadius, &q);
        // The next edge may bend by up to about 75 degrees, in either direction of its own.
        // Failing that, the rider hops off along the up axis.
        if (next && physAxisAngle(next->direction, current.direction) < kNextEdgeTurn) {
            physSnapToEdge(r, next);
        } else {
            r->velocity = physAddScaled(r->velocity, physRow(r->orientation, 1), 7.5f);
            physSetState(r, kPhysAir);
        }
    }
    // Runs after the snap or hop, so the new velocity already applies in this same step.
    r->position  = physAdd(r->position, r->velocity);
    r->hipCentre = physAdd(r->hipCentre, r->velocity);
}

uint8_t physEnterStall(RiderRec* r, uint8_t, uint8_t now)
{
    if (r->contactKind == kPhysContactProp && r->contact.prop && r->contact.prop->gameProp)
        propTouch(r->player, static_cast<PropRecord*>(r->contact.prop->gameProp));
    else if (r->contactKind == kPhysContactGrindEdge && r->contact.edge)
        touchOwner(r, r->contact.edge);
    r->orientation = r->targetOrientation;
    r->spin[0] = r->spin[1] = r->spin[2] = 0;
    r->height  = 0.0f;
    if (r->contactKind == kPhysContactStallTilt || r->contactKind == kPhysContactProp) {
        // The ray starts 100 units out along the up axis to clear the surface, and height is
        // measured from that start. If nothing is hit, height stays 0.
        const QVec3    start = physAddScaled(r->snapPoint, physRow(r->targetOrientation, 1), 100.0f);
        const QVec3    down  = {start.x, start.y + 10000.0f, start.z};
        QCollideResult hit;
        if (qcollideRay(&start, &down, &hit))
            r->height = hit.point.y - start.y;
    }
    r->position  = r->snapPoint;
    r->hipCentre = r->snapPoint;
    static const uint16_t kLevel[7] = {768, 768, 1280, 1280, 512, 1024, 1280};
    // Tricks 37 to 43 index the table and others use 512. Trick 39 on an edge of type 1 gives 1280
    // + 7 = 1287.
    const uint32_t        L         = r->trickKind >= 37 && r->trickKind <= 43 ? kLevel[r->trickKind - 37] : 512;
    const uint32_t G = r->contactKind == kPhysContactGrindEdge && r->contact.edge ? edgeCode(physEdgeType(r->contact.edge)) : 0;
    physSound(r, 3002, &r->position, L + G, 127);
    r->velocity     = {0.0f, 0.0f, 0.0f};
    r->acceleration = {0.0f, 0.0f, 0.0f};
    r->speed        = 0.0f;
    return now;
}

uint8_t physExitGrind(RiderRec* r, uint8_t, uint8_t now)
{
    // The balance swing shares spin[0], so it is cleared here to keep it from carrying into the
    // next state as rotation.
    r->spin[0] = r->spin[1] = r->spin[2] = 0;
    return now;
}
