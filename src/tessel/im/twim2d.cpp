#include "tessel/im/twim2d.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>
#include <type_traits>

#include "platform/vslcrtsort.h"
#include "tessel/core/twerror.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/raster/twraster.h"

TwD3DDeferBuffer* twD3DDefer;
TwD3DSortItem*    twD3DSortItems;
int32_t           twD3DSortCount, twD3DSortCap, twD3DSortNeed;
uint16_t*         twD3DMergeBuf;
int32_t           twD3DMergeCap;
uint16_t*         twD3DRemap;
uint16_t*         twD3DRemapUsed;
int32_t           twD3DRemapCap;
int32_t           twD3DRenderOrder = 2;
TwMemoryFunctions* twD3DMemory;

namespace {
// Direct3D primitive types.
enum : uint32_t { kLineList = 2, kLineStrip = 3, kTriList = 4, kTriStrip = 5, kTriFan = 6 };

// A deferred primitive: its header and indices in the deferral buffer, its
// vertices in the vertex pool.
struct PrimitiveHeader {
    TwD3DStateSnapshot state;
    uint32_t           type;
    uint32_t           vertexCount;
    uint32_t           indexCount;
    uint32_t           stateId;      // equal ids, equal snapshots
    uint32_t           firstVertex;  // in the pool
};
static_assert(sizeof(PrimitiveHeader) == 96);

// The deferred primitives' vertices in one array: while it holds at most 2^16,
// a run of sorted pieces of several primitives is drawn over it with indices,
// none of its vertices copied. It shrinks as the deferral buffer does, but
// not below the room reserved for the world loaded last.
struct VertexPool {
    TwIm2DVertex* v;
    uint32_t      count, capacity, peak, kept;
};
VertexPool gPool;
constexpr uint32_t kPooledMost = 0x10000;

struct LinePayload {
    TwD3DStateSnapshot state;
    TwIm2DVertex       vertices[2];
};
struct TrianglePayload {
    TwD3DStateSnapshot state;
    TwIm2DVertex       vertices[3];
};
static_assert(sizeof(LinePayload) == 136 && sizeof(TrianglePayload) == 168);

void* plainCalloc(size_t count, size_t size) { return std::calloc(count, size); }
TwMemoryFunctions kPlainMemory = {std::malloc, std::free, std::realloc, plainCalloc};

// The device's memory functions; a device started without an engine has the C heap's.
TwMemoryFunctions& memory()
{
    if (twD3DMemory)
        return *twD3DMemory;
    return TwEngineInstance ? TwEngineInstance->memoryFuncs : kPlainMemory;
}

void* grow(void* block, size_t bytes)
{
    return block ? memory().twrealloc(block, bytes) : memory().twmalloc(bytes);
}

void noMemory(size_t bytes) { _twErrorRecord(kTwIdCore, _twerror(kTwErrNoMemory, bytes)); }

// Room for need elements in a block of capacity elements, grown to exactly need.
template <typename T> bool growTo(T*& block, int32_t* capacity, int32_t need)
{
    if (*capacity >= need)
        return true;
    T* grown = static_cast<T*>(grow(block, size_t(need) * sizeof(T)));
    if (!grown)
        return false;
    block     = grown;
    *capacity = need;
    return true;
}

uint32_t sentType(int32_t type)
{
    static const uint32_t kSent[] = {0, kLineList, kLineStrip, kTriList, kTriStrip, kTriFan};
    return type >= 1 && type <= 5 ? kSent[type] : 0;
}

// Lines or triangles made from n elements; never below zero.
int32_t primitiveCount(uint32_t sent, int32_t n)
{
    int32_t c;
    switch (sent) {
    case kLineList: c = n / 2; break;
    case kLineStrip: c = n - 1; break;
    case kTriList: c = n / 3; break;
    default: c = n - 2; break;
    }
    return c > 0 ? c : 0;
}

bool deferring()
{
    const TwD3DStateGroup& g = twD3DStateGroup;
    return g.im2DDefer && g.zEnable && (g.vertexAlpha || g.textureAlpha);
}

int32_t drawIndexedNow(uint32_t type, TwIm2DVertex* vertices, int32_t count, uint16_t* indices, int32_t n)
{
    twD3DDev.drawIndexedPrimitive(type, kTwIm2DVertexFormat, vertices, uint32_t(count), indices, uint32_t(n),
                                  kTwIm2DDrawFlags);
    return 1;
}

bool inRange(int32_t count, std::initializer_list<int32_t> indices)
{
    for (int32_t i : indices)
        if (i < 0 || i >= count)
            return false;
    return true;
}

TwIm2DVertex* primitiveVertices(const PrimitiveHeader* p) { return gPool.v + p->firstVertex; }
uint16_t*     primitiveIndices(PrimitiveHeader* p) { return reinterpret_cast<uint16_t*>(p + 1); }

void twD3DDeferLine(void* payload)
{
    LinePayload* p = static_cast<LinePayload*>(payload);
    twD3DRestoreState(&p->state);
    twD3DDev.drawPrimitive(kLineList, kTwIm2DVertexFormat, p->vertices, 2, kTwIm2DDrawFlags);
}

void twD3DDeferTriangle(void* payload)
{
    TrianglePayload* p = static_cast<TrianglePayload*>(payload);
    twD3DRestoreState(&p->state);
    twD3DDev.drawPrimitive(kTriList, kTwIm2DVertexFormat, p->vertices, 3, kTwIm2DDrawFlags);
}

// The items' keys with their places, sorted in place of the items themselves:
// the same compare on the same keys gives crtQsort's order, with a fraction
// of the moves and no call per compare.
struct KeyPlace {
    uint32_t key, place;
};
KeyPlace* gSortOrder;
int32_t   gSortOrderCap;
KeyPlace* gSortScratch;  // where the sort places most of them by their digits
int32_t   gSortScratchCap;

// When a flush's primitives number at most 2^16 and none has more indices
// than that, the pieces are made as keys with a place that names the
// primitive (high half) and the piece's first index in it (low half), and no
// items: the sorted walk finds each piece through a table of the primitives,
// which stays in the cache, instead of through an item of its own, which
// would not.
struct PieceSource {
    PrimitiveHeader* p;
    uint16_t*        indices;
    uint16_t         indexCount, type;
    uint32_t         stateId, firstVertex;  // p's, at hand
};
PieceSource* gSources;
int32_t      gSourceCount, gSourceCap;
bool         gSourcesMade;  // this flush's pieces are keys and sources
uint32_t     gMostIndices;  // of any primitive deferred since the last flush

// The i-th sorted piece as an item, made from its source.
struct SourceAt {
    const KeyPlace*    order;
    const PieceSource* sources;
    bool               alike;  // every source that has pieces: one type, one snapshot id
    TwD3DSortItem      operator()(int32_t i) const
    {
        const uint32_t     place = order[i].place;
        const PieceSource& s     = sources[place >> 16];
        return TwD3DSortItem{s.p, s.indices + (place & 0xFFFF), s.indexCount, s.type, 0.0f};
    }
};

// The items of a list (step n) or strip (step 1) of n-index pieces; each key
// is its screen z added in vertex order, in single precision.
template <uint16_t N> void addItems(PrimitiveHeader* p, uint32_t step, uint16_t type)
{
    const TwIm2DVertex* v       = primitiveVertices(p);
    uint16_t*           at      = primitiveIndices(p);
    const uint32_t      m       = p->indexCount;
    const int32_t       count   = twD3DSortCount;
    uint32_t            pieces  = m >= N ? (m - N) / step + 1 : 0;
    const uint32_t      room    = uint32_t(twD3DSortCap - count);
    pieces                      = pieces < room ? pieces : room;
    TwD3DSortItem*      items   = twD3DSortItems + count;
    auto                keyOf   = [v](const uint16_t* x) {
        float key = v[x[0]].z + v[x[1]].z;
        if constexpr (N == 3)
            key = key + v[x[2]].z;
        return key;
    };
    if (gSourcesMade) {
        const uint32_t source = uint32_t(gSourceCount++) << 16;
        gSources[source >> 16] = {p, at, N, type, p->stateId, p->firstVertex};
        KeyPlace* order        = gSortOrder + count;
        for (uint32_t k = 0, place = source; k < pieces; k++, at += step, place += step) {
            const float key = keyOf(at);
            std::memcpy(&order[k].key, &key, 4);
            order[k].place = place;
        }
    } else {
        for (uint32_t k = 0; k < pieces; k++, at += step)
            items[k] = {p, at, N, type, keyOf(at)};
    }
    twD3DSortCount = count + int32_t(pieces);
}

void twD3DDeferSplit(void* payload)
{
    PrimitiveHeader* p = static_cast<PrimitiveHeader*>(payload);
    const uint32_t   m = p->indexCount;
    switch (p->type) {
    case kTriFan:
        twD3DRestoreState(&p->state);
        drawIndexedNow(kTriFan, primitiveVertices(p), int32_t(p->vertexCount), primitiveIndices(p), int32_t(m));
        return;
    case kLineList: addItems<2>(p, 2, kLineList); return;
    case kLineStrip: addItems<2>(p, 1, kLineList); return;
    case kTriList: addItems<3>(p, 3, kTriList); return;
    case kTriStrip: addItems<3>(p, 1, kTriList); return;
    default: return;
    }
}

bool reserveMerge(int32_t need)
{
    if (twD3DMergeCap >= need)
        return true;
    uint16_t* grown = static_cast<uint16_t*>(grow(twD3DMergeBuf, size_t(need) * 2 + 40));
    if (!grown) {
        noMemory(size_t(need) * 2 + 40);
        return false;
    }
    twD3DMergeBuf = grown;
    twD3DMergeCap = need + 20;
    return true;
}

void drawItems(const TwD3DSortItem& first, uint16_t* indices, int32_t n)
{
    PrimitiveHeader* p = static_cast<PrimitiveHeader*>(first.payload);
    drawIndexedNow(first.type, primitiveVertices(p), int32_t(p->vertexCount), indices, n);
}

// The vertices of a run of pieces from several primitives, as one call draws
// them, each once in the order drawn: the run's indices are 0, 1, 2, ... A run
// small enough to stay in the cache until the device has taken it.
constexpr int32_t kRunVertices = 4096;
TwIm2DVertex*     gRunVertices;
int32_t           gRunVertexCap;
uint16_t          gCounting[kRunVertices];
bool              gCountingMade;

uint16_t* counting()
{
    if (!gCountingMade) {
        for (uint32_t k = 0; k < kRunVertices; k++)
            gCounting[k] = uint16_t(k);
        gCountingMade = true;
    }
    return gCounting;
}

// Room for need vertices in a run, or as many as could be had.
int32_t reserveRun(int32_t need)
{
    if (!growTo(gRunVertices, &gRunVertexCap, need))
        noMemory(size_t(need) * sizeof(TwIm2DVertex));
    return gRunVertexCap;
}

bool sameState(const PrimitiveHeader* a, const PrimitiveHeader* b)
{
    return a == b || a->stateId == b->stateId || std::memcmp(&a->state, &b->state, sizeof a->state) == 0;
}

// One piece as a run takes it: its vertices in index order, or its indices
// into the pool.
template <int N> inline void putPiece(TwIm2DVertex* out, const TwIm2DVertex* v, const uint16_t* x)
{
    out[0] = v[x[0]];
    out[1] = v[x[1]];
    if constexpr (N == 3)
        out[2] = v[x[2]];
}
template <int N> inline void putPiece(uint16_t* out, uint32_t first, const uint16_t* x)
{
    out[0] = uint16_t(first + x[0]);
    out[1] = uint16_t(first + x[1]);
    if constexpr (N == 3)
        out[2] = uint16_t(first + x[2]);
}

// A run's indices into the pool, as many as stay in the cache until the
// device has taken them.
constexpr int32_t kRunIndices = 12288;
uint16_t          gRunIndices[kRunIndices];

// A run of N-index pieces from several primitives in p's states: the first n
// merged indices, of p's vertices, are taken into the run, then the pieces
// from j on that share the states join while there is room, to before end;
// returns the item past the run. Over a pool of at most 2^16 vertices (Pooled)
// the run is indices into it; over a larger one, copies of the vertices.
template <int N, bool Pooled, typename At>
int32_t gatherRun(At at, int32_t j, int32_t end, const PrimitiveHeader* p, int32_t* count)
{
    int32_t       n    = *count;
    const int64_t want = int64_t(n) + int64_t(end - j) * N;
    const int32_t most = Pooled ? kRunIndices : kRunVertices;
    const int32_t room = Pooled ? most : reserveRun(int32_t(want < most ? want : most));
    if (room < n + N)
        return j;  // drawn from p's vertices, as far as it came
    auto* out = [] {
        if constexpr (Pooled)
            return gRunIndices;
        else
            return gRunVertices;
    }();
    for (int32_t k = 0; k < n; k++) {
        if constexpr (Pooled)
            out[k] = uint16_t(p->firstVertex + twD3DMergeBuf[k]);
        else
            out[k] = primitiveVertices(p)[twD3DMergeBuf[k]];
    }
    auto put = [&](uint32_t first, const uint16_t* x) {
        if constexpr (Pooled)
            putPiece<N>(out + n, first, x);
        else
            putPiece<N>(out + n, gPool.v + first, x);
        n += N;
    };
    const int32_t last = j + (room - n) / N < end ? j + (room - n) / N : end;
    if constexpr (std::is_same_v<At, SourceAt>) {
        // Each piece's primitive, vertices and states from the table, in the
        // lines already at hand. When every source is alike, each piece has
        // p's type and states, and a loop of its own looks at neither.
        const uint32_t stateId = p->stateId;
        auto           walk    = [&]<bool Alike>() {
            for (; j < last; j++) {
                const uint32_t     place = at.order[j].place;
                const PieceSource& s     = at.sources[place >> 16];
                if (!Alike &&
                    (s.type != (N == 2 ? kLineList : kTriList) || (s.stateId != stateId && !sameState(s.p, p))))
                    break;
                put(s.firstVertex, s.indices + (place & 0xFFFF));
            }
        };
        if (at.alike)
            walk.template operator()<true>();
        else
            walk.template operator()<false>();
        *count = n;
        return j;
    }
    const PrimitiveHeader* from = p;
    for (; j < last; j++) {
        const TwD3DSortItem&   next = at(j);
        const PrimitiveHeader* q    = static_cast<const PrimitiveHeader*>(next.payload);
        if (q != from) {
            if (next.type != (N == 2 ? kLineList : kTriList) || !sameState(q, p))
                break;
            from = q;
        }
        put(from->firstVertex, next.indices);
    }
    *count = n;
    return j;
}

// Room for the keys of twD3DSortCap pieces and for sources primitives.
bool reserveSources(int32_t sources)
{
    return growTo(gSortOrder, &gSortOrderCap, twD3DSortCap) && growTo(gSources, &gSourceCap, sources);
}

// Keys read as 32-bit integers from the float bits: farthest first.
int keyOrder(uint32_t ka, uint32_t kb) { return int32_t(kb - ka); }


bool reserveScratch(int32_t n)
{
    const size_t room = crtQsortKeyDifferenceRoom(size_t(n));
    return growTo(gSortScratch, &gSortScratchCap, int32_t((room + sizeof(KeyPlace) - 1) / sizeof(KeyPlace)));
}

// The keys in keyOrder; with the scratch, the pieces of a depth no other
// piece has are placed without compares.
void sortKeys(int32_t n)
{
    crtQsortKeyDifference(gSortOrder, size_t(n), reserveScratch(n) ? gSortScratch : nullptr);
}

// The sorted order as places of pieces made as keys, or as places in the
// items, or null when the items themselves were sorted (fewer than two, or no
// memory for the places).
const KeyPlace* sortItems()
{
    const int32_t n = twD3DSortCount;
    if (gSourcesMade) {
        if (n >= 2)
            sortKeys(n);
        return gSortOrder;
    }
    if (n < 2)
        return nullptr;  // in order already, and the arrays may not exist yet
    if (!growTo(gSortOrder, &gSortOrderCap, n)) {
        crtQsort(twD3DSortItems, size_t(n), sizeof(TwD3DSortItem), twD3DSortCompare);
        return nullptr;
    }
    for (int32_t i = 0; i < n; i++) {
        std::memcpy(&gSortOrder[i].key, &twD3DSortItems[i].key, 4);
        gSortOrder[i].place = uint32_t(i);
    }
    static_assert(sizeof(KeyPlace) == 8 && offsetof(KeyPlace, key) == 0);
    sortKeys(n);
    return gSortOrder;
}

// Draws the sorted items; at(i) is the i-th of them. Neighbours in the same
// states and of the same type go in one call: pieces of one primitive over its
// own vertices, pieces of several over copies of the vertices they use, in the
// sorted order either way. The list's last item joins a run only as its second.
template <typename At> void drawSorted(int32_t count, At at)
{
    // Restoring the states just restored sends nothing and changes nothing:
    // depth-sorted pieces of many primitives mostly share one snapshot.
    const PrimitiveHeader* restored = nullptr;
    for (int32_t i = 0; i < count;) {
        const TwD3DSortItem&   item = at(i);
        const PrimitiveHeader* p    = static_cast<const PrimitiveHeader*>(item.payload);
        if (!restored || !sameState(p, restored))
            twD3DRestoreState(&p->state);
        restored = p;
        if (i + 1 == count) {
            drawItems(item, item.indices, item.indexCount);
            break;
        }
        // The pieces of p that follow, then those of others.
        int32_t n = item.indexCount, j = i + 1;
        for (; j < count && (j == i + 1 || j < count - 1) && at(j).payload == p; j++) {
            const TwD3DSortItem& next = at(j);
            if (n + next.indexCount > twD3DMergeCap && !reserveMerge(n + next.indexCount))
                return;
            if (j == i + 1)
                std::memcpy(twD3DMergeBuf, item.indices, item.indexCount * 2u);
            std::memcpy(twD3DMergeBuf + n, next.indices, next.indexCount * 2u);
            n += next.indexCount;
        }
        const int32_t end = i + 2 > count - 1 ? i + 2 : count - 1;  // the last item only as the second
        if (j < end && at(j).type == item.type && sameState(static_cast<const PrimitiveHeader*>(at(j).payload), p)) {
            if (j == i + 1 && reserveMerge(n))
                std::memcpy(twD3DMergeBuf, item.indices, item.indexCount * 2u);
            const int32_t own    = j;
            const bool    pooled = gPool.count <= kPooledMost;
            if (pooled)
                j = item.type == kLineList ? gatherRun<2, true>(at, j, end, p, &n)
                                           : gatherRun<3, true>(at, j, end, p, &n);
            else
                j = item.type == kLineList ? gatherRun<2, false>(at, j, end, p, &n)
                                           : gatherRun<3, false>(at, j, end, p, &n);
            if (j > own) {
                if (pooled)
                    drawIndexedNow(item.type, gPool.v, int32_t(gPool.count), gRunIndices, n);
                else
                    drawIndexedNow(item.type, gRunVertices, n, counting(), n);
                i = j;
                continue;
            }
        }
        drawItems(item, j == i + 1 ? item.indices : twD3DMergeBuf, n);
        i = j;
    }
}

bool sourcesAlike()
{
    const PieceSource* first = nullptr;
    for (int32_t k = 0; k < gSourceCount; k++) {
        const PieceSource& s = gSources[k];
        if (s.type == kTriFan)
            continue;  // drawn at the replay, no piece names it
        if (!first)
            first = &s;
        else if (s.type != first->type || s.stateId != first->stateId)
            return false;
    }
    return true;
}

void twD3DSortDraw()
{
    const TwD3DSortItem* items = twD3DSortItems;
    const KeyPlace*      order = sortItems();
    if (order && gSourcesMade)
        drawSorted(twD3DSortCount, SourceAt{order, gSources, sourcesAlike()});
    else if (order)
        drawSorted(twD3DSortCount, [=](int32_t i) -> const TwD3DSortItem& { return items[order[i].place]; });
    else
        drawSorted(twD3DSortCount, [=](int32_t i) -> const TwD3DSortItem& { return items[i]; });
}

// A primitive whose snapshot is the one deferred last takes its number: the
// sorted walk then knows equal snapshots without comparing them. A number is
// given again only after 2^32 others, far more than one flush can hold.
TwD3DStateSnapshot gLastState;
uint32_t           gLastStateId;

uint32_t stateId(const TwD3DStateSnapshot& s)
{
    if (gLastStateId && std::memcmp(&s, &gLastState, sizeof s) == 0)
        return gLastStateId;
    gLastState = s;
    if (++gLastStateId == 0)
        gLastStateId = 1;
    return gLastStateId;
}

// The largest of n indices.
uint16_t largest(const uint16_t* indices, int32_t n)
{
    __m128i most = _mm_setzero_si128();
    int32_t i    = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
        most            = _mm_adds_epu16(_mm_subs_epu16(x, most), most);  // unsigned max
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), most);
    uint16_t m = 0;
    for (uint16_t l : lanes)
        m = l > m ? l : m;
    for (; i < n; i++)
        m = indices[i] > m ? indices[i] : m;
    return m;
}

