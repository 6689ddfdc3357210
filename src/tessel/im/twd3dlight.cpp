/*
 * Adds the light of each source to the colour accumulators of the camera-space vertices and packs
 * the sums into screen diffuse words. The select callback stores a function in the light according
 * to its type; twD3DApplyLight marks the record as lit and calls that function, and
 * twD3DLightColors finishes once the lights are done. The accumulators must hold their starting
 * colours beforehand, since lights only add. With an inverse matrix the light is moved into the
 * object's space, which spares transforming each vertex and normal; with a null one the vertices
 * are taken as being in the light's space already.
 */
#include "tessel/im/twd3dlight.h"

#include <bit>
#include <cmath>

#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tplight.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/im/twim3d.h"
#include "tessel/maths/twframe.h"
#include "tessel/maths/twmatrix.h"
#include "tessel/maths/twvector.h"

// Single precision throughout, each operation rounded by the mode in force
// (toward negative infinity inside a camera update), in the order written.
namespace {
TwD3DInstanceData& dataOf(void* record) { return static_cast<TwD3DInstance*>(record)->data; }

const float* positionOf(const TwD3DInstanceData& d, int32_t i)
{
    return reinterpret_cast<const float*>(d.vertices + size_t(i) * size_t(d.stride));
}
const float* normalOf(const TwD3DInstanceData& d, int32_t i) { return positionOf(d, i) + 3; }

// Zero, −0.0 and every negative, by the 32-bit pattern.
bool notPositive(float v) { return std::bit_cast<int32_t>(v) <= 0; }

// For a grey light red stands for all three channels, so one product serves them all.
bool grey(const TpLight* light) { return light->object.object.privateFlags & kTpLightGrey; }

void addGrey(float* acc, float l)
{
    acc[0] += l;
    acc[1] += l;
    acc[2] += l;
    acc[3] += 0.0f;
}

// Here l carries no light colour, unlike the value given to addGrey, which already includes the
// light's red.
void addColour(float* acc, const TwRGBAReal& c, float l)
{
    acc[0] += c.red * l;
    acc[1] += c.green * l;
    acc[2] += l * c.blue;
    acc[3] += 0.0f;
}

// The factor every lit vertex's intensity is multiplied by.
float diffuseFactor(const TpLight* light, const TpSurfaceProperties* surface)
{
    // Must agree with add about where the colour enters. With red 0.5 and diffuse 1, a grey light
    // gives 127.5 here; a coloured one gives 255 and meets its red in addColour.
    return grey(light) ? light->color.red * surface->diffuse * 255.0f : surface->diffuse * 255.0f;
}

void add(float* acc, const TpLight* light, float l)
{
    if (grey(light))
        addGrey(acc, l);
    else
        addColour(acc, light->color, l);
}

TwV3d minus(const TwV3d& a, const float* b) { return {a.x - b[0], a.y - b[1], a.z - b[2]}; }

// Dots of a normal with a vector, summed y and z first.
float dotOf(const float* n, const TwV3d& v) { return (n[1] * v.y + n[2] * v.z) + n[0] * v.x; }

// A positioned light's place, reach and direction in the object's space.
struct Placed {
    TwV3d position, direction;
    float radius, radius2, invRadius;
};

// Without an inverse everything stays in world space. If normaliseDirection is false, direction is
// not brought into object space and must not be used; the point light passes false.
Placed place(const TpLight* light, const TwMatrix* inverse, float scale, bool normaliseDirection)
{
    const TwMatrix* ltm = TwFrameGetLTM(TpLightGetFrame(light));
    Placed          p   = {ltm->pos, ltm->at, light->radius, 0.0f, 0.0f};
    if (inverse) {
        // The scale has to belong to the inverse, so that distances and reach share one unit:
        // radius 10 at scale 0.5 becomes 5, with radius2 25 and invRadius 0.2.
        p.radius = p.radius * scale;
        TwV3dTransformPoints(&p.position, &ltm->pos, 1, inverse);
        if (normaliseDirection) {
            TwV3d d;
            TwV3dTransformVectors(&d, &ltm->at, 1, inverse);
            // The inverse may change lengths, and the cone test relies on a unit direction.
            _twV3dNormalize(&p.direction, &d);
        }
    }
    p.radius2   = p.radius * p.radius;
    // Infinite for a zero radius, but then no distance passes the radius2 test, so it goes unused.
    p.invRadius = 1.0f / p.radius;
    return p;
}

void spotLight(void* record, TpLight* light, const TwMatrix* inverse, float scale,
               const TpSurfaceProperties* surface, bool soft)
{
    if (!TpLightGetFrame(light))
        return;
    TwD3DInstanceData& d = dataOf(record);
    const Placed       p = place(light, inverse, scale, true);
    const float        k = diffuseFactor(light, surface);
    for (int32_t i = 0; i < d.vertexCount; i++) {
        // L runs from the vertex to the light and is not normalised, so the dot product still
        // carries the distance.
        const TwV3d  L   = minus(p.position, positionOf(d, i));
        const float* n   = normalOf(d, i);
        const float  dot = dotOf(n, L);
        if (notPositive(dot))
            continue;
        const float d2 = L.x * L.x + (L.z * L.z + L.y * L.y);
        if (d2 >= p.radius2)
            continue;
        const float q  = _twFastSqrt(std::bit_cast<uint32_t>(d2));
        const float mq = -q;
        // E is L + direction · q, the gap between the vertex and the point on the light's axis at
        // the same distance. A light at the origin facing +z and a vertex at (6, 0, 8) give q =
        // 10, E = (-6, 0, 2) and e2 = 40; with a cone of 1, c2 is 100 and the vertex is lit.
        const TwV3d E  = {L.x - p.direction.x * mq, L.y - p.direction.y * mq, L.z - p.direction.z * mq};
        const float e2 = E.x * E.x + (E.y * E.y + E.z * E.z);
        const float qc = q * light->cone;
        const float c2 = qc * qc;
        if (e2 >= c2)
            continue;
        // The 1/distance part cancels the length left in dot, so the product falls off linearly to
        // zero at the radius.
        const float att = _twFastInvSqrt(std::bit_cast<uint32_t>(d2)) - p.invRadius;
        float       l   = (dot * att) * k;
        // Fades from full on the axis to nothing at the cone's edge: e2 = 40 against c2 = 100
        // leaves 0.6. The test above guarantees that c2 is above zero.
        if (soft)
            l = l * (1.0f - e2 / c2);
        add(twD3DCamBase[i].colour, light, l);
    }
}
}  // namespace

