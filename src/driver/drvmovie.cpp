/*
 * Puts a movie frame on screen within a single call. vslStandDrawDibDraw checks the header and
 * rectangles, prepare makes or reuses the GPU objects, drawFrame converts the pixels and submits
 * an upload and a scaling blit, and the target is then presented. Everything is kept in gMovie, so
 * textures live from frame to frame and are remade only when the frame or target size changes.
 * With a null GPU the same checks run and the draw is recorded, but no pixel is touched.
 */
#include "driver/drvmovie.h"

#include <SDL3/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/drvbatch.h"
#include "driver/drvfpu.h"
#include "driver/drvgpu.h"
#include "driver/drvpresent.h"
#include "driver/drvsystem.h"
#include "driver/drvwide.h"
#include "platform/vsllog.h"
#include "sound/vslavi.h"

namespace {
// At this limit a frame takes 16384 * 16384 * 4 = 2^30 bytes, which still fits the 32-bit transfer
// buffer size.
constexpr int32_t kMaxSide = 16384;
constexpr DWORD   kMaxDibHeader = 124;  // the longest form of the DIB header

struct MovieState {
    SDL_GPUTexture*        frame;
    SDL_GPUTransferBuffer* upload;
    int32_t                frameWidth, frameHeight;
    uint8_t*               rgba;
    SDL_GPUTexture*        target;
    int32_t                targetWidth, targetHeight;  // wanted now
    int32_t                madeWidth, madeHeight;      // of the target as made
    uintptr_t              handles;
    uint32_t               draws;
    int32_t                lastSrc[4], lastDst[4];  // of the last draw, in the frame and in the target
    // Set by the first refusal, so a movie refused on every frame logs one line, not thousands.
    bool                   warned;
};
MovieState gMovie;

// Keeps floating-point state changes made by SDL calls inside its scope from reaching the caller;
// the destructor restores the state on every way out.
struct FpuBracket {
    DrvFpuState saved = drvFpuSave();
    ~FpuBracket() { drvFpuRestore(saved); }
};

// Full-screen modes give their own size, the windowed mode follows the window. No valid mode, or a
// window without area, gives 640x480, so the result is at least 1x1 provided the listed modes are.
void targetSize(int32_t* width, int32_t* height)
{
    const int32_t mode = drvState.currentMode;
    if (mode < 0 || mode >= drvState.modeCount) {
        *width  = 640;
        *height = 480;
        return;
    }
    if (drvState.modes[mode].flags & 1) {
        *width  = drvState.modes[mode].width;
        *height = drvState.modes[mode].height;
        return;
    }
    drvGpuWindowSize(width, height);
    if (*width < 1 || *height < 1) {
        *width  = 640;
        *height = 480;
    }
}

// Also cleans up a half-made set after a failure in prepare. Pointers and sizes are cleared, so a
// second call does nothing and the next prepare starts afresh.
void releaseFrame()
{
    if (gMovie.upload && drvGpuDevice())
        SDL_ReleaseGPUTransferBuffer(drvGpuDevice(), gMovie.upload);
    drvGpuReleaseTexture(gMovie.frame);
    std::free(gMovie.rgba);
    gMovie.upload = nullptr;
    gMovie.frame  = nullptr;
    gMovie.rgba   = nullptr;
    gMovie.frameWidth = gMovie.frameHeight = 0;
}

bool prepare(int32_t width, int32_t height)
{
    // Set even for a null GPU, because the caller checks its destination rectangle against these
    // sizes.
    targetSize(&gMovie.targetWidth, &gMovie.targetHeight);
    if (drvGpuNull())
        return true;
    SDL_GPUDevice* device = drvGpuDevice();
    if (!device)
        return false;
    if (!gMovie.frame || gMovie.frameWidth != width || gMovie.frameHeight != height) {
        releaseFrame();
        SDL_GPUTextureCreateInfo info = {};
        info.type                 = SDL_GPU_TEXTURETYPE_2D;
        info.format               = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage                = SDL_GPU_TEXTUREUSAGE_SAMPLER;
        info.width                = uint32_t(width);
        info.height               = uint32_t(height);
        info.layer_count_or_depth = 1;
        info.num_levels           = 1;
        SDL_GPUTransferBufferCreateInfo up = {};
        up.usage                           = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
        up.size                            = uint32_t(width) * uint32_t(height) * 4;
        {
            FpuBracket fpu;
            gMovie.frame  = SDL_CreateGPUTexture(device, &info);
            // Skipped when the texture failed, so that SDL_GetError below still tells of the
            // texture.
            gMovie.upload = gMovie.frame ? SDL_CreateGPUTransferBuffer(device, &up) : nullptr;
        }
        gMovie.rgba = (uint8_t*)std::malloc(size_t(up.size));
        if (!gMovie.frame || !gMovie.upload || !gMovie.rgba) {
            vslLog("movie: cannot make a %d x %d frame texture: %s\n", width, height, SDL_GetError());
            releaseFrame();
            return false;
        }
        gMovie.frameWidth  = width;
        gMovie.frameHeight = height;
    }
    // The made sizes may be stale after a failed creation, but target is null then and is tested
    // first.
    if (gMovie.target && gMovie.madeWidth == gMovie.targetWidth && gMovie.madeHeight == gMovie.targetHeight)
        return true;
    drvGpuReleaseTexture(gMovie.target);
    gMovie.target = drvGpuCreateTarget(gMovie.targetWidth, gMovie.targetHeight, 0);
    if (!gMovie.target)
        return false;
    gMovie.madeWidth  = gMovie.targetWidth;
    gMovie.madeHeight = gMovie.targetHeight;
    // A new target starts opaque black, since the blit in drawFrame leaves whatever lies outside
    // its rectangle.
    const uint8_t black[4] = {0, 0, 0, 255};
    return drvGpuClear(gMovie.target, nullptr, (const TwRGBA*)black, kDrvClearColour) != 0;
}

bool drawFrame(const uint8_t* dib, int32_t stride, const SDL_Rect& src, const SDL_Rect& dst)
{
    const int32_t w = gMovie.frameWidth, h = gMovie.frameHeight;
    for (int32_t y = 0; y < h; y++) {
        // DIB rows run bottom to top: with h = 240, output row 0 reads input row 239.
        const uint8_t* in  = dib + size_t(h - 1 - y) * size_t(stride);
        uint8_t*       out = gMovie.rgba + size_t(y) * size_t(w) * 4;
        for (int32_t x = 0; x < w; x++, in += 3, out += 4) {
            // The DIB stores blue, green, red; the texture wants red first, and alpha is made
            // opaque.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
    SDL_GPUDevice* device = drvGpuDevice();
    void*          mapped;
    {
        FpuBracket fpu;
        // Passing true lets SDL cycle to another buffer if the last frame's upload is still in
        // use, rather than overwrite it.
        mapped = SDL_MapGPUTransferBuffer(device, gMovie.upload, true);
    }
    if (!mapped)
        return false;
    std::memcpy(mapped, gMovie.rgba, size_t(w) * size_t(h) * 4);
    SDL_UnmapGPUTransferBuffer(device, gMovie.upload);
    drvDrawFlush();
    SDL_GPUCommandBuffer* commands;
    {
        FpuBracket fpu;
        commands = SDL_AcquireGPUCommandBuffer(device);
    }
    if (!commands)
        return false;
    SDL_GPUCopyPass*           copy = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureTransferInfo from = {};
    from.transfer_buffer            = gMovie.upload;
    SDL_GPUTextureRegion into       = {};
    into.texture                    = gMovie.frame;
    into.w                          = uint32_t(w);
    into.h                          = uint32_t(h);
    into.d                          = 1;
    SDL_UploadToGPUTexture(copy, &from, &into, false);
    // The copy pass must end before the blit, which SDL does not allow inside a pass. Both go into
    // one command buffer, so the blit reads the new frame.
    SDL_EndGPUCopyPass(copy);
    SDL_GPUBlitInfo blit = {};
    blit.source      = {gMovie.frame, 0, 0, uint32_t(src.x), uint32_t(src.y), uint32_t(src.w), uint32_t(src.h)};
    blit.destination = {gMovie.target, 0, 0, uint32_t(dst.x), uint32_t(dst.y), uint32_t(dst.w), uint32_t(dst.h)};
    // Loading keeps the target's earlier contents around the destination rectangle.
    blit.load_op     = SDL_GPU_LOADOP_LOAD;
    blit.filter      = SDL_GPU_FILTER_NEAREST;
    // a strip the widescreen band rounded away covers no pixel: a blit needs a size
    if (dst.w > 0 && dst.h > 0)
        SDL_BlitGPUTexture(commands, &blit);
    FpuBracket fpu;
    // The return value is computed before the bracket's destructor runs, so the submit is covered
    // too.
    return SDL_SubmitGPUCommandBuffer(commands);
}

// VSL_MOVIE_SHOT_FRAME: decimal draw numbers, each followed by at most one comma.
bool shotWanted(const char* list, uint32_t draw)
{
    if (!list)
        return false;
    for (const char* p = list; *p;) {
        // Anything but a digit here ends the search: "3,,5" matches draw 3 but never reaches 5.
        if (*p < '0' || *p > '9')
            return false;
        uint64_t n = 0;
        for (; *p >= '0' && *p <= '9'; p++)
            if (n < 0x100000000ull)
                n = n * 10 + uint64_t(*p - '0');
        if (n == draw)
            return true;
        if (*p == ',')
            p++;
    }
    return false;
}

// Returns 0 so that a caller can log and fail in one statement; the attribute has the compiler
// check the arguments against the format.
BOOL refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
BOOL refuse(const char* format, ...)
{
    if (!gMovie.warned) {
        va_list args;
        va_start(args, format);
        vslLogV(format, args);
        va_end(args);
    }
    gMovie.warned = true;
    return 0;
}
}  // namespace

HDC VSL_WINAPI vslStandGetDC(HWND) { return HDC(kDrvMovieDc); }
int VSL_WINAPI vslStandReleaseDC(HWND, HDC dc) { return dc == HDC(kDrvMovieDc) ? 1 : 0; }

BOOL VSL_WINAPI vslStandGetClientRect(HWND, RECT* rect)
{
    if (!rect)
        return 0;
    int32_t w, h;
    // The same size prepare gives the target, so a caller that fits its movie to this rectangle
    // passes the bounds check while mode and window stay the same.
    targetSize(&w, &h);
    *rect = {0, 0, w, h};
    return 1;
}

// Counts up before use, so the first handle is 1 and not null.
HANDLE VSL_WINAPI vslStandDrawDibOpen() { return HANDLE(++gMovie.handles); }
BOOL VSL_WINAPI   vslStandDrawDibClose(HANDLE) { return 1; }

BOOL VSL_WINAPI vslStandDrawDibDraw(HANDLE, HDC dc, int xDst, int yDst, int dxDst, int dyDst,
                                    const BITMAPINFOHEADER* hd, const void* bits, int xSrc, int ySrc, int dxSrc,
                                    int dySrc, UINT)
{
    // A positive height is required because a negative one means top-down rows, which drawFrame
    // would show upside down.
    const bool headerOk = hd && hd->biSize >= 40 && hd->biBitCount == 24 && hd->biCompression == BI_RGB &&
                          hd->biWidth > 0 && hd->biHeight > 0 && hd->biWidth <= kMaxSide && hd->biHeight <= kMaxSide;
    // Rows are padded to four bytes: a width of 5 gives 15 bytes of pixels and a stride of 16.
    const int64_t stride = headerOk ? (int64_t(hd->biWidth) * 3 + 3) & ~int64_t(3) : 0;
    // the image size, when given, must hold the rows the header claims
    // without bits the pixels follow the header: its size is at most the largest DIB header's
    const bool sizeOk = headerOk && (hd->biSizeImage == 0 || int64_t(hd->biSizeImage) >= stride * hd->biHeight) &&
                        (bits || hd->biSize <= kMaxDibHeader);
    if (dc != HDC(kDrvMovieDc) || !sizeOk || (!drvGpuDevice() && !drvGpuNull()))
        return refuse("movie: DrawDibDraw: unsupported call (DC %p, device %p, %d bits, compression %u)\n", (void*)dc,
                      (void*)drvGpuDevice(), hd ? int(hd->biBitCount) : 0, hd ? unsigned(hd->biCompression) : 0u);
    const int32_t fw = hd->biWidth, fh = hd->biHeight;
    if (!prepare(fw, fh))
        return 0;
    // A negative source size means the whole frame, and a negative destination size means the
    // source size, unscaled.
    const int32_t sw = dxSrc < 0 ? fw : dxSrc, sh = dySrc < 0 ? fh : dySrc;
    // ySrc counts from the bottom of the image, the blit from the top: for a frame 240 high, ySrc
    // 0 and height 100 give sy 140.
    const int64_t sy = int64_t(fh) - ySrc - sh;  // 32 bits would wrap back into the frame
    SDL_Rect      dst = {xDst, yDst, dxDst < 0 ? sw : dxDst, dyDst < 0 ? sh : dyDst};
    // The sums are made in 64 bits so that large arguments cannot wrap past the test. It also
    // precedes the unsigned casts in drawFrame, where a negative source origin would turn huge.
    if (sw < 1 || sh < 1 || dst.w < 1 || dst.h < 1 || xSrc < 0 || sy < 0 || ySrc < 0 || int64_t(xSrc) + sw > fw ||
        xDst < 0 || yDst < 0 || int64_t(xDst) + dst.w > gMovie.targetWidth ||
        int64_t(yDst) + dst.h > gMovie.targetHeight)
        return refuse("movie: DrawDibDraw: rectangle (%d, %d, %d x %d) from (%d, %d, %d x %d) outside the target\n",
                      xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc);
    int32_t rect[4] = {dst.x, dst.y, dst.w, dst.h};
    drvWideMovieRect(rect, gMovie.targetWidth, gMovie.targetHeight);
    dst = {rect[0], rect[1], rect[2], rect[3]};
    const int32_t src[4] = {xSrc, int32_t(sy), sw, sh};
    // Recorded before drawing, so a draw that fails later still changes the rectangles but not the
    // count. The destination is the one drvWideMovieRect left.
    std::memcpy(gMovie.lastSrc, src, sizeof src);
    std::memcpy(gMovie.lastDst, rect, sizeof rect);
    if (drvGpuNull()) {
        gMovie.draws++;
        return 1;
    }
    const uint8_t* pixels = bits ? (const uint8_t*)bits : (const uint8_t*)hd + hd->biSize;
    if (!drawFrame(pixels, int32_t(stride), SDL_Rect{xSrc, int32_t(sy), sw, sh}, dst))
        return 0;
    // Counted before the shot test, so the first frame is draw 1 in VSL_MOVIE_SHOT_FRAME.
    gMovie.draws++;
    char        path[512];
    const char* shot = getenv("VSL_MOVIE_SHOT");
    const bool  take = shot && shot[0] && shotWanted(getenv("VSL_MOVIE_SHOT_FRAME"), gMovie.draws);
    if (take) {
        // Only the first %d is replaced, and the path is never used as a format itself: "m%d.png"
        // at draw 12 becomes "m12.png".
        const char* mark = std::strstr(shot, "%d");
        if (mark)
            std::snprintf(path, sizeof path, "%.*s%d%s", int(mark - shot), shot, int(gMovie.draws), mark + 2);
        else
            std::snprintf(path, sizeof path, "%s", shot);
        const char*   name  = "?";
        const int32_t frame = vslAviFrameOf(hd, &name);
        vslLog("movie: draw %d: frame %d of \"%s\" into (%d, %d, %d x %d) of %d x %d -> %s\n", int(gMovie.draws), frame,
               name, dst.x, dst.y, dst.w, dst.h, gMovie.targetWidth, gMovie.targetHeight, path);
    }
    return drvGpuPresentMovie(gMovie.target, gMovie.targetWidth, gMovie.targetHeight, take ? path : nullptr);
}

// Call it while the device still exists, or releaseFrame drops the transfer buffer without
// releasing it. The draw count and last rectangles stay, and the next draw makes the textures
// again.
void drvMovieRelease()
{
    releaseFrame();
    drvGpuReleaseTexture(gMovie.target);
    gMovie.target = nullptr;
}

uint32_t drvMovieDraws() { return gMovie.draws; }

// Both arrays are zero until a draw has passed the checks.
void drvMovieLastRects(int32_t src[4], int32_t dst[4])
{
    std::memcpy(src, gMovie.lastSrc, sizeof gMovie.lastSrc);
    std::memcpy(dst, gMovie.lastDst, sizeof gMovie.lastDst);
}
