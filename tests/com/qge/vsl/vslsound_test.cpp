#include "com/qge/vsl/vslsound.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "Pc/qge/sound/winload.h"
#include "Pc/qge/sound/winstrm.h"
#include "platform/vslmain.h"
#include "sound/vsldsound.h"
#include "sound/vslmusic.h"
#include "support/adpcmenc.h"
#include "support/chanrecorder.h"
#include "support/flacwriter.h"
#include "support/logcapture.h"
#include "support/qsdwriter.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace {
using Lines = std::vector<std::string>;

// Each bank's voices carry "bank * 256 + index + 1000" as their pitch, so a
// recorded voice names its bank (a letter) and number: "G/93".
enum { kCom = 1, kGame = 2, kLevel = 3, kChar = 4, kMenu0 = 5, kMenu1 = 6, kGun = 7 };
const char kBankLetters[] = "?CGLRMNX";

std::string voiceName(const QsdVoice* v)
{
    if (!v)
        return "null";
    int id = v->pitch - 1000;
    return std::string(1, kBankLetters[id / 256 & 7]) + "/" + std::to_string(id % 256);
}

std::string str(const std::vector<uint8_t>& image) { return std::string(image.begin(), image.end()); }

QsdTestBank bankOf(int id, int voices)
{
    QsdTestBank b;
    b.samples         = { QsdTestSample{} };
    b.samples[0].data = pcm16(std::vector<int16_t>(64, 100));
    for (int i = 0; i < voices; i++) {
        QsdTestVoice v{ 0 };
        v.pitch = (uint16_t)(id * 256 + i + 1000);
        b.voices.push_back(v);
    }
    return b;
}

std::string bank(int id, int voices) { return str(qsdWrite(bankOf(id, voices))); }

// A level bank whose first track plays one note of voice 3 and ends.
std::string levelBank(int tracks)
{
    QsdTestBank b = bankOf(kLevel, 20);
    for (int t = 0; t < tracks; t++) {
        QsdTestTrack k;
        k.voice  = 3;
        k.events = { 0x01, 100, 62, 100,        // note 62, velocity 100, 100 ms
                     0x18 | 3, 200, 1, 0 };     // 200 ms later: the end
        b.tracks.push_back(k);
    }
    return str(qsdWrite(b));
}

// The music bank: ten tracks of ADPCM only (no voices, no samples), each
// 512 samples long; their offsets name them.
std::string musicBank(QsdTestLayout* layout)
{
    QsdTestBank b;
    for (int f = 0; f < 10; f++)
        b.files.push_back(imaEncode(std::vector<int16_t>(512, (int16_t)(100 * f))));
    return str(qsdWrite(b, layout));
}

struct Sound {
    TempDir       dir;
    CwdGuard      cwd;
    ChanRecorder  rec;
    QsdTestLayout music;

    explicit Sound(int levelTracks = 0, const std::string& musicImage = "", uint32_t rate = 22050)
    {
        dir.write("bin/audio/SFXCOM.QSD", bank(kCom, 8));
        dir.write("bin/audio/MUSIC.QSD", musicImage.empty() ? musicBank(&music) : musicImage);
        dir.write("bin/audio/SPEECH.QSD", bank(0, 1));
        dir.write("bin/audio/SFXGAME.QSD", bank(kGame, 112));
        dir.write("bin/audio/SFXGAME2.QSD", bank(kGun, 16));
        for (const char* level : { "SFXLEV00.QSD", "SFXLEV01.QSD", "SFXLEV04.QSD", "SFXLEV12.QSD" })
            dir.write(std::string("bin/audio/") + level, levelBank(levelTracks));
        dir.write("bin/audio/SFXCHR00.QSD", bank(kChar, 4));
        dir.write("bin/audio/SFXCHR01.QSD", bank(kChar, 4));
        dir.write("bin/audio/SFXMEN00.QSD", bank(kMenu0, 2));
        dir.write("bin/audio/SFXMEN01.QSD", bank(kMenu1, 2));
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
        rec.voiceName = voiceName;
        chanRecorderInstall(&rec);
        vslSoundSetOfflineRate(rate);
        vslSoundForceFocus(1);
        vslWinMainGlobals.window = (HWND)1;
        vslSoundOpen();
    }
    ~Sound()
    {
        if (gVslSoundState != -1)
            vslSoundClose();
        chanRecorderInstall(nullptr);
    }
    int  send(int type, intptr_t a = 0, int32_t b = 0, int32_t c = 0, int32_t e = 0) { return vslSoundPlayAt(type, a, b, c, e); }
    void frame()
    {
        rec.tick++;
        vslSoundUpdate();
    }
};

