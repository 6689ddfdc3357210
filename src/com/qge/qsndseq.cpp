/*
 * Plays lists of timed events as sequences of notes, one tick per call of qsndSeqUpdate. A tick
 * first counts down a track's notes and releases those that are due, then decodes and runs the
 * events whose waits fit into that tick. Tracks and notes come from fixed pools searched as rings,
 * and a handle is the index of a track in both the pool and the pointer table. Start, stop, pause
 * and mute change state and notes between ticks, while a lock counter makes an update that arrives
 * during one of them return at once. qsndSeqCreate must come before the other calls on a handle.
 */
#include "com/qge/qsndseq.h"

#include <cstring>

#include "com/qge/qsndchan.h"
#include "com/qge/vsl/vslsound.h"
#include "platform/vslcrt.h"

#define SEQ_ASSERT(cond, text) ((cond) ? (void)0 : crtAssert(text, __FILE__, __LINE__))

namespace {
// A note belongs to the list of one track. While it is silent its channel is kqsndSeqNone, but it
// keeps voice, cents and velocity so that unmuting can still sound it.
struct QsndNote {
    uint8_t         flags;
    uint8_t         velocity;
    int16_t         cents;
    const QsdVoice* voice;
    uint8_t         channel;
    uint32_t        remaining;  // ticks after the note before it in the list
    QsndNote*       next;
};

// Times are 20.12 fixed-point milliseconds, so 4096 stands for 1 ms. The low two bits of flags
// hold the mode, which decides what stop, pause and mute do with notes that are sounding.
struct QsndTrack {
    uint16_t               flags;
    uint8_t                state;  // 0 stopped, 1 playing, 2 paused
    // Set by kind 0 notes and reused by kind 8 notes, which carry no velocity byte of their own.
    uint8_t                lastVelocity;
    uint8_t                volume, expression;
    int8_t                 pan;
    const WinloadTrackDef* def;
    const QsdVoice*        voice;   // default voice, or null
    const QsdKeymap*       keymap;  // or null
    uint32_t               start;   // offsets into the definition's event data
    uint32_t               current;
    // 20.12 ms before the current event; 64 bits, so that the longest wait an
    // event can give (2^32 - 1 ms) does not wrap.
    uint64_t               wait;
    uint32_t               tempoStep;  // 20.12 ms a tick
    uint32_t               durationFactor;
    QsndNote*              notes;  // by end time
    QsndSeqEndFn           endFn;
    uintptr_t              endUser;
    uint16_t               bankSlot;
};

constexpr uint8_t kStopped = 0, kPlaying = 1, kPaused = 2;
constexpr uint8_t kPriority = 255;

// Null where the pool slot of the same index is free. destroyTrack clears the pointer and the slot
// together.
QsndTrack* gQsndTracks[kqsndSeqMaxTracks];
QsndTrack  gQsndTrackPool[kqsndSeqMaxTracks];
QsndNote   gQsndNotes[kqsndSeqMaxNotes];
// Where the next search for a free slot begins.
uint8_t    gQsndNextTrack, gQsndNextNote;
uint8_t    gQsndMuteAll;
int        gQsndSeqLock;

// Held while a track or its note list is being changed. The destructor lowers the count on early
// returns too; a count left above zero would stop qsndSeqUpdate for good.
struct Busy {
    Busy() { gQsndSeqLock++; }
    ~Busy() { gQsndSeqLock--; }
};

QsndTrack* trackOf(uint8_t hTrack)
{
    SEQ_ASSERT(hTrack < kqsndSeqMaxTracks, "hTrack < kqsndSeqMaxTracks");
    QsndTrack* track = gQsndTracks[hTrack];
    SEQ_ASSERT(track, "track");
    return track;
}

const QsndChannelOps& ch() { return *gQsndChannelOps; }

// A pending request counts as running, so a track whose stop or pause was put off by its mode
// keeps getting events.
bool qsndSeqIsRunning(const QsndTrack* t) { return t->state == kPlaying || (t->flags & kqsndSeqFlagPending); }
int  modeOf(const QsndTrack* t) { return t->flags & 3; }

// Reads n bytes little-endian at an offset; false when they do not all lie in the data.
bool readLe(const WinloadTrackDef* d, uint64_t at, int n, uint32_t* out)
{
    // The sum is taken in 64 bits, so an offset close to 2^32 fails the test instead of wrapping
    // back into the data. On failure *out keeps its old value.
    if (at + (uint64_t)n > d->eventBytes)
        return false;
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | d->events[at + (uint64_t)i];
    *out = v;
    return true;
}

// Field sizes chosen by the low three bits of an event's first byte. With 4 there, one wait byte
// and one duration byte follow; with 7, four and four.
constexpr uint8_t kWaitBytes[8]     = { 0, 0, 0, 1, 1, 1, 4, 4 };
constexpr uint8_t kDurationBytes[8] = { 0, 1, 4, 0, 1, 4, 0, 4 };

// The wait of the event at an offset in ms; 0 when it has none or does not fit.
uint32_t qsndSeqPeekDelta(const QsndTrack* t, uint32_t at)
{
    uint32_t b = 0, wait = 0;
    if (!readLe(t->def, at, 1, &b))
        return 0;
    // Uses the same size table as qsndSeqDecodeEvent, so the wait loaded ahead of time equals the
    // one the event itself carries.
    if (kWaitBytes[b & 7] && !readLe(t->def, (uint64_t)at + 1, kWaitBytes[b & 7], &wait))
        return 0;
    return wait;
}

// Whole milliseconds become 20.12 here: a wait of 10 ms is stored as 40960.
void loadWait(QsndTrack* t) { t->wait = (uint64_t)qsndSeqPeekDelta(t, t->current) * 4096; }

// Velocities, volumes and expressions are bytes of the data, so the product
// can pass 127; the channel manager indexes its gain curve by it.
uint8_t noteVolume(const QsndTrack* t, const QsndNote* n)
{
    // Each shift by 7 divides by 128, so full scale loses a little: velocity 100 with volume and
    // expression 127 gives 12700 >> 7 = 99, then 12573 >> 7 = 98.
    uint32_t v = ((uint32_t)((n->velocity * t->volume) >> 7) * t->expression) >> 7;
    return (uint8_t)(v < 127 ? v : 127);
}

// Clears the slot, including its next pointer, so the caller must unlink the note or save next
// beforehand.
void qsndSeqReleaseNote(QsndNote* noteEvent)
{
    SEQ_ASSERT(noteEvent->flags & kqsndNoteEventFlagActive, "noteEvent->flags & kqsndNoteEventFlagActive");
    // A silent note holds no channel, so there is nothing to stop or give back.
    if (noteEvent->channel != kqsndSeqNone) {
        ch().stop(noteEvent->channel, 0);
        ch().free(noteEvent->channel);
    }
    *noteEvent = {};
}

void releaseAll(QsndTrack* t)
{
    for (QsndNote* n = t->notes; n;) {
        QsndNote* next = n->next;
        qsndSeqReleaseNote(n);
        n = next;
    }
    t->notes = nullptr;
}

// The list stores differences: remaining counts from the end of the note before. With notes ending
// in 3 and 5 ticks (stored 3, 2), inserting one of 4 walks past the first, stores 4 - 3 = 1 and
// cuts the last from 2 to 1, so its end stays at 5. Notes with equal end times go behind those
// already there.
void qsndSeqInsertNote(QsndTrack* t, QsndNote* note, uint32_t ticks)
{
    QsndNote** link = &t->notes;
    uint32_t   at   = 0;
    while (*link && at + (*link)->remaining <= ticks) {
        at += (*link)->remaining;
        link = &(*link)->next;
    }
    note->remaining = ticks - at;
    note->next      = *link;
    if (note->next)
        note->next->remaining -= note->remaining;
    *link = note;
}

// A channel for a note, set up and started; kqsndSeqNone when none is free.
uint8_t soundNote(const QsndTrack* t, const QsndNote* n)
{
    uint8_t c = ch().alloc(n->voice, kPriority);
    if (c == kqsndSeqNone)
        return c;
    // Pitch, volume and pan are set before the start, so the note does not begin with settings
    // left on the channel.
    ch().setPitch(c, n->cents);
    ch().setVolume(c, noteVolume(t, n));
    ch().setPan(c, t->pan);
    ch().start(c);
    return c;
}

// Finds voice and pitch for a note number. False when the number lies outside first to first +
// count - 1 or its key has no voice (0xFF); both outputs are then untouched.
bool qsndSeqLookupKey(const QsdKeymap* keymap, uint8_t note, const QsdVoice** voice, int16_t* cents)
{
    if (note < keymap->first || note >= keymap->first + keymap->count)
        return false;
    const QsdKey& key = qsdKeymapKeys(keymap)[note - keymap->first];
    if (key.voice == 0xFF)
        return false;
    *voice = winloadGetVoice(keymap->bankSlot, key.voice);
    *cents = (int16_t)(key.semitones * 100);
    return true;
}

void qsndSeqOnNote(QsndTrack* t, const QsndSeqEvent& e)
{
    // Stored before the voice is looked up, so a note that cannot be played still sets the
    // velocity for kind 8 notes after it.
    if (e.kind == 0)
        t->lastVelocity = e.p2;
    const QsdVoice* voice = nullptr;
    int16_t         cents = 0;
    // A default voice takes precedence over the keymap. Note 60 plays it at its own pitch, and 72
    // gives (72 - 60) * 100 = 1200 cents.
    if (t->voice) {
        voice = t->voice;
        cents = (int16_t)((e.p1 - 60) * 100);
    } else if (!t->keymap || !qsndSeqLookupKey(t->keymap, e.p1, &voice, &cents)) {
        return;
    }
    // Walks the ring at most once from the last position; k reaches kqsndSeqMaxNotes when the pool
    // is full, and the note is dropped.
    int i = gQsndNextNote, k = 0;
    while (k < kqsndSeqMaxNotes && (gQsndNotes[i].flags & kqsndNoteEventFlagActive)) {
        i = (i + 1) % kqsndSeqMaxNotes;
        k++;
    }
    if (k == kqsndSeqMaxNotes)
        return;
    QsndNote* n   = &gQsndNotes[i];
    gQsndNextNote = (uint8_t)((i + 1) % kqsndSeqMaxNotes);
    *n            = {};
    n->flags      = kqsndNoteEventFlagActive;
    n->velocity   = t->lastVelocity;
    n->cents      = cents;
    n->voice      = voice;
    n->channel    = kqsndSeqNone;
    // In 64 bits: a long duration times the factor would wrap in 32.
    uint64_t length = (uint64_t)e.duration * t->durationFactor;
    // At least one tick, since the list counts whole ticks. At 60 ticks a second the factor is
    // 245, so a duration of 500 gives 122500 >> 12 = 29 ticks.
    uint64_t ticks  = (length > 4096 ? length : 4096) >> 12;
    ticks           = ticks < 0xFFFFFFFFu ? ticks : 0xFFFFFFFFu;
    // A muted track still enters its notes in the list, so they end on time and qsndSeqMute can
    // sound the remainder.
    if ((t->flags & kqsndSeqFlagMuted) || ((t->flags & kqsndSeqFlagGroupMuted) && gQsndMuteAll)) {
        n->flags |= kqsndNoteEventFlagSilent;
    } else {
        n->channel = soundNote(t, n);
        // Without a channel the note is not queued: its slot is cleared and the search position
        // set back to it.
        if (n->channel == kqsndSeqNone) {
            *n            = {};
            gQsndNextNote = (uint8_t)i;
            return;
        }
    }
    qsndSeqInsertNote(t, n, (uint32_t)ticks);
}

void qsndSeqOnController(QsndTrack* t, uint8_t number, uint8_t value)
{
    // Expression and pan reach the sounding notes at once. A new voice or keymap counts for later
    // notes alone, because a note keeps the voice it began with; value 0xFF removes the voice or
    // keymap.
    switch (number) {
    case 0:
        t->expression = value;
        for (QsndNote* n = t->notes; n; n = n->next)
            if (n->channel != kqsndSeqNone)
                ch().setVolume(n->channel, noteVolume(t, n));
        break;
    case 1:
        t->pan = (int8_t)value;
        for (QsndNote* n = t->notes; n; n = n->next)
            if (n->channel != kqsndSeqNone)
                ch().setPan(n->channel, t->pan);
        break;
    case 4:
        t->voice = value == 0xFF ? nullptr : winloadGetVoice(t->bankSlot, value);
        break;
    case 5:
        t->keymap = value == 0xFF ? nullptr : winloadGetKeymap(t->bankSlot, value);
        break;
    default:
        break;
    }
}

// Releases the notes first, so that none from the previous pass sounds on into the new one.
void restart(QsndTrack* t)
{
    releaseAll(t);
    t->current = t->start;
    loadWait(t);
}

void qsndSeqOnEnd(QsndTrack* t, uint8_t p1, uint8_t p2)
{
    // Just p1 == 1 ends or loops the track; other values do no more than reach the callback. On a
    // plain stop the notes stay in the list, and qsndSeqUpdate goes on counting them down.
    if (p1 == 1) {
        if (t->flags & kqsndSeqFlagLoop)
            restart(t);
        else
            t->state = kStopped;
    }
    // Called last, because the callback may destroy the track; nothing here touches t afterwards.
    if (t->endFn)
        t->endFn(t->endUser, p1, p2);
}

void qsndSeqOnJump(QsndTrack* t, uint32_t offset)
{
    // A jump outside the data lands at its end, where the next event cannot be read.
    uint64_t at = (uint64_t)t->start + offset;
    t->current  = at < t->def->eventBytes ? (uint32_t)at : t->def->eventBytes;
    loadWait(t);
}

// Releases the notes while the track still owns its list, then clears both the pointer and the
// pool slot. The next search begins at the slot just freed.
void destroyTrack(uint8_t hTrack)
{
    Busy       busy;
    QsndTrack* track = trackOf(hTrack);
    releaseAll(track);
    gQsndNextTrack      = hTrack;
    gQsndTracks[hTrack] = nullptr;
    *track              = {};
}

// The comparisons are false for NaN too, so negative, huge and undefined values become 0 rather
// than reaching an out-of-range conversion.
uint32_t toU32(double v) { return v >= 0.0 && v < 4294967296.0 ? (uint32_t)v : 0; }

// One track's events for one tick.
void runEvents(uint8_t h, QsndTrack* t)
{
    // The tick's time is spent on waits. At 60 ticks a second it is 68266 (about 16.67 ms): of two
    // events 10 ms apart, the first costs 40960 and leaves 27306, so the second keeps 40960 -
    // 27306 = 13654 for the next tick.
    uint64_t available = t->tempoStep;
    int      budget    = kqsndSeqEventsPerTick;
    while (available >= t->wait && budget-- > 0) {
        // The time of the event handled, not of one a jump or a restart loaded.
        uint64_t     wait = t->wait;
        QsndSeqEvent e;
        uint32_t     at = t->current;
        // The decoder moves a local copy of the offset, so a failed read leaves t->current in
        // place. This way of ending does not call the end callback.
        if (!qsndSeqDecodeEvent(t->def, &at, &e)) {
            // The data ends inside an event: the track ends there.
            t->state = kStopped;
            if (t->flags & kqsndSeqFlagDestroy)
                destroyTrack(h);
            return;
        }
        // Set before the event is handled, so that a jump or a restart can replace it.
        t->current = at;
        switch (e.kind) {
        case 0x00:
        case 0x08:
            qsndSeqOnNote(t, e);
            break;
        case 0x10:
            qsndSeqOnController(t, e.p1, e.p2);
            break;
        case 0x18:
            qsndSeqOnEnd(t, e.p1, e.p2);
            break;
        case 0x30:
            qsndSeqOnJump(t, e.offset);
            break;
        default:
            break;
        }
        // t points into the static pool, so it can still be read after the track was destroyed.
        if (gQsndTracks[h] != t || !(t->flags & kqsndSeqFlagInUse))
            return;  // the end callback destroyed it
        available -= wait;
        if (!qsndSeqIsRunning(t)) {
            if (t->flags & kqsndSeqFlagDestroy)
                destroyTrack(h);
            return;
        }
        // Fetches the wait of whichever event now comes next, be it the following one, a jump
        // target or the start.
        loadWait(t);
    }
    // Takes off the smaller of the two, so the unsigned wait cannot wrap when the event budget ran
    // out with time left over. The wait is then 0 and the event runs in the next tick.
    t->wait -= available < t->wait ? available : t->wait;
}
}  // namespace

