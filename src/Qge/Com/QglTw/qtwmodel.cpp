/*
 * Places engine models in the library's world and answers queries about their parts, entries and
 * materials. The setters only store position, rotation and scale in the model; qtwModelUpdate
 * turns them into the clump's root frame matrix, so a move shows up in frames and part queries
 * after the next update. Part arrays are built from a clump's frames, then tied by hash to a
 * skeleton whose pose the update applies. Visibility, world membership and collision go through
 * qtwModelSetFlags, and the engine reaches most of this through the function table at the end.
 */
#include "Qge/Com/QglTw/qtwmodel.h"

#include <cmath>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmdlrender.h"
#include "Qge/Com/QglTw/qtwmdlload.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwplugslot.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "tessel/world/tpworldobj.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "tessel/anim/tpanim.h"
#include "tessel/anim/tpskin.h"
#include "tessel/geometry/tpgeometry.h"

namespace {
constexpr uint8_t kAtomicVisible = 0x80;

uint32_t  gReady;
TwMatrix* gRotation;
TwMatrix* gProduct;
// Stays -1 until the plugin is registered. The two user data accessors demand an offset above 0,
// so before registration a set does nothing and a get returns null.
int32_t   gOffset = -1;

TpAtomic* maskAtomic(TpAtomic* atomic, void* data)
{
    // The data is a pair, clear mask then set mask. Clearing comes first, so a bit in both ends up
    // set. The object flags are one byte wide, so mask bits above 0x80 have no effect here.
    const uint32_t* cs    = static_cast<const uint32_t*>(data);
    uint8_t&        flags = atomic->object.object.flags;
    flags                 = uint8_t((flags & ~cs[0]) | cs[1]);
    return atomic;
}

TpAtomic* maskGeometry(TpAtomic* atomic, void* data)
{
    const uint32_t* cs = static_cast<const uint32_t*>(data);
    if (TpGeometry* g = TpAtomicGetGeometry(atomic))
        TpGeometrySetFlags(g, (TpGeometryGetFlags(g) & ~cs[0]) | cs[1]);
    return atomic;
}

void addToWorld(TpClump* clump)
{
    // Skipping a clump that already has a world makes repeated calls harmless and prevents a
    // double insertion.
    if (clump && gQtwWorld && !TpClumpGetWorld(clump))
        TpWorldAddClump(gQtwWorld, clump);
}

void removeFromWorld(TpClump* clump)
{
    // Takes the clump out of whichever world holds it, which need not be gQtwWorld.
    if (TpWorld* w = clump ? TpClumpGetWorld(clump) : nullptr)
        TpWorldRemoveClump(w, clump);
}

// Part queries read level 0 whatever currentLod says; only the skeleton pass in qtwModelUpdate
// follows currentLod.
const QtwModelLod& firstLod(const QtwModel* model) { return model->lods[0]; }

const TwMatrix* partMatrixOf(const QtwModelPartNode* part, uint32_t flags)
{
    // Bit 0 picks the frame's world matrix; without it the result is relative to the parent frame.
    return (flags & 1) ? TwFrameGetLTM(part->frame) : TwFrameGetMatrix(part->frame);
}

// Rotation rows of q' = (x, -y, -z, w), the engine's axes flipped into the library's.
void quatRows(const QQuat* q, TwMatrix* m)
{
    QQuat          n = {q->x, -q->y, -q->z, q->w};
    const float    L = qquatNormalize(&n);
    // When the returned length is not positive, a is 0 and every product drops out, leaving
    // identity rows. With length 1, a is 2: a quarter turn about x, (0.7071, 0, 0, 0.7071), gives
    // right (1, 0, 0), up (0, 0, 1) and at (0, -1, 0).
    const double   a = L > 0.0f ? 2.0 / double(L) : 0.0;
    const double   X = n.x, Y = n.y, Z = n.z, W = n.w;
    m->right         = TwV3d{float(1.0 - a * (Y * Y + Z * Z)), float(a * (X * Y + W * Z)), float(a * (X * Z - W * Y))};
    m->up            = TwV3d{float(a * (X * Y - W * Z)), float(1.0 - a * (X * X + Z * Z)), float(a * (Y * Z + W * X))};
    m->at            = TwV3d{float(a * (X * Z + W * Y)), float(a * (Y * Z - W * X)), float(1.0 - a * (X * X + Y * Y))};
    m->pos           = TwV3d{0.0f, 0.0f, 0.0f};
}

// Depth first from a frame; returns the next free slot.
uint32_t addParts(QtwModelPartNode* parts, uint32_t at, uint32_t limit, TwFrame* frame, QtwModelPartNode* parent)
{
    // The limit keeps the recursion inside the array that qtwModelBuildParts sized from the frame
    // count.
    if (at >= limit)
        return at;
    QtwModelPartNode* p = &parts[at++];
    p->hash             = uint32_t(TwFrameGetUserData(frame));
    p->skeletonNode     = nullptr;
    p->frame            = frame;
    // Saved now because qtwModelUpdate overwrites the frame's position; the skeleton offset is
    // added to this value each time, so offsets do not pile up.
    p->localPosition    = TwFrameGetMatrix(frame)->pos;
    p->parent           = parent;
    p->firstChild       = nullptr;
    p->nextSibling      = nullptr;
    if (parent) {
        // Pushing at the head of the list reverses siblings, while the array keeps frame order.
        // For a root with children A (which has child C) and B, the slots are root, A, C, B, but
        // root's firstChild is B, whose nextSibling is A.
        p->nextSibling     = parent->firstChild;
        parent->firstChild = p;
    }
    for (TwFrame* c = frame->child; c; c = c->next)
        at = addParts(parts, at, limit, c, p);
    return at;
}
}  // namespace

