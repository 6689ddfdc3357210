/*
 * Plays small AVI files, written to a temporary folder, through the movie player while the clock,
 * the drawing and the sound device are replaced by fakes in the import slots. The fixture's start
 * opens and plays a file, and at moves the clock and updates; the resulting draws collect in
 * gDraws and the sound in gWave. No device ever reports a finished buffer, so the tests call
 * qmovieRefillAudio themselves. The player and the fakes are global, which is why SetUp resets the
 * records, TearDown empties the slots, and the tests shut their movie down.
 */
#include "Qge/Pc/qmovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "platform/vslimports.h"
#include "support/aviwriter.h"
#include "support/tempdir.h"

namespace {
std::vector<std::string> gPrints;
// Keeps only the format string and drops the arguments, which is enough for the fixed lines that
// printed looks for.
void capturePrint(const char* format, ...) { gPrints.push_back(format); }
int  printed(const std::string& line)
{
    int n = 0;
    for (const std::string& p : gPrints)
        n += p == line;
    return n;
}

uint32_t gNow;
DWORD VSL_WINAPI fakeTicks() { return gNow; }

struct Draw { int32_t frame; UINT flags; int x, y, w, h; };
std::vector<Draw> gDraws;
BOOL VSL_WINAPI fakeDraw(HANDLE, HDC, int x, int y, int w, int h, const BITMAPINFOHEADER* b, const void*, int, int,
                         int, int, UINT flags)
{
    // Stores the number of the frame that the bitmap header belongs to, so the tests can tell
    // which picture was drawn without comparing pixels.
    gDraws.push_back({vslAviFrameOf(b, nullptr), flags, x, y, w, h});
    return 1;
}

// A waveOut device that plays nothing: buffers come back only when the test says so.
struct FakeWave {
    // FakeWave{} sets the members without a start value to zero. By default 99 prepares are
    // allowed, more than the sixteen buffers need.
    int         opens, opensToFail, prepares, preparesAllowed = 99, unprepares, resets, closes, sndPlays;
    std::string written;
    int         writes;
    std::vector<const WAVEHDR*> headers;  // in write order
    // 99 differs from the values the tests expect, so a field that was never written shows up.
    UINT        openDevice = 99, sndFlags = 99;
    DWORD_PTR   openInstance = 99;
    DWORD       openFlags = 99;
} gWave;
HWAVEOUT const kDevice = reinterpret_cast<HWAVEOUT>(0x77);
MMRESULT VSL_WINAPI fakeOpen(HWAVEOUT* out, UINT device, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR instance, DWORD flags)
{
    gWave.openDevice   = device;
    gWave.openInstance = instance;
    gWave.openFlags    = flags;
    // Refused attempts count as opens too. With opensToFail at 2, a third attempt would succeed.
    if (gWave.opens++ < gWave.opensToFail)
        return WAVERR_BADFORMAT;
    *out = kDevice;
    return 0;
}
MMRESULT VSL_WINAPI fakePrepare(HWAVEOUT, WAVEHDR* h, UINT)
{
    // A refused prepare is not counted and leaves the header without WHDR_PREPARED.
    if (gWave.prepares >= gWave.preparesAllowed)
        return MMSYSERR_NOMEM;
    gWave.prepares++;
    h->dwFlags |= WHDR_PREPARED;
    return 0;
}
MMRESULT VSL_WINAPI fakeUnprepare(HWAVEOUT, WAVEHDR*, UINT) { return gWave.unprepares++, 0; }
MMRESULT VSL_WINAPI fakeWrite(HWAVEOUT, WAVEHDR* h, UINT)
{
    // Copies the bytes at once, because the same buffer is filled with later sound when it comes
    // round again.
    gWave.written.append(h->lpData, h->dwBufferLength);
    gWave.headers.push_back(h);
    gWave.writes++;
    return 0;
}
MMRESULT VSL_WINAPI fakeNothing(HWAVEOUT) { return 0; }
MMRESULT VSL_WINAPI fakeReset(HWAVEOUT) { return gWave.resets++, 0; }
MMRESULT VSL_WINAPI fakeClose(HWAVEOUT) { return gWave.closes++, 0; }
// Succeeds only for a null name, the call that stops a playing sound instead of starting one.
BOOL VSL_WINAPI     fakeSndPlay(const char* name, UINT flags) { return gWave.sndFlags = flags, gWave.sndPlays++, name == nullptr; }

void put(const char* dll, const char* fn, VslProc proc) { *vslImportSlot(dll, fn) = proc; }

std::string grey(uint8_t level)
{
    // One Cinepak codebook entry: four brightness bytes of the level and two zero colour bytes.
    // The picture of 8 by 4 pixels has two blocks of 4 by 4, and the two zero bytes of the 0x32
    // chunk point both at entry 0.
    const std::string e = std::string(4, char(level)) + std::string(2, '\0');
    return cinepakFrame(0, 8, 4, {cinepakStrip(0x10, 0, 0, 4, 8, cinepakChunk(0x22, e) + cinepakChunk(0x32, std::string(2, '\0')))});
}

AviTestStream video(int frames)
{
    AviTestStream s;
    s.format = aviBitmapFormat(8, 4);
    // Frame i gets grey level i, so no two frames of these short movies look the same.
    for (int i = 0; i < frames; i++)
        s.chunks.push_back(grey(uint8_t(i)));
    return s;
}

AviTestStream audio(uint32_t sampleSize, size_t chunks, size_t chunkBytes)
{
    AviTestStream s;
    s.type       = "auds";
    s.rate       = 22050;
    s.sampleSize = sampleSize;
    s.format     = aviWaveFormat(1, 1, 22050, 16);
    for (size_t c = 0; c < chunks; c++) {
        // The pattern shifts by 5 from chunk to chunk (chunk 0 starts with 0, chunk 1 with 5), so
        // neighbouring chunks that were swapped or repeated show in the written bytes.
        std::string b(chunkBytes, '\0');
        for (size_t i = 0; i < chunkBytes; i++)
            b[i] = char(i * 13 + c * 5);
        s.chunks.push_back(b);
    }
    return s;
}

class QMovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gPrints.clear();
        gDraws.clear();
        gWave        = FakeWave{};
        // Tick 1000 is the movie's time 0; at counts its milliseconds from here.
        gNow         = 1000;
        gQdebugPrint = capturePrint;
        put("KERNEL32.dll", "GetTickCount", (VslProc)fakeTicks);
        put("MSVFW32.dll", "DrawDibDraw", (VslProc)fakeDraw);
        put("WINMM.dll", "waveOutOpen", (VslProc)fakeOpen);
        put("WINMM.dll", "waveOutPrepareHeader", (VslProc)fakePrepare);
        put("WINMM.dll", "waveOutUnprepareHeader", (VslProc)fakeUnprepare);
        put("WINMM.dll", "waveOutWrite", (VslProc)fakeWrite);
        put("WINMM.dll", "waveOutPause", (VslProc)fakeNothing);
        put("WINMM.dll", "waveOutRestart", (VslProc)fakeNothing);
        put("WINMM.dll", "waveOutReset", (VslProc)fakeReset);
        put("WINMM.dll", "waveOutClose", (VslProc)fakeClose);
        put("WINMM.dll", "sndPlaySoundA", (VslProc)fakeSndPlay);
    }
    void TearDown() override
    {
        // Clears every slot and not just those set in SetUp, since some tests also replace
        // AVIFIL32 functions.
        for (VslProc& p : vslImports)
            p = nullptr;  // the stand-ins again
        gQdebugPrint = DebugString;
    }
    bool start(const std::vector<AviTestStream>& streams, int32_t loop = 0)
    {
        path = dir.write("m.avi", aviFile(streams));
        // The player is initialised before each open. A test that calls start more than once shuts
        // the previous movie down first.
        qmovieInit(&gQmovie);
        if (!qmovieOpen(&gQmovie, path.c_str()))
            return false;
        const RECT r = {0, 0, 64, 48};
        qmoviePlay(&gQmovie, nullptr, 0, loop, &r);
        return true;
    }
    void at(uint32_t ms)
    {
        gNow = 1000 + ms;
        qmovieUpdate(&gQmovie, nullptr, nullptr);
    }
    TempDir     dir;
    std::string path;
};

