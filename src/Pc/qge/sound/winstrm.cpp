/*
 * Streams sound from files through looping DirectSound buffers. winstrmCreate opens a source and
 * fills a whole buffer, winstrmStart plays it, and winstrmUpdate follows the play cursor and has
 * winstrmFill overwrite what has been heard. When a source runs short, the fill goes on with its
 * repeats, then the queued sources, then silence, and a countdown ends the stream once the cursor
 * passes the last real data. Streams, sources and queue nodes come from fixed pools searched from
 * a moving cursor. winstrmInit must run first; one critical section guards the fills and the
 * shared decode buffer.
 */
#include "Pc/qge/sound/winstrm.h"

#include <cstring>

#include "Pc/qge/sound/winchan.h"
#include "com/qge/vsl/vslsound.h"
#include "platform/vslcrt.h"
#include "platform/vslfile.h"
#include "platform/vsltime.h"

#define WINSTRM_ASSERT(e, text) ((e) ? (void)0 : crtAssert(text, __FILE__, __LINE__))

// A record is taken while its kWinstrmInUse flag is set; in the source pool below the open file
// handle plays that part.
WinstrmStream gWinstrmStreams[kWinstrmStreams];
WinstrmSource gWinstrmSources[kWinstrmSources];

// Volume 0 to 127 to DirectSound attenuation in hundredths of a decibel: 127 gives 0, full level,
// 64 gives -1168, and 0 gives -10000, silence.
const int16_t gDsVolume[128] = {
    -10000, -4200, -4083, -4025, -3967, -3909, -3851, -3793, -3735, -3677, -3619, -3561, -3503, -3445, -3387,
    -3329,  -3270, -3212, -3154, -3096, -3038, -2980, -2922, -2864, -2806, -2748, -2690, -2632, -2574, -2516,
    -2458,  -2400, -2350, -2297, -2246, -2197, -2149, -2102, -2057, -2013, -1969, -1927, -1886, -1846, -1807,
    -1769,  -1731, -1694, -1658, -1623, -1589, -1555, -1522, -1490, -1458, -1426, -1396, -1365, -1336, -1307,
    -1278,  -1250, -1222, -1195, -1168, -1142, -1116, -1090, -1065, -1040, -1015, -991,  -967,  -944,  -920,
    -898,   -875,  -853,  -831,  -809,  -788,  -766,  -745,  -725,  -704,  -684,  -664,  -644,  -625,  -606,
    -587,   -568,  -549,  -531,  -513,  -494,  -477,  -459,  -441,  -424,  -407,  -390,  -373,  -357,  -340,
    -324,   -308,  -292,  -276,  -260,  -245,  -229,  -214,  -199,  -184,  -169,  -154,  -139,  -125,  -110,
    -96,    -82,   -68,   -54,   -40,   -27,   -13,   0,
};

namespace {
// Compressed bytes read at a time; one full piece decodes to 65536 bytes.
constexpr uint32_t kAdpcmPiece     = 16384;
constexpr uint32_t kSourceAdpcm    = 1;
// Percent of the buffer to be heard before a refill: 50 of 65536 bytes gives 32768, so one half is
// rewritten while the other plays.
constexpr uint32_t kThreshold      = 50;
// Used when the caller asks for 0 bytes; at 22050 Hz, 16-bit mono, this is about a second and a
// half.
constexpr uint32_t kDefaultBytes   = 0x10000;

// The IMA ADPCM step sizes. The decoder keeps its index within 0 to 88, the bounds of this table.
const int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};
// Index change by the low three bits of a code: small codes shrink the step, large ones make it
// grow faster.
const int8_t kImaIndex[8] = { -1, -1, -1, -1, 2, 4, 6, 8 };

bool             gWinstrmInitialized;
CRITICAL_SECTION gWinstrmLock;
int              gStreamCursor, gSourceCursor, gNodeCursor;
// A count, not a switch: winstrmUpdate does nothing while it is above 0.
int              gWinstrmPaused;
uint32_t         gWinstrmTick;
// A node with a repeat of 0 is free.
WinstrmNode      gNodes[kWinstrmNodes];
// Shared by all sources, so decoding has to happen under the lock; winstrmRead gets it from
// winstrmFill.
uint8_t          gAdpcmIn[kAdpcmPiece];

