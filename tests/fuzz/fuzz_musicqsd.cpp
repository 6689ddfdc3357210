// Random bytes as the music bank whose sample-file table the music renderer
// reads to match the game's tracks, through a file as the renderer takes names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzfolder.h"
#include "sound/vslmusic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInFolder in;
    fuzzWriteFile("MUSIC.QSD", std::string(reinterpret_cast<const char*>(data), size));
    MusicSampleFile records[64];
    const int n = vslMusicQsdRead("MUSIC.QSD", records, 64);
    if (n < -1 || n > 64)
        std::abort();
    return 0;
}
