/*
 * Tests the replacement of the game's music by the user's FLAC files, from the edit that maps one
 * to the other to the samples played. An edit's segments become a plan of pieces, each taken from
 * the FLAC or from the game's ADPCM data, and a render crossfades them. Opening matches files to
 * edits, attaching starts a track, and reading copies rendered frames or silence. The expected
 * sound comes from a second renderer written here from the formulas, and the files come from small
 * encoders, so the comparisons can be exact.
 */
#include "sound/vslmusic.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Pc/qge/sound/winstrm.h"
#include "support/adpcmenc.h"
#include "support/flacwriter.h"
#include "support/logcapture.h"
#include "support/qsdwriter.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace {
// ---- The plan ---------------------------------------------------------------

struct PieceWant {
    // Positions count output frames, with end exclusive. A fade length is half a crossfade,
    // reaching that many frames to both sides of the boundary.
    uint32_t start, end, kind;
    // Used for a FLAC piece with speed 0, which copies the song at frame x + offset without
    // resampling.
    int32_t  offset;
    // Used when the speed is not 0: the fractional song frame that belongs to the piece's start,
    // and the song frames to advance per output frame.
    double   position, speed;
    uint32_t fadeIn, fadeOut;
};

// The edit points into segs instead of copying it, so the vector must outlive the edit. The fade
// fields stay 0, which means no fade-out.
MusicEdit editOf(const std::vector<MusicSegment>& segs, uint32_t gameFrames, uint32_t flacFrames, float gain = 1.0f)
{
    MusicEdit e    = {};
    e.track        = 1;
    e.name         = "Test Artist - First Song";
    e.file         = "first.flac";
    e.flacFrames   = flacFrames;
    e.gameFrames   = gameFrames;
    e.gain         = gain;
    e.fadeGain     = 1.0f;
    e.segments     = segs.data();
    e.segmentCount = (uint32_t)segs.size();
    return e;
}

struct PlanCase {
    // N is the length of the edit in game frames and F the length of the FLAC.
    const char*               what;
    std::vector<MusicSegment> segs;
    uint32_t                  N, F;
    std::vector<PieceWant>    want;
};

