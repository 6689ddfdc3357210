/*
 * Takes the single sound stream through its life in one test: calls with no stream, five plays in
 * a row, a refused play, start, volume, stop and shutdown. The offline rate is set before the
 * mixer opens, the mixer opens before the stream layer, and closing runs the other way. The steps
 * share gQsndStream, and each play is expected to reuse the same slot.
 */
#include "Pc/qge/sound/qsndstream.h"

#include <gtest/gtest.h>
#include <string>

#include "Pc/qge/sound/winchan.h"
#include "sound/vsldsound.h"
#include "support/tempdir.h"

namespace {
TEST(QsndStream, OneStreamAtATime)
{
    vslSoundSetOfflineRate(22050);
    WinchanInitParams p = { (HWND)1, 0, 22050, 0, 0.0f };
    ASSERT_EQ(winchanInit(&p), 0);
    ASSERT_EQ(qsndStreamInit(0x2000), 0);
    EXPECT_EQ(gQsndStreamBytes, 0x2000u);
    // An arbitrary start value, so the check below shows that nothing was written.
    uint8_t state = 9;
    EXPECT_EQ(qsndStreamGetState(&state), 0);  // no stream: nothing happens
    EXPECT_EQ(state, 9);
    EXPECT_EQ(qsndStreamStart() + qsndStreamStop() + qsndStreamStop2() + qsndStreamFade(10, 0, 2) +
                  qsndStreamSetVolumePan(3, 4) + qsndStreamSetFlag() + qsndStreamNop(),
              0);

    TempDir           dir;
    std::string       path = dir.write("MUSIC.QSD", std::string(0x8000, '\x17'));
    WinloadSampleFile file = { path.c_str(), 16, 0x4000 };
    // Flags 7 gives 11025 like flags 1, so bit 0 wins over bit 1; bit 2 alone leaves 44100.
    const struct {
        uint32_t flags, rate;
    } cases[] = { { 0, 44100 }, { 1, 11025 }, { 2, 22050 }, { 4, 44100 }, { 7, 11025 } };
    WinstrmStream* last = nullptr;
    for (const auto& c : cases) {
        ASSERT_EQ(qsndStreamPlay(&file, c.flags, 3), 0);
        ASSERT_NE(gQsndStream, nullptr);
        EXPECT_EQ(gQsndStream->current.source->rate, c.rate);
        EXPECT_EQ(gQsndStream->current.source->channels, 1);  // ADPCM is mono
        EXPECT_EQ(gQsndStream->current.repeat, 3u);
        EXPECT_EQ(gQsndStream->bufferBytes, 0x2000u);
        int used = 0;
        for (const WinstrmStream& s : gWinstrmStreams)
            used += (s.flags & kWinstrmInUse) != 0;
        EXPECT_EQ(used, 1);  // the previous one was destroyed
        if (last) {
            EXPECT_EQ(gQsndStream, last);
        }
        last = gQsndStream;
    }
    // A refused play leaves the previous stream in place, which the calls below go on using.
    EXPECT_EQ(qsndStreamPlay(&file, 0, 0), kWinstrmErrRepeat);
    qsndStreamStart();
    EXPECT_EQ(qsndStreamGetState(&state), 0);
    EXPECT_EQ(state, kWinstrmPlaying);
    qsndStreamSetVolumePan(90, 0);
    EXPECT_EQ(gQsndStream->volume, 90);
    qsndStreamStop();
    qsndStreamGetState(&state);
    EXPECT_EQ(state, kWinstrmStopped);
    EXPECT_EQ(qsndStreamShutdown(), 0);
    EXPECT_EQ(gQsndStream, nullptr);
    winchanShutdown();
}
}  // namespace
