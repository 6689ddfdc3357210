/*
 * Translates engine render states into Direct3D 7 render states and texture stage states. A set
 * goes from TwRenderStateSet through the device slot; twD3DSetRenderState checks that a context
 * and caps exist, and setState tests the value against the caps. Values are cached in
 * twD3DStateGroup and reach the device through twD3DDev only when they differ from the cache.
 * Reads are answered from that cache without asking the device, so the cache and the device have
 * to stay in step.
 */
#include "tessel/im/twrenderstate.h"

#include <cstring>

#include "driver/drvbatch.h"
#include "driver/drvraster.h"
#include "platform/vsltrap.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twerror.h"
#include "tessel/im/twim2d.h"
#include "tessel/raster/twraster.h"

TwD3DStateGroup twD3DStateGroup;
D3DDEVICEDESC7* twD3DCaps;
int32_t         twD3DAlphaTestCaps;
void*           twD3DContext;
uint32_t        twD3DFogAlphaTable[256];
uint8_t         twD3DFogTables[3][256];

namespace {
// Direct3D 7 render-state and texture-stage-state numbers.
enum : uint32_t {
    kRsPerspective = 4,
    kRsZEnable     = 7,
    kRsShadeMode   = 9,
    kRsZWrite      = 14,
    kRsAlphaTest   = 15,
    kRsSrcBlend    = 19,
    kRsDestBlend   = 20,
    kRsAlphaBlend  = 27,
    kRsFogEnable   = 28,
    kRsFogColour   = 34,
    kRsColourKey   = 41,

    kTssColourOp = 1,
    kTssAlphaOp  = 4,
    kTssAddress  = 12,
    kTssBorder   = 13,
    kTssMag      = 16,
    kTssMin      = 17,
    kTssMip      = 18,
};

const TwD3DDeviceCalls kDriverCalls = {twD3DDevSetRenderState, twD3DDevSetTextureStageState, twD3DDevSetTexture,
                                       twD3DDevDrawPrimitive, twD3DDevDrawIndexedPrimitive};

// Reads twD3DCaps without a null check. twD3DSetRenderState makes that check for its callers; code
// that calls the filter, blend or fog functions directly must have the caps set already.
const D3DPRIMCAPS& caps() { return twD3DCaps->dpcTriCaps; }
bool               haveFog() { return (caps().dwShadeCaps & 0xC0000) != 0; }

// Small states travel inside the pointer itself, so only the low 32 bits matter. The raster and
// the fog table are real pointers and must be taken from `value`, not from this.
uint32_t value32(void* value) { return uint32_t(reinterpret_cast<uintptr_t>(value)); }

DrvRasterExtension* rasterExt(TwRaster* raster)
{
    return reinterpret_cast<DrvRasterExtension*>(reinterpret_cast<char*>(raster) + twD3DRasterExtOffset);
}

}  // namespace

// Picks the first candidate for `value` that the caps allow, best match first. For example, 4
// without cap 0x8 but with 0x10 gives mag 1, mip 3. Value 2, and any request whose candidates all
// fail, ends without mipmapping: mag 2 if cap 0x2 is there, else 1, and mip 1.
void twD3DChooseFilter(int32_t value, int32_t* mag, int32_t* mip)
{
    const uint32_t f = caps().dwTextureFilterCaps;
    struct Pair {
        uint32_t cap;
        int32_t  mag, mip;
    };
    static const Pair kMipLinear = {0x20, 2, 3}, kLinearMip = {0x8, 2, 2}, kMipLinearPoint = {0x10, 1, 3},
                      kMipPoint = {0x4, 1, 2};
    const Pair* order[4] = {};
    switch (value) {
    case 3: order[0] = &kMipPoint; break;
    case 4: order[0] = &kLinearMip, order[1] = &kMipLinearPoint, order[2] = &kMipPoint; break;
    case 5: order[0] = &kMipLinearPoint, order[1] = &kMipPoint; break;
    case 6:
        order[0] = &kMipLinear, order[1] = &kLinearMip, order[2] = &kMipLinearPoint, order[3] = &kMipPoint;
        break;
    default: break;
    }
    if (value == 1) {
        *mag = 1, *mip = 1;
        return;
    }
    for (const Pair* p : order)
        if (p && (f & p->cap)) {
            *mag = p->mag, *mip = p->mip;
            return;
        }
    *mag = (f & 0x2) ? 2 : 1;
    *mip = 1;
}

