#include "support/qsdwriter.h"

#include <cstring>

namespace {
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at]     = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    put16(v, at, x & 0xFFFF);
    put16(v, at + 2, x >> 16);
}
}  // namespace

std::vector<uint8_t> qsdBuild(const std::vector<QsdTestVoice>& voices, const std::vector<QsdTestSample>& samples)
{
    size_t voiceAt  = 72;
    size_t sampleAt = voiceAt + 20 * voices.size();
    size_t fileAt   = sampleAt + 24 * samples.size();
    size_t dataAt   = fileAt + 8 * samples.size();
    size_t total    = dataAt;
    for (const QsdTestSample& s : samples)
        total += (s.data.size() + 3) & ~(size_t)3;
    std::vector<uint8_t> v(total, 0);
    memcpy(&v[0], "QSND", 4);
    memcpy(&v[4], "WIN ", 4);
    put32(v, 12, (uint32_t)dataAt);
    put32(v, 16, (uint32_t)voices.size());
    put32(v, 20, (uint32_t)voiceAt);
    put32(v, 24, (uint32_t)samples.size());
    put32(v, 28, (uint32_t)sampleAt);
    put32(v, 32, (uint32_t)samples.size());
    put32(v, 36, (uint32_t)fileAt);
    for (size_t i = 0; i < voices.size(); i++) {
        const QsdTestVoice& q = voices[i];
        size_t              r = voiceAt + 20 * i;
        put16(v, r, q.sample);
        put16(v, r + 2, q.pitch);
        v[r + 4]  = q.volume;
        v[r + 5]  = (uint8_t)q.pan;
        v[r + 6]  = q.attack;
        v[r + 7]  = q.decay;
        v[r + 8]  = q.sustainTime;
        v[r + 9]  = q.release;
        v[r + 10] = q.sustainLevel;
    }
    size_t data = dataAt;
    for (size_t i = 0; i < samples.size(); i++) {
        const QsdTestSample& s = samples[i];
        size_t               r = sampleAt + 24 * i;
        put16(v, r, s.noFile ? 0xFFFF : (uint32_t)i);
        put16(v, r + 2, s.flags);
        put32(v, r + 4, s.rate);
        put32(v, r + 12, s.loopStart);
        put32(v, fileAt + 8 * i, (uint32_t)data);
        put32(v, fileAt + 8 * i + 4, (uint32_t)s.data.size());
        if (!s.data.empty())
            memcpy(&v[data], s.data.data(), s.data.size());
        data += (s.data.size() + 3) & ~(size_t)3;
    }
    return v;
}

std::vector<uint8_t> pcm16(const std::vector<int16_t>& values)
{
    std::vector<uint8_t> v(values.size() * 2);
    for (size_t i = 0; i < values.size(); i++) {
        v[2 * i]     = (uint8_t)values[i];
        v[2 * i + 1] = (uint8_t)((uint16_t)values[i] >> 8);
    }
    return v;
}
