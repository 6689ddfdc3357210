#pragma once
// Builds chunk streams byte by byte: 12-byte headers {type, body size, version},
// nested chunks sized when they are closed.
#include <cstdint>
#include <string>
#include <vector>

class ChunkWriter {
public:
    // Opens a chunk; its size is filled in by end().
    ChunkWriter& begin(uint32_t type, uint32_t version = 0x303);
    ChunkWriter& end();
    // A whole chunk with a given body, and a header whose size may lie.
    ChunkWriter& chunk(uint32_t type, const std::string& body, uint32_t version = 0x303);
    ChunkWriter& header(uint32_t type, uint32_t size, uint32_t version = 0x303);

    ChunkWriter& u32(uint32_t v);
    ChunkWriter& u16(uint16_t v);
    ChunkWriter& f32(float v);
    ChunkWriter& bytes(const std::string& b);

    const std::string& data() const { return out_; }

private:
    std::string         out_;
    std::vector<size_t> open_;
};

// A string chunk body as written: characters, then zeros to the next multiple of 4.
std::string chunkStringBody(const std::string& s);
