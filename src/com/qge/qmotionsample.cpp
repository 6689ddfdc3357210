// The incremental motion decoder and the pose composition on top of it. Every
// read is checked against the bank the motion lies in: a key that would run
// past it, name a track the motion lacks or flag a joint its track lacks ends
// the motion.
#include <cstring>

#include "Qge/QgeMods/qbytes.h"
#include "com/qge/qmotion.h"

// Filled by sampleBoth for the two motions of a blend; the two pointers below aim at them, or are
// null when that motion gave no sample.
QMotionStep  gMotionDeltaA, gMotionDeltaB;
QMotionStep* gMotionSampleA;
QMotionStep* gMotionSampleB;
// One object for all actors: a returned pointer to it holds its step until the next compose.
// beginFade also takes the yaw to fade from here.
QMotionStep  gMotionLastDelta;
// Yaw of the last step before the current cross-fade began; compose mixes it out as the fade runs.
int16_t      gMotionPrevYawE;

namespace {
// A little-endian cursor. The first read that does not fit clears ok, and from then on reads give
// 0 and p stands still, so a caller can read a whole block and test ok once at its end.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool           ok;

    // Compares the bytes left instead of p + n with end, so a huge n cannot wrap the pointer.
    bool has(uint32_t n) const { return ok && uint32_t(end - p) >= n; }
    uint8_t u8()
    {
        if (!has(1)) return ok = false, 0;
        return *p++;
    }
    uint16_t u16()
    {
        if (!has(2)) return ok = false, 0;
        const uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    uint32_t u32()
    {
        if (!has(4)) return ok = false, 0;
        const uint32_t v = qLe32(p);
        p += 4;
        return v;
    }
    void skip(uint32_t n)
    {
        if (!has(n)) ok = false;
        else p += n;
    }
    // Padding counts from the start of the block, not from the address: after 14 bytes it skips 2,
    // after 16 none.
    void align(const uint8_t* start) { skip(uint32_t((4 - (p - start) % 4) % 4)); }
};

// Negates in 32 bits and cuts back to 16, so -32768 stays -32768.
inline int16_t neg(int16_t v) { return int16_t(-int32_t(v)); }
// Angles wrap at 16 bits: 0x7FFF + 1 gives -0x8000 and the turn carries on.
inline int16_t wrapAdd(int16_t a, int16_t b) { return int16_t(uint16_t(a) + uint16_t(b)); }
// The table covers joints 0 to 14; higher indices map to themselves, as they would read past its
// end.
inline uint32_t mirrored(uint32_t j) { return j < 15 ? gMotionMirrorMap[j] : j; }

// One angle triple: 16-bit values as they stand; 8-bit absolutes are byte x 256,
// 8-bit deltas signed byte x 128.
void readTriple(Reader* r, bool wide, bool delta, int16_t out[3])
{
    // In the 8-bit form the byte 0x40 gives 0x4000 as an absolute but 0x2000 as a delta, and 0xFF
    // as a delta gives -128.
    for (int c = 0; c < 3; c++) {
        if (wide)
            out[c] = int16_t(r->u16());
        else if (delta)
            out[c] = int16_t(int8_t(r->u8()) * 128);
        else
            out[c] = int16_t(uint16_t(r->u8() << 8));
    }
}

// Mirroring keeps the first angle and negates the other two; picking the mirrored joint index is
// left to the caller.
void storeTriple(int16_t dst[3], const int16_t v[3], bool mirror)
{
    dst[0] = v[0];
    dst[1] = mirror ? neg(v[1]) : v[1];
    dst[2] = mirror ? neg(v[2]) : v[2];
}

// From a 4-byte entry of the track table. A non-zero second sends the track's angles to the
// companion record instead of the actor's own joints.
struct Track {
    uint8_t joints, flags, second;
};
// t must be below trackCount; restart has checked that the table lies inside the bank, so there is
// no check here.
Track trackOf(const QActorPoseRec* rec, uint32_t t)
{
    const uint8_t* e = rec->tracks + 4 * t;
    return {e[0], e[1], e[2]};
}

// Parses the 12-byte header, the track table, the optional 100-byte extra block and the opening
// pose, and leaves stream at the first running key. It can fail after rec has been partly
// rewritten.
bool restart(QActorPoseRec* rec, QActorPoseRec* comp, QMotionStep* out, bool mirror)
{
    const uint8_t* m   = rec->motion;
    const uint8_t* end = m ? qmotionBankEnd(m) : nullptr;
    if (!end || end - m < 12)
        return false;
    // The top bit of this word flags the extra block: 0x801E means 30 frames and an extra block.
    const uint32_t frames    = (m[0] | m[1] << 8) & 0x7FFF;
    const bool     hasExtra  = m[1] & 0x80;
    const uint32_t tc        = m[2] >> 4;
    const uint32_t frameTime = qLe32(m + 4);
    const uint32_t markers   = qLe32(m + 8);
    Reader         r{m + 12, end, true};
    const uint8_t* tracks = r.p;
    r.skip(4 * tc);
    const uint8_t* extra = hasExtra ? r.p : nullptr;
    if (hasExtra)
        r.skip(100);
    if (!r.ok || frameTime == 0)  // a frame of no length would never end
        return false;
    // Checked before any pose is read, because these counts drive loops over arrays of
    // kQactorJoints triples, here and in the later steps.
    for (uint32_t t = 0; t < tc; t++)
        if (tracks[4 * t] > kQactorJoints)
            return false;

    // Holds for a motion without a primary track; the opening position of a primary track replaces
    // x and z below.
    out->displacement = {rec->lastDelta.x, 0.0f, rec->lastDelta.z};
    rec->rootTrans    = {0.0f, 0.0f, 0.0f};
    rec->frameTime    = frameTime;
    rec->duration     = frameTime * frames;
    // The bits 0x21 survive a restart. Bit 0x10 marks 16-bit angles and is read again for each
    // running key.
    rec->state        = (rec->state & 0x21) | ((m[3] & 0x80) ? 0x10 : 0);
    rec->clock        = 0;
    rec->stepCount    = 0;
    rec->trackCount   = uint8_t(tc);
    rec->jointCount   = tc ? tracks[0] : 0;
    rec->tracks       = tracks;
    rec->extra        = extra;
    // The marker offset counts from the end of the header; 0 or an offset beyond the bank leaves
    // no markers.
    rec->markers      = (markers && markers < uint32_t(end - m) - 12) ? m + 12 + markers : nullptr;
    const bool wide   = rec->state & 0x10;

    for (uint32_t t = 0; t < tc; t++) {
        const Track    tr    = trackOf(rec, t);
        const uint8_t* start = r.p;
        if (!tr.second) {
            r.u32();
            r.u16();
            r.u16();
            const uint32_t event = r.u32();
            const int16_t  x = int16_t(r.u16()), y = int16_t(r.u16()), z = int16_t(r.u16());
            // The angles go to a local array first, so a block cut short fails before the joints
            // are touched.
            int16_t        a[kQactorJoints][3];
            for (uint32_t j = 0; j < tr.joints; j++)
                readTriple(&r, wide, false, a[j]);
            r.align(start);
            if (!r.ok)
                return false;
            rec->event          = event;
            // Opening positions are in eighths: an x of 40 gives 5.0, or -5.0 when mirrored.
            out->displacement.x = (mirror ? -float(x) : float(x)) / 8.0f;
            out->displacement.z = float(z) / 8.0f;
            rec->height         = float(y) / 8.0f;
            for (uint32_t j = 0; j < tr.joints; j++)
                storeTriple(rec->joints[mirror ? mirrored(j) : j], a[j], mirror);
        } else {
            // Such a track has no opening block in the stream, and advance passes over it too.
            if (tr.flags & 2)
                continue;
            const uint32_t flags = r.u32();
            r.u16();
            if (flags & 1)
                r.skip(6);
            if (flags & 2) {
                const int16_t x = int16_t(r.u16()), y = int16_t(r.u16()), z = int16_t(r.u16());
                rec->rootTrans = {(mirror ? -float(x) : float(x)) / 8.0f, float(y) / 8.0f, float(z) / 8.0f};
            }
            // Without flag 4 the block carries no angles, and the root angles are zeroed below.
            const uint32_t n = (flags & 4) ? tr.joints : 0;
            int16_t        a[kQactorJoints][3];
            for (uint32_t j = 0; j < n; j++)
                readTriple(&r, wide, false, a[j]);
            r.align(start);
            if (!r.ok)
                return false;
            // Companion joints keep their index when mirrored; only the signs change.
            for (uint32_t j = 0; j < n; j++)
                storeTriple(comp->joints[j], a[j], mirror);
            if (n)
                std::memcpy(rec->rootAngles, comp->joints[0], sizeof rec->rootAngles);
            else
                std::memset(rec->rootAngles, 0, sizeof rec->rootAngles);
        }
    }
    rec->stream       = r.p;
    rec->nextBoundary = frameTime;
    return true;
}

// Reads one running key into the deltas; false for a key the motion cannot hold.
bool readKey(QActorPoseRec* rec, QActorPoseRec* comp, Reader* r, bool mirror)
{
    const uint8_t* start = r->p;
    // Bits 28 to 31 name the track, bits 2 to 27 pick joints 0 to 25, bit 1 announces a movement
    // delta and bit 0 an event. So 0x1000000C changes joints 0 and 1 of track 1.
    const uint32_t flags = r->u32();
    // The time stamp, which advance has already compared.
    r->u16();
    const uint32_t t = flags >> 28;
    if (!r->ok || t >= rec->trackCount)
        return false;
    const Track tr     = trackOf(rec, t);
    const bool  wide   = rec->state & 0x10;
    if (flags & 1) {
        r->u16();
        // Read for both kinds of track to keep the cursor in step, but kept only for a primary
        // one.
        const uint32_t event = r->u32();
        if (!tr.second)
            rec->event = event;
    }
    // Movement is per frame in 1/256 units: 512 gives 2.0 a frame. Like the joint deltas, it stays
    // in force until a later key replaces it.
    if (flags & 2) {
        const int16_t x = int16_t(r->u16()), y = int16_t(r->u16()), z = int16_t(r->u16());
        const QVec3   d = {(mirror ? -float(x) : float(x)) / 256.0f, float(y) / 256.0f, float(z) / 256.0f};
        if (tr.second)
            rec->secondDelta = d;
        else
            rec->rootDelta = d;
    }
    for (uint32_t j = 0; j < 26; j++) {
        if (!(flags & (4u << j)))
            continue;
        if (j >= tr.joints)
            return false;
        int16_t a[3];
        readTriple(r, wide, true, a);
        if (tr.second)
            storeTriple(comp->jointDelta[j], a, mirror);
        else
            storeTriple(rec->jointDelta[mirror ? mirrored(j) : j], a, mirror);
    }
    r->align(start);
    return r->ok;
}

// A zero flag word closes the stream; a null stream, left behind by a bad key, and fewer than 4
// remaining bytes count as the end as well.
bool atEnd(const QActorPoseRec* rec, const uint8_t* end)
{
    return !rec->stream || uint32_t(end - rec->stream) < 4 || qLe32(rec->stream) == 0;
}

// Moves the clock on by ticks, applying the keys and the per-frame deltas of
// every frame boundary passed; false when the stream has ended.
bool advance(QActorPoseRec* rec, QActorPoseRec* comp, uint32_t ticks, QMotionStep* out, bool mirror)
{
    const uint8_t* end = rec->motion ? qmotionBankEnd(rec->motion) : nullptr;
    rec->clock += ticks;
    // Returns before a delta is applied, so a finished motion holds its last pose.
    if (!end || !rec->tracks || atEnd(rec, end))
        return false;
    // One round per boundary: with a frameTime of 10, 25 ticks from clock 0 pass the boundaries 10
    // and 20, and the next is 30.
    while (rec->clock >= rec->nextBoundary) {
        if (!atEnd(rec, end) && uint32_t(end - rec->stream) < 6) {  // a key cut off by the bank's end
            rec->stream = nullptr;
            return false;
        }
        // If the stream runs out inside this loop, the remaining boundaries still get the deltas
        // in force.
        if (!atEnd(rec, end)) {
            const uint16_t time = uint16_t(rec->stream[4] | rec->stream[5] << 8);
            if (rec->clock >= time) {
                // Keys with the same time stamp are taken together, as several tracks may change
                // on one frame.
                while (!atEnd(rec, end) && uint32_t(end - rec->stream) >= 6 &&
                       uint16_t(rec->stream[4] | rec->stream[5] << 8) == time) {
                    Reader r{rec->stream, end, true};
                    if (!readKey(rec, comp, &r, mirror)) {
                        rec->stream = nullptr;
                        return false;
                    }
                    rec->stream = r.p;
                }
            }
        }
        // Runs after the keys, so a new delta already acts on this frame.
        for (uint32_t t = 0; t < rec->trackCount; t++) {
            const Track tr = trackOf(rec, t);
            if (tr.second) {
                if (tr.flags & 2)
                    continue;
                qvec3Add(&rec->rootTrans, &rec->rootTrans, &rec->secondDelta);
                for (uint32_t j = 0; j < tr.joints; j++)
                    for (int c = 0; c < 3; c++)
                        comp->joints[j][c] = wrapAdd(comp->joints[j][c], comp->jointDelta[j][c]);
                std::memcpy(rec->rootAngles, comp->joints[0], sizeof rec->rootAngles);
            } else {
                rec->stepCount++;
                rec->height += rec->rootDelta.y;
                // Replaced, not summed: a step over several frames reports the last one, and with
                // no boundary passed the caller's zero stays.
                out->displacement = {rec->rootDelta.x, 0.0f, rec->rootDelta.z};
                for (uint32_t k = 0; k < tr.joints; k++) {
                    const uint32_t j = mirror ? mirrored(k) : k;  // where a mirrored key put the delta
                    for (int c = 0; c < 3; c++)
                        rec->joints[j][c] = wrapAdd(rec->joints[j][c], rec->jointDelta[j][c]);
                }
            }
        }
        // With a frameTime of 0x80000000 the second boundary would wrap to 0 and the loop would go
        // on, so the stream is dropped instead.
        if (rec->nextBoundary + rec->frameTime < rec->nextBoundary) {  // the clock cannot pass it
            rec->stream = nullptr;
            break;
        }
        rec->nextBoundary += rec->frameTime;
    }
    // With 5 frames of 10 ticks this holds once boundary 40 is passed; the next restart takes the
    // saved movement as its starting displacement.
    if (rec->nextBoundary >= rec->duration)
        rec->lastDelta = rec->rootDelta;
    return true;
}

// c is the fade count: at 3 the old angle weighs three quarters, at 2 half, at 1 a quarter, and at
// 0 the new one stands alone.
int16_t mixAngle(uint8_t c, int16_t n, int16_t o)
{
    switch (c) {
    case 3: return qmotionBlendAngles(n, o);
    case 2: return qmotionAverageAngles(n, o);
    case 1: return qmotionBlendAngles(o, n);
    default: return n;
    }
}

// Fading from 8 to 0 gives 6, 4, 2 and then 0.
float mixFloat(uint8_t c, float n, float o)
{
    switch (c) {
    case 3: return n * 0.25f + o * 0.75f;
    case 2: return (n + o) * 0.5f;
    case 1: return n * 0.75f + o * 0.25f;
    default: return n;
    }
}

// Mixed as plain integers, with the sums in int so that 3 * o fits: from 200 to 100 gives 175,
// 150, 125.
int16_t mixYaw(uint8_t c, int16_t n, int16_t o)
{
    switch (c) {
    case 3: return int16_t((n + 3 * o) / 4);
    case 2: return int16_t((n + o) / 2);
    case 1: return int16_t((3 * n + o) / 4);
    default: return n;
    }
}

// dst may be the same array as o, since an element is read before it is written; compose relies on
// this.
void mixTriples(uint8_t c, int16_t (*dst)[3], const int16_t (*n)[3], const int16_t (*o)[3], int count)
{
    for (int j = 0; j < count; j++)
        for (int k = 0; k < 3; k++)
            dst[j][k] = mixAngle(c, n[j][k], o[j][k]);
}

// A restart starts a cross-fade from the pose now shown, unless the caller
// asks for none.
void beginFade(QActorPose* pose, uint32_t flags)
{
    if (!(flags & kMotionRestart))
        return;
    // Must run before compose, which overwrites record 0, the pose copied here.
    QActorPoseRec& cur = pose->rec[0];
    QActorPoseRec& old = pose->rec[2];
    if (flags & kMotionNoFade) {
        old.motion = nullptr;
        pose->fade = 0;
    } else if (old.motion) {
        std::memcpy(old.joints, cur.joints, sizeof old.joints);
        std::memcpy(old.rootAngles, cur.rootAngles, sizeof old.rootAngles);
        old.height    = cur.height;
        old.rootTrans = cur.rootTrans;  // tells whether the old pose carried root motion
        // Counts the composes that still mix in the old pose.
        pose->fade    = 3;
        gMotionPrevYawE = gMotionLastDelta.yaw;
    }
}

void compose(QActorPose* pose, QMotion motion, uint32_t flags, const QMotionStep* step, bool blend)
{
    // Record 0 is the shown pose, 1 the fresh sample, 2 the pose being faded out, 5 the companion
    // of slot 0, and 6 keeps the companion joints across calls.
    QActorPoseRec& cur  = pose->rec[0];
    QActorPoseRec& now  = pose->rec[1];
    QActorPoseRec& old  = pose->rec[2];
    QActorPoseRec& bike = pose->rec[6];
    QActorPoseRec& comp = pose->rec[5];
    const uint8_t  c    = pose->fade;
    mixTriples(c, cur.joints, now.joints, old.joints, kQactorJoints);
    cur.height = mixFloat(c, now.height, old.height);
    // A blend has already mixed the root angles of its two motions, so they are taken over without
    // a fade.
    if (blend) {
        std::memcpy(cur.rootAngles, now.rootAngles, sizeof cur.rootAngles);
    } else if (old.rootTrans.x != 0.0f || old.rootTrans.y != 0.0f || old.rootTrans.z != 0.0f) {
        for (int k = 0; k < 3; k++)
            cur.rootAngles[k] = mixAngle(c, now.rootAngles[k], old.rootAngles[k]);
        // Source and target are the same record, so joints 1 to 9 move from their last value
        // towards the sample on each call; joint 0 is left out.
        mixTriples(c, bike.joints + 1, comp.joints + 1, bike.joints + 1, 9);
    } else {
        std::memcpy(cur.rootAngles, now.rootAngles, sizeof cur.rootAngles);
        // In this branch joints 1 to 9 stay as they were during the fade and are taken over once
        // the count is 0.
        if (c == 0)
            std::memcpy(bike.joints + 1, comp.joints + 1, 9 * sizeof bike.joints[0]);
    }
    cur.rootTrans = now.rootTrans;
    if (flags & kMotionRestart) {
        cur.trackCount = now.trackCount;
        cur.jointCount = now.jointCount;
    }
    cur.stepCount = now.stepCount;
    cur.extra     = now.extra;
    // Tells the next restart that there is a pose to fade from.
    if (!(flags & kMotionNoFade))
        old.motion = motion;
    // step is null when the first motion of a blend gave no sample; the movement is then zero.
    gMotionLastDelta = step ? *step : QMotionStep{};
    gMotionLastDelta.yaw = mixYaw(c, gMotionLastDelta.yaw, gMotionPrevYawE);
    // Lowered last, so one compose uses a single weight throughout.
    if (c)
        pose->fade = uint8_t(c - 1);
}
}  // namespace

