#include "Pc/qge/sound/winchan.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "sound/vsldsound.h"
#include "support/qsdwriter.h"
#include "support/waitfor.h"

namespace {
constexpr uint32_t kRate = 22050;

// A bank registered from a built image; it lives for the test.
struct Bank {
    std::vector<uint8_t> image;
    uint16_t             slot = 0xFFFF;
    Bank(const std::vector<QsdTestVoice>& v, const std::vector<QsdTestSample>& s) : image(qsdBuild(v, s))
    {
        winloadRegister(image.data(), (uint32_t)image.size(), 1, &slot);
    }
    const QsdVoice* voice(uint32_t i) { return winloadGetVoice(slot, i); }
};

void openMixer(float echoSeconds = 0.0f)
{
    vslSoundSetOfflineRate(kRate);
    WinchanInitParams p = { (HWND)1, 0, kRate, 0, echoSeconds };
    ASSERT_EQ(winchanInit(&p), 0);
    ASSERT_EQ(p.chunkMs, 50u);
    vslSoundForceFocus(1);
}

std::vector<int16_t> mix(uint32_t frames)
{
    std::vector<int16_t> out(2 * frames);
    winchanMix(out.data(), frames * 4);
    return out;
}

std::vector<int16_t> constant(size_t n, int16_t v) { return std::vector<int16_t>(n, v); }

// The output step: round half to even, saturate beyond +-65536, else halve.
int16_t outOf(double sum)
{
    double v = std::nearbyint(sum);
    return v > 65535.0 ? 32767 : v < -65536.0 ? -32768 : (int16_t)((int32_t)v >> 1);
}

uint8_t play(const QsdVoice* v, uint8_t priority = 10)
{
    uint8_t h = winchanVoiceAlloc(v, priority);
    winchanVoiceStart(h);
    return h;
}

float envStep(int amount, double ms) { return (float)((double)amount / 127.0 / (ms * kRate / 1000.0)); }

TEST(Winchan, AllocationStealsTheLowestPriorityLaterOnATie)
{
    openMixer();
    Bank    bank({ {}, {} }, { { 1, kRate, 0, pcm16(constant(64, 100)) } });
    uint8_t h[24];
    for (int i = 0; i < 24; i++) {
        h[i] = play(bank.voice(0), (uint8_t)(i == 5 ? 40 : 33));
        ASSERT_EQ(h[i], i);
    }
    EXPECT_EQ(winchanVoiceAlloc(bank.voice(0), 32), kWinchanNone);
    uint8_t got = winchanVoiceAlloc(bank.voice(1), 33);
    EXPECT_EQ(got, 25);  // handle 24 was taken and given back; the cursor had moved on
    EXPECT_EQ(winchanChannelOf(got), &gWinchanChannels[23]);
    EXPECT_EQ(winchanVoiceStatus(h[23]), 0);  // lost its channel, still allocated
    EXPECT_EQ(winchanChannelOf(h[23]), nullptr);
    EXPECT_EQ(winchanVoiceStatus(h[22]), 2);
    winchanVoiceStop(h[23], 2);  // a handle without a channel is just freed
    // From the cursor (0) the lowest 33 last in scan order is channel 23 again.
    uint8_t next = winchanVoiceAlloc(bank.voice(0), 40);
    EXPECT_EQ(winchanChannelOf(next), &gWinchanChannels[23]);
    EXPECT_EQ(winchanVoiceStatus(got), 0);
    EXPECT_EQ(winchanVoiceStatus(h[5]), 2);  // the one at 40 was never a candidate
    winchanShutdown();
}

struct AssertCase {
    const char* expression;
    void (*run)();
};

TEST(Winchan, AssertionsEndTheProgram)
{
    const AssertCase cases[] = {
        { "fqsndcInitialized", [] { winchanVoiceStart(0); } },
        { "hChan < kqsndNumChannelHandles", [] { openMixer(); winchanVoiceStart(64); } },
        { "fqsndcHandle\\[hChan\\].allocated", [] { openMixer(); winchanVoiceSetVolume(3, 1); } },
        { "init->hWnd", [] {
              vslSoundSetOfflineRate(kRate);
              WinchanInitParams p = { nullptr, 0, kRate, 0, 0 };
              winchanInit(&p);
          } },
    };
    for (const AssertCase& c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(3), std::string("Assertion failed: ") + c.expression);
}

TEST(Winchan, PitchStepsFollowTheSemitoneAndCentTables)
{
    openMixer();
    Bank bank({ { 0, 4096 }, { 1, 8192 } }, { { 1, kRate, 0, pcm16(constant(64, 1)) },
                                             { 1, 11025, 0, pcm16(constant(64, 1)) } });
    uint8_t h = winchanVoiceAlloc(bank.voice(0), 1);
    EXPECT_EQ(winchanChannelOf(h)->step, 4096);
    for (int cents = -3800; cents <= 3800; cents += 7) {
        winchanVoiceSetPitch(h, (int16_t)cents);
        int      semis = (int)std::floor(cents / 100.0);
        int      rem   = cents - 100 * semis;
        int      index = semis < -36 ? 0 : semis > 36 ? 72 : semis + 36;
        uint32_t sem   = (uint32_t)std::floor(4096.0 * std::exp2((index - 36) / 12.0));
        uint32_t cen   = (uint32_t)std::floor(4096.0 * std::exp2(rem / 1200.0));
        uint32_t rate  = kRate;
        if (cents)
            rate = (((rate * sem) >> 12) * cen) >> 12;
        int32_t want = rate == kRate ? 4096 : (int32_t)(rate * 4096 / kRate);
        ASSERT_EQ(winchanChannelOf(h)->step, want) << cents;
    }
    struct Edge { int16_t cents; int32_t step; };
    // -3700: index 0 (an eighth); +3750: index 72 then the 50-cent factor.
    for (Edge e : { Edge{ -3700, 2756 * 4096 / 22050 }, Edge{ 3750, ((176400 * 4216) >> 12) * 4096 / 22050 } }) {
        winchanVoiceSetPitch(h, e.cents);
        EXPECT_EQ(winchanChannelOf(h)->step, e.step) << e.cents;
    }
    // Pitch factor x sample rate equal to the mix rate: exactly 4096 and flag bit 1.
    uint8_t x = winchanVoiceAlloc(bank.voice(1), 1);
    winchanVoiceSetPitch(x, 0);
    EXPECT_EQ(winchanChannelOf(x)->step, 4096);
    EXPECT_EQ(winchanChannelOf(x)->flags & 2, 2);
    winchanVoiceSetPitch(x, 1);
    EXPECT_EQ(winchanChannelOf(x)->flags & 2, 0);
    winchanShutdown();
}

// Attack 3 ms, decay 2 ms (rising, as the envelope has it), sustain 4 ms, then
// the end: every frame against the level the steps give in float.
TEST(Winchan, EnvelopePhasesGiveTheGoldenFrames)
{
    openMixer();
    const int value = 20001, L = 64;
    Bank      bank({ { 0, 4096, 127, -20, 2, 1, 3, 0, L } }, { { 1, kRate, 0, pcm16(constant(64, value)) } });
    uint8_t   h = play(bank.voice(0));
    const float curveL     = 0.1762f;  // the gain curve at 64
    const float gainL      = 1.0f;     // pan -20: the left is louder
    const float gainR      = 0.5606f;  // the curve at ((127 - 20) x 127) >> 7 = 106
    const float attack     = envStep(127, 3), decay = envStep(127 - L, 2);
    const float sustainStp = 0.0f;  // trunc(-0.1762) is 0
    std::vector<int16_t> got = mix(240);
    float level = 0.0f, step = attack;
    int   phase = 0, count = 66;  // 3 ms at 22050 Hz
    bool  on    = true;
    for (int f = 0; f < 240; f++) {
        int16_t wl = on ? outOf((double)level * gainL * value) : 0;
        int16_t wr = on ? outOf((double)level * gainR * value) : 0;
        ASSERT_EQ(got[2 * f], wl) << f;
        ASSERT_EQ(got[2 * f + 1], wr) << f;
        if (!on)
            continue;
        float was = step;
        if (--count == 0) {
            if (phase == 0) {
                phase = 1, step = decay, count = 44;
            } else if (phase == 1) {
                phase = 2, step = sustainStp, count = 88;
            } else {
                on = false;
                continue;
            }
        }
        level += was;
    }
    EXPECT_GT(level, 1.0f);  // the decay rose above full level
    (void)curveL;
    EXPECT_EQ(winchanVoiceStatus(h), 1);
    winchanShutdown();
}

TEST(Winchan, ReleaseFallsFromTheLevelAndStops)
{
    openMixer();
    const int value = -30001;
    Bank      bank({ { 0, 4096, 127, 0, 0, 0, 127, 2, 100 }, { 0, 4096, 127, 0, 0, 0, 127, 0, 100 } },
                   { { 1, kRate, 0, pcm16(constant(32, value)) } });
    uint8_t   h     = play(bank.voice(0));
    float     level = 0.4752f;  // the sustain level at 100, for ever
    std::vector<int16_t> a = mix(10);
    EXPECT_EQ(a[18], outOf((double)level * 1.0f * value));
    EXPECT_EQ(winchanVoiceStatus(h), 2);
    winchanVoiceStop(h, 0);
    EXPECT_EQ(winchanVoiceStatus(h), 3);
    float step = (float)((double)(int)(level * -127.0) / 127.0 / (3 * kRate / 1000.0));  // 3 ms
    std::vector<int16_t> b = mix(80);
    for (int f = 0; f < 80; f++) {
        int16_t want = f < 66 ? outOf((double)level * 1.0f * value) : 0;
        ASSERT_EQ(b[2 * f], want) << f;
        if (f < 65)
            level += step;
    }
    EXPECT_EQ(winchanVoiceStatus(h), 1);
    // Release index 0: a stop without bit 0 still silences at once.
    uint8_t cut = play(bank.voice(1));
    winchanVoiceStop(cut, 0);
    EXPECT_EQ(winchanVoiceStatus(cut), 1);
    EXPECT_EQ(mix(1)[0], 0);
    winchanShutdown();
}

struct LoopCase {
    const char*          name;
    uint16_t             flags;
    uint16_t             pitch;
    std::vector<int>     frames;  // source frames read, in order
};

TEST(Winchan, LoopsReadTheirFramesInOrder)
{
    const LoopCase cases[] = {
        { "ping-pong", 1 | 8, 4096, { 0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 2, 3, 4, 5, 5, 4 } },
        { "forward at 1.5", 1, 6144, { 0, 1, 3, 4, 2, 3, 5, 2, 4, 5, 3, 4 } },
        { "one-shot", 0, 8192, { 0, 2, 4, -1, -1 } },
        // steps longer than the four-frame loop stay inside it
        { "forward at 5", 1, 20480, { 0, 5, 2, 3, 4, 5, 2, 3 } },
        { "ping-pong at 5", 1 | 8, 20480, { 0, 5, 5, 2, 5, 2, 5 } },
    };
    openMixer();
    std::vector<int16_t> ramp;
    for (int i = 0; i < 6; i++)
        ramp.push_back((int16_t)(1000 * (i + 1)));
    for (const LoopCase& c : cases) {
        Bank    bank({ { 0, c.pitch } }, { { c.flags, kRate, 2, pcm16(ramp) } });
        uint8_t h   = play(bank.voice(0));
        auto    got = mix((uint32_t)c.frames.size());
        for (size_t f = 0; f < c.frames.size(); f++)
            EXPECT_EQ(got[2 * f], c.frames[f] < 0 ? 0 : 500 * (c.frames[f] + 1)) << c.name << " frame " << f;
        winchanVoiceStop(h, 3);
    }
    winchanShutdown();
}

TEST(Winchan, ReadsEightBitAndStereoFrames)
{
    openMixer();
    std::vector<uint8_t> eight = { 0, 255, 128, 0, 200, 10 };  // stereo: (L, R) frames
    Bank    bank({ { 0 }, { 1 } }, { { 2 | 4 | 1, kRate, 0, eight }, { 2 | 1, kRate, 0, pcm16({ 300, -700 }) } });
    uint8_t a = play(bank.voice(0));
    auto    g = mix(3);
    const int l[] = { -128 * 256, 0, 72 * 256 }, r[] = { 127 * 256, -128 * 256, -118 * 256 };
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(g[2 * f], outOf(1.0 * 1.0f * l[f]));
        EXPECT_EQ(g[2 * f + 1], outOf(1.0 * 0.9728f * r[f]));
    }
    winchanVoiceStop(a, 3);
    play(bank.voice(1));
    g = mix(1);
    EXPECT_EQ(g[0], 150);
    EXPECT_EQ(g[1], outOf(0.9728f * -700.0));
    winchanShutdown();
}

