/*
 * Attaches keyframe sequences to frames and named animations to clumps, as plugin data stored
 * inside those objects. Sequences enter a frame from a stream, from a copy or through
 * tpAnimFrameAddSequence, and are shared by reference count. tpAnimClumpAddSequence then gathers
 * the sequences of one name from the clump's frames into an animation on its stopped list, so
 * frames must have their sequences before the clump's animations are built. Attaching must come
 * first, since it sets the offsets that lead to the plugin data, and the module must be open for
 * list nodes to be allocated.
 */
#include "tessel/anim/tpanim.h"

#include <cstring>
#include <initializer_list>

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/geometry/tpclump.h"
#include "platform/vsltrap.h"

namespace {
constexpr int32_t kPluginId = 0x108;

// Both stay at -1 until attach succeeds in registering them; the public accessors return null
// while the offset is negative.
int32_t     gFrameOffset = -1;
int32_t     gClumpOffset = -1;
int32_t     gOpenCount;
// Exists only between the first module open and the last close. Every TpAnimSeqNode comes from it
// and must go back to it.
TwFreeList* gNodeList;

// Names the placeholder at the head of each clump list. Searches for animations start after it,
// but nameUsed looks at it too, so no animation can take this name.
const char kDummyName[] = "_dummy_";

char* copyName(const char* name)
{
    const size_t n = std::strlen(name);
    char*        s = static_cast<char*>(twMalloc(n + 1));
    if (s) std::memcpy(s, name, n + 1);
    return s;
}

// Floats per key. Allocation, stream reading, writing and size all use this, so a change here
// alters the stored format. Any type other than translation counts as 4, so callers check the type
// first.
int32_t keyFloats(int32_t type) { return type == kTpAnimTranslation ? 3 : 4; }

// ---- frame extension

TpAnimFrameExt* extOf(void* frame, int32_t offset)
{
    // The extension lies inside the frame's own memory, offset bytes from its start, so it is
    // never allocated or freed by itself.
    return reinterpret_cast<TpAnimFrameExt*>(static_cast<char*>(frame) + offset);
}

void releaseList(TpAnimSeqNode* n)
{
    while (n) {
        // Saved first, because the node is back in the free list before the loop moves on. The
        // sequence itself survives if another frame still refers to it.
        TpAnimSeqNode* next = n->next;
        tpAnimSequenceRelease(n->sequence);
        TwFreeListFree(gNodeList, n);
        n = next;
    }
}

void freeData(TpAnimFrameExt* e)
{
    if (!e->data) return;
    releaseList(e->data->translations);
    releaseList(e->data->rotations);
    twFree(e->data);
    e->data = nullptr;
}

// The user value starts at -1, which is also what TwFrameGetUserData returns before the plugin is
// attached.
void* frameCtor(void* frame, int32_t offset, int32_t)
{
    *extOf(frame, offset) = {nullptr, 0, -1};
    return frame;
}

void* frameDtor(void* frame, int32_t offset, int32_t)
{
    TpAnimFrameExt* e = extOf(frame, offset);
    freeData(e);
    e->priority  = 0;
    e->userValue = -1;
    return frame;
}

// The sequences are shared, a reference each. The user value names the part
// a clone stands for, with or without animation data.
void* frameCopy(void* dst, const void* src, int32_t offset, int32_t)
{
    const TpAnimFrameExt* s = extOf(const_cast<void*>(src), offset);
    TpAnimFrameExt*       d = extOf(dst, offset);
    d->userValue            = s->userValue;
    if (!s->data) return dst;
    // Each add puts its node at the head, so the copy's lists run in the reverse of the source's
    // order. Names are unique within a list, so lookups give the same result.
    for (const TpAnimSeqNode* n = s->data->rotations; n; n = n->next)
        tpAnimFrameAddSequence(static_cast<TwFrame*>(dst), n->sequence);
    for (const TpAnimSeqNode* n = s->data->translations; n; n = n->next)
        tpAnimFrameAddSequence(static_cast<TwFrame*>(dst), n->sequence);
    return dst;
}

// A short read returns false and leaves *v as it was.
bool readI32(TwStream* s, int32_t* v)
{
    uint8_t b[4];
    if (TwStreamRead(s, b, 4) != 4) return false;
    *v = int32_t(tpchunk::u32(b));
    return true;
}

bool writeI32(TwStream* s, int32_t v)
{
    uint8_t b[4];
    tpchunk::putU32(b, uint32_t(v));
    return TwStreamWrite(s, b, 4) != nullptr;
}

// Reads what frameWrite wrote: user value, data flag, and with data the priority, the two counts
// and the sequences. On failure, sequences already added stay with the frame, and its destructor
// releases them.
TwStream* frameRead(TwStream* s, int32_t, void* frame, int32_t offset, int32_t)
{
    TpAnimFrameExt* e   = extOf(frame, offset);
    int32_t         has = 0;
    if (!readI32(s, &e->userValue) || !readI32(s, &has)) return nullptr;
    if (!has) return s;
    int32_t priority = 0, counts[2] = {};
    if (!readI32(s, &priority) || !readI32(s, &counts[0]) || !readI32(s, &counts[1])) return nullptr;
    e->priority = priority;
    if (counts[0] < 0 || counts[1] < 0) return nullptr;
    // The sum is made in 64 bits because two large int32 counts would overflow. The loop need not
    // know where translations end, since each sequence carries its type and is filed by it.
    for (int64_t i = 0; i < int64_t(counts[0]) + counts[1]; ++i) {
        TpAnimSequence* q = tpAnimSequenceRead(s);
        if (!q) return nullptr;
        tpAnimFrameAddSequence(static_cast<TwFrame*>(frame), q);
        // A new sequence has one reference and the list takes a second, so this drop leaves the
        // list as owner. If the add refused a duplicate name, it frees the sequence.
        tpAnimSequenceRelease(q);
    }
    return s;
}

int32_t sequenceSize(const TpAnimSequence* q)
{
    // The 17 is the terminating zero plus four 4-byte numbers: name length, type, key count and
    // interpolator count. A rotation sequence "walk" with 10 keys and 9 interpolators takes 4 + 17
    // + 108 + 160 = 289 bytes.
    return int32_t(std::strlen(q->name)) + 17 + 12 * q->numInterpolators + 4 * keyFloats(q->type) * q->numKeys;
}

// Must agree byte for byte with frameWrite. The 8 covers the user value and flag; the 20 adds the
// priority and two counts.
int32_t frameSize(const void* frame, int32_t offset, int32_t)
{
    const TpAnimFrameExt* e = extOf(const_cast<void*>(frame), offset);
    if (!e->data) return 8;
    int32_t n = 20;
    for (const TpAnimSeqNode* l = e->data->translations; l; l = l->next) n += sequenceSize(l->sequence);
    for (const TpAnimSeqNode* l = e->data->rotations; l; l = l->next) n += sequenceSize(l->sequence);
    return n;
}

bool writeSequence(TwStream* s, const TpAnimSequence* q)
{
    // The stored length includes the terminating zero, so "walk" is written as 5.
    const int32_t n = int32_t(std::strlen(q->name)) + 1;
    if (!writeI32(s, n) || !TwStreamWrite(s, q->name, uint32_t(n)) || !writeI32(s, q->type) ||
        !writeI32(s, q->numKeys) || !writeI32(s, q->numInterpolators))
        return false;
    const int32_t floats = keyFloats(q->type) * q->numKeys;
    if (floats && !TwStreamWriteReal(s, q->keys, uint32_t(floats) * 4)) return false;
    for (int32_t i = 0; i < q->numInterpolators; ++i) {
        const TpAnimKeyInterpolator& k = q->interpolators[i];
        if (!writeI32(s, k.startKey) || !writeI32(s, k.endKey) || !TwStreamWriteReal(s, &k.duration, 4)) return false;
    }
    return true;
}

TwStream* frameWrite(TwStream* s, int32_t, const void* frame, int32_t offset, int32_t)
{
    const TpAnimFrameExt* e = extOf(const_cast<void*>(frame), offset);
    if (!writeI32(s, e->userValue) || !writeI32(s, e->data ? 1 : 0)) return nullptr;
    if (!e->data) return s;
    if (!writeI32(s, e->priority) || !writeI32(s, e->data->numTranslations) || !writeI32(s, e->data->numRotations))
        return nullptr;
    // Translations go before rotations, in the order of their counts above.
    for (const TpAnimSeqNode* l = e->data->translations; l; l = l->next)
        if (!writeSequence(s, l->sequence)) return nullptr;
    for (const TpAnimSeqNode* l = e->data->rotations; l; l = l->next)
        if (!writeSequence(s, l->sequence)) return nullptr;
    return s;
}

TpAnimSequence* findIn(const TpAnimSeqNode* n, const char* name)
{
    for (; n; n = n->next)
        if (std::strcmp(n->sequence->name, name) == 0) return n->sequence;
    return nullptr;
}

// ---- clump extension

TpAnimClumpExt* clumpExtOf(void* clump, int32_t offset)
{
    return reinterpret_cast<TpAnimClumpExt*>(static_cast<char*>(clump) + offset);
}

// Returns null with nothing left allocated if either the animation or its name cannot be had.
TpAnimAnimation* newAnimation(const char* name)
{
    TpAnimAnimation* a = static_cast<TpAnimAnimation*>(twMalloc(sizeof(TpAnimAnimation)));
    if (!a) return nullptr;
    *a      = {};
    a->name = copyName(name);
    a->direction = 1;
    if (!a->name) {
        twFree(a);
        return nullptr;
    }
    return a;
}

void freeNodes(TpAnimNode* n)
{
    while (n) {
        TpAnimNode* next = n->next;
        // Frees the instances but not the sequences they point to. Instances hold no reference, so
        // a frame's list must keep a sequence alive for as long as an animation uses it.
        if (n->interpolator.translation) twFree(n->interpolator.translation);
        if (n->interpolator.rotation) twFree(n->interpolator.rotation);
        twFree(n);
        n = next;
    }
}

void freeAnimation(TpAnimAnimation* a)
{
    freeNodes(a->nodes);
    twFree(a->name);
    twFree(a);
}

void freeChain(TpAnimAnimation* a)
{
    while (a) {
        TpAnimAnimation* next = a->next;
        freeAnimation(a);
        a = next;
    }
}

// Both list heads must exist, because adding an animation links it behind the stopped one. If only
// one could be made it is freed and the constructor fails with the extension zeroed.
void* clumpCtor(void* clump, int32_t offset, int32_t)
{
    TpAnimClumpExt* e = clumpExtOf(clump, offset);
    *e                = {0, {nullptr, 0}, newAnimation(kDummyName), newAnimation(kDummyName)};
    if (e->stopped && e->playing) return clump;
    if (e->stopped) freeAnimation(e->stopped);
    if (e->playing) freeAnimation(e->playing);
    *e = {};
    return nullptr;
}

void* clumpDtor(void* clump, int32_t offset, int32_t)
{
    TpAnimClumpExt* e = clumpExtOf(clump, offset);
    // The chain starts at the placeholder, so that is freed along with the real animations.
    freeChain(e->stopped);
    freeChain(e->playing);
    _twFrameListDeinitialize(&e->frameList);
    *e = {};
    return clump;
}

void* clumpCopy(void* dst, const void* src, int32_t offset, int32_t)
{
    const TpAnimClumpExt* s = clumpExtOf(const_cast<void*>(src), offset);
    // Animations are rebuilt by name because the source's nodes point at the source's frames. The
    // copy's frames must already hold their sequences, or the add finds nothing. Playing
    // animations also land on the copy's stopped list.
    for (const TpAnimAnimation* heads[2] = {s->stopped, s->playing}; const TpAnimAnimation* h : heads)
        for (const TpAnimAnimation* a = h ? h->next : nullptr; a; a = a->next)
            tpAnimClumpAddSequence(static_cast<TpClump*>(dst), a->name, a->endCallBack, a->callBackData);
    return dst;
}

TwStream* clumpRead(TwStream* s, int32_t, void* clump, int32_t, int32_t)
{
    int32_t has = 0;
    if (!readI32(s, &has)) return nullptr;
    // The flag carries no animation data; the animations are derived again from the sequences in
    // the clump's frames, which must be loaded by now.
    if (has == 1) tpAnimClumpAddAllSequences(static_cast<TpClump*>(clump));
    return s;
}

TwStream* clumpWrite(TwStream* s, int32_t, const void*, int32_t, int32_t) { return writeI32(s, 1) ? s : nullptr; }

int32_t clumpSize(const void* clump, int32_t offset, int32_t)
{
    return clumpExtOf(const_cast<void*>(clump), offset)->numAnimations > 0 ? 4 : 0;
}

// The default end callback would start the animation again; starting is not
// part of this program.
TpAnimAnimation* restartCallBack(TpClump*, TpAnimAnimation* a, float, void*)
{
    tpAnimClumpStartSequence();
    return a;
}

// Null means either no sequence or no memory, so the caller has to compare the result with what it
// passed in.
TpAnimInstance* newInstance(TpAnimSequence* q)
{
    if (!q) return nullptr;
    TpAnimInstance* i = static_cast<TpAnimInstance*>(twMalloc(sizeof(TpAnimInstance)));
    if (i) *i = {q, 0, 0.0f};
    return i;
}

// Adds up the interpolators' durations: 0.5 and 0.25 give 0.75. A null sequence gives 0.
float sequenceDuration(const TpAnimSequence* q)
{
    float d = 0.0f;
    for (int32_t i = 0; q && i < q->numInterpolators; ++i) d += q->interpolators[i].duration;
    return d;
}

bool nameUsed(const TpAnimClumpExt* e, const char* name)
{
    for (const TpAnimAnimation* h : {e->stopped, e->playing})
        for (const TpAnimAnimation* a = h; a; a = a->next)
            if (std::strcmp(a->name, name) == 0) return true;
    return false;
}

// Recurses into children and loops over siblings. The first frame to show a name is enough,
// because the add searches the clump's whole frame list for it.
void addAllBelow(TpClump* c, TwFrame* f)
{
    if (const TpAnimFrameExt* e = tpAnimFrameExt(f); e && e->data) {
        for (const TpAnimSeqNode* n = e->data->rotations; n; n = n->next)
            tpAnimClumpAddSequence(c, n->sequence->name, nullptr, nullptr);  // refuses a name built before
        for (const TpAnimSeqNode* n = e->data->translations; n; n = n->next)
            tpAnimClumpAddSequence(c, n->sequence->name, nullptr, nullptr);  // refuses a name built before
    }
    for (TwFrame* k = f->child; k; k = k->next) addAllBelow(c, k);
}

void* moduleOpen(void* instance, int32_t, int32_t)
{
    if (gOpenCount == 0) {
        gNodeList = TwFreeListCreate(int32_t(sizeof(TpAnimSeqNode)), 50, 0);
        if (!gNodeList) return nullptr;
    }
    // Counted only after the list exists, so a failed first open leaves the count at 0 and the
    // next open tries again.
    ++gOpenCount;
    return instance;
}

void* moduleClose(void* instance, int32_t, int32_t)
{
    // Only the last close destroys the list. Frames must have given back their nodes by then,
    // since those nodes live in its memory.
    if (--gOpenCount == 0 && gNodeList) {
        TwFreeListDestroy(gNodeList);
        gNodeList = nullptr;
    }
    return instance;
}
}  // namespace

