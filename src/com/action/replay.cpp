/*
 * Records one rider's pad input as a stream of timed changes and plays it back into the rider
 * record. Each replay is one block: a ReplayRec with the running position, then a blob holding a
 * header, the stream and up to three pairs of snapshots, one of each pair for the start and one
 * for the live game. replaySetMode saves and restores those snapshots as the mode changes, and
 * replayUpdate steps a recording or playing replay one tick per call. The header is also working
 * state: both directions keep the current buttons and sticks there, so the stream needs only what
 * differs from them.
 */
#include "com/action/replay.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/prop.h"
#include "com/action/game.h"
#include "com/action/ridermode.h"

// A null entry is a free handle; the others point at the record that heads the replay's block.
ReplayRec* gReplays[kReplayMax];

namespace {
constexpr uint32_t kStreamRel   = 64;  // the stream right after the header
constexpr uint32_t kGoalBytes   = sizeof(GoalInfo);
constexpr uint32_t kPropBytes   = sizeof(PropState);
constexpr uint32_t kRiderBytes  = sizeof(RiderSnapshot);
constexpr int      kCareerLevels = 6;

// Built byte by byte, so the order is little-endian on any host and the address needs no
// alignment; payloads in the stream follow one-byte tags and can start at odd addresses.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void     put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Each public call that takes a handle comes through here, so the range is tested before the table
// is read.
ReplayRec* get(uint8_t handle)
{
    if (handle >= kReplayMax)
        QGE_FAIL("invalid replay handle");
    if (!gReplays[handle])
        QGE_FAIL("invalid handle passed or replay has been destroyed");
    return gReplays[handle];
}

uint32_t headerAt(const ReplayRec* rp, uint32_t offset) { return get32(rp->data + offset); }
void     setHeader(ReplayRec* rp, uint32_t offset, uint32_t v) { put32(rp->data + offset, v); }
uint8_t* stream(ReplayRec* rp) { return rp->data + kReplayHeaderBytes; }
// Turns a stored offset into an address in the blob. Offsets count from 12 bytes before it, so the
// stream's 64 means byte 52, the first after the header. The sum is 64-bit so that a large offset
// cannot wrap past the size check.
uint8_t* section(ReplayRec* rp, uint32_t headerOffset, uint32_t bytes)
{
    const uint64_t at = uint64_t(headerAt(rp, headerOffset)) - kReplayRelBase;
    QGE_ASSERT(headerAt(rp, headerOffset) >= kReplayRelBase && at + bytes <= rp->size, "replay section out of range");
    return rp->data + at;
}

// The offsets of every section for a stream of the capacity; absent ones
// take the place where they would have been.
void layOut(uint8_t* blob, uint32_t capacity, uint8_t flags)
{
    // With the default capacity, rel starts at 64 + 8192 = 8256. If the rider is left out, the
    // props lie at 8256 and 11968 (3712 bytes each) and the goals at 15680. blobSize must count
    // the same sections under the same flags.
    uint32_t rel = kStreamRel + capacity;
    put32(blob + kReplayHdrStream, kStreamRel);
    put32(blob + kReplayHdrCapacity, capacity);
    put32(blob + kReplayHdrRiderStart, rel);
    put32(blob + kReplayHdrRiderLive, rel + kRiderBytes);
    if (!(flags & kReplayNoRider))
        rel += 2 * kRiderBytes;
    put32(blob + kReplayHdrPropStart, rel);
    put32(blob + kReplayHdrPropLive, rel + kPropBytes);
    if (!(flags & kReplayNoProps))
        rel += 2 * kPropBytes;
    put32(blob + kReplayHdrGoalStart, rel);
    put32(blob + kReplayHdrGoalLive, rel + kGoalBytes);
}

uint64_t blobSize(uint32_t capacity, uint8_t flags)
{
    uint64_t n = uint64_t(kReplayHeaderBytes) + capacity;
    if (!(flags & kReplayNoRider))
        n += 2 * kRiderBytes;
    if (!(flags & kReplayNoProps))
        n += 2 * kPropBytes;
    if (!(flags & kReplayNoGoals))
        n += 2 * kGoalBytes;
    return n;
}

// A blob filled from outside (the demo assets) must describe this block
// before it plays: its stream where ours is and no larger, its sections where
// the layout for its flags puts them, a control configuration the bindings have.
bool headerFits(const ReplayRec* rp)
{
    const uint32_t capacity = headerAt(rp, kReplayHdrCapacity);
    if (headerAt(rp, kReplayHdrStream) != kStreamRel || capacity > rp->capacity || capacity % 4)
        return false;
    // Only the low byte is tested because only that byte is passed on to the rider when play
    // begins.
    if ((headerAt(rp, kReplayHdrConfig) & 0xFF) >= kContrlerConfigs)
        return false;
    // The expected offsets come from the blob's own capacity, which may be smaller than the
    // block's; its sections then simply start earlier. Sections the flags leave out are not
    // compared, since nothing reads them.
    uint8_t expect[kReplayHeaderBytes] = {};
    layOut(expect, capacity, rp->flags);
    const uint32_t used[][2] = {{kReplayNoRider, kReplayHdrRiderStart}, {kReplayNoRider, kReplayHdrRiderLive},
                                {kReplayNoProps, kReplayHdrPropStart},  {kReplayNoProps, kReplayHdrPropLive},
                                {kReplayNoGoals, kReplayHdrGoalStart},  {kReplayNoGoals, kReplayHdrGoalLive}};
    for (const auto& u : used)
        if (!(rp->flags & u[0]) && headerAt(rp, u[1]) != get32(expect + u[1]))
            return false;
    return true;
}

// Goals are kept only for the first six levels with both game mode values at 0. Otherwise the goal
// sections are neither written nor read, even when the blob has room for them.
bool goalsApply(const ReplayRec* rp)
{
    return !(rp->flags & kReplayNoGoals) && gGameMode == 0 && gGameSubMode == 0 && gSelLevelSetting >= 0 &&
           gSelLevelSetting < kCareerLevels;
}

ContrlerPad* padOf(uint8_t rider) { return contrlerGet(vslSaveProfiles[rider].padIndex); }

void saveProps(ReplayRec* rp, uint32_t slot)
{
    if (!(rp->flags & kReplayNoProps))
        std::memcpy(section(rp, slot, kPropBytes), &gPropRecordsGroup, kPropBytes);
}
void loadProps(ReplayRec* rp, uint32_t slot)
{
    if (rp->flags & kReplayNoProps)
        return;
    // The local copy gives propLoadState an aligned PropState, which the section's place in the
    // blob does not promise.
    PropState state;
    std::memcpy(&state, section(rp, slot, kPropBytes), kPropBytes);
    propLoadState(&state);
}
void saveGoals(ReplayRec* rp, uint32_t slot)
{
    if (goalsApply(rp))
        std::memcpy(section(rp, slot, kGoalBytes), comdataGetGoalInfo(rp->rider, gSelLevelSetting), kGoalBytes);
}
void loadGoals(ReplayRec* rp, uint32_t slot)
{
    if (goalsApply(rp))
        std::memcpy(comdataGetGoalInfo(rp->rider, gSelLevelSetting), section(rp, slot, kGoalBytes), kGoalBytes);
}

void saveRider(ReplayRec* rp, uint32_t slot)
{
    // the section may lie unaligned in the blob
    static RiderSnapshot snapshot;
    snapshotSave(&snapshot, &gPlayerRecsGroup[rp->rider], padOf(rp->rider));
    std::memcpy(section(rp, slot, kRiderBytes), &snapshot, kRiderBytes);
}

// The live restore leaves the rig as the playback left it; the start restore
// brings it back too. Gives the held buttons of the snapshot.
uint32_t loadRider(ReplayRec* rp, uint32_t slot, bool withRig)
{
    static RiderSnapshot snapshot;
    std::memcpy(&snapshot, section(rp, slot, kRiderBytes), kRiderBytes);
    RiderRec* r = &gPlayerRecsGroup[rp->rider];
    // The whole record goes back first, so the actor, rig and bike pointers tested below are the
    // ones from the snapshot, and likewise the pose pointer once the actor is copied.
    std::memcpy(static_cast<void*>(r), &snapshot.rider, sizeof *r);
    if (r->riderActor) {
        std::memcpy(static_cast<void*>(r->riderActor), &snapshot.actor, sizeof snapshot.actor);
        if (r->riderActor->pose)
            std::memcpy(static_cast<void*>(r->riderActor->pose), &snapshot.pose, sizeof snapshot.pose);
    }
    if (withRig && r->riderRig)
        std::memcpy(static_cast<void*>(r->riderRig), &snapshot.rig, sizeof snapshot.rig);
    // The bike has no byte image in the snapshot; it is placed again from the rider's orientation
    // and the saved position and height.
    if (QActor* bike = r->bikeActor) {
        qactorFaceMatrix(bike, &r->orientation);
        qactorSetPos(bike, &snapshot.bikePosition);
        if (bike->pose)
            qactorSetHeight(bike, snapshot.bikeHeight);
    }
    return snapshot.held;
}

// Room for a tag and its payload.
bool room(const ReplayRec* rp) { return rp->capacity - rp->cursor > 3; }

// Does not check for space, so room must have been asked first. It wants 4 bytes left and at most
// 3 are written: at capacity 8192, an event may start at 8188 but not at 8189.
void append(ReplayRec* rp, uint8_t tag, int payload, uint16_t value)
{
    uint8_t* at = stream(rp) + rp->cursor;
    at[0]       = tag;
    rp->cursor++;
    if (payload) {
        put16(at + 1, value);
        rp->cursor += 2;
    }
}

uint16_t stickWord(const float* stick)
{
    // The second axis goes in the low byte and the first in the high byte; updatePlaying unpacks
    // them in that order.
    return uint16_t(uint8_t(riderQuantise(stick[1])) | uint8_t(riderQuantise(stick[0])) << 8);
}

// A recording never holds -128; a blob from outside may.
float stickValue(uint8_t byte) { return byte == 0x80 ? -1.0f : float(int8_t(byte)) / 127.0f; }

// The ticks counted so far stay in the header, so what did fit can still be played.
void stopFull(uint8_t handle, ReplayRec* rp)
{
    gQdebugPrint("vslreplayUpdate: reached end of replay buffer (replay %d, %d seconds)\n", int(handle),
                 int(headerAt(rp, kReplayHdrTicks) / 30));
    replaySetMode(handle, kReplayOff);
}

// Every appended event restarts the wait, so that each lands on its own tick
// when played back; the wait therefore never passes 31.
bool record(uint8_t handle, ReplayRec* rp, uint8_t kind, int payload, uint16_t value)
{
    // On false the replay is already off, so the caller must leave without touching the header.
    if (!room(rp)) {
        stopFull(handle, rp);
        return false;
    }
    append(rp, uint8_t(kind << 5 | rp->wait), payload, value);
    rp->wait = 0;
    return true;
}

void updateRecording(uint8_t handle, ReplayRec* rp)
{
    // Counted before any event is written, so a change on the first tick carries a wait of 1.
    // Further events of the same tick carry 0, which playback takes as "at once".
    rp->wait++;
    rp->position++;
    setHeader(rp, kReplayHdrTicks, headerAt(rp, kReplayHdrTicks) + 1);
    const ContrlerPad* pad  = padOf(rp->rider);
    const uint16_t     last = get16(rp->data + kReplayHdrButtons);
    if (pad->flags & kContrlerLost) {
        // With the pad lost the input counts as unchanged; an empty button event every 31 ticks
        // keeps the wait within its five bits.
        if (rp->wait >= kReplayWaitMax)
            record(handle, rp, kReplayEventButtons, 1, 0);
        return;
    }
    const uint16_t held = uint16_t(pad->state.held);
    // The button event also serves as the filler at 31 ticks, with a change of 0. It comes before
    // the sticks, so they never see a wait that is too long.
    if (held != last || rp->wait >= kReplayWaitMax) {
        // The payload is the exclusive or of old and new: from 5 to 6 it stores 3, and playback
        // gets 5 ^ 3 = 6.
        if (!record(handle, rp, kReplayEventButtons, 1, uint16_t(last ^ held)))
            return;
        setHeader(rp, kReplayHdrButtons, held);
    }
    const uint16_t a = stickWord(&pad->state.sticks[0]);
    if (a != get16(rp->data + kReplayHdrStickA)) {
        if (!record(handle, rp, kReplayEventStickA, 1, a))
            return;
        put16(rp->data + kReplayHdrStickA, a);
    }
    const uint16_t b = stickWord(&pad->state.sticks[2]);
    if (b != get16(rp->data + kReplayHdrStickB)) {
        if (!record(handle, rp, kReplayEventStickB, 1, b))
            return;
        put16(rp->data + kReplayHdrStickB, b);
    }
}

void updatePlaying(ReplayRec* rp)
{
    const uint32_t ticks = headerAt(rp, kReplayHdrTicks);
    if (ticks == 0)
        return;
    RiderRec*      r     = &gPlayerRecsGroup[rp->rider];
    uint8_t*       hdr   = rp->data;
    const uint32_t end   = headerAt(rp, kReplayHdrCapacity);  // checked against the block when play began
    // The header still holds the last tick's sticks here; they must be taken as the previous
    // values before the events below replace them.
    r->prevStickA[1] = stickValue(hdr[kReplayHdrStickA]);
    r->prevStickA[0] = stickValue(hdr[kReplayHdrStickA + 1]);
    r->prevStickB[1] = stickValue(hdr[kReplayHdrStickB]);
    r->prevStickB[0] = stickValue(hdr[kReplayHdrStickB + 1]);
    uint16_t change = 0;
    if (rp->wait > 0)
        rp->wait--;
    if (rp->wait == 0) {
        const uint8_t* s = stream(rp);
        // Reads all events due on this tick, then stops at the first tag with a wait of its own.
        // Kinds above stick B have no payload and are stepped over. The bound leaves room for a
        // full event, so the cursor cannot pass the end.
        while (end - rp->cursor > 3) {
            const uint8_t tag  = s[rp->cursor];
            const uint8_t kind = tag >> 5;
            rp->cursor++;
            if (kind <= kReplayEventStickB) {
                const uint16_t v = get16(s + rp->cursor);
                rp->cursor += 2;
                // Assigned, not combined: a recording writes at most one button event per tick.
                if (kind == kReplayEventButtons)
                    change = v;
                else
                    put16(hdr + (kind == kReplayEventStickA ? kReplayHdrStickA : kReplayHdrStickB), v);
            }
            if (end - rp->cursor <= 3)
                break;
            const uint8_t next = s[rp->cursor] & kReplayWaitMask;
            if (next != 0) {
                rp->wait = next;
                break;
            }
        }
    }
    const uint32_t held = (headerAt(rp, kReplayHdrButtons) ^ change) & 0xFFFF;
    setHeader(rp, kReplayHdrButtons, held);
    r->changed   = change;
    r->held      = held;
    r->stickA[1] = stickValue(hdr[kReplayHdrStickA]);
    r->stickA[0] = stickValue(hdr[kReplayHdrStickA + 1]);
    r->stickB[1] = stickValue(hdr[kReplayHdrStickB]);
    r->stickB[0] = stickValue(hdr[kReplayHdrStickB + 1]);
    rp->position++;
    // The rider, props and goals stay as the replay left them; the live state returns only when
    // the mode is set to off or recording.
    if (rp->position == ticks)
        rp->mode = kReplayEnded;
}

// Leaves the wait and the tick count to the caller, because playing needs the first tag's wait and
// the recorded length, while recording starts both at 0.
void clearInput(ReplayRec* rp)
{
    put16(rp->data + kReplayHdrStickA, 0);
    put16(rp->data + kReplayHdrStickB, 0);
    rp->position = 0;
    rp->cursor   = 0;
}
}  // namespace