// Three full-gain channels add up exactly; the output saturates past 65535.
TEST(Winchan, SaturatesBeyondSixteenBits)
{
    struct Sat { int16_t a, b, c; int16_t want; };
    const Sat cases[] = {
        { 32767, 32767, 1, 32767 },      // 65535 halves
        { 32767, 32767, 2, 32767 },      // 65536 saturates
        { 32767, 32767, 32767, 32767 },  //
        { -32768, -32768, 0, -32768 },   // -65536 halves
        { -32768, -32768, -1, -32768 },  // -65537 saturates
        { 1, 1, 1, 1 },                  //
        { -1, -1, -1, -2 },              // arithmetic shift
    };
    openMixer();
    for (const Sat& s : cases) {
        Bank bank({ { 0 }, { 1 }, { 2 } }, { { 1, kRate, 0, pcm16({ s.a }) }, { 1, kRate, 0, pcm16({ s.b }) },
                                           { 1, kRate, 0, pcm16({ s.c }) } });
        uint8_t h[3] = { play(bank.voice(0)), play(bank.voice(1)), play(bank.voice(2)) };
        EXPECT_EQ(mix(1)[0], s.want) << s.a << " " << s.b << " " << s.c;
        for (uint8_t x : h)
            winchanVoiceStop(x, 3);
    }
    winchanShutdown();
}

