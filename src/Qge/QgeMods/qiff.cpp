/*
 * Walks a tree of tagged chunks in a file, each an 8-byte header (id, then body length) followed
 * by its body. A reader keeps a stack of levels, and each level knows its own bounds and the
 * sub-chunk whose header was read last. Callers search with qiffFindChunk and qiffNextChunk, or
 * let qiffProcessChunks pass each sub-chunk to the handler registered for its id. qiffBeginModel
 * goes into the current sub-chunk and must be paired with qiffEndModel. Malformed nesting goes to
 * QGE_FAIL rather than to a return code.
 */
#include "Qge/QgeMods/qiff.h"

#include <cstdio>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qbytes.h"

void* gQiffItemPool;

namespace {
QmemFreeList* gHandlerList;
QmemFreeList* gReaderList;
QiffHandler*  gHandlers;  // newest first

// An id as it stands in the file, low byte first: quoted text when every byte
// prints, else hex, so that a damaged id can neither cut nor garble the line.
struct IdText {
    // The hex form is the longer one: "0x" and eight digits make 10 characters, 11 with the
    // terminator.
    char text[12];
};
bool printable(uint32_t id)
{
    bool all = true;
    for (int i = 0; i < 4; i++) {
        const uint8_t c = uint8_t(id >> (8 * i));
        all &= c >= 0x20 && c < 0x7F;
    }
    return all;
}
// The id 0x544E4651 prints as 'QFNT', since its low byte 0x51 is the Q.
IdText idText(uint32_t id)
{
    IdText t;
    if (printable(id))
        std::snprintf(t.text, sizeof t.text, "'%c%c%c%c'", char(id & 0xFF), char((id >> 8) & 0xFF),
                      char((id >> 16) & 0xFF), char(id >> 24));
    else
        std::snprintf(t.text, sizeof t.text, "0x%08x", unsigned(id));
    return t;
}

[[noreturn]] void failWithId(const char* format, uint32_t id)
{
    // Callers count on not getting control back, so QGE_FAIL must not return here.
    QGE_FAIL(qstrFormatTemp(format, idText(id).text));
    __builtin_unreachable();
}

QiffLevel& top(QiffReader* r) { return r->levels[r->level]; }

// Skips the 8-byte header. A root without a header has start -8, which makes this 0.
int64_t dataStart(const QiffLevel& l) { return l.start + 8; }


// Relative to where the reader left the file: the host device cannot tell
// its position, and the reader is the only one moving it.
void seekTo(QiffReader* r, int64_t at)
{
    const int64_t by = at - r->filePosition;
    // The device takes a signed 32-bit offset, so a longer jump fails; a move of 0 skips the
    // device call.
    if (at < 0 || by < INT32_MIN || by > INT32_MAX || (by && !qfileOp30(r->file, int32_t(by), 1, nullptr)))
        QGE_FAIL("QIFF: Seek failed");
    r->filePosition = at;
    // The current level's position follows the file, so a level must be made current before
    // seeking on its behalf.
    top(r).position = at;
}

// Every read goes through here to keep filePosition true, as the relative moves of seekTo depend
// on it. A short read counts only the bytes that arrived.
uint32_t readFile(QiffReader* r, void* dst, uint32_t bytes)
{
    const uint32_t n = qfileRead(r->file, dst, bytes, nullptr);
    r->filePosition += n;
    return n;
}

// Reads the header at a position of the current level into its sub-chunk;
// the sub-chunk must lie inside the level. Soft: leaves an unreadable header
// unchecked (the read ahead on entering a level).
bool readHeaderAt(QiffReader* r, int64_t at, bool soft)
{
    QiffLevel& l = top(r);
    if (at + 8 > l.end) {
        if (soft)
            return false;
        QGE_FAIL("QIFF: Chunk header overruns its parent");
    }
    seekTo(r, at);
    uint8_t h[8];
    if (readFile(r, h, 8) != 8) {
        if (soft)
            return false;
        QGE_FAIL("QIFF: Could not read chunk header");
    }
    const uint32_t id = qLe32(h), length = qLe32(h + 4);
    // Summed in 64 bits, so a length near 4 GB cannot wrap round and pass. After a soft read the
    // length stays unchecked, which is why qiffBeginModel and qiffDispatchChunk compare it again.
    if (!soft && at + 8 + int64_t(length) > l.end)
        failWithId("QIFF: Chunk %s overruns its parent", id);
    l.subId     = id;
    l.subLength = length;
    l.subStart  = at;
    l.position  = at + 8;
    return true;
}

// Reads the level's first header ahead; scans read it again.
void primeLevel(QiffReader* r)
{
    QiffLevel& l = top(r);
    l.subId      = 0;
    l.subLength  = 0;
    l.subStart   = dataStart(l);
    l.position   = dataStart(l);
    // A level too short for a header is no error: it is left with no sub-chunk and the file back
    // at its first data byte, wherever a partial read had stopped.
    if (!readHeaderAt(r, dataStart(l), true)) {
        l.subId = l.subLength = 0;
        l.subStart = dataStart(l);
        seekTo(r, dataStart(l));
    }
}

int64_t subEnd(const QiffLevel& l) { return l.subStart + 8 + int64_t(l.subLength); }

// The sibling after the current sub-chunk, which must be word-sized to skip.
int64_t nextSibling(const QiffLevel& l)
{
    // With subStart 20, a length of 12 puts the next header at 20 + 8 + 12 = 40; a length of 13
    // fails.
    if (l.subLength & 3)
        failWithId("Data length not word size for header:%s", l.subId);
    return subEnd(l);
}

// No sub-chunk is current at the end.
void atEnd(QiffReader* r)
{
    QiffLevel& l = top(r);
    // With subStart at the end and length 0, a further qiffNextChunk works out end + 8, finds it
    // past the end and answers 0 again.
    l.subId      = 0;
    l.subLength  = 0;
    l.subStart   = l.end;
    seekTo(r, l.end);
}

// From a freshly read sub-chunk header: on to the first with the id.
int scanForChunk(QiffReader* r, uint32_t id)
{
    // Each round moves on by at least the 8 bytes of a header, so even a run of empty chunks comes
    // to an end.
    for (;;) {
        QiffLevel& l = top(r);
        if (id == kQiffAnyId || l.subId == id)
            return 1;
        const int64_t next = nextSibling(l);
        if (next >= l.end) {
            atEnd(r);
            return 0;
        }
        readHeaderAt(r, next, false);
    }
}

QiffHandler* findHandler(uint32_t id)
{
    for (QiffHandler* h = gHandlers; h; h = h->next)
        if (h->id == id)
            return h;
    return nullptr;
}

void initialized() { QGE_ASSERT(gHandlerList, "Not initialized"); }
}  // namespace

