#include "driver/drvpng.h"

#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

#include "driver/drvpnginflate.h"

namespace {

enum : uint32_t {
    kModeIhdr    = 0x1,
    kModePlte    = 0x2,
    kModePending = 0x4,  // a chunk header has been read and its data not yet
    kModeAfter   = 0x8,  // past the image data
};

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint64_t kLimit       = uint64_t{1} << 31;

const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};

// Adam7: starting column, column step, starting row, row step.
const uint8_t kPassX0[7] = {0, 4, 0, 2, 0, 1, 0};
const uint8_t kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
const uint8_t kPassY0[7] = {0, 0, 4, 0, 2, 0, 1};
const uint8_t kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

uint32_t be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool isType(const uint8_t* t, const char* name) { return memcmp(t, name, 4) == 0; }
bool isCritical(const uint8_t* t) { return (t[0] & 0x20) == 0; }

void* pngAlloc(PngReadState* s, size_t size)
{
    return s->mallocFn ? s->mallocFn(s, size) : malloc(size);
}

void pngFree(PngReadState* s, void* p)
{
    if (!p) return;
    if (s->freeFn)
        s->freeFn(s, p);
    else
        free(p);
}

void readBytes(PngReadState* s, uint8_t* data, size_t length)
{
    if (!s->readFn) vslPngError(s, "Call to NULL read function");
    s->readFn(s, data, length);
}

void readChunkHeader(PngReadState* s)
{
    uint8_t h[8];
    readBytes(s, h, 8);
    const uint32_t length = be32(h);
    if (length >= kLimit) vslPngError(s, "Invalid chunk length.");
    s->chunkLength = length;
    memcpy(s->chunkType, h + 4, 4);
    s->crc = drvPngCrc32(0, s->chunkType, 4);
    s->mode |= kModePending;
}

void readChunkData(PngReadState* s, uint8_t* data, size_t length)
{
    readBytes(s, data, length);
    s->crc = drvPngCrc32(s->crc, data, length);
}

void finishChunk(PngReadState* s, bool critical)
{
    uint8_t c[4];
    readBytes(s, c, 4);
    s->mode &= ~kModePending;
    if (be32(c) != s->crc && critical) vslPngError(s, "CRC error");
}

void skipChunk(PngReadState* s)
{
    uint8_t  piece[256];
    uint32_t left = s->chunkLength;
    while (left) {
        const uint32_t n = left < sizeof piece ? left : sizeof piece;
        readChunkData(s, piece, n);
        left -= n;
    }
    finishChunk(s, isCritical(s->chunkType));
}

void handleIhdr(PngReadState* s)
{
    if (s->mode & kModeIhdr) vslPngError(s, "Out of place IHDR");
    if (s->chunkLength != 13) vslPngError(s, "Invalid IHDR chunk");
    uint8_t d[13];
    readChunkData(s, d, 13);
    finishChunk(s, true);
    const uint32_t w = be32(d), h = be32(d + 4);
    const uint32_t depth = d[8], type = d[9], compression = d[10], filter = d[11], interlace = d[12];
    if (w == 0 || h == 0 || w >= kLimit || h >= kLimit) vslPngError(s, "Invalid image size in IHDR");
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        vslPngError(s, "Invalid bit depth in IHDR");
    if (type > 6 || type == 1 || type == 5) vslPngError(s, "Invalid color type in IHDR");
    if ((type == 3 && depth > 8) || ((type == 2 || type == 4 || type == 6) && depth < 8))
        vslPngError(s, "Invalid color type/bit depth combination in IHDR");
    if (interlace > 1 || compression != 0 || filter != 0)
        vslPngError(s, "Unknown interlace, compression or filter method in IHDR");
    s->info.width     = w;
    s->info.height    = h;
    s->info.bitDepth  = depth;
    s->info.colorType = type;
    s->info.interlace = interlace;
    s->mode |= kModeIhdr;
}

void handlePlte(PngReadState* s)
{
    if ((s->mode & kModePlte) || s->chunkLength % 3 != 0 || s->chunkLength > 768)
        vslPngError(s, "Invalid palette chunk");
    uint8_t d[768];
    readChunkData(s, d, s->chunkLength);
    finishChunk(s, true);
    s->mode |= kModePlte;
    const uint32_t type = s->info.colorType;
    if (type != 2 && type != 3 && type != 6) return;
    const uint32_t n = s->chunkLength / 3;
    for (uint32_t i = 0; i < n; i++) {
        s->info.palette[i].red   = d[3 * i];
        s->info.palette[i].green = d[3 * i + 1];
        s->info.palette[i].blue  = d[3 * i + 2];
    }
    s->info.numPalette = n;
    s->info.valid |= kPngValidPlte;
}

