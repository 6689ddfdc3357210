// The instance stages of the atomic and sector pipelines and the prelight
// stage: flat vertex arrays and triangle lists cached in resource entries.
#include <cstring>

#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twresources.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmesh.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/im/twd3dmesh.h"
#include "tessel/im/twim3d.h"
#include "tessel/world/tpworld.h"

namespace {
// Bytes of instance data in front of the vertex array. A sector's entry stops where ownMatrix
// would start, so that field must not be touched through a sector's entry: its bytes there are
// vertices.
constexpr int32_t kAtomicHead = int32_t(sizeof(TwD3DInstanceData));     // 136: with the own matrix
constexpr int32_t kSectorHead = int32_t(offsetof(TwD3DInstanceData, ownMatrix));  // 72
constexpr uint8_t kDefaultColour[4] = {0, 0, 0, 255};  // the word 0xFF000000

// The entry is the front of a TwD3DInstance, so the pointer kept in repEntry is also the record
// that the later stages receive.
TwD3DInstanceData& dataOf(TwResEntry* e) { return reinterpret_cast<TwD3DInstance*>(e)->data; }

uint8_t* vertexAt(const TwD3DInstanceData& d, int32_t i) { return d.vertices + size_t(i) * size_t(d.stride); }

int32_t meshTriangles(const TpMesh& m, bool strip)
{
    // Without this an empty strip would count as -2 triangles and lower the sum for the whole
    // header.
    if (m.numIndices < 3)
        return 0;
    // Seven indices make 5 strip triangles or 2 list triangles; a list's spare index is dropped.
    return strip ? int32_t(m.numIndices - 2) : int32_t(m.numIndices / 3);
}

// Flattens the meshes, in header order, into one triangle list. The output needs three entries for
// each triangle twD3DMeshHeaderTriangles counts; both rely on meshTriangles, so a change to the
// counting must stay there.
void writeIndices(const TpMeshHeader* h, uint16_t* out)
{
    const bool    strip  = h->flags & kTpMeshTriStrip;
    const TpMesh* meshes = tpMeshHeaderMeshes(h);
    for (uint32_t m = 0; m < h->numMeshes; m++) {
        const uint16_t* q = meshes[m].indices;
        const int32_t   t = meshTriangles(meshes[m], strip);
        for (int32_t k = 0; k < t; k++, out += 3) {
            if (!strip) {
                out[0] = q[3 * k], out[1] = q[3 * k + 1], out[2] = q[3 * k + 2];
            } else if (k & 1) {
                // Odd strip triangles swap their first two corners to keep the winding of the even
                // ones: the strip 4 5 6 7 gives (4, 5, 6) and then (6, 5, 7). Without the swap
                // every second triangle would face the other way.
                out[0] = q[k + 1], out[1] = q[k], out[2] = q[k + 2];
            } else {
                out[0] = q[k], out[1] = q[k + 1], out[2] = q[k + 2];
            }
        }
    }
}

// The level holds the instance's vertices, with room for the clipper's, as Im3D's does.
bool takeLevel(int32_t n)
{
    TwD3DIm3DLevel& level = *twD3DIm3DLevel;
    // A quarter more than the vertices: 100 ask for 125 entries. The sum is taken in 64 bits so
    // that it cannot wrap before the comparison.
    const int64_t   want  = int64_t(n) + n / 4;
    if (level.base + want > twD3DBufferSize && !twD3DIm3DGrow(int32_t(want))) {
        // On failure the level is left looking empty, so that stages testing andClip skip it and
        // do not walk entries the buffers lack.
        level.vertexCount = 0;
        level.andClip     = kTwClipAll;
        return false;
    }
    level.vertexCount = n;
    return true;
}

// An entry is reusable only if all four agree; the stride and the coordinate flag decide where the
// cached bytes lie, so a change in either one means a rebuild.
bool sameFormat(const TwD3DInstanceData& d, const TpMeshHeader* h, const TwD3DInstanceFormat& f)
{
    return d.meshSerial == h->serialNum && d.uvFlag == f.uvFlag && d.stride == f.stride &&
           d.meshHeader == static_cast<const void*>(h);
}

// Lays the block out as head, n vertices, then t triangles of three 16-bit indices. The caller
// must have allocated that whole sum.
void fill(TwD3DInstanceData& d, const TpMeshHeader* h, uint32_t flags, int32_t n, const TwD3DInstanceFormat& f,
          int32_t t, int32_t head)
{
    d.meshSerial    = h->serialNum;
    d.geometryFlags = flags;
    d.vertexCount   = n;
    d.stride        = f.stride;
    d.vertices      = reinterpret_cast<uint8_t*>(&d) + head;
    d.indexCount    = t;
    d.instancer[0]  = 6;
    d.instancer[1]  = 0;
    // The indices start right behind the last vertex: with 100 vertices of stride 36, 3600 bytes
    // past the first.
    d.indices       = reinterpret_cast<uint16_t*>(d.vertices + size_t(n) * size_t(f.stride));
    d.uvFlag        = f.uvFlag;
    d.litFlag       = 0;
    d.meshHeader    = const_cast<TpMeshHeader*>(h);
    // Normals or texture coordinates that the source lacks therefore read as zero.
    std::memset(d.vertices, 0, size_t(n) * size_t(f.stride));
}

// The colour sits at byte 24, behind three position and three normal floats. A null array gives
// every vertex opaque black.
void copyColours(TwD3DInstanceData& d, const TwRGBA* prelit)
{
    for (int32_t i = 0; i < d.vertexCount; i++)
        std::memcpy(vertexAt(d, i) + 24, prelit ? &prelit[i] : static_cast<const void*>(kDefaultColour), 4);
}

// Writes bytes 28 to 35 of each vertex, so the stride must be at least 36; the callers check this.
void copyTexCoords(TwD3DInstanceData& d, const TwTexCoords* uv)
{
    for (int32_t i = 0; i < d.vertexCount; i++)
        std::memcpy(vertexAt(d, i) + 28, &uv[i], 8);
}
}  // namespace