// Returns 1 only when all five registrations succeed. A failure stops at once and leaves the
// earlier ones in place.
int32_t TpAnimPluginAttach()
{
    if (TwEngineRegisterPlugin(0, kPluginId, moduleOpen, moduleClose) < 0) return 0;
    gClumpOffset = TpClumpRegisterPlugin(int32_t(sizeof(TpAnimClumpExt)), kPluginId, clumpCtor, clumpDtor, clumpCopy);
    if (gClumpOffset < 0) return 0;
    gFrameOffset = TwFrameRegisterPlugin(int32_t(sizeof(TpAnimFrameExt)), kPluginId, frameCtor, frameDtor, frameCopy);
    if (gFrameOffset < 0) return 0;
    if (TwFrameRegisterPluginStream(kPluginId, frameRead, frameWrite, frameSize) < 0) return 0;
    return TpClumpRegisterPluginStream(kPluginId, clumpRead, clumpWrite, clumpSize) >= 0;
}

TpAnimFrameExt* tpAnimFrameExt(const TwFrame* frame)
{
    return gFrameOffset < 0 ? nullptr : extOf(const_cast<TwFrame*>(frame), gFrameOffset);
}

TpAnimClumpExt* tpAnimClumpExt(const TpClump* clump)
{
    return gClumpOffset < 0 ? nullptr : clumpExtOf(const_cast<TpClump*>(clump), gClumpOffset);
}