TEST(VslMusic, PlansPiecesWithMarginsMergesAndCrossfades)
{
    const uint32_t G = kMusicPieceKindGame, L = kMusicPieceKindFlac;
    // Crossfades reach 128 frames to each side, or half the shorter piece: a 100-frame gap gives
    // 50. In the speed 1.002 case the song starts at frame 100 of the edit, and the FLAC piece
    // only at 236, so that the fade and the resampler's neighbours stay inside the file. Its
    // position is (236 - 100) * 1.002 = 136.272, and the 236-frame lead-in allows a fade of 118.
    const PlanCase cases[] = {
        { "a 600-frame gap between long pieces gets 128 both sides",
          { { 0, 3000, 1000, 4000, 1, 1 }, { 3000, 3600, 0, 0, 1, 0 }, { 3600, 10000, 5000, 11400, 1, 1 } },
          10000, 20000,
          { { 0, 3000, L, 1000, 1000, 0, 0, 128 }, { 3000, 3600, G, 0, 0, 0, 128, 128 },
            { 3600, 10000, L, 1400, 5000, 0, 128, 0 } } },
        { "a 100-frame gap gets 50",
          { { 0, 3000, 1000, 4000, 1, 1 }, { 3000, 3100, 0, 0, 1, 0 }, { 3100, 10000, 5000, 11900, 1, 1 } },
          10000, 20000,
          { { 0, 3000, L, 1000, 1000, 0, 0, 50 }, { 3000, 3100, G, 0, 0, 0, 50, 50 },
            { 3100, 10000, L, 1900, 5000, 0, 50, 0 } } },
        { "speed 1.002 resamples; the lead-in and the margins are game data, merged",
          { { 100, 5100, 0, 5010, 1, 1 } },
          5100, 5010,
          { { 0, 236, G, 0, 0, 0, 0, 118 }, { 236, 4963, L, 0, 136.272, 1.002, 118, 68 },
            { 4963, 5100, G, 0, 0, 0, 68, 0 } } },
        { "speed 1.0005 is an offset, rounded half away from zero",
          { { 0, 2000, 0, 2001, 1, 1 } },
          2000, 4000,
          { { 0, 127, G, 0, 0, 0, 0, 63 }, { 127, 2000, L, 1, 128, 0, 63, 0 } } },
        { "overlapping segments meet at the midpoint; the end is cut at the edit's length",
          { { 0, 1000, 5000, 6000, 1, 1 }, { 900, 2000, 8000, 9100, 1, 1 } },
          1800, 20000,
          { { 0, 950, L, 5000, 5000, 0, 0, 128 }, { 950, 1800, L, 7100, 8050, 0, 128, 0 } } },
        { "a speed outside 0.5-1.5 and an unmapped stretch are game data, one piece",
          { { 0, 1000, 0, 2000, 1, 1 }, { 1000, 2000, 0, 0, 1, 0 } },
          2500, 20000,
          { { 0, 2500, G, 0, 0, 0, 0, 0 } } },
    };
    for (const PlanCase& c : cases) {
        MusicEdit  e = editOf(c.segs, c.N, c.F);
        MusicPiece p[kMusicMaxPieces];
        // The same FLAC length goes in the edit and in the call, so these cases test the planning
        // alone and not a mismatch of files.
        int        n = vslMusicPlan(&e, c.F, p, kMusicMaxPieces);
        ASSERT_EQ(n, (int)c.want.size()) << c.what;
        for (int i = 0; i < n; i++) {
            const PieceWant& w = c.want[i];
            EXPECT_EQ(p[i].start, w.start) << c.what << " piece " << i;
            EXPECT_EQ(p[i].end, w.end) << c.what << " piece " << i;
            EXPECT_EQ(p[i].kind, w.kind) << c.what << " piece " << i;
            EXPECT_EQ(p[i].fadeIn, w.fadeIn) << c.what << " piece " << i;
            EXPECT_EQ(p[i].fadeOut, w.fadeOut) << c.what << " piece " << i;
            if (w.kind == L) {
                EXPECT_DOUBLE_EQ(p[i].speed, w.speed) << c.what << " piece " << i;
                // Copied pieces have a whole-number offset that must match exactly. Resampled ones
                // have a computed fractional position, so a tiny tolerance is allowed.
                if (w.speed == 0)
                    EXPECT_EQ(p[i].offset, w.offset) << c.what << " piece " << i;
                else
                    EXPECT_NEAR(p[i].position, w.position, 1e-9) << c.what << " piece " << i;
            }
        }
    }
    // More pieces than room: the rest is dropped.
    std::vector<MusicSegment> many;
    // Only odd segments are mapped to the FLAC, so game data and FLAC pieces alternate and far
    // more than four pieces result.
    for (uint32_t i = 0; i < 20; i++)
        many.push_back({ 1000 * i, 1000 * i + 500, 1000 * i, 1000 * i + 500, 1, (i & 1) });
    MusicEdit  e = editOf(many, 20000, 40000);
    // Exactly as large as the limit passed below; the plan must stop there and not write past it.
    MusicPiece p[4];
    EXPECT_EQ(vslMusicPlan(&e, 40000, p, 4), 4);
}