// Room for count more vertices in the pool, at least doubled when it grows:
// a level's first keyed frame defers hundreds of thousands of vertices, and
// growing by a step each time copied the pool over and over. The reset's
// shrink to the peak takes back what a doubling held beyond the need.
constexpr uint64_t kPoolStep = 4096;

bool reservePool(uint32_t count)
{
    const uint64_t need = uint64_t(gPool.count) + count;
    if (need <= gPool.capacity)
        return true;
    const uint64_t exact   = (need + kPoolStep - 1) / kPoolStep * kPoolStep;
    const uint64_t doubled = (2 * uint64_t(gPool.capacity) + kPoolStep - 1) / kPoolStep * kPoolStep;
    if (exact > 0xFFFFFFFFull)
        return false;
    uint64_t      cap   = doubled > exact && doubled <= 0xFFFFFFFFull ? doubled : exact;
    TwIm2DVertex* grown = static_cast<TwIm2DVertex*>(grow(gPool.v, size_t(cap) * sizeof(TwIm2DVertex)));
    if (!grown && cap > exact) {  // short of memory for the doubling: what the frame needs
        cap   = exact;
        grown = static_cast<TwIm2DVertex*>(grow(gPool.v, size_t(cap) * sizeof(TwIm2DVertex)));
    }
    if (!grown) {
        noMemory(size_t(cap) * sizeof(TwIm2DVertex));
        return false;
    }
    gPool.v        = grown;
    gPool.capacity = uint32_t(cap);
    return true;
}

