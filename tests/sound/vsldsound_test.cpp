#include "sound/vsldsound.h"

#include <SDL3/SDL.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "platform/vslconfig.h"
#include "sound/vslsound.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace {
// Only has to be non-null, because SetCooperativeLevel refuses a null window; no real window
// stands behind it.
HWND kWindow = (HWND)1;

// A nonzero rate selects offline mixing and must be set before the device is created. Zero leaves
// the rate alone, for the tests that open an SDL driver. The caller owns the one reference
// returned.
IDirectSound* createDevice(uint32_t offlineRate)
{
    if (offlineRate)
        vslSoundSetOfflineRate(offlineRate);
    IDirectSound* d = nullptr;
    EXPECT_EQ(vslStandDirectSoundCreate(nullptr, &d, nullptr), DS_OK);
    return d;
}

// Takes its size in frames and converts it to the bytes DirectSound wants: 1000 mono 16-bit frames
// become 2000 bytes. The default flags 0xE0 ask for frequency, pan and volume control but not for
// global focus, so such a buffer is heard only while the focus is forced on.
IDirectSoundBuffer* createBuffer(IDirectSound* d, uint32_t frames, uint32_t rate = 22050, WORD channels = 1,
                                 WORD bits = 16, DWORD flags = 0xE0)
{
    WORD                block = (WORD)(channels * bits / 8);
    WAVEFORMATEX        f     = { WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0 };
    DSBUFFERDESC        desc  = { sizeof(DSBUFFERDESC), flags, frames * block, 0, &f, {} };
    IDirectSoundBuffer* b     = nullptr;
    EXPECT_EQ(d->lpVtbl->CreateSoundBuffer(d, &desc, &b, nullptr), DS_OK);
    return b;
}

