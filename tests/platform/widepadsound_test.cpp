// The built program in window shapes other than 4:3, and with music and a
// movie's sound: what the program itself says it drew and played.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/vsllog.h"
#include "driver/drvpresent.h"
#include "sound/vslmusic.h"
#include "support/aviwriter.h"
#include "support/fastclock.h"
#include "support/gamefolder.h"
#include "support/imagergba.h"
#include "support/flacwriter.h"
#include "support/processrun.h"
#include "support/programchild.h"
#include "support/saveimage.h"
#include "support/scriptedpad.h"
#include "support/seededplay.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
class WideRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (programChild())
            return;  // the test's body starts the program
        exe = programCopy(bin.path());
        ASSERT_FALSE(exe.empty()) << "the program is not built";
        gameFolderWrite(game.path());
    }
    std::string settings(int width, int height, const std::string& more = "")
    {
        return bin.write("settings.ini", "[video]\nfullscreen = 0\nwidth = " + std::to_string(width) +
                                             "\nheight = " + std::to_string(height) + "\n" + more);
    }
    std::string log() const { return readFile(bin.file("OpenVastrel.log")); }
    // A first start's save, written by the program's own options, with every
    // level open to the first rider.
    void openEveryLevel(const std::string& ini)
    {
        std::string why;
        std::string bytes = programEveryLevelSave(exe, game.path(), ini, &why);
        ASSERT_EQ(bytes.size(), size_t(SaveImage::kSize)) << why;
        game.write("save/SAVE.DAT", bytes);
    }

    TempDir     bin, game;
    std::string exe;
};

// The centred 4:3 band of a window: along x on a wide one, along y on a tall one.
struct Band {
    char   axis;
    double start, size;
};
Band bandOf(int w, int h)
{
    if (h * 4 > w * 3)
        return {'y', (h - 0.75 * w) / 2, 0.75 * w};
    return {'x', (w - h * 4.0 / 3.0) / 2, h * 4.0 / 3.0};
}

struct Shape {
    const char* what;
    int         width, height;
};
// Through the menus to the ride level (with every level open), the ride from frame 300.
const std::string kCareerRideKeys = "VSL_KEYS=f6:enter,f70:enter,f80:enter,f90:enter,f100:right,f126:enter,"
                                    "f210:enter,f260:enter," + seededRideLine(300);

const Shape kShapes[] = {{"16:9", 640, 360}, {"21:9", 840, 360}, {"tall 3:4", 450, 600}};

// The front end's first frames, headless: the layout the program logs for
// its 2D list has the draws clipped into the window's 4:3 band, and the
// menus' backdrop (full-width, taller than the screen) moved into it.
TEST_F(WideRun, TheTwoDListIsLaidIntoTheFourByThreeBandOfEachShape)
{
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.what);
        const std::string ini = settings(s.width, s.height);
        ProcessRun r = runProgram(exe, game.path(), withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=40",
                                                                   "VSL_KEYS=f30:esc", "VSL_GPU=null"}));
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string l = log();
        char              want[80];
        snprintf(want, sizeof want, "window: %dx%d ", s.width, s.height);
        ASSERT_NE(l.find(want), std::string::npos) << l;
        ASSERT_NE(l.find("wide: Im2D funnel wrapped"), std::string::npos) << l;
        snprintf(want, sizeof want, "wide: 2D list at %dx%d, hud 1, hud_aspect 178, unanchored ", s.width, s.height);
        const size_t at = l.find(want);
        ASSERT_NE(at, std::string::npos) << l;
        int    draws = 0, pictures = 0;
        char   axis = 0, pictureAxis = 0;
        double lo = 0, hi = 0, pictureLo = 0, pictureHi = 0;
        ASSERT_EQ(sscanf(l.c_str() + at + strlen(want), "%d draws %c %lf..%lf, full-screen pictures %d draws %c %lf..%lf",
                         &draws, &axis, &lo, &hi, &pictures, &pictureAxis, &pictureLo, &pictureHi),
                  8)
            << l.substr(at, 200);
        const Band b = bandOf(s.width, s.height);
        EXPECT_GT(draws, 1);
        EXPECT_EQ(axis, b.axis);
        EXPECT_GE(lo, b.start - 0.1);
        EXPECT_LE(hi, b.start + b.size + 0.1);
        EXPECT_EQ(pictures, 1);
        EXPECT_EQ(pictureAxis, b.axis);
        EXPECT_NEAR(pictureHi, b.start + b.size, 0.1) << "the backdrop's far edge on the band's";
        if (b.axis == 'x')
            EXPECT_NEAR(pictureLo, b.start, 0.1);
        else
            EXPECT_GT(pictureLo, 0) << "the backdrop's top, above the screen's, scaled into the band";
    }
}