int32_t TwFrameGetUserData(const TwFrame* frame)
{
    const TpAnimFrameExt* e = tpAnimFrameExt(frame);
    return e ? e->userValue : -1;
}

TwFrame* TwFrameSetUserData(TwFrame* frame, int32_t value)
{
    if (TpAnimFrameExt* e = tpAnimFrameExt(frame)) e->userValue = value;
    return frame;
}

// The caller receives the one reference and must release it. Counts must not be negative; zero is
// allowed, and the contents start zeroed.
TpAnimSequence* tpAnimSequenceCreate(const char* name, int32_t type, int32_t numKeys, int32_t numInterpolators)
{
    if (type != kTpAnimTranslation && type != kTpAnimRotation) return nullptr;
    TpAnimSequence* q = static_cast<TpAnimSequence*>(twCalloc(1, sizeof(TpAnimSequence)));
    if (!q) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    q->refCount         = 1;
    q->type             = type;
    q->numKeys          = numKeys;
    q->numInterpolators = numInterpolators;
    q->name             = copyName(name);
    // The extra element keeps the request above zero bytes when there are no keys, so a null
    // result can only mean no memory. Ten rotation keys ask for 41 floats.
    q->keys             = static_cast<float*>(twCalloc(size_t(numKeys) * size_t(keyFloats(type)) + 1, 4));
    q->interpolators    = static_cast<TpAnimKeyInterpolator*>(twCalloc(size_t(numInterpolators) + 1, 12));
    if (!q->name || !q->keys || !q->interpolators) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        q->refCount = 1;
        // Release tests each pointer, so it can free a sequence that was only partly built.
        tpAnimSequenceRelease(q);
        return nullptr;
    }
    return q;
}

