// Scoring: the combo state machine fed by the rider logic, the combo's
// score, banking and losing, the live score records and the jump distance.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Qge/qgeassert.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/vslsound.h"

// Outside mode 5, a rider's combo moves through four states: 0 idle, 1 waiting for a trick, 2
// tracking one, 3 landed and counting down to banking. gameUpdateCombo drives the states and opens
// entries, comboTrickStep refreshes the newest entry from the rider, and gameScoreCombo then
// recomputes the whole score from the entries. Banking therefore works with the score left by the
// previous update; gameEndCombo passes the results to gameSubmitScore and clears the combo. The
// records sit in this array, one row per slot, and are reached through gameGetRecord.
ScoreRecord gGameRecords[kGameRecordSlots][kGameSlotRecords];
void (*gGameHudSet)(int32_t, const void*) = ovlSetElementA;
void (*gGameHudGet)(int32_t, void*) = ovlSetElementB;
int (*gGameSound)(int, intptr_t, int32_t, int32_t, int32_t) = vslSoundPlayAt;

namespace {
constexpr uint8_t kNone = 255;

// Rider flag bits read here.
constexpr uint32_t kMark      = 1u << 7;
constexpr uint32_t kContinues = 1u << 12;
constexpr uint32_t kQuarter   = 1u << 13;
constexpr uint32_t kLeftLip   = 1u << 27;
constexpr uint32_t kBackStart = 1u << 28;

// Entry flag bits.
constexpr uint8_t kEntryAlleyOop = 1u << 1;
constexpr uint8_t kEntryHalfCab  = 1u << 2;

struct Points {
    uint16_t base, perTick;
};
struct Span {
    uint8_t first, last;  // ids, inclusive
    Points  points;
};
struct SpanF {
    uint8_t first, last;
    float   value;
};

constexpr Span kTrickSpans[] = {
    {0, 2, {1000, 25}},   {3, 3, {1500, 25}},   {4, 5, {1000, 25}},   {6, 6, {1500, 25}},   {7, 7, {1000, 25}},
    {8, 8, {2000, 25}},   {9, 9, {4000, 25}},   {10, 10, {1750, 25}}, {11, 11, {3000, 25}}, {12, 18, {1750, 25}},
    {19, 19, {2000, 25}}, {20, 20, {1750, 25}}, {21, 22, {1250, 25}}, {23, 23, {1750, 25}}, {24, 26, {1250, 25}},
    {27, 35, {400, 30}},  {36, 45, {500, 50}},
};
constexpr Span kModifierSpans[] = {
    {0, 0, {750, 0}},    {1, 3, {500, 25}},   {4, 5, {750, 25}},   {6, 8, {500, 25}},   {9, 11, {750, 25}},
    {12, 12, {500, 25}}, {13, 22, {750, 25}}, {23, 26, {750, 0}},  {27, 30, {750, 25}}, {31, 31, {750, 0}},
    {32, 35, {750, 25}}, {36, 37, {750, 0}},
};
constexpr SpanF kModifierMultiplierSpans[] = {
    {0, 3, 1.1f}, {4, 5, 1.2f}, {6, 8, 1.1f}, {9, 11, 1.2f}, {12, 12, 1.1f}, {13, 13, 1.0f}, {14, 37, 1.2f},
};

// Tables indexed by id + 1, slot 0 standing for none.
template <int N, int M>
constexpr std::array<Points, N> spread(const Span (&spans)[M])
{
    // Slots start at zero, so an id that no span covers would score nothing. Id 8 lands in slot 9.
    std::array<Points, N> t{};
    for (const Span& s : spans)
        for (int id = s.first; id <= s.last; id++)
            t[id + 1] = s.points;
    return t;
}
template <int N, int M>
constexpr std::array<float, N> spreadF(const SpanF (&spans)[M])
{
    std::array<float, N> t{};
    // Slot 0 must be 1 because a trick without a modifier still multiplies its base by it. An id
    // left out of the spans would keep 0 and wipe the base of a trick that uses it.
    t[0] = 1.0f;
    for (const SpanF& s : spans)
        for (int id = s.first; id <= s.last; id++)
            t[id + 1] = s.value;
    return t;
}
}  // namespace

