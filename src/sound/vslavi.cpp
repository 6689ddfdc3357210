/*
 * Opens AVI movies for reading and serves their streams and decoded Cinepak frames through
 * handles. Opening walks the RIFF chunks, makes a record per stream list and turns the idx1 index
 * into a table per stream, so that later reads seek straight to a chunk. The file owns its streams
 * and counts one reference for its opener and one for each stream or frame handle, so handles can
 * be released in any order and the last one frees everything. All handles of a file share one seek
 * position and nothing here locks, so calls on them must not overlap.
 */
#include "sound/vslavi.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/vslfile.h"
#include "platform/vsllog.h"
#include "sound/vslcinepak.h"

namespace {
// Each handle type starts with its own tag, which the entry points check before using the handle
// and which is cleared just before the memory is freed.
constexpr uint32_t kMagicFile     = 0x46495641;  // "AVIF"
constexpr uint32_t kMagicStream   = 0x53495641;  // "AVIS"
constexpr uint32_t kMagicGetFrame = 0x46474641;  // "AFGF"
constexpr int      kMaxStreams    = 8;
constexpr int      kMaxFrames     = 16;
constexpr int      kMaxDepth      = 16;  // lists inside lists; deeper files are not movies
constexpr uint64_t kFnvBasis      = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime      = 0x100000001b3ull;
constexpr int64_t  kMaxLong       = 0x7FFFFFFF;

constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

struct IndexEntry {
    uint64_t position;  // of the chunk's data
    uint32_t size;
    uint32_t flags;
    // Number of the entry's first sample, counted from the start of the stream; filled in by
    // finishStream once all entries are known.
    uint64_t first;     // sample
};
}  // namespace

struct AviStream {
    uint32_t       magic;
    // Handles to this stream. It does not control the stream's lifetime: the memory goes when the
    // file's count runs out.
    int32_t        refs;
    AviFile*       file;
    AVISTREAMINFOA info;
    uint8_t*       format;
    uint32_t       formatSize;
    IndexEntry*    index;
    uint32_t       entries, capacity;
    uint32_t       reads;
    uint64_t       bytesRead;
    uint64_t       fnv;
};

struct AviFile {
    uint32_t      magic;
    int32_t       refs;
    SDL_IOStream* io;
    uint64_t      bytes;  // the file's real size: what sizes in it are held against
    uint64_t      moviPosition;
    uint64_t      idxPosition;
    uint32_t      idxSize;
    int32_t       streamCount;
    AviStream*    streams[kMaxStreams];
};

struct AviGetFrame {
    uint32_t          magic;
    AviStream*        stream;
    // Index entry whose picture is in bitmap, or -1 when a fresh start from a key frame is needed.
    int32_t           last;
    BITMAPINFOHEADER* bitmap;  // followed by its pixel rows
    int32_t           stride;
    uint8_t*          chunk;
    uint32_t          chunkSize;
    CinepakState      decoder;
};