void tpAnimSequenceRelease(TpAnimSequence* q)
{
    if (!q || --q->refCount > 0) return;
    if (q->name) twFree(q->name);
    if (q->keys) twFree(q->keys);
    if (q->interpolators) twFree(q->interpolators);
    twFree(q);
}

// A name longer than the format holds is cut to its first 63 characters.
TpAnimSequence* tpAnimSequenceRead(TwStream* s)
{
    int32_t n = 0;
    if (!readI32(s, &n) || n < 0 || uint64_t(n) > tpchunk::remaining(s)) return nullptr;
    // Zero-filled and one byte longer than the most that is read, so the name is terminated even
    // if the stream's copy is not.
    char          name[kTpAnimNameMax + 1] = {};
    const int32_t take                     = n < kTpAnimNameMax ? n : kTpAnimNameMax;
    if (take && TwStreamRead(s, name, uint32_t(take)) != uint32_t(take)) return nullptr;
    // The rest of a long name must be skipped, or the type would be read from its middle.
    if (n > take && !TwStreamSkip(s, uint32_t(n - take))) return nullptr;
    int32_t type = 0, k = 0, i = 0;
    if (!readI32(s, &type) || !readI32(s, &k) || !readI32(s, &i)) return nullptr;
    if (type != kTpAnimTranslation && type != kTpAnimRotation) return nullptr;
    // the counts must fit what is left of the chunk
    const uint64_t left = tpchunk::remaining(s);
    // Computed in 64 bits: 0x10000000 rotation keys need 2^32 bytes, which 32 bits would turn into
    // 0 and let through. Checking before the allocation keeps a bad count from asking for huge
    // memory.
    if (k < 0 || i < 0 || uint64_t(k) * uint64_t(4 * keyFloats(type)) + uint64_t(i) * 12 > left) return nullptr;
    TpAnimSequence* q = tpAnimSequenceCreate(name, type, k, i);
    if (!q) return nullptr;
    const uint32_t keyBytes = uint32_t(k) * uint32_t(4 * keyFloats(type));
    bool           ok       = !keyBytes || TwStreamReadReal(s, q->keys, keyBytes);
    for (int32_t j = 0; ok && j < i; ++j) {
        uint8_t b[12];
        ok = TwStreamRead(s, b, 12) == 12;
        if (ok) q->interpolators[j] = {int32_t(tpchunk::u32(b)), int32_t(tpchunk::u32(b + 4)), tpchunk::f32(b + 8)};
    }
    if (!ok) {
        tpAnimSequenceRelease(q);
        return nullptr;
    }
    return q;
}

