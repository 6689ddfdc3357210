/*
 * Plays an AVI file by the system tick count. qmovieInit comes first, qmovieOpen collects the
 * streams and measures them, and qmoviePlay fixes the tick at which movie time 0 fell and starts
 * the sound. Each qmovieUpdate then turns the ticks since that moment into a movie time and draws
 * the matching frames. Sound runs beside this: qmovieFillAudio queues buffers on the device, and
 * qmovieRefillAudio must be called once for each buffer the device hands back. The QMovie passed
 * in holds the whole state, including the stream, decoder and device handles that qmovieClose
 * releases.
 */
#include "Qge/Pc/qmovie.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "driver/drvmovie.h"
#include "platform/vslimports.h"
#include "platform/vsltime.h"

QMovie gQmovie;

namespace {
// The function in an import slot, or its stand-in before the loader has run.
template <typename Fn>
Fn imp(const char* dll, const char* name)
{
    VslProc* slot = vslImportSlot(dll, name);
    return reinterpret_cast<Fn>(slot && *slot ? *slot : vslStandInFind(dll, name));
}
// The macros take each function's type from its declared counterpart, so a call through a slot is
// still checked against the right signature.
#define AVI(fn)   imp<decltype(&vslStandAVI##fn)>("AVIFIL32.dll", "AVI" #fn)
#define WAVE(fn)  imp<decltype(&vslStandWaveOut##fn)>("WINMM.dll", "waveOut" #fn)
#define DIB(fn)   imp<decltype(&vslStandDrawDib##fn)>("MSVFW32.dll", "DrawDib" #fn)
#define USER(fn)  imp<decltype(&vslStand##fn)>("USER32.dll", #fn)
#define TICKS()   imp<decltype(&vslStandGetTickCount)>("KERNEL32.dll", "GetTickCount")()

AviStream* audioStream(const QMovie* m) { return m->audioIndex >= 0 ? m->streams[m->audioIndex] : nullptr; }

// Every buffer, last first, unprepared and freed; then the device closed. Each
// goes once: what is closed is forgotten.
void closeWaveOut(QMovie* m, bool mayBeQueued)
{
    // stopAudio passes false because it has already reset the device, and openAudio because it has
    // not queued anything yet.
    if (m->device && mayBeQueued)
        WAVE(Reset)(m->device);  // nothing may stay queued on memory about to go
    for (int i = m->bufferCount - 1; i >= 0; i--) {
        if (m->device)
            WAVE(UnprepareHeader)(m->device, m->buffers[i], sizeof(WAVEHDR));
        std::free(m->buffers[i]);
        m->buffers[i] = nullptr;
    }
    m->bufferCount = 0;
    if (m->device)
        WAVE(Close)(m->device);
    m->device = nullptr;
}

void stopAudio(QMovie* m)
{
    if (!m->audioReady || !audioStream(m) || !m->device)
        return;
    WAVE(Reset)(m->device);
    gQdebugPrint("Movie : Close Audio\n");
    closeWaveOut(m, false);
    m->queued     = 0;
    m->audioReady = 0;
    // The format goes with the device. The next openAudio reads it from the stream again.
    std::free(m->audioFormat);
    m->audioFormat = nullptr;
}

int openAudio(QMovie* m)
{
    AviStream* s = audioStream(m);
    if (!s || !m->audioEnabled)
        return 0;
    if (m->device)
        return 1;
    AVISTREAMINFOA info = {};
    AVI(StreamInfoA)(s, &info, sizeof info);
    // qmovieFillAudio divides the buffer size by this value. The limits keep that division defined
    // and its result at least one sample.
    if (info.dwSampleSize < 1 || info.dwSampleSize > kQmovieBufferSize)
        return 0;
    m->sampleSize = int32_t(info.dwSampleSize);
    LONG size     = 0;
    // The call without a buffer only asks for the format's size.
    AVI(StreamReadFormat)(s, 0, nullptr, &size);
    std::free(m->audioFormat);
    // A PCM format can be shorter than WAVEFORMATEX, so at least a whole structure is allocated
    // and the fields the stream does not supply stay zero.
    m->audioFormat = (WAVEFORMATEX*)std::calloc(1, size_t(size) > sizeof(WAVEFORMATEX) ? size_t(size)
                                                                                      : sizeof(WAVEFORMATEX));
    if (!m->audioFormat)
        return 0;
    AVI(StreamReadFormat)(s, 0, m->audioFormat, &size);
    HWAVEOUT device = nullptr;
    if (WAVE(Open)(&device, WAVE_MAPPER, m->audioFormat, DWORD_PTR(m->window), 0, CALLBACK_WINDOW) != 0) {
        // Playing a null sound stops one started through sndPlaySound, which may be holding the
        // device; the open is then tried once more.
        imp<decltype(&vslStandSndPlaySoundA)>("WINMM.dll", "sndPlaySoundA")(nullptr, 0);
        if (WAVE(Open)(&device, WAVE_MAPPER, m->audioFormat, DWORD_PTR(m->window), 0, CALLBACK_WINDOW) != 0) {
            std::free(m->audioFormat);
            m->audioFormat = nullptr;
            return 0;
        }
    }
    m->device      = device;
    m->bufferCount = 0;
    while (m->bufferCount < kQmovieMaxBuffers) {
        // Header and data share one allocation, so freeing the header in closeWaveOut frees both.
        WAVEHDR* h = (WAVEHDR*)std::calloc(1, sizeof(WAVEHDR) + kQmovieBufferSize);
        if (!h)
            break;
        h->lpData         = (char*)(h + 1);
        h->dwBufferLength = kQmovieBufferSize;
        if (WAVE(PrepareHeader)(device, h, sizeof(WAVEHDR)) != 0) {
            std::free(h);
            break;
        }
        m->buffers[m->bufferCount++] = h;
    }
    // Fewer than two buffers cannot keep the sound going, because one has to play while another is
    // refilled.
    if (m->bufferCount < 2) {
        gQdebugPrint("Movie : Close Audio\n");
        closeWaveOut(m, false);
        std::free(m->audioFormat);
        m->audioFormat = nullptr;
        return 0;
    }
    m->audioReady = 1;
    m->queued     = 0;
    m->nextBuffer = 0;
    return 1;
}

int startAudio(QMovie* m)
{
    AviStream* s = audioStream(m);
    if (!s)
        return 0;
    // Sound starts at the sample for the current movie time, so a stopped movie resumes with
    // picture and sound together.
    const LONG first = AVI(StreamTimeToSample)(s, m->currentTime);
    const LONG end   = AVI(StreamLength)(s) + AVI(StreamStart)(s);
    if (!openAudio(m) || first >= end)
        return 0;
    if (!m->playing) {
        // The device is held paused while the first buffers are queued, and Restart below sets
        // them off.
        WAVE(Pause)(m->device);
        m->audioStart = m->audioCurrent = first;
    }
    m->audioEnd = end;
    qmovieFillAudio(m);
    // Checked again because qmovieFillAudio can end in stopAudio, which closes the device.
    if (m->device)
        WAVE(Restart)(m->device);
    return 1;
}

void scanStreams(QMovie* m)
{
    // The extreme starting values let the first stream set both bounds. Streams running 0 to 5000
    // ms and 200 to 4800 ms give start 0, end 5000 and duration 5000.
    m->start = INT32_MAX;
    m->end   = 0;
    for (int i = 0; i < m->streamCount; i++) {
        AviStream*     s    = m->streams[i];
        AVISTREAMINFOA info = {};
        AVI(StreamInfoA)(s, &info, sizeof info);
        AVICOMPRESSOPTIONS& r = m->records[i];
        r                     = AVICOMPRESSOPTIONS{};
        r.fccType             = info.fccType;
        const LONG first = AVI(StreamStart)(s), length = AVI(StreamLength)(s);
        if (info.fccType == kAviFourccAuds) {
            r.dwFlags = 8;
            LONG size = 0;
            AVI(StreamReadFormat)(s, first, nullptr, &size);
            // When the allocation fails the record keeps a null format and a size of 0.
            if (size > 0 && (r.lpFormat = std::malloc(size_t(size)))) {
                AVI(StreamReadFormat)(s, first, r.lpFormat, &size);
                r.cbFormat = DWORD(size);
            }
        } else if (info.fccType == kAviFourccVids) {
            r.dwFlags = 14;
        }
        const LONG t0 = AVI(StreamSampleToTime)(s, first), t1 = AVI(StreamSampleToTime)(s, first + length);
        m->start      = t0 < m->start ? t0 : m->start;
        m->end        = t1 > m->end ? t1 : m->end;
        if (info.fccType == kAviFourccAuds && m->audioIndex < 0)
            m->audioIndex = i;
        // A video stream whose decoder cannot be opened keeps a null frame handle, and qmovieDraw
        // passes over it.
        if (info.fccType == kAviFourccVids && (m->frames[i] = AVI(StreamGetFrameOpen)(s, nullptr))) {
            m->drawDibs[i] = DIB(Open)();
            if (m->videoIndex < 0)
                m->videoIndex = i;
        }
    }
    // At least 1 when the bounds meet, so that qmovieUpdate's last time, duration - 1, does not
    // fall below 0.
    m->duration = m->end == m->start ? 1 : m->end - m->start;
}
}  // namespace

