/*
 * Owns the SDL GPU device and the window claimed for it, and does the work around drawing:
 * targets, clears, presents and screenshots. Window and device stay in gGpu from drvGpuStart until
 * drvGpuStop. Clears and presents first flush the draw batch, then submit a command buffer of
 * their own, so results follow call order. In a null-GPU run no device exists and targets share
 * the address of gNullTarget. SDL calls that create, submit or acquire sit inside a DrvFpuBracket,
 * which keeps the caller's rounding.
 */
#include "driver/drvgpu.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "driver/drvbatch.h"
#include "driver/drvfpu.h"
#include "driver/drvmovie.h"
#include "driver/drvshader.h"
#include "driver/drvwide.h"
#include "platform/vslconfig.h"
#include "platform/vsllog.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"

namespace {
struct GpuState {
    bool           videoStarted;
    SDL_Window*    window;
    SDL_GPUDevice* device;
    bool           measureAcquire;
    // A running total that grows only while measureAcquire is set; nothing here resets it.
    uint64_t       acquireNs;
    bool           shotWarned;
};
GpuState gGpu;
// Only the address matters: it is non-null and unlike any real texture, and must not be handed to
// SDL.
uint32_t gNullTarget;

SDL_GPUTexture* nullTarget() { return reinterpret_cast<SDL_GPUTexture*>(&gNullTarget); }

// Call it straight after the failing SDL call, because a later SDL failure replaces the message
// that SDL_GetError returns.
void logFailed(const char* call) { vslLog("driver: %s failed: %s\n", call, SDL_GetError()); }

SDL_GPUCommandBuffer* acquireCommands()
{
    DrvFpuBracket fpu;
    return SDL_AcquireGPUCommandBuffer(gGpu.device);
}

bool submit(SDL_GPUCommandBuffer* commands)
{
    DrvFpuBracket fpu;
    return SDL_SubmitGPUCommandBuffer(commands);
}

// Needs a window already claimed by the device. With video.vsync at its default of 1 nothing is
// changed; at 0 immediate mode is preferred, then mailbox. If neither is supported or the change
// fails, the swapchain keeps presenting with vsync.
void choosePresentMode()
{
    if (vslConfigInt("video.vsync", 1) != 0)
        return;
    DrvFpuBracket fpu;
    const bool immediate = SDL_WindowSupportsGPUPresentMode(gGpu.device, gGpu.window, SDL_GPU_PRESENTMODE_IMMEDIATE);
    const SDL_GPUPresentMode mode = immediate ? SDL_GPU_PRESENTMODE_IMMEDIATE : SDL_GPU_PRESENTMODE_MAILBOX;
    if ((immediate || SDL_WindowSupportsGPUPresentMode(gGpu.device, gGpu.window, mode)) &&
        SDL_SetGPUSwapchainParameters(gGpu.device, gGpu.window, SDL_GPU_SWAPCHAINCOMPOSITION_SDR, mode)) {
        vslLog("driver: vsync off (%s)\n", immediate ? "immediate" : "mailbox");
        return;
    }
    vslLog("driver: vsync = 0: no immediate or mailbox present mode (%s), keeping vsync\n", SDL_GetError());
}
}  // namespace

int drvGpuNull() { return vslGpuNull(); }

int drvGpuInitVideo()
{
    // Repeated calls start the subsystem once, so the single SDL_QuitSubSystem in drvGpuQuitVideo
    // balances it.
    if (gGpu.videoStarted)
        return 1;
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        logFailed("SDL_InitSubSystem(VIDEO)");
        return 0;
    }
    gGpu.videoStarted = true;
    return 1;
}

void drvGpuQuitVideo()
{
    if (!gGpu.videoStarted)
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    gGpu.videoStarted = false;
}

int drvGpuDesktopMode(int32_t* width, int32_t* height, int32_t* bytesPerPixel)
{
    const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
    // On failure the three outputs are left unwritten.
    if (!mode)
        return 0;
    *width         = mode->w;
    *height        = mode->h;
    *bytesPerPixel = SDL_BYTESPERPIXEL(mode->format);
    return 1;
}

int32_t drvGpuFullscreenSizes(int32_t* widths, int32_t* heights, int32_t max)
{
    int              count = 0;
    SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(SDL_GetPrimaryDisplay(), &count);
    if (!modes)
        return 0;
    int32_t n = 0;
    // Stops at the smaller of SDL's count and max. A size can appear more than once, since modes
    // that differ only in refresh rate are separate entries.
    for (int i = 0; i < count && n < max; i++, n++) {
        widths[n]  = modes[i]->w;
        heights[n] = modes[i]->h;
    }
    // The list and its modes are one allocation, so one free releases them all, after the sizes
    // have been copied out.
    SDL_free(modes);
    return n;
}

