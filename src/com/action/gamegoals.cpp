// Career goals: the conditions of the current goal set followed as the rider
// enters and leaves their areas, announced on the HUD, met by tricks, grinds,
// jumps, prop touches and scores, confirmed at a clean landing and kept in
// the career record.
#include <cmath>
#include <cstring>

#include "Qge/qgeassert.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/fx.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlay.h"
#include "com/action/phys.h"
#include "com/action/prop.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifqbsp.h"

// Raw bytes, 84 to a goal: a 4-byte head (count and three props) and four 20-byte conditions. 84 *
// 4 goals gives the 336 of a set, and 336 * 3 sets the 1008 of a level. The 16-bit fields are
// copied out as they lie, so they must be stored in the host's byte order.
const uint8_t gGameGoals[kGameGoalTableSize] = {
#include "com/action/goals.inc"
};

namespace {
constexpr int32_t kHudGoal = 11, kHudStatus = 12;
constexpr uint8_t kNone = 255;
// Sits above the three status bits of a nibble, so a status read masks with 7 and a bare status
// written through setNibble drops the flag.
constexpr uint8_t kMarkerFlag = 1u << 3;  // of a condition nibble
constexpr uint8_t kAlleyOop   = 1u << 1;  // of a combo entry


// The level range is the one infoOf insists on and the one the goal table covers, so the hooks
// that walk the goals ask this first and do nothing elsewhere.
bool goalsOn() { return gGameMode == 0 && gGameSubMode == 0 && gSelLevelSetting >= 0 && gSelLevelSetting <= 5; }

// Indices are not checked here. Level 2, set 1, goal 3 starts at 2016 + 336 + 252 = 2604.
const uint8_t* goalRecord(int32_t level, int32_t set, int32_t goal)
{
    return &gGameGoals[1008 * level + 336 * set + 84 * goal];
}
int32_t conditionCount(int32_t level, int32_t set, int32_t goal)
{
    // Capped at four, so that a larger count byte cannot carry a loop past the goal's 84 bytes
    // into the next goal.
    const uint8_t n = goalRecord(level, set, goal)[0];
    return n <= kGameGoalConds ? n : kGameGoalConds;
}

// A stored set past the last is read as the last one, which keeps the indexing of goals and table
// in range.
int32_t currentSet(const GoalInfo* info) { return info->set < kGameGoalSets ? info->set : kGameGoalSets - 1; }

GoalInfo* infoOf(int32_t player)
{
    // Checked again here because the status and flag accessors come straight in without asking
    // goalsOn.
    if (gSelLevelSetting < 0 || gSelLevelSetting > 5)
        QGE_FAIL("improper level for objective logic");
    return comdataGetGoalInfo(player & 1, gSelLevelSetting);
}

// Each goal keeps three bytes: its status byte, then two bytes holding four condition nibbles. The
// reference lets callers change the career record in place.
uint8_t& statusByte(GoalInfo* info, int32_t set, int32_t goal) { return info->goals[set][3 * (goal & 3)]; }

// Condition k's nibble: low in byte 1 + k / 2 when k is even, high when odd.
uint8_t nibble(const GoalInfo* info, int32_t set, int32_t goal, int32_t cond)
{
    // Goal 2, condition 3 lies in byte 3 * 2 + 1 + 1 = 8, in the high half.
    const uint8_t b = info->goals[set][3 * (goal & 3) + 1 + (cond & 3) / 2];
    return (cond & 1) ? b >> 4 : b & 0xF;
}
void setNibble(GoalInfo* info, int32_t set, int32_t goal, int32_t cond, uint8_t v)
{
    // Replaces all four bits of the one condition, marker flag included, and keeps the neighbour
    // that shares the byte.
    uint8_t& b = info->goals[set][3 * (goal & 3) + 1 + (cond & 3) / 2];
    b          = (cond & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | (v & 0xF));
}

void collect(int32_t player, uint8_t id)
{
    // 255 marks an unused prop entry in the table; an id that propFind does not know is passed
    // over as well.
    if (id == kNone)
        return;
    if (PropRecord* p = propFind(id))
        propCollect(player, p);
}
void release(int32_t player, uint8_t id)
{
    if (id == kNone)
        return;
    if (PropRecord* p = propFind(id))
        propRelease(player, p);
}

// The number is goal + 4 * set, 0-11; gameUpdateGoals sends 255 instead when the rider leaves an
// announced area.
void goalMessage(uint8_t number, uint8_t spare)
{
    const OvlMessageData m{number, spare, 0};
    gGameHudSet(kHudGoal, &m);
}
// gameUpdateGoals sends three groups of numbers: 0-2 for conditions still to do, less one; 3-5 for
// one to three goals done in the set; 6-8 for set 0-2 finished.
void statusMessage(uint8_t number)
{
    const OvlStatusData m{number, 0, 0, 0};
    gGameHudSet(kHudStatus, &m);
}
void sound(int event, int32_t a) { gGameSound(event, a, 0, 0, 0); }

// The rider's surroundings as the conditions read them.
const ComboEntry* newest(const RiderRec* r)
{
    // comboCount may run past the array, so it is capped; beyond that the last stored entry stands
    // for the newest.
    const int n = r->comboCount < kRiderComboMax ? r->comboCount : kRiderComboMax;
    return n > 0 ? &r->comboEntries[n - 1] : nullptr;
}
bool anyTrick(const RiderRec* r, uint32_t trick)
{
    for (int i = 0; i < r->comboCount && i < kRiderComboMax; i++)
        if (r->comboEntries[i].trick == trick)
            return true;
    return false;
}
// The spin is a minimum: an entry that turned further also counts.
bool anySpin(const RiderRec* r, uint32_t spin)
{
    for (int i = 0; i < r->comboCount && i < kRiderComboMax; i++)
        if (r->comboEntries[i].halfTurns >= spin)
            return true;
    return false;
}
// Types 0-3 read the newest entry; with no entry they are not met.
bool trickMet(const RiderRec* r, const GameCondition& c)
{
    const ComboEntry* e = newest(r);
    // a = 255 accepts whatever trick was done, and b is the least number of half turns. With a =
    // 255 and b = 2, a trick with a full turn or more passes.
    return e && (c.a == kNone || e->trick == c.a) && e->halfTurns >= c.b;
}
// The tags are made signed before subtracting, since an unsigned difference would wrap when the
// tag is the smaller. A wanted tag of 100 accepts 95-105.
bool within5(uint32_t tag, uint32_t want) { return std::abs(int32_t(tag) - int32_t(want)) <= 5; }
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

// These two tests decide whether the contact reference is read as a face or as an edge, so a kind
// must not be in both.
bool faceKind(uint8_t k) { return k == 0 || (k >= 4 && k <= 8) || k == 10 || k == 11 || k == 13 || k == 14; }
// Kind 9 is an edge for contactEdge, yet contactTag reports no tag for it.
bool edgeKind(uint8_t k) { return (k >= 1 && k <= 3) || k == 9; }

// The current contact's tag (faces' low 12 bits; lips the whole tag); false
// for other contacts.
bool contactTag(const RiderRec* r, uint32_t* tag)
{
    const uint8_t k = r->contactKind;
    if (!r->contact.any)
        return false;
    if (faceKind(k)) {
        *tag = r->contact.face->tag & 0xFFFu;
        return true;
    }
    if (k >= 1 && k <= 3) {
        *tag = r->contact.edge->tagId;
        return true;
    }
    return false;
}
const QBspEdge* contactEdge(const RiderRec* r)
{
    return edgeKind(r->contactKind) ? r->contact.edge : nullptr;
}
// The -1 for no prop turns into a huge number when cast to unsigned, so it falls outside the
// 16-bit ranges the conditions are compared with.
int32_t propType(const QBspProp* p) { return p ? p->flags & kQbspPropTypeMask : -1; }
// The object of a snapshot: a prop, or the prop that owns an edge; -1 none.
int32_t objectType(uint8_t kind, PhysContactRef ref)
{
    if (!ref.any)
        return -1;
    if (kind == kPhysContactProp)
        return propType(ref.prop);
    if (kind == kPhysContactGrindEdge)
        return propType(ref.edge->prop);
    return -1;
}
// Takeoff and landing are read from their snapshots, not from the current contact, so a condition
// can still ask about the takeoff while the rider is in the air.
int32_t takeoffType(const RiderRec* r) { return objectType(r->takeoff.kind, r->takeoff.contact); }
int32_t landingType(const RiderRec* r) { return objectType(r->landing.kind, r->landing.contact); }

// In the air above the footprint of a prop of a type in [lo, hi].
bool overProp(const RiderRec* r, uint32_t lo, uint32_t hi)
{
    QBspProp** list = qbspFindPropsNear(lo, hi);
    for (int i = 0; list && list[i]; i++) {
        const QBspProp*  p = list[i];
        const QBspShape* s = qbspGetShape(p->treeIndex);
        if (!s)
            continue;
        const QVec3 d{r->position.x - p->position[0], r->position.y - p->position[1], r->position.z - p->position[2]};
        QVec3       local = d;  // the turn leaves y as it finds it
        // Turning the offset back by the prop's own yaw puts it in the prop's frame, where the
        // footprint is a plain rectangle along the axes.
        qvec3RotateY(&local, &d, QAngle(-p->rotation[1]));
        // Height grows towards negative y, so a rider above the prop has a negative local y. The
        // extents are measured from the centre and scaled: an extent of 100 at scale 1.5 reaches
        // 150 to each side.
        if (local.y < 0.0f && std::fabs(local.x) <= s->extents[0] * p->scale.x &&
            std::fabs(local.z) <= s->extents[2] * p->scale.z)
            return true;
    }
    return false;
}

bool alleyOk(const RiderRec* r, uint16_t c)
{
    const ComboEntry* e = newest(r);
    // c = 0 asks for nothing; otherwise the newest combo entry must carry the flag, and an empty
    // combo fails.
    return c == 0 || (e && (e->flags & kAlleyOop));
}

// The type test of conditions 0-11; the new status, or the old one.
uint8_t test(const RiderRec* r, const GameCondition& c, uint8_t status)
{
    const uint8_t   l0   = r->stateLevels[0];
    const QBspEdge* edge = contactEdge(r);
    uint32_t        tag  = 0;
    switch (c.type) {
    case 0:
        return trickMet(r, c) ? kGoalPending : status;
    case 1:
        // The order matters: contactTag fills in the tag that within5 then reads.
        return trickMet(r, c) && contactTag(r, &tag) && within5(tag, c.c) ? kGoalPending : status;
    case 2:
        return trickMet(r, c) && takeoffType(r) == int32_t(c.c) ? kGoalPending : status;
    case 3:
        return trickMet(r, c) && edge && edge->tagId >= c.c ? kGoalPending : status;
    case 4: {
        uint32_t air = 0;
        // Each entry with a trick number below 27 adds one, and a is the number needed over the
        // whole combo.
        for (int i = 0; i < r->comboCount && i < kRiderComboMax; i++)
            air += r->comboEntries[i].trick < 27;
        return air >= c.a ? kGoalPending : status;
    }
    case 5:
        return l0 == c.a ? kGoalMet : status;
    case 6:
        // Kinds 0-3 are the ones whose face or edge tag is used here. Levels 0 and 4 complete at
        // once; the others wait as pending for gameEvaluateGoals.
        if (l0 == c.a && (r->contactKind <= 3) && contactTag(r, &tag) && inRange(tag, c.b, c.c))
            return c.a == 0 || c.a == 4 ? kGoalMet : kGoalPending;
        return status;
    case 7:
        return l0 == c.a && r->contactKind == kPhysContactProp && inRange(uint32_t(propType(r->contact.prop)), c.b, c.c)
                   ? kGoalPending
                   : status;
    case 8:
        // Types 8 and 9 are met on the spot, without waiting for a landing.
        return (l0 == 2 || l0 == 3) && edge && inRange(edge->tagId, c.a, c.b) && alleyOk(r, c.c) ? kGoalMet : status;
    case 9: {
        // Each level counts only together with its own physics state, so a level 2 or 3 in another
        // state does not pass.
        const bool on = (l0 == 2 && r->physState == kPhysGrind) || (l0 == 3 && r->physState == kPhysStall);
        return on && edge && edge->prop && inRange(uint32_t(propType(edge->prop)), c.a, c.b) && alleyOk(r, c.c)
                   ? kGoalMet
                   : status;
    }
    case 10:
    case 11: {
        if (l0 != kRiderModeAir || !overProp(r, c.a, c.b))
            return status;
        const int32_t from = takeoffType(r);
        // Taking off from an object of the wanted kind does not count as clearing one. A takeoff
        // from no object gives -1 and passes. gameEvaluateGoals makes the matching check on the
        // landing.
        if (from >= 0 && inRange(uint32_t(from), c.a, c.b))
            return status;
        return c.type == 10 || anyTrick(r, c.c) ? kGoalPending : status;
    }
    // Types without a case keep their status; 12-19 and 21 are completed through completeWhere by
    // the hooks further down.
    default:
        return status;
    }
}

// A condition completed by one of the hooks: every condition of the current
// set of this type whose status is at most the limit and that the check
// accepts becomes complete; 1 when any did.
template <typename Check>
int32_t completeWhere(int32_t player, uint16_t type, uint8_t limit, Check check)
{
    GoalInfo*     info  = infoOf(player);
    const int32_t set   = currentSet(info);
    int32_t       found = 0;
    for (int g = 0; g < kGameSetGoals; g++) {
        if (statusByte(info, set, g) & kGoalComplete)
            continue;
        for (int k = 0; k < conditionCount(gSelLevelSetting, set, g); k++) {
            const GameCondition c = gameCondition(gSelLevelSetting, set, g, k);
            // The condition's area is not looked at. A limit of kGoalPending lets statuses 0-3
            // through, one of kGoalAnnounced only 0-2, and conditions already met or collected are
            // left alone by both.
            if (c.type != type || (nibble(info, set, g, k) & 7) > limit || !check(c))
                continue;
            // Only marks the condition met. The next gameUpdateGoals collects its props, counts it
            // and reports it, even if the rider is outside the area by then.
            gameSetGoalStatus(player, g, k, kGoalMet);
            found = 1;
        }
    }
    return found;
}
}  // namespace

