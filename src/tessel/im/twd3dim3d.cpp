/*
 * Draws Im3D primitives by transforming the caller's vertices on the CPU and handing the result to
 * Im2D as indexed triangles and lines. A begin opens a level, the pipeline stages fill its
 * camera-space and screen-space vertices along with their clip codes, and the render calls then
 * reject, cull, clip or index each primitive and flush the lists. Nested levels share one pair of
 * buffers, each seeing its part through twD3DCamBase and twD3DTLBase, which must be reset whenever
 * the buffers move or the level changes. twD3DIm3DOpen has to run first to install the function
 * pointers, and twD3DIm3DCameraBegin has to set the projection values before vertices are
 * transformed.
 */
#include "tessel/im/twd3dim3d.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/im/twd3d.h"
#include "tessel/im/twrenderstate.h"

// Levels are used as a stack: twD3DIm3DDepth counts the open ones and twD3DIm3DLevel points at the
// innermost, or is null when none is open.
TwD3DIm3DLevel  twD3DIm3DLevels[kTwD3DIm3DMaxLevels];
TwD3DIm3DLevel* twD3DIm3DLevel;
int32_t         twD3DIm3DDepth;

// Parallel arrays: entry i of both buffers describes the same vertex. twD3DBufferSize is the
// number of entries both are known to hold, counted from the start and not from a level's base.
TwD3DCamVertex* twD3DCamBuffer;
TwIm2DVertex*   twD3DTLBuffer;
int32_t         twD3DBufferSize;
TwD3DCamVertex* twD3DCamBase;
TwIm2DVertex*   twD3DTLBase;

TwD3DIndexList twD3DTriIndices;
TwD3DIndexList twD3DLineIndices;

uint32_t* twD3DVertexBits;
int32_t   twD3DVertexBitsSize;

// Replaceable steps of the drawing path. twD3DIm3DOpen installs the defaults, and
// twD3DSetProjectionDefault picks the four clip and cull functions to suit the camera.
void (*twD3DSetProjection)(uint32_t);
void (*twD3DSetUVStage)(int32_t);
void (*twD3DIndexStart)();
int32_t (*twD3DIndexTri)(int32_t, int32_t, int32_t);
int32_t (*twD3DIndexLine)(int32_t, int32_t);
int32_t (*twD3DIndexFlush)();
int32_t (*twD3DClipLine)(int32_t, int32_t);
int32_t (*twD3DClipTri)(int32_t, int32_t, int32_t);
int32_t (*twD3DClipTriCull)(int32_t, int32_t, int32_t);
int32_t (*twD3DTriCull)(int32_t, int32_t, int32_t);

float   twD3DZScale, twD3DZShift;
float   twD3DXScale, twD3DYScale;
float   twD3DXOffset, twD3DYOffset;
float   twD3DNearZ, twD3DFarZ;
TwV2d   twD3DRecipWindow;
float   twD3DNearScreenZ, twD3DFarScreenZ;
int32_t twD3DParallel;

int32_t twIm3DGouraud = 1;
float   twD3DOneGroup = 1.0f;

float twD3DFogStart, twD3DFogEnd, twD3DFogScale;
float twD3DFogRange = 255.0f;