// The score tables.
constexpr int kTricks = 46, kModifiers = 38;
constexpr auto   kTrickPoints         = spread<kTricks + 1>(kTrickSpans);
constexpr auto   kModifierPoints      = spread<kModifiers + 1>(kModifierSpans);
constexpr auto   kModifierMultipliers = spreadF<kModifiers + 1>(kModifierMultiplierSpans);
// Both spin tables are indexed by half turns, capped at 8. The factor is applied before the bonus
// is added, so 1000 points with 3 half turns give 1000 * 1.5 + 500 = 2000.
constexpr uint16_t kSpinBonus[9]      = {0, 100, 200, 500, 1000, 2000, 3500, 5000, 7500};
constexpr float    kSpinFactor[9]     = {1.0f, 1.1f, 1.25f, 1.5f, 2.0f, 3.0f, 5.0f, 7.0f, 10.0f};
constexpr uint8_t  kRepeatFactor[8]   = {1, 1, 2, 3, 4, 5, 5, 5};
// Indexed by how often the same trick and modifier pair was banked before, a count that stops at
// 3. The fourth use and later ones are worth a quarter.
constexpr float    kDecay[4]          = {1.0f, 0.75f, 0.5f, 0.25f};
constexpr float    kComboMultiplier[8] = {1.0f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f, 2.75f, 3.0f};
// These catch a slip in the shift by one: slot 9 must hold id 8, and slot 46 the last trick, id
// 45.
static_assert(kTrickPoints[9].base == 2000 && kTrickPoints[10].base == 4000 && kTrickPoints[46].perTick == 50);
static_assert(kModifierPoints[1].perTick == 0 && kModifierPoints[38].base == 750);

namespace {
// Ids out of the tables count as none.
int trickSlot(uint8_t t) { return t < kTricks ? t + 1 : 0; }
int modifierSlot(uint8_t m) { return m < kModifiers ? m + 1 : 0; }

// A double product truncated toward zero to 32 bits unsigned; 2^63 or more is 0.
uint32_t product(double a, double b)
{
    const double p = a * b;
    // The negated test also catches NaN. The range is checked before the cast because converting
    // an out-of-range double to int64_t is undefined. Past 32 bits the low part remains, so 2^32 +
    // 5 yields 5.
    if (!(p < 9223372036854775808.0) || p <= -9223372036854775808.0)
        return 0;
    return uint32_t(int64_t(p));
}

uint32_t repeatCounter(const RiderRec* r, uint8_t t, uint8_t m)
{
    // Counters are two bits wide, four to a byte. Modifier 5 has slot 6, so it sits in byte 1 from
    // bit 4; no modifier uses the lowest two bits of byte 0.
    const int k = modifierSlot(m);
    return (r->trickRepeats[trickSlot(t)][k / 4] >> (2 * (k % 4))) & 3u;
}

void bumpRepeat(RiderRec* r, uint8_t t, uint8_t m)
{
    const int k = modifierSlot(m);
    uint8_t&  b = r->trickRepeats[trickSlot(t)][k / 4];
    const uint32_t c = (b >> (2 * (k % 4))) & 3u;
    // Stopping at 3 keeps the count in range for kDecay and prevents a carry into the neighbouring
    // counter.
    if (c < 3)
        b = uint8_t(b + (1u << (2 * (k % 4))));
}

bool isGrind(uint8_t t) { return t >= 27 && t <= 35; }
bool isManual(uint8_t t) { return t == 44 || t == 45; }
// In these modes gameScoreCombo leaves the sum at 0 and gameEndCombo adds no combo score to the
// run.
bool unscoredMode() { return gGameMode == 3 || (gGameMode >= 5 && gGameMode <= 10); }
bool goalsOn() { return gGameMode == 0 && gGameSubMode == 0 && gSelLevelSetting >= 0 && gSelLevelSetting <= 5; }

void sound(int event, int32_t a, int32_t b) { gGameSound(event, a, b, 0, 0); }

constexpr int32_t kHudScore = 1, kHudGauge = 5, kHudBalance = 6, kHudStatus = 12;

void gauge(float value, uint16_t kind)
{
    OvlGaugeData g{};
    g.value = value;
    g.kind  = kind;
    gGameHudSet(kHudGauge, &g);
}

// Asked before a message is posted, so that one still showing is not replaced.
bool statusIdle()
{
    OvlStatusData m{};
    gGameHudGet(kHudStatus, &m);
    return m.ticksLeft == 0;
}

void status(uint8_t message, uint32_t value)
{
    OvlStatusData m{};
    m.id    = message;
    m.value = int32_t(value);
    gGameHudSet(kHudStatus, &m);
}

// The comparison is false for NaN too, so NaN and negative lengths become 0 instead of reaching
// the cast.
uint32_t truncU(float v) { return v > 0.0f ? uint32_t(int64_t(v)) : 0; }

void landingSound(const RiderRec* r)
{
    if (r->comboScore > 4000 || r->comboCount >= 3) {
        const int16_t over = int16_t(r->comboScore - 4000);
        const int32_t n    = int32_t(double(over) * 0.0005);
        sound(5003, n < 5 ? n : 5, 1);
    }
}

void comboLost(int32_t player)
{
    gameEndCombo(gCurrentPlayer, 0);
    gameEvaluateGoals(player, 0);
    sound(5003, 2, 0);
}

// Landing does not bank yet. The entries stay for 30 more updates, or until the rider is busy
// again, and gameUpdateCombo then calls gameEndCombo. Goals are evaluated here while the entries
// still exist.
void comboLanded(int32_t player, RiderRec* r)
{
    r->comboState     = 3;
    r->comboCountdown = 30;
    gameEvaluateGoals(player, 1);
    landingSound(r);
}

void learn(int32_t player, uint32_t bit)
{
    // Bits 0-45 are tricks and the modifiers follow from 46, so modifier 3 is bit 49: byte 6, bit
    // 1. A profile whose rider is out of range is ignored.
    const int32_t rider = vslSaveProfiles[player & 1].rider;
    if (rider < 0 || rider >= kComdataRiders || bit >= 88)
        return;
    vslSaveOptions.riders[rider].learned[bit / 8] |= uint8_t(1u << (bit % 8));
}

// The surface class and tag of a jump's end; false for the kinds no jump scores.
bool surfaceOf(const PhysContactSnapshot& s, uint32_t* cls, uint32_t* tag)
{
    *cls = 0;
    *tag = 0;
    const uint8_t k = s.kind;
    if (k == 10 || k == 11 || k == 13 || k == 14)
        return false;
    // Without a contact the jump still counts, but with tag 0: gameScoreJump records the distance
    // and skips the checks that compare tags.
    if (!s.contact.any || k >= 15)
        return true;
    // Kind 0 must be taken here, ahead of the k <= 3 test below, because it reads the face and not
    // the edge.
    if (k == 0 || (k >= 4 && k <= 8)) {
        *cls = 10;
        *tag = s.contact.face->tag & 0xFFFu;
    } else if (k <= 3) {
        *cls = 10;
        *tag = s.contact.edge->tagId;
    } else if (k == 9) {
        if (s.contact.edge->prop) {
            *cls = 12;
            *tag = s.contact.edge->prop->flags & kQbspPropTypeMask;
        } else {
            *cls = 9;
            *tag = s.contact.edge->tagId;
        }
    } else if (k == 12) {
        *cls = 12;
        *tag = s.contact.prop->flags & kQbspPropTypeMask;
    }
    return true;
}
}  // namespace