int qtwModelSystemInitialize()
{
    QGE_ASSERT(!gReady, "Already initialized");
    gRotation = gProduct = nullptr;
    if (!qtwModelCreateInitialize() || !qtwModelRenderInitialize())
        return 0;
    // Reached only when loader and renderer both started; after a failure gReady is still 0. The
    // matrices are not checked because qtwModelUpdate falls back to locals when one is null.
    gReady    = 1;
    gRotation = TwMatrixCreate();
    gProduct  = TwMatrixCreate();
    return 1;
}

int qtwModelSystemShutdown()
{
    if (gRotation)
        TwMatrixDestroy(gRotation);
    if (gProduct)
        TwMatrixDestroy(gProduct);
    gRotation = gProduct = nullptr;
    // Both results are stored before they are combined, so a failing loader shutdown cannot
    // short-circuit the renderer's.
    const int loader     = qtwModelCreateShutdown();
    const int renderer   = qtwModelRenderShutdown();
    gReady               = 0;
    return loader && renderer;
}

int qtwMdlRegisterPlugin()
{
    gOffset = TpClumpRegisterPlugin(8, 0xFF02, qtwPlugSlotClear, qtwPlugSlotKeep, nullptr);
    return gOffset != -1;
}

void qtwMdlSetUserData(TpClump* clump, QtwModel* model)
{
    if (clump && gOffset > 0)
        *reinterpret_cast<QtwModel**>(reinterpret_cast<char*>(clump) + gOffset) = model;
}

QtwModel* qtwMdlGetUserData(const TpAtomic* atomic)
{
    const TpClump* clump = atomic ? TpAtomicGetClump(atomic) : nullptr;
    if (!clump || gOffset <= 0)
        return nullptr;
    return *reinterpret_cast<QtwModel* const*>(reinterpret_cast<const char*>(clump) + gOffset);
}

void qtwQuatToMatrix(const QQuat* q, TwMatrix* m)
{
    quatRows(q, m);
    TwMatrixUpdate(m);
}

void qtwQuatToMatrixMirrored(const QQuat* q, TwMatrix* m)
{
    quatRows(q, m);
    // Negating these four terms equals negating y and z of the normalized quaternion, which undoes
    // the flip in quatRows. The result is therefore the rotation of q with its original signs, and
    // it is still a proper rotation.
    m->right.y = -m->right.y;
    m->right.z = -m->right.z;
    m->up.x    = -m->up.x;
    m->at.x    = -m->at.x;
    TwMatrixUpdate(m);
}

