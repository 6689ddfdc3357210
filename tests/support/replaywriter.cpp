/*
 * Serialises a recording into one growing string: the constructor writes the header and the save,
 * and each record is appended behind them, so call order is data order.
 */
#include "support/replaywriter.h"

#include <utility>

ReplayWriter::ReplayWriter(const ReplayPad& pad, const std::string& save, uint32_t version, const char* magic)
{
    out_.append(magic, 4);
    u32(version);
    out_ += (char)pad.present;
    out_ += (char)pad.kind;
    u16(pad.vendor);
    u16(pad.product);
    // Cutting to 127 before padding to 128 leaves at least one zero at the end of the field.
    std::string name = pad.name.substr(0, 127);
    name.resize(128, '\0');
    out_ += name;
    u32((uint32_t)save.size());
    out_ += save;
    // 146 bytes plus the save: 4 + 4 + 1 + 1 + 2 + 2 + 128 + 4.
    header_ = out_.size();
}

ReplayWriter& ReplayWriter::record(uint32_t frame, uint32_t index, uint8_t device, uint32_t result,
                                   const std::string& bytes, int length)
{
    u32(frame);
    u32(index);
    out_ += (char)device;
    u32(result);
    // A length of 0 or more is written as given while all the bytes still follow, so the two can
    // disagree.
    u16((uint16_t)(length < 0 ? bytes.size() : (size_t)length));
    out_ += bytes;
    return *this;
}

void ReplayWriter::u32(uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out_ += (char)(v >> (8 * i));
}

void ReplayWriter::u16(uint16_t v)
{
    out_ += (char)v;
    out_ += (char)(v >> 8);
}

std::string replayState(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> set)
{
    std::string s(size, '\0');
    for (const auto& p : set)
        s[p.first] = (char)p.second;
    return s;
}
