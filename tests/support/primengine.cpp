/*
 * Brings up the engine for a test and keeps a copy of the images set into rasters. start() places
 * three hooks in the engine's standard-call table: one chooses a 32-bit raster, one works out its
 * layout, and one converts the image to RGBA and appends it to `filled`. The hooks are free
 * functions that find that list through gEngine, so the object started last receives the images.
 */
#include "support/primengine.h"

#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/qmemdmm.h"
#include "com/qge/qprim.h"
#include "support/imagergba.h"
#include "support/primart.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"

namespace {
PrimTestEngine* gEngine;

int32_t findFormat(const StandardCall& c)
{
    TwRaster*      r   = static_cast<TwRaster*>(c.out);
    const TwImage* img = static_cast<const TwImage*>(c.in);
    r->width           = img->width;
    r->height          = img->height;
    r->type            = uint8_t(c.n & 7);
    r->format          = 0x05;  // 8888
    r->depth           = 32;
    return -1;
}

int32_t createRaster(const StandardCall& c)
{
    TwRaster* r = static_cast<TwRaster*>(c.in);
    // The low three bits of c.n are the type and the next five the flags: 0x84 gives type 4 and
    // flags 0x80.
    r->type     = uint8_t(c.n & 7);
    r->flags    = uint8_t(c.n & 0xF8);
    if (!r->depth)
        r->depth = 32;
    // Bytes in a row: 64 pixels at 32 bits make 256. The depth is settled first, since a depth of
    // 0 would give a stride of 0.
    r->stride = r->width * r->depth / 8;
    return -1;
}

int32_t setImage(const StandardCall& c)
{
    const TwImage*         img = static_cast<const TwImage*>(c.in);
    PrimTestEngine::Filled f;
    f.width  = img->width;
    f.height = img->height;
    f.depth  = img->depth;
    f.rgba   = imageRgba(img);
    gEngine->filled.push_back(f);
    return -1;
}
}  // namespace

bool PrimTestEngine::start(const std::vector<std::pair<uint32_t, std::string>>& library, bool layer)
{
    gEngine                                             = this;
    engine.standards.hook[kTwStdImageFindRasterFormat] = findFormat;
    engine.standards.hook[kTwStdRasterSetImage]        = setImage;
    if (!engine.start())
        return false;
    engine.standards.hook[kTwStdRasterCreate] = createRaster;
    // A page list left by an earlier start in the same process is used again.
    if (!gQprimFontPageList)  // the application start-up makes it
        gQprimFontPageList = qmemFreeListCreate(kQprimFontPageBytes, kQprimFontPages, nullptr);
    if (!layer) {
        filled.clear();
        engine.game->write("Art.qal", primArtLibrary(library));
        return gQprimFontPageList != nullptr;
    }
    if (qmemdmmInit(0x300000) != 0)
        return false;
    if (!gQprimFontPageList || qprimInit() != 0)
        return false;
    filled.clear();  // the engine's own start-up images
    if (library.empty())
        return true;
    engine.game->write("Art.qal", primArtLibrary(library));
    qprimOpenLibrary("Art.qal");
    // The result of the open is read from the library pointer.
    return gQprimLibrary != nullptr;
}