int qtwModelUpdate(QtwModel* model)
{
    TwMatrix  localR, localP;
    TwMatrix* R = gRotation ? gRotation : &localR;
    TwMatrix* P = gProduct ? gProduct : &localP;
    if (gQtwParamFlags & 2)
        qtwQuatToMatrixMirrored(&model->rotation, R);
    else
        qtwQuatToMatrix(&model->rotation, R);
    const double s = gQtwWorldScale;
    // Engine units are divided by the world scale, with y and z negated, and then offset by the
    // world centre. With scale 100 and centre 0, position (200, 50, -100) becomes (2, -0.5, 1).
    const TwV3d  p = {float(double(gQtwWorldCenter.x) + double(model->position.x) / s),
                      float(double(gQtwWorldCenter.y) - double(model->position.y) / s),
                      float(double(gQtwWorldCenter.z) - double(model->position.z) / s)};
    if (model->flags & kQtwModelScaled) {
        const TwV3d scale = {model->scale.x, model->scale.y, model->scale.z};
        // Pre-concatenation applies the scale before the rotation, so it acts along the model's
        // own axes.
        TwMatrixScale(R, &scale, twCombinePreConcat);
    }
    TwFrame*  frame = model->clump ? TpClumpGetFrame(model->clump) : nullptr;
    // A model without a clump or root frame still counts as updated, but its skeleton, hook and
    // collision clump are not touched.
    if (!frame)
        return 1;
    TwMatrix* F = TwFrameGetMatrix(frame);
    // The previous update left its result in this matrix. Without the reset to identity, the
    // multiply below would add rotation and scale again on each call.
    F->right    = {1, 0, 0};
    F->up       = {0, 1, 0};
    F->at       = {0, 0, 1};
    F->pos      = {0, 0, 0};
    F->flags |= kTwMatrixTypeMask;

    if (model->flags & kQtwModelSkeleton) {
        const QtwModelLod& lod = model->lods[model->currentLod];
        for (uint32_t i = 0; i < lod.partCount; i++) {
            const QtwModelPartNode& part = lod.parts[i];
            // Unmatched parts keep the matrix they have. If the root itself is matched, its pose
            // replaces the identity set above.
            if (!part.skeletonNode)
                continue;
            TwMatrix* m = TwFrameGetMatrix(part.frame);
            // This also resets the matrix position, so the translation has to be written after it.
            qtwQuatToMatrix(&part.skeletonNode->rotation, m);
            const QVec3& o = part.skeletonNode->offset;
            m->pos = TwV3d{float(double(part.localPosition.x) + double(o.x) / s),
                           float(double(part.localPosition.y) - double(o.y) / s),
                           float(double(part.localPosition.z) - double(o.z) / s)};
        }
    }
    // F holds the identity or the root's skeleton pose, so the product applies that pose first and
    // the model's rotation and scale after it. The product goes through P because F is also an
    // input. The world position is added last, so R never turns it.
    TwMatrixMultiply(P, F, R);
    *F     = *P;
    F->pos = TwV3d{F->pos.x + p.x, F->pos.y + p.y, F->pos.z + p.z};
    TwFrameUpdateObjects(frame);
    // Skinning comes after the frame update, since it depends on the bones' new placement.
    if (model->definition && (model->definition->flags & kQtwDefSkinned))
        TpSkinClumpUpdate(model->clump);
    // The hook runs before the collision copy, so a change it makes to the root matrix is carried
    // to the collision clump too.
    if (model->onUpdate)
        model->onUpdate(model);
    if (TwFrame* cf = model->collisionClump ? TpClumpGetFrame(model->collisionClump) : nullptr) {
        *TwFrameGetMatrix(cf) = *F;
        TwFrameUpdateObjects(cf);
    }
    return 1;
}

int qtwModelSetPosition(QtwModel* model, const QVec3* position)
{
    model->position = *position;
    return 1;
}

int qtwModelSetRotation(QtwModel* model, const QQuat* rotation)
{
    model->rotation = *rotation;
    return 1;
}

int qtwModelSetScale(QtwModel* model, const QVec3* scale)
{
    // The exact value is stored, but the update applies it only when the flag is set. A scale of
    // (1.000001, 1, 1) is within tolerance and clears the flag, sparing the matrix scale; (1.5, 1,
    // 1) sets it.
    model->scale      = *scale;
    const float limit = 0.00001f;
    if (std::fabs(scale->x - 1.0f) >= limit || std::fabs(scale->y - 1.0f) >= limit ||
        std::fabs(scale->z - 1.0f) >= limit)
        model->flags |= kQtwModelScaled;
    else
        model->flags &= ~kQtwModelScaled;
    return 1;
}

