// Random bytes into the BMP reader, through a file as the reader takes names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/fakedevice.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twimage.h"

namespace {
FakeDevice* gDevice;
std::string gPath;

void removeFile() { unlink(gPath.c_str()); }

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gDevice) {
        gDevice = new FakeDevice;
        if (!fakeEngineStart(*gDevice)) return 0;
        gPath = "/tmp/vslfuzz-bmp-" + std::to_string(getpid()) + ".bmp";
        atexit(removeFile);
    }
    // Keep claimed sizes small; the reader's own overflow checks are tested elsewhere.
    if (size >= 26) {
        const bool    os2 = le32(data + 14) == 12;
        const int64_t w   = os2 ? (data[18] | (data[19] << 8)) : int32_t(le32(data + 18));
        const int64_t h   = os2 ? (data[20] | (data[21] << 8)) : int32_t(le32(data + 22));
        if (w * h > (int64_t{1} << 20) || w > (1 << 16) || h > (1 << 16)) return 0;
    }
    FILE* f = fopen(gPath.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (TwImage* image = TtBMPImageRead(gPath.c_str())) TwImageDestroy(image);
    TwError e;
    TwErrorGet(&e);
    return 0;
}
