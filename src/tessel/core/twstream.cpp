/*
 * Reads, writes and skips bytes over files, memory blocks and caller-supplied callbacks through
 * one stream object, and builds chunk headers, string chunks and nested read limits on top.
 * Streams come from a free list that the module's open step must create first, and TwStreamClose
 * returns them to it. Reads and skips advance `consumed`; limits and the measured file end are
 * positions on that same count, so moving the underlying file without updating it would break
 * them. Writes leave it alone. Failure shows as a null, zero or short result.
 */
#include "tessel/core/twstream.h"

#include <cstring>

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"

namespace {
constexpr int32_t  kStreamsPerBlock = 10;
constexpr uint32_t kMemoryGrowth    = 512;
constexpr uint32_t kPieceSize       = 256;
constexpr uint32_t kStringChunk     = 2;
constexpr uint32_t kWideStringChunk = 19;
constexpr uint32_t kStringPiece     = 4096;
// Stands both for no limit and for a file end not measured yet. As the largest value it lets limit
// comparisons work without a special case.
constexpr uint64_t kNoLimit         = ~uint64_t(0);

TwFreeList* gStreamList;

const TwFileFunctions& files() { return TwEngineInstance->fileFuncs; }

// Stores the low byte first whatever the host's byte order: 0x301 becomes 01 03 00 00.
void putU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
// The casts keep the shifts unsigned; a top byte of 0x80 or more shifted as an int would reach the
// sign bit.
uint32_t getU32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Returns null so that a failing open can give the stream back and report in one statement.
// Whatever the stream refers to is left alone.
TwStream* release(TwStream* stream)
{
    TwFreeListFree(gStreamList, stream);
    return nullptr;
}

TwStream* failOpen(TwStream* stream, int32_t code)
{
    _twErrorRecord(kTwIdCore, code);
    return release(stream);
}

// Appends at the position, allocating 512 bytes on the first write. Growth adds 512, or the
// write's length if larger: at 500 of 512, a write of 100 grows the block to 1024, and one of 2000
// to 2512.
TwStream* writeMemory(TwStream* s, const void* buffer, uint32_t length)
{
    TwStreamMemory& m = s->memory;
    if (!m.block) {
        m.block = static_cast<uint8_t*>(twMalloc(kMemoryGrowth));
        if (!m.block) {
            _twErrorRecord(kTwIdCore, kTwErrNoMemory);
            return nullptr;
        }
        m.size = kMemoryGrowth;
    }
    // The position stays at or below the size, so subtracting cannot wrap where adding the length
    // to the position could.
    if (m.size - m.position < length) {
        const uint64_t grown = uint64_t(m.size) + (length <= kMemoryGrowth ? kMemoryGrowth : length);
        // Held in a local until it succeeds, so a failed growth leaves the old block and its
        // contents with the stream.
        uint8_t* block = grown > UINT32_MAX ? nullptr : static_cast<uint8_t*>(twRealloc(m.block, size_t(grown)));
        if (!block) {
            _twErrorRecord(kTwIdCore, kTwErrNoMemory);
            return nullptr;
        }
        m.block = block;
        m.size  = uint32_t(grown);
    }
    std::memcpy(m.block + m.position, buffer, length);
    m.position += length;
    return s;
}

// Whether the file holds `bytes` more: the last of them is read and the
// position put back. The file table has no tell, and a seek past the end may
// succeed where the read does not.
bool fileHolds(TwStream* s, uint64_t bytes)
{
    if (bytes == 0) return true;
    // Seek offsets pass through a long, which can be 32 bits wide, so this is the furthest
    // distance probed.
    if (bytes > 0x7FFFFFFF) return false;
    // For 5 bytes it seeks 4 ahead, reads one and goes back 5. If the read gets nothing the way
    // back is 4, which is why `got` is part of the sum.
    const long ahead = long(bytes) - 1;
    if (ahead && files().twfseek(s->file, ahead, SEEK_CUR) != 0) return false;
    uint8_t    last = 0;
    const long got  = long(files().twfread(&last, 1, 1, s->file));
    return files().twfseek(s->file, -(ahead + got), SEEK_CUR) == 0 && got == 1;
}

// The bytes left in the file: the most it holds, found by doubling, then halving.
uint64_t fileLeft(TwStream* s)
{
    // With 10 bytes left, doubling reaches 1, 3 and 7, then fails at 15; halving tries 11, 9 and
    // 10 and settles on 10. The probing tops out at 0x7FFFFFFF, the most fileHolds accepts.
    uint64_t have = 0, step = 1;
    while (step <= 0x40000000 && fileHolds(s, have + step)) {
        have += step;
        step *= 2;
    }
    for (step /= 2; step; step /= 2)
        if (fileHolds(s, have + step)) have += step;
    return have;
}

// The wanted string chunk's body. It is read in growing pieces, so that a
// size larger than the stream cannot make a large allocation up front.
char* readStringBody(TwStream* stream, uint32_t type, uint32_t size)
{
    uint8_t* raw = nullptr;
    uint32_t have = 0, cap = 0;
    while (have < size) {
        const uint32_t n = size - have < kStringPiece ? size - have : kStringPiece;
        if (have + n > cap) {
            // Capacity doubles only when that exceeds the need and stays within the body. For
            // 10000 bytes it goes 4096, 8192, 10000, since 16384 would be more than the body.
            cap = cap * 2 > have + n && cap * 2 <= size ? cap * 2 : have + n;
            uint8_t* grown = static_cast<uint8_t*>(twRealloc(raw, cap));
            if (!grown) {
                twFree(raw);
                _twErrorRecord(kTwIdCore, kTwErrNoMemory);
                return nullptr;
            }
            raw = grown;
        }
        if (TwStreamRead(stream, raw + have, n) != n) {
            twFree(raw);
            return nullptr;
        }
        have += n;
    }
    // type 19 keeps the low byte of each 16-bit character
    const uint32_t step = type == kWideStringChunk ? 2 : 1;
    // An odd trailing byte of a wide body is dropped: 7 bytes give 3 characters. The extra byte
    // allocated below holds the terminator, so an empty body yields an empty string and null means
    // failure.
    const uint32_t length = size / step;
    char* result = static_cast<char*>(twMalloc(size_t(length) + 1));
    if (result) {
        for (uint32_t i = 0; i < length; ++i) result[i] = char(raw[i * step]);
        result[length] = 0;
    } else {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
    }
    twFree(raw);
    return result;
}
}  // namespace