// Applies the masks to each atomic of the clump, with set winning over clear. A null clump is
// accepted, which lets qtwModelSetFlags pass an absent collision clump without a test.
void qtwClumpMaskAtomicFlags(TpClump* clump, uint32_t clear, uint32_t set)
{
    uint32_t cs[2] = {clear, set};
    if (clump)
        TpClumpForAllAtomics(clump, maskAtomic, cs);
}

// Flags are changed on the geometry rather than the atomic, so any other atomic using the same
// geometry sees the change as well.
void qtwClumpMaskGeometryFlags(TpClump* clump, uint32_t clear, uint32_t set)
{
    uint32_t cs[2] = {clear, set};
    if (clump)
        TpClumpForAllAtomics(clump, maskGeometry, cs);
}

void qtwModelSetInWorld(QtwModel* model, int on)
{
    if (on) {
        addToWorld(model->clump);
        addToWorld(model->collisionClump);
    } else {
        removeFromWorld(model->clump);
        removeFromWorld(model->collisionClump);
    }
}

// With a separate collision clump, being collidable means that clump is in the world. Without one,
// the drawn clump has to stay in the world, so the collision-test bit on its atomics is switched
// instead.
void qtwModelSetCollision(QtwModel* model, int on)
{
    if (model->collisionClump) {
        if (on)
            addToWorld(model->collisionClump);
        else
            removeFromWorld(model->collisionClump);
    } else {
        qtwClumpMaskAtomicFlags(model->clump, on ? 0 : kTpAtomicCollisionTest, on ? kTpAtomicCollisionTest : 0);
    }
}

// The bits here are a request, unrelated to model->flags, where 0x2 means a skeleton is matched.
// For each bit the clear step runs before the set step, so a bit in both ends up on. The return
// value is 0 on every path.
int qtwModelSetFlags(QtwModel* model, uint32_t clear, uint32_t set)
{
    if (!model)
        return 0;
    if (model->collisionClump) {
        // Clearing this bit only stops the collision clump from being drawn; its atomics remain
        // collision-testable either way.
        if (clear & 0x4)
            qtwClumpMaskAtomicFlags(model->collisionClump, kTpAtomicRender, kTpAtomicCollisionTest);
        if (set & 0x4)
            qtwClumpMaskAtomicFlags(model->collisionClump, 0, kTpAtomicCollisionTest | kTpAtomicRender);
    }
    // World membership comes before collision because it moves both clumps. With clear 0x8 and set
    // 0x2, both are added first and the collision clump is then taken out, leaving a model that is
    // drawn but not collidable.
    if (clear & 0x2)
        qtwModelSetInWorld(model, 0);
    if (set & 0x2)
        qtwModelSetInWorld(model, 1);
    if (clear & 0x8)
        qtwModelSetCollision(model, 0);
    if (set & 0x8)
        qtwModelSetCollision(model, 1);
    if (clear & 0x1) {
        // The definition is shared with the model's instances, so this record covers them all,
        // while the atomic flags change only on this model's clumps.
        if (model->definition)
            model->definition->visibility &= ~1u;
        qtwClumpMaskAtomicFlags(model->clump, kAtomicVisible, 0);
        qtwClumpMaskAtomicFlags(model->collisionClump, kAtomicVisible, 0);
    }
    if (set & 0x1) {
        if (model->definition)
            model->definition->visibility |= 1u;
        qtwClumpMaskAtomicFlags(model->clump, 0, kAtomicVisible);
        qtwClumpMaskAtomicFlags(model->collisionClump, 0, kAtomicVisible);
    }
    return 0;
}

