/*
 * Runs the level's props: lifts, doors, vehicles, pushable objects, swapped scene nodes and
 * breakable pieces. propInit binds each record to its object by tag and keeps a copy of the result
 * in gPropBackup. A touch or a link reaches propCollect, where propSwitch sets velocity, spin and
 * timer, and propUpdate plays them out tick by tick, then idles the prop or sets off its links.
 * propRelease takes the other road and puts a prop straight into its end state. propLoadState
 * restores a saved block but takes object pointers from the backup, so propInit has to run first.
 */
#include "com/action/prop.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/fx.h"
#include "com/action/gamegoal.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "platform/vsltrap.h"

PropState gPropRecordsGroup;
// The state as propInit left it. propsReset returns to it, and propLoadState takes this level's
// object pointers from it.
PropState gPropBackup;

namespace {
// Marks a record without a running loop. It is a handle value, distinct from kPropNoSound, which
// marks a definition without a sound.
constexpr uint32_t kNoSound    = 0xFFFFFFFFu;
constexpr uint16_t kBoundFlag  = 0x0400;
// Just under 1200 squared; comparing squares spares a root.
constexpr float    kNearSq     = 1439999.0f;
// A timer value that updateFree does not count down, so the motion has no end.
constexpr int32_t  kForever    = -1;
constexpr uint8_t  kCooldown   = 60;

enum : uint32_t { kOpStart = 0, kOpStop = 1, kOpUpdate = 2, kOpOnce = 3 };
enum : uint32_t { kSigShow = 5, kSigHide = 4, kSigMarkOn = 2, kSigMarkOff = 3 };

// Tag 0 makes propInit skip the slot, so an unknown level or slot needs no special case in the
// callers.
const PropDef kEmpty = {0, 0, 0, 0, 0, kPropNoSound, kPropNoSound};

// Props visited by the release chain under way (a link cycle ends there).
uint32_t gReleasing;
// Depth of nested propRelease calls. When the outermost one ends, gReleasing is cleared for the
// next chain.
int32_t  gReleaseDepth;

// The definition is looked up by slot in the selected level, not stored, so a record is only as
// good as its slot number; propLoadState sets it again for that reason.
const PropDef& defOf(const PropRecord* p)
{
    const int32_t level = gSelLevelSetting;
    if (level < 0 || level >= kPropLevels || p->slot >= kPropSlots)
        return kEmpty;
    return gPropDefs[level][p->slot];
}

// Records of these classes hold a scene node's object, not a QBspProp. collisionOf must not be
// used on them.
bool isScene(const PropDef& d) { return d.cls == 4 || d.cls == 5; }
bool pushable(const PropDef& d) { return d.cls == 0 && (d.kind == 11 || d.kind == 12); }
bool vehicle(const PropDef& d) { return d.cls == 0 && (d.kind == 8 || d.kind == 9); }
// For these kinds link1 and link2 are the ids of props to set off. A class 2 prop uses link1 as a
// waiting time instead.
bool linking(const PropDef& d) { return d.cls == 0 && d.kind >= 13 && d.kind <= 20; }

QBspProp* collisionOf(PropRecord* p) { return static_cast<QBspProp*>(p->object); }

int sound(int type, const QVec3* at, uint32_t op, uint32_t index, int32_t volume)
{
    // The sound call takes the position as an address packed in an integer. It points at this
    // local copy, which is gone once the function returns.
    QVec3 where = *at;
    return gPhysSoundPlayAt(type, reinterpret_cast<intptr_t>(&where), int32_t(op), int32_t(index), volume);
}

const QpropDef* definitionOf(const QpropInst* placed)
{
    if (!placed->definition)
        return nullptr;
    // placed->definition points at the id field inside the definition, so the field's offset is
    // subtracted to reach the start of the structure.
    return reinterpret_cast<const QpropDef*>(reinterpret_cast<const char*>(placed->definition) -
                                             offsetof(QpropDef, id));
}

// A scene node's tag: its own object info's, else its definition's shape's; 0 none.
uint16_t nodeTag(const QpropInst* placed)
{
    if (const QBspShape* info = qbspObjectInfo(placed); info && info->tag)
        return info->tag;
    if (const QpropDef* d = definitionOf(placed))
        if (const QBspShape* shape = static_cast<const QBspShape*>(d->user[0].data))
            return shape->tag;
    return 0;
}

// Goes through the whole list, since several nodes may carry the same tag.
void showNodes(uint32_t tag, int32_t shown)
{
    // The cast depends on the list node being at the very start of QpropInst.
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next) {
        QpropInst* p = reinterpret_cast<QpropInst*>(n);
        if (p->object && nodeTag(p) == tag)
            qobjSetVisible(p->object, shown);
    }
}

