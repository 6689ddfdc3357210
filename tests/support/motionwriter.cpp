/*
 * Writes motion data, low byte first, for tests. The building calls only gather pieces: tracks,
 * stream and markers each grow in call order, and bytes() sets them behind a 12-byte header
 * without changing the writer. The stream is neither sorted nor checked, so the caller's order of
 * initial and running keys is the order stored. motionBank then joins finished motions behind an
 * index of ids and offsets.
 */
#include "support/motionwriter.h"

namespace {
void put16(std::string* s, int v)
{
    s->push_back(char(v & 0xFF));
    s->push_back(char((v >> 8) & 0xFF));
}
void put32(std::string* s, uint32_t v)
{
    put16(s, int(v & 0xFFFF));
    put16(s, int(v >> 16));
}
// Counts from start, not from the whole string, so a key is padded alike even after raw bytes of
// an odd length.
void pad4(std::string* s, size_t start)
{
    while ((s->size() - start) % 4)
        s->push_back('\0');
}
}  // namespace

MotionWriter::MotionWriter(uint16_t frames, uint32_t frameTime, bool wide)
    : frames_(frames), frameTime_(frameTime), wide_(wide)
{
}

MotionWriter& MotionWriter::track(uint8_t joints, uint8_t flags, uint8_t second)
{
    tracks_ += std::string{char(joints), char(flags), char(second), '\0'};
    return *this;
}

MotionWriter& MotionWriter::extraBlock()
{
    extra_ = true;
    return *this;
}

MotionWriter& MotionWriter::markerExtra()
{
    markerExtra_ = true;
    return *this;
}

void MotionWriter::angle(std::string* out, int v, bool delta) const
{
    if (wide_)
        put16(out, v);
    else
        out->push_back(char(delta ? int8_t(v) : uint8_t(v)));
}

MotionWriter& MotionWriter::initialPrimary(uint32_t event, Triple root, const std::vector<Triple>& joints)
{
    const size_t start = stream_.size();
    put32(&stream_, 0x7);
    put16(&stream_, 0);
    put16(&stream_, 0);
    put32(&stream_, event);
    for (int v : root)
        put16(&stream_, v);
    for (const Triple& j : joints)
        for (int v : j)
            angle(&stream_, v, false);
    pad4(&stream_, start);
    return *this;
}

MotionWriter& MotionWriter::initialSecond(uint32_t keyFlags, Triple root, const std::vector<Triple>& joints)
{
    const size_t start = stream_.size();
    put32(&stream_, keyFlags);
    put16(&stream_, 0);
    // Filler as long as the zero word and the event that the primary key has in this place, 2 + 4
    // bytes.
    if (keyFlags & 1)
        stream_ += std::string(6, 'x');
    if (keyFlags & 2)
        for (int v : root)
            put16(&stream_, v);
    if (keyFlags & 4)
        for (const Triple& j : joints)
            for (int v : j)
                angle(&stream_, v, false);
    pad4(&stream_, start);
    return *this;
}

MotionWriter& MotionWriter::key(uint32_t track, uint16_t time, const std::vector<std::pair<int, Triple>>& deltas,
                                const Triple* rootDelta, const uint32_t* event)
{
    // The track takes the top four bits, the event bit 0, the root bit 1 and the joints bits 2 to
    // 27: track 1 with a root delta and joint 3 gives 0x10000022. Name a joint once at most, as
    // its single bit stands for one set of deltas.
    uint32_t flags = track << 28;
    if (event)
        flags |= 1;
    if (rootDelta)
        flags |= 2;
    for (const auto& d : deltas)
        flags |= 4u << d.first;
    const size_t start = stream_.size();
    put32(&stream_, flags);
    put16(&stream_, time);
    if (event) {
        put16(&stream_, 0);
        put32(&stream_, *event);
    }
    if (rootDelta)
        for (int v : *rootDelta)
            put16(&stream_, v);
    for (int j = 0; j < 26; j++)  // deltas in joint order, as the flags name them
        for (const auto& d : deltas)
            if (d.first == j)
                for (int v : d.second)
                    angle(&stream_, v, true);
    pad4(&stream_, start);
    return *this;
}

MotionWriter& MotionWriter::raw(const std::string& bytes)
{
    stream_ += bytes;
    return *this;
}

MotionWriter& MotionWriter::marker(int16_t time, Triple pos, int16_t extra)
{
    markers_.push_back({time, int16_t(pos[0]), int16_t(pos[1]), int16_t(pos[2]), extra});
    return *this;
}

std::string MotionWriter::bytes() const
{
    std::string out;
    put16(&out, (frames_ & 0x7FFF) | (extra_ ? 0x8000 : 0));
    // A track entry is four bytes, and its count goes in the upper half of this byte, which has
    // room for 15.
    out.push_back(char((tracks_.size() / 4) << 4));
    out.push_back(char((wide_ ? 0x80 : 0) | (markerExtra_ ? 0x10 : 0)));
    put32(&out, frameTime_);
    std::string body = tracks_;
    if (extra_)
        body += std::string(100, 'e');
    body += stream_;
    put32(&body, 0);
    // Counted from the end of the 12-byte header. 0 can mean no markers because the closing word
    // always puts a real block later.
    const uint32_t markerOffset = markers_.empty() ? 0 : uint32_t(body.size());
    if (!markers_.empty()) {
        put16(&body, int(markers_.size()));
        put16(&body, 0);
        for (const auto& m : markers_)
            for (int i = 0; i < (markerExtra_ ? 5 : 4); i++)
                put16(&body, m[size_t(i)]);
    }
    put32(&out, markerOffset);
    return out + body;
}

std::string motionBank(const std::vector<std::pair<uint32_t, std::string>>& motions, int form, uint16_t k)
{
    std::string head;
    if (form == 1)
        head = std::string("\xFF\0\0\0\0\0\0\0", 8);
    std::string index;
    put16(&index, k);
    put16(&index, int(motions.size()));
    const size_t stride = (2 * size_t(k) + 1) * 4;
    // Offsets count from the data base: the bank's start, or 16 in the long form.
    const size_t base    = form == 2 ? 16 : 0;
    // Where the first motion lands. One motion with k = 1 has 4 bytes of index and a 12-byte
    // entry, which gives 16 in form 0, 24 in form 1 and 16 in form 2.
    size_t       at      = head.size() + (form == 2 ? 16 : 0) + index.size() + motions.size() * stride - base;
    std::string  entries, data;
    for (const auto& m : motions) {
        put32(&entries, m.first);
        if (stride >= 8) {  // k = 0 leaves no room for the offset
            put32(&entries, uint32_t(at));
            entries += std::string(stride - 8, '\0');
        }
        data += m.second;
        at += m.second.size();
    }
    std::string out;
    if (form == 2) {
        put32(&out, 0x2A81511Cu);
        out += std::string(12, '\0');
    }
    return out + head + index + entries + data;
}
