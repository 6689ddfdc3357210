/*
 * Draws lines, triangles, quads, strips and polygons by copying engine vertices into the library's
 * own vertex formats and submitting them. The entry points end in draw(), which sets the render
 * state and then takes the 2-D or the 3-D path. Quads in 2-D may pass through qtwprimClipPoly
 * first, which transforms the positions itself and hands draw() the clipped fan. The conversion
 * and clipping arrays are shared by all calls, grow on demand and are released only at shutdown,
 * so two draws must not overlap.
 */
#include "Qge/Com/QglTw/qtwprim.h"

#include <cstdlib>
#include <cstring>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/qgeassert.h"
#include "platform/vslslot32.h"
#include "tessel/core/twengine.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twim3d.h"

// Quads have no slot here; they are reached through gQglSystemSlots instead.
QglPrimInterface gQglPrimInterface = {
    qtwPrimSystemInitialize, qtwPrimSystemShutdown, qtwprimDrawLines,
    qtwprimDrawTriangles,    qtwprimDrawStrips,     qtwprimDrawPolys,
};

namespace {
uint32_t      gStarted;
TwIm3DVertex* g3D;
int32_t       g3DCap;
TwIm2DVertex* g2D;
int32_t       g2DCap;
// the clipper's two working polygons
QtwPrimVertex* gClip[2];
int32_t        gClipCap[2];

// Room for n, grown to the next multiple of 32 above it.
template <typename T> bool reserve(T*& array, int32_t& cap, int32_t n)
{
    if (n <= cap)
        return true;
    // 63 gives 64, while 64 gives 96.
    const int32_t want = (n + 32) & ~31;
    T*            grown = static_cast<T*>(std::realloc(array, size_t(want) * sizeof(T)));
    // A failed realloc leaves the old block alive, so array and cap stay untouched and still
    // match.
    if (!grown)
        return false;
    array = grown;
    cap   = want;
    return true;
}

// The low 24 bits of the flags are the state word; an empty handle means no raster. A word without
// blending is stored in its forced form (0 as 0x1208), so it can differ here and still cause no
// state change in qtwSetRenderState.
void applyMaterial(uint32_t flags, uint32_t handle)
{
    const QtwMaterial* material = static_cast<const QtwMaterial*>(vslSlot32Get(handle));
    TwRaster*          raster   = material ? qtwmatGetRaster(material, 0) : nullptr;
    const uint32_t     word     = flags & 0xFFFFFFu;
    if (word != gQtwRenderFlags || raster != gQtwRenderExtra)
        qtwSetRenderState(word, raster);
}

QVec3 position(const QtwPrimVertex& v, const QMatrix* m)
{
    QVec3 p = {v.x, v.y, v.z};
    if (m) {
        // A separate target, so the transform never overwrites the input it is reading.
        QVec3 t;
        qmatrixTransformPoint(&t, m, &p);
        p = t;
    }
    return p;
}

bool fill2D(QtwPrimVertex* const* v, int32_t n, const QMatrix* m)
{
    if (!reserve(g2D, g2DCap, n))
        return false;
    QtwCamera*  cam     = qtwCameraGetCurrent();
    // Without a current camera the near distance counts as 1. A near plane of 0.5 gives an rhw of
    // 2.
    const float nearZ   = cam ? TwCameraGetNearClipPlane(qtwCameraGetTw(cam)) : 1.0f;
    const float screenZ = TwIm2DGetNearScreenZ();
    const float rhw     = 1.0f / nearZ;
    for (int32_t i = 0; i < n; i++) {
        const QtwPrimVertex& s = *v[i];
        const QVec3          p = position(s, m);
        TwIm2DVertex&        d = g2D[i];
        d.x        = p.x;
        d.y        = p.y;
        // The vertex's own z is dropped: all 2-D drawing lies at the near screen depth.
        d.z        = screenZ;
        d.rhw      = rhw;
        // Packed with alpha on top: a FF, r 10, g 20, b 30 in hex give 0xFF102030.
        d.diffuse  = uint32_t(s.a) << 24 | uint32_t(s.r) << 16 | uint32_t(s.g) << 8 | s.b;
        d.specular = 0xFF000000u;  // no fog
        d.u        = s.u;
        d.v        = s.v;
    }
    return true;
}

bool fill3D(uint32_t flags, QtwPrimVertex* const* v, int32_t n, const QMatrix* m)
{
    if (!reserve(g3D, g3DCap, n))
        return false;
    QtwCamera*      cam  = qtwCameraGetCurrent();
    // Camera space needs both the flag and a current camera; otherwise the positions are taken as
    // engine world space.
    const TwMatrix* view = (flags & kQtwPrimCamera) && cam ? qtwCameraGetWorldMatrix(cam) : nullptr;
    const float     s    = gQtwWorldScale;
    for (int32_t i = 0; i < n; i++) {
        const QtwPrimVertex& src = *v[i];
        const QVec3          p   = position(src, m);
        TwIm3DVertex&        d   = g3D[i];
        // Clears the fields that are not filled in below, since the array still holds the previous
        // draw.
        std::memset(&d, 0, sizeof d);
        if (view) {
            // Camera space flips x and y, not y and z as world space does, and leaves out the
            // world centre. With scale 2, (2, 4, 6) becomes (-1, -2, 3) before the camera matrix
            // is applied.
            const TwV3d c = {-p.x / s, -p.y / s, p.z / s};
            TwV3dTransformPoints(&d.position, &c, 1, view);
        } else {
            d.position = qtwFromEngine(p);
        }
        d.colour = TwRGBA{src.r, src.g, src.b, src.a};
        d.u      = src.u;
        d.v      = src.v;
    }
    return true;
}

int32_t draw(uint32_t flags, uint32_t handle, QtwPrimVertex* const* v, int32_t n, int32_t type, const QMatrix* m)
{
    // State comes first, so it stays changed even when the vertices cannot be prepared and 0 is
    // returned.
    applyMaterial(flags, handle);
    if (flags & kQtwPrim2D)
        return fill2D(v, n, m) ? TwIm2DRenderPrimitive(type, g2D, n) : 0;
    // The vertices are already in world space, hence the null matrix. TwIm3DEnd closes a
    // successful transform, so it is skipped when the transform fails.
    if (!fill3D(flags, v, n, m) || !TwIm3DTransform(g3D, n, nullptr, twIm3DVertexUV))
        return 0;
    const int32_t result = TwIm3DRenderPrimitive(type);
    TwIm3DEnd();
    return result;
}

// t is the weight of a: 1 gives a, 0 gives b. From 200 and 100 with t 0.25 comes 125; fractions
// are cut off.
uint8_t lerpByte(uint8_t a, uint8_t b, double t) { return uint8_t(qmathTrunc32((double(a) - b) * t + b)); }

float lerp(float a, float b, double t) { return float((double(a) - b) * t + b); }

// The point where the edge between an inside vertex a and an outside vertex b
// crosses the line at coordinate value on axis (0 x, 1 y).
QtwPrimVertex crossing(const QtwPrimVertex& a, const QtwPrimVertex& b, int axis, float value)
{
    const float ac = axis ? a.y : a.x, bc = axis ? b.y : b.x;
    double      t  = 1.0;
    // Ends with the same whole coordinate keep t at 1, which avoids dividing by a tiny or zero
    // difference: 10.2 and 10.8 simply take a's values. With 10 and -10 cut at 0, t is 0.5.
    if (qmathTrunc32(ac) != qmathTrunc32(bc))
        t = (double(value) - bc) / (double(ac) - bc);
    // Starts from the inside vertex, so z and w are a's and are not interpolated.
    QtwPrimVertex r = a;
    if (axis) {
        r.y = value;
        r.x = lerp(a.x, b.x, t);
    } else {
        r.x = value;
        r.y = lerp(a.y, b.y, t);
    }
    r.u = lerp(a.u, b.u, t);
    r.v = lerp(a.v, b.v, t);
    r.r = lerpByte(a.r, b.r, t);
    r.g = lerpByte(a.g, b.g, t);
    r.b = lerpByte(a.b, b.b, t);
    r.a = lerpByte(a.a, b.a, t);
    return r;
}

// One Sutherland-Hodgman pass; sign +1 keeps coordinates above value, -1 below.
int32_t clipEdge(const QtwPrimVertex* in, int32_t n, QtwPrimVertex* out, int axis, float value, float sign)
{
    // A vertex exactly on the line counts as outside. A quad from x 0 to 10 cut at 0 still keeps
    // its shape, because crossing() gets t 0 and returns the same points; a polygon lying wholly
    // on the line disappears.
    auto inside = [&](const QtwPrimVertex& p) { return ((axis ? p.y : p.x) - value) * sign > 0.0f; };
    int32_t k = 0;
    for (int32_t i = 0; i < n; i++) {
        // The first vertex is paired with the last, which closes the polygon. The output keeps the
        // input order, and in and out must be different arrays.
        const QtwPrimVertex& prev = in[i ? i - 1 : n - 1];
        const QtwPrimVertex& cur  = in[i];
        const bool           pin = inside(prev), cin = inside(cur);
        if (pin && cin) {
            out[k++] = cur;
        } else if (pin) {
            out[k++] = crossing(prev, cur, axis, value);
        } else if (cin) {
            out[k++] = crossing(cur, prev, axis, value);
            out[k++] = cur;
        }
    }
    return k;
}
}  // namespace

int qtwPrimSystemInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    // 64 vertices each to start with
    if (!reserve(g3D, g3DCap, 63) || !reserve(g2D, g2DCap, 63))
        return 0;
    gStarted = 1;
    return 1;
}

int qtwPrimSystemShutdown()
{
    // Capacities are zeroed with the pointers, so reserve() allocates afresh after a restart. This
    // also works when nothing was ever allocated.
    std::free(g3D);
    std::free(g2D);
    std::free(gClip[0]);
    std::free(gClip[1]);
    g3D = nullptr, g2D = nullptr, gClip[0] = gClip[1] = nullptr;
    g3DCap = g2DCap = gClipCap[0] = gClipCap[1] = 0;
    gStarted = 0;
    return 1;
}

int qtwprimDrawLines(uint32_t flags, const QtwPrimLine* lines, int32_t count, const QMatrix* m)
{
    int result = 0;
    for (int32_t i = 0; i < count; i++)
        result = draw(flags, lines[i].material, lines[i].v, 2, twPrimTypeLineList, m);
    return result;
}

int qtwprimDrawPolys(uint32_t flags, const QtwPrimPoly* polys, int32_t count, const QMatrix* m)
{
    int result = 0;
    for (int32_t i = 0; i < count; i++)
        result = draw(flags, polys[i].material, polys[i].v, polys[i].count, twPrimTypeTriFan, m);
    return result;
}

