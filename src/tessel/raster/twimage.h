#pragma once
// In-memory pictures of depth 4 or 8 (one palette index a byte) or 32 (R, G,
// B, A bytes), the image formats chosen by extension along a search path, and
// the BMP and PNG readers.
#include <cstdint>

#include "tessel/core/twplugin.h"

enum : int32_t {
    kTwImageOwnsPixels    = 0x1,
    kTwImageGammaCorrected = 0x2,
};

struct TwImage {
    int32_t  flags;
    int32_t  width;
    int32_t  height;
    int32_t  depth;
    int32_t  stride;
    uint8_t* pixels;   // rows top to bottom
    uint8_t* palette;  // R, G, B, A entries; null for depth 32
    uint8_t  changeCounter;
    // the image plugins' data follows
};

using TwImageReadFunc  = TwImage* (*)(const char* name);
using TwImageWriteFunc = TwImage* (*)(TwImage* image, const char* name);

extern TwPluginRegistry twImageRegistry;

TwImage* TwImageCreate(int32_t width, int32_t height, int32_t depth);
int32_t  TwImageDestroy(TwImage* image);
TwImage* TwImageAllocatePixels(TwImage* image);
TwImage* TwImageFreePixels(TwImage* image);

inline int32_t  TwImageGetWidth(const TwImage* image) { return image->width; }
inline int32_t  TwImageGetHeight(const TwImage* image) { return image->height; }
inline int32_t  TwImageGetDepth(const TwImage* image) { return image->depth; }
inline uint8_t* TwImageGetPixels(const TwImage* image) { return image->pixels; }
inline uint8_t* TwImageGetPalette(const TwImage* image) { return image->palette; }

const char* TwImageSetPath(const char* path);
int32_t     TwImageRegisterImageFormat(const char* extension, TwImageReadFunc read, TwImageWriteFunc write);
const char* TwImageFindFileType(const char* name);
TwImage*    TwImageRead(const char* name, const char* maskName);

int32_t  TwImageSetGamma(float gamma);
TwImage* TwImageGammaCorrect(TwImage* image);
TwImage* TwImageApplyMask(TwImage* image, const TwImage* mask);
TwImage* TwImageResize(TwImage* destination, const TwImage* source);

TwImage* twImageCopyPixels(TwImage* destination, const TwImage* source);
int32_t  twImageBoxShrink(const TwImage* source, TwImage* destination);

// The image at another size. This library has no resampler: any other size
// is refused with an error and null, the image left to the caller.
TwImage* _twImageResizeTo(TwImage* image, int32_t width, int32_t height);

TwImage* TtBMPImageRead(const char* name);
TwImage* BMPImageWrite(TwImage* image, const char* name);
TwImage* TtPNGImageRead(const char* name);

// The image module's engine plugin (0x406).
int32_t _twImagePluginAttach();