// Builds up in order: window, device, claim, present mode, then the draw batch. Each failure
// undoes the steps before it, so a return of 0 leaves gGpu with neither device nor window.
int drvGpuStart(HWND window)
{
    SDL_Window* sdl = vslWindowSdl(window);
    if (!sdl) {
        vslLog("driver: the window handle %p is not the game's SDL window\n", (void*)window);
        return 0;
    }
    gGpu.window = sdl;
    if (drvGpuNull()) {
        vslLog("driver: null GPU: no device; draws dropped, presents counted, no screenshots\n");
        // The batch still starts without a device, so draw calls can be recorded in a headless
        // run.
        drvDrawStart();
        return 1;
    }
    {
        DrvFpuBracket fpu;
        // a driver chosen for a form we do not carry could make no shader
        gGpu.device = SDL_CreateGPUDevice(drvShaderFormats(), false, nullptr);
    }
    if (!gGpu.device) {
        logFailed("SDL_CreateGPUDevice");
        vslLog("driver: no GPU driver: install a Vulkan driver, e.g. Mesa's (mesa-vulkan-drivers on Debian), or run "
               "headless with VSL_GPU=null\n");
        gGpu.window = nullptr;
        return 0;
    }
    bool claimed;
    {
        DrvFpuBracket fpu;
        claimed = SDL_ClaimWindowForGPUDevice(gGpu.device, gGpu.window);
    }
    if (!claimed) {
        logFailed("SDL_ClaimWindowForGPUDevice");
        SDL_DestroyGPUDevice(gGpu.device);
        gGpu.device = nullptr;
        gGpu.window = nullptr;
        return 0;
    }
    vslLog("driver: SDL %d.%d.%d, GPU driver %s\n", SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_MICRO_VERSION,
           SDL_GetGPUDeviceDriver(gGpu.device));
    choosePresentMode();
    if (!drvDrawStart()) {
        // The device and window are both set by now, so the ordinary stop undoes everything done
        // so far.
        drvGpuStop();
        return 0;
    }
    return 1;
}

void drvGpuStop()
{
    if (gGpu.device) {
        // Objects made on the device go first, then the window's claim, and the device last, since
        // each needs the device to be released.
        drvMovieRelease();
        drvDrawStop();
        if (gGpu.window)
            SDL_ReleaseWindowFromGPUDevice(gGpu.device, gGpu.window);
        SDL_DestroyGPUDevice(gGpu.device);
        // Clearing the pointer keeps a second stop from destroying the device again, and makes
        // drvGpuDevice answer null.
        gGpu.device = nullptr;
    } else if (drvGpuNull()) {
        drvDrawStop();
    }
    gGpu.window = nullptr;
}

SDL_GPUDevice* drvGpuDevice() { return gGpu.device; }

int drvGpuIsNullTarget(const SDL_GPUTexture* texture) { return texture == nullTarget(); }

SDL_GPUTexture* drvGpuCreateTarget(int32_t width, int32_t height, int32_t kind)
{
    // Sizes below 1 are refused before the null-GPU test, so a headless run rejects the same sizes
    // as a real one.
    if (width < 1 || height < 1)
        return nullptr;
    if (drvGpuNull())
        return nullTarget();
    if (!gGpu.device)
        return nullptr;
    SDL_GPUTextureCreateInfo info = {};
    info.type   = SDL_GPU_TEXTURETYPE_2D;
    info.format = kind < 0 ? SDL_GPU_TEXTUREFORMAT_D16_UNORM : SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    // Colour targets must also be readable, because a present blits from them; depth targets are
    // only attached to render passes.
    info.usage  = kind < 0 ? SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET
                           : SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    info.width  = uint32_t(width);
    info.height = uint32_t(height);
    info.layer_count_or_depth = 1;
    info.num_levels           = 1;
    SDL_GPUTexture* texture;
    {
        DrvFpuBracket fpu;
        texture = SDL_CreateGPUTexture(gGpu.device, &info);
    }
    if (!texture)
        logFailed("SDL_CreateGPUTexture");
    return texture;
}

