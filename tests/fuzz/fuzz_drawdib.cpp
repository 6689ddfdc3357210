// Random bytes as one movie draw without a GPU: the screen mode, the movie
// settings, a DIB header and the rectangles DrawDibDraw is given. A draw is
// refused or lands whole: its source, at least a pixel each way, inside the
// frame and its target rectangle inside the movie target (the 4:3 band may
// round a thin strip of it to nothing).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/drvmovie.h"
#include "driver/drvsystem.h"
#include "platform/vslconfig.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
// The input's fields in order, each little-endian; missing bytes read as zero.
struct Reader {
    const uint8_t* data;
    size_t         size, at = 0;
    uint32_t       take(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++, at++)
            v |= uint32_t(at < size ? data[at] : 0) << (8 * i);
        return v;
    }
};

const char* const kSettings[4] = {"", "[video]\nmovies = 1\n", "[video]\nwidescreen = 0\n",
                                  "[video]\nmovies = 7\n"};

bool inside(const int32_t r[4], int64_t width, int64_t height, int32_t least)
{
    return r[0] >= 0 && r[1] >= 0 && r[2] >= least && r[3] >= least && r[0] + int64_t(r[2]) <= width &&
           r[1] + int64_t(r[3]) <= height;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LogCapture* quiet = new LogCapture;
    static EnvVar      null("VSL_GPU", "null");  // for the whole run, given back at its end
    quiet->clear();
    Reader        in{data, size};
    const uint8_t flags = uint8_t(in.take(1));
    vslConfigLoadText(kSettings[flags & 3], "fuzz.ini");
    const int32_t targetW = int32_t(in.take(2)), targetH = int32_t(in.take(2));
    drvState.modeCount   = 1;
    drvState.modes[0]    = {targetW, targetH, 32, 1};
    drvState.currentMode = flags & 4 ? 0 : -1;  // none chosen: the 640 x 480 fallback
    BITMAPINFOHEADER hd  = {};
    hd.biSize            = in.take(4);
    hd.biWidth           = int32_t(in.take(4));
    hd.biHeight          = int32_t(in.take(4));
    hd.biPlanes          = 1;
    hd.biBitCount        = uint16_t(in.take(2));
    hd.biCompression     = in.take(4);
    hd.biSizeImage       = in.take(4);
    int32_t rect[8];
    for (int32_t& v : rect)
        v = int32_t(in.take(4));
    // the pixels the header claims, after it or apart (the caller's part of the bargain)
    // sides past any frame's get no pixels: the header alone must refuse them
    const bool    sides  = hd.biWidth > 0 && hd.biHeight > 0 && hd.biWidth <= 65536 && hd.biHeight <= 65536;
    const int64_t stride = (int64_t(hd.biWidth) * 3 + 3) & ~int64_t(3);
    const int64_t pixels = sides ? stride * hd.biHeight : 0;
    const bool    apart  = flags & 8;
    const int64_t header = apart ? int64_t(sizeof hd) : int64_t(hd.biSize);
    if (pixels > (int64_t(1) << 22) || header > 4096)
        return 0;
    std::vector<uint8_t> dib(size_t(std::max(header + pixels, int64_t(sizeof hd))), 0x55);
    std::memcpy(dib.data(), &hd, sizeof hd);
    const uint32_t before = drvMovieDraws();
    const BOOL drawn = vslStandDrawDibDraw(nullptr, HDC(kDrvMovieDc), rect[0], rect[1], rect[2], rect[3],
                                           reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()),
                                           apart ? dib.data() + header : nullptr, rect[4], rect[5], rect[6], rect[7], 0);
    if (drawn != (drvMovieDraws() != before))
        std::abort();
    if (drawn) {
        RECT target;
        vslStandGetClientRect(nullptr, &target);
        int32_t src[4], dst[4];
        drvMovieLastRects(src, dst);
        if (!inside(src, hd.biWidth, hd.biHeight, 1) || !inside(dst, target.right, target.bottom, 0))
            std::abort();
    }
    return 0;
}
