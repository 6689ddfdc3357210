// The frame loop polls PeekMessageA without sleeping: an empty poll must stay
// cheap (the event pump runs at most once a millisecond), and a post and take
// through the queue must not allocate.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include "platform/vslwindow.h"

namespace {
HWND gameWindow()
{
    static HWND window = [] {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        return vslWindowCreate("Bench", 320, 240, nullptr, 0);
    }();
    return window;
}

void BM_PeekEmpty(benchmark::State& state)
{
    HWND window = gameWindow();
    MSG  msg;
    for (auto _ : state)
        benchmark::DoNotOptimize(vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    benchmark::DoNotOptimize(window);
}
BENCHMARK(BM_PeekEmpty);

void BM_PostAndTake(benchmark::State& state)
{
    HWND window = gameWindow();
    MSG  msg;
    for (auto _ : state) {
        vslWindowPost(window, WM_USER, 1, 2);
        benchmark::DoNotOptimize(vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    }
}
BENCHMARK(BM_PostAndTake);
}  // namespace

BENCHMARK_MAIN();