int qsndSeqDecodeEvent(const WinloadTrackDef* d, uint32_t* at, QsndSeqEvent* e)
{
    uint64_t p = *at;
    uint32_t b = 0, v = 0;
    *e         = {};
    if (!readLe(d, p, 1, &b))
        return 0;
    p++;
    // Example: bytes 04 0A 32 3C 64 decode to wait 10, duration 50, kind 0, p1 60 and p2 100, and
    // the offset moves on by 5.
    if (kWaitBytes[b & 7]) {
        if (!readLe(d, p, kWaitBytes[b & 7], &e->wait))
            return 0;
        p += kWaitBytes[b & 7];
    }
    if (kDurationBytes[b & 7]) {
        if (!readLe(d, p, kDurationBytes[b & 7], &e->duration))
            return 0;
        p += kDurationBytes[b & 7];
    }
    // Below 0xF8 the upper five bits are the kind and fix how many parameter bytes follow. From
    // 0xF8 on, the kind has a byte of its own, followed by a byte of flags.
    if (b < 0xF8) {
        e->kind    = (uint8_t)(b & 0xF8);
        int params = e->kind == 0x00 || e->kind == 0x10 || e->kind == 0x18 ? 2
                     : e->kind == 0x08                                     ? 1
                     : e->kind == 0x30                                     ? 4
                                                                           : 0;
        if (params == 4 && !readLe(d, p, 4, &e->offset))
            return 0;
        if (params == 1 || params == 2) {
            if (!readLe(d, p, 1, &v))
                return 0;
            e->p1 = (uint8_t)v;
        }
        if (params == 2) {
            if (!readLe(d, p + 1, 1, &v))
                return 0;
            e->p2 = (uint8_t)v;
        }
        p += (uint64_t)params;
    } else {
        uint64_t kind = p;
        uint32_t flags = 0;
        if (!readLe(d, kind, 1, &v) || !readLe(d, kind + 1, 1, &flags))
            return 0;
        e->kind = (uint8_t)v;
        if (flags & 2) {
            p = kind + 5;
            if (!readLe(d, p, 1, &v))
                return 0;
            e->p1 = (uint8_t)v;
        } else {
            // Without flag 2, p1 is the low three bits of the first byte, the same bits that chose
            // the field sizes.
            e->p1 = (uint8_t)(b & 7);
            p     = kind + 2;
        }
        if (flags & 8) {
            p += 3;
            if (!readLe(d, p, 1, &v))
                return 0;
            e->p2 = (uint8_t)v;
        }
        if (flags & 0x20)
            p += 3;
        if (flags & 0x80)
            p += 3;
        if (e->kind == 0x30 && !readLe(d, p, 4, &e->offset))
            return 0;
        // The skips for 0x20 and 0x80 read nothing, so this test catches an event that runs past
        // the data. Ending exactly at the end is allowed.
        if (p > d->eventBytes)
            return 0;
    }
    *at = (uint32_t)p;
    return 1;
}

