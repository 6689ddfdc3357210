#pragma once
// PNG decoder behind the small read interface the graphics library was written
// against: create, set a read function, read the header, pick transforms, read
// the rows, destroy. Errors call the error function and then jump back to the
// caller's resume point; they never return.
#include <csetjmp>
#include <cstddef>
#include <cstdint>

struct PngReadState;
typedef void (*PngErrorFn)(PngReadState* state, const char* message);
typedef void (*PngReadFn)(PngReadState* state, uint8_t* data, size_t length);
typedef void* (*PngMallocFn)(PngReadState* state, size_t size);
typedef void (*PngFreeFn)(PngReadState* state, void* block);

enum : uint32_t { kPngValidPlte = 0x08, kPngValidTrns = 0x10 };

struct PngColor { uint8_t red, green, blue; };

struct PngColor16 {
    uint8_t  index;
    uint16_t red, green, blue, gray;
};

struct PngInfo {
    uint32_t   width, height, bitDepth, colorType, interlace;
    uint32_t   valid;
    uint32_t   numPalette;
    uint32_t   numTrans;
    PngColor16 transColor;
    PngColor   palette[256];
    uint8_t    trans[256];
};
static_assert(sizeof(PngColor16) == 10);
static_assert(sizeof(PngInfo) == 1068);
static_assert(offsetof(PngInfo, transColor) == 32);
static_assert(offsetof(PngInfo, palette) == 42);
static_assert(offsetof(PngInfo, trans) == 810);

// The resume point: the caller's frame, its native jmp_buf (held at resume)
// and its stack. Only resume is used to jump back.
struct PngJumpBuf {
    void*    frame;
    jmp_buf* resume;
    void*    stack;
};

struct PngReadState {
    PngJumpBuf  jump;
    PngErrorFn  errorFn;
    PngErrorFn  warningFn;
    void*       errorPtr;
    void*       writeFn;
    PngReadFn   readFn;
    void*       ioPtr;
    void*       memPtr;
    PngMallocFn mallocFn;
    PngFreeFn   freeFn;
    uint32_t    packing, strip16, gray124To8, grayToRgb, filler;
    uint32_t    fillerValue;
    uint32_t    fillerAfter;
    PngInfo     info;
    uint32_t    chunkLength;
    uint8_t     chunkType[4];
    uint32_t    crc;
    uint32_t    mode;
    uint8_t*    rowBuffers;  // the row being decoded and the one above it
    size_t      idatTotal;   // image data met so far, against the limit
    size_t      idatLeft;    // unread bytes of the current IDAT chunk
    uint64_t    idatEnded;   // the chunk after the image data has been reached
    uint8_t*    work;
    uint8_t     reserved[8];
};
static_assert(sizeof(PngReadState) == 1256);
static_assert(offsetof(PngReadState, jump) == 0);

// Points the state's resume point at a native jump buffer of the caller.
#define VSL_PNG_SET_JUMP(state, jb)                   \
    do {                                              \
        (state)->jump.frame  = __builtin_frame_address(0); \
        (state)->jump.resume = &(jb);                 \
        (state)->jump.stack  = &(jb);                 \
    } while (0)

PngReadState* vslPngCreateReadStruct2(const char* version, void* errorPtr, PngErrorFn errorFn, PngErrorFn warningFn,
                                      void* memPtr, PngMallocFn mallocFn, PngFreeFn freeFn);
PngInfo*      vslPngCreateInfoStruct(PngReadState* state);
void          vslPngSetReadFn(PngReadState* state, void* ioPtr, PngReadFn readFn);
void*         vslPngIoPtr(PngReadState* state);
void          vslPngReadInfo(PngReadState* state, PngInfo* info);
uint32_t      vslPngGetIhdr(PngReadState* state, PngInfo* info, uint32_t* width, uint32_t* height, int* bitDepth,
                            int* colorType, int* interlace, int* compression, int* filter);
void          vslPngSetStrip16(PngReadState* state);
void          vslPngSetPacking(PngReadState* state);
void          vslPngSetGray124To8(PngReadState* state);
void          vslPngSetGrayToRgb(PngReadState* state);
int           vslPngSetFiller(PngReadState* state, uint32_t value, int position);
uint32_t      vslPngGetValid(PngReadState* state, PngInfo* info, uint32_t mask);
uint32_t      vslPngGetPlte(PngReadState* state, PngInfo* info, PngColor** palette, int* count);
uint32_t      vslPngGetTrns(PngReadState* state, PngInfo* info, uint8_t** trans, int* count, PngColor16** color);
void          vslPngReadImage(PngReadState* state, uint8_t** rows);
void          vslPngReadEnd(PngReadState* state, PngInfo* info);
void          vslPngDestroyReadStruct(PngReadState** state, PngInfo** info, PngInfo** endInfo);

// Reports through the error function, then jumps to the resume point.
[[noreturn]] void vslPngError(PngReadState* state, const char* message);
