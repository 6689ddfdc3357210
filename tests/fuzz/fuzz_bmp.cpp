// Random bytes into the BMP reader, through a file as the reader takes names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzzbmp.h"
#include "support/fakedevice.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twimage.h"

namespace {
// Writes each input to a per-process scratch file, has TtBMPImageRead load it by name and destroys
// any image that results. The engine is started once, on the first input.
FakeDevice* gDevice;
std::string gPath;

void removeFile() { unlink(gPath.c_str()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gDevice) {
        gDevice = new FakeDevice;
        if (!fakeEngineStart(*gDevice)) return 0;
        gPath = "/tmp/vslfuzz-bmp-" + std::to_string(getpid()) + ".bmp";
        atexit(removeFile);
    }
    // Comes before the file is written, so an input refused here costs no disk write or decoding.
    if (fuzzBmpClaimsTooMuch(data, size)) return 0;
    FILE* f = fopen(gPath.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (TwImage* image = TtBMPImageRead(gPath.c_str())) TwImageDestroy(image);
    TwError e;
    TwErrorGet(&e);
    return 0;
}
