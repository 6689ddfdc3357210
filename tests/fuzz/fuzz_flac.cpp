// Random bytes as a user's FLAC song: opened through the music renderer's
// glue around libFLAC, then fetched in windows forwards, backwards, across
// the end and far away, as the renderer fetches.
// Seeds: `flac --force-raw-format --endian=little --sign=signed` on a few
// hundred frames of noise, at 8, 16 and 24 bits, mono and stereo, with block
// sizes from 16 to 4608 and with and without a seek table.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzfolder.h"
#include "sound/vslmusic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInFolder in;
    fuzzWriteFile("song.flac", std::string(reinterpret_cast<const char*>(data), size));
    MusicFlacSource* s = vslMusicFlacOpen("song.flac");
    if (!s)
        return 0;
    const int64_t total = int64_t(vslMusicFlacFrames(s) < (1u << 24) ? vslMusicFlacFrames(s) : (1u << 24));
    static std::vector<int16_t> out(2 * 8192);
    const struct {
        int64_t  first;
        uint32_t count;
    } kFetches[] = {{0, 4096}, {4096, 4096}, {100, 300}, {total - 50, 200}, {-20, 64}, {total / 2, 8192}, {total + 10, 16}, {7, 1}};
    for (const auto& f : kFetches)
        flacFetch(s, f.first, f.count, out.data());
    vslMusicFlacClose(s);
    return 0;
}