void assertInitialized() { WINSTRM_ASSERT(gWinstrmInitialized, "fqsndStreamInitialized"); }

// Holds the lock to the end of the scope, whichever return is taken. It nests: winstrmUpdate holds
// it while winstrmFill and winstrmDestroy enter again, which a critical section allows within one
// thread.
struct Locked {
    Locked() { vslStandEnterCriticalSection(&gWinstrmLock); }
    ~Locked() { vslStandLeaveCriticalSection(&gWinstrmLock); }
};

// The state belongs to the first byte of the data, so it must be reset whenever the file position
// goes back there.
void resetAdpcm(WinstrmSource* s)
{
    s->predictor = 0;
    s->step      = kImaSteps[0];
    s->stepIndex = 0;
}

// Finds a free record, opens the file and seeks to the sample. The record is written only after
// all of that worked, so a null return leaves it free. Each source has a handle of its own, so
// streams on one bank file do not move each other's position.
WinstrmSource* winstrmOpenSource(const WinloadSampleFile* file, uint32_t flags)
{
    // An empty sample file is a source too: the file handle, not the size,
    // marks a record in use.
    WinstrmSource* s = nullptr;
    for (int k = 0; k < kWinstrmSources && !s; k++) {
        int n = (gSourceCursor + k) % kWinstrmSources;
        if (!gWinstrmSources[n].file) {
            s             = &gWinstrmSources[n];
            gSourceCursor = (n + 1) % kWinstrmSources;
        }
    }
    if (!s)
        return nullptr;
    // Data that starts at 0 is taken as a file of its own, read straight through; any other offset
    // lies inside a larger file.
    DWORD  hint = file->offset ? FILE_FLAG_RANDOM_ACCESS : FILE_FLAG_SEQUENTIAL_SCAN;
    HANDLE h    = vslStandCreateFileA(file->name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, hint, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    if (vslStandSetFilePointer(h, (LONG)file->offset, nullptr, FILE_BEGIN) != file->offset) {
        vslStandCloseHandle(h);
        return nullptr;
    }
    *s          = {};
    s->file     = h;
    s->size     = file->size;
    s->offset   = file->offset;
    // The first rate flag in this order wins, and without one the rate is 22050.
    s->rate     = flags & kWinstrm44100 ? 44100 : flags & kWinstrm16000 ? 16000 : flags & kWinstrm11025 ? 11025 : 22050;
    s->channels = flags & kWinstrmStereo ? 2 : 1;
    s->bits     = flags & kWinstrm8Bit ? 8 : 16;
    // Without the PCM flag the data is ADPCM, which is decoded to 16-bit mono, so the stereo and
    // 8-bit flags are overruled.
    if (!(flags & kWinstrmPcm)) {
        s->flags    = kSourceAdpcm;
        s->channels = 1;
        s->bits     = 16;
        resetAdpcm(s);
    }
    return s;
}

void winstrmCloseSource(WinstrmSource* s)
{
    // Null and an already closed record are accepted, so callers need no test of their own.
    if (!s || !s->file)
        return;
    vslStandCloseHandle(s->file);
    *s = {};
}

// The seek, the read count and the decoder state go together; leaving one out would lose the place
// in the data.
void winstrmRewind(WinstrmSource* s)
{
    vslStandSetFilePointer(s->file, (LONG)s->offset, nullptr, FILE_BEGIN);
    s->read = 0;
    if (s->flags & kSourceAdpcm)
        resetAdpcm(s);
}

// Returns the bytes written to dst, while s->read counts bytes of the file. A result below the
// request tells winstrmFill that the source ran out or a read came up short.
uint32_t winstrmRead(WinstrmSource* s, uint8_t* dst, uint32_t bytes)
{
    if (!(s->flags & kSourceAdpcm)) {
        // Stops at the sample's own size, since a bank file may go on with other data behind it.
        uint32_t want = bytes < s->size - s->read ? bytes : s->size - s->read;
        DWORD    got  = 0;
        if (want)
            vslStandReadFile(s->file, dst, want, &got, nullptr);
        s->read += got;
        return got;
    }
    // One file byte holds two codes and becomes two 16-bit samples, so 32768 bytes of output need
    // 8192 from the file.
    uint32_t want = bytes / 4, done = 0;
    while (done < want && s->read < s->size) {
        uint32_t piece = want - done;
        if (piece > kAdpcmPiece)
            piece = kAdpcmPiece;
        if (piece > s->size - s->read)
            piece = s->size - s->read;
        DWORD got = 0;
        vslStandReadFile(s->file, gAdpcmIn, piece, &got, nullptr);
        // A read that gives nothing would not advance s->read, and the loop would not end.
        if (!got)
            break;
        winstrmDecodeAdpcm(s, gAdpcmIn, got, (int16_t*)(dst + 4 * (size_t)done));
        s->read += got;
        done += got;
    }
    return 4 * done;
}

// The node still counts as free until the caller gives it a nonzero repeat. Null means that all
// are queued.
WinstrmNode* winstrmNodeAlloc()
{
    for (int k = 0; k < kWinstrmNodes; k++) {
        int n = (gNodeCursor + k) % kWinstrmNodes;
        if (!gNodes[n].repeat) {
            gNodeCursor = (n + 1) % kWinstrmNodes;
            return &gNodes[n];
        }
    }
    return nullptr;
}

void winstrmNodeFree(WinstrmNode* node) { *node = {}; }

// Fills bytes of the buffer at the write offset; returns the bytes of real
// data and, through end, the buffer offset where they end.
uint32_t winstrmFill(WinstrmStream* st, uint32_t bytes, uint32_t* end)
{
    Locked  lock;
    void*   p1 = nullptr;
    void*   p2 = nullptr;
    DWORD   n1 = 0, n2 = 0;
    // Callers do not ask past the end of the buffer, so the locked region comes back in one piece;
    // the second assert below holds them to that.
    HRESULT hr = st->buffer->lpVtbl->Lock(st->buffer, st->writeOffset, bytes, &p1, &n1, &p2, &n2, 0);
    // DirectSound can lose a buffer's memory; it is restored and the lock tried once more.
    if (hr != DS_OK) {
        st->buffer->lpVtbl->Restore(st->buffer);
        hr = st->buffer->lpVtbl->Lock(st->buffer, st->writeOffset, bytes, &p1, &n1, &p2, &n2, 0);
    }
    WINSTRM_ASSERT(hr == DS_OK, "hResult == DS_OK");
    WINSTRM_ASSERT(n2 == 0, "dwLen2 == 0");
    uint8_t* dst   = (uint8_t*)p1;
    uint32_t total = winstrmRead(st->current.source, dst, n1);
    // Repeats come before the queue. With a repeat of 3, the first two short reads rewind and the
    // third only counts down to 0, so the data is heard three times.
    while (total < n1) {
        WinstrmNode& c = st->current;
        if (c.repeat) {
            uint32_t was = c.repeat--;
            if (was != 1) {
                winstrmRewind(c.source);
                uint32_t got = winstrmRead(c.source, dst + total, n1 - total);
                // a source with nothing to give would spin through every repeat
                if (!got)
                    c.repeat = 0;
                total += got;
            }
            continue;
        }
        if (!c.next)
            break;
        // The source that ran out is done with; it would hold its record and its file.
        WinstrmNode* next = c.next;
        // The node's fields are copied into the stream's own current node before the node is
        // cleared, as clearing wipes its source and next.
        winstrmCloseSource(c.source);
        c.repeat = next->repeat;
        c.source = next->source;
        c.next   = next->next;
        winstrmNodeFree(next);
        total += winstrmRead(c.source, dst + total, n1 - total);
    }
    // Silence is 0x80 in unsigned 8-bit sound and 0 in 16-bit. Without it the looping buffer would
    // play old data again behind the end.
    memset(dst + total, st->current.source->bits == 8 ? 0x80 : 0, n1 - total);
    *end = st->writeOffset + total;
    st->buffer->lpVtbl->Unlock(st->buffer, p1, n1, p2, n2);
    // Moves on by the full length, silence included, and wraps to 0 at the end of the buffer.
    st->writeOffset = (st->writeOffset + n1) % st->bufferBytes;
    return total;
}

void winstrmSetThreshold(WinstrmStream* st, uint32_t threshold)
{
    // Dividing by 400 and multiplying by 4 gives a percentage rounded down to a multiple of 4: 33
    // percent of 1000 is 328. The 64-bit product keeps large buffers from overflowing.
    st->refillBytes = (uint32_t)((uint64_t)threshold * st->bufferBytes / 400) * 4;
}

// A whole buffer from the write offset 0, with the end noted when it came short.
void fillWhole(WinstrmStream* st)
{
    st->writeOffset = 0;
    st->flags &= (uint16_t)~kWinstrmEnded;
    uint32_t end = 0;
    if (winstrmFill(st, st->bufferBytes, &end) < st->bufferBytes) {
        st->flags |= kWinstrmEnded;
        st->endPosition  = end;
        // Playback of a whole fill starts at 0, so the distance to the end is the end itself.
        st->endCountdown = end;
    }
}

uint32_t playCursor(WinstrmStream* st)
{
    DWORD play = 0;
    st->buffer->lpVtbl->GetCurrentPosition(st->buffer, &play, nullptr);
    return play;
}

// Fills from the end of the real data to the end of the buffer again, after
// the stream got more to play.
void refillFromEnd(WinstrmStream* st)
{
    // Taken before the fill, so the countdown below is measured from a position no later than the
    // real one.
    uint32_t play = playCursor(st);
    st->writeOffset = st->endPosition;
    st->flags &= (uint16_t)~kWinstrmEnded;
    uint32_t end = 0, want = st->bufferBytes - st->endPosition;
    if (want && winstrmFill(st, want, &end) < want) {
        st->flags |= kWinstrmEnded;
        st->endPosition  = end;
        // The distance the cursor still has to go, with the wrap: an end at 30000 and a cursor at
        // 50000 in 65536 bytes leave 45536. Equal offsets count as a full lap.
        st->endCountdown = end > play ? end - play : end + st->bufferBytes - play;
    }
    st->consumed = 0;
}

// After this a stream with kWinstrmDestroyMe is a cleared record, so callers must not go on using
// it.
void endStream(WinstrmStream* st)
{
    if (st->flags & kWinstrmDestroyMe)
        winstrmDestroy(st);
    else
        winstrmStop(st);
}

// The buffer's format is fixed when it is created, so a source that joins later must have the same
// one. ADPCM and PCM may mix, because the decoded format is what counts.
bool matches(const WinstrmSource* a, const WinstrmSource* b)
{
    return a->channels == b->channels && a->rate == b->rate && a->bits == b->bits;
}
}  // namespace