PrimitiveHeader* reservePrimitive(uint32_t sent, uint32_t vertices, uint32_t indices, int32_t elements)
{
    if (!reservePool(vertices))
        return nullptr;
    PrimitiveHeader* p = static_cast<PrimitiveHeader*>(
        twD3DDeferAlloc(twD3DDefer, indices * 2 + uint32_t(sizeof(PrimitiveHeader)), twD3DDeferSplit));
    if (!p)
        return nullptr;
    p->firstVertex = gPool.count;
    gPool.count += vertices;
    const int32_t pieces = primitiveCount(sent, elements);
    twD3DSortNeed += pieces;
    gMostIndices = indices > gMostIndices ? indices : gMostIndices;
    twD3DSaveState(&p->state);
    p->stateId     = stateId(p->state);
    p->type        = sent;
    p->vertexCount = vertices;
    p->indexCount  = indices;
    return p;
}

// A deferred indexed primitive's renumbered indices, before it is reserved.
uint16_t* gRemapped;
int32_t   gRemappedCap;

// Whether the indices use at least want of the count vertices; marks is
// scratch for count. Counted as they are marked, so that a primitive that
// uses most of its vertices is known as such before its last indices.
bool usesAtLeast(uint16_t* marks, int32_t count, const uint16_t* indices, int32_t n, int32_t want)
{
    std::memset(marks, 0, size_t(count) * 2);
    int32_t used = 0, i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int32_t k = i; k < i + 4; k++) {
            used += 1 - marks[indices[k]];
            marks[indices[k]] = 1;
        }
        if (used >= want)
            return true;
    }
    for (; i < n; i++) {
        used += 1 - marks[indices[i]];
        marks[indices[i]] = 1;
    }
    return used >= want;
}