void hide(PropRecord* p)
{
    qbspObjectSignal(collisionOf(p), kSigHide);
    qbspObjectSignal(collisionOf(p), kSigMarkOn);
    // The flag records what the two signals did, so that propLoadState can send them again.
    p->flags |= kPropHidden;
}

// The bound object turned to the orientation's Euler angles.
void setRotation(PropRecord* p)
{
    QMatrix id;
    qmatrixIdentity(&id);
    int16_t e[3];
    physRelativeAngles(&id, &p->orientation, 1, e);
    const QAngle angles[3] = {QAngle(e[0]), QAngle(e[1]), QAngle(e[2])};
    qbspPropSetRotation(collisionOf(p), angles);
}

QVec3 forwardOf(const PropRecord* p) { return physRow(p->orientation, 0); }

// The switch of a free-moving prop: timer, velocity, spin and toggle.
void switchFree(PropRecord* p, const PropDef& d, int32_t player, bool instant)
{
    const float sign = p->toggle ? 1.0f : -1.0f;  // toggle 0 goes up (or back) first
    // Moves along the prop's forward axis, the other way when toggle is set. Over time the
    // distance becomes a velocity per tick: -1200 in 150 ticks is -8.
    auto slide       = [&](float distance, int32_t ticks) {
        const float k = p->toggle ? -distance : distance;
        if (instant)
            p->position = physAddScaled(p->position, forwardOf(p), k);
        else {
            p->velocity = physScale(forwardOf(p), k / float(ticks));
            p->timer    = ticks;
        }
    };
    switch (d.kind) {
    // Nothing moves; one tick of timer is enough to pass through the moving state and end.
    case 1:
        p->timer = 1;
        break;
    case 2:
    case 10: {
        const float travel = d.kind == 2 ? 400.0f : 200.0f;
        if (instant)
            p->position.y += sign * travel;
        else {
            // 1.6667 per tick covers 400 units in 240 ticks, or 200 in 120, the same distances as
            // the instant switch.
            p->velocity.y = sign * 1.6667f;
            p->timer      = d.kind == 2 ? 240 : 120;
        }
        break;
    }
    case 3:
    case 4:
        // Kind 3 differs from kind 4 only in being hidden once it has turned.
        if (d.kind == 3)
            p->flags |= kPropHideWhenOn;
        // spin is a whole angle for an instant switch and a rate per tick otherwise: 546 over 30
        // ticks is 16380, close to the quarter turn 0x4000.
        p->spin[0] = instant ? int16_t(0x4000) : int16_t(546);
        p->timer   = 30;
        break;
    case 5:
        p->spin[0] = instant ? int16_t(0xC000) : int16_t(-546);
        p->timer   = 30;
        break;
    case 6:
    case 7:
        // 240 ticks of -68 make -16320, again nearly a quarter turn.
        p->spin[2] = instant ? int16_t(0xC000) : int16_t(-68);
        p->timer   = 240;
        break;
    case 8:
    case 9:
        // Vehicles run without end and return before the toggle flips; propUpdateMove brings them
        // back to the start of their stretch.
        p->velocity.z = -40.0f;
        p->timer      = kForever;
        return;
    case 11:
    case 12: {
        // A push takes its direction from a moving rider, so there is no instant form of it.
        if (instant)
            return;
        const RiderRec* r  = &gPlayerRecsGroup[player & 1];
        const QVec3     up = physRow(p->orientation, 1);
        // The rider's velocity without its part along the prop's up axis, so the prop slides in
        // its own plane, a quarter faster than the rider. The toggle is left alone and the prop
        // can be pushed again once idle.
        p->velocity        = physScale(physAddScaled(r->velocity, up, -physDot(r->velocity, up)), 1.25f);
        if (d.kind == 11) {
            p->spin[1] = 1456;
            p->timer   = 60;
        } else {
            // Tumbles for 15 ticks: -1638 each makes -24570 about the first axis, roughly 135
            // degrees.
            p->spin[0] = -1638, p->spin[1] = 1092, p->spin[2] = 364;
            p->timer = 15;
        }
        return;
    }
    case 13: slide(-1200.0f, 150); break;
    case 14: slide(-400.0f, 150); break;
    case 15: slide(-3200.0f, 360); break;
    case 16:
        if (instant) {
            const QVec3 f = forwardOf(p);
            p->position   = physAddScaled(p->position, f, -1100.0f - 2400.0f);
            p->spin[1]    = int16_t(0xC000);
        } else {
            // First of three legs: 1100 units back in 90 ticks. toggle serves as the leg number
            // here, and propUpdateMove starts the other two when the timer runs out.
            p->velocity = physScale(forwardOf(p), -1100.0f / 90.0f);
            p->timer    = 90;
            p->toggle   = 1;  // the phase
            return;
        }
        break;
    case 17:
    case 18:
    case 19:
    case 20:
        // No motion is set up; after 60 ticks updateFree sets off the links.
        p->timer = 60;
        break;
    default:
        return;
    }
    // The next switch of the prop then runs the other way.
    p->toggle ^= 1u;
}