ScoreRecord* gameGetRecord(RecordKey key)
{
    // The key packs the mode in bits 24-31, sub-mode in 22-23, type in 16-21, slot in 12-15 and
    // index in 0-11. The index matters only for mode 0 with a type below 2.
    const uint32_t mode = key >> 24, subMode = (key >> 22) & 3, type = (key >> 16) & 0x3F;
    const uint32_t slot = (key >> 12) & 0xF, index = key & 0xFFF;
    if (slot >= uint32_t(kGameRecordSlots) || type >= uint32_t(kGameRecordTypes) || mode >= uint32_t(kGameModes))
        return nullptr;
    uint32_t r;
    if (type >= 2) {
        // Types from 2 up share one record across all modes, starting at index 16. The place of a
        // lower type depends on the mode.
        r = 14 + type;
    } else {
        const bool run = type == kGameRecRun;
        switch (mode) {
        case 0: r = index; break;
        // kNone marks a mode and type that keep no record. The range check at the end turns it
        // into null, which callers must handle.
        case 1: r = 3 + subMode; break;
        case 2: r = run ? 7 : kNone; break;
        case 3: r = run ? 8 : kNone; break;
        case 4: r = run ? 9 : 10; break;
        case 5: r = run ? 11 : kNone; break;
        case 11: r = 12 + subMode; break;
        // Both low types lead to the mode's own main record, the one gameUpdateCombo copies into
        // the run score in modes 6-10.
        default: r = 14u + kModeRecordType[mode]; break;
        }
    }
    return r < uint32_t(kGameSlotRecords) ? &gGameRecords[slot][r] : nullptr;
}

int32_t gameAreaOf(const QVec3* p)
{
    // A cell size of 0 becomes 1 to avoid dividing by zero.
    const int32_t width = gGameAreaCell[0] ? gGameAreaCell[0] : 1, depth = gGameAreaCell[1] ? gGameAreaCell[1] : 1;
    // Cells are numbered along z first, four to each step in x. With cells of 100, offsets of x
    // 250 and z 130 give 1 + 4 * 2 = 9. The clamp to 0-15 lets the result index areaStats.
    const int32_t a = physTrunc(p->z - gGameWorldMin.z) / depth + 4 * (physTrunc(p->x - gGameWorldMin.x) / width);
    return a < 0 ? 0 : a > 15 ? 15 : a;
}