int32_t twD3DMeshHeaderTriangles(const TpMeshHeader* h)
{
    const bool    strip  = h->flags & kTpMeshTriStrip;
    const TpMesh* meshes = tpMeshHeaderMeshes(h);
    int32_t       t      = 0;
    for (uint32_t m = 0; m < h->numMeshes; m++)
        t += meshTriangles(meshes[m], strip);
    return t;
}

// Writes positions and normals into the entry already held in repEntry. Two different, valid
// targets are blended; otherwise the start target is copied, or target 0 when either index is out
// of range.
void twD3DAtomicMorph(void* object)
{
    TpAtomic*          a = static_cast<TpAtomic*>(object);
    const TpGeometry*  g = a->geometry;
    TwD3DInstanceData& d = dataOf(a->repEntry);
    const int32_t      S = a->interpolator.startMorphTarget, E = a->interpolator.endMorphTarget;
    const int32_t      T = g->numMorphTargets;
    const bool         inRange = S >= 0 && E >= 0 && S < T && E < T;
    if (T <= 0)
        return;
    if (S != E && inRange) {
        const TpMorphTarget& s = tpMorphTargetSource(g, S);
        const TpMorphTarget& e = tpMorphTargetSource(g, E);
        // The blend factor is not clamped. A position of 0.25 with a reciprocal time of 2 gives
        // 0.5, which takes an x going from 10 to 20 to 15.
        const float          t = a->interpolator.position * a->interpolator.recipTime;
        for (int32_t i = 0; i < d.vertexCount; i++) {
            float* p = reinterpret_cast<float*>(vertexAt(d, i));
            // When either target lacks the array, the entry keeps the values it had.
            if (s.verts && e.verts) {
                p[0] = (e.verts[i].x - s.verts[i].x) * t + s.verts[i].x;
                p[1] = (e.verts[i].y - s.verts[i].y) * t + s.verts[i].y;
                p[2] = (e.verts[i].z - s.verts[i].z) * t + s.verts[i].z;
            }
            if (s.normals && e.normals) {
                p[3] = (e.normals[i].x - s.normals[i].x) * t + s.normals[i].x;
                p[4] = (e.normals[i].y - s.normals[i].y) * t + s.normals[i].y;
                p[5] = (e.normals[i].z - s.normals[i].z) * t + s.normals[i].z;
            }
        }
        return;
    }
    const TpMorphTarget& m = tpMorphTargetSource(g, inRange ? S : 0);
    for (int32_t i = 0; i < d.vertexCount; i++) {
        float* p = reinterpret_cast<float*>(vertexAt(d, i));
        if (m.verts)
            std::memcpy(p, &m.verts[i], 12);
        if ((g->flags & kTpGeometryNormals) && m.normals)
            std::memcpy(p + 3, &m.normals[i], 12);
    }
}