// The switch of a timed prop (classes 1-3).
void switchTimed(PropRecord* p, const PropDef& d, bool instant)
{
    const bool first = p->toggle == 0;
    switch (d.kind) {
    case 1:
        if (instant)
            p->position.y += first ? 110.0f : -110.0f;
        else
            p->velocity.y = first ? 1.8333f : -1.8333f;
        break;
    case 2:
        p->spin[0] = instant ? int16_t(first ? 0x4000 : 0xC000) : int16_t(first ? 273 : -273);
        break;
    case 3:
        p->spin[1] = instant ? int16_t(5461) : int16_t(91);
        p->timer   = 60;
        // Counts the steps of about 30 degrees instead of flipping, since this kind keeps turning
        // the same way.
        p->toggle++;
        return;
    default:
        return;
    }
    p->timer = 60;
    p->toggle ^= 1u;
}

// Puts linked props straight into their end state. A linked prop may release its own links in
// turn; the bits in gReleasing stop a loop. Id 0 means no link.
void releaseLinks(PropRecord* p, int32_t player)
{
    for (uint32_t id : {p->link1, p->link2})
        if (id != 0)
            if (PropRecord* q = propFind(id))
                propRelease(player, q);
}

// Starts linked props moving once this one has arrived, on behalf of the player who set it off.
// propCollect ignores those that are not idle.
void collectLinks(PropRecord* p)
{
    for (uint32_t id : {p->link1, p->link2})
        if (id != 0)
            if (PropRecord* q = propFind(id))
                propCollect(p->player, q);
}

// Grinding or stalling on it: a contact kept from it in the air or rolling
// off it does not count.
bool onProp(const RiderRec* r, const QBspProp* prop)
{
    if (r->physState != kPhysGrind && r->physState != kPhysStall)
        return false;
    if (r->contactKind == kPhysContactGrindEdge && r->contact.edge)
        return r->contact.edge->prop == prop;
    // Another collision prop of the same placed object counts as the same prop.
    if (r->contactKind == kPhysContactProp && r->contact.prop)
        return r->contact.prop == prop || r->contact.prop->placed == prop->placed;
    return false;
}