TwStream* TwStreamOpen(int32_t type, int32_t access, const void* data)
{
    // The list exists only between the module's open and close steps, so a stream cannot be opened
    // outside them.
    if (!gStreamList) {
        _twErrorRecord(kTwIdCore, kTwErrNotOpen);
        return nullptr;
    }
    TwStream* s = static_cast<TwStream*>(TwFreeListAlloc(gStreamList));
    if (!s) return nullptr;
    // A fresh memory stream for writing relies on this clearing: writeMemory takes a null block as
    // the sign to allocate.
    std::memset(s, 0, sizeof(*s));
    s->type     = type;
    s->access   = access;
    s->limit    = kNoLimit;
    s->end      = kNoLimit;
    s->consumed = 0;

    switch (type) {
    case kTwStreamFile:
        if (!data) return failOpen(s, kTwErrMissingArg);
        s->file = static_cast<FILE*>(const_cast<void*>(data));
        return s;
    case kTwStreamFileName: {
        if (!data) return release(s);
        static const char* const kModes[] = {"rb", "wb", "ab"};
        // Checked before the mode table is indexed with access - 1.
        if (access < kTwStreamRead || access > kTwStreamAppend) return failOpen(s, kTwErrStreamAccess);
        s->file = files().twfopen(static_cast<const char*>(data), kModes[access - 1]);
        if (!s->file) return failOpen(s, kTwErrFileOpen);
        return s;
    }
    case kTwStreamMemory: {
        if (access < kTwStreamRead || access > kTwStreamAppend) return failOpen(s, kTwErrStreamAccess);
        // Writing ignores `data` and starts without a block; the caller receives the result
        // through the argument of TwStreamClose.
        if (access == kTwStreamWrite) return s;
        if (!data) return failOpen(s, kTwErrMissingArg);
        const TwMemory* mem = static_cast<const TwMemory*>(data);
        // The caller's block is used in place, not copied. When appending it may be reallocated,
        // so the old pointer must not be used until the close hands back the current one.
        s->memory.block    = mem->start;
        s->memory.size     = mem->length;
        s->memory.position = access == kTwStreamAppend ? mem->length : 0;
        return s;
    }
    case kTwStreamCustom:
        if (!data) return failOpen(s, kTwErrMissingArg);
        // The callback table is copied, so the caller's structure may go away, but what its `data`
        // pointer refers to must stay valid.
        s->custom = *static_cast<const TwStreamCustom*>(data);
        return s;
    default:
        return failOpen(s, kTwErrBadType);
    }
}

