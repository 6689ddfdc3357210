#include "sound/vslcinepak.h"

#include <cstring>

namespace {
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | be24(p + 1); }

// Clamped samples from -256 to 511, wider than any sum of a luma and its
// chroma terms: one load where the comparisons cost more.
struct ClampTable {
    uint8_t v[768];
};
constexpr ClampTable clampTable()
{
    ClampTable t{};
    for (int i = 0; i < 768; i++)
        t.v[i] = uint8_t(i < 256 ? 0 : i > 511 ? 255 : i - 256);
    return t;
}
constexpr ClampTable kClamp = clampTable();

uint8_t clamp255(int v) { return kClamp.v[v + 256]; }

void colour(uint8_t* out, const uint8_t* y, int u, int v)
{
    for (int i = 0; i < 4; i++, out += 3) {
        out[0] = clamp255(y[i] + 2 * u);
        out[1] = clamp255(y[i] - u / 2 - v);
        out[2] = clamp255(y[i] + 2 * v);
    }
}

void decodeCodebook(CinepakCodebook* book, uint32_t id, const uint8_t* data, const uint8_t* end)
{
    const uint32_t entrySize = (id & 4) ? 4 : 6;
    const bool     partial   = (id & 1) != 0;
    uint32_t       mask      = 0;
    for (int i = 0; i < 256; i++) {
        if (partial) {
            if ((i & 31) == 0) {
                if (end - data < 4)
                    return;
                mask = be32(data);
                data += 4;
            }
            const bool take = (mask & 0x80000000u) != 0;
            mask <<= 1;
            if (!take)
                continue;
        }
        if (uint32_t(end - data) < entrySize)
            return;
        const int u = entrySize == 6 ? int(int8_t(data[4])) : 0;
        const int v = entrySize == 6 ? int(int8_t(data[5])) : 0;
        colour(book->bgr[i], data, u, v);
        data += entrySize;
    }
}

struct Picture {
    uint8_t* rows;
    int32_t  stride, width, height;
    uint8_t* at(int32_t x, int32_t y) const { return rows + (height - 1 - y) * stride + x * 3; }
};

// A 2 x 2 quarter at (x, y) of a block on the picture's edge from four
// coloured pixels: top-left, top-right, bottom-left, bottom-right.
inline void quarter(const Picture& p, int32_t x, int32_t y, const uint8_t* c)
{
    for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++)
            if (x + dx < p.width && y + dy < p.height)
                std::memcpy(p.at(x + dx, y + dy), c + (dy * 2 + dx) * 3, 3);
}

void blockV1(const Picture& p, int32_t x, int32_t y, const uint8_t* e, bool whole)
{
    if (whole) {
        // the entry's four values each fill one quarter: two rows of each pair
        const uint8_t upper[12] = {e[0], e[1], e[2], e[0], e[1], e[2], e[3], e[4], e[5], e[3], e[4], e[5]};
        const uint8_t lower[12] = {e[6], e[7], e[8], e[6], e[7], e[8], e[9], e[10], e[11], e[9], e[10], e[11]};
        uint8_t*      row       = p.at(x, y);
        std::memcpy(row, upper, 12);
        std::memcpy(row - p.stride, upper, 12);
        std::memcpy(row - 2 * p.stride, lower, 12);
        std::memcpy(row - 3 * p.stride, lower, 12);
        return;
    }
    uint8_t q[4][12];
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++)
            std::memcpy(q[i] + k * 3, e + i * 3, 3);
    quarter(p, x, y, q[0]);
    quarter(p, x + 2, y, q[1]);
    quarter(p, x, y + 2, q[2]);
    quarter(p, x + 2, y + 2, q[3]);
}

void blockV4(const Picture& p, int32_t x, int32_t y, const CinepakCodebook& book, const uint8_t* idx, bool whole)
{
    if (whole) {
        const uint8_t* q[4] = {book.bgr[idx[0]], book.bgr[idx[1]], book.bgr[idx[2]], book.bgr[idx[3]]};
        uint8_t*       row  = p.at(x, y);
        for (int half = 0; half < 2; half++, row -= 2 * p.stride) {
            const uint8_t* l = q[2 * half];
            const uint8_t* r = q[2 * half + 1];
            std::memcpy(row, l, 6);
            std::memcpy(row + 6, r, 6);
            std::memcpy(row - p.stride, l + 6, 6);
            std::memcpy(row - p.stride + 6, r + 6, 6);
        }
        return;
    }
    quarter(p, x, y, book.bgr[idx[0]]);
    quarter(p, x + 2, y, book.bgr[idx[1]]);
    quarter(p, x, y + 2, book.bgr[idx[2]]);
    quarter(p, x + 2, y + 2, book.bgr[idx[3]]);
}