TEST_F(QMovieTest, ASilentMovieEndsAfterItsDurationOnItsLastFrame)
{
    ASSERT_TRUE(start({video(10)}));  // 10 frames at 15 per second: 666 ms
    EXPECT_EQ(gQmovie.duration, 666);
    EXPECT_EQ(gWave.opens, 0);
    at(0);
    // 140 ms at 15 frames per second is 2.1, so frame 2 is drawn.
    at(140);
    qmovieDraw(&gQmovie, nullptr, 0, 0, 64, 48, -1);  // the current time again
    // Reaching the duration does not end the movie yet: 666 ms is still frame 9, and only a later
    // time stops it.
    at(666);
    EXPECT_TRUE(qmovieIsPlaying(&gQmovie));
    at(700);
    EXPECT_FALSE(qmovieIsPlaying(&gQmovie));
    // The time is held one millisecond before the duration, which keeps it on frame 9 (665 ms is
    // 9.975 frames).
    EXPECT_EQ(gQmovie.currentTime, 665);
    at(900);  // stays on the last frame
    // Six draws for the five updates and the one direct draw; opening and playing draw nothing
    // themselves.
    const std::vector<int32_t> want = {0, 2, 2, 9, 9, 9};
    ASSERT_EQ(gDraws.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(gDraws[i].frame, want[i]) << i;
        EXPECT_EQ(gDraws[i].flags, 0u);
        EXPECT_EQ(gDraws[i].w, 64);
    }
    EXPECT_EQ(printed("Movie : End Of Movie\n"), 1);
    qmovieShutdown(&gQmovie);
}

