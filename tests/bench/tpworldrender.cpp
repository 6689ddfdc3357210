// A level floor seen at an angle, drawn through the world with its texture
// opaque and with a colour key (alpha: the per-frame depth sort), on the GPU
// under a window system or, with --null, on the null GPU: the main thread's
// CPU time per frame (median of 15 frames of each, taken in turns, with the
// spread of the middle half), the time of the first keyed frame (its
// buffers still growing) with the pages it touched first (minor faults), the
// device calls and GPU draws a frame makes, and the heap the keyed frames
// hold beyond the opaque ones.
//   bench_tpworldrender [--null] [--turned] [--only keyed|opaque] [--digest] [sectors]   (default: 64 and 274 sectors
//   of 300 triangles; --only: that texture's frames alone, 18 of them, for an instruction count of one
//   kind; --digest: hashes of what one frame of each kind sends the device and of what it draws, to
//   compare builds by; --turned: the floor turned a little from the eye)
#include <SDL3/SDL.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/drvbatch.h"
#include "driver/drvgpu.h"
#include "support/chunkwriter.h"
#include "support/drvstart.h"
#include "support/gpushot.h"
#include "support/worldengine.h"
#include "tessel/camera/twcamera.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twraster.h"
#include "tessel/raster/twtexture.h"
#include "tessel/world/tpworld.h"
#include "tessel/world/tpworldobj.h"

namespace {
// A slab sector: 3 quads across x, 50 along z, at y = 1 below the eye.
constexpr int   kAcross = 3, kAlong = 50;
constexpr float kSlab = 1.0f / 32, kNear = 1.5f, kFar = 20.0f;
// Seen square on, the pieces of a row across the floor share one depth, and
// the frame's keys only a hundred values; turned (the far edge at z + x / 10),
// nearly every piece has a depth of its own, as in a level seen at any angle.
float gTurn;

ChunkWorldNode slab(int i)
{
    ChunkWorldNode n;
    ChunkSector&   s = n.sector;
    const float    x0 = float(i) * kSlab;
    s.inf[0] = x0, s.sup[0] = x0 + kSlab;
    s.sup[1] = 2, s.sup[2] = kFar + 1;
    for (int k = 0; k <= kAlong; k++)
        for (int j = 0; j <= kAcross; j++) {
            const float x = x0 + kSlab * float(j) / kAcross,
                        z = kNear + (kFar - kNear) * float(k) / kAlong + gTurn * x * float(k) / kAlong;
            s.vertices.insert(s.vertices.end(), {x, 1, z});
            s.uv.insert(s.uv.end(), {x * 8, z});
            s.prelit.insert(s.prelit.end(), {200, 200, 200, 255});
        }
    for (int k = 0; k < kAlong; k++)
        for (int j = 0; j < kAcross; j++) {
            const uint8_t a = uint8_t(k * (kAcross + 1) + j), b = uint8_t(a + 1), c = uint8_t(a + kAcross + 1),
                          d = uint8_t(c + 1);
            s.polygons.insert(s.polygons.end(), {0, a, b, c, 0, b, d, c});
        }
    return n;
}

ChunkWorldNode slabs(int first, int last)
{
    if (first == last)
        return slab(first);
    const int      mid = (first + last) / 2;
    ChunkWorldNode n;
    n.atomic = false;
    n.value = n.left = n.right = float(mid + 1) * kSlab;
    n.children               = {slabs(first, mid), slabs(mid + 1, last)};
    return n;
}

TpWorld* floorWorld(int sectors)
{
    ChunkWorld w;
    w.flags      = 0x40000000 | kTpWorldTextured | kTpWorldPrelit;
    w.surface[0] = 1.0f;
    w.materials  = {{-1}, {ChunkMaterial{}}};
    w.root       = slabs(0, sectors - 1);
    return worldRead(chunkWorld(w));
}

// Checks, keyed: a transparent texel in every four.
TwTexture* texture(bool keyed)
{
    TwRaster* r = TwRasterCreate(8, 8, 32, kTwRasterTypeTexture | (keyed ? 0x500 : 0x600));
    uint8_t*  p = r ? TwRasterLock(r, 0, 1) : nullptr;
    if (!p)
        return nullptr;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const uint32_t bgra = (x + y) % 2 ? 0xFF30A030u : (keyed && x % 2 ? 0x00000000u : 0xFFA03030u);
            std::memcpy(p + y * TwRasterGetStride(r) + x * 4, &bgra, 4);
        }
    TwRasterUnlock(r);
    return TwTextureCreate(r);
}