int32_t TwStreamClose(TwStream* stream, void* data)
{
    // The stream is released whatever the result, so it must not be used or closed again after a
    // failure.
    int32_t result = 1;
    switch (stream->type) {
    case kTwStreamFile:
    case kTwStreamFileName:
        // Applies to a file handed in by the caller as well, so opening a stream on it passes on
        // the duty to close it.
        result = files().twfclose(stream->file) == 0;
        break;
    case kTwStreamMemory:
        // A block opened for reading still belongs to the caller.
        if (stream->access == kTwStreamRead) break;
        if (!data) {
            // nobody to hand the block to
            twFree(stream->memory.block);
            _twErrorRecord(kTwIdCore, kTwErrMissingArg);
            result = 0;
            break;
        }
        static_cast<TwMemory*>(data)->start  = stream->memory.block;
        // Reports the bytes written, not the capacity, which is usually larger. The block now
        // belongs to the caller.
        static_cast<TwMemory*>(data)->length = stream->memory.position;
        break;
    case kTwStreamCustom:
        if (stream->custom.close) stream->custom.close(stream->custom.data, data);
        break;
    default:
        _twErrorRecord(kTwIdCore, kTwErrBadType);
        result = 0;
        break;
    }
    release(stream);
    return result;
}

uint32_t TwStreamRead(TwStream* stream, void* buffer, uint32_t length)
{
    // Returns the bytes delivered, which may be fewer than asked, so callers compare the count. A
    // zero length is refused as a bad value.
    if (stream->access != kTwStreamRead) {
        _twErrorRecord(kTwIdCore, kTwErrStreamAccess);
        return 0;
    }
    if (length == 0) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return 0;
    }
    // A request across the limit is shortened rather than refused: at 90 with a limit of 100,
    // asking for 16 delivers 10 and records the end of the stream.
    if (stream->consumed + length > stream->limit) {
        _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
        length = uint32_t(stream->limit - stream->consumed);
        if (length == 0) return 0;
    }
    uint32_t got = 0;
    switch (stream->type) {
    case kTwStreamFile:
    case kTwStreamFileName:
        got = uint32_t(files().twfread(buffer, 1, length, stream->file));
        // A short read at the end of the file is reported differently from a failed one.
        if (got < length) _twErrorRecord(kTwIdCore, files().twfeof(stream->file) ? kTwErrEndOfStream : kTwErrFileRead);
        break;
    case kTwStreamMemory: {
        TwStreamMemory& m = stream->memory;
        const uint32_t left = m.size - m.position;
        if (left < length) {
            _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
            length = left;
        }
        if (length) std::memcpy(buffer, m.block + m.position, length);
        m.position += length;
        got = length;
        break;
    }
    case kTwStreamCustom:
        got = stream->custom.read ? stream->custom.read(stream->custom.data, buffer, length) : 0;
        // Keeps a callback that reports too much from pushing `consumed` past the limit.
        if (got > length) got = length;
        break;
    default:
        _twErrorRecord(kTwIdCore, kTwErrBadType);
        return 0;
    }
    stream->consumed += got;
    return got;
}