uint32_t gameRiderBusy(const RiderRec* r)
{
    bool busy;
    // With kContinues set the spin is not counted, just as comboTrickStep then records no half
    // turns. Otherwise spin counts from 0x4000, the point where comboTrickStep rounds up to one
    // half turn.
    if (r->flags & kContinues)
        busy = r->flags & kMark;
    else
        busy = (r->flags & kMark) || std::abs(int64_t(r->airSpinTotal)) > 0x3FFF;
    return busy || r->trickKind != kNone || uint8_t(r->limbTrick) != kNone;
}

void gameSubmitScore(int32_t player, uint32_t type, uint32_t value, uint32_t message, int32_t once)
{
    // During camera playback the records stay as they are, while the goal check further down still
    // runs.
    if (!cameraPlaybackActive()) {
        const uint8_t bike = player >= 0 && player < kQrollerPlayerDefs ? gQrollerSlots[player].bike : 0;
        // These limits on sub-mode and bike guard the stored slot alone; the loop over the later
        // slots takes the score without them.
        if (!(gGameMode == 0 && gGameSubMode == 2) && bike <= 3) {
            ScoreRecord* best = gameGetRecord(gameRecordKey(gGameMode, gGameSubMode, type, kGameSlotStored, 0));
            if (best && value > best->value) {
                // Announcing is separate from recording: if a message is showing, or once is set
                // and this record was announced before, the value is still stored below. Run
                // scores pass once because they grow with each banked combo.
                if (!(once && (best->flags & kScoreAnnounced)) && statusIdle()) {
                    status(uint8_t(message), value);
                    best->flags |= kScoreAnnounced;
                    sound(5009, int32_t(message), int32_t(value));
                }
                best->value  = value;
                best->player = uint8_t(player);
                best->flags |= kScoreImproved;
            }
        }
        for (uint32_t slot = kGameSlotGame; slot <= kGameSlotRun; slot++) {
            ScoreRecord* rec = gameGetRecord(gameRecordKey(gGameMode, gGameSubMode, type, slot, 0));
            if (rec && value > rec->value) {
                rec->value  = value;
                rec->player = uint8_t(player);
                rec->flags |= kScoreImproved;
            }
        }
    }
    if (!goalsOn())
        return;
    // Score goals of the current set.
    const GoalInfo* info = comdataGetGoalInfo(player, gSelLevelSetting);
    for (int32_t g = 0; g < 4; g++) {
        // A level holds 3 sets of 336 bytes, a set 4 goals of 84, and a goal a 4-byte head with up
        // to 4 conditions of 20. Level 1, set 2, goal 3 starts at 1008 + 672 + 252 = 1932.
        const uint8_t* goal = &gGameGoals[1008 * gSelLevelSetting + 336 * (info->set % 3) + 84 * g];
        const int32_t  n    = goal[0] <= 4 ? goal[0] : 4;
        for (int32_t c = 0; c < n; c++) {
            const uint8_t* cond = goal + 4 + 20 * c;
            uint16_t       w[4];
            // Copied because a byte table gives no alignment guarantee for reading uint16_t
            // directly.
            std::memcpy(w, cond, sizeof w);
            if (w[0] != 20 || w[1] != type || gameGoalStatus(player, g, c) > 3)
                continue;
            // The score must exceed the threshold; reaching it is not enough. Types 0-3 read the
            // word as unsigned and the others as signed, so 0xFFFF is 65535 for type 2 but -1 for
            // type 5.
            const bool met = type <= 3 ? value > uint32_t(w[3]) : int64_t(int32_t(value)) > int64_t(int16_t(w[3]));
            if (met)
                gameSetGoalStatus(player, g, c, 4);
        }
    }
}