// Decodes the low four bits of each byte first, and writes 4 output bytes for each input byte.
// Predictor and index are kept in the source, so a sample can be decoded in pieces of any size.
void winstrmDecodeAdpcm(WinstrmSource* s, const uint8_t* in, uint32_t bytes, int16_t* out)
{
    int32_t predictor = s->predictor, index = s->stepIndex;
    for (uint32_t i = 0; i < 2 * bytes; i++) {
        int32_t nibble = i & 1 ? in[i >> 1] >> 4 : in[i >> 1] & 15;
        int32_t step   = kImaSteps[index];
        // The code's bits add a whole, a half and a quarter step to an eighth. From the reset
        // state, code 7 with step 7 gives 0 + 7 + 3 + 1 = 11, and the index goes to 8, step 16.
        // Code 8 then subtracts 2, which leaves 9.
        int32_t diff   = step >> 3;
        if (nibble & 4)
            diff += step;
        if (nibble & 2)
            diff += step >> 1;
        if (nibble & 1)
            diff += step >> 2;
        predictor += nibble & 8 ? -diff : diff;
        // Held at the 16-bit limits; a wrap would turn a loud peak into a loud click.
        predictor = predictor < -32768 ? -32768 : predictor > 32767 ? 32767 : predictor;
        out[i]    = (int16_t)predictor;
        index += kImaIndex[nibble & 7];
        index = index < 0 ? 0 : index > 88 ? 88 : index;
    }
    s->predictor = predictor;
    s->stepIndex = index;
    s->step      = kImaSteps[index];
}

