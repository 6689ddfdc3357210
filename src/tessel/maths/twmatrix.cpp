/*
 * Creates, combines and inverts affine matrices held as four rows, allocated from a free list that
 * lives between _twMatrixOpen and _twMatrixClose. Full products go through one replaceable
 * routine, gMultiply, while factors flagged as identity are copied instead. The type flags steer
 * these shortcuts and the choice of inverse, so an operation that changes rows must also settle
 * the flags, and then bumps the counter. TwMatrixRotate also needs the vector module's inverse
 * root table.
 */
#include "tessel/maths/twmatrix.h"

#include <bit>

#include "platform/vsltrap.h"
#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"

namespace {
TwFreeList*          gMatrixList;
uint32_t             gIdentityMask = kTwMatrixIdentity;
TwMatrixMultiplyFunc gMultiply = twMatrixMultiplyDefault;

inline bool isIdentity(const TwMatrix* m) { return (m->flags & gIdentityMask) != 0; }
// Wraps from 255 to 0, so compare counters for difference and not for order.
inline void bump(TwMatrix* m) { m->counter = uint8_t(m->counter + 1); }

void recordError(int32_t code) { _twErrorRecord(kTwIdCore, code); }

void setIdentityRows(TwMatrix* m) {
    m->right = {1.0f, 0.0f, 0.0f};
    m->up = {0.0f, 1.0f, 0.0f};
    m->at = {0.0f, 0.0f, 1.0f};
    m->pos = {0.0f, 0.0f, 0.0f};
}

// Leaves d's flags and counter alone, so the caller must settle them. Copying a matrix onto itself
// changes nothing, which productRows relies on when d is also a factor.
inline void copyRows(TwMatrix* d, const TwMatrix* s) {
    d->right = s->right;
    d->up = s->up;
    d->at = s->at;
    d->pos = s->pos;
}

bool badCombine(int32_t combine) {
    if (combine >= twCombineReplace && combine <= twCombinePostConcat) return false;
    recordError(kTwErrBadValue);
    return true;
}

// d = a x b through the routine slot, skipping identity factors; rows only.
void productRows(TwMatrix* d, const TwMatrix* a, const TwMatrix* b) {
    if (isIdentity(a)) {
        copyRows(d, b);
    } else if (isIdentity(b)) {
        copyRows(d, a);
    } else {
        gMultiply(d, a, b);
    }
}

inline float dotf(const TwV3d& a, const TwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
}  // namespace

// Each row of a is multiplied by b's upper three rows, and the last row also gains b's pos. With
// a.pos = (1, 0, 0), b.right = (2, 0, 0) and b.pos = (5, 0, 0), d.pos becomes (7, 0, 0). Sums run
// in double and are rounded to float at the end.
void twMatrixMultiplyDefault(TwMatrix* d, const TwMatrix* a, const TwMatrix* b) {
    const TwV3d* rows[4] = {&a->right, &a->up, &a->at, &a->pos};
    // Results wait here until all four rows are done, because callers pass d as a or b.
    TwV3d        out[4];
    for (int r = 0; r < 4; ++r) {
        const TwV3d& v = *rows[r];
        double x = double(v.x) * b->right.x + (double(v.y) * b->up.x + double(v.z) * b->at.x);
        double y = double(v.x) * b->right.y + (double(v.y) * b->up.y + double(v.z) * b->at.y);
        double z = double(v.x) * b->right.z + (double(v.y) * b->up.z + double(v.z) * b->at.z);
        if (r == 3) {
            x = b->pos.x + x;
            y = b->pos.y + y;
            z = b->pos.z + z;
        }
        out[r] = {float(x), float(y), float(z)};
    }
    d->right = out[0];
    d->up = out[1];
    d->at = out[2];
    d->pos = out[3];
}

// long double arithmetic runs on the x87 under whatever control word is loaded,
// which is the point: inside a camera update that is 24 bits, rounding down.
void twMatrixMultiplyX87(TwMatrix* d, const TwMatrix* a, const TwMatrix* b) {
    const TwV3d* rows[4] = {&a->right, &a->up, &a->at, &a->pos};
    const float* br = &b->right.x;
    const float* bu = &b->up.x;
    const float* ba = &b->at.x;
    const float* bp = &b->pos.x;
    float        out[4][3];
    for (int r = 0; r < 4; ++r) {
        const TwV3d& v = *rows[r];
        for (int c = 0; c < 3; ++c) {
            long double first = (long double)v.x * br[c];
            // b's pos joins the x product before the y and z products are added, whereas the
            // default routine adds it last. The order can change the low bits of the result, so
            // keep it.
            if (r == 3) first = first + bp[c];
            long double rest = (long double)v.y * bu[c] + (long double)v.z * ba[c];
            out[r][c] = float(first + rest);
        }
    }
    d->right = {out[0][0], out[0][1], out[0][2]};
    d->up = {out[1][0], out[1][1], out[1][2]};
    d->at = {out[2][0], out[2][1], out[2][2]};
    d->pos = {out[3][0], out[3][1], out[3][2]};
}

void twMatrixSetMultiplyFunc(TwMatrixMultiplyFunc func) { gMultiply = func ? func : twMatrixMultiplyDefault; }
TwMatrixMultiplyFunc twMatrixGetMultiplyFunc() { return gMultiply; }

TwMatrix* TwMatrixCreate() {
    TwMatrix* m = static_cast<TwMatrix*>(TwFreeListAlloc(gMatrixList));
    if (!m) return nullptr;
    setIdentityRows(m);
    m->flags = kTwMatrixTypeMask;
    m->counter = 0;
    return m;
}

int32_t TwMatrixDestroy(TwMatrix* m) {
    TwFreeListFree(gMatrixList, m);
    return 1;
}

// For callers that wrote rows themselves: a matrix still flagged identity would be skipped in
// products and returned as its own inverse.
TwMatrix* TwMatrixUpdate(TwMatrix* m) {
    m->flags &= ~kTwMatrixTypeMask;
    bump(m);
    return m;
}

TwMatrix* TwMatrixMultiply(TwMatrix* d, const TwMatrix* a, const TwMatrix* b) {
    if (isIdentity(a)) {
        *d = *b;
    } else if (isIdentity(b)) {
        *d = *a;
    } else {
        gMultiply(d, a, b);
        // d keeps the orthonormal bits it had when both factors carry some. They are not set here,
        // so a d without them stays on the general inverse.
        d->flags &= ~kTwMatrixIdentity;
        if (!(a->flags & kTwMatrixOrthonormal) || !(b->flags & kTwMatrixOrthonormal)) {
            d->flags &= ~kTwMatrixOrthonormal;
        }
    }
    bump(d);
    return d;
}

TwMatrix* TwMatrixScale(TwMatrix* m, const TwV3d* s, int32_t combine) {
    if (badCombine(combine)) return nullptr;
    if (combine == twCombineReplace) {
        m->right = {s->x, 0.0f, 0.0f};
        m->up = {0.0f, s->y, 0.0f};
        m->at = {0.0f, 0.0f, s->z};
        m->pos = {0.0f, 0.0f, 0.0f};
    } else if (combine == twCombinePreConcat) {
        // The scale acts before the matrix, so each row takes one factor and pos stays. With s =
        // (2, 3, 4), right doubles, up triples and at quadruples.
        m->right = {m->right.x * s->x, m->right.y * s->x, m->right.z * s->x};
        m->up = {m->up.x * s->y, m->up.y * s->y, m->up.z * s->y};
        m->at = {m->at.x * s->z, m->at.y * s->z, m->at.z * s->z};
    } else {
        // The scale acts after the matrix, so each column takes one factor, pos included: a pos of
        // (1, 1, 1) becomes (2, 3, 4) for that s.
        TwV3d* rows[4] = {&m->right, &m->up, &m->at, &m->pos};
        for (TwV3d* r : rows) *r = {r->x * s->x, r->y * s->y, r->z * s->z};
    }
    m->flags &= ~kTwMatrixTypeMask;
    bump(m);
    return m;
}

TwMatrix* TwMatrixTranslate(TwMatrix* m, const TwV3d* t, int32_t combine) {
    if (badCombine(combine)) return nullptr;
    if (combine == twCombineReplace) {
        setIdentityRows(m);
        m->pos = *t;
        m->flags |= kTwMatrixOrthonormal;
    } else if (combine == twCombinePreConcat) {
        // The offset passes through the matrix before reaching pos. With right = (2, 0, 0), t =
        // (1, 0, 0) moves pos by 2 in x, where the post-concat branch moves it by 1.
        TwV3d& p = m->pos;
        p.x = float(p.x + (double(t->x) * m->right.x + (double(t->y) * m->up.x + double(t->z) * m->at.x)));
        p.y = float(p.y + (double(t->x) * m->right.y + (double(t->y) * m->up.y + double(t->z) * m->at.y)));
        p.z = float(p.z + (double(t->x) * m->right.z + (double(t->y) * m->up.z + double(t->z) * m->at.z)));
    } else {
        m->pos = {m->pos.x + t->x, m->pos.y + t->y, m->pos.z + t->z};
    }
    // A translation leaves the upper three rows alone, so the orthonormal bits survive and just
    // identity is dropped.
    m->flags &= ~kTwMatrixIdentity;
    bump(m);
    return m;
}

TwMatrix* TwMatrixRotate(TwMatrix* m, const TwV3d* axis, float degrees, int32_t combine) {
    if (badCombine(combine)) return nullptr;
    float sq = float(double(axis->x) * axis->x + double(axis->y) * axis->y + double(axis->z) * axis->z);
    // A table lookup gives the inverse length, so the vector module must be open, and the unit
    // axis is approximate.
    float inv = _twFastInvSqrt(std::bit_cast<uint32_t>(sq));
    float x = axis->x * inv, y = axis->y * inv, z = axis->z * inv;

    long double radians = (long double)degrees * 0.017453292f;
    long double sine, cosine;
    __asm__("fsin" : "=t"(sine) : "0"(radians));
    __asm__("fcos" : "=t"(cosine) : "0"(radians));
    // c is one minus the cosine. For 90 degrees about z, c and s are both about 1, giving right
    // near (0, 1, 0), up near (-1, 0, 0) and at = (0, 0, 1), so x turns towards y.
    double c = double(1.0L - cosine);
    float  s = float(sine);

    TwMatrix rot = {};
    rot.right = {float(1.0 - (1.0 - double(x) * x) * c), float(double(x) * y * c + double(z) * s),
                 float(double(x) * z * c - double(y) * s)};
    rot.up = {float(double(x) * y * c - double(z) * s), float(1.0 - (1.0 - double(y) * y) * c),
              float(double(y) * z * c + double(x) * s)};
    rot.at = {float(double(x) * z * c + double(y) * s), float(double(y) * z * c - double(x) * s),
              float(1.0 - (1.0 - double(z) * z) * c)};
    rot.flags = kTwMatrixOrthonormal;

    if (combine == twCombineReplace || isIdentity(m)) {
        copyRows(m, &rot);
    } else if (combine == twCombinePreConcat) {
        gMultiply(m, &rot, m);
    } else {
        gMultiply(m, m, &rot);
    }
    // A rotation disturbs neither row lengths nor right angles, so the orthonormal bits stay as
    // they were.
    m->flags &= ~kTwMatrixIdentity;
    bump(m);
    return m;
}

TwMatrix* TwMatrixTransform(TwMatrix* m, const TwMatrix* t, int32_t combine) {
    if (badCombine(combine)) return nullptr;
    if (combine == twCombineReplace) {
        copyRows(m, t);
        // A plain copy can take over t's flags. The products below drop the type bits even when
        // both factors were orthonormal, so a later TwMatrixInvert takes the general route.
        m->flags = t->flags;
    } else {
        if (combine == twCombinePreConcat) {
            productRows(m, t, m);
        } else {
            productRows(m, m, t);
        }
        m->flags &= ~kTwMatrixTypeMask;
    }
    bump(m);
    return m;
}

TwMatrix* TwMatrixInvertOrthonormal(TwMatrix* d, const TwMatrix* m) {
    TwMatrix s = *m;  // d may be m
    // The transpose inverts an orthonormal block, and the new pos is the old one projected on each
    // old row and negated: unit rows with pos (3, 0, 0) give (-3, 0, 0). The flags of m are not
    // tested, so a direct caller must know that its rows are orthonormal.
    d->right = {s.right.x, s.up.x, s.at.x};
    d->up = {s.right.y, s.up.y, s.at.y};
    d->at = {s.right.z, s.up.z, s.at.z};
    const TwV3d& p = s.pos;
    d->pos = {float(-(double(p.x) * s.right.x + double(p.y) * s.right.y + double(p.z) * s.right.z)),
              float(-(double(p.x) * s.up.x + double(p.y) * s.up.y + double(p.z) * s.up.z)),
              float(-(double(p.x) * s.at.x + double(p.y) * s.at.y + double(p.z) * s.at.z))};
    d->flags = (d->flags & ~kTwMatrixTypeMask) | kTwMatrixOrthonormal;
    bump(d);
    return d;
}

// A singular matrix keeps its unscaled adjugate and records nothing: the
// lighting stage inverts every lit atomic's matrix and relies on getting one.
TwMatrix* TwMatrixInvertGeneral(TwMatrix* d, const TwMatrix* m) {
    const TwV3d &r = m->right, &u = m->up, &a = m->at;
    // The adjugate is built in locals, so d may be m. For a diagonal of 2, 4, 5 it holds 20, 10, 8
    // and det is 40, which leaves 0.5, 0.25 and 0.2 after scaling.
    TwV3d ir = {u.y * a.z - u.z * a.y, a.y * r.z - a.z * r.y, r.y * u.z - r.z * u.y};
    TwV3d iu = {u.z * a.x - u.x * a.z, a.z * r.x - a.x * r.z, r.z * u.x - r.x * u.z};
    TwV3d ia = {u.x * a.y - u.y * a.x, a.x * r.y - a.y * r.x, r.x * u.y - r.y * u.x};
    float det = r.x * ir.x + r.y * iu.x + r.z * ia.x;
    if (det != 0.0f) {
        float k = 1.0f / det;
        TwV3d* rows[3] = {&ir, &iu, &ia};
        for (TwV3d* v : rows) *v = {v->x * k, v->y * k, v->z * k};
    }
    const TwV3d& p = m->pos;
    TwV3d        ip = {-(p.x * ir.x + p.y * iu.x + p.z * ia.x), -(p.x * ir.y + p.y * iu.y + p.z * ia.y),
                       -(p.x * ir.z + p.y * iu.z + p.z * ia.z)};
    uint32_t flags = m->flags;
    d->right = ir;
    d->up = iu;
    d->at = ia;
    d->pos = ip;
    d->flags = flags & ~kTwMatrixIdentity;
    bump(d);
    return d;
}

TwMatrix* TwMatrixInvert(TwMatrix* d, const TwMatrix* m) {
    if (isIdentity(m)) {
        if (d != m) *d = *m;
        bump(d);
        return d;
    }
    // Both bits must be set for the transpose shortcut; one alone sends the matrix through the
    // general inverse.
    if ((m->flags & kTwMatrixOrthonormal) == kTwMatrixOrthonormal) return TwMatrixInvertOrthonormal(d, m);
    return TwMatrixInvertGeneral(d, m);
}

// Never called by this system; reaching it is a fault worth stopping for.
// It has no original address: the trap report names the native one.
void TwMatrixRotateOneMinusCosineSine() {
    vslOrigTrap(uint32_t(uintptr_t(&TwMatrixRotateOneMinusCosineSine)), uintptr_t(__builtin_return_address(0)));
}

float twMatrixDeterminant(const TwMatrix* m) {
    const TwV3d &r = m->right, &u = m->up, &a = m->at;
    return r.x * (u.y * a.z - u.z * a.y) + r.y * (u.z * a.x - u.x * a.z) + r.z * (u.x * a.y - u.y * a.x);
}

// Compares squared lengths with 1, which avoids a square root: a row of length 2 adds (4 - 1)
// squared, or 9.
float twMatrixNormalError(const TwMatrix* m) {
    float er = dotf(m->right, m->right) - 1.0f;
    float eu = dotf(m->up, m->up) - 1.0f;
    float ea = dotf(m->at, m->at) - 1.0f;
    return er * er + eu * eu + ea * ea;
}

// Zero when the upper three rows are mutually perpendicular, whatever their lengths; pos plays no
// part.
float twMatrixOrthogonalError(const TwMatrix* m) {
    float ru = dotf(m->right, m->up), ra = dotf(m->right, m->at), ua = dotf(m->up, m->at);
    return ru * ru + ra * ra + ua * ua;
}

int32_t _twMatrixPluginAttach() { return TwEngineRegisterPlugin(0, 0x402, _twMatrixOpen, _twMatrixClose); }

void* _twMatrixOpen(void* instance, int32_t, int32_t) {
    gMatrixList = TwFreeListCreate(sizeof(TwMatrix), 5, 4);
    if (!gMatrixList) return nullptr;
    gIdentityMask = kTwMatrixIdentity;
    // Puts the default product back, so a routine installed before a reopen does not carry over.
    gMultiply = twMatrixMultiplyDefault;
    return instance;
}

void* _twMatrixClose(void* instance, int32_t, int32_t) {
    if (gMatrixList) TwFreeListDestroy(gMatrixList);
    gMatrixList = nullptr;
    return instance;
}