namespace {

void fillFogAlpha(const uint8_t* table)
{
    TwD3DStateGroup& g = twD3DStateGroup;
    // twD3DSetFogType passes the group's own table, already filled, and memcpy must not be given
    // overlapping ranges.
    if (table != g.fogTable)
        std::memcpy(g.fogTable, table, 256);
    // The table holds fog amounts while the vertex's top byte holds the opposite, 255 for no fog.
    // An entry of 0 becomes 0xFF000000 and one of 200 becomes 55, or 0x37000000.
    for (int i = 0; i < 256; i++)
        twD3DFogAlphaTable[i] = uint32_t(255 - g.fogTable[i]) << 24;
}

int32_t setState(int32_t state, void* value)
{
    TwD3DStateGroup& g = twD3DStateGroup;
    const uint32_t   v = value32(value);
    const D3DPRIMCAPS& c = caps();
    switch (state) {
    case twRsTextureRaster: return twD3DSetTextureRaster(static_cast<TwRaster*>(value));
    case twRsTextureAddress:
        // Mode v is allowed by bit v - 1, so mode 3 tests 0x4. The range check comes first to keep
        // the shift valid.
        if (v < 1 || v > 4 || !(c.dwTextureAddressCaps & (1u << (v - 1))))
            return 0;
        twD3DSendTss(g.addressing, kTssAddress, int32_t(v));
        return 1;
    case twRsTexturePerspective:
        if (v && !(c.dwTextureCaps & 0x1))
            return 0;
        twD3DSendRs(g.perspective, kRsPerspective, int32_t(v));
        return 1;
    case twRsZTestEnable:
        if (!c.dwZCmpCaps)
            return 0;
        // Deferred primitives are drawn before the test goes off; otherwise they would land on top
        // of whatever is drawn next without it.
        if (!v)
            twD3DDeferFlush();
        twD3DSendRs(g.zEnable, kRsZEnable, v ? 1 : 0);
        return 1;
    case twRsShadeMode:
        // Only 1 selects flat shading; every other value is treated as 2, both in the caps test
        // and in what is sent.
        if (!(c.dwShadeCaps & (v == 1 ? 0x2u : 0x8u)))
            return 0;
        twD3DSendRs(g.shadeMode, kRsShadeMode, v == 1 ? 1 : 2);
        return 1;
    case twRsZWriteEnable:
        if (!c.dwZCmpCaps)
            return 0;
        twD3DSendRs(g.zWrite, kRsZWrite, v ? 1 : 0);
        return 1;
    case twRsTextureFilter: {
        if (v < 1 || v > 6)
            return 0;
        int32_t mag, mip;
        twD3DChooseFilter(int32_t(v), &mag, &mip);
        twD3DSendTss(g.magFilter, kTssMag, mag);
        // Minification takes the same filter as magnification, which is why a read needs only the
        // mag and mip values.
        twD3DSendTss(g.minFilter, kTssMin, mag);
        twD3DSendTss(g.mipFilter, kTssMip, mip);
        return 1;
    }
    case twRsSrcBlend: return twD3DSetSrcBlend(int32_t(v));
    case twRsDestBlend: return twD3DSetDestBlend(int32_t(v));
    case twRsVertexAlpha:
        g.vertexAlpha = v ? 1 : 0;
        if (!(c.dwShadeCaps & 0x5000))
            return 0;
        updateAlpha();
        return 1;
    case twRsBorderColour:
        if (!(c.dwTextureCaps & 0x10))
            return 0;
        // The colour is compared and sent as raw bits, so the signed view changes nothing and one
        // send function serves all fields.
        twD3DSendTss(*reinterpret_cast<int32_t*>(&g.borderColour), kTssBorder, int32_t(v));
        return 1;
    case twRsFogEnable:
        if (!haveFog())
            return 0;
        twD3DSendRs(g.fogEnable, kRsFogEnable, v ? 1 : 0);
        return 1;
    case twRsFogColour:
        if (!haveFog())
            return 0;
        twD3DSendRs(*reinterpret_cast<int32_t*>(&g.fogColour), kRsFogColour, int32_t(v));
        return 1;
    case twRsFogType: return twD3DSetFogType(int32_t(v));
    case twRsFogTable:
        if (!haveFog())
            return 0;
        return twD3DSetFogTable(static_cast<const uint8_t*>(value));
    case twRsIm2DDefer:
        // Switching deferral off draws what is waiting while the flag is still set. Switching it
        // off again, or on, flushes nothing.
        if (g.im2DDefer && !v) {
            twD3DDeferFlush();
            g.im2DDefer = 0;
        } else if (v) {
            g.im2DDefer = 1;
        }
        return 1;
    default:  // fog density has no translation
        return 0;
    }
}
}  // namespace