// Clears the tables without stopping or freeing a channel, so sounding tracks need qsndSeqStopAll
// first.
int qsndSeqReset()
{
    memset(gQsndTracks, 0, sizeof gQsndTracks);
    memset(gQsndTrackPool, 0, sizeof gQsndTrackPool);
    memset(gQsndNotes, 0, sizeof gQsndNotes);
    gQsndNextTrack = gQsndNextNote = 0;
    gQsndMuteAll                   = 0;
    return 0;
}

uint8_t qsndSeqCreate(const WinloadTrackDef* definition, uint16_t flags)
{
    Busy busy;
    // Looks once round the pool from the last position; kqsndSeqNone means that no slot was free.
    int  i = gQsndNextTrack, k = 0;
    while (k < kqsndSeqMaxTracks && (gQsndTrackPool[i].flags & kqsndSeqFlagInUse)) {
        i = (i + 1) % kqsndSeqMaxTracks;
        k++;
    }
    if (k == kqsndSeqMaxTracks)
        return kqsndSeqNone;
    gQsndNextTrack   = (uint8_t)((i + 1) % kqsndSeqMaxTracks);
    QsndTrack* t      = &gQsndTrackPool[i];
    *t                = {};
    // The mask drops the two mode bits and the in-use bit from the caller's flags, so a new track
    // begins in mode 0.
    t->flags          = (uint16_t)((flags & 0x7FFC) | kqsndSeqFlagInUse);
    t->state          = kStopped;
    t->def            = definition;
    t->start          = 4;
    t->current        = 4;
    // 0x3E8000 is 1000 ms in 20.12, which makes this the length of one tick.
    t->tempoStep      = 0x3E8000u / gQsndTickRate;
    // Ticks per millisecond in 20.12: 245 at 60 ticks a second.
    t->durationFactor = (gQsndTickRate << 12) / 1000;
    t->lastVelocity   = 127;
    t->volume         = definition->volume;
    t->expression     = 127;
    t->pan            = definition->pan;
    t->bankSlot       = definition->bankSlot;
    // bankSlot must be set by now, as voice and keymap numbers are looked up in that bank.
    t->voice          = definition->voice == 0xFF ? nullptr : winloadGetVoice(t->bankSlot, definition->voice);
    t->keymap         = definition->keymap == 0xFF ? nullptr : winloadGetKeymap(t->bankSlot, definition->keymap);
    gQsndTracks[i]    = t;
    return (uint8_t)i;
}