uint32_t gCalls;

// With --digest, a hash of everything the frames send the device, in order:
// a faster path must leave it as it was. Beside it, a hash of what is drawn:
// the states sent and each drawn vertex with its primitive type, in order, however the
// calls split the vertices among them; the picture depends on that alone.
bool      gDigesting;
uint64_t  gDigest, gDrawn;
TwRaster* gRastersSeen[16];  // named by the order they are first sent, not by address

void hash(uint64_t* h, const void* data, size_t bytes)
{
    const uint8_t* b = static_cast<const uint8_t*>(data);
    for (size_t k = 0; k < bytes; k++)
        *h = (*h ^ b[k]) * 0x100000001b3ull;
}
void digest(const void* data, size_t bytes) { hash(&gDigest, data, bytes); }
void digestWords(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        digest(&w, 4);
}
// A state sent: in both hashes.
void stateWords(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) {
        hash(&gDigest, &w, 4);
        hash(&gDrawn, &w, 4);
    }
}
void drawnVertex(uint32_t type, const TwIm2DVertex& v)
{
    hash(&gDrawn, &type, 4);
    hash(&gDrawn, &v, sizeof v);
}

int32_t digestRs(uint32_t state, uint32_t value)
{
    stateWords({1, state, value});
    return twD3DDevSetRenderState(state, value);
}
int32_t digestTss(uint32_t stage, uint32_t state, uint32_t value)
{
    stateWords({2, stage, state, value});
    return twD3DDevSetTextureStageState(stage, state, value);
}
int32_t digestTexture(uint32_t stage, TwRaster* raster)
{
    uint32_t id = 0;
    while (raster && id < 16 && gRastersSeen[id] && gRastersSeen[id] != raster)
        id++;
    if (raster && id < 16)
        gRastersSeen[id] = raster;
    stateWords({3, stage, raster ? id + 1 : 0});
    return twD3DDevSetTexture(stage, raster);
}

int32_t countedDraw(uint32_t type, uint32_t format, TwIm2DVertex* v, uint32_t n, uint16_t* i, uint32_t ni,
                    uint32_t flags)
{
    gCalls++;
    if (gDigesting) {
        digestWords({4, type, format, n, ni, flags});
        digest(v, size_t(n) * sizeof *v);
        digest(i, size_t(ni) * 2);
        for (uint32_t k = 0; k < ni; k++)
            drawnVertex(type, v[i[k]]);
    }
    return twD3DDevDrawIndexedPrimitive(type, format, v, n, i, ni, flags);
}
int32_t countedPlain(uint32_t type, uint32_t format, TwIm2DVertex* v, uint32_t n, uint32_t flags)
{
    gCalls++;
    if (gDigesting) {
        digestWords({5, type, format, n, flags});
        digest(v, size_t(n) * sizeof *v);
        for (uint32_t k = 0; k < n; k++)
            drawnVertex(type, v[k]);
    }
    return twD3DDevDrawPrimitive(type, format, v, n, flags);
}

double threadMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct Level {
    TpWorld*   world;
    TwCamera*  camera;
    TwTexture* textures[2];  // opaque, keyed
};

// One frame with one of the textures: its CPU time on this thread.
double frame(Level& l, bool keyed, uint32_t* gpuDraws)
{
    TpMaterialSetTexture(TpWorldGetMaterial(l.world, 0), l.textures[keyed]);
    gCalls             = 0;
    const double start = threadMs();
    TwCameraBeginUpdate(l.camera);
    const TwRGBA clear = {0, 0, 255, 255};
    TwCameraClear(l.camera, &clear, twCameraClearImage | twCameraClearZ);
    TwRenderStateSet(twRsIm2DDefer, reinterpret_cast<void*>(1));  // as the engine's frame has it
    TpWorldRender(l.world);
    TwCameraEndUpdate(l.camera);
    const double ms = threadMs() - start;
    *gpuDraws       = drvDrawGpuDraws();
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
    return ms;
}

int gOnly = -1;  // 0 opaque, 1 keyed, -1 both