TwD3DDeviceCalls twD3DDev = kDriverCalls;

// Null brings back the driver's calls. The cache is left alone, so a new table is not told of
// states already set and sees only later changes.
void twD3DSetDeviceCalls(const TwD3DDeviceCalls* calls) { twD3DDev = calls ? *calls : kDriverCalls; }

// `cached` must be the field that belongs to `state`. Code that changes the device by another
// route has to update the field too, or the next set of an equal value is wrongly skipped.
void twD3DSendRs(int32_t& cached, uint32_t state, int32_t value)
{
    if (cached == value)
        return;
    twD3DDev.setRenderState(state, uint32_t(value));
    cached = value;
}

void twD3DSendTss(int32_t& cached, uint32_t state, int32_t value)
{
    if (cached == value)
        return;
    twD3DDev.setTextureStageState(0, state, uint32_t(value));
    cached = value;
}

// Setting needs a current camera, whereas TwRenderStateGet works without one.
int32_t TwRenderStateSet(int32_t state, void* value)
{
    if (!TwCameraGetCurrentCamera()) {
        _twErrorRecord(kTwIdCore, _twerror(kTwErrNoCamera));
        return 0;
    }
    return TwEngineInstance->device.renderStateSet(state, value);
}

int32_t TwRenderStateGet(int32_t state, void* value) { return TwEngineInstance->device.renderStateGet(state, value); }

int32_t twD3DRenderStateSet(int32_t state, void* value) { return twD3DSetRenderState(state, value); }

int32_t twD3DSetRenderState(int32_t state, void* value)
{
    // This has to come before setState, which reads the caps before it looks at the state.
    if (!twD3DContext || !twD3DCaps || state < 1 || state > 17)
        return 0;
    return setState(state, value);
}

TwRaster* twD3DRasterHandle(TwRaster* raster)
{
    TwRaster* handle = rasterExt(raster)->handle;
    // A sub-raster of a texture is drawn from its own rectangle of the top's pixels.
    if (!handle && raster->parent && raster->parent != raster && raster->type == kTwRasterTypeTexture)
        handle = raster;
    return handle;
}

int32_t twD3DSetTextureRaster(TwRaster* raster)
{
    TwD3DStateGroup& g = twD3DStateGroup;
    if (raster) {
        DrvRasterExtension* ext       = rasterExt(raster);
        const DrvRasterExtension* top = rasterExt(drvTopRaster(raster));
        // A raster without alpha data of its own, such as a sub-raster, uses that of its topmost
        // raster.
        const DrvAlphaDesc* alpha     = ext->alpha ? ext->alpha : top->alpha;
        // Only the texture call is skipped for an unchanged raster. Colour key and alpha are
        // worked out again, so changes made to the raster since the last set are picked up.
        if (raster != g.textureRaster)
            twD3DDev.setTexture(0, twD3DRasterHandle(raster));
        twD3DSendTss(g.colourOp, kTssColourOp, 4);
        g.textureAlpha = (alpha && alpha->hasAlpha) ? 1 : 0;
        twD3DSendRs(g.colourKey, kRsColourKey, ext->colourKey ? 1 : 0);
    } else {
        if (g.textureRaster)
            twD3DDev.setTexture(0, nullptr);
        twD3DSendTss(g.colourOp, kTssColourOp, 3);
        g.textureAlpha = 0;
        twD3DSendRs(g.colourKey, kRsColourKey, 0);
    }
    g.textureRaster = raster;
    updateAlpha();
    return 1;
}

// Derives blending, alpha test and alpha operation from the two alpha flags, so it must run after
// either changes. In Direct3D 7 numbering, operation 4 multiplies both alphas, 2 selects the first
// argument and 3 the second. With neither flag set the operation is left as it was, since blending
// and the test are both off.
void updateAlpha()
{
    TwD3DStateGroup& g     = twD3DStateGroup;
    const bool       blend = g.vertexAlpha || g.textureAlpha;
    twD3DSendRs(g.alphaBlend, kRsAlphaBlend, blend ? 1 : 0);
    twD3DSendRs(g.alphaTest, kRsAlphaTest, blend ? twD3DAlphaTestCaps : 0);
    if (g.textureAlpha && g.vertexAlpha)
        twD3DSendTss(g.alphaOp, kTssAlphaOp, 4);
    else if (g.textureAlpha)
        twD3DSendTss(g.alphaOp, kTssAlphaOp, 2);
    else if (g.vertexAlpha)
        twD3DSendTss(g.alphaOp, kTssAlphaOp, 3);
}