// The score is rebuilt from the entries on each call, so repeated calls agree while entries and
// repeat counters stay unchanged. Entries of one combo do not decay each other, since the counters
// rise only when gameEndCombo banks. In unscored modes the sum stays 0, but lengths and gauge are
// still worked out.
uint32_t gameScoreCombo(RiderRec* combo)
{
    const bool scored = !unscoredMode();
    uint64_t   sum    = 0;
    float      grind = 0.0f, manual = 0.0f;
    float      n = 0.0f;
    for (int i = 0; i < combo->comboCount && i < kRiderComboMax; i++) {
        ComboEntry&   e = combo->comboEntries[i];
        const uint8_t t = e.trick, m = e.modifier;
        if (isGrind(t))
            grind += e.length;
        if (isManual(t))
            manual += e.length;
        if (scored) {
            const Points tp = kTrickPoints[trickSlot(t)], mp = kModifierPoints[modifierSlot(m)];
            // Trick 8 with modifier 4 starts at 2000 + 750 = 2750, times 1.2 is 3300. With repeat
            // and decay factors of 1, 2 half turns make it 3300 * 1.25 + 200 = 4325, and 10 held
            // ticks add 10 * 25, giving 4575.
            uint32_t     base = uint32_t(tp.base) + mp.base;
            if (t != kNone)
                base = product(base, double(kModifierMultipliers[modifierSlot(m)]));
            const uint32_t a    = product(base, kRepeatFactor[e.repeats < 7 ? e.repeats : 7]);
            const uint32_t b    = product(a, double(kDecay[repeatCounter(combo, t, m)]));
            const int      spin = e.halfTurns < 8 ? e.halfTurns : 8;
            uint32_t       s    = product(b, double(kSpinFactor[spin])) + kSpinBonus[spin];
            if (e.flags & kEntryAlleyOop)
                s = product(s, double(1.2f));
            // Each product truncates, so the order of these steps affects the score. As 1.3f lies
            // just below 1.3, 1000 becomes 1299 here.
            if (e.flags & kEntryHalfCab)
                s = product(s, double(1.3f));
            // The higher of the two rates counts, not their sum. Held ticks are added last, so
            // spin, decay and repeats do not scale them; the combo multiplier still does.
            s += uint32_t(tp.perTick > mp.perTick ? tp.perTick : mp.perTick) * e.holdTicks;
            e.score = uint16_t(s);
            sum += s;
        }
        // n measures variety: an entry counts only if it differs from the one directly before it,
        // so repeating a trick at once adds nothing, while returning to it after another does.
        // Tricks 27-42 add a quarter, other entries a whole.
        const ComboEntry* prev = i > 0 ? &combo->comboEntries[i - 1] : nullptr;
        if (t == kNone) {
            if (m != kNone && (!prev || m != prev->modifier))
                n += 1.0f;
        } else if (!prev || t != prev->trick || m != prev->modifier) {
            n += t <= 26 || t >= 43 ? 1.0f : 0.25f;
        }
    }
    const float x = n > 1.0f ? n : 1.0f;
    const float f = std::trunc(x);
    // Whole values of n pick a table step and fractions move toward the next one. With n = 2.25
    // the steps are 1.5 and 1.75, giving 1.5 + 0.25 * 0.25 = 1.5625. From 8 up the multiplier
    // stays at 3.
    float       g = kComboMultiplier[(f < 8.0f ? int(f) : 8) - 1];
    if (x != f) {
        const float up = std::trunc(x + 1.0f);
        const float h  = kComboMultiplier[(up < 8.0f ? int(up) : 8) - 1];
        g += (h - g) * (x - f);
    }
    combo->comboScore = product(double(sum), double(g));
    // The gauge shows the total over all grinds or manuals of the combo, not just the last entry's
    // length.
    if (combo->comboCount > 0) {
        const uint8_t last = combo->comboEntries[combo->comboCount - 1].trick;
        if (isGrind(last))
            gauge(grind, kGameRecGrind);
        else if (isManual(last))
            gauge(manual, kGameRecManual);
    }
    return combo->comboScore;
}

