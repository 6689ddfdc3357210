/*
 * Encodes 16-bit samples to IMA ADPCM nibbles and has ffmpeg decode the same bytes for comparison.
 * Encoder carries the predictor and step index from sample to sample, so samples must be fed in
 * order through one instance.
 */
#include "support/adpcmenc.h"

#include <cstdio>
#include <cstdlib>

namespace {
const int kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};
// Indexed by the code without its sign bit: small differences shrink the step slowly, large ones
// grow it quickly.
const int kIndex[8] = { -1, -1, -1, -1, 2, 4, 6, 8 };

struct Encoder {
    int predictor = 0, index = 0;
    // Sample 100 from a fresh state: the step is 7, and 100, 93 and 90 pass the tests against 7, 3
    // and 1, giving code 7. The predictor moves by 0 + 7 + 3 + 1 = 11 and the index rises to 8, so
    // the next step is 16.
    int nibble(int sample)
    {
        int step = kSteps[index], diff = sample - predictor, code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        if (diff >= step) {
            code |= 4;
            diff -= step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
        }
        if (diff >= step >> 2)
            code |= 1;
        // follow the decoder exactly, so the error never accumulates
        int d = step >> 3;
        if (code & 4)
            d += step;
        if (code & 2)
            d += step >> 1;
        if (code & 1)
            d += step >> 2;
        predictor += code & 8 ? -d : d;
        predictor = predictor < -32768 ? -32768 : predictor > 32767 ? 32767 : predictor;
        index += kIndex[code & 7];
        // Keeps the index inside the 89 steps.
        index = index < 0 ? 0 : index > 88 ? 88 : index;
        return code;
    }
};

void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s.push_back((char)(v >> 8 * i));
}
}  // namespace

std::vector<uint8_t> imaEncode(const std::vector<int16_t>& samples)
{
    Encoder              e;
    // Rounds up: an odd last sample gets a byte whose high nibble stays 0.
    std::vector<uint8_t> out((samples.size() + 1) / 2);
    for (size_t i = 0; i < samples.size(); i++) {
        int code = e.nibble(samples[i]);
        out[i / 2] |= (uint8_t)(i & 1 ? code << 4 : code);
    }
    return out;
}

std::vector<int16_t> imaDecodeWithFfmpeg(const std::vector<uint8_t>& data, const std::string& folder)
{
    std::string file = "KVAG";
    put32(file, (uint32_t)data.size());
    put32(file, 22050);
    file.push_back(0);  // mono
    file.push_back(0);
    // Swaps the nibbles for ffmpeg's order: 0x21 becomes 0x12.
    for (uint8_t b : data)
        file.push_back((char)(uint8_t)(b << 4 | b >> 4));
    std::string in = folder + "/ref.vag", out = folder + "/ref.raw";
    FILE*       f  = fopen(in.c_str(), "wb");
    if (!f)
        return {};
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    // The paths stand in single quotes in a shell command, so the folder name must not contain
    // one.
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -f kvag -i '" + in + "' -f s16le -acodec pcm_s16le '" + out + "'";
    if (system(cmd.c_str()) != 0)
        return {};
    std::vector<int16_t> pcm;
    f = fopen(out.c_str(), "rb");
    if (!f)
        return {};
    uint8_t b[2];
    while (fread(b, 1, 2, f) == 2)
        pcm.push_back((int16_t)(b[0] | b[1] << 8));
    fclose(f);
    return pcm;
}
