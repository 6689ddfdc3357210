#pragma once
// The D3D back end's side of immediate mode 3D and of every render pipeline:
// nesting levels, camera-space and screen vertex buffers, the transform,
// texture-coordinate and colour stages, index lists, primitive walkers and
// back-face culls. The clipper (twd3dclip) appends to the same buffers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <xmmintrin.h>

#include "tessel/im/twim2d.h"
#include "tessel/im/twpipeline.h"

struct TwCamera;

// lrintf without the call into the C library, which is most of a lit
// vertex's colour stage: the same conversion, in the current rounding mode,
// out of range or NaN giving the same 0x8000000000000000.
inline long twD3DRound(float v) { return _mm_cvtss_si64(_mm_set_ss(v)); }

// Camera-space entry, parallel to the screen vertex of the same number.
struct TwD3DCamVertex {
    float   x, y, z;
    uint8_t clip;
    uint8_t pad[3];
    float   colour[4];  // red, green, blue, alpha in 0..255: the lighting accumulator
    float   u, v;
};
static_assert(sizeof(TwD3DCamVertex) == 40);
static_assert(offsetof(TwD3DCamVertex, clip) == 12);
static_assert(offsetof(TwD3DCamVertex, u) == 32);

enum : uint8_t {
    kTwClipLeft   = 0x01,  // x negative
    kTwClipRight  = 0x02,  // x > z (parallel: x > 1)
    kTwClipTop    = 0x04,  // y negative
    kTwClipBottom = 0x08,  // y > z (parallel: y > 1)
    kTwClipNear   = 0x10,
    kTwClipFar    = 0x20,
    kTwClipAll    = 0x3F,
};

using TwD3DUVFunc = void (*)(TwD3DInstance* record);

struct TwD3DIm3DLevel {
    TwD3DUVFunc uvStage;
    uint32_t    orClip;
    uint32_t    andClip;      // 0x3F while the level has no vertices
    int32_t     base;         // first buffer entry of the level
    int32_t     vertexCount;
    int32_t     usedCount;    // with the vertices the clipper appends
};

struct TwD3DIndexList {
    uint16_t* data;
    uint32_t  capacity;
    uint32_t  count;
};

constexpr int32_t kTwD3DIm3DMaxLevels = 10;

extern TwD3DIm3DLevel  twD3DIm3DLevels[kTwD3DIm3DMaxLevels];
extern TwD3DIm3DLevel* twD3DIm3DLevel;  // null outside every block
extern int32_t         twD3DIm3DDepth;

extern TwD3DCamVertex* twD3DCamBuffer;
extern TwIm2DVertex*   twD3DTLBuffer;
extern int32_t         twD3DBufferSize;  // entries of both buffers
extern TwD3DCamVertex* twD3DCamBase;     // the current level's first entries
extern TwIm2DVertex*   twD3DTLBase;

extern TwD3DIndexList twD3DTriIndices;
extern TwD3DIndexList twD3DLineIndices;

extern uint32_t* twD3DVertexBits;  // one mark bit per vertex, for the mesh renderer
extern int32_t   twD3DVertexBitsSize;

// Hooks, replaceable; the index hooks and the clippers answer 0 when they ran
// out of memory, so that the draw reports failure instead of writing past an end.
extern void (*twD3DSetProjection)(uint32_t projection);
extern void (*twD3DSetUVStage)(int32_t flag);
extern void (*twD3DIndexStart)();
extern int32_t (*twD3DIndexTri)(int32_t a, int32_t b, int32_t c);
extern int32_t (*twD3DIndexLine)(int32_t a, int32_t b);
extern int32_t (*twD3DIndexFlush)();
extern int32_t (*twD3DClipLine)(int32_t a, int32_t b);
extern int32_t (*twD3DClipTri)(int32_t a, int32_t b, int32_t c);
extern int32_t (*twD3DClipTriCull)(int32_t a, int32_t b, int32_t c);  // 1: culled
extern int32_t (*twD3DTriCull)(int32_t a, int32_t b, int32_t c);      // 1: culled