// Keeps the newest entry in step with the rider during state 2. The rider's top level decides
// whether the combo is lost, goes back to state 1 for another trick, or lands; otherwise the entry
// is refreshed.
void comboTrickStep(int32_t player, RiderRec* r, RiderRec* combo)
{
    if (combo->comboCount == 0)
        return;
    ComboEntry&   e  = combo->comboEntries[combo->comboCount - 1];
    const uint8_t l0 = riderGetStateLevel(r, 0), l1 = riderGetStateLevel(r, 1), l2 = riderGetStateLevel(r, 2);
    if (l0 == kRiderModeBail) {
        comboLost(player);
    } else if (l0 == kRiderModeAir) {
        if (r->trickKind == kNone && uint8_t(r->limbTrick) == kNone && r->airSpinTotal == 0)
            combo->comboState = 1;
    } else if (l0 == kRiderModeRoll) {
        // The flips tested here come from an earlier step, as they are refreshed further down. A
        // trick below 27 with landing bits is settled by what was completed: no flip leaves none,
        // two make it 8, and one may turn it into 3 or 10.
        const uint8_t bits = riderTrickLandingBits(e.trick);
        if (e.trick < 27 && bits) {
            if (e.flips == 0)
                e.trick = kNone;
            else if (e.flips == 2)
                e.trick = 8;
            else if (e.flips == 1 && bits != 1) {
                const uint8_t cls = gRiderTrickComboGroup.trickFlags[e.trick];
                if (!(cls & 4))
                    e.trick = 3;
                else if (bits == 5)
                    e.trick = 10;
            }
        }
        comboLanded(player, combo);
    }
    // Once the state has moved on, the code below must not run, or it would overwrite the trick
    // just settled on landing with the rider's present one.
    if (combo->comboState != 2 || l0 == kRiderModeLanding)
        return;

    e.trick    = r->trickKind;
    e.modifier = uint8_t(r->limbTrick);
    e.repeats  = r->trickStep;
    if (r->flags & kContinues) {
        e.halfTurns = 0;
    } else {
        const int64_t spin = std::abs(int64_t(r->airSpinTotal));
        // A half turn is 0x8000, and adding 0x4000 rounds to the nearest: 0xC000 gives 2. The cap
        // makes 8 the highest result, the last index of the spin tables.
        e.halfTurns        = uint8_t(((spin < 0x3C000 ? spin : 0x3C000) + 0x4000) >> 15);
    }
    const int64_t flip = std::abs(int64_t(r->trickRotation));
    // Full turns of 0x10000, rounded the same way, so 0x8000 already gives 1. The cap limits the
    // result to 3.
    e.flips            = uint8_t(((flip < 0x28000 ? flip : 0x28000) + 0x8000) >> 16);

    // The trick can be 255 for none, which must not index the table.
    const uint8_t cls = e.trick < kRiderTrickKinds ? gRiderTrickComboGroup.trickFlags[e.trick] : 0;
    bool          hold;
    if (l0 == kRiderModeAir)
        hold = (l1 == 2 && l2 == 2) || (l1 == 1 && l2 == 2 && !(cls & 0x0F));
    else
        hold = l0 > 3 || l2 == 3 || l2 == 4;
    if (hold && e.holdTicks < 0xFFFF)
        e.holdTicks++;
    // Adding the speed on each step builds up the length used by the gauge and the grind and
    // manual records.
    if (r->physState == kPhysGrind || l0 == kRiderModeManual)
        e.length += r->speed;

    if ((e.trick < 27 || e.trick == kNone) && e.halfTurns != 0 && r->contactKind == kPhysContactPipeLip &&
        (r->flags & kQuarter)) {
        const QVec3 n = physCross(QVec3{0.0f, -1.0f, 0.0f}, physRow(r->orientation, 1));
        // halfTurns is not zero here, so the spin has a sign. The flag is set when spin and
        // movement along n agree: a positive spin with a product of zero or more, or a negative
        // one with less. It then stays for the life of the entry.
        if ((r->airSpinTotal <= 0) != (physDot(r->velocity, n) >= 0.0f))
            e.flags |= kEntryAlleyOop;
    }
    // Nothing is left to score, so the entry is taken back. The combo returns to waiting, or to
    // idle if this was its only entry.
    if (e.trick == kNone && e.modifier == kNone && e.halfTurns == 0) {
        combo->comboCount--;
        combo->comboState = combo->comboCount ? 1 : 0;
        return;
    }
    if (isGrind(e.trick) && physDot(r->velocity, physRow(r->orientation, 0)) < 0.0f)
        e.flags |= kEntryAlleyOop;
    if ((r->flags & kBackStart) && e.halfTurns) {
        // The rider's bit waits until the spin reaches a half turn, then is cleared so that the
        // next entry does not get the bonus as well.
        e.flags |= kEntryHalfCab;
        r->flags &= ~kBackStart;
    }
    if (e.trick == 42 || e.trick == 43) {
        const float lip = float(r->levelTicks[0]);
        if (lip > combo->lipValue)
            combo->lipValue = lip;
    }
}

