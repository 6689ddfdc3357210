/*
 * Runs our DirectSound with the sound check switched on and a fake taking the place of the
 * system's DirectSound. The fixture installs fakeProc as the function lookup, so creating our
 * device also creates the fake one, and calls the tests make on our interfaces are repeated on the
 * fake and compared. The fields of gFake make its answers deviate in chosen ways, and the tests
 * then look for the matching log lines and difference counts. The totals are logged at
 * vslSoundShutdown, so the tests read them after that call.
 */
#include "sound/vslsoundcheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/vsldsound.h"
#include "sound/vslsound.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
HWND kWindow = (HWND)1;

// A stand-in for the operating system's DirectSound: it behaves as ours does
// where the test compares, and differs where the test tells it to.
struct FakeBuffer {
    // Has to stay the first member: fb casts the interface pointer straight back to the FakeBuffer
    // around it.
    IDirectSoundBuffer   base;
    int                  refs;
    DWORD                flags, bytes, frequency, status;
    WAVEFORMATEX         format;
    LONG                 volume, pan;
    std::vector<uint8_t> memory;
};

// One global state for the whole fake, replaced before each test of the fixture. Buffer slots are
// handed out in order and not reused after a release, so a test can create at most eight, the
// primary and duplicates included.
struct Fake {
    int        lookups = 0, creates = 0, deviceRefs = 0;
    HRESULT    panResult     = DS_OK;
    LONG       volumeSkew    = 0;  // added to the volume read back
    DWORD      statusExtra   = 0;  // ORed into the status read
    DWORD      lockShift     = 0;  // the first part starts this much later
    DWORD      extraFlags    = 0;  // reported in the caps
    int        leftoverRefs  = 0;  // the device keeps these at its release
    DWORD      play = 0, write = 0;
    void*      locked     = nullptr;  // the first part of the last lock, which an unlock must name
    FakeBuffer buffers[8] = {};
    int        used       = 0;
    FakeBuffer* primary   = nullptr;
} gFake;

FakeBuffer* fb(IDirectSoundBuffer* b) { return (FakeBuffer*)b; }

