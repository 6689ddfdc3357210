#pragma once
// The engine's texture and material modules on a fake device that behaves
// like a texture device: it keeps image sizes, gives rasters the format they
// ask for, and shows what each raster was filled with. The library's
// material module is attached too, so that library materials can be bound.
#include <cstdint>
#include <string>
#include <vector>

#include "support/fakedevice.h"
#include "support/recordingstandards.h"

struct QtwTexEngine {
    FakeDevice         device;
    RecordingStandards standards;

    uint8_t              textureFormat = 0x05;  // the pixel format the device answers for images (8888)
    std::vector<int32_t> refusedRasterFlags;    // raster creations refused by their flags
    std::vector<int32_t> rasterFlags;           // every raster creation's flags, in order

    struct Filled {
        int32_t              width = 0, height = 0, depth = 0;
        std::vector<uint8_t> indices;  // depth 4 and 8: the pixels as stored
        std::vector<uint8_t> palette;  // depth 4 and 8: R, G, B, A entries
        std::vector<uint8_t> rgba;     // every image: R, G, B, A through its palette
    };
    std::vector<Filled> filled;  // every image put into a raster, in order

    uint8_t  palette[1024] = {};  // what a palette lock hands out
    bool     refusePaletteLock = false;
    std::vector<uint32_t> pixelsRead;  // what reading a palette converted

    // Library, memory, files, strings, chunk reader, textures and materials;
    // false when any step failed.
    bool start();

    // When set, registers the library's plugins in place of the material module alone.
    bool (*attach)() = nullptr;
};

// A chunk file on the RAM disk processed with the registered handlers; the
// result of the processing.
int qtwTestProcessIff(const std::string& file, void* user = nullptr);
