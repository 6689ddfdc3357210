/*
 * Keeps a table of sounds placed in the world and turns their position relative to the listener
 * into channel volume, pan and pitch. Owners create a source and then set its position again and
 * again; each time renews a countdown that qsndSrcUpdate lowers. The update frees the channel of a
 * source that has expired or gone out of range and takes a new one when it can be heard again.
 * Channels are thus held for a while, whereas the source itself lives until it is destroyed.
 * qsndSrcInit must run first.
 */
#include "com/qge/qsndsrc.h"

#include <cmath>

#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/qsndchan.h"
#include "com/qge/vsl/vslsound.h"

namespace {
constexpr uint16_t kInUse    = 0x8000;
constexpr uint8_t  kNone     = 0xFF;
constexpr uint8_t  kPriority = 254;

// flags and volume belong to the source, while channel may come and go during its life.
// measuredVolume comes from distance alone and is scaled by volume when sent to the channel.
struct QsndSource {
    uint16_t        flags;
    uint8_t         channel;
    const QsdVoice* voice;
    uint32_t        lifetime;  // ticks before it falls silent
    QVec3           position;
    // Squared distances in 64 bits: in 32 they wrap from 65536 units on, and
    // a far source would sound as if it stood at the listener.
    uint64_t        previous;
    int16_t         doppler;
    int16_t         basePitch;
    uint8_t         measuredVolume;
    uint8_t         volume;
    int8_t          measuredPan;
};

QsndSource gQsndSources[kqsndSrcMaxSources];
bool       gQsndSrcInitialized;
int32_t    gQsndSrcRange;
uint64_t   gQsndSrcRange2;
uint32_t   gQsndSrcLifetime;
uint16_t   gQsndSrcNext;
bool       gQsndSrcNoDoppler;
float      gQsndSrcDopplerScale;

#define FATAL(msg) vslFatalError(msg, __FILE__, __LINE__, 0)

const QsndChannelOps& ch() { return *gQsndChannelOps; }

// Truncated toward zero; 0 when it does not fit 32 bits.
int64_t truncInt(float v) { return v > -2147483648.0f && v < 2147483648.0f ? (int64_t)(int32_t)v : 0; }

struct Listener {
    QVec3   at;
    int64_t x, y, z;
    uint64_t d2;
};

Listener toListener(const QVec3* world)
{
    Listener l;
    qsystemToListener(world, &l.at);
    l.x  = truncInt(l.at.x);
    l.y  = truncInt(l.at.y);
    l.z  = truncInt(l.at.z);
    // truncInt keeps each coordinate within 32 bits, so a square stays below 2^62 and the sum of
    // three fits the unsigned 64 bits.
    l.d2 = (uint64_t)(l.x * l.x) + (uint64_t)(l.y * l.y) + (uint64_t)(l.z * l.z);
    return l;
}

QsndSource& sourceOf(uint16_t handle)
{
    if (!gQsndSrcInitialized)
        FATAL("not initialized");
    // Any handle past the table, not only the none value, would index outside it.
    if (handle >= kqsndSrcMaxSources)
        FATAL("invalid handle");
    return gQsndSources[handle];
}

void freeChannel(QsndSource& s)
{
    if (s.channel == kNone)
        return;
    ch().free(s.channel);
    s.channel = kNone;
}

int16_t clampCents(int32_t c) { return (int16_t)(c < -32768 ? -32768 : c > 32767 ? 32767 : c); }

// One source's tick; false when it wanted a channel and found none.
bool updateSource(QsndSource& s)
{
    // Expiry frees the channel but not the source: the next qsndSrcSetPosition refills the
    // countdown and makes it sound again.
    if (--s.lifetime == 0) {
        freeChannel(s);
        return true;
    }
    // qsndSrcSetVoice stores just the pointer. This mismatch is what brings the new voice in, on a
    // newly taken channel.
    if (s.channel != kNone && ch().getVoice(s.channel) != s.voice)
        freeChannel(s);
    Listener l = toListener(&s.position);
    if (l.d2 >= gQsndSrcRange2) {
        s.measuredVolume = 0;
        freeChannel(s);
        // Kept up to date out of range too, so the first change measured on return covers a single
        // tick.
        s.previous = l.d2;
        return true;
    }
    bool fresh = false;
    if (s.channel == kNone) {
        s.channel = ch().alloc(s.voice, kPriority);
        if (s.channel == kNone)
            return false;
        fresh = true;
    }
    // Falls with the square of the distance. At range 1000 and distance 500: 250000 >> 7 = 1953,
    // 1000000 >> 7 = 7812, 127 * 1953 / 7812 = 31, so the volume is 96. The shifts leave room for
    // the factor 127.
    s.measuredVolume = (uint8_t)(127 - (127 * (l.d2 >> 7)) / (gQsndSrcRange2 >> 7));
    // Within range |x| is below the range, so the result fits -127 to 127: x = -500 of 1000 gives
    // -63.
    s.measuredPan    = (int8_t)(l.x ? 127 * l.x / gQsndSrcRange : 0);
    if (gQsndSrcNoDoppler) {
        s.doppler = 0;
    } else {
        // The unsigned difference wraps when the source comes nearer; the cast turns it back into
        // a signed change.
        double  change = (double)(int64_t)(l.d2 - s.previous) * gQsndSrcDopplerScale;
        // Limited before the conversion, since a double outside the 32-bit range has no defined
        // integer value.
        int32_t d      = -(int32_t)std::fmax(-1e9, std::fmin(1e9, std::trunc(change)));
        s.doppler      = (int16_t)(d < -700 ? -700 : d > 700 ? 700 : d);
    }
    s.previous = l.d2;
    ch().setVolume(s.channel, (uint8_t)((s.measuredVolume * s.volume) >> 7));
    ch().setPan(s.channel, s.measuredPan);
    ch().setPitch(s.channel, clampCents(s.basePitch + s.doppler));
    // Started after volume, pan and pitch are in place. A channel kept from the last tick is
    // already running.
    if (fresh)
        ch().start(s.channel);
    return true;
}
}  // namespace

