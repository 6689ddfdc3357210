/*
 * Creates, locks, shows and destroys rasters for the driver. Creation settles type, format and
 * depth but makes neither pixels nor a GPU texture; the pixel block appears at the first lock, and
 * camera and z-buffer targets when their texture is first asked for. Both hang on the topmost
 * raster's extension, so a sub-raster reaches them through its parents and adds its own offset. A
 * lock lends out the pixel pointer and the top raster's stride, and the matching unlock puts the
 * saved values back. The entry points return 1 on success and 0 on failure, and only some failures
 * set an error code.
 */
#include "driver/drvraster.h"

#include <cstring>

#include "driver/drvbatch.h"
#include "driver/drvgpu.h"
#include "driver/drvpresent.h"
#include "driver/drvsystem.h"
#include "tessel/im/twd3d.h"
#include "platform/vsllog.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twraster.h"

namespace {
constexpr DrvAlphaDesc kHasAlpha = {0, 0, 1};
constexpr DrvAlphaDesc kNoAlpha  = {0, 0, 0};

TwRaster* gContextRaster;
bool      gNullTypeWarned;

int32_t refuse(int32_t code)
{
    drvSetError(code);
    return 0;
}

int32_t formatDepth(int32_t format)
{
    switch (format) {
    case kDrvFormat1555:
    case kDrvFormat565:
    case kDrvFormat4444: return 16;
    case kDrvFormat8888:
    case kDrvFormat888: return 32;
    case kDrvFormatPal8: return 8;
    case kDrvFormatPal4: return 4;
    default: return 0;
    }
}

int32_t createDeviceRaster(TwRaster* r, int32_t flags)
{
    // Apart from the z-buffer type, only types 0 and 2 pass, the ones with bits 0 and 2 clear.
    if (r->type != kTwRasterTypeZBuffer && (r->type & 5))
        return refuse(kTwErrRasterType);
    const bool    z           = r->type == kTwRasterTypeZBuffer;
    const int32_t deviceFormat = z ? kDrvFormatZ16 : drvState.cameraFormat;
    const int32_t deviceDepth  = z ? 16 : drvState.cameraDepth;
    if (flags & 0x9000)
        return refuse(kTwErrRasterType);
    // A caller may leave the format out, but one that is given has to equal the device's. Depth
    // follows the same rule: 0 takes the device depth, any other value must match it.
    if ((flags & 0x7F00) && (flags & 0x7F00) != deviceFormat)
        return refuse(kTwErrRasterType);
    if (r->depth == 0)
        r->depth = deviceDepth;
    else if (r->depth != deviceDepth)
        return refuse(kTwErrRasterDepth);
    // The format byte holds bits 8 to 15 of the creation flags, so a format constant is shifted
    // down by 8 before it is stored.
    r->format = uint8_t(deviceFormat >> 8);
    return 1;
}

int32_t createTexture(TwRaster* r, int32_t flags)
{
    const int32_t pixel   = flags & 0xF00;
    const int32_t palette = flags & 0x6000;
    int32_t       format;
    if (pixel) {
        // An explicit pixel format cannot be combined with a palette flag. With neither given, the
        // depth chooses the format further down, so depth 0 ends up as 565 with depth 16.
        if (palette || !formatDepth(pixel) || pixel == kDrvFormatZ16)
            return refuse(kTwErrRasterType);
        format = pixel;
    } else if (palette == (kDrvFormatPal8 | kDrvFormatPal4)) {
        return refuse(kTwErrRasterType);
    } else if (palette) {
        format = palette;
    } else {
        switch (r->depth) {
        case 0:
        case 16: format = kDrvFormat565; break;
        case 4: format = kDrvFormatPal4; break;
        case 8: format = kDrvFormatPal8; break;
        case 24: format = kDrvFormat888; break;  // the table gives 888 a depth of 32: refused below
        case 32: format = kDrvFormat8888; break;
        default: return refuse(kTwErrRasterType);
        }
    }
    const int32_t depth = formatDepth(format);
    if (r->depth == 0)
        r->depth = depth;
    else if (r->depth != depth)
        return refuse(kTwErrRasterDepth);
    r->format = uint8_t((format | (flags & 0x9000)) >> 8);
    return 1;
}

bool hasOwnPixels(const TwRaster* r) { return !(r->flags & kTwRasterDontAllocate); }

// The top raster's pixel block, made on first need.
bool ensurePixels(TwRaster* top)
{
    DrvRasterExtension* ext = drvRasterExt(top);
    if (ext->pixels)
        return true;
    if (top->type == kTwRasterTypeZBuffer || !hasOwnPixels(top))
        return false;
    // Rows are rounded up to whole bytes and then to a multiple of 4. A 16-bit raster 3 pixels
    // wide needs 6 bytes a row and gets 8; a 4-bit one 5 pixels wide needs 3 and gets 4.
    const int32_t stride = (((top->depth * top->width + 7) / 8) + 3) & ~3;
    const int64_t bytes  = int64_t(stride) * top->height;
    // An empty raster has no block to make, so locking it fails here without an error code being
    // set.
    if (bytes <= 0 || bytes > 0x7FFFFFFF)
        return false;
    ext->pixels = static_cast<uint8_t*>(twMalloc(size_t(bytes)));
    if (!ext->pixels)
        return false;
    std::memset(ext->pixels, 0, size_t(bytes));
    ext->pixelBytes = uint32_t(bytes);
    top->stride     = stride;
    return true;
}
}  // namespace