TEST(Winchan, BankBytesPastTheGainCurveClampToItsEnds)
{
    openMixer();
    // Volume and sustain beyond 127 and a pan of -128 play as the loudest entries, never past the curve.
    Bank odd({ { 0, 4096, 200, -128, 0, 0, 127, 0, 200 } }, { { 1, kRate, 0, pcm16(constant(8, 1000)) } });
    Bank full({ { 0, 4096, 127, -127, 0, 0, 127, 0, 127 } }, { { 1, kRate, 0, pcm16(constant(8, 1000)) } });
    uint8_t h = play(odd.voice(0));
    const std::vector<int16_t> got = mix(4);
    winchanVoiceStop(h, 3);
    h = play(full.voice(0));
    EXPECT_EQ(got, mix(4));
    winchanVoiceStop(h, 3);
    winchanShutdown();
}

// Echo and flanger over a known input, against the effect steps in order.
TEST(Winchan, EchoAndFlangerGiveTheGoldenFrames)
{
    openMixer(0.02f);  // 441 frames of echo buffer
    const uint32_t kFrames = 600;
    std::vector<int16_t> src;
    for (uint32_t i = 0; i < kFrames; i++)
        src.push_back((int16_t)((i * 7919) % 20000 - 10000));
    Bank bank({ { 0 } }, { { 0, kRate, 0, pcm16(src) } });

    WinchanEffect bad = { 2, 10, 10, 0.5f, 0.5f };
    EXPECT_EQ(winchanSetEffect(&bad), 269);
    WinchanEffect echo = { 0, 64, 5, 0.5f, 0.0f };   // 110 frames back
    WinchanEffect flng = { 1, 40, 2, 0.25f, 0.01f };  // 44 frames, depth 245, increment 40
    ASSERT_EQ(winchanSetEffect(&echo), 0);
    ASSERT_EQ(winchanSetEffect(&flng), 0);
    play(bank.voice(0));
    auto got = mix(kFrames);

    uint16_t lfo[4096];
    for (int i = 0; i < 4096; i++)
        lfo[i] = (uint16_t)((0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / 4096.0)) * 4096.0);
    std::vector<float> line(2048, 0.0f), ebuf(2 * 441, 0.0f);
    uint32_t           lpos = 0, phase = 0, epos = 0;
    int32_t            delay = 0;
    const double       fg = 40.0f / 127.0f, eg = 64.0f / 127.0f, fb = 0.5f;
    for (uint32_t f = 0; f < kFrames; f++) {
        double s[2] = { 1.0 * 1.0f * src[f], 1.0 * 0.9728f * src[f] };
        line[2 * lpos] = (float)s[0], line[2 * lpos + 1] = (float)s[1];
        uint32_t d = (lpos - ((uint32_t)delay >> 12)) & 1023;
        for (int k = 0; k < 2; k++)
            s[k] = s[k] * (1.0 - fg) + line[2 * d + k] * fg;
        lpos  = (lpos + 1) & 1023;
        delay = (44 << 12) + 245 * lfo[phase >> 12];
        phase = (phase + 40) & 0xFFFFFF;
        uint32_t r = (epos + 441 - 110) % 441;
        for (int k = 0; k < 2; k++) {
            double e         = ebuf[2 * r + k];
            ebuf[2 * epos + k] = (float)(s[k] + fb * e);
            s[k] += eg * e;
        }
        epos = (epos + 1) % 441;
        ASSERT_EQ(got[2 * f], outOf(s[0])) << f;
        ASSERT_EQ(got[2 * f + 1], outOf(s[1])) << f;
    }
    winchanShutdown();
}