TEST(VslMusic, SegmentGainsAndTheSoftClip)
{
    std::vector<MusicSegment> segs = { { 0, 1000, 0, 1000, 1.6f, 1 } };
    MusicEdit                 e    = editOf(segs, 1000, 1000, 0.8f);
    // A segment's own gain is kept when it differs clearly from the track's: 1.6 against 0.8 is a
    // factor of two. A small difference such as 0.88 against 0.8 falls back to the track's gain.
    EXPECT_EQ(vslMusicSegmentGain(&e, &segs[0]), 1.6f);  // 6 dB apart
    segs[0].gain = 0.88f;                                // 0.83 dB
    EXPECT_EQ(vslMusicSegmentGain(&e, &segs[0]), 0.8f);
    segs[0].gain = 1.6f;
    e.fadeStart  = 900;
    e.fadeEnd    = 1500;  // the fade reaches into the segment
    // The same clear difference as before, but a fade that overlaps the segment, here frames 900
    // to 999, forces the track's gain.
    EXPECT_EQ(vslMusicSegmentGain(&e, &segs[0]), 0.8f);

    bool over = false;
    // Values up to 0.891251 pass unchanged. Above that a tanh curve bends them, and since 0.891251
    // + 0.10874897 is just under 1, the result stays below full scale.
    EXPECT_EQ(vslMusicSoftClip(0.5, &over), 0.5);
    EXPECT_FALSE(over);
    double c = vslMusicSoftClip(1.2, &over);
    EXPECT_TRUE(over);
    EXPECT_LT(c, 1.0);
    EXPECT_NEAR(c, 0.891251 + 0.10874897 * std::tanh((1.2 - 0.891251) / 0.10874897), 1e-15);
    EXPECT_EQ(vslMusicSoftClip(-1.2, &over), -c);
    EXPECT_EQ(vslMusicSoftClip(0.95, &over), 0.891251 + 0.10874897 * std::tanh((0.95 - 0.891251) / 0.10874897));
    // The flag tells whether the input exceeded 1.0, not whether the curve was used. The call must
    // clear it itself, as the one before had left it true.
    EXPECT_FALSE(over);
}

// ---- The reference render, straight from the formulas ---------------------

struct Reference {
    // One row of 16 filter taps for each of 512 fractions of a frame. The extra row 512 is there
    // because the render blends row i0 with row i0 + 1, and i0 can be 511.
    double sinc[513][16];
    Reference()
    {
        for (int i = 0; i <= 512; i++) {
            double sum = 0;
            for (int j = 0; j < 16; j++) {
                double x = (j - 7) - i / 512.0;
                // A Blackman window, zero from 8 frames out. The centre is tap 7 shifted by the
                // row's fraction.
                double w = std::fabs(x / 8) < 1 ? 0.42 + 0.5 * std::cos(M_PI * x / 8) + 0.08 * std::cos(2 * M_PI * x / 8) : 0;
                // At x = 0 the quotient would be 0 / 0, so its limit, 0.97, is used.
                double k = x != 0 ? std::sin(0.97 * M_PI * x) / (M_PI * x) : 0.97;
                sinc[i][j] = w * k;
                sum += sinc[i][j];
            }
            // Makes the taps of each row add up to 1, so that a constant signal keeps its level
            // whatever the fraction.
            for (int j = 0; j < 16; j++)
                sinc[i][j] /= sum;
        }
    }
};

// The fade is a straight line from 1 down to fadeGain. For songEdit, which fades from 45000 to
// 50000 down to 0.25, frame 47500 gives 1 - 2500 * 0.75 / 5000 = 0.625.
double fadeOf(const MusicEdit& e, int64_t x)
{
    if (e.fadeEnd == 0 || x < e.fadeStart)
        return 1.0;
    if (x >= e.fadeEnd)
        return e.fadeGain;
    return 1 - (double)(x - e.fadeStart) * (1 - e.fadeGain) / (double)(e.fadeEnd - e.fadeStart);
}

