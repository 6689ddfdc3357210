// Goal markers: the targets of the announced condition (faces, edges and
// props) drawn blinking in the set's colour every frame.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/prop.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqbsp.h"

// Indexed by goal set. gameDrawGoalMarkers clamps the set to the last entry before reading here.
const uint32_t gGameMarkerColors[kGameGoalSets] = {0x40D060, 0xD02010, 0xB0A020};
// Counts ticks in which markers were handled; only its value modulo 32 is used. Wrapping at 2^32
// causes no jump, as that is a multiple of 32.
uint32_t       gGameBlink;
// The marker shapes below are drawn through these two pointers, so replacing them redirects the
// output without touching the geometry code.
int32_t (*gGameMarkPoly)(uint32_t, int32_t, const LmifPoint3D*, uint32_t)      = lmifDrawPoly3D;
int32_t (*gGameMarkLine)(uint32_t, const LmifPoint3D*, const LmifPoint3D*) = lmifDrawLine3D;

namespace {
constexpr int     kListMax   = 63;
constexpr uint32_t kMarkFlags = 10;  // 3-D, semi-transparent

enum : uint8_t { kMarkFace, kMarkPropFace, kMarkEdge, kMarkProp };
// The kind decides what object points to: a QBspFace for kMarkFace, a QBspEdge for kMarkEdge and a
// QBspProp for both prop kinds. The two must be set together, since drawList casts on the kind
// alone.
struct Mark {
    uint8_t     kind;
    const void* object;  // null ends the list
};
// The extra entry leaves room for the null terminator after 63 marks. Static storage starts
// zeroed, so both lists are empty before the first build.
Mark gLists[2][kListMax + 1];

// What the markers showed in a tick, in drawing order: the debug print names
// them whenever it changes, so that a run's log tells what the goal marked.
struct Shown {
    uint8_t     kind;
    const void* object;
    int16_t     ends[6];  // an edge's start and end, as drawn
    uint16_t    tag;
};
struct ShownList {
    int   count;
    Shown marks[2 * kListMax];
};
ShownList gShown, gShowing;

// Records past the 126th are dropped from the log only; drawList still draws them. That limit can
// be met when several announced conditions draw the same lists.
void noteShown(const Mark& m)
{
    if (gShowing.count == 2 * kListMax)
        return;
    Shown& s = gShowing.marks[gShowing.count++];
    // Clears the padding and the fields this kind leaves unset, because printShownIfChanged
    // compares the records byte by byte.
    std::memset(&s, 0, sizeof s);
    s.kind   = m.kind;
    s.object = m.object;
    if (m.kind == kMarkEdge) {
        const QBspEdge* e = static_cast<const QBspEdge*>(m.object);
        std::memcpy(s.ends, e->start, 6);
        std::memcpy(s.ends + 3, e->end, 6);
        s.tag = e->tagId;
    } else if (m.kind == kMarkFace) {
        s.tag = static_cast<const QBspFace*>(m.object)->tag;
    }
}

void printShownIfChanged()
{
    const size_t used = sizeof(Shown) * size_t(gShowing.count);
    if (gShowing.count == gShown.count && std::memcmp(gShowing.marks, gShown.marks, used) == 0)
        return;
    std::memcpy(&gShown, &gShowing, sizeof gShown);
    // gShown starts empty, so "none" appears only once markers that were logged have gone, not at
    // the start of a run.
    if (!gShown.count)
        gQdebugPrint("goal markers: none\n");
    for (int i = 0; i < gShown.count; i++) {
        const Shown& s = gShown.marks[i];
        if (s.kind == kMarkEdge)
            gQdebugPrint("goal marker %d: edge %u (%d, %d, %d) to (%d, %d, %d)\n", i, unsigned(s.tag), s.ends[0],
                         s.ends[1], s.ends[2], s.ends[3], s.ends[4], s.ends[5]);
        else if (s.kind == kMarkFace)
            gQdebugPrint("goal marker %d: face %#06x\n", i, unsigned(s.tag));
        else
            gQdebugPrint("goal marker %d: prop %u\n", i, unsigned(static_cast<const QBspProp*>(s.object)->treeIndex));
    }
}

int32_t blinkStep() { return int32_t(gGameBlink % 32); }
// A falling sawtooth: step 0 gives 248, step 28 gives 24, steps 29 to 31 hold 16, then it jumps
// back to 248. The level never reaches 0, so a marker dims without going black.
int32_t blinkLevel()
{
    const int32_t n = blinkStep();
    return n < 29 ? 8 * (31 - n) : 16;
}
// 0xRRGGBB scaled by k / 256, as a point colour (red in the low byte).
uint32_t pointColour(uint32_t rgb)
{
    const uint32_t k = uint32_t(blinkLevel());
    const uint32_t r = ((rgb >> 16 & 0xFF) * k) >> 8, g = ((rgb >> 8 & 0xFF) * k) >> 8, b = ((rgb & 0xFF) * k) >> 8;
    return r | g << 8 | b << 16;
}

void clear(int list) { gLists[list][0].object = nullptr; }

// Appends an engine list of objects, at most 63 in all. With propBoxes a
// tagged prop among the faces is marked by its filled box; otherwise every
// face record, a prop's too, is marked as a plane.
template <typename T>
void fill(int list, T** objects, uint8_t kind, bool propBoxes = false)
{
    // Finds the terminator first, so repeated calls add to the list. gameBuildGoalMarkers has to
    // clear it beforehand or old marks would remain.
    int n = 0;
    while (gLists[list][n].object)
        n++;
    // A null array counts as empty, and objects beyond the free room are left out.
    for (int i = 0; objects && objects[i] && n < kListMax; i++) {
        Mark m{kind, objects[i]};
        if (kind == kMarkFace && propBoxes) {
            // The cast lets this branch compile for edge and prop arrays too; only faces() passes
            // kMarkFace.
            const QBspFace* f = reinterpret_cast<QBspFace*>(objects[i]);
            if (f->prop)
                m = {kMarkPropFace, f->prop};
        }
        gLists[list][n++] = m;
    }
    // n is at most 63 here, which is the spare last entry.
    gLists[list][n].object = nullptr;
}
void faces(int list, uint32_t lo, uint32_t hi, bool propBoxes)
{
    fill(list, qbspFindTaggedFaces(lo, hi), kMarkFace, propBoxes);
}
void edges(int list, uint32_t lo, uint32_t hi) { fill(list, qbspFindTaggedEdges(lo, hi), kMarkEdge); }
void props(int list, uint32_t lo, uint32_t hi) { fill(list, qbspFindPropsNear(lo, hi), kMarkProp); }

void drawList(int list, uint32_t colour)
{
    for (const Mark* m = gLists[list]; m->object; m++) {
        noteShown(*m);
        switch (m->kind) {
        case kMarkFace:
            gameDrawPlaneMarker(static_cast<const QBspFace*>(m->object), colour);
            break;
        case kMarkPropFace:
            // Takes a prop, despite its name, and draws its box filled. Edges go to
            // gameDrawBoxMarker below, and plain prop marks get the outlined box.
            gameDrawEdgeMarker(static_cast<const QBspProp*>(m->object), colour);
            break;
        case kMarkEdge:
            gameDrawBoxMarker(static_cast<const QBspEdge*>(m->object), colour);
            break;
        default:
            gameDrawPropMarker(static_cast<const QBspProp*>(m->object), colour);
            break;
        }
    }
}

LmifPoint3D point(const QVec3& v, uint32_t colour) { return {v.x, v.y, v.z, colour}; }
QVec3       add(const QVec3& a, const QVec3& b, float s) { return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }
QVec3       cross(const QVec3& a, const QVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Vectors too short to normalise give the fallback, which avoids a division by zero.
QVec3 unit(const QVec3& v, const QVec3& fallback)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 1e-6f ? QVec3{v.x / l, v.y / l, v.z / l} : fallback;
}
}  // namespace

