#include "Qge/QgeMods/qcompres.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"

const uint8_t kQassetHashedSeed[18] = {'1', '2', '3', '4', '5', '6', '7', '8', '9',
                                       '0', '1', '2', '3', '4', '5', '6', '7', '8'};

namespace {
int failed()
{
    gQdebugPrint("QCOMPRES: Decompression failed!\n");
    return 1;
}

constexpr uint32_t kSlots = 4096;
}  // namespace

int qassetDecompressHashed(const void* source, uint32_t srcBytes, void* destination, uint32_t dstCapacity,
                           uint32_t* outSize)
{
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t*       dst = static_cast<uint8_t*>(destination);
    if (srcBytes < 4)
        return failed();
    if (src[0] == 1) {
        const uint32_t n = srcBytes - 4;
        if (n > dstCapacity)
            return failed();
        std::memcpy(dst, src + 4, n);
        *outSize = n;
        return 0;
    }
    const uint8_t** table = static_cast<const uint8_t**>(qmemAlloc(kSlots * sizeof(const uint8_t*)));
    for (uint32_t i = 0; i < kSlots; i++)
        table[i] = kQassetHashedSeed;
    uint32_t ip = 4, op = 0, control = 1, k = 0, pending = 0;
    int      result = 0;
    while (ip < srcBytes) {
        if (control == 1) {
            if (srcBytes - ip < 2) {
                result = 1;
                break;
            }
            control = 0x10000u | src[ip] | (uint32_t(src[ip + 1]) << 8);
            ip += 2;
            continue;
        }
        const uint32_t bit = control & 1;
        control >>= 1;
        if (!bit) {
            if (op >= dstCapacity) {
                result = 1;
                break;
            }
            dst[op++] = src[ip++];
            if (pending == 2) {
                table[qassetHash3(dst + op - 3) + k] = dst + op - 3;
                k                                    = (k + 1) & 7;
            } else {
                pending++;
            }
            continue;
        }
        if (srcBytes - ip < 2) {
            result = 1;
            break;
        }
        const uint32_t b0 = src[ip], b1 = src[ip + 1];
        ip += 2;
        const uint32_t index = ((b0 & 0xF0) << 4) | b1;
        const uint32_t len   = (b0 & 0x0F) + 3;
        if (len > dstCapacity - op) {
            result = 1;
            break;
        }
        const uint8_t* from  = table[index];
        const uint32_t start = op;
        for (uint32_t i = 0; i < len; i++)
            dst[op++] = from[i];
        if (pending == 1) {
            table[qassetHash3(dst + start - 1) + k] = dst + start - 1;
            k                                       = (k + 1) & 7;
        } else if (pending == 2) {
            table[qassetHash3(dst + start - 2) + k]             = dst + start - 2;
            table[qassetHash3(dst + start - 1) + ((k + 1) & 7)] = dst + start - 1;
            k                                                   = (k + 2) & 7;
        }
        table[(index & 0xFF8) + k] = dst + start;
        k                          = (k + 1) & 7;
        pending                    = 0;
    }
    qmemFree(table);
    if (result)
        return failed();
    *outSize = op;
    return 0;
}

namespace {
// Run-length extension: zero bytes add 255 each, the first non-zero byte ends it.
inline bool extend(const uint8_t*& ip, const uint8_t* end, uint32_t base, uint32_t limit, uint32_t* out)
{
    uint32_t t = base;
    for (;;) {
        if (ip >= end)
            return false;
        const uint8_t b = *ip++;
        if (b) {
            t += b;
            break;
        }
        t += 255;
        if (t > limit)
            return false;
    }
    *out = t;
    return true;
}

// The extended lengths the match moves check against the output; this only
// keeps the sums below from wrapping.
constexpr uint32_t kLengthLimit = 0xFFFFFFFFu - 1024;

// Past the last byte an item may write, the whole moves below may still
// write this much; with less room left, bytes go one at a time.
constexpr size_t kSlack = 32;

inline void move8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }
inline void move16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }

// Literals never overlap their destination.
inline void copyLiterals(uint8_t* op, const uint8_t* ip, uint32_t n, bool slack)
{
    if (!slack) {
        std::memcpy(op, ip, n);
        return;
    }
    uint8_t* const stop = op + n;
    do {
        move16(op, ip);
        op += 16;
        ip += 16;
    } while (op < stop);
}

// A match of len bytes from dist back, with kSlack bytes of room past it.
// Each move reads only bytes already written: a distance below 8 is first
// spread over 8 bytes, after which a whole number of its periods lies 8 or
// more bytes back.
inline void copyMatch(uint8_t* op, uint32_t dist, uint32_t len)
{
    static const uint8_t kPeriods[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    uint8_t* const       stop        = op + len;
    const uint8_t*       from        = op - dist;
    if (dist >= 16) {
        move16(op, from);
        move16(op + 16, from + 16);
        if (len > 32) {
            op += 32;
            from += 32;
            do {
                move16(op, from);
                op += 16;
                from += 16;
            } while (op < stop);
        }
        return;
    }
    if (dist < 8) {
        for (int i = 0; i < 8; i++)
            op[i] = from[i];
        op += 8;
        from = op - kPeriods[dist];
    }
    while (op < stop) {
        move8(op, from);
        op += 8;
        from += 8;
    }
}
}  // namespace

