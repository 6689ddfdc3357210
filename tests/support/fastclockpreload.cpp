// The fast clock: a shared library preloaded into the program (see
// fastclock.h), standing in for SDL's clock and delays. Time is a counter that
// only the main thread moves: each of its clock reads adds kStepNs and each of
// its delays adds the delay, at once. So a limiter that polls the clock lets
// its frame through after a few hundred reads, a sleep costs nothing, and the
// times the game sees are the same on every run. Other threads (the sound
// timer, the audio and music workers) read the same time without moving it
// and sleep for real, as they would in a real-time run.
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace {
// Small beside a tick's 34 ms, so a tick's own reads (a few dozen) take a
// sliver of it and the limiter lets every tick through on the same
// millisecond as a real-time run would; large enough that polling is quick.
constexpr uint64_t kStepNs = 20000;

std::atomic<uint64_t> gNow{1000000000ull};  // one second in, like a clock that has run a while
std::atomic<bool>     gAnnounced;

// Asked once a thread: the two calls are system calls, and the main thread
// reads the clock in a tight loop.
bool onMainThread()
{
    static thread_local const bool main = gettid() == getpid();
    return main;
}

uint64_t readNs()
{
    if (!gAnnounced.exchange(true))
        fprintf(stderr, "fastclock: the clock moves %llu ns a read of the main thread and skips its delays\n",
                (unsigned long long)kStepNs);
    if (onMainThread())
        return gNow.fetch_add(kStepNs) + kStepNs;
    return gNow.load();
}

// Another thread's delay is a real one, by SDL's own function.
void realDelay(uint64_t ns, bool precise)
{
    using Delay = void (*)(Uint64);
    static const Delay plain = reinterpret_cast<Delay>(dlsym(RTLD_NEXT, "SDL_DelayNS"));
    static const Delay exact = reinterpret_cast<Delay>(dlsym(RTLD_NEXT, "SDL_DelayPrecise"));
    if (Delay d = precise ? exact : plain)
        d(ns);
}

void delayNs(uint64_t ns, bool precise)
{
    if (onMainThread())
        gNow.fetch_add(ns);
    else
        realDelay(ns, precise);
}
}  // namespace

extern "C" {
Uint64 SDL_GetPerformanceCounter(void) { return readNs(); }
Uint64 SDL_GetPerformanceFrequency(void) { return 1000000000ull; }
Uint64 SDL_GetTicksNS(void) { return readNs(); }
Uint64 SDL_GetTicks(void) { return readNs() / 1000000ull; }
void   SDL_Delay(Uint32 ms) { delayNs(uint64_t(ms) * 1000000ull, false); }
void   SDL_DelayNS(Uint64 ns) { delayNs(ns, false); }
void   SDL_DelayPrecise(Uint64 ns) { delayNs(ns, true); }
}