// The flag is set last, since the other calls take it to mean that the pools are clear and the
// lock exists.
int winstrmInit()
{
    WINSTRM_ASSERT(!gWinstrmInitialized, "!fqsndStreamInitialized");
    memset(gWinstrmStreams, 0, sizeof gWinstrmStreams);
    memset(gWinstrmSources, 0, sizeof gWinstrmSources);
    memset(gNodes, 0, sizeof gNodes);
    gStreamCursor = gSourceCursor = gNodeCursor = 0;
    gWinstrmPaused                              = 0;
    gWinstrmTick                                = 0;
    vslStandInitializeCriticalSection(&gWinstrmLock);
    gWinstrmInitialized = true;
    return 0;
}

int winstrmShutdown()
{
    assertInitialized();
    // Streams go before the lock is deleted, because winstrmDestroy enters it.
    for (WinstrmStream& st : gWinstrmStreams)
        if (st.flags & kWinstrmInUse)
            winstrmDestroy(&st);
    vslStandDeleteCriticalSection(&gWinstrmLock);
    gWinstrmInitialized = false;
    return 0;
}

// Opens the source first, because the buffer's format comes from it. On an error *out is left
// alone and the source is closed again. The unnamed parameter has no effect.
int winstrmCreate(WinstrmStream** out, const WinloadSampleFile* file, uint32_t, uint32_t bytes, uint32_t flags)
{
    assertInitialized();
    Locked         lock;
    WinstrmSource* source = winstrmOpenSource(file, flags);
    if (!source)
        return kWinstrmErrNoSource;
    WinstrmStream* st = nullptr;
    for (int k = 0; k < kWinstrmStreams && !st; k++) {
        int n = (gStreamCursor + k) % kWinstrmStreams;
        if (!(gWinstrmStreams[n].flags & kWinstrmInUse)) {
            st            = &gWinstrmStreams[n];
            gStreamCursor = (n + 1) % kWinstrmStreams;
        }
    }
    // Sizes 1 to 3 would round down to an empty buffer, while 0 asks for the default.
    if (!st || (bytes >= 1 && bytes <= 3)) {
        winstrmCloseSource(source);
        return st ? kWinstrmErrBufferSize : kWinstrmErrNoStream;
    }
    *st                = {};
    st->flags          = kWinstrmInUse | (flags & kWinstrmDestroyAtEnd ? kWinstrmDestroyMe : 0);
    st->state          = kWinstrmStopped;
    st->current.repeat = 1;
    st->current.source = source;
    st->volume         = 127;
    // Rounded down to a multiple of 4, the largest frame in use, so 1001 becomes 1000 and a frame
    // is not split at the wrap.
    st->bufferBytes    = bytes ? bytes & ~3u : kDefaultBytes;
    winstrmSetThreshold(st, kThreshold);

    WAVEFORMATEX fmt    = {};
    fmt.wFormatTag      = WAVE_FORMAT_PCM;
    fmt.nChannels       = source->channels;
    fmt.nSamplesPerSec  = source->rate;
    fmt.wBitsPerSample  = source->bits;
    fmt.nBlockAlign     = (WORD)(source->channels * source->bits / 8);
    fmt.nAvgBytesPerSec = fmt.nBlockAlign * fmt.nSamplesPerSec;
    DSBUFFERDESC desc   = {};
    desc.dwSize         = sizeof desc;
    // SetVolume and SetPan fail on a buffer created without the matching flags.
    desc.dwFlags        = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes  = st->bufferBytes;
    desc.lpwfxFormat    = &fmt;
    WINSTRM_ASSERT(gWinchanDevice, "gWinchanDevice");
    HRESULT hr = gWinchanDevice->lpVtbl->CreateSoundBuffer(gWinchanDevice, &desc, &st->buffer, nullptr);
    WINSTRM_ASSERT(hr == DS_OK, "hResult == DS_OK");
    fillWhole(st);
    // Says that the buffer still holds the beginning of the source from offset 0, so winstrmStart
    // need not read it again.
    st->flags |= kWinstrmFresh;
    st->consumed = 0;
    st->state    = kWinstrmStopped;
    *out         = st;
    return 0;
}