GameCondition gameCondition(int32_t level, int32_t set, int32_t goal, int32_t condition)
{
    GameCondition c;
    // The conditions start after the 4-byte head, so condition 3 is at 4 + 60 = 64 and ends at 84.
    // Copying avoids reading 16-bit fields through a byte pointer that may not be aligned.
    std::memcpy(&c, goalRecord(level, set, goal) + 4 + kGameCondBytes * (condition & 3), sizeof c);
    return c;
}

uint8_t gameGoalStatus(int32_t player, int32_t goal, int32_t condition)
{
    const GoalInfo* info = infoOf(player);
    // The mask strips the marker flag that shares the nibble.
    return nibble(info, currentSet(info), goal, condition) & 7;
}

uint8_t gameSetGoalStatus(int32_t player, int32_t goal, int32_t condition, uint8_t status)
{
    GoalInfo*     info = infoOf(player);
    const int32_t set  = currentSet(info);
    status &= 7;
    setNibble(info, set, goal, condition, status);
    // Writing this status also collects the condition's props, so it should be written once per
    // completion; the other statuses touch only the nibble.
    if (status == kGoalCollected) {
        const GameCondition c = gameCondition(gSelLevelSetting, set, goal, condition);
        for (uint8_t id : c.props)
            collect(player, id);
    }
    return status;
}