TwStream* TwStreamWrite(TwStream* stream, const void* buffer, uint32_t length)
{
    // Writing is all or nothing to the caller: a short write returns null. As with reading, a zero
    // length is refused, so callers test for empty data first.
    if (stream->access != kTwStreamWrite && stream->access != kTwStreamAppend) {
        _twErrorRecord(kTwIdCore, kTwErrStreamAccess);
        return nullptr;
    }
    if (length == 0) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return nullptr;
    }
    switch (stream->type) {
    case kTwStreamFile:
    case kTwStreamFileName:
        if (files().twfwrite(buffer, 1, length, stream->file) != length) {
            _twErrorRecord(kTwIdCore, kTwErrFileWrite);
            return nullptr;
        }
        return stream;
    case kTwStreamMemory:
        return writeMemory(stream, buffer, length);
    case kTwStreamCustom:
        return stream->custom.write && stream->custom.write(stream->custom.data, buffer, length) ? stream : nullptr;
    default:
        _twErrorRecord(kTwIdCore, kTwErrBadType);
        return nullptr;
    }
}

TwStream* TwStreamSkip(TwStream* stream, uint32_t offset)
{
    if (stream->access != kTwStreamRead) {
        _twErrorRecord(kTwIdCore, kTwErrStreamAccess);
        return nullptr;
    }
    // Unlike a read or write of nothing, an empty skip succeeds, which lets empty chunks be passed
    // over without a test.
    if (offset == 0) return stream;
    bool cut = false;
    if (stream->consumed + offset > stream->limit) {
        // The stream still moves up to the limit before the call fails: at 90 with a limit of 100,
        // skipping 16 moves 10 and returns null.
        offset = uint32_t(stream->limit - stream->consumed);
        cut    = true;
    }
    TwStream* result = stream;
    switch (stream->type) {
    case kTwStreamFile:
    case kTwStreamFileName:
        if (offset && files().twfseek(stream->file, long(offset), SEEK_CUR) != 0) {
            if (files().twfeof(stream->file)) _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
            return nullptr;
        }
        break;
    case kTwStreamMemory: {
        TwStreamMemory& m = stream->memory;
        if (offset > m.size - m.position) {
            // Too long a skip leaves the position at the end of the block and still counts the
            // bytes it did pass.
            offset     = m.size - m.position;
            m.position = m.size;
            _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
            result = nullptr;
        } else {
            m.position += offset;
        }
        break;
    }
    case kTwStreamCustom:
        if (offset && !(stream->custom.skip && stream->custom.skip(stream->custom.data, offset))) return nullptr;
        break;
    default:
        _twErrorRecord(kTwIdCore, kTwErrBadType);
        return nullptr;
    }
    stream->consumed += offset;
    if (cut) {
        _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
        return nullptr;
    }
    return result;
}

TwStream* TwStreamReadReal(TwStream* stream, float* buffer, uint32_t bytes)
{
    // The count is in bytes, not elements: four floats are 16. On a short read the buffer may
    // already be partly overwritten.
    return TwStreamRead(stream, buffer, bytes) == bytes ? stream : nullptr;
}

TwStream* TwStreamReadInt32(TwStream* stream, int32_t* buffer, uint32_t bytes)
{
    return TwStreamRead(stream, buffer, bytes) == bytes ? stream : nullptr;
}