// The destroy flag makes the track free itself when it stops, so the caller gets 0 for success and
// no handle to manage.
uint8_t qsndSeqPlayOnce(const WinloadTrackDef* definition, uint8_t volume, int8_t pan)
{
    uint8_t h = qsndSeqCreate(definition, kqsndSeqFlagDestroy);
    if (h == kqsndSeqNone)
        return kqsndSeqNone;
    qsndSeqSetVolume(h, volume, pan);
    if (qsndSeqStart(h) != 0) {
        qsndSeqDestroy(h);
        return kqsndSeqNone;
    }
    return 0;
}

void qsndSeqDestroy(uint8_t hTrack) { destroyTrack(hTrack); }

void qsndSeqStopAll()
{
    for (uint8_t h = 0; h < kqsndSeqMaxTracks; h++)
        if (gQsndTracks[h])
            destroyTrack(h);
}

int qsndSeqStart(uint8_t hTrack)
{
    Busy       busy;
    QsndTrack* t = trackOf(hTrack);
    // A paused track starts its held channels again and goes on at the same event. In the other
    // states, playing included, it begins again from the start.
    if (t->state == kPaused) {
        for (QsndNote* n = t->notes; n; n = n->next)
            if (n->channel != kqsndSeqNone)
                ch().start(n->channel);
    } else {
        restart(t);
    }
    t->state = kPlaying;
    return 0;
}