void winstrmDestroy(WinstrmStream* st)
{
    assertInitialized();
    Locked lock;
    if (st->buffer)
        st->buffer->lpVtbl->Release(st->buffer);
    // The queued sources are closed as well, or their file handles and pool records would stay
    // taken.
    winstrmCloseSource(st->current.source);
    for (WinstrmNode* n = st->current.next; n;) {
        WinstrmNode* next = n->next;
        winstrmCloseSource(n->source);
        winstrmNodeFree(n);
        n = next;
    }
    *st           = {};
    // The next winstrmCreate looks at this record first.
    gStreamCursor = (int)(st - gWinstrmStreams);
}

// Resumes a paused stream where it stood, however deep the pauses were. A playing or stopped
// stream starts from the beginning.
void winstrmStart(WinstrmStream* st)
{
    assertInitialized();
    if (st->state == kWinstrmPaused) {
        st->pauseDepth = 0;
        st->state      = kWinstrmPlaying;
        st->buffer->lpVtbl->Play(st->buffer, 0, 0, DSBPLAY_LOOPING);
        return;
    }
    if (st->state == kWinstrmPlaying)
        winstrmStop(st);
    st->buffer->lpVtbl->SetCurrentPosition(st->buffer, 0);
    // The data is still in place, but an earlier run may have used up part of the countdown, so it
    // is set back.
    if (st->flags & kWinstrmFresh) {
        if (st->flags & kWinstrmEnded)
            st->endCountdown = st->endPosition;
    } else {
        // If queued sources have taken over, the restart begins with the one that is current now.
        winstrmRewind(st->current.source);
        fillWhole(st);
    }
    // Matches the position set above; an old value would make the next winstrmUpdate count bytes
    // that were not played.
    st->lastPlay = 0;
    st->consumed = 0;
    st->state    = kWinstrmPlaying;
    // The buffer is a ring that winstrmUpdate keeps refilling, so it has to loop even for a sound
    // played once.
    st->buffer->lpVtbl->Play(st->buffer, 0, 0, DSBPLAY_LOOPING);
}

