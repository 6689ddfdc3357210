#include "support/chunkwriter.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {
void putU32(std::string& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i));
}
}  // namespace

ChunkWriter& ChunkWriter::begin(uint32_t type, uint32_t version)
{
    header(type, 0, version);
    open_.push_back(out_.size());
    return *this;
}

ChunkWriter& ChunkWriter::end()
{
    EXPECT_FALSE(open_.empty()) << "ChunkWriter::end without begin";
    if (open_.empty()) return *this;
    const size_t start = open_.back();
    open_.pop_back();
    putU32(out_, start - 8, uint32_t(out_.size() - start));
    return *this;
}

ChunkWriter& ChunkWriter::chunk(uint32_t type, const std::string& body, uint32_t version)
{
    header(type, uint32_t(body.size()), version);
    return bytes(body);
}

ChunkWriter& ChunkWriter::header(uint32_t type, uint32_t size, uint32_t version)
{
    return u32(type).u32(size).u32(version);
}

ChunkWriter& ChunkWriter::u32(uint32_t v)
{
    out_.append(4, '\0');
    putU32(out_, out_.size() - 4, v);
    return *this;
}

ChunkWriter& ChunkWriter::u16(uint16_t v)
{
    out_.push_back(char(v));
    out_.push_back(char(v >> 8));
    return *this;
}

ChunkWriter& ChunkWriter::f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

ChunkWriter& ChunkWriter::bytes(const std::string& b)
{
    out_ += b;
    return *this;
}

std::string chunkStringBody(const std::string& s)
{
    std::string body = s;
    body.append(4 - s.size() % 4, '\0');
    return body;
}