void twD3DApplyLight(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                     const TpSurfaceProperties* surface)
{
    if (twD3DIm3DLevel->andClip != 0 || !light->lightFunc)
        return;
    // Tells twD3DLightColors that the sums may have left 0..255 and need clamping.
    dataOf(record).litFlag |= 0x01;
    light->lightFunc(record, light, inverse, scale, surface);
}

// Adds the same amount to every vertex, so it needs neither a frame nor normals.
void twD3DLightAmbient(void* record, TpLight* light, const TwMatrix*, float, const TpSurfaceProperties* surface)
{
    const TwD3DInstanceData& d = dataOf(record);
    const TwRGBAReal&        c = light->color;
    if (grey(light)) {
        const float k = ((c.red * surface->ambient) * 255.0f) * 1.0f;
        for (int32_t i = 0; i < d.vertexCount; i++)
            addGrey(twD3DCamBase[i].colour, k);
        return;
    }
    const float f = surface->ambient * 255.0f;
    for (int32_t i = 0; i < d.vertexCount; i++) {
        float* acc = twD3DCamBase[i].colour;
        acc[0] += c.red * f;
        acc[1] += c.green * f;
        acc[2] += c.blue * f;
        acc[3] += 0.0f;
    }
}

void twD3DLightDirectional(void* record, TpLight* light, const TwMatrix* inverse, float,
                           const TpSurfaceProperties* surface)
{
    TwFrame* frame = TpLightGetFrame(light);
    if (!frame)
        return;
    TwV3d dir = TwFrameGetLTM(frame)->at;
    if (inverse) {
        TwV3d v;
        TwV3dTransformVectors(&v, &dir, 1, inverse);
        // Without this, an object's scale would change its brightness.
        _twV3dNormalize(&dir, &v);
    }
    // The light shines along its at axis; negated, the vector gives a positive dot for surfaces
    // that face the light.
    dir                        = {-dir.x, -dir.y, -dir.z};
    const TwD3DInstanceData& d = dataOf(record);
    const float              k = diffuseFactor(light, surface);
    for (int32_t i = 0; i < d.vertexCount; i++) {
        const float dot = dotOf(normalOf(d, i), dir);
        if (notPositive(dot))
            continue;
        add(twD3DCamBase[i].colour, light, dot * k);
    }
}