HRESULT bQuery(IDirectSoundBuffer*, const GUID*, void**) { return E_NOINTERFACE; }
ULONG   bAddRef(IDirectSoundBuffer* b) { return (ULONG)++fb(b)->refs; }
// Only the count drops; the slot and its memory stay in place until gFake is replaced.
ULONG   bRelease(IDirectSoundBuffer* b) { return (ULONG)--fb(b)->refs; }
HRESULT bGetCaps(IDirectSoundBuffer* b, DSBCAPS* caps)
{
    // The extra flags are added when the caps are read, so a test can switch them on between two
    // buffers.
    caps->dwFlags       = fb(b)->flags | gFake.extraFlags;
    caps->dwBufferBytes = fb(b)->bytes;
    return DS_OK;
}
// One pair of cursors serves every buffer and does not move by itself; readCursors sets it just
// before each read.
HRESULT bGetPosition(IDirectSoundBuffer*, DWORD* play, DWORD* write)
{
    *play  = gFake.play;
    *write = gFake.write;
    return DS_OK;
}
HRESULT bGetFormat(IDirectSoundBuffer* b, WAVEFORMATEX* f, DWORD, DWORD*)
{
    *f = fb(b)->format;
    return DS_OK;
}
HRESULT bGetVolume(IDirectSoundBuffer* b, LONG* v)
{
    *v = fb(b)->volume + gFake.volumeSkew;
    return DS_OK;
}
HRESULT bGetPan(IDirectSoundBuffer* b, LONG* v)
{
    *v = fb(b)->pan;
    return DS_OK;
}
HRESULT bGetFrequency(IDirectSoundBuffer* b, DWORD* v)
{
    *v = fb(b)->frequency;
    return DS_OK;
}
HRESULT bGetStatus(IDirectSoundBuffer* b, DWORD* s)
{
    *s = fb(b)->status | gFake.statusExtra;
    return DS_OK;
}
HRESULT bInitialize(IDirectSoundBuffer*, IDirectSound*, const DSBUFFERDESC*) { return DSERR_ALREADYINITIALIZED; }
HRESULT bLock(IDirectSoundBuffer* b, DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2,
              DWORD flags)
{
    FakeBuffer* f = fb(b);
    if (flags & DSBLOCK_FROMWRITECURSOR)
        offset = gFake.write;
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = f->bytes;
    // The first part stops at the buffer's end and the rest wraps to its start: 2000 bytes at 3000
    // in a 4000-byte buffer give 1000 and 1000.
    DWORD first = bytes < f->bytes - offset ? bytes : f->bytes - offset;
    *p1         = f->memory.data() + offset + gFake.lockShift;
    // Taken after the shift, so it is exactly the address handed out and the one bUnlock will
    // insist on.
    gFake.locked = *p1;
    *n1         = first;
    // A caller may pass null for the second part, as the Lock call in the differences test does.
    if (p2) {
        *p2 = bytes > first ? f->memory.data() : nullptr;
        *n2 = bytes - first;
    }
    return DS_OK;
}
HRESULT bPlay(IDirectSoundBuffer* b, DWORD, DWORD, DWORD flags)
{
    // Replaces the whole status, so playing again without the loop flag clears an earlier looping
    // bit.
    fb(b)->status = DSBSTATUS_PLAYING | (flags & DSBPLAY_LOOPING ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}
HRESULT bSetPosition(IDirectSoundBuffer*, DWORD) { return DS_OK; }
HRESULT bSetFormat(IDirectSoundBuffer*, const WAVEFORMATEX*) { return DS_OK; }
HRESULT bSetVolume(IDirectSoundBuffer* b, LONG v)
{
    fb(b)->volume = v;
    return DS_OK;
}
HRESULT bSetPan(IDirectSoundBuffer* b, LONG v)
{
    if (gFake.panResult != DS_OK)
        return gFake.panResult;
    fb(b)->pan = v;
    return DS_OK;
}
HRESULT bSetFrequency(IDirectSoundBuffer* b, DWORD v)
{
    // A frequency of 0 means the rate of the buffer's own format: 11025 followed by 0 ends at
    // 22050 again.
    fb(b)->frequency = v ? v : fb(b)->format.nSamplesPerSec;
    return DS_OK;
}
HRESULT bStop(IDirectSoundBuffer* b)
{
    fb(b)->status = 0;
    return DS_OK;
}
// Fails for any address but the one this fake returned. The tests unlock with the pointer they got
// from our buffer, so the check has to pass on the fake's own pointer for the results to agree.
HRESULT bUnlock(IDirectSoundBuffer*, void* p1, DWORD, void*, DWORD) { return p1 == gFake.locked ? DS_OK : E_INVALIDARG; }
HRESULT bRestore(IDirectSoundBuffer*) { return DS_OK; }

// Filled by position, so the order must follow the interface's method table exactly; two methods
// of the same signature could be swapped without a compiler error.
const IDirectSoundBufferVtbl kFakeBuffer = {
    bQuery,     bAddRef,   bRelease,  bGetCaps,     bGetPosition,  bGetFormat, bGetVolume,
    bGetPan,    bGetFrequency, bGetStatus, bInitialize, bLock,      bPlay,      bSetPosition,
    bSetFormat, bSetVolume, bSetPan,   bSetFrequency, bStop,        bUnlock,    bRestore,
};

FakeBuffer* newFakeBuffer(DWORD flags, DWORD bytes, const WAVEFORMATEX& format)
{
    FakeBuffer* b  = &gFake.buffers[gFake.used++];
    b->base.lpVtbl = &kFakeBuffer;
    b->refs        = 1;
    // Reports a software buffer whatever was asked for, so 0xE0 becomes 0xE8 and the primary's 0x1
    // becomes 0x9, the values in the expected log lines.
    b->flags       = (flags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
    b->bytes       = bytes;
    b->format      = format;
    b->frequency   = format.nSamplesPerSec;
    // The 64 spare bytes leave room for lockShift, which moves the first part's start past its
    // true offset.
    b->memory.assign(bytes + 64, 0);
    return b;
}

HRESULT dQuery(IDirectSound*, const GUID*, void**) { return E_NOINTERFACE; }
ULONG   dAddRef(IDirectSound*) { return (ULONG)++gFake.deviceRefs; }
// The leftover is added only to the returned count, so deviceRefs still reaches 0 and can be
// tested separately.
ULONG   dRelease(IDirectSound*) { return (ULONG)(--gFake.deviceRefs + gFake.leftoverRefs); }
HRESULT dCreateBuffer(IDirectSound*, const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*)
{
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        // There is a single primary: asking again returns the same buffer with one more reference,
        // so it takes two releases to reach 0.
        if (!gFake.primary)
            gFake.primary = newFakeBuffer(desc->dwFlags, 0, {WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0});
        else
            gFake.primary->refs++;
        *out = &gFake.primary->base;
        return DS_OK;
    }
    WAVEFORMATEX f = *desc->lpwfxFormat;
    f.cbSize       = 0;
    *out           = &newFakeBuffer(desc->dwFlags, desc->dwBufferBytes, f)->base;
    return DS_OK;
}
HRESULT dGetCaps(IDirectSound*, DSCAPS*) { return DS_OK; }
// The duplicate gets zeroed memory of its own where a real one shares the original's samples. That
// is enough here, as the one test that duplicates merely releases the copy.
HRESULT dDuplicate(IDirectSound*, IDirectSoundBuffer* original, IDirectSoundBuffer** out)
{
    FakeBuffer* o = fb(original);
    *out          = &newFakeBuffer(o->flags, o->bytes, o->format)->base;
    return DS_OK;
}
HRESULT dSetLevel(IDirectSound*, HWND window, DWORD level)
{
    return window && level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : E_INVALIDARG;
}
HRESULT dOk(IDirectSound*) { return DS_OK; }
HRESULT dSpeaker(IDirectSound*, DWORD*) { return DS_OK; }
HRESULT dSetSpeaker(IDirectSound*, DWORD) { return DS_OK; }
HRESULT dInitialize(IDirectSound*, const GUID*) { return DSERR_ALREADYINITIALIZED; }

const IDirectSoundVtbl kFakeDevice = {dQuery, dAddRef, dRelease, dCreateBuffer, dGetCaps, dDuplicate,
                                      dSetLevel, dOk,  dSpeaker, dSetSpeaker,    dInitialize};
IDirectSound gFakeDevice = {&kFakeDevice};

HRESULT fakeCreate(const GUID*, IDirectSound** out, void*)
{
    gFake.creates++;
    gFake.deviceRefs = 1;
    *out             = &gFakeDevice;
    return DS_OK;
}
void* fakeProc(const char* dll, const char* function)
{
    // Counts every lookup, also those that find nothing, so a test can show that none was made.
    gFake.lookups++;
    return strcmp(dll, "DSOUND.dll") == 0 && strcmp(function, "DirectSoundCreate") == 0 ? (void*)fakeCreate : nullptr;
}

constexpr uint32_t kFrames = 2000;  // 22050 Hz mono 16-bit on a 22050 Hz mixer: 220 frames a quantum

IDirectSound* createDevice()
{
    // The offline rate is set before the device is created; the cursor arithmetic below counts on
    // a 22050 Hz mixer.
    vslSoundSetOfflineRate(22050);
    IDirectSound* d = nullptr;
    EXPECT_EQ(vslStandDirectSoundCreate(nullptr, &d, nullptr), DS_OK);
    return d;
}

IDirectSoundBuffer* createBuffer(IDirectSound* d, DWORD flags = 0xE0)
{
    WAVEFORMATEX        f    = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC        desc = {sizeof(DSBUFFERDESC), flags, kFrames * 2, 0, &f, {}};
    IDirectSoundBuffer* b    = nullptr;
    EXPECT_EQ(d->lpVtbl->CreateSoundBuffer(d, &desc, &b, nullptr), DS_OK);
    return b;
}

IDirectSoundBuffer* createPrimary(IDirectSound* d)
{
    // A primary buffer is described without a size or format; both must be left at 0 and null.
    DSBUFFERDESC        desc = {sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* b    = nullptr;
    EXPECT_EQ(d->lpVtbl->CreateSoundBuffer(d, &desc, &b, nullptr), DS_OK);
    return b;
}

// Our cursors (bytes) k quanta after a looping play from 0: the write cursor
// is where the mixer fed to, the play cursor trails it by three quanta.
void ourCursors(uint32_t k, DWORD* play, DWORD* write)
{
    // With k = 4 the target is frame 880: write is byte 1760 and play is (880 - 660) * 2 = 440, a
    // lead of 1320 bytes. Up to k = 3 play stays at 0 and the lead is still growing.
    uint32_t target = 220 * k;
    *write          = target % kFrames * 2;
    *play           = target > 660 ? (target - 660) % kFrames * 2 : 0;
}

// Mixes two quanta and reads the cursors, the fake's set to ours moved by the skews.
void readCursors(IDirectSoundBuffer* b, uint32_t* k, DWORD playSkew = 0, DWORD writeSkew = 0)
{
    float mix[2 * 220];
    vslSoundMixOffline(mix);
    vslSoundMixOffline(mix);
    *k += 2;
    DWORD play, write;
    ourCursors(*k, &play, &write);
    // Adding modulo the buffer size also moves a cursor back: a skew of 4000 - 88 is 88 bytes
    // earlier.
    gFake.play  = (play + playSkew) % (kFrames * 2);
    gFake.write = (write + writeSkew) % (kFrames * 2);
    DWORD p = 0, w = 0;
    ASSERT_EQ(b->lpVtbl->GetCurrentPosition(b, &p, &w), DS_OK);
    // Even with skews the caller must get our own cursors, not the fake's. It also proves that k
    // still matches the mixer, so k has to start at 0 with a buffer just played from 0.
    ASSERT_EQ(p, play);
    ASSERT_EQ(w, write);
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// The variable and the log capture are members, so they are in place before SetUp and last until
// after TearDown. The check therefore starts with the variable set in each test and is reset
// before the variable goes away.
class VslSoundCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        gFake = Fake{};
        vslSoundCheckSetRealProc(fakeProc);
    }
    void TearDown() override
    {
        vslSoundCheckSetRealProc(nullptr);
        vslSoundCheckReset();
    }
    EnvVar     on{"VSL_SOUND_CHECK", "1"};
    LogCapture log;
};

TEST_F(VslSoundCheck, WithoutARealDirectSoundItSaysSoAndStaysOut)
{
    vslSoundCheckSetRealProc(nullptr);  // this system's lookup: no DSOUND.dll
    IDirectSound* d = createDevice();
    EXPECT_TRUE(log.has("soundcheck: the real DirectSoundCreate is not available; no check\n")) << log.text();
    EXPECT_EQ(vslSoundCheckEnabled(), 0);
    // The sound itself must go on working when there is nothing to compare with.
    IDirectSoundBuffer* b = createBuffer(d);
    EXPECT_EQ(b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(b->lpVtbl->Release(b), 0u);
    EXPECT_EQ(d->lpVtbl->Release(d), 0u);
    vslSoundShutdown();
    EXPECT_FALSE(log.has("soundcheck: RESULT")) << log.text();
    // The notice about the missing function is the only line allowed, for the buffer calls and the
    // shutdown too.
    EXPECT_EQ(countOf(log.text(), "soundcheck: "), 1u);
}

TEST_F(VslSoundCheck, OffWithoutTheVariable)
{
    for (const char* value : {(const char*)nullptr, "", "0", "0yes"}) {
        // Forgets the previous round's state, so that each value is judged afresh. Neither the
        // lookup count nor the log is cleared between rounds, so a single slip also fails the
        // rounds after it.
        vslSoundCheckReset();
        EnvVar        off("VSL_SOUND_CHECK", value);
        IDirectSound* d = createDevice();
        EXPECT_EQ(gFake.lookups, 0) << (value ? value : "unset");
        d->lpVtbl->Release(d);
        vslSoundCheckSummary();
        EXPECT_FALSE(log.has("soundcheck: ")) << (value ? value : "unset");
    }
}

// The fake answers as ours does: every call is compared and the run is clean.
TEST_F(VslSoundCheck, ACleanRunCountsEveryCall)
{
    IDirectSound* d = createDevice();
    ASSERT_EQ(gFake.creates, 1);
    EXPECT_TRUE(log.has("] real IDirectSound created\n")) << log.text();
    // Kept in step by hand, one for each call expected to be compared, and matched with the logged
    // total at the end. A call added to this test needs its own increment.
    uint64_t calls = 0;
    EXPECT_EQ(d->lpVtbl->SetCooperativeLevel(d, kWindow, DSSCL_PRIORITY), DS_OK);
    calls++;
    EXPECT_EQ(d->lpVtbl->SetCooperativeLevel(d, nullptr, DSSCL_PRIORITY), E_INVALIDARG);
    calls++;
    IDirectSoundBuffer* primary = createPrimary(d);
    calls++;
    EXPECT_TRUE(log.has("] buffer 0 created: primary, 0 bytes, 22050 Hz, 8 bit, 2 ch, flags 0x9\n")) << log.text();
    EXPECT_EQ(createPrimary(d), primary) << "the same primary, tracked once";
    calls++;
    WAVEFORMATEX f = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    EXPECT_EQ(primary->lpVtbl->SetFormat(primary, &f), DS_OK);
    calls++;

    IDirectSoundBuffer* b = createBuffer(d);
    calls++;
    EXPECT_TRUE(log.has("] buffer 1 created: 4000 bytes, 22050 Hz, 16 bit, 1 ch, flags 0xe8\n")) << log.text();
    EXPECT_EQ(b->lpVtbl->SetVolume(b, -600), DS_OK);
    calls++;
    EXPECT_EQ(b->lpVtbl->SetPan(b, 2500), DS_OK);
    calls++;
    EXPECT_EQ(b->lpVtbl->SetFrequency(b, 11025), DS_OK);
    calls++;
    EXPECT_EQ(b->lpVtbl->SetFrequency(b, 0), DS_OK);
    calls++;
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(b->lpVtbl->Lock(b, 3000, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
    calls++;
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 1000u);
    EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, p2, n2), DS_OK);
    calls++;
    EXPECT_EQ(b->lpVtbl->Restore(b), DS_OK);
    calls++;

    IDirectSoundBuffer* copy = nullptr;
    EXPECT_EQ(d->lpVtbl->DuplicateSoundBuffer(d, b, &copy), DS_OK);
    calls++;
    EXPECT_TRUE(log.has("] buffer 2 duplicated: 4000 bytes, 22050 Hz, 16 bit, 1 ch, flags 0xe8\n")) << log.text();
    EXPECT_EQ(copy->lpVtbl->Release(copy), 0u);
    calls++;
    EXPECT_FALSE(log.has("buffer 2 released")) << "no cursor reads, nothing to say";

    EXPECT_EQ(b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING), DS_OK);
    calls++;
    DWORD status = 0;
    EXPECT_EQ(b->lpVtbl->GetStatus(b, &status), DS_OK);
    calls++;
    // Ten reads take k to 20, so play wraps on the way: byte 3960 at k = 12, byte 840 at k = 14.
    // That step still has to count as 880 bytes.
    uint32_t k = 0;
    for (int i = 0; i < 10; i++)
        readCursors(b, &k), calls++;
    EXPECT_EQ(b->lpVtbl->Stop(b), DS_OK);
    calls++;
    EXPECT_EQ(b->lpVtbl->Release(b), 0u);
    calls++;
    // Play moves at k = 4 (220 frames), then 440 frames a read; the lead is steady from that first move.
    EXPECT_TRUE(log.has("] buffer 1 released: 10 cursor reads; our play cursor 0.0 ms ahead .. 0.0 ms behind the real "
                        "one (mean |d| 0.0 ms); steady write lead equal 9, different 0; steps (bytes x count) ours: "
                        "440 x1 880 x8; DirectSound: 440 x1 880 x8\n"))
        << log.text();
    EXPECT_EQ(primary->lpVtbl->Release(primary), 1u);
    calls++;
    EXPECT_EQ(primary->lpVtbl->Release(primary), 0u);
    calls++;
    // Not added to calls: neither creating the device nor releasing it is part of the expected
    // total.
    EXPECT_EQ(d->lpVtbl->Release(d), 0u);
    EXPECT_EQ(gFake.deviceRefs, 0);
    vslSoundShutdown();
    EXPECT_TRUE(log.has("soundcheck: " + std::to_string(calls) + " calls compared, 0 differences\n")) << log.text();
    EXPECT_TRUE(log.has("soundcheck: RESULT clean\n"));
    EXPECT_EQ(vslSoundCheckDifferences(), 0u);
    EXPECT_FALSE(log.has("DIFFERENCE"));
}

