// One tick's device reads through the DirectInput stand-in: the pad (poll and
// state, with its range, dead zone and the pad aids) and the keyboard.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include "platform/vslconfig.h"
#include "platform/vsldinput.h"
#include "support/virtualpad.h"

namespace {
// Both benchmarks get their device here, set up and acquired before the timing loop starts, so
// only the reads are measured. The order follows DirectInput's rules: data format, cooperative
// level and properties are set while the device is unacquired, and Acquire comes last.
IDirectInputDevice7* open(IDirectInput7* di, bool keyboard)
{
    void* out = nullptr;
    di->lpVtbl->CreateDeviceEx(di, keyboard ? &GUID_SysKeyboard : &kPadInstance, nullptr, &out, nullptr);
    IDirectInputDevice7* d = (IDirectInputDevice7*)out;
    DIDATAFORMAT         f = {};
    f.dwSize               = sizeof f;
    // These match the buffers read later: 256 bytes, one per key, and the 80 bytes of a
    // DIJOYSTATE.
    f.dwDataSize           = keyboard ? 256 : 80;
    d->lpVtbl->SetDataFormat(d, &f);
    d->lpVtbl->SetCooperativeLevel(d, nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    if (!keyboard) {
        DIPROPRANGE r  = {{sizeof r, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -127, 127};
        // DirectInput counts the dead zone in hundredths of a percent, so 1000 is 10% of the
        // travel from the centre.
        DIPROPDWORD dz = {{sizeof dz, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 1000};
        d->lpVtbl->SetProperty(d, (const GUID*)DIPROP_RANGE, &r.diph);
        d->lpVtbl->SetProperty(d, (const GUID*)DIPROP_DEADZONE, &dz.diph);
    }
    d->lpVtbl->Acquire(d);
    return d;
}

void BM_PadRead(benchmark::State& state)
{
    vslConfigLoadText("", "bench.ini");
    VirtualPad pad(PadModel::Xbox360);
    void*      out = nullptr;
    vslStandDirectInputCreateEx(nullptr, 0x700, nullptr, &out, nullptr);
    IDirectInputDevice7* d = open((IDirectInput7*)out, false);
    // About 61% of the full 32767, well outside the dead zone.
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    DIJOYSTATE st;
    for (auto _ : state) {
        // Poll is timed with the read, as a tick needs both for the pad; the keyboard loop has no
        // poll.
        d->lpVtbl->Poll(d);
        benchmark::DoNotOptimize(d->lpVtbl->GetDeviceState(d, sizeof st, &st));
    }
    // Runs before the pad's destructor, which comes at the end of the function.
    vslInputReset();
}
BENCHMARK(BM_PadRead);

void BM_KeyboardRead(benchmark::State& state)
{
    vslConfigLoadText("", "bench.ini");
    void* out = nullptr;
    vslStandDirectInputCreateEx(nullptr, 0x700, nullptr, &out, nullptr);
    IDirectInputDevice7* d = open((IDirectInput7*)out, true);
    uint8_t              keys[256];
    for (auto _ : state)
        benchmark::DoNotOptimize(d->lpVtbl->GetDeviceState(d, sizeof keys, keys));
    vslInputReset();
}
BENCHMARK(BM_KeyboardRead);
}  // namespace

BENCHMARK_MAIN();
