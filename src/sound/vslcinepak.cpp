#include "sound/vslcinepak.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

namespace {
static_assert(std::endian::native == std::endian::little, "pixel rows are put together in little-endian words");

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | be24(p + 1); }

uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// An entry's Y0..Y3 as 16-bit lanes, twice over, and its chroma terms for
// blue, green and red in lanes 0, 1, 2 of each half: pixels are the sums,
// clamped by a saturating pack, eight lanes at a time.
struct Entry {
    __m128i y, bgr;
};
Entry entryOf(const uint8_t* y, int u, int v)
{
    const __m128i ys  = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load32(y))), _mm_setzero_si128());
    const int     bg  = int(uint16_t(2 * u) | uint32_t(uint16_t(-(u / 2) - v)) << 16);
    const __m128i bgr = _mm_insert_epi16(_mm_cvtsi32_si128(bg), 2 * v, 2);
    return {_mm_unpacklo_epi64(ys, ys), _mm_unpacklo_epi64(bgr, bgr)};
}

// Lanes of each half of `v` chosen as _MM_SHUFFLE gives them; the upper half
// is kept where only the lower one matters.
constexpr int kKeep = _MM_SHUFFLE(3, 2, 1, 0);
template <int kLow, int kHigh = kKeep>
__m128i pick(__m128i v)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, kLow), kHigh);
}

// Twelve bytes of pixels from the lumas in lanes 0..7 of lo and 0..3 of hi,
// the chroma laid b g r b g r ... under them.
__m128i pixels(const Entry& e, __m128i lo, __m128i hi)
{
    const __m128i c1 = pick<_MM_SHUFFLE(0, 2, 1, 0), _MM_SHUFFLE(1, 0, 2, 1)>(e.bgr);
    const __m128i c2 = pick<_MM_SHUFFLE(2, 1, 0, 2)>(e.bgr);
    return _mm_packus_epi16(_mm_add_epi16(lo, c1), _mm_add_epi16(hi, c2));
}
void store12(uint8_t* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    store32(p + 8, uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))));
}

// V4: the four pixels in order, top-left, top-right, bottom-left, bottom-right.
void putEntry(CinepakCodebook* book, uint32_t i, const Entry& e)
{
    store12(book->bgr[i], pixels(e, pick<_MM_SHUFFLE(1, 0, 0, 0), _MM_SHUFFLE(2, 2, 1, 1)>(e.y),
                                 pick<_MM_SHUFFLE(3, 3, 3, 2)>(e.y)));
}
// V1: each pixel doubled across its quarter, upper row p0 p0 p1 p1, lower p2 p2 p3 p3.
void putEntry(CinepakBlockBook* book, uint32_t i, const Entry& e)
{
    store12(book->rows[i], pixels(e, pick<_MM_SHUFFLE(0, 0, 0, 0), _MM_SHUFFLE(1, 1, 0, 0)>(e.y),
                                  pick<_MM_SHUFFLE(1, 1, 1, 1)>(e.y)));
    store12(book->rows[i] + 12, pixels(e, pick<_MM_SHUFFLE(2, 2, 2, 2), _MM_SHUFFLE(3, 3, 2, 2)>(e.y),
                                       pick<_MM_SHUFFLE(3, 3, 3, 3)>(e.y)));
}

template <typename Book, uint32_t kSize, bool kPartial>
void readEntries(Book* book, const uint8_t* data, const uint8_t* end)
{
    auto one = [&](uint32_t i) {
        if (uint32_t(end - data) < kSize)
            return false;
        if constexpr (kSize == 6)
            putEntry(book, i, entryOf(data, int8_t(data[4]), int8_t(data[5])));
        else
            putEntry(book, i, entryOf(data, 0, 0));
        data += kSize;
        return true;
    };
    if constexpr (!kPartial) {
        for (uint32_t i = 0; i < 256; i++)
            if (!one(i))
                return;
    } else {
        // a mask before every 32 entries, and only its set bits are read
        for (uint32_t base = 0; base < 256; base += 32) {
            if (end - data < 4)
                return;
            uint32_t mask = be32(data);
            data += 4;
            while (mask) {
                const int z = std::countl_zero(mask);
                if (!one(base + uint32_t(z)))
                    return;
                mask &= ~(0x80000000u >> z);
            }
        }
    }
}

template <typename Book>
void decodeCodebook(Book* book, uint32_t id, const uint8_t* data, const uint8_t* end)
{
    switch (id & 5) {
    case 0: readEntries<Book, 6, false>(book, data, end); break;
    case 1: readEntries<Book, 6, true>(book, data, end); break;
    case 4: readEntries<Book, 4, false>(book, data, end); break;
    default: readEntries<Book, 4, true>(book, data, end); break;
    }
}

struct Picture {
    uint8_t* rows;
    int32_t  stride, width, height;
    uint8_t* row(int32_t y) const { return rows + std::ptrdiff_t(height - 1 - y) * stride; }
};

