/*
 * Turns images into flat lists of R, G, B, A bytes, either from the engine's own image or from a
 * file converted by ImageMagick, so the two can be compared byte for byte.
 */
#include "support/imagergba.h"

#include <cstdlib>

#include "support/tempdir.h"
#include "tessel/raster/twimage.h"

std::vector<uint8_t> imageRgba(const TwImage* image)
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < image->height; y++) {
        // Rows start stride bytes apart, which may be more than their pixels fill.
        const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->stride;
        for (int32_t x = 0; x < image->width; x++) {
            // Any depth but 32 is read as one index byte per pixel: index 3 takes palette bytes 12
            // to 15.
            const uint8_t* c = image->depth == 32 ? row + x * 4 : image->palette + row[x] * 4;
            out.insert(out.end(), c, c + 4);
        }
    }
    return out;
}

bool haveMagick() { return system("/usr/bin/convert -version >/dev/null 2>&1") == 0; }

bool magick(const std::string& args) { return system(("/usr/bin/convert " + args + " 2>&1").c_str()) == 0; }

std::vector<uint8_t> magickRgba(const std::string& file)
{
    TempDir           dir;
    const std::string out = dir.file("out.rgba");
    if (!magick("'" + file + "' -depth 8 rgba:'" + out + "'")) return {};
    const std::string bytes = readFile(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