// Takes the song as interleaved stereo and the game's data as mono. For each output frame it adds
// up the pieces that reach it, then clips and rounds. The count of samples over full scale is
// added to clipped, which the caller must set to 0 first.
std::vector<int16_t> referenceRender(const MusicEdit& e, const MusicPiece* p, int n, const std::vector<int16_t>& song,
                                     const std::vector<int16_t>& game, uint64_t* clipped)
{
    static Reference     R;
    int64_t              F = (int64_t)song.size() / 2;
    // Frames before the start or past the end of the song count as silence, so the 16 taps may
    // reach over either end.
    auto                 flac = [&](int64_t i, int side) { return i < 0 || i >= F ? 0 : song[2 * i + side]; };
    std::vector<int16_t> out(2 * (size_t)e.gameFrames);
    for (int64_t x = 0; x < e.gameFrames; x++) {
        // Summed in float while the terms are worked out in double. The test compares sample for
        // sample, so another precision here could change how a sample rounds.
        float acc[2] = { 0, 0 };
        for (int k = 0; k < n; k++) {
            // A piece sounds beyond its own range by its fade lengths, so two pieces overlap
            // around each boundary with a crossfade.
            int64_t s = p[k].start, t = p[k].end, fi = p[k].fadeIn, fo = p[k].fadeOut;
            if (x < s - fi || x >= t + fo)
                continue;
            double w = 1.0;
            // A raised cosine across 2 * fi frames, centred on the piece's start. The previous
            // piece's fade-out below is 1 minus the same curve, so with equal lengths the two
            // weights add up to 1 at every frame.
            if (fi && x < s + fi)
                w *= 0.5 - 0.5 * std::cos(M_PI * ((double)(x - (s - fi)) + 0.5) / (2.0 * fi));
            if (fo && x >= t - fo)
                w *= 1.0 - (0.5 - 0.5 * std::cos(M_PI * ((double)(x - (t - fo)) + 0.5) / (2.0 * fo)));
            for (int side = 0; side < 2; side++) {
                double v;
                if (p[k].kind == kMusicPieceKindGame) {
                    // The game's data goes to both sides with the crossfade weight alone; the
                    // piece gain and the fade-out apply to the FLAC only.
                    v = (x < (int64_t)game.size() ? game[x] : 0) * w;
                } else if (p[k].speed == 0) {
                    v = flac(x + p[k].offset, side) * (w * p[k].gain * fadeOf(e, x));
                } else {
                    // The position is worked out from the piece's start for each frame, not by
                    // repeated adding, so no rounding error builds up.
                    double pos = p[k].position + ((double)x - (double)s) * p[k].speed;
                    double fl  = std::floor(pos);
                    // Splits the fraction into a table row and a remainder for blending. Position
                    // 136.272 gives 139.264: row 139, blended 0.264 of the way to row 140.
                    double ph  = (pos - fl) * 512;
                    int    i0  = (int)ph;
                    double f   = ph - i0;
                    double sum = 0;
                    // Tap 7 falls on the whole frame fl, so the filter reads from fl - 7 to fl +
                    // 8.
                    for (int j = 0; j < 16; j++)
                        sum += (R.sinc[i0][j] * (1 - f) + R.sinc[i0 + 1][j] * f) * flac((int64_t)fl - 7 + j, side);
                    v = sum * (w * p[k].gain * fadeOf(e, x));
                }
                acc[side] += (float)v;
            }
        }
        for (int side = 0; side < 2; side++) {
            double y = acc[side] / 32768.0, a = std::fabs(y);
            if (a > 1.0)
                ++*clipped;
            if (a > 0.891251)
                y = (y < 0 ? -1 : 1) * (0.891251 + 0.10874897 * std::tanh((a - 0.891251) / 0.10874897));
            double r    = std::nearbyint(y * 32768.0);
            out[2 * x + side] = (int16_t)(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
        }
    }
    return out;
}

std::vector<int16_t> decodeGame(const std::vector<uint8_t>& adpcm)
{
    // Each ADPCM byte holds two 4-bit samples, so the output has twice as many samples as the
    // input has bytes. Decoding starts from a zeroed state.
    std::vector<int16_t> out(adpcm.size() * 2);
    WinstrmSource        s = {};
    winstrmDecodeAdpcm(&s, adpcm.data(), (uint32_t)adpcm.size(), out.data());
    return out;
}

// A music bank whose sample file 1 is the game's track of the edit.
std::vector<uint8_t> gameTrack(uint32_t frames)
{
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; i++)
        pcm[i] = (int16_t)(9000 * std::sin(i * 0.0123) + 3000 * std::sin(i * 0.31));
    return imaEncode(pcm);
}