int qiffInitialize()
{
    QGE_ASSERT(!gHandlerList, "Already initialized");
    gHandlers    = nullptr;
    gHandlerList = qmemFreeListCreate(sizeof(QiffHandler), 64, nullptr);
    gReaderList  = qmemFreeListCreate(sizeof(QiffReader), 16, nullptr);
    return gHandlerList && gReaderList;
}

int qiffShutdown()
{
    if (gHandlerList)
        qmemFreeListDestroy(gHandlerList);
    if (gReaderList)
        qmemFreeListDestroy(gReaderList);
    gHandlerList = gReaderList = nullptr;
    gHandlers                  = nullptr;
    return 1;
}

// Keeps one record per id. Registering an id again returns the existing record, with the new
// function put in if it differs, so the last registration wins.
QiffHandler* qiffSetupCallback(uint32_t id, QiffHandlerFunc handler, uint32_t)
{
    initialized();
    if (QiffHandler* h = findHandler(id)) {
        if (h->handler == handler) {
            gQdebugPrint("QIFF: Not re-registering %s\n", idText(id).text);
        } else {
            gQdebugPrint("QIFF: Changing function for %s\n", idText(id).text);
            h->handler = handler;
        }
        return h;
    }
    QiffHandler* h = static_cast<QiffHandler*>(qmemFreeListAlloc(gHandlerList));
    *h             = QiffHandler{id, handler, 0, gHandlers};
    gHandlers      = h;
    return h;
}

