// Random text as the VSL_KEYS script: installed, then the keyboard state
// filled on frames around the start and far out, through the keyboard's own
// reader. A script ends the program or installs; a filled state holds only
// 0x80 or 0, and nothing past its size is written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzcatch.h"
#include "pacing/vslpacing.h"
#include "platform/vslpadmap.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
uint32_t gFrame;
uint32_t frames() { return gFrame; }

void checkState(const uint8_t* state, size_t size, size_t guard)
{
    for (size_t i = 0; i < size; i++)
        if (state[i] != 0 && state[i] != 0x80)
            std::abort();
    for (size_t i = size; i < size + guard; i++)
        if (state[i] != 0x5A)
            std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LogCapture* quiet = new LogCapture;
    if (size > (1u << 14))
        return 0;
    quiet->clear();
    vslPacingSetFrameSource(frames);
    const std::string script(reinterpret_cast<const char*>(data), size);  // up to its first zero byte
    EnvVar            keys("VSL_KEYS", script.c_str());
    bool              installed = false;
    fuzzCatching([&] { installed = vslKeysInstall() == 1; });
    if (installed) {
        if (!vslKeysScripted())
            std::abort();
        static const uint32_t kFar[] = {100, 1000, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
        uint8_t               state[256 + 16];
        for (uint32_t f = 0; f < 40 + sizeof kFar / sizeof kFar[0]; f++) {
            gFrame = f < 40 ? f : kFar[f - 40];
            std::memset(state, 0x5A, sizeof state);
            vslKeyboardFillState(state, 1);
            checkState(state, 256, 16);
            // a smaller state takes only the keys below its size
            std::memset(state, 0, 32);
            std::memset(state + 32, 0x5A, 16);
            vslKeysFillState(state, 32);
            checkState(state, 32, 16);
        }
    }
    vslPacingSetFrameSource(nullptr);
    return 0;
}