TEST(Winchan, HandlesWithoutSoundAndFreeing)
{
    openMixer();
    Bank bank({ { 0xFFFF }, { 0 }, { 1 } }, { { 1, kRate, 0, pcm16({ 5 }), true },
                                               { 1, kRate, 0, pcm16(constant(8, 40)) } });
    EXPECT_EQ(winchanVoiceAlloc(bank.voice(0), 1), kWinchanNone);  // no sample
    EXPECT_EQ(winchanVoiceAlloc(bank.voice(1), 1), kWinchanNone);  // no sample file
    // Sample files with no whole frame, the last one ending the bank: the mixer would read past it.
    const QsdTestSample kEmpty[] = { { 0, kRate, 0, {} }, { 2, kRate, 0, pcm16({ 7 }) }, { 0, kRate, 0, { 1 } } };
    for (const QsdTestSample& e : kEmpty) {
        QsdTestBank b;
        b.voices  = { { 0 } };
        b.samples = { e };
        QsdTestLayout        at;
        std::vector<uint8_t> image = qsdWrite(b, &at);
        image.resize(at.fileData[0] + e.data.size());  // no padding after it
        image.shrink_to_fit();
        uint16_t slot = 0xFFFF;
        ASSERT_EQ(winloadRegister(image.data(), (uint32_t)image.size(), 1, &slot), 0);
        EXPECT_EQ(winchanVoiceAlloc(winloadGetVoice(slot, 0), 1), kWinchanNone)
            << e.data.size() << " bytes, flags " << e.flags;
        winloadUnload(slot);
    }
    winchanVoicePlay(bank.voice(2), 0, 127, 0, 5);                  // fire and forget
    EXPECT_EQ(gWinchanChannels[0].state, 2);
    EXPECT_EQ(gWinchanChannels[0].flags & 1, 1);
    winchanStopVoice(bank.voice(2));
    EXPECT_EQ(gWinchanChannels[0].state, 0);
    uint8_t h = winchanVoiceAlloc(bank.voice(2), 1);
    EXPECT_EQ(h, 1);  // the cursor moved past the fire-and-forget handle
    EXPECT_EQ(winchanVoiceGetVoice(h), bank.voice(2));
    winchanFreeAllChannels();
    EXPECT_EQ(winchanVoiceStatus(h), 0);
    winchanShutdown();
}
}  // namespace