namespace {
AviGetFrame* gFrames[kMaxFrames];
uint32_t     gDecoded;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool readAt(SDL_IOStream* io, uint64_t position, void* out, size_t size)
{
    // Positions past INT64_MAX would turn negative in the Sint64 cast. A short read counts as a
    // failure.
    if (position > uint64_t(INT64_MAX) || SDL_SeekIO(io, Sint64(position), SDL_IO_SEEK_SET) < 0)
        return false;
    return size == 0 || SDL_ReadIO(io, out, size) == size;
}

bool isFile(const AviFile* f) { return f && f->magic == kMagicFile; }
bool isStream(const AviStream* s) { return s && s->magic == kMagicStream; }
bool isGetFrame(const AviGetFrame* g) { return g && g->magic == kMagicGetFrame; }

// Also used on a half-built file after a failed open: the records are zeroed when allocated, so
// unset pointers are null and free ignores them. Streams go whatever their own counts say.
void destroyFile(AviFile* file)
{
    for (int i = 0; i < file->streamCount; i++) {
        AviStream* s = file->streams[i];
        if (!s)
            continue;
        if (s->reads)
            vslLog("avi: \"%s\": %u reads, %llu bytes (FNV-1a 64 %016llx)\n", s->info.szName, s->reads,
                   (unsigned long long)s->bytesRead, (unsigned long long)s->fnv);
        std::free(s->format);
        std::free(s->index);
        s->magic = 0;
        std::free(s);
    }
    if (file->io)
        SDL_CloseIO(file->io);
    file->magic = 0;
    std::free(file);
}

void dropFileRef(AviFile* file)
{
    if (--file->refs <= 0)
        destroyFile(file);
}

struct Parser {
    AviFile* file;
    // current is the stream whose strl list is being read, null elsewhere, which is why a stray
    // strh or strf is ignored.
    bool     walk(uint64_t begin, uint64_t end, AviStream* current, int depth);
    bool     strh(AviStream* s, uint64_t data, uint32_t size);
};

bool Parser::strh(AviStream* s, uint64_t data, uint32_t size)
{
    uint8_t  h[64] = {};
    uint32_t n     = size < 64 ? size : 64;
    if (!readAt(file->io, data, h, n))
        return false;
    if (size < 48)
        return true;
    AVISTREAMINFOA& i       = s->info;
    i.fccType               = le32(h);
    i.fccHandler            = le32(h + 4);
    i.dwFlags               = le32(h + 8);
    i.wPriority             = le16(h + 12);
    i.wLanguage             = le16(h + 14);
    i.dwInitialFrames       = le32(h + 16);
    i.dwScale               = le32(h + 20);
    i.dwRate                = le32(h + 24);
    i.dwStart               = le32(h + 28);
    i.dwLength              = le32(h + 32);
    i.dwSuggestedBufferSize = le32(h + 36);
    i.dwQuality             = le32(h + 40);
    i.dwSampleSize          = le32(h + 44);
    // The rectangle comes in two widths: sizes from 64 hold four 32-bit values, sizes from 56 four
    // 16-bit ones, and 48 to 55 none.
    if (size >= 64) {
        i.rcFrame = {LONG(le32(h + 48)), LONG(le32(h + 52)), LONG(le32(h + 56)), LONG(le32(h + 60))};
    } else if (size >= 56) {
        i.rcFrame = {int16_t(le16(h + 48)), int16_t(le16(h + 50)), int16_t(le16(h + 52)), int16_t(le16(h + 54))};
    }
    return true;
}

bool Parser::walk(uint64_t begin, uint64_t end, AviStream* current, int depth)
{
    if (depth > kMaxDepth)
        return false;
    uint64_t at = begin;
    while (at + 8 <= end) {
        uint8_t h[8];
        if (!readAt(file->io, at, h, 8))
            return false;
        const uint32_t id = le32(h), size = le32(h + 4);
        const uint64_t data = at + 8;
        // Chunks are padded to even length: 5 bytes of data at 20 put the next chunk at 26. The
        // sum is 64-bit, so a huge size cannot wrap and loop back.
        at                  = data + size + (size & 1);
        if (id == fourcc("LIST")) {
            if (size < 4)
                return false;
            uint8_t t[4];
            if (!readAt(file->io, data, t, 4))
                return false;
            const uint32_t type = le32(t);
            if (type == fourcc("movi")) {
                // Only the place is noted, since the index leads to the chunks inside. It is the
                // position of the movi tag itself, which relative index offsets count from.
                file->moviPosition = data;
            } else if (type == fourcc("strl")) {
                if (file->streamCount >= kMaxStreams)
                    return false;
                AviStream* s = (AviStream*)std::calloc(1, sizeof(AviStream));
                if (!s)
                    return false;
                s->magic                              = kMagicStream;
                s->file                               = file;
                s->fnv                                = kFnvBasis;
                // Attached before its contents are parsed, so that destroyFile frees it if the
                // walk fails.
                file->streams[file->streamCount++]    = s;
                if (!walk(data + 4, data + size, s, depth + 1))
                    return false;
            } else if (type == fourcc("hdrl")) {
                if (!walk(data + 4, data + size, nullptr, depth + 1))
                    return false;
            }
        } else if (id == fourcc("strh") && current) {
            if (!strh(current, data, size))
                return false;
        } else if (id == fourcc("strf") && current) {
            if (!current->format) {
                // Checked before the allocation, so a false size cannot ask for more memory than
                // the file has bytes. Only the first strf of a stream is kept.
                if (data + size > file->bytes)
                    return false;
                current->format = (uint8_t*)std::malloc(size ? size : 1);
                if (!current->format || !readAt(file->io, data, current->format, size))
                    return false;
                current->formatSize = size;
            }
        } else if (id == fourcc("idx1")) {
            file->idxPosition = data;
            file->idxSize     = size;
        }
    }
    return true;
}

bool append(AviStream* s, const IndexEntry& e)
{
    if (s->entries == s->capacity) {
        const uint32_t cap  = s->capacity ? s->capacity * 2 : 256;
        IndexEntry*    grow = (IndexEntry*)std::realloc(s->index, size_t(cap) * sizeof(IndexEntry));
        if (!grow)
            return false;
        s->index    = grow;
        s->capacity = cap;
    }
    s->index[s->entries++] = e;
    return true;
}

bool readIndex(AviFile* file)
{
    if (file->idxSize < 16 || !file->moviPosition)
        return false;
    const uint32_t count = file->idxSize / 16;
    uint8_t        block[16 * 256];
    bool           fromMovi = false;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < 256 ? count - done : 256;
        if (!readAt(file->io, file->idxPosition + uint64_t(done) * 16, block, size_t(n) * 16))
            return false;
        // Offsets may count from the movi tag or from the start of the file; the first entry
        // decides for the whole index. With movi at 2048, a first offset of 4 is too small to be
        // absolute, so its data starts at 2048 + 4 + 8 = 2060.
        if (done == 0)
            fromMovi = le32(block + 8) < file->moviPosition;
        for (uint32_t k = 0; k < n; k++) {
            const uint8_t* e = block + k * 16;
            // Ids begin with the stream number in two decimal digits, so 01wb belongs to stream 1;
            // entries such as rec have none and are passed over.
            if (e[0] < '0' || e[0] > '9' || e[1] < '0' || e[1] > '9')
                continue;
            const int stream = (e[0] - '0') * 10 + (e[1] - '0');
            const uint32_t flags = le32(e + 4);
            if (stream >= file->streamCount || (flags & 1))
                continue;
            const uint64_t offset = le32(e + 8);
            IndexEntry     entry  = {fromMovi ? file->moviPosition + offset + 8 : offset + 8, le32(e + 12), flags, 0};
            if (!append(file->streams[stream], entry))
                return false;
        }
        done += n;
    }
    return true;
}

