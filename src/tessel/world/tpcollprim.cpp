/*
 * Tests triangles against a sphere or a box, and prepares the query lines and boxes that are then
 * reused for each candidate triangle. A line becomes a unit direction in double precision, and a
 * box gets a matrix onto a unit cube about the origin. The sphere helpers take vertices relative
 * to the sphere's centre, so the centre is their origin. Both triangle tests start with cheap
 * rejections, and their later steps rely on what the earlier ones have ruled out.
 */
#include "tessel/world/tpcollprim.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {
constexpr float  kCubeEpsilon    = 1.0e-4f;

float dot(const TwV3d& a, const TwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TwV3d sub(const TwV3d& a, const TwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TwV3d cross(const TwV3d& a, const TwV3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool  negative(float f) { return std::bit_cast<int32_t>(f) < 0; }

void dsub(double* out, const TwV3d& a, const TwV3d& b)
{
    out[0] = double(a.x) - double(b.x);
    out[1] = double(a.y) - double(b.y);
    out[2] = double(a.z) - double(b.z);
}
double ddot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Bits per axis: above the maximum, below the minimum.
uint32_t outcode(const TwV3d& p, const TwV3d& sup, const TwV3d& inf)
{
    uint32_t c = 0;
    // The comparisons are strict: a point lying exactly on a face gets no bit and counts as
    // inside.
    if (p.x > sup.x) c |= 0x01;
    if (p.x < inf.x) c |= 0x02;
    if (p.y > sup.y) c |= 0x04;
    if (p.y < inf.y) c |= 0x08;
    if (p.z > sup.z) c |= 0x10;
    if (p.z < inf.z) c |= 0x20;
    return c;
}

// The published sign code: its expression only ever looks at x.
uint32_t signCode(const TwV3d& v) { return v.x < kCubeEpsilon ? 4u : 32u; }
}  // namespace

void tpCollLineSetup(TpCollLine* line, const TwV3d* start, const TwV3d* end)
{
    line->p[0] = start->x;
    line->p[1] = start->y;
    line->p[2] = start->z;
    double delta[3];
    dsub(delta, *end, *start);
    line->length = std::sqrt(ddot(delta, delta));
    // A line of zero length divides zero by zero; the NaN direction then fails the determinant
    // test in tpCollLineTriangleImpl, so such a line hits nothing.
    for (int i = 0; i < 3; ++i) line->d[i] = delta[i] / line->length;
}

bool tpCollTriangleNormal(const TwV3d* v0, const TwV3d* v1, const TwV3d* v2, TwV3d* normal)
{
    const TwV3d n = cross(sub(*v1, *v0), sub(*v2, *v0));
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return false;
    const float inv = _twFastInvSqrt(std::bit_cast<uint32_t>(dot(n, n)));
    *normal         = {n.x * inv, n.y * inv, n.z * inv};
    return true;
}

// Separates when the three coordinates lie beyond the radius on the same side. The two limits
// differ because the tests read sign bits: with radius 2, coordinates 2, 3 and 4 separate, since 2
// - 2 is +0, but -2, -3 and -4 do not, since -2 + 2 is also +0.
bool tpCollAxisSeparates(float a, float b, float c, float radius)
{
    if (negative(a) && negative(b) && negative(c) && negative(a + radius) && negative(b + radius) &&
        negative(c + radius))
        return true;
    return !negative(a - radius) && !negative(b - radius) && !negative(c - radius);
}

// K is the point of the endless line a-b nearest the centre. The triangle lies beyond the plane
// through K that faces the centre when K is outside the radius and the third vertex is farther
// along K. For a = (3, -1, 0), b = (3, 1, 0), other = (5, 0, 0) and radius 2, t is 0.5 and K is
// (3, 0, 0); 9 exceeds 4 and 15 exceeds 9, so the edge separates.
bool tpCollEdgeSeparates(const TwV3d* a, const TwV3d* b, const TwV3d* other, float radius)
{
    const double A[3] = {a->x, a->y, a->z};
    double       ab[3];
    dsub(ab, *b, *a);
    const double t    = -ddot(A, ab) / ddot(ab, ab);
    const double K[3] = {A[0] + t * ab[0], A[1] + t * ab[1], A[2] + t * ab[2]};
    const double kk   = ddot(K, K);
    const double W[3] = {other->x, other->y, other->z};
    const double r    = radius;
    return kk > r * r && ddot(W, K) > kk;
}

// The normal and distance are written once the plane test passes, before the vertex and edge
// tests, so a miss can change them too. Read them only after a true result.
bool _tpCollSphereTriangleIntersect(const TwSphere* sphere, const TwV3d* v0, const TwV3d* v1, const TwV3d* v2,
                                    TwV3d* normal, float* distance)
{
    const float r    = sphere->radius;
    const TwV3d v[3] = {sub(*v0, sphere->center), sub(*v1, sphere->center), sub(*v2, sphere->center)};
    if (tpCollAxisSeparates(v[0].x, v[1].x, v[2].x, r) || tpCollAxisSeparates(v[0].y, v[1].y, v[2].y, r) ||
        tpCollAxisSeparates(v[0].z, v[1].z, v[2].z, r))
        return false;

    TwV3d       n  = cross(sub(v[1], v[0]), sub(v[2], v[0]));
    const float nn = dot(n, n);
    // A triangle without area has no plane and is not hit, even when it lies inside the sphere.
    if (nn == 0.0f) return false;
    const float inv = _twFastInvSqrt(std::bit_cast<uint32_t>(nn));
    n               = {n.x * inv, n.y * inv, n.z * inv};
    // With the centre as origin, d is the plane's offset along the normal: a centre 3 above the
    // plane gives d = -3 and a reported distance of 3.
    const float d   = dot(n, v[0]);
    if (std::fabs(d) > r) return false;
    *normal   = n;
    *distance = -d;

    const float rr     = r * r;
    const float sq[3] = {dot(v[0], v[0]), dot(v[1], v[1]), dot(v[2], v[2])};
    if (sq[0] <= rr || sq[1] <= rr || sq[2] <= rr) return true;

    // the vertex nearest the centre lies outside: the triangle misses when it
    // falls away from the centre on both sides of that vertex
    int32_t nearest = sq[1] <= sq[0] ? 1 : 0;
    if (sq[2] < sq[nearest]) nearest = 2;
    const TwV3d& p = v[nearest];
    const TwV3d& a = v[(nearest + 1) % 3];
    const TwV3d& b = v[(nearest + 2) % 3];
    if (sq[nearest] < dot(p, a) && sq[nearest] < dot(p, b)) return false;

    return !tpCollEdgeSeparates(&v[0], &v[1], &v[2], r) && !tpCollEdgeSeparates(&v[1], &v[2], &v[0], r) &&
           !tpCollEdgeSeparates(&v[2], &v[0], &v[1], r);
}

void tpCollBoxSetup(TpCollBox* box, const TwBBox* bounds)
{
    box->box = *bounds;
    const TwV3d& s = bounds->sup;
    const TwV3d& i = bounds->inf;
    // The centre is stored negated, ready to serve as the translation. An axis from 2 to 6 gives
    // centre -4, scale 0.25 and offset -1, which takes 2 to -0.5 and 6 to 0.5.
    const TwV3d  centre = {-(s.x + i.x) / 2.0f, -(s.y + i.y) / 2.0f, -(s.z + i.z) / 2.0f};
    const TwV3d  scale  = {1.0f / (s.x - i.x), 1.0f / (s.y - i.y), 1.0f / (s.z - i.z)};
    TwMatrix&    m      = box->toCube;
    std::memset(&m, 0, sizeof(m));
    m.right.x = scale.x;
    m.up.y    = scale.y;
    m.at.z    = scale.z;
    m.pos     = {centre.x * scale.x, centre.y * scale.y, centre.z * scale.z};
}

// Twelve planes that bevel the cube's edges. Inside the cube no coordinate passes 0.5 in size, so
// no pair sums above 1; (0.8, 0.4, 0) has x + y = 1.2 and gets 0x001 alone.
uint32_t _tpCollBevel2d(const TwV3d* p)
{
    uint32_t c = 0;
    if (p->x + p->y > 1.0f) c |= 0x001;
    if (p->x - p->y > 1.0f) c |= 0x002;
    if (-p->x + p->y > 1.0f) c |= 0x004;
    if (-p->x - p->y > 1.0f) c |= 0x008;
    if (p->x + p->z > 1.0f) c |= 0x010;
    if (p->x - p->z > 1.0f) c |= 0x020;
    if (-p->x + p->z > 1.0f) c |= 0x040;
    if (-p->x - p->z > 1.0f) c |= 0x080;
    if (p->y + p->z > 1.0f) c |= 0x100;
    if (p->y - p->z > 1.0f) c |= 0x200;
    if (-p->y + p->z > 1.0f) c |= 0x400;
    if (-p->y - p->z > 1.0f) c |= 0x800;
    return c;
}

// Eight planes that bevel the cube's corners, where the sum peaks at 1.5; (0.6, 0.6, 0.6) sums to
// 1.8 and gets 0x01 alone.
uint32_t _tpCollBevel3d(const TwV3d* p)
{
    uint32_t c = 0;
    if (p->x + p->y + p->z > 1.5f) c |= 0x01;
    if (p->x + p->y - p->z > 1.5f) c |= 0x02;
    if (p->x - p->y + p->z > 1.5f) c |= 0x04;
    if (p->x - p->y - p->z > 1.5f) c |= 0x08;
    if (-p->x + p->y + p->z > 1.5f) c |= 0x10;
    if (-p->x + p->y - p->z > 1.5f) c |= 0x20;
    if (-p->x - p->y + p->z > 1.5f) c |= 0x40;
    if (-p->x - p->y - p->z > 1.5f) c |= 0x80;
    return c;
}

// The mask leaves out the face the point was computed to lie on, because rounding could put it
// just beyond that face and lose a true crossing.
bool _tpCollCheckPoint(const TwV3d* p1, const TwV3d* p2, double alpha, uint32_t mask)
{
    const double x = p1->x + alpha * (double(p2->x) - p1->x);
    const double y = p1->y + alpha * (double(p2->y) - p1->y);
    const double z = p1->z + alpha * (double(p2->z) - p1->z);
    uint32_t     c = 0;
    if (x > 0.5) c |= 0x01;
    if (x < -0.5) c |= 0x02;
    if (y > 0.5) c |= 0x04;
    if (y < -0.5) c |= 0x08;
    if (z > 0.5) c |= 0x10;
    if (z < -0.5) c |= 0x20;
    return (c & mask) == 0;
}

// Needs ends that share no face bit. A set bit then means that one end is past the face and the
// other is not, so the divisor is not zero and the crossing lies between them. From x = 0.7 to
// 0.1, alpha is -0.2 / -0.6, one third, which lands on 0.5.
bool _tpCollCheckLine(const TwV3d* p1, const TwV3d* p2, uint32_t outcodes)
{
    const double x1 = p1->x, y1 = p1->y, z1 = p1->z;
    const double dx = double(p2->x) - x1, dy = double(p2->y) - y1, dz = double(p2->z) - z1;
    if ((outcodes & 0x01) && _tpCollCheckPoint(p1, p2, (0.5 - x1) / dx, 0x3E)) return true;
    if ((outcodes & 0x02) && _tpCollCheckPoint(p1, p2, (-0.5 - x1) / dx, 0x3D)) return true;
    if ((outcodes & 0x04) && _tpCollCheckPoint(p1, p2, (0.5 - y1) / dy, 0x3B)) return true;
    if ((outcodes & 0x08) && _tpCollCheckPoint(p1, p2, (-0.5 - y1) / dy, 0x37)) return true;
    if ((outcodes & 0x10) && _tpCollCheckPoint(p1, p2, (0.5 - z1) / dz, 0x2F)) return true;
    if ((outcodes & 0x20) && _tpCollCheckPoint(p1, p2, (-0.5 - z1) / dz, 0x1F)) return true;
    return false;
}

bool _tpCollPointOutsideTriangle(const TwV3d* p, const TwV3d* v0, const TwV3d* v1, const TwV3d* v2)
{
    if (p->x > std::fmax(v0->x, std::fmax(v1->x, v2->x)) || p->y > std::fmax(v0->y, std::fmax(v1->y, v2->y)) ||
        p->z > std::fmax(v0->z, std::fmax(v1->z, v2->z)))
        return true;
    if (p->x < std::fmin(v0->x, std::fmin(v1->x, v2->x)) || p->y < std::fmin(v0->y, std::fmin(v1->y, v2->y)) ||
        p->z < std::fmin(v0->z, std::fmin(v1->z, v2->z)))
        return true;
    const uint32_t s01 = signCode(cross(sub(*v1, *v0), sub(*p, *v0)));
    const uint32_t s12 = signCode(cross(sub(*v2, *v1), sub(*p, *v1)));
    const uint32_t s20 = signCode(cross(sub(*v0, *v2), sub(*p, *v2)));
    return (s01 & s12 & s20) == 0;
}

bool _tpCollTriangleBoxIntersect(const TpCollBox* box, const TwV3d* v0, const TwV3d* v1, const TwV3d* v2)
{
    uint32_t c0 = outcode(*v0, box->box.sup, box->box.inf);
    uint32_t c1 = outcode(*v1, box->box.sup, box->box.inf);
    uint32_t c2 = outcode(*v2, box->box.sup, box->box.inf);
    if (!c0 || !c1 || !c2) return true;
    if (c0 & c1 & c2) return false;

    TwV3d p[3] = {*v0, *v1, *v2};
    TwV3dTransformPoints(p, p, 3, &box->toCube);
    // Face bits sit in 0 to 5, edge bevels in 8 to 19 and corner bevels in 24 to 31, so a single
    // AND finds a plane of any kind that has all three vertices beyond it.
    c0 |= _tpCollBevel2d(&p[0]) << 8;
    c1 |= _tpCollBevel2d(&p[1]) << 8;
    c2 |= _tpCollBevel2d(&p[2]) << 8;
    if (c0 & c1 & c2) return false;
    c0 |= _tpCollBevel3d(&p[0]) << 24;
    c1 |= _tpCollBevel3d(&p[1]) << 24;
    c2 |= _tpCollBevel3d(&p[2]) << 24;
    if (c0 & c1 & c2) return false;

    // An edge whose ends share a plane cannot enter the cube, and skipping it also meets what
    // _tpCollCheckLine needs.
    if (!(c0 & c1) && _tpCollCheckLine(&p[0], &p[1], c0 | c1)) return true;
    if (!(c0 & c2) && _tpCollCheckLine(&p[0], &p[2], c0 | c2)) return true;
    if (!(c1 & c2) && _tpCollCheckLine(&p[1], &p[2], c1 | c2)) return true;

    // the triangle's plane against the cube's four diagonals
    const TwV3d n = cross(sub(p[0], p[1]), sub(p[0], p[2]));
    const float d = dot(n, p[0]);
    // With no edge entering the cube, the triangle can still cut it with its interior. Each
    // diagonal runs from -0.5 to 0.5 times its signs, so |t| <= 0.5 keeps the crossing inside the
    // cube: the plane x + y + z = 0.6 meets the first diagonal at t = 0.6 / 3 = 0.2.
    const float signs[4][3] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    for (const auto& s : signs) {
        const float denom = n.x * s[0] + n.y * s[1] + n.z * s[2];
        if (!(std::fabs(denom) > kCubeEpsilon)) continue;
        const float t = d / denom;
        if (!(std::fabs(t) <= 0.5f)) continue;
        const TwV3d hit = {t * s[0], t * s[1], t * s[2]};
        if (!_tpCollPointOutsideTriangle(&hit, &p[0], &p[1], &p[2])) return true;
    }
    return false;
}