void handleTrns(PngReadState* s)
{
    const uint32_t type = s->info.colorType, len = s->chunkLength;
    bool           fits = false;
    if (!(s->info.valid & kPngValidTrns) && len <= 256) {
        if (type == 0)
            fits = len == 2;
        else if (type == 2)
            fits = len == 6;
        else if (type == 3)
            fits = (s->info.valid & kPngValidPlte) && len >= 1 && len <= s->info.numPalette;
    }
    if (!fits) {
        skipChunk(s);
        return;
    }
    uint8_t d[256];
    readChunkData(s, d, len);
    finishChunk(s, true);
    if (type == 3) {
        memcpy(s->info.trans, d, len);
        s->info.numTrans = len;
    } else if (type == 0) {
        s->info.transColor.gray = static_cast<uint16_t>((d[0] << 8) | d[1]);
        s->info.numTrans        = 1;
    } else {
        s->info.transColor.red   = static_cast<uint16_t>((d[0] << 8) | d[1]);
        s->info.transColor.green = static_cast<uint16_t>((d[2] << 8) | d[3]);
        s->info.transColor.blue  = static_cast<uint16_t>((d[4] << 8) | d[5]);
        s->info.numTrans         = 1;
    }
    s->info.valid |= kPngValidTrns;
}

uint64_t rowBytes(uint64_t width, uint32_t channels, uint32_t depth) { return (width * channels * depth + 7) / 8; }

uint64_t passSize(uint32_t total, uint32_t start, uint32_t step)
{
    return total > start ? (total - start + step - 1) / step : 0;
}

inline uint8_t paeth(int a, int b, int c)
{
    const int p = b - c, q = a - c;
    const int pa = abs(p), pb = abs(q), pc = abs(p + q);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Paeth on whole pixels of 4, 6 or 8 bytes: each pixel still waits for the
// one before it, but its samples are predicted side by side.
template <size_t Bpp> __m128i loadPixel(const uint8_t* p)
{
    uint64_t v = 0;
    memcpy(&v, p, Bpp);
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_setzero_si128());
}

__m128i absolute(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

template <size_t Bpp> void paethPixels(const uint8_t* src, uint8_t* row, const uint8_t* prev, size_t n)
{
    const __m128i bytes = _mm_set1_epi16(0xFF);
    __m128i       a     = loadPixel<Bpp>(row), c = loadPixel<Bpp>(prev);
    for (size_t i = Bpp; i + Bpp <= n; i += Bpp) {
        const __m128i b = loadPixel<Bpp>(prev + i);
        const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(p), pb = absolute(q), pc = absolute(_mm_add_epi16(p, q));
        // a when pa <= pb and pa <= pc, else b when pb <= pc, else c
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bc   = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
        const __m128i pred = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bc));
        a                  = _mm_and_si128(_mm_add_epi16(loadPixel<Bpp>(src + i), pred), bytes);
        const uint64_t out = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(a, a)));
        memcpy(row + i, &out, Bpp);
        c = b;
    }
}

// Paeth on pixels of 1 to 3 bytes, a sample at a time: the left samples stay
// in registers rather than going through the row, and the choice is made with
// selects, as data this noisy would mispredict most branches. Quicker than the
// vector form while a pixel fills too little of a vector.
template <size_t Bpp> void paethSamples(const uint8_t* src, uint8_t* row, const uint8_t* prev, size_t n)
{
    int a[Bpp], c[Bpp];
    for (size_t k = 0; k < Bpp; k++) a[k] = row[k], c[k] = prev[k];
    for (size_t i = Bpp; i + Bpp <= n; i += Bpp)
        for (size_t k = 0; k < Bpp; k++) {
            const int b = prev[i + k];
            const int p = b - c[k], q = a[k] - c[k];
            const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, r = p + q, pc = r < 0 ? -r : r;
            // a unless b or c is nearer; of b and c, b unless c is strictly nearer than both
            const int near = pb < pa ? b : a[k], least = pb < pa ? pb : pa;
            a[k]           = (src[i + k] + (pc < least ? c[k] : near)) & 0xFF;
            row[i + k]     = static_cast<uint8_t>(a[k]);
            c[k]           = b;
        }
}

// True when the row's pixels went through paethPixels or paethSamples.
bool paethWhole(const uint8_t* src, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp)
{
    if (n % bpp) return false;
    switch (bpp) {
    case 1: paethSamples<1>(src, row, prev, n); return true;
    case 2: paethSamples<2>(src, row, prev, n); return true;
    case 3: paethSamples<3>(src, row, prev, n); return true;
    case 4: paethPixels<4>(src, row, prev, n); return true;
    case 6: paethPixels<6>(src, row, prev, n); return true;
    case 8: paethPixels<8>(src, row, prev, n); return true;
    default: return false;
    }
}