void qmovieInit(QMovie* m)
{
    gQdebugPrint("Movie : Init\n");
    AVI(FileInit)();
    // Clears every handle without releasing it, so the movie must not be open here.
    std::memset(m, 0, sizeof *m);
    m->audioEnabled = 1;
    m->videoIndex = m->audioIndex = -1;
    // The list points into the movie itself, so a QMovie must not be copied or moved after this.
    for (int i = 0; i < kQmovieMaxStreams; i++)
        m->recordList[i] = &m->records[i];
}

int qmovieOpen(QMovie* m, const char* file)
{
    if (m->streamCount || m->device)
        qmovieClose(m);
    AviFile* f = nullptr;
    if (AVI(FileOpenA)(&f, file, 0, nullptr) != 0)
        return 0;
    AviStream* s = nullptr;
    // The stream count doubles as the index of the next stream to ask for, and the loop ends at
    // the first index the file does not have.
    while (AVI(FileGetStream)(f, &s, 0, m->streamCount) == 0) {
        if (m->streamCount == kQmovieMaxStreams) {
            // the player keeps eight: a file with more is not played
            gQdebugPrint("Movie : more than 8 streams\n");
            // The ninth stream is not in the array yet and has to be released on its own.
            AVI(StreamRelease)(s);
            for (int i = 0; i < m->streamCount; i++)
                AVI(StreamRelease)(m->streams[i]);
            m->streamCount = 0;
            AVI(FileRelease)(f);
            return 0;
        }
        m->streams[m->streamCount++] = s;
    }
    // From here on the movie works through its stream handles alone.
    AVI(FileRelease)(f);
    if (!m->streamCount)
        return 0;
    scanStreams(m);
    return 1;
}

