#pragma once
// zlib-stream decoding and the checksums the PNG reader needs.
#include <cstddef>
#include <cstdint>

// Running CRC-32 (start with 0) and Adler-32 (start with 1).
uint32_t drvPngCrc32(uint32_t crc, const uint8_t* data, size_t length);
uint32_t drvPngAdler32(uint32_t adler, const uint8_t* data, size_t length);

// Inflates one zlib stream into exactly outLength bytes; 1 on success, 0 for a
// bad header, a bad deflate stream, output that does not fill the buffer
// exactly, or a wrong Adler-32. work: drvPngInflateWorkSize() bytes of scratch.
size_t drvPngInflateWorkSize();
int    drvPngInflate(const uint8_t* in, size_t inLength, uint8_t* out, size_t outLength, void* work);

// The same decoding with the input pulled in pieces (pull returns 0 at the
// end of the data) and the output handed on in order as it is made, through
// a window of bounded size: memory stays the same whatever the image's size.
// What was handed on before a failure is to be thrown away.
struct DrvInflateStream {
    size_t (*pull)(void* ctx, uint8_t* dst, size_t room);
    void (*push)(void* ctx, const uint8_t* data, size_t length);
    void* ctx;
};
int drvPngInflateStream(const DrvInflateStream* io, uint64_t outLength, void* work);
