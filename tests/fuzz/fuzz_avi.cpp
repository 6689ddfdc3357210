// Random bytes into the AVI reader, through a file as it takes names: every
// stream's information, format, sound and frames are read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "sound/vslavi.h"

namespace {
// Feeds each input to the AVI reader as a file: the bytes are written to one scratch path, opened,
// and streams are taken by index until one is refused. Each stream goes through readStream, which
// asks for its information and format, reads sample data, then fetches decoded frames. The path is
// chosen once per process and its file overwritten by every input.
std::string gPath;
void        removeFile() { unlink(gPath.c_str()); }

void readStream(AviStream* s)
{
    AVISTREAMINFOA info;
    vslStandAVIStreamInfoA(s, &info, sizeof info);
    LONG size = 0;
    vslStandAVIStreamReadFormat(s, 0, nullptr, &size);
    // The null-buffer call above asks for the size alone. A size from 1 to 4095 is used as it is;
    // anything else gives 64 bytes, so the second call may offer less room than the format needs.
    std::vector<uint8_t> format(size_t(size > 0 && size < 4096 ? size : 64));
    LONG                 got = LONG(format.size());
    vslStandAVIStreamReadFormat(s, 0, format.data(), &got);
    vslStandAVIStreamTimeToSample(s, 1234);
    vslStandAVIStreamSampleToTime(s, 77);
    std::vector<uint8_t> buffer(0x8000);
    LONG                 at = vslStandAVIStreamStart(s);
    for (int i = 0; i < 16; i++) {
        LONG bytes = 0, samples = 0;
        // A read that yields no samples would leave the position where it is, and the sum is made
        // in 64 bits so that it cannot pass what a LONG holds.
        if (vslStandAVIStreamRead(s, at, i == 3 ? -1 : 0, buffer.data(), LONG(buffer.size()), &bytes, &samples) != 0 ||
            samples <= 0 || int64_t(at) + samples > INT32_MAX)
            break;
        at += samples;
    }
    // keep decoded pictures small; the size limits are tested elsewhere
    if (size >= 12 && format.size() >= 12) {
        const int64_t w = int32_t(format[4] | format[5] << 8 | format[6] << 16 | uint32_t(format[7]) << 24);
        const int64_t h = int32_t(format[8] | format[9] << 8 | format[10] << 16 | uint32_t(format[11]) << 24);
        if (w * h > (int64_t{1} << 18))
            return;
    }
    if (AviGetFrame* g = vslStandAVIStreamGetFrameOpen(s, nullptr)) {
        const int64_t first = vslStandAVIStreamStart(s);
        // Out of order on purpose: a skip ahead, a step back, then a far jump. 64-bit numbers let
        // a start near INT32_MAX be added to without overflow.
        for (int64_t n : {first, first + 2, first + 1, first + 40})
            if (n <= INT32_MAX)
                vslStandAVIStreamGetFrame(g, LONG(n));
        vslStandAVIStreamGetFrameClose(g);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gPath.empty()) {
        gPath = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vslfuzz-avi-" + std::to_string(getpid()) + ".avi";
        atexit(removeFile);
    }
    FILE* f = fopen(gPath.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    AviFile* file = nullptr;
    if (vslStandAVIFileOpenA(&file, gPath.c_str(), 0, nullptr) != 0)
        return 0;
    AviStream* s = nullptr;
    for (LONG n = 0; vslStandAVIFileGetStream(file, &s, 0, n) == 0; n++) {
        readStream(s);
        vslStandAVIStreamRelease(s);
    }
    vslStandAVIFileRelease(file);
    return 0;
}