QiffReader* qiffOpen(QfileHandle* file, uint32_t id, uint32_t size)
{
    initialized();
    QGE_ASSERT(file, "Invalid parameters");
    QiffReader* r = static_cast<QiffReader*>(qmemFreeListAlloc(gReaderList));
    *r            = QiffReader{};
    r->file       = file;
    // Offsets count from where the file stands now; its size bounds them,
    // exactly so for a file opened at its start, as every caller does.
    uint32_t      fileSize  = 0;
    const bool    sized     = qfileGetSize(file, &fileSize, nullptr) != 0;
    const int64_t available = sized ? int64_t(fileSize) : INT64_MAX;
    QiffLevel&    root      = r->levels[0];
    if (id == kQiffAnyId) {
        // The whole file is taken as a body without a header. For a 100-byte file and size 0,
        // length is 100 and end is -8 + 8 + 100 = 100. When the size cannot be had either, the
        // level is empty.
        root.id     = kQiffAnyId;
        root.length = size ? size : uint32_t(available == INT64_MAX ? 0 : available);
        root.start  = -8;
    } else {
        uint8_t h[8];
        if (readFile(r, h, 8) != 8)
            QGE_FAIL("QIFF: Bad IFF file");
        root.id     = qLe32(h);
        root.length = qLe32(h + 4);
        root.start  = 0;
        if (root.id != id) {
            if (printable(root.id) && printable(id))
                gQdebugPrint("QIFF: Non-matching chunkID('%c%c%c%c != %c%c%c%c')\n", char(root.id & 0xFF),
                             char((root.id >> 8) & 0xFF), char((root.id >> 16) & 0xFF), char(root.id >> 24),
                             char(id & 0xFF), char((id >> 8) & 0xFF), char((id >> 16) & 0xFF), char(id >> 24));
            else  // a damaged id in hex, as everywhere here
                gQdebugPrint("QIFF: Non-matching chunkID(%s != %s)\n", idText(root.id).text, idText(id).text);
            QGE_FAIL("QIFF: Bad IFF file");
        }
    }
    // If the file's size is unknown, available is INT64_MAX and the check below cannot trip.
    root.end = root.start + 8 + int64_t(root.length);
    if (root.end > available)
        failWithId("QIFF: Chunk %s overruns its parent", root.id);
    primeLevel(r);
    return r;
}

int qiffClose(QiffReader* reader)
{
    initialized();
    QGE_ASSERT(reader && reader->level == 0, "QIFF: Chunks still open");
    // Only the reader is given back; the file stays open and remains the caller's to close.
    qmemFreeListFree(gReaderList, reader);
    return 1;
}

int qiffBeginModel(QiffReader* reader)
{
    QGE_ASSERT(reader->level < kQiffLevels - 1, "Nested too deep");
    const QiffLevel& parent = top(reader);
    // Entry is possible only straight after the header: once part of the body has been read, the
    // sub-chunk can no longer be opened as a level.
    QGE_ASSERT(parent.position == parent.subStart + 8, "Not at the start of the chunk");
    if (subEnd(parent) > parent.end)
        failWithId("QIFF: Chunk %s overruns its parent", parent.subId);
    QiffLevel& l = reader->levels[reader->level + 1];
    l            = QiffLevel{};
    // The sub-chunk's bounds become the new level's, so nothing read inside can reach past it.
    l.id         = parent.subId;
    l.length     = parent.subLength;
    l.start      = parent.subStart;
    l.end        = subEnd(parent);
    // Must precede primeLevel, which works on the top level.
    reader->level++;
    primeLevel(reader);
    return 1;
}

int qiffEndModel(QiffReader* reader)
{
    QGE_ASSERT(reader->level > 0, "Too many closes");
    reader->level--;
    QiffLevel& parent = top(reader);
    // The parent's position has not moved since qiffBeginModel, so the file returns to the start
    // of the sub-chunk's body, not to its end; qiffNextChunk goes on from there. The result is 0
    // only when that spot is also the parent's end, as with an empty last chunk.
    seekTo(reader, parent.position);
    return parent.position == parent.end ? 0 : 1;
}

int qiffReadChunkHeader(QiffReader* reader)
{
    // Reads wherever the position stands, so the current body must already have been read or
    // sought past.
    readHeaderAt(reader, top(reader).position, false);
    return 1;
}

int64_t qiffSeek(QiffReader* reader, int32_t mode, int32_t offset)
{
    QiffLevel& l = top(reader);
    int64_t    target;
    if (mode == 0)
        target = dataStart(l) + offset;
    else if (mode == 1)
        target = l.position + offset;
    else {
        QGE_FAIL("Invalid seek mode");
        return -1;
    }
    if (target > l.end) {
        QGE_FAIL("Seeked passed the end");
        return -1;
    }
    if (target < dataStart(l)) {
        QGE_FAIL("Seeked passed the start");
        return -1;
    }
    seekTo(reader, target);
    // Landing exactly on the end is allowed and the seek is done, yet the answer is -1 to mark the
    // end of the level.
    return target == l.end ? -1 : target;
}

int qiffFindChunk(QiffReader* reader, uint32_t id)
{
    QiffLevel& l = top(reader);
    if (dataStart(l) >= l.end) {
        atEnd(reader);
        return 0;
    }
    // Starts over from the level's first sub-chunk on every call; a second chunk with the same id
    // is reached through qiffNextChunk.
    readHeaderAt(reader, dataStart(l), false);
    return scanForChunk(reader, id);
}

