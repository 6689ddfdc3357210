/*
 * Keeps a skin on each geometry and a bone on each numbered frame, both as pointers in plugin
 * slots, and moves vertices with their bones. Streamed records give a skin its spans.
 * TpSkinClumpSetup then makes the bones, ties each span to its bone and saves the rest pose.
 * TpSkinClumpUpdate renews the matrices of bones whose frames are dirty and re-poses their spans
 * from the saved copy. The plugin must be attached first, and setup must precede update, which
 * returns 0 while no vertices are saved.
 */
#include "tessel/anim/tpskin.h"

#include <cmath>
#include <cstring>

#include "tessel/anim/tpanim.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/maths/twbbox.h"

namespace {
constexpr int32_t kPluginId  = 0x10E;
// Three 32-bit values: first vertex, vertex count and bone id. The bone pointer is not streamed,
// as setup finds it.
constexpr int32_t kRecord    = 12;
constexpr int32_t kErrMemory = int32_t(0x80000002u);

// Both offsets stay negative until registration succeeds, and tpSkinOf and tpBoneOf answer null
// while they do.
int32_t gGeometryOffset = -1;
int32_t gFrameOffset    = -1;
int32_t gOpenCount;

// Yields a reference to the slot, so callers can replace the pointer as well as read it.
TpSkin*& skinSlot(void* geometry, int32_t offset)
{
    return *reinterpret_cast<TpSkin**>(static_cast<char*>(geometry) + offset);
}

TpBone*& boneSlot(void* frame, int32_t offset)
{
    return *reinterpret_cast<TpBone**>(static_cast<char*>(frame) + offset);
}

// The bones that spans point to are left alone: they belong to their frames and go in frameDtor.
void freeSkin(TpSkin* s)
{
    if (!s) return;
    if (s->spans) twFree(s->spans);
    if (s->savedVertices) twFree(s->savedVertices);
    if (s->savedNormals) twFree(s->savedNormals);
    twFree(s);
}

// The terminator is not counted. A skin made by setup has no span array and counts as 0.
int32_t spanCount(const TpSkin* s)
{
    int32_t n = 0;
    while (s->spans && s->spans[n].numVertices != 0) ++n;
    return n;
}

// The slot must hold null from the start, since skinRead frees whatever skin it finds there.
void* geometryCtor(void* g, int32_t offset, int32_t)
{
    skinSlot(g, offset) = nullptr;
    return g;
}

void* geometryDtor(void* g, int32_t offset, int32_t)
{
    freeSkin(skinSlot(g, offset));
    skinSlot(g, offset) = nullptr;
    return g;
}

// A copied geometry starts without a skin. Sharing the pointer would make both destructors free
// the same memory.
void* geometryCopy(void* dst, const void*, int32_t offset, int32_t)
{
    skinSlot(dst, offset) = nullptr;
    return dst;
}

// A body without records would leave nothing to end the span walk, so it is
// refused, as is one whose last record does not end it, and a span outside
// the geometry's vertices.
TwStream* skinRead(TwStream* s, int32_t length, void* object, int32_t offset, int32_t)
{
    const TpGeometry* g = static_cast<TpGeometry*>(object);
    const int32_t     n = length / kRecord;
    if (n <= 0) return nullptr;
    TpSkinSpan* spans = static_cast<TpSkinSpan*>(twMalloc(size_t(n) * sizeof(TpSkinSpan)));
    if (!spans) {
        _twErrorRecord(kPluginId, kErrMemory);
        return nullptr;
    }
    bool ok = true;
    // Two spans take 36 bytes, so n is 3: records 0 and 1 must hold vertices and record 2 must
    // have a count of 0.
    for (int32_t i = 0; ok && i < n; ++i) {
        uint8_t b[kRecord];
        ok = TwStreamRead(s, b, kRecord) == uint32_t(kRecord);
        if (!ok) break;
        spans[i] = {int32_t(tpchunk::u32(b)), int32_t(tpchunk::u32(b + 4)), int32_t(tpchunk::u32(b + 8)), nullptr};
        const TpSkinSpan& p = spans[i];
        if (p.numVertices == 0) break;
        // The sum is taken in 64 bits, because a first vertex near the 32-bit limit plus a count
        // would overflow. The test on i fails a last record that still holds vertices.
        ok = p.firstVertex >= 0 && p.numVertices > 0 && int64_t(p.firstVertex) + p.numVertices <= g->numVertices &&
             i < n - 1;
    }
    if (!ok) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        twFree(spans);
        return nullptr;
    }
    TpSkin* skin = static_cast<TpSkin*>(twMalloc(sizeof(TpSkin)));
    if (!skin) {
        _twErrorRecord(kPluginId, kErrMemory);
        twFree(spans);
        return nullptr;
    }
    *skin = {spans, nullptr, nullptr};
    // The old skin goes only once the new one is complete, so a failed read leaves it in place.
    // Its saved vertices go with it, so setup has to run again before the next update.
    freeSkin(skinSlot(object, offset));
    skinSlot(object, offset) = skin;
    return s;
}

