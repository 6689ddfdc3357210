/*
 * Lays out an asset library in one string: header, directory, then the assets' bytes in directory
 * order. qalBuild reserves the directory first, then fills in each entry while appending that
 * asset's data, so the string's current length gives the offset to store.
 */
#include "support/qalwriter.h"

namespace {
void put32(std::string& s, size_t at, uint32_t v)
{
    if (s.size() < at + 4)
        s.resize(at + 4);
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; i++)
        s[at + i] = char(v >> (8 * i));
}
}  // namespace

std::string qalBuild(const QalLibrary& lib)
{
    const bool     compressed = (lib.infoBits & (kQalCompressed | (1u << 15))) != 0;
    // Taken from the first group for all; a longer group would write its entries past its share of
    // the directory.
    const uint32_t perGroup   = lib.groups.empty() ? 0 : uint32_t(lib.groups[0].assets.size());
    const uint32_t entry      = compressed ? 12 : 8;
    const size_t   dirAt      = lib.longForm ? 20 : 12;
    const size_t   dirSize    = (perGroup * entry + 4) * lib.groups.size();
    std::string    out;
    put32(out, 0, lib.longForm ? 0x2A81511Cu : 0x4C415131u);
    // Two groups of three assets give 0x00020003 before the extra bits.
    put32(out, lib.longForm ? 16 : 8, perGroup | (uint32_t(lib.groups.size()) << 16) | lib.infoBits);
    out.resize(dirAt + dirSize < 28 ? 28 : dirAt + dirSize);
    size_t at = dirAt;
    for (const QalGroup& g : lib.groups) {
        put32(out, at, g.id);
        at += 4;
        for (const QalAsset& a : g.assets) {
            // Offsets count from byte 16. In the short form, two groups of three 8-byte entries
            // take 56 bytes after byte 12, so the first asset lies at 68 and is stored as 52.
            put32(out, at, uint32_t(out.size() - 16));
            put32(out, at + 4, a.size);
            if (compressed)
                put32(out, at + 8, uint32_t(a.stored.size()));
            at += entry;
            out += a.stored;
        }
    }
    return out;
}

QalAsset qalPlain(const std::string& bytes) { return QalAsset{bytes, uint32_t(bytes.size())}; }

QalAsset qalReference(const std::string& name)
{
    return QalAsset{name + std::string(1, '\0'), uint32_t(name.size() + 1)};
}
