/*
 * Runs the stream module on the offline mixer, where time passes only when a test mixes a quantum,
 * so each run gives the same samples. Streams starts the mixer, the channel manager and the stream
 * module in that order and writes sample files to a temporary directory. A stream fills its ring
 * buffer when created, and winstrmUpdate then refills it behind the play cursor. Tests either lock
 * the DirectSound buffer to see what a fill wrote, or use Player to collect the mixed output and
 * compare it with the source. Counts of free source records after failures, ends and destruction
 * show whether any were lost.
 */
#include "Pc/qge/sound/winstrm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "com/qge/vsl/vslsound.h"
#include "sound/vsldsound.h"
#include "support/adpcmenc.h"
#include "support/qsdwriter.h"
#include "support/tempdir.h"

namespace {
// Mixer and test streams share one rate, so samples pass without resampling and can be compared
// exactly.
constexpr uint32_t kRate = 22050;
constexpr uint32_t kPcm  = kWinstrmPcm;  // 16-bit mono 22050 Hz

// The offline mixer, the channel manager's device and the stream module.
struct Streams {
    TempDir dir;
    // Numbers the file names, so two sample files of one test never overwrite each other.
    int     files = 0;
    Streams()
    {
        vslSoundSetOfflineRate(kRate);
        WinchanInitParams p = { (HWND)1, 0, kRate, 0, 0.0f };
        EXPECT_EQ(winchanInit(&p), 0);
        vslSoundForceFocus(1);
        EXPECT_EQ(winstrmInit(), 0);
    }
    // The reverse of the start order: streams go before the device they play on. This body runs
    // before the members are destroyed, so the module is finished with its files before dir and
    // names go.
    ~Streams()
    {
        winstrmShutdown();
        winchanShutdown();
    }
    // A sample file: the data behind some other bytes, as in a bank.
    WinloadSampleFile file(const std::vector<uint8_t>& data, uint32_t offset = 40)
    {
        // The filler in front and the bytes behind differ from the data, so a read that ignores
        // the offset or runs past the size shows up as wrong samples.
        std::string bytes(offset, 'j');
        bytes.append(data.begin(), data.end());
        bytes += "trailing";
        names.push_back(dir.write("f" + std::to_string(files++) + ".qsd", bytes));
        // The record holds a bare pointer to the path, which is why the string is stored in names
        // for as long as Streams lives.
        return { names.back().c_str(), offset, (uint32_t)data.size() };
    }
    std::vector<std::string> names;
};

// Rises by 7 a sample between 1 and 30000 and is never 0, so the tests can tell data from silence.
// The seed shifts the start: seed 0 begins at 8, seed 3 at 3008.
std::vector<int16_t> ramp(size_t n, int seed = 0)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (int16_t)((int)((i + 1) * 7 + seed * 1000) % 30000 + 1);
    return v;
}

// Copies the whole ring. A lock from offset 0 over the full length does not cross the end, so the
// second pointer and length are not needed.
std::vector<uint8_t> bufferBytes(WinstrmStream* st)
{
    void*  p = nullptr;
    DWORD  n = 0;
    EXPECT_EQ(st->buffer->lpVtbl->Lock(st->buffer, 0, st->bufferBytes, &p, &n, nullptr, nullptr, 0), DS_OK);
    std::vector<uint8_t> v((uint8_t*)p, (uint8_t*)p + n);
    st->buffer->lpVtbl->Unlock(st->buffer, p, n, nullptr, 0);
    return v;
}

// The ring as 16-bit samples, for the streams that are not 8-bit.
std::vector<int16_t> bufferSamples(WinstrmStream* st)
{
    std::vector<uint8_t> b = bufferBytes(st);
    std::vector<int16_t> s(b.size() / 2);
    memcpy(s.data(), b.data(), 2 * s.size());
    return s;
}

// The position in bytes, as DirectSound counts it.
uint32_t playCursor(WinstrmStream* st)
{
    DWORD play = 0;
    st->buffer->lpVtbl->GetCurrentPosition(st->buffer, &play, nullptr);
    return play;
}

// A source record is free while its file is null. Comparing this count with kWinstrmSources
// reveals records that were not given back.
int freeSources()
{
    int n = 0;
    for (const WinstrmSource& s : gWinstrmSources)
        n += s.file == nullptr;
    return n;
}