TEST_F(QMovieTest, ALoopingMovieStartsAgainEachTime)
{
    ASSERT_TRUE(start({video(10)}, 1));
    at(700);
    EXPECT_EQ(gDraws.back().frame, 0);
    EXPECT_EQ(gQmovie.currentTime, 0);
    // The restart counts from the update that noticed the end. 300 ms is 4.5 frames, so frame 4;
    // had the 34 ms past the end been carried over, 334 ms would give frame 5.
    gNow += 300;
    qmovieUpdate(&gQmovie, nullptr, nullptr);
    EXPECT_EQ(gDraws.back().frame, 4);
    // Now 1000 ms after the restart, past 666 again, so the end is reported a second time.
    gNow += 700;
    qmovieUpdate(&gQmovie, nullptr, nullptr);
    EXPECT_EQ(printed("Movie : End Of Movie\n"), 2);
    EXPECT_TRUE(qmovieIsPlaying(&gQmovie));
    qmovieShutdown(&gQmovie);
}

TEST_F(QMovieTest, SoundGoesOutInSixteenBuffersAndStopsOnce)
{
    // Each chunk of 0x8000 bytes fills one buffer: sixteen go out at the start and four remain for
    // the refills.
    const AviTestStream au = audio(2, 20, 0x8000);
    ASSERT_TRUE(start({video(4), au}));
    EXPECT_EQ(gWave.prepares, 16);
    EXPECT_EQ(gWave.writes, 16);
    EXPECT_EQ(gWave.openDevice, WAVE_MAPPER);
    EXPECT_EQ(gWave.openInstance, 0u);
    EXPECT_EQ(gWave.openFlags, DWORD(CALLBACK_WINDOW));
    // Four calls send the remaining chunks, sixteen more bring back what is queued, and the last
    // ten find nothing left.
    for (int i = 0; i < 30; i++)  // more buffer-done messages than buffers: late ones return nothing
        qmovieRefillAudio(&gQmovie);
    std::string all;
    for (const std::string& c : au.chunks)
        all += c;
    EXPECT_EQ(gWave.writes, 20);
    // Compared with == inside EXPECT_TRUE, so a failure does not print the 655360 bytes of both
    // strings.
    EXPECT_TRUE(gWave.written == all) << "every sample once, in order";
    ASSERT_EQ(gWave.headers.size(), 20u);
    for (size_t i = 0; i < 16; i++)
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(gWave.headers[i], gWave.headers[j]) << i << " " << j;
    for (size_t i = 16; i < 20; i++)
        EXPECT_EQ(gWave.headers[i], gWave.headers[i - 16]) << "the buffers go round in turn";
    EXPECT_EQ(gWave.resets, 1);
    EXPECT_EQ(gWave.closes, 1);
    EXPECT_EQ(gWave.unprepares, 16);
    EXPECT_EQ(gQmovie.queued, 0);
    qmovieShutdown(&gQmovie);
    EXPECT_EQ(gWave.closes, 1) << "closing the movie closes nothing twice";
    EXPECT_EQ(gWave.unprepares, 16);
}

