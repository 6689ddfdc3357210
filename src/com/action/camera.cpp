/*
 * Computes the view of the player in gCameraPlayer once per update and hands it to the application
 * camera and the sound listener. cameraUpdate first moves on to the next replay view if one is
 * due, then lets the code for the current view type write the wanted eye, target and field of view
 * in the CameraRec. After that it either jumps to those values, when cut is set, or eases toward
 * them and pushes the eye clear of walls and rider. The view code therefore never moves the real
 * eye itself; it steers through the wanted values, the tuning row, cut and the flags. Heights are
 * negative y throughout, so every raise is a subtraction.
 */
#include "com/action/camera.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Qge/QgeMods/qobjcam.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqcollide.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/qactor.h"
#include "com/qge/qsndsrc.h"

CameraRec gCameras[2];
uint8_t   gCameraPlayer;

namespace {
// First rows of the groups in kTuning: chase modes 0-3 take rows 0-3, replay views 0-10 take rows
// 5-15. Replay view 4, for instance, reads row 9, so a row added or removed means moving these
// numbers as well.
enum : int { kRowChase = 0, kRowBail = 4, kRowReplay = 5, kRowHold = 16, kRowOrbit = 17, kRowSpot = 18 };

// Columns follow CameraTuning. A row with spring 0 and damping 1, such as replay view 1 in row 6,
// wipes the eye's velocity every update, so the eye stands still until a cut or a push moves it.
constexpr CameraTuning kTuning[19] = {
    {0.06f, 0.45f, 0.7f, 0.35f, 0.12f, 50.0f},   {0.06f, 0.45f, 0.75f, 0.5f, 0.12f, 60.0f},
    {0.02f, 0.3f, 1.0f, 0.25f, 0.12f, 60.0f},    {0.16f, 0.4f, 1.0f, 0.5f, 0.12f, 70.0f},
    {0.008f, 0.6f, 1.0f, 0.13f, 0.12f, 60.0f},   // bailing
    {0.1f, 0.35f, 0.85f, 0.45f, 0.12f, 60.0f},   {0.0f, 1.0f, 1.0f, 0.65f, 0.05f, 30.0f},
    {0.015f, 0.17f, 0.75f, 0.35f, 0.12f, 60.0f}, {0.0f, 1.0f, 1.0f, 0.65f, 0.03f, 55.0f},
    {0.023f, 0.26f, 0.85f, 0.25f, 0.12f, 60.0f}, {0.0f, 1.0f, 1.0f, 0.65f, 0.12f, 60.0f},
    {0.022f, 0.2f, 0.9f, 0.35f, 0.12f, 60.0f},   {0.1f, 0.35f, 0.85f, 0.65f, 0.12f, 45.0f},
    {0.0f, 1.0f, 1.0f, 0.16f, 0.12f, 60.0f},     {0.0f, 1.0f, 1.0f, 0.12f, 0.1f, 65.0f},
    {0.0f, 1.0f, 1.0f, 1.0f, 0.03f, 55.0f},      // replay view 10
    {0.01f, 0.25f, 0.25f, 0.15f, 0.12f, 60.0f},  {0.01f, 0.25f, 0.75f, 1.0f, 0.12f, 60.0f},
    {0.01f, 0.25f, 0.75f, 1.0f, 0.12f, 60.0f},
};

// Multiplies the velocity to set how far the chase target runs ahead of the rider: a speed of 20
// puts it 100 units in front.
constexpr float kLead         = 5.0f;
constexpr float kMinDistance  = 250.0f;
constexpr float kWallRadius   = 170.0f;
constexpr float kChaseDist    = 275.0f;
constexpr float kChaseHeight  = 160.0f;
constexpr float kAirHeight    = 125.0f;
// Indexed by replay view, one entry for each of the kCameraViews views.
constexpr float kSpotHeight[kCameraViews] = {0, 300, 500, 500, 500, 500, 500, 120, 500, 500, 800};
constexpr int   kSpotDraws    = 64;  // random-spot grid points tried before giving up

// Bits 16-23 of the option flags, so testing 0x02 here means 0x20000 in the full word and 0x40
// means 0x400000.
uint8_t optionsByte2() { return uint8_t(vslSaveOptions.flags >> 16); }

QVec3 add(QVec3 a, QVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
QVec3 sub(QVec3 a, QVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
QVec3 mul(QVec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(QVec3 a, QVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float len(QVec3 a) { return float(std::sqrt(double(dot(a, a)))); }
QVec3 row(const QMatrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
QVec3 cross(QVec3 a, QVec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Up is -y: raising a point lowers its y.
QVec3 raised(QVec3 p, float h) { return {p.x, p.y - h, p.z}; }
float flatDist(QVec3 a, QVec3 b) { return len({a.x - b.x, 0.0f, a.z - b.z}); }

bool moving(const RiderRec* r) { return r->speed > 0.0f; }

// The horizontal way the rider goes: his velocity, or his forward row when he
// stands; x when neither has a horizontal part.
QVec3 flatDirection(const RiderRec* r)
{
    QVec3 d = {r->velocity.x, 0.0f, r->velocity.z};
    float l = len(d);
    if (l == 0.0f) {
        d = {r->orientation.m[0][0], 0.0f, r->orientation.m[0][2]};
        l = len(d);
    }
    return l == 0.0f ? QVec3{1.0f, 0.0f, 0.0f} : mul(d, 1.0f / l);
}

QVec3 riderBase(const RiderRec* r) { return add(r->position, r->riderOffset); }

// Goes a third of the way from p to the hip centre, so the aim follows the body's lean without
// copying all of its movement.
QVec3 towardHip(QVec3 p, const RiderRec* r) { return add(p, mul(sub(r->hipCentre, p), 0.33f)); }

QVec3 rotatedY(QVec3 v, int16_t angle)
{
    QVec3 out = v;  // the turn leaves y as it finds it
    qvec3RotateY(&out, &v, angle);
    return out;
}

// A change of view is due: taken by the next update when the views advance by
// themselves, else the same view is placed again.
void dueOrReplace(int32_t cam)
{
    // When the change is left to the flag, the view stays as it is until cameraUpdate reads the
    // flag at the start of its next run.
    CameraRec* c = &gCameras[cam];
    if (c->flags & kCameraAutoAdvance)
        c->flags |= kCameraChangeDue;
    else
        comdataSetView(cam, c->viewIndex);
}

}  // namespace

// A fixed spot ahead of the rider, on the centre of its grid cell, over the
// nearest respawn face; without one, the snapped point at the rider's height.
void cameraPlaceSpot(CameraRec* c, const RiderRec* r, uint8_t view)
{
    // The view indexes kSpotHeight below, so anything past the last view must leave the wanted eye
    // alone.
    if (view >= kCameraViews)
        return;
    // A moving rider is met 25 velocities ahead, which is 500 units at speed 20; a standing one
    // has no velocity to extend, so his forward row is used for 250 units.
    const QVec3 ahead = moving(r) ? add(r->position, mul(r->velocity, 25.0f))
                                  : add(r->position, mul(row(r->orientation, 0), 250.0f));
    QVec3 spot = {cameraSnap(ahead.x), ahead.y, cameraSnap(ahead.z)};
    if (const QBspFace* face = physFindRespawnFace(&spot, 0))
        qbspFaceCentroid(face, &spot);
    else
        spot.y = r->position.y;
    // Only the wanted eye is written. The real eye gets there by a cut or by the view's spring.
    c->wantedEye = raised(spot, kSpotHeight[view]);
}

namespace {

// Accepts only level geometry as ground for a camera spot: no props, no faces with flag 0x10, no
// water, and only tags below 0x1000 or from 0x4000 to 0x8FFF.
bool usableGround(const QCollideResult& hit)
{
    if (hit.kind != kQcollideLevel || !hit.face || hit.face->prop || hit.prop)
        return false;
    const uint16_t tag = hit.face->tag;
    if (hit.face->flags & 0x10)
        return false;
    if (!(tag < 0x1000 || (tag >= 0x4000 && tag <= 0x8FFF)))
        return false;
    return (hit.materialValue & kPhysMaterialMask) != kPhysMaterialWater;
}

// Grid points inside the world drawn until the ground below one is usable; a
// world too small or a run of bad draws puts the eye over the rider.
void placeRandomSpot(CameraRec* c, const RiderRec* r)
{
    const QrollerBounds* b = qrollerGetWorldBounds();
    // Leaves a margin of 1000 at each edge: bounds of -3000 to 5000 give a width of 6000, so the
    // draws start at -2000 and end below 4000, before snapping.
    const float w = b->max.x - b->min.x - 2000.0f, d = b->max.z - b->min.z - 2000.0f;
    // At least 1 in both directions keeps the modulus below from being zero.
    if (w >= 1.0f && d >= 1.0f) {
        // The cap keeps the conversion from float to a 32-bit integer in range for huge bounds.
        const uint32_t wi = w > 1e9f ? 1000000000u : uint32_t(w), di = d > 1e9f ? 1000000000u : uint32_t(d);
        for (int i = 0; i < kSpotDraws; i++) {
            const float x   = cameraSnap(b->min.x + 1000.0f + float(qmathRandom() % wi));
            const float z   = cameraSnap(b->min.z + 1000.0f + float(qmathRandom() % di));
            // The ray starts just above the top of the world, which is the smallest y, and runs
            // down past its bottom, so it can meet ground at any height.
            const QVec3 top = {x, b->min.y - 10.0f, z}, bottom = {x, b->max.y + 10.0f, z};
            QCollideResult hit;
            if (qcollideRay(&top, &bottom, &hit) && usableGround(hit)) {
                c->wantedEye = raised(hit.point, 500.0f);
                // The new spot may be far from the old one, so the eye jumps there instead of
                // flying across the level.
                c->cut       = 1;
                return;
            }
        }
    }
    c->wantedEye = raised(r->position, 500.0f);
    c->cut       = 1;
}

// The chase view: behind the way the rider goes, by his state.
const CameraTuning* chaseView(CameraRec* c, RiderRec* r, CameraTuning* tune)
{
    // The mask keeps the mode within the four chase rows, even for the 255 that cameraInit stores
    // at first.
    const uint8_t mode    = c->viewMode & 3;
    const bool    bailing = r->physState == kPhysScripted && mode != kCameraEyeMode;
    *tune                 = kTuning[bailing ? kRowBail : kRowChase + mode];
    const QVec3 base      = riderBase(r);
    const bool  rolling   = r->physState == kPhysRoll;
    // While the rider is in the scripted state the eye keeps its bearing and hangs high over him.
    // The rider's eye mode is left out, as it must go on following his orientation.
    if (bailing) {
        c->wantedTarget = raised(r->position, 25.0f);
        airTarget(c, r);
        return tune;
    }
    QVec3 target = base;
    // A rider standing still on the ground is aimed at by his base alone, so idle movement of the
    // hip doesn't sway the view.
    if (!rolling || moving(r))
        target = towardHip(target, r);
    const QVec3 dir = flatDirection(r);
    switch (mode) {
    case 0:
    case 1: {
        // Modes 0 and 1 share this code and differ only in their tuning rows. The vertical lead
        // counts only in the three airborne states and only for a fall faster than 15: a y
        // velocity of 25 leaves 10, which times kLead aims 50 units lower.
        QVec3     v    = r->velocity;
        const bool fall = r->physState == kPhysAir || r->physState == kPhysGrindIn || r->physState == kPhysStallIn;
        v.y             = fall && v.y > 15.0f ? v.y - 15.0f : 0.0f;
        target          = add(target, mul(v, kLead));
        float h         = kChaseHeight;
        switch (r->physState) {
        case kPhysRoll: h = moving(r) ? kChaseHeight : 70.0f; break;
        case kPhysAir:
            h = 250.0f;
            // Rising off a pipe lip or vertical pipe, the eye goes higher still and its lag is set
            // to 0.75. Writing to tune is harmless to later updates because it is a copy of the
            // table row.
            if (r->velocity.y < 0.0f && (r->contactKind == kPhysContactPipeLip || r->contactKind == kPhysContactVertPipe)) {
                h            = 275.0f;
                tune->eyeLag = 0.75f;
            }
            break;
        case kPhysGrindIn:
        case kPhysStallIn: h = kAirHeight; break;
        default: break;
        }
        c->wantedEye = raised(sub(base, mul(dir, kChaseDist)), h);
        break;
    }
    case 2: {
        QVec3 v = {r->velocity.x, 0.0f, r->velocity.z};
        if (!moving(r))
            v = {r->orientation.m[0][0], 0.0f, r->orientation.m[0][2]};
        // The view from above looks ten velocities ahead. For a standing rider the forward row
        // stands in for the velocity, so the aim still leans the way he faces.
        target       = add(target, mul(v, 10.0f));
        c->wantedEye = raised(sub(base, mul(dir, 150.0f)), 800.0f);
        break;
    }
    default: {
        const QVec3 up = row(r->orientation, 1), fwd = row(r->orientation, 0);
        target         = add(add(base, mul(up, 80.0f)), mul(fwd, 500.0f));
        c->wantedEye   = add(base, mul(up, 100.0f));
        // cameraUpdate skips orient for this mode, so the camera's orientation has to be copied
        // from the rider here, roll included.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                c->orientation.m[i][j] = r->orientation.m[i][j];
        // Hidden on every update, since the eye sits inside the rider's own models.
        cameraShowActors(r, 0);
        break;
    }
    }
    c->wantedTarget = target;
    return tune;
}

// Writes the wanted values for the current replay view and decides when that view is over. The
// caller has already set wantedFov from the table row, so a view writes it only to zoom away from
// that value.
void replayView(int32_t cam, CameraRec* c, RiderRec* r, CameraTuning* tune)
{
    const uint8_t view = c->viewIndex < kCameraViews ? c->viewIndex : 0;
    *tune              = kTuning[kRowReplay + view];
    const bool bailing = r->physState == kPhysScripted;
    QVec3      base    = add(riderBase(r), mul(row(r->orientation, 1), 20.0f));
    if (!bailing)
        base = towardHip(base, r);
    // Measured from the wanted eye, not the real one, and without height, so lag and pushes don't
    // affect when a view ends.
    const float away = flatDist(c->wantedEye, r->position);
    switch (view) {
    case 0:
        // A full turn is 65536, so 300 per update goes round in about 218 updates; the view asks
        // to be changed from tick 181, before the circle closes.
        c->orbitAngle   = int16_t(c->orbitAngle + 300);
        c->wantedEye    = add(r->position, rotatedY({500.0f, -300.0f, 0.0f}, c->orbitAngle));
        c->wantedTarget = add(base, mul(r->velocity, 0.25f));
        if (c->ticks >= 181)
            c->flags |= kCameraChangeDue;
        break;
    case 2:
    case 4:
    case 6: {
        // Offsets along the rider's forward, up and side rows. Views 2, 4 and 6 map to entries 0,
        // 1 and 2, so view 2 sits 200 behind him and 100 above.
        static constexpr QVec3 kOffset[3] = {{-200.0f, 100.0f, 0.0f}, {-100.0f, 700.0f, 0.0f}, {150.0f, 100.0f, -200.0f}};
        const QVec3& o = kOffset[view / 2 - 1];
        const QMatrix& m = r->orientation;
        if (bailing)
            airTarget(c, r);
        else
            c->wantedEye = add(add(add(mul(row(m, 0), o.x), mul(row(m, 1), o.y)), mul(row(m, 2), o.z)), riderBase(r));
        c->wantedTarget = add(base, mul(r->velocity, view == 4 ? 7.5f : 1.75f));
        if (c->ticks >= 151)
            c->flags |= kCameraChangeDue;
        break;
    }
    case 8:
    // The eye isn't moved here: these views stay where they were placed and follow the rider by
    // turning until he is too far away. View 9 narrows to 15 degrees beyond 1500 and holds on
    // until 3000.
    case 9:
        c->wantedTarget = base;
        if (view == 9 && away > 1500.0f)
            c->wantedFov = 15.0f;
        if (c->ticks >= 60 && away > (view == 8 ? 1500.0f : 3000.0f))
            dueOrReplace(cam);
        break;
    // Step 0 lasts 4 ticks, step 1 watches until the rider is far enough off, and step 2 waits
    // briefly before asking for the change. ticks restarts with each step, so the limits count
    // from the step's start.
    default:  // 1, 3, 5, 7, 10: fixed spots in steps
        c->wantedTarget = add(base, mul(r->velocity, 1.5f));
        // Subtracting from y lifts the eye 5 units per update, so view 7 rises while it watches.
        if (view == 7)
            c->wantedEye.y -= 5.0f;
        if (c->viewStep == 0) {
            if (c->ticks >= 4) {
                c->viewStep = 1;
                c->ticks    = 0;
            }
        } else if (c->viewStep == 1) {
            const bool far = away > (view == 1 ? 1300.0f : 2000.0f);
            // View 7 also ends after 300 ticks, however near the rider is; the other views wait
            // for the distance.
            if ((c->ticks >= 60 && far) || (view == 7 && c->ticks >= 300)) {
                c->viewStep = 2;
                c->ticks    = 0;
            } else if (c->ticks >= 60 && view != 7) {
                // From tick 60 the field of view eases to a second value, for instance from 55 to
                // 25 degrees in view 3.
                c->wantedFov = view == 1 ? 60.0f : view == 3 ? 25.0f : 30.0f;
            }
        } else {
            const uint32_t wait = view == 5 ? 10 : view == 1 ? 30 : 0;
            if (c->ticks >= wait)
                dueOrReplace(cam);
        }
        break;
    }
}

// The eye kept off the faces it nears, unless it looks into them.
void wallPush(QVec3* eye, QVec3 target)
{
    const QBspNearQuery* q = qbspFindFaceNear(eye, kWallRadius, 0.5f);
    if (!q || !q->faces)
        return;
    // The list ends at an entry with a null face. Each face is tested against the eye as already
    // moved by the ones before it, so the order of the list affects the result.
    for (const QBspNearFace* f = q->faces; f->face; f++) {
        const QVec3 away = sub(*eye, f->nearest);
        const float dist = len(away);
        if (dist >= kWallRadius || f->prop)
            continue;
        const QVec3 look = sub(target, *eye);
        const float l    = len(look);
        if (l == 0.0f)
            continue;
        const float d = dot(mul(look, 1.0f / l), f->face->normal);
        // Pushes only when the line of sight meets the face at a slant. A dot product of -0.3
        // moves the eye, while -0.9, nearly head-on, or anything from 0 up leaves it.
        if (d <= -0.7f || d >= 0.0f)
            continue;
        // An eye exactly on the nearest point has no direction away from it, so the face normal is
        // used instead of dividing by zero.
        const QVec3 out = dist > 0.0f ? mul(away, 1.0f / dist) : f->face->normal;
        *eye            = add(f->nearest, mul(out, kWallRadius));
    }
}

// Keeps the eye at least kMinDistance from the rider horizontally and leaves its height alone. An
// offset of 60 by 80 has length 100 and is stretched to 150 by 200.
void minDistance(QVec3* eye, const RiderRec* r)
{
    const QVec3 base = riderBase(r);
    QVec3       h    = {eye->x - base.x, 0.0f, eye->z - base.z};
    const float l    = len(h);
    if (l >= kMinDistance)
        return;
    if (l > 0.0f) {
        h = mul(h, 1.0f / l);
    } else {
        // Straight above or below him there is no bearing to keep, so the eye goes along his
        // forward row, or along x if that row is vertical.
        h             = {r->orientation.m[0][0], 0.0f, r->orientation.m[0][2]};
        const float f = len(h);
        h             = f > 0.0f ? mul(h, 1.0f / f) : QVec3{1.0f, 0.0f, 0.0f};
    }
    eye->x = base.x + h.x * kMinDistance;
    eye->z = base.z + h.z * kMinDistance;
}

// Builds the forward, up and side rows from eye and target. Looking along +x gives up (0, -1, 0)
// and side (0, 0, -1).
void orient(CameraRec* c)
{
    QVec3       f = sub(c->target, c->eye);
    const float l = len(f);
    if (l == 0.0f)
        return;  // no direction: the old orientation stays
    f        = mul(f, 1.0f / l);
    QVec3 up = {0.0f, -1.0f, 0.0f};
    // Close to vertical, forward and up would be nearly parallel and their cross product nearly
    // zero. Changing the reference here keeps the length divided by below at about 0.045 or more.
    if (std::fabs(f.y) > 0.999f)
        up = {1.0f, 0.0f, 0.0f};
    QVec3       side = cross(f, up);
    const float s    = len(side);
    side             = mul(side, 1.0f / s);
    up               = cross(side, f);
    const QVec3 rows[3] = {f, up, side};
    for (int i = 0; i < 3; i++) {
        c->orientation.m[i][0] = rows[i].x;
        c->orientation.m[i][1] = rows[i].y;
        c->orientation.m[i][2] = rows[i].z;
    }
}

void drawLetterbox() { cameraDrawLetterbox(); }
}  // namespace

void cameraShowActors(RiderRec* r, int32_t shown)
{
    for (QActor* a : {r->riderActor, r->bikeActor})
        if (a)
            shown ? qactorShow(a) : qactorHide(a);
}

float cameraSnap(float v)
{
    // Limits huge coordinates before the integer conversion. After it, 450 becomes 600, and
    // anything between -400 and 400 becomes 200.
    const float   lim = 2.0e9f;
    const int64_t n   = int64_t(v > lim ? lim : v < -lim ? -lim : v);
    return float(n / 400 * 400 + 200);
}

void cameraInit()
{
    // With one player only the first record is set up; the second stays zeroed.
    const int n = gPlayerCount > 1 ? 2 : 1;
    memset(gCameras, 0, sizeof gCameras);
    for (int i = 0; i < n; i++) {
        CameraRec* c = &gCameras[i];
        c->viewMode  = 255;
        comdataSetViewMode(i, vslSaveProfiles[i].viewMode);
        c->viewType = kCameraUnset;
        comdataResetView(i, kCameraChase);
        c->viewIndex = 0;
        // The first update has no earlier eye to ease from, so it must jump, or the camera would
        // fly in from the origin.
        c->cut       = 1;
        // the flags start cleared above; the reset keeps the rider's eye's clamps off
    }
    gCameraPlayer = 0;
    qrollerAddDrawCallback(drawLetterbox);
}

void cameraApply(float fovDegrees, const QVec3* eye, const QVec3* target)
{
    // Without an application camera the listener is still moved. Degrees become 65536ths of a
    // turn, so 60 gives 10922.
    if (gLmCamera) {
        qobjCameraSetFov(gLmCamera, QAngle(int32_t(fovDegrees * (65536.0f / 360.0f))));
        qobjCameraLookAt(gLmCamera, eye, target);
    }
    gPhysSoundPlayAt(4001, intptr_t(eye), 0, 0, 0);  // the listener
}

void cameraSelectPlayer(int32_t player)
{
    if (player < 0 || player > 1)
        QGE_FAIL("player number out of range");
    // A fade still waiting on the old camera would not be handled once that camera stops being
    // updated, so it moves to the new one. The loop stops at the first bit it finds, so one switch
    // carries over one fade.
    if (player != gCameraPlayer && gCameraPlayer < 2) {
        CameraRec* old = &gCameras[gCameraPlayer];
        for (uint8_t bit : {kCameraFadeA, kCameraFadeB})
            if (old->flags & bit) {
                old->flags &= uint8_t(~bit);
                gCameras[player].flags |= bit;
                break;
            }
    }
    gCameraPlayer = uint8_t(player);
}

int32_t cameraDrawLetterbox()
{
    if ((optionsByte2() & 0x02) && gPlayerCount >= 1) {
        LmifBarParams p{};
        p.width  = 640;
        p.height = 480;
        lmifFillScreenBar(0x70007000, 0, 0, 0x200, &p);
    }
    return 0;
}

void cameraNop() {}

void airTarget(CameraRec* c, const RiderRec* r)
{
    // Keeps the bearing the wanted eye already has and resets only distance and height: an offset
    // of 600 by 800 becomes 180 by 240, with the eye 700 above the rider. Directly overhead it
    // falls back to 500 along x.
    QVec3       d = {c->wantedEye.x - r->position.x, 0.0f, c->wantedEye.z - r->position.z};
    const float l = len(d);
    d             = l == 0.0f ? QVec3{500.0f, 0.0f, 0.0f} : mul(d, 300.0f / l);
    d.y           = -700.0f;
    c->wantedEye  = add(r->position, d);
}

void cameraUpdate()
{
    if (gCameraPlayer > 1)
        return;
    const int32_t cam = gCameraPlayer;
    CameraRec*    c   = &gCameras[cam];
    RiderRec*     r   = &gPlayerRecsGroup[cam];

    // 1: the next replay view when one is due
    if ((c->flags & (kCameraAutoAdvance | kCameraChangeDue)) == (kCameraAutoAdvance | kCameraChangeDue)) {
        // Automatic advance cycles through views 0 to 7; from 7 or higher it goes back to 0, so
        // views 8 to 10 are not reached this way.
        const uint8_t next = c->viewIndex + 1 > 7 ? 0 : uint8_t(c->viewIndex + 1);
        comdataSetView(cam, next);
        // Set again after the change so that the cycle goes on whatever comdataSetView does to the
        // flags.
        c->flags |= kCameraAutoAdvance;
    }

    // 2: what the view wants
    CameraTuning tune = kTuning[kRowHold];
    switch (c->viewType) {
    case kCameraChase:
        chaseView(c, r, &tune);
        c->wantedFov = tune.fov;
        break;
    case kCameraReplay:
        // Must come before replayView, which may replace it with a zoom.
        c->wantedFov = kTuning[kRowReplay + (c->viewIndex < kCameraViews ? c->viewIndex : 0)].fov;
        replayView(cam, c, r, &tune);
        break;
    case kCameraOrbit:
        tune            = kTuning[kRowOrbit];
        c->orbitAngle   = int16_t(c->orbitAngle + 300);
        c->wantedTarget = riderBase(r);
        c->wantedEye    = add(r->position, rotatedY({500.0f, -700.0f, 0.0f}, c->orbitAngle));
        c->wantedFov    = tune.fov;
        break;
    case kCameraSpot:
        tune = kTuning[kRowSpot];
        // ticks goes up at the end of every update, so the spot is drawn once, while ticks is 0,
        // and the later updates only turn the view around it.
        if (c->ticks == 0)
            placeRandomSpot(c, r);
        c->orbitAngle   = int16_t(c->orbitAngle - 50);
        c->wantedTarget = add(c->wantedEye, rotatedY({500.0f, 200.0f, 0.0f}, c->orbitAngle));
        c->wantedFov    = tune.fov;
        break;
    default: break;  // hold: nothing recomputed
    }

    if (c->cut) {
        // 3: straight onto the wanted values
        c->eye         = c->wantedEye;
        // The lagged goal and the velocity are reset along with the eye; if they kept their old
        // values, the next update would pull the eye back toward where it came from.
        c->eyeGoal     = c->wantedEye;
        c->target      = c->wantedTarget;
        c->eyeVelocity = {0.0f, 0.0f, 0.0f};
        c->fov         = c->wantedFov;
        c->occlusion   = 0;
        c->cut         = 0;
        qsndSrcClearDoppler();
    } else {
        // 4: spring and lags, then the eye kept clear
        c->eyeVelocity = mul(c->eyeVelocity, 1.0f - tune.damping);
        c->target      = add(c->target, mul(sub(c->wantedTarget, c->target), tune.targetLag));
        c->eyeGoal     = add(c->eyeGoal, mul(sub(c->wantedEye, c->eyeGoal), tune.eyeLag));
        const QVec3 d  = sub(c->eyeGoal, c->eye);
        const float dl = len(d);
        if (dl > 0.0f)
            c->eyeVelocity = add(c->eyeVelocity, mul(mul(d, 1.0f / dl), tune.spring * dl));
        QVec3 eye = add(c->eye, c->eyeVelocity);
        if (!(c->flags & kCameraNoWallPush))
            wallPush(&eye, c->target);
        if (!(c->flags & kCameraNoMinDistance))
            minDistance(&eye, r);
        // Taken again from the distance really moved, so speed that a wall or the minimum distance
        // stopped doesn't build up and drive the eye back in.
        c->eyeVelocity = sub(eye, c->eye);
        c->eye         = eye;

        // The spot view looks round the level and not at the rider, so a blocked line to him means
        // nothing there.
        if (c->viewType != kCameraSpot) {
            const QVec3    base = riderBase(r);
            QCollideResult hit;
            if (qcollideRay(&c->eye, &base, &hit)) {
                // Takes effect from the 21st blocked update in a row, as one clear update resets
                // the count. A replay view is then changed or placed again, while a chase of a
                // moving rider cuts on the next update.
                if (++c->occlusion > 20) {
                    if (c->viewType == kCameraReplay)
                        dueOrReplace(cam);
                    else if (c->viewType == kCameraChase && moving(r) && r->physState != kPhysScripted)
                        c->cut = 1;
                }
            } else {
                c->occlusion = 0;
            }
        }

        const float diff = c->wantedFov - c->fov;
        // Easing only closes a share of the gap each time, 60 toward 50 giving 58.8 at 0.12, so
        // the last tenth of a degree is taken at once.
        if (std::fabs(diff) > 0.1f)
            c->fov += tune.fovEasing * diff;
        else
            c->fov = c->wantedFov;
    }

    // 5: cross-fades are not drawn
    if (c->flags & (kCameraFadeA | kCameraFadeB)) {
        qrollerStartCrossFade();
        c->flags &= uint8_t(~(kCameraFadeA | kCameraFadeB));
    }

    // 6: the shown camera's orientation and the application camera
    if ((optionsByte2() & 0x40) && gPlayerCount >= 1 && r->riderActor)
        qactorHide(r->riderActor);
    // In the rider's eye mode chaseView has already copied his orientation, and orient would
    // overwrite it with one that has no roll.
    if (!(c->viewType == kCameraChase && (c->viewMode & 3) == kCameraEyeMode))
        orient(c);
    cameraApply(c->fov, &c->eye, &c->target);

    c->ticks++;
}