uint8_t gameGoalFlag(int32_t player, int32_t goal, int32_t condition, uint8_t mask)
{
    const GoalInfo* info = infoOf(player);
    return nibble(info, currentSet(info), goal, condition) & mask & 0xF;
}

uint8_t gameSetGoalFlag(int32_t player, int32_t goal, int32_t condition, uint8_t mask, int32_t on)
{
    GoalInfo*     info = infoOf(player);
    const int32_t set  = currentSet(info);
    const uint8_t v    = nibble(info, set, goal, condition);
    // Changes just the masked bits, so a mask of the marker flag leaves the status as it was. A
    // mask reaching into the low three bits would alter the status too.
    setNibble(info, set, goal, condition, on ? uint8_t(v | (mask & 0xF)) : uint8_t(v & ~mask & 0xF));
    return nibble(info, set, goal, condition) & mask & 0xF;
}

// Takes each unfinished goal of the current set through its conditions: entering or leaving the
// area, the type test, the announcement, and then the collecting and counting of what is met.
// Conditions met by the hooks or at a landing are picked up here as well.
void gameUpdateGoals(int32_t player)
{
    if (!goalsOn())
        return;
    const RiderRec* r     = &gPlayerRecsGroup[player & 1];
    GoalInfo*       info  = infoOf(player);
    const int32_t   level = gSelLevelSetting;
    const int32_t   set   = currentSet(info);
    OvlMessageData  shown{kNone, 0, 0};
    gGameHudGet(kHudGoal, &shown);
    // One announcement is up at a time. busy says that the HUD still shows one, and shown.id whose
    // it is; both are kept current through the loop so that later goals see the change.
    bool busy = shown.ticksLeft != 0;

    const int32_t x = int32_t(std::trunc(r->position.x)), z = int32_t(std::trunc(r->position.z));
    for (int g = 0; g < kGameSetGoals; g++) {
        uint8_t& goalStatus = statusByte(info, set, g);
        if (goalStatus & kGoalComplete)
            continue;
        const int32_t n      = conditionCount(level, set, g);
        const uint8_t number = uint8_t(g + 4 * set);
        for (int k = 0; k < n && !(goalStatus & kGoalComplete); k++) {
            const GameCondition c = gameCondition(level, set, g, k);
            uint8_t             s = gameGoalStatus(player, g, k);
            // The upper bounds are exclusive, so areas that share a border do not both claim it.
            // With xmin 100 and xmax 200, x = 199.9 is cut to 199 and is inside, while 200 is
            // outside.
            const bool inside = c.xmin <= x && x < c.xmax && c.zmin <= z && z < c.zmax;
            if (!inside) {
                // Taking the message down frees the HUD for another goal within the same pass. A
                // pending condition is not reset by leaving; it waits for the landing.
                if (s == kGoalAnnounced) {
                    s = kGoalOutside;
                    goalMessage(kNone, 0);
                    busy     = false;
                    shown.id = kNone;
                } else if (s == kGoalInside) {
                    s = kGoalOutside;
                }
            } else if (s == kGoalOutside) {
                s = kGoalInside;
            }
            if (s == kGoalInside || s == kGoalAnnounced)
                s = test(r, c, s);
            // The type is tested first, so a condition that has just become pending or met is not
            // announced.
            if ((s == kGoalInside || s == kGoalAnnounced) && !(c.type == 20 && c.a == 1)) {
                // Another goal holds the HUD, so this one stays merely inside and tries again on a
                // later call. If the message is its own, the status is left alone; once that has
                // run out, the goal is announced anew.
                if (busy && shown.id != number) {
                    s = kGoalInside;
                } else if (!busy) {
                    goalMessage(number, kNone);
                    busy     = true;
                    shown.id = number;
                    s             = kGoalAnnounced;
                    // Stored at once, so the comparison below finds no difference and does not
                    // write the nibble a second time.
                    setNibble(info, set, g, k, s);
                    gameBuildGoalMarkers(&c);
                    gameRestartBlink();
                }
            }
            if (s != (nibble(info, set, g, k) & 7))
                setNibble(info, set, g, k, s);  // a status written clears the marker flag
            if (s != kGoalMet)
                continue;
            // Moving on from met to collected is what keeps the condition from being counted again
            // on the next call.
            gameSetGoalStatus(player, g, k, kGoalCollected);
            // Adds one to the count in the low six bits and keeps the two flag bits. Only the
            // number matters, so conditions may be met in whatever order.
            goalStatus = uint8_t((goalStatus & 0xC0) | ((goalStatus + 1) & 0x3F));
            const int32_t doneConds = goalStatus & 0x3F;
            if (doneConds >= n) {
                info->done = uint8_t(info->done + 1);
                // During playback the record still advances, but no message or sound is sent.
                if (!cameraPlaybackActive()) {
                    if (info->done >= kGameSetGoals) {
                        statusMessage(uint8_t(6 + set));
                        sound(5007, set);
                    } else {
                        statusMessage(uint8_t(info->done + 2));
                        sound(5006, info->done);
                    }
                }
                // Bytes 1-3 of the record are the goal's own props, collected on top of those of
                // its conditions.
                const uint8_t* rec = goalRecord(level, set, g);
                for (int p = 1; p <= 3; p++)
                    collect(player, rec[p]);
                // The count stays beside the flags: a goal of two conditions ends as 0xC2. The
                // complete bit also ends the condition loop, which reads the same byte by
                // reference.
                goalStatus |= kGoalComplete | kGoalUnrewarded;
            } else if (!cameraPlaybackActive()) {
                // With three conditions and the first just done, the message is 3 - 1 - 1 = 1, for
                // two still to do.
                statusMessage(uint8_t(n - doneConds - 1));
                sound(5005, doneConds);
            }
        }
    }
}