void finishStream(AviStream* s, const char* base, int number)
{
    const uint32_t ss      = s->info.dwSampleSize;
    uint64_t       sample  = 0;
    uint32_t       largest = 0;
    // Running sample count: with a sample size of 4, chunks of 4096 and 2048 bytes start at
    // samples 0 and 1024 and end at 1536. A sample size of 0 means one sample per chunk, so first
    // equals the entry's index.
    for (uint32_t i = 0; i < s->entries; i++) {
        s->index[i].first = sample;
        sample += ss ? s->index[i].size / ss : 1;
        if (s->index[i].size > largest)
            largest = s->index[i].size;
    }
    // Replaces the header's figure with the size of the largest indexed chunk, enough for any
    // single chunk.
    s->info.dwSuggestedBufferSize = largest;
    const char* kind = s->info.fccType == kAviFourccVids ? "Video" : s->info.fccType == kAviFourccAuds ? "Audio"
                                                                                                      : "Stream";
    SDL_snprintf(s->info.szName, sizeof s->info.szName, "%s %s #%d", base, kind, number);
}

const char* baseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    return base;
}

// The index entry that holds the sample position, by binary search; -1 when none does.
int64_t chunkOf(const AviStream* s, int64_t position)
{
    const uint32_t ss = s->info.dwSampleSize;
    int64_t        lo = 0, hi = int64_t(s->entries) - 1, found = -1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        if (int64_t(s->index[mid].first) <= position) {
            // Keep looking to the right: entries too small for a whole sample share first with
            // their successor, and the last match is the one that can hold the position.
            found = mid;
            lo    = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (found < 0)
        return -1;
    const IndexEntry& e = s->index[found];
    return position < int64_t(e.first + (ss ? e.size / ss : 1)) ? found : -1;
}

void fnvFeed(AviStream* s, const uint8_t* p, size_t n)
{
    uint64_t h = s->fnv;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * kFnvPrime;
    s->fnv = h;
}

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

HRESULT readAudio(AviStream* s, int64_t position, LONG count, uint8_t* buffer, LONG bufferSize, LONG* bytes,
                  LONG* samples)
{
    const int64_t ss = s->info.dwSampleSize;
    if (bufferSize < 0)
        return buffer ? AVIERR_BUFFERTOOSMALL : AVIERR_OK;
    int64_t want = count;
    // A count of 0 fills the buffer, -1 runs to the end of the chunk that holds the position, and
    // other negative counts ask for nothing. The caller has made sure that ss is not 0.
    if (count == 0) {
        want = bufferSize / ss;
    } else if (count == -1) {
        const int64_t c = chunkOf(s, position);
        want            = c < 0 ? 0 : int64_t(s->index[c].first + s->index[c].size / ss) - position;
    } else if (count < 0) {
        want = 0;
    }
    // Without a buffer this is a size query: the file is not touched and the length of the stream
    // is not applied. A bufferSize of 0 then adds no limit.
    if (!buffer) {
        int64_t n = min64(want, kMaxLong / ss);
        if (bufferSize != 0)
            n = min64(n, bufferSize / ss);
        if (samples)
            *samples = LONG(n);
        if (bytes)
            *bytes = LONG(n * ss);
        return AVIERR_OK;
    }
    int64_t n = min64(min64(want, int64_t(s->info.dwLength) - position), min64(bufferSize / ss, kMaxLong / ss));
    if (n < 0)
        n = 0;
    int64_t pos = position, left = n;
    uint8_t* out = buffer;
    // A request can cross chunks. With ss 4 and chunks of 1024 and 512 samples, 100 samples from
    // 1000 take 24 from byte 4000 of the first and 76 from the second.
    while (left > 0) {
        const int64_t c = chunkOf(s, pos);
        if (c < 0)
            return AVIERR_FILEREAD;
        const IndexEntry& e     = s->index[c];
        const int64_t     skip  = pos - int64_t(e.first);
        const int64_t     part  = min64(left, int64_t(e.size / ss) - skip);
        if (!readAt(s->file->io, e.position + uint64_t(skip * ss), out, size_t(part * ss)))
            return AVIERR_FILEREAD;
        out += part * ss;
        pos += part;
        left -= part;
    }
    fnvFeed(s, buffer, size_t(n * ss));
    s->bytesRead += uint64_t(n * ss);
    s->reads++;
    if (samples)
        *samples = LONG(n);
    if (bytes)
        *bytes = LONG(n * ss);
    return AVIERR_OK;
}

bool decodeChunk(AviGetFrame* g, uint32_t i)
{
    const IndexEntry& e = g->stream->index[i];
    // An empty chunk repeats the picture before it: the bitmap stays and gDecoded does not rise.
    if (e.size == 0)
        return true;
    if (e.position + e.size > g->stream->file->bytes)
        return false;
    if (e.size > g->chunkSize) {
        uint8_t* grow = (uint8_t*)std::realloc(g->chunk, e.size);
        if (!grow)
            return false;
        g->chunk     = grow;
        g->chunkSize = e.size;
    }
    if (!readAt(g->stream->file->io, e.position, g->chunk, e.size))
        return false;
    cinepakDecode(&g->decoder, g->chunk, e.size, (uint8_t*)(g->bitmap + 1), g->stride);
    gDecoded++;
    return true;
}
}  // namespace

