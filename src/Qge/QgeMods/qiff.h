#pragma once
#include <cstdint>

#include "Qge/QgeMods/qfile.h"

// Chunk files: nested chunks of an 8-byte header {four-character id, u32
// length} and their data, read through up to eight nesting levels (the root
// and seven more). Every sub-chunk lies inside its parent.

constexpr uint32_t qiffId(const char* s)  // four characters
{
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}
constexpr uint32_t kQiffAnyId  = 0xFFFFFFFFu;  // qiffOpen: no outer chunk; qiffNextChunk: any id
constexpr int      kQiffLevels = 8;

struct QiffLevel {
    uint32_t id, length;
    int64_t  start;     // offset of its header
    int64_t  end;       // start + 8 + length
    int64_t  position;
    uint32_t subId, subLength;
    int64_t  subStart;  // the current sub-chunk's header
};

struct QiffReader {
    QfileHandle* file;
    int64_t      filePosition;  // where the file stands; offset 0 is where it stood at open
    int32_t      level;
    QiffLevel    levels[kQiffLevels];
};

struct QiffHandler;
typedef int32_t (*QiffHandlerFunc)(QiffReader* reader, void* user, QiffHandler* node);
struct QiffHandler {
    uint32_t        id;
    QiffHandlerFunc handler;
    uint32_t        user;  // always 0
    QiffHandler*    next;
};

int qiffInitialize();
int qiffShutdown();

QiffHandler* qiffSetupCallback(uint32_t id, QiffHandlerFunc handler, uint32_t extra);

QiffReader* qiffOpen(QfileHandle* file, uint32_t id, uint32_t size);
int         qiffClose(QiffReader* reader);
int         qiffBeginModel(QiffReader* reader);
int         qiffEndModel(QiffReader* reader);
int         qiffReadChunkHeader(QiffReader* reader);
// Mode 0 from the level's data, 1 from the position; the target, or -1.
int64_t     qiffSeek(QiffReader* reader, int32_t mode, int32_t offset);
int         qiffFindChunk(QiffReader* reader, uint32_t id);
int         qiffNextChunk(QiffReader* reader, uint32_t id);
uint32_t    qiffChunkSize(const QiffReader* reader);
uint32_t    qiffRead(QiffReader* reader, void* dst, uint32_t bytes);
// The current chunk into a fixed record of `bytes`: cut when longer, zero-filled when shorter.
void        qiffReadRecord(QiffReader* reader, uint8_t* dst, uint32_t bytes);
uint32_t    qiffReadWordA(QiffReader* reader);
uint32_t    qiffReadWordB(QiffReader* reader);
uint32_t    qiffReadChunk(QiffReader* reader, void* dst);
int         qiffProcessChunks(QiffReader* reader, void* user);
int         qiffDispatchChunk(QiffReader* reader, void* user);

// Model skeletons hand their attachment items back here.
extern void* gQiffItemPool;
