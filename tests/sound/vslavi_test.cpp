/*
 * Builds small AVI files in memory, writes them to a temporary directory and checks what the
 * vslStand functions make of them: return codes, stream data, decoded pixels and log lines.
 * video() and audio() make streams whose content tells frame and byte position, aviFile() joins
 * them, and Opened holds the file for a scope. Streams and frame decoders are released by the test
 * itself, decoders before their stream. The tests against ffmpeg are skipped without it.
 */
#include "sound/vslavi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/aviwriter.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
// FNV-1a, 64 bit: each byte is xored in before the multiplication. It has to agree with the sum in
// the log line that the audio read test expects.
uint64_t fnv(const std::string& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// A solid 8 x 4 Cinepak frame of one grey level; key frames load their codebook,
// others only paint the right block with entry 1.
std::string greyFrame(uint8_t level, bool key)
{
    const std::string e = std::string(4, char(level)) + std::string(2, '\0');
    if (key)
        return cinepakFrame(0, 8, 4,
                            {cinepakStrip(0x10, 0, 0, 4, 8,
                                          cinepakChunk(0x22, e + e) + cinepakChunk(0x32, std::string(2, '\0')))});
    // As a codebook mask 0x40000000 loads entry 1 and leaves entry 0. In the vector chunk the same
    // word is read bit by bit: 0 skips the left block, 1 codes the right one, the next 0 makes it
    // V1, and the index byte picks entry 1. The left block thus keeps the grey of the last key
    // frame.
    return cinepakFrame(0, 8, 4,
                        {cinepakStrip(0x11, 0, 0, 4, 8,
                                      cinepakChunk(0x23, be32s(0x40000000u) + e) +
                                          cinepakChunk(0x31, be32s(0x40000000u) + std::string(1, '\1')))});
}

// Frame i has the level 10 + i, so a pixel tells which frame painted it: in video(12, 6) frame 8
// shows 16 on the left, from key frame 6, and 18 on the right. keyEvery must not be 0, as it
// divides.
AviTestStream video(int frames, int keyEvery)
{
    AviTestStream s;
    s.format = aviBitmapFormat(8, 4);
    for (int i = 0; i < frames; i++) {
        s.chunks.push_back(greyFrame(uint8_t(10 + i), i % keyEvery == 0));
        s.flags.push_back(i % keyEvery == 0 ? 0x10 : 0);
    }
    return s;
}

// Mono 16-bit sound, 2 bytes a sample. The byte pattern 0, 7, 14 and so on runs on from chunk to
// chunk and repeats after 256 bytes, so a read from a wrong place shows unless it is off by a
// multiple of 256.
AviTestStream audio(uint32_t rate, const std::vector<size_t>& chunkBytes)
{
    AviTestStream s;
    s.type = "auds";
    s.rate = rate;
    s.sampleSize = 2;
    s.format     = aviWaveFormat(1, 1, rate, 16);
    uint8_t next = 0;
    for (size_t n : chunkBytes) {
        std::string c(n, '\0');
        for (char& b : c)
            b = char(next++ * 7);
        s.chunks.push_back(c);
    }
    return s;
}

struct Opened {
    AviFile*   file = nullptr;
    HRESULT    result;
    Opened(const std::string& path) { result = vslStandAVIFileOpenA(&file, path.c_str(), 0, nullptr); }
    ~Opened()
    {
        if (file)
            vslStandAVIFileRelease(file);
    }
    // Type 0 counts streams of every kind, another type only its own, so n = 1 with the video type
    // is the second video stream. The caller releases what it gets.
    AviStream* stream(int n, DWORD type = 0)
    {
        AviStream* s = nullptr;
        EXPECT_EQ(vslStandAVIFileGetStream(file, &s, type, n), AVIERR_OK);
        return s;
    }
};

// Eight streams are the limit: a ninth makes the open refuse the whole file instead of dropping
// the extra stream.
TEST(VslAvi, OpensUpToEightStreams)
{
    TempDir dir;
    for (int count : {8, 9}) {
        std::vector<AviTestStream> streams(size_t(count), audio(8000, {64}));
        const std::string          path = dir.write("s" + std::to_string(count) + ".avi", aviFile(streams));
        LogCapture                 log;
        Opened                     f(path);
        EXPECT_EQ(f.result, count == 8 ? AVIERR_OK : AVIERR_BADFORMAT) << count;
        EXPECT_EQ(log.has("is not an AVI file we can read"), count == 9);
    }
}

TEST(VslAvi, RefusesWhatItCannotRead)
{
    TempDir     dir;
    std::string good = aviFile({video(2, 1)});
    std::string noIndex = good.substr(0, good.find("idx1"));
    // Bytes 4 to 7 hold the RIFF size, the file length less 8. It is corrected for the shortened
    // file so that the missing index is the one thing wrong. Only the low two bytes are computed,
    // which is enough below 64 KB.
    noIndex.replace(4, 4, std::string{char(noIndex.size() - 8), char((noIndex.size() - 8) >> 8), 0, 0});
    // Starts as a junk pointer, so the null seen after the first failed open was put there by the
    // call.
    AviFile* file = reinterpret_cast<AviFile*>(1);
    EXPECT_EQ(vslStandAVIFileOpenA(nullptr, "x", 0, nullptr), AVIERR_BADPARAM);
    LogCapture log;
    // what cannot be opened is named with why
    EXPECT_EQ(vslStandAVIFileOpenA(&file, dir.file("missing.avi").c_str(), 0, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    EXPECT_TRUE(log.has("avi: cannot open \"" + dir.file("missing.avi") + "\": ")) << log.text();
    EXPECT_EQ(vslStandAVIFileOpenA(&file, dir.mkdir("folder.avi").c_str(), 0, nullptr), AVIERR_FILEOPEN);
    EXPECT_TRUE(log.has("avi: cannot open \"" + dir.file("folder.avi") + "\": ")) << log.text();
    EXPECT_EQ(vslStandAVIFileOpenA(&file, dir.write("w.avi", good).c_str(), 1, nullptr), AVIERR_READONLY);
    EXPECT_TRUE(log.has("only reading is supported")) << log.text();
    EXPECT_EQ(vslStandAVIFileOpenA(&file, dir.write("n.avi", noIndex).c_str(), 0, nullptr), AVIERR_BADFORMAT);
    EXPECT_EQ(vslStandAVIFileOpenA(&file, dir.write("r.avi", "RIFX" + good.substr(4)).c_str(), 0, nullptr),
              AVIERR_BADFORMAT);
    // a file named in the game's own way still opens
    dir.write("Movie/Logo.AVI", good);
    Opened byGameName((dir.path() + "\\movie\\LOGO.avi"));
    EXPECT_EQ(byGameName.result, AVIERR_OK);
}

// A format block or a frame claiming more bytes than the file holds is refused
// before anything is allocated for it.
TEST(VslAvi, SizesPastTheFileEndAreRefused)
{
    TempDir           dir;
    const std::string good = aviFile({video(2, 1)});
    // Returns a copy with v written little-endian at the offset, so each file below differs from
    // the good one in one size field.
    const auto        put  = [](std::string s, size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++)
            s[at + k] = char(v >> (8 * k));
        return s;
    };
    // The size follows the four letters of the tag. 0xFFFFFF00 is so near the top of 32 bits that
    // adding 256 or more wraps to a small number, which a check by plain 32-bit addition could let
    // pass.
    Opened hugeFormat(dir.write("f.avi", put(good, good.find("strf") + 4, 0xFFFFFF00u)));
    EXPECT_EQ(hugeFormat.result, AVIERR_BADFORMAT);

    // the second index entry's size
    Opened hugeFrame(dir.write("i.avi", put(good, good.find("idx1") + 8 + 16 + 12, 0x7FFFFFF0u)));
    // The patched field lies past the 8-byte idx1 header, one 16-byte entry and 12 bytes of the
    // second. One bad frame does not refuse the file: frame 0 still decodes and frame 1 gives
    // null.
    ASSERT_EQ(hugeFrame.result, AVIERR_OK);
    AviStream*   v = hugeFrame.stream(0);
    AviGetFrame* g = vslStandAVIStreamGetFrameOpen(v, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(vslStandAVIStreamGetFrame(g, 0), nullptr);
    EXPECT_EQ(vslStandAVIStreamGetFrame(g, 1), nullptr);
    vslStandAVIStreamGetFrameClose(g);
    vslStandAVIStreamRelease(v);
}

TEST(VslAvi, IndexOffsetsFromMoviOrFileStartFindTheSameChunks)
{
    TempDir dir;
    for (bool fromMovi : {true, false}) {
        Opened f(dir.write("i.avi", aviFile({video(3, 1), audio(8000, {100, 50})}, fromMovi)));
        ASSERT_EQ(f.result, AVIERR_OK);
        AviStream* v = f.stream(0, kAviFourccVids);
        char       buf[256];
        LONG       bytes = 0, samples = 0;
        ASSERT_EQ(vslStandAVIStreamRead(v, 2, 1, buf, sizeof buf, &bytes, &samples), AVIERR_OK);
        EXPECT_EQ(std::string(buf, size_t(bytes)), greyFrame(12, true)) << fromMovi;
        AviStream* a = f.stream(0, kAviFourccAuds);
        // A count of 0 reads what fits the buffer and goes on past the first chunk: 100 + 50 bytes
        // are 75 samples.
        ASSERT_EQ(vslStandAVIStreamRead(a, 0, 0, buf, sizeof buf, &bytes, &samples), AVIERR_OK);
        EXPECT_EQ(samples, 75);
        EXPECT_EQ(std::string(buf, size_t(bytes)), audio(8000, {100, 50}).chunks[0] + audio(8000, {100, 50}).chunks[1]);
        vslStandAVIStreamRelease(v);
        vslStandAVIStreamRelease(a);
    }
}

TEST(VslAvi, StreamsDescribeThemselves)
{
    TempDir dir;
    Opened  f(dir.write("Logo.avi", aviFile({video(3, 1), audio(22050, {100}), video(1, 1)})));
    ASSERT_EQ(f.result, AVIERR_OK);
    AviStream* s[3] = {f.stream(0), f.stream(1), f.stream(2)};
    AviStream* none = reinterpret_cast<AviStream*>(1);
    EXPECT_EQ(vslStandAVIFileGetStream(f.file, &none, 0, 3), AVIERR_NODATA);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(vslStandAVIFileGetStream(nullptr, &none, 0, 0), AVIERR_BADHANDLE);
    // The second video stream is the third stream of the file. The call returns the same object as
    // s[2] with one more reference, hence the extra release.
    EXPECT_EQ(vslStandAVIFileGetStream(f.file, &none, kAviFourccVids, 1), AVIERR_OK);
    EXPECT_EQ(none, s[2]);
    vslStandAVIStreamRelease(none);

    AVISTREAMINFOA info;
    // The filler shows which bytes the call writes. The name and its zero take indexes 0 to 17, so
    // index 20 must still hold 0x55.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(vslStandAVIStreamInfoA(s[1], &info, sizeof info), AVIERR_OK);
    EXPECT_STREQ(info.szName, "Logo.avi Audio #1");
    EXPECT_EQ(info.fccType, kAviFourccAuds);
    EXPECT_EQ(info.dwSampleSize, 2u);
    EXPECT_EQ(info.dwSuggestedBufferSize, 100u) << "the largest chunk";
    EXPECT_EQ(info.dwLength, 50u);
    EXPECT_EQ(uint8_t(info.szName[20]), 0x55) << "only the name and its end are copied";
    vslStandAVIStreamInfoA(s[2], &info, sizeof info);
    EXPECT_STREQ(info.szName, "Logo.avi Video #2");
    EXPECT_EQ(vslStandAVIStreamInfoA(s[0], &info, -1), AVIERR_BADPARAM);

    LONG size = 0;
    // A null buffer asks for the size. With a buffer that is too small the call fails and puts the
    // size needed back into size, so the 4 below becomes 18.
    EXPECT_EQ(vslStandAVIStreamReadFormat(s[1], 0, nullptr, &size), AVIERR_OK);
    EXPECT_EQ(size, 18);
    char fmt[18];
    size = 4;
    EXPECT_EQ(vslStandAVIStreamReadFormat(s[1], 0, fmt, &size), AVIERR_BUFFERTOOSMALL);
    EXPECT_EQ(size, 18);
    EXPECT_EQ(vslStandAVIStreamStart(nullptr), -1);
    EXPECT_EQ(vslStandAVIStreamLength(s[0]), 3);
    for (AviStream* st : s)
        vslStandAVIStreamRelease(st);
}

TEST(VslAvi, TimeAndSamplesConvertByTheStreamRate)
{
    TempDir dir;
    Opened  f(dir.write("t.avi", aviFile({video(30, 1), audio(22050, {44100})})));
    ASSERT_EQ(f.result, AVIERR_OK);
    AviStream* v = f.stream(0);
    AviStream* a = f.stream(1);
    struct Case { AviStream* s; bool toSample; LONG in, want; };
    // Video rounds down and sound rounds up. At 15 frames a second 1066 ms is frame 15.99 and
    // gives 15; at 22050 samples a second 1 ms is 22.05 and gives 23. Results stop at the end of
    // the stream: 5000 ms would be frame 75 but gives 30, and sample 99999 gives the 1000 ms of
    // all 22050 samples.
    const Case kCases[] = {
        {v, true, 1000, 15},  {v, true, 1066, 15},  {v, true, 5000, 30}, {v, true, -1, -1},
        {a, true, 1, 23},     {a, true, 0, 0},      {v, false, 15, 1000}, {v, false, 1, 66},
        {a, false, 1, 1},     {a, false, 22050, 1000}, {a, false, 99999, 1000},
    };
    for (const Case& c : kCases) {
        const LONG got = c.toSample ? vslStandAVIStreamTimeToSample(c.s, c.in) : vslStandAVIStreamSampleToTime(c.s, c.in);
        EXPECT_EQ(got, c.want) << (c.s == v ? "video " : "audio ") << (c.toSample ? "ms " : "sample ") << c.in;
    }
    vslStandAVIStreamRelease(v);
    vslStandAVIStreamRelease(a);
}

TEST(VslAvi, AudioReadsFollowTheChunksAndCountEveryByte)
{
    TempDir       dir;
    // In samples the chunks hold 4096, 4096 and 50, together 8242. Positions and counts below are
    // in samples, while offsets into all are in bytes, twice as large.
    AviTestStream au   = audio(8000, {8192, 8192, 100});
    const std::string all = au.chunks[0] + au.chunks[1] + au.chunks[2];
    LogCapture    log;
    {
        // The inner scope ends before the summary is checked, because that line is written only
        // when the file is closed.
        Opened f(dir.write("a.avi", aviFile({au})));
        ASSERT_EQ(f.result, AVIERR_OK);
        AviStream* a = f.stream(0);
        std::vector<char> buf(20000);
        LONG bytes = 0, samples = 0;
        // count -1 in the middle of the first 4096-sample chunk: the rest of it
        ASSERT_EQ(vslStandAVIStreamRead(a, 1000, -1, buf.data(), LONG(buf.size()), &bytes, &samples), AVIERR_OK);
        EXPECT_EQ(samples, 3096);
        EXPECT_EQ(std::string(buf.data(), size_t(bytes)), all.substr(2000, 6192));
        // across a chunk boundary, limited by the buffer
        ASSERT_EQ(vslStandAVIStreamRead(a, 4000, 500, buf.data(), 400, &bytes, &samples), AVIERR_OK);
        // 400 bytes hold 200 of the 500 samples asked for. They start at byte 8000 and cross into
        // the second chunk at 8192.
        EXPECT_EQ(samples, 200);
        EXPECT_EQ(std::string(buf.data(), size_t(bytes)), all.substr(8000, 400));
        // no buffer: only the sizes, nothing read
        ASSERT_EQ(vslStandAVIStreamRead(a, 0, 300, nullptr, 0, &bytes, &samples), AVIERR_OK);
        EXPECT_EQ(bytes, 600);
        // the end of the stream, and the errors
        ASSERT_EQ(vslStandAVIStreamRead(a, 8190, 100, buf.data(), 2000, &bytes, &samples), AVIERR_OK);
        EXPECT_EQ(samples, 52);
        // Position 8242 is one past the last sample, but the buffer is judged first: only with
        // room for a sample does the position give AVIERR_FILEREAD, while sizes of 0 and of 1,
        // less than a 2-byte sample, bring their own errors.
        EXPECT_EQ(vslStandAVIStreamRead(a, 8242, 1, buf.data(), 2000, &bytes, &samples), AVIERR_FILEREAD);
        EXPECT_EQ(vslStandAVIStreamRead(a, 8242, 1, buf.data(), 0, &bytes, &samples), AVIERR_ERROR);
        EXPECT_EQ(vslStandAVIStreamRead(a, 8242, 1, buf.data(), 1, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
        EXPECT_EQ(vslStandAVIStreamRead(a, -1, 1, buf.data(), 10, &bytes, &samples), AVIERR_BADPARAM);
        EXPECT_EQ(vslStandAVIStreamRead(nullptr, 0, 1, buf.data(), 10, &bytes, &samples), AVIERR_BADHANDLE);
        EXPECT_EQ(vslStandAVIStreamRelease(a), 0u);
        EXPECT_FALSE(log.has("avi: ")) << "the stream holds the file: nothing closed yet";
    }
    char want[160];
    // Three reads delivered bytes; the size query and the failed reads are not counted. The sum
    // covers the bytes in the order they were handed out, so bytes 8000 to 8191, read twice, go in
    // twice.
    std::snprintf(want, sizeof want, "avi: \"a.avi Audio #1\": 3 reads, %zu bytes (FNV-1a 64 %016llx)\n",
                  size_t(6192 + 400 + 104),
                  (unsigned long long)fnv(all.substr(2000, 6192) + all.substr(8000, 400) + all.substr(16380, 104)));
    EXPECT_TRUE(log.has(want)) << log.text();
}

TEST(VslAvi, FramesDecodeFromTheKeyFrameOrOnFromTheLast)
{
    TempDir dir;
    Opened  f(dir.write("v.avi", aviFile({video(12, 6)})));
    ASSERT_EQ(f.result, AVIERR_OK);
    AviStream*   v = f.stream(0);
    AviGetFrame* g = vslStandAVIStreamGetFrameOpen(v, nullptr);
    ASSERT_NE(g, nullptr);
    // decodes is the number of chunks the step must decode; left and right are the greys of the
    // two blocks. left = 0 marks a step that expects no picture.
    struct Step { LONG frame; uint32_t decodes; uint8_t left, right; };
    // Decoding goes on from the last frame unless a key frame lies nearer to the one wanted. Frame
    // 3 decodes 0 to 3, then frame 5 needs just 4 and 5. Frame 10 starts at key frame 6 and
    // decodes 6 to 10. Going back to 2 starts again at 0.
    const Step kSteps[] = {
        {3, 4, 10, 13},   // from key frame 0
        {3, 0, 10, 13},   // the same frame again
        {5, 2, 10, 15},   // on from the last
        {10, 5, 16, 20},  // from key frame 6, past the last
        {2, 3, 10, 12},   // backwards: from key frame 0
        {12, 0, 0, 0},    // outside
    };
    for (const Step& s : kSteps) {
        const uint32_t before = vslAviChunksDecoded();
        auto*          dib    = (const BITMAPINFOHEADER*)vslStandAVIStreamGetFrame(g, s.frame);
        EXPECT_EQ(vslAviChunksDecoded() - before, s.decodes) << s.frame;
        if (!s.left) {
            EXPECT_EQ(dib, nullptr);
            continue;
        }
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(dib->biBitCount, 24);
        EXPECT_EQ(dib->biSizeImage, 24u * 4);
        // A 24-bit picture has no palette, so the pixels follow the header directly. Pixel 4 of a
        // row, at byte 12, is the first of the right block.
        const uint8_t* px = (const uint8_t*)(dib + 1);
        EXPECT_EQ(px[0], s.left) << s.frame;
        EXPECT_EQ(px[4 * 3], s.right) << s.frame;
        const char* name = nullptr;
        EXPECT_EQ(vslAviFrameOf(dib, &name), s.frame);
        EXPECT_STREQ(name, "v.avi Video #1");
    }
    EXPECT_EQ(vslStandAVIStreamGetFrameClose(nullptr), AVIERR_BADHANDLE);
    EXPECT_EQ(vslStandAVIStreamGetFrameClose(g), AVIERR_OK);
    vslStandAVIStreamRelease(v);
}

TEST(VslAvi, OnlySixteenFrameDecodersAreListed)
{
    TempDir dir;
    Opened  f(dir.write("v.avi", aviFile({video(2, 1), audio(8000, {10})})));
    ASSERT_EQ(f.result, AVIERR_OK);
    AviStream* v = f.stream(0);
    AviStream* a = f.stream(1);
    LogCapture log;
    EXPECT_EQ(vslStandAVIStreamGetFrameOpen(a, nullptr), nullptr);
    EXPECT_TRUE(log.has("only Cinepak to the stream's own format is supported"));
    std::vector<AviGetFrame*> open;
    for (int i = 0; i < 17; i++)
        open.push_back(vslStandAVIStreamGetFrameOpen(v, nullptr));
    const char* name = nullptr;
    auto* last = (const BITMAPINFOHEADER*)vslStandAVIStreamGetFrame(open[16], 1);
    ASSERT_NE(last, nullptr) << "the 17th works";
    // The unlisted decoder gives pictures as usual, but vslAviFrameOf() does not know them, while
    // those of the 16th decoder, open[15], are still found.
    EXPECT_EQ(vslAviFrameOf(last, &name), -1);
    EXPECT_STREQ(name, "?");
    EXPECT_EQ(vslAviFrameOf((const BITMAPINFOHEADER*)vslStandAVIStreamGetFrame(open[15], 1), &name), 1);
    for (AviGetFrame* g : open)
        vslStandAVIStreamGetFrameClose(g);
    vslStandAVIStreamRelease(v);
    vslStandAVIStreamRelease(a);
}

TEST(VslAvi, SaveOptionsFreeClearsTheFormatsOnly)
{
    AVICOMPRESSOPTIONS a = {}, b = {};
    char               block[4];
    // The format block is on the stack, so the call may clear the pointer but must not free it.
    // Its count of 1 covers a alone, so b keeps its pointer though it is in the list.
    a.lpFormat = block;
    a.cbFormat = 4;
    b.lpFormat = block;
    b.cbFormat = 4;
    b.fccType  = kAviFourccAuds;
    AVICOMPRESSOPTIONS* list[2] = {&a, &b};
    EXPECT_EQ(vslStandAVISaveOptionsFree(1, list), 0);
    EXPECT_EQ(a.lpFormat, nullptr);
    EXPECT_EQ(a.cbFormat, 0u);
    EXPECT_EQ(b.lpFormat, block);
}

// ffmpeg makes the movies; its own decoder gives the reference pixels and sound.
class VslAviFfmpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ffmpegAvailable())
            GTEST_SKIP() << "ffmpeg missing (scripts/setup.sh installs it)";
    }
    TempDir dir;
};

TEST_F(VslAviFfmpeg, CinepakFramesMatchFfmpegsDecoder)
{
    const std::string movie = dir.file("m.avi"), ref = dir.file("m.rgb");
    for (const char* size : {"176x144", "64x200"}) {
        ASSERT_TRUE(ffmpegRun(std::string("-f lavfi -i testsrc2=size=") + size +
                              ":rate=15 -t 2 -c:v cinepak -g 7 -min_strips 2 -max_strips 3 " + movie));
        // With passthrough ffmpeg neither repeats nor drops frames to hold a rate, so the
        // reference can be compared frame by frame.
        ASSERT_TRUE(ffmpegRun("-i " + movie + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + ref));
        const std::string want = readFile(ref);
        Opened            f(movie);
        ASSERT_EQ(f.result, AVIERR_OK);
        AviStream*   v = f.stream(0, kAviFourccVids);
        AviGetFrame* g = vslStandAVIStreamGetFrameOpen(v, nullptr);
        ASSERT_NE(g, nullptr);
        const LONG frames = vslStandAVIStreamLength(v);
        ASSERT_EQ(frames, 30);
        int w = 0, h = 0;
        std::sscanf(size, "%dx%d", &w, &h);
        ASSERT_EQ(want.size(), size_t(w) * h * 3 * frames);
        const int stride = (w * 3 + 3) & ~3;
        for (LONG n = 0; n < frames; n++) {
            auto* dib = (const BITMAPINFOHEADER*)vslStandAVIStreamGetFrame(g, n);
            ASSERT_NE(dib, nullptr);
            const uint8_t* px   = (const uint8_t*)(dib + 1);
            int            diff = 0;
            // The decoded picture is stored bottom-up as blue, green, red and the reference
            // top-down as red, green, blue, so row y is found at h - 1 - y and channel c is
            // compared with 2 - c.
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    for (int c = 0; c < 3; c++)
                        diff += px[(h - 1 - y) * stride + x * 3 + c] !=
                                uint8_t(want[((size_t(n) * h + y) * w + x) * 3 + 2 - c]);
            ASSERT_EQ(diff, 0) << size << " frame " << n;
        }
        vslStandAVIStreamGetFrameClose(g);
        vslStandAVIStreamRelease(v);
    }
}

TEST_F(VslAviFfmpeg, AudioReadsGiveFfmpegsStreamBytes)
{
    struct Case { const char* codec; const char* out; };
    const Case kCases[] = {
        {"pcm_s16le -ac 2", "-f s16le"},    // decoded by ffmpeg: the same samples
        {"pcm_u8", "-f u8"},
        {"adpcm_ima_wav", "-c:a copy -f data"},  // the compressed blocks as stored
    };
    for (const Case& c : kCases) {
        const std::string movie = dir.file("a.avi"), ref = dir.file("a.raw");
        ASSERT_TRUE(ffmpegRun("-f lavfi -i testsrc=size=32x32:rate=10 -f lavfi -i sine=frequency=300:sample_rate=22050 "
                              "-t 1.5 -c:v cinepak -c:a " + std::string(c.codec) + " " + movie)) << c.codec;
        ASSERT_TRUE(ffmpegRun("-i " + movie + " -map 0:a " + c.out + " " + ref)) << c.codec;
        const std::string want = readFile(ref);
        Opened            f(movie);
        ASSERT_EQ(f.result, AVIERR_OK);
        AviStream*     a = f.stream(0, kAviFourccAuds);
        AVISTREAMINFOA info;
        vslStandAVIStreamInfoA(a, &info, sizeof info);
        ASSERT_GT(info.dwSampleSize, 0u);
        std::string got;
        std::vector<char> buf(0x8000);
        // The position moves on by the samples returned, since a count of 0 reads as much as fits
        // the buffer. The check that samples is above 0 keeps an empty read from looping forever.
        for (LONG at = vslStandAVIStreamStart(a), end = at + vslStandAVIStreamLength(a); at < end;) {
            LONG bytes = 0, samples = 0;
            ASSERT_EQ(vslStandAVIStreamRead(a, at, 0, buf.data(), LONG(buf.size()), &bytes, &samples), AVIERR_OK);
            ASSERT_GT(samples, 0);
            got.append(buf.data(), size_t(bytes));
            at += samples;
        }
        EXPECT_EQ(got.size(), want.size()) << c.codec;
        EXPECT_TRUE(got == want) << c.codec;
        vslStandAVIStreamRelease(a);
    }
}
}  // namespace
