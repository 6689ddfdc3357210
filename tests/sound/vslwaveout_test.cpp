/*
 * Drives the waveOut replacement through its public calls and checks return codes, window
 * messages, header flags and log text. A Buffer owns the sound bytes and the WAVEHDR that points
 * at them; a test opens a device, prepares and writes headers, then waits for messages or the done
 * flag. A device has to have an empty queue before it closes, so tests either let the sound play
 * out or reset first. The byte counts and hashes come from the log, which shows what was played
 * without listening to it.
 */
#include "sound/vslwaveout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/vslconfig.h"
#include "platform/vsltime.h"
#include "platform/vslwindow.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
// Not a real window, just a recognisable value: the device posts its messages to it and
// takeMessages picks them out by it.
HWND const kWindow = reinterpret_cast<HWND>(0x5EED);

// The block align is passed in rather than derived, so a case can contradict its own channels and
// bits.
WAVEFORMATEX format(WORD tag, WORD channels, DWORD rate, WORD bits, WORD align)
{
    return WAVEFORMATEX{tag, channels, rate, rate * align, align, bits, 0};
}

// FNV-1a, 64 bits, to match the hashes in the device's log line. The unsigned char matters: a
// signed byte of 0x80 or more would extend into the high bits before the xor.
uint64_t fnv(const std::string& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// header.lpData points into data and the device reports a header by its address, so a Buffer must
// stay put from its first write until it is done.
struct Buffer {
    std::string data;
    WAVEHDR     header{};
    Buffer(size_t n, int seed) : data(n, '\0')
    {
        // The seed shifts the pattern, so buffers differ and a swapped order changes the hash:
        // seed 0 starts 0, 31, 62 and seed 1 starts 7, 38, 69.
        for (size_t i = 0; i < n; i++)
            data[i] = char(i * 31 + size_t(seed) * 7);
        header.lpData         = data.data();
        header.dwBufferLength = DWORD(n);
    }
};

// The messages posted so far, in order, that the device sent.
std::vector<MSG> takeMessages()
{
    // Empties the queue; messages for other windows are removed too, but not returned.
    std::vector<MSG> out;
    MSG              msg;
    while (vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.hwnd == kWindow)
            out.push_back(msg);
    return out;
}

class VslWaveOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        vslConfigLoadText("", "t.ini");
        // Drops what an earlier test left, since the tests count messages and check their
        // positions.
        takeMessages();
    }
    // Mono 16-bit, so the default rate uses 16000 bytes a second. A failed open is recorded but
    // still returns null, which the tests assert on before going further.
    HWAVEOUT open(DWORD rate = 8000)
    {
        HWAVEOUT           d = nullptr;
        const WAVEFORMATEX f = format(1, 1, rate, 16, 2);
        EXPECT_EQ(vslStandWaveOutOpen(&d, WAVE_MAPPER, &f, DWORD_PTR(kWindow), 0, CALLBACK_WINDOW), 0u);
        return d;
    }
};