std::string writeBank(const TempDir& dir, const std::vector<uint8_t>& track1)
{
    QsdTestBank b;
    // Sample files are numbered from 0. The first is 64 bytes of filler, which puts the track at
    // index 1, the number editOf gives the edit.
    b.files = { std::vector<uint8_t>(64, 0x77), track1 };
    std::vector<uint8_t> image = qsdWrite(b);
    // Built from the iterator pair, because the image is binary and a C string would end at its
    // first zero byte.
    return dir.write("MUSIC.QSD", std::string(image.begin(), image.end()));
}

const uint32_t kSongFrames = 60000, kEditFrames = 50000;
const std::vector<MusicSegment> kSegments = {
    { 0, 1000, 0, 0, 1.0f, 0 },                 // the game's lead-in
    { 1000, 20000, 3000, 22000, 0.8f, 1 },      // speed 1
    { 20000, 20600, 0, 0, 1.0f, 0 },            // a gap of the game's data
    { 20600, 40000, 22600, 42039, 1.6f, 1 },    // speed 1.00201, 6 dB up
    { 40000, 50000, 42039, 52039, 0.8f, 1 },    // into the fade
};

// The edit points at kSegments, which lasts for the whole program, so it can be returned by value.
MusicEdit songEdit()
{
    MusicEdit e = editOf(kSegments, kEditFrames, kSongFrames, 0.8f);
    e.fadeStart = 45000;
    e.fadeEnd   = 50000;
    e.fadeGain  = 0.25f;
    return e;
}

TEST(VslMusic, RendersTheUsersFlacThroughThePlanToTheFormulas)
{
    TempDir              dir;
    std::vector<int16_t> song = flacTestSong(kSongFrames, 2, 7, 28000.0);
    ASSERT_TRUE(flacEncode(song, 2, 44100, dir.file("first.flac")));
    std::vector<uint8_t> adpcm = gameTrack(kEditFrames);
    std::string          bank  = writeBank(dir, adpcm);
    MusicEdit            e     = songEdit();

    LogCapture log;
    ASSERT_EQ(vslMusicOpen(&e, 1, dir.path().c_str(), bank.c_str()), 1);
    EXPECT_TRUE(log.has("music: track 1 Test Artist - First Song: " + dir.file("first.flac") +
                        ", 3 FLAC pieces, 2 from the game's data\n"));
    EXPECT_TRUE(log.has("music: 1 of 1 tracks from " + dir.path() + "\n"));
    ASSERT_EQ(vslMusicAttach(0, 0), 1);
    EXPECT_TRUE(log.has("music: track 1 (Test Artist - First Song) starts at 0 ms from " + dir.file("first.flac")));
    // Without waiting for the full render, frames it has not reached yet would read as silence and
    // the comparison would fail.
    ASSERT_EQ(vslMusicWaitComplete(0, kWaitForMs), 1);

    std::vector<int16_t> got(2 * kEditFrames + 200);
    // Asks for 100 frames more than the edit has, to check the silence after its end.
    vslMusicRead(0, 0, kEditFrames + 100, got.data());
    MusicPiece p[kMusicMaxPieces];
    // The pieces come from vslMusicPlan itself, which has its own test above; what is checked
    // independently here is the rendering of them.
    int        n       = vslMusicPlan(&e, kSongFrames, p, kMusicMaxPieces);
    uint64_t   clipped = 0;
    std::vector<int16_t> want = referenceRender(e, p, n, song, decodeGame(adpcm), &clipped);
    int bad = 0;
    // Stops reporting after ten differences, as one early mistake could otherwise report up to
    // 100000 samples.
    for (uint32_t i = 0; i < 2 * kEditFrames && bad < 10; i++)
        if (got[i] != want[i])
            ADD_FAILURE() << "sample " << i << " (frame " << i / 2 << "): " << got[i] << " want " << want[i], bad++;
    for (uint32_t i = 2 * kEditFrames; i < got.size(); i++)
        ASSERT_EQ(got[i], 0) << "past the edit's end";
    EXPECT_GT(clipped, 0u);  // the 6 dB segment goes over full scale
    EXPECT_EQ(vslMusicNotReady(), 0u);
    vslMusicClose();
    // The head and the full render both count theirs; the head may still be under way at the close.
    size_t      at    = log.text().find(" frames not ready (silence); ");
    ASSERT_NE(at, std::string::npos);
    // The marker text is 29 characters long, so this reads the number that follows it.
    uint64_t    over  = strtoull(log.text().c_str() + at + 29, nullptr, 10);
    EXPECT_GE(over, clipped);
    EXPECT_LE(over, 2 * clipped);
    EXPECT_TRUE(log.has(" samples over full scale in the renders (soft-clipped)\n"));
    // Only the edit's 50000 frames count as played; the 100 read past its end do not.
    EXPECT_TRUE(log.has("music: 50000 frames played from the renders, 0 frames not ready"));
}

