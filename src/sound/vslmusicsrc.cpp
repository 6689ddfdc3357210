// The renderer's two frame sources: the user's FLAC file (decoded through a
// sliding window so that sequential fetches never seek) and the game's own
// IMA ADPCM track (with decoder states kept so that a fetch never decodes from
// the start again).
#include <FLAC/stream_decoder.h>
#include <SDL3/SDL.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Pc/qge/sound/winstrm.h"
#include "sound/vslmusic.h"

// State of one open FLAC stream, which owns io, decoder and window. It comes from calloc and the
// window from realloc, so the members must stay plain data that is valid when zeroed. The window
// holds stream frames winStart up to winStart + count as 16-bit stereo; winStart is -1 after a
// failed seek, which makes the next fetch seek again.
struct MusicFlacSource {
    SDL_IOStream*         io;
    FLAC__StreamDecoder*  decoder;
    uint64_t              total;
    uint32_t              rate, channels, bits;
    bool                  ok;
    int16_t*              window;  // stereo frames from winStart
    uint32_t              capacity, count;
    int64_t               winStart;
};

// The cache covers samples cacheStart up to, not including, cacheEnd. state has to match cacheEnd,
// since decodeNext carries on from there.
struct MusicAdpcmSource {
    std::vector<uint8_t>  bytes;
    std::vector<int32_t>  saved;  // predictor and step index every kSaveEvery samples
    WinstrmSource         state;  // decoder state at cacheEnd
    int16_t               cache[4096];
    int64_t               cacheStart, cacheEnd;
};