void VSL_WINAPI vslStandAVIFileInit() {}
void VSL_WINAPI vslStandAVIFileExit() {}

HRESULT VSL_WINAPI vslStandAVIFileOpenA(AviFile** out, const char* path, UINT mode, void*)
{
    if (!out || !path)
        return AVIERR_BADPARAM;
    *out = nullptr;
    if (mode & 3) {
        vslLog("avi: AVIFileOpenA(\"%s\", mode 0x%x): only reading is supported\n", path, mode);
        return AVIERR_READONLY;
    }
    char resolved[kVslPathMax];
    if (!vslPathResolve(path, resolved, sizeof resolved)) {
        vslLog("avi: cannot open \"%s\": no such file\n", path);
        return AVIERR_FILEOPEN;
    }
    SDL_IOStream* io = SDL_IOFromFile(resolved, "rb");
    if (!io) {
        vslLog("avi: cannot open \"%s\": %s\n", path, SDL_GetError());
        return AVIERR_FILEOPEN;
    }
    AviFile* file = (AviFile*)std::calloc(1, sizeof(AviFile));
    if (!file) {
        SDL_CloseIO(io);
        return AVIERR_MEMORY;
    }
    file->magic       = kMagicFile;
    file->io          = io;
    const Sint64 size = SDL_GetIOSize(io);
    file->bytes       = size > 0 ? uint64_t(size) : 0;
    uint8_t h[12];
    Parser  parser{file};
    // The order matters: readIndex needs the movi position and the streams that walk finds. The
    // RIFF size leaves out its own 8-byte header, hence the + 8, and chunks begin at 12, after the
    // form type.
    bool    ok = readAt(io, 0, h, 12) && le32(h) == fourcc("RIFF") && le32(h + 8) == fourcc("AVI ") &&
              parser.walk(12, uint64_t(le32(h + 4)) + 8, nullptr, 0) && file->streamCount > 0 && readIndex(file);
    if (!ok) {
        vslLog("avi: \"%s\" is not an AVI file we can read\n", path);
        destroyFile(file);
        return AVIERR_BADFORMAT;
    }
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < file->streamCount; i++) {
        const DWORD type = file->streams[i]->info.fccType;
        const int   kind = type == kAviFourccVids ? 0 : type == kAviFourccAuds ? 1 : 2;
        finishStream(file->streams[i], baseName(path), ++counts[kind]);
    }
    file->refs = 1;
    *out       = file;
    return AVIERR_OK;
}