// Settles the pending conditions when a combo or jump ends. Without a landing they fall back to
// outside and must be earned again; with one they become met, after a second look at types 0, 10
// and 11. Collecting and counting are left to gameUpdateGoals.
void gameEvaluateGoals(int32_t player, int32_t landed)
{
    if (!goalsOn())
        return;
    const RiderRec* r    = &gPlayerRecsGroup[player & 1];
    GoalInfo*       info = infoOf(player);
    const int32_t   set  = currentSet(info);
    for (int g = 0; g < kGameSetGoals; g++) {
        if (statusByte(info, set, g) & kGoalComplete)
            continue;
        for (int k = 0; k < conditionCount(gSelLevelSetting, set, g); k++) {
            if (gameGoalStatus(player, g, k) != kGoalPending)
                continue;
            const GameCondition c = gameCondition(gSelLevelSetting, set, g, k);
            uint8_t             s = kGoalMet;
            if (!landed) {
                s = kGoalOutside;
            } else if (c.type == 0) {
                // Searches the whole combo, not just the newest entry as trickMet does, so tricks
                // added after the wanted one do not spoil it.
                bool any = false;
                for (int i = 0; i < r->comboCount && i < kRiderComboMax; i++) {
                    const ComboEntry& e = r->comboEntries[i];
                    any |= (c.a == kNone || e.trick == c.a) && e.halfTurns >= c.b;
                }
                s = any ? kGoalMet : kGoalOutside;
            } else if (c.type == 10 || c.type == 11) {
                const int32_t on = landingType(r);
                // Coming down on an object of the kind to be cleared cancels the jump; landing on
                // no object gives -1 and counts.
                s = on >= 0 && inRange(uint32_t(on), c.a, c.b) ? kGoalOutside : kGoalMet;
            }
            gameSetGoalStatus(player, g, k, s);
        }
    }
}