// Sub and Average on whole pixels of 3, 4, 6 or 8 bytes, the left pixel kept
// in a register. Pixels of 3 and 6 bytes are read and written as 4 and 8 with
// the spare lanes' sums zero, so the byte past the pixel is written back as it
// was read (src may be row); the last pixel, with no byte after it in the row,
// goes alone.
template <size_t Bpp> constexpr size_t kWide = Bpp == 3 ? 4 : Bpp == 6 ? 8 : Bpp;

template <size_t Bpp> __m128i loadBytes(const uint8_t* p)
{
    if constexpr (kWide<Bpp> == 4) {
        uint32_t v;
        memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(static_cast<int>(v));
    } else {
        uint64_t v;
        memcpy(&v, p, 8);
        return _mm_cvtsi64_si128(static_cast<long long>(v));
    }
}

template <size_t Bpp> void storeBytes(uint8_t* p, __m128i x)
{
    if constexpr (kWide<Bpp> == 4) {
        const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(x));
        memcpy(p, &v, 4);
    } else {
        const uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
        memcpy(p, &v, 8);
    }
}

// The pixel's own lanes.
template <size_t Bpp> __m128i pixelLanes()
{
    return Bpp == 3 ? _mm_cvtsi32_si128(0xFFFFFF) : _mm_cvtsi64_si128(static_cast<long long>(0xFFFFFFFFFFFFull));
}

// avg is false for Sub; prev is read only for Average. row's first pixel is done.
template <size_t Bpp, bool Avg> void subAvgPixels(const uint8_t* src, uint8_t* row, const uint8_t* prev, size_t n)
{
    constexpr size_t W = kWide<Bpp>;
    const __m128i    ones = _mm_set1_epi8(1);
    size_t           i    = Bpp;
    __m128i          a    = _mm_setzero_si128();
    if (n >= Bpp + W) {
        a = loadBytes<Bpp>(row);
        if constexpr (W != Bpp) a = _mm_and_si128(a, pixelLanes<Bpp>());
    }
    for (; i + W <= n; i += Bpp) {
        __m128i pred = a;
        if constexpr (Avg) {
            // the rounded-up mean less the bit it rounded up by
            const __m128i b = loadBytes<Bpp>(prev + i);
            pred            = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), ones));
            if constexpr (W != Bpp) pred = _mm_and_si128(pred, pixelLanes<Bpp>());
        }
        const __m128i out = _mm_add_epi8(loadBytes<Bpp>(src + i), pred);
        storeBytes<Bpp>(row + i, out);
        // Average masks its prediction, so its left pixel may keep the spare lanes
        a = W != Bpp && !Avg ? _mm_and_si128(out, pixelLanes<Bpp>()) : out;
    }
    for (; i < n; i++)
        row[i] = static_cast<uint8_t>(src[i] + (Avg ? (row[i - Bpp] + prev[i]) >> 1 : row[i - Bpp]));
}

// Sub and Average on pixels of 1 or 2 bytes, the left samples in registers
// rather than read back from the row.
template <size_t Bpp, bool Avg> void subAvgSamples(const uint8_t* src, uint8_t* row, const uint8_t* prev, size_t n)
{
    uint32_t a[Bpp];
    for (size_t k = 0; k < Bpp; k++) a[k] = row[k];
    for (size_t i = Bpp; i + Bpp <= n; i += Bpp)
        for (size_t k = 0; k < Bpp; k++) {
            a[k]       = (src[i + k] + (Avg ? (a[k] + prev[i + k]) >> 1 : a[k])) & 0xFF;
            row[i + k] = static_cast<uint8_t>(a[k]);
        }
}

// True when the row's pixels went through subAvgPixels or subAvgSamples.
template <bool Avg> bool subAvgWhole(const uint8_t* src, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp)
{
    if (n % bpp) return false;
    switch (bpp) {
    case 1: subAvgSamples<1, Avg>(src, row, prev, n); return true;
    case 2: subAvgSamples<2, Avg>(src, row, prev, n); return true;
    case 3: subAvgPixels<3, Avg>(src, row, prev, n); return true;
    case 4: subAvgPixels<4, Avg>(src, row, prev, n); return true;
    case 6: subAvgPixels<6, Avg>(src, row, prev, n); return true;
    case 8: subAvgPixels<8, Avg>(src, row, prev, n); return true;
    default: return false;
    }
}