ULONG VSL_WINAPI vslStandAVIFileRelease(AviFile* file)
{
    if (!isFile(file) || file->refs <= 0)
        return 0;
    // Taken beforehand, because the file may be freed by the next call. It includes the references
    // held by streams and decoders.
    const int32_t left = file->refs - 1;
    dropFileRef(file);
    return ULONG(left);
}

HRESULT VSL_WINAPI vslStandAVIFileGetStream(AviFile* file, AviStream** out, DWORD type, LONG n)
{
    if (!isFile(file)) {
        if (!out)
            return AVIERR_BADPARAM;
        *out = nullptr;
        return AVIERR_BADHANDLE;
    }
    if (!out)
        return AVIERR_BADPARAM;
    *out = nullptr;
    for (int i = 0, seen = 0; i < file->streamCount; i++) {
        AviStream* s = file->streams[i];
        if (type != 0 && s->info.fccType != type)
            continue;
        // n counts from 0 among the streams of the wanted type, and a type of 0 matches them all;
        // a negative n finds nothing.
        if (seen++ == n) {
            s->refs++;
            file->refs++;
            *out = s;
            return AVIERR_OK;
        }
    }
    return AVIERR_NODATA;
}

ULONG VSL_WINAPI vslStandAVIStreamAddRef(AviStream* stream)
{
    if (!isStream(stream))
        return 0;
    stream->file->refs++;
    return ULONG(++stream->refs);
}