// The career ride on the ride level: the first frame whose HUD has sides
// logs them each in its own 4:3 box at an end of the HUD area (hud_aspect
// 1.78 of the height, centred, at most the window), left of the centred band
// on the left and right of it on the right; the centre stays in the band.
TEST_F(WideRun, ALevelsHudGoesToTheSidesOfTheHudArea)
{
    for (const Shape& s : {kShapes[0], kShapes[1]}) {
        SCOPED_TRACE(s.what);
        const std::string ini = settings(s.width, s.height);
        openEveryLevel(ini);
        ProcessRun r = runProgram(exe, game.path(), withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=420",
                                                                   kCareerRideKeys, "VSL_GPU=null"}));
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string l = log();
        ASSERT_NE(l.find("VSL_KEYS: frame 300 ("), std::string::npos) << "the ride began\n" << l;
        char want[64];
        snprintf(want, sizeof want, "wide: 2D list at %dx%d", s.width, s.height);
        const size_t first = l.find(want);
        ASSERT_NE(first, std::string::npos) << l;
        const size_t at = l.find(want, first + 1);
        ASSERT_NE(at, std::string::npos) << "no frame with HUD sides\n" << l;
        const std::string line = l.substr(at, l.find('\n', at) - at);
        struct Side {
            const char* name;
            int         draws = 0;
            double      lo = 0, hi = 0;
        } sides[] = {{"left"}, {"centre"}, {"right"}};
        for (Side& side : sides) {
            const size_t p = line.find(std::string(", ") + side.name + " ");
            ASSERT_NE(p, std::string::npos) << line;
            ASSERT_EQ(sscanf(line.c_str() + p + 3 + strlen(side.name), "%d draws x %lf..%lf", &side.draws, &side.lo,
                             &side.hi),
                      3)
                << line;
        }
        const double box  = s.height * 4.0 / 3.0;
        const double area = std::min(double(s.width), std::floor(s.height * 1.78 + 0.5));
        const int    t    = (s.width - int(area)) / 2;
        const Band   b    = bandOf(s.width, s.height);
        EXPECT_GE(sides[0].lo, t - 0.1) << line;
        EXPECT_LE(sides[0].hi, t + box + 0.1) << line;
        EXPECT_LT(sides[0].lo, b.start) << "the left side moved out of the centred band: " << line;
        EXPECT_GE(sides[1].lo, b.start - 0.1) << line;
        EXPECT_LE(sides[1].hi, b.start + b.size + 0.1) << line;
        EXPECT_GE(sides[2].lo, s.width - t - box - 0.1) << line;
        EXPECT_LE(sides[2].hi, s.width - t + 0.1) << line;
        EXPECT_GT(sides[2].hi, b.start + b.size) << "the right side moved out of the centred band: " << line;
    }
}

// The main menu's backdrop (four bands of colour split at its middle column
// and at row 200 of 480) in the window's 4:3 band: black bars beside it with
// menus = 0, the picture stretched over the whole window with menus = 1.
class WideMenus : public WideRun, public ::testing::WithParamInterface<Shape> {};