// The value the next qmathRandom will return, without drawing it.
uint32_t nextRandom()
{
    uint32_t save       = gQmathTables.random;
    uint32_t r          = qmathRandom();
    gQmathTables.random = save;
    return r;
}

TEST(VslSound, EverySentEventDrawsOneRandomValueWhileOpen)
{
    gQmathTables.random = 0x12345678u;
    EXPECT_EQ(vslSoundPlayAt(2000, 0, 0, 0, 0), 0);
    EXPECT_EQ(gQmathTables.random, 0x12345678u);  // closed: no draw
    Sound s;
    struct Case { int type; intptr_t a; int32_t b; int result; } cases[] = {
        { 2006, 0, 0, 1 },      // not recognised
        { 9999, 0, 0, 1 },      // not recognised
        { 2008, 0, 0, 0 },      // ignored
        { 1002, 3, 10, 2 },     // volume index out of range
        { 1004, 0, 0, -1 },     // no track yet
        { 2000, 0, 0, 0 },
        { 1000, 3, 0, 0 },      // idle to paused: just the state
        { 3001, 0, 0, 0 },      // dropped while paused
        { 1000, 0, 0, 0 },      // back to idle: no game to tear down
    };
    for (const Case& c : cases) {
        uint32_t expect = nextRandom();
        EXPECT_EQ(vslSoundPlayAt(c.type, c.a, c.b, 0, 0), c.result) << c.type;
        EXPECT_EQ(gQmathTables.random, expect) << c.type;
    }
}

TEST(VslSound, OneShotEventsPlayTheirVoicesFromTheTable)
{
    Sound s;
    s.send(1000, 2, 0, 0, 1);  // level 0 with the gun bank: level bank 12
    s.rec.take();
    QVec3 at = { 1250, 0, 10 };  // measured volume 96 of 127, pan 63
    intptr_t p = (intptr_t)&at;
    // 96 x 127 >> 7 = 95 at the full effects volume.
    struct Case { int type; intptr_t a; int32_t b, c; Lines want; } cases[] = {
        { 2000, 0, 0, 0, { "0 play C/0 0 127 0 p33" } },
        { 2002, 0, 0, 0, { "0 play C/2 0 127 0 p33" } },
        { 2003, 0, 0, 0, { "0 play C/3 0 127 0 p33" } },  // not the menu: voice 3
        { 2005, 0, 0, 0, { "0 play C/5 0 127 0 p33" } },
        { 3000, 0, 6, 0, { "0 play C/6 0 127 0 p32" } },
        { 3000, 1, 6, 0, {} },  // a first argument: nothing
        { 3000, 0, 8, 0, {} },  // past the bank's voices
        { 3001, p, 0x203, 64, { "0 play G/24 0 47 63 p32" } },
        { 3002, p, 0x203, 128, { "0 play G/52 0 95 63 p32" } },
        { 3002, p, 0x303, 128, { "0 play G/58 0 95 63 p32" } },
        { 3002, p, 0x403, 128, { "0 play G/60 0 95 63 p32" } },
        { 3002, p, 0x503, 128, { "0 play G/59 0 95 63 p32" } },
        { 3002, p, 0x103, 128, { "0 play G/43 0 95 63 p32" } },
        { 3003, p, 0x101, 128, { "0 play G/32 0 95 63 p32" } },
        { 3004, p, 0x200, 100, { "0 play G/69 0 74 63 p32" } },  // 61 + 6 + min(100 / 32, 2)
        { 3004, p, 0x000, 40, { "0 play G/62 0 29 63 p32" } },
        { 3005, p, 2, 1, { "0 play G/90 0 46 63 p32" } },  // scale 63
        { 3008, p, 3, 0, { "0 play X/7 0 95 63 p32" } },
        { 3009, p, 3, 0, { "0 play X/13 0 95 63 p32" } },
        { 5000, 0, 0, 0, { "0 play G/93 0 127 0 p33" } },
        { 5000, 10, 0, 0, { "0 play G/92 0 127 0 p33" } },
        { 5000, 11, 0, 0, {} },
        { 5001, 3, 0, 0, { "0 play G/94 99 127 0 p33" } },
        { 5001, 40, 0, 0, { "0 play G/94 500 127 0 p33" } },
        { 5002, 0, 0, 0, {} },
        { 5004, 0, 0, 0, { "0 play G/96 0 127 0 p33" } },
        { 5004, 1, 0, 0, { "0 play G/95 0 127 0 p33" } },
        { 5004, 7, 0, 0, { "0 play G/97 0 127 0 p33" } },
        { 5005, 2, 0, 0, { "0 play G/99 0 127 0 p33" } },
        { 5006, 3, 0, 0, { "0 play G/103 0 127 0 p33" } },
        { 5007, 0, 0, 0, { "0 play G/104 0 127 0 p33" } },
        { 5010, 0, 0, 0, { "0 play G/107 0 127 0 p33" } },
        { 5011, 0, 0, 0, { "0 play G/108 0 127 0 p32", "0 play G/109 0 127 0 p32" } },
        { 6000, 0, 0, 0, { "0 play G/111 0 127 0 p33" } },
        { 2006, 0, 0, 0, {} },
    };
    for (const Case& c : cases) {
        s.send(c.type, c.a, c.b, c.c);
        EXPECT_EQ(s.rec.take(), c.want) << c.type << " " << c.b;
    }
}