namespace {
// Offline, quantum by quantum with a pump after each: the device receives the
// channels' frames in order, with no gap and no repeat.
TEST(Winchan, PumpCarriesTheMixIntoTheStreamingBuffer)
{
    openMixer();
    const uint32_t       n = 5000;
    std::vector<int16_t> ramp;
    for (uint32_t i = 0; i < n; i++)
        ramp.push_back((int16_t)(2 * (i % 3000) + 2));
    Bank bank({ { 0 } }, { { 0, kRate, 0, pcm16(ramp) } });
    play(bank.voice(0));
    const uint32_t     q = vslSoundQuantum();
    ASSERT_EQ(q, 220u);
    std::vector<float> left, right;
    std::vector<float> buf(2 * q);
    for (uint32_t k = 0; k < n / q + 40; k++) {
        vslSoundMixOffline(buf.data());
        for (uint32_t i = 0; i < q; i++)
            left.push_back(buf[2 * i]), right.push_back(buf[2 * i + 1]);
        EXPECT_EQ(winchanPump(), 0);
        // The chunk being played was copied before the cursor reached it.
        DWORD play = 0;
        gWinchanBuffer->lpVtbl->GetCurrentPosition(gWinchanBuffer, &play, nullptr);
        if (k >= 3) {
            EXPECT_EQ(gWinchanWriteOffset / gWinchanChunkBytes, play / gWinchanChunkBytes) << k;
        }
    }
    size_t first = 0;
    while (first < left.size() && left[first] == 0.0f)
        first++;
    ASSERT_LT(first + n, left.size());
    for (uint32_t i = 0; i < n; i++) {
        float want = (float)(ramp[i] / 2) / 32768.0f;
        ASSERT_EQ(left[first + i], want) << i;
        ASSERT_EQ(right[first + i], (float)outOf(0.9728f * (double)ramp[i]) / 32768.0f) << i;
    }
    for (size_t i = first + n; i < left.size(); i++)
        ASSERT_EQ(left[i], 0.0f) << i;
    winchanShutdown();
}
}  // namespace

