/*
 * Packs strings in the two compressed forms the asset libraries use. hashedEncode keeps a table of
 * earlier positions that changes in step with the items written, since a match names a table slot
 * and not a distance. lzoEncode runs LzoEncoder, which gathers literals until a match is found,
 * writes them, then writes the match. In both, the order in which positions enter the tables is
 * part of the method.
 */
#include "support/qcompresenc.h"

#include <cstdint>
#include <vector>

#include "Qge/QgeMods/qcompres.h"

namespace {
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
}  // namespace

std::string hashedEncode(const std::string& in, bool stored)
{
    // The length is given because the literal holds zero bytes, at which a plain conversion would
    // stop.
    if (stored)
        return std::string("\x01\0\0\0", 4) + in;
    const uint8_t* p = bytesOf(in);
    const size_t   n = in.size();
    std::string    out(4, '\0');
    std::vector<int64_t> table(4096, -1);  // -1: the seed text
    // bits starts at 16, as if a control word were full, so the first item opens one. k is the
    // next slot within a bucket of eight, one counter shared by all buckets; pending counts the
    // latest literals not yet in the table, at most 2.
    uint32_t k = 0, pending = 0, bits = 16, control = 0;
    size_t   controlAt = 0;
    // Fills in the control word reserved at controlAt. The first call comes before any word exists
    // and only writes zeros over the zero flag word.
    auto     flush     = [&] {
        if (bits) {
            out[controlAt]     = char(control & 0xFF);
            out[controlAt + 1] = char(control >> 8);
        }
    };
    auto enter = [&](size_t at, uint32_t slot) { table[slot] = int64_t(at); };
    size_t i = 0;
    while (i < n) {
        if (bits == 16) {
            flush();
            controlAt = out.size();
            out += std::string(2, '\0');
            control = 0;
            bits    = 0;
        }
        uint32_t best = 0, bestIndex = 0;
        if (n - i >= 3) {
            const uint32_t h   = qassetHash3(p + i);
            // The length field has four bits for length minus 3, so matches run from 3 to 18
            // bytes.
            const size_t   max = n - i < 18 ? n - i : 18;
            for (uint32_t j = 0; j < 8; j++) {
                const int64_t from = table[h + j];
                uint32_t      len  = 0;
                // A negative entry is compared with the seed text. An earlier position may run on
                // into the bytes being matched, which repeats them.
                while (len < max && (from < 0 ? kQassetHashedSeed[len] : p[size_t(from) + len]) == p[i + len])
                    len++;
                if (len > best) {
                    best      = len;
                    bestIndex = h + j;
                }
            }
        }
        if (best >= 3) {
            control |= 1u << bits;
            // Four high index bits and the length share the first byte: index 0xABC with length 10
            // gives A7 BC.
            out += char(((bestIndex >> 4) & 0xF0) | (best - 3));
            out += char(bestIndex & 0xFF);
            const size_t start = i;
            i += best;
            // The waiting literals can be hashed now, as the match supplies the bytes after them.
            // They go in oldest first, and k wraps from 7 to 0.
            if (pending == 1) {
                enter(start - 1, qassetHash3(p + start - 1) + k);
                k = (k + 1) & 7;
            } else if (pending == 2) {
                enter(start - 2, qassetHash3(p + start - 2) + k);
                enter(start - 1, qassetHash3(p + start - 1) + ((k + 1) & 7));
                k = (k + 2) & 7;
            }
            // Of a match only its first position is entered, in the bucket the index names.
            enter(start, (bestIndex & 0xFF8) + k);
            k       = (k + 1) & 7;
            pending = 0;
        } else {
            out += char(p[i++]);
            // A position's hash needs three bytes, so it is entered two literals later. From then
            // on each literal enters one position and pending stays at 2.
            if (pending == 2) {
                enter(i - 3, qassetHash3(p + i - 3) + k);
                k = (k + 1) & 7;
            } else {
                pending++;
            }
        }
        bits++;
    }
    flush();
    return out;
}

namespace {
class LzoEncoder {
public:
    explicit LzoEncoder(const std::string& in) : p_(bytesOf(in)), n_(in.size()), head3_(1 << 16, -1), head2_(1 << 16, -1), prev_(in.size(), -1) {}

    std::string run()
    {
        size_t i = 0;
        while (i < n_) {
            uint32_t len = 0, dist = 0;
            findMatch(i, &len, &dist);
            const size_t t = i - litStart_;
            // What a low opcode means in LZO1X depends on what came before: a literal run after a
            // match, a 2-byte match after 1 to 3 literals, a 3-byte match after a longer run. The
            // state limits which kinds may be chosen.
            const int    s = t == 0 ? kAfterMatch : ((first_ ? t < 4 : t <= 3) ? kAfterTrailing : kAfterRun);
            int kind = -1;
            if (len >= 3) {
                if (len == 3 && s == kAfterRun && dist >= 2049 && dist <= 3072)
                    kind = 0;
                else if (len <= 8 && dist <= 2048)
                    kind = 2;
                else if (dist <= 16384)
                    kind = 3;
                else if (dist <= 49151)
                    kind = 4;
            }
            if (kind < 0 && s == kAfterTrailing) {
                uint32_t d2 = 0;
                if (find2(i, &d2)) {
                    kind = 1;
                    len  = 2;
                    dist = d2;
                }
            }
            if (kind < 0) {
                // Inserted after the search, so a position cannot find itself at distance 0.
                insert(i++);
                continue;
            }
            // Literals go first, because a short run is stored in the previous match's bytes,
            // which match() then stops pointing at.
            literals(i);
            match(kind, len, dist);
            for (size_t j = 0; j < len; j++)
                insert(i + j);
            i += len;
            litStart_ = i;
        }
        literals(n_);
        // The end marker has the form of a far match with distance bits 0. Distance 16384 goes to
        // kind 3, so a kind 4 match cannot look like it.
        out_ += std::string("\x11\0\0", 3);
        return out_;
    }

private:
    enum { kAfterMatch, kAfterRun, kAfterTrailing };