TEST(VslMusic, FindsFilesByNameOrTitleAndRejectsOtherReleases)
{
    TempDir              dir;
    std::vector<int16_t> song = flacTestSong(kSongFrames, 1, 3, 9000.0);
    ASSERT_TRUE(flacEncode(song, 1, 44100, dir.file("Test Artist - First Song.flac")));
    // Found although case, track number and suffix differ, because the song name "Second Tune"
    // occurs in the file name.
    ASSERT_TRUE(flacEncode(song, 1, 44100, dir.file("07 second tune (live).FLAC")));
    ASSERT_TRUE(flacEncode(song, 1, 48000, dir.file("third.flac")));
    std::vector<int16_t> longer = song;
    // A single extra frame is enough for refusal: the segments refer to exact frames, so a song of
    // another length may be another release.
    longer.push_back(0);
    ASSERT_TRUE(flacEncode(longer, 1, 44100, dir.file("fourth.flac")));
    dir.write("fifth.flac", "not a flac at all");
    std::string bank = writeBank(dir, gameTrack(kEditFrames));

    MusicEdit e[6];
    // All six edits begin as the same song. The first keeps the file name "first.flac", which does
    // not exist here, and so has to be found by its title.
    for (MusicEdit& x : e)
        x = songEdit();
    e[1].name = "Other Band - Second Tune";
    e[1].file = "second.flac";
    e[2].name = "Third - Three";
    e[2].file = "third.flac";
    e[3].name = "Fourth - Four";
    e[3].file = "fourth.flac";
    e[4].name = "Fifth - Five";
    e[4].file = "fifth.flac";
    e[5].name = "Sixth - Six";
    e[5].file = "sixth.flac";
    // The bank holds sample files 0 and 1 only, so this edit lacks both its FLAC and its game
    // data.
    e[5].track = 4;  // no such sample file
    LogCapture log;
    ASSERT_EQ(vslMusicOpen(e, 6, dir.path().c_str(), bank.c_str()), 2);
    const std::string d = dir.path();
    // Fragments instead of whole lines, because the temporary folder's path stands between some of
    // them.
    const char*       want[] = {
        "music: track 1 Test Artist - First Song: " ,
        " (found by title), 3 FLAC pieces, 2 from the game's data\n",
        "07 second tune (live).FLAC (found by song name), 3 FLAC pieces",
        "music: track 1 Third - Three: ",
        "third.flac has 60000 frames at 48000 Hz, 1 channels; the edit needs 60000 frames at 44100 Hz (another release or rip): the game's music\n",
        "fourth.flac has 60001 frames at 44100 Hz, 1 channels; the edit needs 60000 frames",
        "fifth.flac is not a readable FLAC: the game's music\n",
        "music: track 4: the game's data is 0 samples, the edit 50000: lead-ins and gaps silent\n",
        "music: track 4 Sixth - Six: no \"sixth.flac\" in ",
        "music: 2 of 6 tracks from ",
    };
    for (const char* w : want)
        EXPECT_TRUE(log.has(w)) << w << "\n" << log.text();
    EXPECT_EQ(vslMusicAttach(2, 44100), 0);
    EXPECT_TRUE(log.has("music: track 1 Third - Three at 1000 ms: the game's music\n"));
    // The position is in frames at 44100 Hz, so 22050 is logged as 500 ms.
    EXPECT_EQ(vslMusicAttach(1, 22050), 1);
    EXPECT_TRUE(log.has("music: track 1 (Other Band - Second Tune) resumes at 500 ms from "));
    vslMusicClose();
}