TEST_F(QMovieTest, StoppingWhilePlayingFreesEachBufferOnce)
{
    ASSERT_TRUE(start({video(4), audio(2, 20, 0x8000)}));
    qmovieStop(&gQmovie);
    // A buffer-done message can still arrive after the stop; it must neither write again nor free
    // a buffer twice.
    qmovieRefillAudio(&gQmovie);
    qmovieShutdown(&gQmovie);
    EXPECT_EQ(gWave.closes, 1);
    EXPECT_EQ(gWave.unprepares, 16);
    EXPECT_EQ(gWave.writes, 16);
}

TEST_F(QMovieTest, AudioPlaysOnlyWithASampleSizeABufferHoldsAndTwoBuffers)
{
    // The first three values set up the stream and the device, the last four are the calls
    // expected by the time the movie is shut down.
    struct Case { uint32_t sampleSize; int opensToFail, preparesAllowed; int opens, closes, sndPlays, writes; };
    const Case kCases[] = {
        {0, 0, 99, 0, 0, 0, 0},          // no sample size
        {0x8001, 0, 99, 0, 0, 0, 0},     // larger than a buffer
        {2, 0, 1, 1, 1, 0, 0},           // one buffer only: closed again
        {2, 2, 99, 2, 0, 1, 0},          // the device refuses twice, other sound stopped in between
        {1, 0, 99, 1, 1, 0, 3},          // the smallest sample: 0x10004 of them in three buffers
        {0x8000, 0, 99, 1, 1, 0, 2},     // one sample fills a buffer
        {2, 0, 2, 1, 1, 0, 2},           // two buffers are enough
    };
    for (const Case& c : kCases) {
        gWave                 = FakeWave{};
        gWave.opensToFail     = c.opensToFail;
        gWave.preparesAllowed = c.preparesAllowed;
        gDraws.clear();
        // Two chunks of 0x8002 bytes give 0x10004 in all. With samples of one byte that is 0x8000,
        // 0x8000 and 4, so three writes; with samples of 0x8000 bytes only two whole ones fit, so
        // two writes.
        ASSERT_TRUE(start({video(4), audio(c.sampleSize, 2, 0x8002)}));
        at(100);
        EXPECT_EQ(gDraws.size(), 1u) << "the pictures still play";
        qmovieShutdown(&gQmovie);
        EXPECT_EQ(gWave.opens, c.opens) << c.sampleSize;
        EXPECT_EQ(gWave.closes, c.closes) << c.sampleSize;
        EXPECT_EQ(gWave.sndPlays, c.sndPlays);
        // The flags keep their start value of 99 unless sndPlaySoundA was called, so they are
        // checked only then.
        if (c.sndPlays) {
            EXPECT_EQ(gWave.sndFlags, 0u);
        }
        EXPECT_EQ(gWave.writes, c.writes) << c.sampleSize;
    }
}

// Hands out stream 0 again for every number: a file with as many streams as asked.
HRESULT VSL_WINAPI manyStreams(AviFile* file, AviStream** out, DWORD type, LONG n)
{
    // Numbers above 0 become 0, so asking for the next stream never fails and only the player's
    // own limit can end its search.
    return vslStandAVIFileGetStream(file, out, type, n > 0 ? 0 : n);
}
LONG gOffered;
HRESULT VSL_WINAPI someStreams(AviFile* file, AviStream** out, DWORD type, LONG n)
{
    // Streams 0 to gOffered - 1 exist and the next number reports no data. With 8 the search ends
    // normally; with 9 there is one stream too many.
    return n < gOffered ? vslStandAVIFileGetStream(file, out, type, 0) : AVIERR_NODATA;
}