int qsndSeqStop(uint8_t hTrack)
{
    Busy       busy;
    QsndTrack* t = trackOf(hTrack);
    if (qsndSeqIsRunning(t)) {
        // Mode 0 cuts the notes, mode 1 lets them run out, and modes 2 and 3 mark the request as
        // pending for qsndSeqSetMode.
        if (modeOf(t) == 0)
            releaseAll(t);
        else if (modeOf(t) >= 2)
            t->flags |= kqsndSeqFlagPending;
    }
    t->state = kStopped;
    return 0;
}

int qsndSeqPause(uint8_t hTrack)
{
    Busy       busy;
    QsndTrack* t = trackOf(hTrack);
    if (qsndSeqIsRunning(t)) {
        if (modeOf(t) == 0) {
            // The channels are stopped but not freed, so qsndSeqStart can start them again.
            for (QsndNote* n = t->notes; n; n = n->next)
                if (n->channel != kqsndSeqNone)
                    ch().stop(n->channel, 0);
        } else if (modeOf(t) >= 2) {
            t->flags |= kqsndSeqFlagPending;
        }
    }
    t->state = kPaused;
    return 0;
}

int qsndSeqMute(uint8_t hTrack, int on)
{
    Busy       busy;
    QsndTrack* t = trackOf(hTrack);
    if (on) {
        // Mode 0 takes the channels away but leaves the notes in the list, where their time goes
        // on. In mode 1 the sounding notes play out and just the new ones are silent.
        if (qsndSeqIsRunning(t) && modeOf(t) == 0) {
            for (QsndNote* n = t->notes; n; n = n->next) {
                if (n->channel != kqsndSeqNone) {
                    ch().stop(n->channel, 0);
                    ch().free(n->channel);
                    n->channel = kqsndSeqNone;
                }
                n->flags |= kqsndNoteEventFlagSilent;
            }
        } else if (qsndSeqIsRunning(t) && modeOf(t) >= 2) {
            t->flags |= kqsndSeqFlagPending;
        }
        t->flags |= kqsndSeqFlagMuted;
        return 0;
    }
    if (modeOf(t) >= 2) {
        t->flags |= kqsndSeqFlagPending;
    } else {
        for (QsndNote* n = t->notes; n; n = n->next) {
            if (!(n->flags & kqsndNoteEventFlagSilent))
                continue;
            // Unmuting gives a note a new channel and starts its voice afresh. If none is free the
            // note stays marked silent until it ends.
            n->channel = soundNote(t, n);
            if (n->channel != kqsndSeqNone)
                n->flags &= (uint8_t)~kqsndNoteEventFlagSilent;
        }
    }
    t->flags &= (uint16_t)~kqsndSeqFlagMuted;
    return 0;
}

