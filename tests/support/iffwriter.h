#pragma once
// Builds chunk files byte by byte: 8-byte headers {four-character id, u32
// length}, nested chunks sized when they are closed.
#include <cstdint>
#include <string>
#include <vector>

class IffWriter {
public:
    IffWriter& begin(const char* id);  // a container; its length is filled in by end()
    IffWriter& end();
    IffWriter& chunk(const char* id, const std::string& body);
    IffWriter& header(const char* id, uint32_t length);  // a header that may lie

    IffWriter& u32(uint32_t v);
    IffWriter& u16(uint16_t v);
    IffWriter& f32(float v);
    IffWriter& bytes(const std::string& b);
    IffWriter& pad4();  // zeros to the next multiple of 4

    const std::string& data() const { return out_; }

private:
    std::string         out_;
    std::vector<size_t> open_;
};

// Little-endian words into a body.
std::string iffWords(const std::vector<uint32_t>& words);