// Blocks are put down a row at a time, `down` bytes from one row to the next.
void putV1(uint8_t* px, std::ptrdiff_t down, const uint8_t* e)
{
    const uint64_t upper = load64(e), lower = load64(e + 12);
    const uint32_t upperEnd = load32(e + 8), lowerEnd = load32(e + 20);
    for (int i = 0; i < 2; i++, px += down) {
        store64(px, upper);
        store32(px + 8, upperEnd);
    }
    for (int i = 0; i < 2; i++, px += down) {
        store64(px, lower);
        store32(px + 8, lowerEnd);
    }
}

// One row of a V4 block from its left and right quarters' two pixels, each
// in the low six bytes of a word.
void putPair(uint8_t* px, uint64_t left, uint64_t right)
{
    store64(px, (left & 0xFFFFFFFFFFFFull) | right << 48);
    store32(px + 8, uint32_t(right >> 16));
}

void putV4(uint8_t* px, std::ptrdiff_t down, const CinepakCodebook& book, const uint8_t* idx)
{
    // an entry is its upper two pixels, then its lower two
    const uint8_t *a = book.bgr[idx[0]], *b = book.bgr[idx[1]], *c = book.bgr[idx[2]], *d = book.bgr[idx[3]];
    putPair(px, load64(a), load64(b));
    putPair(px + down, load64(a + 4) >> 16, load64(b + 4) >> 16);
    putPair(px + 2 * down, load64(c), load64(d));
    putPair(px + 3 * down, load64(c + 4) >> 16, load64(d + 4) >> 16);
}

// A block on the picture's edge, made whole in `block` (four rows of 12 bytes): the part inside.
void putClipped(const Picture& p, int32_t x, int32_t y, const uint8_t* block)
{
    const int32_t rows  = p.height - y < 4 ? p.height - y : 4;
    const size_t  bytes = size_t(p.width - x < 4 ? p.width - x : 4) * 3;
    for (int32_t r = 0; r < rows; r++)
        std::memcpy(p.row(y + r) + x * 3, block + r * 12, bytes);
}

template <uint32_t kKind>
int decodeVectors(const Picture& p, const CinepakStrip& strip, const uint8_t* data, const uint8_t* end, int32_t y0,
                  int32_t y1, int32_t x0, int32_t x1)
{
    // The flags not yet taken, from the top bit down, zeros shifted in behind
    // them; every kind of flag of the chunk comes from the same words, each
    // read only when a flag is wanted.
    uint64_t word   = 0;
    int      left   = 0;
    auto     refill = [&] {
        if (left)
            return true;
        if (end - data < 4)
            return false;
        word = uint64_t(be32(data)) << 32;
        data += 4;
        left = 32;
        return true;
    };
    const std::ptrdiff_t down = -std::ptrdiff_t(p.stride);
    for (int32_t y = y0; y < y1; y += 4) {
        const int32_t seenTo  = y < p.height ? p.width : 0;           // blocks from here on are not drawn
        const int32_t wholeTo = y + 4 <= p.height ? p.width - 4 : -1;  // nor drawn whole past here
        uint8_t*      row     = y < p.height ? p.row(y) : nullptr;
        int32_t       x       = x0;
        while (x < x1) {
            if constexpr (kKind == 0x31) {
                if (!refill())
                    return 0;
                // a run of zero flags leaves its blocks as they are, up to the row's end
                const int run = word ? std::countl_zero(word) : left;
                if (run > 0) {
                    const int room = (x1 - x + 3) >> 2;
                    const int n    = run < room ? run : room;
                    x += 4 * n;
                    word <<= n;
                    left -= n;
                    continue;
                }
                word <<= 1;
                left--;
            }
            bool v4 = false;
            if constexpr (kKind != 0x32) {
                if (!refill())
                    return 0;
                v4 = (word >> 63) != 0;
                word <<= 1;
                left--;
            }
            if (v4) {
                if (end - data < 4)
                    return 0;
                if (x <= wholeTo) {
                    putV4(row + x * 3, down, strip.v4, data);
                } else if (x < seenTo) {
                    uint8_t block[48];
                    putV4(block, 12, strip.v4, data);
                    putClipped(p, x, y, block);
                }
                data += 4;
            } else {
                if (end - data < 1)
                    return 0;
                if (x <= wholeTo) {
                    putV1(row + x * 3, down, strip.v1.rows[data[0]]);
                } else if (x < seenTo) {
                    uint8_t block[48];
                    putV1(block, 12, strip.v1.rows[data[0]]);
                    putClipped(p, x, y, block);
                }
                data += 1;
            }
            x += 4;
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
                if (chunkId & 2)
                    decodeCodebook(&strip.v1, chunkId, chunk, chunkEnd);
                else
                    decodeCodebook(&strip.v4, chunkId, chunk, chunkEnd);
            } else if (chunkId >= 0x30 && chunkId <= 0x32) {
                int done = 0;
                if (chunkId == 0x30)
                    done = decodeVectors<0x30>(p, strip, chunk, chunkEnd, y0, y1, left, right);
                else if (chunkId == 0x31)
                    done = decodeVectors<0x31>(p, strip, chunk, chunkEnd, y0, y1, left, right);
                else
                    done = decodeVectors<0x32>(p, strip, chunk, chunkEnd, y0, y1, left, right);
                if (!done)
                    return 0;
                break;
            }
        }
    }
    return 1;
}