namespace {
constexpr uint32_t kFetchMax    = 4096;
constexpr uint32_t kKeepBefore  = 16;
constexpr uint32_t kSaveEvery   = 32768;
constexpr uint32_t kCacheFrames = 4096;

FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* user)
{
    MusicFlacSource* s = (MusicFlacSource*)user;
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    size_t got = SDL_ReadIO(s->io, buffer, *bytes);
    *bytes     = got;
    if (got == 0)
        return SDL_GetIOStatus(s->io) == SDL_IO_STATUS_EOF ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                                                           : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus flacSeek(const FLAC__StreamDecoder*, FLAC__uint64 at, void* user)
{
    MusicFlacSource* s = (MusicFlacSource*)user;
    return SDL_SeekIO(s->io, (Sint64)at, SDL_IO_SEEK_SET) < 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
                                                               : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus flacTell(const FLAC__StreamDecoder*, FLAC__uint64* at, void* user)
{
    Sint64 p = SDL_TellIO(((MusicFlacSource*)user)->io);
    if (p < 0)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *at = (FLAC__uint64)p;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flacLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* user)
{
    Sint64 n = SDL_GetIOSize(((MusicFlacSource*)user)->io);
    if (n < 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = (FLAC__uint64)n;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flacEof(const FLAC__StreamDecoder*, void* user)
{
    MusicFlacSource* s = (MusicFlacSource*)user;
    return SDL_GetIOStatus(s->io) == SDL_IO_STATUS_EOF || SDL_TellIO(s->io) >= SDL_GetIOSize(s->io);
}

void grow(MusicFlacSource* s, uint32_t need)
{
    if (need <= s->capacity)
        return;
    // Capacity counts stereo frames and doubles from 16384, so a need of 20000 allocates 32768
    // frames, or 131072 bytes.
    uint32_t c = s->capacity ? s->capacity : 0x4000;
    while (c < need)
        c *= 2;
    int16_t* w = (int16_t*)realloc(s->window, sizeof(int16_t) * 2 * (size_t)c);
    if (!w)
        abort();  // a few megabytes at most: the window never holds more than a fetch
    s->window   = w;
    s->capacity = c;
}

// Brings a sample to 16 bits by shifting alone, without dither: at 24 bits 0x123456 becomes
// 0x1234, and at 8 bits 100 becomes 25600.
int16_t toS16(FLAC__int32 v, uint32_t bits)
{
    if (bits > 16)
        return (int16_t)(v >> (bits - 16));
    return (int16_t)(v << (16 - bits));
}

// libFLAC calls this with one decoded block, which is appended behind the frames already in the
// window. Only the first two channels are used, and a mono block is written to both sides.
FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void* user)
{
    MusicFlacSource* s = (MusicFlacSource*)user;
    uint32_t         n = frame->header.blocksize;
    uint32_t         bits = frame->header.bits_per_sample ? frame->header.bits_per_sample : s->bits;
    grow(s, s->count + n);
    int16_t* dst    = s->window + 2 * (size_t)s->count;
    bool     stereo = frame->header.channels >= 2;
    for (uint32_t i = 0; i < n; i++) {
        dst[2 * i]     = toS16(buffer[0][i], bits);
        dst[2 * i + 1] = toS16(buffer[stereo ? 1 : 0][i], bits);
    }
    s->count += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* user)
{
    MusicFlacSource* s = (MusicFlacSource*)user;
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    s->total    = m->data.stream_info.total_samples;
    s->rate     = m->data.stream_info.sample_rate;
    s->channels = m->data.stream_info.channels;
    s->bits     = m->data.stream_info.bits_per_sample;
    s->ok       = true;
}

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// Decodes until the window reaches the frame or the stream ends.
void decodeTo(MusicFlacSource* s, int64_t end)
{
    while (s->winStart + s->count < end) {
        uint32_t before = s->count;
        if (!FLAC__stream_decoder_process_single(s->decoder))
            return;
        FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(s->decoder);
        // A call may yield no samples without being the end, for instance after a damaged frame,
        // so an empty call stops the loop only when the state is also final. The >= test relies on
        // the order of libFLAC's state enum.
        if (s->count == before && (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED ||
                                   st >= FLAC__STREAM_DECODER_OGG_ERROR))
            return;
    }
}

void restart(MusicFlacSource* s, int64_t at)
{
    // Both are set before the seek because libFLAC delivers the samples from the target on through
    // flacWrite during the seek itself; clearing them afterwards would lose those frames.
    s->count    = 0;
    s->winStart = at;
    if (!FLAC__stream_decoder_seek_absolute(s->decoder, (FLAC__uint64)at)) {
        // a failed seek leaves the decoder needing a flush; the window stays empty
        FLAC__stream_decoder_flush(s->decoder);
        s->count    = 0;
        s->winStart = -1;
        return;
    }
    // seeking may hand over the frame holding the target already
}

void decodeState(MusicAdpcmSource* a, int64_t at)
{
    // Sample 40000 gives k = 1, so the state saved at 32768 is loaded and the cache becomes empty
    // there; decodeNext must run before the cache can be read.
    size_t k           = (size_t)(at / kSaveEvery);
    a->state.predictor = a->saved[2 * k];
    a->state.stepIndex = a->saved[2 * k + 1];
    a->cacheStart = a->cacheEnd = (int64_t)k * kSaveEvery;
}

void decodeNext(MusicAdpcmSource* a)
{
    int64_t  total = (int64_t)a->bytes.size() * 2;
    // Each byte holds two 4-bit samples, so cacheEnd / 2 is a byte offset. cacheEnd stays even
    // because total is even and a full block is 4096.
    uint32_t n     = (uint32_t)(total - a->cacheEnd < kCacheFrames ? total - a->cacheEnd : kCacheFrames);
    winstrmDecodeAdpcm(&a->state, a->bytes.data() + a->cacheEnd / 2, n / 2, a->cache);
    a->cacheStart = a->cacheEnd;
    a->cacheEnd += n;
}
}  // namespace

MusicFlacSource* vslMusicFlacOpen(const char* path)
{
    SDL_IOStream* io = SDL_IOFromFile(path, "rb");
    if (!io)
        return nullptr;
    MusicFlacSource* s = (MusicFlacSource*)calloc(1, sizeof(MusicFlacSource));
    s->io              = io;
    s->decoder         = FLAC__stream_decoder_new();
    // The struct is zeroed, so vslMusicFlacClose can undo an open that failed at any of these
    // steps. Reading the metadata here fills total, rate, channels and bits before the getters are
    // used.
    if (!s->decoder ||
        FLAC__stream_decoder_init_stream(s->decoder, flacRead, flacSeek, flacTell, flacLength, flacEof, flacWrite,
                                         flacMetadata, flacError, s) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(s->decoder) || !s->ok) {
        vslMusicFlacClose(s);
        return nullptr;
    }
    s->winStart = 0;
    return s;
}

void vslMusicFlacClose(MusicFlacSource* s)
{
    if (!s)
        return;
    if (s->decoder) {
        FLAC__stream_decoder_finish(s->decoder);
        FLAC__stream_decoder_delete(s->decoder);
    }
    if (s->io)
        SDL_CloseIO(s->io);
    free(s->window);
    free(s);
}

uint64_t vslMusicFlacFrames(const MusicFlacSource* s) { return s->total; }
uint32_t vslMusicFlacRate(const MusicFlacSource* s) { return s->rate; }
uint32_t vslMusicFlacChannels(const MusicFlacSource* s) { return s->channels; }

// Fills out with count stereo frames from first on. Frames before 0, past total or not decodable
// stay zero, because the output is cleared first and only decoded frames are copied over it.
void flacFetch(MusicFlacSource* s, int64_t first, uint32_t count, int16_t* out)
{
    memset(out, 0, sizeof(int16_t) * 2 * (size_t)count);
    int64_t from = first < 0 ? 0 : first, to = first + count;
    if (to > (int64_t)s->total)
        to = (int64_t)s->total;
    while (from < to) {
        // A start exactly at the window's end is accepted, as decoding simply goes on from there;
        // only a gap or a step back before the window costs a seek.
        if (s->winStart < 0 || from < s->winStart || from > s->winStart + s->count)
            restart(s, from);
        if (s->winStart < 0)
            return;
        if (from - s->winStart > kFetchMax) {
            // Drops the part already fetched before more is decoded: with winStart 0 and from
            // 5000, keep is 4984 and 4984 frames go, leaving 16 frames for a small step back.
            int64_t keep = from - kKeepBefore;
            uint32_t drop = (uint32_t)(keep - s->winStart);
            memmove(s->window, s->window + 2 * (size_t)drop, sizeof(int16_t) * 2 * (size_t)(s->count - drop));
            s->count -= drop;
            s->winStart = keep;
        }
        int64_t want = to - from < kFetchMax ? to : from + kFetchMax;
        decodeTo(s, want);
        int64_t have = s->winStart + s->count < want ? s->winStart + s->count : want;
        if (have > from)
            memcpy(out + 2 * (from - first), s->window + 2 * (from - s->winStart),
                   sizeof(int16_t) * 2 * (size_t)(have - from));
        if (have < want)
            return;  // a short read: the rest stays silent
        from = want;
    }
}

MusicAdpcmSource* vslMusicAdpcmCreate(const uint8_t* bytes, uint32_t length)
{
    MusicAdpcmSource* a = new MusicAdpcmSource();
    a->bytes.assign(bytes, bytes + length);
    a->state = {};
    // One pass from the start keeps a decoder state at every save point.
    int16_t scratch[kSaveEvery];
    // Each state is saved before its block is decoded, so entry k belongs to sample k * 32768. For
    // 20000 bytes there are 40000 samples, saved at 0 and 32768, and the last pass decodes 7232.
    for (uint64_t at = 0; at < (uint64_t)length * 2; at += kSaveEvery) {
        a->saved.push_back(a->state.predictor);
        a->saved.push_back(a->state.stepIndex);
        uint32_t n = (uint32_t)((uint64_t)length * 2 - at < kSaveEvery ? (uint64_t)length * 2 - at : kSaveEvery);
        winstrmDecodeAdpcm(&a->state, a->bytes.data() + at / 2, n / 2, scratch);
    }
    // Empty input never enters the loop, yet decodeState reads entry 0, so a zero state is put
    // there.
    if (a->saved.empty()) {
        a->saved.push_back(0);
        a->saved.push_back(0);
    }
    decodeState(a, 0);
    return a;
}

void vslMusicAdpcmDestroy(MusicAdpcmSource* a) { delete a; }

void adpcmFetch(MusicAdpcmSource* a, int64_t first, uint32_t count, int16_t* out)
{
    int64_t total = (int64_t)a->bytes.size() * 2;
    for (uint32_t i = 0; i < count; i++) {
        int64_t x = first + i;
        int16_t v = 0;
        if (x >= 0 && x < total) {
            // Going back before the cache means reloading a save point, while a short way forward
            // just keeps decoding. Either way at most eight blocks of 4096 are decoded to reach x.
            if (x < a->cacheStart || x >= a->cacheEnd + (int64_t)kSaveEvery)
                decodeState(a, x);
            while (x >= a->cacheEnd)
                decodeNext(a);
            v = a->cache[x - a->cacheStart];
        }
        out[2 * i] = out[2 * i + 1] = v;
    }
}
