/*
 * Assembles AVI files, stream formats and Cinepak frames as byte strings, and runs ffmpeg on
 * request. Everything nests from the inside out: each wrapper takes a finished body and puts its
 * size in front, so a body must be complete before it is wrapped. AVI fields are little-endian and
 * Cinepak fields big-endian, hence the two sets of helpers.
 */
#include "support/aviwriter.h"

#include <cstdlib>

namespace {
std::string le32s(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string le16s(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string be24s(uint32_t v) { return std::string{char(v >> 16), char(v >> 8), char(v)}; }
std::string be16s(uint16_t v) { return std::string{char(v >> 8), char(v)}; }

// The size field leaves out the header and the pad byte: a 3-byte body has size 3 but takes 12
// bytes in the file.
std::string chunk(const std::string& id, const std::string& body)
{
    std::string out = id + le32s(uint32_t(body.size())) + body;
    if (body.size() & 1)
        out += '\0';
    return out;
}
std::string list(const std::string& type, const std::string& body) { return chunk("LIST", type + body); }
}  // namespace

std::string be32s(uint32_t v) { return be16s(uint16_t(v >> 16)) + be16s(uint16_t(v)); }

// Writes the header list, then movi, then idx1. The RIFF size is 0 at first and patched once the
// whole length is known.
std::string aviFile(const std::vector<AviTestStream>& streams, bool offsetsFromMovi)
{
    std::string hdrl = chunk("avih", std::string(56, '\0'));
    for (const AviTestStream& s : streams) {
        uint32_t length = s.length;
        // A length of 0 means count it: bytes divided by the sample size for streams that have
        // one, otherwise one per chunk.
        if (!length)
            for (const std::string& c : s.chunks)
                length += s.sampleSize ? uint32_t(c.size()) / s.sampleSize : 1;
        std::string strh = s.type + (s.type == "vids" ? std::string("cvid") : std::string(4, '\0')) + le32s(0) +
                           le16s(0) + le16s(0) + le32s(0) + le32s(s.scale) + le32s(s.rate) + le32s(s.start) +
                           le32s(length) + le32s(0) + le32s(0xFFFFFFFF) + le32s(s.sampleSize) + le16s(0) + le16s(0) +
                           le16s(16) + le16s(16);
        hdrl += list("strl", chunk("strh", strh) + chunk("strf", s.format));
    }
    std::string head = "RIFF" + le32s(0) + "AVI " + list("hdrl", hdrl);
    // movi: the chunks interleaved, round robin over the streams
    std::string movi, idx;
    // The 8 bytes skipped are the LIST id and size that list() puts before the type.
    const size_t moviType = head.size() + 8;  // position of "movi" in the file
    size_t       most     = 0;
    for (const AviTestStream& s : streams)
        most = s.chunks.size() > most ? s.chunks.size() : most;
    for (size_t k = 0; k < most; k++)
        for (size_t n = 0; n < streams.size(); n++) {
            const AviTestStream& s = streams[n];
            // Shorter streams simply drop out of the later rounds.
            if (k >= s.chunks.size())
                continue;
            // Two decimal digits of stream number, then the kind: "00dc" for video in stream 0,
            // "01wb" for audio in stream 1.
            const std::string id = std::string{char('0' + n / 10), char('0' + n % 10)} + (s.type == "auds" ? "wb" : "dc");
            const size_t at      = 4 + movi.size();  // header offset from the movi type field
            movi += chunk(id, s.chunks[k]);
            // Chunks without a given flag count as key frames.
            const uint32_t flags = k < s.flags.size() ? s.flags[k] : 0x10;
            // Index offsets may count from the movi type field, making the first chunk 4, or from
            // the start of the file. The size is the unpadded one.
            idx += id + le32s(flags) + le32s(uint32_t(offsetsFromMovi ? at : moviType + at)) +
                   le32s(uint32_t(s.chunks[k].size()));
        }
    std::string file = head + list("movi", movi) + chunk("idx1", idx);
    const std::string size = le32s(uint32_t(file.size() - 8));
    file.replace(4, 4, size);
    return file;
}

// The fields add up to the 40 bytes stated first; compression must supply at least four
// characters.
std::string aviBitmapFormat(int32_t width, int32_t height, const char* compression, uint16_t bits)
{
    return le32s(40) + le32s(uint32_t(width)) + le32s(uint32_t(height)) + le16s(1) + le16s(bits) +
           std::string(compression, 4) + std::string(20, '\0');
}

std::string aviWaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    // Two channels of 16 bits give an align of 4, and so 88200 bytes a second at 22050 Hz.
    const uint16_t align = uint16_t(channels * bits / 8);
    return le16s(tag) + le16s(channels) + le32s(rate) + le32s(rate * align) + le16s(align) + le16s(bits) + le16s(0);
}

// Cinepak sizes include their own header: 4 bytes here, 12 for a strip and 10 for a frame.
std::string cinepakChunk(uint8_t id, const std::string& body)
{
    return std::string(1, char(id)) + be24s(uint32_t(body.size() + 4)) + body;
}

std::string cinepakStrip(uint8_t id, uint16_t top, uint16_t left, uint16_t bottom, uint16_t right,
                         const std::string& chunks)
{
    return std::string(1, char(id)) + be24s(uint32_t(chunks.size() + 12)) + be16s(top) + be16s(left) +
           be16s(bottom) + be16s(right) + chunks;
}

std::string cinepakFrame(uint8_t flags, uint16_t width, uint16_t height, const std::vector<std::string>& strips)
{
    std::string body;
    for (const std::string& s : strips)
        body += s;
    return std::string(1, char(flags)) + be24s(uint32_t(body.size() + 10)) + be16s(width) + be16s(height) +
           be16s(uint16_t(strips.size())) + body;
}

// The 8x4 picture is two 4x4 blocks. Frame 0 codes both, and later frames leave the first block as
// it was, so they depend on the frames before them.
AviTestStream cinepakGreyMovie(uint8_t grey, int frames)
{
    // As a flag word, first has just its top bit set, which selects codebook entry 0 in a partial
    // update.
    const std::string g(4, char(grey)), entry = g + std::string(2, '\0'), first = be32s(0x80000000u);
    // the codebooks in each form: whole, in part, of 6-byte entries and of
    // 4-byte ones (their colour 0); the flag words: a V4 block then a V1
    // block, or a block left and a coded V4 block
    const std::string key = cinepakChunk(0x24, g) + cinepakChunk(0x26, g) + cinepakChunk(0x20, entry) +
                            cinepakChunk(0x22, entry) +
                            cinepakChunk(0x30, first + std::string(4, '\0') + std::string(1, '\0'));
    // 0x60000000 starts with the bits 0, 1, 1: leave the first block, code the second, and as V4
    // with four indices.
    const std::string skip = cinepakChunk(0x31, be32s(0x60000000u) + std::string(4, '\0'));
    // The two sets swap entry sizes between the codebooks, so two later frames in a row cover the
    // four partial forms.
    const std::string inter[2] = {cinepakChunk(0x25, first + g) + cinepakChunk(0x23, first + entry) + skip,
                                  cinepakChunk(0x21, first + entry) + cinepakChunk(0x27, first + g) + skip};
    AviTestStream     video;
    video.format = aviBitmapFormat(8, 4);
    for (int i = 0; i < frames; i++) {
        video.chunks.push_back(i == 0 ? cinepakFrame(0, 8, 4, {cinepakStrip(0x10, 0, 0, 4, 8, key)})
                                      : cinepakFrame(1, 8, 4, {cinepakStrip(0x11, 0, 0, 4, 8, inter[i % 2])}));
        video.flags.push_back(i == 0 ? 0x10u : 0u);
    }
    return video;
}

bool ffmpegAvailable() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// The arguments go through the shell unchanged, so the caller quotes its paths. Existing output
// files are overwritten, and ffmpeg's messages are discarded.
bool ffmpegRun(const std::string& arguments)
{
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