bool growRemap(int32_t count)
{
    if (twD3DRemapCap >= count)
        return true;
    uint16_t* remap = static_cast<uint16_t*>(grow(twD3DRemap, size_t(count) * 2));
    if (remap)
        twD3DRemap = remap;
    uint16_t* used = static_cast<uint16_t*>(grow(twD3DRemapUsed, size_t(count) * 2));
    if (used)
        twD3DRemapUsed = used;
    if (!remap || !used)
        return false;
    twD3DRemapCap = count;
    return true;
}
}  // namespace

int32_t TwIm2DRenderPrimitive(int32_t type, TwIm2DVertex* vertices, int32_t count)
{
    return TwEngineInstance->device.im2DRenderPrimitive(type, vertices, count);
}

int32_t TwIm2DRenderIndexedPrimitive(int32_t type, TwIm2DVertex* vertices, int32_t count, uint16_t* indices,
                                     int32_t indexCount)
{
    return TwEngineInstance->device.im2DRenderIndexedPrimitive(type, vertices, count, indices, indexCount);
}

int32_t twD3DIm2DOpen()
{
    twD3DDefer = twD3DDeferCreate();
    if (!twD3DDefer)
        return 0;
    twD3DMergeCap = 16;
    twD3DMergeBuf = static_cast<uint16_t*>(memory().twmalloc(32));
    twD3DRemap = twD3DRemapUsed = nullptr;
    twD3DRemapCap               = 0;
    twD3DSortItems              = nullptr;
    twD3DSortCap = twD3DSortCount = twD3DSortNeed = 0;
    if (TwDevice* device = twD3DEngineDevice) {
        device->im2DRenderLine             = twD3DIm2DLine;
        device->im2DRenderTriangle         = twD3DIm2DTriangle;
        device->im2DRenderPrimitive        = twD3DIm2DPrimitive;
        device->im2DRenderIndexedPrimitive = twD3DIm2DIndexedPrimitive;
    }
    for (int i = 0; i < 256; i++)
        twD3DFogTables[0][i] = uint8_t(i);
    twD3DFogScale = 0.0f;
    twD3DFogStart = 0.0f;
    twD3DFogEnd   = 1.0f;
    std::memcpy(twD3DStateGroup.fogTable, twD3DFogTables[0], 256);
    return 1;
}