int qtwprimDrawTriangles(uint32_t flags, const QtwPrimTriangle* triangles, int32_t count, const QMatrix* m)
{
    int result = 0;
    for (int32_t i = 0; i < count; i++)
        result = draw(flags, triangles[i].material, triangles[i].v, 3, twPrimTypeTriFan, m);
    return result;
}

int qtwprimDrawQuads(uint32_t flags, const QtwPrimQuad* quads, int32_t count, const QMatrix* m)
{
    QtwCamera* cam    = qtwCameraGetCurrent();
    // Clipping is for 2-D only and needs bit 0 of the current camera's flags. A clipped quad
    // yields its vertex count as the result, an unclipped one the library's value.
    const bool clip   = (flags & kQtwPrim2D) && cam && (cam->flags & 1);
    int        result = 0;
    for (int32_t i = 0; i < count; i++)
        result = clip ? qtwprimClipPoly(flags, quads[i].material, quads[i].v, 4, m, cam->clip)
                      : draw(flags, quads[i].material, quads[i].v, 4, twPrimTypeTriFan, m);
    return result;
}

// Every triangle keeps the first one's winding: (0 1 2), (3 2 1), (2 3 4) ...
int qtwprimDrawStrips(uint32_t flags, const QtwPrimStrip* strips, int32_t count, const QMatrix* m)
{
    int result = 0;
    for (int32_t i = 0; i < count; i++) {
        QtwPrimVertex* const* v = strips[i].v;
        // A strip of 5 vertices gives 3 triangles; fewer than 3 vertices draw nothing.
        for (int32_t t = 0; t + 2 < strips[i].count; t++) {
            QtwPrimVertex* tri[3] = {v[t], v[t + 1], v[t + 2]};
            if (t & 1)
                tri[0] = v[t + 2], tri[2] = v[t];
            result = draw(flags, strips[i].material, tri, 3, twPrimTypeTriFan, m);
        }
    }
    return result;
}

int qtwprimClipPoly(uint32_t flags, uint32_t material, QtwPrimVertex* const* v, int32_t count, const QMatrix* m,
                    const float* rect)
{
    if (count < 3)
        return 0;
    // each edge pass can at most double the polygon (a crossing and its vertex
    // for every input vertex), so room for 16 x count holds all four passes
    if (!reserve(gClip[0], gClipCap[0], count * 16) || !reserve(gClip[1], gClipCap[1], count * 16))
        return 0;
    int32_t n = count;
    // Works on copies, so the caller's vertices stay as they were. The matrix is applied now
    // because the rectangle is compared with transformed positions.
    for (int32_t i = 0; i < n; i++) {
        gClip[0][i] = *v[i];
        const QVec3 p = position(*v[i], m);
        gClip[0][i].x = p.x, gClip[0][i].y = p.y, gClip[0][i].z = p.z;
    }
    struct Edge {
        int   axis;
        float value, sign;
    };
    const Edge edges[4] = {{1, rect[1], 1.0f}, {0, rect[0], 1.0f}, {1, rect[3], -1.0f}, {0, rect[2], -1.0f}};
    int        cur = 0;
    for (const Edge& e : edges) {
        // The two arrays swap roles after each edge, so a pass never reads what it is writing.
        n   = clipEdge(gClip[cur], n, gClip[cur ^ 1], e.axis, e.value, e.sign);
        cur ^= 1;
        if (n < 3)
            return 0;
    }
    // A convex quad gains at most one vertex per edge and ends with 8 or fewer; the heap is needed
    // only above 64.
    QtwPrimVertex* ptrs[64];
    QtwPrimVertex** list = n <= 64 ? ptrs : static_cast<QtwPrimVertex**>(std::malloc(size_t(n) * sizeof *list));
    if (!list)
        return 0;
    for (int32_t i = 0; i < n; i++)
        list[i] = &gClip[cur][i];
    // The matrix is null because the positions are already transformed; passing m would apply it
    // twice.
    draw(flags | kQtwPrim2D, material, list, n, twPrimTypeTriFan, nullptr);
    if (list != ptrs)
        std::free(list);
    return n;
}