// Undoes one row's filter from src into row (the same place or another); prev
// is the unfiltered row above or null. False for an unknown filter.
bool unfilterRow(uint8_t filter, const uint8_t* src, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp)
{
    const size_t head = bpp < n ? bpp : n;
    switch (filter) {
    case 0:
        if (src != row) memcpy(row, src, n);
        return true;
    case 1:
        for (size_t i = 0; i < head; i++) row[i] = src[i];
        if (subAvgWhole<false>(src, row, prev, n, bpp)) return true;
        for (size_t i = bpp; i < n; i++) row[i] = static_cast<uint8_t>(src[i] + row[i - bpp]);
        return true;
    case 2:
        if (prev) {
            // src is row or apart from it, so sixteen bytes at a time
            size_t i = 0;
            for (; i + 16 <= n; i += 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
            }
            for (; i < n; i++) row[i] = static_cast<uint8_t>(src[i] + prev[i]);
        } else if (src != row)
            memcpy(row, src, n);
        return true;
    case 3:
        if (!prev) {
            for (size_t i = 0; i < head; i++) row[i] = src[i];
            for (size_t i = bpp; i < n; i++) row[i] = static_cast<uint8_t>(src[i] + (row[i - bpp] >> 1));
            return true;
        }
        for (size_t i = 0; i < head; i++) row[i] = static_cast<uint8_t>(src[i] + (prev[i] >> 1));
        if (subAvgWhole<true>(src, row, prev, n, bpp)) return true;
        for (size_t i = bpp; i < n; i++) row[i] = static_cast<uint8_t>(src[i] + ((row[i - bpp] + prev[i]) >> 1));
        return true;
    case 4:
        if (!prev) {
            for (size_t i = 0; i < head; i++) row[i] = src[i];
            for (size_t i = bpp; i < n; i++) row[i] = static_cast<uint8_t>(src[i] + row[i - bpp]);
            return true;
        }
        for (size_t i = 0; i < head; i++) row[i] = static_cast<uint8_t>(src[i] + prev[i]);
        if (paethWhole(src, row, prev, n, bpp)) return true;
        for (size_t i = bpp; i < n; i++)
            row[i] = static_cast<uint8_t>(src[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
        return true;
    default:
        return false;
    }
}

// How the decoded samples become output bytes.
struct Convert {
    uint32_t channels, depth, colorType;
    uint32_t scale;     // grey scaling factor for samples below 8 bits, 0 when not scaling
    bool     keyAlpha;  // scaled grey gets an alpha sample from the transparency key
    uint32_t key;
    bool     grayToRgb;
    int      filler;    // 0 none, 1 after, -1 before
    uint8_t  fillerValue;
    uint32_t outSize;
    uint32_t low[16];  // below 8 bits: each sample value's output bytes, little-endian
    // below 8 bits, where a byte's pixels give at most 16 bytes: each source
    // byte's output, for rows whose pixels lie side by side
    uint8_t  byteOut[256][16];
};

// Null, or the error the transforms asked for give.
const char* planConvert(PngReadState* s, Convert* out)
{
    const PngInfo& in = s->info;
    Convert        c{};
    c.channels  = kChannels[in.colorType];
    c.depth     = in.bitDepth;
    c.colorType = in.colorType;
    uint32_t n  = c.channels;
    if (c.depth == 16 && !s->strip16) return "Unsupported transformation";
    if (c.depth < 8) {
        if (in.colorType == 0 && s->gray124To8) {
            c.scale    = c.depth == 1 ? 255 : c.depth == 2 ? 85 : 17;
            c.keyAlpha = (in.valid & kPngValidTrns) != 0;
            c.key      = in.transColor.gray;
            if (c.keyAlpha) n++;
        } else if (!s->packing) {
            return "Unsupported transformation";
        }
    }
    c.grayToRgb = s->grayToRgb && (in.colorType == 0 || in.colorType == 4);
    if (c.grayToRgb) n += 2;
    if (s->filler && in.colorType != 3 && (n == 3 || n == 1)) {
        c.filler      = s->fillerAfter ? 1 : -1;
        c.fillerValue = static_cast<uint8_t>(s->fillerValue);
        n++;
    }
    c.outSize = n;
    if (c.depth < 8)
        for (uint32_t v = 0; v < (1u << c.depth); v++) {
            uint8_t  smp[4] = {};
            uint32_t k      = 0;
            if (c.filler < 0) smp[k++] = c.fillerValue;
            const uint8_t g = static_cast<uint8_t>(c.scale ? v * c.scale : v);
            smp[k++]        = g;
            if (c.grayToRgb) smp[k++] = g, smp[k++] = g;
            if (c.keyAlpha) smp[k++] = v == c.key ? 0 : 255;
            if (c.filler > 0) smp[k++] = c.fillerValue;
            memcpy(&c.low[v], smp, 4);
        }
    const uint32_t perByte = c.depth < 8 ? 8 / c.depth : 0, mask = (1u << c.depth) - 1;
    if (perByte && perByte * n <= 16)
        for (uint32_t b = 0; b < 256; b++)
            for (uint32_t k = 0; k < perByte; k++)
                memcpy(&c.byteOut[b][k * n], &c.low[(b >> (8 - c.depth - k * c.depth)) & mask], n);
    *out = c;
    return nullptr;
}

// A row of samples below 8 bits, each sample's output bytes looked up; the
// sizes are constants so that each pixel is a shift, a load and one store.
template <uint32_t Depth, uint32_t Out>
void lowDepthRow(const Convert& c, const uint8_t* src, uint32_t count, uint8_t* dst, uint32_t dstStep)
{
    constexpr uint32_t kPerByte = 8 / Depth, kMask = (1u << Depth) - 1;
    const uint32_t*    low      = c.low;
    uint32_t           whole    = count / kPerByte;
    if constexpr (kPerByte * Out <= 16) {
        if (dstStep == Out) {
            for (; whole; whole--, src++, dst += kPerByte * Out) memcpy(dst, c.byteOut[*src], kPerByte * Out);
        }
    }
    for (; whole; whole--, src++) {
        const uint32_t b = *src;
        for (uint32_t k = 0; k < kPerByte; k++, dst += dstStep)
            memcpy(dst, &low[(b >> (8 - Depth - k * Depth)) & kMask], Out);
    }
    for (uint32_t k = 0; k < count % kPerByte; k++, dst += dstStep)
        memcpy(dst, &low[(*src >> (8 - Depth - k * Depth)) & kMask], Out);
}

using LowDepthFn = void (*)(const Convert&, const uint8_t*, uint32_t, uint8_t*, uint32_t);
template <uint32_t Depth>
constexpr LowDepthFn kLowDepthRows[4] = {lowDepthRow<Depth, 1>, lowDepthRow<Depth, 2>, lowDepthRow<Depth, 3>,
                                         lowDepthRow<Depth, 4>};

// Grey samples of 8 or 16 bits (the high byte kept), with or without alpha,
// spread to RGB or RGBA.
template <uint32_t Step, uint32_t AlphaAt>
void greyToRgbRow(const uint8_t* src, uint32_t count, uint8_t* dst, uint32_t dstStep)
{
    for (uint32_t i = 0; i < count; i++, src += Step, dst += dstStep) {
        const uint32_t px = src[0] * 0x010101u | (AlphaAt ? uint32_t{src[AlphaAt]} << 24 : 0);
        memcpy(dst, &px, AlphaAt ? 4 : 3);
    }
}

// Converts one unfiltered row of a pass, pixel by pixel, into the caller's row.
void convertRow(const Convert& c, const uint8_t* src, uint32_t count, uint8_t* dst, uint32_t dstStep)
{
    const uint32_t ch = c.channels;
    if (c.depth == 8 && !c.grayToRgb && !c.filler && dstStep == c.outSize) {
        memcpy(dst, src, static_cast<size_t>(count) * ch);
        return;
    }
    if (c.depth == 8 && ch == 3 && c.filler == 1 && !c.grayToRgb) {
        // a pixel read as four bytes, its next one's first replaced by the
        // filler; the row's last pixel has no next one
        const uint32_t fill = static_cast<uint32_t>(c.fillerValue) << 24;
        for (uint32_t i = 1; i < count; i++, src += 3, dst += dstStep) {
            uint32_t px;
            memcpy(&px, src, 4);
            px = (px & 0xFFFFFFu) | fill;
            memcpy(dst, &px, 4);
        }
        if (count) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = c.fillerValue;
        }
        return;
    }
    if (c.depth == 16 && ch == 3 && c.filler == 1 && !c.grayToRgb) {
        for (uint32_t i = 0; i < count; i++, src += 6, dst += dstStep) {
            dst[0] = src[0];
            dst[1] = src[2];
            dst[2] = src[4];
            dst[3] = c.fillerValue;
        }
        return;
    }
    if (c.depth == 16 && !c.filler && !c.grayToRgb) {
        for (uint32_t i = 0; i < count; i++, dst += dstStep)
            for (uint32_t j = 0; j < ch; j++, src += 2) dst[j] = src[0];
        return;
    }
    if (c.depth < 8) {
        const uint32_t o = c.outSize - 1;
        (c.depth == 1 ? kLowDepthRows<1> : c.depth == 2 ? kLowDepthRows<2> : kLowDepthRows<4>)[o](c, src, count, dst,
                                                                                                  dstStep);
        return;
    }
    if (c.grayToRgb && !c.filler) {
        if (c.depth == 8)
            ch == 2 ? greyToRgbRow<2, 1>(src, count, dst, dstStep) : greyToRgbRow<1, 0>(src, count, dst, dstStep);
        else
            ch == 2 ? greyToRgbRow<4, 2>(src, count, dst, dstStep) : greyToRgbRow<2, 0>(src, count, dst, dstStep);
        return;
    }
    // 8 or 16 bits with a filler
    const uint32_t step = c.depth / 8;
    for (uint32_t i = 0; i < count; i++, dst += dstStep) {
        uint8_t  smp[4] = {};
        uint32_t n = 0;
        for (uint32_t j = 0; j < ch; j++) smp[n++] = src[(i * ch + j) * step];
        if (c.grayToRgb) {
            const uint8_t g = smp[0];
            smp[3]          = smp[1];
            smp[0] = smp[1] = smp[2] = g;
            n += 2;
        }
        uint8_t* o = dst;
        if (c.filler < 0) *o++ = c.fillerValue;
        for (uint32_t j = 0; j < n; j++) *o++ = smp[j];
        if (c.filler > 0) *o = c.fillerValue;
    }
}

}  // namespace

