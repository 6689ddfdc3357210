#pragma once
// Streams over files, memory and callbacks, and the chunk format on them.
#include <cstdint>
#include <cstdio>

constexpr uint32_t kTwLibraryVersion = 0x303;  // written; 0x301 to 0x303 are read

enum TwStreamType : int32_t {
    kTwStreamNone     = 0,
    kTwStreamFile     = 1,  // an open C file handle
    kTwStreamFileName = 2,
    kTwStreamMemory   = 3,
    kTwStreamCustom   = 4,
};

enum TwStreamAccess : int32_t {
    kTwStreamRead   = 1,
    kTwStreamWrite  = 2,
    kTwStreamAppend = 3,
};

struct TwMemory {
    uint8_t* start;
    uint32_t length;
};

struct TwStreamCustom {
    int32_t (*close)(void* data, void* closeArg);
    uint32_t (*read)(void* data, void* buffer, uint32_t length);
    int32_t (*write)(void* data, const void* buffer, uint32_t length);
    int32_t (*skip)(void* data, uint32_t offset);
    void* data;
};

struct TwStreamMemory {
    uint32_t position;
    uint32_t size;  // bytes valid (reading) or allocated (writing)
    uint8_t* block;
};

struct TwStream {
    int32_t type;
    int32_t access;
    union {
        FILE*          file;
        TwStreamMemory memory;
        TwStreamCustom custom;
    };
    uint64_t consumed;  // bytes read or skipped since open
    uint64_t limit;     // reads and skips stop here (a chunk's end); ~0 for none
    uint64_t end;       // a file's end, in consumed bytes, once measured; ~0 until then
};

TwStream* TwStreamOpen(int32_t type, int32_t access, const void* data);
int32_t   TwStreamClose(TwStream* stream, void* data);
uint32_t  TwStreamRead(TwStream* stream, void* buffer, uint32_t length);
TwStream* TwStreamWrite(TwStream* stream, const void* buffer, uint32_t length);
TwStream* TwStreamSkip(TwStream* stream, uint32_t offset);

TwStream* TwStreamReadReal(TwStream* stream, float* buffer, uint32_t bytes);
TwStream* TwStreamReadInt32(TwStream* stream, int32_t* buffer, uint32_t bytes);
TwStream* TwStreamWriteReal(TwStream* stream, const float* data, uint32_t bytes);
TwStream* TwStreamWriteInt32(TwStream* stream, const int32_t* data, uint32_t bytes);

// File order is little-endian like this machine's: these change nothing.
void* TwMemLittleEndian32(void* memory, uint32_t size);
void* TwMemNative32(void* memory, uint32_t size);
void* TwMemNative16(void* memory, uint32_t size);
void* TwMemFloat32ToReal(void* memory, uint32_t size);

// Out pointers may be null. The version is the caller's to check.
int32_t   _twStreamReadChunkHeader(TwStream* stream, uint32_t* type, uint32_t* size, uint32_t* version);
int32_t   TwStreamFindChunk(TwStream* stream, uint32_t type, uint32_t* size, uint32_t* version);
TwStream* _twStreamWriteVersionedChunkHeader(TwStream* stream, uint32_t type, uint32_t size, uint32_t version);

const char* twStreamWriteString(const char* string, TwStream* stream);
char*       twStreamReadString(TwStream* stream);  // from the memory functions; always terminated

// Keeps a reader inside a chunk body: push before reading it, pop after.
uint64_t _twStreamTell(const TwStream* stream);
uint64_t _twStreamPushLimit(TwStream* stream, uint32_t bytes);  // returns the outer limit
void     _twStreamPopLimit(TwStream* stream, uint64_t outer);
// The bytes the stream can still give before its limit and its end. A file
// measures its end at the first call (probed, the position kept); a custom
// stream cannot tell: all of them.
uint64_t _twStreamRemaining(TwStream* stream);
// Whether the stream can still give that many bytes: one probe of a file at
// that distance, not a measure of it (a custom stream: always).
int32_t _twStreamHolds(TwStream* stream, uint64_t bytes);

// The stream module's engine plugin (0x404).
int32_t _twStreamPluginAttach();
void*   _twStreamModuleOpen(void* instance, int32_t offset, int32_t size);
void*   _twStreamModuleClose(void* instance, int32_t offset, int32_t size);
