/*
 * Plays small synthetic voices through the channel manager's mixer and through the smoothing
 * mixer, then compares the 16-bit stereo output sample by sample. Bank turns test data into a
 * loaded voice, openMixer starts the channel manager at a fixed offline rate, and run plays one
 * voice on a chosen mixer. Expected frames come either from the other mixer or from interpolation
 * formulas worked in doubles. The remaining tests cover the setting that picks the mode, the
 * neighbour lookup at loop ends, and the patch that redirects the channel manager's mixer.
 */
#include "sound/vslsmooth.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "platform/vslconfig.h"
#include "sound/vsldsound.h"
#include "support/logcapture.h"
#include "support/qsdwriter.h"
#include "support/tempdir.h"

namespace {
constexpr uint32_t kRate = 22050;

// Holds the built image next to the slot registered from it, so the bytes live as long as the test
// uses the voice pointers.
struct Bank {
    std::vector<uint8_t> image;
    uint16_t             slot = 0xFFFF;
    Bank(const std::vector<QsdTestVoice>& v, const std::vector<QsdTestSample>& s) : image(qsdBuild(v, s))
    {
        winloadRegister(image.data(), (uint32_t)image.size(), 1, &slot);
    }
    const QsdVoice* voice(uint32_t i) { return winloadGetVoice(slot, i); }
};

void openMixer()
{
    vslSoundSetOfflineRate(kRate);
    WinchanInitParams p = { (HWND)1, 0, kRate, 0, 0.0f };
    // ASSERT_EQ returns from the enclosing function on failure, so this helper has to return void.
    ASSERT_EQ(winchanInit(&p), 0);
}

// The sum is on twice the output scale: round first, then clamp, then halve with a shift. 65535
// still passes and gives 32767, and -3 gives -2 because the shift rounds down, not towards zero.
int16_t outOf(double sum)
{
    double v = std::nearbyint(sum);
    return v > 65535.0 ? 32767 : v < -65536.0 ? -32768 : (int16_t)((int32_t)v >> 1);
}

std::vector<int16_t> wobble(int n)
{
    std::vector<int16_t> v;
    // Starts at -10000, 9590, 9175, 8760: a falling saw of 415 a frame that jumps up when it
    // wraps, staying within -10000..10000. Neighbouring frames always differ, so interpolation
    // shows in the output.
    for (int i = 0; i < n; i++)
        v.push_back((int16_t)(((i * 7919) % 4001) * 5 - 10000));
    return v;
}

// Plays the voice from the start and mixes `frames` through the given mixer.
std::vector<int16_t> run(const QsdVoice* voice, int16_t cents, uint32_t frames, int mode)
{
    uint8_t h = winchanVoiceAlloc(voice, 1);
    winchanVoiceSetPitch(h, cents);
    winchanVoiceStart(h);
    std::vector<int16_t> out(2 * frames);
    // A negative mode calls winchanMix by name, which is what lets the patch test see a redirected
    // call. A stereo 16-bit frame is 4 bytes, hence frames * 4.
    if (mode < 0)
        winchanMix(out.data(), frames * 4);
    else
        vslSmoothMixMode(out.data(), frames * 4, mode);
    winchanVoiceStop(h, 3);
    return out;
}

TEST(VslSmooth, SettingChoosesTheMode)
{
    struct Case { const char* ini; uint32_t count; const char* log; };
    const Case cases[] = {
        { "", 1, nullptr },
        { "[audio]\nsmooth_resample = 0\n", 0, nullptr },
        // below 0: the game's own mixer, nothing said
        { "[audio]\nsmooth_resample = -3\n", 0, nullptr },
        { "[general]\nvanilla = 1\n[audio]\nsmooth_resample = -3\n", 0, nullptr },
        { "[audio]\nsmooth_resample = 1\n", 1, nullptr },
        { "[audio]\nsmooth_resample = 5\n", 1, "audio: smooth_resample = 5 is out of range, using 2 (cubic)\n" },
        { "[general]\nvanilla = 1\n", 0, nullptr },
    };
    for (const Case& c : cases) {
        TempDir    t;
        EnvVar     cfg("VSL_CONFIG", t.write("OpenVastrel.ini", c.ini).c_str());
        LogCapture log;
        vslConfigReset();
        // Starts at a value no case expects, so a count that is never written fails the test.
        uint32_t         count = 9;
        const JumpPatch* p     = vslSmoothJumps(&count);
        EXPECT_EQ(count, c.count) << c.ini;
        // Checked for a count of 0 too: the jump table has to be returned even when none of it is
        // to be applied.
        EXPECT_EQ(p[0].from, (void*)&winchanMix);
        EXPECT_EQ(p[0].to, (void*)&vslSmoothMix);
        if (c.log) {
            EXPECT_TRUE(log.has(c.log)) << log.text();
        } else {
            EXPECT_FALSE(log.has("range")) << log.text();
        }
    }
    vslConfigReset();
}

// Mode 0 is the channel manager's own read; at step 4096 every mode agrees.
TEST(VslSmooth, NearestAndWholeStepsMatchTheChannelManager)
{
    openMixer();
    Bank bank({ { 0, 4096, 127, 30 } }, { { 1 | 8, kRate, 100, pcm16(wobble(400)) } });
    auto own = run(bank.voice(0), 317, 2000, -1);
    EXPECT_EQ(run(bank.voice(0), 317, 2000, 0), own);
    // Shows that this pitch really lands between frames; without it the equality above could hold
    // for any mode.
    EXPECT_NE(run(bank.voice(0), 317, 2000, 1), own);
    auto whole = run(bank.voice(0), 0, 2000, -1);
    for (int mode = 0; mode <= 2; mode++)
        EXPECT_EQ(run(bank.voice(0), 0, 2000, mode), whole) << mode;
    winchanShutdown();
}

// Cubic through y1 at t = 0 and y2 at t = 1, with y0 and y3 shaping the slopes. For 0, 0, 16, 0 at
// t = 0.5 it gives 9.
double catmull(double y0, double y1, double y2, double y3, double t)
{
    return y1 + 0.5 * t * ((y2 - y0) + t * (2 * y0 - 5 * y1 + 4 * y2 - y3 + t * (3 * (y1 - y2) + y3 - y0)));
}

// A one-shot at a step of about 1.25: linear and cubic frames from the formulas, with the
// neighbours past the last frame clamped to it.
TEST(VslSmooth, LinearAndCubicGiveTheGoldenFrames)
{
    openMixer();
    std::vector<int16_t> v = { 1000, -3000, 7000, 2000, -8000, 12000, 500, -2500 };
    Bank bank({ { 0, 5120 } }, { { 0, kRate, 0, pcm16(v) } });
    // Both divisions truncate: 5120 * 22050 >> 12 is 27562, and 27562 * 4096 / 22050 is 5119.
    const uint32_t step = ((5120 * kRate) >> 12) * 4096 / kRate;  // through the pitch rate: 5119
    auto lin = run(bank.voice(0), 0, 8, 1);
    auto cub = run(bank.voice(0), 0, 8, 2);
    auto at  = [&](int64_t i) { return (double)v[(size_t)(i < 0 ? 0 : i > 7 ? 7 : i)]; };
    uint32_t pos = 0, frac = 0;
    for (int f = 0; f < 8; f++) {
        // Frame 6 reads at about 7.5 and needs clamped neighbours; frame 7 lands at about 8.75,
        // past the end, and must be silent.
        bool   on = pos < 8;
        double t  = frac / 4096.0;
        double y1 = on ? at(pos) : 0;
        // Frame 1 has pos 1 and frac 1023: -3000 + 10000 * 1023 / 4096 is about -502.4, which
        // outOf turns into -251.
        double l  = frac ? y1 + (at(pos + 1) - y1) * t : y1;
        double c  = frac ? catmull(at((int64_t)pos - 1), y1, at(pos + 1), at(pos + 2), t) : y1;
        EXPECT_EQ(lin[2 * f], on ? outOf(1.0 * 1.0f * l) : 0) << f;
        EXPECT_EQ(cub[2 * f], on ? outOf(1.0 * 1.0f * c) : 0) << f;
        EXPECT_EQ(cub[2 * f + 1], on ? outOf(1.0 * 0.9728f * c) : 0) << f;
        frac += step;
        pos += frac >> 12;
        frac &= 0xFFF;
    }
    winchanShutdown();
}

TEST(VslSmooth, NeighbourRule)
{
    WinloadSample  s = {};
    WinchanChannel c = {};
    c.sample         = &s;
    c.end            = 10;
    s.loopStart      = 4;
    struct Case { uint16_t flags; int32_t step; int64_t in, out; };
    const Case cases[] = {
        { 0, 4096, 10, 9 },        { 0, 4096, -1, 0 },     // one-shot: clamped
        { 1, 4096, 10, 4 },        { 1, 4096, 17, 5 },     // forward loop: wrapped into 4..9
        { 1 | 8, 4096, 10, 8 },    { 1 | 8, 4096, 11, 7 }, // ping-pong: mirrored at the end
        { 1 | 8, -4096, 3, 5 },    { 1 | 8, 4096, 3, 3 },  // below the loop start only backwards
    };
    for (const Case& k : cases) {
        s.flags = k.flags;
        c.step  = k.step;
        EXPECT_EQ(vslSmoothNeighbour(&c, k.in), k.out) << k.flags << " " << k.in;
    }
    // An empty sample has no last frame to clamp to, so the answer must be 0 and not -1.
    c.end = 0;
    EXPECT_EQ(vslSmoothNeighbour(&c, 5), 0);
}

// The "smooth" set makes every call of the channel manager's mixer run cubic.
TEST(VslSmooth, PatchReplacesTheMixer)
{
    TempDir t;
    EnvVar  cfg("VSL_CONFIG", t.write("OpenVastrel.ini", "").c_str());
    vslConfigReset();
    openMixer();
    Bank bank({ { 0, 4096 } }, { { 1, kRate, 0, pcm16(wobble(300)) } });
    auto cubic = run(bank.voice(0), 250, 1000, 2);
    // The plain run has to come before the patch is applied, since afterwards the same call is
    // expected to give the cubic output.
    auto plain = run(bank.voice(0), 250, 1000, -1);
    EXPECT_NE(plain, cubic);
    ASSERT_EQ(vslPatchApplySet("smooth", vslSmoothJumps), 0);
    EXPECT_EQ(run(bank.voice(0), 250, 1000, -1), cubic);
    winchanShutdown();
    vslConfigReset();
}
}  // namespace