// Writes one record more than there are spans, the last all zero, which is the ending skinRead
// demands. A skin without spans becomes that single record.
TwStream* skinWrite(TwStream* s, int32_t, const void* object, int32_t offset, int32_t)
{
    const TpSkin* skin = skinSlot(const_cast<void*>(object), offset);
    const int32_t n    = spanCount(skin);
    for (int32_t i = 0; i <= n; ++i) {
        const TpSkinSpan z    = {0, 0, 0, nullptr};
        const TpSkinSpan& p   = i < n ? skin->spans[i] : z;
        uint8_t           b[kRecord];
        tpchunk::putU32(b, uint32_t(p.firstVertex));
        tpchunk::putU32(b + 4, uint32_t(p.numVertices));
        tpchunk::putU32(b + 8, uint32_t(p.boneId));
        if (!TwStreamWrite(s, b, kRecord)) return nullptr;
    }
    return s;
}

int32_t skinSize(const void* object, int32_t offset, int32_t)
{
    const TpSkin* skin = skinSlot(const_cast<void*>(object), offset);
    // Must agree with skinWrite: two spans give 12 * 3 = 36 bytes, terminator included.
    return skin ? kRecord * (spanCount(skin) + 1) : 0;
}

void* frameCtor(void* f, int32_t offset, int32_t)
{
    boneSlot(f, offset) = nullptr;
    return f;
}

void* frameDtor(void* f, int32_t offset, int32_t)
{
    if (boneSlot(f, offset)) twFree(boneSlot(f, offset));
    boneSlot(f, offset) = nullptr;
    return f;
}

// Copies only between two existing bones; a destination without one stays without.
void* frameCopy(void* dst, const void* src, int32_t offset, int32_t)
{
    TpBone* d = boneSlot(dst, offset);
    TpBone* s = boneSlot(const_cast<void*>(src), offset);
    if (d && s) {
        *d       = *s;
        // The whole-struct copy brought the source's frame pointer along, so it is turned back to
        // the owner.
        d->frame = static_cast<TwFrame*>(dst);
    }
    return dst;
}

void* moduleOpen(void* instance, int32_t, int32_t)
{
    ++gOpenCount;
    return instance;
}

void* moduleClose(void* instance, int32_t, int32_t)
{
    --gOpenCount;
    return instance;
}

void setIdentity(TwMatrix* m)
{
    *m       = {};
    m->right = {1, 0, 0};
    m->up    = {0, 1, 0};
    m->at    = {0, 0, 1};
    m->flags = kTwMatrixTypeMask;
}

// Captures the frame's LTM as the rest pose, so the hierarchy must stand in that pose when setup
// runs.
TpBone* makeBone(TwFrame* f, const TwFrame* root)
{
    TpBone* b = static_cast<TpBone*>(twMalloc(sizeof(TpBone)));
    if (!b) return nullptr;
    b->frame = f;
    setIdentity(&b->bindMatrix);
    setIdentity(&b->skinMatrix);
    // 5 has bit 0x1 set and kTpBoneMoved clear, so no span follows this bone until
    // renewSkinMatrices marks it moved.
    b->state = 5;
    TwMatrixInvert(&b->bindMatrix, TwFrameGetLTM(f));
    // Pre-concatenation puts the root's modelling matrix ahead of the inverse: a rest vertex goes
    // through the root first, then into the bone's own space.
    TwMatrixTransform(&b->bindMatrix, &root->modelling, twCombinePreConcat);
    return b;
}