DrvRasterExtension* drvRasterExt(TwRaster* raster)
{
    // The extension lies inside the raster's own memory, drvRasterOffset bytes from its start, so
    // it needs no allocation or release of its own.
    return reinterpret_cast<DrvRasterExtension*>(reinterpret_cast<char*>(raster) + drvRasterOffset);
}

TwRaster* drvTopRaster(TwRaster* raster)
{
    // A top raster may have either a null parent or itself as parent; testing for both is what
    // ends the walk.
    while (raster->parent && raster->parent != raster)
        raster = raster->parent;
    return raster;
}

SDL_GPUTexture* drvRasterTexture(TwRaster* raster)
{
    TwRaster* top = drvTopRaster(raster);
    if (drvGpuNull() && !gNullTypeWarned && top->type != kTwRasterTypeCamera && top->type != kTwRasterTypeZBuffer) {
        vslLog("driver: null GPU: camera update / clear / show on a raster of type %d\n", top->type);
        gNullTypeWarned = true;
    }
    DrvRasterExtension* ext = drvRasterExt(top);
    if (ext->texture)
        return ext->texture;
    // Targets are made on first use and then kept in the extension. Other raster types get null
    // here unless a texture was already stored.
    if (top->type == kTwRasterTypeCamera)
        ext->texture = drvGpuCreateTarget(top->width, top->height, 0);
    else if (top->type == kTwRasterTypeZBuffer)
        ext->texture = drvGpuCreateTarget(top->width, top->height, -1);
    return ext->texture;
}

int32_t drvRasterCreate(void*, void* in, int32_t flags)
{
    drvTrace("drvRasterCreate", nullptr, in, (void*)(intptr_t)flags);
    TwRaster* r = static_cast<TwRaster*>(in);
    r->pixels   = nullptr;
    // Null pointers in the extension mean "not made yet" to the lock and texture code, so it has
    // to be cleared before anything can fail or return early.
    std::memset(drvRasterExt(r), 0, sizeof(DrvRasterExtension));
    r->type  = uint8_t(flags & 7);
    r->flags = uint8_t(flags & 0xF8);
    const bool texture = r->type == kTwRasterTypeTexture;
    if (!(texture ? createTexture(r, flags) : createDeviceRaster(r, flags)))
        return 0;
    // rows and the whole raster are counted in 32 bits further on
    if (r->width < 0 || r->height < 0 ||
        ((int64_t(r->width) * r->depth + 7) / 8 + 3) * int64_t(r->height ? r->height : 1) > 0x7FFFFFFF)
        return refuse(kTwErrBadValue);
    // A raster with no area keeps the type, format and depth settled above, but its flags are
    // replaced so that hasOwnPixels is false and no pixel block is ever made for it.
    if (r->width == 0 || r->height == 0) {
        r->flags  = kTwRasterDontAllocate;
        r->stride = 0;
        return 1;
    }
    if (flags & kTwRasterDontAllocate)
        return 1;
    DrvRasterExtension* ext = drvRasterExt(r);
    if (texture) {
        r->stride   = 0;
        ext->handle = r;
        const int32_t f = r->format & 0xF;
        // The low nibble is the pixel format without its palette bits. Masking with 0xD ignores
        // bit 1, so 1 and 3 both match, and 5 is tested separately; paletted formats have nibble 0
        // and are marked as having no alpha.
        ext->alpha  = ((f & 0xD) == 1 || f == 5) ? &kHasAlpha : &kNoAlpha;
        ext->dirty  = 1;
    } else {
        r->stride = r->width * (r->depth / 8);
    }
    return 1;
}

int32_t drvRasterDestroy(void*, void* in, int32_t)
{
    drvTrace("drvRasterDestroy", nullptr, in, nullptr);
    TwRaster* r = static_cast<TwRaster*>(in);
    twD3DDeferForgetRaster(r);  // first: its replay binds the raster again
    if (twD3DStateGroup.textureRaster == r)
        twD3DStateGroup.textureRaster = nullptr;
    drvDrawForgetRaster(r);
    if (gContextRaster && gContextRaster == r->parent)
        gContextRaster = nullptr;
    DrvRasterExtension* ext = drvRasterExt(r);
    // A raster flagged as not allocating leaves the extension's texture and pixels alone. The
    // palette below is freed in either case.
    if (hasOwnPixels(r)) {
        drvGpuReleaseTexture(ext->texture);
        ext->texture = nullptr;
        if (ext->pixels)
            twFree(ext->pixels);
        ext->pixels = nullptr;
    }
    if (r->palette) {
        twFree(r->palette);
        r->palette = nullptr;
    }
    r->width = r->height = r->stride = 0;
    r->type  = 0;
    return 1;
}