QMotionStep* qactorMotionSample(QActor* actor, float step, uint32_t flags, QMotionStep* out, uint32_t slot)
{
    // Slot s uses record 1 + s and companion 5 + s, so slot 3 reaches record 8.
    if (!actor->pose || slot > 3)
        return nullptr;
    QActorPoseRec* rec  = &actor->pose->rec[1 + slot];
    QActorPoseRec* comp = &actor->pose->rec[5 + slot];
    // Clearing the flag makes the saved yaw go in once, into whichever slot is sampled first.
    if (actor->flags & kQactorHeadYaw) {
        rec->joints[2][1] = actor->pose->rec[0].savedHeadYaw;
        actor->flags &= ~kQactorHeadYaw;
    }
    *out             = QMotionStep{};
    rec->sampleFlags = flags;
    const bool mirror = flags & kMotionMirror;
    if (flags & kMotionRestart) {
        if (!restart(rec, comp, out, mirror)) {
            // Without this a later call with no restart would decode on from a stale position.
            rec->stream = nullptr;
            return nullptr;
        }
    } else if (!advance(rec, comp, uint32_t(int32_t(step * gMotionTimeScale)), out, mirror)) {
        return nullptr;
    }
    out->yaw   = int16_t(qactorAngleFromWorld(rec->joints[0][1]));
    out->event = rec->event;
    // The movement is turned first and scaled after, so the factors act on the turned axes.
    qvec3RotateY(&out->displacement, &out->displacement,
                 gActorAngleFlip ? -int32_t(gActorAngleBase) : int32_t(gActorAngleBase));
    if (actor->flags & kQactorScaled)
        qvec3ScaleXYZ(&out->displacement, &out->displacement, actor->scale.x, actor->scale.y, actor->scale.z);
    return out;
}

