// The channel manager on SDL's audio drivers, pumped by a 16 ms multimedia timer.
#include <SDL3/SDL.h>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "platform/vsltimer.h"
#include "sound/vsldsound.h"
#include "sound/vslsound.h"
#include "support/qsdwriter.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace {
struct PumpLog {
    std::mutex                                  lock;
    std::vector<std::pair<uint32_t, uint32_t>>  cursors;  // play, write offset after each pass
    std::atomic<int>                            failures{0};
};
PumpLog gLog;

void pumpTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    if (winchanPump() != 0)
        gLog.failures++;
    DWORD play = 0;
    gWinchanBuffer->lpVtbl->GetCurrentPosition(gWinchanBuffer, &play, nullptr);
    std::lock_guard<std::mutex> g(gLog.lock);
    gLog.cursors.push_back({ play, gWinchanWriteOffset });
}

struct Running {
    std::vector<uint8_t> image;
    uint16_t             slot = 0;
    UINT                 timer = 0;
    // A looping voice of a constant value, all to the left.
    Running(int16_t value)
    {
        WinchanInitParams p = { (HWND)1, 0, 22050, 0, 0.0f };
        EXPECT_EQ(winchanInit(&p), 0);
        vslSoundForceFocus(1);
        image = qsdBuild({ { 0, 4096, 127, -127 } }, { { 1, 22050, 0, pcm16(std::vector<int16_t>(500, value)) } });
        winloadRegister(image.data(), (uint32_t)image.size(), 1, &slot);
        uint8_t h = winchanVoiceAlloc(winloadGetVoice(slot, 0), 10);
        winchanVoiceStart(h);
        timer = vslStandTimeSetEvent(16, 1, pumpTick, 0, TIME_PERIODIC);
        EXPECT_NE(timer, 0u);
    }
    ~Running()
    {
        vslStandTimeKillEvent(timer);
        winchanShutdown();
        vslSoundShutdown();
    }
};

size_t pumps()
{
    std::lock_guard<std::mutex> g(gLog.lock);
    return gLog.cursors.size();
}

// After each pass the chunk the cursor plays in was copied and the other one
// is next: the write offset is the start of the chunk being played.
TEST(WinchanPump, KeepsTheBufferAChunkAheadOnTheDummyDriver)
{
    EnvVar drv("SDL_AUDIO_DRIVER", "dummy");
    {
        Running run(8000);
        ASSERT_TRUE(waitFor([] { return pumps() >= 40; }));
    }
    std::lock_guard<std::mutex> g(gLog.lock);
    EXPECT_EQ(gLog.failures.load(), 0);
    uint32_t chunk = gWinchanChunkBytes, travelled = 0, misses = 0, checked = 0;
    for (size_t i = 1; i < gLog.cursors.size(); i++) {
        auto [play, write] = gLog.cursors[i];
        uint32_t last      = gLog.cursors[i - 1].first;
        travelled += play >= last ? play - last : gWinchanRingBytes - last + play;
        if (i < 5)
            continue;
        checked++;
        misses += write / chunk != play / chunk;  // the cursor may cross between the pass and this read
    }
    EXPECT_GT(travelled, 4 * chunk);
    EXPECT_LE(misses, checked / 10) << misses << " of " << checked;
}

// SDL's disk driver writes what the device played: the voice's level on the
// left, silence on the right.
TEST(WinchanPump, DiskDriverCapturesTheMixedSignal)
{
    TempDir     dir;
    std::string file = dir.file("capture.raw");
    EnvVar      drv("SDL_AUDIO_DRIVER", "disk");
    EnvVar      out("SDL_AUDIO_DISK_OUTPUT_FILE", file.c_str());
    SDL_AudioSpec spec = {};
    {
        Running run(12000);
        ASSERT_TRUE(waitFor([] { return pumps() >= 50; }));
        int frames = 0;
        ASSERT_TRUE(SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &frames));
    }
    std::string bytes = readFile(file);
    ASSERT_EQ(spec.channels, 2);
    std::vector<float> left, right;
    if (spec.format == SDL_AUDIO_F32) {
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            float lr[2];
            memcpy(lr, bytes.data() + i, 8);
            left.push_back(lr[0]), right.push_back(lr[1]);
        }
    } else {
        ASSERT_EQ(spec.format, SDL_AUDIO_S16);
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            int16_t lr[2];
            memcpy(lr, bytes.data() + i, 4);
            left.push_back(lr[0] / 32768.0f), right.push_back(lr[1] / 32768.0f);
        }
    }
    const float level = 6000.0f / 32768.0f;  // halved by the mixer's output step
    size_t      run = 0, best = 0;
    for (size_t i = 0; i < left.size(); i++) {
        run  = std::fabs(left[i] - level) < 0.002f && std::fabs(right[i]) < 0.002f ? run + 1 : 0;
        best = run > best ? run : best;
    }
    EXPECT_GT(best, (size_t)spec.freq / 4) << left.size() << " frames captured at " << spec.freq;
}
}  // namespace