TEST_P(WideMenus, TheBackdropSitsInTheBandWithBarsOrStretched)
{
    const Shape& s = GetParam();
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    if (!haveMagick())
        GTEST_SKIP() << "needs ImageMagick to read the screenshot";
    for (int menus : {0, 1}) {
            SCOPED_TRACE("menus " + std::to_string(menus));
            const std::string ini  = settings(s.width, s.height, "menus = " + std::to_string(menus) + "\n");
            const std::string shot = game.file("menu.bmp");
            ProcessRun        r    = runProgram(exe, game.path(),
                                                withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=6",
                                                               "VSL_SHOT=" + shot, "VSL_SHOT_FRAME=5", "VSL_GPU"}),
                                                {}, nullptr, 110000);
            ASSERT_EQ(r.code, 0) << r.output;
            const std::vector<uint8_t> rgba = magickRgba(shot);
            ASSERT_EQ(rgba.size(), size_t(s.width) * s.height * 4) << log();
            auto at = [&](double x, double y) {
                const uint8_t* p = &rgba[(size_t(y) * s.width + size_t(x)) * 4];
                return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            };
            auto near = [](uint32_t got, uint32_t want) {
                for (int shift : {16, 8, 0})
                    if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 8)
                        return false;
                return true;
            };
            // a place (fx, fy) of the picture, in the band or over the whole window
            const Band b     = bandOf(s.width, s.height);
            auto       place = [&](double fx, double fy) {
                double x = fx * s.width, y = fy * s.height;
                if (menus == 0 && b.axis == 'x')
                    x = b.start + fx * b.size;
                if (menus == 0 && b.axis == 'y')
                    y = b.start + fy * b.size;
                return at(x, y);
            };
            EXPECT_TRUE(near(place(0.2, 0.2), 0xFF0000)) << std::hex << place(0.2, 0.2);
            EXPECT_TRUE(near(place(0.8, 0.2), 0x00FF00)) << std::hex << place(0.8, 0.2);
            EXPECT_TRUE(near(place(0.2, 0.85), 0x0000FF)) << std::hex << place(0.2, 0.85);
            EXPECT_TRUE(near(place(0.9, 0.85), 0xDECEFF)) << std::hex << place(0.9, 0.85);
            // the middle of the first bar: black, or the picture's edge
            const double   bar  = b.start / 2;
            const uint32_t side = b.axis == 'x' ? at(bar, s.height * 0.2) : at(s.width * 0.2, bar);
            EXPECT_TRUE(near(side, menus == 0 ? 0x000000 : 0xFF0000)) << std::hex << side;
        }
}
INSTANTIATE_TEST_SUITE_P(Shapes, WideMenus, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) {
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

// FNV-1a 64, as the program hashes what it plays.
uint64_t fnv64(const std::string& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// The extras' movie list plays rider 0's movie: its AVI holds PCM sound
// beside the frames (ffmpeg reads both), which goes to waveOut whole, in
// buffers of the movie's own; the device closes when the movie ends.
TEST_F(WideRun, AMoviesSoundFromTheExtrasGoesToWaveOutWhole)
{
    SaveImage save;
    save.u8(SaveImage::career(0, 0), 1);
    game.write("save/SAVE.DAT", save.bytes);
    const std::string grey = std::string(4, char(90)) + std::string(2, '\0');
    const std::string frame =
        cinepakFrame(0, 8, 4, {cinepakStrip(0x10, 0, 0, 4, 8, cinepakChunk(0x22, grey) + cinepakChunk(0x32, std::string(2, '\0')))});
    AviTestStream video;
    video.format = aviBitmapFormat(8, 4);
    video.chunks.assign(8, frame);
    // 8 frames at 15 a second, and as long a sound at 22050 Hz, 16-bit
    // stereo: more than one of the movie's 32 KiB buffers, in chunks that
    // do not fall on them
    AviTestStream sound;
    sound.type       = "auds";
    sound.rate       = 22050;
    sound.sampleSize = 4;
    sound.format     = aviWaveFormat(1, 2, 22050, 16);
    std::string pcm;
    for (uint32_t i = 0; i < 22050 * 8 / 15; i++) {
        const int16_t left = int16_t(i * 37), right = int16_t(-int32_t(i) * 11);
        for (int16_t v : {left, right}) {
            pcm += char(v & 0xFF);
            pcm += char(uint16_t(v) >> 8);
        }
    }
    for (size_t at = 0; at < pcm.size(); at += 6000)
        sound.chunks.push_back(pcm.substr(at, 6000));
    const std::string movie = game.write("bin/movie/Ride0.AVI", aviFile({video, sound}));
    if (ffmpegAvailable()) {
        EXPECT_TRUE(ffmpegRun("-i " + movie + " -map 0:a -f s16le " + bin.file("sound.raw")))
            << "an AVI another reader takes the sound of";
        EXPECT_EQ(readFile(bin.file("sound.raw")), pcm);
    }
    const std::string ini = settings(800, 600);
    ProcessRun r = runProgram(exe, game.path(),
                              withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=261",
                                             "VSL_KEYS=f6:up,f20:up,f34:up,f48:enter,f120:down,f126:down,f132:enter,"
                                             "f180:down,f186:enter",
                                             "VSL_GPU=null"}));
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string l = log();
    char read[96];
    snprintf(read, sizeof read, "avi: \"Ride0.AVI Audio #1\": 2 reads, %zu bytes (FNV-1a 64 %016llx)\n", pcm.size(),
             (unsigned long long)fnv64(pcm));
    ASSERT_NE(l.find(read), std::string::npos) << "the selected entry's movie read its sound whole\n" << l;
    ASSERT_NE(l.find("waveout: open 22050 Hz, 2 channels, 16 bits on SDL \"dummy\""), std::string::npos) << l;
    const size_t at = l.find("waveout: close after ");
    ASSERT_NE(at, std::string::npos) << l;
    double       seconds = 0;
    unsigned     buffers = 0;
    unsigned long long written = 0, hash = 0, played = 0, playedHash = 0, dropped = 0;
    ASSERT_EQ(sscanf(l.c_str() + at,
                     "waveout: close after %lf s: %u buffers, %llu bytes written (FNV-1a 64 %llx), %llu played (%llx), "
                     "%llu dropped by reset",
                     &seconds, &buffers, &written, &hash, &played, &playedHash, &dropped),
              7)
        << l.substr(at, 200);
    EXPECT_EQ(buffers, (pcm.size() + 0x7FFF) / 0x8000);
    EXPECT_EQ(written, pcm.size());
    EXPECT_EQ(hash, fnv64(pcm)) << "the sound's own bytes, in order";
    EXPECT_EQ(played + dropped, written) << "the movie's end resets what was left";
}