// Only forgets the handles; replayDestroy is what gives a block back.
void replayInit()
{
    for (ReplayRec*& rp : gReplays)
        rp = nullptr;
}

uint8_t replayCreate(const ReplayParams* params)
{
    uint8_t handle = 0;
    while (handle < kReplayMax && gReplays[handle])
        handle++;
    if (handle == kReplayMax)
        return kReplayNone;
    QGE_ASSERT(params->rider <= 1, "invalid replay rider");
    // Rounded up in 64 bits, so 10 becomes 12 and a value near the 32-bit limit grows instead of
    // wrapping; such a size then gets no block and fails below.
    const uint64_t capacity = params->capacity ? (uint64_t(params->capacity) + 3) & ~uint64_t(3) : kReplayDefaultCapacity;
    const uint64_t size     = capacity <= 0xFFFFFFFFu ? blobSize(uint32_t(capacity), params->flags) : ~uint64_t(0);
    void*          mark     = qmemStaticMark();
    void*          block    = size < 0xFFFFFF00u - sizeof(ReplayRec) ? qmemStaticAlloc(uint32_t(sizeof(ReplayRec) + size))
                                                                     : nullptr;
    if (!block)
        QGE_FAIL("vslreplayCreate: failed to allocate buffer\n");
    ReplayRec* rp = static_cast<ReplayRec*>(block);
    rp->mark      = mark;
    rp->mode      = kReplayOff;
    rp->wait      = 0;
    rp->rider     = params->rider;
    rp->flags     = params->flags;
    rp->position  = 0;
    rp->cursor    = 0;
    rp->capacity  = uint32_t(capacity);
    rp->size      = uint32_t(size);
    rp->data      = reinterpret_cast<uint8_t*>(rp + 1);
    std::memset(rp->data, 0, rp->size);
    layOut(rp->data, rp->capacity, rp->flags);
    // The rider's start is not saved here, and with a tick count of 0 the replay cannot play until
    // it is recorded or its blob is filled.
    saveProps(rp, kReplayHdrPropStart);
    saveGoals(rp, kReplayHdrGoalStart);
    gReplays[handle] = rp;
    return handle;
}

