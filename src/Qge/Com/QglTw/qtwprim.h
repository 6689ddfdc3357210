#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

// Immediate primitives; the primitives module fills these in.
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

// Flags: bits 0-23 the render-state word, bit 24 camera space, bit 25 2-D screen coordinates.
constexpr uint32_t kQtwPrimCamera = 0x1000000u;
constexpr uint32_t kQtwPrim2D     = 0x2000000u;

int qtwprimDrawLines(uint32_t flags, const QtwPrimLine* lines, int32_t count, const QMatrix* m);
int qtwprimDrawTriangles(uint32_t flags, const QtwPrimTriangle* triangles, int32_t count, const QMatrix* m);
int qtwprimDrawQuads(uint32_t flags, const QtwPrimQuad* quads, int32_t count, const QMatrix* m);