int decodeVectors(const Picture& p, const CinepakStrip& strip, uint32_t id, const uint8_t* data, const uint8_t* end,
                  int32_t y0, int32_t y1, int32_t x0, int32_t x1)
{
    // The flag bits, most significant first; kept here rather than in a
    // structure so that they stay in registers.
    uint32_t word = 0;
    int      left = 0;
    auto     flag = [&]() -> int {
        if (left == 0) {
            if (end - data < 4)
                return -1;
            word = be32(data);
            data += 4;
            left = 32;
        }
        const int bit = int(word >> 31);
        word <<= 1;
        left--;
        return bit;
    };
    for (int32_t y = y0; y < y1; y += 4) {
        for (int32_t x = x0; x < x1; x += 4) {
            if (id == 0x31) {
                const int coded = flag();
                if (coded < 0)
                    return 0;
                if (!coded)
                    continue;
            }
            int v4 = 0;
            if (id != 0x32 && (v4 = flag()) < 0)
                return 0;
            const bool inside = x >= 0 && y >= 0 && x + 4 <= p.width && y + 4 <= p.height;
            if (v4) {
                if (end - data < 4)
                    return 0;
                if (x < p.width && y < p.height)
                    blockV4(p, x, y, strip.v4, data, inside);
                data += 4;
            } else {
                if (end - data < 1)
                    return 0;
                if (x < p.width && y < p.height)
                    blockV1(p, x, y, strip.v1.bgr[data[0]], inside);
                data += 1;
            }
        }
    }
    return 1;
}
}  // namespace

void cinepakInit(CinepakState* state, int32_t width, int32_t height)
{
    std::memset(state, 0, sizeof *state);
    state->width  = width;
    state->height = height;
    // a cleared entry is Y = U = V = 0: black
}

int32_t cinepakDecode(CinepakState* state, const uint8_t* data, uint32_t size, uint8_t* rows, int32_t stride)
{
    if (!data || size < 10)
        return 0;
    const uint8_t* end        = data + size;
    const uint32_t frameFlags = data[0];
    uint32_t       strips     = be16(data + 8);
    if (strips == 0)
        return 1;
    if (strips > kCinepakMaxStrips)
        strips = kCinepakMaxStrips;
    const Picture  p{rows, stride, state->width, state->height};
    const uint8_t* at      = data + 10;
    int32_t        lastEnd = 0;
    for (uint32_t i = 0; i < strips; i++) {
        if (end - at < 12)
            return 0;
        const uint32_t id        = at[0];
        const uint32_t stripSize = be24(at + 1);
        if (stripSize < 12)
            return 0;
        const int32_t top = int32_t(be16(at + 4)), left = int32_t(be16(at + 6));
        const int32_t bottom = int32_t(be16(at + 8)), right = int32_t(be16(at + 10));
        const int32_t y0 = top ? top : lastEnd;
        const int32_t y1 = top ? bottom : lastEnd + bottom;
        lastEnd          = y1;
        const uint8_t* stripData = at + 12;
        const uint32_t avail     = uint32_t(end - stripData);
        const uint8_t* stripEnd  = stripData + (stripSize - 12 < avail ? stripSize - 12 : avail);
        at                       = stripEnd;

        CinepakStrip& strip = state->strips[i];
        if (i > 0 && id == 0x11 && !(frameFlags & 1))
            strip = state->strips[i - 1];
        const uint8_t* c = stripData;
        while (stripEnd - c >= 4) {
            const uint32_t chunkId   = c[0];
            const uint32_t chunkSize = be24(c + 1);
            if (chunkSize < 4)
                return 0;
            const uint8_t* chunk     = c + 4;
            const uint32_t left4     = uint32_t(stripEnd - chunk);
            const uint8_t* chunkEnd  = chunk + (chunkSize - 4 < left4 ? chunkSize - 4 : left4);
            c                        = chunkEnd;
            if (chunkId >= 0x20 && chunkId <= 0x27) {
                decodeCodebook((chunkId & 2) ? &strip.v1 : &strip.v4, chunkId, chunk, chunkEnd);
            } else if (chunkId >= 0x30 && chunkId <= 0x32) {
                if (!decodeVectors(p, strip, chunkId, chunk, chunkEnd, y0, y1, left, right))
                    return 0;
                break;
            }
        }
    }
    return 1;
}
