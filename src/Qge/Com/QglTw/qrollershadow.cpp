#include "Qge/Com/QglTw/qrollershadow.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "tessel/core/twengine.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/qgeassert.h"
#include "platform/vslslot32.h"

uint32_t      gQtwShadowReady;
uint8_t       gQtwShadowMiss[6][6];
QtwPrimVertex gQtwShadowVertices[6][6];

namespace {
uint32_t       gStarted;
QtwMaterial*   gMaterial;
uint32_t       gHandle;
QtwUpdateNode* gDrawNode;
bool           gGridBuilt;
QVec3          gGrid[6][6];
float          gLift;

// The last cast: where it was cast from, on what, and all it left behind.
struct Cast {
    bool            valid;
    const TpWorld*  world;
    float           scale;
    TwV3d           center;
    QVec3           p, l;
    uint16_t        queries;  // the world queries its lines made
    QtwColState     col;      // the collision module after its last line
    uint8_t         miss[6][6];
    QtwPrimVertex   vertices[6][6];
};
Cast gLast;

bool sameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// The rotation looking from eye to target, and the position that goes with it.
void lookAt(QMatrix* m, const QVec3& eye, const QVec3& target)
{
    QVec3 d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    qvec3NormalizeScaled(&d, &d);
    const int32_t p = qmathAcos(d.y);
    const int32_t h = qmathAtan2(d.x, d.z) & 0xFFFF;
    qmatrixIdentity(m);
    qmatrixRotateY(m, m, -h);
    qmatrixRotateX(m, m, 0x4000 - p);
    QVec3 e;
    qmatrixTransformVector(&e, m, &eye);
    m->m[3][0] = -e.x, m->m[3][1] = -e.y, m->m[3][2] = -e.z;
}

uint8_t shade(float lightY, float hitY)
{
    float f = (lightY - hitY + 1450.0f) * 0.001f;
    if (f < 0.0f)
        f = 0.0f;
    const float v = f * 128.0f;
    // a light far below the ground would wrap the byte: the darkest it gets is full
    return v >= 255.0f ? 255 : uint8_t(v);
}
}  // namespace

int qrollerShadowStart()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    uint32_t size  = 0;
    void*    bytes = qfileLoad("assets\\shadowMap.Bmp", &size);
    if (bytes) {
        gMaterial = qtwmatLoadSpriteTexture(bytes, size, "ShadowMap", kQglImageBmp);
        if (gMaterial) {
            gMaterial->handle = vslSlot32Put(gMaterial);
            gHandle           = gMaterial->handle;
        }
        qmemFree(bytes);
    }
    gDrawNode = qtwRegisterUpdateFunction(2, qrollerShadowDraw, nullptr, 1);
    return 1;
}

int qrollerShadowStop()
{
    if (gDrawNode)
        qtwUnregisterUpdateFunction(gDrawNode);
    gDrawNode = nullptr;
    // the material goes with the module, so that a restart does not make a second
    if (gMaterial)
        qtwmatReleaseTexture(gMaterial);
    gMaterial       = nullptr;
    gHandle         = 0;
    gQtwShadowReady = 0;
    gStarted        = 0;
    gLast.valid     = false;
    return 1;
}

