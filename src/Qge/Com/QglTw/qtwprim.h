#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

int qtwPrimSystemInitialize();
int qtwPrimSystemShutdown();

// An engine primitive vertex: engine units, or pixels in 2-D.
struct QtwPrimVertex {
    float   x, y, z, w;
    float   u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(QtwPrimVertex) == 28);

// Each record starts with the Slot32Handle of a material whose pass-0 texture is drawn (0: none).
struct QtwPrimLine {
    uint32_t       material;
    QtwPrimVertex* v[2];
};
struct QtwPrimTriangle {
    uint32_t       material;
    QtwPrimVertex* v[3];
};
struct QtwPrimQuad {
    uint32_t       material;
    QtwPrimVertex* v[4];
};
struct QtwPrimStrip {
    uint32_t        material;
    QtwPrimVertex** v;
    int32_t         count;
};
struct QtwPrimPoly {  // a triangle fan
    uint32_t        material;
    QtwPrimVertex** v;
    int32_t         count;
};

// Flags: bits 0-23 the render-state word, bit 24 camera space, bit 25 2-D screen coordinates.
constexpr uint32_t kQtwPrimCamera = 0x1000000u;
constexpr uint32_t kQtwPrim2D     = 0x2000000u;

// Each draws count records, the matrix (or null) applied to every position
// first, and returns the graphics library's last result.
int qtwprimDrawLines(uint32_t flags, const QtwPrimLine* lines, int32_t count, const QMatrix* m);
int qtwprimDrawTriangles(uint32_t flags, const QtwPrimTriangle* triangles, int32_t count, const QMatrix* m);
int qtwprimDrawQuads(uint32_t flags, const QtwPrimQuad* quads, int32_t count, const QMatrix* m);
int qtwprimDrawStrips(uint32_t flags, const QtwPrimStrip* strips, int32_t count, const QMatrix* m);
int qtwprimDrawPolys(uint32_t flags, const QtwPrimPoly* polys, int32_t count, const QMatrix* m);

// Clips a 2-D polygon to the rectangle x0, y0, x1, y1 and draws it: the
// vertex count drawn, 0 when fewer than three are left.
int qtwprimClipPoly(uint32_t flags, uint32_t material, QtwPrimVertex* const* v, int32_t count, const QMatrix* m,
                    const float* rect);

// The primitive slots, in the order the engine's callers index them.
struct QglPrimInterface {
    int (*initialize)();
    int (*shutdown)();
    int (*drawLines)(uint32_t flags, const QtwPrimLine* lines, int32_t count, const QMatrix* m);
    int (*drawTriangles)(uint32_t flags, const QtwPrimTriangle* triangles, int32_t count, const QMatrix* m);
    int (*drawStrips)(uint32_t flags, const QtwPrimStrip* strips, int32_t count, const QMatrix* m);
    int (*drawPolys)(uint32_t flags, const QtwPrimPoly* polys, int32_t count, const QMatrix* m);
};
extern QglPrimInterface gQglPrimInterface;