int32_t drvRasterLock(void* pixelsOut, void* in, int32_t flags)
{
    drvTrace("drvRasterLock", pixelsOut, in, (void*)(intptr_t)flags);
    TwRaster* r   = static_cast<TwRaster*>(in);
    TwRaster* top = drvTopRaster(r);
    if (!ensurePixels(top))
        return 0;
    // Bits 8 to 15 of the flags select a mip level, and only level 0 can be locked.
    if ((flags >> 8) & 0xFF)
        return refuse(_twerror(kTwErrDeviceMip));
    if (flags & 1)
        drvDrawTextureWriting(r);  // batched draws keep the pixels they were drawn with
    DrvRasterExtension* ext = drvRasterExt(r);
    // Saved before the stride is overwritten below, because the unlock restores all three values
    // from here.
    ext->savedStride = r->stride;
    ext->savedWidth  = r->width;
    ext->savedHeight = r->height;
    // Offsets count from the top raster's block, in that raster's rows. At 16 bits, offset (4, 2)
    // with a stride of 64 starts 4 * 2 + 2 * 64 = 136 bytes in.
    uint8_t* pixels  = drvRasterExt(top)->pixels + r->offsetX * ((r->depth + 7) / 8) + r->offsetY * top->stride;
    r->stride        = top->stride;
    r->pixels        = pixels;
    *static_cast<uint8_t**>(pixelsOut) = pixels;
    ext->lockByte = 0;
    // The lock kind is remembered until the unlock: flag 2 becomes private bit 0x02 and flag 1, a
    // write, becomes 0x04.
    if (flags & 2)
        r->privateFlags |= 0x02;
    if (flags & 1)
        r->privateFlags |= 0x04;
    return 1;
}

int32_t drvRasterUnlock(void*, void* in, int32_t)
{
    drvTrace("drvRasterUnlock", nullptr, in, nullptr);
    TwRaster* r = static_cast<TwRaster*>(in);
    ensurePixels(drvTopRaster(r));
    // Only a write lock reports changed pixels, and the bit must be read before it is cleared
    // below.
    if (r->privateFlags & 0x04)
        drvDrawTextureChanged(r);
    DrvRasterExtension* ext = drvRasterExt(r);
    // These values come from the last lock. On a raster that was never locked they are still the
    // zeros set at creation, so an unlock must follow a lock.
    r->stride               = ext->savedStride;
    r->width                = ext->savedWidth;
    r->height               = ext->savedHeight;
    r->pixels               = nullptr;
    r->privateFlags &= uint8_t(~0x06);
    return 1;
}

int32_t drvRasterSubRaster(void* sub, void* parent, int32_t)
{
    drvTrace("drvRasterSubRaster", sub, parent, nullptr);
    TwRaster* s = static_cast<TwRaster*>(sub);
    TwRaster* p = static_cast<TwRaster*>(parent);
    // Only the pixel description is inherited here; size, offset and the parent link are not
    // touched.
    s->depth    = p->depth;
    s->type     = p->type;
    s->format   = p->format;
    s->pixels   = nullptr;
    return 1;
}

int32_t drvSetRasterContext(void* out, void* in, int32_t flags)
{
    drvTrace("drvSetRasterContext", out, in, (void*)(intptr_t)flags);
    TwRaster* r = static_cast<TwRaster*>(in);
    // Judged by the top raster, so a sub-raster is refused when its top one does not allocate. No
    // error code is set.
    if (!hasOwnPixels(drvTopRaster(r)))
        return 0;
    gContextRaster = r;
    return 1;
}

int32_t drvRasterShowRaster(void* raster, void* device, int32_t flags)
{
    drvTrace("drvRasterShowRaster", raster, device, (void*)(intptr_t)flags);
    TwRaster*       r       = static_cast<TwRaster*>(raster);
    SDL_GPUTexture* texture = drvRasterTexture(r);
    if (!texture)
        return 0;
    // The texture belongs to the top raster, so a sub-raster passes its own offset and size along
    // with it.
    return drvGpuPresent(texture, r->offsetX, r->offsetY, r->width, r->height);
}

// Just the pointer is replaced; the raster held before is neither destroyed nor unbound here.
int32_t drvTextureSetRaster(void* texture, void* raster, int32_t flags)
{
    drvTrace("drvTextureSetRaster", texture, raster, (void*)(intptr_t)flags);
    // The texture's first field is its raster.
    *static_cast<TwRaster**>(texture) = static_cast<TwRaster*>(raster);
    return 1;
}