void gameRestartBlink() { gGameBlink = 0; }

// The condition's type decides which of a, b and c are tags and whether a pair is a range or two
// separate targets. Type 3 marks edges b to c, while type 16 puts edge a in list 0 and edge b in
// list 1. Types without a case leave both lists empty. The lists keep raw pointers until the next
// call, so the level objects must stay alive that long.
void gameBuildGoalMarkers(const GameCondition* c)
{
    clear(0);
    clear(1);
    switch (c->type) {
    case 1: faces(0, c->c, c->c, true); break;
    case 2: props(0, c->c, c->c); break;
    case 3: edges(0, c->b, c->c); break;
    case 6: faces(0, c->b, c->c, true); break;
    case 7: props(0, c->b, c->c); break;
    case 8: edges(0, c->a, c->b); break;
    case 9:
    case 10:
    case 11:
    case 12: props(0, c->a, c->b); break;
    case 13:
    case 14:
    case 15:
        faces(0, c->a, c->a, true);
        faces(1, c->b, c->b, false);
        break;
    case 16:
        edges(0, c->a, c->a);
        edges(1, c->b, c->b);
        break;
    case 17:
        props(0, c->a, c->a);
        props(1, c->b, c->b);
        break;
    case 18:
        faces(0, c->a, c->a, false);
        edges(1, c->b, c->c);
        break;
    case 19:
        faces(0, c->a, c->a, false);
        props(1, c->b, c->c);
        break;
    case 21: faces(0, c->a, c->b, true); break;
    default: break;
    }
}

