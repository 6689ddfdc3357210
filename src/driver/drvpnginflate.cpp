#include "driver/drvpnginflate.h"

#include <array>
#include <cstring>

#include <emmintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>

namespace {

// ---- CRC-32 (reflected 0xEDB88320), eight bytes a step ----

constexpr std::array<std::array<uint32_t, 256>, 8> makeCrcTables()
{
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++)
        for (int k = 1; k < 8; k++) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kCrc = makeCrcTables();

uint32_t load32le(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint64_t load64le(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// ---- Huffman tables ----
// An entry: bits 0-7 code length to consume, 8-11 kind, 12-15 extra bits (or a
// link's sub-table bits), 16-31 value (symbol, base, or a link's sub-table start).
// A link is the one kind with bit 3, so it is found by one bit test.
enum : uint32_t { kKindLiteral = 0, kKindLink = 8, kKindInvalid = 2, kKindLength = 3, kKindEnd = 4 };

constexpr uint32_t entry(uint32_t kind, uint32_t extra, uint32_t value)
{
    return (kind << 8) | (extra << 12) | (value << 16);
}
constexpr uint32_t kInvalid = entry(kKindInvalid, 0, 0);

inline uint32_t entryLen(uint32_t e) { return e & 0xFF; }
inline uint32_t entryKind(uint32_t e) { return (e >> 8) & 0xF; }
inline uint32_t entryExtra(uint32_t e) { return (e >> 12) & 0xF; }
inline uint32_t entryValue(uint32_t e) { return e >> 16; }

constexpr int kLitBits  = 10;
constexpr int kDistBits = 8;
constexpr int kLenBits  = 7;
// Sub-tables: at most one per code longer than the primary bits, each of
// 2^(15 - primary) entries.
constexpr int kLitTableSize  = (1 << kLitBits) + 288 * (1 << (15 - kLitBits));
constexpr int kDistTableSize = (1 << kDistBits) + 32 * (1 << (15 - kDistBits));

constexpr uint16_t kLenBase[29]  = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t  kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t  kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::array<uint32_t, 288> makeLitPayload()
{
    std::array<uint32_t, 288> p{};
    for (uint32_t s = 0; s < 256; s++) p[s] = entry(kKindLiteral, 0, s);
    p[256] = entry(kKindEnd, 0, 0);
    for (uint32_t s = 257; s < 286; s++) p[s] = entry(kKindLength, kLenExtra[s - 257], kLenBase[s - 257]);
    p[286] = p[287] = kInvalid;
    return p;
}
constexpr std::array<uint32_t, 32> makeDistPayload()
{
    std::array<uint32_t, 32> p{};
    for (uint32_t s = 0; s < 30; s++) p[s] = entry(kKindLiteral, kDistExtra[s], kDistBase[s]);
    p[30] = p[31] = kInvalid;
    return p;
}
constexpr std::array<uint32_t, 19> makeCodePayload()
{
    std::array<uint32_t, 19> p{};
    for (uint32_t s = 0; s < 19; s++) p[s] = entry(kKindLiteral, 0, s);
    return p;
}
constexpr std::array<uint32_t, 288> kLitPayload  = makeLitPayload();
constexpr std::array<uint32_t, 32>  kDistPayload = makeDistPayload();
constexpr std::array<uint32_t, 19>  kCodePayload = makeCodePayload();

constexpr std::array<uint8_t, 256> makeReversed()
{
    std::array<uint8_t, 256> t{};
    for (uint32_t n = 0; n < 256; n++)
        for (int i = 0; i < 8; i++)
            if (n & (1u << i)) t[n] |= static_cast<uint8_t>(0x80u >> i);
    return t;
}
constexpr std::array<uint8_t, 256> kReversed = makeReversed();

// A code of at most 15 bits, its bit order turned round.
inline uint32_t reverseBits(uint32_t code, int length)
{
    const uint32_t r = (static_cast<uint32_t>(kReversed[code & 0xFF]) << 8) | kReversed[(code >> 8) & 0xFF];
    return r >> (16 - length);
}

// Canonical code from lengths. Over-full sets fail; an incomplete set is
// accepted only as a single one-bit code (what zlib writes for one distance),
// never for the code-length code. No codes at all gives an all-invalid table.
bool buildTable(const uint8_t* lens, int n, const uint32_t* payload, uint32_t* table, int tableSize,
                int primaryBits, bool codeLengthCode)
{
    int count[16] = {};
    for (int i = 0; i < n; i++) count[lens[i]]++;
    count[0] = 0;
    int maxLen = 0;
    for (int l = 15; l >= 1; l--)
        if (count[l]) {
            maxLen = l;
            break;
        }
    const int primarySize = 1 << primaryBits;
    for (int i = 0; i < primarySize; i++) table[i] = kInvalid;
    if (maxLen == 0) return !codeLengthCode;
    int left = 1;
    for (int l = 1; l <= 15; l++) {
        left = (left << 1) - count[l];
        if (left < 0) return false;
    }
    if (left > 0 && (codeLengthCode || maxLen != 1)) return false;

    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int l = 1; l <= 15; l++) {
        code = (code + static_cast<uint32_t>(count[l - 1])) << 1;
        next[l] = code;
    }
    const int subBits = maxLen > primaryBits ? maxLen - primaryBits : 0;
    int       subNext = primarySize;
    for (int sym = 0; sym < n; sym++) {
        const int len = lens[sym];
        if (!len) continue;
        const uint32_t r = reverseBits(next[len]++, len);
        const uint32_t e = payload[sym] | static_cast<uint32_t>(len);
        if (len <= primaryBits) {
            for (uint32_t k = r; k < static_cast<uint32_t>(primarySize); k += 1u << len) table[k] = e;
            continue;
        }
        const uint32_t prefix = r & (primarySize - 1);
        if (entryKind(table[prefix]) != kKindLink) {
            if (subNext + (1 << subBits) > tableSize) return false;
            table[prefix] = entry(kKindLink, subBits, subNext) | static_cast<uint32_t>(primaryBits);
            for (int i = 0; i < (1 << subBits); i++) table[subNext + i] = kInvalid;
            subNext += 1 << subBits;
        }
        const uint32_t base = entryValue(table[prefix]);
        for (uint32_t k = r >> primaryBits; k < (1u << subBits); k += 1u << (len - primaryBits))
            table[base + k] = e;
    }
    return true;
}

constexpr size_t kHistory = 32768;             // the farthest a match reaches back
constexpr size_t kWindow  = kHistory + 131072;  // history plus output not yet handed on
constexpr size_t kFlushAt = kWindow - 258 - 8;  // room for one match and its word overrun
constexpr size_t kInSize  = 16384;

struct Inflater {
    const DrvInflateStream* io;
    uint8_t*                in;
    size_t                  inLength;
    size_t                  inPos;
    bool                    inEnded;
    uint64_t                bits;
    unsigned                bitCount;
    size_t                  padBytes;  // zero bytes fed past the end of the input
    uint8_t*                out;       // the window: history, then bytes not yet handed on
    size_t                  outPos;
    size_t                  handed;    // window bytes below this have gone to the consumer
    uint64_t                base;      // stream offset of out[0]
    uint64_t                total;     // the exact output length
    uint32_t                adler;
    unsigned                runLength;  // the code length of nearly every literal, or 0
    uint32_t                lit[kLitTableSize];
    uint32_t                dist[kDistTableSize];
    uint8_t                 inBuffer[kInSize];
    uint8_t                 window[kWindow];
};

// Moves the unread input (and the eight bytes before it, which the bit
// buffer may give back) to the front and asks for more; false at the end.
bool pullMore(Inflater& z)
{
    if (z.inEnded) return false;
    const size_t keep = z.inPos > 8 ? z.inPos - 8 : 0;
    if (keep) {
        memmove(z.in, z.in + keep, z.inLength - keep);
        z.inLength -= keep;
        z.inPos -= keep;
    }
    const size_t got = z.io->pull(z.io->ctx, z.in + z.inLength, kInSize - z.inLength);
    if (!got) {
        z.inEnded = true;
        return false;
    }
    z.inLength += got;
    return true;
}

// At least n unread bytes at inPos, unless the input ends first.
bool ensure(Inflater& z, size_t n)
{
    while (z.inLength - z.inPos < n)
        if (!pullMore(z)) return false;
    return true;
}

// Hands the new bytes to the consumer and slides the window back to its
// history.
void flush(Inflater& z)
{
    if (z.outPos > z.handed) {
        const size_t n = z.outPos - z.handed;
        z.adler        = drvPngAdler32(z.adler, z.out + z.handed, n);
        z.io->push(z.io->ctx, z.out + z.handed, n);
        z.handed = z.outPos;
    }
    if (z.outPos > kHistory) {
        const size_t drop = z.outPos - kHistory;
        memmove(z.out, z.out + drop, kHistory);
        z.base += drop;
        z.outPos = z.handed = kHistory;
    }
}

// Keeps at least 49 bits in the buffer; past the input's end zeros are fed
// and counted, and overrun() later tells whether any of them were used.
inline void refill(Inflater& z)
{
    if (z.inPos + 8 > z.inLength)
        while (z.inLength - z.inPos < 8 && pullMore(z)) {
        }
    if (z.inPos + 8 <= z.inLength) {
        z.bits |= load64le(z.in + z.inPos) << z.bitCount;
        z.inPos += (63 - z.bitCount) >> 3;
        z.bitCount |= 56;
        return;
    }
    while (z.bitCount <= 48) {
        if (z.inPos < z.inLength)
            z.bits |= static_cast<uint64_t>(z.in[z.inPos++]) << z.bitCount;
        else
            z.padBytes++;
        z.bitCount += 8;
    }
}

inline bool overrun(const Inflater& z) { return z.padBytes * 8 > z.bitCount; }

inline uint32_t takeBits(Inflater& z, unsigned n)
{
    const uint32_t v = static_cast<uint32_t>(z.bits & ((uint64_t{1} << n) - 1));
    z.bits >>= n;
    z.bitCount -= n;
    return v;
}

inline uint32_t decodeEntry(const uint32_t* table, int primaryBits, uint64_t bits)
{
    uint32_t e = table[bits & ((1u << primaryBits) - 1)];
    if (__builtin_expect((e & (kKindLink << 8)) != 0, 0))
        e = table[entryValue(e) + ((bits >> primaryBits) & ((1u << entryExtra(e)) - 1))];
    return e;
}

// Drops to a byte boundary and gives the bit buffer's whole bytes back to
// the input, so inPos is the next unread byte.
bool alignToByte(Inflater& z)
{
    takeBits(z, z.bitCount & 7);
    if (overrun(z)) return false;
    const size_t buffered = z.bitCount / 8;
    z.inPos               = z.inPos - buffered + (z.padBytes > buffered ? buffered : z.padBytes);
    z.bits                = 0;
    z.bitCount            = 0;
    z.padBytes            = 0;
    return true;
}

enum BlockResult { kBlockBad, kBlockDone, kBlockFilledStored };

BlockResult storedBlock(Inflater& z)
{
    if (!alignToByte(z) || !ensure(z, 4)) return kBlockBad;
    const uint8_t* h    = z.in + z.inPos;
    const uint32_t len  = h[0] | (h[1] << 8);
    const uint32_t nlen = h[2] | (h[3] << 8);
    z.inPos += 4;
    if ((len ^ 0xFFFF) != nlen) return kBlockBad;
    const uint64_t room = z.total - (z.base + z.outPos);
    const size_t   take = len < room ? len : static_cast<size_t>(room);
    size_t         left = take;
    while (left) {
        if (z.inPos == z.inLength && !pullMore(z)) return kBlockBad;
        if (z.outPos >= kFlushAt) flush(z);
        size_t n = z.inLength - z.inPos;
        if (n > left) n = left;
        if (n > kFlushAt - z.outPos) n = kFlushAt - z.outPos;
        memcpy(z.out + z.outPos, z.in + z.inPos, n);
        z.outPos += n;
        z.inPos += n;
        left -= n;
    }
    return take < len ? kBlockFilledStored : kBlockDone;
}

// The window always has room for a whole match and eight bytes past it.
inline void copyMatch(uint8_t* d, size_t dist, size_t len)
{
    const uint8_t* s = d - dist;
    if (dist >= 8) {
        // Whole words may run past the match; the bytes beyond are rewritten later.
        uint8_t* end = d + len;
        do {
            uint64_t w;
            memcpy(&w, s, 8);
            memcpy(d, &w, 8);
            d += 8;
            s += 8;
        } while (d < end);
        return;
    }
    if (dist == 1) {
        memset(d, *s, len);
        return;
    }
    for (size_t i = 0; i < len; i++) d[i] = s[i];
}

bool huffmanBlock(Inflater& z, const uint32_t* lit, const uint32_t* dist)
{
    uint8_t* const out    = z.out;
    size_t         outPos = z.outPos;
    uint64_t       endRel = z.total - z.base;  // the output's end, in window positions
    size_t         stop   = endRel < kFlushAt ? static_cast<size_t>(endRel) : kFlushAt;
    // The bit buffer and the input place are kept here: a byte stored into
    // the window might be z for all the compiler knows, and would send them
    // through memory on every literal.
    const uint8_t* const in       = z.in;
    size_t               inPos    = z.inPos;
    size_t               inLength = z.inLength;
    uint64_t             bits     = z.bits;
    unsigned             count    = z.bitCount;
    auto take = [&](unsigned n) {
        const uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
        bits >>= n;
        count -= n;
        return v;
    };
    auto save = [&] {
        z.inPos    = inPos;
        z.bits     = bits;
        z.bitCount = count;
    };
    // At least 56 bits, unless the input is ending (then refill's zeros).
    auto fill = [&] {
        if (inPos + 8 <= inLength) {
            bits |= load64le(in + inPos) << count;
            inPos += (63 - count) >> 3;
            count |= 56;
            return;
        }
        save();
        refill(z);
        inPos    = z.inPos;
        inLength = z.inLength;
        bits     = z.bits;
        count    = z.bitCount;
    };
    auto leave = [&](bool ok) {
        save();
        return ok;
    };
    auto handOn = [&] {
        z.outPos = outPos;
        flush(z);
        outPos = z.outPos;
        endRel = z.total - z.base;
        stop   = endRel < kFlushAt ? static_cast<size_t>(endRel) : kFlushAt;
    };
    const unsigned run = z.runLength;
    for (;;) {
        fill();
        if (run && outPos + 6 <= stop) {
            // Up to five literals of the usual length (at most 40 bits): each
            // shift is known before its entry is read, so the reads need not
            // wait on one another. A code of another length or kind ends the
            // run; its entry was read from enough bits only if it is one.
            uint32_t e = lit[bits & ((1u << kLitBits) - 1)];
            int      k = 0;
            for (; k < 5 && (e & 0xFFF) == run; k++) {
                out[outPos++] = static_cast<uint8_t>(entryValue(e));
                bits >>= run;
                count -= run;
                e = lit[bits & ((1u << kLitBits) - 1)];
            }
            if (k == 5) continue;
            if (k) fill();
        }
        uint32_t e = decodeEntry(lit, kLitBits, bits);
        if (entryKind(e) == kKindLiteral) {
            // Three literals take at most 45 of the 56 bits, and leave the
            // next code whole; away from the window's end none needs a check.
            if (outPos + 3 <= stop) {
                take(entryLen(e));
                out[outPos++] = static_cast<uint8_t>(entryValue(e));
                e             = decodeEntry(lit, kLitBits, bits);
                if (entryKind(e) != kKindLiteral) goto notLiteral;
                take(entryLen(e));
                out[outPos++] = static_cast<uint8_t>(entryValue(e));
                e             = decodeEntry(lit, kLitBits, bits);
                if (entryKind(e) != kKindLiteral) goto notLiteral;
                take(entryLen(e));
                out[outPos++] = static_cast<uint8_t>(entryValue(e));
                continue;
            }
            take(entryLen(e));
            if (outPos >= stop) {
                if (outPos >= endRel) return leave(false);
                handOn();
            }
            out[outPos++] = static_cast<uint8_t>(entryValue(e));
            continue;
        }
    notLiteral:
        // A length, its distance and their extra bits take at most 48 bits.
        if (count < 48) fill();
        take(entryLen(e));
        const uint32_t kind = entryKind(e);
        if (kind == kKindEnd) break;
        if (kind != kKindLength) return leave(false);
        const size_t len = entryValue(e) + take(entryExtra(e));
        e                = decodeEntry(dist, kDistBits, bits);
        if (entryKind(e) != kKindLiteral) return leave(false);
        take(entryLen(e));
        const size_t d = entryValue(e) + take(entryExtra(e));
        if (d > z.base + outPos || len > endRel - outPos) return leave(false);
        if (outPos + len > kFlushAt) handOn();
        copyMatch(out + outPos, d, len);
        outPos += len;
    }
    z.outPos = outPos;
    save();
    return !overrun(z);
}

bool fixedTables(Inflater& z)
{
    z.runLength = 0;
    uint8_t lens[288];
    memset(lens, 8, 144);
    memset(lens + 144, 9, 112);
    memset(lens + 256, 7, 24);
    memset(lens + 280, 8, 8);
    uint8_t dlens[32];
    memset(dlens, 5, 32);
    return buildTable(lens, 288, kLitPayload.data(), z.lit, kLitTableSize, kLitBits, false) &&
           buildTable(dlens, 32, kDistPayload.data(), z.dist, kDistTableSize, kDistBits, false);
}

bool dynamicTables(Inflater& z)
{
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    refill(z);
    const int nlit  = static_cast<int>(takeBits(z, 5)) + 257;
    const int ndist = static_cast<int>(takeBits(z, 5)) + 1;
    const int ncode = static_cast<int>(takeBits(z, 4)) + 4;
    if (nlit > 286 || ndist > 30) return false;
    uint8_t codeLens[19] = {};
    for (int i = 0; i < ncode; i++) {
        refill(z);
        codeLens[kOrder[i]] = static_cast<uint8_t>(takeBits(z, 3));
    }
    uint32_t codeTable[1 << kLenBits];
    if (!buildTable(codeLens, 19, kCodePayload.data(), codeTable, 1 << kLenBits, kLenBits, true)) return false;

    uint8_t   lens[286 + 30] = {};
    const int total          = nlit + ndist;
    int       n              = 0;
    while (n < total) {
        refill(z);
        const uint32_t e = codeTable[z.bits & ((1u << kLenBits) - 1)];
        if (entryKind(e) != kKindLiteral) return false;
        takeBits(z, entryLen(e));
        const uint32_t sym = entryValue(e);
        if (sym < 16) {
            lens[n++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        int     repeat;
        if (sym == 16) {
            if (n == 0) return false;
            value  = lens[n - 1];
            repeat = 3 + static_cast<int>(takeBits(z, 2));
        } else if (sym == 17) {
            repeat = 3 + static_cast<int>(takeBits(z, 3));
        } else {
            repeat = 11 + static_cast<int>(takeBits(z, 7));
        }
        if (n + repeat > total) return false;
        memset(lens + n, value, static_cast<size_t>(repeat));
        n += repeat;
    }
    if (overrun(z) || lens[256] == 0) return false;
    // A length whose literals make at least 7/8 of the code's weight: nearly
    // every symbol is one of them (incompressible data gives this). 256
    // literals of 9 bits or more weigh too little, so five take 40 bits.
    uint32_t weight[16] = {};
    for (int sym = 0; sym < 256; sym++)
        if (lens[sym]) weight[lens[sym]] += 1u << (15 - lens[sym]);
    z.runLength = 0;
    for (unsigned l = 1; l <= 8; l++)
        if (weight[l] >= (7u << 15) / 8) z.runLength = l;
    return buildTable(lens, nlit, kLitPayload.data(), z.lit, kLitTableSize, kLitBits, false) &&
           buildTable(lens + nlit, ndist, kDistPayload.data(), z.dist, kDistTableSize, kDistBits, false);
}

}  // namespace

namespace {

// ---- CRC-32 by carry-less multiplication, where the processor has it ----
// Four 128-bit lanes are folded forward over 64 bytes a step, then into one,
// and the last 64 bits reduced to 32 (Barrett). The constants are powers of
// x modulo the polynomial: x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32),
// x^64, then the polynomial itself and its quotient.

#define VSL_CLMUL __attribute__((target("pclmul,sse4.1")))

VSL_CLMUL inline __m128i foldLane(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

VSL_CLMUL inline __m128i loadLane(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// c: the running remainder (the CRC inverted); n at least 64, a multiple of 16.
VSL_CLMUL uint32_t crcFolded(uint32_t c, const uint8_t* p, size_t n)
{
    const __m128i k1k2   = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4   = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5     = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly   = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x1 = _mm_xor_si128(loadLane(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = loadLane(p + 16), x3 = loadLane(p + 32), x4 = loadLane(p + 48);
    for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
        x1 = _mm_xor_si128(foldLane(x1, k1k2), loadLane(p));
        x2 = _mm_xor_si128(foldLane(x2, k1k2), loadLane(p + 16));
        x3 = _mm_xor_si128(foldLane(x3, k1k2), loadLane(p + 32));
        x4 = _mm_xor_si128(foldLane(x4, k1k2), loadLane(p + 48));
    }
    x1 = _mm_xor_si128(foldLane(x1, k3k4), x2);
    x1 = _mm_xor_si128(foldLane(x1, k3k4), x3);
    x1 = _mm_xor_si128(foldLane(x1, k3k4), x4);
    for (; n >= 16; p += 16, n -= 16) x1 = _mm_xor_si128(foldLane(x1, k3k4), loadLane(p));
    // 128 bits to 64, then to 32 ahead of the reduction
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), _mm_srli_si128(x1, 4));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    q         = _mm_clmulepi64_si128(_mm_and_si128(q, mask32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, q), 1));
}

bool haveClmul()
{
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}

}  // namespace

uint32_t drvPngCrc32(uint32_t crc, const uint8_t* p, size_t n)
{
    uint32_t c = ~crc;
    if (n >= 64 && haveClmul()) {
        const size_t folded = n & ~size_t{15};
        c = crcFolded(c, p, folded);
        p += folded;
        n -= folded;
    }
    while (n >= 8) {
        const uint32_t a = load32le(p) ^ c;
        const uint32_t b = load32le(p + 4);
        c = kCrc[7][a & 0xFF] ^ kCrc[6][(a >> 8) & 0xFF] ^ kCrc[5][(a >> 16) & 0xFF] ^ kCrc[4][a >> 24] ^
            kCrc[3][b & 0xFF] ^ kCrc[2][(b >> 8) & 0xFF] ^ kCrc[1][(b >> 16) & 0xFF] ^ kCrc[0][b >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = kCrc[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t drvPngAdler32(uint32_t adler, const uint8_t* p, size_t n)
{
    constexpr uint32_t kBase = 65521;
    constexpr size_t   kMax  = 5552;  // the most bytes before b can overflow 32 bits
    uint32_t           a = adler & 0xFFFF, b = adler >> 16;
    // Sixteen bytes at a time: a gains their sum, b sixteen times a before
    // them and each byte weighted by how many sums it is still in (16 to 1).
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i low  = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n) {
        size_t k = n < kMax ? n : kMax;
        n -= k;
        if (k >= 16) {
            const size_t chunks = k / 16;
            __m128i      sum = zero, before = zero, weighted = zero;
            for (size_t c = 0; c < chunks; c++, p += 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                before          = _mm_add_epi32(before, sum);
                sum             = _mm_add_epi32(sum, _mm_sad_epu8(x, zero));
                weighted        = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), high));
                weighted        = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), low));
            }
            uint32_t s[4], t[4], w[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s), sum);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t), before);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
            // the sums of bytes sit in lanes 0 and 2
            const uint64_t bytes = uint64_t(s[0]) + s[2], sums = uint64_t(t[0]) + t[2];
            const uint64_t weights = uint64_t(w[0]) + w[1] + w[2] + w[3];
            b = uint32_t((b + uint64_t(chunks) * 16 * a + 16 * sums + weights) % kBase);
            a = uint32_t((a + bytes) % kBase);
            k -= chunks * 16;
        }
        while (k--) {
            a += *p++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

size_t drvPngInflateWorkSize() { return sizeof(Inflater); }

int drvPngInflateStream(const DrvInflateStream* io, uint64_t outLength, void* work)
{
    Inflater& z = *static_cast<Inflater*>(work);
    z.io        = io;
    z.in        = z.inBuffer;
    z.inLength  = 0;
    z.inPos     = 0;
    z.inEnded   = false;
    z.bits      = 0;
    z.bitCount  = 0;
    z.padBytes  = 0;
    z.out       = z.window;
    z.outPos    = 0;
    z.handed    = 0;
    z.base      = 0;
    z.total     = outLength;
    z.adler     = 1;
    z.runLength = 0;

    if (!ensure(z, 2)) return 0;
    const uint32_t cmf = z.in[0], flg = z.in[1];
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20)) return 0;
    z.inPos = 2;

    for (;;) {
        refill(z);
        if (overrun(z)) return 0;
        const uint32_t final = takeBits(z, 1);
        const uint32_t type  = takeBits(z, 2);
        if (type == 0) {
            const BlockResult r = storedBlock(z);
            if (r == kBlockBad) return 0;
            if (r == kBlockFilledStored) {
                flush(z);
                return 1;
            }
        } else if (type == 1) {
            if (!fixedTables(z) || !huffmanBlock(z, z.lit, z.dist)) return 0;
        } else if (type == 2) {
            if (!dynamicTables(z) || !huffmanBlock(z, z.lit, z.dist)) return 0;
        } else {
            return 0;
        }
        if (!final) continue;
        if (z.base + z.outPos != z.total) return 0;
        if (!alignToByte(z) || !ensure(z, 4)) return 0;
        const uint8_t* t    = z.in + z.inPos;
        const uint32_t want = (static_cast<uint32_t>(t[0]) << 24) | (t[1] << 16) | (t[2] << 8) | t[3];
        flush(z);
        return z.adler == want ? 1 : 0;
    }
}

namespace {
struct MemoryStream {
    const uint8_t* in;
    size_t         inLeft;
    uint8_t*       out;
    size_t         outPos;
};

size_t memoryPull(void* ctx, uint8_t* dst, size_t room)
{
    MemoryStream* m = static_cast<MemoryStream*>(ctx);
    const size_t  n = m->inLeft < room ? m->inLeft : room;
    memcpy(dst, m->in, n);
    m->in += n;
    m->inLeft -= n;
    return n;
}

void memoryPush(void* ctx, const uint8_t* data, size_t n)
{
    MemoryStream* m = static_cast<MemoryStream*>(ctx);
    memcpy(m->out + m->outPos, data, n);
    m->outPos += n;
}
}  // namespace

int drvPngInflate(const uint8_t* in, size_t inLength, uint8_t* out, size_t outLength, void* work)
{
    MemoryStream           m{in, inLength, out, 0};
    const DrvInflateStream io{memoryPull, memoryPush, &m};
    return drvPngInflateStream(&io, outLength, work);
}