int32_t qrollerUpdateShadow(void* data)
{
    const QrollerShadowRecord* record = static_cast<const QrollerShadowRecord*>(data);
    if (!gGridBuilt) {
        const float s = gQtwWorldScale;
        for (int i = 0; i < 6; i++)
            for (int j = 0; j < 6; j++)
                gGrid[i][j] = QVec3{0.4f * s * float(i) - s, 0.0f, 0.4f * s * float(j) - s};
        gLift      = 0.1f * s;
        gGridBuilt = true;
    }
    const QVec3    p       = *qobjGetPosition(record->objects[0]);
    const QVec3    l       = {p.x + record->offsets[0].x, p.y + record->offsets[0].y, p.z + record->offsets[0].z};
    const uint16_t stamp   = TwEngineInstance->queryStamp;
    QMatrix     look, r;
    lookAt(&look, l, p);
    qmatrixInvertRigid(&r, &look);
    r.m[3][0] = p.x, r.m[3][1] = p.y, r.m[3][2] = p.z;
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) {
            // the look-at turns its z onto the light's direction, so the grid is
            // laid across that axis (a grid along it would cast a sliver), with
            // its z turned to -y so that its quads face back at the light
            const QVec3 across = {gGrid[i][j].x, -gGrid[i][j].z, 0.0f};
            QVec3       g;
            qmatrixTransformPoint(&g, &r, &across);
            QVec3     start = l;
            QVec3     end   = {l.x + 10.0f * (g.x - l.x), l.y + 10.0f * (g.y - l.y), l.z + 10.0f * (g.z - l.z)};
            QtwColHit hit;
            if (!gQglCollisionInterface.queryLine(&start, &end, kQtwColWorld, nullptr, &hit)) {
                gQtwShadowMiss[i][j] = 1;
                continue;
            }
            QtwPrimVertex& v = gQtwShadowVertices[i][j];
            v.x = hit.point.x + hit.normal.x * gLift;
            v.y = hit.point.y + hit.normal.y * gLift;
            v.z = hit.point.z + hit.normal.z * gLift;
            v.w = 0.0f;
            v.u = 0.2f * float(i);
            v.v = 0.2f * float(5 - j);
            v.r = v.g = v.b = v.a = shade(l.y, hit.point.y);
            gQtwShadowMiss[i][j] = 0;
        }
    gQtwShadowReady = 1;
    gLast.valid     = gQglCollisionInterface.queryLine == qtwcolQueryLine;
    gLast.world     = gQtwWorld;
    gLast.scale     = gQtwWorldScale;
    gLast.center    = gQtwWorldCenter;
    gLast.p         = p;
    gLast.l         = l;
    gLast.queries   = uint16_t(TwEngineInstance->queryStamp - stamp);
    qtwcolSaveState(&gLast.col);
    std::memcpy(gLast.miss, gQtwShadowMiss, sizeof gLast.miss);
    std::memcpy(gLast.vertices, gQtwShadowVertices, sizeof gLast.vertices);
    return 1;
}

int32_t qrollerRecastShadow(void* data)
{
    const QrollerShadowRecord* record = static_cast<const QrollerShadowRecord*>(data);
    const QVec3                p      = *qobjGetPosition(record->objects[0]);
    const QVec3 l = {p.x + record->offsets[0].x, p.y + record->offsets[0].y, p.z + record->offsets[0].z};
    const Cast& c = gLast;
    if (!c.valid || gQglCollisionInterface.queryLine != qtwcolQueryLine || c.world != gQtwWorld ||
        !sameBits(&c.scale, &gQtwWorldScale, sizeof c.scale) || !sameBits(&c.center, &gQtwWorldCenter, sizeof c.center) ||
        !sameBits(&c.p, &p, sizeof p) || !sameBits(&c.l, &l, sizeof l))
        return qrollerUpdateShadow(data);
    // the same lines on the same world: what they found, and the collision
    // module and query stamp as they would leave them (the colour result is
    // not the lines' to change)
    std::memcpy(gQtwShadowMiss, c.miss, sizeof c.miss);
    std::memcpy(gQtwShadowVertices, c.vertices, sizeof c.vertices);
    QtwColState now;
    qtwcolSaveState(&now);
    QtwColState after = c.col;
    std::memcpy(after.colour, now.colour, sizeof after.colour);
    qtwcolRestoreState(&after);
    TwEngineInstance->queryStamp = uint16_t(TwEngineInstance->queryStamp + c.queries);
    gQtwShadowReady              = 1;
    return 1;
}

int32_t qrollerShadowDraw(void*)
{
    if (!gQtwShadowReady)
        return 1;
    QtwPrimQuad quads[25];
    int32_t     n = 0;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) {
            if (gQtwShadowMiss[i][j] || gQtwShadowMiss[i + 1][j] || gQtwShadowMiss[i + 1][j + 1] ||
                gQtwShadowMiss[i][j + 1])
                continue;
            quads[n++] = QtwPrimQuad{gHandle,
                                     {&gQtwShadowVertices[i][j], &gQtwShadowVertices[i + 1][j],
                                      &gQtwShadowVertices[i + 1][j + 1], &gQtwShadowVertices[i][j + 1]}};
        }
    if (n)
        qtwprimDrawQuads(0x4103, quads, n, nullptr);
    gQtwShadowReady = 0;
    return 1;
}