int qsndSrcInit(int32_t range, uint32_t lifetimeMs)
{
    if (gQsndSrcInitialized)
        FATAL("already initialized");
    for (QsndSource& s : gQsndSources)
        s = {};
    gQsndSrcRange        = range;
    gQsndSrcRange2       = (uint64_t)((int64_t)range * range);
    // From milliseconds to ticks: 500 ms at 60 ticks a second is 30. A result of 0 would keep the
    // sources silent, as the update skips a countdown of 0.
    gQsndSrcLifetime     = (uint32_t)((uint64_t)lifetimeMs * gQsndTickRate / 1000);
    gQsndSrcNext         = 0;
    gQsndSrcNoDoppler    = false;
    gQsndSrcDopplerScale = 0.0f / (float)range;
    gQsndSrcInitialized  = true;
    return 0;
}

void qsndSrcShutdown()
{
    // Runs while the module still counts as initialized, because qsndSrcDestroy goes through
    // sourceOf, which demands it.
    for (uint16_t h = 0; h < kqsndSrcMaxSources; h++)
        if (gQsndSources[h].flags & kInUse)
            qsndSrcDestroy(h);
    gQsndSrcNext        = 0;
    gQsndSrcInitialized = false;
}

uint16_t qsndSrcCreate(const QsdVoice* voice, const QVec3* position)
{
    if (!gQsndSrcInitialized)
        FATAL("not initialized");
    uint16_t    h = gQsndSrcNext;
    QsndSource& s = gQsndSources[h];
    if (s.flags & kInUse)
        return kqsndSrcNone;
    gQsndSrcNext = (uint16_t)((h + 1) % kqsndSrcMaxSources);
    int64_t x = truncInt(position->x), y = truncInt(position->y), z = truncInt(position->z);
    s          = {};
    s.flags    = kInUse;
    s.channel  = kNone;
    s.voice    = voice;
    s.volume   = 127;
    s.previous = (uint64_t)(x * x) + (uint64_t)(y * y) + (uint64_t)(z * z);
    s.position = *position;
    // A new source stays silent until the first qsndSrcSetPosition starts its countdown.
    s.lifetime = 0;
    return h;
}

void qsndSrcDestroy(uint16_t handle)
{
    QsndSource& s = sourceOf(handle);
    if (!(s.flags & kInUse))
        FATAL("source not allocated");
    freeChannel(s);
    s = {};
}

int qsndSrcSetPosition(uint16_t handle, const QVec3* position)
{
    QsndSource& s = sourceOf(handle);
    s.position    = *position;
    // Owners have to call this more often than the lifetime runs out, even for a source that does
    // not move.
    s.lifetime    = gQsndSrcLifetime;
    return 0;
}

int qsndSrcSetVoice(uint16_t handle, const QsdVoice* voice)
{
    QsndSource& s = sourceOf(handle);
    if (!(s.flags & kInUse))
        FATAL("source not allocated");
    s.voice = voice;
    return 0;
}

int qsndSrcSetVolume(uint16_t handle, uint8_t volume)
{
    sourceOf(handle).volume = volume;
    return 0;
}

int qsndSrcSetPitch(uint16_t handle, int16_t cents)
{
    sourceOf(handle).basePitch = cents;
    return 0;
}

uint8_t qsndSrcGetChannel(uint16_t handle) { return sourceOf(handle).channel; }

// Lasts for one update, which clears it again at its end.
void qsndSrcClearDoppler() { gQsndSrcNoDoppler = true; }

int qsndSrcUpdate()
{
    if (!gQsndSrcInitialized)
        return 0;
    int result = 0;
    // A source that finds no channel does not hold up the others; it tries again at the next
    // update.
    for (QsndSource& s : gQsndSources)
        if ((s.flags & kInUse) && s.lifetime != 0 && !updateSource(s))
            result = 2;
    gQsndSrcNoDoppler = false;
    return result;
}

// Measures a place without needing a source or a channel. Outside the range volume and pan are
// both 0.
int qsndSrcMeasure(const QVec3* position, uint8_t* volume, int8_t* pan)
{
    if (!gQsndSrcInitialized)
        FATAL("not initialized");
    Listener l = toListener(position);
    if (l.d2 >= gQsndSrcRange2) {
        *volume = 0;
        *pan    = 0;
        return 1;
    }
    *volume = (uint8_t)(127 - (127 * l.d2) / gQsndSrcRange2);
    *pan    = l.at.x == 0.0f || l.at.z == 0.0f ? 0 : (int8_t)(int32_t)std::trunc(127.0 * l.at.x / gQsndSrcRange);
    return 0;
}