void drvGpuReleaseTexture(SDL_GPUTexture* texture)
{
    // The null target is not an SDL object, so it must never reach the release call.
    if (texture && gGpu.device && texture != nullTarget())
        SDL_ReleaseGPUTexture(gGpu.device, texture);
}

int drvGpuClear(SDL_GPUTexture* colour, SDL_GPUTexture* depth, const TwRGBA* rgba, uint32_t flags)
{
    flags &= kDrvClearColour | kDrvClearDepth;
    // Without a depth texture the depth bit is dropped: flags 3 become 1, and flags 2 become 0,
    // which succeeds below without touching the GPU.
    if (!depth)
        flags &= kDrvClearColour;
    if (!flags)
        return 1;
    // Draws batched before the clear must reach the target first; flushed later, they would appear
    // on top of the cleared picture.
    drvDrawFlush();
    if (drvGpuNull())
        return 1;
    if (!gGpu.device || !colour)
        return 0;
    SDL_GPUCommandBuffer* commands = acquireCommands();
    if (!commands) {
        logFailed("SDL_AcquireGPUCommandBuffer");
        return 0;
    }
    // Tessel's colour: red, green, blue, alpha bytes; the alpha is not used.
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (rgba)
        std::memcpy(bytes, rgba, 4);
    SDL_GPUColorTargetInfo target = {};
    target.texture     = colour;
    // Bytes map to 0 to 1, so 255 gives 1.0 and 51 gives 0.2. Alpha is fixed at 1, and a null rgba
    // clears to black.
    target.clear_color = {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1.0f};
    // A depth-only clear still attaches the colour texture, so its pixels are loaded and stored
    // back unchanged.
    target.load_op     = (flags & kDrvClearColour) ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD;
    target.store_op    = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo zTarget = {};
    zTarget.texture          = depth;
    zTarget.clear_depth      = 1.0f;
    // Likewise a colour-only clear keeps the existing depth values.
    zTarget.load_op          = (flags & kDrvClearDepth) ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD;
    zTarget.store_op         = SDL_GPU_STOREOP_STORE;
    zTarget.stencil_load_op  = SDL_GPU_LOADOP_DONT_CARE;
    zTarget.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    // The pass contains no draws: its load operations do the clearing when it begins.
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, depth ? &zTarget : nullptr);
    if (pass)
        SDL_EndGPURenderPass(pass);
    if (!submit(commands)) {
        logFailed("SDL_SubmitGPUCommandBuffer");
        return 0;
    }
    return 1;
}

void drvGpuWindowSize(int32_t* width, int32_t* height)
{
    int w = 0, h = 0;
    // A failed query may leave the values unset, so both are forced to zero.
    if (!gGpu.window || !SDL_GetWindowSizeInPixels(gGpu.window, &w, &h))
        w = h = 0;
    *width  = w;
    *height = h;
}

void     drvGpuMeasureAcquire() { gGpu.measureAcquire = true; }
uint64_t drvGpuAcquireNs() { return gGpu.acquireNs; }

