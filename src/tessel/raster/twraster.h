/*
 * Declares the raster record, its flag values and the calls that create, lock, show and convert
 * rasters. Pixels are reached through a lock: TwRasterLock hands out the address of one level, and
 * TwRasterUnlock ends the access. Plugin data lie behind the last field, so sizeof(TwRaster) is
 * not the full size of a raster once plugins have added to it.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "tessel/core/twplugin.h"

// The values serve different fields and overlap: 0x80 is both kTwRasterDontAllocate and
// kTwRasterFormatMipmap, so each must be tested against its own field.
enum : uint8_t {
    kTwRasterTypeZBuffer = 1,
    kTwRasterTypeCamera = 2,
    kTwRasterTypeTexture = 4,
    kTwRasterTypeCameraTexture = 5,
    kTwRasterDontAllocate = 0x80,  // no pixels of its own: can be made a sub-raster
    kTwRasterGammaCorrected = 0x1,
    kTwRasterLocked = 0x6,
    kTwRasterPaletteLocked = 0x18,
    kTwRasterFormatAutoMipmap = 0x10,
    kTwRasterFormatMipmap = 0x80,
};

struct TwRaster {
    TwRaster* parent;  // itself for a top-level raster
    uint8_t*  pixels;  // set by the device while locked
    uint8_t*  palette;
    int32_t   width;
    int32_t   height;
    int32_t   depth;
    int32_t   stride;
    int16_t   offsetX;
    int16_t   offsetY;
    uint8_t   type;
    uint8_t   flags;
    uint8_t   privateFlags;
    // Creation flags 0x8000 and 0x1000 arrive here as 0x80 and 0x10, the two kTwRasterFormat
    // values.
    uint8_t   format;  // the creation flags' format >> 8
    uint8_t   counter;
    // the raster plugins' data follow (the device's extension among them)
};
// 24 is three 8-byte pointers, so these asserts hold only where pointers are 64 bits wide.
static_assert(offsetof(TwRaster, width) == 24);
static_assert(offsetof(TwRaster, offsetX) == 40);
static_assert(offsetof(TwRaster, type) == 44);
static_assert(offsetof(TwRaster, counter) == 48);

struct TwRect { int32_t x, y, w, h; };
struct TwRGBA { uint8_t red, green, blue, alpha; };
struct TwImage;

constexpr int32_t kTwRasterContextDepth = 10;

extern TwPluginRegistry twRasterRegistry;

TwRaster* TwRasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags);
int32_t   TwRasterDestroy(TwRaster* raster);
int32_t   TwRasterGetWidth(const TwRaster* raster);
int32_t   TwRasterGetHeight(const TwRaster* raster);
int32_t   TwRasterGetDepth(const TwRaster* raster);
int32_t   TwRasterGetStride(const TwRaster* raster);
TwRaster* TwRasterGetParent(const TwRaster* raster);
int32_t   TwRasterGetFormat(const TwRaster* raster);
TwRaster* TwRasterSubRaster(TwRaster* sub, TwRaster* parent, const TwRect* rect);
TwRaster* TwRasterPushContext(TwRaster* raster);
TwRaster* TwRasterPopContext();
TwRaster* TwRasterShowRaster(TwRaster* raster, void* device, uint32_t flags);
// The mip-map loops in twtexture.cpp take null as the end of the levels, and read width and height
// as the level's own size while it is locked.
uint8_t*  TwRasterLock(TwRaster* raster, uint8_t level, int32_t mode);
TwRaster* TwRasterUnlock(TwRaster* raster);
uint8_t*  TwRasterLockPalette(TwRaster* raster, int32_t mode);
TwRaster* TwRasterUnlockPalette(TwRaster* raster);
TwRaster* TwRasterSetFromImage(TwRaster* raster, TwImage* image);
TwImage*  TwImageSetFromRaster(TwImage* image, TwRaster* raster);
TwImage*  TwImageFindRasterFormat(TwImage* image, int32_t rasterType, int32_t* width, int32_t* height,
                                  int32_t* depth, int32_t* format);
TwRGBA*   TwRGBAFromPixel(TwRGBA* colour, uint32_t pixel, int32_t format);

int32_t _twRasterPluginAttach();  // module 0x407