TEST_F(QMovieTest, MoreThanEightStreamsAreRefused)
{
    put("AVIFIL32.dll", "AVIFileGetStream", (VslProc)manyStreams);
    path = dir.write("m.avi", aviFile({video(2)}));
    qmovieInit(&gQmovie);
    EXPECT_EQ(qmovieOpen(&gQmovie, path.c_str()), 0);
    EXPECT_EQ(gQmovie.streamCount, 0);
    EXPECT_EQ(printed("Movie : more than 8 streams\n"), 1);
    put("AVIFIL32.dll", "AVIFileGetStream", nullptr);
    // The same movie object opens again without another init, so the refusal must have left it
    // usable.
    EXPECT_EQ(qmovieOpen(&gQmovie, path.c_str()), 1);
    put("AVIFIL32.dll", "AVIFileGetStream", (VslProc)someStreams);
    for (LONG n : {8, 9}) {
        gOffered = n;
        EXPECT_EQ(qmovieOpen(&gQmovie, path.c_str()), n == 8 ? 1 : 0) << n;
        EXPECT_EQ(gQmovie.streamCount, n == 8 ? 8 : 0);
    }
    qmovieShutdown(&gQmovie);
}

LONG VSL_WINAPI noTime(AviStream*, LONG) { return 0; }

// Every stream starts and ends at 0 ms: a movie with no time at all.
TEST_F(QMovieTest, AMovieWithoutTimeLastsOneMillisecond)
{
    put("AVIFIL32.dll", "AVIStreamSampleToTime", (VslProc)noTime);
    ASSERT_TRUE(start({video(2)}));
    // As with the longer movies, the time equal to the duration still plays, and only the
    // millisecond after it ends the movie.
    at(1);
    EXPECT_TRUE(qmovieIsPlaying(&gQmovie));
    at(2);
    EXPECT_FALSE(qmovieIsPlaying(&gQmovie));
    qmovieShutdown(&gQmovie);
}

// 22050 samples: one second of sound. Playing from its end makes no sound and
// leaves the device as it was.
TEST_F(QMovieTest, PlayingFromTheEndOfTheSoundIsSilent)
{
    for (int32_t from : {990, 1000}) {
        SCOPED_TRACE(from);
        gWave = FakeWave{};
        // Two chunks of 22050 bytes are 44100 bytes, or 22050 samples of 2 bytes. The 20 pictures
        // last 1333 ms, so both start times lie inside the movie.
        path  = dir.write("m.avi", aviFile({video(20), audio(2, 2, 22050)}));
        qmovieInit(&gQmovie);
        ASSERT_EQ(qmovieOpen(&gQmovie, path.c_str()), 1);
        // Drawing at a given time makes it the current time, and qmoviePlay starts from there.
        qmovieDraw(&gQmovie, nullptr, 0, 0, 64, 48, from);
        const RECT r = {0, 0, 64, 48};
        qmoviePlay(&gQmovie, nullptr, 0, 0, &r);
        EXPECT_EQ(gWave.opens, 1);
        // From 990 ms about 220 samples remain, one short buffer; from 1000 ms none do. The device
        // is opened either way and closed only by the shutdown.
        EXPECT_EQ(gWave.writes, from < 1000 ? 1 : 0);
        EXPECT_EQ(gWave.closes, 0);
        qmovieShutdown(&gQmovie);
        EXPECT_EQ(gWave.closes, 1);
    }
}

TEST_F(QMovieTest, OnlyTheChosenVideoStreamDrawsWithoutFlags)
{
    ASSERT_TRUE(start({audio(2, 1, 100), video(3), video(3)}));
    EXPECT_EQ(gQmovie.videoIndex, 1);
    EXPECT_EQ(gQmovie.audioIndex, 0);
    EXPECT_EQ(gQmovie.records[0].dwFlags, 8u);
    EXPECT_EQ(gQmovie.records[1].dwFlags, 14u);
    at(70);
    // One update draws both video streams; the flags tell the chosen one, stream 1, from the
    // other.
    ASSERT_EQ(gDraws.size(), 2u);
    EXPECT_EQ(gDraws[0].flags, 0u);
    EXPECT_EQ(gDraws[1].flags, 512u);
    qmovieShutdown(&gQmovie);
    // The shutdown also clears the format pointer of the audio stream's record, so no stale
    // pointer stays behind.
    EXPECT_EQ(gQmovie.records[0].lpFormat, nullptr);
}
}  // namespace