TwD3DDeferBuffer* twD3DDeferCreate()
{
    TwD3DDeferBuffer* b = static_cast<TwD3DDeferBuffer*>(memory().twmalloc(sizeof(TwD3DDeferBuffer)));
    if (!b) {
        noMemory(sizeof(TwD3DDeferBuffer));
        return nullptr;
    }
    std::memset(b, 0, sizeof *b);
    return b;
}

void* twD3DDeferAlloc(TwD3DDeferBuffer* b, uint32_t size, TwD3DDeferRunFunc run)
{
    const uint32_t e = (size + 15) & ~7u;
    if (b->capacity < b->used + e) {
        uint8_t* data = static_cast<uint8_t*>(grow(b->data, b->used + e));
        if (!data) {
            noMemory(size);
            return nullptr;
        }
        b->data     = data;
        b->capacity = b->used + e;
    }
    if (b->tableCapacity <= b->count) {
        uint32_t* table = static_cast<uint32_t*>(grow(b->offsets, size_t(b->tableCapacity) * 4 + 20));
        if (!table) {
            noMemory(size);
            return nullptr;
        }
        b->offsets = table;
        b->tableCapacity += 5;
    }
    b->offsets[b->count++] = b->used;
    uint8_t* entry         = b->data + b->used;
    std::memcpy(entry, &run, sizeof run);
    b->used += e;
    return entry + 8;
}