void run(Level& l, int sectors)
{
    if (gDigesting) {
        uint32_t draws = 0;
        for (int keyed = 0; keyed < 2; keyed++) {
            frame(l, keyed, &draws);  // the second of each is the one that counts: caches warm
            gDigest = gDrawn = 0xcbf29ce484222325ull;
            frame(l, keyed, &draws);
            printf("%6d %s digest %016llx, drawn %016llx, %u calls\n", sectors, keyed ? "keyed" : "opaque",
                   (unsigned long long)gDigest, (unsigned long long)gDrawn, gCalls);
        }
        return;
    }
    if (gOnly >= 0) {
        uint32_t            draws = 0;
        std::vector<double> ms;
        for (int k = 0; k < 18; k++)
            ms.push_back(frame(l, gOnly, &draws));
        std::sort(ms.begin(), ms.end());
        printf("%6d %s only: %.2f ms, %u calls, %u draws\n", sectors, gOnly ? "keyed" : "opaque", ms[9], gCalls,
               draws);
        return;
    }
    uint32_t draws[2] = {}, calls[2] = {};
    // The keyed frames' heap beyond the opaque ones: the batch keeps its arrays.
    size_t heap[2] = {};
    double first   = 0;
    long   faults  = 0;
    for (int keyed = 0; keyed < 2; keyed++) {
        for (int k = 0; k < 3; k++) {
            struct rusage before, after;
            getrusage(RUSAGE_THREAD, &before);
            const double ms = frame(l, keyed, &draws[keyed]);
            getrusage(RUSAGE_THREAD, &after);
            if (keyed && k == 0)
                first = ms, faults = after.ru_minflt - before.ru_minflt;
        }
        heap[keyed]  = heapInUse();
        calls[keyed] = gCalls;
    }
    std::vector<double> ms[2];
    for (int round = 0; round < 15; round++)
        for (int keyed = 0; keyed < 2; keyed++)
            ms[keyed].push_back(frame(l, keyed, &draws[keyed]));
    for (auto& m : ms)
        std::sort(m.begin(), m.end());
    const double opaque = ms[0][7], keyed = ms[1][7];
    printf("%6d %9d %10.2f %6.2f %10.2f %6.2f %6.2f %9.2f %7ld %7u %7u %7u %7u %10.1f\n", sectors,
           sectors * kAcross * kAlong * 2, keyed, ms[1][11] - ms[1][3], opaque, ms[0][11] - ms[0][3], keyed / opaque,
           first, faults, calls[1], calls[0], draws[1], draws[0],
           (double(heap[1]) - double(heap[0])) / (1024.0 * 1024.0));
}
}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "--null"))
            setenv("VSL_GPU", "null", 1);
        else if (!strcmp(argv[i], "--digest"))
            gDigesting = true;
        else if (!strcmp(argv[i], "--turned"))
            gTurn = 0.1f;
        else if (!strcmp(argv[i], "--only") && i + 1 < argc)
            gOnly = !strcmp(argv[++i], "keyed") ? 1 : 0;
        else
            sizes.push_back(atoi(argv[i]));
    if (sizes.empty())
        sizes = {64, 274};
    if (!drvTestStartTessel(320, 240, 32, [] { return TpWorldPluginAttach() != 0; })) {
        fprintf(stderr, "no device\n");
        return 1;
    }
    twD3DDev.drawIndexedPrimitive = countedDraw;
    twD3DDev.drawPrimitive        = countedPlain;
    if (gDigesting) {
        twD3DDev.setRenderState       = digestRs;
        twD3DDev.setTextureStageState = digestTss;
        twD3DDev.setTexture           = digestTexture;
    }
    printf("%6s %9s %10s %6s %10s %6s %6s %9s %7s %7s %7s %7s %7s %10s\n", "sectors", "triangles", "keyed ms", "iqr",
           "opaque ms", "iqr", "ratio", "first k", "faults", "calls k", "calls o", "draws k", "draws o", "heap +MB");
    for (int sectors : sizes) {
        Level l = {floorWorld(sectors), nullptr, {texture(false), texture(true)}};
        TwRaster* colour = nullptr;
        l.camera         = gpuTestCamera(320, 240, &colour);
        if (!l.world || !l.camera || !l.textures[0] || !l.textures[1]) {
            fprintf(stderr, "no level\n");
            return 1;
        }
        TwCameraSetFarClipPlane(l.camera, kFar + 5);
        const TwV3d eye = {float(sectors) * kSlab / 2, 0, 0};
        TwFrameTranslate(TwCameraGetFrame(l.camera), &eye, twCombineReplace);
        TpWorldAddCamera(l.world, l.camera);
        run(l, sectors);
        TpWorldRemoveCamera(l.world, l.camera);
    }
    return 0;
}