int qassetDecompressLzo(const void* source, uint32_t srcBytes, void* destination, uint32_t dstCapacity,
                        uint32_t* outSize)
{
    const uint8_t*       ip    = static_cast<const uint8_t*>(source);
    const uint8_t* const ipEnd = ip + srcBytes;
    uint8_t* const       dst   = static_cast<uint8_t*>(destination);
    uint8_t*             op    = dst;
    uint8_t* const       opEnd = dst + dstCapacity;
    if (srcBytes == 0) {
        *outSize = 0;
        return 0;
    }
    // What a byte below 16 means depends on what came before it.
    enum { kAfterMatch, kAfterRun, kAfterTrailing } state = kAfterMatch;
    if (*ip >= 18) {
        const uint32_t t = uint32_t(*ip++) - 17;
        if (t > uint32_t(ipEnd - ip) || t > uint32_t(opEnd - op))
            return failed();
        std::memcpy(op, ip, t);
        op += t;
        ip += t;
        // A first run of 1 to 3 bytes is followed as trailing literals are,
        // the format's own rule: taken as a full run, every such stream would
        // be refused, so this only accepts more and decodes nothing otherwise.
        state = t < 4 ? kAfterTrailing : kAfterRun;
    } else if (*ip >= 16) {
        gQdebugPrint("Illegal starting byte");
        return failed();
    }
    for (;;) {
        // What is left must still hold the 3-byte end marker: an item's
        // first three bytes are read without asking.
        if (ipEnd - ip < 3)
            return failed();
        uint32_t t = *ip++;
        uint32_t len, dist, trailing;
        if (t >= 64) {
            dist     = 1 + ((t >> 2) & 7) + (uint32_t(*ip++) << 3);
            len      = (t >> 5) + 1;
            trailing = t & 3;
        } else if (t >= 32) {
            len = t & 31;
            if (len == 0 && (!extend(ip, ipEnd, 31, dstCapacity, &len) || ipEnd - ip < 2))
                return failed();
            len += 2;
            const uint32_t w = ip[0] | (uint32_t(ip[1]) << 8);
            dist             = 1 + (w >> 2);
            trailing         = w & 3;
            ip += 2;
        } else if (t >= 16) {
            const uint32_t high = (t & 8) << 11;
            len                 = t & 7;
            // an end marker's length is read whole, to be reported, however far past the output it runs
            if (len == 0 && (!extend(ip, ipEnd, 7, kLengthLimit, &len) || ipEnd - ip < 2))
                return failed();
            const uint32_t w   = ip[0] | (uint32_t(ip[1]) << 8);
            const uint32_t low = w >> 2;
            trailing           = w & 3;
            ip += 2;
            if (high + low == 0) {
                if (len != 1) {
                    gQdebugPrint("Faulty v value on EOF: %d", int(len));
                    return failed();
                }
                *outSize = uint32_t(op - dst);
                return 0;
            }
            dist = high + low + 0x4000;
            len += 2;
        } else if (state == kAfterMatch) {
            if (t == 0 && !extend(ip, ipEnd, 15, dstCapacity, &t))
                return failed();
            len = t + 3;
            if (len > uint32_t(ipEnd - ip) || len > uint32_t(opEnd - op))
                return failed();
            copyLiterals(op, ip, len, size_t(ipEnd - ip) >= len + 16 && size_t(opEnd - op) >= len + 16);
            op += len;
            ip += len;
            state = kAfterRun;
            continue;
        } else {
            dist     = (state == kAfterRun ? 0x801u : 1u) + (t >> 2) + (uint32_t(*ip++) << 2);
            len      = state == kAfterRun ? 3 : 2;
            trailing = t & 3;
        }
        if (dist > uint32_t(op - dst))
            return failed();
        if (size_t(opEnd - op) >= size_t(len) + kSlack) {
            copyMatch(op, dist, len);
            op += len;
            // trailing literals as one word, when the input holds it
            if (ipEnd - ip >= 4) {
                std::memcpy(op, ip, 4);
                op += trailing;
                ip += trailing;
                state = trailing ? kAfterTrailing : kAfterMatch;
                continue;
            }
        } else {
            if (len > uint32_t(opEnd - op))
                return failed();
            const uint8_t* from = op - dist;
            for (uint32_t i = 0; i < len; i++)
                op[i] = from[i];
            op += len;
        }
        if (trailing) {
            if (trailing > uint32_t(ipEnd - ip) || trailing > uint32_t(opEnd - op))
                return failed();
            for (uint32_t i = 0; i < trailing; i++)
                op[i] = ip[i];
            op += trailing;
            ip += trailing;
            state = kAfterTrailing;
        } else {
            state = kAfterMatch;
        }
    }
}

int qassetDecompress(uint32_t method, const void* src, uint32_t srcBytes, void* dst, uint32_t dstCapacity,
                     uint32_t* outSize)
{
    if (method == 1)
        return qassetDecompressHashed(src, srcBytes, dst, dstCapacity, outSize);
    if (method == 2)
        return qassetDecompressLzo(src, srcBytes, dst, dstCapacity, outSize);
    gQdebugPrint("QCOMPRES: Unknown decompression method\n");
    return 1;
}