TEST(VslMusic, ReadsPastTheHeadAreSilentUntilTheFullRenderReachesThem)
{
    TempDir                   dir;
    // Longer than the two-second head of 88200 frames, so that part of the song exists only after
    // the full render.
    const uint32_t            N    = 100000;
    std::vector<int16_t>      song = flacTestSong(N, 2, 11, 12000.0);
    ASSERT_TRUE(flacEncode(song, 2, 44100, dir.file("first.flac")));
    std::vector<MusicSegment> segs = { { 0, N, 0, N, 1.0f, 1 } };
    MusicEdit                 e    = editOf(segs, N, N);
    std::string               bank = writeBank(dir, gameTrack(N));
    ASSERT_EQ(vslMusicOpen(&e, 1, dir.path().c_str(), bank.c_str()), 1);

    std::vector<int16_t> buf(2 * 200);
    // The two-second head is rendered without being asked.
    ASSERT_TRUE(waitFor([&] {
        // Frames 88100 to 88199 are the last of the head. A nonzero sample in the final one shows
        // that the head is finished.
        vslMusicRead(0, 88100, 100, buf.data());
        return buf[198] != 0 || buf[199] != 0;
    }));
    // The polling above may have counted frames as not ready too, so only the growth from here on
    // is checked.
    uint64_t before = vslMusicNotReady();
    // Half of these 100 frames, up to 88199, lie in the head. The other 50 read as silence and are
    // counted.
    vslMusicRead(0, 88150, 100, buf.data());
    EXPECT_NE(buf[98], 0);
    for (int i = 100; i < 200; i++)
        EXPECT_EQ(buf[i], 0);
    EXPECT_EQ(vslMusicNotReady() - before, 50u);

    // Attaching is what starts the full render; until then only the head exists.
    ASSERT_EQ(vslMusicAttach(0, 0), 1);
    ASSERT_EQ(vslMusicWaitComplete(0, kWaitForMs), 1);
    vslMusicRead(0, 88150, 100, buf.data());
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(buf[i], song[2 * 88150 + i]) << i;  // speed 1 at gain 1: the song itself
    vslMusicRead(0, N - 10, 100, buf.data());         // past the end: silence, all ready
    EXPECT_EQ(vslMusicNotReady() - before, 50u);
    vslMusicClose();
}

