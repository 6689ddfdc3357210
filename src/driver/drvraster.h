#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_GPUTexture;
struct TwRaster;

// Three words; the third is 1 when the texture's format carries alpha.
struct DrvAlphaDesc {
    int32_t word0, word1, hasAlpha;
};

// The driver's part of every raster.
struct DrvRasterExtension {
    SDL_GPUTexture*     texture;      // created on first use
    uint32_t            colourKey;    // always 0: no colour keying
    int32_t             savedStride;  // the locked raster's own stride, width and height
    uint8_t*            pixels;       // the top raster's pixels, from the first lock on
    TwRaster*           handle;       // textures: the raster itself
    const DrvAlphaDesc* alpha;        // textures only
    uint32_t            pixelBytes;
    uint8_t             lockByte;
    uint8_t             dirty;  // the GPU texture must be uploaded again
    int32_t             savedWidth;
    int32_t             savedHeight;
};
static_assert(sizeof(DrvRasterExtension) == 56);
static_assert(offsetof(DrvRasterExtension, pixels) == 16);
static_assert(offsetof(DrvRasterExtension, alpha) == 32);
static_assert(offsetof(DrvRasterExtension, dirty) == 45);

// Tessel pixel formats (creation flags, bits 8 to 14).
enum : int32_t {
    kDrvFormat1555 = 0x100,
    kDrvFormat565  = 0x200,
    kDrvFormat4444 = 0x300,
    kDrvFormat8888 = 0x500,
    kDrvFormat888  = 0x600,
    kDrvFormatZ16  = 0x700,
    kDrvFormatPal8 = 0x2000,
    kDrvFormatPal4 = 0x4000,
};

DrvRasterExtension* drvRasterExt(TwRaster* raster);
TwRaster*           drvTopRaster(TwRaster* raster);
// The raster's render target, made on first use for camera and z rasters.
SDL_GPUTexture* drvRasterTexture(TwRaster* raster);

int32_t drvRasterCreate(void* out, void* raster, int32_t flags);
int32_t drvRasterDestroy(void* out, void* raster, int32_t flags);
int32_t drvRasterLock(void* pixelsOut, void* raster, int32_t flags);
int32_t drvRasterUnlock(void* out, void* raster, int32_t flags);
int32_t drvRasterSubRaster(void* sub, void* parent, int32_t flags);
int32_t drvSetRasterContext(void* out, void* raster, int32_t flags);
int32_t drvRasterShowRaster(void* raster, void* device, int32_t flags);
int32_t drvTextureSetRaster(void* texture, void* raster, int32_t flags);
int32_t drvImageFindRasterFormat(void* raster, void* image, int32_t flags);
int32_t drvRasterSetFromImage(void* raster, void* image, int32_t flags);