// A wave that walks the step index over its whole range and clips at both ends.
std::vector<int16_t> testWave(size_t n)
{
    std::vector<int16_t> v(n);
    // A fixed seed, so the noise and with it the encoded data are the same on each run.
    uint32_t             r = 12345;
    for (size_t i = 0; i < n; i++) {
        r = r * 1103515245u + 12345u;
        // The factor grows with i, so the sine sweeps upwards and the encoder meets slow and fast
        // changes.
        double x = 20000.0 * std::sin((double)i * (0.001 + (double)i * 2e-7));
        if (i % 5000 > 4200)
            x = i % 2 ? 32767 : -32768;  // full-scale square: the predictor clamps
        else if (i % 5000 > 3800)
            x = 0;  // silence: the step index falls to 0
        // The top 12 bits of r minus 2048 add noise from -2048 to 2047. The sum can leave the
        // 16-bit range, so it is clamped before the conversion.
        v[i] = (int16_t)std::lround(std::fmax(-32768.0, std::fmin(32767.0, x + (double)(r >> 20) - 2048.0)));
    }
    return v;
}

// Uses ffmpeg's decoder as the reference, first against the decoding function alone and then
// against a stream that reads the same data from a file.
TEST(Winstrm, AdpcmDecodesAsFfmpegDoes)
{
    Streams              s;
    // Two samples go into each byte, so 40000 samples give about 20000 bytes.
    std::vector<uint8_t> adpcm = imaEncode(testWave(40000));  // more than one 16384-byte piece
    std::vector<int16_t> want  = imaDecodeWithFfmpeg(adpcm, s.dir.path());
    ASSERT_EQ(want.size(), 2 * adpcm.size()) << "ffmpeg did not decode the reference";
    // Decoded piece by piece, one byte at a time, the state carries over.
    WinstrmSource        src = {};
    // 7 is the first entry of the IMA step size table. The zeroed record covers the rest of the
    // start state, but a step of 0 would not match the reference.
    src.step                 = 7;
    std::vector<int16_t> got(want.size());
    // One byte gives two samples, so input byte i lands at output sample 2 * i.
    for (size_t i = 0; i < adpcm.size(); i++)
        winstrmDecodeAdpcm(&src, &adpcm[i], 1, &got[2 * i]);
    EXPECT_EQ(got, want);
    // Through a stream: the first fill holds all of it, then silence.
    WinstrmStream*    st   = nullptr;
    WinloadSampleFile file = s.file(adpcm, 1234);
    // One ADPCM byte becomes 4 bytes of 16-bit output. The extra 400 bytes leave 200 samples of
    // silence behind the data.
    ASSERT_EQ(winstrmCreate(&st, &file, 0, 4 * (uint32_t)adpcm.size() + 400, 0), 0);
    std::vector<int16_t> buffer = bufferSamples(st);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + (long)want.size(), buffer.end(), [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(st->flags & kWinstrmEnded);
    // Both count bytes of decoded output and not of the file. They are equal because nothing has
    // been played yet.
    EXPECT_EQ(st->endPosition, 4 * adpcm.size());
    EXPECT_EQ(st->endCountdown, 4 * adpcm.size());
}

// The first row is what the caller passes, the others are what the stream and its DirectSound
// buffer must report.
struct CreateCase {
    uint32_t bytes, flags;
    uint32_t buffer, refill, rate;
    uint16_t channels, bits;
};

TEST(Winstrm, CreationSizesAndFormats)
{
    // A size of 0 selects 0x10000 bytes, and 1003 is rounded down to 1000; the refill is half of
    // the result. Flag 0x100 gives two channels only together with kPcm, and with both 0x40 and
    // 0x10 set the rate is 44100.
    const CreateCase cases[] = {
        { 0x40000, 0x44, 0x40000, 0x20000, 44100, 1, 16 },  // the music stream: 2.97 s, refilled by halves
        { 0, 0, 0x10000, 0x8000, 22050, 1, 16 },
        { 1003, 0x100, 1000, 500, 22050, 1, 16 },  // ADPCM is always mono
        { 0x2000, kPcm | 0x100 | 0x10, 0x2000, 0x1000, 16000, 2, 16 },
        { 0x2000, kPcm | 0x400 | 0x08, 0x2000, 0x1000, 11025, 1, 8 },
        { 0x2000, kPcm | 0x400 | 0x100 | 0x40 | 0x10, 0x2000, 0x1000, 44100, 2, 8 },
    };
    Streams           s;
    // Larger than the biggest buffer in the table, so no case reaches the end of its data.
    // Otherwise kWinstrmEnded would upset the exact comparison of the flags.
    WinloadSampleFile file = s.file(std::vector<uint8_t>(0x50000, 0x11));
    for (const CreateCase& c : cases) {
        WinstrmStream* st = nullptr;
        ASSERT_EQ(winstrmCreate(&st, &file, 77, c.bytes, c.flags), 0);
        EXPECT_EQ(st->bufferBytes, c.buffer);
        EXPECT_EQ(st->refillBytes, c.refill);
        EXPECT_EQ(st->state, kWinstrmStopped);
        EXPECT_EQ(st->volume, 127);
        // An exact match: the format flags passed at creation are not kept among the stream's own
        // flags.
        EXPECT_EQ(st->flags, kWinstrmInUse | kWinstrmFresh);
        WAVEFORMATEX fmt = {};
        st->buffer->lpVtbl->GetFormat(st->buffer, &fmt, sizeof fmt, nullptr);
        EXPECT_EQ(fmt.nSamplesPerSec, c.rate);
        EXPECT_EQ(fmt.nChannels, c.channels);
        EXPECT_EQ(fmt.wBitsPerSample, c.bits);
        DSBCAPS caps = {};
        caps.dwSize  = sizeof caps;
        st->buffer->lpVtbl->GetCaps(st->buffer, &caps);
        EXPECT_EQ(caps.dwBufferBytes, c.buffer);
        // The three capability bits for frequency, pan and volume control, without which
        // DirectSound refuses changes to them.
        EXPECT_EQ(caps.dwFlags & 0xE0, 0xE0u);
        winstrmDestroy(st);
    }
    double seconds = 0x40000 / 2.0 / 44100.0;
    EXPECT_NEAR(seconds, 2.97, 0.005);
}

TEST(Winstrm, MissingResourcesAreResultCodes)
{
    Streams           s;
    WinloadSampleFile file = s.file(pcm16(ramp(10000)));
    WinloadSampleFile none = { "no\\such\\FILE.QSD", 0, 10 };
    WinstrmStream*    st   = nullptr;
    EXPECT_EQ(winstrmCreate(&st, &none, 0, 0, kPcm), kWinstrmErrNoSource);
    // One to three bytes leave nothing after rounding down, which is an error, unlike 0, which
    // means the default size.
    for (uint32_t bytes = 1; bytes <= 3; bytes++)
        EXPECT_EQ(winstrmCreate(&st, &file, 0, bytes, kPcm), kWinstrmErrBufferSize);
    // A failed creation must not hold on to a source or a stream record.
    EXPECT_EQ(freeSources(), kWinstrmSources);
    for (const WinstrmStream& r : gWinstrmStreams)
        EXPECT_EQ(r.flags, 0);
    // Eight streams use up the stream records while most of the 32 sources are still free, so the
    // next error can only be about streams.
    WinstrmStream* all[8];
    for (WinstrmStream*& a : all)
        ASSERT_EQ(winstrmCreate(&a, &file, 0, 0x1000, kPcm), 0);
    EXPECT_EQ(winstrmCreate(&st, &file, 0, 0x1000, kPcm), kWinstrmErrNoStream);
    // Still eight in use: the ninth creation took no source, or gave it back.
    EXPECT_EQ(freeSources(), kWinstrmSources - 8);
    winstrmDestroy(all[3]);
    ASSERT_EQ(winstrmCreate(&st, &file, 0, 0x1000, kPcm), 0);
    EXPECT_EQ(st, all[3]);  // the search starts at the record just freed
    // A repeat count is the number of plays in all, so 0 is refused.
    EXPECT_EQ(winstrmSetRepeat(st, 0), kWinstrmErrRepeat);
    // the 32 sources are the limit of what can be queued
    for (int i = 0; i < kWinstrmSources - 8; i++)
        ASSERT_EQ(winstrmQueueSource(st, &file, kPcm), 0);
    EXPECT_EQ(winstrmQueueSource(st, &file, kPcm), kWinstrmErrNoSource);
    winstrmDestroy(st);
    // Destroying st frees its current source and the 24 queued ones together. The seven other
    // streams keep one each.
    EXPECT_EQ(freeSources(), kWinstrmSources - 7);
}

// Plays a stream on the offline mixer, one refill pass after every quantum.
struct Player {
    std::vector<float> left;
    std::vector<float> stereo;
    // Two floats for each frame of one quantum.
    Player() : stereo(2 * vslSoundQuantum()) {}
    void quantum()
    {
        // Mixing comes first because it moves the play cursor, and the update needs the new
        // position to know which part of the ring may be overwritten.
        vslSoundMixOffline(stereo.data());
        for (uint32_t i = 0; i < vslSoundQuantum(); i++)
            left.push_back(stereo[2 * i]);
        winstrmUpdate();
    }
};

TEST(Winstrm, RefillsKeepAheadOfThePlayCursorToTheEnd)
{
    Streams              s;
    std::vector<int16_t> source = ramp(30000);
    WinloadSampleFile    file   = s.file(pcm16(source));
    WinstrmStream*       st     = nullptr;
    // The source has 60000 bytes and the ring 16384, so the data passes through it more than three
    // times and a refill that came late or twice would break the comparison.
    ASSERT_EQ(winstrmCreate(&st, &file, 0, 0x4000, kPcm), 0);
    winstrmStart(st);
    Player p;
    int    quanta = 0;
    // The limit of 1000 quanta turns a stream that never stops into a failed test and not a hang.
    while (st->state == kWinstrmPlaying && quanta++ < 1000)
        p.quantum();
    ASSERT_EQ(st->state, kWinstrmStopped);
    // every sample once, in order, then silence
    ASSERT_GE(p.left.size(), source.size());
    size_t first = 0;
    // The ramp holds no zeros, so the first nonzero value is its first sample, however much
    // silence comes before it.
    while (first < p.left.size() && p.left[first] == 0.0f)
        first++;
    ASSERT_LE(first + source.size(), p.left.size());
    // Compared without a tolerance: full volume, equal rates and a division by 32768 leave nothing
    // to round.
    for (size_t i = 0; i < source.size(); i++)
        ASSERT_EQ(p.left[first + i], (float)source[i] / 32768.0f) << i;
    for (size_t i = first + source.size(); i < p.left.size(); i++)
        ASSERT_EQ(p.left[i], 0.0f) << i;
}

TEST(Winstrm, ASourceShorterThanTheBufferEndsOnItsCountdown)
{
    Streams           s;
    WinloadSampleFile file = s.file(pcm16(ramp(1000)));
    // The same run twice: first the stream stops and stays, then kWinstrmDestroyAtEnd makes it
    // give back its records.
    for (int destroy = 0; destroy < 2; destroy++) {
        WinstrmStream* st = nullptr;
        ASSERT_EQ(winstrmCreate(&st, &file, 0, 0x4000, kPcm | (destroy ? kWinstrmDestroyAtEnd : 0)), 0);
        // 1000 samples of 2 bytes. The first fill already took them all, so the end comes from
        // counting down what is played and not from a refill.
        EXPECT_EQ(st->endCountdown, 2000u);
        winstrmStart(st);
        uint32_t moved = 0, last = 0;
        for (int q = 0; q < 100; q++) {
            std::vector<float> out(2 * vslSoundQuantum());
            vslSoundMixOffline(out.data());
            uint32_t play = playCursor(st);
            // Plain subtraction is enough, since the end is reached near 2000 bytes, long before
            // the cursor wraps at 16384.
            moved += play - last;
            last = play;
            winstrmUpdate();
            if (moved >= 2000)
                break;
            // Reached only while fewer than 2000 bytes have played, so it fails if the stream
            // stops early and cuts off the tail.
            ASSERT_EQ(st->state, kWinstrmPlaying) << moved;
        }
        EXPECT_GE(moved, 2000u);
        if (destroy)
            EXPECT_EQ(st->flags, 0);  // gone, its record free
        else
            EXPECT_EQ(st->state, kWinstrmStopped);
        // A stream that merely stopped still owns its source until it is destroyed.
        EXPECT_EQ(freeSources(), kWinstrmSources - (destroy ? 0 : 1));
        if (!destroy)
            winstrmDestroy(st);
    }
}

TEST(Winstrm, PausesNestAndStartEndsThem)
{
    Streams           s;
    WinloadSampleFile file = s.file(pcm16(ramp(20000)));
    WinstrmStream*    st   = nullptr;
    ASSERT_EQ(winstrmCreate(&st, &file, 0, 0x4000, kPcm), 0);
    winstrmPause(st, 0);  // a resume without a pause changes nothing
    EXPECT_EQ(st->state, kWinstrmStopped);
    EXPECT_EQ(st->pauseDepth, 0);
    winstrmStart(st);
    winstrmPause(st, 1);
    winstrmPause(st, 1);
    EXPECT_EQ(st->state, kWinstrmPaused);
    DWORD status = 0;
    st->buffer->lpVtbl->GetStatus(st->buffer, &status);
    // A paused stream stops its DirectSound buffer, so neither the playing nor the looping bit is
    // set.
    EXPECT_EQ(status, 0u);
    winstrmPause(st, 0);
    EXPECT_EQ(st->state, kWinstrmPaused);
    winstrmPause(st, 0);
    EXPECT_EQ(st->state, kWinstrmPlaying);
    st->buffer->lpVtbl->GetStatus(st->buffer, &status);
    // The buffer always plays looping, because it is a ring; the end of the data is found by the
    // countdown.
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    winstrmPause(st, 1);
    winstrmPause(st, 1);
    // One start has to undo both pauses, or a later single resume would find a depth that no
    // longer fits the state.
    winstrmStart(st);
    EXPECT_EQ(st->state, kWinstrmPlaying);
    EXPECT_EQ(st->pauseDepth, 0);
}

TEST(Winstrm, FadesRampTheBufferInDecibelsAndMayStop)
{
    Streams           s;
    WinloadSampleFile file = s.file(pcm16(ramp(20000)));
    WinstrmStream*    st   = nullptr;
    ASSERT_EQ(winstrmCreate(&st, &file, 0, 0x4000, kPcm), 0);
    winstrmStart(st);
    // 30 ticks a second turn the 100 ms below into 3 ticks.
    gQsndTickRate = 30;
    winstrmFade(st, 100, 0, 2);  // 3 ticks of a step rounded towards 0: the target on the 4th
    // The level is 16.16 fixed point. 8323072 / 3 leaves a step of -2774357, so three ticks end at
    // 1 and not 0: the volume already reads 0 on the third tick, but the stream plays on until the
    // fourth sets the target and stops it.
    const int32_t step = -(127 << 16) / 3;
    LONG          volume;
    for (int tick = 1; tick <= 4; tick++) {
        winstrmUpdateFades();
        st->buffer->lpVtbl->GetVolume(st->buffer, &volume);
        int32_t level = tick < 4 ? (127 << 16) + tick * step : 0;
        // Linear in hundredths of a decibel, 12 for each volume step, with 127 at 0. After the
        // first tick the level is 84 and the volume 12 * 84 - 1524 = -516.
        EXPECT_EQ(volume, 12 * (level >> 16) - 1524) << tick;
        EXPECT_EQ(st->volume, level >> 16);
        EXPECT_EQ(st->state, tick < 4 ? kWinstrmPlaying : kWinstrmStopped);
    }
    EXPECT_EQ(volume, -1524);  // not silence
    // A fade up without the stop action, cancelled by setting the volume.
    winstrmStart(st);
    winstrmFade(st, 1, 100, 0);  // at least one tick
    winstrmUpdateFades();
    EXPECT_EQ(st->volume, 100);
    EXPECT_EQ(st->state, kWinstrmPlaying);
    // This fade would take 30 ticks and then stop the stream. The 40 ticks run further down show
    // that setting the volume removed both the ramp and the stop.
    winstrmFade(st, 1000, 0, 2);
    winstrmSetVolumePan(st, 64, -100);
    st->buffer->lpVtbl->GetVolume(st->buffer, &volume);
    // A volume set directly comes from the gDsVolume table, not from the linear ramp of the fades.
    EXPECT_EQ(volume, gDsVolume[64]);
    LONG pan = 0;
    st->buffer->lpVtbl->GetPan(st->buffer, &pan);
    // 78 hundredths of a decibel for each pan step, negative to the left.
    EXPECT_EQ(pan, -7800);
    for (int i = 0; i < 40; i++)
        winstrmUpdateFades();
    EXPECT_EQ(st->volume, 64);
    EXPECT_EQ(st->state, kWinstrmPlaying);
    winstrmSetVolumePan(st, 200, 0);  // past the table: full volume
    st->buffer->lpVtbl->GetVolume(st->buffer, &volume);
    EXPECT_EQ(volume, 0);
    // The stored volume is limited too, so a later fade starts from a level within the range.
    EXPECT_EQ(st->volume, 127);
}

TEST(Winstrm, ReplacingNeedsTheSameFormat)
{
    Streams              s;
    // The two ramps are 3000 apart at the same position, so data left over from the old source
    // cannot pass for the new.
    std::vector<int16_t> a = ramp(20000, 0), b = ramp(20000, 3);
    WinloadSampleFile    fa = s.file(pcm16(a)), fb = s.file(pcm16(b));
    WinstrmStream*       st = nullptr;
    ASSERT_EQ(winstrmCreate(&st, &fa, 0, 0x4000, kPcm), 0);
    winstrmStart(st);
    Player p;
    // Lets the cursor and the refills move on, so the replacement has to reset a ring in use.
    for (int i = 0; i < 30; i++)
        p.quantum();
    WinstrmSource* old = st->current.source;
    // Rate, channels and sample size are fixed in the DirectSound buffer, so each mismatch is
    // refused. The old source then has to play on untouched.
    EXPECT_EQ(winstrmReplaceSource(st, &fb, kPcm | kWinstrm44100), kWinstrmErrMismatch);
    EXPECT_EQ(winstrmReplaceSource(st, &fb, kPcm | kWinstrmStereo), kWinstrmErrMismatch);
    EXPECT_EQ(winstrmReplaceSource(st, &fb, kPcm | kWinstrm8Bit), kWinstrmErrMismatch);
    EXPECT_EQ(st->current.source, old);
    EXPECT_EQ(st->state, kWinstrmPlaying);
    EXPECT_EQ(freeSources(), kWinstrmSources - 1);
    ASSERT_EQ(winstrmReplaceSource(st, &fb, kPcm), 0);
    // Unchanged, as the new source takes a record and the old one gives its own back.
    EXPECT_EQ(freeSources(), kWinstrmSources - 1);
    EXPECT_TRUE(st->flags & kWinstrmFresh);
    std::vector<int16_t> buffer = bufferSamples(st);
    // The whole ring now holds the beginning of b, not just the half that was due for a refill.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), b.begin()));
    winstrmStart(st);
    // A fresh stream starts from the beginning of the ring, where the replacement wrote its first
    // sample.
    EXPECT_EQ(playCursor(st), 0u);
}

TEST(Winstrm, PauseAllHoldsTheRefills)
{
    Streams           s;
    WinloadSampleFile file = s.file(pcm16(ramp(40000)));
    WinstrmStream*    st   = nullptr;
    ASSERT_EQ(winstrmCreate(&st, &file, 0, 0x2000, kPcm), 0);
    winstrmStart(st);
    // Two pauses and one resume leave one pause standing, so the refills must still be held.
    winstrmPauseAll(1);
    winstrmPauseAll(1);
    winstrmPauseAll(0);
    Player p;
    for (int i = 0; i < 40; i++)
        p.quantum();
    EXPECT_EQ(st->writeOffset, 0u);
    // Exactly what creation read to fill the ring; 40 quanta of playing have added nothing.
    EXPECT_EQ(st->current.source->read, 0x2000u);
    winstrmPauseAll(0);
    // Stops as soon as a refill has read on, within 20 quanta of the last resume.
    for (int i = 0; i < 20 && st->current.source->read == 0x2000u; i++)
        p.quantum();
    EXPECT_GT(st->current.source->read, 0x2000u);
}

TEST(Winstrm, QueuedSourcesFollowInOrder)
{
    Streams              s;
    std::vector<int16_t> a = ramp(3000, 1), b = ramp(2000, 2), c = ramp(1000, 3), d = ramp(500, 4);
    WinloadSampleFile    fa = s.file(pcm16(a)), fb = s.file(pcm16(b)), fc = s.file(pcm16(c)), fd = s.file(pcm16(d));
    WinstrmStream*       st = nullptr;
    // The ring takes 2048 samples and a has 3000, so the first source has not ended while the
    // others are queued.
    ASSERT_EQ(winstrmCreate(&st, &fa, 0, 0x1000, kPcm), 0);
    ASSERT_EQ(winstrmQueueSource(st, &fb, kPcm), 0);
    ASSERT_EQ(winstrmQueueSource(st, &fc, kPcm), 0);
    // kWinstrmQueueNext puts d straight behind the current source, ahead of b and c, which gives
    // the order a, d, b, c.
    ASSERT_EQ(winstrmQueueSource(st, &fd, kPcm | kWinstrmQueueNext), 0);
    EXPECT_EQ(winstrmQueueSource(st, &fd, kPcm | kWinstrm16000), kWinstrmErrMismatch);
    // Four sources are held; the one refused for its rate took none.
    EXPECT_EQ(freeSources(), kWinstrmSources - 4);
    winstrmStart(st);
    Player p;
    for (int i = 0; i < 400 && st->state == kWinstrmPlaying; i++)
        p.quantum();
    EXPECT_EQ(st->state, kWinstrmStopped);
    std::vector<int16_t> want = a;
    for (const auto* v : { &d, &b, &c })
        want.insert(want.end(), v->begin(), v->end());
    size_t first = 0;
    while (p.left[first] == 0.0f)
        first++;
    // Any gap, repeated sample or wrong order at a join between two sources fails here.
    for (size_t i = 0; i < want.size(); i++)
        ASSERT_EQ(p.left[first + i], (float)want[i] / 32768.0f) << i;
    EXPECT_EQ(p.left[first + want.size()], 0.0f);
    // The sources that ran out gave back their records; the last is current.
    EXPECT_EQ(freeSources(), kWinstrmSources - 1);
    EXPECT_EQ(st->current.next, nullptr);
    winstrmDestroy(st);

    // Queued after the end, a source fills the buffer on from where the data ended.
    std::vector<int16_t> e = ramp(300, 5);
    WinloadSampleFile    fe = s.file(pcm16(e));
    ASSERT_EQ(winstrmCreate(&st, &fe, 0, 0x4000, kPcm), 0);
    EXPECT_TRUE(st->flags & kWinstrmEnded);
    // The 600 bytes of e were read in full at creation, so the stream has ended. Queuing must take
    // up the fill at byte 600 without waiting for a refill.
    ASSERT_EQ(winstrmQueueSource(st, &fd, kPcm), 0);
    std::vector<int16_t> buffer = bufferSamples(st);
    EXPECT_TRUE(std::equal(e.begin(), e.end(), buffer.begin()));
    EXPECT_TRUE(std::equal(d.begin(), d.end(), buffer.begin() + (long)e.size()));
    EXPECT_EQ(buffer[e.size() + d.size()], 0);
    EXPECT_TRUE(st->flags & kWinstrmEnded);
    // The end moves along with the data: 2 * (300 + 500) = 1600 bytes.
    EXPECT_EQ(st->endPosition, 2 * (e.size() + d.size()));
}

TEST(Winstrm, RepeatsPlayTheSourceAgain)
{
    Streams              s;
    std::vector<int16_t> a  = ramp(300, 1);
    WinloadSampleFile    fa = s.file(pcm16(a));
    // A source that had already ended plays as many times in all as one that had not.
    WinstrmStream* st = nullptr;
    ASSERT_EQ(winstrmCreate(&st, &fa, 0, 0x4000, kPcm), 0);
    // Creation has already written the first play, so only two more may be added for three in all.
    ASSERT_EQ(winstrmSetRepeat(st, 3), 0);
    std::vector<int16_t> buffer = bufferSamples(st);
    for (int pass = 0; pass < 3; pass++)
        EXPECT_TRUE(std::equal(a.begin(), a.end(), buffer.begin() + pass * (long)a.size())) << pass;
    EXPECT_EQ(buffer[3 * a.size()], 0);
    // Three plays of 300 samples at 2 bytes each, 1800 bytes.
    EXPECT_EQ(st->endPosition, 6 * a.size());
    winstrmDestroy(st);
    // Once is what it played already.
    ASSERT_EQ(winstrmCreate(&st, &fa, 0, 0x4000, kPcm), 0);
    ASSERT_EQ(winstrmSetRepeat(st, 1), 0);
    EXPECT_EQ(bufferSamples(st)[a.size()], 0);
    EXPECT_EQ(st->current.repeat, 0u);
    winstrmDestroy(st);
    // A long source repeats across refills, and the start rewinds it.
    std::vector<int16_t> l  = ramp(5000, 2);
    WinloadSampleFile    fl = s.file(pcm16(l));
    // 10000 bytes against a ring of 4096, so the second play begins during a refill and not in the
    // first fill.
    ASSERT_EQ(winstrmCreate(&st, &fl, 0, 0x1000, kPcm), 0);
    ASSERT_EQ(winstrmSetRepeat(st, 2), 0);
    winstrmStart(st);
    Player p;
    for (int i = 0; i < 400 && st->state == kWinstrmPlaying; i++)
        p.quantum();
    EXPECT_EQ(st->state, kWinstrmStopped);
    size_t first = 0;
    while (p.left[first] == 0.0f)
        first++;
    // The index modulo the length makes the second play expect the same samples, with no gap at
    // the seam.
    for (size_t i = 0; i < 2 * l.size(); i++)
        ASSERT_EQ(p.left[first + i], (float)l[i % l.size()] / 32768.0f) << i;
    EXPECT_EQ(p.left[first + 2 * l.size()], 0.0f);
    winstrmDestroy(st);
    // An empty source repeated for ever does not hold the fill.
    WinloadSampleFile empty = s.file({});
    ASSERT_EQ(winstrmCreate(&st, &empty, 0, 0x1000, kPcm), 0);
    // With no data, each repeat adds nothing to the ring, so a fill that loops until the ring is
    // full would never return. The count drops to 0 instead.
    EXPECT_EQ(winstrmSetRepeat(st, 0xFFFFFFFFu), 0);
    EXPECT_EQ(st->current.repeat, 0u);
    EXPECT_EQ(st->endPosition, 0u);
    // and, empty as it is, its source record stays its own
    WinstrmStream* other = nullptr;
    ASSERT_EQ(winstrmCreate(&other, &empty, 0, 0x1000, kPcm), 0);
    EXPECT_NE(other->current.source, st->current.source);
    EXPECT_EQ(freeSources(), kWinstrmSources - 2);
}

TEST(Winstrm, PlayOnceDestroysItselfAtTheEnd)
{
    Streams              s;
    std::vector<uint8_t> adpcm = imaEncode(testWave(2000));
    WinloadSampleFile    file  = s.file(adpcm);
    // The caller gets a result code and no stream pointer, so nobody else can destroy the stream
    // and its record has to free itself.
    ASSERT_EQ(winstrmPlayOnce(&file, 0x4000, 100, 20), 0);
    // No other stream exists in this test, so the first record must be the one in use.
    WinstrmStream* st = &gWinstrmStreams[0];
    EXPECT_EQ(st->state, kWinstrmPlaying);
    EXPECT_EQ(st->volume, 100);
    EXPECT_EQ(st->pan, 20);
    Player p;
    // Flags of 0 mark a free record, so the loop ends when the stream has destroyed itself.
    for (int i = 0; i < 200 && st->flags; i++)
        p.quantum();
    EXPECT_EQ(st->flags, 0);
    EXPECT_EQ(freeSources(), kWinstrmSources);
}

TEST(Winstrm, AssertionsEndTheProgram)
{
    // No Streams object here, because the module must not be initialized for this case.
    EXPECT_EXIT(winstrmUpdate(), ::testing::ExitedWithCode(3), "Assertion failed: fqsndStreamInitialized");
    // Both calls run in the child process, so the module stays uninitialized in the test program
    // itself.
    EXPECT_EXIT(
        {
            winstrmInit();
            winstrmInit();
        },
        ::testing::ExitedWithCode(3), "Assertion failed: !fqsndStreamInitialized");
}
}  // namespace