void gameUpdateCombo(int32_t player)
{
    RiderRec*     r  = &gPlayerRecsGroup[player & 1];
    const uint8_t l0 = riderGetStateLevel(r, 0);
    uint8_t&      c  = r->comboState;
    // No entries are opened in mode 5. The run score follows impactPoints while the physics state
    // is scripted, and leaving that state returns the combo to idle.
    if (gGameMode == 5) {
        if (c == 1) {
            if (r->physState == kPhysScripted)
                r->runScore = uint32_t(r->impactPoints * 100);
            else
                c = 0;
        } else if (c == 0 && r->physState == kPhysScripted) {
            c                 = 1;
            r->comboCountdown = 0;
        }
    } else {
        bool open = false;
        switch (c) {
        case 0:
            if (gameRiderBusy(r)) {
                c                 = 1;
                r->comboCountdown = 0;
                r->lipValue       = 0.0f;
                open              = true;
            }
            break;
        case 1: open = true; break;
        case 2:
            // kMark also makes gameRiderBusy true, so the block below can open the next entry
            // within this same update.
            if (r->flags & kMark) {
                c    = 1;
                open = true;
            } else {
                comboTrickStep(player, r, r);
            }
            break;
        case 3:
            // A new trick during the countdown does not extend the landed combo: that one is
            // banked at once, and a later update starts afresh from state 0.
            if (!gameRiderBusy(r)) {
                if (--r->comboCountdown == 0)
                    gameEndCombo(gCurrentPlayer, 1);
            } else {
                gameEndCombo(gCurrentPlayer, 1);
            }
            break;
        default: break;
        }
        if (open) {
            // With the entries full no further one is opened, but the combo can still be lost or
            // landed by the branches below.
            if (gameRiderBusy(r) && r->comboCount < kRiderComboMax) {
                const uint8_t k = r->comboCount;
                ComboEntry&   e = r->comboEntries[k];
                e.flags         = 0;
                e.holdTicks     = 0;
                e.age           = 0;
                e.length        = 0.0f;
                r->comboCount   = uint8_t(k + 1);
                // The state must be 2 before comboTrickStep runs, since it fills in the entry's
                // other fields only in that state.
                c               = 2;
                sound(5001, 2, k);
                comboTrickStep(player, r, r);
            } else if (l0 == kRiderModeBail) {
                comboLost(player);
            } else if (l0 == kRiderModeRoll) {
                comboLanded(player, r);
            }
        }
    }

    // Runs after the state machine, so a trick changed on landing is rescored before it is banked.
    // After a combo has ended the count is 0, and so is the score.
    gameScoreCombo(r);

    const int newest = r->comboCount - 1;
    for (int i = 0; i < r->comboCount && i < kRiderComboMax; i++) {
        ComboEntry& e = r->comboEntries[i];
        // The trick in progress does not age, and the entry before it stops at 16 until the state
        // leaves 2.
        if (c == 2 && i == newest)
            continue;
        if (c == 2 && i == newest - 1 && e.age >= 16)
            continue;
        e.age++;
    }

    OvlScoreData score{int32_t(r->runScore), 0, {}};
    gGameHudSet(kHudScore, &score);

    // y shrinks as the rider rises. On the way up the height is just shown; once falling it is
    // submitted, and the lower values that follow cannot beat the record it set.
    if (l0 == kRiderModeAir && !(r->flags & kLeftLip) && r->position.y < r->takeoffPosition.y) {
        const float height = r->takeoffPosition.y - r->position.y;
        if (r->velocity.y <= 0.0f)
            gauge(height, kGameRecHeight);
        else
            gameSubmitScore(player, kGameRecHeight, truncU(height), 20, 0);
    }
    if (l0 == kRiderModeRoll) {
        if (riderGetStateLevel(r, 1) == 2) {
            gauge(r->skidDistance, kGameRecSkid);
        } else if (r->skidDistance != 0.0f) {
            gameSubmitScore(player, kGameRecSkid, truncU(r->skidDistance), 18, 0);
            // Cleared so that one skid is submitted once.
            r->skidDistance = 0.0f;
            gauge(0.0f, 0);
        }
    }
    if (gGameMode >= 6 && gGameMode <= 10) {
        const ScoreRecord* main =
            gameGetRecord(gameRecordKey(gGameMode, gGameSubMode, kModeRecordType[gGameMode], kGameSlotRun, 0));
        if (!main)
            QGE_FAIL("");
        r->runScore = main->value;
    }
    float balance = l0 == kRiderModeManual ? r->balance : 0.0f;
    gGameHudSet(kHudBalance, &balance);
}