    // Different bytes can share this key, so findMatch compares the text; key2 is exact and needs
    // no such check.
    uint32_t key3(size_t i) const { return ((uint32_t(p_[i]) << 8) ^ (uint32_t(p_[i + 1]) << 4) ^ p_[i + 2]) & 0xFFFF; }
    uint32_t key2(size_t i) const { return uint32_t(p_[i]) | (uint32_t(p_[i + 1]) << 8); }

    void insert(size_t i)
    {
        if (n_ - i >= 3) {
            prev_[i]         = head3_[key3(i)];
            head3_[key3(i)] = int64_t(i);
        }
        if (n_ - i >= 2)
            head2_[key2(i)] = int64_t(i);
    }

    void findMatch(size_t i, uint32_t* len, uint32_t* dist) const
    {
        if (n_ - i < 3)
            return;
        int64_t c = head3_[key3(i)];
        // Follows the chain from the nearest position back, at most 48 steps. Only a longer match
        // replaces the best, so the nearest wins a tie.
        for (int depth = 0; c >= 0 && depth < 48; depth++, c = prev_[size_t(c)]) {
            const size_t d = i - size_t(c);
            if (d > 49151)
                break;
            uint32_t l = 0;
            while (i + l < n_ && p_[size_t(c) + l] == p_[i + l])
                l++;
            if (l > *len) {
                *len  = l;
                *dist = uint32_t(d);
            }
        }
    }

    bool find2(size_t i, uint32_t* dist) const
    {
        if (n_ - i < 2)
            return false;
        const int64_t c = head2_[key2(i)];
        if (c < 0 || i - size_t(c) > 1024)
            return false;
        *dist = uint32_t(i - size_t(c));
        return true;
    }

    void extension(size_t rem)
    {
        // Each 0 byte stands for 255 and the last byte must not be 0, hence > and not >=: 600
        // gives 0, 0, 90 and 255 gives one byte. Callers pass at least 1.
        while (rem > 255) {
            out_ += '\0';
            rem -= 255;
        }
        out_ += char(rem);
    }

    void literals(size_t upTo)
    {
        const size_t t = upTo - litStart_;
        if (t == 0)
            return;
        // The opening run has its own form, up to 17 + 238 = 255. Later runs of 1 to 3 go into the
        // two low bits of the last match, 4 to 18 into one byte, and longer ones into 0 and an
        // extension.
        if (first_ && t <= 238)
            out_ += char(17 + t);
        else if (!first_ && t <= 3)
            out_[patchAt_] = char(out_[patchAt_] | char(t));
        else if (t <= 18)
            out_ += char(t - 3);
        else {
            out_ += '\0';
            extension(t - 18);
        }
        out_.append(reinterpret_cast<const char*>(p_ + litStart_), t);
        first_ = false;
    }

    void match(int kind, uint32_t len, uint32_t dist)
    {
        switch (kind) {
        case 0: {  // 3 bytes just after a literal run
            const uint32_t d = dist - 2049;
            out_ += char((d & 3) << 2);
            out_ += char(d >> 2);
            break;
        }
        case 1: {  // 2 bytes after trailing literals
            const uint32_t d = dist - 1;
            out_ += char((d & 3) << 2);
            out_ += char(d >> 2);
            break;
        }
        case 2: {
            const uint32_t d = dist - 1;
            // Length 5 at distance 100 has d = 99 and gives 8C 0C.
            out_ += char(((len - 1) << 5) | ((d & 7) << 2));
            out_ += char(d >> 3);
            break;
        }
        case 3: {
            const uint32_t d = dist - 1;
            if (len <= 33)
                out_ += char(32 | (len - 2));
            else {
                out_ += char(32);
                extension(len - 33);
            }
            out_ += char((d & 63) << 2);
            out_ += char(d >> 6);
            break;
        }
        default: {
            // Bit 14 of d sits in the opcode and the other 14 in the last two bytes: length 6 at
            // distance 40000 has d = 23616 and gives 28, 0, 113.
            const uint32_t d = dist - 16384;
            if (len <= 9)
                out_ += char(16 | ((d >> 11) & 8) | (len - 2));
            else {
                out_ += char(16 | ((d >> 11) & 8));
                extension(len - 9);
            }
            out_ += char((d & 63) << 2);
            out_ += char((d >> 6) & 0xFF);
            break;
        }
        }
        // In every kind this is the byte whose two low bits are free for the count of literals
        // that follow.
        patchAt_ = out_.size() - 2;
    }

    const uint8_t*       p_;
    size_t               n_;
    std::vector<int64_t> head3_, head2_, prev_;
    std::string          out_;
    size_t               litStart_ = 0;
    size_t               patchAt_  = 0;
    bool                 first_    = true;
};
}  // namespace

std::string lzoEncode(const std::string& in) { return LzoEncoder(in).run(); }
