/*
 * Checks how positioned sound sources turn into channel commands, from the volume and pan computed
 * for a position to the allocation, refresh and release of channels. A source gets a position
 * through qsndSrcSetPosition, and qsndSrcUpdate then acts on it, so the tests alternate the two
 * and compare the text log drained by rec.take(). The Src fixture supplies the module state and a
 * recorder in place of the mixer. The last test leaves the recorder out and reads the result from
 * the channel manager itself.
 */
#include "com/qge/qsndsrc.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "com/qge/vsl/vslsound.h"
#include "sound/vsldsound.h"
#include "support/chanrecorder.h"
#include "support/qsdwriter.h"

namespace {
using Lines = std::vector<std::string>;

// Sources on two voices, range 2500, lifetime 100 ms (3 ticks), channels recorded.
struct Src {
    uint16_t     slot = kWinloadNone;
    ChanRecorder rec;

    Src()
    {
        // Image and bank are static, so the first Src registers the bank and later ones reuse it.
        // The bytes handed to winloadRegister therefore outlive each fixture.
        static std::vector<uint8_t> image;
        static uint16_t             bank = kWinloadNone;
        if (bank == kWinloadNone) {
            QsdTestBank b;
            b.voices = { { 0 }, { 0 } };
            image    = qsdWrite(b);
            winloadRegister(image.data(), (uint32_t)image.size(), 1, &bank);
        }
        // The slot must be set before voice(0), which looks the voice up through it. With voice(0)
        // as base the log can name voices by index, as v0 and v1.
        slot          = bank;
        rec.voiceBase = voice(0);
        chanRecorderInstall(&rec);
        // At 30 ticks per second, 100 ms comes to 30 * 100 / 1000 = 3 updates.
        qsndSetTickRate(30);
        qsndSrcInit(2500, 100);
    }
    ~Src()
    {
        // Sources are shut down while the recorder is still installed, so channels they give up
        // are released into it and not into the manager behind it.
        qsndSrcShutdown();
        chanRecorderInstall(nullptr);
    }
    const QsdVoice* voice(uint32_t i) { return winloadGetVoice(slot, i); }
    void            tick()
    {
        // The counter moves first, so the first update is logged as tick 1.
        rec.tick++;
        qsndSrcUpdate();
    }
};

// Expected log of a source starting on channel h, in the order the commands must arrive. For
// example sounding(1, 0, 0, 63, 0, -300) begins "1 alloc 0 v0 p254", "1 volume 0 63" and ends "1
// start 0 0".
Lines sounding(int tick, int h, int voice, int volume, int pan, int cents)
{
    auto l = [&](const char* op, long v) { return std::to_string(tick) + " " + op + " " + std::to_string(h) + " " + std::to_string(v); };
    return { std::to_string(tick) + " alloc " + std::to_string(h) + " v" + std::to_string(voice) + " p254",
             l("volume", volume), l("pan", pan), l("pitch", cents), l("start", 0) };
}

Lines join(std::initializer_list<Lines> parts)
{
    Lines out;
    for (const Lines& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(QsndSrc, VolumeAndPanFollowTheDistanceToTheListener)
{
    // volume 127 - 127 (d2 >> 7) / (2500^2 >> 7), pan 127 x / 2500 in integers;
    // the channel gets volume x source volume (127) >> 7
    const struct {
        QVec3 at;
        int   volume, pan;
    } cases[] = {
        { { 0, 0, 0 }, 126, 0 },         { { 1250, 0, 0 }, 95, 63 },      { { -1250.9f, 0, 0 }, 95, -63 },
        { { 2499, 0, 0 }, 0, 126 },      { { 0, 0, 1000 }, 106, 0 },      { { 2000, 0, 0 }, 45, 101 },
        { { 1000, 1000, 1000 }, 66, 50 }, { { 587, 0, 0 }, 120, 29 },     { { 19.7f, 0, 3 }, 126, 0 },
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps the handle at 0 and the sounding tick at 2. At x = 1250
        // the volume is 127 - 127 * 12207 / 48828 = 96, then 96 * 127 >> 7 = 95.
        Src      s;
        uint16_t h = qsndSrcCreate(s.voice(1), &c.at);
        ASSERT_EQ(h, 0);
        s.tick();
        EXPECT_TRUE(s.rec.take().empty());  // silent until its position is set
        qsndSrcSetPosition(h, &c.at);
        s.tick();
        EXPECT_EQ(s.rec.take(), sounding(2, 0, 1, c.volume, c.pan, 0)) << c.at.x << " " << c.at.z;
        EXPECT_EQ(qsndSrcGetChannel(h), 0);
    }
}

TEST(QsndSrc, MeasuringUsesItsOwnRounding)
{
    // Without the shifts: 587 units give 120, not 121; the pan comes from the
    // floating x and is 0 when x or z is exactly 0.
    const struct {
        QVec3  at;
        int    result;
        int    volume, pan;
    } cases[] = {
        { { 0, 0, 0 }, 0, 127, 0 },      { { 587, 0, 0 }, 0, 120, 0 },     { { 587, 0, 1 }, 0, 120, 29 },
        { { 19.7f, 0, 3 }, 0, 127, 1 },  { { -1250, 5, 0.5f }, 0, 96, -63 }, { { 2500, 0, 0 }, 1, 0, 0 },
        { { 0, -2600, 0 }, 1, 0, 0 },
    };
    Src s;
    for (const auto& c : cases) {
        // 99 is not an expected result, so an output left unwritten shows up as a mismatch.
        uint8_t volume = 99;
        int8_t  pan    = 99;
        EXPECT_EQ(qsndSrcMeasure(&c.at, &volume, &pan), c.result) << c.at.x;
        EXPECT_EQ(volume, c.volume) << c.at.x;
        EXPECT_EQ(pan, c.pan) << c.at.x;
    }
}

TEST(QsndSrc, FarSourcesStaySilentWhereThirtyTwoBitsWouldWrap)
{
    // 65536^2 is 2^32: in 32 bits these would stand at the listener.
    const QVec3 far[] = { { 65536, 0, 0 }, { 65536, 65536, 3 }, { 0, -131072, 0 }, { 2147483520.0f, 0, 0 } };
    for (const QVec3& at : far) {
        Src     s;
        uint8_t volume = 99;
        int8_t  pan    = 99;
        EXPECT_EQ(qsndSrcMeasure(&at, &volume, &pan), 1) << at.x << " " << at.y;
        EXPECT_EQ(volume, 0);
        uint16_t h = qsndSrcCreate(s.voice(0), &at);
        qsndSrcSetPosition(h, &at);
        s.tick();
        EXPECT_TRUE(s.rec.take().empty()) << at.x << " " << at.y;
    }
}

TEST(QsndSrc, ASourceFallsSilentThreeTicksAfterItsLastPosition)
{
    Src         s;
    const QVec3 at = { 0, 0, 0 };
    uint16_t    h  = qsndSrcCreate(s.voice(0), &at);
    // The source volume scales the distance volume: 127 * 64 >> 7 = 63.
    qsndSrcSetVolume(h, 64);
    qsndSrcSetPitch(h, -300);
    qsndSrcSetPosition(h, &at);
    s.tick();
    EXPECT_EQ(s.rec.take(), sounding(1, 0, 0, 63, 0, -300));
    s.tick();
    // A source that keeps its channel gets volume, pan and pitch again each update, without a new
    // alloc or start.
    EXPECT_EQ(s.rec.take(), (Lines{ "2 volume 0 63", "2 pan 0 0", "2 pitch 0 -300" }));
    s.tick();
    EXPECT_EQ(s.rec.take(), Lines{ "3 free 0 0" });
    s.tick();
    EXPECT_TRUE(s.rec.take().empty());
    qsndSrcSetPosition(h, &at);  // back on the next update
    s.tick();
    EXPECT_EQ(s.rec.take(), sounding(5, 0, 0, 63, 0, -300));

    // Out of range it gives its channel up at once, and takes one again coming back.
    const QVec3 away = { 0, 3000, 0 };
    qsndSrcSetPosition(h, &away);
    s.tick();
    EXPECT_EQ(s.rec.take(), Lines{ "6 free 0 0" });
    qsndSrcSetPosition(h, &at);
    s.tick();
    EXPECT_EQ(s.rec.take(), sounding(7, 0, 0, 63, 0, -300));

    // A stolen channel (now on another voice) is let go and replaced; so is one
    // whose source changed its voice.
    s.rec.voiceOf[0] = s.voice(1);
    qsndSrcSetPosition(h, &at);
    s.tick();
    EXPECT_EQ(s.rec.take(), join({ { "8 free 0 0" }, sounding(8, 0, 0, 63, 0, -300) }));
    qsndSrcSetVoice(h, s.voice(1));
    qsndSrcSetPosition(h, &at);
    s.tick();
    EXPECT_EQ(s.rec.take(), join({ { "9 free 0 0" }, sounding(9, 0, 1, 63, 0, -300) }));
    qsndSrcClearDoppler();
    qsndSrcDestroy(h);
    EXPECT_EQ(s.rec.take(), Lines{ "9 free 0 0" });
}

TEST(QsndSrc, CreationTakesOnlyTheSourceAtTheCursor)
{
    Src         s;
    const QVec3 at = { 1, 2, 3 };
    // Filling all sources brings the cursor round to 0, which is why freeing 5 below does not help
    // but freeing 0 does.
    for (int i = 0; i < kqsndSrcMaxSources; i++)
        ASSERT_EQ(qsndSrcCreate(s.voice(0), &at), i);
    EXPECT_EQ(qsndSrcCreate(s.voice(0), &at), kqsndSrcNone);
    qsndSrcDestroy(5);
    EXPECT_EQ(qsndSrcCreate(s.voice(0), &at), kqsndSrcNone);  // the cursor is at 0, still in use
    qsndSrcDestroy(0);
    EXPECT_EQ(qsndSrcCreate(s.voice(0), &at), 0);
    EXPECT_EQ(qsndSrcCreate(s.voice(0), &at), kqsndSrcNone);

    // A full mixer: the update says so and the source tries again next tick.
    s.rec.channels = 0;
    // Only source 3 gets a position, so a single alloc attempt is logged although all sources
    // exist. It is not positioned again before the retry, which still falls within its 3 ticks.
    qsndSrcSetPosition(3, &at);
    s.rec.tick = 1;
    EXPECT_EQ(qsndSrcUpdate(), 2);
    EXPECT_EQ(s.rec.take(), Lines{ "1 alloc none v0 p254" });
    s.rec.channels = 1;
    s.rec.tick     = 2;
    EXPECT_EQ(qsndSrcUpdate(), 0);
    EXPECT_EQ(s.rec.take()[0], "2 alloc 0 v0 p254");
    qsndSrcShutdown();
    EXPECT_EQ(s.rec.take(), Lines{ "2 free 0 0" });
    // Updating after shutdown returns 0 quietly, unlike setting a position, which is fatal then.
    // The fixture's destructor also shuts down a second time here.
    EXPECT_EQ(qsndSrcUpdate(), 0);
}

struct FatalCase {
    const char* message;
    // A plain function pointer, so the lambdas cannot capture; the position they use has to be
    // static.
    void (*run)();
};

TEST(QsndSrc, MisuseIsFatal)
{
    static const QVec3 at = { 0, 0, 0 };
    const FatalCase   cases[] = {
        { "not initialized", [] { qsndSrcSetPosition(0, &at); } },
        { "not initialized", [] { qsndSrcMeasure(&at, nullptr, nullptr); } },
        { "already initialized", [] { new Src; qsndSrcInit(2500, 100); } },
        { "invalid handle", [] { new Src; qsndSrcSetVolume(kqsndSrcNone, 1); } },
        { "invalid handle", [] { new Src; qsndSrcSetPosition(kqsndSrcMaxSources, &at); } },
        { "source not allocated", [] { new Src; qsndSrcDestroy(4); } },
        { "source not allocated", [] { new Src; qsndSrcSetVoice(4, nullptr); } },
    };
    // EXPECT_EXIT runs each case in a child process, so the state set up by one does not reach the
    // next. The message is matched against what the child writes to stderr.
    for (const FatalCase& c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(3), c.message) << c.message;
}

TEST(QsndSrc, SourcesSoundOnTheChannelManager)
{
    vslSoundSetOfflineRate(22050);
    WinchanInitParams p = { (HWND)1, 0, 22050, 0, 0.0f };
    ASSERT_EQ(winchanInit(&p), 0);
    QsdTestBank b;
    b.voices  = { { 0, 4096, 127, 0 } };
    b.samples = { { 1, 22050, 0, pcm16(std::vector<int16_t>(256, 1000)) } };
    auto     image = qsdWrite(b);
    uint16_t slot  = 0;
    winloadRegister(image.data(), (uint32_t)image.size(), 1, &slot);
    qsndSetTickRate(30);
    qsndSrcInit(2500, 100);
    const QVec3 at = { 1250, 0, 0 };
    uint16_t    h  = qsndSrcCreate(winloadGetVoice(slot, 0), &at);
    qsndSrcSetPosition(h, &at);
    qsndSrcUpdate();
    uint8_t c = qsndSrcGetChannel(h);
    ASSERT_NE(c, 0xFF);
    EXPECT_EQ(winchanVoiceStatus(c), 2);
    // At half range the distance volume 96 becomes 95 through the source volume, and the voice's
    // 127 brings it to 95 * 127 >> 7 = 94.
    EXPECT_EQ(winchanChannelOf(c)->volume, (95 * 127) >> 7);  // the voice's own volume on top
    EXPECT_EQ(winchanChannelOf(c)->pan, 63);
    // Sources go first, while the manager is still running, so that the channel's status can be
    // seen dropping to 0.
    qsndSrcShutdown();
    EXPECT_EQ(winchanVoiceStatus(c), 0);
    winloadUnload(kWinloadAllFiles);
    winchanShutdown();
}
}  // namespace