ULONG VSL_WINAPI vslStandAVIStreamRelease(AviStream* stream)
{
    if (!isStream(stream) || stream->refs <= 0)
        return 0;
    // At 0 the stream still lives in its file, and vslStandAVIFileGetStream can hand it out again.
    const int32_t left = --stream->refs;
    dropFileRef(stream->file);  // may free the stream
    return ULONG(left);
}

HRESULT VSL_WINAPI vslStandAVIStreamInfoA(AviStream* stream, AVISTREAMINFOA* dst, LONG size)
{
    if (!isStream(stream) || !dst || size < 0)
        return AVIERR_BADPARAM;
    // Copies no further than the end of the name, so the rest of the caller's szName is left
    // alone; a smaller size cuts the copy short without an error.
    const size_t whole = offsetof(AVISTREAMINFOA, szName) + std::strlen(stream->info.szName) + 1;
    std::memcpy(dst, &stream->info, size_t(size) < whole ? size_t(size) : whole);
    return AVIERR_OK;
}

LONG VSL_WINAPI vslStandAVIStreamStart(AviStream* stream) { return isStream(stream) ? LONG(stream->info.dwStart) : -1; }
LONG VSL_WINAPI vslStandAVIStreamLength(AviStream* stream)
{
    return isStream(stream) ? LONG(stream->info.dwLength) : -1;
}

HRESULT VSL_WINAPI vslStandAVIStreamReadFormat(AviStream* stream, LONG, void* dst, LONG* size)
{
    if (!isStream(stream) || !size)
        return AVIERR_BADPARAM;
    HRESULT result = AVIERR_OK;
    // A null dst or a size of 0 or less asks only for the length. With a small buffer the part
    // that fits is copied, and *size reports the full length either way.
    if (dst && *size > 0) {
        const uint32_t n = uint32_t(*size) < stream->formatSize ? uint32_t(*size) : stream->formatSize;
        if (n)  // a stream without a format has no block to copy from
            std::memcpy(dst, stream->format, n);
        if (uint32_t(*size) < stream->formatSize)
            result = AVIERR_BUFFERTOOSMALL;
    }
    *size = LONG(stream->formatSize);
    return result;
}

LONG VSL_WINAPI vslStandAVIStreamTimeToSample(AviStream* stream, LONG ms)
{
    if (!isStream(stream) || ms < 0)
        return -1;
    const AVISTREAMINFOA& i = stream->info;
    if (i.dwScale == 0)
        return ms;
    // Rates of 1000 a second and up round up, slower ones down: at 22050, 1 ms gives (22050 + 999)
    // / 1000 = 23; at 15, 100 ms gives 1.
    const uint64_t round  = i.dwRate / i.dwScale < 1000 ? 0 : uint64_t(i.dwScale) * 1000 - 1;
    uint64_t       sample = (uint64_t(ms) * i.dwRate + round) / (uint64_t(i.dwScale) * 1000);
    int64_t        s      = sample >= 0x80000000ull ? -1 : int64_t(sample);
    const int64_t  start = i.dwStart, end = int64_t(i.dwStart) + i.dwLength;
    s = s < start ? start : s > end ? end : s;
    return LONG(s);
}