// Takes its own reference only when a node is really added; the caller keeps its own. An unknown
// type or a name already in that list still returns the frame, so null means a failure, not a
// refusal.
TwFrame* tpAnimFrameAddSequence(TwFrame* frame, TpAnimSequence* q)
{
    TpAnimFrameExt* e = tpAnimFrameExt(frame);
    if (!e || !gNodeList) return nullptr;
    if (q->type != kTpAnimTranslation && q->type != kTpAnimRotation) return frame;
    if (!e->data) {
        e->data = static_cast<TpAnimFrameData*>(twCalloc(1, sizeof(TpAnimFrameData)));
        if (!e->data) {
            _twErrorRecord(kTwIdCore, kTwErrNoMemory);
            return nullptr;
        }
    }
    const bool      rot   = q->type == kTpAnimRotation;
    TpAnimSeqNode** head  = rot ? &e->data->rotations : &e->data->translations;
    int32_t*        count = rot ? &e->data->numRotations : &e->data->numTranslations;
    // The first sequence of a name wins. Translations and rotations are searched apart, so one
    // name may have one of each on a frame.
    if (findIn(*head, q->name)) return frame;
    TpAnimSeqNode* n = static_cast<TpAnimSeqNode*>(TwFreeListAlloc(gNodeList));
    if (!n) return nullptr;
    *n    = {q, *head};
    *head = n;
    ++*count;
    ++q->refCount;
    return frame;
}