// Either outcome clears the combo, even during camera playback, when no statistics or scores are
// kept. Banking reads the entry scores and comboScore as gameScoreCombo last left them.
void gameEndCombo(int32_t player, int32_t banked)
{
    RiderRec* r = &gPlayerRecsGroup[player & 1];
    if (!cameraPlaybackActive()) {
        const int32_t a = gameAreaOf(&r->position);
        if (!banked) {
            sound(5004, 0, 0);
            r->areaStats[a].falls++;
            r->runStats.falls++;
        } else {
            float grind = 0.0f, manual = 0.0f;
            const auto both = [&](uint16_t AreaStats::*field) {
                (r->areaStats[a].*field)++;
                (r->runStats.*field)++;
            };
            for (int i = 0; i < r->comboCount && i < kRiderComboMax; i++) {
                const ComboEntry& e = r->comboEntries[i];
                const uint8_t     t = e.trick, m = e.modifier;
                gameSubmitScore(player, kGameRecTrick, e.score, 14, 0);
                bumpRepeat(r, t, m);
                // The tests split the ids in order: 0-26, grinds 27-35, 36-41, 42-43 and manuals
                // 44-45. None is 255 and falls through them all.
                if (t <= 26) {
                    both(&AreaStats::tricks);
                } else if (isGrind(t)) {
                    both(&AreaStats::grinds);
                    grind += e.length;
                } else if (t <= 41) {
                    both(&AreaStats::stalls);
                } else if (t <= 43) {
                    gameSubmitScore(player, kGameRecLip, truncU(r->lipValue), 19, 0);
                    both(&AreaStats::stalls);
                } else if (isManual(t)) {
                    both(&AreaStats::manuals);
                    manual += e.length;
                }
                if (t != kNone)
                    learn(player, t);
                if (m != kNone) {
                    learn(player, 46u + m);
                    both(&AreaStats::modifiers);
                    if (t != kNone)
                        both(&AreaStats::modifiedTricks);
                }
            }
            gameSubmitScore(player, kGameRecGrind, truncU(grind), 16, 0);
            gameSubmitScore(player, kGameRecManual, truncU(manual), 17, 0);
            if (gGameMode == 3) {
                if (gGameOptions & kGameOptOpener) {
                    gGameHorseCount = r->comboCount < 3 ? r->comboCount : 3;
                    std::memcpy(gGameHorseTricks, r->comboEntries, sizeof(ComboEntry) * gGameHorseCount);
                    r->runScore = 1;
                } else {
                    // The reply must repeat the stored entries in order from its first one; extra
                    // entries after them are allowed. A stored entry without a trick or modifier
                    // accepts any, and more half turns than asked also match.
                    bool match = r->comboCount >= gGameHorseCount;
                    for (int i = 0; match && i < gGameHorseCount; i++) {
                        const ComboEntry &s = gGameHorseTricks[i], &o = r->comboEntries[i];
                        match = (s.trick == kNone || s.trick == o.trick) &&
                                (s.modifier == kNone || s.modifier == o.modifier) && o.halfTurns >= s.halfTurns;
                    }
                    if (match)
                        r->runScore = 1;
                }
            } else if (!unscoredMode()) {
                gameSubmitScore(player, kGameRecCombo, r->comboScore, 15, 0);
                // Added before the submit so that the run record includes this combo.
                r->runScore += r->comboScore;
                gameSubmitScore(player, kGameRecRun, r->runScore, 13, 1);
            }
            if (r->comboCount > 3 && statusIdle()) {
                status(12, r->comboCount);
                sound(5010, 0, 0);
            }
            sound(5004, 1, int32_t(r->comboScore));
        }
    }
    gauge(0.0f, 0);
    r->comboState = 0;
    r->comboCount = 0;
}

void gameScoreJump(int32_t player, int32_t landed)
{
    RiderRec* r = &gPlayerRecsGroup[player & 1];
    if (landed) {
        uint32_t cls[2], tag[2];
        if (!surfaceOf(r->takeoff, &cls[0], &tag[0]) || !surfaceOf(r->landing, &cls[1], &tag[1]))
            return;
        const QVec3& a  = r->takeoffPosition;
        const QVec3& b  = r->airExitPosition;
        // Each axis is cut to whole units first: offsets of 3.9, 0 and 4.2 count as 3, 0 and 4, a
        // distance of 5.
        const double dx = physTrunc(b.x - a.x), dy = physTrunc(b.y - a.y), dz = physTrunc(b.z - a.z);
        const double d  = std::trunc(std::sqrt(dx * dx + dy * dy + dz * dz));
        // a 16-bit wrap of a long jump would make a huge best, saved
        const uint32_t distance = d < 32767.0 ? uint32_t(d) : 32767u;
        gameSubmitScore(player, kGameRecJump, distance, 21, 0);
        if (tag[0] && tag[1] && tag[0] != tag[1]) {
            if (goalsOn())
                jumpGoals(player, r, cls, tag);
            if (!cameraPlaybackActive() && r->takeoff.kind == 1 && r->landing.kind == 1 &&
                std::abs(int32_t(tag[0]) - int32_t(tag[1])) > 5 && distance >= 400 && statusIdle()) {
                status(11, tag[1]);
                sound(5010, 0, 0);
            }
        }
    }
    // With a combo open, the goals are left to comboLanded and comboLost, which evaluate them with
    // 1 and 0.
    if (r->comboCount == 0)
        gameEvaluateGoals(player, landed);
}