int qiffNextChunk(QiffReader* reader, uint32_t id)
{
    QiffLevel&    l    = top(reader);
    const int64_t next = nextSibling(l);
    if (next >= l.end) {
        atEnd(reader);
        return 0;
    }
    readHeaderAt(reader, next, false);
    return scanForChunk(reader, id);
}

uint32_t qiffChunkSize(const QiffReader* reader) { return reader->levels[reader->level].subLength; }

uint32_t qiffRead(QiffReader* reader, void* dst, uint32_t bytes)
{
    QGE_ASSERT(bytes, "Trying to read 0 bytes");
    QiffLevel&    l    = top(reader);
    // A header read ahead may claim more than the level holds, so the nearer end counts. With 6
    // bytes left, a request for 10 is cut to 6, and the result tells the caller.
    const int64_t stop = subEnd(l) < l.end ? subEnd(l) : l.end;
    const int64_t left = stop - l.position;
    QGE_ASSERT(left > 0, "All data read");
    if (int64_t(bytes) > left) {
        gQdebugPrint("QIFF: qiffChunkReadData: Clamping size\n");
        bytes = uint32_t(left);
    }
    const uint32_t n = readFile(reader, dst, bytes);
    l.position += n;
    return n;
}

uint32_t qiffReadWordA(QiffReader* reader)
{
    // The zeros stand in for missing bytes: with 2 bytes left, those become the low half of the
    // word.
    uint8_t b[4] = {};
    qiffRead(reader, b, 4);
    return qLe32(b);
}

uint32_t qiffReadWordB(QiffReader* reader) { return qiffReadWordA(reader); }

uint32_t qiffReadChunk(QiffReader* reader, void* dst)
{
    const QiffLevel& l = top(reader);
    QGE_ASSERT(l.position == l.subStart + 8, "Not at start of chunk");
    // dst must hold qiffChunkSize bytes, and an empty chunk must not come here, as qiffRead
    // asserts on a count of 0.
    return qiffRead(reader, dst, l.subLength);
}

int qiffProcessChunks(QiffReader* reader, void* user)
{
    const int32_t level = reader->level;
    QiffLevel&    l     = top(reader);
    if (dataStart(l) >= l.end) {
        atEnd(reader);
        return 1;
    }
    readHeaderAt(reader, dataStart(l), false);
    for (;;) {
        QiffLevel&   cur = reader->levels[level];
        QiffHandler* h   = findHandler(cur.subId);
        if (!h) {
            failWithId("Unregistered header=%s", cur.subId);
            return 0;
        }
        // A handler may read other headers on this level and so replace the current sub-chunk. The
        // copy restores it, and the walk goes on from the chunk just handled.
        const QiffLevel saved = cur;
        if (!h->handler(reader, user, h))
            return 0;
        QGE_ASSERT(reader->level == level, "QIFF: Chunks still open");
        cur.subId     = saved.subId;
        cur.subLength = saved.subLength;
        cur.subStart  = saved.subStart;
        const int64_t next = nextSibling(cur);
        if (next >= cur.end) {
            atEnd(reader);
            return 1;
        }
        // Seeks to a computed offset, so a handler may leave its body partly read or untouched.
        readHeaderAt(reader, next, false);
    }
}

// Handles the current sub-chunk alone. An unknown id is printed and answered with 0 here, where
// qiffProcessChunks fails.
int qiffDispatchChunk(QiffReader* reader, void* user)
{
    QiffLevel& l = top(reader);
    // an empty last chunk whose header was just read ends at the level's end too
    if (l.position >= l.end && l.position != l.subStart + 8)
        return 1;
    QiffHandler* h = findHandler(l.subId);
    if (!h) {
        gQdebugPrint("Unregistered header=%s", idText(l.subId).text);
        return 0;
    }
    if (subEnd(l) > l.end)
        failWithId("QIFF: Chunk %s overruns its parent", l.subId);
    // Back to the start of the body, where qiffReadChunk and qiffBeginModel both require the
    // position to be.
    seekTo(reader, l.subStart + 8);
    return h->handler(reader, user, h) ? 1 : 0;
}

void qiffReadRecord(QiffReader* reader, uint8_t* dst, uint32_t bytes)
{
    // Fits a chunk to a fixed-size record: for 16 bytes, a chunk of 12 leaves 4 zeros at the end
    // and one of 20 is cut to its first 16. An empty chunk leaves all zeros.
    std::memset(dst, 0, bytes);
    const uint32_t n = qiffChunkSize(reader);
    if (n)
        qiffRead(reader, dst, n < bytes ? n : bytes);
}