int32_t gameCheckPropGoal(int32_t player, PropRecord* prop)
{
    if (!goalsOn() || !prop || !prop->object)
        return 0;
    // scene-node props carry no collision record, so no type
    const PropDef& def = gPropDefs[gSelLevelSetting][prop->slot % kPropSlots];
    // Must come before the cast below, which reads the object as a QBspProp.
    if (def.cls >= 4)
        return 0;
    const uint32_t type  = uint32_t(propType(static_cast<const QBspProp*>(prop->object)));
    const int32_t  found = completeWhere(player, 12, kGoalPending,
                                         [&](const GameCondition& c) { return inRange(type, c.a, c.b); });
    if (found) {
        // The touched prop is collected here, in addition to those the condition lists, and only
        // when a condition was in fact completed.
        propCollect(player, prop);
        fxBurst();
    }
    return found;
}

int32_t gameCheckGrindGoal(int32_t player, const QBspFace* face)
{
    if (!goalsOn() || !face)
        return 0;
    const uint32_t tag = face->tag & 0xFFFu;
    // Accepts a pending condition too, and works wherever the rider is, since completeWhere does
    // not check the area.
    return completeWhere(player, 21, kGoalPending, [&](const GameCondition& c) { return inRange(tag, c.a, c.b); });
}