// Rebuilding frees the old array, so part pointers obtained earlier become invalid and the new
// parts have no skeleton nodes until qtwModelMatchParts runs again. With no clump, no frames or no
// memory, the level is left empty, with a null array and count 0.
void qtwModelBuildParts(QtwModel* model, int level, TpClump* clump)
{
    QtwModelLod& lod = model->lods[level];
    if (lod.parts)
        qmemFree(lod.parts);
    lod.parts     = nullptr;
    lod.partCount = 0;
    TwFrame* root = clump ? TpClumpGetFrame(clump) : nullptr;
    if (!root)
        return;
    const int32_t n = TwFrameCount(root);
    if (n <= 0)
        return;
    lod.parts = static_cast<QtwModelPartNode*>(qmemAlloc(uint32_t(n) * uint32_t(sizeof(QtwModelPartNode))));
    if (!lod.parts)
        return;
    lod.partCount = addParts(lod.parts, 0, uint32_t(n), root, nullptr);
}

uint32_t qtwModelPartCount(const QtwModel* model) { return firstLod(model).partCount; }

// The caller provides room for qtwModelPartCount entries; hashes come out in array order, root
// first.
void qtwModelGetPartHashes(const QtwModel* model, uint32_t* out)
{
    const QtwModelLod& lod = firstLod(model);
    for (uint32_t i = 0; i < lod.partCount; i++)
        out[i] = lod.parts[i].hash;
}

// Linear search in which the first of several equal hashes wins. A miss is logged and returns
// null.
QtwModelPartNode* qtwModelFindPart(const QtwModel* model, uint32_t hash)
{
    const QtwModelLod& lod = firstLod(model);
    for (uint32_t i = 0; i < lod.partCount; i++)
        if (lod.parts[i].hash == hash)
            return &lod.parts[i];
    gQdebugPrint("Part (0x%x)not found in model:%s\n", hash, model->definition ? model->definition->name : "");
    return nullptr;
}

void qtwModelPartToWorld(const QtwModel*, const QtwModelPartNode* part, const QVec3* point, QVec3* out, uint32_t flags)
{
    const TwMatrix* M = partMatrixOf(part, flags);
    const float     s = gQtwWorldScale;
    // The point is brought into library units and axes first. The vector transform applies only
    // the rotation and scale rows, so the matrix position is added separately before converting
    // back.
    const TwV3d     d = {point->x / s, -point->y / s, -point->z / s};
    TwV3d           v;
    TwV3dTransformVectors(&v, &d, 1, M);
    const TwV3d world = {v.x + M->pos.x, v.y + M->pos.y, v.z + M->pos.z};
    *out              = qtwToEngine(world);
}

// Gives the position saved when the parts were built, not the current pose. With scale 100, a
// library position of (0.5, -0.25, 1) comes out as (50, 25, -100).
void qtwModelPartOffset(const QtwModel*, const QtwModelPartNode* part, QVec3* out)
{
    const float s = gQtwWorldScale;
    *out          = QVec3{part->localPosition.x * s, -part->localPosition.y * s, -part->localPosition.z * s};
}

void qtwModelPartMatrix(const QtwModel*, const QtwModelPartNode* part, QMatrix* out, uint32_t flags)
{
    qtwConvertMatrix(out, partMatrixOf(part, flags));
}

QtwModelPartNode* qtwModelPartParent(const QtwModel*, const QtwModelPartNode* part) { return part->parent; }

QtwModel* qtwModelMatchParts(QtwModel* model, QtwSkeleton* skeleton)
{
    // All levels are matched because the update poses whichever one currentLod selects. The parts
    // keep pointers into the skeleton, so it must outlive them or be matched again. A null
    // skeleton clears the links, and frames below the root then stay in their last pose.
    for (int l = 0; l < kQtwModelLods; l++) {
        QtwModelLod& lod = model->lods[l];
        for (uint32_t i = 0; i < lod.partCount; i++) {
            QtwModelPartNode& part = lod.parts[i];
            part.skeletonNode      = skeleton ? qtwmatFindSkeletonNode(skeleton, part.hash) : nullptr;
            if (!part.skeletonNode)
                gQdebugPrint("BodyPart not matched Hash:%x\n", part.hash);
        }
    }
    model->flags |= kQtwModelSkeleton;
    return model;
}

uint32_t qtwModelEntryKey(const QtwModel* model, const uint32_t* key)
{
    return key ? *key : model->definition->entryKey;
}

const char* qtwModelEntryLookup(const QtwModel* model, const uint32_t* key)
{
    const QtwModelDef* def = model->definition;
    if (!key)
        return def->name;
    return qtwModelFindEntry(model, *key);
}

