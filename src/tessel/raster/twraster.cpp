/*
 * Creates and destroys rasters, cuts sub-rasters, keeps a stack of render targets and guards
 * locking, while the device work goes through the engine's table of standard functions. The
 * typical call checks state here, hands the raster to that table and turns a zero answer into
 * null. Raster records come from one free list in the module state, which the open callback
 * builds, so it must run before a raster is created or a context pushed. Transfers between images
 * and rasters also carry the gamma mark across.
 */
#include "tessel/raster/twraster.h"

#include <cstring>

#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/core/twresources.h"

TwPluginRegistry twRasterRegistry = twPluginRegistryFor(sizeof(TwRaster));

namespace {
// The stack borrows its pointers: popping a raster doesn't destroy it. Only the placeholder is
// allocated by the module itself.
struct RasterModule {
    TwRaster*   stack[kTwRasterContextDepth];  // entry 0: the placeholder
    int32_t     top;
    TwRaster*   placeholder;  // a zeroed record with no pixels: no render target
    TwFreeList* list;
};
RasterModule gRaster;

inline int32_t standard(int32_t index, void* out, void* in, int32_t n) {
    return TwEngineInstance->standards[index](out, in, n);
}
// Wraps from 255 to 0, so a counter can show that something changed but not which state is newer.
inline void bump(TwRaster* r) { r->counter = uint8_t(r->counter + 1); }

// The image's first word holds its flags; 0x2 is gamma corrected.
constexpr int32_t kImageGammaCorrected = 0x2;
int32_t imageFlags(const TwImage* image) {
    int32_t flags;
    std::memcpy(&flags, image, sizeof flags);
    return flags;
}
void setImageFlags(TwImage* image, int32_t flags) { std::memcpy(image, &flags, sizeof flags); }

// Records are sized by the registry's sizeOfStruct as it stands now, not by sizeof(TwRaster), so a
// plugin's extra data must be registered before this runs. Failure returns null with no list left
// behind.
void* rasterOpen(void* instance, int32_t, int32_t) {
    gRaster.list = TwFreeListCreate(twRasterRegistry.sizeOfStruct, 10, 0);
    if (!gRaster.list) return nullptr;
    // From the list, so the device's extension behind it is there to read.
    gRaster.placeholder = static_cast<TwRaster*>(TwFreeListAlloc(gRaster.list));
    if (!gRaster.placeholder) {
        TwFreeListDestroy(gRaster.list);
        gRaster.list = nullptr;
        return nullptr;
    }
    std::memset(gRaster.placeholder, 0, size_t(twRasterRegistry.sizeOfStruct));
    gRaster.placeholder->flags = kTwRasterDontAllocate;
    for (TwRaster*& r : gRaster.stack) r = nullptr;
    gRaster.stack[0] = gRaster.placeholder;
    gRaster.top = 0;
    return instance;
}

void* rasterClose(void* instance, int32_t, int32_t) {
    if (gRaster.list) TwFreeListDestroy(gRaster.list);
    gRaster = {};
    return instance;
}
}  // namespace

int32_t _twRasterPluginAttach() { return TwEngineRegisterPlugin(0, 0x407, rasterOpen, rasterClose); }

// A new raster is its own parent, which marks it as the root of any sub-rasters cut from it. The
// requested flags go to the device call; the record's own flags start at 0.
TwRaster* TwRasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags) {
    TwRaster* r = static_cast<TwRaster*>(TwFreeListAlloc(gRaster.list));
    if (!r) return nullptr;
    r->parent = r;
    r->pixels = nullptr;
    r->palette = nullptr;
    r->width = width;
    r->height = height;
    r->depth = depth;
    r->stride = 0;
    r->offsetX = r->offsetY = 0;
    r->type = 0;
    r->flags = 0;
    r->privateFlags = 0;
    r->format = 0;
    r->counter = 0;
    if (!standard(kTwStdRasterCreate, nullptr, r, flags)) {
        // No plugin constructor has run yet, so handing the record back is all the undoing needed
        // here.
        TwFreeListFree(gRaster.list, r);
        return nullptr;
    }
    // made whatever the plugins' constructors answer (a refusing one has undone
    // those before it)
    _twPluginRegistryInitObject(&twRasterRegistry, r);
    return r;
}