void twD3DDeferRun(TwD3DDeferBuffer* b, int32_t order)
{
    for (uint32_t k = 0; k < b->count; k++) {
        const uint32_t    at    = b->offsets[order == 1 ? k : b->count - 1 - k];
        TwD3DDeferRunFunc run;
        std::memcpy(&run, b->data + at, sizeof run);
        run(b->data + at + 8);
    }
}

namespace {
// A block well above the peak of its use goes down to that peak.
template <typename T> void shrinkToPeak(T*& block, uint32_t* capacity, uint32_t peak)
{
    if (peak + peak / 2 >= *capacity)
        return;
    if (peak == 0) {
        memory().twfree(block);
        block = nullptr;
    } else if (T* smaller = static_cast<T*>(memory().twrealloc(block, size_t(peak) * sizeof(T)))) {
        block = smaller;
    }
    *capacity = block ? peak : 0;
}
}  // namespace

void twD3DDeferReset(TwD3DDeferBuffer* b)
{
    if (b->used > b->peak)
        b->peak = b->used;
    if (gPool.count > gPool.peak)
        gPool.peak = gPool.count;
    b->resetCounter = (b->resetCounter + 1) % 64;
    if (b->resetCounter == 0) {
        shrinkToPeak(b->data, &b->capacity, b->peak);
        shrinkToPeak(gPool.v, &gPool.capacity, gPool.peak > gPool.kept ? gPool.peak : gPool.kept);
        b->peak = gPool.peak = 0;
    }
    b->count    = 0;
    b->used     = 0;
    gPool.count = 0;
}