void vslPngError(PngReadState* s, const char* message)
{
    if (s->errorFn) s->errorFn(s, message);
    if (s->jump.resume) longjmp(*s->jump.resume, 1);
    abort();  // no resume point: the caller broke the calling rules
}

PngReadState* vslPngCreateReadStruct2(const char*, void* errorPtr, PngErrorFn errorFn, PngErrorFn warningFn,
                                      void* memPtr, PngMallocFn mallocFn, PngFreeFn freeFn)
{
    PngReadState tmp;
    memset(&tmp, 0, sizeof tmp);
    tmp.memPtr = memPtr;
    void* p    = mallocFn ? mallocFn(&tmp, sizeof(PngReadState)) : malloc(sizeof(PngReadState));
    if (!p) return nullptr;
    PngReadState* s = static_cast<PngReadState*>(p);
    memset(s, 0, sizeof *s);
    s->errorPtr  = errorPtr;
    s->errorFn   = errorFn;
    s->warningFn = warningFn;
    s->memPtr    = memPtr;
    s->mallocFn  = mallocFn;
    s->freeFn    = freeFn;
    return s;
}

PngInfo* vslPngCreateInfoStruct(PngReadState* s)
{
    if (!s) return nullptr;
    PngInfo* info = static_cast<PngInfo*>(pngAlloc(s, sizeof(PngInfo)));
    if (info) memset(info, 0, sizeof *info);
    return info;
}

