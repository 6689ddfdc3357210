/*
 * Answers collision and tag queries over the level's tagged faces, its placed props and their
 * edges. Placed props get a record, and definitions a shape, the first time a query passes them,
 * so even a lookup can allocate. Most list queries collect into one shared null-terminated array,
 * which the next such query overwrites; sphere queries have static tables of their own. Level
 * edges and tagged faces get records from the level's free lists, which outlive the query. The
 * builders at the end turn float geometry into the whole 16-bit coordinates that the point and
 * segment tests work with.
 */
#include "com/qge/LmIF/lmifqbsp.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmdlgeom.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qtaginf.h"
#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmifqcollide.h"
#include "com/qge/LmIF/lmifqroller.h"

// The extra slot holds the closing null when a list is full. Callers that need a list after
// another query must copy the pointers out.
void*    gQbspHits[kQbspListMax + 1];
QBspEdge gQbspEdgeRecord;
uint32_t gQbspMatRefValue;
TwRGBA* (*gQbspMaterialFn)(QtwMaterial* material) = qtwmatGetColor;
void* (*gQbspObjectFrameFn)(const QtwModel* model) = qtwModelGetUserValue;

namespace {
constexpr int kNearFaces   = 255;
constexpr int kTaggedProps = 6;
constexpr int kCacheSlot   = 2;  // users[2]: the face's tenth pointer

// This table, the corner table and the hit table below share one index, the count of faces
// accepted so far.
QBspFace      gQbspPropFacesGroup[kNearFaces];
int16_t       gQbspNearCornersGroup[kNearFaces][3][3];
QBspNearFace  gQbspNearHits[kNearFaces + 1];
QBspNearQuery gQbspNearQuery;
// Near faces keep pointers into these hits, so their material can be asked for only until the next
// sphere query.
QtwColHits    gQbspSphere;
QBspFace      gQbspTaggedProps[kTaggedProps];

uint8_t gZeroKind;  // the kind of a definition without a shape

float dot(const QVec3& a, const QVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
QVec3 sub(const QVec3& a, const QVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
QVec3 scaled(const QVec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
QVec3 row(const QTagFace* f, int i) { return {f->rows[i][0], f->rows[i][1], f->rows[i][2]}; }
QVec3 rowOf(const float* v) { return {v[0], v[1], v[2]}; }

// Unit vector; a zero vector stays zero rather than turning into NaNs.
QVec3 unit(const QVec3& v)
{
    const float len = std::sqrt(dot(v, v));
    return len > 0.0f ? scaled(v, 1.0f / len) : QVec3{0.0f, 0.0f, 0.0f};
}

// Copied bytewise because a tag record need not be aligned; the value is read in the machine's own
// byte order.
uint16_t le16(const char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t le32(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A 16-bit whole part as the x86 conversion stores it: the low half of the
// truncation to 32 bits. A plain conversion of a value past 16 bits is undefined.
int16_t trunc16(float v) { return int16_t(uint16_t(uint32_t(qmathTrunc32(v)))); }

// Cuts toward zero, so -3.9 becomes -3, and wraps past 16 bits, so 40000.7 becomes -25536.
void truncCopy(int16_t* out, const QVec3& v)
{
    out[0] = trunc16(v.x), out[1] = trunc16(v.y), out[2] = trunc16(v.z);
}

// The instance points at the id field inside its definition, so the offset of that field is taken
// off to reach the start.
QpropDef* definitionOf(const QpropInst* placed)
{
    if (!placed->definition)
        return nullptr;
    return reinterpret_cast<QpropDef*>(reinterpret_cast<char*>(placed->definition) - offsetof(QpropDef, id));
}

// Must be called before the entry at count is stored; it keeps the last slot of gQbspHits free for
// the closing null.
void listOverflow(int count, const char* why)
{
    if (count >= kQbspListMax)
        QGE_FAIL(why);
}

// A record of its own for every edge of every query: callers keep these
// lists (the goal markers, the grind candidates), so none is handed out
// again before the level's teardown gives them all back.
QBspEdge* newLevelEdge()
{
    QGE_ASSERT(gQresListB, "No edge records");
    QBspEdge* e = static_cast<QBspEdge*>(qmemFreeListAlloc(gQresListB));
    // The zeroing matters beyond tidiness: qbspFillEdgeFrom carries the old prop pointer over, so
    // it must be null for an edge of the level.
    std::memset(e, 0, sizeof *e);
    return e;
}

// An edge tag is an id word followed by a flag word; an edge whose flag word is 0 does not count
// as tagged.
bool edgeTagged(const char* edgeTag) { return edgeTag && le16(edgeTag + 2) != 0; }

// The float point is cut to whole units first, so that both sides are compared on the same grid:
// 10 against 12.9 counts as a distance of 2.
float squaredWholeDistance(const int16_t* v, const QVec3& f)
{
    const float dx = float(v[0]) - std::trunc(f.x), dy = float(v[1]) - std::trunc(f.y), dz = float(v[2]) - std::trunc(f.z);
    return dx * dx + dy * dy + dz * dz;
}
QVec3 cornerVec(const int16_t* v) { return {float(v[0]), float(v[1]), float(v[2])}; }
}  // namespace

void qbspTagOf(const char* tagRecord, uint16_t* tag, uint8_t* flags)
{
    *tag   = 0;
    *flags = 0;
    if (!tagRecord)
        return;
    // A top digit of 1 is dropped when the word at byte 4 is zero, so 0x1234 becomes 0x0234;
    // otherwise the tag stays whole.
    uint16_t t = le16(tagRecord);
    if ((t & 0xF000) == 0x1000 && le32(tagRecord + 4) == 0)
        t &= 0x0FFF;
    // Bits 0 to 3 of the fourth byte land in bits 4, 3, 5 and 6: the first two swap places. A byte
    // of 0x05 gives flags 0x30.
    const uint8_t b = uint8_t(tagRecord[3]);
    *tag   = t;
    *flags = uint8_t(((b >> 1) & 1) << 3 | (b & 1) << 4 | ((b >> 2) & 1) << 5 | ((b >> 3) & 1) << 6);
}

// ---- props and shapes

const QBspShape* qbspObjectInfo(const QpropInst* placed)
{
    return static_cast<const QBspShape*>(placed->user[0].data);
}

QBspProp* qbspPropOfModel(const QtwModel* model)
{
    if (!model)
        return nullptr;
    // The model's frame value is matched against each placed object. A null value must match
    // nothing, or the first prop without an object would be returned.
    void* object = gQbspObjectFrameFn(model);
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next) {
        QpropInst* p    = reinterpret_cast<QpropInst*>(n);
        QBspProp*  prop = qbspPropOf(p);  // every prop passed gets its record
        if (object && p->object == object)
            return prop;
    }
    return nullptr;
}

uint32_t qbspBuildCollObject(QpropInst* placed)
{
    QBspProp* prop = static_cast<QBspProp*>(qmemAlloc(sizeof(QBspProp)));
    std::memset(prop, 0, sizeof *prop);
    // Hangs the record on the instance together with its release function, so that the instance's
    // slot owns it.
    placed->user[1].data    = prop;
    placed->user[1].release = qbspFreeCollObject;
    // A prop without an object keeps position and rotation at zero.
    if (placed->object) {
        const QVec3* at = qobjGetPosition(placed->object);
        truncCopy(prop->position, *at);
        QQuat  q = placed->object->rotation;
        QAngle a[3];
        qquatToEuler(a, &q, 0);
        for (int i = 0; i < 3; i++)
            prop->rotation[i] = int16_t(a[i]);
    }
    prop->scale = {1.0f, 1.0f, 1.0f};
    if (const QBspShape* info = qbspObjectInfo(placed)) {
        // The type fills the low bits, and one bit from each of the three flag bytes goes above
        // it: byte 2 to bit 10, byte 0 to bit 11, byte 1 to bit 12.
        prop->flags = uint16_t((info->propType & kQbspPropTypeMask) | (info->flagBytes[2] & 1) << 10 |
                               (info->flagBytes[0] & 1) << 11 | (info->flagBytes[1] & 1) << 12);
    }
    // The search also builds the shapes it passes. An unknown definition gives 0xFFFFFFFF, which
    // the record keeps as 0xFFFF while the caller gets the full value.
    const uint32_t index = qbspTreeObjectIndex(definitionOf(placed));
    prop->treeIndex      = uint16_t(index);
    prop->placed         = placed;
    return index;
}

QBspProp* qbspPropOf(QpropInst* placed)
{
    if (!placed->user[1].data)
        qbspBuildCollObject(placed);
    return static_cast<QBspProp*>(placed->user[1].data);
}

void qbspFreeCollObject(void* record)
{
    QBspProp* prop = static_cast<QBspProp*>(record);
    if (!prop)
        return;
    // The definitions must still be listed here: an index that is no longer found reads as kind 0,
    // and the roller's group is then left untouched.
    const uint8_t kind = *qbspGetShapeKind(prop->treeIndex);
    if (prop->edges && (kind == 2 || kind == 3 || kind == 4)) {
        // Kind 2 owns a block of four edges, kinds 3 and 4 a single one; the count bounds the
        // address range tested below.
        const int count = kind == 2 ? 4 : 1;
        if (gQrollerEdgesGroup) {
            for (void* e = qlistFirst(gQrollerEdgesGroup); e;) {
                // Edges are recognised by lying inside this prop's block. They must leave the
                // group before the block is freed, because qbspFindEdgesNear reads every edge in
                // it.
                const QBspEdge* edge = static_cast<const QBspEdge*>(e);
                if (edge >= prop->edges && edge < prop->edges + count) {
                    // After a removal the walk resumes from the list's current entry instead of
                    // stepping on, so that no entry is skipped.
                    qlistRemoveCurrent(gQrollerEdgesGroup);
                    e = qlistCurrent(gQrollerEdgesGroup);
                } else {
                    e = qlistNext(gQrollerEdgesGroup);
                }
            }
        }
    }
    if (prop->edges)
        qmemFree(prop->edges);
    qmemFree(prop);
}

void qbspPropSetPosition(QBspProp* prop, const QVec3* position)
{
    // The record holds whole units while the object gets the exact position; the collision side is
    // told last, once both are in place.
    truncCopy(prop->position, *position);
    if (prop->placed && prop->placed->object)
        qobjSetPosition(prop->placed->object, position);
    qcollidePropMoved(prop);
}

void qbspPropSetRotation(QBspProp* prop, const QAngle* angles)
{
    if (prop->placed && prop->placed->object) {
        QQuat q;
        qquatFromEuler(&q, angles, 0);
        qobjSetRotation(prop->placed->object, &q);
    }
    // The collision side is left out only when both flags are set; a prop with just one of them is
    // still updated.
    if ((prop->flags & (kQbspPropMarked | kQbspPropSignal0)) != (kQbspPropMarked | kQbspPropSignal0))
        qcollidePropRotated(prop);
}

// Adds the change to each angle separately, starting from the angles read back from the object, or
// from zero when there is none.
void qbspPropRotate(QBspProp* prop, const QAngle* delta)
{
    QAngle now[3] = {0, 0, 0};
    if (prop->placed && prop->placed->object) {
        QQuat q = prop->placed->object->rotation;
        qquatToEuler(now, &q, 0);
    }
    for (int i = 0; i < 3; i++)
        now[i] = QAngle(now[i] + delta[i]);
    qbspPropSetRotation(prop, now);
}

void qbspObjectSignal(QBspProp* prop, uint32_t signal)
{
    QObj*     object = prop->placed ? prop->placed->object : nullptr;
    QtwModel* model  = object ? static_cast<QtwModel*>(qobjGetModel(object)) : nullptr;
    // Signals 2 and 3 undo each other, as do 4 and 5, while 0 and 1 only set their flag. The
    // record's flags change even when the prop has no model or object; other signals do nothing.
    switch (signal) {
    case 0: prop->flags |= kQbspPropSignal0; break;
    case 1: prop->flags |= kQbspPropSignal1; break;
    // A marked prop is passed through: out of the collision tests (model
    // flag 8, collidable), as its edges are out of the edge queries; the
    // props mark hidden and pushed ones and unmark shown ones.
    case 2:
        if (model)
            qtwModelSetFlags(model, 8, 0);
        prop->flags |= kQbspPropMarked;
        break;
    case 3:
        if (model)
            qtwModelSetFlags(model, 0, 8);
        prop->flags &= uint16_t(~kQbspPropMarked);
        break;
    case 4:
        if (object)
            qobjSetVisible(object, 0);
        prop->flags |= kQbspPropHidden;
        break;
    case 5:
        if (object)
            qobjSetVisible(object, 1);
        prop->flags &= uint16_t(~kQbspPropHidden);
        break;
    default: break;
    }
}

const QBspSize* qbspSizeOf(const QpropDef* definition)
{
    static_assert(sizeof(QpropDef::words) == sizeof(QBspSize));
    return reinterpret_cast<const QBspSize*>(definition->words);
}

QBspShape* qbspBuildShape(QpropDef* definition)
{
    QBspShape* s = static_cast<QBspShape*>(qmemAlloc(sizeof(QBspShape)));
    std::memset(s, 0, sizeof *s);
    const QBspSize* z = qbspSizeOf(definition);
    // Type 1 becomes kind 2, types 2 and 3 kind 1, type 4 kind 4. Anything else is kind 0 and
    // keeps zero extents.
    switch (z->modelType) {
    case 1: s->kind = 2; break;
    case 2:
    case 3: s->kind = 1; break;
    case 4: s->kind = 4; break;
    default: s->kind = 0; break;
    }
    if (s->kind) {
        // Width and depth are halved while scaling by 100, height is not: w 2, h 3, d 4 give 100,
        // 300, 200. With heightA 1 and heightB 0.5 the top is (0.5 + 1.5 + 1) * 100 = 300.
        s->extents[0] = z->w * 50.0f;
        s->extents[1] = z->h * 100.0f;
        s->extents[2] = z->d * 50.0f;
        s->top        = (z->heightB + z->h * 0.5f + z->heightA) * 100.0f;
    }
    definition->user[0].data    = s;
    definition->user[0].release = nullptr;
    return s;
}

namespace {
// Walks the definitions in order, building missing shapes on the way, up to
// the one that is `want` or stands at index n; *at gets its index.
QpropDef* walkDefinitions(const QpropDef* want, uint32_t n, uint32_t* at)
{
    uint32_t i = 0;
    for (QtwListNode* node = qobjTreeObjectList()->first; node; node = node->next, i++) {
        QpropDef* d = reinterpret_cast<QpropDef*>(node);
        if (!d->user[0].data)
            qbspBuildShape(d);
        // Either test can be switched off: a null want matches no node, and 0xFFFFFFFF serves as
        // an index that is not reached.
        if (d == want || i == n) {
            *at = i;
            return d;
        }
    }
    return nullptr;
}
}  // namespace

uint32_t qbspTreeObjectIndex(const QpropDef* definition)
{
    uint32_t i = 0;
    // The same value, 0xFFFFFFFF, is returned for a null definition and for one that is not in the
    // list.
    return walkDefinitions(definition, 0xFFFFFFFFu, &i) ? i : 0xFFFFFFFFu;
}

QpropDef* qbspTreeObjectAt(uint32_t n)
{
    uint32_t i = 0;
    return walkDefinitions(nullptr, n, &i);
}

QBspShape* qbspGetShape(uint32_t index)
{
    QpropDef* d = qbspTreeObjectAt(index);
    return d ? static_cast<QBspShape*>(d->user[0].data) : nullptr;
}

uint8_t* qbspGetShapeKind(uint32_t index)
{
    QBspShape* s = qbspGetShape(index);
    // Reset on every call, so a value written through an earlier fallback pointer does not show up
    // here. For a real shape the pointer is to its own kind byte, and writing through it changes
    // the shape.
    gZeroKind    = 0;
    return s ? &s->kind : &gZeroKind;
}

const uint32_t* qbspGetMatRef(const QBspFace* face)
{
    // Only faces from the sphere query carry a source hit; those made by qbspBuildFace give null
    // here. The colour is copied to one shared word that the next call overwrites.
    if (!face->sourceHit || !face->sourceHit->material)
        return nullptr;
    std::memcpy(&gQbspMatRefValue, gQbspMaterialFn(face->sourceHit->material), sizeof gQbspMatRefValue);
    return &gQbspMatRefValue;
}

uint32_t qbspReturnZero() { return 0; }

// ---- queries

QBspNearQuery* qbspFindFaceNear(const QVec3* point, float radius, float normalLimit)
{
    // The sphere is taken one unit wider than asked; the exact radius is applied to each face
    // further down.
    gQbspSphere = QtwColHits{};
    if (!qtwcolSphereTest(point, radius + 1.0f, 3, nullptr, &gQbspSphere))
        return nullptr;
    gQbspNearQuery = QBspNearQuery{};
    if (!gQbspSphere.count)
        return nullptr;
    const QVec3 P     = *point;
    int         found = 0;
    // Goes from the last hit to the first and stops at 255 accepted faces. A rejected face does
    // not advance found, so its table slot is cleared and used again by the next hit.
    for (uint32_t k = gQbspSphere.count; k-- > 0 && found < kNearFaces;) {
        const QtwColHit* hit  = &gQbspSphere.hits[k];
        QBspProp*        prop = qbspPropOfModel(static_cast<const QtwModel*>(hit->owner));
        QBspFace*        face = &gQbspPropFacesGroup[found];
        *face                 = QBspFace{};
        QVec3 centroid{0, 0, 0};
        for (int i = 0; i < 3; i++) {
            for (int c = 0; c < 3; c++)
                face->vertex[i][c] = hit->corners[i][c];
            centroid = {centroid.x + hit->corners[i][0], centroid.y + hit->corners[i][1],
                        centroid.z + hit->corners[i][2]};
        }
        centroid = scaled(centroid, 0.33333334f);
        // The hit itself brings no tag, so the tagged triangle at its centre is looked up within 2
        // units; with no match the tag and flags stay 0.
        if (const QtwFaceHit* t = qtwModelFindTriangle(&centroid, 2.0f))
            qbspTagOf(t->tag, &face->tag, &face->flags);
        face->normal    = hit->normal;
        // With this sign, the normal's dot product with a point plus planeDist is the point's
        // signed height over the face.
        face->planeDist = -dot(face->normal, rowOf(face->vertex[0]));
        face->sourceHit = hit;
        for (int i = 0; i < 3; i++) {
            truncCopy(gQbspNearCornersGroup[found][i], rowOf(face->vertex[i]));
            std::memcpy(face->corners[i], gQbspNearCornersGroup[found][i], 6);
            face->corner[i] = gQbspNearCornersGroup[found][i];
        }

        // Drops faces that are too level: with a limit of 0.5 a wall (normal y 0) stays and a
        // floor (normal y 1) goes. The small margin keeps faces lying right at the limit.
        if (std::fabs(face->normal.y) > normalLimit + 0.001f)
            continue;
        const float m = dot(face->normal, P) + face->planeDist;
        // A prop's face counts only from its front, while a level face is also taken from behind.
        // The negated comparison rejects a height that is not a number as well.
        if ((prop && m < 0.0f) || !(m < radius))
            continue;
        // The foot of the perpendicular from the point onto the face's plane.
        const QVec3 F = sub(P, scaled(face->normal, m));
        QVec3       nearest;
        if (qbspPointInFace(face, F.x, F.y, F.z)) {
            nearest = F;
        } else {
            // The squared reach left within the plane: radius 5 at height 3 leaves 25 - 9 = 16, so
            // a corner or edge must lie within 4 units of the foot.
            const float J    = radius * radius - m * m;
            bool        have = false;
            // Takes the first corner in reach, from 2 down to 0, not the closest one; edges are
            // tried only if no corner qualifies.
            for (int i = 2; i >= 0 && !have; i--)
                if (squaredWholeDistance(face->corner[i], F) < J) {
                    nearest = rowOf(face->vertex[i]);
                    have    = true;
                }
            const int pairs[3][2] = {{2, 0}, {1, 2}, {0, 1}};
            for (int e = 0; e < 3 && !have; e++) {
                const QVec3 a = cornerVec(face->corner[pairs[e][0]]), b = cornerVec(face->corner[pairs[e][1]]);
                QVec3       c;
                qbspClosestPointOnSegment(&a, &b, &F, &c);
                const QVec3 d = sub(c, F);
                if (dot(d, d) < J) {
                    nearest = c;
                    have    = true;
                }
            }
            if (!have)
                continue;
        }
        gQbspNearHits[found++] = QBspNearFace{face, m, nearest, prop};
    }
    if (!found)
        return nullptr;
    // A zeroed entry ends the list; the table has one slot more than the face limit for it.
    gQbspNearHits[found] = QBspNearFace{};
    gQbspNearQuery.faces = gQbspNearHits;
    return &gQbspNearQuery;
}

QBspProp** qbspFindPropsNear(uint32_t lo, uint32_t hi)
{
    int n = 0;
    for (QtwListNode* node = qobjPropList()->first; node; node = node->next) {
        QpropInst*       p    = reinterpret_cast<QpropInst*>(node);
        QBspProp*        prop = qbspPropOf(p);
        const QBspShape* info = qbspObjectInfo(p);
        // Both ends of the type range are included, and a prop without shape data is passed over,
        // though its record has been built by then.
        if (!info || info->propType < lo || info->propType > hi)
            continue;
        listOverflow(n, "prop list overflow");
        gQbspHits[n++] = prop;
    }
    gQbspHits[n] = nullptr;
    // No match gives null here, unlike the tagged-face and edge queries, which return an empty
    // list.
    return n ? reinterpret_cast<QBspProp**>(gQbspHits) : nullptr;
}

QBspFace** qbspFindTaggedFaces(uint32_t lo, uint32_t hi)
{
    int             n     = 0;
    QTagFace*       faces = qtaginfGetFaces();
    const uint32_t  count = qtaginfGetFaceCount();
    for (uint32_t i = 0; faces && i < count; i++) {
        QTagFace* f = &faces[i];
        if (!f->name)
            continue;
        // Only the low 12 bits are compared, so 0x1234 and 0x0234 are the same id here.
        const uint32_t id = le16(f->name) & 0x0FFFu;
        if (id < lo || id > hi)
            continue;
        if (n >= kNearFaces)
            QGE_FAIL("prop list overflow");
        QBspFace* rec = static_cast<QBspFace*>(f->users[kCacheSlot]);
        // The record stays cached on the face, so repeated queries return the same pointer, with
        // its contents rebuilt each time.
        if (!rec) {
            QGE_ASSERT(gQresListA, "No face records");
            rec = static_cast<QBspFace*>(qmemFreeListAlloc(gQresListA));
            std::memset(rec, 0, sizeof *rec);
            f->users[kCacheSlot] = rec;
        }
        qbspBuildFace(f, f->name, rec);
        gQbspHits[n++] = rec;
    }
    // the table of tagged props is filled afresh by every query and never past its end
    int used = 0;
    for (QtwListNode* node = qobjPropList()->first; node; node = node->next) {
        QpropInst*       p    = reinterpret_cast<QpropInst*>(node);
        QBspProp*        prop = qbspPropOf(p);
        const QBspShape* info = qbspObjectInfo(p);
        if (!info || (info->tag & 0x0FFFu) < lo || (info->tag & 0x0FFFu) > hi)
            continue;
        if (used == kTaggedProps) {
            gQdebugPrint("%s %d %s\n", __FILE__, __LINE__, "qbspFindTaggedFaces: too many tagged props");
            break;
        }
        listOverflow(n, "prop list overflow");
        // These records hold nothing but the prop, and they are overwritten by the next tagged
        // query, unlike the level faces' records.
        QBspFace* rec = &gQbspTaggedProps[used++];
        *rec          = QBspFace{};
        rec->prop     = prop;
        gQbspHits[n++] = rec;
    }
    gQbspHits[n] = nullptr;
    return reinterpret_cast<QBspFace**>(gQbspHits);
}

QBspEdge** qbspFindTaggedEdges(uint32_t lo, uint32_t hi)
{
    int            n     = 0;
    QTagFace*      faces = qtaginfGetFaces();
    const uint32_t count = qtaginfGetFaceCount();
    for (uint32_t i = 0; faces && i < count; i++)
        for (int k = 0; k < 3; k++) {
            const char* tag = faces[i].strings[k];
            // The full 16-bit id is compared here, without the 12-bit mask used for faces.
            if (!edgeTagged(tag) || le16(tag) < lo || le16(tag) > hi)
                continue;
            listOverflow(n, "edge list overflow");
            QBspEdge* e = newLevelEdge();
            fillEdgeRecord(e, &faces[i], k, tag);
            gQbspHits[n++] = e;
        }
    gQbspHits[n] = nullptr;
    return reinterpret_cast<QBspEdge**>(gQbspHits);
}

QBspEdge* qbspFindEdge(uint32_t, uint32_t tagId, uint32_t n)
{
    QTagFace*      faces = qtaginfGetFaces();
    const uint32_t count = qtaginfGetFaceCount();
    uint32_t       seen  = 0;
    for (uint32_t i = 0; faces && i < count; i++)
        for (int k = 0; k < 3; k++) {
            const char* tag = faces[i].strings[k];
            // An edge with a zero flag word is accepted here, unlike in the list queries.
            if (!tag || le16(tag) != tagId)
                continue;
            // n counts from 0 over the matches, so 0 gives the first. The result is one shared
            // record, valid until the next call.
            if (seen++ == n) {
                fillEdgeRecord(&gQbspEdgeRecord, &faces[i], k, tag);
                return &gQbspEdgeRecord;
            }
        }
    return nullptr;
}

QBspEdge** qbspFindEdgesNear(const QVec3* point, float radius)
{
    const float    r2    = radius * radius;
    int            n     = 0;
    QTagFace*      faces = qtaginfGetFaces();
    const uint32_t count = qtaginfGetFaceCount();
    for (uint32_t i = 0; faces && i < count; i++)
        for (int k = 0; k < 3; k++) {
            const char* tag = faces[i].strings[k];
            if (!edgeTagged(tag))
                continue;
            // Edge k runs from corner k to the next one, with edge 2 closing the triangle back to
            // corner 0.
            const QVec3 a = row(&faces[i], k), b = row(&faces[i], (k + 1) % 3);
            if (a.x == b.x && a.y == b.y && a.z == b.z)
                continue;  // no edge to be near
            QVec3 c;
            qbspClosestPointOnSegment(&a, &b, point, &c);
            const QVec3 d = sub(c, *point);
            // The radius itself is excluded, and comparing squares avoids a root for each edge.
            if (!(dot(d, d) < r2))
                continue;
            listOverflow(n, "edge list overflow");
            QBspEdge* e = newLevelEdge();
            fillEdgeRecord(e, &faces[i], k, tag);
            gQbspHits[n++] = e;
        }
    if (gQrollerEdgesGroup)
        for (int32_t i = 0; i < qlistCount(gQrollerEdgesGroup); i++) {
            QBspEdge* e = static_cast<QBspEdge*>(qlistGet(gQrollerEdgesGroup, i));
            // Leaves out edges whose prop has any of flag bits 6 to 9 set, and edges with a stored
            // length of 0.
            if (!e || (e->prop && (e->prop->flags & 0x03C0)) || e->length == 0)
                continue;
            const QVec3 a = cornerVec(e->start), b = cornerVec(e->end);
            if (a.x == b.x && a.y == b.y && a.z == b.z)
                continue;
            QVec3 c;
            qbspClosestPointOnSegment(&a, &b, point, &c);
            const QVec3 d = sub(c, *point);
            if (!(dot(d, d) < r2))
                continue;
            listOverflow(n, "edge list overflow");
            // The group's own record is handed out, not a copy, so a change made through this list
            // reaches the roller's edge.
            gQbspHits[n++] = e;
        }
    gQbspHits[n] = nullptr;
    return reinterpret_cast<QBspEdge**>(gQbspHits);
}

// ---- record builders and geometry

void qbspBuildFace(const QTagFace* face, const char* tagRecord, QBspFace* out)
{
    *out            = QBspFace{};
    // The raw tag word is stored; the top digit is not dropped as qbspTagOf may do.
    out->tag        = tagRecord ? le16(tagRecord) : 0;
    const QVec3 v0 = row(face, 0), v1 = row(face, 1), v2 = row(face, 2);
    QVec3       n;
    const QVec3 e1 = sub(v1, v0), e2 = sub(v2, v0);
    // The cross product of two sides, so the corner order decides the facing: (0,0,0), (0,0,1),
    // (1,0,0) gives (0, 1, 0). A triangle without area ends with a zero normal.
    n               = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    out->normal     = unit(n);
    out->planeDist  = dot(out->normal, v0);  // the opposite sign to the near faces' and the ray's
    for (int i = 0; i < 3; i++) {
        const QVec3 v = row(face, i);
        out->vertex[i][0] = v.x, out->vertex[i][1] = v.y, out->vertex[i][2] = v.z;
        truncCopy(out->corners[i], v);
        // Points into this same record, so a face copied by value would still refer to the corners
        // of the original.
        out->corner[i] = out->corners[i];
    }
    out->source = face;
}

void qbspFillEdgeFrom(QBspEdge* out, const QVec3* start, const QVec3* end, const char* edgeTag)
{
    // The owner is saved across the reset, so the caller must have set prop, or cleared it,
    // beforehand.
    QBspProp* owner = out->prop;
    *out            = QBspEdge{};
    out->prop       = owner;
    out->edgeFlags  = edgeTag ? le16(edgeTag + 2) : 0;
    out->tagId      = edgeTag ? le16(edgeTag) : 0;
    truncCopy(out->start, *start);
    truncCopy(out->end, *end);
    const QVec3 d  = sub(*end, *start);
    // Cut to whole units, so an edge shorter than 1 gets length 0.
    out->length    = trunc16(std::sqrt(dot(d, d)));
    out->direction = unit(d);
    // A level vector square to the edge: direction (1, 0, 0) gives (0, 0, 1). With start (10, 0,
    // 5) planeDist is -5, so a point at z 8 lies 3 to that side. A vertical edge has a zero side
    // vector.
    out->side      = {-out->direction.z, 0.0f, out->direction.x};
    out->planeDist = -dot(out->side, *start);
}

void fillEdgeRecord(QBspEdge* out, const QTagFace* face, int i, const char* edgeTag)
{
    const QVec3 a = row(face, i), b = row(face, (i + 1) % 3);
    qbspFillEdgeFrom(out, &a, &b, edgeTag);
}

bool qbspPointInFace(const QBspFace* face, float x, float y, float z)
{
    // Only whole units are compared, and 64-bit products keep the sums from overflowing. Distance
    // from the plane is not tested, so the point should first be brought onto it.
    const int64_t X = int64_t(std::trunc(x)), Y = int64_t(std::trunc(y)), Z = int64_t(std::trunc(z));
    const float   ax = std::fabs(face->normal.x), ay = std::fabs(face->normal.y), az = std::fabs(face->normal.z);
    // The axis along which the normal is largest is dropped, which leaves the view where the
    // triangle appears widest; ties go to x, then y.
    const int     axis = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    const float   n    = axis == 0 ? face->normal.x : axis == 1 ? face->normal.y : face->normal.z;
    const bool    positive = n > 1e-5f;
    const int     walk[3][2] = {{0, 2}, {2, 1}, {1, 0}};
    for (const auto& w : walk) {
        const int16_t* a = face->corner[w[0]];
        const int16_t* b = face->corner[w[1]];
        int64_t        c;
        if (axis == 0)
            c = int64_t(b[1] - a[1]) * (Z - b[2]) + int64_t(a[2] - b[2]) * (Y - b[1]);
        else if (axis == 1)
            c = (Z - b[2]) * int64_t(a[0] - b[0]) + int64_t(b[2] - a[2]) * (X - b[0]);
        else
            c = int64_t(a[1] - b[1]) * (X - b[0]) + (b[1] - Y) * int64_t(a[0] - b[0]);
        // For (0,0,0), (0,0,10), (10,0,0) with normal +y, the point x 2, z 3 gives -30, -50 and
        // -20 and is inside; x 8, z 8 gives 60 on the second side and is outside. A zero lies on
        // the side and counts as inside.
        if (positive ? c > 0 : c < 0)
            return false;
    }
    return true;
}

void qbspClosestPointOnSegment(const QVec3* a, const QVec3* b, const QVec3* point, QVec3* out)
{
    const QVec3 d = unit(sub(*b, *a));
    // Also catches a segment without length: its direction is zero, so the start is returned.
    if (dot(sub(*a, *point), d) >= 0.0f) {
        *out = *a;
        return;
    }
    // How far the point lies short of b along the segment. From (0,0,0) to (10,0,0) the point
    // (4,3,0) gives 6, and so (4,0,0).
    const float t = dot(sub(*b, *point), d);
    *out          = t > 0.0f ? sub(*b, scaled(d, t)) : *b;
}

// Whole-unit form for stored edges: direction must be the unit vector from start to end, as
// qbspFillEdgeFrom leaves it.
void qbspClosestPointOnEdge(const int16_t* start, const int16_t* end, const QVec3* direction, const QVec3* point,
                            QVec3* out)
{
    const float a[3] = {float(start[0]), float(start[1]), float(start[2])};
    const float b[3] = {float(end[0]), float(end[1]), float(end[2])};
    const float p[3] = {point->x, point->y, point->z};
    const float d[3] = {direction->x, direction->y, direction->z};
    float       s = 0.0f, t = 0.0f;
    for (int i = 0; i < 3; i++) {
        // Each difference is cut before it is multiplied, so results can be off by a unit: for 0
        // to 10 along x and a point at 4.6, t is 5 and the answer 5.
        s += std::trunc(a[i] - p[i]) * d[i];
        t += std::trunc(b[i] - p[i]) * d[i];
    }
    if (s >= 0.0f)
        *out = {a[0], a[1], a[2]};
    else if (t > 0.0f)
        *out = {std::trunc(b[0] - d[0] * t), std::trunc(b[1] - d[1] * t), std::trunc(b[2] - d[2] * t)};
    else
        *out = {b[0], b[1], b[2]};
}

int qbspEdgeSide(const QBspEdge* edge)
{
    // Bit 0 wins when both bits are set.
    if (edge->sideFlags & 1)
        return 1;
    if (edge->sideFlags & 2)
        return -1;
    return 0;
}

void qbspFaceCentroid(const QBspFace* face, QVec3* out)
{
    // Uses the float corners, not the whole ones, so no fraction is lost.
    const QVec3 s = {face->vertex[0][0] + face->vertex[1][0] + face->vertex[2][0],
                     face->vertex[0][1] + face->vertex[1][1] + face->vertex[2][1],
                     face->vertex[0][2] + face->vertex[1][2] + face->vertex[2][2]};
    *out          = scaled(s, 0.33333334f);
}