LONG VSL_WINAPI vslStandAVIStreamSampleToTime(AviStream* stream, LONG sample)
{
    if (!isStream(stream))
        return -1;
    const AVISTREAMINFOA& i = stream->info;
    if (i.dwRate == 0 || i.dwScale == 0)
        return sample;
    const int64_t start = i.dwStart, end = int64_t(i.dwStart) + i.dwLength;
    const int64_t s     = sample < start ? start : sample > end ? end : sample;
    // The same rule in reverse. At 15 a second sample 1 gives 66 ms, which converts back to sample
    // 0, so a round trip is not exact.
    const uint64_t round = i.dwRate / i.dwScale < 1000 ? 0 : uint64_t(i.dwRate) - 1;
    const uint64_t ms    = (uint64_t(s) * i.dwScale * 1000 + round) / i.dwRate;
    return ms >= 0x80000000ull ? -1 : LONG(ms);
}

HRESULT VSL_WINAPI vslStandAVIStreamRead(AviStream* stream, LONG start, LONG count, void* buffer, LONG bufferSize,
                                         LONG* bytes, LONG* samples)
{
    if (!isStream(stream))
        return AVIERR_BADHANDLE;
    const AVISTREAMINFOA& i = stream->info;
    if (start < LONG(i.dwStart) || start < 0)
        return AVIERR_BADPARAM;
    if (bytes)
        *bytes = 0;
    if (samples)
        *samples = 0;
    const int64_t position = int64_t(start) - i.dwStart;
    const int64_t ss       = i.dwSampleSize;
    // Without a sample size the position indexes the table directly below, so it must also be
    // inside the index.
    if (position >= int64_t(i.dwLength) || (ss == 0 && position >= int64_t(stream->entries))) {
        if (bufferSize == 0)
            return AVIERR_ERROR;
        if (bufferSize < 0 || bufferSize < ss)
            return AVIERR_BUFFERTOOSMALL;
        return AVIERR_FILEREAD;
    }
    if (ss)
        return readAudio(stream, position, count, (uint8_t*)buffer, bufferSize, bytes, samples);
    // One sample is one whole chunk here, so count plays no part.
    const IndexEntry& e = stream->index[position];
    if (!buffer) {
        if (bytes)
            *bytes = LONG(e.size);
        if (samples)
            *samples = 1;
        return AVIERR_OK;
    }
    if (bufferSize < 0)
        return AVIERR_BUFFERTOOSMALL;
    if (bufferSize == 0)
        return AVIERR_ERROR;
    if (uint32_t(bufferSize) < e.size) {
        if (bytes)
            *bytes = LONG(e.size);
        return AVIERR_BUFFERTOOSMALL;
    }
    if (!readAt(stream->file->io, e.position, buffer, e.size))
        return AVIERR_FILEREAD;
    if (bytes)
        *bytes = LONG(e.size);
    if (samples)
        *samples = 1;
    return AVIERR_OK;
}

AviGetFrame* VSL_WINAPI vslStandAVIStreamGetFrameOpen(AviStream* stream, const BITMAPINFOHEADER* wanted)
{
    // The format block must be at least a 40-byte bitmap header; width, height and compression lie
    // at 4, 8 and 16.
    const uint8_t* f  = isStream(stream) ? stream->format : nullptr;
    const bool     ok = f && !wanted && stream->info.fccType == kAviFourccVids && stream->formatSize >= 40 &&
                    le32(f + 16) == fourcc("cvid");
    const int32_t width = ok ? int32_t(le32(f + 4)) : 0, height = ok ? int32_t(le32(f + 8)) : 0;
    if (!ok || width < 1 || width > 4096 || height < 1 || height > 4096) {
        vslLog("avi: AVIStreamGetFrameOpen: only Cinepak to the stream's own format is supported\n");
        return nullptr;
    }
    // Rows are padded to a multiple of 4 bytes: 321 pixels take 963, so the stride is 964.
    const int32_t stride = (width * 3 + 3) & ~3;
    AviGetFrame*  g      = (AviGetFrame*)std::calloc(1, sizeof(AviGetFrame));
    // Header and pixels share one zeroed block, so the pointer handed out later is a complete
    // packed bitmap, black until something is decoded.
    BITMAPINFOHEADER* bitmap =
        g ? (BITMAPINFOHEADER*)std::calloc(1, sizeof(BITMAPINFOHEADER) + size_t(stride) * size_t(height)) : nullptr;
    if (!bitmap) {
        std::free(g);
        return nullptr;
    }
    bitmap->biSize      = 40;
    bitmap->biWidth     = width;
    bitmap->biHeight    = height;
    bitmap->biPlanes    = 1;
    bitmap->biBitCount  = 24;
    bitmap->biSizeImage = DWORD(stride) * DWORD(height);
    g->magic            = kMagicGetFrame;
    g->stream           = stream;
    g->last             = -1;
    g->bitmap           = bitmap;
    g->stride           = stride;
    cinepakInit(&g->decoder, width, height);
    // The decoder holds its own references, so the caller may release the stream and file while it
    // is open.
    stream->refs++;
    stream->file->refs++;
    for (AviGetFrame*& slot : gFrames)
        if (!slot) {
            slot = g;
            break;
        }
    return g;
}