// The sample-file table's count and offset are the bank's claims: a hostile
// bank gives -1 (the game's lead-ins silent), never a large allocation.
TEST(VslMusic, SampleFileTablesMustFitTheirMaximumAndTheFile)
{
    TempDir       dir;
    QsdTestBank   b;
    QsdTestLayout lay;
    b.files                    = { std::vector<uint8_t>(64, 0x77), std::vector<uint8_t>(20, 1) };
    const std::vector<uint8_t> good = qsdWrite(b, &lay);
    const uint32_t             size = (uint32_t)good.size();
    // Makes sure that a table of 64 entries of 8 bytes would really pass the end of this file, as
    // one of the cases needs.
    ASSERT_LT(size, lay.fileAt + 64 * 8);
    struct Case {
        const char* what;
        uint32_t    count, at, cut;
        int         want;
    };
    // The count and the offset stand at bytes 32 and 36, so a usable header takes 40 bytes and a
    // cut at 39 must fail. Two cases aim at 32-bit arithmetic: 0x80000000 entries of 8 bytes wrap
    // to a size of 0, and 0xFFFFFFF8 + 16 wraps to 8, which would look as if it fitted.
    const Case cases[] = {
        { "the bank as written", 2, lay.fileAt, size, 2 },
        { "no sample files", 0, lay.fileAt, size, 0 },
        { "a table ending at the file's end", 2, size - 16, size, 2 },
        { "a count of 0xFFFFFFFF", 0xFFFFFFFFu, lay.fileAt, size, -1 },
        { "a count of 0x80000000", 0x80000000u, lay.fileAt, size, -1 },
        { "one more than the maximum", 65, lay.fileAt, size, -1 },
        { "the maximum, past the file's end", 64, lay.fileAt, size, -1 },
        { "a table one byte past the end", 2, size - 15, size, -1 },
        { "an offset that wraps 32 bits", 2, 0xFFFFFFF8u, size, -1 },
        { "a header cut short", 2, lay.fileAt, 39, -1 },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        qsdPut32(image, 32, c.count);
        qsdPut32(image, 36, c.at);
        image.resize(c.cut);
        const std::string path = dir.write("MUSIC.QSD", std::string(image.begin(), image.end()));
        MusicSampleFile   got[64] = {};
        EXPECT_EQ(vslMusicQsdRead(path.c_str(), got, 64), c.want) << c.what;
    }
    MusicSampleFile got[2] = {};
    // The cases left a damaged bank at this path, so the good one is written again.
    const std::string path = dir.write("MUSIC.QSD", std::string(good.begin(), good.end()));
    ASSERT_EQ(vslMusicQsdRead(path.c_str(), got, 2), 2);
    for (int i = 0; i < 2; i++) {
        const uint8_t* r = good.data() + lay.fileAt + 8 * i;
        // Each entry is two little-endian 32-bit numbers, the offset and then the size.
        EXPECT_EQ(got[i].offset, (uint32_t)(r[0] | r[1] << 8 | r[2] << 16 | r[3] << 24)) << i;
        EXPECT_EQ(got[i].size, (uint32_t)(r[4] | r[5] << 8 | r[6] << 16 | r[7] << 24)) << i;
    }
    // A table with more entries than the caller has room for is an error, not a shortened result.
    EXPECT_EQ(vslMusicQsdRead(path.c_str(), got, 1), -1);
}

TEST(VslMusic, FetchesFlacAndGameFramesAnywhere)
{
    TempDir              dir;
    std::vector<int16_t> song = flacTestSong(30000, 1, 5, 15000.0);
    ASSERT_TRUE(flacEncode(song, 1, 44100, dir.file("m.flac")));
    MusicFlacSource* f = vslMusicFlacOpen(dir.file("m.flac").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vslMusicFlacFrames(f), 30000u);
    EXPECT_EQ(vslMusicFlacChannels(f), 1u);
    std::vector<uint8_t> adpcm = gameTrack(70000);
    // Decoded in one go from the start. Each ADPCM sample depends on those before it, so a fetch
    // that jumps must still arrive at these same values.
    std::vector<int16_t> game  = decodeGame(adpcm);
    MusicAdpcmSource*    a     = vslMusicAdpcmCreate(adpcm.data(), (uint32_t)adpcm.size());
    // Forward, back, far ahead, across the ends.
    const int64_t at[] = { 0, 100, 5000, 4990, 29990, 20000, -5, 12, 69990, 33000, 33001, 66000 };
    for (int64_t x : at) {
        int16_t out[2 * 40];
        flacFetch(f, x, 20, out);
        for (int i = 0; i < 20; i++) {
            int64_t k = x + i;
            // Positions outside the source read as 0, so from 30000 on the FLAC gives silence
            // while the game's data still has sound.
            int16_t v = k >= 0 && k < 30000 ? song[k] : 0;
            ASSERT_EQ(out[2 * i], v) << x << "+" << i;
            ASSERT_EQ(out[2 * i + 1], v) << x << "+" << i;  // mono on both sides
        }
        adpcmFetch(a, x, 20, out);
        for (int i = 0; i < 20; i++) {
            int64_t k = x + i;
            int16_t v = k >= 0 && k < 70000 ? game[k] : 0;
            ASSERT_EQ(out[2 * i], v) << x << "+" << i;
            ASSERT_EQ(out[2 * i + 1], v) << x << "+" << i;
        }
    }
    vslMusicAdpcmDestroy(a);
    vslMusicFlacClose(f);
}

}  // namespace