void jumpGoals(int32_t player, RiderRec* combo, const uint32_t* classes, const uint32_t* tags)
{
    if (!goalsOn())
        return;
    const uint32_t k0 = classes[0], k1 = classes[1], t0 = tags[0], t1 = tags[1];
    auto faces = [&](const GameCondition& c) {
        // Either direction counts, each tag with a tolerance of 5: for a = 100 and b = 200, the
        // tags 203 and 98 match crosswise.
        return k0 == 10 && k1 == 10 && ((within5(t0, c.a) && within5(t1, c.b)) || (within5(t0, c.b) && within5(t1, c.a)));
    };
    auto pair = [&](uint32_t cls, const GameCondition& c) {
        // Also good in both directions, but here the tags must match exactly.
        return k0 == cls && k1 == cls && ((t0 == c.a && t1 == c.b) || (t0 == c.b && t1 == c.a));
    };
    auto fromFace = [&](const GameCondition& c, uint32_t to) {
        // One direction only: the face must be the first of the two, and the second tag may lie
        // anywhere from b to c.
        return k0 == 10 && within5(t0, c.a) && k1 == to && inRange(t1, c.b, c.c);
    };
    completeWhere(player, 13, kGoalAnnounced, faces);
    completeWhere(player, 14, kGoalAnnounced, [&](const GameCondition& c) { return faces(c) && anyTrick(combo, c.c); });
    completeWhere(player, 15, kGoalAnnounced, [&](const GameCondition& c) { return faces(c) && anySpin(combo, c.c); });
    completeWhere(player, 16, kGoalAnnounced, [&](const GameCondition& c) { return pair(9, c); });
    completeWhere(player, 17, kGoalAnnounced, [&](const GameCondition& c) { return pair(12, c); });
    completeWhere(player, 18, kGoalAnnounced, [&](const GameCondition& c) { return fromFace(c, 9); });
    completeWhere(player, 19, kGoalAnnounced, [&](const GameCondition& c) { return fromFace(c, 12); });
}