namespace {
// In pieces through a local buffer, where each piece would be put into file order.
TwStream* writeConverted(TwStream* stream, const void* data, uint32_t bytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint8_t piece[kPieceSize];
    while (bytes > 0) {
        // 600 bytes go out as 256, 256 and 88. The piece size is a multiple of 4, so no 32-bit
        // value is split between pieces. With no bytes the loop does not run and the call
        // succeeds.
        const uint32_t n = bytes < kPieceSize ? bytes : kPieceSize;
        std::memcpy(piece, p, n);
        TwMemLittleEndian32(piece, n);
        if (!TwStreamWrite(stream, piece, n)) return nullptr;
        p += n;
        bytes -= n;
    }
    return stream;
}
}  // namespace

TwStream* TwStreamWriteReal(TwStream* stream, const float* data, uint32_t bytes)
{
    return writeConverted(stream, data, bytes);
}

TwStream* TwStreamWriteInt32(TwStream* stream, const int32_t* data, uint32_t bytes)
{
    return writeConverted(stream, data, bytes);
}

// Returns the data unchanged, which is file order on a little-endian host. The calls mark where
// conversion belongs.
void* TwMemLittleEndian32(void* memory, uint32_t) { return memory; }
void* TwMemNative32(void* memory, uint32_t) { return memory; }
void* TwMemNative16(void* memory, uint32_t) { return memory; }
void* TwMemFloat32ToReal(void* memory, uint32_t) { return memory; }

int32_t _twStreamReadChunkHeader(TwStream* stream, uint32_t* type, uint32_t* size, uint32_t* version)
{
    uint8_t h[12];
    // The full 12 bytes must arrive before an output is set. Each output pointer may be null when
    // the caller has no use for that value.
    if (TwStreamRead(stream, h, sizeof(h)) != sizeof(h)) return 0;
    if (type) *type = getU32(h);
    if (size) *size = getU32(h + 4);
    if (version) *version = getU32(h + 8);
    return 1;
}

// Skips whole chunks until the type matches and leaves the stream at the start of that chunk's
// body. Running out of data returns 0, with the chunks before that point already consumed.
int32_t TwStreamFindChunk(TwStream* stream, uint32_t type, uint32_t* size, uint32_t* version)
{
    for (;;) {
        uint32_t t = 0, s = 0, v = 0;
        if (!_twStreamReadChunkHeader(stream, &t, &s, &v)) return 0;
        if (t == type) {
            if (size) *size = s;
            if (version) *version = v;
            return 1;
        }
        if (!TwStreamSkip(stream, s)) return 0;
    }
}

TwStream* _twStreamWriteVersionedChunkHeader(TwStream* stream, uint32_t type, uint32_t size, uint32_t version)
{
    // Three little-endian words: type, size and version. The size covers the body only, not these
    // 12 bytes.
    uint8_t h[12];
    putU32(h, type);
    putU32(h + 4, size);
    putU32(h + 8, version);
    return TwStreamWrite(stream, h, sizeof(h));
}

const char* twStreamWriteString(const char* string, TwStream* stream)
{
    // A null string is written as an empty one and the result is then non-null, so null signals
    // only a failed write.
    if (!string) string = "";
    const uint32_t length = uint32_t(TwEngineInstance->stringFuncs.twstrlen(string));
    // Rounds up to a multiple of 4 while leaving room for a terminator: lengths 0, 4 and 5 give
    // bodies of 4, 8 and 8, padded with 4, 4 and 3 zeros.
    const uint32_t body   = (length & ~3u) + 4;
    static const uint8_t kZeros[4] = {};
    if (!_twStreamWriteVersionedChunkHeader(stream, kStringChunk, body, kTwLibraryVersion)) return nullptr;
    if (length && !TwStreamWrite(stream, string, length)) return nullptr;
    if (!TwStreamWrite(stream, kZeros, body - length)) return nullptr;
    return string;
}