const char* qtwModelFindEntry(const QtwModel* model, uint32_t key)
{
    const QtwModelDef* def = model->definition;
    // A null entry table ends the loop at once, so a definition without entries yields null, as an
    // unknown key does.
    for (uint32_t i = 0; def->entries && i < def->entryCount; i++)
        if (def->entries[i].key == key)
            return def->entries[i].name;
    return nullptr;
}

uint32_t qtwModelMaterialCount(const QtwModel* model)
{
    // A model without a list counts 0, which keeps qtwModelFindMaterial from touching the null
    // list.
    return model->materials ? uint32_t(qlistCount(model->materials)) : 0;
}

QtwMaterial* qtwModelGetMaterial(const QtwModel* model, uint32_t index)
{
    QGE_ASSERT(index < qtwModelMaterialCount(model), "Material index out of range");
    return static_cast<QtwMaterial*>(qlistGet(model->materials, int32_t(index)));
}

QtwMaterial* qtwModelFindMaterial(const QtwModel* model, uint32_t hash)
{
    const uint32_t n = qtwModelMaterialCount(model);
    for (uint32_t i = 0; i < n; i++) {
        QtwMaterial* m = static_cast<QtwMaterial*>(qlistGet(model->materials, int32_t(i)));
        // A material is identified by the texture of its first pass; one without passes can never
        // match.
        if (m && m->passCount && qtwTextureGetNameHash(m->passes[0]) == hash)
            return m;
    }
    return nullptr;
}

// Writes the colour into materials of the definition's first geometry, which instances share, so
// it is not private to this model. qtwModelSetDrawColor keeps its colour in the model instead.
void qtwModelSetColor(QtwModel* model, uint32_t colour)
{
    qtwClumpMaskGeometryFlags(model->clump, 0, kTpGeometryModulateMaterialColor);
    const TpGeometry* g = model->definition ? model->definition->firstGeometry : nullptr;
    if (!g)
        return;
    TwRGBA c;
    static_assert(sizeof c == 4);
    // The four bytes are copied in memory order, so the integer must already be laid out as a
    // TwRGBA.
    __builtin_memcpy(&c, &colour, 4);
    for (int32_t i = TpGeometryGetNumMaterials(g) - 1; i >= 0; i--)
        if (TpMaterial* m = TpGeometryGetMaterial(g, i))
            TpMaterialSetColor(m, &c);
}

void qtwModelSetDrawColor(QtwModel* model, uint32_t colour)
{
    model->tint = colour;
    // The tint takes effect only through this render callback, so storing model->tint alone would
    // not change the drawing.
    qtwModelSetRenderCallback(model, qtwModelRenderCallback);
}

void  qtwModelSetUserValue(QtwModel* model, void* value) { model->userValue = value; }
void* qtwModelGetUserValue(const QtwModel* model) { return model->userValue; }

TpClump* qtwModelCollisionClump(const QtwModel* model)
{
    return model->collisionClump ? model->collisionClump : model->clump;
}

// Entries are matched to slots by position, so the order must follow QglModelInterface exactly.
// The compiler will not catch every slip: qtwModelSetPosition and qtwModelSetScale have the same
// signature and could be swapped unnoticed. The null entries hold the empty slots in place.
const QglModelInterface gQglModelInterface = {
    qtwModelSystemInitialize, nullptr, nullptr, qtwModelSystemShutdown, qtwModelLoadFromBuffer,
    qtwModelLoadFromFile, qtwModelNotCoded, qtwModelLoadFromChunk, qtwModelCreateInstance, qtwModelDestroy,
    qtwModelUpdate, qtwModelSetPosition, qtwModelSetRotation, qtwModelSetScale, qtwModelPartCount,
    qtwModelFindPart, qtwModelPartToWorld, qtwModelPartOffset, qtwModelPartMatrix, qtwModelPartParent,
    qtwModelEntryKey, qtwModelEntryLookup, qtwModelGetPartHashes, nullptr, nullptr, qtwModelMatchParts,
    qtwModelRenderDirect, qtwModelDrawFrames, qtwModelSetFlags, qtwModelSetUserValue, qtwModelCollisionClump,
    nullptr, nullptr, qtwModelMaterialCount, qtwModelGetMaterial,
};
