/*
 * Turns a tree of frames into a flat array and rebuilds one from a stream. Both ways a parent
 * stands before its children, which lets the reader attach each frame as soon as its record is in;
 * plugin data follows only once the whole tree is linked. Deinitializing a list frees its array,
 * not the frames in it.
 */
#include <cstring>

#include "tessel/core/twerror.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twstream.h"
#include "tessel/maths/twframe.h"

namespace {
constexpr uint32_t kChunkStruct = 1;
// 48 bytes of matrix rows, the parent index at offset 48, and four more bytes that are not used.
constexpr uint32_t kRecordSize = 56;

// Each frame, then its sibling chain, then its first child.
void fill(TwFrame* f, TwFrame** out, int32_t* n) {
    // For a root R with children A and B, where A has a child C, the array holds R, A, B, C.
    out[(*n)++] = f;
    if (f->next) fill(f->next, out, n);
    if (f->child) fill(f->child, out, n);
}

float readFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

int32_t readInt(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

TwV3d readV3d(const uint8_t* p) { return {readFloat(p), readFloat(p + 4), readFloat(p + 8)}; }

// A failed read leaves nothing behind: every frame made so far goes too.
TwFrameList* failRead(TwFrameList* list, int32_t made) {
    // Backwards, so that a frame's children are destroyed before it and none is turned into a root
    // first.
    for (int32_t i = made - 1; i >= 0; --i) TwFrameDestroy(list->frames[i]);
    twFree(list->frames);
    list->frames = nullptr;
    list->numFrames = 0;
    return nullptr;
}
}  // namespace

// The top frame's own siblings are not part of its list.
TwFrameList* _twFrameListInitialize(TwFrameList* list, TwFrame* root) {
    int32_t count = TwFrameCount(root);
    list->frames = static_cast<TwFrame**>(twMalloc(size_t(count) * sizeof(TwFrame*)));
    if (!list->frames) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    int32_t n = 0;
    list->frames[n++] = root;
    if (root->child) fill(root->child, list->frames, &n);
    list->numFrames = n;
    return list;
}

TwFrameList* _twFrameListDeinitialize(TwFrameList* list) {
    if (list->numFrames != 0) twFree(list->frames);
    list->frames = nullptr;
    list->numFrames = 0;
    return list;
}

TwFrameList* _twFrameListStreamRead(TwStream* stream, TwFrameList* list) {
    uint32_t size = 0, version = 0;
    if (!TwStreamFindChunk(stream, kChunkStruct, &size, &version)) return nullptr;
    if (version < 0x301 || version > 0x303) {
        _twErrorRecord(kTwIdCore, kTwErrChunkVersion);
        return nullptr;
    }
    uint8_t word[4];
    if (size < 4 || TwStreamRead(stream, word, 4) != 4) return nullptr;
    int32_t count = readInt(word);
    list->frames = nullptr;
    list->numFrames = 0;
    // A count of zero or less gives an empty list, not an error.
    if (count <= 0) return list;
    // The records must fit the struct chunk and the stream: a count cannot ask for more.
    if (uint32_t(count) > (size - 4) / kRecordSize ||
        !_twStreamHolds(stream, uint64_t(count) * kRecordSize)) {
        _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
        return nullptr;
    }
    list->frames = static_cast<TwFrame**>(twMalloc(size_t(count) * sizeof(TwFrame*)));
    if (!list->frames) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t rec[kRecordSize];
        if (TwStreamRead(stream, rec, kRecordSize) != kRecordSize) return failRead(list, i);
        TwFrame* f = TwFrameCreate();
        if (!f) return failRead(list, i);
        // Stored before the parent check can fail, so that failRead(list, i + 1) reaches it.
        list->frames[i] = f;
        TwMatrix* m = &f->modelling;
        m->right = readV3d(rec);
        m->up = readV3d(rec + 12);
        m->at = readV3d(rec + 24);
        m->pos = readV3d(rec + 36);
        // TwFrameCreate set all the type bits. A nearly orthonormal matrix loses only the identity
        // bit; a skewed, scaled or mirrored one (determinant -1) loses them all.
        if (twMatrixNormalError(m) <= 0.01f && twMatrixOrthogonalError(m) <= 0.01f && twMatrixDeterminant(m) >= 0.99f) {
            m->flags &= ~kTwMatrixIdentity;
        } else {
            m->flags &= ~kTwMatrixTypeMask;
        }
        int32_t parent = readInt(rec + 48);
        if (parent >= i) {  // parents come before their children
            _twErrorRecord(kTwIdCore, kTwErrBadValue);
            return failRead(list, i + 1);
        }
        // A negative index leaves the frame a root.
        if (parent >= 0) TwFrameAddChild(list->frames[parent], f);
    }
    // One set of plugin chunks per frame, in record order; a failure here destroys all count
    // frames.
    for (int32_t i = 0; i < count; ++i) {
        if (!_twPluginRegistryReadDataChunks(&twFrameRegistry, stream, list->frames[i])) return failRead(list, count);
    }
    list->numFrames = count;
    return list;
}