namespace {
constexpr int32_t kMaxEntries = 1 << 24;  // far past any 16-bit index
constexpr int32_t kIndexRange = 1 << 16;  // the vertex numbers a level's 16-bit indices reach
constexpr int32_t kClipAdds   = 20;       // room the clipper is given for one primitive

// One record serves all levels, so it is overwritten by the next instancing. The render calls read
// only the level and the buffers, which is why an outer level can still draw after an inner one
// ends.
TwD3DInstance* gIm3DRecord;

TwD3DInstanceData& dataOf(void* record) { return static_cast<TwD3DInstance*>(record)->data; }

void noMemory() { _twErrorRecord(kTwIdCore, kTwErrNoMemory); }

void* resize(void* block, size_t bytes) { return block ? twRealloc(block, bytes) : twMalloc(bytes); }

// Must follow each change of buffer or level, since the bases are plain pointers into memory that
// a realloc may move.
void resetBases()
{
    const int32_t base = twD3DIm3DLevel ? twD3DIm3DLevel->base : 0;
    twD3DCamBase       = twD3DCamBuffer ? twD3DCamBuffer + base : nullptr;
    twD3DTLBase        = twD3DTLBuffer ? twD3DTLBuffer + base : nullptr;
}

// In perspective the visible range of x and y is 0 to z, in parallel 0 to 1. A perspective point
// at x = 3, y = 1, z = 2 gets only the right bit if its depth is in range. The clipper works with
// the same edges, so the two must change together.
uint8_t clipCode(float x, float y, float z)
{
    const float edge = twD3DParallel ? 1.0f : z;
    uint8_t     code = 0;
    if (std::signbit(x))
        code |= kTwClipLeft;
    if (x > edge)
        code |= kTwClipRight;
    if (std::signbit(y))
        code |= kTwClipTop;
    if (y > edge)
        code |= kTwClipBottom;
    if (z < twD3DNearZ)
        code |= kTwClipNear;
    if (z > twD3DFarZ)
        code |= kTwClipFar;
    return code;
}

uint32_t transformFog(float z)
{
    int32_t index;
    if (z <= twD3DFogStart)
        index = 0;
    else if (z >= twD3DFogEnd)
        index = 255;
    else
        index = twD3DFogClamp((z - twD3DFogStart) * twD3DFogScale);
    return twD3DFogAlphaTable[index];
}

// Not positive as a 32-bit pattern: zero, −0.0 and every negative.
bool notPositive(float k) { return std::bit_cast<int32_t>(k) <= 0; }

// Tests against vertexCount, not usedCount, so a caller cannot name the clipper's temporary
// vertices.
bool inLevel(std::initializer_list<int32_t> vertices)
{
    for (int32_t v : vertices)
        if (v < 0 || v >= twD3DIm3DLevel->vertexCount)
            return false;
    return true;
}

uint8_t codeOf(int32_t v) { return twD3DCamBase[v].clip; }

int32_t listAppend(TwD3DIndexList* list, uint32_t room, uint32_t grow, std::initializer_list<int32_t> v)
{
    // Grows before the list is full, and in larger steps than one primitive needs. The triangle
    // list starts with a capacity of 1, so the first triangle grows it to 66; the next growth
    // comes at count 63 and goes to 129. When growing fails, nothing is appended and the list
    // stays usable.
    if (list->capacity < list->count + room && !twD3DIndexListGrow(list, list->count + grow))
        return 0;
    for (int32_t i : v)
        list->data[list->count++] = uint16_t(i);
    return 1;
}

bool createList(TwD3DIndexList* list)
{
    *list = {};
    return twD3DIndexListGrow(list, 1) != 0;
}

void destroyList(TwD3DIndexList* list)
{
    if (list->data)
        twFree(list->data);
    *list = {};
}

void freeBlock(void* block)
{
    if (block)
        twFree(block);
}
}  // namespace

int32_t twD3DIm3DBegin(TwRenderPipeline* pipeline)
{
    // A failed begin leaves depth and level as they were, so it must not be paired with an end.
    if (!pipeline || twD3DIm3DDepth >= kTwD3DIm3DMaxLevels)
        return 0;
    // Each level starts past the vertices of the one it nests in.
    const TwD3DIm3DLevel* outer = twD3DIm3DDepth > 0 ? &twD3DIm3DLevels[twD3DIm3DDepth - 1] : nullptr;
    TwD3DIm3DLevel&       level = twD3DIm3DLevels[twD3DIm3DDepth];
    level.uvStage               = twD3DUVNone;
    level.orClip                = 0;
    // Until vertices are transformed the level counts as fully outside, so the render calls return
    // success and draw nothing.
    level.andClip               = kTwClipAll;
    // Only vertexCount is skipped, not the outer level's clipper vertices: each draw starts those
    // again. An outer level at base 0 with 100 vertices puts this one at base 100.
    level.base                  = outer ? outer->base + outer->vertexCount : 0;
    level.vertexCount           = 0;
    level.usedCount             = 0;
    twD3DIm3DLevel              = &level;
    ++twD3DIm3DDepth;
    resetBases();
    return 1;
}