// Throws the rider off with the vehicle's speed, which is also the value scored.
void knockOver(RiderRec* r, PropRecord* p)
{
    const float speed = physLength(p->velocity);
    physSetState(r, kPhysScripted);
    r->bailReason = 3;
    if (QoverRig* rig = r->riderRig) {
        // Rig points get the vehicle's velocity plus 5 percent and a fixed vertical kick. The
        // previous position is moved to match, so that position and velocity describe the same
        // motion.
        const QVec3 v = {p->velocity.x * 1.05f, p->velocity.y * 1.05f - 15.0f, p->velocity.z * 1.05f};
        for (uint32_t i = 0; i < rig->pointCount; i++) {
            rig->points[i].vel  = v;
            rig->points[i].prev = physSub(rig->points[i].pos, v);
        }
    }
    riderAddScore(r, 0, speed);
    riderAddScore(r, 13, speed);
    // Sounds, rumble and burst are held back for 60 ticks after a hit; propUpdate counts this
    // down. The state change and score above do not depend on it.
    if (r->propHitCooldown == 0) {
        sound(3004, &r->position, 7, 127, 0);  // bits 8-15 clear: the first impact voices
        sound(3005, &r->position, 1, 3, 0);
        sound(3006, &r->position, 1, 3, 0);
        contrlerRumble(r->player, 0, 255);
        fxBurst();
        r->propHitCooldown = kCooldown;
    }
}

// The riders near a moving prop: vehicles rumble or knock them over; those
// riding on it are carried by what it moved this tick.
void testRiders(PropRecord* p, const PropDef& d, QVec3 moved)
{
    QBspProp*        prop  = collisionOf(p);
    const QBspShape* shape = qbspGetShape(prop->treeIndex);
    const int32_t    n     = gPlayerCount == 2 ? 2 : 1;
    for (int32_t i = 0; i < n; i++) {
        RiderRec* r = &gPlayerRecsGroup[i];
        if (!(r->flags & kRiderFlagActive))
            continue;
        const QVec3 d3 = physSub(physAdd(r->position, r->riderOffset), p->position);
        if (physDot(d3, d3) <= kNearSq && vehicle(d)) {
            // The rider's offset measured along the prop's own axes, so that a box test works
            // however the prop is turned.
            const QVec3 l = {physDot(d3, physRow(p->orientation, 0)), physDot(d3, physRow(p->orientation, 1)),
                             physDot(d3, physRow(p->orientation, 2))};
            const float ex = shape ? shape->extents[0] : 0.0f, ey = shape ? shape->extents[1] : 0.0f;
            const float ez = shape ? shape->extents[2] : 0.0f;
            // The box is the shape's extents times the prop's scale, with 120 units of slack above
            // and below. Inside it the rider is knocked over; outside it but within 1200 units
            // there is only a rumble.
            const bool  outside = std::fabs(l.x) > ex * prop->scale.x || std::fabs(l.z) > ez * prop->scale.z ||
                                 l.y > 120.0f || l.y < -(ey * prop->scale.y + 120.0f);
            if (outside)
                contrlerRumble(r->player, 1, 64);
            else
                knockOver(r, p);
        }
        if (onProp(r, prop)) {
            // Position and hip centre must shift together, or rider and bike would come apart.
            r->position  = physAdd(r->position, moved);
            r->hipCentre = physAdd(r->hipCentre, moved);
        }
    }
}

void moveBy(PropRecord* p)
{
    p->position = physAdd(p->position, p->velocity);
    qbspPropSetPosition(collisionOf(p), &p->position);
}

// A class 2 prop goes out, waits, is switched again and comes back; classes 1 and 3 go idle after
// one motion.
void updateTimed(PropRecord* p, const PropDef& d)
{
    if (p->state == kPropMoving || p->state == kPropMovingBack) {
        if (p->timer > 0) {
            if (d.kind == 1)
                moveBy(p);
            propApplyTurn(p);
            p->timer--;
        }
        if (p->timer <= 0) {
            if (d.cls == 2 && p->state == kPropMoving) {
                p->state = kPropWaitingBack;
                // The wait is link1 times 30 ticks, so 4 gives 120. Zero still waits one tick,
                // since the return is started from the waiting state.
                p->timer = p->link1 ? int32_t(p->link1) * 30 : 1;
            } else {
                p->state = kPropIdle;
            }
        }
    } else if (p->state == kPropWaiting || p->state == kPropWaitingBack) {
        if (--p->timer <= 0) {
            // propSwitch fills in the motion but leaves the state alone. The increment then steps
            // to the matching moving state, which depends on each waiting state being followed
            // directly by its moving one.
            propSwitch(p, p->player, 0);
            p->state++;
            gameCheckPropGoal(p->player, p);
        }
    }
}