// Prepares the level's goals for a new game: finished goals stay finished but their props are
// released, unfinished ones lose their progress, and the current set is chosen afresh.
uint8_t gameResetGoals(int32_t player)
{
    if (!goalsOn())
        return 0;
    GoalInfo*     info  = infoOf(player);
    const int32_t level = gSelLevelSetting;
    uint8_t       counts[kGameGoalSets];
    for (int s = 0; s < kGameGoalSets; s++) {
        counts[s] = 0;
        for (int g = 0; g < kGameSetGoals; g++) {
            uint8_t& st = statusByte(info, s, g);
            if (st & kGoalComplete) {
                counts[s]++;
                const uint8_t* rec = goalRecord(level, s, g);
                for (int p = 1; p <= 3; p++)
                    release(player, rec[p]);
                for (int k = 0; k < conditionCount(level, s, g); k++)
                    for (uint8_t id : gameCondition(level, s, g, k).props)
                        release(player, id);
                // Drops the reward still outstanding but keeps the complete bit and the count.
                st &= uint8_t(~kGoalUnrewarded);
            } else {
                // Clears all four nibbles whatever the goal's count: status outside, with the
                // marker flag set.
                for (int k = 0; k < kGameGoalConds; k++)
                    setNibble(info, s, g, k, kMarkerFlag);
                st = 0;
            }
        }
    }
    int32_t current = 0;
    // Stops at the first set with a goal left: counts of 4, 2, 0 give set 1 with two done. When
    // everything is complete it stays on the last set with four done.
    while (current < kGameGoalSets - 1 && counts[current] == kGameSetGoals)
        current++;
    info->set  = uint8_t(current);
    info->done = counts[current];
    return uint8_t(current);
}