QMotionStep* qactorPlayMotion(QActor* actor, QMotion motion, float step, uint32_t flags)
{
    static QMotionStep sample;
    if (!actor->pose)
        return nullptr;
    actor->flags |= kQactorMotionDrive;
    beginFade(actor->pose, flags);
    actor->pose->rec[1].motion = motion;
    // When the motion has ended or is bad, record 0 is not composed and the actor keeps the pose
    // last shown.
    if (!qactorMotionSample(actor, step, flags, &sample, 0))
        return nullptr;
    compose(actor->pose, motion, flags, &sample, false);
    return &gMotionLastDelta;
}

namespace {
// compose reads counts from slot 0, where the blended pose lies, so they are copied from motion a.
// The result leads to a global pointer that is null when a gave no sample.
QMotionStep** blendResult(QActor* actor, QMotion a, uint32_t flags)
{
    beginFade(actor->pose, flags);
    QActorPoseRec& s0 = actor->pose->rec[1];
    QActorPoseRec& sa = actor->pose->rec[3];
    s0.trackCount = sa.trackCount;
    s0.jointCount = sa.jointCount;
    s0.stepCount  = sa.stepCount;
    s0.extra      = sa.extra;
    compose(actor->pose, a, flags, gMotionSampleA, true);
    return &gMotionSampleA;
}

// Slots 2 and 3 keep the motions apart from slot 0, where the blend is built. A motion that has
// ended still adds its last decoded pose.
void sampleBoth(QActor* actor, QMotion a, QMotion b, const uint32_t flags[2])
{
    actor->flags |= kQactorMotionDrive;
    actor->pose->rec[4].motion = b;
    gMotionSampleB = qactorMotionSample(actor, 1.0f, flags[1], &gMotionDeltaB, 3);
    actor->pose->rec[3].motion = a;
    gMotionSampleA = qactorMotionSample(actor, 1.0f, flags[0], &gMotionDeltaA, 2);
}
}  // namespace