void twD3DLightPoint(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                     const TpSurfaceProperties* surface)
{
    if (!TpLightGetFrame(light))
        return;
    const TwD3DInstanceData& d = dataOf(record);
    const Placed             p = place(light, inverse, scale, false);
    const float              k = diffuseFactor(light, surface);
    for (int32_t i = 0; i < d.vertexCount; i++) {
        const TwV3d L   = minus(p.position, positionOf(d, i));
        const float dot = dotOf(normalOf(d, i), L);
        if (notPositive(dot))
            continue;
        const float d2 = L.x * L.x + (L.z * L.z + L.y * L.y);
        // Beyond the radius att would be negative and the light would darken the vertex.
        if (d2 >= p.radius2)
            continue;
        // At distance 5 with radius 10, att is 0.2 - 0.1 = 0.1; a unit normal facing the light has
        // a dot of 5, so half of k is added.
        const float att = _twFastInvSqrt(std::bit_cast<uint32_t>(d2)) - p.invRadius;
        add(twD3DCamBase[i].colour, light, (dot * att) * k);
    }
}

void twD3DLightSpot(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                    const TpSurfaceProperties* surface)
{
    spotLight(record, light, inverse, scale, surface, false);
}

void twD3DLightSoftSpot(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                        const TpSurfaceProperties* surface)
{
    spotLight(record, light, inverse, scale, surface, true);
}

// Compares bit patterns as unsigned integers: positive floats keep their order, and a set sign bit
// puts negatives above them all. So 300 gives 255, and -3 or -0.0 gives 0.
float twD3DClampChannel(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bits <= std::bit_cast<uint32_t>(255.0f))
        return value;
    return (bits & 0x80000000u) ? 0.0f : 255.0f;
}

void twD3DLightColors(void* record)
{
    if (twD3DIm3DLevel->andClip != 0)
        return;
    const TwD3DInstanceData& d   = dataOf(record);
    // Unlit sums need no clamp, as they come straight from colour bytes. Alpha is not clamped even
    // when lit, since lights add zero to it.
    const bool               lit = d.litFlag != 0;
    const bool modulate          = d.geometryFlags & kTpGeometryModulateMaterialColor;
    for (int32_t i = 0; i < d.vertexCount; i++) {
        float* c = twD3DCamBase[i].colour;
        if (lit) {
            c[0] = twD3DClampChannel(c[0]);
            c[1] = twD3DClampChannel(c[1]);
            c[2] = twD3DClampChannel(c[2]);
        }
        if (modulate)
            continue;  // the mesh renderer makes these diffuse words
        // Each channel must be within 0..255 or its bits would spill into its neighbours. Red 255,
        // green 128, blue 0 and alpha 255 pack to 0xFFFF8000.
        twD3DTLBase[i].diffuse = uint32_t(twD3DRound(c[3])) << 24 | uint32_t(twD3DRound(c[0])) << 16 |
                                 uint32_t(twD3DRound(c[1])) << 8 | uint32_t(twD3DRound(c[2]));
    }
}

void* tpWorldExtLightSelectCallback(void* object)
{
    TpLight* light = static_cast<TpLight*>(object);
    switch (TpLightGetType(light)) {
    case kTpLightDirectional: light->lightFunc = twD3DLightDirectional; break;
    case kTpLightAmbient: light->lightFunc = twD3DLightAmbient; break;
    case kTpLightPoint: light->lightFunc = twD3DLightPoint; break;
    case kTpLightSpot: light->lightFunc = twD3DLightSpot; break;
    case kTpLightSoftSpot: light->lightFunc = twD3DLightSoftSpot; break;
    // twD3DApplyLight passes over a light with a null function, so an unknown type adds nothing.
    default: light->lightFunc = nullptr; break;
    }
    return light;
}