// Per camera, set by its begin update.
extern float   twD3DZScale, twD3DZShift;
extern float   twD3DXScale, twD3DYScale;    // the raster's width and height
extern float   twD3DXOffset, twD3DYOffset;  // its offsets inside its top raster
extern float   twD3DNearZ, twD3DFarZ;
extern TwV2d   twD3DRecipWindow;
extern float   twD3DNearScreenZ, twD3DFarScreenZ;
extern int32_t twD3DParallel;  // 1 for a parallel camera

extern int32_t twIm3DGouraud;  // 0: flat shading, the clipper keeps the first vertex's colour
extern float   twD3DOneGroup;

// Pipeline stages and hooks of the back end.
void* twD3DIm3DInstance(void* input);
void  twD3DIm3DNothing(void* record);
void  twD3DIm3DNothing6(void* record);
void  twD3DIm3DColors(void* record);
void  twD3DUVCopy(TwD3DInstance* record);
void  twD3DUVNone(TwD3DInstance* record);
int32_t twD3DIm3DBegin(TwRenderPipeline* pipeline);
int32_t twD3DIm3DEnd();
int32_t twD3DIm3DGrow(int32_t n);  // both buffers to base + n entries
void    twD3DIm3DCameraBegin(TwCamera* camera);
int32_t twD3DIm3DRenderState(int32_t state, void* value);
void    twD3DIm3DPipeline(TwRenderPipeline* pipeline);

void    twD3DSetProjectionDefault(uint32_t projection);
void    twD3DSetUVStageDefault(int32_t flag);
void    twD3DIndexStartDefault();
int32_t twD3DIndexTriDefault(int32_t a, int32_t b, int32_t c);
int32_t twD3DIndexLineDefault(int32_t a, int32_t b);
int32_t twD3DIndexFlushDefault();
int32_t twD3DIndexListGrow(TwD3DIndexList* list, uint32_t capacity);
int32_t twD3DIndexListResize(TwD3DIndexList* list, uint32_t capacity);  // to at least capacity
int32_t twD3DVertexBitsAlloc(int32_t n);
// Room for the clipper's vertices: past base + used + need, grown to used + extra past the base.
int32_t twD3DIm3DMakeRoom(int32_t need, int32_t extra);

int32_t twD3DTriCullPersp(int32_t a, int32_t b, int32_t c);
int32_t twD3DTriCullParallel(int32_t a, int32_t b, int32_t c);
int32_t twD3DClipTriCullPersp(int32_t a, int32_t b, int32_t c);

// 1 when drawn or rejected, 0 when a list or buffer could not grow.
int32_t twD3DRenderLineIndices(int32_t a, int32_t b);
int32_t twD3DRenderTriIndices(int32_t a, int32_t b, int32_t c);

int32_t twD3DIm3DRenderLine(int32_t a, int32_t b);
int32_t twD3DIm3DRenderTriangle(int32_t a, int32_t b, int32_t c);
int32_t twD3DIm3DRenderPrimitive(int32_t type);
int32_t twD3DIm3DRenderIndexedPrimitive(int32_t type, uint16_t* indices, int32_t count);

// A fog index from (z − fog start) · fog scale, kept inside the 256-entry table:
// fog types 2 and 3 start at 0 with the scale of the camera's fog plane, and a
// fog plane at the far plane makes the scale infinite.
inline int32_t twD3DFogClamp(float f)
{
    if (!(f > 0.0f))
        return 0;
    if (f >= 255.0f)
        return 255;
    return int32_t(twD3DRound(f));  // by the rounding mode in force
}

// The clipper.
int32_t twD3DClipTriPersp(int32_t a, int32_t b, int32_t c);
int32_t twD3DClipTriParallel(int32_t a, int32_t b, int32_t c);
int32_t twD3DClipLinePersp(int32_t a, int32_t b);
int32_t twD3DClipLineParallel(int32_t a, int32_t b);