// w is the weight of a: a height of 8 in a and 4 in b with w = 0.25 gives 2 + 3 = 5.
QMotionStep** qactorBlendMotions(QActor* actor, QMotion a, QMotion b, const uint32_t flags[2], float w)
{
    if (!actor->pose)
        return nullptr;
    sampleBoth(actor, a, b, flags);
    QActorPoseRec&       s0 = actor->pose->rec[1];
    const QActorPoseRec& A  = actor->pose->rec[3];
    const QActorPoseRec& B  = actor->pose->rec[4];
    for (int j = 0; j < kQactorJoints; j++)
        for (int k = 0; k < 3; k++)
            s0.joints[j][k] = qmotionLerpAngles(A.joints[j][k], B.joints[j][k], w);
    const float v = 1.0f - w;
    s0.height      = A.height * w + B.height * v;
    s0.rootTrans.x = A.rootTrans.x * w + B.rootTrans.x * v;
    s0.rootTrans.y = A.rootTrans.y * w + B.rootTrans.y * v;
    s0.rootTrans.z = A.rootTrans.z * w + B.rootTrans.z * v;
    for (int k = 0; k < 3; k++)
        s0.rootAngles[k] = int16_t(int32_t(float(A.rootAngles[k]) * w + float(B.rootAngles[k]) * v));
    return blendResult(actor, a, flags[0]);
}

