// The batcher's throughput: 10,000 small triangles as one draw call each and
// as one call for all, with the flush, on the GPU (under a window system) or,
// with --null, on the null GPU (VSL_GPU=null), where draws are refused early:
// there only the calls' own cost shows, and no ratio is printed.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/drvbatch.h"
#include "driver/drvgpu.h"
#include "support/drvstart.h"
#include "tessel/camera/twcamera.h"
#include "tessel/im/twim2d.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twraster.h"

namespace {
constexpr int kTriangles = 10000;

// Null until startOnce() has returned true, so both frame() and medianFrame() may run only after
// that.
TwCamera* gCamera;

// The lambda runs on the first call only, and its result is kept in the static. Later calls return
// the same answer, so a failed start is not tried again and a good one shares one camera between
// all measurements.
bool startOnce()
{
    static bool started = [] {
        if (!drvTestStartTessel(320, 240, 32))
            return false;
        gCamera         = TwCameraCreate();
        TwRaster* frame = TwRasterCreate(256, 256, 0, kTwRasterTypeCamera);
        TwRaster* z     = TwRasterCreate(256, 256, 0, kTwRasterTypeZBuffer);
        TwCameraSetFrame(gCamera, TwFrameCreate());
        TwCameraSetRaster(gCamera, frame);
        TwCameraSetZRaster(gCamera, z);
        return true;
    }();
    return started;
}

std::vector<TwIm2DVertex> triangles()
{
    std::vector<TwIm2DVertex> v;
    for (int i = 0; i < kTriangles; i++) {
        // One triangle per pixel step, 250 to a row, so 10,000 fill 40 rows: i = 9999 gives x =
        // 249, y = 39. With legs of 4 the furthest corners reach 253 and 43, inside the 256 x 256
        // raster, and neighbours overlap.
        const float x = float(i % 250), y = float(i / 250 % 250);
        v.push_back({x, y, 0.5f, 1, 0xFF808080u, 0xFF000000u, 0, 0});
        v.push_back({x + 4, y, 0.5f, 1, 0xFF808080u, 0xFF000000u, 1, 0});
        v.push_back({x, y + 4, 0.5f, 1, 0xFF808080u, 0xFF000000u, 0, 1});
    }
    return v;
}

void frame(benchmark::State& state, bool oneCall)
{
    // Returning here also keeps the null camera out of the loop below.
    if (!startOnce()) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<TwIm2DVertex> v = triangles();
    for (auto _ : state) {
        TwCameraBeginUpdate(gCamera);
        // Both ways submit the same 30,000 vertices in the same order; triangle i starts at vertex
        // 3 * i.
        if (oneCall)
            twD3DDevDrawPrimitive(4, 0x1C4, v.data(), uint32_t(v.size()), 5);
        else
            for (int i = 0; i < kTriangles; i++)
                twD3DDevDrawPrimitive(4, 0x1C4, &v[size_t(i) * 3], 3, 5);
        TwCameraEndUpdate(gCamera);
    }
    // Outside the timed loop, so this wait is not in the benchmark's figures; it keeps leftover
    // GPU work from running into the next measurement.
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
    // Triangles, not calls, are the items, so the two benchmarks' item rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
    state.counters["draw calls"] =
        benchmark::Counter(double(state.iterations()) * (oneCall ? 1 : kTriangles), benchmark::Counter::kIsRate);
}

// Median of frames drawn one way, in milliseconds, flushed and waited for.
double medianFrame(bool oneCall)
{
    std::vector<TwIm2DVertex> v = triangles();
    std::vector<double>       t;
    for (int k = 0; k < 21; k++) {
        const auto start = std::chrono::steady_clock::now();
        TwCameraBeginUpdate(gCamera);
        if (oneCall)
            twD3DDevDrawPrimitive(4, 0x1C4, v.data(), uint32_t(v.size()), 5);
        else
            for (int i = 0; i < kTriangles; i++) twD3DDevDrawPrimitive(4, 0x1C4, &v[size_t(i) * 3], 3, 5);
        TwCameraEndUpdate(gCamera);
        // Inside the timed span, unlike in frame(), so wall time here includes the GPU's work on
        // each frame.
        if (drvGpuDevice()) SDL_WaitForGPUIdle(drvGpuDevice());
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    // With 21 samples this is t[10], the true middle.
    return t[t.size() / 2];
}

void BM_TenThousandDrawCalls(benchmark::State& state) { frame(state, false); }
void BM_TenThousandTrianglesInOneCall(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_TenThousandDrawCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandTrianglesInOneCall)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--null") == 0) {
            // Set before the first startOnce(), which the benchmarks make.
            setenv("VSL_GPU", "null", 1);
            // Drops the flag before the benchmark library parses the rest. Moving argc - i entries
            // takes the closing null pointer along.
            std::memmove(argv + i, argv + i + 1, size_t(argc - i) * sizeof *argv);
            argc--;
            break;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (startOnce() && drvGpuNull()) {
        printf("null GPU: draws are refused on arrival, so no ratio can be measured; run under a window system\n");
    } else if (startOnce()) {
        // Above 1 means the single call is faster: 20 ms against 2 ms prints 10.00.
        const double single = medianFrame(false), one = medianFrame(true);
        printf("ten thousand single calls %.2f ms, one call %.2f ms: ratio %.2f (with the GPU's own work)\n", single,
               one, single / one);
    }
    return 0;
}
