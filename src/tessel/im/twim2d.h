#pragma once
// Immediate mode 2D: screen-space primitives, drawn at once or, when alpha
// blended with deferral on, kept and drawn back to front at the next flush.
#include <cstddef>
#include <cstdint>

struct TwRaster;
struct TwMemoryFunctions;

struct TwIm2DVertex {
    float    x, y, z, rhw;
    uint32_t diffuse;   // 0xAARRGGBB
    uint32_t specular;  // top byte: fog factor, 255 no fog
    float    u, v;
};
static_assert(sizeof(TwIm2DVertex) == 32);
static_assert(offsetof(TwIm2DVertex, diffuse) == 16);
static_assert(offsetof(TwIm2DVertex, u) == 24);

enum : int32_t {
    twPrimTypeLineList = 1,
    twPrimTypePolyLine = 2,
    twPrimTypeTriList  = 3,
    twPrimTypeTriStrip = 4,
    twPrimTypeTriFan   = 5,
};

constexpr uint32_t kTwIm2DVertexFormat = 0x1C4;
constexpr uint32_t kTwIm2DDrawFlags    = 5;

// The render-state cache fields at the moment a primitive was deferred.
struct TwD3DStateSnapshot {
    int32_t   vertexAlpha, perspective, zEnable, zWrite, shadeMode, srcBlend, destBlend, fogEnable;
    uint32_t  fogColour;
    int32_t   addressing;
    uint32_t  borderColour;
    int32_t   magFilter, minFilter, mipFilter, colourOp, alphaOp;
    TwRaster* textureRaster;
};
static_assert(sizeof(TwD3DStateSnapshot) == 72);

using TwD3DDeferRunFunc = void (*)(void* payload);

struct TwD3DDeferBuffer {
    uint8_t*  data;
    uint32_t  capacity;
    uint32_t  used;
    uint32_t* offsets;
    uint32_t  tableCapacity;
    uint32_t  count;
    uint32_t  resetCounter;  // 0 to 63
    uint32_t  peak;
};
static_assert(sizeof(TwD3DDeferBuffer) == 40);

struct TwD3DSortItem {
    void*     payload;
    uint16_t* indices;
    uint16_t  indexCount;  // 2 or 3
    uint16_t  type;        // 2 line list, 4 triangle list
    float     key;
};
static_assert(sizeof(TwD3DSortItem) == 24);

extern TwD3DDeferBuffer* twD3DDefer;
extern TwD3DSortItem*    twD3DSortItems;
extern int32_t           twD3DSortCount, twD3DSortCap, twD3DSortNeed;
extern uint16_t*         twD3DMergeBuf;
extern int32_t           twD3DMergeCap;

int32_t TwIm2DRenderPrimitive(int32_t type, TwIm2DVertex* vertices, int32_t count);
int32_t TwIm2DRenderIndexedPrimitive(int32_t type, TwIm2DVertex* vertices, int32_t count, uint16_t* indices,
                                     int32_t indexCount);

int32_t twD3DIm2DLine(TwIm2DVertex* vertices, int32_t count, int32_t i0, int32_t i1);
int32_t twD3DIm2DTriangle(TwIm2DVertex* vertices, int32_t count, int32_t i0, int32_t i1, int32_t i2);
int32_t twD3DIm2DPrimitive(int32_t type, TwIm2DVertex* vertices, int32_t count);
int32_t twD3DIm2DIndexedPrimitive(int32_t type, TwIm2DVertex* vertices, int32_t count, uint16_t* indices,
                                  int32_t indexCount);

// Room for a frame that defers a world's sectors, alpha blended, its pages
// written now: a level's first such frame otherwise spends more on memory it
// touches for the first time than on drawing. Nothing before the device
// opens Im2D.
void twD3DIm2DReserve(uint32_t worldVertices, uint32_t worldPolygons);

void twD3DSaveState(TwD3DStateSnapshot* snapshot);
void twD3DRestoreState(const TwD3DStateSnapshot* snapshot);
int  twD3DSortCompare(const void* a, const void* b);

TwD3DDeferBuffer* twD3DDeferCreate();
void*             twD3DDeferAlloc(TwD3DDeferBuffer* buffer, uint32_t size, TwD3DDeferRunFunc run);
void              twD3DDeferRun(TwD3DDeferBuffer* buffer, int32_t order);
void              twD3DDeferReset(TwD3DDeferBuffer* buffer);