// The music bank's ten tracks, and for each a song of its own the edits cut
// it from: the edit's two halves from 1000 frames into the song, the song
// 2000 frames longer than the edit.
struct TestSongs {
    MusicSampleFile files[kMusicMaxTracks];
    int             count = 0;
    MusicSegment    segments[10][2];
    MusicEdit       edits[10];
    char            names[10][32], fileNames[10][32];

    bool read(const std::string& bank)
    {
        count = vslMusicQsdRead(bank.c_str(), files, kMusicMaxTracks);
        if (count < 10)
            return false;
        for (int k = 0; k < 10; k++) {
            const uint32_t game = files[k].size * 2, half = game / 2;
            snprintf(names[k], sizeof names[k], "Tester - Song %d", k);
            snprintf(fileNames[k], sizeof fileNames[k], "Song %d.flac", k);
            segments[k][0] = {0, half, 1000, 1000 + half, 1.0f, 1};
            segments[k][1] = {half, game, 1000 + half, 1000 + game, 1.0f, 1};
            edits[k]       = {uint32_t(k), names[k], fileNames[k], game + 2000, game, 1.0f, 0, 0, 1.0f, segments[k], 2};
        }
        return true;
    }
};

// A level started from the front end with a music folder of FLAC songs
// named in the settings: the program finds every track's song, starts the
// level's track from it, and the device mixer plays its render.
TEST_F(WideRun, ALevelsMusicPlaysFromTheSongsInTheMusicFolder)
{
    if (programChild()) {
        static TestSongs songs;
        if (!songs.read("bin/audio/MUSIC.QSD"))
            _exit(97);
        vslMusicSetEdits(songs.edits, 10);
        programChildMain();
    }
    TestSongs songs;
    ASSERT_TRUE(songs.read(game.file("bin/audio/MUSIC.QSD")));
    bin.mkdir("music");
    for (int k = 0; k < 10; k++)
        ASSERT_TRUE(flacEncode(flacTestSong(songs.edits[k].flacFrames, 2, uint32_t(k), 0.5), 2, kMusicRate,
                               bin.file(std::string("music/") + songs.fileNames[k])));
    const std::string ini = settings(800, 600, "[audio]\nmusic_dir = " + bin.file("music") + "\n");
    openEveryLevel(ini);
    ProcessRun r = runProgramChild(game.path(), bin.path(),
                                   {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=420", kCareerRideKeys, "VSL_GPU=null"});
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string l = readFile(bin.file("OpenVastrel.log"));
    ASSERT_NE(l.find("music: 10 of 10 tracks from " + bin.file("music") + "\n"), std::string::npos) << l;
    const size_t start = l.find(") starts at 0 ms from " + bin.file("music/Song "));
    ASSERT_NE(start, std::string::npos) << "the level's track from its song\n" << l;
    const size_t closed = l.find(" frames played from the renders, ");
    ASSERT_NE(closed, std::string::npos) << l;
    unsigned long long played = 0, missed = 0;
    ASSERT_EQ(sscanf(l.c_str() + l.rfind("music: ", closed), "music: %llu frames played from the renders, %llu", &played,
                     &missed),
              2);
    EXPECT_GT(played, 0u) << "the mixer read the render";
}

// The career ride's menu path on the pad: its east button is the menus'
// confirm (what enter is on the keys), the d-pad's right; then pedalling on
// the d-pad's up, the pad unplugged in play and plugged in again.
constexpr uint32_t kEast = 1u << 1, kDpadUp = 1u << 11, kDpadRight = 1u << 14;  // SDL gamepad buttons
constexpr uint32_t kUnplugFrame = 360, kPlugFrame = 420, kPadFrames = 520;
const std::vector<ScriptedPadPress> kPadPresses = {
    {6, 8, kEast},      {70, 72, kEast},    {80, 82, kEast},    {90, 92, kEast},     {100, 102, kDpadRight},
    {126, 128, kEast},  {200, 202, kEast},  {260, 262, kEast},  {300, 400, kDpadUp}, {430, 470, kDpadUp},
};

// A pad alone drives the menus into the ride level and pedals there; it is
// unplugged in play and plugged in again. The run's recording replays to
// its hash lines, line for line. The program must see the pad go and come
// back, the controllers as well as the input layer.
TEST_F(WideRun, APadDrivesTheMenusAndARideAndItsLossReplaysAlike)
{
    if (programChild()) {
        scriptedPadStart(kPadPresses, kUnplugFrame, kPlugFrame, drvGpuShownFrames);
        programChildMain();
    }
    const std::string ini = settings(800, 600);
    openEveryLevel(ini);
    const std::string rec = bin.file("pad.vslr"), live = bin.file("live.txt"), again = bin.file("again.txt");
    ProcessRun        r   = runProgramChild(game.path(), bin.path(),
                                            {"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=" + std::to_string(kPadFrames),
                                             "VSL_KEYS", "VSL_REPLAY", "VSL_RECORD=" + rec, "VSL_SIM_HASH=" + live,
                                             "VSL_SIM_TRACE=1", "VSL_GPU=null"});
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string l = readFile(bin.file("OpenVastrel.log"));
    ASSERT_NE(l.find("input: pad \"Test Xbox 360 pad\""), std::string::npos) << l;
    const size_t lost = l.find("contrler: pad 0 lost\n");
    ASSERT_NE(lost, std::string::npos) << l;
    const size_t back = l.find("input: pad reconnected\n", lost);
    ASSERT_NE(back, std::string::npos) << l;
    ASSERT_NE(l.find("contrler: pad 0 back\n", back), std::string::npos) << l;
    long                         bad   = -1;
    std::vector<SeededRiderLine> lines = seededPlayRiderLines(readFile(live + ".rider"), &bad);
    ASSERT_EQ(bad, -1);
    ASSERT_FALSE(lines.empty()) << "no level\n" << l;
    auto x = [&](uint32_t frame) {
        for (const SeededRiderLine& line : lines)
            if (line.frame >= frame)
                return line.position[0];
        return lines.back().position[0];
    };
    EXPECT_GT(x(kUnplugFrame) - x(300), 50.0f) << "pedalled on the pad before the loss";
    r = runProgram(exe, game.path(),
                   withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=" + std::to_string(kPadFrames),
                                  "VSL_REPLAY=" + rec, "VSL_SIM_HASH=" + again, "VSL_GPU=null"}));
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string a = readFile(live), b = readFile(again);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b) << "the replay's hash lines are the live run's";
}
}  // namespace