int32_t twD3DIm3DEnd()
{
    if (twD3DIm3DDepth == 0)
        return 0;
    --twD3DIm3DDepth;
    twD3DIm3DLevel = twD3DIm3DDepth > 0 ? &twD3DIm3DLevels[twD3DIm3DDepth - 1] : nullptr;
    resetBases();
    return 1;
}

// n is counted from the current level's base, so the outer levels' vertices are kept. Growing can
// move both buffers, so pointers or references taken from the bases before the call are no longer
// valid.
int32_t twD3DIm3DGrow(int32_t n)
{
    const int64_t base  = twD3DIm3DLevel ? twD3DIm3DLevel->base : 0;
    const int64_t total = base + n;
    if (n < 0 || total > kMaxEntries) {
        noMemory();
        return 0;
    }
    // Each block is stored as soon as it is resized, because the old address may be gone. If only
    // one succeeds, twD3DBufferSize keeps its old value, which both blocks still cover.
    void* cam = resize(twD3DCamBuffer, size_t(total) * sizeof(TwD3DCamVertex));
    if (cam)
        twD3DCamBuffer = static_cast<TwD3DCamVertex*>(cam);
    void* tl = resize(twD3DTLBuffer, size_t(total) * sizeof(TwIm2DVertex));
    if (tl)
        twD3DTLBuffer = static_cast<TwIm2DVertex*>(tl);
    resetBases();
    if (!cam || !tl) {
        noMemory();
        return 0;
    }
    twD3DBufferSize = int32_t(total);
    return 1;
}

// extra must be at least need, because growth is sized by extra alone. Asking for more than is
// needed keeps a run of clipped primitives from reallocating each time.
int32_t twD3DIm3DMakeRoom(int32_t need, int32_t extra)
{
    const TwD3DIm3DLevel& l = *twD3DIm3DLevel;
    if (int64_t(l.base) + l.usedCount + need <= twD3DBufferSize)
        return 1;
    return twD3DIm3DGrow(l.usedCount + extra);
}

void twD3DSetUVStageDefault(int32_t flag)
{
    if (twD3DIm3DLevel)
        twD3DIm3DLevel->uvStage = (flag & 2) ? twD3DUVCopy : twD3DUVNone;
}

void* twD3DIm3DInstance(void* input)
{
    // The input arrives as an untyped pointer, so this layout has to match the caller's structure
    // field by field.
    struct Input {
        const uint8_t*  vertices;
        int32_t         count;
        uint32_t        flags;
        const TwMatrix* matrix;
        int32_t         instanced;
    };
    Input*          in     = static_cast<Input*>(input);
    const TwCamera* camera = static_cast<const TwCamera*>(TwEngineInstance->curCamera);
    if (!twD3DIm3DLevel || !gIm3DRecord || !camera || in->count < 0 || (in->count > 0 && !in->vertices))
        return nullptr;
    // A count of exactly 65536 is accepted, as its last vertex is number 65535.
    if (in->count > kIndexRange) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);  // past what 16-bit indices can name
        return nullptr;
    }
    // Moves flag bit 0 to bit 1, which is the bit twD3DSetUVStageDefault tests: flags = 1 passes 2
    // and selects twD3DUVCopy, flags = 0 selects twD3DUVNone.
    twD3DSetUVStage(int32_t((in->flags * 2) & 2));
    TwD3DInstanceData& d = gIm3DRecord->data;
    d.litFlag            = 0;
    d.vertexCount        = in->count;
    d.vertices           = const_cast<uint8_t*>(in->vertices);
    // With a matrix, the record holds the product that takes vertices straight to camera space.
    // Without one the vertices are already in world space and the record points at the camera's
    // own view matrix, not at a copy.
    if (in->matrix) {
        TwMatrixMultiply(&d.ownMatrix, in->matrix, &camera->viewMatrix);
        d.matrix = &d.ownMatrix;
    } else {
        d.matrix = &camera->viewMatrix;
    }
    TwD3DIm3DLevel& level = *twD3DIm3DLevel;
    // A quarter more than the count leaves room for clipper vertices: 400 vertices ask for 500
    // entries. If growing fails, the level is emptied and marked fully outside, so later draws do
    // nothing.
    const int64_t   want  = int64_t(in->count) + in->count / 4;
    if (level.base + want > twD3DBufferSize && (want > kMaxEntries || !twD3DIm3DGrow(int32_t(want)))) {
        level.vertexCount = 0;
        level.andClip     = kTwClipAll;
        return nullptr;
    }
    level.vertexCount = in->count;
    in->instanced     = 1;
    return gIm3DRecord;
}