// Finds or builds the atomic's cached entry, refreshes what changed, and returns it as the record
// for the next stages. Null means there is nothing to draw or no room for it.
void* twD3DAtomicInstance(void* object)
{
    TpAtomic*       a      = static_cast<TpAtomic*>(object);
    TpGeometry*     g      = a->geometry;
    TwFrame*        frame  = TpAtomicGetFrame(a);
    const TwCamera* camera = static_cast<const TwCamera*>(TwEngineInstance->curCamera);
    if (!g || !g->mesh || !frame || !camera || !twD3DIm3DLevel)
        return nullptr;
    const TwD3DInstanceFormat& f = twD3DAtomicFormats[(g->flags & kTpGeometryTextured) ? 1 : 0];
    const TpMeshHeader*        h = g->mesh;
    const int32_t              t = twD3DMeshHeaderTriangles(h);
    const int32_t              n = g->numVertices;
    TwResEntry*                e = a->repEntry;
    uint32_t                   work = 0;
    // a sharer may have taken the lock in first; the lock flags stay until every
    // sharer has, and a rebuilt entry is no second look
    const bool                 sighting = a->lockSerialSeen != g->lockSerial;
    if (e && sameFormat(dataOf(e), h, f)) {
        TwResourcesUseResEntry(e);
        // A matching entry redoes just the parts named by the lock flags, and only the first time
        // this atomic meets the lock.
        work = sighting ? g->lockFlags : 0;
    } else {
        if (e)
            TwResourcesFreeResEntry(e);
        // Six bytes a triangle: 1000 vertices of stride 36 and 500 triangles need 36000 + 3000 +
        // 136 = 39136 bytes. The 64-bit sum lets an oversized geometry be refused instead of
        // wrapping.
        const int64_t size = int64_t(n) * f.stride + int64_t(t) * 6 + kAtomicHead;
        e = size <= INT32_MAX ? TwResourcesAllocateResEntry(a, &a->repEntry, int32_t(size), nullptr) : nullptr;
        if (!e)
            return nullptr;
        fill(dataOf(e), h, g->flags, n, f, t, kAtomicHead);
        // A new entry holds nothing but zeros behind its head, so every part must be written
        // whatever the lock flags say.
        work = kTpGeometryLockAll;
    }
    TwD3DInstanceData& d = dataOf(e);
    if ((work & kTpGeometryLockTexCoords) && (g->flags & kTpGeometryTextured) && n > 0 && g->texCoords &&
        f.stride >= 36)
        copyTexCoords(d, g->texCoords);
    if (work & kTpGeometryLockPrelight)
        copyColours(d, (g->flags & kTpGeometryPrelit) ? g->preLitLum : nullptr);
    if (work & kTpGeometryLockPolygons)
        writeIndices(h, d.indices);
    // Interpolator flag 0x01 also asks for a morph; clearing it afterwards keeps an unchanged pose
    // from being recomputed at each draw.
    if ((work & (kTpGeometryLockVertices | kTpGeometryLockNormals)) || (a->interpolator.flags & 0x01)) {
        twD3DAtomicMorph(a);
        a->interpolator.flags &= ~0x01;
    }
    // With a refCount of 3 the flags survive two atomics and are cleared by the third. A failed
    // allocation has returned before this, so that atomic's look is still to come.
    if (sighting) {
        a->lockSerialSeen = g->lockSerial;
        if (++g->lockSeen >= g->refCount)
            g->lockFlags = 0;
    }
    // Recomputed on every call, even for a reused entry, because the frame or the camera may have
    // moved.
    TwMatrixMultiply(&d.ownMatrix, TwFrameGetLTM(frame), &camera->viewMatrix);
    d.matrix = &d.ownMatrix;
    twD3DSetUVStage(d.uvFlag);
    // Reset for each draw, since twD3DApplyLight sets it and a reused entry would otherwise still
    // count as lit.
    d.litFlag = 0;
    return takeLevel(n) ? e : nullptr;
}