TEST(VslSound, RandomDrawnAtEntryPicksTheRiderVoiceAndTheCrowdPitch)
{
    Sound s;
    s.send(1000, 2, 0, 1, 0);
    s.rec.take();
    for (int i = 0; i < 8; i++) {
        uint32_t r = nextRandom();
        s.send(3006, 0, 0, 2);  // scale 111, 128 cents
        EXPECT_EQ(s.rec.take(), Lines{ "0 play R/" + std::to_string(r & 3) + " 128 110 0 p32" });
        r = nextRandom();
        s.send(5003, 2, 1);  // level voice 16; volume 63
        EXPECT_EQ(s.rec.take(), Lines{ "0 play L/16 " + std::to_string(256 - (int)(r & 511)) + " 62 0 p32" });
    }
    s.send(5003, 4, 0);
    EXPECT_EQ(s.rec.take().at(0).substr(0, 12), "0 play L/19 ");
}

TEST(VslSound, MenuLoopsFollowTheMenuStateAndTheMusicVolume)
{
    Sound s;
    s.send(1002, 1, 90);
    s.send(1000, 1);
    EXPECT_EQ(s.rec.take(), (Lines{ "0 alloc 0 vM/0 p34", "0 volume 0 90", "0 start 0 0", "0 alloc 1 vM/1 p34",
                                    "0 volume 1 90", "0 start 1 0" }));
    s.send(2003);  // the menu's own voice
    s.send(1002, 1, 40);
    EXPECT_EQ(s.rec.take(), (Lines{ "0 play C/5 0 127 0 p33", "0 volume 0 40", "0 volume 1 40" }));
    s.send(1002, 0, 70);  // effects: no loop changes
    s.send(1000, 2);
    Lines game = s.rec.take();
    ASSERT_GE(game.size(), 2u);
    EXPECT_EQ(game[0], "0 free 0 0");
    EXPECT_EQ(game[1], "0 free 1 0");
    s.send(1000, 1);  // the other menu bank now
    Lines again = s.rec.take();
    ASSERT_EQ(again.size(), 6u);
    EXPECT_EQ(again[0], "0 alloc 0 vN/0 p34");
    EXPECT_EQ(again[3], "0 alloc 1 vN/1 p34");
    s.send(1000, 0);
    EXPECT_EQ(s.rec.take(), (Lines{ "0 free 0 0", "0 free 1 0" }));
}