void replayDestroy(uint8_t handle)
{
    ReplayRec* rp    = get(handle);
    // The handle is emptied before the release because the record lies inside the block being
    // released.
    gReplays[handle] = nullptr;
    qmemStaticRelease(rp->mark);
}

void replayDestroyAll()
{
    for (uint8_t h = 0; h < kReplayMax; h++)
        if (gReplays[h])
            replayDestroy(h);
}

// Callers should look at the result: a request to play gives off when nothing is recorded or the
// header does not fit.
uint8_t replaySetMode(uint8_t handle, uint8_t mode)
{
    ReplayRec*    rp  = get(handle);
    const uint8_t old = rp->mode;
    if (mode == old)
        return old;
    RiderRec* r = &gPlayerRecsGroup[rp->rider];

    if (old == kReplayRecording) {
        // Closes the stream with an empty button event one tick past the end, so 5 quiet ticks
        // give a wait of 6. Its nonzero wait stops the read loop after the last real event; zero
        // bytes there would read as more button events due at once and wipe out that tick's
        // change.
        if (room(rp))
            append(rp, uint8_t(rp->wait < kReplayWaitMax ? rp->wait + 1 : kReplayWaitMax), 1, 0);
        rp->wait = 0;
    }
    if ((old == kReplayPlaying || old == kReplayEnded) && (mode == kReplayOff || mode == kReplayRecording)) {
        if (!(rp->flags & kReplayNoRider))
            loadRider(rp, kReplayHdrRiderLive, false);
        loadProps(rp, kReplayHdrPropLive);
        loadGoals(rp, kReplayHdrGoalLive);
    }
    if (mode == kReplayPlaying) {
        if (headerAt(rp, kReplayHdrTicks) == 0) {
            rp->mode = kReplayOff;
            return kReplayOff;
        }
        if (!headerFits(rp)) {
            gQdebugPrint("vslreplaySetMode: replay %d does not fit its buffer\n", int(handle));
            rp->mode = kReplayOff;
            return kReplayOff;
        }
        r->config = uint8_t(headerAt(rp, kReplayHdrConfig));
        // When replaying from the ended mode, the live sections already hold the game from before
        // playback. Saving again would replace it with the replay's final state.
        if (old == kReplayOff || old == kReplayRecording) {
            saveProps(rp, kReplayHdrPropLive);
            saveGoals(rp, kReplayHdrGoalLive);
            if (!(rp->flags & kReplayNoRider))
                saveRider(rp, kReplayHdrRiderLive);
        }
        loadProps(rp, kReplayHdrPropStart);
        loadGoals(rp, kReplayHdrGoalStart);
        uint32_t held = 0;
        if (!(rp->flags & kReplayNoRider))
            held = loadRider(rp, kReplayHdrRiderStart, true);
        else
            gameResetRider(rp->rider, 1);
        // only the low 16 bits are recorded, so only they replay
        setHeader(rp, kReplayHdrButtons, held & 0xFFFF);
        clearInput(rp);
        rp->mode = kReplayPlaying;
        // The first tag's wait starts the countdown: a 4 there makes the fourth update read the
        // first event.
        rp->wait = stream(rp)[0] & kReplayWaitMask;
        return kReplayPlaying;
    }
    if (mode == kReplayRecording) {
        setHeader(rp, kReplayHdrConfig, r->config);
        saveProps(rp, kReplayHdrPropStart);
        saveGoals(rp, kReplayHdrGoalStart);
        // Without a rider snapshot this stays 0, as it does in playback, so buttons already down
        // are recorded as a change on the first tick.
        uint32_t held = 0;
        if (!(rp->flags & kReplayNoRider)) {
            saveRider(rp, kReplayHdrRiderStart);
            held = padOf(rp->rider)->state.held;
        }
        setHeader(rp, kReplayHdrButtons, held & 0xFFFF);
        clearInput(rp);
        setHeader(rp, kReplayHdrTicks, 0);
        rp->wait = 0;
    }
    rp->mode = mode;
    return mode;
}