int drvGpuPresentTarget(SDL_GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The last batched draws must be in the source texture before it is blitted to the window.
    drvDrawFlush();
    if (drvGpuNull())
        return 1;
    if (!gGpu.device || !gGpu.window || !texture)
        return 0;
    SDL_GPUCommandBuffer* commands = acquireCommands();
    if (!commands) {
        logFailed("SDL_AcquireGPUCommandBuffer");
        return 0;
    }
    SDL_GPUTexture* swapchain = nullptr;
    uint32_t        swapWidth = 0, swapHeight = 0;
    bool            acquired;
    {
        DrvFpuBracket  fpu;
        // The clock is read only when measuring, and the wait is added even if the acquire then
        // fails.
        const uint64_t start = gGpu.measureAcquire ? SDL_GetTicksNS() : 0;
        acquired = SDL_WaitAndAcquireGPUSwapchainTexture(commands, gGpu.window, &swapchain, &swapWidth, &swapHeight);
        if (gGpu.measureAcquire)
            gGpu.acquireNs += SDL_GetTicksNS() - start;
    }
    if (!acquired) {
        logFailed("SDL_WaitAndAcquireGPUSwapchainTexture");
        // Cancelling is allowed here because no swapchain texture was acquired; once one is, the
        // buffer has to be submitted.
        SDL_CancelGPUCommandBuffer(commands);
        return 0;
    }
    // The acquire can succeed with no texture, for example with a minimised window. The blit is
    // then skipped, but the buffer is still submitted and the present counts as a success.
    if (swapchain && width > 0 && height > 0) {
        const DrvPresentRect rect = drvWidePresentRect(drvWideConfig()->scaleFilter, width, height,
                                                       int32_t(swapWidth), int32_t(swapHeight));
        SDL_GPUBlitInfo blit = {};
        blit.source      = {texture, 0, 0, uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
        blit.destination = {swapchain, 0, 0, uint32_t(rect.x), uint32_t(rect.y), uint32_t(rect.width),
                            uint32_t(rect.height)};
        // Clearing on load paints black whatever the destination rectangle does not cover.
        blit.load_op     = SDL_GPU_LOADOP_CLEAR;
        blit.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
        blit.flip_mode   = SDL_FLIP_NONE;
        blit.filter      = rect.nearest ? SDL_GPU_FILTER_NEAREST : SDL_GPU_FILTER_LINEAR;
        SDL_BlitGPUTexture(commands, &blit);
    }
    if (!submit(commands)) {
        logFailed("SDL_SubmitGPUCommandBuffer");
        return 0;
    }
    return 1;
}

// Copies the texture into a download buffer, waits for the GPU, then saves the mapped pixels. It
// does not flush the batch, so only work already submitted shows in the picture.
int drvGpuSaveShot(SDL_GPUTexture* texture, int32_t width, int32_t height, const char* path)
{
    if (drvGpuNull()) {
        if (!gGpu.shotWarned)
            vslLog("driver: null GPU: no screenshots (%s)\n", path);
        gGpu.shotWarned = true;
        return 0;
    }
    if (!gGpu.device || !texture || width < 1 || height < 1)
        return 0;
    // Four bytes per pixel with no row padding: 640 x 480 gives a pitch of 2560 and a buffer of
    // 1228800 bytes.
    const uint32_t pitch = uint32_t(width) * 4;
    SDL_GPUTransferBufferCreateInfo bufferInfo = {};
    bufferInfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
    bufferInfo.size  = pitch * uint32_t(height);
    SDL_GPUTransferBuffer* buffer;
    {
        DrvFpuBracket fpu;
        buffer = SDL_CreateGPUTransferBuffer(gGpu.device, &bufferInfo);
    }
    // Commands are acquired only if the buffer exists, so the one null test below covers both
    // failures.
    SDL_GPUCommandBuffer* commands = buffer ? acquireCommands() : nullptr;
    if (!commands) {
        logFailed("screenshot buffer");
        if (buffer)
            SDL_ReleaseGPUTransferBuffer(gGpu.device, buffer);
        return 0;
    }
    SDL_GPUCopyPass*           copy   = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureRegion       region = {};
    SDL_GPUTextureTransferInfo into   = {};
    region.texture = texture;
    region.w       = uint32_t(width);
    region.h       = uint32_t(height);
    region.d       = 1;
    // The row length and layer height stay zero, which means tightly packed rows and matches the
    // pitch above.
    into.transfer_buffer = buffer;
    SDL_DownloadFromGPUTexture(copy, &region, &into);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence;
    {
        DrvFpuBracket fpu;
        fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    }
    int written = 0;
    if (!fence) {
        logFailed("SDL_SubmitGPUCommandBuffer");
    } else {
        // The copy finishes on the GPU's own time; mapping before the fence signals could read an
        // unfilled buffer.
        SDL_WaitForGPUFences(gGpu.device, true, &fence, 1);
        void*        pixels  = SDL_MapGPUTransferBuffer(gGpu.device, buffer, false);
        // On a little-endian machine ABGR8888 is red, green, blue, alpha in memory, the texture's
        // own byte order. The surface borrows the mapped pixels and does not copy them.
        SDL_Surface* surface = pixels ? SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_ABGR8888, pixels,
                                                              int(pitch))
                                      : nullptr;
        if (surface && SDL_SaveBMP(surface, path)) {
            vslLog("driver: saved %s (%dx%d)\n", path, width, height);
            written = 1;
        } else {
            logFailed("SDL_SaveBMP");
        }
        // The surface goes before the unmap because it still points into the mapped memory.
        SDL_DestroySurface(surface);
        if (pixels)
            SDL_UnmapGPUTransferBuffer(gGpu.device, buffer);
        SDL_ReleaseGPUFence(gGpu.device, fence);
    }
    SDL_ReleaseGPUTransferBuffer(gGpu.device, buffer);
    return written;
}
