/*
 * Draws debug lines over the tagged faces near the rider and sets up a built-in group of lights.
 * Registering puts lmappDrawDebug on an update list; when it runs it fetches the current rider and
 * the face table, and drawFace picks what to draw from the bits in gLmDebugFlags. The light set-up
 * is separate from the drawing and leaves its objects in the application's shared light pointers.
 */
#include "com/qge/LmIF/lmappdebug.h"

#include <cmath>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qobjlight.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qtaginf.h"
#include "com/action/action.h"
#include "com/qge/LmIF/lmifqactorleast.h"
#include "com/action/comdata.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qactor.h"

// Read afresh at each draw, so changing a bit needs no new registration; with neither bit set the
// draw returns before it touches the faces.
uint32_t gLmDebugFlags;

namespace {
constexpr float    kNormalReach = 1500.0f, kEdgeReach = 2000.0f;
constexpr float    kNormalLength = 100.0f;
constexpr uint32_t kNormalColour = 0x00FFFF, kEdgeColour = 0xFF00FF;  // yellow, magenta (red low)

// The built-in lights: the ambient main light, then three directional ones
// from above, front left and behind.
const uint8_t kMainLight[4]   = {0x80, 0x80, 0x80, 0xFF};
const uint8_t kLights[3][4]   = {{0xC0, 0xC0, 0xB0, 0xFF}, {0x60, 0x60, 0x70, 0xFF}, {0x40, 0x40, 0x48, 0xFF}};
const QVec3   kDirections[3]  = {{0.0f, 1.0f, 0.0f}, {0.6f, 0.0f, 0.8f}, {0.0f, 0.0f, -1.0f}};

// Null while the draw is not registered; this is what keeps it from being registered twice.
QtwUpdateNode* gDebugNode;

QVec3 row(const QTagFace& f, int i) { return {f.rows[i][0], f.rows[i][1], f.rows[i][2]}; }

// Left squared so that callers compare with the square of their reach and need no root.
float distanceSq(const QVec3& a, const QVec3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void line(const QVec3& a, const QVec3& b, uint32_t colour)
{
    const LmifPoint3D p0 = {a.x, a.y, a.z, colour}, p1 = {b.x, b.y, b.z, colour};
    lmifDrawLine3D(0, &p0, &p1);
}

// The normal is measured from the face's centre and each edge from its own midpoint, so a large
// face may show one edge and not the others.
void drawFace(const QTagFace& face, const QVec3& at)
{
    const QVec3 v[3] = {row(face, 0), row(face, 1), row(face, 2)};
    if (gLmDebugFlags & kLmDebugNormals) {
        const QVec3 c  = {(v[0].x + v[1].x + v[2].x) / 3, (v[0].y + v[1].y + v[2].y) / 3, (v[0].z + v[1].z + v[2].z) / 3};
        const QVec3 e1 = {v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
        const QVec3 e2 = {v[2].x - v[0].x, v[2].y - v[0].y, v[2].z - v[0].z};
        QVec3       n  = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A face whose corners lie on one line has a zero cross product; skipping it avoids the
        // division below.
        if (len > 0.0f && distanceSq(c, at) <= kNormalReach * kNormalReach) {
            const float k = kNormalLength / len;
            // Scales the normal to 100 units whatever the face's size: a cross product of length
            // 5000 gives k = 0.02.
            line(c, {c.x + n.x * k, c.y + n.y * k, c.z + n.z * k}, kNormalColour);
        }
    }
    if (gLmDebugFlags & kLmDebugEdges)
        for (int i = 0; i < 3; i++) {
            const QVec3& a = v[i];
            const QVec3& b = v[(i + 1) % 3];
            const QVec3  m = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
            if (distanceSq(m, at) <= kEdgeReach * kEdgeReach)
                line(a, b, kEdgeColour);
        }
}
}  // namespace

void lmappRegisterTick()
{
    if (!gDebugNode)
        gDebugNode = qtwRegisterUpdateFunction(2, lmappDrawDebug, nullptr, 1);
}

void lmappUnregisterTick()
{
    if (gDebugNode)
        qtwUnregisterUpdateFunction(gDebugNode);
    // Cleared so that a later lmappRegisterTick registers again and a second unregister does
    // nothing.
    gDebugNode = nullptr;
}

int32_t lmappDrawDebug(void*)
{
    QActor* rider = nullptr;
    QActor* bike  = nullptr;
    riderCurrentActors(&rider, &bike);
    if (!rider || !(gLmDebugFlags & (kLmDebugNormals | kLmDebugEdges)))
        return 1;
    const QTagFace* faces = qtaginfGetFaces();
    const uint32_t  count = qtaginfGetFaceCount();
    // A null face table ends the loop at once, whatever the count says.
    for (uint32_t i = 0; faces && i < count; i++)
        drawFace(faces[i], rider->position);
    return 1;
}

void lmappPrintVersion() { gQglDebugInterface.printAt(320, 0, "Lumen VSL : %s,%s", __DATE__, __TIME__); }

void lmappInitLights()
{
    gLmMainLight = qsceneAddLight(0, 1, kMainLight);
    if (gLmMainLight)
        qobjLightSetFlags(gLmMainLight, 1);
    // A light that could not be added leaves null in its slot, and the others are still tried.
    for (int n = 0; n < 3; n++) {
        gLmSpotLights[n] = qsceneAddLight(0, 0, kLights[n]);
        if (gLmSpotLights[n])
            qobjLightSetDirection(gLmSpotLights[n], &kDirections[n]);
    }
}