// Drops a running fade but keeps the buffer and the source, so the stream can be started again.
void winstrmStop(WinstrmStream* st)
{
    assertInitialized();
    st->state = kWinstrmStopped;
    st->fade.flags &= ~1u;
    st->buffer->lpVtbl->Stop(st->buffer);
}

// Pauses nest: after two of them it takes two resumes before the buffer plays on, from where it
// stopped.
void winstrmPause(WinstrmStream* st, int on)
{
    assertInitialized();
    if (on)
        st->pauseDepth++;
    else if (st->pauseDepth)  // a resume without a pause would wrap to 255 pauses
        st->pauseDepth--;
    else
        return;
    if (st->pauseDepth) {
        st->state = kWinstrmPaused;
        st->buffer->lpVtbl->Stop(st->buffer);
    } else {
        st->state = kWinstrmPlaying;
        st->buffer->lpVtbl->Play(st->buffer, 0, 0, DSBPLAY_LOOPING);
    }
}

int winstrmGetState(WinstrmStream* st, uint8_t* state)
{
    assertInitialized();
    *state = st->state;
    return 0;
}

void winstrmSetVolumePan(WinstrmStream* st, uint8_t volume, int8_t pan)
{
    assertInitialized();
    if (volume > 127)  // the table has 128 entries
        volume = 127;
    // A volume set directly ends a fade, which would otherwise overwrite it at the next tick.
    st->fade.flags = 0;
    st->buffer->lpVtbl->SetVolume(st->buffer, gDsVolume[volume]);
    // Maps the pan into DirectSound's range of -10000 to 10000: 127 gives 9906 and -128 gives
    // -9984.
    st->buffer->lpVtbl->SetPan(st->buffer, 78 * (LONG)pan);
    st->volume = volume;
    st->pan    = pan;
}