void vslPngSetReadFn(PngReadState* s, void* ioPtr, PngReadFn readFn)
{
    s->ioPtr  = ioPtr;
    s->readFn = readFn;
}

void* vslPngIoPtr(PngReadState* s) { return s->ioPtr; }

void vslPngReadInfo(PngReadState* s, PngInfo* info)
{
    uint8_t sig[8];
    readBytes(s, sig, 8);
    if (memcmp(sig, kSignature, 8) != 0) vslPngError(s, "Not a PNG file");
    for (;;) {
        readChunkHeader(s);
        const uint8_t* t = s->chunkType;
        if (isType(t, "IHDR")) {
            handleIhdr(s);
            continue;
        }
        if (!(s->mode & kModeIhdr)) vslPngError(s, "Missing IHDR before chunk");
        if (isType(t, "PLTE")) {
            handlePlte(s);
        } else if (isType(t, "tRNS")) {
            handleTrns(s);
        } else if (isType(t, "IDAT")) {
            if (s->info.colorType == 3 && !(s->info.valid & kPngValidPlte)) vslPngError(s, "Missing PLTE before IDAT");
            if (info) memcpy(info, &s->info, sizeof *info);
            return;
        } else if (isType(t, "IEND")) {
            vslPngError(s, "No image in file");
        } else if (isCritical(t)) {
            vslPngError(s, "unknown critical chunk");
        } else {
            skipChunk(s);
        }
    }
}

uint32_t vslPngGetIhdr(PngReadState* s, PngInfo* info, uint32_t* width, uint32_t* height, int* bitDepth,
                       int* colorType, int* interlace, int* compression, int* filter)
{
    if (!s || !info || !width || !height || !bitDepth || !colorType) return 0;
    *width     = info->width;
    *height    = info->height;
    *bitDepth  = static_cast<int>(info->bitDepth);
    *colorType = static_cast<int>(info->colorType);
    if (interlace) *interlace = static_cast<int>(info->interlace);
    if (compression) *compression = 0;
    if (filter) *filter = 0;
    return 1;
}

void vslPngSetStrip16(PngReadState* s) { s->strip16 = 1; }

void vslPngSetPacking(PngReadState* s)
{
    if (s->info.bitDepth < 8) s->packing = 1;
}

void vslPngSetGray124To8(PngReadState* s) { s->gray124To8 = 1; }
void vslPngSetGrayToRgb(PngReadState* s) { s->grayToRgb = 1; }

