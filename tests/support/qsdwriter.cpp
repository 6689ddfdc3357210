/*
 * Writes a sound bank as bytes: a 72-byte header, fixed-size tables, then the phrase, event and
 * keymap data, and the sample files last. All table positions are worked out first and the tables
 * zeroed; each data block is then appended and its offset written back into its table row. The
 * positions used are also gathered in a QsdTestLayout, from which a test can find any part again.
 */
#include "support/qsdwriter.h"

#include <cstring>

void qsdPut16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    // The two bytes must exist already; nothing grows here.
    v[at]     = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}

void qsdPut32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    qsdPut16(v, at, x & 0xFFFF);
    qsdPut16(v, at + 2, x >> 16);
}

namespace {
// Rounds up to a multiple of 4: 5 gives 8 and 8 stays 8.
size_t pad4(size_t n) { return (n + 3) & ~(size_t)3; }

void append(std::vector<uint8_t>& v, const std::vector<uint8_t>& bytes)
{
    // The header and table rows are multiples of 4 and each block is padded, so every block begins
    // on a 4-byte boundary.
    v.insert(v.end(), bytes.begin(), bytes.end());
    v.resize(pad4(v.size()), 0);
}
}  // namespace

std::vector<uint8_t> qsdWrite(const QsdTestBank& b, QsdTestLayout* layout)
{
    QsdTestLayout L;
    // Each sample has a row in the file table, even one marked noFile; the extra files follow.
    size_t        nFiles = b.samples.size() + b.files.size();
    L.voiceAt            = 72;
    // With two voices and one sample, samples start at 72 + 40 = 112 and files at 112 + 24 = 136.
    L.sampleAt           = L.voiceAt + 20 * (uint32_t)b.voices.size();
    L.fileAt             = L.sampleAt + 24 * (uint32_t)b.samples.size();
    L.phraseAt           = L.fileAt + 8 * (uint32_t)nFiles;
    L.trackAt            = L.phraseAt + 4 * (uint32_t)b.phrases.size();
    L.keymapAt           = L.trackAt + 16 * (uint32_t)b.tracks.size();
    std::vector<uint8_t> v(L.keymapAt + 4 * b.keymaps.size(), 0);

    memcpy(&v[0], "QSND", 4);
    memcpy(&v[4], "WIN ", 4);
    qsdPut32(v, 8, 0x51A7E5u);  // kept, not interpreted
    const uint32_t counts[][2] = { { (uint32_t)b.voices.size(), L.voiceAt },   { (uint32_t)b.samples.size(), L.sampleAt },
                                   { (uint32_t)nFiles, L.fileAt },             { (uint32_t)b.phrases.size(), L.phraseAt },
                                   { (uint32_t)b.tracks.size(), L.trackAt } };
    for (int i = 0; i < 5; i++) {
        // Five pairs of count and offset fill bytes 16 to 55. The keymap pair stands apart at 64,
        // and the bytes between stay 0.
        qsdPut32(v, 16 + 8 * i, counts[i][0]);
        qsdPut32(v, 20 + 8 * i, counts[i][1]);
    }
    qsdPut32(v, 64, (uint32_t)b.keymaps.size());
    qsdPut32(v, 68, L.keymapAt);

    for (size_t i = 0; i < b.voices.size(); i++) {
        const QsdTestVoice& q = b.voices[i];
        size_t              r = L.voiceAt + 20 * i;
        qsdPut16(v, r, q.sample);
        qsdPut16(v, r + 2, q.pitch);
        v[r + 4]  = q.volume;
        v[r + 5]  = (uint8_t)q.pan;
        v[r + 6]  = q.attack;
        v[r + 7]  = q.decay;
        v[r + 8]  = q.sustainTime;
        v[r + 9]  = q.release;
        v[r + 10] = q.sustainLevel;
        qsdPut16(v, r + 18, 0xBEEF);  // the loader writes the slot here
    }
    for (size_t i = 0; i < b.samples.size(); i++) {
        const QsdTestSample& s = b.samples[i];
        size_t               r = L.sampleAt + 24 * i;
        // Sample i uses file i, because the file table lists the samples' data first; 0xFFFF marks
        // a sample with no file.
        qsdPut16(v, r, s.noFile ? 0xFFFF : (uint32_t)i);
        qsdPut16(v, r + 2, s.flags);
        qsdPut32(v, r + 4, s.rate);
        qsdPut32(v, r + 8, 0xDDDDDDDDu);  // not kept
        qsdPut32(v, r + 12, s.loopStart);
        memcpy(&v[r + 16], s.kept, 6);
        qsdPut16(v, r + 22, 0xDDDD);  // not kept
    }
    for (size_t i = 0; i < b.phrases.size(); i++) {
        // The offset is the size before appending, so it has to be taken before append() moves the
        // end.
        L.phraseData.push_back((uint32_t)v.size());
        qsdPut32(v, L.phraseAt + 4 * i, (uint32_t)v.size());
        append(v, b.phrases[i]);
    }
    for (size_t i = 0; i < b.tracks.size(); i++) {
        const QsdTestTrack& t = b.tracks[i];
        size_t              r = L.trackAt + 16 * i;
        v[r]                  = t.volume;
        v[r + 1]              = (uint8_t)t.pan;
        v[r + 2]              = t.voice;
        v[r + 3]              = t.keymap;
        memcpy(&v[r + 4], t.kept, 4);
        memcpy(&v[r + 12], t.kept2, 2);
        qsdPut16(v, r + 14, 0xDDDD);  // not kept
        L.eventData.push_back((uint32_t)v.size());
        qsdPut32(v, r + 8, (uint32_t)v.size());
        // The stored offset points at these four filler bytes; the track's events begin 4 bytes
        // after it.
        std::vector<uint8_t> events = { 0xEE, 0xEE, 0xEE, 0xEE };
        events.insert(events.end(), t.events.begin(), t.events.end());
        append(v, events);
    }
    for (size_t i = 0; i < b.keymaps.size(); i++) {
        const QsdTestKeymap& k = b.keymaps[i];
        L.keymapData.push_back((uint32_t)v.size());
        qsdPut32(v, L.keymapAt + 4 * i, (uint32_t)v.size());
        // The key count is one byte, so a keymap holds at most 255 keys. Two filler bytes bring
        // the pairs to offset 4.
        std::vector<uint8_t> bytes = { k.first, (uint8_t)k.keys.size(), 0xEF, 0xBE };
        for (const auto& key : k.keys) {
            bytes.push_back(key.first);
            bytes.push_back((uint8_t)key.second);
        }
        append(v, bytes);
    }
    // Taken here because it covers everything except the file data, which is appended only below.
    L.tableSize = (uint32_t)v.size();
    qsdPut32(v, 12, L.tableSize);

    for (size_t i = 0; i < nFiles; i++) {
        const std::vector<uint8_t>& data = i < b.samples.size() ? b.samples[i].data : b.files[i - b.samples.size()];
        L.fileData.push_back((uint32_t)v.size());
        qsdPut32(v, L.fileAt + 8 * i, (uint32_t)v.size());
        // The size stored is the data's own, without the padding: 5 bytes are listed as 5 though
        // they take up 8.
        qsdPut32(v, L.fileAt + 8 * i + 4, (uint32_t)data.size());
        append(v, data);
    }
    if (layout)
        *layout = L;
    return v;
}

std::vector<uint8_t> qsdBuild(const std::vector<QsdTestVoice>& voices, const std::vector<QsdTestSample>& samples)
{
    // Phrases, tracks, keymaps and extra files stay empty; their header rows are still written,
    // with a count of 0 and a valid position, except that the file count equals the samples.
    QsdTestBank b;
    b.voices  = voices;
    b.samples = samples;
    return qsdWrite(b);
}

std::vector<uint8_t> pcm16(const std::vector<int16_t>& values)
{
    std::vector<uint8_t> v(values.size() * 2);
    for (size_t i = 0; i < values.size(); i++) {
        // Low byte first: -2 is 0xFFFE and gives FE FF.
        v[2 * i]     = (uint8_t)values[i];
        v[2 * i + 1] = (uint8_t)((uint16_t)values[i] >> 8);
    }
    return v;
}