TEST(VslSound, LevelTracksPlayTheirNotesAndPauseWithTheGame)
{
    Sound s(2);
    s.send(1000, 2, 0, 0, 0);
    s.rec.take();
    s.frame();
    // Both tracks at the effects volume: ((100 x 127) >> 7) x 127 >> 7 = 98; note 62 is 200 cents up.
    EXPECT_EQ(s.rec.take(), (Lines{ "1 alloc 0 vL/3 p255", "1 pitch 0 200", "1 volume 0 98", "1 pan 0 0", "1 start 0 0",
                                    "1 alloc 1 vL/3 p255", "1 pitch 1 200", "1 volume 1 98", "1 pan 1 0",
                                    "1 start 1 0" }));
    s.send(1000, 3);
    Lines pause = s.rec.take();
    EXPECT_EQ(pause[0], "1 play G/110 0 127 0 p33");
    EXPECT_EQ(pause.size(), 3u);  // and both notes released
    s.send(1000, 0);
    s.rec.take();
    EXPECT_EQ(gVslSoundState, 0);
}

TEST(VslSound, LevelFourAmbienceFollowsTheListenersSideAndHeight)
{
    Sound s(2);
    s.send(1000, 2, 4, 0, 0);
    s.frame();
    // Side 0: track 0 at the effects volume, track 1 at 127 x 20 / 128 = 19.
    Lines first = s.rec.take();
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first[2], "1 volume 0 98");
    EXPECT_EQ(first[7], "1 volume 1 13");
    QVec3 at = { 10, -2000, 0 };
    s.send(4001, (intptr_t)&at);  // full height: 127 x 127 / 128 = 126
    EXPECT_EQ(s.rec.take(), (Lines{ "1 volume 0 97", "1 pan 0 0" }));
    at.y = 10000;  // far above: never below 50
    s.send(4001, (intptr_t)&at);
    EXPECT_EQ(s.rec.take(), (Lines{ "1 volume 0 37", "1 pan 0 0" }));
    at.x = -5;  // the other side: the tracks swap
    s.send(4001, (intptr_t)&at);
    EXPECT_EQ(s.rec.take(), (Lines{ "1 volume 0 13", "1 pan 0 0", "1 volume 1 98", "1 pan 1 0" }));
    at   = { 1, -2000, 0 };
    s.send(4001, (intptr_t)&at);
    EXPECT_EQ(s.rec.take(), (Lines{ "1 volume 0 98", "1 pan 0 0", "1 volume 1 13", "1 pan 1 0", "1 volume 0 97",
                                    "1 pan 0 0" }));
    EXPECT_EXIT(s.send(4001, 0), testing::ExitedWithCode(3), "NULL pointer passed as positional SFX argument");
}