void twD3DIm3DTransform(void* record)
{
    const TwD3DInstanceData& d = dataOf(record);
    TwD3DIm3DLevel&          level = *twD3DIm3DLevel;
    const TwMatrix&          m     = *d.matrix;
    // orClip gathers the planes violated by at least one vertex, andClip those violated by the
    // whole batch. With no vertices andClip keeps its starting value, so an empty batch is treated
    // as outside.
    uint32_t                 orClip = 0, andClip = kTwClipAll;
    for (int32_t i = 0; i < d.vertexCount; i++) {
        const float* p  = reinterpret_cast<const float*>(d.vertices + size_t(i) * size_t(d.stride));
        const float  px = p[0], py = p[1], pz = p[2];
        TwD3DCamVertex& c = twD3DCamBase[i];
        c.x               = m.right.x * px + m.up.x * py + m.at.x * pz + m.pos.x;
        c.y               = m.right.y * px + m.up.y * py + m.at.y * pz + m.pos.y;
        float z           = m.right.z * px + m.up.z * py;
        z                 = z + m.at.z * pz;
        c.z               = z + m.pos.z;
        c.clip            = clipCode(c.x, c.y, c.z);
        orClip |= c.clip;
        andClip &= c.clip;
        // A vertex outside keeps no valid screen position, and its z may be zero or negative, so
        // it is not divided. Primitives using it go through the clipper, which works from the
        // camera-space entry.
        if (c.clip)
            continue;
        TwIm2DVertex& s = twD3DTLBase[i];
        if (twD3DParallel) {
            s.x   = c.x * twD3DXScale + twD3DXOffset;
            s.y   = c.y * twD3DYScale + twD3DYOffset;
            s.z   = twD3DZScale * c.z + twD3DZShift;
            s.rhw = 1.0f;
        } else {
            const float q = 1.0f / c.z;
            s.x           = (c.x * q) * twD3DXScale + twD3DXOffset;
            s.y           = (c.y * q) * twD3DYScale + twD3DYOffset;
            s.z           = twD3DZScale * q + twD3DZShift;
            s.rhw         = q;
        }
        s.specular = transformFog(c.z);
    }
    // The level must be updated before uvStage runs, because twD3DUVCopy reads orClip from it. A
    // batch wholly outside one plane needs no texture coordinates, as its draws return early.
    level.orClip  = orClip;
    level.andClip = andClip;
    if (andClip == 0)
        level.uvStage(static_cast<TwD3DInstance*>(record));
}

void twD3DUVCopy(TwD3DInstance* record)
{
    const TwD3DInstanceData& d   = record->data;
    const bool               all = twD3DIm3DLevel->orClip == 0;
    for (int32_t i = 0; i < d.vertexCount; i++) {
        const uint8_t*  p = d.vertices + size_t(i) * size_t(d.stride) + 28;
        TwD3DCamVertex& c = twD3DCamBase[i];
        // The camera entry gets its coordinates even when the vertex is outside, since the clipper
        // interpolates from them.
        std::memcpy(&c.u, p, 4);
        std::memcpy(&c.v, p + 4, 4);
        if (all || c.clip == 0) {
            twD3DTLBase[i].u = c.u;
            twD3DTLBase[i].v = c.v;
        }
    }
}