// mask needs a byte for each joint below a's jointCount; from there on a's joints are used and
// mask is not read. Height and root values come from a alone.
QMotionStep** qactorBlendMotionsMasked(QActor* actor, QMotion a, QMotion b, const uint32_t flags[2],
                                       const uint8_t* mask)
{
    if (!actor->pose)
        return nullptr;
    sampleBoth(actor, a, b, flags);
    QActorPoseRec&       s0 = actor->pose->rec[1];
    const QActorPoseRec& A  = actor->pose->rec[3];
    const QActorPoseRec& B  = actor->pose->rec[4];
    for (int j = 0; j < kQactorJoints; j++)
        std::memcpy(s0.joints[j], (j < A.jointCount && mask[j]) ? B.joints[j] : A.joints[j], sizeof s0.joints[j]);
    s0.height    = A.height;
    s0.rootTrans = A.rootTrans;
    std::memcpy(s0.rootAngles, A.rootAngles, sizeof s0.rootAngles);
    return blendResult(actor, a, flags[0]);
}

// Samples into slot 2 and composes nothing, so the shown pose stays. scale needs room for
// jointCount floats, which are set to 1 even when the result is null.
QMotionStep* qactorSampleScaled(QActor* actor, QMotion motion, uint32_t flags, float* scale)
{
    static QMotionStep sample;
    if (!actor->pose)
        return nullptr;
    actor->pose->rec[3].motion = motion;
    QMotionStep* r = qactorMotionSample(actor, 1.0f, flags, &sample, 2);
    for (uint32_t j = 0; j < actor->pose->rec[3].jointCount; j++)
        scale[j] = 1.0f;
    return r;
}

void qactorMotionSkim(QActorPoseRec* out, QMotion motion, uint32_t frames, uint32_t flags)
{
    // Takes the companion angles, so no actor record is disturbed.
    QActorPoseRec scratch{};
    QMotionStep   step;
    out->motion = motion;
    int16_t kept[kQactorJoints][3];
    std::memcpy(kept, out->joints, sizeof kept);
    const bool mirror = flags & kMotionMirror;
    if (!restart(out, &scratch, &step, mirror))
        return;
    const bool wide = out->state & 0x10;
    // The first boundary is one frame on from clock 0, so 3 frames of 10 ticks reach 30 and pass
    // the boundaries 10, 20 and 30.
    if (frames)
        advance(out, &scratch, out->frameTime * frames, &step, mirror);
    if (wide)  // only 8-bit motions are skimmed; the 16-bit ones are stepped over
        std::memcpy(out->joints, kept, sizeof kept);
}