int qsndSeqSetGroupMute(uint8_t hTrack, int on)
{
    QsndTrack* t = trackOf(hTrack);
    if (on) {
        t->flags |= kqsndSeqFlagGroupMuted;
        if (qsndSeqIsRunning(t) && modeOf(t) >= 2)
            t->flags |= kqsndSeqFlagPending;
        // One switch shared by the tracks: qsndSeqOnNote silences a note when its track carries
        // the group flag and this is set. Notes already sounding are left alone.
        gQsndMuteAll = 1;
    } else {
        t->flags &= (uint16_t)~kqsndSeqFlagGroupMuted;
        if (modeOf(t) >= 2)
            t->flags |= kqsndSeqFlagPending;
        gQsndMuteAll = 0;
    }
    return 0;
}

int qsndSeqSetMode(uint8_t hTrack, int mode)
{
    QsndTrack* t = trackOf(hTrack);
    t->flags     = (uint16_t)((t->flags & ~3) | (mode & 3));
    // With a request pending, the matching call is repeated under the new mode; state and the mute
    // flags tell which one it was.
    if (!(t->flags & kqsndSeqFlagPending))
        return 0;
    if (t->state == kStopped) {
        qsndSeqStop(hTrack);
    } else if (t->state == kPaused) {
        qsndSeqPause(hTrack);
    } else {
        if (t->flags & kqsndSeqFlagMuted)
            qsndSeqMute(hTrack, 1);
        if (t->flags & kqsndSeqFlagGroupMuted)
            qsndSeqSetGroupMute(hTrack, 1);
    }
    return 0;
}