// Runs from the present volume to the target. Bit 0 of the fade flags marks it as running; a 2 in
// flags also ends the stream when the target is reached.
void winstrmFade(WinstrmStream* st, uint32_t ms, uint8_t target, uint32_t flags)
{
    assertInitialized();
    uint64_t ticks  = (uint64_t)ms * gQsndTickRate / 1000;
    // At least one tick, as it is the divisor below; 0 ms thus reaches the target at the next
    // update.
    int32_t  n      = ticks < 1 ? 1 : ticks > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)ticks;
    // Levels have 16 fraction bits, so slow fades can move by less than one volume step a tick.
    // From 127 to 0 in 100 ticks the step is -8323072 / 100 = -83230.
    st->fade.level  = (int32_t)st->volume << 16;
    st->fade.target = (int32_t)target << 16;
    st->fade.step   = (st->fade.target - st->fade.level) / n;
    st->fade.flags  = 1 | (flags & 2);
}

// Each call moves a fade by one step, so it has to be called gQsndTickRate times a second for the
// times to come out right. Streams that are not playing keep their fade where it is.
int winstrmUpdateFades()
{
    assertInitialized();
    for (WinstrmStream& st : gWinstrmStreams) {
        if (!(st.flags & kWinstrmInUse) || st.state != kWinstrmPlaying || !(st.fade.flags & 1))
            continue;
        WinstrmFade& f    = st.fade;
        int64_t      next = (int64_t)f.level + f.step;
        // The sign of the step tells which side the target is on, and the last step lands on it
        // exactly instead of running past.
        bool         done = f.step >= 0 ? next >= f.target : next <= f.target;
        f.level           = done ? f.target : (int32_t)next;
        if (done)
            f.flags &= ~1u;
        // A straight line of 12 hundredths of a decibel for each volume step: level 127 gives 0
        // and 64 gives -756.
        st.buffer->lpVtbl->SetVolume(st.buffer, 12 * (f.level >> 16) - 1524);
        st.volume = (uint8_t)(f.level >> 16);
        if (done && (f.flags & 2)) {
            endStream(&st);
            break;
        }
    }
    gWinstrmTick++;
    return 0;
}

// Must be called more than once in the time a buffer takes to play, because a cursor that went
// round a full lap looks as if it had not moved.
int winstrmUpdate()
{
    assertInitialized();
    Locked lock;
    if (gWinstrmPaused > 0)
        return 0;
    for (WinstrmStream& st : gWinstrmStreams) {
        if (!(st.flags & kWinstrmInUse) || st.state != kWinstrmPlaying)
            continue;
        uint32_t play     = playCursor(&st);
        // Adds the buffer length when the cursor has wrapped: from 60000 to 4000 in 65536 bytes is
        // 9536.
        uint32_t consumed = play >= st.lastPlay ? play - st.lastPlay : play + st.bufferBytes - st.lastPlay;
        if (st.flags & kWinstrmEnded) {
            // The end was noted when it was written, ahead of the cursor, so the stream goes on
            // until that data has been heard. endStream may clear the record, hence the continue.
            if (st.endCountdown <= consumed) {
                endStream(&st);
                continue;
            }
            st.endCountdown -= consumed;
        }
        st.consumed += consumed;
        // A loop, so a late call catches up on several refills. A refill size of 0, from a very
        // small buffer, would never end it and is kept out.
        while (st.refillBytes && st.consumed >= st.refillBytes) {
            uint32_t left = st.refillBytes, end = 0;
            while (left) {
                // Split at the buffer's end: 1000 bytes refilled by 600 take 0 to 600 first, then
                // 600 to 1000 and 0 to 200.
                uint32_t part = st.bufferBytes - st.writeOffset;
                if (part > left)
                    part = left;
                uint32_t got = winstrmFill(&st, part, &end);
                // Only the first short fill sets the end; the ones after it write silence and must
                // not move it.
                if (got < part && !(st.flags & kWinstrmEnded)) {
                    st.flags |= kWinstrmEnded;
                    st.endPosition  = end;
                    st.endCountdown = end > play ? end - play : end + st.bufferBytes - play;
                }
                left -= part;
            }
            // The start of the buffer may now hold later data, so a restart has to read from the
            // source again.
            st.flags &= (uint16_t)~kWinstrmFresh;
            st.consumed -= st.refillBytes;
        }
        st.lastPlay = play;
    }
    return 0;
}