void qmoviePlay(QMovie* m, HWND window, int32_t directDrawFlag, int32_t loop, const RECT* rectangle)
{
    if (m->playing)
        return;
    m->directDraw = directDrawFlag;
    m->loop       = loop;
    // Backdated by the current time so that play resumes there: at tick 10000 with 1500 ms already
    // played this is 8500, and an update at tick 10040 gets 1540.
    m->startTick  = TICKS() - uint32_t(m->currentTime);
    // Set before startAudio, because the wave device is opened with this window as the receiver of
    // its messages.
    m->window     = window;
    startAudio(m);
    if (rectangle)
        m->dest = *rectangle;
    else
        USER(GetClientRect)(window, &m->dest);
    // Set last, because startAudio takes its starting sample only while the movie is not yet
    // playing.
    m->playing = 1;
}

void qmovieUpdate(QMovie* m, HDC dc, const RECT* rectangle)
{
    if (rectangle)
        m->dest = *rectangle;
    const bool own = !dc;
    if (own)
        dc = USER(GetDC)(m->window);
    int32_t t = m->currentTime;
    if (m->playing) {
        // The unsigned subtraction gives the right time even when the tick count has wrapped since
        // the start.
        t = int32_t(TICKS() - m->startTick);
        if (t > m->duration) {
            gQdebugPrint("Movie : End Of Movie\n");
            if (m->loop) {
                // Only the picture's clock restarts here; qmovieFillAudio loops the sound by
                // itself.
                m->startTick = TICKS();
                t            = 0;
            } else {
                // A movie of 5000 ms that has ended rests at 4999, and later updates go on drawing
                // that time.
                t = m->duration - 1;
                stopAudio(m);
                m->playing = 0;
            }
        }
    }
    m->currentTime = t;
    qmovieDraw(m, dc, m->dest.left, m->dest.top, m->dest.right, m->dest.bottom, t);
    if (own)
        USER(ReleaseDC)(m->window, dc);
}

void qmovieDraw(QMovie* m, HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t time)
{
    // A time of -1 redraws the current time without changing it.
    if (time != -1)
        m->currentTime = time;
    const int32_t t = m->currentTime;
    for (int i = 0; i < m->streamCount; i++) {
        if (!m->frames[i])
            continue;
        AviStream*  s     = m->streams[i];
        const LONG  first = AVI(StreamStart)(s), length = AVI(StreamLength)(s);
        const LONG  end   = AVI(StreamSampleToTime)(s, first + length);
        // A time past the stream's end maps to a sample past its last: with 100 samples from 0 at
        // 10 a second, 10500 ms gives 100 + 5 = 105.
        const LONG  frame = t <= end ? AVI(StreamTimeToSample)(s, t)
                                     : first + length + AVI(StreamTimeToSample)(s, t - end);
        if (frame < first)
            continue;
        if (auto* bitmap = (const BITMAPINFOHEADER*)AVI(StreamGetFrame)(m->frames[i], frame))
            DIB(Draw)(m->drawDibs[i], dc, left, top, right - left, bottom - top, bitmap, nullptr, 0, 0, -1, -1,
                      i == m->videoIndex ? 0 : 512);
    }
}