int qsndSeqSetTempo(uint8_t hTrack, float factor)
{
    QsndTrack* t      = trackOf(hTrack);
    // Milliseconds that pass per tick, in 20.12: at 60 ticks a second factor 1 gives 68266 and
    // factor 2 gives 136533, so waits run out twice as fast. A step of 0 holds the waits still.
    t->tempoStep      = toU32(4096000.0 * factor / gQsndTickRate);
    t->durationFactor = toU32((float)gQsndTickRate * factor * 4.096f);
    return 0;
}

int qsndSeqSetVolume(uint8_t hTrack, uint8_t volume, int8_t pan)
{
    QsndTrack* t = trackOf(hTrack);
    t->volume    = volume;
    t->pan       = pan;
    // Sounding notes follow at once; silent ones pick up the new values when soundNote gives them
    // a channel.
    for (QsndNote* n = t->notes; n; n = n->next) {
        if (n->channel == kqsndSeqNone)
            continue;
        ch().setVolume(n->channel, noteVolume(t, n));
        ch().setPan(n->channel, pan);
    }
    return 0;
}

int qsndSeqSetLoop(uint8_t hTrack, int on)
{
    QsndTrack* t = trackOf(hTrack);
    if (on)
        t->flags |= kqsndSeqFlagLoop;
    else
        t->flags &= (uint16_t)~kqsndSeqFlagLoop;
    return 0;
}