// Walks depth first and gives the root itself no bone. Frames valued -1 are passed over but their
// children are still visited. An existing bone keeps its bind matrix, so a repeated setup does not
// rebind it. Bones made before a failure stay on their frames.
bool bonesBelow(TwFrame* parent, const TwFrame* root)
{
    for (TwFrame* c = parent->child; c; c = c->next) {
        if (!tpBoneOf(c) && TwFrameGetUserData(c) != -1) {
            TpBone* b = makeBone(c, root);
            if (!b) return false;
            boneSlot(c, gFrameOffset) = b;
        }
        if (!bonesBelow(c, root)) return false;
    }
    return true;
}

// Tests a frame before its children; the root itself is not searched.
TpBone* findBone(TwFrame* parent, int32_t id)
{
    for (TwFrame* c = parent->child; c; c = c->next) {
        if (TwFrameGetUserData(c) == id) return tpBoneOf(c);
        if (TpBone* b = findBone(c, id)) return b;
    }
    return nullptr;
}

// Visits every frame below the parent, clean or dirty, since a clean frame's bone must lose its
// moved bit too.
void renewSkinMatrices(TwFrame* parent, const TwMatrix* inverse)
{
    for (TwFrame* c = parent->child; c; c = c->next) {
        if (TpBone* b = tpBoneOf(c)) {
            if (TwFrameDirty(c) && TwFrameGetUserData(c) != -1) {
                // The order matters: bind takes a rest vertex into bone space, the LTM takes it to
                // the world, and the inverse brings it into the atomic's frame. For an unmoved
                // hierarchy the three cancel to identity, leaving the rest pose.
                b->skinMatrix = b->bindMatrix;
                TwMatrixTransform(&b->skinMatrix, TwFrameGetLTM(c), twCombinePostConcat);
                TwMatrixTransform(&b->skinMatrix, inverse, twCombinePostConcat);
                TwFrameUpdateObjects(c);
                // A new bone goes from 5 to 6 when it moves; at the next update without movement,
                // 6 becomes 4.
                b->state = (b->state | kTpBoneMoved) & ~0x1;
            } else {
                b->state &= ~(0x1 | kTpBoneMoved);
            }
        }
        renewSkinMatrices(c, inverse);
    }
}

// The first atomic the root places directly, most recently attached first,
// whose geometry passes the test.
TpAtomic* placedAtomic(TwFrame* root, bool needSkin)
{
    TwLinkList* list = &root->objectList;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list); l = l->next) {
        TwObjectHasFrame* o = TW_LLLINK_DATA(l, TwObjectHasFrame, lFrame);
        // Cameras and other objects hang on frames by the same link, so the type is tested before
        // the cast.
        if (o->object.type != kTwObjAtomic) continue;
        TpAtomic* a = reinterpret_cast<TpAtomic*>(o);
        if (!needSkin) return a;
        if (a->geometry && tpSkinOf(a->geometry)) return a;
    }
    return nullptr;
}

TwV3d* copyOf(const TwV3d* v, int32_t n)
{
    // The extra byte keeps the request above zero when n is 0, so a null result means only that
    // memory ran out.
    TwV3d* c = static_cast<TwV3d*>(twMalloc(size_t(n) * sizeof(TwV3d) + 1));
    if (c && n) std::memcpy(c, v, size_t(n) * sizeof(TwV3d));
    return c;
}
}  // namespace

int32_t TpBonePluginAttach()
{
    if (TwEngineRegisterPlugin(0, kPluginId, moduleOpen, moduleClose) < 0) return 0;
    gGeometryOffset = TpGeometryRegisterPlugin(int32_t(sizeof(TpSkin*)), kPluginId, geometryCtor, geometryDtor,
                                               geometryCopy);
    if (gGeometryOffset < 0) return 0;
    if (TpGeometryRegisterPluginStream(kPluginId, skinRead, skinWrite, skinSize) < 0) return 0;
    gFrameOffset = TwFrameRegisterPlugin(int32_t(sizeof(TpBone*)), kPluginId, frameCtor, frameDtor, frameCopy);
    return gFrameOffset >= 0;
}

TpSkin* tpSkinOf(const TpGeometry* g)
{
    return gGeometryOffset < 0 ? nullptr : skinSlot(const_cast<TpGeometry*>(g), gGeometryOffset);
}

TpBone* tpBoneOf(const TwFrame* f) { return gFrameOffset < 0 ? nullptr : boneSlot(const_cast<TwFrame*>(f), gFrameOffset); }

void TpSkinFindBoneFrames(TpSkinSpan* spans, TwFrame* root)
{
    // An id that matches no bone leaves a null pointer, and update skips that span.
    for (TpSkinSpan* p = spans; p && p->numVertices != 0; ++p) p->bone = findBone(root, p->boneId);
}