char* twStreamReadString(TwStream* stream)
{
    for (;;) {
        uint32_t type = 0, size = 0, version = 0;
        if (!_twStreamReadChunkHeader(stream, &type, &size, &version)) return nullptr;
        // Checked before the type, so a chunk that would merely have been skipped also ends the
        // search when its version is out of range.
        if (version < 0x301 || version > 0x303) {
            _twErrorRecord(kTwIdCore, kTwErrChunkVersion);
            return nullptr;
        }
        // The result comes from twMalloc and belongs to the caller.
        if (type == kStringChunk || type == kWideStringChunk) return readStringBody(stream, type, size);
        if (!TwStreamSkip(stream, size)) return nullptr;
    }
}

uint64_t _twStreamTell(const TwStream* stream) { return stream->consumed; }

uint64_t _twStreamPushLimit(TwStream* stream, uint32_t bytes)
{
    const uint64_t outer = stream->limit;
    const uint64_t inner = stream->consumed + bytes;
    // A nested limit can only narrow: inside a limit at 100, asking for 50 bytes from position 80
    // leaves it at 100. The old limit is returned for the caller to hand to _twStreamPopLimit, so
    // nested pushes must be undone innermost first.
    if (inner < outer) stream->limit = inner;
    return outer;
}

void _twStreamPopLimit(TwStream* stream, uint64_t outer) { stream->limit = outer; }

uint64_t _twStreamRemaining(TwStream* stream)
{
    // Yields the smaller of the distance to the limit and to the end of the data. When neither is
    // known, as for a custom stream without a limit, the result is the largest 64-bit value.
    const uint64_t toLimit = stream->limit == kNoLimit ? kNoLimit : stream->limit - stream->consumed;
    uint64_t       toEnd   = kNoLimit;
    if (stream->access == kTwStreamRead && (stream->type == kTwStreamFile || stream->type == kTwStreamFileName)) {
        // Measuring takes many seeks and reads, so the end is found once and kept as a position on
        // the `consumed` count.
        if (stream->end == kNoLimit) stream->end = stream->consumed + fileLeft(stream);
        toEnd = stream->end > stream->consumed ? stream->end - stream->consumed : 0;
    } else if (stream->access == kTwStreamRead && stream->type == kTwStreamMemory) {
        toEnd = stream->memory.size - stream->memory.position;
    }
    return toLimit < toEnd ? toLimit : toEnd;
}

int32_t _twStreamHolds(TwStream* stream, uint64_t bytes)
{
    // Goes from cheap to costly: the limit, then the memory size, then a file end measured
    // earlier, and only last a probe of the file.
    if (stream->limit != kNoLimit && bytes > stream->limit - stream->consumed) return 0;
    if (stream->access != kTwStreamRead) return 1;
    if (stream->type == kTwStreamMemory) return bytes <= stream->memory.size - stream->memory.position;
    // A custom stream cannot tell how much it has, so it is taken to hold enough; a shortage shows
    // up when it is read.
    if (stream->type != kTwStreamFile && stream->type != kTwStreamFileName) return 1;
    if (stream->end != kNoLimit) return bytes <= (stream->end > stream->consumed ? stream->end - stream->consumed : 0);
    return fileHolds(stream, bytes);
}

void* _twStreamModuleOpen(void* instance, int32_t, int32_t)
{
    gStreamList = TwFreeListCreate(sizeof(TwStream), kStreamsPerBlock, 0);
    // Null makes the open step fail when the list could not be created.
    return gStreamList ? instance : nullptr;
}

void* _twStreamModuleClose(void* instance, int32_t, int32_t)
{
    if (gStreamList) TwFreeListDestroy(gStreamList);
    // Cleared so that a later TwStreamOpen reports the module as not open instead of using the
    // destroyed list.
    gStreamList = nullptr;
    return instance;
}

int32_t _twStreamPluginAttach()
{
    // Asks for no engine storage, since the module's only state is the file-level stream list.
    return TwEngineRegisterPlugin(0, 0x404, _twStreamModuleOpen, _twStreamModuleClose);
}