int32_t TwRasterDestroy(TwRaster* raster) {
    // Reverse of creation: plugin data is torn down while the device's part of the raster still
    // exists, and the record goes back last.
    _twPluginRegistryDeInitObject(&twRasterRegistry, raster);
    standard(kTwStdRasterDestroy, nullptr, raster, 0);
    TwFreeListFree(gRaster.list, raster);
    return 1;
}

int32_t   TwRasterGetWidth(const TwRaster* raster) { return raster->width; }
int32_t   TwRasterGetHeight(const TwRaster* raster) { return raster->height; }
int32_t   TwRasterGetDepth(const TwRaster* raster) { return raster->depth; }
int32_t   TwRasterGetStride(const TwRaster* raster) { return raster->stride; }
TwRaster* TwRasterGetParent(const TwRaster* raster) { return raster->parent; }
// Shifted to leave the low byte free for the raster type, the layout TwImageFindRasterFormat also
// uses: a stored 0x05 comes back as 0x0500.
int32_t   TwRasterGetFormat(const TwRaster* raster) { return int32_t(raster->format) << 8; }

TwRaster* TwRasterSubRaster(TwRaster* sub, TwRaster* parent, const TwRect* rect) {
    if (!(sub->flags & kTwRasterDontAllocate)) return nullptr;
    // Widened to 64 bits so that adding the width or height can't overflow. In a parent 64 wide, x
    // = 48 with w = 16 just fits, and w = 17 is refused.
    int64_t x = rect->x, y = rect->y;
    if (x < 0 || x >= parent->width || y < 0 || y >= parent->height || x + rect->w > parent->width ||
        y + rect->h > parent->height) {
        _twErrorRecord(kTwIdCore, kTwErrSubRaster);
        return nullptr;
    }
    sub->width = rect->w;
    sub->height = rect->h;
    // Offsets add up through nesting, so they count from the root: x = 8 inside a parent already
    // at 16 gives 24.
    sub->offsetX = int16_t(rect->x + parent->offsetX);
    sub->offsetY = int16_t(rect->y + parent->offsetY);
    if (!standard(kTwStdRasterSubRaster, sub, parent, 0)) return nullptr;
    // Takes the parent's parent, so a sub-raster of a sub-raster still points straight at the
    // root.
    sub->parent = parent->parent;
    bump(sub);
    return sub;
}

TwRaster* TwRasterPushContext(TwRaster* raster) {
    // The push below increments top first, so the highest top allowed here is two below the depth:
    // with a depth of 10, top = 8 fills the last slot, 9.
    if (gRaster.top > kTwRasterContextDepth - 2) {
        _twErrorRecord(kTwIdCore, kTwErrContextFull);
        return nullptr;
    }
    // The device switches before the stack changes, so a refused raster is never left on it.
    if (!standard(kTwStdSetRasterContext, nullptr, raster, 0)) return nullptr;
    gRaster.stack[++gRaster.top] = raster;
    return raster;
}

TwRaster* TwRasterPopContext() {
    // Entry 0 is the placeholder and can't be popped; popping the last pushed raster makes the
    // placeholder current again.
    if (gRaster.top == 0) {
        _twErrorRecord(kTwIdCore, kTwErrContextEmpty);
        return nullptr;
    }
    TwRaster* popped = gRaster.stack[gRaster.top--];
    if (!standard(kTwStdSetRasterContext, nullptr, gRaster.stack[gRaster.top], 0)) return nullptr;
    return popped;
}

TwRaster* TwRasterShowRaster(TwRaster* raster, void* device, uint32_t flags) {
    _twResourcesPurge();
    return standard(kTwStdRasterShowRaster, raster, device, int32_t(flags)) ? raster : nullptr;
}