TEST_F(VslSoundCheck, DifferencesAreCountedAndLogged)
{
    // Each setting spoils one kind of answer, and each is meant to give exactly one logged
    // difference: six in all, with lockShift and extraFlags set further down.
    gFake.panResult    = DSERR_CONTROLUNAVAIL;
    gFake.volumeSkew   = -1;
    gFake.statusExtra  = DSBSTATUS_LOOPING;
    gFake.leftoverRefs = 1;
    IDirectSound*       d = createDevice();
    IDirectSoundBuffer* b = createBuffer(d);
    gFake.lockShift       = 2;  // after the buffer's memory was found
    b->lpVtbl->SetPan(b, 100);
    b->lpVtbl->SetVolume(b, -600);
    // Played without looping, so our status is 0x1 while the fake adds the looping bit and reports
    // 0x5.
    b->lpVtbl->Play(b, 0, 0, 0);
    DWORD status;
    b->lpVtbl->GetStatus(b, &status);
    void* p1;
    DWORD n1;
    b->lpVtbl->Lock(b, 0, 100, &p1, &n1, nullptr, nullptr, 0);
    // Adds no difference: the shifted address is what the fake remembers from the lock, so the
    // unlock agrees on both sides.
    b->lpVtbl->Unlock(b, p1, n1, nullptr, 0);
    // Set only now so that the caps differ for the second buffer alone, 0xea against 0xe8.
    gFake.extraFlags = DSBCAPS_STATIC;
    IDirectSoundBuffer* other = createBuffer(d);
    other->lpVtbl->Release(other);
    b->lpVtbl->Release(b);
    d->lpVtbl->Release(d);
    const char* const kLines[] = {
        "DIFFERENCE buffer 0 SetPan: ours 00000000, DirectSound 8878001e\n",
        "DIFFERENCE buffer 0 SetVolume(-600): read back ours -600 / 0, DirectSound -601 / 0\n",
        "DIFFERENCE buffer 0 status: ours 0x1, DirectSound 0x5\n",
        "DIFFERENCE buffer 0 Lock(0, 100): first part at 0, DirectSound 2\n",
        "DIFFERENCE buffer 1 caps: ours flags 0xe8, 4000 bytes; DirectSound flags 0xea, 4000 bytes\n",
        "DIFFERENCE IDirectSound Release: real count 1, ours 0\n",
    };
    for (const char* want : kLines)
        EXPECT_TRUE(log.has(want)) << want << log.text();
    EXPECT_EQ(vslSoundCheckDifferences(), 6u);
    EXPECT_EQ(countOf(log.text(), "DIFFERENCE"), 6u);
    vslSoundShutdown();
    EXPECT_TRUE(log.has(" calls compared, 6 differences\n")) << log.text();
    EXPECT_TRUE(log.has("soundcheck: RESULT DIFFERENCES\n"));
}