void* twD3DSectorInstance(void* sector)
{
    TpWorldSectorSource src = {};
    if (!tpWorldSectorGetSource(static_cast<TpWorldSector*>(sector), &src))
        return nullptr;
    return twD3DSectorInstanceFrom(sector, &src);
}

// There are no lock flags here: vertices are written once, when the entry is built, and stay until
// the mesh or the format differs.
void* twD3DSectorInstanceFrom(void* sector, const TpWorldSectorSource* source)
{
    const TpWorldSectorSource& src    = *source;
    const TwCamera*            camera = static_cast<const TwCamera*>(TwEngineInstance->curCamera);
    if (!src.mesh || !src.repEntry || !camera || !twD3DIm3DLevel)
        return nullptr;
    const TwD3DInstanceFormat& f = twD3DSectorFormats[(src.worldFlags & kTpGeometryTextured) ? 1 : 0];
    const int32_t              t = twD3DMeshHeaderTriangles(src.mesh);
    const int32_t              n = src.numVertices;
    TwResEntry*                e = *src.repEntry;
    // A sector left without triangles also gives up its old entry, then returns null below.
    if (e && !(t > 0 && sameFormat(dataOf(e), src.mesh, f))) {
        TwResourcesFreeResEntry(e);
        e = nullptr;
    }
    if (e) {
        TwResourcesUseResEntry(e);
    } else {
        if (t == 0)
            return nullptr;
        const int64_t size = int64_t(n) * f.stride + int64_t(t) * 6 + kSectorHead;
        e = size <= INT32_MAX ? TwResourcesAllocateResEntry(sector, src.repEntry, int32_t(size), nullptr) : nullptr;
        if (!e)
            return nullptr;
        TwD3DInstanceData& d = dataOf(e);
        fill(d, src.mesh, src.worldFlags, n, f, t, kSectorHead);
        writeIndices(src.mesh, d.indices);
        for (int32_t i = 0; i < n; i++) {
            float* p = reinterpret_cast<float*>(vertexAt(d, i));
            std::memcpy(p, &src.vertices[i], 12);
            // Normals come as four bytes a vertex, the fourth unused. The factor is 1/128, so 127
            // becomes 0.9921875 and -128 becomes -1.
            if ((src.worldFlags & kTpGeometryNormals) && src.normals)
                for (int c = 0; c < 3; c++)
                    p[3 + c] = float(int8_t(src.normals[4 * i + c])) * 0.0078125f;
        }
        if ((src.worldFlags & kTpGeometryTextured) && src.texCoords && f.stride >= 36)
            copyTexCoords(d, src.texCoords);
        copyColours(d, (src.worldFlags & kTpGeometryPrelit) ? src.preLitLum : nullptr);
    }
    TwD3DInstanceData& d = dataOf(e);
    // Set on each call, as the same entry may be drawn under another camera.
    d.matrix             = &camera->viewMatrix;  // sector vertices are in world space
    twD3DSetUVStage(d.uvFlag);
    d.litFlag = 0;
    return takeLevel(n) ? e : nullptr;
}

// Overwrites the colour accumulators, so it has to run before any light adds to them.
void twD3DPrelight(void* record)
{
    const TwD3DInstanceData& d = static_cast<TwD3DInstance*>(record)->data;
    // A non-zero andClip means all vertices lie outside one common plane, or that the level is
    // empty.
    if (twD3DIm3DLevel->andClip != 0 || d.vertexCount == 0)
        return;
    for (int32_t i = 0; i < d.vertexCount; i++) {
        const uint8_t* c = vertexAt(d, i) + 24;
        float*         a = twD3DCamBase[i].colour;
        a[0] = float(c[0]), a[1] = float(c[1]), a[2] = float(c[2]), a[3] = float(c[3]);
    }
}