void gameDrawPlaneMarker(const QBspFace* face, uint32_t colour)
{
    // Multiplying by 2185 and shifting by 16 divides by about 30. The offset grows as the colour
    // fades: level 248 gives 152 * 2185 >> 16 = 5, level 16 gives 12.
    const float       d = float(((400 - blinkLevel()) * 2185) >> 16);
    const uint32_t    c = pointColour(colour);
    // One copy on each side of the face, moved along its normal so that neither lies in the
    // surface itself.
    for (float side : {d, -d}) {
        LmifPoint3D p[3];
        for (int i = 0; i < 3; i++) {
            const QVec3 v{face->vertex[i][0], face->vertex[i][1], face->vertex[i][2]};
            p[i] = point(add(v, face->normal, side), c);
        }
        gGameMarkPoly(kMarkFlags, 3, p, 0);
    }
}

// Draws four square outlines around the edge, standing across it. Half a side is h, which grows
// from 0 at step 0 to 46.5 at step 31, so the squares open out from the edge as they fade.
void gameDrawBoxMarker(const QBspEdge* edge, uint32_t colour)
{
    const float    h = 1.5f * float(blinkStep());
    const uint32_t c = pointColour(colour);
    const QVec3    dir = unit(edge->direction, {1, 0, 0});
    const QVec3    u   = unit(edge->side, {0, 0, 1});
    // Has unit length only if the edge's side vector is perpendicular to its direction; otherwise
    // the squares come out skewed. The two fallbacks above are perpendicular to each other.
    const QVec3    v   = cross(dir, u);
    const QVec3    a{float(edge->start[0]), float(edge->start[1]), float(edge->start[2])};
    const QVec3    b{float(edge->end[0]), float(edge->end[1]), float(edge->end[2])};
    for (int n = 0; n < 4; n++) {  // at the ends and the thirds between them
        const float t = float(n) / 3.0f;
        const QVec3 at{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        // The corners run round the square, so joining each to the next modulo 4 closes the
        // outline.
        QVec3       q[4] = {add(add(at, u, h), v, h), add(add(at, u, -h), v, h), add(add(at, u, -h), v, -h),
                            add(add(at, u, h), v, -h)};
        for (int i = 0; i < 4; i++) {
            const LmifPoint3D p0 = point(q[i], c), p1 = point(q[(i + 1) % 4], c);
            gGameMarkLine(kMarkFlags, &p0, &p1);
        }
    }
}

void gameDrawPropMarker(const QBspProp* prop, uint32_t colour) { drawObjectMarker(prop, colour, 0); }
void gameDrawEdgeMarker(const QBspProp* prop, uint32_t colour) { drawObjectMarker(prop, colour, 1); }

// Builds a box in the prop's own space, moves its corners into the world and draws it filled or as
// lines. A missing shape or a kind outside 1 to 4 has zero extents, leaving a box made of the
// margin alone.
void drawObjectMarker(const QBspProp* prop, uint32_t colour, int32_t filled)
{
    if (!prop)
        return;
    float            hx = 0, hy = 0, hz = 0;
    const QBspShape* shape = qbspGetShape(prop->treeIndex);
    const uint8_t    kind  = shape ? shape->kind : 0;
    if (kind == 1) {
        // Kind 1 has one extent for both horizontal axes and its height second.
        hx = hz = shape->extents[0];
        hy      = shape->extents[1];
    } else if (kind >= 2 && kind <= 4) {
        hx = shape->extents[0];
        hy = shape->extents[1];
        hz = shape->extents[2];
    }
    // The margin swells from 20 to 66.5 over a blink. It is added after scaling, so it is the same
    // for props of any scale.
    const float m = 20.0f + 1.5f * float(blinkStep());
    hx            = hx * prop->scale.x + m;
    hz            = hz * prop->scale.z + m;
    // The origin is at the prop's foot, so hy is a full height while hx and hz are half widths.
    // With hy 100, scale 1 and margin 20, the box runs from y = -120 to 20.
    const float top = -(hy * prop->scale.y) - m, bottom = m;  // y grows downward

    // where the prop is now: its game record when bound, else its placing
    QMatrix frame;
    if (const PropRecord* rec = static_cast<const PropRecord*>(prop->gameProp)) {
        frame = rec->orientation;
        frame.m[3][0] = rec->position.x, frame.m[3][1] = rec->position.y, frame.m[3][2] = rec->position.z;
    } else {
        QMatrix      id;
        const QAngle angles[3] = {QAngle(prop->rotation[0]), QAngle(prop->rotation[1]), QAngle(prop->rotation[2])};
        qmatrixIdentity(&id);
        qmatrixRotateEuler(&frame, &id, angles);
        frame.m[3][0] = prop->position[0], frame.m[3][1] = prop->position[1], frame.m[3][2] = prop->position[2];
    }
    // Row 3 holds the translation; fixing the last column makes the frame a plain affine transform
    // whichever branch filled it.
    frame.m[0][3] = frame.m[1][3] = frame.m[2][3] = 0.0f;
    frame.m[3][3] = 1.0f;
    QVec3 corner[8];
    for (int i = 0; i < 8; i++) {
        // Bit 0 of the index picks the x side, bit 1 the bottom, bit 2 the z side. Corner 5 is
        // therefore +x, top, +z.
        const QVec3 local{(i & 1) ? hx : -hx, (i & 2) ? bottom : top, (i & 4) ? hz : -hz};
        qmatrixTransformPoint(&corner[i], &frame, &local);
    }
    // faces as corner rings; a bar (kind 3) shows the four along its length
    static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6},  // along x
                                     {0, 2, 6, 4}, {1, 5, 7, 3}};                             // the ends
    // Relies on the two end faces standing last in kFaces; reordering the table would drop the
    // wrong faces for a bar.
    const int        count = kind == 3 ? 4 : 6;
    const uint32_t   c     = pointColour(colour);
    for (int f = 0; f < count; f++) {
        LmifPoint3D p[4];
        for (int i = 0; i < 4; i++)
            p[i] = point(corner[kFaces[f][i]], c);
        if (filled) {
            gGameMarkPoly(kMarkFlags, 4, p, 0);
        } else {
            for (int i = 0; i < 4; i++)
                gGameMarkLine(kMarkFlags, &p[i], &p[(i + 1) % 4]);
        }
    }
}