void updateFree(PropRecord* p, const PropDef& d)
{
    if (p->state == kPropMoving || p->state == kPropMovingBack) {
        if (p->timer == kForever || p->timer > 0) {
            if (p->timer > 0)
                p->timer--;
            // the slowing is for the next tick's move; the rider on the prop keeps to this one
            const QVec3 moved = p->velocity;
            moveBy(p);
            if (pushable(d)) {
                // Loses 6 percent per tick, so over 60 ticks a pushed prop travels about 16 times
                // its first step. The yaw spin dies away at the same rate.
                p->velocity = physScale(p->velocity, 0.94f);
                p->spin[1]  = int16_t(p->spin[1] - physTrunc(float(p->spin[1]) * 0.06f));
            }
            propApplyTurn(p);
            testRiders(p, d, moved);
            // Must come before the timer test below: for kind 16 it may start the next leg and set
            // a new timer, and the prop then keeps moving.
            propUpdateMove(p);
            if (p->timer == 0) {
                p->state = kPropIdle;
                // The toggle was flipped when the motion began, so a set toggle here means the
                // prop has reached its on position.
                if ((p->flags & kPropHideWhenOn) && p->toggle)
                    hide(p);
                if (linking(d))
                    collectLinks(p);
            }
        }
    } else if (p->state == kPropWaiting || p->state == kPropWaitingBack) {
        if (--p->timer <= 0) {
            propSwitch(p, p->player, 0);
            p->state++;
        }
    }
}
}  // namespace

// First node with the tag, or null. Unlike propFind it prints nothing on a miss.
QpropInst* propFindNode(uint32_t tag)
{
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next) {
        QpropInst* p = reinterpret_cast<QpropInst*>(n);
        if (nodeTag(p) == tag)
            return p;
    }
    return nullptr;
}

// Does nothing; propInit registers it as a draw callback.
void propReturnZero() {}

// Binds the selected level's definitions to objects, lists the breakable nodes, starts the props
// that run from the outset and takes the backup last, so that a reset restores all of this.
void propInit()
{
    // Slots skipped below keep this zeroed state, which the rest of the code has to read as
    // unbound.
    std::memset(static_cast<void*>(&gPropRecordsGroup), 0, sizeof gPropRecordsGroup);
    for (int slot = 0; slot < kPropSlots; slot++) {
        PropRecord* p = &gPropRecordsGroup.props[slot];
        p->slot       = uint8_t(slot);
        p->loopSound  = kNoSound;
        const PropDef& d = defOf(p);
        if (d.tag == 0)
            continue;
        if (isScene(d)) {
            QpropInst* node = propFindNode(d.tag);
            if (!node || !node->object) {
                gQdebugPrint("vslpropInit: error finding face with tag %d\n", int(d.tag));
                continue;
            }
            p->object   = node->object;
            p->position = *qobjGetPosition(node->object);
            p->state    = kPropIdle;
        } else {
            QBspProp** found = qbspFindPropsNear(d.tag, d.tag);
            if (!found) {
                gQdebugPrint("vslpropInit: error finding prop with tag %d\n", int(d.tag));
                continue;
            }
            // The list ends at a null entry. The first prop found is bound; further ones with the
            // same tag are just reported.
            QBspProp* prop = found[0];
            for (QBspProp** extra = found + 1; *extra; extra++)
                gQdebugPrint("vslpropInit: error: extra prop with tag %d (X: %d, Z: %d)\n", int(d.tag),
                             int((*extra)->position[0]), int((*extra)->position[2]));
            p->object   = prop;
            p->position = {float(prop->position[0]), float(prop->position[1]), float(prop->position[2])};
            const QAngle angles[3] = {QAngle(prop->rotation[0]), QAngle(prop->rotation[1]), QAngle(prop->rotation[2])};
            QMatrix      id;
            qmatrixIdentity(&id);
            qmatrixRotateEuler(&p->orientation, &id, angles);
            // The orientation holds rotation alone; the place is kept in p->position.
            physSetRow(&p->orientation, 3, {0.0f, 0.0f, 0.0f});
            p->state = kPropIdle;
            p->link1 = d.link1;
            p->link2 = d.link2;
            // Flag and back pointer let code that meets the collision prop reach its record.
            prop->flags |= kBoundFlag;
            prop->gameProp = p;
        }
        // The definition holds a sound index; the record keeps the handle returned for it, which
        // updating and stopping need.
        if (d.loopSound != kPropNoSound)
            p->loopSound = uint32_t(sound(4003, &p->position, kOpStart, d.loopSound, 127));
    }

    // Takes in every node with a tag, intact and broken pieces alike. propHitFace finds its entry
    // by comparing the node pointer.
    int n = 0;
    for (QtwListNode* node = qobjPropList()->first; node; node = node->next) {
        QpropInst* placed = reinterpret_cast<QpropInst*>(node);
        if (!nodeTag(placed))
            continue;
        if (n == kPropBreakables)
            vslFatalError("state info overflow", "prop", 491, 0);
        gPropRecordsGroup.breakables[n++].instance = placed;
    }

    // On level 0 the props tagged 20 to 25 are set moving at once. This comes before the backup,
    // so they are moving after a reset too.
    if (gSelLevelSetting == 0)
        for (PropRecord& p : gPropRecordsGroup.props) {
            const PropDef& d = defOf(&p);
            if (p.state != kPropUnbound && d.tag >= 20 && d.tag <= 25) {
                propSwitch(&p, 0, 0);
                p.state = kPropMoving;
            }
        }
    gPropBackup = gPropRecordsGroup;
    qrollerAddDrawCallback(propReturnZero);
}