// The vector must cover the whole buffer, one value per sample, or the size check ends the helper
// before the copy. A failed ASSERT returns from this helper only, not from the test that called
// it.
void fill16(IDirectSoundBuffer* b, const std::vector<int16_t>& v)
{
    void* p1 = nullptr;
    DWORD n1 = 0;
    // DSBLOCK_ENTIREBUFFER makes the zero offset and zero length irrelevant; without the flag a
    // zero length is refused, as LockRegions shows.
    ASSERT_EQ(b->lpVtbl->Lock(b, 0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, v.size() * 2);
    memcpy(p1, v.data(), n1);
    ASSERT_EQ(b->lpVtbl->Unlock(b, p1, n1, nullptr, 0), DS_OK);
}

// Returns n consecutive quanta as interleaved stereo floats. At 22050 Hz a quantum is 220 frames,
// so quanta(3) gives 1320 floats and moves the playing buffers on by 660 frames.
std::vector<float> quanta(int n)
{
    std::vector<float> out(2 * vslSoundQuantum() * n);
    for (int i = 0; i < n; i++)
        vslSoundMixOffline(&out[2 * vslSoundQuantum() * i]);
    return out;
}

// Neighbouring samples differ by the scale, so a read that is off by a single frame shows up as a
// wrong value. With the default scale, frame 640 holds 3 * 640 - 9000 = -7080.
std::vector<int16_t> ramp(uint32_t n, int scale = 3)
{
    std::vector<int16_t> v(n);
    for (uint32_t i = 0; i < n; i++)
        v[i] = (int16_t)(scale * (int)i - 9000);
    return v;
}

// Both cursors come back in bytes, not frames. Either pointer may be null when a test needs just
// the other one.
void cursors(IDirectSoundBuffer* b, DWORD* play, DWORD* write)
{
    ASSERT_EQ(b->lpVtbl->GetCurrentPosition(b, play, write), DS_OK);
}

TEST(VslDsound, ModuleLoaderServesOnlyDirectSound)
{
    LogCapture log;
    HMODULE    m = vslStandLoadLibraryA("DSOUND.DLL");
    ASSERT_NE(m, nullptr);
    // The module handle points at readable text, so it can be compared as a C string.
    EXPECT_STREQ((const char*)m, "DSOUND.DLL (stand-in)");
    // The name matches in any letter case and with or without the extension, and the same handle
    // comes back each time.
    EXPECT_EQ(vslStandLoadLibraryA("dsound"), m);
    EXPECT_EQ(vslStandLoadLibraryA("dSound.dll"), m);
    EXPECT_EQ(vslStandLoadLibraryA("DINPUT.DLL"), nullptr);
    EXPECT_TRUE(log.has("platform: LoadLibraryA(\"DINPUT.DLL\") refused (only DSOUND.DLL is provided)\n"));
    EXPECT_EQ(vslStandGetProcAddress(m, "DirectSoundCreate"), (void*)&vslStandDirectSoundCreate);
    EXPECT_EQ(vslStandGetProcAddress(m, "DirectSoundEnumerateA"), nullptr);
    // A small integer in place of a name is the Windows way to ask for an ordinal. It must not be
    // read as a string, which is why the log shows "#" for it.
    EXPECT_EQ(vslStandGetProcAddress(m, (const char*)7), nullptr);
    EXPECT_EQ(vslStandGetProcAddress((HMODULE)0x1234, "DirectSoundCreate"), nullptr);
    EXPECT_TRUE(log.has("\"DirectSoundEnumerateA\") refused\n"));
    EXPECT_TRUE(log.has("\"#\") refused\n"));
    EXPECT_EQ(vslStandFreeLibrary(m), kWinTrue);
    EXPECT_EQ(vslStandFreeLibrary((HMODULE)0x1234), kWinFalse);
}

TEST(VslDsound, CreationChecksItsArguments)
{
    vslSoundSetOfflineRate(22050);
    // Starts as a non-null junk pointer, so that finding null below proves the failed call cleared
    // it.
    IDirectSound* d     = (IDirectSound*)0x1;
    const GUID    other = { 1, 2, 3, { 4 } };
    const GUID    zero  = {};
    EXPECT_EQ(vslStandDirectSoundCreate(nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(vslStandDirectSoundCreate(nullptr, &d, (void*)8), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(vslStandDirectSoundCreate(&other, &d, nullptr), DSERR_NODRIVER);
    // Besides a null pointer, the all-zero GUID and the default playback ID also select the
    // default device; a different GUID finds no driver.
    for (const GUID* g : { &zero, &DSDEVID_DefaultPlayback }) {
        ASSERT_EQ(vslStandDirectSoundCreate(g, &d, nullptr), DS_OK);
        void* same = nullptr;
        EXPECT_EQ(d->lpVtbl->QueryInterface(d, &IID_IDirectSound, &same), DS_OK);
        EXPECT_EQ(same, d);
        EXPECT_EQ(d->lpVtbl->QueryInterface(d, &IID_IDirectSoundBuffer, &same), E_NOINTERFACE);
        // The successful QueryInterface took a second reference and the refused one took none, so
        // the count goes from 2 to 1 to 0.
        EXPECT_EQ(d->lpVtbl->Release(d), 1u);
        EXPECT_EQ(d->lpVtbl->Release(d), 0u);
    }
    EXPECT_EQ(vslSoundRate(), 22050u);
    // Ten milliseconds at 22050 Hz is 220.5 frames, and the half frame is dropped.
    EXPECT_EQ(vslSoundQuantum(), 220u);
}

TEST(VslDsound, CursorAndGainFormulas)
{
    // The look-ahead is the extra source the resampler takes in beyond what it has put out. Equal
    // rates need no resampling, so it is 0 there.
    EXPECT_EQ(vslSoundLookAhead(22050, 48000), 33u);
    EXPECT_EQ(vslSoundLookAhead(96000, 48000), 63u);
    EXPECT_EQ(vslSoundLookAhead(48000, 48000), 0u);
    // The lead is three quanta converted to the buffer's rate: 3 * 480 * 22050 / 48000 = 661.5,
    // cut to 661. It is capped at half the buffer, so 1000 frames give 500.
    EXPECT_EQ(vslSoundLead(1u << 20, 22050, 480, 48000), 661u);
    EXPECT_EQ(vslSoundLead(1000, 22050, 480, 48000), 500u);
    struct GainCase { LONG att; float want; };
    // Attenuation is in hundredths of a decibel and is rounded to tenths, then lowered by one
    // step: 600 gives 60, then 59, a gain of 10^(-59/200). The gain is floored to a multiple of
    // 1/65536, which a float holds exactly, so the comparison below needs no tolerance. Zero and
    // negative values give full gain, 10000 gives silence.
    const GainCase cases[] = {
        { 0, 1.0f }, { -5, 1.0f }, { 10000, 0.0f },
        { 14, (float)(std::floor(65536.0 * std::pow(10.0, -1.0 / 200.0)) / 65536.0) },    // k = max(1, 2) - 1
        { 600, (float)(std::floor(65536.0 * std::pow(10.0, -59.0 / 200.0)) / 65536.0) },  // k = 60 - 1
        { 605, (float)(std::floor(65536.0 * std::pow(10.0, -60.0 / 200.0)) / 65536.0) },  // rounds up to 61
    };
    for (const GainCase& c : cases)
        EXPECT_EQ(vslSoundGain(c.att), c.want) << c.att;
}

// At the buffer's own rate the stream passes 16-bit samples through as x/32768.
TEST(VslDsound, OfflineQuantaCarryTheBufferExactly)
{
    IDirectSound*       d = createDevice(22050);
    IDirectSoundBuffer* b = createBuffer(d, 1000);
    auto                v = ramp(1000);
    fill16(b, v);
    // The buffer has no global focus flag, so without this its samples would come out as silence.
    vslSoundForceFocus(1);
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    b->lpVtbl->GetStatus(b, &status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // Twelve quanta are 2640 frames, enough to cross the end of the 1000-frame buffer twice.
    for (int k = 1; k <= 12; k++) {
        auto     q = quanta(1);
        uint32_t from = 220 * (k - 1);
        for (uint32_t i = 0; i < 220; i++) {
            float want = (float)v[(from + i) % 1000] / 32768.0f;
            ASSERT_EQ(q[2 * i], want) << k << " " << i;
            ASSERT_EQ(q[2 * i + 1], want);
        }
        DWORD play = 0, write = 0;
        cursors(b, &play, &write);
        // Three quanta would be 660 frames, but half of this buffer is 500. After the third
        // quantum w is 660, so the write cursor is at byte 1320 and the play cursor at byte 2 *
        // 160 = 320.
        uint32_t w = 220 * k, lead = 500;  // half the buffer: less than 3 quanta
        EXPECT_EQ(write, 2 * (w % 1000)) << k;
        // Until more than the lead has been mixed, nothing counts as heard and the play cursor
        // stays at the start instead of wrapping backwards.
        EXPECT_EQ(play, 2 * (w > lead ? (w - lead) % 1000 : 0)) << k;
    }
    // Volume and pan scale each side; -10000 silences.
    ASSERT_EQ(b->lpVtbl->SetPan(b, 10000), DS_OK);
    // Frame 2640 is next, which is 640 in the buffer. Pan fully right silences the left side and
    // leaves the right at full gain.
    auto q = quanta(1);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], (float)v[640] / 32768.0f);
    ASSERT_EQ(b->lpVtbl->SetPan(b, 0), DS_OK);
    ASSERT_EQ(b->lpVtbl->SetVolume(b, -10000), DS_OK);
    q = quanta(1);
    EXPECT_EQ(q[0], 0.0f);
    LONG vol = 0;
    EXPECT_EQ(b->lpVtbl->GetVolume(b, &vol), DS_OK);
    EXPECT_EQ(vol, -10000);
    // Volume is an attenuation, so 0 is the loudest value and anything above it is refused.
    EXPECT_EQ(b->lpVtbl->SetVolume(b, 1), E_INVALIDARG);
    b->lpVtbl->Release(b);
    d->lpVtbl->Release(d);
}

TEST(VslDsound, CursorsOnAFasterDevice)
{
    IDirectSound*       d = createDevice(48000);
    IDirectSoundBuffer* b = createBuffer(d, 22050);
    // Neither samples nor focus matter here, since the test looks at the cursors alone.
    b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    DWORD play = 0, write = 0;
    cursors(b, &play, &write);
    EXPECT_EQ(write, 0u);  // nothing mixed yet: the origin
    for (int k = 1; k <= 10; k++) {
        quanta(1);
        cursors(b, &play, &write);
        // Each 480-frame quantum uses 220.5 source frames, rounded up in total, plus the
        // look-ahead of 33. For k = 3 that is 662 + 33 = 695, so the write cursor reads byte 1390
        // and the play cursor byte 2 * (695 - 661) = 68.
        uint32_t w = (uint32_t)std::ceil(22050.0 * 480 * k / 48000) + 33;
        EXPECT_EQ(write, 2 * w) << k;
        EXPECT_EQ(play, 2 * (w > 661 ? w - 661 : 0)) << k;
    }
    b->lpVtbl->Stop(b);
    DWORD p2 = 0, w2 = 0;
    cursors(b, &p2, &w2);
    // Stopping pulls both cursors back to what has been heard. Sound that was mixed but not yet
    // heard does not count as played.
    EXPECT_EQ(p2, play);
    EXPECT_EQ(w2, play);
}

TEST(VslDsound, OnePassStopsByItself)
{
    IDirectSound*       d = createDevice(22050);
    IDirectSoundBuffer* b = createBuffer(d, 500);
    auto                v = ramp(500);
    fill16(b, v);
    vslSoundForceFocus(1);
    b->lpVtbl->Play(b, 0, 0, 0);
    // 660 frames are pulled from a 500-frame buffer, so the one pass ends inside the third quantum
    // and the remaining 160 frames must be silent.
    auto  q      = quanta(3);
    // Nonzero starting values show that the calls really write the zeros expected below.
    DWORD status = 9, play = 9, write = 9;
    b->lpVtbl->GetStatus(b, &status);
    cursors(b, &play, &write);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    for (uint32_t i = 0; i < 660; i++)
        ASSERT_EQ(q[2 * i], i < 500 ? (float)v[i] / 32768.0f : 0.0f) << i;
    // A looping buffer switched to one pass ends at the end of the pass it is in.
    b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    quanta(3);  // 660 frames: in the second pass
    // Play on a buffer that is already playing changes the looping flag without starting over. The
    // position stays at 660, so the pass still ends at 1000.
    b->lpVtbl->Play(b, 0, 0, 0);
    quanta(1);  // 880
    b->lpVtbl->GetStatus(b, &status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    quanta(1);  // 1100 reaches the end at 1000
    b->lpVtbl->GetStatus(b, &status);
    EXPECT_EQ(status, 0u);
}

TEST(VslDsound, WithoutFocusOnlyFocusFlagsAreHeard)
{
    IDirectSound*       d   = createDevice(22050);
    IDirectSoundBuffer* own = createBuffer(d, 1000);
    IDirectSoundBuffer* all = createBuffer(d, 1000, 22050, 1, 16, 0xE0 | DSBCAPS_GLOBALFOCUS);
    fill16(own, std::vector<int16_t>(1000, 1000));
    fill16(all, std::vector<int16_t>(1000, 64));
    // Forced off explicitly, because an earlier test may have left the focus on.
    vslSoundForceFocus(0);
    own->lpVtbl->Play(own, 0, 0, DSBPLAY_LOOPING);
    all->lpVtbl->Play(all, 0, 0, DSBPLAY_LOOPING);
    auto q = quanta(4);
    // Only the global-focus buffer, holding 64, reaches the output. The other one would add 1000.
    EXPECT_EQ(q[100], 64.0f / 32768.0f);
    DWORD play = 0;
    cursors(own, &play, nullptr);
    // The unheard buffer keeps running: 4 quanta are 880 frames, less the lead of 500. When the
    // focus returns it is heard from where it has got to, not from where it fell silent.
    EXPECT_EQ(play, 2u * (880 - 500));
    vslSoundForceFocus(1);
    q = quanta(1);
    EXPECT_EQ(q[100], 1064.0f / 32768.0f);
}

TEST(VslDsound, MuteSilencesTheOutputButNotTheCursors)
{
    EnvVar              mute("VSL_MUTE", "1");
    IDirectSound*       d = createDevice(22050);
    IDirectSoundBuffer* b = createBuffer(d, 1000);
    fill16(b, std::vector<int16_t>(1000, 5000));
    vslSoundForceFocus(1);
    b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    auto q = quanta(4);
    for (float x : q)
        ASSERT_EQ(x, 0.0f);
    DWORD write = 0;
    cursors(b, nullptr, &write);
    EXPECT_EQ(write, 2u * 880);
}

// Shows the precedence: a non-empty VSL_MUTE decides, even "0" against mute = 1 in the file. An
// empty or unset variable leaves the decision to the file, and with neither there is no muting.
TEST(VslDsound, MuteSwitch)
{
    struct MuteCase { const char* env; const char* ini; int want; };
    const MuteCase cases[] = {
        { "1", "", 1 }, { "yes", "", 1 }, { "0", "[audio]\nmute = 1\n", 0 }, { "", "[audio]\nmute = 1\n", 1 },
        { nullptr, "[audio]\nmute = 0\n", 0 }, { nullptr, "", 0 },
    };
    for (const MuteCase& c : cases) {
        TempDir t;
        EnvVar  cfg("VSL_CONFIG", t.write("OpenVastrel.ini", c.ini).c_str());
        EnvVar  env("VSL_MUTE", c.env);
        // The configuration is cached, so it has to be dropped after the variables change or the
        // case would see the values of the one before.
        vslConfigReset();
        EXPECT_EQ(vslAudioMuted(), c.want) << (c.env ? c.env : "(unset)") << " " << c.ini;
    }
    // Keeps the last case's settings from reaching later tests.
    vslConfigReset();
}

TEST(VslDsound, LockRegions)
{
    IDirectSound*       d = createDevice(22050);
    IDirectSoundBuffer* b = createBuffer(d, 100);  // 200 bytes
    void *              p1, *p2;
    DWORD               n1, n2;
    // A region that wraps returns the buffer start as its second part.
    ASSERT_EQ(b->lpVtbl->Lock(b, 150, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 50u);
    EXPECT_EQ(n2, 50u);
    uint8_t* base = (uint8_t*)p2;
    EXPECT_EQ((uint8_t*)p1, base + 150);
    void* q1;
    DWORD m1;
    EXPECT_EQ(b->lpVtbl->Lock(b, 20, 10, &q1, &m1, nullptr, nullptr, 0), E_INVALIDARG);   // overlaps the second part
    EXPECT_EQ(b->lpVtbl->Lock(b, 140, 20, &q1, &m1, nullptr, nullptr, 0), E_INVALIDARG);  // overlaps the first
    EXPECT_EQ(b->lpVtbl->Lock(b, 0, 0, &q1, &m1, nullptr, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(b->lpVtbl->Lock(b, 200, 4, &q1, &m1, nullptr, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(b->lpVtbl->Lock(b, 0, 4, nullptr, &m1, nullptr, nullptr, 0), E_INVALIDARG);
    // Unlocking without the second pointer keeps the second part locked alone.
    EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, nullptr, 0), DS_OK);
    EXPECT_EQ(b->lpVtbl->Lock(b, 150, 10, &q1, &m1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(b->lpVtbl->Unlock(b, q1, m1, nullptr, 0), DS_OK);
    EXPECT_EQ(b->lpVtbl->Lock(b, 40, 10, &q1, &m1, nullptr, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(b->lpVtbl->Unlock(b, base, 50, nullptr, 0), DS_OK);
    EXPECT_EQ(b->lpVtbl->Unlock(b, base, 50, nullptr, 0), E_INVALIDARG);  // nothing locked there now
    // A second pointer frees the region; it is right only when the region wrapped.
    ASSERT_EQ(b->lpVtbl->Lock(b, 10, 10, &p1, &n1, &p2, &n2, 0), DS_OK);
    // A region that does not wrap has no second part, and the null pointer says so.
    EXPECT_EQ(p2, nullptr);
    // The call reports an error and yet releases bytes 10 to 19. Otherwise the locks at offsets 8,
    // 12 and 16 in the loop below would overlap them and fail.
    EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, base, 0), E_INVALIDARG);
    EXPECT_EQ(b->lpVtbl->Unlock(b, nullptr, 0, nullptr, 0), DS_OK);
    EXPECT_EQ(b->lpVtbl->Unlock(b, nullptr, 4, nullptr, 0), E_INVALIDARG);
    // Sixteen regions at most.
    std::vector<void*> held;
    for (int i = 0; i < 16; i++) {
        ASSERT_EQ(b->lpVtbl->Lock(b, 4 * i, 4, &q1, &m1, nullptr, nullptr, 0), DS_OK) << i;
        held.push_back(q1);
    }
    // Bytes 100 to 103 overlap nothing, as the held regions end at byte 63, so the refusal comes
    // from the limit on regions alone.
    EXPECT_EQ(b->lpVtbl->Lock(b, 100, 4, &q1, &m1, nullptr, nullptr, 0), E_INVALIDARG);
    for (void* h : held)
        EXPECT_EQ(b->lpVtbl->Unlock(b, h, 4, nullptr, 0), DS_OK);
    // From the write cursor, and a duplicate sees the same memory.
    b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    quanta(1);  // write cursor at frame 220 % 100 = 20
    // The offset counts from the write cursor here: frame 20 is byte 40, so bytes 40 to 47 become
    // locked.
    ASSERT_EQ(b->lpVtbl->Lock(b, 0, 8, &p1, &n1, nullptr, nullptr, DSBLOCK_FROMWRITECURSOR), DS_OK);
    EXPECT_EQ((uint8_t*)p1, base + 40);
    IDirectSoundBuffer* dup = nullptr;
    ASSERT_EQ(d->lpVtbl->DuplicateSoundBuffer(d, b, &dup), DS_OK);
    void* r1;
    DWORD k1;
    EXPECT_EQ(dup->lpVtbl->Lock(dup, 40, 4, &r1, &k1, nullptr, nullptr, 0), E_INVALIDARG);  // shared regions
    // Since the regions belong to the shared memory, the duplicate can release a lock taken
    // through the original.
    EXPECT_EQ(dup->lpVtbl->Unlock(dup, p1, n1, nullptr, 0), DS_OK);
    EXPECT_EQ(dup->lpVtbl->Release(dup), 0u);
    EXPECT_EQ(b->lpVtbl->Release(b), 0u);
    EXPECT_EQ(d->lpVtbl->Release(d), 0u);
}

TEST(VslDsound, PrimaryBufferAndDeviceMethods)
{
    IDirectSound*       d  = createDevice(22050);
    DSBUFFERDESC        pd = { sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {} };
    IDirectSoundBuffer *p = nullptr, *again = nullptr;
    ASSERT_EQ(d->lpVtbl->CreateSoundBuffer(d, &pd, &p, nullptr), DS_OK);
    ASSERT_EQ(d->lpVtbl->CreateSoundBuffer(d, &pd, &again, nullptr), DS_OK);
    // There is one primary buffer per device. Asking again returns the same object with another
    // reference, which is why it is released twice at the end.
    EXPECT_EQ(p, again);
    DWORD play = 0;
    // Reading the cursor and setting the format of the primary buffer both need the priority
    // level, which the device does not have until SetCooperativeLevel succeeds below.
    EXPECT_EQ(p->lpVtbl->GetCurrentPosition(p, &play, nullptr), DSERR_PRIOLEVELNEEDED);
    WAVEFORMATEX f = { WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0 };
    EXPECT_EQ(p->lpVtbl->SetFormat(p, &f), DSERR_PRIOLEVELNEEDED);
    EXPECT_EQ(d->lpVtbl->SetCooperativeLevel(d, nullptr, DSSCL_PRIORITY), E_INVALIDARG);
    ASSERT_EQ(d->lpVtbl->SetCooperativeLevel(d, kWindow, DSSCL_PRIORITY), DS_OK);
    WAVEFORMATEX bad = f;
    // The byte rate must agree with the other fields: 22050 frames of 4 bytes are 88200 bytes per
    // second.
    bad.nAvgBytesPerSec = 1;
    EXPECT_EQ(p->lpVtbl->SetFormat(p, &bad), E_INVALIDARG);
    EXPECT_EQ(p->lpVtbl->SetFormat(p, &f), DS_OK);
    WAVEFORMATEX got = {};
    DWORD        n   = 0;
    EXPECT_EQ(p->lpVtbl->GetFormat(p, &got, sizeof got, &n), DS_OK);
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(got.nAvgBytesPerSec, 88200u);
    EXPECT_EQ(p->lpVtbl->Play(p, 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(p->lpVtbl->Play(p, 0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(p->lpVtbl->SetCurrentPosition(p, 0), DSERR_INVALIDCALL);
    IDirectSoundBuffer* dup = nullptr;
    EXPECT_EQ(d->lpVtbl->DuplicateSoundBuffer(d, p, &dup), DSERR_INVALIDCALL);
    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    EXPECT_EQ(d->lpVtbl->GetCaps(d, &caps), DS_OK);
    EXPECT_EQ(caps.dwFlags, 0xF1Fu);
    EXPECT_EQ(caps.dwMaxSecondarySampleRate, 200000u);
    DWORD speakers = 0;
    EXPECT_EQ(d->lpVtbl->GetSpeakerConfig(d, &speakers), DS_OK);
    EXPECT_EQ(speakers, DSSPEAKER_STEREO);
    EXPECT_EQ(d->lpVtbl->Initialize(d, nullptr), DSERR_ALREADYINITIALIZED);

    struct FormatCase { WORD channels, bits; DWORD rate, bytes; HRESULT want; };
    // The cases cover the limits on channels, sample width, rate and size. The 24-bit case uses
    // 999 bytes, a whole number of 3-byte frames, so that the width is what gets it refused.
    const FormatCase fcases[] = {
        { 2, 16, 22050, 1000, DS_OK }, { 3, 16, 22050, 1000, E_INVALIDARG }, { 1, 24, 22050, 999, DSERR_BADFORMAT },
        { 1, 16, 99, 1000, E_INVALIDARG }, { 1, 16, 22050, 2, E_INVALIDARG }, { 1, 8, 200000, 4, DS_OK },
    };
    for (const FormatCase& c : fcases) {
        WORD                block = (WORD)(c.channels * c.bits / 8);
        WAVEFORMATEX        wf    = { WAVE_FORMAT_PCM, c.channels, c.rate, c.rate * block, block, c.bits, 0 };
        DSBUFFERDESC        desc  = { sizeof(DSBUFFERDESC), 0, c.bytes, 0, &wf, {} };
        IDirectSoundBuffer* b     = nullptr;
        EXPECT_EQ(d->lpVtbl->CreateSoundBuffer(d, &desc, &b, nullptr), c.want) << c.channels << " " << c.bits;
        if (b) {
            DSBCAPS bc = {};
            bc.dwSize  = sizeof bc;
            EXPECT_EQ(b->lpVtbl->GetCaps(b, &bc), DS_OK);
            EXPECT_EQ(bc.dwFlags, DSBCAPS_LOCSOFTWARE);
            EXPECT_EQ(bc.dwBufferBytes % block, 0u);
            LONG pan = 0;
            // The buffer was created with no control flags, so even reading the pan is refused.
            EXPECT_EQ(b->lpVtbl->GetPan(b, &pan), DSERR_CONTROLUNAVAIL);
            b->lpVtbl->Release(b);
        }
    }
    p->lpVtbl->Release(p);
    p->lpVtbl->Release(p);
    EXPECT_EQ(d->lpVtbl->Release(d), 0u);
}

// An override supplies 16-bit stereo at the buffer's rate instead of its memory.
struct Override {
    // Static members, because the override is a set of plain function pointers that carry no
    // object with them.
    static inline int      attachCount = 0;
    static inline uint32_t resume      = 0;
    static int             attach(IDirectSoundBuffer*, uint32_t r)
    {
        attachCount++;
        resume = r;
        return 7;
    }
    static void read(int id, uint32_t frame, uint32_t count, int16_t* out)
    {
        for (uint32_t i = 0; i < count; i++) {
            // Both the id from attach and the frame number go into the samples, so a wrong one
            // shows up. With id 7, frame 1050 gives 750 on the left and -50 on the right.
            out[2 * i]     = (int16_t)(id * 100 + (int)((frame + i) % 1000));
            out[2 * i + 1] = (int16_t)-(int)((frame + i) % 1000);
        }
    }
};
const VslSoundOverride kOverride = { Override::attach, Override::read, nullptr };

TEST(VslDsound, OverrideSuppliesTheSoundAndResumes)
{
    IDirectSound*       d = createDevice(22050);
    IDirectSoundBuffer* b = createBuffer(d, 4410);
    vslSoundForceFocus(1);
    vslSoundSetOverride(&kOverride);
    b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    auto q = quanta(5);
    for (uint32_t i = 0; i < 1100; i++) {
        ASSERT_EQ(q[2 * i], (float)(700 + (int)(i % 1000)) / 32768.0f) << i;
        ASSERT_EQ(q[2 * i + 1], (float)-(int)(i % 1000) / 32768.0f) << i;
    }
    b->lpVtbl->Stop(b);  // heard up to 1100 - 660
    b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(Override::attachCount, 2);
    // 1100 frames were mixed, but the last 660 (three quanta) had not been heard. The second
    // attach is therefore told to resume at 440.
    EXPECT_EQ(Override::resume, 440u);
    q = quanta(1);
    EXPECT_EQ(q[0], (float)(700 + 440) / 32768.0f);
    // The override is global and would go on feeding buffers played by later tests.
    vslSoundSetOverride(nullptr);
}

// Taking the override away mid-play leaves its buffers on their own memory.
TEST(VslDsound, RemovingTheOverrideWhilePlayingFallsBackToTheMemory)
{
    IDirectSound*              d = createDevice(22050);
    IDirectSoundBuffer*        b = createBuffer(d, 4410);
    const std::vector<int16_t> v = ramp(4410);
    fill16(b, v);
    vslSoundForceFocus(1);
    vslSoundSetOverride(&kOverride);
    b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    auto q = quanta(2);
    // Makes sure the override was really in use; the buffer's own first sample is -9000.
    ASSERT_EQ(q[0], 700.0f / 32768.0f);
    vslSoundSetOverride(nullptr);
    q = quanta(1);
    EXPECT_EQ(q[0], (float)v[440] / 32768.0f) << "the memory from where the override stopped";
    b->lpVtbl->Release(b);
    d->lpVtbl->Release(d);
}

// SDL's dummy driver consumes in real time: cursors run, one pass ends.
TEST(VslDsound, DummyDriverRunsTheCursors)
{
    // Set before the device is created, since SDL picks its audio driver when its audio part
    // starts.
    EnvVar              drv("SDL_AUDIO_DRIVER", "dummy");
    LogCapture          log;
    IDirectSound*       d = createDevice(0);
    EXPECT_TRUE(log.has("sound: SDL audio \"dummy\"")) << log.text();
    IDirectSoundBuffer* loop = createBuffer(d, 22050);
    IDirectSoundBuffer* once = createBuffer(d, 2205);  // 100 ms
    loop->lpVtbl->Play(loop, 0, 0, DSBPLAY_LOOPING);
    once->lpVtbl->Play(once, 0, 0, 0);
    // Waits on a condition instead of a fixed delay. 2000 bytes are 1000 frames, about 45 ms of
    // sound, plus the lead that the play cursor stays behind.
    EXPECT_TRUE(waitFor([&] {
        DWORD play = 0;
        loop->lpVtbl->GetCurrentPosition(loop, &play, nullptr);
        return play > 2000;
    }));
    EXPECT_TRUE(waitFor([&] {
        // Starts at 1 so that a GetStatus that failed to write could not pass for a stopped
        // buffer.
        DWORD status = 1;
        once->lpVtbl->GetStatus(once, &status);
        return status == 0;
    }));
    loop->lpVtbl->Release(loop);
    once->lpVtbl->Release(once);
    d->lpVtbl->Release(d);
    vslSoundShutdown();
    EXPECT_TRUE(log.has("buffers created, 0 resampler underruns\n") || log.has("resampler underruns\n"));
    EXPECT_TRUE(log.has(" quanta mixed (")) << log.text();
}

TEST(VslDsound, MissingDriverFallsBackToDummy)
{
    EnvVar        drv("SDL_AUDIO_DRIVER", "no-such-driver");
    LogCapture    log;
    IDirectSound* d = createDevice(0);
    EXPECT_TRUE(log.has("sound: no audio device (")) << log.text();
    EXPECT_TRUE(log.has("); using SDL's dummy driver (silent, cursors run)\n"));
    EXPECT_TRUE(log.has("sound: SDL audio \"dummy\"")) << log.text();
    d->lpVtbl->Release(d);
}
// A device found at 22,050 Hz that will not open (SDL's disk driver with
// nowhere to write), then SDL's dummy driver at its own rate: the retry mixes
// its larger quanta into buffers made for them, not for the first try's.
int gRateAsks;
int firstAskLow()
{
    return gRateAsks++ == 0 ? 22050 : 44100;
}

TEST(VslDsound, ARetryOnTheDummyDriverMixesInBuffersOfItsOwnQuantum)
{
    EnvVar     drv("SDL_AUDIO_DRIVER", "disk");
    EnvVar     file("SDL_AUDIO_DISK_OUTPUT_FILE", "/nonexistent-folder/out.raw");
    LogCapture log;
    int (*saved)()      = gVslSoundDeviceRate;
    // The hook is put back right after the device is created, so no other test sees the made-up
    // rates.
    gVslSoundDeviceRate = firstAskLow;
    IDirectSound* d     = createDevice(0);
    gVslSoundDeviceRate = saved;
    EXPECT_EQ(gRateAsks, 2);
    EXPECT_TRUE(log.has("sound: no audio device (")) << log.text();
    ASSERT_TRUE(log.has("sound: SDL audio \"dummy\"")) << log.text();
    EXPECT_TRUE(log.has("mixing at 44100 Hz in 10 ms quanta of 441 frames")) << log.text();
    // The first attempt at 22050 Hz would have had quanta of 220 frames. Mixing 441 frames into
    // buffers of that size would run past their end.
    EXPECT_EQ(vslSoundQuantum(), 441u);
    // a stereo buffer: every quantum fills the mix and the temporary buffer whole
    IDirectSoundBuffer* b = createBuffer(d, 22050, 44100, 2);
    fill16(b, ramp(44100, 1));
    b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    EXPECT_TRUE(waitFor([&] {
        DWORD play = 0;
        b->lpVtbl->GetCurrentPosition(b, &play, nullptr);
        // Eight quanta of 441 frames at 4 bytes each, so several full-size quanta have gone
        // through the mix before the wait ends.
        return play > 8 * 441 * 4;
    }));
    b->lpVtbl->Release(b);
    d->lpVtbl->Release(d);
    vslSoundShutdown();
    vslSoundReset();  // frees both buffers
}
}  // namespace
