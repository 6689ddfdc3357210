/*
 * Lays out images, fonts and groups as little-endian byte strings. Each builder reserves a zeroed
 * header and table, then appends the data and writes its offset into the reserved fields, so an
 * offset has to be taken from the string's size just before the append. Offsets count from the
 * start of the builder's own string. An image or font can therefore be placed in a group or
 * library unchanged.
 */
#include "support/primart.h"

#include "support/qalwriter.h"

namespace {
// Overwrites in place, so the two bytes must already exist; bits above 16 are dropped.
void put16(std::string& s, size_t at, uint32_t v)
{
    s[at]     = char(v & 0xFF);
    s[at + 1] = char(v >> 8 & 0xFF);
}
void put32(std::string& s, size_t at, uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}
void add16(std::string& s, uint32_t v)
{
    s.append(2, '\0');
    put16(s, s.size() - 2, v);
}

// A zero word, the number of colours, then the colours, two bytes each.
std::string palette(const std::vector<uint16_t>& colours)
{
    std::string p;
    add16(p, 0);
    add16(p, uint32_t(colours.size()));
    for (uint16_t c : colours)
        add16(p, c);
    return p;
}
}  // namespace

std::string primArtQuadrants(const uint16_t (&colours)[4])
{
    PrimArtImage img;
    PrimArtFrame f{512, 480, 0, 0, {}};
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 512; x++)
            f.pixels.push_back(uint8_t((x >= 256 ? 1 : 0) + (y >= 200 ? 2 : 0)));
    img.frames.push_back(f);
    img.palettes.push_back({colours[0], colours[1], colours[2], colours[3]});
    return primArtImage(img);
}

std::string primArtRle(const std::vector<uint8_t>& bytes)
{
    // Room for the record's length, filled in at the end.
    std::string out(2, '\0');
    std::string literal;
    auto flush = [&] {
        // Literal pieces stop at 127 bytes because a count byte of 0x80 or more marks a run.
        for (size_t at = 0; at < literal.size(); at += 127) {
            const std::string part = literal.substr(at, 127);
            out += char(part.size());
            out += part;
        }
        literal.clear();
    };
    for (size_t i = 0; i < bytes.size();) {
        size_t n = 1;
        // The cap is the largest count a 16-bit field holds; a longer run continues as a new one.
        while (i + n < bytes.size() && bytes[i + n] == bytes[i] && n < 65535)
            n++;
        if (n < 3) {
            literal.append(reinterpret_cast<const char*>(&bytes[i]), n);
        } else {
            // Waiting literals go out first to keep the bytes in order.
            flush();
            // Zero runs have their own form at any length, without a value byte: five zeros give
            // 00 05 00.
            if (bytes[i] == 0) {
                out += '\0';
                add16(out, uint32_t(n));
            } else if (n <= 127) {
                // Three 7s give 83 07. Longer runs use a bare 0x80, the value and a 16-bit count:
                // two hundred 9s give 80 09 C8 00.
                out += char(0x80 + n);
                out += char(bytes[i]);
            } else {
                out += char(0x80);
                out += char(bytes[i]);
                add16(out, uint32_t(n));
            }
        }
        i += n;
    }
    flush();
    // The length includes these two bytes, so it must fit in 16 bits along with them.
    put16(out, 0, uint32_t(out.size()));
    return out;
}

std::string primArtImage(const PrimArtImage& image)
{
    const size_t frames = image.frames.size();
    std::string  s(20 + 16 * frames, '\0');
    put16(s, 0, uint32_t(frames));
    put16(s, 2, image.flags);
    if (frames) {
        put16(s, 4, image.frames[0].width);
        put16(s, 6, image.frames[0].height);
    }
    put16(s, 16, image.bits);
    // With nothing appended yet, this is where the first frame's data will start: 36 for one
    // frame.
    put32(s, 8, uint32_t(s.size()));
    for (size_t f = 0; f < frames; f++) {
        const PrimArtFrame& fr = image.frames[f];
        const size_t        e  = 20 + 16 * f;
        put16(s, e, fr.width);
        put16(s, e + 2, fr.height);
        put32(s, e + 4, uint32_t(s.size()));
        // Negative hot spots keep their two's complement form: -1 is stored as FF FF.
        put16(s, e + 8, uint16_t(fr.hotX));
        put16(s, e + 10, uint16_t(fr.hotY));
        put32(s, e + 12, fr.material);
        const std::string data = image.compressed ? primArtRle(fr.pixels)
                                                  : std::string(fr.pixels.begin(), fr.pixels.end());
        s += data;
        // Keeps the next frame, or the palettes, at an even offset.
        while (s.size() % 2)
            s += '\0';
    }
    if (!image.palettes.empty()) {
        put32(s, 12, uint32_t(s.size()));
        for (const std::vector<uint16_t>& p : image.palettes) {
            std::string block = palette(p);
            // 516 is the 4-byte palette header plus 256 colours of two bytes, so several palettes
            // sit at a fixed stride. A single palette keeps its own length.
            if (image.palettes.size() > 1)
                block.resize(516, '\0');  // one full block per frame
            s += block;
        }
    }
    return s;
}

std::string primArtFont(const PrimArtFont& font)
{
    // A 24-byte header and ten bytes per glyph; fields not set below stay zero, including the
    // palette offset when there is no palette.
    std::string s(24 + 10 * font.glyphs.size(), '\0');
    put16(s, 0, uint32_t(font.glyphs.size()));
    put16(s, 2, font.flags);
    put16(s, 8, font.width);
    put16(s, 10, font.height);
    put16(s, 20, font.bits);
    for (size_t i = 0; i < font.glyphs.size(); i++) {
        const PrimArtGlyph& g = font.glyphs[i];
        const size_t        e = 24 + 10 * i;
        s[e] = char(g.u), s[e + 1] = char(g.v), s[e + 2] = char(g.width), s[e + 3] = char(g.height);
        s[e + 4] = char(g.dx), s[e + 5] = char(g.dy), s[e + 6] = char(g.advance), s[e + 7] = char(g.box);
        put16(s, e + 8, g.code);
    }
    put32(s, 4, uint32_t(s.size()));
    s.append(font.bitmap.begin(), font.bitmap.end());
    while (s.size() % 2)
        s += '\0';
    if (!font.palette.empty()) {
        put32(s, 16, uint32_t(s.size()));
        s += palette(font.palette);
    }
    return s;
}

std::string primArtGroup(const std::vector<std::pair<uint32_t, std::string>>& assets)
{
    std::string s(4 + 8 * assets.size(), '\0');
    put32(s, 0, uint32_t(assets.size()));
    for (size_t i = 0; i < assets.size(); i++) {
        // Assets start at multiples of 8: with one asset the table ends at 12 and the data begins
        // at 16. The padding comes before the offset is stored.
        while (s.size() % 8)
            s += '\0';
        put32(s, 4 + 8 * i, assets[i].first);
        put32(s, 8 + 8 * i, uint32_t(s.size()));
        s += assets[i].second;
    }
    return s;
}

std::string primArtLibrary(const std::vector<std::pair<uint32_t, std::string>>& entries)
{
    QalLibrary lib;
    for (const auto& e : entries)
        lib.groups.push_back({e.first, {qalPlain(e.second)}});
    return qalBuild(lib);
}