int winstrmReplaceSource(WinstrmStream* st, const WinloadSampleFile* file, uint32_t flags)
{
    assertInitialized();
    WinstrmSource* source = winstrmOpenSource(file, flags);
    if (!source)
        return kWinstrmErrNoSource;
    // Checked before the old source is touched, so a failed replacement leaves the stream as it
    // was.
    if (!matches(source, st->current.source)) {
        winstrmCloseSource(source);
        return kWinstrmErrMismatch;
    }
    Locked lock;
    winstrmCloseSource(st->current.source);
    st->buffer->lpVtbl->Stop(st->buffer);
    st->current.repeat = 1;
    st->current.source = source;
    fillWhole(st);
    st->flags |= kWinstrmFresh;
    st->lastPlay = 0;
    st->consumed = 0;
    if (st->state == kWinstrmPlaying)
        st->buffer->lpVtbl->Play(st->buffer, 0, 0, DSBPLAY_LOOPING);
    return 0;
}

// Adds a source to play after the current one and its repeats. On each error the new source is
// closed and the queue is unchanged.
int winstrmQueueSource(WinstrmStream* st, const WinloadSampleFile* file, uint32_t flags)
{
    assertInitialized();
    Locked         lock;
    WinstrmSource* source = winstrmOpenSource(file, flags);
    if (!source)
        return kWinstrmErrNoSource;
    if (!matches(source, st->current.source)) {
        winstrmCloseSource(source);
        return kWinstrmErrMismatch;
    }
    WinstrmNode* node = winstrmNodeAlloc();
    if (!node) {
        winstrmCloseSource(source);
        return kWinstrmErrNoNode;
    }
    // One pass, and also the mark that takes the node out of the free pool.
    node->repeat = 1;
    node->source = source;
    node->next   = nullptr;
    // Starting at the stream's own node means an empty queue needs no special case. With
    // kWinstrmQueueNext the source goes ahead of those already waiting, otherwise behind them.
    WinstrmNode* after = &st->current;
    if (!(flags & kWinstrmQueueNext))
        while (after->next)
            after = after->next;
    node->next  = after->next;
    after->next = node;
    // The data had already run out and silence was written behind it; that silence is overwritten
    // with the new source.
    if (st->flags & kWinstrmEnded)
        refillFromEnd(st);
    return 0;
}

int winstrmSetRepeat(WinstrmStream* st, uint32_t count)
{
    assertInitialized();
    if (count == 0)
        return kWinstrmErrRepeat;
    Locked lock;
    // The count includes the pass now playing, so 3 means this one and two more.
    st->current.repeat = count;
    // The pass that ran out is one of the count: at the next short read the
    // fill counts it off and rewinds for each further pass.
    if ((st->flags & kWinstrmEnded) && count != 1)
        refillFromEnd(st);
    else if (st->flags & kWinstrmEnded)
        st->current.repeat = 0;
    return 0;
}

// Any nonzero repeat makes winstrmNodeAlloc treat the node as taken.
void winstrmSetFlag(WinstrmNode* node) { node->repeat = 1; }

// Passes no format flags, so the file is taken as ADPCM at 22050 Hz. The caller gets no stream
// back: it destroys itself in winstrmUpdate when its data has been heard.
int winstrmPlayOnce(const WinloadSampleFile* file, uint32_t bytes, uint8_t volume, int8_t pan)
{
    WinstrmStream* st = nullptr;
    int            r  = winstrmCreate(&st, file, 0, bytes, kWinstrmDestroyAtEnd);
    if (r)
        return r;
    // Set before the start, so the first moment is not heard at full volume.
    winstrmSetVolumePan(st, volume, pan);
    winstrmStart(st);
    return 0;
}

// Calls nest through the count, so winstrmUpdate works again only when as many resumes as pauses
// have come in.
void winstrmPauseAll(int on)
{
    assertInitialized();
    gWinstrmPaused += on ? 1 : -1;
}