void twD3DUVNone(TwD3DInstance*) {}
void twD3DIm3DNothing(void*) {}
void twD3DIm3DNothing6(void*) {}

void twD3DIm3DColors(void* record)
{
    const TwD3DInstanceData& d = dataOf(record);
    // Vertices outside get their colour too, because the clipper blends from the diffuse value of
    // the outside vertex. Bytes 0x11, 0x22, 0x33, 0xFF pack to 0xFF112233.
    for (int32_t i = 0; i < d.vertexCount; i++) {
        const uint8_t* c = d.vertices + size_t(i) * size_t(d.stride) + 24;  // red, green, blue, alpha
        twD3DTLBase[i].diffuse = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
}

// Fills four stages and leaves the transform stage alone. The render stage does nothing because
// drawing is started later by the render calls.
void twD3DIm3DPipeline(TwRenderPipeline* pipeline)
{
    pipeline->instance = twD3DIm3DInstance;
    pipeline->prelight = twD3DIm3DNothing;
    pipeline->colours  = twD3DIm3DColors;
    pipeline->render   = twD3DIm3DNothing6;
}

int32_t twD3DIm3DRenderState(int32_t state, void* value)
{
    if (state == twRsShadeMode)
        twIm3DGouraud = reinterpret_cast<intptr_t>(value) == 2;
    return 1;
}

// Perspective needs two culling tests, one on screen positions and one in camera space for
// triangles that have vertices without a screen position. The parallel test reads camera space
// only, so it serves both cases.
void twD3DSetProjectionDefault(uint32_t projection)
{
    if (projection == twParallel) {
        twD3DClipLine    = twD3DClipLineParallel;
        twD3DTriCull     = twD3DTriCullParallel;
        twD3DClipTri     = twD3DClipTriParallel;
        twD3DClipTriCull = twD3DTriCullParallel;
    } else {
        twD3DClipLine    = twD3DClipLinePersp;
        twD3DTriCull     = twD3DTriCullPersp;
        twD3DClipTri     = twD3DClipTriPersp;
        twD3DClipTriCull = twD3DClipTriCullPersp;
    }
}

// Copies the camera's values for the transform and the clipper, so a change to the camera has no
// effect here until this runs again. Without a frame buffer the scales and offsets become 0.
void twD3DIm3DCameraBegin(TwCamera* camera)
{
    twD3DSetProjection(camera->projectionType);
    twD3DParallel    = camera->projectionType == twParallel;
    twD3DZScale      = camera->zScale;
    twD3DZShift      = camera->zShift;
    const TwRaster* r = camera->frameBuffer;
    twD3DXScale      = r ? float(r->width) : 0.0f;
    twD3DYScale      = r ? float(r->height) : 0.0f;
    twD3DXOffset     = r ? float(r->offsetX) : 0.0f;
    twD3DYOffset     = r ? float(r->offsetY) : 0.0f;
    twD3DNearZ       = camera->nearPlane;
    twD3DFarZ        = camera->farPlane;
    twD3DRecipWindow = camera->recipViewWindow;
    twD3DNearScreenZ = TwIm2DGetNearScreenZ();
    twD3DFarScreenZ  = TwIm2DGetFarScreenZ();
    TwRenderStateSet(twRsZTestEnable, reinterpret_cast<void*>(1));
    TwRenderStateSet(twRsZWriteEnable, reinterpret_cast<void*>(1));
}

int32_t twD3DIndexListGrow(TwD3DIndexList* list, uint32_t capacity)
{
    // The existing entries are kept, and on failure the old block and capacity stay in place.
    void* data = resize(list->data, size_t(capacity) * sizeof(uint16_t));
    if (!data) {
        noMemory();
        return 0;
    }
    list->data     = static_cast<uint16_t*>(data);
    list->capacity = capacity;
    return 1;
}

int32_t twD3DIndexListResize(TwD3DIndexList* list, uint32_t capacity)
{
    return list->capacity >= capacity ? 1 : twD3DIndexListGrow(list, capacity);
}

int32_t twD3DVertexBitsAlloc(int32_t n)
{
    // Rounds so that each 32-bit word touched is complete: 33 bits take 64 / 8 = 8 bytes, two
    // words. The bits are cleared on each call, so earlier marks are lost.
    const size_t bytes = n > 0 ? size_t((int64_t(n) + 31) / 8) : 1;
    void*        bits  = resize(twD3DVertexBits, bytes);
    if (!bits) {
        noMemory();
        return 0;
    }
    std::memset(bits, 0, bytes);
    twD3DVertexBits     = static_cast<uint32_t*>(bits);
    twD3DVertexBitsSize = n;
    return 1;
}

void twD3DIndexStartDefault()
{
    // Drops the clipper vertices of the previous draw, so new ones are again placed right after
    // the caller's.
    twD3DIm3DLevel->usedCount = twD3DIm3DLevel->vertexCount;
    twD3DTriIndices.count     = 0;
    twD3DLineIndices.count    = 0;
}

int32_t twD3DIndexTriDefault(int32_t a, int32_t b, int32_t c)
{
    return listAppend(&twD3DTriIndices, 6, 66, {a, b, c});
}

int32_t twD3DIndexLineDefault(int32_t a, int32_t b) { return listAppend(&twD3DLineIndices, 4, 64, {a, b}); }

int32_t twD3DIndexFlushDefault()
{
    // Passes usedCount rather than vertexCount so that the clipper's vertices are included. The
    // lists are not emptied here, so twD3DIndexStart must run before anything new is gathered.
    const int32_t used = twD3DIm3DLevel->usedCount;
    if (twD3DTriIndices.count)
        TwIm2DRenderIndexedPrimitive(twPrimTypeTriList, twD3DTLBase, used, twD3DTriIndices.data,
                                     int32_t(twD3DTriIndices.count));
    if (twD3DLineIndices.count)
        TwIm2DRenderIndexedPrimitive(twPrimTypeLineList, twD3DTLBase, used, twD3DLineIndices.data,
                                     int32_t(twD3DLineIndices.count));
    return 1;
}

int32_t twD3DTriCullPersp(int32_t a, int32_t b, int32_t c)
{
    const TwIm2DVertex &A = twD3DTLBase[a], &B = twD3DTLBase[b], &C = twD3DTLBase[c];
    // Twice the signed screen area. With y pointing down, A (0,0), B (0,10), C (10,10) gives 100
    // and is kept; the reverse order gives -100 and is culled, as is a triangle of zero area. Call
    // it only when the three clip codes are 0, since only then are the screen positions filled in.
    const float         k = (A.x - B.x) * (C.y - B.y) - (A.y - B.y) * (C.x - B.x);
    return notPositive(k);
}

int32_t twD3DTriCullParallel(int32_t a, int32_t b, int32_t c)
{
    const TwD3DCamVertex &A = twD3DCamBase[a], &B = twD3DCamBase[b], &C = twD3DCamBase[c];
    const float           k = (A.x - B.x) * (C.y - B.y) - (A.y - B.y) * (C.x - B.x);
    // Only the sign counts, so an area of +0 is kept here, while the perspective test culls it.
    return std::signbit(k);
}

int32_t twD3DClipTriCullPersp(int32_t a, int32_t b, int32_t c)
{
    const TwD3DCamVertex &A = twD3DCamBase[a], &B = twD3DCamBase[b], &C = twD3DCamBase[c];
    const float           ux = A.x - B.x, uy = A.y - B.y, uz = A.z - B.z;
    const float           vx = C.x - B.x, vy = C.y - B.y, vz = C.z - B.z;
    // The normal of the triangle's plane, dotted with A, tells on which side of the plane the eye
    // at the origin lies. It needs no division by z, so it also works for vertices at or behind
    // the camera.
    const float           nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const float           d  = A.z * nz + A.y * ny + A.x * nx;
    return notPositive(d);
}

namespace {
// The clipper's vertices follow the level's and are indexed in 16 bits too:
// when they would pass that range, what is gathered is drawn and they start over.
bool roomToClip()
{
    const TwD3DIm3DLevel& l = *twD3DIm3DLevel;
    // At 65530 level vertices even a fresh start would need numbers up to 65550, so the primitive
    // fails. Otherwise the flush must come before the start, which empties the lists.
    if (l.usedCount + kClipAdds > kIndexRange) {
        if (l.vertexCount + kClipAdds > kIndexRange)
            return false;
        twD3DIndexFlush();
        twD3DIndexStart();
    }
    return twD3DIm3DMakeRoom(kClipAdds, 50);
}
}  // namespace

int32_t twD3DRenderLineIndices(int32_t a, int32_t b)
{
    const uint8_t ca = codeOf(a), cb = codeOf(b);
    // A shared bit means both ends are beyond the same plane, so nothing can be visible and that
    // counts as success. Ends outside different planes may still cross the view and go to the
    // clipper.
    if (ca & cb)
        return 1;
    if (ca | cb)
        return roomToClip() ? twD3DClipLine(a, b) : 0;
    return twD3DIndexLine(a, b);
}

int32_t twD3DRenderTriIndices(int32_t a, int32_t b, int32_t c)
{
    const uint8_t ca = codeOf(a), cb = codeOf(b), cc = codeOf(c);
    if (ca & cb & cc)
        return 1;
    if (ca | cb | cc) {
        // Culling comes first so that a back-facing triangle uses up no clipper vertices.
        if (twD3DClipTriCull(a, b, c))
            return 1;
        return roomToClip() ? twD3DClipTri(a, b, c) : 0;
    }
    if (twD3DTriCull(a, b, c))
        return 1;
    return twD3DIndexTri(a, b, c);
}

int32_t twD3DIm3DRenderLine(int32_t a, int32_t b)
{
    if (!twD3DIm3DLevel || !inLevel({a, b}))
        return 0;
    if (twD3DIm3DLevel->andClip)
        return 1;
    twD3DIndexStart();
    const int32_t ok = twD3DRenderLineIndices(a, b);
    // The flush is called before ok is looked at, so what was gathered is drawn even when a
    // primitive failed.
    return twD3DIndexFlush() && ok;
}

int32_t twD3DIm3DRenderTriangle(int32_t a, int32_t b, int32_t c)
{
    if (!twD3DIm3DLevel || !inLevel({a, b, c}))
        return 0;
    if (twD3DIm3DLevel->andClip)
        return 1;
    twD3DIndexStart();
    const int32_t ok = twD3DRenderTriIndices(a, b, c);
    return twD3DIndexFlush() && ok;
}

namespace {
// Walks the primitives of a type over n vertex numbers read through `at`; a
// primitive naming a vertex outside the level is left out and fails the draw.
template <typename At>
int32_t walk(int32_t type, int32_t n, At at)
{
    twD3DIndexStart();
    int32_t ok    = 1;
    auto    line  = [&](int32_t i, int32_t j) {
        const int32_t a = at(i), b = at(j);
        ok &= inLevel({a, b}) ? twD3DRenderLineIndices(a, b) : 0;
    };
    auto tri = [&](int32_t i, int32_t j, int32_t k) {
        const int32_t a = at(i), b = at(j), c = at(k);
        ok &= inLevel({a, b, c}) ? twD3DRenderTriIndices(a, b, c) : 0;
    };
    switch (type) {
    case twPrimTypeLineList:
        // Leftover vertices are ignored: 7 vertices in a triangle list make 2 triangles. The other
        // loops run zero times when n is too small or negative.
        for (int32_t k = 0; k < n / 2; k++)
            line(2 * k, 2 * k + 1);
        break;
    case twPrimTypePolyLine:
        for (int32_t k = 0; k < n - 1; k++)
            line(k, k + 1);
        break;
    case twPrimTypeTriList:
        for (int32_t k = 0; k < n / 3; k++)
            tri(3 * k, 3 * k + 1, 3 * k + 2);
        break;
    case twPrimTypeTriStrip:
        for (int32_t k = 0; k < n - 2; k++)
            if (k & 1)
                tri(k, k + 2, k + 1);
            else
                tri(k, k + 1, k + 2);
        break;
    case twPrimTypeTriFan:
        for (int32_t k = 0; k < n - 2; k++)
            tri(0, k + 1, k + 2);
        break;
    default:
        // An unknown type draws nothing and still returns success.
        break;
    }
    return twD3DIndexFlush() && ok;
}
}  // namespace

int32_t twD3DIm3DRenderPrimitive(int32_t type)
{
    if (!twD3DIm3DLevel)
        return 0;
    if (twD3DIm3DLevel->andClip)
        return 1;
    return walk(type, twD3DIm3DLevel->vertexCount, [](int32_t i) { return i; });
}

int32_t twD3DIm3DRenderIndexedPrimitive(int32_t type, uint16_t* indices, int32_t count)
{
    if (!twD3DIm3DLevel || (count > 0 && !indices))
        return 0;
    if (twD3DIm3DLevel->andClip)
        return 1;
    // The numbers come straight from the caller, so walk checks each one against the level before
    // use.
    return walk(type, count, [indices](int32_t i) { return int32_t(indices[i]); });
}

void* twD3DIm3DOpen(void* instance, int32_t, int32_t)
{
    twD3DSetProjection = twD3DSetProjectionDefault;
    twD3DSetUVStage    = twD3DSetUVStageDefault;
    twD3DIndexStart    = twD3DIndexStartDefault;
    twD3DIndexTri      = twD3DIndexTriDefault;
    twD3DIndexLine     = twD3DIndexLineDefault;
    twD3DIndexFlush    = twD3DIndexFlushDefault;
    twD3DSetProjectionDefault(twPerspective);
    // destroyList accepts a list that was never filled, so one cleanup covers a failure of either
    // list.
    if (!createList(&twD3DTriIndices) || !createList(&twD3DLineIndices)) {
        destroyList(&twD3DTriIndices);
        destroyList(&twD3DLineIndices);
        return nullptr;
    }
    twD3DIm3DDepth = 0;
    twD3DIm3DLevel = nullptr;
    twIm3DGouraud  = 1;
    twIm3DSetEntries(twD3DIm3DBegin, twD3DIm3DEnd);
    TwDevice& device                  = static_cast<TwGlobals*>(instance)->device;
    device.im3DRenderLine             = twD3DIm3DRenderLine;
    device.im3DRenderTriangle         = twD3DIm3DRenderTriangle;
    device.im3DRenderPrimitive        = twD3DIm3DRenderPrimitive;
    device.im3DRenderIndexedPrimitive = twD3DIm3DRenderIndexedPrimitive;
    gIm3DRecord = static_cast<TwD3DInstance*>(twMalloc(sizeof(TwD3DInstance)));
    if (!gIm3DRecord) {
        destroyList(&twD3DTriIndices);
        destroyList(&twD3DLineIndices);
        return nullptr;
    }
    std::memset(gIm3DRecord, 0, sizeof *gIm3DRecord);
    // The stages read a position at byte 0, a colour at 24 and two texture floats at 28, so one
    // vertex spans 36 bytes.
    gIm3DRecord->data.stride = 36;
    return instance;
}

void* twD3DIm3DClose(void* instance, int32_t, int32_t)
{
    freeBlock(twD3DVertexBits);
    freeBlock(twD3DCamBuffer);
    freeBlock(twD3DTLBuffer);
    freeBlock(gIm3DRecord);
    twD3DVertexBits     = nullptr;
    twD3DVertexBitsSize = 0;
    twD3DCamBuffer      = nullptr;
    twD3DTLBuffer       = nullptr;
    gIm3DRecord         = nullptr;
    twD3DBufferSize     = 0;
    destroyList(&twD3DTriIndices);
    destroyList(&twD3DLineIndices);
    // Runs after the buffer pointers are cleared, so both bases become null instead of pointing
    // into freed memory.
    resetBases();
    return instance;
}