// Sets up a motion, or with instant its end state, and makes the prop visible. It does not touch
// p->state: the caller sets that afterwards. Unbound records and scene nodes are left alone.
void propSwitch(PropRecord* p, int32_t player, int32_t instant)
{
    const PropDef& d = defOf(p);
    if (p->state == kPropUnbound || isScene(d))
        return;
    if (d.cls == 0)
        switchFree(p, d, player, instant != 0);
    else
        switchTimed(p, d, instant != 0);
    QBspProp* prop = collisionOf(p);
    qbspObjectSignal(prop, kSigShow);
    // Class 3 and pushable props get the opposite mark signal from the others.
    const bool marked = d.cls == 3 || pushable(d);
    qbspObjectSignal(prop, marked ? kSigMarkOn : kSigMarkOff);
    p->flags &= uint8_t(~kPropHidden);
    if (!instant) {
        if (d.switchSound != kPropNoSound)
            sound(4003, &p->position, kOpOnce, d.switchSound, 127);
        // The motion itself is left to propUpdate.
        return;
    }
    qbspPropSetPosition(prop, &p->position);
    // For an instant switch spin holds the whole turn, so applying it once is the complete
    // rotation.
    propOrient(p);
    if ((p->flags & kPropHideWhenOn) && p->toggle)
        hide(p);
    // Clears the timer the switch may have set, as there is no motion left to run.
    p->timer = 0;
    if (linking(d))
        releaseLinks(p, player);
}

void propUpdate()
{
    for (RiderRec& r : gPlayerRecsGroup)
        if (r.propHitCooldown > 0)
            r.propHitCooldown--;
    for (PropRecord& p : gPropRecordsGroup.props) {
        // Scene nodes pass this test but match neither branch below; they just have their loop
        // sound updated.
        if (p.state == kPropUnbound || !p.object)
            continue;
        const PropDef& d = defOf(&p);
        if (d.cls >= 1 && d.cls <= 3)
            updateTimed(&p, d);
        else if (d.cls == 0)
            updateFree(&p, d);
        // Sent after the move so that the loop follows the prop's new position.
        if (p.loopSound != kNoSound)
            sound(4003, &p.position, kOpUpdate, p.loopSound, 127);
    }
}