TEST_F(VslSoundCheck, CursorDriftAndWriteLeadsPastTheFifthAreCountedQuietly)
{
    IDirectSound*       d = createDevice();
    IDirectSoundBuffer* b = createBuffer(d);
    b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    uint32_t k = 0;
    // At k = 2 our play cursor has not moved yet, so this read is in the total of 9 but in neither
    // steady lead count.
    readCursors(b, &k);
    readCursors(b, &k, 4000 - 88, 4000 - 88);  // both cursors moved: ours 44 frames (2.0 ms) ahead, same lead
    for (int i = 0; i < 7; i++)
        readCursors(b, &k, 4000 - 88, 4000 - 86);  // the real lead 2 bytes longer
    // The seven longer leads count as differences, the 2.0 ms drift does not. All seven are
    // counted although only the first five are logged.
    EXPECT_EQ(vslSoundCheckDifferences(), 7u);
    EXPECT_EQ(countOf(log.text(), "write lead: ours 1320 bytes"), 5u) << log.text();
    EXPECT_TRUE(log.has("DIFFERENCE buffer 0 write lead: ours 1320 bytes (play ")) << log.text();
    // Shut down with the buffer still open on purpose, to get its cursor summary without a
    // release. The releases come afterwards.
    vslSoundShutdown();
    EXPECT_TRUE(log.has("] buffer 0 (still open): 9 cursor reads, play cursor 2.0 ms ahead .. 0.0 ms behind, steady "
                        "write lead equal 1, different 7\n"))
        << log.text();
    b->lpVtbl->Release(b);
    d->lpVtbl->Release(d);
}

TEST_F(VslSoundCheck, GoesQuietAfterThreeHundredLines)
{
    gFake.panResult       = DSERR_CONTROLUNAVAIL;
    IDirectSound*       d = createDevice();
    IDirectSoundBuffer* b = createBuffer(d);  // two lines so far
    for (int i = 0; i < 400; i++)
        b->lpVtbl->SetPan(b, i);
    EXPECT_EQ(vslSoundCheckDifferences(), 400u);
    // The device and buffer lines take two of the 300, leaving 298 for differences; the counter
    // still runs on to 400. The notice and the totals lack the bracket after the prefix, so they
    // are not part of this count.
    EXPECT_EQ(countOf(log.text(), "soundcheck: ["), 300u);
    EXPECT_EQ(countOf(log.text(), "soundcheck: more than 300 lines, quiet until the summary\n"), 1u);
    vslSoundShutdown();
    EXPECT_TRUE(log.has(" calls compared, 400 differences\n")) << log.text();
    b->lpVtbl->Release(b);
    d->lpVtbl->Release(d);
}
}  // namespace