// The result belongs to the decoder: the next call may redraw it and closing frees it.
void* VSL_WINAPI vslStandAVIStreamGetFrame(AviGetFrame* g, LONG sample)
{
    if (!isGetFrame(g))
        return nullptr;
    AviStream*    s        = g->stream;
    const int64_t position = int64_t(sample) - s->info.dwStart;
    if (position < 0 || position >= int64_t(s->entries))
        return nullptr;
    if (position == g->last)
        return g->bitmap;
    // A picture builds on those before it, so go back to the nearest entry flagged 0x10, the key
    // frame flag, or to the first entry.
    int64_t key = position;
    while (key > 0 && !(s->index[key].flags & 0x10))
        key--;
    // Going forward can continue from the picture at hand: with the key at 10, last 12 and
    // position 15, only 13 to 15 are decoded; last 16 restarts at 10.
    const int64_t from = (g->last >= key && g->last < position) ? g->last + 1 : key;
    for (int64_t i = from; i <= position; i++)
        if (!decodeChunk(g, uint32_t(i))) {
            // The decoder is left part-way, so the next call must start from a key frame.
            g->last = -1;
            return nullptr;
        }
    g->last = int32_t(position);
    return g->bitmap;
}

HRESULT VSL_WINAPI vslStandAVIStreamGetFrameClose(AviGetFrame* g)
{
    if (!isGetFrame(g))
        return AVIERR_BADHANDLE;
    // Clear the slot before freeing, or vslAviFrameOf would read a dead decoder.
    for (AviGetFrame*& slot : gFrames)
        if (slot == g)
            slot = nullptr;
    AviStream* s = g->stream;
    g->magic     = 0;
    std::free(g->chunk);
    std::free(g->bitmap);
    std::free(g);
    // In this order, since dropping the file reference may free s.
    s->refs--;
    dropFileRef(s->file);
    return AVIERR_OK;
}

HRESULT VSL_WINAPI vslStandAVISaveOptionsFree(int count, AVICOMPRESSOPTIONS** options)
{
    for (int i = 0; options && i < count; i++)
        if (options[i]) {
            options[i]->lpFormat = nullptr;
            options[i]->cbFormat = 0;
        }
    return AVIERR_OK;
}

int32_t vslAviFrameOf(const BITMAPINFOHEADER* dib, const char** name)
{
    // Matches by address, so dib must be the very pointer vslStandAVIStreamGetFrame returned, not
    // a copy. The name belongs to the stream and ends with it.
    for (const AviGetFrame* g : gFrames)
        if (g && dib && g->bitmap == dib) {
            if (name)
                *name = g->stream->info.szName;
            return int32_t(g->stream->info.dwStart) + g->last;
        }
    if (name)
        *name = "?";
    return -1;
}

uint32_t vslAviChunksDecoded() { return gDecoded; }