void propUpdateMove(PropRecord* p)
{
    const PropDef& d = defOf(p);
    if (vehicle(d)) {
        // Vehicles jump back 12000 units on passing -8200; at 40 a tick that is a lap of 300
        // ticks. The collision prop gets the new place with the next moveBy.
        if (p->position.z < -8200.0f)
            p->position.z += 12000.0f;
        return;
    }
    // What remains is kind 16 at the end of a leg; while the timer runs there is nothing to
    // change.
    if (d.cls != 0 || d.kind != 16 || p->timer != 0)
        return;
    p->velocity = {0.0f, 0.0f, 0.0f};
    p->spin[0] = p->spin[1] = p->spin[2] = 0;
    // Last leg: 270 ticks at 8.888889, 2400 units along the forward axis as it stands after the
    // turn. With toggle at 3 neither branch applies next time, the timer stays 0 and updateFree
    // ends the motion.
    if (p->toggle == 2) {
        p->toggle   = 3;
        p->timer    = 270;
        p->velocity = physScale(forwardOf(p), 8.888889f);
    } else if (p->toggle == 1) {
        p->toggle  = 2;
        p->timer   = 90;
        // Middle leg: 90 ticks of -171 turn the prop about 85 degrees on the spot.
        p->spin[1] = -171;
    }
}

// Returns 0 for a pushable prop and 1 for any other or for null. A pushable prop is set moving
// here unless the goal check has taken the touch.
int32_t propTouch(int32_t player, PropRecord* p)
{
    if (!p)
        return 1;
    const PropDef& d = defOf(p);
    if (!gameCheckPropGoal(player, p) && pushable(d))
        propCollect(player, p);
    return pushable(d) ? 0 : 1;
}

void propCollect(int32_t player, PropRecord* p)
{
    // A prop that is moving or waiting ignores further touches until it is idle again.
    if (!p || p->state != kPropIdle)
        return;
    const PropDef& d = defOf(p);
    if (d.cls == 5) {
        // A class 5 prop swaps its nodes once and stays idle; a set toggle makes later calls do
        // nothing.
        if (p->toggle == 0) {
            propSetShown(p, 1);
            if (d.switchSound != kPropNoSound)
                sound(4003, &p->position, kOpOnce, d.switchSound, 127);
        }
        return;
    }
    // Class 4 does not react at all, and class 3 works once, until its toggle is reset.
    if (d.cls == 4 || (d.cls == 3 && p->toggle))
        return;
    // The switch comes first because it reads the toggle and leaves the state to be set here.
    propSwitch(p, player, 0);
    p->player = uint8_t(player);
    p->state  = kPropMoving;
}

// Puts the prop straight into its end state, whatever it was doing, and its links with it.
void propRelease(int32_t player, PropRecord* p)
{
    if (!p || p->state == kPropUnbound || p->slot >= kPropSlots)
        return;
    const uint32_t bit = 1u << p->slot;
    // Ends a loop such as A linking to B and B back to A: the second visit to A returns here,
    // before the depth is raised, so the count stays balanced.
    if (gReleasing & bit)
        return;  // already released by this chain
    gReleasing |= bit;
    gReleaseDepth++;
    const PropDef& d = defOf(p);
    if (d.cls == 5)
        propSetShown(p, 1);
    else if (d.cls != 4)
        propSwitch(p, player, 1);
    p->player = uint8_t(player);
    p->state  = kPropIdle;
    if (--gReleaseDepth == 0)
        gReleasing = 0;
}

// Searches by the definition's tag among the bound records and prints a message on a miss.
PropRecord* propFind(uint32_t id)
{
    for (PropRecord& p : gPropRecordsGroup.props)
        if (p.state != kPropUnbound && defOf(&p).tag == id)
            return &p;
    gQdebugPrint("vslpropGetPropByID: couldn't find prop %d\n", int(id));
    return nullptr;
}

void propSetShown(PropRecord* p, uint32_t on)
{
    const PropDef& d = defOf(p);
    // A class 5 prop is a pair of node sets: tag for off, tag plus 1 for on. One is shown while
    // the other is hidden. For other classes just the toggle is stored.
    if (d.cls == 5) {
        showNodes(d.tag + 1u, on ? 1 : 0);
        showNodes(d.tag, on ? 0 : 1);
    }
    p->toggle = on;
}

void propOrient(PropRecord* p)
{
    physTurnEuler(&p->orientation, p->spin);
    setRotation(p);
}

