/*
 * Appends little-endian values and chunks to one growing string. begin stacks the offset of a
 * header with length 0, and end fills in the length of the innermost open container, so the calls
 * must pair up.
 */
#include "support/iffwriter.h"

#include <cstring>

IffWriter& IffWriter::begin(const char* id)
{
    open_.push_back(out_.size());
    return header(id, 0);
}

IffWriter& IffWriter::end()
{
    const size_t at     = open_.back();
    // The 8 header bytes don't count: a container at 0 holding one chunk with a 4-byte body ends
    // at 20 and gets length 12.
    const uint32_t size = uint32_t(out_.size() - at - 8);
    open_.pop_back();
    for (int i = 0; i < 4; i++)
        out_[at + 4 + i] = char(size >> (8 * i));
    return *this;
}

IffWriter& IffWriter::chunk(const char* id, const std::string& body)
{
    header(id, uint32_t(body.size()));
    return bytes(body);
}

IffWriter& IffWriter::header(const char* id, uint32_t length)
{
    out_.append(id, 4);
    return u32(length);
}

IffWriter& IffWriter::u32(uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out_ += char(v >> (8 * i));
    return *this;
}

IffWriter& IffWriter::u16(uint16_t v)
{
    out_ += char(v & 0xFF);
    out_ += char(v >> 8);
    return *this;
}

IffWriter& IffWriter::f32(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return u32(w);
}

IffWriter& IffWriter::bytes(const std::string& b)
{
    out_ += b;
    return *this;
}

IffWriter& IffWriter::pad4()
{
    // Counts from the start of the file, and zeros added inside an open container count towards
    // its length.
    while (out_.size() % 4)
        out_ += '\0';
    return *this;
}

std::string iffWords(const std::vector<uint32_t>& words)
{
    std::string s;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++)
            s += char(w >> (8 * i));
    return s;
}
