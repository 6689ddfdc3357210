/*
 * Takes the place of the engine's primitive functions and turns each quad and line into
 * immediate-mode vertices at once. The constructor saves the drawer's slot table and installs its
 * own, and the destructor restores it. The slots hold free functions, which reach the live
 * object's counters through gOwner. There is room for one saved table, so one object has to go
 * before the next is made.
 */
#include "support/primim2d.h"

#include "Qge/Com/QglTw/qtwmat.h"
#include "platform/vslslot32.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twrenderstate.h"

namespace {
PrimIm2D*       gOwner;
LmifEngineSlots gPrevious;

TwIm2DVertex im2d(const QtwPrimVertex& v)
{
    // Alpha is the top byte, then red, green and blue: a 0x80, r 0xFF, g 0x40, b 0 pack to
    // 0x80FF4000.
    const uint32_t diffuse = uint32_t(v.a) << 24 | uint32_t(v.r) << 16 | uint32_t(v.g) << 8 | v.b;
    return {v.x, v.y, 0.5f, 1.0f, diffuse, 0xFF000000u, v.u, v.v};
}

int drawQuads(uint32_t, const QtwPrimQuad* q, int32_t count, const QMatrix*)
{
    for (int32_t i = 0; i < count; i++) {
        // Handle 0 means no material; the quad is then drawn untextured.
        const QtwMaterial* m = q[i].material ? static_cast<const QtwMaterial*>(vslSlot32Get(q[i].material)) : nullptr;
        TwRenderStateSet(twRsTextureRaster, m ? qtwmatGetRaster(m, 0) : nullptr);
        TwRenderStateSet(twRsZTestEnable, reinterpret_cast<void*>(0));
        TwRenderStateSet(twRsFogEnable, reinterpret_cast<void*>(0));
        TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(1));
        TwRenderStateSet(twRsSrcBlend, reinterpret_cast<void*>(5));
        TwRenderStateSet(twRsDestBlend, reinterpret_cast<void*>(6));
        // Split along the diagonal from corner 0 to corner 2, so the corners must run round the
        // edge.
        TwIm2DVertex v[6] = {im2d(*q[i].v[0]), im2d(*q[i].v[1]), im2d(*q[i].v[2]),
                             im2d(*q[i].v[0]), im2d(*q[i].v[2]), im2d(*q[i].v[3])};
        TwIm2DRenderPrimitive(twPrimTypeTriList, v, 6);
        gOwner->quads++;
    }
    TwRenderStateSet(twRsTextureRaster, nullptr);
    return 1;
}

int drawLines(uint32_t, const QtwPrimLine* l, int32_t count, const QMatrix*)
{
    TwRenderStateSet(twRsTextureRaster, nullptr);
    TwRenderStateSet(twRsZTestEnable, reinterpret_cast<void*>(0));
    TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(0));
    for (int32_t i = 0; i < count; i++) {
        TwIm2DVertex v[2] = {im2d(*l[i].v[0]), im2d(*l[i].v[1])};
        for (TwIm2DVertex& e : v)
            e.diffuse |= 0xFF000000u;
        TwIm2DRenderPrimitive(twPrimTypeLineList, v, 2);
        gOwner->lines++;
    }
    return 1;
}

int nothing3(uint32_t, const QtwPrimTriangle*, int32_t, const QMatrix*) { return 1; }
void noViewport(const float*) {}
}  // namespace

PrimIm2D::PrimIm2D()
{
    gOwner      = this;
    gPrevious   = gLmifEngine;
    // Texture sizes are still answered by the function installed before.
    gLmifEngine = {nothing3, drawQuads, drawLines, noViewport, gPrevious.textureSize};
}

PrimIm2D::~PrimIm2D()
{
    // The slots go back first, so no drawing function is installed once gOwner is null.
    gLmifEngine = gPrevious;
    gOwner      = nullptr;
}