void replayUpdate()
{
    for (uint8_t h = 0; h < kReplayMax; h++) {
        ReplayRec* rp = gReplays[h];
        if (!rp)
            continue;
        if (rp->mode == kReplayPlaying)
            updatePlaying(rp);
        else if (rp->mode == kReplayRecording)
            updateRecording(h, rp);
    }
}

uint8_t  replayGetState(uint8_t handle) { return get(handle)->mode; }
uint8_t  replayGetRider(uint8_t handle) { return get(handle)->rider; }
uint32_t replayGetField08(uint8_t handle) { return get(handle)->position; }

// Change the rider only while the replay is off: leaving playback restores the live snapshot into
// whichever rider is set at that moment.
uint8_t replaySetRider(uint8_t handle, uint8_t rider)
{
    ReplayRec* rp = get(handle);
    QGE_ASSERT(rider <= 1, "invalid replay rider");
    rp->rider = rider;
    return rider;
}

// Gives the blob itself, not a copy, so the pointer is good only until the replay is destroyed.
// The flags come from the record, as the blob does not hold them.
uint8_t replayGetBuffer(uint8_t handle, uint8_t** blob, uint32_t* size)
{
    ReplayRec* rp = get(handle);
    *blob         = rp->data;
    *size         = rp->size;
    return rp->flags;
}

void snapshotSave(RiderSnapshot* s, const RiderRec* r, const ContrlerPad* pad)
{
    // Zeroed first, so parts the rider lacks, and the spare bytes, have a fixed content.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    std::memcpy(static_cast<void*>(&s->rider), r, sizeof *r);
    if (r->riderActor) {
        std::memcpy(static_cast<void*>(&s->actor), r->riderActor, sizeof s->actor);
        if (r->riderActor->pose)
            std::memcpy(static_cast<void*>(&s->pose), r->riderActor->pose, sizeof s->pose);
    }
    if (r->riderRig)
        std::memcpy(static_cast<void*>(&s->rig), r->riderRig, sizeof s->rig);
    if (const QActor* bike = r->bikeActor) {
        qactorGetPos(bike, &s->bikePosition);
        s->bikeHeight = bike->pose ? qactorGetHeight(bike) : 0.0f;
    }
    s->held = pad ? pad->state.held : 0;
}
