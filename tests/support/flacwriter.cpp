/*
 * Turns interleaved 16-bit samples into a FLAC file by building a WAV image in memory, saving it
 * beside the target and running the flac command line tool on it. The temporary WAV is deleted
 * once the encoder has run, whether or not it succeeded. A separate generator computes repeatable
 * samples in the same interleaved layout.
 */
#include "support/flacwriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
void put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
}  // namespace

bool flacEncode(const std::vector<int16_t>& samples, int channels, uint32_t rate, const std::string& path)
{
    std::vector<uint8_t> wav;
    uint32_t             bytes = (uint32_t)samples.size() * 2;
    for (char c : std::string("RIFF"))
        wav.push_back((uint8_t)c);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36.
    put32(wav, 36 + bytes);
    for (char c : std::string("WAVEfmt "))
        wav.push_back((uint8_t)c);
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, (uint32_t)channels);
    put32(wav, rate);
    put32(wav, rate * 2 * (uint32_t)channels);
    put16(wav, 2 * (uint32_t)channels);
    put16(wav, 16);
    for (char c : std::string("data"))
        wav.push_back((uint8_t)c);
    put32(wav, bytes);
    // The cast keeps the two's complement bits, so -2 is stored as FE FF.
    for (int16_t s : samples)
        put16(wav, (uint16_t)s);
    std::string wavPath = path + ".wav";
    FILE*       f       = fopen(wavPath.c_str(), "wb");
    if (!f)
        return false;
    fwrite(wav.data(), 1, wav.size(), f);
    fclose(f);
    std::string cmd = "flac --silent --force -o '" + path + "' '" + wavPath + "' 2>/dev/null";
    bool        ok  = system(cmd.c_str()) == 0;
    remove(wavPath.c_str());
    return ok;
}

std::vector<int16_t> flacTestSong(uint32_t frames, int channels, uint32_t seed, double amplitude)
{
    std::vector<int16_t> out((size_t)frames * channels);
    uint32_t             r     = seed;
    double               drift = 0.0;
    for (uint32_t i = 0; i < frames; i++) {
        r = r * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 lie in [0, 1), so each step is at most 0.01 either way.
        drift += ((double)(r >> 8) / 16777216.0 - 0.5) * 0.02;
        // The decay keeps the drift's size below 10 however many frames are made.
        drift *= 0.999;
        for (int c = 0; c < channels; c++) {
            double t = (double)i / 44100.0;
            double v = 0.5 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.3 * std::sin(2 * M_PI * 1375.0 * t + c) +
                       0.2 * drift;
            out[(size_t)i * channels + c] = (int16_t)std::lround(v * amplitude);
        }
    }
    return out;
}