TpClump* TpSkinClumpSetup(TpClump* clump)
{
    TwFrame* root = TpClumpGetFrame(clump);
    if (!root || gGeometryOffset < 0 || gFrameOffset < 0) return nullptr;
    // Bones come first, because TpSkinFindBoneFrames can only find those already on their frames.
    if (!bonesBelow(root, root)) return nullptr;
    TpAtomic* a = placedAtomic(root, false);
    if (!a || !a->geometry || a->geometry->numMorphTargets <= 0) return nullptr;
    TpGeometry*          g  = a->geometry;
    const TpMorphTarget* mt = &g->morphTarget[0];
    if (!mt->verts) return nullptr;
    TpSkin*& skin = skinSlot(g, gGeometryOffset);
    if (skin) {
        TpSkinFindBoneFrames(skin->spans, root);
    } else {
        // A geometry without streamed skin data gets a skin with no spans: update finds it but
        // moves no vertices.
        skin = static_cast<TpSkin*>(twMalloc(sizeof(TpSkin)));
        if (!skin) return nullptr;
        *skin = {nullptr, nullptr, nullptr};
    }
    // Both copies are made before the old ones are freed, so running out of memory leaves the
    // former rest pose intact.
    TwV3d* verts = copyOf(mt->verts, g->numVertices);
    if (!verts) return nullptr;
    TwV3d* normals = mt->normals ? copyOf(mt->normals, g->numVertices) : nullptr;
    if (mt->normals && !normals) {
        twFree(verts);
        return nullptr;
    }
    if (skin->savedVertices) twFree(skin->savedVertices);
    if (skin->savedNormals) twFree(skin->savedNormals);
    skin->savedVertices = verts;
    skin->savedNormals  = normals;
    return clump;
}

int32_t TpSkinClumpUpdate(TpClump* clump)
{
    TwFrame* root = TpClumpGetFrame(clump);
    if (!root) return 0;
    TpAtomic* a = placedAtomic(root, true);
    if (!a) return 0;
    TpGeometry* g    = a->geometry;
    TpSkin*     skin = tpSkinOf(g);
    if (g->numMorphTargets <= 0 || !g->morphTarget[0].verts || !skin->savedVertices) return 0;
    TwMatrix inverse;
    setIdentity(&inverse);
    TwMatrixInvert(&inverse, TwFrameGetMatrix(TpAtomicGetFrame(a)));
    // Must precede the span loop, which relies on the moved bits and skin matrices set here.
    renewSkinMatrices(root, &inverse);
    if (!TpGeometryLock(g, kTpGeometryLockVertices | kTpGeometryLockNormals)) return 0;
    TpMorphTarget* mt = &g->morphTarget[0];
    for (const TpSkinSpan* p = skin->spans; p && p->numVertices != 0; ++p) {
        if (!p->bone || !(p->bone->state & kTpBoneMoved)) continue;
        // Starts from the saved vertices and not the current ones, so poses replace each other
        // instead of piling up.
        TwV3dTransformPoints(mt->verts + p->firstVertex, skin->savedVertices + p->firstVertex, p->numVertices,
                             &p->bone->skinMatrix);
        if (mt->normals && skin->savedNormals)
            TwV3dTransformVectors(mt->normals + p->firstVertex, skin->savedNormals + p->firstVertex, p->numVertices,
                                  &p->bone->skinMatrix);
    }
    TwBBox box = {};
    TwBBoxCalculate(&box, mt->verts, g->numVertices);
    // The sphere encloses the box: extents of 2, 4 and 4 give half sizes 1, 2 and 2 and a radius
    // of 3.
    const TwV3d half = {(box.sup.x - box.inf.x) * 0.5f, (box.sup.y - box.inf.y) * 0.5f, (box.sup.z - box.inf.z) * 0.5f};
    TwSphere    sphere = {{(box.sup.x + box.inf.x) * 0.5f, (box.sup.y + box.inf.y) * 0.5f, (box.sup.z + box.inf.z) * 0.5f},
                          TwV3dLength(&half)};
    TpMorphTargetSetBoundingSphere(mt, &sphere);
    // The atomic holds its own copy of the sphere, so it is written beside the morph target's.
    a->boundingSphere = sphere;
    a->object.object.privateFlags |= kTpAtomicSphereDirty;
    TpGeometryUnlock(g);
    return 1;
}