#include <atomic>
#include <thread>

namespace {
// The busy counter is shared with the pump's thread: while it is raised the
// pump does nothing, and a pump pass never runs inside a channel operation.
TEST(Winchan, PumpNeverOverlapsAChannelOperation)
{
    openMixer();
    Bank bank({ { 0, 4096, 127, 0, 3, 0, 127, 4, 127 } }, { { 1 | 8, kRate, 10, pcm16(constant(300, 900)) } });
    vslSoundMixOffline(std::vector<float>(2 * vslSoundQuantum()).data());
    vslSoundMixOffline(std::vector<float>(2 * vslSoundQuantum()).data());
    vslSoundMixOffline(std::vector<float>(2 * vslSoundQuantum()).data());
    vslSoundMixOffline(std::vector<float>(2 * vslSoundQuantum()).data());
    gWinchanLock++;
    uint32_t last = gWinchanLastPlay;
    EXPECT_EQ(winchanPump(), 0);
    EXPECT_EQ(gWinchanLastPlay, last);  // skipped
    gWinchanLock--;
    EXPECT_EQ(winchanPump(), 0);
    EXPECT_NE(gWinchanLastPlay, last);

    std::atomic<bool> stop{ false };
    std::atomic<int>  passes{ 0 };
    std::thread       pump([&] {
        std::vector<float> q(2 * vslSoundQuantum());
        while (!stop) {
            vslSoundMixOffline(q.data());
            winchanPump();
            passes++;
        }
    });
    // the operations below must meet a running pump, however late its thread starts
    EXPECT_TRUE(waitFor([&] { return passes.load() > 0; }));
    for (int i = 0; i < 60000; i++) {
        uint8_t h = winchanVoiceAlloc(bank.voice(0), (uint8_t)(i % 7));
        if (h == kWinchanNone)
            continue;
        winchanVoiceStart(h);
        winchanVoiceSetPitch(h, (int16_t)(i % 900 - 450));
        winchanVoiceStop(h, i % 3 ? 2 : 3);  // a release frees the handle on the pump's side
        if (i % 5 == 0)
            winchanVoicePlay(bank.voice(0), 0, 100, 0, 3);
    }
    stop = true;
    pump.join();
    EXPECT_GT(passes.load(), 0);
    for (int n = 0; n < kqsndNumChannels; n++) {
        const WinchanChannel& c = gWinchanChannels[n];
        if (c.state == 0)
            continue;
        EXPECT_EQ(winchanChannelOf(c.handle), &c) << n;
    }
    winchanFreeAllChannels();
    winchanShutdown();
}
}  // namespace