// Treats the buffers as a ring: queued counts those the device holds, and nextBuffer is the one to
// fill next. The device returns them in the order they were written, so while queued is below
// bufferCount that buffer is free.
int qmovieFillAudio(QMovie* m)
{
    gQdebugPrint("Movie : Fill Audio\n");
    if (!m->audioReady)
        return 0;
    AviStream* s = audioStream(m);
    while (m->queued < m->bufferCount) {
        if (m->audioCurrent >= m->audioEnd) {
            if (!m->loop)
                break;
            m->audioCurrent = m->audioStart;
        }
        // Whole samples only: with 4 bytes a sample, 32768 / 4 = 8192 fit in a buffer.
        const int32_t room = int32_t(kQmovieBufferSize) / m->sampleSize;
        const int32_t n    = m->audioEnd - m->audioCurrent < room ? m->audioEnd - m->audioCurrent : room;
        WAVEHDR*      h    = m->buffers[m->nextBuffer];
        LONG          bytes = 0, samples = 0;
        // On a failed or short read the position stays where it was, so the next call tries the
        // same samples again.
        if (AVI(StreamRead)(s, m->audioCurrent, n, h->lpData, LONG(kQmovieBufferSize), &bytes, &samples) != 0 ||
            samples < n)
            return 0;
        h->dwBufferLength = DWORD(bytes);  // a short last buffer plays only what was read
        m->audioCurrent += n;
        if (WAVE(Write)(m->device, h, sizeof(WAVEHDR)) != 0)
            return 0;
        m->queued++;
        m->nextBuffer = uint16_t((m->nextBuffer + 1) % m->bufferCount);
    }
    // The sound has ended only when nothing is left to read and the device has returned the last
    // buffer. Stopping earlier would cut off what is still queued.
    if (m->queued == 0 && m->audioCurrent >= m->audioEnd)
        stopAudio(m);
    return 1;
}

void qmovieRefillAudio(QMovie* m)
{
    if (m->queued > 0)  // a late message after a stop returns no buffer
        m->queued--;
    qmovieFillAudio(m);
}

void qmovieStop(QMovie* m)
{
    if (!m->playing)
        return;
    // The current time is kept, so a later qmoviePlay goes on from here.
    stopAudio(m);
    m->playing = 0;
}

int qmovieIsPlaying(const QMovie* m) { return int(m->playing); }

void qmovieClose(QMovie* m)
{
    gQdebugPrint("Movie : Close\n");
    // Must come before audioIndex is reset below, since stopAudio does nothing without an audio
    // stream.
    if (m->playing)
        stopAudio(m);
    for (int i = 0; i < m->streamCount; i++) {
        if (m->frames[i])
            AVI(StreamGetFrameClose)(m->frames[i]);
        if (m->drawDibs[i])
            DIB(Close)(m->drawDibs[i]);
        m->frames[i]   = nullptr;
        m->drawDibs[i] = nullptr;
        std::free(m->records[i].lpFormat);
        // These formats came from malloc. They are freed and cleared here so that
        // AVISaveOptionsFree finds none to release.
        m->records[i].lpFormat = nullptr;
    }
    AVI(SaveOptionsFree)(m->streamCount, m->recordList);
    // Streams are released only after the frame decoders opened on them have been closed.
    for (int i = 0; i < m->streamCount; i++) {
        AVI(StreamRelease)(m->streams[i]);
        m->streams[i] = nullptr;
    }
    gQdebugPrint("Movie : Close Audio\n");
    // Does nothing after a completed stopAudio, which leaves no device and no buffers.
    closeWaveOut(m, true);
    std::free(m->audioFormat);  // a device closed without a stop still held it
    m->audioFormat = nullptr;
    m->videoIndex = m->audioIndex = -1;
    m->streamCount = 0;
    m->queued      = 0;
    m->audioReady  = 0;
    m->playing     = 0;  // else the next movie opened would be taken as playing and never start
}

void qmovieShutdown(QMovie* m)
{
    gQdebugPrint("Movie : Shutdown\n");
    if (m->playing)
        stopAudio(m);
    qmovieClose(m);
    // Balances the AVIFileInit of qmovieInit, so it comes after the last stream is released.
    AVI(FileExit)();
}
