#include "com/qge/vsl/vslsound.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "Pc/qge/sound/winload.h"
#include "platform/vslmain.h"
#include "sound/vsldsound.h"
#include "support/logcapture.h"
#include "support/qsdwriter.h"
#include "support/tempdir.h"

namespace {
// Each bank's voices carry "bank * 256 + index + 1000" as their pitch, so a
// channel's voice names its bank and number.
std::string bank(int id, int voices, int files = 0, int tracks = 0)
{
    QsdTestBank b;
    b.samples = { QsdTestSample{} };
    b.samples[0].data = pcm16(std::vector<int16_t>(64, 100));
    for (int i = 0; i < voices; i++) {
        QsdTestVoice v{ 0 };
        v.pitch = (uint16_t)(id * 256 + i + 1000);
        b.voices.push_back(v);
    }
    for (int f = 0; f < files; f++)
        b.files.push_back(std::vector<uint8_t>(256, (uint8_t)(0x11 * f)));
    for (int t = 0; t < tracks; t++)
        b.tracks.push_back(QsdTestTrack{});
    std::vector<uint8_t> image = qsdWrite(b);
    return std::string(image.begin(), image.end());
}

enum { kCom = 1, kGame = 2, kLevel = 3, kChar = 4, kMenu = 5 };

struct Sound {
    TempDir     dir;
    std::string back;
    Sound()
    {
        dir.write("bin/audio/SFXCOM.QSD", bank(kCom, 8));
        dir.write("bin/audio/MUSIC.QSD", bank(0, 0, 10));
        dir.write("bin/audio/SPEECH.QSD", bank(0, 1));
        dir.write("bin/audio/SFXGAME.QSD", bank(kGame, 112));
        dir.write("bin/audio/SFXLEV00.QSD", bank(kLevel, 20, 0, 2));
        dir.write("bin/audio/SFXLEV01.QSD", bank(kLevel, 20, 0, 2));
        dir.write("bin/audio/SFXCHR00.QSD", bank(kChar, 4));
        dir.write("bin/audio/SFXMEN00.QSD", bank(kMenu, 2));
        dir.write("bin/audio/SFXMEN01.QSD", bank(kMenu, 2));
        char cwd[4096];
        back = getcwd(cwd, sizeof cwd);
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
        vslSoundSetOfflineRate(22050);
        vslSoundForceFocus(1);
        vslWinMainGlobals.window = (HWND)1;
        vslSoundOpen();
    }
    ~Sound()
    {
        if (gVslSoundState != -1)
            vslSoundClose();
        EXPECT_EQ(chdir(back.c_str()), 0);
    }
};

// The channels now sounding, as "voice-id/volume/priority".
std::vector<std::string> sounding()
{
    std::vector<std::string> out;
    for (const WinchanChannel& c : gWinchanChannels)
        if (c.state != 0 && c.voice)
            out.push_back(std::to_string(c.voice->pitch - 1000) + "/" + std::to_string(c.volume) + "/" +
                          std::to_string(c.priority));
    return out;
}

[[maybe_unused]] std::string id(int bankId, int voice, int volume, int priority)
{
    return std::to_string(bankId * 256 + voice) + "/" + std::to_string(volume) + "/" + std::to_string(priority);
}

TEST(VslSound, EverySentEventDrawsOneRandomValueWhileOpen)
{
    gQmathTables.random = 0x12345678u;
    EXPECT_EQ(vslSoundPlayAt(2000, 0, 0, 0, 0), 0);
    EXPECT_EQ(gQmathTables.random, 0x12345678u);  // closed: no draw
    Sound s;
    uint32_t expect = gQmathTables.random;
    auto     step   = [&] {
        uint32_t save       = gQmathTables.random;
        gQmathTables.random = expect;
        qmathRandom();
        expect              = gQmathTables.random;
        gQmathTables.random = save;
    };
    struct Case { int type; intptr_t a; int32_t b; int result; } cases[] = {
        { 2006, 0, 0, 1 },      // not recognised
        { 9999, 0, 0, 1 },      // not recognised
        { 2008, 0, 0, 0 },      // ignored
        { 1002, 3, 10, 2 },     // volume index out of range
        { 1004, 0, 0, -1 },     // no track yet
        { 2000, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vslSoundPlayAt(c.type, c.a, c.b, 0, 0), c.result) << c.type;
        step();
        EXPECT_EQ(gQmathTables.random, expect) << c.type;
    }
}

TEST(VslSound, VoicesOutsideTheBankAreRefusedWithALogLine)
{
    Sound s;
    vslSoundPlayAt(1000, 2, 0, 0, 0);
    LogCapture log;
    QVec3      at = { 0, 0, 0 };
    winchanFreeAllChannels();
    EXPECT_EQ(vslSoundPlayAt(3001, (intptr_t)&at, 0xFF, 128, 0), 0);  // voice 276 of 112
    EXPECT_EQ(vslSoundPlayAt(5005, 200, 0, 0, 0), 0);
    EXPECT_TRUE(sounding().empty());
    EXPECT_TRUE(log.has("sound: voice 276 out of range"));
    EXPECT_TRUE(log.has("sound: voice 297 out of range"));
}

}  // namespace