TEST_F(VslWaveOut, OpensOnlyPlainPcm)
{
    struct Case { WAVEFORMATEX f; MMRESULT want; };
    // Refused in turn: an align of 2 where two 16-bit channels need 4, a tag other than 1, three
    // channels, a rate of 999, and 24 bits.
    const Case kCases[] = {
        {format(1, 2, 44100, 16, 4), MMSYSERR_NOERROR},  {format(1, 2, 44100, 16, 2), WAVERR_BADFORMAT},
        {format(1, 1, 11025, 8, 1), MMSYSERR_NOERROR},   {format(2, 1, 22050, 16, 2), WAVERR_BADFORMAT},
        {format(1, 3, 22050, 16, 6), WAVERR_BADFORMAT},  {format(1, 1, 999, 16, 2), WAVERR_BADFORMAT},
        {format(1, 1, 200000, 16, 2), MMSYSERR_NOERROR}, {format(1, 1, 22050, 24, 3), WAVERR_BADFORMAT},
    };
    LogCapture log;
    // A query opens nothing, so it needs no place for a handle; without the query flag the same
    // null pointer is an invalid parameter, as checked below.
    for (const Case& c : kCases)
        EXPECT_EQ(vslStandWaveOutOpen(nullptr, WAVE_MAPPER, &c.f, 0, 0, WAVE_FORMAT_QUERY), c.want)
            << c.f.wFormatTag << " " << c.f.nChannels << " " << c.f.nSamplesPerSec << " " << c.f.nBlockAlign;
    const WAVEFORMATEX good = format(1, 1, 8000, 16, 2);
    HWAVEOUT           d    = nullptr;
    EXPECT_EQ(vslStandWaveOutOpen(&d, WAVE_MAPPER, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(vslStandWaveOutOpen(nullptr, WAVE_MAPPER, &good, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(vslStandWaveOutOpen(&d, WAVE_MAPPER, &good, 0, 0, 0x30000), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(vslStandWaveOutOpen(&d, 3, &good, 0, 0, 0), MMSYSERR_BADDEVICEID);
    EXPECT_TRUE(log.has("waveout: format 2, 1 channels, 22050 Hz, 16 bits not supported\n")) << log.text();
    EXPECT_TRUE(log.has("waveout: callback type 0x30000 not supported (only windows)\n"));
}

TEST_F(VslWaveOut, PlaysEveryBufferInOrderAndCountsBothWays)
{
    LogCapture          log;
    HWAVEOUT            d = open();
    ASSERT_NE(d, nullptr);
    std::vector<Buffer> buffers;
    // The vector is filled before a header is handed over, because growing it moves the headers.
    // The sizes are 600, 701, 802 and 903 bytes.
    for (int i = 0; i < 4; i++)
        buffers.emplace_back(size_t(600 + i * 101), i);  // odd sizes cut across the device's quanta
    std::string all;
    for (Buffer& b : buffers) {
        // The two refused writes must leave no trace: the log line at the end still has to count 4
        // buffers and 3006 bytes.
        EXPECT_EQ(vslStandWaveOutWrite(d, &b.header, sizeof b.header), WAVERR_UNPREPARED);
        ASSERT_EQ(vslStandWaveOutPrepareHeader(d, &b.header, sizeof b.header), 0u);
        ASSERT_EQ(vslStandWaveOutWrite(d, &b.header, sizeof b.header), 0u);
        EXPECT_EQ(vslStandWaveOutWrite(d, &b.header, sizeof b.header), WAVERR_STILLPLAYING);
        all += b.data;
    }
    EXPECT_EQ(vslStandWaveOutUnprepareHeader(d, &buffers[3].header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    std::vector<MSG> msgs;
    const uint32_t   deadline = vslTimeGetTime() + 20000;
    // Waits for one open message and four done messages. The deadline ends the wait if one never
    // comes, and the count check then fails.
    while (msgs.size() < 5 && vslTimeGetTime() < deadline) {
        for (const MSG& m : takeMessages())
            msgs.push_back(m);
        vslStandSleep(5);
    }
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[0].message, MM_WOM_OPEN);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(msgs[size_t(i) + 1].message, MM_WOM_DONE);
        EXPECT_EQ(msgs[size_t(i) + 1].lParam, LPARAM(&buffers[size_t(i)].header)) << "done in queue order";
        EXPECT_EQ(msgs[size_t(i) + 1].wParam, WPARAM(d));
        // Exact equality, so the in-queue flag must be gone while the prepared flag stays until
        // the header is unprepared.
        EXPECT_EQ(buffers[size_t(i)].header.dwFlags, WHDR_DONE | WHDR_PREPARED);
    }
    EXPECT_EQ(vslStandWaveOutUnprepareHeader(d, &buffers[3].header, sizeof(WAVEHDR)), 0u);
    ASSERT_EQ(vslStandWaveOutClose(d), 0u);
    EXPECT_EQ(takeMessages().at(0).message, MM_WOM_CLOSE);
    char want[200];
    // The hash depends on byte order, so equal hashes for written and played mean the buffers went
    // out unchanged and in sequence.
    std::snprintf(want, sizeof want, "4 buffers, %zu bytes written (FNV-1a 64 %016llx), %zu played (%016llx), 0 dropped",
                  all.size(), (unsigned long long)fnv(all), all.size(), (unsigned long long)fnv(all));
    EXPECT_TRUE(log.has(want)) << log.text();
    EXPECT_TRUE(log.has("waveout: open 8000 Hz, 1 channels, 16 bits on SDL \"")) << log.text();
}

TEST_F(VslWaveOut, ResetMarksEveryQueuedBufferDoneHeadFirst)
{
    LogCapture log;
    HWAVEOUT   d = open();
    ASSERT_NE(d, nullptr);
    std::vector<Buffer> buffers;
    for (int i = 0; i < 3; i++)
        buffers.emplace_back(32000, i);  // two seconds each
    for (Buffer& b : buffers) {
        vslStandWaveOutPrepareHeader(d, &b.header, sizeof b.header);
        ASSERT_EQ(vslStandWaveOutWrite(d, &b.header, sizeof b.header), 0u);
    }
    // Close refuses while buffers are queued and leaves the device usable, so the reset below
    // still works on it.
    EXPECT_EQ(vslStandWaveOutClose(d), WAVERR_STILLPLAYING);
    vslStandSleep(100);  // a part of the head plays; how much does not matter
    // Removes the open message, leaving just the reset's own done messages to count.
    takeMessages();
    ASSERT_EQ(vslStandWaveOutReset(d), 0u);
    const std::vector<MSG> msgs = takeMessages();
    ASSERT_EQ(msgs.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(msgs[i].message, MM_WOM_DONE);
        EXPECT_EQ(msgs[i].lParam, LPARAM(&buffers[i].header));
        EXPECT_EQ(buffers[i].header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    ASSERT_EQ(vslStandWaveOutClose(d), 0u);
    unsigned long long written = 0, played = 0, dropped = 0;
    const size_t       at      = log.text().find("buffers, ");
    ASSERT_NE(at, std::string::npos) << log.text();
    // The %*x fields skip the hashes without being stored or counted, hence 3 results.
    ASSERT_EQ(std::sscanf(log.text().c_str() + at, "buffers, %llu bytes written (FNV-1a 64 %*x), %llu played (%*x), "
                                                   "%llu dropped",
                          &written, &played, &dropped),
              3);
    EXPECT_EQ(written, 96000u);
    // About 100 ms at 16000 bytes a second is some 1600 bytes, far below the first buffer's 32000;
    // the rest of the 96000 must be reported as dropped.
    EXPECT_LT(played, 32000u) << "only the head played";
    EXPECT_EQ(played + dropped, written);
}

TEST_F(VslWaveOut, QueueHoldsSixtyFourBuffers)
{
    HWAVEOUT d = open();
    ASSERT_NE(d, nullptr);
    // Paused, so no buffer can finish and free a slot while the queue is being filled.
    ASSERT_EQ(vslStandWaveOutPause(d), 0u);
    std::vector<Buffer> buffers;
    // Headers are queued while the vector still grows, so it must not reallocate.
    buffers.reserve(65);
    for (int i = 0; i < 65; i++) {
        buffers.emplace_back(16, i);
        vslStandWaveOutPrepareHeader(d, &buffers.back().header, sizeof(WAVEHDR));
        // Indices 0 to 63 fit; the write at index 64 is refused.
        EXPECT_EQ(vslStandWaveOutWrite(d, &buffers.back().header, sizeof(WAVEHDR)), i < 64 ? 0u : MMSYSERR_NOMEM) << i;
    }
    EXPECT_EQ(vslStandWaveOutPrepareHeader(d, &buffers[0].header, 40), MMSYSERR_INVALPARAM);
    EXPECT_EQ(vslStandWaveOutPrepareHeader(nullptr, &buffers[0].header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    // Reset clears the queue even though the device is paused; otherwise the close would report
    // buffers still playing.
    vslStandWaveOutReset(d);
    EXPECT_EQ(vslStandWaveOutClose(d), 0u);
}

TEST_F(VslWaveOut, MutedPlaysSilenceButCountsTheSound)
{
    // Set before the device is opened, and kept for the whole test.
    EnvVar     mute("VSL_MUTE", "1");
    LogCapture log;
    HWAVEOUT   d = open();
    ASSERT_NE(d, nullptr);
    Buffer b(500, 3);
    vslStandWaveOutPrepareHeader(d, &b.header, sizeof b.header);
    ASSERT_EQ(vslStandWaveOutWrite(d, &b.header, sizeof b.header), 0u);
    const uint32_t deadline = vslTimeGetTime() + 20000;
    while (!(b.header.dwFlags & WHDR_DONE) && vslTimeGetTime() < deadline)
        vslStandSleep(5);
    ASSERT_EQ(vslStandWaveOutClose(d), 0u);
    char want[160];
    // Both hashes are of the buffer's own bytes, not of the zeros sent out, so the counts can be
    // checked on a muted machine too.
    std::snprintf(want, sizeof want, "500 bytes written (FNV-1a 64 %016llx), 500 played (%016llx)",
                  (unsigned long long)fnv(b.data), (unsigned long long)fnv(b.data));
    EXPECT_TRUE(log.has(want)) << log.text();
    EXPECT_TRUE(log.has("; muted: output silent\n"));
}

TEST(VslSndPlaySound, PlaysNothingAndAnswersOneForNoName)
{
    LogCapture log;
    // A null name succeeds without a log line, while a named sound returns 0 and is logged with
    // its flags in hex.
    EXPECT_EQ(vslStandSndPlaySoundA(nullptr, 0), 1);
    EXPECT_FALSE(log.has("waveout"));
    EXPECT_EQ(vslStandSndPlaySoundA("ding.wav", 1), 0);
    EXPECT_TRUE(log.has("waveout: sndPlaySoundA(\"ding.wav\", 0x1) not supported\n"));
}
}  // namespace