void twD3DIm2DReserve(uint32_t worldVertices, uint32_t worldPolygons)
{
    // a quarter more than the world holds: clipping at the view's edges adds vertices and pieces
    const uint64_t vertices = uint64_t(worldVertices) + worldVertices / 4,
                   pieces   = uint64_t(worldPolygons) + worldPolygons / 4;
    if (!twD3DDefer || vertices > 0xFFFFFFFFu || pieces > 0x7FFFFFFu)
        return;
    if (vertices > gPool.capacity) {
        if (TwIm2DVertex* grown = static_cast<TwIm2DVertex*>(grow(gPool.v, size_t(vertices) * sizeof(TwIm2DVertex)))) {
            gPool.v        = grown;
            gPool.capacity = uint32_t(vertices);
        }
    }
    if (vertices <= gPool.capacity) {
        gPool.kept = uint32_t(vertices);
        if (vertices > gPool.count)  // a frame may be deferring: its vertices stay
            std::memset(gPool.v + gPool.count, 0, size_t(vertices - gPool.count) * sizeof(TwIm2DVertex));
    }
    const int32_t n = int32_t(pieces);
    if (n > 0 && growTo(gSortOrder, &gSortOrderCap, n))
        std::memset(gSortOrder, 0, size_t(n) * sizeof(KeyPlace));
    if (reserveScratch(n))
        std::memset(gSortScratch, 0, crtQsortKeyDifferenceRoom(size_t(n)));
    std::memset(gRunIndices, 0, sizeof gRunIndices);
}

void twD3DDeferFlush()
{
    TwD3DDeferBuffer* b = twD3DDefer;
    if (!b)
        return;
    if (b->used == 0) {
        twD3DDeferReset(b);
        return;
    }
    TwD3DStateSnapshot current;
    twD3DSaveState(&current);
    bool haveItems = twD3DSortCap >= twD3DSortNeed;
    if (!haveItems) {
        TwD3DSortItem* items = static_cast<TwD3DSortItem*>(grow(twD3DSortItems, size_t(twD3DSortNeed) * 24));
        if (items) {
            twD3DSortItems = items;
            twD3DSortCap   = twD3DSortNeed;
            haveItems      = true;
        } else {
            noMemory(size_t(twD3DSortNeed) * 24);
        }
    }
    if (haveItems) {
        twD3DSortCount = 0;
        gSourceCount   = 0;
        gSourcesMade   = b->count <= 0x10000 && gMostIndices <= 0x10000 && reserveSources(int32_t(b->count));
        twD3DDeferRun(b, twD3DRenderOrder);
        twD3DSortDraw();
        gSourcesMade = false;
    }
    twD3DDeferReset(b);
    twD3DSortNeed = 0;
    gMostIndices  = 0;
    twD3DRestoreState(&current);
}

// A deferred primitive holds its texture by pointer: before that raster goes,
// and its entry is handed to the next raster made, the primitive is drawn.
void twD3DDeferForgetRaster(TwRaster* raster)
{
    const TwD3DDeferBuffer* b = twD3DDefer;
    if (!b)
        return;
    for (uint32_t k = 0; k < b->count; k++) {
        const TwD3DStateSnapshot* s = reinterpret_cast<const TwD3DStateSnapshot*>(b->data + b->offsets[k] + 8);
        if (s->textureRaster && (s->textureRaster == raster || s->textureRaster->parent == raster)) {
            twD3DDeferFlush();
            return;
        }
    }
}

void twD3DSaveState(TwD3DStateSnapshot* s)
{
    const TwD3DStateGroup& g = twD3DStateGroup;
    *s = {g.vertexAlpha, g.perspective, g.zEnable,   g.zWrite,    g.shadeMode, g.srcBlend,
          g.destBlend,   g.fogEnable,   g.fogColour, g.addressing, g.borderColour, g.magFilter,
          g.minFilter,   g.mipFilter,   g.colourOp,  g.alphaOp,   g.textureRaster};
}

void twD3DRestoreState(const TwD3DStateSnapshot* s)
{
    TwD3DStateGroup& g = twD3DStateGroup;
    twD3DSendTss(*reinterpret_cast<int32_t*>(&g.borderColour), 13, int32_t(s->borderColour));
    twD3DSendTss(g.addressing, 12, s->addressing);
    twD3DSendTss(g.magFilter, 16, s->magFilter);
    twD3DSendTss(g.minFilter, 17, s->minFilter);
    twD3DSendTss(g.mipFilter, 18, s->mipFilter);
    twD3DSetTextureRaster(s->textureRaster);
    twD3DSendRs(*reinterpret_cast<int32_t*>(&g.fogColour), 34, int32_t(s->fogColour));
    twD3DSendRs(g.fogEnable, 28, s->fogEnable);
    twD3DSendRs(g.srcBlend, 19, s->srcBlend);
    twD3DSendRs(g.destBlend, 20, s->destBlend);
    twD3DSendRs(g.shadeMode, 9, s->shadeMode);
    twD3DSendRs(g.zEnable, 7, s->zEnable);
    twD3DSendRs(g.zWrite, 14, s->zWrite);
    twD3DSendRs(g.perspective, 4, s->perspective);
    g.vertexAlpha = s->vertexAlpha;
    if (twD3DCaps && (twD3DCaps->dpcTriCaps.dwShadeCaps & 0x5000))
        updateAlpha();
}