// Skips the rebuild of the rotation when there is no spin.
void propApplyTurn(PropRecord* p)
{
    if (p->spin[0] || p->spin[1] || p->spin[2])
        propOrient(p);
}

// Swaps an intact piece for its broken one, whose tag is one higher, with shards and sound. The
// flag on the entry makes this happen once until the state is loaded again.
void propHitFace(int32_t player, const QBspFace* face)
{
    if (!face)
        return;
    QpropInst* intact = propFindNode(face->tag);
    if (!intact || !intact->object)
        return;
    PropBreakable* entry = nullptr;
    for (PropBreakable& b : gPropRecordsGroup.breakables)
        if (b.instance == intact)
            entry = &b;
    if (!entry || (entry->flags & 1))
        return;
    qobjSetVisible(intact->object, 0);
    if (QpropInst* broken = propFindNode(uint32_t(face->tag) + 1u); broken && broken->object) {
        qobjSetVisible(broken->object, 1);
        if (QtwModel* model = static_cast<QtwModel*>(qobjGetModel(broken->object)))
            qtwModelSetFlags(model, 8, 0);
    }
    const QVec3 at = *qobjGetPosition(intact->object);
    // The shards are given the velocity of the rider who hit the piece.
    fxShards(&at, &gPlayerRecsGroup[player & 1].velocity);
    sound(4002, &at, kOpOnce, 3, 127);
    gameCheckGrindGoal(player, face);
    entry->flags |= 1;
}

// Takes over a saved block and brings the objects into line with it. Pointers in the block may
// belong to an earlier load of the level, so they are replaced from gPropBackup.
void propLoadState(const PropState* block)
{
    gPropRecordsGroup = *block;
    // the objects are this level's, never the block's
    for (int i = 0; i < kPropSlots; i++) {
        PropRecord& p = gPropRecordsGroup.props[i];
        p.object      = gPropBackup.props[i].object;
        // The backup decides whether a slot is bound. A bound slot whose saved state is unbound or
        // beyond the last known one becomes idle.
        if (gPropBackup.props[i].state == kPropUnbound || !p.object)
            p.state = kPropUnbound;
        else if (p.state == kPropUnbound || p.state > kPropMovingBack)
            p.state = kPropIdle;
        p.slot = uint8_t(i);
    }
    for (int i = 0; i < kPropBreakables; i++)
        gPropRecordsGroup.breakables[i].instance = gPropBackup.breakables[i].instance;

    for (PropRecord& p : gPropRecordsGroup.props) {
        if (p.state == kPropUnbound)
            continue;
        const PropDef& d = defOf(&p);
        if (d.cls == 4)
            continue;
        if (d.cls == 5) {
            propSetShown(&p, p.toggle);
            continue;
        }
        QBspProp* prop   = collisionOf(&p);
        // Sends the same pair of signals as hide, or their opposites, since the objects do not
        // know the loaded flags.
        const bool hidden = p.flags & kPropHidden;
        qbspObjectSignal(prop, hidden ? kSigHide : kSigShow);
        qbspObjectSignal(prop, hidden ? kSigMarkOn : kSigMarkOff);
        qbspPropSetPosition(prop, &p.position);
        // Sets the stored orientation as it is. propOrient would add the spin once more.
        setRotation(&p);
    }
    for (PropBreakable& b : gPropRecordsGroup.breakables) {
        if (!b.instance || !b.instance->object)
            continue;
        const uint16_t tag    = nodeTag(b.instance);
        const bool     broken = b.flags & 1;
        const bool     odd    = tag & 1;
        // Intact pieces have even tags and their broken counterparts the odd tag after. With the
        // flags clear, 40 is shown and 41 hidden.
        qobjSetVisible(b.instance->object, (broken && (odd || tag == 0)) || (!broken && !odd) ? 1 : 0);
    }
}

void propsReset() { propLoadState(&gPropBackup); }

// Stops the loops by the handles kept from propInit; records without one are passed over.
void propStopSounds()
{
    for (PropRecord& p : gPropRecordsGroup.props)
        if (p.state != kPropUnbound && p.loopSound != kNoSound)
            sound(4003, &p.position, kOpStop, p.loopSound, 0);
}