TEST(VslSound, RiderLoopsAndPropsAreSourcesAroundTheListener)
{
    Sound s;
    s.send(1000, 2, 0, 0, 0);
    QVec3 here = { 0, 0, 0 };
    s.frame();
    EXPECT_TRUE(s.rec.take().empty());  // the loops wait at (0, 20000, 0)
    // Rider 0, loop A kind 1 on voice 5 at level 32, loop B on voice 2 + 9 at level 16.
    s.send(4000, (intptr_t)&here, 0x00020105, 32, 16);
    s.frame();
    EXPECT_EQ(s.rec.take(), (Lines{ "2 alloc 0 vG/5 p254", "2 volume 0 126", "2 pan 0 0", "2 pitch 0 -160",
                                    "2 start 0 0", "2 alloc 1 vG/11 p254", "2 volume 1 62", "2 pan 1 0",
                                    "2 pitch 1 -288", "2 start 1 0" }));
    // A voice past the bank keeps the loop's voice, with a log line.
    LogCapture log;
    s.send(4000, (intptr_t)&here, 0x000202FF, 0, 0);
    s.frame();
    EXPECT_TRUE(log.has("sound: voice 267 out of range"));
    EXPECT_EQ(s.rec.take(), (Lines{ "3 volume 0 0", "3 pan 0 0", "3 pitch 0 0", "3 volume 1 0", "3 pan 1 0",
                                    "3 pitch 1 0" }));

    // Prop sound 1: a source on level voice 5, silent until its position is set.
    int h = s.send(4002, (intptr_t)&here, 0, 1, 64);
    EXPECT_EQ(h, 4);
    s.send(4002, (intptr_t)&here, 2, h, 64);
    s.send(4003, (intptr_t)&here, 3, 2, 128);  // level voice 10 once
    EXPECT_EQ(s.rec.take(), Lines{ "3 play L/10 0 126 0 p32" });  // 127 measured, x 127 >> 7
    s.frame();
    Lines prop = s.rec.take();
    auto  at   = std::find(prop.begin(), prop.end(), "4 alloc 2 vL/5 p254");
    ASSERT_NE(at, prop.end());
    EXPECT_EQ(at[1], "4 volume 2 62");
    s.send(1000, 3);  // paused: rider loops are dropped, props are not
    s.rec.take();
    s.send(4000, (intptr_t)&here, 0x00020105, 32, 16);
    s.send(4002, (intptr_t)&here, 1, h, 0);
    EXPECT_EQ(s.rec.take(), Lines{ "4 free 2 0" });
    EXPECT_EXIT(s.send(4002, (intptr_t)&here, 0, 4, 64), testing::ExitedWithCode(3), "prop/level sound type out of range");
}

TEST(VslSound, VoicesOutsideTheBankAreRefusedWithALogLine)
{
    Sound s;
    s.send(1000, 2);
    LogCapture log;
    s.rec.take();
    QVec3 at = { 0, 0, 0 };
    EXPECT_EQ(s.send(3001, (intptr_t)&at, 0xFF, 128), 0);  // voice 276 of 112
    EXPECT_EQ(s.send(5005, 200), 0);
    EXPECT_TRUE(s.rec.take().empty());
    EXPECT_TRUE(log.has("sound: voice 276 out of range"));
    EXPECT_TRUE(log.has("sound: voice 297 out of range"));
}

TEST(VslSound, ClosingInTheGameLeavesNothingBehindForTheNextOpen)
{
    Sound s;
    s.send(1000, 2, 0, 0, 0);
    s.frame();
    vslSoundClose();
    EXPECT_EXIT(vslSoundClose(), testing::ExitedWithCode(3), "sound already closed");
    vslSoundOpen();
    EXPECT_EXIT(vslSoundOpen(), testing::ExitedWithCode(3), "sound already open");
    s.send(1000, 2, 1, 0, 0);
    for (int f = 0; f < 59; f++)  // the cooldown ran on while closed
        s.frame();
    EXPECT_EQ(s.send(1004), -1);
    s.frame();
    EXPECT_EQ(s.send(1004), 1);  // level 1's first track plays
    s.send(1000, 1);
    EXPECT_EQ(s.rec.take().back(), "61 start 1 0");  // the menu loops start after the game
}

// The music stream's source names the track playing.
int streamTrack(const Sound& s)
{
    for (const WinstrmStream& st : gWinstrmStreams)
        if ((st.flags & kWinstrmInUse) && st.current.source)
            for (size_t f = 0; f < s.music.fileData.size(); f++)
                if (st.current.source->offset == s.music.fileData[f])
                    return st.state == kWinstrmStopped ? -2 - (int)f : (int)f;
    return -1;
}

