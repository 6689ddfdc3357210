/*
 * Runs the texture and material modules against hooks that play a texture device. The hooks fill
 * in raster fields as a device would and log what they were given in the engine that gEngine
 * points to. start() installs them before the library opens, then brings up the engine's modules
 * from memory to materials; chunk files can be processed after that.
 */
#include "support/qtwtexengine.h"

#include <algorithm>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "support/imagergba.h"
#include "tessel/core/twengine.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"

namespace {
QtwTexEngine* gEngine;

// The palette bits are tested before the low four bits, so 0x25 is 8 bits deep although its low
// part alone, 5, would give 32.
int32_t depthOf(int32_t format)
{
    if (format & 0x20)
        return 8;
    if (format & 0x40)
        return 4;
    switch (format & 0xF) {
    case 1: case 2: case 3: return 16;
    default: return 32;
    }
}

// Answers with the image's own size and the format the test chose in textureFormat, whatever the
// image's depth.
int32_t findFormat(const StandardCall& c)
{
    TwRaster*      r   = static_cast<TwRaster*>(c.out);
    const TwImage* img = static_cast<const TwImage*>(c.in);
    r->width           = img->width;
    r->height          = img->height;
    r->type            = uint8_t(c.n & 7);
    r->format          = gEngine->textureFormat;
    r->depth           = depthOf(r->format);
    return -1;
}

int32_t createRaster(const StandardCall& c)
{
    TwRaster* r = static_cast<TwRaster*>(c.in);
    // Logged before the refusal check, so refused creations appear in the list too.
    gEngine->rasterFlags.push_back(c.n);
    const auto& refused = gEngine->refusedRasterFlags;
    // Refusal compares the whole flags value. Zero is a non-negative hook result, so it replaces
    // the stored answer and the creation fails.
    if (std::find(refused.begin(), refused.end(), c.n) != refused.end())
        return 0;
    // The format sits in the second byte: 0x2504 gives type 4 and format 0x25, hence depth 8 when
    // none was set.
    r->type   = uint8_t(c.n & 7);
    r->flags  = uint8_t(c.n & 0xF8);
    r->format = uint8_t(c.n >> 8);
    if (!r->depth)
        r->depth = depthOf(r->format);
    // Bytes per row: 64 pixels at depth 4 take 32.
    r->stride = r->width * r->depth / 8;
    return -1;
}

// Copies the image's content, so the record stays valid after the caller frees or changes the
// image.
int32_t setImage(const StandardCall& c)
{
    const TwImage*       img = static_cast<const TwImage*>(c.in);
    QtwTexEngine::Filled f;
    f.width  = img->width;
    f.height = img->height;
    f.depth  = img->depth;
    if (img->depth != 32) {
        // Row by row, because the stride may be wider than the pixels; one byte is taken per pixel
        // even at depth 4.
        for (int32_t y = 0; y < img->height; y++)
            f.indices.insert(f.indices.end(), img->pixels + y * img->stride,
                             img->pixels + y * img->stride + img->width);
        // Four bytes per entry: depth 4 copies 64 bytes, depth 8 copies 1024.
        f.palette.assign(img->palette, img->palette + (4 << img->depth));
    }
    f.rgba = imageRgba(img);
    gEngine->filled.push_back(f);
    return -1;
}

int32_t lockPalette(const StandardCall& c)
{
    if (gEngine->refusePaletteLock)
        return 0;
    *static_cast<uint8_t**>(c.out) = gEngine->palette;
    return 1;
}

// A stand-in conversion: the pixel's low byte as a grey level.
int32_t fromPixel(const StandardCall& c)
{
    const uint32_t v = *static_cast<const uint32_t*>(c.in);
    gEngine->pixelsRead.push_back(v);
    *static_cast<TwRGBA*>(c.out) = TwRGBA{uint8_t(v), uint8_t(v), uint8_t(v), 255};
    return 1;
}
}  // namespace

bool QtwTexEngine::start()
{
    gEngine                                      = this;
    standards.hook[kTwStdImageFindRasterFormat]  = findFormat;
    standards.hook[kTwStdRasterCreate]           = createRaster;
    standards.hook[kTwStdRasterSetImage]         = setImage;
    standards.hook[kTwStdRasterLockPalette]      = lockPalette;
    standards.hook[kTwStdRGBAFromPixel]          = fromPixel;
    recordingStandardsInstall(device, &standards);
    fakeDeviceInstall(&device);
    static int window;
    void*      params = &window;
    // Plugins are registered after the library is initialised and before it opens. The callback
    // reports failure with false, the material module with a negative number.
    if (!TwEngineInit(nullptr, 0) || (attach ? !attach() : _tpMaterialPluginAttach() < 0) || !qtwMatRegisterPlugin() ||
        !TwEngineOpen(&params) || !TwEngineStart())
        return false;
    // The engine's allocation pointers are taken from the library, so this waits until the library
    // is up and comes before the modules that follow.
    const TwMemoryFunctions* mem = TwOsGetMemoryInterface();
    gTwMalloc                    = mem->twmalloc;
    gTwFree                      = mem->twfree;
    gTwRealloc                   = mem->twrealloc;
    qmemInitialize();
    gQtwParamFlags = 1;  // as the graphics start-up leaves it: textures clamped
    return qfileInitialize() && qstringInit() && qiffInitialize() && qtwTextureSystemInitialize() &&
           qtwmatInitialize();
}

// Returns -1 when the RAM disk file cannot be opened, otherwise the result of the processing,
// saved before the clean-up.
int qtwTestProcessIff(const std::string& file, void* user)
{
    QfileHandle* f = qfileOpenRamDisk(file.data(), uint32_t(file.size()));
    if (!f)
        return -1;
    QiffReader* r  = qiffOpen(f, kQiffAnyId, 0);
    const int   ok = qiffProcessChunks(r, user);
    // a handler that failed leaves its level open
    while (r->level > 0)
        qiffEndModel(r);
    qiffClose(r);
    qfileClose(f, nullptr);
    return ok;
}