TpAnimAnimation* tpAnimClumpFindAnimation(const TpClump* clump, const char* name)
{
    const TpAnimClumpExt* e = tpAnimClumpExt(clump);
    if (!e) return nullptr;
    // Starts after each placeholder, so a search for its name finds nothing.
    for (const TpAnimAnimation* h : {e->stopped, e->playing})
        for (TpAnimAnimation* a = h ? h->next : nullptr; a; a = a->next)
            if (std::strcmp(a->name, name) == 0) return a;
    return nullptr;
}

// Returns null, with the clump's animations unchanged, if the name is taken, no frame has a
// sequence of that name, or memory runs out.
TpClump* tpAnimClumpAddSequence(TpClump* clump, const char* name, TpAnimEndCallBack callBack, void* data)
{
    TpAnimClumpExt* e    = tpAnimClumpExt(clump);
    TwFrame*        root = TpClumpGetFrame(clump);
    if (!e || !e->stopped || nameUsed(e, name) || !root) return nullptr;
    // The flat frame list is built at the first add and then reused, so frames attached to the
    // hierarchy later are not searched.
    if (e->frameList.numFrames == 0 && !_twFrameListInitialize(&e->frameList, root)) return nullptr;
    TpAnimNode* nodes    = nullptr;
    float       duration = 0.0f;
    bool        ok       = true;
    for (int32_t i = 0; ok && i < e->frameList.numFrames; ++i) {
        TwFrame*              f  = e->frameList.frames[i];
        const TpAnimFrameExt* fe = tpAnimFrameExt(f);
        if (!fe->data) continue;
        TpAnimSequence* t = findIn(fe->data->translations, name);
        TpAnimSequence* r = findIn(fe->data->rotations, name);
        if (!t && !r) continue;
        TpAnimNode* n = static_cast<TpAnimNode*>(twCalloc(1, sizeof(TpAnimNode)));
        ok            = n != nullptr;
        if (!ok) break;
        n->frame                    = f;
        n->interpolator.state       = 3;
        n->interpolator.translation = newInstance(t);
        n->interpolator.rotation    = newInstance(r);
        // Linked before the instances are checked, so that freeNodes also releases a node whose
        // instance could not be allocated.
        n->next                     = nodes;
        nodes                       = n;
        ok = (!t || n->interpolator.translation) && (!r || n->interpolator.rotation);
        // The animation lasts as long as its longest sequence: a translation of 1.0 and a rotation
        // of 1.5 give 1.5.
        for (const TpAnimSequence* q : {t, r}) {
            const float d = sequenceDuration(q);
            if (d > duration) duration = d;
        }
    }
    TpAnimAnimation* a = ok && nodes ? newAnimation(name) : nullptr;
    if (!a) {
        freeNodes(nodes);
        return nullptr;
    }
    a->nodes         = nodes;
    a->duration      = duration;
    a->endCallBack   = callBack ? callBack : restartCallBack;
    a->callBackData  = data;
    // The new animation goes directly behind the placeholder, so the list runs newest first and
    // its head never changes.
    a->next          = e->stopped->next;
    e->stopped->next = a;
    ++e->numAnimations;
    return clump;
}

TpClump* tpAnimClumpAddAllSequences(TpClump* clump)
{
    if (TwFrame* root = TpClumpGetFrame(clump)) addAllBelow(clump, root);
    return clump;
}

// Starts nothing: it passes its own address, cut to 32 bits, and its caller's return address to
// vslOrigTrap. restartCallBack leads here when an animation was added without an end callback.
void tpAnimClumpStartSequence()
{
    vslOrigTrap(uint32_t(uintptr_t(&tpAnimClumpStartSequence)), uintptr_t(__builtin_return_address(0)));
}
// Like the two functions after it, this takes no arguments and computes nothing; each passes its
// own address, so the trap can tell them apart.
void tpAnimInterpolatorUpdate()
{
    vslOrigTrap(uint32_t(uintptr_t(&tpAnimInterpolatorUpdate)), uintptr_t(__builtin_return_address(0)));
}
void tpAnimRotationUpdate()
{
    vslOrigTrap(uint32_t(uintptr_t(&tpAnimRotationUpdate)), uintptr_t(__builtin_return_address(0)));
}
void tpAnimInstanceReset()
{
    vslOrigTrap(uint32_t(uintptr_t(&tpAnimInstanceReset)), uintptr_t(__builtin_return_address(0)));
}