TEST(VslSound, MusicRotatesThroughTheBanksTracksWithCooldowns)
{
    Sound s;
    s.send(1000, 2, 0, 0, 0);
    s.frame();
    EXPECT_EQ(s.send(1004), 7);  // level 0's first track
    EXPECT_EQ(streamTrack(s), 7);
    s.send(1005, 20);  // beyond the last: the last
    EXPECT_EQ(s.send(1004), 9);
    for (int f = 1; f < 60; f++)
        s.frame();
    EXPECT_EQ(streamTrack(s), 7);  // 60 frames before another starts
    s.frame();
    EXPECT_EQ(streamTrack(s), 9);
    s.send(1005, 9);  // the current one: ignored
    EXPECT_EQ(gVslNextTrack, 0xFF);

    // Track 9 runs out in the mixer; after the cooldown the rotation wraps to 0.
    std::vector<float> mix(2 * 4096);
    int frames = 0;
    while (streamTrack(s) != 0 && frames < 400) {
        vslSoundMixOffline(mix.data());
        vslSoundUpdateStreams();
        s.frame();
        frames++;
    }
    EXPECT_EQ(streamTrack(s), 0);
    EXPECT_EQ(frames, 60);

    // A fade (music mode 1) stops the stream; no track for 30 frames.
    s.send(1001, 1);
    int stoppedAt = -1, startedAt = -1;
    for (int f = 1; f <= 40 && startedAt < 0; f++) {
        s.frame();
        int t = streamTrack(s);
        if (t < -1 && stoppedAt < 0)
            stoppedAt = f;
        if (t == 1)
            startedAt = f;
    }
    EXPECT_EQ(stoppedAt, 23);  // 750 ms at 30 ticks: 22 steps leave a rest of the level
    EXPECT_EQ(startedAt, 30);
    s.send(1001, 2);  // mode 2 takes no requests
    s.send(1005, 4);
    EXPECT_EQ(gVslNextTrack, 0xFF);
}

TEST(VslSound, UsersMusicReplacesTheStreamsDataInTheDeviceMixer)
{
    // Track 1 of the bank is 20000 samples; the user's song holds it from frame 5000 on.
    QsdTestBank b;
    b.files = { std::vector<uint8_t>(64, 0), imaEncode(std::vector<int16_t>(20000, 500)) };
    for (int f = 2; f < 10; f++)
        b.files.push_back(std::vector<uint8_t>(64, 0));
    std::vector<uint8_t> image = qsdWrite(b);
    Sound                s(0, str(image), 44100);
    std::vector<int16_t> song = flacTestSong(30000, 2, 9, 12000.0);
    ASSERT_TRUE(flacEncode(song, 2, 44100, s.dir.file("song.flac")));
    const MusicSegment seg  = { 0, 20000, 5000, 25000, 1.0f, 1 };
    const MusicEdit    edit = { 1, "Band - Song", "song.flac", 30000, 20000, 1.0f, 0, 0, 1.0f, &seg, 1 };
    ASSERT_EQ(vslMusicOpen(&edit, 1, s.dir.path().c_str(), s.dir.file("bin/audio/MUSIC.QSD").c_str()), 1);
    vslSoundSetOverride(vslMusicOverride());

    LogCapture log;
    s.send(1000, 2, 1, 0, 0);  // level 1 starts on track 1
    s.frame();
    ASSERT_EQ(s.send(1004), 1);
    EXPECT_TRUE(log.has("music: track 1 (Band - Song) starts at 0 ms from "));
    ASSERT_EQ(vslMusicWaitComplete(0, kWaitForMs), 1);

    // Every quantum carries the song (both sides, at the stream's gain), not the stream's own 500s.
    std::vector<float> mix(2 * vslSoundQuantum());
    double             gain = 0;
    for (uint32_t q = 0, frame = 0; q < 10; q++) {
        vslSoundMixOffline(mix.data());
        for (uint32_t i = 0; i < vslSoundQuantum(); i++, frame++)
            for (int side = 0; side < 2; side++) {
                double want = song[2 * (5000 + frame) + side] / 32768.0;
                if (gain == 0 && std::fabs(want) > 0.1)
                    gain = mix[2 * i + side] / want;
                ASSERT_NEAR(mix[2 * i + side], want * gain, 1e-6) << frame;
            }
    }
    EXPECT_GT(gain, 0.5);
    EXPECT_LT(gain, 1.0);
    vslSoundSetOverride(nullptr);
    vslMusicClose();
    EXPECT_TRUE(log.has("music: 4410 frames played from the renders, 0 frames not ready"));
}

}  // namespace