uint8_t* TwRasterLock(TwRaster* raster, uint8_t level, int32_t mode) {
    if (raster->privateFlags & kTwRasterLocked) {
        _twErrorRecord(kTwIdCore, kTwErrLocked);
        return nullptr;
    }
    if (raster->format & kTwRasterFormatMipmap) {
        // With automatic mipmaps, a lock with mode bit 1 is accepted for level 0 only; without
        // that bit the other levels pass this check.
        if ((mode & 1) && level != 0 && (raster->format & kTwRasterFormatAutoMipmap)) {
            _twErrorRecord(kTwIdCore, kTwErrLocked);
            return nullptr;
        }
    } else if (level != 0) {
        _twErrorRecord(kTwIdCore, kTwErrMipLevel);
        return nullptr;
    }
    uint8_t* pixels = nullptr;
    // Level and mode share one number, the level above the low eight bits: level 2 with mode 1 is
    // passed as 513. The locked flag tested above isn't set here but left to the device call.
    if (!standard(kTwStdRasterLock, &pixels, raster, mode + int32_t(level) * 256)) return nullptr;
    return pixels;
}

TwRaster* TwRasterUnlock(TwRaster* raster) {
    if (!(raster->privateFlags & kTwRasterLocked)) {
        _twErrorRecord(kTwIdCore, kTwErrNotLocked);
        return nullptr;
    }
    standard(kTwStdRasterUnlock, nullptr, raster, 0);
    return raster;
}

uint8_t* TwRasterLockPalette(TwRaster* raster, int32_t mode) {
    uint8_t* palette = nullptr;
    if (!standard(kTwStdRasterLockPalette, &palette, raster, mode)) return nullptr;
    return palette;
}

TwRaster* TwRasterUnlockPalette(TwRaster* raster) {
    return standard(kTwStdRasterUnlockPalette, nullptr, raster, 0) ? raster : nullptr;
}

TwRaster* TwRasterSetFromImage(TwRaster* raster, TwImage* image) {
    if (!standard(kTwStdRasterSetImage, raster, image, 0)) return nullptr;
    // Keeps the mark with the pixels, so that code reading the raster can tell they are already
    // corrected.
    if (imageFlags(image) & kImageGammaCorrected) raster->privateFlags |= kTwRasterGammaCorrected;
    return raster;
}

TwImage* TwImageSetFromRaster(TwImage* image, TwRaster* raster) {
    if (!standard(kTwStdImageGetRaster, image, raster, 0)) return nullptr;
    if (raster->privateFlags & kTwRasterGammaCorrected) setImageFlags(image, imageFlags(image) | kImageGammaCorrected);
    return image;
}

// Asks the device through a temporary record, zeroed and never given to the plugin constructors,
// so it goes straight back to the list. The four outputs are written only on success; format
// combines both fields, so format 0x05 with type 0x04 gives 0x0504.
TwImage* TwImageFindRasterFormat(TwImage* image, int32_t rasterType, int32_t* width, int32_t* height,
                                 int32_t* depth, int32_t* format) {
    TwRaster* r = static_cast<TwRaster*>(TwFreeListAlloc(gRaster.list));
    if (!r) return nullptr;
    std::memset(r, 0, size_t(twRasterRegistry.sizeOfStruct));
    r->parent = r;
    TwImage* result = nullptr;
    if (standard(kTwStdImageFindRasterFormat, r, image, rasterType)) {
        *width = r->width;
        *height = r->height;
        *depth = r->depth;
        *format = int32_t(r->format) << 8 | r->type;
        result = image;
    }
    TwFreeListFree(gRaster.list, r);
    return result;
}

TwRGBA* TwRGBAFromPixel(TwRGBA* colour, uint32_t pixel, int32_t format) {
    return standard(kTwStdRGBAFromPixel, colour, &pixel, format) ? colour : nullptr;
}