int32_t twD3DSetSrcBlend(int32_t value)
{
    // Factor n is allowed by bit n - 1, so 5 tests 0x10.
    if (value < 1 || value > 11 || !(caps().dwSrcBlendCaps & (1u << (value - 1))))
        return 0;
    // Factor 6 is tested by its own bit but sent and cached as 1, so it also reads back as 1.
    twD3DSendRs(twD3DStateGroup.srcBlend, kRsSrcBlend, value == 6 ? 1 : value);
    return 1;
}

int32_t twD3DSetDestBlend(int32_t value)
{
    if (value < 1 || value > 11 || !(caps().dwDestBlendCaps & (1u << (value - 1))))
        return 0;
    twD3DSendRs(twD3DStateGroup.destBlend, kRsDestBlend, value);
    return 1;
}

// The index is type - 1 with no check here; the caller must keep type within 1 to 3.
void twD3DFogTableSelect(int32_t type) { std::memcpy(twD3DStateGroup.fogTable, twD3DFogTables[type - 1], 256); }

int32_t twD3DSetFogType(int32_t type)
{
    if (!haveFog() || type < 1 || type > 3)
        return 0;
    twD3DFogTableSelect(type);
    fillFogAlpha(twD3DStateGroup.fogTable);
    twD3DStateGroup.fogType = type;
    return 1;
}

int32_t twD3DSetFogTable(const uint8_t* table)
{
    if (!table)
        return 0;
    fillFogAlpha(table);
    // Type 0 marks a table supplied by the caller. Its 256 bytes have been copied, so the caller
    // need not keep them.
    twD3DStateGroup.fogType = 0;
    return 1;
}

// Writes a pointer for the raster and the fog table and an int32_t for every other state, so `out`
// must point to the matching type. When it returns 0, `out` is untouched.
int32_t twD3DRenderStateGet(int32_t state, void* out)
{
    const TwD3DStateGroup& g = twD3DStateGroup;
    int32_t                v;
    switch (state) {
    case twRsTextureRaster: *static_cast<TwRaster**>(out) = g.textureRaster; return 1;
    // Points at the live table, so later fog changes show through it.
    case twRsFogTable: *static_cast<const uint8_t**>(out) = g.fogTable; return 1;
    case twRsTextureAddress:
        if (g.addressing < 1 || g.addressing > 4)
            return 0;
        v = g.addressing;
        break;
    case twRsTexturePerspective: v = g.perspective; break;
    case twRsZTestEnable: v = g.zEnable; break;
    case twRsZWriteEnable: v = g.zWrite; break;
    case twRsBorderColour: v = int32_t(g.borderColour); break;
    case twRsFogColour: v = int32_t(g.fogColour); break;
    case twRsShadeMode: v = g.shadeMode == 2 ? 2 : 1; break;
    case twRsTextureFilter:
        if (g.mipFilter < 1 || g.mipFilter > 3 || g.magFilter < 1 || g.magFilter > 2)
            return 0;
        // Undoes twD3DChooseFilter: mag 2 with mip 2 gives 4, and mag 1 with mip 3 gives 5. The
        // result is the filter granted, so a request for 4 that fell back to mag 1, mip 3 reads as
        // 5.
        v = g.magFilter + 2 * g.mipFilter - 2;
        break;
    case twRsSrcBlend:
    case twRsDestBlend:
        v = state == twRsSrcBlend ? g.srcBlend : g.destBlend;
        if (v < 1 || v > 11)
            return 0;
        break;
    // Reports whether blending is on, so a texture with alpha makes this 1 even while the vertex
    // alpha flag is 0.
    case twRsVertexAlpha: v = g.alphaBlend ? 1 : 0; break;
    case twRsFogEnable: v = g.fogEnable ? 1 : 0; break;
    case twRsFogType: v = g.fogType; break;
    case twRsFogDensity: v = g.fogDensity; break;
    case twRsIm2DDefer: v = g.im2DDefer; break;
    default: return 0;
    }
    *static_cast<int32_t*>(out) = v;
    return 1;
}