int32_t gameDrawGoalMarkers()
{
    // Returning here leaves the blink counter and the logged list untouched, so both resume where
    // they stopped.
    if (cameraPlaybackActive() || gGameMode != 0 || gGameSubMode != 0 || gSelLevelSetting < 0 || gSelLevelSetting > 5)
        return 0;
    const int32_t level = gSelLevelSetting;
    const GoalInfo* info = comdataGetGoalInfo(gCurrentPlayer & 1, level);
    const int32_t   set  = info->set < kGameGoalSets ? info->set : kGameGoalSets - 1;
    const uint32_t  colour = gGameMarkerColors[set];
    gShowing.count         = 0;
    for (int g = 0; g < kGameSetGoals; g++) {
        if (info->goals[set][3 * g] & kGoalComplete)
            continue;
        // A goal's block starts with its condition count. Blocks are 84 entries a goal, 336 a set
        // and 1008 a level: level 2, set 1, goal 3 starts at 2016 + 336 + 252 = 2604.
        const uint8_t n = gGameGoals[1008 * level + 336 * set + 84 * g];
        for (int k = 0; k < n && k < kGameGoalConds; k++) {
            if (gameGoalStatus(gCurrentPlayer & 1, g, k) != kGoalAnnounced)
                continue;
            // The lists are the ones gameBuildGoalMarkers last filled; the type read here only
            // sets which are drawn and in what order. That order also numbers the marks in the
            // debug print.
            switch (gameCondition(level, set, g, k).type) {
            case 13:
            case 14:
            case 15:
            case 16:
            case 17:
                drawList(1, colour);
                drawList(0, colour);
                break;
            case 18:
            case 19:
                drawList(0, colour);
                drawList(1, colour);
                break;
            default:
                drawList(0, colour);
                break;
            }
        }
    }
    printShownIfChanged();
    // Advances once a call, after all drawing, so that markers drawn in the same tick share one
    // phase.
    gGameBlink++;
    return 0;
}