int vslPngSetFiller(PngReadState* s, uint32_t value, int position)
{
    s->filler      = 1;
    s->fillerValue = value & 0xFF;
    s->fillerAfter = position == 1 ? 1 : 0;
    return position == 1 ? 1 : 0;
}

uint32_t vslPngGetValid(PngReadState* s, PngInfo* info, uint32_t mask)
{
    if (!s || !info) return 0;
    return info->valid & mask;
}

uint32_t vslPngGetPlte(PngReadState* s, PngInfo* info, PngColor** palette, int* count)
{
    if (!s || !info || !(info->valid & kPngValidPlte) || !palette || !count) return 0;
    *palette = info->palette;
    *count   = static_cast<int>(info->numPalette);
    return kPngValidPlte;
}

uint32_t vslPngGetTrns(PngReadState* s, PngInfo* info, uint8_t** trans, int* count, PngColor16** color)
{
    if (!s || !info || !(info->valid & kPngValidTrns)) return 0;
    if (trans) *trans = info->colorType == 3 ? info->trans : nullptr;
    if (count) *count = static_cast<int>(info->numTrans);
    if (color) *color = &info->transColor;
    return kPngValidTrns;
}

namespace {

// Bytes of the next IDAT chunks, read as the decompressor asks; 0 once the
// chunk after the image data has been reached.
size_t pullImageData(PngReadState* s, uint8_t* dst, size_t room)
{
    while (!s->idatLeft) {
        if (s->idatEnded) return 0;
        finishChunk(s, true);
        readChunkHeader(s);
        if (!isType(s->chunkType, "IDAT")) {
            s->idatEnded = 1;
            return 0;
        }
        s->idatTotal += s->chunkLength;
        if (s->idatTotal >= kLimit) vslPngError(s, "Image data too large");
        s->idatLeft = s->chunkLength;
    }
    const size_t n = s->idatLeft < room ? s->idatLeft : room;
    readChunkData(s, dst, n);
    s->idatLeft -= n;
    return n;
}

// Takes the decompressed rows as they come, pass by pass. An error found in
// the rows is kept until the data has all been read, since damaged data or a
// failed decompression is reported before it.
struct RowSink {
    PngReadState* s;
    uint8_t**     rows;
    const char*   planError;
    const char*   error;
    Convert       conv;
    size_t        bpp;
    int           pass, passes;
    uint32_t      row, pw, ph;
    size_t        n;     // bytes of a row after its filter byte
    size_t        fill;  // bytes of the current row gathered
    uint8_t*      buffers[2];
    uint8_t*      cur;
    uint8_t*      prev;  // null on a pass's first row
};

// Moves to the next pass with pixels; false when none is left.
bool nextPass(RowSink& k)
{
    const PngInfo& in = k.s->info;
    while (++k.pass < k.passes) {
        k.pw = static_cast<uint32_t>(in.interlace ? passSize(in.width, kPassX0[k.pass], kPassDx[k.pass]) : in.width);
        k.ph = static_cast<uint32_t>(in.interlace ? passSize(in.height, kPassY0[k.pass], kPassDy[k.pass]) : in.height);
        if (!k.pw || !k.ph) continue;
        k.n    = rowBytes(k.pw, kChannels[in.colorType], in.bitDepth);
        k.row  = 0;
        k.prev = nullptr;
        return true;
    }
    return false;
}

// src: the row's filter byte and its bytes, in the window or gathered in cur.
void finishRow(RowSink& k, const uint8_t* src)
{
    const PngInfo& in = k.s->info;
    uint8_t* const row = k.cur + 1;
    if (!unfilterRow(src[0], src + 1, row, k.prev ? k.prev + 1 : nullptr, k.n, k.bpp)) {
        k.error = "Unknown filter type";
        return;
    }
    if (k.planError) {
        k.error = k.planError;
        return;
    }
    const uint32_t x0 = in.interlace ? kPassX0[k.pass] : 0, dx = in.interlace ? kPassDx[k.pass] : 1;
    const uint32_t y0 = in.interlace ? kPassY0[k.pass] : 0, dy = in.interlace ? kPassDy[k.pass] : 1;
    convertRow(k.conv, row, k.pw, k.rows[y0 + k.row * dy] + static_cast<size_t>(x0) * k.conv.outSize,
               dx * k.conv.outSize);
    k.prev = k.cur;
    k.cur  = k.cur == k.buffers[0] ? k.buffers[1] : k.buffers[0];
    if (++k.row == k.ph) nextPass(k);
}

size_t pullRows(void* ctx, uint8_t* dst, size_t room)
{
    return pullImageData(static_cast<RowSink*>(ctx)->s, dst, room);
}

void pushRows(void* ctx, const uint8_t* data, size_t length)
{
    RowSink& k = *static_cast<RowSink*>(ctx);
    while (length && !k.error && k.pass < k.passes) {
        // A whole row in the window is unfiltered from there; a row split
        // between two hand-overs is gathered first.
        if (!k.fill && length >= 1 + k.n) {
            const size_t n = 1 + k.n;
            finishRow(k, data);
            data += n;
            length -= n;
            continue;
        }
        size_t take = 1 + k.n - k.fill;
        if (take > length) take = length;
        memcpy(k.cur + k.fill, data, take);
        data += take;
        length -= take;
        k.fill += take;
        if (k.fill == 1 + k.n) {
            k.fill = 0;
            finishRow(k, k.cur);
        }
    }
}

}  // namespace