int twD3DSortCompare(const void* a, const void* b)
{
    uint32_t ka, kb;
    std::memcpy(&ka, &static_cast<const TwD3DSortItem*>(a)->key, 4);
    std::memcpy(&kb, &static_cast<const TwD3DSortItem*>(b)->key, 4);
    return keyOrder(ka, kb);
}

int32_t twD3DIm2DLine(TwIm2DVertex* vertices, int32_t count, int32_t i0, int32_t i1)
{
    if (deferring() && inRange(count, {i0, i1})) {
        if (LinePayload* p = static_cast<LinePayload*>(twD3DDeferAlloc(twD3DDefer, sizeof(LinePayload),
                                                                      twD3DDeferLine))) {
            twD3DSaveState(&p->state);
            p->vertices[0] = vertices[i0];
            p->vertices[1] = vertices[i1];
            return 1;
        }
    }
    uint16_t indices[2] = {uint16_t(i0), uint16_t(i1)};
    return drawIndexedNow(kLineList, vertices, count, indices, 2);
}

int32_t twD3DIm2DTriangle(TwIm2DVertex* vertices, int32_t count, int32_t i0, int32_t i1, int32_t i2)
{
    if (deferring() && inRange(count, {i0, i1, i2})) {
        if (TrianglePayload* p = static_cast<TrianglePayload*>(
                twD3DDeferAlloc(twD3DDefer, sizeof(TrianglePayload), twD3DDeferTriangle))) {
            twD3DSaveState(&p->state);
            p->vertices[0] = vertices[i0];
            p->vertices[1] = vertices[i1];
            p->vertices[2] = vertices[i2];
            return 1;
        }
    }
    uint16_t indices[3] = {uint16_t(i0), uint16_t(i1), uint16_t(i2)};
    return drawIndexedNow(kTriList, vertices, count, indices, 3);
}

int32_t twD3DIm2DPrimitive(int32_t type, TwIm2DVertex* vertices, int32_t count)
{
    const uint32_t sent = sentType(type);
    if (!sent)
        return 0;
    if (deferring() && count > 0 && count <= 0x10000) {
        const uint32_t n = uint32_t(count);
        if (PrimitiveHeader* p = reservePrimitive(sent, n, n, count)) {
            std::memcpy(primitiveVertices(p), vertices, n * sizeof(TwIm2DVertex));
            uint16_t* indices = primitiveIndices(p);
            for (uint32_t i = 0; i < n; i++)
                indices[i] = uint16_t(i);
            return 1;
        }
    }
    twD3DDev.drawPrimitive(sent, kTwIm2DVertexFormat, vertices, uint32_t(count), kTwIm2DDrawFlags);
    return 1;
}

int32_t twD3DIm2DIndexedPrimitive(int32_t type, TwIm2DVertex* vertices, int32_t count, uint16_t* indices,
                                  int32_t indexCount)
{
    const uint32_t sent = sentType(type);
    if (!sent)
        return 0;
    const bool defer = deferring() && count > 0 && count < 0x10000 && indexCount > 0 &&
                       largest(indices, indexCount) < count;
    if (defer && growRemap(count)) {
        uint16_t* remap = twD3DRemap;
        // Renumbering costs more than keeping a few unused vertices: a
        // primitive that uses most of those it passes keeps them all as they
        // came, with its indices as they are.
        if (indexCount >= count && usesAtLeast(remap, count, indices, indexCount, count - count / 4)) {
            if (PrimitiveHeader* p = reservePrimitive(sent, uint32_t(count), uint32_t(indexCount), indexCount)) {
                std::memcpy(primitiveVertices(p), vertices, size_t(count) * sizeof(TwIm2DVertex));
                std::memcpy(primitiveIndices(p), indices, size_t(indexCount) * 2);
                return 1;
            }
        } else if (growTo(gRemapped, &gRemappedCap, indexCount)) {  // else drawn at once
            for (int32_t v = 0; v < count; v++)
                remap[v] = 0xFFFF;
            // The indices are renumbered as the vertices are numbered, in one
            // pass; the primitive's place is known only once they are counted.
            uint16_t* used = twD3DRemapUsed;
            uint16_t* out  = gRemapped;
            uint32_t  k    = 0;
            for (int32_t i = 0; i < indexCount; i++) {
                const uint16_t x = indices[i];
                uint16_t       r = remap[x];
                if (r == 0xFFFF) {
                    r         = uint16_t(k);
                    remap[x]  = r;
                    used[k++] = x;
                }
                out[i] = r;
            }
            if (PrimitiveHeader* p = reservePrimitive(sent, k, uint32_t(indexCount), indexCount)) {
                TwIm2DVertex* v = primitiveVertices(p);
                for (uint32_t j = 0; j < k; j++)
                    v[j] = vertices[used[j]];
                std::memcpy(primitiveIndices(p), out, size_t(indexCount) * 2);
                return 1;
            }
        }
    }
    return drawIndexedNow(sent, vertices, count, indices, indexCount);
}