int qsndSeqSetEndCallback(uint8_t hTrack, QsndSeqEndFn fn, uintptr_t user)
{
    QsndTrack* t = trackOf(hTrack);
    t->endFn     = fn;
    t->endUser   = user;
    return 0;
}

int qsndSeqGetStatus(uint8_t hTrack)
{
    SEQ_ASSERT(hTrack < kqsndSeqMaxTracks, "hTrack < kqsndSeqMaxTracks");
    SEQ_ASSERT(gQsndTracks[hTrack], "Track[hTrack]");
    const QsndTrack* t = gQsndTracks[hTrack];
    // Asked first, so a track with a pending request reports 2 whatever its state says.
    if (qsndSeqIsRunning(t))
        return 2;
    return t->state == kStopped ? 1 : t->state == kPaused ? 3 : 4;
}

int qsndSeqUpdate()
{
    if (gQsndSeqLock != 0)
        return 0;
    for (uint8_t h = 0; h < kqsndSeqMaxTracks; h++) {
        QsndTrack* t = gQsndTracks[h];
        if (!t)
            continue;
        if (t->notes) {
            // Counting down the first note is enough, as the others are stored relative to it.
            // Those left at 0 end in the same tick.
            if (t->notes->remaining > 0)
                t->notes->remaining--;
            while (t->notes && t->notes->remaining == 0) {
                QsndNote* n = t->notes;
                // Unlinked before the release, which clears next.
                t->notes    = n->next;
                qsndSeqReleaseNote(n);
            }
        }
        // Runs after the countdown, so a note begun in this tick loses its first tick in the next
        // one. It also comes last because it may destroy the track.
        if (qsndSeqIsRunning(t))
            runEvents(h, t);
    }
    return 0;
}
