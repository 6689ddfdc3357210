/*
 * Assembles BMP files in memory as strings, all numbers little-endian. The pixel rows or
 * run-length data are encoded first by one of the two encoders, put into the spec's data, and then
 * wrapped with the headers and palette. Nothing checks that the data fits the stated size, bit
 * count or compression, so a test can describe a file whose parts disagree.
 */
#include "support/bmpwriter.h"

namespace {
void le16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}
void le32(std::string& s, uint32_t v)
{
    le16(s, v);
    le16(s, v >> 16);
}
}  // namespace

std::string bmpFile(const BmpSpec& b)
{
    std::string info;
    if (b.infoSize == 12) {
        le32(info, 12);
        le16(info, static_cast<uint32_t>(b.width));
        le16(info, static_cast<uint32_t>(b.height));
        le16(info, 1);
        le16(info, b.bitCount);
    } else {
        le32(info, b.infoSize);
        le32(info, static_cast<uint32_t>(b.width));
        le32(info, static_cast<uint32_t>(b.height));
        le16(info, 1);
        le16(info, b.bitCount);
        le32(info, static_cast<uint32_t>(b.compression));
        le32(info, static_cast<uint32_t>(b.data.size()));
        le32(info, 2835);
        le32(info, 2835);
        le32(info, static_cast<uint32_t>(b.coloursUsed));
        le32(info, 0);
        // Cuts the 40 bytes written so far to a smaller header, or fills a larger one with zeros;
        // 16 keeps just the fields up to the bit count.
        info.resize(b.infoSize, '\0');
    }
    std::string pal;
    for (uint32_t c : b.palette) {
        pal += static_cast<char>(c);
        pal += static_cast<char>(c >> 8);
        pal += static_cast<char>(c >> 16);
        if (b.infoSize != 12) pal += '\0';
    }
    // Must count exactly what is written before the data: with a 40-byte header, 16 colours and no
    // gap it is 14 + 40 + 64 = 118.
    const uint32_t offset = static_cast<uint32_t>(14 + info.size() + pal.size() + b.gap);
    std::string    out    = "BM";
    le32(out, offset + static_cast<uint32_t>(b.data.size()));
    le32(out, 0);
    le32(out, offset);
    return out + info + pal + std::string(static_cast<size_t>(b.gap), '\x55') + b.data;
}

std::string bmpRows(int32_t width, int32_t height, int bitCount, const std::function<uint32_t(int, int)>& value)
{
    std::string out;
    for (int y = height - 1; y >= 0; y--) {
        std::string row;
        uint32_t    acc = 0, n = 0;
        for (int x = 0; x < width; x++) {
            const uint32_t v = value(x, y);
            if (bitCount < 8) {
                // Pixels enter from the low end, so the leftmost ends in the high bits; value must
                // fit in bitCount bits or it spills into its neighbours.
                acc = (acc << bitCount) | v;
                n += bitCount;
                if (n == 8) row += static_cast<char>(acc), acc = n = 0;
            } else if (bitCount == 8) {
                row += static_cast<char>(v);
            } else if (bitCount <= 16) {
                le16(row, v);
            } else {
                row += static_cast<char>(v);
                row += static_cast<char>(v >> 8);
                row += static_cast<char>(v >> 16);
                if (bitCount == 32) row += static_cast<char>(v >> 24);
            }
        }
        // A part-filled last byte is moved up to the high bits: 10 pixels at 1 bit leave n = 2,
        // shifted by 6, and the 2-byte row is then padded to 4.
        if (n) row += static_cast<char>(acc << (8 - n));
        while (row.size() % 4) row += '\0';
        out += row;
    }
    return out;
}

std::string bmpRle(const std::vector<std::vector<uint8_t>>& ops)
{
    std::string out;
    for (const std::vector<uint8_t>& op : ops) {
        for (uint8_t b : op) out += static_cast<char>(b);
        // The size test keeps the two-byte end-of-bitmap mark {0, 1} from being padded; {0, 3, a,
        // b, c} gets a sixth byte.
        if (op.size() > 2 && op[0] == 0 && (op[1] & 1)) out += '\0';
    }
    return out;
}