void vslPngReadImage(PngReadState* s, uint8_t** rows)
{
    const PngInfo& in = s->info;
    if (!(s->mode & kModeIhdr)) vslPngError(s, "Missing IHDR before chunk");
    const uint32_t ch = kChannels[in.colorType];
    const int      passes = in.interlace ? 7 : 1;
    uint64_t       filtered = 0, widest = 0;
    for (int p = 0; p < passes; p++) {
        const uint64_t pw = in.interlace ? passSize(in.width, kPassX0[p], kPassDx[p]) : in.width;
        const uint64_t ph = in.interlace ? passSize(in.height, kPassY0[p], kPassDy[p]) : in.height;
        if (!pw || !ph) continue;
        const uint64_t n = 1 + rowBytes(pw, ch, in.bitDepth);
        filtered += ph * n;
        if (n > widest) widest = n;
    }
    if (filtered >= kLimit) vslPngError(s, "Image too large");

    // Only what one row and the decompressor's window need; the data is
    // decoded as it is read.
    s->idatTotal = 0;
    s->idatLeft  = 0;
    s->idatEnded = 1;
    if ((s->mode & kModePending) && isType(s->chunkType, "IDAT")) {
        s->idatTotal = s->chunkLength;
        if (s->idatTotal >= kLimit) vslPngError(s, "Image data too large");
        s->idatLeft  = s->chunkLength;
        s->idatEnded = 0;
    }
    s->rowBuffers = static_cast<uint8_t*>(pngAlloc(s, static_cast<size_t>(2 * widest)));
    s->work       = static_cast<uint8_t*>(pngAlloc(s, drvPngInflateWorkSize()));
    if (!s->rowBuffers || !s->work) vslPngError(s, "Out of Memory!");

    RowSink k{};
    k.s         = s;
    k.rows      = rows;
    k.planError = planConvert(s, &k.conv);
    k.bpp       = ch * in.bitDepth >= 8 ? ch * in.bitDepth / 8 : 1;
    k.pass      = -1;
    k.passes    = passes;
    k.buffers[0] = s->rowBuffers;
    k.buffers[1] = s->rowBuffers + widest;
    k.cur        = k.buffers[0];
    nextPass(k);
    const DrvInflateStream io{pullRows, pushRows, &k};
    const int              ok = drvPngInflateStream(&io, filtered, s->work);
    // Every IDAT chunk is read, and its CRC checked, whatever the data held.
    uint8_t scrap[256];
    while (pullImageData(s, scrap, sizeof scrap)) {
    }
    s->mode |= kModeAfter;
    if (!ok) vslPngError(s, "Decompression error");
    if (k.error) vslPngError(s, k.error);
    pngFree(s, s->work);
    pngFree(s, s->rowBuffers);
    s->work       = nullptr;
    s->rowBuffers = nullptr;
}

void vslPngReadEnd(PngReadState* s, PngInfo*)
{
    if (!(s->mode & kModePending)) readChunkHeader(s);
    for (;;) {
        const uint8_t* t = s->chunkType;
        if (isType(t, "IEND")) {
            skipChunk(s);
            return;
        }
        if (isType(t, "IDAT")) vslPngError(s, "Too many IDAT's found");
        if (isCritical(t)) vslPngError(s, "Invalid chunk after IDAT");
        skipChunk(s);
        readChunkHeader(s);
    }
}

void vslPngDestroyReadStruct(PngReadState** state, PngInfo** info, PngInfo** endInfo)
{
    if (!state || !*state) return;
    PngReadState* s = *state;
    if (info && *info) {
        pngFree(s, *info);
        *info = nullptr;
    }
    if (endInfo && *endInfo) {
        pngFree(s, *endInfo);
        *endInfo = nullptr;
    }
    pngFree(s, s->rowBuffers);
    pngFree(s, s->work);
    PngFreeFn freeFn = s->freeFn;
    if (freeFn)
        freeFn(s, s);
    else
        free(s);
    *state = nullptr;
}
